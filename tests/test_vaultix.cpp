// The cipher library stand-in: tokens, buffers, open state and files.
#include "TestSupport.h"

#include "Vaultix.h"

#include <libxml/parser.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Byte i is the seed plus 7 * i: seed 1 gives 1, 8, 15 and so on up to 218. Keys from two
// different seeds differ in all 32 bytes.
std::vector<unsigned char> TestKey(unsigned char i_ucSeed) {
    std::vector<unsigned char> vecKey(32);
    for (std::size_t i = 0; i < vecKey.size(); ++i) {
        vecKey[i] = static_cast<unsigned char>(i_ucSeed + 7 * i);
    }
    return vecKey;
}

// The pointer is into the string's own storage, so the string must outlive its use. A temporary
// made in a call's argument list lasts until that call has returned.
const unsigned char* Bytes(const std::string& i_sText) {
    return reinterpret_cast<const unsigned char*>(i_sText.data());
}

// The engine's sequence is fixed by the C++ standard, so a seed gives the same bytes on each run
// and a failure can be repeated.
std::string RandomBytes(std::size_t i_uiLength, unsigned int i_uiSeed) {
    std::mt19937 oEngine(i_uiSeed);
    std::string sBytes(i_uiLength, '\0');
    for (char& cByte : sBytes) {
        cByte = static_cast<char>(oEngine() & 0xFF);
    }
    return sBytes;
}

