// Reading enciphered records in clear: the key the commands were given, or the build's own.
#pragma once

#include <array>
#include <string>

namespace tracectl {

/// Deciphers the tokens of a trace. Without a key file it uses the key block the library was
/// built with, through the manager's DecipherData, as `tracectl decipher` does.
class C_RecordDecipherer {
public:
    C_RecordDecipherer() = default;
    ~C_RecordDecipherer();
    C_RecordDecipherer(const C_RecordDecipherer&) = delete;
    C_RecordDecipherer& operator=(const C_RecordDecipherer&) = delete;

    /// Reads a key file (64 hex digits, blanks around them allowed) when i_sKeyFile is not
    /// empty, and opens the cipher library. o_sError says why not.
    bool Open(const std::string& i_sKeyFile, std::string& o_sError);
    /// i_sToken is one whole token; false when it does not decipher with the key.
    bool Decipher(const std::string& i_sToken, std::string& o_sClear) const;

private:
    bool m_bOpen = false;
    bool m_bOwnKey = false;
    std::array<unsigned char, 32> m_aKey{};
};

/// True when the text, without the blanks around it, is one token: the cipher library's tag
/// ("VX", the token format's version digit, ":") and no blank after it.
bool IsToken(const std::string& i_sText);

} // namespace tracectl
