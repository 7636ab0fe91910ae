// The viewer's page, written as the records arrive.
#include "PageWriter.h"

#include "RecordJson.h"

#include "ViewerAssets.h"
#include "XmlEscape.h"

namespace tracectl {

namespace {

// Streams a trace into one HTML page without holding its rows in memory. Header boxes are gathered
// until the first row, when WriteTop sends them with the page's head; each row then goes out at
// once as a JSON array. Repeated values go into name tables, which Finish writes after the rows
// because only then are they complete. A failed write is remembered, stops further writing and is
// reported by Finish.
constexpr std::size_t kNameTableCap = 50000;
constexpr std::size_t kNameTableBytesCap = std::size_t{4} * 1024 * 1024;
// The summary is for a few header records; past this much of it, the rest are counted only.
constexpr std::size_t kHeaderBytesCap = std::size_t{4} * 1024 * 1024;
// The records go into several data elements of this many records each: a browser holds each
// element's text as one string, and strings have a maximum length.
constexpr std::uint64_t kRecordsPerElement = 100000;
constexpr char kRecordsOpen[] = "<script type=\"application/json\" class=\"trace-records\">[";

std::string Html(const std::string& i_sText) {
    return tracemanager::xml::Escaped(i_sText, tracemanager::xml::E_Escape::Attribute);
}

// Turns each run of blanks, tabs and line ends into one space and drops those at both ends: a
// pending space is written only when another character follows, and none is pending while the
// result is empty.
std::string NormalisedSpace(const std::string& i_sText) {
    std::string sText;
    bool bSpace = false;
    for (char c : i_sText) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            bSpace = !sText.empty();
        } else {
            if (bSpace) {
                sText.push_back(' ');
            }
            bSpace = false;
            sText.push_back(c);
        }
    }
    return sText;
}

} // namespace

// Attributes come first, then child elements in their order, then one row for the record's own
// text if it has more than white space.
std::string HeaderBox(const RecordNode& i_oRecord) {
    std::string sBox = "<div class=\"hrec\"><h3>" + Html(i_oRecord.m_sName) + "</h3><table>";
    for (const auto& oAttribute : i_oRecord.m_vecAttributes) {
        sBox += "<tr><th>" + Html(oAttribute.first) + "</th><td>" + Html(oAttribute.second) +
                "</td></tr>";
    }
    bool bText = false;
    for (const RecordNode& oChild : i_oRecord.m_vecChildren) {
        if (!oChild.m_bElement) {
            // Only notes that there is text; indentation between child elements does not count.
            bText = bText || !NormalisedSpace(oChild.m_sText).empty();
            continue;
        }
        std::string sValue;
        for (const auto& oAttribute : oChild.m_vecAttributes) {
            // Left unescaped here, because Html escapes the whole cell below; doing both would
            // show the escapes. An attribute x of value 1 gives x="1" and a space before the
            // child's text.
            sValue += oAttribute.first + "=\"" + oAttribute.second + "\" ";
        }
        sBox += "<tr><th>" + Html(oChild.m_sName) + "</th><td>" +
                Html(sValue + TextContent(oChild)) + "</td></tr>";
    }
    if (bText) {
        sBox +=
            "<tr><th>text</th><td>" + Html(NormalisedSpace(TextContent(i_oRecord))) + "</td></tr>";
    }
    return sBox + "</table></div>";
}

// Index 0 is the empty string, so an empty value costs one digit in a row and never meets the
// caps.
NameTable::NameTable() : m_vecNames{""} {
    m_mapIndex.emplace("", 0);
}

void NameTable::Write(const std::string& i_sValue, std::string& io_sJson) {
    auto itIndex = m_mapIndex.find(i_sValue);
    if (itIndex == m_mapIndex.end()) {
        // The caps hold back new values only; a value already in the table still gets its index.
        // An index is written as a number and a value as a quoted string, so a reader can tell
        // them apart.
        if (m_vecNames.size() >= kNameTableCap ||
            m_uiBytes + i_sValue.size() > kNameTableBytesCap) {
            AppendJsonString(i_sValue, io_sJson, E_JsonPlace::kScript);
            return;
        }
        // The index is the size before the push_back below, which keeps map and vector in step.
        itIndex = m_mapIndex.emplace(i_sValue, static_cast<std::uint32_t>(m_vecNames.size())).first;
        m_vecNames.push_back(i_sValue);
        m_uiBytes += i_sValue.size();
    }
    io_sJson += std::to_string(itIndex->second);
}

PageWriter::PageWriter(std::FILE* io_pPage, std::string i_sTitle)
    : m_pPage(io_pPage), m_sTitle(std::move(i_sTitle)) {}

void PageWriter::Put(const std::string& i_sText) {
    // After the first short write nothing more is written, so the page has no gap followed by
    // later rows.
    if (!m_bFailed && std::fwrite(i_sText.data(), 1, i_sText.size(), m_pPage) != i_sText.size()) {
        m_bFailed = true;
    }
}

