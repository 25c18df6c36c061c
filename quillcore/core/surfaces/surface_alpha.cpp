// The alpha plane of a surface: one byte per pixel, 0 fully transparent.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Gives a surface its alpha plane, either allocated here and marked as owned by a flag bit, or
// borrowed from a caller. Creating and attaching first let go of the plane already held, while
// detaching hands the rows out without freeing them. Copying into a surface without a plane
// creates one first.
void ForgetAlpha(cSurfaceImplementation* s) {
    s->alphaBuffer = nullptr;
    s->alphaRow0 = nullptr;
    s->alphaPitch = 0;
    s->alphaRowStep = 0;
    s->flags &= ~SURFACE_FLAG_OWNS_ALPHA;
}

} // namespace

void cSurfaceImplementation::FreeAlpha() {
    if (flags & SURFACE_FLAG_OWNS_ALPHA) Mem_Free(&alphaBuffer);
    ForgetAlpha(this);
}

// The null surface never gets a plane: it is shared by every empty handle.
uint8_t* cSurfaceImplementation::CreateAlpha() {
    FreeAlpha();
    if (IsNullSurface(this) || width < 0 || height < 0) return nullptr;
    int64_t rowBytes = (int64_t{width} + 3) & ~int64_t{3};
    // Dividing the limit instead of multiplying the sizes keeps the test clear of overflow; a zero
    // row size would divide by zero.
    if (rowBytes != 0 && height > SURFACE_MAX_BLOCK_BYTES / rowBytes) return nullptr;
    uint8_t* plane = nullptr;
    if (!Mem_AllocZero(static_cast<size_t>(rowBytes * height), &plane)) return nullptr;
    alphaBuffer = plane;
    alphaRow0 = plane;
    alphaPitch = static_cast<int32_t>(rowBytes);
    alphaRowStep = alphaPitch;
    flags |= SURFACE_FLAG_OWNS_ALPHA;
    return alphaRow0;
}

void cSurfaceImplementation::AttachAlpha(uint8_t* rows, int32_t step) {
    FreeAlpha();
    if (IsNullSurface(this) || !rows) return;
    alphaPitch = StepMagnitude(step);
    alphaRowStep = step;
    alphaRow0 = rows;
    // With a negative step the first row has the highest address: step -8 and height 3 put the
    // lowest byte at rows - 16.
    alphaBuffer = step < 0 && height > 0 ? rows - ptrdiff_t{alphaPitch} * (height - 1) : rows;
}

uint8_t* cSurfaceImplementation::DetachAlpha(int32_t* outStep) {
    uint8_t* rows = alphaRow0;
    if (outStep) *outStep = alphaRowStep;
    ForgetAlpha(this);
    return rows;
}

void cSurfaceImplementation::CopyIntoAlpha(const uint8_t* rows, int32_t step) {
    if (IsNullSurface(this) || !rows) return;
    if (!alphaRow0 && !CreateAlpha()) return;
    if (step == 0) step = alphaRowStep;
    // The shorter of the two row sizes, so neither row is overrun.
    size_t n = static_cast<size_t>(std::min(StepMagnitude(step), alphaPitch));
    uint8_t* to = alphaRow0;
    for (int32_t y = 0; y < height; ++y, to += alphaRowStep, rows += step) std::memcpy(to, rows, n);
}
