// Pixel kernels: the loops under every software surface.
//
// A software surface clips, locks its buffer and calls one routine of its
// kernel row, a row of fourteen routines chosen by its depth class. Kernels see
// a surface only through its SurfaceFields.
//
// What every kernel assumes (it checks none of it and reports nothing):
//  - rectangles are clipped to both surfaces, widths and heights are at least 1
//    (at least 2 for MirrorRows and FlipRows), both buffers are locked;
//  - source and destination have the same depth, except for ConvertDepth;
//  - effect codes are 1-6 or 8-12 (a code without a routine set draws as the
//    plain form of the column: a copy or a colour-key copy);
//  - an 8-bit surface that is drawn with an effect, blended, converted to or
//    from, or given a colour, has a palette (lookups without one give index 0;
//    its nearest-colour cache, when made, saves the searches);
//  - a TransparentRunImage's runs add up to its width in every row, its row
//    offsets lie inside the block and its first word is the block's size:
//    run images read from files must be validated where they are loaded,
//    before a surface is made over them (the run walk itself only refuses a
//    first row entry beyond the recorded size, and stops at that size).
//
// Colour-key tests compare the pixel with the transparent value cut to the
// pixel's width (the low byte, the low 16 bits, the low 24 bits, or the whole
// word), everywhere: copies, effects, scans and run images alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/kernels/ink_effects.h"
#include "quillcore/core/kernels/surface_fields.h"

namespace plat {
struct PaletteEntry; // one palette entry: red, green, blue, flags
}

// --- depth classes ---

inline constexpr int32_t DEPTH_CLASS_8 = 0;  // palette index
inline constexpr int32_t DEPTH_CLASS_15 = 1; // 5-5-5
inline constexpr int32_t DEPTH_CLASS_16 = 2; // 5-6-5
inline constexpr int32_t DEPTH_CLASS_24 = 3;
inline constexpr int32_t DEPTH_CLASS_32 = 4;
inline constexpr int32_t DEPTH_CLASS_COUNT = 5;

// Class of every depth 0-32, and the nominal depth of every class.
extern const uint8_t KernelDepthClass[33];
extern const uint8_t KernelClassDepth[DEPTH_CLASS_COUNT];

// Class of a depth; depths outside 0-32 give class 4.
inline int32_t DepthClassOf(int32_t depth) {
    return depth >= 0 && depth <= 32 ? KernelDepthClass[depth] : DEPTH_CLASS_32;
}

// --- colour functions ---

// Per-pixel callback of the colour-function columns: (destination colour,
// source colour, user value) -> colour to store. Colours are 0x00BBGGRR.
using ColourFunction = uint32_t (*)(uint32_t destination, uint32_t source, uintptr_t user);

// --- the kernel table ---

// Bounding box out of BlitKernel_OpaqueBox (right and bottom exclusive).
struct KernelBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

using BlitKernel_SetPixelFn = void (*)(const SurfaceFields& s, int32_t x, int32_t y, uint32_t colour);
using BlitKernel_GetPixelFn = uint32_t (*)(const SurfaceFields& s, int32_t x, int32_t y);
using BlitKernel_FillFn = void (*)(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep,
                                   int32_t width, int32_t height, uint32_t value);
using BlitKernel_CopyFn = void (*)(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src,
                                   int32_t sx, int32_t sy, int32_t width, int32_t height);
using BlitKernel_EffectFn = void (*)(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src,
                                     int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t effect,
                                     uintptr_t parameter);
using BlitKernel_FunctionFn = void (*)(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src,
                                       int32_t sx, int32_t sy, int32_t width, int32_t height, ColourFunction fn,
                                       uintptr_t user);
using BlitKernel_MirrorRowsFn = void (*)(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep,
                                         int32_t width, int32_t height);
// The 8-bit member takes palette indices for both colours.
using BlitKernel_ReplaceColourFn = void (*)(const SurfaceFields& s, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t rowStep, uint32_t newColour,
                                            uint32_t oldColour);
// Taken from the SOURCE's row; converts by the destination's class.
using BlitKernel_ConvertDepthFn = void (*)(const SurfaceFields& dst, int32_t dx, int32_t dy, int32_t dstRowBytes,
                                           const SurfaceFields& src, int32_t sx, int32_t sy, int32_t width,
                                           int32_t height);
using BlitKernel_MeasureRunImageFn = void (*)(uint32_t head[3], const uint8_t* pixels, int32_t width,
                                              int32_t height, ptrdiff_t pitch, uint32_t transparentValue);
using BlitKernel_BuildRunImageFn = void (*)(uint8_t* block, const uint8_t* pixels, int32_t width, int32_t height,
                                            ptrdiff_t pitch, uint32_t transparentValue);

