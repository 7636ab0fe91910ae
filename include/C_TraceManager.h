// The trace manager: the one object through which a host records a trace and gets its finished
// XML trace file.
#pragma once

#include "TraceManagerExport.h"

#include <Poco/LocalDateTime.h>
#include <Poco/Timestamp.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

/// Level of a trace message, and the level limit of a session. Lower is more important; any
/// 32-bit value may be given and is stored and compared unchanged.
enum E_TRACE_LEVEL : std::int32_t {
    TRACE_LEVEL_WARNING = 0, ///< logged at WARN; the level of alert records
    TRACE_LEVEL_INFO = 1,    ///< logged at INFO
    TRACE_LEVEL_DEBUG = 2,   ///< logged at DEBUG
    TRACE_LEVEL_DEFAULT = 3  ///< logged at INFO; the default limit, which lets 0 to 3 pass
};

/// Trace mode: tracing is allowed for any value above 0.
enum E_TRACESTATUS : std::int32_t { TRACE_STATUS_OFF = 0, TRACE_STATUS_ON = 1 };

/// What deactivation does with a trace. 0 and values other than 1, 2, 3: no finished file.
enum E_TRACE_FILE_HANDLING : std::int32_t {
    TRACE_FILE_NONE = 0,   ///< the log files are only deleted
    TRACE_FILE_LOCAL = 1,  ///< finished file produced, registered and published
    TRACE_FILE_UPLOAD = 2, ///< as 1, and handed to the upload callback before it is registered
    TRACE_FILE_PUBLISH = 3 ///< the same as 1
};

/// The host's header option: stored and handed back, never read by the library.
enum E_TRACE_HEADER_OPTION : std::int32_t { TRACE_HEADER_DEFAULT = 0 };

/// Host callbacks. Strings are byte strings; non-const references are the host's to fill.
typedef void (*PFN_FTP_ADD_FILE)(const std::string& i_sLocalPath, const std::string& i_sUploadName,
                                 int& o_iStatus);
typedef void (*PFN_FTP_DEL_FILE)(const std::string& i_sFirst, const std::string& i_sSecond);
typedef void (*PFN_FTP_LIST_FILE)(std::list<std::string>& io_lstFiles);
typedef void (*PFN_FTP_RELOAD_CONFIG)();
typedef void (*PFN_FTP_GET_UPLOAD_STATUS)(const int& i_iRequest, int& o_iStatus);
typedef void (*PFN_PUBLISH_LAST_TRACE_FILE)(const std::string& i_sAbsolutePath);

/// One finished trace file in the registry: its path and a free status text.
class C_TraceFile {
public:
    C_TraceFile() : m_sName(), m_sStatus("LOCAL") {}
    C_TraceFile(const std::string& i_sName, const std::string& i_sStatus)
        : m_sName(i_sName), m_sStatus(i_sStatus) {}

    std::string m_sName;
    std::string m_sStatus;
};

/// Trace state of one session.
struct C_SessionTraceState {
    E_TRACE_LEVEL m_eLevel;
    bool m_bIsPaused;
};

class C_TraceFileFifo;
namespace tracemanager {
class C_LogDirectoryLock;
}

/// The 32-byte key block passed to every cipher call. Its value is a build setting.
extern TRACEMANAGER_API const unsigned char KEY[32];

class TRACEMANAGER_API C_TraceManager {
public:
    /// The registry capacity without limit.
    static constexpr std::uint32_t INF = 0xFFFFFFFFu;

    /// The process-wide manager, built on the first call. The first call must be made before
    /// any other thread calls in; all calls into the manager are made one at a time.
    static C_TraceManager& GetInstance();

    virtual ~C_TraceManager();
    /// Copies and assigned managers share the registry and the log directory lock with their
    /// source, member by member; the last manager that holds the registry saves it.
    C_TraceManager(const C_TraceManager& i_oOther);
    C_TraceManager& operator=(const C_TraceManager& i_oOther);

