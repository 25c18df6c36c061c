/*
 * Tests the pixel surfaces that live in plain memory: how their blocks are sized, cleared,
 * replaced and refused, and how the clip, the transparent colour and pixel files behave on top of
 * them. The tests get a surface from MakeSurface, call it, and read its public fields directly, so
 * a renamed or reinterpreted field shows up here first. Further surfaces come from NewInstance,
 * which keeps the depth of the surface it is called on. Where a cSurfaceHandle holds a surface, it
 * arrives through SetSurfacePrototype, and a smart pointer must release() it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using surfacetest::MakeSurface;
using surfacetest::PutRaw;
using surfacetest::Raw;
using surfacetest::SurfacePtr;

// Rows are padded to 32 bits; 15-bit pixels take 16 bits.
TEST(SoftwareSurface, BufferPitch) {
    struct Case {
        int32_t depth, width, pitch, bytesPerPixel;
    };
    // The widths are odd so that the padding shows: 3 pixels of 24 bits are 9 bytes and take 12,
    // and 1 pixel takes 3 bytes and pads to 4. Only 32-bit rows come out even without padding, as
    // with 5 pixels in 20 bytes.
    const Case cases[] = {{8, 3, 4, 1},  {15, 3, 8, 2},  {16, 3, 8, 2},  {24, 3, 12, 3},
                          {32, 3, 12, 4}, {8, 1, 4, 1},  {24, 1, 4, 3},  {32, 5, 20, 4}};
    for (const Case& c : cases) {
        auto s = MakeSurface(c.depth, c.width, 2);
        ASSERT_TRUE(s) << c.depth;
        EXPECT_EQ(s->pitch, c.pitch) << "depth " << c.depth << " width " << c.width;
        EXPECT_EQ(s->rowStep, c.pitch);
        EXPECT_EQ(s->bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->row0) % 8, 0u) << "first row aligned to 8";

        // A surface made from another works out its own pitch from the new width and the inherited
        // depth, and its clip covers the whole new area.
        SurfacePtr<> made(s->NewInstance(c.width, 5));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->pitch, c.pitch);
        EXPECT_EQ(made->height, 5);
        EXPECT_EQ(made->depth, c.depth);
        EXPECT_EQ(made->clipRight, c.width);
        EXPECT_EQ(made->clipBottom, 5);
    }
}

// The colour is 0x00BBGGRR. At 16 bits red 0x40 becomes 8 in the top five bits (0x4000), green
// 0x80 becomes 0x20 in the middle six (0x0400) and blue 0xFF becomes 0x1F, together 0x441F. The
// stored colour drops the bits lost on the way, so blue reads back as 0xF8. The alpha plane is not
// inherited.
TEST(SoftwareSurface, NewInstanceKeepsDepthAndKey) {
    auto s = MakeSurface(16, 4, 4);
    s->SetTransparentColor(0x00FF8040);
    SurfacePtr<> made(s->NewInstance(2, 3));
    ASSERT_TRUE(made);
    EXPECT_EQ(dynamic_cast<cBufferSurface*>(made.get()) != nullptr, true);
    EXPECT_EQ(made->transparentValue, 0x441Fu);
    EXPECT_EQ(made->transparentColour, 0x00F88040u);
    EXPECT_EQ(made->kernels, s->kernels);
    EXPECT_EQ(made->alphaRow0, nullptr);
}

// Sizes whose block cannot be allocated are refused, never wrapped, and the
// surface keeps what it had.
TEST(SoftwareSurface, OversizedOrFailedBuffersAreRefused) {
    auto s = MakeSurface(32, 4, 4);
    uint8_t* before = s->row0;
    struct Case {
        int32_t width, height;
    };
    // At 4 bytes a pixel these go wrong in different ways: 0x10000 x 0x10000 is 2^34 bytes, which
    // would wrap to 0 in 32 bits; a row of 1 << 29 pixels is 2^31 bytes, one more than INT32_MAX;
    // 30000 x 30000 is 3.6 billion bytes, which fits unsigned 32 bits but not signed.
    const Case cases[] = {{-1, 4}, {4, -1}, {INT32_MAX, 1}, {0x10000, 0x10000}, {1 << 29, 2}, {30000, 30000}};
    for (const Case& c : cases) {
        EXPECT_EQ(s->AllocBuffer(c.width, c.height), 0) << c.width << "x" << c.height;
        EXPECT_EQ(s->NewInstance(c.width, c.height), nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(s->width, 4);
        EXPECT_EQ(s->row0, before);
    }
    // An 8x8 surface is a valid size, so here the refusal comes from the allocator and not from
    // the size check. The old width must survive this path too, which means the old block may be
    // given up only once the new one exists. The closing call with 0 ends the forced failures for
    // the tests that follow.
    MemTest_FailAllocations(2);
    EXPECT_EQ(s->AllocBuffer(8, 8), 0);
    EXPECT_EQ(s->width, 4);
    MemTest_FailAllocations(2);
    EXPECT_EQ(s->NewInstance(8, 8), nullptr);
    MemTest_FailAllocations(0);

    cAlphaBufferSurface alpha;
    alpha.SetDepthFields(8);
    // One byte per pixel at depth 8 makes this 2^32 bytes, again a product that 32-bit arithmetic
    // would turn into 0.
    EXPECT_EQ(alpha.NewInstance(1 << 30, 4), nullptr);
}

// A new memory surface shows no leftover memory: its pixels (and the padding
// of its rows) read zero, as the platform's own bitmaps do, whichever way it
// is made, also where the block of a freed surface of the same size held
// other bytes.
TEST(SoftwareSurface, NewBuffersAreZeroFilled) {
    // A width of 37 leaves padding at three of the depths: 37 bytes pad to 40, 74 to 76 and 111 to
    // 112, while 148 needs none.
    constexpr int32_t kWidth = 37, kHeight = 19;
    // Each road makes a surface held by a heap handle; the first is spoiled
    // and freed, the second must read zero.
    auto spoilAndCheck = [](const char* road, const std::function<cSurfaceHandle*()>& make) {
        SCOPED_TRACE(road);
        // An ASSERT that fails in here returns from the lambda alone, so the remaining roads and
        // depths are still tried.
        for (int round = 0; round < 2; ++round) {
            cSurfaceHandle* handle = make();
            ASSERT_NE(handle, nullptr);
            cSurfaceImplementation* s = handle->implementation;
            ASSERT_TRUE(handle->IsValid());
            ASSERT_NE(s->row0, nullptr);
            // Pitch times height takes in the row padding, which width times pixel size would
            // miss. Counting up from row0 is right because these surfaces have a positive row
            // step.
            const size_t bytes = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->height);
            if (round == 1) {
                size_t nonZero = 0;
                for (size_t i = 0; i < bytes; ++i) nonZero += s->row0[i] != 0;
                EXPECT_EQ(nonZero, 0u) << "of " << bytes << " bytes";
            }
            std::memset(s->row0, 0xA5, bytes);   // what the next one must not show
            FreeSurfaceHandle(handle);
        }
    };
    // Passes a null surface on as a null handle, so a failed creation is reported by the ASSERT_NE
    // in spoilAndCheck instead of crashing here.
    auto held = [](cSurfaceImplementation* made) {
        cSurfaceHandle* handle = made ? NewSurfaceHandle() : nullptr;
        if (handle) SetSurfacePrototype(handle, made);
        return handle;
    };
    for (int32_t depth : {8, 16, 24, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        spoilAndCheck("AllocBuffer", [&] {
            auto* s = new cBufferSurface();
            s->SetDepth(depth);
            // If the block is refused, the comma expression deletes the surface before it yields
            // null, so the failing road does not leak it.
            return held(s->AllocBuffer(kWidth, kHeight) ? s : (s->Delete(), nullptr));
        });
        // The prototype can be 1x1 because NewInstance takes the size from its arguments and just
        // the depth from the prototype.
        auto prototype = MakeSurface(depth, 1, 1);
        spoilAndCheck("NewInstance", [&] { return held(prototype->NewInstance(kWidth, kHeight)); });
        // The road every caller takes: a handle made from a screen prototype.
        cSurfaceHandle* screen = CreateScreenPrototype(depth, nullptr);
        ASSERT_NE(screen, nullptr);
        spoilAndCheck("handle", [&] {
            cSurfaceHandle* handle = NewSurfaceHandle();
            if (handle) handle->Create(kWidth, kHeight, screen);
            return handle;
        });
        // The prototype has to outlive both rounds of the lambda above, which creates from it each
        // time.
        DeleteScreenPrototype(screen);
    }
    cAlphaBufferSurface alpha;
    alpha.SetDepthFields(8);
    spoilAndCheck("alpha plane", [&] { return held(alpha.NewInstance(kWidth, kHeight)); });
}

// A copy that cannot be made leaves the handle empty with the memory error.
TEST(SoftwareSurface, HandleReportsRefusedSizes) {
    // The request is 70000 x 70000 x 4 bytes, about 19.6 billion. CloneFrom gives no result to
    // test, so a caller learns of the refusal through IsValid and GetError.
    cSurfaceHandle source, target;
    SetSurfacePrototype(&source, MakeSurface(32, 2, 2).release());
    target.CloneFrom(&source, 70000, 70000);
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.GetError(), uint32_t{QERR_MEMORY});
}

TEST(SoftwareSurface, AllocBufferReplacesTheBlockAndFreesAnOwnedPlane) {
    auto s = MakeSurface(8, 4, 4);
    ASSERT_NE(s->CreateAlpha(), nullptr);
    // Narrows the clip to one pixel, so that the full 6x3 clip expected below can only come from a
    // reset in AllocBuffer.
    s->SetClipRect(1, 1, 1, 1);
    ASSERT_EQ(s->AllocBuffer(6, 3), 1);
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->height, 3);
    EXPECT_EQ(s->pitch, 8);
    EXPECT_EQ(s->clipLeft, 0);
    EXPECT_EQ(s->clipRight, 6);
    EXPECT_EQ(s->clipBottom, 3);
    EXPECT_EQ(s->alphaRow0, nullptr);
}

// The clip always lies inside the surface.
TEST(SoftwareSurface, ClipRectangles) {
    struct Case {
        int32_t x, y, w, h;
        int32_t left, top, right, bottom;
    };
    // Edges are worked out first and then clamped: x -3 with width 5 ends at 2, so the clip runs
    // from 0 to 2. The two rows with INT32_MAX and INT32_MIN need the sum done without 32-bit
    // overflow; INT32_MAX + INT32_MAX must still land at 10 and not turn negative.
    const Case cases[] = {
        {0, 0, 10, 8, 0, 0, 10, 8},            // whole
        {-3, -2, 5, 4, 0, 0, 2, 2},            // negative origin
        {7, 6, 10, 10, 7, 6, 10, 8},           // partly outside
        {2, 3, 0, 0, 2, 3, 2, 3},              // empty
        {20, 20, 5, 5, 10, 8, 10, 8},          // wholly outside
        {-20, -20, 5, 5, 0, 0, 0, 0},          // wholly before
        {5, 5, -3, -3, 5, 5, 5, 5},            // negative size
        {INT32_MAX, 1, INT32_MAX, 1, 10, 1, 10, 2},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 0, 0},
    };
    auto s = MakeSurface(8, 10, 8);
    for (const Case& c : cases) {
        s->SetClipRect(c.x, c.y, c.w, c.h);
        EXPECT_EQ((std::vector<int32_t>{s->clipLeft, s->clipTop, s->clipRight, s->clipBottom}),
                  (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}))
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        int32_t x, y, w, h;
        // The fields hold exclusive right and bottom edges, while GetClipRect answers widths and
        // heights: the row with edges 7, 6, 10, 8 reads back as 7, 6, 3, 2.
        s->GetClipRect(&x, &y, &w, &h);
        EXPECT_EQ((std::vector<int32_t>{x, y, w, h}),
                  (std::vector<int32_t>{c.left, c.top, c.right - c.left, c.bottom - c.top}));
    }
    s->ResetClip();
    EXPECT_EQ((std::vector<int32_t>{s->clipLeft, s->clipTop, s->clipRight, s->clipBottom}),
              (std::vector<int32_t>{0, 0, 10, 8}));
}

// The view takes depth, key and row direction from the source but has neither a block nor an alpha
// plane, even though the source has both. Its pitch of 24 is 7 pixels of 3 bytes, 21, padded to 32
// bits.
TEST(SoftwareSurface, InitViewCopiesTheShapeNotThePixels) {
    auto s = MakeSurface(24, 4, 4);
    s->SetTransparentColor(0x00010203);
    s->bottomUp = 1;
    s->CreateAlpha();
    cBufferSurface view;
    EXPECT_EQ(view.InitView(s.get(), 7, 2, 24), 1);
    EXPECT_EQ(view.width, 7);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.clipRight, 7);
    EXPECT_EQ(view.depth, 24);
    EXPECT_EQ(view.depthClass, 3);
    EXPECT_EQ(view.bytesPerPixel, 3);
    EXPECT_EQ(view.transparentValue, s->transparentValue);
    EXPECT_EQ(view.pitch, 24);
    EXPECT_EQ(view.rowStep, -24) << "bottom-up rows step backwards";
    EXPECT_EQ(view.buffer, nullptr);
    EXPECT_EQ(view.alphaRow0, nullptr);
    int32_t w, h, d;
    EXPECT_EQ(view.GetSizeAndDepth(&w, &h, &d), 1);
    EXPECT_EQ((std::vector<int32_t>{w, h, d}), (std::vector<int32_t>{7, 2, 24}));
}

// The key in pixel form; the colour keeps what the form can hold.
TEST(SoftwareSurface, TransparentColorForms) {
    struct Case {
        int32_t depth;
        uint32_t colour, value, stored;
    };
    // At 15 bits green has five bits, so 0x80 becomes 0x10 and the value is 0x2000 + 0x200 + 0x1F
    // = 0x221F. In the 0x00070307 row every channel is smaller than one step of the 16-bit form,
    // so the key collapses to black. At 24 and 32 bits red and blue change places and nothing is
    // lost.
    const Case cases[] = {
        {15, 0x00FF8040, 0x221F, 0x00F88040}, {16, 0x00FF8040, 0x441F, 0x00F88040},
        {16, 0x00070307, 0x0000, 0x00000000}, {24, 0x00FF8040, 0x4080FF, 0x00FF8040},
        {32, 0x00FF8040, 0x4080FF, 0x00FF8040}, {32, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto s = MakeSurface(c.depth, 1, 1);
        s->SetTransparentColor(0x123456); // replaced below
        s->SetTransparentColor(c.colour);
        EXPECT_EQ(s->GetTransparentValue(), c.value) << c.depth << " " << std::hex << c.colour;
        EXPECT_EQ(s->GetTransparentColor(), c.stored) << c.depth << " " << std::hex << c.colour;
    }
}

TEST(SoftwareSurface, HandleTransparentColorSwitchesTransparency) {
    cSurfaceHandle handle;
    SetSurfacePrototype(&handle, MakeSurface(32, 1, 1).release());
    handle.SetTransparentColor(0x00FFFFFF);
    EXPECT_EQ(handle.GetTransparentValue(), 0xFFFFFFu);
    handle.SetTransparentColor(0xFFFFFFFF); // transparency off: the key stays
    EXPECT_EQ(handle.GetTransparentColor(), 0x00FFFFFFu);
}

TEST(SoftwareSurface, PixelsToAndFromFiles) {
    quilltest::ScratchDir dir;
    auto s = MakeSurface(24, 5, 3);
    // The multiples of 0x10203 run from 1 to 15 and no byte carries into the next, so every pixel
    // differs and a shifted row or swapped byte would be noticed.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) PutRaw(*s, x, y, static_cast<uint32_t>(0x10203 * (y * 5 + x + 1)));
    int file = File_CreateA(dir.File("pixels").c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(s->SavePixels(file), 1);
    File_Close(file);
    // Rows are written with their padding: 5 pixels of 3 bytes are 15, stored as 16, three times.
    EXPECT_EQ(quilltest::ReadWholeFile(dir.File("pixels")).size(), 16u * 3);

    auto t = MakeSurface(24, 5, 3);
    file = File_OpenA(dir.File("pixels").c_str(), 0);
    EXPECT_EQ(t->LoadPixels(file), 1);
    EXPECT_EQ(t->LoadPixels(file), 0) << "the file is used up";
    File_Close(file);
    // Compared after the failed second load, so this also shows that a load at the end of the file
    // leaves the pixels as they were.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Raw(*t, x, y), Raw(*s, x, y));

    cAlphaBufferSurface alpha;
    EXPECT_EQ(alpha.LoadPixels(file), 0);
    // AllocBuffer on an alpha surface answers 0 even for 2x2, although its NewInstance does make
    // planes, as the zero-fill test shows.
    EXPECT_EQ(alpha.AllocBuffer(2, 2), 0);
}

} // namespace
