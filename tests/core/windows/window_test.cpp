/*
 * Runs the window calls against the platform layer and checks the record kept for a window, from
 * creation to its end. Tests make records through Make and Describe, act on them with library
 * calls or platform messages, then compare the record's fields, the platform window and the
 * application's list. Destroying a window, a record or the application can bring down the others,
 * even from inside a message, so handles are saved beforehand and freed records are not read. The
 * later tests force such endings through an interceptor, which must be removed before the locals
 * it captures go.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/window/window_menu.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/palette/palette.h"
#include "tests/core/windows/library_window_fixture.h"
#include "tests/support/exports_check.h"

namespace {

using wintest::LibraryWindowTest;

// Adds nothing to its base and only gives these tests a suite name of their own; app, Make,
// Describe and ClientRect are inherited.
class WindowRecord : public LibraryWindowTest {};

// The creating calls answer either a record's address or a small failure number in the same
// pointer, so the value must be judged as a number before it is used. Tests below take anything
// above 32 for a record.
uintptr_t Small(WindowContext* w) { return reinterpret_cast<uintptr_t>(w); }

// The outer size, frame included, where ClientRect gives the inside.
plat::Size WindowSize(WindowContext* w) {
    plat::Rect r;
    plat::GetWindowRect(Window_GetHWND(w), &r);
    return {r.Width(), r.Height()};
}

TEST_F(WindowRecord, CreationAnswersSmallIntegersOnFailure) {
    WindowDescription d = Describe(100, 80);
    // 1 answers a missing application. 2 covers the cases where no window results: an unknown
    // class, an MDI child without a parent record, a null handle to attach. 0 means that memory
    // ran out.
    EXPECT_EQ(Small(Window_CreateW(nullptr, &d)), 1u);

    WindowDescription unknown = d;
    unknown.className = u"NoSuchClass";
    EXPECT_EQ(Small(Window_CreateW(app, &unknown)), 2u);
    // A failed creation must also leave no record in the application's list.
    EXPECT_TRUE(App_GetWindows(app).empty());

    WindowDescription child = d;
    child.flags = WINDOW_FLAG_MDI_CHILD; // no parent record
    EXPECT_EQ(Small(Window_CreateW(app, &child)), 2u);
    EXPECT_EQ(Small(Window_AttachW(app, nullptr)), 2u);

    MemTest_FailAllocations(2); // the record, and its retry
    EXPECT_EQ(Small(Window_CreateW(app, &d)), 0u);
    // Ends the forced failures, so later allocations succeed again.
    MemTest_FailAllocations(0);
    EXPECT_TRUE(App_GetWindows(app).empty());
    EXPECT_TRUE(plat::GetTopLevelWindows().empty());
}

TEST_F(WindowRecord, CreationFillsTheRecord) {
    WindowContext* w = Make(Describe(320, 240));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->app, app);
    EXPECT_EQ(App_GetWindows(app), std::vector<WindowContext*>{w});
    EXPECT_EQ(Window_FromHWND(Window_GetHWND(w)), w);
    // The window carries its record's address in its extra bytes at offset 0, the way back from a
    // handle to its record.
    EXPECT_EQ(plat::GetWindowExtra(Window_GetHWND(w), 0), reinterpret_cast<intptr_t>(w));
    EXPECT_EQ(Window_GetWord(w), WINDOW_FLAG_KEPT_DC | WINDOW_FLAG_WIDE);
    EXPECT_NE(w->keptDC, nullptr);
    EXPECT_EQ(ClientRect(w), (plat::Rect{0, 0, 320, 240}));
    plat::Size outer = WindowSize(w);
    // The frame is the outer size less the client area. Sizes given with the frame are converted
    // through these two fields, so a wrong value would shift later client sizes.
    EXPECT_EQ(w->frameWidth, outer.cx - 320);
    EXPECT_EQ(w->frameHeight, outer.cy - 240);
    EXPECT_GT(w->frameWidth, 0);
    EXPECT_GT(w->frameHeight, 0);
    SurfaceRect logical;
    Window_GetLogicalRect(w, &logical);
    EXPECT_EQ(logical.right, 320);
    EXPECT_EQ(logical.bottom, 240);
    EXPECT_EQ(w->backColour, 0xFFFFFFu);
    EXPECT_EQ(w->backIndex, 255);
    // Stored as the width less one: a new record draws with a pen of 2.
    EXPECT_EQ(w->penWidthMinus1, 1);
    EXPECT_EQ(w->backMode, 2);
    EXPECT_EQ(w->rasterOp, 13);
    EXPECT_EQ(w->cursor, plat::LoadSystemCursor(plat::cursorid::Arrow));
    ASSERT_NE(w->updateList, nullptr);
    EXPECT_EQ(w->updateList->count, 0);
    ASSERT_NE(w->sprites, nullptr);
    // One less than the constant, by the rule that SpriteRequests checks: a manager sized for n
    // records holds n - 1 sprites.
    EXPECT_EQ(w->sprites->capacity, WINDOW_SCREEN_SPRITES - 1);
    EXPECT_EQ(w->sprites->displayHead, nullptr);
    // The background of a screen window is a colour, kept as its palette index.
    EXPECT_EQ(w->background, uintptr_t(App_FindColorIndex(app, app->modeWord, WINDOW_WHITE_BRUSH)));
}

TEST_F(WindowRecord, SizesFromTheDescription) {
    int32_t frameW = 0, frameH = 0;
    {
        // The frame's size depends on the platform, so it is measured first on a window of the
        // same kind, and the rows are built from it.
        WindowContext* probe = Make(Describe(100, 100, 2));
        frameW = probe->frameWidth;
        frameH = probe->frameHeight;
        Window_Destroy(probe);
    }
    struct Case {
        // A negative size means the client area, a positive one includes the frame. The last row
        // mixes both: width -250 gives a client width of 250, height 180 + frameH gives 180, and
        // the logical height 480 loses frameH.
        int32_t width, height, logicalWidth, logicalHeight;
        plat::Size client, logical;
    } cases[] = {
        {-300, -200, -300, -200, {300, 200}, {300, 200}},
        // positive sizes are window sizes; positive logical sizes lose the frame
        {400 + frameW, 300 + frameH, 400 + frameW, 300 + frameH, {400, 300}, {400, 300}},
        {-250, 180 + frameH, -640, 480, {250, 180}, {640, 480 - frameH}},
    };
    for (const Case& c : cases) {
        // The 1x1 is only a placeholder; the row overwrites all four sizes.
        WindowDescription d = Describe(1, 1, 2);
        d.width = c.width;
        d.height = c.height;
        d.logicalWidth = c.logicalWidth;
        d.logicalHeight = c.logicalHeight;
        WindowContext* w = Make(d);
        ASSERT_NE(w, nullptr);
        plat::Rect client = ClientRect(w);
        EXPECT_EQ(client.Width(), c.client.cx) << c.width;
        EXPECT_EQ(client.Height(), c.client.cy) << c.height;
        EXPECT_EQ(w->logicalWidth, c.logical.cx) << c.logicalWidth;
        EXPECT_EQ(w->logicalHeight, c.logical.cy) << c.logicalHeight;
        // Not a screen window: no update list, a manager without record area.
        EXPECT_EQ(w->updateList, nullptr);
        ASSERT_NE(w->sprites, nullptr);
        EXPECT_EQ(w->sprites->capacity, 0);
        Window_Destroy(w);
    }
}

TEST_F(WindowRecord, MultibyteEntryTakesEightBitTexts) {
    WindowDescription d = Describe(50, 40, 2);
    // The single byte 0xE9 has to come back as U+00E9 in the window's UTF-16 text.
    d.title = "caf\xE9";
    d.className = "QuillLibraryWindow";
    WindowContext* w = Window_CreateA(app, &d);
    ASSERT_GT(Small(w), 32u);
    EXPECT_EQ(Window_GetWord(w), WINDOW_FLAG_KEPT_DC);
    EXPECT_EQ(plat::GetWindowText(Window_GetHWND(w)), u"caf\u00E9");
}

TEST_F(WindowRecord, AttachedAndWrappedWindowsOutliveTheirRecords) {
    WindowContext* owner = Make(Describe(200, 150, 2));
    plat::WindowHandle existing = Window_GetHWND(owner);
    Window_Free(owner); // the window stays, without record
    ASSERT_TRUE(plat::IsWindow(existing));

    WindowContext* attached = Window_AttachW(app, existing);
    ASSERT_GT(Small(attached), 32u);
    // Attaching keeps a DC, while wrapping further down does not. Both kinds of record leave their
    // window standing when they are destroyed.
    EXPECT_EQ(Window_GetWord(attached), WINDOW_FLAG_KEPT_DC | WINDOW_FLAG_WIDE | WINDOW_FLAG_ATTACHED);
    EXPECT_EQ(attached->kind, WINDOW_KIND_ATTACH);
    plat::Size outer = WindowSize(attached);
    // An attached window's logical size is its whole outer size, with no frame taken off.
    EXPECT_EQ(attached->logicalWidth, outer.cx);
    EXPECT_EQ(attached->logicalHeight, outer.cy);
    EXPECT_EQ(attached->cursor, plat::LoadSystemCursor(plat::cursorid::Arrow));
    EXPECT_EQ(attached->background, reinterpret_cast<uintptr_t>(plat::StockBrush(plat::StockBrushKind::Black)));
    Window_Destroy(attached);
    EXPECT_TRUE(plat::IsWindow(existing));
    EXPECT_TRUE(App_GetWindows(app).empty());

    WindowDescription d = Describe(10, 10, 2);
    // Wrapping goes through ordinary creation: the description names an existing window, and the
    // record takes that one instead of making its own.
    d.wrappedWindow = existing;
    WindowContext* wrapped = Make(d);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(Window_GetHWND(wrapped), existing);
    EXPECT_EQ(Window_GetWord(wrapped), WINDOW_FLAG_WIDE | WINDOW_FLAG_WRAPPED);
    EXPECT_EQ(wrapped->keptDC, nullptr);
    // Without a kept DC a window DC is handed out and taken back.
    plat::DC* dc = Window_GetWindowDC(wrapped);
    EXPECT_NE(dc, nullptr);
    // Asking again before the release answers the same DC; after the release the record holds
    // none.
    EXPECT_EQ(Window_GetWindowDC(wrapped), dc);
    Window_ReleaseWindowDC(wrapped, dc);
    EXPECT_EQ(wrapped->keptDC, nullptr);
    Window_Destroy(wrapped);
    EXPECT_TRUE(plat::IsWindow(existing));

    // A description shorter than the full size does not wrap: a new window.
    d.size = WINDOW_DESCRIPTION_SIZE - 4;
    // With the size field 4 bytes short, wrappedWindow is not taken into account although it is
    // still set.
    WindowContext* made = Make(d);
    EXPECT_NE(Window_GetHWND(made), existing);
    // No record looks after this window any more, so the test removes it itself.
    plat::DestroyWindow(existing);
}

TEST_F(WindowRecord, KeptDeviceContextIsNotGivenBack) {
    WindowContext* w = Make(Describe(64, 48));
    plat::DC* dc = Window_GetWindowDC(w);
    EXPECT_EQ(dc, w->keptDC);
    // For a kept DC the release changes nothing: it stays with the record.
    Window_ReleaseWindowDC(w, dc);
    EXPECT_EQ(w->keptDC, dc);
    EXPECT_EQ(Window_GetDC(w), nullptr); // no logical screen yet
}

TEST_F(WindowRecord, DestroyTakesChildRecordsFirst) {
    WindowContext* parent = Make(Describe(300, 200, 2));
    // Handles are saved now because the records are gone when the windows are checked.
    plat::WindowHandle parentWindow = Window_GetHWND(parent);
    WindowDescription d = Describe(50, 50, 2);
    d.style = plat::style::Child | plat::style::Visible;
    d.width = d.height = 50;
    d.parent = parentWindow;
    WindowContext* first = Make(d);
    WindowContext* second = Make(d);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A record wrapping a window inside the first child: destroying the first
    // child destroys that window and its record with it, while the children
    // are being destroyed.
    plat::CreateWindowParams p;
    p.className = kClass;
    p.style = plat::style::Child;
    p.width = p.height = 10;
    p.parent = Window_GetHWND(first);
    // Made on the platform directly, so it has no record until the wrapping creation below gives
    // it one.
    plat::WindowHandle inner = plat::CreateWindow(p);
    WindowDescription wrap = Describe(1, 1, 2);
    // The record counts as a child of parent, while its window hangs inside first. Destroying
    // first therefore also removes a sibling record, which a walk over parent's children must
    // survive.
    wrap.parent = parentWindow;
    wrap.wrappedWindow = inner;
    WindowContext* wrapped = Make(wrap);
    ASSERT_NE(wrapped, nullptr);
    plat::WindowHandle secondWindow = Window_GetHWND(second);

    Window_Destroy(parent);
    EXPECT_TRUE(App_GetWindows(app).empty());
    EXPECT_FALSE(plat::IsWindow(parentWindow));
    EXPECT_FALSE(plat::IsWindow(secondWindow));
    EXPECT_FALSE(plat::IsWindow(inner));
    EXPECT_EQ(Window_FromHWND(parentWindow), nullptr);
}

TEST_F(WindowRecord, DestroyingTheWindowFreesItsRecord) {
    WindowContext* w = Make(Describe(40, 30));
    cSurfaceHandle* screen = MakeScreen(40, 30);
    ASSERT_EQ(Window_SetLogicalScreen(w, screen), 1);
    // Goes past Window_Destroy, so the record has to be freed by the handling of the destroy
    // message. The attached screen goes with it, which is why the test does not free it.
    plat::DestroyWindow(Window_GetHWND(w)); // the record and its screen go (ASan)
    EXPECT_TRUE(App_GetWindows(app).empty());
}

TEST_F(WindowRecord, OnlyTheOwningThreadFindsTheRecord) {
    WindowContext* w = Make(Describe(40, 30));
    plat::WindowHandle h = Window_GetHWND(w);
    // Starts as w, so a null afterwards proves that the lookup on the other thread ran and found
    // nothing. The join orders that write before the read.
    WindowContext* found = w;
    std::thread([&] { found = Window_FromHWND(h); }).join();
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(Window_FromHWND(nullptr), nullptr);
}

TEST_F(WindowRecord, MoveAndResizeKeepWhatTheyAreTold) {
    WindowDescription d = Describe(300, 200, 2);
    // Negative, so the logical size is 1000x1000 with no frame taken off, larger than the sizes
    // set below.
    d.logicalWidth = d.logicalHeight = -1000; // no size correction in the way
    WindowContext* w = Make(d);
    plat::Size before = WindowSize(w);
    // WINDOW_KEEP leaves a dimension as it is, and a negative value is a client size, as at
    // creation.
    Window_Resize(w, WINDOW_KEEP, -150);
    EXPECT_EQ(WindowSize(w).cx, before.cx);
    EXPECT_EQ(ClientRect(w).Height(), 150);
    // 0x8000 in place of a height also leaves the height alone.
    Window_Resize(w, -250, 0x8000);
    EXPECT_EQ(ClientRect(w).Width(), 250);
    EXPECT_EQ(ClientRect(w).Height(), 150);
    // Positive values include the frame, so here the outer size is compared.
    Window_Resize(w, 400, 300);
    EXPECT_EQ(WindowSize(w), (plat::Size{400, 300}));

    Window_Move(w, 70, WINDOW_KEEP);
    plat::Rect r;
    plat::GetWindowRect(Window_GetHWND(w), &r);
    EXPECT_EQ(r.left, 70);
    // 20 is where the window was made; the move changed only the left edge.
    EXPECT_EQ(r.top, 20);
    Window_Move(w, WINDOW_KEEP, 90);
    plat::GetWindowRect(Window_GetHWND(w), &r);
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 90);
}

TEST_F(WindowRecord, MenuChangesTheFrameHeight) {
    WindowContext* w = Make(Describe(300, 200, 2));
    int32_t frame = w->frameHeight;
    int32_t bar = plat::GetSystemMetric(plat::Metric::MenuHeight);
    plat::MenuHandle menu = plat::CreateMenu();
    plat::AppendMenu(menu, plat::mf::String, 100, u"File");
    // Answers the menu just set, not the one before. The bar counts as frame, so frameHeight grows
    // by its height and conversions to client sizes still come out right.
    EXPECT_EQ(Window_SetMenu(w, menu, 7), menu);
    EXPECT_EQ(w->frameHeight, frame + bar);
    EXPECT_EQ(w->menuValue, 7);
    // Setting the same menu again must not add the bar's height a second time.
    EXPECT_EQ(Window_SetMenu(w, menu, 8), menu); // one bar for one menu
    EXPECT_EQ(w->frameHeight, frame + bar);
    EXPECT_EQ(Window_SetMenu(w, nullptr, 0), nullptr);
    EXPECT_EQ(w->frameHeight, frame);
    EXPECT_EQ(plat::GetMenu(Window_GetHWND(w)), nullptr);
    plat::DestroyMenu(menu);
}

TEST_F(WindowRecord, SizeCorrectionClampsOnlyTheExceedingDimension) {
    WindowDescription d = Describe(320, 240);
    WindowContext* w = Make(d);
    plat::WindowHandle h = Window_GetHWND(w);
    struct Case {
        // Each dimension is judged alone against the logical 320x240: a client of 500x200 comes
        // back as 320x200, and 300x400 as 300x240.
        int32_t clientWidth, clientHeight;
        plat::Size expected;
    } cases[] = {{500, 200, {320, 200}}, {300, 400, {300, 240}}, {900, 900, {320, 240}}, {200, 100, {200, 100}}};
    for (const Case& c : cases) {
        // SetWindowPos takes outer sizes, so the frame is added to reach the row's client size.
        // The correction happens inside this call, while the window handles its messages.
        plat::SetWindowPos(h, nullptr, 0, 0, c.clientWidth + w->frameWidth, c.clientHeight + w->frameHeight,
                           plat::swp::NoMove | plat::swp::NoZOrder);
        plat::Rect client = ClientRect(w);
        EXPECT_EQ((plat::Size{client.Width(), client.Height()}), c.expected) << c.clientWidth << "x" << c.clientHeight;
        // The flag is up only while the correction resizes the window, so it must be down again
        // here.
        EXPECT_EQ(Window_GetWord(w) & WINDOW_FLAG_SIZING, 0);
    }
    // A scaled window is left alone (one without sizing border, which the
    // tracking limits below would hold back).
    WindowDescription scaled = d;
    scaled.style = plat::style::Caption | plat::style::Visible;
    scaled.flags = WINDOW_FLAG_SCALED;
    WindowContext* s = Make(scaled);
    plat::SetWindowPos(Window_GetHWND(s), nullptr, 0, 0, 640 + s->frameWidth, 480 + s->frameHeight,
                       plat::swp::NoMove | plat::swp::NoZOrder);
    EXPECT_EQ(ClientRect(s), (plat::Rect{0, 0, 640, 480}));

    plat::MinMaxInfo info;
    info.maxSize = {5000, 5000};
    info.maxTrackSize = {5000, 100};
    // Limits are lowered, not replaced: 5000 comes down to the logical size plus frame, while the
    // track height of 100 is already below that and stays.
    plat::SendMessage(h, plat::msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.maxSize, (plat::Point{320 + w->frameWidth, 240 + w->frameHeight}));
    EXPECT_EQ(info.maxTrackSize, (plat::Point{320 + w->frameWidth, 100}));
}

TEST_F(WindowRecord, WaitCursorsNest) {
    WindowContext* w = Make(Describe(40, 30));
    plat::CursorHandle arrow = plat::LoadSystemCursor(plat::cursorid::Arrow);
    plat::CursorHandle wait = plat::LoadSystemCursor(plat::cursorid::Wait);
    plat::CursorHandle cross = plat::LoadSystemCursor(plat::cursorid::Cross);
    // Answers the cursor in use before, here the arrow that a new record starts with.
    EXPECT_EQ(Window_SetCursor(w, cross), arrow);
    EXPECT_EQ(plat::GetCursor(), cross);
    // Two begins need two ends: the wait cursor stays after the first end, and the record's own
    // cursor returns when waitDepth reaches 0.
    Window_BeginWaitCursor(w);
    Window_BeginWaitCursor(w);
    EXPECT_EQ(plat::GetCursor(), wait);
    Window_EndWaitCursor(w);
    EXPECT_EQ(plat::GetCursor(), wait);
    Window_EndWaitCursor(w);
    EXPECT_EQ(plat::GetCursor(), cross);
    // A depth of -1 would swallow the next begin.
    Window_EndWaitCursor(w); // no deeper than 0
    EXPECT_EQ(w->waitDepth, 0);

    Window_BeginWaitCursor(w);
    // Setting a cursor during a wait answers the wait cursor, the one showing, and drops the whole
    // depth at once.
    EXPECT_EQ(Window_SetCursor(w, WINDOW_ARROW_CURSOR), wait); // ends the wait
    EXPECT_EQ(w->waitDepth, 0);
    EXPECT_EQ(plat::GetCursor(), arrow);
    // Mouse moves show the record's cursor.
    plat::SetCursor(cross);
    // The platform cursor was changed without the record knowing, so seeing the arrow again proves
    // that the message handling put it back.
    plat::SendMessage(Window_GetHWND(w), plat::msg::MouseMove, 0, 0);
    EXPECT_EQ(plat::GetCursor(), arrow);
}

TEST_F(WindowRecord, SpriteRequests) {
    WindowContext* w = Make(Describe(40, 30));
    // A manager sized for n records holds n - 1 sprites.
    struct Case {
        int32_t count;
        int32_t capacity;
    } managers[] = {
        {0, 0}, {-3, 0}, {1, 0}, {2, 1}, {400, 399},
    };
    for (const Case& c : managers) {
        // The second argument picks the request and the third is its value. Request 1 makes a new
        // manager from the count, and a count below 2 gives capacity 0.
        EXPECT_EQ(Window_InitSprites(w, 1, 0, c.count), 1);
        ASSERT_NE(w->sprites, nullptr);
        EXPECT_EQ(w->sprites->capacity, c.capacity) << c.count;
        // The manager comes without its record area, even for 399 sprites.
        EXPECT_EQ(w->sprites->records, nullptr);
    }
    // A failed replacement must leave the old manager in place, so the new one has to exist before
    // the old one is let go.
    SpriteManager* kept = w->sprites;
    MemTest_FailAllocations(2);
    EXPECT_EQ(Window_InitSprites(w, 1, 0, 10), 0);
    MemTest_FailAllocations(0);
    EXPECT_EQ(w->sprites, kept);

    // The application's flags word, whose bit 0 belongs to its own clean-up.
    EXPECT_EQ(Window_InitSprites(w, 2, 0x13, 0), 1);
    // Request 4 reads what request 2 stored: 0x13 lost bit 0 and comes back as 0x12.
    EXPECT_EQ(Window_InitSprites(w, 4, 0, 0), 0x12);
    app->flags |= APP_FLAG_DESTROYING;
    // The application's bit also survives being written over: 0x10 stored while bit 0 is up gives
    // 0x11.
    Window_InitSprites(w, 2, 0x10, 0);
    EXPECT_EQ(app->flags, 0x11);
    // Takes back the destroying bit that was set by hand, so it does not outlast this check.
    app->flags = 0;

    // Requests 10 and 9 store and read another value, in which bit 0 is free to use: 0x5 comes
    // back whole.
    EXPECT_EQ(Window_InitSprites(w, 10, 0x5, 0), 1);
    EXPECT_EQ(Window_InitSprites(w, 9, 0, 0), 0x5);
    EXPECT_EQ(Window_InitSprites(w, 7, 0, 0), 1);
    EXPECT_EQ(Window_InitSprites(nullptr, 9, 0, 0), 0);
}

TEST_F(WindowRecord, VerticalBlankRequestNeedsTheTimingObject) {
    WindowContext* w = Make(Describe(40, 30));
    plat::SetVBlankCreationFails(true);
    // Without the timing object a wait cannot be kept, so WINDOW_VBLANK_WAIT is dropped from the
    // stored value and only the 1 beside it remains.
    Window_InitSprites(w, 10, WINDOW_VBLANK_WAIT | 1, 0);
    EXPECT_EQ(Window_InitSprites(w, 9, 0, 0), 1);
    plat::SetVBlankCreationFails(false);
    // Now the object can be made: the request creates it for the application and keeps the bit.
    Window_InitSprites(w, 10, WINDOW_VBLANK_WAIT, 0);
    EXPECT_EQ(Window_InitSprites(w, 9, 0, 0), WINDOW_VBLANK_WAIT);
    EXPECT_NE(app->directDraw, nullptr);
    // Display modules time themselves: nothing is made, the bit stays.
    delete app->directDraw;
    // Nulled after the delete so that nothing uses the old pointer, and so that the last check can
    // prove that no new object was made.
    app->directDraw = nullptr;
    app->modeWord |= SCREEN_MODE_DISPLAY_MODULE;
    // Creation is set to fail again so that a mistaken attempt would show: the bit would be
    // dropped as in the first step.
    plat::SetVBlankCreationFails(true);
    Window_InitSprites(w, 10, WINDOW_VBLANK_WAIT, 0);
    plat::SetVBlankCreationFails(false);
    EXPECT_EQ(Window_InitSprites(w, 9, 0, 0), WINDOW_VBLANK_WAIT);
    EXPECT_EQ(app->directDraw, nullptr);
}

TEST_F(WindowRecord, LogicalScreenAttachesAndDetaches) {
    WindowContext* w = Make(Describe(120, 90));
    // A handle without a surface is refused like a null one, and the screen flag stays down.
    cSurfaceHandle empty;
    EXPECT_EQ(Window_SetLogicalScreen(w, nullptr), 0);
    EXPECT_EQ(Window_SetLogicalScreen(w, &empty), 0);
    EXPECT_EQ(Window_GetWord(w) & WINDOW_FLAG_SCREEN, 0);

    cSurfaceHandle* screen = MakeScreen(100, 80);
    // A second surface of another size goes when a screen comes.
    w->secondSurface = MakeScreen(50, 50);
    // Both fields are set by hand and must agree. 50x50 differs from the 100x80 screen about to be
    // attached, so this surface has to go.
    w->secondImpl = w->secondSurface->GetImplementation();
    ASSERT_EQ(Window_SetLogicalScreen(w, screen), 1);
    EXPECT_EQ(w->secondSurface, nullptr);
    // The logical size now comes from the screen and replaces the 120x90 of the description.
    EXPECT_EQ(w->logicalWidth, 100);
    EXPECT_EQ(w->logicalHeight, 80);
    EXPECT_NE(Window_GetWord(w) & WINDOW_FLAG_SCREEN, 0);
    EXPECT_EQ(w->screenAttached, -1);
    EXPECT_EQ(Window_GetSurface(w, 0), screen);
    EXPECT_EQ(Window_GetSurface(w, 1), nullptr);
    EXPECT_EQ(Window_GetSurface(w, 2), nullptr);
    EXPECT_EQ(w->screenImpl, screen->GetImplementation());
    // Attaching also tells the surface which window it serves.
    EXPECT_EQ(static_cast<cDIBSectionSurface*>(w->screenImpl)->window, Window_GetHWND(w));
    SurfaceDC dc = Window_GetDC(w);
    EXPECT_NE(dc, nullptr);
    Window_ReleaseDC(w, dc);

    // A second surface of the same size stays.
    w->secondSurface = MakeScreen(100, 80);
    w->secondImpl = w->secondSurface->GetImplementation();
    // Of the same size as the second surface, so that surface still fits and is kept.
    cSurfaceHandle* other = MakeScreen(100, 80);
    ASSERT_EQ(Window_SetLogicalScreen(w, other), 1);
    EXPECT_NE(w->secondSurface, nullptr);
    FreeSurfaceHandle(screen); // the previous screen is its owner's

    // Detaching forgets the screen but leaves it intact for its owner, while the second surface
    // and the sprite manager are gone from the record.
    Window_DetachScreen(w);
    EXPECT_EQ(Window_GetSurface(w, 0), nullptr);
    EXPECT_EQ(w->secondSurface, nullptr);
    EXPECT_EQ(w->sprites, nullptr);
    EXPECT_EQ(Window_GetWord(w) & WINDOW_FLAG_SCREEN, 0);
    EXPECT_EQ(w->screenAttached, 0);
    EXPECT_TRUE(other->IsValid()); // forgotten, not freed
    // Empties the handle without freeing it, so it can still be asked whether it is valid and
    // needs FreeSurfaceHandle afterwards.
    ReleaseSurface(other);
    EXPECT_FALSE(other->IsValid());
    FreeSurfaceHandle(other);
}

TEST_F(WindowRecord, SpritesAreDeletedThroughTheSpriteService) {
    // Static, so the lambda below reaches it without a capture; cleared because it would keep its
    // entries if the test ran again in the same process.
    static std::vector<WindowContext*> deleted;
    deleted.clear();
    GetLibraryServices().deleteAllSprites = [](WindowContext* w) { deleted.push_back(w); };
    WindowContext* w = Make(Describe(40, 30));
    Window_DeleteAllSprites(w);
    Window_DeleteAllSprites(nullptr);
    Window_Destroy(w);
    // One entry from the direct call and one from Window_Destroy; the call with null does not
    // reach the service.
    EXPECT_EQ(deleted, (std::vector<WindowContext*>{w, w}));
}

TEST_F(WindowRecord, ProcedureSeesCreateSizePaintDestroyInOrder) {
    WindowContext* w = Make(Describe(80, 60, 2));
    plat::WindowHandle h = Window_GetHWND(w);
    Pump(); // the first paint
    Window_Destroy(w);
    namespace msg = plat::msg;
    // Only these four messages of this window are compared, so others that arrive in between do
    // not matter.
    EXPECT_EQ(wintest::SeenOf({msg::Create, msg::Size, msg::Paint, msg::Destroy}, h),
              (std::vector<uint32_t>{msg::Create, msg::Size, msg::Paint, msg::Destroy}));
    EXPECT_FALSE(plat::IsWindow(h));
    EXPECT_TRUE(App_GetWindows(app).empty());
}

TEST_F(WindowRecord, ErasingRepaintsFromTheScreenOrTheBrush) {
    WindowContext* plain = Make(Describe(30, 20, 2)); // white stock brush
    WindowContext* screened = Make(Describe(30, 20));
    cSurfaceHandle* screen = MakeScreen(30, 20);
    screen->Fill(0x0000FF);
    Window_SetLogicalScreen(screened, screen);
    for (WindowContext* w : {plain, screened}) {
        auto pixels = plat::GetClientPixels(Window_GetHWND(w));
        // Blackened first, so the colours read later must come from the repaint. The pitch is in
        // bytes and a pixel takes 4, so pitch / 4 is a row's length in pixels, padding included.
        std::fill(pixels->pixels, pixels->pixels + pixels->pitch / 4 * pixels->height, 0u);
        plat::InvalidateRect(Window_GetHWND(w), nullptr, true);
    }
    Pump();
    EXPECT_EQ(ClientColour(plain, 5, 5), 0xFFFFFFu);
    EXPECT_EQ(ClientColour(screened, 5, 5), 0x0000FFu);
    EXPECT_EQ(ClientColour(screened, 29, 19), 0x0000FFu);

    // The library does not paint a window with flag 0x0008: the class erases.
    Window_SetWord(screened, Window_GetWord(screened) | WINDOW_FLAG_NO_PAINT);
    // The screen's content changes while the window keeps its earlier colour, which shows that
    // nothing was copied from the screen.
    screen->Fill(0x00FF00);
    plat::InvalidateRect(Window_GetHWND(screened), nullptr, true);
    Pump();
    EXPECT_EQ(ClientColour(screened, 5, 5), 0x0000FFu);
}

TEST_F(WindowRecord, MultipleDocumentFrameAndChild) {
    WindowDescription frame = Describe(400, 300, 2);
    // The flag makes the library put an MDI client window inside the frame; document windows are
    // then created in that client.
    frame.flags = WINDOW_FLAG_MDI_FRAME;
    WindowContext* f = Make(frame);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->mdiClient, nullptr);
    EXPECT_EQ(plat::GetWindowClassName(f->mdiClient), u"mdiclient");
    EXPECT_EQ(plat::GetWindowStyle(f->mdiClient) & 0xFFFF0000u, 0x52300000u);
    EXPECT_EQ(plat::GetWindowId(f->mdiClient), 1);
    EXPECT_EQ(plat::GetAncestor(f->mdiClient, plat::Ancestor::Parent), Window_GetHWND(f));
    // The frame's default handling keeps the client over the client area.
    EXPECT_EQ(ClientRect(f), (plat::Rect{0, 0, 400, 300}));

    WindowDescription child = Describe(100, 80, 2);
    child.flags = WINDOW_FLAG_MDI_CHILD;
    // Names the frame, yet the child ends up inside the frame's client, as the parent check below
    // shows, and its record shares the frame's mdiClient.
    child.parent = Window_GetHWND(f);
    child.style = 0;
    WindowContext* c = Make(child);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mdiClient, f->mdiClient);
    EXPECT_EQ(plat::GetAncestor(Window_GetHWND(c), plat::Ancestor::Parent), f->mdiClient);
    EXPECT_EQ(plat::GetWindowId(Window_GetHWND(c)), WINDOW_MDI_FIRST_CHILD);
    EXPECT_EQ(Window_FromHWND(Window_GetHWND(c)), c);

    plat::WindowHandle childWindow = Window_GetHWND(c);
    Window_Destroy(c); // through the client
    EXPECT_FALSE(plat::IsWindow(childWindow));
    EXPECT_EQ(App_GetWindows(app), std::vector<WindowContext*>{f});

    // A window of the client without record gets the MDI child handling.
    plat::MdiCreateInfo info;
    info.className = kClass;
    info.title = u"plain";
    // The client answers the new handle as the message result. The window belongs to the library's
    // class but has no record, so the procedure must manage without one.
    auto bare = reinterpret_cast<plat::WindowHandle>(
        plat::SendMessage(f->mdiClient, plat::msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&info)));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Window_FromHWND(bare), nullptr);
    plat::SendMessage(bare, plat::msg::Close, 0, 0); // an MDI child closes through its client
    EXPECT_FALSE(plat::IsWindow(bare));

    // A second child, so that the frame is destroyed while a record still exists inside it.
    ASSERT_NE(Make(child), nullptr);
    Window_Destroy(f); // the child's record goes first
    EXPECT_TRUE(App_GetWindows(app).empty());
}

TEST_F(WindowRecord, PaletteIsSelectedIntoTheKeptDCAndPutBack) {
    WindowContext* w = Make(Describe(40, 30));
    ASSERT_NE(app->palette, nullptr);
    plat::PaletteHandle gdi = Palette_GetHPALETTE(app->palette);
    // The palette goes into the kept DC and the record notes its handle, because it has to be
    // taken out again before the DC is given back.
    Window_SelectPalette(w, app->palette);
    EXPECT_EQ(w->selectedPalette, gdi);
    EXPECT_EQ(plat::SelectedPalette(w->keptDC), gdi);
    EXPECT_EQ(w->originalPalette, nullptr);
    // Gives up the palette and the DC but not the record, which the next lines still read.
    Window_ReleaseResources(w);
    EXPECT_EQ(w->selectedPalette, nullptr);
    EXPECT_EQ(w->keptDC, nullptr);
}

TEST_F(WindowRecord, MessageHookIsCountedAndForwardsDialogKeys) {
    EXPECT_EQ(RemoveMessageHook(), 0);
    plat::HookHandle hook = InstallMessageHook();
    ASSERT_NE(hook, nullptr);
    // A second install answers the same handle and raises the count, so two removals are needed at
    // the end.
    EXPECT_EQ(InstallMessageHook(), hook);

    WindowContext* w = Make(Describe(40, 30, 2));
    plat::CreateWindowParams p;
    p.className = kClass;
    p.style = plat::style::Child;
    p.parent = Window_GetHWND(w);
    p.width = p.height = 5;
    // A child without a record, like a control in a dialog; its keys have to reach the window
    // above it that has one.
    plat::WindowHandle control = plat::CreateWindow(p);
    // Empties the queue, so what is peeked below can only be what the hook posted.
    Pump();

    plat::Message key{control, plat::msg::KeyDown, 'A', 0x1E0001, 0, {}};
    // Forwarded because it is a key-down message seen with the dialog box code. The Char message
    // and the menu code that follow each miss one of the two and are let through.
    EXPECT_TRUE(plat::CallMessageFilter(&key, plat::hookcode::DialogBox));
    plat::Message other{control, plat::msg::Char, 'a', 0, 0, {}};
    EXPECT_FALSE(plat::CallMessageFilter(&other, plat::hookcode::DialogBox));
    EXPECT_FALSE(plat::CallMessageFilter(&key, plat::hookcode::Menu));
    plat::Message posted;
    ASSERT_TRUE(plat::PeekMessage(&posted, nullptr, 0, 0, plat::peek::Remove));
    // The posted copy goes to the record's window under the library's own message number, with
    // both parameters unchanged.
    EXPECT_EQ(posted.window, Window_GetHWND(w));
    EXPECT_EQ(posted.message, WINDOW_DIALOG_KEY_MESSAGE);
    EXPECT_EQ(posted.wParam, uintptr_t{'A'});
    EXPECT_EQ(posted.lParam, 0x1E0001);
    EXPECT_FALSE(plat::PeekMessage(&posted, nullptr, 0, 0, plat::peek::Remove));

    EXPECT_EQ(RemoveMessageHook(), 1);
    EXPECT_TRUE(plat::CallMessageFilter(&key, plat::hookcode::DialogBox)); // still installed
    // Takes out the copy that the call above has just posted.
    plat::PeekMessage(&posted, nullptr, 0, 0, plat::peek::Remove);
    EXPECT_EQ(RemoveMessageHook(), 1);
    EXPECT_FALSE(plat::CallMessageFilter(&key, plat::hookcode::DialogBox));
    EXPECT_EQ(RemoveMessageHook(), 0);
}

TEST_F(WindowRecord, AppDestroyTakesItsWindows) {
    WindowContext* a = Make(Describe(40, 30));
    WindowContext* b = Make(Describe(40, 30, 2));
    // Read now, because the records are gone after App_Destroy.
    plat::WindowHandle ha = Window_GetHWND(a), hb = Window_GetHWND(b);
    App_Destroy(app);
    // The application is freed, so the fixture must not be left with its address.
    app = nullptr;
    EXPECT_FALSE(plat::IsWindow(ha));
    EXPECT_FALSE(plat::IsWindow(hb));
}

// A window procedure may close the window, or end its application, inside
// any message that the library's own calls send: nothing of the record or of
// the application is touched after (the sanitizers watch), and the record
// goes once.
TEST_F(WindowRecord, CallsThatMessageTheWindowSurviveItsClosing) {
    namespace msg = plat::msg;
    plat::MenuHandle menu = plat::CreateMenu();
    plat::AppendMenu(menu, plat::mf::String, 1, u"&File");
    struct Case {
        const char* what;
        uint32_t closingMessage;
        // The resize that sets off the correction sends a size message too; this field keeps the
        // window from closing in that earlier one.
        bool onlyInsideCorrection; // the size message that the correction causes
        std::function<void(WindowContext*)> call;
    };
    const Case cases[] = {
        {"size correction", msg::Size, true,
         [](WindowContext* w) {
             // 500x400 exceeds the logical 320x240, so the correction starts, and its own resize
             // sends the size message in which the window is closed.
             plat::SetWindowPos(Window_GetHWND(w), nullptr, 0, 0, 500 + w->frameWidth, 400 + w->frameHeight,
                                plat::swp::NoMove | plat::swp::NoZOrder);
         }},
        {"menu", msg::Size, false, [&](WindowContext* w) { Window_SetMenu(w, menu, 7); }},
        {"paint", msg::EraseBackground, false,
         [](WindowContext* w) {
             // A display-module window repaints from its screen after the
             // background is erased.
             ASSERT_EQ(Window_SetLogicalScreen(w, MakeScreen(320, 240)), 1);
             w->modeWord |= SCREEN_MODE_DISPLAY_MODULE;
             plat::InvalidateRect(Window_GetHWND(w), nullptr, true);
             // Paints at once instead of through the queue, so the closing happens inside the call
             // under test.
             plat::UpdateWindow(Window_GetHWND(w));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowContext* w = Make(Describe(320, 240));
        ASSERT_NE(w, nullptr);
        plat::WindowHandle h = Window_GetHWND(w);
        int closes = 0;
        // Sees a message before the library's procedure does; answering true keeps the message
        // from it.
        wintest::interceptor() = [&](plat::WindowHandle hw, uint32_t m, uintptr_t, intptr_t) {
            // Null once the record is gone, so messages that follow the destruction are simply
            // passed on.
            WindowContext* r = Window_FromHWND(hw);
            // The tracking limits would hold the size back before any correction.
            if (hw == h && c.onlyInsideCorrection && m == msg::WindowPosChanging) return true;
            if (hw != h || m != c.closingMessage || !r) return false;
            if (c.onlyInsideCorrection && !(Window_GetWord(r) & WINDOW_FLAG_SIZING)) return false;
            ++closes;
            // Frees the record while a library call on it is still running; when control returns
            // there, the call may no longer read it.
            plat::DestroyWindow(hw);
            return true;
        };
        c.call(w);
        // Removed before the locals that the lambda holds by reference go out of scope, as a later
        // message would otherwise use them.
        wintest::interceptor() = nullptr;
        // Shows that the closing really happened inside the call, and once; with 0 the checks
        // below would say nothing about it.
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(plat::IsWindow(h));
        EXPECT_EQ(Window_FromHWND(h), nullptr);
        EXPECT_TRUE(App_GetWindows(app).empty());
    }
    plat::DestroyMenu(menu);
}

// Destroyed while it is being made: the creation answers that no window could
// be made and leaves nothing behind, its record freed once.
TEST_F(WindowRecord, WindowDestroyedWhileBeingMadeIsUndoneOnce) {
    namespace msg = plat::msg;
    struct Case {
        const char* what;
        uint32_t message;
        bool endApplication; // App_Destroy rather than Window_Destroy
    };
    const Case cases[] = {
        {"Window_Destroy on the first size message", msg::Size, false},
        {"Window_Destroy on the move message", msg::Move, false},
        {"App_Destroy on the first size message", msg::Size, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row that ends the application leaves app null, so a row after it needs a new one.
        if (!app) app = App_Create(nullptr, nullptr);
        WindowContext* keep = Make(Describe(40, 30)); // another window of the application
        plat::WindowHandle keptHandle = Window_GetHWND(keep);
        plat::WindowHandle made = nullptr;
        bool done = false;
        wintest::interceptor() = [&](plat::WindowHandle hw, uint32_t m, uintptr_t, intptr_t) {
            // The done flag lets this strike only once, since destroying sends further messages,
            // and the other window's messages are left alone.
            if (done || hw == keptHandle || m != c.message) return false;
            // A message may arrive before its handle leads to a record; the first one that has a
            // record is used.
            WindowContext* r = Window_FromHWND(hw);
            if (!r) return false;
            done = true;
            made = hw;
            if (c.endApplication) {
                // The creation further up the stack still uses the application, so the memory has
                // to last until the creation has undone its own work.
                App_Destroy(app);
            } else {
                Window_Destroy(r);
            }
            return false; // the library's procedure hears it too
        };
        const WindowDescription d = Describe(40, 30);
        WindowContext* answer = Window_CreateW(app, &d);
        wintest::interceptor() = nullptr;
        EXPECT_TRUE(done);
        // The same 2 as for other windows that could not be made. The record's address must not
        // come back, because the record is already freed.
        EXPECT_EQ(Small(answer), 2u);
        EXPECT_FALSE(plat::IsWindow(made));
        if (c.endApplication) {
            EXPECT_FALSE(plat::IsWindow(keptHandle));
            app = nullptr; // freed by the creation's undo, the last to hold it
        } else {
            // Where only the new window was destroyed, the application lives on with the other
            // window as its single entry.
            EXPECT_EQ(App_GetWindows(app), (std::vector<WindowContext*>{keep}));
            Window_Destroy(keep);
        }
    }
}

// A window whose destroy message ends its application: the application goes
// whole (its other windows too) and the destruction reads nothing of it after.
TEST_F(WindowRecord, DestroyMessageThatEndsTheApplication) {
    struct Case {
        const char* what;
        bool throughParent; // the child's destroy message ends it
    };
    const Case cases[] = {{"its own destroy message", false}, {"its child's destroy message", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!app) app = App_Create(nullptr, nullptr);
        WindowContext* parent = Make(Describe(200, 100));
        WindowDescription childDescription = Describe(40, 30, 2);
        childDescription.style = plat::style::Child | plat::style::Visible;
        childDescription.parent = Window_GetHWND(parent);
        WindowContext* child = Make(childDescription);
        // Not related to parent, so its disappearance proves that the whole application ended.
        WindowContext* other = Make(Describe(40, 30));
        // In the second row the end comes from the child, while the parent is still being taken
        // down and has yet to lose its own window.
        plat::WindowHandle ending = Window_GetHWND(c.throughParent ? child : parent);
        plat::WindowHandle otherHandle = Window_GetHWND(other);
        AppContext* ended = app;
        int ends = 0;
        wintest::interceptor() = [&](plat::WindowHandle hw, uint32_t m, uintptr_t, intptr_t) {
            if (hw == ending && m == plat::msg::Destroy && ends == 0) {
                // Counted before App_Destroy, which can bring another destroy message for the same
                // window back into this lambda.
                ++ends;
                App_Destroy(ended);
            }
            return false;
        };
        // The application ends while this call is under way and is freed when the call lets go of
        // it, so nothing of it may be read afterwards, here or in the call.
        Window_Destroy(parent);
        wintest::interceptor() = nullptr;
        app = nullptr; // freed when the destruction let go of it
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(plat::IsWindow(ending));
        EXPECT_FALSE(plat::IsWindow(otherHandle));
    }
}

TEST_F(WindowRecord, NullRecordsAreHarmless) {
    // For the calls without a result it is enough that they return; the others answer 0 or null.
    Window_Destroy(nullptr);
    Window_Free(nullptr);
    Window_Move(nullptr, 1, 2);
    Window_Resize(nullptr, 1, 2);
    Window_SetWord(nullptr, 3);
    Window_BeginWaitCursor(nullptr);
    Window_EndWaitCursor(nullptr);
    Window_DetachScreen(nullptr);
    Window_MakeScreenCurrent(nullptr);
    Window_ResetScreenDevice(nullptr);
    ReleaseSurface(nullptr);
    EXPECT_EQ(Window_GetWord(nullptr), 0);
    EXPECT_EQ(Window_GetHWND(nullptr), nullptr);
    EXPECT_EQ(Window_SetMenu(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(Window_SetCursor(nullptr, nullptr), nullptr);
    EXPECT_EQ(Window_GetWindowDC(nullptr), nullptr);
    EXPECT_EQ(Window_GetDC(nullptr), nullptr);
    EXPECT_EQ(Window_GetSurface(nullptr, 0), nullptr);
}

// A program can import by ordinal instead of by name, so a changed number would bind it to the
// wrong function. Wide variants have numbers far from the narrow ones: Window_CreateA is 12 and
// Window_CreateW is 1080. A plain TEST will do, as neither an application nor a window is needed.
TEST(WindowExports, OrdinalsNameTheOperations) {
    quilltest::ExpectExports({
        {12, "Window_CreateA"},          {1080, "Window_CreateW"},       {13, "Window_AttachA"},
        {1079, "Window_AttachW"},        {14, "Window_Destroy"},         {15, "Window_FromHWND"},
        {16, "Window_GetWord"},          {17, "Window_SetWord"},         {18, "Window_GetHWND"},
        {20, "Window_Move"},             {21, "Window_Resize"},          {22, "WindowProcA"},
        {1070, "WindowProcW"},           {23, "Window_SetMenu"},         {24, "Window_SetCursor"},
        {25, "Window_BeginWaitCursor"},  {26, "Window_EndWaitCursor"},   {27, "Window_GetWindowDC"},
        {28, "Window_GetDC"},            {29, "Window_ReleaseWindowDC"}, {30, "Window_ReleaseDC"},
        {31, "Window_InitSprites"},      {32, "Window_SetLogicalScreen"}, {33, "Window_DetachScreen"},
        {34, "Window_GetSurface"},       {47, "Window_GetLogicalRect"},  {56, "MessageHookProc"},
        {57, "InstallMessageHook"},      {58, "RemoveMessageHook"},      {67, "Window_DeleteAllSprites"},
        {170, "ReleaseSurface"},         {831, "Window_MakeScreenCurrent"}, {832, "Window_ResetScreenDevice"},
        {35, "Window_CopyToScreen"},     {36, "Window_SetBackColor"},    {37, "Window_SetPen"},
        {38, "Window_SetBkMode"},        {40, "Window_DrawTextA"},       {1081, "Window_DrawTextW"},
        {41, "Window_FillRectBrush"},    {42, "Window_SetClipRect"},     {43, "Window_FillRect"},
        {44, "Window_DrawBox"},          {45, "Window_Polyline"},        {46, "Window_ScrollRect"},
        {48, "Window_DrawRect"},         {49, "Window_ClearUpdateRects"}, {50, "Window_AddUpdateRect"},
        {51, "Window_AddUpdateRect4"},   {52, "Window_GetUpdateList"},   {62, "Window_Present"},
        {63, "Window_EnablePresent"},
    });
}

} // namespace
