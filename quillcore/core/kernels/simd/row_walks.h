// The walks over a rectangle's rows that the tuned row files share. Each
// takes the file's own routines as template arguments, so what it builds in
// a file has that file's internal linkage: a file built for a higher level
// shares no code through it. The walks call nothing but their arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/kernels/fast_rows.h"

namespace kern::rowwalk {

// Row(src, dst, count, args...) over every row of r, a direct call each.
template <auto Row, class... Args>
void OverRows(const FastRect& r, Args... args) {
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep) Row(s, d, r.width, args...);
}

// An effect's row routine over the rows of a rectangle, its rule made once.
template <class Rule, void (*Row)(const uint8_t*, uint8_t*, int32_t, const Rule&, const EffectState&)>
void EffectRows(const FastRect& r, const EffectState& st) {
    const Rule rule(st);
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep) Row(s, d, r.width, rule, st);
}

// Run images, the plain walk over the columns sx .. sx + width of each row
// (every run of the row is passed, so the next row starts in step): the
// same stops on a short block, the same cut of runs to the window. Copy(d,
// s, n) copies n bytes; Store(d, key) writes one B-byte pixel (the opaque
// form's skips). Whole rows take a walk of their own, without the window's
// left edge.
template <int B, bool Opaque, void (*Copy)(uint8_t*, const uint8_t*, size_t), void (*Store)(uint8_t*, uint32_t)>
void RunRows(uint8_t* dst, ptrdiff_t rowStep, const uint8_t* runs, const uint8_t* pix, const uint8_t* end,
             int32_t srcWidth, int32_t sx, int32_t width, int32_t height, uint32_t key) {
    if (sx == 0 && width == srcWidth) {
        for (int32_t r = 0; r < height; ++r, dst += rowStep) {
            int32_t x = 0;
            while (x < width) {
                if (end - runs < 2) return;
                const int32_t skip = runs[0], copy = runs[1];
                runs += 2;
                if constexpr (Opaque) {
                    uint8_t* d = dst + ptrdiff_t(x) * B;
                    for (int32_t i = skip < width - x ? skip : width - x; i > 0; --i, d += B) Store(d, key);
                }
                x += skip;
                if (ptrdiff_t(copy) * B > end - pix) return;
                if (x < width) Copy(dst + ptrdiff_t(x) * B, pix, size_t(copy < width - x ? copy : width - x) * B);
                pix += ptrdiff_t(copy) * B;
                x += copy;
            }
        }
        return;
    }
    const int32_t windowEnd = sx + width;
    for (int32_t r = 0; r < height; ++r, dst += rowStep) {
        int32_t x = 0;
        while (x < srcWidth) {
            if (end - runs < 2) return;
            const int32_t skip = runs[0], copy = runs[1];
            runs += 2;
            if constexpr (Opaque) {
                const int32_t lo = x > sx ? x : sx, hi = x + skip < windowEnd ? x + skip : windowEnd;
                uint8_t* d = dst + ptrdiff_t(lo - sx) * B;
                for (int32_t i = lo; i < hi; ++i, d += B) Store(d, key);
            }
            x += skip;
            if (ptrdiff_t(copy) * B > end - pix) return;
            const int32_t lo = x > sx ? x : sx, hi = x + copy < windowEnd ? x + copy : windowEnd;
            if (lo < hi) Copy(dst + ptrdiff_t(lo - sx) * B, pix + ptrdiff_t(lo - x) * B, size_t(hi - lo) * B);
            pix += ptrdiff_t(copy) * B;
            x += copy;
        }
    }
}

} // namespace kern::rowwalk
