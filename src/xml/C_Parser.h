// Entity-resolving XML translator: merges a document with its external entities into one file.
#pragma once

/// Results of parse_and_translate.
constexpr int XML_RETOUR_OK = 0;
constexpr int XML_RETOUR_NOK = 22819;
constexpr int XML_ERR_CREATION_FICHIER_CIBLE = 22837;

/// Parses the source with entity substitution and writes it, self-contained, as the target.
/// Both paths, and the system identifiers of the source's entities, are file names, never URIs;
/// the entity files are read as UTF-8. Any read error, or a file that changes while it is read,
/// fails the translation. libxml2's process-wide settings are as the caller left them afterwards.
int parse_and_translate(const char* i_sSourceFile, const char* i_sTargetFile);
