// Writing a whole file without ever following a link at its name: a private temporary file beside
// it, renamed over the name once complete.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {

/// Creates a new file named i_sPrefix followed by a random suffix, exclusively (never opening an
/// existing file or a link), and answers its open descriptor (-1 on failure) and its path.
int CreateUniqueFile(const std::string& i_sPrefix, std::string& o_sPath);

/// Replaces the file at i_sPath by the given bytes, or leaves it as it was. The bytes go into a
/// unique temporary file in the same directory, which is renamed over the name once completely
/// written: a link at the name is replaced, never followed, and a reader sees the old file or the
/// new one, never a part. With i_bSync the bytes and the rename reach the disk before the answer.
bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync);

} // namespace tracemanager
