// A scan of one log record that tells, without a parser, whether it is already written as the
// translator would write it.
#pragma once

#include <cstddef>

namespace tracemanager {

/// What the scan of one record can tell.
enum class E_RecordForm {
    /// Well-formed content on its own, and byte for byte what the translator writes for it:
    /// it may be copied as it stands.
    Written,
    /// Certainly not well-formed content on its own (an element left open or closed by another
    /// name, a stray end tag, a bare '&' or '<', an attribute or CDATA section not closed).
    NotWellFormed,
    /// Anything else: only a parser can tell.
    Unknown,
};

/// Scans the bytes of one record (a line with its line feed, or the last line of a file). The
/// scan knows a strict subset of XML: ASCII names, start tags with one blank before each
/// attribute and double-quoted values, the references the writer makes, CDATA sections, UTF-8
/// text. It answers Written or NotWellFormed only when libxml2 would certainly agree.
E_RecordForm ScanRecord(const char* i_pBytes, std::size_t i_uiCount);

} // namespace tracemanager
