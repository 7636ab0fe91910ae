// Removing what a finalisation that died left behind.
#include "finalisation/LeftFiles.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"

#include <set>

namespace tracemanager {

namespace {

const char kPartialSuffix[] = ".partial";
const char* const kCarriedPrefixes[] = {"Carried_Header_", "Carried_Content_", "Carried_Wrapper_"};

bool StartsWith(const std::string& i_sText, const char* i_sStart) {
    return i_sText.rfind(i_sStart, 0) == 0;
}

bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

bool AllDigits(const std::string& i_sText) {
    return !i_sText.empty() && i_sText.find_first_not_of("0123456789") == std::string::npos;
}

std::string WithSeparator(const std::string& i_sDirectory) {
    if (i_sDirectory.empty()) {
        return "./";
    }
    return i_sDirectory.back() == '/' ? i_sDirectory : i_sDirectory + "/";
}

bool IsCarriedCopyName(const std::string& i_sName) {
    for (const char* sPrefix : kCarriedPrefixes) {
        if (StartsWith(i_sName, sPrefix) && EndsWith(i_sName, ".xml")) {
            return true;
        }
    }
    return false;
}

} // namespace

bool IsPartialFileName(const std::string& i_sName) {
    if (i_sName.size() < 2 || i_sName[0] != '.' || !EndsWith(i_sName, kPartialSuffix)) {
        return false;
    }
    // ".<name>.<pid>-<n>.partial": the part between the last two dots is "<pid>-<n>".
    const std::string sStem = i_sName.substr(0, i_sName.size() - (sizeof(kPartialSuffix) - 1));
    const std::string::size_type uiDot = sStem.rfind('.');
    if (uiDot == std::string::npos || uiDot == 0) {
        return false;
    }
    const std::string sNumbers = sStem.substr(uiDot + 1);
    const std::string::size_type uiDash = sNumbers.find('-');
    return uiDash != std::string::npos && AllDigits(sNumbers.substr(0, uiDash)) &&
           AllDigits(sNumbers.substr(uiDash + 1));
}

void RemoveAbandonedPartialFiles(const std::string& i_sTraceDirectory) {
    const std::string sDirectory = WithSeparator(i_sTraceDirectory);
    for (const std::string& sName : fs::DirectoryNames(sDirectory)) {
        if (IsPartialFileName(sName) &&
            fs::RemoveAbandonedFile(sDirectory + sName, kAbandonedPartialAge)) {
            ManagerLine("C_TraceManager::ActivateTrace")
                << "partial trace file of a finalisation that ended removed[" << sDirectory << sName
                << "]" << endl;
        }
    }
}

void RemoveLeftCarriedCopies(const std::vector<std::string>& i_vecLogFiles) {
    std::set<std::string> setDirectories;
    std::set<std::string> setLogFiles;
    for (const std::string& sFile : i_vecLogFiles) {
        const std::string sDirectory = WithSeparator(fs::DirectoryOf(sFile));
        setDirectories.insert(sDirectory);
        setLogFiles.insert(sDirectory + sFile.substr(sFile.rfind('/') + 1));
    }
    for (const std::string& sDirectory : setDirectories) {
        for (const std::string& sName : fs::DirectoryNames(sDirectory)) {
            // A log file is never a copy, whatever the configuration names it.
            if (IsCarriedCopyName(sName) && setLogFiles.count(sDirectory + sName) == 0 &&
                fs::RemoveFile(sDirectory + sName)) {
                ManagerLine("C_TraceManager::ActivateTrace")
                    << "copy of a finalisation that ended removed[" << sDirectory << sName << "]"
                    << endl;
            }
        }
    }
}

} // namespace tracemanager
