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
// The run goes on after standing still (a pause, its frame's fade-in, a
// position loaded), the pacing's last count set for it: the frame clock is
// set so that the last tick's reading stands where the period of that count
// began. The clock leaves out the whole periods the pacing skips, and the
// next tick reads one period after the last (later as it runs late in its
// period): the ticks the events count and the time the clock tells agree,
// however long the run stood and wherever in a period it stopped and went on.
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
