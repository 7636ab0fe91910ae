// Fuzz target of the catalogue's reader of traces (export, diff, catalog add): an arbitrary
// file read record by record, with the records written out again, and its root element named
// from its first bytes. Every record it passes on must be numbered one after the other.
#include "FuzzSupport.h"
#include "RecordStream.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string sPath = fuzzsupport::ScratchDir() + "/trace.xml";
    fuzzsupport::WriteFile(sPath, std::string(reinterpret_cast<const char*>(i_pData), i_uiSize));
    std::uint64_t uiExpected = 1;
    std::string sError;
    const bool bRead = tracectl::ReadTraceRecords(
        sPath, nullptr,
        [&](const tracectl::TraceRecord& i_oRecord) {
            if (i_oRecord.m_uiIndex != uiExpected) {
                fuzzsupport::Fail("records are not numbered one after the other",
                                  std::to_string(i_oRecord.m_uiIndex) + " for " +
                                      std::to_string(uiExpected));
            }
            ++uiExpected;
            return true;
        },
        sError);
    if (!bRead && sError.empty()) {
        fuzzsupport::Fail("a failed read says nothing", sPath);
    }
    static_cast<void>(tracectl::RootElementName(sPath));
    return 0;
}
