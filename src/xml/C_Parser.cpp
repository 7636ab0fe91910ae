// Entity-resolving XML translator: a SAX parse with entity substitution, written out again.
#include "xml/C_Parser.h"

#include "xml/C_EntityFiles.h"
#include "xml/C_FileWriter.h"
#include "xml/C_LibxmlScope.h"

#include "DebugStream.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* kParserSource = "src/C_Parser";

constexpr std::size_t kMessageBufferSize = 1024;

DebugStream& ParserStream() {
    return DebugStream::acqFlux(kParserSource);
}

C_FileWriter& Writer() {
    return C_FileWriter::GetInstance();
}

/// Whether the last translation failed on a file it could not read or write.
bool s_bFailedOnFiles = false;
/// The records the last translation carried as unparsed text.
std::size_t s_uiCarriedRecords = 0;

const char* Chars(const xmlChar* i_pText) {
    return reinterpret_cast<const char*>(i_pText);
}

/// Formats a message of the XML library into the buffer. A message too long for it is cut before
/// an incomplete UTF-8 sequence and still ends its line. It and its callers are declared
/// printf-like, so that the compiler checks each forwarding of the library's format.
__attribute__((format(printf, 2, 0))) void
FormatMessage(char (&o_aBuffer)[kMessageBufferSize], const char* i_sFormat, va_list i_oArguments) {
    const int iLength = std::vsnprintf(o_aBuffer, kMessageBufferSize, i_sFormat, i_oArguments);
    if (iLength < 0) {
        o_aBuffer[0] = '\0';
        return;
    }
    if (static_cast<std::size_t>(iLength) < kMessageBufferSize) {
        return;
    }
    std::size_t uiEnd = kMessageBufferSize - 2;
    while (uiEnd > 0 && (static_cast<unsigned char>(o_aBuffer[uiEnd]) & 0xC0) == 0x80) {
        --uiEnd;
    }
    o_aBuffer[uiEnd] = '\n';
    o_aBuffer[uiEnd + 1] = '\0';
}

void internalSubset(void* i_pContext, const xmlChar* i_sName, const xmlChar* i_sExternalId,
                    const xmlChar* i_sSystemId) {
    xmlSAX2InternalSubset(i_pContext, i_sName, i_sExternalId, i_sSystemId);
    Writer().WriteDoctype(Chars(i_sName), i_sExternalId != nullptr ? Chars(i_sExternalId) : "",
                          Chars(i_sSystemId));
}

/// Set while a document whose external entities are log files is translated.
bool s_bRecordEntities = false;

xmlEntityPtr getEntity(void* i_pContext, const xmlChar* i_sName) {
    auto* pContext = static_cast<xmlParserCtxtPtr>(i_pContext);
    if (pContext == nullptr) {
        return nullptr;
    }
    if (pContext->inSubset == 0) {
        xmlEntityPtr pEntity = xmlGetPredefinedEntity(i_sName);
        if (pEntity != nullptr) {
            return pEntity;
        }
    }
    // The records of a trace's log files are read apart from the document, each alone
    // (xml/RecordCarrier.h): "&data1;" in a record is a fault of that record there.
    return xmlGetDocEntity(pContext->myDoc, i_sName);
}

void startDocument(void* i_pContext) {
    xmlSAX2StartDocument(i_pContext);
    auto* pContext = static_cast<xmlParserCtxtPtr>(i_pContext);
    Writer().WriteXMLDeclaration(Chars(pContext->version));
}

void endDocument(void* i_pContext) {
    xmlSAX2EndDocument(i_pContext);
}

void startElement(void*, const xmlChar* i_sName, const xmlChar** i_pAttributes) {
    Writer().FlushCharacters();
    Writer().WriteStartTag(Chars(i_sName), reinterpret_cast<const char* const*>(i_pAttributes));
}

