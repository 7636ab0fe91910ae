// The text line of a record: the fields in a fixed order, each made safe for a terminal.
#include "RecordLine.h"

#include "common/TerminalText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace tracectl {

namespace {

// Builds a record's display text by one of three routes: header markup, bare text when time,
// level, session and logger are all empty, or the full column line, where an empty column becomes
// "-" so that the later ones keep their place. LevelRank shares no state with this.
std::string Field(const std::string& i_sText) {
    return i_sText.empty() ? "-" : TerminalText(i_sText, " ");
}

} // namespace

int LevelRank(std::string i_sLevel) {
    for (char& c : i_sLevel) {
        // The inner cast matters: toupper is undefined for a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    static const char* const aNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    for (int i = 0; i < 6; ++i) {
        if (i_sLevel == aNames[i]) {
            return i;
        }
    }
    // The index in aNames is the rank, so this alias returns the index of WARN.
    return i_sLevel == "WARNING" ? 3 : -1;
}

std::string RecordLine(const TraceRecord& i_oRecord) {
    if (i_oRecord.m_bHeader) {
        return "header " + TerminalText(i_oRecord.m_sXml, "    ");
    }
    static const std::pair<std::uint32_t, const char*> aMarks[] = {{kRowAlert, "alert"},
                                                                   {kRowEnciphered, "enciphered"},
                                                                   {kRowUnparsed, "unparsed"},
                                                                   {kRowCut, "cut"}};
    std::string sTags;
    // Marks combine in table order, each with its own trailing blank: alert and cut together give
    // "[alert] [cut] ".
    for (const auto& oMark : aMarks) {
        if ((i_oRecord.m_uiMarks & oMark.first) != 0) {
            sTags += "[" + std::string(oMark.second) + "] ";
        }
    }
    if (i_oRecord.m_sTime.empty() && i_oRecord.m_sLevel.empty() && i_oRecord.m_sSession.empty() &&
        i_oRecord.m_sLogger.empty()) {
        // A text record, or one that is not well-formed: nothing but its text is known.
        return sTags + TerminalText(i_oRecord.m_sShown, "    ");
    }
    std::string sLevel = Field(i_oRecord.m_sLevel);
    // Pads to five columns without ever cutting: "INFO" gains one blank, "WARNING" keeps its seven
    // characters.
    sLevel.resize(std::max<std::size_t>(sLevel.size(), 5), ' ');
    return Field(i_oRecord.m_sTime) + " " + sLevel + " " + Field(i_oRecord.m_sSession) + " " +
           Field(i_oRecord.m_sLogger) + " " + sTags + TerminalText(i_oRecord.m_sShown, "    ");
}

} // namespace tracectl
