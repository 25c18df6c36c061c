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

// In names (which need not be UTF-8 on disk) bytes that are no UTF-8 keep
// themselves: each becomes U+DC00 + the byte and converts back, so two such
// names never look alike and a name read back names the same file.
TEST(Utf, NamesThatAreNoUtf8KeepTheirBytes) {
    struct Case {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"\xc3", u"\xDCC3"},                                   // cut sequence
        {"\xc0\x80", u"\xDCC0\xDC80"},                          // overlong
        {"caf\xe8.qla", u"caf\xDCE8.qla"},                       // Latin-1
        {"caf\xe9.qla", u"caf\xDCE9.qla"},
        {"\xed\xb2\x80", u"\xDCED\xDCB2\xDC80"},                 // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},       // beyond U+10FFFF
        {"a\x80\xc3\xa9\xff", u"a\xDC80\u00e9\xDCFF"},           // mixed with good sequences
        {"/tmp/g\\h/qrt1.tmp", u"/tmp/g\xDC5Ch/qrt1.tmp"},        // a '\' of the system's: no separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(plat::NameToUtf16(c.narrow), c.wide);
        EXPECT_EQ(plat::NameToUtf8(c.wide), c.narrow);
        EXPECT_EQ(plat::NativePath(c.wide.c_str()), c.narrow);
    }
    EXPECT_NE(plat::NameToUtf16("caf\xe8"), plat::NameToUtf16("caf\xe9"));
    // Joined with a name from application data, only the data's '\' separates.
    EXPECT_EQ(plat::NativePath((plat::NameToUtf16("/tmp/a\\b") + u"\\sub\\x.dll").c_str()), "/tmp/a\\b/sub/x.dll");
    // Every byte string comes back whole; good UTF-8 reads as text does.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(plat::NameToUtf8(plat::NameToUtf16(all + all)), all + all);
    EXPECT_EQ(plat::NameToUtf16("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"), u"\u00e9t\u00e9 \U0001F600");
    EXPECT_EQ(plat::NameToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

} // namespace
