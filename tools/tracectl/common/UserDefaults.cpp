// The user's defaults: the environment, then one small configuration file of KEY = VALUE lines.
#include "UserDefaults.h"

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace tracectl {

namespace {

// A configuration file is a few lines; anything larger is not one, and is not read into memory.
constexpr std::size_t kMaxConfigSize = std::size_t{64} * 1024;

struct SettingName {
    UserSetting m_eSetting;
    const char* m_sKey;
    const char* m_sVariable;
};

const SettingName kSettings[] = {
    {UserSetting::Catalog, "catalog", "TRACECTL_CATALOG"},
    {UserSetting::KeyFile, "key-file", "TRACECTL_KEY_FILE"},
    {UserSetting::Output, "output", "TRACECTL_OUTPUT"},
    {UserSetting::Color, "color", "TRACECTL_COLOR"},
};

const SettingName& NameOf(UserSetting i_eSetting) {
    for (const SettingName& oName : kSettings) {
        if (oName.m_eSetting == i_eSetting) {
            return oName;
        }
    }
    return kSettings[0];
}

std::string Trim(const std::string& i_sText) {
    const std::size_t uiBegin = i_sText.find_first_not_of(" \t\r");
    if (uiBegin == std::string::npos) {
        return "";
    }
    return i_sText.substr(uiBegin, i_sText.find_last_not_of(" \t\r") - uiBegin + 1);
}

// The user's file when there is one, else the system's: they are not merged, so that what a
// user writes is the whole of what applies to them.
std::string ConfigPath() {
    const char* pConfigHome = std::getenv("XDG_CONFIG_HOME");
    std::string sUserFile;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directories have it.
    if (pConfigHome != nullptr && pConfigHome[0] == '/') {
        sUserFile = std::string(pConfigHome) + "/tracectl/config";
    } else if (const char* pHome = std::getenv("HOME"); pHome != nullptr && pHome[0] == '/') {
        sUserFile = std::string(pHome) + "/.config/tracectl/config";
    }
    struct stat oStat;
    if (!sUserFile.empty() && ::lstat(sUserFile.c_str(), &oStat) == 0) {
        return sUserFile;
    }
    return "/etc/tracectl.conf";
}

// Reads the whole file when it is a regular one of at most kMaxConfigSize bytes. A missing file
// is no error (o_sError empty); anything else says why it is not read.
bool ReadConfig(const std::string& i_sPath, std::string& o_sText, std::string& o_sError) {
    // Non-blocking, so that a FIFO in its place cannot hang the command before fstat sees it.
    const int iFile = ::open(i_sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (iFile < 0) {
        if (errno != ENOENT) {
            o_sError = std::strerror(errno);
        }
        return false;
    }
    struct stat oStat;
    if (::fstat(iFile, &oStat) != 0 || !S_ISREG(oStat.st_mode)) {
        ::close(iFile);
        o_sError = "not a regular file";
        return false;
    }
    std::vector<char> vecBuffer(kMaxConfigSize + 1);
    std::size_t uiLength = 0;
    while (uiLength < vecBuffer.size()) {
        const ssize_t iRead =
            ::read(iFile, vecBuffer.data() + uiLength, vecBuffer.size() - uiLength);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead < 0) {
            o_sError = std::strerror(errno);
            ::close(iFile);
            return false;
        }
        if (iRead == 0) {
            break;
        }
        uiLength += static_cast<std::size_t>(iRead);
    }
    ::close(iFile);
    if (uiLength > kMaxConfigSize) {
        o_sError = "larger than " + std::to_string(kMaxConfigSize / 1024) + " KiB";
        return false;
    }
    o_sText.assign(vecBuffer.data(), uiLength);
    return true;
}

// The file's settings by key, each with its origin; bad lines are reported and left out.
std::map<std::string, UserValue> LoadConfig() {
    std::map<std::string, UserValue> mapValues;
    const std::string sPath = ConfigPath();
    std::string sText;
    std::string sError;
    if (!ReadConfig(sPath, sText, sError)) {
        if (!sError.empty()) {
            PrintWarning("configuration " + sPath + " not read: " + sError);
        }
        return mapValues;
    }
    std::size_t uiLine = 0;
    std::size_t uiStart = 0;
    while (uiStart < sText.size()) {
        std::size_t uiEnd = sText.find('\n', uiStart);
        if (uiEnd == std::string::npos) {
            uiEnd = sText.size();
        }
        const std::string sLine = Trim(sText.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
        ++uiLine;
        const std::string sOrigin = sPath + ":" + std::to_string(uiLine);
        if (sLine.empty() || sLine[0] == '#') {
            continue;
        }
        const std::size_t uiEquals = sLine.find('=');
        if (uiEquals == std::string::npos || sLine.find('\0') != std::string::npos) {
            PrintWarning(sOrigin + ": not a KEY = VALUE line; left out");
            continue;
        }
        const std::string sKey = Trim(sLine.substr(0, uiEquals));
        std::string sValue = Trim(sLine.substr(uiEquals + 1));
        if (sValue.size() >= 2 && sValue.front() == '"' && sValue.back() == '"') {
            sValue = sValue.substr(1, sValue.size() - 2);
        }
        bool bKnown = false;
        for (const SettingName& oName : kSettings) {
            bKnown = bKnown || sKey == oName.m_sKey;
        }
        if (!bKnown) {
            std::string sMessage = sOrigin;
            sMessage += ": unknown key '";
            sMessage += sKey;
            sMessage += "' (expected catalog, key-file, output or color); left out";
            PrintWarning(sMessage);
            continue;
        }
        if (sValue.empty()) {
            std::string sMessage = sOrigin;
            sMessage += ": no value for '";
            sMessage += sKey;
            sMessage += "'; left out";
            PrintWarning(sMessage);
            continue;
        }
        // A path in the file may start at the user's home, as it would in a shell.
        const char* pHome = std::getenv("HOME");
        if (sValue.compare(0, 2, "~/") == 0 && pHome != nullptr && pHome[0] != '\0') {
            sValue = pHome + sValue.substr(1);
        }
        mapValues[sKey] = UserValue{sValue, sOrigin};
    }
    return mapValues;
}

struct DefaultedOption {
    CLI::App* m_pCommand;
    CLI::Option* m_pOption;
    UserSetting m_eSetting;
    std::vector<std::string> m_vecOnly;
    const CLI::Option* m_pOldSpelling;
};

std::vector<DefaultedOption>& DefaultedOptions() {
    static std::vector<DefaultedOption> s_vecOptions;
    return s_vecOptions;
}

// Whether the command line chose i_pCommand: it and each subcommand above it were parsed.
bool Chosen(const CLI::App* i_pCommand) {
    for (const CLI::App* pCommand = i_pCommand; pCommand != nullptr;
         pCommand = pCommand->get_parent()) {
        if (!pCommand->parsed()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool LookUpUserSetting(UserSetting i_eSetting, UserValue& o_oValue) {
    const SettingName& oName = NameOf(i_eSetting);
    const char* pValue = std::getenv(oName.m_sVariable);
    if (pValue != nullptr && pValue[0] != '\0') {
        o_oValue = UserValue{pValue, oName.m_sVariable};
        return true;
    }
    static const std::map<std::string, UserValue> s_mapFile = LoadConfig();
    const auto it = s_mapFile.find(oName.m_sKey);
    if (it == s_mapFile.end()) {
        return false;
    }
    o_oValue = it->second;
    return true;
}

CLI::Option* DefaultFromUser(CLI::App& io_oCommand, CLI::Option* io_pOption, UserSetting i_eSetting,
                             std::vector<std::string> i_vecOnly,
                             const CLI::Option* i_pOldSpelling) {
    DefaultedOptions().push_back(DefaultedOption{&io_oCommand, io_pOption, i_eSetting,
                                                 std::move(i_vecOnly), i_pOldSpelling});
    const SettingName& oName = NameOf(i_eSetting);
    io_pOption->description(io_pOption->get_description() + " [" + oName.m_sVariable +
                            ", configuration: " + oName.m_sKey + "]");
    return io_pOption;
}

void ApplyUserDefaults() {
    for (const DefaultedOption& oDefaulted : DefaultedOptions()) {
        if (oDefaulted.m_pOption->count() > 0 || !Chosen(oDefaulted.m_pCommand) ||
            (oDefaulted.m_pOldSpelling != nullptr && oDefaulted.m_pOldSpelling->count() > 0)) {
            continue;
        }
        UserValue oValue;
        if (!LookUpUserSetting(oDefaulted.m_eSetting, oValue)) {
            continue;
        }
        const std::vector<std::string>& vecOnly = oDefaulted.m_vecOnly;
        if (!vecOnly.empty() &&
            std::find(vecOnly.begin(), vecOnly.end(), oValue.m_sValue) == vecOnly.end()) {
            std::string sChoices;
            for (const std::string& sChoice : vecOnly) {
                sChoices += (sChoices.empty() ? "" : ", ") + sChoice;
            }
            PrintWarning(oValue.m_sOrigin + ": '" + oValue.m_sValue + "' not used by " +
                         oDefaulted.m_pCommand->get_name() + ": not one of " + sChoices);
            continue;
        }
        oDefaulted.m_pOption->add_result(oValue.m_sValue);
        try {
            oDefaulted.m_pOption->run_callback();
        } catch (const CLI::ParseError& e) {
            // The option's checks refused it before it took the value; it keeps its default.
            oDefaulted.m_pOption->clear();
            PrintWarning(oValue.m_sOrigin + ": '" + oValue.m_sValue + "' not used by " +
                         oDefaulted.m_pCommand->get_name() + ": " + e.what());
        }
    }
}

} // namespace tracectl
