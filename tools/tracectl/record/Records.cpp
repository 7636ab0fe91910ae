// The XML texts that tracectl traces.
#include "Records.h"

#include "XmlEscape.h"

namespace tracectl {

namespace {

// Escaped as the finished trace file writes text, so that a record reads back byte for byte
// the same after deciphering.
using tracemanager::xml::E_Escape;
using tracemanager::xml::Escaped;

std::string Attribute(const char* i_sName, const std::string& i_sValue) {
    return std::string(" ") + i_sName + "=\"" + Escaped(i_sValue, E_Escape::Attribute) + "\"";
}

} // namespace

std::string MessageRecord(const std::string& i_sSessionId, const std::string& i_sText) {
    std::string sRecord = "<Message";
    if (!i_sSessionId.empty()) {
        sRecord += Attribute("session", i_sSessionId);
    }
    if (i_sText.empty()) {
        return sRecord + "/>";
    }
    return sRecord + ">" + Escaped(i_sText, E_Escape::Text) + "</Message>";
}

std::string DefaultStartHeader(const std::string& i_sLocalDate, const std::string& i_sUtcDate,
                               const std::string& i_sTimeZone) {
    return "<TraceStart" + Attribute("date", i_sLocalDate) + Attribute("utc", i_sUtcDate) +
           Attribute("timeZone", i_sTimeZone) + Attribute("tool", "tracectl") + "/>";
}

std::string DefaultEndHeader(const std::string& i_sUtcDate, const std::string& i_sBrand,
                             const std::string& i_sInternalName, const std::string& i_sVIN) {
    return "<TraceEnd" + Attribute("utc", i_sUtcDate) + Attribute("brand", i_sBrand) +
           Attribute("internalName", i_sInternalName) + Attribute("vin", i_sVIN) + "/>";
}

} // namespace tracectl
