// Text from a trace made safe for a terminal.
#include "common/TerminalText.h"

#include <cstddef>

namespace tracectl {

namespace {

// The length of the valid UTF-8 sequence at i_uiPos, 0 when there is none.
std::size_t SequenceLength(const std::string& i_sText, std::size_t i_uiPos) {
    const unsigned char c = static_cast<unsigned char>(i_sText[i_uiPos]);
    const std::size_t uiLength = c < 0x80         ? 1
                                 : (c >> 5) == 6  ? 2
                                 : (c >> 4) == 14 ? 3
                                 : (c >> 3) == 30 ? 4
                                                  : 0;
    if (uiLength == 0 || i_uiPos + uiLength > i_sText.size() || c == 0xC0 || c == 0xC1 ||
        c > 0xF4) {
        return 0;
    }
    for (std::size_t uiNext = 1; uiNext < uiLength; ++uiNext) {
        if ((static_cast<unsigned char>(i_sText[i_uiPos + uiNext]) >> 6) != 2) {
            return 0;
        }
    }
    return uiLength;
}

void AppendHex(unsigned i_uiValue, int i_iDigits, std::string& io_sText) {
    static const char acHex[] = "0123456789abcdef";
    for (int i = i_iDigits - 1; i >= 0; --i) {
        io_sText.push_back(acHex[(i_uiValue >> (4 * i)) & 15U]);
    }
}

} // namespace

std::string ValidUtf8(const std::string& i_sText) {
    std::string sText;
    sText.reserve(i_sText.size());
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        const std::size_t uiLength = SequenceLength(i_sText, uiPos);
        if (uiLength == 0) {
            sText += "\xEF\xBF\xBD";
            ++uiPos;
        } else {
            sText.append(i_sText, uiPos, uiLength);
            uiPos += uiLength;
        }
    }
    return sText;
}

std::string TerminalText(const std::string& i_sText, const std::string& i_sIndent) {
    // A record is the trace's, and a trace may come from anywhere: no byte of it may reach the
    // terminal as a control sequence.
    std::string sText;
    sText.reserve(i_sText.size());
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        const unsigned char c = static_cast<unsigned char>(i_sText[uiPos]);
        const std::size_t uiLength = SequenceLength(i_sText, uiPos);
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
