// The clear bytes of a trace, deciphered on the way as a reader asks for them.
#pragma once

#include "TraceDecipher.h"
#include "TraceStream.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

/// A byte source in front of another one: its tokens deciphered, each record well-formed, the
/// sealed sequence checked at the end. A record that does not decipher ends the clear trace
/// before it; Decipherer() then tells why.
class C_DecipherSource : public C_ByteSource {
public:
    C_DecipherSource(C_ByteSource& io_oTrace, const C_CipherKey& i_oKey);

    bool Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
              std::string& o_sError) override;

    const C_StreamDecipherer& Decipherer() const { return m_oDecipherer; }

private:
    C_ByteSource& m_oTrace;
    C_ClearString m_oClear;
    C_StreamDecipherer m_oDecipherer;
    std::vector<char> m_vecChunk;
    std::size_t m_uiTaken = 0;
    bool m_bEnd = false;
};

} // namespace tracectl
