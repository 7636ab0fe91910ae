// The one record model: a record's tree built from parser events within its caps, and its fields
// read from the tree.
#include "RecordModel.h"

#include "StringRoom.h"

#include "TraceNames.h"

#include "TokenRule.h"
#include "XmlEscape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tracectl {

namespace {

using tracemanager::xml::E_Escape;

const std::string kEmpty;

bool IsSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

// Where the text starts and ends without the white space around it.
void TrimmedBounds(const std::string& i_sText, std::size_t& o_uiBegin, std::size_t& o_uiEnd) {
    o_uiBegin = 0;
    o_uiEnd = i_sText.size();
    while (o_uiBegin < o_uiEnd && IsSpace(i_sText[o_uiBegin])) {
        ++o_uiBegin;
    }
    while (o_uiEnd > o_uiBegin && IsSpace(i_sText[o_uiEnd - 1])) {
        --o_uiEnd;
    }
}

void TrimInPlace(std::string& io_sText) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = 0;
    TrimmedBounds(io_sText, uiBegin, uiEnd);
    io_sText.resize(uiEnd);
    io_sText.erase(0, uiBegin);
}

std::string Trimmed(const std::string& i_sText) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = 0;
    TrimmedBounds(i_sText, uiBegin, uiEnd);
    return i_sText.substr(uiBegin, uiEnd - uiBegin);
}

void AppendTextContent(const RecordNode& i_oNode, std::string& io_sText) {
    if (!i_oNode.m_bElement) {
        io_sText += i_oNode.m_sText;
        return;
    }
    for (const RecordNode& oChild : i_oNode.m_vecChildren) {
        AppendTextContent(oChild, io_sText);
    }
}

// The words of a node: its texts in order, trimmed, joined by a blank where markup separated
// them. Depth is bounded by the record's builder (kRecordDepthCap).
void AppendWords(const RecordNode& i_oNode, std::string& io_sWords) {
    if (!i_oNode.m_bElement) {
        std::size_t uiBegin = 0;
        std::size_t uiEnd = 0;
        TrimmedBounds(i_oNode.m_sText, uiBegin, uiEnd);
        if (uiBegin < uiEnd) {
            if (!io_sWords.empty()) {
                io_sWords.push_back(' ');
            }
            io_sWords.append(i_oNode.m_sText, uiBegin, uiEnd - uiBegin);
        }
        return;
    }
    for (const RecordNode& oChild : i_oNode.m_vecChildren) {
        AppendWords(oChild, io_sWords);
    }
}

const RecordNode* Child(const RecordNode& i_oNode, const char* i_sLocalName) {
    const std::string sPrefixed = std::string("log4j:") + i_sLocalName;
    for (const RecordNode& oChild : i_oNode.m_vecChildren) {
        if (oChild.m_bElement && (oChild.m_sName == sPrefixed || oChild.m_sName == i_sLocalName)) {
            return &oChild;
        }
    }
    return nullptr;
}

