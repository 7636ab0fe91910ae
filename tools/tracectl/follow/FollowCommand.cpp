// `tracectl follow`: the records of the running trace as log4cxx writes them, across traces.
#include "FilteredListener.h"
#include "Follow.h"
#include "FollowOutput.h"
#include "LiveDecipher.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/OutputOptions.h"
#include "common/UserDefaults.h"
#include "record/StopSignals.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <utility>

namespace tracectl {

namespace {

// Chains listeners to show a running trace: a log follower hands records to an optional
// deciphering stage, then to the filters, which sit in front of a printer on standard output.
// AddFollowCommand binds the options, and its callback starts RunFollow after parsing. Output
// format, filters, key and place are checked in that order, so a bad option ends the command
// before any log file is read.
struct FollowOptions {
    FollowPlaceOptions m_oPlace;
    OutputOptions m_oOutput;
    RecordFilterOptions m_oFilters;
    bool m_bSinceStart = false;
    bool m_bDecipher = false;
    std::string m_sKeyFile;
};

int RunFollow(const FollowOptions& i_oOptions) {
    RecordFilters oFilters;
    std::string sError;
    std::string sFormat;
    std::string sNoFile;
    if (!ResolveOutput(i_oOptions.m_oOutput, "follow", sFormat, sNoFile, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    if (!CompileRecordFilters(i_oOptions.m_oFilters, oFilters, sError)) {
        PrintError("follow: " + sError);
        return kExitUsage;
    }
    // Built from the printer outwards, because each stage takes a reference to the next one.
    // bSinceStart has to be worked out before oFilters is moved into the filtering stage.
    FollowPrinter oPrinter(stdout, sFormat == "jsonl");
    // -n reads the running trace from its start, to show its last records.
    const bool bSinceStart = i_oOptions.m_bSinceStart || oFilters.m_oWindow.m_uiLast != 0;
    // The filters see each record as the reader sees it: in clear when it is deciphered.
    C_FilteredListener oFiltered(oPrinter, std::move(oFilters));
    int iExit = kExitOk;
    C_DecipheringListener oDecipher(oFiltered, FollowFault(iExit));
    // Without --decipher the stage is never started and records bypass it, though the stop test
    // below still asks it.
    if (i_oOptions.m_bDecipher && !oDecipher.Start(i_oOptions.m_sKeyFile, sError, iExit)) {
        PrintError(sError);
        return iExit;
    }
    FollowPlace oPlace;
    if (!ResolvePlace(i_oOptions.m_oPlace, oPlace)) {
        return kExitFailed;
    }
    NoteFollowing(oPlace);
    CatchStopSignals();
    C_LogFollower oFollower(oPlace);
    // The cast gives both branches of the conditional the common base type; the two listener
    // classes differ. Run scans once before it first asks the stop test, then again after each
    // wake-up, so a stop in a quiet trace is noticed within about a second.
    oFollower.Run(i_oOptions.m_bDecipher ? static_cast<FollowListener&>(oDecipher) : oFiltered,
                  bSinceStart, [&oPrinter, &oFiltered, &oDecipher]() {
                      return StopSignal() != 0 || !oPrinter.Good() || !oFiltered.Open() ||
                             oDecipher.Stopped();
                  });
    // Has to come before Good() is read: the printer learns of a failed flush only in its Idle().
    oFiltered.Idle();
    // Failed output overrides whatever exit code the deciphering stage left.
    return oPrinter.Good() ? iExit : kExitFailed;
}

} // namespace

void AddFollowPlaceOptions(CLI::App& io_oCommand, FollowPlaceOptions& io_oOptions) {
    CLI::Option* pConfig =
        io_oCommand
            .add_option("--config", io_oOptions.m_sConfig,
                        "The host's log4cxx configuration: its file appenders' files are followed")
            ->type_name("FILE");
    CLI::Option* pLogDirectory =
        io_oCommand
            .add_option("--log-dir", io_oOptions.m_sLogDirectory,
                        "The log directory (EngineLog_Header.xml and EngineLog_Content.xml)")
            ->type_name("DIR");
    // ResolveFollowPlace looks at the configuration first and would silently ignore a log
    // directory given with it.
    pConfig->excludes(pLogDirectory);
    // Combines with either option above: `--trace-dir /t` alone reads logs in /t/.logs, while
    // adding `--log-dir /l` reads them in /l and leaves /t for finished files only.
    io_oCommand
        .add_option("--trace-dir", io_oOptions.m_sTraceDirectory,
                    "The trace directory of tracectl record: its log directory "
                    "<DIR>/.logs, and where finished files are looked for (default "
                    "./traces)")
        ->type_name("DIR");
}

// Fails only for a configuration that cannot be read or names no usable log file. A missing log
// directory is no error here, as the follower waits for it to appear.
bool ResolvePlace(const FollowPlaceOptions& i_oOptions, FollowPlace& o_oPlace) {
    std::string sError;
    if (!ResolveFollowPlace(i_oOptions.m_sConfig, i_oOptions.m_sLogDirectory,
                            i_oOptions.m_sTraceDirectory, o_oPlace, sError)) {
        PrintError(sError);
        return false;
    }
    return true;
}

void NoteFollowing(const FollowPlace& i_oPlace) {
    std::string sFiles;
    for (const std::string& sFile : i_oPlace.m_vecFiles) {
        sFiles += (sFiles.empty() ? "" : ", ") + sFile;
    }
    // Standard error keeps this note out of the records, so JSON lines can be piped on.
    std::fprintf(stderr, "tracectl: following %s in %s (Ctrl-C to stop)\n", sFiles.c_str(),
                 i_oPlace.m_sLogDirectory.c_str());
}

void AddFollowCommand(CLI::App& io_oApp, int& io_iExitCode) {
    // Parsing writes into these options after this function has returned; the callback's copy of
    // the pointer keeps them alive until then. io_iExitCode is held by reference and must outlive
    // the parse.
    auto pOptions = std::make_shared<FollowOptions>();
    CLI::App* pFollow = io_oApp.add_subcommand(
        "follow", "Print the records of the running trace as they are written, trace after trace");
    AddFollowPlaceOptions(*pFollow, pOptions->m_oPlace);
    AddOutputOptions(*pFollow, pOptions->m_oOutput, {"text", "jsonl"},
                     OutputSpellings{"text lines or JSON lines"});
    AddRecordFilterOptions(*pFollow, pOptions->m_oFilters);
    pFollow->add_flag("--since-start", pOptions->m_bSinceStart,
                      "The running trace from its first record, not from now");
    pFollow->add_flag("--decipher", pOptions->m_bDecipher,
                      "Show enciphered records in clear (with this build's key, or --key-file)");
    AddKeyFileOption(*pFollow, pOptions->m_sKeyFile);
    pFollow->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunFollow(*pOptions); });
}

} // namespace tracectl
