// SSE2 fast forms of the kernels' inner rows (see fast_rows.h). Each works on
// 16 bytes at a time where the row has them and finishes the row with the
// plain per-pixel rule; none reads or writes a byte outside the pixels it was
// given (24-bit rows load 16 bytes only while the row has them).
#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/tuned.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "quillcore/core/kernels/kernels_formats.h"

namespace kern {
namespace {

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i LoadA(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void StoreA(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
// mask ? a : b, byte by byte.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

template <int B>
inline uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (B == 1) return *p;
    else if constexpr (B == 2) return Load16(p);
    else if constexpr (B == 3) return Load24(p);
    else return Load32(p);
}
template <int B>
inline void StorePixel(uint8_t* p, uint32_t v) {
    if constexpr (B == 1) *p = uint8_t(v);
    else if constexpr (B == 2) Store16(p, v);
    else if constexpr (B == 3) Store24(p, v);
    else Store32(p, v);
}

// 16 bytes of the pixel value v repeated, the first byte being byte phase of
// a pixel.
template <int B>
inline __m128i Pattern(uint32_t v, int phase) {
    const int turn = 8 * phase;
    if constexpr (B == 1) {
        return _mm_set1_epi8(char(v));
    } else if constexpr (B == 2) {
        v &= 0xFFFF;
        return _mm_set1_epi16(short(turn ? (v >> turn) | (v << (16 - turn)) : v));
    } else if constexpr (B == 4) {
        return _mm_set1_epi32(int32_t(turn ? (v >> turn) | (v << (32 - turn)) : v));
    } else {
        // Eight bytes hold two pixels and two thirds; the second eight start
        // two bytes further into a pixel.
        auto eight = [v](int p) {
            const uint64_t k = p ? ((v >> (8 * p)) | (v << (24 - 8 * p))) & 0xFFFFFF : v & 0xFFFFFF;
            return k | (k << 24) | (k << 48);
        };
        return _mm_set_epi64x(int64_t(eight((phase + 2) % 3)), int64_t(eight(phase)));
    }
}

// Runs a row routine (src, dst, count, args...) over every row of r; the
// routine is a template argument, so each row's call is direct and can be
// inlined.
template <auto Row, class... Args>
void OverRows(const FastRect& r, Args... args) {
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep) Row(s, d, r.width, args...);
}

// Pixels to take one at a time before dst + i x B lies on 16 bytes, so that
// the vector steps' destination loads and stores never split a cache line;
// 0 where the pixels never line up. At most count.
template <int B>
inline int32_t LeadPixels(const uint8_t* dst, int32_t count) {
    const uint32_t off = uint32_t(reinterpret_cast<uintptr_t>(dst) & 15);
    if (off == 0 || off % B != 0) return 0;
    return std::min(count, int32_t((16 - off) / B));
}

// --- fills ---

// The patterns of a value by the byte phase of a 16-byte aligned store: three
// for 24-bit pixels, one for the widths that divide 16.
template <int B>
struct FillPatterns {
    __m128i at[B == 3 ? 3 : 1];
    FillPatterns(uint32_t v, int phase) {
        for (int p = 0; p < (B == 3 ? 3 : 1); ++p) at[p] = Pattern<B>(v, B == 3 ? p : phase);
    }
};

template <int B>
void FillRow(uint8_t* dst, size_t total, const FillPatterns<B>& pats, __m128i first, __m128i last) {
    // One unaligned store at each end, aligned stores between.
    StoreU(dst, first);
    size_t at = 16 - (reinterpret_cast<uintptr_t>(dst) & 15);
    if constexpr (B == 3) {
        const int phase = int(at % 3);
        const __m128i p0 = pats.at[phase], p1 = pats.at[(phase + 1) % 3], p2 = pats.at[(phase + 2) % 3];
        for (; at + 48 <= total; at += 48) {
            StoreA(dst + at, p0);
            StoreA(dst + at + 16, p1);
            StoreA(dst + at + 32, p2);
        }
        if (at + 16 <= total) {
            StoreA(dst + at, p0);
            at += 16;
            if (at + 16 <= total) StoreA(dst + at, p1);
        }
    } else {
        const __m128i p = pats.at[0];
        for (; at + 64 <= total; at += 64) {
            StoreA(dst + at, p);
            StoreA(dst + at + 16, p);
            StoreA(dst + at + 32, p);
            StoreA(dst + at + 48, p);
        }
        for (; at + 16 <= total; at += 16) StoreA(dst + at, p);
    }
    StoreU(dst + total - 16, last);
}

template <int B>
void Fill(uint8_t* row, ptrdiff_t rowStep, int32_t width, int32_t height, uint32_t v) {
    const size_t total = size_t(width) * B;
    if (total < 16) {
        for (int32_t r = 0; r < height; ++r, row += rowStep)
            for (int32_t i = 0; i < width; ++i) StorePixel<B>(row + ptrdiff_t(i) * B, v);
        return;
    }
    // A row's pixels start at a multiple of B from the row, so the phase of
    // a byte depends on its distance from the row's start alone; the aligned
    // stores' phase in the 2- and 4-byte widths on the row's address.
    const __m128i first = Pattern<B>(v, 0), last = Pattern<B>(v, int((total - 16) % B));
    if constexpr (B == 3) {
        const FillPatterns<3> pats(v, 0);
        for (int32_t r = 0; r < height; ++r, row += rowStep) FillRow<3>(row, total, pats, first, last);
    } else {
        for (int32_t r = 0; r < height; ++r, row += rowStep) {
            const int phase = int((16 - (reinterpret_cast<uintptr_t>(row) & 15)) % B);
            FillRow<B>(row, total, FillPatterns<B>(v, phase), first, last);
        }
    }
}

// --- colour-key rows ---

template <int B>
void KeyRowPlain(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    for (int32_t i = 0; i < count; ++i, src += B, dst += B) {
        const uint32_t s = LoadPixel<B>(src);
        if (s != key) StorePixel<B>(dst, s);
    }
}

template <int B>
inline __m128i Equal(__m128i a, __m128i b) {
    if constexpr (B == 1) return _mm_cmpeq_epi8(a, b);
    else if constexpr (B == 2) return _mm_cmpeq_epi16(a, b);
    else return _mm_cmpeq_epi32(a, b);
}

template <int B>
inline __m128i Splat(uint32_t key) {
    if constexpr (B == 1) return _mm_set1_epi8(char(key));
    else if constexpr (B == 2) return _mm_set1_epi16(short(key));
    else return _mm_set1_epi32(int(key));
}

// Keeps the destination where the mask is set, takes s elsewhere.
inline void Merge(uint8_t* d, __m128i keep, __m128i s) {
    const int bits = _mm_movemask_epi8(keep);
    if (bits == 0xFFFF) return;
    StoreU(d, bits == 0 ? s : Select(keep, LoadU(d), s));
}

template <int B>
inline void KeyRow(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    constexpr int32_t kPer = 16 / B;
    const __m128i k = Splat<B>(key);
    int32_t i = LeadPixels<B>(dst, count);
    KeyRowPlain<B>(src, dst, i, key);
    for (; i + kPer <= count; i += kPer) {
        const __m128i s = LoadU(src + ptrdiff_t(i) * B);
        Merge(dst + ptrdiff_t(i) * B, Equal<B>(s, k), s);
    }
    KeyRowPlain<B>(src + ptrdiff_t(i) * B, dst + ptrdiff_t(i) * B, count - i, key);
}

// 24-bit rows go four pixels (12 bytes) at a time, loading 16 bytes while
// the row has them and storing exactly 12 (8 and 4): a store that the next
// step's load overlaps would stall the load.

// The bytes of pixels 0-3 of a 16-byte group whose three bytes equal the key.
inline __m128i KeyMask24(__m128i s, __m128i keyPattern) {
    const __m128i e = _mm_cmpeq_epi8(s, keyPattern);
    const __m128i starts = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0);
    const __m128i all = _mm_and_si128(_mm_and_si128(e, _mm_srli_si128(e, 1)), _mm_and_si128(_mm_srli_si128(e, 2), starts));
    return _mm_or_si128(all, _mm_or_si128(_mm_slli_si128(all, 1), _mm_slli_si128(all, 2)));
}

inline void Store12(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &last, 4);
}

