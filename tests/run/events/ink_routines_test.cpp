// The ink actions 38, 39 and 63 to 67 and the expressions 17 and 27 to 29 in
// events of a frame started the real way (display_fixture.h): each row of the
// table is read back through the expressions and through the sprite.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quillcore/core/library_main.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/events/ink_levels.h"
#include "quillrun/events/ink_routines.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/run/events/display_fixture.h"

namespace {

using namespace displaytest;

// Put into both the starting and the expected word of each table row, so an action that rewrote
// the whole word instead of its low 16 bits would fail there.
constexpr uint32_t kKeptBits = 0x10000000;  // the transparent blit bit: never touched
// With this bit set, action 39 stores semi-transparency as an alpha byte under 0x1000 instead of
// as a level under code 1: level 128 becomes the parameter 0x00FFFFFF rather than 128.
constexpr uint16_t kDisplayModuleBit = 0x10;

// Serves the failure messages only; the 16 digits of a 64-bit value and the terminator fit the 24
// bytes.
std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(v));
    return s;
}

// One row: the ink put on the ant, the single action run on it, and the ink and readings expected
// afterwards. The word fields hold only the low 16 bits, because the test adds kKeptBits to both.
struct InkCase {
    const char* name;
    uint32_t word;          // low 16 bits before (the kept bits are added)
    uintptr_t parameter;
    bool displayModule;
    EventItemFields action;
    uint32_t wordAfter;     // low 16 bits after
    uintptr_t parameterAfter;
    // Under a tint, the coefficient is 255 minus the alpha byte and the level is half of that,
    // rounded down. Alpha 0 is the exception and reads as level 128.
    int32_t level, coefficient, rgb;  // expressions 17, 27, 28
    // False only skips the checks on the sprite and the changed mark; the ink and the three
    // readings are still compared.
    bool refreshed = true;  // the sprite given the ink
};

class InkRoutinesTest : public DisplayTest {};

