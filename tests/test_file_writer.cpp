// Tests of the XML file writer: the bytes of each kind of piece, escaping, empty elements, files.
#include "xml/C_FileWriter.h"

#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Passed to DiagnosticCapture::texts to pick out the lines logged under the writer's source name.
constexpr const char* kWriterSource = "src/C_FileWriter";

// The writer is one shared instance, so whatever a test leaves in it (an open file, buffered text,
// a remembered write error) is there for the next test. The tests therefore open and close it
// themselves and compare the closed file byte for byte.
class FileWriterTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, and before m_oDir is destroyed. A file
    // left open here would make the next Open log its warning about an unclosed file.
    void TearDown() override { m_oWriter.Close(); }

    // Only buffers the text. It reaches the file through FlushCharacters; an end tag alone does
    // not write it.
    void AddText(const std::string& i_sText) {
        m_oWriter.AddCharacters(i_sText.data(), i_sText.size());
    }

    TempDir m_oDir;
    C_FileWriter& m_oWriter = C_FileWriter::GetInstance();
};

// fnWrite runs between Open and Close of a new file, and sExpected is that file's whole content. A
// case may also call Close itself, since the test's second Close does no harm.
struct PieceCase {
    const char* sName;
    std::function<void(C_FileWriter&)> fnWrite;
    std::string sExpected;
};

void Text(C_FileWriter& io_oWriter, const std::string& i_sText) {
    io_oWriter.AddCharacters(i_sText.data(), i_sText.size());
}

// Names and values alternate, and the null pointer marks the end.
const char* const kAttributes[] = {"id", "7", "kind", "x", nullptr};

