// The one-line messages of tracectl on standard error.
#include "Commands.h"

#include <iostream>

namespace tracectl {

void PrintError(const std::string& i_sText) {
    std::cerr << "tracectl: " << i_sText << std::endl;
}

void PrintWarning(const std::string& i_sText) {
    std::cerr << "tracectl: warning: " << i_sText << std::endl;
}

} // namespace tracectl
