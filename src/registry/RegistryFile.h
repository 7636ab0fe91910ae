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

/// An exclusive advisory lock on the lock file beside the registry file ("<file>.lock"), held
/// while it lives. Processes that share the registry file take it around re-reading the file and
/// replacing it, so that no change of one is lost to another. Where the lock file cannot be made
/// (a read-only directory) the work goes on unlocked.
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
