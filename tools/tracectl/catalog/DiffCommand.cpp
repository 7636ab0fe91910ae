// `tracectl diff A B`: the records of two traces compared in order, without what differs from
// one run to the next, as a unified diff.
#include "CipherKey.h"
#include "OutputWriter.h"
#include "StandardStreams.h"
#include "TraceRecords.h"
#include "UnifiedDiff.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/RecordFilterOptions.h"
#include "common/TerminalText.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <regex>

namespace tracectl {

namespace {

struct DiffOptions {
    std::string m_sOld;
    std::string m_sNew;
    std::string m_sKeyFile;
    std::size_t m_uiContext = 3;
    RecordFilterOptions m_oFilters;
};

// Dates as the trace writes them: the records' times (2026-12-23 23:55:41.159), the header
// records' dates in the file-name format (2026-12-23_23h-55m-41s) and in ISO form, and upload
// names (2026_12_23_23_55_41).
const std::regex& DatePattern() {
    static const std::regex oPattern(
        R"(\d{4}-\d{2}-\d{2}([ T_]\d{2}(:|h-?)\d{2}(m-?|:)\d{2}s?(\.\d+)?([+-]\d{2}:?\d{2}|Z)?)?)"
        R"(|\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2})");
    return oPattern;
}

// What is compared of a record: its XML in clear, without the wrapper's time and with every
// date masked. Every token deciphered before the comparison (the key is checked against the
// tokens first), so no token is compared as text.
std::string Comparable(const TraceRecord& i_oRecord) {
    std::string sLine = i_oRecord.m_sXml;
    if (sLine.compare(0, 14, "<Record time=\"") == 0) {
        const std::size_t uiEnd = sLine.find('"', 14);
        if (uiEnd != std::string::npos) {
            sLine.erase(7, uiEnd + 1 - 7);
        }
    }
    for (char& c : sLine) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return std::regex_replace(sLine, DatePattern(), "(date)");
}

// Each side is filtered alike, its own --limit and -n counted on its own records.
int ReadComparable(const std::string& i_sPath, const C_CipherKey& i_oKey,
                   const RecordFilters& i_oFilters, std::vector<std::string>& o_vecLines) {
    C_RecordWindow<std::string> oWindow(i_oFilters.m_oWindow, [&o_vecLines](std::string&& i_sLine) {
        o_vecLines.push_back(std::move(i_sLine));
    });
    ReadOptions oOptions;
    oOptions.m_pKey = &i_oKey;
    oOptions.m_bMarkup = true;
    oOptions.m_fnFilter = MakeRecordFilter(i_oFilters.m_oCriteria);
    const ReadResult oResult = ReadTrace(i_sPath, oOptions, [&](const TraceRecord& i_oRecord) {
        oWindow.Add(Comparable(i_oRecord), i_oRecord.m_bHeader);
    });
    oWindow.Finish();
    if (!oResult) {
        PrintError(oResult.m_sMessage);
        const int iCode = ExitCode(oResult.m_eStatus);
        return iCode == kExitFailed ? kExitTrouble : iCode;
    }
    if (!oResult.m_sMessage.empty()) {
        PrintWarning(oResult.m_sMessage);
    }
    return kExitOk;
}

int RunDiff(const DiffOptions& i_oOptions) {
    C_CipherKey oKey;
    std::string sError;
    RecordFilters oFilters;
    if (!CompileRecordFilters(i_oOptions.m_oFilters, oFilters, sError)) {
        PrintError("diff: " + sError);
        return kExitUsage;
    }
    if (!ChooseKey(i_oOptions.m_sKeyFile, oKey, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    if (IsStandardStream(i_oOptions.m_sOld) && IsStandardStream(i_oOptions.m_sNew)) {
        PrintError("only one of A and B can be standard input");
        return kExitUsage;
    }
    std::vector<std::string> vecOld;
    std::vector<std::string> vecNew;
    int iCode = ReadComparable(i_oOptions.m_sOld, oKey, oFilters, vecOld);
    if (iCode == kExitOk) {
        iCode = ReadComparable(i_oOptions.m_sNew, oKey, oFilters, vecNew);
    }
    if (iCode != kExitOk) {
        return iCode;
    }
    // The lines hold the records' own text: nothing of it may reach a terminal as a control.
    C_TerminalBuffer oEscaped(std::cout);
    std::ostream oOut(&oEscaped);
    const bool bDiffer = WriteUnifiedDiff(
        vecOld, vecNew, C_DiffLayout{i_oOptions.m_sOld, i_oOptions.m_sNew, i_oOptions.m_uiContext},
        oOut);
    oOut << std::flush;
    std::cout << std::flush;
    if (!std::cout) {
        // A reader that closed the pipe (`| head`) wanted no more: that ends quietly.
        if (StandardOutputClosed()) {
            return bDiffer ? kExitDiffer : kExitOk;
        }
        PrintError("cannot write standard output");
        return kExitTrouble;
    }
    return bDiffer ? kExitDiffer : kExitOk;
}

} // namespace

void AddDiffCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<DiffOptions>();
    CLI::App* pCommand = io_oApp.add_subcommand(
        "diff", "Compare the records of two traces, without times, dates and nonces (exit 0 "
                "equal, 1 different, 2 error)");
    pCommand->add_option("A", pOptions->m_sOld, "First trace")->type_name("FILE")->required();
    pCommand->add_option("B", pOptions->m_sNew, "Second trace")->type_name("FILE")->required();
    pCommand->add_option("-U,--context", pOptions->m_uiContext, "Records of context")
        ->capture_default_str();
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    AddRecordFilterOptions(*pCommand, pOptions->m_oFilters);
    pCommand->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunDiff(*pOptions); });
}

} // namespace tracectl
