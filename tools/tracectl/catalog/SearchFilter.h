// The filters catalog search applies to the rows its query found: those SQL cannot (--grep).
#pragma once

#include "CatalogStore.h"
#include "RecordFilter.h"

namespace tracectl {

/// Whether a record the catalogue answered passes i_oCriteria as the reading library has it,
/// its attributes read back from the catalogue's JSON object. A header record is matched like
/// any other: the catalogue answers only the records that match.
bool CatalogRecordPasses(const RecordCriteria& i_oCriteria, const CatalogRecord& i_oRecord);

} // namespace tracectl
