// The cipher key tracectl enciphers and deciphers with, chosen by the one key rule: a key file,
// the file TRACECTL_KEY_FILE names, or the build's key block; its fingerprint.
#pragma once

#include <string>

namespace tracectl {

/// The environment variable that names a key file when --key-file is not given.
constexpr char kKeyFileVariable[] = "TRACECTL_KEY_FILE";

/// 32 key bytes, wiped when the object goes; the bytes are never printed.
class C_CipherKey {
public:
    /// The key block the library was built with.
    C_CipherKey();
    ~C_CipherKey();
    C_CipherKey(const C_CipherKey&) = delete;
    C_CipherKey& operator=(const C_CipherKey&) = delete;

    /// Reads the key from a file that holds 64 hex digits (blanks and line breaks around them
    /// allowed). Refuses a file that other users may read or write, or anything but a regular
    /// file. On failure the key is unchanged and o_sError says why, without any key byte.
    bool LoadFile(const std::string& i_sPath, std::string& o_sError);

    const unsigned char* Bytes() const { return m_aucKey; }
    /// The key's fingerprint, 8 hex digits, as the tokens name their key.
    std::string Fingerprint() const;
    /// "this build's key" or "the key of FILE".
    std::string Name() const;
    /// "this build's key 9c1e22ab" or "the key of FILE, 9c1e22ab".
    std::string Describe() const;

private:
    unsigned char m_aucKey[32];
    std::string m_sFile;
};

/// The fingerprint of 32 key bytes, as 8 lower-case hex digits.
std::string FingerprintHex(const unsigned char* i_pKey);

/// The one key rule of every subcommand that enciphers or deciphers: the key file i_sKeyFile
/// (--key-file), else the file TRACECTL_KEY_FILE names, else the build's key. A key file must
/// be a regular file that no other user may read or write. False with o_sError when the key
/// file cannot be used.
bool ChooseKey(const std::string& i_sKeyFile, C_CipherKey& o_oKey, std::string& o_sError);

/// The line --version gives about the key: "cipher key fingerprint: 9c1e22ab (built in)".
std::string KeyFingerprintLine();

} // namespace tracectl
