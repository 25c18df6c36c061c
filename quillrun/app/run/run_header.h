// The run header of the running frame and the game tick: the reset at each
// frame start, one tick (pacing, clocks, input, objects, events, display),
// pause and resume, joysticks and mouse, the first-tick hook of a physics
// engine, the cursor, and the service routines that modules reach through the
// run header's service table.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Input bits of a player's byte.
enum : uint8_t {
    kInputUp = 0x1,
    kInputDown = 0x2,
    kInputLeft = 0x4,
    kInputRight = 0x8,
    kInputFireMask = 0xF0,
    kMouseFireLeft = 0x10,
    kMouseFireRight = 0x20,
};

// Extension identifiers and movement identifiers of a physics engine.
inline constexpr uint32_t kPhysicsEngineId = 0x42324547;

// The mask of the player count (0 to 4 players).
uint32_t PlayerCountMask(int32_t players);

void ResetRunHeader();
// One game tick: the end code, or the companion value when it is 0.
int32_t RunTick();
void PauseRun();
void ResumeRun();
// The frame clock at a tick (milliseconds since the frame started, the time
// the run stood still left out): for a top-level run, paced by periods, the
// time at which the period the tick stands for began, however late in it the
// tick runs; for a sub-application, the time now. So the ticks the events
// count and the time the clock tells agree: n ticks never span less than n
// periods of the clock, and a tick that runs late does not move the clock
// the next ticks are measured from.
uint32_t TickClock(const RunHeader* rh, const ApplicationRecord* app);
// The pacing's last count renumbered after the run stood still (a pause, its
// frame's fade-in): the frame clock moves with it by whole periods, so that
// the last tick keeps its reading and the next reads a period after it,
// however long the run stood and wherever in a period it stopped and went on.
void MovePacingCount(RunHeader* rh, int32_t lastElapsed);
// The run goes on from a tick read from a position file (its clock and the
// catch-up's ticks to run set, the pacing's last count set by the frame's
// restart): the frame clock is set so that the tick's reading stands where
// its period began.
void GoOnFromLastTick(RunHeader* rh);
// Fills the run header's service table (the words without routine stay null).
void FillServiceTable(RunHeaderServiceTable* table);

void ReadJoysticks();
bool AnyJoystickButtonDown();
void UpdateMousePosition();
void FirstTickHook();
void ShowCursorAlways();
void HideCursorAlways();
// Calls the object's display routine and marks it changed when it shows.
void CallObjectDisplayRoutine(ObjectRecord* object);

// Service words.
intptr_t SetObjectRoutine(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
void* ServiceAllocString(intptr_t ignored1, intptr_t ignored2, intptr_t size);
intptr_t ServicePause(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);
intptr_t ServiceResume(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);
intptr_t ServiceGetApplicationPath(ObjectRecord* object, intptr_t part, void* text);
intptr_t ServiceSubclassObjectWindows(ObjectRecord* object, intptr_t index, intptr_t filter);
intptr_t ServiceCallObjectRoutine(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
void* ServiceAllocTempString(intptr_t ignored1, intptr_t size, intptr_t ignored2);

} // namespace quillrun
