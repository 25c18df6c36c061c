/*
 * Drives a real X server for the tests: it types and clicks through the XTest extension, reads
 * windows back with plain Xlib calls, and runs the platform's message loop meanwhile. Key presses,
 * pointer moves and pauses become steps in a queue, which a thread timer sends one event a round,
 * so input goes out only while some loop takes the thread's messages, a modal one included. A test
 * therefore queues input and then pumps until it has taken effect. One connection is shared by all
 * callers; if it could not be opened, queries answer empty, zero or false and input is dropped.
 */
#include "tests/display/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/window/dialog_box.h"
#include "platform/window/window_display.h"
#include "platform/window/window_queue.h"

extern char** environ;

namespace xdisplay {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// The XKB name of the key at each place (a US layout's virtual key): the
// server's keycodes differ between keycode sets, the names do not.
const char* KeyNameOf(uint32_t key) {
    // Indexed by letter, not by place on the keyboard: 'Q' - 'A' is 16, which gives AD01, the
    // first key of the upper letter row. That same key types an a on a French layout.
    static const char* const letters[26] = {"AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
                                            "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
                                            "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
    // The 0 key stands after the 9 on the keyboard, so index 0 holds AE10 and the others follow
    // from AE01.
    static const char* const digits[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                           "AE05", "AE06", "AE07", "AE08", "AE09"};
    static const char* const functions[12] = {"FK01", "FK02", "FK03", "FK04", "FK05", "FK06",
                                              "FK07", "FK08", "FK09", "FK10", "FK11", "FK12"};
    namespace vk = plat::vk;
    if (key >= 'A' && key <= 'Z') return letters[key - 'A'];
    if (key >= '0' && key <= '9') return digits[key - '0'];
    // Function keys are reached by offset: vk::F1 + 9 is F10 and picks index 9, FK10.
    if (key >= vk::F1 && key < vk::F1 + 12) return functions[key - vk::F1];
    // A modifier named without a side is sent as the left key. Right Alt has its own name, since
    // many layouts make it AltGr.
    switch (key) {
    case vk::Shift: case vk::LShift: return "LFSH";
    case vk::RShift: return "RTSH";
    case vk::Control: case vk::LControl: return "LCTL";
    case vk::RControl: return "RCTL";
    case vk::Menu: case vk::LMenu: return "LALT";
    case vk::RMenu: return "RALT";
    case vk::Return: return "RTRN";
    case vk::Escape: return "ESC";
    case vk::Tab: return "TAB";
    case vk::Back: return "BKSP";
    case vk::Space: return "SPCE";
    case vk::Left: return "LEFT";
    case vk::Right: return "RGHT";
    case vk::Up: return "UP";
    case vk::Down: return "DOWN";
    case vk::Home: return "HOME";
    case vk::End: return "END";
    case vk::Insert: return "INS";
    case vk::Delete: return "DELE";
    case vk::Oem1: return "AC10";
    case vk::Oem7: return "AC11";
    case vk::OemComma: return "AB08";
    case vk::OemPeriod: return "AB09";
    case vk::Oem2: return "AB10";
    case vk::OemMinus: return "AE11";
    case vk::OemPlus: return "AE12";
    case vk::Oem4: return "AD11";
    case vk::Oem6: return "AD12";
    case vk::Oem5: return "BKSL";
    case vk::Oem3: return "TLDE";
    // Null makes Key drop the event, so a virtual key needs an entry here before a test can type
    // it.
    default: return nullptr;
    }
}

// The server's keycode of a key name, from its current key names.
unsigned KeycodeOfName(Display* d, const char* name) {
    // A zero mask asks for no map parts, but the description still carries the keycode range and
    // has room for the names fetched next.
    XkbDescPtr desc = XkbGetMap(d, 0, XkbUseCoreKbd);
    if (!desc) return 0;
    unsigned found = 0;
    // The names are read anew at each call, because setxkbmap may have replaced the keymap since
    // the last one. X keycodes start at 8, so 0 is free to mean that no key has the name.
    if (XkbGetNames(d, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys) {
        for (int code = desc->min_key_code; code <= desc->max_key_code && !found; ++code)
            if (std::strncmp(desc->names->keys[code].name, name, XkbKeyNameLength) == 0) found = code;
    }
    XkbFreeKeyboard(desc, 0, True);
    return found;
}

// Runs a program with its arguments (no shell) and answers whether it ended
// with status 0.
bool Run(const std::vector<std::string>& args) {
    // The pointers borrow the strings of args, which outlive the child's start; the null entry
    // ends the list as posix_spawnp requires.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Blocks until the child ends, so that its effect on the server is complete when the caller
    // goes on, and no zombie stays behind.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads a text property of 8-bit items. The result is empty when the window lacks the property or
// holds it with another type, which lets TitleOf fall back from one property to another. The
// length 4096 counts 32-bit units, so up to 16384 bytes are read.
std::string Property(Display* d, XWindow w, const char* name, Atom type) {
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return {};
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, atom, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (actual == type && format == 8) out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

// Xlib's default handler ends the process on an error such as BadWindow, and a window may vanish
// between two requests. With this handler in place the failed call just returns its failure
// status, which the callers test.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The window a property of the root window names (0: none, or no such property).
XWindow RootWindowProperty(Display* d, const char* name) {
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None) return 0;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XWindow out = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib stores format 32 items as longs, 8 bytes each on 64-bit systems, so the value has
        // to be read as an unsigned long rather than as 32 bits.
        if (count == 1 && format == 32) out = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return out;
}

} // namespace

// The instance is never deleted, so no destructor runs at exit and the connection lasts as long as
// the process.
XDisplay& XDisplay::Get() {
    static XDisplay* instance = new XDisplay;
    return *instance;
}

XDisplay::XDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        failure_ = "DISPLAY is not set (scripts/display-tests starts a server)";
        return;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        failure_ = std::string("the X server ") + name + " cannot be reached";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        failure_ = "the X server has no XTest extension";
        XCloseDisplay(d);
        return;
    }
    // Set last, once the server is reached and XTest is known to be there: the other methods take
    // a non-null display_ as leave to use both.
    display_ = d;
}

// Steps still queued are dropped and held keys let go before the keymap changes, so input meant
// for the old layout must be waited for with Typed first. The answer is false when setxkbmap
// fails.
bool XDisplay::SetLayout(const std::string& layout) {
    if (!display_) return false;
    ReleaseAll();
    // "us(dvorak)" is the layout us, variant dvorak.
    std::string name = layout, variant;
    // For "us(dvorak)" the bracket is at 2 and the size is 10, so the name is the first 2
    // characters and the variant the 6 from index 3.
    if (size_t open = layout.find('('); open != std::string::npos && layout.back() == ')') {
        name = layout.substr(0, open);
        variant = layout.substr(open + 1, layout.size() - open - 2);
    }
    // DisplayString hands the child the name of this very connection's server, so both work on the
    // same one.
    std::vector<std::string> args{"setxkbmap", "-display", DisplayString(Dpy(display_)), "-layout", name,
                                  "-variant", variant, "-option", ""};
    if (!Run(args)) return false;
    Sync();
    return true;
}

bool XDisplay::LockGroup(unsigned group) {
    if (!display_) return false;
    // The call only reports that the request was sent, so the state is read back afterwards to see
    // whether the server really has the group. Groups count from 0.
    if (!XkbLockGroup(Dpy(display_), XkbUseCoreKbd, group)) return false;
    Sync();
    XkbStateRec state;
    return XkbGetState(Dpy(display_), XkbUseCoreKbd, &state) == Success && state.locked_group == group;
}

void XDisplay::Key(uint32_t vk, bool down) {
    if (!display_) return;
    const char* name = KeyNameOf(vk);
    unsigned code = name ? KeycodeOfName(Dpy(display_), name) : 0;
    if (!code) return;
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event goes at once.
    XTestFakeKeyEvent(Dpy(display_), code, down ? True : False, CurrentTime);
    // held_ lists each key that is down once, in the order pressed: a repeated press adds nothing,
    // and a release takes its entry out. ReleaseAll works from this list.
    auto at = std::find(held_.begin(), held_.end(), vk);
    if (down && at == held_.end()) held_.push_back(vk);
    if (!down && at != held_.end()) held_.erase(at);
    Sync();
}

void XDisplay::Send(const Step& step) {
    if (!display_) return;
    switch (step.kind) {
    case Step::Kind::Key:
        Key(step.code, step.down);
        break;
    case Step::Kind::Move:
        // Screen -1 means the one the pointer is on; x and y count from its root window's corner.
        XTestFakeMotionEvent(Dpy(display_), -1, step.x, step.y, CurrentTime);
        Sync();
        break;
    case Step::Kind::Button:
        XTestFakeButtonEvent(Dpy(display_), step.code, step.down ? True : False, CurrentTime);
        Sync();
        break;
    // A pause has no event to send: Tick does the waiting, and ChordAtOnce skips it.
    case Step::Kind::Pause:
        break;
    }
}

namespace {
uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
} // namespace

void XDisplay::Queue(const Step& step) {
    if (!display_) return;
    steps_.push_back(step);
    // A timer of the thread: any loop that takes the thread's messages runs
    // it, and only when no input waits before it.
    timer_ = plat::SetTimer(nullptr, timer_, 10, &XDisplay::Tick);
}

// Chord({LMenu}, 'O', 120) queues Alt down, O down, a pause, O up and Alt up. Two rounds send the
// presses, the third starts the pause, the first round at least 120 ms later removes it and sends
// O up, and the next sends Alt up and ends the timer.
void XDisplay::Tick(plat::WindowHandle, uint32_t, uintptr_t, uint32_t) {
    XDisplay& x = Get();
    if (!x.steps_.empty() && x.steps_.front().kind == Step::Kind::Pause) {
        const uint64_t now = SteadyMs();
        // Zero means the front pause has not begun. Its time counts from the round that first
        // meets it, not from when it was queued, so slow rounds before it do not shorten it.
        if (!x.pauseEnds_) x.pauseEnds_ = now + x.steps_.front().ms;
        if (now < x.pauseEnds_) return;
        x.pauseEnds_ = 0;
        x.steps_.pop_front();
    }
    // One event a round, the pauses apart.
    if (!x.steps_.empty() && x.steps_.front().kind != Step::Kind::Pause) {
        // A copy, since pop_front destroys the element that a reference would name.
        const Step step = x.steps_.front();
        x.steps_.pop_front();
        x.Send(step);
    }
    if (x.steps_.empty() && x.timer_) {
        plat::KillTimer(nullptr, x.timer_);
        x.timer_ = 0;
    }
}

void XDisplay::Press(uint32_t vk) { Queue({Step::Kind::Key, vk, true}); }
void XDisplay::Release(uint32_t vk) { Queue({Step::Kind::Key, vk, false}); }

// A pause of 0 queues nothing, so a tap without a hold is released in the round after its press.
void XDisplay::Pause(uint32_t ms) {
    if (ms) Queue({Step::Kind::Pause, 0, false, 0, 0, ms});
}

void XDisplay::Tap(uint32_t vk, uint32_t holdMs) {
    Press(vk);
    Pause(holdMs);
    Release(vk);
}

// The modifiers go up in the reverse order of their presses, with the key released before them, as
// a hand leaves a chord.
void XDisplay::Chord(std::initializer_list<uint32_t> modifiers, uint32_t vk, uint32_t holdMs) {
    for (uint32_t m : modifiers) Press(m);
    Tap(vk, holdMs);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) Release(*it);
}

