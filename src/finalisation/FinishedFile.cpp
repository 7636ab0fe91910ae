// Moving the finished trace file into place without ever replacing or truncating another file.
#include "finalisation/FinishedFile.h"

#include "core/FileSystem.h"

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

bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

bool AllDigits(const std::string& i_sText) {
    return !i_sText.empty() && i_sText.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string PartialFileName(const std::string& i_sTarget) {
    static unsigned long s_uiCounter = 0;
    const std::string::size_type uiStart = NameStart(i_sTarget);
    const std::string sName = i_sTarget.substr(uiStart, kMaxPartialStem);
    return i_sTarget.substr(0, uiStart) + "." + sName + "." + std::to_string(::getpid()) + "-" +
           std::to_string(++s_uiCounter) + kPartialSuffix;
}

bool IsPartialFileName(const std::string& i_sName) {
    if (i_sName.size() < 2 || i_sName[0] != '.' || !EndsWith(i_sName, kPartialSuffix)) {
        return false;
    }
    // ".<name>.<pid>-<n>.partial", where <name> is the target's file name: a trace's name ends
    // with ".xml" unless it was cut to kMaxPartialStem bytes. Any other dotted name that ends
    // the same way is a user's.
    const std::string sStem = i_sName.substr(0, i_sName.size() - (sizeof(kPartialSuffix) - 1));
    const std::string::size_type uiDot = sStem.rfind('.');
    if (uiDot == std::string::npos || uiDot == 0) {
        return false;
    }
    const std::string sTarget = sStem.substr(1, uiDot - 1);
    if (!EndsWith(sTarget, kExtension) && sTarget.size() != kMaxPartialStem) {
        return false;
    }
    const std::string sNumbers = sStem.substr(uiDot + 1);
    const std::string::size_type uiDash = sNumbers.find('-');
    return uiDash != std::string::npos && AllDigits(sNumbers.substr(0, uiDash)) &&
           AllDigits(sNumbers.substr(uiDash + 1));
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
        // rename() would replace a file standing at the name: this never does. The rename is
        // durable only once the directory is on the disk; a failure to sync it leaves the file
        // whole and in place, so it is not a failure of the trace.
        switch (fs::MoveWithoutReplacing(i_sPartial, sName)) {
        case fs::E_Move::Moved:
            fs::SyncDirectory(fs::DirectoryOf(sName));
            o_sFinished = sName;
            return true;
        case fs::E_Move::NameTaken:
            continue;
        case fs::E_Move::Failed:
            return false;
        }
    }
    return false;
}

void RemovePartialFile(const std::string& i_sPartial) {
    if (EndsWith(i_sPartial, kPartialSuffix)) {
        fs::RemoveFile(i_sPartial);
    }
}

} // namespace tracemanager
