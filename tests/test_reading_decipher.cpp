// The reading library's decipherer and key loader: a trace's tokens read in clear with its key,
// and every key it is not, every token it cannot read, told by a status and a message.
#include "CipherKey.h"
#include "PlainScan.h"
#include "TestSupport.h"
#include "TraceDecipher.h"
#include "TraceRecords.h"

#include "C_TraceManager.h"
#include "Vaultix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tracectl {
namespace {

// 64 hexadecimal digits for a key of 32 bytes, closed by a line feed as in a text file. The tests
// rely on it being different from KEY.
const char kOtherKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n";

// Each test gets an empty directory, an opened cipher library and no key file in the environment.
// The helpers build a token, wrap it in a small trace file and read that back.
class ReadingDecipher : public ::testing::Test {
protected:
    void SetUp() override {
        // Tokens are made by the library itself, so it has to be open before a test calls Token. A
        // failure here is fatal and the test body is not run.
        ASSERT_EQ(0, openVaultix());
        ::unsetenv(kKeyFileVariable);
    }
    // The environment belongs to the whole process, so a variable left by one test would choose
    // the key for those that run after it.
    void TearDown() override { ::unsetenv(kKeyFileVariable); }

    // A token of the text under i_pKey.
    static std::string Token(const std::string& i_sText, const unsigned char* i_pKey) {
        unsigned char* pOut = nullptr;
        unsigned int uiOut = 0;
        // EXPECT and not ASSERT, since gtest's fatal checks only work in functions that return
        // void.
        EXPECT_EQ(0, encryptBuffer(reinterpret_cast<const unsigned char*>(i_sText.data()),
                                   static_cast<unsigned int>(i_sText.size()), i_pKey, 32, &pOut,
                                   &uiOut));
        // Copies the token by its length before the library's buffer is given back with
        // clearEncryptBuffer.
        std::string sToken(reinterpret_cast<const char*>(pOut), uiOut);
        clearEncryptBuffer(&pOut);
        return sToken;
    }
    // The token becomes the text of a single Record. TraceStart counts as a record too, so a trace
    // from here reads as two: index 0 is the header and index 1 holds the token. The file name is
    // fixed, and each call replaces the trace before it.
    std::string Trace(const std::string& i_sToken) {
        const std::string sPath = m_oDir.file("trace.xml");
        testsupport::WriteFile(sPath, "<RTExecLog><TraceStart/>\n<Record level=\"INFO\" "
                                      "logger=\"Content\">" +
                                          i_sToken + "</Record>\n</RTExecLog>\n");
        return sPath;
    }
    // The mode is set by chmod after writing, so it does not depend on the umask of whoever runs
    // the tests.
    std::string KeyFile(mode_t i_uiMode) {
        const std::string sPath = m_oDir.file("other.key");
        testsupport::WriteFile(sPath, kOtherKey);
        ::chmod(sPath.c_str(), i_uiMode);
        return sPath;
    }
    // The options hold only a pointer to the key, which must live until ReadTrace returns. Records
    // are added to the vector without clearing it, so callers pass an empty one. On a fault it
    // keeps what was delivered before.
    ReadResult Read(const std::string& i_sPath, const C_CipherKey& i_oKey,
                    std::vector<TraceRecord>& o_vecRecords) {
        ReadOptions oOptions;
        oOptions.m_pKey = &i_oKey;
        return ReadTrace(i_sPath, oOptions,
                         [&](const TraceRecord& i_oRecord) { o_vecRecords.push_back(i_oRecord); });
    }

