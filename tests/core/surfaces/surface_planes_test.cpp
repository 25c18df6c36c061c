/*
 * Checks software surfaces at the level of stored bytes: alpha planes, collision masks, pixel
 * overlap, the fast pixel calls and surfaces laid over packed DIBs. The expected bytes and offsets
 * are worked out by hand, and PutRaw and Raw write and read pixels in stored form, so colour
 * conversion stays out of the way unless it is the thing tested. Tests of the pixel code call the
 * implementation directly. Tests of handle rules, such as origins and empty handles, install an
 * implementation with SetSurfacePrototype first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quillcore/core/surfaces/surface_software.h"
#include "tests/core/surfaces/surface_fixture.h"

namespace {

using surfacetest::MakeSurface;
using surfacetest::PutRaw;
using surfacetest::Raw;
using surfacetest::SurfacePtr;

// ---------------------------------------------------------------------------
// Alpha plane

TEST(AlphaPlane, CreateGivesAZeroedOwnedPlane) {
    auto s = MakeSurface(32, 5, 3);
    uint8_t* rows = s->CreateAlpha();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(s->alphaPitch, 8) << "rows padded to a multiple of 4";
    EXPECT_EQ(s->alphaRowStep, 8);
    EXPECT_TRUE(s->flags & SURFACE_FLAG_OWNS_ALPHA);
    // 24 bytes are the whole plane, 3 rows of 8, so the padding after the 5 pixels must be zero
    // too.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(rows[i], 0);
    // Dirtying a byte tells a fresh plane from the old one handed back. The check below reads
    // through alphaRow0, because rows still points at the plane that was replaced.
    rows[0] = 9;
    EXPECT_NE(s->CreateAlpha(), nullptr);
    EXPECT_EQ(s->alphaRow0[0], 0) << "a new plane replaces the old";
}

TEST(AlphaPlane, AttachDetachAndFree) {
    auto s = MakeSurface(8, 4, 3);
    // 12 bytes a row is more than 4 pixels need, so the pitch must come from the step passed in
    // and not from the width.
    std::vector<uint8_t> plane(12 * 3, 1);
    uint8_t* top = plane.data() + 24; // bottom-up: the top row is the last in memory
    s->AttachAlpha(top, -12);
    EXPECT_EQ(s->alphaRow0, top);
    // With a step of -12 the lowest address is top - 2 * 12, the start of the vector. alphaBuffer
    // holds that address, and alphaPitch holds the step without its sign.
    EXPECT_EQ(s->alphaBuffer, plane.data());
    EXPECT_EQ(s->alphaPitch, 12);
    EXPECT_FALSE(s->flags & SURFACE_FLAG_OWNS_ALPHA);

    int32_t step = 0;
    // Detaching hands back the top row with its signed step, the same pair AttachAlpha takes, so a
    // bottom-up plane can be attached again unchanged.
    EXPECT_EQ(s->DetachAlpha(&step), top);
    EXPECT_EQ(step, -12);
    EXPECT_EQ(s->alphaRow0, nullptr);

    // The vector owns these bytes and frees them itself, so FreeAlpha has to go by the ownership
    // flag, which AttachAlpha leaves clear.
    s->AttachAlpha(plane.data(), 12);
    s->FreeAlpha(); // not owned: forgotten, not freed
    EXPECT_EQ(s->alphaRow0, nullptr);
    EXPECT_EQ(plane[0], 1);
}

TEST(AlphaPlane, CopyIntoMakesThePlaneAndCopiesRows) {
    auto s = MakeSurface(32, 5, 2);
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The surface has no plane yet, so the copy must create one. All 16 bytes arrive, so a row
    // copy is not cut off at the 5 pixels of width.
    s->CopyIntoAlpha(source, 8); // step 8 against a pitch of 8
    ASSERT_NE(s->alphaRow0, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(s->alphaRow0, s->alphaRow0 + 16),
              std::vector<uint8_t>(std::begin(source), std::end(source)));

    // Starting from a zeroed plane makes the bytes that the next copy leaves alone show up as 0.
    s->CreateAlpha();
    // The step is both the distance between source rows and the limit on bytes copied: row 1
    // starts at source[2], so 3 and 4 land at plane offset 8.
    s->CopyIntoAlpha(source, 2); // only two bytes of each row
    EXPECT_EQ(std::vector<uint8_t>(s->alphaRow0, s->alphaRow0 + 16),
              (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}));
    // A step of 0 stands for the pitch of 8, so row 1 starts at source[8] and plane byte 9 is
    // source[9], which is 10.
    s->CopyIntoAlpha(source, 0); // the plane's own step
    EXPECT_EQ(s->alphaRow0[9], 10);
}

TEST(AlphaPlane, SurfaceViewSharesThePlane) {
    cSurfaceHandle handle;
    SetSurfacePrototype(&handle, MakeSurface(32, 3, 2).release());
    EXPECT_EQ(handle.GetAlphaSurface(), nullptr);
    uint8_t* rows = handle.CreateAlpha();
    ASSERT_NE(rows, nullptr);
    // With 3 pixels padded to a pitch of 4, byte 5 is pixel (1, 1), which is where the view is
    // read below.
    rows[5] = 77;
    cSurfaceHandle* view = handle.GetAlphaSurface();
    ASSERT_NE(view, nullptr);
    cSurfaceImplementation* v = view->implementation;
    EXPECT_NE(dynamic_cast<cAlphaBufferSurface*>(v), nullptr);
    EXPECT_EQ(v->depth, 8);
    EXPECT_EQ(v->width, 3);
    EXPECT_EQ(v->height, 2);
    EXPECT_EQ(v->row0, rows);
    EXPECT_EQ(v->pitch, 4);
    EXPECT_EQ(Raw(*v, 1, 1), 77u);
    // The caller frees the view handle. That must leave the plane alone, since the view was laid
    // over memory of the surface.
    FreeSurfaceHandle(view);
    EXPECT_EQ(handle.GetAlphaBits(), rows) << "the plane stays the surface's";
}

TEST(AlphaPlane, EmptyHandlesGetNoPlane) {
    cSurfaceHandle empty;
    uint8_t plane[4] = {};
    EXPECT_EQ(empty.CreateAlpha(), nullptr);
    // These two calls return nothing to check, so HasAlpha afterwards shows that the handle took
    // no plane.
    empty.AttachAlpha(plane, 4);
    empty.CopyIntoAlpha(plane, 4);
    EXPECT_EQ(empty.HasAlpha(), 0);
}

TEST(AlphaPlane, AlphaViewOverABottomUpPlane) {
    std::vector<uint8_t> plane = {1, 2, 0, 0, 3, 4, 0, 0};
    // The view starts at the second memory row and steps back by 4, so (0, 0) reads the 3 and (1,
    // 1) reads the 2 of the first memory row.
    cAlphaBufferSurface view(plane.data() + 4, 2, 2, -4);
    EXPECT_EQ(view.pitch, 4);
    EXPECT_EQ(view.bottomUp, 1);
    EXPECT_EQ(Raw(view, 0, 0), 3u);
    EXPECT_EQ(Raw(view, 1, 1), 2u);
    // A new instance gets rows of its own, running top-down with a positive step even though the
    // view it came from is bottom-up.
    SurfacePtr<> made(view.NewInstance(5, 2));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pitch, 8);
    EXPECT_EQ(made->rowStep, 8);
    EXPECT_EQ(made->depth, 8);
}

// ---------------------------------------------------------------------------
// Collision masks

std::vector<uint8_t> Mask(cSurfaceImplementation& s, uint32_t flags) {
    // With a null buffer BuildCollisionMask just answers the byte count, so the first call sizes
    // the vector and the second fills it. The 0xEE filler exposes bytes that the second call fails
    // to write.
    std::vector<uint8_t> mask(static_cast<size_t>(s.BuildCollisionMask(nullptr, flags)), 0xEE);
    EXPECT_EQ(s.BuildCollisionMask(mask.data(), flags), static_cast<int32_t>(mask.size()));
    return mask;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    // Joins four bytes, lowest first, without relying on alignment or host byte order. The vector
    // must reach at least to at + 3.
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(CollisionMask, LayoutAndBitOrder) {
    auto s = MakeSurface(8, 10, 3);
    PutRaw(*s, 9, 1, 1); // key value 0: only this pixel is solid
    std::vector<uint8_t> mask = Mask(*s, 0);
    ASSERT_EQ(mask.size(), 50u) << "3 rows of 2 bytes after a 44-byte header";
    // The first four words are the header size, the width, the height and the bytes per row.
    EXPECT_EQ(Word(mask, 0), 44u);
    EXPECT_EQ(Word(mask, 4), 10u);
    EXPECT_EQ(Word(mask, 8), 3u);
    EXPECT_EQ(Word(mask, 12), 2u);
    for (size_t i = 16; i < 44; ++i) EXPECT_EQ(mask[i], 0) << i;
    // Row 1 starts 2 bytes into the pixel part, and pixel 9 falls in its second byte, hence index
    // 3 of the six.
    EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 44, mask.end()), (std::vector<uint8_t>{0, 0, 0, 0x02, 0, 0}))
        << "pixel 9 is bit 1 of byte 1, the first pixel in the lowest bit";
}

TEST(CollisionMask, PlatformMaskKeepsSixPixelsPerColumn) {
    auto s = MakeSurface(32, 4, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 4; ++x) PutRaw(*s, x, y, 0x00FFFFFF);
    PutRaw(*s, 3, 0, 0); // column 3 starts one row lower
    // Flag 1 asks for the platform form and 0 for the full one. Even 4 pixels take 2 bytes a row,
    // so row y starts at 44 + 2 * y.
    std::vector<uint8_t> platform = Mask(*s, 1);
    std::vector<uint8_t> full = Mask(*s, 0);
    for (int32_t y = 0; y < 10; ++y) {
        // Columns 0 to 2 are solid from row 0 and keep rows 0 to 5. Column 3 begins at row 1 and
        // keeps rows 1 to 6, so row 0 is 0x07, row 3 is 0x0F and row 6 is 0x08.
        uint8_t expectPlatform = y < 6 ? 0x07 : 0;
        if (y >= 1 && y <= 6) expectPlatform |= 0x08;
        EXPECT_EQ(platform[44 + 2 * y], expectPlatform) << "row " << y;
        EXPECT_EQ(full[44 + 2 * y], y == 0 ? 0x07 : 0x0F) << "row " << y;
    }
}

// What counts as solid, by depth: the key in pixel form, 24 bits by the key's
// bytes, 32 bits by the whole word; an alpha plane decides alone.
TEST(CollisionMask, SolidPixels) {
    struct Case {
        int32_t depth;
        uint32_t key;
        uint32_t pixels[3];
        uint8_t bits;
    };
    // Keys are colours with red in the low byte, while stored pixels have red on top: key
    // 0x00332211 matches pixel 0x112233. At 32 bits 0x01112233 is still solid, because its fourth
    // byte differs from the key's. Pixel 0 equals the key in all four cases.
    const Case cases[] = {
        {8, 0, {0, 1, 255}, 0x06},
        {16, 0x00FF00FF, {0xF81F, 0xF81E, 0}, 0x06},
        {24, 0x00332211, {0x112233, 0x112234, 0x00112233}, 0x02},
        {32, 0x00332211, {0x112233, 0x01112233, 0x112232}, 0x06},
    };
    for (const Case& c : cases) {
        auto s = MakeSurface(c.depth, 3, 1);
        s->SetTransparentColor(c.key);
        for (int32_t x = 0; x < 3; ++x) PutRaw(*s, x, 0, c.pixels[x]);
        EXPECT_EQ(Mask(*s, 0)[44], c.bits) << "depth " << c.depth;

        // The plane is zero except for pixel 0, which the key alone would make blank. A result of
        // 0x01 therefore shows that the key is ignored once a plane exists.
        uint8_t* alpha = s->CreateAlpha();
        alpha[0] = 1;
        EXPECT_EQ(Mask(*s, 0)[44], 0x01) << "depth " << c.depth << " with an alpha plane";
    }
}

// A surface whose pixels are a run image is solid where its copy runs are.
class RunImageSurface : public cBufferSurface {
public:
    // Answering 1 makes BuildCollisionMask read the buffer as runs and not as plain pixel rows.
    int32_t NeedsConversion() override { return 1; }
};

TEST(CollisionMask, RunImageCopyRuns) {
    RunImageSurface s;
    s.SetDepth(8);
    ASSERT_EQ(s.AllocBuffer(6, 24), 1); // room for the block
    // Size, row table {runs at 8, pixels at 12} (from offset 4), runs
    // (skip 2, copy 3, skip 1, copy 0), then three pixels.
    const uint8_t block[] = {19, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 2, 3, 1, 0, 7, 7, 7};
    std::memcpy(s.row0, block, sizeof block);
    // The buffer was allocated for 24 rows and is now declared to be one row of 6 pixels, so the
    // mask has a single row while the memory still holds the 19-byte block.
    s.width = 6;
    s.height = 1;
    // Skip 2 and copy 3 make pixels 2, 3 and 4 solid: 0x04 + 0x08 + 0x10 = 0x1C. The next skip
    // covers pixel 5.
    EXPECT_EQ(Mask(s, 0)[44], 0x1C);

    // This is the low byte of the run offset, 8 until now. At 200 it lies far beyond the 19 bytes
    // the block states as its size.
    s.row0[4] = 200; // a row table pointing outside the block: nothing solid, no overrun
    EXPECT_EQ(Mask(s, 0)[44], 0);
}

// ---------------------------------------------------------------------------
// Overlap

TEST(Overlap, PixelExact) {
    auto a = MakeSurface(32, 4, 4), b = MakeSurface(32, 4, 4);
    PutRaw(*a, 1, 1, 0xFF);
    PutRaw(*b, 2, 2, 0xFF);
    struct Case {
        int32_t bx, by, ax, ay, w, h, answer;
    };
    // The corner in b comes before the corner in a. The two pixels meet when b's corner is one
    // further right and down than a's and the rectangle reaches them, as in the first and fourth
    // cases.
    const Case cases[] = {
        {2, 2, 1, 1, 2, 2, 1},   // the two pixels meet
        {1, 1, 1, 1, 2, 2, 0},   // same place in both: a's pixel over b's blank
        {0, 0, 0, 0, 4, 4, 0},   // aligned whole surfaces miss
        {1, 1, 0, 0, 4, 4, 1},   // b moved by one
        {-1, -1, 0, 0, 4, 4, 0}, // partly outside b: those positions are blank
        {2, 2, 1, 1, 0, 0, 0},   // nothing to compare
    };
    for (const Case& c : cases)
        EXPECT_EQ(a->SurfacesOverlap(b.get(), c.bx, c.by, c.ax, c.ay, c.w, c.h), c.answer)
            << c.bx << "," << c.by << " " << c.ax << "," << c.ay;
}

TEST(Overlap, UncomparableSurfacesCountAsOverlapping) {
    // Nothing solid was drawn in either surface, so a pixel comparison would answer 0. The 1 is
    // the answer for surfaces that cannot be compared.
    auto a = MakeSurface(32, 2, 2), b = MakeSurface(24, 2, 2);
    EXPECT_EQ(a->SurfacesOverlap(b.get(), 0, 0, 0, 0, 2, 2), 1) << "different bytes per pixel";
    cBufferSurface unlocked;
    unlocked.SetDepth(32);
    EXPECT_EQ(a->SurfacesOverlap(&unlocked, 0, 0, 0, 0, 2, 2), 1) << "no buffer to lock";
}

TEST(Overlap, HandlesSubtractTheirOrigins) {
    cSurfaceHandle a, b;
    SetSurfacePrototype(&a, MakeSurface(8, 3, 3).release());
    SetSurfacePrototype(&b, MakeSurface(8, 3, 3).release());
    PutRaw(*a.implementation, 0, 0, 1);
    PutRaw(*b.implementation, 2, 2, 1);
    b.SetOrigin(10, 10);
    // 12 - 10 gives b's pixel (2, 2), which meets a's (0, 0). In the next call 2 - 10 is outside b
    // and so blank; without the subtraction that call would hit.
    EXPECT_EQ(a.SurfacesOverlap(&b, 12, 12, 0, 0, 1, 1), 1);
    EXPECT_EQ(a.SurfacesOverlap(&b, 2, 2, 0, 0, 1, 1), 0);
}

// ---------------------------------------------------------------------------
// Fast pixel forms

TEST(FastPixels, ReadExpandsFieldsToTheTopBits) {
    struct Case {
        int32_t depth;
        uint32_t raw, colour;
    };
    // Narrow fields are shifted up with zeros below, not scaled to 255: 31 becomes 0xF8. In 0x0821
    // the three fields are all 1, giving 8 for red and blue but 4 for the 6-bit green. The fourth
    // byte of a 32-bit pixel is dropped.
    const Case cases[] = {
        {15, 0x7FFF, 0x00F8F8F8}, {15, 0x7C00, 0x000000F8}, {15, 0x001F, 0x00F80000},
        {16, 0xF800, 0x000000F8}, {16, 0x07E0, 0x0000FC00}, {16, 0x0821, 0x00080408},
        {24, 0x010203, 0x00030201}, {32, 0xFF102030, 0x00302010},
    };
    for (const Case& c : cases) {
        cSurfaceHandle handle;
        SetSurfacePrototype(&handle, MakeSurface(c.depth, 2, 2).release());
        handle.SetOrigin(5, 5); // not subtracted
        PutRaw(*handle.implementation, 1, 1, c.raw);
        EXPECT_EQ(handle.GetPixelFast(1, 1), c.colour) << "depth " << c.depth << " raw " << std::hex << c.raw;
        EXPECT_EQ(handle.GetPixelFast(2, 1), 0u) << "outside";
    }
}

TEST(FastPixels, WriteKeepsTheFourthByte) {
    struct Case {
        int32_t depth;
        uint32_t before, colour, after;
    };
    // Writing cuts the low bits off: 0x00FF8040 has red 0x40 >> 3 = 8, green 0x80 >> 2 = 32 and
    // blue 0xFF >> 3 = 31, which pack to 0x441F.
    const Case cases[] = {
        {15, 0, 0x00F8F8F8, 0x7FFF},          {16, 0, 0x00FF8040, 0x441F},
        {24, 0xAAAAAA, 0x00030201, 0x010203}, {32, 0x7F000000, 0x00030201, 0x7F010203},
    };
    for (const Case& c : cases) {
        cSurfaceHandle handle;
        SetSurfacePrototype(&handle, MakeSurface(c.depth, 2, 1).release());
        PutRaw(*handle.implementation, 0, 0, c.before);
        handle.SetPixelFast(0, 0, c.colour);
        // Both positions lie just outside the row of 2 and must write nothing. Pixel 1 is read
        // back as well, to catch a write that spills over from pixel 0.
        handle.SetPixelFast(-1, 0, c.colour);
        handle.SetPixelFast(2, 0, c.colour);
        EXPECT_EQ(Raw(*handle.implementation, 0, 0), c.after) << "depth " << c.depth;
        EXPECT_EQ(Raw(*handle.implementation, 1, 0), 0u);
    }
}

TEST(FastPixels, IndexFormsOnlyOnEightBits) {
    cSurfaceHandle deep;
    SetSurfacePrototype(&deep, MakeSurface(16, 2, 1).release());
    // A 16-bit pixel holds no palette index, so the write is dropped and the read answers 0.
    deep.SetIndexFast(0, 0, 5);
    EXPECT_EQ(Raw(*deep.implementation, 0, 0), 0u);
    EXPECT_EQ(deep.GetIndexFast(0, 0), 0u);

    cSurfaceHandle empty;
    EXPECT_EQ(empty.GetPixelFast(0, 0), 0u);
    // There is no implementation behind this handle, so the call must simply return.
    empty.SetPixelFast(0, 0, 1);
}

// ---------------------------------------------------------------------------
// Surfaces over packed DIBs

struct DibLayout {
    int32_t width, height;
    uint16_t bits;
    uint32_t compression;
    std::vector<uint32_t> extra; // masks or colour table
    // Goes into the header's count of colours used, where 0 stands for the full table of the
    // depth.
    uint32_t used = 0;
};

std::vector<uint8_t> MakeDib(const DibLayout& d) {
    // Builds one block of a 40-byte header, then the masks or colour table, then the pixel rows.
    // Pixel bytes count up from 1, so they are not blank.
    std::vector<uint8_t> b(40, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 40);
    put(4, static_cast<uint32_t>(d.width));
    put(8, static_cast<uint32_t>(d.height));
    b[12] = 1;
    b[14] = static_cast<uint8_t>(d.bits);
    put(16, d.compression);
    put(32, d.used);
    for (uint32_t v : d.extra) {
        b.resize(b.size() + 4);
        put(b.size() - 4, v);
    }
    // A negative width counts as 0 here, so the block stays small while the header still carries
    // the bad value.
    size_t width = d.width < 0 ? 0 : static_cast<size_t>(d.width);
    // Rounds a row up to 4 bytes: 3 pixels of 24 bits give (72 + 31) / 8 = 12, and 3 of 8 bits
    // give 6, cut to 4. A width of 0 gives 0, so a huge height allocates nothing.
    size_t pitch = ((width * d.bits + 31) / 8) & ~size_t{3};
    size_t rows = static_cast<size_t>(d.height < 0 ? -d.height : d.height);
    size_t pixelsAt = b.size();
    b.resize(pixelsAt + pitch * rows);
    for (size_t i = pixelsAt; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i - pixelsAt + 1);
    return b;
}

TEST(DibSurface, AcceptedLayouts) {
    const std::vector<uint32_t> masks555 = {0x7C00, 0x3E0, 0x1F}, masks565 = {0xF800, 0x7E0, 0x1F},
                                masks888 = {0xFF0000, 0xFF00, 0xFF};
    struct Case {
        const char* what;
        DibLayout dib;
        int32_t depth; // 0: refused
        int32_t pitch;
    };
    // The table size moves the pixels: with 0 colours used, 256 entries precede them, with 2 used
    // just two. Field masks are accepted in the listed red, green, blue layouts, and the same
    // 8-8-8 masks in reverse order are refused.
    const Case cases[] = {
        {"8-bit", {3, 2, 8, 0, std::vector<uint32_t>(256, 0)}, 8, 4},
        {"8-bit, 2 colours used", {3, 2, 8, 0, {0, 0}, 2}, 8, 4},
        {"plain 16-bit is 15", {3, 2, 16, 0, {}}, 15, 8},
        {"24-bit", {3, 2, 24, 0, {}}, 24, 12},
        {"32-bit", {3, 2, 32, 0, {}}, 32, 12},
        {"5-5-5 fields", {5, 2, 16, 3, masks555}, 15, 12},
        {"5-6-5 fields", {5, 2, 16, 3, masks565}, 16, 12},
        {"8-8-8 fields", {3, 2, 32, 3, masks888}, 32, 12},
        {"other 16-bit fields", {3, 2, 16, 3, {0xF00, 0xF0, 0xF}}, 0, 0},
        {"other 32-bit fields", {3, 2, 32, 3, {0xFF, 0xFF00, 0xFF0000}}, 0, 0},
        {"fields at 24 bits", {3, 2, 24, 3, masks888}, 0, 0},
        {"run-length compression", {3, 2, 8, 1, std::vector<uint32_t>(256, 0)}, 0, 0},
        {"1-bit", {8, 2, 1, 0, {0, 0xFFFFFF}}, 0, 0},
        {"4-bit", {8, 2, 4, 0, std::vector<uint32_t>(16, 0)}, 0, 0},
        {"48-bit", {1, 1, 48, 0, {}}, 0, 0},
        {"negative width", {-3, 2, 24, 0, {}}, 0, 0},
        // Rows of no pixels: nothing to show, and two billion of them took
        // as many turns of the alpha scan.
        {"no width", {0, INT32_MIN + 124, 32, 0, {}}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dib = MakeDib(c.dib);
        cDIBSurface s(dib.data(), dib.size(), nullptr, 0);
        EXPECT_EQ(s.depth, c.depth) << c.what;
        EXPECT_EQ(s.width, c.depth ? c.dib.width : 0) << c.what;
        EXPECT_EQ(s.pitch, c.pitch) << c.what;
        if (!c.depth) continue;
        // The accepted cases all have 2 rows, stored at the end of the block, so the buffer must
        // start two pitches before that end.
        EXPECT_EQ(s.buffer, dib.data() + dib.size() - static_cast<size_t>(c.pitch) * 2) << c.what;
    }
}

TEST(DibSurface, RowOrderFollowsTheHeightSign) {
    for (int32_t sign : {1, -1}) {
        std::vector<uint8_t> dib = MakeDib({2, 3 * sign, 32, 0, {}});
        cDIBSurface s(dib.data(), dib.size(), nullptr, 0);
        ASSERT_EQ(s.height, 3);
        // A 32-bit DIB without masks or colour table has its pixels right after the 40-byte
        // header.
        uint8_t* pixels = dib.data() + 40;
        if (sign > 0) {
            EXPECT_EQ(s.row0, pixels + 16) << "bottom-up: the top row is stored last";
            EXPECT_EQ(s.rowStep, -8);
            EXPECT_NE(s.bottomUp, 0);
        } else {
            EXPECT_EQ(s.row0, pixels);
            EXPECT_EQ(s.rowStep, 8);
            EXPECT_EQ(s.bottomUp, 0);
        }
    }
}

TEST(DibSurface, ShortBlocksAreRefusedUnlessPixelsComeApart) {
    std::vector<uint8_t> dib = MakeDib({4, 4, 24, 0, {}});
    cDIBSurface shortBlock(dib.data(), dib.size() - 1, nullptr, 0);
    EXPECT_EQ(shortBlock.width, 0);
    cDIBSurface headerOnly(dib.data(), 39, nullptr, 0);
    EXPECT_EQ(headerOnly.width, 0);
    std::vector<uint8_t> pixels(48);
    // The size of 40 covers the header alone. The pixels pointer must lead to 4 rows of 12 bytes,
    // the 48 allocated here.
    cDIBSurface apart(dib.data(), 40, pixels.data(), 0);
    EXPECT_EQ(apart.width, 4);
    EXPECT_EQ(apart.buffer, pixels.data());
    // 0x3FFFFFFF pixels of 3 bytes make about 3.2 billion bytes a row, more than an int32_t can
    // hold.
    dib[4] = 0xFF, dib[5] = 0xFF, dib[6] = 0xFF, dib[7] = 0x3F; // a width whose rows overflow
    cDIBSurface huge(dib.data(), dib.size(), nullptr, 0);
    EXPECT_EQ(huge.width, 0);
}

// The fourth bytes of 32-bit pixels become an alpha plane unless they say
// nothing (all 255, or all 0 as pictures saved without alpha have them).
TEST(DibSurface, AlphaPlaneFromTheFourthBytes) {
    struct Case {
        uint8_t fourth[4];
        bool plane;
    };
    const Case cases[] = {{{255, 255, 255, 255}, false}, {{0, 0, 0, 0}, false}, {{255, 0, 128, 255}, true},
                          {{0, 0, 0, 1}, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> dib = MakeDib({2, -2, 32, 0, {}});
        // The height of -2 stores rows top-down, so fourth byte i belongs to pixel i in reading
        // order. MakeDib's counting bytes are overwritten there.
        for (int i = 0; i < 4; ++i) dib[40 + 4 * i + 3] = c.fourth[i];
        cDIBSurface s(dib.data(), dib.size(), nullptr, 0);
        ASSERT_EQ(s.depth, 32);
        EXPECT_EQ(s.alphaRow0 != nullptr, c.plane) << int(c.fourth[0]) << int(c.fourth[2]);
        if (c.plane) {
            // The plane's rows are padded from 2 to 4 bytes, so the second row starts at index 4.
            EXPECT_EQ((std::vector<uint8_t>{s.alphaRow0[0], s.alphaRow0[1], s.alphaRow0[4], s.alphaRow0[5]}),
                      std::vector<uint8_t>(std::begin(c.fourth), std::end(c.fourth)));
        }
    }
}

TEST(DibSurface, MakesNoInstancesAndKeepsItsDepth) {
    std::vector<uint8_t> dib = MakeDib({2, 2, 24, 0, {}});
    cDIBSurface s(dib.data(), dib.size(), nullptr, 0);
    // The surface lies over the caller's block, so it refuses to make others like itself, to
    // change depth or to allocate, and it stays as it was.
    EXPECT_EQ(s.NewInstance(2, 2), nullptr);
    EXPECT_EQ(s.SetDepth(32), 0);
    EXPECT_EQ(s.AllocBuffer(2, 2), 0);
    EXPECT_EQ(s.depth, 24);
}

} // namespace