constexpr int kFourKeyed = 0x0FFF;

inline void KeyRow24(const uint8_t* src, uint8_t* dst, int32_t count, uint32_t key) {
    const __m128i k = Pattern<3>(key, 0);
    int32_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i s = LoadU(src + ptrdiff_t(i) * 3);
        const __m128i keep = KeyMask24(s, k);
        const int bits = _mm_movemask_epi8(keep) & kFourKeyed;
        if (bits == kFourKeyed) continue;
        uint8_t* d = dst + ptrdiff_t(i) * 3;
        Store12(d, bits == 0 ? s : Select(keep, LoadU(d), s));
    }
    KeyRowPlain<3>(src + ptrdiff_t(i) * 3, dst + ptrdiff_t(i) * 3, count - i, key);
}

// --- alpha plane, integer form of class 4 ---

// The three colour bytes of each 32-bit pixel.
inline __m128i ColourLanes() { return _mm_set1_epi32(0x00FFFFFF); }

inline void AlphaRow32(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i c256 = _mm_set1_epi16(256);
    auto one = [&](int32_t i) {
        const uint32_t a = alpha[i];
        if (a == 0) return;
        const uint32_t s = Load32(src + 4 * i);
        Store32(dst + 4 * i, a == 255 ? s : Blend256(s & 0xFFFFFF, Load32(dst + 4 * i) & 0xFFFFFF, a));
    };
    int32_t i = 0;
    for (const int32_t lead = LeadPixels<4>(dst, count); i < lead; ++i) one(i);
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        std::memcpy(&four, alpha + i, 4);
        if (four == 0) continue;
        const __m128i s = LoadU(src + 4 * i);
        if (four == 0xFFFFFFFFu) {
            StoreU(dst + 4 * i, s);
            continue;
        }
        const __m128i d = LoadU(dst + 4 * i);
        const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), zero);
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        const __m128i alo = _mm_unpacklo_epi32(pairs, pairs), ahi = _mm_unpackhi_epi32(pairs, pairs);
        // s a + d (256 - a) is at most 255 x 256: it fits an unsigned 16-bit lane.
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), alo),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(c256, alo))),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ahi),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(c256, ahi))),
                                          8);
        __m128i r = _mm_and_si128(_mm_packus_epi16(lo, hi), ColourLanes());
        const __m128i a32 = _mm_unpacklo_epi16(a16, zero);
        r = Select(_mm_cmpeq_epi32(a32, zero), d, r);
        r = Select(_mm_cmpeq_epi32(a32, full), s, r);
        StoreU(dst + 4 * i, r);
    }
    for (; i < count; ++i) one(i);
}

