// tracectl diff's unified diff of records: applying it to the first trace's records gives the
// second's, and it changes no more records than the longest common subsequence leaves.
#include "UnifiedDiff.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Applies the hunks of a unified diff to i_vecOld, checking each context and removed line.
bool Apply(const std::string& i_sDiff, const Lines& i_vecOld, Lines& o_vecNew,
           std::size_t& o_uiChanged) {
    std::istringstream oDiff(i_sDiff);
    std::string sLine;
    std::size_t uiOld = 0;
    o_uiChanged = 0;
    o_vecNew.clear();
    while (std::getline(oDiff, sLine)) {
        if (sLine.rfind("--- ", 0) == 0 || sLine.rfind("+++ ", 0) == 0) {
            continue;
        }
        if (sLine.rfind("@@ -", 0) == 0) {
            std::size_t uiStart = std::stoul(sLine.substr(4));
            const std::size_t uiComma = sLine.find(',');
            const std::size_t uiSpace = sLine.find(' ', 4);
            const bool bEmpty = uiComma < uiSpace && std::stoul(sLine.substr(uiComma + 1)) == 0;
            const std::size_t uiFirst = bEmpty ? uiStart : uiStart - 1;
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
            if (uiOld >= i_vecOld.size() || i_vecOld[uiOld] != sText) {
                return false;
            }
            ++uiOld;
            if (sLine[0] == ' ') {
                o_vecNew.push_back(sText);
            } else {
                ++o_uiChanged;
            }
        } else {
            return false;
        }
    }
    while (uiOld < i_vecOld.size()) {
        o_vecNew.push_back(i_vecOld[uiOld++]);
    }
    return true;
}

std::size_t LongestCommon(const Lines& i_vecA, const Lines& i_vecB) {
    std::vector<std::vector<std::size_t>> vecTable(i_vecA.size() + 1,
                                                   std::vector<std::size_t>(i_vecB.size() + 1));
    for (std::size_t i = 1; i <= i_vecA.size(); ++i) {
        for (std::size_t j = 1; j <= i_vecB.size(); ++j) {
            vecTable[i][j] = i_vecA[i - 1] == i_vecB[j - 1]
                                 ? vecTable[i - 1][j - 1] + 1
                                 : std::max(vecTable[i - 1][j], vecTable[i][j - 1]);
        }
    }
    return vecTable[i_vecA.size()][i_vecB.size()];
}

void ExpectMinimalDiff(const Lines& i_vecOld, const Lines& i_vecNew, std::size_t i_uiContext) {
    const std::string sDiff = tracectl::UnifiedDiff(i_vecOld, i_vecNew, "a", "b", i_uiContext);
    if (i_vecOld == i_vecNew) {
        EXPECT_EQ(sDiff, "");
        return;
    }
    ASSERT_EQ(sDiff.rfind("--- a\n+++ b\n", 0), 0U) << sDiff;
    Lines vecApplied;
    std::size_t uiChanged = 0;
    ASSERT_TRUE(Apply(sDiff, i_vecOld, vecApplied, uiChanged)) << sDiff;
    EXPECT_EQ(vecApplied, i_vecNew) << sDiff;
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
    vecNew[1] = "two";
    vecNew[17] = "eighteen";
    const std::string sApart = tracectl::UnifiedDiff(vecOld, vecNew, "a", "b", 3);
    EXPECT_NE(sApart.find("@@ -1,5 +1,5 @@\n"), std::string::npos) << sApart;
    EXPECT_NE(sApart.find("@@ -15,6 +15,6 @@\n"), std::string::npos) << sApart;
    vecNew = vecOld;
    vecNew[4] = "five";
    vecNew[10] = "eleven";
    const std::string sJoined = tracectl::UnifiedDiff(vecOld, vecNew, "a", "b", 3);
    EXPECT_NE(sJoined.find("@@ -2,13 +2,13 @@\n"), std::string::npos) << sJoined;
    const std::string sAdded = tracectl::UnifiedDiff({}, {"x"}, "a", "b", 3);
    EXPECT_NE(sAdded.find("@@ -0,0 +1 @@\n+x\n"), std::string::npos) << sAdded;
}

TEST(CatalogDiff, RandomSequencesAreMinimal) {
    std::mt19937 oRandom(17);
    for (int iRound = 0; iRound < 300; ++iRound) {
        const auto Make = [&]() {
            Lines vecLines(oRandom() % 25);
            for (std::string& sLine : vecLines) {
                sLine = std::string(1, static_cast<char>('a' + oRandom() % 4));
            }
            return vecLines;
        };
        const Lines vecOld = Make();
        Lines vecNew = oRandom() % 3 == 0 ? vecOld : Make();
        if (!vecNew.empty() && oRandom() % 2 == 0) {
            vecNew[oRandom() % vecNew.size()] = "z";
        }
        ExpectMinimalDiff(vecOld, vecNew, oRandom() % 4);
    }
}

} // namespace
