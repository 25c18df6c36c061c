/*
 * Tests cSurfaceHandle, which owns one implementation and passes calls on to it. Install puts a
 * RecordingSurface into a handle; the surface writes slot calls and their arguments to a static
 * log, and the tests compare that text or read the handle's fields and answers. An empty handle
 * holds the shared NullSurface() instead of a null pointer. The log outlives single surfaces, so
 * where setup could add entries a test clears it just before the call it examines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/surfaces/surface.h"
#include "tests/core/surfaces/surface_recorder.h"

namespace {

using surfacetest::Install;
using surfacetest::RecordingSurface;

class SurfaceHandle : public ::testing::Test {
protected:
    void SetUp() override { RecordingSurface::log.clear(); }
    // Runs after the test body has returned, so the body's local handles are already destroyed.
    // The count is static: one leaked surface keeps it above 0 and fails the fixture's later tests
    // too, so start from the first failure.
    void TearDown() override { EXPECT_EQ(RecordingSurface::live, 0) << "a surface leaked or was deleted twice"; }
    static const std::vector<std::string>& Log() { return RecordingSurface::log; }
    static std::string P(const void* p) { return RecordingSurface::P(p); }
};

TEST_F(SurfaceHandle, FreshHandleIsOnTheNullSurface) {
    // The null surface lets these members run on an empty handle without a null check. IsPaletted
    // answers 1 here, so it cannot tell whether a surface is present; IsValid can.
    cSurfaceHandle handle;
    EXPECT_EQ(handle.implementation, NullSurface());
    EXPECT_EQ(handle.GetImplementation(), NullSurface());
    EXPECT_EQ(handle.IsValid(), 0);
    EXPECT_EQ(handle.originX, 0);
    EXPECT_EQ(handle.originY, 0);
    EXPECT_EQ(handle.GetError(), 0u);
    EXPECT_EQ(handle.GetWidth(), 0);
    EXPECT_EQ(handle.GetType(), 0);
    EXPECT_EQ(handle.IsPaletted(), 1) << "depth 0 counts as paletted";
}

// Destruction tells the implementation to forget this handle's callbacks
// (slot 100 with 0, the handle, 0), then deletes it through slot 1.
TEST_F(SurfaceHandle, DestructorRemovesCallbacksThenDeletes) {
    std::string handleAddress;
    {
        cSurfaceHandle handle;
        Install(handle, 4, 4);
        // Saved as text because the handle no longer exists when the expected entry is built.
        handleAddress = P(&handle);
        RecordingSurface::log.clear();
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"RemoveCallbacks(null," + handleAddress + ",0)", "Delete()",
                                               "destroyed()"}));
}

TEST_F(SurfaceHandle, EmptyHandleDeletesNothing) {
    { cSurfaceHandle handle; }
    cSurfaceHandle* heap = NewSurfaceHandle();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->implementation, NullSurface());
    // The null surface is shared, so neither the destructor nor FreeSurfaceHandle may delete it. A
    // null handle pointer is accepted and does nothing.
    FreeSurfaceHandle(heap);
    FreeSurfaceHandle(nullptr);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(NullSurface()->GetDriverCode(), 1) << "the null surface is still alive";
}

TEST_F(SurfaceHandle, ReleaseAndResetLeaveTheNullSurface) {
    cSurfaceHandle handle;
    Install(handle, 2, 2);
    handle.error = QERR_MEMORY;
    handle.Release();
    EXPECT_EQ(handle.implementation, NullSurface());
    EXPECT_EQ(handle.error, QERR_MEMORY) << "Release keeps the error";
    // Unlike the destructor, Release makes no RemoveCallbacks call before Delete(). Reset, below,
    // also empties the handle but zeroes the error as well.
    EXPECT_EQ(Log(), (std::vector<std::string>{"Delete()", "destroyed()"}));

    Install(handle, 2, 2);
    EXPECT_EQ(handle.Reset(), 0);
    EXPECT_EQ(handle.implementation, NullSurface());
    EXPECT_EQ(handle.error, 0u);
}

TEST_F(SurfaceHandle, SetSurfacePrototypeReplacesAndOwns) {
    cSurfaceHandle handle;
    RecordingSurface* first = Install(handle, 2, 2);
    // Passing the pointer already held must not take the replace path, which would delete the
    // surface and leave the handle pointing at freed memory.
    SetSurfacePrototype(&handle, first); // the same one: nothing happens
    EXPECT_TRUE(Log().empty());
    Install(handle, 3, 3);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Delete()", "destroyed()"}));
    SetSurfacePrototype(&handle, nullptr);
    EXPECT_EQ(handle.implementation, NullSurface());
}

// Copying a handle makes a new implementation with the same pixels; the
// origin of the copied handle plays no part.
TEST_F(SurfaceHandle, CopyConstructorClonesThePixels) {
    cSurfaceHandle original;
    RecordingSurface* source = Install(original, 3, 2);
    source->pixels = {1, 2, 3, 4, 5, 6};
    original.SetOrigin(10, 20);
    RecordingSurface::log.clear();

    // The source's NewInstance creates the target, which is why the copy is a RecordingSurface
    // again, and one Blit of the whole 3 by 2 area fills it. The origin (10,20) is neither in the
    // Blit arguments nor in the copy.
    cSurfaceHandle copy(original);
    ASSERT_NE(copy.implementation, original.implementation);
    auto* made = dynamic_cast<RecordingSurface*>(copy.implementation);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pixels, source->pixels);
    EXPECT_EQ(copy.originX, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"NewInstance(3,2)", "Blit(0,0,0,0,3,2,0,0,0,2)"}));
}

TEST_F(SurfaceHandle, CloneFromCopiesOrStretches) {
    struct Case {
        int32_t width, height;
        std::vector<std::string> calls;
    };
    // Stretching needs both sizes. With -1 in either place the other value is ignored: 100 by -1
    // creates a 4 by 3 copy, not 100 by 3. Only 100 by 50 gets the requested size, filled by
    // StretchBlit from the whole source.
    const Case cases[] = {
        {-1, -1, {"NewInstance(4,3)", "Blit(0,0,0,0,4,3,0,0,0,2)"}},
        {100, -1, {"NewInstance(4,3)", "Blit(0,0,0,0,4,3,0,0,0,2)"}},
        {-1, 50, {"NewInstance(4,3)", "Blit(0,0,0,0,4,3,0,0,0,2)"}},
        {100, 50, {"NewInstance(100,50)", "StretchBlit(0,0,100,50,0,0,4,3,0,0,0,4)"}},
    };
    cSurfaceHandle source;
    Install(source, 4, 3);
    for (const Case& c : cases) {
        // A new target starts empty, so no Delete() of a replaced surface gets into the expected
        // calls.
        cSurfaceHandle target;
        RecordingSurface::log.clear();
        target.CloneFrom(&source, c.width, c.height);
        EXPECT_EQ(Log(), c.calls) << c.width << "x" << c.height;
        EXPECT_TRUE(target.IsValid());
    }
}

TEST_F(SurfaceHandle, CloneIntoItselfKeepsThePixels) {
    cSurfaceHandle handle;
    RecordingSurface* old = Install(handle, 2, 1);
    old->pixels = {7, 9};
    // Source and target are one handle, so the new surface has to be filled before the old one is
    // deleted, or 7 and 9 would be lost. Afterwards old may be compared but not dereferenced.
    handle.CloneFrom(&handle, -1, -1);
    auto* now = dynamic_cast<RecordingSurface*>(handle.implementation);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->pixels, (std::vector<uint32_t>{7, 9}));
}

TEST_F(SurfaceHandle, CloneFromEmptyEmptiesWithoutError) {
    cSurfaceHandle empty, target;
    Install(target, 2, 2);
    target.CloneFrom(&empty, -1, -1);
    EXPECT_EQ(target.implementation, NullSurface());
    EXPECT_EQ(target.error, 0u);
}

// The error word is set by a failure and survives later successes until
// Reset (or another operation that clears it first).
TEST_F(SurfaceHandle, ErrorWordIsSticky) {
    cSurfaceHandle source, target;
    RecordingSurface* surface = Install(source, 2, 2);
    // Makes the source's NewInstance fail. The target already holds a 1 by 1 surface and loses it:
    // a failed clone does not fall back to the old contents.
    surface->failNewInstance = true;
    Install(target, 1, 1);
    target.CloneFrom(&source, -1, -1);
    EXPECT_EQ(target.GetError(), uint32_t{QERR_MEMORY});
    EXPECT_EQ(target.implementation, NullSurface()) << "a failed clone leaves the handle empty";

    surface->failNewInstance = false;
    target.CloneFrom(&source, -1, -1);
    EXPECT_TRUE(target.IsValid());
    // Answers 1 for success while the error word still holds the earlier failure, so judge a call
    // by its return value and not by GetError alone.
    EXPECT_EQ(target.FillRect(0, 0, 1, 1, 5), 1);
    EXPECT_EQ(target.GetError(), uint32_t{QERR_MEMORY}) << "successes do not clear the error";

    target.Reset();
    EXPECT_EQ(target.GetError(), 0u);
}

// Members that take surface coordinates subtract the handle's origin; the
// whole-surface forms and ScrollRect do not.
TEST_F(SurfaceHandle, ForwardersSubtractTheOrigin) {
    struct Case {
        const char* member;
        std::function<void(cSurfaceHandle&)> call;
        std::string slot;
    };
    // At origin (10,20), the point (15,25) reaches the slot as (5,5); widths and heights are not
    // shifted. (9,19) becomes (-1,-1), so the handle passes on coordinates outside the surface and
    // leaves them to the implementation. Colours are packed with red in the low byte: 0x11, 0x22,
    // 0x33 give 0x332211, logged as 3351057.
    const Case cases[] = {
        {"FillRect", [](cSurfaceHandle& h) { h.FillRect(10, 20, 5, 5, 0x123); }, "FillRect(0,0,5,5,291)"},
        {"FillRectIndex", [](cSurfaceHandle& h) { h.FillRectIndex(11, 22, 1, 2, 7); }, "FillRectIndex(1,2,1,2,7)"},
        {"FillRectRGB", [](cSurfaceHandle& h) { h.FillRectRGB(10, 20, 1, 1, 0x11, 0x22, 0x33); },
         "FillRect(0,0,1,1,3351057)"},
        {"Fill", [](cSurfaceHandle& h) { h.Fill(9); }, "FillRect(0,0,100,50,9)"},
        {"FillIndex", [](cSurfaceHandle& h) { h.FillIndex(3); }, "FillRectIndex(0,0,100,50,3)"},
        {"FillRGB", [](cSurfaceHandle& h) { h.FillRGB(1, 2, 3); }, "FillRect(0,0,100,50,197121)"},
        {"ModuleFillRect", [](cSurfaceHandle& h) { h.ModuleFillRect(10, 20, 3, 4, nullptr, 6); },
         "ModuleFillRect(0,0,3,4,6)"},
        {"SetPixel", [](cSurfaceHandle& h) { h.SetPixel(12, 23, 4); }, "SetPixel(2,3,4)"},
        {"SetPixelIndex", [](cSurfaceHandle& h) { h.SetPixelIndex(9, 19, 1); }, "SetPixelIndex(-1,-1,1)"},
        {"SetPixelRGB", [](cSurfaceHandle& h) { h.SetPixelRGB(10, 20, 0xFF, 0, 0x80); }, "SetPixel(0,0,8388863)"},
        {"GetPixel", [](cSurfaceHandle& h) { uint32_t c; h.GetPixel(15, 25, &c); }, "GetPixel(5,5)"},
        {"GetPixelRaw", [](cSurfaceHandle& h) { uint32_t c; h.GetPixelRaw(15, 25, &c); }, "GetPixelRaw(5,5)"},
        {"SetClipRect", [](cSurfaceHandle& h) { h.SetClipRect(10, 20, 30, 40); }, "SetClipRect(0,0,30,40)"},
        {"ResetClip", [](cSurfaceHandle& h) { h.ResetClip(); }, "ResetClip()"},
        {"ReverseXRect", [](cSurfaceHandle& h) { h.ReverseXRect(11, 21, 2, 3); }, "ReverseX(1,1,2,3)"},
        {"ReverseX", [](cSurfaceHandle& h) { h.ReverseX(); }, "ReverseX(0,0,100,50)"},
        {"ReverseYRect", [](cSurfaceHandle& h) { h.ReverseYRect(11, 21, 2, 3); }, "ReverseY(1,1,2,3)"},
        {"ReverseY", [](cSurfaceHandle& h) { h.ReverseY(); }, "ReverseY(0,0,100,50)"},
        {"ScrollRect", [](cSurfaceHandle& h) { h.ScrollRect(1, 2, 3, 4, 5, 6); }, "ScrollRect(1,2,3,4,5,6)"},
        {"UnlockBuffer", [](cSurfaceHandle& h) { h.UnlockBuffer(); }, "UnlockBuffer()"},
        {"AddCallback", [](cSurfaceHandle& h) { h.AddCallback(nullptr, 42); }, "AddCallback(null,HANDLE,42)"},
        {"RemoveCallbacks", [](cSurfaceHandle& h) { h.RemoveCallbacks(nullptr, 43); },
         "RemoveCallbacks(null,HANDLE,43)"},
    };
    for (const Case& c : cases) {
        cSurfaceHandle handle;
        Install(handle, 100, 50);
        handle.SetOrigin(10, 20);
        RecordingSurface::log.clear();
        c.call(handle);
        std::string expected = c.slot;
        // The address is known only once this iteration's handle exists, so it is filled in here.
        // Just the last log entry is compared; earlier calls by the same member would go
        // unnoticed.
        if (auto at = expected.find("HANDLE"); at != std::string::npos) expected.replace(at, 6, P(&handle));
        EXPECT_EQ(RecordingSurface::Last(), expected) << c.member;
    }
}

TEST_F(SurfaceHandle, ClipRectComesBackInHandleCoordinates) {
    cSurfaceHandle handle;
    Install(handle, 100, 50);
    handle.SetOrigin(10, 20);
    int32_t x = -1, y = -1, w = -1, h = -1;
    handle.GetClipRect(&x, &y, &w, &h);
    // The untouched clip is (0,0,100,50) on the surface, and the origin is added on the way back.
    // The round trip below could not show this alone: it would also agree if neither direction
    // used the origin.
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{10, 20, 100, 50}));
    handle.SetClipRect(15, 25, 10, 10);
    handle.GetClipRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{15, 25, 10, 10}));
}

TEST_F(SurfaceHandle, GetPixelRGBSplitsTheColourOnlyWhenRead) {
    cSurfaceHandle handle;
    RecordingSurface* surface = Install(handle, 2, 1);
    surface->pixels = {0x00332211, 0};
    uint8_t r = 9, g = 9, b = 9;
    EXPECT_EQ(handle.GetPixelRGB(0, 0, &r, &g, &b), 1);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x11, 0x22, 0x33}));
    r = g = b = 9;
    // x 5 lies outside the surface of width 2, so the answer is 0 and the outputs keep their 9.
    // Callers have to check the answer before using them.
    EXPECT_EQ(handle.GetPixelRGB(5, 0, &r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{9, 9, 9}));
}

// Device surfaces move their own origin too (slot 17); others only the handle.
TEST_F(SurfaceHandle, OriginMembers) {
    for (int32_t device : {0, 1}) {
        cSurfaceHandle handle;
        RecordingSurface* surface = Install(handle, 8, 8);
        surface->isDevice = device;
        RecordingSurface::log.clear();
        handle.SetOrigin(3, 4);
        // The move is relative, but a device surface is told the resulting absolute position: 3+2
        // and 4-1 arrive as SetOrigin(5,3).
        EXPECT_EQ(handle.MoveOrigin(2, -1), device ? 77 : 0);
        int32_t x = 0, y = 0, pair[2] = {0, 0};
        handle.GetOrigin(&x, &y);
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 3);
        EXPECT_EQ(handle.GetOriginPair(pair), 3);
        EXPECT_EQ(pair[0], 5);
        EXPECT_EQ(pair[1], 3);
        if (device)
            EXPECT_EQ(Log(), (std::vector<std::string>{"SetOrigin(3,4)", "SetOrigin(5,3)"}));
        else
            EXPECT_TRUE(Log().empty());
    }
}

TEST_F(SurfaceHandle, TypeAndModuleKindFollowTheDriverCode) {
    struct Case {
        int32_t code, type, kind;
    };
    // Codes 9 to 12 and 13 to 16 run through the same types 4 to 7, and only the kind, 5 or 6,
    // separates the ranges. Several codes give 0 for both, so type 0 does not identify a driver.
    const Case cases[] = {{1, 0, 0},  {2, 0, 0},  {3, 1, 0},  {4, 2, 0},  {5, 1, 0},  {8, 0, 0},
                          {9, 4, 5},  {10, 5, 5}, {11, 6, 5}, {12, 7, 5}, {13, 4, 6}, {14, 5, 6},
                          {15, 6, 6}, {16, 7, 6}, {17, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        cSurfaceHandle handle;
        Install(handle, 1, 1)->driverCode = c.code;
        EXPECT_EQ(handle.GetType(), c.type) << "driver code " << c.code;
        EXPECT_EQ(handle.GetDisplayModuleKind(), c.kind) << "driver code " << c.code;
    }
}

TEST_F(SurfaceHandle, CopyDisplayStateOnlyBetweenLikeSurfaces) {
    cSurfaceHandle a, b;
    RecordingSurface* first = Install(a, 1, 1);
    RecordingSurface* second = Install(b, 1, 1);
    first->driverCode = second->driverCode = 3;
    RecordingSurface::log.clear();
    a.CopyDisplayState(&b);
    EXPECT_EQ(Log(), (std::vector<std::string>{"CopyDisplayState(" + P(second) + ")"}));

    RecordingSurface::log.clear();
    // The type is compared before the driver code. Codes 3 and 4 differ in both, and the answer is
    // type 1; codes 3 and 5 share type 1, so the answer is driver code 3. Neither case reaches the
    // slot.
    second->driverCode = 4; // type 2 against type 1
    EXPECT_EQ(a.CopyDisplayState(&b), 1) << "answers this handle's type";
    second->driverCode = 5; // same type 1, other driver
    EXPECT_EQ(a.CopyDisplayState(&b), 3) << "answers this handle's driver code";
    EXPECT_TRUE(Log().empty());
}

TEST_F(SurfaceHandle, ModuleHandleCopy) {
    cSurfaceHandle handle;
    RecordingSurface* surface = Install(handle, 1, 1);
    EXPECT_EQ(handle.GetModuleHandleCopy(), &handle);

    auto* other = new RecordingSurface(2, 2);
    surface->moduleSurface = other;
    handle.SetOrigin(4, 4);
    cSurfaceHandle* copy = handle.GetModuleHandleCopy();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &handle);
    EXPECT_EQ(copy->implementation, other);
    EXPECT_EQ(copy->originX, 0);
    // GetModuleHandleCopy may return the handle itself, as it did above. Since FreeHandle ignores
    // that case, a caller can pass the result back without telling the two apart.
    handle.FreeHandle(&handle); // itself: nothing
    handle.FreeHandle(nullptr);
    EXPECT_TRUE(handle.IsValid());
    handle.FreeHandle(copy); // frees the copy and the surface it holds
}

TEST_F(SurfaceHandle, FieldReaders) {
    cSurfaceHandle handle;
    RecordingSurface* surface = Install(handle, 7, 5);
    uint8_t alpha[35] = {};
    surface->depth = 16;
    surface->rowStep = -28;
    surface->alphaRow0 = alpha;
    surface->alphaRowStep = 7;
    // One byte past the alpha plane keeps the two addresses distinct, so a reader returning the
    // wrong field is caught. The negative rowStep likewise checks that GetPitch keeps the sign.
    surface->row0 = reinterpret_cast<uint8_t*>(alpha + 1);
    int32_t w = 0, h = 0, d = 0;
    EXPECT_EQ(handle.GetInfo(&w, &h, &d), 1);
    EXPECT_EQ((std::vector<int32_t>{w, h, d}), (std::vector<int32_t>{7, 5, 16}));
    EXPECT_EQ(handle.IsPaletted(), 0);
    EXPECT_EQ(handle.GetPitch(), -28);
    EXPECT_EQ(handle.GetAlphaBits(), alpha);
    EXPECT_EQ(handle.GetAlphaPitch(), 7);
    EXPECT_EQ(handle.HasAlpha(), 1);
    EXPECT_EQ(handle.LockBuffer(), alpha + 1);
    EXPECT_EQ(RecordingSurface::Last(), "LockBuffer()");
    surface->alphaRow0 = nullptr; // the test's plane is not the surface's to free
}

} // namespace

// Without a mapped buffer the fast read goes through the slot, in surface
// coordinates.
TEST_F(SurfaceHandle, GetPixelFastWithoutBufferSubtractsTheOrigin) {
    cSurfaceHandle handle;
    RecordingSurface* surface = Install(handle, 2, 1);
    surface->pixels = {0, 0x00332211};
    handle.SetOrigin(10, 20);
    // (11,20) less the origin is (1,0), the second pixel. (1,0) becomes (-9,-20), outside the
    // surface, and reads as 0.
    EXPECT_EQ(handle.GetPixelFast(11, 20), 0x00332211u);
    EXPECT_EQ(handle.GetPixelFast(1, 0), 0u);
}
