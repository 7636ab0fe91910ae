// The registry file on disk: reading it, replacing it atomically, and the lock that several
// processes sharing one registry file take around a read and the replacement that follows.
#pragma once

#include "C_TraceManager.h"

#include <list>
#include <string>

namespace tracemanager {
namespace registry {

enum class E_ReadResult { Read, Missing, Failed };

/// Which file a registry file's name named when it was last read or written, held open so that
/// its inode cannot be reused for another file: while the name still leads to the same inode,
/// unchanged since, the file holds what was read or written then, and need not be read again.
/// Every save replaces the file by a new one, so another process's save always shows.
class C_FileSeen {
public:
    C_FileSeen() = default;
    ~C_FileSeen();
    C_FileSeen(const C_FileSeen&) = delete;
    C_FileSeen& operator=(const C_FileSeen&) = delete;

    /// The name led to no file.
    void SeeMissing();
    /// The name leads to the file open as i_iFile, which this object now holds.
    void SeeOpen(int i_iFile);
    /// Nothing is known about the file: the next look reads it.
    void Forget();
    /// The name leads to what was seen last (the same file, unchanged, or still no file).
    bool IsUnchanged(const std::string& i_sFileName) const;

private:
    enum class E_Seen { Nothing, Missing, File };
    E_Seen m_eSeen = E_Seen::Nothing;
    int m_iFile = -1;
    long long m_llSize = 0;
    long long m_llModified = 0; ///< nanoseconds
    long long m_llChanged = 0;  ///< nanoseconds
};

/// Reads the entries of the registry file (ParseRegistryStream: the text is parsed as it is
/// read). Missing when there is no file of that name, Failed when there is one that cannot be
/// read (a directory, no permission). o_bComplete: the whole text was read. With io_pSeen, the
/// file read (or its absence) is what it has seen afterwards.
E_ReadResult ReadRegistryFile(const std::string& i_sFileName, std::list<C_TraceFile>& o_lstEntries,
                              bool& o_bComplete, C_FileSeen* io_pSeen = nullptr);

/// Replaces the file's content by i_sContent, or leaves the file as it was: the content goes to
/// a unique temporary file beside it, synced and renamed over the file once completely written.
bool ReplaceFile(const std::string& i_sFileName, const std::string& i_sContent);

/// ReplaceFile with the registry text of the entries, written piece by piece. With io_pSeen, the
/// file written is what it has seen afterwards (forgotten when it could not be held).
bool ReplaceFile(const std::string& i_sFileName, const std::list<C_TraceFile>& i_lstEntries,
                 C_FileSeen* io_pSeen = nullptr);

/// An exclusive advisory lock (flock) on the registry file itself, held while it lives;
/// a missing registry file is made first, with no entry. Processes that share the registry file
/// take it around re-reading the file and replacing it, so that no change of one is lost to
/// another, whatever is removed or planted beside it. Where the file can be neither opened nor
/// made, the read or the save that follows fails too and is reported.
class C_RegistryLock {
public:
    explicit C_RegistryLock(const std::string& i_sFileName);
    ~C_RegistryLock();
    C_RegistryLock(const C_RegistryLock&) = delete;
    C_RegistryLock& operator=(const C_RegistryLock&) = delete;

private:
    int m_iFile;
};

} // namespace registry
} // namespace tracemanager
