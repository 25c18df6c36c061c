// A frame started the real way for the ink, font, colour and layer routines:
// ants (active objects with a sprite and values, no ink effect), glows
// (active objects whose definition draws them through an effect object of
// the application's effect table "Glow", parameters amount (integer), radius
// (float) and picture (image)), a text object and a text counter, both in
// the bank's font 0 (-16 pixels, "DejaVu Sans"), in a frame of three layers
// (the second hidden). Each case's actions run in one group raised by
// Run(); without a selection an action takes the newest object of its list.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/display_properties.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "tests/run/events/pick_fixture.h"
#include "quillrun/app/writers/bank_writer.h"

namespace displaytest {

using namespace picktest;
using quillwriters::Bytes;

constexpr uint16_t kAnt = 0, kGlow = 1, kText = 2, kCounter = 3, kMole = 4;
constexpr int16_t kTextType = 3, kCounterType = 7;
// Slots, in item order: ants 0 and 1 (first layer), glows 2 and 3, the text
// 4, the counter 5 (first layer), a mole (an ant of its own definition) 6 on
// the hidden second layer.
constexpr int kAnt0 = 0, kAnt1 = 1, kGlow0 = 2, kGlow1 = 3, kTextSlot = 4, kCounterSlot = 5, kHiddenAnt = 6;
constexpr int kItemCount = 7;
constexpr int16_t kGroupTrigger = -11;
constexpr int32_t kFontHeight = -16;
constexpr uint32_t kTextColour = 0x00A0E0F0, kCounterColour = 0x00336699;

inline quillwriters::EventParameterFields Short(int16_t code, int16_t value) { return Param(code, Shorts({value})); }
inline quillwriters::EventParameterFields Long(int16_t code, uint32_t value) {
    return Param(code, Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}
// A terminated UTF-16 string as a parameter's data.
inline quillwriters::EventParameterFields Inline(int16_t code, std::u16string_view text) {
    Bytes d;
    for (char16_t c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(c >> 8));
    }
    d.push_back(0);
    d.push_back(0);
    return Param(code, d);
}
// An object parameter (code 1) of a definition's object info.
inline quillwriters::EventParameterFields ObjectParameter(uint16_t definition, int16_t type = kActive) {
    return Param(1, quillwriters::ObjectParameterData(definition, type));
}
inline EventItemFields Action(uint16_t list, int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                              int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = list;
    i.parameters = std::move(parameters);
    return i;
}

// The group of kGroupTrigger holding the case's actions, then the further
// groups.
inline std::vector<EventGroupFields> TriggerGroupFirst(std::vector<EventItemFields> actions,
                                                       std::vector<EventGroupFields> more) {
    EventGroupFields g;
    g.conditions = {SystemItem(kGroupTrigger)};
    g.actions = std::move(actions);
    more.insert(more.begin(), g);
    return more;
}

class DisplayTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        // The bank font the frame loads lives in the library's font table:
        // the application's destruction frees the tables through this service,
        // which attaching the library installs and this fixture does not.
        InstallBankServices();
        // The pickers' probe takes common action 60's cell: the routines of
        // this family take it back.
        InstallDisplayRoutines();
    }
    void TearDown() override {
        SetScreenModeWord(savedScreenMode_);
        plat::SetScreenPixelsPerInch(96);
        PickTest::TearDown();
    }

    // Starts the frame with the case's actions in the group of kGroupTrigger
    // (and further groups, each raised by its first condition).
    void StartWith(std::vector<EventItemFields> actions, std::vector<EventGroupFields> more = {}) {
        StartFrame(TriggerGroupFirst(std::move(actions), std::move(more)));
    }

    void StartFrame(std::vector<EventGroupFields> groups) {
        savedScreenMode_ = ScreenModeWord();
        NumberConditions(groups);
        quillwriters::AppDataWriter w = OneFrameApplication(u"Display");
        quillwriters::EffectRecord glow;
        glow.name = "Glow";
        glow.text = "glow";
        glow.options = 0x100;
        glow.hasParameters = true;
        glow.parameterTypes = {0, 1, 3};
        glow.parameterNames = {"amount", "radius", "picture"};
        const quillwriters::EffectRecord effects[] = {glow};
        w.Effects(effects);
        quillwriters::FontRecordFields font{.height = kFontHeight, .weight = 400, .face = u"DejaVu Sans"};
        const std::optional<Bytes> fonts[] = {quillwriters::FontRecord(font, quillwriters::RecordForm{true, false})};
        w.Bank(1, fonts);
        quillwriters::DefinitionData ant, text, counter;
        for (quillwriters::DefinitionData* d : {&ant, &text, &counter}) {
            d->Word(kDefObstacleWord, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(kDefQualifiers + 2 * k, 0xFFFF);
        }
        ant.Long(kDefDataFlags, kObjectMovement | kObjectAnimation | kObjectSprite | kObjectValues);
        std::vector<quillwriters::MovementFields> movements(1);
        movements[0].type = kMovementStatic;
        ant.Block(kDefMovementsOffset, quillwriters::MovementsBlock(movements, true));
        std::vector<quillwriters::AnimationFields> animations(1);
        animations[0].resize(1);
        animations[0][0] = {0, 100, 1, 0, {static_cast<uint16_t>(1)}};
        ant.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(animations));
        text.Long(kDefDataFlags, kObjectSprite);
        quillwriters::ParagraphFields paragraph{};
        paragraph.font = 0;
        paragraph.colour = kTextColour;
        paragraph.text = u"Hello";
        text.Block(kDefTypeDataOffset,
                   quillwriters::StringTypeData(std::span<const quillwriters::ParagraphFields>(&paragraph, 1), true, 80, 20));
        counter.Long(kDefDataFlags, 0x1000 | 0x200);
        const quillwriters::CounterDisplayFields display{
            .width = 40, .height = 16, .kind = kCounterText, .font = 0, .shape = quillwriters::ShapeFields{.colour1 = kCounterColour}};
        counter.Block(kDefTypeDataOffset, quillwriters::CounterDisplayData(display));
        counter.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(5, 0, 100));
        std::vector<quillwriters::DefinitionFields> definitions = {
            {.handle = kAnt, .type = kActive, .name = u"Ant", .data = ant.bytes},
            {.handle = kGlow, .type = kActive, .inkEffect = 13, .inkParameter = 0xFF102030, .name = u"Glow",
             .data = ant.bytes, .effect = std::vector<uint32_t>{0, 7, 0, 0}},
            {.handle = kText, .type = static_cast<uint16_t>(kTextType), .name = u"Label", .data = text.bytes},
            {.handle = kCounter, .type = static_cast<uint16_t>(kCounterType), .name = u"Tally", .data = counter.bytes},
            {.handle = kMole, .type = kActive, .name = u"Mole", .data = ant.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({640, 480, 0, 0});
        const quillwriters::LayerFields layers[] = {{u"Shown", 0x10}, {u"Hidden", 0}, {u"Upper", 0x10}};
        f.Layers(layers);
        std::vector<quillwriters::FrameItemFields> items = {
            {1, kAnt, 100, 100, 0, 0, 0},  {2, kAnt, 140, 100, 0, 0, 0},  {3, kGlow, 100, 200, 0, 0, 0},
            {4, kGlow, 140, 200, 0, 0, 0}, {5, kText, 300, 300, 0, 0, 0}, {6, kCounter, 300, 400, 0, 0, 0},
            {7, kMole, 200, 100, 0, 0, 1}};
        f.Items(items);
        quillwriters::EventHeaderFields header = SystemConditionsHeader();
        header.objectInfos = static_cast<uint16_t>(definitions.size());
        StartWritten(w, f, header, groups, "display.qla", kItemCount);
        if (HasFatalFailure()) return;
        ASSERT_EQ(Object(kTextSlot)->header.type, kTextType);
        ASSERT_EQ(Object(kCounterSlot)->header.type, kCounterType);
        ASSERT_EQ(Object(kHiddenAnt)->header.layer, 1);
    }
    std::string Run(int16_t trigger = kGroupTrigger) { return Raise(trigger); }
    // The same with the event's selection of the definition's objects made
    // the object in slot n alone: its actions work on that one.
    void RunOn(int n, int16_t trigger = kGroupTrigger) {
        const ObjectHeader& h = Object(n)->header;
        const int16_t list = ListOf(static_cast<uint16_t>(h.definitionHandle), h.type);
        Script() = [list, n] {
            for (ObjectRecord* o = FirstSelectedObject(list, nullptr); o; o = NextSelectedObject())
                if (o->header.number != n) RemoveCurrentSelectedObject();
            return true;
        };
        Raise(trigger);
        Script() = nullptr;
    }

    SpriteBlock& S(int n) { return *SpriteBlockOf(Object(n)); }
    Sprite* SpriteAt(int n) { return SpriteOf(Object(n)); }
    CEffectEx* EffectAt(int n) { return reinterpret_cast<CEffectEx*>(S(n).inkParameter); }

    // The value of an expression of an object's routine (common table,
    // `number`) for the object in slot n, with the arguments' tokens.
    ValueRecord ObjectExpression(int n, int16_t number, const Bytes& arguments = {}) {
        ObjectRecord* o = Object(n);
        const uint16_t info = static_cast<uint16_t>(o->header.definitionHandle);
        held_.push_back(quillwriters::ObjectExpressionParameter(o->header.type, number, info,
                                                             ListOf(info, o->header.type), arguments));
        rh_->testedObject = o;
        ValueRecord v = *EvaluateParameterValue(held_.back().data());
        rh_->testedObject = nullptr;
        return v;
    }
    int32_t IntegerExpression(int n, int16_t number) {
        const ValueRecord v = ObjectExpression(n, number);
        EXPECT_EQ(v.type, kValueInteger);
        return v.integer;
    }

    uint16_t savedScreenMode_ = 0;
};

} // namespace displaytest
