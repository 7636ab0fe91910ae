// Copies a log file so that it is well-formed XML content whatever its records hold.
#include "xml/RecordCarrier.h"

#include "xml/C_ContentChecker.h"
#include "xml/UnparsedElement.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace tracemanager {

namespace {

// Lines tried together first: in a trace with a few faults most blocks are well-formed, and one
// check of a block is far cheaper than one per line.
constexpr std::size_t kBlockLines = 64;
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
// How far a stretch that opens an element may grow to find where it closes. A host that
// splits one element over several records stays XML within these bounds; beyond them the
// opening line is carried and the lines after it are checked afresh.
constexpr std::size_t kStretchLines = 256;
constexpr std::size_t kStretchBytes = std::size_t{1024} * 1024;
// Lines inside a stretch that may be carried so that the lines around them stay XML (a bad
// record inside an element that a host split over several records).
constexpr std::size_t kStretchRepairs = 8;
// The lines a stretch is first read with; the window grows fourfold up to kStretchLines.
constexpr std::size_t kFirstWindow = 8;

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

class C_LineReader {
public:
    explicit C_LineReader(int i_iFile) : m_iFile(i_iFile), m_vecBuffer(kBufferSize) {}

    /// The next line with its line feed (the last one may have none). False at the end of the
    /// file and on a read error.
    bool Next(std::string& o_sLine) {
        o_sLine.clear();
        while (!m_bFailed) {
            if (m_uiPos == m_uiEnd) {
                if (m_bEnd || !Fill()) {
                    return !o_sLine.empty() && !m_bFailed;
                }
                continue;
            }
            const char* pStart = m_vecBuffer.data() + m_uiPos;
            const auto* pFeed =
                static_cast<const char*>(std::memchr(pStart, '\n', m_uiEnd - m_uiPos));
            const std::size_t uiCount =
                pFeed != nullptr ? static_cast<std::size_t>(pFeed - pStart) + 1 : m_uiEnd - m_uiPos;
            o_sLine.append(pStart, uiCount);
            m_uiPos += uiCount;
            if (pFeed != nullptr) {
                return true;
            }
        }
        return false;
    }

    bool HasFailed() const { return m_bFailed; }

private:
    bool Fill() {
        for (;;) {
            const ssize_t iRead = ::read(m_iFile, m_vecBuffer.data(), m_vecBuffer.size());
            if (iRead > 0) {
                m_uiPos = 0;
                m_uiEnd = static_cast<std::size_t>(iRead);
                return true;
            }
            if (iRead == 0) {
                m_bEnd = true;
                return false;
            }
            if (errno != EINTR) {
                m_bFailed = true;
                return false;
            }
        }
    }

    int m_iFile;
    std::vector<char> m_vecBuffer;
    std::size_t m_uiPos = 0;
    std::size_t m_uiEnd = 0;
    bool m_bEnd = false;
    bool m_bFailed = false;
};

class C_Output {
public:
    explicit C_Output(int i_iFile) : m_iFile(i_iFile) {}

    std::string& Buffer() { return m_sBuffer; }

    /// Writes the buffer once it is large; Finish writes the rest.
    bool Drain() { return m_sBuffer.size() < kBufferSize || Finish(); }

    bool Finish() {
        std::size_t uiPos = 0;
        while (uiPos < m_sBuffer.size()) {
            const ssize_t iWritten =
                ::write(m_iFile, m_sBuffer.data() + uiPos, m_sBuffer.size() - uiPos);
            if (iWritten < 0 && errno == EINTR) {
                continue;
            }
            if (iWritten <= 0) {
                return false;
            }
            uiPos += static_cast<std::size_t>(iWritten);
        }
        m_sBuffer.clear();
        return true;
    }

private:
    int m_iFile;
    std::string m_sBuffer;
};

/// The line as the element that carries it, its line feed outside the element so that the
/// record keeps a line of its own.
std::string CarriedForm(const std::string& i_sLine) {
    const bool bFeed = !i_sLine.empty() && i_sLine.back() == '\n';
    std::string sForm;
    AppendUnparsed(i_sLine.data(), i_sLine.size() - (bFeed ? 1 : 0), sForm);
    if (bFeed) {
        sForm += '\n';
    }
    return sForm;
}

/// A stretch of lines that opens an element in its first line and closes it in a later one,
/// with the lines inside it that had to be carried.
struct Stretch {
    std::vector<std::string> m_vecPieces; ///< each line, or its carried form
    std::vector<bool> m_vecCarried;       ///< which lines are carried
    std::size_t m_uiCarried = 0;
};

class C_RecordCarrier {
public:
    C_RecordCarrier(int i_iInput, int i_iOutput) : m_oReader(i_iInput), m_oOutput(i_iOutput) {}

