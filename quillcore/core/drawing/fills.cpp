/*
 * Paints surfaces with one colour, with a two-colour gradient or with a repeated image. Each fill
 * object keeps its colours or image, and the gradient and the tiled image also keep an origin that
 * SetOrigin swaps. Fill paints a rectangle and FillWhole a whole area, answering 0 when there is
 * nothing usable to paint on or with. A gradient goes to a display-module surface as four corner
 * colours, and to other surfaces as bands drawn through a device context that is released
 * afterwards. Tiling is cut to the destination's clip first. The plain functions at the end expose
 * the same operations on objects whose storage the caller supplies.
 */
#include "quillcore/core/drawing/fills.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/drawing/dc_helpers.h"
#include "quillcore/core/surfaces/surface.h"

namespace {

// Only an exact 0 is replaced, by red 8; a near-black such as 0x000001 passes unchanged, unlike in
// FillAvoidBlack.
uint32_t NotBlack(uint32_t colour) { return colour == 0 ? 8 : colour; }

// The two colours of a gradient as components, the number of steps (the
// largest component difference, at least 1) and the change per step.
struct Gradient {
    // Kept as doubles so that fractional steps add up; Colour truncates only when a band is
    // painted.
    double current[3];
    double step[3];
    int32_t steps;

    // The component that differs most changes by exactly 1 per step and the others by a fraction.
    // From red 8, green 0 to red 18, green 5 there are 10 steps of 1.0 and 0.5.
    Gradient(uint32_t first, uint32_t second) {
        int32_t largest = 0;
        int32_t delta[3];
        for (int c = 0; c < 3; ++c) {
            const int32_t a = static_cast<int32_t>(first >> (8 * c) & 0xFF);
            const int32_t b = static_cast<int32_t>(second >> (8 * c) & 0xFF);
            current[c] = a;
            delta[c] = b - a;
            largest = std::max(largest, std::abs(delta[c]));
        }
        // Equal colours have a largest difference of 0; one step avoids dividing by zero and gives
        // a single plain band.
        steps = std::max(largest, 1);
        for (int c = 0; c < 3; ++c) step[c] = static_cast<double>(delta[c]) / steps;
    }
    void Advance(double times = 1.0) {
        for (int c = 0; c < 3; ++c) current[c] += step[c] * times;
    }
    // Each component truncated (and kept within a byte).
    uint32_t Colour(int32_t avoidBlack) const {
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            // FillWhole can advance beyond the second colour when the origin is large, so a
            // component could leave 0 to 255 and spill into its neighbour's bits.
            const double v = std::clamp(current[c], 0.0, 255.0);
            colour |= static_cast<uint32_t>(static_cast<int32_t>(v)) << (8 * c);
        }
        return avoidBlack ? FillAvoidBlack(colour) : colour;
    }
};

// The four corner colours (top-left, top-right, bottom-right, bottom-left)
// that a display-module surface takes for a gradient.
void GradientCorners(const CFillDir& fill, uint32_t out[4]) {
    // A vertical gradient gives both top corners the first colour; a horizontal one gives it to
    // both left corners.
    const uint32_t a = fill.firstColour, b = fill.secondColour;
    if (fill.vertical) {
        out[0] = a, out[1] = a, out[2] = b, out[3] = b;
    } else {
        out[0] = a, out[1] = b, out[2] = b, out[3] = a;
    }
}

bool IsModuleSurface(const cSurfaceHandle* surface) {
    const int32_t kind = surface->GetDisplayModuleKind();
    return kind == DISPLAY_MODULE_KIND_NEWER || kind == DISPLAY_MODULE_KIND_OLDER;
}

// What a surface's own coordinates become in its device context: device
// surfaces keep the handle's origin as the context's window origin.
struct DeviceOffset {
    int32_t x = 0;
    int32_t y = 0;
    explicit DeviceOffset(cSurfaceImplementation* s) {
        if (!s->IsDevice()) return;
        // The low half is x and the high half is y, each read as a signed 16-bit number:
        // 0xFFFB000A gives x 10 and y -5.
        const uint32_t packed = static_cast<uint32_t>(s->GetDeviceOrigin());
        x = static_cast<int16_t>(packed & 0xFFFF);
        y = static_cast<int16_t>(packed >> 16);
    }
};

