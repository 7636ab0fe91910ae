// The manager's cipher operations: opening and closing the cipher library, texts and files.
#include "TestSupport.h"

#include "Vaultix.h"

#include <string>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestManager;
using testsupport::WriteFile;

namespace {

// Each test starts with the cipher library open and an empty directory of its own. Tests may close
// the library themselves: closing it again in TearDown succeeds.
class CipherAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_oManager.Initialise()); }
    void TearDown() override { m_oManager.Uninitialise(); }

    // Uses EXPECT because ASSERT cannot be used in a function returning a value; a failed call is
    // reported and the token so far is returned.
    std::string Ciphered(const std::string& i_sPlain) {
        std::string sToken;
        EXPECT_TRUE(m_oManager.CipherData(i_sPlain, sToken));
        return sToken;
    }

    TestManager m_oManager;
    TempDir m_oDir;
};

TEST_F(CipherAdapterTest, InitialiseAndUninitialiseDoNotCount) {
    // SetUp has opened the library already, so this is the second open in a row, and the single
    // close below must undo both.
    EXPECT_TRUE(m_oManager.Initialise());
    EXPECT_NE(0, isVaultixOpen());
    EXPECT_TRUE(m_oManager.Uninitialise()); // one close undoes any number of opens
    EXPECT_EQ(0, isVaultixOpen());
    EXPECT_TRUE(m_oManager.Uninitialise());
    EXPECT_EQ(0, isVaultixOpen());
    EXPECT_TRUE(m_oManager.Initialise());
    EXPECT_NE(0, isVaultixOpen());
}

TEST_F(CipherAdapterTest, DataRoundTripReplacesTheOutput) {
    // The length 15 is given because the string holds zero bytes, at which the constructor without
    // a length would stop.
    for (const std::string& sPlain :
         {std::string("message"), std::string("with\0zero\0bytes", 15), std::string(5000, 'x')}) {
        // Both outputs start with other text, so a call that appended to its output would fail the
        // prefix or the equality check.
        std::string sToken = "earlier content";
        ASSERT_TRUE(m_oManager.CipherData(sPlain, sToken));
        EXPECT_EQ(0u, sToken.rfind("VX2:", 0));
        std::string sBack = "earlier content";
        ASSERT_TRUE(m_oManager.DecipherData(sToken, sBack));
        EXPECT_EQ(sPlain, sBack);
    }
}

TEST_F(CipherAdapterTest, EmptyInputSucceedsAndLeavesOutputAlone) {
    // The output is filled beforehand to tell "left alone" from "cleared".
    std::string sOut = "kept";
    EXPECT_TRUE(m_oManager.CipherData("", sOut));
    EXPECT_EQ("kept", sOut);
    EXPECT_TRUE(m_oManager.DecipherData("", sOut));
    EXPECT_EQ("kept", sOut);
    // Not even the closed library is asked.
    ASSERT_TRUE(m_oManager.Uninitialise());
    EXPECT_TRUE(m_oManager.CipherData("", sOut));
    EXPECT_EQ("kept", sOut);
}

TEST_F(CipherAdapterTest, FailureLeavesOutputAlone) {
    const std::string sToken = Ciphered("message");
    std::string sTampered = sToken;
    // Flips one bit in the middle of the token, leaving its length as it was.
    sTampered[sTampered.size() / 2] ^= 0x01;
    std::string sOut = "kept";
    EXPECT_FALSE(m_oManager.DecipherData(sTampered, sOut));
    // Text that is no token is an error here and is not passed through as clear text.
    EXPECT_FALSE(m_oManager.DecipherData("plain text", sOut));
    // One check serves both calls above, since either of them could have changed the string.
    EXPECT_EQ("kept", sOut);

    ASSERT_TRUE(m_oManager.Uninitialise());
    EXPECT_FALSE(m_oManager.CipherData("message", sOut));
    EXPECT_FALSE(m_oManager.DecipherData(sToken, sOut));
    EXPECT_EQ("kept", sOut);
}