// Builds one event group per row, starts a single frame with all of them, then walks the rows
// again, setting up the ink by hand and firing that row's group.
TEST_F(InkRoutinesTest, InkTableReadBackAndSeenByTheSprite) {
    // Two rows traced: 66 with 1193046 (0x123456) on level 64 swaps the outer colour bytes to
    // 0x563412 and takes alpha 255 - 2 * 64 = 0x7F, giving 0x7F563412. 63 to "Blend" on 0x40FF0000
    // turns alpha 64 into level (255 - 64) / 2 = 95, which reads back as coefficient 190, not 191,
    // since the halving drops the odd step.
    const InkCase cases[] = {
        {"39: level 64", 0, 0, false, Action(kAnt, 39, {Expression("64")}), 1, 64, 64, 128, 0xFFFFFF},
        {"39: -1 is 0", 0, 0, false, Action(kAnt, 39, {Expression("0 - 1")}), 1, 0, 0, 0, 0xFFFFFF},
        {"39: 200 is 128", 0, 0, false, Action(kAnt, 39, {Expression("200")}), 1, 128, 128, 255, 0xFFFFFF},
        {"39: 128 with a display module", 1, 10, true, Action(kAnt, 39, {Expression("128")}), 0x1000, 0x00FFFFFF, 128,
         255, 0xFFFFFF},
        {"39: on a blend with a display module", 9, 0, true, Action(kAnt, 39, {Expression("64")}), 0x1009, 0x7FFFFFFF,
         64, 128, 0xFFFFFF},
        {"65: 0 on semi-transparency", 1, 64, false, Action(kAnt, 65, {Expression("0")}), 0x1000, 0xFFFFFFFF, 0, 0,
         0xFFFFFF},
        {"65: 128 on none", 0, 0, true, Action(kAnt, 65, {Expression("128")}), 0x1000, 0x7FFFFFFF, 64, 128, 0xFFFFFF},
        {"66: red on none", 0, 0, false, Action(kAnt, 66, {Long(24, 0x0000FF)}), 0x1000, 0xFFFF0000, 0, 0, 0x0000FF},
        {"66: an expression on semi-transparency", 1, 64, false, Action(kAnt, 66, {Expression("1193046")}), 0x1000,
         0x7F563412, 64, 128, 0x123456},
        {"38: code 1 takes its parameter", 0x1000, 0xFF0000FF, false, Action(kAnt, 38, {Param(49, Shorts({1, 77, 0}))}),
         1, 77, 77, 154, 0xFFFFFF},
        {"38: a blend takes 0", 1, 64, false, Action(kAnt, 38, {Param(49, Shorts({9, 5, 0}))}), 9, 0, 0, 0, 0xFFFFFF},
        {"63: a blend by name", 0, 0, false, Action(kAnt, 63, {Inline(0, u"add")}), 9, 0, 0, 0, 0xFFFFFF},
        {"63: semi-transparency by name carries the tint", 0x1000, 0x40FF0000, false,
         Action(kAnt, 63, {Inline(0, u"Blend")}), 1, 95, 95, 190, 0xFFFFFF},
        {"63: a blend by name carries the level", 1, 64, false, Action(kAnt, 63, {Inline(0, u"Sub")}), 0x100B,
         0x7FFFFFFF, 64, 128, 0xFFFFFF},
        {"63: an unknown name changes nothing", 1, 64, false, Action(kAnt, 63, {Inline(0, u"Sparkle")}), 1, 64, 64,
         128, 0xFFFFFF, false},
    };
    std::vector<EventGroupFields> groups;
    // Counts down by one per row. The loop that runs the rows repeats the same countdown, so both
    // must visit the table in the same order or a row would fire another row's action.
    int16_t trigger = kGroupTrigger;
    for (const InkCase& c : cases) {
        EventGroupFields g;
        g.conditions = {SystemItem(trigger--)};
        g.actions = {c.action};
        groups.push_back(g);
    }
    // After the loop the trigger is one below the last one used, hence the - 1. Adding rows to the
    // table can reach this limit.
    ASSERT_GE(trigger, kLastTrigger - 1);
    StartFrame(groups);
    ASSERT_NE(SpriteAt(kAnt1), nullptr);
    trigger = kGroupTrigger;
    for (const InkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the object and not through an action, so a match with the sprite
        // further down shows that the action itself passed the ink on.
        S(kAnt1).inkEffect = kKeptBits | c.word;
        S(kAnt1).inkParameter = c.parameter;
        // Derived from the saved mode word each time, so a row never inherits the bit from the row
        // before and the other mode bits stay as they were.
        SetScreenModeWord(c.displayModule ? static_cast<uint16_t>(savedScreenMode_ | kDisplayModuleBit)
                                          : static_cast<uint16_t>(savedScreenMode_ & ~kDisplayModuleBit));
        // Cleared so that the 1 expected below can only come from this row's run.
        Object(kAnt1)->extended.changed = 0;
        RunOn(kAnt1, trigger--);
        EXPECT_EQ(S(kAnt1).inkEffect, kKeptBits | c.wordAfter) << Hex(S(kAnt1).inkEffect);
        EXPECT_EQ(S(kAnt1).inkParameter, c.parameterAfter) << Hex(S(kAnt1).inkParameter);
        // The sprite draws with it, and the object is marked changed.
        if (c.refreshed) {
            EXPECT_EQ(SpriteAt(kAnt1)->inkWord, S(kAnt1).inkEffect);
            EXPECT_EQ(SpriteAt(kAnt1)->inkParameter, S(kAnt1).inkParameter);
            EXPECT_EQ(Object(kAnt1)->extended.changed, 1);
        }
        EXPECT_EQ(IntegerExpression(kAnt1, 17), c.level);
        EXPECT_EQ(IntegerExpression(kAnt1, 27), c.coefficient);
        EXPECT_EQ(IntegerExpression(kAnt1, 28), c.rgb);
        // The other ant keeps its ink.
        EXPECT_EQ(S(kAnt0).inkEffect & 0xFFFF, 0u);
    }
}

