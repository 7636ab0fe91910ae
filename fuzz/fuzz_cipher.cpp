// Fuzz target of the cipher library: arbitrary tokens and envelopes to the deciphering functions,
// every input enciphered and deciphered back, and tracectl's streaming decipher on any file.
#include "FuzzSupport.h"

#include "CipherKey.h"
#include "TraceDecipher.h"

#include "Vaultix.h"

#include <libxml/parser.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The seed tokens and envelopes in the corpus are sealed with this key.
const unsigned char kFuzzKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Refusing the input is a good outcome here; what is checked is the output contract on both
// results.
void DecipherToken(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    unsigned char* pPlain = nullptr;
    unsigned int uiPlainLength = 0;
    if (decryptBuffer(i_pData, static_cast<unsigned int>(i_uiSize), kFuzzKey, 32, &pPlain,
                      &uiPlainLength) == 0) {
        // The terminator lies one past the reported length, so it is not counted in uiPlainLength.
        if (pPlain == nullptr || pPlain[uiPlainLength] != '\0') {
            fuzzsupport::Fail("a deciphered buffer is not NUL-terminated");
        }
        clearDecryptBuffer(&pPlain);
    } else if (pPlain != nullptr) {
        // pPlain started as null, so any other value after a failure means the call touched it.
        fuzzsupport::Fail("a failed decipher wrote its output");
    }
}

// What a token says of itself is read without the key; once it deciphers, a sealed token's
// head is the one it was made with.
void InspectToken(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    VaultixTokenInfo oInfo;
    // The ranges are looked at only when the token was accepted: versions 1 to 3, kinds 0 to
    // VAULTIX_CLOSING. A refusal passes.
    if (inspectToken(i_pData, static_cast<unsigned int>(i_uiSize), &oInfo) == 0 &&
        (oInfo.iVersion < 1 || oInfo.iVersion > 3 || oInfo.iKind < 0 ||
         oInfo.iKind > VAULTIX_CLOSING)) {
        fuzzsupport::Fail("a token was read with an unknown version or kind");
    }
}

// Seals the input as version 2, then as version 3 with a binding, and checks each token by
// inspecting and deciphering it. The seal is derived from the input alone, so a kept input replays
// the same way.
void RoundTripSealed(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    VaultixSeal oSeal{};
    // The parity of the size picks the kind: 4 bytes make a record, 5 a closing.
    oSeal.iKind = i_uiSize % 2 == 0 ? VAULTIX_RECORD : VAULTIX_CLOSING;
    // An input shorter than the trace id leaves the remaining bytes zero, from the initialiser
    // above.
    for (std::size_t i = 0; i < sizeof oSeal.aucTraceId && i < i_uiSize; ++i) {
        oSeal.aucTraceId[i] = i_pData[i];
    }
    // Spreads small sizes over the 64 bits of the number, wrapping on overflow: size 0 gives 0,
    // size 2 gives 0x3C6EF372FE94F82A.
    oSeal.uiNumber = i_uiSize * 0x9E3779B97F4A7C15ull;
    unsigned char* pToken = nullptr;
    unsigned int uiTokenLength = 0;
    if (encryptSealedBuffer(i_pData, static_cast<unsigned int>(i_uiSize), kFuzzKey, 32, &oSeal,
                            &pToken, &uiTokenLength) != 0) {
        fuzzsupport::Fail("sealing failed");
    }
    VaultixTokenInfo oInfo;
    unsigned char aucFingerprint[VAULTIX_FINGERPRINT_LENGTH];
    vaultixKeyFingerprint(kFuzzKey, 32, aucFingerprint);
    // inspectToken gets no key, so the fingerprint is computed separately and compared. The call
    // comes first in the chain because oInfo holds nothing to compare until it succeeds.
    if (inspectToken(pToken, uiTokenLength, &oInfo) != 0 || oInfo.iVersion != 2 ||
        oInfo.iKind != oSeal.iKind || oInfo.uiNumber != oSeal.uiNumber ||
        std::memcmp(oInfo.aucTraceId, oSeal.aucTraceId, sizeof oSeal.aucTraceId) != 0 ||
        std::memcmp(oInfo.aucFingerprint, aucFingerprint, sizeof aucFingerprint) != 0) {
        fuzzsupport::Fail("a sealed token does not say what it was made with");
    }
    unsigned char* pPlain = nullptr;
    unsigned int uiPlainLength = 0;
    // The length is compared before the bytes, which keeps memcmp inside the plain buffer. An
    // empty input skips memcmp, as its data pointer may be null.
    if (decryptBuffer(pToken, uiTokenLength, kFuzzKey, 32, &pPlain, &uiPlainLength) != 0 ||
        uiPlainLength != i_uiSize || (i_uiSize > 0 && std::memcmp(pPlain, i_pData, i_uiSize))) {
        fuzzsupport::Fail("a sealed token does not give its buffer back");
    }
    clearDecryptBuffer(&pPlain);
    // Both buffers are released here because the bound pass below reuses the same two pointers for
    // its own output.
    clearEncryptBuffer(&pToken);

    // Bound to the input itself: the third version carries the binding and gives the buffer
    // back to a reader that knows nothing of it.
    unsigned char aucBinding[VAULTIX_BINDING_LENGTH];
    // The same seal is used again, so only the version and the binding set this token apart from
    // the first.
    if (vaultixBinding(i_pData, static_cast<unsigned int>(i_uiSize), aucBinding) != 0 ||
        encryptBoundBuffer(i_pData, static_cast<unsigned int>(i_uiSize), kFuzzKey, 32, &oSeal,
                           aucBinding, &pToken, &uiTokenLength) != 0) {
        fuzzsupport::Fail("binding failed");
    }
    if (inspectToken(pToken, uiTokenLength, &oInfo) != 0 || oInfo.iVersion != 3 ||
        oInfo.iKind != oSeal.iKind || oInfo.uiNumber != oSeal.uiNumber ||
        std::memcmp(oInfo.aucBinding, aucBinding, sizeof aucBinding) != 0) {
        fuzzsupport::Fail("a bound token does not say what it was made with");
    }
    // The binding is not passed in: deciphering a version 3 token takes the same arguments as
    // version 2.
    if (decryptBuffer(pToken, uiTokenLength, kFuzzKey, 32, &pPlain, &uiPlainLength) != 0 ||
        uiPlainLength != i_uiSize || (i_uiSize > 0 && std::memcmp(pPlain, i_pData, i_uiSize))) {
        fuzzsupport::Fail("a bound token does not give its buffer back");
    }
    clearDecryptBuffer(&pPlain);
    clearEncryptBuffer(&pToken);
}

