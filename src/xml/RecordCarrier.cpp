// Copies a log file so that it is well-formed XML content whatever its records hold.
#include "xml/RecordCarrier.h"

#include "xml/C_ContentChecker.h"
#include "xml/UnparsedElement.h"

#include <unistd.h>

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
constexpr std::size_t kBlockBytes = 256 * 1024;
// How far a stretch that opens an element may grow to find where it closes. A host that
// splits one element over several records stays XML within these bounds; beyond them the
// opening line is carried and the lines after it are checked afresh.
constexpr std::size_t kStretchLines = 256;
constexpr std::size_t kStretchBytes = 1024 * 1024;

constexpr std::size_t kBufferSize = 64 * 1024;

const char kTextDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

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

class C_RecordCarrier {
public:
    C_RecordCarrier(int i_iInput, int i_iOutput) : m_oReader(i_iInput), m_oOutput(i_iOutput) {}

    bool Run(std::size_t& io_uiCarried) {
        if (!m_oChecker.IsReady()) {
            return false;
        }
        m_oOutput.Buffer() += kTextDeclaration;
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
                std::size_t uiStretch = 0;
                if (!bFirstKnownBad && m_oChecker.IsWellFormed(m_dqLines, 0, 1)) {
                    uiStretch = 1;
                } else {
                    uiStretch = Stretch();
                }
                bFirstKnownBad = false;
                if (m_oReader.HasFailed()) {
                    return false;
                }
                if (uiStretch == 0) {
                    Carry();
                    ++io_uiCarried;
                    uiStretch = 1;
                } else {
                    Keep(uiStretch);
                }
                uiSingleLines = uiSingleLines > uiStretch ? uiSingleLines - uiStretch : 0;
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

    /// The number of lines of the shortest well-formed stretch that begins with the first line
    /// and holds more than it, or 0 when there is none within the bounds.
    std::size_t Stretch() {
        m_oChecker.StartStretch();
        if (!m_oChecker.GrowStretch(m_dqLines[0])) {
            return 0;
        }
        std::size_t uiBytes = m_dqLines[0].size();
        for (std::size_t uiCount = 2; uiCount <= kStretchLines; ++uiCount) {
            if (!Fill(uiCount) || m_dqLines.size() < uiCount) {
                return 0;
            }
            const std::string& sLine = m_dqLines[uiCount - 1];
            uiBytes += sLine.size();
            if (uiBytes > kStretchBytes || !m_oChecker.GrowStretch(sLine)) {
                return 0;
            }
            if (m_oChecker.IsStretchBalanced() && m_oChecker.IsWellFormed(m_dqLines, 0, uiCount)) {
                return uiCount;
            }
        }
        return 0;
    }

    void Keep(std::size_t i_uiCount) {
        for (std::size_t uiLine = 0; uiLine < i_uiCount; ++uiLine) {
            m_oOutput.Buffer() += m_dqLines.front();
            m_dqLines.pop_front();
        }
    }

    // The line feed stays outside the element, so the record keeps a line of its own.
    void Carry() {
        const std::string& sLine = m_dqLines.front();
        const bool bFeed = !sLine.empty() && sLine.back() == '\n';
        AppendUnparsed(sLine.data(), sLine.size() - (bFeed ? 1 : 0), m_oOutput.Buffer());
        if (bFeed) {
            m_oOutput.Buffer() += '\n';
        }
        m_dqLines.pop_front();
    }

    C_LineReader m_oReader;
    C_Output m_oOutput;
    C_ContentChecker m_oChecker;
    std::deque<std::string> m_dqLines;
    bool m_bEnd = false;
};

} // namespace

bool CarryRecords(int i_iInput, int i_iOutput, std::size_t& io_uiCarried) {
    C_RecordCarrier oCarrier(i_iInput, i_iOutput);
    return oCarrier.Run(io_uiCarried);
}

} // namespace tracemanager
