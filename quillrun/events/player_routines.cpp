/*
 * Carries out the players' actions, conditions and expressions on score, lives, controls and
 * names, and raises the events of their inputs. Scores and lives are stored as the bitwise
 * complement of their plain values: readers apply ~ to the word, while ChangeScore and ChangeLives
 * write it back complemented and pass the stored word to UpdatePlayerCounters. Player numbers run
 * from 0 to 3, and ValidPlayer is asked before one is used as an index. RaisePlayerEvents leaves
 * the player and the changed bits in the run header for CndPlayerKeyPressed, whereas the polled
 * form reads the input arrays itself.
 */
#include "quillrun/events/player_routines.h"

#include <cstdlib>

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/expression_arguments.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int32_t kPlayers = 4;
constexpr int32_t kKeySlots = 8;
constexpr uint8_t kNegated = 0x01;
constexpr uint8_t kFireBits = 0xF0;
constexpr int16_t kConditionInputs = -4;
constexpr int16_t kConditionNoMoreLives = -5;
// The type goes in the low 16 bits and the condition number in the high 16, where -5 becomes
// 0xFFFB.
constexpr uint32_t kEventNoMoreLives =
    static_cast<uint16_t>(kTypePlayer) | static_cast<uint32_t>(static_cast<uint16_t>(kConditionNoMoreLives)) << 16;
constexpr uint32_t kPlayerMaskBits = 0xFF;

bool ValidPlayer(int32_t player) { return player >= 0 && player < kPlayers; }

// The player an item names (its object-info field).
int32_t ItemPlayer(const EventItem& item) { return static_cast<int16_t>(item.objectInfo()); }

// The player of the expression token being evaluated (its first data word).
int32_t TokenPlayer() {
    const uint8_t* token = CurrentToken();
    // The size stored in the token must cover the data word. The answer -1 fails ValidPlayer, so
    // the expressions fall back to 0 or an empty string.
    if (!token || LoadLE16(token + 4) < kTokenHeadSize + 2) return -1;
    return static_cast<int16_t>(LoadLE16(token + kTokenHeadSize));
}

// The item's parameter n (from 0); false when it has fewer.

// The s16 of a parameter's data; false when the record holds none.
bool ParameterWord(const EventItem& item, int n, int16_t* out) {
    EventParameter p;
    if (!ParameterOf(item, n, &p) || p.size() < kParameterHeadSize + 2) return false;
    *out = static_cast<int16_t>(LoadLE16(p.data()));
    return true;
}

// The integer of the action's first expression (a double truncated, a string 0).
bool FirstInteger(const EventItem& item, int32_t* out) {
    if (item.parameterCount() == 0) return false;
    *out = ValueToInt(EvaluateParameterValue(item.firstParameter().at));
    return true;
}

// The mask test of the input conditions, on 16-bit words.
bool HoldsMask(uint32_t bits, int16_t mask) {
    const auto m = static_cast<uint16_t>(mask);
    // All bits of the mask must be set: 0x30 holds 0x10 but not 0x50. An empty mask is always
    // held.
    return static_cast<uint16_t>(bits & m) == m;
}

// Null stands for a bad player number as well as a missing application or array, so callers test
// just the pointer. LivesWord works the same way.
int32_t* ScoreWord(int32_t player) {
    ApplicationRecord* app = CurrentApplication();
    return ValidPlayer(player) && app && app->scores ? app->scores + player : nullptr;
}
int32_t* LivesWord(int32_t player) {
    ApplicationRecord* app = CurrentApplication();
    return ValidPlayer(player) && app && app->lives ? app->lives + player : nullptr;
}
PlayerControls* Controls() {
    ApplicationRecord* app = CurrentApplication();
    return app ? app->playerControls : nullptr;
}

