// Finalisation against its floors: DeactivateTrace of generated traces of growing size, timed and
// with peak resident memory, beside a do-nothing SAX parse, xmllint --noent and cat.
//
//   bench_finalise [--sizes=1M,100M,1G] [--records=100k,1M] [--rounds=N] [--scratch=DIR]
//                  [--xmllint-max=100M] [--xmllint-as=6G] [--json=FILE]
//                  [--wrap="valgrind --tool=callgrind"]
//
// --records gives the salvage series: traces of that many records, every one of them clean,
// left open, with a bare '&' or with a stray '<' (an empty list skips the series).
//
// Each measurement runs in a process of its own, so that the sizes do not share a heap. The
// traces are generated once per size and every run reads them from the page cache.
#include "BenchSupport.h"
#include "LogConfiguration.h"
#include "TraceRecords.h"

#include "finalisation/WrapperDocument.h"
#include "xml/C_FileWriter.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kHeaderFile[] = "EngineLog_Header.xml";
const char kContentFile[] = "EngineLog_Content.xml";
const char kWrapperFile[] = "EngineLog_Wrapper.xml";

[[noreturn]] void Fail(const std::string& i_sWhat) {
    bench::Fail("bench_finalise", i_sWhat);
}

// Set by an interrupt: the driver stops after the run in progress and removes its traces, which
// may be gigabytes.
volatile std::sig_atomic_t g_iStop = 0;

void OnStop(int) {
    g_iStop = 1;
}

double Seconds(Clock::time_point i_oStart) {
    return std::chrono::duration<double>(Clock::now() - i_oStart).count();
}

std::uint64_t ParseBytes(const std::string& i_sText) {
    char* pEnd = nullptr;
    const double dValue = std::strtod(i_sText.c_str(), &pEnd);
    std::uint64_t uiUnit = 1;
    switch (pEnd != nullptr ? *pEnd : '\0') {
    case 'k':
    case 'K':
        uiUnit = 1ULL << 10;
        break;
    case 'm':
    case 'M':
        uiUnit = 1ULL << 20;
        break;
    case 'g':
    case 'G':
        uiUnit = 1ULL << 30;
        break;
    default:
        break;
    }
    return static_cast<std::uint64_t>(dValue * static_cast<double>(uiUnit));
}

std::vector<std::string> Split(const std::string& i_sText, char i_cSeparator) {
    std::vector<std::string> vecParts;
    std::stringstream oIn(i_sText);
    std::string sPart;
    while (std::getline(oIn, sPart, i_cSeparator)) {
        if (!sPart.empty()) {
            vecParts.push_back(sPart);
        }
    }
    return vecParts;
}

// ---- Children -------------------------------------------------------------------------------

void WriteResult(const std::string& i_sResultFile, bool i_bOk, double i_dSeconds,
                 std::uint64_t i_uiOutputBytes, const std::string& i_sNote,
                 double i_dSyncSeconds = 0) {
    std::ofstream oOut(i_sResultFile, std::ios::trunc);
    oOut << (i_bOk ? 1 : 0) << ' ' << i_dSeconds << ' ' << bench::PeakResidentKiB() << ' '
         << i_uiOutputBytes << ' ' << i_dSyncSeconds << ' ' << i_sNote << '\n';
}

/// Header and content files of about i_uiBytes together, and the wrapper document beside them.
int GenerateChild(const std::string& i_sDir, std::uint64_t i_uiBytes) {
    const std::string sHeader = bench::HeaderRecords();
    bench::WriteText(i_sDir + "/" + kHeaderFile, sHeader);
    bench::WriteText(i_sDir + "/" + kWrapperFile, tracemanager::kPlainWrapper);
    std::FILE* pContent = std::fopen((i_sDir + "/" + kContentFile).c_str(), "wb");
    if (pContent == nullptr) {
        std::perror("fopen");
        return 1;
    }
    bench::RecordGenerator oGenerator(i_uiBytes);
    const std::uint64_t uiTarget = i_uiBytes > sHeader.size() ? i_uiBytes - sHeader.size() : 0;
    std::uint64_t uiWritten = 0;
    std::string sBuffer;
    sBuffer.reserve(1 << 22);
    while (uiWritten < uiTarget) {
        sBuffer.clear();
        while (sBuffer.size() < (1u << 22) - 512 && uiWritten + sBuffer.size() < uiTarget) {
            oGenerator.AppendRecord(sBuffer);
        }
        if (std::fwrite(sBuffer.data(), 1, sBuffer.size(), pContent) != sBuffer.size()) {
            std::perror("fwrite");
            return 1;
        }
        uiWritten += sBuffer.size();
    }
    return std::fclose(pContent) == 0 ? 0 : 1;
}

