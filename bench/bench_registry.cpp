// Registry size: loading and saving registry files of many entries, each naming a real file,
// and one change saved to a large registry (replaced, re-read only when another writer changed it).
#include "BenchSupport.h"

#include "registry/C_TraceFileFifo.h"
#include "registry/FileExistence.h"
#include "registry/RegistryText.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

bool KeepFile(const std::string&) {
    return true;
}

// One scratch directory for the whole run: the trace files are made once, for the largest size.
bench::ScratchDir& Scratch() {
    static bench::ScratchDir s_oDir;
    return s_oDir;
}

std::string TraceName(int i_iIndex) {
    return Scratch().file("traces/VehBrand_VehIntName_2026-12-24_00h-00m-00s_" +
                          std::to_string(i_iIndex) + ".xml");
}

// A registry file of i_iEntries entries, written as the registry writes it.
std::string RegistryOf(int i_iEntries) {
    const std::string sRegistry = Scratch().file("registry_" + std::to_string(i_iEntries) + ".xml");
    if (Poco::File(sRegistry).exists()) {
        return sRegistry;
    }
    Poco::File(Scratch().file("traces")).createDirectories();
    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    for (int iIndex = 0; iIndex < i_iEntries; ++iIndex) {
        const std::string sName = TraceName(iIndex);
        const int iFile = ::open(sName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (iFile < 0) {
            bench::Fail("bench_registry", "cannot create " + sName);
        }
        ::close(iFile);
        oFifo.Push(C_TraceFile(sName, "LOCAL"));
    }
    if (!oFifo.Save(sRegistry)) {
        bench::Fail("bench_registry", "cannot write " + sRegistry);
    }
    return sRegistry;
}

void BM_RegistryLoad(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    const std::string sRegistry = RegistryOf(iEntries);
    for (auto _ : io_oState) {
        C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
        if (!oFifo.Load(sRegistry) ||
            oFifo.GetTraceFiles().size() != static_cast<std::size_t>(iEntries)) {
            io_oState.SkipWithError("the registry did not load whole");
            break;
        }
        benchmark::DoNotOptimize(oFifo.GetTraceFiles().size());
    }
    io_oState.SetItemsProcessed(io_oState.iterations() * iEntries);
}

// The text alone, without a look at the file system: what the registry's reader costs.
void BM_RegistryParse(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    const std::string sText = bench::ReadText(RegistryOf(iEntries));
    for (auto _ : io_oState) {
        std::vector<C_TraceFile> vecEntries;
        tracemanager::registry::ParseRegistryText(sText, vecEntries);
        benchmark::DoNotOptimize(vecEntries.size());
    }
    io_oState.SetItemsProcessed(io_oState.iterations() * iEntries);
}

// The existence test of every entry, one query per file, as the registry made it before.
void BM_RegistryFileExists(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    RegistryOf(iEntries);
    std::vector<std::string> vecNames;
    for (int iIndex = 0; iIndex < iEntries; ++iIndex) {
        vecNames.push_back(TraceName(iIndex));
    }
    for (auto _ : io_oState) {
        for (const std::string& sName : vecNames) {
            benchmark::DoNotOptimize(C_TraceManager::FileExists(sName));
        }
    }
    io_oState.SetItemsProcessed(io_oState.iterations() * iEntries);
}

// The same test as a load now makes it, with one listing of the crowded directory.
void BM_RegistryFilesExist(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    RegistryOf(iEntries);
    std::vector<std::string> vecNames;
    for (int iIndex = 0; iIndex < iEntries; ++iIndex) {
        vecNames.push_back(TraceName(iIndex));
    }
    std::vector<const std::string*> vecPointers;
    for (const std::string& sName : vecNames) {
        vecPointers.push_back(&sName);
    }
    for (auto _ : io_oState) {
        benchmark::DoNotOptimize(tracemanager::registry::FilesExist(vecPointers));
    }
    io_oState.SetItemsProcessed(io_oState.iterations() * iEntries);
}

void BM_RegistrySave(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    const std::string sRegistry = RegistryOf(iEntries);
    const std::string sCopy = Scratch().file("saved.xml");
    C_TraceFileFifo oLoaded(C_TraceManager::INF, &KeepFile);
    oLoaded.Load(sRegistry);
    for (auto _ : io_oState) {
        io_oState.PauseTiming();
        auto pFifo = std::make_unique<C_TraceFileFifo>(C_TraceManager::INF, &KeepFile);
        for (const C_TraceFile& oTraceFile : oLoaded.GetTraceFiles()) {
            pFifo->Push(oTraceFile);
        }
        io_oState.ResumeTiming();
        if (!pFifo->Save(sCopy)) {
            io_oState.SkipWithError("the registry was not saved");
            break;
        }
    }
    io_oState.SetItemsProcessed(io_oState.iterations() * iEntries);
}

// Every change is saved at once under the lock: the file, unchanged since this registry wrote
// it, is not read again, only replaced.
void BM_RegistryChangeSaved(benchmark::State& io_oState) {
    const int iEntries = static_cast<int>(io_oState.range(0));
    const std::string sRegistry = RegistryOf(iEntries);
    const std::string sShared = Scratch().file("shared.xml");
    Poco::File(sRegistry).copyTo(sShared);
    C_TraceFileFifo oFifo(C_TraceManager::INF, &KeepFile);
    oFifo.Load(sShared);
    int iChange = 0;
    for (auto _ : io_oState) {
        oFifo.UpdateStatus(C_TraceFile(TraceName(iChange++ % iEntries), "SENT"));
    }
}

} // namespace

BENCHMARK(BM_RegistryLoad)
    ->Arg(2000)
    ->Arg(16000)
    ->Arg(32000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryParse)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryFileExists)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryFilesExist)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistrySave)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryChangeSaved)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
