// tracectl diff's unified diff of records: applying it to the first trace's records gives the
// second's, and it changes no more records than the longest common subsequence leaves.
#include "UnifiedDiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Hashes = std::vector<std::uint64_t>;
using tracectl::E_EDIT;

// Applies the hunks of a unified diff to i_vecOld, checking each context and removed line.
bool Apply(const std::string& i_sDiff, const Lines& i_vecOld, Lines& o_vecNew,
           std::size_t& o_uiChanged) {
    // Replays the diff with a cursor into the old records: hunk headers move it forward, copying
    // what they skip, and the hunk's lines consume it. The result is false as soon as a line does
    // not fit the old records.
    std::istringstream oDiff(i_sDiff);
    std::string sLine;
    std::size_t uiOld = 0;
    o_uiChanged = 0;
    o_vecNew.clear();
    while (std::getline(oDiff, sLine)) {
        // The two label lines carry no records and are passed over; ExpectMinimalDiff checks their
        // text.
        if (sLine.rfind("--- ", 0) == 0 || sLine.rfind("+++ ", 0) == 0) {
            continue;
        }
        if (sLine.rfind("@@ -", 0) == 0) {
            // Only the old side's range is needed to place a hunk. stoul stops at the first
            // character that is no digit, so "@@ -15,6 +15,6 @@" gives 15.
            std::size_t uiStart = std::stoul(sLine.substr(4));
            const std::size_t uiComma = sLine.find(',');
            const std::size_t uiSpace = sLine.find(' ', 4);
            // A comma counts only if it comes before the space that ends the old range. In "@@
            // -0,0 +1 @@" it is at 5 and the space at 7, so the length 0 is read. In "@@ -1 +1,2
            // @@" the comma belongs to the new range, and the old length is the unwritten 1.
            const bool bEmpty = uiComma < uiSpace && std::stoul(sLine.substr(uiComma + 1)) == 0;
            // A range with records names its first one, counted from 1, so "-15,6" leaves 14
            // records to copy before it. An empty range names the record before it, which already
            // is that number; subtracting 1 from "-0,0" would wrap.
            const std::size_t uiFirst = bEmpty ? uiStart : uiStart - 1;
            // Records between two hunks are not in the diff, so they are copied from the old side
            // unchanged.
            while (uiOld < uiFirst) {
                o_vecNew.push_back(i_vecOld[uiOld++]);
            }
            continue;
        }
        const std::string sText = sLine.substr(1);
        if (sLine[0] == '+') {
            o_vecNew.push_back(sText);
            ++o_uiChanged;
        } else if (sLine[0] == '-' || sLine[0] == ' ') {
            // Context and removed lines both claim to quote the old records, and each is held
            // against the record at the cursor.
            if (uiOld >= i_vecOld.size() || i_vecOld[uiOld] != sText) {
                return false;
            }
            ++uiOld;
            // Context goes to the new side without counting as a change; a removal counts one. A
            // replaced record thus counts two, one removal and one addition.
            if (sLine[0] == ' ') {
                o_vecNew.push_back(sText);
            } else {
                ++o_uiChanged;
            }
        } else {
            return false;
        }
    }
    // What follows the last hunk is unchanged and not in the diff either. With an empty diff this
    // loop copies everything.
    while (uiOld < i_vecOld.size()) {
        o_vecNew.push_back(i_vecOld[uiOld++]);
    }
    return true;
}

// The length of a longest common subsequence, by the full table.
template <typename Sequence>
std::size_t LongestCommon(const Sequence& i_vecA, const Sequence& i_vecB) {
    // Row i and column j stand for the first i and j elements. Row 0 and column 0 are the empty
    // prefixes and keep the zeros they are created with, which is why the table has one more row
    // and column than there are elements.
    std::vector<std::vector<std::size_t>> vecTable(i_vecA.size() + 1,
                                                   std::vector<std::size_t>(i_vecB.size() + 1));
    for (std::size_t i = 1; i <= i_vecA.size(); ++i) {
        for (std::size_t j = 1; j <= i_vecB.size(); ++j) {
            // Equal elements extend the best of both shorter prefixes; otherwise the better result
            // of leaving out one element on either side is kept. "abab" against "baba" gives 3.
            vecTable[i][j] = i_vecA[i - 1] == i_vecB[j - 1]
                                 ? vecTable[i - 1][j - 1] + 1
                                 : std::max(vecTable[i - 1][j], vecTable[i][j - 1]);
        }
    }
    return vecTable[i_vecA.size()][i_vecB.size()];
}

