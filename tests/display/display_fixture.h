// A fixture for tests on the real X display: the window system on the SDL
// back end, a US layout at each start, a recording window class, and the
// clean-up of keys still held and windows left.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/base/resources.h"
#include "platform/window/dialog_box.h"
#include "platform/window/display.h"
#include "platform/window/window.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "tests/display/x_display.h"

namespace xdisplay {

struct SeenMessage {
    plat::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// The tests' box: OK (1, the default) and Cancel (2), either ending it with
// its id; a template of it is kTestBoxItems with a title of the test's own.
inline constexpr plat::DialogItemTemplate kTestBoxItems[] = {
    {1, plat::DialogItemKind::DefaultButton, u"OK", 20, 30, 50, 14, true},
    {2, plat::DialogItemKind::Button, u"Cancel", 80, 30, 50, 14, true},
};
constexpr plat::DialogTemplate TestBox(uint32_t id, const char16_t* title) {
    return {id, u"Helv", 8, 150, 60, kTestBoxItems, std::size(kTestBoxItems), title};
}
intptr_t TestBoxProc(plat::WindowHandle box, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A box's script: its actions, then rounds in which the box runs for the
// keys they pressed (it ends as soon as they close it; one still open after
// the last round ends as its script runs out, which its record tells).
std::vector<plat::DialogAction> Then(std::vector<plat::DialogAction> actions);

class DisplayTest : public ::testing::Test {
public:
    // What the recording class's windows took, in order.
    static std::vector<SeenMessage>& Seen();
    // The wParams of one message in what the windows took.
    static std::vector<uintptr_t> ParamsOf(uint32_t message);

protected:
    void SetUp() override;
    void TearDown() override;

    XDisplay& X() { return XDisplay::Get(); }

    // A shown top-level window of the recording class with a caption and a
    // unique title, waited for until it has the keyboard: the window system
    // made it the active window and the server gives it the keyboard focus.
    plat::WindowHandle MakeFocusedWindow(const std::string& title, plat::Rect place = {100, 100, 420, 340});
    // Waits until the window is the active one and the server's focus is in
    // its display window.
    bool WaitForKeyboard(plat::WindowHandle window);
};

} // namespace xdisplay
