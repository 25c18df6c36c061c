// Pixel work of the software surfaces over the real kernel rows and palettes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/support/library_fixture.h"

namespace {

using surfacetest::MakeSurface;
using surfacetest::PutRaw;
using surfacetest::Raw;
using surfacetest::SurfacePtr;

// 256 distinct colours, black only at entry 0; swapping exchanges entries 1
// and 2.
LogicalPalette TestEntries(bool swap = false) {
    // Builds the palette by value, so a test may alter its own copy freely.
    LogicalPalette p;
    p.count = 256;
    // Red equals the index, which alone makes the entries distinct and keeps 0 the only black one.
    // Green and blue wrap at 256: entry 10 is red 10, green 370 - 256 = 114 and blue 1010 - 768 =
    // 242.
    for (int i = 0; i < 256; ++i)
        p.entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 101), 0};
    // Both versions hold the same colours and differ only in two indexes, so the result of a remap
    // can be told in advance: 1 becomes 2, 2 becomes 1 and the rest stays.
    if (swap) std::swap(p.entries[1], p.entries[2]);
    return p;
}

// Red is the lowest byte, so red 0x10, green 0x20, blue 0x30 gives 0x00302010. The top byte has to
// stay 0, because 0x01 there marks an index instead of a colour. The entry's flags are left out.
uint32_t ColourOf(const PaletteEntry& e) { return e.red | uint32_t{e.green} << 8 | uint32_t{e.blue} << 16; }

class SurfacePixels : public quilltest::LibraryFixture {
protected:
    // An 8-bit surface with the test palette.
    SurfacePtr<cBufferSurface> Paletted(int32_t w, int32_t h, bool swap = false) {
        // The entries are a local that ends with this function, so the surface must have its own
        // copy by then. The check is EXPECT because a fatal ASSERT cannot be used in a function
        // that returns a value.
        auto s = MakeSurface(8, w, h);
        LogicalPalette entries = TestEntries(swap);
        EXPECT_EQ(s->SetPaletteCopy(&entries, 0), 1);
        return s;
    }
};

TEST_F(SurfacePixels, SetDepthEightTakesTheDefaultPalette) {
    cBufferSurface s;
    EXPECT_EQ(s.SetDepth(8), 1);
    ASSERT_NE(s.palette, nullptr);
    EXPECT_EQ(s.palette->palette.count, 256);
    // The kernel pointer has to follow the depth: row 0 serves 8 bits and row 4 serves 32. A stale
    // pointer would treat the pixels as having the wrong size.
    EXPECT_EQ(s.kernels, &BlitKernelTable[0]);
    EXPECT_EQ(s.SetDepth(32), 1);
    EXPECT_EQ(s.kernels, &BlitKernelTable[4]);
    EXPECT_EQ(s.bytesPerPixel, 4);
}

// Only the depths the kernels know are taken, and a buffer keeps the bytes per
// pixel its rows were laid out for: a depth that disagrees is refused and the
// surface left as it was.
TEST_F(SurfacePixels, SetDepthKeepsTheBufferAndTheKernelsInStep) {
    struct Case {
        int32_t from, width, to, answer, depthAfter;
    };
    // A depth takes (depth + 7) / 8 bytes, so 15 and 16 both take 2 and may replace each other,
    // while 8 and 32 take 1 and 4 and may not. Depth 4 also comes to 1 byte but is refused,
    // because the kernels do not know it.
    const Case cases[] = {
        {8, 10, 32, 0, 8},  {32, 10, 8, 0, 32},  {8, 64, 4, 0, 8},  {24, 5, 0, 0, 24},
        {16, 5, 15, 1, 15}, {15, 5, 16, 1, 16},  {32, 5, 32, 1, 32}, {8, 5, 33, 0, 8},
    };
    for (const Case& c : cases) {
        auto s = MakeSurface(c.from, c.width, 4);
        // Stops here if there is no surface, since the lines below dereference it.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->SetDepth(c.to), c.answer) << c.from << " -> " << c.to;
        EXPECT_EQ(s->depth, c.depthAfter);
        EXPECT_EQ(s->bytesPerPixel, (c.depthAfter + 7) / 8);
        // Fills the whole surface as a memory check. If the 10 pixel wide 8-bit surface had taken
        // depth 32, this would write 40 bytes into rows laid out for 10 pixels of one byte.
        EXPECT_EQ(s->FillRect(0, 0, c.width, 4, 0xFFFFFF), 1); // in bounds (ASan)
    }
    cBufferSurface empty;
    for (int32_t depth : {0, 1, 4, 12, 33, -8}) EXPECT_EQ(empty.SetDepth(depth), 0) << depth;
    // The refused calls must not leave a half-set depth behind.
    EXPECT_EQ(empty.depth, 0);
    // Without rows there is nothing to disagree with, so going from 2 to 4 bytes and back to 1 is
    // allowed.
    for (int32_t depth : {8, 15, 16, 24, 32, 8}) EXPECT_EQ(empty.SetDepth(depth), 1) << "no buffer yet";
    cAlphaBufferSurface plane;
    EXPECT_EQ(plane.SetDepth(32), 1) << "no plane yet";
    uint8_t bytes[16] = {};
    // A view over the 16 bytes of the caller, 4 rows of 4. Its pixels take one byte, so 32 bits
    // would run past the array.
    cAlphaBufferSurface over(bytes, 4, 4, 4);
    EXPECT_EQ(over.SetDepth(32), 0);
    EXPECT_EQ(over.bytesPerPixel, 1);
}