bool IsWellFormedXml(const std::string& i_sDocument) {
    // The parser returns null for a document that is not well-formed, and xmlFreeDoc accepts that
    // null. The options keep the parser off the network and its messages off stderr.
    xmlDocPtr pDoc =
        xmlReadMemory(i_sDocument.data(), static_cast<int>(i_sDocument.size()), "memory.xml",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bWellFormed = pDoc != nullptr;
    xmlFreeDoc(pDoc);
    return bWellFormed;
}

class VaultixTest : public ::testing::Test {
protected:
    // The open state belongs to the library and not to the fixture, so each test opens it and
    // TearDown closes it. A test may close it itself, since closing twice succeeds.
    void SetUp() override { ASSERT_EQ(0, openVaultix()); }
    void TearDown() override { closeVaultix(); }

    // Both return the call's result; the text is filled only on success.
    int Encrypt(const std::string& i_sPlain, std::string& o_sToken,
                const std::vector<unsigned char>& i_vecKey) {
        unsigned char* pOut = nullptr;
        // A mark that a failed call must leave alone: the failure branch checks that neither the
        // length nor the null pointer was changed.
        unsigned int uiLength = 0xFFFFFFFFu;
        const int iResult =
            encryptBuffer(Bytes(i_sPlain), static_cast<unsigned>(i_sPlain.size()), i_vecKey.data(),
                          static_cast<int>(i_vecKey.size()), &pOut, &uiLength);
        if (iResult == 0) {
            EXPECT_NE(nullptr, pOut);
            o_sToken.assign(reinterpret_cast<const char*>(pOut), uiLength);
            // The token is followed by a zero byte that the length does not count, so the buffer
            // holds uiLength + 1 bytes.
            EXPECT_EQ('\0', pOut[uiLength]);
            // Clearing releases the buffer and sets the pointer to null, so the text has to be
            // copied out first.
            clearEncryptBuffer(&pOut);
            EXPECT_EQ(nullptr, pOut);
        } else {
            EXPECT_EQ(nullptr, pOut);
            EXPECT_EQ(0xFFFFFFFFu, uiLength);
        }
        return iResult;
    }
    // The counterpart of Encrypt, without the check for a closing zero byte. The text is taken by
    // its length, because deciphered data may itself contain zero bytes.
    int Decrypt(const std::string& i_sToken, std::string& o_sPlain,
                const std::vector<unsigned char>& i_vecKey) {
        unsigned char* pOut = nullptr;
        unsigned int uiLength = 0xFFFFFFFFu;
        const int iResult =
            decryptBuffer(Bytes(i_sToken), static_cast<unsigned>(i_sToken.size()), i_vecKey.data(),
                          static_cast<int>(i_vecKey.size()), &pOut, &uiLength);
        if (iResult == 0) {
            EXPECT_NE(nullptr, pOut);
            o_sPlain.assign(reinterpret_cast<const char*>(pOut), uiLength);
            clearDecryptBuffer(&pOut);
            EXPECT_EQ(nullptr, pOut);
        } else {
            EXPECT_EQ(nullptr, pOut);
            EXPECT_EQ(0xFFFFFFFFu, uiLength);
        }
        return iResult;
    }
    std::string Token(const std::string& i_sPlain) {
        std::string sToken;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller goes on with an empty string.
        EXPECT_EQ(0, Encrypt(i_sPlain, sToken, m_vecKey));
        return sToken;
    }
    std::string Plain(const std::string& i_sToken) {
        std::string sPlain;
        EXPECT_EQ(0, Decrypt(i_sToken, sPlain, m_vecKey));
        return sPlain;
    }

    const std::vector<unsigned char> m_vecKey = TestKey(1);
    TempDir m_oDir;
};

std::vector<std::string> AssortedInputs() {
    // Becomes the byte values 0 to 255 in order, so the inputs include the zero byte, control
    // characters and bytes that are not valid UTF-8.
    std::string sAllBytes;
    for (int i = 0; i < 256; ++i) {
        sAllBytes.push_back(static_cast<char>(i));
    }
    // 4055 to 4057 bytes straddle the point where sealing moves from the stack to the heap.
    return {"",
            "a",
            "ab",
            "abc",
            std::string("\0\0nul\0", 6),
            sAllBytes,
            "<msg a=\"1\">&amp; ]]> 'x'</msg>\r\n\tline two",
            RandomBytes(4055, 1),
            RandomBytes(4056, 2),
            RandomBytes(4057, 3),
            RandomBytes(1 << 20, 4)};
}

TEST_F(VaultixTest, BufferRoundTripRestoresEveryInput) {
    for (const std::string& sPlain : AssortedInputs()) {
        SCOPED_TRACE(sPlain.size());
        EXPECT_EQ(sPlain, Plain(Token(sPlain)));
    }
}

TEST_F(VaultixTest, TokenIsOneLineOfXmlSafePrintableAscii) {
    for (const std::string& sPlain : AssortedInputs()) {
        SCOPED_TRACE(sPlain.size());
        const std::string sToken = Token(sPlain);
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        ASSERT_EQ(0u, sToken.rfind("VX2:", 0));
        for (char cChar : sToken) {
            // This also rejects bytes from 0x80 up: where char is signed they are negative and
            // fail the first comparison, where it is unsigned they fail the second.
            ASSERT_TRUE(cChar > ' ' && cChar < 0x7F) << static_cast<int>(cChar);
            ASSERT_EQ(std::string::npos, std::string("<&>\"'").find(cChar)) << cChar;
        }
        // The token is placed in both an attribute and element text, the two spots where it has to
        // fit without escaping.
        EXPECT_TRUE(IsWellFormedXml("<m a=\"" + sToken + "\">" + sToken + "</m>"));
    }
}

TEST_F(VaultixTest, SameInputEnciphersDifferentlyEachTime) {
    EXPECT_NE(Token("same message"), Token("same message"));
    EXPECT_NE(Token(""), Token(""));
}

TEST_F(VaultixTest, ForkedChildNeverRepeatsTheParentsNonces) {
    // Enciphering once before the fork lets the child inherit whatever state the library keeps for
    // its nonces after use, which is the case where a repeat could arise.
    Token("before the fork");
    int aiPipe[2];
    ASSERT_EQ(0, pipe(aiPipe));
    const pid_t iChild = fork();
    ASSERT_NE(-1, iChild);
    if (iChild == 0) {
        const std::string sToken = Token("after the fork");
        const ssize_t iWritten = write(aiPipe[1], sToken.data(), sToken.size());
        // Leaves without running the fixture's teardown, the rest of the tests or the exit
        // handlers, which belong to the parent. The exit code tells whether the whole token was
        // written.
        _exit(iWritten == static_cast<ssize_t>(sToken.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must go, or the read loop below would not see the end of
    // the data and would wait for ever.
    close(aiPipe[1]);
    // The same key and plaintext give the same token exactly when the nonce repeats.
    const std::string sParentToken = Token("after the fork");
    std::string sChildToken;
    char acChunk[512];
    ssize_t iRead = 0;
    // A read may return part of the token, so the pieces are joined until read gives 0, when the
    // child has exited and the write end is closed.
    while ((iRead = read(aiPipe[0], acChunk, sizeof acChunk)) > 0) {
        sChildToken.append(acChunk, static_cast<std::size_t>(iRead));
    }
    close(aiPipe[0]);
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    // Shows that the child sent a real token, so that the inequality below compares two valid
    // encipherings of the same text.
    EXPECT_EQ("after the fork", Plain(sChildToken));
    EXPECT_NE(sParentToken, sChildToken);
}

TEST_F(VaultixTest, AnyChangedCharacterIsRejected) {
    // Two bytes of text seal to 71, so the base64 ends with one padding character and the
    // character before it has two unused bits. Changing only those bits, as from 8 to 9, must be
    // rejected too.
    const std::string sToken = Token("hi");
    for (std::size_t uiPos = 0; uiPos < sToken.size(); ++uiPos) {
        for (char cReplacement : std::string("AQgw09+/=:\n")) {
            if (cReplacement == sToken[uiPos]) {
                continue;
            }
            std::string sTampered = sToken;
            sTampered[uiPos] = cReplacement;
            // Decrypt assigns its output only on success, so this text has to survive each
            // rejected token.
            std::string sPlain = "untouched";
            EXPECT_NE(0, Decrypt(sTampered, sPlain, m_vecKey)) << sTampered;
            EXPECT_EQ("untouched", sPlain);
        }
    }
}

TEST_F(VaultixTest, WrongKeyIsRejected) {
    const std::string sToken = Token("secret");
    std::vector<unsigned char> vecOther = m_vecKey;
    // Changes a single bit of the last key byte, from 218 to 219, to show that the key counts up
    // to its end.
    vecOther[31] ^= 0x01;
    std::string sPlain;
    EXPECT_NE(0, Decrypt(sToken, sPlain, vecOther));
    EXPECT_NE(0, Decrypt(sToken, sPlain, TestKey(2)));
}

TEST_F(VaultixTest, MalformedTokensAreRejected) {
    // Nine bytes of text seal to 78, a multiple of three, so this token has no padding. Cutting
    // four characters still leaves well-formed base64, and the rejection must come from the
    // content.
    const std::string sToken = Token("a message");
    const std::string sBody = sToken.substr(4);
    std::string sUrlSafe = sToken;
    for (char& cChar : sUrlSafe) {
        cChar = cChar == '+' ? '-' : cChar == '/' ? '_' : cChar;
    }
    // An empty text seals to 69 bytes, or 92 characters after the tag. The 56 characters taken
    // from it below decode to just 42 bytes.
    const std::string sEmptyToken = Token("");
    const std::string sPaddedToken = Token("a"); // 70 sealed bytes: two padding characters
    const struct {
        const char* pName;
        std::string sToken;
    } aCases[] = {
        {"empty", ""},
        {"tag only", "VX2:"},
        {"tag without colon", "VX2" + sBody},
        {"lower-case tag", "vx2:" + sBody},
        {"first version", "VX1:" + sBody},
        {"other version", "VX3:" + sBody},
        {"no tag", sBody},
        {"leading blank", " " + sToken},
        {"trailing line feed", sToken + "\n"},
        {"trailing blank", sToken + " "},
        {"trailing padding", sToken + "="},
        {"trailing text", sToken + "AAAA"},
        {"second token", sToken + sToken},
        {"cut by one", sToken.substr(0, sToken.size() - 1)},
        {"cut by a group", sToken.substr(0, sToken.size() - 4)},
        {"line break inside", sToken.substr(0, 20) + "\n" + sToken.substr(20)},
        {"padding dropped", sPaddedToken.substr(0, sPaddedToken.find('='))},
        {"too short for nonce and tag", "VX1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"too short for head, nonce and tag", "VX2:" + sEmptyToken.substr(4, 56)},
        {"url-safe alphabet", sUrlSafe},
        {"not base64", "VX2:" + std::string(sBody.size(), '*')},
    };
    for (const auto& oCase : aCases) {
        if (oCase.sToken == sToken) {
            continue; // the url-safe case when the token happens to hold neither character
        }
        std::string sPlain;
        EXPECT_NE(0, Decrypt(oCase.sToken, sPlain, m_vecKey)) << oCase.pName;
    }
}

TEST_F(VaultixTest, KeyMustBeThirtyTwoBytes) {
    const std::string sToken = Token("text");
    const std::string sIn = m_oDir.file("in.xml");
    WriteFile(sIn, "<a/>");
    for (int iLength : {0, 16, 31, 33, 64, -1}) {
        SCOPED_TRACE(iLength);
        std::vector<unsigned char> vecKey = TestKey(1);
        // Makes the memory at least as large as each length tried, so a call that wrongly accepted
        // 33 or 64 would still read inside the buffer.
        vecKey.resize(64);
        unsigned char* pOut = nullptr;
        unsigned int uiLength = 0;
        EXPECT_LT(encryptBuffer(Bytes(sToken), 4, vecKey.data(), iLength, &pOut, &uiLength), 0);
        EXPECT_LT(decryptBuffer(Bytes(sToken), static_cast<unsigned>(sToken.size()), vecKey.data(),
                                iLength, &pOut, &uiLength),
                  0);
        EXPECT_EQ(nullptr, pOut);
        EXPECT_LT(encryptXMLFile(sIn.c_str(), vecKey.data(), iLength, m_oDir.file("o").c_str()), 0);
        EXPECT_LT(decryptXMLFile(sIn.c_str(), vecKey.data(), iLength, m_oDir.file("o").c_str()), 0);
        // A key of the wrong length is refused before an output file is created, even though the
        // input exists.
        EXPECT_FALSE(testsupport::Exists(m_oDir.file("o")));
    }
    unsigned char* pOut = nullptr;
    unsigned int uiLength = 0;
    // The length is right here, so the null pointer alone must cause the refusal.
    EXPECT_LT(encryptBuffer(Bytes(sToken), 4, nullptr, 32, &pOut, &uiLength), 0);
}

TEST_F(VaultixTest, ClosedLibraryEnciphersNothing) {
    const std::string sToken = Token("text");
    const std::string sIn = m_oDir.file("in.xml");
    WriteFile(sIn, sToken);
    EXPECT_NE(0, isVaultixOpen());
    EXPECT_EQ(0, openVaultix()); // opening an open library succeeds
    EXPECT_EQ(0, closeVaultix());
    // The open state is a flag and not a count: the library was opened twice, in SetUp and above,
    // and one close is enough.
    EXPECT_EQ(0, isVaultixOpen());
    EXPECT_EQ(0, closeVaultix()); // and so does closing a closed one

    std::string sOut;
    EXPECT_LT(Encrypt("text", sOut, m_vecKey), 0);
    EXPECT_LT(Decrypt(sToken, sOut, m_vecKey), 0);
    EXPECT_LT(encryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, m_oDir.file("o").c_str()), 0);
    EXPECT_LT(decryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, m_oDir.file("o").c_str()), 0);
    EXPECT_FALSE(testsupport::Exists(m_oDir.file("o")));

    ASSERT_EQ(0, openVaultix());
    EXPECT_EQ("text", Plain(sToken)); // tokens made before a close stay readable
}

TEST_F(VaultixTest, EnvelopeRestoresTheFileByteForByte) {
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sEnvelope = m_oDir.file("trace.vx.xml");
    const std::string sBack = m_oDir.file("back.xml");
    // The contents are an empty file, one with CR LF, a zero byte and a byte outside UTF-8, and a
    // megabyte of random data. An envelope that treated its content as text could not restore
    // them.
    for (const std::string& sContent :
         {std::string(), std::string("<?xml version=\"1.0\"?>\r\n<t>\0\xff</t>", 30),
          RandomBytes(1 << 20, 5)}) {
        SCOPED_TRACE(sContent.size());
        WriteFile(sIn, sContent);
        ASSERT_EQ(0, encryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sEnvelope.c_str()));
        const std::string sDocument = ReadFile(sEnvelope);
        const std::string sHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<VaultixEnvelope version=\"1\">VX2:";
        EXPECT_EQ(0u, sDocument.rfind(sHead, 0));
        // The head holds one line feed, so just one more may follow it; the token itself must not
        // be broken into lines.
        EXPECT_EQ(2, std::count(sDocument.begin(), sDocument.end(), '\n'));
        EXPECT_TRUE(IsWellFormedXml(sDocument));

        ASSERT_EQ(0, decryptXMLFile(sEnvelope.c_str(), m_vecKey.data(), 32, sBack.c_str()));
        EXPECT_EQ(sContent, ReadFile(sBack));
    }
    // Deciphering over the input itself works, since the input is read whole first.
    ASSERT_EQ(0, decryptXMLFile(sEnvelope.c_str(), m_vecKey.data(), 32, sEnvelope.c_str()));
    // The input file still holds the last content of the loop, which is what the envelope was made
    // from.
    EXPECT_EQ(ReadFile(sIn), ReadFile(sEnvelope));
}

TEST_F(VaultixTest, DamagedEnvelopeWritesNothing) {
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sEnvelope = m_oDir.file("trace.vx.xml");
    const std::string sBack = m_oDir.file("back.xml");
    WriteFile(sIn, "<t>content</t>\n");
    ASSERT_EQ(0, encryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sEnvelope.c_str()));
    const std::string sDocument = ReadFile(sEnvelope);
    const std::size_t uiToken = sDocument.find("VX2:") + 4;
    std::string sFlipped = sDocument;
    // Choosing between two letters guarantees a real change whichever character stands there.
    sFlipped[uiToken + 10] = sFlipped[uiToken + 10] == 'A' ? 'B' : 'A';
    // The damages are a changed character, a missing closing tag with the token still whole, and a
    // line feed right after the token's tag.
    for (const std::string& sDamaged :
         {sFlipped, sDocument.substr(0, sDocument.find("</")),
          sDocument.substr(0, uiToken) + "\n" + sDocument.substr(uiToken)}) {
        WriteFile(sEnvelope, sDamaged);
        EXPECT_NE(0, decryptXMLFile(sEnvelope.c_str(), m_vecKey.data(), 32, sBack.c_str()));
        EXPECT_FALSE(testsupport::Exists(sBack));
    }
    // The intact envelope is put back so that the key is the one thing wrong in the last call.
    WriteFile(sEnvelope, sDocument);
    EXPECT_NE(0, decryptXMLFile(sEnvelope.c_str(), TestKey(9).data(), 32, sBack.c_str()));
    EXPECT_FALSE(testsupport::Exists(sBack));
}

TEST_F(VaultixTest, TokensInsideXmlTextAreDecipheredInPlace) {
    const std::string sFirst = "<alert>&amp; \"quoted\"</alert>";
    const std::string sSecond = std::string("bin\0ary\n", 8);
    // Deciphers to text that starts like a token. The output must keep it as it is, so deciphered
    // text is not searched for tokens again.
    const std::string sThird = "VX1: is just text once deciphered";
    // Builds both the enciphered file and the expected one, so they differ only in the three
    // texts. The third is followed by a line feed, which must neither stop its token from being
    // recognised nor be lost.
    const auto Document = [](const std::string& i_sA, const std::string& i_sB,
                             const std::string& i_sC) {
        return "<?xml version=\"1.0\"?>\n<trace>\n<m level=\"0\">" + i_sA + "</m>\n<m>" + i_sB +
               "</m>\n<m>clear text</m>\n<m>" + i_sC + "\n</m>\n</trace>\n";
    };
    const std::string sEnciphered = Document(Token(sFirst), Token(sSecond), Token(sThird));
    EXPECT_TRUE(IsWellFormedXml(sEnciphered));
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sOut = m_oDir.file("clear.xml");
    WriteFile(sIn, sEnciphered);
    ASSERT_EQ(0, decryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sOut.c_str()));
    EXPECT_EQ(Document(sFirst, sSecond, sThird), ReadFile(sOut));

    // A file without tokens is copied unchanged.
    WriteFile(sIn, "<t>no tokens</t>");
    ASSERT_EQ(0, decryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sOut.c_str()));
    EXPECT_EQ("<t>no tokens</t>", ReadFile(sOut));
}

