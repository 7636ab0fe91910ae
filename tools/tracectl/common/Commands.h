// What every subcommand of tracectl shares: how it joins the command line, its exit codes and
// its messages.
#pragma once

#include "ReadResult.h"

#include <string>

namespace CLI {
class App;
}

namespace tracectl {

struct InputProblems;

// The one table of exit codes, for every subcommand (docs/tracectl.md and the man page's EXIT
// STATUS list the same table).
constexpr int kExitOk = 0;
/// The command ran and failed: no finished trace file, a file not written, a cipher failure,
/// an input that is not what the command reads (a registry list of a file that is no registry,
/// a file that is not well-formed). For diff: the traces differ.
constexpr int kExitFailed = 1;
constexpr int kExitDiffer = 1;
/// catalog search: nothing matched (as grep has it).
constexpr int kExitNothing = 1;
/// The command line or the script is wrong, or a key file cannot be used; nothing was done.
constexpr int kExitUsage = 2;
/// diff and catalog search, whose 1 is an answer: any other failure, as diff(1) and grep(1)
/// have it (a missing input and the cipher's faults keep their own codes).
constexpr int kExitTrouble = 2;
/// A token names another key than the one given (its fingerprint is not the key's).
constexpr int kExitForeignKey = 3;
/// view: the input was refused without being read further (it declares entities, which a
/// finished trace never does, or it is too large for the style sheet of --xsl).
constexpr int kExitRefused = 3;
/// A token does not decipher: damaged, or of a version this tracectl cannot read.
constexpr int kExitDamaged = 4;
/// Every record deciphered, but the sealed sequence is broken.
constexpr int kExitSealBroken = 5;
/// An input file that is missing or cannot be read, whatever the subcommand (sysexits'
/// EX_NOINPUT), told with CannotRead: "cannot read NAME: REASON".
constexpr int kExitNoInput = 66;

/// The exit code of a reading's status.
int ExitCode(ReadStatus i_eStatus);

/// Adds a subcommand to io_oApp. When the command line chooses it, it runs once parsing is
/// done and leaves its exit code in io_iExitCode.
using AddCommand = void (*)(CLI::App& io_oApp, int& io_iExitCode);

/// The subcommands, each defined in a file of its own (main.cpp lists them for --help).
void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode);
void AddRegistryCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddFollowCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddShowCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddExportCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddDiffCommand(CLI::App& io_oApp, int& io_iExitCode);
void AddCatalogCommand(CLI::App& io_oApp, int& io_iExitCode);

/// "tracectl: TEXT" on standard error: one line for each error.
void PrintError(const std::string& i_sText);
/// "tracectl: warning: TEXT" on standard error.
void PrintWarning(const std::string& i_sText);
/// "tracectl: note: TEXT" on standard error: something worth knowing that changes nothing
/// (an old spelling read, and the new one).
void PrintNote(const std::string& i_sText);
/// Tells the inputs that were skipped (warnings) or could not be read (errors); kExitNoInput
/// when one could not be read, else kExitOk.
int ReportInputProblems(const InputProblems& i_oProblems);

} // namespace tracectl
