// A scan of one log record that tells, without a parser, whether it is already written as the
// translator would write it.
#include "xml/RecordScan.h"

#include "xml/UnparsedElement.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracemanager {

namespace {

// Deeper records, longer names and more attributes are left to the parser, whose limits and
// checks (duplicate attributes) the scan then need not follow.
constexpr std::size_t kDeepest = 64;
constexpr std::size_t kLongestName = 256;
constexpr std::size_t kMostAttributes = 16;

// Per byte: the runs the scan skips in one go.
constexpr unsigned char kNameStart = 1;
constexpr unsigned char kNameByte = 2;
constexpr unsigned char kText = 4;      ///< written as it stands in character data
constexpr unsigned char kAttribute = 8; ///< written as it stands in an attribute value
constexpr unsigned char kCData = 16;    ///< in a CDATA section, but for ']'

struct ByteClasses {
    unsigned char m_aFlags[256] = {};
    constexpr ByteClasses() {
        for (int iByte = 0x20; iByte < 0x80; ++iByte) {
            m_aFlags[iByte] = kText | kAttribute | kCData;
        }
        for (const char cByte : {'<', '&', '>'}) {
            m_aFlags[static_cast<unsigned char>(cByte)] = kCData;
        }
        m_aFlags[static_cast<unsigned char>('"')] = kText | kCData;
        m_aFlags[static_cast<unsigned char>(']')] = kText | kAttribute;
        for (const char cByte : {'\t', '\n'}) {
            m_aFlags[static_cast<unsigned char>(cByte)] = kText | kCData;
        }
        for (int iByte = 'a'; iByte <= 'z'; ++iByte) {
            m_aFlags[iByte] |= kNameStart | kNameByte;
            m_aFlags[iByte - 'a' + 'A'] |= kNameStart | kNameByte;
        }
        for (int iByte = '0'; iByte <= '9'; ++iByte) {
            m_aFlags[iByte] |= kNameByte;
        }
        m_aFlags[static_cast<unsigned char>('_')] |= kNameStart | kNameByte;
        m_aFlags[static_cast<unsigned char>(':')] |= kNameStart | kNameByte;
        m_aFlags[static_cast<unsigned char>('-')] |= kNameByte;
        m_aFlags[static_cast<unsigned char>('.')] |= kNameByte;
    }
};
constexpr ByteClasses kClasses;

bool IsNameStart(unsigned char i_ucByte) {
    return (kClasses.m_aFlags[i_ucByte] & kNameStart) != 0;
}

bool IsNameByte(unsigned char i_ucByte) {
    return (kClasses.m_aFlags[i_ucByte] & kNameByte) != 0;
}

/// The first byte from i_pPos on that is not of the class: sixteen bytes at a time where the
/// processor can, since records are mostly such runs.
template <unsigned char t_ucClass>
const unsigned char* SkipPlain(const unsigned char* i_pPos, const unsigned char* i_pEnd) {
#if defined(__SSE2__)
    const __m128i vSpace = _mm_set1_epi8(0x20);
    while (i_pEnd - i_pPos >= 16) {
        const __m128i vBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i_pPos));
        // Signed: bytes from 0x80 on are below 0x20 too.
        __m128i vSpecial = _mm_cmplt_epi8(vBytes, vSpace);
        if (t_ucClass != kAttribute) {
            vSpecial = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(vBytes, _mm_set1_epi8('\t')),
                                                     _mm_cmpeq_epi8(vBytes, _mm_set1_epi8('\n'))),
                                        vSpecial);
        }
        if (t_ucClass == kCData) {
            vSpecial = _mm_or_si128(vSpecial, _mm_cmpeq_epi8(vBytes, _mm_set1_epi8(']')));
        } else {
            vSpecial = _mm_or_si128(
                vSpecial, _mm_or_si128(_mm_cmpeq_epi8(vBytes, _mm_set1_epi8('<')),
                                       _mm_or_si128(_mm_cmpeq_epi8(vBytes, _mm_set1_epi8('&')),
                                                    _mm_cmpeq_epi8(vBytes, _mm_set1_epi8('>')))));
        }
        if (t_ucClass == kAttribute) {
            vSpecial = _mm_or_si128(vSpecial, _mm_cmpeq_epi8(vBytes, _mm_set1_epi8('"')));
        }
        const int iMask = _mm_movemask_epi8(vSpecial);
        if (iMask != 0) {
            return i_pPos + __builtin_ctz(static_cast<unsigned int>(iMask));
        }
        i_pPos += 16;
    }
