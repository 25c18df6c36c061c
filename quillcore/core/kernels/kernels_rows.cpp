// The rows of BlitKernelTable: every column written once over the pixel
// format traits and instantiated per class.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/kernels_formats.h"
#include "quillcore/core/kernels/kernels_internal.h"
#include "quillcore/core/kernels/packed_rows.h"

namespace kern {

// --- columns 0-2: pixels and fills ---

template <class F>
void SetPixel(const SurfaceFields& s, int32_t x, int32_t y, uint32_t colour) {
    uint8_t* p = PixelAddress(s, x, y, F::kBytes);
    if constexpr (F::kClass == DEPTH_CLASS_8) {
        // A colour with bit 0x01000000 carries the index itself.
        *p = uint8_t(colour & 0x01000000 ? colour : PaletteNearestIndex(s.palette, colour));
    } else if constexpr (F::kClass == DEPTH_CLASS_32) {
        Store24(p, PixelOfColour(colour)); // the fourth byte stays
    } else {
        F::Store(p, F::FromColour(colour, nullptr));
    }
}

template <class F>
uint32_t GetPixel(const SurfaceFields& s, int32_t x, int32_t y) {
    const uint32_t p = F::Load(PixelAddress(s, x, y, F::kBytes));
    if constexpr (F::kClass == DEPTH_CLASS_8) return p;
    else return F::ToColour(p, nullptr);
}

// One row of n 8-bit pixels of the byte v: with the packed road 32 pixels
// per step in four 64-bit stores, then 32-bit words, then bytes; without it
// 32-bit words and bytes.
inline void FillRow8(uint8_t* p, int32_t n, uint32_t v, bool packed) {
    const uint32_t w4 = 0x01010101u * (v & 0xFF);
    if (packed) {
        const uint64_t w8 = 0x0101010101010101ull * (v & 0xFF);
        for (; n >= 32; n -= 32, p += 32) {
            Store64(p, w8);
            Store64(p + 8, w8);
            Store64(p + 16, w8);
            Store64(p + 24, w8);
        }
    }
    for (; n >= 4; n -= 4, p += 4) Store32(p, w4);
    for (; n > 0; --n, ++p) *p = uint8_t(v);
}

// One row of n 16-bit pixels of the word w: w OR (w << 16) over pairs of
// pixels, with the packed road first blocks of 32 pixels in eight 64-bit
// stores; an odd last pixel is one 16-bit store.
inline void FillRow16(uint8_t* p, int32_t n, uint32_t w, bool packed) {
    const uint32_t pair = (w & 0xFFFF) * 0x10001u;
    if (packed) {
        const uint64_t four = uint64_t(pair) * 0x100000001ull;
        for (; n >= 32; n -= 32, p += 64)
            for (int k = 0; k < 64; k += 8) Store64(p + k, four);
    }
    for (; n >= 2; n -= 2, p += 4) Store32(p, pair);
    if (n) Store16(p, w);
}

// One row of n 24-bit pixels of the value v (blue, green, red): pairs of
// pixels as a 32-bit store of blue, green, red, blue and a 16-bit store of
// green, red; an odd last pixel as a 16-bit store of blue, green and a byte
// of red.
inline void FillRow24(uint8_t* p, int32_t n, uint32_t v) {
    const uint32_t first = (v & 0xFFFFFF) | (v << 24);
    const uint32_t second = (v >> 8) & 0xFFFF;
    for (; n >= 2; n -= 2, p += 6) {
        Store32(p, first);
        Store16(p + 4, second);
    }
    if (n) Store24(p, v);
}

// The 8-bit fill takes an index; the others a colour, turned into the pixel
// form once. The 8- and 16-bit fills take the packed road when the surface's
// flags have bit 0; both roads store the same bytes.
template <class F>
void Fill(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep, int32_t width, int32_t height,
          uint32_t value) {
    uint8_t* row = s.row0 + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * F::kBytes;
    if (const auto fast = FastRows().fill[F::kBytes]) {
        uint32_t v = value & 0xFF;
        if constexpr (F::kClass != DEPTH_CLASS_8) v = F::FromColour(value, nullptr);
        fast(row, rowStep, width, height, v);
        return;
    }
    const bool packed = (s.flags & SURFACE_FLAG_MMX) != 0;
    if constexpr (F::kClass == DEPTH_CLASS_8) {
        for (int32_t r = 0; r < height; ++r, row += rowStep) FillRow8(row, width, value, packed);
    } else if constexpr (F::kBytes == 2) {
        const uint32_t w = F::FromColour(value, nullptr);
        for (int32_t r = 0; r < height; ++r, row += rowStep) FillRow16(row, width, w, packed);
    } else if constexpr (F::kBytes == 3) {
        const uint32_t v = F::FromColour(value, nullptr);
        for (int32_t r = 0; r < height; ++r, row += rowStep) FillRow24(row, width, v);
    } else {
        const uint32_t v = F::FromColour(value, nullptr);
        for (int32_t r = 0; r < height; ++r, row += rowStep) {
            uint8_t* p = row;
            for (int32_t i = 0; i < width; ++i, p += F::kBytes) F::Store(p, v);
        }
    }
}

// --- columns 3-6: copies ---

// Column 3's alpha blend of a source pixel over a destination pixel, integer
// form: each colour from its own surface's palette, the result looked up in
// the destination's (in the 8-bit class).
template <class F>
uint32_t AlphaBlendSource(uint32_t s, uint32_t d, uint32_t a, const SurfaceFields& dst, const SurfaceFields& src) {
    return F::FromChan(Blend256(F::Chan(s, src.palette), F::Chan(d, dst.palette), a), dst.palette);
}

template <class F>
void TransparentCopy(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                     int32_t sy, int32_t width, int32_t height) {
    const uint32_t key = src.transparentValue & F::kMask;
    const FastRowRoutines& fast = FastRows();
    const FastRect rect = MakeFastRect(dst, dx, dy, F::kBytes, src, sx, sy, F::kBytes, width, height);
    if (!src.alphaRow0 && fast.keyRows[F::kBytes]) {
        fast.keyRows[F::kBytes](rect, key);
        return;
    }
    if constexpr (F::kClass >= DEPTH_CLASS_24) { // the integer blend; class 4's packed one below
        if (src.alphaRow0 && fast.alphaRows[F::kBytes] &&
            !(F::kClass == DEPTH_CLASS_32 && (src.flags & SURFACE_FLAG_MMX))) {
            fast.alphaRows[F::kBytes](rect, AlphaAddress(src, sx, sy), src.alphaRowStep);
            return;
        }
    }
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* sp = PixelAddress(src, sx, sy + r, F::kBytes);
        uint8_t* dp = PixelAddress(dst, dx, dy + r, F::kBytes);
        if (!src.alphaRow0) {
            ForEachInRow<F>(width, [&](int32_t i, auto load) {
                const uint32_t s = load(sp + ptrdiff_t(i) * F::kBytes);
                if (s != key) F::Store(dp + ptrdiff_t(i) * F::kBytes, s);
            });
        } else {
            const uint8_t* ap = AlphaAddress(src, sx, sy + r);
            if constexpr (F::kClass == DEPTH_CLASS_32) {
                // The packed form is chosen by the SOURCE's flags.
                if (src.flags & SURFACE_FLAG_MMX) {
                    PackedRows().alphaRow32(sp, ap, dp, width);
                    continue;
                }
            }
            ForEachInRow<F>(width, [&](int32_t i, auto load) {
                const uint32_t a = ap[i];
                if (a == 0) return;
                uint8_t* d = dp + ptrdiff_t(i) * F::kBytes;
                const uint32_t s = load(sp + ptrdiff_t(i) * F::kBytes);
                F::Store(d, a == 255 ? s : AlphaBlendSource<F>(s, load(d), a, dst, src));
            });
        }
    }
}