// Checks a diff for being right, by applying it, and for being shortest, by counting its changes.
// It returns void because ASSERT macros need that; a failed one leaves only this function, and the
// caller's loop goes on.
void ExpectMinimalDiff(const Lines& i_vecOld, const Lines& i_vecNew, std::size_t i_uiContext) {
    const std::string sDiff = tracectl::UnifiedDiff(i_vecOld, i_vecNew, "a", "b", i_uiContext);
    // Equal sequences give no text at all, not even the two label lines.
    if (i_vecOld == i_vecNew) {
        EXPECT_EQ(sDiff, "");
        return;
    }
    // rfind with position 0 can match only at the start, so this asks whether the diff begins with
    // the labels.
    ASSERT_EQ(sDiff.rfind("--- a\n+++ b\n", 0), 0U) << sDiff;
    Lines vecApplied;
    std::size_t uiChanged = 0;
    ASSERT_TRUE(Apply(sDiff, i_vecOld, vecApplied, uiChanged)) << sDiff;
    EXPECT_EQ(vecApplied, i_vecNew) << sDiff;
    // Each common record saves one removal and one addition. From a, b, c to x, b, c the common
    // length is 2, so 3 + 3 - 2 * 2 = 2 changes are allowed.
    EXPECT_EQ(uiChanged, i_vecOld.size() + i_vecNew.size() - 2 * LongestCommon(i_vecOld, i_vecNew))
        << sDiff;
}

TEST(CatalogDiff, CasesAtTheEdges) {
    const struct {
        Lines m_vecOld;
        Lines m_vecNew;
    } aCases[] = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{}, {"a", "b"}},
        {{"a", "b"}, {}},
        {{"a"}, {"b"}},
        {{"a", "b", "c"}, {"x", "b", "c"}},
        {{"a", "b", "c"}, {"a", "b", "x"}},
        {{"a", "b", "c"}, {"a", "x", "b", "c"}},
        {{"a", "b", "a", "b"}, {"b", "a", "b", "a"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         {"0", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "13"}},
    };
    for (const auto& oCase : aCases) {
        // With context 0 a pure addition has an empty old range, the case Apply treats apart. The
        // 12-record case has ten unchanged records between its changes, more than the contexts of
        // both together can cover, so it takes two hunks.
        for (std::size_t uiContext : {0U, 1U, 3U}) {
            ExpectMinimalDiff(oCase.m_vecOld, oCase.m_vecNew, uiContext);
        }
    }
}

TEST(CatalogDiff, HunksAreJoinedOnlyWhenTheirContextsMeet) {
    Lines vecOld;
    for (int i = 1; i <= 20; ++i) {
        vecOld.push_back(std::to_string(i));
    }
    Lines vecNew = vecOld;
    // Index 1 is record 2, whose three records of context are cut off by the start: 1 to 5, five
    // records. Index 17 is record 18, cut off by the end: 15 to 20, six records.
    vecNew[1] = "two";
    vecNew[17] = "eighteen";
    const std::string sApart = tracectl::UnifiedDiff(vecOld, vecNew, "a", "b", 3);
    EXPECT_NE(sApart.find("@@ -1,5 +1,5 @@\n"), std::string::npos) << sApart;
    EXPECT_NE(sApart.find("@@ -15,6 +15,6 @@\n"), std::string::npos) << sApart;
    vecNew = vecOld;
    // Records 5 and 11 change, with contexts 2 to 8 and 8 to 14. They share record 8, so one hunk
    // covers 2 to 14, which is 13 records.
    vecNew[4] = "five";
    vecNew[10] = "eleven";
    const std::string sJoined = tracectl::UnifiedDiff(vecOld, vecNew, "a", "b", 3);
    EXPECT_NE(sJoined.find("@@ -2,13 +2,13 @@\n"), std::string::npos) << sJoined;
    // An empty old side is written as "0,0", while a range of one record leaves its length out,
    // hence "+1" and not "+1,1".
    const std::string sAdded = tracectl::UnifiedDiff({}, {"x"}, "a", "b", 3);
    EXPECT_NE(sAdded.find("@@ -0,0 +1 @@\n+x\n"), std::string::npos) << sAdded;
}

