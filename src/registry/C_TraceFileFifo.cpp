// The bounded, persistent list of finished trace files, oldest first.
#include "registry/C_TraceFileFifo.h"

#include "core/Diagnostics.h"
#include "registry/EvictionScope.h"
#include "registry/FileExistence.h"
#include "registry/RegistryFile.h"
#include "registry/RegistryText.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

using tracemanager::registry::C_RegistryLock;

// The lock is taken only for a registry that has a file: one in memory is shared with nobody.
std::unique_ptr<C_RegistryLock> LockFor(const std::string& i_sFileName) {
    // The caller keeps the returned pointer alive across its whole read, change and write. A null
    // pointer means that nothing is locked.
    return i_sFileName.empty() ? nullptr : std::make_unique<C_RegistryLock>(i_sFileName);
}

} // namespace

// Starts as a registry in memory: until Load names a file, no lock is taken and changes are not
// written. With a null i_pfnRemoveFile, entries leave the list and their files stay on disk.
C_TraceFileFifo::C_TraceFileFifo(std::uint32_t i_uiMaxSize, PFN_REMOVE_FILE i_pfnRemoveFile)
    : m_lstTraceFiles(), m_uiMaxSize(i_uiMaxSize), m_pfnRemoveFile(i_pfnRemoveFile), m_sFileName(),
      m_sTraceDirectory(), m_vecPending(), m_bSaved(true) {}

// False comes only from the removal function. A file that is deliberately left in place counts as
// success, and the callers drop the entry in either case.
bool C_TraceFileFifo::Evict(const std::string& i_sFileName) const {
    if (m_pfnRemoveFile == nullptr) {
        return true;
    }
    // A registry file is outside input: the names it lists may point anywhere. The trace file
    // path names a directory, with or without the final separator that activation adds.
    std::vector<std::string> vecDirectories{m_sTraceDirectory.empty() ? std::string(".")
                                                                      : m_sTraceDirectory};
    // Trace files may also lie beside the registry file, so its directory is accepted as well.
    if (!m_sFileName.empty()) {
        vecDirectories.push_back(tracemanager::registry::DirectoryOf(m_sFileName));
    }
    std::string sReason;
    if (!tracemanager::registry::IsInsideDirectories(i_sFileName, vecDirectories, sReason)) {
        tracemanager::ManagerLine("C_TraceFileFifo::Evict")
            << "file left in place, " << sReason << "[" << i_sFileName << "]" << endl;
        return true;
    }
    return m_pfnRemoveFile(i_sFileName);
}

// Follows the pattern of the other changes: lock, refresh, change the list and note it in
// m_vecPending, then save. The result is that of the last eviction, or true when there was none;
// it says nothing about the save, which m_bSaved records.
bool C_TraceFileFifo::Push(const C_TraceFile& i_oTraceFile) {
    const auto pLock = LockFor(m_sFileName);
    const bool bReadable = Refresh();
    bool bResult = true;
    if (m_lstTraceFiles.size() >= m_uiMaxSize) {
        // Makes room for one more entry. With a maximum of 3 and 5 entries, three are evicted,
        // leaving 2, and the push brings the list back to 3. With a maximum of 0 the break is
        // never reached and the list is drained.
        while (!m_lstTraceFiles.empty()) {
            bResult = Evict(m_lstTraceFiles.front().m_sName);
            // The change holds a copy of the entry, so it must be noted before pop_front destroys
            // the original.
            m_vecPending.push_back(S_Change{S_Change::Removed, m_lstTraceFiles.front()});
            m_lstTraceFiles.pop_front();
            if (m_lstTraceFiles.size() < m_uiMaxSize) {
                break;
            }
        }
    }
    if (m_uiMaxSize != 0) {
        m_lstTraceFiles.push_back(i_oTraceFile);
        m_vecPending.push_back(S_Change{S_Change::Added, i_oTraceFile});
        // Whether the file exists is not tested here; the name is remembered so that Save can test
        // it.
        m_setAddedUnchecked.insert(i_oTraceFile.m_sName);
    }
    SaveChanges(bReadable);
    return bResult;
}