template <class F>
void TransparentCopyEffect(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                           int32_t sy, int32_t width, int32_t height, int32_t effect, uintptr_t parameter) {
    EffectState st;
    const EffectRoutineSet* set = BeginEffect<F>(st, dst, src, effect, parameter);
    if (!set) {
        TransparentCopy<F>(dst, dx, dy, src, sx, sy, width, height);
        return;
    }
    const uint32_t key = st.keyValue;
    const EffectRectFn keyed = FastRows().effectKeyed[F::kClass][effect][(dst.flags & SURFACE_FLAG_MMX) != 0];
    if (keyed && !src.alphaRow0) {
        keyed(MakeFastRect(dst, dx, dy, F::kBytes, src, sx, sy, F::kBytes, width, height), st);
        return;
    }
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* sp = PixelAddress(src, sx, sy + r, F::kBytes);
        uint8_t* dp = PixelAddress(dst, dx, dy + r, F::kBytes);
        if (!src.alphaRow0) {
            ForEachInRow<F>(width, [&](int32_t i, auto load) {
                const uint32_t s = load(sp + ptrdiff_t(i) * F::kBytes);
                uint8_t* d = dp + ptrdiff_t(i) * F::kBytes;
                if (s != key) F::Store(d, set->pixel(s, load(d), st));
            });
        } else {
            // The alpha plane replaces the colour key; the blend of the
            // effect's result is always the integer form. In the 8-bit class
            // the result index and the destination index are both read in the
            // destination's palette, where the result was found.
            const uint8_t* ap = AlphaAddress(src, sx, sy + r);
            ForEachInRow<F>(width, [&](int32_t i, auto load) {
                const uint32_t a = ap[i];
                if (a == 0) return;
                uint8_t* dpx = dp + ptrdiff_t(i) * F::kBytes;
                const uint32_t d = load(dpx);
                const uint32_t v = set->pixel(load(sp + ptrdiff_t(i) * F::kBytes), d, st);
                if (a == 255) {
                    F::Store(dpx, v);
                } else {
                    F::Store(dpx, F::FromChan(Blend256(F::Chan(v, dst.palette), F::Chan(d, dst.palette), a),
                                              dst.palette));
                }
            });
        }
    }
}

