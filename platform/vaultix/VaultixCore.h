// Internals of the cipher library shared by its buffer and file operations; not installed.
#pragma once

#include <cstddef>

#pragma GCC visibility push(hidden)

namespace vaultix {

/// Results of the library's calls: 0 is success, every failure is negative.
enum Status : int {
    kOk = 0,
    kClosed = -1,          ///< the library is not open
    kInvalidArgument = -2, ///< null pointer, key length other than 32, input too long
    kRejected = -3,        ///< malformed token, wrong key or changed byte
    kFileError = -4,       ///< input unreadable or output unwritable
    kNoMemory = -5
};

/// Tokens of the first version: nonce, ciphertext and tag, nothing else.
constexpr char kTag1[] = "VX1:";
/// Tokens of the second version carry a clear head before the nonce: kind, key fingerprint,
/// trace identifier and number, all bound to the ciphertext as associated data.
constexpr char kTag2[] = "VX2:";
/// Tokens of the third version carry the second's head and a binding: a digest of data the
/// caller binds the token to (a record's level and logger, say) without enciphering it.
constexpr char kTag3[] = "VX3:";
constexpr std::size_t kTagLength = sizeof kTag1 - 1;
constexpr std::size_t kNonceLength = 24;
constexpr std::size_t kMacLength = 16;
constexpr std::size_t kFingerprintLength = 4;
constexpr std::size_t kTraceIdLength = 16;
/// Kind (1 byte), fingerprint, trace identifier, number (8 bytes, little-endian).
constexpr std::size_t kHeadLength = 1 + kFingerprintLength + kTraceIdLength + 8;
constexpr std::size_t kBindingLength = 16;
/// The head of a third-version token: the second's, then the binding.
constexpr std::size_t kBoundHeadLength = kHeadLength + kBindingLength;

bool IsOpen();
/// Checks what every enciphering or deciphering call needs: an open library and a 32-byte key.
int CheckCall(const unsigned char* i_pKey, int i_iKeyLength);
/// Fills o_pNonce with kNonceLength bytes never handed out before, in this process or another.
void NextNonce(unsigned char* o_pNonce);
/// The first kFingerprintLength bytes of BLAKE2b-256 of the 32-byte key.
void Fingerprint(const unsigned char* i_pKey, unsigned char* o_pFingerprint);

inline bool IsBase64Char(char i_cChar) {
    return (i_cChar >= 'A' && i_cChar <= 'Z') || (i_cChar >= 'a' && i_cChar <= 'z') ||
           (i_cChar >= '0' && i_cChar <= '9') || i_cChar == '+' || i_cChar == '/';
}

/// The head of a second-version token; i_pTraceId may be null for none (all zero).
void MakeHead(int i_iKind, const unsigned char* i_pKey, const unsigned char* i_pTraceId,
              unsigned long long i_uiNumber, unsigned char* o_pHead);
/// The binding of a third-version token to i_uiLength bytes: their BLAKE2b digest of
/// kBindingLength bytes.
void Bind(const unsigned char* i_pBound, std::size_t i_uiLength, unsigned char* o_pBinding);
/// Bytes of the clear head of a token of i_iVersion: kHeadLength, kBoundHeadLength, or 0.
std::size_t HeadLength(int i_iVersion);

/// Length of the token of version i_iVersion (2 or 3) of i_uiPlainLength bytes, without the
/// terminating NUL.
std::size_t SealedLength(std::size_t i_uiPlainLength, int i_iVersion = 2);
/// Enciphers into o_pToken, which holds SealedLength(i_uiPlainLength, i_iVersion) + 1 bytes;
/// the token is NUL-terminated. i_pHead holds HeadLength(i_iVersion) bytes.
int Seal(const unsigned char* i_pPlain, std::size_t i_uiPlainLength, const unsigned char* i_pKey,
         const unsigned char* i_pHead, char* o_pToken, int i_iVersion = 2);

/// Size of the work buffer that Open needs for a token of i_uiTokenLength characters; 0 when no
/// token can have that length.
std::size_t OpenWorkLength(std::size_t i_uiTokenLength);
/// Deciphers exactly one token of either version. io_pWork holds
/// OpenWorkLength(i_uiTokenLength) bytes; on success the plaintext stands at its start.
int Open(const char* i_pToken, std::size_t i_uiTokenLength, const unsigned char* i_pKey,
         unsigned char* io_pWork, std::size_t* o_puiPlainLength);
/// The version of a token (1, 2 or 3) by its tag, 0 for none.
int TokenVersion(const char* i_pToken, std::size_t i_uiTokenLength);
/// Reads the clear head of a second- or third-version token into o_pHead (HeadLength of its
/// version, at most kBoundHeadLength bytes), without deciphering: what it says is only proven
/// once Open succeeds.
int ReadHead(const char* i_pToken, std::size_t i_uiTokenLength, unsigned char* o_pHead);

} // namespace vaultix

#pragma GCC visibility pop
