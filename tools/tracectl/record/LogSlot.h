// The log directory a run of tracectl records into, beside the traces, held for the whole run.
#pragma once

#include <string>

namespace tracectl {

/// Whether a log directory holds records: its header or content log file is not empty.
bool HoldsRecords(const std::string& i_sDirectory);

/// Runs that share a trace directory at once each need a log directory of their own (the
/// trace manager refuses a log directory another live trace holds), and a run that was killed
/// must leave its records where a later run finds them. So the log directories are slots
/// beside the traces, "<trace dir>/.logs", ".logs-2", ... each held by an advisory lock on its
/// lock file ("<slot>.lock", which stays): the lock dies with its process, so a killed run's
/// slot is free again, and the run that takes it next has the trace manager finish the records
/// it finds there. A free slot that holds such records is preferred.
class C_LogSlot {
public:
    C_LogSlot() = default;
    ~C_LogSlot();
    C_LogSlot(const C_LogSlot&) = delete;
    C_LogSlot& operator=(const C_LogSlot&) = delete;

    /// Takes a free slot of i_sTraceDirectory (absolute); false with o_sError when none is free.
    bool Take(const std::string& i_sTraceDirectory, std::string& o_sError);

    /// The slot's log directory, without a final separator.
    const std::string& Directory() const { return m_sDirectory; }

private:
    int m_iLock = -1;
    std::string m_sDirectory;
};

} // namespace tracectl
