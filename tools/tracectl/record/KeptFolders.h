// The folders in which the trace manager keeps the log files of a trace it could not assemble.
#pragma once

#include <set>
#include <string>

namespace tracectl {

/// The `.unresolved` folders of a trace directory, as paths: the manager makes a new one beside
/// the traces for each trace whose finished file it could not produce.
std::set<std::string> KeptFolders(const std::string& i_sTraceDir);

} // namespace tracectl
