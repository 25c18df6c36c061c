// What the drawing and picture tests share: surfaces in handles, pixel reads,
// and the check that skips a test while the blits are not built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/core/surfaces/surface_fixture.h"

namespace drawtest {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// A handle on a new memory surface (type 0) or a DIB section with its own
// device context (type 2) of the depth and size, zero-filled, made from the
// prototypes (the library must be started).
inline void Make(cSurfaceHandle& handle, int32_t type, int32_t depth, int32_t width, int32_t height) {
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, type, DISPLAY_MODULE_KIND_NONE);
    ASSERT_NE(handle.Create(width, height, prototype), nullptr);
    if (depth <= 8)
        handle.implementation->FillRectIndex(0, 0, width, height, 0);
    else
        handle.implementation->FillRect(0, 0, width, height, 0);
}

// The colour at (x, y) of the implementation (no origin, whatever its clip),
// or 0xFFFFFFFF outside it.
inline uint32_t At(const cSurfaceHandle& handle, int32_t x, int32_t y) {
    cSurfaceImplementation* s = handle.implementation;
    const SurfaceFields clip = s->Fields();
    s->clipLeft = 0, s->clipTop = 0, s->clipRight = s->width, s->clipBottom = s->height;
    uint32_t colour = 0;
    const int32_t read = s->GetPixel(x, y, &colour);
    s->clipLeft = clip.clipLeft, s->clipTop = clip.clipTop, s->clipRight = clip.clipRight;
    s->clipBottom = clip.clipBottom;
    return read ? colour & 0xFFFFFF : 0xFFFFFFFF;
}

// Whether every channel of two colours differs by at most `slack` (blends
// may round either way).
inline bool Near(uint32_t a, uint32_t b, int slack = 1) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > slack || d < -slack) return false;
    }
    return true;
}

// Whether a 1 x 1 blit between memory surfaces answers that it drew.
inline bool BlitsAvailable() {
    auto a = surfacetest::MakeSurface(32, 1, 1);
    auto b = surfacetest::MakeSurface(32, 1, 1);
    return a && b && a->Blit(b.get(), 0, 0, 0, 0, 1, 1, 0, 0, 0, 0) != 0;
}

// The folder of the committed test pictures (tests/data).
inline std::filesystem::path DataDir() { return std::filesystem::path(QUILL_TEST_DATA_DIR); }

} // namespace drawtest

// A precondition of the drawing, picture and effect tests: a broken blit fails
// them here, by name, rather than in every comparison after.
#define REQUIRE_BLITS() ASSERT_TRUE(drawtest::BlitsAvailable()) << "a 1 x 1 blit between surfaces answers 0"
