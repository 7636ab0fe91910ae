// The search for a shortest edit between two sequences of hashes, in memory linear in them.
#include "EditSearch.h"

#include <algorithm>
#include <limits>

namespace tracectl {

namespace {

// Positions in the sequences, and diagonals (x - y), which may be negative.
using Offset = long;

constexpr Offset kNoForward = -1;
constexpr Offset kNoBackward = std::numeric_limits<Offset>::max();

// Where a part is split in two, and whether each half must still be searched to the end.
struct C_Split {
    Offset m_lX;
    Offset m_lY;
    bool m_bLowMinimal;
    bool m_bHighMinimal;
};

// Myers' middle-snake search, divide and conquer: two frontiers (forward and backward) over the
// diagonals, allocated once for the whole problem, are all the memory it takes. A part that one
// short side makes lopsided goes to Hirschberg's dynamic programme instead, whose n·m steps are
// then far fewer than the frontiers' D² (D, the edits, is at least the difference in length).
class C_EditSearch {
public:
    C_EditSearch(const std::vector<std::uint64_t>& i_vecX, const std::vector<std::uint64_t>& i_vecY,
                 Offset i_lCostLimit, std::vector<bool>& o_vecXChanged,
                 std::vector<bool>& o_vecYChanged)
        : m_vecX(i_vecX), m_vecY(i_vecY), m_vecXChanged(o_vecXChanged),
          m_vecYChanged(o_vecYChanged), m_lCostLimit(i_lCostLimit),
          m_lDiagonalBase(static_cast<Offset>(i_vecY.size()) + 1),
          m_vecForward(i_vecX.size() + i_vecY.size() + 3),
          m_vecBackward(i_vecX.size() + i_vecY.size() + 3) {}

    void Run() {
        Compare(0, static_cast<Offset>(m_vecX.size()), 0, static_cast<Offset>(m_vecY.size()),
                false);
    }

private:
    bool Equal(Offset i_lX, Offset i_lY) const {
        return m_vecX[static_cast<std::size_t>(i_lX)] == m_vecY[static_cast<std::size_t>(i_lY)];
    }
    Offset& Forward(Offset i_lDiagonal) {
        return m_vecForward[static_cast<std::size_t>(i_lDiagonal + m_lDiagonalBase)];
    }
    Offset& Backward(Offset i_lDiagonal) {
        return m_vecBackward[static_cast<std::size_t>(i_lDiagonal + m_lDiagonalBase)];
    }
    void MarkX(Offset i_lOff, Offset i_lLim) {
        std::fill(m_vecXChanged.begin() + i_lOff, m_vecXChanged.begin() + i_lLim, true);
    }
    void MarkY(Offset i_lOff, Offset i_lLim) {
        std::fill(m_vecYChanged.begin() + i_lOff, m_vecYChanged.begin() + i_lLim, true);
    }

    // Drops the common head and tail of a part; true when what is left is settled at once
    // (one side empty).
    bool Trim(Offset& io_lXOff, Offset& io_lXLim, Offset& io_lYOff, Offset& io_lYLim) {
        while (io_lXOff < io_lXLim && io_lYOff < io_lYLim && Equal(io_lXOff, io_lYOff)) {
            ++io_lXOff;
            ++io_lYOff;
        }
        while (io_lXOff < io_lXLim && io_lYOff < io_lYLim && Equal(io_lXLim - 1, io_lYLim - 1)) {
            --io_lXLim;
            --io_lYLim;
        }
        if (io_lXOff == io_lXLim) {
            MarkY(io_lYOff, io_lYLim);
            return true;
        }
        if (io_lYOff == io_lYLim) {
            MarkX(io_lXOff, io_lXLim);
            return true;
        }
        return false;
    }

    bool NarrowIsCheaper(Offset i_lN, Offset i_lM) const {
        const double dN = static_cast<double>(i_lN);
        const double dM = static_cast<double>(i_lM);
        const double dGap = dN > dM ? dN - dM : dM - dN;
        return 2 * dN * dM <=
               std::min(dGap * dGap / 2, (dN + dM) * static_cast<double>(m_lCostLimit));
    }

