// TransparentRunImage: measuring, building and drawing the run form of a
// surface's pixels.
//
// Block layout (little-endian): u32 total size; per row a u32 offset of its
// first run byte and a u32 offset of its first pixel, both counted from offset
// 4; the run stream of (skip, copy) byte pairs; the stream of the opaque
// pixels. A run of 256 or more is written as 255 followed by an empty run of
// the other kind, while 256 or more remain.
//
// The drawing walk trusts the block: run images read from files are to be
// validated where they are loaded. It refuses only a first row entry beyond
// the size word and stops at that size.
#include <algorithm>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/kernels/kernels_internal.h"

namespace kern {
namespace {

// Run bytes taken by one run of n pixels.
constexpr uint32_t RunCost(uint32_t n) { return 1 + 2 * (n < 256 ? 0 : (n - 1) / 255); }

// Splits one row into alternating skip and copy runs (pixels equal to the key,
// then pixels different from it), starting with a skip run and ending with a
// copy run, and hands each to run(isCopy, first pixel, count).
template <class F, class Run>
void SplitRow(const uint8_t* row, int32_t width, uint32_t key, Run&& run) {
    int32_t x = 0;
    do {
        int32_t start = x;
        while (x < width && F::Load(row + ptrdiff_t(x) * F::kBytes) == key) ++x;
        run(false, row + ptrdiff_t(start) * F::kBytes, uint32_t(x - start));
        start = x;
        while (x < width && F::Load(row + ptrdiff_t(x) * F::kBytes) != key) ++x;
        run(true, row + ptrdiff_t(start) * F::kBytes, uint32_t(x - start));
    } while (x < width);
}

// Writes into a block of a known size; a write that would not fit ends the
// build instead of overrunning the block.
class BoundedWriter {
public:
    BoundedWriter(uint8_t* block, uint32_t size) : block_(block), size_(size) {}
    bool Put(uint32_t at, const void* data, uint32_t n) {
        if (!ok_ || at > size_ || n > size_ - at) return ok_ = false;
        std::memcpy(block_ + at, data, n);
        return true;
    }
    bool Put32(uint32_t at, uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        return Put(at, b, 4);
    }
    bool ok() const { return ok_; }

private:
    uint8_t* block_;
    uint32_t size_;
    bool ok_ = true;
};

} // namespace

template <class F>
void MeasureRunImage(uint32_t head[3], const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch,
                     uint32_t transparentValue) {
    const uint32_t key = transparentValue & F::kMask;
    uint32_t runBytes = 0, pixelBytes = 0;
    const uint8_t* row = pixels;
    for (int32_t y = 0; y < height; ++y, row += pitch) {
        SplitRow<F>(row, width, key, [&](bool copy, const uint8_t*, uint32_t n) {
            runBytes += RunCost(n);
            if (copy) pixelBytes += n * F::kBytes;
        });
    }
    const uint32_t table = 8 * uint32_t(height);
    head[0] = 4 + table + runBytes + pixelBytes;
    head[1] = table;
    head[2] = table + runBytes;
}

template <class F>
void BuildRunImage(uint8_t* block, const uint8_t* pixels, int32_t width, int32_t height, ptrdiff_t pitch,
                   uint32_t transparentValue) {
    const uint32_t key = transparentValue & F::kMask;
    BoundedWriter out(block, LoadLE32(block));
    uint32_t runAt = LoadLE32(block + 4);   // from offset 4
    uint32_t pixelAt = LoadLE32(block + 8); // from offset 4
    const uint8_t* row = pixels;
    for (int32_t y = 0; y < height && out.ok(); ++y, row += pitch) {
        out.Put32(4 + 8 * uint32_t(y), runAt);
        out.Put32(8 + 8 * uint32_t(y), pixelAt);
        SplitRow<F>(row, width, key, [&](bool copy, const uint8_t* first, uint32_t n) {
            if (copy) {
                out.Put(4 + pixelAt, first, n * F::kBytes);
                pixelAt += n * F::kBytes;
            }
            static constexpr uint8_t kSplit[2] = {255, 0};
            for (; n >= 256; n -= 255, runAt += 2) out.Put(4 + runAt, kSplit, 2);
            const uint8_t last = uint8_t(n);
            out.Put(4 + runAt, &last, 1);
            runAt += 1;
        });
    }
}

#define QK_INSTANTIATE(F)                                                                                    \
    template void MeasureRunImage<F>(uint32_t*, const uint8_t*, int32_t, int32_t, ptrdiff_t, uint32_t);     \
    template void BuildRunImage<F>(uint8_t*, const uint8_t*, int32_t, int32_t, ptrdiff_t, uint32_t);
QK_INSTANTIATE(Fmt8)
QK_INSTANTIATE(Fmt15)
QK_INSTANTIATE(Fmt16)
QK_INSTANTIATE(Fmt24)
QK_INSTANTIATE(Fmt32)
#undef QK_INSTANTIATE

// --- drawing ---

namespace {

enum RunMode { kKeyed = 3, kKeyedEffect = 4, kOpaque = 5, kOpaqueEffect = 6 };

// Walks the rows sy .. sy + height - 1 of the run image at src.row0 and draws
// the part from sx to sx + width of each at (dx, dy). Every row is read whole
// (the runs before sx and after the window are passed over, the pixel stream
// advanced over their copy pixels), so the next row starts in step.
template <class F, int Mode>
void DrawRunImage(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
                  int32_t width, int32_t height, int32_t effect, uintptr_t parameter) {
    constexpr int32_t B = F::kBytes;
    const uint8_t* const block = src.row0;
    const uint8_t* const end = block + LoadLE32(block);
    const uint32_t key = src.transparentValue & F::kMask;

    EffectState st;
    const EffectRoutineSet* set = nullptr;
    if constexpr (Mode == kKeyedEffect || Mode == kOpaqueEffect) {
        set = BeginEffect<F>(st, dst, src, effect, parameter);
        if (!set) {
            // No routine set for the code: the plain form of the column.
            DrawRunImage<F, Mode == kKeyedEffect ? kKeyed : kOpaque>(dst, dx, dy, src, sx, sy, width, height, 0, 0);
            return;
        }
    }

    // The first row's entry and the offsets it holds must lie inside the
    // recorded size (one test per call; the rows after it are read on in
    // stream). The rest of the block's shape is the loader's to check.
    const uint32_t size = LoadLE32(block);
    const uint64_t entryAt = 4 + 8 * uint64_t(uint32_t(sy));
    if (entryAt + 8 > size) return;
    const uint8_t* entry = block + entryAt;
    const uint32_t runsAt = LoadLE32(entry), pixAt = LoadLE32(entry + 4);
    if (runsAt > size - 4 || pixAt > size - 4) return;
    const uint8_t* runs = block + 4 + runsAt;
    const uint8_t* pix = block + 4 + pixAt;
    if constexpr (Mode == kKeyed || Mode == kOpaque) {
        const auto fast = FastRows().runRows[Mode == kOpaque][B];
        if (fast) {
            fast(PixelAddress(dst, dx, dy, B), dst.rowStep, runs, pix, end, src.width, sx, width, height, key);
            return;
        }
    }
    const int32_t windowEnd = sx + width;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* const dp = PixelAddress(dst, dx, dy + r, B);
        int32_t x = 0;
        while (x < src.width) {
            if (end - runs < 2) return;
            const int32_t skip = runs[0], copy = runs[1];
            runs += 2;
            int32_t lo = std::max(x, sx), hi = std::min(x + skip, windowEnd);
            if (lo < hi) {
                uint8_t* d = dp + ptrdiff_t(lo - sx) * B;
                if constexpr (Mode == kOpaque) {
                    for (int32_t i = lo; i < hi; ++i, d += B) F::Store(d, key);
                } else if constexpr (Mode == kOpaqueEffect) {
                    set->constantRun(d, hi - lo, st);
                }
            }
            x += skip;
            if (ptrdiff_t(copy) * B > end - pix) return;
            lo = std::max(x, sx);
            hi = std::min(x + copy, windowEnd);
            if (lo < hi) {
                const uint8_t* s = pix + ptrdiff_t(lo - x) * B;
                uint8_t* d = dp + ptrdiff_t(lo - sx) * B;
                if constexpr (Mode == kKeyed || Mode == kOpaque) {
                    std::memcpy(d, s, size_t(hi - lo) * B);
                } else if constexpr (Mode == kKeyedEffect) {
                    for (int32_t i = lo; i < hi; ++i, s += B, d += B) F::Store(d, set->pixel(F::Load(s), F::Load(d), st));
                } else {
                    set->run(s, d, hi - lo, st);
                }
            }
            pix += ptrdiff_t(copy) * B;
            x += copy;
        }
    }
}

template <class F>
void RunKeyed(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
              int32_t w, int32_t h) {
    DrawRunImage<F, kKeyed>(dst, dx, dy, src, sx, sy, w, h, 0, 0);
}
template <class F>
void RunOpaque(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx, int32_t sy,
               int32_t w, int32_t h) {
    DrawRunImage<F, kOpaque>(dst, dx, dy, src, sx, sy, w, h, 0, 0);
}
template <class F>
void RunKeyedEffect(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                    int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    DrawRunImage<F, kKeyedEffect>(dst, dx, dy, src, sx, sy, w, h, effect, parameter);
}
template <class F>
void RunOpaqueEffect(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                     int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    DrawRunImage<F, kOpaqueEffect>(dst, dx, dy, src, sx, sy, w, h, effect, parameter);
}

// The 15- and 16-bit rows share one routine per column that picks the effect
// sets by the source's depth.
void RunKeyedEffect16(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                      int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    (src.depth == 16 ? RunKeyedEffect<Fmt16> : RunKeyedEffect<Fmt15>)(dst, dx, dy, src, sx, sy, w, h, effect,
                                                                       parameter);
}
void RunOpaqueEffect16(const SurfaceFields& dst, int32_t dx, int32_t dy, const SurfaceFields& src, int32_t sx,
                       int32_t sy, int32_t w, int32_t h, int32_t effect, uintptr_t parameter) {
    (src.depth == 16 ? RunOpaqueEffect<Fmt16> : RunOpaqueEffect<Fmt15>)(dst, dx, dy, src, sx, sy, w, h, effect,
                                                                         parameter);
}

template <class F>
constexpr BlitKernelRow MakeRunRow() {
    BlitKernelRow row{};
    row.TransparentCopy = &RunKeyed<F>;
    row.TransparentCopyEffect = &RunKeyedEffect<F>;
    row.Copy = &RunOpaque<F>;
    row.CopyEffect = &RunOpaqueEffect<F>;
    return row;
}

constexpr BlitKernelRow MakeRunRow16() {
    BlitKernelRow row = MakeRunRow<Fmt16>();
    row.TransparentCopyEffect = &RunKeyedEffect16;
    row.CopyEffect = &RunOpaqueEffect16;
    return row;
}

} // namespace
} // namespace kern

const BlitKernelRow RunImageKernelTable[DEPTH_CLASS_COUNT] = {
    kern::MakeRunRow<kern::Fmt8>(),  kern::MakeRunRow16(), kern::MakeRunRow16(),
    kern::MakeRunRow<kern::Fmt24>(), kern::MakeRunRow<kern::Fmt32>(),
};
