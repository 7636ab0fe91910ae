// Following the log files of a trace: inotify on the log directory, each file read from where
// the last read stopped, records cut at their line feeds.
#include "FollowLog.h"

#include "RegistryCheck.h"
#include "TraceNames.h"
#include "TraceStream.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace tracectl {

namespace {

constexpr char kWrapperWord[] = "Wrapper";
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
/// A record that has not ended within this many bytes is shown as it stands.
constexpr std::size_t kPendingCap = kRecordByteCap + std::size_t{64} * 1024;
/// Modification times have a second's grain on some file systems.
constexpr std::time_t kSlackSeconds = 2;
constexpr int kWatchedMs = 1000;
constexpr int kPolledMs = 200;

std::string Absolute(const std::string& i_sPath) {
    std::error_code oError;
    std::filesystem::path oPath = std::filesystem::absolute(i_sPath, oError);
    if (oError) {
        return i_sPath;
    }
    std::string sPath = oPath.lexically_normal().string();
    while (sPath.size() > 1 && sPath.back() == '/') {
        sPath.pop_back();
    }
    return sPath;
}

std::string Parent(const std::string& i_sPath) {
    const std::string sParent = std::filesystem::path(i_sPath).parent_path().string();
    return sParent.empty() ? "/" : sParent;
}

std::string Attribute(xmlNode* i_pNode, const char* i_sName) {
    xmlChar* pValue = xmlGetProp(i_pNode, reinterpret_cast<const xmlChar*>(i_sName));
    if (pValue == nullptr) {
        return std::string();
    }
    std::string sValue(reinterpret_cast<const char*>(pValue));
    xmlFree(pValue);
    return sValue;
}

bool SameText(const std::string& i_sLeft, const char* i_sRight) {
    return strcasecmp(i_sLeft.c_str(), i_sRight) == 0;
}

// The File parameters of the configuration's appenders, in document order.
void AppenderFiles(xmlNode* i_pNode, std::vector<std::string>& io_vecFiles) {
    for (xmlNode* pNode = i_pNode; pNode != nullptr; pNode = pNode->next) {
        if (pNode->type != XML_ELEMENT_NODE) {
            continue;
        }
        const std::string sName = reinterpret_cast<const char*>(pNode->name);
        if (sName == "param" && SameText(Attribute(pNode, "name"), "File") &&
            pNode->parent != nullptr &&
            std::strcmp(reinterpret_cast<const char*>(pNode->parent->name), "appender") == 0) {
            io_vecFiles.push_back(Attribute(pNode, "value"));
        }
        AppenderFiles(pNode->children, io_vecFiles);
    }
}

bool ConfigurationPlace(const std::string& i_sConfig, FollowPlace& o_oPlace,
                        std::string& o_sError) {
    // The configuration is the host's, read without network and without entities.
    xmlDoc* pDocument = xmlReadFile(i_sConfig.c_str(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (pDocument == nullptr) {
        o_sError = "cannot read the log4cxx configuration " + i_sConfig;
        return false;
    }
    std::vector<std::string> vecFiles;
    AppenderFiles(xmlDocGetRootElement(pDocument), vecFiles);
    xmlFreeDoc(pDocument);
    for (const std::string& sFile : vecFiles) {
        const std::string sPath = Absolute(sFile);
        const std::string sName = std::filesystem::path(sPath).filename().string();
        if (sFile.empty() || sName.find(kWrapperWord) != std::string::npos) {
            continue;
        }
        // The files of the first appender's directory: the trace manager keeps a trace's log
        // files in one directory.
        if (o_oPlace.m_sLogDirectory.empty()) {
            o_oPlace.m_sLogDirectory = Parent(sPath);
        }
        if (Parent(sPath) == o_oPlace.m_sLogDirectory &&
            std::find(o_oPlace.m_vecFiles.begin(), o_oPlace.m_vecFiles.end(), sName) ==
                o_oPlace.m_vecFiles.end()) {
            o_oPlace.m_vecFiles.push_back(sName);
        }
    }
    if (o_oPlace.m_vecFiles.empty()) {
        o_sError = "the log4cxx configuration " + i_sConfig + " names no log file to follow";
        return false;
    }
    return true;
}

bool StartsWith(const std::string& i_sText, const std::string& i_sStart) {
    return i_sText.compare(0, i_sStart.size(), i_sStart) == 0;
}

// "<Name" of a line that starts with an element, for telling where the next record begins.
std::string OpeningTag(const std::string& i_sLine) {
    std::size_t uiPos = i_sLine.find_first_not_of(" \t\r");
    if (uiPos == std::string::npos || i_sLine[uiPos] != '<' || uiPos + 1 >= i_sLine.size() ||
        !(std::isalpha(static_cast<unsigned char>(i_sLine[uiPos + 1])) ||
          i_sLine[uiPos + 1] == '_')) {
        return std::string();
    }
    std::size_t uiEnd = uiPos + 1;
    while (uiEnd < i_sLine.size() &&
           std::string(" \t\r\n/>").find(i_sLine[uiEnd]) == std::string::npos) {
        ++uiEnd;
    }
    return i_sLine.substr(uiPos, uiEnd - uiPos);
}

// The records of one attempt, handed over only when the attempt proves complete.
class CollectingSink : public RecordSink {
public:
    void Header(const RecordNode& i_oRecord) override {
        FollowedRecord oRecord;
        oRecord.m_bHeader = true;
        oRecord.m_oRow = DescribeHeader(i_oRecord);
        oRecord.m_oRow.m_sXml = Markup(i_oRecord);
        oRecord.m_oHeader = i_oRecord;
        m_vecRecords.push_back(std::move(oRecord));
    }
    void Row(const TraceRecord& i_oRow) override {
        FollowedRecord oRecord;
        oRecord.m_oRow = i_oRow;
        m_vecRecords.push_back(std::move(oRecord));
    }
    bool WantsMarkup() const override { return true; }
    std::vector<FollowedRecord> m_vecRecords;
};

bool ModifiedSince(const std::string& i_sPath, std::time_t i_iSince, std::time_t& o_iModified) {
    struct stat oStat {};
    if (::stat(i_sPath.c_str(), &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        return false;
    }
    o_iModified = oStat.st_mtime;
    return oStat.st_mtime + kSlackSeconds >= i_iSince;
}

} // namespace

bool ResolveFollowPlace(const std::string& i_sConfig, const std::string& i_sLogDirectory,
                        const std::string& i_sTraceDirectory, FollowPlace& o_oPlace,
                        std::string& o_sError) {
    o_oPlace = FollowPlace();
    if (!i_sConfig.empty()) {
        if (!ConfigurationPlace(i_sConfig, o_oPlace, o_sError)) {
            return false;
        }
    } else {
        o_oPlace.m_sLogDirectory =
            Absolute(!i_sLogDirectory.empty()     ? i_sLogDirectory
                     : !i_sTraceDirectory.empty() ? i_sTraceDirectory + "/.logs"
                                                  : std::string("traces/.logs"));
        o_oPlace.m_vecFiles = {tracemanager::names::kHeaderLogFile,
                               tracemanager::names::kContentLogFile};
    }
    if (!i_sTraceDirectory.empty()) {
        o_oPlace.m_sTraceDirectory = Absolute(i_sTraceDirectory);
    } else if (StartsWith(std::filesystem::path(o_oPlace.m_sLogDirectory).filename().string(),
                          ".logs")) {
        // tracectl's built-in configuration keeps the log directory beside the traces.
        o_oPlace.m_sTraceDirectory = Parent(o_oPlace.m_sLogDirectory);
    }
    return true;
}

std::string FindFinishedFile(const std::string& i_sTraceDirectory, std::time_t i_iSince,
                             const std::set<std::string>& i_setAnnounced) {
    if (i_sTraceDirectory.empty()) {
        return std::string();
    }
    // Read by the library's own registry reader: names in base64 or with references decode
    // as the manager wrote them. Oldest first: the newest entry is the last one that qualifies.
    std::string sFound;
    for (const std::string& sName : RegistryFileEntries(i_sTraceDirectory + "/registry.xml")) {
        std::string sPath = sName;
        if (!sName.empty() && sName[0] != '/') {
            sPath = i_sTraceDirectory;
            sPath += '/';
            sPath += sName;
        }
        std::time_t iModified = 0;
        if (!sPath.empty() && i_setAnnounced.count(Absolute(sPath)) == 0 &&
            ModifiedSince(sPath, i_iSince, iModified)) {
            sFound = Absolute(sPath);
        }
    }
    if (!sFound.empty()) {
        return sFound;
    }
    // A host without a registry there: the newest trace file of the directory.
    std::string sNewest;
    std::time_t iNewest = 0;
    std::error_code oError;
    for (const auto& oEntry : std::filesystem::directory_iterator(i_sTraceDirectory, oError)) {
        const std::string sPath = oEntry.path().string();
        std::time_t iModified = 0;
        if (oEntry.path().extension() != ".xml" || oEntry.path().filename() == "registry.xml" ||
            i_setAnnounced.count(sPath) != 0 || !ModifiedSince(sPath, i_iSince, iModified)) {
            continue;
        }
        if (sNewest.empty() || iModified > iNewest) {
            sNewest = sPath;
            iNewest = iModified;
        }
    }
    return sNewest;
}

struct C_LogFollower::File {
    std::string m_sName;
    std::string m_sPath;
    int m_iFile = -1;
    dev_t m_uiDevice = 0;
    ino_t m_uiInode = 0;
    off_t m_iOffset = 0;
    std::uint64_t m_uiGeneration = 0;
    std::string m_sPending; ///< bytes after the last line feed read
    std::string m_sRecord;  ///< whole lines of a record that has not ended yet
    std::string m_sRecordTag;
    CollectingSink m_oSink;
    LogRecordReader m_oReader{m_oSink};

    void Close() {
        if (m_iFile >= 0) {
            ::close(m_iFile);
        }
        m_iFile = -1;
        m_iOffset = 0;
        m_sPending.clear();
    }
};

C_LogFollower::C_LogFollower(FollowPlace i_oPlace) : m_oPlace(std::move(i_oPlace)) {
    for (const std::string& sName : m_oPlace.m_vecFiles) {
        auto pFile = std::make_unique<File>();
        pFile->m_sName = sName;
        pFile->m_sPath = m_oPlace.m_sLogDirectory + "/" + sName;
        m_vecFiles.push_back(std::move(pFile));
    }
    m_iNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

C_LogFollower::~C_LogFollower() {
    for (auto& pFile : m_vecFiles) {
        pFile->Close();
    }
    if (m_iNotify >= 0) {
        ::close(m_iNotify);
    }
}

void C_LogFollower::Watch() {
    if (m_iNotify < 0) {
        return;
    }
    if (m_iParentWatch < 0) {
        m_iParentWatch = ::inotify_add_watch(m_iNotify, Parent(m_oPlace.m_sLogDirectory).c_str(),
                                             IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR);
    }
    if (m_iDirectoryWatch < 0) {
        m_iDirectoryWatch = ::inotify_add_watch(m_iNotify, m_oPlace.m_sLogDirectory.c_str(),
                                                IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                    IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
}

void C_LogFollower::DrainEvents(std::vector<std::string>& o_vecOrder) {
    alignas(inotify_event) char acBuffer[16 * 1024];
    for (;;) {
        const ssize_t iRead = ::read(m_iNotify, acBuffer, sizeof acBuffer);
        if (iRead <= 0) {
            return;
        }
        for (std::size_t uiPos = 0; uiPos < static_cast<std::size_t>(iRead);) {
            inotify_event oEvent;
            std::memcpy(&oEvent, acBuffer + uiPos, sizeof oEvent);
            const char* pName = acBuffer + uiPos + sizeof oEvent;
            if (oEvent.wd == m_iDirectoryWatch && (oEvent.mask & IN_IGNORED) != 0) {
                // The log directory went: it is watched again once it is back.
                m_iDirectoryWatch = -1;
            } else if (oEvent.wd == m_iDirectoryWatch && oEvent.len > 0 &&
                       (oEvent.mask & IN_MODIFY) != 0) {
                // A file's last write of the batch places it: an earlier event may stand for
                // records read already.
                const std::string sName(pName, strnlen(pName, oEvent.len));
                o_vecOrder.erase(std::remove(o_vecOrder.begin(), o_vecOrder.end(), sName),
                                 o_vecOrder.end());
                o_vecOrder.push_back(sName);
            }
            uiPos += sizeof oEvent + oEvent.len;
        }
    }
}

void C_LogFollower::Run(FollowListener& io_oListener, bool i_bSinceStart,
                        const std::function<bool()>& i_fnStop) {
    m_bSinceStart = i_bSinceStart;
    std::vector<std::string> vecOrder;
    Watch();
    Scan(io_oListener, vecOrder);
    while (!i_fnStop()) {
        // The parent's watch tells when the log directory comes back; without it (no parent
        // yet, no inotify) a short poll.
        const bool bWatched = m_iNotify >= 0 && m_iParentWatch >= 0;
        pollfd oPoll{m_iNotify, POLLIN, 0};
        ::poll(&oPoll, m_iNotify >= 0 ? 1 : 0, bWatched ? kWatchedMs : kPolledMs);
        vecOrder.clear();
        if (m_iNotify >= 0) {
            DrainEvents(vecOrder);
        }
        // Watched before the files are looked at, so that no write after the look is missed.
        Watch();
        Scan(io_oListener, vecOrder);
    }
}

namespace {

/// Where following a file "from now" starts: after its last whole line, so that a record being
/// written is still shown.
off_t AfterLastLine(int i_iFile, off_t i_iSize) {
    off_t iStart = i_iSize;
    char acTail[4096];
    while (iStart > 0) {
        const off_t iFrom = std::max<off_t>(0, iStart - static_cast<off_t>(sizeof acTail));
        const ssize_t iRead =
            ::pread(i_iFile, acTail, static_cast<std::size_t>(iStart - iFrom), iFrom);
        if (iRead <= 0) {
            break;
        }
        for (const char* p = acTail + iRead; p != acTail; --p) {
            if (p[-1] == '\n') {
                return iFrom + (p - acTail);
            }
        }
        iStart = iFrom;
    }
    return iStart;
}

} // namespace

std::vector<C_LogFollower::File*>
C_LogFollower::FilesInOrder(const std::vector<std::string>& i_vecOrder) {
    // The files in the order of their last writes, so that records of different files keep
    // the order in which they were written as far as the events tell it.
    std::vector<File*> vecFiles;
    for (const std::string& sName : i_vecOrder) {
        for (auto& pFile : m_vecFiles) {
            if (pFile->m_sName == sName) {
                vecFiles.push_back(pFile.get());
            }
        }
    }
    for (auto& pFile : m_vecFiles) {
        if (std::find(vecFiles.begin(), vecFiles.end(), pFile.get()) == vecFiles.end()) {
            vecFiles.push_back(pFile.get());
        }
    }
    return vecFiles;
}

bool C_LogFollower::ReadOpenFile(File& io_oFile, FollowListener& io_oListener) {
    struct stat oStat {};
    const bool bThere = ::stat(io_oFile.m_sPath.c_str(), &oStat) == 0 && S_ISREG(oStat.st_mode);
    const bool bReplaced =
        !bThere || oStat.st_dev != io_oFile.m_uiDevice || oStat.st_ino != io_oFile.m_uiInode;
    struct stat oOpen {};
    const bool bCut = ::fstat(io_oFile.m_iFile, &oOpen) == 0 && oOpen.st_size < io_oFile.m_iOffset;
    if (!bCut) {
        // A deleted file is still read through its descriptor: its last records too.
        ReadAvailable(io_oFile, io_oListener);
    }
    if (!bReplaced && !bCut) {
        return false;
    }
    FlushRecord(io_oFile, io_oListener);
    const bool bEnded = io_oFile.m_uiGeneration == m_uiGeneration;
    io_oFile.Close();
    return bEnded;
}

void C_LogFollower::OpenFile(File& io_oFile, FollowListener& io_oListener) {
    const int iFile =
        ::open(io_oFile.m_sPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (iFile < 0) {
        return;
    }
    struct stat oStat {};
    if (::fstat(iFile, &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        ::close(iFile);
        return;
    }
    io_oFile.m_iFile = iFile;
    io_oFile.m_uiDevice = oStat.st_dev;
    io_oFile.m_uiInode = oStat.st_ino;
    io_oFile.m_iOffset = 0;
    io_oFile.m_uiGeneration = m_uiGeneration;
    if (!m_bTraceSeen) {
        m_bTraceSeen = true;
        m_iTraceSeenAt = std::time(nullptr);
        if (!m_bFirstScan) {
            io_oListener.TraceStarted();
        }
    }
    if (m_bFirstScan && !m_bSinceStart && oStat.st_size > 0) {
        io_oFile.m_iOffset = AfterLastLine(iFile, oStat.st_size);
    }
    ReadAvailable(io_oFile, io_oListener);
}

void C_LogFollower::Scan(FollowListener& io_oListener, const std::vector<std::string>& i_vecOrder) {
    const std::vector<File*> vecFiles = FilesInOrder(i_vecOrder);
    bool bEnded = false;
    for (File* pFile : vecFiles) {
        if (pFile->m_iFile >= 0 && ReadOpenFile(*pFile, io_oListener)) {
            bEnded = true;
        }
    }
    if (bEnded) {
        EndTrace(io_oListener);
    }
    for (File* pFile : vecFiles) {
        if (pFile->m_iFile < 0) {
            OpenFile(*pFile, io_oListener);
        }
    }
    m_bFirstScan = false;
    io_oListener.Idle();
}

void C_LogFollower::ReadAvailable(File& io_oFile, FollowListener& io_oListener) {
    std::vector<char> vecBuffer(kReadBytes);
    for (;;) {
        const ssize_t iRead =
            ::pread(io_oFile.m_iFile, vecBuffer.data(), vecBuffer.size(), io_oFile.m_iOffset);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            return;
        }
        io_oFile.m_iOffset += iRead;
        io_oFile.m_sPending.append(vecBuffer.data(), static_cast<std::size_t>(iRead));
        std::size_t uiStart = 0;
        for (std::size_t uiFeed = io_oFile.m_sPending.find('\n'); uiFeed != std::string::npos;
             uiFeed = io_oFile.m_sPending.find('\n', uiStart)) {
            HandleLine(io_oFile, io_oFile.m_sPending.substr(uiStart, uiFeed + 1 - uiStart),
                       io_oListener);
            uiStart = uiFeed + 1;
        }
        io_oFile.m_sPending.erase(0, uiStart);
        if (io_oFile.m_sPending.size() > kPendingCap) {
            // A line without end: shown as it stands rather than held without bound.
            HandleLine(io_oFile, io_oFile.m_sPending, io_oListener);
            io_oFile.m_sPending.clear();
        }
    }
}

void C_LogFollower::HandleLine(File& io_oFile, const std::string& i_sLine,
                               FollowListener& io_oListener) {
    const std::string sTag = OpeningTag(i_sLine);
    if (!io_oFile.m_sRecord.empty() && !sTag.empty() && sTag == io_oFile.m_sRecordTag) {
        // A new record starts where the last one never ended.
        FlushRecord(io_oFile, io_oListener);
    }
    if (io_oFile.m_sRecord.empty()) {
        io_oFile.m_sRecordTag = sTag;
    }
    io_oFile.m_sRecord += i_sLine;
    const LogRecords eState = io_oFile.m_oReader.Feed(i_sLine);
    if (eState == LogRecords::kIncomplete && io_oFile.m_sRecord.size() <= kPendingCap) {
        return;
    }
    if (eState == LogRecords::kComplete) {
        for (const FollowedRecord& oRecord : io_oFile.m_oSink.m_vecRecords) {
            io_oListener.Record(oRecord);
        }
        io_oFile.m_oSink.m_vecRecords.clear();
        io_oFile.m_sRecord.clear();
        return;
    }
    FlushRecord(io_oFile, io_oListener);
}

void C_LogFollower::FlushRecord(File& io_oFile, FollowListener& io_oListener) {
    // What did not end, or is not well-formed, is shown as it stands, records it held included.
    io_oFile.m_oReader.Reset();
    io_oFile.m_oSink.m_vecRecords.clear();
    std::string sText = std::move(io_oFile.m_sRecord);
    io_oFile.m_sRecord.clear();
    while (!sText.empty() && (sText.back() == '\n' || sText.back() == '\r')) {
        sText.pop_back();
    }
    if (sText.find_first_not_of(" \t\r\n") == std::string::npos) {
        return;
    }
    FollowedRecord oRecord;
    oRecord.m_oRow = DescribeTextRecord(sText);
    oRecord.m_oRow.m_uiMarks |= kRowUnparsed;
    io_oListener.Record(oRecord);
}

void C_LogFollower::EndTrace(FollowListener& io_oListener) {
    std::string sFinished;
    if (m_bTraceSeen) {
        sFinished = FindFinishedFile(m_oPlace.m_sTraceDirectory, m_iTraceSeenAt, m_setAnnounced);
    }
    if (!sFinished.empty()) {
        m_setAnnounced.insert(sFinished);
    }
    io_oListener.TraceEnded(sFinished);
    ++m_uiGeneration;
    m_bTraceSeen = false;
}

} // namespace tracectl
