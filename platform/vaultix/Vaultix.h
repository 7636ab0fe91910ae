/* Cipher library of the platform: XChaCha20-Poly1305 (IETF) on libsodium.
 *
 * A buffer is enciphered into one line of printable ASCII, the version tag "VX2:" followed by
 * base64 (original alphabet, padded) of a clear head, nonce, ciphertext and tag, so that an
 * enciphered message is always well-formed XML character data. The head (kind, key fingerprint,
 * trace identifier, number) is bound to the ciphertext as associated data. A third-version
 * token, "VX3:", made by encryptBoundBuffer, carries in its head also a binding: the digest of
 * data the caller binds it to without enciphering it. Tokens of the first version, "VX1:" and
 * base64 of nonce, ciphertext and tag, are still read. Every call returns 0
 * on success and a negative value on failure; enciphering and deciphering fail while the library
 * is closed, and every key must be 32 bytes long. */
#ifndef VAULTIX_H
#define VAULTIX_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the library is open. The open state is process-wide. */
int isVaultixOpen(void);
/* Opens the library: 0 on success, negative on failure. Opening an open library succeeds. */
int openVaultix(void);
/* Closes the library: 0 on success. Closing a closed library succeeds. */
int closeVaultix(void);

/* Enciphers the whole file i_sInPath into an envelope document written to i_sOutPath:
 * an XML declaration and one VaultixEnvelope element holding one token. */
int encryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath);
/* Reads i_sInPath and writes i_sOutPath: an envelope turns back into the original bytes; any
 * other file is written with each token in it replaced by its plaintext. A token that does not
 * decipher fails the call, and no output is written. */
int decryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath);

/* Enciphers i_uiInLength bytes (none is allowed) into a token. On success *o_ppOut names a
 * NUL-terminated buffer owned by the library, to be released with clearEncryptBuffer, and
 * *io_puiOutLength holds the token's length; its value on entry is not read. On failure
 * neither is written. */
int encryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength);
/* Deciphers exactly one token, nothing before or after it. On success as encryptBuffer (release
 * with clearDecryptBuffer); on a wrong key, a changed byte or a malformed token it fails,
 * allocating nothing and writing neither output. */
int decryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength);
/* What a second-version token says of itself. */
#define VAULTIX_FINGERPRINT_LENGTH 4
#define VAULTIX_TRACE_ID_LENGTH 16
#define VAULTIX_BINDING_LENGTH 16
enum VaultixKind {
    VAULTIX_FREE = 0,   /* a text enciphered on its own (encryptBuffer) */
    VAULTIX_RECORD = 1, /* record number uiNumber (from 0) of the trace aucTraceId */
    VAULTIX_CLOSING = 2 /* closes the trace aucTraceId, which holds uiNumber records */
};
typedef struct VaultixSeal {
    int iKind; /* VAULTIX_RECORD or VAULTIX_CLOSING */
    unsigned char aucTraceId[VAULTIX_TRACE_ID_LENGTH];
    unsigned long long uiNumber;
} VaultixSeal;
typedef struct VaultixTokenInfo {
    int iVersion; /* 1: no head, the other fields are zero; 2 and 3: as read from the head */
    int iKind;
    unsigned char aucFingerprint[VAULTIX_FINGERPRINT_LENGTH];
    unsigned char aucTraceId[VAULTIX_TRACE_ID_LENGTH];
    unsigned long long uiNumber;
    unsigned char aucBinding[VAULTIX_BINDING_LENGTH]; /* version 3 only, else zero */
} VaultixTokenInfo;

/* The fingerprint that names a key in its tokens: the first 4 bytes of BLAKE2b-256 of the key.
 * Needs no open library. */
int vaultixKeyFingerprint(const unsigned char* i_pKey, int i_iKeyLength,
                          unsigned char o_aucFingerprint[VAULTIX_FINGERPRINT_LENGTH]);
/* A new random trace identifier for encryptSealedBuffer. */
int newVaultixTraceId(unsigned char o_aucTraceId[VAULTIX_TRACE_ID_LENGTH]);
/* As encryptBuffer, the token bound to its trace, kind and number by i_pSeal. */
int encryptSealedBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                        const unsigned char* i_pKey, int i_iKeyLength, const VaultixSeal* i_pSeal,
                        unsigned char** o_ppOut, unsigned int* io_puiOutLength);
/* As encryptSealedBuffer, a third-version token that also carries i_aucBinding in its head,
 * the binding (vaultixBinding) of data the caller binds the token to, proven with the rest of
 * the head when the token deciphers. The bound data are not in the token. */
int encryptBoundBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                       const unsigned char* i_pKey, int i_iKeyLength, const VaultixSeal* i_pSeal,
                       const unsigned char i_aucBinding[VAULTIX_BINDING_LENGTH],
                       unsigned char** o_ppOut, unsigned int* io_puiOutLength);
/* The binding of i_pBound as a third-version token carries it: BLAKE2b of 16 bytes. Needs no key
 * and no open library. */
int vaultixBinding(const unsigned char* i_pBound, unsigned int i_uiBoundLength,
                   unsigned char o_aucBinding[VAULTIX_BINDING_LENGTH]);
/* Reads what a token says of itself without deciphering it (no key, no open library): 0 when
 * i_pIn has the shape of a token of either version, which says nothing yet of its
 * authenticity; decryptBuffer proves the head true. */
int inspectToken(const unsigned char* i_pIn, unsigned int i_uiInLength, VaultixTokenInfo* o_pInfo);

/* Release a buffer filled by encryptBuffer or decryptBuffer and set the pointer to null. */
int clearEncryptBuffer(unsigned char** io_ppBuffer);
int clearDecryptBuffer(unsigned char** io_ppBuffer);

#ifdef __cplusplus
}
#endif

#endif
