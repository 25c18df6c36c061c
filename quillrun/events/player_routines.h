// The player object (type -7, no instances): the four players' scores,
// lives, input devices, control keys and names, their control masks, and the
// tests of their inputs; also the player pass of the game tick, which raises
// the input condition (-4) when some player's inputs changed.
//
// A condition or action names its player (0 to 3) in the item's object-info
// field, an expression token in its first data word. Scores and lives are the
// application's, held complemented; a change is pushed at once to the score
// (type 5) or lives (type 6) objects of that player. The control masks are
// the bytes of the run header's input mask, one per player. Player numbers
// outside 0 to 3 change nothing: actions do nothing, conditions are false,
// expressions answer 0 or the empty string.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

inline constexpr int16_t kTypePlayer = -7;
inline constexpr int32_t kPlayerNameLength = 100;   // units, the terminator included
// Units of the block a key name is written into.
inline constexpr int32_t kKeyNameCapacity = 102;

// Fills the player type's cells.
void InstallPlayerRoutines();

// The player pass of a tick whose inputs changed (the run header's changed
// bytes): when some player newly pressed a fire button, the player list of
// condition -4 in the trigger form once for each player whose byte changed
// (source identifier the player, event parameter 1 its changed byte);
// otherwise that list once in the polled form. Nothing when no byte changed.
void RaisePlayerEvents();

// Shows a player's new score (type 5) or lives (type 6) on that player's
// objects of the type, in slot order: each whose value differs from the
// stored (complemented) word takes it and is redrawn at once.
void UpdatePlayerCounters(int32_t player, int16_t type, int32_t stored);

// Actions 0 to 10.
void ActSetScore(EventItem action);
void ActSetLives(EventItem action);
void ActIgnoreControls(EventItem action);
void ActRestoreControls(EventItem action);
void ActAddToScore(EventItem action);
void ActAddToLives(EventItem action);
void ActSubtractFromScore(EventItem action);
void ActSubtractFromLives(EventItem action);
void ActSetInputDevice(EventItem action);
void ActSetControlKey(EventItem action);
void ActSetPlayerName(EventItem action);

// Conditions -2 to -6 (-1 is false in both forms). Only -6 applies the
// item's negation.
bool CndCompareScore(EventItem condition, ObjectRecord* trigger);
bool CndCompareLives(EventItem condition, ObjectRecord* trigger);
bool CndPlayerKeyPressed(EventItem condition, ObjectRecord* trigger);        // trigger form
bool CndPlayerKeyPressedPolled(EventItem condition, ObjectRecord* trigger);
bool CndNoMoreLives(EventItem condition, ObjectRecord* trigger);
bool CndPlayerKeysHeld(EventItem condition, ObjectRecord* trigger);

// Expressions 0 to 4.
void ExpScore();
void ExpLives();
void ExpInputDevice();
void ExpControlKeyName();
void ExpPlayerName();

} // namespace quillrun
