// Differential fuzz target of the merge: the same header and content log files translated as a
// trace with records copied where their scan proves them in the writer's form, and with every
// record read by libxml2. The two must give the same bytes and the same results, failures
// included; when no record was carried, both must be what the general translator writes for
// the log files read whole as entities.
#include "FuzzSupport.h"

#include "finalisation/WrapperDocument.h"
#include "xml/C_Parser.h"
#include "xml/RecordCarrier.h"

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int m_iResult = 0;
    bool m_bFailedOnFiles = false;
    std::size_t m_uiCarried = 0;
    std::string m_sTarget;
};

Outcome Merge(const std::string& i_sWrapper, const std::string& i_sTarget, bool i_bScan) {
    tracemanager::SetRecordScan(i_bScan);
    Outcome oOutcome;
    oOutcome.m_iResult = parse_and_translate_records(i_sWrapper.c_str(), i_sTarget.c_str());
    tracemanager::SetRecordScan(true);
    oOutcome.m_bFailedOnFiles = parse_and_translate_failed_on_files();
    oOutcome.m_uiCarried = parse_and_translate_carried_records();
    oOutcome.m_sTarget = fuzzsupport::ReadFile(i_sTarget);
    std::remove(i_sTarget.c_str());
    return oOutcome;
}

void Compare(const char* i_sWhat, const Outcome& i_oScanned, const Outcome& i_oRead) {
    if (i_oScanned.m_iResult != i_oRead.m_iResult ||
        i_oScanned.m_bFailedOnFiles != i_oRead.m_bFailedOnFiles) {
        fuzzsupport::Fail(i_sWhat, "results " + std::to_string(i_oScanned.m_iResult) + " and " +
                                       std::to_string(i_oRead.m_iResult));
    }
    if (i_oScanned.m_sTarget != i_oRead.m_sTarget) {
        fuzzsupport::Fail(i_sWhat, "\n" + i_oScanned.m_sTarget + "\n----\n" + i_oRead.m_sTarget);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::vector<std::string> vecParts = fuzzsupport::SplitInput(i_pData, i_uiSize, 2);
    const std::string& sDir = fuzzsupport::ScratchDir();
    const std::string sWrapper = sDir + "/EngineLog_Wrapper.xml";
    const std::string sTarget = sDir + "/Trace.xml";
    fuzzsupport::WriteFile(sWrapper, tracemanager::kStyleSheetWrapper);
    fuzzsupport::WriteFile(sDir + "/EngineLog_Header.xml", vecParts[0]);
    fuzzsupport::WriteFile(sDir + "/EngineLog_Content.xml", vecParts[1]);

    const Outcome oScanned = Merge(sWrapper, sTarget, true);
    const Outcome oRead = Merge(sWrapper, sTarget, false);
    Compare("the scanned and the read merge differ", oScanned, oRead);
    if (oScanned.m_uiCarried != oRead.m_uiCarried) {
        fuzzsupport::Fail("the scanned and the read merge carry different records",
                          std::to_string(oScanned.m_uiCarried) + " and " +
                              std::to_string(oRead.m_uiCarried));
    }
    if (oScanned.m_iResult == XML_RETOUR_OK && oScanned.m_uiCarried == 0) {
        Outcome oWhole;
        oWhole.m_iResult = parse_and_translate(sWrapper.c_str(), sTarget.c_str());
        oWhole.m_bFailedOnFiles = parse_and_translate_failed_on_files();
        oWhole.m_sTarget = fuzzsupport::ReadFile(sTarget);
        std::remove(sTarget.c_str());
        Compare("the merge and the log files read whole differ", oScanned, oWhole);
    }
    return 0;
}
