// The token codec: a version tag and base64 of an optional clear head, nonce, ciphertext and tag
// (XChaCha20-Poly1305 IETF).
#include "VaultixCore.h"

#include <sodium.h>

#include <cstring>
#include <memory>
#include <new>

namespace vaultix {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
constexpr std::size_t kOverhead = kNonceLength + kMacLength;
// Trace messages are short: their sealed bytes stay on the stack, larger inputs go to the heap.
constexpr std::size_t kStackSealLength = 4096;

static_assert(kNonceLength == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "nonce length");
static_assert(kMacLength == crypto_aead_xchacha20poly1305_ietf_ABYTES, "tag length");

// Base64, original alphabet, padded: the same text as sodium_bin2base64, by table. libsodium's
// encoder is constant-time, which a ciphertext does not need, and it cost as much as the
// enciphering itself for a trace message. Decoding stays with libsodium and its strict checks.
void EncodeBase64(const unsigned char* i_pBytes, std::size_t i_uiLength, char* o_pText) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= i_uiLength; i += 3) {
        const unsigned int uiGroup =
            (unsigned{i_pBytes[i]} << 16) | (unsigned{i_pBytes[i + 1]} << 8) | i_pBytes[i + 2];
        *o_pText++ = kAlphabet[(uiGroup >> 18) & 0x3F];
        *o_pText++ = kAlphabet[(uiGroup >> 12) & 0x3F];
        *o_pText++ = kAlphabet[(uiGroup >> 6) & 0x3F];
        *o_pText++ = kAlphabet[uiGroup & 0x3F];
    }
    if (i < i_uiLength) {
        const bool bTwo = i + 2 == i_uiLength;
        const unsigned int uiGroup =
            (unsigned{i_pBytes[i]} << 16) | (bTwo ? unsigned{i_pBytes[i + 1]} << 8 : 0u);
        *o_pText++ = kAlphabet[(uiGroup >> 18) & 0x3F];
        *o_pText++ = kAlphabet[(uiGroup >> 12) & 0x3F];
        *o_pText++ = bTwo ? kAlphabet[(uiGroup >> 6) & 0x3F] : '=';
        *o_pText++ = '=';
    }
    *o_pText = '\0';
}

const char* Tag(int i_iVersion) {
    return i_iVersion == 3 ? kTag3 : kTag2;
}

} // namespace

std::size_t HeadLength(int i_iVersion) {
    return i_iVersion == 3 ? kBoundHeadLength : i_iVersion == 2 ? kHeadLength : 0;
}

void Bind(const unsigned char* i_pBound, std::size_t i_uiLength, unsigned char* o_pBinding) {
    static const unsigned char kNothing = 0;
    crypto_generichash(o_pBinding, kBindingLength, i_uiLength != 0 ? i_pBound : &kNothing,
                       i_uiLength, nullptr, 0);
}

void MakeHead(int i_iKind, const unsigned char* i_pKey, const unsigned char* i_pTraceId,
              unsigned long long i_uiNumber, unsigned char* o_pHead) {
    o_pHead[0] = static_cast<unsigned char>(i_iKind);
    Fingerprint(i_pKey, o_pHead + 1);
    if (i_pTraceId != nullptr) {
        std::memcpy(o_pHead + 1 + kFingerprintLength, i_pTraceId, kTraceIdLength);
    } else {
        std::memset(o_pHead + 1 + kFingerprintLength, 0, kTraceIdLength);
    }
    unsigned char* pNumber = o_pHead + 1 + kFingerprintLength + kTraceIdLength;
    for (std::size_t i = 0; i < 8; ++i) {
        pNumber[i] = static_cast<unsigned char>(i_uiNumber >> (8 * i));
    }
}

int TokenVersion(const char* i_pToken, std::size_t i_uiTokenLength) {
    if (i_uiTokenLength < kTagLength) {
        return 0;
    }
    if (std::memcmp(i_pToken, kTag3, kTagLength) == 0) {
        return 3;
    }
    if (std::memcmp(i_pToken, kTag2, kTagLength) == 0) {
        return 2;
    }
    return std::memcmp(i_pToken, kTag1, kTagLength) == 0 ? 1 : 0;
}

std::size_t SealedLength(std::size_t i_uiPlainLength, int i_iVersion) {
    return kTagLength + (HeadLength(i_iVersion) + i_uiPlainLength + kOverhead + 2) / 3 * 4;
}

