// Fast forms of the kernels' inner rows. Each entry, where it is set, gives
// exactly the bytes of the plain loop it stands in for, sooner; a null entry
// means the kernel runs its plain loop. The set is filled by the chooser of
// tuned code (tuned.h) from the rows of the levels the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/kernels/kernels.h"

namespace kern {

// The rows of one blit: the first pixel of each surface, the byte distance
// from a row to the next below, and the rectangle's size in pixels.
struct FastRect {
    const uint8_t* src;
    ptrdiff_t srcStep;
    uint8_t* dst;
    ptrdiff_t dstStep;
    int32_t width;
    int32_t height;
};

// The rectangle (dx, dy) of dst and (sx, sy) of src, pixels of the given sizes.
inline FastRect MakeFastRect(const SurfaceFields& dst, int32_t dx, int32_t dy, int32_t dstBytes,
                             const SurfaceFields& src, int32_t sx, int32_t sy, int32_t srcBytes, int32_t width,
                             int32_t height) {
    return {src.row0 + ptrdiff_t(sy) * src.rowStep + ptrdiff_t(sx) * srcBytes, src.rowStep,
            dst.row0 + ptrdiff_t(dy) * dst.rowStep + ptrdiff_t(dx) * dstBytes, dst.rowStep, width, height};
}

// st is the blit's EffectState after init.
using EffectRectFn = void (*)(const FastRect& r, const EffectState& st);

// One free-angle turn of a surface, as the surface code has set it up: the
// cosine and sine of the angle, nearest or smooth, whether source pixels of
// backgroundIn stay background (smooth turns without an alpha plane), and the
// destination's background pixel.
struct RotateJob {
    const SurfaceFields* src;
    const SurfaceFields* dst;
    float c;
    float s;
    bool smooth;
    bool keep;
    uint32_t backgroundIn;
    uint32_t backgroundOut;
};
// Answers false (drawing nothing) where it does not take the case.
using RotateFn = bool (*)(const RotateJob& job);

using FastFillFn = void (*)(uint8_t* first, ptrdiff_t rowStep, int32_t width, int32_t height, uint32_t v);
using FastKeyRowsFn = void (*)(const FastRect& r, uint32_t key);
using FastAlphaRowsFn = void (*)(const FastRect& r, const uint8_t* alpha, ptrdiff_t alphaStep);
using FastConvertFn = void (*)(const FastRect& r);
using FastRunRowsFn = void (*)(uint8_t* dst, ptrdiff_t rowStep, const uint8_t* runs, const uint8_t* pix,
                               const uint8_t* end, int32_t srcWidth, int32_t sx, int32_t width, int32_t height,
                               uint32_t key);
using FastStretchFn = bool (*)(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                               int32_t sy, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight);

struct FastRowRoutines {
    // Column 2: a rectangle of the pixel value v (the index in the 8-bit
    // class) from its first pixel, indexed by bytes per pixel.
    FastFillFn fill[5];
    // Column 3 without an alpha plane: each destination pixel takes the
    // source pixel that differs from key (the key cut to the pixel's width),
    // indexed by bytes per pixel.
    FastKeyRowsFn keyRows[5];
    // Column 3 with an alpha plane (its first byte and row step), the integer
    // form of classes 3 and 4, indexed by bytes per pixel: alpha 0 leaves, 255
    // copies the pixel, else each channel (s a + d (256 - a)) >> 8 with a
    // fourth byte of 0.
    FastAlphaRowsFn alphaRows[5];
    // Column 6: the run form of an effect, [format class][effect][packed].
    EffectRectFn effectRun[DEPTH_CLASS_COUNT][INK_EFFECT_KERNEL_CODES][2];
    // Column 4 without an alpha plane: the one-pixel form of an effect on the
    // pixels that differ from st.keyValue, [format class][effect][packed].
    EffectRectFn effectKeyed[DEPTH_CLASS_COUNT][INK_EFFECT_KERNEL_CODES][2];
    // Column 11: the pixels converted, [source class][destination class].
    FastConvertFn convert[DEPTH_CLASS_COUNT][DEPTH_CLASS_COUNT];
    // Columns 3 and 5 of RunImageKernelTable, [opaque][bytes per pixel]:
    // the columns sx .. sx + width of rows srcWidth wide; dst is the
    // destination pixel of the first row's column sx, runs and pix the first
    // row's run and pixel streams, end the block's end, key the transparent
    // value the opaque form fills skip runs with.
    FastRunRowsFn runRows[2][5];
    // BlitKernel_Stretch, whole; answers false (drawing nothing) where it
    // does not take the case.
    FastStretchFn stretch;
    // The free-angle turn's pixel walk (the surfaces locked, the destination's
    // alpha plane made where the source has one).
    RotateFn rotate;
};

// The set the kernels use.
const FastRowRoutines& FastRows();

} // namespace kern
