// The one rule that keeps a spreadsheet from evaluating a CSV cell that came from a trace.
#pragma once

#include <string>

namespace tracectl {

/// i_sText as a cell a spreadsheet shows as text: a leading apostrophe when it begins with "=",
/// "+", "-", "@", a tab or a carriage return, which spreadsheets take as the start of a formula;
/// any other text as it is.
std::string SpreadsheetCell(const std::string& i_sText);

} // namespace tracectl
