// Trace deactivation: the last header record, closing the loggers, the finished trace file.
#include "C_TraceManager.h"

#include "bridges/TraceSeal.h"
#include "core/Diagnostics.h"
#include "core/TextConversion.h"
#include "finalisation/LogDirectoryLock.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperDocument.h"
#include "tracing/Location.h"
#include "tracing/LoggingConfiguration.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>

namespace {

// Reopens the header's file appenders with their configured append setting, so that the last
// header record is written after the ones already in the file.
void ReopenFileAppenders(const log4cxx::LoggerPtr& i_pLogger) {
    // The file the configuration named, not one of the same name in the host's locale.
    const tracemanager::C_FileNameCharset oCharset;
    for (const log4cxx::AppenderPtr& pAppender : i_pLogger->getAllAppenders()) {
        const log4cxx::FileAppenderPtr pFile = log4cxx::cast<log4cxx::FileAppender>(pAppender);
        if (pFile) {
            pFile->setFile(pFile->getFile());
            log4cxx::helpers::Pool oPool;
            pFile->activateOptions(oPool);
        }
    }
}

} // namespace

void C_TraceManager::DeactivateTrace(const std::string& i_sHeaderMessage,
                                     const std::string& i_sVehBrand,
                                     const std::string& i_sVehIntName, const std::string& i_sVIN) {
    if (!m_bTraceActivated) {
        return;
    }
    const log4cxx::LoggerPtr pHeader = log4cxx::Logger::getLogger(LOG4CXX_STR("Header"));
    ReopenFileAppenders(pHeader);
    if (pHeader->isInfoEnabled()) {
        pHeader->forcedLogLS(log4cxx::Level::getInfo(), tracemanager::ToLogString(i_sHeaderMessage),
                             tracemanager::ManagerLocation(__PRETTY_FUNCTION__,
                                                           tracemanager::kDeactivateHeaderLine));
        tracemanager::SealHeaderRecord(i_sHeaderMessage);
    }
    // The closing seal covers the header records, the last one included.
    m_sWrapperContent = tracemanager::WrapperDocument(
        !m_sStyleSheet.empty(), tracemanager::TraceUsesXmlLayout(), tracemanager::CloseTraceSeal());

    FinishTraceFiles(i_sVehBrand, i_sVehIntName, i_sVIN);
    m_mapSessions.clear();
    m_bTraceActivated = false;
    // Only now may another process write into these log files.
    if (m_pLogDirectoryLock) {
        m_pLogDirectoryLock->Release();
    }
}

void C_TraceManager::FinishTraceFiles(const std::string& i_sVehBrand,
                                      const std::string& i_sVehIntName, const std::string& i_sVIN) {
    CloseAppenders();

    for (const log4cxx::LoggerPtr& pLogger : tracemanager::LoggersRootFirst()) {
        const std::string sName = tracemanager::FromLogString(pLogger->getName());
        if (!IsTraceManagerLogger(sName)) {
            continue;
        }
        tracemanager::ManagerLine("C_TraceManager::DeactivateTrace")
            << "try to call ProcessTraceFile for logger[" << sName << "]" << endl;
        tracemanager::SilenceLogger(pLogger);
        for (const log4cxx::AppenderPtr& pAppender : pLogger->getAllAppenders()) {
            const log4cxx::FileAppenderPtr pFile = log4cxx::cast<log4cxx::FileAppender>(pAppender);
            if (pFile) {
                ProcessTraceFile(tracemanager::FromLogString(pFile->getFile()));
            }
        }
    }

    // DeactivateTrace answers nothing to the host: what finalisation did is told by its
    // diagnostic lines, the registry and the publication. A wrapper that cannot be written fails
    // the merge that follows, and the records are then kept as that failure's line says.
    static_cast<void>(CreateWrapperFile());
    static_cast<void>(PostProcessTraceFiles(i_sVehBrand, i_sVehIntName, i_sVIN));
}