    testsupport::TempDir m_oDir;
};

TEST_F(ReadingDecipher, TokensReadInClearWithTheirKey) {
    // The clear text is itself markup. Once deciphered it must be parsed like the rest of the
    // trace, so "S1" arrives as the session and only the words inside Message as the text.
    const std::string sTrace = Trace(Token("<Message session=\"S1\">secret words</Message>", KEY));
    // A key object that has loaded nothing holds the build's key, the same one as KEY. Most tests
    // here depend on that.
    const C_CipherKey oBuilt;
    std::vector<TraceRecord> vecRecords;
    const ReadResult oResult = Read(sTrace, oBuilt, vecRecords);
    ASSERT_TRUE(oResult) << oResult.m_sMessage;
    ASSERT_EQ(2u, vecRecords.size());
    EXPECT_EQ("secret words", vecRecords[1].m_sText);
    EXPECT_EQ("S1", vecRecords[1].m_sSession);
    EXPECT_FALSE(vecRecords[1].Enciphered());
}

// The decipherer copies character data and the inside of tags as whole runs: wherever a piece
// of the trace ends, in a run, a tag, a quoted '>' or a declaration's brackets, the clear trace
// is the same and every token in it is found.
TEST_F(ReadingDecipher, PiecesOfAnySizeGiveTheSameClearTrace) {
    // Holds the places where a scanner could lose its way: a quoted "[>" inside a declaration's
    // brackets, a ">" and a "<>" in attribute values, a token-like prefix in a comment and in
    // text, and both kinds of line end. Three real tokens stand among them, one of them in CDATA.
    const std::string sTrace = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE RTExecLog [ "
                               "<!ATTLIST a b \"[>\"> ]>\n"
                               "<RTExecLog><TraceStart tool=\"a > b\" note='V\"X1:'/>\n"
                               "<Record level=\"INFO\" logger=\"Content\">" +
                               Token("first secret", KEY) +
                               "</Record>\r\n<!-- VX1: not a token -->\n"
                               "<Record level=\"WARN\" logger=\"Content\" x=\"<>\">Very plain "
                               "text, VX1: no token</Record>\n"
                               "<Record level=\"INFO\" logger=\"Content\"><![CDATA[" +
                               Token("second secret", KEY) +
                               "]]></Record>\n<Record level=\"INFO\" logger=\"Content\">" +
                               Token("third secret", KEY) + "</Record>\n</RTExecLog>\n";
    const C_CipherKey oBuilt;
    // Builds a new collector and a new decipherer for each run, so no state of one piece size can
    // reach the next. The trace is fed in order, the last piece being cut to what is left, and
    // Finish is called after it.
    const auto Clear = [&](std::size_t i_uiPiece) {
        struct C_Collect : C_ClearOutput {
            bool Write(const char* i_pBytes, std::size_t i_uiLength) override {
                m_sText.append(i_pBytes, i_uiLength);
                return true;
            }
            std::string m_sText;
        } oOut;
        C_StreamDecipherer oDecipherer(oOut, oBuilt);
        for (std::size_t uiAt = 0; uiAt < sTrace.size(); uiAt += i_uiPiece) {
            EXPECT_TRUE(
                oDecipherer.Feed(sTrace.data() + uiAt, std::min(i_uiPiece, sTrace.size() - uiAt)));
        }
        EXPECT_TRUE(oDecipherer.Finish()) << oDecipherer.Message();
        return oOut.m_sText;
    };
    // The whole trace in one piece is the yardstick. The checks below first prove that it is right
    // in itself, or all sizes could agree on the same wrong text.
    const std::string sWhole = Clear(sTrace.size());
    for (const char* sSecret : {"first secret", "second secret", "third secret"}) {
        EXPECT_NE(std::string::npos, sWhole.find(sSecret)) << sSecret;
    }
    EXPECT_NE(std::string::npos, sWhole.find("<!-- VX1: not a token -->"));
    EXPECT_NE(std::string::npos, sWhole.find("Very plain text, VX1: no token"));
    // Size 1 puts a cut between all neighbouring bytes. The small odd sizes shift the cuts against
    // the markup, and 64 leaves most of them inside longer runs.
    for (std::size_t uiPiece : {1u, 2u, 3u, 5u, 7u, 64u}) {
        EXPECT_EQ(sWhole, Clear(uiPiece)) << "pieces of " << uiPiece;
    }
}

// A text is read without the decipherer and the seal check only when the scan proves they
// would do nothing: whatever could start, hide or spell a token or a seal, or an encoding in
// which ASCII is not ASCII's bytes, makes it not plain. The answer does not depend on the pieces
// the text comes in, and a plain text goes through the decipherer unchanged and unremarked.
TEST_F(ReadingDecipher, OnlyATextThatHoldsNothingToDecipherIsReadAsItStands) {
    const std::string sRecord = "<Record time=\"t\" level=\"INFO\" logger=\"Content\">";
    // The answer may err only towards "not plain". "Vx VX" holds no token, yet it is refused,
    // because the two letters stand together; "V X, X1:" keeps them apart and is plain. Markup
    // between the letters does not count as a gap, so "V<!---->X2:" is refused as well.
    const struct {
        const char* m_sWhat;
        std::string m_sText;
        bool m_bPlain;
    } aCases[] = {
        {"a finished trace",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" >\n"
         "<RTExecLog>\n<TraceStart tool=\"x\"/>\n" +
             sRecord +
             "<Message session=\"S1\">V X, X1: &amp; &lt;&gt;&quot;&apos;?!</Message>"
             "</Record>\n</RTExecLog>",
         true},
        {"a log file with white space first", "\n  " + sRecord + "Vx VX</Record>", false},
        {"a log file", "\n  " + sRecord + "plain</Record>", true},
        {"a byte order mark and ISO-8859-1",
         "\xEF\xBB\xBF<?xml version='1.0' encoding = 'iso-8859-1'?><r>caf\xE9</r>", true},
        {"nothing at all", "", true},
        {"a token", sRecord + "VX2:AAAA</Record>", false},
        {"a token in CDATA", sRecord + "<![CDATA[V]]>X2:AAAA</Record>", false},
        {"a token split by a comment", sRecord + "V<!---->X2:AAAA</Record>", false},
        {"a token split by an instruction", sRecord + "V<?p?>X2:AAAA</Record>", false},
        {"a character reference", sRecord + "&#86;X2:AAAA</Record>", false},
        {"an entity that is not declared", sRecord + "V&x;X2:AAAA</Record>", false},
        {"a reference cut at the end", sRecord + "&am", true},
        {"an internal subset", "<!DOCTYPE r [<!ENTITY x \"X\">]><r>V&x;2:AAAA</r>", false},
        {"a '>' quoted in the document type", "<!DOCTYPE r SYSTEM \"a>[\"><r>plain</r>", true},
        {"a token after a document type that does not end",
         "<!DOCTYPE r SYSTEM 'a>\n" + sRecord + "VX2:AAAA</Record>", false},
        {"the closing seal", "<r/>\n<?vaultix-seal VX3:AAAA?>\n", false},
        {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r>+AFYAWA-2:AAAA</r>", false},
        {"UTF-16", std::string("<\0r\0>\0", 6), false},
        {"a UTF-16 byte order mark", "\xFF\xFE<\0r\0", false},
        {"another first byte", "Lo\xA7\x94", false},
        {"a declaration that does not end", "<?xml version=\"1.0\"", false},
    };
    C_CipherSession oSession;
    ASSERT_TRUE(oSession.Open());
    const C_CipherKey oBuilt;
    for (const auto& oCase : aCases) {
        const std::string& sText = oCase.m_sText;
        // Runs through each piece size up to one byte more than the text, where a single Feed
        // takes it whole. For the empty text only size 1 is tried and Feed is never called, so
        // Finish must answer on its own.
        for (std::size_t uiPiece = 1; uiPiece <= sText.size() + 1; ++uiPiece) {
            C_PlainScan oScan;
            for (std::size_t uiAt = 0; uiAt < sText.size(); uiAt += uiPiece) {
                oScan.Feed(sText.data() + uiAt, std::min(uiPiece, sText.size() - uiAt));
            }
            ASSERT_EQ(oCase.m_bPlain, oScan.Finish()) << oCase.m_sWhat << ", pieces of " << uiPiece;
        }
        // Checks the promise behind a plain verdict: the decipherer would have returned the same
        // bytes and said nothing. The other direction is not tested, because a text that is not
        // plain may pass unchanged too.
        if (oCase.m_bPlain) {
            C_ClearString oClear;
            C_StreamDecipherer oDecipherer(oClear, oBuilt);
            EXPECT_TRUE(oDecipherer.Feed(sText.data(), sText.size()) && oDecipherer.Finish())
                << oCase.m_sWhat;
            EXPECT_EQ(sText, oClear.m_sText) << oCase.m_sWhat;
            EXPECT_EQ("", oDecipherer.Message()) << oCase.m_sWhat;
        }
    }
}

// A trace file proven plain is read as it stands, with the key given: the same records as
// without one. A file that only looks plain up to a token is deciphered.
TEST_F(ReadingDecipher, APlainFileGivesTheRecordsOfTheFileItself) {
    const std::string sPlain = m_oDir.file("plain.xml");
    testsupport::WriteFile(sPlain, "<RTExecLog><TraceStart/>\n<Record level=\"INFO\" "
                                   "logger=\"Content\"><Message session=\"S1\">a &amp; b"
                                   "</Message></Record>\n</RTExecLog>\n");
    const C_CipherKey oBuilt;
    std::vector<TraceRecord> vecKeyed;
    ASSERT_TRUE(Read(sPlain, oBuilt, vecKeyed));
    std::vector<TraceRecord> vecUnkeyed;
    // Reads with default options and so without a key, which gives the records to compare with.
    ASSERT_TRUE(ReadTrace(sPlain, ReadOptions(),
                          [&](const TraceRecord& i_oRecord) { vecUnkeyed.push_back(i_oRecord); }));
    ASSERT_EQ(2u, vecKeyed.size());
    ASSERT_EQ(vecUnkeyed.size(), vecKeyed.size());
    EXPECT_EQ("a & b", vecKeyed[1].m_sText);
    EXPECT_EQ(vecUnkeyed[1].m_sText, vecKeyed[1].m_sText);
    std::string sLate = "<RTExecLog><TraceStart/>\n";
    // Each of these lines is 53 bytes long, so about 159,000 bytes of plain text precede the only
    // token. A verdict drawn from the beginning of the file alone would miss it.
    for (int i = 0; i < 3000; ++i) {
        sLate += "<Record level=\"INFO\" logger=\"Content\">plain</Record>\n";
    }
    sLate += "<Record level=\"INFO\" logger=\"Content\">" + Token("late secret", KEY) +
             "</Record>\n</RTExecLog>\n";
    const std::string sLatePath = m_oDir.file("late.xml");
    testsupport::WriteFile(sLatePath, sLate);
    std::vector<TraceRecord> vecLate;
    ASSERT_TRUE(Read(sLatePath, oBuilt, vecLate));
    // The header, 3000 plain records and the one that was enciphered.
    ASSERT_EQ(3002u, vecLate.size());
    EXPECT_EQ("late secret", vecLate.back().m_sText);
}

// Another key's tokens are refused before their records are read, naming both fingerprints;
// a token of an unknown version or a damaged one is a fault too, never clear text.
TEST_F(ReadingDecipher, WhatCannotBeDecipheredIsAFault) {
    C_CipherKey oOther;
    std::string sError;
    // The key file is written with mode 0600, since one that other users can open is refused when
    // it is loaded.
    ASSERT_TRUE(oOther.LoadFile(KeyFile(0600), sError)) << sError;
    const C_CipherKey oBuilt;
    const std::string sToken = Token("<Message>secret</Message>", KEY);
    // m_oKey is a reference, so the two key objects above must outlive the table. m_vecSays lists
    // pieces that the message must contain, not its full wording.
    struct Case {
        const char* m_sName;
        std::string m_sToken;
        const C_CipherKey& m_oKey;
        ReadStatus m_eStatus;
        std::vector<std::string> m_vecSays;
    };
    // Each case changes one thing. The version case replaces only the four characters before the
    // body of the token. The damaged case replaces the character at index 20 by "A", or by "B" if
    // it was "A" already, so the token differs whatever its bytes are while its length stays the
    // same.
    const std::vector<Case> vecCases = {
        {"another key",
         sToken,
         oOther,
         ReadStatus::kForeignKey,
         {"enciphered with key " + oBuilt.Fingerprint(), oOther.Fingerprint()}},
        {"unknown version", "VX9:" + sToken.substr(4), oBuilt, ReadStatus::kDamaged, {"version 9"}},
        {"damaged",
         sToken.substr(0, 20) + (sToken[20] == 'A' ? "B" : "A") + sToken.substr(21),
         oBuilt,
         ReadStatus::kDamaged,
         {"damaged"}},
    };
    for (const Case& oCase : vecCases) {
        SCOPED_TRACE(oCase.m_sName);
        std::vector<TraceRecord> vecRecords;
        const ReadResult oResult = Read(Trace(oCase.m_sToken), oCase.m_oKey, vecRecords);
        EXPECT_EQ(oCase.m_eStatus, oResult.m_eStatus) << oResult.m_sMessage;
        for (const std::string& sSays : oCase.m_vecSays) {
            EXPECT_NE(std::string::npos, oResult.m_sMessage.find(sSays)) << oResult.m_sMessage;
        }
        // The header comes before the token and may have been delivered by then. Anything else in
        // the vector would be a record built from text that could not be deciphered.
        for (const TraceRecord& oRecord : vecRecords) {
            EXPECT_TRUE(oRecord.m_bHeader) << "a record after the fault reached the sink";
        }
    }
}

// One key rule: --key-file, else TRACECTL_KEY_FILE, else the build's key; a key file open to
// other users is refused wherever it comes from.
TEST_F(ReadingDecipher, OneKeyRule) {
    const C_CipherKey oBuilt;
    std::string sError;
    C_CipherKey oDefault;
    // An empty path stands for no --key-file. SetUp has cleared the variable, so only the build's
    // key is left to choose.
    ASSERT_TRUE(ChooseKey("", oDefault, sError));
    EXPECT_EQ(oBuilt.Fingerprint(), oDefault.Fingerprint());

    const std::string sKey = KeyFile(0600);
    ::setenv(kKeyFileVariable, sKey.c_str(), 1);
    C_CipherKey oFromEnvironment;
    ASSERT_TRUE(ChooseKey("", oFromEnvironment, sError)) << sError;
    EXPECT_NE(oBuilt.Fingerprint(), oFromEnvironment.Fingerprint());
    EXPECT_EQ("the key of " + sKey, oFromEnvironment.Name());

    ::setenv(kKeyFileVariable, m_oDir.file("missing.key").c_str(), 1);
    // The variable now names a file that does not exist. The choice succeeds only if the given
    // path wins and the environment is not consulted.
    C_CipherKey oGiven;
    EXPECT_TRUE(ChooseKey(sKey, oGiven, sError)) << "--key-file comes before the environment";

    ::chmod(sKey.c_str(), 0644);
    // The first pass gives the path directly and the second leaves it empty, so that the same file
    // is reached through the variable. Both must end in the same refusal.
    for (const bool bEnvironment : {false, true}) {
        ::setenv(kKeyFileVariable, sKey.c_str(), 1);
        C_CipherKey oOpen;
        sError.clear();
        EXPECT_FALSE(ChooseKey(bEnvironment ? "" : sKey, oOpen, sError));
        EXPECT_NE(std::string::npos, sError.find("open to other users")) << sError;
        // After a refusal the object still has the build's fingerprint, so nothing of the refused
        // file was taken over.
        EXPECT_EQ(oBuilt.Fingerprint(), oOpen.Fingerprint()) << "a refused key left its bytes";
    }
}

// A trace sealed in the older form, as earlier libraries wrote it, still reads whole, with a
// note that its seal covers neither the header nor the levels and loggers.
TEST_F(ReadingDecipher, OlderSealedFormReadsWithANote) {
    // One seal structure serves the whole trace: the trace id is drawn once and stays the same,
    // while the kind and number are set before each token.
    VaultixSeal oSeal{};
    oSeal.iKind = VAULTIX_RECORD;
    ASSERT_EQ(0, newVaultixTraceId(oSeal.aucTraceId));
    // Like Token, but the seal is handed over with the text, and the key is fixed to KEY.
    const auto Sealed = [](const std::string& i_sText, const VaultixSeal& i_oSeal) {
        unsigned char* pOut = nullptr;
        unsigned int uiOut = 0;
        EXPECT_EQ(0, encryptSealedBuffer(reinterpret_cast<const unsigned char*>(i_sText.data()),
                                         static_cast<unsigned>(i_sText.size()), KEY, 32, &i_oSeal,
                                         &pOut, &uiOut));
        std::string sToken(reinterpret_cast<const char*>(pOut), uiOut);
        clearEncryptBuffer(&pOut);
        return sToken;
    };
    std::string sTrace = "<RTExecLog><TraceStart/>\n";
    for (unsigned i = 0; i < 2; ++i) {
        oSeal.uiNumber = i;
        sTrace += "<Record level=\"INFO\" logger=\"Content\">" +
                  Sealed("<Message>old " + std::to_string(i) + "</Message>", oSeal) + "</Record>\n";
    }
    // The closing seal covers an empty text and carries the number 2, one past the last record's 1
    // and so the count of records. It stands in an instruction just before the root's end tag.
    oSeal.iKind = VAULTIX_CLOSING;
    oSeal.uiNumber = 2;
    sTrace += "<?vaultix-seal " + Sealed("", oSeal) + "?>\n</RTExecLog>\n";
    // Makes sure that the tokens really have the older form. If the library wrote another one
    // here, the test would no longer show what it is meant to.
    ASSERT_EQ("VX2:", sTrace.substr(sTrace.find("VX"), 4));
    const std::string sPath = m_oDir.file("older.xml");
    testsupport::WriteFile(sPath, sTrace);

    const C_CipherKey oBuilt;
    std::vector<TraceRecord> vecRecords;
    const ReadResult oResult = Read(sPath, oBuilt, vecRecords);
    ASSERT_TRUE(oResult) << oResult.m_sMessage;
    // The read succeeds, and the message is filled all the same. A message alone is therefore no
    // sign of failure; callers have to go by the status.
    EXPECT_NE(std::string::npos, oResult.m_sMessage.find("older form (VX2:)"))
        << oResult.m_sMessage;
    // The header and the two sealed records. The closing seal is not delivered as a record, so
    // index 2 is the second text, "old 1".
    ASSERT_EQ(3u, vecRecords.size());
    EXPECT_EQ("old 1", vecRecords[2].m_sText);
}

} // namespace
} // namespace tracectl
