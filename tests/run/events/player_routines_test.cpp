// The player object's routines on a frame started the real way
// (input_fixture.h: its window active, so that keys reach the players), ticks
// run on the virtual clock. Logging actions in system action cells 1 to 3
// (empty routines otherwise) note which group ran; the score object of the
// frame (slot 5) stands for a player's score object.
#include <cstring>
#include <string>

#include "platform/window/joystick.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/player_routines.h"
#include "tests/run/events/input_fixture.h"

namespace {

using namespace inputtest;

constexpr int16_t kPlayer = -7;
constexpr int16_t kMaskCode = 17;    // an s16 input mask
constexpr int16_t kKeyCode = 14;     // an s16 virtual-key code
constexpr int kScoreSlot = 5;

std::string Text(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

template <int N> void LogAction(EventItem) { Log().push_back(std::string(1, static_cast<char>('a' + N - 1))); }

EventItemFields PlayerItem(int16_t number, int16_t player, std::vector<quillwriters::EventParameterFields> parameters = {},
                           bool negated = false) {
    EventItemFields i;
    i.type = kPlayer;
    i.number = number;
    i.objectInfo = static_cast<uint16_t>(player);
    i.flags2 = negated ? 1 : 0;
    i.parameters = std::move(parameters);
    return i;
}
quillwriters::EventParameterFields Mask(int16_t mask) { return Param(kMaskCode, Shorts({mask})); }

int displays = 0;
intptr_t CountingDisplay(ObjectRecord*) {
    ++displays;
    return 0;
}

class PlayerRoutinesTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        SetRoutine(kSystem, 1, LogAction<1>);
        SetRoutine(kSystem, 2, LogAction<2>);
        SetRoutine(kSystem, 3, LogAction<3>);
        displays = 0;
    }
    void TearDown() override {
        plat::ResetInputState();
        InputTest::TearDown();
    }
    // Starts the frame; both players play by keyboard: player 1 with the
    // arrows and A, S, D, F, player 2 with I, K, J, L and Q, W, E, R.
    void StartPlayers(std::vector<EventGroupFields> groups = {ScriptGroup()}) {
        StartInput(std::move(groups));
        if (HasFatalFailure()) return;
        ASSERT_NE(app_->playerControls, nullptr);
        ASSERT_NE(app_->scores, nullptr);
        ASSERT_NE(app_->lives, nullptr);
        const uint16_t keys[2][8] = {{plat::vk::Up, plat::vk::Down, plat::vk::Left, plat::vk::Right, 'A', 'S', 'D', 'F'},
                                     {'I', 'K', 'J', 'L', 'Q', 'W', 'E', 'R'}};
        for (int p = 0; p < 2; ++p) {
            app_->playerControls->controlTypes[p] = kControlKeyboard;
            std::memcpy(app_->playerControls->keys[p], keys[p], sizeof keys[p]);
        }
        rh_->playerCountMask = PlayerCountMask(2);
    }
    // A player item held apart, for direct calls.
    EventItem HeldPlayer(int16_t number, int16_t player, std::vector<quillwriters::EventParameterFields> parameters = {},
                         bool negated = false) {
        EventGroupFields g;
        EventItemFields i = PlayerItem(number, player, std::move(parameters), negated);
        (number < 0 ? g.conditions : g.actions).push_back(i);
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        return EventItem{held_.back().data() + 16, number < 0};
    }
    void Act(int16_t number, int16_t player, std::vector<quillwriters::EventParameterFields> parameters = {}) {
        DispatchAction(HeldPlayer(number, player, std::move(parameters)));
    }
    bool Polled(int16_t number, int16_t player, std::vector<quillwriters::EventParameterFields> parameters = {},
                bool negated = false) {
        return DispatchPolledCondition(HeldPlayer(number, player, std::move(parameters), negated));
    }
    // The value of the player expression (its argument's tokens after it).
    ValueRecord Expression(int16_t number, int16_t player, std::vector<Bytes> arguments = {}) {
        std::vector<Bytes> tokens = {quillwriters::Token(kPlayer, number, Shorts({player, 0}))};
        if (!arguments.empty()) {
            tokens.insert(tokens.end(), arguments.begin(), arguments.end());
            tokens.push_back(quillwriters::CloseToken());
        }
        const Bytes data = quillwriters::ExpressionData(tokens);
        Bytes record(4);
        StoreLE16(record.data(), static_cast<uint16_t>(4 + data.size()));
        StoreLE16(record.data() + 2, 22);
        record.insert(record.end(), data.begin(), data.end());
        held_.push_back(record);
        return *EvaluateParameterValue(held_.back().data());
    }
    int32_t Score(int p) { return ~app_->scores[p]; }
    int32_t Lives(int p) { return ~app_->lives[p]; }
    // One tick 20 ms after the previous one; what the groups logged.
    std::string TickPlayers() {
        Log().clear();
        clock_.Advance(20);
        RunTick();
        return Joined(Log());
    }
    CounterBlock& ScoreObject() { return *CounterBlockOf(Object(kScoreSlot)); }
};

