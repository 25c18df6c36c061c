// Stretched blits of the software surfaces: the nearest-pixel road through
// the stretch kernels, and smooth resampling in 24-bit rows.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/blit/surface_blit_internal.h"
#include "quillcore/core/surfaces/surface_software.h"

using blit::SurfaceLock;
using blit::TempSurface;

// ---------------------------------------------------------------------------
// Resampling weights

namespace {

// For each of n destination samples over m source samples: the source range
// it reads and a weight per source sample of the range (16.16 fixed point,
// adding up to about 1).
struct WeightTable {
    // first and last are both included in the range. Ranges differ in length after trimming, which
    // is why each entry carries its own offset into the shared weights.
    struct Entry {
        int32_t first;
        int32_t last;
        size_t offset; // of the first sample's weight in weights
    };
    int32_t taps = 0; // most samples an entry may read
    std::vector<Entry> entries;
    std::vector<int32_t> weights;
};

// Largest number of weights a table may hold.
constexpr int64_t kMaxWeights = int64_t{1} << 26;

// n and m must be at least 1. After a false return the table may be half filled and must not be
// used.
bool BuildWeights(int32_t n, int32_t m, WeightTable& table) {
    const double ratio = static_cast<double>(n) / m;
    // When enlarging, a sample reaches one source sample to each side. When shrinking, the reach
    // grows so that no source sample is skipped: 8 samples into 2 give a ratio of 0.25, a support
    // of 4 and 9 taps.
    const double support = ratio < 1 ? 1 / ratio : 1;
    const double scale = ratio < 1 ? ratio : 1;
    const int64_t taps = 2 * static_cast<int64_t>(std::ceil(support)) + 1;
    // The product is checked in 64 bits before anything is allocated, so an extreme size fails
    // here instead of asking for a huge table.
    if (taps * n > kMaxWeights) return false;
    table.taps = static_cast<int32_t>(taps);
    try {
        table.entries.resize(static_cast<size_t>(n));
        table.weights.reserve(static_cast<size_t>(taps * n));
        std::vector<double> w(static_cast<size_t>(taps) + 1);
        for (int32_t j = 0; j < n; ++j) {
            // Destination sample 0 sits exactly on source sample 0, and the others follow at even
            // distances; there is no half-sample shift.
            const double centre = j / ratio;
            auto first = static_cast<int64_t>(std::floor(centre - support));
            auto last = static_cast<int64_t>(std::ceil(centre + support));
            first = std::max<int64_t>(first, 0);
            last = std::min<int64_t>(last, m - 1);
            // Rounding outwards can give one sample more than taps. With support 1 and centre 5.5
            // the range is 4 to 7; sample 4 is 1.5 away and would weigh nothing, so it is dropped.
            if (last - first + 1 > taps) ++first;
            double sum = 0;
            for (int64_t k = first; k <= last; ++k) {
                const double t = std::fabs(centre - static_cast<double>(k)) * scale;
                // The weight falls from its peak at distance 0 to nothing at the edge of the
                // support. Scaling the distance lets the same curve serve every ratio.
                const double weight = t < 1 ? (2 * (1 - t) * (1 - t) + (1 - t)) / 3 * scale : 0;
                w[static_cast<size_t>(k - first)] = weight;
                sum += weight;
            }
            // Zero weights at either end leave the range.
            int64_t from = first, to = last;
            while (from < to && w[static_cast<size_t>(from - first)] == 0) ++from;
            while (to > from && w[static_cast<size_t>(to - first)] == 0) --to;
            WeightTable::Entry& entry = table.entries[static_cast<size_t>(j)];
            entry.first = static_cast<int32_t>(from);
            entry.last = static_cast<int32_t>(to);
            // Taken before this entry's weights are appended, so it points at the first of them.
            entry.offset = table.weights.size();
            for (int64_t k = from; k <= to; ++k) {
                double weight = w[static_cast<size_t>(k - first)];
                // The raw weights do not add up to 1 by themselves. For 2 samples into 8 and j = 1
                // the centre is 0.25 and the weights are 0.625 and 0.125; divided by their sum
                // 0.75 they become 5/6 and 1/6.
                if (sum > 0) weight /= sum;
                // The cast truncates, so the total may fall a little short of 65536: 5/6 and 1/6
                // become 54613 and 10922, together 65535. The rounding half in ResampleLine makes
                // up for such a small loss.
                table.weights.push_back(static_cast<int32_t>(weight * 65536));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// One line of samples: the pixels (3 bytes blue, green, red, or 1 byte) with
// the distance between samples, and for the holes test the alpha bytes of the
// same samples (null: none).
struct Line {
    const uint8_t* pixels;
    ptrdiff_t step;
    const uint8_t* alpha;
    ptrdiff_t alphaStep;
};

// Rows and columns share this code; just the steps differ. A 24-bit row advances by 3 bytes, a
// column by the row step. The output must not overlap samples still to be read.
template <int Channels>
void ResampleLine(const WeightTable& table, const Line& in, uint8_t* out, ptrdiff_t outStep, bool holes,
                  uint32_t key) {
    // The key is a colour 0x00BBGGRR, while the pixels lie in memory as blue, green, red; the
    // bytes are put in that order once for the comparisons below.
    const uint8_t keyBytes[3] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)}; // blue, green, red
    for (const WeightTable::Entry& e : table.entries) {
        uint32_t sums[Channels];
        // 0x8000 is one half in 16.16 fixed point, so the final shift rounds to the nearest value.
        std::fill(sums, sums + Channels, 0x8000u);
        uint32_t solid = 0, hole = 0;
        const int32_t* weight = table.weights.data() + e.offset;
        for (int32_t k = e.first; k <= e.last; ++k, ++weight) {
            const uint8_t* p = in.pixels + ptrdiff_t{k} * in.step;
            if (holes) {
                // A sample is a hole when its alpha is 0 or, with three channels, when it has
                // exactly the key colour. Partial alpha does not make a hole.
                bool isHole = in.alpha && in.alpha[ptrdiff_t{k} * in.alphaStep] == 0;
                if (!isHole && Channels == 3)
                    isHole = p[0] == keyBytes[0] && p[1] == keyBytes[1] && p[2] == keyBytes[2];
                if (isHole) {
                    // The hole's weight is counted but its colour is left out of the sums, so the
                    // key does not tint the pixels around it.
                    hole += static_cast<uint32_t>(*weight);
                    continue;
                }
                solid += static_cast<uint32_t>(*weight);
            }
            for (int c = 0; c < Channels; ++c) sums[c] += static_cast<uint32_t>(*weight) * p[c];
        }
        if (holes && hole != 0) {
            // The heavier side decides, and a tie goes to the solid samples. Since hole is not 0
            // here, reaching the division means solid is not 0 either.
            if (solid < hole) {
                for (int c = 0; c < Channels; ++c) out[c] = Channels == 3 ? keyBytes[c] : 0;
            } else {
                // Dividing by the solid weight alone restores full brightness. With solid 49152,
                // hole 16384 and a solid value of 200, the sum 9863168 divided by 49152 gives 200
                // again, where a plain shift would give 150.
                for (int c = 0; c < Channels; ++c)
                    out[c] = static_cast<uint8_t>(std::min<uint32_t>(sums[c] / solid, 255));
            }
        } else {
            // White stays white even with a short total: 255 * 65535 plus the half, shifted down,
            // is 255, where without the half it would be 254.
            for (int c = 0; c < Channels; ++c)
                out[c] = static_cast<uint8_t>(std::min<uint32_t>(sums[c], 0xFF0000) >> 16);
        }
        out += outStep;
    }
}

// A rectangle of a surface as 24-bit pixels: the surface itself when it is a
// plain 24-bit surface, else a 24-bit copy.
class Pixels24 {
public:
    // The source rectangle (to read), or a destination of width x height (to
    // write; sent on by Finish).
    bool Open(cSurfaceImplementation* s, int32_t x, int32_t y, int32_t width, int32_t height, bool read) {
        surface_ = s;
        // Such a surface is used in place, so its own coordinates are kept. Any other goes through
        // a copy that holds just the rectangle and therefore starts at (0, 0).
        if (s->depth == 24 && !s->NeedsConversion() && blit::HasKernels(*s)) {
            view_ = s;
            x_ = x;
            y_ = y;
        } else {
            auto* made = new (std::nothrow) cBufferSurface();
            copy_.reset(made);
            if (!made) return false;
            // The depth is set before the buffer is allocated, since the size of a row depends on
            // it.
            made->SetDepth(24);
            if (!made->AllocBuffer(width, height)) return false;
            view_ = made;
            x_ = y_ = 0;
            // A copy opened for writing is not filled first: the caller must write all of its
            // width x height pixels before Finish sends them on.
            if (read && !s->Blit(made, 0, 0, x, y, width, height, 0, 0, 0, 0)) return false;
        }
        // The lock is held on whichever surface the pixels are in, and stays until Finish or the
        // end of the object. At relies on it.
        lock_.emplace(view_);
        return static_cast<bool>(*lock_);
    }
    // Coordinates are relative to the opened rectangle, whether the pixels are in the surface or
    // in a copy.
    uint8_t* At(int32_t x, int32_t y) const {
        return view_->row0 + ptrdiff_t{y_ + y} * view_->rowStep + ptrdiff_t{x_ + x} * 3;
    }
    ptrdiff_t RowStep() const { return view_->rowStep; }
    // Sends a written copy to the destination's (0, 0).
    bool Finish(int32_t width, int32_t height) {
        // The lock is given up before the copy is used as the source of a blit. Without a copy the
        // pixels are already in their place.
        lock_.reset();
        if (!copy_) return true;
        return copy_->Blit(surface_, 0, 0, 0, 0, width, height, 0, 0, 0, 0) != 0;
    }

private:
    cSurfaceImplementation* surface_ = nullptr;
    // Points either at surface_ or at the surface owned by copy_, and owns nothing itself.
    cSurfaceImplementation* view_ = nullptr;
    TempSurface copy_;
    int32_t x_ = 0, y_ = 0;
    // Declared after copy_ because members are destroyed in reverse order: the lock must go before
    // the surface it holds.
    std::optional<SurfaceLock> lock_;
};

bool ValidResample(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth, int32_t destHeight) {
    if (!source || !destination) return false;
    if (sourceX < 0 || sourceY < 0 || sourceWidth < 1 || sourceHeight < 1 || destWidth < 1 || destHeight < 1)
        return false;
    // The source rectangle must lie inside the source, while the destination rectangle starts at
    // (0, 0) and just has to fit. The sums are 64-bit so that they cannot wrap.
    return int64_t{sourceX} + sourceWidth <= source->width && int64_t{sourceY} + sourceHeight <= source->height &&
           destWidth <= destination->width && destHeight <= destination->height;
}

// Rows (horizontal) or columns (vertical) of a surface rectangle resampled
// to the destination's (0, 0).
int32_t ResampleDirection(bool rows, cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY,
                          int32_t sourceWidth, int32_t sourceHeight, cSurfaceImplementation* destination,
                          int32_t destWidth, int32_t destHeight, int32_t holes, uint32_t key) {
    if (!ValidResample(source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth, destHeight))
        return 0;
    WeightTable table;
    // One table serves all lines, because every line has the same lengths along the resampled
    // direction.
    if (!BuildWeights(rows ? destWidth : destHeight, rows ? sourceWidth : sourceHeight, table)) return 0;
    // The other direction is not scaled: line i goes to line i. If the heights or widths differ,
    // the surplus lines are neither read nor written.
    const int32_t lines = rows ? std::min(sourceHeight, destHeight) : std::min(sourceWidth, destWidth);
    const int32_t outWidth = rows ? destWidth : lines, outHeight = rows ? lines : destHeight;
    Pixels24 in, out;
    if (!in.Open(source, sourceX, sourceY, rows ? sourceWidth : lines, rows ? lines : sourceHeight, true)) return 0;
    if (!out.Open(destination, 0, 0, outWidth, outHeight, false)) return 0;
    SurfaceLock sourceLock(source);
    // The alpha bytes come from the source itself, as the 24-bit pixels may be a copy. If this
    // lock fails, holes are still told by the key colour.
    const bool alpha = holes && source->alphaRow0 && sourceLock;
    for (int32_t i = 0; i < lines; ++i) {
        Line line;
        if (rows) {
            line = {in.At(0, i), 3, nullptr, 1};
            // in.At counts from the rectangle's corner, but the alpha plane belongs to the whole
            // surface, so sourceX and sourceY are added here.
            if (alpha) line.alpha = source->alphaRow0 + ptrdiff_t{sourceY + i} * source->alphaRowStep + sourceX;
            ResampleLine<3>(table, line, out.At(0, i), 3, holes != 0, key);
        } else {
            // Down a column both pixels and alpha advance by a full row, each plane with its own
            // step.
            line = {in.At(i, 0), in.RowStep(), nullptr, source->alphaRowStep};
            if (alpha) line.alpha = source->alphaRow0 + ptrdiff_t{sourceY} * source->alphaRowStep + sourceX + i;
            ResampleLine<3>(table, line, out.At(i, 0), out.RowStep(), holes != 0, key);
        }
    }
    // Needed even when each line succeeded: a destination that is not plain 24-bit receives its
    // pixels only in this call.
    return out.Finish(outWidth, outHeight) ? 1 : 0;
}

// An alpha plane rectangle resampled into another plane's (0, 0), both
// directions, the way a grey picture of it would be.
bool ResamplePlane(const uint8_t* from, ptrdiff_t fromStep, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, uint8_t* to, ptrdiff_t toStep, int32_t destWidth, int32_t destHeight) {
    const uint8_t* origin = from + ptrdiff_t{sourceY} * fromStep + sourceX;
    // An unchanged size is copied byte for byte, which avoids the table and keeps the exact
    // values.
    if (destWidth == sourceWidth && destHeight == sourceHeight) {
        for (int32_t y = 0; y < destHeight; ++y)
            std::copy_n(origin + ptrdiff_t{y} * fromStep, destWidth, to + ptrdiff_t{y} * toStep);
        return true;
    }
    // Rows first into a work plane, then columns.
    std::vector<uint8_t> work;
    // If the width does not change, the column pass reads straight from the source plane.
    const uint8_t* columnsFrom = origin;
    ptrdiff_t columnsStep = fromStep;
    if (destWidth != sourceWidth) {
        WeightTable table;
        if (!BuildWeights(destWidth, sourceWidth, table)) return false;
        // If just the width changes, the rows go directly to the target. Otherwise they go through
        // the work plane: 100 x 40 into 50 x 80 needs one of 50 x 40.
        uint8_t* rowsTo = to;
        ptrdiff_t rowsStep = toStep;
        if (destHeight != sourceHeight) {
            try {
                work.resize(static_cast<size_t>(destWidth) * static_cast<size_t>(sourceHeight));
            } catch (const std::bad_alloc&) {
                return false;
            }
            rowsTo = work.data();
            rowsStep = destWidth;
        }
        for (int32_t y = 0; y < sourceHeight; ++y)
            ResampleLine<1>(table, {origin + ptrdiff_t{y} * fromStep, 1, nullptr, 0}, rowsTo + ptrdiff_t{y} * rowsStep,
                            1, false, 0);
        if (destHeight == sourceHeight) return true;
        columnsFrom = work.data();
        columnsStep = destWidth;
    }
    WeightTable table;
    if (!BuildWeights(destHeight, sourceHeight, table)) return false;
    // No holes test for alpha: values are blended plainly, so an edge between 0 and 255 becomes a
    // soft slope.
    for (int32_t x = 0; x < destWidth; ++x)
        ResampleLine<1>(table, {columnsFrom + x, columnsStep, nullptr, 0}, to + x, toStep, false, 0);
    return true;
}

} // namespace

int32_t ResampleRows(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                     int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth, int32_t destHeight,
                     int32_t holes, uint32_t key) {
    return ResampleDirection(true, source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth,
                             destHeight, holes, key);
}

int32_t ResampleColumns(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth,
                        int32_t destHeight, int32_t holes, uint32_t key) {
    return ResampleDirection(false, source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth,
                             destHeight, holes, key);
}

int32_t ResampleStretch(cSurfaceImplementation* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, cSurfaceImplementation* destination, int32_t destWidth,
                        int32_t destHeight, int32_t holes, uint32_t key) {
    if (!ValidResample(source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth, destHeight))
        return 0;
    if (destWidth == sourceWidth) {
        // With nothing to resample this is a plain opaque blit, and holes and key play no part.
        if (destHeight == sourceHeight)
            return source->Blit(destination, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, 0);
        return ResampleColumns(source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth,
                               destHeight, holes, key);
    }
    if (destHeight == sourceHeight)
        return ResampleRows(source, sourceX, sourceY, sourceWidth, sourceHeight, destination, destWidth, destHeight,
                            holes, key);
    // Rows first, so the work surface has the final width but still the source height. The row
    // pass writes the key colour into holes, which lets the column pass recognise them again by
    // colour.
    TempSurface work(source->NewInstance(destWidth, sourceHeight));
    if (!work) return 0;
    if (!ResampleRows(source, sourceX, sourceY, sourceWidth, sourceHeight, work.get(), destWidth, sourceHeight, holes,
                      key))
        return 0;
    return ResampleColumns(work.get(), 0, 0, destWidth, sourceHeight, destination, destWidth, destHeight, holes, key);
}

// ---------------------------------------------------------------------------
// StretchBlit

namespace {

// An 8-bit view of a surface's alpha plane with the surface's size and clip.
SurfaceFields PlaneFields(const cSurfaceImplementation& s) {
    // The view shares the plane's memory and owns nothing. It must be made after any CreateAlpha
    // and used while the surface stays locked. Carrying the clip over makes the alpha stretch cut
    // exactly like the colours.
    SurfaceFields f;
    f.width = s.width;
    f.height = s.height;
    f.clipLeft = s.clipLeft;
    f.clipTop = s.clipTop;
    f.clipRight = s.clipRight;
    f.clipBottom = s.clipBottom;
    f.depth = 8;
    f.depthClass = DEPTH_CLASS_8;
    f.bytesPerPixel = 1;
    f.buffer = s.alphaBuffer;
    f.row0 = s.alphaRow0;
    f.pitch = s.alphaPitch;
    f.rowStep = s.alphaRowStep;
    f.kernels = &BlitKernelTable[DEPTH_CLASS_8];
    return f;
}

} // namespace

int32_t cSurfaceImplementation::StretchBlit(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                            int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                                            int32_t sourceWidth, int32_t sourceHeight, int32_t blitMode,
                                            uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    const uint32_t blitFlags = (flags & STRETCH_FLAG_ALPHA) ? BLIT_FLAG_COPY_ALPHA : 0;
    // Equal sizes need no stretching, so this goes straight to Blit, before the checks below and
    // whatever the smooth flags say.
    if (destWidth == sourceWidth && destHeight == sourceHeight)
        return Blit(destination, destX, destY, sourceX, sourceY, sourceWidth, sourceHeight, blitMode, inkEffect,
                    inkParameter, blitFlags);
    if (blitMode < 0 || blitMode > 1 || (inkEffect & INK_EFFECT_CODE_MASK) >= INK_EFFECT_CODES) return 0;
    if (!destination || destination->IsDCOnly()) return 0;
    if (sourceX < 0 || sourceY < 0 || sourceWidth < 1 || sourceHeight < 1 ||
        int64_t{sourceX} + sourceWidth > width || int64_t{sourceY} + sourceHeight > height)
        return 0;
    if (!BlitKernel_StretchFits(destWidth, destHeight, sourceWidth, sourceHeight)) return 0;

    // The visible part of the destination rectangle.
    const int64_t left = std::max<int64_t>(destX, destination->clipLeft);
    // The edges are 64-bit because position plus size may pass the 32-bit range. With destX -10,
    // width 100 and a clip of 0 to 50, the visible part is 0 to 50 and cut is true.
    const int64_t top = std::max<int64_t>(destY, destination->clipTop);
    const int64_t right = std::min<int64_t>(int64_t{destX} + destWidth, destination->clipRight);
    const int64_t bottom = std::min<int64_t>(int64_t{destY} + destHeight, destination->clipBottom);
    if (right <= left || bottom <= top) return 0;
    const bool cut = left != destX || top != destY || right != int64_t{destX} + destWidth ||
                     bottom != int64_t{destY} + destHeight;

    // The target receives the full, uncut rectangle and the ink effect as the caller gave it,
    // before it is normalised.
    if (destination->IsHardwareStretchTarget())
        return destination->HardwareStretch(this, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                                            sourceHeight, blitMode, inkEffect, inkParameter, flags);
    int32_t effect = 0;
    uintptr_t parameter = 0;
    // A false answer ends the call as drawn, with nothing written.
    if (!NormaliseInkEffect(inkEffect, inkParameter, &effect, &parameter)) return 1;

    if (NeedsConversion()) {
        // The kernels cannot read such pixels: a plain copy of the rectangle
        // is stretched instead.
        TempSurface copy(NewInstance(sourceWidth, sourceHeight));
        // A copy that still needs conversion would come back to this same branch forever, so it is
        // refused.
        if (!copy || copy->NeedsConversion()) return 0;
        if (!Blit(copy.get(), 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, BLIT_FLAG_COPY_ALPHA))
            return 0;
        return copy->StretchBlit(destination, destX, destY, destWidth, destHeight, 0, 0, sourceWidth, sourceHeight,
                                 blitMode, static_cast<uint32_t>(effect), parameter, flags);
    }
    if (!blit::HasKernels(*this)) return 0;

    if (flags & (STRETCH_FLAG_SMOOTH | STRETCH_FLAG_SMOOTH_HOLES)) {
        SurfaceLock sourceLock(this);
        if (!sourceLock) return 0;
        SurfaceLock destinationLock(destination);
        if (!destinationLock) return 0;
        // The full destination size is resampled, not just the visible part; the last blit does
        // the cutting.
        TempSurface work(NewInstance(std::max(destWidth, 1), std::max(destHeight, 1)));
        if (!work) return 0;
        const bool holes = (flags & STRETCH_FLAG_SMOOTH_HOLES) || alphaRow0;
        if (!ResampleStretch(this, sourceX, sourceY, sourceWidth, sourceHeight, work.get(), destWidth, destHeight,
                             holes, GetTransparentColor()))
            return 0;
        // The work surface gets an alpha plane just when the last blit will use it: for
        // transparency or for copying alpha along.
        if (alphaRow0 && (blitMode == 1 || (flags & STRETCH_FLAG_ALPHA))) {
            if (!work->CreateAlpha()) return 0;
            if (!ResamplePlane(alphaRow0, alphaRowStep, sourceX, sourceY, sourceWidth, sourceHeight, work->alphaRow0,
                               work->alphaRowStep, destWidth, destHeight))
                return 0;
        }
        return work->Blit(destination, destX, destY, 0, 0, destWidth, destHeight, blitMode,
                          static_cast<uint32_t>(effect), parameter, blitFlags);
    }

    // Without a change of depth, transparency or effect the kernels can write straight into the
    // destination.
    if (depth == destination->depth && blitMode == 0 && effect == 0 && blit::HasKernels(*this) &&
        blit::HasKernels(*destination)) {
        SurfaceLock sourceLock(this);
        if (!sourceLock) return 0;
        SurfaceLock destinationLock(destination);
        if (!destinationLock) return 0;
        // The clipped kernel is chosen only when something is cut. The same choice serves the
        // alpha plane below, so both planes are stretched alike.
        const auto stretch = cut ? BlitKernel_StretchClipped : BlitKernel_Stretch;
        stretch(*destination, destX, destY, *this, sourceX, sourceY, destWidth, destHeight, sourceWidth,
                sourceHeight);
        if ((flags & STRETCH_FLAG_ALPHA) && alphaRow0) {
            if (!destination->alphaRow0 && !destination->CreateAlpha()) return 0;
            // The views copy the plane's pointers, so they are taken after CreateAlpha has had its
            // chance to set them.
            const SurfaceFields to = PlaneFields(*destination), from = PlaneFields(*this);
            stretch(to, destX, destY, from, sourceX, sourceY, destWidth, destHeight, sourceWidth, sourceHeight);
        }
        return 1;
    }

    // Another depth, a transparent blit or an effect: the visible part is
    // stretched into a work surface filled with the key, which is then
    // blitted.
    const auto visibleWidth = static_cast<int32_t>(right - left), visibleHeight = static_cast<int32_t>(bottom - top);
    TempSurface work(NewInstance(visibleWidth, visibleHeight));
    if (!work || !blit::HasKernels(*work)) return 0;
    {
        // The inner braces end this lock before the work surface is stretched into, as that call
        // takes its own lock.
        SurfaceLock workLock(work.get());
        if (!workLock) return 0;
        // The fill value is the palette index of the transparent colour at 8 bits, and the colour
        // itself otherwise.
        work->kernels->Fill(*work, 0, 0, work->rowStep, visibleWidth, visibleHeight,
                            depthClass == DEPTH_CLASS_8 ? transparentValue : transparentColour);
    }
    // A transparent blit needs the source's alpha in the work surface as well, even if the caller
    // did not ask for alpha to be copied.
    const uint32_t inner = (blitMode == 1 || (flags & STRETCH_FLAG_ALPHA)) ? STRETCH_FLAG_ALPHA : 0;
    // The full rectangle is drawn at an offset of zero or less, so the visible pixels are picked
    // exactly as in an uncut stretch: destX -10 with left 0 draws at -10. Mode 0, no effect and no
    // smooth flag keep this inner call plain.
    if (!StretchBlit(work.get(), static_cast<int32_t>(destX - left), static_cast<int32_t>(destY - top), destWidth,
                     destHeight, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0, 0, inner))
        return 0;
    // The final blit's own answer: a blit that fails (a lock, a palette cache)
    // is not reported as drawn.
    return work->Blit(destination, static_cast<int32_t>(left), static_cast<int32_t>(top), 0, 0, visibleWidth,
                      visibleHeight, blitMode, static_cast<uint32_t>(effect), parameter, blitFlags);
}
