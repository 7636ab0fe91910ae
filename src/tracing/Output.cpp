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

/// The log4cxx level of a trace level, its name as the records show it (and as the seal binds
/// it), and the line its records name as their location: every value other than warning and
/// debug is logged at INFO.
struct S_Output {
    log4cxx::LevelPtr m_pLevel;
    const char* m_sLevelName;
    int m_iLine;
};

S_Output OutputFor(E_TRACE_LEVEL i_eLevel) {
    switch (i_eLevel) {
    case TRACE_LEVEL_WARNING:
        return {log4cxx::Level::getWarn(), "WARN", tracemanager::kTraceWarnLine};
    case TRACE_LEVEL_DEBUG:
        return {log4cxx::Level::getDebug(), "DEBUG", tracemanager::kTraceDebugLine};
    default:
        return {log4cxx::Level::getInfo(), "INFO", tracemanager::kTraceInfoLine};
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
    const S_Output oOutput = OutputFor(i_eLevel);
    if (!pTarget->isEnabledFor(oOutput.m_pLevel)) {
        return;
    }
    const std::string* pMessage = &i_sMessage;
    std::string sEnciphered;
    if (m_bCryptTrace && i_bCrypt && !i_sMessage.empty()) {
        // A message the host asked to encipher is never written in clear: when enciphering
        // fails, a fixed text stands in its place. Each token is sealed into the trace's
        // sequence, so that a reader can tell records reordered, repeated, dropped or added,
        // and bound to the level and logger it is written with, so that neither can be changed.
        if (!tracemanager::SealTraceRecord(oOutput.m_sLevelName, i_sLoggerName, i_sMessage,
                                           sEnciphered)) {
            sEnciphered = kNotEnciphered;
        }
        pMessage = &sEnciphered;
    }
    pTarget->forcedLogLS(oOutput.m_pLevel, tracemanager::ToLogString(*pMessage),
                         tracemanager::ManagerLocation(__PRETTY_FUNCTION__, oOutput.m_iLine));
}

bool C_TraceManager::IsEnabled(const std::string& i_sLoggerName, E_TRACE_LEVEL i_eLevel,
                               const std::string& i_sSessionId) {
    if (!m_bTraceActivated || !IsTraceEnabledForSession(i_eLevel, i_sSessionId)) {
        return false;
    }
    const log4cxx::LoggerPtr pTarget = ExistingLogger(i_sLoggerName);
    return pTarget && pTarget->isEnabledFor(OutputFor(i_eLevel).m_pLevel);
}