TEST_F(InkRoutinesTest, EveryObjectOwnsItsEffectObject) {
    // The list given to StartWith is what RunOn runs when it gets no trigger; further groups need
    // their trigger number passed.
    StartWith({Action(kGlow, 38, {Param(49, Shorts({0, 0, 0}))})});
    // Each glow was made with its own effect object, coloured by the
    // definition's parameter and holding its values.
    CEffectEx* older = EffectAt(kGlow0);
    CEffectEx* newer = EffectAt(kGlow1);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    EXPECT_NE(older, newer);
    EXPECT_EQ(S(kGlow1).inkEffect & 0xFFFF, 13u);
    EXPECT_TRUE(S(kGlow1).state & kSpriteStateOwnsEffect);
    EXPECT_EQ(newer->GetRGBA(), 0xFF102030u);
    EXPECT_EQ(newer->GetParamInt(0), 7);
    // Alpha 0xFF in the effect object's colour reads as level 0.
    EXPECT_EQ(IntegerExpression(kGlow1, 17), 0);
    // Action 38 on the newer one releases its effect object (LeakSanitizer,
    // AddressSanitizer) and leaves the older one's.
    RunOn(kGlow1);
    EXPECT_EQ(S(kGlow1).inkEffect & 0xFFFF, 0u);
    EXPECT_EQ(S(kGlow1).inkParameter, 0u);
    // While an effect object is there, the ink parameter holds its address. Code, parameter and
    // ownership bit therefore have to be reset together, or the object would still refer to a
    // released effect.
    EXPECT_FALSE(S(kGlow1).state & kSpriteStateOwnsEffect);
    EXPECT_EQ(EffectAt(kGlow0), older);
    EXPECT_EQ(older->GetRGBA(), 0xFF102030u);
    EXPECT_EQ(older->GetParamInt(0), 7);
    // Reading an object without an effect object: 28 answers white.
    EXPECT_EQ(IntegerExpression(kGlow1, 28), 0xFFFFFF);
}

TEST_F(InkRoutinesTest, ChoosingAShaderByNameCarriesTheColour) {
    // The order matters: the level must be there before 63 so that it can be carried over as
    // 0x7FFFFFFF, and 66 comes after 63 so that it changes the effect object's colour and not a
    // tint in the ink.
    StartWith({Action(kAnt, 39, {Expression("64")}), Action(kAnt, 63, {Inline(0, u"GLOW")}),
               Action(kAnt, 66, {Long(24, 0x0000FF)})},
              {[] {
                   EventGroupFields g;
                   g.conditions = {SystemItem(-12)};
                   g.actions = {Action(kAnt, 63, {Inline(0, u"Invert")})};
                   return g;
               }()});
    RunOn(kAnt1);
    ASSERT_EQ(S(kAnt1).inkEffect & 0xFFFF, 13u);
    CEffectEx* effect = EffectAt(kAnt1);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(S(kAnt1).state & kSpriteStateOwnsEffect);
    // The level's alpha with white, then the RGB coefficient into the effect
    // object's colour.
    EXPECT_EQ(effect->GetRGBA(), 0x7FFF0000u);
    EXPECT_EQ(IntegerExpression(kAnt1, 17), 64);
    EXPECT_EQ(IntegerExpression(kAnt1, 27), 128);
    EXPECT_EQ(IntegerExpression(kAnt1, 28), 0x0000FF);
    // For code 13 the sprite receives the effect object's address as its parameter, not a colour.
    EXPECT_EQ(SpriteAt(kAnt1)->inkParameter, reinterpret_cast<uintptr_t>(effect));
    // Another name releases it and keeps its colour as a tint.
    RunOn(kAnt1, -12);
    // Code 2 plus 0x1000, since there was a colour to carry. The parameter changes from an address
    // back to a colour, and the local effect pointer must not be used from here on.
    EXPECT_EQ(S(kAnt1).inkEffect & 0xFFFF, 0x1002u);
    EXPECT_EQ(S(kAnt1).inkParameter, 0x7FFF0000u);
    EXPECT_FALSE(S(kAnt1).state & kSpriteStateOwnsEffect);
}

TEST_F(InkRoutinesTest, CodeThirteenWithoutEffectObjectCarriesNoColour) {
    // Action 38 sets the code without carrying the old level over, and any code but 1 gets the
    // parameter 0. That makes code 13 with no effect object behind it, the state the next three
    // actions have to cope with.
    StartWith({Action(kAnt, 38, {Param(49, Shorts({13, 0, 0}))}), Action(kAnt, 39, {Expression("64")}),
               Action(kAnt, 64, {Expression("\"amount\""), Expression("3")}), Action(kAnt, 63, {Inline(0, u"Add")})});
    // A level that would show up as 0x7FFFFFFF under 0x1009 if 63 still found it, so the plain 9
    // and 0 at the end prove that it was dropped.
    S(kAnt1).inkEffect = 1;
    S(kAnt1).inkParameter = 64;
    RunOn(kAnt1);
    // 38 left code 13 without an effect object; 39 and 64 passed over it;
    // 63 carried no colour to the blend.
    EXPECT_EQ(S(kAnt1).inkEffect & 0xFFFF, 9u);
    EXPECT_EQ(S(kAnt1).inkParameter, 0u);
}

