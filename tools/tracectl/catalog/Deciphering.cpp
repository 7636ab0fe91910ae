// Reading enciphered records in clear.
#include "Deciphering.h"

#include "C_TraceManager.h"
#include "Vaultix.h"

#include <cctype>
#include <fstream>

namespace tracectl {

namespace {

int HexDigit(char i_cChar) {
    if (i_cChar >= '0' && i_cChar <= '9') {
        return i_cChar - '0';
    }
    if (i_cChar >= 'a' && i_cChar <= 'f') {
        return i_cChar - 'a' + 10;
    }
    if (i_cChar >= 'A' && i_cChar <= 'F') {
        return i_cChar - 'A' + 10;
    }
    return -1;
}

bool IsBlankChar(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

bool ReadKeyFile(const std::string& i_sFile, std::array<unsigned char, 32>& o_aKey,
                 std::string& o_sError) {
    std::ifstream oFile(i_sFile, std::ios::binary);
    if (!oFile.is_open()) {
        o_sError = "cannot read the key file " + i_sFile;
        return false;
    }
    // A key file is small; reading at most a little more than a key keeps a wrong file (a
    // trace given by mistake) from being read whole.
    std::string sText(256, '\0');
    oFile.read(&sText[0], static_cast<std::streamsize>(sText.size()));
    sText.resize(static_cast<std::size_t>(oFile.gcount()));
    std::string sDigits;
    for (char c : sText) {
        if (!IsBlankChar(c)) {
            sDigits.push_back(c);
        }
    }
    if (sDigits.size() != 64) {
        o_sError = "the key file " + i_sFile + " does not hold 64 hex digits";
        return false;
    }
    for (std::size_t uiByte = 0; uiByte < 32; ++uiByte) {
        const int iHigh = HexDigit(sDigits[2 * uiByte]);
        const int iLow = HexDigit(sDigits[2 * uiByte + 1]);
        if (iHigh < 0 || iLow < 0) {
            o_sError = "the key file " + i_sFile + " does not hold 64 hex digits";
            return false;
        }
        o_aKey[uiByte] = static_cast<unsigned char>(iHigh * 16 + iLow);
    }
    return true;
}

} // namespace

C_RecordDecipherer::~C_RecordDecipherer() {
    if (m_bOpen) {
        C_TraceManager::GetInstance().Uninitialise();
    }
}

bool C_RecordDecipherer::Open(const std::string& i_sKeyFile, std::string& o_sError) {
    if (!i_sKeyFile.empty()) {
        if (!ReadKeyFile(i_sKeyFile, m_aKey, o_sError)) {
            return false;
        }
        m_bOwnKey = true;
    }
    if (!C_TraceManager::GetInstance().Initialise()) {
        o_sError = "the cipher library cannot be opened";
        return false;
    }
    m_bOpen = true;
    return true;
}

bool C_RecordDecipherer::Decipher(const std::string& i_sToken, std::string& o_sClear) const {
    if (!m_bOpen) {
        return false;
    }
    std::size_t uiBegin = 0;
    std::size_t uiEnd = i_sToken.size();
    while (uiBegin < uiEnd && IsBlankChar(i_sToken[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsBlankChar(i_sToken[uiEnd - 1])) {
        --uiEnd;
    }
    const std::string sToken = i_sToken.substr(uiBegin, uiEnd - uiBegin);
    if (!m_bOwnKey) {
        return C_TraceManager::GetInstance().DecipherData(sToken, o_sClear);
    }
    // The manager deciphers only with its built-in key block; a key of the user's own goes to
    // the platform's cipher library directly, with the same call the manager makes.
    unsigned char* pBuffer = nullptr;
    unsigned int uiLength = 0;
    if (decryptBuffer(reinterpret_cast<const unsigned char*>(sToken.data()),
                      static_cast<unsigned int>(sToken.size()), m_aKey.data(),
                      static_cast<int>(m_aKey.size()), &pBuffer, &uiLength) != 0 ||
        pBuffer == nullptr) {
        return false;
    }
    o_sClear.assign(reinterpret_cast<const char*>(pBuffer), uiLength);
    clearDecryptBuffer(&pBuffer);
    return true;
}

bool IsToken(const std::string& i_sText) {
    std::size_t uiBegin = 0;
    while (uiBegin < i_sText.size() && IsBlankChar(i_sText[uiBegin])) {
        ++uiBegin;
    }
    // Every version of the token format, so that a newer one reaches the cipher library, which
    // tells whether it can read it.
    if (i_sText.size() < uiBegin + 4 || i_sText.compare(uiBegin, 2, "VX") != 0 ||
        std::isdigit(static_cast<unsigned char>(i_sText[uiBegin + 2])) == 0 ||
        i_sText[uiBegin + 3] != ':') {
        return false;
    }
    for (std::size_t uiPos = uiBegin; uiPos < i_sText.size(); ++uiPos) {
        if (IsBlankChar(i_sText[uiPos])) {
            for (; uiPos < i_sText.size(); ++uiPos) {
                if (!IsBlankChar(i_sText[uiPos])) {
                    return false;
                }
            }
            break;
        }
    }
    return true;
}

} // namespace tracectl
