// Bytes for a libxml2 push parser, gathered while it is inside one large construct, so that the
// parse stays linear whatever one tag, attribute or section holds; and the parser's release.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>

namespace tracectl {

/// libxml2's push parser (2.9) looks for the end of a start tag, among others, from the start of
/// what it holds on every call: one construct of N bytes fed in pieces of P costs N^2 / P. While
/// the parser holds more than a little it has not parsed, the pieces are gathered until they are
/// as many bytes as it holds, so the bytes it holds double between calls and the whole costs
/// about 2 N. Parsing as it comes is kept for everything else (records of ordinary size).
class C_ParseBatch {
public:
    /// Adds the bytes; true when the batch is to be handed to the parser now: Bytes(), then
    /// Clear().
    bool Add(xmlParserCtxtPtr i_pContext, const char* i_pBytes, std::size_t i_uiLength);
    const std::string& Bytes() const { return m_sBytes; }
    void Clear();
    /// Hands the gathered bytes to the parser, in pieces xmlParseChunk takes (the last one with
    /// i_bTerminate), then clears the batch. xmlParseChunk's answer: 0 when it read them all.
    int HandTo(xmlParserCtxtPtr i_pContext, bool i_bTerminate);

private:
    std::string m_sBytes;
};

/// Frees a push parser and what it leaves behind: in SAX mode libxml2 still keeps the entities
/// declared so far in a document of its own ("for expat compatibility"), which
/// xmlFreeParserCtxt does not free.
void FreePushParser(xmlParserCtxtPtr i_pContext);

} // namespace tracectl
