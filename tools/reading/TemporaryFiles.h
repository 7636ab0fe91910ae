// Temporary files an interrupted command removes: each is made through here and noted until it
// is renamed into place or removed, so that SIGINT, SIGTERM or SIGHUP leave none behind.
#pragma once

#include <string>

namespace tracectl {

/// From now on SIGINT, SIGTERM and SIGHUP remove every temporary file still noted, then end the
/// process by the signal as before (the exit status says which). A signal the process was
/// started with ignored stays ignored. A command that handles these signals itself (record)
/// installs its own handlers over these.
void RemoveTemporaryFilesOnSignal();

/// mkstemp on io_sTemplate (ending in "XXXXXX"): a new file of mode 0600 whatever the umask,
/// noted for removal on a signal. The descriptor, or -1 with errno.
int MakeTemporaryFile(std::string& io_sTemplate);

/// The file is no longer ours to remove (renamed into place, or removed).
void ForgetTemporaryFile(const std::string& i_sPath);

/// Removes the file and forgets it.
void RemoveTemporaryFile(const std::string& i_sPath);

} // namespace tracectl
