// Deciphering a trace as a stream. A light lexer follows the XML markup so that only whole
// records are taken for tokens: the whole character data between markup or line breaks, or a
// whole CDATA section, made of a tag and base64. A text that merely mentions a tag is clear text.
#include "TraceDecipher.h"

#include "ByteCounter.h"
#include "CipherKey.h"
#include "MemoryWatch.h"
#include "OutputWriter.h"
#include "RecordText.h"
#include "SealCheck.h"
#include "StandardStreams.h"
#include "TemporaryFiles.h"
#include "TokenRule.h"
#include "TraceNames.h"

#include "C_TraceManager.h"

#include "Vaultix.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace tracectl {

namespace {

const char kEnvelopeHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<VaultixEnvelope version=\"1\">";
const char kSealOpen[] = "<?vaultix-seal ";
const char kCDataOpen[] = "<![CDATA[";
const char kCommentOpen[] = "<!--";
// A token of a 12 MB message; a longer run is refused, which keeps the memory bounded.
constexpr std::size_t kMaxTokenLength = std::size_t{16} * 1024 * 1024;
constexpr std::size_t kOutputChunk = 1u << 20;

// The digits of a token's version at most; a longer run of digits is no token.
constexpr std::size_t kMaxVersionDigits = 9;

// Whether the run, followed by i_cNext, can still be the start of a token as TokenVersion reads
// one: "VX", the version's digits, ":", base64. Constant time, as runs grow to megabytes.
bool ExtendsToken(const char* i_pRun, std::size_t i_uiLength, char i_cNext) {
    const std::size_t uiLength = i_uiLength;
    if (uiLength < 2) {
        return i_cNext == tracemanager::names::kTokenTag[uiLength];
    }
    const std::size_t uiTagEnd = std::min(uiLength, 2 + kMaxVersionDigits + 1);
    const bool bTagDone = std::memchr(i_pRun + 2, ':', uiTagEnd - 2) != nullptr;
    if (!bTagDone) {
        if (i_cNext == ':') {
            return uiLength > 2;
        }
        return i_cNext >= '0' && i_cNext <= '9' && uiLength < 2 + kMaxVersionDigits;
    }
    return IsTokenChar(i_cNext) && (i_cNext == '=' || i_pRun[uiLength - 1] != '=');
}

bool ExtendsToken(const std::string& i_sRun, char i_cNext) {
    return ExtendsToken(i_sRun.data(), i_sRun.size(), i_cNext);
}

bool IsTokenRun(const std::string& i_sRun) {
    return TokenVersion(i_sRun) != 0;
}

std::string FingerprintText(const unsigned char* i_pFingerprint) {
    char acHex[2 * VAULTIX_FINGERPRINT_LENGTH + 1];
    for (std::size_t i = 0; i < VAULTIX_FINGERPRINT_LENGTH; ++i) {
        std::snprintf(acHex + 2 * i, 3, "%02x", i_pFingerprint[i]);
    }
    return acHex;
}

enum class E_State { Text, Less, Tag, Bang, Comment, Declaration, Instruction, CData };
// Where a declaration's internal subset is, between its markup: what XML reads there (comments,
// processing instructions, declarations with their quoted literals) hides brackets and '>' from
// the declaration's own end.
enum class E_Subset { Between, Less, Bang, BangDash, Comment, Instruction, Markup };
enum class E_Context { Text, CData, Closing };

} // namespace

class C_Decipherer {
public:
    C_Decipherer(C_ClearOutput& io_oOut, const C_CipherKey& i_oKey)
        : m_oOut(io_oOut), m_oKey(i_oKey), m_oSeal(i_oKey) {
        vaultixKeyFingerprint(i_oKey.Bytes(), 32, m_aucFingerprint);
    }

    /// Feeds the next bytes; false once a record failed (the message and code are set).
    bool Feed(const char* i_pBytes, std::size_t i_uiLength);
    /// After the last byte: false when a record failed or the output cannot be written.
    bool Finish();
    /// After a record failed: the clear text before it, written out.
    void FlushBefore() {
        if (!m_bOutputFailed) {
            Flush();
        }
    }

    ReadStatus m_eCode = ReadStatus::kOk;
    std::string m_sMessage;
    std::size_t m_uiUnparsed = 0;
    std::string m_sSealMarks;
    /// Records of the sealed form deciphered, whether or not XML reads them as records.
    std::size_t m_uiSealedTokens = 0;

private:
    bool Byte(char i_cChar);
    std::size_t PassedRun(const char* i_pBytes, std::size_t i_uiLength) const;
    bool TextByte(char i_cChar);
    bool CDataByte(char i_cChar);
    bool InstructionByte(char i_cChar);
    bool SealRunByte(char i_cChar, bool& o_bResult);
    bool MarkupByte(char i_cChar);
    void SubsetByte(char i_cChar);
    void SubsetOpenByte(char i_cChar);
    /// Ends the run of character data (or CDATA) that may be a token.
    bool EndRun(E_Context i_eContext);
    bool Token(const std::string& i_sToken, E_Context i_eContext);
    bool Fail(ReadStatus i_eCode, const std::string& i_sMessage);
    void Emit(char i_cChar) { m_sOut += i_cChar; }
    void Emit(const std::string& i_sText) { m_sOut += i_sText; }
    bool Flush();

