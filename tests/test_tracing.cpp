// Activation and trace output through a real log4cxx configuration.
#include "TestSupport.h"

#include <log4cxx/logger.h>
#include <log4cxx/spi/loggerrepository.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs the manager against a log4cxx configuration written to a temporary directory and compares
// the files the appenders produce. SetUp supplies mode, configuration and trace directory but does
// not activate, so a test can still rewrite the configuration or change the mode before
// ActivateTrace. Activation writes its message to the header file, and later Trace calls go to the
// logger they name, usually Content. Since the files grow through a test, expected texts hold all
// records written so far.
class TracingTest : public ::testing::Test {
protected:
    // Initialise is not called here: clear tracing works without it, and the test that enciphers
    // calls it itself.
    void SetUp() override {
        m_sConfig = m_oDir.file("log4cxx.xml");
        WriteConfig("%m%n");
        m_oManager.SetTraceMode(TRACE_STATUS_ON);
        m_oManager.SetTraceConfigFile(m_sConfig);
        m_oManager.SetTraceFilePath(m_oDir.file("traces"));
    }

    void WriteConfig(const std::string& i_sPattern, const std::string& i_sExtra = "") {
        WriteFile(m_sConfig, TraceConfiguration(m_oDir.path(), i_sPattern, i_sExtra));
    }
    // The appenders write into the temporary directory itself, not into the traces directory
    // handed to the manager.
    std::string Header() const { return ReadFile(m_oDir.file("EngineLog_Header.xml")); }
    std::string Content() const { return ReadFile(m_oDir.file("EngineLog_Content.xml")); }

    // Members are destroyed in reverse order: the manager goes first and the directory last, after
    // everything that may still use its files.
    TempDir m_oDir;
    Log4cxxReset m_oReset;
    std::string m_sConfig;
    TestManager m_oManager;
};

// log4cxx takes the class and method back out of the full signature that the record carries.
const char kTraceSignature[] = "C_TraceManager.Trace";

} // namespace

TEST_F(TracingTest, ActivationWritesTheFirstHeaderRecordAndCompletesTheDirectory) {
    WriteConfig("%p|%F|%L|%C.%M|%m%n");
    m_oManager.ActivateTrace("<Start/>");

    EXPECT_TRUE(m_oManager.IsTraceActivated());
    // SetUp passed the directory without a closing separator; activation appends one.
    EXPECT_EQ(m_oDir.file("traces") + "/", m_oManager.GetTraceFilePath());
    // The pattern prints level, file, line, class and method before the message, so this pins the
    // source location carried by the record as well as its text.
    EXPECT_EQ("INFO|src/C_TraceManager|155|C_TraceManager.ActivateTrace|<Start/>\n", Header());
}

TEST_F(TracingTest, ActivationKeepsADirectoryThatEndsWithTheSeparator) {
    m_oManager.SetTraceFilePath(m_oDir.path() + "/");
    m_oManager.ActivateTrace("");
    EXPECT_EQ(m_oDir.path() + "/", m_oManager.GetTraceFilePath());
    EXPECT_EQ("\n", Header()); // an empty header message is an empty record
}

TEST_F(TracingTest, ActivationNeedsATraceModeAboveZeroAndKeepsSessionsThen) {
    // The value -1 shows that the mode must be above zero, not merely different from it.
    for (E_TRACESTATUS eMode : {TRACE_STATUS_OFF, static_cast<E_TRACESTATUS>(-1)}) {
        m_oManager.SetTraceMode(eMode);
        m_oManager.PauseTrace("A");
        m_oManager.ActivateTrace("<Start/>");
        EXPECT_FALSE(m_oManager.IsTraceActivated());
        // The mode is tested before the sessions are forgotten, so A's record survives, unlike in
        // the next test.
        EXPECT_EQ(1u, m_oManager.m_mapSessions.count("A"));
        EXPECT_FALSE(Exists(m_oDir.file("EngineLog_Header.xml")));
    }
}

