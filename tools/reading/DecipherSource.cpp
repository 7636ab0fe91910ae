// The clear bytes of a trace, deciphered on the way.
#include "DecipherSource.h"

#include <algorithm>
#include <cstring>

namespace tracectl {

namespace {

constexpr std::size_t kTraceChunk = 1u << 16;

} // namespace

C_DecipherSource::C_DecipherSource(C_ByteSource& io_oTrace, const C_CipherKey& i_oKey)
    : m_oTrace(io_oTrace), m_oDecipherer(m_oClear, i_oKey), m_vecChunk(kTraceChunk) {}

bool C_DecipherSource::Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
                            std::string& o_sError) {
    while (m_uiTaken == m_oClear.m_sText.size() && !m_bEnd) {
        m_oClear.m_sText.clear();
        m_uiTaken = 0;
        std::size_t uiRead = 0;
        if (!m_oTrace.Read(m_vecChunk.data(), m_vecChunk.size(), uiRead, o_sError)) {
            return false;
        }
        // A record that does not decipher ends the clear trace before it.
        if (uiRead == 0) {
            m_oDecipherer.Finish();
            m_bEnd = true;
        } else {
            m_bEnd = !m_oDecipherer.Feed(m_vecChunk.data(), uiRead);
        }
    }
    o_uiLength = std::min(i_uiCapacity, m_oClear.m_sText.size() - m_uiTaken);
    std::memcpy(o_pBuffer, m_oClear.m_sText.data() + m_uiTaken, o_uiLength);
    m_uiTaken += o_uiLength;
    return true;
}

} // namespace tracectl
