// The XML texts that tracectl traces: message records and the default header records.
#pragma once

#include <string>

namespace tracectl {

/// <Message session="S1">text</Message>, without the attribute for no session, and in the
/// empty-element form for an empty text.
std::string MessageRecord(const std::string& i_sSessionId, const std::string& i_sText);

/// <TraceStart date="..." utc="..." timeZone="..." tool="tracectl"/>.
std::string DefaultStartHeader(const std::string& i_sLocalDate, const std::string& i_sUtcDate,
                               const std::string& i_sTimeZone);

/// <TraceEnd utc="..." brand="..." internalName="..." vin="..."/>.
std::string DefaultEndHeader(const std::string& i_sUtcDate, const std::string& i_sBrand,
                             const std::string& i_sInternalName, const std::string& i_sVIN);

} // namespace tracectl
