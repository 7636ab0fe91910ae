// Reads and checks a trace script line by line.
#include "ScriptReader.h"

#include <Poco/DateTime.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <limits>

namespace tracectl {

namespace {

// Only space and tab separate words. A carriage return is no blank here, which is why Next strips
// it from the line end first.
bool IsBlank(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t';
}

/// Walks one line: words separated by blanks, then the rest of the line as a text.
class LineCursor {
public:
    // Keeps a reference, not a copy: the line must outlive the cursor.
    explicit LineCursor(const std::string& i_sLine) : m_sLine(i_sLine) {}

    /// The next word, empty at the end of the line.
    std::string Word() {
        SkipBlanks();
        const std::size_t uiStart = m_uiPos;
        while (m_uiPos < m_sLine.size() && !IsBlank(m_sLine[m_uiPos])) {
            ++m_uiPos;
        }
        return m_sLine.substr(uiStart, m_uiPos - uiStart);
    }

    /// The rest of the line without its leading and trailing blanks; inner blanks are kept.
    std::string Rest() {
        // Leading blanks go first, so that the backward walk can stop at m_uiPos; on an all-blank
        // remainder both positions meet and the result is empty.
        SkipBlanks();
        std::size_t uiEnd = m_sLine.size();
        while (uiEnd > m_uiPos && IsBlank(m_sLine[uiEnd - 1])) {
            --uiEnd;
        }
        std::string sRest = m_sLine.substr(m_uiPos, uiEnd - m_uiPos);
        // Consumes the line, so a later Word or Rest answers empty.
        m_uiPos = m_sLine.size();
        return sRest;
    }

private:
    void SkipBlanks() {
        while (m_uiPos < m_sLine.size() && IsBlank(m_sLine[m_uiPos])) {
            ++m_uiPos;
        }
    }

    const std::string& m_sLine;
    std::size_t m_uiPos = 0;
};

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string Lower(std::string i_sText) {
    for (char& c : i_sText) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return i_sText;
}

// Two digits in any case: the high nibble, then the low one, so 0x1B gives "0x1B" and 0x07 gives
// "0x07".
std::string HexByte(unsigned char i_ucByte) {
    const char acDigits[] = "0123456789ABCDEF";
    std::string sHex = "0x";
    sHex += acDigits[i_ucByte >> 4];
    sHex += acDigits[i_ucByte & 0x0F];
    return sHex;
}

} // namespace

// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, not U+FFFE or U+FFFF.
// A record that breaks this would make the whole trace impossible to assemble.
bool CheckText(const std::string& i_sLine, std::string& o_sProblem) {
    std::size_t i = 0;
    while (i < i_sLine.size()) {
        const unsigned char c = static_cast<unsigned char>(i_sLine[i]);
        // Columns count bytes from 1, not characters: after one two-byte character, the next
        // character is at column 3.
        const std::string sColumn = std::to_string(i + 1);
        // Tab is the one control character below 0x20 that XML text and this check both accept; a
        // stray carriage return inside the line is refused here.
        if (c < 0x20 && c != '\t') {
            o_sProblem = "control character " + HexByte(c) + " at column " + sColumn +
                         " (only tab is allowed)";
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length, the first payload bits and the smallest code point that
        // needs that length. A length still 0 afterwards marks a byte that cannot lead a sequence:
        // a lone continuation byte, 0xC0, 0xC1 or anything above 0xF4.
        std::size_t uiLength = 0;
        std::uint32_t uiCode = 0;
        std::uint32_t uiMinimum = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            uiLength = 2;
            uiCode = c & 0x1F;
            uiMinimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            uiLength = 3;
            uiCode = c & 0x0F;
            uiMinimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            uiLength = 4;
            uiCode = c & 0x07;
            uiMinimum = 0x10000;
        }
        // The length test comes before the loop and guards its indexing: a sequence cut off by the
        // end of the line is refused without reading past it.
        bool bValid = uiLength != 0 && i + uiLength <= i_sLine.size();
        for (std::size_t k = 1; bValid && k < uiLength; ++k) {
            const unsigned char cNext = static_cast<unsigned char>(i_sLine[i + k]);
            bValid = (cNext & 0xC0) == 0x80;
            // Each continuation byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 to
            // 0x20AC, the euro sign.
            uiCode = (uiCode << 6) | (cNext & 0x3F);
        }
        // The lead byte ranges alone let some bad sequences through: E0 80 80 decodes to 0, below
        // the minimum 0x800, and ED A0 80 decodes to the surrogate 0xD800. Both are stopped here.
        bValid = bValid && uiCode >= uiMinimum && uiCode <= 0x10FFFF &&
                 !(uiCode >= 0xD800 && uiCode <= 0xDFFF) && uiCode != 0xFFFE && uiCode != 0xFFFF;
        if (!bValid) {
            o_sProblem = "invalid UTF-8 at column " + sColumn;
            return false;
        }
        i += uiLength;
    }
    return true;
}

namespace {

// A '#' starts a comment only as the first non-blank character; later in a line it is ordinary
// content, so a message text may contain it.
bool IsCommentOrBlank(const std::string& i_sLine) {
    for (char c : i_sLine) {
        if (!IsBlank(c)) {
            return c == '#';
        }
    }
    return true;
}

/// Parses one command line into o_oLine; false with o_sProblem set when it is malformed.
class LineParser {
public:
    // Holds references to the line, the result and the problem text, so all three must outlive the
    // parser. The fields are read in order through one cursor, and each step leaves it at the next
    // field.
    LineParser(const std::string& i_sLine, ScriptLine& o_oLine, std::string& o_sProblem)
        : m_oCursor(i_sLine), m_oLine(o_oLine), m_sProblem(o_sProblem) {}

