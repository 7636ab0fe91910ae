// The command-line rule every subcommand shares: a file argument of '-' names standard input
// (where a file is read) or standard output (where a file is written).
#pragma once

#include <fstream>
#include <istream>
#include <string>

namespace tracectl {

/// Where tracectl makes its private files: $TMPDIR, or /tmp when it is unset or empty, without
/// a final '/'.
std::string TemporaryDirectory();

/// Whether a file argument is '-', standard input or output.
bool IsStandardStream(const std::string& i_sPath);

/// The text of a message for a failed read: "cannot read PATH: REASON" ('-': standard input).
/// Every subcommand exits with kExitNoInput after it.
std::string CannotRead(const std::string& i_sPath, const std::string& i_sReason);

/// An input file of the command line, read as a stream; '-' is standard input.
class C_InputFile {
public:
    /// False, with o_sError from CannotRead, when the file cannot be opened.
    bool Open(const std::string& i_sPath, std::string& o_sError);
    std::istream& Stream() { return *m_pStream; }
    /// The name for messages: the path, or "<stdin>".
    const std::string& Name() const { return m_sName; }
    /// A pipe or a terminal rather than a file: its lines arrive while it is read.
    bool IsLive() const { return m_bLive; }

private:
    std::ifstream m_oFile;
    std::istream* m_pStream = nullptr;
    std::string m_sName;
    bool m_bLive = false;
};

/// An input file for an operation that takes a path (CipherFile, DecipherFile): '-' is copied
/// into a private temporary file first, removed again when this object goes.
class C_InputPath {
public:
    C_InputPath() = default;
    C_InputPath(const C_InputPath&) = delete;
    C_InputPath& operator=(const C_InputPath&) = delete;
    ~C_InputPath();

    /// False, with o_sError, when the file cannot be read or standard input not be copied.
    bool Prepare(const std::string& i_sPath, std::string& o_sError);
    /// The path to hand to the operation.
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
    std::string m_sTemporary;
};

/// An output file for an operation that takes a path: for '-' the operation writes a private
/// temporary file, which Commit copies to standard output; it is removed when this object goes.
/// A real path is handed over unchanged, so that the operation writes it as it always does.
class C_OutputPath {
public:
    C_OutputPath() = default;
    C_OutputPath(const C_OutputPath&) = delete;
    C_OutputPath& operator=(const C_OutputPath&) = delete;
    ~C_OutputPath();

    bool Prepare(const std::string& i_sPath, std::string& o_sError);
    const std::string& Path() const { return m_sPath; }
    /// After the operation succeeded: for '-', the temporary file to standard output.
    bool Commit(std::string& o_sError);

private:
    std::string m_sPath;
    std::string m_sTemporary;
};

} // namespace tracectl
