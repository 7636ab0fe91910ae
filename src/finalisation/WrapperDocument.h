// The wrapper document: declares the header and content log files as external entities.
#pragma once

#include <cstddef>
#include <string>

namespace tracemanager {

#define TRACEMANAGER_WRAPPER_PROLOG                                                                \
    "<?xml version=\"1.0\" ?>\n"                                                                   \
    "<!DOCTYPE RTExecLog SYSTEM \"Trace.dtd\" [<!ENTITY data1 SYSTEM \"EngineLog_Header.xml\">"    \
    "<!ENTITY data2 SYSTEM \"EngineLog_Content.xml\">]>\n"
#define TRACEMANAGER_WRAPPER_BODY "<RTExecLog>\n&data1;\n&data2;\n</RTExecLog>"

/// Without style sheet.
constexpr char kPlainWrapper[] = TRACEMANAGER_WRAPPER_PROLOG TRACEMANAGER_WRAPPER_BODY;
/// With the processing instruction that names the viewer's style sheet.
constexpr char kStyleSheetWrapper[] = TRACEMANAGER_WRAPPER_PROLOG
    "<?xml-stylesheet type=\"text/xsl\" href=\"EngineViewer.xsl\"?>\n" TRACEMANAGER_WRAPPER_BODY;

#undef TRACEMANAGER_WRAPPER_PROLOG
#undef TRACEMANAGER_WRAPPER_BODY

static_assert(sizeof(kPlainWrapper) - 1 == 197, "plain wrapper document");
static_assert(sizeof(kStyleSheetWrapper) - 1 == 256, "style-sheet wrapper document");

/// The namespace of log4cxx's XMLLayout, whose records are "log4j:event" elements.
constexpr char kLog4jNamespace[] = "http://jakarta.apache.org/log4j/";

/// The wrapper document of a finishing trace: one of the two variants above, its root element
/// declaring the log4j prefix when i_bLog4jNamespace is set, and i_sClosing (the closing seal
/// of the enciphered records, or "") after the content, before the root's end tag. With neither it
/// is exactly kPlainWrapper or kStyleSheetWrapper.
std::string WrapperDocument(bool i_bStyleSheet, bool i_bLog4jNamespace,
                            const std::string& i_sClosing);

/// A trace manager logger has an appender whose layout is log4cxx's XMLLayout.
bool TraceUsesXmlLayout();

} // namespace tracemanager
