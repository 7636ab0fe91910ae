// The one rule for what an enciphered token is.
#include "TokenRule.h"

#include "TraceNames.h"

#include <climits>

namespace tracectl {

namespace {

// Accepts a text only as a whole: outer blanks are set aside, then tag, version digits, colon and
// the remaining characters are checked from left to right. Any mismatch gives 0, so 0 can never be
// a version.
bool IsBlank(char i_cChar) {
    return i_cChar == ' ' || i_cChar == '\t' || i_cChar == '\n' || i_cChar == '\r';
}

bool IsDigit(char i_cChar) {
    return i_cChar >= '0' && i_cChar <= '9';
}

} // namespace

bool IsTokenChar(char i_cChar) {
    return (i_cChar >= 'A' && i_cChar <= 'Z') || (i_cChar >= 'a' && i_cChar <= 'z') ||
           IsDigit(i_cChar) || i_cChar == '+' || i_cChar == '/' || i_cChar == '=';
}

int TokenVersion(const std::string& i_sText) {
    std::size_t uiBegin = 0;
    std::size_t uiEnd = i_sText.size();
    while (uiBegin < uiEnd && IsBlank(i_sText[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsBlank(i_sText[uiEnd - 1])) {
        --uiEnd;
    }
    // For an empty or all-blank text uiBegin equals size(), which compare allows; it then finds a
    // difference.
    if (i_sText.compare(uiBegin, 2, tracemanager::names::kTokenTag) != 0) {
        return 0;
    }
    std::size_t uiPos = uiBegin + 2;
    long lVersion = 0;
    for (; uiPos < uiEnd && IsDigit(i_sText[uiPos]); ++uiPos) {
        // A version too long to be one is still a version this reader does not know.
        lVersion = lVersion > INT_MAX / 10 ? INT_MAX : lVersion * 10 + (i_sText[uiPos] - '0');
    }
    // Refuses "VX:" (no digits), "VX3" (no colon) and "VX0:".
    if (uiPos == uiBegin + 2 || uiPos >= uiEnd || i_sText[uiPos] != ':' || lVersion == 0) {
        return 0;
    }
    for (++uiPos; uiPos < uiEnd; ++uiPos) {
        if (!IsTokenChar(i_sText[uiPos])) {
            return 0;
        }
    }
    // The loop can pass INT_MAX by its last digit: 214748364 followed by 9 gives 2147483649.
    return static_cast<int>(lVersion > INT_MAX ? INT_MAX : lVersion);
}

} // namespace tracectl
