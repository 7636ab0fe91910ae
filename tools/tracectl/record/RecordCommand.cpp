// `tracectl record`: its command line, checked and given its defaults before the run
// (RecordRun.h) traces anything.
#include "CipherKey.h"
#include "RecordOptions.h"
#include "RecordRun.h"
#include "ScriptReader.h"
#include "StandardStreams.h"
#include "common/Commands.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

namespace tracectl {

namespace {

// An empty vehicle field stands for the library's placeholder, so that the file name and the
// last header record name the same vehicle.
void ApplyVehicleDefaults(RecordOptions& io_oOptions) {
    // Each entry pairs a pointer into io_oOptions with its placeholder, so the assignment in the
    // loop writes straight into the caller's options. A field given as an empty string, as with
    // --brand "", is replaced just as one never set would be.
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

// Checks the options in order and stops at the first problem, so one message is reported at a
// time. It also changes them: empty vehicle fields get their placeholders and m_uiKeep is filled
// from m_sKeep, so it has to succeed before RunRecord reads either.
bool CheckOptions(RecordOptions& io_oOptions, std::string& o_sError) {
    if (io_oOptions.m_sPattern.empty()) {
        o_sError = "--pattern: the file name pattern is empty (every trace would be named "
                   "'.xml')";
        return false;
    }
    // The script defaults to "-", so '--config -' is refused even when no script was named: the
    // one input cannot be read twice.
    if (IsStandardStream(io_oOptions.m_sConfigFile) && IsStandardStream(io_oOptions.m_sScript)) {
        o_sError = "--config - and the script cannot both be standard input";
        return false;
    }
    // Done ahead of the CheckText loop below, so that the texts checked are the ones the run will
    // use.
    ApplyVehicleDefaults(io_oOptions);
    if (io_oOptions.m_sKeep == "inf") {
        io_oOptions.m_uiKeep = C_TraceManager::INF;
    } else if (!io_oOptions.m_sKeep.empty()) {
        const std::string& sKeep = io_oOptions.m_sKeep;
        // Ten digits at most keep std::stoull from throwing on overflow: the largest, 9999999999,
        // fits 64 bits. The digit test is needed because std::stoull would read "12a" as 12 and
        // accept a sign, as in "-1".
        const bool bDigits =
            sKeep.size() <= 10 && sKeep.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long long ullKeep = bDigits ? std::stoull(sKeep) : 0;
        // The range is compared in 64 bits, before the cast to 32 bits below could cut a large
        // number down to a small one.
        if (!bDigits || ullKeep > C_TraceManager::INF) {
            o_sError = "--keep: '" + sKeep + "' is neither a number of files nor 'inf'";
            return false;
        }
        // '--keep 0' and no --keep both leave m_uiKeep at 0; only a non-empty m_sKeep tells them
        // apart.
        io_oOptions.m_uiKeep = static_cast<std::uint32_t>(ullKeep);
    }
    // Only this direction is refused: handling 2 without an upload directory passes.
    if (!io_oOptions.m_sUploadDir.empty() && io_oOptions.m_iHandling != TRACE_FILE_UPLOAD) {
        o_sError = "--upload-dir needs --handling 2";
        return false;
    }
    // The option name is kept beside each text so that the message can start with it, as in
    // "--vin: " and the problem found.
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

} // namespace

namespace {

// The trace manager enciphers with the key it was built with, and a host cannot give it
// another: a key that the key rule chooses (TRACECTL_KEY_FILE) is refused unless it is that
// key, rather than ignored, so that no trace is enciphered with a key its reader does not expect.
bool CheckEncipherKey(std::string& o_sError) {
    // Two keys are compared by fingerprint: the one the key rule chooses and a default-constructed
    // one, which stands for the build's own. A key file holding the same key therefore passes.
    C_CipherKey oChosen;
    if (!ChooseKey("", oChosen, o_sError)) {
        return false;
    }
    const C_CipherKey oBuilt;
    if (oChosen.Fingerprint() != oBuilt.Fingerprint()) {
        o_sError = "record --encipher enciphers with " + oBuilt.Describe() + " only; " +
                   kKeyFileVariable + " names " + oChosen.Describe() +
                   " (unset it, or decipher the trace with this build's key)";
        return false;
    }
    return true;
}

} // namespace

// Registers the subcommand and returns; nothing is checked or traced until CLI11 has parsed the
// arguments and runs the callback. io_iExitCode is captured by reference, so it must outlive the
// parsing.
void AddRecordCommand(CLI::App& io_oApp, int& io_iExitCode) {
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned. The callback's copy of the shared pointer keeps them alive as long as the
    // subcommand holds the callback.
    auto pOptions = std::make_shared<RecordOptions>();
    RecordOptions& oOptions = *pOptions;
    CLI::App* pRecord = io_oApp.add_subcommand(
        "record", "Run one whole trace from a script and print the finished trace file's path");
    // The option pointers kept here and below let the callback ask with count() whether an option
    // was given, which the stored value alone cannot tell.
    CLI::Option* pScript =
        pRecord
            ->add_option(
                "SCRIPT", oOptions.m_sScript,
                "The trace script; '-' or none for standard input (a pipe is traced as it arrives)")
            ->type_name("FILE");
    pRecord
        ->add_option("--config", oOptions.m_sConfigFile,
                     "log4cxx configuration file (default: the built-in one, writing into "
                     "<trace-dir>/.logs)")
        ->type_name("FILE");
    pRecord
        ->add_option("--trace-dir", oOptions.m_sTraceDir,
                     "Directory of the finished trace files, created when missing")
        ->type_name("DIR")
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
    // Read as text because 'inf' is allowed; CheckOptions turns it into a number.
    pRecord->add_option("--keep", oOptions.m_sKeep,
                        "Number of trace files the registry keeps, or 'inf' (default 100)");
    pRecord
        ->add_option("--registry", oOptions.m_sRegistry,
                     "Registry file (default <trace-dir>/registry.xml)")
        ->type_name("FILE");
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
    pRecord
        ->add_option("--upload-dir", oOptions.m_sUploadDir,
                     "With --handling 2: copy the finished file here as <upload name>.xml")
        ->type_name("DIR");
    pRecord->add_flag("--verbose", oOptions.m_bVerbose,
                      "Write the diagnostic stream to standard error");
    CLI::Option* pSpeed =
        pRecord
            ->add_option("--speed", oOptions.m_dSpeed,
                         "Play timed lines N times faster (0.5: half as fast); each record keeps "
                         "its line's time")
            ->check(CLI::Validator(
                [](std::string& i_sValue) {
                    char* pEnd = nullptr;
                    const double dSpeed = std::strtod(i_sValue.c_str(), &pEnd);
                    // An empty string from a validator means the value is accepted. "2x" fails
                    // because parsing stops at the 'x', an empty value because nothing was read,
                    // and "nan" because it satisfies neither comparison.
                    return pEnd != i_sValue.c_str() && *pEnd == '\0' && dSpeed >= 0.001 &&
                                   dSpeed <= 1000000
                               ? std::string()
                               : "expected a speed from 0.001 to 1000000";
                },
                "N", "speed"));
    CLI::Option* pNoWait = pRecord->add_flag(
        "--no-wait", oOptions.m_bNoWait,
        "Play timed lines without waiting for their times; each record keeps its line's time");
    // Giving both makes the parsing fail, so the callback never sees the two together.
    pSpeed->excludes(pNoWait);
    pRecord->callback([pOptions, pRecord, pScript, pDateFormat, pHeaderStart, pHeaderEnd, pSpeed,
                       pNoWait, &io_iExitCode]() {
        // Nothing to wait for: a person at a terminal who gave no script wants to know how.
        if (pScript->count() == 0 && ::isatty(STDIN_FILENO) == 1) {
            // A '-' written out counts as a given script, so it gets past this test and reads from
            // the terminal.
            PrintError("no script given, and standard input is a terminal");
            std::cerr << pRecord->help("tracectl");
            io_iExitCode = kExitUsage;
            return;
        }
        pOptions->m_bDateFormat = pDateFormat->count() > 0;
        pOptions->m_bHeaderStart = pHeaderStart->count() > 0;
        pOptions->m_bHeaderEnd = pHeaderEnd->count() > 0;
        // '--speed 1' keeps the written pace but still switches the records to their lines' times.
        pOptions->m_bLineTimes = pSpeed->count() > 0 || pNoWait->count() > 0;
        std::string sError;
        // The key is looked at only with --encipher, so an unsuitable key file does not stop a
        // plain trace.
        if (pOptions->m_bEncipher && !CheckEncipherKey(sError)) {
            PrintError(sError);
            io_iExitCode = kExitUsage;
            return;
        }
        if (!CheckOptions(*pOptions, sError)) {
            PrintError(sError);
            io_iExitCode = kExitUsage;
            return;
        }
        io_iExitCode = RunRecord(*pOptions);
    });
}

} // namespace tracectl
