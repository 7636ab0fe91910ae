// Conversions between the byte strings of the interface and wide strings.
#pragma once

#include <log4cxx/logstring.h>

#include <string>

namespace tracemanager {

/// One wide character per byte, through the wide facet of a copy of the global locale. A byte
/// that the facet cannot widen (above 127 in a UTF-8 or "C" locale) keeps its own value.
std::wstring NarrowToWide(const std::string& i_sText);

/// One byte per wide character, the opposite way. A character up to 0xFF without a narrow form
/// gives its own value back as a byte; a character above 0xFF without one becomes a blank.
std::string WideToNarrow(const std::wstring& i_sText);

/// log4cxx's own text is UTF-8 bytes on this platform: the bytes pass unchanged, which keeps
/// every non-ASCII message intact. A wide build of log4cxx goes through the conversions above.
#if LOG4CXX_LOGCHAR_IS_UTF8
inline const log4cxx::LogString& ToLogString(const std::string& i_sText) {
    return i_sText;
}
inline const std::string& FromLogString(const log4cxx::LogString& i_sText) {
    return i_sText;
}
#else
inline log4cxx::LogString ToLogString(const std::string& i_sText) {
    return NarrowToWide(i_sText);
}
inline std::string FromLogString(const log4cxx::LogString& i_sText) {
    return WideToNarrow(i_sText);
}
#endif

} // namespace tracemanager
