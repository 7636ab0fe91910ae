// Trace output against its floors, side by side: raw log4cxx calls, spdlog, and the dropped paths.
//
//   bench_trace [--scratch=DIR] [Google Benchmark flags]
//
// Every row writes through a real log4cxx configuration into files of a scratch directory
// (under DIR, default the system's temporary directory), with a write per message.
#include "BenchSupport.h"
#include "LogConfiguration.h"
#include "TraceRecords.h"

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <log4cxx/xml/domconfigurator.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Also one of the names BM_Trace_10000Sessions generates ("Session-%04d" with i = 1), so that row
// must neither replace this session nor erase it.
const std::string kSession = "Session-0001";
const std::string kPausedSession = "Session-Paused";
const std::string kContent = "Content";
// At WARN in every configuration: a message of level 1 is below it.
const std::string kAlertLogger = "Content.Alert";
// Must stay unknown to log4cxx. Logger::getLogger creates the logger it is asked for, so no code
// here may call it with this name.
const std::string kMissingLogger = "Content.Unknown";
const std::string kHostLogger = "HostDirect";
constexpr int kManySessions = 10000;

// None holds only while World is being built. The constructor sets Bench once tracing has started,
// and no row asks for None.
enum class E_Config { None, Bench, Sample, SampleDefaults };

[[noreturn]] void Fail(const std::string& i_sWhat) {
    bench::Fail("bench_trace", i_sWhat);
}

// Returns the number of replacements. The search resumes behind the inserted text, so a
// replacement that contains the pattern is not replaced again: "a" to "aa" in "aba" gives "aabaa"
// and 2. i_sFrom must not be empty, or the loop would not end.
std::size_t ReplaceAll(std::string& io_sText, const std::string& i_sFrom,
                       const std::string& i_sTo) {
    std::size_t uiCount = 0;
    for (std::size_t uiAt = io_sText.find(i_sFrom); uiAt != std::string::npos;
         uiAt = io_sText.find(i_sFrom, uiAt + i_sTo.size())) {
        io_sText.replace(uiAt, i_sFrom.size(), i_sTo);
        ++uiCount;
    }
    return uiCount;
}

// Each line is taken with its newline and kept or dropped whole, so anything else on a matching
// line goes with it. "a\nb\nc" without "b" gives "a\nc"; a last line without a newline ends at the
// end of the text.
std::string WithoutLinesContaining(const std::string& i_sText, const std::string& i_sNeedle) {
    std::string sResult;
    std::size_t uiStart = 0;
    while (uiStart < i_sText.size()) {
        std::size_t uiEnd = i_sText.find('\n', uiStart);
        uiEnd = uiEnd == std::string::npos ? i_sText.size() : uiEnd + 1;
        const std::string sLine = i_sText.substr(uiStart, uiEnd - uiStart);
        if (sLine.find(i_sNeedle) == std::string::npos) {
            sResult += sLine;
        }
        uiStart = uiEnd;
    }
    return sResult;
}

