// The text object's own actions and expressions, and the question's, in a
// frame started the real way.
#include <gtest/gtest.h>

#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"
#include "quillrun/events/module_raisers.h"
#include "tests/run/events/text_counter_fixture.h"

namespace {

using namespace textcountertest;

constexpr int16_t kParagraphConstant = 31;

EventItemFields TextAction(int16_t number, std::vector<quillwriters::EventParameterFields> parameters = {},
                           uint16_t list = kPages) {
    return Action(list, number, std::move(parameters), kTextType);
}
EventItemFields SetText(const std::string& expression, uint16_t list = kPages) {
    return TextAction(88, {Expression(expression)}, list);
}

using TextRoutinesTest = TextCounterTest;

TEST_F(TextRoutinesTest, SetStringReplacesTheOwnTextOnceAndSelectsNoParagraph) {
    StartWith({SetText("\"Hello\"")}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {SetText("\"A longer text than before\"")};
                  return g;
              }()});
    EXPECT_EQ(Own(kPagesSlot), u"One");  // an item starts with its first paragraph
    int& displays = Displays(kPagesSlot);
    Run();
    EXPECT_EQ(Own(kPagesSlot), u"Hello");
    EXPECT_EQ(T(kPagesSlot).shownParagraph, -1);
    EXPECT_EQ(T(kPagesSlot).ownTextSize, 12);  // units x 2 + 2
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(ExtendedOf(Object(kPagesSlot))->changed, 1);
    // The same text again: nothing runs.
    T(kPagesSlot).needsMeasuring = 0;
    Run();
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(T(kPagesSlot).needsMeasuring, 0);
    // A longer text grows the buffer; a shorter one keeps it.
    Run(-12);
    EXPECT_EQ(Own(kPagesSlot), u"A longer text than before");
    EXPECT_EQ(T(kPagesSlot).ownTextSize, 52);
    Run();
    EXPECT_EQ(Own(kPagesSlot), u"Hello");
    EXPECT_EQ(T(kPagesSlot).ownTextSize, 52);
    EXPECT_EQ(displays, 3);
    EXPECT_EQ(StringExpression(kPagesSlot, 81), u"Hello");
}

TEST_F(TextRoutinesTest, AHiddenTextChangesWithoutDisplay) {
    StartWith({SetText("\"Quiet\"")});
    int& displays = Displays(kPagesSlot);
    HideObjectSprite(Object(kPagesSlot));
    ASSERT_TRUE(S(kPagesSlot).state & kSpriteStateHidden);
    Run();
    EXPECT_EQ(Own(kPagesSlot), u"Quiet");
    EXPECT_EQ(displays, 0);
}

TEST_F(TextRoutinesTest, AFailedAllocationKeepsTheOldText) {
    StartWith({SetText("\"Much longer than One\"")});
    int& displays = Displays(kPagesSlot);
    // Both attempts fail: the old text, its buffer and its paragraph stay.
    FailTryAllocations(2);
    Run();
    EXPECT_EQ(Own(kPagesSlot), u"One");
    EXPECT_EQ(T(kPagesSlot).ownTextSize, 8);
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 0);
    EXPECT_EQ(displays, 0);
    // The first attempt fails, the retry after compacting the heap succeeds.
    FailTryAllocations(1);
    Run();
    EXPECT_EQ(Own(kPagesSlot), u"Much longer than One");
    EXPECT_EQ(displays, 1);
}

TEST_F(TextRoutinesTest, SetParagraphCountsTheConstantFromZeroAndTheExpressionFromOne) {
    struct Case {
        quillwriters::EventParameterFields parameter;
        int32_t shown;
        std::u16string own;
    };
    const Case cases[] = {
        {Short(kParagraphConstant, 2), 2, u"3.5"},  {Expression("1"), 0, u"One"},
        {Expression("2"), 1, u"Two"},                {Short(kParagraphConstant, 9), 2, u"3.5"},  // held to the last
        {Expression("0"), -1, u"One"},               {Expression("-40"), -1, u"One"},  // held to none
    };
    std::vector<EventGroupFields> groups;
    for (size_t k = 0; k < std::size(cases); ++k) {
        EventGroupFields g;
        g.conditions = {SystemItem(static_cast<int16_t>(kGroupTrigger - k))};
        g.actions = {TextAction(84, {cases[k].parameter})};
        groups.push_back(g);
    }
    StartFrame(groups);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        SetTextParagraph(Object(kPagesSlot), 0);  // paragraph 0 again
        ASSERT_EQ(Own(kPagesSlot), u"One");
        Run(static_cast<int16_t>(kGroupTrigger - k));
        EXPECT_EQ(T(kPagesSlot).shownParagraph, c.shown);
        EXPECT_EQ(Own(kPagesSlot), c.own);
        EXPECT_EQ(IntegerExpression(kPagesSlot, 80), c.shown + 1);
    }
}

