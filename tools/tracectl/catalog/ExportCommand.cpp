// `tracectl export TRACE...`: every record of the traces, one line each, as JSON lines or CSV.
#include "CipherKey.h"
#include "Output.h"
#include "OutputWriter.h"
#include "RecordJson.h"
#include "TraceFiles.h"
#include "TraceRecords.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/OutputOptions.h"
#include "common/RecordFilterOptions.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace tracectl {

namespace {

// Turns the parsed options of the export subcommand into output, one line per record that passes
// the filters. AddExportCommand binds the command-line options to this struct, and its callback
// hands the filled struct to RunExport. That function settles format, filters, key and inputs
// before it opens the output, then reads the traces in order. Each record goes through FormatLine
// into one shared window, whose callback writes to the output, and a final commit decides whether
// the export succeeded.
struct ExportOptions {
    std::vector<std::string> m_vecTraces;
    OutputOptions m_oOutput;
    std::string m_sKeyFile;
    bool m_bCsvRaw = false; ///< CSV cells as they stand, formulas and all
    RecordFilterOptions m_oFilters;
};

// Into one buffer kept from line to line: a line costs no allocation once the buffer has grown.
void JsonLine(const std::string& i_sTrace, const TraceRecord& i_oRecord, std::string& o_sLine) {
    // The opening assign replaces whatever the buffer held, so a moved-from string is fine as
    // input. Record 3 of a.log starts {"trace":"a.log","record":3, and the members follow that
    // comma.
    o_sLine.assign("{\"trace\":");
    AppendJsonString(i_sTrace, o_sLine);
    o_sLine += ",\"record\":";
    o_sLine += std::to_string(i_oRecord.m_uiIndex);
    o_sLine.push_back(',');
    AppendRecordMembers(i_oRecord, true, o_sLine);
    o_sLine += "}\n";
}

// The cells must stay in the order of the column names that RunExport writes first: 17 of each,
// matched by position alone. A new column has to be added in both places.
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

/// The record's line in io_sLine, whose buffer is kept from one record to the next.
void FormatLine(const std::string& i_sTrace, const TraceRecord& i_oRecord, bool i_bCsv,
                bool i_bCsvRaw, std::string& io_sLine) {
    if (i_bCsv) {
        io_sLine = CsvRecord(i_sTrace, i_oRecord, i_bCsvRaw);
    } else {
        JsonLine(i_sTrace, i_oRecord, io_sLine);
    }
}

/// True, once told, when the output file is one of the inputs (a trace named or found, the
/// key file): writing it would destroy what is read.
bool WouldOverwriteInput(const std::string& i_sFile, const ExportOptions& i_oOptions,
                         const std::vector<TraceFile>& i_vecTraces) {
    // Both the arguments as typed and the files collected from them are checked, since a directory
    // argument stands for trace paths that appear only in the collected list.
    std::vector<std::string> vecInputs = i_oOptions.m_vecTraces;
    for (const TraceFile& oTrace : i_vecTraces) {
        vecInputs.push_back(oTrace.m_sPath);
    }
    vecInputs.push_back(i_oOptions.m_sKeyFile);
    std::string sError;
    if (OutputIsInput(i_sFile, vecInputs, sError)) {
        PrintError(sError);
        return true;
    }
    return false;
}

// Returns the exit code. Errors in the options end the run with kExitUsage before any trace is
// collected; a trace that fails to read does not stop the ones after it.
int RunExport(const ExportOptions& i_oOptions) {
    std::string sError;
    std::string sFormat;
    std::string sFile = "-";
    if (!ResolveOutput(i_oOptions.m_oOutput, "export", sFormat, sFile, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    RecordFilters oFilters;
    if (!CompileRecordFilters(i_oOptions.m_oFilters, oFilters, sError)) {
        PrintError("export: " + sError);
        return kExitUsage;
    }
    C_CipherKey oKey;
    if (!ChooseKey(i_oOptions.m_sKeyFile, oKey, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    std::vector<TraceFile> vecTraces;
    InputProblems oProblems;
    CollectTraceFiles(i_oOptions.m_vecTraces, vecTraces, oProblems);
    // Problems with the inputs do not end the run: the traces that were collected are still
    // exported, and the code is kept for the return.
    int iExit = ReportInputProblems(oProblems);
    // Has to come before Open, so that an input is never opened as the output.
    if (WouldOverwriteInput(sFile, i_oOptions, vecTraces)) {
        return kExitUsage;
    }
    C_OutputWriter oOutput;
    if (!oOutput.Open(sFile, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const bool bCsv = sFormat == "csv";
    if (bCsv) {
        // Written straight to the output, not through the window, so the column names do not count
        // against --limit or -n and appear even when no record passes.
        oOutput.Write(CsvLine({"trace", "record", "header", "time", "level", "logger", "session",
                               "thread", "location", "element", "text", "attributes", "alert",
                               "enciphered", "unparsed", "cut", "xml"},
                              i_oOptions.m_bCsvRaw));
    }
    // The window spans every trace: --limit and -n count the lines written.
    C_RecordWindow<std::string> oWindow(
        oFilters.m_oWindow, [&oOutput](std::string&& i_sLine) { oOutput.Write(i_sLine); });
    ReadOptions oRead;
    oRead.m_pKey = &oKey;
    oRead.m_bMarkup = true;
    const RecordFilter fnPasses = MakeRecordFilter(oFilters.m_oCriteria);
    oRead.m_fnFilter = [&](const TraceRecord& i_oRecord) {
        // Header records get past a closed window but must still meet the criteria. An empty
        // fnPasses means there are no criteria, and testing it first avoids calling it.
        return (i_oRecord.m_bHeader || oWindow.Open()) && (!fnPasses || fnPasses(i_oRecord));
    };
    // One line buffer for every record: the window hands it to the output without a copy.
    std::string sLine;
    for (const TraceFile& oTrace : vecTraces) {
        const ReadResult oResult =
            ReadTrace(oTrace.m_sPath, oRead, [&](const TraceRecord& i_oRecord) {
                FormatLine(oTrace.m_sPath, i_oRecord, bCsv, i_oOptions.m_bCsvRaw, sLine);
                // The move may leave sLine in an unspecified state, which is harmless because both
                // branches of FormatLine replace its content.
                oWindow.Add(std::move(sLine), i_oRecord.m_bHeader);
            });
        // Once the reader of the output has gone, the remaining traces are not read.
        if (oOutput.PipeClosed()) {
            break;
        }
        if (!oResult) {
            PrintError(oResult.m_sMessage);
            // The first failure decides the exit code: a later one replaces only kExitOk.
            iExit = iExit == kExitOk ? ExitCode(oResult.m_eStatus) : iExit;
        } else if (!oResult.m_sMessage.empty()) {
            PrintWarning(oResult.m_sMessage);
        }
    }
    // Must precede Commit, so that any line the window passes on at the end still reaches the
    // writer.
    oWindow.Finish();
    if (!oOutput.Commit(sError)) {
        // A closed pipe is not reported as a failed export; the code gathered from the inputs is
        // returned instead.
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
    // Shared because the options are filled in and the callback runs after this function has
    // returned; the callback's copy of the pointer keeps the bound fields alive.
    auto pOptions = std::make_shared<ExportOptions>();
    CLI::App* pCommand = io_oApp.add_subcommand(
        "export", "Write every record of traces as one line each (JSON lines or CSV)");
    pCommand
        ->add_option("TRACE", pOptions->m_vecTraces,
                     "Trace files, directories of traces, registry files")
        ->type_name("FILE")
        ->required();
    AddOutputOptions(*pCommand, pOptions->m_oOutput, {"jsonl", "csv"},
                     OutputSpellings{"Format of the lines", true,
                                     "File to write, or - for standard output (the default)"});
    pCommand->add_flag("--csv-raw", pOptions->m_bCsvRaw,
                       "CSV cells as they stand, even those a spreadsheet evaluates");
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    AddRecordFilterOptions(*pCommand, pOptions->m_oFilters);
    pCommand->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunExport(*pOptions); });
}

} // namespace tracectl
