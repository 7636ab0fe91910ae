// STUB: cipher library, to be written.
#include "Vaultix.h"
extern "C" {
int isVaultixOpen(void) { return 0; }
int openVaultix(void) { return -1; }
int closeVaultix(void) { return -1; }
int encryptXMLFile(const char*, const unsigned char*, int, const char*) { return -1; }
int decryptXMLFile(const char*, const unsigned char*, int, const char*) { return -1; }
int encryptBuffer(const unsigned char*, unsigned int, const unsigned char*, int, unsigned char**, unsigned int*) { return -1; }
int decryptBuffer(const unsigned char*, unsigned int, const unsigned char*, int, unsigned char**, unsigned int*) { return -1; }
int clearEncryptBuffer(unsigned char**) { return 0; }
int clearDecryptBuffer(unsigned char**) { return 0; }
}
