// One live process per log directory: an flock on a lock file beside the log files.
#include "finalisation/LogDirectoryLock.h"

#include <Poco/Path.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tracemanager {

const char kLogDirectoryLockName[] = "EngineLog.lock";

C_LogDirectoryLock::~C_LogDirectoryLock() {
    Release();
}

bool C_LogDirectoryLock::Acquire(const std::vector<std::string>& i_vecFiles,
                                 std::string& o_sDirectory) {
    Release();
    for (const std::string& sFile : i_vecFiles) {
        const std::string sDirectory = Poco::Path(sFile).makeParent().toString();
        if (std::find(m_vecDirectories.begin(), m_vecDirectories.end(), sDirectory) !=
            m_vecDirectories.end()) {
            continue;
        }
        const std::string sLockFile =
            Poco::Path(sDirectory).makeDirectory().setFileName(kLogDirectoryLockName).toString();
        // Never through a link: a planted link would make this process create or lock a file of
        // someone else's choosing.
        const int iFile =
            ::open(sLockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (iFile < 0 && (errno == ENOENT || errno == EACCES || errno == EROFS)) {
            // log4cxx cannot write there either: no record reaches these files, so there is
            // nothing to share.
            continue;
        }
        if (iFile < 0 || ::flock(iFile, LOCK_EX | LOCK_NB) != 0) {
            if (iFile >= 0) {
                ::close(iFile);
            }
            o_sDirectory = sDirectory;
            Release();
            return false;
        }
        m_vecDirectories.push_back(sDirectory);
        m_vecDescriptors.push_back(iFile);
    }
    return true;
}

void C_LogDirectoryLock::Release() {
    for (const int iFile : m_vecDescriptors) {
        ::close(iFile);
    }
    m_vecDescriptors.clear();
    m_vecDirectories.clear();
}

} // namespace tracemanager