// The score and lives actions on the plain values: wrapping additions, a
// difference below 0 gives 0, an expression's double truncated and a string 0.
TEST_F(PlayerRoutinesTest, ScoreAndLivesArithmetic) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int16_t kSetScore = 0, kAddScore = 4, kSubtractScore = 6, kSetLives = 1, kAddLives = 5, kSubtractLives = 7;
    const struct {
        int16_t action;
        int32_t before;
        const char* n;
        int32_t after;
    } cases[] = {
        {kSetScore, 3, "42", 42},
        {kSubtractScore, 3, "10", 0},
        {kAddScore, 3, "-10", -7},
        {kAddScore, INT32_MAX, "1", INT32_MIN},
        {kSubtractScore, -5, "10", 0},
        {kSubtractScore, INT32_MIN, "1", INT32_MAX},   // the 32-bit difference
        {kSubtractScore, 3, "-4", 7},
        {kAddScore, 3, "2.9", 5},
        {kSetScore, 3, "\"text\"", 0},
        {kSetLives, 2, "5", 5},
        {kAddLives, 2, "1", 3},
        {kSubtractLives, 7, "5", 2},
        {kAddLives, INT32_MAX, "2", INT32_MIN + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + " " + c.n);
        const bool lives = c.action == kSetLives || c.action == kAddLives || c.action == kSubtractLives;
        int32_t* word = lives ? &app_->lives[1] : &app_->scores[1];
        *word = ~c.before;
        Act(c.action, 1, {picktest::Expression(c.n)});
        EXPECT_EQ(~*word, c.after);
        EXPECT_EQ(rh_->deferredEvents, nullptr);
    }
}

// Lives that reach 0 raise condition -5 once, after the event that set them
// (the deferred queue); setting 0 again, or adding 0, does nothing.
TEST_F(PlayerRoutinesTest, LivesAtZeroRaiseNoMoreLivesAfterThePass) {
    StartPlayers({GroupOf({SystemItem(kTrigger)}, {PlayerItem(1, 0, {picktest::Expression("0")}), SystemItem(1)}),
                  GroupOf({SystemItem(-11)}, {PlayerItem(7, 0, {picktest::Expression("5")}), SystemItem(2)}),
                  GroupOf({SystemItem(-12)}, {PlayerItem(5, 0, {picktest::Expression("0")}), SystemItem(2)}),
                  GroupOf({PlayerItem(-5, 0)}, {SystemItem(3)})});
    ASSERT_FALSE(HasFatalFailure());
    app_->lives[0] = ~2;
    EXPECT_EQ(Raise(kTrigger), "a");
    EXPECT_EQ(Lives(0), 0);
    ASSERT_NE(rh_->deferredEvents, nullptr);
    EXPECT_EQ(rh_->deferredEvents->next, nullptr);
    EXPECT_EQ(rh_->deferredEvents->sourceId, 0);
    Log().clear();
    FlushDeferredEvents();
    EXPECT_EQ(Joined(Log()), "c");
    // Again at 0: nothing changes, nothing is queued.
    EXPECT_EQ(Raise(kTrigger), "a");
    EXPECT_EQ(rh_->deferredEvents, nullptr);
    // 5 from 3: 0, queued; adding 0 to 0 queues nothing more.
    app_->lives[0] = ~3;
    EXPECT_EQ(Raise(-11), "b");
    EXPECT_EQ(Lives(0), 0);
    EXPECT_EQ(Raise(-12), "b");
    ASSERT_NE(rh_->deferredEvents, nullptr);
    EXPECT_EQ(rh_->deferredEvents->next, nullptr);
    Log().clear();
    FlushDeferredEvents();
    EXPECT_EQ(Joined(Log()), "c");
    // The condition itself, both forms.
    EXPECT_TRUE(Polled(-5, 0));
    app_->lives[0] = ~1;
    EXPECT_FALSE(Polled(-5, 0));
}

