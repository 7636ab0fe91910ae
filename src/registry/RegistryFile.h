// The registry file's text encoding and its crash-safe replacement on disk.
#pragma once

#include <string>

namespace tracemanager {
namespace registry {

/// The text as XML character data that an XML parser gives back byte for byte: "&", "<", ">"
/// and the double quote become entity references, a carriage return a character reference.
std::string EscapeText(const std::string& i_sText);

/// Replaces the file's content by i_sContent, or leaves the file as it was: the content goes
/// to a temporary file beside it, which is renamed over the file once completely written.
bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent);

} // namespace registry
} // namespace tracemanager