    bool Run(std::size_t& io_uiCarried) {
        if (!m_oChecker.IsReady()) {
            return false;
        }
        // Lines still to be taken one by one, after a block that was not well-formed.
        std::size_t uiSingleLines = 0;
        bool bFirstKnownBad = false;
        while (Fill(1) && !m_dqLines.empty()) {
            if (uiSingleLines == 0) {
                const std::size_t uiBlock = BlockLines();
                if (m_oChecker.IsWellFormed(m_dqLines, 0, uiBlock)) {
                    Keep(uiBlock);
                } else {
                    uiSingleLines = uiBlock;
                    bFirstKnownBad = uiBlock == 1;
                }
            }
            if (uiSingleLines > 0) {
                std::size_t uiTaken = 1;
                if (!bFirstKnownBad && m_oChecker.IsWellFormed(m_dqLines, 0, 1)) {
                    Keep(1);
                } else if (GrowStretch()) {
                    uiTaken = m_oStretch.m_vecPieces.size();
                    io_uiCarried += m_oStretch.m_uiCarried;
                    KeepStretch();
                } else if (m_oReader.HasFailed()) {
                    return false;
                } else {
                    m_oOutput.Buffer() += CarriedForm(m_dqLines.front());
                    m_dqLines.pop_front();
                    ++io_uiCarried;
                }
                bFirstKnownBad = false;
                uiSingleLines = uiSingleLines > uiTaken ? uiSingleLines - uiTaken : 0;
            }
            if (!m_oOutput.Drain()) {
                return false;
            }
        }
        return !m_oReader.HasFailed() && m_oOutput.Finish();
    }

private:
    /// Reads until the window holds i_uiCount lines or the file has ended. False on a read
    /// error.
    bool Fill(std::size_t i_uiCount) {
        while (m_dqLines.size() < i_uiCount && !m_bEnd) {
            std::string sLine;
            if (!m_oReader.Next(sLine)) {
                m_bEnd = true;
                break;
            }
            m_dqLines.push_back(std::move(sLine));
        }
        return !m_oReader.HasFailed();
    }

    /// The number of lines of the next block: at least one.
    std::size_t BlockLines() {
        if (!Fill(kBlockLines)) {
            return 1;
        }
        std::size_t uiBytes = m_dqLines[0].size();
        std::size_t uiCount = 1;
        while (uiCount < m_dqLines.size() && uiCount < kBlockLines &&
               uiBytes + m_dqLines[uiCount].size() <= kBlockBytes) {
            uiBytes += m_dqLines[uiCount].size();
            ++uiCount;
        }
        return uiCount;
    }

    /// Looks for the shortest stretch that begins with the first line, holds more than it and
    /// is well-formed once some of the lines after the first are carried. The lines are read
    /// in windows that grow, so that an element closed a few lines on costs a few lines. False
    /// when there is none within the bounds; m_oStretch holds the stretch otherwise.
    bool GrowStretch() {
        m_oStretch = Stretch();
        std::size_t uiWindow = kFirstWindow;
        std::size_t uiBytes = 0;
        bool bAtBound = false;
        for (;;) {
            if (!Fill(uiWindow)) {
                return false;
            }
            while (m_oStretch.m_vecPieces.size() < std::min(uiWindow, m_dqLines.size())) {
                const std::string& sLine = m_dqLines[m_oStretch.m_vecPieces.size()];
                if (m_oStretch.m_vecPieces.size() > 0 && uiBytes + sLine.size() > kStretchBytes) {
                    bAtBound = true;
                    break;
                }
                uiBytes += sLine.size();
                m_oStretch.m_vecPieces.push_back(sLine);
                m_oStretch.m_vecCarried.push_back(false);
            }
            const std::size_t uiCount = m_oStretch.m_vecPieces.size();
            bAtBound = bAtBound || uiCount >= kStretchLines || uiCount < uiWindow;
            const C_ContentChecker::StretchReading oReading =
                m_oChecker.ReadStretch(m_oStretch.m_vecPieces);
            if (oReading.m_uiFault == 0) {
                return false;
            }
            if (oReading.m_uiClosed != C_ContentChecker::kNone) {
                Shorten(oReading.m_uiClosed + 1);
                return m_oChecker.IsWellFormed(m_oStretch.m_vecPieces);
            }
            if (oReading.m_uiFault != C_ContentChecker::kNone) {
                // A line inside the stretch is bad: it alone is carried and the lines around
                // it are read again.
                if (m_oStretch.m_uiCarried >= kStretchRepairs ||
                    m_oStretch.m_vecCarried[oReading.m_uiFault]) {
                    return false;
                }
                m_oStretch.m_vecPieces[oReading.m_uiFault] =
                    CarriedForm(m_dqLines[oReading.m_uiFault]);
                m_oStretch.m_vecCarried[oReading.m_uiFault] = true;
                ++m_oStretch.m_uiCarried;
                continue;
            }
            if (bAtBound) {
                return false;
            }
            uiWindow = std::min(uiWindow * 4, kStretchLines);
        }
    }

    /// Keeps only the first i_uiCount lines of the stretch.
    void Shorten(std::size_t i_uiCount) {
        for (std::size_t uiLine = i_uiCount; uiLine < m_oStretch.m_vecCarried.size(); ++uiLine) {
            if (m_oStretch.m_vecCarried[uiLine]) {
                --m_oStretch.m_uiCarried;
            }
        }
        m_oStretch.m_vecPieces.resize(i_uiCount);
        m_oStretch.m_vecCarried.resize(i_uiCount);
    }

    void Keep(std::size_t i_uiCount) {
        for (std::size_t uiLine = 0; uiLine < i_uiCount; ++uiLine) {
            m_oOutput.Buffer() += m_dqLines.front();
            m_dqLines.pop_front();
        }
    }

    void KeepStretch() {
        for (const std::string& sPiece : m_oStretch.m_vecPieces) {
            m_oOutput.Buffer() += sPiece;
            m_dqLines.pop_front();
        }
    }

    C_LineReader m_oReader;
    C_Output m_oOutput;
    C_ContentChecker m_oChecker;
    std::deque<std::string> m_dqLines;
    bool m_bEnd = false;
    Stretch m_oStretch;
};

} // namespace

bool CarryRecords(int i_iInput, int i_iOutput, std::size_t& io_uiCarried) {
    C_RecordCarrier oCarrier(i_iInput, i_iOutput);
    return oCarrier.Run(io_uiCarried);
}

} // namespace tracemanager
