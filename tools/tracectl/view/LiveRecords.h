// The records a live page is served: those of every trace the follower saw since the server
// started, each trace with its own header records, the oldest left out first past a bound.
#pragma once

#include "follow/FollowLog.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tracectl {

/// Filled by the follower's thread, read by the server's: each record kept as the JSON row the
/// page's script reads (its values in full, no tables; the follower bounds each record), with
/// the number of its trace and, for a header record, its box of the header summary; the traces
/// seen, each with its state; and one line of status. The rows of all traces together are
/// bounded in number and in bytes; past either bound the oldest rows are left out, and the
/// status says how many. A row keeps its number (from 0, in the order of arrival) when older
/// ones are left out.
class C_LiveRecords : public FollowListener {
public:
    void TraceStarted() override;
    void Record(const FollowedRecord& i_oRecord) override;
    void TraceEnded(const std::string& i_sFinishedFile) override;

    /// A record whose tokens did not decipher, kept as it came with i_sProblem, which the page
    /// shows on its row and, for the last one, in the status.
    void Undeciphered(const FollowedRecord& i_oRecord, const std::string& i_sProblem);

    /// The page as the viewer writes it, empty of rows (they come through the event stream),
    /// with the address of its event stream.
    std::string Page(const std::string& i_sTitle, const std::string& i_sEvents);

    /// Waits at most i_iMilliseconds for rows from io_uiNext on or for a status newer than
    /// io_uiStatus; o_sRows gets the rows joined by commas (a bounded batch, from the oldest kept
    /// when io_uiNext was left out), o_sStatus the new status and o_sTraces the traces as JSON.
    /// False once stopped.
    bool Wait(std::uint64_t& io_uiNext, std::uint64_t& io_uiStatus, int i_iMilliseconds,
              std::string& o_sRows, std::string& o_sStatus, std::string& o_sTraces);
    /// The number the next row will have.
    std::uint64_t Count();

    /// Wakes every waiter, for good.
    void Stop();

private:
    struct Trace {
        std::uint64_t m_uiNumber = 0;
        std::string m_sState;
        bool m_bEnded = false;
        std::size_t m_uiHeaders = 0;
        std::uint64_t m_uiRows = 0; ///< kept
    };
    struct Row {
        std::string m_sJson;
        std::uint64_t m_uiTrace = 0;
    };

    void Keep(const FollowedRecord& i_oRecord, const std::string& i_sProblem);
    void DropOldest();
    /// The trace a record belongs to: the current one, or a new one once it ended.
    Trace& Current();
    void Begin();
    /// The status: the last event, what could not be deciphered and what the page left out.
    void SetStatus();
    /// What could not be deciphered and what the page left out, for every trace.
    std::string Notes() const;
    std::string TracesJson() const;

    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    std::deque<Row> m_dqRows;
    std::uint64_t m_uiFirstRow = 0; ///< the number of the oldest row kept
    std::size_t m_uiBytes = 0;      ///< of the rows kept
    std::vector<Trace> m_vecTraces;
    std::uint64_t m_uiDropped = 0;
    std::uint64_t m_uiDroppedNoted = 0;
    std::size_t m_uiDroppedBytes = 0; ///< since the status last said how many were left out
    std::uint64_t m_uiUndeciphered = 0;
    std::string m_sProblem;
    std::string m_sEvent; ///< the last event of the traces
    std::string m_sStatus;
    std::uint64_t m_uiStatus = 0;
    bool m_bStopped = false;
};

} // namespace tracectl
