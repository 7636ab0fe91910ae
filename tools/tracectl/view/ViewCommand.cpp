// `tracectl view`: reads a trace as a stream of records (deciphered on the way with
// --decipher), without its DTD, without entities and without network, and writes the page as
// it reads: memory stays bounded whatever the trace's size.
#include "ViewCommand.h"

#include "CipherKey.h"
#include "FilteredPage.h"
#include "Live.h"
#include "MemoryWatch.h"
#include "OutputWriter.h"
#include "PageWriter.h"
#include "StandardStreams.h"
#include "StyleSheetView.h"
#include "TraceDecipher.h"
#include "TraceStream.h"
#include "ViewInput.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/OutputOptions.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace tracectl {

namespace {

// Takes `view` from its command line to a page and an exit code. AddViewCommand declares the
// options, and its callback checks them before handing over to RunLiveView or RunView; RunView
// turns the exceptions it catches from View into a message and a code. View opens the input, then
// the page, renders through StreamView or RunStyleSheetView, and commits the page last. A fault
// that still leaves a page to show travels apart from the return code, in sProblem and
// iProblemCode, so that the page is committed first and the fault reported after it.
constexpr char kRecordsNotice[] =
    "This file holds log records, not a finished trace (a log file kept in a .unresolved "
    "folder, for instance).";

// The size test has to come first: for a text shorter than the ending, the unsigned subtraction
// would wrap around and compare would throw. With "a.xml" and ".xml", 5 >= 4 holds and the
// comparison starts at position 1.
bool EndsWith(const std::string& i_sText, const std::string& i_sEnd) {
    return i_sText.size() >= i_sEnd.size() &&
           i_sText.compare(i_sText.size() - i_sEnd.size(), i_sEnd.size(), i_sEnd) == 0;
}

// The page's top when --decipher could not give the whole trace in clear: a record that does
// not decipher ends what the page shows; a broken seal leaves every record on it.
std::string DecipherNotice(int i_iCode, const std::string& i_sMessage) {
    if (i_iCode == kExitSealBroken) {
        static const std::string sBroken = "the seal is broken: ";
        // The sentence built below already says that the seal is broken, so a message that opens
        // with the same words loses them. "the seal is broken: record 7" becomes "This trace's
        // seal is broken: record 7"; a message without that opening is carried whole.
        const bool bNamed = i_sMessage.compare(0, sBroken.size(), sBroken) == 0;
        return "This trace's seal is broken: " +
               (bNamed ? i_sMessage.substr(sBroken.size()) : i_sMessage) +
               ". Every record below deciphered, but records may be missing, repeated, "
               "reordered, added or changed.";
    }
    return "This trace cannot be deciphered whole: " + i_sMessage +
           ". The records below are those before it.";
}

// The page of the streaming reader. o_sProblem tells why the page shows only part of the trace
// (or, with --decipher, what decipher found), o_iProblemCode the exit code it gives.
// The page could not be written: a failure, unless the reader closed the pipe (`| head`) and
// wanted no more, which ends quietly.
int PageNotWritten() {
    // The cause is taken from errno, so this has to be called straight after the write that
    // failed, before another call can change it. kExitOk does not end the command: View goes on to
    // Commit, where a closed pipe is again told apart from a failure.
    if (errno == EPIPE) {
        return kExitOk;
    }
    PrintError("cannot write the page: " + std::string(std::strerror(errno)));
    return kExitFailed;
}

// Reads the trace once and writes the page during that reading, then settles what the outcome was.
// The order of the checks decides which fault is reported when several hold. A return other than
// kExitOk makes View leave before Commit; kExitOk with o_sProblem set means a page worth
// committing that does not show the trace as it should be.
int StreamView(C_ViewInput& io_oInput, const std::string& i_sShownName, const std::string& i_sTitle,
               const RecordFilters& i_oFilters, C_OutputWriter& io_oPage, std::string& o_sProblem,
               int& o_iProblemCode) {
    PageWriter oWriter(io_oPage.File(), i_sTitle);
    C_MemoryWatch oMemory;
    C_FilteredPage oFiltered(oWriter, i_oFilters);
    // The reader pulls bytes from the input and passes what it finds to oFiltered, which was built
    // over oWriter. What is wrong with the trace is known only once this returns, which is why the
    // notice is given to oWriter.Finish at the end.
    const StreamResult oResult = StreamTrace(io_oInput.Source(), oFiltered);
    oFiltered.Finish();
    // Clears the progress line before the first message below can be printed.
    io_oInput.Done();
    // Looked at before the result: a reading that stopped for lack of memory could otherwise pass
    // for a fault in the trace.
    if (oMemory.RanOut()) {
        PrintError("out of memory while reading " + i_sShownName + "; no page written");
        return kExitFailed;
    }
    // With a streaming decipherer the code and the message build up as the trace is read, so they
    // are fetched only after StreamTrace.
    const int iDecipher = io_oInput.DecipherCode();
    const std::string sDecipher = io_oInput.DecipherMessage();
    if (!oResult.m_sReadError.empty()) {
        PrintError("cannot read " + i_sShownName + ": " + oResult.m_sReadError);
        return kExitNoInput;
    }
    // Neither a record nor a header was read. This separates a fault that leaves a partial page
    // from one that leaves nothing to show.
    const bool bNothing = oResult.m_uiRows == 0 && oResult.m_uiHeaders == 0;
    // A broken seal is let through because its records still deciphered. A record that failed to
    // decipher after others were read is let through too: the page then shows those others under a
    // notice.
    if (iDecipher != kExitOk && iDecipher != kExitSealBroken && bNothing) {
        PrintError("cannot decipher " + i_sShownName + ": " + sDecipher + "; no page written");
        return iDecipher;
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
    // When a record did not decipher, the trace stops there and is malformed for that reason
    // alone, so only decipher's fault is told. With a broken seal the whole trace was read, so bad
    // XML is a fault of its own and both are reported.
    if (!oResult.WellFormed() && (iDecipher == kExitOk || iDecipher == kExitSealBroken)) {
        o_sProblem = i_sShownName + " is not well-formed XML (" + oResult.m_oErrors.Describe() +
                     "); the page shows only what could be read";
        o_iProblemCode = kExitFailed;
        if (bNothing) {
            PrintError(i_sShownName + " is not well-formed XML (" + oResult.m_oErrors.Describe() +
                       "); no page written");
            return kExitFailed;
        }
        // Takes the place of kRecordsNotice instead of following it, as the first of the two
        // openings already says that the file holds log records.
        sNotice = std::string(oResult.m_bRecordsFile
                                  ? "This file holds log records, not a finished trace, and is "
                                  : "This trace is ") +
                  "not well-formed XML (" + oResult.m_oErrors.Describe() +
                  "). The records below are what could be read; records from line " +
                  std::to_string(oResult.m_oErrors.m_iLine) + " on may be missing or incomplete.";
    }
    // A message that comes with kExitOk is a remark: it is printed as a warning and changes
    // neither the page nor the exit code.
    if (iDecipher == kExitOk && !sDecipher.empty()) {
        PrintWarning(sDecipher);
    } else if (iDecipher != kExitOk) {
        // decipher's fault comes first: a trace cut short is also not well-formed.
        sNotice = DecipherNotice(iDecipher, sDecipher) + (sNotice.empty() ? "" : " " + sNotice);
        // Decipher's fault goes in front of one found above. For a trace with a broken seal and
        // bad XML the text reads: decipher's message, "; the page shows every record, deciphered",
        // then "; " and the sentence on the XML.
        o_sProblem =
            (iDecipher == kExitSealBroken ? sDecipher + "; the page shows every record, deciphered"
                                          : "cannot decipher " + i_sShownName + ": " + sDecipher +
                                                "; the page shows the records before it") +
            (o_sProblem.empty() ? "" : "; " + o_sProblem);
        // Replaces the kExitFailed that malformed XML may have set: decipher's code is the more
        // precise of the two.
        o_iProblemCode = iDecipher;
    }
    // The page's script finds a record's seal mark by its row number, so the marks, which cover
    // the whole trace, must be cut down to the rows the filters kept. Without that, a filtered
    // page would show marks against the wrong records.
    return oWriter.Finish(sNotice, oFiltered.Narrow(io_oInput.SealMarks())) ? kExitOk
                                                                            : PageNotWritten();
}

// The output path is checked against the inputs before anything is opened, and the input is opened
// before the page, so that a wrong path, an unusable key or an unreadable trace ends the command
// before the output is touched.
int View(const ViewOptions& i_oOptions) {
    const bool bStandardInput = IsStandardStream(i_oOptions.m_sTrace);
    // An explicit path wins. Otherwise a trace of "-" gives a page on "-", and "run.xml" gives
    // "run.html".
    const std::string sPage = !i_oOptions.m_sPage.empty() ? i_oOptions.m_sPage
                              : bStandardInput            ? std::string("-")
                                                          : DefaultPagePath(i_oOptions.m_sTrace);
    std::string sError;
    // The style sheet and the key file count as inputs too: a page written over either of them
    // would destroy it.
    if (OutputIsInput(sPage, {i_oOptions.m_sTrace, i_oOptions.m_sStyleSheet, i_oOptions.m_sKeyFile},
                      sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    int iCode = kExitOk;
    C_ViewInput oInput;
    // The second argument settles which accessor may be used afterwards: Path() when there is a
    // style sheet, Source() when the trace is streamed.
    if (!oInput.Open(i_oOptions, !i_oOptions.m_sStyleSheet.empty(), iCode, sError)) {
        PrintError(sError);
        return iCode;
    }
    C_OutputWriter oPage;
    if (!oPage.Open(sPage, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    const std::string sShown = bStandardInput ? std::string("standard input") : i_oOptions.m_sTrace;
    // The title carries the file name alone, while messages carry the path as given:
    // "/var/log/run.xml" is titled "Trace run.xml". "standard input" holds no separator and stays
    // as it is.
    const std::string sName = std::filesystem::path(sShown).filename().string();
    std::string sProblem;
    int iProblemCode = kExitOk;
    if (i_oOptions.m_sStyleSheet.empty()) {
        iCode = StreamView(oInput, sShown, "Trace " + sName, i_oOptions.m_oFilters, oPage, sProblem,
                           iProblemCode);
    } else {
        iCode = RunStyleSheetView(oInput.Path(), sShown, i_oOptions.m_sStyleSheet, oPage, sProblem);
        oInput.Done();
        // RunStyleSheetView gives a fragment that completes "<trace> is ...", not a sentence, so
        // the name and the consequence are added here.
        if (!sProblem.empty()) {
            sProblem = sShown + " is " + sProblem + "; the page shows only what could be read";
            iProblemCode = kExitFailed;
        }
        // A broken seal is the one decipher fault that can get this far: for a whole file, Open()
        // already failed on the others. It goes in front of a fault of the XML and its exit code
        // replaces kExitFailed.
        if (oInput.DecipherCode() == kExitSealBroken) {
            sProblem = oInput.DecipherMessage() + "; the page shows every record, deciphered" +
                       (sProblem.empty() ? "" : "; " + sProblem);
            iProblemCode = kExitSealBroken;
        }
    }
    // Leaves oPage uncommitted.
    if (iCode != kExitOk) {
        return iCode;
    }
    if (!oPage.Commit(sError)) {
        if (oPage.PipeClosed()) {
            return kExitOk;
        }
        PrintError(sError);
        return kExitFailed;
    }
    // Tells the caller where the page went. When the page itself goes to standard output, this
    // line would end up inside the HTML.
    if (sPage != "-") {
        std::cout << sPage << std::endl;
    }
    // Reported after the commit: the page exists and can be opened, even though the exit code says
    // that something was wrong.
    if (!sProblem.empty()) {
        PrintError(sProblem);
        return iProblemCode;
    }
    return kExitOk;
}

} // namespace

// The comparison is case-sensitive. "logs/run.xml" has 12 characters, keeps its first 8 and
// becomes "logs/run.html"; "run.log" becomes "run.log.html" and "RUN.XML" becomes "RUN.XML.html".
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
        // std::bad_alloc derives from std::exception, so its handler has to stand before the
        // general one to be reached.
        PrintError("out of memory while reading " + i_oOptions.m_sTrace + "; no page written");
    } catch (const std::exception& e) {
        PrintError("cannot view " + i_oOptions.m_sTrace + ": " + e.what());
    }
    // Both handlers end here, after their message.
    return kExitFailed;
}

void AddViewCommand(CLI::App& io_oApp, int& io_iExitCode) {
    // The parser writes into these fields, and the callback reads them, after this function has
    // returned. The callback's copy of the pointer keeps them alive; io_iExitCode is held by
    // reference and must outlive the parsing.
    auto pOptions = std::make_shared<ViewOptions>();
    CLI::App* pView = io_oApp.add_subcommand(
        "view", "Render a trace file as an HTML page that can be read and filtered in a browser");
    // Not marked as required, because --live goes without a TRACE; the callback checks that the
    // two fit together.
    pView
        ->add_option("TRACE", pOptions->m_sTrace,
                     "The trace file (or a kept log file); '-' for standard input")
        ->type_name("FILE");
    // The page is the one format; the user's output setting, meant for the record formats,
    // does not apply.
    AddOutputOptions(*pView, pOptions->m_oOutput, {"html"},
                     OutputSpellings{"The page's format", false,
                                     "The page to write; '-' for standard output (default: "
                                     "TRACE with .html in place of .xml; standard output for "
                                     "a TRACE of '-')",
                                     false});
    pView
        ->add_option("--xsl", pOptions->m_sStyleSheet,
                     "Render with this XSLT style sheet instead (the whole trace in memory; "
                     "traces up to 64 MB)")
        ->type_name("FILE");
    pView->add_flag("--decipher", pOptions->m_bDecipher,
                    "Show enciphered records in clear, checking the sealed sequence as "
                    "decipher does (with --live: each record as it comes, the seal not "
                    "checked); with this build's key, or --key-file");
    AddKeyFileOption(*pView, pOptions->m_sKeyFile);
    AddRecordFilterOptions(*pView, pOptions->m_oFilterOptions);
    const std::shared_ptr<LiveOptions> pLive = AddLiveOptions(*pView);
    // Each check that fails prints its message, sets kExitUsage and returns, so nothing is opened
    // until all of them have passed.
    pView->callback([pOptions, pLive, &io_iExitCode]() {
        std::string sError;
        std::string sFormat;
        if (!ResolveOutput(pOptions->m_oOutput, "view", sFormat, pOptions->m_sPage, sError)) {
            PrintError(sError);
            io_iExitCode = kExitUsage;
            return;
        }
        // Turns the options as typed into m_oFilters. The --xsl check and the copy for the live
        // view both read the result, so this has to come before them.
        if (!CompileRecordFilters(pOptions->m_oFilterOptions, pOptions->m_oFilters, sError)) {
            PrintError("view: " + sError);
            io_iExitCode = kExitUsage;
            return;
        }
        const RecordFilters& oFilters = pOptions->m_oFilters;
        if (!pOptions->m_sStyleSheet.empty() &&
            (!oFilters.m_oCriteria.Empty() || oFilters.m_oWindow.Bounded())) {
            PrintError("view: --xsl renders the whole trace; it takes no record filter");
            io_iExitCode = kExitUsage;
            return;
        }
        // The live view works from its own options, so what it shares with the plain view is
        // copied over, here and below.
        pLive->m_oFilters = oFilters;
        // One comparison catches both mistakes. --live with a TRACE gives true != false, and no
        // --live without a TRACE gives false != true; the two valid combinations compare equal.
        // The message is then chosen by m_bLive.
        if (pLive->m_bLive != pOptions->m_sTrace.empty()) {
            PrintError(pLive->m_bLive
                           ? "view --live follows the running trace: no TRACE (see --help)"
                           : "TRACE is required (see --help)");
            io_iExitCode = kExitUsage;
            return;
        }
        pLive->m_bDecipher = pOptions->m_bDecipher;
        pLive->m_sKeyFile = pOptions->m_sKeyFile;
        io_iExitCode = pLive->m_bLive ? RunLiveView(*pLive) : RunView(*pOptions);
    });
}

} // namespace tracectl
