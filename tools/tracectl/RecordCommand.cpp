// `tracectl record`: checks the command line and the script, runs one whole trace and says
// where its finished file is, or plainly why there is none.
#include "BuiltInConfiguration.h"
#include "Commands.h"
#include "DiagnosticWatch.h"
#include "HostCallbacks.h"
#include "RecordOptions.h"
#include "ScriptReader.h"
#include "TraceRun.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

namespace fs = std::filesystem;

namespace tracectl {

namespace {

std::string Absolute(const std::string& i_sPath) {
    std::error_code oError;
    fs::path oPath = fs::absolute(i_sPath, oError).lexically_normal();
    std::string sPath = oPath.string();
    while (sPath.size() > 1 && sPath.back() == '/') {
        sPath.pop_back();
    }
    return sPath;
}

bool MakeDirectory(const std::string& i_sPath, const std::string& i_sWhat, std::string& o_sError) {
    std::error_code oError;
    fs::create_directories(i_sPath, oError);
    if (oError || !fs::is_directory(i_sPath, oError)) {
        o_sError = "cannot make the " + i_sWhat + " " + i_sPath +
                   (oError ? ": " + oError.message() : std::string());
        return false;
    }
    if (::access(i_sPath.c_str(), W_OK) != 0) {
        o_sError = "cannot write into the " + i_sWhat + " " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The manager rewrites the registry file when it is destroyed: a file that is no registry
// would be lost, so it is refused before anything is traced.
bool CheckRegistryFile(const std::string& i_sPath, std::string& o_sError) {
    std::ifstream oFile(i_sPath, std::ios::binary);
    if (!oFile.is_open()) {
        return true;
    }
    std::string sStart(64, '\0');
    oFile.read(&sStart[0], static_cast<std::streamsize>(sStart.size()));
    sStart.resize(static_cast<std::size_t>(oFile.gcount()));
    const std::size_t uiFirst = sStart.find_first_not_of(" \t\r\n");
    if (uiFirst != std::string::npos && sStart.compare(uiFirst, 5, "<fifo") != 0) {
        o_sError = "the registry file " + i_sPath +
                   " is not a trace file registry (it would be overwritten)";
        return false;
    }
    return true;
}

bool CheckOptions(RecordOptions& io_oOptions, std::string& o_sError) {
    if (io_oOptions.m_sKeep == "inf") {
        io_oOptions.m_uiKeep = C_TraceManager::INF;
    } else if (!io_oOptions.m_sKeep.empty()) {
        const std::string& sKeep = io_oOptions.m_sKeep;
        const bool bDigits =
            sKeep.size() <= 10 && sKeep.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long long ullKeep = bDigits ? std::stoull(sKeep) : 0;
        if (!bDigits || ullKeep > C_TraceManager::INF) {
            o_sError = "--keep: '" + sKeep + "' is neither a number of files nor 'inf'";
            return false;
        }
        io_oOptions.m_uiKeep = static_cast<std::uint32_t>(ullKeep);
    }
    if (!io_oOptions.m_sUploadDir.empty() && io_oOptions.m_iHandling != TRACE_FILE_UPLOAD) {
        o_sError = "--upload-dir needs --handling 2";
        return false;
    }
    const std::pair<const char*, const std::string*> aTexts[] = {
        {"--brand", &io_oOptions.m_sBrand},
        {"--internal-name", &io_oOptions.m_sInternalName},
        {"--vin", &io_oOptions.m_sVIN},
        {"--header-start", &io_oOptions.m_sHeaderStart},
        {"--header-end", &io_oOptions.m_sHeaderEnd}};
    for (const auto& oText : aTexts) {
        std::string sProblem;
        if (!CheckText(*oText.second, sProblem)) {
            o_sError = std::string(oText.first) + ": " + sProblem;
            return false;
        }
    }
    if (!io_oOptions.m_sConfigFile.empty()) {
        std::ifstream oConfig(io_oOptions.m_sConfigFile);
        if (!oConfig.is_open()) {
            o_sError = "cannot read the configuration file " + io_oOptions.m_sConfigFile;
            return false;
        }
        io_oOptions.m_sConfigFile = Absolute(io_oOptions.m_sConfigFile);
    }
    return true;
}

bool ReadScriptFile(const std::string& i_sScript, std::vector<ScriptLine>& o_vecLines,
                    std::string& o_sError) {
    if (i_sScript == "-") {
        return ReadScript(std::cin, "<stdin>", o_vecLines, o_sError);
    }
    std::ifstream oFile(i_sScript, std::ios::binary);
    if (!oFile.is_open()) {
        o_sError = "cannot open the script " + i_sScript + ": " + std::strerror(errno);
        return false;
    }
    return ReadScript(oFile, i_sScript, o_vecLines, o_sError);
}

// The trace directory, the registry's directory and the upload directory, made absolute and
// created: a registry entry with a relative path would be dropped when the registry is next
// loaded from another directory.
bool PrepareDirectories(RecordOptions& io_oOptions, std::string& o_sError) {
    io_oOptions.m_sTraceDir = Absolute(io_oOptions.m_sTraceDir);
    if (!MakeDirectory(io_oOptions.m_sTraceDir, "trace directory", o_sError)) {
        return false;
    }
    io_oOptions.m_sRegistry = io_oOptions.m_sRegistry.empty()
                                  ? io_oOptions.m_sTraceDir + "/registry.xml"
                                  : Absolute(io_oOptions.m_sRegistry);
    if (!MakeDirectory(fs::path(io_oOptions.m_sRegistry).parent_path().string(),
                       "registry directory", o_sError) ||
        !CheckRegistryFile(io_oOptions.m_sRegistry, o_sError)) {
        return false;
    }
    if (!io_oOptions.m_sUploadDir.empty()) {
        io_oOptions.m_sUploadDir = Absolute(io_oOptions.m_sUploadDir);
        return MakeDirectory(io_oOptions.m_sUploadDir, "upload directory", o_sError);
    }
    return true;
}

std::set<std::string> UnresolvedFolders(const std::string& i_sTraceDir) {
    std::set<std::string> setFolders;
    std::error_code oError;
    for (fs::directory_iterator it(i_sTraceDir, oError), itEnd; !oError && it != itEnd;
         it.increment(oError)) {
        if (it->path().extension() == ".unresolved" && it->is_directory(oError)) {
            setFolders.insert(it->path().string());
        }
    }
    return setFolders;
}

// What the run produced, said on standard output (the path) and standard error (the rest).
int Report(const RecordOptions& i_oOptions, const TraceResult& i_oResult,
           const DiagnosticWatch& i_oWatch, const std::set<std::string>& i_setUnresolvedBefore) {
    for (const std::string& sLogger : i_oResult.m_vecSilentLoggers) {
        PrintWarning("the configuration has no logger '" + sLogger +
                     "' that takes messages: its messages were dropped");
    }
    const HandOver& oHandOver = CurrentHandOver();
    std::string sFinished = oHandOver.m_sPublished;
    if (sFinished.empty() && !i_oResult.m_sRegistered.empty() &&
        C_TraceManager::FileExists(i_oResult.m_sRegistered)) {
        sFinished = i_oResult.m_sRegistered;
        PrintWarning("the trace file was registered but not published: an older trace file "
                     "that the registry let go could not be deleted");
    }
    if (!sFinished.empty()) {
        std::cout << sFinished << std::endl;
        if (!oHandOver.m_sUploadError.empty()) {
            PrintError("upload failed: " + oHandOver.m_sUploadError);
            return kExitFailed;
        }
        if (!oHandOver.m_sUploaded.empty()) {
            std::cerr << "tracectl: uploaded as " << oHandOver.m_sUploaded << std::endl;
        }
        return kExitOk;
    }
    if (i_oOptions.m_iHandling < TRACE_FILE_LOCAL || i_oOptions.m_iHandling > TRACE_FILE_PUBLISH) {
        std::cerr << "tracectl: file handling " << i_oOptions.m_iHandling
                  << " produces no finished trace file; the log files were deleted" << std::endl;
        return kExitOk;
    }

    std::string sWhy = "no finished trace file was produced: ";
    std::string sKept = i_oWatch.KeptFolder();
    if (sKept.empty()) {
        for (const std::string& sFolder : UnresolvedFolders(i_oOptions.m_sTraceDir)) {
            if (i_setUnresolvedBefore.count(sFolder) == 0) {
                sKept = sFolder;
            }
        }
    }
    if (!sKept.empty() || !i_oWatch.LeftInPlace().empty()) {
        sWhy += "the trace could not be assembled into one XML file";
        if (!i_oWatch.FirstError().empty()) {
            sWhy += " (" + i_oWatch.FirstError() + ")";
        }
        sWhy += sKept.empty() ? "; its records were left in the log directory"
                              : "; its records are kept in " + sKept;
    } else {
        sWhy += "the trace manager gave no reason; run again with --verbose to see its "
                "diagnostic lines";
    }
    PrintError(sWhy);
    return kExitFailed;
}

int RunRecord(RecordOptions& io_oOptions) {
    std::string sError;
    if (!CheckOptions(io_oOptions, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    // The whole script is checked before anything is made or traced.
    std::vector<ScriptLine> vecLines;
    if (!ReadScriptFile(io_oOptions.m_sScript, vecLines, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    if (!PrepareDirectories(io_oOptions, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    BuiltInConfiguration oBuiltIn;
    std::string sConfigFile = io_oOptions.m_sConfigFile;
    if (sConfigFile.empty()) {
        if (!oBuiltIn.Create(sError)) {
            PrintError(sError);
            return kExitFailed;
        }
        sConfigFile = oBuiltIn.File();
    }

    const std::set<std::string> setUnresolvedBefore = UnresolvedFolders(io_oOptions.m_sTraceDir);
    DiagnosticWatch oWatch(io_oOptions.m_bVerbose);
    TraceResult oResult;
    try {
        oResult = RunTrace(io_oOptions, sConfigFile, vecLines);
    } catch (const std::exception& e) {
        oWatch.Flush();
        PrintError(std::string("the trace manager failed: ") + e.what());
        return kExitFailed;
    }
    oWatch.Flush();
    if (!oResult.m_bCipherOpened) {
        PrintError("the cipher library cannot be opened; nothing was traced");
        return kExitFailed;
    }
    if (!oResult.m_bActivated) {
        PrintError("the trace did not start; nothing was traced");
        return kExitFailed;
    }
    int iExitCode = Report(io_oOptions, oResult, oWatch, setUnresolvedBefore);
    if (oWatch.RegistryNotSaved()) {
        PrintError("the registry file " + io_oOptions.m_sRegistry + " could not be saved");
        iExitCode = kExitFailed;
    }
    if (!oBuiltIn.Directory().empty() && !oBuiltIn.Remove()) {
        PrintWarning("log files were left in " + oBuiltIn.Directory());
    }
    return iExitCode;
}

} // namespace

void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<RecordOptions>();
    RecordOptions& oOptions = *pOptions;
    CLI::App* pRecord = io_oApp.add_subcommand(
        "record", "Run one whole trace from a script and print the finished trace file's path");
    pRecord->add_option("SCRIPT", oOptions.m_sScript,
                        "The trace script; '-' or none for standard input");
    pRecord->add_option("--config", oOptions.m_sConfigFile,
                        "log4cxx configuration file (default: the built-in one, writing into a "
                        "private temporary directory)");
    pRecord
        ->add_option("--trace-dir", oOptions.m_sTraceDir,
                     "Directory of the finished trace files, created when missing")
        ->capture_default_str();
    pRecord
        ->add_option("--pattern", oOptions.m_sPattern,
                     "Trace file name: %B brand, %V internal name, %D date")
        ->capture_default_str();
    CLI::Option* pDateFormat =
        pRecord->add_option("--date-format", oOptions.m_sDateFormat,
                            "Date format of %D (default %Y-%m-%d_%Hh-%Mm-%Ss, local time)");
    pRecord
        ->add_option("--handling", oOptions.m_iHandling,
                     "File handling: 1 or 3 finish the file, 2 also uploads it, any other "
                     "value deletes the log files only")
        ->capture_default_str();
    pRecord->add_option("--keep", oOptions.m_sKeep,
                        "Number of trace files the registry keeps, or 'inf' (default 100)");
    pRecord->add_option("--registry", oOptions.m_sRegistry,
                        "Registry file (default <trace-dir>/registry.xml)");
    pRecord->add_flag("--encipher", oOptions.m_bEncipher, "Encipher every message and alert");
    pRecord->add_option("--style-sheet", oOptions.m_sStyleSheet,
                        "Any name: the trace file then refers to the style sheet EngineViewer.xsl");
    pRecord->add_option("--brand", oOptions.m_sBrand, "Vehicle brand (%B; default VehBrand)");
    pRecord->add_option("--internal-name", oOptions.m_sInternalName,
                        "Vehicle internal name (%V; default VehIntName)");
    pRecord->add_option("--vin", oOptions.m_sVIN,
                        "Vehicle identification number, first part of the upload name");
    CLI::Option* pHeaderStart =
        pRecord->add_option("--header-start", oOptions.m_sHeaderStart,
                            "First header record (default <TraceStart date=... utc=... "
                            "timeZone=... tool=\"tracectl\"/>)");
    CLI::Option* pHeaderEnd = pRecord->add_option(
        "--header-end", oOptions.m_sHeaderEnd,
        "Last header record (default <TraceEnd utc=... brand=... internalName=... vin=.../>)");
    pRecord->add_option("--upload-dir", oOptions.m_sUploadDir,
                        "With --handling 2: copy the finished file here as <upload name>.xml");
    pRecord->add_flag("--verbose", oOptions.m_bVerbose,
                      "Write the diagnostic stream to standard error");
    pRecord->callback([pOptions, pDateFormat, pHeaderStart, pHeaderEnd, &io_iExitCode]() {
        pOptions->m_bDateFormat = pDateFormat->count() > 0;
        pOptions->m_bHeaderStart = pHeaderStart->count() > 0;
        pOptions->m_bHeaderEnd = pHeaderEnd->count() > 0;
        io_iExitCode = RunRecord(*pOptions);
    });
}

} // namespace tracectl