// A colour written and read back, per depth: what each pixel form keeps.
TEST_F(SurfacePixels, PixelRoundTrip) {
    struct Case {
        int32_t depth;
        uint32_t colour, back;
    };
    // At 15 bits a channel keeps its top 5 bits, so blue 0xFF comes back as 0xF8 and not 0xFF: the
    // lost bits read as 0. At 16 bits red 0x41 comes back as 0x40 for the same reason. 24 and 32
    // bits keep the colour whole.
    const Case cases[] = {
        {15, 0x00FF8040, 0x00F88040}, {16, 0x00FF8041, 0x00F88040},
        {24, 0x00123456, 0x00123456}, {32, 0x00123456, 0x00123456},
    };
    for (const Case& c : cases) {
        auto s = MakeSurface(c.depth, 4, 4);
        s->SetPixel(2, 1, c.colour);
        uint32_t colour = 0;
        EXPECT_EQ(s->GetPixel(2, 1, &colour), 1);
        EXPECT_EQ(colour, c.back) << "depth " << c.depth;
        EXPECT_EQ(s->GetPixelUnchecked(2, 1), c.back);
    }
    auto s = Paletted(4, 4);
    const LogicalPalette entries = TestEntries();
    // The surface has to look the colour up in its palette, which finds entry 77 because no other
    // entry has red 77.
    s->SetPixel(1, 1, ColourOf(entries.entries[77]));
    uint32_t value = 0;
    EXPECT_EQ(s->GetPixelRaw(1, 1, &value), 1);
    EXPECT_EQ(value, 77u) << "8 bits read the index raw";
    EXPECT_EQ(s->GetPixel(1, 1, &value), 1);
    EXPECT_EQ(value, ColourOf(entries.entries[77])) << "and the entry's colour through GetPixel";
    // An index is cut to its low byte, so 0x1234 stores 0x34.
    s->SetPixelIndex(0, 0, 0x1234);
    EXPECT_EQ(Raw(*s, 0, 0), 0x34u);
    // No lookup takes place here: with 0x01 in the top byte the low byte is stored as it is.
    s->SetPixel(3, 3, 0x01000009); // the colour carries the index
    EXPECT_EQ(Raw(*s, 3, 3), 9u);
}

TEST_F(SurfacePixels, PixelsOutsideTheClipAreLeftAlone) {
    auto s = MakeSurface(32, 4, 4);
    // Leaves columns and rows 1 and 2 inside the clip.
    s->SetClipRect(1, 1, 2, 2);
    uint32_t colour = 0xAB;
    // The points test the clip from several sides: (3, 1) and (1, 3) lie exactly on its excluded
    // right and bottom edges, -1 is negative, and (4, 4) lies outside the buffer, where a write
    // would damage memory.
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 1}, {1, 3}, {-1, 2}, {4, 4}}) {
        s->SetPixel(x, y, 0xFFFFFF);
        s->SetPixelIndex(x, y, 0xFF);
        EXPECT_EQ(s->GetPixel(x, y, &colour), 0);
        EXPECT_EQ(s->GetPixelRaw(x, y, &colour), 0);
    }
    // Eight or more refused reads later the variable still holds its start value.
    EXPECT_EQ(colour, 0xABu);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Raw(*s, x, y), 0u);
    // In spite of the name, a position beyond the surface is caught and reads as 0.
    EXPECT_EQ(s->GetPixelUnchecked(9, 9), 0u) << "outside the surface";
    // Here x counts bytes and not pixels. A row of 4 pixels at 32 bits has bytes 0 to 15, so 16
    // below is the first one past it.
    s->SetByteUnchecked(1, 1, 0x5A);
    EXPECT_EQ(s->GetByteUnchecked(1, 1), 0x5Au);
    EXPECT_EQ(s->GetByteUnchecked(16, 0), 0u) << "past the row";
}

