// The lock that gives one live process the log directory of a trace.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace tracemanager {

/// The name of the lock file in a log directory. It holds none of the words that mark the
/// trace manager's files, so cleaning and eviction never delete it.
extern const char kLogDirectoryLockName[];

/// Advisory locks (flock) on the lock file of each log directory, held while the object lives
/// and removed with the lock file by Release. The kernel drops a lock when its process dies,
/// however it dies; the lock file then stays until the next holder lets it go.
class C_LogDirectoryLock {
public:
    C_LogDirectoryLock() = default;
    ~C_LogDirectoryLock();
    C_LogDirectoryLock(const C_LogDirectoryLock&) = delete;
    C_LogDirectoryLock& operator=(const C_LogDirectoryLock&) = delete;

    /// Locks the directory of every file, each directory once, without waiting. False when one
    /// is held by another open of its lock file (another process, or another trace of this
    /// one), or its lock file cannot be opened for another reason than a missing or read-only
    /// directory; o_sDirectory then names it and nothing stays locked.
    bool Acquire(const std::vector<std::string>& i_vecFiles, std::string& o_sDirectory);
    void Release();

private:
    std::vector<std::string> m_vecDirectories;
    std::vector<std::string> m_vecLockFiles;
    std::vector<int> m_vecDescriptors;
    pid_t m_iOwner = 0;
};

} // namespace tracemanager
