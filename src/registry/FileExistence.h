// Which of many registry entries' files exist, in few system calls.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {
namespace registry {

/// For each name, whether its entry is kept: C_TraceManager::FileExists says that its file
/// exists, or the name is relative and does not lead to a file from this working directory. A
/// relative name was written by a process whose working directory is not known here, so its file
/// cannot be checked, and an entry is never dropped for that. A directory that holds many of the
/// names is listed once instead of asking for each name: a large registry would otherwise make
/// one system call per entry on every load.
std::vector<bool> FilesExist(const std::vector<const std::string*>& i_vecNames);

} // namespace registry
} // namespace tracemanager