TEST_F(VaultixTest, OneBadTokenFailsTheWholeFile) {
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sOut = m_oDir.file("clear.xml");
    std::string sBad = Token("second");
    // Index 8 lies past the four characters of the tag, so the record still looks like a token and
    // fails when it is deciphered.
    sBad[8] = sBad[8] == 'A' ? 'B' : 'A';
    for (const std::string& sSecond : {sBad, std::string("VX1:"), Token("x").substr(0, 30)}) {
        // The good record comes first, so an implementation that wrote as it went would leave a
        // partial file behind, which the last check would find.
        WriteFile(sIn, "<t><m>" + Token("first") + "</m><m>" + sSecond + "</m></t>");
        EXPECT_NE(0, decryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sOut.c_str()));
        EXPECT_FALSE(testsupport::Exists(sOut));
    }
}

TEST_F(VaultixTest, FirstVersionTokensStayReadable) {
    // Made by the first version with the key 0, 1, ..., 31.
    std::vector<unsigned char> vecKey(32);
    for (std::size_t i = 0; i < vecKey.size(); ++i) {
        vecKey[i] = static_cast<unsigned char>(i);
    }
    const std::string sDir = std::string(TRACEMANAGER_SOURCE_DIR) + "/fuzz/corpus/cipher/";
    for (const char* pName : {"token", "token_empty"}) {
        SCOPED_TRACE(pName);
        std::string sToken = ReadFile(sDir + pName);
        // Removes the line feeds that end the stored file, since a token followed by one is
        // rejected. If nothing else were found, npos + 1 would be 0 and the whole string would be
        // erased.
        sToken.erase(sToken.find_last_not_of('\n') + 1);
        ASSERT_EQ(0u, sToken.rfind("VX1:", 0));
        std::string sPlain;
        EXPECT_EQ(0, Decrypt(sToken, sPlain, vecKey));
        VaultixTokenInfo oInfo;
        ASSERT_EQ(0, inspectToken(Bytes(sToken), static_cast<unsigned>(sToken.size()), &oInfo));
        EXPECT_EQ(1, oInfo.iVersion);
        EXPECT_NE(0, Decrypt(sToken, sPlain, m_vecKey));
    }
}