void AlphaRows32(const FastRect& r, const uint8_t* alpha, ptrdiff_t alphaStep) {
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep, alpha += alphaStep)
        AlphaRow32(s, alpha, d, r.width);
}

// --- effects ---

// Each channel s + (((d - s) x w) >> 7) on 16-bit lanes, saturated to bytes.
inline __m128i LerpBytes(__m128i s, __m128i d, __m128i wlo, __m128i whi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s0 = _mm_unpacklo_epi8(s, zero), s1 = _mm_unpackhi_epi8(s, zero);
    const __m128i lo = _mm_add_epi16(s0, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(d, zero), s0), wlo), 7));
    const __m128i hi = _mm_add_epi16(s1, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(d, zero), s1), whi), 7));
    return _mm_packus_epi16(lo, hi);
}

// An effect as a rule on bytes: classes 3 and 4 keep a pixel's channels in
// bytes B, G, R (and a fourth byte in class 4), and each rule below works on
// every byte alone, so it takes 16 bytes at a time or a single pixel in the
// low lanes of a vector alike.

// Effect 1, integer form: each channel (s (128 - l) + d l) >> 7, which is
// s + (((d - s) x l) >> 7) with the shift rounding down; fourth byte 0.
struct SemiTransparent {
    __m128i w;
    explicit SemiTransparent(const EffectState& st) : w(_mm_set1_epi16(short(st.level))) {}
    __m128i Bytes(__m128i s, __m128i d) const { return LerpBytes(s, d, w, w); }
    static constexpr bool kClearsFourth = true;
};

// Effect 1, packed form of class 4: the fourth lane has weight 0, so the
// fourth byte is the source's.
struct SemiTransparentPacked {
    __m128i w;
    explicit SemiTransparentPacked(const EffectState& st)
        : w(_mm_unpacklo_epi8(_mm_set1_epi32(int32_t(st.partial[0])), _mm_setzero_si128())) {}
    __m128i Bytes(__m128i s, __m128i d) const { return LerpBytes(s, d, w, w); }
    static constexpr bool kClearsFourth = false;
};