// Fills one band of a gradient: [a, b) along the gradient's direction, the
// other range across it.
void FillBand(SurfaceDC dc, const DeviceOffset& offset, bool vertical, int64_t a, int64_t b, int64_t acrossFrom,
              int64_t acrossTo, uint32_t colour) {
    // Narrow bands truncate to nothing whenever there are more steps than pixels, so empty ones
    // are expected and skipped here.
    if (a >= b) return;
    plat::Rect rect;
    if (vertical)
        rect = {ClampToInt32(acrossFrom + offset.x), ClampToInt32(a + offset.y), ClampToInt32(acrossTo + offset.x),
                ClampToInt32(b + offset.y)};
    else
        rect = {ClampToInt32(a + offset.x), ClampToInt32(acrossFrom + offset.y), ClampToInt32(b + offset.x),
                ClampToInt32(acrossTo + offset.y)};
    // The sums above are made in 64 bits and then clamped, so adding the offset to an extreme
    // coordinate cannot wrap round.
    GdiFillRectColor(dc, &rect, colour);
}

// The % operator keeps the sign of the value, so -3 % 10 is -3, which becomes 7 here. The modulus
// must be positive.
int64_t PositiveMod(int64_t value, int64_t modulus) {
    int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

} // namespace

// Raises the strongest component to 8 when all three are below 8, so the hue survives as far as
// possible. Blue or green must be strictly strongest, and ties go to red: 0x050302 becomes
// 0x080302, and 0 becomes 8. The top byte is kept.
uint32_t FillAvoidBlack(uint32_t colour) {
    const uint32_t red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    if (red > 7 || green > 7 || blue > 7) return colour;
    colour &= 0xFF000000;
    if (blue > red && blue > green) return colour | red | green << 8 | 8u << 16;
    if (green > red && green > blue) return colour | red | 8u << 8 | blue << 16;
    return colour | 8u | green << 8 | blue << 16;
}

// ---------------------------------------------------------------------------
// CFillData

CFillData::~CFillData() = default;

// For a fill without an origin of its own: the position is ignored, and the answer 0 reads as the
// packed origin (0, 0).
int32_t CFillData::SetOrigin(int32_t, int32_t) { return 0; }

// Ignores the width and height passed in and hands the surface's own size to Fill.
int32_t CFillData::FillWhole(cSurfaceHandle* surface, int32_t, int32_t, int32_t avoidBlack) {
    if (!surface) return 0;
    return Fill(surface, 0, 0, surface->GetWidth(), surface->GetHeight(), avoidBlack);
}

// ---------------------------------------------------------------------------
// CFillFlat

CFillFlat::CFillFlat(uint32_t newColour) : colour(NotBlack(newColour)) {}

int32_t CFillFlat::Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t avoidBlack) {
    if (!surface) return 0;
    // The constructor has already turned 0 into 8, so this matters only if the field was set to 0
    // afterwards.
    const uint32_t used = avoidBlack ? NotBlack(colour) : colour;
    // FillRect takes a width and height, not a second corner; the difference is made in 64 bits
    // because two distant 32-bit coordinates can overflow it.
    return surface->implementation->FillRect(x1, y1, ClampToInt32(int64_t{x2} - x1), ClampToInt32(int64_t{y2} - y1),
                                             used);
}

// ---------------------------------------------------------------------------
// CFillDir

CFillDir::CFillDir(uint32_t first, uint32_t second, int32_t isVertical, int32_t x, int32_t y)
    : originX(x), originY(y), firstColour(NotBlack(first)), secondColour(NotBlack(second)), vertical(isVertical) {}

// Answers the previous origin, packed (y << 16) | (x & 0xFFFF): the shape
// drawing moves a fill's origin for one painting and puts back what this
// answered.
int32_t CFillDir::SetOrigin(int32_t x, int32_t y) {
    // The old origin has to be packed before the fields are overwritten; (3, -1) is answered as
    // 0xFFFF0003.
    const uint32_t previous = PackOrigin(originX, originY);
    originX = x;
    originY = y;
    return static_cast<int32_t>(previous);
}

int32_t CFillDir::Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t avoidBlack) {
    if (!surface) return 0;
    cSurfaceImplementation* s = surface->implementation;
    // This path needs no device context, so it returns before GetDC.
    if (IsModuleSurface(surface)) {
        uint32_t corners[4];
        GradientCorners(*this, corners);
        s->ModuleFillRect(x1, y1, ClampToInt32(int64_t{x2} - x1), ClampToInt32(int64_t{y2} - y1), corners, 0);
        return 1;
    }
    // From here on the context must reach ReleaseDC, so any new early return has to release it
    // too.
    SurfaceDC dc = s->GetDC();
    if (!dc) return 0;
    const DeviceOffset offset(s);
    Gradient g(firstColour, secondColour);
    const int64_t start = vertical ? y1 : x1;
    const int64_t extent = vertical ? int64_t{y2} - y1 : int64_t{x2} - x1;
    const int64_t acrossFrom = vertical ? x1 : y1, acrossTo = vertical ? x2 : y2;
    // An empty or reversed rectangle draws nothing but still counts as success.
    if (extent > 0) {
        const double size = static_cast<double>(extent) / g.steps;
        for (int32_t i = 0; i < g.steps; ++i) {
            // Each band ends where the next begins, since both edges come from the same product,
            // so truncation leaves no gap or overlap between them. With 100 pixels and 247 steps a
            // band is about 0.4 pixels: bands 0 and 1 are empty and band 2 covers [0, 1).
            const int64_t a = start + static_cast<int64_t>(i * size);
            const int64_t b = start + static_cast<int64_t>((i + 1) * size);
            FillBand(dc, offset, vertical != 0, a, b, acrossFrom, acrossTo, g.Colour(avoidBlack));
            g.Advance();
        }
    }
    s->ReleaseDC(dc);
    return 1;
}

