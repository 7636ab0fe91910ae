// The one escaper of what tracectl writes to a terminal.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tracectl {

/// i_sText made safe for a terminal: C0 controls (but tab and line feed) and DEL as \xNN, C1
/// controls (U+0080 to U+009F, the CSI U+009B among them) as \u00NN, invalid UTF-8 as U+FFFD;
/// i_sIndent after each line feed, kept.
std::string TerminalText(const std::string& i_sText, const std::string& i_sIndent);

/// A stream buffer that hands what is written to it on to io_oOut through TerminalText, a line at a
/// time, so that a long output is escaped as it streams.
class C_TerminalBuffer : public std::streambuf {
public:
    explicit C_TerminalBuffer(std::ostream& io_oOut) : m_oOut(io_oOut) {}
    ~C_TerminalBuffer() override { sync(); }

protected:
    int overflow(int i_iChar) override;
    std::streamsize xsputn(const char* i_pData, std::streamsize i_iLength) override;
    int sync() override;

private:
    void WriteLines(bool i_bAll);

    std::ostream& m_oOut;
    std::string m_sPending;
};

} // namespace tracectl
