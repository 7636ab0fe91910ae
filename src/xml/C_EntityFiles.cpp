// Files of one translation: opened with open(2), read through checked callbacks, names joined
// as file names.
#include "xml/C_EntityFiles.h"

#include "xml/C_FileWriter.h"
#include "xml/RecordCarrier.h"

#include "DebugStream.h"

#include <libxml/entities.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kParserSource = "src/C_Parser";

/// The loader is asked for "<prefix><index>": libxml2 passes an entity's URI through its URI
/// functions before the loader sees it, which unescape "%41" and split at "#"; an identifier of
/// this form comes through them unchanged, whatever the file's name.
constexpr const char kEntityScheme[] = "x-tracemanager-entity:";
constexpr std::size_t kEntitySchemeLength = sizeof(kEntityScheme) - 1;

/// Handed to the parser before the bytes of each log file of records: the file is UTF-8, and a
/// record at its start that is a declaration becomes markup that is not well-formed instead of a
/// text declaration.
constexpr const char kTextDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::size_t kTextDeclarationLength = sizeof(kTextDeclaration) - 1;

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

DebugStream& ParserStream() {
    return DebugStream::acqFlux(kParserSource);
}

bool IsExternal(const xmlEntityPtr i_pEntity) {
    return i_pEntity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
           i_pEntity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
}

/// The file name of the input the parser is reading; internal entities have none, so the file
/// that holds them counts.
const char* CurrentFile(xmlParserCtxtPtr i_pContext) {
    for (int i = i_pContext->inputNr - 1; i >= 0; --i) {
        const xmlParserInputPtr pInput = i_pContext->inputTab[i];
        if (pInput != nullptr && pInput->filename != nullptr) {
            return pInput->filename;
        }
    }
    return nullptr;
}

/// The system identifier as a file name beside i_sBase (a file path).
std::string Resolve(const std::string& i_sBase, const char* i_sSystemId) {
    if (i_sSystemId[0] == '/') {
        return i_sSystemId;
    }
    const std::string::size_type uiSlash = i_sBase.rfind('/');
    if (uiSlash == std::string::npos) {
        return i_sSystemId;
    }
    return i_sBase.substr(0, uiSlash + 1) + i_sSystemId;
}

bool SameFile(const struct stat& i_oFirst, const struct stat& i_oSecond) {
    return i_oFirst.st_dev == i_oSecond.st_dev && i_oFirst.st_ino == i_oSecond.st_ino;
}

} // namespace

struct C_EntityFiles::OpenFile {
    C_EntityFiles* m_pOwner = nullptr;
    std::string m_sPath;
    int m_iFd = -1;
    struct stat m_oAtOpen {};
    /// Bytes handed to the parser before the rest of the file: the text declaration and the
    /// first bytes of the file, read to look for a byte order mark.
    std::string m_sPending;
    std::size_t m_uiPendingPos = 0;
    /// The file is read in large blocks: libxml2 asks for 4,000 bytes at a time, and would
    /// otherwise cost a system call for each.
    std::unique_ptr<char[]> m_pBlock;
    std::size_t m_uiBlockPos = 0;
    std::size_t m_uiBlockEnd = 0;
    unsigned long long m_ullRead = 0;
    bool m_bEnd = false;
    bool m_bReadFailed = false;
};

C_EntityFiles* C_EntityFiles::s_pCurrent = nullptr;

namespace {

/// One read(2) of the file, interrupted calls repeated; a failure is noted and reported.
ssize_t ReadSome(C_EntityFiles::OpenFile& io_oFile, char* o_pBuffer, std::size_t i_uiCount) {
    ssize_t iRead = 0;
    do {
        iRead = read(io_oFile.m_iFd, o_pBuffer, i_uiCount);
    } while (iRead < 0 && errno == EINTR);
    if (iRead < 0) {
        io_oFile.m_bReadFailed = true;
        ParserStream() << "ERROR: file \"" << io_oFile.m_sPath
                       << "\" could not be read: " << std::strerror(errno) << " !\n";
    }
    return iRead;
}

int ReadFile(void* i_pContext, char* o_pBuffer, int i_iLength) {
    auto* pFile = static_cast<C_EntityFiles::OpenFile*>(i_pContext);
    if (i_iLength <= 0) {
        return 0;
    }
    const std::size_t uiWanted = static_cast<std::size_t>(i_iLength);
    if (pFile->m_uiPendingPos < pFile->m_sPending.size()) {
        const std::size_t uiCount =
            std::min(uiWanted, pFile->m_sPending.size() - pFile->m_uiPendingPos);
        // Bytes for the parser's input buffer, not a string: nothing to terminate.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        std::memcpy(o_pBuffer, pFile->m_sPending.data() + pFile->m_uiPendingPos, uiCount);
        pFile->m_uiPendingPos += uiCount;
        return static_cast<int>(uiCount);
    }
    if (pFile->m_uiBlockPos == pFile->m_uiBlockEnd) {
        if (pFile->m_bReadFailed) {
            return -1;
        }
        if (pFile->m_bEnd) {
            return 0;
        }
        // A reader that asks for a whole block (the records of a trace) has it read straight
        // into its own buffer.
        const bool bDirect = uiWanted >= kBlockSize;
        if (!bDirect && !pFile->m_pBlock) {
            pFile->m_pBlock.reset(new char[kBlockSize]);
        }
        char* const pInto = bDirect ? o_pBuffer : pFile->m_pBlock.get();
        const ssize_t iRead = ReadSome(*pFile, pInto, bDirect ? uiWanted : kBlockSize);
        if (iRead < 0) {
            return -1;
        }
        if (iRead == 0) {
            pFile->m_bEnd = true;
            return 0;
        }
        pFile->m_ullRead += static_cast<unsigned long long>(iRead);
        if (bDirect) {
            return static_cast<int>(iRead);
        }
        pFile->m_uiBlockPos = 0;
        pFile->m_uiBlockEnd = static_cast<std::size_t>(iRead);
    }
    const std::size_t uiCount = std::min(uiWanted, pFile->m_uiBlockEnd - pFile->m_uiBlockPos);
    std::memcpy(o_pBuffer, pFile->m_pBlock.get() + pFile->m_uiBlockPos, uiCount);
    pFile->m_uiBlockPos += uiCount;
    return static_cast<int>(uiCount);
}

int CloseFile(void* i_pContext) {
    auto* pFile = static_cast<C_EntityFiles::OpenFile*>(i_pContext);
    pFile->m_pOwner->OnFileClosed(*pFile);
    close(pFile->m_iFd);
    delete pFile;
    return 0;
}

} // namespace

