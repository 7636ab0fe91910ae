// `tracectl view`: reads a trace as a stream of records, without its DTD, without entities and
// without network, and writes the page as it reads: memory stays bounded whatever the trace's
// size.
#include "ViewCommand.h"

#include "Commands.h"
#include "Live.h"
#include "PageFile.h"
#include "PageWriter.h"
#include "StyleSheetView.h"
#include "TraceStream.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace tracectl {

namespace {

// Renders a trace as an HTML page, read either from the trace itself or from a deciphered
// temporary copy. The callback set by AddViewCommand chooses between the live view and RunView,
// which turns exceptions into a message and an exit code around View. View settles the page's
// path, makes the copy if asked, opens the page and lets StreamView, or RunStyleSheetView when a
// style sheet is given, fill it. Commit is called only after the renderer answers kExitOk, and a
// trace read in part is reported after that.
constexpr char kRecordsNotice[] =
    "This file holds log records, not a finished trace (a log file kept in a .unresolved "
    "folder, for instance).";

// The size test comes first, as the subtraction would wrap around for a text shorter than the
// ending.
bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

// A private temporary copy of the trace, deciphered, removed when it goes.
class DecipheredCopy {
public:
    DecipheredCopy() = default;
    // Two objects with the same path would both remove the file, so copying is ruled out.
    DecipheredCopy(const DecipheredCopy&) = delete;
    DecipheredCopy& operator=(const DecipheredCopy&) = delete;
    ~DecipheredCopy() {
        // The path is empty until mkstemp has created a file, so an object that never made a copy
        // removes nothing.
        if (!m_sPath.empty()) {
            std::remove(m_sPath.c_str());
        }
    }

