// The trace viewer: pages that `tracectl view` makes with EngineViewer.xsl, read back with
// libxml2's HTML parser, for finished traces, traces without the record wrapper, enciphered and
// damaged traces, and a trace recorded through the sample configuration.
#include "TestSupport.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

const std::string kTracectl = std::string(TRACEMANAGER_BINARY_DIR) + "/tools/tracectl";
const std::string kStyleSheet = std::string(TRACEMANAGER_SOURCE_DIR) + "/config/EngineViewer.xsl";

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n";

// A finished trace as the sample configuration makes it: header records, then content records
// in the <Record> wrapper.
const std::string kHeader = "<TraceStart date=\"2024-05-01 10:00:00\" tool=\"tracectl\"/>\n"
                            "<TraceEnd brand=\"Make One\" vin=\"VF1ABCDEF01234567\"/>\n\n";
const std::string kRecords =
    "<Record time=\"2024-05-01 10:00:01.123\" level=\"INFO\" logger=\"Content\">"
    "<Message session=\"S1\">start &amp; &lt;identify&gt;</Message></Record>\n"
    "<Record time=\"2024-05-01 10:00:02.000\" level=\"WARN\" logger=\"Content.Alert\">"
    "<Alert>Coolant temperature sensor out of range</Alert></Record>\n"
    "<Record time=\"2024-05-01 10:00:03.000\" level=\"DEBUG\" logger=\"Content.Engine\">"
    "<Value name=\"coolant\" unit=\"C\">92</Value></Record>\n"
    "<Record time=\"2024-05-01 10:00:04.000\" level=\"INFO\" logger=\"Content\">"
    "VX1:AAAAbbbbCCCC==</Record>\n"
    "<Record time=\"2024-05-01 10:00:05.000\" level=\"INFO\" logger=\"Content\">"
    "<Message session=\"S2\">second session</Message></Record>\n";
const std::string kFinishedTrace =
    kProlog + "<RTExecLog>\n" + kHeader + kRecords + "\n</RTExecLog>";

struct ViewRun {
    int m_iExitCode = -1;
    std::string m_sOut;
    std::string m_sErr;
};