TEST_F(TextRoutinesTest, NextAndPreviousStopAtTheEndsWithoutDisplay) {
    StartWith({TextAction(86)}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {TextAction(85)};
                  return g;
              }()});
    int& displays = Displays(kPagesSlot);
    Run();
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 1);
    Run();
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 2);
    EXPECT_EQ(Own(kPagesSlot), u"3.5");
    EXPECT_EQ(displays, 2);
    Run();  // on the last: no change, no display
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 2);
    EXPECT_EQ(displays, 2);
    Run(-12);
    Run(-12);
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 0);
    EXPECT_EQ(displays, 4);
    Run(-12);  // on the first
    EXPECT_EQ(displays, 4);
    // From no paragraph both go to the first.
    for (int16_t trigger : {kGroupTrigger, int16_t{-12}}) {
        T(kPagesSlot).shownParagraph = -1;
        Run(trigger);
        EXPECT_EQ(T(kPagesSlot).shownParagraph, 0) << trigger;
    }
}

TEST_F(TextRoutinesTest, NoParagraphShowsTheOwnText) {
    StartWith({TextAction(84, {Short(kParagraphConstant, 1)}), TextAction(87)});
    int& displays = Displays(kPagesSlot);
    Run();
    EXPECT_EQ(T(kPagesSlot).shownParagraph, -1);
    EXPECT_EQ(Own(kPagesSlot), u"Two");  // the text the paragraph left
    EXPECT_EQ(displays, 2);
    EXPECT_EQ(IntegerExpression(kPagesSlot, 80), 0);
}

TEST_F(TextRoutinesTest, ColourSetsAndDisplays) {
    StartWith({TextAction(83, {Long(24, 0x00123456)})}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {TextAction(83, {Expression("255")})};
                  return g;
              }()});
    int& displays = Displays(kPagesSlot);
    Run();
    EXPECT_EQ(T(kPagesSlot).colour, 0x00123456u);
    Run(-12);
    EXPECT_EQ(T(kPagesSlot).colour, 255u);
    EXPECT_EQ(displays, 2);
}

TEST_F(TextRoutinesTest, ParagraphTextExpression) {
    StartWith({});
    const Bytes minusOne = quillwriters::IntegerToken(-1);
    struct Case {
        int slot;
        int32_t n;
        std::u16string text;
    };
    const Case cases[] = {
        {kPagesSlot, -1, u"One"},   // the own text
        {kPagesSlot, 0, u"One"},    {kPagesSlot, 1, u"Two"}, {kPagesSlot, 2, u"3.5"},
        {kPagesSlot, 99, u"3.5"},   // past the count: the last
        {kBlankSlot, 0, u""},       {kBlankSlot, 5, u""},    // no paragraphs
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringExpression(c.slot, 82, quillwriters::IntegerToken(c.n)), c.text) << c.slot << " " << c.n;
    EXPECT_EQ(IntegerExpression(kPagesSlot, 84), 3);
    EXPECT_EQ(IntegerExpression(kBlankSlot, 84), 0);
    EXPECT_EQ(StringExpression(kBlankSlot, 81), u"");
}

TEST_F(TextRoutinesTest, ValueExpressionParsesTheOwnText) {
    StartWith({TextAction(84, {Short(kParagraphConstant, 2)})}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {SetText("\" 42\"")};
                  return g;
              }()});
    const ValueRecord none = ObjectExpression(kBlankSlot, 83);
    EXPECT_EQ(none.type, kValueInteger);
    EXPECT_EQ(none.integer, 0);
    Run();
    const ValueRecord d = ObjectExpression(kPagesSlot, 83);
    ASSERT_EQ(d.type, kValueDouble);
    EXPECT_EQ(d.real, 3.5);
    Run(-12);
    const ValueRecord i = ObjectExpression(kPagesSlot, 83);
    ASSERT_EQ(i.type, kValueInteger);
    EXPECT_EQ(i.integer, 42);
}

