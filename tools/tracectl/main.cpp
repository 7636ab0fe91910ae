// tracectl: records a trace through the trace manager from a script, and reads traces back.
#include "Commands.h"

#include <CLI/CLI.hpp>

namespace tracectl {
void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode);
void AddRegistryCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddExportCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddDiffCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCatalogCommand(CLI::App& io_oApp, int& io_iExitCode);
} // namespace tracectl

namespace {

// The subcommands in the order --help lists them, each defined in a file of its own.
const tracectl::AddCommand kCommands[] = {
    tracectl::AddRecordCommand,  tracectl::AddCipherCommands, tracectl::AddRegistryCommand,
    tracectl::AddViewCommand,    tracectl::AddExportCommand,  tracectl::AddDiffCommand,
    tracectl::AddCatalogCommand,
};

} // namespace

int main(int argc, char** argv) {
    CLI::App oApp("Records vehicle diagnostic traces through the trace manager and reads them "
                  "back.",
                  "tracectl");
    oApp.require_subcommand(1);
    int iExitCode = tracectl::kExitOk;
    for (tracectl::AddCommand pfnAdd : kCommands) {
        pfnAdd(oApp, iExitCode);
    }
    try {
        oApp.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return oApp.exit(e); // --help
        }
        tracectl::PrintError(std::string(e.what()) + " (see --help)");
        return tracectl::kExitUsage;
    }
    // Returning, not exiting at once: the manager is destroyed after main and saves the
    // registry file then.
    return iExitCode;
}
