// Words cut by SQLite's own unicode61 tokenizer, through the FTS5 API of an in-memory database,
// so that the PostgreSQL catalogue and every query cut text exactly as the SQLite index does.
#include "TextWords.h"

#include <sqlite3.h>

#include <climits>

namespace tracectl {

namespace {

class C_Tokenizer {
public:
    C_Tokenizer() {
        if (sqlite3_open_v2(":memory:", &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY,
                            nullptr) != SQLITE_OK) {
            return;
        }
        fts5_api* pApi = nullptr;
        sqlite3_stmt* pStatement = nullptr;
        if (sqlite3_prepare_v2(m_pDb, "SELECT fts5(?1)", -1, &pStatement, nullptr) == SQLITE_OK) {
            sqlite3_bind_pointer(pStatement, 1, static_cast<void*>(&pApi), "fts5_api_ptr", nullptr);
            sqlite3_step(pStatement);
        }
        sqlite3_finalize(pStatement);
        void* pUserData = nullptr;
        // No arguments: the index is created with the tokenizer's defaults.
        if (pApi != nullptr &&
            pApi->xFindTokenizer(pApi, "unicode61", &pUserData, &m_oTokenizer) == SQLITE_OK &&
            m_oTokenizer.xCreate(pUserData, nullptr, 0, &m_pTokenizer) != SQLITE_OK) {
            m_pTokenizer = nullptr;
        }
    }
    ~C_Tokenizer() {
        if (m_pTokenizer != nullptr) {
            m_oTokenizer.xDelete(m_pTokenizer);
        }
        sqlite3_close(m_pDb);
    }
    C_Tokenizer(const C_Tokenizer&) = delete;
    C_Tokenizer& operator=(const C_Tokenizer&) = delete;

    std::vector<std::string> Words(const std::string& i_sText) {
        std::vector<std::string> vecWords;
        if (m_pTokenizer == nullptr || i_sText.size() > INT_MAX) {
            return vecWords;
        }
        m_oTokenizer.xTokenize(m_pTokenizer, &vecWords, FTS5_TOKENIZE_DOCUMENT, i_sText.data(),
                               static_cast<int>(i_sText.size()), &C_Tokenizer::Word);
        return vecWords;
    }

private:
    static int Word(void* io_pWords, int i_iFlags, const char* i_pToken, int i_iLength, int, int) {
        if ((i_iFlags & FTS5_TOKEN_COLOCATED) == 0 && i_iLength > 0) {
            static_cast<std::vector<std::string>*>(io_pWords)->emplace_back(
                i_pToken, static_cast<std::size_t>(i_iLength));
        }
        return SQLITE_OK;
    }

    sqlite3* m_pDb = nullptr;
    fts5_tokenizer m_oTokenizer{};
    Fts5Tokenizer* m_pTokenizer = nullptr;
};

} // namespace

std::vector<std::string> TextWords(const std::string& i_sText) {
    // tracectl's catalogue commands run on one thread.
    static C_Tokenizer s_oTokenizer;
    return s_oTokenizer.Words(i_sText);
}

} // namespace tracectl
