// AVX2 forms of the kernels' inner rows (see fast_rows.h): the SSE2 forms'
// rules on 32 bytes at a time, with 16-byte and single-pixel steps at the
// ends of a row done by the same vector rule. Each gives exactly the bytes of
// the plain loop and touches no byte outside the pixels it was given.
//
// This file is built for AVX2 alone, so it calls nothing but intrinsics and
// functions of its own: an inline function of a shared header, built here,
// could be the copy the linker keeps for every caller.
#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/simd/row_walks.h"
#include "quillcore/core/kernels/tuned.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace kern {
namespace {

using V = __m256i;
using H = __m128i;

inline V LoadU(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V LoadA(const uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
inline void StoreU(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline void StoreA(uint8_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
inline H LoadH(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const H*>(p)); }
inline void StoreH(uint8_t* p, H v) { _mm_storeu_si128(reinterpret_cast<H*>(p), v); }
inline H Low(V v) { return _mm256_castsi256_si128(v); }
inline V Widen(H v) { return _mm256_zextsi128_si256(v); }

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Pixels of B bytes as whole loads and stores (a three-byte pixel as a
// 16-bit word and a byte, never through memory a wider load reads back).
inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
}
template <int B>
inline uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (B == 1) {
        return *p;
    } else if constexpr (B == 2) {
        return Load16(p);
    } else if constexpr (B == 3) {
        return Load16(p) | (uint32_t(p[2]) << 16);
    } else {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return v;
    }
}
template <int B>
inline void StorePixel(uint8_t* p, uint32_t v) {
    if constexpr (B == 1) {
        *p = uint8_t(v);
    } else if constexpr (B == 3) {
        const uint16_t w = uint16_t(v);
        __builtin_memcpy(p, &w, 2);
        p[2] = uint8_t(v >> 16);
    } else {
        __builtin_memcpy(p, &v, B);
    }
}
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }

// N pixels of B bytes (a whole vector of them, half of one, or one) in the
// low lanes of a vector, the others 0, and back.
template <int B, int N>
inline V LoadPixels(const uint8_t* p) {
    if constexpr (N * B == 32) return LoadU(p);
    else if constexpr (N * B == 16) return Widen(LoadH(p));
    else return Widen(_mm_cvtsi32_si128(int32_t(LoadPixel<B>(p))));
}
template <int B, int N>
inline void StorePixels(uint8_t* p, V v) {
    if constexpr (N * B == 32) StoreU(p, v);
    else if constexpr (N * B == 16) StoreH(p, Low(v));
    else StorePixel<B>(p, uint32_t(_mm_cvtsi128_si32(Low(v))));
}
template <int N>
inline V LoadPixels32(const uint8_t* p) { return LoadPixels<4, N>(p); }
template <int N>
inline void StorePixels32(uint8_t* p, V v) { StorePixels<4, N>(p, v); }

// Runs step(Px<N>, i) over the pixels 0 to count - 1 of a row of B-byte
// pixels (2 or 4) at dst: a vector of them at a time, the whole-vector steps
// of rows longer than kShortRow storing on 32-byte boundaries where dst
// allows it (single pixels, then one half-vector step lead up to one), then
// half a vector and single pixels at the end.
// Rows up to this many bytes are stored as they lie: fewer stores than
// lining the middle ones up on 32 bytes.
constexpr size_t kShortRow = 256;

template <int N>
struct Px {};

template <int B, class Step>
inline void OverRow(const uint8_t* dst, int32_t count, Step step) {
    constexpr int32_t kWide = 32 / B, kHalf = 16 / B;
    int32_t i = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
    if (at % B == 0 && size_t(count) * B > kShortRow) {
        for (const int32_t lead = Min(count, int32_t(((16 - (at & 15)) & 15) / B)); i < lead; ++i) step(Px<1>{}, i);
        if (i + kWide <= count && ((at + B * uint32_t(i)) & 31) != 0) {
            step(Px<kHalf>{}, i);
            i += kHalf;
        }
    }
    for (; i + kWide <= count; i += kWide) step(Px<kWide>{}, i);
    if (i + kHalf <= count) {
        step(Px<kHalf>{}, i);
        i += kHalf;
    }
    for (; i < count; ++i) step(Px<1>{}, i);
}

template <class Step>
inline void Over32(const uint8_t* dst, int32_t count, Step step) {
    OverRow<4>(dst, count, step);
}

// --- fills ---

// Eight bytes of the pixel value v repeated, the first byte being byte
// `phase` of a pixel.
template <int B>
inline uint64_t Eight(uint32_t v, int phase) {
    const int turn = 8 * phase;
    if constexpr (B == 1) {
        return uint64_t(v & 0xFF) * 0x0101010101010101ull;
    } else if constexpr (B == 2) {
        uint64_t w = v & 0xFFFF;
        if (turn) w = ((w >> turn) | (w << (16 - turn))) & 0xFFFF;
        return w * 0x0001000100010001ull;
    } else if constexpr (B == 3) {
        uint64_t k = v & 0xFFFFFF;
        if (turn) k = ((k >> turn) | (k << (24 - turn))) & 0xFFFFFF;
        return k | (k << 24) | (k << 48);
    } else {
        uint64_t w = v;
        if (turn) w = ((w >> turn) | (w << (32 - turn))) & 0xFFFFFFFF;
        return w | (w << 32);
    }
}

// 32 bytes of the value from byte phase p of a pixel, for every phase.
template <int B>
struct FillPatterns {
    V at[B];
    explicit FillPatterns(uint32_t v) {
        for (int p = 0; p < B; ++p)
            at[p] = _mm256_setr_epi64x(int64_t(Eight<B>(v, p)), int64_t(Eight<B>(v, (p + 8) % B)),
                                       int64_t(Eight<B>(v, (p + 16) % B)), int64_t(Eight<B>(v, (p + 24) % B)));
    }
    V Phase(size_t byte) const { return at[byte % B]; }
};

// One row of total >= 32 bytes: a short row in 32-byte stores from its
// start and one ending at its end; a longer one with an unaligned store at
// each end and stores on 32-byte boundaries between (three patterns in turn
// for 24-bit pixels).
template <int B>
inline void FillRow(uint8_t* dst, size_t total, const FillPatterns<B>& pats) {
    if (total <= kShortRow) {
        for (size_t at = 0; at + 32 < total; at += 32) StoreU(dst + at, pats.Phase(at));
        StoreU(dst + total - 32, pats.Phase(total - 32));
        return;
    }
    StoreU(dst, pats.at[0]);
    size_t at = 32 - (reinterpret_cast<uintptr_t>(dst) & 31);
    if constexpr (B == 3) {
        const V p0 = pats.Phase(at), p1 = pats.Phase(at + 32), p2 = pats.Phase(at + 64);
        for (; at + 96 <= total; at += 96) {
            StoreA(dst + at, p0);
            StoreA(dst + at + 32, p1);
            StoreA(dst + at + 64, p2);
        }
        if (at + 32 <= total) {
            StoreA(dst + at, p0);
            at += 32;
            if (at + 32 <= total) StoreA(dst + at, p1);
        }
    } else {
        const V p = pats.Phase(at);
        for (; at + 128 <= total; at += 128) {
            StoreA(dst + at, p);
            StoreA(dst + at + 32, p);
            StoreA(dst + at + 64, p);
            StoreA(dst + at + 96, p);
        }
        for (; at + 32 <= total; at += 32) StoreA(dst + at, p);
    }
    StoreU(dst + total - 32, pats.Phase(total - 32));
}

template <int B>
void Fill(uint8_t* row, ptrdiff_t rowStep, int32_t width, int32_t height, uint32_t v) {
    const size_t total = size_t(width) * B;
    if (total < 16) {
        for (int32_t r = 0; r < height; ++r, row += rowStep)
            for (int32_t i = 0; i < width; ++i) StorePixel<B>(row + ptrdiff_t(i) * B, v);
        return;
    }
    // A row's pixels start at a multiple of B from the row, so a byte's phase
    // is its distance from the row's start modulo B.
    const FillPatterns<B> pats(v);
    if (total < 32) {
        const H first = Low(pats.at[0]), last = Low(pats.Phase(total - 16));
        for (int32_t r = 0; r < height; ++r, row += rowStep) {
            StoreH(row, first);
            StoreH(row + total - 16, last);
        }
        return;
    }
    for (int32_t r = 0; r < height; ++r, row += rowStep) FillRow<B>(row, total, pats);
}

// --- colour-key rows ---

template <int B>
inline void KeyRowPlain(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    for (int32_t i = 0; i < count; ++i, src += B, dst += B) {
        const uint32_t s = LoadPixel<B>(src);
        if (s != key) StorePixel<B>(dst, s);
    }
}

template <int B>
inline V Equal(V a, V b) {
    if constexpr (B == 1) return _mm256_cmpeq_epi8(a, b);
    else if constexpr (B == 2) return _mm256_cmpeq_epi16(a, b);
    else return _mm256_cmpeq_epi32(a, b);
}

template <int B>
inline V Splat(uint32_t key) {
    if constexpr (B == 1) return _mm256_set1_epi8(char(key));
    else if constexpr (B == 2) return _mm256_set1_epi16(short(key));
    else return _mm256_set1_epi32(int(key));
}

// 32 (Wide) or 16 bytes of pixels: each takes the source pixel unless that
// is the key. A step may cover pixels another step has done: it gives them
// the same bytes again.
template <int B, bool Wide>
inline void KeyStep(const uint8_t* s, uint8_t* d, V k) {
    if constexpr (Wide) {
        const V sv = LoadU(s);
        const V keep = Equal<B>(sv, k);
        const uint32_t bits = uint32_t(_mm256_movemask_epi8(keep));
        if (bits == 0xFFFFFFFFu) return;
        StoreU(d, bits == 0 ? sv : _mm256_blendv_epi8(sv, LoadU(d), keep));
    } else {
        const H sv = LoadH(s);
        const H keep = Low(Equal<B>(Widen(sv), k));
        const int bits = _mm_movemask_epi8(keep);
        if (bits == 0xFFFF) return;
        StoreH(d, bits == 0 ? sv : _mm_blendv_epi8(sv, LoadH(d), keep));
    }
}

// Whole vectors: the first as it lies, then (rows longer than kShortRow) on
// 32-byte boundaries of the destination where its pixels meet them, the last
// ending at the row's end.
template <int B>
void KeyRow(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    constexpr int32_t kPer = 32 / B, kHalf = 16 / B;
    const V k = Splat<B>(key);
    if (count < kHalf) return KeyRowPlain<B>(src, dst, count, key);
    if (count < kPer) {
        KeyStep<B, false>(src, dst, k);
        KeyStep<B, false>(src + ptrdiff_t(count - kHalf) * B, dst + ptrdiff_t(count - kHalf) * B, k);
        return;
    }
    KeyStep<B, true>(src, dst, k);
    const uint32_t off = uint32_t(reinterpret_cast<uintptr_t>(dst) & 31);
    int32_t i = off % B == 0 && size_t(count) * B > kShortRow ? int32_t((32 - off) / B) : kPer;
    for (; i + kPer <= count; i += kPer) KeyStep<B, true>(src + ptrdiff_t(i) * B, dst + ptrdiff_t(i) * B, k);
    if (i < count) KeyStep<B, true>(src + ptrdiff_t(count - kPer) * B, dst + ptrdiff_t(count - kPer) * B, k);
}

// 24-bit pixels, eight at a time: the 24 bytes spread as four pixels in the
// low 12 bytes of each 16-byte lane, and gathered back.
inline V Spread24(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)); }
inline V Gather24(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)); }
inline void Store24Bytes(uint8_t* p, V v) {
    StoreH(p, Low(v));
    _mm_storel_epi64(reinterpret_cast<H*>(p + 16), _mm256_extracti128_si256(v, 1));
}
inline void Store12Bytes(uint8_t* p, V v) {
    const H h = Low(v);
    _mm_storel_epi64(reinterpret_cast<H*>(p), h);
    StorePixel<4>(p + 8, uint32_t(_mm_extract_epi32(h, 2)));
}

