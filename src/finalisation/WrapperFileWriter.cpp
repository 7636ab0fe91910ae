// Writes a whole small file without following a link at its name.
#include "finalisation/WrapperFileWriter.h"

#include "core/FileSystem.h"

namespace tracemanager {

bool WriteWholeFile(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength) {
    // The wrapper is read back at once and deleted after the trace: it needs no sync to disk.
    return fs::ReplaceFileContent(i_sPath, i_pData, i_uiLength, false);
}

} // namespace tracemanager
