/*
 * Gives each display test a known start and a clean end, and opens windows that hold the real
 * keyboard focus. SetUp checks the X connection and the SDL driver before it registers the
 * recording class. That class's procedure appends each message to one static list, which tests
 * read back after pumping. TearDown undoes this in an order that matters.
 */
#include "tests/display/display_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/window/window_display.h"

namespace xdisplay {

namespace {

intptr_t RecordingProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    DisplayTest::Seen().push_back({w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

// Widens each char to one UTF-16 unit without decoding, so titles should be plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

std::vector<SeenMessage>& DisplayTest::Seen() {
    static std::vector<SeenMessage> seen;
    return seen;
}

std::vector<uintptr_t> DisplayTest::ParamsOf(uint32_t message) {
    std::vector<uintptr_t> out;
    for (const SeenMessage& s : Seen())
        if (s.message == message) out.push_back(s.wParam);
    return out;
}

// A failed ASSERT leaves only this function, so a derived SetUp must test HasFatalFailure() before
// it goes on.
void DisplayTest::SetUp() {
    ASSERT_TRUE(X().Connected()) << X().Failure();
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(driver && std::strcmp(driver, "x11") == 0) << "the display tests need SDL_VIDEODRIVER=x11";
    std::string why;
    ASSERT_TRUE(plat::DisplayOpens(&why)) << why;
    ASSERT_FALSE(plat::IsHeadless());
    // The runner starts the window manager beside the tests: the first test
    // waits for it.
    if (WithWindowManager()) {
        ASSERT_TRUE(PumpUntil([this] { return X().WindowManagerRunning(); }, 500))
            << "the window manager " << WindowManagerName() << " did not come";
    }
    ASSERT_TRUE(X().SetLayout("us"));
    Seen().clear();
    plat::WindowClass c;
    c.name = u"DisplayRecording";
    c.procedure = RecordingProc;
    c.background = 0x00336699;
    plat::RegisterWindowClass(c);
    PumpRounds(2);
}

// Windows go before their class is unregistered, and the list is cleared last because destroying
// and pumping can still record messages.
void DisplayTest::TearDown() {
    X().ReleaseAll();
    for (plat::WindowHandle h : plat::GetTopLevelWindows()) plat::DestroyWindow(h);
    // The releases and the windows' going reach the window system before the
    // next test.
    PumpRounds(5);
    plat::UnregisterWindowClass(u"DisplayRecording");
    Seen().clear();
}

bool DisplayTest::WaitForKeyboard(plat::WindowHandle window) {
    return PumpUntil([&] {
        if (plat::GetActiveWindow() != window) return false;
        // Looked up anew each round; zero counts as not ready yet.
        XWindow shown = XWindowOf(window);
        return shown && X().ClientOf(X().Focus()) == shown;
    });
}

plat::WindowHandle DisplayTest::MakeFocusedWindow(const std::string& title, plat::Rect place) {
    // Must outlive CreateWindow, since p.title points into its buffer.
    const std::u16string wide = Wide(title);
    plat::CreateWindowParams p;
    p.className = u"DisplayRecording";
    p.title = wide.c_str();
    p.style = plat::style::OverlappedWindow | plat::style::Visible;
    p.x = place.left;
    p.y = place.top;
    p.width = place.Width();
    p.height = place.Height();
    plat::WindowHandle w = plat::CreateWindow(p);
    EXPECT_NE(w, nullptr);
    if (!w) return nullptr;
    // A missed focus fails the test but still returns the window, so callers' null checks catch
    // only a failed creation.
    EXPECT_TRUE(WaitForKeyboard(w)) << "the window \"" << title << "\" did not get the keyboard ("
                                     << WindowManagerName() << ")";
    return w;
}

intptr_t TestBoxProc(plat::WindowHandle box, uint32_t message, uintptr_t wParam, intptr_t) {
    // Only the low 16 bits are compared: 0x00010002 ends the box with 2.
    if (message == plat::msg::Command && ((wParam & 0xFFFF) == 1 || (wParam & 0xFFFF) == 2))
        plat::EndDialog(box, static_cast<intptr_t>(wParam & 0xFFFF));
    return message == plat::msg::InitDialog ? 1 : 0;
}

std::vector<plat::DialogAction> Then(std::vector<plat::DialogAction> actions) {
    // 400 waits of 20, 8000 in all, bound the run of a box nothing closes.
    for (int i = 0; i < 400; ++i) actions.push_back(plat::dialogscript::Wait(20));
    return actions;
}

} // namespace xdisplay
