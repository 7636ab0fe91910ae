// The trace script: a line-oriented text that tells tracectl what to trace, read line by line
// or checked whole before anything is traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tracectl {

enum class E_ScriptCommand {
    Session, ///< session <id|->: the current session, the one alerts belong to
    Message, ///< msg <level> <session|-> <logger> [text...]: a text, escaped and wrapped
    Xml,     ///< xml <level> <session|-> <logger> <xml...>: a record written as given
    Pause,   ///< pause <session|*>
    Resume,  ///< resume <session|*>
    Level,   ///< level <level> <session|*>
    Restore, ///< restore <session|*>
    Alert    ///< alert <text...>: an alert for the current session
};

/// One command of a script. The empty session stands for "no session" in session, msg and
/// xml lines ('-') and for "all sessions" in the session operations ('*').
struct ScriptLine {
    E_ScriptCommand m_eCommand = E_ScriptCommand::Message;
    std::size_t m_uiLineNumber = 0;
    std::int32_t m_iLevel = 0;
    std::string m_sSession;
    std::string m_sLogger;
    std::string m_sText;
    bool m_bTimed = false;    ///< the line began with its own time
    std::int64_t m_iTime = 0; ///< with m_bTimed: microseconds since 1970-01-01T00:00:00Z
};

/// Reads a script line by line, for a script that arrives while it is traced (a pipe). Each
/// malformed line is skipped and its problem kept as "NAME:LINE: what is wrong".
class C_ScriptReader {
public:
    C_ScriptReader(std::istream& io_oIn, const std::string& i_sName);

    /// The next command into o_oLine; false at the end of the input or when it cannot be read.
    bool Next(ScriptLine& o_oLine);
    /// The problems found so far, one "NAME:LINE: what is wrong" each, at most the first
    /// kMaxKeptErrors of them.
    const std::vector<std::string>& Errors() const { return m_vecErrors; }
    /// How many malformed lines there were, those past kMaxKeptErrors included.
    std::size_t ErrorCount() const { return m_uiErrorCount; }
    /// The input failed (not its end): the script was cut short.
    bool ReadFailed() const;
    const std::string& Name() const { return m_sName; }

    static constexpr std::size_t kMaxKeptErrors = 100;

private:
    void AddError(std::size_t i_uiLine, const std::string& i_sProblem);

    std::istream& m_oIn;
    std::string m_sName;
    std::size_t m_uiNumber = 0;
    std::vector<std::string> m_vecErrors;
    std::size_t m_uiErrorCount = 0;
    bool m_bTimeSeen = false;
    std::int64_t m_iLastTime = 0;
};

/// Reads a whole script. Comments (first non-blank character '#') and blank lines are
/// skipped; every other line must be a well-formed command, optionally after its own ISO 8601
/// time, holding valid UTF-8 without control characters other than tab. When any line is
/// malformed, o_sError holds one "NAME:LINE: what is wrong" line for each (the first
/// C_ScriptReader::kMaxKeptErrors, then "NAME: N more malformed lines"), o_vecLines is left
/// empty and the answer is false. Never throws and touches nothing but its arguments.
bool ReadScript(std::istream& io_oIn, const std::string& i_sName,
                std::vector<ScriptLine>& o_vecLines, std::string& o_sError) noexcept;

/// Checks a whole script as ReadScript does, without keeping its lines: each well-formed
/// command is handed to i_fnLine as it is read, so that a script of any length is checked in
/// the memory of one line. Answers and reports as ReadScript; never throws (an exception of
/// i_fnLine makes the answer false).
bool CheckScript(std::istream& io_oIn, const std::string& i_sName,
                 const std::function<void(const ScriptLine&)>& i_fnLine,
                 std::string& o_sError) noexcept;

/// Whether the bytes are text that an XML document can carry: strict UTF-8 without control
/// characters other than tab. Otherwise o_sProblem says what is wrong and where.
bool CheckText(const std::string& i_sText, std::string& o_sProblem);

/// Parses a trace level: 0-3 as a digit, warn/warning, info, debug or default (any case), or
/// any other integer of 32 bits. False when the word is none of these.
bool ParseLevel(const std::string& i_sWord, std::int32_t& o_iLevel);

/// Parses an ISO 8601 date and time, YYYY-MM-DDTHH:MM:SS with an optional fraction of a second
/// and an optional zone (Z or +HH:MM, +HHMM, +HH; none: UTC), into microseconds since the
/// epoch. False when the word is not one.
bool ParseTime(const std::string& i_sWord, std::int64_t& o_iTime);

} // namespace tracectl
