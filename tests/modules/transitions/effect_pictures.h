// The pictures the effects' tests draw with: 32-bit memory surfaces where
// every pixel of the old picture O and of the new picture N has its own
// colour, and the destination D starts as a copy of O, as the host leaves it.
// D is read back as rows of cells:
//   .     O's pixel at the same place (D unchanged, or O drawn in place)
//   Nxy   N's pixel at column x, row y (hexadecimal digits)
//   Oxy   O's pixel at column x, row y
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "modules/transitions/effects.h"
#include "platform/base/time.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/support/library_fixture.h"

namespace quilltest {

using Rows = std::vector<std::string>;

inline uint32_t NewColour(int32_t x, int32_t y) {
    return 0x800000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}
inline uint32_t OldColour(int32_t x, int32_t y) {
    return 0x400000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
}

class EffectPictures : public LibraryFixture {
protected:
    static constexpr uint32_t kStart = 5000; // the clock when a run starts

    void SetUp() override {
        LibraryFixture::SetUp();
        Pictures(8, 4);
    }
    void TearDown() override {
        for (auto* s : {&old_, &new_, &destination_}) s->reset();
        LibraryFixture::TearDown();
    }

    // O and N of the sizes (O of N's size unless given), D of N's size and a copy of O.
    void Pictures(int32_t width, int32_t height, int32_t oldWidth = 0, int32_t oldHeight = 0) {
        cSurfaceHandle* prototype = nullptr;
        ASSERT_EQ(GetSurfacePrototype(&prototype, 32, SURFACE_TYPE_MEMORY, 0), 1);
        const auto make = [&](std::unique_ptr<cSurfaceHandle>& s, int32_t w, int32_t h,
                              uint32_t (*colour)(int32_t, int32_t)) {
            s = std::make_unique<cSurfaceHandle>();
            ASSERT_NE(s->Create(w, h, prototype), nullptr);
            s->Fill(0); // every byte of the pixels set
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) s->SetPixel(x, y, colour(x, y));
        };
        make(old_, oldWidth ? oldWidth : width, oldHeight ? oldHeight : height, OldColour);
        make(new_, width, height, NewColour);
        make(destination_, width, height, OldColour);
        width_ = width;
        height_ = height;
    }
    void ResetDestination() {
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) destination_->SetPixel(x, y, OldColour(x, y));
    }

    void Start(quilltrans::CTransitionImpl& effect, uint32_t duration) {
        clock_.Set(kStart);
        effect.Start(static_cast<int32_t>(duration));
    }
    // A step at e ms into the run, D reset to O first unless told; the list
    // it reports in `list` when given.
    int32_t Step(quilltrans::CTransitionImpl& effect, uint32_t e, uint32_t flags, bool reset,
                 quilltrans::TransitionRect** list) {
        if (reset) ResetDestination();
        clock_.Set(kStart + e);
        return effect.Step(destination_.get(), old_.get(), new_.get(), flags, list);
    }

    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t colour = 0xDEADBEEF;
        destination_->GetPixel(x, y, &colour);
        return colour & 0xFFFFFF;
    }
    static std::string Cell(uint32_t colour, int32_t x, int32_t y) {
        const char* digits = "0123456789abcdef";
        if (colour == OldColour(x, y)) return ".";
        const char kind = (colour & 0xFF0000) == 0x800000 ? 'N' : (colour & 0xFF0000) == 0x400000 ? 'O' : '?';
        if (kind == '?' || (colour >> 8 & 0xFF) > 15 || (colour & 0xFF) > 15) return "#" + std::to_string(colour);
        return std::string{kind, digits[colour >> 8 & 0xFF], digits[colour & 0xFF]};
    }
    // D, row by row, in the cells' notation.
    Rows Picture() {
        Rows rows;
        for (int32_t y = 0; y < height_; ++y) {
            std::string row;
            for (int32_t x = 0; x < width_; ++x) row += (x ? " " : "") + Cell(Pixel(x, y), x, y);
            rows.push_back(row);
        }
        return rows;
    }
    // The rows with single spaces, so that the expected rows may be aligned.
    static Rows Normal(const Rows& rows) {
        Rows out;
        for (const std::string& row : rows) {
            std::istringstream in(row);
            std::string cell, line;
            while (in >> cell) line += (line.empty() ? "" : " ") + cell;
            out.push_back(line);
        }
        return out;
    }

    plat::FakeClock clock_{kStart};
    plat::ScopedClock scoped_{&clock_};
    std::unique_ptr<cSurfaceHandle> old_, new_, destination_;
    int32_t width_ = 0, height_ = 0;
};

} // namespace quilltest
