// What every backend of the catalogue shares.
#include "CatalogStore.h"

#include "SqliteCatalog.h"

#include <cctype>

namespace tracectl {

std::unique_ptr<C_CatalogStore> MakeCatalogPostgres();

int LevelRank(const std::string& i_sLevel) {
    std::string sLevel;
    for (char c : i_sLevel) {
        sLevel.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    static const char* const kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    for (int iRank = 0; iRank < 6; ++iRank) {
        if (sLevel == kLevels[iRank]) {
            return iRank + 1;
        }
    }
    return sLevel == "WARNING" ? 4 : 0;
}

std::unique_ptr<C_CatalogStore> MakeCatalogStore(const std::string& i_sDatabase) {
    if (i_sDatabase.compare(0, 13, "postgresql://") == 0 ||
        i_sDatabase.compare(0, 11, "postgres://") == 0) {
        return MakeCatalogPostgres();
    }
    return std::make_unique<C_SqliteCatalog>();
}

// Words as the full-text index cuts them (letters and digits; everything else separates), each
// quoted, so that nothing a user types reads as a query operator.
std::vector<std::string> SearchWords(const std::string& i_sText) {
    std::vector<std::string> vecWords;
    std::string sWord;
    const auto Flush = [&](bool i_bPrefix) {
        if (!sWord.empty()) {
            vecWords.push_back("\"" + sWord + (i_bPrefix ? "\"*" : "\""));
            sWord.clear();
        }
    };
    for (char c : i_sText) {
        const auto uc = static_cast<unsigned char>(c);
        if (std::isalnum(uc) || uc >= 0x80) {
            sWord.push_back(c);
        } else {
            Flush(c == '*');
        }
    }
    Flush(false);
    return vecWords;
}

} // namespace tracectl