/// A content file of i_uiRecords records, every one of them of the shape named: "clean" as the
/// generator writes them, "unclosed" opening an element it never closes (a host that writes
/// "<Step>" and no end tag), "ampersand" and "less" ending with a bare '&' or a stray '<', so
/// that a scan of the record meets the fault only at its end.
int GenerateRecordsChild(const std::string& i_sDir, std::uint64_t i_uiRecords,
                         const std::string& i_sShape) {
    bench::WriteText(i_sDir + "/" + kHeaderFile, bench::HeaderRecords());
    bench::WriteText(i_sDir + "/" + kWrapperFile, tracemanager::kPlainWrapper);
    std::FILE* pContent = std::fopen((i_sDir + "/" + kContentFile).c_str(), "wb");
    if (pContent == nullptr) {
        std::perror("fopen");
        return 1;
    }
    // The same records whatever the shape, so that only the fault differs.
    bench::RecordGenerator oGenerator(i_uiRecords);
    std::string sBuffer;
    std::string sRecord;
    for (std::uint64_t uiRecord = 0; uiRecord < i_uiRecords; ++uiRecord) {
        sRecord.clear();
        oGenerator.AppendRecord(sRecord);
        sRecord.pop_back();
        if (i_sShape == "unclosed") {
            sRecord.insert(0, "<Step>");
        } else if (i_sShape == "ampersand") {
            sRecord += " & more";
        } else if (i_sShape == "less") {
            sRecord += " 1 < 2";
        }
        sBuffer += sRecord;
        sBuffer += '\n';
        if (sBuffer.size() >= (1u << 22)) {
            if (std::fwrite(sBuffer.data(), 1, sBuffer.size(), pContent) != sBuffer.size()) {
                std::perror("fwrite");
                return 1;
            }
            sBuffer.clear();
        }
    }
    if (std::fwrite(sBuffer.data(), 1, sBuffer.size(), pContent) != sBuffer.size()) {
        std::perror("fwrite");
        return 1;
    }
    return std::fclose(pContent) == 0 ? 0 : 1;
}

/// One whole trace over the prepared log files: activated, then finalised by DeactivateTrace.
int FinaliseChild(const std::string& i_sRunDir, const std::string& i_sResultFile) {
    bench::BenchManager oManager;
    oManager.SetTraceMode(TRACE_STATUS_ON);
    oManager.SetTraceConfigFile(i_sRunDir + "/log4cxx.xml");
    oManager.SetTraceFilePath(i_sRunDir + "/traces");
    oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
    oManager.SetTraceFilenameFormat("%B_%V");
    oManager.ActivateTrace("<TraceStart date=\"2024-05-14T10:31:07\" timezone=\"+01:00\"/>");
    if (!oManager.IsTraceActivated()) {
        WriteResult(i_sResultFile, false, 0, 0, "tracing did not start");
        return 1;
    }
    // The prepared log files take the place of the ones activation opened: had they been there
    // before, activation would have finished them as records an earlier run left.
    std::error_code oMoved;
    for (const char* sFile : {kHeaderFile, kContentFile}) {
        fs::rename(i_sRunDir + "/staged/" + sFile, i_sRunDir + "/logs/" + sFile, oMoved);
        if (oMoved) {
            WriteResult(i_sResultFile, false, 0, 0, "cannot move the prepared log files");
            return 1;
        }
    }
    const Clock::time_point oStart = Clock::now();
    oManager.DeactivateTrace("<TraceEnd date=\"2024-05-14T11:02:44\"/>", "Make One", "X12",
                             "VF1ABCDEF01234567");
    const double dSeconds = Seconds(oStart);

    std::uint64_t uiOutput = 0;
    std::error_code oError;
    for (const fs::directory_entry& oEntry :
         fs::directory_iterator(i_sRunDir + "/traces", oError)) {
        if (oEntry.path().extension() == ".xml" &&
            oEntry.path().filename().string().rfind("Recovered_", 0) != 0) {
            uiOutput += oEntry.file_size(oError);
        }
    }
    const bool bOk = uiOutput > 0 && !fs::exists(i_sRunDir + "/logs/" + kContentFile);
    // The finished file is synced to the disk before it is moved into place: a cost of the
    // storage device, not of the merge, reported apart.
    WriteResult(i_sResultFile, bOk, dSeconds, uiOutput,
                bOk ? "" : "no finished trace file (records kept or left in place)",
                C_FileWriter::GetInstance().LastSyncSeconds());
    return bOk ? 0 : 1;
}

