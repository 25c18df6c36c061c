/*
 * Computes two squared colour distances at once: widen the bytes, square the differences, then
 * fold each entry's two sums.
 */
#include "quillcore/core/palette/simd/distance_pair_sse2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

void Palette_PackedDistancePairSse2(const PaletteEntry* pair, uint32_t colour, uint32_t* first, uint32_t* second) {
    const __m128i zero = _mm_setzero_si128();
    __m128i entries = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
    __m128i target = _mm_set1_epi32(static_cast<int>(colour));
    // Widened against zero, byte differences stay within -255 to 255, so signed 16-bit lanes hold
    // them: 10 minus 200 gives -190.
    __m128i difference = _mm_sub_epi16(_mm_unpacklo_epi8(entries, zero), _mm_unpacklo_epi8(target, zero));
    __m128i sums = _mm_madd_epi16(difference, difference); // r²+g², b²+f² of each entry
    __m128i total = _mm_adds_epu16(sums, _mm_srli_epi64(sums, 32));
    *first = static_cast<uint32_t>(_mm_cvtsi128_si32(total));
    *second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
}

#endif
