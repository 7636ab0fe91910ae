// Deactivation with many configured loggers against log4cxx configuring and closing the same
// configuration: the loggers are silenced and closed once each, so the two grow alike.
#include "BenchSupport.h"
#include "LogConfiguration.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggerrepository.h>
#include <log4cxx/xml/domconfigurator.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

bench::ScratchDir& Scratch() {
    static bench::ScratchDir s_oDir;
    return s_oDir;
}

// A trace configuration with i_iLoggers further trace manager loggers, each at its own level and
// writing through the content appender, as a host that names a logger per module configures it.
std::string ConfigurationOf(int i_iLoggers) {
    const std::string sFile = Scratch().file("log4cxx_" + std::to_string(i_iLoggers) + ".xml");
    if (Poco::File(sFile).exists()) {
        return sFile;
    }
    Poco::File(Scratch().file("logs")).createDirectories();
    tracemanager::logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = Scratch().file("logs");
    for (int iLogger = 0; iLogger < i_iLoggers; ++iLogger) {
        oSettings.m_sExtra += tracemanager::logconfig::LoggerText(
            "Content.Unit" + std::to_string(iLogger), "INFO", "ContentFile");
    }
    bench::WriteText(sFile, tracemanager::logconfig::TraceConfigurationText(oSettings));
    return sFile;
}

// The floor: log4cxx reads the configuration, then every appender is closed.
void BM_ConfigureAndClose(benchmark::State& io_oState) {
    const std::string sConfig = ConfigurationOf(static_cast<int>(io_oState.range(0)));
    for (auto _ : io_oState) {
        log4cxx::xml::DOMConfigurator::configure(sConfig);
        const log4cxx::LoggerPtr pRoot = log4cxx::Logger::getRootLogger();
        pRoot->closeNestedAppenders();
        for (const log4cxx::LoggerPtr& pLogger :
             pRoot->getLoggerRepository()->getCurrentLoggers()) {
            pLogger->closeNestedAppenders();
        }
    }
}

// DeactivateTrace alone, of a trace without records, after an activation outside the timing.
void BM_DeactivateTrace(benchmark::State& io_oState) {
    const std::string sConfig = ConfigurationOf(static_cast<int>(io_oState.range(0)));
    const std::string sTraces = Scratch().file("traces");
    for (auto _ : io_oState) {
        io_oState.PauseTiming();
        Poco::File(sTraces).createDirectories();
        bench::BenchManager oManager;
        oManager.SetTraceMode(TRACE_STATUS_ON);
        oManager.SetTraceConfigFile(sConfig);
        oManager.SetTraceFilePath(sTraces);
        oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
        oManager.ActivateTrace("<TraceStart/>");
        if (!oManager.IsTraceActivated()) {
            io_oState.SkipWithError("the trace did not start");
            break;
        }
        io_oState.ResumeTiming();
        oManager.DeactivateTrace("<TraceEnd/>", "Brand", "Vehicle", "VXXXXXXXXXXXXXXXX");
        io_oState.PauseTiming();
        Poco::File(sTraces).remove(true);
        io_oState.ResumeTiming();
    }
}

} // namespace

// log4cxx never forgets a logger: each size's floor and deactivation run one after the other,
// sizes ascending, so that both meet the same loggers.
int main(int i_iArgc, char** i_ppArgv) {
    for (const int iLoggers : {1000, 3000, 10000, 30000}) {
        benchmark::RegisterBenchmark("BM_ConfigureAndClose", BM_ConfigureAndClose)
            ->Arg(iLoggers)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_DeactivateTrace", BM_DeactivateTrace)
            ->Arg(iLoggers)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&i_iArgc, i_ppArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
