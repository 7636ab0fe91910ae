// The one escaper of XML text that the library writes.
#include "XmlEscape.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracemanager {
namespace xml {

namespace {

// Escapes by copying runs of plain bytes whole and putting references between them. EscapeRuns
// drives this: FindEscaped picks the search for the context, ReferenceFor answers what replaces
// the byte found, and each piece goes to a callback. AppendEscaped and WriteEscaped differ only in
// that callback, which grows a string or fills a buffer. The bytes to escape stand in the table,
// in the SSE2 comparisons and in ReferenceFor, so the three must change together.
constexpr unsigned char kText = 1;
constexpr unsigned char kAttribute = 2;
constexpr unsigned char kTextAndQuote = 4;

// Per byte: the contexts that write it as a reference.
struct EscapeTable {
    unsigned char m_aFlags[256] = {};
    constexpr EscapeTable() {
        constexpr unsigned char uiEverywhere = kText | kAttribute | kTextAndQuote;
        m_aFlags[static_cast<unsigned char>('&')] = uiEverywhere;
        m_aFlags[static_cast<unsigned char>('<')] = uiEverywhere;
        m_aFlags[static_cast<unsigned char>('>')] = uiEverywhere;
        m_aFlags[static_cast<unsigned char>('\r')] = uiEverywhere;
        m_aFlags[static_cast<unsigned char>('"')] = kAttribute | kTextAndQuote;
        m_aFlags[static_cast<unsigned char>('\t')] = kAttribute;
        m_aFlags[static_cast<unsigned char>('\n')] = kAttribute;
    }
};
constexpr EscapeTable kEscapeTable;

// Character data is almost all plain text, so runs are searched sixteen bytes at a time where
// the processor can.
template <unsigned char t_uiContext> const char* FindIn(const char* i_pBytes, const char* i_pEnd) {
    const char* pByte = i_pBytes;
#if defined(__SSE2__)
    const __m128i vAmp = _mm_set1_epi8('&');
    const __m128i vLess = _mm_set1_epi8('<');
    const __m128i vGreater = _mm_set1_epi8('>');
    const __m128i vReturn = _mm_set1_epi8('\r');
    // Each load reads sixteen bytes, so the loop stops when fewer are left and stays inside the
    // input: of 35 plain bytes it takes two blocks and leaves 3 to the table.
    while (i_pEnd - pByte >= 16) {
        const __m128i vBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pByte));
        __m128i vMatch = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(vBytes, vAmp), _mm_cmpeq_epi8(vBytes, vLess)),
            _mm_or_si128(_mm_cmpeq_epi8(vBytes, vGreater), _mm_cmpeq_epi8(vBytes, vReturn)));
        if (t_uiContext != kText) {
            vMatch = _mm_or_si128(vMatch, _mm_cmpeq_epi8(vBytes, _mm_set1_epi8('"')));
        }
        if (t_uiContext == kAttribute) {
            vMatch =
                _mm_or_si128(vMatch, _mm_or_si128(_mm_cmpeq_epi8(vBytes, _mm_set1_epi8('\t')),
                                                  _mm_cmpeq_epi8(vBytes, _mm_set1_epi8('\n'))));
        }
        const int iMask = _mm_movemask_epi8(vMatch);
        // Bit n of the mask stands for byte n, so the lowest set bit is the first match: '<' at 2
        // and '&' at 4 give 20, which has 2 trailing zeros. The count is undefined for 0, hence
        // the test.
        if (iMask != 0) {
            return pByte + __builtin_ctz(static_cast<unsigned int>(iMask));
        }
        pByte += 16;
    }
#endif
    // Finishes the tail, or does the whole search without SSE2. Where char is signed, bytes from
    // 0x80 up would index before the table without the cast.
    while (pByte != i_pEnd &&
           (kEscapeTable.m_aFlags[static_cast<unsigned char>(*pByte)] & t_uiContext) == 0) {
        ++pByte;
    }
    return pByte;
}

} // namespace

const char* FindEscaped(const char* i_pBytes, const char* i_pEnd, E_Escape i_eEscape) {
    switch (i_eEscape) {
    case E_Escape::Attribute:
        return FindIn<kAttribute>(i_pBytes, i_pEnd);
    case E_Escape::TextAndQuote:
        return FindIn<kTextAndQuote>(i_pBytes, i_pEnd);
    case E_Escape::Text:
        break;
    }
    return FindIn<kText>(i_pBytes, i_pEnd);
}

const char* ReferenceFor(char i_cByte, std::size_t& o_uiLength) {
    switch (i_cByte) {
    case '&':
        o_uiLength = 5;
        return "&amp;";
    case '<':
        o_uiLength = 4;
        return "&lt;";
    case '>':
        o_uiLength = 4;
        return "&gt;";
    case '"':
        o_uiLength = 6;
        return "&quot;";
    case '\t':
        o_uiLength = 4;
        return "&#9;";
    case '\n':
        o_uiLength = 5;
        return "&#10;";
    // Serves the carriage return, the one flagged byte left. A plain byte would get this answer
    // too, so the caller must pass a byte the search stopped at.
    default:
        o_uiLength = 5;
        return "&#13;";
    }
}

namespace {

// Hands i_fnPut the escaped bytes piece by piece: runs of plain bytes and references.
template <typename t_Put>
void EscapeRuns(const char* i_pBytes, std::size_t i_uiCount, E_Escape i_eEscape,
                const t_Put& i_fnPut) {
    // The text a<b gives pieces of 1, 4 and 1 bytes. Empty input gives no piece; an escaped byte
    // at the start of a run gives an empty piece before its reference.
    const char* pRun = i_pBytes;
    const char* const pEnd = i_pBytes + i_uiCount;
    while (pRun != pEnd) {
        const char* const pSpecial = FindEscaped(pRun, pEnd, i_eEscape);
        i_fnPut(pRun, static_cast<std::size_t>(pSpecial - pRun));
        if (pSpecial == pEnd) {
            break;
        }
        std::size_t uiLength = 0;
        const char* const pReference = ReferenceFor(*pSpecial, uiLength);
        i_fnPut(pReference, uiLength);
        pRun = pSpecial + 1;
    }
}

} // namespace

void AppendEscaped(std::string& io_sOut, const char* i_pBytes, std::size_t i_uiCount,
                   E_Escape i_eEscape) {
    EscapeRuns(i_pBytes, i_uiCount, i_eEscape,
               [&io_sOut](const char* i_pPiece, std::size_t i_uiLength) {
                   // The input must not lie inside io_sOut: append may move the string's storage
                   // while later runs are still to be read from it.
                   io_sOut.append(i_pPiece, i_uiLength);
               });
}

char* WriteEscaped(char* o_pOut, const char* i_pBytes, std::size_t i_uiCount, E_Escape i_eEscape) {
    EscapeRuns(i_pBytes, i_uiCount, i_eEscape,
               [&o_pOut](const char* i_pPiece, std::size_t i_uiLength) {
                   // Captured by reference, o_pOut moves on with each piece, so the next one
                   // follows directly and the function can return the end. No NUL is added.
                   o_pOut = std::copy_n(i_pPiece, i_uiLength, o_pOut);
               });
    return o_pOut;
}

std::string Escaped(const std::string& i_sText, E_Escape i_eEscape) {
    std::string sEscaped;
    sEscaped.reserve(i_sText.size());
    AppendEscaped(sEscaped, i_sText.data(), i_sText.size(), i_eEscape);
    return sEscaped;
}

} // namespace xml
} // namespace tracemanager