// A fill covers its rectangle cut to the clip and nothing around it.
TEST_F(SurfacePixels, FillRectIsClipped) {
    struct Case {
        int32_t x, y, w, h;
        int32_t answer;
        int32_t left, top, right, bottom; // filled area
    };
    // The second case starts at -2, -3 with size 4 by 5, so it ends at 2, 2 and fills only the
    // corner from 0, 0. A fill that starts on the right edge, or whose size is zero or negative,
    // draws nothing and answers 0. A partly visible one answers 1.
    const Case cases[] = {
        {1, 1, 2, 2, 1, 1, 1, 3, 3}, {-2, -3, 4, 5, 1, 0, 0, 2, 2}, {4, 4, 9, 9, 1, 4, 4, 6, 6},
        {6, 0, 2, 2, 0, 0, 0, 0, 0}, {2, 2, 0, 3, 0, 0, 0, 0, 0},   {2, 2, -1, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto s = MakeSurface(24, 6, 6);
        EXPECT_EQ(s->FillRect(c.x, c.y, c.w, c.h, 0x00010203), c.answer);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                // Right and bottom are exclusive, so the area 0, 0, 0, 0 of the refused cases
                // contains no pixel and the whole surface must still read 0.
                bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // The raw 24-bit value has red and blue the other way round from the colour, so
                // 0x00010203 is stored as 0x030201.
                EXPECT_EQ(Raw(*s, x, y), in ? 0x030201u : 0u) << x << "," << y << " of fill " << c.x << "," << c.y;
            }
    }
    auto s = MakeSurface(32, 4, 4);
    s->SetClipRect(1, 1, 2, 2);
    // The request is larger than the clip and is cut to it, which still counts as success.
    EXPECT_EQ(s->FillRect(0, 0, 4, 4, 0x00FFFFFF), 1);
    EXPECT_EQ(Raw(*s, 0, 0), 0u);
    EXPECT_EQ(Raw(*s, 2, 2), 0xFFFFFFu);
}

TEST_F(SurfacePixels, EightBitFillsTakeIndexes) {
    auto s = Paletted(4, 2);
    const LogicalPalette entries = TestEntries();
    // A plain colour is looked up in the palette, whereas the next fill carries its index in the
    // colour and skips the lookup.
    EXPECT_EQ(s->FillRect(0, 0, 2, 2, ColourOf(entries.entries[200])), 1);
    EXPECT_EQ(Raw(*s, 1, 1), 200u);
    EXPECT_EQ(s->FillRect(2, 0, 1, 1, 0x01000011), 1);
    EXPECT_EQ(Raw(*s, 2, 0), 0x11u);
    // Only the low byte of 0x1F7 is kept, as with SetPixelIndex.
    EXPECT_EQ(s->FillRectIndex(3, 0, 1, 2, 0x1F7), 1);
    EXPECT_EQ(Raw(*s, 3, 1), 0xF7u);
}

