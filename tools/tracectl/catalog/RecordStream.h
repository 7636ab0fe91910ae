// Reading the records of a trace one at a time, with flat memory whatever the trace's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tracectl {

class C_RecordDecipherer;

/// One record of a trace: a header record, a content record (<Record> and what it wraps, a bare
/// message element or alert), or one line of text written without markup.
struct TraceRecord {
    bool m_bHeader = false;
    std::uint64_t m_uiIndex = 0; ///< 1 for the trace's first record, header records included
    std::string m_sTime;         ///< the <Record> wrapper's attributes, empty without it
    std::string m_sLevel;
    std::string m_sLogger;
    std::string m_sSession; ///< the message element's "session" attribute
    std::string m_sElement; ///< the message element's name, empty for a text record
    std::string m_sText;    ///< the message's text, its pieces joined by blanks
    std::vector<std::pair<std::string, std::string>> m_vecAttributes; ///< the message element's
    std::string m_sXml; ///< the record as it stands in the trace, deciphered where it could be
    bool m_bEnciphered = false; ///< the message was a token
    bool m_bClear = true;       ///< false: a token that did not decipher, kept as it is
};

/// Calls back once for each record; answering false stops the reading.
using RecordSink = std::function<bool(const TraceRecord&)>;

/// Reads a finished trace, or a log file (records without a prolog), from its file. Header
/// records are the elements before the first <Record>, <Message>, <Alert> or text record, as
/// the viewer tells them apart. Tokens are deciphered with i_pDecipherer when it is given.
/// False when the file cannot be read or is not well-formed XML (o_sError says where); the
/// records before the fault have been passed on by then. Without i_bXml, m_sXml stays empty
/// (writing the record out again is a good part of the reading time).
bool ReadTraceRecords(const std::string& i_sPath, const C_RecordDecipherer* i_pDecipherer,
                      const RecordSink& i_fnSink, std::string& o_sError, bool i_bXml = true);

/// The name of a file's root element ("fifo" for a registry file), read from its first bytes
/// only; empty when there is none.
std::string RootElementName(const std::string& i_sPath);

} // namespace tracectl
