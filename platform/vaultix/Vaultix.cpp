// The cipher library's buffer functions: one message into one token and back.
#include "Vaultix.h"
#include "VaultixCore.h"

#include <climits>
#include <cstdlib>

using namespace vaultix;

extern "C" {

int encryptBuffer(const unsigned char* i_pIn, unsigned int i_uiInLength,
                  const unsigned char* i_pKey, int i_iKeyLength, unsigned char** o_ppOut,
                  unsigned int* io_puiOutLength) {
    int iStatus = CheckCall(i_pKey, i_iKeyLength);
    if (iStatus != kOk) {
        return iStatus;
    }
    if (o_ppOut == nullptr || io_puiOutLength == nullptr ||
        (i_pIn == nullptr && i_uiInLength != 0)) {
        return kInvalidArgument;
    }
    const std::size_t uiTokenLength = SealedLength(i_uiInLength);
    if (uiTokenLength > UINT_MAX) {
        return kInvalidArgument;
    }
    char* pToken = static_cast<char*>(std::malloc(uiTokenLength + 1));
    if (pToken == nullptr) {
        return kNoMemory;
    }
    iStatus = Seal(i_pIn, i_uiInLength, i_pKey, pToken);
    if (iStatus != kOk) {
        std::free(pToken);
        return iStatus;
    }
    *o_ppOut = reinterpret_cast<unsigned char*>(pToken);
    *io_puiOutLength = static_cast<unsigned int>(uiTokenLength);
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
    pPlain[uiPlainLength] = 0;
    *o_ppOut = pPlain;
    *io_puiOutLength = static_cast<unsigned int>(uiPlainLength);
    return kOk;
}

int clearEncryptBuffer(unsigned char** io_ppBuffer) {
    if (io_ppBuffer == nullptr) {
        return kInvalidArgument;
    }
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