int Seal(const unsigned char* i_pPlain, std::size_t i_uiPlainLength, const unsigned char* i_pKey,
         const unsigned char* i_pHead, char* o_pToken, int i_iVersion) {
    const std::size_t uiHead = HeadLength(i_iVersion);
    const char* pTag = Tag(i_iVersion);
    const std::size_t uiSealed = uiHead + i_uiPlainLength + kOverhead;
    unsigned char aucStack[kStackSealLength];
    std::unique_ptr<unsigned char[]> pHeap;
    unsigned char* pSealed = aucStack;
    if (uiSealed > sizeof aucStack) {
        pHeap.reset(new (std::nothrow) unsigned char[uiSealed]);
        if (!pHeap) {
            return kNoMemory;
        }
        pSealed = pHeap.get();
    }
    // Tag and head are bound as associated data: a token can be passed off neither as another
    // version nor as another record, trace or key.
    unsigned char aucAssociated[kTagLength + kBoundHeadLength];
    std::memcpy(aucAssociated, pTag, kTagLength);
    std::memcpy(aucAssociated + kTagLength, i_pHead, uiHead);
    std::memcpy(pSealed, i_pHead, uiHead);
    unsigned char* pNonce = pSealed + uiHead;
    NextNonce(pNonce);
    static const unsigned char kEmpty = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        pNonce + kNonceLength, nullptr, i_uiPlainLength != 0 ? i_pPlain : &kEmpty, i_uiPlainLength,
        aucAssociated, kTagLength + uiHead, nullptr, pNonce, i_pKey);
    std::memcpy(o_pToken, pTag, kTagLength);
    EncodeBase64(pSealed, uiSealed, o_pToken + kTagLength);
    return kOk;
}

std::size_t OpenWorkLength(std::size_t i_uiTokenLength) {
    if (i_uiTokenLength < kTagLength + (kOverhead + 2) / 3 * 4 ||
        (i_uiTokenLength - kTagLength) % 4 != 0) {
        return 0;
    }
    return (i_uiTokenLength - kTagLength) / 4 * 3;
}

int ReadHead(const char* i_pToken, std::size_t i_uiTokenLength, unsigned char* o_pHead) {
    // The head is read from the first whole groups of characters that hold it: 40 characters
    // (30 bytes) for a second version's 29, 60 (45 bytes) for a third version's 45.
    const int iVersion = TokenVersion(i_pToken, i_uiTokenLength);
    const std::size_t uiHead = HeadLength(iVersion);
    const std::size_t uiHeadChars = (uiHead + 2) / 3 * 4;
    unsigned char aucBytes[(kBoundHeadLength + 2) / 3 * 3];
    std::size_t uiBytes = 0;
    if (uiHead == 0 || OpenWorkLength(i_uiTokenLength) < uiHead + kOverhead ||
        sodium_base642bin(aucBytes, sizeof aucBytes, i_pToken + kTagLength, uiHeadChars, nullptr,
                          &uiBytes, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        uiBytes < uiHead) {
        return kRejected;
    }
    std::memcpy(o_pHead, aucBytes, uiHead);
    return kOk;
}

int Open(const char* i_pToken, std::size_t i_uiTokenLength, const unsigned char* i_pKey,
         unsigned char* io_pWork, std::size_t* o_puiPlainLength) {
    const std::size_t uiWork = OpenWorkLength(i_uiTokenLength);
    const int iVersion = TokenVersion(i_pToken, i_uiTokenLength);
    if (uiWork == 0 || iVersion == 0) {
        return kRejected;
    }
    const std::size_t uiHead = HeadLength(iVersion);
    // Strict decoding: no characters ignored, padding required, unused bits zero and the whole
    // run consumed, so each token has exactly one spelling.
    std::size_t uiSealed = 0;
    if (sodium_base642bin(io_pWork, uiWork, i_pToken + kTagLength, i_uiTokenLength - kTagLength,
                          nullptr, &uiSealed, nullptr, kVariant) != 0 ||
        uiSealed < uiHead + kOverhead) {
        return kRejected;
    }
    unsigned char aucAssociated[kTagLength + kBoundHeadLength];
    unsigned char aucNonce[kNonceLength];
    unsigned char aucMac[kMacLength];
    const std::size_t uiCipherLength = uiSealed - uiHead - kOverhead;
    std::memcpy(aucAssociated, i_pToken, kTagLength);
    std::memcpy(aucAssociated + kTagLength, io_pWork, uiHead);
    std::memcpy(aucNonce, io_pWork + uiHead, kNonceLength);
    std::memcpy(aucMac, io_pWork + uiHead + kNonceLength + uiCipherLength, kMacLength);
    // Deciphering in place needs the ciphertext at the plaintext's address.
    std::memmove(io_pWork, io_pWork + uiHead + kNonceLength, uiCipherLength);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            io_pWork, nullptr, io_pWork, uiCipherLength, aucMac, aucAssociated, kTagLength + uiHead,
            aucNonce, i_pKey) != 0) {
        return kRejected;
    }
    *o_puiPlainLength = uiCipherLength;
    return kOk;
}

} // namespace vaultix
