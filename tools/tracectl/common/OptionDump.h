// The command line as data: every subcommand with its options and the values they take, from
// the parser's own definitions, for the completions and the check of the manual.
#pragma once

#include <ostream>

namespace CLI {
class App;
}

namespace tracectl {

/// The hidden option that prints the definition instead of running a subcommand.
constexpr char kDumpOptions[] = "--dump-options";

/// Writes one line for each command, option and argument of i_oApp and its subcommands,
/// fields separated by tabs:
///   command  PATH  DESCRIPTION
///   option   PATH  NAMES  KIND  VALUES  DESCRIPTION
///   argument PATH  NAME   KIND  VALUES  DESCRIPTION
/// PATH is the command's words from "tracectl" on ("tracectl catalog search"); NAMES the
/// option's names separated by blanks ("-o --format"); KIND one of flag (takes no value),
/// choice (one of VALUES, separated by blanks), file, dir or text (any other value). An empty
/// VALUES or DESCRIPTION is "-".
void DumpOptions(const CLI::App& i_oApp, std::ostream& io_oOut);

} // namespace tracectl
