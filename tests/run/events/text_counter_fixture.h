// A frame started the real way for the text, question and counter routines:
// Pages (a text of three paragraphs "One", "Two", "3.5", placed at
// (300, 300)), Blank (a text without paragraphs), Loose (a text of two
// paragraphs whose item is not made at start: the place actions make it),
// two Tally counters (limits 0 to 10, initial 0) and Ask, a question of
// "Which?" with the answers "A" and "B" (B flagged right), not made at start. Pages and Loose
// are qualifier 1 of the text type. The frame has two shown layers. Each
// case's actions run in one group raised by Run(); further groups may follow.
// System action 2 is a tag: it logs its expression's integer.
#pragma once

#include <string>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/text_routines.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/text_objects.h"
#include "tests/run/events/display_fixture.h"

namespace textcountertest {

using namespace displaytest;
using quillwriters::Bytes;

constexpr uint16_t kPages = 0, kBlank = 1, kLoose = 2, kTally = 3, kAsk = 4;
constexpr uint16_t kTextQualifier = 0x8001;
constexpr int16_t kQuestionType = 4;
// Slots, in item order.
constexpr int kPagesSlot = 0, kBlankSlot = 1, kTally0 = 2, kTally1 = 3;
constexpr int kItems = 4;
constexpr int16_t kTagAction = 2;
constexpr int32_t kPagesX = 300, kPagesY = 300;

inline void TagAction(EventItem action) {
    if (action.parameterCount() == 0) return;
    const EventParameter p = action.firstParameter();
    Log().push_back(std::to_string(ValueToInt(EvaluateParameterValue(p.at))));
}
inline EventItemFields Tag(int32_t value) {
    EventItemFields i = SystemItem(kTagAction);
    i.parameters = {Expression(std::to_string(value))};
    return i;
}
inline EventItemFields Condition(uint16_t list, int16_t number, int16_t type,
                                 std::vector<quillwriters::EventParameterFields> parameters = {}) {
    EventItemFields i = Action(list, number, std::move(parameters), type);
    return i;
}
// A position parameter (code 16) of an absolute place.
inline quillwriters::EventParameterFields At(int16_t x, int16_t y) {
    PositionFields f;
    f.x = x;
    f.y = y;
    return Param(16, PositionBytes(f));
}

class TextCounterTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        InstallBankServices();
        SetRoutine(kSystem, kTagAction, TagAction);
    }
    void TearDown() override {
        FailTryAllocations(0);
        PickTest::TearDown();
    }

    void StartWith(std::vector<EventItemFields> actions, std::vector<EventGroupFields> more = {}) {
        StartFrame(TriggerGroupFirst(std::move(actions), std::move(more)));
    }

    void StartFrame(std::vector<EventGroupFields> groups) {
        NumberConditions(groups);
        quillwriters::AppDataWriter w = OneFrameApplication(u"Texts");
        quillwriters::FontRecordFields font{.height = kFontHeight, .weight = 400, .face = u"DejaVu Sans"};
        const std::optional<Bytes> fonts[] = {quillwriters::FontRecord(font, quillwriters::RecordForm{true, false})};
        w.Bank(1, fonts);
        quillwriters::DefinitionData pages, blank, loose, tally, ask;
        for (quillwriters::DefinitionData* d : {&pages, &blank, &loose, &tally, &ask}) {
            d->Word(kDefObstacleWord, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(kDefQualifiers + 2 * k, 0xFFFF);
        }
        pages.Word(kDefQualifiers, 1);
        loose.Word(kDefQualifiers, 1);
        for (quillwriters::DefinitionData* d : {&pages, &blank}) d->Long(kDefDataFlags, kObjectSprite);
        loose.Long(kDefDataFlags, kObjectSprite | kObjectNotCreatedAtStart);
        auto paragraphs = [](std::vector<std::u16string> texts) {
            std::vector<quillwriters::ParagraphFields> list;
            for (auto& t : texts) list.push_back({0, 0, kTextColour, t});
            return quillwriters::StringTypeData(list, true, 80, 20);
        };
        pages.Block(kDefTypeDataOffset, paragraphs({u"One", u"Two", u"3.5"}));
        blank.Block(kDefTypeDataOffset, paragraphs({}));
        loose.Block(kDefTypeDataOffset, paragraphs({u"Alpha", u"Beta"}));
        ask.Block(kDefTypeDataOffset,
                  quillwriters::StringTypeData(std::vector<quillwriters::ParagraphFields>{{0, 0, 0, u"Which?"},
                                                                                    {0, 0, 0, u"A"},
                                                                                    {0, kParagraphCorrect, 0, u"B"}},
                                            true));
        tally.Long(kDefDataFlags, 0x1000 | 0x200);
        const quillwriters::CounterDisplayFields display{
            .width = 40, .height = 16, .kind = kCounterText, .font = 0, .shape = quillwriters::ShapeFields{.colour1 = kCounterColour}};
        tally.Block(kDefTypeDataOffset, quillwriters::CounterDisplayData(display));
        tally.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(0, 0, 10));
        std::vector<quillwriters::DefinitionFields> definitions = {
            {.handle = kPages, .type = kTextType, .name = u"Pages", .data = pages.bytes},
            {.handle = kBlank, .type = kTextType, .name = u"Blank", .data = blank.bytes},
            {.handle = kLoose, .type = kTextType, .name = u"Loose", .data = loose.bytes},
            {.handle = kTally, .type = kCounterType, .name = u"Tally", .data = tally.bytes},
            {.handle = kAsk, .type = kQuestionType, .name = u"Ask", .data = ask.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({640, 480, 0, 0});
        const quillwriters::LayerFields layers[] = {{u"Back", 0x10}, {u"Front", 0x10}};
        f.Layers(layers);
        std::vector<quillwriters::FrameItemFields> items = {{1, kPages, kPagesX, kPagesY, 0, 0, 0},
                                                         {2, kBlank, 20, 20, 0, 0, 0},
                                                         {3, kTally, 300, 400, 0, 0, 0},
                                                         {4, kTally, 340, 400, 0, 0, 0},
                                                         // Items of the objects the events make.
                                                         {5, kLoose, 0, 0, 1, 0, 0},
                                                         {6, kAsk, 0, 0, 1, 0, 0}};
        f.Items(items);
        quillwriters::EventHeaderFields header = SystemConditionsHeader();
        header.conditionCounts[7 + kQuestionType] = 3;
        header.conditionCounts[7 + kCounterType] = 1;
        header.objectInfos = static_cast<uint16_t>(definitions.size());
        header.qualifiers = {{kTextQualifier, static_cast<uint16_t>(kTextType)}};
        StartWritten(w, f, header, groups, "texts.qla", kItems);
        if (HasFatalFailure()) return;
        ASSERT_EQ(Object(kPagesSlot)->header.type, kTextType);
        ASSERT_EQ(Object(kTally1)->header.type, kCounterType);
    }
    std::string Run(int16_t trigger = kGroupTrigger) { return Raise(trigger); }
    // The same with the selection of the definition's objects made the
    // object in slot n alone.
    std::string RunOn(int n, int16_t trigger = kGroupTrigger) {
        const ObjectHeader& h = Object(n)->header;
        const int16_t list = ListOf(static_cast<uint16_t>(h.definitionHandle), h.type);
        Script() = [this, list, n] {
            for (ObjectRecord* o = FirstSelectedObject(list, nullptr); o; o = NextSelectedObject())
                if (o->header.number != n) RemoveCurrentSelectedObject();
            return true;
        };
        const std::string log = Raise(trigger);
        Script() = nullptr;
        return log;
    }

    TextBlock& T(int n) { return *TextBlockOf(Object(n)); }
    SpriteBlock& S(int n) { return *SpriteBlockOf(Object(n)); }
    CounterBlock& C(int n) { return *CounterBlockOf(Object(n)); }
    std::u16string Own(int n) { return T(n).ownText ? std::u16string(T(n).ownText) : u"(none)"; }

    // Counts the display routine's calls of the object in slot n from now.
    int& Displays(int n) {
        static int counts[16];
        static ObjectRoutine originals[16];
        counts[n] = 0;
        originals[n] = Object(n)->header.displayRoutine;
        struct Counter {
            static intptr_t Call(ObjectRecord* o) {
                const int slot = o->header.number;
                ++counts[slot];
                return originals[slot] ? originals[slot](o) : 0;
            }
        };
        Object(n)->header.displayRoutine = Counter::Call;
        return counts[n];
    }

    // The value of an own expression of the object in slot n, with the
    // arguments' tokens.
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
    std::u16string StringExpression(int n, int16_t number, const Bytes& arguments = {}) {
        const ValueRecord v = ObjectExpression(n, number, arguments);
        EXPECT_EQ(v.type, kValuePointer);
        return v.type == kValuePointer ? std::u16string(GetValueString(&v)) : u"(not a string)";
    }
    int32_t IntegerExpression(int n, int16_t number) {
        const ValueRecord v = ObjectExpression(n, number);
        EXPECT_EQ(v.type, kValueInteger);
        return v.integer;
    }

    // The live objects of a definition, by slot.
    std::vector<int> ObjectsOf(uint16_t definition) {
        std::vector<int> slots;
        for (int32_t s = 0; s < rh_->objectCapacity; ++s)
            if (ObjectRecord* o = rh_->objectList[s].object; o && o->header.definitionHandle == definition) slots.push_back(s);
        return slots;
    }
};

} // namespace textcountertest
