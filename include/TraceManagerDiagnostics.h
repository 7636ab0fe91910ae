// The diagnostic lines of the trace manager that a host may rely on: their source, their form
// and the outcome texts that docs/guarantees.md promises, declared once for the library and
// for the hosts that read them.
#pragma once

#include <string>

namespace tracemanager {
namespace diagnostics {

/// Source of the manager's diagnostic lines (DebugStream) and of its trace records' location.
constexpr char kManagerSource[] = "src/C_TraceManager";

/// Operations that name the lines below. A line reads "[OPERATION] TEXT".
constexpr char kActivateTrace[] = "C_TraceManager::ActivateTrace";
constexpr char kPostProcessTraceFiles[] = "C_TraceManager::PostProcessTraceFiles";
constexpr char kSaveRegistry[] = "C_TraceFileFifo::Save";

/// After kPostProcessTraceFiles, then the folder and "]": the records kept, nothing published.
constexpr char kRecordsKeptIn[] = "trace file not produced, records kept in[";
/// After kPostProcessTraceFiles, then the log file and "]": not even a kept folder was made.
constexpr char kRecordsLeftInPlace[] =
    "trace file not produced, records left in place for the next trace[";
/// After kPostProcessTraceFiles, then the count and "]".
constexpr char kRecordsCarried[] =
    "records that are not well-formed XML carried in Unparsed elements[";
/// After kActivateTrace, then the finished file and "]".
constexpr char kEarlierRunFinished[] = "records of an earlier run finished as[";
/// After kActivateTrace: the reason comes first, then this, then a path and "]".
constexpr char kTracingNotStarted[] = ", tracing not started[";
/// After kActivateTrace, then what log4cxx said, "[", the configuration file and "]": the trace
/// is activated all the same, without the file's loggers and appenders.
constexpr char kConfigurationNotApplied[] = "configuration file not applied by log4cxx: ";
/// After kActivateTrace, the same for a file that log4cxx applied with warnings.
constexpr char kConfigurationWarned[] = "configuration file applied with log4cxx's warnings: ";
/// After kSaveRegistry, then ", it cannot be read[FILE]" or "[FILE]".
constexpr char kRegistryNotSaved[] = "registry file not saved";

/// "[OPERATION] ", the start of every line of the manager.
inline std::string LinePrefix(const char* i_sOperation) {
    return std::string("[") + i_sOperation + "] ";
}

} // namespace diagnostics
} // namespace tracemanager
