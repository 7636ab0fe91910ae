// Writes the records of a log file into the trace being translated: each one that is
// well-formed XML content on its own as the translator writes it, every other one carried.
#include "xml/RecordCarrier.h"

#include "xml/C_ContentChecker.h"
#include "xml/C_FileWriter.h"
#include "xml/RecordScan.h"
#include "xml/UnparsedElement.h"

#include <cstring>
#include <memory>
#include <string>

namespace tracemanager {

namespace {

constexpr int kBlockSize = 256 * 1024;

bool s_bScan = true;

// log4cxx's XMLLayout writes an event over several lines: its start tag, the message, the
// location and properties, and its end tag on a line of its own. Those lines are one record.
// An event that is not ended within this many lines is taken line by line.
const char kEventStart[] = "<log4j:event ";
const char kEventEnd[] = "</log4j:event>\n";
constexpr std::size_t kEventLines = 4096;

class C_RecordWriter {
public:
    explicit C_RecordWriter(std::size_t& io_uiCarried) : m_uiCarried(io_uiCarried) {}

    bool IsReady() const { return m_oChecker.IsReady(); }

    /// Writes one record whose scan told i_eForm, carried when it is not well-formed alone.
    void Write(const char* i_pBytes, std::size_t i_uiCount, E_RecordForm i_eForm) {
        if (!WriteWellFormed(i_pBytes, i_uiCount, i_eForm)) {
            Carry(i_pBytes, i_uiCount);
        }
    }

    /// Writes the record, scanning it first when scans are made.
    void Write(const char* i_pBytes, std::size_t i_uiCount) {
        Write(i_pBytes, i_uiCount, Scan(i_pBytes, i_uiCount));
    }

    /// Writes the record when it is well-formed content alone; false, writing nothing, when
    /// it is not.
    bool WriteIfWellFormed(const char* i_pBytes, std::size_t i_uiCount) {
        return WriteWellFormed(i_pBytes, i_uiCount, Scan(i_pBytes, i_uiCount));
    }

    static E_RecordForm Scan(const char* i_pBytes, std::size_t i_uiCount) {
        return s_bScan ? ScanRecord(i_pBytes, i_uiCount) : E_RecordForm::Unknown;
    }

private:
    bool WriteWellFormed(const char* i_pBytes, std::size_t i_uiCount, E_RecordForm i_eForm) {
        // What libxml2 cannot read is carried, however it scans, so that the copy never
        // writes what libxml2 would not.
        if (i_uiCount > C_ContentChecker::kLargestRecord) {
            return false;
        }
        if (i_eForm == E_RecordForm::Written) {
            C_FileWriter::GetInstance().WriteVerbatim(i_pBytes, i_uiCount);
            return true;
        }
        if (i_eForm == E_RecordForm::Unknown && m_oChecker.IsWellFormed(i_pBytes, i_uiCount)) {
            m_oChecker.Translate(i_pBytes, i_uiCount);
            return true;
        }
        return false;
    }

    /// The record as the element that carries it, its line feed outside the element so that
    /// it keeps a line of its own. Text is escaped by the writer itself, as AppendUnparsed
    /// escapes it, without a copy of the record.
    void Carry(const char* i_pBytes, std::size_t i_uiCount) {
        C_FileWriter& oWriter = C_FileWriter::GetInstance();
        const bool bFeed = i_pBytes[i_uiCount - 1] == '\n';
        const std::size_t uiCount = i_uiCount - (bFeed ? 1 : 0);
        if (IsXmlText(i_pBytes, uiCount)) {
            oWriter.WriteVerbatim(kUnparsedOpen, sizeof(kUnparsedOpen) - 1);
            oWriter.WriteEscaped(i_pBytes, uiCount, false);
            oWriter.WriteVerbatim(kUnparsedClose, sizeof(kUnparsedClose) - 1);
        } else {
            m_sCarried.clear();
            AppendUnparsed(i_pBytes, uiCount, m_sCarried);
            oWriter.WriteVerbatim(m_sCarried.data(), m_sCarried.size());
        }
        if (bFeed) {
            oWriter.WriteVerbatim("\n", 1);
        }
        ++m_uiCarried;
    }

    std::size_t& m_uiCarried;
    C_ContentChecker m_oChecker;
    std::string m_sCarried;
};

/// Splits the bytes read into records and writes each. Lines already in the writer's form that
/// follow each other in one block are written together, as they stand.
class C_RecordSplitter {
public:
    explicit C_RecordSplitter(std::size_t& io_uiCarried) : m_oRecords(io_uiCarried) {}

    bool IsReady() const { return m_oRecords.IsReady(); }

    /// One block of the file, any part of a line.
    void Block(const char* i_pBytes, std::size_t i_uiCount) {
        const char* pPos = i_pBytes;
        const char* const pEnd = i_pBytes + i_uiCount;
        if (!m_sOpenLine.empty()) {
            const auto* pFeed = static_cast<const char*>(std::memchr(pPos, '\n', i_uiCount));
            if (pFeed == nullptr) {
                m_sOpenLine.append(pPos, pEnd);
                return;
            }
            m_sOpenLine.append(pPos, pFeed + 1);
            Line(m_sOpenLine.data(), m_sOpenLine.size(), false);
            m_sOpenLine.clear();
            pPos = pFeed + 1;
        }
        m_pRun = pPos;
        m_pRunEnd = pPos;
        for (;;) {
            const auto* pFeed = static_cast<const char*>(
                std::memchr(pPos, '\n', static_cast<std::size_t>(pEnd - pPos)));
            if (pFeed == nullptr) {
                break;
            }
            Line(pPos, static_cast<std::size_t>(pFeed + 1 - pPos), true);
            pPos = pFeed + 1;
        }
        WriteRun();
        m_sOpenLine.assign(pPos, pEnd);
    }

