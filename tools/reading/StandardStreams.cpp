// '-' as standard input or output, for stream readers and for path-based operations alike.
#include "StandardStreams.h"

#include "TemporaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace tracectl {

// Standard input read as a stream is std::cin itself, while an operation that needs a path gets a
// private temporary file, filled from standard input before it runs or copied to standard output
// by Commit after it. Prepare therefore comes before Path, and Commit only once the operation has
// written its file. A non-empty m_sTemporary marks the '-' case; while it is empty, Commit and the
// destructors have nothing to do.
std::string TemporaryDirectory() {
    const char* pDir = std::getenv("TMPDIR");
    std::string sPath = pDir != nullptr && *pDir != '\0' ? pDir : "/tmp";
    // The size check keeps the root: "/tmp//" becomes "/tmp", but "//" stops at "/".
    while (sPath.size() > 1 && sPath.back() == '/') {
        sPath.pop_back();
    }
    return sPath;
}

namespace {

// A file of our own in $TMPDIR (or /tmp), opened by mkstemp: nobody else can have made it.
bool MakeTemporary(std::string& o_sPath, int& o_iDescriptor, std::string& o_sError) {
    std::string sTemplate = TemporaryDirectory() + "/tracectl-stdio-XXXXXX";
    o_iDescriptor = MakeTemporaryFile(sTemplate);
    if (o_iDescriptor < 0) {
        o_sError = "cannot make a temporary file in " + sTemplate.substr(0, sTemplate.rfind('/')) +
                   ": " + std::strerror(errno);
        return false;
    }
    // Set only once the file exists, so after a failure the caller's path stays empty and its
    // destructor removes nothing.
    o_sPath = sTemplate;
    return true;
}

// Copies until read returns 0 and leaves both descriptors open. On failure errno still holds the
// cause, which the callers put in their messages.
bool CopyAll(int i_iFrom, int i_iTo) {
    char acBuffer[65536];
    for (;;) {
        const ssize_t iRead = ::read(i_iFrom, acBuffer, sizeof acBuffer);
        if (iRead == 0) {
            return true;
        }
        if (iRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const std::size_t uiRead = static_cast<std::size_t>(iRead);
        // A write may take only part of the buffer: if 4096 of 65536 bytes go out, the next write
        // starts at 4096 and asks for 61440.
        for (std::size_t uiDone = 0; uiDone < uiRead;) {
            const ssize_t iWritten = ::write(i_iTo, acBuffer + uiDone, uiRead - uiDone);
            if (iWritten < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            uiDone += static_cast<std::size_t>(iWritten);
        }
    }
}

} // namespace

bool IsStandardStream(const std::string& i_sPath) {
    return i_sPath == "-";
}

std::string CannotRead(const std::string& i_sPath, const std::string& i_sReason) {
    return "cannot read " + (IsStandardStream(i_sPath) ? std::string("standard input") : i_sPath) +
           ": " + i_sReason;
}

bool C_InputFile::Open(const std::string& i_sPath, std::string& o_sError) {
    struct stat oStat {};
    if (IsStandardStream(i_sPath)) {
        m_pStream = &std::cin;
        m_sName = "<stdin>";
        // Input redirected from a regular file is not live; a failed fstat counts as live.
        m_bLive = ::fstat(STDIN_FILENO, &oStat) != 0 || !S_ISREG(oStat.st_mode);
        return true;
    }
    m_sName = i_sPath;
    if (::stat(i_sPath.c_str(), &oStat) != 0) {
        o_sError = CannotRead(i_sPath, std::strerror(errno));
        return false;
    }
    // Opening a directory for reading can succeed and fail only at the first read, so it is
    // refused here.
    if (S_ISDIR(oStat.st_mode)) {
        o_sError = CannotRead(i_sPath, "it is a directory");
        return false;
    }
    m_oFile.open(i_sPath, std::ios::binary);
    if (!m_oFile.is_open()) {
        o_sError = CannotRead(i_sPath, std::strerror(errno));
        return false;
    }
    m_bLive = !S_ISREG(oStat.st_mode);
    m_pStream = &m_oFile;
    return true;
}

C_InputPath::~C_InputPath() {
    if (!m_sTemporary.empty()) {
        RemoveTemporaryFile(m_sTemporary);
    }
}

bool C_InputPath::Prepare(const std::string& i_sPath, std::string& o_sError) {
    if (!IsStandardStream(i_sPath)) {
        C_InputFile oCheck;
        if (!oCheck.Open(i_sPath, o_sError)) {
            return false;
        }
        m_sPath = i_sPath;
        return true;
    }
    int iDescriptor = -1;
    if (!MakeTemporary(m_sTemporary, iDescriptor, o_sError)) {
        return false;
    }
    const bool bCopied = CopyAll(STDIN_FILENO, iDescriptor);
    // Saved before close, which may change errno. When the copy went well and close failed, errno
    // from close is reported instead.
    const int iError = errno;
    const bool bClosed = ::close(iDescriptor) == 0;
    if (!bCopied || !bClosed) {
        o_sError = CannotRead(i_sPath, std::strerror(bCopied ? errno : iError));
        return false;
    }
    m_sPath = m_sTemporary;
    return true;
}

C_OutputPath::~C_OutputPath() {
    if (!m_sTemporary.empty()) {
        RemoveTemporaryFile(m_sTemporary);
    }
}

bool C_OutputPath::Prepare(const std::string& i_sPath, std::string& o_sError) {
    if (!IsStandardStream(i_sPath)) {
        m_sPath = i_sPath;
        return true;
    }
    int iDescriptor = -1;
    if (!MakeTemporary(m_sTemporary, iDescriptor, o_sError)) {
        return false;
    }
    ::close(iDescriptor);
    m_sPath = m_sTemporary;
    return true;
}

bool C_OutputPath::Commit(std::string& o_sError) {
    if (m_sTemporary.empty()) {
        return true;
    }
    // CopyAll writes to the descriptor beneath std::cout, so text still buffered there would
    // otherwise come out after the file's bytes.
    std::cout.flush();
    // Opened by path only now, so it reads the file that bears the name after the operation, even
    // one renamed over the first.
    const int iDescriptor = ::open(m_sTemporary.c_str(), O_RDONLY);
    const bool bCopied = iDescriptor >= 0 && CopyAll(iDescriptor, STDOUT_FILENO);
    if (!bCopied) {
        o_sError = std::string("cannot write to standard output: ") + std::strerror(errno);
    }
    if (iDescriptor >= 0) {
        ::close(iDescriptor);
    }
    return bCopied;
}

} // namespace tracectl
