// STUB
#include "C_TraceManager.h"
void C_TraceManager::Trace(const std::string&, E_TRACE_LEVEL, const std::string&, const std::string&, bool) {}
bool C_TraceManager::IsEnabled(const std::string&, E_TRACE_LEVEL, const std::string&) { return false; }
