// The records a live page is served: everything the follower saw since the server started.
#pragma once

#include "follow/FollowLog.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tracectl {

/// Filled by the follower's thread, read by the server's: each record kept as the JSON row
/// the page's script reads (its values in full, no tables; the follower bounds each record), the
/// header records of the running trace for the page's summary, and one line of status. The rows are
/// bounded in number and in bytes; past either bound the later records are left out, and the
/// status says how many.
class C_LiveRecords : public FollowListener {
public:
    void TraceStarted() override;
    void Record(const FollowedRecord& i_oRecord) override;
    void TraceEnded(const std::string& i_sFinishedFile) override;

    /// The page as the viewer writes it, empty of rows (they come through the event stream),
    /// with the address of its event stream.
    std::string Page(const std::string& i_sTitle, const std::string& i_sEvents);

    /// Waits at most i_iMilliseconds for rows from io_uiNext on or for a status newer than
    /// io_uiStatus; o_sRows gets the rows joined by commas (a bounded batch), o_sStatus the new
    /// status. False once stopped.
    bool Wait(std::uint64_t& io_uiNext, std::uint64_t& io_uiStatus, int i_iMilliseconds,
              std::string& o_sRows, std::string& o_sStatus);
    std::uint64_t Count();

    /// Wakes every waiter, for good.
    void Stop();

private:
    /// The status: i_sStatus, and what the page left out, if anything.
    void SetStatus(std::string i_sStatus);

    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    std::vector<std::string> m_vecRows;
    std::vector<RecordNode> m_vecHeaders;
    std::size_t m_uiBytes = 0; ///< of the rows kept
    bool m_bFull = false;      ///< a bound was reached: no more rows are kept
    std::uint64_t m_uiDropped = 0;
    std::string m_sEvent; ///< the last event of the traces, the status without the note
    std::string m_sStatus;
    std::uint64_t m_uiStatus = 0;
    bool m_bStopped = false;
};

} // namespace tracectl
