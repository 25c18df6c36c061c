// Memory surfaces of every depth for the blit, stretch and rotate tests, with
// pixels written and read as colours straight through the kernel row, and a
// 256-colour palette in which every test colour is an exact entry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/blit/surface_blit.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/support/library_fixture.h"

namespace blittest {

using surfacetest::SurfacePtr;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// Colours that every depth holds exactly (channels are multiples of 8).
constexpr uint32_t BLACK = Rgb(0, 0, 0), RED = Rgb(248, 0, 0), GREEN = Rgb(0, 248, 0), BLUE = Rgb(0, 0, 248),
                   DIM = Rgb(8, 16, 24), WHITE = Rgb(248, 248, 248), BROWN = Rgb(128, 64, 32),
                   MAGENTA = Rgb(248, 0, 248), GREY = Rgb(96, 96, 96);
inline const std::vector<uint32_t> kExactColours = {BLACK, RED, GREEN, BLUE, DIM, WHITE, BROWN, MAGENTA, GREY};

constexpr int32_t kDepths[] = {8, 15, 16, 24, 32};

// The test colours at indices 0-8, far-off fillers elsewhere.
inline LogicalPalette TestPalette() {
    LogicalPalette p;
    p.count = PALETTE_ENTRIES;
    for (int i = 0; i < PALETTE_ENTRIES; ++i)
        p.entries[i] = {uint8_t(150 + i % 100), 60, uint8_t(160 + i / 100 * 20 + i % 7), 0};
    for (size_t i = 0; i < kExactColours.size(); ++i) {
        const uint32_t c = kExactColours[i];
        p.entries[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
    }
    return p;
}

class BlitTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        const LogicalPalette p = TestPalette();
        palette_ = Palette_GetShared(&p);
        ASSERT_NE(palette_, nullptr);
    }
    void TearDown() override {
        surfaces_.clear();
        Palette_Release(palette_);
        LibraryFixture::TearDown();
    }

    // A zeroed surface (8 bits with the test palette), kept until the test
    // ends; the packed-integer road is off so that results are the plain
    // rules.
    cSurfaceImplementation* Make(int32_t depth, int32_t width, int32_t height) {
        SurfacePtr<cBufferSurface> s = surfacetest::MakeSurface(depth, width, height);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        if (depth <= 8) {
            Palette_AddRef(palette_);
            s->palette = palette_;
        }
        s->flags &= ~SURFACE_FLAG_MMX;
        surfaces_.emplace_back(s.release());
        return surfaces_.back().get();
    }
    // Takes a surface made elsewhere into the test's keeping.
    cSurfaceImplementation* Keep(cSurfaceImplementation* s) {
        surfaces_.emplace_back(s);
        return s;
    }

    static void Put(cSurfaceImplementation* s, int32_t x, int32_t y, uint32_t colour) {
        s->kernels->SetPixel(*s, x, y, colour);
    }
    static uint32_t Get(cSurfaceImplementation* s, int32_t x, int32_t y) {
        const uint32_t v = s->kernels->GetPixel(*s, x, y);
        if (s->depthClass != DEPTH_CLASS_8) return v & 0xFFFFFF;
        const PaletteEntry& e = s->palette->palette.entries[v & 0xFF];
        return Rgb(e.red, e.green, e.blue);
    }
    static void Fill(cSurfaceImplementation* s, uint32_t colour) {
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x) Put(s, x, y, colour);
    }
    // Pixels from a list of rows of colours.
    static void Paint(cSurfaceImplementation* s, const std::vector<std::vector<uint32_t>>& rows) {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x) Put(s, int32_t(x), int32_t(y), rows[y][x]);
    }
    static std::vector<std::vector<uint32_t>> Read(cSurfaceImplementation* s) {
        std::vector<std::vector<uint32_t>> rows(size_t(s->height));
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x) rows[size_t(y)].push_back(Get(s, x, y));
        return rows;
    }
    // The key as SetTransparentColor would store it.
    static void Key(cSurfaceImplementation* s, uint32_t colour) {
        if (s->depthClass == DEPTH_CLASS_8) {
            s->transparentValue = uint32_t(Palette_GetNearestIndex(s->palette, colour));
            s->transparentColour = colour;
        } else {
            s->SetTransparentColor(colour);
        }
    }

    PaletteRecord* palette_ = nullptr;
    std::vector<SurfacePtr<>> surfaces_;
};

} // namespace blittest
