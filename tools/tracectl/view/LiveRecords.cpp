// The records of a live page, between the follower's thread and the server's.
#include "LiveRecords.h"

#include "PageWriter.h"
#include "RecordJson.h"
#include "common/TerminalText.h"
#include "follow/FollowOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tracectl {

namespace {

/// The rows kept for the page, and their bytes; past either, the page says that it shows no
/// more and how many records it left out. The bytes bound the memory however large the records.
constexpr std::size_t kRowCap = 2000000;
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;
constexpr std::size_t kByteCap = 32 * kMegabyte;
/// How often the note of left-out records is brought up to date, in records left out.
constexpr std::uint64_t kDroppedNoteEvery = 1000;
/// Header records kept for the summary of one trace.
constexpr std::size_t kHeaderCap = 1000;
/// Rows of one event: a page that connects late catches up in steps.
constexpr std::size_t kRowsPerEvent = 2000;

std::string JsonValue(const std::string& i_sText) {
    std::string sJson;
    AppendJsonString(i_sText, sJson, E_JsonPlace::kScript);
    return sJson;
}

std::string Megabytes(std::size_t i_uiBytes) {
    return std::to_string((i_uiBytes + kMegabyte / 2) / kMegabyte) + " MB";
}

} // namespace

void C_LiveRecords::SetStatus(std::string i_sStatus) {
    m_sStatus = std::move(i_sStatus);
    if (m_uiDropped > 0) {
        m_sStatus += std::string(m_sStatus.empty() ? "" : " ") + "This page keeps the first " +
                     std::to_string(m_vecRows.size()) + " records (" + Megabytes(m_uiBytes) +
                     "); " + std::to_string(m_uiDropped) +
                     (m_uiDropped == 1 ? " later record was" : " later records were") +
                     " not kept: tracectl follow shows them.";
    }
    ++m_uiStatus;
    m_oChanged.notify_all();
}

void C_LiveRecords::TraceStarted() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_vecHeaders.clear();
    m_sEvent = "A new trace started.";
    SetStatus(m_sEvent);
}

void C_LiveRecords::Record(const FollowedRecord& i_oRecord) {
    const TraceRecord& oRow = i_oRecord.m_oRow;
    std::string sRow = "[" + JsonValue(oRow.m_sTime) + "," + JsonValue(oRow.m_sLevel) + "," +
                       JsonValue(oRow.m_sSession) + "," + JsonValue(oRow.m_sLogger) + "," +
                       JsonValue(oRow.m_sShown) + "," + std::to_string(oRow.m_uiMarks) + "," +
                       JsonValue(oRow.m_sThread) + "," + JsonValue(oRow.m_sLocation) + "]";
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (i_oRecord.m_bHeader && m_vecHeaders.size() < kHeaderCap) {
        m_vecHeaders.push_back(i_oRecord.m_oHeader);
    }
    if (m_vecRows.size() >= kRowCap || m_uiBytes + sRow.size() > kByteCap) {
        // Once one record is left out, every later one is too: the page shows an unbroken run.
        m_bFull = true;
    }
    if (m_bFull) {
        if (m_uiDropped++ % kDroppedNoteEvery == 0) {
            SetStatus(m_sEvent);
        }
        return;
    }
    m_uiBytes += sRow.size();
    m_vecRows.push_back(std::move(sRow));
    m_oChanged.notify_all();
}

void C_LiveRecords::TraceEnded(const std::string& i_sFinishedFile) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_sEvent = i_sFinishedFile.empty()
                   ? "The trace ended (no finished trace file was found); waiting for the next one."
                   : "The trace finished as " + i_sFinishedFile + "; waiting for the next one.";
    SetStatus(m_sEvent);
}

std::string C_LiveRecords::Page(const std::string& i_sTitle, const std::string& i_sEvents) {
    std::vector<RecordNode> vecHeaders;
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        vecHeaders = m_vecHeaders;
    }
    char* pText = nullptr;
    std::size_t uiSize = 0;
    std::FILE* pPage = ::open_memstream(&pText, &uiSize);
    if (pPage == nullptr) {
        return std::string();
    }
    PageWriter oWriter(pPage, i_sTitle);
    for (const RecordNode& oHeader : vecHeaders) {
        oWriter.Header(oHeader);
    }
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
                         std::string& o_sRows, std::string& o_sStatus) {
    o_sRows.clear();
    o_sStatus.clear();
    std::unique_lock<std::mutex> oLock(m_oMutex);
    m_oChanged.wait_for(oLock, std::chrono::milliseconds(i_iMilliseconds), [&]() {
        return m_bStopped || m_vecRows.size() > io_uiNext || m_uiStatus != io_uiStatus;
    });
    if (m_bStopped) {
        return false;
    }
    if (m_uiStatus != io_uiStatus) {
        io_uiStatus = m_uiStatus;
        o_sStatus = JsonValue(m_sStatus);
    }
    const std::size_t uiEnd =
        std::min(m_vecRows.size(), static_cast<std::size_t>(io_uiNext) + kRowsPerEvent);
    for (std::size_t uiRow = static_cast<std::size_t>(io_uiNext); uiRow < uiEnd; ++uiRow) {
        if (!o_sRows.empty()) {
            o_sRows.push_back(',');
        }
        o_sRows += m_vecRows[uiRow];
    }
    io_uiNext = std::max<std::uint64_t>(io_uiNext, uiEnd);
    return true;
}

std::uint64_t C_LiveRecords::Count() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_vecRows.size();
}

void C_LiveRecords::Stop() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_bStopped = true;
    m_oChanged.notify_all();
}

} // namespace tracectl