// Effect 9: each channel min(s + d, 255); fourth byte 0.
struct Additive {
    explicit Additive(const EffectState&) {}
    __m128i Bytes(__m128i s, __m128i d) const { return _mm_adds_epu8(s, d); }
    static constexpr bool kClearsFourth = true;
};

// Effect 11: each channel max(d - s, 0); fourth byte 0.
struct Subtractive {
    explicit Subtractive(const EffectState&) {}
    __m128i Bytes(__m128i s, __m128i d) const { return _mm_subs_epu8(d, s); }
    static constexpr bool kClearsFourth = true;
};

inline __m128i Word(uint32_t v) { return _mm_cvtsi32_si128(int32_t(v)); }
inline uint32_t Low(__m128i v) { return uint32_t(_mm_cvtsi128_si32(v)); }

template <class Rule>
inline __m128i Rule32(const Rule& rule, __m128i s, __m128i d) {
    const __m128i r = rule.Bytes(s, d);
    if constexpr (Rule::kClearsFourth) return _mm_and_si128(r, ColourLanes());
    else return r;
}

template <class Rule>
inline void EffectRun32(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState&) {
    auto one = [&](int32_t i) {
        Store32(dst + 4 * i, Low(Rule32(rule, Word(Load32(src + 4 * i)), Word(Load32(dst + 4 * i)))));
    };
    int32_t i = 0;
    for (const int32_t lead = LeadPixels<4>(dst, count); i < lead; ++i) one(i);
    if ((reinterpret_cast<uintptr_t>(dst + 4 * i) & 15) == 0) {
        for (; i + 8 <= count; i += 8) {
            const __m128i a = Rule32(rule, LoadU(src + 4 * i), LoadA(dst + 4 * i));
            const __m128i b = Rule32(rule, LoadU(src + 4 * i + 16), LoadA(dst + 4 * i + 16));
            StoreA(dst + 4 * i, a);
            StoreA(dst + 4 * i + 16, b);
        }
        for (; i + 4 <= count; i += 4)
            StoreA(dst + 4 * i, Rule32(rule, LoadU(src + 4 * i), LoadA(dst + 4 * i)));
    } else {
        for (; i + 4 <= count; i += 4)
            StoreU(dst + 4 * i, Rule32(rule, LoadU(src + 4 * i), LoadU(dst + 4 * i)));
    }
    for (; i < count; ++i) one(i);
}

template <class Rule>
inline void EffectKeyed32(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState& st) {
    const uint32_t key = st.keyValue;
    const __m128i k = _mm_set1_epi32(int32_t(key));
    auto one = [&](int32_t i) {
        const uint32_t s = Load32(src + 4 * i);
        if (s != key) Store32(dst + 4 * i, Low(Rule32(rule, Word(s), Word(Load32(dst + 4 * i)))));
    };
    int32_t i = 0;
    for (const int32_t lead = LeadPixels<4>(dst, count); i < lead; ++i) one(i);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = LoadU(src + 4 * i);
        const __m128i keep = _mm_cmpeq_epi32(s, k);
        if (_mm_movemask_epi8(keep) == 0xFFFF) continue;
        const __m128i d = LoadU(dst + 4 * i);
        StoreU(dst + 4 * i, Select(keep, d, Rule32(rule, s, d)));
    }
    for (; i < count; ++i) one(i);
}

// 24-bit runs: the rule runs over the row's bytes, 16, then 4, then 1 at a
// time.
template <class Rule>
inline void EffectRun24(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState&) {
    const size_t total = size_t(count) * 3;
    size_t at = 0;
    for (; at + 48 <= total; at += 48) {
        StoreU(dst + at, rule.Bytes(LoadU(src + at), LoadU(dst + at)));
        StoreU(dst + at + 16, rule.Bytes(LoadU(src + at + 16), LoadU(dst + at + 16)));
        StoreU(dst + at + 32, rule.Bytes(LoadU(src + at + 32), LoadU(dst + at + 32)));
    }
    for (; at + 16 <= total; at += 16) StoreU(dst + at, rule.Bytes(LoadU(src + at), LoadU(dst + at)));
    for (; at + 4 <= total; at += 4) Store32(dst + at, Low(rule.Bytes(Word(Load32(src + at)), Word(Load32(dst + at)))));
    for (; at < total; ++at) dst[at] = uint8_t(Low(rule.Bytes(Word(src[at]), Word(dst[at]))));
}

