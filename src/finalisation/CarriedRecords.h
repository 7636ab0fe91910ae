// The names of the carried copies of log files that finalisations of earlier versions made.
#pragma once

#include <string>

namespace tracemanager {

/// Whether a file name (no directory) is one that an earlier finalisation gave the copies of
/// log files in which it carried records that are not well-formed XML ("Carried_Header_",
/// "Carried_Content_" or "Carried_Wrapper_", a unique part, ".xml"). Records are now carried
/// while the trace is translated; a killed finalisation of an earlier version may have left
/// such copies beside the log files.
bool IsCarriedCopyName(const std::string& i_sName);

} // namespace tracemanager
