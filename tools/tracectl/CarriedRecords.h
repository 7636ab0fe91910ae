// Tells the user which script lines sent records that the trace manager carried as text.
#pragma once

#include "RecordOptions.h"
#include "ScriptReader.h"

#include <string>
#include <vector>

namespace tracectl {

/// The texts that the Unparsed elements of a finished trace file carry, in order. An element
/// in base64 gives its encoded text: no script line can send the bytes that need it.
std::vector<std::string> CarriedTexts(const std::string& i_sTraceFile);

/// When the trace manager said it carried records (i_sCarried, its count, is neither empty nor
/// "0"), warns on standard error and names the script lines (NAME:LINE) and header options
/// whose records are among the carried texts of the finished trace file.
void WarnCarriedRecords(const std::string& i_sCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions, const std::vector<ScriptLine>& i_vecLines);

} // namespace tracectl
