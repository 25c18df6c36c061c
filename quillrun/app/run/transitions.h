// The transition host: transition modules loaded from the temporary folder,
// the fades of a whole frame (states 2 and 4 of the state machine) and the
// transitions that make single objects appear and disappear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/transition_api.h"

struct Sprite;

namespace quillrun {

// --- definitions and modules ---

// The definition's fixed fields: 1, or 0 when the block is shorter than them.
int32_t ReadTransitionDefinition(const uint8_t* block, uint32_t size, TransitionDefinition* out);
// The module name a definition block gives (8-bit names widened with the
// current application's code page): 1, or 0 when the offset lies outside the
// block, the name has no terminator inside it or is empty.
int32_t TransitionModuleName(const uint8_t* block, uint32_t size, std::u16string* name);

// The module whose stored name (any extension, replaced by ".dll") is given,
// from the cache or loaded from the temporary folder; null when it cannot be
// found or loaded (a box says so) or has no CreateTransition (silently).
TransitionModuleRecord* LoadTransitionModule(std::u16string_view name);
// Unloads every cached module (at shutdown: sub-applications share them).
void FreeTransitionModules();
// The transition object of a definition block, or null.
CTransition* CreateTransitionObject(const uint8_t* block, uint32_t size);

// --- frame fades ---

// Starts the frame's fade-in (0) or fade-out (1); previousImage is the last
// image of the frame before (fade-in) or null. 1 started (state 2 or 4), 0
// not (a fade-in's frame start is completed at once).
int32_t StartFrameFade(int32_t fadeOut, cSurfaceHandle* previousImage);
// One step of the running fade: 1 keep stepping, 0 finished or interrupted.
int32_t StepTransition(ApplicationRecord* app);
// Ends the frame's fade: state 2 becomes 3 and 4 becomes 5; after a fade-in
// the frame start that waited for it is completed.
void EndTransition(ApplicationRecord* app, int32_t fadeOut);

// --- object transitions ---

// Starts the object's appearing (0) or disappearing (1) transition and keeps
// its record in the object: 1 started, 0 not.
int32_t StartObjectTransition(ObjectRecord* object, int32_t direction);
// A transition record for the object image, or null.
TransitionRecord* CreateObjectTransition(const uint8_t* block, uint32_t size, cSurfaceHandle* image,
                                         int32_t direction, int32_t transparent);
// The owner-draw step of an object's sprite during its transition; see the
// sprite callback codes. Answers what the sprite asks of its callback.
intptr_t StepObjectTransition(Sprite* sprite, int32_t code, ObjectRecord* object, TransitionRecord* record);
// The sprite callbacks of an object while its appearing or disappearing
// transition runs (the sprite's user data is the object).
intptr_t EndObjectFadeIn(Sprite* sprite, int32_t code, intptr_t argument);
intptr_t EndObjectFadeOut(Sprite* sprite, int32_t code, intptr_t argument);
// Frees the record's surfaces and transition object, and the record.
void FreeTransitionRecord(TransitionRecord* record);
// The colour function that answers the colour it is given (the shape of an
// image drawn in one colour).
uint32_t PassThroughCallback(uint32_t destination, uint32_t source, uintptr_t colour);
void DeleteSurfaceHandle(cSurfaceHandle* handle);

} // namespace quillrun