/// Everything the rows share: the scratch files, the configurations and one active manager.
class World {
public:
    explicit World(const std::string& i_sBase) : m_oDir(i_sBase) {
        m_sLogDir = m_oDir.file("logs");
        m_sSampleDir = m_oDir.file("sample");
        m_sDefaultsDir = m_oDir.file("defaults");
        // All three are made up front because the first Use, called by Check, already empties all
        // three, before either sample configuration has been loaded.
        for (const std::string& sDir : {m_sLogDir, m_sSampleDir, m_sDefaultsDir}) {
            std::filesystem::create_directories(sDir);
        }

        // The library's floor and the host's own logger, in one configuration: UTF-8 for the
        // trace loggers, log4cxx's default (locale) encoder for the host's.
        m_sBenchConfig = m_oDir.file("bench.xml");
        namespace logconfig = tracemanager::logconfig;
        logconfig::AppenderSettings oHost;
        oHost.m_sEncoding.clear();
        logconfig::TraceLogSettings oSettings;
        oSettings.m_sLogDirectory = m_sLogDir;
        // The logger finds its appender by the name HostFile, and Check reads HostDirect.log at
        // this path, so these strings must change together.
        oSettings.m_sExtra =
            logconfig::FileAppenderText("HostFile", m_sLogDir + "/HostDirect.log", oHost) +
            logconfig::LoggerText(kHostLogger, "INFO", "HostFile");
        bench::WriteText(m_sBenchConfig, logconfig::TraceConfigurationText(oSettings));

        // The shipped sample, its log directory moved here, and the same without its settings.
        std::string sSample = bench::ReadText(TRACEMANAGER_SOURCE_DIR "/config/log4cxx.xml");
        std::string sDefaults = sSample;
        // The count is part of the test: a path left relative would send its log to the working
        // directory, where Use does not empty it and Check does not look for it.
        if (ReplaceAll(sSample, "value=\"logs/", "value=\"" + m_sSampleDir + "/") != 3 ||
            ReplaceAll(sDefaults, "value=\"logs/", "value=\"" + m_sDefaultsDir + "/") != 3) {
            Fail("the sample configuration does not name three files under logs/");
        }
        sDefaults = WithoutLinesContaining(sDefaults, "name=\"Encoding\"");
        sDefaults = WithoutLinesContaining(sDefaults, "name=\"ImmediateFlush\"");
        sDefaults = WithoutLinesContaining(sDefaults, "name=\"BufferedIO\"");
        m_sSampleConfig = m_oDir.file("sample.xml");
        m_sDefaultsConfig = m_oDir.file("sample-defaults.xml");
        bench::WriteText(m_sSampleConfig, sSample);
        bench::WriteText(m_sDefaultsConfig, sDefaults);

        m_oManager.SetTraceMode(TRACE_STATUS_ON);
        m_oManager.SetTraceConfigFile(m_sBenchConfig);
        m_oManager.SetTraceFilePath(m_oDir.file("traces"));
        if (!m_oManager.Initialise()) {
            Fail("the cipher library did not open");
        }
        m_oManager.ActivateTrace("<TraceStart/>");
        if (!m_oManager.IsTraceActivated()) {
            Fail("tracing did not start");
        }
        // Recorded by hand because the manager, not Use, was given this configuration. Otherwise
        // the first Use would reset log4cxx and load the same file again.
        m_eConfig = E_Config::Bench;
        m_oManager.SetLevel(TRACE_LEVEL_DEFAULT, kSession);
        m_oManager.PauseTrace(kPausedSession);

        // Built directly instead of through spdlog's factory functions, so spdlog's global
        // registry holds no reference and the reset in the destructor closes the file. The file
        // lies outside the directories Use empties.
        auto pSink =
            std::make_shared<spdlog::sinks::basic_file_sink_mt>(m_oDir.file("spdlog.log"), true);
        m_pSpdlog = std::make_shared<spdlog::logger>("bench", pSink);
        // The bare message and a line end, the same bytes that Check expects from Trace.
        m_pSpdlog->set_pattern("%v");
        // trace is spdlog's lowest level, so the info messages of the row are flushed one by one.
        m_pSpdlog->flush_on(spdlog::level::trace);

        Check();
    }

    // The log files of spdlog and log4cxx are closed before the manager is uninitialised. m_oDir,
    // declared first, is destroyed after all the other members.
    ~World() {
        m_pSpdlog.reset();
        log4cxx::LogManager::shutdown();
        m_oManager.Uninitialise();
    }

    bench::BenchManager& manager() { return m_oManager; }
    spdlog::logger& spdlog() { return *m_pSpdlog; }

