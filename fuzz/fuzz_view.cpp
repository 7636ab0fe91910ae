// Fuzz target of the readers of traces from outside: the viewer's streaming read of a whole
// file (the first part, handed over in small reads so that records and tokens straddle them),
// and follow's reading of log records as their lines come (the second part, fed whole to one
// reader and in two pieces cut at a line end to another, which must find the same records).
#include "FuzzSupport.h"
#include "RecordModel.h"
#include "TraceStream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Fail;

class C_MemorySource : public tracectl::C_ByteSource {
public:
    explicit C_MemorySource(const std::string& i_sBytes) : m_sBytes(i_sBytes) {}

    bool Read(char* o_pBuffer, std::size_t i_uiCapacity, std::size_t& o_uiLength,
              std::string& /*o_sError*/) override {
        o_uiLength = std::min({i_uiCapacity, m_sBytes.size() - m_uiPos, std::size_t{97}});
        std::memcpy(o_pBuffer, m_sBytes.data() + m_uiPos, o_uiLength);
        m_uiPos += o_uiLength;
        return true;
    }

private:
    const std::string& m_sBytes;
    std::size_t m_uiPos = 0;
};

// Every record as the viewer would show it, so that describing it runs too.
class C_CollectingSink : public tracectl::RecordSink {
public:
    void Header(const tracectl::RecordNode& i_oRecord) override {
        m_vecRecords.push_back("H" + tracectl::Markup(i_oRecord) + "|" +
                               tracectl::TextContent(i_oRecord));
        ++m_uiHeaders;
    }
    void Row(const tracectl::TraceRecord& i_oRow) override {
        m_vecRecords.push_back("R" + i_oRow.m_sTime + "|" + i_oRow.m_sLevel + "|" +
                               i_oRow.m_sLogger + "|" + i_oRow.m_sText + "|" +
                               std::to_string(i_oRow.m_uiMarks));
        ++m_uiRows;
    }

    std::vector<std::string> m_vecRecords;
    std::uint64_t m_uiHeaders = 0;
    std::uint64_t m_uiRows = 0;
};

void ReadWholeFile(const std::string& i_sBytes) {
    C_MemorySource oSource(i_sBytes);
    C_CollectingSink oSink;
    const tracectl::StreamResult oResult = tracectl::StreamTrace(oSource, oSink);
    if (oResult.m_uiHeaders != oSink.m_uiHeaders || oResult.m_uiRows != oSink.m_uiRows) {
        Fail("the counts differ from the records handed over",
             std::to_string(oResult.m_uiHeaders) + "/" + std::to_string(oSink.m_uiHeaders) + " " +
                 std::to_string(oResult.m_uiRows) + "/" + std::to_string(oSink.m_uiRows));
    }
}

void FollowLines(const std::string& i_sLines) {
    C_CollectingSink oWholeSink;
    tracectl::LogRecordReader oWhole(oWholeSink);
    const tracectl::LogRecords eWhole = oWhole.Feed(i_sLines);

    std::size_t uiCut = i_sLines.find('\n', i_sLines.size() / 2);
    uiCut = uiCut == std::string::npos ? i_sLines.size() : uiCut + 1;
    C_CollectingSink oPiecesSink;
    tracectl::LogRecordReader oPieces(oPiecesSink);
    const tracectl::LogRecords eFirst = oPieces.Feed(i_sLines.substr(0, uiCut));
    if (eFirst != tracectl::LogRecords::kIncomplete) {
        // A reader that answered starts a new text with the next lines: the pieces are then
        // two texts, not one.
        return;
    }
    const tracectl::LogRecords ePieces = oPieces.Feed(i_sLines.substr(uiCut));
    if (eWhole == tracectl::LogRecords::kComplete && ePieces == tracectl::LogRecords::kComplete &&
        oWholeSink.m_vecRecords != oPiecesSink.m_vecRecords) {
        Fail("lines fed in two pieces gave other records than fed at once",
             std::to_string(oWholeSink.m_vecRecords.size()) + " and " +
                 std::to_string(oPiecesSink.m_vecRecords.size()) + " records");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* i_pData, std::size_t i_uiSize) {
    const std::vector<std::string> vecParts = fuzzsupport::SplitInput(i_pData, i_uiSize, 2);
    ReadWholeFile(vecParts[0]);
    FollowLines(vecParts[1]);
    return 0;
}
