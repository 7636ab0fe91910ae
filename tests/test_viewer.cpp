// The trace viewer: pages that `tracectl view` writes, read back with libxml2's HTML parser and
// their records' data decoded, for finished traces of both layouts (the sample configuration's
// <Record> wrapper and log4cxx's XMLLayout), traces without a wrapper, enciphered, damaged and
// hostile files, and traces recorded through real log4cxx configurations.
#include "TestSupport.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The tests run the built program as a separate process, so they see just what a user sees: exit
// code, two output streams and files. SetUp() skips a test when nothing exists at this path.
const std::string kTracectl = std::string(TRACEMANAGER_BINARY_DIR) + "/tools/tracectl";
const std::string kStyleSheet = std::string(TRACEMANAGER_SOURCE_DIR) + "/config/EngineViewer.xsl";

const std::string kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n";

// A finished trace as the sample configuration makes it: header records, then content records
// in the <Record> wrapper.
const std::string kHeader = "<TraceStart date=\"2024-05-01 10:00:00\" tool=\"tracectl\"/>\n"
                            "<TraceEnd brand=\"Make One\" vin=\"VF1ABCDEF01234567\"/>\n\n";
// Five records, one per line, that differ in what the viewer must do: decode entities, mark an
// alert, keep an element's markup, mark an enciphered token, and show a second session. Some tests
// cut this text at the third record's time attribute, so that time must stay unique.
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

// What one run of the program leaves behind, as collected by View().
struct ViewRun {
    // Stays -1 unless the shell exited normally, and so matches none of the exit codes the tests
    // expect.
    int m_iExitCode = -1;
    std::string m_sOut;
    std::string m_sErr;
};

// Makes a word that the shell passes on unchanged. Inside single quotes only the quote itself is
// special, so it is written as a closing quote, an escaped quote and an opening quote: a'b becomes
// 'a'\''b'.
std::string Quoted(const std::string& i_sWord) {
    std::string sQuoted = "'";
    for (char c : i_sWord) {
        sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sQuoted + "'";
}

// Just enough JSON for the page's data: arrays, objects, strings, numbers.
struct Json {
    // Tells which of the fields below holds the value; the others keep their defaults. A
    // default-made value is Null, which is also what a lookup of an absent key gives.
    enum class Kind { Null, Number, String, Array, Object } m_eKind = Kind::Null;
    double m_dNumber = 0;
    std::string m_sText;
    std::vector<Json> m_vecItems;
    // Members stay in the order of the text and a repeated key is stored again; operator[] then
    // finds the first one.
    std::vector<std::pair<std::string, Json>> m_vecMembers;

    // Looks a key up by linear search. An absent key gives a shared Null value instead of an
    // error, so a chained read such as oNames["records"].m_dNumber yields 0 when the member is
    // missing. The reference points into this object and lasts no longer than it does.
    const Json& operator[](const std::string& i_sKey) const {
        static const Json oNull;
        for (const auto& oMember : m_vecMembers) {
            if (oMember.first == i_sKey) {
                return oMember.second;
            }
        }
        return oNull;
    }
};

// A recursive reader with one cursor, m_uiPos, that every method moves forward. A failure is
// returned as false up the whole call chain and may leave the output value partly filled. The
// cursor is not reset, so one reader serves one Read().
class JsonReader {
public:
    explicit JsonReader(const std::string& i_sText) : m_sText(i_sText) {}

    // Succeeds only when the text is a single value with nothing but white space after it. Data
    // with a stray tail, such as "[1] x", is refused although its first value reads well.
    bool Read(Json& o_oValue) {
        const bool bRead = Value(o_oValue);
        Space();
        return bRead && m_uiPos == m_sText.size();
    }

private:
    // The cast matters: std::isspace is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    void Space() {
        while (m_uiPos < m_sText.size() &&
               std::isspace(static_cast<unsigned char>(m_sText[m_uiPos]))) {
            ++m_uiPos;
        }
    }
    // Chooses by the first character after white space: a quote starts a string, a bracket or
    // brace a container, and the rest must be a number. On success the cursor stands just behind
    // the value, which the container loop relies on to find its comma or closing mark.
    bool Value(Json& o_oValue) {
        Space();
        if (m_uiPos >= m_sText.size()) {
            return false;
        }
        const char c = m_sText[m_uiPos];
        if (c == '"') {
            o_oValue.m_eKind = Json::Kind::String;
            return String(o_oValue.m_sText);
        }
        if (c == '[' || c == '{') {
            // Arrays and objects share one loop; this flag picks the closing character and whether
            // a key and colon come before each value.
            const bool bArray = c == '[';
            o_oValue.m_eKind = bArray ? Json::Kind::Array : Json::Kind::Object;
            ++m_uiPos;
            Space();
            // Empty containers must be handled before the loop, because the loop demands an item
            // on every turn. For the same reason a trailing comma fails: in "[1,]" the call to
            // Value() after the comma meets the closing bracket and returns false.
            if (m_uiPos < m_sText.size() && m_sText[m_uiPos] == (bArray ? ']' : '}')) {
                ++m_uiPos;
                return true;
            }
            for (;;) {
                Json oItem;
                if (bArray) {
                    if (!Value(oItem)) {
                        return false;
                    }
                    o_oValue.m_vecItems.push_back(std::move(oItem));
                } else {
                    std::string sKey;
                    Space();
                    if (!String(sKey)) {
                        return false;
                    }
                    Space();
                    // The order of the three tests counts: the bound is checked first, then the
                    // colon is read and passed, and only then is the member's value read from
                    // behind it.
                    if (m_uiPos >= m_sText.size() || m_sText[m_uiPos++] != ':' || !Value(oItem)) {
                        return false;
                    }
                    o_oValue.m_vecMembers.emplace_back(sKey, std::move(oItem));
                }
                Space();
                if (m_uiPos >= m_sText.size()) {
                    return false;
                }
                // Reads and passes the character after an item. In "[1,2]" it is a comma after 1,
                // so the loop turns again, and the closing bracket after 2, which ends the array.
                const char cNext = m_sText[m_uiPos++];
                if (cNext == (bArray ? ']' : '}')) {
                    return true;
                }
                if (cNext != ',') {
                    return false;
                }
            }
        }
        // Takes the longest run of characters that can occur in a number and leaves its meaning to
        // std::stod. The words true, false and null begin with letters outside this set, give an
        // empty run and are refused; the page's data is expected to do without them.
        std::size_t uiEnd = m_uiPos;
        while (uiEnd < m_sText.size() &&
               std::strchr("-+.eE0123456789", m_sText[uiEnd]) != nullptr) {
            ++uiEnd;
        }
        if (uiEnd == m_uiPos) {
            return false;
        }
        o_oValue.m_eKind = Json::Kind::Number;
        o_oValue.m_dNumber = std::stod(m_sText.substr(m_uiPos, uiEnd - m_uiPos));
        m_uiPos = uiEnd;
        return true;
    }
    // Appends one code as UTF-8. The code comes from four hex digits, so it is at most 0xFFFF and
    // three bytes are enough. For 0x2028 the last branch gives 0xE0|0x2, 0x80|0x00 and 0x80|0x28,
    // the bytes E2 80 A8.
    static void Utf8(unsigned i_uiCode, std::string& io_sText) {
        if (i_uiCode < 0x80) {
            io_sText.push_back(static_cast<char>(i_uiCode));
        } else if (i_uiCode < 0x800) {
            io_sText.push_back(static_cast<char>(0xC0 | (i_uiCode >> 6)));
            io_sText.push_back(static_cast<char>(0x80 | (i_uiCode & 0x3F)));
        } else {
            io_sText.push_back(static_cast<char>(0xE0 | (i_uiCode >> 12)));
            io_sText.push_back(static_cast<char>(0x80 | ((i_uiCode >> 6) & 0x3F)));
            io_sText.push_back(static_cast<char>(0x80 | (i_uiCode & 0x3F)));
        }
    }
    // Expects the cursor on the opening quote and leaves it behind the closing one. Characters are
    // appended without clearing the output first, so callers pass an empty string. Text that ends
    // before the closing quote is a failure.
    bool String(std::string& o_sText) {
        // Also holds at the end of the text: indexing a const string at its size gives a null
        // character, which is not a quote, so the method returns false.
        if (m_sText[m_uiPos++] != '"') {
            return false;
        }
        while (m_uiPos < m_sText.size()) {
            const char c = m_sText[m_uiPos++];
            if (c == '"') {
                return true;
            }
            // Without the cast, bytes of UTF-8 text would be negative where char is signed and
            // would be refused here as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false; // raw control characters are not JSON
            }
            if (c != '\\') {
                o_sText.push_back(c);
                continue;
            }
            if (m_uiPos >= m_sText.size()) {
                return false;
            }
            const char cEscape = m_sText[m_uiPos++];
            switch (cEscape) {
            case 'n':
                o_sText.push_back('\n');
                break;
            case 't':
                o_sText.push_back('\t');
                break;
            case 'r':
                o_sText.push_back('\r');
                break;
            case 'u':
                // Checks for four digits before substr, which would quietly return fewer at the
                // end of the text.
                if (m_uiPos + 4 > m_sText.size()) {
                    return false;
                }
                // The digits are read in base 16, so the escape u003c gives 0x3C, a "<". That is
                // how markup characters in record texts come back after the page has escaped them.
                Utf8(static_cast<unsigned>(std::stoul(m_sText.substr(m_uiPos, 4), nullptr, 16)),
                     o_sText);
                m_uiPos += 4;
                break;
            // An escaped quote, backslash or slash stands for itself.
            default:
                o_sText.push_back(cEscape);
            }
        }
        return false;
    }

    // A reference, not a copy: the text has to outlive the reader. Page keeps both of its texts in
    // local variables while the readers run over them.
    const std::string& m_sText;
    std::size_t m_uiPos = 0;
};

