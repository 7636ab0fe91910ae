// Which loggers belong to the trace manager, and the files their appenders write.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {

/// A trace manager logger's name holds "Header", "Wrapper" or "Content" (case-sensitive).
bool IsTraceManagerLoggerName(const std::string& i_sLoggerName);

/// The files of the file appenders of the trace manager loggers, root first then the
/// repository's loggers in list order, each path once, in native style.
std::vector<std::string> TraceManagerLogFiles();

} // namespace tracemanager
