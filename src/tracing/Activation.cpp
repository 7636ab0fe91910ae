// STUB
#include "C_TraceManager.h"
void C_TraceManager::ActivateTrace(const std::string&) {}
