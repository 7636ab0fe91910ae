// Messages that break the trace document, and a very large one: a bad record is carried in an
// Unparsed element, every other record stays XML, and no byte of any record is lost.
#include "TraceManagerDiagnostics.h"
#include "fault/FaultTrace.h"

#include <libxml/tree.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/resource.h>

using namespace faulttest;

namespace {

// Sends traces whose records break XML, or run to tens of megabytes, and checks the finished
// document as a reader would get it. A typical test passes messages to RunTrace, parses the
// finished file with Rows, and compares the element names from Names and the recovered bytes from
// Carried with what was sent. A DiagnosticCapture created before the trace runs lets HasLine check
// how many records were reported as carried. One test runs the manager in a child process under a
// file-size limit, to reach the case where even the carried form cannot be written.
class BadMessageTest : public FaultTrace {};

// The message is a std::string because one case holds a NUL byte, where a plain C string would
// end.
struct BadMessage {
    const char* sWhat;
    std::string sMessage;
};

// Ends with the open bracket: the tests append the count and "]", for example "2]", and compare
// the complete line.
const std::string kCarriedLine = "[C_TraceManager::PostProcessTraceFiles] records that are not "
                                 "well-formed XML carried in Unparsed elements[";

/// A record of a finished trace as a reader sees it: its element name and, for an Unparsed
/// element, the bytes it carries.
struct Row {
    std::string sName;
    // Holds the bytes after unescaping or Base64 decoding, so it compares directly with the
    // message sent. It stays empty for elements other than Unparsed.
    std::string sCarried;
};

/// The elements of the finished trace's root, in order; empty when it cannot be read.
std::vector<Row> Rows(const std::string& i_sPath) {
    std::vector<Row> vecRows;
    // XML_PARSE_HUGE lifts libxml2's limit of about 10 MB on a single text node, which the 50 MB
    // records exceed. The DTD named in the document is not loaded, since no option asks for it.
    xmlDocPtr pDocument =
        xmlReadFile(i_sPath.c_str(), nullptr,
                    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Recovery is not enabled, so a document that is not well-formed gives null here. The caller
    // then gets no rows, and its comparison of names fails instead of the test crashing.
    if (pDocument == nullptr) {
        return vecRows;
    }
    for (xmlNodePtr pNode = xmlDocGetRootElement(pDocument)->children; pNode != nullptr;
         pNode = pNode->next) {
        // The line feeds between records are text nodes of the root. Skipping everything but
        // elements also means that a record of plain text, such as "xml ... -->", gives no row.
        if (pNode->type != XML_ELEMENT_NODE) {
            continue;
        }
        Row oRow{reinterpret_cast<const char*>(pNode->name), ""};
        if (oRow.sName == "Unparsed") {
            // The content comes back with its references resolved, "&lt;M&gt;" as "<M>". This text
            // and the attribute value below are copies that the caller must release with xmlFree.
            xmlChar* pText = xmlNodeGetContent(pNode);
            xmlChar* pEncoding = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>("encoding"));
            oRow.sCarried = reinterpret_cast<const char*>(pText);
            // Without the attribute the text is already the message. Base64 serves bytes that XML
            // text cannot hold, such as \x01, and decoding into a std::string keeps a NUL byte
            // too.
            if (pEncoding != nullptr &&
                std::string("base64") == reinterpret_cast<char*>(pEncoding)) {
                oRow.sCarried = DecodeBase64(oRow.sCarried);
            }
            xmlFree(pEncoding);
            xmlFree(pText);
        }
        vecRows.push_back(oRow);
    }
    xmlFreeDoc(pDocument);
    return vecRows;
}

std::vector<std::string> Carried(const std::vector<Row>& i_vecRows) {
    std::vector<std::string> vecCarried;
    for (const Row& oRow : i_vecRows) {
        if (oRow.sName == "Unparsed") {
            vecCarried.push_back(oRow.sCarried);
        }
    }
    return vecCarried;
}

std::vector<std::string> Names(const std::vector<Row>& i_vecRows) {
    std::vector<std::string> vecNames;
    for (const Row& oRow : i_vecRows) {
        vecNames.push_back(oRow.sName);
    }
    return vecNames;
}

std::vector<std::string> Repeated(std::size_t i_uiCount, const std::string& i_sName) {
    return std::vector<std::string>(i_uiCount, i_sName);
}

// The first list is taken by value, so appending to it leaves the caller's list unchanged and lets
// calls be nested.
std::vector<std::string> Joined(std::vector<std::string> i_vecFirst,
                                const std::vector<std::string>& i_vecSecond) {
    i_vecFirst.insert(i_vecFirst.end(), i_vecSecond.begin(), i_vecSecond.end());
    return i_vecFirst;
}

// Looks for a line equal to the given one, not merely containing it, so a count of 1 does not
// match a line ending in "12]".
bool HasLine(DiagnosticCapture& io_oCapture, const std::string& i_sLine) {
    const auto vecTexts = io_oCapture.texts(tracemanager::diagnostics::kManagerSource);
    return std::find(vecTexts.begin(), vecTexts.end(), i_sLine) != vecTexts.end();
}

bool NoCarriedCopyLeft(const std::string& i_sLogDir) {
    const std::vector<std::string> vecEntries = ListDir(i_sLogDir);
    return std::none_of(vecEntries.begin(), vecEntries.end(), [](const std::string& i_sName) {
        // "Carried_" has 8 characters. A shorter or empty name compares as unequal instead of
        // throwing, because the position is 0.
        return i_sName.compare(0, 8, "Carried_") == 0;
    });
}

} // namespace

