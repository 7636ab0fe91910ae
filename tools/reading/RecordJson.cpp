// The one JSON writer and the one record schema.
#include "RecordJson.h"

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

void AppendJsonString(const std::string& i_sText, std::string& io_sJson, E_JsonPlace i_ePlace) {
    static const char kHex[] = "0123456789abcdef";
    const std::string sText = ValidUtf8(i_sText);
    const bool bScript = i_ePlace == E_JsonPlace::kScript;
    io_sJson.reserve(io_sJson.size() + sText.size() + 2);
    io_sJson.push_back('"');
    for (std::size_t uiPos = 0; uiPos < sText.size(); ++uiPos) {
        const auto uc = static_cast<unsigned char>(sText[uiPos]);
        switch (uc) {
        case '"':
            io_sJson += "\\\"";
            break;
        case '\\':
            io_sJson += "\\\\";
            break;
        case '\n':
            io_sJson += "\\n";
            break;
        case '\r':
            io_sJson += "\\r";
            break;
        case '\t':
            io_sJson += "\\t";
            break;
        default:
            if (uc < 0x20 || uc == 0x7F || (bScript && (uc == '<' || uc == '>' || uc == '&'))) {
                io_sJson += "\\u00";
                io_sJson.push_back(kHex[uc >> 4]);
                io_sJson.push_back(kHex[uc & 15]);
            } else if (bScript && uc == 0xE2 && uiPos + 2 < sText.size() &&
                       static_cast<unsigned char>(sText[uiPos + 1]) == 0x80 &&
                       (static_cast<unsigned char>(sText[uiPos + 2]) | 1) == 0xA9) {
                io_sJson += sText[uiPos + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                uiPos += 2;
            } else {
                io_sJson.push_back(static_cast<char>(uc));
            }
        }
    }
    io_sJson.push_back('"');
}

std::string JsonString(const std::string& i_sText) {
    std::string sJson;
    AppendJsonString(i_sText, sJson);
    return sJson;
}

std::string AttributesObject(const TraceRecord& i_oRecord) {
    std::string sJson = "{";
    for (std::size_t uiAttr = 0; uiAttr < i_oRecord.m_vecAttributes.size(); ++uiAttr) {
        if (uiAttr > 0) {
            sJson.push_back(',');
        }
        sJson += JsonString(i_oRecord.m_vecAttributes[uiAttr].first) + ":" +
                 JsonString(i_oRecord.m_vecAttributes[uiAttr].second);
    }
    return sJson + "}";
}

std::string RecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup) {
    const auto Flag = [](bool i_bValue) { return i_bValue ? "true" : "false"; };
    std::string sJson = std::string("\"header\":") + Flag(i_oRecord.m_bHeader);
    const std::pair<const char*, const std::string*> aFields[] = {
        {"time", &i_oRecord.m_sTime},       {"level", &i_oRecord.m_sLevel},
        {"logger", &i_oRecord.m_sLogger},   {"session", &i_oRecord.m_sSession},
        {"thread", &i_oRecord.m_sThread},   {"location", &i_oRecord.m_sLocation},
        {"element", &i_oRecord.m_sElement}, {"text", &i_oRecord.m_sText}};
    for (const auto& oField : aFields) {
        sJson += ",\"" + std::string(oField.first) + "\":" + JsonString(*oField.second);
    }
    sJson += ",\"attributes\":" + AttributesObject(i_oRecord);
    sJson += std::string(",\"alert\":") + Flag((i_oRecord.m_uiMarks & kRowAlert) != 0);
    sJson += std::string(",\"enciphered\":") + Flag(i_oRecord.Enciphered());
    sJson += std::string(",\"unparsed\":") + Flag(i_oRecord.Unparsed());
    sJson += std::string(",\"cut\":") + Flag((i_oRecord.m_uiMarks & kRowCut) != 0);
    if (i_bMarkup) {
        sJson += ",\"xml\":" + JsonString(i_oRecord.m_sXml);
    }
    return sJson;
}

} // namespace tracectl
