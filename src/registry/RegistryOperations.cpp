// STUB: registry operations of the manager, to be written.
#include "C_TraceManager.h"
bool C_TraceManager::ListTraceFile(std::list<C_TraceFile>&) const { return false; }
bool C_TraceManager::AddTraceFile(const C_TraceFile&) { return false; }
bool C_TraceManager::DeleteTraceFile(const std::string&) { return false; }
bool C_TraceManager::UpdateTraceFileStatus(const C_TraceFile&) { return false; }
void C_TraceManager::SetFIFOFileName(const std::string&) {}
