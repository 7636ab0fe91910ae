// A minimal host: records one trace with the sample configuration and prints its finished file.
//
//   minimal-host [LOG4CXX_CONFIG [TRACE_DIR]]
//
// The sample configuration writes its log files below ./logs, so run it from a directory of its
// own; the finished trace and the registry go to TRACE_DIR (default ./traces), which the
// library creates, with its parents, when it is missing.
#include <C_SessionManagerMediator.h>
#include <C_TraceManager.h>
#include <C_Trace_Alert.h>

#include <iostream>
#include <string>

namespace {

std::string g_sFinishedFile;

// The manager calls this once the finished trace file is registered, with its absolute path.
void PublishLastTraceFile(const std::string& i_sAbsolutePath) {
    g_sFinishedFile = i_sAbsolutePath;
    std::cout << "Finished trace file: " << i_sAbsolutePath << '\n';
}

} // namespace

int main(int argc, char** argv) {
    const std::string sConfig = argc > 1 ? argv[1] : MINIMAL_HOST_CONFIG;
    const std::string sTraceDir = argc > 2 ? argv[2] : "traces";

    C_TraceManager& oManager = C_TraceManager::GetInstance();
    oManager.SetTraceMode(TRACE_STATUS_ON);
    oManager.SetTraceConfigFile(sConfig);
    oManager.SetTraceFilePath(sTraceDir);
    oManager.SetTraceFileHandling(TRACE_FILE_LOCAL);
    oManager.SetTraceFilenameFormat("%B_%V_%D");
    oManager.SetNbTraceFiles(5);
    oManager.SetPublishLastTraceFileCallback(&PublishLastTraceFile);
    oManager.SetFIFOFileName(sTraceDir + "/TraceFiles.xml");
    if (!oManager.Initialise()) {
        std::cerr << "minimal-host: the cipher library did not open\n";
        return 1;
    }

    oManager.UpdateStartDate();
    oManager.ActivateTrace("<TraceStart host=\"minimal-host\"/>");
    if (!oManager.IsTraceActivated()) {
        std::cerr << "minimal-host: tracing did not start (configuration " << sConfig << ")\n";
        oManager.Uninitialise();
        return 1;
    }

    const std::string sSession = "S1";
    oManager.Trace("Content", TRACE_LEVEL_INFO, "<Step name=\"identification\"/>", sSession, false);
    oManager.Trace("Content", TRACE_LEVEL_WARNING, "<Fault code=\"P0117\" state=\"stored\"/>",
                   sSession, false);
    oManager.Trace("Content", TRACE_LEVEL_DEBUG, "<Value name=\"coolant\" unit=\"C\">92</Value>",
                   sSession, false);
    // An alert goes to the engine's current session, which the host keeps in the mediator.
    C_SessionManagerMediator::GetInstance().SetCurrentSessionId(sSession);
    C_Trace_Alert::log("Coolant temperature sensor out of range");

    oManager.DeactivateTrace("<TraceEnd/>", "Make One", "X12", "VF1ABCDEF01234567");
    oManager.Uninitialise();

    if (g_sFinishedFile.empty()) {
        std::cerr << "minimal-host: no finished trace file was produced\n";
        return 1;
    }
    return 0;
}
