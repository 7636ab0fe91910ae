// Fuzz target of the trace file name builder: arbitrary pattern, brand, internal name and date
// format. Every pass must come to an end; the run's time-out turns a hang into a failure.
#include "FuzzSupport.h"

#include "C_TraceManager.h"

#include <cstdio>
#include <cstdlib>

namespace {

class FileNameManager : public C_TraceManager {
public:
    using C_TraceManager::BuildNewFileName;
};

} // namespace

// Parts: pattern, brand, internal name, date format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::vector<std::string> vecParts = fuzzsupport::SplitInput(i_pData, i_uiSize, 4);
    static FileNameManager s_oManager;
    s_oManager.SetTraceFilenameFormat(vecParts[0]);
    s_oManager.SetTraceDateFormat(vecParts[3]);
    const std::string sName = s_oManager.BuildNewFileName(vecParts[1], vecParts[2]);
    // The name is put into a path as it stands: no separator or other character that a file
    // name may not hold is left in it.
    if (sName.find_first_of(" \\/:*?<>|") != std::string::npos) {
        fuzzsupport::Fail("the name keeps a character it may not hold", sName);
    }
    return 0;
}
