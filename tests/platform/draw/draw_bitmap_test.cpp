/*
 * Checks how bitmaps lay out their pixels in memory, and how drawing, reading and colour lookup
 * work on them. The Info helpers fill in a header; DibDC makes a bitmap from it, selects it into a
 * memory DC and undoes both at the end of its scope. Many tests draw through the DC and then look
 * at the raw bytes, which ties coordinates to row order, padding and colour order. Others cover
 * palettes, the lifetime of selected bitmaps, and drawing on memory that the caller supplies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/draw/draw.h"
#include "platform/draw/palette.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace plat;

// Sets only what the tests vary and leaves the rest at BitmapInfo's defaults. A positive height
// asks for bottom-up rows, a negative one for top-down rows.
BitmapInfo Info(int32_t width, int32_t height, uint16_t bits, uint32_t compression = kBitmapPlain) {
    BitmapInfo info;
    info.header.width = width;
    info.header.height = height;
    info.header.bitCount = bits;
    info.header.compression = compression;
    return info;
}

// Five bits of red, six of green and five of blue. The compression value has to go with the masks:
// a plain 16-bit header gives five bits for each colour.
BitmapInfo Info565(int32_t width, int32_t height) {
    BitmapInfo info = Info(width, height, 16, kBitmapBitFields);
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    return info;
}

// A memory DC with a new DIB section selected; frees both.
struct DibDC {
    // When the bitmap is refused, nothing is selected and old stays null, so a test must check
    // bitmap before it draws or reads bits.
    explicit DibDC(const BitmapInfo& info, ColourUsage usage = ColourUsage::Colours, DC* like = nullptr) {
        bitmap = NewDibSection(like, info, usage, &bits);
        dc = NewMemoryDC(like);
        if (bitmap) old = Select(dc, bitmap);
    }
    // The bitmap is taken out of the DC first, because deleting a selected bitmap is only put off
    // until it is deselected.
    ~DibDC() {
        if (old) Select(dc, old);
        DeleteDeviceContext(dc);
        DeleteBitmap(bitmap);
    }
    Bitmap* bitmap = nullptr;
    Bitmap* old = nullptr;
    DC* dc = nullptr;
    uint8_t* bits = nullptr;
};

TEST(DrawBitmap, LayoutsPadRowsAndPlaceTheTopRow) {
    // The pitch is the row's bits rounded up to a multiple of 4 bytes: 33 one-bit pixels need 5
    // bytes and take 8, and 3 pixels of 24 bits need 9 and take 12. Plain 16-bit pixels report
    // depth 15, with masks 16.
    struct Case {
        BitmapInfo info;
        int32_t depth, pitch;
    } cases[] = {
        {Info(1, 3, 1), 1, 4},     {Info(33, 3, 1), 1, 8},     {Info(3, 3, 4), 4, 4},
        {Info(9, 3, 4), 4, 8},     {Info(3, 3, 8), 8, 4},      {Info(5, 3, 8), 8, 8},
        {Info(3, 3, 16), 15, 8},   {Info565(3, 3), 16, 8},     {Info(3, 3, 24), 24, 12},
        {Info(5, 3, 24), 24, 16},  {Info(3, 3, 32), 32, 12},   {Info(3, -3, 24), 24, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.info.header.bitCount << " width " << c.info.header.width
                                        << " height " << c.info.header.height);
        uint8_t* bits = nullptr;
        Bitmap* b = NewDibSection(nullptr, c.info, ColourUsage::Colours, &bits);
        ASSERT_NE(b, nullptr);
        BitmapLayout l;
        ASSERT_TRUE(GetBitmapLayout(b, &l));
        EXPECT_EQ(l.depth, c.depth);
        EXPECT_EQ(l.pitch, c.pitch);
        EXPECT_EQ(l.pitch, BitmapPitch(c.info.header.width, c.depth));
        EXPECT_EQ(l.height, 3);
        EXPECT_EQ(l.bits, bits);
        bool bottomUp = c.info.header.height > 0;
        EXPECT_EQ(l.bottomUp, bottomUp);
        // In a bottom-up bitmap of 3 rows the top row is stored last, 2 pitches after the start.
        EXPECT_EQ(l.top, bottomUp ? bits + 2 * l.pitch : bits);
        // New pixels are zero, and so is the padding, since the loop runs over whole rows.
        for (int i = 0; i < 3 * l.pitch; ++i) ASSERT_EQ(bits[i], 0);
        DeleteBitmap(b);
    }
}

TEST(DrawBitmap, DrawingLandsInTheRowTheLayoutSays) {
    for (int32_t height : {4, -4}) {
        DibDC d(Info(3, height, 24));
        ASSERT_NE(d.bitmap, nullptr);
        SetPixelColour(d.dc, 1, 0, RgbColour(10, 20, 30)); // top row
        int pitch = BitmapPitch(3, 24);
        // A row of 9 bytes is padded to 12, so the top row of the bottom-up bitmap starts at byte
        // 36. Pixel 1 begins 3 bytes into its row.
        const uint8_t* row = height > 0 ? d.bits + 3 * pitch : d.bits;
        EXPECT_EQ(row[3], 30); // blue, green, red
        EXPECT_EQ(row[4], 20);
        EXPECT_EQ(row[5], 10);
        EXPECT_EQ(PixelColour(d.dc, 1, 0), RgbColour(10, 20, 30));
    }
}

TEST(DrawBitmap, PixelFormatsStoreColoursAsTheirBitsAllow) {
    // Low bits are dropped: 255 keeps 31 in five bits and reads back as 31 * 8 = 248. With five
    // bits each, 31, 16 and 8 pack to 0x7C00 + 0x200 + 8 = 0x7E08; with six for green, 31, 32 and
    // 8 pack to 0xF800 + 0x400 + 8 = 0xFC08.
    struct Case {
        BitmapInfo info;
        Colour in, stored;
        uint32_t raw; // little-endian value of the first pixel's bytes
        int bytes;
    } cases[] = {
        {Info(1, 1, 16), RgbColour(255, 128, 64), RgbColour(248, 128, 64), 0x7E08, 2},
        {Info565(1, 1), RgbColour(255, 128, 64), RgbColour(248, 128, 64), 0xFC08, 2},
        {Info(1, 1, 24), RgbColour(1, 2, 3), RgbColour(1, 2, 3), 0x010203, 3},
        {Info(1, 1, 32), RgbColour(1, 2, 3), RgbColour(1, 2, 3), 0x00010203, 4},
    };
    for (const Case& c : cases) {
        DibDC d(c.info);
        ASSERT_NE(d.bitmap, nullptr);
        // The answer is the colour as stored, not the one passed in.
        EXPECT_EQ(SetPixelColour(d.dc, 0, 0, c.in), c.stored);
        EXPECT_EQ(PixelColour(d.dc, 0, 0), c.stored);
        uint32_t raw = 0;
        for (int i = 0; i < c.bytes; ++i) raw |= uint32_t(d.bits[i]) << (8 * i);
        EXPECT_EQ(raw, c.raw) << "bits " << c.info.header.bitCount;
    }
}

TEST(DrawBitmap, RefusesLayoutsItCannotTake) {
    BitmapInfo oddMasks = Info565(4, 4);
    // Seven bits of green, the highest of which overlaps the lowest bit of red.
    oddMasks.masks[1] = 0x0FE0;
    BitmapInfo rgb24Masks = Info(4, 4, 24, kBitmapBitFields);
    BitmapInfo run = Info(4, 4, 8, 1);
    BitmapInfo planes = Info(4, 4, 8);
    planes.header.planes = 2;
    // A negative width is refused although a negative height has a meaning. 40000 x 40000 pixels
    // of 4 bytes make 6.4 billion bytes, more than 32 bits can count.
    const BitmapInfo cases[] = {Info(0, 4, 8),      Info(-4, 4, 8), Info(4, 0, 8),     Info(4, 4, 2),
                                Info(4, 4, 0),      run,            oddMasks,          rgb24Masks,
                                Info(100000, 4, 8), Info(40000, 40000, 32), planes};
    for (const BitmapInfo& info : cases) {
        // Starts non-null to show that a refusal clears the pointer.
        uint8_t* bits = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(NewDibSection(nullptr, info, ColourUsage::Colours, &bits), nullptr)
            << info.header.width << "x" << info.header.height << " bits " << info.header.bitCount;
        EXPECT_EQ(bits, nullptr);
    }
}

TEST(DrawBitmap, IndexedBitmapsMatchTheNearestEntryOfTheirTable) {
    BitmapInfo info = Info(4, 4, 8);
    // Limits the table to three entries, so a match can only give index 0, 1 or 2. The first byte
    // of an RgbQuad is blue and the third is red.
    info.header.clrUsed = 3;
    info.colours[0] = RgbQuad{0, 0, 0, 0};
    info.colours[1] = RgbQuad{0, 0, 200, 0}; // red 200
    info.colours[2] = RgbQuad{200, 0, 0, 0}; // blue 200
    DibDC d(info);
    ASSERT_NE(d.bitmap, nullptr);
    BitmapLayout l;
    GetBitmapLayout(d.bitmap, &l);
    EXPECT_EQ(l.colourCount, 3);
    // The pixel stores an index, so the answer is the colour of the table entry, red 200, and not
    // the 255 asked for.
    EXPECT_EQ(SetPixelColour(d.dc, 0, 0, RgbColour(255, 10, 10)), RgbColour(200, 0, 0));
    EXPECT_EQ(SetPixelColour(d.dc, 1, 0, RgbColour(10, 10, 180)), RgbColour(0, 0, 200));
    // Names an entry by its index, with no search for a near colour.
    EXPECT_EQ(SetPixelColour(d.dc, 2, 0, PaletteEntryColour(2)), RgbColour(0, 0, 200));
    const uint8_t* top = l.top;
    EXPECT_EQ(top[0], 1);
    EXPECT_EQ(top[1], 2);
    EXPECT_EQ(top[2], 2);

    // A new table recolours the same indexes.
    RgbQuad green{0, 255, 0, 0};
    EXPECT_EQ(SetColourTable(d.dc, 1, 1, &green), 1);
    EXPECT_EQ(PixelColour(d.dc, 0, 0), RgbColour(0, 255, 0));
    RgbQuad read[4];
    // Four entries are asked for from index 1, but the table ends at index 2, so two are copied.
    EXPECT_EQ(GetColourTable(d.bitmap, 1, 4, read), 2);
    EXPECT_EQ(read[0].green, 255);
    // An index past the end of a table of 256 sets nothing.
    EXPECT_EQ(SetColourTable(d.bitmap, 256, 1, &green), 0);
}

TEST(DrawBitmap, SubBytePixelsPackHighBitsFirst) {
    // Pixel 0 is the highest bit of byte 0, 0x80, and pixel 9 the second highest of byte 1, 0x40.
    // 0xF0F0F0 is not in the table and goes to white, the nearest.
    BitmapInfo mono = Info(10, -1, 1);
    mono.colours[1] = RgbQuad{255, 255, 255, 0};
    DibDC m(mono);
    ASSERT_NE(m.bitmap, nullptr);
    SetPixelColour(m.dc, 0, 0, 0xFFFFFF);
    SetPixelColour(m.dc, 9, 0, 0xF0F0F0);
    EXPECT_EQ(m.bits[0], 0x80);
    EXPECT_EQ(m.bits[1], 0x40);

    BitmapInfo nibble = Info(3, -1, 4);
    // Entry i is a red or blue shade of its own, with the first byte i * 16, so 0xA0 matches entry
    // 10 exactly. Pixels 0 and 1 share a byte, the left one in the high half: A and 3 give 0xA3.
    for (int i = 0; i < 16; ++i) nibble.colours[i] = RgbQuad{uint8_t(i * 16), 0, 0, 0};
    DibDC n(nibble);
    ASSERT_NE(n.bitmap, nullptr);
    SetPixelColour(n.dc, 0, 0, RgbColour(0, 0, 0xA0));
    SetPixelColour(n.dc, 1, 0, RgbColour(0, 0, 0x30));
    SetPixelColour(n.dc, 2, 0, RgbColour(0, 0, 0xF0));
    EXPECT_EQ(n.bits[0], 0xA3);
    EXPECT_EQ(n.bits[1], 0xF0);
}

TEST(DrawBitmap, PaletteEntriesResolveThroughTheSelectedPalette) {
    PaletteEntry entries[200];
    // Green is the index and blue 255 minus it, so a colour read back tells its entry: 9 gives
    // green 9 and blue 246.
    for (int i = 0; i < 200; ++i) entries[i] = PaletteEntry{uint8_t(7), uint8_t(i), uint8_t(255 - i), 0};
    Palette* palette = CreatePalette(entries, 200);
    ASSERT_NE(palette, nullptr);
    drawtest::Canvas screen(4, 4);
    // The answer is the palette selected before, and here there was none.
    EXPECT_EQ(Select(screen.dc(), palette), nullptr);
    EXPECT_EQ(SelectedPalette(screen.dc()), palette);

    // A table of palette indexes is resolved when the bitmap is made.
    BitmapInfo info = Info(2, 2, 8);
    info.header.clrUsed = 3;
    info.paletteIndexes[0] = 9;
    info.paletteIndexes[1] = 1;
    info.paletteIndexes[2] = 250; // past the palette's end: black
    uint8_t* bits = nullptr;
    // The usage makes the table count as indexes into the palette selected in the DC, so the DC
    // passed here decides the colours.
    Bitmap* b = NewDibSection(screen.dc(), info, ColourUsage::PaletteIndexes, &bits);
    ASSERT_NE(b, nullptr);
    RgbQuad table[3];
    ASSERT_EQ(GetColourTable(b, 0, 3, table), 3);
    EXPECT_EQ(table[0].green, 9);
    EXPECT_EQ(table[0].blue, 246);
    EXPECT_EQ(table[1].green, 1);
    EXPECT_EQ(table[2].red + table[2].green + table[2].blue, 0);
    DeleteBitmap(b);

    // Palette-entry colours on a true-colour target take the selected palette's.
    EXPECT_EQ(SetPixelColour(screen.dc(), 0, 0, PaletteEntryColour(3)), RgbColour(7, 3, 252));
    // A deleted palette reads as black; so does a DC without one.
    DeletePalette(palette);
    EXPECT_EQ(SetPixelColour(screen.dc(), 0, 0, PaletteEntryColour(3)), 0u);
    // The cast picks the overload of Select for palettes; a bare nullptr would fit the one for
    // bitmaps as well.
    Select(screen.dc(), static_cast<Palette*>(nullptr));
    EXPECT_EQ(SetPixelColour(screen.dc(), 0, 0, PaletteEntryColour(3)), 0u);
}

TEST(DrawBitmap, CompatibleBitmapsFollowWhatTheDCDrawsInto) {
    DC* fresh = NewMemoryDC(nullptr);
    Bitmap* mono = NewCompatibleBitmap(fresh, 8, 8); // a fresh memory DC holds a monochrome bitmap
    BitmapLayout l;
    ASSERT_TRUE(GetBitmapLayout(mono, &l));
    EXPECT_EQ(l.depth, 1);
    EXPECT_FALSE(l.bottomUp);
    DeleteBitmap(mono);
    // The device depth stays 32 although the bitmap selected in the DC has one bit.
    EXPECT_EQ(DeviceDepth(fresh), 32);

    DibDC d16(Info565(4, 4));
    // The depth is taken from the selected bitmap, but the size from the arguments: 7 pixels of 2
    // bytes make 14, padded to 16.
    Bitmap* b16 = NewCompatibleBitmap(d16.dc, 7, 5);
    ASSERT_TRUE(GetBitmapLayout(b16, &l));
    EXPECT_EQ(l.depth, 16);
    EXPECT_EQ(l.width, 7);
    EXPECT_EQ(l.pitch, 16);
    DeleteBitmap(b16);

    drawtest::Canvas screen(4, 4);
    DC* like = NewMemoryDC(screen.dc());
    EXPECT_EQ(DeviceDepth(like), 32);
    Bitmap* b32 = NewCompatibleBitmap(screen.dc(), 3, 3);
    ASSERT_TRUE(GetBitmapLayout(b32, &l));
    EXPECT_EQ(l.depth, 32);
    // An empty width gives no bitmap.
    EXPECT_EQ(NewCompatibleBitmap(screen.dc(), 0, 3), nullptr);
    DeleteBitmap(b32);
    DeleteDeviceContext(like);
    DeleteDeviceContext(fresh);
}

TEST(DrawBitmap, ABitmapLivesInOneDCAndOutlivesItsDeletionWhileSelected) {
    BitmapInfo info = Info(2, 2, 32);
    // The pointer to the bits may be left out.
    Bitmap* b = NewDibSection(nullptr, info, ColourUsage::Colours, nullptr);
    DC* first = NewMemoryDC(nullptr);
    DC* second = NewMemoryDC(nullptr);
    // Keeps the bitmap the DC was made with, which is needed at the end to take b out again.
    Bitmap* stock = Select(first, b);
    ASSERT_NE(stock, nullptr);
    // b is still selected in first, so second refuses it and keeps what it had.
    EXPECT_EQ(Select(second, b), nullptr);
    EXPECT_EQ(SelectedBitmap(second), stock); // the shared monochrome bitmap
    // The shared stock bitmap cannot be deleted by a caller.
    EXPECT_FALSE(DeleteBitmap(stock));

    EXPECT_TRUE(DeleteBitmap(b)); // deferred: still drawn into
    EXPECT_EQ(SetPixelColour(first, 1, 1, 0x123456), 0x123456u);
    // The deletion was already accepted, so a second request is refused although the pixels can
    // still be drawn on.
    EXPECT_FALSE(DeleteBitmap(b));
    EXPECT_EQ(Select(second, b), nullptr);
    Select(first, stock); // now it goes (the sanitizer build checks)
    DeleteDeviceContext(first);
    DeleteDeviceContext(second);
}

// Pixels moved to the caller's memory: the DC that holds the bitmap draws
// and reads there from its next call, the layout says where they are, and
// stock and null arguments are refused.
TEST(DrawBitmap, MovedBitsAreWhereTheDCDraws) {
    // The picture takes 4 * 3 * 4 = 48 bytes, so it fits in these 96 at offset 40 and at 36.
    // Declared before d, the vector is destroyed after it.
    std::vector<uint8_t> mine(2 * 48); // outlives the bitmap
    DibDC d(Info(4, 3, 32));            // bottom-up
    ASSERT_NE(d.bitmap, nullptr);
    SetPixelColour(d.dc, 1, 0, RgbColour(1, 2, 3));
    // The pixels are copied by hand because SetBitmapBits changes only where the bitmap looks, not
    // what lies there.
    std::memcpy(mine.data() + 40, d.bits, 48);
    ASSERT_TRUE(SetBitmapBits(d.bitmap, mine.data() + 40));
    EXPECT_EQ(PixelColour(d.dc, 1, 0), RgbColour(1, 2, 3));
    SetPixelColour(d.dc, 3, 0, RgbColour(9, 8, 7));
    EXPECT_EQ(mine[40 + 2 * 16 + 12], 7); // the top row is the last: blue first
    // Moved again by one pixel: what lay left of (3, 0) is now at (3, 0).
    ASSERT_TRUE(SetBitmapBits(d.bitmap, mine.data() + 36));
    // Pixel 3 of the top row is now at 36 + 32 + 12 = 80, where pixel 2 was with the old start: 40
    // + 32 + 8.
    EXPECT_EQ(PixelColour(d.dc, 3, 0), 0u);
    EXPECT_EQ(PixelColour(d.dc, 2, 0), RgbColour(1, 2, 3));
    BitmapLayout layout;
    ASSERT_TRUE(GetBitmapLayout(d.bitmap, &layout));
    EXPECT_EQ(layout.bits, mine.data() + 36);
    EXPECT_EQ(layout.top, mine.data() + 36 + 2 * 16);
    EXPECT_FALSE(SetBitmapBits(d.bitmap, nullptr));
    EXPECT_FALSE(SetBitmapBits(nullptr, mine.data()));
}

TEST(DrawBitmap, ReadsBitsInTheAskedLayout) {
    DibDC d(Info(3, -2, 32));
    ASSERT_NE(d.bitmap, nullptr);
    SetPixelColour(d.dc, 0, 0, RgbColour(255, 0, 0));
    SetPixelColour(d.dc, 2, 1, RgbColour(0, 0, 255));

    // 24 bits, bottom-up: the bitmap's last row comes first, rows padded to 12.
    BitmapInfo want = Info(0, 1, 24);
    std::vector<uint8_t> out(24, 0xEE);
    ASSERT_EQ(ReadBitmapBits(d.bitmap, 0, 2, out.data(), &want), 2);
    // The width of 0 and the height of 1 passed in are replaced by the bitmap's own; of the
    // height, the sign chose the row order.
    EXPECT_EQ(want.header.width, 3);
    EXPECT_EQ(want.header.height, 2);
    EXPECT_EQ(want.header.sizeImage, 24u);
    EXPECT_EQ(out[6], 255); // row 1 (bottom) pixel 2: blue
    EXPECT_EQ(out[12 + 2], 255); // row 0 (top) pixel 0: red
    EXPECT_EQ(out[12 + 0], 0);

    // One scan line from the top of a top-down layout, 8 bits against a table.
    BitmapInfo indexed = Info(0, -1, 8);
    indexed.header.clrUsed = 2;
    indexed.colours[0] = RgbQuad{0, 0, 0, 0};
    indexed.colours[1] = RgbQuad{0, 0, 250, 0};
    // Three 8-bit pixels are padded to 4 bytes. Red 255 goes to entry 1, the nearest, and the
    // undrawn pixel beside it to entry 0.
    std::vector<uint8_t> row(4, 0xEE);
    ASSERT_EQ(ReadBitmapBits(d.bitmap, 0, 1, row.data(), &indexed), 1);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 0);

    // Bit count 0 describes the bitmap; null bits only fill the header.
    BitmapInfo describe;
    describe.header.bitCount = 0;
    // No rows are asked for, yet the answer is the bitmap's height, 2. The size is 3 * 4 * 2 = 24
    // bytes.
    EXPECT_EQ(ReadBitmapBits(d.bitmap, 0, 0, nullptr, &describe), 2);
    EXPECT_EQ(describe.header.bitCount, 32);
    EXPECT_EQ(describe.header.sizeImage, 24u);
    EXPECT_EQ(ReadBitmapBits(d.bitmap, 5, 3, row.data(), &indexed), 0);
}

TEST(DrawBitmap, DrawsCallerBitsCountingBottomUpRowsFromTheBottom) {
    // A 2 x 3 bottom-up 8-bit picture: stored rows are bottom, middle, top.
    BitmapInfo info = Info(2, 3, 8);
    info.header.clrUsed = 4;
    info.colours[1] = RgbQuad{0, 0, 255, 0};
    info.colours[2] = RgbQuad{0, 255, 0, 0};
    info.colours[3] = RgbQuad{255, 0, 0, 0};
    // Each stored row is two indexes and two bytes of padding: red at the bottom, then green, then
    // blue.
    const uint8_t bits[12] = {1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0};
    drawtest::Canvas canvas(4, 4, 0);
    // Source rows 0..1 counted from the bottom are the stored rows 0 and 1.
    EXPECT_EQ(DrawBitmapBits(canvas.dc(), 0, 0, 2, 2, 0, 0, 2, 2, bits, info, ColourUsage::Colours, kRopSourceCopy), 2);
    // The chosen rows stay upright: the middle row, green, is drawn above the bottom row, red.
    EXPECT_EQ(canvas.At(0, 0), RgbColour(0, 255, 0));
    EXPECT_EQ(canvas.At(0, 1), RgbColour(255, 0, 0));
    // Stretched to twice the size.
    canvas.Clear(0);
    EXPECT_EQ(DrawBitmapBits(canvas.dc(), 0, 0, 4, 4, 0, 1, 2, 2, bits, info, ColourUsage::Colours, kRopSourceCopy), 2);
    // Source rows 1 and 2 are green and blue, with blue on top. The answer above counts the 2
    // source rows, not the 4 drawn.
    EXPECT_EQ(canvas.At(3, 0), RgbColour(0, 0, 255));
    EXPECT_EQ(canvas.At(3, 3), RgbColour(0, 255, 0));
    // A size field too small for the rows is refused.
    info.header.sizeImage = 8;
    // The whole picture counts, 3 * 4 = 12 bytes, not just the two rows asked for, which would fit
    // in 8.
    EXPECT_EQ(DrawBitmapBits(canvas.dc(), 0, 0, 2, 2, 0, 0, 2, 2, bits, info, ColourUsage::Colours, kRopSourceCopy), 0);
}

TEST(DrawBitmap, TargetDCsCheckTheirPixels) {
    std::vector<uint8_t> pixels(64);
    DrawTarget t;
    t.pixels = pixels.data();
    t.width = 4;
    t.height = 4;
    t.pitch = 16;
    EXPECT_NE(DeleteDeviceContext(NewTargetDC(t)), false);
    DrawTarget narrow = t;
    narrow.pitch = 8; // less than a row of 32-bit pixels
    EXPECT_EQ(NewTargetDC(narrow), nullptr);
    DrawTarget indexed = t;
    indexed.depth = 8;
    EXPECT_EQ(NewTargetDC(indexed), nullptr); // no colour table
    DrawTarget odd = t;
    odd.depth = 12;
    EXPECT_EQ(NewTargetDC(odd), nullptr);

    // A bottom-up target: the top row is the last in memory, pitch negative.
    DrawTarget up = t;
    // Row y starts at 48 - 16 * y, so row 3 is at byte 0 and its first byte is the blue value, 7.
    up.pixels = pixels.data() + 48;
    up.pitch = -16;
    DC* dc = NewTargetDC(up);
    ASSERT_NE(dc, nullptr);
    SetPixelColour(dc, 0, 3, RgbColour(9, 8, 7));
    EXPECT_EQ(pixels[0], 7);
    DrawTarget seen;
    ASSERT_TRUE(DescribePixels(dc, &seen));
    EXPECT_EQ(seen.pitch, -16);
    // The same memory is now read top-down, so the pixel drawn in row 3 appears in row 0.
    EXPECT_TRUE(RetargetDC(dc, t));
    EXPECT_EQ(PixelColour(dc, 0, 0), RgbColour(9, 8, 7));
    // A new target has to pass the same pitch check as at creation.
    EXPECT_FALSE(RetargetDC(dc, narrow));
    DeleteDeviceContext(dc);
}

} // namespace