    // Settings. Each setter only stores its value; it takes effect where it is next read.
    bool IsTraceActivated() const { return m_bTraceActivated; }
    void SetTraceMode(E_TRACESTATUS i_eTraceMode);
    E_TRACESTATUS GetTraceMode() const;
    void SetTraceFilePath(const std::string& i_sTraceFilePath);
    const std::string& GetTraceFilePath() const;
    void SetTraceConfigFile(const std::string& i_sTraceConfigFile);
    const std::string& GetTraceConfigFile() const;
    void SetTraceFileHandling(E_TRACE_FILE_HANDLING i_eTraceFileHandling);
    E_TRACE_FILE_HANDLING GetTraceFileHandling() const;
    void SetTraceDateFormat(const std::string& i_sTraceDateFormat);
    const std::string& GetTraceDateFormat() const;
    void SetTraceFilenameFormat(const std::string& i_sTraceFilenameFormat);
    const std::string& GetTraceFilenameFormat() const;
    /// Also makes the value the registry's capacity (INF: unbounded).
    void SetNbTraceFiles(std::uint32_t i_uiNbTraceFiles);
    std::uint32_t GetNbTraceFiles() const;
    void SetStyleSheet(const std::string& i_sStyleSheet);
    const std::string& GetStyleSheet() const;
    void SetHeaderOption(E_TRACE_HEADER_OPTION i_eHeaderOption);
    E_TRACE_HEADER_OPTION GetHeaderOption() const;
    void SetCryptTrace(bool i_bCryptTrace);
    bool IsCryptTrace() const;

    /// Configures log4cxx from the configuration file, writes the first header record and
    /// starts the trace. Only with a trace mode above 0 and no trace running.
    void ActivateTrace(const std::string& i_sHeaderMessage);

    /// Writes a message through an existing logger, filtered by session and level;
    /// enciphered when both SetCryptTrace and i_bCrypt ask for it.
    void Trace(const std::string& i_sLoggerName, E_TRACE_LEVEL i_eLevel,
               const std::string& i_sMessage, const std::string& i_sSessionId, bool i_bCrypt);
    /// Whether Trace would write a message of that logger, level and session.
    bool IsEnabled(const std::string& i_sLoggerName, E_TRACE_LEVEL i_eLevel,
                   const std::string& i_sSessionId);

    // Sessions. The empty identifier stands for all sessions.
    void PauseTrace(const std::string& i_sSessionId);
    void ResumeTrace(const std::string& i_sSessionId);
    void SetLevel(E_TRACE_LEVEL i_eLevel, const std::string& i_sSessionId);
    void RestoreLevel(const std::string& i_sSessionId);
    bool IsTraceEnabledForSession(E_TRACE_LEVEL i_eLevel, const std::string& i_sSessionId);

    /// Ends the trace: closes the log files and turns them into the finished trace file.
    void DeactivateTrace(const std::string& i_sHeaderMessage, const std::string& i_sVehBrand,
                         const std::string& i_sVehIntName, const std::string& i_sVIN);

    /// Deletes the file when its path holds "Wrapper", "Header" or "Content"; false only when
    /// a deletion was attempted and failed.
    static bool DeleteOldFile(const std::string& i_sFileName);
    static bool FileExists(const std::string& i_sFileName);

    // Dates and names.
    void UpdateStartDate();
    void GetTraceStartDate(std::string& o_sDate);
    void GetTraceFixedStartDate(std::string& o_sDate);
    void GetTraceFixedEndDate(std::string& o_sDate);
    void GetTimeZone(std::string& o_sTimeZone);
    std::string BuildFTPTraceFileName(const std::string& i_sVIN,
                                      const std::string& i_sFileName) const;

    // The registry of finished trace files.
    bool ListTraceFile(std::list<C_TraceFile>& o_lstTraceFiles) const;
    bool AddTraceFile(const C_TraceFile& i_oTraceFile);
    bool DeleteTraceFile(const std::string& i_sFileName);
    bool UpdateTraceFileStatus(const C_TraceFile& i_oTraceFile);
    /// Names the registry file and loads the registry from it when the name is not empty.
    void SetFIFOFileName(const std::string& i_sFIFOFileName);

    // The cipher library.
    bool Initialise();
    bool Uninitialise();
    bool CipherFile(const std::string& i_sFirstPath, const std::string& i_sSecondPath) const;
    bool DecipherFile(const std::string& i_sFirstPath, const std::string& i_sSecondPath) const;
    bool CipherData(const std::string& i_sInput, std::string& o_sOutput) const;
    bool DecipherData(const std::string& i_sInput, std::string& o_sOutput) const;

    // The host's upload and publication services.
    void SetFTPAddFileCallback(PFN_FTP_ADD_FILE i_pfnCallback);
    void SetFTPDelFileCallback(PFN_FTP_DEL_FILE i_pfnCallback);
    void SetFTPListFileCallback(PFN_FTP_LIST_FILE i_pfnCallback);
    void SetFTPReloadConfigCallback(PFN_FTP_RELOAD_CONFIG i_pfnCallback);
    void SetFTPGetUploadStatusCallback(PFN_FTP_GET_UPLOAD_STATUS i_pfnCallback);
    void SetPublishLastTraceFileCallback(PFN_PUBLISH_LAST_TRACE_FILE i_pfnCallback);
    bool AddFTPFile(const std::string& i_sLocalPath, const std::string& i_sUploadName,
                    int& o_iStatus) const;
    bool DelFTPFile(const std::string& i_sFirst, const std::string& i_sSecond) const;
    bool ListFTPFile(std::list<std::string>& io_lstFiles) const;
    bool ReloadFTPConfig() const;
    bool GetFTPUploadStatus(const int& i_iRequest, int& o_iStatus) const;

protected:
    C_TraceManager();

