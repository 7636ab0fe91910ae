// tracectl: records a trace through the trace manager from a script, and reads traces back.
#include "common/Commands.h"
#include "common/Version.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The subcommands in the order --help lists them, each defined in a file of its own.
// clang-format off
const tracectl::AddCommand kCommands[] = {
    tracectl::AddRecordCommand,
    tracectl::AddCipherCommands,
    tracectl::AddRegistryCommand,
    tracectl::AddViewCommand,
    tracectl::AddFollowCommand,
    tracectl::AddExportCommand,
    tracectl::AddDiffCommand,
    tracectl::AddCatalogCommand,
};
// clang-format on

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
    int iExitCode = tracectl::kExitOk;
    for (tracectl::AddCommand pfnAdd : kCommands) {
        pfnAdd(oApp, iExitCode);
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
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracectl: %s\n", e.what());
    } catch (...) {
        std::fputs("tracectl: unexpected failure\n", stderr);
    }
    return tracectl::kExitFailed;
}
