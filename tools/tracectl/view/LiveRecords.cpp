// The records of a live page, between the follower's thread and the server's.
#include "LiveRecords.h"

#include "PageWriter.h"
#include "RecordJson.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tracectl {

namespace {

/// The rows kept for the page, of all traces together, and their bytes; past either the oldest
/// rows go, and the page says how many. The bytes bound the memory however large the records.
constexpr std::size_t kRowCap = 2000000;
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;
constexpr std::size_t kByteCap = 32 * kMegabyte;
/// How often the note of left-out records is brought up to date: in records, and in bytes,
/// which the page drops too when the note comes.
constexpr std::uint64_t kDroppedNoteEvery = 1000;
constexpr std::size_t kDroppedNoteBytes = 4 * kMegabyte;
/// Header records of one trace that get a box in its summary.
constexpr std::size_t kHeaderCap = 1000;
/// Traces listed at most; past it, the oldest of which no row is kept are forgotten.
constexpr std::size_t kTraceCap = 1000;
/// Rows of one event: a page that connects late catches up in steps.
constexpr std::size_t kRowsPerEvent = 2000;
/// An event holds at most about this many bytes of rows (always at least one row), so that a
/// connection reading the page from its start costs a little, not a copy of every row kept.
constexpr std::size_t kBytesPerEvent = 1U << 20U;

std::string JsonValue(const std::string& i_sText) {
    std::string sJson;
    AppendJsonString(i_sText, sJson, E_JsonPlace::kScript);
    return sJson;
}

std::string Megabytes(std::size_t i_uiBytes) {
    return std::to_string((i_uiBytes + kMegabyte / 2) / kMegabyte) + " MB";
}

} // namespace

std::string C_LiveRecords::Notes() const {
    std::string sNotes;
    if (m_uiUndeciphered > 0) {
        sNotes += std::to_string(m_uiUndeciphered) +
                  (m_uiUndeciphered == 1 ? " record did" : " records did") +
                  " not decipher, the last one: " + m_sProblem + ".";
    }
    if (m_uiDropped > 0) {
        sNotes += std::string(sNotes.empty() ? "" : " ") + "This page keeps the newest " +
                  std::to_string(m_dqRows.size()) + " records (" + Megabytes(m_uiBytes) +
                  "); the " + std::to_string(m_uiDropped) +
                  (m_uiDropped == 1 ? " oldest record was" : " oldest records were") +
                  " left out: tracectl show reads them in the finished traces.";
    }
    return sNotes;
}

void C_LiveRecords::SetStatus() {
    const std::string sNotes = Notes();
    m_sStatus = m_sEvent + (m_sEvent.empty() || sNotes.empty() ? "" : " ") + sNotes;
    m_uiDroppedNoted = m_uiDropped;
    m_uiDroppedBytes = 0;
    ++m_uiStatus;
    m_oChanged.notify_all();
}

void C_LiveRecords::Begin() {
    Trace oTrace;
    oTrace.m_uiNumber = m_vecTraces.empty() ? 1 : m_vecTraces.back().m_uiNumber + 1;
    oTrace.m_sState = "running";
    m_vecTraces.push_back(std::move(oTrace));
    while (m_vecTraces.size() > kTraceCap && m_vecTraces.front().m_uiRows == 0) {
        m_vecTraces.erase(m_vecTraces.begin());
    }
}

C_LiveRecords::Trace& C_LiveRecords::Current() {
    // The trace that runs when following starts is announced by its first record only.
    if (m_vecTraces.empty() || m_vecTraces.back().m_bEnded) {
        if (!m_vecTraces.empty()) {
            m_sEvent = "A new trace started.";
        }
        Begin();
        SetStatus();
    }
    return m_vecTraces.back();
}

void C_LiveRecords::TraceStarted() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_vecTraces.empty() || m_vecTraces.back().m_bEnded || m_vecTraces.back().m_uiRows > 0) {
        Begin();
    }
    m_sEvent = "A new trace started.";
    SetStatus();
}

void C_LiveRecords::DropOldest() {
    const Row& oRow = m_dqRows.front();
    m_uiBytes -= oRow.m_sJson.size();
    m_uiDroppedBytes += oRow.m_sJson.size();
    for (Trace& oTrace : m_vecTraces) {
        if (oTrace.m_uiNumber == oRow.m_uiTrace) {
            --oTrace.m_uiRows;
            break;
        }
    }
    m_dqRows.pop_front();
    ++m_uiFirstRow;
    ++m_uiDropped;
}

