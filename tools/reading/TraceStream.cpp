// Reading a trace as a stream of records: libxml2's SAX parser fed from the file in chunks.
#include "TraceStream.h"

#include "ParseBatch.h"

#include "TraceNames.h"

#include "ByteCounter.h"
#include "StandardStreams.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace tracectl {

namespace {

// Reads a trace in chunks through libxml2's push parser and gives each record to a RecordSink as
// soon as its end tag is parsed, so that no tree of the whole trace is built. The SAX callbacks
// count depth: the root is 1, a record is an element at 2, and everything deeper goes into the
// record builder. Text directly under the root becomes one row per line. A log without a root gets
// one put around it, both for StreamTrace, which pulls from a byte source, and for
// LogRecordReader, which is given lines piece by piece. Faults and counts gather in a StreamResult
// that the reader holds by reference.
constexpr int kStreamOptions = XML_PARSE_NONET | XML_PARSE_HUGE;
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;
// White space before the first markup is kept to decide what the file is; past this much of
// it, the file is simply parsed.
constexpr std::size_t kPeekBytes = std::size_t{16} * 1024 * 1024;
// The summary shows the header records one by one; past this many, the rest are rows.
constexpr std::uint64_t kHeaderRecordCap = 1000;

const char* Chars(const xmlChar* i_pText) {
    return reinterpret_cast<const char*>(i_pText);
}

// Into o_sName, whose room is kept.
void AssignQualifiedName(std::string& o_sName, const xmlChar* i_pLocalName,
                         const xmlChar* i_pPrefix, const xmlChar* i_pUri) {
    // log4cxx's layout binds "log4j" to its namespace; an event read through another prefix is
    // still one.
    if (i_pUri != nullptr &&
        std::strcmp(Chars(i_pUri), tracemanager::names::kLog4jNamespace) == 0) {
        // The namespace decides, not the prefix: "x:event" bound to this namespace becomes
        // "log4j:event", so later comparisons such as the one with "log4j:message" need a single
        // spelling.
        o_sName.assign("log4j:");
    } else if (i_pPrefix != nullptr) {
        o_sName.assign(Chars(i_pPrefix));
        o_sName.push_back(':');
    } else {
        o_sName.clear();
    }
    o_sName.append(Chars(i_pLocalName));
}

// SAX hands attribute values over as they stand in the document, but for "&", which it writes
// "&#38;" when entities are not substituted. Into o_vecAttributes, whose strings keep their room.
void AssignAttributes(std::vector<std::pair<std::string, std::string>>& o_vecAttributes,
                      int i_iCount, const xmlChar** i_ppAttributes) {
    // Entries that remain after the resize keep their strings and the room in them; surplus ones
    // from a record with more attributes go.
    o_vecAttributes.resize(static_cast<std::size_t>(i_iCount));
    for (int i = 0; i < i_iCount; ++i) {
        // libxml2 passes five pointers for each attribute: local name, prefix, namespace, start of
        // the value and its end. The value is not null-terminated, so its length is the difference
        // of the last two.
        const xmlChar** ppAttribute = i_ppAttributes + std::ptrdiff_t{5} * i;
        auto& oAttribute = o_vecAttributes[static_cast<std::size_t>(i)];
        AssignQualifiedName(oAttribute.first, ppAttribute[0], ppAttribute[1], ppAttribute[2]);
        std::string& sValue = oAttribute.second;
        sValue.assign(Chars(ppAttribute[3]),
                      static_cast<std::size_t>(ppAttribute[4] - ppAttribute[3]));
        // Stepping past the "&" just written keeps it from being read again: "&#38;#38;" becomes
        // "&#38;" and stays so, instead of shrinking to "&".
        for (std::size_t uiPos = 0; (uiPos = sValue.find("&#38;", uiPos)) != std::string::npos;
             ++uiPos) {
            sValue.replace(uiPos, 5, "&");
        }
    }
}

bool IsXmlSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

struct ParserFree {
    void operator()(xmlParserCtxt* i_pContext) const { FreePushParser(i_pContext); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserFree>;

void KeepFirstError(ParseErrors& io_oErrors, const xmlError* i_pError) {
    // An undeclared prefix is the namespace layer's complaint, not a well-formedness error: a
    // trace of log4cxx's XML layout without the namespace declaration is still read.
    if (i_pError == nullptr || i_pError->level < XML_ERR_ERROR ||
        i_pError->domain == XML_FROM_NAMESPACE) {
        return;
    }
    // The count rises with each error, while line and text stay those of the first.
    if (io_oErrors.m_iCount++ == 0) {
        io_oErrors.m_iLine = i_pError->line;
        io_oErrors.m_sMessage = i_pError->message != nullptr ? i_pError->message : "parse error";
        while (!io_oErrors.m_sMessage.empty() &&
               (io_oErrors.m_sMessage.back() == '\n' || io_oErrors.m_sMessage.back() == ' ')) {
            io_oErrors.m_sMessage.pop_back();
        }
    }
}

// The message of a log4j:event, parsed as XML content to read a <Message> or an <Alert> in it.
class MessageReader {
public:
    MessageReader() {
        // A null callback is skipped by libxml2, so everything not set below, comments for
        // instance, is ignored.
        std::memset(&m_oHandler, 0, sizeof m_oHandler);
        // Without this mark libxml2 would use neither the namespace-aware element callbacks nor
        // serror.
        m_oHandler.initialized = XML_SAX2_MAGIC;
        m_oHandler.startElementNs = StartElement;
        m_oHandler.endElementNs = EndElement;
        m_oHandler.characters = Characters;
        m_oHandler.cdataBlock = Characters;
        m_oHandler.serror = Error;
    }

    // Static and with an untyped first parameter, so that it can be handed to DescribeRecord
    // together with the reader it works on.
    static bool Parse(void* io_pReader, const std::string& i_sText, RecordNode& o_oNode) {
        return static_cast<MessageReader*>(io_pReader)->Parse(i_sText, o_oNode);
    }

private:
    // Wraps the text in an <m> element, since a message may hold bare text or several elements;
    // the node given back is that wrapper, and the message's content is its children. On false
    // o_oNode is untouched. "a < b" fails, and so does a text with its own "</m>", since what
    // follows stands behind the root.
    bool Parse(const std::string& i_sText, RecordNode& o_oNode) {
        static const char acOpen[] = "<m>";
        static const char acClose[] = "</m>";
        if (!m_pContext) {
            m_pContext.reset(xmlCreatePushParserCtxt(&m_oHandler, this, nullptr, 0, nullptr));
            if (!m_pContext) {
                return false;
            }
        } else if (xmlCtxtResetPush(m_pContext.get(), nullptr, 0, nullptr, "UTF-8") != 0) {
            return false;
        }
        xmlCtxtUseOptions(m_pContext.get(), kStreamOptions);
        m_oBuilder.Reset();
        m_bFailed = false;
        xmlParseChunk(m_pContext.get(), acOpen, 3, 0);
        xmlParseChunk(m_pContext.get(), i_sText.data(), static_cast<int>(i_sText.size()), 0);
        xmlParseChunk(m_pContext.get(), acClose, 4, 1);
        // The return codes of the three chunks are not looked at; an error in any of them shows
        // here. Unlike KeepFirstError, Error() also counts namespace complaints, so a message with
        // an undeclared prefix is not taken as XML.
        if (m_bFailed || m_pContext->wellFormed == 0) {
            return false;
        }
        o_oNode = std::move(m_oBuilder.Record());
        return true;
    }

    static void StartElement(void* io_pReader, const xmlChar* i_pLocalName,
                             const xmlChar* i_pPrefix, const xmlChar* i_pUri, int, const xmlChar**,
                             int i_iAttributes, int, const xmlChar** i_ppAttributes) {
        RecordTreeBuilder& oBuilder = static_cast<MessageReader*>(io_pReader)->m_oBuilder;
        // Without a node there is nothing to fill in, yet EndElement still reaches the builder for
        // this element.
        if (RecordNode* pNode = oBuilder.OpenElement()) {
            AssignQualifiedName(pNode->m_sName, i_pLocalName, i_pPrefix, i_pUri);
            AssignAttributes(pNode->m_vecAttributes, i_iAttributes, i_ppAttributes);
            oBuilder.ElementFilled();
        }
    }
    static void EndElement(void* io_pReader, const xmlChar*, const xmlChar*, const xmlChar*) {
        static_cast<MessageReader*>(io_pReader)->m_oBuilder.EndElement();
    }
    static void Characters(void* io_pReader, const xmlChar* i_pText, int i_iLength) {
        static_cast<MessageReader*>(io_pReader)
            ->m_oBuilder.Text(Chars(i_pText), static_cast<std::size_t>(i_iLength));
    }
    static void Error(void* io_pReader, xmlErrorPtr i_pError) {
        if (i_pError != nullptr && i_pError->level >= XML_ERR_ERROR) {
            static_cast<MessageReader*>(io_pReader)->m_bFailed = true;
        }
    }

    xmlSAXHandler m_oHandler;
    ParserPtr m_pContext;
    RecordTreeBuilder m_oBuilder;
    bool m_bFailed = false;
};

class TraceReader {
public:
    // Sink and result are kept by reference and must outlive the reader.
    TraceReader(RecordSink& io_oSink, StreamResult& io_oResult)
        : m_oSink(io_oSink), m_oResult(io_oResult) {
        std::memset(&m_oHandler, 0, sizeof m_oHandler);
        m_oHandler.initialized = XML_SAX2_MAGIC;
        m_oHandler.startElementNs = StartElement;
        m_oHandler.endElementNs = EndElement;
        m_oHandler.characters = Characters;
        m_oHandler.cdataBlock = Characters;
        m_oHandler.reference = Reference;
        m_oHandler.entityDecl = EntityDeclaration;
        m_oHandler.serror = Error;
    }

    /// Feeds the whole trace; false when the reading stopped early.
    bool Run(C_ByteSource& io_oSource);
    /// Starts a text of log records, which FeedRecords then reads line by line.
    bool BeginRecords();
    LogRecords FeedRecords(const std::string& i_sLines);

private:
    bool Feed(const char* i_pBytes, std::size_t i_uiLength, bool i_bLast);
    /// After the parser was fed: false once it stopped; a stop without a message gets one.
    bool Parsed();
    // disableSAX is libxml2's sign that no more callbacks will come, after a fatal error or
    // xmlStopParser. Feeding on from there would lose records without a word.
    bool Stopped() const {
        return !m_oResult.m_sRefusal.empty() || !m_oResult.WellFormed() ||
               m_pContext->disableSAX != 0;
    }

    void FlushLine();
    void OnStart(const xmlChar* i_pLocalName, const xmlChar* i_pPrefix, const xmlChar* i_pUri,
                 int i_iAttributes, const xmlChar** i_ppAttributes);
    void OnEnd();
    void OnText(const char* i_pText, std::size_t i_uiLength);
    void EndRecord();

    static void StartElement(void* io_pReader, const xmlChar* i_pLocalName,
                             const xmlChar* i_pPrefix, const xmlChar* i_pUri, int, const xmlChar**,
                             int i_iAttributes, int, const xmlChar** i_ppAttributes) {
        static_cast<TraceReader*>(io_pReader)
            ->OnStart(i_pLocalName, i_pPrefix, i_pUri, i_iAttributes, i_ppAttributes);
    }
    static void EndElement(void* io_pReader, const xmlChar*, const xmlChar*, const xmlChar*) {
        static_cast<TraceReader*>(io_pReader)->OnEnd();
    }
    static void Characters(void* io_pReader, const xmlChar* i_pText, int i_iLength) {
        static_cast<TraceReader*>(io_pReader)
            ->OnText(Chars(i_pText), static_cast<std::size_t>(i_iLength));
    }
    // An entity that is not declared: the document names a DTD that is not read. Shown as it
    // stands.
    static void Reference(void* io_pReader, const xmlChar* i_pName) {
        const std::string sReference = std::string("&") + Chars(i_pName) + ";";
        static_cast<TraceReader*>(io_pReader)->OnText(sReference.data(), sReference.size());
    }
    static void EntityDeclaration(void* io_pReader, const xmlChar* i_pName, int, const xmlChar*,
                                  const xmlChar*, xmlChar*) {
        auto* pReader = static_cast<TraceReader*>(io_pReader);
        // The first declaration gives the message; a later one would not replace it.
        if (pReader->m_oResult.m_sRefusal.empty()) {
            pReader->m_oResult.m_sRefusal = std::string("declares the entity \"") + Chars(i_pName) +
                                            "\" (a finished trace declares none)";
        }
        xmlStopParser(pReader->m_pContext.get());
    }
    static void Error(void* io_pReader, xmlErrorPtr i_pError) {
        KeepFirstError(static_cast<TraceReader*>(io_pReader)->m_oResult.m_oErrors, i_pError);
    }

    RecordSink& m_oSink;
    StreamResult& m_oResult;
    xmlSAXHandler m_oHandler;
    ParserPtr m_pContext;
    MessageReader m_oMessages;
    TraceRecord m_oRow; ///< the row of every record, described into again
    RecordTreeBuilder m_oBuilder;
    // Open elements, the root included: 1 between records, 2 or more inside one.
    int m_iDepth = 0;
    // Set by the first row, be it an element or a line of text; from then on no record counts as a
    // header.
    bool m_bContent = false;
    // The text line under the root gathered so far; it may grow over several callbacks and chunks
    // before its line break comes.
    std::string m_sLine;
    bool m_bLineCut = false;
};

// A document starts with an XML declaration or a document type declaration, or with its one
// root element; a log file, a sequence of records, starts with its first record.
bool LooksLikeRecords(const std::string& i_sStart) {
    std::size_t uiPos = i_sStart.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (uiPos < i_sStart.size() && IsXmlSpace(i_sStart[uiPos])) {
        ++uiPos;
    }
    if (i_sStart.compare(uiPos, 2, "<?") == 0 || i_sStart.compare(uiPos, 2, "<!") == 0) {
        return false;
    }
    const std::string sRoot = std::string("<") + tracemanager::names::kRootElement;
    // The name must end here: a longer name that merely begins like the root's belongs to another
    // element, hence to a record. A start that breaks off right after the name counts as the root.
    if (i_sStart.compare(uiPos, sRoot.size(), sRoot) == 0) {
        const std::size_t uiAfter = uiPos + sRoot.size();
        return !(uiAfter >= i_sStart.size() || IsXmlSpace(i_sStart[uiAfter]) ||
                 i_sStart[uiAfter] == '>' || i_sStart[uiAfter] == '/');
    }
    return true;
}

bool ReadChunk(C_ByteSource& io_oSource, std::vector<char>& io_vecBuffer, std::size_t& o_uiLength,
               std::string& o_sError) {
    return io_oSource.Read(io_vecBuffer.data(), io_vecBuffer.size(), o_uiLength, o_sError);
}

// The outcome is in m_oResult; the return value just says whether the trace was read to its end
// without a fault.
bool TraceReader::Run(C_ByteSource& io_oSource) {
    std::vector<char> vecBuffer(kChunkBytes);
    std::string sStart;
    std::size_t uiLength = 0;
    std::string sError;
    bool bEnd = false;
    // What the file is, decided on its first bytes: they are held until there is markup.
    while (!bEnd && (sStart.size() < 64 || IsBlank(sStart)) && sStart.size() < kPeekBytes) {
        if (!ReadChunk(io_oSource, vecBuffer, uiLength, sError)) {
            m_oResult.m_sReadError = sError;
            return false;
        }
        // A successful read of no bytes is the end of the input. The same rule ends the loop
        // further down.
        bEnd = uiLength == 0;
        sStart.append(vecBuffer.data(), uiLength);
    }
    if (bEnd && IsBlank(sStart)) {
        m_oResult.m_bEmpty = true;
        return false;
    }
    m_oResult.m_bRecordsFile = LooksLikeRecords(sStart);
    std::string sFirst = sStart;
    if (m_oResult.m_bRecordsFile) {
        const std::size_t uiMark = sStart.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        // The opening tag adds no line break, so reported line numbers stay those of the file. The
        // byte-order mark goes, as it would be content inside the root.
        sFirst = std::string("<") + tracemanager::names::kRootElement + ">" + sStart.substr(uiMark);
    }
    // libxml2 tells the encoding from the first four bytes.
    const std::size_t uiHead = std::min<std::size_t>(4, sFirst.size());
    // Creating the context stores these bytes without parsing them, so the options set next hold
    // from the first markup on.
    m_pContext.reset(xmlCreatePushParserCtxt(&m_oHandler, this, sFirst.data(),
                                             static_cast<int>(uiHead), nullptr));
    if (!m_pContext) {
        m_oResult.m_sReadError = "out of memory";
        return false;
    }
    xmlCtxtUseOptions(m_pContext.get(), kStreamOptions);
    if (!Feed(sFirst.data() + uiHead, sFirst.size() - uiHead, false)) {
        return false;
    }
    // Swapping with an empty string gives the memory back; clear() would hold on to it, 16 MB or
    // more after a long blank start, for the whole reading.
    std::string().swap(sStart);
    std::string().swap(sFirst);
    C_ParseBatch oBatch;
    while (!bEnd) {
        if (!ReadChunk(io_oSource, vecBuffer, uiLength, sError)) {
            m_oResult.m_sReadError = sError;
            return false;
        }
        bEnd = uiLength == 0;
        // The parser's state is looked at after each hand-over, so a refused or broken trace stops
        // here and the rest is not read.
        if (!bEnd && oBatch.Add(m_pContext.get(), vecBuffer.data(), uiLength)) {
            oBatch.HandTo(m_pContext.get(), false);
            if (!Parsed()) {
                return false;
            }
        }
    }
    // Closes the root that was added at the start, before the last hand-over; without it every log
    // file would end as malformed.
    if (m_oResult.m_bRecordsFile) {
        oBatch.Add(m_pContext.get(), "</", 2);
        oBatch.Add(m_pContext.get(), tracemanager::names::kRootElement,
                   std::strlen(tracemanager::names::kRootElement));
        oBatch.Add(m_pContext.get(), ">", 1);
    }
    oBatch.HandTo(m_pContext.get(), true);
    return Parsed();
}

// The opening tag is merely stored here and gets parsed with the first lines that FeedRecords
// brings.
bool TraceReader::BeginRecords() {
    m_oResult.m_bRecordsFile = true;
    const std::string sOpen = std::string("<") + tracemanager::names::kRootElement + ">";
    m_pContext.reset(xmlCreatePushParserCtxt(&m_oHandler, this, sOpen.data(),
                                             static_cast<int>(sOpen.size()), nullptr));
    if (!m_pContext) {
        return false;
    }
    xmlCtxtUseOptions(m_pContext.get(), kStreamOptions);
    return true;
}

LogRecords TraceReader::FeedRecords(const std::string& i_sLines) {
    if (!Feed(i_sLines.data(), i_sLines.size(), false)) {
        return LogRecords::kMalformed;
    }
    // A depth above 1 means that a record is still open: a first line "<a>" leaves depth 2, and a
    // later "</a>" brings it back to 1. The same reader must then get the following lines. Records
    // closed before that have already reached the sink.
    if (m_iDepth > 1) {
        return LogRecords::kIncomplete;
    }
    // The end of the root flushes a last text record that the parser still holds.
    const std::string sClose = std::string("</") + tracemanager::names::kRootElement + ">";
    // This ends the document, so the reader cannot be fed again after either result.
    return Feed(sClose.data(), sClose.size(), true) ? LogRecords::kComplete
                                                    : LogRecords::kMalformed;
}

bool TraceReader::Feed(const char* i_pBytes, std::size_t i_uiLength, bool i_bLast) {
    // libxml2 takes chunks of at most INT_MAX bytes; these (a trace's start, a log's lines) are
    // far smaller.
    xmlParseChunk(m_pContext.get(), i_pBytes, static_cast<int>(i_uiLength), i_bLast ? 1 : 0);
    return Parsed();
}

bool TraceReader::Parsed() {
    // A refusal carries its own message and is left alone. An undeclared prefix does not lead
    // here, since libxml2 notes it apart from wellFormed.
    if (m_oResult.m_sRefusal.empty() && m_pContext->wellFormed == 0 && m_oResult.WellFormed()) {
        // Stopped without a message: say at least where.
        m_oResult.m_oErrors.m_iCount = 1;
        m_oResult.m_oErrors.m_iLine = xmlSAX2GetLineNumber(m_pContext.get());
        m_oResult.m_oErrors.m_sMessage = "parse error";
    }
    return !Stopped();
}

// Makes a row of the gathered line, at a line break, before a record starts and at the end of the
// root. A blank line gives no row and leaves m_bContent alone, so the white space between header
// records does not end the header.
void TraceReader::FlushLine() {
    if (!IsBlank(m_sLine)) {
        m_bContent = true;
        TraceRecord oRow = DescribeTextRecord(m_sLine);
        if (m_oSink.WantsMarkup()) {
            oRow.m_sXml = oRow.m_sText;
        }
        if (m_bLineCut) {
            oRow.m_uiMarks |= kRowCut;
        }
        ++m_oResult.m_uiRows;
        m_oSink.TakeRow(oRow);
    }
    m_sLine.clear();
    m_bLineCut = false;
}

void TraceReader::OnStart(const xmlChar* i_pLocalName, const xmlChar* i_pPrefix,
                          const xmlChar* i_pUri, int i_iAttributes,
                          const xmlChar** i_ppAttributes) {
    ++m_iDepth;
    // Text standing before the record on the same line becomes a row first, which keeps the order
    // of the trace: "abc<a/>" gives the row "abc", then the record.
    if (m_iDepth == 2) {
        FlushLine();
        m_oBuilder.Reset();
    }
    // The root's name and attributes are not part of any record.
    if (m_iDepth < 2) {
        return;
    }
    // Set in the builder's own node: its strings keep their room from one record to the next.
    if (RecordNode* pNode = m_oBuilder.OpenElement()) {
        AssignQualifiedName(pNode->m_sName, i_pLocalName, i_pPrefix, i_pUri);
        AssignAttributes(pNode->m_vecAttributes, i_iAttributes, i_ppAttributes);
        m_oBuilder.ElementFilled();
    }
}

// The order counts: the builder closes its element before EndRecord reads the finished record, and
// the depth drops last because the tests are about the element that is ending.
void TraceReader::OnEnd() {
    if (m_iDepth >= 2) {
        m_oBuilder.EndElement();
    }
    if (m_iDepth == 2) {
        EndRecord();
    } else if (m_iDepth == 1) {
        // A last line without a line break would otherwise be lost.
        FlushLine();
    }
    --m_iDepth;
}

// libxml2 may split one run of text over several calls, so nothing here relies on a call holding a
// whole line.
void TraceReader::OnText(const char* i_pText, std::size_t i_uiLength) {
    if (m_iDepth >= 2) {
        m_oBuilder.Text(i_pText, i_uiLength);
        return;
    }
    if (m_iDepth != 1) {
        return;
    }
    // Text records without markup: one record per line.
    for (std::size_t uiPos = 0; uiPos < i_uiLength; ++uiPos) {
        if (i_pText[uiPos] == '\n') {
            FlushLine();
        } else if (m_sLine.size() < kRecordByteCap) {
            m_sLine.push_back(i_pText[uiPos]);
        } else {
            // Bytes past the cap are dropped up to the next line break, so the line after it
            // starts afresh and the memory for one line stays bounded.
            m_bLineCut = true;
        }
    }
}

// A header record that a layout wrapped is shown as what it wraps: o_oParsed holds what a
// log4j event's message parses to, for as long as the result is shown.
const RecordNode& ShownHeader(const RecordNode& i_oRecord, MessageReader& io_oMessages,
                              RecordNode& o_oParsed) {
    // The result points into i_oRecord or into o_oParsed and copies nothing. A wrapper without an
    // element inside, or a message that does not parse, is shown as it stands.
    const RecordNode* pShown = &i_oRecord;
    if (i_oRecord.m_sName == tracemanager::names::kRecordElement) {
        const RecordNode* pWrapped = FirstElement(i_oRecord.m_vecChildren);
        return pWrapped != nullptr ? *pWrapped : i_oRecord;
    }
    if (!IsLog4jEvent(i_oRecord)) {
        return i_oRecord;
    }
    for (const RecordNode& oChild : i_oRecord.m_vecChildren) {
        if (oChild.m_bElement && oChild.m_sName == "log4j:message" &&
            MessageReader::Parse(&io_oMessages, TextContent(oChild), o_oParsed)) {
            const RecordNode* pWrapped = FirstElement(o_oParsed.m_vecChildren);
            pShown = pWrapped != nullptr ? pWrapped : pShown;
        }
    }
    return *pShown;
}

void TraceReader::EndRecord() {
    const RecordNode& oRecord = m_oBuilder.Record();
    const bool bHeaderLogger =
        oRecord.Attribute("logger").find(tracemanager::names::kHeaderLogger) != std::string::npos;
    // A header record must come before all content and either have a name that does not start
    // content or be wrapped by a layout under the header logger. Record 1001 of a long header
    // fails the cap, falls through as a row and sets m_bContent, so all after it are rows too.
    if (!m_bContent && m_oResult.m_uiHeaders < kHeaderRecordCap &&
        (!StartsContent(oRecord.m_sName) ||
         ((oRecord.m_sName == tracemanager::names::kRecordElement || IsLog4jEvent(oRecord)) &&
          bHeaderLogger))) {
        ++m_oResult.m_uiHeaders;
        // Lives until Header() returns, as the node passed may lie inside it.
        RecordNode oParsed;
        m_oSink.Header(ShownHeader(oRecord, m_oMessages, oParsed));
        return;
    }
    m_bContent = true;
    // One row for every record of the trace: its strings keep their room.
    TraceRecord& oRow = m_oRow;
    DescribeRecord(oRecord, MessageReader::Parse, &m_oMessages, oRow);
    if (m_oSink.WantsMarkup()) {
        AppendMarkup(oRecord, oRow.m_sXml);
    }
    if (m_oBuilder.Cut()) {
        oRow.m_uiMarks |= kRowCut;
    }
    ++m_oResult.m_uiRows;
    // The sink gets the reused row itself and may change it or take its strings; nothing here
    // reads it afterwards.
    m_oSink.TakeRow(oRow);
}

} // namespace

bool C_FileSource::Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
                        std::string& o_sError) {
    for (;;) {
        // May give fewer bytes than asked for, as from a pipe; 0 means the end and is passed on as
        // a success with length 0, which Run() waits for.
        const ssize_t iRead = ::read(m_iFile, o_pBuffer, i_uiCapacity);
        if (iRead >= 0) {
            o_uiLength = static_cast<std::size_t>(iRead);
            if (m_pProgress != nullptr) {
                m_pProgress->Add(o_uiLength);
            }
            return true;
        }
        // A signal that interrupts the call is no fault of the file, so the read is tried again.
        if (errno != EINTR) {
            o_sError = std::strerror(errno);
            return false;
        }
    }
}

// The reader refers to the sink and the result, so it is declared last and destroyed first.
struct LogRecordReader::State {
    explicit State(RecordSink& io_oSink) : m_oSink(io_oSink) {}
    RecordSink& m_oSink;
    StreamResult m_oResult;
    std::unique_ptr<TraceReader> m_pReader;
};

LogRecordReader::LogRecordReader(RecordSink& io_oSink)
    : m_pState(std::make_unique<State>(io_oSink)) {}

LogRecordReader::~LogRecordReader() = default;

// Drops a half-read record together with its parser; the next Feed() starts with a new root.
void LogRecordReader::Reset() {
    m_pState->m_pReader.reset();
}

LogRecords LogRecordReader::Feed(const std::string& i_sLines) {
    if (!m_pState->m_pReader) {
        // Assigned in place, before the reader that takes a reference to it, so counts and errors
        // of an earlier text do not carry over.
        m_pState->m_oResult = StreamResult();
        m_pState->m_pReader = std::make_unique<TraceReader>(m_pState->m_oSink, m_pState->m_oResult);
        if (!m_pState->m_pReader->BeginRecords()) {
            Reset();
            return LogRecords::kMalformed;
        }
    }
    const LogRecords eState = m_pState->m_pReader->FeedRecords(i_sLines);
    // An incomplete record keeps its reader for the lines to come. In the other cases the document
    // is closed or broken, and the next lines need a new one.
    if (eState != LogRecords::kIncomplete) {
        Reset();
    }
    return eState;
}

// Gives a descriptor, or -1 with o_sError set. For standard input it is the process's own, which
// the caller should not close.
int OpenTraceFile(const std::string& i_sPath, std::string& o_sError) {
    if (IsStandardStream(i_sPath)) {
        return STDIN_FILENO;
    }
    const int iFile = ::open(i_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFile < 0) {
        o_sError = CannotRead(i_sPath, std::strerror(errno));
        return -1;
    }
    struct stat oStat {};
    // Opening a directory for reading succeeds and just the later read would fail, so it is turned
    // away here. If fstat itself fails, the descriptor is handed on and reading decides.
    if (::fstat(iFile, &oStat) == 0 && S_ISDIR(oStat.st_mode)) {
        ::close(iFile);
        o_sError = CannotRead(i_sPath, std::strerror(EISDIR));
        return -1;
    }
    return iFile;
}

StreamResult StreamTrace(C_ByteSource& io_oSource, RecordSink& io_oSink) {
    StreamResult oResult;
    TraceReader oReader(io_oSink, oResult);
    // The return value can be dropped: a read error, an empty input, a refusal and parse errors
    // are all noted in oResult.
    oReader.Run(io_oSource);
    return oResult;
}

} // namespace tracectl
