// The surface handle's members that move pixels between surfaces: each
// subtracts the handles' origins and calls one slot of the source.
#include <cmath>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"

namespace {

// An angle reduced into 0 <= angle < 360; false for an angle that is no
// number.
bool ReduceAngle(double degrees, double& reduced) {
    // NaN and the infinities are refused before any arithmetic, and reduced is then left
    // unwritten, so a caller may use it only after a true answer.
    if (!std::isfinite(degrees)) return false;
    // fmod keeps the sign of its first operand: 450 gives 90, but -90 stays -90 and needs the next
    // step to become 270.
    reduced = std::fmod(degrees, 360.0);
    if (reduced < 0) reduced += 360;
    // A tiny negative remainder such as -1e-20 plus 360 rounds to exactly 360.0 in a double.
    // Folding that to 0 keeps the upper bound exclusive.
    if (reduced >= 360) reduced = 0;
    return true;
}

// The integer form cannot fail. The remainder is taken before 360 is added, so even the lowest
// int32_t does not overflow: -450 gives -90, then 270. Whole degrees are exact in a double, so the
// later comparisons with 90, 180 and 270 are reliable.
double ReduceAngle(int32_t degrees) {
    int32_t reduced = degrees % 360;
    if (reduced < 0) reduced += 360;
    return reduced;
}

// The destination handle gets a new surface of the size, made from this
// one's implementation; false (and the error word set) when none is made.
bool MakeDestination(cSurfaceImplementation* prototype, cSurfaceHandle* destination, int32_t width,
                     int32_t height) {
    // The error word is the destination's, not the source handle's. It is cleared first, so after
    // this call it does not still hold an earlier failure.
    destination->error = QERR_OK;
    // Each side is raised to at least 1, so a source of 0 x 20 still yields a surface of 1 x 20.
    cSurfaceImplementation* made = prototype->NewInstance(width < 1 ? 1 : width, height < 1 ? 1 : height);
    if (!made) {
        destination->error = QERR_MEMORY;
        return false;
    }
    // Reached only with a surface in hand. On failure the destination keeps the implementation it
    // had.
    SetSurfacePrototype(destination, made);
    return true;
}

} // namespace

// Positions are in each handle's own coordinates: the destination position loses the destination's
// origin and the source position loses this handle's. With a destination origin of 4, destX 10
// reaches the slot as 6. Sizes are not shifted, and clipping is left to the slot.
int32_t cSurfaceHandle::Blit(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX,
                             int32_t sourceY, int32_t width, int32_t height, int32_t blitMode, uint32_t inkEffect,
                             uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    return implementation->Blit(destination->implementation, WrapSub(destX, destination->originX),
                                WrapSub(destY, destination->originY), WrapSub(sourceX, originX), WrapSub(sourceY, originY),
                                width, height, blitMode, inkEffect, inkParameter, flags);
}

// The source starts at this handle's point (0, 0), which is minus its origin in the
// implementation, while the size is the full surface. With originX 5, width 100 and x 20, the slot
// gets source x -5; under the ClipBlit rule that leaves 95 columns drawn from x 25.
int32_t cSurfaceHandle::BlitAt(cSurfaceHandle* destination, int32_t x, int32_t y, int32_t blitMode,
                               uint32_t inkEffect, uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    return implementation->Blit(destination->implementation, WrapSub(x, destination->originX),
                                WrapSub(y, destination->originY), WrapSub(0, originX), WrapSub(0, originY),
                                implementation->width, implementation->height, blitMode, inkEffect, inkParameter,
                                flags);
}