// A score change is shown at once by the score objects of that player only,
// redrawn only when their value changes; lives objects are not score objects.
TEST_F(PlayerRoutinesTest, ScoreObjectsOfThePlayerShowTheChangeAtOnce) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    ObjectRecord* z = Object(kScoreSlot);
    ASSERT_EQ(z->header.type, kObjectScore);
    ScoreObject().player = 2;
    z->header.displayRoutine = CountingDisplay;
    app_->scores[1] = ~100;
    ScoreObject().value.integer = ~100;
    Act(4, 1, {picktest::Expression("25")});
    EXPECT_EQ(ScoreObject().value.type, kValueInteger);
    EXPECT_EQ(~ScoreObject().value.integer, 125);
    EXPECT_EQ(displays, 1);
    // The same score again: no redraw.
    Act(0, 1, {picktest::Expression("125")});
    EXPECT_EQ(displays, 1);
    // Player 1's score, and lives of player 2, leave the object alone.
    Act(0, 0, {picktest::Expression("7")});
    Act(1, 1, {picktest::Expression("9")});
    EXPECT_EQ(~ScoreObject().value.integer, 125);
    EXPECT_EQ(displays, 1);
    // A double value is read truncated toward zero: the stored word of 125
    // (-126) with a fraction is the same word.
    ScoreObject().value.type = kValueDouble;
    ScoreObject().value.real = static_cast<double>(~125) - 0.5;
    UpdatePlayerCounters(1, kObjectScore, ~125);
    EXPECT_EQ(ScoreObject().value.type, kValueDouble);
    EXPECT_EQ(displays, 1);
    UpdatePlayerCounters(1, kObjectScore, ~126);
    EXPECT_EQ(ScoreObject().value.type, kValueInteger);
    EXPECT_EQ(~ScoreObject().value.integer, 126);
    EXPECT_EQ(displays, 2);
}

// Players outside 0 to 3 (4 and -1): no action changes anything, every
// condition is false (negated too), and the expressions answer 0 or "".
TEST_F(PlayerRoutinesTest, PlayersOutsideTheFourChangeNothing) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    app_->lives[0] = ~0;   // a player with no lives
    rh_->playerInputs[0] = 0xFF;
    rh_->changedInputs[0] = 0xFF;
    std::memcpy(app_->playerNames[0], u"Ann", 8);
    auto snapshot = [&] {
        std::string s(reinterpret_cast<const char*>(app_->scores), 16);
        s.append(reinterpret_cast<const char*>(app_->lives), 16);
        s.append(reinterpret_cast<const char*>(app_->playerControls), sizeof(PlayerControls));
        s.append(reinterpret_cast<const char*>(app_->playerNames), sizeof app_->playerNames);
        s.append(reinterpret_cast<const char*>(&rh_->inputMask), 4);
        return s;
    };
    for (int16_t player : {4, -1}) {
        SCOPED_TRACE(player);
        const std::string before = snapshot();
        for (int16_t action = 0; action <= 7; ++action) Act(action, player, {picktest::Expression("1")});
        Act(8, player, {picktest::Expression("0")});
        Act(9, player, {picktest::Expression("0"), Key('Z')});
        Act(10, player, {picktest::Expression("\"Bob\"")});
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(rh_->deferredEvents, nullptr);
        for (bool negated : {false, true}) {
            EXPECT_FALSE(Polled(-1, player, {}, negated));
            EXPECT_FALSE(Polled(-2, player, {Comparison(kCompareGreaterOrEqual, "-2147483647")}, negated));
            EXPECT_FALSE(Polled(-3, player, {Comparison(kCompareGreaterOrEqual, "-2147483647")}, negated));
            EXPECT_FALSE(Polled(-4, player, {Mask(0)}, negated));
            EXPECT_FALSE(Polled(-5, player, {}, negated));
            EXPECT_FALSE(Polled(-6, player, {Mask(0)}, negated));
        }
        rh_->sourceId = player;
        rh_->currentValue = 0xFF;
        EXPECT_FALSE(DispatchTriggerCondition(HeldPlayer(-4, player, {Mask(0)}), nullptr));
        for (int16_t number : {0, 1, 2}) {
            const ValueRecord v = Expression(number, player);
            EXPECT_EQ(v.type, kValueInteger);
            EXPECT_EQ(v.integer, 0);
        }
        for (const ValueRecord& v : {Expression(3, player, {quillwriters::IntegerToken(0)}), Expression(4, player)}) {
            EXPECT_EQ(v.type, kValuePointer);
            EXPECT_EQ(Text(GetValueString(&v)), "");
        }
    }
}

