// The defaults a user sets once for every subcommand: environment variables, then a
// configuration file ($XDG_CONFIG_HOME/tracectl/config, else /etc/tracectl.conf).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace tracectl {

/// What a user can set once. Each has a key of the configuration file and an environment
/// variable: catalog (TRACECTL_CATALOG), key-file (TRACECTL_KEY_FILE), output
/// (TRACECTL_OUTPUT) and color (TRACECTL_COLOR).
enum class UserSetting { Catalog, KeyFile, Output, Color };

/// A setting's value and where it came from, for messages: "TRACECTL_OUTPUT" or
/// "/home/u/.config/tracectl/config:3".
struct UserValue {
    std::string m_sValue;
    std::string m_sOrigin;
};

/// The user's value of i_eSetting: its environment variable when set and not empty, else the
/// configuration file's. The file is read once, on the first call; its bad lines are reported
/// then, with their line numbers, and left out. False when neither sets it.
bool LookUpUserSetting(UserSetting i_eSetting, UserValue& o_oValue);

/// Gives io_pOption of io_oCommand the user's value of i_eSetting when the command line leaves
/// it out: the command line wins over the environment, which wins over the file. A value the
/// option refuses (a format this subcommand does not write), or one that is not among
/// i_vecOnly when it is given, is not used, with a warning. i_vecOnly serves an option that
/// takes more on the command line than the setting means (an old spelling's file name).
/// i_pOldSpelling, an option that sets the same value, counts as the option given.
CLI::Option* DefaultFromUser(CLI::App& io_oCommand, CLI::Option* io_pOption, UserSetting i_eSetting,
                             std::vector<std::string> i_vecOnly = {},
                             const CLI::Option* i_pOldSpelling = nullptr);

/// Applies the user's values to the options of the subcommands the command line chose. Runs
/// once the command line is parsed and before any subcommand does (main sets it as the parse
/// complete callback).
void ApplyUserDefaults();

} // namespace tracectl