// The alpha plane stays through fills and moves with the mirrors.
TEST_F(SurfacePixels, AlphaPlaneFollowsMirrorsNotFills) {
    auto s = MakeSurface(32, 3, 2);
    uint8_t* alpha = s->CreateAlpha();
    // The plane is 3 wide with rows 4 bytes apart, so the fourth byte of a row is padding and must
    // stay where it is.
    const uint8_t plane[] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::memcpy(alpha, plane, sizeof plane);
    for (int32_t i = 0; i < 6; ++i) PutRaw(*s, i % 3, i / 3, static_cast<uint32_t>(10 + i));

    EXPECT_EQ(s->FillRect(0, 0, 3, 2, 0x00FFFFFF), 1);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 8), std::vector<uint8_t>(plane, plane + 8));
    // The fill has turned the pixels white, so the numbers 10 to 15 are put back to make the
    // mirrors visible.
    for (int32_t i = 0; i < 6; ++i) PutRaw(*s, i % 3, i / 3, static_cast<uint32_t>(10 + i));

    EXPECT_EQ(s->ReverseX(0, 0, 3, 2), 1);
    EXPECT_EQ((std::vector<uint32_t>{Raw(*s, 0, 0), Raw(*s, 1, 0), Raw(*s, 2, 0), Raw(*s, 0, 1)}),
              (std::vector<uint32_t>{12, 11, 10, 15}));
    // Rows turn within their width of 3. Mirroring the full step of 4 would have given 0, 3, 2, 1
    // and moved the padding to the front.
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 8), (std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 0}));

    // Works on the result of ReverseX, so the row that now starts with 15 moves to the top and the
    // one starting with 12 goes below it.
    EXPECT_EQ(s->ReverseY(0, 0, 3, 2), 1);
    EXPECT_EQ(Raw(*s, 0, 0), 15u);
    EXPECT_EQ(Raw(*s, 0, 1), 12u);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 8), (std::vector<uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST_F(SurfacePixels, MirrorEdgeCases) {
    auto s = MakeSurface(8, 4, 4);
    PutRaw(*s, 1, 0, 7);
    // Having nothing to move is still a success. An answer of 0 is kept for rectangles that miss
    // the surface.
    EXPECT_EQ(s->ReverseX(1, 0, 1, 4), 1) << "one pixel wide: nothing to do";
    EXPECT_EQ(s->ReverseY(0, 2, 4, 1), 1) << "one row high: nothing to do";
    EXPECT_EQ(Raw(*s, 1, 0), 7u);
    EXPECT_EQ(s->ReverseX(4, 0, 3, 3), 0) << "misses the surface";
    EXPECT_EQ(s->ReverseY(-5, -5, 3, 3), 0);
    // Columns -2 to 1 are cut to 0 and 1 before the mirror, so the 7 moves from column 1 to column
    // 0. Mirrored around the uncut rectangle it would have landed on column -2 and been lost.
    EXPECT_EQ(s->ReverseX(-2, 0, 4, 1), 1) << "clipped to columns 0 and 1";
    EXPECT_EQ(Raw(*s, 0, 0), 7u);
    EXPECT_EQ(Raw(*s, 1, 0), 0u);
}

TEST_F(SurfacePixels, ReadBlocks) {
    auto s = MakeSurface(32, 3, 3);
    // Gives the rows 1 2 3, 4 5 6 and 7 8 9. This has to come before SetClipRect, which would keep
    // SetPixel from writing row 0.
    for (int32_t i = 0; i < 9; ++i) s->SetPixel(i % 3, i / 3, static_cast<uint32_t>(i + 1));
    s->SetTransparentColor(0x00ABCDEF);
    s->SetClipRect(0, 1, 3, 2);

    // Rows above the clip give the key; the rest reads the pixels.
    std::vector<uint32_t> clamped(6, 0);
    // Reads columns 1 and 2 of rows -1, 0 and 1, one row after another. The first two rows lie
    // above the clip and give the key, and row 1 gives 5 and 6.
    s->ReadBlockClamped(1, -1, 2, 3, clamped.data());
    const uint32_t k = 0x00ABCDEF;
    EXPECT_EQ(clamped, (std::vector<uint32_t>{k, k, k, k, 5, 6}));

    // Positions outside the clip read its nearest edge pixel.
    std::vector<uint32_t> block(4, 0);
    // Columns 2 and 3 are pulled to 2 and rows 0 and 1 to 1, so the four reads land on the same
    // pixel, which holds 6.
    s->ReadBlock(2, 0, 2, 2, block.data());
    EXPECT_EQ(block, (std::vector<uint32_t>{6, 6, 6, 6}));
    s->ResetClip();
    s->ReadBlock(0, 0, 2, 2, block.data());
    EXPECT_EQ(block, (std::vector<uint32_t>{1, 2, 4, 5}));
}

TEST_F(SurfacePixels, TransparencyTestsOnPixelsOrAlpha) {
    auto s = MakeSurface(16, 2, 2);
    // The pixels start at 0, which counts as transparent here.
    EXPECT_EQ(s->IsFullyTransparent(), 1);
    EXPECT_EQ(s->IsOpaque(), 0);
    PutRaw(*s, 1, 1, 5);
    // One opaque pixel among transparent ones makes both tests answer 0, so neither answer can be
    // taken as the opposite of the other.
    EXPECT_EQ(s->IsFullyTransparent(), 0);
    EXPECT_EQ(s->IsOpaque(), 0);
    for (int32_t i = 0; i < 4; ++i) PutRaw(*s, i % 2, i / 2, 5);
    EXPECT_EQ(s->IsOpaque(), 1);

    // The new plane overrules the pixels, which were opaque a moment ago.
    uint8_t* alpha = s->CreateAlpha(); // all zero: the plane decides
    EXPECT_EQ(s->IsFullyTransparent(), 1);
    EXPECT_EQ(s->IsOpaque(), 0);
    // Indexes 4 and 5 are the second row, because the rows of the plane are 4 bytes apart though
    // only 2 are used.
    alpha[0] = alpha[1] = alpha[4] = alpha[5] = 255;
    EXPECT_EQ(s->IsOpaque(), 1);

    cBufferSurface unlocked;
    unlocked.SetDepth(32);
    // The size is set by hand and no buffer is allocated. The tests must notice the missing rows
    // before they walk over a 2 by 2 area.
    unlocked.width = unlocked.height = 2;
    EXPECT_EQ(unlocked.IsFullyTransparent(), 0);
    EXPECT_EQ(unlocked.ReplaceColor(1, 2), 0);
}

TEST_F(SurfacePixels, ReplaceColor) {
    auto s = MakeSurface(24, 3, 1);
    PutRaw(*s, 0, 0, 0x030201);
    PutRaw(*s, 2, 0, 0x030201);
    // The new colour comes first and the old one second. The old 0x00010203 matches raw 0x030201,
    // and 0x00AABBCC is stored as 0xCCBBAA.
    EXPECT_EQ(s->ReplaceColor(0x00AABBCC, 0x00010203), 1);
    EXPECT_EQ((std::vector<uint32_t>{Raw(*s, 0, 0), Raw(*s, 1, 0), Raw(*s, 2, 0)}),
              (std::vector<uint32_t>{0xCCBBAA, 0, 0xCCBBAA}));

    auto p = Paletted(2, 1);
    const LogicalPalette entries = TestEntries();
    PutRaw(*p, 1, 0, 40);
    // On 8 bits both colours are turned into indexes first, so pixels with index 40 become 41 and
    // index 0 is left.
    EXPECT_EQ(p->ReplaceColor(ColourOf(entries.entries[41]), ColourOf(entries.entries[40])), 1);
    EXPECT_EQ(Raw(*p, 1, 0), 41u);
    EXPECT_EQ(Raw(*p, 0, 0), 0u);
}

TEST_F(SurfacePixels, OpaqueBox) {
    auto s = MakeSurface(32, 5, 4);
    SurfaceRect box{9, 9, 9, 9};
    // The answer is 1 even when nothing is opaque. A caller has to recognise the reversed box,
    // where left 4 is greater than right 1, before using it as a rectangle.
    EXPECT_EQ(s->GetOpaqueBox(&box), 1);
    EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{4, 3, 1, 1}))
        << "nothing opaque";
    PutRaw(*s, 1, 2, 1);
    PutRaw(*s, 3, 1, 1);
    // The opaque pixels are (1, 2) and (3, 1). Right and bottom lie one past them, at 3 + 1 = 4
    // and 2 + 1 = 3.
    EXPECT_EQ(s->GetOpaqueBox(&box), 1);
    EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{1, 1, 4, 3}));
    // An alpha of 1 is enough to count as opaque for the box. The two coloured pixels have alpha 0
    // and no longer matter.
    s->CreateAlpha()[0] = 1; // the plane decides: only (0, 0)
    EXPECT_EQ(s->GetOpaqueBox(&box), 1);
    EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{0, 0, 1, 1}));

    auto small = MakeSurface(32, 2, 2);
    EXPECT_EQ(small->GetOpaqueBox(&box), 0) << "2 x 2 and smaller have no box";
}

