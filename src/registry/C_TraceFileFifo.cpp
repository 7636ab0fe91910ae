// STUB: registry, to be written.
#include "registry/C_TraceFileFifo.h"
C_TraceFileFifo::C_TraceFileFifo(std::uint32_t i_uiMaxSize, PFN_REMOVE_FILE i_pfnRemoveFile) : m_uiMaxSize(i_uiMaxSize), m_pfnRemoveFile(i_pfnRemoveFile) {}
bool C_TraceFileFifo::Push(const C_TraceFile&) { return true; }
bool C_TraceFileFifo::Remove(const std::string&) { return false; }
bool C_TraceFileFifo::UpdateStatus(const C_TraceFile&) { return false; }
void C_TraceFileFifo::Clear() { m_lstTraceFiles.clear(); }
bool C_TraceFileFifo::Load(const std::string&) { return false; }
bool C_TraceFileFifo::Save(const std::string&) { return false; }