TEST_F(TextRoutinesTest, DestroyingAPlacedItemOnlyHidesIt) {
    StartWith({TextAction(80)}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {TextAction(81, {At(50, 60), Short(kParagraphConstant, 1)}, kLoose),
                               TextAction(80, {}, kLoose)};
                  return g;
              }()});
    ASSERT_TRUE(T(kPagesSlot).creationFlags & kTextCreatedAsItem);
    Run();
    ObjectRecord* pages = Object(kPagesSlot);
    EXPECT_EQ(rh_->objectCount, kItems);
    EXPECT_TRUE(S(kPagesSlot).state & kSpriteStateHidden);
    EXPECT_FALSE(S(kPagesSlot).state & kSpriteStateShown);
    EXPECT_TRUE(pages->header.flags2 & kObject2TextHidden);
    EXPECT_FALSE(pages->header.flags2 & kObject2Disappearing);
    // A text made while the frame runs goes.
    Run(-12);
    const std::vector<int> loose = ObjectsOf(kLoose);
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_TRUE(Object(loose[0])->header.flags2 & kObject2Disappearing);
}

TEST_F(TextRoutinesTest, PlacingTwiceAtOnePlaceReusesTheObject) {
    StartWith({TextAction(81, {At(50, 60), Short(kParagraphConstant, 1)}, kLoose)}, {[] {
                  EventGroupFields g;
                  g.conditions = {SystemItem(-12)};
                  g.actions = {TextAction(82, {At(50, 60), Short(kParagraphConstant, 0), Long(2, 400)}, kLoose)};
                  return g;
              }()});
    Run();
    std::vector<int> loose = ObjectsOf(kLoose);
    ASSERT_EQ(loose.size(), 1u);
    const int n = loose[0];
    EXPECT_EQ(Object(n)->header.x, 50);
    EXPECT_EQ(Object(n)->header.y, 60);
    EXPECT_EQ(Object(n)->header.layer, 1);  // the top layer
    EXPECT_EQ(T(n).shownParagraph, 1);
    EXPECT_EQ(Own(n), u"Beta");
    EXPECT_FALSE(S(n).state & kSpriteStateHidden);
    // Hidden, then placed again at the same place: the same object, shown,
    // with the new paragraph and the flashing of action 82.
    HideObjectSprite(Object(n));
    Object(n)->header.flags2 |= kObject2TextHidden;
    int& displays = Displays(n);
    Run(-12);
    EXPECT_EQ(ObjectsOf(kLoose), std::vector<int>{n});
    EXPECT_FALSE(S(n).state & kSpriteStateHidden);
    EXPECT_TRUE(S(n).state & kSpriteStateShown);
    EXPECT_FALSE(Object(n)->header.flags2 & kObject2TextHidden);
    EXPECT_EQ(T(n).shownParagraph, 0);
    EXPECT_EQ(Own(n), u"Alpha");
    EXPECT_EQ(S(n).flashInterval, 400);
    EXPECT_EQ(S(n).flashCountdown, 400);
    EXPECT_GE(displays, 1);
    // Elsewhere: a second object.
    Object(n)->header.x = 51;
    Run(-12);
    EXPECT_EQ(ObjectsOf(kLoose).size(), 2u);
}

TEST_F(TextRoutinesTest, PlacingOverAQualifierPlacesInEachDefinition) {
    StartWith({TextAction(82, {At(kPagesX, kPagesY), Short(kParagraphConstant, 1), Long(2, 300)}, kTextQualifier)});
    Run();
    // Pages stands there already: it is reused; Loose gets an object of its own.
    EXPECT_EQ(ObjectsOf(kPages), std::vector<int>{kPagesSlot});
    EXPECT_EQ(T(kPagesSlot).shownParagraph, 1);
    EXPECT_EQ(Own(kPagesSlot), u"Two");
    const std::vector<int> loose = ObjectsOf(kLoose);
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(Own(loose[0]), u"Beta");
    // No single object: no flashing.
    EXPECT_EQ(S(kPagesSlot).flashInterval, 0);
    EXPECT_EQ(S(loose[0]).flashInterval, 0);
}

// --- the question ---

// The question's parameter, a create parameter: an absolute place, then the
// definition value (no frame item) and the object info.
quillwriters::EventParameterFields AskAt(int16_t x, int16_t y) {
    PositionFields f;
    f.x = x;
    f.y = y;
    Bytes data = PositionBytes(f);
    const Bytes stored = Shorts({-1, static_cast<int16_t>(kAsk), 0, 0});
    data.insert(data.end(), stored.begin(), stored.end());
    return Param(9, data);
}