TEST_F(TracingTest, ActivationWithoutConfigurationOrDirectoryOnlyForgetsTheSessions) {
    // The first pass lacks only the configuration file, the second only the directory; each alone
    // prevents activation, yet the sessions are cleared.
    for (int iCase = 0; iCase < 2; ++iCase) {
        TestManager oManager;
        oManager.SetTraceMode(TRACE_STATUS_ON);
        oManager.SetTraceConfigFile(iCase == 0 ? "" : m_sConfig);
        oManager.SetTraceFilePath(iCase == 0 ? m_oDir.path() : "");
        oManager.PauseTrace("A");
        oManager.ActivateTrace("<Start/>");
        EXPECT_FALSE(oManager.IsTraceActivated());
        EXPECT_TRUE(oManager.m_mapSessions.empty());
    }
}

TEST_F(TracingTest, ASecondActivationChangesNothing) {
    m_oManager.ActivateTrace("<First/>");
    // This record would be lost if the second call got as far as forgetting the sessions.
    m_oManager.PauseTrace("A");
    m_oManager.ActivateTrace("<Second/>");
    EXPECT_EQ("<First/>\n", Header());
    EXPECT_EQ(1u, m_oManager.m_mapSessions.count("A"));
}

TEST_F(TracingTest, AHeaderLoggerAboveInfoWritesNoRecordButActivates) {
    // The header record is written at INFO, so a WARN threshold drops it; activation does not
    // depend on it.
    WriteConfig("%m%n", "  <logger name=\"Header\"><level value=\"WARN\"/></logger>\n");
    m_oManager.ActivateTrace("<Start/>");
    EXPECT_TRUE(m_oManager.IsTraceActivated());
    EXPECT_EQ("", Header());
}

TEST_F(TracingTest, ActivationSetsThePlainWrapperEvenWithAStyleSheet) {
    m_oManager.SetStyleSheet("EngineViewer.xsl");
    m_oManager.ActivateTrace("");
    // The size pins the wrapper text, so a change to its length must be matched here.
    EXPECT_EQ(197u, m_oManager.m_sWrapperContent.size());
    EXPECT_EQ(std::string::npos, m_oManager.m_sWrapperContent.find("xml-stylesheet"));
}

TEST_F(TracingTest, LevelsMapToLog4cxxLevelsAndFixedLines) {
    WriteConfig("%p|%L|%C.%M|%m%n");
    m_oManager.ActivateTrace("");
    struct Case {
        int iLevel;
        const char* sExpected;
    };
    // Only 0 and 2 have a mapping of their own, to WARN and DEBUG; any other number tried,
    // negative or large, falls to INFO. The number after the bar is the line the record reports,
    // which differs by branch. Level 7 gets past the session filter because the empty session has
    // no record.
    const Case aCases[] = {{0, "WARN|375"}, {1, "INFO|383"},  {2, "DEBUG|379"},
                           {3, "INFO|383"}, {-4, "INFO|383"}, {7, "INFO|383"}};
    std::string sExpected;
    for (const Case& oCase : aCases) {
        m_oManager.Trace("Content", static_cast<E_TRACE_LEVEL>(oCase.iLevel), "m", "", false);
        sExpected += std::string(oCase.sExpected) + "|" + kTraceSignature + "|m\n";
    }
    EXPECT_EQ(sExpected, Content());
}

TEST_F(TracingTest, NothingIsWrittenOutsideAnActiveTrace) {
    // A message sent before activation is dropped, not kept for later: only "during" reaches the
    // file.
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "before", "", false);
    EXPECT_FALSE(m_oManager.IsEnabled("Content", TRACE_LEVEL_INFO, ""));
    m_oManager.ActivateTrace("");
    EXPECT_TRUE(m_oManager.IsEnabled("Content", TRACE_LEVEL_INFO, ""));
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "during", "", false);
    EXPECT_EQ("during\n", Content());
}

