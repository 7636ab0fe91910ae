// The `.unresolved` folders of a trace directory.
#include "KeptFolders.h"

#include "TraceNames.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tracectl {

std::set<std::string> KeptFolders(const std::string& i_sTraceDir) {
    std::set<std::string> setFolders;
    std::error_code oError;
    for (fs::directory_iterator it(i_sTraceDir, oError), itEnd; !oError && it != itEnd;
         it.increment(oError)) {
        if (it->path().extension() == tracemanager::names::kUnresolvedExtension &&
            it->is_directory(oError)) {
            setFolders.insert(it->path().string());
        }
    }
    return setFolders;
}

} // namespace tracectl