int32_t CFillDir::FillWhole(cSurfaceHandle* surface, int32_t width, int32_t height, int32_t avoidBlack) {
    if (!surface) return 0;
    cSurfaceImplementation* s = surface->implementation;
    if (IsModuleSurface(surface)) {
        uint32_t corners[4];
        GradientCorners(*this, corners);
        s->ModuleFillRect(0, 0, width, height, corners, 0);
        return 1;
    }
    SurfaceDC dc = s->GetDC();
    if (!dc) return 0;
    const DeviceOffset offset(s);
    Gradient g(firstColour, secondColour);
    const int64_t extent = vertical ? height : width;
    // Nothing to fill for an empty extent (a band size of 0).
    if (extent > 0) {
        // The given size sets only the length of the gradient; across it, the bands span the
        // surface's full width or height.
        const int64_t across = vertical ? s->width : s->height;
        // With extent 100, 10 steps and origin 25, size is 10: the first band is [0, 5) in the
        // colour two steps in, followed by [5, 15), [15, 25) and so on to [95, 100).
        const double size = static_cast<double>(extent) / g.steps;
        const double origin = vertical ? originY : originX;
        // The origin fixes the phase: the first band is cut short and starts
        // that many steps into the gradient.
        double end = size - std::fmod(origin, size);
        g.Advance(static_cast<double>(static_cast<int64_t>(origin / size)));
        double begin = 0.0;
        const double last = static_cast<double>(extent);
        while (begin < last) {
            const double bandEnd = std::min(end, last);
            FillBand(dc, offset, vertical != 0, static_cast<int64_t>(begin), static_cast<int64_t>(bandEnd), 0, across,
                     g.Colour(avoidBlack));
            g.Advance();
            // Continues from the uncut end, not bandEnd, so the band edges keep their spacing and
            // the loop stops once end reaches the extent.
            begin = end;
            end += size;
        }
    }
    s->ReleaseDC(dc);
    return 1;
}

// ---------------------------------------------------------------------------
// CFillMosaic

CFillMosaic::CFillMosaic(cSurfaceHandle* newImage, int32_t x, int32_t y) : image(newImage), offsetX(x), offsetY(y) {}

// Answers the old offset in the same packed form as CFillDir::SetOrigin, so callers can restore
// either kind of fill alike.
int32_t CFillMosaic::SetOrigin(int32_t x, int32_t y) {
    const uint32_t previous = PackOrigin(offsetX, offsetY);
    offsetX = x;
    offsetY = y;
    return static_cast<int32_t>(previous);
}

