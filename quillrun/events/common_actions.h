// The common actions: numbers 0 to 81 of the actions of the object types
// (2 to 9 and the extension types), which move, turn, animate, show, hide,
// destroy and shoot objects, change their alterable values, strings and
// flags, and drive their movements; and the active object's own actions 80 to
// 89 (pastes into the background, z-order, colour and frame replacement,
// scale and angle). Every routine but the empty ones starts with the action
// prologue (ActionObject) and works on the one object it gives.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/dispatch.h"

namespace quillrun {

// Fills the common action table's rows of this family and the active
// object's own actions (rows 6 and 10, the ink effects, the fonts and layers,
// and the per-object loops are installed by their own parts).
void InstallCommonActions();

// Whether the routine is one of the engine's actions whose effects are known:
// it writes no program bytes and no routine cells, and the module code it may
// reach (a movement module told of a new position) runs as an UntrustedCall.
// The event engine runs other routines as untrusted calls.
// Actions 2 and 3: the x / the y of the action's object := the value.
void ActSetX(EventItem action);
void ActSetY(EventItem action);
inline bool IsKnownAction(ActionRoutine routine) { return routine == ActSetX || routine == ActSetY; }

// The direction (0 right, 8 up, 16 left, 24 down) of a vector (y downwards):
// the axes exactly, else the first row of the slope table whose threshold
// |dx| x 256 / |dy| reaches, mirrored into the vector's quadrant.
int32_t DirectionFromVector(int32_t dx, int32_t dy);

// The shot of actions 29 and 30: the projectile of the shoot parameter's data
// created at (x, y) in the direction, launched by the physics engine's
// movement (type 13) attached to the shooter, selected for the event's
// following actions; the shooter plays its shooting animation (6) once.
void ShootObject(EventItem action, ObjectRecord* shooter, int32_t x, int32_t y, int32_t direction);

// The X and Y scales and the quality flag (bit 3 of the sprite state word);
// unchanged values do nothing; else the size and hot spot come from the bank
// (not for an object being destroyed) and the changed flag is set.
void SetObjectScale(ObjectRecord* object, int32_t quality, float scaleX, float scaleY);

// The completion routine of action 25: one pair of the collected objects
// exchanges places, drawn with the run's generator.
void SwapPositionsCallback();

// Grows the values to `count` (new ones integer 0); false when the array
// cannot grow (or `count` passes the runtime's limit of 1,048,576 values).
bool GrowAlterableValues(AlterableValuesBlock* block, int64_t count);
// Alterable value `number` := a copy of the value (a string is copied into
// text of its own; the old string is freed after the copy). False, and the
// value left as it was, when the copy cannot be made.
bool StoreAlterableValue(ValueRecord* slot, const ValueRecord* value);

// The angle of a physics movement's inner object is set through the module
// instance's request with this code and the bits of a float.
inline constexpr int32_t kMovementRequestSetAngle = 0x2D00;

} // namespace quillrun
