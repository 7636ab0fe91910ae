// What became of one `tracectl record` run, decided once from what the run left behind, and
// told once on standard output and standard error.
#pragma once

#include "DiagnosticWatch.h"
#include "HostCallbacks.h"
#include "RecordOptions.h"
#include "ScriptReader.h"
#include "TraceRun.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tracectl {

/// Where the trace went.
enum class E_TraceFate {
    CipherFailed, ///< the cipher library did not open: nothing was traced
    NotStarted,   ///< activation refused the trace: nothing was traced
    Finished,     ///< a finished trace file
    NoFileWanted, ///< the file handling asks for no finished file: the log files were deleted
    Kept,         ///< no finished file: the records are in a new kept folder
    LeftInPlace,  ///< no finished file: the records stayed in the log directory
    Unexplained   ///< no finished file, and nothing tells where the records went
};

struct RecordOutcome {
    E_TraceFate m_eFate = E_TraceFate::Unexplained;
    std::string m_sStartRefusal; ///< NotStarted: why, as the manager said it; may be empty
    std::string m_sRecovered; ///< the recovered trace activation made of an earlier run's records
    std::vector<std::string> m_vecSilentLoggers; ///< script loggers whose messages were dropped
    int m_iStopSignal = 0;                       ///< the signal that ended the script early
    std::size_t m_uiLinesPlayed = 0;             ///< script lines traced
    std::string m_sFinished;                     ///< Finished: the finished trace file
    bool m_bPublished = false;     ///< the publication callback was given the finished file
    std::string m_sUploaded;       ///< the upload callback's copy
    std::string m_sUploadError;    ///< why the upload failed
    std::string m_sKeptFolder;     ///< Kept: the folder made for this trace's records
    std::string m_sAssemblyError;  ///< Kept, LeftInPlace: the translator's first error, if any
    std::string m_sLogFilesLeftIn; ///< the built-in log directory, when log files remain in it
    std::size_t m_uiCarried = 0;   ///< records of the finished file carried as text
    bool m_bRegistrySaved = true;  ///< the registry file lists every file the run registered
};

/// Decides the outcome from what the run left: i_oResult (what the run saw of the manager, its
/// registry included), i_oHandOver (what the manager handed to the host's callbacks), the
/// trace directory's kept folders, the registry file on disk, the finished file itself and
/// i_sLogFilesLeftIn (the built-in log directory when log files with records remain in it).
/// The diagnostic lines add the reasons i_oReasons gives, and nothing else: reworded lines
/// change no fate and no exit code.
RecordOutcome ObserveOutcome(const RecordOptions& i_oOptions, const TraceResult& i_oResult,
                             const HandOver& i_oHandOver, const std::string& i_sLogFilesLeftIn,
                             int i_iStopSignal, const DiagnosticReasons& i_oReasons);

/// Tells the outcome: the finished file's path on standard output, everything else on standard
/// error. i_oScript is what the run kept of the script's lines; i_bLive says that the script was
/// followed, so that its length was not known. Answers the exit code.
int ReportOutcome(const RecordOutcome& i_oOutcome, const RecordOptions& i_oOptions,
                  const ScriptTally& i_oScript, bool i_bLive);

} // namespace tracectl
