// tracectl --dump-options: CLI11's definitions of every subcommand, one line each.
#include "OptionDump.h"

#include <CLI/CLI.hpp>

#include <string>

namespace tracectl {

namespace {

// Tabs and line breaks would split a field; an empty one is "-", as shells that split on tabs
// would run two tabs together.
std::string Field(std::string i_sText) {
    if (i_sText.empty()) {
        return "-";
    }
    for (char& c : i_sText) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return i_sText;
}

// The kind of value an option takes and, for a choice, its values: a set check shows as
// "TYPE:{a,b,c}" in the type name, and file and directory options are typed FILE and DIR.
void KindOf(const CLI::Option& i_oOption, std::string& o_sKind, std::string& o_sValues) {
    o_sValues.clear();
    if (i_oOption.get_type_size_max() == 0 || i_oOption.get_expected_max() == 0) {
        o_sKind = "flag";
        return;
    }
    const std::string sType = i_oOption.get_type_name();
    const std::size_t uiOpen = sType.find(":{");
    const std::size_t uiClose = sType.find('}', uiOpen == std::string::npos ? 0 : uiOpen);
    if (uiOpen != std::string::npos && uiClose != std::string::npos) {
        o_sKind = "choice";
        o_sValues = sType.substr(uiOpen + 2, uiClose - uiOpen - 2);
        for (char& c : o_sValues) {
            c = c == ',' ? ' ' : c;
        }
        return;
    }
    const std::string sBase = sType.substr(0, sType.find(':'));
    o_sKind = sBase == "FILE" ? "file" : sBase == "DIR" ? "dir" : "text";
}

void DumpCommand(const CLI::App& i_oCommand, const std::string& i_sPath, std::ostream& io_oOut) {
    io_oOut << "command\t" << i_sPath << '\t' << Field(i_oCommand.get_description()) << '\n';
    for (const CLI::Option* pOption : i_oCommand.get_options()) {
        std::string sKind;
        std::string sValues;
        KindOf(*pOption, sKind, sValues);
        if (pOption->nonpositional()) {
            std::string sNames;
            for (const std::string& sShort : pOption->get_snames()) {
                sNames += (sNames.empty() ? "-" : " -") + sShort;
            }
            for (const std::string& sLong : pOption->get_lnames()) {
                sNames += (sNames.empty() ? "--" : " --") + sLong;
            }
            io_oOut << "option\t" << i_sPath << '\t' << sNames;
        } else {
            io_oOut << "argument\t" << i_sPath << '\t' << pOption->get_name();
        }
        io_oOut << '\t' << sKind << '\t' << Field(sValues) << '\t'
                << Field(pOption->get_description()) << '\n';
    }
    for (const CLI::App* pSub :
         const_cast<CLI::App&>(i_oCommand).get_subcommands([](CLI::App*) { return true; })) {
        DumpCommand(*pSub, i_sPath + " " + pSub->get_name(), io_oOut);
    }
}

} // namespace

void DumpOptions(const CLI::App& i_oApp, std::ostream& io_oOut) {
    DumpCommand(i_oApp, i_oApp.get_name(), io_oOut);
}

} // namespace tracectl
