// The library's operating-system file calls.
#include "core/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#if defined(_WIN32)
#include "core/TextConversion.h"
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#endif

namespace tracemanager {
namespace fs {

namespace {

constexpr int kCreationAttempts = 64;
const char kRandomDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kRandomLength = 12;
const char kTemporaryInfix[] = ".tmp.";

std::string RandomSuffix() {
    std::random_device oDevice;
    std::uniform_int_distribution<int> oDigit(0, 35);
    std::string sSuffix(kRandomLength, '0');
    for (char& cChar : sSuffix) {
        cChar = kRandomDigits[oDigit(oDevice)];
    }
    return sSuffix;
}

} // namespace

#if !defined(_WIN32)

int OpenNoFollow(const std::string& i_sPath, int i_iFlags, mode_t i_uiMode) {
    return ::open(i_sPath.c_str(), i_iFlags | O_NOFOLLOW | O_CLOEXEC, i_uiMode);
}

int CreateExclusive(const std::string& i_sPath, mode_t i_uiMode) {
    // O_EXCL with O_CREAT fails on any existing name, a link included (even a dangling one);
    // O_NOFOLLOW says so for links even where O_EXCL alone would be enough.
    return OpenNoFollow(i_sPath, O_WRONLY | O_CREAT | O_EXCL, i_uiMode);
}

int CreateUniqueFile(const std::string& i_sPrefix, const std::string& i_sSuffix,
                     std::string& o_sPath, mode_t i_uiMode) {
    for (int iAttempt = 0; iAttempt < kCreationAttempts; ++iAttempt) {
        std::string sPath = i_sPrefix;
        sPath += RandomSuffix();
        sPath += i_sSuffix;
        const int iFile = CreateExclusive(sPath, i_uiMode);
        if (iFile >= 0) {
            o_sPath = sPath;
            return iFile;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool IsUniquePart(const std::string& i_sText, std::string::size_type i_uiStart,
                  std::string::size_type i_uiLength) {
    return i_uiLength == kRandomLength && i_uiStart <= i_sText.size() &&
           i_sText.size() - i_uiStart >= i_uiLength &&
           i_sText.substr(i_uiStart, i_uiLength).find_first_not_of(kRandomDigits) ==
               std::string::npos;
}

bool WriteAll(int i_iFile, const char* i_pData, std::size_t i_uiLength) {
    while (i_uiLength > 0) {
        const ssize_t iWritten = ::write(i_iFile, i_pData, i_uiLength);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            return false;
        }
        i_pData += iWritten;
        i_uiLength -= static_cast<std::size_t>(iWritten);
    }
    return true;
}

bool SyncFile(int i_iFile) {
    return ::fsync(i_iFile) == 0;
}

void SyncDirectory(const std::string& i_sDirectory) {
    const int iDirectory = ::open(i_sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iDirectory >= 0) {
        ::fsync(iDirectory);
        ::close(iDirectory);
    }
}

std::string DirectoryOf(const std::string& i_sPath) {
    const std::string::size_type uiSlash = i_sPath.rfind('/');
    return uiSlash == std::string::npos ? "." : (uiSlash == 0 ? "/" : i_sPath.substr(0, uiSlash));
}

// RENAME_NOREPLACE refuses a name that is taken; a hard link does the same where the file
// system does not know the flag.
E_Move MoveWithoutReplacing(const std::string& i_sFrom, const std::string& i_sTo) {
    if (::renameat2(AT_FDCWD, i_sFrom.c_str(), AT_FDCWD, i_sTo.c_str(), RENAME_NOREPLACE) == 0) {
        return E_Move::Moved;
    }
    if (errno == EEXIST) {
        return E_Move::NameTaken;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return E_Move::Failed;
    }
    if (::link(i_sFrom.c_str(), i_sTo.c_str()) != 0) {
        return errno == EEXIST ? E_Move::NameTaken : E_Move::Failed;
    }
    // The file is in place under its name; the old name that stays beside it is only clutter.
    ::unlink(i_sFrom.c_str());
    return E_Move::Moved;
}

bool RemoveFile(const std::string& i_sPath) {
    return ::unlink(i_sPath.c_str()) == 0;
}

bool LockWithoutWaiting(int i_iFile) {
    return ::flock(i_iFile, LOCK_EX | LOCK_NB) == 0;
}

std::vector<std::string> DirectoryNames(const std::string& i_sDirectory) {
    std::vector<std::string> vecNames;
    ForEachDirectoryName(i_sDirectory,
                         [&vecNames](const char* i_pszName) { vecNames.emplace_back(i_pszName); });
    return vecNames;
}

void ForEachDirectoryName(const std::string& i_sDirectory,
                          const std::function<void(const char* i_pszName)>& i_fnName) {
    DIR* pDirectory = ::opendir(i_sDirectory.c_str());
    if (pDirectory == nullptr) {
        return;
    }
    while (const struct dirent* pEntry = ::readdir(pDirectory)) {
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") != 0 && std::strcmp(pszName, "..") != 0) {
            i_fnName(pszName);
        }
    }
    ::closedir(pDirectory);
}

bool RemoveAbandonedFile(const std::string& i_sPath) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    const int iFile = OpenNoFollow(i_sPath, O_RDONLY | O_NONBLOCK);
    if (iFile < 0) {
        return false;
    }
    struct stat oOpened {};
    struct stat oByName {};
    const bool bAbandoned = ::fstat(iFile, &oOpened) == 0 && S_ISREG(oOpened.st_mode) &&
                            std::time(nullptr) - oOpened.st_mtime >= kAbandonedAge &&
                            LockWithoutWaiting(iFile) && ::lstat(i_sPath.c_str(), &oByName) == 0 &&
                            oByName.st_dev == oOpened.st_dev && oByName.st_ino == oOpened.st_ino;
    // The lock is held until the name is gone, so that no writer can take the file meanwhile.
    const bool bRemoved = bAbandoned && RemoveFile(i_sPath);
    ::close(iFile);
    return bRemoved;
}

bool IsTemporaryNameOf(const std::string& i_sPath, const char* i_pszName) {
    // Asked for every name of a long directory: nothing is copied.
    const std::string::size_type uiSlash = i_sPath.rfind('/');
    const std::size_t uiStart = uiSlash == std::string::npos ? 0 : uiSlash + 1;
    const char* pBase = i_sPath.c_str() + uiStart;
    const std::size_t uiBase = i_sPath.size() - uiStart;
    const std::size_t uiInfix = std::strlen(kTemporaryInfix);
    const std::size_t uiPrefix = uiBase + uiInfix;
    return std::strlen(i_pszName) == uiPrefix + kRandomLength &&
           std::strncmp(i_pszName, pBase, uiBase) == 0 &&
           std::strncmp(i_pszName + uiBase, kTemporaryInfix, uiInfix) == 0 &&
           std::strspn(i_pszName + uiPrefix, kRandomDigits) == kRandomLength;
}

void RemoveAbandonedTemporaries(const std::string& i_sPath) {
    const std::string sDirectory = DirectoryOf(i_sPath) + "/";
    std::vector<std::string> vecTemporaries;
    ForEachDirectoryName(sDirectory, [&](const char* i_pszName) {
        if (IsTemporaryNameOf(i_sPath, i_pszName)) {
            vecTemporaries.emplace_back(i_pszName);
        }
    });
    for (const std::string& sName : vecTemporaries) {
        RemoveAbandonedFile(sDirectory + sName);
    }
}

namespace {

/// The bytes that i_fnProduce hands to its writer, in a new temporary file beside i_sPath, as
/// ReplaceFileContent makes it; its name in o_sTemporary. False, with nothing left, when it
/// could not be written whole.
bool WriteTemporary(const std::string& i_sPath,
                    const std::function<bool(const ByteWriter&)>& i_fnProduce, bool i_bSync,
                    std::string& o_sTemporary) {
    const int iFile = CreateUniqueFile(i_sPath + kTemporaryInfix, "", o_sTemporary);
    if (iFile < 0) {
        return false;
    }
    // Locked while it is written: a temporary file left by a writer that died is told from one
    // being written by its lock, which died with its writer.
    LockWithoutWaiting(iFile);
    bool bWritten = i_fnProduce([iFile](const char* i_pData, std::size_t i_uiLength) {
        return WriteAll(iFile, i_pData, i_uiLength);
    });
    if (bWritten && i_bSync) {
        // Otherwise a system crash could keep the rename and lose the bytes.
        bWritten = SyncFile(iFile);
    }
    bWritten = ::close(iFile) == 0 && bWritten;
    if (!bWritten) {
        RemoveFile(o_sTemporary);
    }
    return bWritten;
}

} // namespace

bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync) {
    return ReplaceFileContentFrom(
        i_sPath, [&](const ByteWriter& i_fnWrite) { return i_fnWrite(i_pData, i_uiLength); },
        i_bSync);
}

bool ReplaceFileContentFrom(const std::string& i_sPath,
                            const std::function<bool(const ByteWriter&)>& i_fnProduce, bool i_bSync,
                            int* o_pWritten) {
    if (o_pWritten != nullptr) {
        *o_pWritten = -1;
    }
    std::string sTemporary;
    if (!WriteTemporary(i_sPath, i_fnProduce, i_bSync, sTemporary)) {
        return false;
    }
    // Opened anew, not kept from the writing: that descriptor holds the writer's lock, which must
    // end with the writing.
    const int iWritten =
        o_pWritten != nullptr ? OpenNoFollow(sTemporary, O_RDONLY | O_NONBLOCK) : -1;
    // rename replaces whatever the name is, a link included, and never writes through it.
    if (::rename(sTemporary.c_str(), i_sPath.c_str()) == 0) {
        if (i_bSync) {
            SyncDirectory(DirectoryOf(i_sPath));
        }
        if (o_pWritten != nullptr) {
            *o_pWritten = iWritten;
        }
        return true;
    }
    if (iWritten >= 0) {
        ::close(iWritten);
    }
    RemoveFile(sTemporary);
    return false;
}

E_Move CreateFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength) {
    std::string sTemporary;
    if (!WriteTemporary(
            i_sPath, [&](const ByteWriter& i_fnWrite) { return i_fnWrite(i_pData, i_uiLength); },
            true, sTemporary)) {
        return E_Move::Failed;
    }
    const E_Move eMoved = MoveWithoutReplacing(sTemporary, i_sPath);
    if (eMoved == E_Move::Moved) {
        SyncDirectory(DirectoryOf(i_sPath));
    } else {
        RemoveFile(sTemporary);
    }
    return eMoved;
}

#else

bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync) {
    for (int iAttempt = 0; iAttempt < kCreationAttempts; ++iAttempt) {
        const std::string sTemporary = i_sPath + kTemporaryInfix + RandomSuffix();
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

bool ReplaceFileContentFrom(const std::string& i_sPath,
                            const std::function<bool(const ByteWriter&)>& i_fnProduce, bool i_bSync,
                            int* o_pWritten) {
    if (o_pWritten != nullptr) {
        *o_pWritten = -1;
    }
    std::string sContent;
    if (!i_fnProduce([&sContent](const char* i_pData, std::size_t i_uiLength) {
            sContent.append(i_pData, i_uiLength);
            return true;
        })) {
        return false;
    }
    return ReplaceFileContent(i_sPath, sContent.data(), sContent.size(), i_bSync);
}

#endif

} // namespace fs
} // namespace tracemanager
