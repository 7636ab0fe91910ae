// The catalogue in one SQLite file.
#pragma once

#include "CatalogStore.h"

#include <memory>

namespace tracectl {

// Implements the C_CatalogStore interface with its whole state behind one owning pointer to a type
// that is only declared here, so code including this header depends on no SQLite declarations.
// Operations return a bool and take o_sError for the error text, except AbortTrace, which reports
// nothing back.
class C_SqliteCatalog : public C_CatalogStore {
public:
    C_SqliteCatalog();
    // Must be defined where Impl is complete: unique_ptr cannot delete an incomplete type.
    ~C_SqliteCatalog() override;

    bool Open(const std::string& i_sDatabase, bool i_bCreate, std::string& o_sError) override;
    bool BeginTrace(const CatalogTrace& i_oTrace, bool& o_bKnown, std::string& o_sError) override;
    bool AddRecord(const TraceRecord& i_oRecord, std::string& o_sError) override;
    bool EndTrace(const CatalogTrace& i_oTrace, std::string& o_sError) override;
    void AbortTrace() override;
    bool ListTraces(std::vector<CatalogTrace>& o_vecTraces, std::string& o_sError) override;
    bool RemoveTrace(const std::string& i_sKey, std::uint64_t& o_uiRemoved,
                     std::string& o_sError) override;
    bool Search(const CatalogQuery& i_oQuery,
                const std::function<void(const CatalogRecord&)>& i_fnFound,
                std::string& o_sError) override;
    bool SearchTraces(const CatalogQuery& i_oQuery, std::vector<CatalogTrace>& o_vecTraces,
                      std::string& o_sError) override;
    bool Count(const CatalogQuery& i_oQuery, CatalogStatsKey i_eKey,
               std::vector<CatalogCount>& o_vecCounts, std::string& o_sError) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace tracectl
