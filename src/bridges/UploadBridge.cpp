// The host's upload and publication callbacks, and the operations that forward to the upload
// service.
#include "C_TraceManager.h"

// Keeps one function pointer per host operation and sends the manager's calls through it. A setter
// replaces the pointer held before, and nullptr turns the operation off again. A forwarding method
// returns false when its pointer is null and true once the callback has returned, so true says
// that the host was called, not that the upload service succeeded.
void C_TraceManager::SetFTPAddFileCallback(PFN_FTP_ADD_FILE i_pfnCallback) {
    m_pfnFTPAddFile = i_pfnCallback;
}

void C_TraceManager::SetFTPDelFileCallback(PFN_FTP_DEL_FILE i_pfnCallback) {
    m_pfnFTPDelFile = i_pfnCallback;
}

void C_TraceManager::SetFTPListFileCallback(PFN_FTP_LIST_FILE i_pfnCallback) {
    m_pfnFTPListFile = i_pfnCallback;
}

void C_TraceManager::SetFTPReloadConfigCallback(PFN_FTP_RELOAD_CONFIG i_pfnCallback) {
    m_pfnFTPReloadConfig = i_pfnCallback;
}

void C_TraceManager::SetFTPGetUploadStatusCallback(PFN_FTP_GET_UPLOAD_STATUS i_pfnCallback) {
    m_pfnFTPGetUploadStatus = i_pfnCallback;
}

void C_TraceManager::SetPublishLastTraceFileCallback(PFN_PUBLISH_LAST_TRACE_FILE i_pfnCallback) {
    m_pfnPublishLastTraceFile = i_pfnCallback;
}

bool C_TraceManager::AddFTPFile(const std::string& i_sLocalPath, const std::string& i_sUploadName,
                                int& o_iStatus) const {
    // Without a callback o_iStatus is not written, so its value means something only after a true
    // result.
    if (m_pfnFTPAddFile == nullptr) {
        return false;
    }
    m_pfnFTPAddFile(i_sLocalPath, i_sUploadName, o_iStatus);
    return true;
}

bool C_TraceManager::DelFTPFile(const std::string& i_sFirst, const std::string& i_sSecond) const {
    if (m_pfnFTPDelFile == nullptr) {
        return false;
    }
    // There is no status argument here, so the caller cannot learn from true whether anything was
    // deleted.
    m_pfnFTPDelFile(i_sFirst, i_sSecond);
    return true;
}

bool C_TraceManager::ListFTPFile(std::list<std::string>& io_lstFiles) const {
    if (m_pfnFTPListFile == nullptr) {
        return false;
    }
    // The callback works on the caller's own list, which is not emptied first.
    m_pfnFTPListFile(io_lstFiles);
    return true;
}

bool C_TraceManager::ReloadFTPConfig() const {
    if (m_pfnFTPReloadConfig == nullptr) {
        return false;
    }
    m_pfnFTPReloadConfig();
    return true;
}

bool C_TraceManager::GetFTPUploadStatus(const int& i_iRequest, int& o_iStatus) const {
    if (m_pfnFTPGetUploadStatus == nullptr) {
        return false;
    }
    m_pfnFTPGetUploadStatus(i_iRequest, o_iStatus);
    return true;
}