// What the row shows of the record's payload, the nodes from i_pBegin to i_pEnd: a message's
// or an alert's text, the text of a record the finalisation could not parse, any other element
// as its markup. A range, so that a record that is its own payload is not copied to be one.
void DescribePayload(const RecordNode* i_pBegin, const RecordNode* i_pEnd, TraceRecord& io_oRow) {
    const RecordNode* pFirst = std::find_if(
        i_pBegin, i_pEnd, [](const RecordNode& i_oNode) { return i_oNode.m_bElement; });
    if (pFirst != i_pEnd) {
        io_oRow.m_sSession = pFirst->Attribute("session");
        io_oRow.m_sElement = pFirst->m_sName;
        io_oRow.m_vecAttributes = pFirst->m_vecAttributes;
        if (pFirst->m_sName == tracemanager::names::kAlertElement) {
            io_oRow.m_uiMarks |= kRowAlert;
        }
    }
    // Built in the row's own strings: a reader that describes every record into one row keeps
    // their room from one record to the next.
    std::string& sText = io_oRow.m_sShown;
    std::string& sWords = io_oRow.m_sText;
    sText.clear();
    sWords.clear();
    for (const RecordNode* pNode = i_pBegin; pNode != i_pEnd; ++pNode) {
        const RecordNode& oNode = *pNode;
        if (!oNode.m_bElement) {
            sText += oNode.m_sText;
            AppendWords(oNode, sWords);
        } else if (oNode.m_sName == tracemanager::names::kMessageElement ||
                   oNode.m_sName == tracemanager::names::kAlertElement) {
            AppendTextContent(oNode, sText);
            AppendWords(oNode, sWords);
        } else if (oNode.m_sName == tracemanager::names::kUnparsedElement) {
            io_oRow.m_uiMarks |= kRowUnparsed;
            const std::string sCarried = TextContent(oNode);
            std::string sDecoded;
            RecordNode oPiece;
            if (oNode.Attribute("encoding") == "base64" && DecodeBase64Text(sCarried, sDecoded)) {
                oPiece.m_sText = sDecoded;
            } else {
                oPiece.m_sText = sCarried;
            }
            sText += oPiece.m_sText;
            AppendWords(oPiece, sWords);
        } else {
            AppendMarkup(oNode, sText);
            AppendWords(oNode, sWords);
        }
    }
    TrimInPlace(sText);
    if (IsToken(io_oRow.m_sShown)) {
        io_oRow.m_uiMarks |= kRowEnciphered;
    }
}

void DescribePayload(const std::vector<RecordNode>& i_vecPayload, TraceRecord& io_oRow) {
    DescribePayload(i_vecPayload.data(), i_vecPayload.data() + i_vecPayload.size(), io_oRow);
}

void DescribeLog4jEvent(const RecordNode& i_oEvent, MessageParser i_pfnParseMessage,
                        void* io_pContext, TraceRecord& io_oRow) {
    io_oRow.m_sTime = FormatTimestamp(i_oEvent.Attribute("timestamp"));
    io_oRow.m_sLevel = i_oEvent.Attribute("level");
    io_oRow.m_sLogger = i_oEvent.Attribute("logger");
    io_oRow.m_sThread = i_oEvent.Attribute("thread");
    if (const RecordNode* pLocation = Child(i_oEvent, "locationInfo")) {
        const std::string& sFile = pLocation->Attribute("file");
        const std::string& sLine = pLocation->Attribute("line");
        const std::string& sMethod = pLocation->Attribute("method");
        io_oRow.m_sLocation = sFile + (sLine.empty() ? "" : ":" + sLine) +
                              (sMethod.empty() ? "" : (sFile.empty() ? "" : " ") + sMethod);
    }
    std::string sMessage;
    if (const RecordNode* pMessage = Child(i_oEvent, "message")) {
        sMessage = TextContent(*pMessage);
    }
    // The layout puts the host's message in a CDATA section: a message that is XML (a
    // <Message session="S1">, an <Alert>) is read as the sample configuration's wrapper would
    // carry it; anything else is its text.
    RecordNode oParsed;
    if (sMessage.find('<') != std::string::npos &&
        i_pfnParseMessage(io_pContext, sMessage, oParsed)) {
        DescribePayload(oParsed.m_vecChildren, io_oRow);
    } else {
        RecordNode oText;
        oText.m_sText = std::move(sMessage);
        DescribePayload(&oText, &oText + 1, io_oRow);
    }
    if (const RecordNode* pThrowable = Child(i_oEvent, "throwable")) {
        const std::string sThrowable = Trimmed(TextContent(*pThrowable));
        io_oRow.m_sShown += "\n" + sThrowable;
        io_oRow.m_sText += (io_oRow.m_sText.empty() ? "" : " ") + sThrowable;
    }
}

} // namespace

const std::string& RecordNode::Attribute(const char* i_sName) const {
    const std::size_t uiLength = std::strlen(i_sName);
    for (const auto& oAttribute : m_vecAttributes) {
        if (oAttribute.first.size() == uiLength &&
            std::memcmp(oAttribute.first.data(), i_sName, uiLength) == 0) {
            return oAttribute.second;
        }
    }
    return kEmpty;
}

