// One live process per log directory: an flock on a lock file beside the log files.
#include "finalisation/LogDirectoryLock.h"

#include "core/FileSystem.h"

#include <Poco/Path.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracemanager {

const char kLogDirectoryLockName[] = "EngineLog.lock";

namespace {

constexpr int kNoDirectory = -2;
constexpr int kAttempts = 100;

bool IsFileAtPath(int i_iFile, const std::string& i_sPath) {
    struct stat oOpen {};
    struct stat oPath {};
    return ::fstat(i_iFile, &oOpen) == 0 && ::lstat(i_sPath.c_str(), &oPath) == 0 &&
           oOpen.st_dev == oPath.st_dev && oOpen.st_ino == oPath.st_ino;
}

// The locked descriptor, kNoDirectory when the directory is missing or read-only, or -1 when
// another open of the file holds the lock or the file cannot be had.
int LockFile(const std::string& i_sLockFile) {
    for (int iAttempt = 0; iAttempt < kAttempts; ++iAttempt) {
        // Never through a link: a planted link would make this process create or lock a file
        // of someone else's choosing.
        const int iFile = fs::OpenNoFollow(i_sLockFile, O_RDWR | O_CREAT);
        if (iFile < 0) {
            return errno == ENOENT || errno == EACCES || errno == EROFS ? kNoDirectory : -1;
        }
        if (::flock(iFile, LOCK_EX | LOCK_NB) != 0) {
            ::close(iFile);
            return -1;
        }
        // The holder before removes the file when it lets go: a lock on a removed file holds
        // nothing, and the file is opened again.
        if (IsFileAtPath(iFile, i_sLockFile)) {
            return iFile;
        }
        ::close(iFile);
    }
    return -1;
}

} // namespace

C_LogDirectoryLock::~C_LogDirectoryLock() {
    Release();
}

bool C_LogDirectoryLock::Acquire(const std::vector<std::string>& i_vecFiles,
                                 std::string& o_sDirectory) {
    Release();
    m_iOwner = ::getpid();
    for (const std::string& sFile : i_vecFiles) {
        const std::string sDirectory = Poco::Path(sFile).makeParent().toString();
        if (std::find(m_vecDirectories.begin(), m_vecDirectories.end(), sDirectory) !=
            m_vecDirectories.end()) {
            continue;
        }
        const std::string sLockFile =
            Poco::Path(sDirectory).makeDirectory().setFileName(kLogDirectoryLockName).toString();
        const int iFile = LockFile(sLockFile);
        if (iFile == kNoDirectory) {
            // log4cxx cannot write there either: no record reaches these files, so there is
            // nothing to share.
            continue;
        }
        if (iFile < 0) {
            o_sDirectory = sDirectory;
            Release();
            return false;
        }
        m_vecLockFiles.push_back(sLockFile);
        m_vecDirectories.push_back(sDirectory);
        m_vecDescriptors.push_back(iFile);
    }
    return true;
}

void C_LogDirectoryLock::Release() {
    // The lock file goes while it is still locked, so that a log directory holds nothing of the
    // trace manager's between traces; LockFile sees that a file it locked was removed.
    // A forked child shares the parent's lock: only the process that took it removes the file.
    const bool bOwner = ::getpid() == m_iOwner;
    for (std::size_t uiIndex = 0; uiIndex < m_vecDescriptors.size(); ++uiIndex) {
        if (bOwner && IsFileAtPath(m_vecDescriptors[uiIndex], m_vecLockFiles[uiIndex])) {
            fs::RemoveFile(m_vecLockFiles[uiIndex]);
        }
        ::close(m_vecDescriptors[uiIndex]);
    }
    m_vecDescriptors.clear();
    m_vecDirectories.clear();
    m_vecLockFiles.clear();
}

} // namespace tracemanager