// Wrapping 32-bit arithmetic; a difference below 0 is 0.
int32_t Plus(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t MinusFloored(int32_t a, int32_t b) {
    // 20 - 30 gives 0. A difference that wraps past the top also ends as 0: 2147483647 - (-1)
    // wraps to a negative number.
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    return d < 0 ? 0 : d;
}

// The score actions: the new score from the plain one and the expression's integer.
template <typename Change> void ChangeScore(EventItem action, Change&& change) {
    int32_t n = 0;
    if (!FirstInteger(action, &n)) return;
    const int32_t player = ItemPlayer(action);
    int32_t* word = ScoreWord(player);
    if (!word) return;
    *word = ~change(~*word, n);
    UpdatePlayerCounters(player, kObjectScore, *word);
}

// The lives actions: nothing when the lives stay the same; lives that reach 0
// queue the no-more-lives condition, raised after the current pass.
template <typename Change> void ChangeLives(EventItem action, Change&& change) {
    int32_t n = 0;
    if (!FirstInteger(action, &n)) return;
    const int32_t player = ItemPlayer(action);
    int32_t* word = LivesWord(player);
    if (!word) return;
    const int32_t lives = change(~*word, n);
    // Setting lives that are already 0 to 0 stops here, so the no-more-lives event is not queued a
    // second time.
    if (lives == ~*word) return;
    // The event is only queued at this point, so the new lives are stored before it runs.
    // CndNoMoreLives reads the lives again then, and lives given back in the meantime make it
    // false.
    if (lives == 0) QueueDeferredEvent(RaiseSystemEventCallback, kEventNoMoreLives, 0, nullptr, player);
    *word = ~lives;
    UpdatePlayerCounters(player, kObjectLives, *word);
}

void SetControlMask(EventItem action, bool on) {
    RunHeader* rh = CurrentRunHeader();
    const int32_t player = ItemPlayer(action);
    if (!rh || !ValidPlayer(player)) return;
    // Each player owns one byte of the mask: player 2 has 0x00FF0000. A set bit lets the input
    // through, so restoring sets the byte and ignoring clears it.
    const uint32_t bits = kPlayerMaskBits << (8 * player);
    rh->inputMask = on ? rh->inputMask | bits : rh->inputMask & ~bits;
}

bool NeverTrue(EventItem, ObjectRecord*) { return false; }

} // namespace

// --- the player pass ---

void RaisePlayerEvents() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->eventProgram || rh->eventTablesMissing) return;
    bool changed = false, fire = false;
    for (int32_t i = 0; i < kPlayers; ++i) {
        changed = changed || rh->changedInputs[i] != 0;
        // A fire bit counts only if it is both down and changed. Inputs 0x10 with changes 0x10 are
        // a press; inputs 0 with changes 0x10 are a release and do not count.
        fire = fire || (rh->playerInputs[i] & rh->changedInputs[i] & kFireBits) != 0;
    }
    if (!changed) return;
    if (!fire) {
        // Without a new fire press, the list of condition -4 is evaluated once for all players,
        // and no source player or value is set for it.
        if (uint8_t* list = SystemEventList(kTypePlayer, kConditionInputs)) EvaluateEventList(list, 0);
        return;
    }
    for (int32_t i = 0; i < kPlayers; ++i) {
        // One player's fire press brings every player with a change through here, including those
        // who only moved or released something.
        if (!rh->changedInputs[i]) continue;
        rh->currentEventCode = kEventPlayerFire;
        rh->sourceId = static_cast<int16_t>(i);
        // These are the changed bits alone, without regard to whether they went down or up;
        // CndPlayerKeyPressed tests its mask against them.
        rh->currentValue = rh->changedInputs[i];
        RaiseSystemEvent(kEventPlayerFire);
    }
}

void UpdatePlayerCounters(int32_t player, int16_t type, int32_t stored) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (!o || !o->header.creationId || o->header.type != type) continue;
        CounterBlock* b = CounterBlockOf(o);
        // Counters number their players from 1, so player 0 here is 1 there.
        if (!b || b->player != player + 1) continue;
        // The counter holds the complemented word too, so the two compare directly. A counter that
        // already agrees is neither marked nor drawn again.
        const int32_t shown = b->value.type == kValueDouble ? DoubleToInt(b->value.real) : b->value.integer;
        if (shown == stored) continue;
        // The whole value is replaced, which turns a counter that held a double into an integer
        // one.
        b->value = ValueRecord{};
        b->value.type = kValueInteger;
        b->value.integer = stored;
        ObjectExtendedHeader* e = ExtendedOf(o);
        if (e) e->changed = 1;
        if (o->header.displayRoutine) o->header.displayRoutine(o);
        // Set once more so that the mark stands on return, whatever the display routine did to it.
        if (e) e->changed = 1;
    }
}

// --- actions ---

void ActSetScore(EventItem action) {
    ChangeScore(action, [](int32_t, int32_t n) { return n; });
}
void ActAddToScore(EventItem action) { ChangeScore(action, Plus); }
void ActSubtractFromScore(EventItem action) { ChangeScore(action, MinusFloored); }