    C_ClearOutput& m_oOut;
    bool m_bOutputFailed = false;
    const C_CipherKey& m_oKey;
    unsigned char m_aucFingerprint[VAULTIX_FINGERPRINT_LENGTH] = {};
    C_RecordWriter m_oWriter;
    C_SealCheck m_oSeal;
    std::string m_sOut;

    E_State m_eState = E_State::Text;
    std::size_t m_uiLine = 1;
    bool m_bRunStart = true; ///< at a place where a record may begin
    bool m_bInRun = false;   ///< m_sRun holds what may be a token
    std::string m_sRun;
    std::size_t m_uiRunLine = 1;
    std::string m_sMarkup; ///< the start of a "<!" or "<?" construct, not yet written
    bool m_bSealRun = false;
    char m_cQuote = 0;
    int m_iDepth = 0;
    E_Subset m_eSubset = E_Subset::Between;
    int m_iEndMarks = 0; ///< '-' of "-->", ']' of "]]>", '?' of "?>" just seen
    bool m_bDropLineFeed = false;
};

bool C_Decipherer::Fail(ReadStatus i_eCode, const std::string& i_sMessage) {
    m_eCode = i_eCode;
    m_sMessage = i_sMessage;
    return false;
}

bool C_Decipherer::Flush() {
    if (!m_sOut.empty() && !m_oOut.Write(m_sOut.data(), m_sOut.size())) {
        m_bOutputFailed = true;
        return Fail(ReadStatus::kFailed,
                    std::string("cannot write the clear trace: ") + std::strerror(errno));
    }
    m_sOut.clear();
    return true;
}

bool C_Decipherer::Token(const std::string& i_sToken, E_Context i_eContext) {
    const std::string sWhere = i_eContext == E_Context::Closing
                                   ? "the closing seal at line " + std::to_string(m_uiRunLine)
                                   : "the record at line " + std::to_string(m_uiRunLine);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(i_sToken.data());
    const auto uiLength = static_cast<unsigned int>(i_sToken.size());
    const int iVersion = TokenVersion(i_sToken);
    if (!IsKnownTokenVersion(iVersion)) {
        return Fail(ReadStatus::kDamaged, sWhere + " is a token of version " +
                                              std::to_string(iVersion) +
                                              ", which this tracectl cannot decipher");
    }
    VaultixTokenInfo oInfo;
    if (inspectToken(pBytes, uiLength, &oInfo) != 0) {
        return Fail(ReadStatus::kDamaged, sWhere + " is damaged: its token is cut or altered");
    }
    if (oInfo.iVersion >= 2 &&
        std::memcmp(oInfo.aucFingerprint, m_aucFingerprint, sizeof m_aucFingerprint) != 0) {
        return Fail(ReadStatus::kForeignKey,
                    sWhere + " was enciphered with key " + FingerprintText(oInfo.aucFingerprint) +
                        ", " + m_oKey.Name() + " is " + m_oKey.Fingerprint() + " (see --key-file)");
    }
    unsigned char* pPlain = nullptr;
    unsigned int uiPlain = 0;
    if (decryptBuffer(pBytes, uiLength, m_oKey.Bytes(), 32, &pPlain, &uiPlain) != 0) {
        return Fail(ReadStatus::kDamaged,
                    oInfo.iVersion >= 2
                        ? sWhere + " is damaged: it names " + m_oKey.Describe() +
                              " but does not decipher with it"
                        : sWhere + " does not decipher: enciphered with another key than " +
                              m_oKey.Describe() +
                              ", or damaged (a first-version token names "
                              "no key)");
    }
    if (iVersion >= kSealedTokenVersion && i_eContext != E_Context::Closing) {
        ++m_uiSealedTokens;
    }
    std::string sPlain(reinterpret_cast<const char*>(pPlain), uiPlain);
    sodium_memzero(pPlain, uiPlain);
    clearDecryptBuffer(&pPlain);
    switch (i_eContext) {
    case E_Context::Closing:
        break;
    case E_Context::Text:
        if (!m_oWriter.AppendText(sPlain, m_sOut)) {
            ++m_uiUnparsed;
        }
        break;
    case E_Context::CData:
        if (!m_oWriter.AppendCData(sPlain, m_sOut)) {
            ++m_uiUnparsed;
        }
        break;
    }
    return m_sOut.size() < kOutputChunk || Flush();
}

bool C_Decipherer::EndRun(E_Context i_eContext) {
    const bool bToken = m_bInRun && IsTokenRun(m_sRun);
    m_bInRun = false;
    if (!bToken) {
        Emit(m_sRun);
        m_sRun.clear();
        return true;
    }
    const bool bDone = Token(m_sRun, i_eContext);
    m_sRun.clear();
    return bDone;
}