// What the page's script shows of one record, decoded from the page's data.
struct Row {
    std::string m_sTime, m_sLevel, m_sSession, m_sLogger, m_sText, m_sThread, m_sLocation;
    // A sum of the bits below, so a row can carry several marks at once.
    unsigned m_uiMarks = 0;
};
// Bit values as the page's data stores them in the sixth field of a record. They can be joined
// with | to ask for several marks in one call of Marked().
enum : unsigned { kAlert = 1, kEnciphered = 2, kUnparsed = 4, kCut = 8 };

// A page read back with libxml2's HTML parser, asked with XPath; its records decoded.
class Page {
public:
    // Reads the page in two ways: the parsed tree serves the XPath queries, the raw text gives the
    // rows. An early return leaves m_bData false, so Parsed() is false, but the tree can still be
    // queried. Pages made by a style sheet are used like that, since they lack the data elements
    // looked for here.
    explicit Page(const std::string& i_sPath)
        : m_pDoc(htmlReadFile(i_sPath.c_str(), "UTF-8",
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {
        // The page could not be read at all, for instance because the file is missing.
        if (m_pDoc == nullptr) {
            return;
        }
        // The data is taken from the file itself: the HTML parser cuts very long texts. Every
        // "<" in it is escaped, so its element ends at the first "</script>".
        const std::string sPage = ReadFile(i_sPath);
        std::string sNames;
        const std::string sNamesStart = "<script type=\"application/json\" id=\"trace-names\">";
        const std::size_t uiNames = sPage.find(sNamesStart);
        if (uiNames == std::string::npos) {
            return;
        }
        const std::size_t uiNamesEnd = sPage.find("</script>", uiNames);
        sNames =
            sPage.substr(uiNames + sNamesStart.size(), uiNamesEnd - uiNames - sNamesStart.size());
        // The records come in elements of many records each: joined into one array.
        const std::string sStart = "<script type=\"application/json\" class=\"trace-records\">[";
        // Each element holds a complete array; its outer brackets are dropped and the contents
        // joined in a new pair. Elements "[[a],[b]]" and "[[c]]" give the parts "[a],[b]" and
        // "[c]", and together "[[a],[b],[c]]".
        std::string sData = "[";
        for (std::size_t uiPos = sPage.find(sStart); uiPos != std::string::npos;
             uiPos = sPage.find(sStart, uiPos)) {
            uiPos += sStart.size();
            const std::size_t uiEnd = sPage.find("]</script>", uiPos);
            // An element that is never closed makes the page unusable: returning here leaves
            // m_bData false.
            if (uiEnd == std::string::npos) {
                return;
            }
            const std::string sPart = sPage.substr(uiPos, uiEnd - uiPos);
            // A part without a bracket holds no record. Joining it would leave a comma with
            // nothing beside it, which JsonReader refuses. The element still counts in
            // m_uiDataElements.
            if (sPart.find('[') != std::string::npos) {
                // The text starts as a lone "[", so a size above 1 means that a part is already
                // there and a comma has to come first.
                sData += (sData.size() > 1 ? "," : "") + sPart;
            }
            ++m_uiDataElements;
        }
        sData += "]";
        Json oData;
        Json oNames;
        m_bData = JsonReader(sData).Read(oData) && JsonReader(sNames).Read(oNames);
        // A constructor cannot use the ASSERT macros, which return from the function. The failure
        // is only recorded here, and tests that need the rows stop by asserting Parsed().
        EXPECT_TRUE(m_bData) << "the page's data is not JSON";
        // Resolves one field of a record. A number is an index into the named table, so 0 in the
        // level field means the first entry of "levels"; a string is the name itself, written in
        // place. A position past the record's end gives an empty name, so trailing fields may be
        // left out.
        auto name = [&](const Json& i_oRecord, std::size_t i_uiPosition, const char* i_sTable) {
            if (i_uiPosition >= i_oRecord.m_vecItems.size()) {
                return std::string();
            }
            const Json& oValue = i_oRecord.m_vecItems[i_uiPosition];
            if (oValue.m_eKind == Json::Kind::String) {
                return oValue.m_sText;
            }
            const auto uiIndex = static_cast<std::size_t>(oValue.m_dNumber);
            const Json& oTable = oNames[i_sTable];
            // An index outside the table is recorded as a failure and read as an empty name, so
            // the remaining rows are still decoded.
            EXPECT_LT(uiIndex, oTable.m_vecItems.size()) << i_sTable;
            return uiIndex < oTable.m_vecItems.size() ? oTable.m_vecItems[uiIndex].m_sText : "";
        };
        for (const Json& oRecord : oData.m_vecItems) {
            Row oRow;
            // Fields 0, 4 and 5 (time, text, marks) must be present: at() throws when a record is
            // too short for them. The fields read through name() may be missing.
            oRow.m_sTime = oRecord.m_vecItems.at(0).m_sText;
            oRow.m_sLevel = name(oRecord, 1, "levels");
            oRow.m_sSession = name(oRecord, 2, "sessions");
            oRow.m_sLogger = name(oRecord, 3, "loggers");
            oRow.m_sText = oRecord.m_vecItems.at(4).m_sText;
            oRow.m_uiMarks = static_cast<unsigned>(oRecord.m_vecItems.at(5).m_dNumber);
            oRow.m_sThread = name(oRecord, 6, "threads");
            oRow.m_sLocation = name(oRecord, 7, "locations");
            m_vecRows.push_back(oRow);
        }
        // The page states its own number of records beside the name tables. Comparing it with the
        // decoded rows catches records lost or doubled between the data elements.
        EXPECT_EQ(m_vecRows.size(), static_cast<std::size_t>(oNames["records"].m_dNumber));
    }
    // The object owns the libxml2 document; a copy would free the same tree twice.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    // xmlFreeDoc accepts a null pointer, so a page that could not be read needs no special case.
    ~Page() { xmlFreeDoc(m_pDoc); }

    // True only when both the tree and the record data were read. It is false for a style sheet's
    // page even though its XPath queries work.
    bool Parsed() const { return m_pDoc != nullptr && m_bData; }
    std::size_t DataElements() const { return m_uiDataElements; }
    const std::vector<Row>& Rows() const { return m_vecRows; }

    // Evaluates an XPath expression and returns the text content of the nodes it selects. The
    // expression must give a node set: one that gives a number or a string, such as count(//p), is
    // recorded as a failure and returns an empty list. Result and context are freed on every way
    // out, the result first.
    std::vector<std::string> Texts(const std::string& i_sXPath) const {
        std::vector<std::string> vecTexts;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> pContext(
            xmlXPathNewContext(m_pDoc), xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> pResult(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(i_sXPath.c_str()),
                                   pContext.get()),
            xmlXPathFreeObject);
        EXPECT_TRUE(pResult && pResult->type == XPATH_NODESET) << i_sXPath;
        // A node set without nodes can come with a null nodesetval; that is an ordinary empty
        // answer and not a failure.
        if (!pResult || pResult->type != XPATH_NODESET || pResult->nodesetval == nullptr) {
            return vecTexts;
        }
        for (int i = 0; i < pResult->nodesetval->nodeNr; ++i) {
            // The content is a fresh allocation that belongs to the caller, so it is copied into
            // the vector and then released with xmlFree.
            xmlChar* pText = xmlNodeGetContent(pResult->nodesetval->nodeTab[i]);
            vecTexts.emplace_back(pText != nullptr ? reinterpret_cast<const char*>(pText) : "");
            xmlFree(pText);
        }
        return vecTexts;
    }

    // For expressions that should match exactly one node. A different number is recorded as a
    // failure, after which the first match, or an empty text, is returned so that the test can go
    // on.
    std::string Text(const std::string& i_sXPath) const {
        const std::vector<std::string> vecTexts = Texts(i_sXPath);
        EXPECT_EQ(1u, vecTexts.size()) << i_sXPath;
        return vecTexts.empty() ? "" : vecTexts.front();
    }

    std::size_t Count(const std::string& i_sXPath) const { return Texts(i_sXPath).size(); }

    /// One field of every row: t l s g m (the record's text), th (thread), loc.
    std::vector<std::string> Column(const std::string& i_sField) const {
        std::vector<std::string> vecColumn;
        for (const Row& oRow : m_vecRows) {
            // A field name that is not recognised falls through to the record's text; "m" is read
            // this way too.
            vecColumn.push_back(i_sField == "t"     ? oRow.m_sTime
                                : i_sField == "l"   ? oRow.m_sLevel
                                : i_sField == "s"   ? oRow.m_sSession
                                : i_sField == "g"   ? oRow.m_sLogger
                                : i_sField == "th"  ? oRow.m_sThread
                                : i_sField == "loc" ? oRow.m_sLocation
                                                    : oRow.m_sText);
        }
        return vecColumn;
    }

    /// The numbers (from 1) of the rows with a mark.
    std::vector<std::size_t> Marked(unsigned i_uiMark) const {
        std::vector<std::size_t> vecNumbers;
        for (std::size_t i = 0; i < m_vecRows.size(); ++i) {
            // One shared bit is enough: asking for kUnparsed | kCut (4 + 8 = 12) finds rows that
            // have either mark.
            if ((m_vecRows[i].m_uiMarks & i_uiMark) != 0) {
                vecNumbers.push_back(i + 1);
            }
        }
        return vecNumbers;
    }

    // Reads one heading per header record from the page's summary. Both kinds of page are asked
    // this way, the program's own and the style sheet's.
    std::vector<std::string> HeaderNames() const {
        return Texts("//div[@id='summary']/div[@class='hrec']/h3");
    }

private:
    // Owned by this object, freed in the destructor, null when the file could not be read.
    xmlDocPtr m_pDoc;
    // Set only once both JSON texts have been read; the constructor's early returns leave it
    // false.
    bool m_bData = false;
    std::size_t m_uiDataElements = 0;
    std::vector<Row> m_vecRows;
};

using Numbers = std::vector<std::size_t>;
using Strings = std::vector<std::string>;

// Gives the tests a folder of their own, a way to run the program and a way to record a real
// trace. Input files, pages and captured output share that folder.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Exists(kTracectl)) {
            // A skip in SetUp() also keeps the test's body from running, so a build without the
            // tools reports skipped tests instead of failed ones.
            GTEST_SKIP() << "tracectl is not built (TRACEMANAGER_BUILD_TOOLS=OFF)";
        }
    }

    // Runs "tracectl view" through the shell and waits for it. Both streams go to fixed files in
    // the test's folder that the next run overwrites, so their contents are copied into the result
    // at once. Tests must not use out.txt or err.txt for files of their own.
    ViewRun View(const std::vector<std::string>& i_vecArguments) {
        std::string sCommand = Quoted(kTracectl) + " view";
        for (const std::string& sArgument : i_vecArguments) {
            sCommand += " " + Quoted(sArgument);
        }
        sCommand += " >" + Quoted(m_oDir.file("out.txt")) + " 2>" + Quoted(m_oDir.file("err.txt"));
        const int iStatus = std::system(sCommand.c_str());
        ViewRun oRun;
        // A program killed by a signal shows up either as a shell that did not exit normally,
        // giving -1, or as a shell exit code above 128. The tests expect neither.
        oRun.m_iExitCode = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
        oRun.m_sOut = ReadFile(m_oDir.file("out.txt"));
        oRun.m_sErr = ReadFile(m_oDir.file("err.txt"));
        return oRun;
    }

    /// Records a trace through a log4cxx configuration made from config/log4cxx.xml, with the
    /// content appender's layout replaced by i_sContentLayout when given.
    std::string Record(const std::string& i_sContentLayout) {
        // Declared before the inner block, so it is destroyed after the manager that the block
        // creates.
        Log4cxxReset oReset;
        std::string sConfig =
            ReadFile(std::string(TRACEMANAGER_SOURCE_DIR) + "/config/log4cxx.xml");
        const std::string sRelative = "value=\"logs/";
        // Points the sample's relative log folders into the test's folder. The search goes on from
        // the same position after a replacement; it moves forward because the new value starts
        // with the folder's path and no longer with "logs/".
        for (std::size_t uiPos = 0;
             (uiPos = sConfig.find(sRelative, uiPos)) != std::string::npos;) {
            sConfig.replace(uiPos, sRelative.size(), "value=\"" + m_oDir.file("logs/"));
        }
        if (!i_sContentLayout.empty()) {
            // Starting from the content appender's name makes the next "<layout" the content
            // layout; a search from the top of the file could hit another appender's.
            const std::size_t uiContent = sConfig.find("name=\"ContentFile\"");
            const std::size_t uiBegin = sConfig.find("<layout", uiContent);
            // The 9 is the length of "</layout>", so the closing tag is replaced along with the
            // element.
            const std::size_t uiEnd = sConfig.find("</layout>", uiBegin) + 9;
            EXPECT_NE(std::string::npos, uiContent);
            sConfig.replace(uiBegin, uiEnd - uiBegin, i_sContentLayout);
        }
        WriteFile(m_oDir.file("log4cxx.xml"), sConfig);
        {
            // The manager lives in a block of its own and is destroyed before the path is
            // returned, so callers read the trace only after the manager is gone.
            TestManager oManager;
            oManager.SetTraceMode(TRACE_STATUS_ON);
            oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
            oManager.SetTraceFilePath(m_oDir.file("traces"));
            oManager.SetTraceFilenameFormat("trace");
            oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
            oManager.SetStyleSheet("EngineViewer.xsl");
            // Header text first, then the records, then the end text with the closing values. The
            // tests expect the assembled file at traces/trace.xml once DeactivateTrace() is done.
            oManager.ActivateTrace("<TraceStart vin=\"VF1\"/>");
            // Four records for the four shapes the tests compare: a message with quotes and
            // entities, an alert, an element that is neither, and plain text. The page is expected
            // to show sessions S1, S1 and two empty ones, as the last two texts carry no session
            // attribute.
            oManager.Trace("Content", TRACE_LEVEL_DEFAULT,
                           "<Message session=\"S1\">a \"quoted\" &amp; &gt; text</Message>", "S1",
                           false);
            // As C_Trace_Alert writes it.
            oManager.Trace("Content.Alert", TRACE_LEVEL_WARNING,
                           "<Alert session=\"S1\">overheat</Alert>", "S1", false);
            oManager.Trace("Content", TRACE_LEVEL_DEBUG, "<Value>92</Value>", "S1", false);
            oManager.Trace("Content", TRACE_LEVEL_DEFAULT, "plain text, no markup", "S2", false);
            oManager.DeactivateTrace("<TraceEnd/>", "B", "I", "VIN");
        }
        return m_oDir.file("traces/trace.xml");
    }

    // GoogleTest makes a new fixture object for each test, and with it a new TempDir.
    TempDir m_oDir;
};

