// Trace output: filter by session and level, encipher when asked, log through log4cxx.
#include "C_TraceManager.h"

#include "bridges/TraceSeal.h"
#include "core/TextConversion.h"
#include "tracing/Location.h"

#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>

namespace {

/// Written in place of a message that had to be enciphered and could not be.
const std::string kNotEnciphered = "[message not enciphered]";

// The root logger's repository, reached without the root logger: Logger::getRootLogger builds a
// configuration callback on every call, which cost more than the lookup itself. Tracing is active
// only after ActivateTrace configured that repository, so that callback could not run here.
log4cxx::LoggerPtr ExistingLogger(const std::string& i_sLoggerName) {
    return log4cxx::LogManager::getLoggerRepository()->exists(
        tracemanager::ToLogString(i_sLoggerName));
}

bool IsLevelEnabled(const log4cxx::LoggerPtr& i_pLogger, E_TRACE_LEVEL i_eLevel) {
    switch (i_eLevel) {
    case TRACE_LEVEL_WARNING:
        return i_pLogger->isWarnEnabled();
    case TRACE_LEVEL_DEBUG:
        return i_pLogger->isDebugEnabled();
    default:
        return i_pLogger->isInfoEnabled();
    }
}

} // namespace

void C_TraceManager::Trace(const std::string& i_sLoggerName, E_TRACE_LEVEL i_eLevel,
                           const std::string& i_sMessage, const std::string& i_sSessionId,
                           bool i_bCrypt) {
    if (!m_bTraceActivated || !IsTraceEnabledForSession(i_eLevel, i_sSessionId)) {
        return;
    }
    const log4cxx::LoggerPtr pTarget = ExistingLogger(i_sLoggerName);
    if (!pTarget) {
        return;
    }
    // The level test comes before enciphering: a message that will not be written costs
    // nothing, and the record written is the same.
    if (!IsLevelEnabled(pTarget, i_eLevel)) {
        return;
    }
    const std::string* pMessage = &i_sMessage;
    std::string sEnciphered;
    if (m_bCryptTrace && i_bCrypt && !i_sMessage.empty()) {
        // A message the host asked to encipher is never written in clear: when enciphering
        // fails, a fixed text stands in its place. Each token is sealed into the trace's
        // sequence, so that a reader can tell records reordered, repeated, dropped or added.
        if (!tracemanager::SealTraceRecord(i_sMessage, sEnciphered)) {
            sEnciphered = kNotEnciphered;
        }
        pMessage = &sEnciphered;
    }
    switch (i_eLevel) {
    case TRACE_LEVEL_WARNING:
        pTarget->forcedLogLS(
            log4cxx::Level::getWarn(), tracemanager::ToLogString(*pMessage),
            tracemanager::ManagerLocation(__PRETTY_FUNCTION__, tracemanager::kTraceWarnLine));
        break;
    case TRACE_LEVEL_DEBUG:
        pTarget->forcedLogLS(
            log4cxx::Level::getDebug(), tracemanager::ToLogString(*pMessage),
            tracemanager::ManagerLocation(__PRETTY_FUNCTION__, tracemanager::kTraceDebugLine));
        break;
    default:
        pTarget->forcedLogLS(
            log4cxx::Level::getInfo(), tracemanager::ToLogString(*pMessage),
            tracemanager::ManagerLocation(__PRETTY_FUNCTION__, tracemanager::kTraceInfoLine));
        break;
    }
}

bool C_TraceManager::IsEnabled(const std::string& i_sLoggerName, E_TRACE_LEVEL i_eLevel,
                               const std::string& i_sSessionId) {
    if (!m_bTraceActivated || !IsTraceEnabledForSession(i_eLevel, i_sSessionId)) {
        return false;
    }
    const log4cxx::LoggerPtr pTarget = ExistingLogger(i_sLoggerName);
    return pTarget && IsLevelEnabled(pTarget, i_eLevel);
}
