// The names a trace is made of, declared once for the library and for the tools that read its
// traces back: log files, loggers, elements, the token tag and the folder of kept log files.
#pragma once

namespace tracemanager {
namespace names {

// The log files of a trace in its log directory, as the sample configuration names them.
constexpr char kHeaderLogFile[] = "EngineLog_Header.xml";
constexpr char kContentLogFile[] = "EngineLog_Content.xml";
constexpr char kWrapperLogFile[] = "EngineLog_Wrapper.xml";

// The trace manager's loggers.
constexpr char kHeaderLogger[] = "Header";
constexpr char kContentLogger[] = "Content";
constexpr char kAlertLogger[] = "Content.Alert";
constexpr char kWrapperLogger[] = "TraceWrapper";

// The elements of a finished trace.
constexpr char kRootElement[] = "RTExecLog";
constexpr char kRecordElement[] = "Record"; ///< the sample configuration's wrapper
constexpr char kMessageElement[] = "Message";
constexpr char kAlertElement[] = "Alert";
constexpr char kUnparsedElement[] = "Unparsed"; ///< a record carried as it stood
constexpr char kLog4jEventElement[] = "log4j:event";
/// log4cxx's XMLLayout names its elements with the prefix "log4j" in this namespace.
constexpr char kLog4jNamespace[] = "http://jakarta.apache.org/log4j/";

/// The cipher library's tag at the start of a token: "VX", a version, ":".
constexpr char kTokenTag[] = "VX";

/// The folder in which the log files of a trace that could not be assembled are kept:
/// the trace's name without ".xml", and this.
constexpr char kUnresolvedExtension[] = ".unresolved";

} // namespace names
} // namespace tracemanager
