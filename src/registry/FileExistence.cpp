// Existence of many files: one look through each crowded directory, one query per other file.
#include "registry/FileExistence.h"

#include "C_TraceManager.h"

#include <cstdint>
#include <functional>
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

// Where the base of a name starts: its directory is what comes before.
std::size_t BaseStart(const std::string& i_sName) {
    const std::string::size_type uiSlash = i_sName.rfind('/');
    return uiSlash == std::string::npos ? 0 : uiSlash + 1;
}

std::string_view DirectoryView(const std::string& i_sName, std::size_t i_uiBase) {
    if (i_uiBase == 0) {
        return ".";
    }
    return std::string_view(i_sName).substr(0, i_uiBase == 1 ? 1 : i_uiBase - 1);
}

bool IsSpecialBase(std::string_view i_sBase) {
    return i_sBase.empty() || i_sBase == "." || i_sBase == "..";
}

// The bases of one directory's names in an open-addressing table of their indices: a few bytes
// an entry, for a registry may name a million files in one directory.
class C_BaseTable {
public:
    C_BaseTable(const std::vector<const std::string*>& i_vecNames,
                const std::vector<std::size_t>& i_vecBases,
                const std::vector<std::size_t>& i_vecIndices)
        : m_vecNames(i_vecNames), m_vecBases(i_vecBases), m_vecIndices(i_vecIndices) {
        std::size_t uiSlots = 16;
        while (uiSlots < 2 * i_vecIndices.size()) {
            uiSlots *= 2;
        }
        m_vecSlots.assign(uiSlots, kEmpty);
        m_vecHashes.resize(i_vecIndices.size());
        m_vecNext.assign(i_vecIndices.size(), kEmpty);
        for (std::uint32_t uiEntry = 0; uiEntry < i_vecIndices.size(); ++uiEntry) {
            const std::string_view sBase = Base(uiEntry);
            m_vecHashes[uiEntry] = std::hash<std::string_view>()(sBase);
            std::size_t uiSlot = m_vecHashes[uiEntry] & (uiSlots - 1);
            for (;; uiSlot = (uiSlot + 1) & (uiSlots - 1)) {
                const std::uint32_t uiHeld = m_vecSlots[uiSlot];
                if (uiHeld == kEmpty) {
                    m_vecSlots[uiSlot] = uiEntry;
                    break;
                }
                // The same base twice (a name registered twice): chained to the first.
                if (m_vecHashes[uiHeld] == m_vecHashes[uiEntry] && Base(uiHeld) == sBase) {
                    m_vecNext[uiEntry] = m_vecNext[uiHeld];
                    m_vecNext[uiHeld] = uiEntry;
                    break;
                }
            }
        }
    }

    /// Hands the index of each name whose base is i_sBase to i_fnFound.
    template <typename Found> void Find(std::string_view i_sBase, const Found& i_fnFound) const {
        const std::size_t uiHash = std::hash<std::string_view>()(i_sBase);
        const std::size_t uiMask = m_vecSlots.size() - 1;
        for (std::size_t uiSlot = uiHash & uiMask;; uiSlot = (uiSlot + 1) & uiMask) {
            const std::uint32_t uiHeld = m_vecSlots[uiSlot];
            if (uiHeld == kEmpty) {
                return;
            }
            if (m_vecHashes[uiHeld] == uiHash && Base(uiHeld) == i_sBase) {
                for (std::uint32_t uiEntry = uiHeld; uiEntry != kEmpty;
                     uiEntry = m_vecNext[uiEntry]) {
                    i_fnFound(m_vecIndices[uiEntry]);
                }
                return;
            }
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::string_view Base(std::uint32_t i_uiEntry) const {
        const std::size_t uiIndex = m_vecIndices[i_uiEntry];
        return std::string_view(*m_vecNames[uiIndex]).substr(m_vecBases[uiIndex]);
    }

    const std::vector<const std::string*>& m_vecNames;
    const std::vector<std::size_t>& m_vecBases;
    const std::vector<std::size_t>& m_vecIndices;
    std::vector<std::uint32_t> m_vecSlots;
    std::vector<std::size_t> m_vecHashes;
    std::vector<std::uint32_t> m_vecNext;
};

// The names of one crowded directory, matched against its entries as it is read, so that no copy
// of the listing is kept. False when it cannot be listed.
bool MatchListing(const std::string& i_sDirectory,
                  const std::vector<const std::string*>& i_vecNames,
                  const std::vector<std::size_t>& i_vecBases,
                  const std::vector<std::size_t>& i_vecIndices, std::vector<bool>& io_vecExist) {
    DIR* pDirectory = ::opendir(i_sDirectory.c_str());
    if (pDirectory == nullptr) {
        return false;
    }
    const C_BaseTable oTable(i_vecNames, i_vecBases, i_vecIndices);
    while (const dirent* pEntry = ::readdir(pDirectory)) {
        // A link exists only when what it points at does, and some file systems do not say.
        const bool bAsk = pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN;
        oTable.Find(pEntry->d_name, [&](std::size_t i_uiIndex) {
            io_vecExist[i_uiIndex] = !bAsk || C_TraceManager::FileExists(*i_vecNames[i_uiIndex]);
        });
    }
    ::closedir(pDirectory);
    return true;
}

#endif

} // namespace

std::vector<bool> FilesExist(const std::vector<const std::string*>& i_vecNames) {
    std::vector<bool> vecExist(i_vecNames.size(), false);
#ifndef _WIN32
    std::vector<std::size_t> vecBases(i_vecNames.size());
    std::unordered_map<std::string_view, std::vector<std::size_t>> mapByDirectory;
    for (std::size_t uiIndex = 0; uiIndex < i_vecNames.size(); ++uiIndex) {
        const std::string& sName = *i_vecNames[uiIndex];
        vecBases[uiIndex] = BaseStart(sName);
        if (IsSpecialBase(std::string_view(sName).substr(vecBases[uiIndex]))) {
            vecExist[uiIndex] = C_TraceManager::FileExists(sName);
            continue;
        }
        mapByDirectory[DirectoryView(sName, vecBases[uiIndex])].push_back(uiIndex);
    }
    for (auto& oDirectory : mapByDirectory) {
        std::vector<std::size_t>& vecIndices = oDirectory.second;
        if (vecIndices.size() >= kListingThreshold &&
            MatchListing(std::string(oDirectory.first), i_vecNames, vecBases, vecIndices,
                         vecExist)) {
            continue;
        }
        for (const std::size_t uiIndex : vecIndices) {
            vecExist[uiIndex] = C_TraceManager::FileExists(*i_vecNames[uiIndex]);
        }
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