TEST_F(InkRoutinesTest, EffectParametersSetAndRead) {
    // Parameter names match whatever their case: "RADIUS" here and "radius" in the second group
    // reach the same parameter. The unknown name in the third action must leave the other two
    // values alone.
    StartWith({Action(kGlow, 64, {Expression("\"amount\""), Expression("5")}),
               Action(kGlow, 64, {Expression("\"RADIUS\""), Expression("2.5")}),
               Action(kGlow, 64, {Expression("\"nothing\""), Expression("9")})},
              {[] {
                   EventGroupFields g;
                   g.conditions = {SystemItem(-12)};
                   g.actions = {Action(kGlow, 64, {Expression("\"amount\""), Expression("\"text\"")}),
                                Action(kGlow, 64, {Expression("\"radius\""), Expression("7")})};
                   return g;
               }()});
    // Stays valid over both runs, because action 64 changes values inside the effect object and
    // does not replace it.
    CEffectEx* effect = EffectAt(kGlow1);
    ASSERT_NE(effect, nullptr);
    RunOn(kGlow1);
    EXPECT_EQ(effect->GetParamInt(0), 5);
    EXPECT_FLOAT_EQ(effect->GetParamFloat(1), 2.5f);
    // Read back: the float parameter as a double, the integer as an integer,
    // an unknown name and an object without effect object as integer 0.
    const ValueRecord amount = ObjectExpression(kGlow1, 29, quillwriters::StringToken(u"amount", true));
    EXPECT_EQ(amount.type, kValueInteger);
    EXPECT_EQ(amount.integer, 5);
    const ValueRecord radius = ObjectExpression(kGlow1, 29, quillwriters::StringToken(u"radius", true));
    EXPECT_EQ(radius.type, kValueDouble);
    EXPECT_DOUBLE_EQ(radius.real, 2.5);
    const ValueRecord unknown = ObjectExpression(kGlow1, 29, quillwriters::StringToken(u"nothing", true));
    EXPECT_EQ(unknown.type, kValueInteger);
    EXPECT_EQ(unknown.integer, 0);
    const ValueRecord plain = ObjectExpression(kAnt1, 29, quillwriters::StringToken(u"amount", true));
    EXPECT_EQ(plain.type, kValueInteger);
    EXPECT_EQ(plain.integer, 0);
    // A string value counts as the float 0; an integer given to a float
    // parameter is converted.
    RunOn(kGlow1, -12);
    // The value was 5 after the first run, so 0 shows that the string was written as a number and
    // not skipped.
    EXPECT_EQ(effect->GetParamInt(0), 0);
    EXPECT_FLOAT_EQ(effect->GetParamFloat(1), 7.0f);
    // The older glow's effect object is untouched.
    EXPECT_EQ(EffectAt(kGlow0)->GetParamInt(0), 7);
}

