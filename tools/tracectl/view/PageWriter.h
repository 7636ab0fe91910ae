// The viewer's page, written as the records arrive: the header summary as HTML, the records
// as compact JSON data that the page's script turns into rows as they come into view.
#pragma once

#include "TraceStream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace tracectl {

/// Levels, sessions, loggers, threads and locations repeat from record to record: each is
/// written once, in a table, and the records name it by its index there. A table stops growing
/// at a cap of entries and of bytes (a hostile trace may give every record its own session);
/// later values are written in the record itself.
class NameTable {
public:
    NameTable();
    /// Appends to io_sJson the index of i_sValue, or the value itself as a JSON string.
    void Write(const std::string& i_sValue, std::string& io_sJson);
    const std::vector<std::string>& Names() const { return m_vecNames; }

private:
    std::unordered_map<std::string, std::uint32_t> m_mapIndex;
    std::vector<std::string> m_vecNames;
    std::size_t m_uiBytes = 0;
};

/// One box of the header summary: the record's name, then its attributes and child elements as
/// label and value, as HTML.
std::string HeaderBox(const RecordNode& i_oRecord);

class PageWriter : public RecordSink {
public:
    PageWriter(std::FILE* io_pPage, std::string i_sTitle);

    void Header(const RecordNode& i_oRecord) override;
    void Row(const TraceRecord& i_oRow) override;

    /// Writes the end of the page, with i_sNotice at its top when not empty. False when the
    /// page could not be written. i_sSealMarks, when not empty, says for each row whether the
    /// seal vouches for it (C_StreamDecipherer::SealMarks).
    bool Finish(const std::string& i_sNotice, const std::string& i_sSealMarks = std::string());

private:
    void WriteTop();
    void Put(const std::string& i_sText);

    std::FILE* m_pPage;
    std::string m_sTitle;
    std::string m_sHeader; ///< the summary's boxes, until the first row
    std::uint64_t m_uiHiddenHeaders = 0;
    bool m_bTopWritten = false;
    std::uint64_t m_uiRows = 0;
    std::string m_sBuffer;
    NameTable m_oLevels;
    NameTable m_oSessions;
    NameTable m_oLoggers;
    NameTable m_oThreads;
    NameTable m_oLocations;
    bool m_bFailed = false;
};

} // namespace tracectl