// A buffer surface whose blit copies same-depth pixels and the alpha plane,
// standing in for the blit dispatcher.
class CopyingSurface : public cBufferSurface {
public:
    // Gives back the same class, so that a surface made from this one also has the copying blit
    // below. The depth is set before the buffer is allocated, because rows are laid out for the
    // depth. The caller owns the result.
    cSurfaceImplementation* NewInstance(int32_t w, int32_t h) override {
        auto* made = new CopyingSurface();
        made->SetDepth(depth);
        made->AllocBuffer(w, h);
        return made;
    }
    // Does no clipping or conversion: the rectangle must lie inside both surfaces and the depths
    // must match. The unnamed parameters are ignored.
    int32_t Blit(cSurfaceImplementation* d, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h,
                 int32_t, uint32_t, uintptr_t, uint32_t flags) override {
        BlitKernel_Copy(d->Fields(), dx, dy, Fields(), sx, sy, w, h);
        // The test order matters: the destination gets a plane only if flag 2 is set and the
        // source has one. Rows are then copied with the step of their own plane, as the two
        // widths, and so the steps, may differ.
        if ((flags & 2) && alphaRow0 && d->CreateAlpha())
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(d->alphaRow0 + (dy + y) * d->alphaRowStep + dx, alphaRow0 + (sy + y) * alphaRowStep + sx,
                            static_cast<size_t>(w));
        return 1;
    }
};

