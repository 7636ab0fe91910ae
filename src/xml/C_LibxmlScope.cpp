// The libxml2 settings of one translation: saved, replaced, and restored when it ends.
#include "xml/C_LibxmlScope.h"

#include "DebugStream.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr std::size_t kMessageBufferSize = 1024;

// Declared printf-like so that the compiler checks the forwarding to vsnprintf.
__attribute__((format(printf, 2, 3))) void GenericError(void*, const char* i_sFormat, ...) {
    char aBuffer[kMessageBufferSize];
    va_list oArguments;
    va_start(oArguments, i_sFormat);
    const int iLength = std::vsnprintf(aBuffer, sizeof(aBuffer), i_sFormat, oArguments);
    va_end(oArguments);
    if (iLength < 0) {
        return;
    }
    DebugStream::acqFlux("src/C_Parser") << "xmlGenericError:" << aBuffer;
}

} // namespace

C_LibxmlScope::C_LibxmlScope(xmlExternalEntityLoader i_pfnLoader)
    : m_pfnLoader(xmlGetExternalEntityLoader()), m_pfnGenericError(xmlGenericError),
      m_pGenericErrorContext(xmlGenericErrorContext), m_pfnStructuredError(xmlStructuredError),
      m_pStructuredErrorContext(xmlStructuredErrorContext) {
    xmlSetExternalEntityLoader(i_pfnLoader);
    xmlSetGenericErrorFunc(nullptr, GenericError);
    // A structured handler of the host would take the parser's messages from its own handlers.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

C_LibxmlScope::~C_LibxmlScope() {
    xmlSetStructuredErrorFunc(m_pStructuredErrorContext, m_pfnStructuredError);
    xmlSetGenericErrorFunc(m_pGenericErrorContext, m_pfnGenericError);
    xmlSetExternalEntityLoader(m_pfnLoader);
}
