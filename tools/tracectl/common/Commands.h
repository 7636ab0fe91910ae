// What every subcommand of tracectl shares: how it joins the command line, its exit codes and
// its messages.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace tracectl {

// The exit codes of every subcommand (the man page's EXIT STATUS lists the same table).
constexpr int kExitOk = 0;
/// The command ran and failed: no finished trace file, a file not written, a cipher failure,
/// an input that is not what the command reads (a registry list of a file that is no registry).
constexpr int kExitFailed = 1;
/// The command line or the script is wrong; nothing was done.
constexpr int kExitUsage = 2;
/// An input file that is missing or cannot be read, whatever the subcommand (see CannotRead
/// in StandardStreams.h).
constexpr int kExitNoInput = kExitFailed;
/// A run that could not be carried out (memory ran out, say) of a subcommand whose 1 is an
/// answer, not a failure: diff's "the traces differ".
constexpr int kExitTrouble = 2;

/// Adds a subcommand to io_oApp. When the command line chooses it, it runs once parsing is
/// done and leaves its exit code in io_iExitCode.
using AddCommand = void (*)(CLI::App& io_oApp, int& io_iExitCode);

/// The subcommands, each defined in a file of its own (main.cpp lists them for --help).
void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode);
void AddRegistryCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddFollowCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddExportCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddDiffCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCatalogCommand(CLI::App& io_oApp, int& io_iExitCode);

/// "tracectl: TEXT" on standard error: one line for each error.
void PrintError(const std::string& i_sText);
/// "tracectl: warning: TEXT" on standard error.
void PrintWarning(const std::string& i_sText);

} // namespace tracectl
