// The records a finished trace carries as text, read with libxml2's push parser.
#include "UnparsedRecords.h"

#include "TraceNames.h"
#include "TraceReading.h"

#include "ParseBatch.h"

#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace tracectl {

namespace {

// A finished file that does not read is not these counts' to report.
void IgnoreError(void*, xmlErrorPtr) {}

// The carried records of a file, read by libxml2's push parser with handlers that keep no tree:
// an Unparsed element directly under the root is one; one inside a record is content the host
// sent. Fed through a batch, so a record of any size costs time in proportion to it.
struct C_CarriedScan {
    bool m_bWantText = false;
    std::function<void(const std::string&)> m_fnCarried;
    int m_iDepth = 0;   ///< of the element being read, 1 for the root
    int m_iCarried = 0; ///< the depth of the carried record being read, or 0
    std::string m_sText;

    static C_CarriedScan& Of(void* i_pContext) {
        return *static_cast<C_CarriedScan*>(static_cast<xmlParserCtxtPtr>(i_pContext)->_private);
    }
    static void OnStart(void* i_pContext, const xmlChar* i_pLocal, const xmlChar*, const xmlChar*,
                        int, const xmlChar**, int, int, const xmlChar**) {
        C_CarriedScan& oScan = Of(i_pContext);
        ++oScan.m_iDepth;
        if (oScan.m_iDepth == 2 &&
            xmlStrEqual(i_pLocal,
                        reinterpret_cast<const xmlChar*>(tracemanager::names::kUnparsedElement))) {
            oScan.m_iCarried = oScan.m_iDepth;
            oScan.m_sText.clear();
        }
    }
    static void OnEnd(void* i_pContext, const xmlChar*, const xmlChar*, const xmlChar*) {
        C_CarriedScan& oScan = Of(i_pContext);
        if (oScan.m_iCarried != 0 && oScan.m_iDepth == oScan.m_iCarried) {
            oScan.m_iCarried = 0;
            oScan.m_fnCarried(oScan.m_sText);
            oScan.m_sText.clear();
        }
        --oScan.m_iDepth;
    }
    static void OnText(void* i_pContext, const xmlChar* i_pText, int i_iLength) {
        C_CarriedScan& oScan = Of(i_pContext);
        if (oScan.m_iCarried != 0 && oScan.m_bWantText) {
            oScan.m_sText.append(reinterpret_cast<const char*>(i_pText),
                                 static_cast<std::size_t>(i_iLength));
        }
    }
};

struct C_CloseFile {
    void operator()(std::FILE* i_pFile) const { std::fclose(i_pFile); }
};

// Calls i_fnCarried with the text of each carried record (its text only when i_bWantText).
void ScanCarried(const std::string& i_sTraceFile, bool i_bWantText,
                 const std::function<void(const std::string&)>& i_fnCarried) {
    std::unique_ptr<std::FILE, C_CloseFile> pFile(std::fopen(i_sTraceFile.c_str(), "rb"));
    if (!pFile) {
        return;
    }
    xmlSAXHandler oHandler;
    std::memset(&oHandler, 0, sizeof oHandler);
    oHandler.initialized = XML_SAX2_MAGIC;
    oHandler.startElementNs = C_CarriedScan::OnStart;
    oHandler.endElementNs = C_CarriedScan::OnEnd;
    oHandler.characters = C_CarriedScan::OnText;
    oHandler.cdataBlock = C_CarriedScan::OnText;
    oHandler.serror = IgnoreError;
    C_CarriedScan oScan;
    oScan.m_bWantText = i_bWantText;
    oScan.m_fnCarried = i_fnCarried;
    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> pContext(
        xmlCreatePushParserCtxt(&oHandler, nullptr, nullptr, 0, i_sTraceFile.c_str()),
        FreePushParser);
    if (!pContext) {
        return;
    }
    pContext->_private = &oScan;
    xmlCtxtUseOptions(pContext.get(), kParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    C_ParseBatch oBatch;
    std::vector<char> vecChunk(std::size_t{256} * 1024);
    std::size_t uiRead = 0;
    while ((uiRead = std::fread(vecChunk.data(), 1, vecChunk.size(), pFile.get())) > 0) {
        if (oBatch.Add(pContext.get(), vecChunk.data(), uiRead) &&
            oBatch.HandTo(pContext.get(), false) != 0) {
            return;
        }
    }
    oBatch.HandTo(pContext.get(), true);
}

} // namespace

bool IsWellFormedContent(const std::string& i_sText) {
    const std::string sDocument = "<r>" + i_sText + "</r>";
    xmlDocPtr pDoc =
        xmlReadMemory(sDocument.data(), static_cast<int>(sDocument.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    const bool bWellFormed = pDoc != nullptr;
    xmlFreeDoc(pDoc);
    return bWellFormed;
}

std::size_t CountUnparsedRecords(const std::string& i_sTraceFile) {
    std::size_t uiCarried = 0;
    ScanCarried(i_sTraceFile, false, [&](const std::string&) { ++uiCarried; });
    return uiCarried;
}

std::vector<bool> UnparsedRecordsHolding(const std::string& i_sTraceFile,
                                         const std::vector<std::string>& i_vecTexts) {
    std::vector<bool> vecCarried(i_vecTexts.size(), false);
    ScanCarried(i_sTraceFile, true, [&](const std::string& i_sText) {
        for (std::size_t uiText = 0; uiText < i_vecTexts.size(); ++uiText) {
            vecCarried[uiText] =
                vecCarried[uiText] || (!i_vecTexts[uiText].empty() &&
                                       i_sText.find(i_vecTexts[uiText]) != std::string::npos);
        }
    });
    return vecCarried;
}

} // namespace tracectl
