// The `.unresolved` folders of a trace directory.
#include "KeptFolders.h"

#include "TraceNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace tracectl {

namespace {

struct DirectoryClose {
    void operator()(DIR* i_pDirectory) const { ::closedir(i_pDirectory); }
};

bool EndsWithKeptSuffix(const char* i_pszName) {
    const std::size_t uiLength = std::strlen(i_pszName);
    const std::size_t uiSuffix = std::strlen(tracemanager::names::kUnresolvedExtension);
    // A name that is only the suffix is a hidden file's, not a kept folder's.
    return uiLength > uiSuffix &&
           std::memcmp(i_pszName + uiLength - uiSuffix, tracemanager::names::kUnresolvedExtension,
                       uiSuffix) == 0;
}

// Linux file systems count a directory's links as two and one for each folder in it: when the
// count leaves room for no folder but the built-in log directory, there is no kept folder to look
// for among every trace. A file system that counts otherwise (one link, as btrfs does) is listed.
bool HoldsNoFolderButTheLogs(const std::string& i_sTraceDir) {
    struct stat oDirectory {};
    if (::stat(i_sTraceDir.c_str(), &oDirectory) != 0 || oDirectory.st_nlink < 2) {
        return false;
    }
    const nlink_t uiFolders = oDirectory.st_nlink - 2;
    struct stat oLogs {};
    return uiFolders == 0 ||
           (uiFolders == 1 && ::lstat((i_sTraceDir + "/.logs").c_str(), &oLogs) == 0 &&
            S_ISDIR(oLogs.st_mode));
}

} // namespace

std::set<std::string> KeptFolders(const std::string& i_sTraceDir) {
    std::set<std::string> setFolders;
    if (HoldsNoFolderButTheLogs(i_sTraceDir)) {
        return setFolders;
    }
    // The directory holds every trace: each name is tested as it is read, and only a name with
    // the suffix costs more.
    std::unique_ptr<DIR, DirectoryClose> pDirectory(::opendir(i_sTraceDir.c_str()));
    if (!pDirectory) {
        return setFolders;
    }
    const std::string sPrefix =
        !i_sTraceDir.empty() && i_sTraceDir.back() == '/' ? i_sTraceDir : i_sTraceDir + "/";
    while (const dirent* pEntry = ::readdir(pDirectory.get())) {
        if (!EndsWithKeptSuffix(pEntry->d_name)) {
            continue;
        }
        const std::string sPath = sPrefix + pEntry->d_name;
        struct stat oStat {};
        const bool bFolder = pEntry->d_type == DT_DIR ||
                             ((pEntry->d_type == DT_UNKNOWN || pEntry->d_type == DT_LNK) &&
                              ::stat(sPath.c_str(), &oStat) == 0 && S_ISDIR(oStat.st_mode));
        if (bFolder) {
            setFolders.insert(sPath);
        }
    }
    return setFolders;
}

} // namespace tracectl
