// Writing records and rows as JSON or CSV.
#include "Output.h"

#include "common/SpreadsheetCell.h"

#include <cerrno>
#include <cstring>

namespace tracectl {

std::string JsonString(const std::string& i_sText) {
    static const char kHex[] = "0123456789abcdef";
    std::string sJson;
    sJson.reserve(i_sText.size() + 2);
    sJson.push_back('"');
    for (char c : i_sText) {
        const auto uc = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            sJson += "\\\"";
            break;
        case '\\':
            sJson += "\\\\";
            break;
        case '\n':
            sJson += "\\n";
            break;
        case '\r':
            sJson += "\\r";
            break;
        case '\t':
            sJson += "\\t";
            break;
        default:
            if (uc < 0x20) {
                sJson += "\\u00";
                sJson.push_back(kHex[uc >> 4]);
                sJson.push_back(kHex[uc & 15]);
            } else {
                sJson.push_back(c);
            }
        }
    }
    sJson.push_back('"');
    return sJson;
}

std::string CsvField(const std::string& i_sText) {
    if (i_sText.find_first_of(",\"\r\n") == std::string::npos) {
        return i_sText;
    }
    std::string sField = "\"";
    for (char c : i_sText) {
        if (c == '"') {
            sField.push_back('"');
        }
        sField.push_back(c);
    }
    sField.push_back('"');
    return sField;
}

std::string CsvLine(const std::vector<std::string>& i_vecFields, bool i_bRaw) {
    std::string sLine;
    for (std::size_t uiField = 0; uiField < i_vecFields.size(); ++uiField) {
        if (uiField > 0) {
            sLine.push_back(',');
        }
        sLine += CsvField(i_bRaw ? i_vecFields[uiField] : SpreadsheetCell(i_vecFields[uiField]));
    }
    sLine += "\r\n";
    return sLine;
}

bool C_OutputFile::Open(const std::string& i_sPath, std::string& o_sError) {
    m_sPath = i_sPath;
    if (i_sPath == "-") {
        m_pFile = stdout;
        return true;
    }
    m_pFile = std::fopen(i_sPath.c_str(), "wb");
    if (m_pFile == nullptr) {
        o_sError = "cannot write " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    m_bOwn = true;
    return true;
}

void C_OutputFile::Write(const std::string& i_sText) {
    if (!m_bFailed && std::fwrite(i_sText.data(), 1, i_sText.size(), m_pFile) != i_sText.size()) {
        m_bFailed = true;
    }
}

bool C_OutputFile::Close(std::string& o_sError) {
    if (m_pFile == nullptr) {
        return true;
    }
    bool bDone = !m_bFailed && std::fflush(m_pFile) == 0;
    if (m_bOwn) {
        bDone = std::fclose(m_pFile) == 0 && bDone;
    }
    m_pFile = nullptr;
    if (!bDone) {
        o_sError = "cannot write " + (m_sPath == "-" ? std::string("standard output") : m_sPath);
    }
    return bDone;
}

C_OutputFile::~C_OutputFile() {
    std::string sIgnored;
    Close(sIgnored);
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

} // namespace tracectl