    /// Puts the configuration of a row in place and empties the log files.
    void Use(E_Config i_eConfig) {
        // log4cxx is reconfigured only when the configuration changes; switching the cipher off
        // and emptying the files happen on every call.
        if (i_eConfig != m_eConfig) {
            // Configuring alone leaves loggers the new file does not name as they were: without
            // the reset, HostDirect would keep its level and appender under the sample
            // configurations.
            log4cxx::LogManager::resetConfiguration();
            const std::string& sFile = i_eConfig == E_Config::Sample           ? m_sSampleConfig
                                       : i_eConfig == E_Config::SampleDefaults ? m_sDefaultsConfig
                                                                               : m_sBenchConfig;
            log4cxx::xml::DOMConfigurator::configure(sFile);
            m_eConfig = i_eConfig;
        }
        m_oManager.SetCryptTrace(false);
        for (const std::string& sDir : {m_sLogDir, m_sSampleDir, m_sDefaultsDir}) {
            // The loaded appenders still have their files open. The exact comparisons in Check
            // rely on the next message landing at the start of the emptied file.
            bench::TruncateFiles(sDir);
        }
    }

private:
    // Every written row must write: a row that silently dropped its messages would measure
    // nothing. The dropped rows must drop.
    void Check() {
        const std::string& sMessage = bench::WrittenMessage();
        if (sMessage.size() != 150) {
            Fail("the written message is not 150 bytes");
        }
        const std::string sContentFile = m_sLogDir + "/EngineLog_Content.xml";
        Use(E_Config::Bench);
        // Four calls, one expected line: the first must write, while the level, the paused session
        // and the missing logger must each stop one of the others. A message that slipped through
        // to the content file would make it longer than 151 bytes.
        m_oManager.Trace(kContent, TRACE_LEVEL_INFO, sMessage, kSession, false);
        m_oManager.Trace(kAlertLogger, TRACE_LEVEL_INFO, sMessage, kSession, false);
        m_oManager.Trace(kContent, TRACE_LEVEL_INFO, sMessage, kPausedSession, false);
        m_oManager.Trace(kMissingLogger, TRACE_LEVEL_INFO, sMessage, kSession, false);
        if (bench::ReadText(sContentFile) != sMessage + "\n") {
            Fail("Trace did not write exactly the one written message");
        }
        log4cxx::Logger::getLogger(kHostLogger)
            ->forcedLog(log4cxx::Level::getInfo(), sMessage, LOG4CXX_LOCATION);
        if (bench::ReadText(m_sLogDir + "/HostDirect.log") != sMessage + "\n") {
            Fail("the host's logger did not write the message");
        }
        m_oManager.SetCryptTrace(true);
        m_oManager.Trace(kContent, TRACE_LEVEL_INFO, sMessage, kSession, true);
        // The plain line fills bytes 0 to 150, newline included, so the second begins at 151. The
        // comparison above has proved that length, so the position is within the text; if nothing
        // was added, the empty rest compares unequal and fails.
        if (bench::ReadText(sContentFile).compare(sMessage.size() + 1, 4, "VX3:") != 0) {
            Fail("the enciphered message was not written enciphered");
        }
        // Use switches the cipher off again, so the plain message can be searched for.
        for (E_Config eConfig : {E_Config::Sample, E_Config::SampleDefaults}) {
            Use(eConfig);
            m_oManager.Trace(kContent, TRACE_LEVEL_INFO, sMessage, kSession, false);
            const std::string& sDir = eConfig == E_Config::Sample ? m_sSampleDir : m_sDefaultsDir;
            // The sample's layout may wrap the message; the message itself must be there.
            if (bench::ReadText(sDir + "/EngineLog_Content.xml").find(sMessage) ==
                std::string::npos) {
                Fail("the sample configuration did not write the message");
            }
        }
        Use(E_Config::Bench);
    }

    bench::ScratchDir m_oDir;
    std::string m_sLogDir;
    std::string m_sSampleDir;
    std::string m_sDefaultsDir;
    std::string m_sBenchConfig;
    std::string m_sSampleConfig;
    std::string m_sDefaultsConfig;
    bench::BenchManager m_oManager;
    // Must name what log4cxx has loaded. That state is global to the process, so a configuration
    // loaded elsewhere has to be recorded here, or Use will wrongly skip its reload.
    E_Config m_eConfig = E_Config::None;
    std::shared_ptr<spdlog::logger> m_pSpdlog;
};

// Benchmark functions receive only the State, so they reach the shared World through this. It is
// set only while main runs the benchmarks.
World* g_pWorld = nullptr;

