// Tells the outcome of a `tracectl record` run: the finished file's path on standard output,
// what went wrong or deserves a word on standard error.
#include "CarriedRecords.h"
#include "RecordOutcome.h"
#include "StopSignals.h"
#include "common/Commands.h"

#include <iostream>

namespace tracectl {

namespace {

// What the run says of its start; false when the trace did not start.
bool ReportStart(const RecordOutcome& i_oOutcome) {
    // This fate ends the report at once, so a recovered trace is not mentioned even if the outcome
    // names one.
    if (i_oOutcome.m_eFate == E_TraceFate::CipherFailed) {
        PrintError("the cipher library cannot be opened; nothing was traced");
        return false;
    }
    // Told before the refusal below: activation may finish an earlier run's records and still
    // refuse this trace, and the user needs the path of the recovered file in both cases.
    if (!i_oOutcome.m_sRecovered.empty()) {
        PrintWarning("an earlier run left records in the log directory; they were finished as " +
                     i_oOutcome.m_sRecovered);
    }
    if (i_oOutcome.m_eFate == E_TraceFate::NotStarted) {
        // The reason may be empty, and the brackets come only with it; without one the message
        // reads "the trace did not start; nothing was traced".
        PrintError("the trace did not start" +
                   (i_oOutcome.m_sStartRefusal.empty() ? std::string()
                                                       : " (" + i_oOutcome.m_sStartRefusal + ")") +
                   "; nothing was traced");
        return false;
    }
    return true;
}

// Only warns, with no effect on the exit code computed here: RunRecord later answers 128 plus the
// signal number. A signal of 0 means the script was not interrupted.
void ReportStop(const RecordOutcome& i_oOutcome, const ScriptTally& i_oScript, bool i_bLive) {
    if (i_oOutcome.m_iStopSignal == 0) {
        return;
    }
    // A script checked beforehand has a known total, as in "after 120 of 500 script lines". A
    // followed one does not, so the message stops at "after 120 script lines".
    PrintWarning(std::string("interrupted by ") + StopSignalName(i_oOutcome.m_iStopSignal) +
                 " after " + std::to_string(i_oOutcome.m_uiLinesPlayed) +
                 (i_bLive ? std::string() : " of " + std::to_string(i_oScript.m_uiLines)) +
                 " script lines: the trace was finished with what was recorded");
}

// Where the trace went: the path of its finished file, or plainly why there is none.
int ReportFate(const RecordOutcome& i_oOutcome, const RecordOptions& i_oOptions) {
    switch (i_oOutcome.m_eFate) {
    case E_TraceFate::Finished:
        // A failed publication stays a warning: the finished file exists, so its path is still
        // printed and the exit code is unaffected.
        if (!i_oOutcome.m_bPublished) {
            PrintWarning("the trace file was registered but not published: an older trace file "
                         "that the registry let go could not be deleted");
        }
        // Printed before the upload is judged, so a caller reading standard output gets the path
        // even when the run then fails on the upload. std::endl flushes it ahead of the messages
        // that follow.
        std::cout << i_oOutcome.m_sFinished << std::endl;
        if (!i_oOutcome.m_sUploadError.empty()) {
            PrintError("upload failed: " + i_oOutcome.m_sUploadError);
            return kExitFailed;
        }
        if (!i_oOutcome.m_sUploaded.empty()) {
            std::cerr << "tracectl: uploaded as " << i_oOutcome.m_sUploaded << std::endl;
        }
        return kExitOk;
    case E_TraceFate::NoFileWanted:
        // Having no file is what the chosen handling asks for, so this counts as success and
        // standard output stays empty.
        std::cerr << "tracectl: file handling " << i_oOptions.m_iHandling
                  << " produces no finished trace file; the log files were deleted" << std::endl;
        return kExitOk;
    case E_TraceFate::Kept:
    case E_TraceFate::LeftInPlace: {
        std::string sWhy = "no finished trace file was produced: the trace could not be "
                           "assembled into one XML file";
        if (!i_oOutcome.m_sAssemblyError.empty()) {
            sWhy += " (" + i_oOutcome.m_sAssemblyError + ")";
        }
        // The two fates share the exit code and the assembly error and differ only in where the
        // user is told to find the records.
        sWhy += i_oOutcome.m_eFate == E_TraceFate::Kept
                    ? "; its records are kept in " + i_oOutcome.m_sKeptFolder
                    : "; its records were left in the log directory";
        PrintError(sWhy);
        return kExitFailed;
    }
    case E_TraceFate::CipherFailed:
    case E_TraceFate::NotStarted:
        // Told with the start.
        return kExitFailed;
    case E_TraceFate::Unexplained:
        break;
    }
    PrintError("no finished trace file was produced: the trace manager gave no reason; run "
               "again with --verbose to see its diagnostic lines");
    return kExitFailed;
}

} // namespace

// Tells the start first, since a trace that never began has nothing further to report. After that
// the fate sets the exit code, and the remaining steps may add messages; of these only an unsaved
// registry changes the code.
int ReportOutcome(const RecordOutcome& i_oOutcome, const RecordOptions& i_oOptions,
                  const ScriptTally& i_oScript, bool i_bLive) {
    if (!ReportStart(i_oOutcome)) {
        return kExitFailed;
    }
    ReportStop(i_oOutcome, i_oScript, i_bLive);
    for (const std::string& sLogger : i_oOutcome.m_vecSilentLoggers) {
        PrintWarning("the configuration has no logger '" + sLogger +
                     "' that takes messages: its messages were dropped");
    }
    int iExitCode = ReportFate(i_oOutcome, i_oOptions);
    // Comes after the fate so that it overrides a kExitOk: a finished trace whose registry was not
    // saved fails the run, though its path is already on standard output.
    if (!i_oOutcome.m_bRegistrySaved) {
        PrintError("the registry file " + i_oOptions.m_sRegistry + " could not be saved");
        iExitCode = kExitFailed;
    }
    WarnCarriedRecords(i_oOutcome.m_uiCarried, i_oOutcome.m_sFinished, i_oOptions,
                       i_oScript.m_oCarried);
    if (!i_oOutcome.m_sLogFilesLeftIn.empty()) {
        PrintWarning("log files were left in " + i_oOutcome.m_sLogFilesLeftIn);
    }
    return iExitCode;
}

} // namespace tracectl
