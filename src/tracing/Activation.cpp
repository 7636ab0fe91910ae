// Trace activation: configure log4cxx, write the first header record, start the trace.
#include "C_TraceManager.h"

#include "core/TextConversion.h"
#include "finalisation/WrapperDocument.h"
#include "tracing/Location.h"

#include <Poco/Path.h>
#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

void C_TraceManager::ActivateTrace(const std::string& i_sHeaderMessage) {
    if (m_eTraceMode <= 0 || m_bTraceActivated) {
        return;
    }
    if (!m_sTraceConfigFile.empty() && !m_sTraceFilePath.empty()) {
        log4cxx::xml::DOMConfigurator::configure(tracemanager::ToLogString(m_sTraceConfigFile));
        const log4cxx::LoggerPtr pHeader = log4cxx::Logger::getLogger(LOG4CXX_STR("Header"));
        if (pHeader->isInfoEnabled()) {
            pHeader->forcedLogLS(log4cxx::Level::getInfo(),
                                 tracemanager::ToLogString(i_sHeaderMessage),
                                 tracemanager::ManagerLocation(__PRETTY_FUNCTION__,
                                                               tracemanager::kActivateHeaderLine));
        }
        // The platform's own separator: on Linux a trailing backslash would make every finished
        // trace a file beside the directory, named "dir\name.xml".
        const char cSeparator = Poco::Path::separator();
        if (m_sTraceFilePath.back() != cSeparator) {
            m_sTraceFilePath += cSeparator;
        }
        m_sWrapperContent = tracemanager::kPlainWrapper;
        m_bTraceActivated = true;
    }
    m_mapSessions.clear();
}
