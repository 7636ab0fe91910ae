// The one escaper of XML text that the library writes: which bytes become references in which
// context, and the references they become.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {
namespace xml {

/// Where escaped bytes go. Every context escapes '&', '<', '>' and the carriage return, which a
/// reader would otherwise see as a line feed (parsers normalise line ends, not references).
enum class E_Escape {
    Text,         ///< character data
    Attribute,    ///< attribute values: also '"', and the tab and line feed a reader makes spaces
    TextAndQuote, ///< character data with '"' escaped too, as the registry file is written
};

/// The first byte from i_pBytes on that i_eEscape writes as a reference, or i_pEnd.
const char* FindEscaped(const char* i_pBytes, const char* i_pEnd, E_Escape i_eEscape);

/// The reference that stands for a byte FindEscaped stopped at, and its length.
const char* ReferenceFor(char i_cByte, std::size_t& o_uiLength);

/// The longest reference ReferenceFor answers ("&quot;"): a byte escaped takes at most this many.
constexpr std::size_t kLongestReference = 6;
/// Writes the bytes at o_pOut, escaped for i_eEscape, into room for kLongestReference bytes per
/// byte; answers the end of what it wrote.
char* WriteEscaped(char* o_pOut, const char* i_pBytes, std::size_t i_uiCount, E_Escape i_eEscape);
/// Appends the bytes to io_sOut, escaped for i_eEscape.
void AppendEscaped(std::string& io_sOut, const char* i_pBytes, std::size_t i_uiCount,
                   E_Escape i_eEscape);

/// The text escaped for i_eEscape.
std::string Escaped(const std::string& i_sText, E_Escape i_eEscape);

} // namespace xml
} // namespace tracemanager
