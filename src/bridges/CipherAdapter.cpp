// STUB: cipher adapter, to be written.
#include "C_TraceManager.h"
bool C_TraceManager::Initialise() { return false; }
bool C_TraceManager::Uninitialise() { return false; }
bool C_TraceManager::CipherFile(const std::string&, const std::string&) const { return false; }
bool C_TraceManager::DecipherFile(const std::string&, const std::string&) const { return false; }
bool C_TraceManager::CipherData(const std::string&, std::string&) const { return false; }
bool C_TraceManager::DecipherData(const std::string&, std::string&) const { return false; }
