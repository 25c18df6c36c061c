// Fonts, text colours and layers of objects (conditions -37 to -40, actions
// 50 to 56 and 59 to 61, expressions 20 to 23) in a frame started the real way
// (display_fixture.h), and the type switches on a text, a counter and an
// extension stand-in whose module exchanges UTF-16 or 8-bit names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillrun/app/base/module_api.h"
#include "quillrun/events/display_properties.h"
#include "tests/run/events/display_fixture.h"

namespace {

using namespace displaytest;

// --- face names and sizes on their own ---

TEST(FontSizes, PointsAndHeights) {
    // One row shape serves both loops: the first turns points into pixels, the second turns pixels
    // back into points.
    struct Case {
        int32_t points, dpi, height;
    };
    // Height is points * dpi / 72, rounded to the nearest pixel: 10 points at 96 is 13.33, so 13,
    // and 12 points at 120 is exactly 20.
    for (const Case& c : {Case{12, 96, 16}, Case{12, 120, 20}, Case{10, 96, 13}, Case{9, 96, 12}, Case{0, 96, 0}})
        EXPECT_EQ(FontHeightOfPoints(c.points, c.dpi), c.height) << c.points << " at " << c.dpi;
    // The sign of the height is ignored, so -16 and 16 both give 12 points. Rounding matters here
    // too: 13 pixels are 9.75 points at 96, which must read as 10; cutting would give 9.
    for (const Case& c : {Case{12, 96, -16}, Case{12, 96, 16}, Case{12, 120, -20}, Case{10, 96, -13}, Case{0, 96, 0}})
        EXPECT_EQ(FontPointsOfHeight(c.height, c.dpi), c.points) << c.height << " at " << c.dpi;
    // The screen answers 96 unless told otherwise; a 0 from it is taken as 96.
    EXPECT_EQ(FontPixelsPerInch(), 96);
    plat::SetScreenPixelsPerInch(0);
    EXPECT_EQ(FontPixelsPerInch(), 96);
    plat::SetScreenPixelsPerInch(120);
    EXPECT_EQ(FontPixelsPerInch(), 120);
    // The pixel density is global state of the platform layer. A plain TEST has no fixture whose
    // TearDown puts it back, so the case does that itself.
    plat::SetScreenPixelsPerInch(96);
}

// The two converters share 32-element buffers, and each step below reuses what the step before
// left in them. Reordering the steps changes what they prove.
TEST(FaceNames, NarrowAndWide) {
    // A Windows-1251 name there and back.
    const char16_t cyrillic[32] = u"Шрифт";
    char narrow[32];
    FaceNameToNarrow(cyrillic, 1251, narrow);
    EXPECT_EQ(std::string(narrow), "\xD8\xF0\xE8\xF4\xF2");
    char16_t wide[32];
    FaceNameFromNarrow(narrow, 1251, wide);
    EXPECT_EQ(std::u16string(wide), u"Шрифт");
    // Cut at a whole character within 31 bytes: 15 two-byte characters.
    char16_t long16[32] = {};
    // Element 31 stays zero from the initialiser, so the source is a terminated name of 31 units.
    // In UTF-8 it would need 62 bytes; a 16th character would end at byte 32 and leave no room for
    // the terminator.
    for (int i = 0; i < 31; ++i) long16[i] = u'Ж';
    FaceNameToNarrow(long16, 65001, narrow);
    EXPECT_EQ(std::string(narrow).size(), 30u);
    // The string check stops at the terminator in byte 30, so the last byte of the buffer is
    // looked at separately.
    EXPECT_EQ(narrow[31], '\0');
    // 32 bytes without terminator read from a module: 31 units, terminated.
    char full[32];
    // With no zero among the 32 bytes, the converter has to stop by the buffer's size and not by a
    // terminator.
    std::fill(std::begin(full), std::end(full), 'A');
    FaceNameFromNarrow(full, 1252, wide);
    EXPECT_EQ(std::u16string(wide), std::u16string(31, u'A'));
    // An unknown code page gives an empty name.
    FaceNameFromNarrow(narrow, 99999, wide);
    // The buffer still holds the 31 letters of the step before, so a zero here must have been
    // written by the failing call.
    EXPECT_EQ(wide[0], u'\0');
}

// --- the frame ---

class DisplayPropertiesTest : public DisplayTest {
protected:
    // A group of actions raised by its trigger.
    static EventGroupFields Group(int16_t trigger, std::vector<EventItemFields> actions) {
        // Each group has a trigger of its own, so a case can raise its changes one by one with
        // Run() or RunOn() and look at the object in between.
        EventGroupFields g;
        g.conditions = {SystemItem(trigger)};
        g.actions = std::move(actions);
        return g;
    }
    // Starts the frame with exactly these groups, without the fixture's TriggerGroupFirst. The
    // script group has to be added before StartFrame, which numbers the conditions and writes the
    // program.
    void Start(std::vector<EventGroupFields> groups) {
        groups.push_back(ScriptGroup());
        StartFrame(std::move(groups));
    }
    // A condition of the definition's objects, tested in a fresh event.
    bool Condition(int16_t number, uint16_t definition, int16_t type, bool negated = false) {
        // Writes a program of one group holding just this condition and dispatches it directly, so
        // the frame's own groups need no condition for it. The result already includes the
        // negation, which is bit 0 of flags2.
        EventGroupFields g;
        EventItemFields i;
        i.type = type;
        i.number = number;
        i.objectInfo = definition;
        i.flags2 = negated ? 1 : 0;
        g.conditions.push_back(i);
        // The item below is a view into these bytes, so held_ keeps them alive. The condition
        // starts 16 bytes in, behind the group's head.
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        EventItem item{held_.back().data() + 16, true};
        // This item did not go through the frame's start, so its object list is set by hand from
        // the definition and type.
        item.setObjectList(ListOf(definition, type));
        return InEvent([&] { return DispatchPolledCondition(item); });
    }
    // The record starts zeroed, so fields that GetObjectFont leaves alone read as 0 and not as
    // stack contents.
    plat::LogFontW FontAt(int n) {
        plat::LogFontW f{};
        GetObjectFont(Object(n), &f);
        return f;
    }
    // Copies the text out of the value, so the result does not depend on how long the evaluator
    // keeps the string. A wrong type or a null pointer gives "?", which cannot be mistaken for the
    // valid empty name.
    std::u16string StringExpression(int n, int16_t number) {
        const ValueRecord v = ObjectExpression(n, number);
        EXPECT_EQ(v.type, kValuePointer);
        return v.type == kValuePointer && v.pointer ? std::u16string(static_cast<const char16_t*>(v.pointer)) : u"?";
    }
};

// Names an object three ways: definition and type address it in actions and conditions, the slot
// finds its record for reading back.
struct FontTarget {
    uint16_t definition;
    int16_t type;
    int slot;
};

class FontsTest : public DisplayPropertiesTest, public ::testing::WithParamInterface<FontTarget> {};

// The steps build on each other: every Run() changes the font the previous one left, and later
// checks also prove that unrelated fields survived.
TEST_P(FontsTest, OfTextsAndCounters) {
    const std::string longName(40, 'N');
    {
        const FontTarget t = GetParam();
        // The type goes into the item with the number, because the same common action has to reach
        // a text in one run and a counter in the other. Each definition has one object, so no
        // selection is needed.
        const auto act = [&](int16_t number, std::vector<quillwriters::EventParameterFields> p) {
            return Action(t.definition, number, std::move(p), t.type);
        };
        // Action 52 sets the weight: any non-zero value, here 5, gives 700 and 0 gives 400.
        // Actions 53 to 55 set italic, underline and strike-out, 51 the size in points and 50 the
        // face name.
        Start({Group(-11, {act(52, {Expression("5")})}), Group(-12, {act(52, {Expression("0")})}),
               Group(-13, {act(53, {Expression("257")}), act(54, {Expression("1")}), act(55, {Expression("2")})}),
               Group(-14, {act(51, {Expression("12"), Expression("0")})}),
               Group(-15, {act(50, {Expression("\"" + longName + "\"")})}),
               Group(-16, {act(50, {Expression("\"DejaVu Serif\"")})})});
        if (HasFatalFailure()) return;
        // The bank's font, read through the type's switch.
        EXPECT_EQ(FontAt(t.slot).height, kFontHeight);
        EXPECT_EQ(StringExpression(t.slot, 20), u"DejaVu Sans");
        // The bank font's -16 pixels at 96 an inch: 16 * 72 / 96 = 12 points.
        EXPECT_EQ(IntegerExpression(t.slot, 21), 12);
        EXPECT_FALSE(Condition(-37, t.definition, t.type));
        // The negated form is checked on the same state, so a condition that simply fails for this
        // type would not pass both lines.
        EXPECT_TRUE(Condition(-37, t.definition, t.type, true));
        Run(-11);
        EXPECT_EQ(FontAt(t.slot).weight, 700);
        EXPECT_TRUE(Condition(-37, t.definition, t.type));
        Run(-12);
        EXPECT_EQ(FontAt(t.slot).weight, 400);
        EXPECT_FALSE(Condition(-37, t.definition, t.type));
        EXPECT_FALSE(Condition(-38, t.definition, t.type));
        Run(-13);
        const plat::LogFontW styled = FontAt(t.slot);
        EXPECT_EQ(styled.italic, 1);  // the low byte of 257
        EXPECT_EQ(styled.underline, 1);
        // The byte is stored as given and not reduced to 1; condition -40 below still holds, as it
        // asks for non-zero.
        EXPECT_EQ(styled.strikeOut, 2);
        EXPECT_TRUE(Condition(-38, t.definition, t.type));
        EXPECT_TRUE(Condition(-39, t.definition, t.type));
        EXPECT_TRUE(Condition(-40, t.definition, t.type));
        EXPECT_EQ(styled.height, kFontHeight);
        // 12 points at 120 pixels an inch; read back at 96.
        plat::SetScreenPixelsPerInch(120);
        Run(-14);
        EXPECT_EQ(FontAt(t.slot).height, -20);
        EXPECT_EQ(IntegerExpression(t.slot, 21), 12);
        plat::SetScreenPixelsPerInch(96);
        // The object keeps pixels, not points: the same 20 pixels are 12 points at 120 an inch but
        // 20 * 72 / 96 = 15 at 96.
        EXPECT_EQ(IntegerExpression(t.slot, 21), 15);
        // A name longer than 31 units is cut to 31.
        Run(-15);
        EXPECT_EQ(StringExpression(t.slot, 20), std::u16string(31, u'N'));
        Run(-16);
        EXPECT_EQ(StringExpression(t.slot, 20), u"DejaVu Serif");
        // Changing the face leaves the rest of the font alone; 400 is the weight set by the group
        // of trigger -12.
        EXPECT_EQ(FontAt(t.slot).weight, 400);
        // An object without a font: empty name, size 0.
        EXPECT_EQ(StringExpression(kAnt1, 20), u"");
        EXPECT_EQ(IntegerExpression(kAnt1, 21), 0);
        EXPECT_FALSE(Condition(-37, kAnt, kActive));
    }
}
// Both objects use the bank's font 0, so one set of expected values fits the two types.
INSTANTIATE_TEST_SUITE_P(Types, FontsTest,
                         ::testing::Values(FontTarget{kText, kTextType, kTextSlot},
                                           FontTarget{kCounter, kCounterType, kCounterSlot}));

// The second parameter of action 51 is 1 here, which scales the object's display size by new
// height over old height.
TEST_F(DisplayPropertiesTest, FontSizeResizesInProportion) {
    Start({Group(-11, {Action(kText, 51, {Expression("15"), Expression("1")}, kTextType)}),
           Group(-12, {Action(kCounter, 51, {Expression("24"), Expression("1")}, kCounterType)})});
    // The written size is confirmed first, since the results below are multiples of it.
    const int32_t width = TextBlockOf(Object(kTextSlot))->displayWidth;
    const int32_t height = TextBlockOf(Object(kTextSlot))->displayHeight;
    ASSERT_EQ(width, 80);
    ASSERT_EQ(height, 20);
    // 15 points at 96: 20 pixels where there were 16, the size grows by 1.25.
    Run(-11);
    EXPECT_EQ(FontAt(kTextSlot).height, -20);
    EXPECT_EQ(TextBlockOf(Object(kTextSlot))->displayWidth, 100);
    EXPECT_EQ(TextBlockOf(Object(kTextSlot))->displayHeight, 25);
    // The counter: 32 pixels where there were 16.
    Run(-12);
    // 24 points are 32 pixels at 96, a factor of 2, so the counter goes from 40 by 16 to 80 by 32.
    EXPECT_EQ(FontAt(kCounterSlot).height, -32);
    EXPECT_EQ(CounterBlockOf(Object(kCounterSlot))->displayWidth, 80);
    EXPECT_EQ(CounterBlockOf(Object(kCounterSlot))->displayHeight, 32);
}

TEST_F(DisplayPropertiesTest, TextColoursPerType) {
    // The colour may come as a colour parameter (code 24) or as an expression; 65280 is 0x00FF00.
    // The third action aims at an active object, which has no text colour to set.
    Start({Group(-11, {Action(kText, 56, {Long(24, 0x0000FF)}, kTextType),
                       Action(kCounter, 56, {Expression("65280")}, kCounterType), Action(kAnt, 56, {Long(24, 5)})})});
    EXPECT_EQ(IntegerExpression(kTextSlot, 22), static_cast<int32_t>(kTextColour));
    EXPECT_EQ(IntegerExpression(kCounterSlot, 22), static_cast<int32_t>(kCounterColour));
    // Cleared first, so that the 1 found afterwards comes from the colour action.
    Object(kTextSlot)->extended.changed = 0;
    Run(-11);
    EXPECT_EQ(TextBlockOf(Object(kTextSlot))->colour, 0x0000FFu);
    EXPECT_EQ(Object(kTextSlot)->extended.changed, 1);
    EXPECT_EQ(IntegerExpression(kTextSlot, 22), 0x0000FF);
    EXPECT_EQ(CounterBlockOf(Object(kCounterSlot))->colour1, 0x00FF00u);
    EXPECT_EQ(IntegerExpression(kCounterSlot, 22), 0x00FF00);
    // Without a selection the action took the newest ant, which is this one, and the 5 sent to it
    // left no trace.
    EXPECT_EQ(IntegerExpression(kAnt1, 22), 0);
}

// --- the extension stand-in ---

struct StandIn {
    // What the entry points below last received and what they will answer. The rectangle is kept
    // as a bare address for comparison and is not read through.
    plat::LogFontW wide{};
    plat::LogFontA narrow{};
    intptr_t colour = 0;
    const void* rect = nullptr;
    int fontsSet = 0;
};
// The entry points are plain functions that get just the object, so their state lives in one
// static record. StandInSlot resets it for each case.
StandIn& Module() {
    static StandIn s;
    return s;
}
intptr_t GetWide(ObjectRecord*, void* f) {
    *static_cast<plat::LogFontW*>(f) = Module().wide;
    return 0;
}
intptr_t SetWide(ObjectRecord*, void* f, void* rect) {
    Module().wide = *static_cast<plat::LogFontW*>(f);
    Module().rect = rect;
    ++Module().fontsSet;
    return 0;
}
intptr_t GetNarrow(ObjectRecord*, void* f) {
    *static_cast<plat::LogFontA*>(f) = Module().narrow;
    return 0;
}
intptr_t SetNarrow(ObjectRecord*, void* f, void* rect) {
    Module().narrow = *static_cast<plat::LogFontA*>(f);
    Module().rect = rect;
    ++Module().fontsSet;
    return 0;
}
intptr_t GetColour(ObjectRecord*) { return Module().colour; }
intptr_t SetColour(ObjectRecord*, intptr_t colour) {
    Module().colour = colour;
    return 0;
}

// The application's first extension slot taken by the stand-in for the
// length of a case; an object of its type.
class StandInSlot {
public:
    // Saves the application's three extension fields and points them at members of this object,
    // which therefore must stay in place while installed. The flag utf16 picks the matching pair
    // of font functions, since the module receives a record of that width; with exported false all
    // entry points stay null.
    StandInSlot(ApplicationRecord* app, RunHeader* rh, bool utf16, bool exported = true) : app_(app) {
        count_ = app->extensionCount;
        modules_ = app->extensionModules;
        types_ = app->extensionTypes;
        app->extensionCount = 1;
        app->extensionModules = &module_;
        app->extensionTypes = &type_;
        module_.utf16 = utf16 ? 1 : 0;
        if (exported) {
            type_.GetRunObjectFont = utf16 ? GetWide : GetNarrow;
            type_.SetRunObjectFont = utf16 ? SetWide : SetNarrow;
            type_.GetRunObjectTextColor = GetColour;
            type_.SetRunObjectTextColor = SetColour;
        }
        // The first extension type number leads the type switches to slot 0, the one taken above.
        object_.header.type = kExtensionTypeBase;
        object_.header.runHeader = rh;
        Module() = StandIn{};
    }
    // Puts the fields back before the members they point to are gone, and so before the fixture
    // tears the application down.
    ~StandInSlot() {
        app_->extensionCount = count_;
        app_->extensionModules = modules_;
        app_->extensionTypes = types_;
    }
    ObjectRecord* object() { return &object_; }

private:
    ApplicationRecord* app_;
    int32_t count_;
    void* modules_;
    void* types_;
    ExtensionModuleRecord module_{};
    ExtensionTypeRecord type_{};
    ObjectRecord object_{};
};

TEST_F(DisplayPropertiesTest, ExtensionFontsInUtf16AndEightBit) {
    Start({});
    const uint32_t codePage = app_->codePage;
    {
        SCOPED_TRACE("UTF-16");
        StandInSlot slot(app_, rh_, true);
        plat::LogFontW font{};
        font.height = -13;
        font.weight = 700;
        std::u16string name(40, u'W');
        std::copy_n(name.begin(), 32, font.faceName);  // unterminated: sent cut to 31
        const SurfaceRect rect{0, 0, 5, 6};
        // The caller's record holds 32 letters and no terminator; the module must still receive a
        // terminated name.
        SetObjectFont(slot.object(), &font, &rect);
        EXPECT_EQ(Module().fontsSet, 1);
        // The same address arrives: the rectangle is handed through and not copied.
        EXPECT_EQ(Module().rect, &rect);
        EXPECT_EQ(Module().wide.height, -13);
        EXPECT_EQ(std::u16string(Module().wide.faceName), std::u16string(31, u'W'));
        // What the module answers is read within 32 units and terminated.
        std::fill(std::begin(Module().wide.faceName), std::end(Module().wide.faceName), u'Z');
        plat::LogFontW read{};
        GetObjectFont(slot.object(), &read);
        EXPECT_EQ(read.weight, 700);
        EXPECT_EQ(std::u16string(read.faceName), std::u16string(31, u'Z'));
        SetObjectTextColor(slot.object(), 0x123456);
        EXPECT_EQ(Module().colour, 0x123456);
        EXPECT_EQ(GetObjectTextColor(slot.object()), 0x123456u);
    }
    {
        SCOPED_TRACE("8-bit, Windows-1251");
        // Face names are converted with the application's code page, so it is changed before any
        // font is exchanged and restored at the end of the block.
        app_->codePage = 1251;
        StandInSlot slot(app_, rh_, false);
        plat::LogFontW font{};
        font.height = -11;
        font.italic = 1;
        const std::u16string name = u"Шрифт";
        std::copy(name.begin(), name.end(), font.faceName);
        SetObjectFont(slot.object(), &font, nullptr);
        EXPECT_EQ(Module().rect, nullptr);
        EXPECT_EQ(Module().narrow.height, -11);
        EXPECT_EQ(Module().narrow.italic, 1);
        EXPECT_EQ(std::string(Module().narrow.faceName), "\xD8\xF0\xE8\xF4\xF2");
        plat::LogFontW read{};
        GetObjectFont(slot.object(), &read);
        EXPECT_EQ(read.height, -11);
        EXPECT_EQ(read.italic, 1);
        EXPECT_EQ(std::u16string(read.faceName), name);
        app_->codePage = codePage;
    }
    {
        SCOPED_TRACE("no font entry points");
        // With null entry points a set is dropped and a get reports zeros: the height 3 and the
        // colour 7 do not come back.
        StandInSlot slot(app_, rh_, true, false);
        plat::LogFontW font{};
        font.height = 3;
        SetObjectFont(slot.object(), &font, nullptr);
        plat::LogFontW read{};
        GetObjectFont(slot.object(), &read);
        EXPECT_EQ(read.height, 0);
        SetObjectTextColor(slot.object(), 7);
        EXPECT_EQ(GetObjectTextColor(slot.object()), 0u);
    }
}

// --- layers and display order ---

TEST_F(DisplayPropertiesTest, ChangingLayers) {
    // Actions and expressions count layers from 1, while the records count from 0: parameter 2
    // means layers[1], the hidden one.
    Start({Group(-11, {Action(kAnt, 61, {Expression("2")})}), Group(-12, {Action(kAnt, 61, {Expression("3")})}),
           Group(-13, {Action(kAnt, 61, {Expression("0")}), Action(kAnt, 61, {Expression("4")}),
                       Action(kAnt, 61, {Expression("3")})}),
           Group(-14, {Action(kAnt, 61, {Expression("1")})})});
    FrameRecord* frame = rh_->frame;
    ASSERT_EQ(frame->layerCount, 3);
    EXPECT_EQ(IntegerExpression(kAnt1, 23), 1);
    EXPECT_EQ(IntegerExpression(kHiddenAnt, 23), 2);
    // Counters are read before the first move, as each arriving object takes the next value as its
    // z-order.
    const int32_t hiddenCount = frame->layers[1].objectCount;
    const int32_t upperCount = frame->layers[2].objectCount;
    Sprite* sprite = SpriteAt(kAnt1);
    ASSERT_NE(sprite, nullptr);
    ASSERT_FALSE(S(kAnt1).state & kSpriteStateHidden);
    // To the hidden layer: hidden, its z-order the layer's counter.
    RunOn(kAnt1, -11);
    EXPECT_EQ(Object(kAnt1)->header.layer, 1);
    EXPECT_EQ(S(kAnt1).layer, 1);
    EXPECT_EQ(frame->layers[1].objectCount, hiddenCount + 1);
    EXPECT_EQ(S(kAnt1).zOrder, hiddenCount + 1);
    EXPECT_EQ(sprite->zOrder, hiddenCount + 1);
    // The sprite's key holds the layer above its lowest bit, so halving it gives the layer's
    // index.
    EXPECT_EQ(sprite->layerKey / 2, 1);
    EXPECT_TRUE(S(kAnt1).state & kSpriteStateHidden);
    // Both flags are set together: the layer hides the object, but its own wish to be shown is
    // kept, which lets the next move bring it back.
    EXPECT_TRUE(S(kAnt1).state & kSpriteStateShown);
    EXPECT_EQ(IntegerExpression(kAnt1, 23), 2);
    // To a shown layer: shown again.
    RunOn(kAnt1, -12);
    EXPECT_EQ(S(kAnt1).layer, 2);
    EXPECT_EQ(sprite->layerKey / 2, 2);
    EXPECT_EQ(sprite->zOrder, upperCount + 1);
    EXPECT_FALSE(S(kAnt1).state & kSpriteStateHidden);
    EXPECT_EQ(IntegerExpression(kAnt1, 23), 3);
    // Layer 0, past the count, and the current layer: nothing.
    RunOn(kAnt1, -13);
    // All three actions run in one event. Re-entering the current layer would have raised its
    // counter to upperCount + 2.
    EXPECT_EQ(S(kAnt1).layer, 2);
    EXPECT_EQ(frame->layers[2].objectCount, upperCount + 1);
    // Leaving a layer does not lower its counter: the hidden one still stands one higher although
    // the ant has gone.
    EXPECT_EQ(frame->layers[1].objectCount, hiddenCount + 1);
    // Back to the first layer.
    RunOn(kAnt1, -14);
    EXPECT_EQ(Object(kAnt1)->header.layer, 0);
    EXPECT_EQ(sprite->layerKey / 2, 0);
    EXPECT_FALSE(S(kAnt1).state & kSpriteStateHidden);
}

// Action 26 hides the object itself before the move, so arriving on a shown layer must not reveal
// it, unlike an object that was hidden by its layer.
TEST_F(DisplayPropertiesTest, ObjectHiddenByActionStaysHiddenOnAShownLayer) {
    Start({Group(-11, {Action(kAnt, 26), Action(kAnt, 61, {Expression("3")})})});
    RunOn(kAnt1, -11);
    EXPECT_EQ(S(kAnt1).layer, 2);
    EXPECT_TRUE(S(kAnt1).state & kSpriteStateHidden);
}

TEST_F(DisplayPropertiesTest, MovingBehindAndInFrontWithinTheLayer) {
    Start({Group(-11, {Action(kAnt, 59, {ObjectParameter(kGlow)})}),
           Group(-12, {Action(kAnt, 60, {ObjectParameter(kGlow)})}),
           Group(-13, {Action(kAnt, 60, {ObjectParameter(kMole)})})});
    WindowContext* window = ObjectWindow(Object(kAnt1));
    Sprite* ant = SpriteAt(kAnt1);
    Sprite* glow = SpriteAt(kGlow1);
    ASSERT_NE(ant, nullptr);
    ASSERT_NE(glow, nullptr);
    // The starting order comes from the frame's items, where the ants stand before the glows.
    ASSERT_TRUE(Sprite_IsBehind(window, ant, glow));
    Sprite* olderGlow = SpriteAt(kGlow0);
    // In front of the newer glow (the first the loop gives), then of the
    // older one, which is behind it already.
    RunOn(kAnt1, -12);
    // The ant lands directly in front of the newer glow. Had the second step moved it as well, it
    // would sit next to the older glow instead.
    EXPECT_EQ(Sprite_GetNext(window, glow, SPRITE_NEXT_ADJACENT), ant);
    EXPECT_TRUE(Sprite_IsInFrontOf(window, ant, glow));
    // Behind the newer glow, then behind the older one.
    RunOn(kAnt1, -11);
    // Here both steps move it: first directly behind the newer glow, then behind the older one,
    // which ends up as its next neighbour.
    EXPECT_EQ(Sprite_GetNext(window, ant, SPRITE_NEXT_ADJACENT), olderGlow);
    EXPECT_TRUE(Sprite_IsBehind(window, ant, glow));
    EXPECT_TRUE(Sprite_IsBehind(window, ant, olderGlow));
    // The layer stays: an object of another layer changes nothing.
    Sprite* next = Sprite_GetNext(window, ant, SPRITE_NEXT_ADJACENT);
    // The mole stands on the second layer and the ant on the first, so both the layer and the
    // neighbour noted above must be unchanged.
    RunOn(kAnt1, -13);
    EXPECT_EQ(S(kAnt1).layer, 0);
    EXPECT_EQ(ant->layerKey / 2, 0);
    EXPECT_EQ(Sprite_GetNext(window, ant, SPRITE_NEXT_ADJACENT), next);
}

} // namespace