// Score and lives compared with a parameter, and read back by expressions 0 and 1.
TEST_F(PlayerRoutinesTest, ComparisonsAndExpressionsOfScoreAndLives) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    app_->scores[2] = ~1250;
    app_->lives[2] = ~3;
    EXPECT_TRUE(Polled(-2, 2, {Comparison(kCompareEqual, "1250")}));
    EXPECT_FALSE(Polled(-2, 2, {Comparison(kCompareGreater, "1250")}));
    EXPECT_TRUE(Polled(-3, 2, {Comparison(kCompareLower, "4")}));
    EXPECT_FALSE(Polled(-3, 2, {Comparison(kCompareDifferent, "3")}));
    EXPECT_FALSE(Polled(-1, 2));
    EXPECT_FALSE(DispatchTriggerCondition(HeldPlayer(-1, 2), nullptr));
    EXPECT_EQ(Expression(0, 2).integer, 1250);
    EXPECT_EQ(Expression(1, 2).integer, 3);
}

// Input devices: 0 is the keyboard (read back as 0), a joystick that is not
// there falls back to the keyboard, one that is stays; 5 and -1 change nothing.
TEST_F(PlayerRoutinesTest, InputDevices) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    const plat::JoystickCaps caps;
    plat::SetScriptedJoystick(1, caps, {});
    const struct {
        const char* n;
        uint16_t device;
        int32_t expression;
    } cases[] = {
        {"2", 2, 2},      // joystick 2 (id 1) is there
        {"0", 5, 0},      // the keyboard
        {"3", 5, 0},      // no third joystick
        {"2", 2, 2},
        {"5", 2, 2},      // out of range: unchanged
        {"-1", 2, 2},
        {"1", 5, 0},      // no first joystick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Act(8, 3, {picktest::Expression(c.n)});
        EXPECT_EQ(app_->playerControls->controlTypes[3], c.device);
        EXPECT_EQ(Expression(2, 3).integer, c.expression);
    }
}

// Control keys by slot, and their display names (expression 3): slots
// outside 0 to 7 change nothing and name nothing; a block that cannot be
// allocated names nothing either. The result is a string in every case.
TEST_F(PlayerRoutinesTest, ControlKeysAndTheirNames) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    Act(9, 1, {picktest::Expression("0"), Key(plat::vk::F1 + 4)});
    Act(9, 1, {picktest::Expression("7"), Key('W')});
    Act(9, 1, {picktest::Expression("6.5"), Key('X')});   // slot 6
    const PlayerControls before = *app_->playerControls;
    Act(9, 1, {picktest::Expression("8"), Key('Y')});
    Act(9, 1, {picktest::Expression("-1"), Key('Y')});
    EXPECT_EQ(std::memcmp(&before, app_->playerControls, sizeof before), 0);
    EXPECT_EQ(app_->playerControls->keys[1][0], plat::vk::F1 + 4);
    EXPECT_EQ(app_->playerControls->keys[1][6], 'X');
    EXPECT_EQ(app_->playerControls->keys[1][7], 'W');
    const struct {
        int32_t slot;
        const char* name;
    } cases[] = {{-1, ""}, {0, "F5"}, {7, "W"}, {8, ""}, {4, "Q"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const ValueRecord v = Expression(3, 1, {quillwriters::IntegerToken(c.slot)});
        EXPECT_EQ(v.type, kValuePointer);
        EXPECT_EQ(Text(GetValueString(&v)), c.name);
    }
    FailEngineAllocations(1);
    const ValueRecord v = Expression(3, 1, {quillwriters::IntegerToken(7)});
    EXPECT_EQ(v.type, kValuePointer);
    EXPECT_EQ(Text(GetValueString(&v)), "");
    EXPECT_EQ(rh_->expressionLevel, 0);
}

