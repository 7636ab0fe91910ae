// The registry file on disk: reading, atomic replacement and the lock between processes.
#include "registry/RegistryFile.h"

#include "core/FileSystem.h"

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

C_RegistryLock::C_RegistryLock(const std::string& i_sFileName)
    : m_iFile(fs::OpenNoFollow(i_sFileName + ".lock", O_RDWR | O_CREAT)) {
    if (m_iFile >= 0) {
        while (::flock(m_iFile, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

C_RegistryLock::~C_RegistryLock() {
    // Closing the descriptor releases the lock. The lock file stays: removing it would let a
    // process lock a file that another has just replaced.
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
