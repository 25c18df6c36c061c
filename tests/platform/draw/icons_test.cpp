/*
 * Builds an icon from a monochrome mask and a 32-bit colour bitmap, reads it back as an image, and
 * checks which bitmap pairs are refused. The bitmaps stay the test's own and are deleted at its
 * end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/draw/icons.h"

namespace {

plat::Bitmap* NewBitmap(int32_t width, int32_t height, uint16_t bits, uint8_t** pixels) {
    plat::BitmapInfo info;
    info.header.width = width;
    // A negative height makes the rows run top-down, so the first bytes of the pixels are row 0.
    info.header.height = -height;
    info.header.bitCount = bits;
    if (bits == 1) {
        info.header.clrUsed = 2;
        info.colours[1] = plat::RgbQuad{255, 255, 255, 0};
    }
    return plat::NewDibSection(nullptr, info, plat::ColourUsage::Colours, pixels);
}

TEST(Icons, MadeFromAMaskAndAColourImage) {
    uint8_t* maskBits = nullptr;
    uint8_t* colourBits = nullptr;
    plat::Bitmap* mask = NewBitmap(10, 2, 1, &maskBits);
    plat::Bitmap* colour = NewBitmap(10, 2, 32, &colourBits);
    ASSERT_TRUE(mask && colour);
    maskBits[0] = 0x81, maskBits[1] = 0xFF; // row 0: pixels 0, 7, 8 and 9 set (bits past 10 dropped)
    maskBits[4] = 0x00, maskBits[5] = 0x40; // row 1 (pitch 4): pixel 9
    // A 32-bit pixel is stored blue, green, red, so 30, 20, 10 reads back as RgbColour(10, 20,
    // 30).
    colourBits[4 * 3] = 30, colourBits[4 * 3 + 1] = 20, colourBits[4 * 3 + 2] = 10; // pixel (3, 0)

    plat::Icon* icon = plat::NewIcon(mask, colour, true, plat::Point{4, 1});
    ASSERT_NE(icon, nullptr);
    plat::IconImage image;
    ASSERT_TRUE(plat::GetIconImage(icon, &image));
    EXPECT_TRUE(image.cursor);
    EXPECT_EQ(image.hotSpot, (plat::Point{4, 1}));
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 2);
    // The image packs mask rows to whole bytes: 10 pixels take 2, not the bitmap's 4, and 0xFF
    // becomes 0xC0 as only pixels 8 and 9 count.
    EXPECT_EQ(image.mask, (std::vector<uint8_t>{0x81, 0xC0, 0x00, 0x40}));
    EXPECT_EQ(image.colours[3], plat::RgbColour(10, 20, 30));
    EXPECT_EQ(image.colours[4], 0u);
    EXPECT_TRUE(plat::DeleteIcon(icon));
    EXPECT_FALSE(plat::DeleteIcon(nullptr));

    // The mask must be monochrome and of the colour image's size.
    uint8_t* other = nullptr;
    plat::Bitmap* wrongSize = NewBitmap(9, 2, 32, &other);
    EXPECT_EQ(plat::NewIcon(mask, wrongSize, false, {}), nullptr);
    EXPECT_EQ(plat::NewIcon(colour, colour, false, {}), nullptr);
    EXPECT_EQ(plat::NewIcon(nullptr, colour, false, {}), nullptr);
    EXPECT_FALSE(plat::GetIconImage(nullptr, &image));
    plat::DeleteBitmap(wrongSize);
    plat::DeleteBitmap(mask);
    plat::DeleteBitmap(colour);
    EXPECT_EQ(plat::SystemIconSize(), (plat::Size{32, 32}));
}

} // namespace
