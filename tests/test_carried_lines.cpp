// What `tracectl record` keeps of a script instead of its lines: each command handed on as the
// whole script is checked, and the xml lines whose records are carried as text, counted and
// named in the warning with the header options the finished file carried.
#include "TestSupport.h"

#include "record/CarriedRecords.h"
#include "record/ScriptReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Every command reaches the callback in order, comments and blank lines do not, and a malformed
// script is refused with the same lines ReadScript gives.
TEST(ScriptCheck, HandsOnEachCommandAndRefusesAsReadScript) {
    std::istringstream oGood(
        "# comment\nsession S1\n\nmsg info S1 Content a\nxml 2 - Content <x/>\n");
    std::vector<std::size_t> vecLines;
    std::string sError;
    EXPECT_TRUE(tracectl::CheckScript(
        oGood, "good.trace",
        [&](const tracectl::ScriptLine& i_oLine) { vecLines.push_back(i_oLine.m_uiLineNumber); },
        sError));
    EXPECT_EQ((std::vector<std::size_t>{2, 4, 5}), vecLines);

    const std::string sBad = "msg info - Content a\nbogus\nxml info - Content\n";
    std::istringstream oChecked(sBad);
    std::istringstream oRead(sBad);
    std::string sReadError;
    std::vector<tracectl::ScriptLine> vecRead;
    EXPECT_FALSE(tracectl::CheckScript(
        oChecked, "bad.trace", [](const tracectl::ScriptLine&) {}, sError));
    EXPECT_FALSE(tracectl::ReadScript(oRead, "bad.trace", vecRead, sReadError));
    EXPECT_EQ(sReadError, sError);
    EXPECT_NE(std::string::npos, sError.find("bad.trace:2: unknown command 'bogus'")) << sError;

    // A callback that throws makes the check fail instead of escaping it.
    std::istringstream oThrowing("msg info - Content a\n");
    EXPECT_FALSE(tracectl::CheckScript(
        oThrowing, "t.trace", [](const tracectl::ScriptLine&) { throw 1; }, sError));
}

tracectl::ScriptLine Line(tracectl::E_ScriptCommand i_eCommand, std::size_t i_uiNumber,
                          const std::string& i_sText) {
    tracectl::ScriptLine oLine;
    oLine.m_eCommand = i_eCommand;
    oLine.m_uiLineNumber = i_uiNumber;
    oLine.m_sText = i_sText;
    return oLine;
}

// Only xml lines that are not well-formed XML content count; the first few are named.
TEST(CarriedLines, CountsTheXmlLinesThatAreNotWellFormedContent) {
    const std::pair<const char*, bool> aCases[] = {
        {"<ok/>", false},
        {"plain text &amp; an entity", false},
        {"<a><b/></a> and <c/>", false},
        {"<broken", true},
        {"</Record>", true},
        {"&nbsp;", true},
        {"<?xml version=\"1.0\"?><x/>", true},
        {"<!DOCTYPE x><x/>", true},
        {"<a></b>", true},
    };
    tracectl::C_CarriedLines oLines;
    std::size_t uiNumber = 0;
    std::vector<std::size_t> vecExpected;
    for (const auto& oCase : aCases) {
        oLines.Note(Line(tracectl::E_ScriptCommand::Xml, ++uiNumber, oCase.first));
        if (oCase.second) {
            vecExpected.push_back(uiNumber);
        }
        // The same text in a msg line is escaped by tracectl: never carried.
        oLines.Note(Line(tracectl::E_ScriptCommand::Message, ++uiNumber, oCase.first));
    }
    EXPECT_EQ(vecExpected.size(), oLines.Count());
    EXPECT_EQ(vecExpected, oLines.First());

    for (int iIndex = 0; iIndex < 20; ++iIndex) {
        oLines.Note(Line(tracectl::E_ScriptCommand::Xml, ++uiNumber, "<broken"));
    }
    EXPECT_EQ(vecExpected.size() + 20, oLines.Count());
    EXPECT_EQ(tracectl::C_CarriedLines::kNamedLines, oLines.First().size());
}

// The warning names the header options among the carried records of the finished file (not a
// text inside a record), then the script lines, cut after ten with the count of the rest.
TEST(CarriedLines, TheWarningNamesHeadersThenLines) {
    TempDir oDir;
    const std::string sTrace = oDir.file("trace.xml");
    WriteFile(sTrace, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RTExecLog>\n"
                      "<Record logger=\"Content\"><Unparsed>&lt;S a=1/&gt;</Unparsed></Record>\n"
                      "<Unparsed>&lt;E b=2/&gt;</Unparsed>\n"
                      "<Unparsed>&lt;broken</Unparsed>\n</RTExecLog>\n");
    tracectl::RecordOptions oOptions;
    oOptions.m_sScript = "s.trace";
    oOptions.m_bHeaderStart = true;
    oOptions.m_sHeaderStart = "<S a=1/>";
    oOptions.m_bHeaderEnd = true;
    oOptions.m_sHeaderEnd = "<E b=2/>";
    tracectl::C_CarriedLines oLines;
    for (std::size_t uiNumber = 1; uiNumber <= 12; ++uiNumber) {
        oLines.Note(Line(tracectl::E_ScriptCommand::Xml, uiNumber * 2, "<broken"));
    }

    ::testing::internal::CaptureStderr();
    tracectl::WarnCarriedRecords(13, sTrace, oOptions, oLines);
    tracectl::WarnCarriedRecords(0, sTrace, oOptions, oLines);
    EXPECT_EQ("tracectl: warning: 13 record(s) are not well-formed XML and are carried as text in "
              "<Unparsed> elements of the trace file: --header-end, s.trace:2, s.trace:4, "
              "s.trace:6, s.trace:8, s.trace:10, s.trace:12, s.trace:14, s.trace:16, s.trace:18 "
              "and 3 more\n",
              ::testing::internal::GetCapturedStderr());
}

} // namespace
