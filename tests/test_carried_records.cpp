// The records of a log file in a translated trace: each read on its own, copied when already in
// the writer's form, carried when not well-formed, the same bytes whichever way it was read.
#include "TestSupport.h"

#include "xml/C_Parser.h"
#include "xml/RecordCarrier.h"
#include "xml/RecordScan.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using tracemanager::E_RecordForm;

namespace {

// Undoes the four escapes in one pass from left to right, and what has been replaced is not read
// again: "&amp;lt;" gives the text "&lt;", not "<". Any other reference, such as "&quot;", passes
// through byte by byte.
std::string Unescape(const std::string& i_sText) {
    std::string sBytes;
    const std::pair<const char*, char> aEscapes[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}};
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        bool bEscape = false;
        for (const auto& oEscape : aEscapes) {
            const std::string sEscape = oEscape.first;
            // compare() looks at no more bytes than the text still has, so an escape cut off by
            // the end of the text, such as a final "&am", does not match and is kept as it stands.
            if (i_sText.compare(uiPos, sEscape.size(), sEscape) == 0) {
                sBytes += oEscape.second;
                uiPos += sEscape.size();
                bEscape = true;
                break;
            }
        }
        // The break above leaves only the inner loop, so the flag is what stops a replaced escape
        // from also copying the byte after it.
        if (!bEscape) {
            sBytes += i_sText[uiPos++];
        }
    }
    return sBytes;
}

/// The bytes each Unparsed element of the text carries, in order.
std::vector<std::string> CarriedBytes(const std::string& i_sText) {
    const std::string sPlain = "<Unparsed>";
    const std::string sBase64 = "<Unparsed encoding=\"base64\">";
    const std::string sEnd = "</Unparsed>";
    std::vector<std::string> vecCarried;
    // The search is for the start tag without its end, so it meets both the plain and the base64
    // form. An end tag never matches, because its "<" is followed by "/".
    for (std::size_t uiStart = i_sText.find("<Unparsed"); uiStart != std::string::npos;
         uiStart = i_sText.find("<Unparsed", uiStart + 1)) {
        // The whole base64 tag is compared, attribute included; whatever is not that tag is taken
        // for the plain one. The choice also fixes where the text starts: 28 bytes on for base64,
        // 10 for plain.
        const bool bBase64 = i_sText.compare(uiStart, sBase64.size(), sBase64) == 0;
        const std::size_t uiText = uiStart + (bBase64 ? sBase64 : sPlain).size();
        const std::size_t uiEnd = i_sText.find(sEnd, uiText);
        const std::string sText = i_sText.substr(uiText, uiEnd - uiText);
        vecCarried.push_back(bBase64 ? DecodeBase64(sText) : Unescape(sText));
    }
    return vecCarried;
}

