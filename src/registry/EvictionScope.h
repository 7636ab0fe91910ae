// Where the registry may delete: only files inside the trace directory or the registry file's
// directory, named without "..".
#pragma once

#include <string>
#include <vector>

namespace tracemanager {
namespace registry {

/// The directory of a path, without its final separator: "." when the path names none.
std::string DirectoryOf(const std::string& i_sPath);

/// The path has no ".." component, names a file, and its directory, once every link in it
/// is resolved, is one of i_vecDirectories or lies beneath one. A path that cannot be resolved
/// (its directory is missing) is not inside. o_sReason says why a path is not inside.
bool IsInsideDirectories(const std::string& i_sPath,
                         const std::vector<std::string>& i_vecDirectories, std::string& o_sReason);

} // namespace registry
} // namespace tracemanager
