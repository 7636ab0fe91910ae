// Session trace state: pauses and levels of single sessions and of all, their diagnostic lines,
// and the session filter.
#include "TestSupport.h"

#include <climits>
#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::TestManager;

namespace {

// Drives one trace manager through pause, resume and level calls and checks the filter's answer,
// the stored state and the captured diagnostic lines. State lives at two levels: a manager-wide
// pause flag and level, reached with the empty identifier, and a record per named session in
// m_mapSessions. A session without a record is held back only by the manager-wide pause, so
// whether an earlier call created a record decides many of the expected results. Each test starts
// with a new manager and capture, and the order of calls within a test matters.
const char* const kSource = "src/C_TraceManager";

// The cast lets tests pass numbers outside the named levels, such as -1 or 1000.
E_TRACE_LEVEL Level(int i_iLevel) {
    return static_cast<E_TRACE_LEVEL>(i_iLevel);
}

class SessionState : public ::testing::Test {
protected:
    std::vector<std::string> Lines() { return m_oCapture.texts(kSource); }

    // Declared before the manager, so the capture is built first and destroyed last and spans the
    // manager's whole lifetime.
    DiagnosticCapture m_oCapture;
    TestManager m_oManager;
};

} // namespace

TEST_F(SessionState, NothingConfiguredLetsEveryLevelOfEverySessionThrough) {
    for (const std::string sSession : {"", "A", "unknown session"}) {
        for (const int iLevel : {INT_MIN, -1, 0, 1, 2, 3, 4, 1000, INT_MAX}) {
            EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(iLevel), sSession))
                << "session [" << sSession << "] level " << iLevel;
        }
    }
    // Asking the filter must leave no trace: a record inserted by a mere lookup would subject that
    // session to the level limits from then on.
    EXPECT_TRUE(m_oManager.m_mapSessions.empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SessionState, GlobalPauseStopsEverySessionAndResumeKeepsSessionPauses) {
    // B gets a record and A has none, so the pause below is checked against both kinds of session.
    m_oManager.SetLevel(Level(0), "B");
    m_oManager.PauseTrace("");
    EXPECT_TRUE(m_oManager.m_bIsGloballyPaused);
    for (const std::string sSession : {"", "A", "B"}) {
        EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(0), sSession)) << sSession;
    }

    // A is paused while the global pause is still on. Resuming with the empty identifier clears
    // only the global flag, so A stays stopped while B and C pass.
    m_oManager.PauseTrace("A");
    m_oManager.ResumeTrace("");
    EXPECT_FALSE(m_oManager.m_bIsGloballyPaused);
    EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(0), "A"));
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(0), "B"));
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(3), "C"));

    // PauseTrace and ResumeTrace log the call itself, and for a named session a second line
    // follows with the resulting record. A shows level 3 because the pause created its record.
    const std::vector<std::string> vecExpected = {
        "[C_TraceManager::SetLevel] for session[B] m_bIsPaused[0] m_eLevel[0]",
        "[C_TraceManager::PauseTrace] for session[]",
        "[C_TraceManager::PauseTrace] for session[A]",
        "[C_TraceManager::SetPauseTraceValue] for session[A] m_bIsPaused[1] m_eLevel[3]",
        "[C_TraceManager::ResumeTrace] for session[]",
    };
    EXPECT_EQ(vecExpected, Lines());
    // The empty identifier addresses the manager-wide state and must not become a key of the map.
    EXPECT_EQ(0u, m_oManager.m_mapSessions.count(""));
}

TEST_F(SessionState, PauseAndResumeOfAnUnknownSessionCreateARecordAtLevelThree) {
    m_oManager.SetLevel(Level(1), "");
    // The manager-wide level is already 1, yet level 2 passes because R has no record to be
    // limited by.
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(2), "R"));

    m_oManager.PauseTrace("P");
    m_oManager.ResumeTrace("R");

    ASSERT_EQ(2u, m_oManager.m_mapSessions.size());
    EXPECT_EQ(3, m_oManager.m_mapSessions.at("P").m_eLevel);
    EXPECT_TRUE(m_oManager.m_mapSessions.at("P").m_bIsPaused);
    EXPECT_EQ(3, m_oManager.m_mapSessions.at("R").m_eLevel);
    EXPECT_FALSE(m_oManager.m_mapSessions.at("R").m_bIsPaused);
    // Once R has a record, the manager-wide level applies to it.
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(1), "R"));
    // R's own limit is 3 but the manager-wide one is 1; the lower counts, so 2 is refused.
    EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(2), "R"));

    const std::vector<std::string> vecExpected = {
        "[C_TraceManager::PauseTrace] for session[P]",
        "[C_TraceManager::SetPauseTraceValue] for session[P] m_bIsPaused[1] m_eLevel[3]",
        "[C_TraceManager::ResumeTrace] for session[R]",
        "[C_TraceManager::SetPauseTraceValue] for session[R] m_bIsPaused[0] m_eLevel[3]",
    };
    EXPECT_EQ(vecExpected, Lines());
}