    // The recursion goes into the smaller half and loops over the larger, so that the stack
    // stays logarithmic whatever the split points.
    void Compare(Offset i_lXOff, Offset i_lXLim, Offset i_lYOff, Offset i_lYLim, bool i_bMinimal) {
        for (;;) {
            if (Trim(i_lXOff, i_lXLim, i_lYOff, i_lYLim)) {
                return;
            }
            if (NarrowIsCheaper(i_lXLim - i_lXOff, i_lYLim - i_lYOff)) {
                Narrow(i_lXOff, i_lXLim, i_lYOff, i_lYLim);
                return;
            }
            const C_Split oSplit = Split(i_lXOff, i_lXLim, i_lYOff, i_lYLim, i_bMinimal);
            if ((oSplit.m_lX - i_lXOff) + (oSplit.m_lY - i_lYOff) <
                (i_lXLim - oSplit.m_lX) + (i_lYLim - oSplit.m_lY)) {
                Compare(i_lXOff, oSplit.m_lX, i_lYOff, oSplit.m_lY, oSplit.m_bLowMinimal);
                i_lXOff = oSplit.m_lX;
                i_lYOff = oSplit.m_lY;
                i_bMinimal = oSplit.m_bHighMinimal;
            } else {
                Compare(oSplit.m_lX, i_lXLim, oSplit.m_lY, i_lYLim, oSplit.m_bHighMinimal);
                i_lXLim = oSplit.m_lX;
                i_lYLim = oSplit.m_lY;
                i_bMinimal = oSplit.m_bLowMinimal;
            }
        }
    }

    // The bounds of a part's search: its diagonals, the two frontiers' ranges over them, and
    // whether the difference of the end diagonals is odd (then the forward search meets the
    // backward one, else the backward meets the forward).
    struct C_Frontiers {
        Offset m_lXOff, m_lXLim, m_lYOff, m_lYLim;
        Offset m_lDMin, m_lDMax;
        Offset m_lFMin, m_lFMax, m_lBMin, m_lBMax;
        bool m_bOdd;
    };

    // One more step of the forward search; true when it met the backward one at o_oSplit.
    bool StepForward(C_Frontiers& io_oF, C_Split& o_oSplit) {
        if (io_oF.m_lFMin > io_oF.m_lDMin) {
            Forward(--io_oF.m_lFMin - 1) = kNoForward;
        } else {
            ++io_oF.m_lFMin;
        }
        if (io_oF.m_lFMax < io_oF.m_lDMax) {
            Forward(++io_oF.m_lFMax + 1) = kNoForward;
        } else {
            --io_oF.m_lFMax;
        }
        for (Offset lD = io_oF.m_lFMax; lD >= io_oF.m_lFMin; lD -= 2) {
            const Offset lLow = Forward(lD - 1);
            const Offset lHigh = Forward(lD + 1);
            Offset lX = lLow >= lHigh ? lLow + 1 : lHigh;
            Offset lY = lX - lD;
            while (lX < io_oF.m_lXLim && lY < io_oF.m_lYLim && Equal(lX, lY)) {
                ++lX;
                ++lY;
            }
            Forward(lD) = lX;
            if (io_oF.m_bOdd && io_oF.m_lBMin <= lD && lD <= io_oF.m_lBMax && Backward(lD) <= lX) {
                o_oSplit = C_Split{lX, lY, true, true};
                return true;
            }
        }
        return false;
    }

    // One more step of the backward search; true when it met the forward one at o_oSplit.
    bool StepBackward(C_Frontiers& io_oF, C_Split& o_oSplit) {
        if (io_oF.m_lBMin > io_oF.m_lDMin) {
            Backward(--io_oF.m_lBMin - 1) = kNoBackward;
        } else {
            ++io_oF.m_lBMin;
        }
        if (io_oF.m_lBMax < io_oF.m_lDMax) {
            Backward(++io_oF.m_lBMax + 1) = kNoBackward;
        } else {
            --io_oF.m_lBMax;
        }
        for (Offset lD = io_oF.m_lBMax; lD >= io_oF.m_lBMin; lD -= 2) {
            const Offset lLow = Backward(lD - 1);
            const Offset lHigh = Backward(lD + 1);
            Offset lX = lLow < lHigh ? lLow : lHigh - 1;
            Offset lY = lX - lD;
            while (lX > io_oF.m_lXOff && lY > io_oF.m_lYOff && Equal(lX - 1, lY - 1)) {
                --lX;
                --lY;
            }
            Backward(lD) = lX;
            if (!io_oF.m_bOdd && io_oF.m_lFMin <= lD && lD <= io_oF.m_lFMax && lX <= Forward(lD)) {
                o_oSplit = C_Split{lX, lY, true, true};
                return true;
            }
        }
        return false;
    }

