// The bounded, persistent list of finished trace files, oldest first.
#pragma once

#include "C_TraceManager.h"

#include <cstdint>
#include <list>
#include <string>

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
    /// Replaces the content by the registry file's: whether it was read completely.
    bool Load(const std::string& i_sFileName);
    /// Writes the entries whose files exist to the registry file, then clears the registry.
    bool Save(const std::string& i_sFileName);

    void SetMaxSize(std::uint32_t i_uiMaxSize) { m_uiMaxSize = i_uiMaxSize; }
    std::uint32_t GetMaxSize() const { return m_uiMaxSize; }
    const std::list<C_TraceFile>& GetTraceFiles() const { return m_lstTraceFiles; }

private:
    /// Hands the name to the eviction operation; no operation counts as a successful eviction.
    bool Evict(const std::string& i_sFileName) const;
    std::list<C_TraceFile>::iterator FindOldest(const std::string& i_sFileName);

    std::list<C_TraceFile> m_lstTraceFiles;
    std::uint32_t m_uiMaxSize;
    PFN_REMOVE_FILE m_pfnRemoveFile;
};
