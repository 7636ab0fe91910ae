// The reading library's record filter: the level rule every subcommand shares, the regular
// expression on long and hostile text, and the window of -n and --limit.
#include "RecordFilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tracectl::C_RecordWindow;
using tracectl::C_TextPattern;
using tracectl::ReadLevelRank;
using tracectl::RecordCriteria;
using tracectl::RecordPasses;
using tracectl::TraceRecord;

// Names are read in any case and rise from 0 for TRACE to 5 for FATAL, with WARN and WARNING
// sharing 3. The digits are a separate scale that does not rise with the number: "0" ranks 3, "1"
// ranks 2, "2" ranks 1 and "3" ranks 2 again. The whole string has to match, so "00" and "warn "
// with its trailing blank give -1, as does an empty level.
TEST(RecordFilter, ReadsLevelNamesAndTraceLevels) {
    struct Case {
        const char* m_sLevel;
        int m_iRank;
    } const kCases[] = {
        {"TRACE", 0}, {"debug", 1}, {"Info", 2}, {"WARN", 3}, {"warning", 3}, {"error", 4},
        {"FATAL", 5}, {"0", 3},     {"1", 2},    {"2", 1},    {"3", 2},       {"4", -1},
        {"", -1},     {"loud", -1}, {"00", -1},  {"-1", -1},  {"warn ", -1},
    };
    for (const Case& oCase : kCases) {
        // The brackets make an empty level or a trailing blank visible in a failure message.
        EXPECT_EQ(oCase.m_iRank, ReadLevelRank(oCase.m_sLevel)) << "[" << oCase.m_sLevel << "]";
    }
}

TraceRecord Record(const std::string& i_sLevel, const std::string& i_sLogger,
                   const std::string& i_sText) {
    TraceRecord oRecord;
    // The time is fixed because a criterion with m_sSince compares against it.
    oRecord.m_sTime = "2026-01-01 10:00:00.000";
    oRecord.m_sLevel = i_sLevel;
    oRecord.m_sLogger = i_sLogger;
    oRecord.m_sText = i_sText;
    return oRecord;
}

TEST(RecordFilter, AHeaderPassesWhateverTheCriteria) {
    RecordCriteria oCriteria;
    oCriteria.m_iLeastRank = 5;
    oCriteria.m_sLogger = "Content";
    oCriteria.m_sSince = "2030-01-01 00:00:00";
    TraceRecord oHeader;
    oHeader.m_bHeader = true;
    oHeader.m_sLogger = "Header";
    EXPECT_TRUE(RecordPasses(oCriteria, oHeader));
    // Rank 5 and the logger both meet the criteria here, so only the time, 2026 against 2030, can
    // refuse this record. That shows the criteria were in force when the header passed.
    EXPECT_FALSE(RecordPasses(oCriteria, Record("FATAL", "Content", "x")));
}

// A longer logger name matches only where a dot follows the wanted one: "Content.Engine.Cyl1"
// passes, while "Content.EngineRoom" shares the prefix and is refused. The parent "Content" is
// refused too.
TEST(RecordFilter, TheLoggerTakesItsDescendantsOnly) {
    RecordCriteria oCriteria;
    oCriteria.m_sLogger = "Content.Engine";
    EXPECT_TRUE(RecordPasses(oCriteria, Record("INFO", "Content.Engine", "")));
    EXPECT_TRUE(RecordPasses(oCriteria, Record("INFO", "Content.Engine.Cyl1", "")));
    EXPECT_FALSE(RecordPasses(oCriteria, Record("INFO", "Content.EngineRoom", "")));
    EXPECT_FALSE(RecordPasses(oCriteria, Record("INFO", "Content", "")));
}

TEST(RecordFilter, TheRegularExpressionReadsLongAndNulText) {
    C_TextPattern oPattern;
    std::string sError;
    ASSERT_TRUE(oPattern.Compile("(a|b)+c$", sError)) << sError;
    // A record at the reader's cap: a matcher that recursed per character would overflow.
    std::string sLong(tracectl::kRecordByteCap, 'a');
    EXPECT_FALSE(oPattern.Search(sLong));
    // Changing the last byte in place keeps the text at the cap, so the match has to run to the
    // very end of it.
    sLong.back() = 'c';
    EXPECT_TRUE(oPattern.Search(sLong));
    // A NUL does not hide what follows it.
    EXPECT_TRUE(oPattern.Search(std::string("x\0abc", 5)));
    // The length is passed because a plain literal would end at the NUL. The c follows the NUL and
    // not an a or b, so a matcher that skipped NULs would wrongly find "abc".
    EXPECT_FALSE(oPattern.Search(std::string("ab\0c", 4)));
    C_TextPattern oBad;
    EXPECT_FALSE(oBad.Compile("(unclosed", sError));
    EXPECT_FALSE(sError.empty());
    // A pattern that failed to compile finds nothing, not even its own source text.
    EXPECT_FALSE(oBad.Search("(unclosed"));
}

