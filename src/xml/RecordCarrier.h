// Copies a log file so that it is well-formed XML content whatever its records hold.
#pragma once

#include <cstddef>

namespace tracemanager {

/// Reads the log file i_iInput to its end and writes to i_iOutput a text declaration of UTF-8,
/// then the file's lines (each up to and with its line feed) in order: every stretch of
/// consecutive lines that is well-formed XML content as a whole byte for byte, and every other
/// line as an Unparsed element (xml/UnparsedElement.h) followed by its line feed. A stretch
/// grows over a bounded number of lines, so one unclosed element costs one line and not the
/// rest of the file. Adds the number of lines so carried to io_uiCarried. False on a read or
/// write error, in which case the output is incomplete.
bool CarryRecords(int i_iInput, int i_iOutput, std::size_t& io_uiCarried);

} // namespace tracemanager