template <class Rule>
inline void EffectKeyed24(const uint8_t* src, uint8_t* dst, int32_t count, const Rule& rule, const EffectState& st) {
    const uint32_t key = st.keyValue;
    const __m128i k = Pattern<3>(key, 0);
    int32_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i s = LoadU(src + ptrdiff_t(i) * 3);
        const __m128i keep = KeyMask24(s, k);
        if ((_mm_movemask_epi8(keep) & kFourKeyed) == kFourKeyed) continue;
        uint8_t* d = dst + ptrdiff_t(i) * 3;
        const __m128i dv = LoadU(d);
        Store12(d, Select(keep, dv, rule.Bytes(s, dv)));
    }
    for (; i < count; ++i) {
        const uint32_t s = Load24(src + ptrdiff_t(i) * 3);
        uint8_t* d = dst + ptrdiff_t(i) * 3;
        if (s != key) Store24(d, Low(rule.Bytes(Word(s), Word(Load24(d)))));
    }
}

// --- depth conversion between classes 3 and 4 ---

// Four pixels per step as whole words: three bytes of each, the fourth dropped.
inline void Convert32To24(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, src += 16, dst += 12) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + 8, 8);
        const uint64_t p0 = a & 0xFFFFFF, p1 = (a >> 32) & 0xFFFFFF, p2 = b & 0xFFFFFF, p3 = (b >> 32) & 0xFFFFFF;
        const uint64_t lo = p0 | (p1 << 24) | (p2 << 48);
        const uint32_t hi = uint32_t(p2 >> 16) | uint32_t(p3 << 8);
        std::memcpy(dst, &lo, 8);
        std::memcpy(dst + 8, &hi, 4);
    }
    for (; i < count; ++i, src += 4, dst += 3) Store24(dst, Load32(src) & 0xFFFFFF);
}

// Twelve bytes read for four pixels, each stored with a fourth byte of 0.
inline void Convert24To32(const uint8_t* src, uint8_t* dst, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, src += 12, dst += 16) {
        uint64_t a;
        uint32_t b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + 8, 4);
        const uint64_t p0 = a & 0xFFFFFF, p1 = (a >> 24) & 0xFFFFFF, p2 = (a >> 48) | (uint64_t(b & 0xFF) << 16),
                       p3 = b >> 8;
        const uint64_t lo = p0 | (p1 << 32), hi = p2 | (p3 << 32);
        std::memcpy(dst, &lo, 8);
        std::memcpy(dst + 8, &hi, 8);
    }
    for (; i < count; ++i, src += 3, dst += 4) Store32(dst, Load24(src));
}

// --- run images ---

// n bytes from s to d (apart), in 16-byte pieces and one last piece that may
// overlap the one before (long runs store on 16-byte boundaries between the
// first and last piece); short counts in two overlapping loads each.
inline void CopyBytes(uint8_t* d, const uint8_t* s, size_t n) {
    if (n >= 64) {
        // The first 16 bytes as they lie, then stores on 16-byte boundaries
        // (none splits a cache line), the last 16 as they lie.
        const __m128i first = LoadU(s);
        size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        StoreU(d, first);
        for (; i + 64 <= n; i += 64) {
            const __m128i a = LoadU(s + i), b = LoadU(s + i + 16), c = LoadU(s + i + 32), e = LoadU(s + i + 48);
            StoreA(d + i, a);
            StoreA(d + i + 16, b);
            StoreA(d + i + 32, c);
            StoreA(d + i + 48, e);
        }
        for (; i + 16 <= n; i += 16) StoreA(d + i, LoadU(s + i));
        StoreU(d + n - 16, LoadU(s + n - 16));
    } else if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) StoreU(d + i, LoadU(s + i));
        StoreU(d + n - 16, LoadU(s + n - 16));
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, s, 2);
        std::memcpy(&b, s + n - 2, 2);
        std::memcpy(d, &a, 2);
        std::memcpy(d + n - 2, &b, 2);
    } else if (n) {
        *d = *s;
    }
}

