// The `.unresolved` folders of a trace directory.
#include "KeptFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace tracectl {

namespace {

constexpr char kKeptSuffix[] = ".unresolved";

struct DirectoryClose {
    void operator()(DIR* i_pDirectory) const { ::closedir(i_pDirectory); }
};

bool EndsWithKeptSuffix(const char* i_pszName) {
    const std::size_t uiLength = std::strlen(i_pszName);
    const std::size_t uiSuffix = sizeof(kKeptSuffix) - 1;
    // A name that is only the suffix is a hidden file's, not a kept folder's.
    return uiLength > uiSuffix &&
           std::memcmp(i_pszName + uiLength - uiSuffix, kKeptSuffix, uiSuffix) == 0;
}

} // namespace

std::set<std::string> KeptFolders(const std::string& i_sTraceDir) {
    std::set<std::string> setFolders;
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
