// Differential fuzz target of the reader's plain path: a text that the scan proves plain is read
// as it stands, without the decipherer and the seal check, so the two must have had nothing to
// do with it. The decipherer must hand every byte on unchanged and succeed without a message,
// and the seal check must find no seal. The scan must also answer the same whatever the pieces
// the text comes in.
#include "CipherKey.h"
#include "FuzzSupport.h"
#include "PlainScan.h"
#include "TraceDecipher.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string sText(reinterpret_cast<const char*>(i_pData), i_uiSize);
    tracectl::C_PlainScan oWhole;
    oWhole.Feed(sText.data(), sText.size());
    const bool bPlain = oWhole.Finish();
    // In pieces: at a place the text itself chooses, then byte by byte for a short text.
    const std::size_t uiSplit = i_uiSize == 0 ? 0 : i_pData[0] % (i_uiSize + 1);
    tracectl::C_PlainScan oSplit;
    oSplit.Feed(sText.data(), uiSplit);
    oSplit.Feed(sText.data() + uiSplit, sText.size() - uiSplit);
    if (oSplit.Finish() != bPlain) {
        fuzzsupport::Fail("the scan answers otherwise for the text in two pieces",
                          std::to_string(uiSplit));
    }
    if (i_uiSize <= 4096) {
        tracectl::C_PlainScan oBytes;
        for (char cByte : sText) {
            oBytes.Feed(&cByte, 1);
        }
        if (oBytes.Finish() != bPlain) {
            fuzzsupport::Fail("the scan answers otherwise for the text byte by byte", "");
        }
    }
    if (!bPlain) {
        return 0;
    }
    static tracectl::C_CipherSession* pSession = [] {
        auto* pOpened = new tracectl::C_CipherSession();
        pOpened->Open();
        return pOpened;
    }();
    (void)pSession;
    const tracectl::C_CipherKey oKey;
    tracectl::C_ClearString oClear;
    tracectl::C_StreamDecipherer oDecipherer(oClear, oKey);
    const bool bFed = oDecipherer.Feed(sText.data(), sText.size());
    const bool bFinished = bFed && oDecipherer.Finish();
    if (!bFinished || oDecipherer.Status() != tracectl::ReadStatus::kOk) {
        fuzzsupport::Fail("a plain text fails to decipher", oDecipherer.Message());
    }
    if (oClear.m_sText != sText) {
        fuzzsupport::Fail("the decipherer changes a plain text", oClear.m_sText);
    }
    if (!oDecipherer.Message().empty() || !oDecipherer.SealMarks().empty()) {
        fuzzsupport::Fail("the decipherer or the seal check has something to say of a plain text",
                          oDecipherer.Message());
    }
    return 0;
}
