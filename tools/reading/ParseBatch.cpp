// Bytes for a libxml2 push parser, gathered while it is inside one large construct.
#include "ParseBatch.h"

#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>

namespace tracectl {

namespace {

// What the parser may hold unparsed and still get every piece at once.
constexpr std::size_t kSmallHold = std::size_t{64} * 1024;
// A batch goes to the parser at this size whatever it holds: xmlParseChunk takes an int.
constexpr std::size_t kLargestBatch = std::size_t{1} << 30;

std::size_t HeldBytes(xmlParserCtxtPtr i_pContext) {
    const xmlParserInputPtr pInput = i_pContext != nullptr ? i_pContext->input : nullptr;
    if (pInput == nullptr || pInput->cur == nullptr || pInput->end == nullptr ||
        pInput->end < pInput->cur) {
        return 0;
    }
    return static_cast<std::size_t>(pInput->end - pInput->cur);
}

} // namespace

bool C_ParseBatch::Add(xmlParserCtxtPtr i_pContext, const char* i_pBytes, std::size_t i_uiLength) {
    m_sBytes.append(i_pBytes, i_uiLength);
    const std::size_t uiHeld = HeldBytes(i_pContext);
    return uiHeld < kSmallHold || m_sBytes.size() >= uiHeld || m_sBytes.size() >= kLargestBatch;
}

void C_ParseBatch::Clear() {
    m_sBytes.clear();
    // What one large construct took is given back.
    if (m_sBytes.capacity() > 4 * kSmallHold) {
        std::string().swap(m_sBytes);
    }
}

int C_ParseBatch::HandTo(xmlParserCtxtPtr i_pContext, bool i_bTerminate) {
    std::size_t uiDone = 0;
    int iAnswer = 0;
    do {
        const std::size_t uiPiece = std::min(m_sBytes.size() - uiDone, kLargestBatch);
        const bool bLast = uiDone + uiPiece == m_sBytes.size();
        iAnswer = xmlParseChunk(i_pContext, m_sBytes.data() + uiDone, static_cast<int>(uiPiece),
                                i_bTerminate && bLast ? 1 : 0);
        uiDone += uiPiece;
    } while (iAnswer == 0 && uiDone < m_sBytes.size());
    Clear();
    return iAnswer;
}

void FreePushParser(xmlParserCtxtPtr i_pContext) {
    if (i_pContext == nullptr) {
        return;
    }
    if (i_pContext->myDoc != nullptr) {
        xmlFreeDoc(i_pContext->myDoc);
        i_pContext->myDoc = nullptr;
    }
    xmlFreeParserCtxt(i_pContext);
}

} // namespace tracectl