// Removes the oldest entry of that name. False means either that there is no such entry or that
// its file could not be deleted; in the second case the entry is gone all the same.
bool C_TraceFileFifo::Remove(const std::string& i_sFileName) {
    const auto pLock = LockFor(m_sFileName);
    const bool bReadable = Refresh();
    const auto itEntry = FindOldest(i_sFileName);
    if (itEntry == m_lstTraceFiles.end()) {
        return false;
    }
    const bool bResult = Evict(i_sFileName);
    m_vecPending.push_back(S_Change{S_Change::Removed, *itEntry});
    m_lstTraceFiles.erase(itEntry);
    SaveChanges(bReadable);
    return bResult;
}

bool C_TraceFileFifo::UpdateStatus(const C_TraceFile& i_oTraceFile) {
    const auto pLock = LockFor(m_sFileName);
    const bool bReadable = Refresh();
    const auto itEntry = FindOldest(i_oTraceFile.m_sName);
    if (itEntry == m_lstTraceFiles.end()) {
        return false;
    }
    // Only the status is taken over; the entry keeps its place and its other fields.
    itEntry->m_sStatus = i_oTraceFile.m_sStatus;
    m_vecPending.push_back(S_Change{S_Change::StatusSet, i_oTraceFile});
    SaveChanges(bReadable);
    return true;
}

// Empties the list alone. The file name and the pending changes stay, which is why Load resets
// them itself.
void C_TraceFileFifo::Clear() {
    m_lstTraceFiles.clear();
}

bool C_TraceFileFifo::Load(const std::string& i_sFileName) {
    Clear();
    m_vecPending.clear();
    m_setAddedUnchecked.clear();
    m_sFileName = i_sFileName;
    m_bSaved = true;
    std::list<C_TraceFile> lstEntries;
    bool bComplete = false;
    const auto fnRead = [&]() {
        const tracemanager::registry::E_ReadResult eRead =
            tracemanager::registry::ReadRegistryFile(i_sFileName, lstEntries, bComplete, &m_oSeen);
        // A missing file counts as behind, so that a later Save writes it even without a pending
        // change.
        m_bFileBehind = eRead == tracemanager::registry::E_ReadResult::Missing;
        return eRead == tracemanager::registry::E_ReadResult::Read;
    };
    const auto fnSurplus = [&]() -> std::size_t {
        // The size is compared before the subtraction because the types are unsigned: 103 entries
        // with a maximum of 100 give 3, while 98 give 0 instead of a huge number.
        return m_uiMaxSize != C_TraceManager::INF && lstEntries.size() > m_uiMaxSize
                   ? lstEntries.size() - m_uiMaxSize
                   : 0;
    };
    // Saves replace the file by a rename, so reading it needs no lock (and a load that only
    // reads makes no registry file). A load that evicts writes the file: it takes the lock and
    // reads the file again under it.
    if (!fnRead()) {
        return false;
    }
    std::unique_ptr<C_RegistryLock> pLock;
    if (fnSurplus() > 0) {
        pLock = LockFor(m_sFileName);
        // Another process may have saved between the first read and the lock, so the surplus is
        // counted again from this second read.
        if (!fnRead()) {
            return false;
        }
    }
    const std::size_t uiSurplus = fnSurplus();
    for (std::size_t uiIndex = 0; uiIndex < uiSurplus; ++uiIndex) {
        // The result is ignored: the entry leaves the registry even when its file cannot be
        // deleted.
        Evict(lstEntries.front().m_sName);
        lstEntries.pop_front();
    }
    // A damaged file is written whole again, as a save writes it.
    m_bFileBehind = KeepExisting(lstEntries) > 0 || !bComplete;
    // The evicted entries leave the file at once: the next change would read them back and
    // evict them a second time.
    if (uiSurplus > 0) {
        WriteFile(m_sFileName, m_lstTraceFiles);
    }
    // False for a damaged file too, although the entries that could be read are then in the list.
    return bComplete;
}