// Sends the whole chord without going through the timer, so no message is taken between its events
// and the program finds them all waiting together. A timer still running from earlier steps ends
// itself at its next Tick, which finds the queue empty.
void XDisplay::ChordAtOnce(std::initializer_list<uint32_t> modifiers, uint32_t vk) {
    if (!display_) return;
    // What is queued goes first, at once too.
    while (!steps_.empty()) {
        if (steps_.front().kind != Step::Kind::Pause) Send(steps_.front());
        steps_.pop_front();
    }
    pauseEnds_ = 0;
    for (uint32_t m : modifiers) Key(m, true);
    Key(vk, true);
    Key(vk, false);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) Key(*it, false);
}

// An empty queue only means the last event was sent. The first check that finds it empty brings
// after to 0, the next to 1, so the loop runs once more to take that event's messages. False means
// the rounds ran out first.
bool XDisplay::Typed(int rounds) {
    int after = -1; // rounds of the loop since the last event went
    return PumpUntil([&] { return steps_.empty() && ++after >= 1; }, rounds);
}

// The queue is emptied and its timer stopped before the held keys go up, so no queued press can
// follow the releases.
void XDisplay::ReleaseAll() {
    steps_.clear();
    pauseEnds_ = 0;
    if (timer_) plat::KillTimer(nullptr, timer_);
    timer_ = 0;
    while (!held_.empty()) Key(held_.back(), false);
}

