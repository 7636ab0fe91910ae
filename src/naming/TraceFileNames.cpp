// STUB: trace file names, to be written.
#include "C_TraceManager.h"
std::string C_TraceManager::BuildNewFileName(const std::string&, const std::string&) { return {}; }
std::string C_TraceManager::BuildFTPTraceFileName(const std::string&, const std::string&) const { return {}; }