// Names: cut to 99 characters; a value that is not a string gives the empty
// name; expression 4 answers the stored name.
TEST_F(PlayerRoutinesTest, PlayerNames) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    const std::string longName(150, 'n');
    Act(10, 2, {picktest::Expression("\"" + longName + "\"")});
    EXPECT_EQ(Text(app_->playerNames[2]), longName.substr(0, 99));
    const ValueRecord v = Expression(4, 2);
    EXPECT_EQ(v.type, kValuePointer);
    EXPECT_EQ(GetValueString(&v), app_->playerNames[2]);   // the stored name itself
    Act(10, 2, {picktest::Expression("\"Ann\"")});
    EXPECT_EQ(Text(app_->playerNames[2]), "Ann");
    Act(10, 2, {picktest::Expression("12")});
    EXPECT_EQ(Text(app_->playerNames[2]), "");
}

// Condition -4 on the ticks: a fire newly pressed raises it in the trigger
// form once for each player whose inputs changed (source identifier the
// player, event parameter 1 its changed bits); other changes evaluate it once
// polled (the bits both held and changed); an unchanged tick raises nothing.
TEST_F(PlayerRoutinesTest, InputConditionTriggeredAndPolledByTheTick) {
    StartPlayers({GroupOf({PlayerItem(-4, 0, {Mask(0x01)})}, {SystemItem(1)}),
                  GroupOf({PlayerItem(-4, 0, {Mask(0x10)})}, {SystemItem(2)}),
                  GroupOf({PlayerItem(-4, 1, {Mask(0x10)})}, {SystemItem(3)})});
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        std::vector<std::pair<uint32_t, bool>> keys;
        const char* log;
    } steps[] = {
        {{}, ""},
        {{{plat::vk::Up, true}}, "a"},                      // polled: up pressed
        {{}, ""},                                           // held: unchanged
        {{{'A', true}}, "b"},                               // player 1's fire: triggered for player 1
        {{{plat::vk::Up, false}, {'Q', true}}, "a c"},      // triggered for both: player 1's up changed
        {{{'A', false}}, ""},                               // a release: polled, nothing held and changed
        {{{'Q', false}, {plat::vk::Up, true}}, "a"},        // polled
        {{{plat::vk::Up, false}}, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        for (const auto& [key, down] : steps[i].keys) plat::InjectKey(key, down);
        EXPECT_EQ(TickPlayers(), steps[i].log);
    }
    // Event parameter 1 and the source identifier of the last trigger form.
    plat::InjectKey('A', true);
    TickPlayers();
    EXPECT_EQ(rh_->sourceId, 0);
    EXPECT_EQ(rh_->currentValue, 0x10);
}

// Condition -6 tests the bits held, and applies its negation: a negated one
// is true when any bit of the mask is not held. Masks compare as 16-bit words.
TEST_F(PlayerRoutinesTest, KeysHeldAndTheirNegation) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    rh_->playerInputs[1] = 0x11;
    const struct {
        int16_t mask;
        bool held;
    } cases[] = {{0x11, true}, {0x01, true}, {0x13, false}, {0x02, false}, {0x100, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Polled(-6, 1, {Mask(c.mask)}), c.held);
        EXPECT_EQ(Polled(-6, 1, {Mask(c.mask)}, true), !c.held);
        EXPECT_EQ(DispatchTriggerCondition(HeldPlayer(-6, 1, {Mask(c.mask)}, true), nullptr), !c.held);
    }
    // Only -6 looks at the negation: a negated -5 answers as it is.
    app_->lives[1] = ~0;
    EXPECT_TRUE(Polled(-5, 1, {}, true));
}

// Ignoring a player's controls: the tick reads no input for that player
// (conditions and movements see nothing) until the controls are restored.
TEST_F(PlayerRoutinesTest, IgnoredControlsUntilRestored) {
    StartPlayers();
    ASSERT_FALSE(HasFatalFailure());
    plat::InjectKey(plat::vk::Left, true);
    plat::InjectKey('J', true);
    TickPlayers();
    EXPECT_EQ(rh_->playerInputs[0], kInputLeft);
    Act(2, 0);
    EXPECT_EQ(rh_->inputMask, 0xFFFFFF00u);
    TickPlayers();
    EXPECT_EQ(rh_->playerInputs[0], 0);
    EXPECT_EQ(rh_->playerInputs[1], kInputLeft);
    EXPECT_FALSE(Polled(-6, 0, {Mask(kInputLeft)}));
    Act(3, 0);
    EXPECT_EQ(rh_->inputMask, 0xFFFFFFFFu);
    TickPlayers();
    EXPECT_EQ(rh_->playerInputs[0], kInputLeft);
    EXPECT_TRUE(Polled(-6, 0, {Mask(kInputLeft)}));
}

} // namespace
