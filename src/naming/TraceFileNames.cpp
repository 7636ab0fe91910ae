// Names of finished trace files: the local name after vehicle and date, and the upload name.
#include "C_TraceManager.h"

#include "naming/NameParts.h"
#include "naming/TraceDateFormats.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>
#include <Poco/LocalDateTime.h>
#include <Poco/Timestamp.h>

namespace {

constexpr const char* kBrandPlaceholder = "VehBrand";
constexpr const char* kIntNamePlaceholder = "VehIntName";
constexpr const char* kVinPlaceholder = "VXXXXXXXXXXXXXXXX";
constexpr const char* kForbiddenCharacters = "\\/:*?<>|";

// The scan resumes after the inserted text, so a value that holds the token, or forms it with
// the text that follows, is never scanned again and the pass always ends.
void ReplaceToken(std::string& io_sText, const std::string& i_sToken, const std::string& i_sValue) {
    std::string::size_type uiPos = io_sText.find(i_sToken);
    while (uiPos != std::string::npos) {
        io_sText.replace(uiPos, i_sToken.size(), i_sValue);
        uiPos = io_sText.find(i_sToken, uiPos + i_sValue.size());
    }
}

void ReplaceCharacters(std::string& io_sText, const char* i_sCharacters, char i_cReplacement) {
    std::string::size_type uiPos = io_sText.find_first_of(i_sCharacters);
    while (uiPos != std::string::npos) {
        io_sText[uiPos] = i_cReplacement;
        uiPos = io_sText.find_first_of(i_sCharacters, uiPos + 1);
    }
}

// A vehicle identification number comes from the vehicle: the upload service must not find a
// directory, a control character or a "." or ".." in it.
std::string UploadIdentifier(const std::string& i_sVIN) {
    std::string sIdentifier = i_sVIN;
    tracemanager::CleanNamePart(sIdentifier);
    for (char& cChar : sIdentifier) {
        const unsigned char uiChar = static_cast<unsigned char>(cChar);
        if (uiChar < 0x20 || uiChar == 0x7F) {
            cChar = '_';
        }
    }
    if (sIdentifier == "." || sIdentifier == "..") {
        sIdentifier.assign(sIdentifier.size(), '_');
    }
    return sIdentifier;
}

} // namespace

void tracemanager::CleanNamePart(std::string& io_sText) {
    ReplaceCharacters(io_sText, " ", '-');
    ReplaceCharacters(io_sText, kForbiddenCharacters, '_');
}

std::string C_TraceManager::BuildNewFileName(const std::string& i_sVehBrand,
                                             const std::string& i_sVehIntName) {
    std::string sFileName = m_sTraceFilenameFormat;
    ReplaceToken(sFileName, "%B", i_sVehBrand.empty() ? kBrandPlaceholder : i_sVehBrand);
    ReplaceToken(sFileName, "%V", i_sVehIntName.empty() ? kIntNamePlaceholder : i_sVehIntName);
    ReplaceToken(sFileName, "%D",
                 Poco::DateTimeFormatter::format(Poco::LocalDateTime(), m_sTraceDateFormat));
    tracemanager::CleanNamePart(sFileName);
    return sFileName;
}

std::string C_TraceManager::BuildFTPTraceFileName(const std::string& i_sVIN,
                                                  const std::string& i_sFileName) const {
    Poco::Timestamp oDate;
    // An empty path names no file; POCO would refuse it with an assertion exception.
    if (!i_sFileName.empty()) {
        const Poco::File oFile(i_sFileName);
        if (oFile.exists()) {
            oDate = oFile.getLastModified();
        }
    }
    const std::string sVIN =
        i_sVIN.empty() ? std::string(kVinPlaceholder) : UploadIdentifier(i_sVIN);
    return sVIN + "_" + Poco::DateTimeFormatter::format(oDate, tracemanager::kUploadDateFormat);
}