    void SetPauseTraceValue(const std::string& i_sSessionId, bool i_bIsPaused);

    bool IsTraceManagerLogger(const std::string& i_sLoggerName);
    void CloseAppenders();

    bool ProcessTraceFile(const std::string& i_sFileName);
    bool CreateWrapperFile();
    bool PostProcessTraceFiles(const std::string& i_sVehBrand, const std::string& i_sVehIntName,
                               const std::string& i_sVIN);
    bool CipherOrResolveFile(const std::string& i_sSourceFile,
                             const std::string& i_sTargetFile) const;
    bool ResolveXMLFile(const std::string& i_sSourceFile, const std::string& i_sTargetFile) const;
    bool CleanLogFiles();

    std::string BuildNewFileName(const std::string& i_sVehBrand, const std::string& i_sVehIntName);

    /// The registry's entries, oldest first, as ListTraceFile copies them (none without a
    /// registry): a host that reports on its trace reads them without a copy of a large registry.
    const std::list<C_TraceFile>& RegisteredTraceFiles() const;
    /// The registry file holds every change made to the registry (always so without a registry
    /// file): the host need not read the file again to know.
    bool IsRegistrySaved() const;

    bool m_bTraceActivated;
    Poco::Timestamp m_oStartTimestamp;
    Poco::LocalDateTime m_oStartDateTime;
    E_TRACESTATUS m_eTraceMode;
    E_TRACE_FILE_HANDLING m_eTraceFileHandling;
    std::string m_sTraceConfigFile;
    std::string m_sTraceDateFormat;
    std::string m_sTraceFilenameFormat;
    std::uint32_t m_uiNbTraceFiles;
    std::string m_sWrapperFileName;
    std::string m_sWrapperContent;
    std::string m_sTraceFilePath;
    std::string m_sStyleSheet;
    E_TRACE_HEADER_OPTION m_eHeaderOption;
    PFN_FTP_ADD_FILE m_pfnFTPAddFile;
    PFN_FTP_DEL_FILE m_pfnFTPDelFile;
    PFN_FTP_LIST_FILE m_pfnFTPListFile;
    PFN_FTP_RELOAD_CONFIG m_pfnFTPReloadConfig;
    PFN_FTP_GET_UPLOAD_STATUS m_pfnFTPGetUploadStatus;
    PFN_PUBLISH_LAST_TRACE_FILE m_pfnPublishLastTraceFile;
    bool m_bCryptTrace;
    std::map<std::string, C_SessionTraceState> m_mapSessions;
    // Shared by a manager and its copies; saved and freed by the last one destroyed.
    std::shared_ptr<C_TraceFileFifo> m_pTraceFileFifo;
    std::string m_sFIFOFileName;
    E_TRACE_LEVEL m_eGlobalLevel;
    bool m_bIsGloballyPaused;
    // Held from activation to deactivation: no other live process writes into the same log
    // files meanwhile.
    std::shared_ptr<tracemanager::C_LogDirectoryLock> m_pLogDirectoryLock;
    // Set while the records a dead process left are finished: the name of their trace.
    std::string m_sRecoveredTraceName;
    // The finished file the last finalisation registered; empty when it produced none.
    std::string m_sFinishedTraceFile;

private:
    /// Closes the trace manager loggers, learns the wrapper file, and finishes the trace file.
    void FinishTraceFiles(const std::string& i_sVehBrand, const std::string& i_sVehIntName,
                          const std::string& i_sVIN);
    /// Writes the finished trace file of the log files under i_sTarget or the first free
    /// numbered name beside it, answered in o_sFinished. False when nothing was finished.
    bool WriteFinishedFile(const std::string& i_sTarget, std::string& o_sFinished) const;
    /// Keeps the log files of a trace that could not be finished as i_sTarget.
    void KeepLogFiles(const std::string& i_sTarget) const;
    /// Hands the finished file to the host's upload service, under its upload name.
    void UploadFinishedFile(const std::string& i_sFinished, const std::string& i_sVIN);
    /// Adds the finished file to the registry and, once it is there, publishes it.
    void RegisterFinishedFile(const std::string& i_sFinished);
    /// Finishes, as a trace of their own, the records an earlier run left in the log files, and
    /// configures log4cxx again for the new trace. False when they are still in the log files.
    bool RecoverLeftRecords();
};
