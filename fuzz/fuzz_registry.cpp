// Fuzz target of the registry loader: an arbitrary registry file, loaded, saved and loaded again.
#include "FuzzSupport.h"

#include "registry/C_TraceFileFifo.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Nothing named by an input is ever deleted.
bool KeepFile(const std::string&) {
    return true;
}

bool SameEntries(const std::list<C_TraceFile>& i_lstFirst,
                 const std::list<C_TraceFile>& i_lstSecond) {
    if (i_lstFirst.size() != i_lstSecond.size()) {
        return false;
    }
    auto itSecond = i_lstSecond.begin();
    for (const C_TraceFile& oEntry : i_lstFirst) {
        if (oEntry.m_sName != itSecond->m_sName || oEntry.m_sStatus != itSecond->m_sStatus) {
            return false;
        }
        ++itSecond;
    }
    return true;
}

} // namespace

// The first byte chooses the capacity (the last values mean no limit); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    if (i_uiSize == 0) {
        return 0;
    }
    const std::uint32_t uiCapacity = i_pData[0] < 0xF0 ? i_pData[0] % 8 : C_TraceManager::INF;
    const std::string& sDir = fuzzsupport::ScratchDir();
    const std::string sRegistry = sDir + "/fifo.xml";
    const std::string sSaved = sDir + "/saved.xml";
    fuzzsupport::WriteFile(sRegistry,
                           std::string(reinterpret_cast<const char*>(i_pData) + 1, i_uiSize - 1));

    // A load that cannot read the whole file keeps what it can: those entries must survive a
    // save and a load as well.
    C_TraceFileFifo oFifo(uiCapacity, KeepFile);
    oFifo.Load(sRegistry);
    if (uiCapacity != C_TraceManager::INF && oFifo.GetTraceFiles().size() > uiCapacity) {
        fuzzsupport::Fail("load went over the capacity");
    }

    // Every loaded entry names an existing file, so a save keeps them all and the file it writes
    // must give them back unchanged.
    const std::list<C_TraceFile> lstLoaded = oFifo.GetTraceFiles();
    if (!oFifo.Save(sSaved)) {
        fuzzsupport::Fail("save failed");
    }
    C_TraceFileFifo oReloaded(C_TraceManager::INF, KeepFile);
    if (!oReloaded.Load(sSaved) || !SameEntries(lstLoaded, oReloaded.GetTraceFiles())) {
        fuzzsupport::Fail("the saved registry does not give its entries back",
                          "\n" + fuzzsupport::ReadFile(sSaved));
    }
    return 0;
}