std::string Quoted(const std::string& i_sWord) {
    std::string sQuoted = "'";
    for (char c : i_sWord) {
        sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sQuoted + "'";
}

// A page read back with libxml2's HTML parser, asked with XPath.
class Page {
public:
    explicit Page(const std::string& i_sPath)
        : m_pDoc(htmlReadFile(i_sPath.c_str(), "UTF-8",
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { xmlFreeDoc(m_pDoc); }

    bool Parsed() const { return m_pDoc != nullptr; }

    std::vector<std::string> Texts(const std::string& i_sXPath) const {
        std::vector<std::string> vecTexts;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> pContext(
            xmlXPathNewContext(m_pDoc), xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> pResult(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(i_sXPath.c_str()),
                                   pContext.get()),
            xmlXPathFreeObject);
        EXPECT_TRUE(pResult && pResult->type == XPATH_NODESET) << i_sXPath;
        if (!pResult || pResult->type != XPATH_NODESET || pResult->nodesetval == nullptr) {
            return vecTexts;
        }
        for (int i = 0; i < pResult->nodesetval->nodeNr; ++i) {
            xmlChar* pText = xmlNodeGetContent(pResult->nodesetval->nodeTab[i]);
            vecTexts.emplace_back(pText != nullptr ? reinterpret_cast<const char*>(pText) : "");
            xmlFree(pText);
        }
        return vecTexts;
    }

    std::string Text(const std::string& i_sXPath) const {
        const std::vector<std::string> vecTexts = Texts(i_sXPath);
        EXPECT_EQ(1u, vecTexts.size()) << i_sXPath;
        return vecTexts.empty() ? "" : vecTexts.front();
    }

    std::size_t Count(const std::string& i_sXPath) const { return Texts(i_sXPath).size(); }

    /// One column of every record row, in the order of the table: n t l s g m.
    std::vector<std::string> Column(const std::string& i_sClass) const {
        return Texts("//table[@id='records']/tbody/tr/td[@class='" + i_sClass + "']");
    }

private:
    xmlDocPtr m_pDoc;
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Exists(kTracectl)) {
            GTEST_SKIP() << "tracectl is not built (TRACEMANAGER_BUILD_TOOLS=OFF)";
        }
    }

    ViewRun View(const std::vector<std::string>& i_vecArguments) {
        std::string sCommand = Quoted(kTracectl) + " view";
        for (const std::string& sArgument : i_vecArguments) {
            sCommand += " " + Quoted(sArgument);
        }
        sCommand += " >" + Quoted(m_oDir.file("out.txt")) + " 2>" + Quoted(m_oDir.file("err.txt"));
        const int iStatus = std::system(sCommand.c_str());
        ViewRun oRun;
        oRun.m_iExitCode = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
        oRun.m_sOut = ReadFile(m_oDir.file("out.txt"));
        oRun.m_sErr = ReadFile(m_oDir.file("err.txt"));
        return oRun;
    }

    TempDir m_oDir;
};

TEST_F(ViewerTest, FinishedTraceGivesHeaderSummaryAndOneRowPerRecordInOrder) {
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);
    const ViewRun oRun = View({m_oDir.file("trace.xml")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    EXPECT_EQ(m_oDir.file("trace.html") + "\n", oRun.m_sOut);
    EXPECT_EQ("", oRun.m_sErr);
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());

    EXPECT_EQ(std::vector<std::string>({"TraceStart", "TraceEnd"}),
              oPage.Texts("//div[@id='summary']/div[@class='hrec']/h3"));
    EXPECT_EQ(std::vector<std::string>({"date", "tool", "brand", "vin"}),
              oPage.Texts("//div[@id='summary']//th"));
    EXPECT_EQ(std::vector<std::string>(
                  {"2024-05-01 10:00:00", "tracectl", "Make One", "VF1ABCDEF01234567"}),
              oPage.Texts("//div[@id='summary']//td"));

    EXPECT_EQ(std::vector<std::string>({"1", "2", "3", "4", "5"}), oPage.Column("n"));
    EXPECT_EQ(std::vector<std::string>({"2024-05-01 10:00:01.123", "2024-05-01 10:00:02.000",
                                        "2024-05-01 10:00:03.000", "2024-05-01 10:00:04.000",
                                        "2024-05-01 10:00:05.000"}),
              oPage.Column("t"));
    EXPECT_EQ(std::vector<std::string>({"INFO", "WARN", "DEBUG", "INFO", "INFO"}),
              oPage.Column("l"));
    EXPECT_EQ(std::vector<std::string>({"S1", "", "", "", "S2"}), oPage.Column("s"));
    EXPECT_EQ(std::vector<std::string>(
                  {"Content", "Content.Alert", "Content.Engine", "Content", "Content"}),
              oPage.Column("g"));
    EXPECT_EQ(std::vector<std::string>({"start & <identify>",
                                        "ALERTCoolant temperature sensor out of range",
                                        "<Value name=\"coolant\" unit=\"C\">92</Value>",
                                        "ENCIPHEREDVX1:AAAAbbbbCCCC==", "second session"}),
              oPage.Column("m"));

    // Only the alert and only the enciphered record are marked, by class and by a tag.
    EXPECT_EQ(std::vector<std::string>({"2"}),
              oPage.Texts("//tbody/tr[contains(concat(' ', @class, ' '), ' alert ')]/td[1]"));
    EXPECT_EQ(std::vector<std::string>({"4"}),
              oPage.Texts("//tbody/tr[contains(concat(' ', @class, ' '), ' enc ')]/td[1]"));
    EXPECT_EQ(1u, oPage.Count("//tbody/tr[2]/td[@class='m']/span[@class='tag alert']"));
    EXPECT_EQ(1u, oPage.Count("//tbody/tr[4]/td[@class='m']/span[@class='tag enc']"));

    // Self-contained: nothing that a browser would fetch.
    EXPECT_EQ(0u, oPage.Count("//*[@src or @href] | //link | //iframe | //object"));
    EXPECT_EQ(1u, oPage.Count("//script"));
    EXPECT_EQ(0u, oPage.Count("//*[@id='notice']"));
}

TEST_F(ViewerTest, TraceWithoutRecordWrapperStillRendersWithEmptyColumns) {
    WriteFile(m_oDir.file("bare.xml"), kProlog +
                                           "<RTExecLog>\n<TraceStart vin=\"V1\"/>\n<TraceEnd/>\n\n"
                                           "<Message session=\"S1\">hello</Message>\n"
                                           "<Alert>overheat</Alert>\n"
                                           "VX1:AAAA\nVX1:BBBB\n"
                                           "<Fault code=\"P0117\"/>\n"
                                           "\n</RTExecLog>");
    const ViewRun oRun = View({m_oDir.file("bare.xml"), "-o", m_oDir.file("page.html")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oPage(m_oDir.file("page.html"));
    EXPECT_EQ(std::vector<std::string>({"TraceStart", "TraceEnd"}),
              oPage.Texts("//div[@id='summary']/div/h3"));
    // Two enciphered messages on lines of their own are two records.
    EXPECT_EQ(std::vector<std::string>({"hello", "ALERToverheat", "ENCIPHEREDVX1:AAAA",
                                        "ENCIPHEREDVX1:BBBB", "<Fault code=\"P0117\"/>"}),
              oPage.Column("m"));
    EXPECT_EQ(std::vector<std::string>({"S1", "", "", "", ""}), oPage.Column("s"));
    EXPECT_EQ(std::vector<std::string>(5, ""), oPage.Column("t"));
    EXPECT_EQ(std::vector<std::string>(5, ""), oPage.Column("l"));
}

TEST_F(ViewerTest, DecipherShowsTheClearRecordsOfAnEncipheredTrace) {
    TestManager oManager;
    ASSERT_TRUE(oManager.Initialise());
    std::string sMessage;
    std::string sAlert;
    ASSERT_TRUE(
        oManager.CipherData("<Message session=\"S7\">VIN read &amp; checked</Message>", sMessage));
    ASSERT_TRUE(oManager.CipherData("<Alert>battery low</Alert>", sAlert));
    oManager.Uninitialise();
    WriteFile(m_oDir.file("secret.xml"),
              kProlog + "<RTExecLog>\n" + kHeader +
                  "<Record time=\"t1\" level=\"INFO\" logger=\"Content\">" + sMessage +
                  "</Record>\n<Record time=\"t2\" level=\"WARN\" logger=\"Content.Alert\">" +
                  sAlert + "</Record>\n\n</RTExecLog>");

    ASSERT_EQ(0, View({m_oDir.file("secret.xml"), "-o", m_oDir.file("closed.html")}).m_iExitCode);
    const Page oClosed(m_oDir.file("closed.html"));
    EXPECT_EQ(2u, oClosed.Count("//tbody/tr[contains(@class, 'enc')]"));
    EXPECT_EQ(std::vector<std::string>({"", ""}), oClosed.Column("s"));

    const ViewRun oRun =
        View({"--decipher", m_oDir.file("secret.xml"), "-o", m_oDir.file("open.html")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oOpen(m_oDir.file("open.html"));
    EXPECT_EQ(std::vector<std::string>({"VIN read & checked", "ALERTbattery low"}),
              oOpen.Column("m"));
    EXPECT_EQ(std::vector<std::string>({"S7", ""}), oOpen.Column("s"));
    EXPECT_EQ(0u, oOpen.Count("//tbody/tr[contains(@class, 'enc')]"));
    // The trace itself is left enciphered.
    EXPECT_NE(std::string::npos, ReadFile(m_oDir.file("secret.xml")).find("VX2:"));

    // A token that does not decipher: a clear error, and no page.
    WriteFile(m_oDir.file("damaged.xml"), kProlog + "<RTExecLog>\nVX1:AAAA\n</RTExecLog>");
    const ViewRun oDamaged = View({"--decipher", m_oDir.file("damaged.xml")});
    EXPECT_EQ(1, oDamaged.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oDamaged.m_sErr.find("tracectl: cannot decipher " + m_oDir.file("damaged.xml")))
        << oDamaged.m_sErr;
    EXPECT_FALSE(Exists(m_oDir.file("damaged.html")));
}

// Files that are not finished traces, or not well-formed: a page that says what it could not
// show, or a clear error and no page.
TEST_F(ViewerTest, FilesThatAreNotWellFormedTraces) {
    struct Case {
        const char* m_sName;
        std::string m_sText;
        int m_iExitCode;
        std::vector<std::string> m_vecRows; ///< the record column; none: no page
        const char* m_sNotice;              ///< part of the page's notice
        const char* m_sError;               ///< part of the error line
    };
    const std::vector<Case> vecCases = {
        // The content file kept in a .unresolved folder: records, but no document.
        {"kept-content",
         kRecords.substr(0, kRecords.find("<Record time=\"2024-05-01 10:00:03")),
         0,
         {"start & <identify>", "ALERTCoolant temperature sensor out of range"},
         "holds log records, not a finished trace",
         ""},
        // A kept content file with the record that stopped the trace's assembly.
        {"kept-broken",
         "<Record level=\"INFO\"><Message>one</Message></Record>\n"
         "<Record level=\"INFO\"><Fault code=\"1\"></Record>\n",
         1,
         {"one"},
         "line 2",
         "is not well-formed XML (line 2: "},
        // A finished trace cut short.
        {"truncated",
         kFinishedTrace.substr(0, kFinishedTrace.find("<Record time=\"2024-05-01 10:00:03")) +
             "<Record time=\"2024-05-01 10:00:03.000\" level=\"DEB",
         1,
         {"start & <identify>", "ALERTCoolant temperature sensor out of range"},
         "This trace is not well-formed XML (line 9: ",
         "the page shows only what could be read"},
        {"empty", "\n\n", 1, {}, "", "is empty; no page written"},
        {"prolog-only", kProlog, 1, {}, "", "is not well-formed XML (line 3: "},
    };
    for (const Case& oCase : vecCases) {
        SCOPED_TRACE(oCase.m_sName);
        const std::string sTrace = m_oDir.file(std::string(oCase.m_sName) + ".xml");
        const std::string sPage = m_oDir.file(std::string(oCase.m_sName) + ".html");
        WriteFile(sTrace, oCase.m_sText);
        const ViewRun oRun = View({sTrace});
        EXPECT_EQ(oCase.m_iExitCode, oRun.m_iExitCode) << oRun.m_sErr;
        EXPECT_NE(std::string::npos, oRun.m_sErr.find(oCase.m_sError)) << oRun.m_sErr;
        if (oCase.m_vecRows.empty()) {
            EXPECT_FALSE(Exists(sPage));
            EXPECT_EQ("", oRun.m_sOut);
            EXPECT_EQ(1, std::count(oRun.m_sErr.begin(), oRun.m_sErr.end(), '\n')) << oRun.m_sErr;
            continue;
        }
        const Page oPage(sPage);
        ASSERT_TRUE(oPage.Parsed());
        // Every record before the error, in order; recovery may add pieces of what follows.
        std::vector<std::string> vecRows = oPage.Column("m");
        if (oCase.m_iExitCode != 0 && vecRows.size() > oCase.m_vecRows.size()) {
            vecRows.resize(oCase.m_vecRows.size());
        }
        EXPECT_EQ(oCase.m_vecRows, vecRows);
        EXPECT_NE(std::string::npos, oPage.Text("//*[@id='notice']").find(oCase.m_sNotice))
            << oPage.Text("//*[@id='notice']");
    }
}

// The trace names an external DTD; it is never read, even when a file of that name is there.
TEST_F(ViewerTest, TheDocumentTypeDefinitionIsNotLoaded) {
    WriteFile(m_oDir.file("Trace.dtd"), "<!ENTITY % broken \"not a DTD");
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);
    const ViewRun oRun = View({m_oDir.file("trace.xml")});
    EXPECT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    EXPECT_EQ(5u, Page(m_oDir.file("trace.html")).Column("n").size());
}

TEST_F(ViewerTest, OutputAndStyleSheetOptions) {
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);

    const ViewRun oStdout = View({m_oDir.file("trace.xml"), "-o", "-"});
    EXPECT_EQ(0, oStdout.m_iExitCode);
    EXPECT_EQ(0u, oStdout.m_sOut.find("<!DOCTYPE html"));
    EXPECT_NE(std::string::npos, oStdout.m_sOut.find("Coolant temperature sensor"));
    EXPECT_FALSE(Exists(m_oDir.file("trace.html")));

    const ViewRun oSelf = View({m_oDir.file("trace.xml"), "-o", m_oDir.file("trace.xml")});
    EXPECT_EQ(2, oSelf.m_iExitCode);
    EXPECT_EQ(kFinishedTrace, ReadFile(m_oDir.file("trace.xml")));

    const ViewRun oNoDir = View({m_oDir.file("trace.xml"), "-o", m_oDir.file("none/page.html")});
    EXPECT_EQ(1, oNoDir.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oNoDir.m_sErr.find("cannot write " + m_oDir.file("none/page.html")));

    for (const auto& vecArguments : std::vector<std::vector<std::string>>{
             {m_oDir.file("missing.xml")}, {"--decipher", m_oDir.file("missing.xml")}}) {
        const ViewRun oMissing = View(vecArguments);
        EXPECT_EQ(1, oMissing.m_iExitCode);
        EXPECT_NE(std::string::npos,
                  oMissing.m_sErr.find("cannot read " + m_oDir.file("missing.xml") +
                                       ": No such file or directory"))
            << oMissing.m_sErr;
    }

    // --xsl comes before the installed style sheet.
    WriteFile(m_oDir.file("count.xsl"),
              "<xsl:stylesheet version=\"1.0\" "
              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:output method=\"html\"/><xsl:template match=\"/\"><p id=\"n\">"
              "<xsl:value-of select=\"count(/*/Record)\"/></p></xsl:template>"
              "</xsl:stylesheet>");
    ASSERT_EQ(0, View({"--xsl", m_oDir.file("count.xsl"), m_oDir.file("trace.xml")}).m_iExitCode);
    EXPECT_EQ("5", Page(m_oDir.file("trace.html")).Text("//p[@id='n']"));

    WriteFile(m_oDir.file("broken.xsl"), "<xsl:stylesheet");
    const ViewRun oBroken = View({"--xsl", m_oDir.file("broken.xsl"), m_oDir.file("trace.xml"),
                                  "-o", m_oDir.file("other.html")});
    EXPECT_EQ(1, oBroken.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oBroken.m_sErr.find("cannot read the style sheet " + m_oDir.file("broken.xsl")));
    EXPECT_FALSE(Exists(m_oDir.file("other.html")));
}

// A trace recorded through the sample configuration, with the real log4cxx: every content
// record comes wrapped with its time, level and logger, and the page shows them.
TEST_F(ViewerTest, SampleConfigurationRecordsCarryTimeLevelAndLogger) {
    Log4cxxReset oReset;
    std::string sConfig = ReadFile(std::string(TRACEMANAGER_SOURCE_DIR) + "/config/log4cxx.xml");
    const std::string sRelative = "value=\"logs/";
    for (std::size_t uiPos = 0; (uiPos = sConfig.find(sRelative, uiPos)) != std::string::npos;) {
        sConfig.replace(uiPos, sRelative.size(), "value=\"" + m_oDir.file("logs/"));
    }
    WriteFile(m_oDir.file("log4cxx.xml"), sConfig);
    {
        TestManager oManager;
        oManager.SetTraceMode(TRACE_STATUS_ON);
        oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        oManager.SetTraceFilePath(m_oDir.file("traces"));
        oManager.SetTraceFilenameFormat("trace");
        oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        oManager.SetStyleSheet("EngineViewer.xsl");
        oManager.ActivateTrace("<TraceStart vin=\"VF1\"/>");
        oManager.Trace("Content", TRACE_LEVEL_DEFAULT,
                       "<Message session=\"S1\">a \"quoted\" &amp; &gt; text</Message>", "S1",
                       false);
        oManager.Trace("Content.Alert", TRACE_LEVEL_WARNING, "<Alert>overheat</Alert>", "S1",
                       false);
        oManager.Trace("Content", TRACE_LEVEL_DEBUG, "<Value>92</Value>", "S1", false);
        oManager.DeactivateTrace("<TraceEnd/>", "B", "I", "VIN");
    }
    const std::string sTrace = m_oDir.file("traces/trace.xml");
    ASSERT_TRUE(Exists(sTrace)) << "the trace was not assembled";
    EXPECT_NE(
        std::string::npos,
        ReadFile(sTrace).find("<?xml-stylesheet type=\"text/xsl\" href=\"EngineViewer.xsl\"?>"));

    const ViewRun oRun = View({sTrace});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oPage(m_oDir.file("traces/trace.html"));
    EXPECT_EQ(std::vector<std::string>({"TraceStart", "TraceEnd"}),
              oPage.Texts("//div[@id='summary']/div/h3"));
    EXPECT_EQ(std::vector<std::string>({"INFO", "WARN", "DEBUG"}), oPage.Column("l"));
    EXPECT_EQ(std::vector<std::string>({"Content", "Content.Alert", "Content"}), oPage.Column("g"));
    EXPECT_EQ(std::vector<std::string>({"S1", "", ""}), oPage.Column("s"));
    EXPECT_EQ(
        std::vector<std::string>({"a \"quoted\" & > text", "ALERToverheat", "<Value>92</Value>"}),
        oPage.Column("m"));
    const std::regex oTime("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
    for (const std::string& sTime : oPage.Column("t")) {
        EXPECT_TRUE(std::regex_match(sTime, oTime)) << sTime;
    }
    EXPECT_EQ(std::vector<std::string>({"2"}),
              oPage.Texts("//tbody/tr[contains(@class, 'alert')]/td[1]"));
}

} // namespace