    // LeadingTime must run first: on a timed line it replaces sCommand with the word after the
    // time, and Command then sees that word. After a failure o_oLine may be partly filled and must
    // not be used.
    bool Parse() {
        std::string sCommand = m_oCursor.Word();
        return LeadingTime(sCommand) && Command(sCommand);
    }

private:
    // Commands are words of letters: a digit first is the line's own time, and the command
    // is the word after it.
    bool LeadingTime(std::string& io_sWord) {
        if (io_sWord.empty() || io_sWord[0] < '0' || io_sWord[0] > '9') {
            return true;
        }
        if (!ParseTime(io_sWord, m_oLine.m_iTime)) {
            m_sProblem = "bad time '" + io_sWord +
                         "' (expected an ISO 8601 time such as 2024-05-01T10:15:30.250Z)";
            return false;
        }
        // The flag separates a line without a time from one whose time happens to be 0, the epoch.
        m_oLine.m_bTimed = true;
        io_sWord = m_oCursor.Word();
        return Required(io_sWord, "missing command after the time");
    }

    bool Command(const std::string& i_sCommand) {
        const std::string& sCommand = i_sCommand;
        if (sCommand == "session") {
            m_oLine.m_eCommand = E_ScriptCommand::Session;
            return CurrentSession() && End("the session identifier");
        }
        if (sCommand == "msg" || sCommand == "xml") {
            m_oLine.m_eCommand =
                sCommand == "msg" ? E_ScriptCommand::Message : E_ScriptCommand::Xml;
            // The order of these calls is the order of the fields. "msg 1 S1 net  hello world"
            // gives level 1, session S1, logger net and the text "hello world"; swapping two calls
            // would change the script syntax.
            if (!Level(sCommand) || !RecordSession(sCommand) || !Logger(sCommand)) {
                return false;
            }
            m_oLine.m_sText = m_oCursor.Rest();
            // An empty message is a record of its own; an empty XML record is a mistake.
            return sCommand == "msg" || Required(m_oLine.m_sText, "xml: missing XML text");
        }
        if (sCommand == "pause" || sCommand == "resume" || sCommand == "restore") {
            m_oLine.m_eCommand = sCommand == "pause"    ? E_ScriptCommand::Pause
                                 : sCommand == "resume" ? E_ScriptCommand::Resume
                                                        : E_ScriptCommand::Restore;
            // End refuses leftovers, so "pause S1 S2" is an error rather than a pause of S1 alone.
            // Message, XML and alert lines need no such check, since their text takes the rest of
            // the line.
            return TargetSessions(sCommand) && End("the session");
        }
        if (sCommand == "level") {
            m_oLine.m_eCommand = E_ScriptCommand::Level;
            return Level(sCommand) && TargetSessions(sCommand) && End("the session");
        }
        if (sCommand == "alert") {
            m_oLine.m_eCommand = E_ScriptCommand::Alert;
            m_oLine.m_sText = m_oCursor.Rest();
            return Required(m_oLine.m_sText, "alert: missing text");
        }
        m_sProblem = "unknown command '" + sCommand +
                     "' (expected session, msg, xml, pause, resume, level, restore or alert)";
        return false;
    }

