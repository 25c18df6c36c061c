// The module's text and time conversions.
#include <gtest/gtest.h>

#include <string>

#include "modules/extensions/vaporhub/texts.h"

namespace {

using namespace vaporhub;

// UTF-16 to UTF-8: full sequences outside ASCII, pairs as one character, an
// unpaired surrogate as U+FFFD.
TEST(VaporhubTexts, WideToUtf8) {
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00E9t\u00E9 \u20AC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800z", "a\xEF\xBF\xBDz"},          // a high one alone
        {u"a\xDC00", "a\xEF\xBF\xBD"},             // a low one alone
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // the wrong order
        {u"\xD83D", "\xEF\xBF\xBD"},               // a high one at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8Static(c.wide), c.utf8);
        size_t length = 99;
        EXPECT_EQ(WideToUtf8Alloc(c.wide, &length), c.utf8);
        EXPECT_EQ(length, c.utf8.size());
    }
    // Each call answers its own string: two results used together differ.
    const std::string first = WideToUtf8Static(u"first");
    const std::string second = WideToUtf8Static(u"second");
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
    // No length limit.
    const std::u16string longText(9000, u'\u00E9');
    EXPECT_EQ(WideToUtf8Static(longText).size(), 18000u);
}

// UTF-8 to UTF-16: pairs for characters beyond the first plane; each maximal
// bad part one U+FFFD (stray continuation, cut sequence, overlong form,
// encoded surrogate, beyond U+10FFFF, bytes never used).
TEST(VaporhubTexts, Utf8ToWide) {
    const struct {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82z", u"\uFFFDz"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWideAlloc(c.utf8.c_str()), c.wide) << c.utf8;
        EXPECT_EQ(Utf8ToWideNew(c.utf8.c_str()), c.wide);
        std::u16string buffer(c.utf8.size() + 1, u'#');
        Utf8ToWideCopy(c.utf8.c_str(), buffer.data());
        EXPECT_EQ(std::u16string(buffer.c_str()), c.wide);
    }
    EXPECT_EQ(Utf8ToWideAlloc(nullptr), u"");
}

// Into a buffer of a capacity: cut at a whole character, always terminated.
TEST(VaporhubTexts, Utf8ToWideIntoABuffer) {
    char16_t buffer[4];
    const struct {
        const char* text;
        size_t capacity;
        std::u16string expected;
    } cases[] = {
        {"abc", 4, u"abc"},
        {"abcdef", 4, u"abc"},
        {"ab\xF0\x9F\x98\x80", 4, u"ab"}, // the pair would not fit whole
        {"\xF0\x9F\x98\x80", 3, u"\U0001F600"},
        {"abc", 1, u""},
    };
    for (const auto& c : cases) {
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(Utf8ToWideInto(buffer, c.text, c.capacity), buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.text;
    }
    buffer[0] = u'#';
    Utf8ToWideInto(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], u'#');
}

TEST(VaporhubTexts, BoundedCopiesAndEdits) {
    char16_t destination[8];
    CopyWideBounded(destination, u"abcdef", 3);
    EXPECT_EQ(std::u16string(destination), u"abc");
    CopyWideBounded(destination, u"abcdef", 0); // no limit
    EXPECT_EQ(std::u16string(destination), u"abcdef");
    CopyWideBounded(destination, nullptr, 5);
    EXPECT_EQ(std::u16string(destination), u"");
    EXPECT_EQ(DupWide(u"abcdef", 2), u"ab");
    EXPECT_EQ(DupWide(u"abc", -1), u"abc");
    EXPECT_EQ(DupWide(nullptr, 4), u"");

    std::u16string text = u"abcdef";
    TruncateWide(text, 9);
    EXPECT_EQ(text, u"abcdef");
    TruncateWide(text, 2);
    EXPECT_EQ(text, u"ab");

    const struct {
        std::u16string in, out;
    } trims[] = {{u"  a b  ", u"a b"}, {u"   ", u""}, {u"\ta\t", u"\ta\t"}, {u"", u""}, {u"x ", u"x"}};
    for (const auto& t : trims) {
        std::u16string s = t.in;
        TrimSpaces(s);
        EXPECT_EQ(s, t.out);
    }

    // Only the capitals whose small letter lies 32 above: A-Z, É, Ω, Я and
    // full-width A; not "@", "[", the multiplication sign, İ (small i) nor Ā
    // (whose small letter is the next character, not Ġ).
    text = u"AZaz@[\u00C9\u00D7\u0130\u0100\u03A9\u042F\uFF21Q";
    LowerCapitals(text);
    EXPECT_EQ(text, u"azaz@[\u00E9\u00D7\u0130\u0100\u03C9\u044F\uFF41q");

    text = u"a\\b\\c";
    ReplaceChar(text, u'\\', u'/');
    EXPECT_EQ(text, u"a/b/c");
}

// The bytes taken as signed: one above 127 equals no UTF-16 unit.
TEST(VaporhubTexts, EqualsNarrow) {
    EXPECT_TRUE(EqualsNarrow(u"Friends", "Friends"));
    EXPECT_FALSE(EqualsNarrow(u"Friends", "friends"));
    EXPECT_FALSE(EqualsNarrow(u"Friend", "Friends"));
    EXPECT_TRUE(EqualsNarrow(u"", ""));
    EXPECT_TRUE(EqualsNarrow(nullptr, ""));
    EXPECT_FALSE(EqualsNarrow(u"\u00E9", "\xE9"));
    EXPECT_FALSE(EqualsNarrow(u"\uFFE9", "\xE9"));
    EXPECT_TRUE(EqualsNarrow(u"\u007F", "\x7F"));
}

TEST(VaporhubTexts, Integers) {
    EXPECT_EQ(FormatInteger(0), u"0");
    EXPECT_EQ(FormatInteger(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(FormatIntegerAffixed(64, u"avatar", u".png"), u"avatar64.png");
    EXPECT_EQ(FormatIntegerAffixed(-3, u"n", nullptr), u"n-3");
    EXPECT_EQ(FormatIntegerAffixed(7, nullptr, u"x"), u"7x");
    EXPECT_EQ(FormatIntegerAffixed(7, nullptr, nullptr), u"7");
}

// 100-nanosecond units since 1601 against seconds since 1970.
TEST(VaporhubTexts, FileTimes) {
    EXPECT_EQ(FileTimeToUnix(116444736000000000ull), 0);
    EXPECT_EQ(FileTimeToUnix(116444736019999999ull), 1);  // whole seconds
    EXPECT_EQ(FileTimeToUnix(116444735990000000ull), -1); // before 1970
    EXPECT_EQ(FileTimeToUnix(0), -11644473600);
    uint64_t out = 0;
    UnixToFileTime(1, 12345, &out);
    EXPECT_EQ(out, 116444736010000000ull);
    UnixToFileTime(-1, 0, &out);
    EXPECT_EQ(out, 116444735990000000ull);
    UnixToFileTime(2147483647, 0, &out);
    EXPECT_EQ(FileTimeToUnix(out), 2147483647);
}

} // namespace
