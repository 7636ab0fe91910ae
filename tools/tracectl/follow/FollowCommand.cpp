// `tracectl follow`: the records of the running trace as log4cxx writes them, across traces.
#include "Follow.h"
#include "FollowOutput.h"
#include "LiveDecipher.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/UserDefaults.h"
#include "record/StopSignals.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace tracectl {

namespace {

struct FollowOptions {
    FollowPlaceOptions m_oPlace;
    std::string m_sFormat = "text";
    std::string m_sLevel;
    std::string m_sSession;
    std::string m_sLogger;
    bool m_bSinceStart = false;
    bool m_bDecipher = false;
    std::string m_sKeyFile;
};

int RunFollow(const FollowOptions& i_oOptions) {
    FollowFilter oFilter;
    if (!i_oOptions.m_sLevel.empty() && !oFilter.SetLevel(i_oOptions.m_sLevel)) {
        PrintError("follow: bad level '" + i_oOptions.m_sLevel +
                   "' (expected TRACE, DEBUG, INFO, WARN, ERROR, FATAL or 0-3)");
        return kExitUsage;
    }
    oFilter.m_sSession = i_oOptions.m_sSession;
    oFilter.m_sLogger = i_oOptions.m_sLogger;
    FollowPrinter oPrinter(stdout, i_oOptions.m_sFormat == "jsonl", oFilter);
    int iExit = kExitOk;
    C_DecipheringListener oDecipher(oPrinter, FollowFault(iExit));
    std::string sError;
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
    oFollower.Run(i_oOptions.m_bDecipher ? static_cast<FollowListener&>(oDecipher) : oPrinter,
                  i_oOptions.m_bSinceStart, [&oPrinter, &oDecipher]() {
                      return StopSignal() != 0 || !oPrinter.Good() || oDecipher.Stopped();
                  });
    oPrinter.Idle();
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
    DefaultFromUser(
        *pFollow,
        pFollow->add_option("-o,--output", pOptions->m_sFormat, "text (default) or jsonl")
            ->check(CLI::IsMember({"text", "jsonl"})),
        UserSetting::Output);
    pFollow->add_option("--level", pOptions->m_sLevel,
                        "Only records of this level and more important ones");
    pFollow->add_option("--session", pOptions->m_sSession, "Only the records of this session");
    pFollow->add_option("--logger", pOptions->m_sLogger,
                        "Only the records of this logger and its descendants");
    pFollow->add_flag("--since-start", pOptions->m_bSinceStart,
                      "The running trace from its first record, not from now");
    pFollow->add_flag("--decipher", pOptions->m_bDecipher,
                      "Show enciphered records in clear (with this build's key, or --key-file)");
    AddKeyFileOption(*pFollow, pOptions->m_sKeyFile);
    pFollow->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunFollow(*pOptions); });
}

} // namespace tracectl
