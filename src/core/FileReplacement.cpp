// Writing a whole file through a unique temporary file renamed over its name.
#include "core/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <random>

#if defined(_WIN32)
#include "core/TextConversion.h"
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tracemanager {

namespace {

// Replaces a file by creating a randomly named temporary beside it, writing all the bytes,
// optionally flushing them, closing it and moving it over the final name. A failure before the
// move deletes the temporary and leaves the old file in place. The POSIX half works through
// descriptors and small helpers, while the Windows half does the same steps inline on a handle.
// Both draw a new random name only when the last one was taken, up to this many times.
constexpr int kCreationAttempts = 64;

std::string RandomSuffix() {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device oDevice;
    // Both bounds are inclusive: 0 to 35 covers the 36 digits and never reaches the terminating
    // null.
    std::uniform_int_distribution<int> oDigit(0, 35);
    std::string sSuffix(12, '0');
    for (char& cChar : sSuffix) {
        cChar = kDigits[oDigit(oDevice)];
    }
    return sSuffix;
}

#if !defined(_WIN32)

// Advances past what each write accepted: if 4 of 10 bytes go out, the next call starts at byte 4
// with 6 left. A length of zero succeeds without a write, so empty content gives an empty file.
bool WriteAll(int i_iFile, const char* i_pData, std::size_t i_uiLength) {
    while (i_uiLength > 0) {
        const ssize_t iWritten = ::write(i_iFile, i_pData, i_uiLength);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (iWritten <= 0) {
            return false;
        }
        i_pData += iWritten;
        i_uiLength -= static_cast<std::size_t>(iWritten);
    }
    return true;
}

// The rename is only durable once the directory that holds the name is on the disk too.
void SyncDirectory(const std::string& i_sPath) {
    const std::string::size_type uiSlash = i_sPath.rfind('/');
    // "a/b.xml" gives "a", "/b.xml" gives "/", and a bare "b.xml" gives ".".
    const std::string sDirectory =
        uiSlash == std::string::npos ? "." : (uiSlash == 0 ? "/" : i_sPath.substr(0, uiSlash));
    const int iDirectory = ::open(sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iDirectory >= 0) {
        ::fsync(iDirectory);
        ::close(iDirectory);
    }
}

#endif

} // namespace

#if !defined(_WIN32)

int CreateUniqueFile(const std::string& i_sPrefix, std::string& o_sPath) {
    for (int iAttempt = 0; iAttempt < kCreationAttempts; ++iAttempt) {
        const std::string sPath = i_sPrefix + RandomSuffix();
        // O_EXCL with O_CREAT fails on any existing name, a link included (even a dangling one).
        const int iFile =
            ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (iFile >= 0) {
            o_sPath = sPath;
            return iFile;
        }
        // Only a taken name is worth another draw; an error such as a missing directory would
        // recur with every suffix.
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync) {
    std::string sTemporary;
    const int iFile = CreateUniqueFile(i_sPath + ".tmp.", sTemporary);
    if (iFile < 0) {
        return false;
    }
    bool bWritten = WriteAll(iFile, i_pData, i_uiLength);
    if (bWritten && i_bSync) {
        // Otherwise a system crash could keep the rename and lose the bytes.
        bWritten = ::fsync(iFile) == 0;
    }
    // Close comes first in the expression so that the descriptor is released even after a failed
    // write, and its own error still prevents the rename.
    bWritten = ::close(iFile) == 0 && bWritten;
    // rename replaces whatever the name is, a link included, and never writes through it.
    if (bWritten && ::rename(sTemporary.c_str(), i_sPath.c_str()) == 0) {
        if (i_bSync) {
            SyncDirectory(i_sPath);
        }
        return true;
    }
    ::unlink(sTemporary.c_str());
    return false;
}

#else

// Always fails here; the Windows ReplaceFileContent creates its temporary file itself and does not
// call this.
int CreateUniqueFile(const std::string& i_sPrefix, std::string& o_sPath) {
    (void)i_sPrefix;
    (void)o_sPath;
    return -1;
}

bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync) {
    for (int iAttempt = 0; iAttempt < kCreationAttempts; ++iAttempt) {
        const std::string sTemporary = i_sPath + ".tmp." + RandomSuffix();
        const std::wstring sWide = NarrowToWide(sTemporary);
        HANDLE hFile = CreateFileW(sWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return false;
        }
        DWORD uiWritten = 0;
        BOOL bWritten =
            WriteFile(hFile, i_pData, static_cast<DWORD>(i_uiLength), &uiWritten, nullptr);
        if (bWritten && i_bSync) {
            bWritten = FlushFileBuffers(hFile);
        }
        // The handle was opened without sharing, so it must be closed before the move. Comparing
        // the counts also rejects a length too large for a DWORD, which the cast above would have
        // shortened.
        bWritten = CloseHandle(hFile) && bWritten && uiWritten == i_uiLength;
        if (bWritten && MoveFileExW(sWide.c_str(), NarrowToWide(i_sPath).c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        DeleteFileW(sWide.c_str());
        return false;
    }
    return false;
}

#endif

} // namespace tracemanager
