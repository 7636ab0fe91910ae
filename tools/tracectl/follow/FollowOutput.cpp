// The lines of `tracectl follow`.
#include "FollowOutput.h"

#include "RecordJson.h"
#include "common/RecordLine.h"
#include "common/TerminalText.h"
#include "view/PageWriter.h"

namespace tracectl {

// Turns the follower's events into text or JSON on a stdio stream. Each event passes through Put,
// which shares m_bGood with Idle: after the first failure nothing more is written, and RunFollow's
// stop test ends the command.
FollowPrinter::FollowPrinter(std::FILE* io_pOutput, bool i_bJson)
    : m_pOutput(io_pOutput), m_bJson(i_bJson) {}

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
    if (m_bJson) {
        Put(std::string("{\"type\":") + (i_oRecord.m_bHeader ? "\"header\"," : "\"record\",") +
            RecordMembers(i_oRecord.m_oRow, true) + "}");
        return;
    }
    // Copied because the header flag sits beside the row in FollowedRecord, while RecordLine is
    // given the row alone.
    TraceRecord oRow = i_oRecord.m_oRow;
    oRow.m_bHeader = i_oRecord.m_bHeader;
    Put(RecordLine(oRow));
}

void FollowPrinter::TraceEnded(const std::string& i_sFinishedFile) {
    if (m_bJson) {
        std::string sLine = "{\"type\":\"finished\",\"file\":";
        // A JSON null tells "no file found" apart from a path.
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
    // Writes are buffered, so a full disk may first show here rather than in Put.
    if (m_bGood && std::fflush(m_pOutput) != 0) {
        m_bGood = false;
    }
}

} // namespace tracectl
