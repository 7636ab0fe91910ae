// Existence of many files: one listing per crowded directory, one query per other file.
#include "registry/FileExistence.h"

#include "C_TraceManager.h"

#include <string_view>
#include <unordered_map>

#ifndef _WIN32
#include <dirent.h>
#endif

namespace tracemanager {
namespace registry {

namespace {

// Below this many names a directory is cheaper to ask name by name than to list.
constexpr std::size_t kListingThreshold = 256;

#ifndef _WIN32

// Views into the name: no copy is made for each of many names.
struct S_Place {
    std::string_view m_sDirectory;
    std::string_view m_sBase;
};

S_Place PlaceOf(const std::string& i_sName) {
    const std::string_view sName(i_sName);
    const std::string_view::size_type uiSlash = sName.rfind('/');
    if (uiSlash == std::string_view::npos) {
        return S_Place{".", sName};
    }
    return S_Place{uiSlash == 0 ? sName.substr(0, 1) : sName.substr(0, uiSlash),
                   sName.substr(uiSlash + 1)};
}

// The names of a directory's entries, each with its kind.
struct S_Listing {
    std::vector<std::string> m_vecNames;
    std::unordered_map<std::string_view, unsigned char> m_mapKinds;
};

// False when the directory cannot be listed.
bool ListDirectory(const std::string& i_sDirectory, S_Listing& o_oListing) {
    DIR* pDirectory = ::opendir(i_sDirectory.c_str());
    if (pDirectory == nullptr) {
        return false;
    }
    std::vector<unsigned char> vecKinds;
    while (const dirent* pEntry = ::readdir(pDirectory)) {
        o_oListing.m_vecNames.emplace_back(pEntry->d_name);
        vecKinds.push_back(pEntry->d_type);
    }
    ::closedir(pDirectory);
    // The views are taken once the names no longer move.
    o_oListing.m_mapKinds.reserve(vecKinds.size());
    for (std::size_t uiIndex = 0; uiIndex < vecKinds.size(); ++uiIndex) {
        o_oListing.m_mapKinds.emplace(o_oListing.m_vecNames[uiIndex], vecKinds[uiIndex]);
    }
    return true;
}

#endif

} // namespace

std::vector<bool> FilesExist(const std::vector<const std::string*>& i_vecNames) {
    std::vector<bool> vecExist(i_vecNames.size(), false);
#ifndef _WIN32
    std::vector<S_Place> vecPlaces;
    vecPlaces.reserve(i_vecNames.size());
    std::unordered_map<std::string_view, std::size_t> mapCounts;
    for (const std::string* pName : i_vecNames) {
        vecPlaces.push_back(PlaceOf(*pName));
        ++mapCounts[vecPlaces.back().m_sDirectory];
    }
    std::unordered_map<std::string_view, S_Listing> mapListings;
    for (const auto& oCount : mapCounts) {
        S_Listing oListing;
        if (oCount.second >= kListingThreshold &&
            ListDirectory(std::string(oCount.first), oListing)) {
            mapListings.emplace(oCount.first, std::move(oListing));
        }
    }
    for (std::size_t uiIndex = 0; uiIndex < i_vecNames.size(); ++uiIndex) {
        const S_Place& oPlace = vecPlaces[uiIndex];
        const auto itListing = mapListings.find(oPlace.m_sDirectory);
        if (itListing == mapListings.end() || oPlace.m_sBase.empty() || oPlace.m_sBase == "." ||
            oPlace.m_sBase == "..") {
            vecExist[uiIndex] = C_TraceManager::FileExists(*i_vecNames[uiIndex]);
            continue;
        }
        const auto itEntry = itListing->second.m_mapKinds.find(oPlace.m_sBase);
        if (itEntry == itListing->second.m_mapKinds.end()) {
            continue;
        }
        // A link exists only when what it points at does, and some file systems do not say.
        vecExist[uiIndex] = (itEntry->second == DT_LNK || itEntry->second == DT_UNKNOWN)
                                ? C_TraceManager::FileExists(*i_vecNames[uiIndex])
                                : true;
    }
    for (std::size_t uiIndex = 0; uiIndex < i_vecNames.size(); ++uiIndex) {
        const std::string& sName = *i_vecNames[uiIndex];
        if (!vecExist[uiIndex] && !sName.empty() && sName.front() != '/') {
            vecExist[uiIndex] = true;
        }
    }
#else
    for (std::size_t uiIndex = 0; uiIndex < i_vecNames.size(); ++uiIndex) {
        vecExist[uiIndex] = C_TraceManager::FileExists(*i_vecNames[uiIndex]);
    }
#endif
    return vecExist;
}

} // namespace registry
} // namespace tracemanager