// The round trip without a seal: no kind, number or trace id goes in, so only the length and the
// bytes are compared.
void RoundTripBuffer(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    unsigned char* pToken = nullptr;
    unsigned int uiTokenLength = 0;
    if (encryptBuffer(i_pData, static_cast<unsigned int>(i_uiSize), kFuzzKey, 32, &pToken,
                      &uiTokenLength) != 0) {
        fuzzsupport::Fail("enciphering failed");
    }
    unsigned char* pPlain = nullptr;
    unsigned int uiPlainLength = 0;
    if (decryptBuffer(pToken, uiTokenLength, kFuzzKey, 32, &pPlain, &uiPlainLength) != 0 ||
        uiPlainLength != i_uiSize || (i_uiSize > 0 && std::memcmp(pPlain, i_pData, i_uiSize))) {
        fuzzsupport::Fail("a token does not give its buffer back");
    }
    clearDecryptBuffer(&pPlain);
    clearEncryptBuffer(&pToken);
}

// Runs the whole-file functions twice: first on the input taken as an envelope, which may be
// refused, then on an envelope made from it, which must give the same bytes back.
void Files(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string& sDir = fuzzsupport::ScratchDir();
    const std::string sInput = sDir + "/input.xml";
    const std::string sOutput = sDir + "/output.xml";
    const std::string sEnvelope = sDir + "/envelope.xml";
    const std::string sContent(reinterpret_cast<const char*>(i_pData), i_uiSize);
    fuzzsupport::WriteFile(sInput, sContent);

    // The scratch directory is shared by all inputs of the process, so an output left by an
    // earlier one would look like a file written by a failed decipher.
    std::remove(sOutput.c_str());
    if (decryptXMLFile(sInput.c_str(), kFuzzKey, 32, sOutput.c_str()) != 0) {
        std::FILE* pLeft = std::fopen(sOutput.c_str(), "rb");
        if (pLeft != nullptr) {
            std::fclose(pLeft);
            fuzzsupport::Fail("a failed decipher left an output file");
        }
    }

    // The steps depend on each other and stop at the first failure. The output path is the one
    // used above, so the second decipher must replace whatever the first one wrote.
    if (encryptXMLFile(sInput.c_str(), kFuzzKey, 32, sEnvelope.c_str()) != 0 ||
        decryptXMLFile(sEnvelope.c_str(), kFuzzKey, 32, sOutput.c_str()) != 0 ||
        fuzzsupport::ReadFile(sOutput) != sContent) {
        fuzzsupport::Fail("an envelope does not give its file back");
    }
}

