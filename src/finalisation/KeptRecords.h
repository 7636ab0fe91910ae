// Keeps the log files of a trace whose finished file could not be produced.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {

/// Moves the files, with their names, into a new folder named after the target without ".xml"
/// plus ".unresolved" (a number is added when that folder exists already). Answers the folder
/// in o_sFolder; false when the folder could not be made, or when no file but the wrapper holds
/// anything (no record to keep), in which case nothing was moved.
bool KeepUnresolvedRecords(const std::string& i_sTarget, const std::vector<std::string>& i_vecFiles,
                           std::string& o_sFolder);

} // namespace tracemanager
