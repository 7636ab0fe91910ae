// The records a finished trace carries as text (its Unparsed elements), and the rule that makes
// the trace manager carry a record so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

/// Whether a record's text is well-formed XML content on its own (inside an element of its own,
/// with no entity but the predefined ones): the trace manager writes it as it stands, and
/// carries it as text otherwise.
bool IsWellFormedContent(const std::string& i_sText);

/// How many Unparsed elements stand directly under the root of the finished trace file: the
/// records the trace manager carried as text. The file is streamed, never held whole; 0 when it
/// cannot be read.
std::size_t CountUnparsedRecords(const std::string& i_sTraceFile);

/// For each text, whether one of the finished trace file's Unparsed records holds it (an empty
/// text never); the file is streamed, never held whole.
std::vector<bool> UnparsedRecordsHolding(const std::string& i_sTraceFile,
                                         const std::vector<std::string>& i_vecTexts);

} // namespace tracectl
