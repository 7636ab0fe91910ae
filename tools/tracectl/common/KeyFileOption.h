// The --key-file option of every subcommand that enciphers or deciphers.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace tracectl {

/// "--key-file FILE" on a command; ChooseKey takes TRACECTL_KEY_FILE when it is not given.
void AddKeyFileOption(CLI::App& io_oCommand, std::string& o_sKeyFile);

} // namespace tracectl
