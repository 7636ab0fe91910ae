// What every backend of the catalogue shares.
#include "CatalogStore.h"

#include "SqliteCatalog.h"
#include "TextWords.h"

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

std::vector<SearchWord> SearchWords(const std::string& i_sText) {
    // Each '*' ends a piece whose last word is a prefix; the words are cut as the index cuts
    // the records' texts, so that a query and a record agree on what a word is.
    std::vector<SearchWord> vecWords;
    std::string::size_type uiStart = 0;
    while (uiStart <= i_sText.size()) {
        const std::string::size_type uiStar = i_sText.find('*', uiStart);
        const bool bPrefix = uiStar != std::string::npos;
        const std::string sPiece =
            i_sText.substr(uiStart, bPrefix ? uiStar - uiStart : std::string::npos);
        for (std::string& sWord : TextWords(sPiece)) {
            vecWords.push_back(SearchWord{std::move(sWord), false});
        }
        // A '*' after a separator ("P03 *") stands for no word and is dropped.
        const unsigned char cLast =
            sPiece.empty() ? ' ' : static_cast<unsigned char>(sPiece.back());
        if (bPrefix && !vecWords.empty() && (cLast >= 0x80 || std::isalnum(cLast))) {
            vecWords.back().m_bPrefix = true;
        }
        if (!bPrefix) {
            break;
        }
        uiStart = uiStar + 1;
    }
    return vecWords;
}

} // namespace tracectl
