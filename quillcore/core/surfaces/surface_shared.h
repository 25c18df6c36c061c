// One-line bodies that the library exports under many ordinals and that fill
// virtual slots of several classes. Each takes the object first, as every
// member does; bodies that never look at it take it untyped.
#pragma once

#include <cstdint>

class cSurfaceImplementation;

void NoOperation(void* self);
void IgnoreOneArgument(void* self, intptr_t);
void IgnoreTwoArguments(void* self, intptr_t, intptr_t);
void IgnoreThreeArguments(void* self, intptr_t, intptr_t, intptr_t);
int32_t AnswerZero(void* self);
int32_t AnswerOne(void* self);
int32_t AnswerMinusOne(void* self);
int32_t AnswerMaxCount(void* self); // 0x1FFFFFFF
void* AnswerObject(void* self);
int32_t AnswerZeroOneArgument(void* self, intptr_t);
int32_t AnswerZeroTwoArguments(void* self, intptr_t, intptr_t);
int32_t AnswerZeroThreeArguments(void* self, intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroFourArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroSixArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroTenArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroElevenArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroTwelveArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
int32_t AnswerZeroThirteenArguments(void* self, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// The object's first 32-bit word.
uint32_t GetFirstWord(const void* self);
// A colour word of 0 becomes 8 (nearly black, so that it is not the usual
// transparent colour).
void AvoidBlackColour(uint32_t* colour);

// Field bodies of the surface record; "field n" counts the 32-bit fields after
// the virtual table: 1 width, 2 height, 3 clip left, 4 clip top, 5 clip right.
int32_t Surface_GetFirstField(cSurfaceImplementation* self);
void Surface_SetFirstField(cSurfaceImplementation* self, int32_t value);
int32_t Surface_FourthMinusFifthField(cSurfaceImplementation* self);
void Surface_SetThirdAndFourthFields(cSurfaceImplementation* self, int32_t third, int32_t fourth);
void Surface_SetFifthField(cSurfaceImplementation* self, int32_t value);
uint8_t* Surface_GetAlphaRow0(cSurfaceImplementation* self);
int32_t Surface_HasAlphaPlane(cSurfaceImplementation* self);
// Slot 20 (LockBuffer), then the first row.
uint8_t* Surface_LockFirstRow(cSurfaceImplementation* self);
int32_t Surface_GetRowStep(cSurfaceImplementation* self);
// Slot 21 (UnlockBuffer).
void Surface_CallUnlockBuffer(cSurfaceImplementation* self);