bool C_Decipherer::TextByte(char i_cChar) {
    if (i_cChar == '<' || i_cChar == '\n' || i_cChar == '\r') {
        if (!EndRun(E_Context::Text)) {
            return false;
        }
        if (i_cChar == '<') {
            m_eState = E_State::Less;
            m_bRunStart = false;
        } else {
            Emit(i_cChar);
            m_bRunStart = true;
        }
        return true;
    }
    if (m_bInRun) {
        if (ExtendsToken(m_sRun, i_cChar)) {
            if (m_sRun.size() >= kMaxTokenLength) {
                return Fail(ReadStatus::kFailed, "the record at line " +
                                                     std::to_string(m_uiRunLine) +
                                                     " is longer than a token can be (16 MiB)");
            }
            m_sRun += i_cChar;
        } else {
            m_bInRun = false;
            Emit(m_sRun);
            m_sRun.clear();
            Emit(i_cChar);
        }
        return true;
    }
    if (m_bRunStart && i_cChar == 'V') {
        m_bInRun = true;
        m_uiRunLine = m_uiLine;
        m_sRun = "V";
    } else {
        Emit(i_cChar);
    }
    m_bRunStart = false;
    return true;
}

// CDATA: the whole section is the run; "]]>" ends it.
bool C_Decipherer::CDataByte(char i_cChar) {
    if (i_cChar == ']') {
        ++m_iEndMarks;
        return true;
    }
    if (i_cChar == '>' && m_iEndMarks >= 2) {
        // Brackets before the last two belong to the section's text.
        if (m_iEndMarks > 2) {
            m_bInRun = false;
            Emit(m_sRun);
            m_sRun.clear();
            Emit(std::string(static_cast<std::size_t>(m_iEndMarks - 2), ']'));
        }
        m_iEndMarks = 0;
        if (!EndRun(E_Context::CData)) {
            return false;
        }
        Emit("]]>");
        m_eState = E_State::Text;
        m_bRunStart = true;
        return true;
    }
    if (m_iEndMarks > 0) {
        m_bInRun = false;
        Emit(m_sRun);
        m_sRun.clear();
        Emit(std::string(static_cast<std::size_t>(m_iEndMarks), ']'));
        m_iEndMarks = 0;
        m_bRunStart = false;
    }
    if (i_cChar == '\n') {
        ++m_uiLine;
    }
    if (m_bInRun && ExtendsToken(m_sRun, i_cChar) && m_sRun.size() < kMaxTokenLength) {
        m_sRun += i_cChar;
    } else if (m_bInRun) {
        m_bInRun = false;
        Emit(m_sRun);
        m_sRun.clear();
        Emit(i_cChar);
    } else if (m_bRunStart && i_cChar == 'V') {
        m_bInRun = true;
        m_uiRunLine = m_uiLine;
        m_sRun = "V";
    } else {
        Emit(i_cChar);
    }
    m_bRunStart = false;
    return true;
}

// A processing instruction: only "<?vaultix-seal TOKEN?>", the closing seal, is held back; it is
// checked and left out with the line feed after it, so the clear trace is the trace recorded
// without enciphering.
// One more character of a run that may be the closing seal: true when the run took it (held, or
// the seal closed and checked, o_bResult then the check's outcome); false when the run is not
// the seal after all, it is then written as it stands and the character is left to the caller.
bool C_Decipherer::SealRunByte(char i_cChar, bool& o_bResult) {
    m_sMarkup += i_cChar;
    const std::size_t uiOpen = sizeof kSealOpen - 1;
    if (m_sMarkup.size() <= uiOpen) {
        if (m_sMarkup.compare(0, m_sMarkup.size(), kSealOpen, m_sMarkup.size()) == 0) {
            return true;
        }
    } else {
        // The run so far, without this character; looked at by its end only, since a seal may
        // be long.
        const std::size_t uiRun = m_sMarkup.size() - uiOpen - 1;
        const char cLast = uiRun > 0 ? m_sMarkup[m_sMarkup.size() - 2] : '\0';
        const char* pRun = m_sMarkup.data() + uiOpen;
        if (uiRun > 0 && cLast == '?') {
            if (i_cChar == '>') {
                const std::string sToken = m_sMarkup.substr(uiOpen, uiRun - 1);
                m_sMarkup.clear();
                m_bSealRun = false;
                m_eState = E_State::Text;
                m_bRunStart = true;
                m_bDropLineFeed = true;
                m_uiRunLine = m_uiLine;
                o_bResult = Token(sToken, E_Context::Closing);
                return true;
            }
        } else if ((i_cChar == '?' && uiRun >= 4) ||
                   (ExtendsToken(pRun, uiRun, i_cChar) && uiRun < kMaxTokenLength)) {
            return true;
        }
    }
    // Not the closing seal: written as it stands.
    m_bSealRun = false;
    m_iEndMarks = 0;
    Emit(m_sMarkup.substr(0, m_sMarkup.size() - 1));
    m_sMarkup.clear();
    return false;
}

