// The one JSON writer and the one record schema.
#include "RecordJson.h"

#include "StringRoom.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracectl {

std::size_t Utf8SequenceLength(const std::string& i_sText, std::size_t i_uiPos) {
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

std::string ValidUtf8(const std::string& i_sText) {
    std::string sText;
    sText.reserve(i_sText.size());
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        const std::size_t uiLength = Utf8SequenceLength(i_sText, uiPos);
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

namespace {

// The bytes that go into a JSON string as they are, for a stream and for a script; those from
// 0x80 on are looked at as UTF-8.
struct PlainBytes {
    bool m_abStream[256] = {};
    bool m_abScript[256] = {};
    constexpr PlainBytes() {
        for (unsigned uiByte = 0x20; uiByte < 0x7F; ++uiByte) {
            m_abStream[uiByte] = uiByte != '"' && uiByte != '\\';
            m_abScript[uiByte] =
                m_abStream[uiByte] && uiByte != '<' && uiByte != '>' && uiByte != '&';
        }
    }
};
constexpr PlainBytes kPlainBytes;

// Whether eight bytes all go into a stream's JSON string as they are: ASCII from 0x20 on, no
// '"', '\\' or DEL. Each test is exact for whether any byte matches, and most text passes all.
bool EightPlain(const char* i_pBytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t uiBytes = 0;
    std::memcpy(&uiBytes, i_pBytes, sizeof uiBytes);
    const auto AnyZero = [](std::uint64_t i_uiValue) {
        return (i_uiValue - kOnes) & ~i_uiValue & kHigh;
    };
    return ((uiBytes & kHigh) | ((uiBytes - kOnes * 0x20) & ~uiBytes & kHigh) |
            AnyZero(uiBytes ^ (kOnes * '"')) | AnyZero(uiBytes ^ (kOnes * '\\')) |
            AnyZero(uiBytes ^ (kOnes * 0x7F))) == 0;
}

// Where the bytes from i_uiPos on stop going into a stream's JSON string as they are, sixteen or
// eight at a time; the caller looks at the last few one by one.
std::size_t StreamPlainUntil(const char* i_pText, std::size_t i_uiPos, std::size_t i_uiSize) {
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    // Signed, the bytes from 0x80 on are below 0x20 too: looked at as UTF-8 by the caller.
    const __m128i oSpace = _mm_set1_epi8(0x20);
    const __m128i oQuote = _mm_set1_epi8('"');
    const __m128i oBackslash = _mm_set1_epi8('\\');
    const __m128i oDelete = _mm_set1_epi8(0x7F);
    for (; i_uiPos + 16 <= i_uiSize; i_uiPos += 16) {
        const __m128i oBlock = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i_pText + i_uiPos));
        const __m128i oStop = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(oBlock, oSpace), _mm_cmpeq_epi8(oBlock, oQuote)),
            _mm_or_si128(_mm_cmpeq_epi8(oBlock, oBackslash), _mm_cmpeq_epi8(oBlock, oDelete)));
        const int iMask = _mm_movemask_epi8(oStop);
        if (iMask != 0) {
            return i_uiPos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(iMask)));
        }
    }
#endif
    while (i_uiPos + 8 <= i_uiSize && EightPlain(i_pText + i_uiPos)) {
        i_uiPos += 8;
    }
    return i_uiPos;
}

// The longest a text can become as a JSON string: six bytes for each of its bytes (an escape
// "\u00XX"; U+FFFD takes three for one, "\u2028" six for three), and the quotes.
std::size_t MostJsonLength(const std::string& i_sText) {
    return 6 * i_sText.size() + 2;
}

// Writes the text as a JSON string at o_pOut, which has room for MostJsonLength; answers the end
// of what it wrote.
char* WriteJsonString(const std::string& i_sText, char* o_pOut, bool i_bScript) {
    const bool* pbPlain = i_bScript ? kPlainBytes.m_abScript : kPlainBytes.m_abStream;
    const std::size_t uiSize = i_sText.size();
    const char* pText = i_sText.data();
    char* pOut = o_pOut;
    *pOut++ = '"';
    static const char kHex[] = "0123456789abcdef";
    std::size_t uiPos = 0;
    while (uiPos < uiSize) {
        // Runs of bytes that need nothing are copied whole: most of a text is one run.
        std::size_t uiRun = i_bScript ? uiPos : StreamPlainUntil(pText, uiPos, uiSize);
        while (uiRun < uiSize && pbPlain[static_cast<unsigned char>(pText[uiRun])]) {
            ++uiRun;
        }
        std::memcpy(pOut, pText + uiPos, uiRun - uiPos);
        pOut += uiRun - uiPos;
        uiPos = uiRun;
        if (uiPos == uiSize) {
            break;
        }
        const auto uc = static_cast<unsigned char>(pText[uiPos]);
        if (uc < 0x80) {
            *pOut++ = '\\';
            switch (uc) {
            case '"':
            case '\\':
                *pOut++ = static_cast<char>(uc);
                break;
            case '\n':
                *pOut++ = 'n';
                break;
            case '\r':
                *pOut++ = 'r';
                break;
            case '\t':
                *pOut++ = 't';
                break;
            default:
                pOut = std::copy_n("u00", 3, pOut);
                *pOut++ = kHex[uc >> 4];
                *pOut++ = kHex[uc & 15];
            }
            ++uiPos;
            continue;
        }
        const std::size_t uiLength = Utf8SequenceLength(i_sText, uiPos);
        if (uiLength == 0) {
            pOut = std::copy_n("\xEF\xBF\xBD", 3, pOut);
            ++uiPos;
        } else if (i_bScript && uiLength == 3 && uc == 0xE2 &&
                   static_cast<unsigned char>(pText[uiPos + 1]) == 0x80 &&
                   (static_cast<unsigned char>(pText[uiPos + 2]) | 1) == 0xA9) {
            pOut = std::copy_n(pText[uiPos + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6, pOut);
            uiPos += 3;
        } else {
            std::memcpy(pOut, pText + uiPos, uiLength);
            pOut += uiLength;
            uiPos += uiLength;
        }
    }
    *pOut++ = '"';
    return pOut;
}

// A JSON text written into room for its longest form.
class C_JsonRoom {
public:
    C_JsonRoom(std::string& io_sJson, std::size_t i_uiMost) : m_oRoom(io_sJson, i_uiMost) {}

    template <std::size_t N> void Literal(const char (&i_acText)[N]) { m_oRoom.Literal(i_acText); }
    void Literal(std::string_view i_sText) { m_oRoom.Copy(i_sText.data(), i_sText.size()); }
    void Flag(bool i_bValue) {
        if (i_bValue) {
            Literal("true");
        } else {
            Literal("false");
        }
    }
    void Char(char i_cChar) { m_oRoom.Char(i_cChar); }
    void String(const std::string& i_sText, bool i_bScript = false) {
        m_oRoom.MovedTo(WriteJsonString(i_sText, m_oRoom.At(), i_bScript));
    }

private:
    C_StringRoom m_oRoom;
};

} // namespace

