// SSE2 forms of the class-4 packed row routines: each pixel's bytes widened to
// 16-bit lanes, the same signed products, arithmetic shifts and saturation as
// the plain forms, four pixels per step.
#include "quillcore/core/kernels/packed_rows.h"
#include "quillcore/core/kernels/tuned.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>

namespace kern {
namespace {

// base + ((other - base) x w) >> 7 in each 16-bit lane.
inline __m128i Lerp16(__m128i base, __m128i other, __m128i w) {
    // The product keeps only its low 16 bits, so it must fit a signed lane: a difference of 255
    // fits up to weight 128 (32640) but wraps at 129. The arithmetic shift rounds negative
    // products down, so -1 x 64 gives -1, not 0.
    return _mm_add_epi16(base, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(other, base), w), 7));
}

// Unaligned load, so row pointers need no 16-byte alignment.
inline __m128i Load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void LerpRunSse2(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t weights) {
    const __m128i zero = _mm_setzero_si128();
    // The four weight bytes, lowest first, match a pixel's four bytes in memory order. They fill
    // the register twice, so one w serves both halves.
    const __m128i w = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(weights)), zero);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = Load4(src + 4 * i), d = Load4(dst + 4 * i);
        // Source is the base here, so the weight is the destination's share: 0 yields the source
        // byte, 128 the destination byte.
        const __m128i lo = Lerp16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), w);
        const __m128i hi = Lerp16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), w);
        Store4(dst + 4 * i, _mm_packus_epi16(lo, hi));
    }
    // The plain form finishes the zero to three pixels left over.
    PackedRowsPlain().lerpRun32(src + 4 * i, dst + 4 * i, count - i, weights);
}

void AlphaRowSse2(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        std::memcpy(&four, alpha + i, 4);
        // Destination pixels stay unwritten where all four alphas are zero.
        if (four == 0) continue;
        if (four == 0xFFFFFFFFu) { // four opaque pixels: the source words whole
            Store4(dst + 4 * i, Load4(src + 4 * i));
            continue;
        }
        const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), zero); // a0 a1 a2 a3
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);                             // a0 a0 a1 a1 ...
        // Each alpha now fills its pixel's four lanes and is halved to 0..127, keeping the product
        // in range. The mask zeroes the fourth lane, so a blended pixel keeps the destination's
        // fourth byte. Alpha 128 gives weight 64: 100 towards 200 becomes 150.
        const __m128i wlo = _mm_and_si128(_mm_srli_epi16(_mm_unpacklo_epi32(pairs, pairs), 1), colourLanes);
        const __m128i whi = _mm_and_si128(_mm_srli_epi16(_mm_unpackhi_epi32(pairs, pairs), 1), colourLanes);
        const __m128i s = Load4(src + 4 * i), d = Load4(dst + 4 * i);
        const __m128i lo = Lerp16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), wlo);
        const __m128i hi = Lerp16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), whi);
        __m128i r = _mm_packus_epi16(lo, hi);
        const __m128i a32 = _mm_unpacklo_epi16(a16, zero);
        const __m128i none = _mm_cmpeq_epi32(a32, zero), full = _mm_cmpeq_epi32(a32, opaque);
        r = _mm_or_si128(_mm_and_si128(none, d), _mm_andnot_si128(none, r));
        // Alpha 255 halves to 127, which would take 0 towards 255 only to 253, so opaque pixels
        // take the source word, fourth byte included.
        r = _mm_or_si128(_mm_and_si128(full, s), _mm_andnot_si128(full, r));
        Store4(dst + 4 * i, r);
    }
    PackedRowsPlain().alphaRow32(src + 4 * i, alpha + i, dst + 4 * i, count - i);
}

constexpr TunedRow kRows[] = {
    {TunedColumn::PackedLerpRun, 0, 0, false, &LerpRunSse2},
    {TunedColumn::PackedAlphaRow, 0, 0, false, &AlphaRowSse2},
};
static_assert(TunedRowsWellFormed(kRows));

} // namespace

// The span views a static table, so it stays valid after return.
std::span<const TunedRow> Sse2PackedRows() { return kRows; }

} // namespace kern

#else

namespace kern {
// Other processors get an empty span, so the function exists on every target.
std::span<const TunedRow> Sse2PackedRows() { return {}; }
} // namespace kern

#endif
