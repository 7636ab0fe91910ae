// The libxml2 settings of one translation, in force only while it runs.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

/// Installs the translation's external entity loader and sends every libxml2 message that has
/// no parser handler (I/O errors, messages of contexts the parser makes for itself) to the
/// diagnostic stream; the host's loader and error handlers are put back when it goes. libxml2
/// keeps these settings per process (the handlers per thread): a host that parses XML itself
/// must find them as it left them.
class C_LibxmlScope {
public:
    explicit C_LibxmlScope(xmlExternalEntityLoader i_pfnLoader);
    ~C_LibxmlScope();
    C_LibxmlScope(const C_LibxmlScope&) = delete;
    C_LibxmlScope& operator=(const C_LibxmlScope&) = delete;

private:
    xmlExternalEntityLoader m_pfnLoader;
    xmlGenericErrorFunc m_pfnGenericError;
    void* m_pGenericErrorContext;
    xmlStructuredErrorFunc m_pfnStructuredError;
    void* m_pStructuredErrorContext;
};
