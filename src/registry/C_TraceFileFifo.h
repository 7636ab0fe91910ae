// The bounded, persistent list of finished trace files, oldest first.
#pragma once

#include "C_TraceManager.h"
#include "registry/RegistryFile.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>
#include <vector>

class C_TraceFileFifo {
public:
    /// Eviction operation: decides whether the named file is deleted, reports success.
    typedef bool (*PFN_REMOVE_FILE)(const std::string& i_sFileName);

    C_TraceFileFifo(std::uint32_t i_uiMaxSize, PFN_REMOVE_FILE i_pfnRemoveFile);

    /// Appends the record, evicting the oldest entries first when the registry is full.
    /// The answer of the last eviction made, true when none.
    bool Push(const C_TraceFile& i_oTraceFile);
    /// Evicts the oldest entry of that name: the eviction's answer, false when there is none.
    bool Remove(const std::string& i_sFileName);
    /// Sets the status of the oldest entry of the record's name: whether one was found.
    bool UpdateStatus(const C_TraceFile& i_oTraceFile);
    /// Forgets every entry without evicting any.
    void Clear();
    /// Replaces the content by the registry file's and remembers the file: from then on every
    /// change is saved to it at once. Whether the file was read completely; a damaged file
    /// gives every entry that could be read.
    bool Load(const std::string& i_sFileName);
    /// Writes the entries whose files exist to the registry file, then clears the registry. A
    /// failure is said in a diagnostic line unless i_bReport is false: the manager's last save
    /// runs at process exit, when the diagnostic stream may already be gone. To the registry's
    /// own file it writes only what changed since it last read or wrote it: the changes not yet
    /// saved and the entries whose files are gone, of which only the entries added since the
    /// file was read are looked for (the others were looked for when it was read).
    bool Save(const std::string& i_sFileName, bool i_bReport = true);
    /// Forgets the registry file: the entries stay, and later changes live in memory only.
    void ForgetFile();

    void SetMaxSize(std::uint32_t i_uiMaxSize) { m_uiMaxSize = i_uiMaxSize; }
    std::uint32_t GetMaxSize() const { return m_uiMaxSize; }
    /// The directory of the finished trace files (the manager's trace file path): one of the two
    /// where an eviction may delete, the other being the registry file's.
    void SetTraceDirectory(const std::string& i_sTraceFilePath) {
        m_sTraceDirectory = i_sTraceFilePath;
    }
    const std::list<C_TraceFile>& GetTraceFiles() const { return m_lstTraceFiles; }
    /// The registry file that every change is saved to; empty while none was loaded.
    const std::string& GetFileName() const { return m_sFileName; }
    /// Whether the last save, after a change or at the end, reached the file.
    bool IsSaved() const { return m_bSaved; }

private:
    /// A change made here that the registry file may not hold yet: replayed onto the file's
    /// content when it is read again, until a save has written it.
    struct S_Change {
        enum E_Kind { Added, Removed, StatusSet } m_eKind;
        C_TraceFile m_oTraceFile;
    };

    /// Hands the name to the eviction operation when its file lies where the registry may delete;
    /// a name outside stays on disk and counts as evicted. No operation is a successful eviction.
    bool Evict(const std::string& i_sFileName) const;
    std::list<C_TraceFile>::iterator FindOldest(const std::string& i_sFileName);
    /// Re-reads the registry file (its entries whose files exist) and replays the changes it may
    /// not hold yet, unless the file is the one this registry last read or wrote, unchanged:
    /// then the entries are already what a re-read would give. False when the file exists but
    /// cannot be read: nothing is replaced then.
    bool Refresh();
    void Apply(const S_Change& i_oChange);
    /// Appends the entries whose files exist, in order, moving them out of io_lstEntries; how
    /// many were left out.
    std::size_t KeepExisting(std::list<C_TraceFile>& io_lstEntries);
    /// Drops the entries added since the registry file was read whose files are gone; how many.
    std::size_t DropMissingAdded();
    /// Writes every entry to the registry file; the changes are then no longer pending.
    void SaveChanges(bool i_bReadable);
    /// Replaces the file by the entries' registry text.
    bool WriteFile(const std::string& i_sFileName, const std::list<C_TraceFile>& i_lstEntries,
                   bool i_bReport = true);

    std::list<C_TraceFile> m_lstTraceFiles;
    std::uint32_t m_uiMaxSize;
    PFN_REMOVE_FILE m_pfnRemoveFile;
    std::string m_sFileName;
    std::string m_sTraceDirectory;
    std::vector<S_Change> m_vecPending;
    bool m_bSaved;
    /// The registry file as this registry last read or wrote it.
    tracemanager::registry::C_FileSeen m_oSeen;
    /// The file does not hold the registry as it is: there is none, or it lists entries that
    /// the registry left out because their files are gone.
    bool m_bFileBehind = false;
    /// Names added since the registry file was read: their files have not been looked for.
    std::unordered_multiset<std::string> m_setAddedUnchecked;
};
