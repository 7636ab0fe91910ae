// Fuzz target of tracectl's script reader: an arbitrary script, read whole.
#include "FuzzSupport.h"
#include "ScriptReader.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Passes when the reader keeps its contract: a rejected script leaves no lines and an error
// starting with the script's name, an accepted one gives strictly growing line numbers. The same
// bytes then go to the text check and the level parser, whose answers are ignored, so those calls
// only have to return normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::string sScript(reinterpret_cast<const char*>(i_pData), i_uiSize);
    std::istringstream oIn(sScript);
    std::vector<tracectl::ScriptLine> vecLines;
    std::string sError;
    if (!tracectl::ReadScript(oIn, "fuzz.script", vecLines, sError)) {
        if (!vecLines.empty()) {
            fuzzsupport::Fail("a rejected script gave lines", sError);
        }
        if (sError.compare(0, 12, "fuzz.script:") != 0) {
            fuzzsupport::Fail("the error does not name the script", sError);
        }
    } else {
        // Starting from 0 makes a first line numbered 0 fail too.
        std::size_t uiPrevious = 0;
        for (const tracectl::ScriptLine& oLine : vecLines) {
            if (oLine.m_uiLineNumber <= uiPrevious) {
                fuzzsupport::Fail("line numbers do not grow", std::to_string(oLine.m_uiLineNumber));
            }
            uiPrevious = oLine.m_uiLineNumber;
        }
    }

    std::string sProblem;
    tracectl::CheckText(sScript, sProblem);
    std::int32_t iLevel = 0;
    tracectl::ParseLevel(sScript, iLevel);
    return 0;
}