class QuestionRoutinesTest : public TextCounterTest {
protected:
    static EventGroupFields On(int16_t condition, std::vector<quillwriters::EventParameterFields> parameters, int32_t tag) {
        EventGroupFields g;
        g.conditions = {Action(kAsk, condition, std::move(parameters), kQuestionType)};
        g.actions = {Tag(tag)};
        return g;
    }
    void StartQuestions() {
        StartFrame({[] {
                        EventGroupFields g;
                        g.conditions = {SystemItem(kGroupTrigger)};
                        g.actions = {Action(kAsk, 80, {AskAt(20, 30)}, kQuestionType)};
                        return g;
                    }(),
                    [] {
                        EventGroupFields g;
                        g.conditions = {SystemItem(-12), Action(kAsk, -83, {Expression("2")}, kQuestionType)};
                        g.actions = {Tag(2)};
                        return g;
                    }(),
                    On(-81, {}, 81), On(-82, {}, 82), On(-83, {Expression("1")}, 1), On(-83, {Expression("2")}, 2)});
    }
    // Posts clicks down the question's column from its top (first: the first
    // answer is the one chosen) or up from below it (the last answer), each
    // press released at its place; presses beside the answers do nothing.
    void ClickAnswer(int n, bool first) {
        const ObjectHeader& h = Object(n)->header;
        const int32_t x = h.x - rh_->scrollX + 40;  // inside the buttons for any face up to 25 pixels wide
        for (int32_t k = 0; k < 300; ++k) {
            const int32_t y = h.y - rh_->scrollY + (first ? k : 299 - k);
            const intptr_t at = static_cast<intptr_t>((x & 0xFFFF) | (y << 16));
            plat::PostMessage(app_->frameWindow, plat::msg::LButtonDown, 0, at);
            plat::PostMessage(app_->frameWindow, plat::msg::LButtonUp, 0, at);
        }
    }
    // Takes away the clicks the question left.
    static void Drain() {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {}
    }
};

TEST_F(QuestionRoutinesTest, AskingMakesTheQuestionOnTheTopLayer) {
    StartQuestions();
    Run();
    const std::vector<int> asked = ObjectsOf(kAsk);
    ASSERT_EQ(asked.size(), 1u);
    const ObjectHeader& h = Object(asked[0])->header;
    EXPECT_EQ(h.type, kQuestionType);
    EXPECT_EQ(h.x, 20);
    EXPECT_EQ(h.y, 30);
    EXPECT_EQ(h.layer, 1);
    EXPECT_EQ(h.frameItem, -1);
}

TEST_F(QuestionRoutinesTest, AParameterTooShortAsksNothing) {
    PositionFields f;
    StartFrame({[&] {
        EventGroupFields g;
        g.conditions = {SystemItem(kGroupTrigger)};
        g.actions = {Action(kAsk, 80, {Param(16, PositionBytes(f))}, kQuestionType)};  // a position alone
        return g;
    }()});
    Run();
    EXPECT_TRUE(ObjectsOf(kAsk).empty());
}

TEST_F(QuestionRoutinesTest, TheAnswerConditionComparesTheRunHeadersAnswer) {
    StartQuestions();
    for (const auto& [answer, log] : {std::pair{2, "2"}, std::pair{1, ""}, std::pair{0, ""}}) {
        rh_->questionAnswer = answer;
        EXPECT_EQ(Run(-12), log) << answer;
    }
}

TEST_F(QuestionRoutinesTest, TheQuestionRaisesItsConditions) {
    StartQuestions();
    Run();
    const std::vector<int> asked = ObjectsOf(kAsk);
    ASSERT_EQ(asked.size(), 1u);
    ObjectRecord* question = Object(asked[0]);
    // B is flagged right: -81 at once, then the queued -83 with answer 2.
    ClickAnswer(asked[0], false);
    Log().clear();
    HandleQuestionObject(question);
    Drain();
    EXPECT_EQ(rh_->questionAnswer, 2);
    EXPECT_EQ(Joined(Log()), "81");
    Log().clear();
    FlushDeferredEvents();
    EXPECT_EQ(Joined(Log()), "2");
    // A is not: -82, then -83 with answer 1.
    ClickAnswer(asked[0], true);
    Log().clear();
    HandleQuestionObject(question);
    Drain();
    FlushDeferredEvents();
    EXPECT_EQ(rh_->questionAnswer, 1);
    EXPECT_EQ(Joined(Log()), "82 1");
}

} // namespace
