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
#include <unordered_set>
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

// The script of a run, read line by line: none of its lines is kept.
struct PlayedScript {
    std::unique_ptr<C_ScriptReader> m_pReader;
    ScriptSource m_oSource;
    ScriptTally m_oTally;
    bool m_bLive = false;
};

// A script file is checked whole before anything is made or traced, then read again to be
// played; a pipe is played as it arrives, so that each record gets the time its line came.
bool PrepareScript(C_InputFile& io_oScript, PlayedScript& o_oScript, std::string& o_sError) {
    o_oScript.m_bLive = io_oScript.IsLive();
    o_oScript.m_oSource.m_pTally = &o_oScript.m_oTally;
    if (!o_oScript.m_bLive) {
        std::unordered_set<std::string> setLoggers;
        std::vector<std::string>& vecLoggers = o_oScript.m_oSource.m_vecLoggers;
        std::size_t& uiLines = o_oScript.m_oTally.m_uiLines;
        const bool bChecked = CheckScript(
            io_oScript.Stream(), io_oScript.Name(),
            [&](const ScriptLine& i_oLine) {
                ++uiLines;
                const std::string* pLogger = LoggerOf(i_oLine);
                if (pLogger != nullptr && setLoggers.insert(*pLogger).second) {
                    vecLoggers.push_back(*pLogger);
                }
            },
            o_sError);
        if (!bChecked) {
            return false;
        }
        io_oScript.Stream().clear();
        io_oScript.Stream().seekg(0);
        if (!io_oScript.Stream()) {
            o_sError = io_oScript.Name() + ": cannot be read";
            return false;
        }
        o_oScript.m_oSource.m_bChecked = true;
    }
    o_oScript.m_pReader = std::make_unique<C_ScriptReader>(io_oScript.Stream(), io_oScript.Name());
    o_oScript.m_oSource.m_pReader = o_oScript.m_pReader.get();
    return true;
}

// Malformed lines met while the script was played (a followed script's, or a file's that changed
// after it was checked) and a cut-short read make the run fail, though its good lines were
// traced.
int ReportPlayedScript(const RecordOptions& i_oOptions, const C_ScriptReader& i_oLive,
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

// A script read whole names its loggers before the trace starts; a followed one's are declared
// as its lines come (TraceRun).
BuiltInLoggers BuiltInLoggersOf(const RecordOptions& i_oOptions, const PlayedScript& i_oScript) {
    BuiltInLoggers oLoggers;
    if (!i_oScript.m_bLive) {
        oLoggers.m_vecContentLoggers = ScriptContentLoggers(i_oScript.m_oSource.m_vecLoggers);
    }
    oLoggers.m_bGivenTimes = i_oOptions.m_bLineTimes;
    return oLoggers;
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
            !oBuiltIn.Create(oSlot.Directory(), BuiltInLoggersOf(io_oOptions, oPlayed), sError)) {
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
    int iExitCode = ReportOutcome(oOutcome, io_oOptions, oPlayed.m_oTally, oPlayed.m_bLive);
    if (oOutcome.m_eFate == E_TraceFate::CipherFailed ||
        oOutcome.m_eFate == E_TraceFate::NotStarted) {
        return iExitCode;
    }
    iExitCode = ReportPlayedScript(io_oOptions, *oPlayed.m_pReader, iExitCode);
    // The conventional code of a process ended by the signal, once the trace is safe.
    return iStopSignal != 0 ? 128 + iStopSignal : iExitCode;
}

} // namespace tracectl