void NoStartElement(void*, const xmlChar*, const xmlChar**) {}
void NoEndElement(void*, const xmlChar*) {}
void NoCharacters(void*, const xmlChar*, int) {}
void NoProcessingInstruction(void*, const xmlChar*, const xmlChar*) {}
void NoComment(void*, const xmlChar*) {}
void NoMessage(void*, const char*, ...) {}
int g_iParseErrors = 0;
void CountError(void*, const char*, ...) {
    ++g_iParseErrors;
}

/// The parse floor: libxml2's SAX parse of the wrapper with the translator's options
/// (entity substitution, no limit on text size, version-1 element callbacks), the library's
/// own handlers for the document type definition and entities, and nothing done with the rest.
int SaxChild(const std::string& i_sWrapper, const std::string& i_sResultFile) {
    xmlSAXHandler oHandlers{};
    oHandlers.internalSubset = xmlSAX2InternalSubset;
    oHandlers.isStandalone = xmlSAX2IsStandalone;
    oHandlers.hasInternalSubset = xmlSAX2HasInternalSubset;
    oHandlers.hasExternalSubset = xmlSAX2HasExternalSubset;
    oHandlers.resolveEntity = xmlSAX2ResolveEntity;
    oHandlers.getEntity = xmlSAX2GetEntity;
    oHandlers.entityDecl = xmlSAX2EntityDecl;
    oHandlers.notationDecl = xmlSAX2NotationDecl;
    oHandlers.attributeDecl = xmlSAX2AttributeDecl;
    oHandlers.elementDecl = xmlSAX2ElementDecl;
    oHandlers.unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
    oHandlers.setDocumentLocator = xmlSAX2SetDocumentLocator;
    oHandlers.startDocument = xmlSAX2StartDocument;
    oHandlers.endDocument = xmlSAX2EndDocument;
    oHandlers.startElement = NoStartElement;
    oHandlers.endElement = NoEndElement;
    oHandlers.characters = NoCharacters;
    oHandlers.ignorableWhitespace = NoCharacters;
    oHandlers.processingInstruction = NoProcessingInstruction;
    oHandlers.comment = NoComment;
    oHandlers.warning = NoMessage;
    oHandlers.error = CountError;
    oHandlers.fatalError = CountError;
    oHandlers.getParameterEntity = xmlSAX2GetParameterEntity;
    oHandlers.cdataBlock = NoCharacters;
    oHandlers.externalSubset = xmlSAX2ExternalSubset;
    oHandlers.initialized = 0;

    const Clock::time_point oStart = Clock::now();
    xmlSubstituteEntitiesDefault(1);
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    xmlParserCtxtPtr pContext =
        xmlCreateURLParserCtxt(i_sWrapper.c_str(), XML_PARSE_NOENT | XML_PARSE_HUGE);
    if (pContext == nullptr) {
        WriteResult(i_sResultFile, false, 0, 0, "no parser context");
        return 1;
    }
    if (static_cast<void*>(pContext->sax) != static_cast<void*>(&xmlDefaultSAXHandler)) {
        xmlFree(pContext->sax);
    }
    pContext->sax = &oHandlers;
    xmlParseDocument(pContext);
    const bool bOk = pContext->wellFormed != 0 && g_iParseErrors == 0;
    pContext->sax = nullptr;
    if (pContext->myDoc != nullptr) {
        xmlFreeDoc(pContext->myDoc);
        pContext->myDoc = nullptr;
    }
    xmlFreeParserCtxt(pContext);
    const double dSeconds = Seconds(oStart);
    WriteResult(i_sResultFile, bOk, dSeconds, 0, bOk ? "" : "parse error");
    return bOk ? 0 : 1;
}