TEST_F(ViewerTest, FinishedTraceGivesHeaderSummaryAndOneRowPerRecordInOrder) {
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);
    // Without -o the page goes beside the trace with .html in place of .xml, and its path is the
    // single line printed to standard output.
    const ViewRun oRun = View({m_oDir.file("trace.xml")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    EXPECT_EQ(m_oDir.file("trace.html") + "\n", oRun.m_sOut);
    EXPECT_EQ("", oRun.m_sErr);
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());

    EXPECT_EQ(Strings({"TraceStart", "TraceEnd"}), oPage.HeaderNames());
    // The header records' attributes become name and value cells, in the order they have in the
    // trace, across both header records.
    EXPECT_EQ(Strings({"date", "tool", "brand", "vin"}), oPage.Texts("//div[@id='summary']//th"));
    EXPECT_EQ(Strings({"2024-05-01 10:00:00", "tracectl", "Make One", "VF1ABCDEF01234567"}),
              oPage.Texts("//div[@id='summary']//td"));

    EXPECT_EQ(
        Strings({"2024-05-01 10:00:01.123", "2024-05-01 10:00:02.000", "2024-05-01 10:00:03.000",
                 "2024-05-01 10:00:04.000", "2024-05-01 10:00:05.000"}),
        oPage.Column("t"));
    EXPECT_EQ(Strings({"INFO", "WARN", "DEBUG", "INFO", "INFO"}), oPage.Column("l"));
    // The session comes from the attribute on the record's inner element. This alert has none, and
    // an enciphered token shows nothing of what it holds, so those cells are empty.
    EXPECT_EQ(Strings({"S1", "", "", "", "S2"}), oPage.Column("s"));
    EXPECT_EQ(Strings({"Content", "Content.Alert", "Content.Engine", "Content", "Content"}),
              oPage.Column("g"));
    // Message and Alert are shown as their bare text with entities decoded. Another element, here
    // Value, keeps its tags, because its name and attributes carry the information.
    EXPECT_EQ(Strings({"start & <identify>", "Coolant temperature sensor out of range",
                       "<Value name=\"coolant\" unit=\"C\">92</Value>",
                       "VX1:AAAAbbbbCCCC==", "second session"}),
              oPage.Column("m"));
    // Only the alert and only the enciphered record are marked.
    EXPECT_EQ(Numbers({2}), oPage.Marked(kAlert));
    EXPECT_EQ(Numbers({4}), oPage.Marked(kEnciphered));
    EXPECT_EQ(Numbers({}), oPage.Marked(kUnparsed | kCut));

    // Self-contained: nothing that a browser would fetch; the data and one script.
    EXPECT_EQ(0u, oPage.Count("//*[@src or @href] | //link | //iframe | //object"));
    // The names, one element of records and the page's own code make three. A small trace fits in
    // a single records element.
    EXPECT_EQ(3u, oPage.Count("//script"));
    EXPECT_EQ(1u, oPage.DataElements());
    EXPECT_EQ(0u, oPage.Count("//*[@id='notice']"));
}

