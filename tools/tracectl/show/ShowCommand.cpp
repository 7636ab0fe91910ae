// `tracectl show TRACE...`: the records of finished traces in the terminal, one line each, in
// colour and through a pager there; several traces merged by time.
#include "CipherKey.h"
#include "LineColor.h"
#include "Pager.h"
#include "TraceFiles.h"
#include "TraceRecords.h"
#include "TraceSpool.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/RecordFilterOptions.h"
#include "common/RecordLine.h"
#include "common/TerminalText.h"
#include "common/UserDefaults.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tracectl {

namespace {

struct ShowOptions {
    std::vector<std::string> m_vecTraces;
    std::string m_sColor = "auto";
    bool m_bNoPager = false;
    std::string m_sKeyFile;
    RecordFilterOptions m_oFilters;
};

// Where the lines go, and whether they still can.
class C_LineOutput {
public:
    explicit C_LineOutput(std::FILE* io_pFile) : m_pFile(io_pFile) {}

    void Put(const std::string& i_sLine) {
        if (m_iError == 0 &&
            (std::fwrite(i_sLine.data(), 1, i_sLine.size(), m_pFile) != i_sLine.size() ||
             std::fputc('\n', m_pFile) == EOF)) {
            m_iError = errno != 0 ? errno : EIO;
        }
    }
    bool Flush() {
        if (m_iError == 0 && std::fflush(m_pFile) != 0) {
            m_iError = errno != 0 ? errno : EIO;
        }
        return m_iError == 0;
    }
    bool Good() const { return m_iError == 0; }
    int Error() const { return m_iError; }

private:
    std::FILE* m_pFile;
    int m_iError = 0;
};

// What a run leaves to say once the pager is gone: messages in the middle of a paged screen
// would be lost or garble it.
struct Report {
    std::vector<std::string> m_vecErrors;
    int m_iExit = kExitOk;

    void Fail(const std::string& i_sMessage, int i_iExit) {
        m_vecErrors.push_back(i_sMessage);
        m_iExit = m_iExit == kExitOk ? i_iExit : m_iExit;
    }
};

class C_Shower {
public:
    C_Shower(const C_CipherKey& i_oKey, const RecordFilters& i_oFilters, bool i_bColor,
             C_LineOutput& io_oOutput, Report& io_oReport)
        : m_bColor(i_bColor), m_oOutput(io_oOutput), m_oReport(io_oReport),
          m_oWindow(i_oFilters.m_oWindow,
                    [this](std::string&& i_sLine) { m_oOutput.Put(i_sLine); }) {
        m_oRead.m_pKey = &i_oKey;
        // A header record is shown as its markup.
        m_oRead.m_bMarkup = true;
        // Once the pager was left, the rest of the trace is only read through, not formatted.
        m_oRead.m_fnFilter = [this, fnPasses = MakeRecordFilter(i_oFilters.m_oCriteria)](
                                 const TraceRecord& i_oRecord) {
            return m_oOutput.Good() && (!fnPasses || fnPasses(i_oRecord));
        };
    }

    void Show(const std::vector<TraceFile>& i_vecTraces) {
        if (i_vecTraces.size() == 1) {
            Read(i_vecTraces[0], [this](const TraceRecord& i_oRecord) {
                m_oWindow.Add(Line(i_oRecord, ""), i_oRecord.m_bHeader);
            });
        } else if (i_vecTraces.size() > 1) {
            Merge(i_vecTraces);
        }
        m_oWindow.Finish();
    }

private:
    std::string Line(const TraceRecord& i_oRecord, const std::string& i_sTrace) const {
        std::string sLine = i_sTrace + RecordLine(i_oRecord);
        return m_bColor ? ColorLine(sLine, i_oRecord.m_sLevel) : sLine;
    }

    void Read(const TraceFile& i_oTrace, const TraceRecordSink& i_fnSink) {
        const ReadResult oResult = ReadTrace(i_oTrace.m_sPath, m_oRead, i_fnSink);
        if (!oResult) {
            m_oReport.Fail(oResult.m_sMessage, ExitCode(oResult.m_eStatus));
        }
    }