template <class F>
void CopyEffect(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
                int32_t width, int32_t height, int32_t effect, uintptr_t parameter) {
    EffectState st;
    const EffectRoutineSet* set = BeginEffect<F>(st, dst, src, effect, parameter);
    if (!set) {
        BlitKernel_Copy(dst, dx, dy, src, sx, sy, width, height);
        return;
    }
    if (const EffectRectFn fast = FastRows().effectRun[F::kClass][effect][(dst.flags & SURFACE_FLAG_MMX) != 0]) {
        fast(MakeFastRect(dst, dx, dy, F::kBytes, src, sx, sy, F::kBytes, width, height), st);
        return;
    }
    for (int32_t r = 0; r < height; ++r)
        set->run(PixelAddress(src, sx, sy + r, F::kBytes), PixelAddress(dst, dx, dy + r, F::kBytes), width, st);
}

// --- columns 7 and 8: colour functions ---

template <class F, bool Keyed>
void CopyFunction(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                  int32_t sy, int32_t width, int32_t height, ColourFunction fn, uintptr_t user) {
    if (!fn) return;
    const uint32_t key = src.transparentValue & F::kMask;
    PaletteRecord* const pal = dst.palette; // both indices read in the destination's palette
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* sp = PixelAddress(src, sx, sy + r, F::kBytes);
        uint8_t* dp = PixelAddress(dst, dx, dy + r, F::kBytes);
        ForEachInRow<F>(width, [&](int32_t i, auto load) {
            const uint32_t s = load(sp + ptrdiff_t(i) * F::kBytes);
            if (Keyed && s == key) return;
            uint8_t* d = dp + ptrdiff_t(i) * F::kBytes;
            F::Store(d, F::FromColour(fn(F::ToColour(load(d), pal), F::ToColour(s, pal), user), pal));
        });
    }
}

// --- columns 9 and 10 ---