#endif
    while (i_pPos != i_pEnd && (kClasses.m_aFlags[*i_pPos] & t_ucClass) != 0) {
        ++i_pPos;
    }
    return i_pPos;
}

/// Whether a byte after '&' or '<' can begin nothing XML allows there: then the record is
/// certainly not well-formed. A byte from 0x80 on may begin a name.
bool BeginsNothing(const unsigned char* i_pByte, const unsigned char* i_pEnd, bool i_bTag) {
    if (i_pByte == i_pEnd) {
        return true;
    }
    const unsigned char ucByte = *i_pByte;
    if (ucByte >= 0x80 || IsNameStart(ucByte)) {
        return false;
    }
    return i_bTag ? (ucByte != '/' && ucByte != '!' && ucByte != '?') : ucByte != '#';
}

struct Name {
    const unsigned char* m_pStart;
    std::size_t m_uiLength;
    bool operator==(const Name& i_oOther) const {
        if (m_uiLength != i_oOther.m_uiLength) {
            return false;
        }
        // Names are short: a loop is cheaper than a call.
        for (std::size_t uiIndex = 0; uiIndex < m_uiLength; ++uiIndex) {
            if (m_pStart[uiIndex] != i_oOther.m_pStart[uiIndex]) {
                return false;
            }
        }
        return true;
    }
};

class C_Scan {
public:
    C_Scan(const char* i_pBytes, std::size_t i_uiCount)
        : m_pPos(reinterpret_cast<const unsigned char*>(i_pBytes)), m_pEnd(m_pPos + i_uiCount) {}

    E_RecordForm Run() {
        for (;;) {
            SkipPlainText();
            if (m_pPos == m_pEnd) {
                return m_uiDepth == 0 ? E_RecordForm::Written : E_RecordForm::NotWellFormed;
            }
            E_RecordForm eStep = E_RecordForm::Written;
            switch (*m_pPos) {
            case '<':
                eStep = Markup();
                break;
            case '&':
                eStep = Reference(false);
                break;
            default:
                // '>' (written as "&gt;"), a carriage return (read as a line feed), control
                // characters and UTF-8 that XML does not allow are the parser's to judge.
                eStep = Character() ? E_RecordForm::Written : E_RecordForm::Unknown;
                break;
            }
            if (eStep != E_RecordForm::Written) {
                return eStep;
            }
        }
    }

private:
    /// Skips the bytes the writer writes as they stand in character data: printable ASCII
    /// other than '<', '&' and '>', tab and line feed.
    void SkipPlainText() {
        const unsigned char* const pStart = m_pPos;
        m_pPos = SkipPlain<kText>(m_pPos, m_pEnd);
        m_bContent = m_bContent || m_pPos != pStart;
    }

    /// One character from 0x80 on that XML allows; false for anything else.
    bool Character() {
        if (*m_pPos < 0x80) {
            return false;
        }
        const std::size_t uiLength =
            XmlCharLength(m_pPos, static_cast<std::size_t>(m_pEnd - m_pPos));
        m_pPos += uiLength;
        m_bContent = true;
        return uiLength != 0;
    }

    /// A reference the writer makes: "&amp;", "&lt;", "&gt;" and "&#13;", in attribute values
    /// also "&quot;", "&#9;" and "&#10;".
    E_RecordForm Reference(bool i_bAttribute) {
        const std::size_t uiLength = WrittenReference(i_bAttribute);
        if (uiLength != 0) {
            m_pPos += uiLength;
            m_bContent = true;
            return E_RecordForm::Written;
        }
        return BeginsNothing(m_pPos + 1, m_pEnd, false) ? E_RecordForm::NotWellFormed
                                                        : E_RecordForm::Unknown;
    }

