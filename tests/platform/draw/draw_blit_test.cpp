/*
 * Draws copies with Blit and StretchBlit and compares the resulting pixels, from depth conversion
 * and raster operations to clipping, mirroring, overlap and extreme coordinates. A source or
 * destination is either a Surface, a bitmap of a chosen depth selected into a memory DC, or a
 * Canvas, 32-bit test memory with a guard band. Colours go into a Surface through its DC because
 * the pixel layout depends on the depth, while Canvas pixels can be set and compared as raw words.
 * Raw words have red in the high byte and Colour has it in the low byte, so values cross between
 * the two through ToRaw and FromRaw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/draw/draw.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace plat;
using drawtest::Canvas;

// Colours with every channel a multiple of 8 survive 5:5:5 and 5:6:5.
const Colour kColours[] = {RgbColour(0, 0, 0),   RgbColour(248, 248, 248), RgbColour(248, 0, 0),
                           RgbColour(0, 248, 0), RgbColour(0, 0, 248),     RgbColour(128, 64, 32)};

// A memory DC over a new bitmap of a depth; indexed depths get kColours as
// their table (the rest black).
class Surface {
public:
    // Builds header, masks and table first, then the bitmap, then the DC that selects it. With
    // bottomUp false the height goes in negative, the DIB convention for rows stored from the top
    // down.
    Surface(int depth, int width, int height, bool bottomUp = true) {
        BitmapInfo info;
        info.header.width = width;
        info.header.height = bottomUp ? height : -height;
        // Depths 15 and 16 share a bit count of 16. Without masks such a bitmap is 5:5:5, and the
        // masks set below make it 5:6:5.
        info.header.bitCount = static_cast<uint16_t>(depth == 15 ? 16 : depth);
        if (depth == 16) {
            info.header.compression = kBitmapBitFields;
            info.masks[0] = 0xF800;
            info.masks[1] = 0x7E0;
            info.masks[2] = 0x1F;
        }
        // Colour holds blue in bits 16 to 23 and RgbQuad lists blue first, hence the shifts by 16,
        // 8 and 0: RgbColour(128, 64, 32) becomes {32, 64, 128, 0}.
        for (int i = 0; i < 6; ++i) {
            Colour c = kColours[i];
            info.colours[i] = RgbQuad{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
        }
        bitmap_ = NewDibSection(nullptr, info, ColourUsage::Colours, &bits_);
        dc_ = NewMemoryDC(nullptr);
        // The bitmap that was selected before is kept so that the destructor can put it back.
        old_ = Select(dc_, bitmap_);
    }
    // The order matters: the bitmap leaves the DC first, so neither is deleted while the DC still
    // uses the test's bitmap.
    ~Surface() {
        Select(dc_, old_);
        DeleteDeviceContext(dc_);
        DeleteBitmap(bitmap_);
    }
    DC* dc() const { return dc_; }
    uint8_t* bits() const { return bits_; }
    Bitmap* bitmap() const { return bitmap_; }

private:
    Bitmap* bitmap_ = nullptr;
    Bitmap* old_ = nullptr;
    DC* dc_ = nullptr;
    // Points into the bitmap's own pixel memory, so it is valid until DeleteBitmap and is not
    // freed separately.
    uint8_t* bits_ = nullptr;
};

// Runs 36 pairs, including each depth to itself. The six colours were chosen to come through each
// of these depths unchanged, so exact equality can be asked for.
TEST(DrawBlit, CopiesBetweenEveryPairOfDepths) {
    const int depths[] = {4, 8, 15, 16, 24, 32};
    for (int from : depths) {
        for (int to : depths) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // The source is stored top-down and the destination bottom-up, so the copy has to
            // reconcile opposite row orders. Starting at column 1 also puts a 4-bit destination in
            // the middle of a byte.
            Surface src(from, 6, 2, false), dst(to, 8, 3);
            for (int i = 0; i < 6; ++i) {
                SetPixelColour(src.dc(), i, 0, kColours[i]);
                // Row 1 holds the colours in reverse, so swapped rows or mirrored columns would
                // show up as wrong colours.
                SetPixelColour(src.dc(), 5 - i, 1, kColours[i]);
            }
            ASSERT_TRUE(Blit(dst.dc(), 1, 1, 6, 2, src.dc(), 0, 0, kRopSourceCopy));
            for (int i = 0; i < 6; ++i) {
                // Source column i lands at 1 + i. In the reversed row, colour i sits at source
                // column 5 - i and therefore at 6 - i.
                EXPECT_EQ(PixelColour(dst.dc(), 1 + i, 1), kColours[i]);
                EXPECT_EQ(PixelColour(dst.dc(), 6 - i, 2), kColours[i]);
            }
            EXPECT_EQ(PixelColour(dst.dc(), 0, 1), 0u); // untouched
            EXPECT_EQ(PixelColour(dst.dc(), 7, 2), 0u);
        }
    }
}

TEST(DrawBlit, MonochromeTakesTheNearestOfBlackAndWhite) {
    Surface mono(1, 8, 1, false);
    // The canvas starts black, so pixels 2 to 7 must come out as zero bits.
    Canvas colour(8, 1, 0);
    colour.Raw(0, 0) = Canvas::ToRaw(RgbColour(200, 200, 200));
    colour.Raw(1, 0) = Canvas::ToRaw(RgbColour(40, 40, 40));
    // Without a table the monochrome bitmap's entries are black and black:
    // give it black and white first.
    RgbQuad bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    SetColourTable(mono.dc(), 0, 2, bw);
    ASSERT_TRUE(Blit(mono.dc(), 0, 0, 8, 1, colour.dc(), 0, 0, kRopSourceCopy));
    // The leftmost pixel is the highest bit of the byte. The light grey at column 0 becomes white,
    // index 1, and the dark grey and the black pixels become index 0, which gives 0x80.
    EXPECT_EQ(mono.bits()[0], 0x80);
    // The background is neither black nor white, so both values checked below must have been
    // written by the copy.
    Canvas back(8, 1, RgbColour(1, 2, 3));
    ASSERT_TRUE(Blit(back.dc(), 0, 0, 8, 1, mono.dc(), 0, 0, kRopSourceCopy));
    EXPECT_EQ(back.At(0, 0), 0xFFFFFFu & RgbColour(255, 255, 255));
    EXPECT_EQ(back.At(1, 0), 0u);
}

TEST(DrawBlit, RasterOperationsCombinePatternSourceAndDestination) {
    // The operands are raw 0x00RRGGBB words, and s works out to 0xC030A0. The complements in the
    // table also set the top byte, which is why the comparison masks the expected value to 24
    // bits.
    const uint32_t s = 0x00F0F0F0 & 0x00CC33AA, d = 0x005A5AA5, p = 0x00123456;
    struct Case {
        uint32_t rop;
        uint32_t expected;
    } cases[] = {
        {kRopSourceCopy, s},          {kRopSourceAnd, s & d},       {kRopSourcePaint, s | d},
        {kRopSourceInvert, s ^ d},    {kRopSourceErase, s & ~d},    {kRopNotSourceCopy, ~s},
        {kRopNotSourceErase, ~(s | d)}, {kRopMergePaint, ~s | d},   {kRopDestInvert, ~d},
        {kRopPatternCopy, p},         {kRopPatternInvert, p ^ d},   {kRopMergeCopy, p & s},
        {kRopPatternPaint, p | ~s | d}, {kRopBlackness, 0},         {kRopWhiteness, 0xFFFFFF},
        {0x00CC0020u, s}, // the low word of a raster operation is not read
    };
    // Fresh canvases for each case keep one result from feeding the next. The destination starts
    // with 0xAB in its fourth byte so that a change to it can be seen.
    for (const Case& c : cases) {
        Canvas src(2, 1), dst(2, 1);
        src.Raw(0, 0) = s;
        dst.Raw(0, 0) = d | 0xAB000000;
        // The brush takes a Colour, so the raw pattern value has its red and blue bytes swapped
        // first.
        Brush* brush = NewSolidBrush(Canvas::FromRaw(p));
        Brush* old = Select(dst.dc(), brush);
        ASSERT_TRUE(Blit(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, c.rop)) << std::hex << c.rop;
        // A plain copy between 32-bit pixels carries the source's fourth byte (0).
        uint32_t fourth = (c.rop >> 16 & 0xFF) == 0xCC ? 0 : 0xAB000000;
        // For kRopSourceInvert, 0xC030A0 ^ 0x5A5AA5 is 0x9A6A05, and with the destination's own
        // fourth byte the word must be 0xAB9A6A05.
        EXPECT_EQ(dst.Raw(0, 0), (c.expected & 0xFFFFFF) | fourth) << std::hex << c.rop;
        Select(dst.dc(), old);
        DeleteBrush(brush);
    }
}

TEST(DrawBlit, PatternOnlyOperationsNeedNoSource) {
    Canvas dst(4, 4, RgbColour(10, 20, 30));
    // A null source DC is accepted because inverting reads nothing but the destination.
    EXPECT_TRUE(Blit(dst.dc(), 1, 1, 2, 2, nullptr, 0, 0, kRopDestInvert));
    // Each channel is complemented: 255 - 10, 255 - 20 and 255 - 30.
    EXPECT_EQ(dst.At(1, 1), RgbColour(245, 235, 225));
    EXPECT_EQ(dst.At(0, 0), RgbColour(10, 20, 30));
    // The same null source makes the call fail once the operation has to read source pixels.
    EXPECT_FALSE(Blit(dst.dc(), 0, 0, 1, 1, nullptr, 0, 0, kRopSourceCopy));
    // The null brush draws nothing through a pattern operation.
    Brush* old = Select(dst.dc(), StockBrush(StockBrushKind::Null));
    EXPECT_TRUE(Blit(dst.dc(), 0, 0, 4, 4, nullptr, 0, 0, kRopPatternCopy));
    EXPECT_EQ(dst.At(0, 0), RgbColour(10, 20, 30));
    Select(dst.dc(), StockBrush(StockBrushKind::Black));
    EXPECT_TRUE(Blit(dst.dc(), 0, 0, 4, 4, nullptr, 0, 0, kRopPatternCopy));
    EXPECT_EQ(dst.Count(0), 16);
    Select(dst.dc(), old);
}

TEST(DrawBlit, ClipAndOriginsPlaceTheCopy) {
    Canvas src(8, 8, RgbColour(255, 0, 0));
    Canvas dst(20, 20, 0);
    // Destination: window origin (10, 5) moves logical (12, 7) to device (2, 2);
    // the clip keeps device columns 0-4 only.
    SetWindowOrigin(dst.dc(), 10, 5);
    Region* clip = NewRectRegion(0, 0, 5, 20);
    SelectClip(dst.dc(), clip);
    // The region can go as soon as it is selected: the copy below is still clipped, so the DC does
    // not depend on the caller's handle.
    DeleteRegion(clip);
    // Source: viewport origin (2, 2) moves logical (-2, -2) to device (0, 0).
    SetViewportOrigin(src.dc(), 2, 2);
    // Raw addresses canvas memory directly, so (0, 0) is the device pixel whatever origin the DC
    // has.
    src.Raw(0, 0) = Canvas::ToRaw(RgbColour(0, 255, 0));
    ASSERT_TRUE(Blit(dst.dc(), 12, 7, 6, 6, src.dc(), -2, -2, kRopSourceCopy));
    EXPECT_EQ(dst.At(2, 2), RgbColour(0, 255, 0));
    // Unclipped, the 6 by 6 copy would cover (2, 2)-(8, 8). The clip ends at column 5, which
    // leaves columns 2 to 4 and six rows.
    EXPECT_EQ(dst.InkBox(0), (Rect{2, 2, 5, 8}));
    EXPECT_EQ(dst.Count(RgbColour(255, 0, 0)), 3 * 6 - 1);
    EXPECT_TRUE(dst.GuardIntact());
}

TEST(DrawBlit, PartsOutsideTheSourceAreLeftAlone) {
    Canvas src(4, 4, RgbColour(255, 0, 0));
    Canvas dst(10, 10, 0);
    // Source (0, 0) falls on destination (3, 2), so the 4 by 4 source covers (3, 2)-(7, 6) and the
    // rest of the request has no source pixels.
    ASSERT_TRUE(Blit(dst.dc(), 0, 0, 10, 10, src.dc(), -3, -2, kRopSourceCopy));
    EXPECT_EQ(dst.InkBox(0), (Rect{3, 2, 7, 6}));
    // The first copy left (0, 0) black, so the red found there next must come from this stretch,
    // whose source rectangle runs past the 4 by 4 canvas.
    ASSERT_TRUE(StretchBlit(dst.dc(), 0, 0, 10, 10, src.dc(), 2, 2, 4, 4, kRopSourceCopy));
    EXPECT_EQ(dst.At(0, 0), RgbColour(255, 0, 0)); // source (2, 2)
    EXPECT_TRUE(dst.GuardIntact());
}

// Destination pixel x samples the source at (x + 0.5) * sw / w, rounded down. For 3 from 4 the
// positions are 0.67, 2 and 3.33, hence pixels 0, 2 and 3 with the values 10, 30 and 40.
TEST(DrawBlit, StretchesByPixelCentresAndMirrors) {
    Canvas src(4, 1, 0);
    // Red values 10, 20, 30 and 40 identify which source pixel each result came from.
    for (int x = 0; x < 4; ++x) src.Raw(x, 0) = Canvas::ToRaw(RgbColour(uint8_t(x * 10 + 10), 0, 0));
    auto row = [](const Canvas& c, int n) {
        std::vector<int> r;
        for (int x = 0; x < n; ++x) r.push_back(int(c.At(x, 0) & 0xFF));
        return r;
    };
    struct Case {
        int w, sw;
        std::vector<int> expected;
    } cases[] = {
        {8, 4, {10, 10, 20, 20, 30, 30, 40, 40}}, // enlarge
        {2, 4, {20, 40}},                         // reduce: centres of pixels 1 and 3
        {-4, 4, {40, 30, 20, 10}},                // mirrored destination
        {4, -4, {40, 30, 20, 10}},                // mirrored source
        {-4, -4, {10, 20, 30, 40}},               // both: not mirrored
        {3, 4, {10, 30, 40}},
    };
    for (const Case& c : cases) {
        Canvas dst(8, 1, 0);
        // A negative width extends to the left of its start, so the start moves to the right edge.
        // A width of -4 from x = 4 covers columns 0 to 3, and the row can be read from column 0 in
        // each case.
        int x = c.w < 0 ? -c.w : 0, sx = c.sw < 0 ? 4 : 0;
        ASSERT_TRUE(StretchBlit(dst.dc(), x, 0, c.w, 1, src.dc(), sx, 0, c.sw, 1, kRopSourceCopy));
        EXPECT_EQ(row(dst, int(c.expected.size())), c.expected) << c.w << " from " << c.sw;
    }
    Canvas dst(2, 2, 0);
    // An empty source is an error, whereas an empty destination in the next call succeeds.
    EXPECT_FALSE(StretchBlit(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 0, 1, kRopSourceCopy));
    EXPECT_TRUE(StretchBlit(dst.dc(), 0, 0, 0, 2, src.dc(), 0, 0, 1, 1, kRopSourceCopy));
}

// Doubling a 2 by 2 source turns each of its pixels into a 2 by 2 block.
TEST(DrawBlit, StretchingBetweenDepthsConvertsColours) {
    Surface src(8, 2, 2), dst(16, 4, 4);
    SetPixelColour(src.dc(), 0, 0, kColours[2]);
    SetPixelColour(src.dc(), 1, 1, kColours[5]);
    ASSERT_TRUE(StretchBlit(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, kRopSourceCopy));
    EXPECT_EQ(PixelColour(dst.dc(), 1, 1), kColours[2]);
    EXPECT_EQ(PixelColour(dst.dc(), 2, 2), kColours[5]);
    // This pixel comes from source (1, 0), which was not set and is still black.
    EXPECT_EQ(PixelColour(dst.dc(), 3, 0), 0u);
}

TEST(DrawBlit, OverlappingCopiesWithinOneBitmapMoveWholeRows) {
    // The value y * 10 + x names the position a pixel started from, so a moved pixel can be traced
    // back.
    Canvas c(3, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) c.Raw(x, y) = uint32_t(y * 10 + x);
    // Down and right by one.
    ASSERT_TRUE(Blit(c.dc(), 1, 1, 2, 4, c.dc(), 0, 0, kRopSourceCopy));
    // The result must be as if the source had been read in full before writing. Pixel (2, 2) must
    // be 11, the old value of (1, 1); copying the top row first would find 0 there, already moved
    // from (0, 0).
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 3; ++x) EXPECT_EQ(c.Raw(x, y), uint32_t((y - 1) * 10 + x - 1)) << x << "," << y;
    // Up by two.
    ASSERT_TRUE(Blit(c.dc(), 0, 0, 3, 3, c.dc(), 0, 2, kRopSourceCopy));
    // These values follow from the first copy: it left 10 at (1, 2) and 31 at (2, 4), and moving
    // up by two brings them here.
    EXPECT_EQ(c.Raw(1, 0), uint32_t(10));
    EXPECT_EQ(c.Raw(2, 2), uint32_t(31));
}

TEST(DrawBlit, FourthBytesTravelOnlyWithPlainSameFormatCopies) {
    Canvas src(1, 1), dst(1, 1);
    src.Raw(0, 0) = 0x7F102030;
    dst.Raw(0, 0) = 0x01000000;
    Blit(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, kRopSourceCopy);
    // Between two 32-bit bitmaps the whole word is copied, including 0x7F.
    EXPECT_EQ(dst.Raw(0, 0), 0x7F102030u);
    Surface s24(24, 1, 1);
    SetPixelColour(s24.dc(), 0, 0, RgbColour(1, 2, 3));
    dst.Raw(0, 0) = 0x01000000;
    Blit(dst.dc(), 0, 0, 1, 1, s24.dc(), 0, 0, kRopSourceCopy);
    // The 24-bit source has no fourth byte, so the destination keeps its 0x01 and takes 0x010203
    // as the colour.
    EXPECT_EQ(dst.Raw(0, 0), 0x01010203u);
}

} // namespace

namespace {

// Most of these calls have no expected picture. What counts is that they return and, at the end,
// that the guard band round the canvas is unchanged.
TEST(DrawBlit, ExtremeValuesNeitherOverflowNorStray) {
    // lo has no positive counterpart in 32 bits, and adding a size to hi leaves the range, so
    // negating or adding such values needs wider arithmetic.
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    Canvas src(8, 8, RgbColour(255, 0, 0));
    Canvas dst(16, 16, 0);
    EXPECT_TRUE(Blit(dst.dc(), lo, lo, hi, hi, src.dc(), lo, hi, kRopSourceCopy));
    EXPECT_TRUE(StretchBlit(dst.dc(), hi, 0, lo, 16, src.dc(), 0, 0, 8, 8, kRopSourceCopy));
    EXPECT_TRUE(StretchBlit(dst.dc(), 0, 0, 16, 16, src.dc(), lo, lo, hi, lo, kRopSourceCopy));
    EXPECT_TRUE(StretchBlit(dst.dc(), 0, 0, 16, 16, src.dc(), 0, 0, 1, 1, kRopSourceInvert));
    // With these origins logical (lo, hi) maps to device (hi, lo), far outside the canvas, and the
    // right edge of a copy placed there no longer fits in 32 bits.
    SetWindowOrigin(dst.dc(), lo, hi);
    SetViewportOrigin(dst.dc(), hi, lo);
    EXPECT_TRUE(Blit(dst.dc(), lo, hi, 16, 16, src.dc(), 0, 0, kRopSourceCopy));
    IntersectClip(dst.dc(), lo, lo, hi, hi);
    Rect box;
    GetClipBox(dst.dc(), &box);
    SetPixelColour(dst.dc(), hi, lo, 0);
    MoveTo(dst.dc(), lo, lo);
    LineTo(dst.dc(), hi, hi);
    DrawEllipse(dst.dc(), lo, lo, hi, hi);
    DrawRectangle(dst.dc(), hi, hi, lo, lo);
    FillRectWith(dst.dc(), Rect{lo, lo, hi, hi}, StockBrush(StockBrushKind::Grey));
    Rect text{lo, lo, hi, hi};
    TextBoxParams params;
    params.leftMargin = hi;
    params.rightMargin = lo;
    params.tabLength = hi;
    DrawTextBox(dst.dc(), u"a\tb c d", &text, kTextExpandTabs | kTextWordBreak, &params);
    // The rectangle is passed by pointer, so it is set again before the measuring call.
    text = Rect{lo, lo, hi, hi};
    DrawTextBox(dst.dc(), u"a\tb", &text, kTextCalcRect | kTextExpandTabs, &params);
    SetTextAlign(dst.dc(), kAlignUpdatePosition | kAlignRight);
    DrawTextAt(dst.dc(), 0, 0, kTextOutOpaque | kTextOutClipped, &text, u"xyz");
    EXPECT_TRUE(dst.GuardIntact());
}

} // namespace
