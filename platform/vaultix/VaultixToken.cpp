// The token codec: "VX1:" and base64 of nonce, ciphertext and tag (XChaCha20-Poly1305 IETF).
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

const unsigned char* TagBytes() {
    return reinterpret_cast<const unsigned char*>(kTag);
}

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

} // namespace

std::size_t SealedLength(std::size_t i_uiPlainLength) {
    return kTagLength + (i_uiPlainLength + kOverhead + 2) / 3 * 4;
}

int Seal(const unsigned char* i_pPlain, std::size_t i_uiPlainLength, const unsigned char* i_pKey,
         char* o_pToken) {
    const std::size_t uiSealed = i_uiPlainLength + kOverhead;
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
    static const unsigned char kEmpty = 0;
    NextNonce(pSealed);
    // The tag is bound as associated data, so a token cannot be passed off as another version.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        pSealed + kNonceLength, nullptr, i_uiPlainLength != 0 ? i_pPlain : &kEmpty, i_uiPlainLength,
        TagBytes(), kTagLength, nullptr, pSealed, i_pKey);
    std::memcpy(o_pToken, kTag, kTagLength);
    EncodeBase64(pSealed, uiSealed, o_pToken + kTagLength);
    return kOk;
}

std::size_t OpenWorkLength(std::size_t i_uiTokenLength) {
    if (i_uiTokenLength < SealedLength(0) || (i_uiTokenLength - kTagLength) % 4 != 0) {
        return 0;
    }
    return (i_uiTokenLength - kTagLength) / 4 * 3;
}

int Open(const char* i_pToken, std::size_t i_uiTokenLength, const unsigned char* i_pKey,
         unsigned char* io_pWork, std::size_t* o_puiPlainLength) {
    const std::size_t uiWork = OpenWorkLength(i_uiTokenLength);
    if (uiWork == 0 || std::memcmp(i_pToken, kTag, kTagLength) != 0) {
        return kRejected;
    }
    // Strict decoding: no characters ignored, padding required, unused bits zero and the whole
    // run consumed, so each token has exactly one spelling.
    std::size_t uiSealed = 0;
    if (sodium_base642bin(io_pWork, uiWork, i_pToken + kTagLength, i_uiTokenLength - kTagLength,
                          nullptr, &uiSealed, nullptr, kVariant) != 0 ||
        uiSealed < kOverhead) {
        return kRejected;
    }
    unsigned char aucNonce[kNonceLength];
    unsigned char aucMac[kMacLength];
    const std::size_t uiCipherLength = uiSealed - kOverhead;
    std::memcpy(aucNonce, io_pWork, kNonceLength);
    std::memcpy(aucMac, io_pWork + kNonceLength + uiCipherLength, kMacLength);
    // Deciphering in place needs the ciphertext at the plaintext's address.
    std::memmove(io_pWork, io_pWork + kNonceLength, uiCipherLength);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(io_pWork, nullptr, io_pWork,
                                                            uiCipherLength, aucMac, TagBytes(),
                                                            kTagLength, aucNonce, i_pKey) != 0) {
        return kRejected;
    }
    *o_puiPlainLength = uiCipherLength;
    return kOk;
}

} // namespace vaultix
