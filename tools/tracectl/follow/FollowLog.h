// Following the log files of a trace while log4cxx writes them, across traces.
#pragma once

#include "RecordModel.h"

#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tracectl {

/// Where the records of the running trace are written, and where its finished file goes.
struct FollowPlace {
    std::string m_sLogDirectory;         ///< absolute, without a final separator
    std::vector<std::string> m_vecFiles; ///< the log files followed, names in the directory
    std::string m_sTraceDirectory;       ///< where finished files are looked for; may be empty
};

/// The place of a trace from tracectl's options: a log4cxx configuration (its file appenders'
/// files, the wrapper file left out), a log directory, or the trace directory of tracectl's
/// built-in configuration (its log directory is "<trace dir>/.logs"). False with o_sError when
/// none can be used.
bool ResolveFollowPlace(const std::string& i_sConfig, const std::string& i_sLogDirectory,
                        const std::string& i_sTraceDirectory, FollowPlace& o_oPlace,
                        std::string& o_sError);

/// One record of a log file, complete.
struct FollowedRecord {
    bool m_bHeader = false; ///< a header record: its markup in m_oRow.m_sXml, logger "Header"
    TraceRecord m_oRow;
    RecordNode m_oHeader; ///< a header record as read
};

/// What the follower sees, in the order it sees it.
class FollowListener {
public:
    virtual ~FollowListener() = default;
    /// A trace began after following started (not the one running when it started).
    virtual void TraceStarted() = 0;
    virtual void Record(const FollowedRecord& i_oRecord) = 0;
    /// The trace's log files were deleted or cut back: the trace ended. i_sFinishedFile is the
    /// finished trace file it became, empty when none was found.
    virtual void TraceEnded(const std::string& i_sFinishedFile) = 0;
    /// Every record seen so far was handed over: a good moment to flush.
    virtual void Idle() {}
};

/// Reads the log files of a FollowPlace, and only reads them: it never writes, locks, deletes
/// or creates anything there. A record is handed over once complete: once the line feed that
/// ends it was written (a record may span lines), or as an unparsed record once it proves not
/// to be well-formed. It waits on inotify (the log directory and its parent, which the log
/// directory may come and go in), or polls every 200 ms where inotify cannot watch.
class C_LogFollower {
public:
    explicit C_LogFollower(FollowPlace i_oPlace);
    ~C_LogFollower();
    C_LogFollower(const C_LogFollower&) = delete;
    C_LogFollower& operator=(const C_LogFollower&) = delete;

    /// Follows until i_fnStop answers true (asked after every wake-up, at least once a
    /// second). i_bSinceStart: the running trace from its first record, not from now.
    void Run(FollowListener& io_oListener, bool i_bSinceStart,
             const std::function<bool()>& i_fnStop);

private:
    struct File;
    void Watch();
    void DrainEvents(std::vector<std::string>& o_vecOrder);
    void Scan(FollowListener& io_oListener, const std::vector<std::string>& i_vecOrder);
    std::vector<File*> FilesInOrder(const std::vector<std::string>& i_vecOrder);
    /// Reads what an open file has; true when the file ended the current trace (it was
    /// deleted, replaced or cut back), in which case it is closed.
    bool ReadOpenFile(File& io_oFile, FollowListener& io_oListener);
    void OpenFile(File& io_oFile, FollowListener& io_oListener);
    void ReadAvailable(File& io_oFile, FollowListener& io_oListener);
    void HandleLine(File& io_oFile, const std::string& i_sLine, FollowListener& io_oListener);
    void FlushRecord(File& io_oFile, FollowListener& io_oListener);
    void EndTrace(FollowListener& io_oListener);

    FollowPlace m_oPlace;
    std::vector<std::unique_ptr<File>> m_vecFiles;
    int m_iNotify = -1;
    int m_iDirectoryWatch = -1;
    int m_iParentWatch = -1;
    bool m_bFirstScan = true;
    bool m_bSinceStart = false;
    std::uint64_t m_uiGeneration = 1;
    bool m_bTraceSeen = false;      ///< a file of the current trace was opened
    std::time_t m_iTraceSeenAt = 0; ///< when, for the finished file's lookup
    std::set<std::string> m_setAnnounced;
};

/// The finished trace file a trace that ended became: the newest entry of the registry
/// "<dir>/registry.xml" whose file exists and was modified since i_iSince (less a little
/// slack), else the newest such .xml file of the directory; never one of i_setAnnounced.
std::string FindFinishedFile(const std::string& i_sTraceDirectory, std::time_t i_iSince,
                             const std::set<std::string>& i_setAnnounced);

} // namespace tracectl