void ActSetLives(EventItem action) {
    ChangeLives(action, [](int32_t, int32_t n) { return n; });
}
void ActAddToLives(EventItem action) { ChangeLives(action, Plus); }
void ActSubtractFromLives(EventItem action) { ChangeLives(action, MinusFloored); }

void ActIgnoreControls(EventItem action) { SetControlMask(action, false); }
void ActRestoreControls(EventItem action) { SetControlMask(action, true); }

void ActSetInputDevice(EventItem action) {
    int32_t n = 0;
    if (!FirstInteger(action, &n)) return;
    const int32_t player = ItemPlayer(action);
    PlayerControls* controls = Controls();
    // A negative number counts as one above 4.
    if (n < 0 || n >= kControlKeyboard || !ValidPlayer(player) || !controls) return;
    // The program's 0 means the keyboard, which is stored under its own number; ExpInputDevice
    // turns it back into 0. Numbers from kControlKeyboard up were refused above, so that value
    // cannot be given directly.
    const auto device = static_cast<uint16_t>(n == 0 ? kControlKeyboard : n);
    controls->controlTypes[player] = device;
    // ProbeJoystick takes the joystick counted from 0, so the first one is passed as 0.
    if (device >= kControlJoystick1 && device <= kControlJoystick4)
        ProbeJoystick(CurrentApplication(), player, device - kControlJoystick1);
}

void ActSetControlKey(EventItem action) {
    int32_t slot = 0;
    int16_t key = 0;
    // The slot is an evaluated expression, while the key is a plain word taken from the second
    // parameter's data.
    if (!FirstInteger(action, &slot) || !ParameterWord(action, 1, &key)) return;
    const int32_t player = ItemPlayer(action);
    PlayerControls* controls = Controls();
    if (slot < 0 || slot >= kKeySlots || !ValidPlayer(player) || !controls) return;
    controls->keys[player][slot] = static_cast<uint16_t>(key);
}

void ActSetPlayerName(EventItem action) {
    if (action.parameterCount() == 0) return;
    const ValueRecord* v = EvaluateParameterValue(action.firstParameter().at);
    // A value that is not a string clears the name instead of being turned into text.
    const char16_t* text = v->type == kValuePointer ? GetValueString(v) : u"";
    const int32_t player = ItemPlayer(action);
    ApplicationRecord* app = CurrentApplication();
    if (!ValidPlayer(player) || !app) return;
    char16_t* name = app->playerNames[player];
    int32_t n = 0;
    // Longer text is cut to leave room for the terminator. The last unit is zeroed as well, so the
    // array ends in 0 whatever it held before.
    for (; n < kPlayerNameLength - 1 && text[n]; ++n) name[n] = text[n];
    name[n] = 0;
    name[kPlayerNameLength - 1] = 0;
}

// --- conditions ---

bool CndCompareScore(EventItem condition, ObjectRecord*) {
    const int32_t* word = ScoreWord(ItemPlayer(condition));
    return word && condition.parameterCount() > 0 && CompareIntegerWithParameter(condition.at, ~*word);
}

bool CndCompareLives(EventItem condition, ObjectRecord*) {
    const int32_t* word = LivesWord(ItemPlayer(condition));
    return word && condition.parameterCount() > 0 && CompareIntegerWithParameter(condition.at, ~*word);
}

bool CndPlayerKeyPressed(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    const int32_t player = ItemPlayer(condition);
    int16_t mask = 0;
    if (!rh || !ValidPlayer(player) || !ParameterWord(condition, 0, &mask)) return false;
    // The event is raised once per changed player, so the source must be the player this condition
    // names.
    return rh->sourceId == player && HoldsMask(static_cast<uint32_t>(rh->currentValue), mask);
}

bool CndPlayerKeyPressedPolled(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    const int32_t player = ItemPlayer(condition);
    int16_t mask = 0;
    if (!rh || !ValidPlayer(player) || !ParameterWord(condition, 0, &mask)) return false;
    // Asks for both down and changed, so a key that is merely held, or has just been released,
    // does not count.
    return HoldsMask(rh->playerInputs[player] & rh->changedInputs[player], mask);
}

bool CndNoMoreLives(EventItem condition, ObjectRecord*) {
    const int32_t* word = LivesWord(ItemPlayer(condition));
    // Reads the named player's lives and not the event's source, so it gives the same answer
    // whether raised or polled.
    return word && ~*word == 0;
}

