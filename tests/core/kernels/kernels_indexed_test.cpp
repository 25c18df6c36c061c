// 8-bit routines called directly: the remap through a 256-byte table and the
// two expanders of 16-colour images, on tiny hand-made inputs.
#include <gtest/gtest.h>

#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::TestSurface;

TEST(KernelRemap, EveryPixelOfTheRectangleGoesThroughTheTable) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    for (bool bottomUp : {false, true}) {
        TestSurface s(8, 3, 3, bottomUp);
        s.SetRow(0, {0, 1, 2});
        s.SetRow(1, {10, 200, 3});
        s.SetRow(2, {4, 5, 6});
        BlitKernel_RemapPixels(s.f, s.f.rowStep, 2, 2, table);
        EXPECT_EQ(s.Row(0), (std::vector<uint32_t>{255, 254, 2}));
        EXPECT_EQ(s.Row(1), (std::vector<uint32_t>{245, 55, 3}));
        EXPECT_EQ(s.Row(2), (std::vector<uint32_t>{4, 5, 6}));
        const std::vector<uint8_t> before = s.pixels;
        BlitKernel_RemapPixels(s.f, s.f.rowStep, 3, 3, nullptr);
        EXPECT_EQ(s.pixels, before);
    }
}

TEST(KernelExpand, SizesOfRowsAndSources) {
    EXPECT_EQ(Planar4PlaneBytes(1), 2);
    EXPECT_EQ(Planar4PlaneBytes(16), 2);
    EXPECT_EQ(Planar4PlaneBytes(17), 4);
    EXPECT_EQ(Nibbles4RowBytes(1), 2);
    EXPECT_EQ(Nibbles4RowBytes(4), 2);
    EXPECT_EQ(Nibbles4RowBytes(5), 4);
    EXPECT_EQ(Expanded4RowBytes(3), 4u);
    EXPECT_EQ(Expanded4RowBytes(4), 4u);
    EXPECT_EQ(Planar4SourceBytes(17, 3, false), 48u);
    EXPECT_EQ(Planar4SourceBytes(17, 3, true), 60u);
    EXPECT_EQ(Nibbles4SourceBytes(5, 3, true), 24u);
    EXPECT_EQ(Planar4SourceBytes(0, 3, true), 0u);
    EXPECT_EQ(Nibbles4SourceBytes(5, -1, false), 0u);
}

// Three pixels, two rows: planes of 2 bytes (bit 7 is the first pixel), the
// index plane 0 + 2 x plane 1 + 4 x plane 2 + 8 x plane 3, 8-15 as 248-255.
TEST(KernelExpand, PlanarRowsWithAndWithoutMask) {
    const std::vector<uint8_t> planes = {
        // row 0: pixel 0 plane 0 (1), pixel 1 plane 1 (2), pixel 2 all planes (15)
        0xA0, 0x00, 0x60, 0x00, 0x20, 0x00, 0x20, 0x00,
        // row 1: pixel 0 plane 3 (8), pixel 1 plane 2 (4), pixel 2 nothing (0)
        0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00,
    };
    std::vector<uint8_t> out(8, 0xEE);
    ConvertPlanar4To8(out.data(), planes.data(), 3, 2, 0, 7);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 255, 0xEE, 248, 4, 0, 0xEE}));

    // Mask rows after the planes: row 0 masks pixel 1, row 1 nothing. The
    // masked pixel becomes 0, the unmasked 0 of row 1 the replacement 7.
    std::vector<uint8_t> masked = planes;
    masked.insert(masked.end(), {0x40, 0x00, 0x00, 0x00});
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    ConvertPlanar4To8(out.data(), masked.data(), 3, 2, 1, 7);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 255, 0xEE, 248, 4, 7, 0xEE}));
}

// Seventeen pixels: planes of 4 bytes, pixel 16 at bit 7 of each plane's
// third byte.
TEST(KernelExpand, PlanarPlanesOfTwoWords) {
    std::vector<uint8_t> planes(16, 0);
    planes[1] = 0x01;      // plane 0, pixel 15
    planes[4 + 2] = 0x80;  // plane 1, pixel 16
    planes[12 + 2] = 0x80; // plane 3, pixel 16
    std::vector<uint8_t> out(18, 0xEE);
    ConvertPlanar4To8(out.data(), planes.data(), 17, 1, 0, 0);
    std::vector<uint8_t> want(18, 0);
    want[15] = 1;
    want[16] = 250; // 2 + 8 = 10
    want[17] = 0xEE;
    EXPECT_EQ(out, want);
}

// Three pixels, two rows of 2 bytes each, the high nibble first; the mask is
// laid out like the pixels, its bit the top bit of the pixel's nibble.
TEST(KernelExpand, PackedNibblesWithAndWithoutMask) {
    const std::vector<uint8_t> pixels = {0x1F, 0x80, 0x07, 0x00};
    std::vector<uint8_t> out(8, 0xEE);
    ConvertNibbles4To8(out.data(), pixels.data(), 3, 2, 0, 9);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 255, 248, 0xEE, 0, 7, 0, 0xEE}));

    // Row 0 masks pixel 1 (bit 3 of byte 0), row 1 pixel 0 (bit 7); a low
    // mask bit of a nibble (0x07) means nothing.
    std::vector<uint8_t> masked = pixels;
    masked.insert(masked.end(), {0x08, 0x07, 0x80, 0x00});
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    ConvertNibbles4To8(out.data(), masked.data(), 3, 2, 1, 9);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 248, 0xEE, 0, 7, 9, 0xEE}));
}

// Five pixels take rows of 4 bytes; exactly sized buffers (under ASan) show
// that nothing outside them is read or written.
TEST(KernelExpand, ExactlySizedBuffers) {
    std::vector<uint8_t> src(Nibbles4SourceBytes(5, 2, true), 0);
    src[0] = 0x12;
    src[2] = 0x30; // pixel 4 of row 0
    src[4 + 2] = 0x90;
    src[8 + 4 + 2] = 0x80; // row 1, pixel 4 masked
    std::vector<uint8_t> out(Expanded4RowBytes(5) * 2, 0xEE);
    ConvertNibbles4To8(out.data(), src.data(), 5, 2, 1, 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 5, 5, 3, 0xEE, 5, 5, 5, 5, 0, 0xEE}));

    std::vector<uint8_t> planes(Planar4SourceBytes(5, 2, true), 0xFF);
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    ConvertPlanar4To8(out.data(), planes.data(), 5, 2, 1, 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xEE, 0, 0, 0, 0, 0, 0xEE}));
    ConvertPlanar4To8(out.data(), planes.data(), 5, 2, 0, 5);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 255, 255, 0xEE, 255, 255, 255, 255, 255, 0xEE}));
}