const std::vector<PieceCase>& PieceCases() {
    static const std::vector<PieceCase> s_vecCases = {
        {"empty element keeps its attributes",
         [](C_FileWriter& w) {
             // With nothing between the two calls, the pair becomes a single empty element tag.
             w.WriteStartTag("e", kAttributes);
             w.WriteEndTag("e");
         },
         "<e id=\"7\" kind=\"x\"/>"},
        {"white space only keeps the end tag",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             Text(w, " ");
             // One flushed blank already counts as content, so the short form is no longer
             // allowed.
             w.FlushCharacters();
             w.WriteEndTag("e");
         },
         "<e> </e>"},
        {"nested elements of one name",
         [](C_FileWriter& w) {
             w.WriteStartTag("n", nullptr);
             w.WriteStartTag("n", nullptr);
             // Closes the inner element in its short form. The outer one now has content and needs
             // a full end tag, although it bears the same name.
             w.WriteEndTag("n");
             w.WriteEndTag("n");
         },
         "<n><n/></n>"},
        {"comment as the only content",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // A comment is content too, and the writer puts a line feed after it, which is why
             // the end tag starts a new line.
             w.WriteComment(" c ");
             w.WriteEndTag("e");
         },
         "<e><!-- c -->\n</e>"},
        {"instruction as the only content",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // The data goes out as given: its quotes are not escaped.
             w.WriteProcessingInstruction("t", "d=\"1\"");
             w.WriteEndTag("e");
         },
         "<e><?t d=\"1\"?>\n</e>"},
        {"instruction without data", [](C_FileWriter& w) { w.WriteProcessingInstruction("t", ""); },
         "<?t?>\n"},
        {"instruction with null data",
         [](C_FileWriter& w) { w.WriteProcessingInstruction("t", nullptr); }, "<?t?>\n"},
        {"escaping in character data",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // Only the markup characters and the carriage return become references. A parser
             // would turn a raw carriage return and line feed into one line feed, so the first
             // must be written as &#13;. Quotes, the tab, the control byte and the two UTF-8 bytes
             // pass unchanged.
             Text(w, "a&b<c>d\"e'f\t\x01\xc3\xa9\r\n");
             w.FlushCharacters();
             w.WriteEndTag("e");
         },
         "<e>a&amp;b&lt;c&gt;d\"e'f\t\x01\xc3\xa9&#13;\n</e>"},
        {"escaping in attribute values",
         [](C_FileWriter& w) {
             // Parsers turn raw tabs and line breaks in attribute values into blanks, so here
             // these are references as well, while the plain blank stays. The double quote is
             // escaped because it delimits the value; the apostrophe need not be. An empty value
             // is still written as b="".
             const char* const aAttributes[] = {"a", "&<>\"'", "b", "", "c", "\t\n\r ", nullptr};
             w.WriteStartTag("e", aAttributes);
             w.WriteEndTag("e");
         },
         "<e a=\"&amp;&lt;&gt;&quot;'\" b=\"\" c=\"&#9;&#10;&#13; \"/>"},
        {"version escaping", [](C_FileWriter& w) { w.WriteXMLDeclaration("1.0&<>\"'"); },
         "<?xml version=\"1.0&amp;&lt;&gt;\"'\" encoding=\"UTF-8\"?>\n"},
        {"SYSTEM doctype", [](C_FileWriter& w) { w.WriteDoctype("r", "", "r.dtd"); },
         "<!DOCTYPE r SYSTEM \"r.dtd\" >\n"},
        {"PUBLIC doctype", [](C_FileWriter& w) { w.WriteDoctype("r", "-//A//B//EN", "r.dtd"); },
         "<!DOCTYPE r PUBLIC \"-//A//B//EN\" \"r.dtd\" >\n"},
        {"doctype without system identifier",
         [](C_FileWriter& w) { w.WriteDoctype("r", "", nullptr); }, "<!DOCTYPE r >\n"},
        {"system identifier holding a double quote",
         [](C_FileWriter& w) { w.WriteDoctype("r", nullptr, "a\"b.dtd"); },
         "<!DOCTYPE r SYSTEM 'a\"b.dtd' >\n"},
        {"CDATA kept unchanged, text before it first",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             Text(w, "a&");
             // Without this flush the text would still be in the buffer when the CDATA section is
             // written.
             w.FlushCharacters();
             w.WriteCData("<&>\"", 4);
             w.WriteEndTag("e");
         },
         "<e>a&amp;<![CDATA[<&>\"]]></e>"},
        {"empty CDATA is content",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // Even a section of length 0 rules out the short form.
             w.WriteCData("", 0);
             w.WriteEndTag("e");
         },
         "<e><![CDATA[]]></e>"},
        {"buffered text ends the empty form before it is written",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // Adding text is enough to rule out the short form, but without a flush the end tag
             // goes out and the text does not.
             Text(w, "x");
             w.WriteEndTag("e");
         },
         "<e></e>"},
        {"buffered text is dropped by Close",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             Text(w, "lost");
             // Close does not flush the pending characters, so the file ends after the start tag.
             w.Close();
         },
         "<e>"},
        {"white space written at once",
         [](C_FileWriter& w) {
             w.WriteStartTag("e", nullptr);
             // Bypasses the character buffer, so no flush is needed before the end tag. The line
             // feed stays raw, as in character data.
             w.WriteEscaped(" \n", 2, false);
             w.WriteEndTag("e");
         },
         "<e> \n</e>"},
    };
    return s_vecCases;
}

TEST_F(FileWriterTest, WritesEachPieceAsGiven) {
    for (const auto& oCase : PieceCases()) {
        SCOPED_TRACE(oCase.sName);
        const std::string sPath = m_oDir.file("out.xml");
        // The same path serves every case; Open empties the file, so no case sees the bytes of the
        // one before.
        ASSERT_TRUE(m_oWriter.Open(sPath));
        oCase.fnWrite(m_oWriter);
        m_oWriter.Close();
        EXPECT_FALSE(m_oWriter.HasWriteFailed());
        EXPECT_EQ(ReadFile(sPath), oCase.sExpected);
    }
}