TEST_F(SurfacePixels, CropToOpaqueBox) {
    cSurfaceHandle handle;
    auto* s = new CopyingSurface();
    s->SetDepth(32);
    s->AllocBuffer(5, 5);
    // The test needs known zeros, so it clears the rows itself and does not count on what
    // AllocBuffer leaves in them.
    std::memset(s->row0, 0, static_cast<size_t>(s->pitch) * 5);
    // From here on the handle owns s, while the test goes on writing through the raw pointer until
    // the crop replaces it.
    SetSurfacePrototype(&handle, s);
    EXPECT_EQ(handle.CropToOpaqueBox(), 0) << "nothing opaque";
    // The value tells where a pixel came from: 23 is row 2, column 3.
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 1; x < 4; ++x) PutRaw(*s, x, y, static_cast<uint32_t>(y * 10 + x));
    s->CreateAlpha();
    // The plane decides the box.
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 1; x < 4; ++x) s->alphaRow0[y * s->alphaRowStep + x] = static_cast<uint8_t>(100 + x);

    SurfaceRect box{};
    EXPECT_EQ(handle.CropToOpaqueBox(&box), 1);
    EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{1, 1, 4, 4}));
    cSurfaceImplementation* cropped = handle.implementation;
    // Only the address of s is used now. The handle has changed its surface, so s must not be
    // dereferenced any more.
    ASSERT_NE(cropped, s);
    EXPECT_EQ(cropped->width, 3);
    EXPECT_EQ(cropped->height, 3);
    // The box started at (1, 1), so the old pixel 11 is now at (0, 0) and 33 at (2, 2).
    EXPECT_EQ(Raw(*cropped, 0, 0), 11u);
    EXPECT_EQ(Raw(*cropped, 2, 2), 33u);
    ASSERT_NE(cropped->alphaRow0, nullptr);
    // Column 2 was column 3 before the crop, hence 100 + 3. The blit above copies alpha only with
    // flag 2, so the crop has to ask for it.
    EXPECT_EQ(cropped->alphaRow0[2], 103);
    EXPECT_EQ(handle.CropToOpaqueBox(), 0) << "the box is now the whole surface";
}

// ---------------------------------------------------------------------------
// Palettes

TEST_F(SurfacePixels, SetPaletteRemapsOnlyWithFlagOne) {
    for (int32_t flag : {1, 2, 0}) {
        auto s = Paletted(3, 1);
        PutRaw(*s, 0, 0, 1);
        PutRaw(*s, 1, 0, 2);
        PutRaw(*s, 2, 0, 3);
        LogicalPalette swapped = TestEntries(true);
        // Takes a reference of its own, which Palette_Release gives back at the end of the round.
        PaletteRecord* other = Palette_GetShared(&swapped);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(s->SetPalette(other, flag), 1);
        // The surface uses the record it was given and makes no copy, whichever flag was passed.
        EXPECT_EQ(s->palette, other);
        std::vector<uint32_t> pixels = {Raw(*s, 0, 0), Raw(*s, 1, 0), Raw(*s, 2, 0)};
        if (flag == 1)
            EXPECT_EQ(pixels, (std::vector<uint32_t>{2, 1, 3})) << "the same colours, new indexes";
        else
            EXPECT_EQ(pixels, (std::vector<uint32_t>{1, 2, 3})) << "flag " << flag;
        // The surface still points to the record at this moment, so this may drop only the
        // reference of the test.
        Palette_Release(other);
    }
}

