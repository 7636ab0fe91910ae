// `tracectl export TRACE...`: every record of the traces, one line each, as JSON lines or CSV.
#include "CipherKey.h"
#include "Output.h"
#include "OutputWriter.h"
#include "RecordJson.h"
#include "TraceFiles.h"
#include "TraceRecords.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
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
           ",\"record\":" + std::to_string(i_oRecord.m_uiIndex) + "," +
           RecordMembers(i_oRecord, true) + "}\n";
}

std::string CsvRecord(const std::string& i_sTrace, const TraceRecord& i_oRecord, bool i_bRaw) {
    const auto Flag = [](bool i_bValue) { return std::string(i_bValue ? "true" : "false"); };
    return CsvLine({i_sTrace, std::to_string(i_oRecord.m_uiIndex), Flag(i_oRecord.m_bHeader),
                    i_oRecord.m_sTime, i_oRecord.m_sLevel, i_oRecord.m_sLogger,
                    i_oRecord.m_sSession, i_oRecord.m_sThread, i_oRecord.m_sLocation,
                    i_oRecord.m_sElement, i_oRecord.m_sText, AttributesObject(i_oRecord),
                    Flag((i_oRecord.m_uiMarks & kRowAlert) != 0), Flag(i_oRecord.Enciphered()),
                    Flag(i_oRecord.Unparsed()), Flag((i_oRecord.m_uiMarks & kRowCut) != 0),
                    i_oRecord.m_sXml},
                   i_bRaw);
}

int RunExport(const ExportOptions& i_oOptions) {
    std::string sError;
    C_CipherKey oKey;
    if (!ChooseKey(i_oOptions.m_sKeyFile, oKey, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    std::vector<TraceFile> vecTraces;
    InputProblems oProblems;
    CollectTraceFiles(i_oOptions.m_vecTraces, vecTraces, oProblems);
    int iExit = kExitOk;
    for (const std::string& sWarning : oProblems.m_vecWarnings) {
        PrintWarning(sWarning);
    }
    for (const std::string& sUnreadable : oProblems.m_vecUnreadable) {
        PrintError(sUnreadable);
        iExit = kExitNoInput;
    }
    std::vector<std::string> vecInputs = i_oOptions.m_vecTraces;
    for (const TraceFile& oTrace : vecTraces) {
        vecInputs.push_back(oTrace.m_sPath);
    }
    vecInputs.push_back(i_oOptions.m_sKeyFile);
    if (OutputIsInput(i_oOptions.m_sOutput, vecInputs, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    C_OutputWriter oOutput;
    if (!oOutput.Open(i_oOptions.m_sOutput, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const bool bCsv = i_oOptions.m_sFormat == "csv";
    if (bCsv) {
        oOutput.Write(CsvLine({"trace", "record", "header", "time", "level", "logger", "session",
                               "thread", "location", "element", "text", "attributes", "alert",
                               "enciphered", "unparsed", "cut", "xml"},
                              i_oOptions.m_bCsvRaw));
    }
    ReadOptions oRead;
    oRead.m_pKey = &oKey;
    oRead.m_bMarkup = true;
    for (const TraceFile& oTrace : vecTraces) {
        const ReadResult oResult =
            ReadTrace(oTrace.m_sPath, oRead, [&](const TraceRecord& i_oRecord) {
                oOutput.Write(bCsv ? CsvRecord(oTrace.m_sPath, i_oRecord, i_oOptions.m_bCsvRaw)
                                   : JsonLine(oTrace.m_sPath, i_oRecord));
            });
        if (oOutput.PipeClosed()) {
            break;
        }
        if (!oResult) {
            PrintError(oResult.m_sMessage);
            iExit = iExit == kExitOk ? ExitCode(oResult.m_eStatus) : iExit;
        } else if (!oResult.m_sMessage.empty()) {
            PrintWarning(oResult.m_sMessage);
        }
    }
    if (!oOutput.Commit(sError)) {
        if (oOutput.PipeClosed()) {
            return iExit;
        }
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
