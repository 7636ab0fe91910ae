// The cipher library's buffer functions: one message into one token and back.
#include "Vaultix.h"
#include "VaultixCore.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace vaultix;

namespace {

// Turns one message in memory into a token and a token back, leaving the cryptography to the
// functions of VaultixCore.h. The enciphering calls check their arguments, build a head and seal
// into a malloc'd buffer, which stays allocated until the matching clear function frees it.
// Outputs are written only once everything has succeeded, so a failed call leaves them as they
// were. The fingerprint, binding and inspection calls do without the open-library check with which
// enciphering and deciphering begin.
int EncryptWithHead(const unsigned char* i_pIn, unsigned int i_uiInLength,
                    const unsigned char* i_pKey, const unsigned char* i_pHead,
                    unsigned char** o_ppOut, unsigned int* io_puiOutLength) {
    const std::size_t uiTokenLength = SealedLength(i_uiInLength);
    // Base64 makes four characters of three bytes, so 3,300,000,000 bytes of input need over
    // 4,400,000,000 characters, more than a 32-bit length can report. Refusing here keeps the cast
    // below from cutting the length short.
    if (uiTokenLength > UINT_MAX) {
        return kInvalidArgument;
    }
    // One byte more than the token, since Seal ends it with a NUL that uiTokenLength leaves out.
    char* pToken = static_cast<char*>(std::malloc(uiTokenLength + 1));
    if (pToken == nullptr) {
        return kNoMemory;
    }
    const int iStatus = Seal(i_pIn, i_uiInLength, i_pKey, i_pHead, pToken);
    if (iStatus != kOk) {
        std::free(pToken);
        return iStatus;
    }
    *o_ppOut = reinterpret_cast<unsigned char*>(pToken);
    *io_puiOutLength = static_cast<unsigned int>(uiTokenLength);
    return kOk;
}

// Runs the checks shared by the enciphering calls, key and open library first, so those failures
// win over a bad pointer. A null input passes when its length is 0, which lets an empty message be
// enciphered.
int CheckBufferCall(const unsigned char* i_pIn, unsigned int i_uiInLength,
                    const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                    unsigned int* io_puiOutLength) {
    const int iStatus = CheckCall(i_pKey, i_iKeyLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    if (o_ppOut == nullptr || io_puiOutLength == nullptr ||
        (i_pIn == nullptr && i_uiInLength != 0)) {
        return kInvalidArgument;
    }
    return kOk;
}

} // namespace

extern "C" {

int vaultixKeyFingerprint(const unsigned char* i_pKey, int i_iKeyLength,
                          unsigned char o_aucFingerprint[VAULTIX_FINGERPRINT_LENGTH]) {
    // The key is checked here directly because CheckCall would also demand an open library, which
    // a fingerprint does not need.
    if (i_pKey == nullptr || i_iKeyLength != 32 || o_aucFingerprint == nullptr) {
        return kInvalidArgument;
    }
    Fingerprint(i_pKey, o_aucFingerprint);
    return kOk;
}

int encryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength) {
    const int iStatus =
        CheckBufferCall(i_pIn, i_uiInLength, i_pKey, i_iKeyLength, o_ppOut, io_puiOutLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    unsigned char aucHead[kHeadLength];
    // A free text belongs to no trace, so its head carries an all-zero trace identifier and the
    // number 0.
    MakeHead(VAULTIX_FREE, i_pKey, nullptr, 0, aucHead);
    return EncryptWithHead(i_pIn, i_uiInLength, i_pKey, aucHead, o_ppOut, io_puiOutLength);
}

int encryptSealedBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                        const unsigned char* i_pKey, int i_iKeyLength, const VaultixSeal* i_pSeal,
                        unsigned char** o_ppOut, unsigned int* io_puiOutLength) {
    const int iStatus =
        CheckBufferCall(i_pIn, i_uiInLength, i_pKey, i_iKeyLength, o_ppOut, io_puiOutLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    // VAULTIX_FREE is refused along with unknown kinds, so a token made here names a record or a
    // closing.
    if (i_pSeal == nullptr ||
        (i_pSeal->iKind != VAULTIX_RECORD && i_pSeal->iKind != VAULTIX_CLOSING)) {
        return kInvalidArgument;
    }
    unsigned char aucHead[kHeadLength];
    MakeHead(i_pSeal->iKind, i_pKey, i_pSeal->aucTraceId, i_pSeal->uiNumber, aucHead);
    return EncryptWithHead(i_pIn, i_uiInLength, i_pKey, aucHead, o_ppOut, io_puiOutLength);
}

int vaultixBinding(const unsigned char* i_pBound, unsigned int i_uiBoundLength,
                   unsigned char o_aucBinding[VAULTIX_BINDING_LENGTH]) {
    if ((i_pBound == nullptr && i_uiBoundLength != 0) || o_aucBinding == nullptr) {
        return kInvalidArgument;
    }
    Bind(i_pBound, i_uiBoundLength, o_aucBinding);
    return kOk;
}

int encryptBoundBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                       const unsigned char* i_pKey, int i_iKeyLength, const VaultixSeal* i_pSeal,
                       const unsigned char i_aucBinding[VAULTIX_BINDING_LENGTH],
                       unsigned char** o_ppOut, unsigned int* io_puiOutLength) {
    const int iStatus =
        CheckBufferCall(i_pIn, i_uiInLength, i_pKey, i_iKeyLength, o_ppOut, io_puiOutLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    if (i_pSeal == nullptr ||
        (i_pSeal->iKind != VAULTIX_RECORD && i_pSeal->iKind != VAULTIX_CLOSING) ||
        i_aucBinding == nullptr) {
        return kInvalidArgument;
    }
    // The bound head is the 29 bytes that MakeHead writes followed by the 16 of the binding, 45 in
    // all.
    unsigned char aucHead[kBoundHeadLength];
    MakeHead(i_pSeal->iKind, i_pKey, i_pSeal->aucTraceId, i_pSeal->uiNumber, aucHead);
    std::memcpy(aucHead + kHeadLength, i_aucBinding, kBindingLength);
    // Version 3 has to go to both SealedLength and Seal: with the default of 2 here, the buffer
    // would be sized for a 29-byte head and Seal would write past its end. EncryptWithHead uses
    // that default, hence the separate allocation.
    const std::size_t uiTokenLength = SealedLength(i_uiInLength, 3);
    if (uiTokenLength > UINT_MAX) {
        return kInvalidArgument;
    }
    char* pToken = static_cast<char*>(std::malloc(uiTokenLength + 1));
    if (pToken == nullptr) {
        return kNoMemory;
    }
    const int iSealed = Seal(i_pIn, i_uiInLength, i_pKey, aucHead, pToken, 3);
    if (iSealed != kOk) {
        std::free(pToken);
        return iSealed;
    }
    *o_ppOut = reinterpret_cast<unsigned char*>(pToken);
    *io_puiOutLength = static_cast<unsigned int>(uiTokenLength);
    return kOk;
}

int inspectToken(const unsigned char* i_pIn, unsigned int i_uiInLength, VaultixTokenInfo* o_pInfo) {
    if (i_pIn == nullptr || o_pInfo == nullptr) {
        return kInvalidArgument;
    }
    const char* pToken = reinterpret_cast<const char*>(i_pIn);
    const int iVersion = TokenVersion(pToken, i_uiInLength);
    if (iVersion == 0 || OpenWorkLength(i_uiInLength) == 0) {
        return kRejected;
    }
    VaultixTokenInfo oInfo;
    // Filling a zeroed local copy leaves *o_pInfo untouched on a rejection, gives first-version
    // tokens zero fields, and provides the 0 that the number is OR-ed into.
    std::memset(&oInfo, 0, sizeof oInfo);
    oInfo.iVersion = iVersion;
    if (iVersion >= 2) {
        unsigned char aucHead[kBoundHeadLength];
        if (ReadHead(pToken, i_uiInLength, aucHead) != kOk || aucHead[0] > VAULTIX_CLOSING) {
            return kRejected;
        }
        oInfo.iKind = aucHead[0];
        std::memcpy(oInfo.aucFingerprint, aucHead + 1, kFingerprintLength);
        std::memcpy(oInfo.aucTraceId, aucHead + 1 + kFingerprintLength, kTraceIdLength);
        const unsigned char* pNumber = aucHead + 1 + kFingerprintLength + kTraceIdLength;
        // Least significant byte first: bytes 0x2C, 0x01 and six zeros give 0x2C + 0x01 * 256 =
        // 300. The cast precedes the shift because a promoted int is too narrow for shifts of up
        // to 56 bits.
        for (std::size_t i = 0; i < 8; ++i) {
            oInfo.uiNumber |= static_cast<unsigned long long>(pNumber[i]) << (8 * i);
        }
        if (iVersion == 3) {
            std::memcpy(oInfo.aucBinding, aucHead + kHeadLength, kBindingLength);
        }
    }
    *o_pInfo = oInfo;
    return kOk;
}

int decryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength) {
    int iStatus = CheckCall(i_pKey, i_iKeyLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    if (i_pIn == nullptr || o_ppOut == nullptr || io_puiOutLength == nullptr) {
        return kInvalidArgument;
    }
    const std::size_t uiWork = OpenWorkLength(i_uiInLength);
    if (uiWork == 0) {
        return kRejected;
    }
    // One more byte keeps the plaintext NUL-terminated for callers that read it as text.
    unsigned char* pPlain = static_cast<unsigned char*>(std::malloc(uiWork + 1));
    if (pPlain == nullptr) {
        return kNoMemory;
    }
    std::size_t uiPlainLength = 0;
    iStatus =
        Open(reinterpret_cast<const char*>(i_pIn), i_uiInLength, i_pKey, pPlain, &uiPlainLength);
    if (iStatus != kOk) {
        std::free(pPlain);
        return iStatus;
    }
    // Open reports the true plaintext length, at most uiWork, so the terminator lands in the extra
    // byte at the latest.
    pPlain[uiPlainLength] = 0;
    *o_ppOut = pPlain;
    *io_puiOutLength = static_cast<unsigned int>(uiPlainLength);
    return kOk;
}

int clearEncryptBuffer(unsigned char** io_ppBuffer) {
    if (io_ppBuffer == nullptr) {
        return kInvalidArgument;
    }
    // Freeing null does nothing, so a second call on the same pointer has no effect and still
    // returns kOk.
    std::free(*io_ppBuffer);
    *io_ppBuffer = nullptr;
    return kOk;
}

int clearDecryptBuffer(unsigned char** io_ppBuffer) {
    if (io_ppBuffer == nullptr) {
        return kInvalidArgument;
    }
    std::free(*io_ppBuffer);
    *io_ppBuffer = nullptr;
    return kOk;
}

} // extern "C"