    bool Make(const std::string& i_sTrace, std::string& o_sError) {
        // The cipher library tells no missing file from a wrong key: the trace is checked first.
        std::error_code oError;
        // Opening a directory for reading can succeed on POSIX systems, so the open test below
        // would not be enough.
        if (std::filesystem::is_directory(i_sTrace, oError)) {
            o_sError = "cannot read " + i_sTrace + ": " + std::strerror(EISDIR);
            return false;
        }
        if (!std::ifstream(i_sTrace, std::ios::binary).is_open()) {
            o_sError = "cannot read " + i_sTrace + ": " + std::strerror(errno);
            return false;
        }
        const char* sRoot = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkstemp needs the six X at the end and replaces them in
        // place, which is why sCopy cannot be const.
        std::string sCopy = std::string(sRoot != nullptr && *sRoot != '\0' ? sRoot : "/tmp") +
                            "/tracectl-view-XXXXXX";
        const int iFile = ::mkstemp(sCopy.data());
        if (iFile < 0) {
            o_sError = "cannot make a temporary copy of " + i_sTrace + ": " + std::strerror(errno);
            return false;
        }
        ::close(iFile);
        // Recorded before anything else can fail, so that the destructor removes the file on each
        // later return, including a failed deciphering that left clear text in it.
        m_sPath = sCopy;
        C_TraceManager& oManager = C_TraceManager::GetInstance();
        if (!oManager.Initialise()) {
            o_sError = "the cipher library cannot be opened";
            return false;
        }
        const bool bDone = oManager.DecipherFile(i_sTrace, m_sPath);
        // Closed before the result is looked at, so both outcomes pair with Initialise.
        oManager.Uninitialise();
        if (!bDone) {
            o_sError = "cannot decipher " + i_sTrace +
                       " (a record was enciphered with another key, or is damaged)";
        }
        return bDone;
    }

    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// The page of the streaming reader. o_sProblem tells why the page shows only part of the trace.
int StreamView(const std::string& i_sSource, const std::string& i_sShownName,
               const std::string& i_sTitle, PageFile& io_oPage, std::string& o_sProblem) {
    // A read error, an empty trace or a refusal ends the view without Finish. XML that is not
    // well-formed still gives a page, provided one row or header was read.
    PageWriter oWriter(io_oPage.File(), i_sTitle);
    const StreamResult oResult = StreamTrace(i_sSource, oWriter);
    if (!oResult.m_sReadError.empty()) {
        PrintError("cannot read " + i_sShownName + ": " + oResult.m_sReadError);
        return kExitFailed;
    }
    if (oResult.m_bEmpty) {
        PrintError(i_sShownName + " is empty; no page written");
        return kExitFailed;
    }
    if (!oResult.m_sRefusal.empty()) {
        PrintError(i_sShownName + " is refused: it " + oResult.m_sRefusal + "; no page written");
        return kExitRefused;
    }
    std::string sNotice = oResult.m_bRecordsFile ? kRecordsNotice : "";
    if (!oResult.WellFormed()) {
        // Set while the answer can still be kExitOk: View commits the partial page first, then
        // reports the problem and answers kExitFailed.
        o_sProblem = "not well-formed XML (" + oResult.m_oErrors.Describe() + ")";
        if (oResult.m_uiRows == 0 && oResult.m_uiHeaders == 0) {
            PrintError(i_sShownName + " is " + o_sProblem + "; no page written");
            return kExitFailed;
        }
        // Replaces the plain notice for a records file, whose meaning is worked into the first
        // words here.
        sNotice = std::string(oResult.m_bRecordsFile
                                  ? "This file holds log records, not a finished trace, and is "
                                  : "This trace is ") +
                  o_sProblem + ". The records below are what could be read; records from line " +
                  std::to_string(oResult.m_oErrors.m_iLine) + " on may be missing or incomplete.";
    }
    if (!oWriter.Finish(sNotice)) {
        PrintError("cannot write the page: " + std::string(std::strerror(errno)));
        return kExitFailed;
    }
    return kExitOk;
}

int View(const ViewOptions& i_oOptions) {
    const std::string sPage =
        i_oOptions.m_sPage.empty() ? DefaultPagePath(i_oOptions.m_sTrace) : i_oOptions.m_sPage;
    std::error_code oError;
    // Compares the files and not the spelling of their paths, so a link to the trace is caught
    // too. A page that does not exist yet compares as false, without an exception.
    if (sPage != "-" && std::filesystem::equivalent(i_oOptions.m_sTrace, sPage, oError)) {
        PrintError("the page " + sPage + " would overwrite the trace");
        return kExitUsage;
    }
    std::string sError;
    // Declared at this level because sSource may refer to its path: the temporary file must last
    // until the page is done.
    DecipheredCopy oCopy;
    if (i_oOptions.m_bDecipher && !oCopy.Make(i_oOptions.m_sTrace, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const std::string& sSource = i_oOptions.m_bDecipher ? oCopy.Path() : i_oOptions.m_sTrace;
    PageFile oPage;
    if (!oPage.Open(sPage, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const std::string sName = std::filesystem::path(i_oOptions.m_sTrace).filename().string();
    std::string sProblem;
    // The renderers read sSource but also get the user's own path, so that no message names the
    // temporary copy.
    const int iExitCode =
        i_oOptions.m_sStyleSheet.empty()
            ? StreamView(sSource, i_oOptions.m_sTrace, "Trace " + sName, oPage, sProblem)
            : RunStyleSheetView(sSource, i_oOptions.m_sTrace, i_oOptions.m_sStyleSheet, oPage,
                                sProblem);
    if (iExitCode != kExitOk) {
        return iExitCode;
    }
    if (!oPage.Commit(sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    // With "-" the page itself went to standard output, and a path printed after it would end up
    // inside it.
    if (sPage != "-") {
        std::cout << sPage << std::endl;
    }
    if (!sProblem.empty()) {
        PrintError(i_oOptions.m_sTrace + " is " + sProblem + "; the page shows " +
                   "only what could be read");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

// "run.xml" gives "run.html" and "run.log" gives "run.log.html". The 4 is the length of ".xml";
// the comparison is case-sensitive, so "run.XML" gives "run.XML.html".
std::string DefaultPagePath(const std::string& i_sTrace) {
    if (EndsWith(i_sTrace, ".xml")) {
        return i_sTrace.substr(0, i_sTrace.size() - 4) + ".html";
    }
    return i_sTrace + ".html";
}

int RunView(const ViewOptions& i_oOptions) {
    // Whatever the input, a message and an exit code: an allocation that fails on a hostile
    // file must not abort the command.
    try {
        return View(i_oOptions);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base class of bad_alloc,
        // to have its own message.
        PrintError("out of memory while reading " + i_oOptions.m_sTrace + "; no page written");
    } catch (const std::exception& e) {
        PrintError("cannot view " + i_oOptions.m_sTrace + ": " + e.what());
    }
    return kExitFailed;
}

void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode) {
    // Shared with the callback, which runs during parsing, after this function has returned.
    // io_iExitCode is held by reference and must last as long.
    auto pOptions = std::make_shared<ViewOptions>();
    CLI::App* pView = io_oApp.add_subcommand(
        "view", "Render a trace file as an HTML page that can be read and filtered in a browser");
    pView->add_option("TRACE", pOptions->m_sTrace, "The trace file (or a kept log file)");
    pView->add_option("-o,--output", pOptions->m_sPage,
                      "The page to write; '-' for standard output (default: TRACE with .html "
                      "in place of .xml)");
    pView->add_option("--xsl", pOptions->m_sStyleSheet,
                      "Render with this XSLT style sheet instead (the whole trace in memory; "
                      "traces up to 64 MB)");
    pView->add_flag("--decipher", pOptions->m_bDecipher,
                    "Decipher enciphered records first, with this build's key");
    const std::shared_ptr<LiveOptions> pLive = AddLiveOptions(*pView);
    pView->callback([pOptions, pLive, &io_iExitCode]() {
        // The two are equal in the valid cases only: live without a TRACE, or a TRACE without
        // live. That is why TRACE is not marked as required above.
        if (pLive->m_bLive != pOptions->m_sTrace.empty()) {
            PrintError(pLive->m_bLive
                           ? "view --live follows the running trace: no TRACE (see --help)"
                           : "TRACE is required (see --help)");
            io_iExitCode = kExitUsage;
            return;
        }
        io_iExitCode = pLive->m_bLive ? RunLiveView(*pLive) : RunView(*pOptions);
    });
}

} // namespace tracectl
