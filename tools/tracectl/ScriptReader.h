// The trace script: a line-oriented text that tells tracectl what to trace, read and checked
// whole before anything is traced.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

/// Reads a whole script. Comments (first non-blank character '#') and blank lines are
/// skipped; every other line must be a well-formed command holding valid UTF-8 without
/// control characters other than tab. On the first malformed line, o_sError is set to
/// "NAME:LINE: what is wrong", o_vecLines is left empty and the answer is false. Never throws
/// and touches nothing but its arguments.
bool ReadScript(std::istream& io_oIn, const std::string& i_sName,
                std::vector<ScriptLine>& o_vecLines, std::string& o_sError) noexcept;

/// Whether the bytes are text that an XML document can carry: strict UTF-8 without control
/// characters other than tab. Otherwise o_sProblem says what is wrong and where.
bool CheckText(const std::string& i_sText, std::string& o_sProblem);

/// Parses a trace level: 0-3 as a digit, warn/warning, info, debug or default (any case), or
/// any other integer of 32 bits. False when the word is none of these.
bool ParseLevel(const std::string& i_sWord, std::int32_t& o_iLevel);

} // namespace tracectl