// Google Benchmark may call a row several times to settle its iteration count; each call prepares
// anew, outside the timed loop. The cipher is set after Use, which switches it off.
void TraceRow(benchmark::State& io_oState, E_Config i_eConfig, const std::string& i_sLogger,
              const std::string& i_sSession, bool i_bCrypt) {
    g_pWorld->Use(i_eConfig);
    bench::BenchManager& oManager = g_pWorld->manager();
    oManager.SetCryptTrace(i_bCrypt);
    const std::string& sMessage = bench::WrittenMessage();
    for (auto _ : io_oState) {
        oManager.Trace(i_sLogger, TRACE_LEVEL_INFO, sMessage, i_sSession, i_bCrypt);
    }
    oManager.SetCryptTrace(false);
}

void IsEnabledRow(benchmark::State& io_oState, const std::string& i_sLogger,
                  const std::string& i_sSession) {
    g_pWorld->Use(E_Config::Bench);
    bench::BenchManager& oManager = g_pWorld->manager();
    for (auto _ : io_oState) {
        // DoNotOptimize keeps the answer in use, so the compiler cannot discard the work behind
        // it.
        benchmark::DoNotOptimize(oManager.IsEnabled(i_sLogger, TRACE_LEVEL_INFO, i_sSession));
    }
}

// The library's written path.
void BM_Trace_Written(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Bench, kContent, kSession, false);
}

// The floor under the library: the same bytes through the same logger, held by the caller.
void BM_Raw_forcedLogLS(benchmark::State& io_oState) {
    g_pWorld->Use(E_Config::Bench);
    const log4cxx::LoggerPtr pLogger = log4cxx::Logger::getLogger(kContent);
    // Compiles only where log4cxx's LogString is std::string; forcedLogLS then takes the bytes
    // without decoding them.
    const log4cxx::LogString& sMessage = bench::WrittenMessage();
    for (auto _ : io_oState) {
        // forcedLogLS does not test the level itself, so the test is made here and timed with it.
        if (pLogger->isInfoEnabled()) {
            pLogger->forcedLogLS(log4cxx::Level::getInfo(), sMessage, LOG4CXX_LOCATION);
        }
    }
}

// The same floor with the one thing the library must add: the logger looked up by name in the
// repository on every call.
void BM_Raw_forcedLogLS_LookupByName(benchmark::State& io_oState) {
    g_pWorld->Use(E_Config::Bench);
    const log4cxx::LogString& sMessage = bench::WrittenMessage();
    for (auto _ : io_oState) {
        // Unlike getLogger, exists creates nothing and returns null for an unknown name, hence the
        // test of the pointer.
        const log4cxx::LoggerPtr pLogger =
            log4cxx::LogManager::getLoggerRepository()->exists(kContent);
        if (pLogger && pLogger->isInfoEnabled()) {
            pLogger->forcedLogLS(log4cxx::Level::getInfo(), sMessage, LOG4CXX_LOCATION);
        }
    }
}

// What a host calling log4cxx directly gets: a std::string through an appender left at
// log4cxx's default encoding.
void BM_Raw_forcedLog_DefaultEncoding(benchmark::State& io_oState) {
    g_pWorld->Use(E_Config::Bench);
    const log4cxx::LoggerPtr pLogger = log4cxx::Logger::getLogger(kHostLogger);
    const std::string& sMessage = bench::WrittenMessage();
    for (auto _ : io_oState) {
        if (pLogger->isInfoEnabled()) {
            pLogger->forcedLog(log4cxx::Level::getInfo(), sMessage, LOG4CXX_LOCATION);
        }
    }
}

// A reference: spdlog's basic file sink, flushed after every message.
void BM_Spdlog_BasicFileSink_Flush(benchmark::State& io_oState) {
    g_pWorld->Use(E_Config::Bench);
    spdlog::logger& oLogger = g_pWorld->spdlog();
    const std::string& sMessage = bench::WrittenMessage();
    // The string view selects the overload that takes the text as it is, so braces in the message
    // are not parsed as a format.
    const spdlog::string_view_t oMessage(sMessage.data(), sMessage.size());
    for (auto _ : io_oState) {
        oLogger.log(spdlog::level::info, oMessage);
    }
}

void BM_Trace_Enciphered(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Bench, kContent, kSession, true);
}

void BM_Trace_DisabledLevel(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Bench, kAlertLogger, kSession, false);
}

void BM_Trace_PausedSession(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Bench, kContent, kPausedSession, false);
}

