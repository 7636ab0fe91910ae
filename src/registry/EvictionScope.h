// Where the registry may delete: only files inside the trace directory or the registry file's
// directory, named without "..".
#pragma once

#include <string>
#include <vector>

namespace tracemanager {
namespace registry {

/// The directory that a trace file path prefix (such as "traces/" or "traces/run_") writes
/// into: "." when the prefix names no directory.
std::string DirectoryOfPrefix(const std::string& i_sPrefix);

/// The path has no ".." component, names a file, and its directory, once every link in it
/// is resolved, is one of i_vecDirectories or lies beneath one. A path that cannot be resolved
/// (its directory is missing) is not inside. o_sReason says why a path is not inside.
bool IsInsideDirectories(const std::string& i_sPath,
                         const std::vector<std::string>& i_vecDirectories, std::string& o_sReason);

} // namespace registry
} // namespace tracemanager