C_EntityFiles::C_EntityFiles(std::string i_sDocumentPath, bool i_bRecordEntities)
    : m_sDocumentPath(std::move(i_sDocumentPath)), m_bRecordEntities(i_bRecordEntities) {}

C_EntityFiles::~C_EntityFiles() {
    if (s_pCurrent == this) {
        s_pCurrent = nullptr;
    }
}

C_EntityFiles::OpenFile* C_EntityFiles::Open(const std::string& i_sPath, bool i_bEntity,
                                             bool i_bDeclaration) {
    // Non-blocking, so that a FIFO planted under the name cannot hold the translation.
    const int iFd = open(i_sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (iFd < 0) {
        m_bFailed = true;
        ParserStream() << (i_bEntity ? "ERROR: external entity \"" : "ERROR: file \"") << i_sPath
                       << "\" could not be " << (i_bEntity ? "loaded: " : "opened: ")
                       << std::strerror(errno) << " !\n";
        return nullptr;
    }
    auto* pFile = new OpenFile;
    pFile->m_pOwner = this;
    pFile->m_sPath = i_sPath;
    pFile->m_iFd = iFd;
    if (fstat(iFd, &pFile->m_oAtOpen) != 0 || !S_ISREG(pFile->m_oAtOpen.st_mode)) {
        m_bFailed = true;
        ParserStream() << "ERROR: file \"" << i_sPath << "\" is not a regular file !\n";
        close(iFd);
        delete pFile;
        return nullptr;
    }
    if (i_bEntity && m_bRecordEntities) {
        // A byte order mark of UTF-8 opens the file, not its text, as libxml2 has it.
        char aHead[3];
        std::size_t uiHead = 0;
        ssize_t iRead = 1;
        while (uiHead < sizeof(aHead) &&
               (iRead = ReadSome(*pFile, aHead + uiHead, sizeof(aHead) - uiHead)) > 0) {
            uiHead += static_cast<std::size_t>(iRead);
        }
        pFile->m_ullRead = uiHead;
        pFile->m_sPending.assign(kTextDeclaration, i_bDeclaration ? kTextDeclarationLength : 0);
        if (uiHead != 3 || std::memcmp(aHead, "\xEF\xBB\xBF", 3) != 0) {
            pFile->m_sPending.append(aHead, uiHead);
        }
    }
    return pFile;
}

// What was read must be the whole file as it was when it was opened, and the file must still
// stand under its name: the records of a trace are deleted once it is finished.
void C_EntityFiles::OnFileClosed(const OpenFile& i_oFile) {
    if (i_oFile.m_bReadFailed) {
        m_bFailed = true;
        return;
    }
    if (!i_oFile.m_bEnd) {
        m_bUnreadRest = true;
        return;
    }
    struct stat oAtEnd {};
    struct stat oByName {};
    const bool bChanged =
        fstat(i_oFile.m_iFd, &oAtEnd) != 0 || oAtEnd.st_nlink == 0 ||
        stat(i_oFile.m_sPath.c_str(), &oByName) != 0 || !SameFile(oByName, i_oFile.m_oAtOpen) ||
        oAtEnd.st_size != i_oFile.m_oAtOpen.st_size ||
        i_oFile.m_ullRead != static_cast<unsigned long long>(i_oFile.m_oAtOpen.st_size);
    if (bChanged) {
        m_bFailed = true;
        ParserStream() << "ERROR: file \"" << i_oFile.m_sPath << "\" changed while it was read !\n";
    }
}

xmlParserCtxtPtr C_EntityFiles::CreateDocumentContext() {
    OpenFile* pFile = Open(m_sDocumentPath, false);
    if (pFile == nullptr) {
        return nullptr;
    }
    // On failure libxml2 has closed the file through CloseFile.
    xmlParserCtxtPtr pContext =
        xmlCreateIOParserCtxt(nullptr, nullptr, ReadFile, CloseFile, pFile, XML_CHAR_ENCODING_NONE);
    if (pContext == nullptr) {
        m_bFailed = true;
        return nullptr;
    }
    if (pContext->input != nullptr) {
        pContext->input->filename = reinterpret_cast<char*>(
            xmlStrdup(reinterpret_cast<const xmlChar*>(m_sDocumentPath.c_str())));
    }
    return pContext;
}

void C_EntityFiles::OnEntityDeclared(xmlParserCtxtPtr i_pContext, xmlEntityPtr i_pEntity) {
    if (i_pEntity == nullptr || !IsExternal(i_pEntity) || i_pEntity->SystemID == nullptr) {
        return;
    }
    const char* sUri = reinterpret_cast<const char*>(i_pEntity->URI);
    if (sUri != nullptr && std::strncmp(sUri, kEntityScheme, kEntitySchemeLength) == 0) {
        return;
    }
    const char* sBase = i_pContext != nullptr ? CurrentFile(i_pContext) : nullptr;
    m_vecEntityPaths.push_back(Resolve(sBase != nullptr ? sBase : m_sDocumentPath,
                                       reinterpret_cast<const char*>(i_pEntity->SystemID)));
    const std::string sId = kEntityScheme + std::to_string(m_vecEntityPaths.size() - 1);
    xmlFree(const_cast<xmlChar*>(i_pEntity->URI));
    i_pEntity->URI = xmlStrdup(reinterpret_cast<const xmlChar*>(sId.c_str()));
}

xmlParserInputPtr C_EntityFiles::Load(const char* i_sUrl, const char*,
                                      xmlParserCtxtPtr i_pContext) {
    C_EntityFiles* pFiles = s_pCurrent;
    if (pFiles == nullptr) {
        return nullptr;
    }
    const char* const sUrl = i_sUrl != nullptr ? i_sUrl : "";
    std::size_t uiIndex = pFiles->m_vecEntityPaths.size();
    if (std::strncmp(sUrl, kEntityScheme, kEntitySchemeLength) == 0) {
        char* pEnd = nullptr;
        const unsigned long ulIndex = std::strtoul(sUrl + kEntitySchemeLength, &pEnd, 10);
        if (pEnd != sUrl + kEntitySchemeLength && *pEnd == '\0') {
            uiIndex = static_cast<std::size_t>(ulIndex);
        }
    }
    if (uiIndex >= pFiles->m_vecEntityPaths.size()) {
        pFiles->m_bFailed = true;
        ParserStream() << "ERROR: external entity \"" << sUrl << "\" could not be loaded !\n";
        return nullptr;
    }
    const std::string& sPath = pFiles->m_vecEntityPaths[uiIndex];
    if (pFiles->m_bRecordEntities) {
        return pFiles->LoadRecords(sPath, i_pContext);
    }
    OpenFile* pFile = pFiles->Open(sPath, true);
    if (pFile == nullptr) {
        return nullptr;
    }
    xmlParserInputBufferPtr pBuffer =
        xmlParserInputBufferCreateIO(ReadFile, CloseFile, pFile, XML_CHAR_ENCODING_NONE);
    if (pBuffer == nullptr) {
        CloseFile(pFile);
        pFiles->m_bFailed = true;
        return nullptr;
    }
    xmlParserInputPtr pInput = xmlNewIOInputStream(i_pContext, pBuffer, XML_CHAR_ENCODING_NONE);
    if (pInput == nullptr) {
        xmlFreeParserInputBuffer(pBuffer);
        pFiles->m_bFailed = true;
        return nullptr;
    }
    pInput->filename =
        reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(sPath.c_str())));
    return pInput;
}

// The records are written here, where the reference to the entity stands, each in its own
// reading, with the same checks of the file as any entity; the parser reads nothing of them.
xmlParserInputPtr C_EntityFiles::LoadRecords(const std::string& i_sPath,
                                             xmlParserCtxtPtr i_pContext) {
    OpenFile* pFile = Open(i_sPath, true, false);
    if (pFile == nullptr) {
        return nullptr;
    }
    const bool bWritten = tracemanager::CarryRecords(ReadFile, pFile, m_uiCarriedRecords);
    // Closing checks that the whole file was read as it was when it was opened. A read error
    // fails the translation there, a write error in the translator.
    CloseFile(pFile);
    if (!bWritten && !m_bFailed && !C_FileWriter::GetInstance().HasWriteFailed()) {
        m_bFailed = true;
    }
    xmlParserInputPtr pInput =
        xmlNewStringInputStream(i_pContext, reinterpret_cast<const xmlChar*>(""));
    if (pInput == nullptr) {
        m_bFailed = true;
    }
    return pInput;
}