int32_t CFillMosaic::Fill(cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t) {
    // The constructor stores the image unchecked, so a missing or invalid one is caught here at
    // each painting.
    if (!surface || !image || !image->IsValid()) return 0;
    cSurfaceImplementation* tile = image->implementation;
    const int64_t w = tile->width, h = tile->height;
    // A zero size would divide by zero in PositiveMod and keep the loops below from advancing.
    if (w <= 0 || h <= 0) return 0;
    cSurfaceImplementation* target = surface->implementation;

    // Only the part inside the destination's clip is drawn; the phase follows
    // the destination position, so cutting the rectangle changes nothing
    // else, and a huge rectangle costs no more than the surface.
    int32_t clipX = 0, clipY = 0, clipW = 0, clipH = 0;
    target->GetClipRect(&clipX, &clipY, &clipW, &clipH);
    const int64_t left = std::max<int64_t>(x1, clipX), top = std::max<int64_t>(y1, clipY);
    const int64_t right = std::min<int64_t>(x2, int64_t{clipX} + clipW);
    const int64_t bottom = std::min<int64_t>(y2, int64_t{clipY} + clipH);
    // Being wholly outside the clip is not a failure.
    if (left >= right || top >= bottom) return 1;

    // The phase is taken from the clipped corner, in surface coordinates. With a tile 10 wide,
    // offset 0 and a span from 5 to 23, gx is 5 and the pieces are 5, 10 and 3 wide.
    const int64_t gx = PositiveMod(left + offsetX, w), gy = PositiveMod(top + offsetY, h);
    // Pieces: the corner from (gx, gy), the rest of the first column from
    // (gx, 0), the rest of the first row from (0, gy), the others from (0, 0);
    // pieces at the right and bottom edges are cut.
    for (int64_t y = top, sy = gy; y < bottom; y += h - sy, sy = 0) {
        const int64_t ph = std::min(h - sy, bottom - y);
        // The step must use sx before it is reset to 0: only the first piece starts inside the
        // tile, and later ones start at its edge.
        for (int64_t x = left, sx = gx; x < right; x += w - sx, sx = 0) {
            const int64_t pw = std::min(w - sx, right - x);
            tile->Blit(target, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(sx),
                       static_cast<int32_t>(sy), static_cast<int32_t>(pw), static_cast<int32_t>(ph), 0, 0, 0, 0);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Exported forms

namespace {

// With either of the two low flag bits set the object is also freed, so it must then have come
// from new; otherwise only the destructor runs and the storage stays with the caller.
void CFillData_Destroy(CFillData* self, uint32_t flags) {
    if (!self) return;
    if (flags & 3)
        delete self;
    else
        self->~CFillData();
}

} // namespace

#define SLOT_LIST_DEFINE
#define SLOT_LIST "quillcore/core/drawing/fill_slots.def"
#define SLOT_LIST_CLASS CFillData
#define SLOT_LIST_BODY(name) CFillData_##name
#define SLOT_LIST_COUNT FILL_SLOT_COUNT
#include "quillcore/core/base/slot_list_bodies.inc"

// The destroy function must stay first, with the listed slots following in the list's order. More
// entries than FILL_SLOT_COUNT do not compile, while fewer leave null pointers at the end.
void* CFillData_BaseTable[FILL_SLOT_COUNT] = {
    reinterpret_cast<void*>(&CFillData_Destroy),
#define SLOT_LIST "quillcore/core/drawing/fill_slots.def"
#define SLOT_LIST_BODY(name) CFillData_##name
#include "quillcore/core/base/slot_list_table.inc"
};

// The construct functions build in place: self must point to storage large enough and suitably
// aligned, and anything already living there is not destroyed first.
void CFillFlat_Construct(CFillFlat* self, uint32_t colour) { new (self) CFillFlat(colour); }
void CFillFlat_CopyConstruct(CFillFlat* self, const CFillFlat* other) { new (self) CFillFlat(*other); }
void CFillDir_Construct(CFillDir* self, uint32_t first, uint32_t second, int32_t vertical, int32_t originX,
                        int32_t originY) {
    new (self) CFillDir(first, second, vertical, originX, originY);
}
void CFillDir_CopyConstruct(CFillDir* self, const CFillDir* other) { new (self) CFillDir(*other); }
void CFillMosaic_Construct(CFillMosaic* self, cSurfaceHandle* image, int32_t offsetX, int32_t offsetY) {
    new (self) CFillMosaic(image, offsetX, offsetY);
}
void CFillMosaic_CopyConstruct(CFillMosaic* self, const CFillMosaic* other) { new (self) CFillMosaic(*other); }

// The class-qualified calls here and below run exactly that class's method, even when self is a
// derived object that overrides it. self is not checked for null.
int32_t CFillDir_SetOrigin(CFillDir* self, int32_t x, int32_t y) { return self->CFillDir::SetOrigin(x, y); }
int32_t CFillMosaic_SetOrigin(CFillMosaic* self, int32_t x, int32_t y) { return self->CFillMosaic::SetOrigin(x, y); }
int32_t CFillDir_FillWhole(CFillDir* self, cSurfaceHandle* surface, int32_t width, int32_t height,
                           int32_t avoidBlack) {
    return self->CFillDir::FillWhole(surface, width, height, avoidBlack);
}
int32_t CFillFlat_Fill(CFillFlat* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t avoidBlack) {
    return self->CFillFlat::Fill(surface, x1, y1, x2, y2, avoidBlack);
}
int32_t CFillDir_Fill(CFillDir* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t avoidBlack) {
    return self->CFillDir::Fill(surface, x1, y1, x2, y2, avoidBlack);
}
int32_t CFillMosaic_Fill(CFillMosaic* self, cSurfaceHandle* surface, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, int32_t avoidBlack) {
    return self->CFillMosaic::Fill(surface, x1, y1, x2, y2, avoidBlack);
}