TEST(CatalogDiff, RandomSequencesAreMinimal) {
    std::mt19937 oRandom(17);
    for (int iRound = 0; iRound < 300; ++iRound) {
        const auto Make = [&]() {
            // Up to 24 records drawn from four letters: the many repeats leave many ways to match
            // the sides, and a search that settles for a poor one is caught by the count.
            Lines vecLines(oRandom() % 25);
            for (std::string& sLine : vecLines) {
                sLine = std::string(1, static_cast<char>('a' + oRandom() % 4));
            }
            return vecLines;
        };
        const Lines vecOld = Make();
        // About a third of the rounds start from equal sides, and some stay equal, which covers
        // the empty diff. The "z" is outside the letters drawn, so where it is put the sides are
        // sure to differ.
        Lines vecNew = oRandom() % 3 == 0 ? vecOld : Make();
        if (!vecNew.empty() && oRandom() % 2 == 0) {
            vecNew[oRandom() % vecNew.size()] = "z";
        }
        ExpectMinimalDiff(vecOld, vecNew, oRandom() % 4);
    }
}

// Walks an edit over both sequences: true when it turns i_vecOld into i_vecNew, keeping only
// equal pairs; o_uiChanged counts its removals and additions.
bool Turns(const std::vector<E_EDIT>& i_vecEdits, const Hashes& i_vecOld, const Hashes& i_vecNew,
           std::size_t& o_uiChanged) {
    std::size_t uiOld = 0;
    std::size_t uiNew = 0;
    o_uiChanged = 0;
    for (const E_EDIT eEdit : i_vecEdits) {
        // KEEP and REMOVE take a record from the old side, KEEP and ADD one from the new. Both
        // checks come before the reads below, so an edit that is too long is refused and does not
        // run past the end.
        if (eEdit != E_EDIT::ADD && uiOld == i_vecOld.size()) {
            return false;
        }
        if (eEdit != E_EDIT::REMOVE && uiNew == i_vecNew.size()) {
            return false;
        }
        if (eEdit == E_EDIT::KEEP) {
            if (i_vecOld[uiOld++] != i_vecNew[uiNew++]) {
                return false;
            }
        } else {
            ++o_uiChanged;
            // The conditional picks one of the two cursors itself, not a copy of its value, so the
            // increment reaches the right one.
            ++(eEdit == E_EDIT::REMOVE ? uiOld : uiNew);
        }
    }
    // Both sides must be used up, otherwise an edit that stops early would pass.
    return uiOld == i_vecOld.size() && uiNew == i_vecNew.size();
}

