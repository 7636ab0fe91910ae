// The carried copy of a log file: well-formed XML content whatever the file holds, and the file's
// bytes recoverable from it exactly.
#include "TestSupport.h"

#include "xml/RecordCarrier.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace testsupport;

namespace {

std::string Unescape(const std::string& i_sText) {
    std::string sBytes;
    const std::pair<const char*, char> aEscapes[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'}};
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        bool bEscape = false;
        for (const auto& oEscape : aEscapes) {
            const std::string sEscape = oEscape.first;
            if (i_sText.compare(uiPos, sEscape.size(), sEscape) == 0) {
                sBytes += oEscape.second;
                uiPos += sEscape.size();
                bEscape = true;
                break;
            }
        }
        if (!bEscape) {
            sBytes += i_sText[uiPos++];
        }
    }
    return sBytes;
}

/// The log file again: every Unparsed element replaced by the bytes it carries.
std::string Recovered(const std::string& i_sCopy, std::size_t& o_uiElements) {
    const std::string sPlain = "<Unparsed>";
    const std::string sBase64 = "<Unparsed encoding=\"base64\">";
    const std::string sEnd = "</Unparsed>";
    std::string sBytes;
    o_uiElements = 0;
    std::size_t uiPos = 0;
    for (;;) {
        const std::size_t uiStart = i_sCopy.find("<Unparsed", uiPos);
        if (uiStart == std::string::npos) {
            return sBytes + i_sCopy.substr(uiPos);
        }
        sBytes += i_sCopy.substr(uiPos, uiStart - uiPos);
        const bool bBase64 = i_sCopy.compare(uiStart, sBase64.size(), sBase64) == 0;
        const std::size_t uiText = uiStart + (bBase64 ? sBase64 : sPlain).size();
        const std::size_t uiEnd = i_sCopy.find(sEnd, uiText);
        const std::string sText = i_sCopy.substr(uiText, uiEnd - uiText);
        sBytes += bBase64 ? DecodeBase64(sText) : Unescape(sText);
        uiPos = uiEnd + sEnd.size();
        ++o_uiElements;
    }
}

/// Whether the copy reads as the content of an external entity of a document.
bool IsEntityContent(const TempDir& i_oDir, const std::string& i_sCopy) {
    WriteFile(i_oDir.file("wrapper.xml"),
              "<!DOCTYPE r [<!ENTITY c SYSTEM \"" + i_sCopy + "\">]><r>&c;</r>");
    xmlDocPtr pDocument = xmlReadFile(i_oDir.file("wrapper.xml").c_str(), nullptr,
                                      XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_HUGE |
                                          XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bRead = pDocument != nullptr;
    xmlFreeDoc(pDocument);
    return bRead;
}

bool Carry(const std::string& i_sInput, const std::string& i_sOutput, std::size_t& o_uiCarried) {
    const int iInput = ::open(i_sInput.c_str(), O_RDONLY);
    const int iOutput = ::open(i_sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    o_uiCarried = 0;
    const bool bCarried = tracemanager::CarryRecords(iInput, iOutput, o_uiCarried);
    ::close(iInput);
    ::close(iOutput);
    return bCarried;
}

} // namespace

TEST(CarriedRecordsTest, AnyLogFileGivesWellFormedContentThatGivesBackItsBytes) {
    // Pieces of records, good and bad, joined at random into lines.
    const std::string aPieces[] = {"<M>",
                                   "</M>",
                                   "<E a=\"1\"/>",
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
                                   "<![CDATA[x]]>",
                                   "<?xml version=\"1.0\"?>",
                                   "<?p d?>"};
    std::mt19937 oRandom(12345);
    for (int iRound = 0; iRound < 20; ++iRound) {
        SCOPED_TRACE("round " + std::to_string(iRound));
        TempDir oDir;
        std::string sLog;
        for (int iLine = 0; iLine < 300; ++iLine) {
            const int iCount = static_cast<int>(oRandom() % 5);
            for (int iPiece = 0; iPiece < iCount; ++iPiece) {
                sLog += aPieces[oRandom() % (sizeof(aPieces) / sizeof(aPieces[0]))];
            }
            sLog += '\n';
        }
        // A last line without its line feed.
        sLog += (iRound % 2 == 0) ? "<M>end" : "<M>end</M>";
        WriteFile(oDir.file("log.xml"), sLog);

        std::size_t uiCarried = 0;
        ASSERT_TRUE(Carry(oDir.file("log.xml"), oDir.file("copy.xml"), uiCarried));
        const std::string sCopy = ReadFile(oDir.file("copy.xml"));
        EXPECT_TRUE(IsEntityContent(oDir, "copy.xml"));
        std::size_t uiElements = 0;
        EXPECT_TRUE(Recovered(sCopy, uiElements) == sLog);
        EXPECT_EQ(uiCarried, uiElements);
        EXPECT_GT(uiCarried, 0u);
    }
}

TEST(CarriedRecordsTest, AWellFormedLogFileIsCopiedUnchanged) {
    TempDir oDir;
    const std::string sLog = "<M>one</M>\n<Group>\n<M>two &amp; three</M>\n</Group>\ntext\n";
    WriteFile(oDir.file("log.xml"), sLog);
    std::size_t uiCarried = 0;
    ASSERT_TRUE(Carry(oDir.file("log.xml"), oDir.file("copy.xml"), uiCarried));
    EXPECT_EQ(sLog, ReadFile(oDir.file("copy.xml")));
    EXPECT_EQ(0u, uiCarried);
}

TEST(CarriedRecordsTest, AReadOrWriteErrorIsAFailure) {
    TempDir oDir;
    WriteFile(oDir.file("log.xml"), "<M>a & b</M>\n");
    std::size_t uiCarried = 0;
    // A directory cannot be read as a file; /dev/full takes no byte.
    EXPECT_FALSE(Carry(oDir.path(), oDir.file("copy.xml"), uiCarried));
    EXPECT_FALSE(Carry(oDir.file("log.xml"), "/dev/full", uiCarried));
}
