// Which of many registry entries' files exist, in few system calls.
#pragma once

#include <string>
#include <vector>

namespace tracemanager {
namespace registry {

/// For each name, whether C_TraceManager::FileExists would say that its file exists. A
/// directory that holds many of the names is listed once instead of asking for each name: a
/// large registry would otherwise make one system call per entry on every load.
std::vector<bool> FilesExist(const std::vector<const std::string*>& i_vecNames);

} // namespace registry
} // namespace tracemanager
