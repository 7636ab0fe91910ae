// The seal's verifier on real sealed traces that the library wrote in the sample configuration's
// form, and on tampered copies of them: a changed VIN in the header, a level or a logger
// changed, another trace's records and seal under a trace's header, a sealed record removed, a
// clear record forged into the trace.
#include "TestSupport.h"

#include "LogConfiguration.h"
#include "SealVerifier.h"

#include "Vaultix.h"

#include <libxml/xmlreader.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace testsupport;
using traceseal::C_SealResult;
using traceseal::C_SealVerifier;
using traceseal::E_RecordMark;
using traceseal::E_SealStatus;

namespace {

// Copies as many bytes as the verifier's key type holds, so KEY must be at least that long. The
// older-form test enciphers with the same KEY, which is why a verifier built from this copy can
// read its tokens.
C_SealVerifier::Key BuiltInKey() {
    C_SealVerifier::Key aKey;
    std::memcpy(aKey.data(), KEY, aKey.size());
    return aKey;
}

// Takes over a string that libxml2 allocated: the bytes are copied before xmlFree releases them,
// so the caller must not use the pointer again. Null becomes an empty string, which makes an
// absent attribute read the same as an empty one.
std::string Text(xmlChar* i_pText) {
    std::string sText = i_pText != nullptr ? reinterpret_cast<const char*>(i_pText) : "";
    xmlFree(i_pText);
    return sText;
}

std::string Attribute(xmlTextReaderPtr i_pReader, const char* i_sName) {
    return Text(xmlTextReaderGetAttribute(i_pReader, reinterpret_cast<const xmlChar*>(i_sName)));
}

// What a reader of the finished trace feeds the verifier: the elements before the first Record
// as header records, each Record's level, logger and content, the closing seal's token. The marks
// of the records, in order, and the verifier's answer.
struct C_Reading {
    C_SealResult m_oResult;
    // Holds one mark for each record in the order of the trace, clear and rejected ones included,
    // so index 0 is the first Record. m_vecTexts runs parallel to it.
    std::vector<E_RecordMark> m_vecMarks;
    std::vector<std::string> m_vecTexts;
};

// Walks the trace once and hands the verifier its parts in document order, then asks for the
// answer after the last node. The closing seal and missing records can be judged only when
// everything has been fed in.
C_Reading Verify(const std::string& i_sTrace) {
    C_SealVerifier oVerifier(BuiltInKey());
    C_Reading oReading;
    xmlTextReaderPtr pReader = xmlReaderForMemory(
        i_sTrace.data(), static_cast<int>(i_sTrace.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(nullptr, pReader);
    bool bContent = false;
    int iRead = xmlTextReaderRead(pReader);
    while (iRead == 1) {
        const int iType = xmlTextReaderNodeType(pReader);
        const std::string sName =
            reinterpret_cast<const char*>(xmlTextReaderConstLocalName(pReader));
        // The seal is recognised by the instruction's target, and its value is the token alone.
        // Renaming the target, as one tampered case does, therefore leaves the verifier without a
        // closing seal.
        if (iType == XML_READER_TYPE_PROCESSING_INSTRUCTION && sName == "vaultix-seal") {
            oVerifier.Closing(Text(xmlTextReaderValue(pReader)));
        } else if (iType == XML_READER_TYPE_ELEMENT && xmlTextReaderDepth(pReader) == 1) {
            // Once the first Record is seen this stays true, so a later element at depth 1 counts
            // as content whatever its name. A header element is recognised by its place before the
            // records.
            bContent = bContent || sName == "Record";
            if (bContent) {
                const std::string sLevel = Attribute(pReader, "level");
                const std::string sLogger = Attribute(pReader, "logger");
                // The inner XML leaves out the Record tag, so a sealed record yields its bare
                // token and a clear one its markup. Level and logger travel separately, letting
                // the verifier compare them with what was sealed.
                const auto oVerdict =
                    oVerifier.Record(sLevel, sLogger, Text(xmlTextReaderReadInnerXml(pReader)));
                oReading.m_vecMarks.push_back(oVerdict.m_eMark);
                oReading.m_vecTexts.push_back(oVerdict.m_sText);
            } else {
                // The outer XML keeps the element's own tag and attributes, which is where the VIN
                // of these traces stands.
                oVerifier.HeaderRecord(Text(xmlTextReaderReadOuterXml(pReader)));
            }
            // Steps over the whole subtree to the next node. The continue matters: another read at
            // the foot of the loop would pass over that node, and with no whitespace between two
            // records the second would be lost.
            iRead = xmlTextReaderNext(pReader);
            continue;
        }
        iRead = xmlTextReaderRead(pReader);
    }
    // The reader returns 1 for a node, 0 at the end and a negative value on a parse error, so a
    // broken document is not mistaken for a short one.
    EXPECT_EQ(0, iRead) << "the trace is not well-formed";
    xmlFreeTextReader(pReader);
    oReading.m_oResult = oVerifier.Finish();
    return oReading;
}

class SealVerifyTest : public ::testing::Test {
protected:
    // The configuration file is written before its path is given to the manager and Initialise is
    // called. A failed ASSERT here keeps the test body from running on a manager that did not
    // start.
    void SetUp() override {
        tracemanager::logconfig::TraceLogSettings oSettings;
        oSettings.m_sLogDirectory = m_oDir.file("logs");
        oSettings.m_sContentPattern = tracemanager::logconfig::kRecordPattern;
        WriteFile(m_oDir.file("log4cxx.xml"),
                  tracemanager::logconfig::TraceConfigurationText(oSettings));
        m_oManager.SetTraceMode(TRACE_STATUS_ON);
        m_oManager.SetTraceConfigFile(m_oDir.file("log4cxx.xml"));
        m_oManager.SetTraceFilePath(m_oDir.file("traces"));
        m_oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        ASSERT_TRUE(m_oManager.Initialise());
        m_oManager.SetCryptTrace(true);
    }
    void TearDown() override { m_oManager.Uninitialise(); }

    // A sealed trace of a vehicle: a warning, an info record and an alert, enciphered, and one
    // clear record the host did not ask to encipher.
    std::string RecordTrace(const std::string& i_sName, const std::string& i_sVIN) {
        // The name serves both as the file name, "a" giving traces/a.xml, and as part of the info
        // message, so two traces differ in content too. The file is read back after deactivation,
        // when the VIN has been supplied and the trace is finished.
        m_oManager.SetTraceFilenameFormat(i_sName);
        m_oManager.ActivateTrace("<TraceStart tool='test'/>");
        m_oManager.Trace("Content", TRACE_LEVEL_WARNING, "<Fault code=\"P0301\">misfire</Fault>",
                         "S1", true);
        m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<Message>" + i_sName + " read</Message>",
                         "S1", true);
        m_oManager.Trace("Content", TRACE_LEVEL_INFO, "<Message>clear</Message>", "S1", false);
        m_oManager.Trace("Content.Alert", TRACE_LEVEL_WARNING, "<Message>alert</Message>", "S1",
                         true);
        m_oManager.DeactivateTrace("<TraceEnd vin=\"" + i_sVIN + "\"></TraceEnd>", "", "", i_sVIN);
        return ReadFile(m_oDir.file("traces/" + i_sName + ".xml"));
    }

    // Members are destroyed in reverse order of declaration: the manager goes first, then the
    // log4cxx reset, and the directory that holds their files last.
    TempDir m_oDir;
    Log4cxxReset m_oReset;
    TestManager m_oManager;
};

// The text of the trace from its first content record on.
std::size_t ContentStart(const std::string& i_sTrace) {
    // The space after the name keeps out a tag that merely begins with Record.
    return i_sTrace.find("<Record ");
}

// The trace without the line of its i_uiRecord-th content record (from 0).
std::string WithoutRecord(const std::string& i_sTrace, std::size_t i_uiRecord) {
    // Each further search starts one character past the last match, or it would find the same tag
    // again. For i_uiRecord 1 there is one step, from the warning to the info record.
    std::size_t uiBegin = ContentStart(i_sTrace);
    for (std::size_t i = 0; i < i_uiRecord; ++i) {
        uiBegin = i_sTrace.find("<Record ", uiBegin + 1);
    }
    // Relies on each record ending at the first newline after its tag. A record spread over
    // several lines would be cut in part and leave malformed XML.
    const std::size_t uiEnd = i_sTrace.find('\n', uiBegin);
    return i_sTrace.substr(0, uiBegin) + i_sTrace.substr(uiEnd + 1);
}

// Changes the first occurrence only: replacing level="WARN" touches the opening warning and leaves
// the later alert alone. Text that is not found fails the test, so a case cannot go on unnoticed
// with an untampered trace.
std::string Replaced(std::string i_sText, const std::string& i_sOld, const std::string& i_sNew) {
    const std::size_t uiAt = i_sText.find(i_sOld);
    EXPECT_NE(std::string::npos, uiAt) << i_sOld;
    if (uiAt != std::string::npos) {
        i_sText.replace(uiAt, i_sOld.size(), i_sNew);
    }
    return i_sText;
}

TEST_F(SealVerifyTest, AnUntouchedTraceIsWholeAndEachRecordMarked) {
    const std::string sTrace = RecordTrace("a", "VF1AAAAAAAAAAAAAA");
    // Makes sure that the trace really holds sealed tokens before anything is concluded from the
    // verifier.
    ASSERT_NE(std::string::npos, sTrace.find(">VX3:")) << sTrace;
    const C_Reading oReading = Verify(sTrace);
    EXPECT_EQ(E_SealStatus::kIntact, oReading.m_oResult.m_eStatus) << oReading.m_oResult.m_sMessage;
    EXPECT_EQ(3u, oReading.m_oResult.m_oCounts.m_uiSealed);
    EXPECT_EQ(1u, oReading.m_oResult.m_oCounts.m_uiClear);
    EXPECT_EQ(0u, oReading.m_oResult.m_oCounts.m_uiMissing);
    EXPECT_EQ((std::vector<E_RecordMark>{E_RecordMark::kSealed, E_RecordMark::kSealed,
                                         E_RecordMark::kClear, E_RecordMark::kSealed}),
              oReading.m_vecMarks);
    // The text comes back deciphered, with its markup as the host passed it.
    EXPECT_EQ("<Fault code=\"P0301\">misfire</Fault>", oReading.m_vecTexts[0]);
    EXPECT_NE(std::string::npos, oReading.m_oResult.m_sMessage.find("1 clear record"));
}

TEST_F(SealVerifyTest, TamperedCopiesAreTold) {
    const std::string sA = RecordTrace("a", "VF1AAAAAAAAAAAAAA");
    const std::string sB = RecordTrace("b", "VF1BBBBBBBBBBBBBB");
    // Shaped like a genuine record but without a token, and ended by a newline so that it takes a
    // line of its own.
    const std::string sForged =
        "<Record time=\"2026-01-01 00:00:00.000\" level=\"WARN\" logger=\"Content\">"
        "<Fault code=\"P0420\">FORGED</Fault></Record>\n";
    // Each case gives the expected status, message and counts. A changed level or logger rejects
    // that record, so sealed falls from 3 to 2 while missing stays 0, because the record is still
    // there. A header change leaves the records' counts at 3 and 1. Removing the fourth record is
    // reported as sealed record 3, since the clear record has no place in the seal's numbering.
    const struct {
        const char* m_sName;
        std::string m_sTrace;
        E_SealStatus m_eStatus;
        // A part of the message that must appear, not the whole of it.
        const char* m_sSays;
        std::uint64_t m_uiSealed, m_uiClear, m_uiMissing;
    } aCases[] = {
        {"VIN changed in the header", Replaced(sA, "VF1AAAAAAAAAAAAAA", "VF1CCCCCCCCCCCCCC"),
         E_SealStatus::kBroken, "header records", 3, 1, 0},
        {"the header's other record changed", Replaced(sA, "tool=\"test\"", "tool=\"other\""),
         E_SealStatus::kBroken, "header records", 3, 1, 0},
        {"a WARN made DEBUG", Replaced(sA, "level=\"WARN\"", "level=\"DEBUG\""),
         E_SealStatus::kBroken, "record 1 was sealed at level WARN, the trace gives DEBUG", 2, 1,
         0},
        {"a logger changed", Replaced(sA, "logger=\"Content.Alert\"", "logger=\"Content\""),
         E_SealStatus::kBroken, "record 4 was sealed with another level or logger", 2, 1, 0},
        {"trace B's records and seal under A's header",
         sA.substr(0, ContentStart(sA)) + sB.substr(ContentStart(sB)), E_SealStatus::kBroken,
         "header records", 3, 1, 0},
        {"a sealed record removed", WithoutRecord(sA, 1), E_SealStatus::kBroken,
         "record 2 of the trace missing", 2, 1, 1},
        {"the last sealed record removed", WithoutRecord(sA, 3), E_SealStatus::kBroken,
         "record 3 of its 3 sealed records is missing", 2, 1, 1},
        {"a clear record forged in", Replaced(sA, "<Record ", sForged + "<Record "),
         E_SealStatus::kIntact, "2 clear records, which the seal does not vouch for", 3, 2, 0},
        {"the closing seal removed", Replaced(sA, "<?vaultix-seal", "<?other"),
         E_SealStatus::kBroken, "closing seal is missing", 3, 1, 0},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.m_sName);
        const C_Reading oReading = Verify(oCase.m_sTrace);
        const C_SealResult& oResult = oReading.m_oResult;
        EXPECT_EQ(oCase.m_eStatus, oResult.m_eStatus) << oResult.m_sMessage;
        EXPECT_NE(std::string::npos, oResult.m_sMessage.find(oCase.m_sSays)) << oResult.m_sMessage;
        EXPECT_EQ(oCase.m_uiSealed, oResult.m_oCounts.m_uiSealed);
        EXPECT_EQ(oCase.m_uiClear, oResult.m_oCounts.m_uiClear);
        EXPECT_EQ(oCase.m_uiMissing, oResult.m_oCounts.m_uiMissing);
    }
    // The forged record is marked clear, the re-levelled one rejected: a reader shows neither
    // as vouched for.
    const C_Reading oForged = Verify(Replaced(sA, "<Record ", sForged + "<Record "));
    // The forged record was put in front of the first genuine one, so it takes index 0; in the
    // re-levelled copy below, index 0 is the genuine warning.
    EXPECT_EQ(E_RecordMark::kClear, oForged.m_vecMarks[0]);
    const C_Reading oRelevelled = Verify(Replaced(sA, "level=\"WARN\"", "level=\"DEBUG\""));
    EXPECT_EQ(E_RecordMark::kRejected, oRelevelled.m_vecMarks[0]);
}

TEST_F(SealVerifyTest, TheHeaderIsComparedAsXmlNotAsBytes) {
    // The finished trace holds the header re-serialised: single quotes, an empty element written
    // as a pair of tags, a character reference and a CDATA section all read the same.
    m_oManager.SetTraceFilenameFormat("forms");
    // The reference &#65; stands for the letter A, so the finished file reads "t A " followed by
    // the CDATA section. The last check of this test looks for that text.
    m_oManager.ActivateTrace("<S a='1' b=\"&amp;\">t &#65; <![CDATA[c]]></S>");
    m_oManager.Trace("Content", TRACE_LEVEL_INFO, "sealed", "S1", true);
    m_oManager.DeactivateTrace("<E  x = \"1\" ></E>", "", "", "");
    const std::string sTrace = ReadFile(m_oDir.file("traces/forms.xml"));
    // Proves that the file's bytes differ from the string passed in; otherwise an intact answer
    // would say nothing about comparing as XML.
    ASSERT_NE(std::string::npos, sTrace.find("<E x=\"1\"/>")) << sTrace;
    EXPECT_EQ(E_SealStatus::kIntact, Verify(sTrace).m_oResult.m_eStatus)
        << Verify(sTrace).m_oResult.m_sMessage;
    // A change of one letter in the text still breaks the seal: differences of form are tolerated,
    // differences of content are not.
    EXPECT_EQ(E_SealStatus::kBroken,
              Verify(Replaced(sTrace, "t A <", "t B <")).m_oResult.m_eStatus);
}

// Works on the cipher library directly, without a manager, so it opens the library before asking
// for a trace id or a token and closes it at the end.
TEST(SealVerify, OlderFormAndClearTraces) {
    ASSERT_EQ(0, openVaultix());
    // A second-version sequence as earlier libraries wrote it: checked, but said to be older.
    VaultixSeal oSeal{};
    oSeal.iKind = VAULTIX_RECORD;
    ASSERT_EQ(0, newVaultixTraceId(oSeal.aucTraceId));
    // Enciphers one text under the given kind, number and trace id. The callee allocates the
    // output, so it is copied by its length before clearEncryptBuffer releases it.
    const auto Token = [](const std::string& i_sText, const VaultixSeal& i_oSeal) {
        unsigned char* pOut = nullptr;
        unsigned int uiOut = 0;
        EXPECT_EQ(0, encryptSealedBuffer(reinterpret_cast<const unsigned char*>(i_sText.data()),
                                         static_cast<unsigned>(i_sText.size()), KEY, 32, &i_oSeal,
                                         &pOut, &uiOut));
        std::string sToken(reinterpret_cast<const char*>(pOut), uiOut);
        clearEncryptBuffer(&pOut);
        return sToken;
    };
    C_SealVerifier oOlder(BuiltInKey());
    oOlder.HeaderRecord("<TraceStart/>");
    EXPECT_EQ(E_RecordMark::kSealed, oOlder.Record("INFO", "Content", Token("one", oSeal)).m_eMark);
    // Numbers run on from the zero of the initialised seal. The level and logger differ from the
    // first record's, but Token is given neither, so the record still counts as sealed.
    oSeal.uiNumber = 1;
    EXPECT_EQ(E_RecordMark::kSealed, oOlder.Record("DEBUG", "Other", Token("two", oSeal)).m_eMark);
    oSeal.iKind = VAULTIX_CLOSING;
    // The closing token takes the number after the last record. With records 0 and 1 that is 2,
    // which is also how many were sealed.
    oSeal.uiNumber = 2;
    oOlder.Closing(Token("", oSeal));
    const C_SealResult oResult = oOlder.Finish();
    EXPECT_EQ(E_SealStatus::kOlderForm, oResult.m_eStatus) << oResult.m_sMessage;
    EXPECT_NE(std::string::npos, oResult.m_sMessage.find("older form (VX2:)"));
    EXPECT_EQ(2u, oResult.m_oCounts.m_uiSealed);

    // Clear text that only mentions a tag is clear; a cut token is rejected, and breaks even a
    // trace that is not sealed.
    C_SealVerifier oClear(BuiltInKey());
    EXPECT_EQ(E_RecordMark::kClear,
              oClear.Record("INFO", "Content", "the token VX2: here").m_eMark);
    EXPECT_EQ(E_SealStatus::kNotSealed, oClear.Finish().m_eStatus);
    C_SealVerifier oCut(BuiltInKey());
    // The content begins with the tag, unlike the clear text above, so it is judged as a token and
    // fails.
    const auto oVerdict = oCut.Record("INFO", "Content", "VX3:AAAA");
    EXPECT_EQ(E_RecordMark::kRejected, oVerdict.m_eMark);
    EXPECT_EQ(E_SealStatus::kBroken, oCut.Finish().m_eStatus);
    closeVaultix();
}

} // namespace