bool C_Decipherer::InstructionByte(char i_cChar) {
    bool bResult = true;
    if (m_bSealRun && SealRunByte(i_cChar, bResult)) {
        return bResult;
    }
    Emit(i_cChar);
    if (i_cChar == '\n') {
        ++m_uiLine;
    }
    if (i_cChar == '>' && m_iEndMarks > 0) {
        m_eState = E_State::Text;
        m_bRunStart = true;
    }
    m_iEndMarks = i_cChar == '?' ? 1 : 0;
    return true;
}

// After "<" in a declaration's internal subset: the construct its next characters open. A
// character that opens none (a markup declaration's name, say) is the declaration's own.
void C_Decipherer::SubsetOpenByte(char i_cChar) {
    switch (m_eSubset) {
    case E_Subset::Less:
        m_iEndMarks = 0;
        m_cQuote = 0;
        m_eSubset = i_cChar == '?'   ? E_Subset::Instruction
                    : i_cChar == '!' ? E_Subset::Bang
                                     : E_Subset::Markup;
        break;
    case E_Subset::Bang:
        m_eSubset = i_cChar == '-' ? E_Subset::BangDash : E_Subset::Markup;
        break;
    default:
        // "<!-" and no second '-' is no comment; XML rejects it, the lexer reads on as markup.
        m_eSubset = i_cChar == '-' ? E_Subset::Comment : E_Subset::Markup;
        break;
    }
    if (m_eSubset == E_Subset::Markup) {
        SubsetByte(i_cChar);
    }
}

// A character inside a declaration's internal subset ("[...]"), read as XML reads it.
void C_Decipherer::SubsetByte(char i_cChar) {
    const bool bEnds = i_cChar == '>';
    switch (m_eSubset) {
    case E_Subset::Between:
        m_eSubset = i_cChar == '<' ? E_Subset::Less : E_Subset::Between;
        m_iDepth -= i_cChar == ']' ? 1 : 0;
        break;
    case E_Subset::Less:
    case E_Subset::Bang:
    case E_Subset::BangDash:
        SubsetOpenByte(i_cChar);
        break;
    case E_Subset::Comment:
        m_eSubset = bEnds && m_iEndMarks >= 2 ? E_Subset::Between : m_eSubset;
        m_iEndMarks = i_cChar == '-' ? m_iEndMarks + 1 : 0;
        break;
    case E_Subset::Instruction:
        m_eSubset = bEnds && m_iEndMarks > 0 ? E_Subset::Between : m_eSubset;
        m_iEndMarks = i_cChar == '?' ? 1 : 0;
        break;
    case E_Subset::Markup:
        if (m_cQuote != 0) {
            m_cQuote = i_cChar == m_cQuote ? '\0' : m_cQuote;
        } else if (i_cChar == '"' || i_cChar == '\'') {
            m_cQuote = i_cChar;
        } else if (bEnds) {
            m_eSubset = E_Subset::Between;
        }
        break;
    }
}

// Tags, comments and declarations pass unchanged; only where they end matters.
bool C_Decipherer::MarkupByte(char i_cChar) {
    Emit(i_cChar);
    if (i_cChar == '\n') {
        ++m_uiLine;
    }
    switch (m_eState) {
    case E_State::Comment:
        if (i_cChar == '>' && m_iEndMarks >= 2) {
            m_eState = E_State::Text;
            m_bRunStart = true;
        }
        m_iEndMarks = i_cChar == '-' ? m_iEndMarks + 1 : 0;
        break;
    case E_State::Tag:
    case E_State::Declaration:
        if (m_eState == E_State::Declaration && m_iDepth > 0) {
            SubsetByte(i_cChar);
        } else if (m_cQuote != 0) {
            m_cQuote = i_cChar == m_cQuote ? '\0' : m_cQuote;
        } else if (i_cChar == '"' || i_cChar == '\'') {
            m_cQuote = i_cChar;
        } else if (i_cChar == '[' && m_eState == E_State::Declaration) {
            ++m_iDepth;
            m_eSubset = E_Subset::Between;
        } else if (i_cChar == '>' && (m_eState == E_State::Tag || m_iDepth <= 0)) {
            m_eState = E_State::Text;
            m_bRunStart = true;
        }
        break;
    default:
        break;
    }
    return true;
}