template <class F>
void MirrorRows(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep, int32_t width, int32_t height) {
    uint8_t* row = s.row0 + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * F::kBytes;
    for (int32_t r = 0; r < height; ++r, row += rowStep) {
        uint8_t* a = row;
        uint8_t* b = row + ptrdiff_t(width - 1) * F::kBytes;
        for (int32_t i = 0; i < width / 2; ++i, a += F::kBytes, b -= F::kBytes) std::swap_ranges(a, a + F::kBytes, b);
    }
}

template <class F>
void ReplaceColour(const SurfaceFields& s, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowStep,
                   uint32_t newColour, uint32_t oldColour) {
    uint32_t newValue, oldValue, compareMask = F::kMask;
    if constexpr (F::kClass == DEPTH_CLASS_8) {
        newValue = newColour & 0xFF; // indices
        oldValue = oldColour & 0xFF;
    } else {
        newValue = F::FromColour(newColour, nullptr);
        oldValue = F::FromColour(oldColour, nullptr);
        if constexpr (F::kClass == DEPTH_CLASS_32) compareMask = 0xFFFFFF; // the fourth byte is not compared
    }
    uint8_t* row = s.row0 + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * F::kBytes;
    for (int32_t r = 0; r < height; ++r, row += rowStep) {
        ForEachInRow<F>(width, [&](int32_t i, auto load) {
            uint8_t* p = row + ptrdiff_t(i) * F::kBytes;
            if ((load(p) & compareMask) == oldValue) F::Store(p, newValue);
        });
    }
}

// --- column 11: depth conversion ---

template <class S, class D>
uint32_t ConvertPixel(uint32_t p, PaletteRecord* srcPal, PaletteRecord* dstPal) {
    const uint32_t c = S::ToColour(p, srcPal) & 0xFFFFFF;
    if constexpr (D::kClass == DEPTH_CLASS_8) {
        return c == 0 ? 0 : PaletteNearestIndex(dstPal, c);
    } else if constexpr (D::kClass == DEPTH_CLASS_15 || D::kClass == DEPTH_CLASS_16) {
        const uint32_t v = D::FromColour(c, nullptr);
        if constexpr (S::kClass == DEPTH_CLASS_15) {
            return v; // 15 to 16 bits loses nothing
        } else {
            // Only a black source (a zero pixel; in the 8-bit class a black
            // colour) becomes 0; a colour that truncates to 0 becomes 1.
            const bool zero = S::kClass == DEPTH_CLASS_8 ? c == 0 : p == 0;
            return zero ? 0 : (v == 0 ? 1 : v);
        }
    } else {
        return PixelOfColour(c); // fourth byte 0
    }
}

template <class S, class D>
void ConvertRows(const SurfaceFields& dst, int32_t dx, int32_t dy, int32_t dstRowBytes, const SurfaceFields& src,
                 int32_t sx, int32_t sy, int32_t width, int32_t height) {
    const uint8_t* srow = PixelAddress(src, sx, sy, S::kBytes);
    uint8_t* drow = PixelAddress(dst, dx, dy, D::kBytes);
    const ptrdiff_t dstAdvance = dst.rowStep + ptrdiff_t(width) * D::kBytes - dstRowBytes;
    if (const auto fast = FastRows().convert[S::kClass][D::kClass]) {
        fast(FastRect{srow, src.rowStep, drow, dstAdvance, width, height});
        return;
    }
    for (int32_t r = 0; r < height; ++r, srow += src.rowStep, drow += dstAdvance) {
        const uint8_t* sp = srow;
        uint8_t* dp = drow;
        for (int32_t i = 0; i < width; ++i, sp += S::kBytes, dp += D::kBytes)
            D::Store(dp, ConvertPixel<S, D>(S::Load(sp), src.palette, dst.palette));
    }
}

