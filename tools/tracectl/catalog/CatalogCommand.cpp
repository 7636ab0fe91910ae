#include "Commands.h"
#include <CLI/CLI.hpp>
namespace tracectl {
void AddCatalogCommand(CLI::App&, int&) {}
} // namespace tracectl
