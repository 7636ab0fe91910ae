// The lock that gives one live process the log directory of a trace.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {

/// Advisory locks (flock) on each log directory itself, held while the object lives. The kernel
/// drops a lock when its process dies, however it dies, and no file beside the log files takes
/// part: none is made, and none that is removed or planted there changes who holds the
/// directory.
class C_LogDirectoryLock {
public:
    C_LogDirectoryLock() = default;
    ~C_LogDirectoryLock();
    C_LogDirectoryLock(const C_LogDirectoryLock&) = delete;
    C_LogDirectoryLock& operator=(const C_LogDirectoryLock&) = delete;

    /// Locks the directory of every file, each directory once, without waiting. False when one
    /// is held by another open of it (another process, or another trace of this one), or it
    /// cannot be opened for another reason than being missing; o_sDirectory then names it and
    /// nothing stays locked.
    bool Acquire(const std::vector<std::string>& i_vecFiles, std::string& o_sDirectory);
    void Release();
    /// After a failed Acquire: whether another holder has the directory, rather than the
    /// directory refusing to be opened.
    bool HeldByAnother() const { return m_bHeldByAnother; }

private:
    std::vector<std::string> m_vecDirectories;
    std::vector<int> m_vecDescriptors;
    bool m_bHeldByAnother = false;
};

} // namespace tracemanager