// One row of BlitKernelTable or RunImageKernelTable, in column order.
//
// Row steps passed to columns 2, 9 and 10 are signed byte distances from a row
// to the one below (callers pass the surface's own row step).
struct BlitKernelRow {
    BlitKernel_SetPixelFn SetPixel;                       // 0
    BlitKernel_GetPixelFn GetPixel;                       // 1 (8-bit: the index)
    BlitKernel_FillFn Fill;                               // 2 (8-bit: an index)
    BlitKernel_CopyFn TransparentCopy;                    // 3
    BlitKernel_EffectFn TransparentCopyEffect;            // 4
    BlitKernel_CopyFn Copy;                               // 5
    BlitKernel_EffectFn CopyEffect;                       // 6
    BlitKernel_FunctionFn TransparentCopyFunction;        // 7
    BlitKernel_FunctionFn CopyFunction;                   // 8
    BlitKernel_MirrorRowsFn MirrorRows;                   // 9
    BlitKernel_ReplaceColourFn ReplaceColour;             // 10
    BlitKernel_ConvertDepthFn ConvertDepth;               // 11
    BlitKernel_MeasureRunImageFn MeasureRunImage;         // 12
    BlitKernel_BuildRunImageFn BuildRunImage;             // 13
};

// The normal row of each depth class. Classes 1 and 2 differ only in columns
// 0-2, 7 and 8; their shared routines read the surface's depth (15 or 16).
extern const BlitKernelRow BlitKernelTable[DEPTH_CLASS_COUNT];

// The row of BlitKernelTable for a depth class (0-4); null for any other
// class.
const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass);

// The rows of surfaces whose pixels are a TransparentRunImage (the block lies
// at the source's row0). Only columns 3-6 are filled; the source's alpha plane
// is not read.
extern const BlitKernelRow RunImageKernelTable[DEPTH_CLASS_COUNT];

// A surface's pixels are in run form exactly when it has a kernel row and that
// row is not the normal row of its depth class.
inline bool KernelRowIsRunForm(const SurfaceFields& s) {
    if (!s.kernels) return false;
    return s.depthClass < 0 || s.depthClass >= DEPTH_CLASS_COUNT || s.kernels != &BlitKernelTable[s.depthClass];
}

// --- row stretchers ---

struct RowStretchRow {
    // The pixel at pos as an unsigned value; pos moves one pixel on.
    uint32_t (*ReadPixel)(const uint8_t*& pos);
    // Writes dstWidth pixels of one row from srcWidth source pixels.
    void (*StretchRow)(const uint8_t* src, uint8_t* dst, int32_t dstWidth, uint32_t step, int32_t srcWidth);
    // The same, writing only pixels whose destination x (dstX for the row's
    // first pixel, which dst addresses) lies in [clipLeft, clipRight).
    void (*StretchRowClipped)(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t srcWidth,
                              uint32_t step, int32_t dstX, int32_t clipLeft, int32_t clipRight);
};

// Indexed by depth class; classes 1 and 2 share their routines.
extern const RowStretchRow RowStretchTable[DEPTH_CLASS_COUNT];

// --- ink effects (codes in ink_effects.h) ---

// State of one effect blit: filled by the effect column, then by the set's
// init. Levels above 128 count as 128.
struct EffectState {
    PaletteRecord* palette = nullptr; // destination's palette (8-bit class)
    uintptr_t parameter = 0;
    uint32_t keyColour = 0;           // source's transparent colour 0x00BBGGRR
    uint32_t keyValue = 0;            // source's transparent value, pixel form
    uint32_t level = 0;               // destination's share in 128ths
    uint32_t complement = 0;          // 128 - level
    const plat::PaletteEntry* paletteEntries = nullptr; // the 8-bit inits: the 256 entries
    uint8_t* nearestCache = nullptr;                    // and the 32768-byte cache
    uint32_t result = 0;
    uint32_t sourceColour = 0;
    uint32_t destinationColour = 0;
    uint32_t blendColour = 0;         // effects 6 and 12 (see the effect code)
    uint32_t partial[2] = {0, 0};     // packed effect 1: partial[0] is the weight word
};

// The four forms of one effect for one pixel format.
struct EffectRoutineSet {
    void (*init)(EffectState& st);
    uint32_t (*pixel)(uint32_t src, uint32_t dst, EffectState& st);
    void (*run)(const uint8_t* src, uint8_t* dst, int32_t count, EffectState& st);
    void (*constantRun)(uint8_t* dst, int32_t count, EffectState& st);
};

