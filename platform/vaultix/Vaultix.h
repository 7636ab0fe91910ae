/* Cipher library of the platform: XChaCha20-Poly1305 (IETF) on libsodium.
 *
 * A buffer is enciphered into one line of printable ASCII, a version tag followed by base64 of
 * nonce, ciphertext and tag, so that an enciphered message is always well-formed XML character
 * data. Results are 0 (or, for open and close, zero or positive) on success. */
#ifndef VAULTIX_H
#define VAULTIX_H

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when the library is open. The open state is process-wide. */
int isVaultixOpen(void);
/* Opens the library: 0 on success, negative on failure. Opening an open library succeeds. */
int openVaultix(void);
/* Closes the library: 0 on success, negative on failure. */
int closeVaultix(void);

/* Enciphers the whole file i_sInPath into an envelope document written to i_sOutPath. */
int encryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath);
/* Turns an envelope back into the original bytes; turns a file whose messages were enciphered
 * one by one into the same file with each token replaced by its plaintext. */
int decryptXMLFile(const char* i_sInPath, const unsigned char* i_pKey, int i_iKeyLength,
                   const char* i_sOutPath);

/* Enciphers i_uiInLength bytes into a token. On success *o_ppOut names a buffer owned by the
 * library (release it with clearEncryptBuffer) and *io_puiOutLength holds its length. */
int encryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength);
/* Deciphers exactly one token; fails, allocating nothing, on a wrong key, a changed byte or a
 * malformed token. */
int decryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength);
int clearEncryptBuffer(unsigned char** io_ppBuffer);
int clearDecryptBuffer(unsigned char** io_ppBuffer);

#ifdef __cplusplus
}
#endif

#endif
