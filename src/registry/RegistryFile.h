// The registry file on disk: reading it, replacing it atomically, and the lock that several
// processes sharing one registry file take around a read and the replacement that follows.
#pragma once

#include <string>

namespace tracemanager {
namespace registry {

enum class E_ReadResult { Read, Missing, Failed };

/// Reads the whole file. Missing when there is no file of that name, Failed when there is one
/// that cannot be read (a directory, no permission).
E_ReadResult ReadRegistryFile(const std::string& i_sFileName, std::string& o_sText);

/// Replaces the file's content by i_sContent, or leaves the file as it was: the content goes to
/// a unique temporary file beside it, synced and renamed over the file once completely written.
bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent);

/// An exclusive advisory lock (flock) on the registry file itself, held while it lives;
/// a missing registry file is made first, with no entry. Processes that share the registry file
/// take it around re-reading the file and replacing it, so that no change of one is lost to
/// another, whatever is removed or planted beside it. Where the file can be neither opened nor
/// made, the read or the save that follows fails too and is reported.
class C_RegistryLock {
public:
    explicit C_RegistryLock(const std::string& i_sFileName);
    ~C_RegistryLock();
    C_RegistryLock(const C_RegistryLock&) = delete;
    C_RegistryLock& operator=(const C_RegistryLock&) = delete;

private:
    int m_iFile;
};

} // namespace registry
} // namespace tracemanager
