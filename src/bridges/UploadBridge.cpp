// STUB: upload bridge, to be written.
#include "C_TraceManager.h"
void C_TraceManager::SetFTPAddFileCallback(PFN_FTP_ADD_FILE) {}
void C_TraceManager::SetFTPDelFileCallback(PFN_FTP_DEL_FILE) {}
void C_TraceManager::SetFTPListFileCallback(PFN_FTP_LIST_FILE) {}
void C_TraceManager::SetFTPReloadConfigCallback(PFN_FTP_RELOAD_CONFIG) {}
void C_TraceManager::SetFTPGetUploadStatusCallback(PFN_FTP_GET_UPLOAD_STATUS) {}
void C_TraceManager::SetPublishLastTraceFileCallback(PFN_PUBLISH_LAST_TRACE_FILE) {}
bool C_TraceManager::AddFTPFile(const std::string&, const std::string&, int&) const { return false; }
bool C_TraceManager::DelFTPFile(const std::string&, const std::string&) const { return false; }
bool C_TraceManager::ListFTPFile(std::list<std::string>&) const { return false; }
bool C_TraceManager::ReloadFTPConfig() const { return false; }
bool C_TraceManager::GetFTPUploadStatus(const int&, int&) const { return false; }
