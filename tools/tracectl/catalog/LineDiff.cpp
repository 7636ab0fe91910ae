// The shortest edit between two sequences of lines, and its unified diff.
#include "LineDiff.h"

#include <algorithm>

namespace tracectl {

namespace {

enum class E_EDIT { KEEP, REMOVE, ADD };

// Myers' greedy algorithm on what lies between the common head and tail: O((N+M)·D) time, and
// the frontier of every step kept for the way back, so memory grows with D², not with N·M.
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
        // A hunk: from the context before the first change to the context after the last
        // change that is no more than twice the context away from the next one.
        const std::size_t uiBegin = uiEdit > i_uiContext ? uiEdit - i_uiContext : 0;
        std::size_t uiEnd = uiEdit;
        for (;;) {
            while (uiEnd < vecEdits.size() && vecEdits[uiEnd] != E_EDIT::KEEP) {
                ++uiEnd;
            }
            std::size_t uiNext = uiEnd;
            while (uiNext < vecEdits.size() && vecEdits[uiNext] == E_EDIT::KEEP) {
                ++uiNext;
            }
            if (uiNext == vecEdits.size() || uiNext - uiEnd > 2 * i_uiContext) {
                uiEnd = std::min(vecEdits.size(), uiEnd + i_uiContext);
                break;
            }
            uiEnd = uiNext;
        }
        if (sDiff.empty()) {
            sDiff = "--- " + i_sOldName + "\n+++ " + i_sNewName + "\n";
        }
        sDiff += "@@ -" + Range(vecOldAt[uiBegin], vecOldAt[uiEnd] - vecOldAt[uiBegin]) + " +" +
                 Range(vecNewAt[uiBegin], vecNewAt[uiEnd] - vecNewAt[uiBegin]) + " @@\n";
        for (std::size_t uiAt = uiBegin; uiAt < uiEnd; ++uiAt) {
            switch (vecEdits[uiAt]) {
            case E_EDIT::KEEP:
                sDiff += " " + i_vecOld[vecOldAt[uiAt]] + "\n";
                break;
            case E_EDIT::REMOVE:
                sDiff += "-" + i_vecOld[vecOldAt[uiAt]] + "\n";
                break;
            case E_EDIT::ADD:
                sDiff += "+" + i_vecNew[vecNewAt[uiAt]] + "\n";
                break;
            }
        }
        uiEdit = uiEnd;
    }
    return sDiff;
}

} // namespace tracectl