TEST_F(BadMessageTest, ABadMessageIsCarriedAndEveryOtherRecordStaysXml) {
    // Each case is broken for a reason of its own. The NUL case passes its length, 3 + 6 + 1 + 5 +
    // 4 = 19, because construction from the literal alone would stop after "before".
    const BadMessage aCases[] = {
        {"bare ampersand", "<M>fish & chips</M>"},
        {"bare less-than", "<M>1 < 2</M>"},
        {"unclosed element", "<M>open"},
        {"stray end tag", "</M>"},
        {"undeclared entity", "<M>&nbsp;</M>"},
        // A message cannot pull in the header or the content file.
        {"the header's entity", "<M>&data1;</M>"},
        {"the content's entity", "<M>&data2;</M>"},
        {"an XML declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
        {"a document type declaration", "<!DOCTYPE M [<!ENTITY x \"y\">]>"},
        {"control characters", "<M>bell\x07 escape\x1b form\x0c</M>"},
        {"NUL bytes", std::string("<M>before\0after</M>", 19)},
        // The tests run in the C locale, where the bytes reach the log file unchanged.
        {"invalid UTF-8", "<M>\xff\xfe lone, \xc0\xaf overlong, \xed\xa0\x80 surrogate</M>"},
    };
    int iCase = 0;
    for (const BadMessage& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        const std::string sName = "bad" + std::to_string(++iCase);
        // The loop shares one fixture, so earlier publications are dropped to make the count of 1
        // below belong to this case alone.
        Published().clear();
        DiagnosticCapture oCapture;
        RunTrace({"<M>a good record first</M>", oCase.sMessage, "<M>and one after</M>"}, sName);

        const std::string sFinished = Finished(sName);
        ASSERT_TRUE(Exists(sFinished));
        EXPECT_TRUE(IsWellFormed(sFinished));
        // Must be an ASSERT: the next line calls back(), which is undefined on an empty list.
        ASSERT_FALSE(Registry().empty());
        EXPECT_EQ(sFinished, Registry().back().m_sName);
        EXPECT_EQ(1u, Published().size());
        EXPECT_FALSE(Exists(Kept(sName)));
        EXPECT_TRUE(LogFilesGone());
        EXPECT_TRUE(NoCarriedCopyLeft(m_sLogDir));
        // The good records are XML as they were sent; the bad one comes back byte for byte.
        const std::string sText = ReadFile(sFinished);
        // Checks the raw text as well as the parsed rows, because parsing would hide a change in
        // line feeds or in the escaping of the good records.
        EXPECT_NE(std::string::npos, sText.find("<RTExecLog>\n<Start/>\n<End/>\n\n<M>a good "
                                                "record first</M>\n<Unparsed"));
        EXPECT_NE(std::string::npos, sText.find("</Unparsed>\n<M>and one after</M>\n\n"));
        const std::vector<Row> vecRows = Rows(sFinished);
        EXPECT_EQ((std::vector<std::string>{"Start", "End", "M", "Unparsed", "M"}), Names(vecRows));
        // Holds exactly one entry, so it also proves that neither good neighbour was drawn into
        // the Unparsed element.
        EXPECT_EQ(std::vector<std::string>{oCase.sMessage}, Carried(vecRows));
        EXPECT_TRUE(HasLine(oCapture, kCarriedLine + "1]"));

        // A bad record must leave the manager usable, so a further trace runs after every case,
        // under a name numbered by the case to keep the files apart.
        ExpectNextTraceWorks("next" + std::to_string(iCase));
        m_oManager.DeleteTraceFile(Finished("next" + std::to_string(iCase)));
    }
}

TEST_F(BadMessageTest, TheCarryingElementHasOneShape) {
    // One message for each form of the element. The first is only escaped. The second holds \x01,
    // so its 8 bytes are written as 12 Base64 characters: "<M>" gives PE0+, \x01 with "</" gives
    // ATwv, and "M>" gives TT4=.
    RunTrace({"<M>1 < 2 & 3 > 0</M>", "<M>\x01</M>"}, "shape");
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
              "<RTExecLog>\n<Start/>\n<End/>\n\n"
              "<Unparsed>&lt;M&gt;1 &lt; 2 &amp; 3 &gt; 0&lt;/M&gt;</Unparsed>\n"
              "<Unparsed encoding=\"base64\">PE0+ATwvTT4=</Unparsed>\n\n</RTExecLog>",
              ReadFile(Finished("shape")));
}

