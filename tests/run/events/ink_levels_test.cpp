// The ink rules on their own: level, alpha and tint conversions, and each
// change and reading of an ink word and parameter (with and without an
// effect object's colour).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quillrun/events/ink_levels.h"

namespace {

using namespace quillrun::ink;

TEST(InkLevels, LevelAlphaAndColourConversions) {
    struct Case {
        int32_t level;
        uint32_t alpha;
    };
    // Each level's alpha byte; 128 (and beyond) is invisible.
    for (const Case& c : {Case{0, 255}, Case{1, 253}, Case{64, 127}, Case{127, 1}, Case{128, 0}, Case{-1, 255},
                          Case{200, 0}})
        EXPECT_EQ(AlphaOfLevel(c.level), c.alpha) << c.level;
    // Each alpha byte's level.
    for (const Case& c : {Case{128, 0}, Case{127, 1}, Case{126, 2}, Case{64, 127}, Case{0, 254}, Case{0, 255}})
        EXPECT_EQ(LevelOfAlpha(c.alpha), c.level) << c.alpha;
    // A level goes there and back.
    for (int32_t l = 0; l <= 128; ++l) EXPECT_EQ(LevelOfAlpha(AlphaOfLevel(l)), l);
    EXPECT_EQ(RgbOfWindowsColour(0x0000FF), 0xFF0000u);
    EXPECT_EQ(RgbOfWindowsColour(0xAA123456), 0x563412u);
    EXPECT_EQ(WindowsColourOfRgb(0x7F563412), 0x123456u);
    // The routines keep the ink word's other bits.
    EXPECT_EQ(WithLow(0x30000001, 0x1000), 0x30001000u);
}

// One change of the table: the ink before (word, parameter, effect colour
// when an effect object is there), the change, the ink after.
enum class Change { Code, Semi, Alpha, Rgb };
struct InkRow {
    const char* name;
    uint32_t word;
    uintptr_t parameter;
    bool argbDisplay;
    Change change;
    int32_t value;
    uint32_t parameterOfCode;  // the second value of Change::Code
    uint32_t wordAfter;
    uintptr_t parameterAfter;
    // Then the three readings: level (17), alpha coefficient (27), RGB (28).
    int32_t level, coefficient, rgb;
};

const InkRow kRows[] = {
    // Semi-transparency.
    {"semi on none", 0, 0, false, Change::Semi, 64, 0, 1, 64, 64, 128, 0xFFFFFF},
    {"semi clamps below", 0, 0, false, Change::Semi, -1, 0, 1, 0, 0, 0, 0xFFFFFF},
    {"semi clamps above", 0, 0, false, Change::Semi, 200, 0, 1, 128, 128, 255, 0xFFFFFF},
    {"semi on semi", 1, 10, false, Change::Semi, 20, 0, 1, 20, 20, 40, 0xFFFFFF},
    {"semi on semi, display module", 1, 10, true, Change::Semi, 128, 0, 0x1000, 0x00FFFFFF, 128, 255, 0xFFFFFF},
    {"semi on none, display module", 0, 0, true, Change::Semi, 64, 0, 0x1000, 0x7FFFFFFF, 64, 128, 0xFFFFFF},
    {"semi keeps the tint, display module", 0x1000, 0xFF0000FF, true, Change::Semi, 0, 0, 0x1000, 0xFF0000FF, 0, 0,
     0xFF0000},
    {"semi on a blend, display module", 0x2000000B, 0, true, Change::Semi, 64, 0, 0x2000100B, 0x7FFFFFFF, 64, 128,
     0xFFFFFF},
    {"semi on a blend", 0x2000000B, 0, false, Change::Semi, 64, 0, 0x20000001, 64, 64, 128, 0xFFFFFF},
    // Alpha coefficient.
    {"alpha 0 on semi", 1, 64, false, Change::Alpha, 0, 0, 0x1000, 0xFFFFFFFF, 0, 0, 0xFFFFFF},
    {"alpha on semi, display module", 1, 64, true, Change::Alpha, 128, 0, 0x1000, 0x7FFFFFFF, 64, 128, 0xFFFFFF},
    {"alpha on none", 0, 0, false, Change::Alpha, 300, 0, 0x1000, 0x00FFFFFF, 128, 255, 0xFFFFFF},
    {"alpha keeps the tint", 0x1000, 0x80123456, false, Change::Alpha, -5, 0, 0x1000, 0xFF123456, 0, 0, 0x563412},
    // RGB coefficient.
    {"red on none", 0, 0, false, Change::Rgb, 0x0000FF, 0, 0x1000, 0xFFFF0000, 0, 0, 0x0000FF},
    {"colour drops its top byte", 0, 0, false, Change::Rgb, 0x7F00FF00, 0, 0x1000, 0xFF00FF00, 0, 0, 0x00FF00},
    {"rgb on semi", 1, 64, false, Change::Rgb, 0x123456, 0, 0x1000, 0x7F563412, 64, 128, 0x123456},
    {"rgb keeps the alpha", 0x1000, 0x40FFFFFF, false, Change::Rgb, 0xFF0000, 0, 0x1000, 0x400000FF, 95, 191,
     0xFF0000},
    {"white reads white", 0x1000, 0x40FFFFFF, false, Change::Rgb, 0xFFFFFF, 0, 0x1000, 0x40FFFFFF, 95, 191,
     0xFFFFFF},
    // By code.
    {"code 1 takes the parameter", 0x1000, 0xFF0000FF, false, Change::Code, 1, 77, 1, 77, 77, 154, 0xFFFFFF},
    {"other codes take 0", 0x20000001, 64, false, Change::Code, 9, 77, 0x20000009, 0, 0, 0, 0xFFFFFF},
    {"code 0", 1, 64, false, Change::Code, 0, 5, 0, 0, 0, 0, 0xFFFFFF},
};

TEST(InkLevels, ChangesAndReadingsTable) {
    for (const InkRow& r : kRows) {
        SCOPED_TRACE(r.name);
        Ink ink{r.word, r.parameter};
        switch (r.change) {
        case Change::Code: SetCode(ink, static_cast<uint32_t>(r.value), r.parameterOfCode); break;
        case Change::Semi: SetSemiTransparency(ink, r.value, r.argbDisplay, nullptr); break;
        case Change::Alpha: SetAlphaCoefficient(ink, r.value, nullptr); break;
        case Change::Rgb: SetRgbCoefficient(ink, static_cast<uint32_t>(r.value), nullptr); break;
        }
        char hex[64];
        std::snprintf(hex, sizeof hex, "%08X %08llX", ink.word, static_cast<unsigned long long>(ink.parameter));
        EXPECT_EQ(ink.word, r.wordAfter) << hex;
        EXPECT_EQ(ink.parameter, r.parameterAfter) << hex;
        EXPECT_EQ(SemiTransparencyOf(ink, nullptr), r.level);
        EXPECT_EQ(AlphaCoefficientOf(ink, nullptr), r.coefficient);
        EXPECT_EQ(RgbCoefficientOf(ink, nullptr), r.rgb);
    }
}

TEST(InkLevels, EffectObjectColour) {
    const Ink ink{kEffectObject, 0x1234};  // the parameter is the effect object's address
    // Without the effect object: nothing changes; the readings are 0, 0 and white.
    for (bool display : {false, true}) {
        Ink copy = ink;
        SetSemiTransparency(copy, 64, display, nullptr);
        SetAlphaCoefficient(copy, 64, nullptr);
        SetRgbCoefficient(copy, 0xFF, nullptr);
        EXPECT_EQ(copy.word, ink.word);
        EXPECT_EQ(copy.parameter, ink.parameter);
    }
    EXPECT_EQ(SemiTransparencyOf(ink, nullptr), 0);
    EXPECT_EQ(AlphaCoefficientOf(ink, nullptr), 0);
    EXPECT_EQ(RgbCoefficientOf(ink, nullptr), 0xFFFFFF);
    EXPECT_EQ(ColourCarriedOver(ink, nullptr), kNoColour);
    // With it, its colour changes and the ink stays.
    uint32_t colour = 0xFF102030;
    Ink copy = ink;
    SetSemiTransparency(copy, 64, false, &colour);
    EXPECT_EQ(colour, 0x7F102030u);
    EXPECT_EQ(copy.word, ink.word);
    EXPECT_EQ(SemiTransparencyOf(copy, &colour), 64);
    SetAlphaCoefficient(copy, 255, &colour);
    EXPECT_EQ(colour, 0x00102030u);
    EXPECT_EQ(SemiTransparencyOf(copy, &colour), 128);
    EXPECT_EQ(AlphaCoefficientOf(copy, &colour), 255);
    SetRgbCoefficient(copy, 0x0000FF, &colour);
    EXPECT_EQ(colour, 0x00FF0000u);
    EXPECT_EQ(RgbCoefficientOf(copy, &colour), 0x0000FF);
    EXPECT_EQ(ColourCarriedOver(copy, &colour), int64_t{0x00FF0000});
}

TEST(InkLevels, ChoosingByNameCarriesTheColour) {
    struct Case {
        const char* name;
        Ink before;
        uint32_t code;
        int64_t carried;
        Ink after;  // the parameter of code 13 is the caller's (left as it was)
    };
    const Case cases[] = {
        {"semi to a blend", {1, 64}, 9, 0x7FFFFFFF, {0x1009, 0x7FFFFFFF}},
        {"semi to semi", {1, 64}, 1, 0x7FFFFFFF, {1, 64}},
        {"none to a blend leaves 0", {0, 0}, 9, kNoColour, {9, 0}},
        {"none to semi", {0x20000000, 0}, 1, kNoColour, {0x20000001, 0}},
        {"tint to semi", {0x1000, 0x00FF0000}, 1, 0x00FF0000, {1, 128}},
        {"tint to effect", {0x1000, 0x40FF0000}, 13, 0x40FF0000, {13, 0x40FF0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t carried = ColourCarriedOver(c.before, nullptr);
        EXPECT_EQ(carried, c.carried);
        Ink ink = c.before;
        SetNamedCode(ink, c.code, carried);
        EXPECT_EQ(ink.word, c.after.word);
        EXPECT_EQ(ink.parameter, c.after.parameter);
    }
    EXPECT_EQ(ColourForEffectObject(kNoColour), 0xFFFFFFFFu);
}

} // namespace
