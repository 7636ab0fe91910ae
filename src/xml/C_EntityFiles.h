// Files of one translation, read by file name: the document and the external entities it declares.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>
#include <vector>

/// Reads the document and its external parsed entities as files, never as URIs: a system
/// identifier is a file name, joined to the directory of the file that declares it (an absolute
/// one is taken as it stands), so that any directory name works and none stands for another.
/// Every read and the size of every file are checked: a read error, or a file that shrinks,
/// grows, vanishes or is replaced while it is read, marks the translation as failed, where
/// libxml2 would take it for the end of the text. Entities that are log files of records are
/// read as UTF-8 without a text declaration of their own: the parser is handed one first, so that
/// a first record that looks like a declaration is never taken for one. Any other entity is read
/// as XML has it: a text declaration at its start is honoured, encoding included.
class C_EntityFiles {
public:
    /// With i_bRecordEntities the external entities are log files of records: each is written
    /// into the target record by record when it is loaded (xml/RecordCarrier.h), and the parser
    /// is handed an empty entity in its place.
    explicit C_EntityFiles(std::string i_sDocumentPath, bool i_bRecordEntities = false);
    ~C_EntityFiles();
    C_EntityFiles(const C_EntityFiles&) = delete;
    C_EntityFiles& operator=(const C_EntityFiles&) = delete;

    /// A parser context reading the document through the checked reads; null (with a diagnostic
    /// line) when it cannot be opened.
    xmlParserCtxtPtr CreateDocumentContext();

    /// Gives the entity just declared, when it is external and not yet known, the identifier
    /// under which the loader finds its file; the system identifier is resolved against the file
    /// the parser is reading.
    void OnEntityDeclared(xmlParserCtxtPtr i_pContext, xmlEntityPtr i_pEntity);

    /// The external entity loader while a translation runs: opens only the files of entities
    /// that OnEntityDeclared has named.
    static xmlParserInputPtr Load(const char* i_sUrl, const char* i_sId,
                                  xmlParserCtxtPtr i_pContext);

    /// True when a file could not be opened or read whole, or changed while it was read.
    bool HasFailed() const { return m_bFailed; }
    /// True when the parser stopped reading a file before its end.
    bool HasUnreadRest() const { return m_bUnreadRest; }
    /// The records of log files that were carried as unparsed text.
    std::size_t CarriedRecords() const { return m_uiCarriedRecords; }

    /// The translation whose files the loader reads; one at a time.
    static C_EntityFiles* s_pCurrent;

    struct OpenFile;
    void OnFileClosed(const OpenFile& i_oFile);

private:
    OpenFile* Open(const std::string& i_sPath, bool i_bEntity, bool i_bDeclaration = true);
    xmlParserInputPtr LoadRecords(const std::string& i_sPath, xmlParserCtxtPtr i_pContext);

    std::string m_sDocumentPath;
    std::vector<std::string> m_vecEntityPaths;
    bool m_bFailed = false;
    bool m_bUnreadRest = false;
    bool m_bRecordEntities = false;
    std::size_t m_uiCarriedRecords = 0;
};
