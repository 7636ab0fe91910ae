// `tracectl registry list [FILE]`: the registry's entries, oldest first, with their status.
#include "RegistryCheck.h"
#include "StandardStreams.h"
#include "common/Commands.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <list>
#include <memory>

namespace tracectl {

namespace {

int RunList(const std::string& i_sFile) {
    std::string sError;
    C_InputPath oInput;
    if (!oInput.Prepare(i_sFile, sError)) {
        PrintError(sError);
        return kExitNoInput;
    }
    // The manager would read any other file as an empty registry and list nothing.
    if (InspectRegistryFile(oInput.Path()) == E_RegistryText::Other) {
        PrintError(i_sFile + " is not a trace file registry");
        return kExitFailed;
    }
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    // Unbounded, so that loading lets no entry go and deletes no file.
    oManager.SetNbTraceFiles(C_TraceManager::INF);
    oManager.SetFIFOFileName(oInput.Path());
    std::list<C_TraceFile> lstFiles;
    oManager.ListTraceFile(lstFiles);
    // The manager would rewrite the registry file when it is destroyed at exit: listing
    // must leave the file as it is.
    oManager.SetFIFOFileName("");
    for (const C_TraceFile& oFile : lstFiles) {
        std::cout << oFile.m_sStatus << '\t' << oFile.m_sName << '\n';
    }
    std::cout.flush();
    if (lstFiles.empty()) {
        std::cerr << "tracectl: " << i_sFile
                  << ": no entries (or none whose file still exists, or not a registry file)"
                  << std::endl;
    }
    return kExitOk;
}

} // namespace

void AddRegistryCommand(CLI::App& io_oApp, int& io_iExitCode) {
    CLI::App* pRegistry = io_oApp.add_subcommand("registry", "Read the trace file registry");
    pRegistry->require_subcommand(1);
    auto pFile = std::make_shared<std::string>("traces/registry.xml");
    CLI::App* pList = pRegistry->add_subcommand(
        "list", "Print the registry's entries, oldest first, as STATUS<TAB>PATH");
    pList->add_option("FILE", *pFile, "Registry file; '-' for standard input")
        ->type_name("FILE")
        ->capture_default_str();
    pList->callback([pFile, &io_iExitCode]() { io_iExitCode = RunList(*pFile); });
}

} // namespace tracectl
