// The output options of every subcommand, and the old spellings they replace.
#include "OutputOptions.h"

#include "Commands.h"
#include "UserDefaults.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace tracectl {

namespace {

// Declares the output options on a command and later turns what the user typed into one format and
// one file. AddOutputOptions runs before parsing and keeps the option pointers in OutputOptions;
// ResolveOutput runs after it and asks them, through Given, what was used. Both share the format
// list, whose first entry is the fallback, so it must not be empty. ResolveOutput sorts the
// -o/--output values first, then merges the old spellings, and sets its format and file only when
// nothing clashes.
std::string Joined(const std::vector<std::string>& i_vecValues, const char* i_sSeparator) {
    std::string sJoined;
    for (const std::string& sValue : i_vecValues) {
        sJoined += (sJoined.empty() ? "" : i_sSeparator) + sValue;
    }
    return sJoined;
}

// Null stands for an option this command never added, so callers need not check m_bFile or
// m_bOldFormat first.
bool Given(const CLI::Option* i_pOption) {
    return i_pOption != nullptr && i_pOption->count() > 0;
}

} // namespace

void AddOutputOptions(CLI::App& io_oCommand, OutputOptions& io_oOptions,
                      std::vector<std::string> i_vecFormats, const OutputSpellings& i_oSpellings) {
    // Stored before the options are built, because the type name, the help text and the user
    // default below all read the list from here.
    io_oOptions.m_vecFormats = std::move(i_vecFormats);
    io_oOptions.m_bFile = i_oSpellings.m_sFileHelp != nullptr;
    // No set check: an old spelling's file name is read too; ResolveOutput tells the rest. The
    // type name still lists the formats, for --help and the completions.
    const std::string sType = "FORMAT:{" + Joined(io_oOptions.m_vecFormats, ",") + "}";
    // Each -o/--output takes exactly one value, so a positional argument after it is not
    // swallowed; repeating the option adds to m_vecOutput.
    io_oOptions.m_pFormat = io_oCommand
                                .add_option("-o,--output", io_oOptions.m_vecOutput,
                                            std::string(i_oSpellings.m_sFormatHelp) + " (default " +
                                                io_oOptions.m_vecFormats.front() + ")")
                                ->type_name(sType)
                                ->allow_extra_args(false);
    if (i_oSpellings.m_bOldFormat) {
        io_oOptions.m_pOldFormat =
            io_oCommand
                .add_option("--format", io_oOptions.m_sOldFormat,
                            "The old spelling of -o/--output (read for one more release)")
                ->type_name(sType);
    }
    // Comes after the --format block because it hands over m_pOldFormat, which stays null when the
    // command has no old spelling.
    if (i_oSpellings.m_bUserDefault) {
        DefaultFromUser(io_oCommand, io_oOptions.m_pFormat, UserSetting::Output,
                        io_oOptions.m_vecFormats, io_oOptions.m_pOldFormat);
    }
    if (io_oOptions.m_bFile) {
        io_oOptions.m_pFile =
            io_oCommand.add_option("--output-file", io_oOptions.m_sFile, i_oSpellings.m_sFileHelp)
                ->type_name("FILE");
    }
}

bool ResolveOutput(const OutputOptions& i_oOptions, const std::string& i_sCommand,
                   std::string& o_sFormat, std::string& o_sFile, std::string& o_sError) {
    const std::vector<std::string>& vecFormats = i_oOptions.m_vecFormats;
    const auto IsFormat = [&vecFormats](const std::string& i_sValue) {
        return std::find(vecFormats.begin(), vecFormats.end(), i_sValue) != vecFormats.end();
    };
    const std::string sFormats = Joined(vecFormats, ", ");
    std::string sFormat;
    std::string sOldFile;
    for (const std::string& sValue : i_oOptions.m_vecOutput) {
        // With formats csv and json in a command that writes a file, "-o csv -o out.txt" fills
        // sFormat with "csv" and sOldFile with "out.txt". Without a file, "out.txt" lands in
        // sFormat and is refused below.
        std::string& sTaken = IsFormat(sValue) || !i_oOptions.m_bFile ? sFormat : sOldFile;
        if (!sTaken.empty()) {
            o_sError = i_sCommand;
            o_sError += ": -o/--output given twice ('";
            o_sError += sTaken;
            o_sError += "' and '";
            o_sError += sValue;
            o_sError += "')";
            return false;
        }
        sTaken = sValue;
    }
    // Reached only by commands without a file, since the others put such a value in sOldFile.
    if (!sFormat.empty() && !IsFormat(sFormat)) {
        o_sError = i_sCommand + ": -o/--output '" + sFormat + "' is not a format (expected " +
                   sFormats + ")";
        return false;
    }
    if (Given(i_oOptions.m_pOldFormat)) {
        // Only a format from -o/--output clashes: "-o out.txt --format csv" passes, naming the
        // file and the format in their old spellings.
        if (!sFormat.empty()) {
            o_sError = i_sCommand + ": --format is the old spelling of -o/--output: give one";
            return false;
        }
        PrintNote(i_sCommand + ": --format is now -o/--output FORMAT");
        if (!IsFormat(i_oOptions.m_sOldFormat)) {
            o_sError = i_sCommand + ": --format '" + i_oOptions.m_sOldFormat +
                       "' is not a format (expected " + sFormats + ")";
            return false;
        }
        sFormat = i_oOptions.m_sOldFormat;
    }
    if (!sOldFile.empty()) {
        if (Given(i_oOptions.m_pFile)) {
            o_sError = i_sCommand + ": -o/--output '" + sOldFile +
                       "' is no format, and --output-file names the file (expected " + sFormats +
                       ")";
            return false;
        }
        PrintNote(i_sCommand + ": -o/--output FILE is now --output-file FILE; -o/--output is " +
                  "the format (" + sFormats + ")");
        o_sFile = sOldFile;
    } else if (Given(i_oOptions.m_pFile)) {
        o_sFile = i_oOptions.m_sFile;
    }
    o_sFormat = sFormat.empty() ? vecFormats.front() : sFormat;
    return true;
}

} // namespace tracectl
