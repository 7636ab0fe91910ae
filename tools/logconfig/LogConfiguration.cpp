// The log4cxx XML configuration text of a trace.
#include "LogConfiguration.h"

#include "XmlEscape.h"

namespace tracemanager {
namespace logconfig {

namespace {

// Builds the configuration as plain string concatenation, without an XML library and without
// keeping any state. TraceConfigurationText puts the document together from FileAppenderText and
// LoggerText, and these pass the values they are given through Attribute, directly or by way of
// Param, so callers hand over unescaped text. A logger finds its appender by name alone, so the
// names given to both functions have to match.
std::string Attribute(const std::string& i_sValue) {
    return xml::Escaped(i_sValue, xml::E_Escape::Attribute);
}

// Only the value is escaped; the indent and the name go in as they stand and so must be plain
// literals.
std::string Param(const char* i_sIndent, const char* i_sName, const std::string& i_sValue) {
    return std::string(i_sIndent) + "<param name=\"" + i_sName + "\" value=\"" +
           Attribute(i_sValue) + "\"/>\n";
}

std::string Flag(bool i_bValue) {
    return i_bValue ? "true" : "false";
}

} // namespace

// The layout puts the message in for %m as it is, so a record is well-formed only if its message
// is. Param escapes the pattern's own quotes and angle brackets when it becomes an attribute
// value.
const char kRecordPattern[] = "<Record time=\"%d{yyyy-MM-dd HH:mm:ss.SSS}\" level=\"%p\" "
                              "logger=\"%c\">%m</Record>%n";

std::string FileAppenderText(const std::string& i_sName, const std::string& i_sFile,
                             const AppenderSettings& i_oSettings) {
    std::string sText = "  <appender name=\"" + Attribute(i_sName) +
                        "\" class=\"org.apache.log4j.FileAppender\">\n" +
                        Param("    ", "File", i_sFile) +
                        Param("    ", "Append", Flag(i_oSettings.m_bAppend));
    // On is log4cxx's own default, which the sample configuration leaves unwritten too.
    if (!i_oSettings.m_bImmediateFlush) {
        sText += Param("    ", "ImmediateFlush", "false");
    }
    if (!i_oSettings.m_sEncoding.empty()) {
        sText += Param("    ", "Encoding", i_oSettings.m_sEncoding);
    }
    return sText + "    <layout class=\"org.apache.log4j.PatternLayout\">\n" +
           Param("      ", "ConversionPattern", i_oSettings.m_sPattern) +
           "    </layout>\n"
           "  </appender>\n";
}

// With additivity off, a record stops at this logger's appender instead of also reaching those of
// its ancestors.
std::string LoggerText(const std::string& i_sName, const std::string& i_sLevel,
                       const std::string& i_sAppender) {
    return "  <logger name=\"" + Attribute(i_sName) +
           "\" additivity=\"false\">\n"
           "    <level value=\"" +
           Attribute(i_sLevel) +
           "\"/>\n"
           "    <appender-ref ref=\"" +
           Attribute(i_sAppender) +
           "\"/>\n"
           "  </logger>\n";
}

std::string TraceConfigurationText(const TraceLogSettings& i_oSettings) {
    // "/var/log" gives "/var/log/EngineLog_Header.xml"; an empty directory would point at the file
    // system's root.
    const std::string sDirectory = i_oSettings.m_sLogDirectory + "/";
    // A copy, so that the content pattern leaves the header and wrapper appenders, which use
    // m_oAppender itself, unchanged.
    AppenderSettings oContent = i_oSettings.m_oAppender;
    if (!i_oSettings.m_sContentPattern.empty()) {
        oContent.m_sPattern = i_oSettings.m_sContentPattern;
    }
    // Content.Alert names no appender and keeps its additivity, which is how its records reach
    // ContentFile; its own WARN replaces the DEBUG it would inherit from Content.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n" +
           FileAppenderText("HeaderFile", sDirectory + "EngineLog_Header.xml",
                            i_oSettings.m_oAppender) +
           FileAppenderText("ContentFile", sDirectory + "EngineLog_Content.xml", oContent) +
           FileAppenderText("WrapperFile", sDirectory + "EngineLog_Wrapper.xml",
                            i_oSettings.m_oAppender) +
           LoggerText("Header", "INFO", "HeaderFile") +
           LoggerText("Content", "DEBUG", "ContentFile") +
           // The host's alerts: a child that writes through the content appender.
           "  <logger name=\"Content.Alert\">\n"
           "    <level value=\"WARN\"/>\n"
           "  </logger>\n" +
           LoggerText("TraceWrapper", "INFO", "WrapperFile") + i_oSettings.m_sExtra +
           "  <root>\n"
           "    <level value=\"OFF\"/>\n"
           "  </root>\n"
           "</log4j:configuration>\n";
}

} // namespace logconfig
} // namespace tracemanager