// The key's bytes from the start of a lane, four pixels of it.
inline V KeyPattern24(uint32_t key) {
    const uint64_t lo = Eight<3>(key, 0), hi = Eight<3>(key, 2);
    return _mm256_setr_epi64x(int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi));
}

// In each lane, the bytes of pixels 0-3 whose three bytes equal the key.
inline V KeyMask24(V s, V keyPattern) {
    const V e = _mm256_cmpeq_epi8(s, keyPattern);
    const V starts = _mm256_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0,
                                      0, -1, 0, 0, 0, 0, 0, 0);
    const V all = _mm256_and_si256(_mm256_and_si256(e, _mm256_srli_si256(e, 1)),
                                   _mm256_and_si256(_mm256_srli_si256(e, 2), starts));
    return _mm256_or_si256(all, _mm256_or_si256(_mm256_slli_si256(all, 1), _mm256_slli_si256(all, 2)));
}

constexpr uint32_t kEightKeyed = 0x0FFF0FFF;
constexpr uint32_t kFourKeyed = 0x0FFF;

// A 24-bit row through a rule on spread pixels: rule(s, d, keep) gives the
// spread result; eight pixels while 32 bytes can be read, four while 16 can,
// then single pixels by `one`.
template <class Eight, class Four, class One>
inline void Over24(int32_t count, Eight eight, Four four, One one) {
    int32_t i = 0;
    for (; i + 11 <= count; i += 8) eight(i);
    for (; i + 6 <= count; i += 4) four(i);
    for (; i < count; ++i) one(i);
}

