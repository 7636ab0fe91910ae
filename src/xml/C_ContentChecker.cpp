// Tells whether lines of a log file are well-formed XML content, with libxml2's push parser.
#include "xml/C_ContentChecker.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace {

// The element around the lines. Lines that close it early leave content after the document's
// root element, which is a fault as well.
const char kOpen[] = "<Lines>";
const char kClose[] = "</Lines>";
// A stretch is read with its end on a line of its own, so that a fault that only the end shows
// (an element left open) is not taken for one of the last line.
const char kCloseOnItsLine[] = "\n</Lines>";

// xmlParseChunk takes an int count.
constexpr std::size_t kLargestChunk = 1u << 30;

constexpr int kNoEvent = INT_MIN;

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

C_ContentChecker::Events& EventsOf(void* i_pContext) {
    return *static_cast<C_ContentChecker::Events*>(
        static_cast<xmlParserCtxtPtr>(i_pContext)->_private);
}

int LineOf(void* i_pContext) {
    const xmlParserInputPtr pInput = static_cast<xmlParserCtxtPtr>(i_pContext)->input;
    return pInput != nullptr ? pInput->line : 0;
}

void NoteDepth(void* i_pContext) {
    C_ContentChecker::Events& oEvents = EventsOf(i_pContext);
    const int iLine = LineOf(i_pContext);
    if (iLine >= 0 && static_cast<std::size_t>(iLine) < oEvents.m_vecDepthAtLine.size()) {
        oEvents.m_vecDepthAtLine[static_cast<std::size_t>(iLine)] = oEvents.m_iDepth;
    }
}

void OnStart(void* i_pContext, const xmlChar*, const xmlChar**) {
    ++EventsOf(i_pContext).m_iDepth;
    NoteDepth(i_pContext);
}

void OnEnd(void* i_pContext, const xmlChar*) {
    --EventsOf(i_pContext).m_iDepth;
    NoteDepth(i_pContext);
}

void OnFault(void* i_pContext, const char*, ...) {
    C_ContentChecker::Events& oEvents = EventsOf(i_pContext);
    if (oEvents.m_iFaultLine < 0) {
        oEvents.m_iFaultLine = LineOf(i_pContext);
    }
}

xmlSAXHandler MakeReadingHandlers() {
    xmlSAXHandler oHandlers = MakeSilentHandlers();
    oHandlers.startElement = OnStart;
    oHandlers.endElement = OnEnd;
    oHandlers.error = OnFault;
    oHandlers.fatalError = OnFault;
    return oHandlers;
}

xmlParserCtxtPtr MakeContext(xmlSAXHandler i_oHandlers) {
    return xmlCreatePushParserCtxt(&i_oHandlers, nullptr, nullptr, 0, nullptr);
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

template <typename T_Iterator>
bool IsWholeContent(xmlParserCtxtPtr io_pContext, T_Iterator i_itFirst, T_Iterator i_itEnd) {
    Restart(io_pContext);
    for (T_Iterator itLine = i_itFirst; itLine != i_itEnd; ++itLine) {
        if (!Feed(io_pContext, *itLine)) {
            return false;
        }
    }
    xmlParseChunk(io_pContext, kClose, sizeof(kClose) - 1, 1);
    return io_pContext->wellFormed != 0;
}

std::size_t LineFeeds(const std::string& i_sLine) {
    return static_cast<std::size_t>(std::count(i_sLine.begin(), i_sLine.end(), '\n'));
}

} // namespace

C_ContentChecker::C_ContentChecker()
    : m_pWhole(MakeContext(MakeSilentHandlers())), m_pReading(MakeContext(MakeReadingHandlers())) {
    if (m_pReading != nullptr) {
        m_pReading->_private = &m_oEvents;
    }
}

C_ContentChecker::~C_ContentChecker() {
    if (m_pWhole != nullptr) {
        xmlFreeParserCtxt(m_pWhole);
    }
    if (m_pReading != nullptr) {
        xmlFreeParserCtxt(m_pReading);
    }
}

bool C_ContentChecker::IsReady() const {
    return m_pWhole != nullptr && m_pReading != nullptr;
}

bool C_ContentChecker::IsWellFormed(const std::deque<std::string>& i_dqLines, std::size_t i_uiFirst,
                                    std::size_t i_uiCount) {
    const auto itFirst = i_dqLines.begin() + static_cast<std::ptrdiff_t>(i_uiFirst);
    return IsReady() &&
           IsWholeContent(m_pWhole, itFirst, itFirst + static_cast<std::ptrdiff_t>(i_uiCount));
}

bool C_ContentChecker::IsWellFormed(const std::vector<std::string>& i_vecLines) {
    return IsReady() && IsWholeContent(m_pWhole, i_vecLines.begin(), i_vecLines.end());
}

C_ContentChecker::StretchReading
C_ContentChecker::ReadStretch(const std::vector<std::string>& i_vecLines) {
    StretchReading oReading;
    if (!IsReady() || i_vecLines.empty()) {
        oReading.m_uiFault = 0;
        return oReading;
    }
    // The parser counts lines from 1; line i of the stretch ends on parser line aiLastLine[i].
    std::vector<std::size_t> vecLastLine;
    std::size_t uiLine = 1;
    for (const std::string& sLine : i_vecLines) {
        const std::size_t uiFeeds = LineFeeds(sLine);
        const bool bEndsWithFeed = !sLine.empty() && sLine.back() == '\n';
        vecLastLine.push_back(uiLine + uiFeeds - (bEndsWithFeed ? 1 : 0));
        uiLine += uiFeeds;
    }
    m_oEvents = Events();
    m_oEvents.m_vecDepthAtLine.assign(vecLastLine.back() + 3, kNoEvent);
    Restart(m_pReading);
    for (const std::string& sLine : i_vecLines) {
        if (!Feed(m_pReading, sLine)) {
            break;
        }
    }
    if (m_pReading->wellFormed != 0) {
        xmlParseChunk(m_pReading, kCloseOnItsLine, sizeof(kCloseOnItsLine) - 1, 1);
    }

    std::size_t uiFaultLine = kNone;
    if (m_oEvents.m_iFaultLine >= 0) {
        uiFaultLine = static_cast<std::size_t>(m_oEvents.m_iFaultLine);
        const auto itLine = std::lower_bound(vecLastLine.begin(), vecLastLine.end(), uiFaultLine);
        if (itLine != vecLastLine.end()) {
            oReading.m_uiFault = static_cast<std::size_t>(itLine - vecLastLine.begin());
        }
    }
    // The depth of the lines' own root element is 1.
    int iDepth = 1;
    std::size_t uiParserLine = 1;
    for (std::size_t uiIndex = 0; uiIndex < vecLastLine.size(); ++uiIndex) {
        if (oReading.m_uiFault != kNone && uiIndex >= oReading.m_uiFault) {
            break;
        }
        for (; uiParserLine <= vecLastLine[uiIndex]; ++uiParserLine) {
            if (m_oEvents.m_vecDepthAtLine[uiParserLine] != kNoEvent) {
                iDepth = m_oEvents.m_vecDepthAtLine[uiParserLine];
            }
        }
        if (uiIndex > 0 && iDepth == 1) {
            oReading.m_uiClosed = uiIndex;
            break;
        }
    }
    return oReading;
}
