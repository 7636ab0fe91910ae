// Fuzz target of the translator: an arbitrary wrapper document with arbitrary header and
// content entity files, merged into one target.
#include "FuzzSupport.h"

#include "xml/C_Parser.h"

#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A target the translator calls finished must be well-formed XML on its own: it is the file
// handed to the host.
bool IsWellFormed(const std::string& i_sPath) {
    const std::string sContent = fuzzsupport::ReadFile(i_sPath);
    xmlDocPtr pDocument =
        xmlReadMemory(sContent.data(), static_cast<int>(sContent.size()), i_sPath.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool bWellFormed = pDocument != nullptr;
    xmlFreeDoc(pDocument);
    return bWellFormed;
}

// The translator lifts libxml2's limits so that a trace of any size goes through; entities that
// expand into other entities can therefore grow without bound (nested declarations, the
// "billion laughs"). The wrapper document is always the library's own and the log files cannot
// declare entities, so such inputs are set aside instead of being reported as hangs: a
// declaration whose literal refers to an entity, a parameter entity, and more than a few
// references to entities other than the predefined ones.
bool HasBoundedExpansion(const std::vector<std::string>& i_vecParts) {
    const std::string& sWrapper = i_vecParts[0];
    const std::string sDeclaration = "<!ENTITY";
    for (std::string::size_type uiPos = sWrapper.find(sDeclaration); uiPos != std::string::npos;
         uiPos = sWrapper.find(sDeclaration, uiPos)) {
        uiPos += sDeclaration.size();
        while (uiPos < sWrapper.size() && sWrapper[uiPos] != '>') {
            const char cChar = sWrapper[uiPos];
            if (cChar == '%') {
                return false;
            }
            if (cChar == '"' || cChar == '\'') {
                const std::string::size_type uiEnd = sWrapper.find(cChar, uiPos + 1);
                const std::string sLiteral = sWrapper.substr(uiPos + 1, uiEnd - uiPos - 1);
                if (sLiteral.find_first_of("&%") != std::string::npos) {
                    return false;
                }
                if (uiEnd == std::string::npos) {
                    break;
                }
                uiPos = uiEnd;
            }
            ++uiPos;
        }
    }
    std::size_t uiReferences = 0;
    for (const std::string& sPart : i_vecParts) {
        for (std::string::size_type uiPos = sPart.find('&'); uiPos != std::string::npos;
             uiPos = sPart.find('&', uiPos + 1)) {
            const std::string sRest = sPart.substr(uiPos + 1, 5);
            if (sRest[0] != '#' && sRest.rfind("amp;", 0) != 0 && sRest.rfind("lt;", 0) != 0 &&
                sRest.rfind("gt;", 0) != 0 && sRest.rfind("quot;", 0) != 0 &&
                sRest.rfind("apos;", 0) != 0) {
                ++uiReferences;
            }
        }
    }
    return uiReferences <= 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::vector<std::string> vecParts = fuzzsupport::SplitInput(i_pData, i_uiSize, 3);
    if (!HasBoundedExpansion(vecParts)) {
        return -1;
    }
    const std::string& sDir = fuzzsupport::ScratchDir();
    const std::string sWrapper = sDir + "/EngineLog_Wrapper.xml";
    const std::string sTarget = sDir + "/Trace.xml";
    fuzzsupport::WriteFile(sWrapper, vecParts[0]);
    fuzzsupport::WriteFile(sDir + "/EngineLog_Header.xml", vecParts[1]);
    fuzzsupport::WriteFile(sDir + "/EngineLog_Content.xml", vecParts[2]);

    const int iResult = parse_and_translate(sWrapper.c_str(), sTarget.c_str());
    if (iResult != XML_RETOUR_OK && iResult != XML_RETOUR_NOK) {
        fuzzsupport::Fail("unexpected result", std::to_string(iResult));
    }
    if (iResult == XML_RETOUR_OK && !IsWellFormed(sTarget)) {
        fuzzsupport::Fail("translation succeeded but the target is not well-formed",
                          "\n" + fuzzsupport::ReadFile(sTarget));
    }
    std::remove(sTarget.c_str());
    return 0;
}