// ---- The driver -----------------------------------------------------------------------------

struct Sample {
    bool m_bOk = false;
    double m_dSeconds = 0;
    std::uint64_t m_uiPeakKiB = 0;
    std::uint64_t m_uiOutputBytes = 0;
    double m_dSyncSeconds = 0;
    std::string m_sNote;
};

struct Options {
    std::vector<std::string> m_vecSizes{"1M", "100M", "1G"};
    /// Record counts of the salvage series; none runs when empty.
    std::vector<std::string> m_vecRecordCounts{"100k", "1M"};
    int m_iRounds = 0;
    std::string m_sScratch;
    std::uint64_t m_uiXmllintMax = 100ULL << 20;
    std::uint64_t m_uiXmllintAs = 6ULL << 30;
    std::string m_sJson;
    /// Run before this program's own children, split at blanks: a profiler such as
    /// "valgrind --tool=callgrind" (the timings are then the profiler's, not the program's).
    std::string m_sWrap;
};

std::string g_sSelf;
std::vector<std::string> g_vecWrap;

/// Runs a program, its standard output sent to i_sStdout; answers the wall time and the peak
/// memory of that child alone (wait4), in the sample. i_uiAddressLimit > 0 limits its address
/// space as prlimit --as would.
Sample Spawn(const std::vector<std::string>& i_vecArgs, const std::string& i_sStdout,
             std::uint64_t i_uiAddressLimit = 0) {
    Sample oSample;
    const Clock::time_point oStart = Clock::now();
    const pid_t iPid = ::fork();
    if (iPid < 0) {
        Fail("fork failed");
    }
    if (iPid == 0) {
        if (i_uiAddressLimit > 0) {
            const rlimit oLimit{i_uiAddressLimit, i_uiAddressLimit};
            ::setrlimit(RLIMIT_AS, &oLimit);
        }
        const int iOut = ::open(i_sStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (iOut >= 0) {
            ::dup2(iOut, 1);
            ::close(iOut);
        }
        std::vector<char*> vecArgv;
        for (const std::string& sArg : i_vecArgs) {
            vecArgv.push_back(const_cast<char*>(sArg.c_str()));
        }
        vecArgv.push_back(nullptr);
        ::execvp(vecArgv[0], vecArgv.data());
        std::_Exit(127);
    }
    int iStatus = 0;
    rusage oUsage{};
    while (::wait4(iPid, &iStatus, 0, &oUsage) < 0 && errno == EINTR) {
    }
    oSample.m_dSeconds = Seconds(oStart);
    oSample.m_uiPeakKiB = static_cast<std::uint64_t>(oUsage.ru_maxrss);
    oSample.m_bOk = WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
    if (!oSample.m_bOk) {
        oSample.m_sNote = WIFSIGNALED(iStatus)
                              ? "killed by signal " + std::to_string(WTERMSIG(iStatus))
                              : "exit status " + std::to_string(WEXITSTATUS(iStatus));
    }
    return oSample;
}

/// A child of this program that reports its own timing and peak memory in a result file.
Sample SpawnSelf(const std::vector<std::string>& i_vecArgs, const std::string& i_sResultFile) {
    std::vector<std::string> vecArgs = g_vecWrap;
    vecArgs.push_back(g_sSelf);
    vecArgs.insert(vecArgs.end(), i_vecArgs.begin(), i_vecArgs.end());
    vecArgs.push_back(i_sResultFile);
    const Sample oProcess = Spawn(vecArgs, "/dev/null");
    Sample oSample;
    std::ifstream oIn(i_sResultFile);
    int iOk = 0;
    if (!(oIn >> iOk >> oSample.m_dSeconds >> oSample.m_uiPeakKiB >> oSample.m_uiOutputBytes >>
          oSample.m_dSyncSeconds)) {
        oSample.m_sNote = "no result (" + oProcess.m_sNote + ")";
        return oSample;
    }
    std::getline(oIn >> std::ws, oSample.m_sNote);
    oSample.m_bOk = iOk != 0 && oProcess.m_bOk;
    return oSample;
}

void LinkOrCopy(const std::string& i_sFrom, const std::string& i_sTo) {
    std::error_code oError;
    fs::create_hard_link(i_sFrom, i_sTo, oError);
    if (oError) {
        fs::copy_file(i_sFrom, i_sTo, fs::copy_options::overwrite_existing);
    }
}

struct Method {
    std::string m_sName;
    std::vector<Sample> m_vecSamples;
};

double Median(std::vector<double> i_vecValues) {
    if (i_vecValues.empty()) {
        return 0;
    }
    std::sort(i_vecValues.begin(), i_vecValues.end());
    const std::size_t uiMiddle = i_vecValues.size() / 2;
    return i_vecValues.size() % 2 != 0 ? i_vecValues[uiMiddle]
                                       : (i_vecValues[uiMiddle - 1] + i_vecValues[uiMiddle]) / 2;
}

std::string JsonText(const std::string& i_sText) {
    std::string sResult = "\"";
    for (char c : i_sText) {
        if (c == '"' || c == '\\') {
            sResult += '\\';
        }
        sResult += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    return sResult + "\"";
}

int DefaultRounds(std::uint64_t i_uiBytes) {
    if (i_uiBytes <= (16ULL << 20)) {
        return 15;
    }
    return i_uiBytes <= (256ULL << 20) ? 7 : 5;
}

/// DeactivateTrace of the prepared log files in i_sMaster, in a child; sRun is made fresh.
Sample RunFinalise(const std::string& i_sRun, const std::string& i_sMaster,
                   const std::string& i_sResult) {
    tracemanager::logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = i_sRun + "/logs";
    bench::WriteText(i_sRun + "/log4cxx.xml",
                     tracemanager::logconfig::TraceConfigurationText(oSettings));
    // The content is only read: a link saves a copy. The header is appended to, so it is
    // copied.
    fs::create_directories(i_sRun + "/staged");
    LinkOrCopy(i_sMaster + "/" + kContentFile, i_sRun + "/staged/" + kContentFile);
    fs::copy_file(i_sMaster + "/" + kHeaderFile, i_sRun + "/staged/" + kHeaderFile);
    return SpawnSelf({"--child=finalise", i_sRun}, i_sResult);
}

/// Prints one method's medians and adds its JSON row.
void Summarise(const std::string& i_sSeries, const std::string& i_sLabel, const Method& i_oMethod,
               std::uint64_t i_uiInput, std::vector<std::string>& io_vecJson) {
    std::vector<double> vecSeconds;
    std::vector<double> vecPeak;
    std::string sNote;
    for (const Sample& oSample : i_oMethod.m_vecSamples) {
        if (oSample.m_bOk) {
            vecSeconds.push_back(oSample.m_dSeconds);
            vecPeak.push_back(static_cast<double>(oSample.m_uiPeakKiB));
        } else if (sNote.empty()) {
            sNote = oSample.m_sNote;
        }
    }
    const bool bOk = vecSeconds.size() == i_oMethod.m_vecSamples.size();
    const double dSeconds = Median(vecSeconds);
    const double dPeakKiB = Median(vecPeak);
    const double dMBps = dSeconds > 0 ? static_cast<double>(i_uiInput) / 1e6 / dSeconds : 0;
    std::printf("%-6s %-9s %6zu %10.4f %10.1f %12.1f  %s\n", i_sLabel.c_str(),
                i_oMethod.m_sName.c_str(), vecSeconds.size(), dSeconds, dMBps, dPeakKiB / 1024,
                bOk ? "" : ("FAILED: " + sNote).c_str());
    std::fflush(stdout);
    std::ostringstream oJson;
    oJson << "{\"series\": " << JsonText(i_sSeries) << ", \"size\": " << JsonText(i_sLabel)
          << ", \"input_bytes\": " << i_uiInput << ", \"method\": " << JsonText(i_oMethod.m_sName)
          << ", \"ok\": " << (bOk ? "true" : "false") << ", \"rounds\": " << vecSeconds.size()
          << ", \"median_seconds\": " << dSeconds << ", \"mb_per_s\": " << dMBps
          << ", \"median_peak_kib\": " << dPeakKiB << ", \"note\": " << JsonText(sNote) << "}";
    io_vecJson.push_back(oJson.str());
}

std::uint64_t ParseCount(const std::string& i_sText) {
    char* pEnd = nullptr;
    const double dValue = std::strtod(i_sText.c_str(), &pEnd);
    double dUnit = 1;
    if (pEnd != nullptr && (*pEnd == 'k' || *pEnd == 'K')) {
        dUnit = 1e3;
    } else if (pEnd != nullptr && (*pEnd == 'm' || *pEnd == 'M')) {
        dUnit = 1e6;
    }
    return static_cast<std::uint64_t>(dValue * dUnit);
}

/// The salvage series: finalising traces whose every record is bad in one way, beside the same
/// records clean, at each record count.
bool DriveRecords(const Options& i_oOptions, bench::ScratchDir& io_oWork,
                  std::vector<std::string>& io_vecJson) {
    const char* const aShapes[] = {"clean", "unclosed", "ampersand", "less"};
    for (const std::string& sLabel : i_oOptions.m_vecRecordCounts) {
        const std::uint64_t uiRecords = ParseCount(sLabel);
        std::vector<Method> vecMethods;
        std::vector<std::string> vecMasters;
        std::vector<std::uint64_t> vecInput;
        for (const char* sShape : aShapes) {
            const std::string sMaster = io_oWork.file("records-" + sLabel + "-" + sShape);
            fs::create_directories(sMaster);
            if (!Spawn({g_sSelf, "--child=generate-records", sMaster, std::to_string(uiRecords),
                        sShape},
                       "/dev/null")
                     .m_bOk) {
                Fail("generating " + sLabel + " " + sShape + " records failed");
            }
            vecMethods.push_back({sShape, {}});
            vecMasters.push_back(sMaster);
            vecInput.push_back(fs::file_size(sMaster + "/" + kHeaderFile) +
                               fs::file_size(sMaster + "/" + kContentFile));
        }
        const int iRounds =
            i_oOptions.m_iRounds > 0 ? i_oOptions.m_iRounds : DefaultRounds(vecInput[0]);
        const std::string sRun = io_oWork.file("run");
        const std::string sResult = io_oWork.file("result.txt");
        for (int iRound = 0; iRound < iRounds; ++iRound) {
            for (std::size_t m = 0; m < vecMethods.size(); ++m) {
                const std::size_t uiMethod =
                    (m + static_cast<std::size_t>(iRound)) % vecMethods.size();
                fs::remove_all(sRun);
                fs::create_directories(sRun + "/logs");
                fs::create_directories(sRun + "/traces");
                Sample oSample = RunFinalise(sRun, vecMasters[uiMethod], sResult);
                // As in the size series: the sync of the finished file is the device's.
                oSample.m_dSeconds -= oSample.m_dSyncSeconds;
                vecMethods[uiMethod].m_vecSamples.push_back(oSample);
                fs::remove_all(sRun);
                if (g_iStop != 0) {
                    std::fprintf(stderr, "bench_finalise: interrupted\n");
                    return false;
                }
            }
        }
        for (std::size_t m = 0; m < vecMethods.size(); ++m) {
            fs::remove_all(vecMasters[m]);
            Summarise("records", sLabel, vecMethods[m], vecInput[m], io_vecJson);
        }
    }
    return true;
}

int Drive(const Options& i_oOptions) {
    bench::ScratchDir oWork(i_oOptions.m_sScratch);
    struct sigaction oAction {};
    oAction.sa_handler = OnStop;
    ::sigaction(SIGINT, &oAction, nullptr);
    ::sigaction(SIGTERM, &oAction, nullptr);
    std::vector<std::string> vecJson;
    std::printf("%-6s %-9s %6s %10s %10s %12s  %s\n", "size", "method", "rounds", "median s",
                "MB/s", "peak RSS MB", "note");

    for (const std::string& sLabel : i_oOptions.m_vecSizes) {
        const std::uint64_t uiBytes = ParseBytes(sLabel);
        struct statvfs oSpace {};
        if (::statvfs(oWork.path().c_str(), &oSpace) == 0) {
            const std::uint64_t uiFree =
                static_cast<std::uint64_t>(oSpace.f_bavail) * oSpace.f_frsize;
            // The trace, the finished file and one copy at a time, with room to spare.
            if (uiFree < uiBytes * 5 / 2 + (256ULL << 20)) {
                std::printf("%-6s skipped: %llu MB free under %s\n", sLabel.c_str(),
                            static_cast<unsigned long long>(uiFree >> 20), oWork.path().c_str());
                continue;
            }
        }
        const std::string sMaster = oWork.file("master-" + sLabel);
        fs::create_directories(sMaster);
        if (!Spawn({g_sSelf, "--child=generate", sMaster, std::to_string(uiBytes)}, "/dev/null")
                 .m_bOk) {
            Fail("generating " + sLabel + " failed");
        }
        const std::uint64_t uiInput = fs::file_size(sMaster + "/" + kHeaderFile) +
                                      fs::file_size(sMaster + "/" + kContentFile);

        std::vector<Method> vecMethods{{"finalise", {}}, {"sax", {}}, {"cat", {}}};
        if (uiBytes <= i_oOptions.m_uiXmllintMax) {
            vecMethods.push_back({"xmllint", {}});
        }
        const int iRounds =
            i_oOptions.m_iRounds > 0 ? i_oOptions.m_iRounds : DefaultRounds(uiBytes);
        const std::string sRun = oWork.file("run");
        const std::string sResult = oWork.file("result.txt");
        for (int iRound = 0; iRound < iRounds; ++iRound) {
            for (std::size_t m = 0; m < vecMethods.size(); ++m) {
                // The order turns with each round, so that no method always follows another.
                Method& oMethod =
                    vecMethods[(m + static_cast<std::size_t>(iRound)) % vecMethods.size()];
                fs::remove_all(sRun);
                fs::create_directories(sRun + "/logs");
                fs::create_directories(sRun + "/traces");
                Sample oSample;
                if (oMethod.m_sName == "finalise") {
                    oSample = RunFinalise(sRun, sMaster, sResult);
                } else if (oMethod.m_sName == "sax") {
                    oSample = SpawnSelf({"--child=sax", sMaster + "/" + kWrapperFile}, sResult);
                } else if (oMethod.m_sName == "cat") {
                    oSample =
                        Spawn({"cat", sMaster + "/" + kHeaderFile, sMaster + "/" + kContentFile},
                              sRun + "/traces/cat.xml");
                } else {
                    oSample = Spawn({"xmllint", "--noent", "--huge", sMaster + "/" + kWrapperFile},
                                    sRun + "/traces/xmllint.xml", i_oOptions.m_uiXmllintAs);
                }
                oMethod.m_vecSamples.push_back(oSample);
                fs::remove_all(sRun);
                if (g_iStop != 0) {
                    std::fprintf(stderr, "bench_finalise: interrupted\n");
                    return 130;
                }
            }
        }
        fs::remove_all(sMaster);

        // "finalise" is DeactivateTrace without the sync of the finished file, which the floors
        // do not pay either; "fsync" is that sync alone. Their sum is the call's wall time.
        Method oSync{"fsync", {}};
        for (Method& oMethod : vecMethods) {
            if (oMethod.m_sName != "finalise") {
                continue;
            }
            for (Sample& oSample : oMethod.m_vecSamples) {
                Sample oSyncSample = oSample;
                oSyncSample.m_dSeconds = oSample.m_dSyncSeconds;
                oSync.m_vecSamples.push_back(oSyncSample);
                oSample.m_dSeconds -= oSample.m_dSyncSeconds;
            }
        }
        vecMethods.insert(vecMethods.begin() + 1, oSync);

        for (const Method& oMethod : vecMethods) {
            Summarise("size", sLabel, oMethod, uiInput, vecJson);
        }
    }
    if (!DriveRecords(i_oOptions, oWork, vecJson)) {
        return 130;
    }

    if (!i_oOptions.m_sJson.empty()) {
        std::ofstream oOut(i_oOptions.m_sJson, std::ios::trunc);
        oOut << "[\n";
        for (std::size_t i = 0; i < vecJson.size(); ++i) {
            oOut << "  " << vecJson[i] << (i + 1 < vecJson.size() ? ",\n" : "\n");
        }
        oOut << "]\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    g_sSelf = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> vecArgs(argv + 1, argv + argc);
    if (!vecArgs.empty() && vecArgs[0].rfind("--child=", 0) == 0) {
        const std::string sChild = vecArgs[0].substr(8);
        if (sChild == "generate" && vecArgs.size() == 3) {
            return GenerateChild(vecArgs[1], std::strtoull(vecArgs[2].c_str(), nullptr, 10));
        }
        if (sChild == "generate-records" && vecArgs.size() == 4) {
            return GenerateRecordsChild(vecArgs[1], std::strtoull(vecArgs[2].c_str(), nullptr, 10),
                                        vecArgs[3]);
        }
        if (sChild == "finalise" && vecArgs.size() == 3) {
            return FinaliseChild(vecArgs[1], vecArgs[2]);
        }
        if (sChild == "sax" && vecArgs.size() == 3) {
            return SaxChild(vecArgs[1], vecArgs[2]);
        }
        Fail("unknown child " + vecArgs[0]);
    }
    Options oOptions;
    for (const std::string& sArg : vecArgs) {
        const std::size_t uiEquals = sArg.find('=');
        const std::string sName = sArg.substr(0, uiEquals);
        const std::string sValue = uiEquals == std::string::npos ? "" : sArg.substr(uiEquals + 1);
        if (sName == "--sizes") {
            oOptions.m_vecSizes = Split(sValue, ',');
        } else if (sName == "--records") {
            oOptions.m_vecRecordCounts = Split(sValue, ',');
        } else if (sName == "--rounds") {
            oOptions.m_iRounds = std::atoi(sValue.c_str());
        } else if (sName == "--scratch") {
            oOptions.m_sScratch = sValue;
        } else if (sName == "--xmllint-max") {
            oOptions.m_uiXmllintMax = ParseBytes(sValue);
        } else if (sName == "--xmllint-as") {
            oOptions.m_uiXmllintAs = ParseBytes(sValue);
        } else if (sName == "--json") {
            oOptions.m_sJson = sValue;
        } else if (sName == "--wrap") {
            g_vecWrap = Split(sValue, ' ');
        } else {
            std::fprintf(stderr, "usage: bench_finalise [--sizes=1M,100M,1G] [--rounds=N] "
                                 "[--records=100k,1M] [--scratch=DIR] [--xmllint-max=100M] "
                                 "[--xmllint-as=6G] "
                                 "[--json=FILE] [--wrap=COMMAND]\n");
            return 1;
        }
    }
    return Drive(oOptions);
}
