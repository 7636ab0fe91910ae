// Writes the records of a log file into the trace being translated: each one that is
// well-formed XML content on its own as the translator writes it, every other one carried.
#pragma once

#include <cstddef>

namespace tracemanager {

/// Reads what the translator hands the parser for a file: up to i_iLength bytes into o_pBuffer;
/// the count, 0 at the end, a negative value on a read error.
using ReadBytes = int (*)(void* i_pContext, char* o_pBuffer, int i_iLength);

/// Reads a log file through i_pfnRead to its end and writes its records (each line up to and
/// with its line feed, and the last line without one) in order through the one C_FileWriter,
/// as the content of an entity: a record that is well-formed XML content on its own as the
/// translator writes it, every other record as an Unparsed element (xml/UnparsedElement.h)
/// followed by its line feed. Records never change how another one is read: an element, a
/// comment or a CDATA section a record leaves open makes only that record unparsed. A record
/// that is already in the writer's form is copied as it stands; the others are read by
/// libxml2, at most twice each. Adds the number of records carried to io_uiCarried. False on a
/// read error or once the writer has failed; the output is then incomplete.
bool CarryRecords(ReadBytes i_pfnRead, void* i_pContext, std::size_t& io_uiCarried);

/// Whether records are scanned for the writer's form and copied (the default), or every record
/// is read by libxml2: the two give the same bytes, which the tests and the fuzz target check.
void SetRecordScan(bool i_bScan);

} // namespace tracemanager