void KeyRow24(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    const V k = KeyPattern24(key);
    Over24(
        count,
        [&](int32_t i) {
            const V s = Spread24(LoadU(src + ptrdiff_t(i) * 3));
            const V keep = KeyMask24(s, k);
            const uint32_t bits = uint32_t(_mm256_movemask_epi8(keep)) & kEightKeyed;
            if (bits == kEightKeyed) return;
            uint8_t* d = dst + ptrdiff_t(i) * 3;
            Store24Bytes(d, Gather24(bits == 0 ? s : _mm256_blendv_epi8(s, Spread24(LoadU(d)), keep)));
        },
        [&](int32_t i) {
            const V s = Widen(LoadH(src + ptrdiff_t(i) * 3));
            const V keep = KeyMask24(s, k);
            const uint32_t bits = uint32_t(_mm256_movemask_epi8(keep)) & kFourKeyed;
            if (bits == kFourKeyed) return;
            uint8_t* d = dst + ptrdiff_t(i) * 3;
            Store12Bytes(d, bits == 0 ? s : _mm256_blendv_epi8(s, Widen(LoadH(d)), keep));
        },
        [&](int32_t i) { KeyRowPlain<3>(src + ptrdiff_t(i) * 3, dst + ptrdiff_t(i) * 3, 1, key); });
}

// --- alpha plane, integer form of class 4 ---

inline V ColourLanes() { return _mm256_set1_epi32(0x00FFFFFF); }

// The N alpha bytes at a, one per 32-bit lane.
template <int N>
inline V AlphaLanes(const uint8_t* a) {
    if constexpr (N == 8) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const H*>(a)));
    else if constexpr (N == 4) return _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(int32_t(LoadPixel<4>(a))));
    else return _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(a[0]));
}

// Each channel (s a + d (256 - a)) >> 8, fourth byte 0; a 0 keeps d, 255
// takes s. a32 holds each pixel's alpha in its 32-bit lane.
inline V AlphaBlend(V s, V d, V a32) {
    const V zero = _mm256_setzero_si256();
    const V c256 = _mm256_set1_epi16(256);
    const V pairs = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
    const V alo = _mm256_unpacklo_epi32(pairs, pairs), ahi = _mm256_unpackhi_epi32(pairs, pairs);
    // s a + d (256 - a) is at most 255 x 256: it fits an unsigned 16-bit lane.
    const V lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), alo),
                                                    _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero),
                                                                       _mm256_sub_epi16(c256, alo))),
                                   8);
    const V hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ahi),
                                                    _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero),
                                                                       _mm256_sub_epi16(c256, ahi))),
                                   8);
    V r = _mm256_and_si256(_mm256_packus_epi16(lo, hi), ColourLanes());
    r = _mm256_blendv_epi8(r, d, _mm256_cmpeq_epi32(a32, zero));
    return _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi32(a32, _mm256_set1_epi32(255)));
}

void AlphaRow32(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
    Over32(dst, count, [&]<int N>(Px<N>, int32_t i) {
        if constexpr (N == 8) {
            const uint64_t eight = Load64(alpha + i);
            if (eight == 0) return;
            if (eight == ~uint64_t(0)) return StoreU(dst + 4 * i, LoadU(src + 4 * i));
        } else if constexpr (N == 4) {
            const uint32_t four = LoadPixel<4>(alpha + i);
            if (four == 0) return;
            if (four == 0xFFFFFFFFu) return StoreH(dst + 4 * i, LoadH(src + 4 * i));
        } else {
            if (alpha[i] == 0) return;
        }
        const V s = LoadPixels32<N>(src + 4 * i), d = LoadPixels32<N>(dst + 4 * i);
        StorePixels32<N>(dst + 4 * i, AlphaBlend(s, d, AlphaLanes<N>(alpha + i)));
    });
}

void AlphaRows32(const FastRect& r, const uint8_t* alpha, ptrdiff_t alphaStep) {
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep, alpha += alphaStep)
        AlphaRow32(s, alpha, d, r.width);
}

