// The check of a sealed trace's seal through libxml2's push parser, with handlers of our own
// that keep no tree: the elements before the first Record are the header records, each Record
// after them a record, the "vaultix-seal" instruction the closing seal.
#include "SealCheck.h"

#include "CipherKey.h"
#include "ParseBatch.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstddef>
#include <cstring>

namespace tracectl {

using traceseal::C_SealResult;
using traceseal::C_SealVerifier;
using traceseal::E_RecordMark;
using traceseal::E_SealStatus;

namespace {

// A record text longer than the longest token cannot be one: it is clear text, not kept.
constexpr std::size_t kMaxTokenText = std::size_t{17} * 1024 * 1024;
// Header records are small and canonicalised whole; one larger or deeper than these is not the
// library's, and is digested as a mark that no header record has.
constexpr std::size_t kMaxHeaderRecord = std::size_t{1024} * 1024;
constexpr int kMaxHeaderDepth = 64;
// Text that no token is: a record with elements in it is clear.
const char kElementsMark[] = "<>";
const char kHeaderOverMark[] = "\x01header record too large or too deep";

C_SealVerifier::Key KeyOf(const C_CipherKey& i_oKey) {
    C_SealVerifier::Key aKey;
    std::memcpy(aKey.data(), i_oKey.Bytes(), aKey.size());
    return aKey;
}

std::string Chars(const xmlChar* i_pText) {
    return i_pText != nullptr ? reinterpret_cast<const char*>(i_pText) : std::string();
}

void AppendEscaped(std::string& io_sOut, const char* i_pText, std::size_t i_uiLength) {
    for (std::size_t i = 0; i < i_uiLength; ++i) {
        switch (i_pText[i]) {
        case '&':
            io_sOut += "&amp;";
            break;
        case '<':
            io_sOut += "&lt;";
            break;
        case '>':
            io_sOut += "&gt;";
            break;
        case '"':
            io_sOut += "&quot;";
            break;
        case '\r':
            io_sOut += "&#xD;";
            break;
        default:
            io_sOut += i_pText[i];
        }
    }
}

std::string QName(const xmlChar* i_pPrefix, const xmlChar* i_pLocal) {
    return i_pPrefix != nullptr ? Chars(i_pPrefix) + ":" + Chars(i_pLocal) : Chars(i_pLocal);
}

void Silent(void*, xmlErrorPtr) {}

} // namespace

struct C_SealCheck::C_State {
    explicit C_State(const C_CipherKey& i_oKey) : m_oVerifier(KeyOf(i_oKey)) {}

    C_SealVerifier m_oVerifier;
    xmlParserCtxtPtr m_pContext = nullptr;
    bool m_bStopped = false; ///< XML stopped reading: not well-formed
    int m_iErrorLine = 0;
    C_ParseBatch m_oBatch;

    /// The batch handed to the parser; a parse error stops the reading.
    void Parse(bool i_bTerminate);
    int m_iDepth = 0;        ///< of the element being read, 0 for the root
    bool m_bContent = false; ///< the first Record came
    // The record (or header record) at depth 1 being read.
    bool m_bInRecord = false;
    bool m_bInHeader = false;
    std::string m_sLevel, m_sLogger, m_sText;
    bool m_bElements = false;
    bool m_bEvent = false;        ///< the record is an XMLLayout event
    bool m_bMaybeHeader = false;  ///< a Record or event before the content: may wrap a header
    bool m_bHeaderLogger = false; ///< its logger is the header's
    bool m_bInMessage = false;    ///< within the event's message
    bool m_bLong = false;
    std::string m_sHeader;
    bool m_bHeaderOver = false;
    bool m_bClosingSeen = false;
    std::string m_sMarks;

