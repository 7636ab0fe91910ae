// Messages that break the trace document, and a very large one: no record is lost and the next
// trace of the same host still gives its finished file.
#include "fault/FaultTrace.h"

#include <algorithm>

using namespace faulttest;

namespace {

class BadMessageTest : public FaultTrace {};

struct BadMessage {
    const char* sWhat;
    std::string sMessage;
};

const std::string kDiagnosticPrefix =
    "[C_TraceManager::PostProcessTraceFiles] trace file not produced, records kept in[";

} // namespace

TEST_F(BadMessageTest, AMessageThatIsNotWellFormedKeepsTheTraceAndTheNextOneWorks) {
    const BadMessage aCases[] = {
        {"bare ampersand", "<M>fish & chips</M>"},
        {"bare less-than", "<M>1 < 2</M>"},
        {"unclosed element", "<M>open"},
        {"control characters", "<M>bell\x07 escape\x1b form\x0c</M>"},
        {"NUL bytes", std::string("<M>before\0after</M>", 19)},
        // The tests run in the C locale, where the bytes reach the log file unchanged.
        {"invalid UTF-8", "<M>\xff\xfe lone, \xc0\xaf overlong, \xed\xa0\x80 surrogate</M>"},
    };
    int iCase = 0;
    for (const BadMessage& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        const std::string sName = "bad" + std::to_string(++iCase);
        Published().clear();
        DiagnosticCapture oCapture;
        RunTrace({"<M>a good record first</M>", oCase.sMessage}, sName);

        EXPECT_FALSE(Exists(Finished(sName)));
        EXPECT_TRUE(Registry().empty());
        EXPECT_TRUE(Published().empty());
        EXPECT_TRUE(LogFilesGone());
        // Every record is kept byte for byte, beside the traces.
        EXPECT_EQ("<M>a good record first</M>\n" + oCase.sMessage + "\n",
                  ReadFile(Kept(sName) + "/EngineLog_Content.xml"));
        EXPECT_EQ("<Start/>\n<End/>\n", ReadFile(Kept(sName) + "/EngineLog_Header.xml"));
        EXPECT_TRUE(Exists(Kept(sName) + "/EngineLog_Wrapper.xml"));
        const auto vecTexts = oCapture.texts("src/C_TraceManager");
        EXPECT_NE(vecTexts.end(), std::find(vecTexts.begin(), vecTexts.end(),
                                            kDiagnosticPrefix + Kept(sName) + "]"));

        ExpectNextTraceWorks("next" + std::to_string(iCase));
        m_oManager.DeleteTraceFile(Finished("next" + std::to_string(iCase)));
    }
}

TEST_F(BadMessageTest, AFiftyMegabyteMessageReachesTheFinishedFileWhole) {
    std::string sText;
    sText.reserve(50u << 20);
    while (sText.size() < (50u << 20)) {
        sText += "0123456789 record text &amp; more ";
    }
    const std::string sMessage = "<M>" + sText + "</M>";
    RunTrace({sMessage}, "large");

    const std::string sFinished = ReadFile(Finished("large"));
    EXPECT_EQ(1u, Registry().size());
    // The escaped ampersands come out escaped again, so the record is unchanged.
    const std::string::size_type uiPos = sFinished.find("<M>");
    ASSERT_NE(std::string::npos, uiPos);
    EXPECT_TRUE(sFinished.compare(uiPos, sMessage.size(), sMessage) == 0);
    EXPECT_TRUE(IsWellFormed(Finished("large")));
    EXPECT_TRUE(LogFilesGone());
    ExpectNextTraceWorks();
}

TEST_F(BadMessageTest, AFiftyMegabyteMessageThatIsNotWellFormedIsKeptWhole) {
    const std::string sMessage = "<M>" + std::string(50u << 20, 'x') + " & </M>";
    RunTrace({sMessage}, "large");
    EXPECT_FALSE(Exists(Finished("large")));
    EXPECT_TRUE(Registry().empty());
    EXPECT_TRUE(ReadFile(Kept("large") + "/EngineLog_Content.xml") == sMessage + "\n");
    ExpectNextTraceWorks();
}