// --- effects ---

// Each channel s + (((d - s) x w) >> 7) on 16-bit lanes, saturated to bytes.
inline V LerpBytes(V s, V d, V w) {
    const V zero = _mm256_setzero_si256();
    const V s0 = _mm256_unpacklo_epi8(s, zero), s1 = _mm256_unpackhi_epi8(s, zero);
    const V lo = _mm256_add_epi16(
        s0, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(d, zero), s0), w), 7));
    const V hi = _mm256_add_epi16(
        s1, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(d, zero), s1), w), 7));
    return _mm256_packus_epi16(lo, hi);
}

// The rules as byte-wise operations, as in the SSE2 forms: classes 3 and 4
// keep a pixel's channels in bytes B, G, R (and a fourth byte in class 4).

// Effect 1, integer form; fourth byte 0.
struct SemiTransparent {
    V w;
    explicit SemiTransparent(const EffectState& st) : w(_mm256_set1_epi16(short(st.level))) {}
    V Bytes(V s, V d) const { return LerpBytes(s, d, w); }
    static constexpr bool kClearsFourth = true;
};

// Effect 1, packed form of class 4: the fourth lane's weight is 0, so the
// fourth byte is the source's.
struct SemiTransparentPacked {
    V w;
    explicit SemiTransparentPacked(const EffectState& st)
        : w(_mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(st.partial[0])), _mm256_setzero_si256())) {}
    V Bytes(V s, V d) const { return LerpBytes(s, d, w); }
    static constexpr bool kClearsFourth = false;
};

// Effect 9: each channel min(s + d, 255); fourth byte 0.
struct Additive {
    explicit Additive(const EffectState&) {}
    V Bytes(V s, V d) const { return _mm256_adds_epu8(s, d); }
    static constexpr bool kClearsFourth = true;
};

// Effect 11: each channel max(d - s, 0); fourth byte 0.
struct Subtractive {
    explicit Subtractive(const EffectState&) {}
    V Bytes(V s, V d) const { return _mm256_subs_epu8(d, s); }
    static constexpr bool kClearsFourth = true;
};

template <class Rule>
inline V Rule32(const Rule& rule, V s, V d) {
    const V r = rule.Bytes(s, d);
    if constexpr (Rule::kClearsFourth) return _mm256_and_si256(r, ColourLanes());
    else return r;
}

// A row of at least a vector whose destination lies on 4 bytes: the first
// and the last vector are worked from the row as it is and kept, the vectors
// between go on the destination's 32-byte boundaries (each read and written
// in one piece, where as they lie half of them straddle two cache lines), and
// the first and last are stored after them: the bytes they share with the
// middle get the same values again. This pays for its extra vector in rows
// of 32 pixels already (the read-modify-write pays a split twice). The middle
// goes four vectors (two cache lines) a step, their loads before their stores.
template <class Rule>
void EffectRun32(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState&) {
    const size_t bytes = size_t(count) * 4;
    const uintptr_t at0 = reinterpret_cast<uintptr_t>(dst);
    if (bytes >= 32 && at0 % 4 == 0) {
        const V first = Rule32(rule, LoadU(src), LoadU(dst));
        const V last = Rule32(rule, LoadU(src + bytes - 32), LoadU(dst + bytes - 32));
        size_t at = 32 - (at0 & 31);
        for (; at + 128 <= bytes; at += 128) {
            const V a = Rule32(rule, LoadU(src + at), LoadA(dst + at));
            const V b = Rule32(rule, LoadU(src + at + 32), LoadA(dst + at + 32));
            const V c = Rule32(rule, LoadU(src + at + 64), LoadA(dst + at + 64));
            const V e = Rule32(rule, LoadU(src + at + 96), LoadA(dst + at + 96));
            StoreA(dst + at, a);
            StoreA(dst + at + 32, b);
            StoreA(dst + at + 64, c);
            StoreA(dst + at + 96, e);
        }
        for (; at + 32 <= bytes; at += 32) StoreA(dst + at, Rule32(rule, LoadU(src + at), LoadA(dst + at)));
        StoreU(dst, first);
        StoreU(dst + bytes - 32, last);
        return;
    }
    Over32(dst, count, [&]<int N>(Px<N>, int32_t i) {
        StorePixels32<N>(dst + 4 * i, Rule32(rule, LoadPixels32<N>(src + 4 * i), LoadPixels32<N>(dst + 4 * i)));
    });
}

template <class Rule>
void EffectKeyed32(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState& st) {
    const uint32_t key = st.keyValue;
    const V k = _mm256_set1_epi32(int32_t(key));
    Over32(dst, count, [&]<int N>(Px<N>, int32_t i) {
        const V s = LoadPixels32<N>(src + 4 * i);
        const V keep = _mm256_cmpeq_epi32(s, k);
        constexpr uint32_t kAll = N == 8 ? 0xFFFFFFFFu : N == 4 ? 0xFFFFu : 0xFu;
        if ((uint32_t(_mm256_movemask_epi8(keep)) & kAll) == kAll) return;
        const V d = LoadPixels32<N>(dst + 4 * i);
        StorePixels32<N>(dst + 4 * i, _mm256_blendv_epi8(Rule32(rule, s, d), d, keep));
    });
}