// The plain walk of whole rows: the same stops on a short block, the same
// cut of runs that pass the width.
template <int B, bool Opaque>
void RunRows(uint8_t* dst, ptrdiff_t rowStep, const uint8_t* runs, const uint8_t* pix, const uint8_t* end,
             int32_t width, int32_t height, uint32_t key) {
    for (int32_t r = 0; r < height; ++r, dst += rowStep) {
        int32_t x = 0;
        while (x < width) {
            if (end - runs < 2) return;
            const int32_t skip = runs[0], copy = runs[1];
            runs += 2;
            if constexpr (Opaque) {
                uint8_t* d = dst + ptrdiff_t(x) * B;
                for (int32_t i = std::min(skip, width - x); i > 0; --i, d += B) StorePixel<B>(d, key);
            }
            x += skip;
            if (ptrdiff_t(copy) * B > end - pix) return;
            if (x < width) CopyBytes(dst + ptrdiff_t(x) * B, pix, size_t(std::min(copy, width - x)) * B);
            pix += ptrdiff_t(copy) * B;
            x += copy;
        }
    }
}

// --- stretch ---

// The most destination pixels a stretch row takes through a map; wider rows
// keep the plain walk.
constexpr int32_t kMapWidth = 2048;

// BlitKernel_Stretch with each stretched row copied through a map of source
// pixel numbers, made once per call by running the plain row walk over a row
// of numbers. The vertical walk is the plain one.
template <int B>
void GatherRow(const uint8_t* src, uint8_t* dst, const uint32_t* map, int32_t n) {
    if constexpr (B == 3) {
        for (int32_t j = 0; j < n; ++j) Store24(dst + 3 * ptrdiff_t(j), Load24(src + 3 * ptrdiff_t(map[j])));
    } else {
        for (int32_t j = 0; j < n; ++j) StorePixel<B>(dst + B * ptrdiff_t(j), LoadPixel<B>(src + B * ptrdiff_t(map[j])));
    }
}

template <int B>
bool StretchMapped(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
                   int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return true;
    if (dstWidth > kMapWidth || srcWidth > kMapWidth) return false;
    if (src.bytesPerPixel != B || dst.bytesPerPixel != B) return false;
    const uint32_t xs = uint32_t((uint64_t(uint32_t(dstWidth)) << 16) / uint32_t(srcWidth));
    const uint32_t ys = uint32_t((uint64_t(uint32_t(dstHeight)) << 16) / uint32_t(srcHeight));
    uint32_t numbers[kMapWidth], map[kMapWidth];
    for (int32_t i = 0; i < srcWidth; ++i) numbers[i] = uint32_t(i);
    RowStretchTable[DEPTH_CLASS_32].StretchRow(reinterpret_cast<const uint8_t*>(numbers),
                                               reinterpret_cast<uint8_t*>(map), dstWidth, xs, srcWidth);

    const size_t rowBytes = size_t(dstWidth) * B;
    auto srcRow = [&](int32_t r) { return PixelAddress(src, sx, sy + r, B); };
    auto dstRow = [&](int32_t r) { return PixelAddress(dst, dx, dy + r, B); };
    uint32_t a = ys;
    int32_t out = 0;
    for (int32_t r = 0; r < srcHeight; ++r) {
        if (a >= 65536) {
            GatherRow<B>(srcRow(r), dstRow(out), map, dstWidth);
            if (++out == dstHeight) return true;
            a -= 65536;
            while (a >= 65536) {
                std::memcpy(dstRow(out), dstRow(out - 1), rowBytes);
                if (++out == dstHeight) return true;
                a -= 65536;
            }
        }
        a += ys;
    }
    if (out == 0) GatherRow<B>(srcRow(srcHeight - 1), dstRow(0), map, dstWidth);
    else std::memcpy(dstRow(out), dstRow(out - 1), rowBytes);
    return true;
}

bool Stretch(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
             int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight) {
    // The plain stretch takes its row walk by the source's depth class.
    static constexpr int32_t kClassBytes[DEPTH_CLASS_COUNT] = {1, 2, 2, 3, 4};
    switch (kClassBytes[DepthClassOf(src.depth)]) {
    case 1: return StretchMapped<1>(dst, dx, dy, src, sx, sy, dstWidth, dstHeight, srcWidth, srcHeight);
    case 2: return StretchMapped<2>(dst, dx, dy, src, sx, sy, dstWidth, dstHeight, srcWidth, srcHeight);
    case 3: return StretchMapped<3>(dst, dx, dy, src, sx, sy, dstWidth, dstHeight, srcWidth, srcHeight);
    case 4: return StretchMapped<4>(dst, dx, dy, src, sx, sy, dstWidth, dstHeight, srcWidth, srcHeight);
    default: return false;
    }
}

