// Shared helpers of the tests.
#include "TestSupport.h"

#include "DebugStream.h"
#include "LogConfiguration.h"

#include <Poco/Base64Decoder.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <log4cxx/logmanager.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

// Gives tests their files, their view of the diagnostic output and their log4cxx configuration.
// The classes work by lifetime: what a constructor or a test sets up, the destructor takes down,
// so one test leaves little for the next. File contents pass through as raw bytes, which lets
// tests compare them exactly. DiagnosticCapture flushes DebugStream before it reads, clears or
// changes sinks, so pending text lands on the right side of each step.
std::string DecodeBase64(const std::string& i_sText) {
    std::istringstream oInput(i_sText);
    Poco::Base64Decoder oDecoder(oInput);
    std::ostringstream oOutput;
    oOutput << oDecoder.rdbuf();
    return oOutput.str();
}

TempDir::TempDir() {
    // Made by mkdtemp: a name that only tells a likely free name (as TemporaryFile::tempName,
    // from the process id) may be a directory an earlier run left, and a test would start
    // among its files.
    std::string sTemplate = Poco::Path::temp() + "tracemanager-test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's writable buffer, and sTemplate
    // holds the real name afterwards.
    if (::mkdtemp(sTemplate.data()) == nullptr) {
        std::perror(("cannot make a temporary directory in " + Poco::Path::temp()).c_str());
        std::abort();
    }
    // The name is parsed as a file, not a directory, so no separator ends it and file() can add
    // its own.
    m_sPath = Poco::Path(sTemplate).makeAbsolute().toString();
}

TempDir::~TempDir() {
    try {
        Poco::File(m_sPath).remove(true);
    } catch (...) {
        // A test that took the write permission away leaves its directory behind.
    }
}

std::string ReadFile(const std::string& i_sPath) {
    // A file that cannot be opened reads as an empty string; a test that must tell the two apart
    // asks Exists first.
    std::ifstream oIn(i_sPath, std::ios::binary);
    std::ostringstream oContent;
    oContent << oIn.rdbuf();
    return oContent.str();
}

void WriteFile(const std::string& i_sPath, const std::string& i_sContent) {
    std::ofstream oOut(i_sPath, std::ios::binary | std::ios::trunc);
    oOut << i_sContent;
}

bool Exists(const std::string& i_sPath) {
    try {
        return Poco::File(i_sPath).exists();
    } catch (...) {
        return false;
    }
}

std::vector<std::string> ListDir(const std::string& i_sPath) {
    std::vector<std::string> vecNames;
    Poco::File(i_sPath).list(vecNames);
    // The file system lists entries in no fixed order; sorting lets tests compare whole lists.
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
}

bool HoldsTemporaryFile(const std::string& i_sDirectory) {
    for (const std::string& sName : ListDir(i_sDirectory)) {
        if (sName.find(".tmp") != std::string::npos) {
            return true;
        }
    }
    return false;
}

DiagnosticCapture::DiagnosticCapture() {
    DebugStream::Flush();
    // The sink holds this object's address, so the object must stay in place and take the sink out
    // before it dies.
    DebugStream::SetSink([this](const std::string& i_sSource, const std::string& i_sLine) {
        m_vecLines.emplace_back(i_sSource, i_sLine);
    });
}

DiagnosticCapture::~DiagnosticCapture() {
    DebugStream::Flush();
    // Sets a default sink, not the one found at construction, so a capture nested in another would
    // end the outer one's collecting too.
    DebugStream::SetSink(DebugStream::LineSink());
}

const std::vector<std::pair<std::string, std::string>>& DiagnosticCapture::lines() {
    DebugStream::Flush();
    // The reference is to the live list: later lines and clear() change what the caller sees.
    return m_vecLines;
}

std::vector<std::string> DiagnosticCapture::texts(const std::string& i_sSource) {
    std::vector<std::string> vecTexts;
    for (const auto& oLine : lines()) {
        if (oLine.first == i_sSource) {
            vecTexts.push_back(oLine.second);
        }
    }
    return vecTexts;
}

void DiagnosticCapture::clear() {
    DebugStream::Flush();
    m_vecLines.clear();
}

std::string TraceConfiguration(const std::string& i_sLogDir, const std::string& i_sPattern,
                               const std::string& i_sExtra) {
    tracemanager::logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = i_sLogDir;
    oSettings.m_oAppender.m_sPattern = i_sPattern;
    oSettings.m_sExtra = i_sExtra;
    return tracemanager::logconfig::TraceConfigurationText(oSettings);
}

Log4cxxReset::~Log4cxxReset() {
    log4cxx::LogManager::resetConfiguration();
}

} // namespace testsupport
