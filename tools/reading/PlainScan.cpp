// The scan that proves a trace plain: the few byte pairs that could start a token or hide one,
// looked for sixteen bytes at a time where the processor allows.
#include "PlainScan.h"

#include "TraceNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracectl {

namespace {

// Enough for any XML declaration the library or a log4cxx layout writes; a longer one is not
// told plain.
constexpr std::size_t kHeadLength = 512;
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kDoctype[] = "DOCTYPE";
constexpr int kDoctypeLetters = sizeof kDoctype - 1;

// A token starts with its tag, "VX"; the scan stops at its second letter and looks at the byte
// before.
constexpr char kTagFirst = tracemanager::names::kTokenTag[0];
constexpr char kTagSecond = tracemanager::names::kTokenTag[1];

bool EndsTokenTag(char i_cChar, char i_cBefore) {
    return i_cChar == kTagSecond && i_cBefore == kTagFirst;
}

// The bytes looked for: the second ones of the token's tag, "<!" and "<?", the start of a
// reference, NUL.
struct Candidates {
    bool m_abIs[256] = {};
    constexpr Candidates() {
        for (char c : {kTagSecond, '&', '!', '?', '\0'}) {
            m_abIs[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr Candidates kCandidates;

std::size_t NextCandidate(const char* i_pBytes, std::size_t i_uiFrom, std::size_t i_uiLength) {
    std::size_t uiPos = i_uiFrom;
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    const __m128i oX = _mm_set1_epi8(kTagSecond);
    const __m128i oAmpersand = _mm_set1_epi8('&');
    const __m128i oBang = _mm_set1_epi8('!');
    const __m128i oQuestion = _mm_set1_epi8('?');
    const __m128i oNul = _mm_setzero_si128();
    for (; uiPos + 16 <= i_uiLength; uiPos += 16) {
        const __m128i oBlock = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i_pBytes + uiPos));
        const __m128i oFound = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(oBlock, oX), _mm_cmpeq_epi8(oBlock, oAmpersand)),
            _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(oBlock, oBang), _mm_cmpeq_epi8(oBlock, oQuestion)),
                _mm_cmpeq_epi8(oBlock, oNul)));
        const int iMask = _mm_movemask_epi8(oFound);
        if (iMask != 0) {
            return uiPos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(iMask)));
        }
    }
#endif
    while (uiPos < i_uiLength && !kCandidates.m_abIs[static_cast<unsigned char>(i_pBytes[uiPos])]) {
        ++uiPos;
    }
    return uiPos;
}

bool IsWhiteSpace(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\r' || i_cChar == '\n';
}

std::string Lower(std::string i_sText) {
    std::transform(i_sText.begin(), i_sText.end(), i_sText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return i_sText;
}

// The XML declaration's encoding is one whose ASCII characters are ASCII's bytes, each alone:
// no declared encoding, or one of those below.
bool DeclaresPlainEncoding(const std::string& i_sDeclaration) {
    const std::size_t uiName = i_sDeclaration.find("encoding");
    if (uiName == std::string::npos) {
        return true;
    }
    std::size_t uiPos = uiName + sizeof "encoding" - 1;
    while (uiPos < i_sDeclaration.size() && IsWhiteSpace(i_sDeclaration[uiPos])) {
        ++uiPos;
    }
    if (uiPos >= i_sDeclaration.size() || i_sDeclaration[uiPos] != '=') {
        return false;
    }
    ++uiPos;
    while (uiPos < i_sDeclaration.size() && IsWhiteSpace(i_sDeclaration[uiPos])) {
        ++uiPos;
    }
    if (uiPos >= i_sDeclaration.size() ||
        (i_sDeclaration[uiPos] != '"' && i_sDeclaration[uiPos] != '\'')) {
        return false;
    }
    const std::size_t uiEnd = i_sDeclaration.find(i_sDeclaration[uiPos], uiPos + 1);
    if (uiEnd == std::string::npos) {
        return false;
    }
    const std::string sName = Lower(i_sDeclaration.substr(uiPos + 1, uiEnd - uiPos - 1));
    return sName == "utf-8" || sName == "us-ascii" || sName == "iso-8859-1";
}

} // namespace

// The start of the text: an optional byte order mark, then white space or markup; the XML
// declaration, when there is one, is read whole here and the scan goes on after it.
bool C_PlainScan::Head(std::size_t& o_uiStart) {
    std::size_t uiPos = 0;
    if (m_sHead.compare(0, 3, kByteOrderMark) == 0) {
        uiPos = 3;
    }
    o_uiStart = uiPos;
    if (uiPos >= m_sHead.size()) {
        return true;
    }
    const char cFirst = m_sHead[uiPos];
    if (IsWhiteSpace(cFirst)) {
        return true;
    }
    if (cFirst != '<') {
        return false;
    }
    if (m_sHead.compare(uiPos, 2, "<?") != 0) {
        return true;
    }
    // Only the XML declaration: "<?xml" and white space.
    if (m_sHead.size() < uiPos + 6 || m_sHead.compare(uiPos, 5, "<?xml") != 0 ||
        !IsWhiteSpace(m_sHead[uiPos + 5])) {
        return false;
    }
    const std::size_t uiEnd = m_sHead.find("?>", uiPos);
    if (uiEnd == std::string::npos) {
        return false;
    }
    if (!DeclaresPlainEncoding(m_sHead.substr(uiPos, uiEnd - uiPos))) {
        return false;
    }
    o_uiStart = uiEnd + 2;
    m_cLast = '>';
    return true;
}

