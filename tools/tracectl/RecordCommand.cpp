// `tracectl record`: checks the command line and the script, runs one whole trace and says
// where its finished file is, or plainly why there is none.
#include "BuiltInConfiguration.h"
#include "CarriedRecords.h"
#include "Commands.h"
#include "DiagnosticWatch.h"
#include "HostCallbacks.h"
#include "LogSlot.h"
#include "RecordOptions.h"
#include "RegistryCheck.h"
#include "ScriptReader.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "TraceRun.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace tracectl {

namespace {

// Works on the text of the path alone, so the path need not exist yet. Normalising can leave a
// slash at the end ("logs/old/.." becomes "logs/"), and the loop takes it off, since callers
// append "/registry.xml" or ask for the parent directory. From /home/u, "traces/" gives
// "/home/u/traces". The size test keeps the root "/" from becoming an empty string.
std::string Absolute(const std::string& i_sPath) {
    std::error_code oError;
    fs::path oPath = fs::absolute(i_sPath, oError).lexically_normal();
    std::string sPath = oPath.string();
    while (sPath.size() > 1 && sPath.back() == '/') {
        sPath.pop_back();
    }
    return sPath;
}

// Accepts a directory that already exists as well as one it has to create. On failure o_sError
// holds a whole sentence built from i_sWhat, such as "cannot write into the trace directory ...",
// so callers pass it on unchanged.
bool MakeDirectory(const std::string& i_sPath, const std::string& i_sWhat, std::string& o_sError) {
    // The result of create_directories is not used, because it is false both for a failure and for
    // a directory that was already there. The error code and the is_directory test tell these
    // apart.
    std::error_code oError;
    fs::create_directories(i_sPath, oError);
    if (oError || !fs::is_directory(i_sPath, oError)) {
        // The system's reason is added when there is one. When the path turns out to be something
        // other than a directory without an error code, the sentence ends after the path.
        o_sError = "cannot make the " + i_sWhat + " " + i_sPath +
                   (oError ? ": " + oError.message() : std::string());
        return false;
    }
    // An existing directory may belong to someone else. Asking now gives a clear message before
    // the run, instead of a trace that cannot be written at its end.
    if (::access(i_sPath.c_str(), W_OK) != 0) {
        o_sError = "cannot write into the " + i_sWhat + " " + i_sPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The manager rewrites the registry file when it is destroyed: a file that is no registry
// would be lost, so it is refused before anything is traced.
bool CheckRegistryFile(const std::string& i_sPath, std::string& o_sError) {
    // Missing and Empty pass as well as Registry: a first run has no registry file yet, and a
    // blank one holds nothing to lose.
    if (InspectRegistryFile(i_sPath) == E_RegistryText::Other) {
        o_sError = "the registry file " + i_sPath +
                   " is not a trace file registry (it would be overwritten)";
        return false;
    }
    return true;
}

// An empty vehicle field stands for the library's placeholder, so that the file name and the
// last header record name the same vehicle.
void ApplyVehicleDefaults(RecordOptions& io_oOptions) {
    // The pairs hold pointers to the option fields, so the loop below writes into the caller's
    // options and not into copies.
    const std::pair<std::string*, const char*> aFields[] = {
        {&io_oOptions.m_sBrand, kDefaultBrand},
        {&io_oOptions.m_sInternalName, kDefaultInternalName},
        {&io_oOptions.m_sVIN, kDefaultVIN}};
    for (const auto& oField : aFields) {
        if (oField.first->empty()) {
            *oField.first = oField.second;
        }
    }
}

// Checks the values that depend on nothing but the command line and completes some of them: the
// vehicle fields get their defaults and m_uiKeep its number. It creates no file or directory, so a
// refused command line leaves nothing behind. The first problem found ends the check.
bool CheckOptions(RecordOptions& io_oOptions, std::string& o_sError) {
    if (io_oOptions.m_sPattern.empty()) {
        o_sError = "--pattern: the file name pattern is empty (every trace would be named "
                   "'.xml')";
        return false;
    }
    // One input cannot serve two readers: whichever came first would use up the text meant for the
    // other.
    if (IsStandardStream(io_oOptions.m_sConfigFile) && IsStandardStream(io_oOptions.m_sScript)) {
        o_sError = "--config - and the script cannot both be standard input";
        return false;
    }
    // Done before the text checks below, so that they see the values that will really be written.
    ApplyVehicleDefaults(io_oOptions);
    // An empty --keep skips both branches and leaves m_uiKeep as it was.
    if (io_oOptions.m_sKeep == "inf") {
        io_oOptions.m_uiKeep = C_TraceManager::INF;
    } else if (!io_oOptions.m_sKeep.empty()) {
        const std::string& sKeep = io_oOptions.m_sKeep;
        // Ten digits at most keep std::stoull from overflowing: the largest, 9999999999, fits in
        // 64 bits. A sign, a blank or a letter makes this false, so "-1" is refused instead of
        // wrapping round to a huge number.
        const bool bDigits =
            sKeep.size() <= 10 && sKeep.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long long ullKeep = bDigits ? std::stoull(sKeep) : 0;
        // A number of ten digits can still be too large for the 32-bit field, so the limit is
        // compared in 64 bits, before the cast below could cut it.
        if (!bDigits || ullKeep > C_TraceManager::INF) {
            o_sError = "--keep: '" + sKeep + "' is neither a number of files nor 'inf'";
            return false;
        }
        io_oOptions.m_uiKeep = static_cast<std::uint32_t>(ullKeep);
    }
    // Refused because the directory would otherwise be created and then receive no upload, with
    // nothing to tell the user why.
    if (!io_oOptions.m_sUploadDir.empty() && io_oOptions.m_iHandling != TRACE_FILE_UPLOAD) {
        o_sError = "--upload-dir needs --handling 2";
        return false;
    }
    // These texts end up in XML records. Escaping deals with markup characters but not with
    // control characters or broken UTF-8, so such bytes have to be refused here. The option's name
    // is kept beside its value for the error message.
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
    return true;
}

// The configuration file is an input like the script: its absence is the same failure.
// log4cxx reads it by its name, so '-' is copied into a private file that io_oConfig keeps.
bool CheckConfigFile(RecordOptions& io_oOptions, C_InputPath& io_oConfig, std::string& o_sError) {
    // No file given means the built-in configuration, which RunRecord creates later, once the
    // trace directory exists.
    if (io_oOptions.m_sConfigFile.empty()) {
        return true;
    }
    if (!io_oConfig.Prepare(io_oOptions.m_sConfigFile, o_sError)) {
        return false;
    }
    // From here on the option names a file that can be opened by its path, even when the user gave
    // '-'. That file lasts as long as io_oConfig, so the caller must keep io_oConfig until the
    // trace has ended.
    io_oOptions.m_sConfigFile = Absolute(io_oConfig.Path());
    return true;
}

// The trace directory, the registry's directory and the upload directory, made absolute and
// created: a registry entry with a relative path would be dropped when the registry is next
// loaded from another directory.
bool PrepareDirectories(RecordOptions& io_oOptions, std::string& o_sError) {
    // The trace directory comes first because the default registry path is built from its absolute
    // form: "traces" given in /home/u leads to /home/u/traces/registry.xml.
    io_oOptions.m_sTraceDir = Absolute(io_oOptions.m_sTraceDir);
    if (!MakeDirectory(io_oOptions.m_sTraceDir, "trace directory", o_sError)) {
        return false;
    }
    io_oOptions.m_sRegistry = io_oOptions.m_sRegistry.empty()
                                  ? io_oOptions.m_sTraceDir + "/registry.xml"
                                  : Absolute(io_oOptions.m_sRegistry);
    // The registry file itself is not created here, just the directory it lies in. The order of
    // the two tests matters for the message: a directory that cannot be made is reported before
    // the file is looked at.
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

// Taken once before the run and, if needed, once after it; the difference shows what this run left
// behind. A directory that cannot be opened gives an empty set, and an error while reading on ends
// the loop with the folders found so far. A name that is just ".unresolved" has no extension for
// std::filesystem and is passed over.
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
    // These warnings come before the search for a finished file, so they are given for a
    // successful run too.
    for (const std::string& sLogger : i_oResult.m_vecSilentLoggers) {
        PrintWarning("the configuration has no logger '" + sLogger +
                     "' that takes messages: its messages were dropped");
    }
    // The published path takes precedence. The registered one is a fallback, used when nothing was
    // published and the file really exists, so that standard output does not name a file that is
    // gone.
    const HandOver& oHandOver = CurrentHandOver();
    std::string sFinished = oHandOver.m_sPublished;
    if (sFinished.empty() && !i_oResult.m_sRegistered.empty() &&
        C_TraceManager::FileExists(i_oResult.m_sRegistered)) {
        sFinished = i_oResult.m_sRegistered;
        PrintWarning("the trace file was registered but not published: an older trace file "
                     "that the registry let go could not be deleted");
    }
    if (!sFinished.empty()) {
        // The path stands alone on its line of standard output, so a calling shell script can
        // capture it; the other messages of this function go to standard error.
        std::cout << sFinished << std::endl;
        // The finished file exists locally even when its upload failed, so its path has already
        // been printed, but the exit code still reports the failure.
        if (!oHandOver.m_sUploadError.empty()) {
            PrintError("upload failed: " + oHandOver.m_sUploadError);
            return kExitFailed;
        }
        if (!oHandOver.m_sUploaded.empty()) {
            std::cerr << "tracectl: uploaded as " << oHandOver.m_sUploaded << std::endl;
        }
        return kExitOk;
    }
    // With such a handling value, for example 0, no finished file is expected. Its absence is
    // therefore a success and must be sorted out before the failure message below is built.
    if (i_oOptions.m_iHandling < TRACE_FILE_LOCAL || i_oOptions.m_iHandling > TRACE_FILE_PUBLISH) {
        std::cerr << "tracectl: file handling " << i_oOptions.m_iHandling
                  << " produces no finished trace file; the log files were deleted" << std::endl;
        return kExitOk;
    }

    std::string sWhy = "no finished trace file was produced: ";
    // The folder named by the diagnostic stream is preferred. Without it, a folder that was not
    // there before the run is taken as this run's; if several are new, the last in path order is
    // named.
    std::string sKept = i_oWatch.KeptFolder();
    if (sKept.empty()) {
        for (const std::string& sFolder : UnresolvedFolders(i_oOptions.m_sTraceDir)) {
            if (i_setUnresolvedBefore.count(sFolder) == 0) {
                sKept = sFolder;
            }
        }
    }
    // Either sign shows that the records still exist, so the message says where to find them.
    // Without both, no cause is known and the user is sent to --verbose.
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

// Each line of a multi-line error on a line of its own.
void PrintErrors(const std::string& i_sErrors) {
    // The end is included in the loop's condition, so an empty text still prints one line. For
    // "a\nb", of size 3, the first pass prints "a" and moves to 2, the second finds no line end,
    // prints "b" and moves to 4, which ends the loop.
    std::size_t uiStart = 0;
    while (uiStart <= i_sErrors.size()) {
        const std::size_t uiEnd = std::min(i_sErrors.find('\n', uiStart), i_sErrors.size());
        PrintError(i_sErrors.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
    }
}

// The script of a run: read whole (a file) or followed as it arrives (a pipe, a terminal).
struct PlayedScript {
    // For a script file, the whole script before the run starts; for a followed script, the place
    // for the lines played, empty at the start.
    std::vector<ScriptLine> m_vecLines;
    // Null for a script file. RunRecord tests this pointer to tell the two kinds of script apart.
    std::unique_ptr<C_ScriptReader> m_pLive;
    // Points to the two members above once PrepareScript has run, so this object must stay where
    // it is: a copy or a move would leave these pointers aimed at the old one.
    ScriptSource m_oSource;
};

// A script file is checked whole before anything is made or traced; a pipe is played as it
// arrives, so that each record gets the time its line came.
bool PrepareScript(C_InputFile& io_oScript, PlayedScript& o_oScript, std::string& o_sError) {
    if (io_oScript.IsLive()) {
        // The reader goes on using the input's stream during the run, so io_oScript must outlive
        // o_oScript. RunRecord ensures this by declaring the input first.
        o_oScript.m_pLive =
            std::make_unique<C_ScriptReader>(io_oScript.Stream(), io_oScript.Name());
        o_oScript.m_oSource.m_pReader = o_oScript.m_pLive.get();
        o_oScript.m_oSource.m_pPlayed = &o_oScript.m_vecLines;
        return true;
    }
    o_oScript.m_oSource.m_pLines = &o_oScript.m_vecLines;
    return ReadScript(io_oScript.Stream(), io_oScript.Name(), o_oScript.m_vecLines, o_sError);
}

// What the run says of its start; false when the trace did not start.
bool ReportStart(const TraceResult& i_oResult, const DiagnosticWatch& i_oWatch) {
    // Must follow a flush of the watch, or the reason for a failed activation may still be waiting
    // in it.
    if (!i_oResult.m_bCipherOpened) {
        PrintError("the cipher library cannot be opened; nothing was traced");
        return false;
    }
    // Told before the activation test, so that the user learns of the recovered trace even when
    // the new one did not start.
    if (!i_oResult.m_sRecovered.empty()) {
        PrintWarning("an earlier run left records in the log directory; they were finished as " +
                     i_oResult.m_sRecovered);
    }
    if (!i_oResult.m_bActivated) {
        PrintError(
            "the trace did not start" +
            (i_oWatch.NotStarted().empty() ? std::string() : " (" + i_oWatch.NotStarted() + ")") +
            "; nothing was traced");
        return false;
    }
    return true;
}

// A followed script's malformed lines and a cut-short read make the run fail, though its good
// lines were traced.
int ReportLiveScript(const RecordOptions& i_oOptions, const C_ScriptReader& i_oLive,
                     int i_iExitCode) {
    // A code that already reports a failure is kept; the script's own faults replace kExitOk
    // alone. With both faults after a good trace, the malformed lines set kExitUsage and the
    // failed read leaves it so.
    int iExitCode = i_iExitCode;
    if (i_oLive.ErrorCount() > 0) {
        // The reader may count more errors than it keeps texts for. With 120 counted and 100 kept,
        // the message speaks of 20 more.
        if (i_oLive.ErrorCount() > i_oLive.Errors().size()) {
            PrintError(i_oLive.Name() + ": " +
                       std::to_string(i_oLive.ErrorCount() - i_oLive.Errors().size()) +
                       " more malformed lines");
        }
        PrintError("the malformed lines of the script were not traced");
        iExitCode = iExitCode == kExitOk ? kExitUsage : iExitCode;
    }
    if (i_oLive.ReadFailed()) {
        PrintError(CannotRead(i_oOptions.m_sScript, "the script was cut short"));
        iExitCode = iExitCode == kExitOk ? kExitNoInput : iExitCode;
    }
    return iExitCode;
}

// Goes from checks that leave nothing behind to steps that do: options, configuration, script,
// directories, log slot, then the trace itself. A bad option or script file is thus refused before
// a trace directory is made. Each early return gives its own exit code, and the objects declared
// so far clean up through their destructors, in reverse order of declaration.
int RunRecord(RecordOptions& io_oOptions) {
    std::string sError;
    if (!CheckOptions(io_oOptions, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    // Declared at this level, not inside the check, because the private copy of a configuration
    // read from '-' has to last until RunTrace is done with it.
    C_InputPath oConfig;
    if (!CheckConfigFile(io_oOptions, oConfig, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    C_InputFile oScript;
    if (!oScript.Open(io_oOptions.m_sScript, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    PlayedScript oPlayed;
    if (!PrepareScript(oScript, oPlayed, sError)) {
        PrintErrors(sError);
        return kExitUsage;
    }
    // A reference and not a copy: a followed script may still fill the vector during the run, and
    // the reports below need its final content.
    const std::vector<ScriptLine>& vecLines = oPlayed.m_vecLines;
    if (!PrepareDirectories(io_oOptions, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    // Held until the built-in configuration and its emptied log directory are gone.
    C_LogSlot oSlot;
    BuiltInConfiguration oBuiltIn;
    std::string sConfigFile = io_oOptions.m_sConfigFile;
    // A configuration given by the user decides itself where its logs go, so the slot and the
    // built-in files are needed in this case alone. The slot must be taken first, since Create
    // works in the directory it provides.
    if (sConfigFile.empty()) {
        // Beside the traces, not in a temporary folder: the next run finds what a killed one
        // left there and finishes it.
        if (!oSlot.Take(io_oOptions.m_sTraceDir, sError) ||
            !oBuiltIn.Create(oSlot.Directory(), sError)) {
            PrintError(sError);
            return kExitFailed;
        }
        sConfigFile = oBuiltIn.File();
    }

    // Has to be read before RunTrace, or a folder kept by this run would count as an old one and
    // Report would not name it.
    const std::set<std::string> setUnresolvedBefore = UnresolvedFolders(io_oOptions.m_sTraceDir);
    // Installed before the trace starts, because the reasons for a failed activation and the news
    // of recovered records arrive during activation.
    DiagnosticWatch oWatch(io_oOptions.m_bVerbose);
    CatchStopSignals();
    // A signal caught since the line above no longer ends the process by itself, so it is looked
    // for once more before anything is traced.
    if (StopSignal() != 0) {
        PrintError(std::string("interrupted by ") + StopSignalName(StopSignal()) +
                   " before the trace started; nothing was traced");
        // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
        return 128 + StopSignal();
    }
    TraceResult oResult;
    try {
        oResult = RunTrace(io_oOptions, sConfigFile, oPlayed.m_oSource);
    } catch (const std::exception& e) {
        // The pending diagnostic lines go out first, so that in verbose mode they stand before the
        // error they may explain.
        oWatch.Flush();
        PrintError(std::string("the trace manager failed: ") + e.what());
        return kExitFailed;
    }
    // The reports below ask the watch what it has picked out; a last line still waiting for its
    // line end would be missing from the answers.
    oWatch.Flush();
    if (!ReportStart(oResult, oWatch)) {
        return kExitFailed;
    }
    // Read once and kept, so that the warning and the exit code agree even if another signal
    // arrives while the results are being reported.
    const int iStopSignal = StopSignal();
    if (iStopSignal != 0) {
        // The total is known for a script file alone: "after 12 of 40 script lines" there, "after
        // 12 script lines" for a followed script.
        PrintWarning(std::string("interrupted by ") + StopSignalName(iStopSignal) + " after " +
                     std::to_string(oResult.m_uiLinesPlayed) +
                     (oPlayed.m_pLive != nullptr ? std::string()
                                                 : " of " + std::to_string(vecLines.size())) +
                     " script lines: the trace was finished with what was recorded");
    }
    int iExitCode = Report(io_oOptions, oResult, oWatch, setUnresolvedBefore);
    // This overrides a success: the trace file may be finished and its path printed, but the
    // registry on disk does not reflect the change.
    if (oWatch.RegistryNotSaved()) {
        PrintError("the registry file " + io_oOptions.m_sRegistry + " could not be saved");
        iExitCode = kExitFailed;
    }
    WarnCarriedRecords(oWatch.CarriedRecords(), CurrentHandOver().m_sPublished, io_oOptions,
                       vecLines);
    // An empty name means that no built-in log directory was set up, so there is nothing to
    // remove. Removal waits until here because the trace and its reports are finished by now.
    const std::string sLogDirectory = oBuiltIn.LogDirectory();
    if (!sLogDirectory.empty() && !oBuiltIn.Remove()) {
        PrintWarning("log files were left in " + sLogDirectory);
    }
    // Comes after the other results so that it can see whether the run has already failed, and
    // change the code only if it has not.
    if (oPlayed.m_pLive != nullptr) {
        iExitCode = ReportLiveScript(io_oOptions, *oPlayed.m_pLive, iExitCode);
    }
    // The conventional code of a process ended by the signal, once the trace is safe.
    return iStopSignal != 0 ? 128 + iStopSignal : iExitCode;
}

} // namespace

// Sets up the options and the callback; the trace itself runs later, while CLI11 parses the
// command line. The result goes into io_iExitCode, which is captured by reference and must
// therefore outlive the parsing.
void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode) {
    // CLI11 writes into these fields after this function has returned. The callback's copy of the
    // shared pointer keeps them alive until then, which a local object could not do.
    auto pOptions = std::make_shared<RecordOptions>();
    RecordOptions& oOptions = *pOptions;
    CLI::App* pRecord = io_oApp.add_subcommand(
        "record", "Run one whole trace from a script and print the finished trace file's path");
    CLI::Option* pScript = pRecord->add_option(
        "SCRIPT", oOptions.m_sScript,
        "The trace script; '-' or none for standard input (a pipe is traced as it arrives)");
    pRecord->add_option("--config", oOptions.m_sConfigFile,
                        "log4cxx configuration file (default: the built-in one, writing into "
                        "<trace-dir>/.logs)");
    pRecord
        ->add_option("--trace-dir", oOptions.m_sTraceDir,
                     "Directory of the finished trace files, created when missing")
        ->capture_default_str();
    pRecord
        ->add_option("--pattern", oOptions.m_sPattern,
                     "Trace file name: %B brand, %V internal name, %D date")
        ->capture_default_str();
    // This pointer and those of the two header options are kept so that the callback can ask
    // whether the option was given at all.
    CLI::Option* pDateFormat =
        pRecord->add_option("--date-format", oOptions.m_sDateFormat,
                            "Date format of %D (default %Y-%m-%d_%Hh-%Mm-%Ss, local time)");
    pRecord
        ->add_option("--handling", oOptions.m_iHandling,
                     "File handling: 1 or 3 finish the file, 2 also uploads it, any other "
                     "value deletes the log files only")
        ->capture_default_str();
    // Taken as text because 'inf' is allowed beside numbers; CheckOptions turns it into m_uiKeep.
    pRecord->add_option("--keep", oOptions.m_sKeep,
                        "Number of trace files the registry keeps, or 'inf' (default 100)");
    pRecord->add_option("--registry", oOptions.m_sRegistry,
                        "Registry file (default <trace-dir>/registry.xml)");
    pRecord->add_flag("--encipher", oOptions.m_bEncipher, "Encipher every message and alert");
    pRecord->add_option("--style-sheet", oOptions.m_sStyleSheet,
                        "Any name: the trace file then refers to the style sheet EngineViewer.xsl");
    pRecord->add_option("--brand", oOptions.m_sBrand, "Vehicle brand (%B)")->capture_default_str();
    pRecord->add_option("--internal-name", oOptions.m_sInternalName, "Vehicle internal name (%V)")
        ->capture_default_str();
    pRecord
        ->add_option("--vin", oOptions.m_sVIN,
                     "Vehicle identification number, first part of the upload name")
        ->capture_default_str();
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
    pRecord->callback(
        [pOptions, pRecord, pScript, pDateFormat, pHeaderStart, pHeaderEnd, &io_iExitCode]() {
            // Nothing to wait for: a person at a terminal who gave no script wants to know how.
            if (pScript->count() == 0 && ::isatty(STDIN_FILENO) == 1) {
                PrintError("no script given, and standard input is a terminal");
                std::cerr << pRecord->help("tracectl");
                io_iExitCode = kExitUsage;
                return;
            }
            // The count tells an option given with an empty value from one left out, which the
            // string alone cannot: --header-start "" sets the flag although the text is empty.
            pOptions->m_bDateFormat = pDateFormat->count() > 0;
            pOptions->m_bHeaderStart = pHeaderStart->count() > 0;
            pOptions->m_bHeaderEnd = pHeaderEnd->count() > 0;
            io_iExitCode = RunRecord(*pOptions);
        });
}

} // namespace tracectl