// Random sequences of each shape, edited by the search and checked against the full table: the
// search by halves, the dynamic programme that takes over when one side is short, the lines
// shared by one side only dropped first, and the search cut short, whose edit must still be
// right.
TEST(CatalogDiff, EditsTurnTheFirstSequenceIntoTheSecondAndAreShortest) {
    // Rows with m_bMutated set do not use their new-side sizes, which are 0. Only rows with a cost
    // limit of 0 are held to the shortest edit.
    const struct {
        const char* m_pName;
        std::size_t m_uiOldMin, m_uiOldMax, m_uiNewMin, m_uiNewMax;
        unsigned m_uiSymbols;
        bool m_bMutated; ///< the second sequence is the first with a few edits
        std::size_t m_uiCostLimit;
        int m_iRounds;
    } aCases[] = {
        {"few symbols", 0, 40, 0, 40, 3, false, 0, 300},
        {"many symbols, little shared", 0, 60, 0, 60, 200, false, 0, 200},
        {"a few edits apart", 100, 300, 0, 0, 50, true, 0, 100},
        {"the second side short", 100, 400, 1, 8, 6, false, 0, 50},
        {"the first side short", 1, 8, 100, 400, 6, false, 0, 50},
        {"a long side against 14 lines", 20000, 20000, 14, 14, 20, false, 0, 2},
        {"search cut short", 20, 80, 20, 80, 4, false, 1, 200},
        {"search cut short, a few edits apart", 100, 300, 0, 0, 8, true, 2, 100},
    };
    std::mt19937 oRandom(29);
    for (const auto& oCase : aCases) {
        // Both bounds are included, and equal bounds give that one value.
        const auto Between = [&](std::size_t i_uiMin, std::size_t i_uiMax) {
            return i_uiMin + oRandom() % (i_uiMax - i_uiMin + 1);
        };
        for (int iRound = 0; iRound < oCase.m_iRounds; ++iRound) {
            Hashes vecOld(Between(oCase.m_uiOldMin, oCase.m_uiOldMax));
            for (std::uint64_t& uiLine : vecOld) {
                // The small numbers serve as hashes directly; fewer symbols mean more equal lines.
                uiLine = oRandom() % oCase.m_uiSymbols;
            }
            Hashes vecNew;
            if (oCase.m_bMutated) {
                vecNew = vecOld;
                for (std::size_t uiEdit = Between(1, 10); uiEdit > 0; --uiEdit) {
                    // The position may be one past the last line. Nothing can be erased there, so
                    // such a draw inserts, which also keeps the loop working if the sequence has
                    // become empty.
                    const std::size_t uiAt = oRandom() % (vecNew.size() + 1);
                    if (oRandom() % 2 == 0 && uiAt < vecNew.size()) {
                        vecNew.erase(vecNew.begin() + static_cast<long>(uiAt));
                    } else {
                        vecNew.insert(vecNew.begin() + static_cast<long>(uiAt),
                                      oRandom() % oCase.m_uiSymbols);
                    }
                }
            } else {
                vecNew.resize(Between(oCase.m_uiNewMin, oCase.m_uiNewMax));
                for (std::uint64_t& uiLine : vecNew) {
                    uiLine = oRandom() % oCase.m_uiSymbols;
                }
            }
            const std::vector<E_EDIT> vecEdits =
                tracectl::ShortestEdit(vecOld, vecNew, oCase.m_uiCostLimit);
            std::size_t uiChanged = 0;
            // Checked for each case, also when the search was cut short: the edit may then be
            // longer than needed but must still produce the second sequence.
            ASSERT_TRUE(Turns(vecEdits, vecOld, vecNew, uiChanged))
                << oCase.m_pName << ", round " << iRound;
            if (oCase.m_uiCostLimit == 0) {
                // The full table is affordable even for the longest row: 20001 by 15 entries.
                ASSERT_EQ(uiChanged,
                          vecOld.size() + vecNew.size() - 2 * LongestCommon(vecOld, vecNew))
                    << oCase.m_pName << ", round " << iRound;
            }
        }
    }
}