void PageWriter::Header(const RecordNode& i_oRecord) {
    std::string sBox = HeaderBox(i_oRecord);
    // A box that would pass the cap is counted, not cut; a later, smaller one may still fit.
    if (m_sHeader.size() + sBox.size() > kHeaderBytesCap) {
        ++m_uiHiddenHeaders;
        return;
    }
    m_sHeader += sBox;
}

void PageWriter::WriteTop() {
    m_bTopWritten = true;
    std::string sTop = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>" +
                       Html(m_sTitle) + "</title><style>" + kViewerStyle +
                       "</style></head>\n<body>\n<header class=\"top\" id=\"top\"><h1>" +
                       Html(m_sTitle) +
                       "</h1>\n<h2>Header</h2><div class=\"summary\" id=\"summary\">";
    if (m_sHeader.empty()) {
        sTop += "<p>No header records.</p>";
    }
    Put(sTop);
    Put(m_sHeader);
    // Swapping with an empty string frees the memory, up to 4 MiB, which clear() would keep.
    std::string().swap(m_sHeader);
    std::string sRest = "</div>";
    if (m_uiHiddenHeaders > 0) {
        sRest += "<p class=\"more\">" + std::to_string(m_uiHiddenHeaders) +
                 " more header records are not shown.</p>";
    }
    sRest += "\n<p class=\"stats\" id=\"stats\"></p></header>\n";
    // Leaves the first data element open, with its array begun; Row and Finish rely on that.
    Put(sRest + kViewerBody + kRecordsOpen);
}

void PageWriter::Row(const TraceRecord& i_oRow) {
    if (!m_bTopWritten) {
        WriteTop();
    }
    m_sBuffer.clear();
    // Rows 0 to 99999 share the first element. Row 100000 closes it and opens the next, and as the
    // first of its array it takes no comma before it.
    if (m_uiRows > 0 && m_uiRows % kRecordsPerElement == 0) {
        m_sBuffer += std::string("\n]</script>\n") + kRecordsOpen + "\n[";
    } else {
        m_sBuffer += m_uiRows % kRecordsPerElement == 0 ? "\n[" : ",\n[";
    }
    ++m_uiRows;
    AppendJsonString(i_oRow.m_sTime, m_sBuffer, E_JsonPlace::kScript);
    m_sBuffer.push_back(',');
    m_oLevels.Write(i_oRow.m_sLevel, m_sBuffer);
    m_sBuffer.push_back(',');
    m_oSessions.Write(i_oRow.m_sSession, m_sBuffer);
    m_sBuffer.push_back(',');
    m_oLoggers.Write(i_oRow.m_sLogger, m_sBuffer);
    m_sBuffer.push_back(',');
    AppendJsonString(i_oRow.m_sShown, m_sBuffer, E_JsonPlace::kScript);
    m_sBuffer += "," + std::to_string(i_oRow.m_uiMarks);
    // Thread and location are written both or not at all, so a row has six or eight values; if
    // only one is set, the other is index 0.
    if (!i_oRow.m_sThread.empty() || !i_oRow.m_sLocation.empty()) {
        m_sBuffer.push_back(',');
        m_oThreads.Write(i_oRow.m_sThread, m_sBuffer);
        m_sBuffer.push_back(',');
        m_oLocations.Write(i_oRow.m_sLocation, m_sBuffer);
    }
    m_sBuffer.push_back(']');
    Put(m_sBuffer);
}

bool PageWriter::Finish(const std::string& i_sNotice, const std::string& i_sSealMarks) {
    // A trace without rows still gets its head and an empty array.
    if (!m_bTopWritten) {
        WriteTop();
    }
    std::string sEnd = "\n]</script>\n<script type=\"application/json\" id=\"trace-names\">{";
    sEnd += "\"records\":" + std::to_string(m_uiRows);
    const std::pair<const char*, const NameTable*> aTables[] = {
        {"levels", &m_oLevels},   {"sessions", &m_oSessions},   {"loggers", &m_oLoggers},
        {"threads", &m_oThreads}, {"locations", &m_oLocations},
    };
    for (const auto& oTable : aTables) {
        sEnd += ",\"" + std::string(oTable.first) + "\":[";
        bool bFirst = true;
        for (const std::string& sName : oTable.second->Names()) {
            if (!bFirst) {
                sEnd.push_back(',');
            }
            bFirst = false;
            AppendJsonString(sName, sEnd, E_JsonPlace::kScript);
        }
        sEnd += "]";
    }
    if (!i_sSealMarks.empty()) {
        sEnd += ",\"seal\":";
        AppendJsonString(i_sSealMarks, sEnd, E_JsonPlace::kScript);
    }
    sEnd += "}</script>\n";
    if (!i_sNotice.empty()) {
        sEnd += "<p class=\"notice\" id=\"notice\">" + Html(i_sNotice) + "</p>\n";
    }
    sEnd += std::string("<script>") + kViewerScript + "</script>\n</body>\n</html>\n";
    Put(sEnd);
    // Covers what has reached the file so far; bytes still in the stream's buffer can fail later,
    // when it is flushed or closed.
    return !m_bFailed && std::ferror(m_pPage) == 0;
}

} // namespace tracectl