    /// The length of the reference the writer makes at the position, or 0.
    std::size_t WrittenReference(bool i_bAttribute) const {
        switch (m_pEnd - m_pPos > 1 ? m_pPos[1] : 0) {
        case 'a':
            return Follows("&amp;", 5) ? 5 : 0;
        case 'l':
            return Follows("&lt;", 4) ? 4 : 0;
        case 'g':
            return Follows("&gt;", 4) ? 4 : 0;
        case 'q':
            return i_bAttribute && Follows("&quot;", 6) ? 6 : 0;
        case '#':
            if (Follows("&#13;", 5)) {
                return 5;
            }
            if (i_bAttribute && Follows("&#9;", 4)) {
                return 4;
            }
            return i_bAttribute && Follows("&#10;", 5) ? 5 : 0;
        default:
            return 0;
        }
    }

    /// Whether the text stands at the position. "&" and the byte WrittenReference chose by
    /// are known: the rest is compared, in a loop cheaper than a call for so few bytes.
    bool Follows(const char* i_sText, std::size_t i_uiLength) const {
        if (static_cast<std::size_t>(m_pEnd - m_pPos) < i_uiLength) {
            return false;
        }
        for (std::size_t uiIndex = 2; uiIndex < i_uiLength; ++uiIndex) {
            if (m_pPos[uiIndex] != static_cast<unsigned char>(i_sText[uiIndex])) {
                return false;
            }
        }
        return true;
    }

    E_RecordForm Markup() {
        const unsigned char* pNext = m_pPos + 1;
        if (pNext != m_pEnd && *pNext == '/') {
            return EndTag();
        }
        if (pNext != m_pEnd && *pNext == '!') {
            return CDataSection();
        }
        if (pNext != m_pEnd && IsNameStart(*pNext)) {
            return StartTag();
        }
        // Instructions and names beyond ASCII are the parser's.
        return BeginsNothing(pNext, m_pEnd, true) ? E_RecordForm::NotWellFormed
                                                  : E_RecordForm::Unknown;
    }

    /// An ASCII name at the position; its length is 0 when there is none or it is too long.
    Name ReadName() {
        const unsigned char* pStart = m_pPos;
        while (m_pPos != m_pEnd && IsNameByte(*m_pPos)) {
            ++m_pPos;
        }
        const std::size_t uiLength = static_cast<std::size_t>(m_pPos - pStart);
        return {pStart, uiLength <= kLongestName ? uiLength : 0};
    }

    E_RecordForm StartTag() {
        ++m_pPos;
        const Name oName = ReadName();
        if (oName.m_uiLength == 0) {
            return E_RecordForm::Unknown;
        }
        Name aAttributes[kMostAttributes];
        std::size_t uiAttributes = 0;
        for (;;) {
            if (m_pPos == m_pEnd) {
                return E_RecordForm::NotWellFormed;
            }
            if (*m_pPos == '>' || *m_pPos == '/') {
                return TagEnd(oName);
            }
            const E_RecordForm eAttribute = Attribute(aAttributes, uiAttributes);
            if (eAttribute != E_RecordForm::Written) {
                return eAttribute;
            }
        }
    }

    /// The ">" or "/>" that ends the start tag of i_oName.
    E_RecordForm TagEnd(const Name& i_oName) {
        if (*m_pPos == '>') {
            ++m_pPos;
            if (m_uiDepth == kDeepest) {
                return E_RecordForm::Unknown;
            }
            m_aOpen[m_uiDepth++] = i_oName;
            // Until something follows, the element is empty: the writer would end it with
            // "/>" rather than its end tag.
            m_bContent = false;
            return E_RecordForm::Written;
        }
        if (m_pEnd - m_pPos < 2 || m_pPos[1] != '>') {
            return E_RecordForm::Unknown;
        }
        m_pPos += 2;
        m_bContent = true;
        return E_RecordForm::Written;
    }

