// One whole trace through the trace manager, in the order a host drives it.
#pragma once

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
};

/// The script of a run: read and checked whole before (a file), or played line by line as it
/// arrives (a pipe or a terminal), its malformed lines reported on standard error as they come.
struct ScriptSource {
    const std::vector<ScriptLine>* m_pLines = nullptr;
    C_ScriptReader* m_pReader = nullptr;
    /// With a reader: every line played is added here, so that what the run did with each
    /// line can be told afterwards (the records carried as text).
    std::vector<ScriptLine>* m_pPlayed = nullptr;
};

/// Settings, registry file, Initialise, UpdateStartDate, ActivateTrace, the script's lines,
/// DeactivateTrace and Uninitialise. A line with its own time is played that long after the
/// first timed line as the script says, so a replayed session keeps its timing. A stop signal
/// (StopSignals.h) ends the script early; the trace is deactivated all the same. The options
/// hold absolute paths; i_sConfigFile is the log4cxx configuration to use. Exceptions of the
/// library reach the caller.
TraceResult RunTrace(const RecordOptions& i_oOptions, const std::string& i_sConfigFile,
                     const ScriptSource& i_oScript);

} // namespace tracectl
