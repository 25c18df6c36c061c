// Kernels shared by every depth class: row copies, the same-surface rectangle
// copy, row flips, transparency scans, the opaque box and the nearest-neighbour
// stretch with its row stretchers.
#include <algorithm>
#include <cstring>

#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/kernels_formats.h"

// Moves, scans and resizes pixel rectangles, finding rows by a surface's row step and pixels by
// its bytes per pixel. The plain copies reduce to BlitKernel_CopyRows, and the scans run through
// ScanSurface with a key cut to the pixel's bits. Both stretches check BlitKernel_StretchFits,
// derive 16.16 steps, pick source rows with a vertical accumulator and pass them to the
// RowStretchTable entry for the source's depth. Of the loops here only the clipped stretch reads
// the clip rectangle, so the other rectangles must already lie inside their surfaces.
const uint8_t KernelDepthClass[33] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,    // 0-8: palette index
    1, 1, 1, 1, 1, 1, 1,          // 9-15: 5-5-5
    2,                            // 16: 5-6-5
    3, 3, 3, 3, 3, 3, 3, 3,       // 17-24
    4, 4, 4, 4, 4, 4, 4, 4,       // 25-32
};
// The way back is not exact: depth 12 has class 1, but class 1 gives 15.
const uint8_t KernelClassDepth[DEPTH_CLASS_COUNT] = {8, 15, 16, 24, 32};

// --- row copy engine ---

void BlitKernel_CopyRows(uint8_t* dst, const uint8_t* src, size_t n, int32_t rows, ptrdiff_t dstAdvance,
                         ptrdiff_t srcAdvance, bool backward) {
    const ptrdiff_t len = ptrdiff_t(n);
    for (int32_t r = 0; r < rows; ++r) {
        // Going backward, the pointers stand one past a row's end, so they step back before the
        // move. memmove covers overlap within a row; overlap between rows is the caller's choice
        // of direction.
        if (backward) {
            dst -= len;
            src -= len;
            std::memmove(dst, src, n);
        } else {
            std::memmove(dst, src, n);
            dst += len;
            src += len;
        }
        // The advance is the gap between rows, left out after the last one so the pointers do not
        // run on beyond the rectangle.
        if (r + 1 < rows) {
            dst += dstAdvance;
            src += srcAdvance;
        }
    }
}

void BlitKernel_Copy(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                     int32_t sy, int32_t width, int32_t height) {
    // The source's pixel size serves both surfaces, so they must agree in it.
    const int32_t bpp = src.bytesPerPixel;
    const size_t n = size_t(width) * size_t(bpp);
    BlitKernel_CopyRows(kern::PixelAddress(dst, dx, dy, bpp), kern::PixelAddress(src, sx, sy, bpp), n, height,
                        dst.rowStep - ptrdiff_t(n), src.rowStep - ptrdiff_t(n), false);
}

void BlitKernel_CopyRect(const SurfaceFields& s, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                         int32_t height) {
    const int32_t bpp = s.bytesPerPixel;
    const ptrdiff_t n = ptrdiff_t(width) * bpp;
    // Copying rows 0-2 onto rows 1-3 from the top would overwrite row 1 before it is read, hence
    // the reverse order. After a backward row the pointer is at the row's start, and n - rowStep
    // takes it to the end of the row above: with a step of 100 and n = 40 it moves by -60.
    if (sy < dy || (sy == dy && sx < dx)) {
        // Bottom row first, each row from its end.
        BlitKernel_CopyRows(kern::PixelAddress(s, dx + width, dy + height - 1, bpp),
                            kern::PixelAddress(s, sx + width, sy + height - 1, bpp), size_t(n), height,
                            -ptrdiff_t(s.rowStep) + n, -ptrdiff_t(s.rowStep) + n, true);
    } else {
        BlitKernel_CopyRows(kern::PixelAddress(s, dx, dy, bpp), kern::PixelAddress(s, sx, sy, bpp), size_t(n),
                            height, s.rowStep - n, s.rowStep - n, false);
    }
}

// Swaps rows pairwise from the outside in, using the rowStep passed in rather than the surface's
// own. With height 5, rows 0-4 and 1-3 change places and row 2 stays; heights 0 and 1 change
// nothing.
void BlitKernel_FlipRows(const SurfaceFields& s, int32_t x, int32_t y, int32_t rowStep, int32_t /*width*/,
                         int32_t height, int32_t rowBytes) {
    uint8_t* top = s.row0 + ptrdiff_t(y) * rowStep + ptrdiff_t(x) * s.bytesPerPixel;
    uint8_t* bottom = top + ptrdiff_t(height - 1) * rowStep;
    for (int32_t i = 0; i < height / 2; ++i, top += rowStep, bottom -= rowStep)
        std::swap_ranges(top, top + rowBytes, bottom);
}

