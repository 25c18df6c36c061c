// A window with a 32-bit memory logical screen, an update list and a sprite
// manager, and solid bank images, for the sprite tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite.h"
#include "tests/media/banks/bank_fixture.h"

// Rectangles compared and printed whole.
inline bool operator==(const SurfaceRect& a, const SurfaceRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const SurfaceRect& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace spritetest {

class SpriteTest : public banktest::BankTest {
protected:
    void SetUp() override {
        BankTest::SetUp();
        Mode(8);
        ASSERT_EQ(Window_InitSprites(&w, 1, 0, WINDOW_SCREEN_SPRITES), 1);
        w.app = app;
        w.updateList = &updates;
    }
    void TearDown() override {
        Sprite_DeleteAll(&w);
        if (w.sprites) Mem_Free(&w.sprites->records);
        Mem_Free(&w.sprites);
        Window_AllocEffectParams(&w, 0);
        FreeSurfaceHandle(w.screen);
        FreeSurfaceHandle(w.secondSurface);
        FreeSurfaceHandle(w.layerSurface);
        BankTest::TearDown();
    }

    // Gives the window a memory logical screen (or the implementation given).
    void Screen(int32_t width, int32_t height, cSurfaceImplementation* implementation = nullptr) {
        if (!implementation)
            implementation = SurfacePrototypes().MemoryPrototypes[4].implementation->NewInstance(width, height);
        ASSERT_NE(implementation, nullptr);
        // Whole pixels zeroed: colours leave the fourth byte of a pixel alone.
        if (implementation->row0)
            for (int32_t y = 0; y < height; ++y)
                std::memset(implementation->row0 + ptrdiff_t(y) * implementation->rowStep, 0,
                            size_t(width) * implementation->bytesPerPixel);
        w.screen = NewSurfaceHandle();
        SetSurfacePrototype(w.screen, implementation);
        w.screenImpl = implementation;
        w.logicalWidth = width;
        w.logicalHeight = height;
    }

    // A width x height image of one colour, key 0 (black), hot spot given.
    uint32_t Solid(int32_t width, int32_t height, uint32_t colour, int32_t hotX = 0, int32_t hotY = 0) {
        std::vector<uint32_t> px(size_t(width) * height, plat::PixelOfColour(colour));
        return Bank_AddImage(app, width, height, hotX, hotY, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()),
                             nullptr);
    }

    // The screen's stored pixel at (x, y).
    uint32_t Pixel(int32_t x, int32_t y) {
        cSurfaceImplementation* s = w.screen->implementation;
        uint32_t v;
        std::memcpy(&v, s->row0 + ptrdiff_t(y) * s->rowStep + ptrdiff_t(x) * 4, 4);
        return v;
    }
    // The screen's pixels, row by row.
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < w.logicalHeight; ++y)
            for (int32_t x = 0; x < w.logicalWidth; ++x) out.push_back(Pixel(x, y));
        return out;
    }
    std::vector<SurfaceRect> Updates() const { return {updates.rects, updates.rects + updates.count}; }

    // Sprites of the display list from the head.
    std::vector<Sprite*> List() {
        std::vector<Sprite*> out;
        for (Sprite* s = w.sprites->displayHead; s; s = s->next) out.push_back(s);
        return out;
    }

    WindowContext w{};
    UpdateRectList updates{};
};

// Whether every one of the bits is set.
inline bool Has(const Sprite* s, uint32_t bits) { return (s->flags & bits) == bits; }


} // namespace spritetest
