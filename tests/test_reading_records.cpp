// The reading library's reader: every form a trace takes gives the same records, in the one
// model, and a hostile file ends in a status, never a crash.
#include "RecordJson.h"
#include "TestSupport.h"
#include "TokenRule.h"
#include "TraceRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracectl {
namespace {

const char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\">\n";
const char kBody[] =
    "<RTExecLog>\n"
    "<TraceStart tool=\"test\"/>\n"
    "<Record time=\"2026-01-01 10:00:00.000\" level=\"INFO\" logger=\"Content\">"
    "<Message session=\"S1\" step=\"1\">first &amp; only</Message></Record>\n"
    "<Record time=\"2026-01-01 10:00:01.000\" level=\"WARN\" logger=\"Content.Alert\">"
    "<Alert session=\"S2\">hot</Alert></Record>\n"
    "a text record\n"
    "</RTExecLog>\n";
// The content written by log4cxx's XMLLayout, whose message is the host's markup in CDATA.
const char kXmlLayout[] =
    "<RTExecLog xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
    "<TraceStart tool=\"test\"/>\n"
    "<log4j:event logger=\"Content\" timestamp=\"1767261600000\" level=\"INFO\" thread=\"7\">"
    "<log4j:message><![CDATA[<Message session=\"S1\" step=\"1\">first &amp; only</Message>]]>"
    "</log4j:message></log4j:event>\n"
    "<log4j:event logger=\"Content.Alert\" timestamp=\"1767261601000\" level=\"WARN\" thread=\"7\">"
    "<log4j:message><![CDATA[<Alert session=\"S2\">hot</Alert>]]></log4j:message></log4j:event>\n"
    "a text record\n"
    "</RTExecLog>\n";

struct Read {
    ReadResult m_oResult;
    std::vector<TraceRecord> m_vecRecords;
};

Read ReadFile(const std::string& i_sPath, ReadOptions i_oOptions = ReadOptions()) {
    Read oRead;
    oRead.m_oResult = ReadTrace(i_sPath, i_oOptions, [&](const TraceRecord& i_oRecord) {
        oRead.m_vecRecords.push_back(i_oRecord);
    });
    return oRead;
}

// The same trace with and without its prolog, as a log file and through XMLLayout: one header
// record and the same three content records, with the same fields.
TEST(ReadingRecords, EveryFormGivesTheSameRecords) {
    testsupport::TempDir oDir;
    const std::string sLogBody = std::string(kBody).substr(std::string(kBody).find("<Record"));
    const std::vector<std::pair<const char*, std::string>> vecForms = {
        {"with prolog", std::string(kProlog) + kBody},
        {"without prolog", kBody},
        {"xml layout", kXmlLayout},
        {"log file",
         "<TraceStart tool=\"test\"/>\n" + sLogBody.substr(0, sLogBody.find("</RTExecLog>"))},
    };
    for (const auto& oForm : vecForms) {
        SCOPED_TRACE(oForm.first);
        testsupport::WriteFile(oDir.file("trace.xml"), oForm.second);
        const Read oRead = ReadFile(oDir.file("trace.xml"));
        ASSERT_TRUE(oRead.m_oResult) << oRead.m_oResult.m_sMessage;
        ASSERT_EQ(4u, oRead.m_vecRecords.size());
        const TraceRecord& oHeader = oRead.m_vecRecords[0];
        EXPECT_TRUE(oHeader.m_bHeader);
        EXPECT_EQ("TraceStart", oHeader.m_sElement);
        const TraceRecord& oFirst = oRead.m_vecRecords[1];
        EXPECT_FALSE(oFirst.m_bHeader);
        EXPECT_EQ(2u, oFirst.m_uiIndex);
        EXPECT_EQ("2026-01-01 10:00:00.000", oFirst.m_sTime);
        EXPECT_EQ("INFO", oFirst.m_sLevel);
        EXPECT_EQ("Content", oFirst.m_sLogger);
        EXPECT_EQ("S1", oFirst.m_sSession);
        EXPECT_EQ("Message", oFirst.m_sElement);
        EXPECT_EQ("first & only", oFirst.m_sText);
        ASSERT_EQ(2u, oFirst.m_vecAttributes.size());
        EXPECT_EQ("step", oFirst.m_vecAttributes[1].first);
        const TraceRecord& oAlert = oRead.m_vecRecords[2];
        EXPECT_EQ("WARN", oAlert.m_sLevel);
        EXPECT_EQ("S2", oAlert.m_sSession);
        EXPECT_NE(0u, oAlert.m_uiMarks & kRowAlert);
        EXPECT_EQ("a text record", oRead.m_vecRecords[3].m_sText);
    }
}

// The markup of a record reads back as the same record: escaped as the trace has it.
TEST(ReadingRecords, MarkupIsEscapedAsInTheTrace) {
    testsupport::TempDir oDir;
    testsupport::WriteFile(
        oDir.file("trace.xml"),
        "<RTExecLog><Record level=\"a&quot;b\"><Message>x &lt; y</Message></Record>"
        "</RTExecLog>");
    ReadOptions oOptions;
    oOptions.m_bMarkup = true;
    const Read oRead = ReadFile(oDir.file("trace.xml"), oOptions);
    ASSERT_EQ(1u, oRead.m_vecRecords.size());
    EXPECT_EQ("<Record level=\"a&quot;b\"><Message>x &lt; y</Message></Record>",
              oRead.m_vecRecords[0].m_sXml);
}

// The filter hook drops records before the sink; the others keep their place in the trace.
TEST(ReadingRecords, FilterKeepsTheTracesNumbers) {
    testsupport::TempDir oDir;
    testsupport::WriteFile(oDir.file("trace.xml"), kBody);
    ReadOptions oOptions;
    oOptions.m_fnFilter = [](const TraceRecord& i_oRecord) { return i_oRecord.m_sLevel == "WARN"; };
    const Read oRead = ReadFile(oDir.file("trace.xml"), oOptions);
    ASSERT_EQ(1u, oRead.m_vecRecords.size());
    EXPECT_EQ(3u, oRead.m_vecRecords[0].m_uiIndex);
}

// What is no trace ends in a status with a message naming the input; records before a fault
// have been passed on.
TEST(ReadingRecords, FaultsAreStatusesWithMessages) {
    testsupport::TempDir oDir;
    const Read oMissing = ReadFile(oDir.file("missing.xml"));
    EXPECT_EQ(ReadStatus::kNoInput, oMissing.m_oResult.m_eStatus);
    EXPECT_EQ("cannot read " + oDir.file("missing.xml") + ": No such file or directory",
              oMissing.m_oResult.m_sMessage);
    EXPECT_EQ(ReadStatus::kNoInput, ReadFile(oDir.path()).m_oResult.m_eStatus);

    testsupport::WriteFile(oDir.file("cut.xml"),
                           std::string(kBody).substr(
                               0, std::string(kBody).find("<Record time=\"2026-01-01 10:00:01")) +
                               "<Record>");
    const Read oCut = ReadFile(oDir.file("cut.xml"));
    EXPECT_EQ(ReadStatus::kMalformed, oCut.m_oResult.m_eStatus);
    EXPECT_EQ(0u, oCut.m_oResult.m_sMessage.find(oDir.file("cut.xml") + ": not well-formed XML"))
        << oCut.m_oResult.m_sMessage;
    EXPECT_EQ(2u, oCut.m_vecRecords.size());

    testsupport::WriteFile(
        oDir.file("bomb.xml"),
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<r><m>&b;</m></r>");
    const Read oBomb = ReadFile(oDir.file("bomb.xml"));
    EXPECT_EQ(ReadStatus::kMalformed, oBomb.m_oResult.m_eStatus);
    EXPECT_NE(std::string::npos, oBomb.m_oResult.m_sMessage.find("entity"));
}

// A record nested deeper than anything walks it is cut, not followed down: no stack overflow.
TEST(ReadingRecords, DeepRecordIsCutNotRecursed) {
    testsupport::TempDir oDir;
    const std::size_t uiDepth = 200000;
    std::string sTrace = "<RTExecLog><Record level=\"INFO\">";
    for (std::size_t i = 0; i < uiDepth; ++i) {
        sTrace += "<d>";
    }
    for (std::size_t i = 0; i < uiDepth; ++i) {
        sTrace += "</d>";
    }
    sTrace += "</Record></RTExecLog>";
    testsupport::WriteFile(oDir.file("deep.xml"), sTrace);
    ReadOptions oOptions;
    oOptions.m_bMarkup = true;
    const Read oRead = ReadFile(oDir.file("deep.xml"), oOptions);
    ASSERT_TRUE(oRead.m_oResult) << oRead.m_oResult.m_sMessage;
    ASSERT_EQ(1u, oRead.m_vecRecords.size());
    EXPECT_NE(0u, oRead.m_vecRecords[0].m_uiMarks & kRowCut);
}

TEST(ReadingTokens, OneRuleForWhatATokenIs) {
    const std::vector<std::pair<const char*, int>> vecCases = {
        {"VX2:AAEC", 2},
        {"  VX1:AAEC==\n", 1},
        {"VX3:AAEC", 3},
        {"VX12:AA", 12},
        {"VX:AAEC", 0},
        {"VX2AAEC", 0},
        {"VX2:AA EC", 0},
        {"VX2:AA<", 0},
        {"vx2:AAEC", 0},
        {"VX0:AA", 0},
        {"a VX2:AA", 0},
        {"", 0},
        {"VX99999999999999999999:A", 2147483647},
    };
    for (const auto& oCase : vecCases) {
        EXPECT_EQ(oCase.second, TokenVersion(oCase.first)) << oCase.first;
    }
    EXPECT_TRUE(IsKnownTokenVersion(2));
    EXPECT_TRUE(IsKnownTokenVersion(3));
    EXPECT_FALSE(IsKnownTokenVersion(4));
}

// A token the reader is not asked to decipher stays as it is, and its record says so.
TEST(ReadingTokens, UndecipheredTokenMarksItsRecord) {
    testsupport::TempDir oDir;
    testsupport::WriteFile(
        oDir.file("trace.xml"),
        "<RTExecLog><Record level=\"INFO\">VX3:AAEC</Record>\nVX2:AAEC\n</RTExecLog>");
    const Read oRead = ReadFile(oDir.file("trace.xml"));
    ASSERT_EQ(2u, oRead.m_vecRecords.size());
    EXPECT_TRUE(oRead.m_vecRecords[0].Enciphered());
    EXPECT_TRUE(oRead.m_vecRecords[1].Enciphered());
}

// The one JSON writer: valid UTF-8 whatever the trace holds, and in a page's script nothing that
// ends the element or a line of the script.
TEST(ReadingJson, StringsForAStreamAndForAScript) {
    struct Case {
        std::string m_sText;
        const char* m_sStream;
        const char* m_sScript;
    };
    const std::vector<Case> vecCases = {
        {"plain", "\"plain\"", "\"plain\""},
        {"a\"b\\c\n\t\x01", "\"a\\\"b\\\\c\\n\\t\\u0001\"", "\"a\\\"b\\\\c\\n\\t\\u0001\""},
        {"</script>&", "\"</script>&\"", "\"\\u003c/script\\u003e\\u0026\""},
        {"caf\xC3\xA9 \xFF!", "\"caf\xC3\xA9 \xEF\xBF\xBD!\"", "\"caf\xC3\xA9 \xEF\xBF\xBD!\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\"", "\"\\u2028\""},
        {"cut \xC3", "\"cut \xEF\xBF\xBD\"", "\"cut \xEF\xBF\xBD\""},
    };
    for (const Case& oCase : vecCases) {
        EXPECT_EQ(oCase.m_sStream, JsonString(oCase.m_sText)) << oCase.m_sText;
        std::string sScript;
        AppendJsonString(oCase.m_sText, sScript, E_JsonPlace::kScript);
        EXPECT_EQ(oCase.m_sScript, sScript) << oCase.m_sText;
    }
}

// Long runs of plain text are passed over several bytes at a time: a byte that needs escaping is
// found wherever it stands in such a run.
TEST(ReadingJson, EveryByteFoundAnywhereInALongRun) {
    for (int iByte = 0; iByte < 256; ++iByte) {
        const std::string sAlone = JsonString(std::string(1, static_cast<char>(iByte)));
        const std::string sEscaped = sAlone.substr(1, sAlone.size() - 2);
        for (std::size_t uiAt = 0; uiAt < 17; ++uiAt) {
            const std::string sBefore(uiAt, 'x');
            const std::string sAfter(23 - uiAt, 'y');
            EXPECT_EQ("\"" + sBefore + sEscaped + sAfter + "\"",
                      JsonString(sBefore + static_cast<char>(iByte) + sAfter))
                << "byte " << iByte << " at " << uiAt;
        }
    }
}

} // namespace
} // namespace tracectl
