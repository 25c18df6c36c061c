#include "platform/base/case_fold.h"

#include <gtest/gtest.h>

namespace {

// Every script's letters fold to one form: capitals and small letters alike,
// at fixed distances or not, beyond 16 bits too; characters without case,
// and the small forms themselves, stay.
TEST(CaseFold, LettersOfEveryScriptFoldToOneForm) {
    struct Case {
        char32_t c, folded;
    } cases[] = {
        {U'A', U'a'},         {U'z', U'z'},         {U'1', U'1'},         {U'\u00C4', U'\u00E4'},
        {U'\u00D7', U'\u00D7'}, {U'\u00B5', U'\u03BC'}, {U'\u0141', U'\u0142'}, {U'\u0142', U'\u0142'},
        {U'\u010C', U'\u010D'}, {U'\u0130', U'\u0130'}, {U'\u0178', U'\u00FF'}, {U'\u1E9E', U'\u00DF'},
        {U'\u0388', U'\u03AD'}, {U'\u038F', U'\u03CE'}, {U'\u03A3', U'\u03C3'}, {U'\u03C2', U'\u03C3'},
        {U'\u0401', U'\u0451'}, {U'\u0416', U'\u0436'}, {U'\u0460', U'\u0461'}, {U'\u0461', U'\u0461'},
        {U'\u0531', U'\u0561'}, {U'\u10A0', U'\u2D00'}, {U'\u13F8', U'\u13F0'}, {U'\u1F08', U'\u1F00'},
        {U'\u2160', U'\u2170'}, {U'\uFF21', U'\uFF41'}, {U'\U00010400', U'\U00010428'},
        {U'\U0001E900', U'\U0001E922'}, {U'\u4E2D', U'\u4E2D'}, {U'\U0010FFFF', U'\U0010FFFF'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(plat::FoldCase(c.c)), static_cast<uint32_t>(c.folded)) << std::hex << uint32_t(c.c);
        // The folded form folds to itself.
        EXPECT_EQ(plat::FoldCase(c.folded), c.folded);
    }
}

} // namespace
