// `tracectl encipher IN OUT` and `tracectl decipher IN OUT`: the cipher library's operations
// with this build's key block or a key file given at run time; '-' is standard input or output.
#include "CipherKey.h"
#include "OutputWriter.h"
#include "StandardStreams.h"
#include "TraceDecipher.h"
#include "common/ByteProgress.h"
#include "common/Commands.h"
#include "common/KeyFileOption.h"
#include "common/Progress.h"

#include "C_TraceManager.h"

#include "Vaultix.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace tracectl {

namespace {

// Registers two subcommands that share one set of options and one path through RunCipher, which
// settles the key and rejects an output that is also an input before either operation starts.
// RunEncipher and RunDecipher then work on the paths that C_OutputPath provides and call Commit
// last, once the result is fit to deliver. Their return value becomes the program's exit code
// through a reference held by the callbacks.
struct CipherOptions {
    std::string m_sIn;
    std::string m_sOut;
    std::string m_sKeyFile;
};

std::string ShownOutput(const std::string& i_sOut) {
    return IsStandardStream(i_sOut) ? std::string("standard output") : i_sOut;
}

int RunEncipher(const CipherOptions& i_oOptions, const C_CipherKey& i_oKey) {
    std::string sError;
    // The cipher library reads and writes paths: '-' goes through private temporary files.
    C_InputPath oIn;
    C_OutputPath oOut;
    // A named input is checked before the progress line starts and before the output is prepared;
    // standard input has no path to check.
    if (!IsStandardStream(i_oOptions.m_sIn) && !IsRegularFile(i_oOptions.m_sIn, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    // The progress line covers a slow standard input too, which is copied first.
    C_Progress oProgress("enciphering " + i_oOptions.m_sIn, 0, "");
    if (!oIn.Prepare(i_oOptions.m_sIn, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    if (!oOut.Prepare(i_oOptions.m_sOut, sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    if (!oManager.Initialise()) {
        PrintError("the cipher library cannot be opened");
        return kExitFailed;
    }
    // The result is kept rather than acted on at once, so that Uninitialise runs after a failure
    // too and the progress line is stopped before an error is printed.
    const bool bDone =
        encryptXMLFile(oIn.Path().c_str(), i_oKey.Bytes(), 32, oOut.Path().c_str()) == 0;
    oManager.Uninitialise();
    oProgress.Stop();
    if (!bDone) {
        PrintError("cannot encipher " + i_oOptions.m_sIn + " into " +
                   ShownOutput(i_oOptions.m_sOut));
        return kExitFailed;
    }
    // Reached only after success: each earlier return leaves the output uncommitted.
    if (!oOut.Commit(sError)) {
        PrintError(sError);
        return kExitFailed;
    }
    return kExitOk;
}

int RunDecipher(const CipherOptions& i_oOptions, const C_CipherKey& i_oKey) {
    std::string sMessage;
    // Standard output gets the clear trace only once it is whole: a failure writes nothing.
    C_OutputPath oOut;
    if (!oOut.Prepare(i_oOptions.m_sOut, sMessage)) {
        PrintError(sMessage);
        return kExitFailed;
    }
    int iCode = kExitOk;
    {
        // The inner scope ends the progress display before any message below is printed; the code
        // and the message are copied out because the result ends with it.
        C_ByteProgress oProgress("deciphering", C_ByteProgress::SizeOf(i_oOptions.m_sIn));
        const ReadResult oResult = DecipherTrace(i_oOptions.m_sIn, oOut.Path(), i_oKey, &oProgress);
        iCode = ExitCode(oResult.m_eStatus);
        sMessage = oResult.m_sMessage;
    }
    const std::string sOut = ShownOutput(i_oOptions.m_sOut);
    if (iCode == kExitOk) {
        // Success can still carry a message, which is shown as a warning and leaves the exit code
        // alone.
        if (!sMessage.empty()) {
            PrintWarning(sMessage);
        }
    } else if (iCode == kExitSealBroken) {
        PrintError(sMessage + " (the clear trace is written to " + sOut + ")");
    } else if (iCode == kExitNoInput) {
        PrintError(sMessage);
    } else {
        PrintError("cannot decipher " + i_oOptions.m_sIn + ": " + sMessage);
    }
    // A broken seal still delivers the clear trace but keeps its own exit code, so a caller can
    // tell it from success. Other failures skip Commit, and a failed Commit replaces either code
    // with kExitFailed.
    if ((iCode == kExitOk || iCode == kExitSealBroken) && !oOut.Commit(sMessage)) {
        PrintError(sMessage);
        return kExitFailed;
    }
    return iCode;
}

int RunCipher(bool i_bEncipher, const CipherOptions& i_oOptions) {
    C_CipherKey oKey;
    std::string sError;
    if (!ChooseKey(i_oOptions.m_sKeyFile, oKey, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    // The key file counts as an input here, so the output cannot overwrite it either.
    if (OutputIsInput(i_oOptions.m_sOut, {i_oOptions.m_sIn, i_oOptions.m_sKeyFile}, sError)) {
        PrintError(sError);
        return kExitUsage;
    }
    return i_bEncipher ? RunEncipher(i_oOptions, oKey) : RunDecipher(i_oOptions, oKey);
}

void AddCipherCommand(CLI::App& io_oApp, int& io_iExitCode, bool i_bEncipher) {
    // Shared because the options outlive this function: CLI11 writes into them while parsing and
    // runs the callback afterwards, whose copy of the pointer keeps them alive.
    auto pOptions = std::make_shared<CipherOptions>();
    CLI::App* pCommand =
        i_bEncipher
            ? io_oApp.add_subcommand("encipher", "Encipher a whole file into an envelope")
            : io_oApp.add_subcommand("decipher", "Read an enciphered file or trace in clear");
    pCommand->add_option("IN", pOptions->m_sIn, "File to read; '-' for standard input")
        ->type_name("FILE")
        ->required();
    pCommand->add_option("OUT", pOptions->m_sOut, "File to write; '-' for standard output")
        ->type_name("FILE")
        ->required();
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    pCommand->callback([pOptions, &io_iExitCode, i_bEncipher]() {
        io_iExitCode = RunCipher(i_bEncipher, *pOptions);
    });
}

} // namespace

// Both callbacks hold io_iExitCode by reference, so it must outlive the parse; only a subcommand
// given on the command line writes to it.
void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode) {
    AddCipherCommand(io_oApp, io_iExitCode, true);
    AddCipherCommand(io_oApp, io_iExitCode, false);
}

} // namespace tracectl
