// Removing what a finalisation that died left behind.
#include "finalisation/LeftFiles.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "finalisation/CarriedRecords.h"
#include "finalisation/FinishedFile.h"

#include <set>

namespace tracemanager {

namespace {

std::string WithSeparator(const std::string& i_sDirectory) {
    if (i_sDirectory.empty()) {
        return "./";
    }
    return i_sDirectory.back() == '/' ? i_sDirectory : i_sDirectory + "/";
}

} // namespace

void RemoveAbandonedPartialFiles(const std::string& i_sTraceDirectory) {
    const std::string sDirectory = WithSeparator(i_sTraceDirectory);
    for (const std::string& sName : fs::DirectoryNames(sDirectory)) {
        if (IsPartialFileName(sName) && fs::RemoveAbandonedFile(sDirectory + sName)) {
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
