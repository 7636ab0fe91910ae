// The one model of a trace record: its markup as read, and the fields every reader sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tracectl {

/// An element or a text of one record, as the reader found it. Records are small; the reader
/// caps each one (kRecordByteCap), so that one hostile record cannot exhaust memory.
struct RecordNode {
    bool m_bElement = false;
    std::string m_sName; ///< qualified name, with its prefix ("log4j:event")
    std::string m_sText; ///< a text node's characters
    std::vector<std::pair<std::string, std::string>> m_vecAttributes;
    std::vector<RecordNode> m_vecChildren;

    /// The value of an attribute, empty when it is missing.
    const std::string& Attribute(const char* i_sName) const;
};

/// The characters of one record kept at most; the rest is dropped and the row says so.
constexpr std::size_t kRecordByteCap = std::size_t{1024} * 1024;
/// The elements of one record nested at most; deeper ones are dropped, so that nothing that
/// walks a record recurses as deep as a hostile input asks.
constexpr std::size_t kRecordDepthCap = 1024;

/// Builds the tree of one record from parser events, within kRecordByteCap. The nodes of a
/// record are kept for the next one, with the room of their strings: records of one shape are
/// built without allocating.
class RecordTreeBuilder {
public:
    /// Starts a new record; its first element is the record's element.
    void Reset();
    /// Opens an element: the node to set the name (m_sName) and attributes (m_vecAttributes,
    /// resized to their number) of, which may still hold an earlier record's, then
    /// ElementFilled. Null when the element is dropped (too deep, or the record is full);
    /// EndElement closes it all the same.
    RecordNode* OpenElement();
    /// After the node of OpenElement is set: counted against the cap, which may drop it still.
    void ElementFilled();
    void StartElement(std::string i_sName,
                      std::vector<std::pair<std::string, std::string>> i_vecAttributes);
    void EndElement();
    void Text(const char* i_pText, std::size_t i_uiLength);

    /// The record, once its element ended.
    RecordNode& Record() { return m_oRoot; }
    bool Cut() const { return m_bCut; }

private:
    bool Take(std::size_t i_uiBytes);
    RecordNode Spare();
    void Recycle(RecordNode& io_oNode);

    RecordNode m_oRoot;
    bool m_bStarted = false; ///< the record's element was opened
    std::vector<RecordNode> m_vecSpare;
    std::vector<RecordNode*> m_vecOpen;
    std::size_t m_uiBytes = 0;
    std::size_t m_uiDroppedDepth = 0; ///< elements opened while the record was over its cap
    bool m_bFull = false;             ///< the record reached its cap
    bool m_bCut = false;              ///< something of the record was dropped
};

/// Row marks.
enum : std::uint32_t {
    kRowAlert = 1,
    kRowEnciphered = 2,
    kRowUnparsed = 4,
    kRowCut = 8,
};

/// One record of a trace, as every reader sees it: a header record or a content record (a
/// <Record> wrapper, log4cxx's <log4j:event>, a bare message or alert, a record carried as
/// <Unparsed>, a line of text without markup).
struct TraceRecord {
    bool m_bHeader = false;
    std::uint64_t m_uiIndex = 0; ///< 1 for the trace's first record, header records included
    std::string m_sTime;
    std::string m_sLevel;
    std::string m_sSession;
    std::string m_sLogger;
    std::string m_sThread;
    std::string m_sLocation;
    std::string m_sElement; ///< the message element's name ("Message"), empty for a text record
    /// The message element's attributes, in document order.
    std::vector<std::pair<std::string, std::string>> m_vecAttributes;
    /// What the record says: the text of its message element and of everything in it, the
    /// pieces joined by a blank.
    std::string m_sText;
    /// What a row of the page or of follow shows: the message's or alert's text as it stands,
    /// any other element as its markup.
    std::string m_sShown;
    std::string m_sXml; ///< the record's markup, when the reader was asked for it
    std::uint32_t m_uiMarks = 0;

    bool Enciphered() const { return (m_uiMarks & kRowEnciphered) != 0; }
    bool Unparsed() const { return (m_uiMarks & kRowUnparsed) != 0; }
};

bool IsLog4jEvent(const RecordNode& i_oNode);

/// The first element among the nodes, or null.
const RecordNode* FirstElement(const std::vector<RecordNode>& i_vecNodes);

/// Whether an element is a content record that starts the content of a trace: the sample
/// configuration's <Record> wrapper, log4cxx's <log4j:event>, a <Message>, an <Alert> or a
/// record the finalisation carried as <Unparsed>. Whatever comes before is the header.
bool StartsContent(const std::string& i_sName);

/// A header record as the model has it: the logger "Header", the element and its text.
TraceRecord DescribeHeader(const RecordNode& i_oRecord);

/// Reads a record: a <Record time level logger> wrapper around the message, log4cxx's
/// <log4j:event> with the message in its <log4j:message>, or a bare message.
/// i_pfnParseMessage parses the text of a log4j message as XML content into o_oNode (false when
/// it is not well-formed).
using MessageParser = bool (*)(void* io_pContext, const std::string& i_sText, RecordNode& o_oNode);
TraceRecord DescribeRecord(const RecordNode& i_oRecord, MessageParser i_pfnParseMessage,
                           void* io_pContext);
/// DescribeRecord into a row of the caller's, every field of it set anew.
void DescribeRecord(const RecordNode& i_oRecord, MessageParser i_pfnParseMessage, void* io_pContext,
                    TraceRecord& io_oRow);

/// A text record written without markup directly in the trace.
TraceRecord DescribeTextRecord(const std::string& i_sLine);

/// "yyyy-MM-dd HH:mm:ss.SSS" in UTC of a count of milliseconds since 1970 (log4j:event's
/// timestamp); the text itself when it is not a number.
std::string FormatTimestamp(const std::string& i_sMilliseconds);

/// The bytes of a base64 text, with invalid UTF-8 replaced by U+FFFD so that they can be shown;
/// false when the text is not base64.
bool DecodeBase64Text(const std::string& i_sText, std::string& o_sDecoded);

/// The record's markup as text, for records that are neither a message nor an alert.
std::string Markup(const RecordNode& i_oNode);
/// Markup, appended.
void AppendMarkup(const RecordNode& i_oNode, std::string& io_sText);

/// The characters of a node and all its descendants.
std::string TextContent(const RecordNode& i_oNode);

} // namespace tracectl
