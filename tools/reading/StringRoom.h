// A text of bounded length written at the end of a string through a pointer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace tracectl {

/// Room made at the end of a string for at most i_uiMost bytes, written through a pointer and
/// cut to what was written when the room ends: a text is written with no call per piece. A
/// large room left mostly unused is given back, so that a string that is kept (the live page
/// keeps its rows' lines) does not hold several times its text; the small room of a line written
/// again and again stays.
class C_StringRoom {
public:
    C_StringRoom(std::string& io_sText, std::size_t i_uiMost);
    ~C_StringRoom();
    C_StringRoom(const C_StringRoom&) = delete;
    C_StringRoom& operator=(const C_StringRoom&) = delete;

    /// Where the next byte goes, for a writer that answers where it stopped (MovedTo).
    char* At() const { return m_pOut; }
    void MovedTo(char* i_pEnd) { m_pOut = i_pEnd; }
    void Char(char i_cChar) { *m_pOut++ = i_cChar; }
    void Copy(const char* i_pBytes, std::size_t i_uiLength) {
        m_pOut = std::copy_n(i_pBytes, i_uiLength, m_pOut);
    }
    template <std::size_t N> void Literal(const char (&i_acText)[N]) { Copy(i_acText, N - 1); }

private:
    std::string& m_sText;
    char* m_pOut;
};

} // namespace tracectl