    // The search gave up: the point furthest from the part's ends that either frontier reached.
    // The half on its side was searched to the end already; the other half may not be shortest.
    C_Split BestSoFar(C_Frontiers& io_oF) {
        Offset lForwardSum = -1;
        Offset lForwardX = io_oF.m_lXOff;
        for (Offset lD = io_oF.m_lFMax; lD >= io_oF.m_lFMin; lD -= 2) {
            Offset lX = std::min(Forward(lD), io_oF.m_lXLim);
            Offset lY = lX - lD;
            if (io_oF.m_lYLim < lY) {
                lX = io_oF.m_lYLim + lD;
                lY = io_oF.m_lYLim;
            }
            if (lForwardSum < lX + lY) {
                lForwardSum = lX + lY;
                lForwardX = lX;
            }
        }
        Offset lBackwardSum = kNoBackward;
        Offset lBackwardX = io_oF.m_lXLim;
        for (Offset lD = io_oF.m_lBMax; lD >= io_oF.m_lBMin; lD -= 2) {
            Offset lX = std::max(io_oF.m_lXOff, Backward(lD));
            Offset lY = lX - lD;
            if (lY < io_oF.m_lYOff) {
                lX = io_oF.m_lYOff + lD;
                lY = io_oF.m_lYOff;
            }
            if (lX + lY < lBackwardSum) {
                lBackwardSum = lX + lY;
                lBackwardX = lX;
            }
        }
        if ((io_oF.m_lXLim + io_oF.m_lYLim) - lBackwardSum <
            lForwardSum - (io_oF.m_lXOff + io_oF.m_lYOff)) {
            return C_Split{lForwardX, lForwardSum - lForwardX, true, false};
        }
        return C_Split{lBackwardX, lBackwardSum - lBackwardX, false, true};
    }

    // A point of a shortest path through the part, found from both ends at once; past the cost
    // limit (unless i_bMinimal) the best point reached so far.
    C_Split Split(Offset i_lXOff, Offset i_lXLim, Offset i_lYOff, Offset i_lYLim, bool i_bMinimal) {
        const Offset lFMid = i_lXOff - i_lYOff;
        const Offset lBMid = i_lXLim - i_lYLim;
        C_Frontiers oF{
            i_lXOff, i_lXLim, i_lYOff, i_lYLim, i_lXOff - i_lYLim,         i_lXLim - i_lYOff,
            lFMid,   lFMid,   lBMid,   lBMid,   ((lFMid - lBMid) & 1) != 0};
        Forward(lFMid) = i_lXOff;
        Backward(lBMid) = i_lXLim;
        C_Split oSplit{};
        for (Offset lCost = 1;; ++lCost) {
            if (StepForward(oF, oSplit) || StepBackward(oF, oSplit)) {
                return oSplit;
            }
            if (!i_bMinimal && lCost >= m_lCostLimit) {
                return BestSoFar(oF);
            }
        }
    }

    // Lengths of the longest common subsequences of X[i_lXOff, i_lXLim) and each head of
    // Y[i_lYOff, i_lYLim) (o_vecRow[j], for the first j lines), one row of the table at a time.
    void HeadLengths(Offset i_lXOff, Offset i_lXLim, Offset i_lYOff, Offset i_lYLim,
                     std::vector<Offset>& o_vecRow) const {
        const std::size_t uiM = static_cast<std::size_t>(i_lYLim - i_lYOff);
        o_vecRow.assign(uiM + 1, 0);
        for (Offset lX = i_lXOff; lX < i_lXLim; ++lX) {
            Offset lDiagonal = 0;
            for (std::size_t uiJ = 1; uiJ <= uiM; ++uiJ) {
                const Offset lAbove = o_vecRow[uiJ];
                o_vecRow[uiJ] = Equal(lX, i_lYOff + static_cast<Offset>(uiJ) - 1)
                                    ? lDiagonal + 1
                                    : std::max(lAbove, o_vecRow[uiJ - 1]);
                lDiagonal = lAbove;
            }
        }
    }

