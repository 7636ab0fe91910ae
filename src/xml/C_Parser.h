// Entity-resolving XML translator: merges a document with its external entities into one file.
#pragma once

#include <cstddef>

/// Results of parse_and_translate.
constexpr int XML_RETOUR_OK = 0;
constexpr int XML_RETOUR_NOK = 22819;
constexpr int XML_ERR_CREATION_FICHIER_CIBLE = 22837;

/// Parses the source with entity substitution and writes it, self-contained, as the target.
/// Both paths, and the system identifiers of the source's entities, are file names, never URIs;
/// an entity file is read as XML has it, a text declaration at its start honoured, encoding
/// included. Any read error, or a file that changes while it is read, fails the translation.
/// libxml2's process-wide settings are as the caller left them afterwards.
int parse_and_translate(const char* i_sSourceFile, const char* i_sTargetFile);

/// As parse_and_translate, but the target must not exist yet and is never opened through a
/// symbolic link; it is synced to the storage device before the result is given.
int parse_and_translate_exclusive(const char* i_sSourceFile, const char* i_sTargetFile);

/// As parse_and_translate, for a trace: the external entities are log files of records, each
/// record read on its own (xml/RecordCarrier.h). A record may refer to the predefined entities
/// only ("&data1;" in a record is a fault); a record that is not well-formed content alone is
/// carried as an Unparsed element and fails nothing.
int parse_and_translate_records(const char* i_sSourceFile, const char* i_sTargetFile);

/// The translation of a trace's wrapper: record entities as parse_and_translate_records, into a
/// target created as parse_and_translate_exclusive creates it.
int parse_and_translate_trace(const char* i_sSourceFile, const char* i_sTargetFile);

/// Whether the last translation failed because a file could not be created, read to its end or
/// written, rather than because a document is not well-formed: reading the same files again
/// cannot make a whole trace of them then.
bool parse_and_translate_failed_on_files();

/// The number of records the last translation carried as Unparsed elements.
std::size_t parse_and_translate_carried_records();
