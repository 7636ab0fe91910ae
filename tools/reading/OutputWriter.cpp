// The one place an output is opened and put in place.
#include "OutputWriter.h"

#include "TemporaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tracectl {

namespace {

// Writes an output so that a regular file appears under its name only once it is complete. Open
// picks standard output, an existing target that is not a regular file, or a temporary file beside
// the target; Write fills it, and Commit flushes, closes and renames. The first write error is
// remembered and makes Commit fail. Without a successful Commit the destructor removes the
// temporary file, leaving an earlier file of that name as it was.
constexpr std::size_t kOutputBuffer = std::size_t{1024} * 1024;

} // namespace

C_OutputWriter::~C_OutputWriter() {
    if (m_pFile != nullptr && m_pFile != stdout) {
        std::fclose(m_pFile);
    }
    if (!m_sTemporary.empty()) {
        RemoveTemporaryFile(m_sTemporary);
    }
}

std::string C_OutputWriter::Name() const {
    return m_sPath == "-" ? std::string("standard output") : m_sPath;
}

bool C_OutputWriter::Open(const std::string& i_sPath, std::string& o_sError, bool i_bPrivate) {
    m_sPath = i_sPath;
    if (i_sPath == "-") {
        m_pFile = stdout;
        return true;
    }
    struct stat oStat {};
    // Devices and FIFOs are written in place, since a rename would replace the node itself:
    // "/dev/null" would become an ordinary file. A path that does not exist fails the stat and
    // takes the temporary route.
    if (::stat(i_sPath.c_str(), &oStat) == 0 && !S_ISREG(oStat.st_mode)) {
        if (S_ISDIR(oStat.st_mode)) {
            o_sError = "cannot write " + i_sPath + ": " + std::strerror(EISDIR);
            return false;
        }
        // A socket cannot be opened; everything else that is not a file is written into.
        const int iFile = ::open(i_sPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (iFile < 0) {
            o_sError = "cannot write " + i_sPath + ": " + std::strerror(errno);
            return false;
        }
        m_pFile = ::fdopen(iFile, "wb");
        if (m_pFile == nullptr) {
            ::close(iFile);
            o_sError = "cannot write " + i_sPath + ": " + std::strerror(errno);
            return false;
        }
        m_bOwn = true;
        return true;
    }
    // In the target's own directory, because rename cannot cross file systems.
    std::string sTemporary = i_sPath + ".XXXXXX";
    const int iFile = MakeTemporaryFile(sTemporary);
    if (iFile < 0) {
        o_sError = "cannot write " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    // Recorded before fdopen, so that the destructor removes the file if that fails.
    m_sTemporary = sTemporary;
    m_bPrivate = i_bPrivate;
    m_pFile = ::fdopen(iFile, "wb");
    if (m_pFile == nullptr) {
        ::close(iFile);
        o_sError = "cannot write " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    m_bOwn = true;
    // Has to come before the first write to the stream.
    std::setvbuf(m_pFile, nullptr, _IOFBF, kOutputBuffer);
    return true;
}

bool C_OutputWriter::Write(const char* i_pBytes, std::size_t i_uiLength) {
    if (m_bFailed) {
        return false;
    }
    if (std::fwrite(i_pBytes, 1, i_uiLength, m_pFile) != i_uiLength) {
        m_bFailed = true;
        // Taken at once, before another call can change errno; later writes return early and so
        // keep this first error.
        m_iError = errno;
        m_bPipeClosed = errno == EPIPE;
        return false;
    }
    return true;
}

bool C_OutputWriter::Commit(std::string& o_sError) {
    if (m_pFile == nullptr) {
        o_sError = "cannot write " + Name();
        return false;
    }
    // fwrite may only have filled the buffer, so an error such as a full disk can first show in
    // this flush.
    bool bWritten = !m_bFailed && std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0;
    if (!bWritten && m_iError == 0) {
        m_iError = errno;
        m_bPipeClosed = errno == EPIPE;
    }
    // The temporary file stays private while it is incomplete (what it holds may be deciphered);
    // unless the output must stay so, it gets the permissions of any new file once complete.
    if (bWritten && !m_sTemporary.empty() && !m_bPrivate) {
        // The mask can only be read by setting it, hence the second call that puts it back. With a
        // mask of 022 the file gets 0644.
        const mode_t uiMask = ::umask(0);
        ::umask(uiMask);
        ::fchmod(::fileno(m_pFile), 0666 & ~uiMask);
    }
    // Standard output is not owned: it is flushed above but stays open.
    if (m_bOwn) {
        const bool bClosed = std::fclose(m_pFile) == 0;
        if (bWritten && !bClosed) {
            m_iError = errno;
            m_bPipeClosed = errno == EPIPE;
        }
        bWritten = bWritten && bClosed;
    }
    // Keeps the destructor from closing the stream again, and makes a second Commit fail.
    m_pFile = nullptr;
    if (bWritten && !m_sTemporary.empty()) {
        // Replaces an existing target in one step, so a reader sees the old file or the whole new
        // one. If it fails, m_sTemporary stays set and the destructor removes the file.
        if (std::rename(m_sTemporary.c_str(), m_sPath.c_str()) != 0) {
            m_iError = errno;
            bWritten = false;
        } else {
            ForgetTemporaryFile(m_sTemporary);
            m_sTemporary.clear();
        }
    }
    if (!bWritten) {
        o_sError = "cannot write " + Name() +
                   (m_iError != 0 ? ": " + std::string(std::strerror(m_iError)) : "");
    }
    return bWritten;
}

bool OutputIsInput(const std::string& i_sOutput, const std::vector<std::string>& i_vecInputs,
                   std::string& o_sError) {
    struct stat oOutput {};
    // An output that does not exist yet, or is no regular file, has no contents to lose.
    if (i_sOutput == "-" || ::stat(i_sOutput.c_str(), &oOutput) != 0 || !S_ISREG(oOutput.st_mode)) {
        return false;
    }
    for (const std::string& sInput : i_vecInputs) {
        struct stat oInput {};
        // Device and inode identify the file whatever its spelling, so "a", "./a" and a link to it
        // all match. An input that cannot be examined is passed over.
        if (sInput != "-" && ::stat(sInput.c_str(), &oInput) == 0 &&
            oInput.st_dev == oOutput.st_dev && oInput.st_ino == oOutput.st_ino) {
            o_sError = "refusing to write " + i_sOutput +
                       (sInput == i_sOutput ? std::string(": it is an input")
                                            : ": it is the input " + sInput) +
                       ", which would be overwritten";
            return true;
        }
    }
    return false;
}

// Looks at errno as it stands, so it must be called right after the failed write, before any other
// call can change it.
bool StandardOutputClosed() {
    return errno == EPIPE;
}

} // namespace tracectl
