// The one rule of which records pass a reader's filters.
#include "RecordFilter.h"

#include <regex.h>

#include <cctype>

namespace tracectl {

int ReadLevelRank(const std::string& i_sLevel) {
    // The host passes trace levels as numbers; its log4cxx levels are 0 WARN, 2 DEBUG and the
    // rest INFO.
    if (i_sLevel == "0") {
        return 3;
    }
    if (i_sLevel == "1" || i_sLevel == "3") {
        return 2;
    }
    if (i_sLevel == "2") {
        return 1;
    }
    std::string sLevel;
    for (char c : i_sLevel) {
        sLevel.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    static const char* const aNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    for (int iRank = 0; iRank < 6; ++iRank) {
        if (sLevel == aNames[iRank]) {
            return iRank;
        }
    }
    return sLevel == "WARNING" ? 3 : -1;
}

struct C_TextPattern::Compiled {
    regex_t m_oRegex;
};

C_TextPattern::C_TextPattern() = default;

C_TextPattern::~C_TextPattern() {
    if (m_pCompiled != nullptr) {
        regfree(&m_pCompiled->m_oRegex);
    }
}

namespace {

// Where the bracket expression opened at i_uiOpen ends (its ']'), npos when it does not: a ']'
// first is one of its characters, and [:class:], [.coll.] and [=equiv=] hold their own ']'.
std::size_t BracketEnd(const std::string& i_sPattern, std::size_t i_uiOpen) {
    std::size_t uiAt = i_uiOpen + 1;
    if (uiAt < i_sPattern.size() && i_sPattern[uiAt] == '^') {
        ++uiAt;
    }
    if (uiAt < i_sPattern.size() && i_sPattern[uiAt] == ']') {
        ++uiAt;
    }
    while (uiAt < i_sPattern.size() && i_sPattern[uiAt] != ']') {
        const char cKind = uiAt + 1 < i_sPattern.size() ? i_sPattern[uiAt + 1] : '\0';
        if (i_sPattern[uiAt] != '[' || (cKind != ':' && cKind != '.' && cKind != '=')) {
            ++uiAt;
            continue;
        }
        const std::size_t uiClose = i_sPattern.find(std::string(1, cKind) + "]", uiAt + 2);
        if (uiClose == std::string::npos) {
            return std::string::npos;
        }
        uiAt = uiClose + 2;
    }
    return uiAt < i_sPattern.size() ? uiAt : std::string::npos;
}

// Whether the pattern keeps its meaning inside a group: it refers back to no group (\\1 to
// \\9, which glibc reads in extended expressions too, would be renumbered) and closes no group
// it did not open (glibc takes a lone ')' for itself, which the group would close instead).
bool GroupsSafely(const std::string& i_sPattern) {
    int iDepth = 0;
    for (std::size_t uiAt = 0; uiAt < i_sPattern.size(); ++uiAt) {
        const char c = i_sPattern[uiAt];
        if (c == '\\') {
            const char cNext = uiAt + 1 < i_sPattern.size() ? i_sPattern[uiAt + 1] : '\0';
            if (cNext >= '1' && cNext <= '9') {
                return false;
            }
            ++uiAt;
        } else if (c == '(') {
            ++iDepth;
        } else if (c == ')' && --iDepth < 0) {
            return false;
        } else if (c == '[') {
            uiAt = BracketEnd(i_sPattern, uiAt);
            if (uiAt == std::string::npos) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool C_TextPattern::Compile(const std::string& i_sPattern, std::string& o_sError) {
    auto pCompiled = std::make_unique<Compiled>();
    // The pattern as given first, so that its faults are told in its own terms.
    const int iError = regcomp(&pCompiled->m_oRegex, i_sPattern.c_str(), REG_EXTENDED | REG_NOSUB);
    if (iError != 0) {
        char aMessage[256];
        regerror(iError, &pCompiled->m_oRegex, aMessage, sizeof aMessage);
        o_sError = aMessage;
        return false;
    }
    // regexec tries a search at every position in turn, each running as far as the text lets
    // it: a pattern that fails late costs the square of the text's length (hours for a record
    // at the reader's cap). Anchored after a leading .*, the automaton reads the text once,
    // every start at the same time. An anchor in the pattern keeps its meaning: ^ still
    // matches only at the start, as .* must then be empty.
    regex_t oAnchored;
    if (GroupsSafely(i_sPattern) &&
        regcomp(&oAnchored, ("^.*(" + i_sPattern + ")").c_str(), REG_EXTENDED | REG_NOSUB) == 0) {
        regfree(&pCompiled->m_oRegex);
        pCompiled->m_oRegex = oAnchored;
    }
    if (m_pCompiled != nullptr) {
        regfree(&m_pCompiled->m_oRegex);
    }
    m_pCompiled = std::move(pCompiled);
    return true;
}

bool C_TextPattern::Search(const std::string& i_sText) const {
    if (m_pCompiled == nullptr) {
        return false;
    }
    // regexec reads up to a NUL: each NUL-free piece is searched on its own.
    std::size_t uiStart = 0;
    for (;;) {
        const std::size_t uiEnd = i_sText.find('\0', uiStart);
        const std::string sPiece = i_sText.substr(
            uiStart, uiEnd == std::string::npos ? std::string::npos : uiEnd - uiStart);
        if (regexec(&m_pCompiled->m_oRegex, sPiece.c_str(), 0, nullptr, 0) == 0) {
            return true;
        }
        if (uiEnd == std::string::npos) {
            return false;
        }
        uiStart = uiEnd + 1;
    }
}

bool RecordCriteria::Empty() const {
    return m_iLeastRank < 0 && m_sLogger.empty() && m_sSession.empty() && m_vecWhere.empty() &&
           m_pGrep == nullptr && m_sSince.empty() && m_sUntil.empty();
}

namespace {

bool HasAttribute(const TraceRecord& i_oRecord,
                  const std::pair<std::string, std::string>& i_oWhere) {
    if (i_oWhere.first == "session") {
        return i_oRecord.m_sSession == i_oWhere.second;
    }
    for (const auto& oAttribute : i_oRecord.m_vecAttributes) {
        if (oAttribute == i_oWhere) {
            return true;
        }
    }
    return false;
}

bool GrepFinds(const C_TextPattern& i_oPattern, const TraceRecord& i_oRecord) {
    if (i_oPattern.Search(i_oRecord.m_sText)) {
        return true;
    }
    for (const auto& oAttribute : i_oRecord.m_vecAttributes) {
        if (i_oPattern.Search(oAttribute.second)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool RecordPasses(const RecordCriteria& i_oCriteria, const TraceRecord& i_oRecord) {
    if (i_oRecord.m_bHeader) {
        return true;
    }
    if (i_oCriteria.m_iLeastRank >= 0 &&
        ReadLevelRank(i_oRecord.m_sLevel) < i_oCriteria.m_iLeastRank) {
        return false;
    }
    if (!i_oCriteria.m_sSession.empty() && i_oRecord.m_sSession != i_oCriteria.m_sSession) {
        return false;
    }
    const std::string& sLogger = i_oCriteria.m_sLogger;
    if (!sLogger.empty() && i_oRecord.m_sLogger != sLogger &&
        i_oRecord.m_sLogger.compare(0, sLogger.size() + 1, sLogger + ".") != 0) {
        return false;
    }
    // A record without a time is in no range.
    if (!i_oCriteria.m_sSince.empty() &&
        (i_oRecord.m_sTime.empty() || i_oRecord.m_sTime < i_oCriteria.m_sSince)) {
        return false;
    }
    if (!i_oCriteria.m_sUntil.empty() &&
        (i_oRecord.m_sTime.empty() || i_oRecord.m_sTime > i_oCriteria.m_sUntil)) {
        return false;
    }
    for (const auto& oWhere : i_oCriteria.m_vecWhere) {
        if (!HasAttribute(i_oRecord, oWhere)) {
            return false;
        }
    }
    return i_oCriteria.m_pGrep == nullptr || GrepFinds(*i_oCriteria.m_pGrep, i_oRecord);
}

std::function<bool(const TraceRecord&)> MakeRecordFilter(RecordCriteria i_oCriteria) {
    if (i_oCriteria.Empty()) {
        return {};
    }
    return [oCriteria = std::move(i_oCriteria)](const TraceRecord& i_oRecord) {
        return RecordPasses(oCriteria, i_oRecord);
    };
}

} // namespace tracectl
