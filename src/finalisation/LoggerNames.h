// Which loggers belong to the trace manager, and the files their appenders write.
#pragma once

#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace tracemanager {

/// The text holds one of the words that mark the trace manager's loggers and files, "Header",
/// "Wrapper" or "Content" (case-sensitive).
bool HoldsTraceManagerWord(const std::string& i_sText);

/// The logger walk of deactivation and cleaning: the root logger, then the repository's
/// current loggers in list order.
log4cxx::LoggerList LoggersRootFirst();

/// Sets the logger's level to OFF. log4cxx's own setLevel then refreshes every logger of the
/// repository that descends from it, a walk of all loggers for each one set: silencing many
/// loggers that way is quadratic. The walk is left out, which is safe only when every
/// descendant of the logger is silenced too, as every trace manager logger's is (a descendant's
/// name begins with its ancestor's, so it holds the same word).
void SilenceLogger(const log4cxx::LoggerPtr& i_pLogger);

/// The files of the file appenders of the trace manager loggers, root first then the
/// repository's loggers in list order, each path once, in native style.
std::vector<std::string> TraceManagerLogFiles();

} // namespace tracemanager
