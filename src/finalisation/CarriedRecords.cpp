// Finishes a trace whose log files hold records that are not well-formed XML.
#include "finalisation/CarriedRecords.h"

#include "core/Diagnostics.h"
#include "core/FileSystem.h"
#include "xml/C_Parser.h"
#include "xml/RecordCarrier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace tracemanager {

namespace {

const char kCarriedHeader[] = "Carried_Header_";
const char kCarriedContent[] = "Carried_Content_";
const char kCarriedWrapper[] = "Carried_Wrapper_";
const char kCarriedExtension[] = ".xml";

// The wrapper is the library's own small document; anything larger is not one.
constexpr std::size_t kLargestWrapper = std::size_t{64} * 1024;

/// A file made under a unique name that no other file had, removed with the object.
class C_CarriedFile {
public:
    /// i_sPrefix is the path up to the unique part; the name ends with ".xml".
    explicit C_CarriedFile(const std::string& i_sPrefix) {
        // Never a file or a link that was there before; readable by this user only, since
        // it holds a copy of the trace's records.
        m_iFile = fs::CreateUniqueFile(i_sPrefix, kCarriedExtension, m_sPath, 0600);
    }
    ~C_CarriedFile() {
        Close();
        if (!m_sPath.empty()) {
            fs::RemoveFile(m_sPath);
        }
    }
    C_CarriedFile(const C_CarriedFile&) = delete;
    C_CarriedFile& operator=(const C_CarriedFile&) = delete;

    int Descriptor() const { return m_iFile; }
    const std::string& Path() const { return m_sPath; }
    std::string Name() const { return m_sPath.substr(m_sPath.rfind('/') + 1); }

    bool Close() {
        const int iFile = m_iFile;
        m_iFile = -1;
        return iFile < 0 || ::close(iFile) == 0;
    }

private:
    int m_iFile = -1;
    std::string m_sPath;
};

bool ReadSmallFile(const std::string& i_sPath, std::string& o_sText) {
    const int iFile = ::open(i_sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFile < 0) {
        return false;
    }
    std::vector<char> vecBuffer(kLargestWrapper + 1);
    std::size_t uiRead = 0;
    bool bOk = true;
    while (bOk && uiRead < vecBuffer.size()) {
        const ssize_t iRead = ::read(iFile, vecBuffer.data() + uiRead, vecBuffer.size() - uiRead);
        if (iRead == 0) {
            break;
        }
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        bOk = iRead > 0;
        uiRead += bOk ? static_cast<std::size_t>(iRead) : 0;
    }
    bOk = ::close(iFile) == 0 && bOk && uiRead <= kLargestWrapper;
    o_sText.assign(vecBuffer.data(), uiRead);
    return bOk;
}

/// Writes the carried copy of one log file; counts the carried lines.
bool CarryLogFile(const std::string& i_sLogFile, C_CarriedFile& io_oCopy,
                  std::size_t& io_uiCarried) {
    const int iInput = ::open(i_sLogFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (iInput < 0) {
        return false;
    }
    const bool bCarried = CarryRecords(iInput, io_oCopy.Descriptor(), io_uiCarried);
    const bool bClosed = ::close(iInput) == 0;
    return io_oCopy.Close() && bCarried && bClosed;
}

/// The wrapper's declaration of one entity, made to name the carried copy instead.
bool RenameEntity(std::string& io_sWrapper, const std::string& i_sLogName,
                  const std::string& i_sCopyName) {
    const std::string sQuoted = "\"" + i_sLogName + "\"";
    const std::string::size_type uiPos = io_sWrapper.find(sQuoted);
    if (uiPos == std::string::npos) {
        return false;
    }
    io_sWrapper.replace(uiPos, sQuoted.size(), "\"" + i_sCopyName + "\"");
    return true;
}

} // namespace

bool ResolveCarryingRecords(const std::string& i_sWrapperFile, const std::string& i_sTarget) {
    const std::string::size_type uiSlash = i_sWrapperFile.rfind('/');
    const std::string sDirectory =
        uiSlash == std::string::npos ? std::string("./") : i_sWrapperFile.substr(0, uiSlash + 1);
    const char kHeader[] = "EngineLog_Header.xml";
    const char kContent[] = "EngineLog_Content.xml";

    std::string sWrapper;
    if (!ReadSmallFile(i_sWrapperFile, sWrapper)) {
        return false;
    }
    C_CarriedFile oHeader(sDirectory + kCarriedHeader);
    C_CarriedFile oContent(sDirectory + kCarriedContent);
    C_CarriedFile oWrapper(sDirectory + kCarriedWrapper);
    if (oHeader.Descriptor() < 0 || oContent.Descriptor() < 0 || oWrapper.Descriptor() < 0) {
        return false;
    }
    std::size_t uiCarried = 0;
    if (!CarryLogFile(sDirectory + kHeader, oHeader, uiCarried) ||
        !CarryLogFile(sDirectory + kContent, oContent, uiCarried) ||
        !RenameEntity(sWrapper, kHeader, oHeader.Name()) ||
        !RenameEntity(sWrapper, kContent, oContent.Name()) ||
        !fs::WriteAll(oWrapper.Descriptor(), sWrapper.data(), sWrapper.size()) ||
        !oWrapper.Close()) {
        return false;
    }
    if (parse_and_translate_trace(oWrapper.Path().c_str(), i_sTarget.c_str()) != XML_RETOUR_OK) {
        return false;
    }
    ManagerLine(diagnostics::kPostProcessTraceFiles)
        << diagnostics::kRecordsCarried << std::to_string(uiCarried) << "]" << endl;
    return true;
}

bool IsCarriedCopyName(const std::string& i_sName) {
    // Exactly the names a copy gets: a prefix, the random part and ".xml", nothing else of a
    // user's that only begins the same way.
    const std::string sExtension = kCarriedExtension;
    for (const std::string sPrefix : {kCarriedHeader, kCarriedContent, kCarriedWrapper}) {
        if (i_sName.size() > sPrefix.size() + sExtension.size() &&
            i_sName.compare(0, sPrefix.size(), sPrefix) == 0 &&
            i_sName.compare(i_sName.size() - sExtension.size(), sExtension.size(), sExtension) ==
                0 &&
            fs::IsUniquePart(i_sName, sPrefix.size(),
                             i_sName.size() - sPrefix.size() - sExtension.size())) {
            return true;
        }
    }
    return false;
}

} // namespace tracemanager
