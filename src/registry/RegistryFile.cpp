// The registry file on disk: reading, atomic replacement and the lock between processes.
#include "registry/RegistryFile.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "registry/RegistryText.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tracemanager {
namespace registry {

E_ReadResult ReadRegistryFile(const std::string& i_sFileName, std::string& o_sText) {
    o_sText.clear();
#ifndef _WIN32
    struct stat oStat {};
    if (::stat(i_sFileName.c_str(), &oStat) != 0) {
        return errno == ENOENT ? E_ReadResult::Missing : E_ReadResult::Failed;
    }
    if (!S_ISREG(oStat.st_mode)) {
        return E_ReadResult::Failed;
    }
#endif
    std::ifstream oIn(i_sFileName, std::ios::in | std::ios::binary);
    if (!oIn.is_open()) {
        return E_ReadResult::Failed;
    }
    std::ostringstream oText;
    oText << oIn.rdbuf();
    o_sText = oText.str();
    return oIn.bad() ? E_ReadResult::Failed : E_ReadResult::Read;
}

bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent) {
    return fs::ReplaceFileContent(i_sFileName, i_sContent.data(), i_sContent.size(), true);
}

#ifndef _WIN32

namespace {

// A lock found on a file that was replaced meanwhile is taken again on the new one; under many
// saves in a row that can take a while, but each retry means another process saved.
constexpr int kLockAttempts = 100000;
// A name that stays missing however often a file is made there (a dangling link) is not made
// again and again.
constexpr int kCreationAttempts = 3;

bool IsFileAtName(int i_iFile, const std::string& i_sFileName) {
    struct stat oOpen {};
    struct stat oByName {};
    return ::fstat(i_iFile, &oOpen) == 0 && ::stat(i_sFileName.c_str(), &oByName) == 0 &&
           oOpen.st_dev == oByName.st_dev && oOpen.st_ino == oByName.st_ino;
}

} // namespace

// The lock is on the registry file itself: a lock file beside it could be removed, or a
// directory planted in its place, and two processes would save at once. Every save renames a
// new file over the name, so a lock taken on the file that was replaced meanwhile holds nothing:
// it is taken again on the file now at the name. A missing registry file is first made, with no
// entry and never over one that another process made meanwhile.
C_RegistryLock::C_RegistryLock(const std::string& i_sFileName) : m_iFile(-1) {
    const std::string sEmpty = RegistryText(std::list<C_TraceFile>());
    int iCreations = 0;
    for (int iAttempt = 0; iAttempt < kLockAttempts && m_iFile < 0; ++iAttempt) {
        // Non-blocking: a pipe planted at the name must not hang the open.
        const int iFile = ::open(i_sFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (iFile < 0) {
            if (errno != ENOENT || ++iCreations > kCreationAttempts ||
                fs::CreateFileContent(i_sFileName, sEmpty.data(), sEmpty.size()) ==
                    fs::E_Move::Failed) {
                break;
            }
            continue;
        }
        int iLocked = 0;
        while ((iLocked = ::flock(iFile, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (iLocked == 0 && IsFileAtName(iFile, i_sFileName)) {
            m_iFile = iFile;
        } else {
            ::close(iFile);
            if (iLocked != 0) {
                break;
            }
        }
    }
    if (m_iFile < 0 && ::access(i_sFileName.c_str(), R_OK) == 0) {
        // The file is there and readable, so the save goes on: the host must know that it went
        // on without the lock (a file system without flock).
        ManagerLine(diagnostics::kSaveRegistry)
            << "registry file saved without its lock[" << i_sFileName << "]" << endl;
    }
}

C_RegistryLock::~C_RegistryLock() {
    // Closing the descriptor releases the lock.
    if (m_iFile >= 0) {
        ::close(m_iFile);
    }
}

#else

C_RegistryLock::C_RegistryLock(const std::string&) : m_iFile(-1) {}
C_RegistryLock::~C_RegistryLock() {}

#endif

} // namespace registry
} // namespace tracemanager
