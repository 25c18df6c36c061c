// Blits of the software surfaces: clipping, ink effects, depth conversion,
// the alpha-plane carry, edge smoothing, colour-function and filtered blits,
// and scrolling within one surface.
#include <algorithm>
#include <new>
#include <vector>

#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/blit/surface_blit_internal.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace blit {

// Cuts the rectangle to the source's full size, then to the destination's clip, moving both
// corners together so that pixels stay paired. With a source 10 wide and a clip starting at 0,
// destX -5, sourceX -3 and width 20 become destX -2, sourceX 0, width 10, and then destX 0,
// sourceX 2, width 8. The sums are 64-bit because 32-bit ones could overflow.
bool ClipBlit(const SurfaceFields& source, const SurfaceFields& destination, BlitRect& r) {
    int64_t dx = r.destX, dy = r.destY, sx = r.sourceX, sy = r.sourceY, w = r.width, h = r.height;
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sx + w > source.width) w = source.width - sx;
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (sy + h > source.height) h = source.height - sy;
    if (dx < destination.clipLeft) {
        const int64_t cut = destination.clipLeft - dx;
        sx += cut;
        w -= cut;
        dx = destination.clipLeft;
    }
    if (dx + w > destination.clipRight) w = destination.clipRight - dx;
    if (dy < destination.clipTop) {
        const int64_t cut = destination.clipTop - dy;
        sy += cut;
        h -= cut;
        dy = destination.clipTop;
    }
    if (dy + h > destination.clipBottom) h = destination.clipBottom - dy;
    // The steps above can only shrink w and h, so a negative size or a start beyond either surface
    // ends up here. r still holds the caller's values when the answer is false.
    if (w <= 0 || h <= 0) return false;
    // Everything left lies inside both surfaces, so it fits 32 bits.
    r = {static_cast<int32_t>(dx), static_cast<int32_t>(dy), static_cast<int32_t>(sx),
         static_cast<int32_t>(sy), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return true;
}

// Other depths need no cache and pass at once. An 8-bit surface fails without a palette; otherwise
// its cache is built on first need and kept in the palette record.
bool EnsurePaletteCache(cSurfaceImplementation* s) {
    if (s->depthClass != DEPTH_CLASS_8) return true;
    PaletteRecord* palette = s->palette;
    if (!palette) return false;
    return palette->cache || Palette_BuildExactCache(palette);
}

// Gives a colour without flag bits, looking 8-bit values up in the palette; without a palette
// every pixel reads as black. Nothing is checked here: the caller must supply coordinates inside
// the surface and a surface that has kernels.
uint32_t ColourAt(const SurfaceFields& s, int32_t x, int32_t y) {
    const uint32_t value = s.kernels->GetPixel(s, x, y);
    if (s.depthClass != DEPTH_CLASS_8) return value & 0xFFFFFF;
    if (!s.palette) return 0;
    return ColourOfEntry(s.palette->palette.entries[value & 0xFF]);
}

} // namespace blit

using blit::BlitRect;
using blit::SurfaceLock;
using blit::TempSurface;

// ---------------------------------------------------------------------------
// Ink effects