// The routine set of an effect code for a surface of the given class and depth
// (classes 1 and 2 choose by the depth, 15 or 16), from the packed table when
// packed is set. Null for codes 0, 7 and codes out of range.
const EffectRoutineSet* EffectRoutines(int32_t depthClass, int32_t depth, int32_t effect, bool packed);

// --- routines shared by every class ---

// Row copy engine: rows of n bytes, the source and destination moving by the
// given advances after each row (row step minus n forward; for a backward copy
// the addresses point one byte past the end of the first row and the advances
// are minus row step plus n). Overlapping rows copy correctly.
void BlitKernel_CopyRows(uint8_t* dst, const uint8_t* src, size_t n, int32_t rows, ptrdiff_t dstAdvance,
                         ptrdiff_t srcAdvance, bool backward);

// Column 5 of every row: copies the rectangle top row first.
void BlitKernel_Copy(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                     int32_t sy, int32_t width, int32_t height);

// Copies a rectangle to another place of the same surface; overlaps are safe.
void BlitKernel_CopyRect(const SurfaceFields& s, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                         int32_t height);

// Exchanges the rows of the rectangle top with bottom (rowBytes of each row).
void BlitKernel_FlipRows(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep, int32_t width,
                         int32_t height, int32_t rowBytes);

// 1 when every pixel of the surface equals its transparent value.
int32_t BlitKernel_AllTransparent(const SurfaceFields& s);
// 1 when no pixel of the surface equals its transparent value.
int32_t BlitKernel_NoneTransparent(const SurfaceFields& s);
// Bounding box of the pixels that differ from the transparent value; 0 (box
// untouched) when the surface is empty.
int32_t BlitKernel_OpaqueBox(const SurfaceFields& s, KernelBox* box);

// --- 8-bit routines called directly by surface and image code ---

// Every pixel of the rectangle of width x height from (0, 0) of an 8-bit
// surface becomes table[pixel]; a null table changes nothing.
void BlitKernel_RemapPixels(const SurfaceFields& s, int32_t rowStep, int32_t width, int32_t height,
                            const uint8_t* table);

// Source and destination sizes of the 16-colour expanders (0 for a width or
// height below 1). Destination rows hold width rounded up to even bytes, one
// after another; the byte after an odd width's last pixel is not written.
//  - planar rows: four planes of Planar4PlaneBytes each (whole 16-bit words
//    per plane), the planes of a row one after another;
//  - packed rows: two pixels per byte, the high nibble first, rows of whole
//    16-bit words;
//  - with the mask flag, height mask rows follow the pixel rows: a planar mask
//    row is one plane (bit 7 first), a packed one is laid out like the pixels
//    (the mask bit of a pixel is the top bit of its nibble).
constexpr int32_t Planar4PlaneBytes(int32_t width) { return width > 0 ? ((width + 15) & ~15) / 8 : 0; }
constexpr int32_t Nibbles4RowBytes(int32_t width) { return width > 0 ? ((width + 3) & ~3) / 2 : 0; }
constexpr size_t Expanded4RowBytes(int32_t width) { return width > 0 ? size_t((width + 1) & ~1) : 0; }
constexpr size_t Planar4SourceBytes(int32_t width, int32_t height, bool mask) {
    return width > 0 && height > 0 ? size_t(Planar4PlaneBytes(width)) * size_t(height) * (mask ? 5 : 4) : 0;
}
constexpr size_t Nibbles4SourceBytes(int32_t width, int32_t height, bool mask) {
    return width > 0 && height > 0 ? size_t(Nibbles4RowBytes(width)) * size_t(height) * (mask ? 2 : 1) : 0;
}

// Expand 16-colour rows into 8-bit indices: colours 0-7 keep their index,
// 8-15 become 248-255 (the top of the palette). With the mask flag set, a
// masked pixel (mask bit 1) becomes index 0 and an unmasked pixel of index 0
// becomes the replacement index, so that only masked pixels are 0.
void ConvertPlanar4To8(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                       int32_t maskFlag, uint8_t replacement);
void ConvertNibbles4To8(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                        int32_t maskFlag, uint8_t replacement);

// Whether the 16.16 steps of a stretch (destination pixels per source pixel)
// fit 32 bits with room for the walk's carry: at most 0xFFFF0000, about 65,535
// destination pixels per source pixel. Both stretch kernels draw nothing
// otherwise.
bool BlitKernel_StretchFits(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight);

// Nearest-neighbour stretch of a source rectangle onto a destination one (same
// depth); the Clipped form writes only inside the destination's clip rectangle.
void BlitKernel_Stretch(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                        int32_t sy, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight);
void BlitKernel_StretchClipped(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src,
                               int32_t sx, int32_t sy, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                               int32_t srcHeight);