// 24-bit runs: the rule runs over the row's bytes, 32, then 16, 4 and 1 at
// a time.
template <class Rule>
void EffectRun24(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState&) {
    const size_t total = size_t(count) * 3;
    size_t at = 0;
    for (; at + 64 <= total; at += 64) {
        const V a = rule.Bytes(LoadU(src + at), LoadU(dst + at));
        const V b = rule.Bytes(LoadU(src + at + 32), LoadU(dst + at + 32));
        StoreU(dst + at, a);
        StoreU(dst + at + 32, b);
    }
    for (; at + 32 <= total; at += 32) StoreU(dst + at, rule.Bytes(LoadU(src + at), LoadU(dst + at)));
    for (; at + 16 <= total; at += 16) StoreH(dst + at, Low(rule.Bytes(Widen(LoadH(src + at)), Widen(LoadH(dst + at)))));
    for (; at + 4 <= total; at += 4) StorePixels32<1>(dst + at, rule.Bytes(LoadPixels32<1>(src + at), LoadPixels32<1>(dst + at)));
    for (; at < total; ++at) {
        const V r = rule.Bytes(Widen(_mm_cvtsi32_si128(src[at])), Widen(_mm_cvtsi32_si128(dst[at])));
        dst[at] = uint8_t(_mm_cvtsi128_si32(Low(r)));
    }
}

inline V Pixel24(const uint8_t* p) { return Widen(_mm_cvtsi32_si128(int32_t(LoadPixel<3>(p)))); }

template <class Rule>
void EffectKeyed24(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState& st) {
    const uint32_t key = st.keyValue;
    const V k = KeyPattern24(key);
    Over24(
        count,
        [&](int32_t i) {
            const V s = Spread24(LoadU(src + ptrdiff_t(i) * 3));
            const V keep = KeyMask24(s, k);
            if ((uint32_t(_mm256_movemask_epi8(keep)) & kEightKeyed) == kEightKeyed) return;
            uint8_t* d = dst + ptrdiff_t(i) * 3;
            const V dv = Spread24(LoadU(d));
            Store24Bytes(d, Gather24(_mm256_blendv_epi8(rule.Bytes(s, dv), dv, keep)));
        },
        [&](int32_t i) {
            const V s = Widen(LoadH(src + ptrdiff_t(i) * 3));
            const V keep = KeyMask24(s, k);
            if ((uint32_t(_mm256_movemask_epi8(keep)) & kFourKeyed) == kFourKeyed) return;
            uint8_t* d = dst + ptrdiff_t(i) * 3;
            const V dv = Widen(LoadH(d));
            Store12Bytes(d, _mm256_blendv_epi8(rule.Bytes(s, dv), dv, keep));
        },
        [&](int32_t i) {
            const uint8_t* s = src + ptrdiff_t(i) * 3;
            uint8_t* d = dst + ptrdiff_t(i) * 3;
            if (LoadPixel<3>(s) != key)
                StorePixel<3>(d, uint32_t(_mm_cvtsi128_si32(Low(rule.Bytes(Pixel24(s), Pixel24(d))))));
        });
}

// --- depth conversion between classes 3 and 4 ---

// Per lane: the three bytes of each of four pixels, packed into 12.
inline V Pack24(V v) {
    const V order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                     10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(v, order);
}
// Per lane: four pixels of three bytes from the lane's first 12, each with a
// fourth byte of 0.
inline V Unpack24(V v) {
    const V order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                     6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(v, order);
}

void Convert32To24(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) Store24Bytes(dst + ptrdiff_t(i) * 3, Gather24(Pack24(LoadU(src + 4 * i))));
    for (; i + 4 <= count; i += 4) Store12Bytes(dst + ptrdiff_t(i) * 3, Pack24(Widen(LoadH(src + 4 * i))));
    for (; i < count; ++i) StorePixel<3>(dst + ptrdiff_t(i) * 3, LoadPixel<4>(src + 4 * i));
}

void Convert24To32(const uint8_t* src, uint8_t* dst, int32_t count) {
    Over24(
        count, [&](int32_t i) { StoreU(dst + 4 * i, Unpack24(Spread24(LoadU(src + ptrdiff_t(i) * 3)))); },
        [&](int32_t i) { StoreH(dst + 4 * i, Low(Unpack24(Widen(LoadH(src + ptrdiff_t(i) * 3))))); },
        [&](int32_t i) { StorePixel<4>(dst + 4 * i, LoadPixel<3>(src + ptrdiff_t(i) * 3)); });
}

// --- 15- and 16-bit words ---

// The fields of a word format: blue at bit 0, green, red at the top.
template <int Depth>
struct WordFields {
    static constexpr int kGreenShift = 5, kRedShift = Depth == 16 ? 11 : 10;
    static constexpr int kGreenBits = Depth == 16 ? 6 : 5;
    static constexpr uint16_t kBlue = 0x1F, kGreen = uint16_t(((1 << kGreenBits) - 1) << 5),
                              kRed = uint16_t(0x1F << kRedShift);
};

inline V Set16(uint32_t v) { return _mm256_set1_epi16(short(v)); }

// Effect 1, integer form: each field (s (128 - l) + d l) >> 7 (the channels
// widened by zero bits, blended and cut back give exactly this).
template <int Depth>
struct WordSemiTransparent {
    using F = WordFields<Depth>;
    V l, c;
    explicit WordSemiTransparent(const EffectState& st) : l(Set16(st.level)), c(Set16(128 - st.level)) {}
    V Field(V s, V d, int shift, uint32_t bits) const {
        const V m = Set16(bits);
        const V sf = _mm256_and_si256(_mm256_srl_epi16(s, _mm_cvtsi32_si128(shift)), m);
        const V df = _mm256_and_si256(_mm256_srl_epi16(d, _mm_cvtsi32_si128(shift)), m);
        const V r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sf, c), _mm256_mullo_epi16(df, l)), 7);
        return _mm256_sll_epi16(r, _mm_cvtsi32_si128(shift));
    }
    V Words(V s, V d) const {
        return _mm256_or_si256(_mm256_or_si256(Field(s, d, 0, 0x1F), Field(s, d, F::kGreenShift, F::kGreen >> 5)),
                               Field(s, d, F::kRedShift, 0x1F));
    }
};