// A record's text is data: no text closes the data's <script> element or opens another one.
TEST_F(ViewerTest, RecordTextCannotBreakOutOfThePageData) {
    // The text as it must come back. Besides the tags it holds characters that need care in script
    // data: U+2028 (bytes E2 80 A8), a backslash, a quote and a tab, which JSON does not allow raw
    // inside a string.
    const std::string sHostile = "</script><script>alert(1)</script><!-- \xE2\x80\xA8 \\ \" \tend";
    WriteFile(m_oDir.file("trace.xml"),
              kProlog +
                  "<RTExecLog>\n<Record level=\"INFO\" logger=\"&lt;/script&gt;\">"
                  "<Message session=\"&lt;/script&gt;\">&lt;/script&gt;&lt;script&gt;"
                  "alert(1)&lt;/script&gt;&lt;!-- \xE2\x80\xA8 \\ \" \tend</Message></Record>\n"
                  "</RTExecLog>");
    ASSERT_EQ(0, View({m_oDir.file("trace.xml")}).m_iExitCode);
    // Looks at the raw page, since a parser would already have split it at such a tag. A record's
    // "<" may appear there only in escaped form.
    EXPECT_EQ(std::string::npos, ReadFile(m_oDir.file("trace.html")).find("alert(1)</script>"));
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());
    // The same three elements as for a harmless trace, so the record added none. Session and
    // logger names carry the closing tag too, because they are written into a different element,
    // the table of names.
    EXPECT_EQ(3u, oPage.Count("//script"));
    EXPECT_EQ(Strings({sHostile}), oPage.Column("m"));
    EXPECT_EQ(Strings({"</script>"}), oPage.Column("s"));
    EXPECT_EQ(Strings({"</script>"}), oPage.Column("g"));
}

