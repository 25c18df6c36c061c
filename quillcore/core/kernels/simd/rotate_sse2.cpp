// The tuned free-angle turn: the plain turn's walk (the same float steps in
// the same order, so the same source points), with the pixel size fixed per
// loop, nearest points rounded without a library call, and the four channels
// of a smooth point weighted in one vector (each lane the same float
// operations, in the same order, as the plain per-channel sums).
#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/tuned.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kern {
namespace {

template <int B>
inline uint32_t Load(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, B);
    return v;
}
template <int B>
inline void Store(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, B);
}

// Nearest turns walk four destination rows at once, one row per vector lane:
// each lane's source point takes the same float steps as the plain walk's
// (the lanes are the rows' own running sums), while four sums in flight keep
// the adds from waiting on one another.
template <int B>
void WalkNearest(const RotateJob& job) {
    const SurfaceFields& src = *job.src;
    const SurfaceFields& dst = *job.dst;
    const float c = job.c, s = job.s;
    const int32_t ws = src.width, hs = src.height, wd = dst.width, hd = dst.height;
    const bool alpha = src.alphaRow0 != nullptr;
    const __m128 zero = _mm_setzero_ps(), big = _mm_set1_ps(8388608.0f);
    const __m128 width = _mm_set1_ps(float(ws)), height = _mm_set1_ps(float(hs));
    const __m128i lastX = _mm_set1_epi32(ws - 1), lastY = _mm_set1_epi32(hs - 1);
    const __m128 stepX = _mm_set1_ps(c), stepY = _mm_set1_ps(s);
    // The nearest whole number of v, halves to even, for 0 <= v < 2^23:
    // adding 2^23 leaves no fraction bits, so the sum is rounded as nearbyint
    // rounds, and taking 2^23 off again is exact; at most the last pixel.
    auto nearest = [&](__m128 v, __m128i last) {
        const __m128i n = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, big), big));
        const __m128i over = _mm_cmpgt_epi32(n, last);
        return _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, n));
    };

    float rowX = ws / 2.0f - (wd / 2.0f) * c + (hd / 2.0f) * s;
    float rowY = hs / 2.0f - (wd / 2.0f) * s - (hd / 2.0f) * c;
    for (int32_t j = 0; j < hd; j += 4) {
        const int32_t rows = std::min(4, hd - j);
        alignas(16) float startX[4] = {}, startY[4] = {};
        uint8_t* out[4] = {};
        uint8_t* alphaOut[4] = {};
        for (int32_t k = 0; k < rows; ++k, rowX -= s, rowY += c) {
            startX[k] = rowX;
            startY[k] = rowY;
            out[k] = dst.row0 + ptrdiff_t(j + k) * dst.rowStep;
            if (alpha) alphaOut[k] = dst.alphaRow0 + ptrdiff_t(j + k) * dst.alphaRowStep;
        }
        __m128 sx = _mm_load_ps(startX), sy = _mm_load_ps(startY);
        for (int32_t i = 0; i < wd; ++i, sx = _mm_add_ps(sx, stepX), sy = _mm_add_ps(sy, stepY)) {
            const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmpge_ps(sy, zero)),
                                              _mm_and_ps(_mm_cmplt_ps(sx, width), _mm_cmplt_ps(sy, height)));
            const int in = _mm_movemask_ps(inside);
            alignas(16) int32_t x[4], y[4];
            if (in) {
                _mm_store_si128(reinterpret_cast<__m128i*>(x), nearest(sx, lastX));
                _mm_store_si128(reinterpret_cast<__m128i*>(y), nearest(sy, lastY));
            }
            for (int32_t k = 0; k < rows; ++k) {
                uint8_t* o = out[k] + ptrdiff_t(i) * B;
                if (!(in >> k & 1)) {
                    Store<B>(o, job.backgroundOut);
                    if (alpha) alphaOut[k][i] = 0;
                    continue;
                }
                std::memcpy(o, src.row0 + ptrdiff_t(y[k]) * src.rowStep + ptrdiff_t(x[k]) * B, B);
                if (alpha) alphaOut[k][i] = src.alphaRow0[ptrdiff_t(y[k]) * src.alphaRowStep + x[k]];
            }
        }
    }
}