void endElement(void* i_pContext, const xmlChar* i_sName) {
    Writer().FlushCharacters();
    Writer().WriteEndTag(Chars(i_sName));
    // Once the target cannot be written (a full disk), the rest of a large trace need not be
    // read: the translation has failed already.
    if (Writer().HasWriteFailed() && i_pContext != nullptr) {
        xmlStopParser(static_cast<xmlParserCtxtPtr>(i_pContext));
    }
}

void characters(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().AddCharacters(Chars(i_pBytes), static_cast<std::size_t>(i_iCount));
}

void ignorableWhitespace(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().FlushCharacters();
    Writer().WriteEscaped(Chars(i_pBytes), static_cast<std::size_t>(i_iCount), false);
}

bool InSubset(void* i_pContext) {
    const auto* pContext = static_cast<xmlParserCtxtPtr>(i_pContext);
    return pContext != nullptr && pContext->inSubset != 0;
}

// Instructions and comments of the document type definition belong to it, as its declarations
// do: they are not written, or they would stand in the target's prolog as the document's own.
void processingInstruction(void* i_pContext, const xmlChar* i_sTarget, const xmlChar* i_sData) {
    // The library's handler adds a node to the tree of the document or of the entity being
    // read; outside the document type definition that tree would grow with every instruction
    // of the content, so it is kept to the definition.
    if (InSubset(i_pContext)) {
        xmlSAX2ProcessingInstruction(i_pContext, i_sTarget, i_sData);
        return;
    }
    Writer().FlushCharacters();
    Writer().WriteProcessingInstruction(Chars(i_sTarget), Chars(i_sData));
}

void comment(void* i_pContext, const xmlChar* i_sText) {
    if (InSubset(i_pContext)) {
        return;
    }
    Writer().FlushCharacters();
    Writer().WriteComment(Chars(i_sText));
}

// Messages of the trace are kept in CDATA sections, so these are written as they came.
void cdataBlock(void*, const xmlChar* i_pBytes, int i_iCount) {
    Writer().FlushCharacters();
    Writer().WriteCData(Chars(i_pBytes), static_cast<std::size_t>(i_iCount));
}

void externalSubset(void* i_pContext, const xmlChar* i_sName, const xmlChar* i_sExternalId,
                    const xmlChar* i_sSystemId) {
    xmlSAX2ExternalSubset(i_pContext, i_sName, i_sExternalId, i_sSystemId);
}

/// The files of the translation that runs; the handlers and the loader have no other way to them.
C_EntityFiles* CurrentFiles() {
    return C_EntityFiles::s_pCurrent;
}

// The library's handler records the declaration; the entity's file is then named as a file name
// beside the file that declares it, never as a URI relative to it.
void entityDecl(void* i_pContext, const xmlChar* i_sName, int i_iType, const xmlChar* i_sPublicId,
                const xmlChar* i_sSystemId, xmlChar* i_sContent) {
    xmlSAX2EntityDecl(i_pContext, i_sName, i_iType, i_sPublicId, i_sSystemId, i_sContent);
    auto* pContext = static_cast<xmlParserCtxtPtr>(i_pContext);
    if (pContext == nullptr || pContext->myDoc == nullptr || CurrentFiles() == nullptr) {
        return;
    }
    const bool bParameter =
        i_iType == XML_INTERNAL_PARAMETER_ENTITY || i_iType == XML_EXTERNAL_PARAMETER_ENTITY;
    xmlEntityPtr pEntity = bParameter ? xmlGetParameterEntity(pContext->myDoc, i_sName)
                                      : xmlGetDocEntity(pContext->myDoc, i_sName);
    CurrentFiles()->OnEntityDeclared(pContext, pEntity);
}

/// A message of the XML library: the handler's prefix, then the formatted message.
__attribute__((format(printf, 2, 0))) void
WriteLibraryMessage(const char* i_sPrefix, const char* i_sFormat, va_list i_oArguments) {
    ParserStream() << i_sPrefix;
    char aBuffer[kMessageBufferSize];
    FormatMessage(aBuffer, i_sFormat, i_oArguments);
    ParserStream() << aBuffer;
}

