// The --key-file option of every subcommand that enciphers or deciphers.
#include "KeyFileOption.h"

#include "CipherKey.h"
#include "common/UserDefaults.h"

#include <CLI/CLI.hpp>

namespace tracectl {

void AddKeyFileOption(CLI::App& io_oCommand, std::string& o_sKeyFile) {
    // The user's key-file setting (the environment, then the configuration file) when not given.
    DefaultFromUser(io_oCommand,
                    io_oCommand
                        .add_option("--key-file", o_sKeyFile,
                                    std::string("Key file (64 hex digits, not open to other "
                                                "users) in place of this build's key; default: $") +
                                        kKeyFileVariable)
                        ->type_name("FILE"),
                    UserSetting::KeyFile);
}

} // namespace tracectl