// --- the set ---

// An effect's row routine over the rows of a rectangle, its rule made once.
template <class Rule, void (*Row)(const uint8_t*, uint8_t*, int32_t, const Rule&, const EffectState&)>
void EffectRows(const FastRect& r, const EffectState& st) {
    const Rule rule(st);
    const uint8_t* s = r.src;
    uint8_t* d = r.dst;
    for (int32_t y = 0; y < r.height; ++y, s += r.srcStep, d += r.dstStep) Row(s, d, r.width, rule, st);
}

template <class Rule>
constexpr TunedRow Run32(int32_t effect, bool packed) {
    return {TunedColumn::EffectRun, DEPTH_CLASS_32, effect, packed, &EffectRows<Rule, &EffectRun32<Rule>>};
}
template <class Rule>
constexpr TunedRow Keyed32(int32_t effect, bool packed) {
    return {TunedColumn::EffectKeyed, DEPTH_CLASS_32, effect, packed, &EffectRows<Rule, &EffectKeyed32<Rule>>};
}
template <class Rule>
constexpr TunedRow Run24(int32_t effect, bool packed) {
    return {TunedColumn::EffectRun, DEPTH_CLASS_24, effect, packed, &EffectRows<Rule, &EffectRun24<Rule>>};
}
template <class Rule>
constexpr TunedRow Keyed24(int32_t effect, bool packed) {
    return {TunedColumn::EffectKeyed, DEPTH_CLASS_24, effect, packed, &EffectRows<Rule, &EffectKeyed24<Rule>>};
}

constexpr int32_t kSemi = INK_EFFECT_SEMI_TRANSPARENT;
constexpr int32_t kAdd = INK_EFFECT_ADD;
constexpr int32_t kSub = INK_EFFECT_SUBTRACT;

constexpr TunedRow kRows[] = {
    {TunedColumn::Fill, 1, 0, false, &Fill<1>},
    {TunedColumn::Fill, 2, 0, false, &Fill<2>},
    {TunedColumn::Fill, 3, 0, false, &Fill<3>},
    {TunedColumn::Fill, 4, 0, false, &Fill<4>},
    {TunedColumn::KeyRows, 1, 0, false, &OverRows<&KeyRow<1>, uint32_t>},
    {TunedColumn::KeyRows, 2, 0, false, &OverRows<&KeyRow<2>, uint32_t>},
    {TunedColumn::KeyRows, 3, 0, false, &OverRows<&KeyRow24, uint32_t>},
    {TunedColumn::KeyRows, 4, 0, false, &OverRows<&KeyRow<4>, uint32_t>},
    {TunedColumn::AlphaRows, 4, 0, false, &AlphaRows32},
    // Class 4: effect 1 in both forms (the packed run has its own fast form
    // among the packed rows), 9 and 11 (no packed forms: both forms hold the
    // same rule).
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
    {TunedColumn::Convert, DEPTH_CLASS_32, DEPTH_CLASS_24, false, &OverRows<&Convert32To24>},
    {TunedColumn::Convert, DEPTH_CLASS_24, DEPTH_CLASS_32, false, &OverRows<&Convert24To32>},
    {TunedColumn::RunRows, 1, 0, false, &RunRows<1, false>},
    {TunedColumn::RunRows, 2, 0, false, &RunRows<2, false>},
    {TunedColumn::RunRows, 3, 0, false, &RunRows<3, false>},
    {TunedColumn::RunRows, 4, 0, false, &RunRows<4, false>},
    {TunedColumn::RunRows, 1, 1, false, &RunRows<1, true>},
    {TunedColumn::RunRows, 2, 1, false, &RunRows<2, true>},
    {TunedColumn::RunRows, 3, 1, false, &RunRows<3, true>},
    {TunedColumn::RunRows, 4, 1, false, &RunRows<4, true>},
    {TunedColumn::Stretch, 0, 0, false, &Stretch},
};
static_assert(TunedRowsWellFormed(kRows));

} // namespace

std::span<const TunedRow> Sse2FastRows() { return kRows; }

} // namespace kern

#else

namespace kern {
std::span<const TunedRow> Sse2FastRows() { return {}; }
} // namespace kern

#endif