__attribute__((format(printf, 2, 3))) void warningSAXHandler(void*, const char* i_sFormat, ...) {
    va_list oArguments;
    va_start(oArguments, i_sFormat);
    WriteLibraryMessage("warningSAXHandler:", i_sFormat, oArguments);
    va_end(oArguments);
}

__attribute__((format(printf, 2, 3))) void errorSAXHandler(void*, const char* i_sFormat, ...) {
    va_list oArguments;
    va_start(oArguments, i_sFormat);
    WriteLibraryMessage("errorSAXHandler:", i_sFormat, oArguments);
    va_end(oArguments);
}

xmlSAXHandler MakeHandlers() {
    xmlSAXHandler oHandlers{};
    oHandlers.internalSubset = internalSubset;
    oHandlers.isStandalone = xmlSAX2IsStandalone;
    oHandlers.hasInternalSubset = xmlSAX2HasInternalSubset;
    oHandlers.hasExternalSubset = xmlSAX2HasExternalSubset;
    oHandlers.resolveEntity = xmlSAX2ResolveEntity;
    oHandlers.getEntity = getEntity;
    oHandlers.entityDecl = entityDecl;
    oHandlers.notationDecl = xmlSAX2NotationDecl;
    oHandlers.attributeDecl = xmlSAX2AttributeDecl;
    oHandlers.elementDecl = xmlSAX2ElementDecl;
    oHandlers.unparsedEntityDecl = xmlSAX2UnparsedEntityDecl;
    oHandlers.setDocumentLocator = xmlSAX2SetDocumentLocator;
    oHandlers.startDocument = startDocument;
    oHandlers.endDocument = endDocument;
    oHandlers.startElement = startElement;
    oHandlers.endElement = endElement;
    oHandlers.reference = xmlSAX2Reference;
    oHandlers.characters = characters;
    oHandlers.ignorableWhitespace = ignorableWhitespace;
    oHandlers.processingInstruction = processingInstruction;
    oHandlers.comment = comment;
    oHandlers.warning = warningSAXHandler;
    oHandlers.error = errorSAXHandler;
    oHandlers.fatalError = errorSAXHandler;
    oHandlers.getParameterEntity = xmlSAX2GetParameterEntity;
    oHandlers.cdataBlock = cdataBlock;
    oHandlers.externalSubset = externalSubset;
    // Not the version-2 marker: element callbacks of version 1, names with their prefixes.
    oHandlers.initialized = 0;
    return oHandlers;
}

xmlSAXHandler s_oHandlers = MakeHandlers();

/// Parses the source with the options a trace of any size needs: without XML_PARSE_HUGE the
/// parser refuses a text or CDATA section over 10 MB. Entities are substituted; the external
/// subset is not loaded. The context's settings are made here, whatever defaults the host gave
/// libxml2's process-wide variables.
int ParseSource(const char* i_sSourceFile) {
    C_EntityFiles oFiles(i_sSourceFile, s_bRecordEntities);
    C_EntityFiles::s_pCurrent = &oFiles;
    C_LibxmlScope oScope(C_EntityFiles::Load);
    xmlParserCtxtPtr pContext = oFiles.CreateDocumentContext();
    if (pContext == nullptr) {
        return -1;
    }
    xmlCtxtUseOptions(pContext, XML_PARSE_NOENT | XML_PARSE_HUGE);
    pContext->replaceEntities = 1;
    pContext->loadsubset = 0;
    pContext->validate = 0;
    pContext->pedantic = 0;
    pContext->keepBlanks = 1;
    if (static_cast<void*>(pContext->sax) != static_cast<void*>(&xmlDefaultSAXHandler)) {
        xmlFree(pContext->sax);
    }
    pContext->sax = &s_oHandlers;
    xmlParseDocument(pContext);
    int iResult = 0;
    if (pContext->wellFormed == 0) {
        iResult = pContext->errNo != 0 ? pContext->errNo : -1;
    }
    pContext->sax = nullptr;
    if (pContext->myDoc != nullptr) {
        xmlFreeDoc(pContext->myDoc);
        pContext->myDoc = nullptr;
    }
    // Closes the source, whose reads are checked then.
    xmlFreeParserCtxt(pContext);
    s_uiCarriedRecords = oFiles.CarriedRecords();
    // A parse stopped because the target could not be written has failed already.
    // A file that could not be read, or changed while it was read, is the failure even when
    // the parser then found the text cut short not well-formed.
    if (oFiles.HasFailed()) {
        iResult = XML_IO_LOAD_ERROR;
    } else if (iResult == 0 && oFiles.HasUnreadRest() && !Writer().HasWriteFailed()) {
        ParserStream() << "ERROR: a file was not read to its end !\n";
        iResult = XML_IO_LOAD_ERROR;
    }
    return iResult;
}