TEST_F(VaultixTest, BoundTokensCarryTheBindingOfWhatTheyAreBoundTo) {
    // Zero-initialised so that the fields not set below, such as the number, have a defined value
    // when the seal goes into the token.
    VaultixSeal oSeal{};
    oSeal.iKind = VAULTIX_RECORD;
    ASSERT_EQ(0, newVaultixTraceId(oSeal.aucTraceId));
    const std::string sBound = "WARN Content";
    unsigned char aucBound[VAULTIX_BINDING_LENGTH];
    ASSERT_EQ(0, vaultixBinding(Bytes(sBound), static_cast<unsigned>(sBound.size()), aucBound));
    unsigned char* pOut = nullptr;
    unsigned int uiLength = 0;
    ASSERT_EQ(0, encryptBoundBuffer(Bytes("record"), 6, m_vecKey.data(), 32, &oSeal, aucBound,
                                    &pOut, &uiLength));
    const std::string sToken(reinterpret_cast<const char*>(pOut), uiLength);
    clearEncryptBuffer(&pOut);
    ASSERT_EQ(0u, sToken.rfind("VX3:", 0));
    // Any reader of tokens deciphers it without knowing what it is bound to.
    EXPECT_EQ("record", Plain(sToken));

    VaultixTokenInfo oInfo;
    ASSERT_EQ(0, inspectToken(Bytes(sToken), uiLength, &oInfo));
    EXPECT_EQ(3, oInfo.iVersion);
    EXPECT_EQ(VAULTIX_RECORD, oInfo.iKind);
    // Inspecting takes no key, so the binding can be read from the head by a reader who cannot
    // decipher the token.
    EXPECT_EQ(0, std::memcmp(aucBound, oInfo.aucBinding, sizeof aucBound));
    unsigned char aucBinding[VAULTIX_BINDING_LENGTH];
    ASSERT_EQ(0, vaultixBinding(Bytes("DEBUG"), 5, aucBinding));
    EXPECT_NE(0, std::memcmp(aucBinding, oInfo.aucBinding, sizeof aucBinding));

    // The binding is proven with the rest of the head: one character of it changed (the head's
    // last characters before the nonce), and the token no longer deciphers; nor does the token
    // under the second version's tag.
    std::string sChanged = sToken;
    // Index 50 is character 46 after the tag, which encodes bits of bytes 34 and 35 of the decoded
    // token, counting from 0.
    sChanged[50] = sChanged[50] == 'A' ? 'B' : 'A';
    std::string sPlain;
    EXPECT_NE(0, Decrypt(sChanged, sPlain, m_vecKey));
    EXPECT_NE(0, Decrypt("VX2:" + sToken.substr(4), sPlain, m_vecKey));
}