namespace {

// Nodes kept for the next record at most, and the room of a string kept with them: more than
// the library's records have, little enough that hostile records leave little behind.
constexpr std::size_t kSpareNodes = 256;
constexpr std::size_t kSpareRoom = std::size_t{16} * 1024;

void EmptyKeepingRoom(std::string& io_sText) {
    if (io_sText.capacity() > kSpareRoom) {
        std::string().swap(io_sText);
    } else {
        io_sText.clear();
    }
}

// The node emptied for another record; its attributes stay, to be set over.
void Empty(RecordNode& io_oNode) {
    io_oNode.m_bElement = false;
    EmptyKeepingRoom(io_oNode.m_sName);
    EmptyKeepingRoom(io_oNode.m_sText);
    for (auto& oAttribute : io_oNode.m_vecAttributes) {
        if (oAttribute.first.capacity() > kSpareRoom || oAttribute.second.capacity() > kSpareRoom) {
            io_oNode.m_vecAttributes.clear();
            break;
        }
    }
}

} // namespace

void RecordTreeBuilder::Recycle(RecordNode& io_oNode) {
    for (RecordNode& oChild : io_oNode.m_vecChildren) {
        Recycle(oChild);
        if (m_vecSpare.size() < kSpareNodes) {
            Empty(oChild);
            m_vecSpare.push_back(std::move(oChild));
        }
    }
    io_oNode.m_vecChildren.clear();
}

RecordNode RecordTreeBuilder::Spare() {
    if (m_vecSpare.empty()) {
        return RecordNode();
    }
    RecordNode oNode = std::move(m_vecSpare.back());
    m_vecSpare.pop_back();
    return oNode;
}

void RecordTreeBuilder::Reset() {
    Recycle(m_oRoot);
    Empty(m_oRoot);
    m_bStarted = false;
    m_vecOpen.clear();
    m_uiBytes = 0;
    m_uiDroppedDepth = 0;
    m_bFull = false;
    m_bCut = false;
}

bool RecordTreeBuilder::Take(std::size_t i_uiBytes) {
    // Once the record is full, nothing more is kept, so that what is kept is its beginning.
    if (m_bFull || m_uiBytes + i_uiBytes > kRecordByteCap) {
        m_bFull = true;
        m_bCut = true;
        return false;
    }
    m_uiBytes += i_uiBytes;
    return true;
}

RecordNode* RecordTreeBuilder::OpenElement() {
    if (!m_bStarted) {
        m_bStarted = true;
        m_oRoot.m_bElement = true;
        m_vecOpen.push_back(&m_oRoot);
        return &m_oRoot;
    }
    if (m_uiDroppedDepth > 0 || m_vecOpen.empty() || m_vecOpen.size() >= kRecordDepthCap ||
        m_bFull) {
        ++m_uiDroppedDepth;
        m_bCut = true;
        return nullptr;
    }
    std::vector<RecordNode>& vecChildren = m_vecOpen.back()->m_vecChildren;
    vecChildren.push_back(Spare());
    RecordNode& oNode = vecChildren.back();
    oNode.m_bElement = true;
    m_vecOpen.push_back(&oNode);
    return &oNode;
}

void RecordTreeBuilder::ElementFilled() {
    RecordNode& oNode = *m_vecOpen.back();
    std::size_t uiBytes = oNode.m_sName.size() + 16;
    for (auto& oAttribute : oNode.m_vecAttributes) {
        // The parser hands over a start tag whole; what the record keeps of it is capped.
        if (oAttribute.second.size() > kRecordByteCap / 4) {
            oAttribute.second.resize(kRecordByteCap / 4);
            oAttribute.second.shrink_to_fit();
            m_bCut = true;
        }
        uiBytes += oAttribute.first.size() + oAttribute.second.size() + 8;
    }
    if (&oNode == &m_oRoot) {
        m_uiBytes = uiBytes;
        return;
    }
    if (!Take(uiBytes)) {
        // Dropped after all: closed as a dropped element is.
        m_vecOpen.pop_back();
        std::vector<RecordNode>& vecChildren = m_vecOpen.back()->m_vecChildren;
        vecChildren.back().m_vecAttributes.clear();
        vecChildren.pop_back();
        ++m_uiDroppedDepth;
        m_bCut = true;
    }
}

