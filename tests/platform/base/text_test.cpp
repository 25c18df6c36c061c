/*
 * Checks the conversion of code page 437 text to a chosen single-byte code page, and that other
 * targets are refused with the output left empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"

namespace {

using namespace plat;

TEST(OemText, ConvertsCodePage437ToTheTargetCodePage) {
    // A character the target lacks becomes one question mark and the call still succeeds. A zero
    // byte inside the text is kept.
    struct Case {
        std::string oem;
        int codePage;
        std::string expected;
    } cases[] = {
        {"plain ASCII", 0, "plain ASCII"},
        {"\x82\x8A\x81\x9B", 1252, "\xE9\xE8\xFC\xA2"},  // e acute, e grave, u umlaut, cent
        {"\x82", 0, "\xE9"},                              // 0: the system's code page
        {"\xC9\xCD\xBB\xB0", 1252, "????"},               // box drawing: nothing matches
        {"\x82\xE1", 1250, "\xE9\xDF"},                   // another target: e acute, sharp s
        {std::string("a\0b", 3), 1252, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        std::string out;
        ASSERT_TRUE(OemToCodePage(c.oem, c.codePage, out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(OemText, RefusesUnknownCodePagesAndThoseOfSeveralBytes) {
    // Starts with text to show that a refusal clears it.
    std::string out = "left";
    EXPECT_FALSE(OemToCodePage("\x82", 99999, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(OemToCodePage("\x82", kCodePageUtf8, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(OemToCodePage("", 1252, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
