// The manager object: construction, copies, destruction, settings.
#include "C_TraceManager.h"

#include "registry/C_TraceFileFifo.h"

namespace {
constexpr std::uint32_t kInitialRegistryCapacity = 100;
}

C_TraceManager& C_TraceManager::GetInstance() {
    static C_TraceManager s_oInstance;
    return s_oInstance;
}

C_TraceManager::C_TraceManager()
    : m_bTraceActivated(false), m_oStartTimestamp(), m_oStartDateTime(),
      m_eTraceMode(TRACE_STATUS_OFF), m_eTraceFileHandling(TRACE_FILE_NONE), m_sTraceConfigFile(),
      m_sTraceDateFormat("%Y-%m-%d_%Hh-%Mm-%Ss"), m_sTraceFilenameFormat(), m_uiNbTraceFiles(0),
      m_sWrapperFileName(), m_sWrapperContent(), m_sTraceFilePath(), m_sStyleSheet(),
      m_eHeaderOption(TRACE_HEADER_DEFAULT), m_pfnFTPAddFile(nullptr), m_pfnFTPDelFile(nullptr),
      m_pfnFTPListFile(nullptr), m_pfnFTPReloadConfig(nullptr), m_pfnFTPGetUploadStatus(nullptr),
      m_pfnPublishLastTraceFile(nullptr), m_bCryptTrace(false), m_mapSessions(),
      m_pTraceFileFifo(std::make_shared<C_TraceFileFifo>(kInitialRegistryCapacity,
                                                         &C_TraceManager::DeleteOldFile)),
      m_sFIFOFileName(), m_eGlobalLevel(TRACE_LEVEL_DEFAULT), m_bIsGloballyPaused(false) {}

C_TraceManager::C_TraceManager(const C_TraceManager& i_oOther) = default;

// Member by member, so that no field is left out: the registry and the log directory lock are
// shared pointers, so an assigned manager shares them with its source as a copy does. The
// registry this manager held before is saved and freed by whichever manager lets go of it last.
C_TraceManager& C_TraceManager::operator=(const C_TraceManager& i_oOther) = default;

C_TraceManager::~C_TraceManager() {
    m_mapSessions.clear();
    // Only the last manager holding the registry saves it: Save empties the registry, which
    // must not happen under a copy that still uses it.
    if (m_pTraceFileFifo && m_pTraceFileFifo.use_count() == 1) {
        if (!m_sFIFOFileName.empty()) {
            m_pTraceFileFifo->Save(m_sFIFOFileName, false);
        }
        m_pTraceFileFifo->Clear();
    }
    m_pTraceFileFifo.reset();
}

void C_TraceManager::SetTraceMode(E_TRACESTATUS i_eTraceMode) {
    m_eTraceMode = i_eTraceMode;
}
E_TRACESTATUS C_TraceManager::GetTraceMode() const {
    return m_eTraceMode;
}

void C_TraceManager::SetTraceFilePath(const std::string& i_sTraceFilePath) {
    m_sTraceFilePath = i_sTraceFilePath;
    if (m_pTraceFileFifo) {
        m_pTraceFileFifo->SetTraceDirectory(i_sTraceFilePath);
    }
}
const std::string& C_TraceManager::GetTraceFilePath() const {
    return m_sTraceFilePath;
}

void C_TraceManager::SetTraceConfigFile(const std::string& i_sTraceConfigFile) {
    m_sTraceConfigFile = i_sTraceConfigFile;
}
const std::string& C_TraceManager::GetTraceConfigFile() const {
    return m_sTraceConfigFile;
}

void C_TraceManager::SetTraceFileHandling(E_TRACE_FILE_HANDLING i_eTraceFileHandling) {
    m_eTraceFileHandling = i_eTraceFileHandling;
}
E_TRACE_FILE_HANDLING C_TraceManager::GetTraceFileHandling() const {
    return m_eTraceFileHandling;
}

void C_TraceManager::SetTraceDateFormat(const std::string& i_sTraceDateFormat) {
    m_sTraceDateFormat = i_sTraceDateFormat;
}
const std::string& C_TraceManager::GetTraceDateFormat() const {
    return m_sTraceDateFormat;
}

void C_TraceManager::SetTraceFilenameFormat(const std::string& i_sTraceFilenameFormat) {
    m_sTraceFilenameFormat = i_sTraceFilenameFormat;
}
const std::string& C_TraceManager::GetTraceFilenameFormat() const {
    return m_sTraceFilenameFormat;
}

void C_TraceManager::SetNbTraceFiles(std::uint32_t i_uiNbTraceFiles) {
    m_uiNbTraceFiles = i_uiNbTraceFiles;
    if (m_pTraceFileFifo) {
        m_pTraceFileFifo->SetMaxSize(i_uiNbTraceFiles);
    }
}
std::uint32_t C_TraceManager::GetNbTraceFiles() const {
    return m_uiNbTraceFiles;
}

void C_TraceManager::SetStyleSheet(const std::string& i_sStyleSheet) {
    m_sStyleSheet = i_sStyleSheet;
}
const std::string& C_TraceManager::GetStyleSheet() const {
    return m_sStyleSheet;
}

void C_TraceManager::SetHeaderOption(E_TRACE_HEADER_OPTION i_eHeaderOption) {
    m_eHeaderOption = i_eHeaderOption;
}
E_TRACE_HEADER_OPTION C_TraceManager::GetHeaderOption() const {
    return m_eHeaderOption;
}

void C_TraceManager::SetCryptTrace(bool i_bCryptTrace) {
    m_bCryptTrace = i_bCryptTrace;
}
bool C_TraceManager::IsCryptTrace() const {
    return m_bCryptTrace;
}
