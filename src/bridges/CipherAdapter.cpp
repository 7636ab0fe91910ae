// The manager's bridge to the platform's cipher library: open, close, and encipher or decipher
// files and texts with the key block.
#include "C_TraceManager.h"

#include "Vaultix.h"

#include <climits>

namespace {

// Turns the cipher library's C interface, with its integer results and returned buffers, into bool
// results and std::string output. Both text directions share one helper, which is given a
// transform and the clear function that matches it, while files are handed over by path. Each
// cipher call passes the same KEY and length.
constexpr int kKeyLength = 32;

typedef int (*BufferFunction)(const unsigned char*, unsigned int, const unsigned char*, int,
                              unsigned char**, unsigned int*);
typedef int (*ClearFunction)(unsigned char**);

bool TransformData(BufferFunction i_pfnTransform, ClearFunction i_pfnClear,
                   const std::string& i_sInput, std::string& o_sOutput) {
    // Empty input succeeds without a library call and leaves o_sOutput as the caller passed it.
    if (i_sInput.empty()) {
        return true;
    }
    // The library takes a 32-bit length: a longer text would be cut short without a word.
    if (i_sInput.size() > UINT_MAX) {
        return false;
    }
    unsigned char* pBuffer = nullptr;
    unsigned int uiLength = 0xFFFFFFFFu;
    const int iResult = i_pfnTransform(reinterpret_cast<const unsigned char*>(i_sInput.data()),
                                       static_cast<unsigned int>(i_sInput.size()), KEY, kKeyLength,
                                       &pBuffer, &uiLength);
    // The text is copied out before the clear function gets the buffer's address; the explicit
    // length keeps any zero bytes in it.
    if (iResult == 0 && pBuffer != nullptr) {
        o_sOutput.assign(reinterpret_cast<const char*>(pBuffer), uiLength);
        i_pfnClear(&pBuffer);
    }
    return iResult == 0;
}

} // namespace

bool C_TraceManager::Initialise() {
    if (isVaultixOpen() != 0) {
        return true;
    }
    // A result of 0 or more counts as success here, while the cipher calls need exactly 0.
    return openVaultix() >= 0;
}

bool C_TraceManager::Uninitialise() {
    // The open flag belongs to the process, so closing through one manager closes the library for
    // the others too.
    if (isVaultixOpen() == 0) {
        return true;
    }
    return closeVaultix() >= 0;
}

bool C_TraceManager::CipherFile(const std::string& i_sFirstPath,
                                const std::string& i_sSecondPath) const {
    return encryptXMLFile(i_sFirstPath.c_str(), KEY, kKeyLength, i_sSecondPath.c_str()) == 0;
}

bool C_TraceManager::DecipherFile(const std::string& i_sFirstPath,
                                  const std::string& i_sSecondPath) const {
    return decryptXMLFile(i_sFirstPath.c_str(), KEY, kKeyLength, i_sSecondPath.c_str()) == 0;
}

bool C_TraceManager::CipherData(const std::string& i_sInput, std::string& o_sOutput) const {
    return TransformData(encryptBuffer, clearEncryptBuffer, i_sInput, o_sOutput);
}

bool C_TraceManager::DecipherData(const std::string& i_sInput, std::string& o_sOutput) const {
    return TransformData(decryptBuffer, clearDecryptBuffer, i_sInput, o_sOutput);
}
