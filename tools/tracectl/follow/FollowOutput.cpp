// The lines of `tracectl follow`.
#include "FollowOutput.h"

#include "RecordJson.h"
#include "common/TerminalText.h"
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
