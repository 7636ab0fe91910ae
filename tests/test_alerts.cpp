// Alert records traced for the current session through the process-wide manager.
#include "TestSupport.h"

#include "C_SessionManagerMediator.h"
#include "C_Trace_Alert.h"
#include "LtXmlLib5.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testsupport;

namespace {

// Runs each alert test on the process-wide manager, with the configuration and log files in a
// temporary directory of its own. A test activates a trace, logs alerts and compares the whole
// content log while the trace is still active. The manager and the session mediator outlive each
// test, so SetUp sets the mode, paths, enciphering and session afresh, and TearDown ends the trace
// and takes back what a test may have switched.
class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_oDir.path()));
        C_TraceManager& oManager = C_TraceManager::GetInstance();
        oManager.SetTraceMode(TRACE_STATUS_ON);
        oManager.SetTraceFileHandling(TRACE_FILE_NONE);
        oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        oManager.SetTraceFilePath(m_oDir.file("traces"));
        oManager.SetCryptTrace(false);
        C_SessionManagerMediator::GetInstance().SetCurrentSessionId("S1");
    }
    void TearDown() override {
        C_TraceManager& oManager = C_TraceManager::GetInstance();
        // Done here and not in the tests, because a failed ASSERT leaves the test body at once
        // while TearDown still runs.
        oManager.DeactivateTrace("", "", "", "");
        oManager.SetCryptTrace(false);
        oManager.ResumeTrace("");
    }
    std::string Content() const { return ReadFile(m_oDir.file("EngineLog_Content.xml")); }

    TempDir m_oDir;
    // Declared after m_oDir and so destroyed before it: log4cxx is reset while the directory with
    // its log files still exists.
    Log4cxxReset m_oReset;
};

} // namespace

TEST_F(AlertTest, AnAlertIsTracedAsOneEscapedXmlRecord) {
    C_TraceManager::GetInstance().ActivateTrace("");
    C_Trace_Alert::log("Brake pressure < 2 bar & falling");
    // An empty alert still makes a record, with an opening and a closing tag.
    C_Trace_Alert::log("");
    EXPECT_EQ("<Alert session=\"S1\">Brake pressure &lt; 2 bar &amp; falling</Alert>\n"
              "<Alert session=\"S1\"></Alert>\n",
              Content());
}

TEST_F(AlertTest, NonAsciiTextReachesTheTraceUnchanged) {
    C_TraceManager::GetInstance().ActivateTrace("");
    C_Trace_Alert::log("Temp\xC3\xA9rature \xF0\x9F\x94\xA5");
    EXPECT_EQ("<Alert session=\"S1\">Temp\xC3\xA9rature \xF0\x9F\x94\xA5</Alert>\n", Content());
}

TEST_F(AlertTest, NothingIsWrittenOutsideATraceOrForAPausedSession) {
    C_Trace_Alert::log("before activation");
    C_TraceManager::GetInstance().ActivateTrace("");
    C_TraceManager::GetInstance().PauseTrace("S1");
    C_Trace_Alert::log("paused");
    // The pause holds for S1 alone, so changing the current session is enough for the third alert
    // to be written.
    C_SessionManagerMediator::GetInstance().SetCurrentSessionId("S2");
    C_Trace_Alert::log("other session");
    EXPECT_EQ("<Alert session=\"S2\">other session</Alert>\n", Content());
}

// The alert carries the session of the mediator when it was logged, escaped as an attribute;
// with no current session it carries none.
TEST_F(AlertTest, AnAlertCarriesItsSession) {
    C_TraceManager::GetInstance().ActivateTrace("");
    // The quotes need escaping as well here, since a bare one would end the attribute value.
    C_SessionManagerMediator::GetInstance().SetCurrentSessionId("S<1>&\"x\"");
    C_Trace_Alert::log("odd session");
    C_SessionManagerMediator::GetInstance().SetCurrentSessionId("");
    C_Trace_Alert::log("no session");
    EXPECT_EQ("<Alert session=\"S&lt;1&gt;&amp;&quot;x&quot;\">odd session</Alert>\n"
              "<Alert>no session</Alert>\n",
              Content());
}

TEST_F(AlertTest, AFailedSerialisationPrintsTheErrorAndTracesAnEmptyMessage) {
    C_TraceManager::GetInstance().ActivateTrace("");
    testing::internal::CaptureStdout();
    // Armed after activation and directly before the alert, so that the alert's own serialisation
    // is the one to fail.
    LtXmlLib5::FailNextSerialisation();
    C_Trace_Alert::log("lost");
    std::fflush(stdout);
    const std::string sOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Error - serialisation failed: the record could not be written\n", sOut);
    // The empty message still passes through the appender, whose pattern adds the line end.
    EXPECT_EQ("\n", Content());
}

TEST_F(AlertTest, AnAlertIsEncipheredWhenTheManagerEnciphers) {
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    ASSERT_TRUE(oManager.Initialise());
    oManager.SetCryptTrace(true);
    oManager.ActivateTrace("");
    C_Trace_Alert::log("secret alert");
    std::string sToken = Content();
    // Also guards the next step: pop_back on an empty string is undefined.
    ASSERT_FALSE(sToken.empty());
    // Takes off the line end that the pattern wrote after the token.
    sToken.pop_back();
    std::string sClear;
    ASSERT_TRUE(oManager.DecipherData(sToken, sClear));
    // The tags come back too, so the record was enciphered as a whole and not just its text.
    EXPECT_EQ("<Alert session=\"S1\">secret alert</Alert>", sClear);
}