// Moves the entries out to a local list before writing, so the list in memory is empty on return,
// whatever the result.
bool C_TraceFileFifo::Save(const std::string& i_sFileName, bool i_bReport) {
    const bool bOwnFile = !m_sFileName.empty() && i_sFileName == m_sFileName;
    const auto pLock = LockFor(bOwnFile ? m_sFileName : std::string());
    const bool bReadable = !bOwnFile || Refresh();
    if (bOwnFile && bReadable) {
        // DropMissingAdded stands first because it has to run: after an operand that is already
        // true, the || would skip it.
        const bool bChanged = DropMissingAdded() > 0 || !m_vecPending.empty() || m_bFileBehind;
        std::list<C_TraceFile> lstEntries;
        lstEntries.swap(m_lstTraceFiles);
        m_vecPending.clear();
        // The file holds the registry as it is: writing it again would change nothing.
        if (!bChanged) {
            return m_bSaved;
        }
        return WriteFile(i_sFileName, lstEntries, i_bReport);
    }
    // Reached for a file other than the registry's own, or when its own cannot be read.
    // KeepExisting appends the survivors to m_lstTraceFiles, so the entries are swapped out before
    // it and the survivors swapped out after it.
    std::list<C_TraceFile> lstEntries;
    lstEntries.swap(m_lstTraceFiles);
    KeepExisting(lstEntries);
    std::list<C_TraceFile> lstExisting;
    lstExisting.swap(m_lstTraceFiles);
    m_vecPending.clear();
    m_setAddedUnchecked.clear();
    if (!bReadable) {
        if (i_bReport) {
            tracemanager::ManagerLine(tracemanager::diagnostics::kSaveRegistry)
                << tracemanager::diagnostics::kRegistryNotSaved << ", it cannot be read["
                << i_sFileName << "]" << endl;
        }
        m_bSaved = false;
        return false;
    }
    return WriteFile(i_sFileName, lstExisting, i_bReport);
}

// Detaches the registry from its file. The entries stay, and later changes remain in memory.
void C_TraceFileFifo::ForgetFile() {
    m_sFileName.clear();
    m_vecPending.clear();
    m_oSeen.Forget();
}

// New entries go to the back, so the first match is the oldest. A name pushed twice has two
// entries, and changes reach the older one.
std::list<C_TraceFile>::iterator C_TraceFileFifo::FindOldest(const std::string& i_sFileName) {
    return std::find_if(
        m_lstTraceFiles.begin(), m_lstTraceFiles.end(),
        [&i_sFileName](const C_TraceFile& i_oEntry) { return i_oEntry.m_sName == i_sFileName; });
}

// Brings the list up to date before a change; the caller holds the lock, so that the file cannot
// move on before the save. On false, the list and the pending changes are untouched.
bool C_TraceFileFifo::Refresh() {
    if (m_sFileName.empty()) {
        return true;
    }
    // No one has saved since: the entries are the file's with the pending changes applied.
    if (m_oSeen.IsUnchanged(m_sFileName)) {
        return true;
    }
    // Another process has changed the file since this one last read or wrote it.
    std::list<C_TraceFile> lstEntries;
    bool bComplete = false;
    const tracemanager::registry::E_ReadResult eRead =
        tracemanager::registry::ReadRegistryFile(m_sFileName, lstEntries, bComplete, &m_oSeen);
    if (eRead == tracemanager::registry::E_ReadResult::Failed) {
        return false;
    }
    m_lstTraceFiles.clear();
    m_setAddedUnchecked.clear();
    m_bFileBehind = KeepExisting(lstEntries) > 0 || !bComplete ||
                    eRead == tracemanager::registry::E_ReadResult::Missing;
    // Changes that no save has written yet are replayed in their order. If the file now holds A,
    // B, D and the pending changes are "C added" and "A removed", the list becomes B, D, C.
    for (const S_Change& oChange : m_vecPending) {
        Apply(oChange);
        if (oChange.m_eKind == S_Change::Added) {
            m_setAddedUnchecked.insert(oChange.m_oTraceFile.m_sName);
        }
    }
    return true;
}

// Appends the entries whose files exist to m_lstTraceFiles and returns how many were left out. The
// list passed in ends up empty.
std::size_t C_TraceFileFifo::KeepExisting(std::list<C_TraceFile>& io_lstEntries) {
    std::vector<const std::string*> vecNames;
    vecNames.reserve(io_lstEntries.size());
    for (const C_TraceFile& oTraceFile : io_lstEntries) {
        vecNames.push_back(&oTraceFile.m_sName);
    }
    const std::vector<bool> vecExist = tracemanager::registry::FilesExist(vecNames);
    // The pointers refer to names inside the list and would dangle after an erase. Assigning a new
    // vector also releases the memory, which clear() would keep.
    vecNames = std::vector<const std::string*>();
    // The entries move as they are, without a copy: a large registry is held once.
    std::size_t uiLeftOut = 0;
    std::size_t uiIndex = 0;
    // The index advances for erased entries as well, so it stays in step with vecExist.
    for (auto itEntry = io_lstEntries.begin(); itEntry != io_lstEntries.end(); ++uiIndex) {
        if (vecExist[uiIndex]) {
            ++itEntry;
        } else {
            itEntry = io_lstEntries.erase(itEntry);
            ++uiLeftOut;
        }
    }
    m_lstTraceFiles.splice(m_lstTraceFiles.end(), io_lstEntries);
    return uiLeftOut;
}

