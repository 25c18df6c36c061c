// Turning surfaces: quarter turns, free angles, the bounds of a turned
// rectangle, and the scaled and turned blit (BlitEx) drawn in software.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/kernels/fast_rows.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "quillcore/core/surfaces/blit/surface_blit_internal.h"

using blit::SurfaceLock;
using blit::TempSurface;

namespace {

// Cosine and sine of an angle in degrees, exact at the quarter turns.
void CosSin(double degrees, double& c, double& s) {
    // The exact values matter because the library sine of 180 degrees in radians is a tiny
    // non-zero number, which could push a corner just across a whole number before truncation.
    if (degrees == 90) {
        c = 0;
        s = 1;
    } else if (degrees == 180) {
        c = -1;
        s = 0;
    } else if (degrees == 270) {
        c = 0;
        s = -1;
    } else {
        // The comparisons above are exact, so 0, negative angles such as -90 and angles of 360 or
        // more come here. 0 still gives exactly 1 and 0.
        const double radians = degrees * (3.14159265358979323846 / 180);
        c = std::cos(radians);
        s = std::sin(radians);
    }
}

// Widening to ptrdiff_t comes before the multiplication, so the offset of a far row is not worked
// out in 32 bits.
uint8_t* PixelAt(const SurfaceFields& s, int32_t x, int32_t y) {
    return s.row0 + ptrdiff_t{y} * s.rowStep + ptrdiff_t{x} * s.bytesPerPixel;
}
// The alpha plane holds one byte per pixel. The caller must know that alphaRow0 is not null.
uint8_t* AlphaAt(const SurfaceFields& s, int32_t x, int32_t y) {
    return s.alphaRow0 + ptrdiff_t{y} * s.alphaRowStep + x;
}
// Starting from zero leaves the bytes above a 1, 2 or 3 byte pixel clear, so loaded values can be
// compared directly. memcpy also copes with 3-byte pixels that are not aligned.
uint32_t LoadPixel(const uint8_t* p, int32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}
// Writes just the pixel's own bytes; a full 32-bit store would spill into the next pixel of a
// 24-bit row.
void StorePixel(uint8_t* p, int32_t bytes, uint32_t v) { std::memcpy(p, &v, static_cast<size_t>(bytes)); }

} // namespace

// ---------------------------------------------------------------------------
// Quarter turns

int32_t cSurfaceImplementation::RotateQuarter(cSurfaceImplementation* destination, int32_t clockwise) {
    // Pixels are moved as raw bytes without conversion, so the depths must be equal. 8-bit indices
    // are carried over as they are, not matched between palettes.
    if (!destination || destination->IsDCOnly() || destination->depth != depth) return 0;
    // The destination must hold the turned picture: height x width of this.
    if (destination->width < height || destination->height < width) return 0;
    if (!blit::HasKernels(*this) || !blit::HasKernels(*destination)) return 0;
    SurfaceLock sourceLock(this);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;
    // An alpha plane is added just when the source has one to turn. If the source has none, an
    // alpha plane already in the destination keeps its contents.
    if (alphaRow0 && !destination->alphaRow0 && !destination->CreateAlpha()) return 0;
    const int32_t bytes = bytesPerPixel;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // With a source of 3 x 2, clockwise sends (0, 0) to (1, 0) and (2, 0) to (1, 2), so
            // the top row becomes the right column. Counter-clockwise sends (0, 0) to (0, 2) and
            // (2, 0) to (0, 0).
            const int32_t tx = clockwise ? height - 1 - y : y;
            const int32_t ty = clockwise ? x : width - 1 - x;
            std::memcpy(PixelAt(*destination, tx, ty), PixelAt(*this, x, y), static_cast<size_t>(bytes));
            if (alphaRow0) *AlphaAt(*destination, tx, ty) = *AlphaAt(*this, x, y);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Free angles

namespace {

// Channels of a stored pixel as red, green, blue.
struct Channels {
    float red, green, blue;
};

// Palette indices and packed 15 or 16-bit pixels cannot be averaged as they stand, so blending
// goes through here first and back through StoredOf. An 8-bit surface without a palette reads as
// black.
Channels ChannelsOf(const SurfaceFields& s, uint32_t p) {
    uint32_t c = 0;
    switch (s.depthClass) {
    case DEPTH_CLASS_8:
        if (s.palette) c = ColourOfEntry(s.palette->palette.entries[p & 0xFF]);
        break;
    case DEPTH_CLASS_15: c = plat::ColourOfPixel15(p); break;
    case DEPTH_CLASS_16: c = plat::ColourOfPixel16(p); break;
    default: c = plat::ColourOfPixel(p); break;
    }
    return {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF)};
}

// A colour 0x00BBGGRR in a surface's stored form.
uint32_t StoredOf(const SurfaceFields& s, uint32_t colour) {
    // The 8-bit answer depends on the palette of the surface passed in: the same colour may have
    // different indices in the source and the destination. Without a palette the index is 0.
    switch (s.depthClass) {
    case DEPTH_CLASS_8: return s.palette ? static_cast<uint32_t>(Palette_GetNearestIndex(s.palette, colour)) & 0xFF : 0;
    case DEPTH_CLASS_15: return plat::Pixel15OfColour(colour);
    case DEPTH_CLASS_16: return plat::Pixel16OfColour(colour);
    default: return plat::PixelOfColour(colour);
    }
}

} // namespace