void RecordTreeBuilder::StartElement(
    std::string i_sName, std::vector<std::pair<std::string, std::string>> i_vecAttributes) {
    if (RecordNode* pNode = OpenElement()) {
        pNode->m_sName = std::move(i_sName);
        pNode->m_vecAttributes = std::move(i_vecAttributes);
        ElementFilled();
    }
}

void RecordTreeBuilder::EndElement() {
    if (m_uiDroppedDepth > 0) {
        --m_uiDroppedDepth;
    } else if (!m_vecOpen.empty()) {
        m_vecOpen.pop_back();
    }
}

void RecordTreeBuilder::Text(const char* i_pText, std::size_t i_uiLength) {
    if (m_vecOpen.empty() || m_uiDroppedDepth > 0 || !Take(i_uiLength)) {
        return;
    }
    std::vector<RecordNode>& vecChildren = m_vecOpen.back()->m_vecChildren;
    if (vecChildren.empty() || vecChildren.back().m_bElement) {
        vecChildren.push_back(Spare());
        vecChildren.back().m_vecAttributes.clear();
    }
    vecChildren.back().m_sText.append(i_pText, i_uiLength);
}

const RecordNode* FirstElement(const std::vector<RecordNode>& i_vecNodes) {
    for (const RecordNode& oNode : i_vecNodes) {
        if (oNode.m_bElement) {
            return &oNode;
        }
    }
    return nullptr;
}

bool IsLog4jEvent(const RecordNode& i_oNode) {
    return i_oNode.m_bElement && i_oNode.m_sName == tracemanager::names::kLog4jEventElement;
}

bool StartsContent(const std::string& i_sName) {
    return i_sName == tracemanager::names::kRecordElement ||
           i_sName == tracemanager::names::kLog4jEventElement ||
           i_sName == tracemanager::names::kMessageElement ||
           i_sName == tracemanager::names::kAlertElement ||
           i_sName == tracemanager::names::kUnparsedElement;
}

TraceRecord DescribeRecord(const RecordNode& i_oRecord, MessageParser i_pfnParseMessage,
                           void* io_pContext) {
    TraceRecord oRow;
    DescribeRecord(i_oRecord, i_pfnParseMessage, io_pContext, oRow);
    return oRow;
}

void DescribeRecord(const RecordNode& i_oRecord, MessageParser i_pfnParseMessage, void* io_pContext,
                    TraceRecord& io_oRow) {
    // Every field set again, each string cleared rather than replaced, so that it keeps its room.
    TraceRecord& oRow = io_oRow;
    oRow.m_bHeader = false;
    oRow.m_uiIndex = 0;
    oRow.m_uiMarks = 0;
    for (std::string* pField :
         {&oRow.m_sTime, &oRow.m_sLevel, &oRow.m_sSession, &oRow.m_sLogger, &oRow.m_sThread,
          &oRow.m_sLocation, &oRow.m_sElement, &oRow.m_sText, &oRow.m_sShown, &oRow.m_sXml}) {
        pField->clear();
    }
    oRow.m_vecAttributes.clear();
    if (i_oRecord.m_sName == tracemanager::names::kRecordElement) {
        oRow.m_sTime = i_oRecord.Attribute("time");
        oRow.m_sLevel = i_oRecord.Attribute("level");
        oRow.m_sLogger = i_oRecord.Attribute("logger");
        oRow.m_sThread = i_oRecord.Attribute("thread");
        DescribePayload(i_oRecord.m_vecChildren, oRow);
    } else if (IsLog4jEvent(i_oRecord)) {
        DescribeLog4jEvent(i_oRecord, i_pfnParseMessage, io_pContext, oRow);
    } else {
        DescribePayload(&i_oRecord, &i_oRecord + 1, oRow);
    }
    if (oRow.m_sLogger == tracemanager::names::kAlertLogger) {
        oRow.m_uiMarks |= kRowAlert;
    }
}