TEST_F(CipherAdapterTest, EveryCallUsesTheKeyBlock) {
    unsigned char* pOut = nullptr;
    unsigned int uiLength = 0;
    const std::string sToken = Ciphered("keyed");
    // The library is called directly with KEY, past the manager. That it can read the token shows
    // which key the manager used.
    ASSERT_EQ(0, decryptBuffer(reinterpret_cast<const unsigned char*>(sToken.data()),
                               static_cast<unsigned>(sToken.size()), KEY, 32, &pOut, &uiLength));
    // The buffer belongs to the library, so the text is copied into a string and compared before
    // the buffer is cleared.
    EXPECT_EQ("keyed", std::string(reinterpret_cast<const char*>(pOut), uiLength));
    clearDecryptBuffer(&pOut);

    unsigned char aucOtherKey[32];
    for (unsigned int i = 0; i < 32; ++i) {
        // An exclusive or with a value other than zero changes every byte, so the two keys differ
        // in all 32 places.
        aucOtherKey[i] = static_cast<unsigned char>(KEY[i] ^ 0x5A);
    }
    ASSERT_EQ(0, encryptBuffer(reinterpret_cast<const unsigned char*>("keyed"), 5, aucOtherKey, 32,
                               &pOut, &uiLength));
    const std::string sForeign(reinterpret_cast<const char*>(pOut), uiLength);
    clearEncryptBuffer(&pOut);
    std::string sOut = "kept";
    // The reverse direction: a token that is sound in itself but made with another key must be
    // refused.
    EXPECT_FALSE(m_oManager.DecipherData(sForeign, sOut));
    EXPECT_EQ("kept", sOut);
}

TEST_F(CipherAdapterTest, FileRoundTrip) {
    const std::string sClear = m_oDir.file("trace.xml");
    const std::string sEnciphered = m_oDir.file("trace.vx");
    const std::string sBack = m_oDir.file("back.xml");
    // The length 32 takes in the zero byte inside the element. With the "\r\n" at the end it shows
    // that files are treated as bytes, with neither cut off nor converted.
    const std::string sContent = std::string("<?xml version=\"1.0\"?>\n<t>\0</t>\r\n", 32);
    WriteFile(sClear, sContent);
    ASSERT_TRUE(m_oManager.CipherFile(sClear, sEnciphered));
    // A piece of the clear text must not be found in the enciphered file.
    EXPECT_EQ(std::string::npos, ReadFile(sEnciphered).find("<t>"));
    ASSERT_TRUE(m_oManager.DecipherFile(sEnciphered, sBack));
    EXPECT_EQ(sContent, ReadFile(sBack));
}

TEST_F(CipherAdapterTest, DecipherFileClearsMessagesEncipheredOneByOne) {
    const std::string sIn = m_oDir.file("trace.xml");
    const std::string sOut = m_oDir.file("clear.xml");
    // The file itself is clear; only the two messages are tokens. They are replaced in place, and
    // the "&" and "<" of the first come out as they were, without being escaped.
    WriteFile(sIn, "<trace>\n<m>" + Ciphered("first & <b>") + "</m>\n<m>" + Ciphered("second") +
                       "</m>\n</trace>\n");
    ASSERT_TRUE(m_oManager.DecipherFile(sIn, sOut));
    EXPECT_EQ("<trace>\n<m>first & <b></m>\n<m>second</m>\n</trace>\n", ReadFile(sOut));
}

TEST_F(CipherAdapterTest, FileFailuresAreReported) {
    const std::string sIn = m_oDir.file("trace.xml");
    WriteFile(sIn, "<t/>");
    EXPECT_FALSE(m_oManager.CipherFile(m_oDir.file("missing.xml"), m_oDir.file("out")));
    EXPECT_FALSE(m_oManager.DecipherFile(m_oDir.file("missing.xml"), m_oDir.file("out")));
    // The input is fine here; what fails is creating the output in a directory that does not
    // exist.
    EXPECT_FALSE(m_oManager.CipherFile(sIn, m_oDir.file("no/dir/out")));
    ASSERT_TRUE(m_oManager.Uninitialise());
    EXPECT_FALSE(m_oManager.CipherFile(sIn, m_oDir.file("out")));
    EXPECT_FALSE(m_oManager.DecipherFile(sIn, m_oDir.file("out")));
    // Four of the failing calls named this path, two for a missing input and two with the library
    // closed, and none may leave a file behind.
    EXPECT_FALSE(testsupport::Exists(m_oDir.file("out")));
}

} // namespace
