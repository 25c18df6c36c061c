// Moving pixels between surfaces: what the software classes use around the
// blit, stretch and rotate slots, and the free functions that the library
// exports beside them.
//
// Every slot is called on the SOURCE implementation with the destination
// first. Blit parameters:
//  - blit mode: 0 opaque, 1 transparent (source pixels equal to the source's
//    transparent value are left out; a source with an alpha plane is blended
//    by it instead); 2 and above are refused;
//  - ink effect word: bits 0-11 the effect code (0-13, higher codes refused),
//    bit 0x1000 the parameter is an ARGB colour (honoured with effect 0 only);
//  - ink parameter: level, colour, ARGB colour or effect object, by effect;
//  - blit flags: bit 0 edge smoothing after the copy, bit 1 the source's alpha
//    plane is copied too (opaque mode);
//  - stretch flags: bit 0 smooth resampling, bit 1 smooth resampling with
//    transparent pixels as holes, bit 2 the alpha plane is stretched too.
#pragma once

#include <cstdint>
#include <cstring>

#include "quillcore/core/kernels/ink_effects.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/surfaces/surface.h"

// Blit flags.
constexpr uint32_t BLIT_FLAG_SMOOTH_EDGES = 0x1;
constexpr uint32_t BLIT_FLAG_COPY_ALPHA = 0x2;

// Stretch flags.
constexpr uint32_t STRETCH_FLAG_SMOOTH = 0x1;
constexpr uint32_t STRETCH_FLAG_SMOOTH_HOLES = 0x2;
constexpr uint32_t STRETCH_FLAG_ALPHA = 0x4;

// --- ink effects ---

// Effect normalisation, done once before a kernel is chosen: the effect word
// and parameter become the effect code and parameter that the kernels see
// (code 1 with the level 0-128, other codes with their parameter unchanged,
// or 0 for a plain copy). Answers false when nothing is to be drawn (an ARGB
// colour with alpha 0, a level of 128 or more). The effect code must be below
// INK_EFFECT_CODES. Code 7, which has no pixel rule, draws as a plain copy.
bool NormaliseInkEffect(uint32_t inkEffect, uintptr_t parameter, int32_t* effect, uintptr_t* kernelParameter);

// The ARGB colour of an effect object (its GetRGBA operation).
uint32_t EffectObjectColour(CEffectEx* effect);

// --- a software blit's kernel, chosen once ---

// The kernel routine that a blit of one source onto one destination runs
// with one mode and ink, and the effect code and parameter it gives it: what
// cSurfaceImplementation::Blit chooses after clipping, kept for drawing many
// rectangles of that source with that ink.
struct ResolvedBlit {
    BlitKernel_CopyFn copy = nullptr;         // without an effect
    BlitKernel_EffectFn withEffect = nullptr; // with one
    int32_t effect = 0;
    uintptr_t parameter = 0;
    // Over a rectangle that lies inside the source and the destination's
    // clip, both buffers locked.
    void Run(const SurfaceFields& destination, int32_t destX, int32_t destY, const SurfaceFields& source,
             int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) const {
        if (withEffect)
            withEffect(destination, destX, destY, source, sourceX, sourceY, width, height, effect, parameter);
        else
            copy(destination, destX, destY, source, sourceX, sourceY, width, height);
    }
};

// How a software blit goes (not onto a hardware target; mode 0 or 1, an ink
// code below INK_EFFECT_CODES): the ink shows nothing; the source's kernel
// (resolved filled); a depth conversion (resolved's effect and parameter
// filled); or it fails (no kernels, an 8-bit destination without a palette
// cache when one is needed).
enum class BlitRoad { Nothing, Kernel, Convert, Failed };
BlitRoad ResolveBlit(cSurfaceImplementation* source, cSurfaceImplementation* destination, int32_t blitMode,
                     uint32_t inkEffect, uintptr_t inkParameter, ResolvedBlit* resolved);