void BM_Trace_MissingLogger(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Bench, kMissingLogger, kSession, false);
}

void BM_IsEnabled_DisabledLevel(benchmark::State& io_oState) {
    IsEnabledRow(io_oState, kAlertLogger, kSession);
}

void BM_IsEnabled_PausedSession(benchmark::State& io_oState) {
    IsEnabledRow(io_oState, kContent, kPausedSession);
}

void BM_IsEnabled_MissingLogger(benchmark::State& io_oState) {
    IsEnabledRow(io_oState, kMissingLogger, kSession);
}

// The session map grown to 10,000 sessions, traced through one in the middle of it.
void BM_Trace_10000Sessions(benchmark::State& io_oState) {
    auto& mapSessions = g_pWorld->manager().m_mapSessions;
    char aName[32];
    for (int i = 0; i < kManySessions; ++i) {
        std::snprintf(aName, sizeof aName, "Session-%04d", i);
        // emplace leaves an existing entry alone, so Session-0001 keeps its state.
        mapSessions.emplace(aName, C_SessionTraceState{TRACE_LEVEL_DEFAULT, false});
    }
    std::snprintf(aName, sizeof aName, "Session-%04d", kManySessions / 2);
    // TraceRow receives "Session-5000" as one std::string built before the loop, so the conversion
    // is not timed.
    TraceRow(io_oState, E_Config::Bench, kContent, aName, false);
    for (int i = 0; i < kManySessions; ++i) {
        std::snprintf(aName, sizeof aName, "Session-%04d", i);
        // Compares the text, since kSession is a std::string. Later rows still need Session-0001;
        // the paused session's name does not fit the pattern and is never erased here.
        if (aName != kSession) {
            mapSessions.erase(aName);
        }
    }
}

void BM_Trace_SampleConfig(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::Sample, kContent, kSession, false);
}

void BM_Trace_SampleDefaults(benchmark::State& io_oState) {
    TraceRow(io_oState, E_Config::SampleDefaults, kContent, kSession, false);
}

} // namespace

// Real time counts the waiting in file writes, which CPU time alone would miss.
BENCHMARK(BM_Trace_Written)->UseRealTime();
BENCHMARK(BM_Raw_forcedLogLS)->UseRealTime();
BENCHMARK(BM_Raw_forcedLogLS_LookupByName)->UseRealTime();
BENCHMARK(BM_Raw_forcedLog_DefaultEncoding)->UseRealTime();
BENCHMARK(BM_Spdlog_BasicFileSink_Flush)->UseRealTime();
BENCHMARK(BM_Trace_Enciphered)->UseRealTime();
BENCHMARK(BM_Trace_DisabledLevel)->UseRealTime();
BENCHMARK(BM_Trace_PausedSession)->UseRealTime();
BENCHMARK(BM_Trace_MissingLogger)->UseRealTime();
BENCHMARK(BM_IsEnabled_DisabledLevel)->UseRealTime();
BENCHMARK(BM_IsEnabled_PausedSession)->UseRealTime();
BENCHMARK(BM_IsEnabled_MissingLogger)->UseRealTime();
BENCHMARK(BM_Trace_10000Sessions)->UseRealTime();
// Registered last, the two sample rows need only one change of configuration each in a plain run.
BENCHMARK(BM_Trace_SampleConfig)->UseRealTime();
BENCHMARK(BM_Trace_SampleDefaults)->UseRealTime();

int main(int argc, char** argv) {
    std::string sScratch;
    int iKept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scratch=", 10) == 0) {
            sScratch = argv[i] + 10;
        } else {
            // iKept never passes i, so no unread argument is overwritten. The option must be gone
            // before the check for unrecognised arguments, which would refuse it.
            argv[iKept++] = argv[i];
        }
    }
    argc = iKept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("message_bytes", std::to_string(bench::WrittenMessage().size()));
    {
        // The block destroys World, closing its logs, before the benchmark library shuts down. Its
        // constructor runs Check, so no row is timed unless the written and dropped paths behave.
        World oWorld(sScratch);
        g_pWorld = &oWorld;
        benchmark::RunSpecifiedBenchmarks();
        g_pWorld = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