    // Each trace is read whole into a spool of its own, then the spools are merged.
    void Merge(const std::vector<TraceFile>& i_vecTraces) {
        std::vector<std::unique_ptr<C_TraceSpool>> vecSpools;
        for (const TraceFile& oTrace : i_vecTraces) {
            auto pSpool = std::make_unique<C_TraceSpool>();
            const std::string sColumn = TerminalText(oTrace.m_sPath, " ") + " ";
            // The first character says whether the line is a header's, which -n and --limit
            // leave out of their counts once the lines are merged.
            Read(oTrace, [&](const TraceRecord& i_oRecord) {
                pSpool->Add(i_oRecord.m_sTime,
                            (i_oRecord.m_bHeader ? "h" : "r") + Line(i_oRecord, sColumn));
            });
            if (!pSpool->Rewind()) {
                m_oReport.Fail("cannot keep the records of " + oTrace.m_sPath +
                                   " aside for the merge: " + std::strerror(errno),
                               kExitFailed);
                return;
            }
            vecSpools.push_back(std::move(pSpool));
        }
        MergeSpools(vecSpools, [this](const std::string& i_sLine) {
            m_oWindow.Add(i_sLine.substr(1), i_sLine.compare(0, 1, "h") == 0);
            return m_oOutput.Good();
        });
    }

    ReadOptions m_oRead;
    bool m_bColor;
    C_LineOutput& m_oOutput;
    Report& m_oReport;
    C_RecordWindow<std::string> m_oWindow;
};

int RunShow(const ShowOptions& i_oOptions) {
    std::string sError;
    RecordFilters oFilters;
    if (!CompileRecordFilters(i_oOptions.m_oFilters, oFilters, sError)) {
        PrintError("show: " + sError);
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
    Report oReport;
    oReport.m_iExit = ReportInputProblems(oProblems);
    const bool bTerminal = ::isatty(STDOUT_FILENO) == 1;
    std::unique_ptr<C_Pager> pPager;
    if (bTerminal && !i_oOptions.m_bNoPager) {
        pPager = std::make_unique<C_Pager>(PagerCommand());
        if (pPager->Input() == nullptr) {
            PrintWarning("cannot start the pager '" + PagerCommand() +
                         "': " + std::strerror(errno));
        }
    }
    const bool bPaged = pPager != nullptr && pPager->Input() != nullptr;
    C_LineOutput oOutput(bPaged ? pPager->Input() : stdout);
    C_Shower oShower(oKey, oFilters, UseColor(i_oOptions.m_sColor, bTerminal), oOutput, oReport);
    oShower.Show(vecTraces);
    oOutput.Flush();
    if (pPager != nullptr && !pPager->Close()) {
        // Its lines went nowhere: said first, before what the traces had to say.
        oReport.m_vecErrors.insert(oReport.m_vecErrors.begin(),
                                   "cannot run the pager '" + PagerCommand() +
                                       "' (set TRACECTL_PAGER, or --no-pager)");
        oReport.m_iExit = kExitFailed;
    }
    for (const std::string& sMessage : oReport.m_vecErrors) {
        PrintError(sMessage);
    }
    // A pager the user left, or a reader that closed its pipe, ends the lines quietly.
    if (!oOutput.Good() && !bPaged && oOutput.Error() != EPIPE) {
        PrintError(std::string("cannot write the standard output: ") +
                   std::strerror(oOutput.Error()));
        return kExitFailed;
    }
    return oReport.m_iExit;
}

} // namespace

void AddShowCommand(CLI::App& io_oApp, int& io_iExitCode) {
    auto pOptions = std::make_shared<ShowOptions>();
    CLI::App* pCommand = io_oApp.add_subcommand(
        "show", "Print the records of traces in the terminal, one line each, merged by time");
    pCommand
        ->add_option("TRACE", pOptions->m_vecTraces,
                     "Trace files, directories of traces, registry files, log files, - for "
                     "standard input")
        ->type_name("FILE")
        ->required();
    DefaultFromUser(*pCommand,
                    pCommand
                        ->add_option("--color", pOptions->m_sColor,
                                     "Colour by level: auto (on a terminal, unless NO_COLOR is "
                                     "set), always or never")
                        ->check(CLI::IsMember({"auto", "always", "never"}))
                        ->capture_default_str(),
                    UserSetting::Color);
    pCommand->add_flag("--no-pager", pOptions->m_bNoPager,
                       "Write to the terminal directly, not through $TRACECTL_PAGER, $PAGER or "
                       "less -R");
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    AddRecordFilterOptions(*pCommand, pOptions->m_oFilters);
    pCommand->callback([pOptions, &io_iExitCode]() { io_iExitCode = RunShow(*pOptions); });
}

} // namespace tracectl
