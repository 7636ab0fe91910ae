// The one JSON writer and the one record schema.
#include "RecordJson.h"

#include <cstdint>
#include <cstring>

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

} // namespace

void AppendJsonString(const std::string& i_sText, std::string& io_sJson, E_JsonPlace i_ePlace) {
    const bool bScript = i_ePlace == E_JsonPlace::kScript;
    const bool* pbPlain = bScript ? kPlainBytes.m_abScript : kPlainBytes.m_abStream;
    const std::size_t uiSize = i_sText.size();
    const char* pText = i_sText.data();
    const auto PlainUntil = [&](std::size_t i_uiPos) {
        while (!bScript && i_uiPos + 8 <= uiSize && EightPlain(pText + i_uiPos)) {
            i_uiPos += 8;
        }
        while (i_uiPos < uiSize && pbPlain[static_cast<unsigned char>(pText[i_uiPos])]) {
            ++i_uiPos;
        }
        return i_uiPos;
    };
    // Most texts need nothing: appended whole.
    std::size_t uiPos = PlainUntil(0);
    if (uiPos == uiSize) {
        io_sJson.reserve(io_sJson.size() + uiSize + 2);
        io_sJson.push_back('"');
        io_sJson.append(pText, uiSize);
        io_sJson.push_back('"');
        return;
    }
    // The rest is written through a pointer into room for the longest it can become (an escape
    // is at most six bytes for one), then cut to what was written: no call per escape.
    const std::size_t uiStart = io_sJson.size();
    io_sJson.resize(uiStart + 2 + uiPos + 6 * (uiSize - uiPos));
    char* const pBegin = &io_sJson[0];
    char* pOut = pBegin + uiStart;
    *pOut++ = '"';
    std::memcpy(pOut, pText, uiPos);
    pOut += uiPos;
    static const char kHex[] = "0123456789abcdef";
    while (uiPos < uiSize) {
        const std::size_t uiRun = PlainUntil(uiPos);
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
                std::memcpy(pOut, "u00", 3);
                pOut[3] = kHex[uc >> 4];
                pOut[4] = kHex[uc & 15];
                pOut += 5;
            }
            ++uiPos;
            continue;
        }
        const std::size_t uiLength = Utf8SequenceLength(i_sText, uiPos);
        if (uiLength == 0) {
            std::memcpy(pOut, "\xEF\xBF\xBD", 3);
            pOut += 3;
            ++uiPos;
        } else if (bScript && uiLength == 3 && uc == 0xE2 &&
                   static_cast<unsigned char>(pText[uiPos + 1]) == 0x80 &&
                   (static_cast<unsigned char>(pText[uiPos + 2]) | 1) == 0xA9) {
            std::memcpy(pOut, pText[uiPos + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
            pOut += 6;
            uiPos += 3;
        } else {
            std::memcpy(pOut, pText + uiPos, uiLength);
            pOut += uiLength;
            uiPos += uiLength;
        }
    }
    *pOut++ = '"';
    io_sJson.resize(static_cast<std::size_t>(pOut - pBegin));
}

std::string JsonString(const std::string& i_sText) {
    std::string sJson;
    AppendJsonString(i_sText, sJson);
    return sJson;
}

void AppendAttributesObject(const TraceRecord& i_oRecord, std::string& io_sJson) {
    io_sJson.push_back('{');
    for (std::size_t uiAttr = 0; uiAttr < i_oRecord.m_vecAttributes.size(); ++uiAttr) {
        if (uiAttr > 0) {
            io_sJson.push_back(',');
        }
        AppendJsonString(i_oRecord.m_vecAttributes[uiAttr].first, io_sJson);
        io_sJson.push_back(':');
        AppendJsonString(i_oRecord.m_vecAttributes[uiAttr].second, io_sJson);
    }
    io_sJson.push_back('}');
}

std::string AttributesObject(const TraceRecord& i_oRecord) {
    std::string sJson;
    AppendAttributesObject(i_oRecord, sJson);
    return sJson;
}

void AppendRecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup, std::string& io_sJson) {
    const auto Flag = [](bool i_bValue) { return i_bValue ? "true" : "false"; };
    std::string& sJson = io_sJson;
    sJson.reserve(sJson.size() + 256 + i_oRecord.m_sText.size() + i_oRecord.m_sXml.size());
    sJson += "\"header\":";
    sJson += Flag(i_oRecord.m_bHeader);
    const std::pair<const char*, const std::string*> aFields[] = {
        {",\"time\":", &i_oRecord.m_sTime},       {",\"level\":", &i_oRecord.m_sLevel},
        {",\"logger\":", &i_oRecord.m_sLogger},   {",\"session\":", &i_oRecord.m_sSession},
        {",\"thread\":", &i_oRecord.m_sThread},   {",\"location\":", &i_oRecord.m_sLocation},
        {",\"element\":", &i_oRecord.m_sElement}, {",\"text\":", &i_oRecord.m_sText}};
    for (const auto& oField : aFields) {
        sJson += oField.first;
        AppendJsonString(*oField.second, sJson);
    }
    sJson += ",\"attributes\":";
    AppendAttributesObject(i_oRecord, sJson);
    sJson += ",\"alert\":";
    sJson += Flag((i_oRecord.m_uiMarks & kRowAlert) != 0);
    sJson += ",\"enciphered\":";
    sJson += Flag(i_oRecord.Enciphered());
    sJson += ",\"unparsed\":";
    sJson += Flag(i_oRecord.Unparsed());
    sJson += ",\"cut\":";
    sJson += Flag((i_oRecord.m_uiMarks & kRowCut) != 0);
    if (i_bMarkup) {
        sJson += ",\"xml\":";
        AppendJsonString(i_oRecord.m_sXml, sJson);
    }
}

std::string RecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup) {
    std::string sJson;
    AppendRecordMembers(i_oRecord, i_bMarkup, sJson);
    return sJson;
}

} // namespace tracectl