TraceRecord DescribeHeader(const RecordNode& i_oRecord) {
    TraceRecord oRecord;
    oRecord.m_bHeader = true;
    oRecord.m_sLogger = tracemanager::names::kHeaderLogger;
    oRecord.m_sElement = i_oRecord.m_sName;
    oRecord.m_vecAttributes = i_oRecord.m_vecAttributes;
    AppendWords(i_oRecord, oRecord.m_sText);
    oRecord.m_sShown = Markup(i_oRecord);
    return oRecord;
}

TraceRecord DescribeTextRecord(const std::string& i_sLine) {
    TraceRecord oRow;
    oRow.m_sText = Trimmed(i_sLine);
    oRow.m_sShown = oRow.m_sText;
    if (IsToken(oRow.m_sText)) {
        oRow.m_uiMarks |= kRowEnciphered;
    }
    return oRow;
}

std::string FormatTimestamp(const std::string& i_sMilliseconds) {
    if (i_sMilliseconds.empty() || i_sMilliseconds.size() > 15) {
        return i_sMilliseconds;
    }
    long long llMilliseconds = 0;
    for (char c : i_sMilliseconds) {
        if (c < '0' || c > '9') {
            return i_sMilliseconds;
        }
        llMilliseconds = llMilliseconds * 10 + (c - '0');
    }
    const std::time_t iSeconds = static_cast<std::time_t>(llMilliseconds / 1000);
    std::tm oTime{};
    if (gmtime_r(&iSeconds, &oTime) == nullptr) {
        return i_sMilliseconds;
    }
    char acText[40];
    std::snprintf(acText, sizeof acText, "%04d-%02d-%02d %02d:%02d:%02d.%03d", oTime.tm_year + 1900,
                  oTime.tm_mon + 1, oTime.tm_mday, oTime.tm_hour, oTime.tm_min, oTime.tm_sec,
                  static_cast<int>(llMilliseconds % 1000));
    return acText;
}

namespace {

constexpr int kBase64Skipped = -1; // padding and white space
constexpr int kBase64Invalid = -2;

int Base64Value(char i_c) {
    if (i_c >= 'A' && i_c <= 'Z') {
        return i_c - 'A';
    }
    if (i_c >= 'a' && i_c <= 'z') {
        return i_c - 'a' + 26;
    }
    if (i_c >= '0' && i_c <= '9') {
        return i_c - '0' + 52;
    }
    if (i_c == '+') {
        return 62;
    }
    if (i_c == '/') {
        return 63;
    }
    return i_c == '=' || IsSpace(i_c) ? kBase64Skipped : kBase64Invalid;
}

bool DecodeBase64Bytes(const std::string& i_sText, std::string& o_sBytes) {
    unsigned uiBits = 0;
    int iCount = 0;
    for (char c : i_sText) {
        const int iValue = Base64Value(c);
        if (iValue == kBase64Invalid) {
            return false;
        }
        if (iValue == kBase64Skipped) {
            continue;
        }
        uiBits = (uiBits << 6) | static_cast<unsigned>(iValue);
        iCount += 6;
        if (iCount >= 8) {
            iCount -= 8;
            o_sBytes.push_back(static_cast<char>((uiBits >> iCount) & 0xFF));
        }
    }
    return true;
}

// The length of the valid UTF-8 sequence of a character that text may show at i_uiPos, 0 when
// none starts there.
std::size_t ShownSequenceLength(const std::string& i_sBytes, std::size_t i_uiPos) {
    const unsigned char c = static_cast<unsigned char>(i_sBytes[i_uiPos]);
    const std::size_t uiLength = c < 0x80         ? 1
                                 : (c >> 5) == 6  ? 2
                                 : (c >> 4) == 14 ? 3
                                 : (c >> 3) == 30 ? 4
                                                  : 0;
    bool bValid = uiLength > 0 && i_uiPos + uiLength <= i_sBytes.size() && c != 0xC0 && c != 0xC1;
    for (std::size_t uiNext = 1; bValid && uiNext < uiLength; ++uiNext) {
        bValid = (static_cast<unsigned char>(i_sBytes[i_uiPos + uiNext]) >> 6) == 2;
    }
    return bValid && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? uiLength : 0;
}

} // namespace