// --- transparency scans ---

namespace kern {
namespace {

// Calls visit(x, y, pixel) for every pixel of the surface until it answers
// false; answers whether the scan ran to the end.
template <class F, class Visit>
bool ScanPixels(const SurfaceFields& s, Visit&& visit) {
    const uint8_t* row = s.row0;
    for (int32_t y = 0; y < s.height; ++y, row += s.rowStep) {
        const uint8_t* p = row;
        for (int32_t x = 0; x < s.width; ++x, p += F::kBytes)
            if (!visit(x, y, F::Load(p))) return false;
    }
    // A surface without pixels also ends here and answers true.
    return true;
}

// Classes 15 and 16 share a format because the visitors only compare whole pixel values, never
// their fields.
template <class Visit>
bool ScanSurface(const SurfaceFields& s, Visit&& visit) {
    switch (s.depthClass) {
    case DEPTH_CLASS_8: return ScanPixels<Fmt8>(s, visit);
    case DEPTH_CLASS_15:
    case DEPTH_CLASS_16: return ScanPixels<Fmt16>(s, visit);
    case DEPTH_CLASS_24: return ScanPixels<Fmt24>(s, visit);
    default: return ScanPixels<Fmt32>(s, visit);
    }
}

// Cuts the key to the bits a loaded pixel can hold; a stray higher bit would otherwise keep it
// from matching any pixel.
uint32_t MaskedKey(const SurfaceFields& s) {
    switch (s.depthClass) {
    case DEPTH_CLASS_8: return s.transparentValue & Fmt8::kMask;
    case DEPTH_CLASS_15:
    case DEPTH_CLASS_16: return s.transparentValue & Fmt16::kMask;
    case DEPTH_CLASS_24: return s.transparentValue & Fmt24::kMask;
    default: return s.transparentValue;
    }
}

} // namespace
} // namespace kern

// Stops at the first pixel that differs from the key. An empty surface answers 1, here and in
// BlitKernel_NoneTransparent.
int32_t BlitKernel_AllTransparent(const SurfaceFields& s) {
    const uint32_t key = kern::MaskedKey(s);
    return kern::ScanSurface(s, [key](int32_t, int32_t, uint32_t p) { return p == key; }) ? 1 : 0;
}

int32_t BlitKernel_NoneTransparent(const SurfaceFields& s) {
    const uint32_t key = kern::MaskedKey(s);
    return kern::ScanSurface(s, [key](int32_t, int32_t, uint32_t p) { return p != key; }) ? 1 : 0;
}