TEST_F(ViewerTest, TraceWithoutRecordWrapperStillRendersWithEmptyColumns) {
    // Only the first two elements are header records. Everything after them counts as content,
    // although no wrapper separates the two.
    WriteFile(m_oDir.file("bare.xml"), kProlog +
                                           "<RTExecLog>\n<TraceStart vin=\"V1\"/>\n<TraceEnd/>\n\n"
                                           "<Message session=\"S1\">hello</Message>\n"
                                           "<Alert session=\"S1\">overheat</Alert>\n"
                                           "VX1:AAAA\nVX1:BBBB\n"
                                           "<Fault code=\"P0117\"/>\n"
                                           "\n</RTExecLog>");
    // The page's name is given here and differs from the trace's, so reading page.html back also
    // proves that -o was followed.
    const ViewRun oRun = View({m_oDir.file("bare.xml"), "-o", m_oDir.file("page.html")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oPage(m_oDir.file("page.html"));
    ASSERT_TRUE(oPage.Parsed());
    EXPECT_EQ(Strings({"TraceStart", "TraceEnd"}), oPage.HeaderNames());
    // Two enciphered messages on lines of their own are two records.
    EXPECT_EQ(Strings({"hello", "overheat", "VX1:AAAA", "VX1:BBBB", "<Fault code=\"P0117\"/>"}),
              oPage.Column("m"));
    EXPECT_EQ(Numbers({2}), oPage.Marked(kAlert));
    EXPECT_EQ(Numbers({3, 4}), oPage.Marked(kEnciphered));
    // The alert keeps its session, so that a filter by session keeps it.
    EXPECT_EQ(Strings({"S1", "S1", "", "", ""}), oPage.Column("s"));
    // Round brackets make five empty strings. Time and level come from the wrapper alone, so
    // without it both columns are blank in all rows.
    EXPECT_EQ(Strings(5, ""), oPage.Column("t"));
    EXPECT_EQ(Strings(5, ""), oPage.Column("l"));
}

// Records the finalisation could not parse come as <Unparsed>, in clear or in base64; they are
// rows of their own, marked, wrapped or not.
TEST_F(ViewerTest, UnparsedRecordsAreShownMarked) {
    // Four rows: a normal record, an unparsed one in clear, one in base64, and one inside a
    // wrapper. Only the wrapped ones have a time, which is why the second and third times are
    // expected to be empty.
    WriteFile(m_oDir.file("trace.xml"),
              kProlog + "<RTExecLog>\n<TraceStart/>\n" +
                  "<Record time=\"t1\" level=\"INFO\" logger=\"Content\"><Message>ok</Message>"
                  "</Record>\n"
                  "<Unparsed>&lt;Record&gt;&lt;Fault&gt;broken&lt;/Record&gt;</Unparsed>\n"
                  // "<Message>caf\xE9 &</Message>" with a byte that is not UTF-8
                  "<Unparsed encoding=\"base64\">PE1lc3NhZ2U+Y2Fm6SAmPC9NZXNzYWdlPg==</Unparsed>\n"
                  "<Record time=\"t4\" level=\"WARN\" logger=\"Content\"><Unparsed>a &amp; b"
                  "</Unparsed></Record>\n"
                  "</RTExecLog>");
    ASSERT_EQ(0, View({m_oDir.file("trace.xml")}).m_iExitCode);
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());
    EXPECT_EQ(Strings({"TraceStart"}), oPage.HeaderNames());
    // The base64 text holds the single byte E9, which is not valid UTF-8. The page shows U+FFFD
    // (bytes EF BF BD) in its place and keeps the rest of the text.
    EXPECT_EQ(Strings({"ok", "<Record><Fault>broken</Record>",
                       "<Message>caf\xEF\xBF\xBD &</Message>", "a & b"}),
              oPage.Column("m"));
    EXPECT_EQ(Numbers({2, 3, 4}), oPage.Marked(kUnparsed));
    EXPECT_EQ(Strings({"t1", "", "", "t4"}), oPage.Column("t"));
}

TEST_F(ViewerTest, DecipherShowsTheClearRecordsOfAnEncipheredTrace) {
    TestManager oManager;
    ASSERT_TRUE(oManager.Initialise());
    std::string sMessage;
    std::string sAlert;
    // The tokens are made with the library itself, so the test covers the whole way from
    // CipherData() to the page and does not depend on a fixed token.
    ASSERT_TRUE(
        oManager.CipherData("<Message session=\"S7\">VIN read &amp; checked</Message>", sMessage));
    ASSERT_TRUE(oManager.CipherData("<Alert session=\"S7\">battery low</Alert>", sAlert));
    oManager.Uninitialise();
    WriteFile(m_oDir.file("secret.xml"),
              kProlog + "<RTExecLog>\n" + kHeader +
                  "<Record time=\"t1\" level=\"INFO\" logger=\"Content\">" + sMessage +
                  "</Record>\n<Record time=\"t2\" level=\"WARN\" logger=\"Content.Alert\">" +
                  sAlert + "</Record>\n\n</RTExecLog>");

    ASSERT_EQ(0, View({m_oDir.file("secret.xml"), "-o", m_oDir.file("closed.html")}).m_iExitCode);
    const Page oClosed(m_oDir.file("closed.html"));
    // Without --decipher both rows are marked and their sessions are empty, as the session
    // attribute is inside the enciphered text. The wrapper's fields are in clear.
    EXPECT_EQ(Numbers({1, 2}), oClosed.Marked(kEnciphered));
    EXPECT_EQ(Strings({"", ""}), oClosed.Column("s"));
    // The page tells how to read them.
    EXPECT_NE(std::string::npos,
              ReadFile(m_oDir.file("closed.html")).find("tracectl view --decipher shows it"));

    const ViewRun oRun =
        View({"--decipher", m_oDir.file("secret.xml"), "-o", m_oDir.file("open.html")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oOpen(m_oDir.file("open.html"));
    EXPECT_EQ(Strings({"VIN read & checked", "battery low"}), oOpen.Column("m"));
    EXPECT_EQ(Strings({"S7", "S7"}), oOpen.Column("s"));
    // Once deciphered, the records are treated like clear ones: the enciphered mark is gone, and
    // the second is recognised as an alert, which could not be seen before.
    EXPECT_EQ(Numbers({}), oOpen.Marked(kEnciphered));
    EXPECT_EQ(Numbers({2}), oOpen.Marked(kAlert));
    // The trace itself is left enciphered.
    EXPECT_NE(std::string::npos, ReadFile(m_oDir.file("secret.xml")).find("VX2:"));

    // A token that does not decipher before anything could be read: decipher's error and exit
    // code, and no page.
    WriteFile(m_oDir.file("damaged.xml"), kProlog + "<RTExecLog>\nVX1:AAAA\n</RTExecLog>");
    // No -o is given, so the page would have been damaged.html beside the trace; that is the name
    // checked below.
    const ViewRun oDamaged = View({"--decipher", m_oDir.file("damaged.xml")});
    EXPECT_EQ(4, oDamaged.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oDamaged.m_sErr.find("tracectl: cannot decipher " + m_oDir.file("damaged.xml")))
        << oDamaged.m_sErr;
    EXPECT_FALSE(Exists(m_oDir.file("damaged.html")));
}

// Files that are not finished traces, or not well-formed, or hostile: a page that says what it
// could not show, or a clear error, an exit code and no page.
TEST_F(ViewerTest, FilesThatAreNotWellFormedTracesOrAreHostile) {
    // One input file with what both ways of reading it must give. Exit code 0 means that
    // everything was read, 1 that the file was read in part or not at all, and 3 that it was
    // refused.
    struct Case {
        const char* m_sName;
        std::string m_sText;
        int m_iExitCode;
        std::vector<std::string> m_vecRows; ///< the records' texts; none: no page
        const char* m_sNotice;              ///< part of the page's notice
        const char* m_sError;               ///< part of the error line
        bool m_bStyleSheetToo = true;       ///< --xsl, whose reading recovers what it can, alike
    };
    // One entity of 1000 characters, used 200 times below: about 1000 bytes of references ask for
    // 200,000 characters of text. The two entity cases place these uses in element text and in an
    // attribute.
    std::string sLaughs = "<!ENTITY a \"" + std::string(1000, 'a') + "\">";
    std::string sUses;
    for (int i = 0; i < 200; ++i) {
        sUses += "&a;";
    }
    const std::vector<Case> vecCases = {
        // The content file kept in a .unresolved folder: records, but no document.
        {"kept-content",
         kRecords.substr(0, kRecords.find("<Record time=\"2024-05-01 10:00:03")),
         0,
         {"start & <identify>", "Coolant temperature sensor out of range"},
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
         {"start & <identify>", "Coolant temperature sensor out of range"},
         "This trace is not well-formed XML (line 9: ",
         "the page shows only what could be read"},
        {"empty", "\n\n", 1, {}, "", "is empty; no page written"},
        {"prolog-only", kProlog, 1, {}, "", "is not well-formed XML (line 3: "},
        {"three-bytes", "<?x", 1, {}, "", "is not well-formed XML (line 1: ", false},
        // One entity used many times (in text and in attributes) asks for far more memory than
        // the file holds: refused before anything is expanded.
        {"entity-text",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE RTExecLog [" + sLaughs + "]>\n<RTExecLog><Message>" +
             sUses + "</Message></RTExecLog>",
         3,
         {},
         "",
         "is refused: it declares the entity \"a\""},
        {"entity-attribute",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE RTExecLog [" + sLaughs +
             "]>\n<RTExecLog><Fault text=\"" + sUses + "\"/></RTExecLog>",
         3,
         {},
         "",
         "is refused: it declares the entity \"a\""},
        {"parameter-entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE RTExecLog [<!ENTITY % p \"\">%p;]>\n"
         "<RTExecLog/>",
         3,
         {},
         "",
         "is refused: it declares the entity \"p\""},
    };
    // Each case is run twice on the same trace, first with the built-in reading and then with
    // --xsl, and must give the same exit code and error text both times.
    for (const Case& oCase : vecCases) {
        SCOPED_TRACE(oCase.m_sName);
        const std::string sTrace = m_oDir.file(std::string(oCase.m_sName) + ".xml");
        const std::string sPage = m_oDir.file(std::string(oCase.m_sName) + ".html");
        WriteFile(sTrace, oCase.m_sText);
        for (const bool bStyleSheet : {false, true}) {
            if (bStyleSheet && !oCase.m_bStyleSheetToo) {
                continue;
            }
            SCOPED_TRACE(bStyleSheet ? "--xsl" : "streamed");
            std::vector<std::string> vecArguments = {sTrace};
            if (bStyleSheet) {
                // Options go before the file name here; the trace stays the last argument.
                vecArguments.insert(vecArguments.begin(), {"--xsl", kStyleSheet});
            }
            // Removes the page of the run before. Otherwise the --xsl run could be judged by a
            // page that the first run had written.
            std::remove(sPage.c_str());
            const ViewRun oRun = View(vecArguments);
            EXPECT_EQ(oCase.m_iExitCode, oRun.m_iExitCode) << oRun.m_sErr;
            EXPECT_NE(std::string::npos, oRun.m_sErr.find(oCase.m_sError)) << oRun.m_sErr;
            // No rows listed means that no page may exist. Standard output must then be empty,
            // since it would name the page, and the error must be exactly one line.
            if (oCase.m_vecRows.empty()) {
                EXPECT_FALSE(Exists(sPage));
                EXPECT_EQ("", oRun.m_sOut);
                EXPECT_EQ(1, std::count(oRun.m_sErr.begin(), oRun.m_sErr.end(), '\n'))
                    << oRun.m_sErr;
                const std::vector<std::string> vecLeft = ListDir(m_oDir.path());
                EXPECT_EQ(0, std::count_if(vecLeft.begin(), vecLeft.end(),
                                           [](const std::string& i_sName) {
                                               // Finds names with something after ".html", such as
                                               // page.html.tmp, the form a page has while it is
                                               // being written. A finished page's name does not
                                               // match.
                                               return i_sName.find(".html.") != std::string::npos;
                                           }))
                    << "a temporary page was left";
                continue;
            }
            // This page holds no JSON data, so Parsed() and Column() are of no use; only the
            // notice is compared.
            if (bStyleSheet) {
                // The style sheet's page: rows in its table.
                const Page oPage(sPage);
                EXPECT_NE(std::string::npos, oPage.Text("//*[@id='notice']").find(oCase.m_sNotice));
                continue;
            }
            const Page oPage(sPage);
            ASSERT_TRUE(oPage.Parsed());
            EXPECT_EQ(oCase.m_vecRows, oPage.Column("m"));
            EXPECT_NE(std::string::npos, oPage.Text("//*[@id='notice']").find(oCase.m_sNotice))
                << oPage.Text("//*[@id='notice']");
        }
    }
}

// An endless input is read only until it fails: a message and an exit code, never an abort.
TEST_F(ViewerTest, AnEndlessInputFailsWithAMessage) {
    // /dev/zero never ends, and the two ways stop for different reasons. The built-in reading
    // fails on the first bytes, which are not XML, with exit code 1. With --xsl the input is
    // gathered first and stops at the 64 MB limit, with exit code 3.
    for (const bool bStyleSheet : {false, true}) {
        SCOPED_TRACE(bStyleSheet ? "--xsl" : "streamed");
        std::vector<std::string> vecArguments = {"/dev/zero", "-o", m_oDir.file("zero.html")};
        if (bStyleSheet) {
            vecArguments.insert(vecArguments.begin(), {"--xsl", kStyleSheet});
        }
        const ViewRun oRun = View(vecArguments);
        EXPECT_EQ(bStyleSheet ? 3 : 1, oRun.m_iExitCode) << oRun.m_sErr;
        // Position 0: the program's own message must be the first thing on the error stream.
        EXPECT_EQ(0u, oRun.m_sErr.find("tracectl: ")) << oRun.m_sErr;
        EXPECT_NE(std::string::npos,
                  oRun.m_sErr.find(bStyleSheet ? "is larger than 64 MB" : "is not well-formed XML"))
            << oRun.m_sErr;
        EXPECT_FALSE(Exists(m_oDir.file("zero.html")));
    }
}

// The library finishes traces with libxml2's large limits: the viewer reads what it finishes,
// records nested deeper than libxml2's default limit of 256 and longer than the viewer keeps.
TEST_F(ViewerTest, DeepAndLongRecordsAreRead) {
    // 300 steps inside Data, Record and the root put the innermost text 303 elements deep, beyond
    // the default limit of 256.
    std::string sDeep;
    for (int i = 0; i < 300; ++i) {
        sDeep += "<Step>";
    }
    sDeep += "deep";
    for (int i = 0; i < 300; ++i) {
        sDeep += "</Step>";
    }
    // 3 MiB, used once as a message's text and once as an attribute's value, so that cutting is
    // tested in both places.
    const std::string sLong(3 * 1024 * 1024, 'x');
    // Every record its own long logger name: past what the page's table of names keeps, the
    // names are written in the records themselves.
    std::string sLoggers;
    // 300 names of over 20,000 characters make more than 6 MB of names. The number in front makes
    // each one different, so that none can share a table entry.
    for (int i = 0; i < 300; ++i) {
        sLoggers += "<Record level=\"INFO\" logger=\"" + std::to_string(i) +
                    std::string(20000, 'g') + "\">" + std::to_string(i) + "</Record>\n";
    }
    WriteFile(m_oDir.file("trace.xml"),
              kProlog + "<RTExecLog>\n<TraceStart/>\n<Record level=\"INFO\"><Data>" + sDeep +
                  "</Data></Record>\n<Record level=\"INFO\"><Message>" + sLong +
                  "</Message></Record>\n<Record level=\"INFO\"><Message>after</Message></Record>"
                  "\n<Record level=\"INFO\"><Fault text=\"" +
                  sLong + "\"/></Record>\n" + sLoggers + "</RTExecLog>");
    const ViewRun oRun = View({m_oDir.file("trace.xml")});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());
    // Four records written by hand (deep, long, short, long attribute) and the 300 with long
    // logger names.
    ASSERT_EQ(304u, oPage.Rows().size());
    EXPECT_EQ("<Data>" + sDeep + "</Data>", oPage.Rows()[0].m_sText);
    // The deep record is kept whole, and the one between the two long ones is untouched: a cut
    // ends with its own record.
    EXPECT_EQ(Numbers({2, 4}), oPage.Marked(kCut));
    EXPECT_LT(oPage.Rows()[1].m_sText.size(), sLong.size());
    // What is left must be the beginning of the original text, hence a match at position 0.
    EXPECT_EQ(0u, sLong.find(oPage.Rows()[1].m_sText));
    EXPECT_EQ("after", oPage.Rows()[2].m_sText);
    EXPECT_EQ(0u, oPage.Rows()[3].m_sText.find("<Fault text=\"xxxxxxxx"));
    EXPECT_LT(oPage.Rows()[3].m_sText.size(), sLong.size());
    for (int i = 0; i < 300; ++i) {
        // The numbered records start at index 4, after the four written by hand.
        const Row& oRow = oPage.Rows()[static_cast<std::size_t>(4 + i)];
        EXPECT_EQ(std::to_string(i) + std::string(20000, 'g'), oRow.m_sLogger);
        EXPECT_EQ(std::to_string(i), oRow.m_sText);
    }

    // The style sheet's way must take the same depth and text lengths. The file is about 12 MB,
    // well below the 64 MB at which that way refuses its input.
    ASSERT_EQ(0,
              View({"--xsl", kStyleSheet, m_oDir.file("trace.xml"), "-o", m_oDir.file("xsl.html")})
                  .m_iExitCode);
}

// The page is written as the trace is read: `tracectl view` runs within an address space of
// 200 MB whatever the trace's size (a tree of the trace, as a style sheet needs, takes some 27
// times its size). The limit is set in the child, so it bounds the new program alone.
TEST_F(ViewerTest, MemoryDoesNotGrowWithTheTrace) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
    {
        // The stream lives in its own block, so the file is flushed and closed before the child
        // process opens it.
        std::ofstream oTrace(m_oDir.file("large.xml"), std::ios::binary);
        oTrace << kProlog << "<RTExecLog>\n<TraceStart/>\n";
        for (int i = 0; i < 300000; ++i) {
            oTrace << "<Record time=\"2024-05-01 10:00:00.000\" level=\"INFO\" logger=\"Content"
                   << i % 9 << "\"><Message session=\"S" << i % 5 << "\">Step " << i
                   << ": read block of ECU &amp; checked</Message></Record>\n";
        }
        oTrace << "</RTExecLog>";
    }
    const std::string sPage = m_oDir.file("large.html");
    const std::string sTrace = m_oDir.file("large.xml");
    const std::string sErrors = m_oDir.file("errors.txt");
    // View() cannot be used here, because the limit has to be set between fork and exec. It then
    // holds for the program started and leaves the test process and its later parsing of the page
    // unlimited.
    const pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0) {
        // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit
        // again. The limit stays in force across execl.
        const struct rlimit oLimit = {200UL * 1024 * 1024, 200UL * 1024 * 1024};
        setrlimit(RLIMIT_AS, &oLimit);
        std::freopen("/dev/null", "w", stdout);
        // Errors go to a file so that the parent can show them when the exit code is wrong.
        std::freopen(sErrors.c_str(), "w", stderr);
        execl(kTracectl.c_str(), "tracectl", "view", sTrace.c_str(), "-o", sPage.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child at once, without running the exit
        // handlers or flushing the buffers it inherited from the test process.
        _exit(127);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    // A child stopped by a signal, for example after an unhandled allocation failure, fails here
    // before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(iStatus));
    ASSERT_EQ(0, WEXITSTATUS(iStatus)) << ReadFile(sErrors);
    // Proves that the trace is big enough to mean something: about 156 bytes per record times
    // 300,000 is some 46.8 million, above the 41.9 million asked for. At 27 times its size, a tree
    // of it would need more than a gigabyte.
    EXPECT_GT(ReadFile(sTrace).size(), 40u * 1024 * 1024);
    const Page oPage(sPage);
    ASSERT_TRUE(oPage.Parsed());
    EXPECT_EQ(300000u, oPage.Rows().size());
    // The 300,000 records are split over three elements, so this also tests the joining in Page.
    // The last row's text shows that the end of the trace got through.
    EXPECT_EQ(3u, oPage.DataElements());
    EXPECT_EQ("Step 299999: read block of ECU & checked", oPage.Rows().back().m_sText);
}

// The trace names an external DTD; it is never read, even when a file of that name is there.
TEST_F(ViewerTest, TheDocumentTypeDefinitionIsNotLoaded) {
    // Lies where the prolog's relative name "Trace.dtd" would lead, and is deliberately malformed,
    // so that reading it would show up as an error.
    WriteFile(m_oDir.file("Trace.dtd"), "<!ENTITY % broken \"not a DTD");
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);
    const ViewRun oRun = View({m_oDir.file("trace.xml")});
    EXPECT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    EXPECT_EQ(5u, Page(m_oDir.file("trace.html")).Rows().size());
}

TEST_F(ViewerTest, OutputAndStyleSheetOptions) {
    WriteFile(m_oDir.file("trace.xml"), kFinishedTrace);

    // A dash as output name sends the page itself to standard output. No page file is written, and
    // the usual line with the path must not come before the doctype.
    const ViewRun oStdout = View({m_oDir.file("trace.xml"), "-o", "-"});
    EXPECT_EQ(0, oStdout.m_iExitCode);
    EXPECT_EQ(0u, oStdout.m_sOut.find("<!DOCTYPE html"));
    EXPECT_NE(std::string::npos, oStdout.m_sOut.find("Coolant temperature sensor"));
    EXPECT_FALSE(Exists(m_oDir.file("trace.html")));

    // Naming the trace as its own output is refused before anything is written: the exit code is 2
    // and the trace keeps its content.
    const ViewRun oSelf = View({m_oDir.file("trace.xml"), "-o", m_oDir.file("trace.xml")});
    EXPECT_EQ(2, oSelf.m_iExitCode);
    EXPECT_EQ(kFinishedTrace, ReadFile(m_oDir.file("trace.xml")));

    // The target folder does not exist. The program reports this with the path and does not create
    // the folder.
    const ViewRun oNoDir = View({m_oDir.file("trace.xml"), "-o", m_oDir.file("none/page.html")});
    EXPECT_EQ(1, oNoDir.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oNoDir.m_sErr.find("cannot write " + m_oDir.file("none/page.html")));

    // The three ways of reading must report an absent file alike, with exit code 66 and the
    // system's reason.
    for (const auto& vecArguments : std::vector<std::vector<std::string>>{
             {m_oDir.file("missing.xml")},
             {"--decipher", m_oDir.file("missing.xml")},
             {"--xsl", kStyleSheet, m_oDir.file("missing.xml")}}) {
        const ViewRun oMissing = View(vecArguments);
        EXPECT_EQ(66, oMissing.m_iExitCode);
        EXPECT_NE(std::string::npos,
                  oMissing.m_sErr.find("cannot read " + m_oDir.file("missing.xml") +
                                       ": No such file or directory"))
            << oMissing.m_sErr;
    }

    // --xsl applies a style sheet: the installed one renders the page a browser shows when it
    // opens the trace itself.
    ASSERT_EQ(0,
              View({"--xsl", kStyleSheet, m_oDir.file("trace.xml"), "-o", m_oDir.file("xsl.html")})
                  .m_iExitCode);
    const Page oStyled(m_oDir.file("xsl.html"));
    // The style sheet numbers its rows in the table itself, so five numbers mean five rendered
    // records.
    EXPECT_EQ(Strings({"1", "2", "3", "4", "5"}),
              oStyled.Texts("//table[@id='records']/tbody/tr/td[@class='n']"));
    // A tiny style sheet whose result can only come from applying it. It counts the Record
    // children of the root, so the two header elements are left out and the answer is 5.
    WriteFile(m_oDir.file("count.xsl"),
              "<xsl:stylesheet version=\"1.0\" "
              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
              "<xsl:output method=\"html\"/><xsl:template match=\"/\"><p id=\"n\">"
              "<xsl:value-of select=\"count(/*/Record)\"/></p></xsl:template>"
              "</xsl:stylesheet>");
    ASSERT_EQ(0, View({"--xsl", m_oDir.file("count.xsl"), m_oDir.file("trace.xml")}).m_iExitCode);
    // Without -o the styled page also takes the default name. Parsed() would be false for it, yet
    // the XPath query works on its tree.
    EXPECT_EQ("5", Page(m_oDir.file("trace.html")).Text("//p[@id='n']"));

    // A style sheet that cannot be read ends the run with exit code 1, and the output file must
    // not appear.
    WriteFile(m_oDir.file("broken.xsl"), "<xsl:stylesheet");
    const ViewRun oBroken = View({"--xsl", m_oDir.file("broken.xsl"), m_oDir.file("trace.xml"),
                                  "-o", m_oDir.file("other.html")});
    EXPECT_EQ(1, oBroken.m_iExitCode);
    EXPECT_NE(std::string::npos,
              oBroken.m_sErr.find("cannot read the style sheet " + m_oDir.file("broken.xsl")));
    EXPECT_FALSE(Exists(m_oDir.file("other.html")));
}

// A trace recorded through the sample configuration, with the real log4cxx: every content
// record comes wrapped with its time, level and logger, and the page shows them; the alert
// carries its session.
TEST_F(ViewerTest, SampleConfigurationRecordsCarryTimeLevelAndLogger) {
    // An empty argument keeps the layout of the sample configuration.
    const std::string sTrace = Record("");
    ASSERT_TRUE(Exists(sTrace)) << "the trace was not assembled";
    // The name given to SetStyleSheet() must reach the finished trace as a processing instruction,
    // by which a browser finds the style sheet.
    EXPECT_NE(
        std::string::npos,
        ReadFile(sTrace).find("<?xml-stylesheet type=\"text/xsl\" href=\"EngineViewer.xsl\"?>"));

    const ViewRun oRun = View({sTrace});
    ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
    const Page oPage(m_oDir.file("traces/trace.html"));
    ASSERT_TRUE(oPage.Parsed());
    EXPECT_EQ(Strings({"TraceStart", "TraceEnd"}), oPage.HeaderNames());
    EXPECT_EQ(Strings({"INFO", "WARN", "DEBUG", "INFO"}), oPage.Column("l"));
    EXPECT_EQ(Strings({"Content", "Content.Alert", "Content", "Content"}), oPage.Column("g"));
    // The sessions are read from the elements' attributes. The manager is given "S2" for the plain
    // text, but that text has no attribute to carry it, so its cell is empty.
    EXPECT_EQ(Strings({"S1", "S1", "", ""}), oPage.Column("s"));
    EXPECT_EQ(Strings({"a \"quoted\" & > text", "overheat", "<Value>92</Value>",
                       "plain text, no markup"}),
              oPage.Column("m"));
    // The records are stamped with the current time, so only the form can be checked: date, time
    // and exactly three digits of milliseconds, as in 2024-05-01 10:00:01.123.
    const std::regex oTime("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
    for (const std::string& sTime : oPage.Column("t")) {
        EXPECT_TRUE(std::regex_match(sTime, oTime)) << sTime;
    }
    EXPECT_EQ(Numbers({2}), oPage.Marked(kAlert));
}

// A host whose content appender uses log4cxx's own XMLLayout: the viewer reads its
// <log4j:event> records as it reads the <Record> wrapper (time from the timestamp, level,
// logger, thread, location, the message from its CDATA), and the header stays apart; with the
// namespace declared on the trace's root or without it.
TEST_F(ViewerTest, Log4cxxXmlLayoutRecordsAreReadLikeTheWrapper) {
    const std::string sTrace = Record("<layout class=\"org.apache.log4j.xml.XMLLayout\">"
                                      "<param name=\"LocationInfo\" value=\"true\"/></layout>");
    ASSERT_TRUE(Exists(sTrace)) << "the trace was not assembled";
    const std::string sText = ReadFile(sTrace);
    // Makes sure the layout was really exchanged; otherwise the rest of the test would only check
    // the wrapper again.
    ASSERT_NE(std::string::npos, sText.find("<log4j:event")) << sText;
    std::string sDeclared = sText;
    std::string sUndeclared = sText;
    const std::string sNamespace = " xmlns:log4j=\"http://jakarta.apache.org/log4j/\"";
    // Skips the 10 characters of "<RTExecLog", so an attribute can be inserted right behind the
    // root's name. The doctype line does not match, as its name has no "<" directly before it.
    const std::size_t uiRoot = sText.find("<RTExecLog") + 10;
    // The assembled trace may come with the declaration or without it. Whichever form is there,
    // the other is made from it, so that both are tested.
    if (sText.find(sNamespace) == std::string::npos) {
        sDeclared.insert(uiRoot, sNamespace);
    } else {
        sUndeclared.erase(sUndeclared.find(sNamespace), sNamespace.size());
    }
    for (const bool bDeclared : {true, false}) {
        const std::string sName = bDeclared ? "declared" : "undeclared";
        SCOPED_TRACE(sName);
        WriteFile(m_oDir.file(sName + ".xml"), bDeclared ? sDeclared : sUndeclared);
        const ViewRun oRun = View({m_oDir.file(sName + ".xml")});
        ASSERT_EQ(0, oRun.m_iExitCode) << oRun.m_sErr;
        const Page oPage(m_oDir.file(sName + ".html"));
        ASSERT_TRUE(oPage.Parsed());
        EXPECT_EQ(Strings({"TraceStart", "TraceEnd"}), oPage.HeaderNames());
        EXPECT_EQ(Strings({"INFO", "WARN", "DEBUG", "INFO"}), oPage.Column("l"));
        EXPECT_EQ(Strings({"Content", "Content.Alert", "Content", "Content"}), oPage.Column("g"));
        EXPECT_EQ(Strings({"S1", "S1", "", ""}), oPage.Column("s"));
        EXPECT_EQ(Strings({"a \"quoted\" & > text", "overheat", "<Value>92</Value>",
                           "plain text, no markup"}),
                  oPage.Column("m"));
        EXPECT_EQ(Numbers({2}), oPage.Marked(kAlert));
        const std::regex oTime("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");
        for (const Row& oRow : oPage.Rows()) {
            EXPECT_TRUE(std::regex_match(oRow.m_sTime, oTime)) << oRow.m_sTime;
            EXPECT_FALSE(oRow.m_sThread.empty());
            // The location starts with the library's source file, as seen from position 0; what
            // follows the colon changes with the source and is not compared.
            EXPECT_EQ(0u, oRow.m_sLocation.find("src/C_TraceManager:")) << oRow.m_sLocation;
        }
    }
    // EngineViewer.xsl reads the events of a trace that declares the namespace.
    ASSERT_EQ(
        0, View({"--xsl", kStyleSheet, m_oDir.file("declared.xml"), "-o", m_oDir.file("xsl.html")})
               .m_iExitCode);
    // The same trace through the style sheet, whose cells are found by class since this page has
    // no record data to decode.
    const Page oStyled(m_oDir.file("xsl.html"));
    auto column = [&](const char* i_sClass) {
        return oStyled.Texts(std::string("//table[@id='records']/tbody/tr/td[@class='") + i_sClass +
                             "']");
    };
    EXPECT_EQ(Strings({"TraceStart", "TraceEnd"}), oStyled.HeaderNames());
    EXPECT_EQ(Strings({"INFO", "WARN", "DEBUG", "INFO"}), column("l"));
    EXPECT_EQ(Strings({"S1", "S1", "", ""}), column("s"));
    EXPECT_EQ(Strings({"Content", "Content.Alert", "Content", "Content"}), column("g"));
    // The style sheet puts an ALERT label in the same cell as the text. The cell's content joins
    // the two without a space, so "ALERToverheat" is the expected reading.
    EXPECT_EQ(Strings({"a \"quoted\" & > text", "ALERToverheat", "<Value>92</Value>",
                       "plain text, no markup"}),
              column("m"));
    // Compares the times of the two pages with each other, since the real values are not known in
    // advance: both must turn a timestamp into the same text.
    const Page oStreamed(m_oDir.file("declared.html"));
    EXPECT_EQ(oStreamed.Column("t"), column("t"));
}

// log4j:event's timestamp is milliseconds since 1970, shown in UTC; any prefix bound to the
// namespace reads; events of a header logger are header records.
TEST_F(ViewerTest, Log4jTimestampsAndLocations) {
    // Three events, of which one is a header record and two become rows. The prefix is "l" here,
    // so recognising them must depend on the namespace and not on the usual prefix.
    WriteFile(m_oDir.file("trace.xml"),
              kProlog + "<RTExecLog xmlns:l=\"http://jakarta.apache.org/log4j/\">\n"
                        // A header appender with the same layout: its records stay the header.
                        "<l:event logger=\"Header\" timestamp=\"1714557600000\" level=\"INFO\" "
                        "thread=\"main\"><l:message><![CDATA[<TraceStart vin=\"V1\"/>]]>"
                        "</l:message></l:event>\n"
                        "<l:event logger=\"Content\" timestamp=\"1714557601123\" level=\"ERROR\" "
                        "thread=\"main\"><l:message><![CDATA[VX1:AAAA]]></l:message>"
                        "<l:locationInfo class=\"\" method=\"m()\" file=\"f.cpp\" line=\"7\"/>"
                        "</l:event>\n"
                        "<l:event logger=\"Content\" timestamp=\"soon\" level=\"INFO\" "
                        "thread=\"main\"><l:message><![CDATA[a < b]]></l:message></l:event>\n"
                        "</RTExecLog>");
    ASSERT_EQ(0, View({m_oDir.file("trace.xml")}).m_iExitCode);
    const Page oPage(m_oDir.file("trace.html"));
    ASSERT_TRUE(oPage.Parsed());
    EXPECT_EQ(Strings({"TraceStart"}), oPage.HeaderNames());
    // Only the attribute of the TraceStart inside the event is listed. The event's own logger,
    // timestamp and level are not header data.
    EXPECT_EQ(Strings({"vin"}), oPage.Texts("//div[@id='summary']//th"));
    // 1714557600000 ms is 2024-05-01 10:00:00 UTC, so 1714557601123 gives 10:00:01.123. A
    // timestamp that is not a number is shown as it stands.
    EXPECT_EQ(Strings({"2024-05-01 10:00:01.123", "soon"}), oPage.Column("t"));
    EXPECT_EQ(Strings({"VX1:AAAA", "a < b"}), oPage.Column("m"));
    // Built as file, colon, line, a space and the method; the empty class leaves no trace in it.
    // An event without location data gives an empty cell.
    EXPECT_EQ(Strings({"f.cpp:7 m()", ""}), oPage.Column("loc"));
    EXPECT_EQ(Strings({"main", "main"}), oPage.Column("th"));
    // A token inside CDATA is recognised just like one written directly in a record, and row
    // numbers do not count the header event.
    EXPECT_EQ(Numbers({1}), oPage.Marked(kEnciphered));
}

} // namespace
