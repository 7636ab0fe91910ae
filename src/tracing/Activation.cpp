// Trace activation: configure log4cxx, hold the log directory, finish what an earlier run left
// there, write the first header record, start the trace.
#include "C_TraceManager.h"

#include "bridges/TraceSeal.h"
#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "core/TextConversion.h"
#include "finalisation/LeftFiles.h"
#include "finalisation/LogDirectoryLock.h"
#include "finalisation/LoggerNames.h"
#include "finalisation/WrapperDocument.h"
#include "tracing/Location.h"
#include "tracing/LoggingConfiguration.h"

#include <Poco/Path.h>
#include <log4cxx/logger.h>

namespace {

// The files belong to another run: the appenders this configuration opened on them are closed,
// and their loggers take no record, whoever logs through them.
void SilenceTraceManagerLoggers() {
    for (const log4cxx::LoggerPtr& pLogger : tracemanager::LoggersRootFirst()) {
        if (tracemanager::HoldsTraceManagerWord(tracemanager::FromLogString(pLogger->getName()))) {
            pLogger->closeNestedAppenders();
            tracemanager::SilenceLogger(pLogger);
        }
    }
}

} // namespace

void C_TraceManager::ActivateTrace(const std::string& i_sHeaderMessage) {
    if (m_eTraceMode <= 0 || m_bTraceActivated) {
        return;
    }
    if (!m_sTraceConfigFile.empty() && !m_sTraceFilePath.empty()) {
        tracemanager::ConfigureLogging(m_sTraceConfigFile,
                                       tracemanager::diagnostics::kActivateTrace);
        // The log files are known only now, from the configured appenders. With Append="true"
        // opening them wrote nothing, so another live process's records are still untouched:
        // the lock is taken before this run writes its first record.
        if (!m_pLogDirectoryLock) {
            m_pLogDirectoryLock = std::make_shared<tracemanager::C_LogDirectoryLock>();
        }
        std::string sHeldDirectory;
        if (!m_pLogDirectoryLock->Acquire(tracemanager::TraceManagerLogFiles(), sHeldDirectory)) {
            SilenceTraceManagerLoggers();
            tracemanager::ManagerLine(tracemanager::diagnostics::kActivateTrace)
                << (m_pLogDirectoryLock->HeldByAnother() ? "log directory in use by another trace"
                                                         : "log directory cannot be locked")
                << tracemanager::diagnostics::kTracingNotStarted << sHeldDirectory << "]" << endl;
            m_mapSessions.clear();
            return;
        }
        // The platform's own separator: on Linux a trailing backslash would make every finished
        // trace a file beside the directory, named "dir\name.xml".
        const char cSeparator = Poco::Path::separator();
        if (m_sTraceFilePath.back() != cSeparator) {
            m_sTraceFilePath += cSeparator;
        }
        // What a finalisation that died left is removed before anything is finished: its copies
        // of these log files, its partial trace files beside the traces, and the temporary files
        // of a wrapper or registry it was replacing.
        const std::vector<std::string> vecLogFiles = tracemanager::TraceManagerLogFiles();
        tracemanager::RemoveLeftCarriedCopies(vecLogFiles);
        tracemanager::RemoveAbandonedFiles(m_sTraceFilePath, m_sFIFOFileName);
        for (const std::string& sLogFile : vecLogFiles) {
            tracemanager::fs::RemoveAbandonedTemporaries(sLogFile);
        }
        if (!RecoverLeftRecords()) {
            SilenceTraceManagerLoggers();
            m_pLogDirectoryLock->Release();
            m_mapSessions.clear();
            return;
        }
        tracemanager::StartTraceSeal();
        const log4cxx::LoggerPtr pHeader = log4cxx::Logger::getLogger(LOG4CXX_STR("Header"));
        if (pHeader->isInfoEnabled()) {
            pHeader->forcedLogLS(log4cxx::Level::getInfo(),
                                 tracemanager::ToLogString(i_sHeaderMessage),
                                 tracemanager::ManagerLocation(__PRETTY_FUNCTION__,
                                                               tracemanager::kActivateHeaderLine));
            tracemanager::SealHeaderRecord(i_sHeaderMessage);
        }
        m_sWrapperContent = tracemanager::kPlainWrapper;
        m_bTraceActivated = true;
    }
    m_mapSessions.clear();
}
