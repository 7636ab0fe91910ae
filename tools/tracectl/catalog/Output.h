// Writing records and rows as CSV (JSON is RecordJson's).
#pragma once

#include "RecordJson.h"
#include "TraceRecords.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tracectl {

/// The text as one CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
std::string CsvField(const std::string& i_sText);
/// One CSV line of the fields, with CRLF at its end as RFC 4180 has it; unless i_bRaw, each
/// field as a spreadsheet shows it as text (SpreadsheetCell).
std::string CsvLine(const std::vector<std::string>& i_vecFields, bool i_bRaw);

} // namespace tracectl
