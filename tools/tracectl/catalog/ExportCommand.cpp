// `tracectl export TRACE...`: every record of the traces, one line each, as JSON lines or CSV.
#include "Deciphering.h"
#include "Output.h"
#include "RecordStream.h"
#include "TraceFiles.h"
#include "cipher/CipherKey.h"
#include "common/Commands.h"
#include "common/UserDefaults.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace tracectl {

namespace {

struct ExportOptions {
    std::vector<std::string> m_vecTraces;
    std::string m_sFormat = "jsonl";
    std::string m_sOutput = "-";
    std::string m_sKeyFile;
    bool m_bCsvRaw = false; ///< CSV cells as they stand, formulas and all
};

std::string JsonLine(const std::string& i_sTrace, const TraceRecord& i_oRecord) {
    return "{\"trace\":" + JsonString(i_sTrace) +
           ",\"record\":" + std::to_string(i_oRecord.m_uiIndex) +
           ",\"header\":" + (i_oRecord.m_bHeader ? "true" : "false") +
           ",\"time\":" + JsonString(i_oRecord.m_sTime) +
           ",\"level\":" + JsonString(i_oRecord.m_sLevel) +
           ",\"logger\":" + JsonString(i_oRecord.m_sLogger) +
           ",\"session\":" + JsonString(i_oRecord.m_sSession) +
           ",\"element\":" + JsonString(i_oRecord.m_sElement) +
           ",\"text\":" + JsonString(i_oRecord.m_sText) +
           ",\"attributes\":" + AttributesObject(i_oRecord) +
           ",\"enciphered\":" + (i_oRecord.m_bEnciphered ? "true" : "false") +
           ",\"deciphered\":" + (i_oRecord.m_bEnciphered && i_oRecord.m_bClear ? "true" : "false") +
           ",\"xml\":" + JsonString(i_oRecord.m_sXml) + "}\n";
}

std::string CsvRecord(const std::string& i_sTrace, const TraceRecord& i_oRecord, bool i_bRaw) {
    return CsvLine(
        {i_sTrace, std::to_string(i_oRecord.m_uiIndex), i_oRecord.m_bHeader ? "true" : "false",
         i_oRecord.m_sTime, i_oRecord.m_sLevel, i_oRecord.m_sLogger, i_oRecord.m_sSession,
         i_oRecord.m_sElement, i_oRecord.m_sText, AttributesObject(i_oRecord),
         i_oRecord.m_bEnciphered ? "true" : "false",
         i_oRecord.m_bEnciphered && i_oRecord.m_bClear ? "true" : "false", i_oRecord.m_sXml},
        i_bRaw);
}

int RunExport(const ExportOptions& i_oOptions) {
    std::vector<TraceFile> vecTraces;
    std::vector<std::string> vecMissing;
    CollectTraceFiles(i_oOptions.m_vecTraces, vecTraces, vecMissing);
    int iExit = kExitOk;
    for (const std::string& sMissing : vecMissing) {
        PrintError("cannot read " + sMissing);
        iExit = kExitFailed;
    }
    std::string sError;
    C_RecordDecipherer oDecipherer;
    if (!oDecipherer.Open(i_oOptions.m_sKeyFile, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    C_OutputFile oOutput;
    if (!oOutput.Open(i_oOptions.m_sOutput, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const bool bCsv = i_oOptions.m_sFormat == "csv";
    if (bCsv) {
        oOutput.Write(CsvLine({"trace", "record", "header", "time", "level", "logger", "session",
                               "element", "text", "attributes", "enciphered", "deciphered", "xml"},
                              i_oOptions.m_bCsvRaw));
    }
    for (const TraceFile& oTrace : vecTraces) {
        std::uint64_t uiUndeciphered = 0;
        const bool bRead = ReadTraceRecords(
            oTrace.m_sPath, &oDecipherer,
            [&](const TraceRecord& i_oRecord) {
                if (!i_oRecord.m_bClear) {
                    ++uiUndeciphered;
                }
                oOutput.Write(bCsv ? CsvRecord(oTrace.m_sPath, i_oRecord, i_oOptions.m_bCsvRaw)
                                   : JsonLine(oTrace.m_sPath, i_oRecord));
                return true;
            },
            sError);
        if (!bRead) {
            PrintError(oTrace.m_sPath + ": " + sError);
            iExit = kExitFailed;
        }
        if (uiUndeciphered > 0) {
            PrintWarning(oTrace.m_sPath + ": " + std::to_string(uiUndeciphered) +
                         " enciphered records do not decipher with this key; exported as they "
                         "stand");
        }
    }
    if (!oOutput.Close(sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    return iExit;
}

} // namespace

void AddExportCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<ExportOptions>();
    CLI::App* pCommand = io_oApp.add_subcommand(
        "export", "Write every record of traces as one line each (JSON lines or CSV)");
    pCommand
        ->add_option("TRACE", pOptions->m_vecTraces,
                     "Trace files, directories of traces, registry files")
        ->type_name("FILE")
        ->required();
    DefaultFromUser(*pCommand,
                    pCommand->add_option("-o,--format", pOptions->m_sFormat, "Format of the lines")
                        ->check(CLI::IsMember({"jsonl", "csv"}))
                        ->capture_default_str(),
                    UserSetting::Output);
    pCommand->add_flag("--csv-raw", pOptions->m_bCsvRaw,
                       "CSV cells as they stand, even those a spreadsheet evaluates");
    pCommand->add_option("--output", pOptions->m_sOutput, "File to write, or - for standard output")
        ->type_name("FILE")
        ->capture_default_str();
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    pCommand->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunExport(*pOptions); });
}

} // namespace tracectl
