// STUB: session trace state, to be written.
#include "C_TraceManager.h"
void C_TraceManager::PauseTrace(const std::string&) {}
void C_TraceManager::ResumeTrace(const std::string&) {}
void C_TraceManager::SetPauseTraceValue(const std::string&, bool) {}
void C_TraceManager::SetLevel(E_TRACE_LEVEL, const std::string&) {}
void C_TraceManager::RestoreLevel(const std::string&) {}
bool C_TraceManager::IsTraceEnabledForSession(E_TRACE_LEVEL, const std::string&) { return true; }
