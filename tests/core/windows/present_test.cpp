/*
 * Checks when, where and how a window's logical screen reaches its client area. A test draws in
 * the screen, adds rectangles to the window's update list, calls Window_Present and reads the
 * client pixels back; Window_PresentRect is the repainting road, which works from its own
 * rectangle. Screens that belong to a display module log the calls made on them instead. The timed
 * tests replace the application's beam object and the clock, so that waiting becomes an exact list
 * of sleeps. A screen must be attached before it can be presented, and the tests detach it before
 * freeing it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/time.h"
#include "platform/window/window_display.h"
#include "platform/window/window_vblank.h"
#include "tests/core/surfaces/surface_recorder.h"
#include "tests/core/windows/library_window_fixture.h"

namespace {

using surfacetest::RecordingSurface;
using wintest::LibraryWindowTest;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kUnpainted = 0x000000; // a screen window's client before any presentation
constexpr int32_t W = 160, H = 120;       // the logical screen
// Colours are 0x00BBGGRR, so red sits in the low byte and yellow is red plus green.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kYellow = 0x00FFFF;

class Presentation : public LibraryWindowTest {
protected:
    // A screen window whose client area has the given size, shown, then given
    // a W x H logical screen with a pattern of four quarters.
    WindowContext* MakeShown(int32_t clientWidth, int32_t clientHeight, uint16_t flags = 0) {
        WindowDescription d = Describe(clientWidth, clientHeight);
        d.flags = flags;
        WindowContext* w = Make(d);
        // Showing the window queues messages that may ask for painting. They are drained before a
        // screen is attached, so there is nothing to copy and the client still reads kUnpainted
        // when a test starts.
        Pump();
        screen = MakeScreen(W, H);
        EXPECT_EQ(Window_SetLogicalScreen(w, screen), 1);
        // Four different quarters let a single pixel tell which part of the screen it came from,
        // which catches flipped, shifted or wrongly scaled copies.
        screen->FillRect(0, 0, W / 2, H / 2, kRed);
        screen->FillRect(W / 2, 0, W / 2, H / 2, kGreen);
        screen->FillRect(0, H / 2, W / 2, H / 2, kBlue);
        screen->FillRect(W / 2, H / 2, W / 2, H / 2, kYellow);
        return w;
    }
    // The colour MakeShown drew at a screen position. The two must be changed together, since the
    // pixel loops compare against this function and not against the screen.
    static uint32_t Pattern(int32_t x, int32_t y) {
        return y < H / 2 ? (x < W / 2 ? kRed : kGreen) : (x < W / 2 ? kBlue : kYellow);
    }
    cSurfaceHandle* screen = nullptr;
};

// The rectangles are given as left, top, right and bottom with the last two exclusive, so the
// second one covers columns 100 to 109 and rows 70 to 79. Checking every pixel of the client
// proves both that the listed parts arrive and that nothing else is touched.
TEST_F(Presentation, UnscaledCopiesOnlyTheListedRectangles) {
    WindowContext* w = MakeShown(W, H);
    EXPECT_EQ(ClientColour(w, 5, 5), kUnpainted);
    Window_AddUpdateRect4(w, 0, 0, W / 2, H / 2);
    Window_AddUpdateRect4(w, 100, 70, 110, 80);
    Window_Present(w);
    EXPECT_EQ(Window_GetUpdateList(w)->count, 0);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            bool listed = (x < W / 2 && y < H / 2) || (x >= 100 && x < 110 && y >= 70 && y < 80);
            ASSERT_EQ(ClientColour(w, x, y), listed ? Pattern(x, y) : kUnpainted) << x << "," << y;
        }
    }
    // The whole screen when everything changed.
    Window_AddUpdateRect(w, nullptr);
    Window_Present(w);
    EXPECT_EQ(ClientColour(w, W - 1, H - 1), kYellow);
    EXPECT_EQ(ClientColour(w, W / 2 + 1, 1), kGreen);
}

// The client is 200x150 and the screen 160x120. Without scaling, the copy has to be cut to both,
// since reading past the screen would run outside its pixels; columns from 160 and rows from 120
// therefore keep their old content.
TEST_F(Presentation, ClientLargerThanTheScreenReadsOnlyTheScreen) {
    WindowContext* w = MakeShown(W + 40, H + 30);
    ASSERT_EQ(ClientRect(w), (plat::Rect{0, 0, W + 40, H + 30}));
    Window_AddUpdateRect4(w, -10, -10, 900, 900); // beyond the client and the screen
    Window_Present(w);
    EXPECT_EQ(ClientColour(w, 0, 0), kRed);
    EXPECT_EQ(ClientColour(w, W - 1, H - 1), kYellow);
    EXPECT_EQ(ClientColour(w, W, 10), kUnpainted);
    EXPECT_EQ(ClientColour(w, 10, H), kUnpainted);
    // The repainting road needs the same cut: from 50, 40 the rectangle reaches far past the
    // client, yet the corner at 199, 149 stays untouched.
    Window_PresentRect(w, 50, 40, 500, 500);
    EXPECT_EQ(ClientColour(w, W + 39, H + 29), kUnpainted);
}

// A presentation that cannot show anything must keep the update list, because the list is the only
// record of what still has to be drawn. Emptying it while presenting is off or the window is
// minimised would leave stale pixels after the restore.
TEST_F(Presentation, NothingWhileOffOrMinimised) {
    WindowContext* w = MakeShown(W, H);
    Window_AddUpdateRect4(w, 0, 0, 10, 10);
    Window_EnablePresent(w, 0);
    Window_Present(w);
    Window_PresentRect(w, 0, 0, W, H);
    EXPECT_EQ(Window_GetUpdateList(w)->count, 1);
    EXPECT_EQ(ClientColour(w, 1, 1), kUnpainted);
    Window_EnablePresent(w, 1);

    plat::ShowWindow(Window_GetHWND(w), plat::show::Minimize);
    Window_Present(w);
    EXPECT_EQ(Window_GetUpdateList(w)->count, 1); // kept for later
    plat::ShowWindow(Window_GetHWND(w), plat::show::Restore);
    Window_Present(w);
    EXPECT_EQ(Window_GetUpdateList(w)->count, 0);
    EXPECT_EQ(ClientColour(w, 1, 1), kRed);

    Window_DetachScreen(w);
    Window_AddUpdateRect4(w, 0, 0, 10, 10);
    Window_Present(w); // no screen: nothing
    EXPECT_EQ(Window_GetUpdateList(w)->count, 1);
    FreeSurfaceHandle(screen);
    // Both calls must accept a null window and return quietly.
    Window_Present(nullptr);
    Window_PresentRect(nullptr, 0, 0, 1, 1);
}

TEST_F(Presentation, NothingIntoAChildWindowOutOfSight) {
    // A screen window inside another (the player's frame window in its main
    // window) keeps its client area while the top-level window is minimised,
    // and while an ancestor holds back its children: out of sight, it is not
    // presented, and its list waits for the presentation that shows.
    WindowContext* top = Make(Describe(W + 20, H + 20));
    WindowDescription d = Describe(W, H);
    d.style = plat::style::Child | plat::style::Visible;
    d.parent = Window_GetHWND(top);
    d.x = d.y = 0;
    WindowContext* w = Make(d);
    ASSERT_NE(w, nullptr);
    Pump();
    screen = MakeScreen(W, H);
    ASSERT_EQ(Window_SetLogicalScreen(w, screen), 1);
    screen->FillRect(0, 0, W, H, kGreen);
    // Each row pairs a way to put the top-level window's children out of sight with the way to
    // bring them back, so that both run through the same checks. The lambdas capture nothing and
    // can therefore be plain function pointers.
    const struct {
        const char* name;
        void (*hide)(plat::WindowHandle top);
        void (*show)(plat::WindowHandle top);
    } cases[] = {
        {"minimised", [](plat::WindowHandle t) { plat::ShowWindow(t, plat::show::Minimize); },
         [](plat::WindowHandle t) { plat::ShowWindow(t, plat::show::Restore); }},
        {"held back", [](plat::WindowHandle t) { plat::HoldChildWindows(t, true); },
         [](plat::WindowHandle t) { plat::HoldChildWindows(t, false); }},
    };
    uint32_t colour = kGreen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alternates the colour, blue in the first round and green in the second, so that what the
        // previous round left in the client cannot pass for this round's presentation.
        colour = colour == kGreen ? kBlue : kGreen;
        screen->FillRect(0, 0, W, H, colour);
        Window_AddUpdateRect4(w, 0, 0, 10, 10);
        c.hide(Window_GetHWND(top));
        // The child's own client area is still not empty, so looking at its size cannot tell that
        // it is hidden; the state of its ancestors has to be asked.
        EXPECT_FALSE(ClientRect(w).IsEmpty());
        Window_Present(w);
        EXPECT_EQ(Window_GetUpdateList(w)->count, 1);
        EXPECT_NE(ClientColour(w, 1, 1), colour);
        c.show(Window_GetHWND(top));
        Window_Present(w);
        EXPECT_EQ(Window_GetUpdateList(w)->count, 0);
        EXPECT_EQ(ClientColour(w, 1, 1), colour);
    }
    // Detach first, so that the window no longer refers to the screen when it is freed.
    Window_DetachScreen(w);
    FreeSurfaceHandle(screen);
}

// The scaled flag alone does not choose the stretching road. With a client of exactly the logical
// size, presentation goes rectangle by rectangle and empties the list, as for an unscaled window;
// compare the stretched case, where a 1x1 rectangle redraws everything.
TEST_F(Presentation, ScaledAtTheLogicalSizePresentsRectangleByRectangle) {
    WindowContext* w = MakeShown(W, H, WINDOW_FLAG_SCALED);
    ASSERT_EQ(ClientRect(w), (plat::Rect{0, 0, W, H}));
    Window_AddUpdateRect4(w, W / 2, H / 2, W, H);
    Window_Present(w);
    EXPECT_EQ(ClientColour(w, W - 1, H - 1), kYellow);
    EXPECT_EQ(ClientColour(w, 5, 5), kUnpainted);
    EXPECT_EQ(Window_GetUpdateList(w)->count, 0);
}

// A window the user makes larger on the display than its logical screen
// keeps the logical size there too: the display is given the window's size
// correction, so no part of it is left unpainted.
TEST_F(Presentation, TheDisplayIsGivenTheSizeCorrection) {
    WindowContext* w = MakeShown(W, H);
    plat::WindowHandle h = Window_GetHWND(w);
    plat::DisplayedWindow shown;
    ASSERT_TRUE(plat::GetDisplayedWindow(h, &shown));
    const plat::Rect place = shown.place;
    // The place on the display has the size of the client area, so the rectangles injected below
    // can be compared with W and H directly.
    ASSERT_EQ((plat::Size{place.Width(), place.Height()}), (plat::Size{W, H}));
    plat::InjectDisplayEvents(
        {{h, plat::DisplayEventKind::Sized, {place.left, place.top, place.left + 1000, place.top + 800}}});
    EXPECT_EQ(ClientRect(w), (plat::Rect{0, 0, W, H}));
    ASSERT_TRUE(plat::GetDisplayedWindow(h, &shown));
    EXPECT_EQ(shown.place, place);
    // A window manager that moves the window up and left to fit the size
    // (the move told first): the size refused, the window goes back where
    // it was.
    const plat::Rect fitted{place.left - 120, place.top - 90, place.left - 120 + 1000, place.top - 90 + 800};
    // Both events carry the final rectangle, 120 left and 90 up from the old place. Putting the
    // size back is not enough here: the position taken over from the first event has to be undone
    // as well when the second is refused.
    plat::InjectDisplayEvents({{h, plat::DisplayEventKind::Moved, fitted}, {h, plat::DisplayEventKind::Sized, fitted}});
    EXPECT_EQ(ClientRect(w), (plat::Rect{0, 0, W, H}));
    ASSERT_TRUE(plat::GetDisplayedWindow(h, &shown));
    EXPECT_EQ(shown.place, place);
    // Within the logical size the display's size is kept.
    plat::InjectDisplayEvents(
        {{h, plat::DisplayEventKind::Sized, {place.left, place.top, place.left + W - 20, place.top + H - 10}}});
    ASSERT_TRUE(plat::GetDisplayedWindow(h, &shown));
    EXPECT_EQ(shown.place, (plat::Rect{place.left, place.top, place.left + W - 20, place.top + H - 10}));
    // The logical size is an upper bound and not a fixed size: 140x110 fits within 160x120 and is
    // left alone.
    EXPECT_EQ(ClientRect(w), (plat::Rect{0, 0, W - 20, H - 10}));
}

TEST_F(Presentation, ScaledStretchesTheWholeScreen) {
    WindowContext* w = MakeShown(2 * W, 2 * H, WINDOW_FLAG_SCALED);
    ASSERT_EQ(ClientRect(w), (plat::Rect{0, 0, 2 * W, 2 * H}));
    // One pixel is listed, yet the whole 320x240 client is checked below, because a stretched
    // presentation redraws the complete screen. Client column 3, for example, shows screen column
    // 1.
    Window_AddUpdateRect4(w, 0, 0, 1, 1);
    Window_Present(w);
    for (int32_t y = 0; y < 2 * H; y += 3)
        for (int32_t x = 0; x < 2 * W; x += 3)
            ASSERT_EQ(ClientColour(w, x, y), Pattern(x / 2, y / 2)) << x << "," << y;
    UpdateRectList* list = Window_GetUpdateList(w);
    // Unlike the unscaled road, the stretched one does not leave the list empty: it holds one
    // rectangle covering the logical screen, in screen units and not in client units.
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0].right, W);
    EXPECT_EQ(list->rects[0].bottom, H);

    // Repainting gets the whole stretched screen too.
    screen->Fill(kWhite);
    // The request covers 2x2 pixels, but the far corner at 319, 239 turns white too.
    Window_PresentRect(w, 0, 0, 2, 2);
    EXPECT_EQ(ClientColour(w, 2 * W - 1, 2 * H - 1), kWhite);
}

TEST_F(Presentation, ScaledShrinksTheWholeScreen) {
    // The client is 120x60, so the width shrinks to three quarters and the height to a half; the
    // two factors must be worked out separately. The test lists no rectangle, and the whole screen
    // is still drawn.
    WindowContext* w = MakeShown(W * 3 / 4, H / 2, WINDOW_FLAG_SCALED);
    plat::Rect client = ClientRect(w);
    ASSERT_EQ(client, (plat::Rect{0, 0, W * 3 / 4, H / 2}));
    Window_Present(w);
    EXPECT_EQ(ClientColour(w, 0, 0), kRed);
    EXPECT_EQ(ClientColour(w, client.right - 1, 0), kGreen);
    EXPECT_EQ(ClientColour(w, 0, client.bottom - 1), kBlue);
    EXPECT_EQ(ClientColour(w, client.right - 1, client.bottom - 1), kYellow);
}

TEST_F(Presentation, RepaintingPresentsWithoutTouchingTheList) {
    WindowContext* w = MakeShown(W, H);
    Window_AddUpdateRect4(w, 0, 0, 5, 5);
    // Window_PresentRect takes a position and a size, unlike the edges that Window_AddUpdateRect4
    // takes. This one covers columns 78 to 81 and rows 56 to 63, across the middle of the screen,
    // so its corners lie in different quarters and column 77 just misses it.
    Window_PresentRect(w, W / 2 - 2, H / 2 - 4, 4, 8);
    EXPECT_EQ(ClientColour(w, W / 2 - 1, H / 2 - 3), kRed);
    EXPECT_EQ(ClientColour(w, W / 2 + 1, H / 2 + 3), kYellow);
    EXPECT_EQ(ClientColour(w, W / 2 - 3, H / 2 - 3), kUnpainted);
    // The rectangle listed before is still waiting: a repaint covers an area of its own and must
    // not consume changes it has not drawn.
    EXPECT_EQ(Window_GetUpdateList(w)->count, 1);
    // The window procedure repaints from the screen when the window is exposed.
    plat::InvalidateRect(Window_GetHWND(w), nullptr, true);
    Pump();
    EXPECT_EQ(ClientColour(w, 1, 1), kRed);
    EXPECT_EQ(ClientColour(w, W - 1, H - 1), kYellow);
}

// A display module's surface that records what presentation asks of it.
class ModuleFrame : public RecordingSurface {
public:
    // The driver code is what presentation looks at to decide how this surface is shown, so a test
    // picks the behaviour by passing a code.
    explicit ModuleFrame(int32_t code) : RecordingSurface(W, H) { driverCode = code; }
    int32_t Present() override {
        // The entry appears in the shared log as "Present()", the form the table of expected calls
        // uses.
        Record("Present");
        return 1;
    }
    int32_t WaitVerticalBlank() override {
        Record("WaitVerticalBlank");
        return 1;
    }
};

TEST_F(Presentation, DisplayModuleScreensShowTheirOwnFrames) {
    // Static, so that the lambda can count in it without a capture; it is therefore set back to
    // zero by hand before use.
    static int purged;
    purged = 0;
    GetLibraryServices().purgeSurfaceCache = [](AppContext*) { ++purged; };
    WindowContext* w = Make(Describe(W, H));
    // Codes 9 and 13 show a frame and purge the surface cache once, while 10 and 16 do neither.
    // The wait for the vertical blank belongs to Window_Present alone and must come before the
    // frame; repainting the same code 13 window shows its frame without it.
    struct Case {
        int32_t code;
        bool vblank;
        std::vector<std::string> present, paint;
        int purges;
    } cases[] = {
        {9, false, {"Present()"}, {"Present()"}, 1},
        {13, true, {"WaitVerticalBlank()", "Present()"}, {"Present()"}, 1},
        {10, true, {}, {}, 0},
        {16, false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        cSurfaceHandle* module = NewSurfaceHandle();
        SetSurfacePrototype(module, new ModuleFrame(c.code));
        Window_SetLogicalScreen(w, module);
        w->secondFlags = c.vblank ? WINDOW_VBLANK_WAIT : 0;
        Window_AddUpdateRect4(w, 0, 0, 5, 5);
        RecordingSurface::log.clear();
        purged = 0;
        Window_Present(w);
        EXPECT_EQ(RecordingSurface::log, c.present);
        EXPECT_EQ(purged, c.purges);
        // The list is emptied for the codes that show nothing as well, so it does not grow on a
        // window whose module takes no presentation.
        EXPECT_EQ(Window_GetUpdateList(w)->count, 0);
        RecordingSurface::log.clear();
        Window_PresentRect(w, 0, 0, 5, 5);
        EXPECT_EQ(RecordingSurface::log, c.paint);
        // The window is reused for the next code, so it must let go of this module before the
        // handle is freed.
        Window_DetachScreen(w);
        FreeSurfaceHandle(module);
    }

    // The window procedure paints display-module windows and leaves their
    // background alone.
    cSurfaceHandle* module = NewSurfaceHandle();
    SetSurfacePrototype(module, new ModuleFrame(9));
    Window_SetLogicalScreen(w, module);
    w->modeWord |= SCREEN_MODE_DISPLAY_MODULE; // as a module's mode word would be
    // Cleared after the screen is attached, so the log holds just what the exposed window causes.
    RecordingSurface::log.clear();
    plat::InvalidateRect(Window_GetHWND(w), nullptr, true);
    Pump();
    EXPECT_EQ(RecordingSurface::log, std::vector<std::string>{"Present()"});
}

// The call reports success for a valid window and 0 for null, but success does not mean that
// pixels moved: the client stays unpainted.
TEST_F(Presentation, CopyToScreenDrawsNothingOnTheDesktop) {
    WindowContext* w = MakeShown(W, H);
    EXPECT_EQ(Window_CopyToScreen(w), 1);
    EXPECT_EQ(Window_CopyToScreen(nullptr), 0);
    EXPECT_EQ(ClientColour(w, 1, 1), kUnpainted);
}

// --- presentations timed to the vertical blank ---

// A beam that answers from a script: a line, "in the blank", or no answer.
struct BeamAnswer {
    // The line number counts for the kind Line alone; the table writes 0 for the other two.
    enum Kind { Line, InBlank, Fails } kind;
    uint32_t line;
};
// One script entry stands for one poll, provided IsInVBlank is asked before GetScanLine.
// IsInVBlank uses up an entry when it says "in the blank" and otherwise leaves it for GetScanLine,
// which always uses one up. Were both to advance, a poll would swallow two entries and the counts
// in the tests would be off.
class ScriptedVBlank : public plat::VBlank {
public:
    explicit ScriptedVBlank(std::vector<BeamAnswer> script) : VBlank(60), script_(std::move(script)) {}
    bool IsInVBlank(bool* in) const override {
        const BeamAnswer& a = Next();
        *in = a.kind == BeamAnswer::InBlank;
        if (*in) ++next_;
        return a.kind != BeamAnswer::Fails;
    }
    bool GetScanLine(uint32_t* line) const override {
        const BeamAnswer& a = Next();
        ++next_;
        *line = a.line;
        return a.kind == BeamAnswer::Line;
    }
    void WaitForVBlankBegin() const override { ++waits; }
    // Mutable because the overridden methods are const but still have to count and move through
    // the script.
    mutable int waits = 0;
    int Polls() const { return static_cast<int>(next_); }

private:
    const BeamAnswer& Next() const {
        static const BeamAnswer kFar{BeamAnswer::Line, 0};
        return next_ < script_.size() ? script_[next_] : kFar;
    }
    std::vector<BeamAnswer> script_;
    mutable size_t next_ = 0;
};

class TimedPresentation : public Presentation {
protected:
    void SetUp() override {
        Presentation::SetUp();
        window = MakeShown(W, H);
        plat::Rect outer;
        plat::GetWindowRect(Window_GetHWND(window), &outer);
        // The beam is awaited at the bottom edge of the window, frame included: once it is past
        // that line, a copy can no longer be overtaken within the window.
        target = static_cast<uint32_t>(outer.bottom);
    }
    // Installs the beam and turns timing on.
    ScriptedVBlank* UseBeam(std::vector<BeamAnswer> script) {
        // The application record holds the timing object as a raw pointer, so the old one is
        // deleted here before it is replaced. The returned beam belongs to the record and is valid
        // until the next UseBeam deletes it.
        delete app->directDraw;
        auto* beam = new ScriptedVBlank(std::move(script));
        app->directDraw = beam;
        Window_InitSprites(window, 10, WINDOW_VBLANK_WAIT, 0);
        EXPECT_EQ(window->secondFlags, WINDOW_VBLANK_WAIT);
        return beam;
    }
    WindowContext* window = nullptr;
    uint32_t target = 0;
};

TEST_F(TimedPresentation, PresentationsAreSpacedAndPolled) {
    using B = BeamAnswer;
    // Presentations closer than 5 ms are first spread to 5 ms: 3 ms apart sleeps 2, 0 ms apart
    // sleeps 5. Then the beam is polled, with a sleep of 1 ms between polls, until it is past the
    // target, in the blank or wrapped to a smaller line. No answer, or the same line twice, falls
    // back to waiting for the blank. After 20 ms or more neither sleep nor poll takes place.
    struct Case {
        const char* name;
        uint32_t sincePrevious;
        std::vector<BeamAnswer> script; // lines relative to the target when below it
        // The sleeps are compared in order and length, so the first spacing and the 1 ms pauses
        // between polls are both pinned down.
        std::vector<uint32_t> sleeps;
        int waits;
        int polls;
    } cases[] = {
        {"3 ms apart: 2 ms more, then the beam is past", 3, {{B::Line, 9999}}, {2}, 0, 1},
        {"0 ms apart: 5 ms", 0, {{B::InBlank, 0}}, {5}, 0, 1},
        {"20 ms apart: no wait at all", 20, {{B::Fails, 0}}, {}, 0, 0},
        {"1 s apart: no wait at all", 1000, {{B::Fails, 0}}, {}, 0, 0},
        {"no answer: wait for the blank", 10, {{B::Fails, 0}}, {}, 1, 1},
        {"beam reaches the target", 10, {{B::Line, 1}, {B::Line, 2}, {B::Line, 9999}}, {1, 1}, 0, 3},
        {"same line twice: wait for the blank", 10, {{B::Line, 5}, {B::Line, 5}}, {1}, 1, 2},
        {"beam wrapped", 10, {{B::Line, 7}, {B::Line, 3}}, {1}, 0, 2},
        {"in the blank", 10, {{B::Line, 7}, {B::InBlank, 0}}, {1}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedVBlank* beam = UseBeam(c.script);
        plat::FakeClock clock(5000);
        plat::ScopedClock use(&clock);
        // Sets the gap directly instead of presenting twice, which would use up entries of the
        // script.
        window->lastTimedPresent = 5000 - c.sincePrevious;
        Window_AddUpdateRect4(window, 0, 0, 10, 10);
        Window_Present(window);
        EXPECT_EQ(clock.Sleeps(), c.sleeps);
        EXPECT_EQ(beam->waits, c.waits);
        EXPECT_EQ(beam->Polls(), c.polls);
        // The time recorded is the one after the waiting: in the first row 5002 and not 5000.
        // Recording it earlier would make the next gap look longer than it was.
        EXPECT_EQ(window->lastTimedPresent, clock.NowMs());
        EXPECT_EQ(ClientColour(window, 1, 1), kRed);
    }
}

// The beam climbs one line per poll and stays below the target, so none of the other ways out
// applies and the limit of 40 polls has to end the loop. There are 39 sleeps because the last poll
// is followed by none, and giving up presents at once without waiting for the blank.
TEST_F(TimedPresentation, PollingGivesUpAfterFortyLines) {
    std::vector<BeamAnswer> climbing;
    for (uint32_t i = 1; i <= 60; ++i) climbing.push_back({BeamAnswer::Line, i});
    // The 60 scripted lines must all lie above the window's bottom edge, or the loop would end by
    // reaching it and the limit would go untested.
    ASSERT_GT(target, 60u);
    ScriptedVBlank* beam = UseBeam(climbing);
    plat::FakeClock clock(100);
    plat::ScopedClock use(&clock);
    window->lastTimedPresent = 90;
    Window_Present(window);
    EXPECT_EQ(beam->Polls(), 40);
    EXPECT_EQ(beam->waits, 0);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(39, 1));
}

TEST_F(TimedPresentation, TwoPresentsThreeMillisecondsApart) {
    ScriptedVBlank* beam = UseBeam({{BeamAnswer::InBlank, 0}, {BeamAnswer::InBlank, 0}});
    plat::FakeClock clock(1000);
    plat::ScopedClock use(&clock);
    Window_Present(window); // long after time 0: no wait
    EXPECT_EQ(window->lastTimedPresent, 1000u);
    clock.Advance(3);
    // The gap is 3 ms, so 2 ms of sleep bring the clock from 1003 to 1005, the time then recorded.
    // The single poll belongs to this call, since the first presentation did not ask the beam at
    // all.
    Window_Present(window);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{2});
    EXPECT_EQ(window->lastTimedPresent, 1005u);
    EXPECT_EQ(beam->Polls(), 1);
}

TEST_F(TimedPresentation, TheRealBeamWaitsForTheNextRefresh) {
    delete app->directDraw;
    // This beam cannot name a scan line, so the presentation takes the road that waits for the
    // next blank. At 60 Hz a refresh falls every 16.67 ms, and the one after 1000 ms comes at
    // 1016.67, rounded up to 1017.
    app->directDraw = plat::CreateVBlank().release(); // 60 Hz, no scan line
    Window_InitSprites(window, 10, WINDOW_VBLANK_WAIT, 0);
    plat::FakeClock clock(1000);
    plat::ScopedClock use(&clock);
    window->lastTimedPresent = 990;
    Window_Present(window);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{17}); // 1000 ms is a refresh: the next is 1017
    EXPECT_EQ(window->lastTimedPresent, 1017u);

    // Without the timing object the time is still recorded.
    delete app->directDraw;
    app->directDraw = nullptr;
    clock.Advance(2);
    Window_Present(window);
    // The gap is 2 ms, which with a beam would cost a sleep of 3 ms first. With no timing object
    // the spacing is skipped as well, and the clock stays at 1017 + 2 = 1019.
    EXPECT_EQ(clock.Sleeps().size(), 1u);
    EXPECT_EQ(window->lastTimedPresent, 1019u);
}

} // namespace