void AppendJsonString(const std::string& i_sText, std::string& io_sJson, E_JsonPlace i_ePlace) {
    C_JsonRoom oRoom(io_sJson, MostJsonLength(i_sText));
    oRoom.String(i_sText, i_ePlace == E_JsonPlace::kScript);
}

std::string JsonString(const std::string& i_sText) {
    std::string sJson;
    AppendJsonString(i_sText, sJson);
    return sJson;
}

namespace {

std::size_t MostAttributesLength(const TraceRecord& i_oRecord) {
    std::size_t uiMost = 2;
    for (const auto& oAttribute : i_oRecord.m_vecAttributes) {
        uiMost += MostJsonLength(oAttribute.first) + MostJsonLength(oAttribute.second) + 2;
    }
    return uiMost;
}

void WriteAttributesObject(const TraceRecord& i_oRecord, C_JsonRoom& io_oRoom) {
    io_oRoom.Char('{');
    for (std::size_t uiAttr = 0; uiAttr < i_oRecord.m_vecAttributes.size(); ++uiAttr) {
        if (uiAttr > 0) {
            io_oRoom.Char(',');
        }
        io_oRoom.String(i_oRecord.m_vecAttributes[uiAttr].first);
        io_oRoom.Char(':');
        io_oRoom.String(i_oRecord.m_vecAttributes[uiAttr].second);
    }
    io_oRoom.Char('}');
}

} // namespace

void AppendAttributesObject(const TraceRecord& i_oRecord, std::string& io_sJson) {
    C_JsonRoom oRoom(io_sJson, MostAttributesLength(i_oRecord));
    WriteAttributesObject(i_oRecord, oRoom);
}

std::string AttributesObject(const TraceRecord& i_oRecord) {
    std::string sJson;
    AppendAttributesObject(i_oRecord, sJson);
    return sJson;
}

void AppendRecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup, std::string& io_sJson) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, const std::string*> aFields[] = {
        {",\"time\":"sv, &i_oRecord.m_sTime},       {",\"level\":"sv, &i_oRecord.m_sLevel},
        {",\"logger\":"sv, &i_oRecord.m_sLogger},   {",\"session\":"sv, &i_oRecord.m_sSession},
        {",\"thread\":"sv, &i_oRecord.m_sThread},   {",\"location\":"sv, &i_oRecord.m_sLocation},
        {",\"element\":"sv, &i_oRecord.m_sElement}, {",\"text\":"sv, &i_oRecord.m_sText}};
    // The members' names and flags take less than 256 bytes.
    std::size_t uiMost = 256 + MostAttributesLength(i_oRecord);
    for (const auto& oField : aFields) {
        uiMost += MostJsonLength(*oField.second);
    }
    if (i_bMarkup) {
        uiMost += MostJsonLength(i_oRecord.m_sXml);
    }
    C_JsonRoom oRoom(io_sJson, uiMost);
    oRoom.Literal("\"header\":");
    oRoom.Flag(i_oRecord.m_bHeader);
    for (const auto& oField : aFields) {
        oRoom.Literal(oField.first);
        oRoom.String(*oField.second);
    }
    oRoom.Literal(",\"attributes\":");
    WriteAttributesObject(i_oRecord, oRoom);
    oRoom.Literal(",\"alert\":");
    oRoom.Flag((i_oRecord.m_uiMarks & kRowAlert) != 0);
    oRoom.Literal(",\"enciphered\":");
    oRoom.Flag(i_oRecord.Enciphered());
    oRoom.Literal(",\"unparsed\":");
    oRoom.Flag(i_oRecord.Unparsed());
    oRoom.Literal(",\"cut\":");
    oRoom.Flag((i_oRecord.m_uiMarks & kRowCut) != 0);
    if (i_bMarkup) {
        oRoom.Literal(",\"xml\":");
        oRoom.String(i_oRecord.m_sXml);
    }
}

std::string RecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup) {
    std::string sJson;
    AppendRecordMembers(i_oRecord, i_bMarkup, sJson);
    return sJson;
}

} // namespace tracectl