TEST_F(SessionState, SetPauseTraceValueWithTheEmptyIdentifierWritesNoLine) {
    // Called directly, this sets the global flag silently; the line seen for a global pause comes
    // from PauseTrace.
    m_oManager.SetPauseTraceValue("", true);
    EXPECT_TRUE(m_oManager.m_bIsGloballyPaused);
    m_oManager.SetPauseTraceValue("", false);
    EXPECT_FALSE(m_oManager.m_bIsGloballyPaused);
    EXPECT_TRUE(m_oManager.m_mapSessions.empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(SessionState, LevelAndPauseOfARecordKeepEachOther) {
    m_oManager.SetLevel(Level(2), "A");
    m_oManager.PauseTrace("A");
    // Changing the level of a paused session must leave the pause in place, just as pausing left
    // level 2 in place.
    m_oManager.SetLevel(Level(0), "A");
    m_oManager.RestoreLevel("A");
    // Restoring an unknown session creates its record, unpaused and at level 3, and is logged as a
    // SetLevel line.
    m_oManager.RestoreLevel("N");

    EXPECT_EQ(3, m_oManager.m_mapSessions.at("A").m_eLevel);
    EXPECT_TRUE(m_oManager.m_mapSessions.at("A").m_bIsPaused);
    EXPECT_FALSE(m_oManager.m_mapSessions.at("N").m_bIsPaused);

    const std::vector<std::string> vecExpected = {
        "[C_TraceManager::SetLevel] for session[A] m_bIsPaused[0] m_eLevel[2]",
        "[C_TraceManager::PauseTrace] for session[A]",
        "[C_TraceManager::SetPauseTraceValue] for session[A] m_bIsPaused[1] m_eLevel[2]",
        "[C_TraceManager::SetLevel] for session[A] m_bIsPaused[1] m_eLevel[0]",
        "[C_TraceManager::SetLevel] for session[A] m_bIsPaused[1] m_eLevel[3]",
        "[C_TraceManager::SetLevel] for session[N] m_bIsPaused[0] m_eLevel[3]",
    };
    EXPECT_EQ(vecExpected, Lines());
}

TEST_F(SessionState, GlobalLevelChangesAndRestoresWithoutALine) {
    // Unlike a global pause through PauseTrace, a global level change writes no diagnostic line.
    m_oManager.SetLevel(Level(1), "");
    EXPECT_EQ(1, m_oManager.m_eGlobalLevel);
    m_oManager.RestoreLevel("");
    EXPECT_EQ(3, m_oManager.m_eGlobalLevel);
    EXPECT_TRUE(m_oManager.m_mapSessions.empty());
    EXPECT_TRUE(Lines().empty());
}

// With the manager-wide level at 1, the effective limits are Default min(1, 3) = 1, High min(1, 7)
// = 1, Negative min(1, -1) = -1 and Low min(1, 0) = 0. A level passes when it is not above that
// limit; NoRecord and the empty identifier have no record and pass at any level tried.
TEST_F(SessionState, FilterAppliesTheLowerOfGlobalAndSessionLimits) {
    m_oManager.SetLevel(Level(1), "");
    m_oManager.RestoreLevel("Default");
    m_oManager.SetLevel(Level(7), "High");
    m_oManager.SetLevel(Level(-1), "Negative");
    m_oManager.SetLevel(Level(0), "Low");

    struct Case {
        const char* sSession;
        int iLevel;
        bool bEnabled;
    };
    const Case aCases[] = {
        {"NoRecord", 2, true}, {"NoRecord", 3, true},  {"NoRecord", 4, true},  {"Default", 0, true},
        {"Default", 1, true},  {"Default", 2, false},  {"Default", 3, false},  {"High", 1, true},
        {"High", 2, false},    {"Negative", -1, true}, {"Negative", 0, false}, {"Low", 0, true},
        {"Low", 1, false},     {"", 5, true},
    };
    for (const Case& oCase : aCases) {
        EXPECT_EQ(oCase.bEnabled,
                  m_oManager.IsTraceEnabledForSession(Level(oCase.iLevel), oCase.sSession))
            << "session [" << oCase.sSession << "] level " << oCase.iLevel;
    }
    EXPECT_EQ(0u, m_oManager.m_mapSessions.count("NoRecord"));
    const std::vector<std::string> vecLines = Lines();
    // Five level calls give four lines because the manager-wide one is silent, which puts Negative
    // third, at index 2.
    ASSERT_EQ(4u, vecLines.size());
    EXPECT_EQ("[C_TraceManager::SetLevel] for session[Negative] m_bIsPaused[0] m_eLevel[-1]",
              vecLines[2]);
}

TEST_F(SessionState, LevelsAboveThreeAreRefusedOnlyForSessionsWithARecord) {
    // Resuming a session that was not paused serves here to create a record at level 3.
    m_oManager.ResumeTrace("Known");
    EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(4), "Known"));
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(3), "Known"));
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(4), "Unknown"));
    // A session limit above the manager-wide one does not widen it.
    m_oManager.SetLevel(Level(9), "Known");
    EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(4), "Known"));
}

TEST_F(SessionState, IdentifiersAreMatchedCaseSensitively) {
    m_oManager.PauseTrace("a");
    EXPECT_FALSE(m_oManager.IsTraceEnabledForSession(Level(0), "a"));
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(0), "A"));
    // Identifiers are not trimmed either: the trailing blank makes this a different session,
    // without a record.
    EXPECT_TRUE(m_oManager.IsTraceEnabledForSession(Level(0), "a "));
    m_oManager.SetLevel(Level(1), "A");
    // The lookups of "A" and "a " added nothing; the two records come from PauseTrace and
    // SetLevel.
    ASSERT_EQ(2u, m_oManager.m_mapSessions.size());
    EXPECT_TRUE(m_oManager.m_mapSessions.at("a").m_bIsPaused);
    EXPECT_EQ(3, m_oManager.m_mapSessions.at("a").m_eLevel);
    EXPECT_FALSE(m_oManager.m_mapSessions.at("A").m_bIsPaused);
    EXPECT_EQ(1, m_oManager.m_mapSessions.at("A").m_eLevel);
}