TEST_F(VaultixTest, SealedTokensSayWhatTheyAreAndProveIt) {
    VaultixSeal oSeal{};
    oSeal.iKind = VAULTIX_RECORD;
    ASSERT_EQ(0, newVaultixTraceId(oSeal.aucTraceId));
    // Its eight bytes all differ, so a number stored and read back in different byte orders, or
    // cut short, would not compare equal.
    oSeal.uiNumber = 0x0102030405060708ull;
    unsigned char* pOut = nullptr;
    unsigned int uiLength = 0;
    ASSERT_EQ(
        0, encryptSealedBuffer(Bytes("record"), 6, m_vecKey.data(), 32, &oSeal, &pOut, &uiLength));
    const std::string sToken(reinterpret_cast<const char*>(pOut), uiLength);
    clearEncryptBuffer(&pOut);
    EXPECT_EQ("record", Plain(sToken));

    VaultixTokenInfo oInfo;
    ASSERT_EQ(0, inspectToken(Bytes(sToken), uiLength, &oInfo));
    unsigned char aucFingerprint[VAULTIX_FINGERPRINT_LENGTH];
    ASSERT_EQ(0, vaultixKeyFingerprint(m_vecKey.data(), 32, aucFingerprint));
    // A seal without a binding gives version 2, while the bound token of the test above is version
    // 3.
    EXPECT_EQ(2, oInfo.iVersion);
    EXPECT_EQ(VAULTIX_RECORD, oInfo.iKind);
    EXPECT_EQ(oSeal.uiNumber, oInfo.uiNumber);
    EXPECT_EQ(0, std::memcmp(oSeal.aucTraceId, oInfo.aucTraceId, sizeof oInfo.aucTraceId));
    EXPECT_EQ(0, std::memcmp(aucFingerprint, oInfo.aucFingerprint, sizeof aucFingerprint));
    const std::string sFree = Token("free");
    // A token from the plain buffer call can be inspected as well and reports the free kind, which
    // tells it from a record. The earlier results in oInfo are overwritten, so they had to be
    // checked first.
    ASSERT_EQ(0, inspectToken(Bytes(sFree), static_cast<unsigned>(sFree.size()), &oInfo));
    EXPECT_EQ(VAULTIX_FREE, oInfo.iKind);

    // Fingerprints tell keys apart; a token for another key says so before deciphering.
    unsigned char aucOther[VAULTIX_FINGERPRINT_LENGTH];
    ASSERT_EQ(0, vaultixKeyFingerprint(TestKey(2).data(), 32, aucOther));
    EXPECT_NE(0, std::memcmp(aucFingerprint, aucOther, sizeof aucOther));
    EXPECT_NE(0, vaultixKeyFingerprint(m_vecKey.data(), 31, aucOther));

    // The refused texts are a bare tag, a version 2 body under the version 3 tag, text without a
    // tag, and a token cut to 50 characters. The last leaves 46 after the tag, which is not a
    // whole number of base64 groups.
    for (const std::string& sNot : {std::string("VX2:"), std::string("VX3:") + sToken.substr(4),
                                    std::string("plain text"), sToken.substr(0, 50)}) {
        EXPECT_NE(0, inspectToken(Bytes(sNot), static_cast<unsigned>(sNot.size()), &oInfo)) << sNot;
    }
    // The free kind is what unsealed tokens carry, so the sealing call must refuse it.
    oSeal.iKind = VAULTIX_FREE;
    EXPECT_NE(0, encryptSealedBuffer(Bytes("x"), 1, m_vecKey.data(), 32, &oSeal, &pOut, &uiLength));
    // Making a trace id needs the open library. TearDown closes it once more, which succeeds.
    closeVaultix();
    EXPECT_NE(0, newVaultixTraceId(oSeal.aucTraceId));
}

