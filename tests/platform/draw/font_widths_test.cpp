/*
 * Checks that the widths a font reports per character agree with the widths text measures at, and
 * that its metrics and its handling of odd input hold. Fonts that the tests create are deleted in
 * them; a null handle stands for the default font.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"

namespace {

using namespace plat;

TEST(FontWidths, TheFaceReportsItsCharactersAndTheDefaultOne) {
    LogFontW d;
    d.height = -16;
    FontHandle font = CreateFontIndirect(&d);
    TextMetrics m;
    ASSERT_TRUE(GetFontMetrics(font, &m));
    // DejaVu Sans maps the whole of Latin-1 and stands U+FFFD in for what it lacks.
    EXPECT_LE(m.firstChar, u' ');
    EXPECT_GE(m.lastChar, u'\u00FF');
    EXPECT_GT(m.lastChar, m.firstChar);
    EXPECT_EQ(m.defaultChar, u'\uFFFD');
    DeleteFont(font);
}

TEST(FontWidths, WidthsAreTheAdvancesTextIsDrawnWith) {
    LogFontW d;
    d.height = -20;
    for (int32_t weight : {kWeightNormal, kWeightBold}) {
        d.weight = weight;
        FontHandle font = CreateFontIndirect(&d);
        // The range is inclusive at both ends: '~' (126) - ' ' (32) + 1 = 95 entries, and
        // character c lands at index c - ' ', so 'W' is at 55.
        int32_t widths[95];
        ASSERT_TRUE(GetCharWidths(font, U' ', U'~', widths));
        DC* dc = NewMemoryDC(nullptr);
        FontHandle old = Select(dc, font);
        for (char32_t c = U' '; c <= U'~'; ++c) {
            SCOPED_TRACE(static_cast<char>(c));
            Size size;
            ASSERT_TRUE(MeasureText(dc, std::u16string(1, static_cast<char16_t>(c)), &size));
            EXPECT_EQ(widths[c - U' '], size.cx);
        }
        // The widths of a run are the sum of its characters'.
        Size word;
        ASSERT_TRUE(MeasureText(dc, u"Wim", &word));
        EXPECT_EQ(word.cx, widths['W' - ' '] + widths['i' - ' '] + widths['m' - ' ']);
        EXPECT_GT(widths['W' - ' '], widths['i' - ' ']);
        // The previous font goes back first, so the font is no longer selected when it is deleted.
        Select(dc, old);
        DeleteDeviceContext(dc);
        DeleteFont(font);
    }
}

TEST(FontWidths, ControlCharactersTakeNoRoomAndMissingOnesTheDefaultGlyph) {
    FontHandle font = nullptr; // the default font
    int32_t w[2];
    ASSERT_TRUE(GetCharWidths(font, U'\t', U'\n', w));
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    int32_t missing = 0, replacement = 0;
    ASSERT_TRUE(GetCharWidths(font, U'\uE000', U'\uE000', &missing)); // a private-use character
    EXPECT_GT(missing, 0);
    ASSERT_TRUE(GetCharWidths(font, U'\uFFFD', U'\uFFFD', &replacement));
    EXPECT_GT(replacement, 0);
    // A range that runs backwards and a null output array are both refused.
    EXPECT_FALSE(GetCharWidths(font, U'b', U'a', w));
    EXPECT_FALSE(GetCharWidths(font, U'a', U'a', nullptr));
}

} // namespace
