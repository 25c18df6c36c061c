#include <gtest/gtest.h>

#include "platform/base/utf.h"

namespace {

TEST(Utf, RoundTripsAndRepairs) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::Utf16ToUtf8(c.wide), c.narrow);
        EXPECT_EQ(plat::Utf8ToUtf16(c.narrow), c.wide);
    }
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(plat::Utf8ToUtf16("\xc3"), u"\uFFFD");
    EXPECT_EQ(plat::Utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD"); // overlong
    EXPECT_EQ(plat::NativePath(u"a\\b\\c.txt"), "a/b/c.txt");
    EXPECT_EQ(plat::NativePath(static_cast<const char16_t*>(nullptr)), "");
}

} // namespace
