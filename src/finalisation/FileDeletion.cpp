// Deletion of the trace manager's own files, and the existence test of the registry.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "finalisation/LoggerNames.h"

#include <Poco/File.h>

bool C_TraceManager::DeleteOldFile(const std::string& i_sFileName) {
    try {
        tracemanager::ManagerStream() << "["
                                      << "C_TraceManager::DeleteOldFile"
                                      << "] for i_sFileName[" << i_sFileName << "]" << endl;
        if (!tracemanager::HoldsTraceManagerWord(i_sFileName)) {
            return true;
        }
        Poco::File(i_sFileName).remove(false);
        return true;
    } catch (...) {
        return false;
    }
}

bool C_TraceManager::FileExists(const std::string& i_sFileName) {
    try {
        return Poco::File(i_sFileName).exists();
    } catch (...) {
        return false;
    }
}
