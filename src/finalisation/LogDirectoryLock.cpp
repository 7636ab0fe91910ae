// One live process per log directory: an flock on the directory itself.
#include "finalisation/LogDirectoryLock.h"

#include <Poco/Path.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tracemanager {

namespace {

// The locked descriptor of the directory, kNoDirectory when log4cxx cannot write there either (no
// such directory, or one closed to this user: no record reaches it), kHeld when another open of it
// holds the lock, -1 when it cannot be opened or locked.
constexpr int kNoDirectory = -2;
constexpr int kHeld = -3;

int LockDirectory(const std::string& i_sDirectory) {
    // The directory itself, not a file in it: nothing that anyone does to the files beside the
    // log files (a lock file removed or planted) lets a second holder in while the first lives.
    // A link to the directory is followed: log4cxx writes where it leads.
    const int iDirectory = ::open(i_sDirectory.empty() ? "." : i_sDirectory.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iDirectory < 0) {
        // Missing, or closed to this user: log4cxx cannot write there either.
        const bool bNoRecord = errno == ENOENT || (errno == EACCES && ::access(i_sDirectory.c_str(),
                                                                               W_OK | X_OK) != 0);
        return bNoRecord ? kNoDirectory : -1;
    }
    int iLocked = 0;
    while ((iLocked = ::flock(iDirectory, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (iLocked != 0) {
        const bool bHeld = errno == EWOULDBLOCK;
        ::close(iDirectory);
        return bHeld ? kHeld : -1;
    }
    return iDirectory;
}

} // namespace

C_LogDirectoryLock::~C_LogDirectoryLock() {
    Release();
}

bool C_LogDirectoryLock::Acquire(const std::vector<std::string>& i_vecFiles,
                                 std::string& o_sDirectory) {
    Release();
    m_bHeldByAnother = false;
    for (const std::string& sFile : i_vecFiles) {
        const std::string sDirectory = Poco::Path(sFile).makeParent().toString();
        if (std::find(m_vecDirectories.begin(), m_vecDirectories.end(), sDirectory) !=
            m_vecDirectories.end()) {
            continue;
        }
        const int iDirectory = LockDirectory(sDirectory);
        if (iDirectory == kNoDirectory) {
            continue;
        }
        if (iDirectory < 0) {
            m_bHeldByAnother = iDirectory == kHeld;
            o_sDirectory = sDirectory;
            Release();
            return false;
        }
        m_vecDirectories.push_back(sDirectory);
        m_vecDescriptors.push_back(iDirectory);
    }
    return true;
}

void C_LogDirectoryLock::Release() {
    // A forked child shares the parent's lock through the inherited descriptor: closing its copy
    // leaves the parent's lock held.
    for (const int iDirectory : m_vecDescriptors) {
        ::close(iDirectory);
    }
    m_vecDescriptors.clear();
    m_vecDirectories.clear();
}

} // namespace tracemanager
