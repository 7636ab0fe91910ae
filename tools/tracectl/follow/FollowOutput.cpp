// The lines of `tracectl follow`.
#include "FollowOutput.h"

#include "RecordJson.h"
#include "view/PageWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace tracectl {

namespace {

int Rank(std::string i_sLevel) {
    for (char& c : i_sLevel) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const char* const aNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    for (int i = 0; i < 6; ++i) {
        if (i_sLevel == aNames[i]) {
            return i;
        }
    }
    return i_sLevel == "WARNING" ? 3 : -1;
}

void AppendHex(unsigned i_uiValue, int i_iDigits, std::string& io_sText) {
    static const char acHex[] = "0123456789abcdef";
    for (int i = i_iDigits - 1; i >= 0; --i) {
        io_sText.push_back(acHex[(i_uiValue >> (4 * i)) & 15U]);
    }
}

std::string Field(const std::string& i_sText) {
    return i_sText.empty() ? "-" : TerminalText(i_sText, " ");
}

} // namespace

bool FollowFilter::SetLevel(const std::string& i_sLevel) {
    if (i_sLevel == "0") {
        m_iLeastRank = 3;
    } else if (i_sLevel == "1" || i_sLevel == "3") {
        m_iLeastRank = 2;
    } else if (i_sLevel == "2") {
        m_iLeastRank = 1;
    } else {
        m_iLeastRank = Rank(i_sLevel);
    }
    return m_iLeastRank >= 0;
}

bool FollowFilter::Accept(const FollowedRecord& i_oRecord) const {
    const TraceRecord& oRow = i_oRecord.m_oRow;
    if (m_iLeastRank >= 0 && Rank(oRow.m_sLevel) < m_iLeastRank) {
        return false;
    }
    if (!m_sSession.empty() && oRow.m_sSession != m_sSession) {
        return false;
    }
    return m_sLogger.empty() || oRow.m_sLogger == m_sLogger ||
           oRow.m_sLogger.compare(0, m_sLogger.size() + 1, m_sLogger + ".") == 0;
}

std::string TerminalText(const std::string& i_sText, const std::string& i_sIndent) {
    // A record is the trace's, and a trace may come from anywhere: no byte of it may reach the
    // terminal as a control sequence.
    std::string sText;
    sText.reserve(i_sText.size());
    for (std::size_t uiPos = 0; uiPos < i_sText.size();) {
        const unsigned char c = static_cast<unsigned char>(i_sText[uiPos]);
        const std::size_t uiLength = Utf8SequenceLength(i_sText, uiPos);
        if (c == '\n') {
            sText += "\n" + i_sIndent;
        } else if (c == '\t') {
            sText.push_back('\t');
        } else if (uiLength == 0) {
            sText += "\xEF\xBF\xBD";
        } else if (c < 0x20 || c == 0x7F) {
            sText += "\\x";
            AppendHex(c, 2, sText);
        } else if (c == 0xC2 && static_cast<unsigned char>(i_sText[uiPos + 1]) < 0xA0) {
            // C1 controls, U+0080 to U+009F.
            sText += "\\u00";
            AppendHex(static_cast<unsigned char>(i_sText[uiPos + 1]), 2, sText);
        } else {
            sText.append(i_sText, uiPos, uiLength);
        }
        uiPos += uiLength == 0 ? 1 : uiLength;
    }
    return sText;
}

FollowPrinter::FollowPrinter(std::FILE* io_pOutput, bool i_bJson, FollowFilter i_oFilter)
    : m_pOutput(io_pOutput), m_bJson(i_bJson), m_oFilter(std::move(i_oFilter)) {}

void FollowPrinter::Put(const std::string& i_sLine) {
    if (m_bGood && (std::fwrite(i_sLine.data(), 1, i_sLine.size(), m_pOutput) != i_sLine.size() ||
                    std::fputc('\n', m_pOutput) == EOF)) {
        m_bGood = false;
    }
}

void FollowPrinter::TraceStarted() {
    Put(m_bJson ? "{\"type\":\"started\"}" : "-- a new trace started");
}

void FollowPrinter::Record(const FollowedRecord& i_oRecord) {
    if (!m_oFilter.Accept(i_oRecord)) {
        return;
    }
    const TraceRecord& oRow = i_oRecord.m_oRow;
    static const std::pair<std::uint32_t, const char*> aMarks[] = {{kRowAlert, "alert"},
                                                                   {kRowEnciphered, "enciphered"},
                                                                   {kRowUnparsed, "unparsed"},
                                                                   {kRowCut, "cut"}};
    if (m_bJson) {
        Put(std::string("{\"type\":") + (i_oRecord.m_bHeader ? "\"header\"," : "\"record\",") +
            RecordMembers(oRow, true) + "}");
        return;
    }
    std::string sTags;
    for (const auto& oMark : aMarks) {
        if ((oRow.m_uiMarks & oMark.first) != 0) {
            sTags += "[" + std::string(oMark.second) + "] ";
        }
    }
    if (i_oRecord.m_bHeader) {
        Put("header " + TerminalText(oRow.m_sXml, "    "));
        return;
    }
    if (oRow.m_sTime.empty() && oRow.m_sLevel.empty() && oRow.m_sSession.empty() &&
        oRow.m_sLogger.empty()) {
        // A text record, or one that is not well-formed: nothing but its text is known.
        Put(sTags + TerminalText(oRow.m_sShown, "    "));
        return;
    }
    std::string sLevel = Field(oRow.m_sLevel);
    sLevel.resize(std::max<std::size_t>(sLevel.size(), 5), ' ');
    Put(Field(oRow.m_sTime) + " " + sLevel + " " + Field(oRow.m_sSession) + " " +
        Field(oRow.m_sLogger) + " " + sTags + TerminalText(oRow.m_sShown, "    "));
}

void FollowPrinter::TraceEnded(const std::string& i_sFinishedFile) {
    if (m_bJson) {
        std::string sLine = "{\"type\":\"finished\",\"file\":";
        if (i_sFinishedFile.empty()) {
            sLine += "null";
        } else {
            sLine += JsonString(i_sFinishedFile);
        }
        Put(sLine + "}");
        return;
    }
    Put(i_sFinishedFile.empty() ? "-- the trace ended; no finished trace file was found"
                                : "-- the trace finished as " + TerminalText(i_sFinishedFile, ""));
}

void FollowPrinter::Idle() {
    if (m_bGood && std::fflush(m_pOutput) != 0) {
        m_bGood = false;
    }
}

} // namespace tracectl
