// Tells the user which script lines sent records that the trace manager carried as text.
#pragma once

#include "RecordOptions.h"
#include "ScriptReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

/// The texts that the Unparsed elements of a finished trace file carry, in order. An element
/// in base64 gives its encoded text: no script line can send the bytes that need it.
std::vector<std::string> CarriedTexts(const std::string& i_sTraceFile);

/// How many Unparsed elements the finished trace file has: the records the trace manager carried
/// as text. The file is streamed, never held whole; 0 when it cannot be read.
std::size_t CountCarriedRecords(const std::string& i_sTraceFile);

/// When the trace manager carried records (i_uiCarried, their count, is not 0), warns on
/// standard error and names the script lines (NAME:LINE) and header options whose records are
/// among the carried texts of the finished trace file.
void WarnCarriedRecords(std::size_t i_uiCarried, const std::string& i_sTraceFile,
                        const RecordOptions& i_oOptions, const std::vector<ScriptLine>& i_vecLines);

} // namespace tracectl