TEST_F(TracingTest, LoggerLevelAndSessionFilterMessages) {
    WriteConfig("%m%n", "  <logger name=\"Quiet\"><level value=\"INFO\"/></logger>\n"
                        "  <logger name=\"Loud\"><level value=\"WARN\"/></logger>\n");
    m_oManager.ActivateTrace("");
    EXPECT_FALSE(m_oManager.IsEnabled("Quiet", TRACE_LEVEL_DEBUG, ""));
    EXPECT_TRUE(m_oManager.IsEnabled("Quiet", TRACE_LEVEL_DEFAULT, ""));
    EXPECT_TRUE(m_oManager.IsEnabled("Loud", TRACE_LEVEL_WARNING, ""));
    EXPECT_FALSE(m_oManager.IsEnabled("Loud", TRACE_LEVEL_INFO, ""));

    m_oManager.PauseTrace("S1");
    // S1 is paused and S2 has no record, so only the second message passes the session filter,
    // although both use the same logger.
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "paused", "S1", false);
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "other", "S2", false);
    EXPECT_FALSE(m_oManager.IsEnabled("Content", TRACE_LEVEL_INFO, "S1"));
    EXPECT_EQ("other\n", Content());
}

TEST_F(TracingTest, AMissingLoggerDropsTheMessageAndIsNeverCreated) {
    m_oManager.ActivateTrace("");
    // Starts after activation, so it holds only what the calls below might report.
    DiagnosticCapture oCapture;
    m_oManager.Trace("NoSuchLogger", TRACE_LEVEL_WARNING, "lost", "", false);
    EXPECT_FALSE(m_oManager.IsEnabled("NoSuchLogger", TRACE_LEVEL_WARNING, ""));
    // Asked through the repository because Logger::getLogger would create the logger and defeat
    // the check.
    EXPECT_FALSE(log4cxx::Logger::getRootLogger()->getLoggerRepository()->exists("NoSuchLogger"));
    EXPECT_TRUE(oCapture.lines().empty());
}

TEST_F(TracingTest, Utf8TextArrivesByteIdenticalInTheCLocale) {
    // Holds characters of two, four and three bytes, which must come out unsplit and unreplaced
    // even though the C locale knows none of them.
    const std::string sText = "T\xC3\xA9st \xF0\x9F\x9A\x97 \xE2\x82\xAC";
    m_oManager.ActivateTrace(sText);
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, sText, "", false);
    EXPECT_EQ(sText + "\n", Header());
    EXPECT_EQ(sText + "\n", Content());
}

TEST_F(TracingTest, EncipheringNeedsTheSwitchAndTheCallFlag) {
    // Opens the cipher library; without it the third message would be replaced by a notice, as the
    // next test shows.
    ASSERT_TRUE(m_oManager.Initialise());
    m_oManager.ActivateTrace("");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "clear-1", "", true); // switch off
    m_oManager.SetCryptTrace(true);
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "clear-2", "", false); // flag off
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "secret", "", true);
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "", "", true);

    const std::string sContent = Content();
    const std::string sPrefix = "clear-1\nclear-2\n";
    ASSERT_EQ(sPrefix, sContent.substr(0, sPrefix.size()));
    // The token has no fixed text to compare, so it is cut out as the rest of the line after the
    // two clear records and checked by deciphering it.
    const std::size_t uiEnd = sContent.find('\n', sPrefix.size());
    ASSERT_NE(std::string::npos, uiEnd);
    const std::string sToken = sContent.substr(sPrefix.size(), uiEnd - sPrefix.size());
    EXPECT_EQ(std::string::npos, sContent.find("secret"));
    EXPECT_EQ("\n", sContent.substr(uiEnd + 1)); // the empty message stays empty
    std::string sClear;
    ASSERT_TRUE(m_oManager.DecipherData(sToken, sClear));
    EXPECT_EQ("secret", sClear);
    m_oManager.Uninitialise();
}

TEST_F(TracingTest, AMessageThatCannotBeEncipheredIsNeverWrittenInClear) {
    m_oManager.Uninitialise(); // enciphering fails while the cipher library is closed
    m_oManager.SetCryptTrace(true);
    m_oManager.ActivateTrace("");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "secret", "", true);
    // A fixed notice takes the place of the text, so the record still appears in the trace without
    // revealing its content.
    EXPECT_EQ("[message not enciphered]\n", Content());
}