template <int B>
void WalkSmooth(const RotateJob& job) {
    const SurfaceFields& src = *job.src;
    const SurfaceFields& dst = *job.dst;
    const float c = job.c, s = job.s;
    const int32_t ws = src.width, hs = src.height, wd = dst.width, hd = dst.height;
    const bool alpha = src.alphaRow0 != nullptr;
    const uint32_t pixelMask = B >= 4 ? 0xFFFFFFFFu : (1u << (8 * B)) - 1;
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i top = _mm_set1_epi32(255);

    float rowX = ws / 2.0f - (wd / 2.0f) * c + (hd / 2.0f) * s;
    float rowY = hs / 2.0f - (wd / 2.0f) * s - (hd / 2.0f) * c;
    for (int32_t j = 0; j < hd; ++j, rowX -= s, rowY += c) {
        float sx = rowX, sy = rowY;
        uint8_t* out = dst.row0 + ptrdiff_t(j) * dst.rowStep;
        uint8_t* alphaOut = alpha ? dst.alphaRow0 + ptrdiff_t(j) * dst.alphaRowStep : nullptr;
        for (int32_t i = 0; i < wd; ++i, sx += c, sy += s, out += B) {
            if (!(sx >= 0 && sy >= 0 && sx < ws && sy < hs)) {
                Store<B>(out, job.backgroundOut);
                if (alpha) alphaOut[i] = 0;
                continue;
            }
            const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
            const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
            const bool right = x0 + 1 < ws, below = y0 + 1 < hs;
            const uint8_t* p = src.row0 + ptrdiff_t(y0) * src.rowStep + ptrdiff_t(x0) * B;
            const uint32_t base = Load<B>(p) & pixelMask;
            if (job.keep && base == job.backgroundIn) {
                Store<B>(out, job.backgroundOut);
                continue;
            }
            auto neighbour = [&](bool inside, const uint8_t* at) {
                if (!inside) return base;
                const uint32_t v = Load<B>(at) & pixelMask;
                return job.keep && v == job.backgroundIn ? base : v;
            };
            // Blue, green, red and the alpha byte (0 without a plane) of
            // each corner; a corner outside the source is the base's.
            const uint8_t* a = alpha ? src.alphaRow0 + ptrdiff_t(y0) * src.alphaRowStep + x0 : nullptr;
            auto word = [&](uint32_t v, bool inside, ptrdiff_t alphaOffset) {
                const uint32_t av = alpha ? a[inside ? alphaOffset : 0] : 0;
                return (v & 0xFFFFFF) | (av << 24);
            };
            const uint32_t q00 = word(base, true, 0);
            const uint32_t q10 = word(neighbour(right, p + B), right, 1);
            const uint32_t q01 = word(neighbour(below, p + src.rowStep), below, src.alphaRowStep);
            const uint32_t q11 =
                word(neighbour(right && below, p + src.rowStep + B), right && below, src.alphaRowStep + 1);
            const float w00 = 1 - fx - fy + fx * fy, w10 = fx - fx * fy, w01 = fy - fx * fy, w11 = fx * fy;
            auto lanes = [&](uint32_t q) {
                return _mm_cvtepi32_ps(
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(q)), zero), zero));
            };
            __m128 v = _mm_mul_ps(lanes(q00), _mm_set1_ps(w00));
            v = _mm_add_ps(v, _mm_mul_ps(lanes(q10), _mm_set1_ps(w10)));
            v = _mm_add_ps(v, _mm_mul_ps(lanes(q01), _mm_set1_ps(w01)));
            v = _mm_add_ps(v, _mm_mul_ps(lanes(q11), _mm_set1_ps(w11)));
            v = _mm_add_ps(v, half);
            // Truncated, at most 255 (the sums are never below 0).
            __m128i n = _mm_cvttps_epi32(v);
            const __m128i over = _mm_cmpgt_epi32(n, top);
            n = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, n));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(n, zero), zero);
            const uint32_t result = uint32_t(_mm_cvtsi128_si32(bytes));
            Store<B>(out, result & 0xFFFFFF);
            if (alpha) alphaOut[i] = uint8_t(result >> 24);
        }
    }
}

bool Rotate(const RotateJob& job) {
    const SurfaceFields& src = *job.src;
    // Beyond 2^23 the rounding above no longer holds (no surface is so wide).
    if (src.width >= (1 << 23) || src.height >= (1 << 23)) return false;
    if (src.bytesPerPixel != job.dst->bytesPerPixel) return false;
    if (!job.smooth) {
        switch (src.bytesPerPixel) {
        case 1: WalkNearest<1>(job); return true;
        case 2: WalkNearest<2>(job); return true;
        case 3: WalkNearest<3>(job); return true;
        case 4: WalkNearest<4>(job); return true;
        default: return false;
        }
    }
    // Smooth turns in the classes whose pixels hold their channels as bytes.
    if (src.depthClass == DEPTH_CLASS_24 && src.bytesPerPixel == 3) {
        WalkSmooth<3>(job);
        return true;
    }
    if (src.depthClass == DEPTH_CLASS_32 && src.bytesPerPixel == 4) {
        WalkSmooth<4>(job);
        return true;
    }
    return false;
}

constexpr TunedRow kRows[] = {{TunedColumn::Rotate, 0, 0, false, &Rotate}};
static_assert(TunedRowsWellFormed(kRows));

} // namespace

std::span<const TunedRow> Sse2RotateRows() { return kRows; }

} // namespace kern

#else

namespace kern {
std::span<const TunedRow> Sse2RotateRows() { return {}; }
} // namespace kern

#endif
