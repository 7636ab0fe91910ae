// Moving the finished trace file into place without ever replacing or truncating another file.
#include "finalisation/FinishedFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracemanager {

namespace {

const char kPartialSuffix[] = ".partial";
const char kExtension[] = ".xml";
constexpr int kMaxNumber = 1000;
// A file name may have 255 bytes; the partial name adds a dot, the process id and a counter.
constexpr std::string::size_type kMaxPartialStem = 200;

std::string::size_type NameStart(const std::string& i_sPath) {
    const std::string::size_type uiSlash = i_sPath.rfind('/');
    return uiSlash == std::string::npos ? 0 : uiSlash + 1;
}

std::string DirectoryOf(const std::string& i_sPath) {
    const std::string::size_type uiStart = NameStart(i_sPath);
    return uiStart == 0 ? "." : i_sPath.substr(0, uiStart);
}

bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

enum class E_Move { Moved, NameTaken, Failed };

// rename() would replace a file standing at the name; RENAME_NOREPLACE refuses it, and a hard
// link does the same where the file system does not know the flag.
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
    // The file is in place under its name; a partial name that stays beside it is only clutter.
    ::unlink(i_sFrom.c_str());
    return E_Move::Moved;
}

// The rename is durable only once the directory itself is on the disk. A failure here leaves
// the file whole and in place, so it is not a failure of the trace.
void SyncDirectory(const std::string& i_sDirectory) {
    const int iDirectory = ::open(i_sDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iDirectory >= 0) {
        ::fsync(iDirectory);
        ::close(iDirectory);
    }
}

} // namespace

std::string PartialFileName(const std::string& i_sTarget) {
    static unsigned long s_uiCounter = 0;
    const std::string::size_type uiStart = NameStart(i_sTarget);
    const std::string sName = i_sTarget.substr(uiStart, kMaxPartialStem);
    return i_sTarget.substr(0, uiStart) + "." + sName + "." + std::to_string(::getpid()) + "-" +
           std::to_string(++s_uiCounter) + kPartialSuffix;
}

std::string NumberedName(const std::string& i_sTarget, int i_iNumber) {
    if (i_iNumber <= 1) {
        return i_sTarget;
    }
    const std::string sNumber = "-" + std::to_string(i_iNumber);
    if (EndsWith(i_sTarget, kExtension) && i_sTarget.size() - NameStart(i_sTarget) > 4) {
        return i_sTarget.substr(0, i_sTarget.size() - 4) + sNumber + kExtension;
    }
    return i_sTarget + sNumber;
}

bool MoveToFreeName(const std::string& i_sPartial, const std::string& i_sTarget,
                    std::string& o_sFinished) {
    for (int iNumber = 1; iNumber <= kMaxNumber; ++iNumber) {
        const std::string sName = NumberedName(i_sTarget, iNumber);
        switch (MoveWithoutReplacing(i_sPartial, sName)) {
        case E_Move::Moved:
            SyncDirectory(DirectoryOf(sName));
            o_sFinished = sName;
            return true;
        case E_Move::NameTaken:
            continue;
        case E_Move::Failed:
            return false;
        }
    }
    return false;
}

void RemovePartialFile(const std::string& i_sPartial) {
    if (EndsWith(i_sPartial, kPartialSuffix)) {
        ::unlink(i_sPartial.c_str());
    }
}

} // namespace tracemanager
