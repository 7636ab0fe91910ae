// The registry file's text: writing entries so that any bytes come back, and reading every entry
// that can be read.
#pragma once

#include "C_TraceManager.h"

#include <list>
#include <string>
#include <vector>

namespace tracemanager {
namespace registry {

/// The registry file's text for the entries, oldest first: "<fifo>", one
/// "<file><name>N</name><status>S</status></file>" each, "</fifo>". A text that XML can carry is
/// written as escaped character data; any other (bytes that are not UTF-8, control characters)
/// as base64 in an element with the attribute encoding="base64".
std::string RegistryText(const std::list<C_TraceFile>& i_lstEntries);

/// Reads the entries of a registry file's text, in document order: each child element of the
/// root that has a "name" and a "status" child is one entry, whatever the element names. True
/// when the whole text was read; otherwise o_vecEntries holds every entry that could still be
/// read (a torn or damaged file is scanned entry by entry).
bool ParseRegistryText(const std::string& i_sText, std::vector<C_TraceFile>& o_vecEntries);

} // namespace registry
} // namespace tracemanager
