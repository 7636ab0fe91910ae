// The registry file on disk: reading, atomic replacement and the lock between processes.
#include "registry/RegistryFile.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "registry/RegistryText.h"

#include <cerrno>
#include <fstream>
#include <istream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tracemanager {
namespace registry {

#ifndef _WIN32

namespace {

long long Nanoseconds(const struct timespec& i_oTime) {
    return static_cast<long long>(i_oTime.tv_sec) * 1000000000LL + i_oTime.tv_nsec;
}

} // namespace

C_FileSeen::~C_FileSeen() {
    Forget();
}

void C_FileSeen::Forget() {
    if (m_iFile >= 0) {
        ::close(m_iFile);
    }
    m_iFile = -1;
    m_eSeen = E_Seen::Nothing;
}

void C_FileSeen::SeeMissing() {
    Forget();
    m_eSeen = E_Seen::Missing;
}

void C_FileSeen::SeeOpen(int i_iFile) {
    Forget();
    struct stat oStat {};
    if (::fstat(i_iFile, &oStat) != 0) {
        ::close(i_iFile);
        return;
    }
    m_iFile = i_iFile;
    m_llSize = static_cast<long long>(oStat.st_size);
    m_llModified = Nanoseconds(oStat.st_mtim);
    m_llChanged = Nanoseconds(oStat.st_ctim);
    m_eSeen = E_Seen::File;
}

bool C_FileSeen::IsUnchanged(const std::string& i_sFileName) const {
    struct stat oNamed {};
    const bool bNamed = ::stat(i_sFileName.c_str(), &oNamed) == 0;
    if (m_eSeen == E_Seen::Missing) {
        return !bNamed && errno == ENOENT;
    }
    struct stat oHeld {};
    if (m_eSeen != E_Seen::File || !bNamed || ::fstat(m_iFile, &oHeld) != 0) {
        return false;
    }
    // The held file keeps its inode number taken: the same number is the same file.
    return oNamed.st_dev == oHeld.st_dev && oNamed.st_ino == oHeld.st_ino &&
           static_cast<long long>(oHeld.st_size) == m_llSize &&
           Nanoseconds(oHeld.st_mtim) == m_llModified && Nanoseconds(oHeld.st_ctim) == m_llChanged;
}

namespace {

// Reads an open file through a stream, in blocks, and goes back to its start on request.
class C_FileInput : public std::streambuf {
public:
    explicit C_FileInput(int i_iFile) : m_iFile(i_iFile) {}

protected:
    int_type underflow() override {
        for (;;) {
            const ssize_t iCount = ::read(m_iFile, m_acBlock, sizeof(m_acBlock));
            if (iCount < 0 && errno == EINTR) {
                continue;
            }
            if (iCount <= 0) {
                m_bFailed = iCount < 0;
                return traits_type::eof();
            }
            setg(m_acBlock, m_acBlock, m_acBlock + iCount);
            return traits_type::to_int_type(m_acBlock[0]);
        }
    }

    pos_type seekpos(pos_type i_oPos, std::ios_base::openmode) override {
        if (::lseek(m_iFile, static_cast<off_t>(i_oPos), SEEK_SET) < 0) {
            return pos_type(off_type(-1));
        }
        setg(m_acBlock, m_acBlock, m_acBlock);
        return i_oPos;
    }

public:
    bool Failed() const { return m_bFailed; }

private:
    int m_iFile;
    bool m_bFailed = false;
    char m_acBlock[65536];
};

} // namespace

E_ReadResult ReadRegistryFile(const std::string& i_sFileName, std::list<C_TraceFile>& o_lstEntries,
                              bool& o_bComplete, C_FileSeen* io_pSeen) {
    o_lstEntries.clear();
    o_bComplete = false;
    if (io_pSeen != nullptr) {
        io_pSeen->Forget();
    }
    // Without waiting: a pipe planted at the name must not block the host.
    const int iFile = fs::OpenNoFollow(i_sFileName, O_RDONLY | O_NONBLOCK);
    if (iFile < 0) {
        if (errno == ENOENT) {
            if (io_pSeen != nullptr) {
                io_pSeen->SeeMissing();
            }
            return E_ReadResult::Missing;
        }
        // A link at the name is read as the file it leads to, as a stream would read it.
        if (errno != ELOOP) {
            return E_ReadResult::Failed;
        }
    }
    const int iRead =
        iFile >= 0 ? iFile : ::open(i_sFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat oStat {};
    if (iRead < 0 || ::fstat(iRead, &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        if (iRead >= 0) {
            ::close(iRead);
        }
        return iRead < 0 && errno == ENOENT ? E_ReadResult::Missing : E_ReadResult::Failed;
    }
    bool bFailed = false;
    {
        C_FileInput oInput(iRead);
        std::istream oIn(&oInput);
        o_bComplete = ParseRegistryStream(oIn, o_lstEntries);
        bFailed = oInput.Failed();
    }
    if (bFailed) {
        ::close(iRead);
        o_lstEntries.clear();
        o_bComplete = false;
        return E_ReadResult::Failed;
    }
    if (io_pSeen != nullptr && iFile >= 0) {
        io_pSeen->SeeOpen(iRead);
    } else {
        ::close(iRead);
    }
    return E_ReadResult::Read;
}

#else

C_FileSeen::~C_FileSeen() {}
void C_FileSeen::Forget() {}
void C_FileSeen::SeeMissing() {}
void C_FileSeen::SeeOpen(int) {}
bool C_FileSeen::IsUnchanged(const std::string&) const {
    return false;
}

E_ReadResult ReadRegistryFile(const std::string& i_sFileName, std::list<C_TraceFile>& o_lstEntries,
                              bool& o_bComplete, C_FileSeen* io_pSeen) {
    o_lstEntries.clear();
    o_bComplete = false;
    if (io_pSeen != nullptr) {
        io_pSeen->Forget();
    }
    std::ifstream oIn(i_sFileName, std::ios::in | std::ios::binary);
    if (!oIn.is_open()) {
        return E_ReadResult::Failed;
    }
    o_bComplete = ParseRegistryStream(oIn, o_lstEntries);
    return oIn.bad() ? E_ReadResult::Failed : E_ReadResult::Read;
}

#endif

bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent) {
    return fs::ReplaceFileContent(i_sFileName, i_sContent.data(), i_sContent.size(), true);
}

bool ReplaceFile(const std::string& i_sFileName, const std::list<C_TraceFile>& i_lstEntries,
                 C_FileSeen* io_pSeen) {
    // Pieces of a size that keeps the writes few and the memory small.
    constexpr std::size_t kPieceSize = 1 << 20;
    int iWritten = -1;
    const bool bReplaced = fs::ReplaceFileContentFrom(
        i_sFileName,
        [&i_lstEntries](const fs::ByteWriter& i_fnWrite) {
            return WriteRegistryText(i_lstEntries, kPieceSize, [&](const std::string& i_sPiece) {
                return i_fnWrite(i_sPiece.data(), i_sPiece.size());
            });
        },
        true, io_pSeen != nullptr ? &iWritten : nullptr);
    if (io_pSeen != nullptr) {
        // The file written, never the one at the name now: the lock is on the file this one
        // replaced, so another process may have saved over it already, and taking its file for
        // this one's would let the next save write over that process's changes.
        if (iWritten >= 0) {
            io_pSeen->SeeOpen(iWritten);
        } else {
            io_pSeen->Forget();
        }
    }
    return bReplaced;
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
