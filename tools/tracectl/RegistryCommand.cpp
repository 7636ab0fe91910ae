// `tracectl registry list [FILE]`: the registry's entries, oldest first, with their status.
#include "Commands.h"

#include "C_TraceManager.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <list>
#include <memory>

namespace tracectl {

namespace {

int RunList(const std::string& i_sFile) {
    if (!std::ifstream(i_sFile).is_open()) {
        PrintError("cannot read the registry file " + i_sFile);
        return kExitFailed;
    }
    C_TraceManager& oManager = C_TraceManager::GetInstance();
    // Unbounded, so that loading lets no entry go and deletes no file.
    oManager.SetNbTraceFiles(C_TraceManager::INF);
    oManager.SetFIFOFileName(i_sFile);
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
    pList->add_option("FILE", *pFile, "Registry file")->capture_default_str();
    pList->callback([pFile, &io_iExitCode]() { io_iExitCode = RunList(*pFile); });
}

} // namespace tracectl
