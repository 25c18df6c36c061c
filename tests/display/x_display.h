// The tests' hold on a real X display: the server named by DISPLAY (which
// scripts/display-tests starts), its keyboard layout, real key presses and
// clicks through the XTest extension, and what the server tells of windows
// (titles, the active window, the focus).
//
// The window system under test opens its own connection to the same server
// (the SDL back end); this one only drives and reads the server. Presses go
// to the server, which hands them to the window with the keyboard, as a
// user's would. Waits are bounded by a number of rounds, never timed: a
// condition that never holds fails the test instead of hanging it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace xdisplay {

// The X window id of a display window (0: none).
using XWindow = unsigned long;

// The connection, made on first use; null when the server cannot be reached
// (DISPLAY unset or wrong), and then every call below does nothing.
class XDisplay {
public:
    static XDisplay& Get();
    bool Connected() const { return display_ != nullptr; }
    // Why the connection failed (empty when it did not).
    const std::string& Failure() const { return failure_; }

    // Sets the keyboard layout as setxkbmap does ("us", "de", "fr",
    // "us(dvorak)", "ru", "gr"; "us,ru" gives two groups); false when the
    // server refused it. Waits until the server has the new layout.
    bool SetLayout(const std::string& layout);

    // Locks the layout's group (0 the first of "us,ru", 1 the second), as a
    // group switch key does; waits until the server has it.
    bool LockGroup(unsigned group);

    // Keys and the pointer as a person works them: each event goes to the
    // server in a batch of its own, when the window system's loop (whichever
    // runs: the test's PumpUntil, a menu's, a box's) has taken and handled
    // the one before; a held key stays down for its own time while the loop
    // runs. The calls below only queue the events and answer at once: the
    // loop that runs next sends them, one step of a timer of the thread
    // apart (a timer comes only when no input waits). Typed() runs the
    // window system until the queue is empty; inside a modal loop's callback
    // nothing needs to wait: that loop types them.
    //
    // A key by its place, given as its virtual key on a US layout (vk::...,
    // 'A' to 'Z', '0' to '9'): pressed, released, or both (held holdMs
    // between). Keys still held are released by ReleaseAll (each test's
    // tear-down).
    void Press(uint32_t vk);
    void Release(uint32_t vk);
    void Tap(uint32_t vk, uint32_t holdMs = 0);
    // Holds the modifiers (vk::LControl, vk::LShift, vk::RMenu...) in order,
    // taps the key (held holdMs), then lets them go in reverse order.
    void Chord(std::initializer_list<uint32_t> modifiers, uint32_t vk, uint32_t holdMs = 0);
    // A pause of the person's: the loop runs that long before the next event.
    void Pause(uint32_t ms);
    // Moves the pointer to a point of the screen; presses and releases a
    // button there (1 left, 2 middle, 3 right).
    void MoveTo(int32_t x, int32_t y);
    void Click(int32_t x, int32_t y, int button = 1);
    // Runs the window system until every queued event has gone and one more
    // round of the loop has taken the last (false when the rounds ran out).
    bool Typed(int rounds = 400);

    // The chord's four events at once, as a key macro sends them: no round
    // of the loop between them. Sent now, after what is queued.
    void ChordAtOnce(std::initializer_list<uint32_t> modifiers, uint32_t vk);
    // Releases every key still held, now, and drops what is queued.
    void ReleaseAll();

    // The window with the keyboard focus (the server's; 0 for none or the
    // root); the active window as the window manager tells it
    // (_NET_ACTIVE_WINDOW; 0 without a window manager).
    XWindow Focus();
    XWindow ActiveWindow();
    // The title of a window (_NET_WM_NAME, or else WM_NAME); the top-level
    // client window (the one with a title) that holds a window, or the window
    // itself.
    std::string TitleOf(XWindow window);
    XWindow ClientOf(XWindow window);
    // The shown top-level client windows with that title.
    std::vector<XWindow> WindowsTitled(const std::string& title);

    // Whether a window manager runs on the screen (_NET_SUPPORTING_WM_CHECK
    // names a window that is there).
    bool WindowManagerRunning();

    // The names of the atoms a window's atom-list property holds
    // (_NET_WM_STATE, _NET_WM_WINDOW_TYPE, _NET_WM_ALLOWED_ACTIONS), in order.
    std::vector<std::string> AtomsOf(XWindow window, const char* property);
    // The 32-bit values of a property (of any type), in order; empty when the
    // window has none.
    std::vector<long> ValuesOf(XWindow window, const char* property);
    // The window's state as the window manager sets it (WM_STATE: 1 normal,
    // 3 iconic; 0 when no window manager set it).
    long WmState(XWindow window);
    // Whether the server shows the window (mapped, its ancestors too).
    bool Viewable(XWindow window);
    // The window's place and size on the screen (its own, without a frame);
    // an empty rectangle when it is gone.
    plat::Rect Geometry(XWindow window);
    // The screen's size.
    plat::Rect ScreenRect();
    // Whether `upper` stands above `lower` in the server's stacking order
    // (their frames' order, under a window manager).
    bool StandsAbove(XWindow upper, XWindow lower);

    // Sends what is waiting and waits until the server has taken it.
    void Sync();

private:
    // One queued event, or a pause.
    struct Step {
        enum class Kind { Key, Button, Move, Pause } kind;
        uint32_t code = 0; // the key's place, the button
        bool down = false;
        int32_t x = 0, y = 0;
        uint32_t ms = 0;
    };
    XDisplay();
    // Sends one event now and waits until the server has it.
    void Key(uint32_t vk, bool down);
    void Send(const Step& step);
    void Queue(const Step& step);
    static void Tick(plat::WindowHandle, uint32_t, uintptr_t, uint32_t);
    void* display_ = nullptr;
    std::string failure_;
    std::vector<uint32_t> held_;
    std::deque<Step> steps_;
    uintptr_t timer_ = 0;
    uint64_t pauseEnds_ = 0; // the running pause's end (ms of the steady clock; 0: none)
};

// Whether the tests run under a window manager: the runner says which in
// QUILL_DISPLAY_WM ("openbox" or "none"; unset reads as none).
bool WithWindowManager();
// QUILL_DISPLAY_WM as given ("none" when unset).
std::string WindowManagerName();

// Runs the window system until the condition holds: takes and dispatches the
// thread's messages (which pumps the display's events), then waits for more,
// at most `rounds` times. Answers the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int rounds = 400);
// Runs the window system for a few rounds, for what needs no condition
// (letting a press that should do nothing arrive and be dropped).
void PumpRounds(int rounds);

// The X window that shows a top-level window of the window system (0 when it
// is not shown): found by its title, which must be unique on the screen.
XWindow XWindowOf(plat::WindowHandle window);

} // namespace xdisplay
