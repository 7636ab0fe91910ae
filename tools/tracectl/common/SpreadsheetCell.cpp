// Formula-looking CSV cells written as text.
#include "common/SpreadsheetCell.h"

namespace tracectl {

std::string SpreadsheetCell(const std::string& i_sText) {
    if (i_sText.empty() || std::string("=+-@\t\r").find(i_sText.front()) == std::string::npos) {
        return i_sText;
    }
    return "'" + i_sText;
}

} // namespace tracectl
