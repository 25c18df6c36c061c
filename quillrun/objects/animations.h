// Animations of active objects: the definition's animation table and its
// preparation, the per-tick animation step, the appearing and disappearing
// animations and the animated destruction of objects.
//
// The table lives in the definition's data (the u16 at kDefAnimationsOffset):
// u16 reserved, u16 count, one s16 offset per animation from the table's
// start (0 or below: none). An animation is 32 s16 direction offsets from its
// own start; a direction is {u8 minimum speed, u8 maximum speed, s16 repeat
// count (0: forever), s16 loop-back frame, s16 frame count, u16 images}.
// Every read keeps to the object's definition data.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

enum : int32_t {
    kAnimationStopped = 0,
    kAnimationWalking = 1,
    kAnimationRunning = 2,
    kAnimationAppearing = 3,
    kAnimationDisappearing = 4,
};
inline constexpr int32_t kAnimationDirections = 32;

// Candidates, in order, for a missing animation 0 to 11.
inline constexpr int8_t kAnimationSubstitutes[12][4] = {
    {3, 1, 2, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}, {0, 1, 2, 0},
    {0, 1, 2, 0}, {1, 2, 0, 0}, {0, 1, 2, 0}, {1, 2, 0, 0}, {0, 1, 2, 0}, {0, 1, 2, 0},
};
// Animations whose directions keep one speed (minimum := maximum).
inline constexpr int32_t kFixedSpeedAnimations[4] = {0, 3, 4, 6};

// Object flags and run flags this part reads.
inline constexpr uint32_t kObjectKeepAnimationCounter = 0x100000;  // an animation change keeps the counter
inline constexpr uint16_t kRunNoAnimationEvents = 0x200;          // no condition -2 when an animation ends
// The definition's option word: rotation mode (direction 0's frames, turned).
inline constexpr uint16_t kOptionRotateAnimations = 0x40;

// Completes a definition's animation table in place (ObjectDefinition*):
// missing animations get the negated offset of a substitute, missing
// directions the nearest defined ones (bit 15 set), fixed-speed animations
// one speed. Running it again changes no byte.
void PrepareAnimationTable(void* definition);
// The same over a table of `size` bytes (offsets must stay inside it).
void PrepareAnimationBytes(uint8_t* table, uint32_t size);

// At creation: the animation routine and the first image.
void InitAnimation(ObjectRecord* object);
// The block back to its start, then the animation routine.
void ResetAnimation(ObjectRecord* object);
// The animation routines (ObjectExtendedHeader::animationRoutine).
intptr_t AnimationRoutine(ObjectRecord* object);
intptr_t NoAnimationRoutine(ObjectRecord* object);
intptr_t AppearingAnimationRoutine(ObjectRecord* object);
// Also the movement routine of an object being destroyed.
intptr_t DisappearingAnimationRoutine(ObjectRecord* object);
// One animation step; advance 0 only brings the shown image up to date.
void AnimateObject(ObjectRecord* object, int32_t advance);
// Destroys the object through its fade-out or its disappearing animation,
// else at once (queued).
void DestroyObjectAnimated(ObjectRecord* object);
// Service word 247: the requested animation, then the animation routine.
intptr_t SetAnimationService(ObjectRecord* object, intptr_t animation);
// True when the object's definition defines the animation.
bool AnimationDefined(ObjectRecord* object, int32_t animation);
// A loaded object: its image and box from its direction's frame.
void ShowAnimationFrame(ObjectRecord* object);

} // namespace quillrun
