// Reading a whole trace into a tree, for a style sheet given to the viewer: strictly, as the
// records of a log file, or what can be read.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tracectl {

// No DTD is loaded (the trace names "Trace.dtd", which nobody supplies), no entity is
// substituted and nothing is fetched from the network; the limits are those the library
// finishes traces with (XML_PARSE_HUGE: deep nesting, long texts).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE;

struct DocFree {
    void operator()(xmlDoc* i_pDoc) const { xmlFreeDoc(i_pDoc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The first error of a parse, and how many there were; warnings do not count.
struct ParseErrors {
    int m_iCount = 0;
    int m_iLine = 0;
    std::string m_sMessage;

    std::string Describe() const {
        std::string sText = "line " + std::to_string(m_iLine) + ": " + m_sMessage;
        if (m_iCount > 1) {
            sText += " (" + std::to_string(m_iCount - 1) + " more errors)";
        }
        return sText;
    }
};

// libxml2 reports through process-wide handlers: routes them to one ParseErrors while it lives.
class ParseErrorCapture {
public:
    explicit ParseErrorCapture(ParseErrors& o_oErrors);
    ~ParseErrorCapture();
    ParseErrorCapture(const ParseErrorCapture&) = delete;
    ParseErrorCapture& operator=(const ParseErrorCapture&) = delete;
};

/// Reads at most i_uiLimit bytes; o_bTooLarge (and false) when the file holds more.
bool ReadWholeFile(const std::string& i_sPath, std::size_t i_uiLimit, std::string& o_sText,
                   bool& o_bTooLarge, std::string& o_sError);

/// Nothing but XML white space (and a byte-order mark).
bool IsBlank(const std::string& i_sText);

struct TraceReading {
    DocPtr m_pDoc;
    std::string m_sNotice;  ///< shown at the top of the page; empty when all is well
    std::string m_sProblem; ///< why the page shows only part of the trace, or none of it
    /// Why the trace was refused: it declares entities, which a finished trace never does.
    std::string m_sRefusal;
};

/// Reads the trace strictly; a log file (no prolog) as the records of a trace; and, where that
/// fails too, in libxml2's recovery mode, which keeps what it can read. The first entity
/// declaration stops the reading and refuses the trace, before anything is expanded.
TraceReading ReadTrace(const std::string& i_sText, const std::string& i_sUrl);

/// Makes each line of the text records directly under the root a text node, and so a row, of its
/// own.
void SplitTextRecords(xmlDoc* io_pDoc);

} // namespace tracectl
