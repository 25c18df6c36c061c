#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/core/drawing/draw_test_support.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

using surfacetest::RecordingSurface;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The recorded calls of one kind, in order.
std::vector<std::string> Calls(const char* kind) {
    std::vector<std::string> out;
    for (const std::string& line : RecordingSurface::log)
        if (line.rfind(kind, 0) == 0) out.push_back(line);
    return out;
}

// A surface with a device context over its own pixels, and its pixel colours
// read straight from memory (32 bits: blue, green, red bytes).
struct DrawTarget {
    cSurfaceHandle handle;
    explicit DrawTarget(int32_t width, int32_t height) { drawtest::Make(handle, 2, 32, width, height); }
    uint32_t At(int32_t x, int32_t y) const {
        return surfacetest::Raw(*handle.implementation, x, y) & 0xFFFFFF;
    }
    uint32_t ColourAt(int32_t x, int32_t y) const {
        uint32_t v = At(x, y);
        return Rgb(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
    }
};

class FillsOnSurfaces : public quilltest::LibraryFixture {};

TEST(Fills, AvoidBlackRule) {
    struct Case {
        uint32_t in, out;
    };
    const Case cases[] = {
        {Rgb(0, 0, 0), Rgb(8, 0, 0)},   {Rgb(0, 0, 7), Rgb(0, 0, 8)},   {Rgb(0, 5, 5), Rgb(8, 5, 5)},
        {Rgb(3, 7, 2), Rgb(3, 8, 2)},   {Rgb(7, 7, 7), Rgb(8, 7, 7)},   {Rgb(8, 0, 0), Rgb(8, 0, 0)},
        {Rgb(0, 0, 200), Rgb(0, 0, 200)}, {Rgb(6, 2, 6), Rgb(8, 2, 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(FillAvoidBlack(c.in), c.out) << std::hex << c.in;
}

TEST(Fills, FlatFillsThroughTheSurfaceFillRect) {
    cSurfaceHandle handle;
    surfacetest::Install(handle, 20, 20);
    RecordingSurface::log.clear();

    CFillFlat black(0);
    EXPECT_EQ(black.colour, Rgb(8, 0, 0));
    EXPECT_EQ(black.Fill(&handle, 2, 3, 12, 8, 0), 1);
    CFillFlat zero(Rgb(1, 2, 3));
    zero.colour = 0; // only reachable by writing the field
    zero.Fill(&handle, 0, 0, 4, 4, 0);
    zero.Fill(&handle, 0, 0, 4, 4, 1);
    CFillFlat dark(Rgb(1, 2, 3)); // the flag does not lighten other colours
    dark.Fill(&handle, 0, 0, 4, 4, 1);
    EXPECT_EQ(Calls("FillRect"),
              (std::vector<std::string>{"FillRect(2,3,10,5,8)", "FillRect(0,0,4,4,0)", "FillRect(0,0,4,4,8)",
                                        "FillRect(0,0,4,4,197121)"}));
    CFillFlat copy(black);
    EXPECT_EQ(copy.colour, Rgb(8, 0, 0));

    // The whole fill of the base class covers the surface.
    RecordingSurface::log.clear();
    EXPECT_EQ(dark.FillWhole(&handle, 0x7FFFFFFF, 0x7FFFFFFF, 0), 1);
    EXPECT_EQ(Calls("FillRect"), (std::vector<std::string>{"FillRect(0,0,20,20,197121)"}));
    EXPECT_EQ(dark.SetOrigin(5, 6), 0);
}

TEST(Fills, OriginsAnswerThePreviousOnePacked) {
    CFillDir dir(Rgb(1, 1, 1), Rgb(2, 2, 2), 1, 3, -2);
    EXPECT_EQ(static_cast<uint32_t>(dir.SetOrigin(10, 20)), 0xFFFE0003u);
    EXPECT_EQ(dir.SetOrigin(0, 0), 20 << 16 | 10);
    EXPECT_EQ(dir.originX, 0);
    cSurfaceHandle image;
    CFillMosaic mosaic(&image, 7, 9);
    EXPECT_EQ(mosaic.SetOrigin(-1, 1), 9 << 16 | 7);
    EXPECT_EQ(mosaic.offsetX, -1);
    EXPECT_EQ(mosaic.offsetY, 1);
    CFillDir copy(dir);
    EXPECT_EQ(copy.firstColour, Rgb(1, 1, 1));
    CFillDir blackEnds(0, 0, 0, 0, 0);
    EXPECT_EQ(blackEnds.firstColour, Rgb(8, 0, 0));
    EXPECT_EQ(blackEnds.secondColour, Rgb(8, 0, 0));
}

TEST_F(FillsOnSurfaces, GradientBandsOverARectangle) {
    DrawTarget target(4, 260);
    // 255 steps over 255 rows: one band per row, blue counting up; a first
    // colour of 0 starts from RGB(8, 0, 0).
    CFillDir down(0, Rgb(8, 0, 255), 1, 0, 0);
    ASSERT_EQ(down.Fill(&target.handle, 0, 2, 4, 257, 0), 1);
    for (int32_t y = 0; y < 255; ++y) ASSERT_EQ(target.ColourAt(1, 2 + y), Rgb(8, 0, static_cast<uint32_t>(y))) << y;
    EXPECT_EQ(target.ColourAt(1, 0), 0u);
    EXPECT_EQ(target.ColourAt(1, 258), 0u);

    // Equal colours: one band over the whole rectangle.
    DrawTarget flat(10, 3);
    CFillDir same(Rgb(40, 50, 60), Rgb(40, 50, 60), 0, 0, 0);
    ASSERT_EQ(same.Fill(&flat.handle, 1, 0, 9, 3, 0), 1);
    for (int32_t x = 1; x < 9; ++x) EXPECT_EQ(flat.ColourAt(x, 1), Rgb(40, 50, 60));
    EXPECT_EQ(flat.ColourAt(0, 1), 0u);
    EXPECT_EQ(flat.ColourAt(9, 1), 0u);

    // Horizontal, fewer pixels than steps: 100 steps over 10 columns, band i
    // from int(i / 10); the colour advances for the empty bands too, so column
    // x shows step 10 x + 9. With the flag a dark step is lifted.
    DrawTarget narrow(10, 1);
    CFillDir across(Rgb(0, 0, 1), Rgb(0, 0, 101), 0, 0, 0);
    ASSERT_EQ(across.Fill(&narrow.handle, 0, 0, 10, 1, 1), 1);
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(narrow.ColourAt(x, 0), Rgb(0, 0, 10 + 10 * x)) << x;
    CFillDir dark(Rgb(0, 0, 1), Rgb(0, 0, 3), 0, 0, 0);
    ASSERT_EQ(dark.Fill(&narrow.handle, 0, 0, 2, 1, 1), 1);
    EXPECT_EQ(narrow.ColourAt(0, 0), Rgb(0, 0, 8));
    EXPECT_EQ(narrow.ColourAt(1, 0), Rgb(0, 0, 8));
}

TEST_F(FillsOnSurfaces, WholeGradientFollowsItsOrigin) {
    // 20 steps over a width of 40: bands of 2 pixels. Origin 5: the first
    // band ends at 2 - (5 mod 2) = 1 and starts int(5 / 2) = 2 steps in.
    DrawTarget target(40, 6);
    CFillDir fill(Rgb(10, 0, 0), Rgb(10, 0, 20), 0, 5, 0);
    ASSERT_EQ(fill.FillWhole(&target.handle, 40, 3, 0), 1);
    const uint32_t expected[][2] = {{0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 4}, {37, 21}, {38, 21}, {39, 22}};
    for (const auto& e : expected) EXPECT_EQ(target.ColourAt(int32_t(e[0]), 5), Rgb(10, 0, e[1])) << e[0];

    // Vertical, origin 0: the bands cover the surface's whole width.
    CFillDir down(Rgb(0, 8, 0), Rgb(0, 14, 0), 1, 0, 0);
    ASSERT_EQ(down.FillWhole(&target.handle, 1, 6, 0), 1);
    for (int32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(target.ColourAt(0, y), Rgb(0, uint32_t(8 + y), 0));
        EXPECT_EQ(target.ColourAt(39, y), Rgb(0, uint32_t(8 + y), 0));
    }

    // An empty extent draws nothing (no band size to divide by).
    DrawTarget untouched(4, 4);
    EXPECT_EQ(down.FillWhole(&untouched.handle, 4, 0, 0), 1);
    EXPECT_EQ(untouched.ColourAt(0, 0), 0u);
}

// A display-module surface that keeps the corner colours it is given.
class ModuleSurface : public RecordingSurface {
public:
    ModuleSurface() : RecordingSurface(30, 30) { driverCode = 9; }
    std::vector<uint32_t> corners;
    int32_t ModuleFillRect(int32_t x, int32_t y, int32_t w, int32_t h, const void* data, intptr_t value) override {
        const auto* c = static_cast<const uint32_t*>(data);
        corners.assign(c, c + 4);
        return RecordingSurface::ModuleFillRect(x, y, w, h, data, value);
    }
};

TEST(Fills, GradientOnDisplayModuleAndWithoutDC) {
    cSurfaceHandle handle;
    auto* module = new ModuleSurface();
    SetSurfacePrototype(&handle, module);
    RecordingSurface::log.clear();
    CFillDir vertical(Rgb(1, 0, 0), Rgb(2, 0, 0), 1, 0, 0);
    CFillDir horizontal(Rgb(1, 0, 0), Rgb(2, 0, 0), 0, 0, 0);
    EXPECT_EQ(vertical.Fill(&handle, 1, 2, 11, 22, 0), 1);
    EXPECT_EQ(module->corners, (std::vector<uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(horizontal.FillWhole(&handle, 7, 8, 0), 1);
    EXPECT_EQ(module->corners, (std::vector<uint32_t>{1, 2, 2, 1}));
    EXPECT_EQ(Calls("ModuleFillRect"),
              (std::vector<std::string>{"ModuleFillRect(1,2,10,20,0)", "ModuleFillRect(0,0,7,8,0)"}));

    // A surface without a device context cannot show a gradient.
    cSurfaceHandle memory;
    surfacetest::Install(memory, 4, 4);
    EXPECT_EQ(vertical.Fill(&memory, 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(vertical.FillWhole(&memory, 4, 4, 0), 0);
    EXPECT_EQ(vertical.Fill(nullptr, 0, 0, 4, 4, 0), 0);
}

TEST(Fills, MosaicPiecesFollowThePhase) {
    cSurfaceHandle image, target;
    surfacetest::Install(image, 16, 16);
    RecordingSurface* surface = surfacetest::Install(target, 40, 40);

    struct Case {
        int32_t offsetX, offsetY, x1, y1, x2, y2;
        std::vector<std::string> blits;
    };
    const Case cases[] = {
        // Offset (4, 0) from x = 0: a first piece 12 wide from x = 4.
        {4, 0, 0, 0, 40, 20,
         {"Blit(0,0,4,0,12,16,0,0,0,0)", "Blit(12,0,0,0,16,16,0,0,0,0)", "Blit(28,0,0,0,12,16,0,0,0,0)",
          "Blit(0,16,4,0,12,4,0,0,0,0)", "Blit(12,16,0,0,16,4,0,0,0,0)", "Blit(28,16,0,0,12,4,0,0,0,0)"}},
        // Negative offsets take non-negative remainders: (5 - 3) mod 16 = 2,
        // (7 - 20) mod 16 = 3.
        {-3, -20, 5, 7, 9, 9, {"Blit(5,7,2,3,4,2,0,0,0,0)"}},
        // A rectangle within one tile: one piece.
        {0, 0, 1, 1, 3, 3, {"Blit(1,1,1,1,2,2,0,0,0,0)"}},
        // Empty rectangles draw nothing.
        {0, 0, 5, 5, 5, 9, {}},
        {0, 0, 9, 9, 5, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        RecordingSurface::log.clear();
        CFillMosaic fill(&image, c.offsetX, c.offsetY);
        EXPECT_EQ(fill.Fill(&target, c.x1, c.y1, c.x2, c.y2, 0), 1);
        EXPECT_EQ(Calls("Blit"), c.blits);
    }

    // Only the clip is drawn, however large the rectangle.
    surface->SetClipRect(10, 10, 5, 5);
    RecordingSurface::log.clear();
    CFillMosaic fill(&image, 4, 0);
    EXPECT_EQ(fill.Fill(&target, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0), 1);
    EXPECT_EQ(Calls("Blit"), (std::vector<std::string>{"Blit(10,10,14,10,2,5,0,0,0,0)",
                                                      "Blit(12,10,0,10,3,5,0,0,0,0)"}));
    RecordingSurface::log.clear();
    EXPECT_EQ(fill.FillWhole(&target, 0x7FFFFFFF, 0x7FFFFFFF, 0), 1);
    EXPECT_EQ(Calls("Blit").size(), 2u);
}

TEST(Fills, MosaicWithoutAUsableImage) {
    cSurfaceHandle empty, zero, target;
    surfacetest::Install(zero, 0, 0);
    surfacetest::Install(target, 10, 10);
    RecordingSurface::log.clear();
    EXPECT_EQ(CFillMosaic(nullptr, 0, 0).Fill(&target, 0, 0, 10, 10, 0), 0);
    EXPECT_EQ(CFillMosaic(&empty, 0, 0).Fill(&target, 0, 0, 10, 10, 0), 0);
    EXPECT_EQ(CFillMosaic(&zero, 3, 3).Fill(&target, 0, 0, 10, 10, 0), 0);
    EXPECT_TRUE(Calls("Blit").empty());
}

TEST(Fills, ExportedForms) {
    quilltest::ExpectExports({
        {231, "CFillDir::CFillDir"},     {232, "CFillDir::CFillDir"},     {233, "CFillFlat::CFillFlat"},
        {234, "CFillFlat::CFillFlat"},   {235, "CFillMosaic::CFillMosaic"}, {236, "CFillMosaic::CFillMosaic"},
        {309, "CFillData::BaseTable"},   {434, "CFillData::FillWhole"},   {435, "CFillDir::FillWhole"},
        {436, "CFillDir::Fill"},         {437, "CFillFlat::Fill"},        {438, "CFillMosaic::Fill"},
        {733, "CFillDir::SetOrigin"},    {734, "CFillMosaic::SetOrigin"},
    });
    auto** table = static_cast<void**>(quilltest::ExportAddress(309));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[2], quilltest::ExportAddress(434));
    EXPECT_EQ(table[3], nullptr);

    alignas(CFillFlat) unsigned char storage[sizeof(CFillFlat)];
    auto construct = reinterpret_cast<void (*)(CFillFlat*, uint32_t)>(quilltest::ExportAddress(234));
    auto* flat = reinterpret_cast<CFillFlat*>(storage);
    construct(flat, 0);
    EXPECT_EQ(flat->colour, 8u);
    flat->~CFillFlat();
}

} // namespace