// Effect 1, packed form: each field widened to its byte (e = the field << k),
// then s + (((d - s) l) >> 7) with an arithmetic shift, cut back by k.
template <int Depth>
struct WordSemiTransparentPacked {
    using F = WordFields<Depth>;
    V l;
    explicit WordSemiTransparentPacked(const EffectState& st) : l(Set16(st.level)) {}
    V Field(V s, V d, int shift, uint32_t bits, int k) const {
        const V m = Set16(bits);
        const H up = _mm_cvtsi32_si128(k);
        const V s8 = _mm256_sll_epi16(_mm256_and_si256(_mm256_srl_epi16(s, _mm_cvtsi32_si128(shift)), m), up);
        const V d8 = _mm256_sll_epi16(_mm256_and_si256(_mm256_srl_epi16(d, _mm_cvtsi32_si128(shift)), m), up);
        const V v = _mm256_add_epi16(s8, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(d8, s8), l), 7));
        return _mm256_sll_epi16(_mm256_srl_epi16(v, up), _mm_cvtsi32_si128(shift));
    }
    V Words(V s, V d) const {
        return _mm256_or_si256(
            _mm256_or_si256(Field(s, d, 0, 0x1F, 3), Field(s, d, F::kGreenShift, F::kGreen >> 5, 8 - F::kGreenBits)),
            Field(s, d, F::kRedShift, 0x1F, 3));
    }
};

// Effect 9: each field min(s + d, its largest value).
template <int Depth>
struct WordAdditive {
    using F = WordFields<Depth>;
    explicit WordAdditive(const EffectState&) {}
    static V Field(V s, V d, uint32_t mask) {
        const V m = Set16(mask);
        return _mm256_min_epu16(_mm256_adds_epu16(_mm256_and_si256(s, m), _mm256_and_si256(d, m)), m);
    }
    V Words(V s, V d) const {
        return _mm256_or_si256(_mm256_or_si256(Field(s, d, F::kBlue), Field(s, d, F::kGreen)), Field(s, d, F::kRed));
    }
};

// Effect 11: each field max(d - s, 0).
template <int Depth>
struct WordSubtractive {
    using F = WordFields<Depth>;
    explicit WordSubtractive(const EffectState&) {}
    static V Field(V s, V d, uint32_t mask) {
        const V m = Set16(mask);
        return _mm256_subs_epu16(_mm256_and_si256(d, m), _mm256_and_si256(s, m));
    }
    V Words(V s, V d) const {
        return _mm256_or_si256(_mm256_or_si256(Field(s, d, F::kBlue), Field(s, d, F::kGreen)), Field(s, d, F::kRed));
    }
};

template <class Rule>
void WordRun(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState&) {
    OverRow<2>(dst, count, [&]<int N>(Px<N>, int32_t i) {
        StorePixels<2, N>(dst + 2 * i, rule.Words(LoadPixels<2, N>(src + 2 * i), LoadPixels<2, N>(dst + 2 * i)));
    });
}

template <class Rule>
void WordKeyed(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState& st) {
    const V k = Set16(st.keyValue);
    OverRow<2>(dst, count, [&]<int N>(Px<N>, int32_t i) {
        const V s = LoadPixels<2, N>(src + 2 * i);
        const V keep = _mm256_cmpeq_epi16(s, k);
        constexpr uint32_t kAll = N == 16 ? 0xFFFFFFFFu : N == 8 ? 0xFFFFu : 0x3u;
        if ((uint32_t(_mm256_movemask_epi8(keep)) & kAll) == kAll) return;
        const V d = LoadPixels<2, N>(dst + 2 * i);
        StorePixels<2, N>(dst + 2 * i, _mm256_blendv_epi8(rule.Words(s, d), d, keep));
    });
}

// 15 to 16 bits: blue stays, green and red move up one bit (green gains a
// low 0 bit); bit 15 of the source is dropped.
void Convert15To16(const uint8_t* src, uint8_t* dst, int32_t count) {
    auto convert = [](V p) {
        return _mm256_or_si256(_mm256_and_si256(p, Set16(0x1F)), _mm256_slli_epi16(_mm256_and_si256(p, Set16(0x7FE0)), 1));
    };
    OverRow<2>(dst, count, [&]<int N>(Px<N>, int32_t i) {
        StorePixels<2, N>(dst + 2 * i, convert(LoadPixels<2, N>(src + 2 * i)));
    });
}

// A word to 32 bits: each field at the top of its byte, the low bits and the
// fourth byte 0.
template <int Depth>
inline V WordTo32(V p) {
    using F = WordFields<Depth>;
    const V b = _mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(F::kBlue)), 3);
    const V g = _mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(F::kGreen)), 16 - 5 - F::kGreenBits);
    const V r = _mm256_slli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(F::kRed)), 24 - 5 - F::kRedShift);
    return _mm256_or_si256(_mm256_or_si256(b, g), r);
}

template <int Depth>
void ConvertWordTo32(const uint8_t* src, uint8_t* dst, int32_t count) {
    OverRow<4>(dst, count, [&]<int N>(Px<N>, int32_t i) {
        V p;
        if constexpr (N == 8) p = _mm256_cvtepu16_epi32(LoadH(src + 2 * i));
        else if constexpr (N == 4) p = _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const H*>(src + 2 * i)));
        else p = Widen(_mm_cvtsi32_si128(int32_t(LoadPixel<2>(src + 2 * i))));
        StorePixels<4, N>(dst + 4 * i, WordTo32<Depth>(p));
    });
}

// 32 bits to a word: the top bits of each byte; a pixel that is not 0 but
// whose fields are gives 1 (only 0 stays 0).
template <int Depth>
inline V WordOf32(V p) {
    using F = WordFields<Depth>;
    const V b = _mm256_srli_epi32(_mm256_and_si256(p, _mm256_set1_epi32(0xF8)), 3);
    const V g = _mm256_and_si256(_mm256_srli_epi32(p, 16 - 5 - F::kGreenBits), _mm256_set1_epi32(F::kGreen));
    const V r = _mm256_and_si256(_mm256_srli_epi32(p, 24 - 5 - F::kRedShift), _mm256_set1_epi32(F::kRed));
    const V v = _mm256_or_si256(_mm256_or_si256(b, g), r);
    const V zero = _mm256_setzero_si256();
    const V one = _mm256_andnot_si256(_mm256_cmpeq_epi32(p, zero), _mm256_and_si256(_mm256_cmpeq_epi32(v, zero),
                                                                                    _mm256_set1_epi32(1)));
    return _mm256_or_si256(v, one);
}

