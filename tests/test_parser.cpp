// Tests of the entity-resolving translator: real libxml2 parses of small documents and entity
// files, targets compared byte for byte, result codes and diagnostic lines.
#include "xml/C_Parser.h"

#include "TestSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using testsupport::DiagnosticCapture;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// Passed to the capture as a filter: only lines logged under this source are compared. The
// writer's own lines are filed under another name, and a test that wants them must ask for them.
constexpr const char* kParserSource = "src/C_Parser";
// Expected at the head of nearly each target, whether the source has a declaration, names another
// encoding or has none. The version 1.1 test spells its own, because the version of the source is
// kept.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// A clean run leaves exactly this one line. The tests compare the whole list with it, so one extra
// warning or error line fails them even when the result code is right.
constexpr const char* kOkLine = "--- parse_and_translate return XML_RETOUR_OK ---";
constexpr const char* kNotWrittenLine =
    "--- parse_and_translate ERROR: target file could not be written ---";

// gtest builds a new fixture for each test, so tests share neither files nor captured lines. The
// cases inside one looping test do share both, which is why those loops clear the capture and
// rewrite their files.
class ParserTest : public ::testing::Test {
protected:
    std::string Path(const std::string& i_sName) const { return m_oDir.file(i_sName); }

    void WriteFiles(const Files& i_vecFiles) const {
        for (const auto& oFile : i_vecFiles) {
            WriteFile(Path(oFile.first), oFile.second);
        }
    }

    // The target name is fixed, so a second call in the same test replaces the first target. Tests
    // that need a null, refused or unusual path call parse_and_translate themselves.
    int Translate(const std::string& i_sSource = "source.xml") {
        return parse_and_translate(Path(i_sSource).c_str(), Path("target.xml").c_str());
    }

    std::string Target() const { return ReadFile(Path("target.xml")); }
    Lines ParserLines() { return m_oCapture.texts(kParserSource); }

    TempDir m_oDir;
    DiagnosticCapture m_oCapture;
};

// Entity names are relative to the test's directory, where the source lies as well. The source and
// the entity contents are std::string and not char pointers, so they can hold the zero bytes of a
// UTF-16 file.
struct TranslationCase {
    const char* sName;
    std::string sSource;
    Files vecEntities;
    std::string sExpected;
};

