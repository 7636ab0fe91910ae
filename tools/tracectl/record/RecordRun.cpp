// One `tracectl record` run: the script, the log directory slot, the built-in configuration,
// the trace, and its outcome.
#include "RecordRun.h"

#include "BuiltInConfiguration.h"
#include "DiagnosticWatch.h"
#include "HostCallbacks.h"
#include "LogSlot.h"
#include "RecordDirectories.h"
#include "RecordOutcome.h"
#include "ScriptReader.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "TraceRun.h"
#include "common/Commands.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace tracectl {

namespace {

// Each line of a multi-line error on a line of its own.
void PrintErrors(const std::string& i_sErrors) {
    std::size_t uiStart = 0;
    while (uiStart <= i_sErrors.size()) {
        const std::size_t uiEnd = std::min(i_sErrors.find('\n', uiStart), i_sErrors.size());
        PrintError(i_sErrors.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
    }
}

// The script of a run: read whole (a file) or followed as it arrives (a pipe, a terminal).
struct PlayedScript {
    std::vector<ScriptLine> m_vecLines;
    std::unique_ptr<C_ScriptReader> m_pLive;
    ScriptSource m_oSource;
};

// A script file is checked whole before anything is made or traced; a pipe is played as it
// arrives, so that each record gets the time its line came.
bool PrepareScript(C_InputFile& io_oScript, PlayedScript& o_oScript, std::string& o_sError) {
    if (io_oScript.IsLive()) {
        o_oScript.m_pLive =
            std::make_unique<C_ScriptReader>(io_oScript.Stream(), io_oScript.Name());
        o_oScript.m_oSource.m_pReader = o_oScript.m_pLive.get();
        o_oScript.m_oSource.m_pPlayed = &o_oScript.m_vecLines;
        return true;
    }
    o_oScript.m_oSource.m_pLines = &o_oScript.m_vecLines;
    return ReadScript(io_oScript.Stream(), io_oScript.Name(), o_oScript.m_vecLines, o_sError);
}

// A followed script's malformed lines and a cut-short read make the run fail, though its good
// lines were traced.
int ReportLiveScript(const RecordOptions& i_oOptions, const C_ScriptReader& i_oLive,
                     int i_iExitCode) {
    int iExitCode = i_iExitCode;
    if (i_oLive.ErrorCount() > 0) {
        if (i_oLive.ErrorCount() > i_oLive.Errors().size()) {
            PrintError(i_oLive.Name() + ": " +
                       std::to_string(i_oLive.ErrorCount() - i_oLive.Errors().size()) +
                       " more malformed lines");
        }
        PrintError("the malformed lines of the script were not traced");
        iExitCode = iExitCode == kExitOk ? kExitUsage : iExitCode;
    }
    if (i_oLive.ReadFailed()) {
        PrintError(CannotRead(i_oOptions.m_sScript, "the script was cut short"));
        iExitCode = iExitCode == kExitOk ? kExitNoInput : iExitCode;
    }
    return iExitCode;
}

} // namespace

int RunRecord(RecordOptions& io_oOptions) {
    std::string sError;
    C_InputPath oConfig;
    if (!PrepareConfigFile(io_oOptions, oConfig, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    C_InputFile oScript;
    if (!oScript.Open(io_oOptions.m_sScript, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    PlayedScript oPlayed;
    if (!PrepareScript(oScript, oPlayed, sError)) {
        PrintErrors(sError);
        return kExitUsage;
    }
    if (!PrepareDirectories(io_oOptions, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    // Held until the built-in configuration and its emptied log directory are gone.
    C_LogSlot oSlot;
    BuiltInConfiguration oBuiltIn;
    std::string sConfigFile = io_oOptions.m_sConfigFile;
    if (sConfigFile.empty()) {
        // Beside the traces, not in a temporary folder: the next run finds what a killed one
        // left there and finishes it.
        if (!oSlot.Take(io_oOptions.m_sTraceDir, sError) ||
            !oBuiltIn.Create(oSlot.Directory(), sError)) {
            PrintError(sError);
            return kExitFailed;
        }
        sConfigFile = oBuiltIn.File();
    }

    DiagnosticWatch oWatch(io_oOptions.m_bVerbose);
    CatchStopSignals();
    if (StopSignal() != 0) {
        PrintError(std::string("interrupted by ") + StopSignalName(StopSignal()) +
                   " before the trace started; nothing was traced");
        return 128 + StopSignal();
    }
    TraceResult oResult;
    try {
        oResult = RunTrace(io_oOptions, sConfigFile, oPlayed.m_oSource);
    } catch (const std::exception& e) {
        oWatch.Flush();
        PrintError(std::string("the trace manager failed: ") + e.what());
        return kExitFailed;
    }
    oWatch.Flush();
    const int iStopSignal = StopSignal();
    // The built-in log directory goes only when no log file with records is left in it.
    const std::string sLogDirectory = oBuiltIn.LogDirectory();
    const bool bLogFilesLeft = !sLogDirectory.empty() && !oBuiltIn.Remove();
    const RecordOutcome oOutcome = ObserveOutcome(io_oOptions, oResult, CurrentHandOver(),
                                                  bLogFilesLeft ? sLogDirectory : std::string(),
                                                  iStopSignal, oWatch.Reasons());
    int iExitCode =
        ReportOutcome(oOutcome, io_oOptions, oPlayed.m_vecLines, oPlayed.m_pLive != nullptr);
    if (oOutcome.m_eFate == E_TraceFate::CipherFailed ||
        oOutcome.m_eFate == E_TraceFate::NotStarted) {
        return iExitCode;
    }
    if (oPlayed.m_pLive != nullptr) {
        iExitCode = ReportLiveScript(io_oOptions, *oPlayed.m_pLive, iExitCode);
    }
    // The conventional code of a process ended by the signal, once the trace is safe.
    return iStopSignal != 0 ? 128 + iStopSignal : iExitCode;
}

} // namespace tracectl