TEST_F(BadMessageTest, TwoAdjacentBadMessagesAreCarriedOneByOne) {
    m_oManager.SetTraceFileHandling(TRACE_FILE_UPLOAD);
    // The callback captures nothing, so it can reach only a variable with static storage. Such a
    // list outlives the test body, hence the clear before use.
    static std::vector<std::string> s_vecUploaded;
    s_vecUploaded.clear();
    m_oManager.SetFTPAddFileCallback([](const std::string& i_sLocal, const std::string&, int&) {
        s_vecUploaded.push_back(i_sLocal);
    });
    DiagnosticCapture oCapture;
    RunTrace({"<M>good</M>", "<M>a & b</M>", "<M>c < d", "<M>good again</M>"}, "two");

    const std::vector<Row> vecRows = Rows(Finished("two"));
    EXPECT_EQ((std::vector<std::string>{"Start", "End", "M", "Unparsed", "Unparsed", "M"}),
              Names(vecRows));
    // Two entries rather than one joined text: neighbouring bad records are not merged, even
    // though "<M>c < d" has no end tag.
    EXPECT_EQ((std::vector<std::string>{"<M>a & b</M>", "<M>c < d"}), Carried(vecRows));
    EXPECT_TRUE(HasLine(oCapture, kCarriedLine + "2]"));
    // The upload callback must see the finished file once and no intermediate file.
    EXPECT_EQ(std::vector<std::string>{Finished("two")}, s_vecUploaded);
    EXPECT_EQ(1u, Registry().size());
    EXPECT_EQ(1u, Published().size());
}

