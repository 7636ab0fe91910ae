// Per-session and manager-wide trace levels and pauses, and the session filter of every message.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"

using tracemanager::ManagerLine;

// Keeps a pause flag and a level per session in m_mapSessions, beside a manager-wide pair, and
// decides from them whether a message is traced. An empty session id addresses the manager-wide
// pair in the setters. Naming a session in a setter creates its entry, and only sessions with an
// entry are filtered by level. Trace activation clears the map.
void C_TraceManager::PauseTrace(const std::string& i_sSessionId) {
    ManagerLine("C_TraceManager::PauseTrace") << "for session[" << i_sSessionId << "]" << endl;
    SetPauseTraceValue(i_sSessionId, true);
}

void C_TraceManager::ResumeTrace(const std::string& i_sSessionId) {
    ManagerLine("C_TraceManager::ResumeTrace") << "for session[" << i_sSessionId << "]" << endl;
    SetPauseTraceValue(i_sSessionId, false);
}

void C_TraceManager::SetPauseTraceValue(const std::string& i_sSessionId, bool i_bIsPaused) {
    if (i_sSessionId.empty()) {
        m_bIsGloballyPaused = i_bIsPaused;
        return;
    }
    auto itSession = m_mapSessions.find(i_sSessionId);
    if (itSession == m_mapSessions.end()) {
        // A session first named here starts at TRACE_LEVEL_DEFAULT, so resuming it still leaves it
        // subject to both levels.
        itSession =
            m_mapSessions
                .emplace(i_sSessionId, C_SessionTraceState{TRACE_LEVEL_DEFAULT, i_bIsPaused})
                .first;
    }
    C_SessionTraceState& oState = itSession->second;
    oState.m_bIsPaused = i_bIsPaused;
    ManagerLine("C_TraceManager::SetPauseTraceValue")
        << "for session[" << i_sSessionId << "] m_bIsPaused["
        << static_cast<int>(oState.m_bIsPaused) << "] m_eLevel["
        << static_cast<int>(oState.m_eLevel) << "]" << endl;
}

void C_TraceManager::SetLevel(E_TRACE_LEVEL i_eLevel, const std::string& i_sSessionId) {
    if (i_sSessionId.empty()) {
        m_eGlobalLevel = i_eLevel;
        return;
    }
    auto itSession = m_mapSessions.find(i_sSessionId);
    if (itSession == m_mapSessions.end()) {
        // A new entry starts unpaused; an existing one keeps its pause flag when the level
        // changes.
        itSession = m_mapSessions.emplace(i_sSessionId, C_SessionTraceState{i_eLevel, false}).first;
    }
    C_SessionTraceState& oState = itSession->second;
    oState.m_eLevel = i_eLevel;
    ManagerLine("C_TraceManager::SetLevel") << "for session[" << i_sSessionId << "] m_bIsPaused["
                                            << static_cast<int>(oState.m_bIsPaused) << "] m_eLevel["
                                            << static_cast<int>(oState.m_eLevel) << "]" << endl;
}

// Sets the default level rather than erasing the entry, so the session stays filtered and a pause
// stays in force.
void C_TraceManager::RestoreLevel(const std::string& i_sSessionId) {
    SetLevel(TRACE_LEVEL_DEFAULT, i_sSessionId);
}

bool C_TraceManager::IsTraceEnabledForSession(E_TRACE_LEVEL i_eLevel,
                                              const std::string& i_sSessionId) {
    // Tested before the lookup, so the global pause also stops sessions without an entry.
    if (m_bIsGloballyPaused) {
        return false;
    }
    const auto itSession = m_mapSessions.find(i_sSessionId);
    // A session the host never named is not filtered, not even by the manager-wide level.
    if (itSession == m_mapSessions.end()) {
        return true;
    }
    const C_SessionTraceState& oState = itSession->second;
    if (oState.m_bIsPaused) {
        return false;
    }
    // A message must pass both levels, so the lower one decides: with 2 manager-wide and 3 for the
    // session, a level 3 message stops here and a level 2 message passes.
    if (i_eLevel > m_eGlobalLevel) {
        return false;
    }
    if (i_eLevel > oState.m_eLevel) {
        return false;
    }
    return true;
}
