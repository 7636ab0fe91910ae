// The element that carries, unchanged, a piece of a log file that is not well-formed XML.
#include "xml/UnparsedElement.h"

#include "xml/XmlEscape.h"

#include <Poco/Base64Encoder.h>

#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracemanager {

// Puts a record into an Unparsed element, as escaped text when each byte belongs to a character
// XML allows, as base64 when not. XmlCharLength decodes one UTF-8 character and returns its
// length, or 0 to refuse it; IsXmlText advances through the record by those lengths, and
// AppendUnparsed picks the form from its answer. XmlCharLength reads the first byte before it
// looks at i_uiLeft, so callers must have at least one byte left.
std::size_t XmlCharLength(const unsigned char* i_pBytes, std::size_t i_uiLeft) {
    const unsigned char ucFirst = i_pBytes[0];
    if (ucFirst < 0x80) {
        return (ucFirst >= 0x20 || ucFirst == '\t' || ucFirst == '\n' || ucFirst == '\r') ? 1 : 0;
    }
    std::size_t uiLength = 0;
    unsigned long ulCode = 0;
    if ((ucFirst & 0xE0) == 0xC0) {
        uiLength = 2;
        ulCode = ucFirst & 0x1F;
    } else if ((ucFirst & 0xF0) == 0xE0) {
        uiLength = 3;
        ulCode = ucFirst & 0x0F;
    } else if ((ucFirst & 0xF8) == 0xF0) {
        uiLength = 4;
        ulCode = ucFirst & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end when a character is cut
    // off there.
    if (uiLength > i_uiLeft) {
        return 0;
    }
    for (std::size_t uiIndex = 1; uiIndex < uiLength; ++uiIndex) {
        if ((i_pBytes[uiIndex] & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        ulCode = (ulCode << 6) | (i_pBytes[uiIndex] & 0x3F);
    }
    // Smallest code that needs each length, indexed by length: C0 AF decodes to 0x2F, below 0x80,
    // and is refused as overlong.
    static const unsigned long s_aulSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool bOverlong = ulCode < s_aulSmallest[uiLength];
    const bool bAllowed = (ulCode <= 0xD7FF) || (ulCode >= 0xE000 && ulCode <= 0xFFFD) ||
                          (ulCode >= 0x10000 && ulCode <= 0x10FFFF);
    return (!bOverlong && bAllowed) ? uiLength : 0;
}

bool IsXmlText(const char* i_pBytes, std::size_t i_uiCount) {
    const auto* pBytes = reinterpret_cast<const unsigned char*>(i_pBytes);
    std::size_t uiPos = 0;
    while (uiPos < i_uiCount) {
        // Printable ASCII, the most of any log record, needs no decoding: it is skipped
        // sixteen bytes at a time where the processor can.
#if defined(__SSE2__)
        while (i_uiCount - uiPos >= 16) {
            const __m128i vBytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + uiPos));
            // Signed: only 0x20 to 0x7F are above 0x1F.
            const __m128i vPrintable = _mm_cmpgt_epi8(vBytes, _mm_set1_epi8(0x1F));
            if (_mm_movemask_epi8(vPrintable) != 0xFFFF) {
                break;
            }
            uiPos += 16;
        }
        // Without this, a record whose last full block ends it would be read one byte too far
        // below.
        if (uiPos == i_uiCount) {
            break;
        }
#endif
        if (pBytes[uiPos] >= 0x20 && pBytes[uiPos] < 0x80) {
            ++uiPos;
            continue;
        }
        const std::size_t uiLength = XmlCharLength(pBytes + uiPos, i_uiCount - uiPos);
        if (uiLength == 0) {
            return false;
        }
        uiPos += uiLength;
    }
    return true;
}

void AppendUnparsed(const char* i_pBytes, std::size_t i_uiCount, std::string& io_sOutput) {
    if (!IsXmlText(i_pBytes, i_uiCount)) {
        std::ostringstream oBase64;
        Poco::Base64Encoder oEncoder(oBase64);
        // Zero turns off line breaks, so the carried record stays on one line.
        oEncoder.rdbuf()->setLineLength(0);
        oEncoder.write(i_pBytes, static_cast<std::streamsize>(i_uiCount));
        // Writes the last incomplete group and its padding, so it has to precede str().
        oEncoder.close();
        io_sOutput += "<Unparsed encoding=\"base64\">";
        io_sOutput += oBase64.str();
        io_sOutput += kUnparsedClose;
        return;
    }
    io_sOutput += kUnparsedOpen;
    xml::AppendEscaped(io_sOutput, i_pBytes, i_uiCount, xml::E_Escape::Text);
    io_sOutput += kUnparsedClose;
}

} // namespace tracemanager
