/* Cipher library of the platform: XChaCha20-Poly1305 (IETF) on libsodium.
 *
 * A buffer is enciphered into one line of printable ASCII, the version tag "VX1:" followed by
 * base64 (original alphabet, padded) of nonce, ciphertext and tag, so that an enciphered message
 * is always well-formed XML character data. Every call returns 0 on success and a negative value
 * on failure; enciphering and deciphering fail while the library is closed, and every key must
 * be 32 bytes long. */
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
/* Release a buffer filled by encryptBuffer or decryptBuffer and set the pointer to null. */
int clearEncryptBuffer(unsigned char** io_ppBuffer);
int clearDecryptBuffer(unsigned char** io_ppBuffer);

#ifdef __cplusplus
}
#endif

#endif