// The search is unanchored unless the pattern says otherwise. A closing parenthesis with no
// opening one still compiles, and one inside brackets is an ordinary character, so in both cases
// the alternative after the bar is still tried. The back-reference needs a second a: "xaa"
// matches, "xa" does not.
TEST(RecordFilter, TheRegularExpressionKeepsItsMeaning) {
    struct Case {
        const char* m_sPattern;
        const char* m_sText;
        bool m_bFound;
    } const kCases[] = {
        {"^P04", "P0420", true},
        {"^P04", "xP0420", false},
        {"20$", "P0420", true},
        {"20$", "P0420 x", false},
        {"a|b", "xb", true},
        {"a)|b", "xb", true},
        {"[)]x|y", "y", true},
        {"[[:digit:]]{4}", "P0420", true},
        {"(a)\\1", "xaa", true},
        {"(a)\\1", "xa", false},
        {"cyl(inder)? [0-9]", "cyl 1", true},
    };
    for (const Case& oCase : kCases) {
        C_TextPattern oPattern;
        std::string sError;
        ASSERT_TRUE(oPattern.Compile(oCase.m_sPattern, sError))
            << oCase.m_sPattern << ": " << sError;
        EXPECT_EQ(oCase.m_bFound, oPattern.Search(oCase.m_sText))
            << oCase.m_sPattern << " in " << oCase.m_sText;
    }
}

// The anchor holds for each value by itself: "P0420" is found at the start of the attribute's
// value although the record's text is "catalyst".
TEST(RecordFilter, GrepLooksAtTheTextAndTheAttributeValues) {
    auto pPattern = std::make_shared<C_TextPattern>();
    std::string sError;
    ASSERT_TRUE(pPattern->Compile("^P04", sError));
    RecordCriteria oCriteria;
    oCriteria.m_pGrep = pPattern;
    TraceRecord oRecord = Record("WARN", "Content", "catalyst");
    EXPECT_FALSE(RecordPasses(oCriteria, oRecord));
    oRecord.m_vecAttributes = {{"P04", "x"}};
    EXPECT_FALSE(RecordPasses(oCriteria, oRecord)) << "an attribute's name is not its value";
    oRecord.m_vecAttributes = {{"code", "P0420"}};
    EXPECT_TRUE(RecordPasses(oCriteria, oRecord));
}

// A bound of 0 means no bound. With both set, the limit applies first: limit 3 takes 1, 2, 3 and
// last 2 then keeps 2, 3, where the opposite order would give 4, 5. Bounds above the item count
// keep everything.
TEST(RecordFilter, TheWindowKeepsTheLastAndTheFirst) {
    struct Case {
        std::uint64_t m_uiLimit;
        std::uint64_t m_uiLast;
        std::vector<int> m_vecKept;
    } const kCases[] = {
        {0, 0, {1, 2, 3, 4, 5}}, {2, 0, {1, 2}},          {0, 2, {4, 5}},
        {3, 2, {2, 3}},          {9, 9, {1, 2, 3, 4, 5}},
    };
    for (const Case& oCase : kCases) {
        // Declared before the window, whose callback holds a reference to it.
        std::vector<int> vecOut;
        C_RecordWindow<int> oWindow({oCase.m_uiLimit, oCase.m_uiLast},
                                    [&vecOut](int&& i_iItem) { vecOut.push_back(i_iItem); });
        // A header item (0) goes on at once and counts for neither bound.
        oWindow.Add(0, true);
        for (int i = 1; i <= 5; ++i) {
            oWindow.Add(i, false);
        }
        // Which items are the last ones is known only once the input ends, so the result is
        // compared after this call.
        oWindow.Finish();
        std::vector<int> vecExpected = {0};
        vecExpected.insert(vecExpected.end(), oCase.m_vecKept.begin(), oCase.m_vecKept.end());
        EXPECT_EQ(vecExpected, vecOut) << oCase.m_uiLimit << " " << oCase.m_uiLast;
    }
}

} // namespace
