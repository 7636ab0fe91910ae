// `tracectl follow`: the records of the running trace as log4cxx writes them, across traces.
#include "FilteredListener.h"
#include "Follow.h"
#include "FollowOutput.h"
#include "common/Commands.h"
#include "common/OutputOptions.h"
#include "record/StopSignals.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <utility>

namespace tracectl {

namespace {

struct FollowOptions {
    FollowPlaceOptions m_oPlace;
    OutputOptions m_oOutput;
    RecordFilterOptions m_oFilters;
    bool m_bSinceStart = false;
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
    FollowPlace oPlace;
    if (!ResolvePlace(i_oOptions.m_oPlace, oPlace)) {
        return kExitFailed;
    }
    NoteFollowing(oPlace);
    CatchStopSignals();
    FollowPrinter oPrinter(stdout, sFormat == "jsonl");
    // -n reads the running trace from its start, to show its last records.
    const bool bSinceStart = i_oOptions.m_bSinceStart || oFilters.m_oWindow.m_uiLast != 0;
    C_FilteredListener oFiltered(oPrinter, std::move(oFilters));
    C_LogFollower oFollower(oPlace);
    oFollower.Run(oFiltered, bSinceStart, [&oPrinter, &oFiltered]() {
        return StopSignal() != 0 || !oPrinter.Good() || !oFiltered.Open();
    });
    return oPrinter.Good() ? kExitOk : kExitFailed;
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
    pConfig->excludes(pLogDirectory);
    io_oCommand
        .add_option("--trace-dir", io_oOptions.m_sTraceDirectory,
                    "The trace directory of tracectl record: its log directory "
                    "<DIR>/.logs, and where finished files are looked for (default "
                    "./traces)")
        ->type_name("DIR");
}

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
    std::fprintf(stderr, "tracectl: following %s in %s (Ctrl-C to stop)\n", sFiles.c_str(),
                 i_oPlace.m_sLogDirectory.c_str());
}

void AddFollowCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<FollowOptions>();
    CLI::App* pFollow = io_oApp.add_subcommand(
        "follow", "Print the records of the running trace as they are written, trace after trace");
    AddFollowPlaceOptions(*pFollow, pOptions->m_oPlace);
    AddOutputOptions(*pFollow, pOptions->m_oOutput, {"text", "jsonl"},
                     OutputSpellings{"text lines or JSON lines"});
    AddRecordFilterOptions(*pFollow, pOptions->m_oFilters);
    pFollow->add_flag("--since-start", pOptions->m_bSinceStart,
                      "The running trace from its first record, not from now");
    pFollow->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunFollow(*pOptions); });
}

} // namespace tracectl