std::size_t C_TraceFileFifo::DropMissingAdded() {
    if (m_setAddedUnchecked.empty()) {
        return 0;
    }
    // Erasing from a std::list leaves the iterators to its other entries valid, so they can be
    // collected first and erased later.
    std::vector<std::list<C_TraceFile>::iterator> vecAdded;
    std::vector<const std::string*> vecNames;
    for (auto itEntry = m_lstTraceFiles.begin(); itEntry != m_lstTraceFiles.end(); ++itEntry) {
        if (m_setAddedUnchecked.count(itEntry->m_sName) > 0) {
            vecAdded.push_back(itEntry);
            vecNames.push_back(&itEntry->m_sName);
        }
    }
    const std::vector<bool> vecExist = tracemanager::registry::FilesExist(vecNames);
    std::size_t uiDropped = 0;
    for (std::size_t uiIndex = 0; uiIndex < vecAdded.size(); ++uiIndex) {
        if (!vecExist[uiIndex]) {
            m_lstTraceFiles.erase(vecAdded[uiIndex]);
            ++uiDropped;
        }
    }
    m_setAddedUnchecked.clear();
    return uiDropped;
}

// Replays a change on the list only: no file is deleted and the maximum is not applied. An entry
// that is no longer in the registry file is passed over.
void C_TraceFileFifo::Apply(const S_Change& i_oChange) {
    if (i_oChange.m_eKind == S_Change::Added) {
        m_lstTraceFiles.push_back(i_oChange.m_oTraceFile);
        return;
    }
    const auto itEntry = FindOldest(i_oChange.m_oTraceFile.m_sName);
    if (itEntry == m_lstTraceFiles.end()) {
        return;
    }
    if (i_oChange.m_eKind == S_Change::Removed) {
        m_lstTraceFiles.erase(itEntry);
    } else {
        itEntry->m_sStatus = i_oChange.m_oTraceFile.m_sStatus;
    }
}

void C_TraceFileFifo::SaveChanges(bool i_bReadable) {
    if (m_sFileName.empty()) {
        // Without a file there is nothing to replay the changes on, and they would pile up.
        m_vecPending.clear();
        return;
    }
    // Writing now would overwrite entries that could not be read. The pending changes stay for the
    // next Refresh.
    if (!i_bReadable) {
        tracemanager::ManagerLine(tracemanager::diagnostics::kSaveRegistry)
            << tracemanager::diagnostics::kRegistryNotSaved << ", it cannot be read[" << m_sFileName
            << "]" << endl;
        m_bSaved = false;
        return;
    }
    // After a failed write the changes stay pending, so a reread of the file does not lose them.
    if (WriteFile(m_sFileName, m_lstTraceFiles)) {
        m_vecPending.clear();
    }
}

bool C_TraceFileFifo::WriteFile(const std::string& i_sFileName,
                                const std::list<C_TraceFile>& i_lstEntries, bool i_bReport) {
    // m_oSeen describes the registry's own file. Updating it from a write elsewhere would make the
    // next Refresh compare against the wrong file.
    const bool bOwnFile = i_sFileName == m_sFileName;
    m_bSaved = tracemanager::registry::ReplaceFile(i_sFileName, i_lstEntries,
                                                   bOwnFile ? &m_oSeen : nullptr);
    if (m_bSaved && bOwnFile) {
        m_bFileBehind = false;
    }
    if (!m_bSaved && i_bReport) {
        tracemanager::ManagerLine(tracemanager::diagnostics::kSaveRegistry)
            << tracemanager::diagnostics::kRegistryNotSaved << "[" << i_sFileName << "]" << endl;
    }
    return m_bSaved;
}
