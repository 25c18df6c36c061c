// Ink effects: the effect word that every blit, stretch, turn and text draw
// takes, its effect codes, and how many codes there are.
#pragma once

#include <cstdint>

// Bits of the ink effect word: bits 0-11 the effect code, bit 0x1000 "the
// parameter is an ARGB colour" (honoured with code 0 only).
inline constexpr uint32_t INK_EFFECT_CODE_MASK = 0xFFF;
inline constexpr uint32_t INK_EFFECT_ARGB = 0x1000;

// Effect codes. Code 0 is a plain (or colour-key) copy.
inline constexpr int32_t INK_EFFECT_SEMI_TRANSPARENT = 1;
inline constexpr int32_t INK_EFFECT_INVERTED = 2;
inline constexpr int32_t INK_EFFECT_XOR = 3;
inline constexpr int32_t INK_EFFECT_AND = 4;
inline constexpr int32_t INK_EFFECT_OR = 5;
inline constexpr int32_t INK_EFFECT_BLEND_ON_KEY = 6;
inline constexpr int32_t INK_EFFECT_NONE = 7; // no pixel rule: drawn as a plain copy
inline constexpr int32_t INK_EFFECT_AND_NOT = 8;
inline constexpr int32_t INK_EFFECT_ADD = 9;
inline constexpr int32_t INK_EFFECT_MONOCHROME = 10;
inline constexpr int32_t INK_EFFECT_SUBTRACT = 11;
inline constexpr int32_t INK_EFFECT_BLEND_EXCEPT = 12;
inline constexpr int32_t INK_EFFECT_OBJECT = 13; // the parameter is an effect object

// The kernels have a routine set for each code below INK_EFFECT_KERNEL_CODES
// but 0 and 7; a draw accepts the codes below INK_EFFECT_CODES and refuses
// the others.
inline constexpr int32_t INK_EFFECT_KERNEL_CODES = 13;
inline constexpr int32_t INK_EFFECT_CODES = 14;