// --- edge smoothing ---

// Block functions of the edge-smoothing pass over 3 x 3 blocks. Where the
// source's centre is the key and it has a non-key neighbour above or below
// and one to the left or right, the answer is the 12-2-1 weighted mean of the
// block (sum / 24 per channel), key neighbours counting as the destination's
// centre; otherwise the destination's centre.
uint32_t EdgeSmoothColourKey(const uint32_t* destinationBlock, const uint32_t* sourceBlock, uintptr_t key);
// The same with 0 as the key, after the destination's zero entries have
// become the colour.
uint32_t EdgeSmoothBlackFill(const uint32_t* destinationBlock, const uint32_t* sourceBlock, uintptr_t colour);

// --- depth conversion ---

// Blit between surfaces of different depths; the words are already clipped
// and the effect normalised. 1 drawn, 0 failed.
int32_t ConvertBlit(cSurfaceImplementation* source, cSurfaceImplementation* destination, int32_t destX,
                    int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t blitMode,
                    int32_t effect, uintptr_t parameter, uint32_t flags);

// --- smooth resampling ---

// Resamples a source rectangle to dest width x dest height pixels written
// from the destination's own (0, 0) (callers pass a work surface of that
// size). With the holes flag, source pixels whose alpha is 0 or whose colour
// is the key are holes: a destination pixel made mostly of holes becomes the
// key colour. 1 done, 0 refused or failed.
int32_t ResampleStretch(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth,
                        int32_t destHeight, int32_t holes, uint32_t key);
// One direction only: rows (widths change) or columns (heights change).
int32_t ResampleRows(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                     int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth, int32_t destHeight,
                     int32_t holes, uint32_t key);
int32_t ResampleColumns(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth,
                        int32_t destHeight, int32_t holes, uint32_t key);

// --- rotation ---

// A rectangle {x, y, width, height} turned by an angle in degrees about its
// hot spot (0, 0 without one): the new width and height, the new hot spot
// (the hot spot's place inside the turned rectangle) and a point given
// relative to the old rectangle, moved with it. x and y are left alone.
void GetRotatedBounds(int32_t* rect, int32_t* hotSpot, int32_t* point, float degrees);
// Width and height of a width x height rectangle turned by the angle.
void GetRotatedSize(int32_t* width, int32_t* height, float degrees);

// --- the words of BlitEx ---
//
// A display-module destination receives BlitEx as it is given. The library's
// own surfaces draw it in software, reading the words as: word1, word2 the
// horizontal and vertical scales and word3 the angle in degrees (each a float
// held in the word's low 32 bits), word4 the blit mode, word5 the ink effect,
// word6 the ink parameter; the hot-spot pair (null: 0, 0) is relative to the
// source rectangle and is drawn at the position; flags bit 0x100000 resamples
// the scaling smoothly, bit 0x200000 smooths the turning.
constexpr uint32_t BLITEX_FLAG_RESAMPLE = 0x100000;
constexpr uint32_t BLITEX_FLAG_ANTIALIAS = 0x200000;
inline intptr_t BlitExFloatWord(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<intptr_t>(bits);
}
inline float BlitExWordFloat(intptr_t word) {
    const uint32_t bits = static_cast<uint32_t>(word);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The handle members' overloads, as the export list names them.
using SurfaceRotateByInteger = int32_t (cSurfaceHandle::*)(cSurfaceHandle*, int32_t, int32_t, uint32_t, int32_t);
using SurfaceRotateByDouble = int32_t (cSurfaceHandle::*)(cSurfaceHandle*, double, int32_t, uint32_t, int32_t);
using SurfaceRotateNewByInteger = int32_t (cSurfaceHandle::*)(cSurfaceHandle*, int32_t, int32_t, uint32_t);
using SurfaceRotateNewByDouble = int32_t (cSurfaceHandle::*)(cSurfaceHandle*, double, int32_t, uint32_t);
