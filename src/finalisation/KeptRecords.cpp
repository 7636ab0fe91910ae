// Keeps the log files of a trace whose finished file could not be produced, beside the traces.
#include "finalisation/KeptRecords.h"

#include "names/TraceNames.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdio>

namespace tracemanager {

namespace {

std::string FolderBase(const std::string& i_sTarget) {
    const std::string sExtension = ".xml";
    if (i_sTarget.size() >= sExtension.size() &&
        i_sTarget.compare(i_sTarget.size() - sExtension.size(), sExtension.size(), sExtension) ==
            0) {
        return i_sTarget.substr(0, i_sTarget.size() - sExtension.size()) +
               names::kUnresolvedExtension;
    }
    return i_sTarget + names::kUnresolvedExtension;
}

// A folder that did not exist before, so that the records of an earlier failed trace of the
// same name are never overwritten.
bool MakeNewFolder(const std::string& i_sBase, std::string& o_sFolder) {
    for (int iAttempt = 1; iAttempt < 1000; ++iAttempt) {
        const std::string sFolder =
            iAttempt == 1 ? i_sBase : i_sBase + "-" + std::to_string(iAttempt);
        Poco::File oFolder(sFolder);
        if (oFolder.exists()) {
            continue;
        }
        Poco::File(Poco::Path(sFolder).parent()).createDirectories();
        if (oFolder.createDirectory()) {
            o_sFolder = sFolder;
            return true;
        }
    }
    return false;
}

// The wrapper is the library's own document: a folder that would hold nothing else holds no
// record, and would be named for records that are not in it.
bool HoldsLogFile(const std::vector<std::string>& i_vecFiles) {
    for (const std::string& sFile : i_vecFiles) {
        try {
            const Poco::File oFile(sFile);
            if (Poco::Path(sFile).getFileName() != names::kWrapperLogFile && oFile.exists() &&
                oFile.getSize() > 0) {
                return true;
            }
        } catch (const Poco::Exception&) {
            // Not to be had here: not to be kept either.
        }
    }
    return false;
}

void MoveFile(const std::string& i_sFile, const std::string& i_sFolder) {
    Poco::File oFile(i_sFile);
    if (!oFile.exists()) {
        return;
    }
    const std::string sDestination = Poco::Path(i_sFolder)
                                         .makeDirectory()
                                         .setFileName(Poco::Path(i_sFile).getFileName())
                                         .toString();
    try {
        oFile.renameTo(sDestination);
    } catch (const Poco::Exception&) {
        // Another file system: copy, then remove the original.
        try {
            oFile.copyTo(sDestination);
        } catch (const Poco::Exception&) {
            // A copy cut short by a full disk would pass for the kept records: it goes, and the
            // whole original stays where it is.
            std::remove(sDestination.c_str());
            throw;
        }
        oFile.remove();
    }
}

} // namespace

bool KeepUnresolvedRecords(const std::string& i_sTarget, const std::vector<std::string>& i_vecFiles,
                           std::string& o_sFolder) {
    if (!HoldsLogFile(i_vecFiles)) {
        return false;
    }
    try {
        if (!MakeNewFolder(FolderBase(i_sTarget), o_sFolder)) {
            return false;
        }
    } catch (const Poco::Exception&) {
        return false;
    }
    for (const std::string& sFile : i_vecFiles) {
        try {
            MoveFile(sFile, o_sFolder);
        } catch (const Poco::Exception&) {
            // The file stays where it is and is not deleted, so nothing of it is lost.
        }
    }
    return true;
}

} // namespace tracemanager
