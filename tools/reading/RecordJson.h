// The one JSON writer of tracectl's output, and the one record schema every subcommand writes.
#pragma once

#include "RecordModel.h"

#include <cstddef>
#include <string>

namespace tracectl {

/// The length of the valid UTF-8 sequence at i_uiPos, 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& i_sText, std::size_t i_uiPos);

/// i_sText as valid UTF-8: every byte that starts no valid sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& i_sText);

/// Where a JSON string goes: a file or a stream, or the script element of a page, where "<",
/// ">" and "&" are escaped too (no text can end the element) and U+2028 and U+2029 (which end a
/// line in older script engines).
enum class E_JsonPlace { kStream, kScript };

/// Appends the text as a JSON string, quotes included: valid UTF-8 (a byte that starts no valid
/// sequence becomes U+FFFD), control characters escaped.
void AppendJsonString(const std::string& i_sText, std::string& io_sJson,
                      E_JsonPlace i_ePlace = E_JsonPlace::kStream);

/// The text as a JSON string for a stream.
std::string JsonString(const std::string& i_sText);

/// The record's members in the one schema, without the braces around them, so that a command
/// can put its own first ("trace", "record", "type"):
///   "header":bool,"time":"","level":"","logger":"","session":"","thread":"","location":"",
///   "element":"","text":"","attributes":{name:value...},"alert":bool,"enciphered":bool,
///   "unparsed":bool,"cut":bool[,"xml":""]
/// "xml" only when i_bMarkup (the record's markup as read).
std::string RecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup);
/// RecordMembers appended to io_sJson, for a writer that keeps one buffer for its lines.
void AppendRecordMembers(const TraceRecord& i_oRecord, bool i_bMarkup, std::string& io_sJson);

/// The attributes of a record's message element as a JSON object, in document order.
std::string AttributesObject(const TraceRecord& i_oRecord);
void AppendAttributesObject(const TraceRecord& i_oRecord, std::string& io_sJson);

} // namespace tracectl
