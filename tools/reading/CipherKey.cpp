// The cipher key of tracectl: the build's key block or a key file, its fingerprint, and wiping.
#include "CipherKey.h"

#include "C_TraceManager.h"

#include "Vaultix.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tracectl {

namespace {

// Supplies the 32 key bytes and the short fingerprint that names them in messages. A key object
// starts with the built-in block; ChooseKey may have LoadFile replace it, which parses into a
// local buffer and copies only after every check has passed. m_sFile stays empty until then, and
// Name and Describe tell the two origins apart by it. Buffers that held key material are cleared
// with sodium_memzero, which the compiler may not drop as it may a plain memset.
constexpr std::size_t kKeyLength = 32;
// 64 digits with room for blanks and a line break or two; anything longer is no key file.
constexpr std::size_t kMaxKeyFileSize = 256;

bool IsBlank(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

// Reads at most kMaxKeyFileSize bytes of an open file; false when it holds more.
bool ReadSmall(int i_iFile, char* o_pBuffer, std::size_t& o_uiLength) {
    o_uiLength = 0;
    // The buffer needs kMaxKeyFileSize + 1 bytes: the extra one tells a full file from one too
    // long. After 256 bytes one more is asked for; end of file there gives true, a 257th byte ends
    // the loop with false.
    while (o_uiLength <= kMaxKeyFileSize) {
        const ssize_t iRead =
            ::read(i_iFile, o_pBuffer + o_uiLength, kMaxKeyFileSize + 1 - o_uiLength);
        // A signal interrupted the call before any byte came, so it is simply repeated.
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            return iRead == 0;
        }
        o_uiLength += static_cast<std::size_t>(iRead);
    }
    return false;
}

} // namespace

C_CipherKey::C_CipherKey() {
    std::memcpy(m_aucKey, KEY, kKeyLength);
}

C_CipherKey::~C_CipherKey() {
    sodium_memzero(m_aucKey, sizeof m_aucKey);
}

bool C_CipherKey::LoadFile(const std::string& i_sPath, std::string& o_sError) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the file type check
    // below then refuses; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int iFile = ::open(i_sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (iFile < 0) {
        o_sError = "cannot read the key file " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat oStat;
    // Asks the descriptor, not the path, so the checks hold for the very file that is read even if
    // the name is replaced meanwhile.
    if (::fstat(iFile, &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        ::close(iFile);
        o_sError = "the key file " + i_sPath + " is not a regular file";
        return false;
    }
    // A key others can read is no secret any more; one others can write is not the owner's.
    if ((oStat.st_mode & S_IRWXO) != 0) {
        ::close(iFile);
        char acMode[8];
        // The mask drops the file type bits: 0100644 is shown as 0644.
        std::snprintf(acMode, sizeof acMode, "%04o", static_cast<unsigned>(oStat.st_mode & 07777));
        o_sError = "the key file " + i_sPath + " is open to other users (mode " + acMode +
                   "); refused: make it private with chmod o-rwx";
        return false;
    }
    char acText[kMaxKeyFileSize + 1];
    std::size_t uiLength = 0;
    const bool bRead = ReadSmall(iFile, acText, uiLength);
    ::close(iFile);
    unsigned char aucKey[kKeyLength];
    std::size_t uiBegin = 0;
    std::size_t uiEnd = uiLength;
    while (uiBegin < uiEnd && IsBlank(acText[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsBlank(acText[uiEnd - 1])) {
        --uiEnd;
    }
    std::size_t uiKeyBytes = 0;
    // 64 digits and a newline are 65 bytes, trimmed to the 64 required here. The byte count must
    // be 32 as well, so a stray character among the digits is refused.
    const bool bParsed = bRead && uiEnd - uiBegin == 2 * kKeyLength &&
                         sodium_hex2bin(aucKey, sizeof aucKey, acText + uiBegin, uiEnd - uiBegin,
                                        nullptr, &uiKeyBytes, nullptr) == 0 &&
                         uiKeyBytes == kKeyLength;
    // Cleared before the result is looked at, so success and failure both leave no digits on the
    // stack.
    sodium_memzero(acText, sizeof acText);
    if (!bParsed) {
        sodium_memzero(aucKey, sizeof aucKey);
        o_sError = "the key file " + i_sPath + " does not hold a key (64 hex digits)";
        return false;
    }
    std::memcpy(m_aucKey, aucKey, kKeyLength);
    sodium_memzero(aucKey, sizeof aucKey);
    m_sFile = i_sPath;
    return true;
}

std::string C_CipherKey::Fingerprint() const {
    return FingerprintHex(m_aucKey);
}

std::string C_CipherKey::Name() const {
    return m_sFile.empty() ? "this build's key" : "the key of " + m_sFile;
}

std::string C_CipherKey::Describe() const {
    return m_sFile.empty() ? Name() + " " + Fingerprint() : Name() + ", " + Fingerprint();
}

std::string FingerprintHex(const unsigned char* i_pKey) {
    unsigned char aucFingerprint[VAULTIX_FINGERPRINT_LENGTH];
    // The caller gets printable text even on failure, but then it is a word and not hex digits.
    if (vaultixKeyFingerprint(i_pKey, static_cast<int>(kKeyLength), aucFingerprint) != 0) {
        return "unknown";
    }
    char acHex[2 * VAULTIX_FINGERPRINT_LENGTH + 1];
    sodium_bin2hex(acHex, sizeof acHex, aucFingerprint, sizeof aucFingerprint);
    return acHex;
}

// With no file named by either way, o_oKey is left untouched, so it must be newly built to hold
// the built-in key. A named file that cannot be used is an error, never a reason to fall back.
bool ChooseKey(const std::string& i_sKeyFile, C_CipherKey& o_oKey, std::string& o_sError) {
    if (!i_sKeyFile.empty()) {
        return o_oKey.LoadFile(i_sKeyFile, o_sError);
    }
    const char* pVariable = std::getenv(kKeyFileVariable);
    return pVariable == nullptr || *pVariable == '\0' || o_oKey.LoadFile(pVariable, o_sError);
}

std::string KeyFingerprintLine() {
    return "cipher key fingerprint: " + FingerprintHex(KEY) + " (built in)";
}

} // namespace tracectl