// The expected texts fix the layout: a comment or an instruction is followed by a line feed, even
// inside an element, and the doctype ends in " >" and a line feed. An element without content is
// written in its short form, and white space between the parts of the prolog is dropped. For
// example, "<r><!-- c --></r>" becomes "<r><!-- c -->", a line feed, then "</r>".
const std::vector<TranslationCase>& TranslationCases() {
    // kDeclaration is a plain pointer, so it is wrapped in std::string before a literal can be
    // added to it. The UTF-16 entity needs its length spelled out, since a zero byte would end the
    // literal early: 2 bytes of mark and 4 characters of 2 bytes make 10.
    static const std::vector<TranslationCase> s_vecCases = {
        {"empty element form",
         "<r><e a=\"1\"></e><f/></r>",
         {},
         std::string(kDeclaration) + "<r><e a=\"1\"/><f/></r>"},
        {"white space keeps the end tag",
         "<r><e> </e></r>",
         {},
         std::string(kDeclaration) + "<r><e> </e></r>"},
        {"nested elements of one name",
         "<r><n><n></n></n></r>",
         {},
         std::string(kDeclaration) + "<r><n><n/></n></r>"},
        {"comment as the only content",
         "<r><!-- c --></r>",
         {},
         std::string(kDeclaration) + "<r><!-- c -->\n</r>"},
        {"escaping in text and attributes",
         "<r a=\"&amp;&lt;&gt;&quot;'\" b='\"'>&amp;&lt;&gt;\"'</r>",
         {},
         std::string(kDeclaration) +
             "<r a=\"&amp;&lt;&gt;&quot;'\" b=\"&quot;\">&amp;&lt;&gt;\"'</r>"},
        // The external subset is named only: were it read, the missing file would fail the parse.
        {"SYSTEM doctype",
         "<!DOCTYPE r SYSTEM \"missing.dtd\"><r/>",
         {},
         std::string(kDeclaration) + "<!DOCTYPE r SYSTEM \"missing.dtd\" >\n<r/>"},
        {"PUBLIC doctype",
         "<!DOCTYPE r PUBLIC \"-//T//DTD R//EN\" \"missing.dtd\"><r/>",
         {},
         std::string(kDeclaration) +
             "<!DOCTYPE r PUBLIC \"-//T//DTD R//EN\" \"missing.dtd\" >\n<r/>"},
        {"doctype without system identifier, internal entity used twice",
         "<!DOCTYPE r [<!ENTITY i \"in<b>ner</b>\">]><r>&i;&i;</r>",
         {},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r>in<b>ner</b>in<b>ner</b></r>"},
        {"encoding other than UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xe9\">\xe9t\xe9</r>",
         {},
         std::string(kDeclaration) + "<r a=\"\xc3\xa9\">\xc3\xa9t\xc3\xa9</r>"},
        {"external entity inline, read as UTF-8",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]>\n<r>&e;</r>\n",
         {{"e.xml", "<e>v\xc3\xa9</e>"}},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r><e>v\xc3\xa9</e></r>"},
        {"external entity used twice, nested reference, instruction inside",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"sub/e.xml\"><!ENTITY f SYSTEM \"f.xml\">]>"
         "<r>&e;&e;</r>",
         {{"sub/e.xml", "<e><?p d?>&f;</e>"}, {"f.xml", "<f>x</f>"}},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r><e><?p d?>\n<f>x</f></e><e><?p d?>\n" +
             "<f>x</f></e></r>"},
        {"byte order mark of an entity file dropped",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>",
         {{"e.xml", "\xef\xbb\xbf<e/>"}},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r><e/></r>"},
        {"entity that opens with a text declaration",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>",
         {{"e.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e>v\xc3\xa9</e>"}},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r><e>v\xc3\xa9</e></r>"},
        {"entity whose text declaration names another encoding",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>",
         {{"e.xml", "<?xml encoding=\"ISO-8859-1\"?><e a=\"\xe9\">\xe9t\xe9</e>"}},
         std::string(kDeclaration) +
             "<!DOCTYPE r >\n<r><e a=\"\xc3\xa9\">\xc3\xa9t\xc3\xa9</e></r>"},
        {"entity in UTF-16 with its byte order mark",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>&e;</r>",
         {{"e.xml", std::string("\xff\xfe<\0e\0/\0>\0", 10)}},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<r><e/></r>"},
        {"instructions and comments of the internal subset not written",
         "<!DOCTYPE r [<?p in subset?><!-- in subset -->]><!--c--><r/>",
         {},
         std::string(kDeclaration) + "<!DOCTYPE r >\n<!--c-->\n<r/>"},
        {"predefined and character references",
         "<r>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#xE9;</r>",
         {},
         std::string(kDeclaration) + "<r>&lt;&gt;&amp;'\"AB\xc3\xa9</r>"},
        {"text before a comment or an instruction",
         "<r>a<!--c-->b<?p d?>c</r>",
         {},
         std::string(kDeclaration) + "<r>a<!--c-->\nb<?p d?>\nc</r>"},
        {"CDATA kept",
         "<r>x&amp;<![CDATA[<&>]]>y<![CDATA[]]></r>",
         {},
         std::string(kDeclaration) + "<r>x&amp;<![CDATA[<&>]]>y<![CDATA[]]></r>"},
        {"instruction without data",
         "<?p?><r><?q?></r>",
         {},
         std::string(kDeclaration) + "<?p?>\n<r><?q?>\n</r>"},
        {"prefixes and namespace declarations as they stand",
         "<p:r xmlns:p=\"urn:x\" p:a=\"1\"><p:e/></p:r>",
         {},
         std::string(kDeclaration) + "<p:r xmlns:p=\"urn:x\" p:a=\"1\"><p:e/></p:r>"},
    };
    return s_vecCases;
}

TEST_F(ParserTest, TranslatesDocuments) {
    // One case writes "sub/e.xml" and refers to "f.xml" from inside it. Both files are named from
    // the source's own subset, so "f.xml" is looked up beside the source and not in "sub".
    std::filesystem::create_directories(Path("sub"));
    for (const auto& oCase : TranslationCases()) {
        SCOPED_TRACE(oCase.sName);
        // Drops the lines of the case before, or the comparison with a single kOkLine would fail
        // from the second case on.
        m_oCapture.clear();
        WriteFile(Path("source.xml"), oCase.sSource);
        // Entity files of earlier cases stay in the directory. That does no harm here, because
        // each case that names "e.xml" writes it anew before translating.
        WriteFiles(oCase.vecEntities);
        EXPECT_EQ(Translate(), XML_RETOUR_OK);
        EXPECT_EQ(Target(), oCase.sExpected);
        EXPECT_EQ(ParserLines(), Lines{kOkLine});
    }
}

// Attribute values and text read back from the target as libxml2 read them from the source:
// white space in attribute values and carriage returns are not normalised away.
TEST_F(ParserTest, TextReadsBackAsItWentIn) {
    // The control characters are given as references because a parser turns a literal line feed or
    // tab in an attribute into a space, and a literal carriage return into a line feed. The target
    // must therefore write them as references again. In text only the carriage return needs this:
    // "q&#13;&#10;r" comes out as "q&#13;", a raw line feed and "r".
    WriteFile(Path("source.xml"),
              "<M a=\"x&#10;y&#9;z&#13;w\" b=\"&#13;&#10;\">p&#13;q&#13;&#10;r\n</M>");
    ASSERT_EQ(Translate(), XML_RETOUR_OK);
    EXPECT_EQ(Target(), std::string(kDeclaration) +
                            "<M a=\"x&#10;y&#9;z&#13;w\" b=\"&#13;&#10;\">p&#13;q&#13;\nr\n</M>");
    // Reads the target with libxml2's own tree parser, so the check does not rest on the
    // translator's idea of escaping. XML_PARSE_NONET keeps that parser off the network.
    xmlDocPtr pDocument = xmlReadFile(Path("target.xml").c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(pDocument, nullptr);
    const xmlNodePtr pRoot = xmlDocGetRootElement(pDocument);
    // xmlGetProp hands back an allocated string that the caller must release with xmlFree. The
    // lambda copies it first, so the expectations can compare plain std::string values.
    auto Property = [pRoot](const char* i_sName) {
        xmlChar* sValue = xmlGetProp(pRoot, reinterpret_cast<const xmlChar*>(i_sName));
        const std::string sResult = reinterpret_cast<const char*>(sValue);
        xmlFree(sValue);
        return sResult;
    };
    EXPECT_EQ(Property("a"), "x\ny\tz\rw");
    EXPECT_EQ(Property("b"), "\r\n");
    xmlChar* sText = xmlNodeGetContent(pRoot);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sText)), "p\rq\r\nr\n");
    xmlFree(sText);
    xmlFreeDoc(pDocument);
}

// The warning is logged before the closing line, yet the result stays XML_RETOUR_OK. The target
// keeps version 1.1 and gains the encoding that the source did not name.
TEST_F(ParserTest, WarningDoesNotChangeTheResult) {
    WriteFile(Path("source.xml"), "<?xml version=\"1.1\"?><r/>");
    EXPECT_EQ(Translate(), XML_RETOUR_OK);
    EXPECT_EQ(Target(), "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n<r/>");
    EXPECT_EQ(ParserLines(), (Lines{"warningSAXHandler:Unsupported version '1.1'", kOkLine}));
}

// The wrapper document of a trace, in its two variants, merged with a header and a content file
// as log4cxx's XML layout writes them.
TEST_F(ParserTest, MergesTheTraceWrapper) {
    // The two entity files are named relative to the wrapper, so they have to lie beside it.
    // Trace.dtd is never created here: its name is carried to the target, while the internal
    // subset with both entity declarations is left out.
    const std::string sProlog =
        "<?xml version=\"1.0\" ?>\n"
        "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" [<!ENTITY data1 SYSTEM "
        "\"EngineLog_Header.xml\"><!ENTITY data2 SYSTEM \"EngineLog_Content.xml\">]>\n";
    const std::string sStyleSheet =
        "<?xml-stylesheet type=\"text/xsl\" href=\"EngineViewer.xsl\"?>\n";
    const std::string sBody = "<RTExecLog>\n&data1;\n&data2;\n</RTExecLog>";
    // The log4j prefix is declared neither here nor in the wrapper. The translation must take it
    // as it stands and log nothing about it, since only kOkLine is expected.
    const std::string sHeader =
        "<log4j:event logger=\"Header\" timestamp=\"1\" level=\"INFO\" thread=\"0x1\">"
        "<log4j:message><![CDATA[<Start vehicle=\"A&B\"/>]]></log4j:message></log4j:event>\n";
    const std::string sContent =
        "<log4j:event logger=\"Content\" timestamp=\"2\" level=\"DEBUG\" thread=\"0x1\">"
        "<log4j:message><![CDATA[step 1 < step 2 & \"done\"]]></log4j:message>"
        "<log4j:properties><log4j:data name=\"session\" value=\"S&amp;1\"/></log4j:properties>"
        "</log4j:event>\n"
        "<log4j:event logger=\"Content.Alert\" timestamp=\"3\" level=\"WARN\" thread=\"0x1\">"
        "<log4j:message><![CDATA[]]></log4j:message></log4j:event>\n";
    WriteFiles({{"EngineLog_Header.xml", sHeader}, {"EngineLog_Content.xml", sContent}});

    // Each log file ends in a line feed, and the wrapper has another after each reference. The
    // added "\n" is that second one, so an empty line follows each inserted file.
    const std::string sMerged = "<RTExecLog>\n" + sHeader + "\n" + sContent + "\n</RTExecLog>";
    const std::string sTargetProlog =
        std::string(kDeclaration) + "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n";
    const struct {
        const char* sName;
        std::string sWrapper;
        std::string sExpected;
    } aVariants[] = {
        {"plain", sProlog + sBody, sTargetProlog + sMerged},
        {"style sheet", sProlog + sStyleSheet + sBody, sTargetProlog + sStyleSheet + sMerged},
    };
    // Pins the wrapper texts themselves, so that an edit to the literals above is noticed. The two
    // sizes differ by 59, the length of the style sheet line with its line feed.
    ASSERT_EQ(aVariants[0].sWrapper.size(), 197u);
    ASSERT_EQ(aVariants[1].sWrapper.size(), 256u);

    for (const auto& oVariant : aVariants) {
        SCOPED_TRACE(oVariant.sName);
        m_oCapture.clear();
        WriteFile(Path("EngineLog_Wrapper.xml"), oVariant.sWrapper);
        EXPECT_EQ(Translate("EngineLog_Wrapper.xml"), XML_RETOUR_OK);
        EXPECT_EQ(Target(), oVariant.sExpected);
        EXPECT_EQ(ParserLines(), Lines{kOkLine});
    }
}

// A text node and a CDATA section above libxml2's default limit of 10 MB (XML_MAX_TEXT_LENGTH).
TEST_F(ParserTest, TranslatesHugeTextAndCData) {
    // 12,000,000 characters exceed the limit of 10,000,000 in each of the two node kinds. Both sit
    // in an external entity, so the larger limit has to hold for entity files and not just for the
    // main source.
    const std::string sText(12 * 1000 * 1000, 't');
    const std::string sCData(12 * 1000 * 1000, 'c');
    const std::string sContent = "<a>" + sText + "&amp;</a><b><![CDATA[" + sCData + "]]></b>";
    WriteFiles({{"source.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM \"content.xml\">]><r>&e;</r>"},
                {"content.xml", sContent}});
    EXPECT_EQ(Translate(), XML_RETOUR_OK);
    const std::string sTarget = Target();
    const std::string sExpected =
        std::string(kDeclaration) + "<!DOCTYPE r >\n<r>" + sContent + "</r>";
    EXPECT_EQ(sTarget.size(), sExpected.size());
    // Compared through EXPECT_TRUE and not EXPECT_EQ, because gtest would otherwise print both
    // strings of some 24 MB on a mismatch. The size check before it gives a short first hint.
    EXPECT_TRUE(sTarget == sExpected);
    EXPECT_EQ(ParserLines(), Lines{kOkLine});
}

TEST_F(ParserTest, NullPathFails) {
    WriteFile(Path("source.xml"), "<r/>");
    // A null on either side is refused before the target is opened: after both calls no target
    // exists, and each call has logged its one line.
    EXPECT_EQ(parse_and_translate(nullptr, Path("target.xml").c_str()), XML_RETOUR_NOK);
    EXPECT_EQ(parse_and_translate(Path("source.xml").c_str(), nullptr), XML_RETOUR_NOK);
    EXPECT_FALSE(Exists(Path("target.xml")));
    const std::string sLine = "--- parse_and_translate return XML_RETOUR_NOK ---";
    EXPECT_EQ(ParserLines(), (Lines{sLine, sLine}));
}

// The target is created before the source is opened, so a source that cannot be opened still
// leaves a file, with not even the declaration in it. A caller cannot take the existence of the
// target as a sign of success.
TEST_F(ParserTest, MissingSourceLeavesAnEmptyTarget) {
    EXPECT_EQ(Translate("missing.xml"), XML_RETOUR_NOK);
    EXPECT_TRUE(Exists(Path("target.xml")));
    EXPECT_EQ(Target(), "");
    EXPECT_EQ(ParserLines(), (Lines{"ERROR: file \"" + Path("missing.xml") +
                                        "\" could not be opened: No such file or directory !",
                                    "xmlSAXUserParseFile error '-1' !"}));
}

TEST_F(ParserTest, UncreatableTargetFailsWithoutReadingTheSource) {
    // The source is broken on purpose. Had it been read, a tag mismatch would appear among the
    // parser's lines, so the single expected line proves that the call stopped at the target.
    WriteFile(Path("source.xml"), "<r><a></b></r>");
    EXPECT_EQ(parse_and_translate(Path("source.xml").c_str(), Path("missing/target.xml").c_str()),
              XML_ERR_CREATION_FICHIER_CIBLE);
    EXPECT_EQ(m_oCapture.texts("src/C_FileWriter"), Lines{"ERROR: fopen failed !"});
    EXPECT_EQ(ParserLines(), Lines{"--- parse_and_translate XML_ERR_CREATION_FICHIER_CIBLE ---"});
}

// The expected target is what a failed translation leaves behind: the output written up to the
// error. The file is neither removed nor emptied.
struct FailureCase {
    const char* sName;
    std::string sSource;
    Files vecEntities;
    std::string sExpectedTarget;
    Lines vecExpectedLines;
};

// Each case runs after the one before it, on the same writer: nothing of a failed document may
// reach the next target.
TEST_F(ParserTest, DocumentThatCannotBeReadWholeFails) {
    // What remains of a doctype that has only an internal subset: the entity declarations are not
    // written, and the name is followed by " >".
    const std::string sEntityDoctype = "<!DOCTYPE r >\n";
    // Text that directly precedes a fatal error does not reach the target: "buffered" is absent
    // after "<r><a>", and so is the "x" of the broken entity. An entity file that cannot be loaded
    // is different. The document is written to its end without it, so "a&e;b" gives "ab", and the
    // call still returns XML_RETOUR_NOK.
    const std::vector<FailureCase> vecCases = {
        {"source not well-formed",
         "<r><a>buffered</b></r>",
         {},
         std::string(kDeclaration) + "<r><a>",
         {"errorSAXHandler:Opening and ending tag mismatch: a line 0 and b",
          "xmlSAXUserParseFile error '76' !"}},
        {"entity not well-formed",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r><x>a&e;b</x></r>",
         {{"e.xml", "<e>x</f>"}},
         std::string(kDeclaration) + sEntityDoctype + "<r><x>a<e>",
         {"errorSAXHandler:Opening and ending tag mismatch: e line 0 and f",
          "errorSAXHandler:Entity 'e' failed to parse", "xmlSAXUserParseFile error '26' !"}},
        // libxml2 itself would only warn and go on without the entity's content.
        {"entity file missing",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"gone.xml\">]><r><x>a&e;b</x></r>",
         {},
         std::string(kDeclaration) + sEntityDoctype + "<r><x>ab</x></r>",
         {"ERROR: external entity \"" + Path("gone.xml") +
              "\" could not be loaded: No such file or directory !",
          "xmlSAXUserParseFile error '1549' !"}},
        // A system identifier is a file name: this one names a file under "http:".
        {"network address read as a file name",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"http://127.0.0.1:9/e.xml\">]><r>&e;</r>",
         {},
         std::string(kDeclaration) + sEntityDoctype + "<r/>",
         {"ERROR: external entity \"" + Path("http://127.0.0.1:9/e.xml") +
              "\" could not be loaded: No such file or directory !",
          "xmlSAXUserParseFile error '1549' !"}},
        {"undeclared entity",
         "<r>a&u;</r>",
         {},
         std::string(kDeclaration) + "<r>",
         {"errorSAXHandler:Entity 'u' not defined", "xmlSAXUserParseFile error '26' !"}},
    };
    for (const auto& oCase : vecCases) {
        SCOPED_TRACE(oCase.sName);
        m_oCapture.clear();
        WriteFile(Path("source.xml"), oCase.sSource);
        // Files written by earlier cases remain, "e.xml" among them. The case for an absent entity
        // file therefore uses a name that no case writes.
        WriteFiles(oCase.vecEntities);
        EXPECT_EQ(Translate(), XML_RETOUR_NOK);
        EXPECT_EQ(Target(), oCase.sExpectedTarget);
        EXPECT_EQ(ParserLines(), oCase.vecExpectedLines);
    }
}

// The message names the long element twice; it must be cut inside the 1024-byte buffer, on a
// character boundary, and still end its line.
TEST_F(ParserTest, LongErrorMessageIsCut) {
    std::string sName;
    // Each round adds one character of two bytes, so the name is 3000 bytes long. Even its first
    // mention cannot fit in the buffer, and the cut must fall inside it.
    for (int i = 0; i < 1500; ++i) {
        sName += "\xc3\xa9";
    }
    WriteFile(Path("source.xml"), "<" + sName + "></x" + sName + ">");
    EXPECT_EQ(Translate(), XML_RETOUR_NOK);

    const Lines vecLines = ParserLines();
    ASSERT_EQ(vecLines.size(), 2u);
    const std::string sPrefix = "errorSAXHandler:Opening and ending tag mismatch: ";
    const std::string& sLine = vecLines[0];
    // Fatal on failure, because the substr call below takes the prefix off and would compare the
    // wrong part of the line without it.
    ASSERT_EQ(sLine.compare(0, sPrefix.size(), sPrefix), 0) << sLine.substr(0, 80);
    // 1023 is the buffer of 1024 bytes less its terminating zero. The "errorSAXHandler:" label is
    // not counted in it.
    EXPECT_LE(sLine.size(), std::string("errorSAXHandler:").size() + 1023);
    // The lower bound catches a cut made far too early. The fixed words of the message take 33 of
    // the 1023 bytes, which leaves at most 990 for the name; more than 900 must be used.
    EXPECT_GT(sLine.size(), sPrefix.size() + 900);
    const std::string sNamePart = sLine.substr(sPrefix.size());
    // All characters of the name are two bytes long, so an odd count would mean that the last one
    // was split.
    EXPECT_EQ(sNamePart.size() % 2, 0u);
    EXPECT_EQ(sNamePart, sName.substr(0, sNamePart.size()));
    EXPECT_EQ(vecLines[1], "xmlSAXUserParseFile error '76' !");
}

// /dev/full: every write is refused, as on a full disk.
TEST_F(ParserTest, TargetOnAFullDiskFails) {
    // The device is not present on each platform, so the test is skipped where it is absent.
    if (!Exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    WriteFile(Path("source.xml"), "<r>text</r>");
    // The source is well-formed and tiny, so only the writing can fail. Text this short may wait
    // in a stdio buffer until the file is flushed or closed, and the refusal must be noticed even
    // then.
    EXPECT_EQ(parse_and_translate(Path("source.xml").c_str(), "/dev/full"), XML_RETOUR_NOK);
    EXPECT_EQ(ParserLines(), Lines{kNotWrittenLine});
}

// A file-size limit stops the target part way; stdio may report it only when the file is closed.
// The limit applies to the whole process, so the translation runs in a child, which sends its
// result and its diagnostic lines back through a pipe.
TEST_F(ParserTest, TargetThatCannotBeWrittenToTheEndFails) {
    std::string sContent;
    // Builds at least 4 MB of events, sixteen times the limit set below, so the limit is reached
    // long before the end of the entity.
    while (sContent.size() < 4 * 1024 * 1024) {
        sContent += "<event level=\"INFO\"><message><![CDATA[a message]]></message></event>\n";
    }
    // Read to its end, this tail would be reported; the translation stops at the failed write.
    sContent += "<broken>";
    WriteFiles({{"source.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM \"content.xml\">]><r>&e;</r>"},
                {"content.xml", sContent}});
    constexpr rlim_t kLimit = 256 * 1024;

    // Opened before the fork so that both processes inherit the two ends. Each then closes the end
    // it does not use.
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    const pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0) {
        close(aPipe[0]);
        // By default this signal kills a process that writes past the limit. Once it is ignored,
        // the write fails with an error instead, which is what the translator has to notice.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit oLimit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &oLimit);
        // The report is the result code, then each line of the parser after a line feed. The
        // parent compares it as one string, so a second diagnostic would show as well.
        std::string sReport = std::to_string(Translate());
        for (const auto& sLine : ParserLines()) {
            sReport += "\n" + sLine;
        }
        const ssize_t iWritten = write(aPipe[1], sReport.data(), sReport.size());
        // _exit skips the destructors and gtest's own exit work, which belong to the parent, whose
        // directory and target are still needed. Its status tells whether the whole report went
        // into the pipe.
        _exit(iWritten == static_cast<ssize_t>(sReport.size()) ? 0 : 1);
    }
    // Without this the parent would hold a writing end open itself, and the loop below would never
    // see the end of the pipe.
    close(aPipe[1]);
    std::string sReport;
    char aBuffer[4096];
    ssize_t iRead = 0;
    while ((iRead = read(aPipe[0], aBuffer, sizeof(aBuffer))) > 0) {
        sReport.append(aBuffer, static_cast<std::size_t>(iRead));
    }
    close(aPipe[0]);
    int iStatus = 0;
    // Waits only after the pipe has been drained, so the child cannot be stuck on a full pipe
    // while the parent waits for it to end.
    ASSERT_EQ(waitpid(iChild, &iStatus, 0), iChild);
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);

    EXPECT_EQ(sReport, std::to_string(XML_RETOUR_NOK) + "\n" + kNotWrittenLine);
    // The system accepts the part of a write that still fits, so the file stops at exactly 262144
    // bytes.
    EXPECT_EQ(ReadFile(Path("target.xml")).size(), kLimit);
}

} // namespace
