// `tracectl encipher IN OUT` and `tracectl decipher IN OUT`: the cipher library's file
// operations with the key block this library was built with.
#include "Commands.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>

namespace tracectl {

namespace {

struct CipherPaths {
    std::string m_sIn;
    std::string m_sOut;
};

int RunCipher(bool i_bEncipher, const CipherPaths& i_oPaths) {
    if (!std::ifstream(i_oPaths.m_sIn, std::ios::binary).is_open()) {
        PrintError("cannot read " + i_oPaths.m_sIn);
        return kExitFailed;
    }
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    if (!oManager.Initialise()) {
        PrintError("the cipher library cannot be opened");
        return kExitFailed;
    }
    const bool bDone = i_bEncipher ? oManager.CipherFile(i_oPaths.m_sIn, i_oPaths.m_sOut)
                                   : oManager.DecipherFile(i_oPaths.m_sIn, i_oPaths.m_sOut);
    oManager.Uninitialise();
    if (!bDone) {
        PrintError(std::string(i_bEncipher ? "cannot encipher " : "cannot decipher ") +
                   i_oPaths.m_sIn + " into " + i_oPaths.m_sOut +
                   (i_bEncipher ? "" : " (not enciphered with this build's key, or damaged)"));
        return kExitFailed;
    }
    return kExitOk;
}

void AddCipherCommand(CLI::App& io_oApp, int& io_iExitCode, bool i_bEncipher) {
    auto pPaths = std::make_shared<CipherPaths>();
    CLI::App* pCommand =
        i_bEncipher
            ? io_oApp.add_subcommand("encipher", "Encipher a whole file into an envelope")
            : io_oApp.add_subcommand("decipher", "Read an enciphered file or trace in clear");
    pCommand->add_option("IN", pPaths->m_sIn, "File to read")->required();
    pCommand->add_option("OUT", pPaths->m_sOut, "File to write")->required();
    pCommand->callback(
        [pPaths, &io_iExitCode, i_bEncipher]() { io_iExitCode = RunCipher(i_bEncipher, *pPaths); });
}

} // namespace

void AddCipherCommands(CLI::App& io_oApp, int& io_iExitCode) {
    AddCipherCommand(io_oApp, io_iExitCode, true);
    AddCipherCommand(io_oApp, io_iExitCode, false);
}

} // namespace tracectl
