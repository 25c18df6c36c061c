// AVX2 forms of the class-4 packed row routines: the SSE2 forms' arithmetic
// (bytes widened to 16-bit lanes, the same signed products, arithmetic shifts
// and saturation as the plain forms) on eight pixels per step. Built for AVX2
// alone: it calls only intrinsics, its own functions and the plain forms.
#include "quillcore/core/kernels/packed_rows.h"
#include "quillcore/core/kernels/tuned.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace kern {
namespace {

using V = __m256i;

// base + ((other - base) x w) >> 7 in each 16-bit lane.
inline V Lerp16(V base, V other, V w) {
    return _mm256_add_epi16(base, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(other, base), w), 7));
}

inline V Load8(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void Store8(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }

void LerpRunAvx2(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t weights) {
    const V zero = _mm256_setzero_si256();
    const V w = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(weights)), zero);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const V s = Load8(src + 4 * i), d = Load8(dst + 4 * i);
        const V lo = Lerp16(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), w);
        const V hi = Lerp16(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), w);
        Store8(dst + 4 * i, _mm256_packus_epi16(lo, hi));
    }
    PackedRowsPlain().lerpRun32(src + 4 * i, dst + 4 * i, count - i, weights);
}

void AlphaRowAvx2(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
    const V zero = _mm256_setzero_si256();
    const V opaque = _mm256_set1_epi32(255);
    const V colourLanes = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        __builtin_memcpy(&eight, alpha + i, 8);
        if (eight == 0) continue;
        if (eight == ~uint64_t(0)) { // eight opaque pixels: the source words whole
            Store8(dst + 4 * i, Load8(src + 4 * i));
            continue;
        }
        const V a32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i)));
        const V pairs = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16)); // a a per pixel
        const V wlo = _mm256_and_si256(_mm256_srli_epi16(_mm256_unpacklo_epi32(pairs, pairs), 1), colourLanes);
        const V whi = _mm256_and_si256(_mm256_srli_epi16(_mm256_unpackhi_epi32(pairs, pairs), 1), colourLanes);
        const V s = Load8(src + 4 * i), d = Load8(dst + 4 * i);
        const V lo = Lerp16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), wlo);
        const V hi = Lerp16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), whi);
        V r = _mm256_packus_epi16(lo, hi);
        r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(a32, zero));
        r = _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(a32, opaque));
        Store8(dst + 4 * i, r);
    }
    PackedRowsPlain().alphaRow32(src + 4 * i, alpha + i, dst + 4 * i, count - i);
}

constexpr TunedRow kRows[] = {
    {TunedLevel::Avx2, TunedColumn::PackedLerpRun, 0, 0, false, &LerpRunAvx2},
    {TunedLevel::Avx2, TunedColumn::PackedAlphaRow, 0, 0, false, &AlphaRowAvx2},
};
static_assert(TunedRowsWellFormed(kRows));

} // namespace

TunedRowArray Avx2PackedRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

} // namespace kern

#else

namespace kern {
TunedRowArray Avx2PackedRows() { return {nullptr, 0}; }
} // namespace kern

#endif