// Without the recover option libxml2 returns a null document for text that is not well-formed,
// which is the answer given here. Messages are silenced since most inputs fail, and network access
// is off. i_iOptions adds to these flags.
bool IsWellFormed(const std::string& i_sText, int i_iOptions) {
    xmlDocPtr pDoc =
        xmlReadMemory(i_sText.data(), static_cast<int>(i_sText.size()), "input.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | i_iOptions);
    // xmlFreeDoc accepts null, so both outcomes take this path.
    xmlFreeDoc(pDoc);
    return pDoc != nullptr;
}

// The key file of the corpus key, made once per process.
const std::string& KeyFile() {
    // The initialiser of a local static runs on the first call only, so later inputs reuse the
    // file already written.
    static const std::string s_sPath = [] {
        const std::string sPath = fuzzsupport::ScratchDir() + "/fuzz.key";
        std::string sHex;
        for (unsigned char ucByte : kFuzzKey) {
            static const char kDigits[] = "0123456789abcdef";
            // High half first: byte 31 is 0x1F and becomes "1f", so the 32 bytes give 64 digits.
            sHex += kDigits[ucByte >> 4];
            sHex += kDigits[ucByte & 0x0F];
        }
        fuzzsupport::WriteFile(sPath, sHex + "\n");
        chmod(sPath.c_str(), 0600);
        return sPath;
    }();
    return s_sPath;
}

// A file that deciphers, whole or with a broken sequence, gives a clear file that is
// well-formed whenever the input was; every other outcome writes nothing.
void StreamingDecipher(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string sInput = fuzzsupport::ScratchDir() + "/trace.xml";
    const std::string sOutput = fuzzsupport::ScratchDir() + "/clear.xml";
    const std::string sContent(reinterpret_cast<const char*>(i_pData), i_uiSize);
    fuzzsupport::WriteFile(sInput, sContent);
    // Clears the result of the previous input, as the test below takes the mere presence of this
    // file as proof of writing.
    std::remove(sOutput.c_str());
    tracectl::C_CipherKey oKey;
    std::string sMessage;
    if (!oKey.LoadFile(KeyFile(), sMessage)) {
        fuzzsupport::Fail("the key file of the corpus key is refused");
    }
    const tracectl::ReadResult oResult = tracectl::DecipherTrace(sInput, sOutput, oKey);
    std::FILE* pOut = std::fopen(sOutput.c_str(), "rb");
    const bool bWritten = pOut != nullptr;
    if (pOut != nullptr) {
        std::fclose(pOut);
    }
    // A broken seal still counts as kept: the clear text is written and the status carries the
    // finding.
    const bool bKept = oResult.m_eStatus == tracectl::ReadStatus::kOk ||
                       oResult.m_eStatus == tracectl::ReadStatus::kSealBroken;
    // Checked both ways: a file after any other status fails, and so does a missing file after one
    // of these two.
    if (bWritten != bKept) {
        fuzzsupport::Fail("decipher wrote a clear file on failure, or none on success");
    }
    // The input is parsed under libxml2's default limits and the output with them lifted, so clear
    // text that is merely large or deep is not taken for malformed. The output is read only when
    // the input itself was well-formed.
    if (bKept && IsWellFormed(sContent, 0) &&
        !IsWellFormed(fuzzsupport::ReadFile(sOutput), XML_PARSE_HUGE)) {
        fuzzsupport::Fail("a well-formed trace deciphered into a file that is not");
    }
}

} // namespace

// libFuzzer calls this once before the first input, so the library is open for every call below.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (openVaultix() != 0) {
        fuzzsupport::Fail("the cipher library does not open");
    }
    return 0;
}

// Each step works on the same bytes and keeps no result for the next; a broken property aborts
// inside Fail, so the steps after it do not run for that input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    DecipherToken(i_pData, i_uiSize);
    InspectToken(i_pData, i_uiSize);
    RoundTripBuffer(i_pData, i_uiSize);
    RoundTripSealed(i_pData, i_uiSize);
    Files(i_pData, i_uiSize);
    StreamingDecipher(i_pData, i_uiSize);
    return 0;
}