TEST_F(SurfacePixels, PaletteEntriesAndColours) {
    auto s = Paletted(1, 1);
    const LogicalPalette entries = TestEntries();
    std::vector<PaletteEntry> out(10, PaletteEntry{9, 9, 9, 9});
    // Entries 250 to 255 exist, which makes 6, yet the answer is 10. A caller cannot learn from it
    // how many entries were filled in.
    EXPECT_EQ(s->GetPaletteEntries(out.data(), 250, 10), 10) << "answers the count asked";
    EXPECT_EQ(out[5].red, 255);
    EXPECT_EQ(out[6].red, 9) << "only six entries copied";
    // Without a target and with count 0 the call asks for the size of the palette.
    EXPECT_EQ(s->GetPaletteEntries(nullptr, 0, 0), 256);
    // The first entry just past the palette is not beyond it: nothing to
    // copy, and the count asked is the answer; one further is refused.
    out.assign(10, PaletteEntry{9, 9, 9, 9});
    EXPECT_EQ(s->GetPaletteEntries(out.data(), 256, 1), 1);
    EXPECT_EQ(out[0].red, 9);
    EXPECT_EQ(s->GetPaletteEntries(out.data(), 257, 1), 0);
    EXPECT_EQ(s->GetPaletteColor(100), ColourOf(entries.entries[100]));
    // An index out of range reads as 0, the same as black, so the answer alone does not show the
    // error.
    EXPECT_EQ(s->GetPaletteColor(256), 0u);
    EXPECT_EQ(s->GetPaletteColor(-1), 0u);
    EXPECT_EQ(s->GetNearestIndex(ColourOf(entries.entries[33])), 33);
    LogicalPalette copy;
    EXPECT_EQ(s->GetLogPalette(&copy), 256);
    EXPECT_EQ(copy.version, 0x300);
    EXPECT_EQ(copy.entries[7].green, entries.entries[7].green);

    cBufferSurface bare;
    // Sets the depth without a palette, unlike SetDepth(8), which brings the default one.
    bare.SetDepthFields(8);
    EXPECT_EQ(bare.GetPaletteDarkIndex(), 4) << "no palette";
    EXPECT_EQ(bare.GetNearestIndex(0xFFFFFF), 0);
    auto deep = MakeSurface(32, 1, 1);
    // A 32-bit surface has no palette to ask, so the queries answer 0 and the setter refuses.
    EXPECT_EQ(deep->GetPaletteEntries(nullptr, 0, 0), 0);
    EXPECT_EQ(deep->GetPaletteDarkIndex(), 0);
    EXPECT_EQ(deep->SetPaletteCopy(&entries, 0), 0);
}

TEST_F(SurfacePixels, EightBitKeyIsTheNearestEntry) {
    auto s = Paletted(1, 1);
    const LogicalPalette entries = TestEntries();
    // Entry 150 has blue 15150 mod 256 = 46, and flipping the lowest bit makes it 47. No entry has
    // this exact colour, so the nearest one must be found.
    uint32_t near = ColourOf(entries.entries[150]) ^ 0x010000; // off by one in blue
    s->SetTransparentColor(near);
    EXPECT_EQ(s->GetTransparentValue(), 150u);
    // The key reads back as the colour of the chosen entry, not as the one passed in.
    EXPECT_EQ(s->GetTransparentColor(), ColourOf(entries.entries[150]));
}

TEST_F(SurfacePixels, RemapTable) {
    LogicalPalette a = TestEntries(), b = TestEntries(true);
    PaletteRecord* pa = Palette_GetShared(&a);
    PaletteRecord* pb = Palette_GetShared(&b);
    LogicalPalette flagged = a;
    // The two palettes now differ only in the flags of one entry, which must not count as a
    // difference in colour.
    flagged.entries[9].flags = 4;
    PaletteRecord* pf = Palette_GetShared(&flagged);
    uint8_t table[256];
    EXPECT_EQ(Palette_BuildRemapTable(table, pa, pf, 1), 0) << "same colours, flags aside";
    // The table is indexed with an entry of the first palette and gives the place of that colour
    // in the second. ASSERT is needed because a failed call leaves the local table uninitialised
    // for the checks below.
    ASSERT_EQ(Palette_BuildRemapTable(table, pa, pb, 1), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[2], 1);
    EXPECT_EQ(table[3], 3);
    EXPECT_EQ(Palette_BuildRemapTable(nullptr, pa, pb, 1), 0);
    for (PaletteRecord* p : {pa, pb, pf}) Palette_Release(p);
}

TEST_F(SurfacePixels, RemapPixelsAndToAnotherPalette) {
    auto s = Paletted(2, 1);
    PutRaw(*s, 0, 0, 1);
    PutRaw(*s, 1, 0, 2);
    uint8_t table[256];
    // Reverses the indexes, so that pixel 1 must become 255 - 1 = 254.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    s->RemapPixels(table);
    EXPECT_EQ(Raw(*s, 0, 0), 254u);

    cSurfaceHandle from, to;
    // release() gives up the smart pointer's ownership, since the handle takes the surface over.
    SetSurfacePrototype(&from, Paletted(2, 1).release());
    SetSurfacePrototype(&to, Paletted(1, 1, true).release());
    PutRaw(*from.implementation, 0, 0, 1);
    PutRaw(*from.implementation, 1, 0, 7);
    // Only the pixel indexes are rewritten for the other palette. The surface does not take that
    // palette on, as the last check shows.
    from.RemapToSurfacePalette(&to);
    EXPECT_EQ(Raw(*from.implementation, 0, 0), 2u) << "entry 1's colour is entry 2 of the other palette";
    EXPECT_EQ(Raw(*from.implementation, 1, 0), 7u);
    EXPECT_NE(from.implementation->palette, to.implementation->palette) << "the palette stays";
}

