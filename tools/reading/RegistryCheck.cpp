// Looks at the start of a registry file (the registry writes "<fifo>" first, nothing before),
// and reads a registry file with a manager of its own.
#include "RegistryCheck.h"

#include "C_TraceManager.h"

#include <fstream>
#include <list>

namespace tracectl {

namespace {

// A manager apart from the process's one: loading a file into it touches no registry in use.
class C_RegistryReader : public C_TraceManager {
public:
    C_RegistryReader() = default;
};

} // namespace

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

std::vector<std::string> RegistryFileEntries(const std::string& i_sPath) {
    C_RegistryReader oReader;
    // Unbounded, so that loading lets no entry go and deletes no file.
    oReader.SetNbTraceFiles(C_TraceManager::INF);
    oReader.SetFIFOFileName(i_sPath);
    std::list<C_TraceFile> lstEntries;
    oReader.ListTraceFile(lstEntries);
    // Without a file name the reader saves nothing when it goes.
    oReader.SetFIFOFileName("");
    std::vector<std::string> vecNames;
    for (const C_TraceFile& oEntry : lstEntries) {
        vecNames.push_back(oEntry.m_sName);
    }
    return vecNames;
}

} // namespace tracectl
