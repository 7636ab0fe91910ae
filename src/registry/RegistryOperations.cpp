// The manager's operations on its registry of finished trace files.
#include "C_TraceManager.h"

#include "registry/C_TraceFileFifo.h"

// Forwards list, add, delete and status calls to the manager's registry, m_pTraceFileFifo, which
// may be null. Without one, the calls that change or copy entries answer false and leave the
// caller's data untouched.
bool C_TraceManager::ListTraceFile(std::list<C_TraceFile>& o_lstTraceFiles) const {
    if (!m_pTraceFileFifo) {
        return false;
    }
    const std::list<C_TraceFile>& lstTraceFiles = m_pTraceFileFifo->GetTraceFiles();
    // Replaces whatever the caller's list held with a copy of the entries.
    o_lstTraceFiles.assign(lstTraceFiles.begin(), lstTraceFiles.end());
    return true;
}

bool C_TraceManager::AddTraceFile(const C_TraceFile& i_oTraceFile) {
    if (!m_pTraceFileFifo) {
        return false;
    }
    m_pTraceFileFifo->Push(i_oTraceFile);
    return true;
}

bool C_TraceManager::DeleteTraceFile(const std::string& i_sFileName) {
    if (!m_pTraceFileFifo) {
        return false;
    }
    m_pTraceFileFifo->Remove(i_sFileName);
    return true;
}

bool C_TraceManager::UpdateTraceFileStatus(const C_TraceFile& i_oTraceFile) {
    if (!m_pTraceFileFifo) {
        return false;
    }
    // False can therefore mean either no registry or the registry's own answer.
    return m_pTraceFileFifo->UpdateStatus(i_oTraceFile);
}

void C_TraceManager::SetFIFOFileName(const std::string& i_sFIFOFileName) {
    // Kept even without a registry, since trace activation also reads this name.
    m_sFIFOFileName = i_sFIFOFileName;
    if (!m_pTraceFileFifo) {
        return;
    }
    if (m_sFIFOFileName.empty()) {
        m_pTraceFileFifo->ForgetFile();
    } else {
        m_pTraceFileFifo->Load(m_sFIFOFileName);
    }
}

const std::list<C_TraceFile>& C_TraceManager::RegisteredTraceFiles() const {
    // Static because the returned reference must outlive the call.
    static const std::list<C_TraceFile> s_lstNone;
    return m_pTraceFileFifo ? m_pTraceFileFifo->GetTraceFiles() : s_lstNone;
}

bool C_TraceManager::IsRegistrySaved() const {
    // With no registry there is nothing left to save, so the answer is true.
    return !m_pTraceFileFifo || m_pTraceFileFifo->IsSaved();
}
