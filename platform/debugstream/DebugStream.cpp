// Diagnostic stream: lines are cut at each line feed or endl and handed to the installed sink.
#include "DebugStream.h"

#include <map>
#include <memory>
#include <ostream>

namespace {

// Text written to a source's stream collects in its pending buffer until a line feed or endl ends
// the line, which then goes to one sink shared by all sources. Streams are created on first
// request and kept in a map, so later requests for the same name continue the same buffer.
DebugStream::LineSink& Sink() {
    static DebugStream::LineSink s_fnSink;
    return s_fnSink;
}

std::map<std::string, std::unique_ptr<DebugStream>>& Streams() {
    static std::map<std::string, std::unique_ptr<DebugStream>> s_mapStreams;
    return s_mapStreams;
}

} // namespace

DebugStream::DebugStream(std::string i_sSource) : m_sSource(std::move(i_sSource)) {}

DebugStream& DebugStream::acqFlux(const char* i_sSource) {
    const std::string sSource = i_sSource != nullptr ? i_sSource : "";
    auto& mapStreams = Streams();
    auto it = mapStreams.find(sSource);
    if (it == mapStreams.end()) {
        // The constructor is private, so std::make_unique could not call it.
        it = mapStreams.emplace(sSource, std::unique_ptr<DebugStream>(new DebugStream(sSource)))
                 .first;
    }
    return *it->second;
}

// With "x" pending, "a\nb" delivers "xa" and leaves "b" waiting.
void DebugStream::Append(const char* i_pData, std::size_t i_uiLength) {
    std::size_t uiStart = 0;
    for (std::size_t i = 0; i < i_uiLength; ++i) {
        if (i_pData[i] == '\n') {
            m_sPending.append(i_pData + uiStart, i - uiStart);
            EndLine();
            uiStart = i + 1;
        }
    }
    m_sPending.append(i_pData + uiStart, i_uiLength - uiStart);
}

DebugStream& DebugStream::operator<<(const char* i_sText) {
    if (i_sText != nullptr) {
        Append(i_sText, std::char_traits<char>::length(i_sText));
    }
    return *this;
}

DebugStream& DebugStream::operator<<(int i_iValue) {
    const std::string sValue = std::to_string(i_iValue);
    Append(sValue.data(), sValue.size());
    return *this;
}

DebugStream& DebugStream::operator<<(const std::string& i_sText) {
    Append(i_sText.data(), i_sText.size());
    return *this;
}

DebugStream& DebugStream::operator<<(DebugStream& (*i_pfnManipulator)(DebugStream&)) {
    return i_pfnManipulator(*this);
}

void DebugStream::EndLine() {
    std::string sLine;
    // Emptying the buffer before the sink runs lets a sink write to this same source without
    // mixing into the line being delivered. Without a sink the line is dropped.
    sLine.swap(m_sPending);
    if (Sink()) {
        Sink()(m_sSource, sLine);
    }
}

void DebugStream::SetSink(LineSink i_fnSink) {
    Sink() = std::move(i_fnSink);
}

void DebugStream::SetSink(std::ostream& io_oStream) {
    // Only the address is kept, so the stream must outlive its use as sink.
    std::ostream* pStream = &io_oStream;
    Sink() = [pStream](const std::string& i_sSource, const std::string& i_sLine) {
        *pStream << i_sSource << ": " << i_sLine << '\n';
    };
}

void DebugStream::Flush() {
    for (auto& oEntry : Streams()) {
        // Skipping empty buffers avoids delivering blank lines for idle sources.
        if (!oEntry.second->m_sPending.empty()) {
            oEntry.second->EndLine();
        }
    }
}

DebugStream& endl(DebugStream& io_oStream) {
    io_oStream.EndLine();
    return io_oStream;
}