// One byte of a "<!" that must be a document type declaration without an internal subset.
bool C_PlainScan::DoctypeByte(char i_cChar) {
    if (m_iDoctype < kDoctypeLetters) {
        if (i_cChar != kDoctype[m_iDoctype]) {
            return false;
        }
        ++m_iDoctype;
        return true;
    }
    if (i_cChar == '\0') {
        return false;
    }
    if (m_cQuote != '\0') {
        m_cQuote = i_cChar == m_cQuote ? '\0' : m_cQuote;
    } else if (i_cChar == '"' || i_cChar == '\'') {
        m_cQuote = i_cChar;
    } else if (i_cChar == '[') {
        return false;
    } else if (i_cChar == '>') {
        m_iDoctype = -1;
    }
    return true;
}

// One byte of a reference after its '&': only "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;".
bool C_PlainScan::ReferenceByte(char i_cChar) {
    if (i_cChar != ';') {
        m_sReference.push_back(i_cChar);
        return m_sReference.size() < sizeof "quot";
    }
    m_bInReference = false;
    return m_sReference == "amp" || m_sReference == "lt" || m_sReference == "gt" ||
           m_sReference == "quot" || m_sReference == "apos";
}

// One byte within a declaration or a reference, which the decipherer's lexer may read otherwise
// (XML stops at a declaration that does not end; the lexer reads on): whatever could start a
// token or hide one is refused there as well.
bool C_PlainScan::InsideByte(char i_cChar, char i_cBefore) {
    if (i_cChar == '\0' || EndsTokenTag(i_cChar, i_cBefore) ||
        ((i_cChar == '?' || i_cChar == '!') && i_cBefore == '<')) {
        return false;
    }
    return m_bInReference ? ReferenceByte(i_cChar) : DoctypeByte(i_cChar);
}

// One of the bytes NextCandidate stops at, with the byte before it.
bool C_PlainScan::CandidateByte(char i_cChar, char i_cBefore) {
    if (EndsTokenTag(i_cChar, i_cBefore)) {
        return false;
    }
    switch (i_cChar) {
    case '\0':
        return false;
    case kTagSecond:
        return true;
    case '?':
        return i_cBefore != '<';
    case '&':
        m_bInReference = true;
        m_sReference.clear();
        return true;
    default: // '!'
        if (i_cBefore == '<') {
            m_iDoctype = 0;
            m_cQuote = '\0';
        }
        return true;
    }
}

bool C_PlainScan::Scan(const char* i_pBytes, std::size_t i_uiLength) {
    std::size_t uiPos = 0;
    while (uiPos < i_uiLength) {
        if (m_iDoctype < 0 && !m_bInReference) {
            uiPos = NextCandidate(i_pBytes, uiPos, i_uiLength);
            if (uiPos == i_uiLength) {
                break;
            }
        }
        const char cBefore = uiPos > 0 ? i_pBytes[uiPos - 1] : m_cLast;
        const bool bInside = m_iDoctype >= 0 || m_bInReference;
        if (!(bInside ? InsideByte(i_pBytes[uiPos], cBefore)
                      : CandidateByte(i_pBytes[uiPos], cBefore))) {
            return false;
        }
        ++uiPos;
    }
    if (i_uiLength > 0) {
        m_cLast = i_pBytes[i_uiLength - 1];
    }
    return true;
}

// The first bytes, once all of them are there or the text ended: its start told, the rest of them
// scanned.
bool C_PlainScan::EndHead() {
    m_bHeadDone = true;
    std::size_t uiStart = 0;
    m_bPlain = Head(uiStart) && Scan(m_sHead.data() + uiStart, m_sHead.size() - uiStart);
    m_sHead = std::string();
    return m_bPlain;
}

bool C_PlainScan::Feed(const char* i_pBytes, std::size_t i_uiLength) {
    if (!m_bPlain) {
        return false;
    }
    if (!m_bHeadDone) {
        const std::size_t uiTaken = std::min(i_uiLength, kHeadLength - m_sHead.size());
        m_sHead.append(i_pBytes, uiTaken);
        i_pBytes += uiTaken;
        i_uiLength -= uiTaken;
        if (m_sHead.size() < kHeadLength) {
            return true;
        }
        if (!EndHead()) {
            return false;
        }
    }
    m_bPlain = Scan(i_pBytes, i_uiLength);
    return m_bPlain;
}

bool C_PlainScan::Finish() {
    if (m_bPlain && !m_bHeadDone) {
        EndHead();
    }
    return m_bPlain;
}

bool IsPlainFile(int i_iFile) {
    struct stat oStat {};
    if (::fstat(i_iFile, &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        return false;
    }
    off_t llOffset = ::lseek(i_iFile, 0, SEEK_CUR);
    if (llOffset < 0) {
        return false;
    }
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<char> vecBlock(kBlock);
    C_PlainScan oScan;
    for (;;) {
        const ssize_t iRead = ::pread(i_iFile, vecBlock.data(), kBlock, llOffset);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead < 0) {
            return false;
        }
        if (iRead == 0) {
            return oScan.Finish();
        }
        if (!oScan.Feed(vecBlock.data(), static_cast<std::size_t>(iRead))) {
            return false;
        }
        llOffset += iRead;
    }
}

} // namespace tracectl
