// Where a page goes: standard output, or a file put in place when it is complete.
#include "PageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tracectl {

namespace {

// Gives a page a stream to be written to and makes the result visible only on success. Open comes
// first, the caller writes through File(), and Commit ends it; without a successful Commit the
// destructor removes the temporary file.
constexpr std::size_t kPageBuffer = std::size_t{1024} * 1024;

}

PageFile::~PageFile() {
    // Standard output belongs to the process and is not closed here.
    if (m_pFile != nullptr && m_pFile != stdout) {
        std::fclose(m_pFile);
    }
    if (!m_sTemporary.empty()) {
        std::remove(m_sTemporary.c_str());
    }
}

bool PageFile::Open(const std::string& i_sPage, std::string& o_sError) {
    m_sPage = i_sPage;
    if (i_sPage == "-") {
        m_pFile = stdout;
        return true;
    }
    // Beside the target, so that rename stays within one file system and replaces an older page in
    // one step.
    std::string sTemporary = i_sPage + ".XXXXXX";
    const int iFile = ::mkstemp(sTemporary.data());
    if (iFile < 0) {
        o_sError = "cannot write " + i_sPage + ": " + std::strerror(errno);
        return false;
    }
    // Noted before fdopen, so that the destructor removes the file if that fails.
    m_sTemporary = sTemporary;
    // mkstemp makes the file private; a page gets the permissions of any new file.
    const mode_t uiMask = ::umask(0);
    ::umask(uiMask);
    ::fchmod(iFile, 0666 & ~uiMask);
    m_pFile = ::fdopen(iFile, "wb");
    if (m_pFile == nullptr) {
        ::close(iFile);
        o_sError = "cannot write " + i_sPage + ": " + std::strerror(errno);
        return false;
    }
    std::setvbuf(m_pFile, nullptr, _IOFBF, kPageBuffer);
    return true;
}

bool PageFile::Commit(std::string& o_sError) {
    if (m_pFile == stdout) {
        m_pFile = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            o_sError = "cannot write the page to standard output";
            return false;
        }
        return true;
    }
    const bool bWritten = std::ferror(m_pFile) == 0;
    const bool bClosed = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!bWritten || !bClosed || std::rename(m_sTemporary.c_str(), m_sPage.c_str()) != 0) {
        o_sError = "cannot write " + m_sPage + ": " + std::strerror(errno);
        return false;
    }
    // The temporary name no longer exists; clearing it leaves the destructor nothing to remove.
    m_sTemporary.clear();
    return true;
}

} // namespace tracectl
