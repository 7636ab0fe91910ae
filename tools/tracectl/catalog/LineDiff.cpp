// The shortest edit between two sequences of lines, and its unified diff.
#include "LineDiff.h"

#include <algorithm>

namespace tracectl {

namespace {

enum class E_EDIT { KEEP, REMOVE, ADD };

// Myers' greedy algorithm on what lies between the common head and tail: O((N+M)·D) time, and
// the frontier of every step kept for the way back, so memory grows with D², not with N·M.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the algorithm reads best whole.
std::vector<E_EDIT> ShortestEdit(const std::vector<std::string>& i_vecOld,
                                 const std::vector<std::string>& i_vecNew) {
    std::size_t uiHead = 0;
    while (uiHead < i_vecOld.size() && uiHead < i_vecNew.size() &&
           i_vecOld[uiHead] == i_vecNew[uiHead]) {
        ++uiHead;
    }
    std::size_t uiTail = 0;
    while (uiTail < i_vecOld.size() - uiHead && uiTail < i_vecNew.size() - uiHead &&
           i_vecOld[i_vecOld.size() - 1 - uiTail] == i_vecNew[i_vecNew.size() - 1 - uiTail]) {
        ++uiTail;
    }
    const long lN = static_cast<long>(i_vecOld.size() - uiHead - uiTail);
    const long lM = static_cast<long>(i_vecNew.size() - uiHead - uiTail);
    const auto Old = [&](long i_lIndex) -> const std::string& {
        return i_vecOld[uiHead + static_cast<std::size_t>(i_lIndex)];
    };
    const auto New = [&](long i_lIndex) -> const std::string& {
        return i_vecNew[uiHead + static_cast<std::size_t>(i_lIndex)];
    };
    const long lMax = lN + lM;
    std::vector<long> vecV(static_cast<std::size_t>(2 * lMax + 3), 0);
    const auto At = [&](long i_lK) -> long& {
        return vecV[static_cast<std::size_t>(i_lK + lMax + 1)];
    };
    std::vector<std::vector<long>> vecTrace;
    long lSteps = 0;
    for (long lD = 0; lD <= lMax; ++lD) {
        vecTrace.emplace_back(vecV.begin() + (lMax + 1 - lD), vecV.begin() + (lMax + 2 + lD));
        bool bDone = false;
        for (long lK = -lD; lK <= lD; lK += 2) {
            long lX =
                (lK == -lD || (lK != lD && At(lK - 1) < At(lK + 1))) ? At(lK + 1) : At(lK - 1) + 1;
            long lY = lX - lK;
            while (lX < lN && lY < lM && Old(lX) == New(lY)) {
                ++lX;
                ++lY;
            }
            At(lK) = lX;
            if (lX >= lN && lY >= lM) {
                bDone = true;
                break;
            }
        }
        if (bDone) {
            lSteps = lD;
            break;
        }
    }
    // Back from the end, step by step: each step is one removal or addition after a run of
    // kept lines.
    std::vector<E_EDIT> vecMiddle;
    long lX = lN;
    long lY = lM;
    for (long lD = lSteps; lD > 0; --lD) {
        const std::vector<long>& vecPrev = vecTrace[static_cast<std::size_t>(lD)];
        const auto Prev = [&](long i_lK) { return vecPrev[static_cast<std::size_t>(i_lK + lD)]; };
        const long lK = lX - lY;
        const bool bDown = lK == -lD || (lK != lD && Prev(lK - 1) < Prev(lK + 1));
        const long lPrevK = bDown ? lK + 1 : lK - 1;
        const long lPrevX = Prev(lPrevK);
        const long lPrevY = lPrevX - lPrevK;
        while (lX > lPrevX && lY > lPrevY) {
            vecMiddle.push_back(E_EDIT::KEEP);
            --lX;
            --lY;
        }
        vecMiddle.push_back(bDown ? E_EDIT::ADD : E_EDIT::REMOVE);
        lX = lPrevX;
        lY = lPrevY;
    }
    while (lX > 0 && lY > 0) {
        vecMiddle.push_back(E_EDIT::KEEP);
        --lX;
        --lY;
    }
    std::vector<E_EDIT> vecEdits(uiHead, E_EDIT::KEEP);
    vecEdits.insert(vecEdits.end(), vecMiddle.rbegin(), vecMiddle.rend());
    vecEdits.insert(vecEdits.end(), uiTail, E_EDIT::KEEP);
    return vecEdits;
}

std::string Range(std::size_t i_uiStart, std::size_t i_uiCount) {
    // An empty range names the line before it, as diff -u does.
    const std::size_t uiFirst = i_uiCount == 0 ? i_uiStart : i_uiStart + 1;
    return i_uiCount == 1 ? std::to_string(uiFirst)
                          : std::to_string(uiFirst) + "," + std::to_string(i_uiCount);
}

// The end of the hunk whose first change is at i_uiFirst: the context after the last change
// that is no more than twice the context away from the next one.
std::size_t HunkEnd(const std::vector<E_EDIT>& i_vecEdits, std::size_t i_uiFirst,
                    std::size_t i_uiContext) {
    std::size_t uiEnd = i_uiFirst;
    for (;;) {
        while (uiEnd < i_vecEdits.size() && i_vecEdits[uiEnd] != E_EDIT::KEEP) {
            ++uiEnd;
        }
        std::size_t uiNext = uiEnd;
        while (uiNext < i_vecEdits.size() && i_vecEdits[uiNext] == E_EDIT::KEEP) {
            ++uiNext;
        }
        if (uiNext == i_vecEdits.size() || uiNext - uiEnd > 2 * i_uiContext) {
            return std::min(i_vecEdits.size(), uiEnd + i_uiContext);
        }
        uiEnd = uiNext;
    }
}

// What a hunk is made of: the edits, the old and new line numbers at each, and the lines.
struct C_Hunk {
    const std::vector<E_EDIT>& m_vecEdits;
    const std::vector<std::size_t>& m_vecOldAt;
    const std::vector<std::size_t>& m_vecNewAt;
    const std::vector<std::string>& m_vecOld;
    const std::vector<std::string>& m_vecNew;
};

// The hunk of the edits from i_uiBegin to i_uiEnd: its "@@" line and its lines.
void AppendHunk(const C_Hunk& i_oHunk, std::size_t i_uiBegin, std::size_t i_uiEnd,
                std::string& io_sDiff) {
    io_sDiff += "@@ -";
    io_sDiff += Range(i_oHunk.m_vecOldAt[i_uiBegin],
                      i_oHunk.m_vecOldAt[i_uiEnd] - i_oHunk.m_vecOldAt[i_uiBegin]);
    io_sDiff += " +";
    io_sDiff += Range(i_oHunk.m_vecNewAt[i_uiBegin],
                      i_oHunk.m_vecNewAt[i_uiEnd] - i_oHunk.m_vecNewAt[i_uiBegin]);
    io_sDiff += " @@\n";
    for (std::size_t uiAt = i_uiBegin; uiAt < i_uiEnd; ++uiAt) {
        const E_EDIT eEdit = i_oHunk.m_vecEdits[uiAt];
        io_sDiff += eEdit == E_EDIT::KEEP ? ' ' : eEdit == E_EDIT::ADD ? '+' : '-';
        io_sDiff += eEdit == E_EDIT::ADD ? i_oHunk.m_vecNew[i_oHunk.m_vecNewAt[uiAt]]
                                         : i_oHunk.m_vecOld[i_oHunk.m_vecOldAt[uiAt]];
        io_sDiff += '\n';
    }
}

} // namespace

std::string UnifiedDiff(const std::vector<std::string>& i_vecOld,
                        const std::vector<std::string>& i_vecNew, const std::string& i_sOldName,
                        const std::string& i_sNewName, std::size_t i_uiContext) {
    const std::vector<E_EDIT> vecEdits = ShortestEdit(i_vecOld, i_vecNew);
    std::string sDiff;
    std::size_t uiEdit = 0;
    // Old and new line numbers at each edit.
    std::vector<std::size_t> vecOldAt(vecEdits.size() + 1);
    std::vector<std::size_t> vecNewAt(vecEdits.size() + 1);
    for (std::size_t uiAt = 0; uiAt < vecEdits.size(); ++uiAt) {
        vecOldAt[uiAt + 1] = vecOldAt[uiAt] + (vecEdits[uiAt] != E_EDIT::ADD ? 1 : 0);
        vecNewAt[uiAt + 1] = vecNewAt[uiAt] + (vecEdits[uiAt] != E_EDIT::REMOVE ? 1 : 0);
    }
    while (uiEdit < vecEdits.size()) {
        while (uiEdit < vecEdits.size() && vecEdits[uiEdit] == E_EDIT::KEEP) {
            ++uiEdit;
        }
        if (uiEdit == vecEdits.size()) {
            break;
        }
        const std::size_t uiBegin = uiEdit > i_uiContext ? uiEdit - i_uiContext : 0;
        const std::size_t uiEnd = HunkEnd(vecEdits, uiEdit, i_uiContext);
        if (sDiff.empty()) {
            sDiff += "--- ";
            sDiff += i_sOldName;
            sDiff += "\n+++ ";
            sDiff += i_sNewName;
            sDiff += '\n';
        }
        AppendHunk(C_Hunk{vecEdits, vecOldAt, vecNewAt, i_vecOld, i_vecNew}, uiBegin, uiEnd, sDiff);
        uiEdit = uiEnd;
    }
    return sDiff;
}

} // namespace tracectl
