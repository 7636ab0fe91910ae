// The one rule for what an enciphered token is, for every reader and for the decipherer.
#pragma once

#include <cstddef>
#include <string>

namespace tracectl {

/// The token versions the cipher library reads.
constexpr int kFirstTokenVersion = 1;
constexpr int kLastTokenVersion = 3;
/// The first version whose records are bound to a closing seal.
constexpr int kSealedTokenVersion = 3;

/// The version a text names when it is one token (the blanks around it ignored): "VX", digits,
/// ":", then base64 and no blank. 0 when the text is no token. A version this reader does not
/// know is still a token (an unknown version is a token it cannot decipher, not clear text).
int TokenVersion(const std::string& i_sText);

inline bool IsToken(const std::string& i_sText) {
    return TokenVersion(i_sText) != 0;
}

/// Whether the cipher library can decipher tokens of this version.
inline bool IsKnownTokenVersion(int i_iVersion) {
    return i_iVersion >= kFirstTokenVersion && i_iVersion <= kLastTokenVersion;
}

/// Whether a character may stand in a token's base64 (after its tag).
bool IsTokenChar(char i_cChar);

} // namespace tracectl