bool CndPlayerKeysHeld(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    const int32_t player = ItemPlayer(condition);
    int16_t mask = 0;
    if (!rh || !ValidPlayer(player) || !ParameterWord(condition, 0, &mask)) return false;
    // The negated form is true as soon as one key of the mask is up: with mask 0x03 and inputs
    // 0x01 the plain test fails and the negated one holds.
    return HoldsMask(rh->playerInputs[player], mask) != ((condition.flags2() & kNegated) != 0);
}

// --- expressions ---

void ExpScore() {
    const int32_t* word = ScoreWord(TokenPlayer());
    SetInteger(CurrentValue(), word ? ~*word : 0);
}

void ExpLives() {
    const int32_t* word = LivesWord(TokenPlayer());
    SetInteger(CurrentValue(), word ? ~*word : 0);
}

void ExpInputDevice() {
    const int32_t player = TokenPlayer();
    const PlayerControls* controls = Controls();
    int32_t device = ValidPlayer(player) && controls ? controls->controlTypes[player] : 0;
    if (device == kControlKeyboard) device = 0;
    SetInteger(CurrentValue(), device);
}

void ExpControlKeyName() {
    // Taken before the argument is evaluated, since the player number stands in the token current
    // on entry.
    const int32_t player = TokenPlayer();
    int32_t slot = 0;
    {
        // The inner block ends the life of the arguments object before the result is written to
        // CurrentValue.
        ExpressionArguments arguments;
        slot = arguments.NextInt();
    }
    const PlayerControls* controls = Controls();
    const char16_t* name = u"";
    if (ValidPlayer(player) && controls && slot >= 0 && slot < kKeySlots) {
        auto* block = static_cast<char16_t*>(EngineAlloc(kKeyNameCapacity * sizeof(char16_t)));
        // Once registered, the block belongs to the temporary strings and must not be freed here.
        // If registration fails it is still ours and is freed below, and the answer stays an empty
        // string.
        if (block && TryRegisterTempString(block)) {
            GetKeyDisplayName(block, kKeyNameCapacity, controls->keys[player][slot]);
            name = block;
        } else {
            std::free(block);
        }
    }
    SetString(CurrentValue(), name);
}

void ExpPlayerName() {
    const int32_t player = TokenPlayer();
    ApplicationRecord* app = CurrentApplication();
    SetString(CurrentValue(), ValidPlayer(player) && app ? app->playerNames[player] : u"");
}

void InstallPlayerRoutines() {
    // Numbers from 0 up are used twice, for these actions and for the expressions below. The
    // routines' signatures tell the two apart, so neither set replaces the other.
    SetRoutine(kTypePlayer, 0, ActSetScore);
    SetRoutine(kTypePlayer, 1, ActSetLives);
    SetRoutine(kTypePlayer, 2, ActIgnoreControls);
    SetRoutine(kTypePlayer, 3, ActRestoreControls);
    SetRoutine(kTypePlayer, 4, ActAddToScore);
    SetRoutine(kTypePlayer, 5, ActAddToLives);
    SetRoutine(kTypePlayer, 6, ActSubtractFromScore);
    SetRoutine(kTypePlayer, 7, ActSubtractFromLives);
    SetRoutine(kTypePlayer, 8, ActSetInputDevice);
    SetRoutine(kTypePlayer, 9, ActSetControlKey);
    SetRoutine(kTypePlayer, 10, ActSetPlayerName);
    SetRoutine(kTypePlayer, -1, NeverTrue, NeverTrue);
    SetRoutine(kTypePlayer, -2, CndCompareScore, CndCompareScore);
    SetRoutine(kTypePlayer, -3, CndCompareLives, CndCompareLives);
    // The one condition here with two different routines: raised, it relies on the source and
    // value RaisePlayerEvents left; polled, on the current input arrays.
    SetRoutine(kTypePlayer, kConditionInputs, CndPlayerKeyPressed, CndPlayerKeyPressedPolled);
    SetRoutine(kTypePlayer, kConditionNoMoreLives, CndNoMoreLives, CndNoMoreLives);
    SetRoutine(kTypePlayer, -6, CndPlayerKeysHeld, CndPlayerKeysHeld);
    SetRoutine(kTypePlayer, 0, ExpScore);
    SetRoutine(kTypePlayer, 1, ExpLives);
    SetRoutine(kTypePlayer, 2, ExpInputDevice);
    SetRoutine(kTypePlayer, 3, ExpControlKeyName);
    SetRoutine(kTypePlayer, 4, ExpPlayerName);
}

} // namespace quillrun