// A message that opens markup another message closes changes nothing in the records between
// them: each record is read on its own.
TEST_F(BadMessageTest, AMessageThatOpensMarkupHidesNoRecordAfterIt) {
    // bCloseCarried tells whether the closing message is broken when read alone. "-->" and "?>"
    // are legal in plain text, while "]]>" is forbidden there and "</Step>" has no start tag.
    const struct {
        const char* sOpen;
        const char* sClose;
        bool bCloseCarried;
    } aCases[] = {
        {"xml ... <!--", "xml ... -->", false},
        {"xml ... <![CDATA[", "xml ... ]]>", true},
        {"xml ... <?x", "xml ... ?>", false},
        {"<Step>", "</Step>", true},
    };
    int iTrace = 0;
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.sOpen);
        DiagnosticCapture oCapture;
        const std::string sName = "open" + std::to_string(iTrace++);
        RunTrace(
            {oCase.sOpen, "<M>one</M>", "<M>two</M>", "<M>three</M>", oCase.sClose, "<M>after</M>"},
            sName);
        const std::vector<Row> vecRows = Rows(Finished(sName));
        // The three M elements between the opening and closing messages must appear as elements.
        // Were the records read together, a comment or CDATA section would swallow them.
        std::vector<std::string> vecNames{"Start", "End", "Unparsed", "M", "M", "M"};
        std::vector<std::string> vecCarried{oCase.sOpen};
        if (oCase.bCloseCarried) {
            vecNames.push_back("Unparsed");
            vecCarried.push_back(oCase.sClose);
        }
        // When the closing message is not carried it is plain text, which Rows skips, so the last
        // M directly follows the other three.
        vecNames.push_back("M");
        EXPECT_EQ(vecNames, Names(vecRows));
        EXPECT_EQ(vecCarried, Carried(vecRows));
        EXPECT_TRUE(HasLine(oCapture, kCarriedLine + std::to_string(vecCarried.size()) + "]"));
    }
}

TEST_F(BadMessageTest, AnUnclosedElementCostsOneRecordNotTheRestOfTheTrace) {
    // An unclosed element stands at each end of the content, with 2000 good records between them.
    // The expected list therefore has 3 + 2000 + 1 = 2004 names.
    std::vector<std::string> vecMessages = {"<Open>"};
    for (int iRecord = 0; iRecord < 2000; ++iRecord) {
        vecMessages.push_back("<M>record " + std::to_string(iRecord) + "</M>");
    }
    vecMessages.push_back("<Late>");
    RunTrace(vecMessages, "unclosed");
    const std::vector<Row> vecRows = Rows(Finished("unclosed"));
    EXPECT_EQ(Joined(Joined({"Start", "End", "Unparsed"}, Repeated(2000, "M")), {"Unparsed"}),
              Names(vecRows));
    EXPECT_EQ((std::vector<std::string>{"<Open>", "<Late>"}), Carried(vecRows));
}

TEST_F(BadMessageTest, ABadHeaderRecordIsCarriedInTheHeader) {
    // The manager is driven directly here because the start and end records themselves must be
    // bad: an ampersand that begins no complete reference, and an element left open.
    m_oManager.ActivateTrace("<Start vehicle=\"a&b\"/>");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>content</M>", "S1", false);
    m_oManager.DeactivateTrace("<End>", "Run", "header", "");
    const std::vector<Row> vecRows = Rows(Finished("header"));
    // Both header records come before the content, though the end record was sent last.
    EXPECT_EQ((std::vector<std::string>{"Unparsed", "Unparsed", "M"}), Names(vecRows));
    EXPECT_EQ((std::vector<std::string>{"<Start vehicle=\"a&b\"/>", "<End>"}), Carried(vecRows));
}

TEST_F(BadMessageTest, WithoutLineFeedsBetweenRecordsTheWholeFileIsOneStretch) {
    // The pattern "%m" writes the message with no line feed after it, so nothing marks where one
    // record ends.
    WriteFile(m_oDir.file("log4cxx.xml"), TraceConfiguration(m_sLogDir, "%m"));
    RunTrace({"<M>good</M>", "<M>a & b</M>"}, "nofeed");
    const std::vector<Row> vecRows = Rows(Finished("nofeed"));
    EXPECT_EQ((std::vector<std::string>{"Start", "End", "Unparsed"}), Names(vecRows));
    // The good record shares the stretch with the bad one and is carried along with it. The
    // header, also one stretch, is well-formed and still gives Start and End.
    EXPECT_EQ(std::vector<std::string>{"<M>good</M><M>a & b</M>"}, Carried(vecRows));
}