template <int Depth>
void Convert32ToWord(const uint8_t* src, uint8_t* dst, int32_t count) {
    OverRow<2>(dst, count, [&]<int N>(Px<N>, int32_t i) {
        if constexpr (N == 16) {
            const V a = WordOf32<Depth>(LoadU(src + 4 * i)), b = WordOf32<Depth>(LoadU(src + 4 * i + 32));
            StoreU(dst + 2 * i, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
        } else if constexpr (N == 8) {
            const V a = _mm256_permute4x64_epi64(_mm256_packus_epi32(WordOf32<Depth>(LoadU(src + 4 * i)), _mm256_setzero_si256()), 0xD8);
            StoreH(dst + 2 * i, Low(a));
        } else {
            const V a = WordOf32<Depth>(LoadPixels<4, 1>(src + 4 * i));
            StorePixel<2>(dst + 2 * i, uint32_t(_mm_cvtsi128_si32(Low(a))));
        }
    });
}

// --- run images ---

// n bytes from s to d (apart): 32-byte pieces, long runs storing on 32-byte
// boundaries between an unaligned first and last piece; shorter counts in
// two overlapping pieces.
inline void CopyBytes(uint8_t* d, const uint8_t* s, size_t n) {
    if (n >= 128) {
        StoreU(d, LoadU(s));
        size_t i = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
        for (; i + 128 <= n; i += 128) {
            const V a = LoadU(s + i), b = LoadU(s + i + 32), c = LoadU(s + i + 64), e = LoadU(s + i + 96);
            StoreA(d + i, a);
            StoreA(d + i + 32, b);
            StoreA(d + i + 64, c);
            StoreA(d + i + 96, e);
        }
        for (; i + 32 <= n; i += 32) StoreA(d + i, LoadU(s + i));
        StoreU(d + n - 32, LoadU(s + n - 32));
    } else if (n >= 32) {
        const V last = LoadU(s + n - 32);
        for (size_t i = 0; i + 32 < n; i += 32) StoreU(d + i, LoadU(s + i));
        StoreU(d + n - 32, last);
    } else if (n >= 16) {
        const H a = LoadH(s), b = LoadH(s + n - 16);
        StoreH(d, a);
        StoreH(d + n - 16, b);
    } else if (n >= 8) {
        const uint64_t a = Load64(s), b = Load64(s + n - 8);
        Store64(d, a);
        Store64(d + n - 8, b);
    } else if (n >= 4) {
        const uint32_t a = LoadPixel<4>(s), b = LoadPixel<4>(s + n - 4);
        StorePixel<4>(d, a);
        StorePixel<4>(d + n - 4, b);
    } else if (n >= 2) {
        const uint32_t a = LoadPixel<2>(s), b = LoadPixel<2>(s + n - 2);
        StorePixel<2>(d, a);
        StorePixel<2>(d + n - 2, b);
    } else if (n) {
        *d = *s;
    }
}

using rowwalk::EffectRows;
using rowwalk::OverRows;
// Run-image rows with this file's copy.
template <int B, bool Opaque>
constexpr FastRunRowsFn RunRows = &rowwalk::RunRows<B, Opaque, &CopyBytes, &StorePixel<B>>;

// --- the set ---

constexpr TunedLevel kLevel = TunedLevel::Avx2;

template <class Rule>
constexpr TunedRow Run32(int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectRun, DEPTH_CLASS_32, effect, packed, &EffectRows<Rule, &EffectRun32<Rule>>};
}
template <class Rule>
constexpr TunedRow Keyed32(int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectKeyed, DEPTH_CLASS_32, effect, packed, &EffectRows<Rule, &EffectKeyed32<Rule>>};
}
template <class Rule>
constexpr TunedRow Run24(int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectRun, DEPTH_CLASS_24, effect, packed, &EffectRows<Rule, &EffectRun24<Rule>>};
}
template <class Rule>
constexpr TunedRow Keyed24(int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectKeyed, DEPTH_CLASS_24, effect, packed, &EffectRows<Rule, &EffectKeyed24<Rule>>};
}

template <class Rule>
constexpr TunedRow WordRows(int32_t cls, int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectRun, cls, effect, packed, &EffectRows<Rule, &WordRun<Rule>>};
}
template <class Rule>
constexpr TunedRow WordKeyedRows(int32_t cls, int32_t effect, bool packed) {
    return {kLevel, TunedColumn::EffectKeyed, cls, effect, packed, &EffectRows<Rule, &WordKeyed<Rule>>};
}

constexpr int32_t kSemi = INK_EFFECT_SEMI_TRANSPARENT;
constexpr int32_t kAdd = INK_EFFECT_ADD;
constexpr int32_t kSub = INK_EFFECT_SUBTRACT;

