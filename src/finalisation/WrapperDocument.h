// The wrapper document: declares the header and content log files as external entities.
#pragma once

#include <cstddef>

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

} // namespace tracemanager