TEST_F(InkRoutinesTest, EffectImageFromABmpFile) {
    // The library's surface prototypes, which pictures are made from.
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    quilltest::FilterFolder folder{"bmp.ift"};
    const std::string bmp = folder.File("picture.bmp");
    const std::string missing = folder.File("missing.bmp");
    // The first group names a file that is never written; the second, under trigger -12, tries an
    // unknown parameter and then the real one with the picture that is written further down.
    StartWith({Action(kGlow, 67, {Expression("\"picture\""), Expression("\"" + missing + "\"")})},
              {[&] {
                   EventGroupFields g;
                   g.conditions = {SystemItem(-12)};
                   // Widens byte by byte, which is right for plain ASCII paths only.
                   std::u16string wide(bmp.begin(), bmp.end());
                   g.actions = {Action(kGlow, 67, {Expression("\"nothing\""), Inline(63, wide)}),
                                Action(kGlow, 67, {Expression("\"Picture\""), Inline(63, wide)})};
                   return g;
               }()});
    // Kept so that the service can be put back at the end; the test's own manager, which reads the
    // filters in the scratch folder, stands in until then.
    CImageFilterMgr* saved = Services().imageFilters;
    CImageFilterMgr* manager = CreateImageFilterMgr();
    manager->LoadImageFilters(folder.widePath().c_str(), 0);
    Services().imageFilters = manager;
    // A 2 x 2 picture of 24 bits.
    {
        Bytes file = {'B', 'M'};
        const auto u32 = [&](uint32_t v) {
            // Lowest byte first, the order a BMP file uses for its numbers.
            for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
        };
        const auto u16 = [&](uint16_t v) {
            file.push_back(static_cast<uint8_t>(v));
            file.push_back(static_cast<uint8_t>(v >> 8));
        };
        // The file size: 14 bytes of file header, 40 of picture header and 16 of pixels make 70,
        // with the pixels starting at 54.
        u32(14 + 40 + 16);
        u32(0);
        u32(14 + 40);
        u32(40);
        u32(2);
        u32(2);
        u16(1);
        u16(24);
        u32(0);
        u32(16);
        u32(2835);
        u32(2835);
        u32(0);
        u32(0);
        // Two pixels of three bytes fill 6 bytes, and BMP rows are padded to a multiple of four,
        // so each row takes 8 and both take the 16 declared above.
        for (int row = 0; row < 2; ++row) file.insert(file.end(), {0xCC, 0x66, 0x33, 0xCC, 0x66, 0x33, 0, 0});
        quilltest::WriteWholeFile(bmp, file);
    }
    CEffectEx* effect = EffectAt(kGlow1);
    ASSERT_NE(effect, nullptr);
    // A file that cannot be loaded leaves the parameter; the sprite is
    // still refreshed.
    Object(kGlow1)->extended.changed = 0;
    RunOn(kGlow1);
    EXPECT_EQ(effect->GetParamTexture(2), nullptr);
    EXPECT_EQ(Object(kGlow1)->extended.changed, 1);
    RunOn(kGlow1, -12);
    // The value expected in the texture slot is a number from 1 to 0xFFFF and not an address, so
    // it is compared as an integer and must not be dereferenced.
    const auto image = reinterpret_cast<uintptr_t>(effect->GetParamTexture(2));
    EXPECT_NE(image, 0u);
    EXPECT_LE(image, 0xFFFFu);
    // The default integer (index -2) is not set.
    EXPECT_EQ(effect->GetParamInt(-2), 0);
    // The run ends while the test's filter manager is still in place. The saved one is put back
    // before the manager is freed, so the services never hold a released object, and the library
    // is detached last.
    EndApplicationRun(app_);
    started_ = false;
    Services().imageFilters = saved;
    manager->FreeFilters();
    manager->ReleaseObject();
    LibraryMain(LIBRARY_PROCESS_DETACH);
}

TEST_F(InkRoutinesTest, SemiTransparencyOfAnEffectObjectIsItsAlpha) {
    // Both actions run in one go and the second wins: 39 sets alpha 0x7F, then 65 with 255 brings
    // it to 0.
    StartWith({Action(kGlow, 39, {Expression("64")}), Action(kGlow, 65, {Expression("255")})},
              {[] {
                   EventGroupFields g;
                   g.conditions = {SystemItem(-12)};
                   g.actions = {Action(kGlow, 39, {Expression("32")})};
                   return g;
               }()});
    RunOn(kGlow1, -12);
    // Level 32 gives alpha 255 - 2 * 32 = 191, which is 0xBF; the colour below it stays 0x102030.
    EXPECT_EQ(EffectAt(kGlow1)->GetRGBA(), 0xBF102030u);
    EXPECT_EQ(IntegerExpression(kGlow1, 17), 32);
    RunOn(kGlow1);
    EXPECT_EQ(S(kGlow1).inkEffect & 0xFFFF, 13u);
    EXPECT_EQ(EffectAt(kGlow1)->GetRGBA(), 0x00102030u);
    // Halving 255 would give 127, so this checks that alpha 0 reads as the full 128.
    EXPECT_EQ(IntegerExpression(kGlow1, 17), 128);
    EXPECT_EQ(IntegerExpression(kGlow1, 27), 255);
    // The expression answers with red in the lowest byte, so the stored 0x102030 comes back with
    // its outer bytes swapped.
    EXPECT_EQ(IntegerExpression(kGlow1, 28), 0x302010);
    EXPECT_EQ(EffectAt(kGlow0)->GetRGBA(), 0xFF102030u);
}

} // namespace
