// The directories a registry entry's file must lie in before the registry lets it be deleted.
#include "registry/EvictionScope.h"

#include <climits>
#include <cstdlib>

namespace tracemanager {
namespace registry {

namespace {

#if defined(_WIN32)
const char kSeparators[] = "/\\";
#else
const char kSeparators[] = "/";
#endif

// The path with every link resolved, or empty when it cannot be resolved.
std::string RealPath(const std::string& i_sPath) {
#if defined(_WIN32)
    char aBuffer[_MAX_PATH];
    return _fullpath(aBuffer, i_sPath.c_str(), _MAX_PATH) != nullptr ? std::string(aBuffer)
                                                                     : std::string();
#else
    // With a null buffer realpath allocates the result, which has to be freed here once copied. It
    // fails when a component is missing, so a missing directory comes back as empty.
    char* pszReal = ::realpath(i_sPath.c_str(), nullptr);
    if (pszReal == nullptr) {
        return std::string();
    }
    std::string sReal = pszReal;
    std::free(pszReal);
    return sReal;
#endif
}

// Both paths must already be resolved, and i_sDirectory must not be empty because back() is called
// on it. A matching prefix has to end at a separator: "/var/logs" starts with "/var/log" but has
// 's' at index 8, so it is not beneath it. The root already ends in '/', so it needs no further
// separator.
bool IsBeneath(const std::string& i_sPath, const std::string& i_sDirectory) {
    if (i_sPath.compare(0, i_sDirectory.size(), i_sDirectory) != 0) {
        return false;
    }
    return i_sPath.size() == i_sDirectory.size() || i_sDirectory.back() == '/' ||
           i_sPath[i_sDirectory.size()] == '/';
}

} // namespace

std::string DirectoryOf(const std::string& i_sPath) {
    const std::string::size_type uiLast = i_sPath.find_last_of(kSeparators);
    if (uiLast == std::string::npos) {
        return ".";
    }
    // A separator at index 0 is kept, so "/a" gives "/" and not an empty string; "dir/a" gives
    // "dir".
    return uiLast == 0 ? i_sPath.substr(0, 1) : i_sPath.substr(0, uiLast);
}

bool IsInsideDirectories(const std::string& i_sPath,
                         const std::vector<std::string>& i_vecDirectories, std::string& o_sReason) {
    std::string::size_type uiStart = 0;
    // The bound includes size() so that a trailing separator yields an empty last component: "a/"
    // is looked at again from index 2 and refused below.
    while (uiStart <= i_sPath.size()) {
        std::string::size_type uiEnd = i_sPath.find_first_of(kSeparators, uiStart);
        if (uiEnd == std::string::npos) {
            uiEnd = i_sPath.size();
        }
        const std::string sComponent = i_sPath.substr(uiStart, uiEnd - uiStart);
        // Whole components are compared, so a name such as "a..b" passes.
        if (sComponent == "..") {
            o_sReason = "a path with a \"..\" component";
            return false;
        }
        // Only the last component is held to this: "./a" and "a//b" pass.
        if (uiEnd == i_sPath.size() && (sComponent.empty() || sComponent == ".")) {
            o_sReason = "not a file name";
            return false;
        }
        uiStart = uiEnd + 1;
    }
    // The last name is left unresolved: a file already gone can still pass, and a link is judged
    // by the directory it lies in.
    const std::string sReal = RealPath(DirectoryOf(i_sPath));
    if (sReal.empty()) {
        o_sReason = "its directory cannot be resolved";
        return false;
    }
    for (const std::string& sDirectory : i_vecDirectories) {
        const std::string sRealDirectory = RealPath(sDirectory);
        // A listed directory that cannot be resolved is skipped, which also keeps an empty string
        // out of IsBeneath.
        if (!sRealDirectory.empty() && IsBeneath(sReal, sRealDirectory)) {
            return true;
        }
    }
    o_sReason = "outside the trace directory and the registry file's directory";
    return false;
}

} // namespace registry
} // namespace tracemanager
