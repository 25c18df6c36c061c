// The frame surface: when the intermediate surface is needed, the borders
// and copy of a full-screen presentation on the display-module stand-in, the
// loss of the module's device resources, and clicks routed to
// sub-applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/modules.h"
#include "platform/window/display.h"
#include "platform/window/window.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/run/frame_surface.h"
#include "tests/support/library_fixture.h"

namespace {

using namespace quillrun;

// Tests put this word in the screen mode before expecting an intermediate surface; with the word 0
// the answer is no, whatever else asks for one.
constexpr uint16_t kModuleWord = 0x18; // a display module, 32 bits

// The records are built by hand and made the current application, because ClearFrameSurface and
// PresentFrame take no frame and have to find it from there.
class FrameSurfaceTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        SeamCalls().clear();
        // Starts without a display module; a test that wants one sets kModuleWord itself.
        SetScreenModeWord(0);
        app.header.windowWidth = 640;
        app.header.windowHeight = 480;
        app.currentFrame = &frame;
        // The list must be initialised even in tests that add nothing, since TearDown frees it
        // unconditionally.
        HandleList_Init(&frame.subApplications);
        SetCurrentApplication(&app);
    }
    void TearDown() override {
        FreeFrameEffectSurface(&frame);
        // Null in tests that never made a surface, and after FrameSurfaceModule's TearDown, which
        // clears the pointer before coming here.
        FreeSurfaceHandle(frame.surface);
        FreeSurfaceHandle(app.effectsSurface);
        HandleList_Free(&frame.subApplications);
        std::free(frame.frameEffect);
        std::free(app.options);
        // The application is a member of the fixture, so the global pointer to it must not outlive
        // the test.
        SetCurrentApplication(nullptr);
        SetScreenModeWord(0);
        Objects() = {};
        // Some tests switch to a 1920 x 1080 screen, and the display is global, so the size is put
        // back for whatever runs next.
        plat::UseHeadlessDisplay(1024, 768, 60);
        LibraryFixture::TearDown();
    }

    // A memory frame surface of the size.
    void MemorySurface(int32_t width, int32_t height) {
        // Overwrites the handle, so an earlier surface must be freed first. A failed assertion
        // here only leaves this helper; the calling test goes on.
        frame.surface = NewSurfaceHandle();
        frame.surface->Create(width, height, &SurfacePrototypes().MemoryPrototypes[4]);
        ASSERT_TRUE(frame.surface->IsValid());
    }
    // The ink effect is the first four bytes, low byte first; the other twelve stay zero. Call it
    // once per test, since TearDown frees only the last block; a test that needs another ink
    // rewrites the bytes in place.
    void FrameEffect(uint32_t ink) {
        frame.frameEffect = static_cast<uint8_t*>(std::calloc(1, 16));
        StoreLE32(frame.frameEffect, ink);
        frame.frameEffectSize = 16;
    }

    ApplicationRecord app{};
    FrameRecord frame{};
};

