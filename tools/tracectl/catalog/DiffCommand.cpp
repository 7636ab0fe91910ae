// `tracectl diff A B`: the records of two traces compared in order, without what differs from
// one run to the next, as a unified diff.
#include "Deciphering.h"
#include "RecordStream.h"
#include "UnifiedDiff.h"
#include "cipher/CipherKey.h"
#include "common/Commands.h"
#include "common/TerminalText.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <regex>

namespace tracectl {

namespace {

constexpr int kExitDiffer = 1;
constexpr int kExitError = 2;

struct DiffOptions {
    std::string m_sOld;
    std::string m_sNew;
    std::string m_sKeyFile;
    std::size_t m_uiContext = 3;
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
// date masked; a token that does not decipher stands for "some enciphered record", since its
// nonce differs in every run.
std::string Comparable(const TraceRecord& i_oRecord) {
    std::string sLine = i_oRecord.m_sXml;
    if (sLine.compare(0, 14, "<Record time=\"") == 0) {
        const std::size_t uiEnd = sLine.find('"', 14);
        if (uiEnd != std::string::npos) {
            sLine.erase(7, uiEnd + 1 - 7);
        }
    }
    if (!i_oRecord.m_bClear) {
        // The text of a token that did not decipher is the token itself.
        const std::size_t uiAt = sLine.find(i_oRecord.m_sText);
        if (uiAt != std::string::npos && !i_oRecord.m_sText.empty()) {
            sLine.replace(uiAt, i_oRecord.m_sText.size(), "(enciphered)");
        }
    }
    for (char& c : sLine) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return std::regex_replace(sLine, DatePattern(), "(date)");
}

bool ReadComparable(const std::string& i_sPath, const C_RecordDecipherer& i_oDecipherer,
                    std::vector<std::string>& o_vecLines, std::uint64_t& o_uiUndeciphered) {
    std::string sError;
    const bool bRead = ReadTraceRecords(
        i_sPath, &i_oDecipherer,
        [&](const TraceRecord& i_oRecord) {
            o_vecLines.push_back(Comparable(i_oRecord));
            if (!i_oRecord.m_bClear) {
                ++o_uiUndeciphered;
            }
            return true;
        },
        sError);
    if (!bRead) {
        PrintError(i_sPath + ": " + sError);
    }
    return bRead;
}

int RunDiff(const DiffOptions& i_oOptions) {
    C_RecordDecipherer oDecipherer;
    std::string sError;
    if (!oDecipherer.Open(i_oOptions.m_sKeyFile, sError)) {
        PrintError(sError);
        return kExitError;
    }
    std::vector<std::string> vecOld;
    std::vector<std::string> vecNew;
    std::uint64_t uiUndeciphered = 0;
    if (!ReadComparable(i_oOptions.m_sOld, oDecipherer, vecOld, uiUndeciphered) ||
        !ReadComparable(i_oOptions.m_sNew, oDecipherer, vecNew, uiUndeciphered)) {
        return kExitError;
    }
    if (uiUndeciphered > 0) {
        PrintWarning(std::to_string(uiUndeciphered) +
                     " enciphered records do not decipher with this key: they compare equal to "
                     "any other enciphered record");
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
        PrintError("cannot write standard output");
        return kExitError;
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
    pCommand->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunDiff(*pOptions); });
}

} // namespace tracectl