// Each byte that is written as a reference, at every place of a text long enough for the search
// sixteen bytes at a time, in character data and in attribute values.
TEST_F(FileWriterTest, EscapesAtEveryPosition) {
    // The double quote, tab and line feed differ between the two contexts. The apostrophe is the
    // counter-check: it must come through unchanged in both.
    const struct {
        char cByte;
        const char* sInText;
        const char* sInAttribute;
    } aBytes[] = {{'&', "&amp;", "&amp;"},  {'<', "&lt;", "&lt;"}, {'>', "&gt;", "&gt;"},
                  {'\r', "&#13;", "&#13;"}, {'"', "\"", "&quot;"}, {'\t', "\t", "&#9;"},
                  {'\n', "\n", "&#10;"},    {'\'', "'", "'"}};
    const std::string sPath = m_oDir.file("out.xml");
    for (const auto& oByte : aBytes) {
        // Forty bytes make two full blocks of sixteen (0 to 15 and 16 to 31) and a rest of eight,
        // so the byte is tried within the blocks, at their edges and in the rest.
        for (std::size_t uiPos = 0; uiPos < 40; ++uiPos) {
            // The byte is shown as a number because some are control characters: a carriage return
            // at place 5 reads "13 at 5".
            SCOPED_TRACE(std::to_string(static_cast<int>(oByte.cByte)) + " at " +
                         std::to_string(uiPos));
            std::string sValue(40, 'x');
            sValue[uiPos] = oByte.cByte;
            const std::string sHead = sValue.substr(0, uiPos);
            // At the last place, 39, this is substr(40) on a string of 40, which is allowed and
            // gives an empty tail.
            const std::string sTail = sValue.substr(uiPos + 1);
            const char* const aAttributes[] = {"a", sValue.c_str(), nullptr};
            ASSERT_TRUE(m_oWriter.Open(sPath));
            m_oWriter.WriteStartTag("e", aAttributes);
            AddText(sValue);
            m_oWriter.FlushCharacters();
            m_oWriter.WriteEndTag("e");
            m_oWriter.Close();
            EXPECT_EQ(ReadFile(sPath), "<e a=\"" + sHead + oByte.sInAttribute + sTail + "\">" +
                                           sHead + oByte.sInText + sTail + "</e>");
        }
    }
}

// Text far larger than the writer's buffers, in many small pieces as the parser gives it.
TEST_F(FileWriterTest, LongTextInManyPiecesIsWrittenWhole) {
    std::string sText;
    // Six bytes repeated 200000 times give 1200000 bytes of input.
    for (int i = 0; i < 200000; ++i) {
        sText += "ab&c<";
    }
    std::string sExpected = "<e>";
    for (int i = 0; i < 200000; ++i) {
        sExpected += "ab&amp;c&lt;";
    }
    sExpected += "</e>";

    const std::string sPath = m_oDir.file("out.xml");
    ASSERT_TRUE(m_oWriter.Open(sPath));
    m_oWriter.WriteStartTag("e", nullptr);
    // Pieces of seven against a pattern of six shift the cut by one each time, so pieces begin at
    // every place of the pattern. The last piece has only 4 bytes (1200000 - 171428 * 7), hence
    // the min.
    for (std::size_t i = 0; i < sText.size(); i += 7) {
        m_oWriter.AddCharacters(sText.data() + i, std::min<std::size_t>(7, sText.size() - i));
    }
    m_oWriter.FlushCharacters();
    m_oWriter.WriteEndTag("e");
    m_oWriter.Close();
    EXPECT_EQ(ReadFile(sPath), sExpected);
}

