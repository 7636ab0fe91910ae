// Shared helpers of the tests: temporary directories, files, diagnostic lines, log4cxx setup.
#pragma once

#include "C_TraceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The directory, without a final separator.
    const std::string& path() const { return m_sPath; }
    /// The path of a name inside the directory.
    std::string file(const std::string& i_sName) const { return m_sPath + "/" + i_sName; }

private:
    std::string m_sPath;
};

std::string ReadFile(const std::string& i_sPath);
void WriteFile(const std::string& i_sPath, const std::string& i_sContent);
bool Exists(const std::string& i_sPath);
/// The bytes a base64 text stands for.
std::string DecodeBase64(const std::string& i_sText);
/// Names of the entries of a directory, sorted.
std::vector<std::string> ListDir(const std::string& i_sPath);
/// Whether the directory holds a file whose name has ".tmp" in it, as the temporary file of a
/// replacement (a registry save, the wrapper) has.
bool HoldsTemporaryFile(const std::string& i_sDirectory);

/// Collects the diagnostic lines written while it lives, as (source, text) pairs.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    /// Every line so far, pending partial lines delivered first.
    const std::vector<std::pair<std::string, std::string>>& lines();
    /// The texts of the lines of one source.
    std::vector<std::string> texts(const std::string& i_sSource);
    void clear();

private:
    std::vector<std::pair<std::string, std::string>> m_vecLines;
};

/// The log4cxx XML configuration of a trace (LogConfiguration.h) writing into i_sLogDir, every
/// appender with the pattern i_sPattern (plain text, escaped there) and UTF-8; i_sExtra
/// (appenders and loggers) is inserted before the root.
std::string TraceConfiguration(const std::string& i_sLogDir, const std::string& i_sPattern = "%m%n",
                               const std::string& i_sExtra = "");

/// Resets log4cxx when it goes, so that no test sees another's loggers.
class Log4cxxReset {
public:
    Log4cxxReset() = default;
    ~Log4cxxReset();
    Log4cxxReset(const Log4cxxReset&) = delete;
    Log4cxxReset& operator=(const Log4cxxReset&) = delete;
};

/// A manager of its own for a test: the constructor is public, the protected members reachable.
class TestManager : public C_TraceManager {
public:
    TestManager() = default;
    using C_TraceManager::BuildNewFileName;
    using C_TraceManager::CipherOrResolveFile;
    using C_TraceManager::CleanLogFiles;
    using C_TraceManager::CloseAppenders;
    using C_TraceManager::CreateWrapperFile;
    using C_TraceManager::IsTraceManagerLogger;
    using C_TraceManager::PostProcessTraceFiles;
    using C_TraceManager::ProcessTraceFile;
    using C_TraceManager::ResolveXMLFile;
    using C_TraceManager::SetPauseTraceValue;

    using C_TraceManager::m_bIsGloballyPaused;
    using C_TraceManager::m_eGlobalLevel;
    using C_TraceManager::m_mapSessions;
    using C_TraceManager::m_oStartDateTime;
    using C_TraceManager::m_oStartTimestamp;
    using C_TraceManager::m_pTraceFileFifo;
    using C_TraceManager::m_sFIFOFileName;
    using C_TraceManager::m_sWrapperContent;
    using C_TraceManager::m_sWrapperFileName;
};

} // namespace testsupport