bool C_Decipherer::Byte(char i_cChar) {
    if (m_bDropLineFeed) {
        m_bDropLineFeed = false;
        if (i_cChar == '\n') {
            ++m_uiLine;
            return true;
        }
    }
    switch (m_eState) {
    case E_State::Text:
        if (i_cChar == '\n') {
            if (!TextByte(i_cChar)) {
                return false;
            }
            ++m_uiLine;
            return true;
        }
        return TextByte(i_cChar);
    case E_State::Less:
        if (i_cChar == '?') {
            m_eState = E_State::Instruction;
            m_sMarkup = "<?";
            m_bSealRun = true;
            m_iEndMarks = 0;
            return true;
        }
        if (i_cChar == '!') {
            m_eState = E_State::Bang;
            m_sMarkup = "<!";
            return true;
        }
        Emit('<');
        m_eState = E_State::Tag;
        m_cQuote = 0;
        return MarkupByte(i_cChar);
    case E_State::Bang: {
        m_sMarkup += i_cChar;
        const bool bComment = std::strncmp(m_sMarkup.c_str(), kCommentOpen, m_sMarkup.size()) == 0;
        const bool bCData = std::strncmp(m_sMarkup.c_str(), kCDataOpen, m_sMarkup.size()) == 0;
        if (bComment && m_sMarkup.size() == sizeof kCommentOpen - 1) {
            Emit(m_sMarkup);
            m_sMarkup.clear();
            m_eState = E_State::Comment;
            m_iEndMarks = 0;
        } else if (bCData && m_sMarkup.size() == sizeof kCDataOpen - 1) {
            Emit(m_sMarkup);
            m_sMarkup.clear();
            m_eState = E_State::CData;
            m_bRunStart = true;
            m_bInRun = false;
            m_iEndMarks = 0;
        } else if (!bComment && !bCData) {
            Emit(m_sMarkup.substr(0, m_sMarkup.size() - 1));
            m_sMarkup.clear();
            m_eState = E_State::Declaration;
            m_cQuote = 0;
            m_iDepth = 0;
            return MarkupByte(i_cChar);
        }
        return true;
    }
    case E_State::CData:
        return CDataByte(i_cChar);
    case E_State::Instruction:
        return InstructionByte(i_cChar);
    default:
        return MarkupByte(i_cChar);
    }
}

