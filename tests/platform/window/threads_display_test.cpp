/*
 * Tests the thread, processor, display, palette and module services of plat without a real screen.
 * The headless desktop is state of the whole process, so tests that depend on a size set it first
 * with UseHeadlessDisplay. The window tests play the display's side with InjectDisplayEvents, let
 * a reaction lambda answer the messages that follow, and then compare what GetDisplayedWindow
 * reports with the window's own client area. Messages seen on the way are read from the fixture's
 * log, which has to be emptied between steps so that each step is judged alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/cpu.h"
#include "platform/base/modules.h"
#include "platform/base/threads.h"
#include "platform/draw/palette.h"
#include "platform/window/display.h"
#include "tests/platform/window/window_fixture.h"

namespace {

TEST(Threads, IdentityAndSlotsArePerThread) {
    plat::TlsSlot slot = plat::AllocTlsSlot();
    ASSERT_NE(slot, plat::TLS_NO_SLOT);
    // Only the address matters: it is a non-null value no other thread could come up with by
    // chance.
    int here = 1;
    ASSERT_TRUE(plat::SetTlsValue(slot, &here));
    plat::ThreadId mainId = plat::CurrentThreadId();
    plat::ThreadId otherId = 0;
    // Starts non-null, so the null expected below can only come from the other thread's own read
    // of the slot.
    void* otherValue = &here;
    std::thread([&] {
        otherId = plat::CurrentThreadId();
        otherValue = plat::GetTlsValue(slot);
    }).join();
    EXPECT_NE(otherId, mainId);
    EXPECT_EQ(otherValue, nullptr);
    EXPECT_EQ(plat::GetTlsValue(slot), &here);
    EXPECT_EQ(plat::CurrentProcessId(), static_cast<plat::ProcessId>(getpid()));
    EXPECT_TRUE(plat::FreeTlsSlot(slot));
    // The "no slot" number reads as null and refuses a store, so a failed allocation can be passed
    // on to both calls.
    EXPECT_EQ(plat::GetTlsValue(plat::TLS_NO_SLOT), nullptr);
    EXPECT_FALSE(plat::SetTlsValue(plat::TLS_NO_SLOT, &here));
}

TEST(Threads, ExitCallsRunWhenTheThreadEndsInReverseOrder) {
    // Static, because the exit calls capture nothing and get only their pointer argument, which
    // here carries a plain number. Cleared first so that a repeated run in the same process starts
    // empty. The vector needs no lock: the join orders the thread's writes before the final read.
    static std::vector<int> calls;
    calls.clear();
    std::thread([] {
        plat::AtThreadExit([](void* arg) { calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg))); },
                           reinterpret_cast<void*>(1));
        plat::AtThreadExit([](void* arg) { calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg))); },
                           reinterpret_cast<void*>(2));
        // Still inside the thread's function: registering a call must not run it. The calls come
        // after this body returns, the last registered first, which gives 2, 1.
        EXPECT_TRUE(calls.empty());
    }).join();
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
}

TEST(Threads, LockIsReentrantAndExcludesOtherThreads) {
    plat::Lock lock;
    std::atomic<bool> entered{false};
    // Declared outside the block so that it can be joined after both guards are gone. Joined
    // inside, it would wait for a thread that itself waits for the lock.
    std::thread other;
    {
        plat::LockGuard outer(lock);
        // A second guard on the same thread: a lock that is not re-entrant would hang or fail
        // here. Both guards have to be released before the other thread gets in.
        plat::LockGuard inner(lock);
        other = std::thread([&] {
            plat::LockGuard guard(lock);
            entered = true;
        });
        // Gives the new thread time to reach the lock. A lock that excludes passes the check below
        // however late that thread starts.
        usleep(2000);
        EXPECT_FALSE(entered);
    }
    other.join();
    EXPECT_TRUE(entered);
}

TEST(Cpu, ReportsWhatTheProcessorHas) {
    plat::CpuInfo cpu = plat::GetCpuInfo();
#if defined(__x86_64__)
    // Every 64-bit x86 processor has these.
    EXPECT_TRUE(cpu.identified);
    EXPECT_TRUE(cpu.hasFeatureLeaf);
    EXPECT_GE(cpu.family, 6);
    EXPECT_TRUE(cpu.featureEdx & plat::CPU_EDX_MMX);
    EXPECT_TRUE(cpu.featureEdx & plat::CPU_EDX_SSE);
    EXPECT_TRUE(cpu.featureEdx & plat::CPU_EDX_SSE2);
#else
    EXPECT_FALSE(cpu.identified);
#endif
}

TEST(Display, HeadlessScreenIs32BitsOfASettableSize) {
    plat::UseHeadlessDisplay(800, 600, 75);
    EXPECT_TRUE(plat::IsHeadless());
    plat::DisplayInfo desktop = plat::GetDisplayInfo();
    EXPECT_TRUE(desktop.available);
    EXPECT_TRUE(desktop.headless);
    EXPECT_EQ(desktop.bitsPerPixel, 32);
    EXPECT_EQ(desktop.planes, 1);
    EXPECT_EQ(desktop.width, 800);
    EXPECT_EQ(desktop.height, 600);
    EXPECT_EQ(desktop.workArea, (plat::Rect{0, 0, 800, 600}));
    EXPECT_EQ(desktop.refreshHz, 75);
    EXPECT_FALSE(desktop.paletteDevice);
    plat::DisplayMode mode;
    ASSERT_TRUE(plat::GetCurrentDisplayMode(&mode));
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.bitsPerPixel, 32);
    EXPECT_EQ(mode.refreshRate, 75);
    // A null result pointer is answered with false instead of being written through.
    EXPECT_FALSE(plat::GetCurrentDisplayMode(nullptr));

    plat::UseHeadlessDisplay(0, -5, 0); // at least 1 x 1 at 60 Hz
    desktop = plat::GetDisplayInfo();
    EXPECT_EQ(desktop.width, 1);
    EXPECT_EQ(desktop.height, 1);
    EXPECT_EQ(desktop.refreshHz, 60);
    // Puts an ordinary desktop back before the mode list and the depth probe are read; the 1 x 1
    // one would otherwise stay in force.
    plat::UseHeadlessDisplay(1024, 768, 60);

    std::vector<plat::DisplayMode> modes = plat::ListDisplayModes();
    ASSERT_FALSE(modes.empty());
    for (const plat::DisplayMode& m : modes) {
        EXPECT_EQ(m.bitsPerPixel, 32);
        EXPECT_GT(m.width, 0);
        EXPECT_GT(m.refreshRate, 0);
    }
    EXPECT_FALSE(plat::ProbeDesktopIs15Bit());
}

TEST(Display, HeadlessModeChangesAreRecorded) {
    plat::UseHeadlessDisplay(300, 200, 60);
    // Reads the mode in force, which is kept apart from the desktop's size: after the change to
    // 640 x 480 this gives 640, 480, 32 while GetDisplayInfo still says 300 wide.
    auto current = [] {
        plat::DisplayMode m;
        EXPECT_TRUE(plat::GetCurrentDisplayMode(&m));
        return std::vector<int>{m.width, m.height, m.bitsPerPixel};
    };
    // No window is needed headless; the desktop's own mode is always on offer.
    EXPECT_EQ(plat::ChangeDisplayMode(nullptr, {300, 200, 32, 0}), plat::ModeChange::Exact);
    EXPECT_EQ(plat::ChangeDisplayMode(nullptr, {640, 480, 32, 0}), plat::ModeChange::Exact);
    EXPECT_EQ(current(), (std::vector<int>{640, 480, 32}));
    EXPECT_EQ(plat::GetDisplayInfo().width, 300); // the desktop keeps its size
    // Same size, but a depth of 24 bits: a refusal must leave the earlier change in force, not
    // fall back to the desktop's mode.
    EXPECT_EQ(plat::ChangeDisplayMode(nullptr, {640, 480, 24, 0}), plat::ModeChange::Refused);
    EXPECT_EQ(current(), (std::vector<int>{640, 480, 32}));
    EXPECT_TRUE(plat::RestoreDisplayMode());
    EXPECT_EQ(current(), (std::vector<int>{300, 200, 32}));
    EXPECT_TRUE(plat::RestoreDisplayMode()); // nothing in force
    // A new headless desktop ends a change in force.
    EXPECT_EQ(plat::ChangeDisplayMode(nullptr, {800, 600, 32, 0}), plat::ModeChange::Exact);
    plat::UseHeadlessDisplay(1024, 768, 60);
    EXPECT_EQ(current(), (std::vector<int>{1024, 768, 32}));
}

using wintest::WindowTest;

// Every top-level window hears that the mode in force changed, with the new
// depth and size; a change that leaves the mode as it was is not told.
TEST_F(WindowTest, ModeChangesAreToldToEveryTopLevelWindow) {
    plat::UseHeadlessDisplay(1024, 768, 60);
    plat::WindowHandle a = Make(plat::style::OverlappedWindow | plat::style::Visible, {0, 0, 300, 200});
    Make(plat::style::Popup, {0, 0, 50, 50}); // hidden ones too
    plat::WindowHandle child = Make(plat::style::Child | plat::style::Visible, {0, 0, 10, 10}, a);
    using Told = std::vector<std::pair<plat::WindowHandle, std::pair<uintptr_t, intptr_t>>>;
    // Returns the DisplayChange messages logged since the last call and empties the log, so each
    // expectation covers only the steps just before it.
    auto told = [] {
        Told out;
        for (const wintest::Seen& s : wintest::Of(plat::msg::DisplayChange)) out.push_back({s.window, {s.wParam, s.lParam}});
        wintest::log().clear();
        return out;
    };
    // Builds the answer expected from told: one entry for each window GetTopLevelWindows lists, in
    // that order, with the depth 32 in wParam and the packed size in lParam. Whole vectors are
    // compared, so a missing, extra or reordered message fails.
    auto everyone = [](int32_t w, int32_t h) {
        Told out;
        for (plat::WindowHandle t : plat::GetTopLevelWindows()) out.push_back({t, {32, plat::PackPoint(w, h)}});
        return out;
    };
    // Drops what setting the desktop and making the windows have logged.
    wintest::log().clear();
    EXPECT_EQ(plat::ChangeDisplayMode(a, {640, 480, 32, 0}), plat::ModeChange::Exact);
    EXPECT_EQ(told(), everyone(640, 480));
    EXPECT_EQ(plat::ChangeDisplayMode(a, {640, 480, 24, 0}), plat::ModeChange::Refused);
    EXPECT_EQ(plat::ChangeDisplayMode(a, {640, 480, 32, 0}), plat::ModeChange::Exact); // in force already
    EXPECT_TRUE(told().empty());
    EXPECT_TRUE(plat::RestoreDisplayMode());
    EXPECT_EQ(told(), everyone(1024, 768));
    EXPECT_TRUE(plat::RestoreDisplayMode()); // nothing in force
    plat::UseHeadlessDisplay(800, 600, 60); // the desktop's own mode changed
    EXPECT_EQ(told(), everyone(800, 600));
    plat::UseHeadlessDisplay(800, 600, 60);
    EXPECT_TRUE(told().empty());
    EXPECT_TRUE(wintest::Of(plat::msg::DisplayChange, child).empty());

    // A window of another thread hears it in its own queue.
    std::atomic<int> stage{0};
    // A plain int is enough: only the other thread writes it, and it is read after the join. The
    // atomic stage carries the hand-over: 1 says the window exists, 2 says the display has
    // changed, so the message is due before the queue is read.
    int heard = 0;
    std::thread other([&] {
        plat::WindowHandle mine = Make(plat::style::Popup, {0, 0, 20, 20});
        stage = 1;
        while (stage != 2) usleep(1000);
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove))
            if (m.window == mine && m.message == plat::msg::DisplayChange && m.lParam == plat::PackPoint(1024, 768))
                ++heard;
        plat::DestroyWindow(mine);
    });
    while (stage != 1) usleep(1000);
    // The desktop was 800 x 600 until here, so this is a real change; setting the same size again
    // would be told to nobody.
    plat::UseHeadlessDisplay(1024, 768, 60);
    stage = 2;
    other.join();
    EXPECT_EQ(heard, 1);
}

// What the window system decides in answer to the user's change on the
// display reaches the display: tracking limits, a procedure's correction of
// the size, and a change of frame, title or another window made in answer.
TEST_F(WindowTest, AnswersToDisplayEventsReachTheDisplay) {
    using plat::DisplayEventKind;
    namespace st = plat::style;
    plat::WindowHandle h = Make(st::OverlappedWindow | st::Visible, {100, 100, 500, 400});
    plat::WindowHandle other = Make(st::OverlappedWindow, {0, 0, 200, 100});
    // Frame widths, used to convert between outer sizes, which SetWindowPos and the tracking
    // limits take, and client sizes, which the display's window has.
    plat::Rect ins = plat::GetFrameInsets(st::OverlappedWindow, 0, false);
    // Returns true only for the limits, where it also sets the result; the other messages go on to
    // their usual handling. It holds this test's locals by reference, so it must be taken out
    // before the test ends.
    wintest::reaction() = [&](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* r) {
        if (w != h) return false;
        if (m == plat::msg::GetMinMaxInfo) {
            reinterpret_cast<plat::MinMaxInfo*>(lp)->maxTrackSize = {700, 500}; // tracking limits
            *r = 0;
            return true;
        }
        // The size in lParam is the client's, so the frame is added back for SetWindowPos. The
        // correction cannot repeat itself: a width of 600 is no longer above 600.
        if (m == plat::msg::Size && wp == plat::sizekind::Restored && plat::LowWord(lp) > 600) {
            // The procedure's own correction: no wider than 600.
            plat::SetWindowPos(h, nullptr, 0, 0, 600 + ins.left + ins.right, plat::HighWord(lp) + ins.top + ins.bottom,
                               plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
        }
        // The Caption test lets this run once, since the style change removes the caption that it
        // looks for.
        if (m == plat::msg::Size && wp == plat::sizekind::Maximized && (plat::GetWindowStyle(h) & st::Caption)) {
            plat::SetWindowStyle(h, plat::GetWindowStyle(h) & ~(st::Caption | st::ThickFrame));
            plat::SetWindowText(h, u"maximised");
            plat::ShowWindow(other, plat::show::ShowNA);
        }
        return false;
    };
    auto shown = [](plat::WindowHandle w) {
        plat::DisplayedWindow d;
        EXPECT_TRUE(plat::GetDisplayedWindow(w, &d));
        return d;
    };
    // The client area in screen coordinates. The display's window stands for this area without the
    // frame, so the two must agree after every event.
    auto client = [&] {
        plat::Rect c;
        plat::GetClientRect(h, &c);
        plat::Point o{0, 0};
        plat::ClientToScreen(h, &o);
        return plat::Rect{o.x, o.y, o.x + c.Width(), o.y + c.Height()};
    };
    const plat::Rect start = shown(h).place;
    EXPECT_EQ(start, client());

    // The second case meets both rules: 1000 x 800 is first cut to an outer 700 x 500, then its
    // client width, still above 600, is corrected to 600 while the height stays 500 less the
    // frame. The third is within the limits and only loses width, from 650 to 600.
    struct Case {
        const char* what;
        plat::Rect asked; // the display's window as the user made it
        plat::Size expected; // the client size the display is given back
    } cases[] = {
        {"within the limits", {start.left, start.top, start.left + 450, start.top + 300}, {450, 300}},
        {"beyond the tracking limits", {start.left, start.top, start.left + 1000, start.top + 800},
         {600, 500 - ins.top - ins.bottom}},
        {"corrected by the procedure", {start.left, start.top, start.left + 650, start.top + 300}, {600, 300}},
    };
    for (const Case& c : cases) {
        plat::InjectDisplayEvents({{h, DisplayEventKind::Sized, c.asked}});
        const plat::DisplayedWindow d = shown(h);
        EXPECT_EQ(d.place, client()) << c.what;
        EXPECT_EQ((plat::Size{d.place.Width(), d.place.Height()}), c.expected) << c.what;
    }
    // The rectangle is empty, so only its corner means anything for a move.
    plat::InjectDisplayEvents({{h, DisplayEventKind::Moved, {300, 250, 300, 250}}});
    EXPECT_EQ(shown(h).place.left, 300);
    EXPECT_EQ(shown(h).place, client());

    // Maximised on the display: the procedure takes the frame away, names the
    // window and shows another; the display is given all of it.
    ASSERT_FALSE(shown(other).shown);
    plat::InjectDisplayEvents({{h, DisplayEventKind::Maximized, {0, 0, 1024, 740}}});
    plat::DisplayedWindow d = shown(h);
    EXPECT_TRUE(d.maximized);
    EXPECT_FALSE(d.titled);
    EXPECT_FALSE(d.resizable);
    EXPECT_EQ(d.title, u"maximised");
    EXPECT_EQ(d.place, client());
    // With caption and thick frame gone, nothing is taken off for a frame and the client fills the
    // whole 1024 x 740.
    EXPECT_EQ(d.place, (plat::Rect{0, 0, 1024, 740}));
    EXPECT_TRUE(shown(other).shown);

    // A procedure that runs a loop in answer (a modal box) shows what it did
    // when it looks at the queue, before the event's handling ends.
    plat::WindowHandle box = Make(st::OverlappedWindow, {10, 10, 110, 60});
    // Noted from inside the procedure: once the injected event has been handled, a late update of
    // the display would look the same as a prompt one.
    bool boxShownInLoop = false;
    wintest::reaction() = [&](plat::WindowHandle w, uint32_t m, uintptr_t, intptr_t, intptr_t*) {
        if (w == h && m == plat::msg::Size && !plat::IsWindowVisible(box)) {
            plat::ShowWindow(box, plat::show::ShowNA);
            plat::Message msg;
            plat::PeekMessage(&msg, nullptr, 0, 0, plat::peek::NoRemove);
            plat::DisplayedWindow b;
            boxShownInLoop = plat::GetDisplayedWindow(box, &b) && b.shown;
        }
        return false;
    };
    // The window is still maximised from the step above, so restoring it changes its size and
    // brings the Size message the reaction waits for.
    plat::InjectDisplayEvents({{h, DisplayEventKind::Restored, {}}});
    EXPECT_TRUE(boxShownInLoop);
    wintest::reaction() = nullptr;
}

// The user drags the left or the top edge on the display (the window manager
// moves the window and sizes it) beyond what the window takes: the other edge
// stays where it was, so a size the window refuses moves nothing.
TEST_F(WindowTest, ASizeRefusedOnTheDisplayLeavesTheOtherEdgeWhereItWas) {
    using plat::DisplayEventKind;
    namespace st = plat::style;
    plat::WindowHandle h = Make(st::OverlappedWindow | st::Visible, {100, 100, 500, 400});
    const plat::Rect ins = plat::GetFrameInsets(st::OverlappedWindow, 0, false);
    const int32_t limitWidth = 420, limitHeight = 330; // the outer size the window takes at most
    wintest::reaction() = [&](plat::WindowHandle w, uint32_t m, uintptr_t, intptr_t lp, intptr_t* r) {
        if (w != h || m != plat::msg::GetMinMaxInfo) return false;
        reinterpret_cast<plat::MinMaxInfo*>(lp)->maxTrackSize = {limitWidth, limitHeight};
        *r = 0;
        return true;
    };
    auto shown = [&] {
        plat::DisplayedWindow d;
        EXPECT_TRUE(plat::GetDisplayedWindow(h, &d));
        return d.place;
    };
    const plat::Rect start = shown();
    // The limits are outer sizes; the display deals in client sizes, so the frame comes off.
    const int32_t maxWidth = limitWidth - ins.left - ins.right, maxHeight = limitHeight - ins.top - ins.bottom;
    ASSERT_LT(start.Width(), maxWidth + 1);
    struct Case {
        const char* what;
        plat::Rect asked;    // the display's window as the window manager made it
        plat::Rect expected; // the display's window given back
    };
    // The widest window with the right edge, the top and the height as at the start: what remains
    // of a left edge dragged 200 out.
    const plat::Rect full{start.right - maxWidth, start.top, start.right, start.top + start.Height()};
    const Case cases[] = {
        {"the left edge out beyond the limit", {start.left - 200, start.top, start.right, start.bottom}, full},
        {"the top edge out beyond the limit",
         {full.left, full.top - 300, full.right, full.bottom},
         {full.left, full.bottom - maxHeight, full.right, full.bottom}},
        {"the right edge out beyond the limit",
         {full.left, full.bottom - maxHeight, full.right + 50, full.bottom},
         {full.left, full.bottom - maxHeight, full.right, full.bottom}},
    };
    // The cases build on one another. The second starts from the full width and grows upwards to
    // the full height with its bottom fixed; the third then asks for 50 more on the right, which
    // must change nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window manager tells the move first, then the size.
        plat::InjectDisplayEvents({{h, DisplayEventKind::Moved, c.asked}, {h, DisplayEventKind::Sized, c.asked}});
        EXPECT_EQ(shown(), c.expected);
        plat::Rect client;
        plat::GetClientRect(h, &client);
        plat::Point o{0, 0};
        plat::ClientToScreen(h, &o);
        EXPECT_EQ(shown(), (plat::Rect{o.x, o.y, o.x + client.Width(), o.y + client.Height()}));
    }
    wintest::reaction() = nullptr;
}

TEST(Palette, EntriesStayInsideThePalette) {
    plat::PaletteEntry entries[4] = {{1, 2, 3, 0}, {4, 5, 6, 4}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    // A palette holds 1 to 256 entries; 0, 257 and a null source each give no palette.
    EXPECT_EQ(plat::CreatePalette(entries, 0), nullptr);
    EXPECT_EQ(plat::CreatePalette(entries, 257), nullptr);
    EXPECT_EQ(plat::CreatePalette(nullptr, 4), nullptr);
    plat::PaletteHandle palette = plat::CreatePalette(entries, 4);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(plat::GetPaletteSize(palette), 4);

    plat::PaletteEntry out[8] = {};
    // Eight are asked for from index 2, but only entries 2 and 3 exist, so two are copied and the
    // rest of the buffer is left alone. A start at the size itself or below zero copies none.
    EXPECT_EQ(plat::GetPaletteEntries(palette, 2, 8, out), 2);
    EXPECT_EQ(out[0].red, 7);
    EXPECT_EQ(out[1].blue, 12);
    EXPECT_EQ(out[2].red, 0); // untouched
    EXPECT_EQ(plat::GetPaletteEntries(palette, 4, 1, out), 0);
    EXPECT_EQ(plat::GetPaletteEntries(palette, -1, 1, out), 0);

    plat::PaletteEntry replacement[2] = {{20, 21, 22, 0}, {30, 31, 32, 0}};
    // Two are offered at index 3 and only one fits; the second is dropped and the palette does not
    // grow.
    EXPECT_EQ(plat::SetPaletteEntries(palette, 3, 2, replacement), 1);
    EXPECT_EQ(plat::GetPaletteEntries(palette, 3, 1, out), 1);
    EXPECT_EQ(out[0].green, 21);

    EXPECT_TRUE(plat::IsPalette(palette));
    EXPECT_TRUE(plat::DeletePalette(palette));
    // A deleted palette is refused, also when deleted again.
    EXPECT_FALSE(plat::IsPalette(palette));
    EXPECT_FALSE(plat::DeletePalette(palette));
    EXPECT_EQ(plat::GetPaletteEntries(palette, 0, 1, out), 0);
    EXPECT_EQ(plat::GetPaletteSize(palette), 0);
    EXPECT_FALSE(plat::DeletePalette(nullptr));

    // A new palette never gets the handle of a deleted one.
    plat::PaletteHandle next = plat::CreatePalette(entries, 4);
    EXPECT_NE(next, palette);
    plat::DeletePalette(next);
}

TEST(Palette, TrueColourDesktopHasNoSystemPalette) {
    plat::PaletteEntry out[20] = {};
    EXPECT_FALSE(plat::IsPaletteDevice());
    EXPECT_EQ(plat::GetSystemPaletteEntries(0, 20, out), 0);
}

TEST(Modules, PathOfTheFileHoldingAnAddress) {
    // Asks about the function's own address, which is sure to lie in a file loaded into this
    // process.
    std::string path = plat::ModulePathOf(reinterpret_cast<const void*>(&plat::ModulePathOf));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
    EXPECT_TRUE(plat::ModulePathOf(nullptr).empty());
}

} // namespace
