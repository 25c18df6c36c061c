// Stand-ins for the frame start and exit and for the objects' routine tables,
// until their work lands. They live here, not in app/base, because the
// stand-ins for frame start and exit use the run's own routines.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Loads and starts the application's next frame: 0 (the state is then 2, 3
// or 5) or an error id. The stand-in makes a frame record from the
// application header (no objects, no events), starts its objects and sets
// state 3.
int32_t BeginFrame(ApplicationRecord* app);
// Ends the frame by its end code and chooses what follows: the next frame
// (state 1), a restart (state 0) or the end (state 6).
void ProcessFrameExit(ApplicationRecord* app);

// The objects' per-type routine table and the mask tables of the first pass
// before a fade-in and of its end (pairs {mask, routine} ended by 0xFFFF).
const void* ObjectTypeRoutines();
const void* EmptyMaskTable();
const void* FirstPassMaskTable();
const void* FinishingMaskTable();
// A built-in object type's record size (0 when unknown).
int32_t BuiltInObjectSize(int16_t type);
// Whether an extension object's module takes UTF-16 strings (true for
// built-in objects and null).
bool ObjectUsesUtf16(ObjectRecord* object);

} // namespace quillrun
