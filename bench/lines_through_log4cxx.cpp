// The floor of `tracectl record`'s memory: the lines of a file or of standard input, read one at
// a time and logged through log4cxx alone, with the configuration tracectl builds for a trace.
//
//     lines_through_log4cxx LOG_DIRECTORY INPUT|-
#include "LogConfiguration.h"

#include <log4cxx/logger.h>
#include <log4cxx/xml/domconfigurator.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int i_iArgc, char** i_ppArgv) {
    if (i_iArgc != 3) {
        std::cerr << "usage: lines_through_log4cxx LOG_DIRECTORY INPUT|-\n";
        return 2;
    }
    tracemanager::logconfig::TraceLogSettings oSettings;
    oSettings.m_sLogDirectory = i_ppArgv[1];
    oSettings.m_sContentPattern = tracemanager::logconfig::kRecordPattern;
    const std::string sConfig = std::string(i_ppArgv[1]) + "/log4cxx.xml";
    std::ofstream(sConfig) << tracemanager::logconfig::TraceConfigurationText(oSettings);
    log4cxx::xml::DOMConfigurator::configure(sConfig);
    const log4cxx::LoggerPtr pContent = log4cxx::Logger::getLogger("Content");

    std::ifstream oFile;
    std::istream* pIn = &std::cin;
    if (std::string(i_ppArgv[2]) != "-") {
        oFile.open(i_ppArgv[2], std::ios::binary);
        if (!oFile.is_open()) {
            std::cerr << "lines_through_log4cxx: cannot read " << i_ppArgv[2] << "\n";
            return 2;
        }
        pIn = &oFile;
    }
    std::string sLine;
    while (std::getline(*pIn, sLine)) {
        pContent->forcedLog(log4cxx::Level::getInfo(), sLine);
    }
    return 0;
}