int32_t cSurfaceHandle::BlitWhole(cSurfaceHandle* destination) {
    if (!destination) return 0;
    const int32_t type = destination->GetType();
    // These two destination types take the whole implementation through their own upload slot,
    // called on the destination rather than the source. Neither handle's origin plays a part on
    // this path.
    if (type == SURFACE_TYPE_RENDER_TARGET || type == SURFACE_TYPE_UPLOAD_TARGET) return destination->implementation->UploadFrom(implementation);
    // Other destinations get an opaque copy without ink, alpha plane included, and here both
    // origins do count.
    return implementation->Blit(destination->implementation, WrapSub(0, destination->originX),
                                WrapSub(0, destination->originY), WrapSub(0, originX), WrapSub(0, originY),
                                implementation->width, implementation->height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
}

// The destination position is float, so the origin is converted and any fraction in the position
// survives. The hot spot is passed on unshifted because it is relative to the source rectangle,
// and the six words go through uninterpreted.
intptr_t cSurfaceHandle::BlitEx(cSurfaceHandle* destination, float destX, float destY, intptr_t word1,
                                intptr_t word2, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                const int32_t* hotSpot, intptr_t word3, intptr_t word4, intptr_t word5,
                                intptr_t word6, uint32_t flags) {
    if (!destination) return 0;
    return implementation->BlitEx(destination->implementation, destX - static_cast<float>(destination->originX),
                                  destY - static_cast<float>(destination->originY), word1, word2,
                                  WrapSub(sourceX, originX), WrapSub(sourceY, originY), width, height, hotSpot, word3,
                                  word4, word5, word6, flags);
}

int32_t cSurfaceHandle::BlitCombine(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX,
                                    int32_t sourceY, int32_t width, int32_t height, int32_t blitMode,
                                    ColourFunction function, uintptr_t user) {
    if (!destination) return 0;
    return implementation->BlitCombine(destination->implementation, WrapSub(destX, destination->originX),
                                       WrapSub(destY, destination->originY), WrapSub(sourceX, originX),
                                       WrapSub(sourceY, originY), width, height, blitMode, function, user);
}

// Unlike BlitWhole, this ignores both origins: implementation pixel (0, 0) is matched with
// implementation pixel (0, 0).
int32_t cSurfaceHandle::BlitCombineWhole(cSurfaceHandle* destination, ColourFunction function, uintptr_t user,
                                         int32_t blitMode) {
    if (!destination) return 0;
    return implementation->BlitCombine(destination->implementation, 0, 0, 0, 0, implementation->width,
                                       implementation->height, blitMode, function, user);
}

int32_t cSurfaceHandle::BlitFiltered(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t sourceX,
                                     int32_t sourceY, int32_t width, int32_t height, int32_t blockWidth,
                                     int32_t blockHeight, int32_t marginX, int32_t marginY, BlockFunction function,
                                     uintptr_t user) {
    if (!destination) return 0;
    // The slot takes two margin pairs. This member has one pair to offer and passes it for both.
    return implementation->BlitFiltered(destination->implementation, WrapSub(destX, destination->originX),
                                        WrapSub(destY, destination->originY), WrapSub(sourceX, originX),
                                        WrapSub(sourceY, originY), width, height, blockWidth, blockHeight, marginX,
                                        marginY, marginX, marginY, function, user);
}

// Only the two positions are shifted by the origins. The widths and heights, which set the scale,
// pass unchanged.
int32_t cSurfaceHandle::StretchBlit(cSurfaceHandle* destination, int32_t destX, int32_t destY, int32_t destWidth,
                                    int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                    int32_t sourceHeight, int32_t blitMode, uint32_t inkEffect,
                                    uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    return implementation->StretchBlit(destination->implementation, WrapSub(destX, destination->originX),
                                       WrapSub(destY, destination->originY), destWidth, destHeight,
                                       WrapSub(sourceX, originX), WrapSub(sourceY, originY), sourceWidth, sourceHeight,
                                       blitMode, inkEffect, inkParameter, flags);
}

// The destination position respects the destination's origin, but the source is the
// implementation's full area from (0, 0), whatever this handle's origin is.
int32_t cSurfaceHandle::StretchBlitWhole(cSurfaceHandle* destination, int32_t destX, int32_t destY,
                                         int32_t destWidth, int32_t destHeight, int32_t blitMode, uint32_t inkEffect,
                                         uintptr_t inkParameter, uint32_t flags) {
    if (!destination) return 0;
    return implementation->StretchBlit(destination->implementation, WrapSub(destX, destination->originX),
                                       WrapSub(destY, destination->originY), destWidth, destHeight, 0, 0,
                                       implementation->width, implementation->height, blitMode, inkEffect,
                                       inkParameter, flags);
}

// Both rectangles are whole implementations, so neither origin matters and the picture is scaled
// to fill the destination. The copy is opaque and without ink; flags are the stretch flags.
int32_t cSurfaceHandle::StretchToSurface(cSurfaceHandle* destination, uint32_t flags) {
    if (!destination) return 0;
    cSurfaceImplementation* to = destination->implementation;
    return implementation->StretchBlit(to, 0, 0, to->width, to->height, 0, 0, implementation->width,
                                       implementation->height, 0, 0, 0, flags);
}

int32_t cSurfaceHandle::RotateQuarter(cSurfaceHandle* destination, int32_t clockwise) {
    if (!destination) return 0;
    return implementation->RotateQuarter(destination->implementation, clockwise);
}

namespace {

// Expects an angle already reduced to 0 <= degrees < 360. The right angles are matched exactly and
// moved without resampling; smooth, background and keepBackground affect only the general case at
// the end, which also receives 0.
int32_t RotateReduced(cSurfaceHandle* self, cSurfaceHandle* destination, double degrees, int32_t smooth,
                      uint32_t background, int32_t keepBackground) {
    if (!destination) return 0;
    // Positive angles turn anticlockwise, so 90 asks for a quarter turn with clockwise 0, and 270
    // is the same as one clockwise quarter.
    if (degrees == 90) return self->implementation->RotateQuarter(destination->implementation, 0);
    if (degrees == 270) return self->implementation->RotateQuarter(destination->implementation, 1);
    if (degrees == 180) {
        // A half turn is a copy mirrored in both directions: with equal sizes W x H, pixel (x, y)
        // ends at (W-1-x, H-1-y). The copy must come first, since the mirroring works in place on
        // the destination.
        self->BlitWhole(destination);
        destination->ReverseX();
        destination->ReverseY();
        return 1;
    }
    return self->implementation->RotateAngle(destination->implementation, static_cast<float>(degrees), smooth,
                                             background, keepBackground);
}

// Makes a destination surface of the size the turned picture needs, then draws into it. The angle
// must already be reduced, as for RotateReduced.
int32_t RotateNewReduced(cSurfaceHandle* self, cSurfaceHandle* destination, double degrees, int32_t smooth,
                         uint32_t background) {
    // The destination's old surface goes when the new one is made: it must
    // not be this handle's.
    if (!destination || destination == self || destination->implementation == self->implementation) return 0;
    cSurfaceImplementation* source = self->implementation;
    const int32_t width = source->width, height = source->height;
    if (degrees == 90 || degrees == 270) {
        // A quarter turn swaps the sides: a 100 x 40 source needs a 40 x 100 destination.
        if (!MakeDestination(source, destination, height, width)) return 0;
        source->RotateQuarter(destination->implementation, degrees == 270);
        return 1;
    }
    if (degrees == 180) {
        if (!MakeDestination(source, destination, width, height)) return 0;
        // The slot is called directly with zero positions, so the handles' origins cannot shift
        // the picture. It fills the new surface exactly, which lets the two reversals complete the
        // half turn.
        source->Blit(destination->implementation, 0, 0, 0, 0, width, height, 0, 0, 0, BLIT_FLAG_COPY_ALPHA);
        destination->ReverseX();
        destination->ReverseY();
        return 1;
    }
    // GetRotatedSize overwrites its arguments, so it works on copies. A 100 x 100 source at 45
    // degrees needs about 141 each way.
    int32_t turnedWidth = width, turnedHeight = height;
    GetRotatedSize(&turnedWidth, &turnedHeight, static_cast<float>(degrees));
    // Tested before MakeDestination, which would raise such a size to 1 and replace the old
    // surface. Refusing here leaves the destination as it was.
    if (turnedWidth <= 0 || turnedHeight <= 0) return 0;
    if (!MakeDestination(source, destination, turnedWidth, turnedHeight)) return 0;
    // The turned picture does not cover the corners of its bounding rectangle, so the background
    // is laid down first and the rotation is then called with keepBackground 1.
    destination->Fill(background);
    return RotateReduced(self, destination, degrees, smooth, background, 1);
}

} // namespace

int32_t cSurfaceHandle::Rotate(cSurfaceHandle* destination, int32_t degrees, int32_t smooth, uint32_t background,
                               int32_t keepBackground) {
    return RotateReduced(this, destination, ReduceAngle(degrees), smooth, background, keepBackground);
}

int32_t cSurfaceHandle::Rotate(cSurfaceHandle* destination, double degrees, int32_t smooth, uint32_t background,
                               int32_t keepBackground) {
    double reduced;
    // An angle that is not finite answers 0 before the destination is touched.
    if (!ReduceAngle(degrees, reduced)) return 0;
    return RotateReduced(this, destination, reduced, smooth, background, keepBackground);
}

int32_t cSurfaceHandle::RotateNew(cSurfaceHandle* destination, int32_t degrees, int32_t smooth,
                                  uint32_t background) {
    return RotateNewReduced(this, destination, ReduceAngle(degrees), smooth, background);
}

int32_t cSurfaceHandle::RotateNew(cSurfaceHandle* destination, double degrees, int32_t smooth,
                                  uint32_t background) {
    double reduced;
    // Refusing here comes before any surface is made, so the destination keeps its old one.
    if (!ReduceAngle(degrees, reduced)) return 0;
    return RotateNewReduced(this, destination, reduced, smooth, background);
}