/// libxml2's own answer, independent of the translator: whether the bytes alone are content.
bool LibxmlReadsAlone(const std::string& i_sRecord) {
    // The root element lets plain text, several elements or an empty record count as content. It
    // also means that an XML declaration in the record is not at the start of the document, where
    // alone it is allowed, so such a record is refused.
    const std::string sDocument = "<r>" + i_sRecord + "</r>";
    // Without XML_PARSE_RECOVER libxml2 returns no document for input that is not well-formed, so
    // a null pointer is the answer "no". The size is passed along, so a zero byte in the record is
    // judged too instead of ending it.
    xmlDocPtr pDocument =
        xmlReadMemory(sDocument.data(), static_cast<int>(sDocument.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bRead = pDocument != nullptr;
    // xmlFreeDoc accepts null, so the refused case needs no branch.
    xmlFreeDoc(pDocument);
    return bRead;
}

// Judges a complete translated file, which must bring its own root element; LibxmlReadsAlone adds
// one and would accept loose content.
bool IsWellFormedDocument(const std::string& i_sText) {
    xmlDocPtr pDocument =
        xmlReadMemory(i_sText.data(), static_cast<int>(i_sText.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bRead = pDocument != nullptr;
    xmlFreeDoc(pDocument);
    return bRead;
}

// What one run gave: the translator's result code, the target text and the number of records
// carried. The code starts at -1 and the text stays empty when the caller chose the target path.
struct Translation {
    int m_iResult = -1;
    std::string m_sTarget;
    std::size_t m_uiCarried = 0;
    /// What stands between the root's start and end tags.
    std::string Content() const {
        // The first start tag and the last end tag are taken, so a "</r>" inside the records does
        // not cut the content short.
        const std::size_t uiStart = m_sTarget.find("<r>");
        const std::size_t uiEnd = m_sTarget.rfind("</r>");
        // The last condition keeps the unsigned length below from wrapping when the end tag comes
        // before the content could start. The text returned instead matches no expected content
        // and shows the target in the failure message.
        if (uiStart == std::string::npos || uiEnd == std::string::npos || uiEnd < uiStart + 3) {
            return "(no root: " + m_sTarget + ")";
        }
        // The 3 is the length of "<r>". For "<r>\nab</r>" the tags are found at 0 and 6, and the
        // three bytes "\nab" are returned.
        return m_sTarget.substr(uiStart + 3, uiEnd - uiStart - 3);
    }
};

// The log is pulled in as an external entity, named relative to the wrapper, so both must lie in
// the same directory. The line feed after "<r>" belongs to the root's content, which is why the
// tests expect "\n" before the first record.
const char kWrapper[] = "<!DOCTYPE r [<!ENTITY c SYSTEM \"log.xml\">]><r>\n&c;</r>";

/// The log file's records translated as a trace's are, with or without the scan.
Translation TranslateRecords(const TempDir& i_oDir, bool i_bScan,
                             const std::string& i_sTarget = std::string()) {
    // The wrapper is written anew on each call, but log.xml is the caller's business and must be
    // in place before.
    WriteFile(i_oDir.file("wrapper.xml"), kWrapper);
    const std::string sTarget = i_sTarget.empty() ? i_oDir.file("target.xml") : i_sTarget;
    // The switch is not tied to one call or object. It is set just before the translation and put
    // back to true just after, so a run without the scan does not change the runs that follow it.
    tracemanager::SetRecordScan(i_bScan);
    Translation oTranslation;
    oTranslation.m_iResult =
        parse_and_translate_records(i_oDir.file("wrapper.xml").c_str(), sTarget.c_str());
    tracemanager::SetRecordScan(true);
    // The count is asked for without naming a run, so it is fetched here, before another
    // translation can take place.
    oTranslation.m_uiCarried = parse_and_translate_carried_records();
    // A target named by the caller is not read back: for /dev/full that would deliver zero bytes
    // without end.
    if (i_sTarget.empty()) {
        oTranslation.m_sTarget = ReadFile(sTarget);
    }
    return oTranslation;
}

/// The log file translated both ways, which must agree byte for byte; the scanned one.
Translation Translate(const TempDir& i_oDir, const std::string& i_sLog) {
    // The log is written once and read by both runs. They share one target path as well, which
    // works because each run's text is already in memory when the next one overwrites the file.
    WriteFile(i_oDir.file("log.xml"), i_sLog);
    const Translation oRead = TranslateRecords(i_oDir, false);
    const Translation oScanned = TranslateRecords(i_oDir, true);
    // These have to be EXPECT checks, since gtest's ASSERT macros return without a value and do
    // not compile in a function that returns one. After a mismatch the caller still gets the
    // scanned run and goes on.
    EXPECT_EQ(oRead.m_iResult, oScanned.m_iResult);
    EXPECT_EQ(oRead.m_uiCarried, oScanned.m_uiCarried);
    EXPECT_TRUE(oRead.m_sTarget == oScanned.m_sTarget) << "read by libxml2:\n"
                                                       << oRead.m_sTarget << "\nscanned:\n"
                                                       << oScanned.m_sTarget;
    return oScanned;
}

// Cuts the text after each line feed and keeps the feed with its line. "a\nb" gives "a\n" and "b",
// "a\n" gives one line only, and an empty text gives none, so no line returned is ever empty.
std::vector<std::string> Lines(const std::string& i_sText) {
    std::vector<std::string> vecLines;
    std::size_t uiPos = 0;
    while (uiPos < i_sText.size()) {
        const std::size_t uiFeed = i_sText.find('\n', uiPos);
        const std::size_t uiEnd = uiFeed == std::string::npos ? i_sText.size() : uiFeed + 1;
        vecLines.push_back(i_sText.substr(uiPos, uiEnd - uiPos));
        uiPos = uiEnd;
    }
    return vecLines;
}

} // namespace

// libxml2 judges each line by itself, and its verdicts must match what the translator carried, in
// number, bytes and order. One line is one record here because no piece starts a log4j event, the
// form that may span lines.
TEST(CarriedRecordsTest, EveryRecordThatLibxmlRefusesAloneIsCarriedAndNoOther) {
    // Pieces of records, good and bad, joined at random into lines.
    const std::string aPieces[] = {"<M>",
                                   "</M>",
                                   "<E a=\"1\"/>",
                                   "<E a='&quot;' b=\"&#9;\">",
                                   "</E>",
                                   "text",
                                   " ",
                                   "&amp;",
                                   "&#233;",
                                   "&",
                                   "<",
                                   ">",
                                   "]]>",
                                   "&data1;",
                                   "\t",
                                   "\r",
                                   "\x01",
                                   std::string(1, '\0'),
                                   "\xff",
                                   "\xc3\xa9",
                                   "\xc3",
                                   "<!-- c -->",
                                   "<!--",
                                   "-->",
                                   "<![CDATA[x]]>",
                                   "<![CDATA[",
                                   "<?xml version=\"1.0\"?>",
                                   "<?p d?>"};
    // The seed is fixed and the numbers are reduced with % instead of a distribution, so every run
    // builds the same logs and a failing round can be repeated.
    std::mt19937 oRandom(12345);
    for (int iRound = 0; iRound < 20; ++iRound) {
        SCOPED_TRACE("round " + std::to_string(iRound));
        TempDir oDir;
        std::string sLog;
        for (int iLine = 0; iLine < 300; ++iLine) {
            // Between 0 and 4 pieces; a count of 0 leaves an empty line, which is a record as
            // well.
            const int iCount = static_cast<int>(oRandom() % 5);
            for (int iPiece = 0; iPiece < iCount; ++iPiece) {
                sLog += aPieces[oRandom() % (sizeof(aPieces) / sizeof(aPieces[0]))];
            }
            sLog += '\n';
        }
        // A last line without its line feed.
        sLog += (iRound % 2 == 0) ? "<M>end" : "<M>end</M>";

        const Translation oTranslation = Translate(oDir, sLog);
        ASSERT_EQ(XML_RETOUR_OK, oTranslation.m_iResult);
        EXPECT_TRUE(IsWellFormedDocument(oTranslation.m_sTarget));
        std::vector<std::string> vecRefused;
        for (const std::string& sLine : Lines(sLog)) {
            // The line is judged with its line feed, but the feed is dropped from the expected
            // bytes: it stays outside the Unparsed element. back() needs no check for emptiness,
            // because Lines returns no empty string.
            if (!LibxmlReadsAlone(sLine)) {
                vecRefused.push_back(sLine.back() == '\n' ? sLine.substr(0, sLine.size() - 1)
                                                          : sLine);
            }
        }
        // Keeps the round from passing with two empty lists. In even rounds the last line,
        // "<M>end", guarantees a refused record.
        EXPECT_GT(vecRefused.size(), 0u);
        EXPECT_EQ(vecRefused.size(), oTranslation.m_uiCarried);
        EXPECT_TRUE(CarriedBytes(oTranslation.Content()) == vecRefused);
    }
}

// Read as one text, the open comment, CDATA section, processing instruction or element would take
// in the three records that follow. Judging each record by itself limits the damage to the line
// that opens it.
TEST(CarriedRecordsTest, ARecordLeftOpenHidesNoRecordAfterIt) {
    // Each opens in one record what a later one closes: the opening record is carried, the
    // closing one too unless it reads alone, and the records between them stay records.
    const std::pair<const char*, const char*> aOpenAndClose[] = {
        {"xml <!--", "xml -->"},
        {"xml <![CDATA[", "xml ]]>"},
        {"xml <?x", "xml ?>"},
        {"<Step>", "</Step>"},
    };
    for (const auto& oCase : aOpenAndClose) {
        SCOPED_TRACE(oCase.first);
        TempDir oDir;
        const std::string sLog = std::string(oCase.first) + "\n<M>one</M>\n<M>two</M>\n<M/>\n" +
                                 oCase.second + "\n<M>three</M>\n";
        const Translation oTranslation = Translate(oDir, sLog);
        ASSERT_EQ(XML_RETOUR_OK, oTranslation.m_iResult);
        std::vector<std::string> vecCarried{oCase.first};
        // The expectation is left to libxml2. "xml -->" and "xml ?>" are plain text and read
        // alone, so those cases carry one record; "xml ]]>" and "</Step>" are refused, so those
        // carry two.
        if (!LibxmlReadsAlone(oCase.second)) {
            vecCarried.push_back(oCase.second);
        }
        EXPECT_EQ(vecCarried.size(), oTranslation.m_uiCarried);
        EXPECT_TRUE(CarriedBytes(oTranslation.Content()) == vecCarried);
        // One search for the three lines together shows that they kept their order and their
        // bytes, with nothing put between them.
        EXPECT_NE(std::string::npos,
                  oTranslation.Content().find("\n<M>one</M>\n<M>two</M>\n<M/>\n"));
        EXPECT_NE(std::string::npos, oTranslation.Content().find("\n<M>three</M>\n"));
    }
}

// Three routes are compared: libxml2 per record, the scan, and the general translator. In the
// first log the degree sign's literal is split before "C", because a hex escape takes every hex
// digit that follows and would swallow the letter.
TEST(CarriedRecordsTest, WellFormedRecordsComeOutAsTheWholeFileTranslatedDoes) {
    // Records in the writer's form, and records libxml2 must normalise: both ways, and the
    // general translator reading the file as one entity, write the same bytes.
    const std::string sWritten =
        "<Record time=\"2024-05-02 10:31:07.218\" level=\"INFO\" logger=\"Content.Engine\">"
        "<Fault text=\"a &amp; b &quot;c&quot; &lt;d&gt; &#9;&#10;&#13; 'e'\"/></Record>\n"
        "<Value unit=\"\xC2\xB0"
        "C\">12.5 &amp; &lt;&gt; \"q\" 'a' &#13;</Value>\n"
        "<EcuText><![CDATA[SW <calibration> & ]] ]>]]></EcuText>\n"
        "\n"
        "plain text\ttab\n"
        "<a><b/><c>x</c></a>\n";
    // Here the output differs from the input, for example where "\r\n" is read as a single line
    // feed. These records are therefore compared with the general translator's file and not with
    // the log itself.
    const std::string sNormalised = "<a></a>\n"
                                    "<a  b='1' >&#65;&quot;&apos;&#x263A;</a >\n"
                                    "<!-- comment --><?pi data?>\n"
                                    "<t>\r</t>\r\n"
                                    "<c><![CDATA[]]><![CDATA[cr\r]]></c>\n"
                                    "<v a=\"x\ty\"/>text > more\n"
                                    "last without a line feed";
    // The joined log puts records to be copied and records to be rewritten in one file. The first
    // part ends with a line feed, so the second starts a record of its own.
    for (const std::string& sLog : {sWritten, sNormalised, sWritten + sNormalised}) {
        TempDir oDir;
        const Translation oTranslation = Translate(oDir, sLog);
        ASSERT_EQ(XML_RETOUR_OK, oTranslation.m_iResult);
        EXPECT_EQ(0u, oTranslation.m_uiCarried);
        // This must follow Translate, which leaves the wrapper.xml and log.xml read here in the
        // directory.
        ASSERT_EQ(XML_RETOUR_OK, parse_and_translate(oDir.file("wrapper.xml").c_str(),
                                                     oDir.file("whole.xml").c_str()));
        EXPECT_EQ(ReadFile(oDir.file("whole.xml")), oTranslation.m_sTarget);
        if (sLog == sWritten) {
            EXPECT_EQ("\n" + sWritten, oTranslation.Content());
        }
    }
}

// The lines from the start tag to the end tag are tried as one record first. When that fails, the
// start line is judged alone like any other line, and so are the lines after it.
TEST(CarriedRecordsTest, AnEventOfLog4cxxXmlLayoutIsOneRecord) {
    const std::string sStart =
        "<log4j:event logger=\"Content\" timestamp=\"1\" level=\"INFO\" thread=\"0x1\">\n";
    const std::string sEnd = "</log4j:event>\n";
    // The CDATA section runs over a line feed, so neither of its two lines would read alone. That
    // nothing is carried in the first case shows the event was taken whole.
    const std::string sMessage = "<log4j:message><![CDATA[<M>a\nb</M>]]></log4j:message>\n";
    // XML allows no character 0x01, not even in CDATA, so this message spoils the event around it.
    // Its three lines are then carried one by one, since none of them reads alone.
    const std::string sBad = "<log4j:message><![CDATA[\x01]]></log4j:message>\n";
    // vecCarried holds the expected records without their line feeds. In the third case a second
    // start tag appears before any end tag: only the first start line is carried, and the event
    // begun by the second stays whole.
    const struct {
        const char* sWhat;
        std::string sLog;
        std::vector<std::string> vecCarried;
    } aCases[] = {
        {"whole events",
         sStart + sMessage + sEnd + "\n" + sStart + sMessage + "</log4j:event>",
         {}},
        {"a bad message: each line alone",
         sStart + sBad + sEnd,
         {sStart.substr(0, sStart.size() - 1), sBad.substr(0, sBad.size() - 1), "</log4j:event>"}},
        {"an event never ended",
         sStart + "<M>x</M>\n" + sStart + sMessage + sEnd,
         {sStart.substr(0, sStart.size() - 1)}},
        {"an event ended by the end of the file",
         sStart + "<M>x</M>\n",
         {sStart.substr(0, sStart.size() - 1)}},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.sWhat);
        TempDir oDir;
        const Translation oTranslation = Translate(oDir, oCase.sLog);
        ASSERT_EQ(XML_RETOUR_OK, oTranslation.m_iResult);
        EXPECT_TRUE(IsWellFormedDocument(oTranslation.m_sTarget));
        EXPECT_TRUE(CarriedBytes(oTranslation.Content()) == oCase.vecCarried)
            << oTranslation.Content();
        // With nothing carried, the log must come out byte for byte, including a last event that
        // has no line feed after it.
        if (oCase.vecCarried.empty()) {
            EXPECT_EQ("\n" + oCase.sLog, oTranslation.Content());
        }
    }
}

// Two of the scan's answers are promises: Written means libxml2 would write the same bytes,
// NotWellFormed means it refuses the record. Unknown promises nothing and leaves the record to
// libxml2, so it is the right answer wherever the scan is not certain.
TEST(CarriedRecordsTest, TheScanCopiesOnlyWhatLibxmlWritesTheSameAndRefusesOnlyWhatItRefuses) {
    const std::pair<const char*, E_RecordForm> aCases[] = {
        {"<M>one</M>\n", E_RecordForm::Written},
        {"<E a=\"&amp;&lt;&gt;&quot;&#9;&#10;&#13;'\"/>\n", E_RecordForm::Written},
        {"text &amp; &lt; &gt; &#13; \"'\t\xC3\xA9\xF0\x9F\x98\x80\n", E_RecordForm::Written},
        {"<x:y a:b=\"1\" c-d.e_f=\"\"><![CDATA[<&>]]></x:y>\n", E_RecordForm::Written},
        {"", E_RecordForm::Written},
        // Certainly not well-formed alone.
        {"<Record><Step>message</Record>\n", E_RecordForm::NotWellFormed},
        {"<Step>message\n", E_RecordForm::NotWellFormed},
        {"<M>a & b</M>\n", E_RecordForm::NotWellFormed},
        {"<M>a < b</M>\n", E_RecordForm::NotWellFormed},
        {"<M>a <", E_RecordForm::NotWellFormed},
        {"</M>\n", E_RecordForm::NotWellFormed},
        {"<E a=\"1<\"/>\n", E_RecordForm::NotWellFormed},
        {"<E a=\"1", E_RecordForm::NotWellFormed},
        {"<![CDATA[open\n", E_RecordForm::NotWellFormed},
        // Well-formed or not, only libxml2 can tell what it writes.
        {"<a></a>\n", E_RecordForm::Unknown},
        {"<a b='1'/>\n", E_RecordForm::Unknown},
        {"<a  b=\"1\"/>\n", E_RecordForm::Unknown},
        {"<a b=\"1\" b=\"2\"/>\n", E_RecordForm::Unknown},
        {"<a b=\"x\ty\"/>\n", E_RecordForm::Unknown},
        {"a > b\n", E_RecordForm::Unknown},
        {"a ]]> b\n", E_RecordForm::Unknown},
        {"line\r\n", E_RecordForm::Unknown},
        {"&#65;&apos;&data1;\n", E_RecordForm::Unknown},
        {"&amp\n", E_RecordForm::Unknown},
        {"<!-- c -->\n", E_RecordForm::Unknown},
        {"<?p d?>\n", E_RecordForm::Unknown},
        {"<![CDATA[]]>\n", E_RecordForm::Unknown},
        {"<\xC3\xA9/>\n", E_RecordForm::Unknown},
        {"\xC3(\n", E_RecordForm::Unknown},
        {"\xED\xA0\x80\n", E_RecordForm::Unknown},
        {"\xEF\xBF\xBE\n", E_RecordForm::Unknown},
        {"\x01\n", E_RecordForm::Unknown},
    };
    for (const auto& oCase : aCases) {
        const std::string sRecord = oCase.first;
        SCOPED_TRACE(sRecord);
        const E_RecordForm eForm = tracemanager::ScanRecord(sRecord.data(), sRecord.size());
        // The casts let gtest print both values as numbers when they differ.
        EXPECT_EQ(static_cast<int>(oCase.second), static_cast<int>(eForm));
        // Records of every form are also translated both ways, so Translate checks the Unknown
        // ones too, although nothing further is asserted for them below.
        TempDir oDir;
        const Translation oTranslation = Translate(oDir, sRecord);
        if (eForm == E_RecordForm::Written) {
            EXPECT_EQ("\n" + sRecord, oTranslation.Content());
        }
        // Checks the promise against libxml2 itself, and then that the single record in the log
        // was the one carried.
        if (eForm == E_RecordForm::NotWellFormed) {
            EXPECT_FALSE(LibxmlReadsAlone(sRecord));
            EXPECT_EQ(1u, oTranslation.m_uiCarried);
        }
    }
}

// Calls TranslateRecords directly, because Translate would write a regular log.xml of its own and
// always uses a readable target.
TEST(CarriedRecordsTest, AReadOrWriteErrorIsAFailure) {
    TempDir oDir;
    // A directory cannot be read as a file; /dev/full takes no byte.
    ::mkdir(oDir.file("log.xml").c_str(), 0700);
    EXPECT_NE(XML_RETOUR_OK, TranslateRecords(oDir, true).m_iResult);
    ::rmdir(oDir.file("log.xml").c_str());
    // One record to carry and one to copy. The text is short, so a buffered writer may meet the
    // full device only when it flushes or closes, and that error has to reach the result as well.
    WriteFile(oDir.file("log.xml"), "<M>a & b</M>\n<M>fine</M>\n");
    EXPECT_NE(XML_RETOUR_OK, TranslateRecords(oDir, true, "/dev/full").m_iResult);
}