TEST_F(VaultixTest, OnlyWholeRecordsAreTokensAndTheClosingSealIsLeftOut) {
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sOut = m_oDir.file("clear.xml");
    const std::string sToken = Token("<m>clear</m>");
    // These records must come out unchanged: a tag in the middle of text, a tag followed by plain
    // words, and real tokens in an attribute or after other text.
    const std::string sClear = "<t>\n<r>the token VX1:abc stands here</r>\n<r>VX2: is text</r>\n"
                               "<r a=\"" +
                               sToken + "\">x" + sToken + "</r>\n";
    // Here the token is the entire content of an element, of a line and of a CDATA section, and is
    // deciphered in each. The closing seal disappears together with its line feed.
    WriteFile(sIn, sClear + "<r>" + sToken + "</r>\n" + sToken + "\n<![CDATA[" + sToken +
                       "]]>\n<?vaultix-seal " + Token("") + "?>\n</t>");
    ASSERT_EQ(0, decryptXMLFile(sIn.c_str(), m_vecKey.data(), 32, sOut.c_str()));
    EXPECT_EQ(sClear + "<r><m>clear</m></r>\n<m>clear</m>\n<![CDATA[<m>clear</m>]]>\n</t>",
              ReadFile(sOut));
}

TEST_F(VaultixTest, MissingInputOrUnwritableOutputFails) {
    const std::string sIn = m_oDir.file("in.xml");
    const std::string sMissing = m_oDir.file("missing.xml");
    const std::string sNoDir = m_oDir.file("no/such/dir/out.xml");
    WriteFile(sIn, "<t/>");
    const unsigned char* pKey = m_vecKey.data();
    EXPECT_NE(0, encryptXMLFile(sMissing.c_str(), pKey, 32, m_oDir.file("o").c_str()));
    EXPECT_NE(0, decryptXMLFile(sMissing.c_str(), pKey, 32, m_oDir.file("o").c_str()));
    // A directory given as input: the path exists but cannot be read as a file.
    EXPECT_NE(0, encryptXMLFile(m_oDir.path().c_str(), pKey, 32, m_oDir.file("o").c_str()));
    // Checked before the output cases, as the three calls above share this path and none may have
    // created it.
    EXPECT_FALSE(testsupport::Exists(m_oDir.file("o")));
    EXPECT_NE(0, encryptXMLFile(sIn.c_str(), pKey, 32, sNoDir.c_str()));
    // The input has no tokens and would simply be copied, so the failure can come only from the
    // output path.
    EXPECT_NE(0, decryptXMLFile(sIn.c_str(), pKey, 32, sNoDir.c_str()));
    // A directory given as output, which exists but cannot be replaced by a file.
    EXPECT_NE(0, encryptXMLFile(sIn.c_str(), pKey, 32, m_oDir.path().c_str()));
    EXPECT_NE(0, encryptXMLFile(nullptr, pKey, 32, m_oDir.file("o").c_str()));
    EXPECT_NE(0, encryptXMLFile(sIn.c_str(), pKey, 32, nullptr));
}

} // namespace