/// How the target of a translation is opened.
enum class E_TARGET { CREATE_OR_TRUNCATE, CREATE_NEW };

/// The one translation behind every entry point: i_bRecordEntities says whether the external
/// entities are log files of records, read by the handlers while the parse runs.
int Translate(const char* i_sSourceFile, const char* i_sTargetFile, E_TARGET i_eTarget,
              bool i_bRecordEntities) {
    s_bFailedOnFiles = false;
    s_uiCarriedRecords = 0;
    if (i_sSourceFile == nullptr || i_sTargetFile == nullptr) {
        ParserStream() << "--- parse_and_translate return XML_RETOUR_NOK ---\n";
        return XML_RETOUR_NOK;
    }
    C_FileWriter& oWriter = Writer();
    if (!(i_eTarget == E_TARGET::CREATE_NEW ? oWriter.OpenExclusive(i_sTargetFile)
                                            : oWriter.Open(i_sTargetFile))) {
        ParserStream() << "--- parse_and_translate XML_ERR_CREATION_FICHIER_CIBLE ---\n";
        oWriter.Close();
        s_bFailedOnFiles = true;
        return XML_ERR_CREATION_FICHIER_CIBLE;
    }
    s_bRecordEntities = i_bRecordEntities;
    const int iParseResult = ParseSource(i_sSourceFile);
    s_bRecordEntities = false;
    oWriter.Close();
    s_bFailedOnFiles = iParseResult == XML_IO_LOAD_ERROR || oWriter.HasWriteFailed();

    int iResult = XML_RETOUR_OK;
    // A full disk or a file-size limit shows only here; a truncated trace is no success.
    if (oWriter.HasWriteFailed()) {
        ParserStream() << "--- parse_and_translate ERROR: target file could not be written ---\n";
        iResult = XML_RETOUR_NOK;
    }
    if (iParseResult != 0) {
        ParserStream() << "xmlSAXUserParseFile error '" << iParseResult << "' !";
        iResult = XML_RETOUR_NOK;
    } else if (iResult == XML_RETOUR_OK) {
        ParserStream() << "--- parse_and_translate return XML_RETOUR_OK ---\n";
    }
    return iResult;
}

} // namespace

int parse_and_translate(const char* i_sSourceFile, const char* i_sTargetFile) {
    return Translate(i_sSourceFile, i_sTargetFile, E_TARGET::CREATE_OR_TRUNCATE, false);
}

int parse_and_translate_exclusive(const char* i_sSourceFile, const char* i_sTargetFile) {
    return Translate(i_sSourceFile, i_sTargetFile, E_TARGET::CREATE_NEW, false);
}

int parse_and_translate_records(const char* i_sSourceFile, const char* i_sTargetFile) {
    return Translate(i_sSourceFile, i_sTargetFile, E_TARGET::CREATE_OR_TRUNCATE, true);
}

int parse_and_translate_trace(const char* i_sSourceFile, const char* i_sTargetFile) {
    return Translate(i_sSourceFile, i_sTargetFile, E_TARGET::CREATE_NEW, true);
}

bool parse_and_translate_failed_on_files() {
    return s_bFailedOnFiles;
}

std::size_t parse_and_translate_carried_records() {
    return s_uiCarriedRecords;
}
