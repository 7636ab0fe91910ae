// `tracectl encipher IN OUT` and `tracectl decipher IN OUT`: the cipher library's operations
// with this build's key block or a key file given at run time.
#include "CipherKey.h"
#include "Commands.h"
#include "TraceDecipher.h"

#include "C_TraceManager.h"

#include "Vaultix.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>

namespace tracectl {

namespace {

// Runs both cipher subcommands through one path: parsed options, then the key, then the operation,
// whose exit code goes back through the caller's reference. RunCipher settles the key before
// either operation starts, so a bad key ends as a usage error with no file touched by them.
// Enciphering opens and closes the cipher library here through the trace manager, while
// deciphering hands the whole job to DecipherTrace and turns its code into the right kind of
// message.
struct CipherOptions {
    std::string m_sIn;
    std::string m_sOut;
    std::string m_sKeyFile;
};

int RunEncipher(const CipherOptions& i_oOptions, const C_CipherKey& i_oKey) {
    std::string sError;
    // The file is opened for reading only once the first check has passed, so an empty sError
    // means that the open is what failed.
    if (!IsRegularFile(i_oOptions.m_sIn, sError) ||
        !std::ifstream(i_oOptions.m_sIn, std::ios::binary).is_open()) {
        PrintError(sError.empty() ? "cannot read " + i_oOptions.m_sIn : sError);
        return kExitFailed;
    }
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    if (!oManager.Initialise()) {
        PrintError("the cipher library cannot be opened");
        return kExitFailed;
    }
    // The outcome is kept rather than returned at once, so that Uninitialise pairs with Initialise
    // on failure too. 32 is the key length in bytes.
    const bool bDone = encryptXMLFile(i_oOptions.m_sIn.c_str(), i_oKey.Bytes(), 32,
                                      i_oOptions.m_sOut.c_str()) == 0;
    oManager.Uninitialise();
    if (!bDone) {
        PrintError("cannot encipher " + i_oOptions.m_sIn + " into " + i_oOptions.m_sOut);
        return kExitFailed;
    }
    return kExitOk;
}

// Passes DecipherTrace's code on unchanged. Success may still carry a message, shown as a warning;
// a broken seal is an error although the clear trace has been written.
int RunDecipher(const CipherOptions& i_oOptions, const C_CipherKey& i_oKey) {
    std::string sMessage;
    const int iCode = DecipherTrace(i_oOptions.m_sIn, i_oOptions.m_sOut, i_oKey, sMessage);
    if (iCode == kExitOk) {
        if (!sMessage.empty()) {
            PrintWarning(sMessage);
        }
    } else if (iCode == kExitSealBroken) {
        PrintError(sMessage + " (the clear trace is written to " + i_oOptions.m_sOut + ")");
    } else {
        PrintError("cannot decipher " + i_oOptions.m_sIn + ": " + sMessage);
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
    return i_bEncipher ? RunEncipher(i_oOptions, oKey) : RunDecipher(i_oOptions, oKey);
}

void AddCipherCommand(CLI::App& io_oApp, int& io_iExitCode, bool i_bEncipher) {
    // CLI11 fills these strings while parsing, after this function has returned. The callback's
    // copy of the pointer keeps them alive until then.
    auto pOptions = std::make_shared<CipherOptions>();
    CLI::App* pCommand =
        i_bEncipher
            ? io_oApp.add_subcommand("encipher", "Encipher a whole file into an envelope")
            : io_oApp.add_subcommand("decipher", "Read an enciphered file or trace in clear");
    pCommand->add_option("IN", pOptions->m_sIn, "File to read")->required();
    pCommand->add_option("OUT", pOptions->m_sOut, "File to write")->required();
    AddKeyFileOption(*pCommand, pOptions->m_sKeyFile);
    // io_iExitCode is held by reference, so the caller's variable must outlive the parse.
    pCommand->callback([pOptions, &io_iExitCode, i_bEncipher]() {
        io_iExitCode = RunCipher(i_bEncipher, *pOptions);
    });
}

} // namespace

void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode) {
    AddCipherCommand(io_oApp, io_iExitCode, true);
    AddCipherCommand(io_oApp, io_iExitCode, false);
}

} // namespace tracectl
