// Conversions between byte strings and wide strings.
#include "core/TextConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using tracemanager::NarrowToWide;
using tracemanager::WideToNarrow;

// Checks that widening turns each byte into one character of the same value, 0xFF included, and
// that narrowing reverses it, so UTF-8 passes through undecoded.
TEST(TextConversion, OneCharacterPerByteAndBackUnchangedInTheCLocale) {
    const std::string sBytes = "T\xC3\xA9st \xF0\x9F\x9A\x97\x01\x7F\x80\xFF";
    const std::wstring sWide = NarrowToWide(sBytes);
    ASSERT_EQ(sBytes.size(), sWide.size());
    EXPECT_EQ(L'T', sWide[0]);
    EXPECT_EQ(static_cast<wchar_t>(0xC3), sWide[1]);
    EXPECT_EQ(static_cast<wchar_t>(0xFF), sWide.back());
    EXPECT_EQ(sBytes, WideToNarrow(sWide));
}

TEST(TextConversion, ACharacterAboveOneByteWithoutNarrowFormBecomesABlank) {
    // The euro sign exceeds 0xFF and has no form in the C locale, so one blank replaces it.
    EXPECT_EQ("a b", WideToNarrow(L"a\u20ACb"));
    EXPECT_EQ("", WideToNarrow(L""));
    EXPECT_EQ(L"", NarrowToWide(""));
}

TEST(TextConversion, AUtf8GlobalLocaleStillRoundTripsEveryByte) {
    // Holds the current global locale for restoring; a missing C.UTF-8 throws before anything has
    // changed.
    std::locale oPrevious;
    try {
        std::locale::global(std::locale("C.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    }
    const std::string sBytes = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC";
    EXPECT_EQ(sBytes, WideToNarrow(NarrowToWide(sBytes)));
    std::locale::global(oPrevious);
}
