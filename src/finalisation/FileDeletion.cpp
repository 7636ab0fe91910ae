// STUB: file deletion, to be written.
#include "C_TraceManager.h"
bool C_TraceManager::DeleteOldFile(const std::string&) { return false; }
bool C_TraceManager::FileExists(const std::string&) { return false; }
