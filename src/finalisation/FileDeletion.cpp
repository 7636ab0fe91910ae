// Deletion of the trace manager's own files, and the existence test of the registry.
#include "C_TraceManager.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "finalisation/LoggerNames.h"

#include <Poco/File.h>

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool C_TraceManager::DeleteOldFile(const std::string& i_sFileName) {
    try {
        tracemanager::ManagerLine("C_TraceManager::DeleteOldFile")
            << "for i_sFileName[" << i_sFileName << "]" << endl;
        if (!tracemanager::HoldsTraceManagerWord(i_sFileName)) {
            return true;
        }
#ifndef _WIN32
        // Only files are the trace manager's: a directory stays, and a link is removed as a
        // link, never followed to what it points at.
        struct stat oStat {};
        if (::lstat(i_sFileName.c_str(), &oStat) != 0) {
            return false;
        }
        if (!S_ISREG(oStat.st_mode) && !S_ISLNK(oStat.st_mode)) {
            tracemanager::ManagerLine("C_TraceManager::DeleteOldFile")
                << "not a regular file, left in place[" << i_sFileName << "]" << endl;
            return true;
        }
        // unlink never removes a directory, even one put in the file's place meanwhile.
        return tracemanager::fs::RemoveFile(i_sFileName);
#else
        Poco::File oFile(i_sFileName);
        if (!oFile.isLink() && oFile.exists() && !oFile.isFile()) {
            tracemanager::ManagerLine("C_TraceManager::DeleteOldFile")
                << "not a regular file, left in place[" << i_sFileName << "]" << endl;
            return true;
        }
        oFile.remove(false);
        return true;
#endif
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
