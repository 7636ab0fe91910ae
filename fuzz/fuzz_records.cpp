// Fuzz target of the reader of traces every subcommand shares: an arbitrary file read record by
// record, with each record's markup written out again. Every record it passes on must be
// numbered one after the other, and a failed reading must say why.
#include "FuzzSupport.h"
#include "TraceRecords.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string sPath = fuzzsupport::ScratchDir() + "/trace.xml";
    fuzzsupport::WriteFile(sPath, std::string(reinterpret_cast<const char*>(i_pData), i_uiSize));
    std::uint64_t uiExpected = 1;
    tracectl::ReadOptions oOptions;
    oOptions.m_bMarkup = true;
    const tracectl::ReadResult oResult =
        tracectl::ReadTrace(sPath, oOptions, [&](const tracectl::TraceRecord& i_oRecord) {
            if (i_oRecord.m_uiIndex != uiExpected) {
                fuzzsupport::Fail("records are not numbered one after the other",
                                  std::to_string(i_oRecord.m_uiIndex) + " for " +
                                      std::to_string(uiExpected));
            }
            ++uiExpected;
        });
    if (!oResult && oResult.m_sMessage.empty()) {
        fuzzsupport::Fail("a failed read says nothing", sPath);
    }
    return 0;
}