bool DecodeBase64Text(const std::string& i_sText, std::string& o_sDecoded) {
    std::string sBytes;
    if (!DecodeBase64Bytes(i_sText, sBytes)) {
        return false;
    }
    // Shown as text: every byte that does not start a valid UTF-8 sequence becomes U+FFFD.
    o_sDecoded.clear();
    for (std::size_t uiPos = 0; uiPos < sBytes.size();) {
        const std::size_t uiLength = ShownSequenceLength(sBytes, uiPos);
        if (uiLength > 0) {
            o_sDecoded.append(sBytes, uiPos, uiLength);
            uiPos += uiLength;
        } else {
            o_sDecoded += "\xEF\xBF\xBD";
            ++uiPos;
        }
    }
    return true;
}

namespace {

// The longest a node's markup can be: each byte of a text or value as its longest reference,
// and the tags of an element.
std::size_t MostMarkupLength(const RecordNode& i_oNode) {
    using tracemanager::xml::kLongestReference;
    if (!i_oNode.m_bElement) {
        return kLongestReference * i_oNode.m_sText.size();
    }
    std::size_t uiMost = 2 * i_oNode.m_sName.size() + 5;
    for (const auto& oAttribute : i_oNode.m_vecAttributes) {
        uiMost += oAttribute.first.size() + kLongestReference * oAttribute.second.size() + 4;
    }
    for (const RecordNode& oChild : i_oNode.m_vecChildren) {
        uiMost += MostMarkupLength(oChild);
    }
    return uiMost;
}

char* WriteMarkup(const RecordNode& i_oNode, char* o_pOut) {
    // Escaped as the trace has it, so that the markup reads back as the same record.
    if (!i_oNode.m_bElement) {
        return tracemanager::xml::WriteEscaped(o_pOut, i_oNode.m_sText.data(),
                                               i_oNode.m_sText.size(), E_Escape::Text);
    }
    char* pOut = o_pOut;
    *pOut++ = '<';
    pOut = std::copy(i_oNode.m_sName.begin(), i_oNode.m_sName.end(), pOut);
    for (const auto& oAttribute : i_oNode.m_vecAttributes) {
        *pOut++ = ' ';
        pOut = std::copy(oAttribute.first.begin(), oAttribute.first.end(), pOut);
        *pOut++ = '=';
        *pOut++ = '"';
        pOut = tracemanager::xml::WriteEscaped(pOut, oAttribute.second.data(),
                                               oAttribute.second.size(), E_Escape::Attribute);
        *pOut++ = '"';
    }
    if (i_oNode.m_vecChildren.empty()) {
        *pOut++ = '/';
        *pOut++ = '>';
        return pOut;
    }
    *pOut++ = '>';
    for (const RecordNode& oChild : i_oNode.m_vecChildren) {
        pOut = WriteMarkup(oChild, pOut);
    }
    *pOut++ = '<';
    *pOut++ = '/';
    pOut = std::copy(i_oNode.m_sName.begin(), i_oNode.m_sName.end(), pOut);
    *pOut++ = '>';
    return pOut;
}

} // namespace

void AppendMarkup(const RecordNode& i_oNode, std::string& io_sText) {
    // Into room for the longest the markup can be: no call per tag, attribute or reference.
    C_StringRoom oRoom(io_sText, MostMarkupLength(i_oNode));
    oRoom.MovedTo(WriteMarkup(i_oNode, oRoom.At()));
}

std::string Markup(const RecordNode& i_oNode) {
    std::string sText;
    AppendMarkup(i_oNode, sText);
    return sText;
}

std::string TextContent(const RecordNode& i_oNode) {
    std::string sText;
    AppendTextContent(i_oNode, sText);
    return sText;
}

} // namespace tracectl
