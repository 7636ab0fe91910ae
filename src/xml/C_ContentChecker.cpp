// Tells whether lines of a log file are well-formed XML content, with libxml2's push parser.
#include "xml/C_ContentChecker.h"

#include <algorithm>

namespace {

// The element around the lines. Lines that close it early leave content after the document's
// root element, which is a fault as well.
const char kOpen[] = "<Lines>";
const char kClose[] = "</Lines>";

// xmlParseChunk takes an int count.
constexpr std::size_t kLargestChunk = 1u << 30;

void NoMessage(void*, const char*, ...) {}

// SAX version 1 as the translator parses, without any handler that builds a tree.
xmlSAXHandler MakeSilentHandlers() {
    xmlSAXHandler oHandlers{};
    oHandlers.warning = NoMessage;
    oHandlers.error = NoMessage;
    oHandlers.fatalError = NoMessage;
    oHandlers.initialized = 0;
    return oHandlers;
}

xmlParserCtxtPtr MakeContext() {
    xmlSAXHandler oHandlers = MakeSilentHandlers();
    return xmlCreatePushParserCtxt(&oHandlers, nullptr, nullptr, 0, nullptr);
}

/// Starts a document whose root element is to hold the lines. The options as the translator's:
/// no size limit, no network.
void Restart(xmlParserCtxtPtr io_pContext) {
    xmlCtxtResetPush(io_pContext, kOpen, sizeof(kOpen) - 1, nullptr, "UTF-8");
    xmlCtxtUseOptions(io_pContext, XML_PARSE_HUGE | XML_PARSE_NONET);
}

bool Feed(xmlParserCtxtPtr io_pContext, const std::string& i_sBytes) {
    std::size_t uiPos = 0;
    do {
        const std::size_t uiCount = std::min(kLargestChunk, i_sBytes.size() - uiPos);
        xmlParseChunk(io_pContext, i_sBytes.data() + uiPos, static_cast<int>(uiCount), 0);
        uiPos += uiCount;
    } while (uiPos < i_sBytes.size() && io_pContext->wellFormed != 0);
    return io_pContext->wellFormed != 0;
}

} // namespace

C_ContentChecker::C_ContentChecker() : m_pWhole(MakeContext()), m_pStretch(MakeContext()) {}

C_ContentChecker::~C_ContentChecker() {
    if (m_pWhole != nullptr) {
        xmlFreeParserCtxt(m_pWhole);
    }
    if (m_pStretch != nullptr) {
        xmlFreeParserCtxt(m_pStretch);
    }
}

bool C_ContentChecker::IsReady() const {
    return m_pWhole != nullptr && m_pStretch != nullptr;
}

bool C_ContentChecker::IsWellFormed(const std::deque<std::string>& i_dqLines, std::size_t i_uiFirst,
                                    std::size_t i_uiCount) {
    if (!IsReady()) {
        return false;
    }
    Restart(m_pWhole);
    for (std::size_t uiLine = i_uiFirst; uiLine < i_uiFirst + i_uiCount; ++uiLine) {
        if (!Feed(m_pWhole, i_dqLines[uiLine])) {
            return false;
        }
    }
    xmlParseChunk(m_pWhole, kClose, sizeof(kClose) - 1, 1);
    return m_pWhole->wellFormed != 0;
}

void C_ContentChecker::StartStretch() {
    if (IsReady()) {
        Restart(m_pStretch);
    }
}

bool C_ContentChecker::GrowStretch(const std::string& i_sLine) {
    return IsReady() && Feed(m_pStretch, i_sLine);
}

bool C_ContentChecker::IsStretchBalanced() const {
    // The root element holding the lines is the one open element of a balanced stretch.
    return IsReady() && m_pStretch->nameNr <= 1;
}
