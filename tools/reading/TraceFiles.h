// The traces that a command line names: files, the traces in directories, registry files.
#pragma once

#include <string>
#include <vector>

namespace tracectl {

struct TraceFile {
    std::string m_sPath;
    std::string m_sStatus; ///< the registry's status when a registry file named the trace
};

/// What a command line named that is not read: messages to give, one each.
struct InputProblems {
    std::vector<std::string> m_vecUnreadable; ///< "cannot read NAME: REASON"
    std::vector<std::string> m_vecWarnings;   ///< what was skipped on purpose, and why
};

/// '-' stands for standard input; other files stand for themselves; a directory for the ".xml"
/// files in it and below it, in name order, but for those in "NAME.unresolved" folders (with a
/// warning); a registry file (root element "fifo") for the traces it lists, with their status. Each
/// trace comes once.
void CollectTraceFiles(const std::vector<std::string>& i_vecArguments,
                       std::vector<TraceFile>& o_vecTraces, InputProblems& o_oProblems);

} // namespace tracectl