// Each case starts from a cleared state, switches on its own reasons and asks once, so a wrong
// answer points to a single condition.
TEST_F(FrameSurfaceTest, WhenTheIntermediateSurfaceIsNeeded) {
    // Larger than the 640 x 480 frame, which is what makes the plain full-screen case expect a
    // surface.
    plat::UseHeadlessDisplay(1920, 1080, 60);
    MemorySurface(640, 480);
    struct Case {
        const char* what;
        uint16_t word;
        std::function<void(ApplicationRecord&, FrameRecord&)> set;
        int32_t expected;
    } cases[] = {
        {"no module, every reason", 0,
         [](ApplicationRecord& a, FrameRecord& f) {
             a.effectsInUse = 1;
             f.alwaysIntermediate = 1;
             a.fullScreen = 1;
         },
         0},
        {"module, nothing asks", kModuleWord, [](ApplicationRecord&, FrameRecord&) {}, 0},
        {"module, frame without a surface of its own", kModuleWord,
         [](ApplicationRecord& a, FrameRecord& f) {
             a.effectsInUse = 1;
             // The flag outweighs the effects set just above: a frame without its own surface gets
             // no intermediate one.
             f.flags = kFrameNoSurface;
         },
         0},
        {"always flag", kModuleWord, [](ApplicationRecord&, FrameRecord& f) { f.alwaysIntermediate = 1; }, 1},
        {"effect flags", kModuleWord, [](ApplicationRecord& a, FrameRecord&) { a.effectsInUse = 1; }, 1},
        {"options bit 1", kModuleWord,
         [](ApplicationRecord& a, FrameRecord&) {
             // Allocated with calloc because the loop releases it with free before the next case,
             // and TearDown after the last.
             a.options = static_cast<uint8_t*>(std::calloc(1, 4));
             // The value 2 is bit 1 alone, so no other option bit can be the cause of the answer.
             a.options[0] = 2;
             a.optionsSize = 4;
         },
         1},
        {"full screen, frame smaller than the screen", kModuleWord,
         [](ApplicationRecord& a, FrameRecord&) { a.fullScreen = 1; }, 1},
        {"full screen sub-application", kModuleWord,
         [](ApplicationRecord& a, FrameRecord&) {
             a.fullScreen = 1;
             // Pointing the parent at the application itself makes it a sub-application without a
             // second record; full screen then no longer asks for the surface.
             a.parent = &a;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetScreenModeWord(c.word);
        // Undoes everything an earlier case may have set. Without this the effects flag of one
        // case would answer for all the later ones.
        app.effectsInUse = 0;
        app.fullScreen = 0;
        app.parent = nullptr;
        std::free(app.options);
        app.options = nullptr;
        app.optionsSize = 0;
        frame.alwaysIntermediate = 0;
        frame.flags = 0;
        c.set(app, frame);
        EXPECT_EQ(FrameNeedsEffectSurface(&frame), c.expected);
    }
    // The last case leaves these two set. Once they are cleared no reason remains, so the frame
    // effect below decides alone.
    app.parent = nullptr;
    app.fullScreen = 0;
    // A frame effect asks for it unless its ink effect is 0.
    SetScreenModeWord(kModuleWord);
    FrameEffect(0);
    EXPECT_EQ(FrameNeedsEffectSurface(&frame), 0);
    StoreLE32(frame.frameEffect, 1);
    EXPECT_EQ(FrameNeedsEffectSurface(&frame), 1);
    // The screen's own size in full screen draws directly.
    StoreLE32(frame.frameEffect, 0);
    // With the ink back at 0, full screen is the only possible reason left, and the frame now
    // matches the 1920 x 1080 display exactly.
    app.fullScreen = 1;
    FreeSurfaceHandle(frame.surface);
    MemorySurface(1920, 1080);
    EXPECT_EQ(FrameNeedsEffectSurface(&frame), 0);
}

// Three reasons are set at once, yet creating, clearing and presenting must all leave the pointer
// null while the mode word is 0.
TEST_F(FrameSurfaceTest, WithoutADisplayModuleNoIntermediateSurfaceIsMade) {
    MemorySurface(64, 48);
    app.effectsInUse = 1;
    frame.alwaysIntermediate = 1;
    FrameEffect(13);
    CreateFrameEffectSurface(&frame);
    ClearFrameSurface(1);
    PresentFrame();
    EXPECT_EQ(frame.intermediateSurface, nullptr);
}

// A sub-application object of the objects' stand-in for the click test.
struct ScriptedSubApplication {
    SubApplicationView view;
    ObjectRecord* object;
};
ScriptedSubApplication g_sub{};

TEST_F(FrameSurfaceTest, ClicksGoToASubApplicationInItsOwnWindow) {
    ApplicationRecord sub{};
    sub.parent = &app;
    sub.creationFlags = kCreationOwnWindow;
    // The rectangle covers x 100 to 179 and y 50 to 109 in frame coordinates.
    g_sub = {{&sub, 100, 50, 80, 60, 1}, reinterpret_cast<ObjectRecord*>(&g_sub)};
    // Walks a list of one: asked with null it gives the object, asked for the one after it gives
    // null and the search ends.
    Objects().NextSubApplicationObject = [](ObjectRecord* after) { return after ? nullptr : g_sub.object; };
    Objects().DescribeSubApplication = [](ObjectRecord*, SubApplicationView* view) {
        *view = g_sub.view;
        return int32_t{1};
    };
    // The scroll is added to the click before the comparison: x 90 becomes 100, the first column
    // inside; 169 becomes 179, the last; 170 becomes 180, just outside.
    frame.scrollX = 10;
    // Packs y in the high and x in the low 16 bits, so (90, 50) becomes 0x0032005A.
    auto point = [](int32_t x, int32_t y) { return static_cast<uint32_t>((y << 16) | (x & 0xFFFF)); };
    struct Case {
        const char* what;
        uint32_t flags;
        uint8_t visible;
        uint32_t point;
        int32_t expected;
    } cases[] = {
        {"inside, scrolled", kCreationOwnWindow, 1, point(90, 50), 1},
        {"last pixel", kCreationOwnWindow, 1, point(169, 109), 1},
        {"right of it", kCreationOwnWindow, 1, point(170, 60), 0},
        {"above it", kCreationOwnWindow, 1, point(120, 49), 0},
        {"not in its own window", 0, 1, point(120, 60), 0},
        {"hidden", kCreationOwnWindow, 0, point(120, 60), 0},
    };
    // The engine's raiser gets the click kind with the sub-application current.
    static std::vector<std::pair<ApplicationRecord*, int32_t>> clicks;
    // Notes which application is current at the moment of the call, which could not be seen after
    // the routing has returned.
    Events().RaiseMouseClickEvents = [](int32_t kind) { clicks.emplace_back(CurrentApplication(), kind); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector is static and shared by all cases, so old clicks have to go before the count
        // is checked.
        clicks.clear();
        sub.creationFlags = c.flags;
        g_sub.view.visible = c.visible;
        EXPECT_EQ(RouteClickToSubApplication(0x201, c.point), c.expected);
        // The expected result doubles as the number of clicks raised, and stopping here on a
        // mismatch protects the access to the first element.
        ASSERT_EQ(clicks.size(), size_t(c.expected));
        if (c.expected) {
            EXPECT_EQ(clicks[0], std::make_pair(&sub, int32_t{0}));
        }
        // The switch to the sub-application must be undone on every path, including those where no
        // click was routed.
        EXPECT_EQ(CurrentApplication(), &app);
    }
    // This fixture's TearDown resets Objects() but not Events(), so the raiser is taken out by
    // hand.
    Events().RaiseMouseClickEvents = nullptr;
}

// A sub-application placed near the end of the 32-bit range: its copy is
// recorded with its far edges at that end, not wrapped around to the start.
TEST_F(FrameSurfaceTest, ASubApplicationAtTheEndOfTheRangeRecordsItsEdges) {
    MemorySurface(64, 48);
    ApplicationRecord sub{};
    sub.parent = &app;
    FrameRecord subFrame{};
    sub.currentFrame = &subFrame;
    // The sub-application draws from its own 20 x 10 frame surface, which must be valid for there
    // to be anything to copy.
    subFrame.surface = NewSurfaceHandle();
    subFrame.surface->Create(20, 10, &SurfacePrototypes().MemoryPrototypes[4]);
    ASSERT_TRUE(subFrame.surface->IsValid());
    // Left is 5 below the largest value and the width is 20, so a plain sum would pass the end of
    // the range by 15.
    g_sub = {{&sub, INT32_MAX - 5, 4, 20, 10, 1}, reinterpret_cast<ObjectRecord*>(&g_sub)};
    Objects().DescribeSubApplication = [](ObjectRecord*, SubApplicationView* view) {
        *view = g_sub.view;
        return int32_t{1};
    };
    // The frame's list holds object pointers as integers; drawing goes through it and has each
    // object described.
    ASSERT_NE(HandleList_AddLast(&frame.subApplications, reinterpret_cast<intptr_t>(g_sub.object)), 0);
    UpdateRectList list{};
    WindowContext window{};
    window.updateList = &list;
    // The copied rectangle is recorded in the update list of the application's frame window, so
    // both must be linked before drawing.
    app.frameWindowRecord = &window;

    DrawSubApplicationSurfaces(&app, &frame);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.rects[0].left, INT32_MAX - 5);
    EXPECT_EQ(list.rects[0].top, 4);
    // Held at the largest value instead of overflowing, while the bottom edge is the ordinary sum
    // 4 + 10 = 14.
    EXPECT_EQ(list.rects[0].right, INT32_MAX);
    EXPECT_EQ(list.rects[0].bottom, 14);

    // The window record and the sub-frame are locals: the pointer is cleared before they go, and
    // the surface is freed here because TearDown does not know it.
    app.frameWindowRecord = nullptr;
    FreeSurfaceHandle(subFrame.surface);
}

plat::ModuleHandle StubLoader(const char* path) {
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

class FrameSurfaceModule : public FrameSurfaceTest {
protected:
    void SetUp() override {
        FrameSurfaceTest::SetUp();
        SetDisplayModuleLoader(StubLoader);
        ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
        module = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        // Set after the base SetUp, which puts the word back to 0.
        SetScreenModeWord(kModuleWord);
    }
    void TearDown() override {
        // Everything the module made is released while its library is still loaded: surfaces
        // first, then the child window before its parent, then the base clean-up, and the
        // unloading last.
        FreeFrameEffectSurface(&frame);
        FreeSurfaceHandle(frame.surface);
        // The base TearDown frees this handle again, so it must find null.
        frame.surface = nullptr;
        if (frameWindow) plat::DestroyWindow(frameWindow);
        if (mainWindow) plat::DestroyWindow(mainWindow);
        FrameSurfaceTest::TearDown();
        UnloadDisplayModules();
    }
    // A frame surface of the module's layer type.
    void ModuleSurface(int32_t width, int32_t height) {
        // Filled in by the loaded module, so this helper works only after SetUp has succeeded.
        cSurfaceImplementation* prototype = SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][1].implementation;
        ASSERT_NE(prototype, nullptr);
        frame.surface = NewSurfaceHandle();
        SetSurfacePrototype(frame.surface, prototype->NewInstance(width, height));
        ASSERT_TRUE(frame.surface->IsValid());
    }
    template <class F> F Stub(const char* name) { return reinterpret_cast<F>(plat::GetModuleSymbol(module, name)); }

    plat::ModuleHandle module = nullptr;
    plat::WindowHandle mainWindow = nullptr;
    plat::WindowHandle frameWindow = nullptr;
};

TEST_F(FrameSurfaceModule, FullScreenFillsTheBordersAroundTheStretchedCopy) {
    plat::UseHeadlessDisplay(1920, 1080, 60);
    ModuleSurface(1920, 1080);
    app.fullScreen = 1;
    app.effectsInUse = 1;
    app.header.borderColour = 0x0000FF;
    frame.flags = kFrameKeepBorders;
    frame.background = 0x00FF00;
    // The frame window stands at (240, 60) in the main window, 1440 x 960.
    plat::WindowClass windowClass;
    windowClass.name = u"FrameSurfaceTest";
    windowClass.procedure = plat::DefWindowProc;
    plat::RegisterWindowClass(windowClass);
    mainWindow = plat::CreateWindow({.className = u"FrameSurfaceTest", .style = 0, .x = 0, .y = 0, .width = 1920,
                                     .height = 1080});
    ASSERT_NE(mainWindow, nullptr);
    // The main window stands at (0, 0), so the child's position is also its position on the
    // full-screen surface: x 240 to 1679, y 60 to 1019.
    frameWindow = plat::CreateWindow({.className = u"FrameSurfaceTest", .style = plat::style::Child, .x = 240,
                                      .y = 60, .width = 1440, .height = 960, .parent = mainWindow});
    ASSERT_NE(frameWindow, nullptr);
    WindowContext window{};
    window.window = frameWindow;
    app.frameWindowRecord = &window;

    // White is neither the border nor the picture colour, so a pixel that the presentation skips
    // fails its probe.
    frame.surface->Fill(0xFFFFFF);
    // Creates the intermediate surface on the way. It takes the application's 640 x 480 window
    // size, not the 1920 x 1080 of the frame surface.
    ClearFrameSurface(1);
    ASSERT_NE(frame.intermediateSurface, nullptr);
    EXPECT_EQ(frame.intermediateSurface->GetWidth(), 640);
    EXPECT_EQ(frame.intermediateSurface->GetHeight(), 480);
    frame.intermediateSurface->Fill(0x00FF00);
    // The copy is stretched from 640 x 480 to 1440 x 960, that is 2.25 times across and twice
    // down.
    PresentFrame();
    app.frameWindowRecord = nullptr;

    uint32_t colour = 0;
    // The probes sit in pairs on both sides of each edge: 239 and 240, 1679 and 1680 across; 59
    // and 60, 1019 and 1020 down. A border or copy one pixel off fails.
    struct Probe {
        int32_t x, y;
        uint32_t expected;
    } probes[] = {
        {0, 500, 0x0000FF},     {239, 500, 0x0000FF},  {240, 500, 0x00FF00}, {1679, 500, 0x00FF00},
        {1680, 500, 0x0000FF},  {1919, 500, 0x0000FF}, {960, 0, 0x0000FF},   {960, 59, 0x0000FF},
        {960, 60, 0x00FF00},    {960, 1019, 0x00FF00}, {960, 1020, 0x0000FF}, {960, 1079, 0x0000FF},
    };
    for (const Probe& p : probes) {
        frame.surface->GetPixel(p.x, p.y, &colour);
        // Only the low 24 bits count; the top byte of the pixel is ignored.
        EXPECT_EQ(colour & 0xFFFFFF, p.expected) << p.x << ", " << p.y;
    }
    // Both surfaces began and ended their rendering, the frame surface last.
    auto log = Stub<int32_t (*)(DisplayStubEvent*, int32_t)>("DisplayStub_Log");
    // The first call, without a buffer, returns the number of events; the second fills a vector of
    // that size.
    std::vector<DisplayStubEvent> events(size_t(log(nullptr, 0)));
    log(events.data(), int32_t(events.size()));
    // Two surfaces with a beginning and an end each make at least four events; this also guards
    // the first and last element.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().kind, DISPLAY_STUB_BEGIN_RENDERING);
    EXPECT_EQ(events.back().kind, DISPLAY_STUB_END_RENDERING);
}

TEST_F(FrameSurfaceModule, ADroppedDeviceFreesTheIntermediateAndKeptSurfaces) {
    ModuleSurface(320, 240);
    app.effectsInUse = 1;
    CreateFrameEffectSurface(&frame);
    ASSERT_NE(frame.intermediateSurface, nullptr);
    // An empty handle is enough here, as the test only asks whether the callback frees and clears
    // it.
    app.effectsSurface = NewSurfaceHandle();
    // Registered by hand with the application as its user value, which is how the callback finds
    // the surfaces to drop.
    frame.surface->AddCallback(reinterpret_cast<SurfaceCallback>(&FrameSurfaceCallback), reinterpret_cast<uintptr_t>(&app));
    // Both pointers must be null afterwards; otherwise TearDown would free the same handles a
    // second time.
    EXPECT_GE(Stub<int32_t (*)(int32_t)>("DisplayStub_Notify")(0), 1);
    EXPECT_EQ(frame.intermediateSurface, nullptr);
    EXPECT_EQ(app.effectsSurface, nullptr);
}

} // namespace
