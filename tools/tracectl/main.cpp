// tracectl: records a trace through the trace manager from a script, and reads traces back.
#include "common/Commands.h"
#include "common/OptionDump.h"
#include "common/UserDefaults.h"
#include "common/Version.h"

#include "TemporaryFiles.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <utility>
#include <vector>

namespace {

// A subcommand, and the code its run ends with when memory runs out or a library's exception
// escapes it.
struct C_Command {
    tracectl::AddCommand m_pfnAdd;
    int m_iTrouble;
};

// The subcommands in the order --help lists them, each defined in a file of its own.
// clang-format off
const C_Command kCommands[] = {
    {tracectl::AddRecordCommand, tracectl::kExitFailed},
    {tracectl::AddCipherCommands, tracectl::kExitFailed},
    {tracectl::AddRegistryCommand, tracectl::kExitFailed},
    {tracectl::AddViewCommand, tracectl::kExitFailed},
    {tracectl::AddFollowCommand, tracectl::kExitFailed},
    {tracectl::AddShowCommand, tracectl::kExitFailed},
    {tracectl::AddExportCommand, tracectl::kExitFailed},
    {tracectl::AddDiffCommand, tracectl::kExitTrouble},
    {tracectl::AddCatalogCommand, tracectl::kExitFailed},
};
// clang-format on

// The subcommands that each entry of the table added, with its code.
using TroubleCodes = std::vector<std::pair<const CLI::App*, int>>;

int TroubleCode(const TroubleCodes& i_vecCodes) {
    for (const auto& oEntry : i_vecCodes) {
        if (oEntry.first->parsed()) {
            return oEntry.second;
        }
    }
    return tracectl::kExitFailed;
}

// The first word that is no option names the subcommand; CLI11 would take an unknown one for a
// stray argument and only say that a subcommand is required.
const char* UnknownSubcommand(CLI::App& i_oApp, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return i + 1 < argc ? argv[i + 1] : nullptr;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            continue;
        }
        try {
            i_oApp.get_subcommand(argv[i]);
            return nullptr;
        } catch (const CLI::OptionNotFound&) {
            return argv[i];
        }
    }
    return nullptr;
}

int Run(int argc, char** argv) {
    CLI::App oApp("Records vehicle diagnostic traces through the trace manager and reads them "
                  "back.",
                  "tracectl");
    oApp.require_subcommand(1);
    oApp.set_version_flag("--version", tracectl::VersionText(),
                          "Print the version and the cipher key's fingerprint, then exit");
    // Once the command line is read and before a subcommand runs: what it left out comes
    // from the user's environment and configuration file.
    oApp.parse_complete_callback(tracectl::ApplyUserDefaults);
    int iExitCode = tracectl::kExitOk;
    TroubleCodes vecTrouble;
    const auto fnAll = [](CLI::App*) { return true; };
    for (const C_Command& oCommand : kCommands) {
        const std::size_t uiBefore = oApp.get_subcommands(fnAll).size();
        oCommand.m_pfnAdd(oApp, iExitCode);
        const std::vector<CLI::App*> vecAdded = oApp.get_subcommands(fnAll);
        for (std::size_t uiAt = uiBefore; uiAt < vecAdded.size(); ++uiAt) {
            vecTrouble.emplace_back(vecAdded[uiAt], oCommand.m_iTrouble);
        }
    }
    // Not in --help: the completions and the tests read it.
    if (argc == 2 && std::strcmp(argv[1], tracectl::kDumpOptions) == 0) {
        tracectl::DumpOptions(oApp, std::cout);
        return std::cout.flush() ? tracectl::kExitOk : tracectl::kExitFailed;
    }
    if (const char* pUnknown = UnknownSubcommand(oApp, argc, argv)) {
        tracectl::PrintError("unknown subcommand '" + std::string(pUnknown) + "' (see --help)");
        return tracectl::kExitUsage;
    }
    try {
        oApp.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return oApp.exit(e); // --help, --version
        }
        tracectl::PrintError(std::string(e.what()) + " (see --help)");
        return tracectl::kExitUsage;
    } catch (const std::bad_alloc&) {
        // What the command held is freed by now, so the line can still be written.
        tracectl::PrintError("out of memory");
        return TroubleCode(vecTrouble);
    } catch (const std::exception& e) {
        tracectl::PrintError(e.what());
        return TroubleCode(vecTrouble);
    }
    return iExitCode;
}

} // namespace

int main(int argc, char** argv) {
    // The subcommands report their own failures; what still escapes (memory exhausted, an
    // exception of a library) ends the run with a line and the failure code, not with
    // std::terminate. Returning, not exiting at once: the manager is destroyed after main and
    // saves the registry file then.
    // A reader that closes its pipe (`tracectl export big.xml | head -1`) makes writes fail with
    // EPIPE instead of killing the process, so that every output can end quietly and in order.
    std::signal(SIGPIPE, SIG_IGN);
    // An interrupted command leaves none of its temporary files (some hold deciphered records).
    tracectl::RemoveTemporaryFilesOnSignal();
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracectl: %s\n", e.what());
    } catch (...) {
        std::fputs("tracectl: unexpected failure\n", stderr);
    }
    return tracectl::kExitFailed;
}
