// One whole trace through the trace manager, in the order a host drives it.
#pragma once

#include "CarriedRecords.h"
#include "RecordOptions.h"
#include "ScriptReader.h"

#include <set>
#include <string>
#include <vector>

namespace tracectl {

struct TraceResult {
    bool m_bCipherOpened = false; ///< Initialise succeeded; nothing is traced otherwise
    bool m_bActivated = false;    ///< ActivateTrace started the trace
    std::string m_sRegistered;    ///< the registry's newest entry, when this trace added it
    std::vector<std::string> m_vecSilentLoggers; ///< script loggers that drop every message
    std::size_t m_uiLinesPlayed = 0;             ///< fewer than the script's when stopped
    std::string m_sRecovered; ///< published recovered trace of an earlier run's records
    /// The trace directory's kept folders once activation was done: a folder made later holds
    /// this trace's records, one made before holds the recovered trace's.
    std::set<std::string> m_setKeptAtStart;
    /// The files this run registered that the registry still lists at its end (its trace, the
    /// recovered trace): the registry file must list them once the run is over.
    std::vector<std::string> m_vecOwnEntries;
    /// What the manager says of its registry file once the run is over; Unknown when it was not
    /// asked, and then the file is read to tell.
    enum class E_RegistryFile {
        Unknown,
        Saved,
        NotSaved
    } m_eRegistryFile = E_RegistryFile::Unknown;
};

/// What the report needs of a script's lines, kept as they are played instead of the lines.
struct ScriptTally {
    std::size_t m_uiLines = 0; ///< a script checked whole before it is played: its commands
    C_CarriedLines m_oCarried; ///< the xml lines played whose records are carried as text
};

/// The script of a run, played line by line from its reader: a file checked whole before, read
/// again to be played, or a pipe or a terminal followed as it arrives. Malformed lines are
/// reported on standard error as the reader meets them.
struct ScriptSource {
    C_ScriptReader* m_pReader = nullptr;
    /// The script was checked whole: m_vecLoggers and the tally's m_uiLines hold what it uses.
    bool m_bChecked = false;
    /// A checked script's loggers, each once, in the order its lines first write to them.
    std::vector<std::string> m_vecLoggers;
    /// Filled with what the report needs of the lines played.
    ScriptTally* m_pTally = nullptr;
};

/// The logger a line writes to, or null for a line that writes no record.
const std::string* LoggerOf(const ScriptLine& i_oLine);

/// Settings, registry file, Initialise, UpdateStartDate, ActivateTrace, the script's lines,
/// DeactivateTrace and Uninitialise. A line with its own time is played that long after the
/// first timed line as the script says, so a replayed session keeps its timing. A stop signal
/// (StopSignals.h) ends the script early; the trace is deactivated all the same. The options
/// hold absolute paths; i_sConfigFile is the log4cxx configuration to use. Exceptions of the
/// library reach the caller.
TraceResult RunTrace(const RecordOptions& i_oOptions, const std::string& i_sConfigFile,
                     const ScriptSource& i_oScript);

} // namespace tracectl
