// The XML texts that tracectl traces.
#include "Records.h"

namespace tracectl {

namespace {

// Starts with the blank that separates attributes, so calls can be chained directly after the
// element's name. The value stands in double quotes, which is why EscapeXml is asked to escape
// them.
std::string Attribute(const char* i_sName, const std::string& i_sValue) {
    return std::string(" ") + i_sName + "=\"" + EscapeXml(i_sValue, true) + "\"";
}

} // namespace

// Each input byte is looked at once, so the '&' of an inserted entity is not escaped again, but
// text that is already escaped is: "&lt;" becomes "&amp;lt;".
std::string EscapeXml(const std::string& i_sText, bool i_bAttribute) {
    std::string sEscaped;
    sEscaped.reserve(i_sText.size());
    for (char c : i_sText) {
        switch (c) {
        case '&':
            sEscaped += "&amp;";
            break;
        case '<':
            sEscaped += "&lt;";
            break;
        case '>':
            sEscaped += "&gt;";
            break;
        case '"':
            sEscaped += i_bAttribute ? "&quot;" : "\"";
            break;
        // The bytes of a multi-byte UTF-8 character differ from the ASCII ones above, so they pass
        // through unchanged.
        default:
            sEscaped.push_back(c);
        }
    }
    return sEscaped;
}

// An empty session leaves the attribute out, and an empty text closes the element at once: session
// "a" without text gives <Message session="a"/>.
std::string MessageRecord(const std::string& i_sSessionId, const std::string& i_sText) {
    std::string sRecord = "<Message";
    if (!i_sSessionId.empty()) {
        sRecord += Attribute("session", i_sSessionId);
    }
    if (i_sText.empty()) {
        return sRecord + "/>";
    }
    return sRecord + ">" + EscapeXml(i_sText, false) + "</Message>";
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