// Works backwards: each destination pixel is mapped to a source point, so the turned picture has
// no gaps. The centres of the two surfaces are lined up, and the destination's own size decides
// how much of the picture is seen.
int32_t cSurfaceImplementation::RotateAngle(cSurfaceImplementation* destination, float degrees, int32_t smooth,
                                            uint32_t background, int32_t keepBackground) {
    // A half turn is a copy mirrored in both directions: in a 3 x 2 picture (0, 0) ends at (2, 1).
    // On this road the background is not painted, so destination pixels outside width x height
    // stay as they were.
    if (degrees == 0 || degrees == 180) {
        const int32_t copied = Blit(destination, 0, 0, 0, 0, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        if (degrees == 180 && copied) {
            destination->ReverseX(0, 0, width, height);
            destination->ReverseY(0, 0, width, height);
        }
        return copied;
    }
    if (!destination || destination->IsDCOnly() || destination->depth != depth) return 0;
    if (NeedsConversion()) {
        TempSurface copy(NewInstance(width, height));
        // A copy that still needs conversion is refused, otherwise the call below would repeat
        // itself without end.
        if (!copy || copy->NeedsConversion()) return 0;
        if (!Blit(copy.get(), 0, 0, 0, 0, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA)) return 0;
        return copy->RotateAngle(destination, degrees, smooth, background, keepBackground);
    }
    if (!blit::HasKernels(*this) || !blit::HasKernels(*destination)) return 0;
    SurfaceLock sourceLock(this);
    if (!sourceLock) return 0;
    SurfaceLock destinationLock(destination);
    if (!destinationLock) return 0;
    if (alphaRow0 && !destination->alphaRow0 && !destination->CreateAlpha()) return 0;

    double cd, sd;
    CosSin(degrees, cd, sd);
    const float c = static_cast<float>(cd), s = static_cast<float>(sd);
    const int32_t ws = width, hs = height, wd = destination->width, hd = destination->height;
    const int32_t bytes = bytesPerPixel;
    // The background is needed in two stored forms: this one is written to the destination, while
    // backgroundIn is compared with source pixels. With 8-bit surfaces the two indices may differ.
    const uint32_t backgroundOut = StoredOf(*destination, background);
    // With an alpha plane the transparent places are told by alpha, so the test against the
    // background colour is switched off.
    const bool keep = keepBackground && !alphaRow0;
    const uint32_t backgroundIn = StoredOf(*this, background);
    // Three bytes give 0xFFFFFF. Four bytes are handled apart because shifting a 32-bit value by
    // 32 is undefined.
    const uint32_t pixelMask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;

    // The fast row routine may be absent or may decline by returning false; the loop below then
    // draws the whole picture.
    if (const kern::RotateFn fast = kern::FastRows().rotate;
        fast && fast({this, destination, c, s, smooth != 0, keep, backgroundIn, backgroundOut}))
        return 1;

    // The source point of the destination's (0, 0), then steps of
    // (cos, sin) to the right and (-sin, cos) down.
    float rowX = ws / 2.0f - (wd / 2.0f) * c + (hd / 2.0f) * s;
    // These starts make the destination's centre (wd/2, hd/2) land on the source's centre (ws/2,
    // hs/2). At 90 degrees a step to the right walks down the source, which puts the source's
    // right edge on top: positive angles turn counter-clockwise.
    float rowY = hs / 2.0f - (wd / 2.0f) * s - (hd / 2.0f) * c;
    for (int32_t j = 0; j < hd; ++j, rowX -= s, rowY += c) {
        float sx = rowX, sy = rowY;
        for (int32_t i = 0; i < wd; ++i, sx += c, sy += s) {
            uint8_t* out = PixelAt(*destination, i, j);
            uint8_t* alphaOut = alphaRow0 ? AlphaAt(*destination, i, j) : nullptr;
            // Written as a negation so that a NaN coordinate, which fails every comparison, also
            // takes the background and never reaches the integer casts below.
            if (!(sx >= 0 && sy >= 0 && sx < ws && sy < hs)) {
                StorePixel(out, bytes, backgroundOut);
                if (alphaOut) *alphaOut = 0;
                continue;
            }
            if (!smooth) {
                // Nearest pixel, halves to even; a point just short of the
                // far edge reads the last pixel.
                const int32_t x = std::min(static_cast<int32_t>(std::nearbyint(sx)), ws - 1);
                const int32_t y = std::min(static_cast<int32_t>(std::nearbyint(sy)), hs - 1);
                std::memcpy(out, PixelAt(*this, x, y), static_cast<size_t>(bytes));
                if (alphaOut) *alphaOut = *AlphaAt(*this, x, y);
                continue;
            }
            // The cast is a floor because sx and sy are not negative here, which keeps fx and fy
            // from 0 up to, but not including, 1.
            const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
            const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
            // In the last column or row there is no neighbour to read; the base pixel then stands
            // in for it and the edge is not blended with anything outside.
            const bool right = x0 + 1 < ws, below = y0 + 1 < hs;
            const uint32_t base = LoadPixel(PixelAt(*this, x0, y0), bytes) & pixelMask;
            // A background pixel at the base stays pure background whatever its neighbours are. No
            // alpha is written because keep is off whenever there is an alpha plane.
            if (keep && base == backgroundIn) {
                StorePixel(out, bytes, backgroundOut);
                continue;
            }
            // A background neighbour is replaced by the base pixel, so the background colour does
            // not bleed into the edge of the picture.
            auto neighbour = [&](bool inside, int32_t x, int32_t y) {
                if (!inside) return base;
                const uint32_t p = LoadPixel(PixelAt(*this, x, y), bytes) & pixelMask;
                return keep && p == backgroundIn ? base : p;
            };
            const uint32_t p10 = neighbour(right, x0 + 1, y0);
            const uint32_t p01 = neighbour(below, x0, y0 + 1);
            const uint32_t p11 = neighbour(right && below, x0 + 1, y0 + 1);
            // The four weights add up to 1. For fx = 0.25 and fy = 0.5 they are 0.375, 0.125,
            // 0.375 and 0.125.
            const float w00 = 1 - fx - fy + fx * fy, w10 = fx - fx * fy, w01 = fy - fx * fy, w11 = fx * fy;
            const Channels a = ChannelsOf(*this, base), b = ChannelsOf(*this, p10), d = ChannelsOf(*this, p01),
                           e = ChannelsOf(*this, p11);
            auto mix = [&](float Channels::*channel) {
                // The added half turns the truncating cast into rounding to the nearest value.
                const float v = a.*channel * w00 + b.*channel * w10 + d.*channel * w01 + e.*channel * w11 + 0.5f;
                return std::clamp(static_cast<uint32_t>(v), 0u, 255u);
            };
            const uint32_t red = mix(&Channels::red), green = mix(&Channels::green), blue = mix(&Channels::blue);
            // 8 bits: the nearest index in the destination's palette.
            const uint32_t value =
                StoredOf(depthClass == DEPTH_CLASS_8 ? *destination : *this, red | green << 8 | blue << 16);
            StorePixel(out, bytes, value);
            if (alphaOut) {
                // Alpha is blended with the colour's weights, and a neighbour outside the source
                // again falls back to the base pixel's value.
                auto alphaOf = [&](bool inside, int32_t x, int32_t y) {
                    return float(inside ? *AlphaAt(*this, x, y) : *AlphaAt(*this, x0, y0));
                };
                const float v = alphaOf(true, x0, y0) * w00 + alphaOf(right, x0 + 1, y0) * w10 +
                                alphaOf(below, x0, y0 + 1) * w01 + alphaOf(right && below, x0 + 1, y0 + 1) * w11 +
                                0.5f;
                *alphaOut = static_cast<uint8_t>(std::clamp(static_cast<uint32_t>(v), 0u, 255u));
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Bounds of a turned rectangle

void GetRotatedBounds(int32_t* rect, int32_t* hotSpot, int32_t* point, float degrees) {
    // rect is x, y, width, height: the position is read but left unchanged, and the size is
    // replaced. hotSpot and point are optional and are rewritten relative to the top left corner
    // of the turned bounds.
    if (!rect) return;
    double c, s;
    CosSin(degrees, c, s);
    const double hx = hotSpot ? hotSpot[0] : 0, hy = hotSpot ? hotSpot[1] : 0;
    auto turn = [&](double x, double y, int32_t* out) {
        // This is the inverse of the mapping in RotateAngle, so sizes and pixels agree on the
        // direction: at 90 degrees (x, y) becomes (y, -x).
        out[0] = TruncateToInt32(x * c + y * s);
        out[1] = TruncateToInt32(y * c - x * s);
    };
    const double left = rect[0] - hx, top = rect[1] - hy;
    const double right = left + rect[2], bottom = top + rect[3];
    int32_t ul[2], ur[2], lr[2];
    turn(left, top, ul);
    turn(right, top, ur);
    turn(right, bottom, lr);
    // The fourth corner follows from the other three, since the turned shape is a parallelogram;
    // 64 bits hold the sum without overflow. For 4 x 2 at 90 degrees the corners are (0, 0), (0,
    // -4), (2, -4) and (2, 0), giving 2 x 4.
    const int64_t ll[2] = {int64_t{lr[0]} + ul[0] - ur[0], int64_t{lr[1]} + ul[1] - ur[1]};
    const int64_t minX = std::min({int64_t{ul[0]}, int64_t{ur[0]}, int64_t{lr[0]}, ll[0]});
    const int64_t maxX = std::max({int64_t{ul[0]}, int64_t{ur[0]}, int64_t{lr[0]}, ll[0]});
    const int64_t minY = std::min({int64_t{ul[1]}, int64_t{ur[1]}, int64_t{lr[1]}, ll[1]});
    const int64_t maxY = std::max({int64_t{ul[1]}, int64_t{ur[1]}, int64_t{lr[1]}, ll[1]});
    auto narrow = [](int64_t v) { return TruncateToInt32(static_cast<double>(v)); };
    rect[2] = narrow(maxX - minX);
    rect[3] = narrow(maxY - minY);
    if (hotSpot) {
        // The hot spot is the origin of the turned coordinates, so its new place is its distance
        // from the bounds' corner. In the 4 x 2 example a hot spot of (0, 0) becomes (0, 4).
        hotSpot[0] = narrow(-minX);
        hotSpot[1] = narrow(-minY);
    }
    if (point) {
        int32_t turned[2];
        // Uses hx and hy, taken before hotSpot was overwritten, so the point turns about the
        // original hot spot.
        turn(point[0] - hx, point[1] - hy, turned);
        point[0] = narrow(turned[0] - minX);
        point[1] = narrow(turned[1] - minY);
    }
}

void GetRotatedSize(int32_t* width, int32_t* height, float degrees) {
    if (!width || !height) return;
    // Quarter and half turns are answered without any arithmetic on the corners, so no truncation
    // can touch the size.
    if (degrees == 90 || degrees == 270) {
        std::swap(*width, *height);
        return;
    }
    if (degrees == 180) return;
    int32_t rect[4] = {0, 0, *width, *height};
    GetRotatedBounds(rect, nullptr, nullptr, degrees);
    *width = rect[2];
    *height = rect[3];
}

// ---------------------------------------------------------------------------
// BlitEx

namespace {

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. Movement across zero
// therefore keeps an even pace, which plain truncation would not give.
int32_t RoundPosition(float v) { return TruncateToInt32(std::floor(static_cast<double>(v) + 0.5)); }

} // namespace

// A display-module destination draws the call itself. Any other destination
// gets it drawn here: the source rectangle scaled, then turned about its hot
// spot, with the hot spot at the position.
intptr_t cSurfaceImplementation::BlitEx(cSurfaceImplementation* destination, float destX, float destY,
                                        intptr_t word1, intptr_t word2, int32_t sourceX, int32_t sourceY,
                                        int32_t width, int32_t height, const int32_t* hotSpot, intptr_t word3,
                                        intptr_t word4, intptr_t word5, intptr_t word6, uint32_t flags) {
    if (!destination) return 0;
    // This comes before the words are decoded or checked, so a display module receives them
    // exactly as the caller passed them.
    if (IsModuleDriverCode(destination->GetDriverCode()))
        return destination->ReceiveBlitEx(this, destX, destY, word1, word2, sourceX, sourceY, width, height, hotSpot,
                                          word3, word4, word5, word6, flags);

    const float scaleX = BlitExWordFloat(word1), scaleY = BlitExWordFloat(word2);
    const float angle = BlitExWordFloat(word3);
    const auto blitMode = static_cast<int32_t>(word4);
    const auto inkEffect = static_cast<uint32_t>(word5);
    const auto inkParameter = static_cast<uintptr_t>(word6);
    if (blitMode < 0 || blitMode > 1 || (inkEffect & INK_EFFECT_CODE_MASK) >= INK_EFFECT_CODES) return 0;
    // Infinities and NaN are refused before the scaling, fmod and rounding below turn these values
    // into integers.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || !std::isfinite(angle)) return 0;
    if (!std::isfinite(destX) || !std::isfinite(destY)) return 0;
    // The parameters width and height hide the members of the same name, hence this->. The sums
    // are made in 64 bits so that a large offset cannot wrap past the test.
    if (sourceX < 0 || sourceY < 0 || width < 1 || height < 1 || int64_t{sourceX} + width > this->width ||
        int64_t{sourceY} + height > this->height)
        return 0;
    if (scaleX <= 0 || scaleY <= 0) return 1; // nothing to draw

    // Scaled size and hot spot, truncated as the sprites' rectangles are.
    const int32_t scaledWidth = TruncateToInt32(static_cast<double>(width) * scaleX),
                  scaledHeight = TruncateToInt32(static_cast<double>(height) * scaleY);
    // A picture scaled below one pixel, such as width 3 at 0.25, counts as drawn and not as a
    // failure.
    if (scaledWidth < 1 || scaledHeight < 1) return 1;
    const int32_t hotX = hotSpot ? TruncateToInt32(static_cast<double>(hotSpot[0]) * scaleX) : 0;
    const int32_t hotY = hotSpot ? TruncateToInt32(static_cast<double>(hotSpot[1]) * scaleY) : 0;
    // fmod keeps the sign, so -90 becomes 270 after the correction, and 450 becomes 90. A tiny
    // negative angle plus 360 can round to 360 itself, which the last test turns into 0.
    double degrees = std::fmod(static_cast<double>(angle), 360.0);
    if (degrees < 0) degrees += 360;
    if (degrees >= 360) degrees = 0;
    const int32_t x = RoundPosition(destX), y = RoundPosition(destY);
    const uint32_t stretchFlags = (flags & BLITEX_FLAG_RESAMPLE) ? STRETCH_FLAG_SMOOTH : 0;

    if (degrees == 0)
        return StretchBlit(destination, x - hotX, y - hotY, scaledWidth, scaledHeight, sourceX, sourceY, width,
                           height, blitMode, inkEffect, inkParameter, stretchFlags);

    // Scaled into a work surface (alpha plane too); an opaque blit makes
    // every pixel of it solid, so that only the corners left by the turn
    // stay out.
    TempSurface scaled(NewInstance(scaledWidth, scaledHeight));
    if (!scaled) return 0;
    // Mode 0 and no effect here: the ink effect must be applied once, by the last blit.
    if (!StretchBlit(scaled.get(), 0, 0, scaledWidth, scaledHeight, sourceX, sourceY, width, height, 0, 0, 0,
                     stretchFlags | STRETCH_FLAG_ALPHA))
        return 0;
    if (blitMode == 0) {
        if (!scaled->alphaRow0 && !scaled->CreateAlpha()) return 0;
        for (int32_t row = 0; row < scaledHeight; ++row)
            std::memset(AlphaAt(*scaled, 0, row), 255, static_cast<size_t>(scaledWidth));
    }
    int32_t bounds[4] = {0, 0, scaledWidth, scaledHeight};
    int32_t hot[2] = {hotX, hotY};
    // From here hot is the hot spot's place inside the turned picture, no longer inside the scaled
    // one.
    GetRotatedBounds(bounds, hot, nullptr, static_cast<float>(degrees));
    if (bounds[2] < 1 || bounds[3] < 1) return 1;
    // Positive angles turn counter-clockwise, so 270 degrees is one clockwise quarter in the call
    // below. For free angles the transparent colour serves as background, so the corners stay out
    // even without an alpha plane.
    TempSurface turned(scaled->NewInstance(bounds[2], bounds[3]));
    if (!turned) return 0;
    // Quarter turns move whole pixels.
    const int32_t turnedOk =
        degrees == 90 || degrees == 270
            ? scaled->RotateQuarter(turned.get(), degrees == 270)
            : scaled->RotateAngle(turned.get(), static_cast<float>(degrees), (flags & BLITEX_FLAG_ANTIALIAS) != 0,
                                  scaled->GetTransparentColor(), 1);
    if (!turnedOk) return 0;
    // Mode 1 is used even for an opaque request, because the corners must be left out; the alpha
    // of 255 set above keeps the picture itself solid. Subtracting the turned hot spot places it
    // on (x, y).
    return turned->Blit(destination, x - hot[0], y - hot[1], 0, 0, bounds[2], bounds[3], 1, inkEffect, inkParameter,
                        0);
}
