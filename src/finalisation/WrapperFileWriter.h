// Writes a whole small file in one system call: the wrapper document.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {

/// Creates or truncates the file and writes the bytes with one write. True only when the file
/// was created and every byte was written and the file closed without error.
bool WriteWholeFile(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength);

} // namespace tracemanager
