// The cipher library's file functions: whole files into an envelope document, and back; files
// whose records were enciphered one by one, back into clear.
#include "Vaultix.h"
#include "VaultixCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

using namespace vaultix;

namespace {

// Enciphers a whole file into an XML envelope around one token, and deciphers either such an
// envelope or a file with tokens scattered among clear text. Both directions check key and
// library, read the input fully into memory, build the complete result there and only then open
// the output, so a file that fails to decipher leaves an existing output alone. Decryption takes
// the envelope path when the input begins with exactly these head bytes and otherwise scans for
// tokens, so head and tail must stay unchanged for existing envelopes to be recognised.
const char kEnvelopeHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<VaultixEnvelope version=\"1\">";
const char kEnvelopeTail[] = "</VaultixEnvelope>\n";
constexpr std::size_t kEnvelopeHeadLength = sizeof kEnvelopeHead - 1;
constexpr std::size_t kEnvelopeTailLength = sizeof kEnvelopeTail - 1;

const unsigned char* Bytes(const std::string& i_sText) {
    return reinterpret_cast<const unsigned char*>(i_sText.data());
}

// Appends to o_sContent without clearing it, so callers pass an empty string. An empty file yields
// kOk and no content.
int ReadWholeFile(const char* i_sPath, std::string& o_sContent) {
    if (i_sPath == nullptr) {
        return kInvalidArgument;
    }
    std::FILE* pFile = std::fopen(i_sPath, "rb");
    if (pFile == nullptr) {
        return kFileError;
    }
    char acChunk[65536];
    std::size_t uiRead = 0;
    while ((uiRead = std::fread(acChunk, 1, sizeof acChunk, pFile)) > 0) {
        o_sContent.append(acChunk, uiRead);
    }
    // fread returns 0 at the end of the file and on an error alike, so ferror decides, and it must
    // be asked before fclose ends the stream.
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    return bFailed ? kFileError : kOk;
}

// A partly written output is removed, so that a failure never leaves a truncated file behind.
int WriteWholeFile(const char* i_sPath, const std::string& i_sContent) {
    if (i_sPath == nullptr) {
        return kInvalidArgument;
    }
    std::FILE* pFile = std::fopen(i_sPath, "wb");
    if (pFile == nullptr) {
        return kFileError;
    }
    bool bFailed = std::fwrite(i_sContent.data(), 1, i_sContent.size(), pFile) != i_sContent.size();
    // fclose flushes what is still buffered, so a full disk may show only here; standing left of
    // the ||, it closes the file even when fwrite has failed.
    bFailed = std::fclose(pFile) != 0 || bFailed;
    if (bFailed) {
        std::remove(i_sPath);
        return kFileError;
    }
    return kOk;
}

// Appends the plaintext of the token [i_uiBegin, i_uiEnd) of i_sText to io_sOut.
int AppendOpened(const std::string& i_sText, std::size_t i_uiBegin, std::size_t i_uiEnd,
                 const unsigned char* i_pKey, std::vector<unsigned char>& io_vecWork,
                 std::string& io_sOut) {
    const std::size_t uiWork = OpenWorkLength(i_uiEnd - i_uiBegin);
    if (uiWork == 0) {
        return kRejected;
    }
    io_vecWork.resize(uiWork);
    std::size_t uiPlainLength = 0;
    const int iStatus = Open(i_sText.data() + i_uiBegin, i_uiEnd - i_uiBegin, i_pKey,
                             io_vecWork.data(), &uiPlainLength);
    if (iStatus == kOk) {
        io_sOut.append(reinterpret_cast<const char*>(io_vecWork.data()), uiPlainLength);
    }
    return iStatus;
}

// Compares with literal characters because std::isspace depends on the locale and is undefined for
// negative char values, which UTF-8 bytes can be.
bool IsAsciiSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

int OpenEnvelope(const std::string& i_sText, const unsigned char* i_pKey, std::string& o_sOut) {
    std::size_t uiEnd = i_sText.size();
    // DecryptFile has already matched the head, so trimming stops there. An envelope is accepted
    // whether its last line feed was lost or is followed by more blanks.
    while (uiEnd > kEnvelopeHeadLength && IsAsciiSpace(i_sText[uiEnd - 1])) {
        --uiEnd;
    }
    const std::size_t uiTailLength = kEnvelopeTailLength - 1; // without its line feed
    // The length test keeps uiEnd - uiTailLength from reaching into the head. What lies between
    // must be one token with no space around it, as Open takes nothing else.
    if (uiEnd < kEnvelopeHeadLength + uiTailLength ||
        i_sText.compare(uiEnd - uiTailLength, uiTailLength, kEnvelopeTail, uiTailLength) != 0) {
        return kRejected;
    }
    std::vector<unsigned char> vecWork;
    return AppendOpened(i_sText, kEnvelopeHeadLength, uiEnd - uiTailLength, i_pKey, vecWork,
                        o_sOut);
}

// The length test comes first, since i_uiEnd - uiLength would wrap round near the start of the
// text: with i_uiEnd 3 and the 9-character CDATA opening the answer is false.
bool EndsWithAt(const std::string& i_sText, std::size_t i_uiEnd, const char* i_sWhat) {
    const std::size_t uiLength = std::strlen(i_sWhat);
    return i_uiEnd >= uiLength && i_sText.compare(i_uiEnd - uiLength, uiLength, i_sWhat) == 0;
}

bool StartsWithAt(const std::string& i_sText, std::size_t i_uiBegin, const char* i_sWhat) {
    return i_sText.compare(i_uiBegin, std::strlen(i_sWhat), i_sWhat) == 0;
}

// Only a whole record is a token: the tag must follow the start of the file, a line feed, the
// end of a tag or the opening of a CDATA section, and the base64 run must end at the end of the
// file, a line break, markup or the end of a CDATA section. A text that merely mentions a tag
// is copied as it stands.
bool IsWholeRecord(const std::string& i_sText, std::size_t i_uiBegin, std::size_t i_uiEnd) {
    const bool bLeft = i_uiBegin == 0 || i_sText[i_uiBegin - 1] == '\n' ||
                       i_sText[i_uiBegin - 1] == '>' || EndsWithAt(i_sText, i_uiBegin, "<![CDATA[");
    const bool bRight = i_uiEnd == i_sText.size() || i_sText[i_uiEnd] == '\n' ||
                        i_sText[i_uiEnd] == '\r' || i_sText[i_uiEnd] == '<' ||
                        StartsWithAt(i_sText, i_uiEnd, "]]>");
    return bLeft && bRight;
}

const char kSealOpen[] = "<?vaultix-seal ";
const char kSealClose[] = "?>";

// uiPos marks how far the input has been copied or replaced, uiSearch where to look next. With a
// token at [2, 100) in a file of 120 characters, characters 0 and 1 are copied, the plaintext
// follows, and both positions move to 100; the last append brings the remaining 20. One token that
// fails ends the whole call, and DecryptFile drops the partial output.
int OpenEmbeddedTokens(const std::string& i_sText, const unsigned char* i_pKey,
                       std::string& o_sOut) {
    std::vector<unsigned char> vecWork;
    std::string sUnused;
    std::size_t uiPos = 0;
    std::size_t uiSearch = 0;
    while (true) {
        const std::size_t uiHit1 = i_sText.find(kTag1, uiSearch, kTagLength);
        const std::size_t uiHit2 = i_sText.find(kTag2, uiSearch, kTagLength);
        const std::size_t uiHit3 = i_sText.find(kTag3, uiSearch, kTagLength);
        // npos is the largest size_t, so the minimum is the nearest tag of any version, and npos
        // itself only when none is left.
        const std::size_t uiHit = std::min({uiHit1, uiHit2, uiHit3});
        if (uiHit == std::string::npos) {
            break;
        }
        std::size_t uiEnd = uiHit + kTagLength;
        while (uiEnd < i_sText.size() && IsBase64Char(i_sText[uiEnd])) {
            ++uiEnd;
        }
        for (int i = 0; i < 2 && uiEnd < i_sText.size() && i_sText[uiEnd] == '='; ++i) {
            ++uiEnd;
        }
        // The closing seal of a sealed trace is checked and left out: the clear trace has none.
        if (EndsWithAt(i_sText, uiHit, kSealOpen) && StartsWithAt(i_sText, uiEnd, kSealClose)) {
            const int iStatus = AppendOpened(i_sText, uiHit, uiEnd, i_pKey, vecWork, sUnused);
            if (iStatus != kOk) {
                return iStatus;
            }
            // Copies the clear text up to the 15-character seal opening, then steps over the seal
            // and one line feed, so that no empty line remains where it stood.
            o_sOut.append(i_sText, uiPos, uiHit - (sizeof kSealOpen - 1) - uiPos);
            uiPos = uiEnd + sizeof kSealClose - 1;
            if (uiPos < i_sText.size() && i_sText[uiPos] == '\n') {
                ++uiPos;
            }
            uiSearch = uiPos;
            continue;
        }
        if (!IsWholeRecord(i_sText, uiHit, uiEnd)) {
            // uiPos stays put, so the text passed over is copied with the next piece.
            uiSearch = uiHit + 1;
            continue;
        }
        o_sOut.append(i_sText, uiPos, uiHit - uiPos);
        const int iStatus = AppendOpened(i_sText, uiHit, uiEnd, i_pKey, vecWork, o_sOut);
        if (iStatus != kOk) {
            return iStatus;
        }
        uiPos = uiEnd;
        uiSearch = uiEnd;
    }
    o_sOut.append(i_sText, uiPos, std::string::npos);
    return kOk;
}

int EncryptFile(const char* i_sInPath, const unsigned char* i_pKey, const char* i_sOutPath) {
    std::string sPlain;
    int iStatus = ReadWholeFile(i_sInPath, sPlain);
    if (iStatus != kOk) {
        return iStatus;
    }
    const std::size_t uiTokenLength = SealedLength(sPlain.size());
    std::string sEnvelope(kEnvelopeHead);
    // Leaves room for the NUL that Seal writes after the token; the second resize cuts it off
    // before the tail is appended.
    sEnvelope.resize(kEnvelopeHeadLength + uiTokenLength + 1);
    unsigned char aucHead[kHeadLength];
    MakeHead(0, i_pKey, nullptr, 0, aucHead);
    iStatus = Seal(Bytes(sPlain), sPlain.size(), i_pKey, aucHead, &sEnvelope[kEnvelopeHeadLength]);
    if (iStatus != kOk) {
        return iStatus;
    }
    sEnvelope.resize(kEnvelopeHeadLength + uiTokenLength);
    sEnvelope.append(kEnvelopeTail, kEnvelopeTailLength);
    return WriteWholeFile(i_sOutPath, sEnvelope);
}

int DecryptFile(const char* i_sInPath, const unsigned char* i_pKey, const char* i_sOutPath) {
    std::string sText;
    int iStatus = ReadWholeFile(i_sInPath, sText);
    if (iStatus != kOk) {
        return iStatus;
    }
    std::string sPlain;
    // A file shorter than the head compares unequal and is scanned for tokens; with none in it, it
    // is copied unchanged.
    if (sText.compare(0, kEnvelopeHeadLength, kEnvelopeHead) == 0) {
        iStatus = OpenEnvelope(sText, i_pKey, sPlain);
    } else {
        iStatus = OpenEmbeddedTokens(sText, i_pKey, sPlain);
    }
    if (iStatus != kOk) {
        return iStatus;
    }
    return WriteWholeFile(i_sOutPath, sPlain);
}

} // namespace

extern "C" {

int encryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath) {
    const int iStatus = CheckCall(i_pKey, i_iKeyLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    // No exception may cross into a C caller; strings only throw when memory runs out.
    try {
        return EncryptFile(i_sInPath, i_pKey, i_sOutPath);
    } catch (const std::exception&) {
        return kNoMemory;
    }
}

// Null paths are reported by the functions that open the files, so a null i_sOutPath surfaces only
// after all the deciphering is done.
int decryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath) {
    const int iStatus = CheckCall(i_pKey, i_iKeyLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    try {
        return DecryptFile(i_sInPath, i_pKey, i_sOutPath);
    } catch (const std::exception&) {
        return kNoMemory;
    }
}

} // extern "C"