TEST_F(FileWriterTest, OpenWhereNoFileCanBeCreatedFails) {
    DiagnosticCapture oCapture;
    const std::string sPath = m_oDir.file("missing/out.xml");
    EXPECT_FALSE(m_oWriter.Open(sPath));
    // Writing after the failed Open must be harmless and silent: the check below allows exactly
    // one diagnostic line.
    m_oWriter.WriteStartTag("e", nullptr);
    m_oWriter.WriteEndTag("e");
    m_oWriter.Close();
    EXPECT_EQ(oCapture.texts(kWriterSource), std::vector<std::string>{"ERROR: fopen failed !"});
    EXPECT_FALSE(Exists(sPath));
}

TEST_F(FileWriterTest, SecondOpenWarnsAndClosesTheFirstFile) {
    DiagnosticCapture oCapture;
    const std::string sFirst = m_oDir.file("first.xml");
    const std::string sSecond = m_oDir.file("second.xml");
    ASSERT_TRUE(m_oWriter.Open(sFirst));
    m_oWriter.WriteStartTag("a", nullptr);
    // Left unflushed on purpose. If the second Open kept it, the flush inside "b" would write it
    // into the second file.
    AddText("pending");
    ASSERT_TRUE(m_oWriter.Open(sSecond));
    m_oWriter.WriteStartTag("b", nullptr);
    // With an empty buffer a flush is not content, so "b" still takes the short form.
    m_oWriter.FlushCharacters();
    m_oWriter.WriteEndTag("b");
    m_oWriter.Close();

    EXPECT_EQ(oCapture.texts(kWriterSource),
              std::vector<std::string>{"Warning: Need to close previous file on open request !"});
    EXPECT_EQ(ReadFile(sFirst), "<a>");
    EXPECT_EQ(ReadFile(sSecond), "<b/>");
}

TEST_F(FileWriterTest, OpenTruncatesAnExistingFile) {
    const std::string sPath = m_oDir.file("out.xml");
    // Longer than the 11 bytes written next, so any remainder of the old content would show.
    testsupport::WriteFile(sPath, "old content that is longer");
    ASSERT_TRUE(m_oWriter.Open(sPath));
    m_oWriter.WriteComment("new");
    m_oWriter.Close();
    EXPECT_EQ(ReadFile(sPath), "<!--new-->\n");
}

TEST_F(FileWriterTest, WritesWithoutOpenFileAreDropped) {
    DiagnosticCapture oCapture;
    m_oWriter.WriteXMLDeclaration("1.0");
    m_oWriter.WriteStartTag("a", nullptr);
    // Must be discarded rather than buffered, or the flush inside "b" would bring it into the file
    // opened below.
    AddText("dropped");
    m_oWriter.WriteEndTag("a");

    const std::string sPath = m_oDir.file("out.xml");
    ASSERT_TRUE(m_oWriter.Open(sPath));
    m_oWriter.WriteStartTag("b", nullptr);
    m_oWriter.FlushCharacters();
    m_oWriter.WriteEndTag("b");
    m_oWriter.Close();
    EXPECT_EQ(ReadFile(sPath), "<b/>");
    EXPECT_TRUE(oCapture.texts(kWriterSource).empty());
}

// /dev/full takes the open and refuses every write as a full disk would.
TEST_F(FileWriterTest, WriteErrorIsRemembered) {
    if (!Exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    ASSERT_TRUE(m_oWriter.Open("/dev/full"));
    m_oWriter.WriteXMLDeclaration("1.0");
    m_oWriter.WriteStartTag("e", nullptr);
    m_oWriter.WriteEndTag("e");
    // So little output may stay in a buffer until the file is closed, so the error is asked for
    // only after Close.
    m_oWriter.Close();
    EXPECT_TRUE(m_oWriter.HasWriteFailed());

    // A new Open clears the remembered error; otherwise one full disk would mark the later files
    // as failed too.
    ASSERT_TRUE(m_oWriter.Open(m_oDir.file("out.xml")));
    m_oWriter.WriteComment("c");
    m_oWriter.Close();
    EXPECT_FALSE(m_oWriter.HasWriteFailed());
}

} // namespace