    // The same from the other end: o_vecRow[j] for the tail of Y that starts at its line j.
    void TailLengths(Offset i_lXOff, Offset i_lXLim, Offset i_lYOff, Offset i_lYLim,
                     std::vector<Offset>& o_vecRow) const {
        const std::size_t uiM = static_cast<std::size_t>(i_lYLim - i_lYOff);
        o_vecRow.assign(uiM + 1, 0);
        for (Offset lX = i_lXLim - 1; lX >= i_lXOff; --lX) {
            Offset lDiagonal = 0;
            for (std::size_t uiJ = uiM; uiJ-- > 0;) {
                const Offset lBelow = o_vecRow[uiJ];
                o_vecRow[uiJ] = Equal(lX, i_lYOff + static_cast<Offset>(uiJ))
                                    ? lDiagonal + 1
                                    : std::max(lBelow, o_vecRow[uiJ + 1]);
                lDiagonal = lBelow;
            }
        }
    }

    // Hirschberg: X halved, Y split where the two halves' common subsequences add up to the
    // most; exact, in memory linear in Y.
    void Narrow(Offset i_lXOff, Offset i_lXLim, Offset i_lYOff, Offset i_lYLim) {
        for (;;) {
            if (Trim(i_lXOff, i_lXLim, i_lYOff, i_lYLim)) {
                return;
            }
            if (i_lXLim - i_lXOff == 1) {
                Offset lY = i_lYOff;
                while (lY < i_lYLim && !Equal(i_lXOff, lY)) {
                    ++lY;
                }
                MarkY(i_lYOff, lY);
                if (lY == i_lYLim) {
                    MarkX(i_lXOff, i_lXLim);
                } else {
                    MarkY(lY + 1, i_lYLim);
                }
                return;
            }
            const Offset lXMid = i_lXOff + (i_lXLim - i_lXOff) / 2;
            Offset lYMid = i_lYOff;
            {
                std::vector<Offset> vecHead;
                std::vector<Offset> vecTail;
                HeadLengths(i_lXOff, lXMid, i_lYOff, i_lYLim, vecHead);
                TailLengths(lXMid, i_lXLim, i_lYOff, i_lYLim, vecTail);
                Offset lBest = -1;
                for (std::size_t uiJ = 0; uiJ < vecHead.size(); ++uiJ) {
                    if (vecHead[uiJ] + vecTail[uiJ] > lBest) {
                        lBest = vecHead[uiJ] + vecTail[uiJ];
                        lYMid = i_lYOff + static_cast<Offset>(uiJ);
                    }
                }
            }
            if ((lXMid - i_lXOff) + (lYMid - i_lYOff) < (i_lXLim - lXMid) + (i_lYLim - lYMid)) {
                Narrow(i_lXOff, lXMid, i_lYOff, lYMid);
                i_lXOff = lXMid;
                i_lYOff = lYMid;
            } else {
                Narrow(lXMid, i_lXLim, lYMid, i_lYLim);
                i_lXLim = lXMid;
                i_lYLim = lYMid;
            }
        }
    }

    const std::vector<std::uint64_t>& m_vecX;
    const std::vector<std::uint64_t>& m_vecY;
    std::vector<bool>& m_vecXChanged;
    std::vector<bool>& m_vecYChanged;
    Offset m_lCostLimit;
    Offset m_lDiagonalBase;
    std::vector<Offset> m_vecForward;
    std::vector<Offset> m_vecBackward;
};

} // namespace

long DefaultCostLimit(std::size_t i_uiLength) {
    long lLimit = 1;
    for (std::size_t uiDiagonals = i_uiLength + 3; uiDiagonals != 0; uiDiagonals >>= 2) {
        lLimit <<= 1;
    }
    return std::max<long>(4096, lLimit);
}

void MarkChanges(const std::vector<std::uint64_t>& i_vecX, const std::vector<std::uint64_t>& i_vecY,
                 long i_lCostLimit, std::vector<bool>& o_vecXChanged,
                 std::vector<bool>& o_vecYChanged) {
    o_vecXChanged.assign(i_vecX.size(), false);
    o_vecYChanged.assign(i_vecY.size(), false);
    C_EditSearch(i_vecX, i_vecY, i_lCostLimit, o_vecXChanged, o_vecYChanged).Run();
}

} // namespace tracectl