    // The cursor answers an empty word at the end of the line, so an empty value means a missing
    // field.
    bool Required(const std::string& i_sValue, const std::string& i_sProblem) {
        if (i_sValue.empty()) {
            m_sProblem = i_sProblem;
            return false;
        }
        return true;
    }

    bool End(const std::string& i_sLastField) {
        const std::string sExtra = m_oCursor.Word();
        if (!sExtra.empty()) {
            m_sProblem = "unexpected '" + sExtra + "' after " + i_sLastField;
            return false;
        }
        return true;
    }

    // Shared by msg, xml and level; the command name serves only to begin the error text.
    bool Level(const std::string& i_sCommand) {
        const std::string sWord = m_oCursor.Word();
        if (!Required(sWord, i_sCommand + ": missing level")) {
            return false;
        }
        if (!ParseLevel(sWord, m_oLine.m_iLevel)) {
            m_sProblem = i_sCommand + ": bad level '" + sWord +
                         "' (expected 0-3, warn, info, debug, default or a 32-bit integer)";
            return false;
        }
        return true;
    }

    bool CurrentSession() {
        const std::string sWord = m_oCursor.Word();
        if (!Required(sWord, "session: missing session identifier ('-' for none)")) {
            return false;
        }
        if (sWord == "*") {
            m_sProblem = "session: '*' is not a session; use '-' for none";
            return false;
        }
        // No session is stored as an empty string. The '-' is needed in the script because an
        // absent word could not be told from a forgotten one.
        m_oLine.m_sSession = sWord == "-" ? "" : sWord;
        return true;
    }

    // Follows the rules of CurrentSession but names the command in its errors. A record belongs to
    // one session or none, hence the refusal of '*'.
    bool RecordSession(const std::string& i_sCommand) {
        const std::string sWord = m_oCursor.Word();
        if (!Required(sWord, i_sCommand + ": missing session ('-' for none)")) {
            return false;
        }
        if (sWord == "*") {
            m_sProblem = i_sCommand + ": '*' is not a session; use '-' for none";
            return false;
        }
        m_oLine.m_sSession = sWord == "-" ? "" : sWord;
        return true;
    }

    // Here an empty m_sSession means all sessions, whereas for session, msg and xml it means none.
    // Code that uses the field must look at m_eCommand first. Refusing '-' keeps the two meanings
    // from being mixed up in a script.
    bool TargetSessions(const std::string& i_sCommand) {
        const std::string sWord = m_oCursor.Word();
        if (!Required(sWord, i_sCommand + ": missing session ('*' for all)")) {
            return false;
        }
        if (sWord == "-") {
            m_sProblem = i_sCommand + ": '-' is not a session; use '*' for all sessions";
            return false;
        }
        m_oLine.m_sSession = sWord == "*" ? "" : sWord;
        return true;
    }

    bool Logger(const std::string& i_sCommand) {
        m_oLine.m_sLogger = m_oCursor.Word();
        return Required(m_oLine.m_sLogger, i_sCommand + ": missing logger name");
    }