void C_LiveRecords::Keep(const FollowedRecord& i_oRecord, const std::string& i_sProblem) {
    const TraceRecord& oRow = i_oRecord.m_oRow;
    std::lock_guard<std::mutex> oLock(m_oMutex);
    Trace& oTrace = Current();
    // A header record also brings its box of the summary, which the page shows for its trace.
    std::string sBox;
    if (i_oRecord.m_bHeader && oTrace.m_uiHeaders < kHeaderCap) {
        ++oTrace.m_uiHeaders;
        sBox = HeaderBox(i_oRecord.m_oHeader);
    }
    Row oKept;
    oKept.m_uiTrace = oTrace.m_uiNumber;
    oKept.m_sJson = "[" + JsonValue(oRow.m_sTime) + "," + JsonValue(oRow.m_sLevel) + "," +
                    JsonValue(oRow.m_sSession) + "," + JsonValue(oRow.m_sLogger) + "," +
                    JsonValue(oRow.m_sShown) + "," + std::to_string(oRow.m_uiMarks) + "," +
                    JsonValue(oRow.m_sThread) + "," + JsonValue(oRow.m_sLocation) + "," +
                    std::to_string(oTrace.m_uiNumber) + "," + JsonValue(sBox) + "," +
                    JsonValue(i_sProblem) + "]";
    ++oTrace.m_uiRows;
    m_uiBytes += oKept.m_sJson.size();
    m_dqRows.push_back(std::move(oKept));
    while (!m_dqRows.empty() && (m_dqRows.size() > kRowCap || m_uiBytes > kByteCap)) {
        DropOldest();
    }
    if (m_uiDropped - m_uiDroppedNoted >= kDroppedNoteEvery ||
        m_uiDroppedBytes >= kDroppedNoteBytes || (m_uiDropped > 0 && m_uiDroppedNoted == 0)) {
        SetStatus();
    }
    if (!i_sProblem.empty()) {
        ++m_uiUndeciphered;
        m_sProblem = i_sProblem;
        SetStatus();
    }
    m_oChanged.notify_all();
}

void C_LiveRecords::Record(const FollowedRecord& i_oRecord) {
    Keep(i_oRecord, std::string());
}

void C_LiveRecords::Undeciphered(const FollowedRecord& i_oRecord, const std::string& i_sProblem) {
    Keep(i_oRecord, i_sProblem);
}

void C_LiveRecords::TraceEnded(const std::string& i_sFinishedFile) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    Trace& oTrace = Current();
    oTrace.m_bEnded = true;
    oTrace.m_sState = i_sFinishedFile.empty() ? "ended, no finished trace file was found"
                                              : "finished as " + i_sFinishedFile;
    m_sEvent = i_sFinishedFile.empty()
                   ? "The trace ended (no finished trace file was found); waiting for the next one."
                   : "The trace finished as " + i_sFinishedFile + "; waiting for the next one.";
    SetStatus();
}

std::string C_LiveRecords::TracesJson() const {
    std::string sJson = "{\"first\":" + std::to_string(m_uiFirstRow) +
                        ",\"note\":" + JsonValue(Notes()) + ",\"traces\":[";
    for (std::size_t i = 0; i < m_vecTraces.size(); ++i) {
        sJson += std::string(i == 0 ? "" : ",") + "[" + std::to_string(m_vecTraces[i].m_uiNumber) +
                 "," + JsonValue(m_vecTraces[i].m_sState) + "," +
                 std::to_string(m_vecTraces[i].m_uiRows) + "]";
    }
    return sJson + "]}";
}

std::string C_LiveRecords::Page(const std::string& i_sTitle, const std::string& i_sEvents) {
    char* pText = nullptr;
    std::size_t uiSize = 0;
    std::FILE* pPage = ::open_memstream(&pText, &uiSize);
    if (pPage == nullptr) {
        return std::string();
    }
    // The summary is the chosen trace's, which the script fills from its header rows.
    PageWriter oWriter(pPage, i_sTitle);
    const bool bWritten = oWriter.Finish("");
    std::fclose(pPage);
    std::string sPage = bWritten && pText != nullptr ? std::string(pText, uiSize) : std::string();
    std::free(pText);
    // The viewer's script is the page's last script: the address of the event stream goes just
    // before it, where the script looks for it.
    const std::size_t uiScript = sPage.rfind("<script>");
    if (uiScript == std::string::npos) {
        return std::string();
    }
    sPage.insert(uiScript, "<script type=\"application/json\" id=\"trace-live\">{\"events\":" +
                               JsonValue(i_sEvents) + "}</script>\n");
    return sPage;
}

bool C_LiveRecords::Wait(std::uint64_t& io_uiNext, std::uint64_t& io_uiStatus, int i_iMilliseconds,
                         std::string& o_sRows, std::string& o_sStatus, std::string& o_sTraces) {
    o_sRows.clear();
    o_sStatus.clear();
    o_sTraces.clear();
    std::unique_lock<std::mutex> oLock(m_oMutex);
    m_oChanged.wait_for(oLock, std::chrono::milliseconds(i_iMilliseconds), [&]() {
        return m_bStopped || m_uiFirstRow + m_dqRows.size() > io_uiNext ||
               m_uiStatus != io_uiStatus;
    });
    if (m_bStopped) {
        return false;
    }
    if (m_uiStatus != io_uiStatus) {
        io_uiStatus = m_uiStatus;
        o_sStatus = JsonValue(m_sStatus);
        o_sTraces = TracesJson();
    }
    const std::uint64_t uiFrom = std::max(io_uiNext, m_uiFirstRow);
    const std::uint64_t uiEnd =
        std::min<std::uint64_t>(m_uiFirstRow + m_dqRows.size(), uiFrom + kRowsPerEvent);
    std::uint64_t uiRow = uiFrom;
    for (; uiRow < uiEnd && o_sRows.size() < kBytesPerEvent; ++uiRow) {
        if (!o_sRows.empty()) {
            o_sRows.push_back(',');
        }
        o_sRows += m_dqRows[static_cast<std::size_t>(uiRow - m_uiFirstRow)].m_sJson;
    }
    io_uiNext = std::max(io_uiNext, uiRow);
    return true;
}

std::uint64_t C_LiveRecords::Count() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_uiFirstRow + m_dqRows.size();
}

void C_LiveRecords::Stop() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_bStopped = true;
    m_oChanged.notify_all();
}

} // namespace tracectl
