// The shortest edit between two sequences of records, found on their hashes in linear space.
#include "LineDiff.h"

#include "EditSearch.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace tracectl {

namespace {

// The lines of i_vecLines[i_uiBegin, i_uiEnd) that occur in i_vecOther[i_uiOtherBegin,
// i_uiOtherEnd), and where they stand; every other line is changed, since no common
// subsequence can hold it. Traces that share little shrink to almost nothing here.
void KeepShared(const std::vector<std::uint64_t>& i_vecLines, std::size_t i_uiBegin,
                std::size_t i_uiEnd, const std::vector<std::uint64_t>& i_vecOther,
                std::size_t i_uiOtherBegin, std::size_t i_uiOtherEnd,
                std::vector<std::uint64_t>& o_vecShared, std::vector<std::size_t>& o_vecAt) {
    std::vector<std::uint64_t> vecSorted(i_vecOther.begin() + static_cast<long>(i_uiOtherBegin),
                                         i_vecOther.begin() + static_cast<long>(i_uiOtherEnd));
    std::sort(vecSorted.begin(), vecSorted.end());
    vecSorted.erase(std::unique(vecSorted.begin(), vecSorted.end()), vecSorted.end());
    for (std::size_t uiAt = i_uiBegin; uiAt < i_uiEnd; ++uiAt) {
        if (std::binary_search(vecSorted.begin(), vecSorted.end(), i_vecLines[uiAt])) {
            o_vecShared.push_back(i_vecLines[uiAt]);
            o_vecAt.push_back(uiAt);
        }
    }
}

} // namespace

std::uint64_t LineHash(std::string_view i_sLine) {
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> s_aKey = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> aKey{};
        // Without a random source the key stays zero: the diff is still right, since kept lines
        // are compared, only no longer safe from records written to collide.
        if (sodium_init() >= 0) {
            crypto_shorthash_keygen(aKey.data());
        }
        return aKey;
    }();
    std::array<unsigned char, crypto_shorthash_BYTES> aHash{};
    crypto_shorthash(aHash.data(), reinterpret_cast<const unsigned char*>(i_sLine.data()),
                     i_sLine.size(), s_aKey.data());
    std::uint64_t uiHash = 0;
    for (const unsigned char uc : aHash) {
        uiHash = (uiHash << 8) | uc;
    }
    return uiHash;
}

std::vector<E_EDIT> ShortestEdit(const std::vector<std::uint64_t>& i_vecOld,
                                 const std::vector<std::uint64_t>& i_vecNew,
                                 std::size_t i_uiCostLimit) {
    // The common head and tail first: traces that are almost equal never reach the sorting.
    std::size_t uiHead = 0;
    while (uiHead < i_vecOld.size() && uiHead < i_vecNew.size() &&
           i_vecOld[uiHead] == i_vecNew[uiHead]) {
        ++uiHead;
    }
    std::size_t uiOldEnd = i_vecOld.size();
    std::size_t uiNewEnd = i_vecNew.size();
    while (uiOldEnd > uiHead && uiNewEnd > uiHead &&
           i_vecOld[uiOldEnd - 1] == i_vecNew[uiNewEnd - 1]) {
        --uiOldEnd;
        --uiNewEnd;
    }
    std::vector<bool> vecOldChanged(i_vecOld.size());
    std::vector<bool> vecNewChanged(i_vecNew.size());
    std::fill(vecOldChanged.begin() + static_cast<long>(uiHead),
              vecOldChanged.begin() + static_cast<long>(uiOldEnd), true);
    std::fill(vecNewChanged.begin() + static_cast<long>(uiHead),
              vecNewChanged.begin() + static_cast<long>(uiNewEnd), true);
    if (uiHead < uiOldEnd && uiHead < uiNewEnd) {
        std::vector<std::uint64_t> vecX;
        std::vector<std::size_t> vecXAt;
        KeepShared(i_vecOld, uiHead, uiOldEnd, i_vecNew, uiHead, uiNewEnd, vecX, vecXAt);
        std::vector<std::uint64_t> vecY;
        std::vector<std::size_t> vecYAt;
        KeepShared(i_vecNew, uiHead, uiNewEnd, i_vecOld, uiHead, uiOldEnd, vecY, vecYAt);
        std::vector<bool> vecXChanged;
        std::vector<bool> vecYChanged;
        MarkChanges(vecX, vecY,
                    i_uiCostLimit > 0 ? static_cast<long>(i_uiCostLimit)
                                      : DefaultCostLimit(vecX.size() + vecY.size()),
                    vecXChanged, vecYChanged);
        for (std::size_t uiAt = 0; uiAt < vecX.size(); ++uiAt) {
            vecOldChanged[vecXAt[uiAt]] = vecXChanged[uiAt];
        }
        for (std::size_t uiAt = 0; uiAt < vecY.size(); ++uiAt) {
            vecNewChanged[vecYAt[uiAt]] = vecYChanged[uiAt];
        }
    }
    std::vector<E_EDIT> vecEdits;
    const std::size_t uiKept =
        static_cast<std::size_t>(std::count(vecOldChanged.begin(), vecOldChanged.end(), false));
    vecEdits.reserve(i_vecOld.size() + i_vecNew.size() - uiKept);
    std::size_t uiOld = 0;
    std::size_t uiNew = 0;
    while (uiOld < i_vecOld.size() || uiNew < i_vecNew.size()) {
        if (uiOld < i_vecOld.size() && vecOldChanged[uiOld]) {
            vecEdits.push_back(E_EDIT::REMOVE);
            ++uiOld;
        } else if (uiNew < i_vecNew.size() && vecNewChanged[uiNew]) {
            vecEdits.push_back(E_EDIT::ADD);
            ++uiNew;
        } else {
            vecEdits.push_back(E_EDIT::KEEP);
            ++uiOld;
            ++uiNew;
        }
    }
    return vecEdits;
}

} // namespace tracectl
