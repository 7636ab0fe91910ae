// The vehicle and the dates of a trace.
#include "VehicleFields.h"

#include <cctype>
#include <filesystem>
#include <regex>
#include <strings.h>

namespace tracectl {

namespace {

// Gathers a trace's vehicle and dates from several sources by precedence. Header keeps the
// attributes of the first and the latest header record; Fill then takes brand, internal name and
// VIN from the latest before the first, and the dates from one each, and lets the file name supply
// only what is still empty. Dates pass through NormaliseDate, so those it stores share one form.
const std::string* Find(const std::vector<std::pair<std::string, std::string>>& i_vecAttributes,
                        std::initializer_list<const char*> i_lstNames) {
    // The order of the names decides, not that of the attributes: an earlier name wins wherever it
    // stands. An empty value counts as absent, so a later name can still match.
    for (const char* sName : i_lstNames) {
        for (const auto& oAttribute : i_vecAttributes) {
            if (strcasecmp(oAttribute.first.c_str(), sName) == 0 && !oAttribute.second.empty()) {
                return &oAttribute.second;
            }
        }
    }
    return nullptr;
}

void FillFrom(std::string& io_sField, const std::string* i_pValue) {
    if (io_sField.empty() && i_pValue != nullptr) {
        io_sField = *i_pValue;
    }
}

} // namespace

// Checks the shape only, not the ranges: month 99 passes.
bool IsNormalDate(const std::string& i_sText) {
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the terminating zero, hence the - 1: the shape is 19 characters.
    if (i_sText.size() < sizeof kShape - 1) {
        return false;
    }
    for (std::size_t uiPos = 0; uiPos < sizeof kShape - 1; ++uiPos) {
        const bool bDigit = std::isdigit(static_cast<unsigned char>(i_sText[uiPos])) != 0;
        if (kShape[uiPos] == 'd' ? !bDigit : i_sText[uiPos] != kShape[uiPos]) {
            return false;
        }
    }
    std::size_t uiPos = sizeof kShape - 1;
    if (uiPos < i_sText.size() && i_sText[uiPos] == '.') {
        ++uiPos;
        while (uiPos < i_sText.size() && std::isdigit(static_cast<unsigned char>(i_sText[uiPos]))) {
            ++uiPos;
        }
    }
    return uiPos == i_sText.size();
}

std::string NormaliseDate(const std::string& i_sText) {
    if (IsNormalDate(i_sText)) {
        return i_sText;
    }
    // Groups 1 to 3 are the date, 4 and 5 hours and minutes, 6 seconds, 7 the fraction with its
    // dot. In 2026-12-23_23h-55m-41s they give 2026-12-23 23:55:41. The time is optional, and so
    // are the seconds within it.
    static const std::regex oDate(R"((\d{4})[-_](\d{2})[-_](\d{2}))"
                                  R"((?:[ T_](\d{2})(?:h-?|[:_])(\d{2})m?)"
                                  R"((?:(?:-|[:_])(\d{2})s?(\.\d+)?)?)?)");
    std::smatch oMatch;
    if (!std::regex_search(i_sText, oMatch, oDate)) {
        return "";
    }
    std::string sDate = oMatch[1].str() + "-" + oMatch[2].str() + "-" + oMatch[3].str();
    if (oMatch[4].matched) {
        sDate += " " + oMatch[4].str() + ":" + oMatch[5].str();
    }
    if (oMatch[6].matched) {
        sDate += ":" + oMatch[6].str() + oMatch[7].str();
    }
    return sDate;
}

void C_VehicleFields::Header(const TraceRecord& i_oRecord) {
    if (!m_bAny) {
        m_vecFirst = i_oRecord.m_vecAttributes;
        m_bAny = true;
    }
    m_vecLast = i_oRecord.m_vecAttributes;
}

void C_VehicleFields::Fill(const std::string& i_sPath, CatalogTrace& io_oTrace) const {
    // The latest record goes first because FillFrom never replaces a value already set.
    for (const Attributes* pAttributes : {&m_vecLast, &m_vecFirst}) {
        FillFrom(io_oTrace.m_sBrand, Find(*pAttributes, {"brand", "vehBrand"}));
        FillFrom(io_oTrace.m_sInternalName,
                 Find(*pAttributes, {"internalName", "internal_name", "vehIntName", "intName"}));
        FillFrom(io_oTrace.m_sVIN, Find(*pAttributes, {"vin"}));
    }
    if (const std::string* pStart = Find(m_vecFirst, {"date", "start", "utc"})) {
        // A date that cannot be read leaves this empty, so the file name may still supply it.
        io_oTrace.m_sStarted = NormaliseDate(*pStart);
    }
    // With a single header record both sets are equal, and its date is the start, not an end.
    if (m_vecLast != m_vecFirst || m_vecFirst.empty()) {
        if (const std::string* pEnd = Find(m_vecLast, {"date", "end", "utc"})) {
            io_oTrace.m_sEnded = NormaliseDate(*pEnd);
        }
    }
    const std::string sStem = std::filesystem::path(i_sPath).stem().string();
    static const std::regex oUpload(R"(([A-Za-z0-9]+)_(\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}))");
    // The first group is greedy, so the split falls on the last underscore before the date: A_B_C_
    // and a date give brand A_B and internal name C.
    static const std::regex oTraceName(R"((.+)_(.+)_(\d{4}-\d{2}-\d{2}_\d{2}h-\d{2}m-\d{2}s))");
    std::smatch oMatch;
    if (std::regex_match(sStem, oMatch, oUpload)) {
        io_oTrace.m_sUploadName = sStem;
        if (io_oTrace.m_sVIN.empty()) {
            io_oTrace.m_sVIN = oMatch[1].str();
        }
        if (io_oTrace.m_sStarted.empty()) {
            io_oTrace.m_sStarted = NormaliseDate(oMatch[2].str());
        }
    } else if (std::regex_match(sStem, oMatch, oTraceName)) {
        if (io_oTrace.m_sBrand.empty()) {
            io_oTrace.m_sBrand = oMatch[1].str();
        }
        if (io_oTrace.m_sInternalName.empty()) {
            io_oTrace.m_sInternalName = oMatch[2].str();
        }
        if (io_oTrace.m_sStarted.empty()) {
            io_oTrace.m_sStarted = NormaliseDate(oMatch[3].str());
        }
    }
}

} // namespace tracectl