bool NormaliseInkEffect(uint32_t inkEffect, uintptr_t parameter, int32_t* effect, uintptr_t* kernelParameter) {
    // An ARGB colour: its alpha gives the destination's share.
    auto fromArgb = [&](uint32_t argb, bool opaqueIsCopy) {
        // Alpha 0 means nothing to draw. Other values become a level from 0 to 127, where a higher
        // level keeps more of the destination: alpha 128 gives (255 - 128) / 2 = 63, and alpha 1
        // gives 127.
        const uint32_t alpha = argb >> 24;
        if (alpha == 0) return false;
        // Only effect objects ask for this shortcut. An opaque colour given with INK_EFFECT_ARGB
        // stays a semi-transparent effect at level 0.
        if (alpha == 255 && opaqueIsCopy) {
            *effect = 0;
            *kernelParameter = 0;
        } else {
            *effect = INK_EFFECT_SEMI_TRANSPARENT;
            *kernelParameter = (255 - alpha) / 2;
        }
        return true;
    };
    // Bits outside the code mask are dropped, except that INK_EFFECT_ARGB is honoured when the
    // code is 0.
    const uint32_t code = inkEffect & INK_EFFECT_CODE_MASK;
    switch (code) {
    case 0:
        if (inkEffect & INK_EFFECT_ARGB) return fromArgb(static_cast<uint32_t>(parameter), false);
        break;
    case INK_EFFECT_SEMI_TRANSPARENT:
        // Levels above 128 would give nonsense colours in the kernels; they
        // mean the same as 128: the destination wholly.
        if (parameter >= 128) return false;
        // Level 0 leaves the source unchanged, so it leaves the switch and becomes a plain copy,
        // which needs no effect kernel.
        if (parameter == 0) break;
        *effect = INK_EFFECT_SEMI_TRANSPARENT;
        *kernelParameter = parameter;
        return true;
    case INK_EFFECT_NONE:
        // No pixel rule exists for it: drawn as a plain copy in every depth.
        break;
    case INK_EFFECT_OBJECT:
        // A null object has to be caught before the call: EffectObjectColour answers 0 for it, and
        // alpha 0 would draw nothing instead of a plain copy.
        if (!parameter) break;
        return fromArgb(EffectObjectColour(reinterpret_cast<CEffectEx*>(parameter)), true);
    // The remaining codes reach the kernels with their parameter untouched.
    default:
        *effect = static_cast<int32_t>(code);
        *kernelParameter = parameter;
        return true;
    }
    *effect = 0;
    *kernelParameter = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Edge smoothing

namespace {

// Works on 3 x 3 blocks stored row by row, so index 4 is the pixel itself, 1 and 7 its vertical
// neighbours, 3 and 5 its horizontal ones. Of the destination block only the centre is used.
uint32_t SmoothBlock(const uint32_t* d, const uint32_t* s, uint32_t key) {
    const uint32_t centre = d[4] & 0xFFFFFF;
    key &= 0xFFFFFF;
    auto isKey = [&](int i) { return (s[i] & 0xFFFFFF) == key; };
    if (!isKey(4)) return centre;
    // Only a transparent pixel in an inner corner of the shape is blended: it needs an opaque
    // neighbour vertically and another horizontally. Along a straight edge just one of the two
    // holds, and the destination stays as it is.
    if (!(!isKey(1) || !isKey(7)) || !(!isKey(3) || !isKey(5))) return centre;
    static constexpr uint32_t kWeights[9] = {1, 2, 1, 2, 12, 2, 1, 2, 1};
    // The weights add up to 24, the divisor below. If only the neighbours above and to the left
    // are opaque, both with red 240, over a destination with red 0, the result is (2 * 240 + 2 *
    // 240) / 24 = 40.
    uint32_t red = 0, green = 0, blue = 0;
    for (int i = 0; i < 9; ++i) {
        // Transparent neighbours count as the destination's own colour, so the key colour never
        // bleeds into the picture.
        const uint32_t c = isKey(i) ? centre : s[i] & 0xFFFFFF;
        red += kWeights[i] * (c & 0xFF);
        green += kWeights[i] * ((c >> 8) & 0xFF);
        blue += kWeights[i] * ((c >> 16) & 0xFF);
    }
    // Each weighted sum is at most 24 * 255, so every quotient fits its byte and cannot spill into
    // the next channel.
    return red / 24 | (green / 24) << 8 | (blue / 24) << 16;
}

} // namespace

uint32_t EdgeSmoothColourKey(const uint32_t* destinationBlock, const uint32_t* sourceBlock, uintptr_t key) {
    return SmoothBlock(destinationBlock, sourceBlock, static_cast<uint32_t>(key));
}

// Treats black as the source's key and swaps black destination pixels for the given colour first.
// As SmoothBlock answers the centre even where it does not blend, the swap shows on every black
// destination pixel the pass covers, not just at corners.
uint32_t EdgeSmoothBlackFill(const uint32_t* destinationBlock, const uint32_t* sourceBlock, uintptr_t colour) {
    uint32_t d[9];
    for (int i = 0; i < 9; ++i)
        d[i] = (destinationBlock[i] & 0xFFFFFF) == 0 ? static_cast<uint32_t>(colour) : destinationBlock[i];
    return SmoothBlock(d, sourceBlock, 0);
}

// ---------------------------------------------------------------------------
// Blit

namespace {

// The source's alpha plane rectangle into the destination's plane (made,
// zeroed, when missing), through two 8-bit views of the planes.
int32_t CopyAlphaRect(cSurfaceImplementation* source, cSurfaceImplementation* destination, const BlitRect& r) {
    // A plane made here starts zeroed, so pixels outside the copied rectangle stay fully
    // transparent.
    if (!destination->alphaRow0 && !destination->CreateAlpha()) return 0;
    // Both views have the full size of their surfaces, so the rectangle's coordinates apply to the
    // planes unchanged.
    cAlphaBufferSurface from(source->alphaRow0, source->width, source->height, source->alphaRowStep);
    cAlphaBufferSurface to(destination->alphaRow0, destination->width, destination->height,
                           destination->alphaRowStep);
    // Flags 0 make this a plain copy of bytes that does not ask for an alpha copy of its own.
    return from.Blit(&to, r.destX, r.destY, r.sourceX, r.sourceY, r.width, r.height, 0, 0, 0, 0);
}

} // namespace

// Chooses how a blit is carried out without drawing anything. Effect and parameter are stored
// before the depths are compared because the conversion road needs them too; the kernel pointers
// are set only on the kernel road, exactly one of them being chosen and the other left null.
BlitRoad ResolveBlit(cSurfaceImplementation* source, cSurfaceImplementation* destination, int32_t blitMode,
                     uint32_t inkEffect, uintptr_t inkParameter, ResolvedBlit* resolved) {
    int32_t effect = 0;
    uintptr_t parameter = 0;
    if (!NormaliseInkEffect(inkEffect, inkParameter, &effect, &parameter)) return BlitRoad::Nothing;
    resolved->effect = effect;
    resolved->parameter = parameter;
    if (source->depth != destination->depth) return BlitRoad::Convert;
    // An 8-bit blit with an effect or a source alpha plane asks for the destination's colour
    // cache. A plain 8-bit copy moves on without it, even when the destination has no palette.
    if (source->depthClass == DEPTH_CLASS_8 && (effect != 0 || source->alphaRow0) &&
        !blit::EnsurePaletteCache(destination))
        return BlitRoad::Failed;
    if (!source->kernels) return BlitRoad::Failed;
    const BlitKernelRow& row = *source->kernels;
    resolved->copy = nullptr;
    resolved->withEffect = nullptr;
    if (effect == 0)
        resolved->copy = blitMode == 1 ? row.TransparentCopy : row.Copy;
    else
        resolved->withEffect = blitMode == 1 ? row.TransparentCopyEffect : row.CopyEffect;
    return BlitRoad::Kernel;
}

// Clips once, then hands over to the hardware target, the depth conversion or a kernel. A blit
// clipped away completely answers 0, while one whose effect makes it invisible answers 1.
int32_t cSurfaceImplementation::Blit(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                     int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                     int32_t blitMode, uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    if (blitMode < 0 || blitMode > 1 || (inkEffect & INK_EFFECT_CODE_MASK) >= INK_EFFECT_CODES) return 0;
    if (!destination || destination->IsDCOnly()) return 0;
    // ClipBlit overwrites r, and the smoothing pass does its own clipping, so it needs the
    // position as given.
    const int32_t unclippedX = destX, unclippedY = destY;
    BlitRect r{destX, destY, sourceX, sourceY, width, height};
    if (!blit::ClipBlit(*this, *destination, r)) return 0;
    // Hardware targets get the clipped rectangle but the raw ink effect: this exit comes before
    // ResolveBlit normalises it.
    if (destination->IsHardwareTarget())
        return destination->HardwareBlit(this, r.destX, r.destY, r.sourceX, r.sourceY, r.width, r.height, blitMode,
                                         inkEffect, inkParameter, flags);

    ResolvedBlit how;
    switch (ResolveBlit(this, destination, blitMode, inkEffect, inkParameter, &how)) {
    case BlitRoad::Nothing: return 1;
    case BlitRoad::Failed: return 0;
    case BlitRoad::Convert:
        return ConvertBlit(this, destination, r.destX, r.destY, r.sourceX, r.sourceY, r.width, r.height, blitMode,
                           how.effect, how.parameter, flags);
    case BlitRoad::Kernel: break;
    }
    const int32_t effect = how.effect;
    const uintptr_t parameter = how.parameter;
    // Both locks are still in scope when the smoothing pass locks the same surfaces through
    // BlitFiltered, so locking must be able to nest.
    SurfaceLock sourceLock(this);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;

    how.Run(*destination, r.destX, r.destY, *this, r.sourceX, r.sourceY, r.width, r.height);
    // The plane is carried over only by opaque blits. If that fails the answer is 0 although the
    // pixels are already drawn.
    if (blitMode == 0 && (flags & BLIT_FLAG_COPY_ALPHA) && alphaRow0 && !CopyAlphaRect(this, destination, r))
        return 0;

    if (flags & BLIT_FLAG_SMOOTH_EDGES) {
        // The pass reads the whole source, from (0, 0), at the position the
        // caller gave.
        cSurfaceImplementation* from = this;
        TempSurface copy;
        // BlitFiltered reads single pixels through the kernels, so a source that needs conversion
        // is first copied whole into a new instance. Flags 0 keep that inner blit from starting
        // another smoothing pass.
        if (NeedsConversion()) {
            copy.reset(NewInstance(this->width, this->height));
            if (!copy) return 0;
            Blit(copy.get(), 0, 0, 0, 0, this->width, this->height, 0, 0, 0, 0);
            from = copy.get();
        }
        BlockFunction function = EdgeSmoothColourKey;
        uintptr_t user = from->GetTransparentColor();
        // A parameter whose low 24 bits are 0 keeps the colour-key variant, since replacing black
        // with black would change nothing.
        if (effect == INK_EFFECT_BLEND_ON_KEY && (parameter & 0xFFFFFF)) {
            function = EdgeSmoothBlackFill;
            user = parameter & 0xFFFFFF;
        }
        // Block 3 x 3 with offset 1 centres each block on its pixel, as SmoothBlock expects.
        // Margin 1 adds a ring of one pixel: for destX 10 and width 8 the pass visits x from 9 to
        // 18.
        from->BlitFiltered(destination, unclippedX, unclippedY, 0, 0, from->width, from->height, 3, 3, 1, 1, 1, 1,
                           function, user);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Depth conversion

int32_t ConvertBlit(cSurfaceImplementation* source, cSurfaceImplementation* destination, int32_t destX,
                    int32_t destY, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t blitMode,
                    int32_t effect, uintptr_t parameter, uint32_t flags) {
    // Handles the harder cases by calling itself with simpler ones until a plain, opaque copy is
    // left for the ConvertDepth kernel. The rectangle must already be clipped to both surfaces, as
    // Blit does, because nothing here cuts it.
    if (!source || !destination || width <= 0 || height <= 0) return 0;
    if (source->NeedsConversion()) {
        // A plain copy of the rectangle (alpha plane included) is converted.
        TempSurface copy(source->NewInstance(width, height));
        // A copy that needed conversion itself would send the call below back into this branch
        // without end, so it is refused.
        if (!copy || copy->NeedsConversion()) return 0;
        source->Blit(copy.get(), 0, 0, sourceX, sourceY, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        return ConvertBlit(copy.get(), destination, destX, destY, 0, 0, width, height, blitMode, effect, parameter,
                           flags);
    }
    if (blitMode != 0 || effect != 0 || (flags & BLIT_FLAG_SMOOTH_EDGES)) {
        // Converted into a work surface of the destination's depth, which is
        // then blitted with the mode, effect and flags.
        TempSurface work(destination->NewInstance(width, height));
        if (!work) return 0;
        // The work surface needs the source's key, or a transparent blit from it would not know
        // which pixels to skip.
        work->SetTransparentColor(source->transparentColour);
        // The smoothing flag has to go: with it the inner call would enter this branch again and
        // never finish. The alpha flag is added so that the work surface also carries the source's
        // plane into the final blit.
        const uint32_t copyFlags = (flags & ~BLIT_FLAG_SMOOTH_EDGES) | BLIT_FLAG_COPY_ALPHA;
        if (!ConvertBlit(source, work.get(), 0, 0, sourceX, sourceY, width, height, 0, 0, 0, copyFlags)) return 0;
        // The depths match now, so this blit does not convert again. It normalises the effect a
        // second time, which leaves levels 1-127 as they are and turns level 0 into a plain copy.
        return work->Blit(destination, destX, destY, 0, 0, width, height, blitMode, static_cast<uint32_t>(effect),
                          parameter, flags);
    }

    // Both ends matter: an 8-bit source needs its palette to give colours, an 8-bit destination
    // needs one to turn colours into indices.
    if (!blit::EnsurePaletteCache(source) || !blit::EnsurePaletteCache(destination)) return 0;
    if (!blit::HasKernels(*source) || !source->kernels->ConvertDepth) return 0;
    SurfaceLock sourceLock(source);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;
    // The kernel takes the destination's row length in bytes as well as the width in pixels: 10
    // pixels at 3 bytes each give 30.
    source->kernels->ConvertDepth(*destination, destX, destY, width * destination->bytesPerPixel, *source, sourceX,
                                  sourceY, width, height);
    if ((flags & BLIT_FLAG_COPY_ALPHA) && source->alphaRow0 &&
        !CopyAlphaRect(source, destination, {destX, destY, sourceX, sourceY, width, height}))
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Colour-function blit

int32_t cSurfaceImplementation::BlitCombine(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                            int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                            int32_t blitMode, ColourFunction function, uintptr_t user) {
    // Runs the caller's function on each pair of pixels through a kernel. There is no depth
    // conversion between the two surfaces: different depths are refused.
    if (!destination || !function) return 0;
    BlitRect r{destX, destY, sourceX, sourceY, width, height};
    if (NeedsConversion()) {
        // Cut to the source first so that the copy is no larger than it.
        SurfaceFields unclipped = destination->Fields();
        // Opening the clip this wide leaves only the source's bounds to cut against. It is done on
        // a copy of the fields, so the destination keeps its real clip, which the second
        // BlitCombine call applies.
        unclipped.clipLeft = unclipped.clipTop = INT32_MIN;
        unclipped.clipRight = unclipped.clipBottom = INT32_MAX;
        if (!blit::ClipBlit(*this, unclipped, r)) return 0;
        TempSurface copy(NewInstance(r.width, r.height));
        if (!copy || copy->NeedsConversion()) return 0;
        Blit(copy.get(), 0, 0, r.sourceX, r.sourceY, r.width, r.height, 0, 0, 0, 0);
        // The copy holds just the cut rectangle, so reading starts at (0, 0) while the destination
        // corner is the one ClipBlit moved.
        return copy->BlitCombine(destination, r.destX, r.destY, 0, 0, r.width, r.height, blitMode, function, user);
    }
    if (destination->IsDCOnly() || destination->depth != depth) return 0;
    // The function answers a colour, which an 8-bit destination must store as an index; hence the
    // cache is needed whatever the mode.
    if (!blit::EnsurePaletteCache(destination)) return 0;
    if (!blit::ClipBlit(*this, *destination, r)) return 0;
    if (!blit::HasKernels(*this)) return 0;
    SurfaceLock sourceLock(this);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;
    // Any mode other than 1 takes the opaque kernel.
    if (blitMode == 1)
        kernels->TransparentCopyFunction(*destination, r.destX, r.destY, *this, r.sourceX, r.sourceY, r.width,
                                         r.height, function, user);
    else
        kernels->CopyFunction(*destination, r.destX, r.destY, *this, r.sourceX, r.sourceY, r.width, r.height,
                              function, user);
    return 1;
}

// ---------------------------------------------------------------------------
// Filtered blit

namespace {

// Largest number of colours a filtered blit keeps at once.
constexpr int64_t kMaxFilterColours = int64_t{1} << 26;

} // namespace

// For each pixel of the clipped rectangle, widened by the margins, gathers a block of destination
// colours and one of source colours and stores what the function answers. The destination blocks
// come from a copy taken beforehand; reading the live surface would feed results already written
// into the blocks of later pixels.
int32_t cSurfaceImplementation::BlitFiltered(cSurfaceImplementation* destination, int32_t destX, int32_t destY,
                                             int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                             int32_t blockWidth, int32_t blockHeight, int32_t blockOffsetX,
                                             int32_t blockOffsetY, int32_t marginX, int32_t marginY,
                                             BlockFunction function, uintptr_t user) {
    if (!destination || !function || destination->IsDCOnly() || destination->depth != depth) return 0;
    // Here the source needs a palette as well, because the function is given colours and not
    // indices.
    if (depthClass == DEPTH_CLASS_8 &&
        (!palette || !destination->palette || !blit::EnsurePaletteCache(destination)))
        return 0;
    BlitRect r{destX, destY, sourceX, sourceY, width, height};
    if (!blit::ClipBlit(*this, *destination, r)) return 0;
    if (blockWidth < 1 || blockHeight < 1 || marginX < 0 || marginY < 0) return 0;
    if (!blit::HasKernels(*this) || !blit::HasKernels(*destination)) return 0;

    // The destination as it was before the pass, from the block offset and
    // margins on; places outside the destination read its nearest edge pixel.
    const int64_t copyWidth = int64_t{blockWidth} + r.width + 2 * int64_t{marginX};
    // The copy has to cover the block of every visited pixel. With width 10, margin 1 and block
    // width 3 it is 3 + 10 + 2 = 15 wide; the last of the 12 visited columns starts its block at
    // 11 and reads up to column 13.
    const int64_t copyHeight = int64_t{blockHeight} + r.height + 2 * int64_t{marginY};
    const int64_t blockSize = int64_t{blockWidth} * blockHeight;
    if (copyWidth * copyHeight > kMaxFilterColours || blockSize > kMaxFilterColours) return 0;
    // This is where the first visited pixel's block begins: destX 10 with margin 1 and offset 1
    // gives 8, as the first pixel is 9 and its block starts one to the left.
    const int64_t copyLeft = int64_t{r.destX} - blockOffsetX - marginX;
    const int64_t copyTop = int64_t{r.destY} - blockOffsetY - marginY;

    SurfaceLock sourceLock(this);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;

    std::unique_ptr<uint32_t[]> before(new (std::nothrow) uint32_t[static_cast<size_t>(copyWidth * copyHeight)]);
    std::unique_ptr<uint32_t[]> destinationBlock(new (std::nothrow) uint32_t[static_cast<size_t>(blockSize)]);
    std::unique_ptr<uint32_t[]> sourceBlock(new (std::nothrow) uint32_t[static_cast<size_t>(blockSize)]);
    // The nothrow allocations answer null instead of throwing, so running out of memory is an
    // ordinary refusal with the destination unchanged.
    if (!before || !destinationBlock || !sourceBlock) return 0;
    const SurfaceFields& d = *destination;
    for (int64_t ty = 0; ty < copyHeight; ++ty) {
        const auto y = static_cast<int32_t>(std::clamp<int64_t>(copyTop + ty, 0, d.height - 1));
        for (int64_t tx = 0; tx < copyWidth; ++tx) {
            const auto x = static_cast<int32_t>(std::clamp<int64_t>(copyLeft + tx, 0, d.width - 1));
            before[static_cast<size_t>(ty * copyWidth + tx)] = blit::ColourAt(d, x, y);
        }
    }

    const uint32_t key = GetTransparentColor();
    // The margins are added after clipping, so these ranges can reach beyond the destination's
    // clip and even below 0.
    const int64_t firstX = int64_t{r.destX} - marginX, endX = int64_t{r.destX} + r.width + marginX;
    const int64_t firstY = int64_t{r.destY} - marginY, endY = int64_t{r.destY} + r.height + marginY;
    for (int64_t y = firstY; y < endY; ++y) {
        for (int64_t x = firstX; x < endX; ++x) {
            // The block of the copy that starts at (x, y) minus the block
            // offset: always inside the copy.
            const int64_t copyX = x - r.destX + marginX, copyY = y - r.destY + marginY;
            for (int32_t j = 0; j < blockHeight; ++j)
                for (int32_t i = 0; i < blockWidth; ++i)
                    destinationBlock[static_cast<size_t>(j) * blockWidth + i] =
                        before[static_cast<size_t>((copyY + j) * copyWidth + copyX + i)];
            // The source block at the corresponding place.
            const int64_t sx = x - blockOffsetX - r.destX + r.sourceX;
            const int64_t sy = y - blockOffsetY - r.destY + r.sourceY;
            for (int32_t j = 0; j < blockHeight; ++j)
                for (int32_t i = 0; i < blockWidth; ++i) {
                    // The source's clip, not its size, decides what is readable; everything else
                    // counts as the transparent colour. With sourceX 0, destX 10, x 9 and offset
                    // 1, sx is -2, so columns -2 and -1 give the key and column 0 gives real
                    // pixels.
                    const int64_t px = sx + i, py = sy + j;
                    const bool inside = px >= clipLeft && px < clipRight && py >= clipTop && py < clipBottom;
                    sourceBlock[static_cast<size_t>(j) * blockWidth + i] =
                        inside ? blit::ColourAt(*this, static_cast<int32_t>(px), static_cast<int32_t>(py)) : key;
                }
            const uint32_t colour = function(destinationBlock.get(), sourceBlock.get(), user);
            // Margin pixels can fall outside the clip. The function still runs for them, but its
            // answer is dropped.
            if (x >= d.clipLeft && x < d.clipRight && y >= d.clipTop && y < d.clipBottom)
                d.kernels->SetPixel(d, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Scrolling within one surface

int32_t cSurfaceImplementation::ScrollRect(int32_t destX, int32_t destY, int32_t sourceX, int32_t sourceY,
                                           int32_t width, int32_t height) {
    // Both rectangles must lie wholly inside the surface: nothing is cut, and the clip is not
    // consulted. On a surface 100 wide, x 90 with width 20 reaches 110 and is refused. The 64-bit
    // parameters keep x + width from overflowing.
    auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x + width <= this->width && y + height <= this->height;
    };
    if (width < 0 || height < 0 || !inside(destX, destY) || !inside(sourceX, sourceY)) return 0;
    // An empty rectangle counts as done, but only after the check above, so an empty one placed
    // outside the surface still answers 0.
    if (width == 0 || height == 0) return 1;
    if (!blit::HasKernels(*this)) return 0;
    SurfaceLock lock(this);
    if (!lock) return 0;
    // The rectangles may overlap and are passed on as they are, so moving pixels in an order that
    // does not overwrite unread ones rests with BlitKernel_CopyRect.
    BlitKernel_CopyRect(*this, destX, destY, sourceX, sourceY, width, height);
    return 1;
}
