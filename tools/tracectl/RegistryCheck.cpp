// Looks at the start of a registry file: the registry writes "<fifo>" first, nothing before.
#include "RegistryCheck.h"

#include <fstream>

namespace tracectl {

E_RegistryText InspectRegistryFile(const std::string& i_sPath) {
    std::ifstream oFile(i_sPath, std::ios::binary);
    if (!oFile.is_open()) {
        return E_RegistryText::Missing;
    }
    std::string sStart(64, '\0');
    oFile.read(&sStart[0], static_cast<std::streamsize>(sStart.size()));
    sStart.resize(static_cast<std::size_t>(oFile.gcount()));
    const std::size_t uiFirst = sStart.find_first_not_of(" \t\r\n");
    if (uiFirst == std::string::npos) {
        return E_RegistryText::Empty;
    }
    return sStart.compare(uiFirst, 5, "<fifo") == 0 ? E_RegistryText::Registry
                                                    : E_RegistryText::Other;
}

} // namespace tracectl