int32_t BlitKernel_OpaqueBox(const SurfaceFields& s, KernelBox* box) {
    // The only case that answers 0, with the box left untouched; a 1 does not tell that an opaque
    // pixel was found.
    if (s.width <= 0 || s.height <= 0) return 0;
    const uint32_t key = kern::MaskedKey(s);
    // Each edge starts at the opposite extreme, so the first opaque pixel sets all four.
    int32_t left = s.width - 1, top = s.height - 1, right = 0, bottom = 0;
    kern::ScanSurface(s, [&](int32_t x, int32_t y, uint32_t p) {
        if (p != key) {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        // The scan must run to the end, as even the last pixel can widen the box.
        return true;
    });
    box->left = left;
    box->top = top;
    // Right and bottom are exclusive: opaque columns 2 to 5 give left 2 and right 6.
    box->right = right + 1;
    box->bottom = bottom + 1;
    return 1;
}

// --- row stretchers ---

namespace kern {
namespace {

template <class F>
uint32_t ReadPixel(const uint8_t*& pos) {
    const uint32_t v = F::Load(pos);
    pos += F::kBytes;
    return v;
}

// The walk of one stretched row. emit(source pixel address) answers false to
// end the row early. Enlarging (step of 65536 or more) writes k = b div 65536
// copies of each source pixel; reducing takes the first pixel of each group of
// source pixels that maps to one destination pixel. A row left short by the
// truncated step gets one more pixel: the last source pixel when enlarging,
// the one at the read position when reducing.
template <int B, class Emit>
void WalkRow(const uint8_t* src, int32_t dstWidth, uint32_t step, int32_t srcWidth, Emit&& emit) {
    // The accumulator starts with one full step. Widths 3 to 7 give step 152917: the pixels get 2,
    // 2 and 2 copies, the sum ending at 196607, one short of a third copy, and the extra pixel
    // below makes the seventh.
    uint32_t b = step;
    int32_t remaining = dstWidth;
    if (step >= 65536) {
        const uint8_t* last = src;
        for (int32_t i = 0; i < srcWidth && remaining > 0; ++i, src += B) {
            int32_t k = int32_t(std::min<uint32_t>(b >> 16, uint32_t(remaining)));
            b &= 0xFFFF;
            remaining -= k;
            while (k-- > 0)
                if (!emit(src)) return;
            b += step;
            // src has moved on by the time the loop ends, so the pixel just used is kept for the
            // extra one.
            last = src;
        }
        if (remaining > 0) emit(last);
    } else {
        const uint8_t* const end = src + ptrdiff_t(srcWidth - 1) * B;
        int32_t group = 0;
        for (int32_t i = 0; i < srcWidth && remaining > 0; ++i) {
            ++group;
            if (b >= 65536) {
                if (!emit(src)) return;
                // src moves only on a write, over the whole group, so it always marks the group's
                // first pixel. Widths 5 to 2 give step 26214: pixel 0 is written at i = 2, src
                // jumps to pixel 3, and that is the extra pixel.
                src += ptrdiff_t(group) * B;
                --remaining;
                group = 0;
                b &= 0xFFFF;
            }
            b += step;
        }
        // The read position can stand one past the row when the last slot
        // wrote; the extra pixel then comes from the row's last pixel.
        if (remaining > 0) emit(src > end ? end : src);
    }
}

template <class F>
void StretchRow(const uint8_t* src, uint8_t* dst, int32_t dstWidth, uint32_t step, int32_t srcWidth) {
    WalkRow<F::kBytes>(src, dstWidth, step, srcWidth, [&dst](const uint8_t* p) {
        std::memcpy(dst, p, F::kBytes);
        dst += F::kBytes;
        return true;
    });
}

// Walks from the unclipped start so that the visible pixels match those of an unclipped row. dst
// is the address of column dstX, which may lie outside the clip. Here srcWidth comes before step,
// the reverse of StretchRow, and swapped arguments would still compile.
template <class F>
void StretchRowClipped(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t srcWidth, uint32_t step,
                       int32_t dstX, int32_t clipLeft, int32_t clipRight) {
    int32_t x = dstX;
    WalkRow<F::kBytes>(src, dstWidth, step, srcWidth, [&](const uint8_t* p) {
        // Ending at the right edge saves the rest of the walk and keeps x from counting past
        // clipRight.
        if (x >= clipRight) return false;
        if (x >= clipLeft) std::memcpy(dst + (ptrdiff_t(x) - dstX) * F::kBytes, p, F::kBytes);
        ++x;
        return true;
    });
}

template <class F>
constexpr RowStretchRow MakeStretchRow() {
    return {&ReadPixel<F>, &StretchRow<F>, &StretchRowClipped<F>};
}

} // namespace
} // namespace kern

// Indexed by depth class, so the order matters. Both two-byte classes use Fmt16, since stretching
// moves pixels without reading their fields.
const RowStretchRow RowStretchTable[DEPTH_CLASS_COUNT] = {
    kern::MakeStretchRow<kern::Fmt8>(),  kern::MakeStretchRow<kern::Fmt16>(), kern::MakeStretchRow<kern::Fmt16>(),
    kern::MakeStretchRow<kern::Fmt24>(), kern::MakeStretchRow<kern::Fmt32>(),
};

// --- stretch ---

namespace {

struct StretchSteps {
    uint32_t xs;
    uint32_t ys;
};

// Works in 64 bits because a size of 65536 shifted by 16 no longer fits 32. The quotient is cut
// down, which is why walks can end one short; from must not be 0.
uint64_t Step(int32_t to, int32_t from) { return (uint64_t(uint32_t(to)) << 16) / uint32_t(from); }

// 16.16 destination pixels per source pixel; the sizes are positive and pass
// BlitKernel_StretchFits.
StretchSteps Steps(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight) {
    return {uint32_t(Step(dstWidth, srcWidth)), uint32_t(Step(dstHeight, srcHeight))};
}

} // namespace

bool BlitKernel_StretchFits(int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
    // The accumulators add a step to a remainder of up to 0xFFFF, and 0xFFFF0000 + 0xFFFF just
    // fits 32 bits. One pixel may thus grow to 65535 but not to 65536.
    return Step(dstWidth, srcWidth) <= 0xFFFF0000u && Step(dstHeight, srcHeight) <= 0xFFFF0000u;
}

void BlitKernel_Stretch(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                        int32_t sy, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight) {
    if (!BlitKernel_StretchFits(dstWidth, dstHeight, srcWidth, srcHeight)) return;
    // The tuned routine may decline by answering false, and the loop below then does the work.
    if (const auto fast = kern::FastRows().stretch; fast && fast(dst, dx, dy, src, sx, sy, dstWidth, dstHeight, srcWidth, srcHeight))
        return;
    const StretchSteps st = Steps(dstWidth, dstHeight, srcWidth, srcHeight);
    const RowStretchRow& rs = RowStretchTable[DepthClassOf(src.depth)];
    const int32_t bpp = src.bytesPerPixel;
    const size_t rowBytes = size_t(dstWidth) * size_t(bpp);
    auto srcRow = [&](int32_t r) { return kern::PixelAddress(src, sx, sy + r, bpp); };
    auto dstRow = [&](int32_t r) { return kern::PixelAddress(dst, dx, dy + r, bpp); };

    uint32_t a = st.ys;
    int32_t out = 0;
    for (int32_t r = 0; r < srcHeight; ++r) {
        if (a >= 65536) {
            rs.StretchRow(srcRow(r), dstRow(out), dstWidth, st.xs, srcWidth);
            if (++out == dstHeight) return;
            a -= 65536;
            // Further copies of a source row are taken from the destination row just written,
            // which spares stretching it again.
            while (a >= 65536) {
                std::memcpy(dstRow(out), dstRow(out - 1), rowBytes);
                if (++out == dstHeight) return;
                a -= 65536;
            }
        }
        a += st.ys;
    }
    // Reached only when the cut step left a row over. Heights 3 to 1 give step 21845 and a sum of
    // 65535, so nothing was written and the last source row is used; otherwise the previous
    // destination row is repeated.
    if (out == 0) rs.StretchRow(srcRow(srcHeight - 1), dstRow(0), dstWidth, st.xs, srcWidth);
    else std::memcpy(dstRow(out), dstRow(out - 1), rowBytes);
}

void BlitKernel_StretchClipped(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src,
                               int32_t sx, int32_t sy, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                               int32_t srcHeight) {
    if (!BlitKernel_StretchFits(dstWidth, dstHeight, srcWidth, srcHeight)) return;
    const StretchSteps st = Steps(dstWidth, dstHeight, srcWidth, srcHeight);
    const RowStretchRow& rs = RowStretchTable[DepthClassOf(src.depth)];
    const int32_t bpp = src.bytesPerPixel;
    // Spans and rows in 64 bits: the rectangle may reach past 2^31.
    const int64_t spanLeft = std::max<int64_t>(dx, dst.clipLeft);
    const int64_t spanRight = std::min<int64_t>(int64_t{dx} + dstWidth, dst.clipRight);
    auto srcRow = [&](int32_t r) { return kern::PixelAddress(src, sx, sy + r, bpp); };
    auto visible = [&](int32_t r) { return int64_t{dy} + r >= dst.clipTop && int64_t{dy} + r < dst.clipBottom; };
    // Rows only go downward, so the first one below the clip ends the work.
    auto below = [&](int32_t r) { return int64_t{dy} + r >= dst.clipBottom; };
    auto stretch = [&](int32_t r, int32_t out) {
        rs.StretchRowClipped(srcRow(r), kern::PixelAddress(dst, dx, dy + out, bpp), dstWidth, srcWidth, st.xs, dx,
                             dst.clipLeft, dst.clipRight);
    };
    // Copies just the clipped span, since the row above was written nowhere else. The early return
    // keeps an empty span from turning into a huge unsigned size.
    auto duplicate = [&](int32_t out) {
        if (spanRight <= spanLeft) return;
        const auto left = static_cast<int32_t>(spanLeft);
        std::memcpy(kern::PixelAddress(dst, left, dy + out, bpp), kern::PixelAddress(dst, left, dy + out - 1, bpp),
                    size_t(spanRight - spanLeft) * bpp);
    };

    uint32_t a = st.ys;
    int32_t out = 0;
    bool drawn = false; // whether destination row out - 1 was written
    for (int32_t r = 0; r < srcHeight; ++r) {
        if (a >= 65536) {
            drawn = visible(out);
            if (drawn) stretch(r, out);
            if (++out == dstHeight || below(out)) return;
            a -= 65536;
            while (a >= 65536) {
                if (visible(out)) {
                    // When the clip's top cuts through the copies of one source row, the first
                    // visible copy has no drawn row above it and must be stretched from the
                    // source.
                    if (drawn) duplicate(out);
                    else stretch(r, out);
                    drawn = true;
                } else {
                    drawn = false;
                }
                if (++out == dstHeight || below(out)) return;
                a -= 65536;
            }
        }
        a += st.ys;
    }
    if (!visible(out)) return;
    if (out == 0 || !drawn) stretch(srcHeight - 1, out);
    else duplicate(out);
}
