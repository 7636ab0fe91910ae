// Writing records and rows as JSON or CSV.
#include "Output.h"

#include "common/SpreadsheetCell.h"

#include <cerrno>
#include <cstring>

namespace tracectl {

// Quotes single fields for CSV and joins them into a line. A field gets quotes only where it needs
// them, with its inner quotes doubled: a"b,c becomes "a""b,c". CsvLine makes a field spreadsheet
// text first and quotes it after, so the quoting covers what that step returns.
std::string CsvField(const std::string& i_sText) {
    if (i_sText.find_first_of(",\"\r\n") == std::string::npos) {
        return i_sText;
    }
    std::string sField = "\"";
    for (char c : i_sText) {
        if (c == '"') {
            sField.push_back('"');
        }
        sField.push_back(c);
    }
    sField.push_back('"');
    return sField;
}

std::string CsvLine(const std::vector<std::string>& i_vecFields, bool i_bRaw) {
    std::string sLine;
    for (std::size_t uiField = 0; uiField < i_vecFields.size(); ++uiField) {
        if (uiField > 0) {
            sLine.push_back(',');
        }
        sLine += CsvField(i_bRaw ? i_vecFields[uiField] : SpreadsheetCell(i_vecFields[uiField]));
    }
    sLine += "\r\n";
    return sLine;
}

} // namespace tracectl