constexpr TunedRow kRows[] = {
    {kLevel, TunedColumn::Fill, 1, 0, false, &Fill<1>},
    {kLevel, TunedColumn::Fill, 2, 0, false, &Fill<2>},
    {kLevel, TunedColumn::Fill, 3, 0, false, &Fill<3>},
    {kLevel, TunedColumn::Fill, 4, 0, false, &Fill<4>},
    {kLevel, TunedColumn::KeyRows, 1, 0, false, &OverRows<&KeyRow<1>, uint32_t>},
    {kLevel, TunedColumn::KeyRows, 2, 0, false, &OverRows<&KeyRow<2>, uint32_t>},
    {kLevel, TunedColumn::KeyRows, 3, 0, false, &OverRows<&KeyRow24, uint32_t>},
    {kLevel, TunedColumn::KeyRows, 4, 0, false, &OverRows<&KeyRow<4>, uint32_t>},
    {kLevel, TunedColumn::AlphaRows, 4, 0, false, &AlphaRows32},
    // Class 4: effect 1 in both forms (the packed run through the packed
    // rows), 9 and 11 (both forms hold the same rule).
    Run32<SemiTransparent>(kSemi, false),
    Keyed32<SemiTransparent>(kSemi, false),
    Keyed32<SemiTransparentPacked>(kSemi, true),
    Run32<Additive>(kAdd, false),
    Keyed32<Additive>(kAdd, false),
    Run32<Additive>(kAdd, true),
    Keyed32<Additive>(kAdd, true),
    Run32<Subtractive>(kSub, false),
    Keyed32<Subtractive>(kSub, false),
    Run32<Subtractive>(kSub, true),
    Keyed32<Subtractive>(kSub, true),
    // Class 3: the packed form of effect 1 gives the integer form's values.
    Run24<SemiTransparent>(kSemi, false),
    Keyed24<SemiTransparent>(kSemi, false),
    Run24<SemiTransparent>(kSemi, true),
    Keyed24<SemiTransparent>(kSemi, true),
    Run24<Additive>(kAdd, false),
    Keyed24<Additive>(kAdd, false),
    Run24<Additive>(kAdd, true),
    Keyed24<Additive>(kAdd, true),
    Run24<Subtractive>(kSub, false),
    Keyed24<Subtractive>(kSub, false),
    Run24<Subtractive>(kSub, true),
    Keyed24<Subtractive>(kSub, true),
    // Classes 1 and 2: effects 1 (both forms), 9 and 11 on the words.
    WordRows<WordSemiTransparent<15>>(DEPTH_CLASS_15, kSemi, false),
    WordRows<WordSemiTransparentPacked<15>>(DEPTH_CLASS_15, kSemi, true),
    WordRows<WordAdditive<15>>(DEPTH_CLASS_15, kAdd, false),
    WordRows<WordAdditive<15>>(DEPTH_CLASS_15, kAdd, true),
    WordRows<WordSubtractive<15>>(DEPTH_CLASS_15, kSub, false),
    WordRows<WordSubtractive<15>>(DEPTH_CLASS_15, kSub, true),
    WordRows<WordSemiTransparent<16>>(DEPTH_CLASS_16, kSemi, false),
    WordRows<WordSemiTransparentPacked<16>>(DEPTH_CLASS_16, kSemi, true),
    WordRows<WordAdditive<16>>(DEPTH_CLASS_16, kAdd, false),
    WordRows<WordAdditive<16>>(DEPTH_CLASS_16, kAdd, true),
    WordRows<WordSubtractive<16>>(DEPTH_CLASS_16, kSub, false),
    WordRows<WordSubtractive<16>>(DEPTH_CLASS_16, kSub, true),
    WordKeyedRows<WordSemiTransparent<15>>(DEPTH_CLASS_15, kSemi, false),
    WordKeyedRows<WordSemiTransparentPacked<15>>(DEPTH_CLASS_15, kSemi, true),
    WordKeyedRows<WordAdditive<15>>(DEPTH_CLASS_15, kAdd, false),
    WordKeyedRows<WordAdditive<15>>(DEPTH_CLASS_15, kAdd, true),
    WordKeyedRows<WordSubtractive<15>>(DEPTH_CLASS_15, kSub, false),
    WordKeyedRows<WordSubtractive<15>>(DEPTH_CLASS_15, kSub, true),
    WordKeyedRows<WordSemiTransparent<16>>(DEPTH_CLASS_16, kSemi, false),
    WordKeyedRows<WordSemiTransparentPacked<16>>(DEPTH_CLASS_16, kSemi, true),
    WordKeyedRows<WordAdditive<16>>(DEPTH_CLASS_16, kAdd, false),
    WordKeyedRows<WordAdditive<16>>(DEPTH_CLASS_16, kAdd, true),
    WordKeyedRows<WordSubtractive<16>>(DEPTH_CLASS_16, kSub, false),
    WordKeyedRows<WordSubtractive<16>>(DEPTH_CLASS_16, kSub, true),
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_15, DEPTH_CLASS_16, false, &OverRows<&Convert15To16>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_15, DEPTH_CLASS_32, false, &OverRows<&ConvertWordTo32<15>>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_16, DEPTH_CLASS_32, false, &OverRows<&ConvertWordTo32<16>>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_32, DEPTH_CLASS_15, false, &OverRows<&Convert32ToWord<15>>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_32, DEPTH_CLASS_16, false, &OverRows<&Convert32ToWord<16>>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_32, DEPTH_CLASS_24, false, &OverRows<&Convert32To24>},
    {kLevel, TunedColumn::Convert, DEPTH_CLASS_24, DEPTH_CLASS_32, false, &OverRows<&Convert24To32>},
    {kLevel, TunedColumn::RunRows, 1, 0, false, RunRows<1, false>},
    {kLevel, TunedColumn::RunRows, 2, 0, false, RunRows<2, false>},
    {kLevel, TunedColumn::RunRows, 3, 0, false, RunRows<3, false>},
    {kLevel, TunedColumn::RunRows, 4, 0, false, RunRows<4, false>},
    {kLevel, TunedColumn::RunRows, 1, 1, false, RunRows<1, true>},
    {kLevel, TunedColumn::RunRows, 2, 1, false, RunRows<2, true>},
    {kLevel, TunedColumn::RunRows, 3, 1, false, RunRows<3, true>},
    {kLevel, TunedColumn::RunRows, 4, 1, false, RunRows<4, true>},
};
static_assert(TunedRowsWellFormed(kRows));

} // namespace

TunedRowArray Avx2FastRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

} // namespace kern

#else

namespace kern {
TunedRowArray Avx2FastRows() { return {nullptr, 0}; }
} // namespace kern

#endif
