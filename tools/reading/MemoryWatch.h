// Whether libxml2 ran out of memory while a reading ran: libxml2 reports a buffer it could not
// grow through the global error handler, not the parser's, and may go on with what it has, so
// such a reading must fail, never pass for a whole one.
#pragma once

#include <libxml/xmlerror.h>

namespace tracectl {

/// Watches libxml2's global error handler for as long as it lives (and passes every error on to
/// the handler before it).
class C_MemoryWatch {
public:
    C_MemoryWatch()
        : m_pfnPrevious(xmlStructuredError), m_pPreviousContext(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, &C_MemoryWatch::Report);
    }
    ~C_MemoryWatch() { xmlSetStructuredErrorFunc(m_pPreviousContext, m_pfnPrevious); }
    C_MemoryWatch(const C_MemoryWatch&) = delete;
    C_MemoryWatch& operator=(const C_MemoryWatch&) = delete;

    bool RanOut() const { return m_bRanOut; }

private:
    static void Report(void* io_pWatch, xmlErrorPtr i_pError) {
        auto* pWatch = static_cast<C_MemoryWatch*>(io_pWatch);
        if (i_pError != nullptr && i_pError->code == XML_ERR_NO_MEMORY) {
            pWatch->m_bRanOut = true;
        }
        if (pWatch->m_pfnPrevious != nullptr) {
            pWatch->m_pfnPrevious(pWatch->m_pPreviousContext, i_pError);
        }
    }

    xmlStructuredErrorFunc m_pfnPrevious;
    void* m_pPreviousContext;
    bool m_bRanOut = false;
};

} // namespace tracectl