void XDisplay::MoveTo(int32_t x, int32_t y) { Queue({Step::Kind::Move, 0, false, x, y}); }

// The move, the press and the release are three steps, so the program's loop can run between them
// and see the pointer arrive before the button goes down.
void XDisplay::Click(int32_t x, int32_t y, int button) {
    MoveTo(x, y);
    Queue({Step::Kind::Button, static_cast<uint32_t>(button), true});
    Queue({Step::Kind::Button, static_cast<uint32_t>(button), false});
}

XWindow XDisplay::Focus() {
    if (!display_) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(display_), &focus, &revert);
    // PointerRoot and None are special values rather than windows, and focus on the root belongs
    // to no client; all three answer 0.
    if (focus == PointerRoot || focus == None || focus == DefaultRootWindow(Dpy(display_))) return 0;
    return focus;
}

// Reads what a window manager announces on the root window, whereas Focus asks the server itself,
// so the two can differ for a while.
XWindow XDisplay::ActiveWindow() {
    if (!display_) return 0;
    return RootWindowProperty(Dpy(display_), "_NET_ACTIVE_WINDOW");
}

std::string XDisplay::TitleOf(XWindow window) {
    if (!display_ || !window) return {};
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    std::string title = Property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    if (title.empty()) title = Property(d, window, "WM_NAME", XA_STRING);
    // Errors arrive later than the requests that cause them. The sync brings them in while
    // IgnoreErrors is still set; restoring the old handler first could let a late one end the
    // process. The other queries below keep the same order.
    XSync(d, False);
    XSetErrorHandler(old);
    return title;
}