    LineCursor m_oCursor;
    ScriptLine& m_oLine;
    std::string& m_sProblem;
};

} // namespace

C_ScriptReader::C_ScriptReader(std::istream& io_oIn, const std::string& i_sName)
    : m_oIn(io_oIn), m_sName(i_sName) {}

// Tests bad() and not fail(), because reaching the end of the input normally also sets the fail
// bit.
bool C_ScriptReader::ReadFailed() const {
    return m_oIn.bad();
}

// Counts every error but keeps only the first kMaxKeptErrors texts, so a huge malformed script
// cannot fill memory. The difference between the count and the kept texts is what callers report
// as "more malformed lines".
void C_ScriptReader::AddError(std::size_t i_uiLine, const std::string& i_sProblem) {
    ++m_uiErrorCount;
    if (m_vecErrors.size() < kMaxKeptErrors) {
        m_vecErrors.push_back(m_sName + ":" + std::to_string(i_uiLine) + ": " + i_sProblem);
    }
}

// Answers the next well-formed command. Malformed lines are recorded and skipped, so false means
// the input ended or failed, not that it was correct: callers must then look at ErrorCount and
// ReadFailed. On false o_oLine is left as it was.
bool C_ScriptReader::Next(ScriptLine& o_oLine) {
    std::string sLine;
    while (std::getline(m_oIn, sLine)) {
        // Counts comments, blank lines and malformed lines too, so that the numbers in error texts
        // match the file.
        ++m_uiNumber;
        // std::getline removes only the '\n'; in a file with CRLF line ends the leftover '\r'
        // would otherwise fail CheckText as a control character.
        if (!sLine.empty() && sLine.back() == '\r') {
            sLine.pop_back();
        }
        // A UTF-8 byte order mark is legal only at the very start. Left in place, it would become
        // part of the first command word and make it unknown.
        if (m_uiNumber == 1 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            sLine.erase(0, 3);
        }
        if (IsCommentOrBlank(sLine)) {
            continue;
        }
        std::string sProblem;
        ScriptLine oLine;
        oLine.m_uiLineNumber = m_uiNumber;
        // CheckText runs first, so the parser, and the error texts that quote its words, work on
        // valid UTF-8. A fresh oLine is used for each line, so no field of a rejected line leaks
        // into the next one.
        if (!CheckText(sLine, sProblem) || !LineParser(sLine, oLine, sProblem).Parse()) {
            AddError(m_uiNumber, sProblem);
            continue;
        }
        // A replay waits for each line's time: one earlier than the line before is a mistake.
        if (oLine.m_bTimed) {
            // Equal times are accepted. Untimed lines are not compared, and a rejected line does
            // not move m_iLastTime: after 10:00, a line at 09:00 is refused and the next is still
            // measured against 10:00.
            if (m_bTimeSeen && oLine.m_iTime < m_iLastTime) {
                AddError(m_uiNumber, "the time is earlier than that of the line before");
                continue;
            }
            m_bTimeSeen = true;
            m_iLastTime = oLine.m_iTime;
        }
        o_oLine = std::move(oLine);
        return true;
    }
    return false;
}

namespace {

// Hands on good lines as they come, even after a malformed one, so that a single pass finds all
// errors. The callback may therefore have seen lines although the result is false.
bool ReadLines(std::istream& io_oIn, const std::string& i_sName,
               const std::function<void(ScriptLine&)>& i_fnLine, std::string& o_sError) {
    C_ScriptReader oReader(io_oIn, i_sName);
    ScriptLine oLine;
    while (oReader.Next(oLine)) {
        i_fnLine(oLine);
    }
    // Malformed lines take precedence over a failed read, which is then not mentioned. The texts
    // are joined by '\n' without a trailing one, as PrintErrors in RecordRun.cpp would print an
    // empty error for it.
    if (oReader.ErrorCount() > 0) {
        o_sError.clear();
        for (const std::string& sError : oReader.Errors()) {
            o_sError += (o_sError.empty() ? "" : "\n") + sError;
        }
        if (oReader.ErrorCount() > oReader.Errors().size()) {
            o_sError += "\n" + i_sName + ": " +
                        std::to_string(oReader.ErrorCount() - oReader.Errors().size()) +
                        " more malformed lines";
        }
        return false;
    }
    if (oReader.ReadFailed()) {
        o_sError = i_sName + ": cannot be read";
        return false;
    }
    return true;
}

} // namespace

// Names are accepted in any letter case, numbers with an optional sign; "+7" gives 7. On false
// o_iLevel is unchanged.
bool ParseLevel(const std::string& i_sWord, std::int32_t& o_iLevel) {
    const std::string sWord = Lower(i_sWord);
    if (sWord == "warn" || sWord == "warning") {
        o_iLevel = 0;
        return true;
    }
    if (sWord == "info") {
        o_iLevel = 1;
        return true;
    }
    if (sWord == "debug") {
        o_iLevel = 2;
        return true;
    }
    if (sWord == "default") {
        o_iLevel = 3;
        return true;
    }
    // Skips one sign. If nothing follows, the word was empty or a lone sign, and strtoll would
    // have turned it into 0.
    std::size_t uiDigits = sWord.size() > 0 && (sWord[0] == '-' || sWord[0] == '+') ? 1 : 0;
    if (uiDigits == sWord.size()) {
        return false;
    }
    // Every remaining character must be a digit, since strtoll would stop quietly at the first
    // other one and read "2x" as 2.
    for (std::size_t i = uiDigits; i < sWord.size(); ++i) {
        if (sWord[i] < '0' || sWord[i] > '9') {
            return false;
        }
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number. The limits then catch values that fit long long but not 32 bits, such
    // as 2147483648.
    errno = 0;
    const long long llValue = std::strtoll(sWord.c_str(), nullptr, 10);
    if (errno == ERANGE || llValue < std::numeric_limits<std::int32_t>::min() ||
        llValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    o_iLevel = static_cast<std::int32_t>(llValue);
    return true;
}

namespace {

// Reads exactly i_uiCount digits at io_uiPos.
bool Digits(const std::string& i_sWord, std::size_t& io_uiPos, std::size_t i_uiCount,
            int& o_iValue) {
    // Neither skips blanks nor accepts a sign. On failure the position stays at the offending
    // character and the value is partial, so callers must give up.
    o_iValue = 0;
    for (std::size_t i = 0; i < i_uiCount; ++i, ++io_uiPos) {
        if (io_uiPos >= i_sWord.size() || i_sWord[io_uiPos] < '0' || i_sWord[io_uiPos] > '9') {
            return false;
        }
        o_iValue = o_iValue * 10 + (i_sWord[io_uiPos] - '0');
    }
    return true;
}

// Advances only on a match, so a failed attempt costs nothing and callers can try one alternative
// after another.
bool Literal(const std::string& i_sWord, std::size_t& io_uiPos, char i_cChar) {
    if (io_uiPos < i_sWord.size() && i_sWord[io_uiPos] == i_cChar) {
        ++io_uiPos;
        return true;
    }
    return false;
}

// The fraction of a second after '.' or ',', when there is one, in microseconds.
bool Fraction(const std::string& i_sWord, std::size_t& io_uiPos, std::int64_t& o_iMicros) {
    if (!Literal(i_sWord, io_uiPos, '.') && !Literal(i_sWord, io_uiPos, ',')) {
        return true;
    }
    // The first digit is worth 100000 microseconds: ".25" adds 200000 and 50000. After six digits
    // the scale is 0, so finer digits are accepted but cut off, not rounded.
    std::int64_t iScale = 100000;
    const std::size_t uiStart = io_uiPos;
    while (io_uiPos < i_sWord.size() && i_sWord[io_uiPos] >= '0' && i_sWord[io_uiPos] <= '9') {
        o_iMicros += (i_sWord[io_uiPos] - '0') * iScale;
        iScale /= 10;
        ++io_uiPos;
    }
    // A separator without a digit after it is malformed.
    return io_uiPos != uiStart;
}

// 'Z', or an offset of +hh, +hhmm or +hh:mm (or -), when there is one, in minutes east of UTC.
bool ZoneOffset(const std::string& i_sWord, std::size_t& io_uiPos, int& o_iZoneMinutes) {
    // A missing zone leaves the minutes at the caller's 0, so such a time is taken as UTC.
    // Anything else left in the word is not judged here; ParseTime refuses it by its length check.
    const bool bUtc = Literal(i_sWord, io_uiPos, 'Z');
    if (bUtc || io_uiPos >= i_sWord.size() ||
        (i_sWord[io_uiPos] != '+' && i_sWord[io_uiPos] != '-')) {
        return true;
    }
    const int iSign = i_sWord[io_uiPos] == '-' ? -1 : 1;
    ++io_uiPos;
    int iZoneHour = 0, iZoneMinute = 0;
    if (!Digits(i_sWord, io_uiPos, 2, iZoneHour)) {
        return false;
    }
    if (io_uiPos < i_sWord.size()) {
        // The colon is optional, so its result is ignored; once anything follows the hours,
        // though, two minute digits are required, and "+02:" is refused.
        Literal(i_sWord, io_uiPos, ':');
        if (!Digits(i_sWord, io_uiPos, 2, iZoneMinute)) {
            return false;
        }
    }
    if (iZoneHour > 23 || iZoneMinute > 59) {
        return false;
    }
    // The sign covers hours and minutes together: "-05:30" gives -330, not -270.
    o_iZoneMinutes = iSign * (iZoneHour * 60 + iZoneMinute);
    return true;
}

} // namespace

// Gives microseconds since the Unix epoch in UTC. The date and time down to the seconds are
// required, with 'T' between them and fixed digit counts; the fraction and the zone are optional.
// On false o_iTime is unchanged.
bool ParseTime(const std::string& i_sWord, std::int64_t& o_iTime) {
    std::size_t uiPos = 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHour = 0, iMinute = 0, iSecond = 0;
    if (!Digits(i_sWord, uiPos, 4, iYear) || !Literal(i_sWord, uiPos, '-') ||
        !Digits(i_sWord, uiPos, 2, iMonth) || !Literal(i_sWord, uiPos, '-') ||
        !Digits(i_sWord, uiPos, 2, iDay) || !Literal(i_sWord, uiPos, 'T') ||
        !Digits(i_sWord, uiPos, 2, iHour) || !Literal(i_sWord, uiPos, ':') ||
        !Digits(i_sWord, uiPos, 2, iMinute) || !Literal(i_sWord, uiPos, ':') ||
        !Digits(i_sWord, uiPos, 2, iSecond)) {
        return false;
    }
    std::int64_t iMicros = 0;
    int iZoneMinutes = 0;
    // The whole word must be consumed, which refuses trailing characters. isValid must pass before
    // the DateTime is built below, as it rejects dates such as 30 February that have the right
    // digits.
    if (!Fraction(i_sWord, uiPos, iMicros) || !ZoneOffset(i_sWord, uiPos, iZoneMinutes) ||
        uiPos != i_sWord.size() ||
        !Poco::DateTime::isValid(iYear, iMonth, iDay, iHour, iMinute, iSecond)) {
        return false;
    }
    const Poco::DateTime oTime(iYear, iMonth, iDay, iHour, iMinute, iSecond);
    // An offset east of UTC means the local clock is ahead, so it is subtracted:
    // 10:15:30.250+02:00 has 120 minutes, or 7200000000 microseconds, taken off and becomes
    // 08:15:30.250 UTC.
    o_iTime = oTime.timestamp().epochMicroseconds() + iMicros -
              static_cast<std::int64_t>(iZoneMinutes) * 60 * 1000000;
    return true;
}

namespace {

// Turns exceptions into a false result for the two noexcept functions below, where an escaping one
// would end the process. That includes exceptions thrown by the callback.
bool ReadLinesCaught(std::istream& io_oIn, const std::string& i_sName,
                     const std::function<void(ScriptLine&)>& i_fnLine,
                     std::string& o_sError) noexcept {
    try {
        return ReadLines(io_oIn, i_sName, i_fnLine, o_sError);
    } catch (...) {
        // Only memory exhaustion or a stream set to throw gets here.
        try {
            o_sError = i_sName + ": cannot be read";
        } catch (...) {
        }
        return false;
    }
}

} // namespace

// All or nothing: lines collected before an error are dropped, so on false the vector is empty.
// Each line can be moved out because Next assigns a complete new one before the next call.
bool ReadScript(std::istream& io_oIn, const std::string& i_sName,
                std::vector<ScriptLine>& o_vecLines, std::string& o_sError) noexcept {
    o_vecLines.clear();
    const bool bRead = ReadLinesCaught(
        io_oIn, i_sName,
        [&o_vecLines](ScriptLine& io_oLine) { o_vecLines.push_back(std::move(io_oLine)); },
        o_sError);
    if (!bRead) {
        o_vecLines.clear();
    }
    return bRead;
}

// Stores no lines, so memory does not grow with the script's length. The callback gets each good
// line before the verdict is known; what it gathered counts only if the result is true.
bool CheckScript(std::istream& io_oIn, const std::string& i_sName,
                 const std::function<void(const ScriptLine&)>& i_fnLine,
                 std::string& o_sError) noexcept {
    return ReadLinesCaught(
        io_oIn, i_sName, [&i_fnLine](ScriptLine& io_oLine) { i_fnLine(io_oLine); }, o_sError);
}

} // namespace tracectl