    void Start(const xmlChar* i_pLocal, const xmlChar* i_pPrefix, int i_iNamespaces,
               const xmlChar** i_ppNamespaces, int i_iAttributes, const xmlChar** i_ppAttributes);
    /// A record or header record begins at depth 1.
    void Begin(const xmlChar* i_pLocal, const xmlChar* i_pPrefix);
    void RecordStart(int i_iDepth, const xmlChar* i_pLocal, int i_iAttributes,
                     const xmlChar** i_ppAttributes);
    void HeaderStart(int i_iDepth, const xmlChar* i_pLocal, const xmlChar* i_pPrefix,
                     int i_iNamespaces, const xmlChar** i_ppNamespaces, int i_iAttributes,
                     const xmlChar** i_ppAttributes);
    void End(const xmlChar* i_pLocal, const xmlChar* i_pPrefix);
    /// A record or header record at depth 1 ends: handed to the verifier.
    void EndRecord();
    void Text(const char* i_pText, std::size_t i_uiLength);
    void Instruction(const xmlChar* i_pTarget, const xmlChar* i_pData);
};

void C_SealCheck::C_State::Start(const xmlChar* i_pLocal, const xmlChar* i_pPrefix,
                                 int i_iNamespaces, const xmlChar** i_ppNamespaces,
                                 int i_iAttributes, const xmlChar** i_ppAttributes) {
    const int iDepth = m_iDepth++;
    if (iDepth == 0) {
        return; // the root
    }
    if (iDepth == 1) {
        Begin(i_pLocal, i_pPrefix);
    }
    if (m_bInRecord) {
        RecordStart(iDepth, i_pLocal, i_iAttributes, i_ppAttributes);
        // What a layout's Record wraps before the content may be a header record's markup.
        if (iDepth > 1 && m_bMaybeHeader && !m_bEvent && !m_bHeaderOver) {
            HeaderStart(iDepth - 1, i_pLocal, i_pPrefix, i_iNamespaces, i_ppNamespaces,
                        i_iAttributes, i_ppAttributes);
        }
    } else if (m_bInHeader && !m_bHeaderOver) {
        HeaderStart(iDepth, i_pLocal, i_pPrefix, i_iNamespaces, i_ppNamespaces, i_iAttributes,
                    i_ppAttributes);
    }
}

void C_SealCheck::C_State::Begin(const xmlChar* i_pLocal, const xmlChar* i_pPrefix) {
    // log4cxx's XMLLayout writes a record as an event, its text in the event's message.
    m_bEvent = i_pPrefix != nullptr && Chars(i_pLocal) == "event";
    const bool bRecord = m_bEvent || (i_pPrefix == nullptr && Chars(i_pLocal) == "Record");
    m_bMaybeHeader = bRecord && !m_bContent;
    m_bHeaderLogger = false;
    m_bInRecord = m_bContent || bRecord;
    m_bInHeader = !m_bInRecord;
    m_sText.clear();
    m_sHeader.clear();
    m_bElements = false;
    m_bLong = false;
    m_bHeaderOver = false;
    m_sLevel.clear();
    m_sLogger.clear();
}

void C_SealCheck::C_State::RecordStart(int i_iDepth, const xmlChar* i_pLocal, int i_iAttributes,
                                       const xmlChar** i_ppAttributes) {
    if (i_iDepth == 2 && m_bEvent) {
        m_bInMessage = Chars(i_pLocal) == "message";
        return;
    }
    if (i_iDepth > 1) {
        m_bElements = m_bElements || !m_bEvent || m_bInMessage;
        return;
    }
    // libxml2's attributes come as five pointers: name, prefix, URI, value start, value end.
    for (int i = 0; i < i_iAttributes; ++i) {
        const xmlChar** ppAttribute = i_ppAttributes + std::ptrdiff_t{5} * i;
        if (ppAttribute[1] != nullptr) {
            continue;
        }
        const std::string sName = Chars(ppAttribute[0]);
        const std::string sValue(reinterpret_cast<const char*>(ppAttribute[3]),
                                 static_cast<std::size_t>(ppAttribute[4] - ppAttribute[3]));
        if (sName == "level") {
            m_sLevel = sValue;
        } else if (sName == "logger") {
            m_sLogger = sValue;
            m_bHeaderLogger = sValue.find("Header") != std::string::npos;
        }
    }
}

void C_SealCheck::C_State::HeaderStart(int i_iDepth, const xmlChar* i_pLocal,
                                       const xmlChar* i_pPrefix, int i_iNamespaces,
                                       const xmlChar** i_ppNamespaces, int i_iAttributes,
                                       const xmlChar** i_ppAttributes) {
    if (i_iDepth > kMaxHeaderDepth) {
        m_bHeaderOver = true;
        return;
    }
    m_sHeader += "<" + QName(i_pPrefix, i_pLocal);
    for (int i = 0; i < i_iNamespaces; ++i) {
        const xmlChar* pPrefix = i_ppNamespaces[std::ptrdiff_t{2} * i];
        const std::string sURI = Chars(i_ppNamespaces[std::ptrdiff_t{2} * i + 1]);
        m_sHeader += pPrefix != nullptr ? " xmlns:" + Chars(pPrefix) + "=\"" : " xmlns=\"";
        AppendEscaped(m_sHeader, sURI.data(), sURI.size());
        m_sHeader += '"';
    }
    for (int i = 0; i < i_iAttributes; ++i) {
        const xmlChar** ppAttribute = i_ppAttributes + std::ptrdiff_t{5} * i;
        m_sHeader += " " + QName(ppAttribute[1], ppAttribute[0]) + "=\"";
        AppendEscaped(m_sHeader, reinterpret_cast<const char*>(ppAttribute[3]),
                      static_cast<std::size_t>(ppAttribute[4] - ppAttribute[3]));
        m_sHeader += '"';
    }
    m_sHeader += '>';
    m_bHeaderOver = m_sHeader.size() > kMaxHeaderRecord;
}

void C_SealCheck::C_State::End(const xmlChar* i_pLocal, const xmlChar* i_pPrefix) {
    const int iDepth = --m_iDepth;
    if (iDepth < 1) {
        return;
    }
    const bool bWrapped = m_bInRecord && m_bMaybeHeader && !m_bEvent && iDepth > 1;
    if ((m_bInHeader || bWrapped) && !m_bHeaderOver && iDepth <= kMaxHeaderDepth) {
        m_sHeader += "</" + QName(i_pPrefix, i_pLocal) + ">";
        m_bHeaderOver = m_sHeader.size() > kMaxHeaderRecord;
    }
    if (iDepth == 2) {
        m_bInMessage = false;
    }
    if (iDepth == 1) {
        EndRecord();
    }
}

void C_SealCheck::C_State::EndRecord() {
    // A Record or event before the content is a header record when its logger is the header's,
    // or, for a layout that writes neither level nor logger, when it wraps markup.
    const bool bWrappedHeader =
        m_bMaybeHeader &&
        (m_bHeaderLogger || (!m_bEvent && m_bElements && m_sLevel.empty() && m_sLogger.empty()));
    if (bWrappedHeader && m_bEvent) {
        m_oVerifier.HeaderRecord(m_bLong ? std::string(kHeaderOverMark) : m_sText);
    } else if (m_bInHeader || bWrappedHeader) {
        m_oVerifier.HeaderRecord(m_bHeaderOver ? std::string(kHeaderOverMark) : m_sHeader);
    } else if (m_bInRecord) {
        m_bContent = true;
        const bool bClear = m_bElements || m_bLong;
        const E_RecordMark eMark =
            m_oVerifier.Record(m_sLevel, m_sLogger, bClear ? std::string(kElementsMark) : m_sText)
                .m_eMark;
        m_sMarks.push_back(eMark == E_RecordMark::kSealed  ? 's'
                           : eMark == E_RecordMark::kClear ? 'c'
                                                           : 'r');
    }
    m_sText.clear();
    m_sText.shrink_to_fit();
    m_sHeader.clear();
    m_bInHeader = false;
    m_bInRecord = false;
    m_bMaybeHeader = false;
}

void C_SealCheck::C_State::Text(const char* i_pText, std::size_t i_uiLength) {
    if (m_bInRecord) {
        const bool bOwnText = m_bEvent ? m_bInMessage && m_iDepth == 3 : m_iDepth == 2;
        if (bOwnText && !m_bLong) {
            m_bLong = m_sText.size() + i_uiLength > kMaxTokenText;
            if (m_bLong) {
                m_sText.clear();
                m_sText.shrink_to_fit();
            } else {
                m_sText.append(i_pText, i_uiLength);
            }
        }
        if (m_bMaybeHeader && !m_bEvent && m_iDepth > 2 && !m_bHeaderOver) {
            AppendEscaped(m_sHeader, i_pText, i_uiLength);
            m_bHeaderOver = m_sHeader.size() > kMaxHeaderRecord;
        }
    } else if (m_bInHeader && !m_bHeaderOver) {
        AppendEscaped(m_sHeader, i_pText, i_uiLength);
        m_bHeaderOver = m_sHeader.size() > kMaxHeaderRecord;
    }
}

void C_SealCheck::C_State::Instruction(const xmlChar* i_pTarget, const xmlChar* i_pData) {
    if (Chars(i_pTarget) == "vaultix-seal") {
        m_bClosingSeen = true;
        m_oVerifier.Closing(Chars(i_pData));
    }
}

namespace {

C_SealCheck::C_State& StateOf(void* i_pContext) {
    return *static_cast<C_SealCheck::C_State*>(i_pContext);
}

void OnStart(void* i_pContext, const xmlChar* i_pLocal, const xmlChar* i_pPrefix, const xmlChar*,
             int i_iNamespaces, const xmlChar** i_ppNamespaces, int i_iAttributes, int,
             const xmlChar** i_ppAttributes) {
    StateOf(i_pContext)
        .Start(i_pLocal, i_pPrefix, i_iNamespaces, i_ppNamespaces, i_iAttributes, i_ppAttributes);
}

void OnEnd(void* i_pContext, const xmlChar* i_pLocal, const xmlChar* i_pPrefix, const xmlChar*) {
    StateOf(i_pContext).End(i_pLocal, i_pPrefix);
}

void OnText(void* i_pContext, const xmlChar* i_pText, int i_iLength) {
    StateOf(i_pContext)
        .Text(reinterpret_cast<const char*>(i_pText), static_cast<std::size_t>(i_iLength));
}

void OnInstruction(void* i_pContext, const xmlChar* i_pTarget, const xmlChar* i_pData) {
    StateOf(i_pContext).Instruction(i_pTarget, i_pData);
}

} // namespace

C_SealCheck::C_SealCheck(const C_CipherKey& i_oKey) : m_pState(std::make_unique<C_State>(i_oKey)) {
    xmlSAXHandler oHandler;
    std::memset(&oHandler, 0, sizeof oHandler);
    oHandler.initialized = XML_SAX2_MAGIC;
    oHandler.startElementNs = OnStart;
    oHandler.endElementNs = OnEnd;
    oHandler.characters = OnText;
    oHandler.cdataBlock = OnText;
    oHandler.processingInstruction = OnInstruction;
    oHandler.serror = Silent;
    m_pState->m_pContext = xmlCreatePushParserCtxt(&oHandler, m_pState.get(), nullptr, 0, nullptr);
    if (m_pState->m_pContext == nullptr) {
        m_pState->m_bStopped = true;
        return;
    }
    // No network, no entities of the trace's own; depth and size are the library's to choose.
    xmlCtxtUseOptions(m_pState->m_pContext,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

C_SealCheck::~C_SealCheck() {
    FreePushParser(m_pState->m_pContext);
}

void C_SealCheck::C_State::Parse(bool i_bTerminate) {
    if (m_oBatch.HandTo(m_pContext, i_bTerminate) != 0) {
        m_bStopped = true;
        m_iErrorLine = xmlSAX2GetLineNumber(m_pContext);
    }
}

void C_SealCheck::Feed(const char* i_pBytes, std::size_t i_uiLength) {
    C_State& oState = *m_pState;
    if (!oState.m_bStopped && oState.m_oBatch.Add(oState.m_pContext, i_pBytes, i_uiLength)) {
        oState.Parse(false);
    }
}

C_SealResult C_SealCheck::Finish() {
    C_State& oState = *m_pState;
    if (!oState.m_bStopped) {
        oState.Parse(true);
    }
    C_SealResult oResult = oState.m_oVerifier.Finish();
    // A sealed trace XML cannot read to its end may hide records from the seal: it is broken,
    // whatever was seen before.
    if (oState.m_bStopped && oResult.m_eStatus != E_SealStatus::kNotSealed &&
        oResult.m_eStatus != E_SealStatus::kBroken) {
        oResult.m_eStatus = E_SealStatus::kBroken;
        oResult.m_sMessage = "the seal is broken: the trace is not well-formed XML from line " +
                             std::to_string(oState.m_iErrorLine) +
                             ", so the seal vouches for nothing after it";
    }
    return oResult;
}

const std::string& C_SealCheck::Marks() const {
    return m_pState->m_sMarks;
}

} // namespace tracectl
