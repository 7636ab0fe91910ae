// Writing records and rows as JSON, CSV or an aligned table, and where they go.
#pragma once

#include "RecordStream.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tracectl {

/// The text as a JSON string, quotes included.
std::string JsonString(const std::string& i_sText);
/// The text as one CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
std::string CsvField(const std::string& i_sText);
/// One CSV line of the fields, with CRLF at its end as RFC 4180 has it; unless i_bRaw, each
/// field as a spreadsheet shows it as text (SpreadsheetCell).
std::string CsvLine(const std::vector<std::string>& i_vecFields, bool i_bRaw);

/// The attributes of a record's message as a JSON object, in document order.
std::string AttributesObject(const TraceRecord& i_oRecord);

/// Standard output for "-", otherwise the file, created or truncated.
class C_OutputFile {
public:
    bool Open(const std::string& i_sPath, std::string& o_sError);
    void Write(const std::string& i_sText);
    /// Flushes and closes; false when anything could not be written.
    bool Close(std::string& o_sError);
    ~C_OutputFile();

private:
    std::FILE* m_pFile = nullptr;
    bool m_bOwn = false;
    bool m_bFailed = false;
    std::string m_sPath;
};

} // namespace tracectl
