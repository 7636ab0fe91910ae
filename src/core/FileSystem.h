// The library's operating-system file calls, in one place: opening without following a link,
// exclusive creation, writing whole, syncing to disk, renaming without replacing and removing.
// The rules that keep hostile names from redirecting a write are written here once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tracemanager {
namespace fs {

/// open(2) of i_sPath with i_iFlags, never through a link at the name (O_NOFOLLOW) and never
/// inherited by a child (O_CLOEXEC); -1 on failure with errno set.
int OpenNoFollow(const std::string& i_sPath, int i_iFlags, mode_t i_uiMode = 0644);

/// Creates i_sPath for writing, only when no file and no link (even a dangling one) has the
/// name; -1 on failure with errno set (EEXIST when the name is taken).
int CreateExclusive(const std::string& i_sPath, mode_t i_uiMode = 0644);

/// Creates a new file named i_sPrefix, a random part and i_sSuffix, exclusively, and answers
/// its open descriptor (-1 on failure) and its path.
int CreateUniqueFile(const std::string& i_sPrefix, const std::string& i_sSuffix,
                     std::string& o_sPath, mode_t i_uiMode = 0644);

/// Whether i_sText, from i_uiStart on for i_uiLength bytes, is a random part that
/// CreateUniqueFile could have made: a file of someone else's is never taken for one of ours.
bool IsUniquePart(const std::string& i_sText, std::string::size_type i_uiStart,
                  std::string::size_type i_uiLength);

/// Writes every byte, across short writes and interruptions.
bool WriteAll(int i_iFile, const char* i_pData, std::size_t i_uiLength);

/// fsync(2) of an open file.
bool SyncFile(int i_iFile);

/// A rename or a new name is durable only once the directory that holds it is on the disk too.
/// A failure leaves the names as they are, so it is not reported.
void SyncDirectory(const std::string& i_sDirectory);

/// The directory of a path ("." for a bare name).
std::string DirectoryOf(const std::string& i_sPath);

enum class E_Move { Moved, NameTaken, Failed };

/// Gives i_sFrom the name i_sTo only when no file has that name: rename(2) would replace it.
E_Move MoveWithoutReplacing(const std::string& i_sFrom, const std::string& i_sTo);

/// Removes the name; unlink(2) never removes a directory, and removes a link, not its target.
bool RemoveFile(const std::string& i_sPath);

/// Takes the advisory lock (flock) of an open file without waiting. The kernel lets it go when
/// the file is closed or its process ends, however it ends.
bool LockWithoutWaiting(int i_iFile);

/// The names in a directory, "." and ".." left out; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& i_sDirectory);

/// Hands each name in a directory, "." and ".." left out, to i_fnName as it is read: a directory
/// of many files is looked through without a copy of every name.
void ForEachDirectoryName(const std::string& i_sDirectory,
                          const std::function<void(const char* i_pszName)>& i_fnName);

/// How long a file that a writer makes and then renames or removes within moments must have
/// stood unchanged before RemoveAbandonedFile takes it for abandoned.
constexpr long kAbandonedAge = 60;

/// Removes i_sPath when it is a regular file (a link is never followed), unchanged for at least
/// kAbandonedAge seconds, and not locked by any process (LockWithoutWaiting): a file that its
/// writer left when it died. True when it was removed.
bool RemoveAbandonedFile(const std::string& i_sPath);

/// Removes the temporary files that ReplaceFileContent made for i_sPath and that its writer left
/// when it died (see RemoveAbandonedFile; the writer holds its temporary file locked).
void RemoveAbandonedTemporaries(const std::string& i_sPath);

/// The name (without directory) is one that ReplaceFileContent gives its temporary files for
/// i_sPath.
bool IsTemporaryNameOf(const std::string& i_sPath, const char* i_pszName);

/// Replaces the file at i_sPath by the given bytes, or leaves it as it was. The bytes go into a
/// unique temporary file in the same directory, which is renamed over the name once completely
/// written: a link at the name is replaced, never followed, and a reader sees the old file or the
/// new one, never a part. With i_bSync the bytes and the rename reach the disk before the answer.
bool ReplaceFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength,
                        bool i_bSync);

/// Writes bytes of a file being made, every one of them; false on a write error.
using ByteWriter = std::function<bool(const char* i_pData, std::size_t i_uiLength)>;

/// ReplaceFileContent of bytes that i_fnProduce hands to its writer piece by piece, so that a
/// large content never stands whole in memory. The file is replaced only when i_fnProduce and
/// every write succeeded. With o_pWritten, a read-only descriptor of the file written (the
/// caller's to close), or -1: once the rename is done another process may already have renamed
/// its own file over the name, so only this descriptor surely leads to the file this call wrote.
bool ReplaceFileContentFrom(const std::string& i_sPath,
                            const std::function<bool(const ByteWriter&)>& i_fnProduce, bool i_bSync,
                            int* o_pWritten = nullptr);

/// Gives i_sPath the bytes only when no file has that name, the way ReplaceFileContent writes
/// them (synced); what stands at the name is never replaced (NameTaken).
E_Move CreateFileContent(const std::string& i_sPath, const char* i_pData, std::size_t i_uiLength);

} // namespace fs
} // namespace tracemanager