// Palette members on deeper surfaces fail with the palette error, which stays
// through later successes until Reset.
TEST_F(SurfacePixels, PaletteErrorOnDeepSurfaces) {
    cSurfaceHandle handle;
    SetSurfacePrototype(&handle, MakeSurface(32, 2, 2).release());
    LogicalPalette entries = TestEntries();
    EXPECT_EQ(handle.SetPaletteCopy(&entries, 0), 0);
    EXPECT_EQ(handle.GetError(), uint32_t{QERR_PALETTE});
    // A success must not wipe out the earlier error, so a caller can make several calls and ask
    // once afterwards.
    EXPECT_EQ(handle.FillRect(0, 0, 2, 2, 1), 1);
    EXPECT_EQ(handle.GetError(), uint32_t{QERR_PALETTE});
    handle.Reset();
    EXPECT_EQ(handle.GetError(), 0u);

    SetSurfacePrototype(&handle, Paletted(2, 2).release());
    EXPECT_EQ(handle.SetPaletteFromHPALETTE(nullptr, 0), 1) << "no palette object: all black";
    EXPECT_EQ(handle.GetError(), 0u);
    EXPECT_EQ(handle.GetPaletteColor(0), 0u);
    // A black entry other than 0 becomes 8, the value AvoidBlackColour also gives for 0.
    EXPECT_EQ(handle.GetPaletteColor(5), 8u) << "black stays at entry 0 only";
}

TEST_F(SurfacePixels, AlphaViewsAreGrey) {
    std::vector<uint8_t> plane(8, 0);
    cAlphaBufferSurface view(plane.data(), 4, 2, 4);
    ASSERT_NE(view.palette, nullptr);
    // In the grey palette an index is its own brightness: 200 is 0xC8 in the three channels, and
    // 0x64 finds index 100.
    EXPECT_EQ(view.GetPaletteColor(200), 0x00C8C8C8u);
    EXPECT_EQ(view.GetNearestIndex(0x00646464), 100);
    view.SetPixel(1, 1, 0x00505050);
    // The view writes straight into the caller's bytes. Row 1, column 1 with a step of 4 is byte
    // 5, and grey 0x50 is stored as index 0x50.
    EXPECT_EQ(plane[5], 0x50);
    cAlphaBufferSurface other(plane.data(), 4, 2, 4);
    EXPECT_EQ(other.palette, view.palette) << "one shared grey palette";
}

TEST_F(SurfacePixels, DibColourTableBecomesThePalette) {
    // Room for a 40 byte header, two colours of 4 bytes and one row of 4 pixels at one byte. The
    // header fields are little-endian, so for small values only the lowest byte is set.
    std::vector<uint8_t> dib(40 + 8 + 4, 0);
    dib[0] = 40;
    dib[4] = 4;  // width
    dib[8] = 1;  // height
    dib[12] = 1; // planes
    dib[14] = 8; // bits
    // The count fixes where the pixels start: 40 + 2 * 4 = 48. With 0 here an 8-bit bitmap would
    // mean a full table of 256 colours.
    dib[32] = 2; // colours used
    const uint8_t table[] = {0x30, 0x20, 0x10, 0, 0xCC, 0xBB, 0xAA, 0}; // blue, green, red, reserved
    std::memcpy(dib.data() + 40, table, sizeof table);
    // The first pixel uses the second colour, so that a wrong pixel offset would not go unnoticed.
    dib[48] = 1;
    cDIBSurface s(dib.data(), dib.size(), nullptr, 1);
    ASSERT_EQ(s.depth, 8);
    ASSERT_NE(s.palette, nullptr);
    // The table stores blue first, while a colour value has red lowest, so the bytes 30 20 10
    // become 0x00302010.
    EXPECT_EQ(s.GetPaletteColor(0), 0x00302010u);
    EXPECT_EQ(s.GetPaletteColor(1), 0x00CCBBAAu);
    EXPECT_EQ(s.GetPaletteColor(2), 8u) << "entries past the table are black (kept off entry 0's colour)";
    uint32_t colour = 0;
    EXPECT_EQ(s.GetPixel(0, 0, &colour), 1);
    EXPECT_EQ(colour, 0x00CCBBAAu);

    // The same bitmap with a last argument of 0 gets no palette, so the table is taken over only
    // on request.
    cDIBSurface plain(dib.data(), dib.size(), nullptr, 0);
    EXPECT_EQ(plain.palette, nullptr);
}

} // namespace
