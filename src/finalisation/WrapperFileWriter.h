// Writes a whole small file without following a link at its name: the wrapper document.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {

/// Replaces the file by the bytes: they go into a new, uniquely named file beside it that is then
/// renamed over the name, so a link planted at the name is replaced and its target never written.
/// True only when every byte was written and the file closed and renamed without error.
bool WriteWholeFile(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength);

} // namespace tracemanager
