// Removing what a finalisation that died left behind.
#include "finalisation/LeftFiles.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "finalisation/CarriedRecords.h"
#include "finalisation/FinishedFile.h"

#include <set>

namespace tracemanager {

namespace {

// Clears away what dead finalisations left, in two separate passes: partial trace files and
// registry temporaries by one, carried copies beside the log files by the other. Both pick
// candidates by name and build paths as directory plus name, so WithSeparator gives directories
// one form: "/t" and "/t/" both become "/t/", and an empty one "./".
std::string WithSeparator(const std::string& i_sDirectory) {
    if (i_sDirectory.empty()) {
        return "./";
    }
    return i_sDirectory.back() == '/' ? i_sDirectory : i_sDirectory + "/";
}

} // namespace

void RemoveAbandonedFiles(const std::string& i_sTraceDirectory,
                          const std::string& i_sRegistryFile) {
    const std::string sDirectory = WithSeparator(i_sTraceDirectory);
    // Compared as text: another spelling of the same directory counts as a different one, and the
    // registry's temporaries then go through the separate call below.
    const bool bRegistryHere =
        !i_sRegistryFile.empty() && WithSeparator(fs::DirectoryOf(i_sRegistryFile)) == sDirectory;
    if (!i_sRegistryFile.empty() && !bRegistryHere) {
        fs::RemoveAbandonedTemporaries(i_sRegistryFile);
    }
    // Names are only gathered during the walk and removed after it, so the directory does not
    // change while it is being read.
    std::vector<std::string> vecPartial;
    std::vector<std::string> vecTemporaries;
    fs::ForEachDirectoryName(sDirectory, [&](const char* i_pszName) {
        // Every name of a long directory passes here: the cheap tests come first.
        if (i_pszName[0] == '.' && IsPartialFileName(i_pszName)) {
            vecPartial.emplace_back(i_pszName);
        } else if (bRegistryHere && fs::IsTemporaryNameOf(i_sRegistryFile, i_pszName)) {
            vecTemporaries.emplace_back(i_pszName);
        }
    });
    for (const std::string& sName : vecPartial) {
        if (fs::RemoveAbandonedFile(sDirectory + sName)) {
            ManagerLine("C_TraceManager::ActivateTrace")
                << "partial trace file of a finalisation that ended removed[" << sDirectory << sName
                << "]" << endl;
        }
    }
    for (const std::string& sName : vecTemporaries) {
        fs::RemoveAbandonedFile(sDirectory + sName);
    }
}

// Directories are gathered in a set first, so one that holds several log files is read once.
void RemoveLeftCarriedCopies(const std::vector<std::string>& i_vecLogFiles) {
    std::set<std::string> setDirectories;
    std::set<std::string> setLogFiles;
    for (const std::string& sFile : i_vecLogFiles) {
        const std::string sDirectory = WithSeparator(fs::DirectoryOf(sFile));
        setDirectories.insert(sDirectory);
        // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is kept:
        // "Header.xml" is stored as "./Header.xml", the form the lookup below builds.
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
