// The vehicle and the dates of a trace, from its header records, its file name or its upload
// name.
#pragma once

#include "CatalogStore.h"

#include <string>
#include <utility>
#include <vector>

namespace tracectl {

/// YYYY-MM-DD HH:MM:SS[.fff] from a date as traces write it (2026-12-23_23h-55m-41s,
/// 2026-12-23 23:55:41.159, 2026-12-23T23:55:41, 2026_12_23_23_55_41), YYYY-MM-DD HH:MM
/// without seconds, or YYYY-MM-DD alone; empty when the text holds no date.
std::string NormaliseDate(const std::string& i_sText);

/// Already YYYY-MM-DD HH:MM:SS[.fff], as log4cxx writes a record's time in the sample
/// configuration: the common case, checked without a regular expression.
bool IsNormalDate(const std::string& i_sText);

/// Collects the header records of one trace as they are read.
class C_VehicleFields {
public:
    void Header(const TraceRecord& i_oRecord);
    /// Fills brand, internal name, VIN, start and end: from the attributes of the last header
    /// record, then of the first; what they lack from the file name as the trace manager builds
    /// it (BRAND_INTERNALNAME_DATE.xml) or as an upload name (VIN_YYYY_MM_DD_HH_MM_SS.xml).
    void Fill(const std::string& i_sPath, CatalogTrace& io_oTrace) const;

private:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    bool m_bAny = false;
    Attributes m_vecFirst;
    Attributes m_vecLast;
};

} // namespace tracectl
