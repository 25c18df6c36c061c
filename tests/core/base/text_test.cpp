/*
 * Exercises conversion between UTF-16 and code page text, the library code page setting, and the
 * font description conversions built on the same idea. Narrow and Wide wrap the raw calls: they
 * copy the returned block into a string and free it, so tests can compare values without owning
 * memory. The library code page is shared by the whole process, so the fixture saves it before
 * each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quillcore/core/quillcore.h"

namespace {

// A null block becomes "<null>", which keeps a failed conversion apart from an empty result. The
// text is copied before the block is freed, and a null block is passed to FreeConvertedString as
// well.
std::string Narrow(const char16_t* text, int codePage) {
    char* block = ToNarrow(text, codePage);
    std::string out = block ? block : "<null>";
    FreeConvertedString(block);
    return out;
}

std::u16string Wide(const char* text, int codePage) {
    char16_t* block = ToWide(text, codePage);
    std::u16string out = block ? block : u"<null>";
    FreeConvertedString(block);
    return out;
}

// Restores the library code page after each test.
struct TextTest : ::testing::Test {
    // Read while the fixture is constructed, which happens anew for each test and before its body
    // can change the setting.
    int saved = GetLibraryCodePage();
    void TearDown() override { SetLibraryCodePage(saved); }
};

TEST_F(TextTest, ConvertsBothWays) {
    // Each row must hold in both directions, so it uses only characters its code page can
    // represent. The last two outgrow 3 bytes per unit plus 3: five units in 54936 take 20 bytes
    // against 18, and one unit in 50220 takes 8 against 6 because of its escape sequences.
    struct Case {
        const char16_t* wide;
        int codePage;
        const char* narrow;
    } cases[] = {
        {u"", 1252, ""},
        {u"Hello, world", 1252, "Hello, world"},
        {u"caf\u00e9 \u20ac \u0178", 1252, "caf\xe9 \x80 \x9f"},
        {u"caf\u00e9 \u20ac", 0, "caf\xe9 \x80"}, // 0: the system code page
        {u"\u00e9\U0001F600", 65001, "\xc3\xa9\xf0\x9f\x98\x80"},
        {u"\u65e5\u672c", 932, "\x93\xfa\x96\x7b"},
        {u"\u00c0\u00c0\u00c0\u00c0\u00c0", 54936, "\x81\x30\x86\x38\x81\x30\x86\x38\x81\x30\x86\x38\x81\x30\x86\x38"
                                                   "\x81\x30\x86\x38"},
        {u"\u65e5", 50220, "\x1b$BF|\x1b(B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(Narrow(c.wide, c.codePage), c.narrow);
        EXPECT_EQ(Wide(c.narrow, c.codePage), c.wide);
    }
}

TEST_F(TextTest, ReplacesWhatTheCodePageLacks) {
    // The last character is a surrogate pair, two units in the input, yet gives a single '?'.
    EXPECT_EQ(Narrow(u"a\u4e2db\U0001F600c", 1252), "a?b?c");  // one '?' per character
    EXPECT_EQ(Narrow(u"x\xd800y", 1252), "x?y");               // an unpaired surrogate
    EXPECT_EQ(Wide("a\x81z", 1252), u"a?z");                   // a byte 1252 leaves undefined
    EXPECT_EQ(Wide("a\xffz", 65001), u"a\ufffdz");
    EXPECT_EQ(Wide("\x93", 932), u"?");                         // a lead byte cut short
    // The helper would answer "<null>" for a null block, so this also shows that a block is
    // returned.
    EXPECT_EQ(Narrow(u"abc", 12345), "");                      // unknown code page: an empty string
}

TEST_F(TextTest, NullAndBlockSizes) {
    EXPECT_EQ(ToNarrow(nullptr, 1252), nullptr);
    EXPECT_EQ(ToWide(nullptr, 1252), nullptr);
    FreeConvertedString(nullptr);

    // 3 bytes per unit plus 3, zero-filled past the text.
    char* narrow = ToNarrow(u"abcd", 1252);
    ASSERT_NE(narrow, nullptr);
    // Four units give 4 * 3 + 3 = 15 bytes. The loop starts at 4, just past the text, so it covers
    // the terminator and the spare bytes.
    ASSERT_GE(Mem_Size(narrow), 15u);
    for (int i = 4; i < 15; ++i) EXPECT_EQ(narrow[i], 0) << i;
    FreeConvertedString(narrow);
    // A code page needing more than 3 bytes per unit gets a block that holds it all.
    narrow = ToNarrow(u"\u65e5\u65e5", 50220);
    ASSERT_NE(narrow, nullptr);
    // Two characters share one pair of escape sequences: 3 + 2 + 2 + 3 = 10 bytes, 11 with the
    // terminator, where the usual size would be 2 * 3 + 3 = 9.
    EXPECT_STREQ(narrow, "\x1b$BF|F|\x1b(B");
    EXPECT_GT(Mem_Size(narrow), std::strlen(narrow));
    FreeConvertedString(narrow);

    char16_t* wide = ToWide("", 1252);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    FreeConvertedString(wide);
}

TEST_F(TextTest, MinusOneFollowsTheLibraryCodePage) {
    // The answer is ignored here because the starting value is unknown. Every later call answers
    // the value set before it, so the order of these steps matters.
    SetLibraryCodePage(0);
    EXPECT_EQ(SetLibraryCodePage(65001), 0);
    EXPECT_EQ(GetLibraryCodePage(), 65001);
    EXPECT_EQ(Narrow(u"\u00e9", kLibraryCodePage), "\xc3\xa9");
    EXPECT_EQ(Wide("\xc3\xa9", kLibraryCodePage), u"\u00e9");
    EXPECT_EQ(SetLibraryCodePage(1251), 65001);
    EXPECT_EQ(Narrow(u"\u0416", kLibraryCodePage), "\xc6");
    EXPECT_EQ(SetLibraryCodePage(0), 1251);
    EXPECT_EQ(Narrow(u"\u00e9", kLibraryCodePage), "\xe9");
}

TEST_F(TextTest, WideSupportIsFound) { EXPECT_EQ(InitWideSupport(), 1); }

TEST_F(TextTest, FontDescriptionsConvertTheirFaceNames) {
    plat::LogFontA narrow;
    narrow.height = -13;
    narrow.width = 7;
    narrow.escapement = 900;
    narrow.orientation = 450;
    narrow.weight = 700;
    narrow.italic = 1;
    narrow.charSet = 204;
    narrow.pitchAndFamily = 0x22;
    // Nine characters and the terminator make the 10 bytes copied, and also the 10 that the
    // conversions answer below.
    std::memcpy(narrow.faceName, "Caf\xe9 Sans", 10);

    plat::LogFontW wide;
    // Filled with a visible character so that anything left of the old name would show up after
    // the conversion.
    std::fill(std::begin(wide.faceName), std::end(wide.faceName), u'x');
    EXPECT_EQ(LogFontToWide(&wide, &narrow), 10);
    EXPECT_EQ(wide.height, -13);
    EXPECT_EQ(wide.width, 7);
    EXPECT_EQ(wide.escapement, 900);
    EXPECT_EQ(wide.orientation, 450);
    EXPECT_EQ(wide.weight, 700);
    EXPECT_EQ(wide.italic, 1);
    EXPECT_EQ(wide.charSet, 204);
    EXPECT_EQ(wide.pitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(wide.faceName), u"Caf\u00e9 Sans");
    EXPECT_EQ(wide.faceName[31], 0); // the old name is cleared

    plat::LogFontA back;
    EXPECT_EQ(LogFontToNarrow(&back, &wide), 10);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.charSet, 204);
    EXPECT_STREQ(back.faceName, "Caf\xe9 Sans");

    // Face names that fill all 32 places without a terminator keep 31.
    std::memset(narrow.faceName, 'A', sizeof narrow.faceName);
    // The count is 31 kept characters plus the terminator. Building a string from the array on the
    // next line relies on that terminator being there.
    EXPECT_EQ(LogFontToWide(&wide, &narrow), 32);
    EXPECT_EQ(std::u16string(wide.faceName), std::u16string(31, u'A'));
    std::fill(std::begin(wide.faceName), std::end(wide.faceName), u'\u00c9');
    EXPECT_EQ(LogFontToNarrow(&back, &wide), 32);
    EXPECT_EQ(std::string(back.faceName), std::string(31, '\xc9'));

    EXPECT_EQ(LogFontToWide(nullptr, &narrow), 0);
    EXPECT_EQ(LogFontToNarrow(&back, nullptr), 0);
}

} // namespace
