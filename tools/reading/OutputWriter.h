// The one place an output is opened and put in place: standard output, a regular file replaced
// whole once complete, or a device, FIFO or socket written into as it is.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tracectl {

class C_OutputWriter {
public:
    C_OutputWriter() = default;
    C_OutputWriter(const C_OutputWriter&) = delete;
    C_OutputWriter& operator=(const C_OutputWriter&) = delete;
    /// Removes the temporary file unless Commit succeeded.
    ~C_OutputWriter();

    /// "-" is standard output. A name that exists and is not a regular file (/dev/null, a FIFO,
    /// a socket) is opened and written into: replacing it would replace it for every program.
    /// Any other name is written to a private temporary file beside it (removed on SIGINT or
    /// SIGTERM, see TemporaryFiles.h), given the permissions of a new file and renamed onto the
    /// name by Commit, so a failure never leaves half a file.
    /// False with o_sError ("cannot write NAME: REASON"). i_bPrivate: a new file is readable by
    /// its owner only (a deciphered trace), else it gets the permissions of any new file.
    bool Open(const std::string& i_sPath, std::string& o_sError, bool i_bPrivate = false);
    std::FILE* File() const { return m_pFile; }
    /// False once anything could not be written (the reason comes with Commit).
    bool Write(const char* i_pBytes, std::size_t i_uiLength);
    bool Write(const std::string& i_sText) { return Write(i_sText.data(), i_sText.size()); }
    /// Flushes, closes and puts the file in place. False with o_sError when anything could not
    /// be written; a reader that closed its end of a pipe is no error: PipeClosed() then says so.
    bool Commit(std::string& o_sError);
    /// The reader of the output went away (EPIPE): the output ends quietly, as a pager or
    /// `head` expects.
    bool PipeClosed() const { return m_bPipeClosed; }
    /// The name for messages: the path, or "standard output".
    std::string Name() const;

private:
    std::string m_sPath;
    std::string m_sTemporary;
    std::FILE* m_pFile = nullptr;
    bool m_bOwn = false;
    bool m_bPrivate = false;
    bool m_bFailed = false;
    bool m_bPipeClosed = false;
    int m_iError = 0;
};

/// The output would write over one of the command's own inputs: i_sOutput is, as a file (its
/// device and inode, whatever the spelling, link or symbolic link), one of i_vecInputs. Then
/// o_sError says so ("NAME is the input INPUT: ..."). Standard output "-", a name that does not
/// exist yet and an output that is no regular file (a device, a FIFO) never are; "-" among the
/// inputs is skipped. Asked before the output is opened.
bool OutputIsInput(const std::string& i_sOutput, const std::vector<std::string>& i_vecInputs,
                   std::string& o_sError);

/// Standard output has no reader any more (EPIPE). Writers that write standard output
/// directly (std::cout) ask this after a failed write to end quietly.
bool StandardOutputClosed();

} // namespace tracectl
