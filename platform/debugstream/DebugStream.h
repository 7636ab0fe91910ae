// Diagnostic stream of the platform: components write lines tagged with their source name.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

class DebugStream {
public:
    /// Receives each finished line: the source that wrote it and its text without line end.
    using LineSink = std::function<void(const std::string& i_sSource, const std::string& i_sLine)>;

    /// The stream of a source file (a relative path such as "src/C_TraceManager").
    static DebugStream& acqFlux(const char* i_sSource);

    DebugStream& operator<<(const char* i_sText);
    DebugStream& operator<<(int i_iValue);
    DebugStream& operator<<(const std::string& i_sText);
    DebugStream& operator<<(DebugStream& (*i_pfnManipulator)(DebugStream&));

    /// Routes finished lines to a function of the host; an empty function discards them,
    /// which is the default.
    static void SetSink(LineSink i_fnSink);
    /// Routes finished lines to a stream as "source: text" lines.
    static void SetSink(std::ostream& io_oStream);
    /// Delivers the text of every source that is still waiting for its line end.
    static void Flush();

    /// Ends the current line.
    void EndLine();

private:
    explicit DebugStream(std::string i_sSource);
    void Append(const char* i_pData, std::size_t i_uiLength);

    std::string m_sSource;
    std::string m_sPending;
};

/// The end-of-line manipulator.
DebugStream& endl(DebugStream& io_oStream);