XWindow XDisplay::ClientOf(XWindow window) {
    if (!display_ || !window) return 0;
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    // Up to the root: the first window with a title is the client; a window
    // manager's frame holds it below.
    XWindow w = window, found = 0;
    while (w && !found) {
        // TitleOf swaps the error handler too, but it puts back the one it found, which here is
        // IgnoreErrors, so the calls nest.
        if (!TitleOf(w).empty()) {
            found = w;
            break;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // Stops below the root, whose own title is never considered. When nothing on the way up
        // has a title, the window passed in is the answer.
        if (parent == root) break;
        w = parent;
    }
    XSync(d, False);
    XSetErrorHandler(old);
    return found ? found : window;
}

std::vector<XWindow> XDisplay::WindowsTitled(const std::string& title) {
    std::vector<XWindow> out;
    if (!display_) return out;
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    // Breadth first below the root: clients sit one level down, or two
    // inside a window manager's frames.
    std::vector<XWindow> level{DefaultRootWindow(d)};
    // Three rounds look at the root's children, their children and the level below that; windows
    // nested deeper are not found.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<XWindow> next;
        for (XWindow w : level) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &count)) continue;
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, children[i], &a)) continue;
                // A match is not searched further, so a titled window counts once even if
                // something inside it has the same title. It is listed only while viewable.
                if (TitleOf(children[i]) == title) {
                    if (a.map_state == IsViewable) out.push_back(children[i]);
                } else {
                    next.push_back(children[i]);
                }
            }
            if (children) XFree(children);
        }
        level.swap(next);
    }
    XSync(d, False);
    XSetErrorHandler(old);
    return out;
}

bool XDisplay::WindowManagerRunning() {
    if (!display_) return false;
    Display* d = Dpy(display_);
    const XWindow check = RootWindowProperty(d, "_NET_SUPPORTING_WM_CHECK");
    if (!check) return false;
    auto old = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes a;
    // The property can outlive the window manager that set it, so the window it names must still
    // exist for the answer to be true.
    const bool there = XGetWindowAttributes(d, check, &a) != 0;
    XSync(d, False);
    XSetErrorHandler(old);
    return there;
}

// Reads up to 1024 items of a property of any type. An absent property, one whose items are not 32
// bits wide, and a window that is gone all give an empty list.
std::vector<long> XDisplay::ValuesOf(XWindow window, const char* property) {
    std::vector<long> out;
    if (!display_ || !window) return out;
    Display* d = Dpy(display_);
    const Atom atom = XInternAtom(d, property, True);
    if (atom == None) return out;
    auto old = XSetErrorHandler(IgnoreErrors);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, atom, 0, 1024, False, AnyPropertyType, &actual, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs.
        if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    XSync(d, False);
    XSetErrorHandler(old);
    return out;
}

std::vector<std::string> XDisplay::AtomsOf(XWindow window, const char* property) {
    std::vector<std::string> out;
    if (!display_) return out;
    for (long atom : ValuesOf(window, property)) {
        char* name = XGetAtomName(Dpy(display_), static_cast<Atom>(atom));
        out.push_back(name ? name : "");
        if (name) XFree(name);
    }
    return out;
}