// Lines whose hashes collide are kept by the edit; the writer compares them and writes them
// as a change, inside a hunk or outside any, so the diff still turns the first side into the
// second.
TEST(CatalogDiff, AKeptPairThatDiffersIsWrittenAsAChange) {
    Lines vecOld;
    for (int i = 1; i <= 12; ++i) {
        vecOld.push_back(std::to_string(i));
    }
    // Makes a reader that hands out one line per call and returns false at the end. It refers to
    // the vector, which must therefore outlive it, but has its own position, so each reader made
    // from vecOld starts at the first line.
    const auto Source = [](const Lines& i_vecLines) {
        return [&i_vecLines, uiNext = std::size_t{0}](std::string& o_sLine) mutable {
            if (uiNext == i_vecLines.size()) {
                return false;
            }
            o_sLine = i_vecLines[uiNext++];
            return true;
        };
    };
    const tracectl::C_DiffLayout oLayout{"a", "b", 3};
    {
        // Every pair kept: the only difference is a collision.
        Lines vecNew = vecOld;
        vecNew[5] = "six";
        // Twelve KEEPs claim that all pairs are equal, which is what the edit would say if the
        // hashes of "6" and "six" were the same.
        const std::vector<E_EDIT> vecEdits(12, E_EDIT::KEEP);
        std::ostringstream oOut;
        bool bDiffer = false;
        ASSERT_TRUE(tracectl::WriteUnifiedDiff(vecEdits, Source(vecOld), Source(vecNew), oLayout,
                                               oOut, bDiffer));
        EXPECT_TRUE(bDiffer);
        // The differing pair is record 6, so with three records of context the hunk runs from 3 to
        // 9, seven on both sides.
        EXPECT_EQ(oOut.str(), "--- a\n+++ b\n@@ -3,7 +3,7 @@\n 3\n 4\n 5\n-6\n+six\n 7\n 8\n 9\n");
    }
    {
        // A real change at line 2, and a collision at line 4, in its context.
        Lines vecNew = vecOld;
        vecNew[1] = "two";
        vecNew[3] = "four";
        // Thirteen steps for twelve records a side: eleven KEEPs, one REMOVE and one ADD use up
        // twelve of each.
        std::vector<E_EDIT> vecEdits(13, E_EDIT::KEEP);
        vecEdits[1] = E_EDIT::REMOVE;
        vecEdits[2] = E_EDIT::ADD;
        std::ostringstream oOut;
        bool bDiffer = false;
        ASSERT_TRUE(tracectl::WriteUnifiedDiff(vecEdits, Source(vecOld), Source(vecNew), oLayout,
                                               oOut, bDiffer));
        Lines vecApplied;
        std::size_t uiChanged = 0;
        // Record 4 lies in the context of the change at record 2. The diff is applied instead of
        // compared as text, so any arrangement that produces the second side will do.
        ASSERT_TRUE(Apply(oOut.str(), vecOld, vecApplied, uiChanged)) << oOut.str();
        EXPECT_EQ(vecApplied, vecNew) << oOut.str();
    }
}

TEST(CatalogDiff, SourcesThatDoNotMatchTheEditAreRefused) {
    const Lines vecTwo{"x", "y"};
    const std::vector<E_EDIT> vecEdits{E_EDIT::KEEP, E_EDIT::KEEP};
    // The edit keeps two pairs. The first source runs out after one line; the second still has a
    // line when the edit is finished. Both must be noticed.
    for (const Lines& vecOther : {Lines{"x"}, Lines{"x", "y", "z"}}) {
        std::size_t uiOld = 0;
        std::size_t uiNew = 0;
        std::ostringstream oOut;
        bool bDiffer = false;
        EXPECT_FALSE(tracectl::WriteUnifiedDiff(
            vecEdits,
            [&](std::string& o_sLine) {
                // The comma expression stores the line and yields true; once the lines are used
                // up, false is returned and the output string is left alone.
                return uiOld < vecTwo.size() ? (o_sLine = vecTwo[uiOld++], true) : false;
            },
            [&](std::string& o_sLine) {
                return uiNew < vecOther.size() ? (o_sLine = vecOther[uiNew++], true) : false;
            },
            tracectl::C_DiffLayout{"a", "b", 3}, oOut, bDiffer))
            << vecOther.size() << " lines";
    }
}

TEST(CatalogDiff, TheLargestContextMakesOneHunk) {
    Lines vecOld;
    for (int i = 1; i <= 20; ++i) {
        vecOld.push_back(std::to_string(i));
    }
    Lines vecNew = vecOld;
    vecNew[1] = "two";
    vecNew[17] = "eighteen";
    // Adding anything to a context of this size wraps around, so the bounds of a hunk must be
    // worked out without such a sum. The expected hunk covers all 20 records.
    const std::string sDiff =
        tracectl::UnifiedDiff(vecOld, vecNew, "a", "b", std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(sDiff.rfind("--- a\n+++ b\n@@ -1,20 +1,20 @@\n 1\n-2\n+two\n 3\n", 0), 0U) << sDiff;
    // The two label lines take 12 bytes, and the line feed before the first "@@" is the last of
    // them, at 11. Searching from 12 therefore finds only a second hunk.
    EXPECT_EQ(sDiff.find("\n@@", 12), std::string::npos) << sDiff;
}

} // namespace