    /// One blank and an attribute whose name the tag does not hold yet.
    E_RecordForm Attribute(Name (&io_aAttributes)[kMostAttributes], std::size_t& io_uiCount) {
        if (*m_pPos != ' ' || io_uiCount == kMostAttributes) {
            return E_RecordForm::Unknown;
        }
        ++m_pPos;
        const Name oAttribute = ReadName();
        if (oAttribute.m_uiLength == 0 || !IsNameStart(*oAttribute.m_pStart)) {
            return E_RecordForm::Unknown;
        }
        for (std::size_t uiIndex = 0; uiIndex < io_uiCount; ++uiIndex) {
            if (io_aAttributes[uiIndex] == oAttribute) {
                return E_RecordForm::Unknown;
            }
        }
        io_aAttributes[io_uiCount++] = oAttribute;
        if (m_pEnd - m_pPos < 2 || m_pPos[0] != '=' || m_pPos[1] != '"') {
            return E_RecordForm::Unknown;
        }
        m_pPos += 2;
        return AttributeValue();
    }

    /// The value after its opening quote, up to and with its closing one.
    E_RecordForm AttributeValue() {
        for (;;) {
            m_pPos = SkipPlain<kAttribute>(m_pPos, m_pEnd);
            if (m_pPos == m_pEnd) {
                return E_RecordForm::NotWellFormed;
            }
            const unsigned char ucByte = *m_pPos;
            if (ucByte == '"') {
                ++m_pPos;
                return E_RecordForm::Written;
            }
            if (ucByte == '<') {
                return E_RecordForm::NotWellFormed;
            }
            if (ucByte == '&') {
                const E_RecordForm eReference = Reference(true);
                if (eReference != E_RecordForm::Written) {
                    return eReference;
                }
                continue;
            }
            // White space a reader normalises, '>' and anything else.
            if (!Character()) {
                return E_RecordForm::Unknown;
            }
        }
    }

    E_RecordForm EndTag() {
        m_pPos += 2;
        const Name oName = ReadName();
        if (m_uiDepth == 0) {
            return E_RecordForm::NotWellFormed;
        }
        if (oName.m_uiLength == 0 || !IsNameStart(*oName.m_pStart) || m_pPos == m_pEnd ||
            *m_pPos != '>') {
            return E_RecordForm::Unknown;
        }
        if (!(oName == m_aOpen[m_uiDepth - 1])) {
            return E_RecordForm::NotWellFormed;
        }
        if (!m_bContent) {
            return E_RecordForm::Unknown;
        }
        ++m_pPos;
        --m_uiDepth;
        m_bContent = true;
        return E_RecordForm::Written;
    }

    E_RecordForm CDataSection() {
        static const char kOpen[] = "<![CDATA[";
        constexpr std::size_t kOpenLength = sizeof(kOpen) - 1;
        if (static_cast<std::size_t>(m_pEnd - m_pPos) < kOpenLength ||
            std::memcmp(m_pPos, kOpen, kOpenLength) != 0) {
            // Comments, declarations: the parser's.
            return E_RecordForm::Unknown;
        }
        m_pPos += kOpenLength;
        const unsigned char* const pContent = m_pPos;
        for (;;) {
            m_pPos = SkipPlain<kCData>(m_pPos, m_pEnd);
            if (m_pPos == m_pEnd) {
                return E_RecordForm::NotWellFormed;
            }
            const unsigned char ucByte = *m_pPos;
            if (ucByte == ']' && m_pEnd - m_pPos >= 3 && m_pPos[1] == ']' && m_pPos[2] == '>') {
                // An empty section may reach the writer as no section at all.
                if (m_pPos == pContent) {
                    return E_RecordForm::Unknown;
                }
                m_pPos += 3;
                m_bContent = true;
                return E_RecordForm::Written;
            }
            if (ucByte == ']') {
                ++m_pPos;
                continue;
            }
            if (!Character()) {
                return E_RecordForm::Unknown;
            }
        }
    }

    const unsigned char* m_pPos;
    const unsigned char* const m_pEnd;
    // Only the first m_uiDepth are ever read: the array is not cleared for each record.
    Name m_aOpen[kDeepest];
    std::size_t m_uiDepth = 0;
    /// Whether anything stands since the last start tag.
    bool m_bContent = true;
};

} // namespace

E_RecordForm ScanRecord(const char* i_pBytes, std::size_t i_uiCount) {
    return C_Scan(i_pBytes, i_uiCount).Run();
}

} // namespace tracemanager
