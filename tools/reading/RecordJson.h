// The one JSON writer of tracectl's output, and the one record schema every subcommand writes.
#pragma once

#include "ViewRecords.h"

#include <cstddef>
#include <string>

namespace tracectl {

/// The length of the valid UTF-8 sequence at i_uiPos, 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& i_sText, std::size_t i_uiPos);

/// i_sText as valid UTF-8: every byte that starts no valid sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& i_sText);

/// The text as a JSON string, quotes included: valid UTF-8, control characters escaped.
std::string JsonString(const std::string& i_sText);

/// The record's members in the one schema, without the braces around them, so that a command
/// can put its own first ("trace", "record", "type"):
///   "header":bool,"time":"","level":"","logger":"","session":"","thread":"","location":"",
///   "element":"","text":"","attributes":{name:value...},"alert":bool,"enciphered":bool,
///   "unparsed":bool,"cut":bool[,"xml":""]
/// "xml" only when i_bMarkup (the record's markup as read).
std::string RecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup);

/// The attributes of a record's message element as a JSON object, in document order.
std::string AttributesObject(const TraceRecord& i_oRecord);

} // namespace tracectl
