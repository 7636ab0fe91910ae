// -o/--output FORMAT, the output format in every subcommand, and --output-file FILE in those
// that write a file; the old spellings (--format, and -o/--output naming the file) still read,
// with a note naming the new one.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace tracectl {

struct OutputOptions {
    std::vector<std::string> m_vecFormats; ///< the subcommand's formats, its default first
    /// What -o/--output got: a format, and in the old spelling the file too (`-o csv --output
    /// FILE` named both).
    std::vector<std::string> m_vecOutput;
    std::string m_sOldFormat; ///< what --format got
    std::string m_sFile;      ///< what --output-file got
    bool m_bFile = false;     ///< the subcommand writes a file
    CLI::Option* m_pFormat = nullptr;
    CLI::Option* m_pOldFormat = nullptr;
    CLI::Option* m_pFile = nullptr;
};

/// What AddOutputOptions adds besides -o/--output.
struct OutputSpellings {
    const char* m_sFormatHelp;         ///< -o/--output's help
    bool m_bOldFormat = false;         ///< the old --format spelling of -o/--output
    const char* m_sFileHelp = nullptr; ///< --output-file's help; null: no file
    bool m_bUserDefault = true;        ///< the user's output setting applies to -o/--output
};

/// Adds the options to io_oCommand, with i_vecFormats as -o/--output's choices (the first the
/// default).
void AddOutputOptions(CLI::App& io_oCommand, OutputOptions& io_oOptions,
                      std::vector<std::string> i_vecFormats, const OutputSpellings& i_oSpellings);

/// The format and the file the options name: a value of -o/--output that is none of the
/// formats is the old spelling of --output-file in a subcommand that writes a file, and so is
/// --format of -o/--output; each old spelling read puts a note on standard error. False with
/// o_sError, a usage error, for a value that is no format, or for both spellings at once.
/// o_sFile stays as it is when no option names one.
bool ResolveOutput(const OutputOptions& i_oOptions, const std::string& i_sCommand,
                   std::string& o_sFormat, std::string& o_sFile, std::string& o_sError);

} // namespace tracectl