namespace {

// The bytes that may change the lexer's state or its line count: in character data that cannot
// start a token, and in a tag or a declaration (within quotes only the closing quote and a line
// feed matter; stopping at the others too keeps one table and costs nothing).
struct StopBytes {
    bool m_abText[256] = {};
    bool m_abMarkup[256] = {};
    constexpr StopBytes() {
        for (char c : {'<', '\n', '\r'}) {
            m_abText[static_cast<unsigned char>(c)] = true;
        }
        for (char c : {'"', '\'', '[', ']', '>', '\n'}) {
            m_abMarkup[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr StopBytes kStopBytes;

std::size_t RunUntil(const bool* i_pbStop, const char* i_pBytes, std::size_t i_uiLength) {
    std::size_t uiPos = 0;
    while (uiPos < i_uiLength && !i_pbStop[static_cast<unsigned char>(i_pBytes[uiPos])]) {
        ++uiPos;
    }
    return uiPos;
}

} // namespace

// How many of the next bytes Byte would only copy, leaving every state as it is: they are copied
// as one run. Almost all of a trace is such runs, character data and the inside of tags.
std::size_t C_Decipherer::PassedRun(const char* i_pBytes, std::size_t i_uiLength) const {
    if (m_bDropLineFeed) {
        return 0;
    }
    if (m_eState == E_State::Text) {
        return m_bInRun || m_bRunStart ? 0 : RunUntil(kStopBytes.m_abText, i_pBytes, i_uiLength);
    }
    // The internal subset is read byte by byte: its comments, instructions and declarations
    // each change what follows, and it is small.
    if (m_eState == E_State::Tag || (m_eState == E_State::Declaration && m_iDepth <= 0)) {
        return RunUntil(kStopBytes.m_abMarkup, i_pBytes, i_uiLength);
    }
    return 0;
}

bool C_Decipherer::Feed(const char* i_pBytes, std::size_t i_uiLength) {
    m_oSeal.Feed(i_pBytes, i_uiLength);
    for (std::size_t i = 0; i < i_uiLength;) {
        const std::size_t uiRun = PassedRun(i_pBytes + i, i_uiLength - i);
        if (uiRun > 0) {
            m_sOut.append(i_pBytes + i, uiRun);
            i += uiRun;
        } else if (!Byte(i_pBytes[i++])) {
            return false;
        }
    }
    return m_sOut.size() < kOutputChunk || Flush();
}

bool C_Decipherer::Finish() {
    // An unfinished construct at the end of the file is written as it stands.
    if (m_eState == E_State::Text && !EndRun(E_Context::Text)) {
        return false;
    }
    if (m_eState == E_State::CData) {
        Emit(m_sRun);
        Emit(std::string(static_cast<std::size_t>(m_iEndMarks), ']'));
    }
    if (m_eState == E_State::Less) {
        Emit('<');
    }
    Emit(m_sMarkup);
    if (!Flush()) {
        return false;
    }
    const traceseal::C_SealResult oSeal = m_oSeal.Finish();
    if (oSeal.m_eStatus != traceseal::E_SealStatus::kNotSealed) {
        m_sSealMarks = m_oSeal.Marks();
    }
    if (oSeal.m_eStatus == traceseal::E_SealStatus::kBroken) {
        m_eCode = ReadStatus::kSealBroken;
        m_sMessage = oSeal.m_sMessage;
    } else if (oSeal.m_eStatus == traceseal::E_SealStatus::kNotSealed && m_uiSealedTokens > 0) {
        // Sealed records the seal check never saw as records (the trace stops being XML before
        // them, or they sit where no record is): nothing vouches for what was deciphered.
        m_eCode = ReadStatus::kSealBroken;
        m_sMessage = "the seal is broken: " + std::to_string(m_uiSealedTokens) +
                     " sealed records were deciphered, but XML does not read them as records of "
                     "the trace, so the seal vouches for none of them";
    } else if (oSeal.m_eStatus == traceseal::E_SealStatus::kOlderForm ||
               (oSeal.m_eStatus == traceseal::E_SealStatus::kIntact &&
                oSeal.m_oCounts.m_uiClear > 0)) {
        // Said only where it tells something: a trace of the older form, or clear records
        // beside the sealed ones, which the seal does not vouch for.
        m_sMessage = oSeal.m_sMessage;
    }
    return true;
}

namespace {

constexpr std::size_t kEnvelopeHeadLength = sizeof kEnvelopeHead - 1;
constexpr std::size_t kReadChunk = 1u << 16;

bool StartsWithEnvelope(const std::string& i_sIn) {
    std::FILE* pIn = std::fopen(i_sIn.c_str(), "rb");
    if (pIn == nullptr) {
        return false;
    }
    char acHead[kEnvelopeHeadLength];
    const bool bEnvelope = std::fread(acHead, 1, sizeof acHead, pIn) == sizeof acHead &&
                           std::memcmp(acHead, kEnvelopeHead, sizeof acHead) == 0;
    std::fclose(pIn);
    return bEnvelope;
}

// The key an envelope names, or "" for none (a first-version envelope, or no envelope at all).
std::string EnvelopeKey(const std::string& i_sIn) {
    std::FILE* pIn = std::fopen(i_sIn.c_str(), "rb");
    if (pIn == nullptr) {
        return std::string();
    }
    std::string sText;
    char acChunk[65536];
    std::size_t uiRead = 0;
    while ((uiRead = std::fread(acChunk, 1, sizeof acChunk, pIn)) > 0) {
        sText.append(acChunk, uiRead);
    }
    std::fclose(pIn);
    const std::size_t uiEnd = sText.find('<', kEnvelopeHeadLength);
    VaultixTokenInfo oInfo;
    if (uiEnd == std::string::npos ||
        inspectToken(reinterpret_cast<const unsigned char*>(sText.data() + kEnvelopeHeadLength),
                     static_cast<unsigned int>(uiEnd - kEnvelopeHeadLength), &oInfo) != 0 ||
        oInfo.iVersion < 2) {
        return std::string();
    }
    return FingerprintText(oInfo.aucFingerprint);
}

ReadStatus DecipherEnvelope(const std::string& i_sIn, const std::string& i_sOut,
                            const C_CipherKey& i_oKey, std::string& o_sMessage) {
    if (decryptXMLFile(i_sIn.c_str(), i_oKey.Bytes(), 32, i_sOut.c_str()) == 0) {
        return ReadStatus::kOk;
    }
    const std::string sKey = EnvelopeKey(i_sIn);
    if (!sKey.empty() && sKey != i_oKey.Fingerprint()) {
        o_sMessage = "the envelope was enciphered with key " + sKey + ", " + i_oKey.Name() +
                     " is " + i_oKey.Fingerprint() + " (see --key-file)";
        return ReadStatus::kForeignKey;
    }
    o_sMessage =
        "the envelope is damaged" +
        std::string(sKey.empty() ? " or enciphered with another key than " + i_oKey.Describe()
                                 : "") +
        ", or the clear file cannot be written";
    return ReadStatus::kDamaged;
}

class C_FileOutput : public C_ClearOutput {
public:
    explicit C_FileOutput(std::FILE* i_pFile) : m_pFile(i_pFile) {}
    bool Write(const char* i_pBytes, std::size_t i_uiLength) override {
        return std::fwrite(i_pBytes, 1, i_uiLength, m_pFile) == i_uiLength;
    }

private:
    std::FILE* m_pFile;
};

struct C_CloseFile {
    void operator()(std::FILE* i_pFile) const { std::fclose(i_pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, C_CloseFile>;

// A private file (mode 0600, made by mkstemp: nobody else can have made it), removed unless it
// was renamed into place.
class C_TemporaryFile {
public:
    explicit C_TemporaryFile(const std::string& i_sBeside) : m_sPath(i_sBeside + ".XXXXXX") {
        const int iFile = MakeTemporaryFile(m_sPath);
        m_pFile = iFile < 0 ? nullptr : ::fdopen(iFile, "wb");
        if (iFile >= 0 && m_pFile == nullptr) {
            ::close(iFile);
        }
        if (iFile < 0) {
            m_sPath.clear();
        }
    }
    ~C_TemporaryFile() {
        if (m_pFile != nullptr) {
            std::fclose(m_pFile);
        }
        if (!m_sPath.empty()) {
            RemoveTemporaryFile(m_sPath);
        }
    }
    C_TemporaryFile(const C_TemporaryFile&) = delete;
    C_TemporaryFile& operator=(const C_TemporaryFile&) = delete;

    std::FILE* File() const { return m_pFile; }
    const std::string& Path() const { return m_sPath; }
    /// Closes the file; false when its last bytes cannot be written.
    bool Close() {
        const bool bClosed = m_pFile != nullptr && std::fclose(m_pFile) == 0;
        m_pFile = nullptr;
        return bClosed;
    }
    /// Closes the file and renames it to i_sPath; false when either fails.
    bool MoveTo(const std::string& i_sPath) {
        if (!Close() || std::rename(m_sPath.c_str(), i_sPath.c_str()) != 0) {
            return false;
        }
        ForgetTemporaryFile(m_sPath);
        m_sPath.clear();
        return true;
    }

private:
    std::string m_sPath;
    std::FILE* m_pFile = nullptr;
};

// Streams i_pIn, after the i_uiHead bytes already read from it, through the decipherer into
// the private file i_pOut.
ReadStatus Stream(std::FILE* i_pIn, const char* i_pHead, std::size_t i_uiHead, std::FILE* i_pOut,
                  const std::string& i_sIn, const C_CipherKey& i_oKey, C_ByteCounter* io_pProgress,
                  std::string& o_sMessage) {
    C_FileOutput oOut(i_pOut);
    C_StreamDecipherer oDecipherer(oOut, i_oKey);
    std::unique_ptr<char[]> pChunk(new char[kReadChunk]);
    std::size_t uiRead = 0;
    bool bGood = oDecipherer.Feed(i_pHead, i_uiHead);
    while (bGood && (uiRead = std::fread(pChunk.get(), 1, kReadChunk, i_pIn)) > 0) {
        if (io_pProgress != nullptr) {
            io_pProgress->Add(uiRead);
        }
        bGood = oDecipherer.Feed(pChunk.get(), uiRead);
    }
    if (bGood && std::ferror(i_pIn) != 0) {
        o_sMessage = CannotRead(i_sIn, std::strerror(errno));
        return ReadStatus::kNoInput;
    }
    if (bGood) {
        oDecipherer.Finish();
    }
    o_sMessage = oDecipherer.Message();
    return oDecipherer.Status();
}

// An envelope on standard input: the cipher library reads envelopes from a path, so it is
// copied into a private file first (an envelope is read whole anyway).
ReadStatus DecipherEnvelopeFromStream(std::FILE* i_pIn, const char* i_pHead, std::size_t i_uiHead,
                                      const std::string& i_sOut, const C_CipherKey& i_oKey,
                                      std::string& o_sMessage) {
    C_TemporaryFile oCopy(TemporaryDirectory() + "/tracectl-envelope");
    if (oCopy.File() == nullptr) {
        o_sMessage =
            "cannot make a temporary file in " + TemporaryDirectory() + ": " + std::strerror(errno);
        return ReadStatus::kFailed;
    }
    bool bCopied = std::fwrite(i_pHead, 1, i_uiHead, oCopy.File()) == i_uiHead;
    std::unique_ptr<char[]> pChunk(new char[kReadChunk]);
    std::size_t uiRead = 0;
    while (bCopied && (uiRead = std::fread(pChunk.get(), 1, kReadChunk, i_pIn)) > 0) {
        bCopied = std::fwrite(pChunk.get(), 1, uiRead, oCopy.File()) == uiRead;
    }
    if (std::ferror(i_pIn) != 0) {
        o_sMessage = CannotRead("-", std::strerror(errno));
        return ReadStatus::kNoInput;
    }
    if (!oCopy.Close() || !bCopied) {
        o_sMessage =
            "cannot copy standard input into " + oCopy.Path() + ": " + std::strerror(errno);
        return ReadStatus::kFailed;
    }
    return DecipherEnvelope(oCopy.Path(), i_sOut, i_oKey, o_sMessage);
}

ReadStatus DecipherOpened(const std::string& i_sIn, const std::string& i_sOut,
                          const C_CipherKey& i_oKey, C_ByteCounter* io_pProgress,
                          std::string& o_sMessage) {
    const bool bStandardInput = IsStandardStream(i_sIn);
    FilePtr pFile;
    if (!bStandardInput) {
        if (!IsRegularFile(i_sIn, o_sMessage)) {
            return ReadStatus::kNoInput;
        }
        pFile.reset(std::fopen(i_sIn.c_str(), "rb"));
        if (!pFile) {
            o_sMessage = CannotRead(i_sIn, std::strerror(errno));
            return ReadStatus::kNoInput;
        }
    }
    std::FILE* pIn = bStandardInput ? stdin : pFile.get();
    C_CipherSession oCipher;
    if (!oCipher.Open()) {
        o_sMessage = "the cipher library cannot be opened";
        return ReadStatus::kFailed;
    }
    // The first bytes tell an envelope, which encipher made of a whole file, from a trace.
    char acHead[kEnvelopeHeadLength];
    const std::size_t uiHead = std::fread(acHead, 1, sizeof acHead, pIn);
    if (std::ferror(pIn) != 0) {
        o_sMessage = CannotRead(i_sIn, std::strerror(errno));
        return ReadStatus::kNoInput;
    }
    if (io_pProgress != nullptr) {
        io_pProgress->Add(uiHead);
    }
    if (uiHead == sizeof acHead && std::memcmp(acHead, kEnvelopeHead, sizeof acHead) == 0) {
        return bStandardInput
                   ? DecipherEnvelopeFromStream(pIn, acHead, uiHead, i_sOut, i_oKey, o_sMessage)
                   : DecipherEnvelope(i_sIn, i_sOut, i_oKey, o_sMessage);
    }
    C_OutputWriter oOut;
    if (!oOut.Open(i_sOut, o_sMessage, true)) {
        return ReadStatus::kFailed;
    }
    const C_MemoryWatch oMemory;
    const ReadStatus eCode =
        Stream(pIn, acHead, uiHead, oOut.File(), i_sIn, i_oKey, io_pProgress, o_sMessage);
    if (oMemory.RanOut()) {
        // The seal's check could not read the whole trace: what it says is worth nothing.
        o_sMessage = "out of memory while it was read";
        return ReadStatus::kFailed;
    }
    std::string sError;
    if ((eCode == ReadStatus::kOk || eCode == ReadStatus::kSealBroken) && !oOut.Commit(sError)) {
        o_sMessage = sError;
        return ReadStatus::kFailed;
    }
    return eCode;
}

} // namespace

C_StreamDecipherer::C_StreamDecipherer(C_ClearOutput& io_oOut, const C_CipherKey& i_oKey)
    : m_pDecipherer(std::make_unique<C_Decipherer>(io_oOut, i_oKey)) {}

C_StreamDecipherer::~C_StreamDecipherer() = default;

bool C_StreamDecipherer::Feed(const char* i_pBytes, std::size_t i_uiLength) {
    if (m_pDecipherer->Feed(i_pBytes, i_uiLength)) {
        return true;
    }
    m_pDecipherer->FlushBefore();
    return false;
}

bool C_StreamDecipherer::Finish() {
    if (m_pDecipherer->Finish()) {
        return true;
    }
    m_pDecipherer->FlushBefore();
    return false;
}

ReadStatus C_StreamDecipherer::Status() const {
    return m_pDecipherer->m_eCode;
}

std::string C_StreamDecipherer::Message() const {
    std::string sMessage = m_pDecipherer->m_sMessage;
    if (m_pDecipherer->m_eCode == ReadStatus::kOk ||
        m_pDecipherer->m_eCode == ReadStatus::kSealBroken) {
        const std::size_t uiUnparsed = m_pDecipherer->m_uiUnparsed;
        if (uiUnparsed > 0) {
            const std::string sNote =
                std::to_string(uiUnparsed) +
                " deciphered record(s) not well-formed, carried as <Unparsed>";
            sMessage = sMessage.empty() ? sNote : sMessage + "; " + sNote;
        }
    }
    return sMessage;
}

std::string C_StreamDecipherer::SealMarks() const {
    return m_pDecipherer->m_sSealMarks;
}

C_CipherSession::C_CipherSession() : m_bClose(isVaultixOpen() == 0) {}

C_CipherSession::~C_CipherSession() {
    if (m_bClose) {
        C_TraceManager::GetInstance().Uninitialise();
    }
}

bool C_CipherSession::Open() {
    return C_TraceManager::GetInstance().Initialise();
}

bool IsRegularFile(const std::string& i_sPath, std::string& o_sError) {
    struct stat oStat;
    if (::stat(i_sPath.c_str(), &oStat) != 0) {
        o_sError = CannotRead(i_sPath, std::strerror(errno));
        return false;
    }
    // A device or a pipe may never end (/dev/zero): only files are read.
    if (!S_ISREG(oStat.st_mode)) {
        o_sError = i_sPath + " is not a regular file";
        return false;
    }
    return true;
}

bool IsEnvelopeFile(const std::string& i_sPath) {
    return StartsWithEnvelope(i_sPath);
}

ReadResult DecipherTrace(const std::string& i_sIn, const std::string& i_sOut,
                         const C_CipherKey& i_oKey, C_ByteCounter* io_pProgress) {
    ReadResult oResult;
    // Memory is bounded by the largest token, yet a failed allocation is a message, not an
    // abort; the files and the cipher library are tidied up on the way out.
    try {
        oResult.m_eStatus = DecipherOpened(i_sIn, i_sOut, i_oKey, io_pProgress, oResult.m_sMessage);
    } catch (const std::exception& e) {
        oResult.m_sMessage = std::string("out of memory (") + e.what() + ")";
        oResult.m_eStatus = ReadStatus::kFailed;
    }
    return oResult;
}

} // namespace tracectl