template <class S>
void ConvertDepth(const SurfaceFields& dst, int32_t dx, int32_t dy, int32_t dstRowBytes, const SurfaceFields& src,
                  int32_t sx, int32_t sy, int32_t width, int32_t height) {
    auto convert = [&]<class D>() {
        if constexpr (!std::is_same_v<S, D>) ConvertRows<S, D>(dst, dx, dy, dstRowBytes, src, sx, sy, width, height);
    };
    switch (dst.depthClass) {
    case DEPTH_CLASS_8: convert.template operator()<Fmt8>(); break;
    case DEPTH_CLASS_15: convert.template operator()<Fmt15>(); break;
    case DEPTH_CLASS_16: convert.template operator()<Fmt16>(); break;
    case DEPTH_CLASS_24: convert.template operator()<Fmt24>(); break;
    case DEPTH_CLASS_32: convert.template operator()<Fmt32>(); break;
    default: break;
    }
}

// --- the shared 15/16-bit columns: the source's (or surface's) depth picks
// the format once per call ---

#define QK_BY_DEPTH(surface, call) ((surface).depth == 16 ? call<Fmt16> : call<Fmt15>)

void TransparentCopy16(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                       int32_t sy, int32_t w, int32_t h) {
    QK_BY_DEPTH(src, TransparentCopy)(dst, dx, dy, src, sx, sy, w, h);
}
void TransparentCopyEffect16(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                             int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    QK_BY_DEPTH(src, TransparentCopyEffect)(dst, dx, dy, src, sx, sy, w, h, effect, parameter);
}
void CopyEffect16(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                  int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    QK_BY_DEPTH(src, CopyEffect)(dst, dx, dy, src, sx, sy, w, h, effect, parameter);
}
void ReplaceColour16(const SurfaceFields& s, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rowStep,
                     uint32_t newColour, uint32_t oldColour) {
    QK_BY_DEPTH(s, ReplaceColour)(s, x, y, w, h, rowStep, newColour, oldColour);
}
void ConvertDepth16(const SurfaceFields& dst, int32_t dx, int32_t dy, int32_t dstRowBytes, const SurfaceFields& src,
                    int32_t sx, int32_t sy, int32_t w, int32_t h) {
    QK_BY_DEPTH(src, ConvertDepth)(dst, dx, dy, dstRowBytes, src, sx, sy, w, h);
}

#undef QK_BY_DEPTH

template <class F>
constexpr BlitKernelRow MakeRow() {
    return {
        &SetPixel<F>,
        &GetPixel<F>,
        &Fill<F>,
        &TransparentCopy<F>,
        &TransparentCopyEffect<F>,
        &BlitKernel_Copy,
        &CopyEffect<F>,
        &CopyFunction<F, true>,
        &CopyFunction<F, false>,
        &MirrorRows<F>,
        &ReplaceColour<F>,
        &ConvertDepth<F>,
        &MeasureRunImage<F>,
        &BuildRunImage<F>,
    };
}

// Classes 1 and 2 have their own columns 0-2, 7 and 8 and share the others.
template <class F>
constexpr BlitKernelRow MakeRow16() {
    BlitKernelRow row = MakeRow<F>();
    row.TransparentCopy = &TransparentCopy16;
    row.TransparentCopyEffect = &TransparentCopyEffect16;
    row.CopyEffect = &CopyEffect16;
    row.MirrorRows = &MirrorRows<Fmt16>;
    row.ReplaceColour = &ReplaceColour16;
    row.ConvertDepth = &ConvertDepth16;
    row.MeasureRunImage = &MeasureRunImage<Fmt16>;
    row.BuildRunImage = &BuildRunImage<Fmt16>;
    return row;
}

} // namespace kern

const BlitKernelRow BlitKernelTable[DEPTH_CLASS_COUNT] = {
    kern::MakeRow<kern::Fmt8>(),    kern::MakeRow16<kern::Fmt15>(), kern::MakeRow16<kern::Fmt16>(),
    kern::MakeRow<kern::Fmt24>(),   kern::MakeRow<kern::Fmt32>(),
};

const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass) {
    if (depthClass < 0 || depthClass >= DEPTH_CLASS_COUNT) return nullptr;
    return &BlitKernelTable[depthClass];
}