    /// The end of the file: its last line, when it has no line feed, and an event left open.
    void End() {
        if (!m_sOpenLine.empty()) {
            Line(m_sOpenLine.data(), m_sOpenLine.size(), false);
            m_sOpenLine.clear();
        }
        if (m_bInEvent) {
            WriteEventLines();
        }
    }

private:
    static bool StartsWith(const char* i_pBytes, std::size_t i_uiCount, const char* i_sText) {
        // Almost no line starts with the text's first two bytes: they are tried first.
        if (i_uiCount < 2 || i_pBytes[0] != i_sText[0] || i_pBytes[1] != i_sText[1]) {
            return false;
        }
        const std::size_t uiLength = std::strlen(i_sText);
        return i_uiCount >= uiLength && std::memcmp(i_pBytes, i_sText, uiLength) == 0;
    }

    /// One line; i_bInBlock when it stands in the block being split, right after the run.
    void Line(const char* i_pBytes, std::size_t i_uiCount, bool i_bInBlock) {
        if (m_bInEvent) {
            if (StartsWith(i_pBytes, i_uiCount, kEventStart)) {
                // The event before was never ended: its lines are records of their own.
                WriteEventLines();
            } else {
                m_sEvent.append(i_pBytes, i_uiCount);
                ++m_uiEventLines;
                // The end tag, with its line feed or as the file's last bytes.
                const std::size_t uiEndTag = sizeof(kEventEnd) - 2;
                const bool bEnded = (i_uiCount == uiEndTag ||
                                     (i_uiCount == uiEndTag + 1 && i_pBytes[uiEndTag] == '\n')) &&
                                    std::memcmp(i_pBytes, kEventEnd, uiEndTag) == 0;
                if (bEnded) {
                    WriteEvent();
                } else if (m_uiEventLines >= kEventLines) {
                    WriteEventLines();
                }
                SkipInRun(i_pBytes + i_uiCount, i_bInBlock);
                return;
            }
        }
        if (StartsWith(i_pBytes, i_uiCount, kEventStart)) {
            WriteRun();
            m_bInEvent = true;
            m_sEvent.assign(i_pBytes, i_uiCount);
            m_uiEventLines = 1;
            SkipInRun(i_pBytes + i_uiCount, i_bInBlock);
            return;
        }
        const E_RecordForm eForm = C_RecordWriter::Scan(i_pBytes, i_uiCount);
        if (eForm == E_RecordForm::Written && i_bInBlock) {
            m_pRunEnd = i_pBytes + i_uiCount;
            return;
        }
        WriteRun();
        m_oRecords.Write(i_pBytes, i_uiCount, eForm);
        SkipInRun(i_pBytes + i_uiCount, i_bInBlock);
    }

    /// The run goes on after a line written on its own.
    void SkipInRun(const char* i_pAfter, bool i_bInBlock) {
        if (i_bInBlock) {
            m_pRun = i_pAfter;
            m_pRunEnd = i_pAfter;
        }
    }

    void WriteRun() {
        C_FileWriter::GetInstance().WriteVerbatim(m_pRun,
                                                  static_cast<std::size_t>(m_pRunEnd - m_pRun));
        m_pRun = m_pRunEnd;
    }

    /// An event of log4cxx's XMLLayout, read as one record; when it is not well-formed alone,
    /// its lines are records of their own.
    void WriteEvent() {
        m_bInEvent = false;
        if (!m_oRecords.WriteIfWellFormed(m_sEvent.data(), m_sEvent.size())) {
            WriteLines(m_sEvent);
        }
        m_sEvent.clear();
    }

    void WriteEventLines() {
        m_bInEvent = false;
        WriteLines(m_sEvent);
        m_sEvent.clear();
    }

    void WriteLines(const std::string& i_sLines) {
        std::size_t uiPos = 0;
        while (uiPos < i_sLines.size()) {
            const std::size_t uiFeed = i_sLines.find('\n', uiPos);
            const std::size_t uiEnd = uiFeed == std::string::npos ? i_sLines.size() : uiFeed + 1;
            m_oRecords.Write(i_sLines.data() + uiPos, uiEnd - uiPos);
            uiPos = uiEnd;
        }
    }

    C_RecordWriter m_oRecords;
    /// The start of a line that the last block did not end.
    std::string m_sOpenLine;
    /// Lines in the writer's form not yet written, in the block being split.
    const char* m_pRun = nullptr;
    const char* m_pRunEnd = nullptr;
    bool m_bInEvent = false;
    std::string m_sEvent;
    std::size_t m_uiEventLines = 0;
};

} // namespace

bool CarryRecords(ReadBytes i_pfnRead, void* i_pContext, std::size_t& io_uiCarried) {
    C_RecordSplitter oSplitter(io_uiCarried);
    if (!oSplitter.IsReady()) {
        return false;
    }
    const C_FileWriter& oWriter = C_FileWriter::GetInstance();
    const std::unique_ptr<char[]> pBlock(new char[kBlockSize]);
    for (;;) {
        const int iRead = i_pfnRead(i_pContext, pBlock.get(), kBlockSize);
        if (iRead < 0) {
            return false;
        }
        if (iRead == 0) {
            oSplitter.End();
            return !oWriter.HasWriteFailed();
        }
        oSplitter.Block(pBlock.get(), static_cast<std::size_t>(iRead));
        if (oWriter.HasWriteFailed()) {
            return false;
        }
    }
}

void SetRecordScan(bool i_bScan) {
    s_bScan = i_bScan;
}

} // namespace tracemanager
