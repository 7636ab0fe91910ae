// The element that carries, unchanged, a piece of a log file that is not well-formed XML.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {

/// The length of the UTF-8 sequence at i_pBytes (i_uiLeft bytes readable) that encodes one
/// character XML 1.0 allows, or 0.
std::size_t XmlCharLength(const unsigned char* i_pBytes, std::size_t i_uiLeft);

/// Whether the bytes are UTF-8 of characters that XML 1.0 allows (no NUL, no control
/// characters but tab, line feed and carriage return, no surrogates, no U+FFFE or U+FFFF).
bool IsXmlText(const char* i_pBytes, std::size_t i_uiCount);

/// The tags of the element that carries text.
constexpr char kUnparsedOpen[] = "<Unparsed>";
constexpr char kUnparsedClose[] = "</Unparsed>";

/// Appends the element that carries the bytes: "<Unparsed>" with the bytes as escaped text and
/// "</Unparsed>" when they are XML text, otherwise "<Unparsed encoding=\"base64\">", their
/// base64 and "</Unparsed>". Either way a reader recovers the bytes exactly.
void AppendUnparsed(const char* i_pBytes, std::size_t i_uiCount, std::string& io_sOutput);

} // namespace tracemanager