TEST_F(BadMessageTest, WhenTheCarriedTraceCannotBeWrittenEitherTheRecordsAreKept) {
    // 300 kB of content is above the 200 kB limit set later, so any file that must hold this
    // record fails part-way.
    const std::string sContent = "<M>" + std::string(300 * 1024, 'c') + "</M>";
    // The limit is set inside the child, after the records were logged, since the log file itself
    // is larger than the limit. The parent then checks the files left on disk and runs a further
    // trace.
    const int iChild = RunInChild([&] {
        TestManager oManager;
        Configure(oManager);
        oManager.ActivateTrace("<Start/>");
        oManager.Trace("Content", TRACE_LEVEL_INFO, sContent, "S1", false);
        oManager.Trace("Content", TRACE_LEVEL_INFO, "<M>1 < 2</M>", "S1", false);
        // Room for neither the finished file nor a copy of the content file.
        if (!LimitFileSize(200 * 1024)) {
            return 10;
        }
        oManager.DeactivateTrace("<End/>", "Run", "full", "");
        std::list<C_TraceFile> lstRegistry;
        oManager.ListTraceFile(lstRegistry);
        // The result is a set of bits, so 3 would mean both registered and published. The value 10
        // stands apart from these sums.
        return (lstRegistry.empty() ? 0 : 1) | (Published().empty() ? 0 : 2);
    });
    EXPECT_EQ(0, iChild) << "1: registered, 2: published, 10: no limit";

    EXPECT_FALSE(Exists(Finished("full")));
    EXPECT_EQ("<Start/>\n<End/>\n", ReadFile(Kept("full") + "/EngineLog_Header.xml"));
    // The kept file holds the records as logged: the bad one is neither escaped nor wrapped.
    EXPECT_EQ(sContent + "\n<M>1 < 2</M>\n", ReadFile(Kept("full") + "/EngineLog_Content.xml"));
    EXPECT_TRUE(LogFilesGone());
    EXPECT_TRUE(NoCarriedCopyLeft(m_sLogDir));
    ExpectNextTraceWorks();
}

TEST_F(BadMessageTest, AFiftyMegabyteMessageReachesTheFinishedFileWhole) {
    std::string sText;
    sText.reserve(50u << 20);
    // Whole pieces of 34 bytes are appended, so no "&amp;" is cut. The text ends at 1542024
    // pieces, 52428816 bytes, 16 over the target.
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
    // Compares in place and as a boolean: an equality check on the strings would print both 50 MB
    // texts when it fails.
    EXPECT_TRUE(sFinished.compare(uiPos, sMessage.size(), sMessage) == 0);
    EXPECT_TRUE(IsWellFormed(Finished("large")));
    EXPECT_TRUE(LogFilesGone());
    ExpectNextTraceWorks();
}

TEST_F(BadMessageTest, AFiftyMegabyteMessageThatIsNotWellFormedIsCarriedWhole) {
    // The fault comes after 50 MB of good text, so the record looks well-formed until almost its
    // last bytes.
    const std::string sMessage = "<M>" + std::string(50u << 20, 'x') + " & </M>";
    RunTrace({sMessage, "<M>after</M>"}, "large");
    EXPECT_EQ(1u, Registry().size());
    const std::vector<Row> vecRows = Rows(Finished("large"));
    EXPECT_EQ((std::vector<std::string>{"Start", "End", "Unparsed", "M"}), Names(vecRows));
    // Again a boolean check, to keep the 50 MB message out of a failure report.
    EXPECT_TRUE(Carried(vecRows) == std::vector<std::string>{sMessage});
    ExpectNextTraceWorks();
}
