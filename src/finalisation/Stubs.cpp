// STUB
#include "C_TraceManager.h"
// These members ignore their arguments and change nothing: ProcessTraceFile reports success, while
// the other members that return a bool report failure, so a caller that tests them takes its
// failure branch.
void C_TraceManager::DeactivateTrace(const std::string&, const std::string&, const std::string&, const std::string&) {}
bool C_TraceManager::ProcessTraceFile(const std::string&) { return true; }
bool C_TraceManager::CreateWrapperFile() { return false; }
bool C_TraceManager::PostProcessTraceFiles(const std::string&, const std::string&, const std::string&) { return false; }
bool C_TraceManager::CipherOrResolveFile(const std::string&, const std::string&) const { return false; }
bool C_TraceManager::ResolveXMLFile(const std::string&, const std::string&) const { return false; }
bool C_TraceManager::CleanLogFiles() { return false; }
