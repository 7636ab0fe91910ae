// The registry file's text: writing entries so that any bytes come back, and reading every entry
// that can be read.
#pragma once

#include "C_TraceManager.h"

#include <functional>
#include <iosfwd>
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

/// RegistryText handed out in pieces of about i_uiPieceSize bytes (0: one piece), so that a
/// large registry is written without its whole text in memory. False as soon as i_fnPiece is.
bool WriteRegistryText(const std::list<C_TraceFile>& i_lstEntries, std::size_t i_uiPieceSize,
                       const std::function<bool(const std::string&)>& i_fnPiece);

/// ParseRegistryText of a text read from a stream as it is parsed, never held whole unless it
/// is damaged: then the stream is read again from its start, whole, and scanned entry by entry.
bool ParseRegistryStream(std::istream& io_oIn, std::list<C_TraceFile>& o_lstEntries);

} // namespace registry
} // namespace tracemanager