// The first item of WM_STATE is the state: 0 withdrawn, 1 normal, 3 iconic. A window without the
// property answers 0 as well, the same as withdrawn.
long XDisplay::WmState(XWindow window) {
    const std::vector<long> state = ValuesOf(window, "WM_STATE");
    return state.empty() ? 0 : state[0];
}

bool XDisplay::Viewable(XWindow window) {
    if (!display_ || !window) return false;
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes a;
    // IsViewable needs every ancestor mapped too, so a mapped client inside an unmapped frame
    // counts as not viewable.
    const bool viewable = XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    XSync(d, False);
    XSetErrorHandler(old);
    return viewable;
}

plat::Rect XDisplay::Geometry(XWindow window) {
    if (!display_ || !window) return {};
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    plat::Rect out;
    XWindowAttributes a;
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the corner is translated to the root. A 420 by 300 window whose corner lands at
    // 104, 120 gives 104, 120, 524, 420.
    if (XGetWindowAttributes(d, window, &a) &&
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        out = {x, y, x + a.width, y + a.height};
    XSync(d, False);
    XSetErrorHandler(old);
    return out;
}

plat::Rect XDisplay::ScreenRect() {
    if (!display_) return {};
    Display* d = Dpy(display_);
    return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Stacking order is only comparable between siblings, so each window is first replaced by the
// root's child that holds it. With those at places 2 and 0 in the root's list the answer is true;
// two windows inside the same top window get equal places and answer false, as does a window that
// is gone.
bool XDisplay::StandsAbove(XWindow upper, XWindow lower) {
    if (!display_ || !upper || !lower) return false;
    Display* d = Dpy(display_);
    auto old = XSetErrorHandler(IgnoreErrors);
    // The root's child that holds a window: its frame, or itself.
    auto topOf = [d](XWindow w) -> XWindow {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root || !parent) return w;
            w = parent;
        }
    };
    const XWindow a = topOf(upper), b = topOf(lower);
    int at = -1, bt = -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (a && b && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) { // bottom first
            if (children[i] == a) at = static_cast<int>(i);
            if (children[i] == b) bt = static_cast<int>(i);
        }
    }
    if (children) XFree(children);
    XSync(d, False);
    XSetErrorHandler(old);
    return at >= 0 && bt >= 0 && at > bt;
}

// Waits until the server has handled all requests sent so far; False keeps the events already
// received in the queue.
void XDisplay::Sync() {
    if (display_) XSync(Dpy(display_), False);
}

bool WithWindowManager() { return WindowManagerName() != "none"; }

// Tells what the environment says the run was set up with; WindowManagerRunning asks the server
// instead.
std::string WindowManagerName() {
    const char* name = std::getenv("QUILL_DISPLAY_WM");
    return name && *name ? name : "none";
}

// Each round empties the message queue before it tests the condition, so the condition sees the
// effects of everything that had arrived. It is tested once more after the last round, and with 0
// rounds it is tested once without taking any message. The condition may keep a count between
// calls, as in Typed.
bool PumpUntil(const std::function<bool()>& condition, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            // A box's keys (Tab, Return, Escape, mnemonics) are the box's, as
            // in a program's loop.
            if (m.window && plat::IsDialogMessage(plat::GetAncestor(m.window, plat::Ancestor::Root), &m)) continue;
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
        if (condition()) return true;
        // Requests still buffered on the test's connection reach the server before the wait, so
        // their results can arrive during it.
        XDisplay::Get().Sync();
        plat::WaitMessage(20);
    }
    return condition();
}

void PumpRounds(int rounds) {
    PumpUntil([] { return false; }, rounds);
}

// The platform window and its X window are matched by title alone. Two viewable windows with the
// same title, or none, give 0, so a test must give its windows distinct titles.
XWindow XWindowOf(plat::WindowHandle window) {
    plat::DisplayedWindow shown;
    if (!plat::GetDisplayedWindow(window, &shown) || !shown.shown) return 0;
    std::string title;
    for (char16_t c : shown.title) title += c < 0x80 ? static_cast<char>(c) : '?';
    std::vector<XWindow> found = XDisplay::Get().WindowsTitled(title);
    return found.size() == 1 ? found[0] : 0;
}

} // namespace xdisplay
