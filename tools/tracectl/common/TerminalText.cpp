// Text from a trace made safe for a terminal.
#include "common/TerminalText.h"

#include "RecordJson.h"

#include <cstddef>

namespace tracectl {

namespace {

void AppendHex(unsigned i_uiValue, int i_iDigits, std::string& io_sText) {
    static const char acHex[] = "0123456789abcdef";
    for (int i = i_iDigits - 1; i >= 0; --i) {
        io_sText.push_back(acHex[(i_uiValue >> (4 * i)) & 15U]);
    }
}

} // namespace

std::string TerminalText(const std::string& i_sText, const std::string& i_sIndent) {
    // A record is the trace's, and a trace may come from anywhere: no byte of it may reach the
    // terminal as a control sequence.
    std::string sText;
    sText.reserve(i_sText.size());
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        const unsigned char c = static_cast<unsigned char>(i_sText[uiPos]);
        const std::size_t uiLength = Utf8SequenceLength(i_sText, uiPos);
        if (c == '\n') {
            sText += "\n" + i_sIndent;
        } else if (c == '\t') {
            sText.push_back('\t');
        } else if (uiLength == 0) {
            sText += "\xEF\xBF\xBD";
        } else if (c < 0x20 || c == 0x7F) {
            sText += "\\x";
            AppendHex(c, 2, sText);
        } else if (c == 0xC2 && static_cast<unsigned char>(i_sText[uiPos + 1]) < 0xA0) {
            // C1 controls, U+0080 to U+009F.
            sText += "\\u00";
            AppendHex(static_cast<unsigned char>(i_sText[uiPos + 1]), 2, sText);
        } else {
            sText.append(i_sText, uiPos, uiLength);
        }
        uiPos += uiLength == 0 ? 1 : uiLength;
    }
    return sText;
}

int C_TerminalBuffer::overflow(int i_iChar) {
    if (i_iChar == traits_type::eof()) {
        return traits_type::not_eof(i_iChar);
    }
    const char cChar = traits_type::to_char_type(i_iChar);
    xsputn(&cChar, 1);
    return m_oOut ? i_iChar : traits_type::eof();
}

std::streamsize C_TerminalBuffer::xsputn(const char* i_pData, std::streamsize i_iLength) {
    m_sPending.append(i_pData, static_cast<std::size_t>(i_iLength));
    WriteLines(false);
    return m_oOut ? i_iLength : 0;
}

int C_TerminalBuffer::sync() {
    WriteLines(true);
    m_oOut.flush();
    return m_oOut ? 0 : -1;
}

void C_TerminalBuffer::WriteLines(bool i_bAll) {
    // Escaped whole lines only, so that no UTF-8 sequence is cut between two writes.
    const std::size_t uiEnd = i_bAll ? m_sPending.size() : m_sPending.rfind('\n') + 1;
    if (uiEnd == 0 || m_sPending.empty()) {
        return;
    }
    m_oOut << TerminalText(m_sPending.substr(0, uiEnd), "");
    m_sPending.erase(0, uiEnd);
}

} // namespace tracectl
