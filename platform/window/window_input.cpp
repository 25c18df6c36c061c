#include "platform/window/window_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <set>

#include "platform/base/case_fold.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/window_display.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_menu.h"

namespace plat {

struct CursorTag {
    uint32_t id;
};

using namespace detail;

struct DropTag {
    std::vector<std::u16string> files;
    Point point;
};

namespace {

using KeyTable = std::array<uint8_t, 256>;

struct InputState {
    KeyTable keys{};     // as the devices are now
    KeyTable syncKeys{}; // as of the last input message taken from the queue
    WindowHandle focus = nullptr;
    WindowHandle active = nullptr;
    WindowHandle capture = nullptr;
    Point cursor;
    int32_t cursorCount = 0;
    CursorHandle cursorImage = nullptr;
    // double clicks
    uint32_t lastClickTime = 0;
    Point lastClickPoint;
    WindowHandle lastClickWindow = nullptr;
    MouseButton lastClickButton = MouseButton::Left;
    bool lastWasDouble = true; // no click yet
    // The window each button's press went to (left, right, middle).
    std::array<WindowHandle, 3> pressedIn{};
    bool menuKeyAlone = false;  // Alt or F10 down with no other key since
    // The display activated a window in the batch of its events now being
    // applied: a modifier it reports going down before any other key is one
    // held since it was pressed in another window, the display's telling of
    // what it holds as the window takes the keyboard.
    bool arriving = false;
    // Keys whose press the menu loop took (left and right forms, not the
    // generic modifier): up for everyone else until they are released.
    KeyTable menuKeys{};
    int32_t menuLoops = 0;
    // Each place's command key as of its last press (LayoutCommandKey): 0
    // the place itself, kNoCommandKey none.
    std::array<uint16_t, 256> commandKeys{};
};
constexpr uint16_t kNoCommandKey = 0x100;

// How many keys the menu loop holds; read by every queue's peek, so atomic.
std::atomic<int32_t> menuKeyCount{0};

// The cursor as other threads read it when they post (packed x, y).
std::atomic<uint64_t> publishedCursor{0};

void setCursor(InputState& s, Point p) {
    s.cursor = p;
    publishedCursor.store((uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y), std::memory_order_relaxed);
}

InputState& input() {
    static InputState* s = [] {
        auto* state = new InputState;
        state->cursorImage = LoadSystemCursor(cursorid::Arrow);
        return state;
    }();
    return *s;
}

std::array<CursorTag, 12> systemCursors{{{cursorid::Arrow},
                                         {cursorid::IBeam},
                                         {cursorid::Wait},
                                         {cursorid::Cross},
                                         {cursorid::SizeNWSE},
                                         {cursorid::SizeNESW},
                                         {cursorid::SizeWE},
                                         {cursorid::SizeNS},
                                         {cursorid::SizeAll},
                                         {cursorid::No},
                                         {cursorid::Hand},
                                         {cursorid::AppStarting}}};

bool validCursor(CursorHandle c) {
    return c >= systemCursors.data() && c < systemCursors.data() + systemCursors.size();
}

std::mutex dropMutex;
std::set<DropHandle>& liveDrops() {
    static auto* s = new std::set<DropHandle>;
    return *s;
}

bool down(uint32_t vk) { return (input().keys[vk & 0xFF] & 0x80) != 0; }
bool syncDown(uint32_t vk) { return (input().syncKeys[vk & 0xFF] & 0x80) != 0; }

void setKey(KeyTable& t, uint32_t vk, bool isDown) {
    uint8_t& k = t[vk & 0xFF];
    if (isDown && !(k & 0x80)) k ^= 1; // every press toggles
    k = static_cast<uint8_t>((k & 1) | (isDown ? 0x80 : 0));
}

// Left and right modifier keys also move the generic key.
void setKeyWithModifiers(KeyTable& t, uint32_t vk, bool isDown) {
    auto pair = [&](uint32_t generic, uint32_t left, uint32_t right) {
        if (vk == generic) vk = left;
        if (vk == left || vk == right) {
            setKey(t, vk, isDown);
            setKey(t, generic, (t[left] & 0x80) || (t[right] & 0x80));
            return true;
        }
        return false;
    };
    if (pair(vk::Shift, vk::LShift, vk::RShift) || pair(vk::Control, vk::LControl, vk::RControl) ||
        pair(vk::Menu, vk::LMenu, vk::RMenu))
        return;
    setKey(t, vk, isDown);
}

bool sameThread(WindowHandle h) { return GetWindowThreadId(h) == CurrentThreadId(); }

// A window whose destruction has begun takes no focus, capture or activation
// again: it would keep them after it is gone.
bool dying(WindowHandle h) {
    WindowPtr w = Find(h);
    return w && (w->destroying || w->destroyed);
}

// A window takes mouse input only while it and each of its parents are enabled.
bool takesInput(WindowHandle h) {
    for (; h; h = GetAncestor(h, Ancestor::Parent))
        if (!IsWindowEnabled(h)) return false;
    return true;
}

// Brings forward the box that the window's disabled root waits for; false
// when there is none.
bool bringPopupForward(WindowHandle window) {
    WindowHandle root = GetAncestor(window, Ancestor::Root);
    WindowHandle popup = GetLastActivePopup(root);
    if (!popup || popup == root || IsWindowEnabled(root) || !sameThread(popup)) return false;
    if (IsIconic(popup)) ShowWindow(popup, show::Restore);
    if (input().active == popup) {
        // Active already: only the display may have put it behind.
        if (WindowPtr p = Find(popup)) {
            SetWindowPos(popup, InsertTop, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoActivate);
            DisplayWindowActivated(*p);
        }
    } else {
        SetActiveWindow(popup);
    }
    return true;
}

// Where a mouse message goes: the capture window, else the deepest window
// under the point. inClient tells whether the point is in its client area.
WindowHandle mouseTarget(Point screen, bool* inClient) {
    InputState& s = input();
    if (s.capture && IsWindow(s.capture)) {
        *inClient = true;
        return s.capture;
    }
    WindowHandle h = WindowFromPoint(screen);
    if (!h) return nullptr;
    Point local = screen;
    ScreenToClient(h, &local);
    Rect c;
    GetClientRect(h, &c);
    *inClient = c.Contains(local);
    return h;
}

intptr_t clientPoint(WindowHandle h, Point screen) {
    ScreenToClient(h, &screen);
    return PackPoint(screen.x, screen.y);
}

void sendActivation(WindowHandle h, bool activeNow, WindowHandle other) {
    if (!IsWindow(h)) return;
    Send(h, msg::NcActivate, activeNow ? 1 : 0, 0);
    if (!IsWindow(h)) return;
    uintptr_t state = activeNow ? activation::Active : activation::Inactive;
    if (IsIconic(h)) state |= 0x10000;
    Send(h, msg::Activate, state, reinterpret_cast<intptr_t>(other));
}

void sendActivateApp(bool activeNow) {
    AudioSetAppFocus(activeNow);
    ThreadId me = CurrentThreadId();
    for (WindowHandle t : GetTopLevelWindows())
        if (GetWindowThreadId(t) == me) Send(t, msg::ActivateApp, activeNow ? 1 : 0, 0);
}

bool isKeyMessage(uint32_t message) {
    return message == msg::KeyDown || message == msg::KeyUp || message == msg::SysKeyDown || message == msg::SysKeyUp;
}

// The key of a key message, with the side of Shift, Control and Alt.
uint32_t specificKey(const Message& m) {
    uint32_t vk = static_cast<uint32_t>(m.wParam) & 0xFF;
    bool right = (static_cast<uint32_t>(m.lParam) >> 24) & 1;
    if (vk == vk::Shift) vk = right ? vk::RShift : vk::LShift;
    if (vk == vk::Control) vk = right ? vk::RControl : vk::LControl;
    if (vk == vk::Menu) vk = right ? vk::RMenu : vk::LMenu;
    return vk;
}

// Shift and Control stay the program's while a menu is open: the loop uses
// neither, and they qualify the keys that follow it.
bool modifierKey(uint32_t vk) {
    return vk == vk::Shift || vk == vk::LShift || vk == vk::RShift || vk == vk::Control || vk == vk::LControl ||
           vk == vk::RControl;
}

bool mouseKey(uint32_t vk) { return vk == vk::LButton || vk == vk::RButton || vk == vk::MButton; }

// Whether the menu loop holds the key (the generic Alt: either side).
bool menuHolds(uint32_t vk) {
    const KeyTable& held = input().menuKeys;
    if (vk == vk::Menu) return held[vk::LMenu] || held[vk::RMenu];
    return held[vk & 0xFF] != 0;
}

// The menu loop takes the key's press: up for the program from now on.
void claimForMenu(uint32_t vk) {
    InputState& s = input();
    if (vk == vk::Menu) vk = vk::LMenu;
    if (!s.menuKeys[vk]) {
        s.menuKeys[vk] = 1;
        menuKeyCount.fetch_add(1, std::memory_order_relaxed);
    }
    setKeyWithModifiers(s.syncKeys, vk, false);
}

void releaseFromMenu(uint32_t vk) {
    InputState& s = input();
    if (!s.menuKeys[vk & 0xFF]) return;
    s.menuKeys[vk & 0xFF] = 0;
    menuKeyCount.fetch_sub(1, std::memory_order_relaxed);
}

// A key already down becomes the menu's: only one down as taken and still down
// on the device (a release that went to no window left its key down as taken,
// and no release will come to free it; one still waiting in the queue is the
// menu's to take). Shift, Control, Alt and the mouse buttons stay the program's.
void claimHeldForMenu(uint32_t vk) {
    const InputState& s = input();
    if ((s.syncKeys[vk] & 0x80) && (s.keys[vk] & 0x80) && !mouseKey(vk) && !modifierKey(vk) && vk != vk::Menu)
        claimForMenu(vk);
}

} // namespace

namespace detail {

void ActivateFromDisplay(WindowHandle window) {
    if (!IsWindow(window)) return;
    input().arriving = true;
    NoteDisplayActivation(window);
    // The display may not activate a window that waits for its box: the box
    // comes forward, on the display too.
    const bool fromDisplay = changeFromDisplay;
    changeFromDisplay = false;
    const bool redirected = bringPopupForward(window);
    changeFromDisplay = fromDisplay;
    if (!redirected) SetActiveWindow(window);
}

void ForgetWindowInput(WindowHandle window) {
    InputState& s = input();
    if (s.focus == window) {
        s.focus = nullptr;
        Send(window, msg::KillFocus, 0, 0);
    }
    if (s.capture == window) {
        s.capture = nullptr;
        Send(window, msg::CaptureChanged, 0, 0);
    }
    if (s.active == window) {
        s.active = nullptr;
        sendActivation(window, false, nullptr);
        WindowHandle next = NextActiveCandidate(window);
        if (next) {
            SetActiveWindow(next);
        } else {
            sendActivateApp(false);
        }
    }
    if (s.lastClickWindow == window) s.lastClickWindow = nullptr;
}

void DropDestroyedWindowInput(WindowHandle window) {
    InputState& s = input();
    if (s.focus == window) s.focus = nullptr;
    if (s.capture == window) s.capture = nullptr;
    if (s.lastClickWindow == window) s.lastClickWindow = nullptr;
    if (s.active == window) {
        s.active = nullptr;
        if (WindowHandle next = NextActiveCandidate(window)) {
            SetActiveWindow(next);
        } else {
            sendActivateApp(false);
        }
    }
}

Point CursorPosition() {
    uint64_t packed = publishedCursor.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(uint32_t(packed >> 32)), static_cast<int32_t>(uint32_t(packed))};
}

uint32_t MouseKeyFlags() {
    uint32_t f = 0;
    if (down(vk::LButton)) f |= mk::LButton;
    if (down(vk::RButton)) f |= mk::RButton;
    if (down(vk::MButton)) f |= mk::MButton;
    if (down(vk::Shift)) f |= mk::Shift;
    if (down(vk::Control)) f |= mk::Control;
    return f;
}

void NoteInputTaken(const Message& m) {
    InputState& s = input();
    KeyTable& t = s.syncKeys;
    switch (m.message) {
    case msg::KeyDown:
    case msg::SysKeyDown:
    case msg::KeyUp:
    case msg::SysKeyUp: {
        const uint32_t vk = specificKey(m);
        const bool isDown = m.message == msg::KeyDown || m.message == msg::SysKeyDown;
        if (isDown && s.menuLoops > 0 && !modifierKey(vk)) {
            claimForMenu(vk);
            break;
        }
        if (!isDown) releaseFromMenu(vk);
        setKeyWithModifiers(t, vk, isDown);
        break;
    }
    case msg::LButtonDown: case msg::LButtonDoubleClick: setKey(t, vk::LButton, true); break;
    case msg::LButtonUp: setKey(t, vk::LButton, false); break;
    case msg::RButtonDown: case msg::RButtonDoubleClick: setKey(t, vk::RButton, true); break;
    case msg::RButtonUp: setKey(t, vk::RButton, false); break;
    case msg::MButtonDown: case msg::MButtonDoubleClick: setKey(t, vk::MButton, true); break;
    case msg::MButtonUp: setKey(t, vk::MButton, false); break;
    default: break;
    }
}

void EnterMenuKeys() {
    InputState& s = input();
    ++s.menuLoops;
    // A key down as the loop starts (the letter of Alt and a letter, Alt
    // itself, a key held while clicking the bar) is the menu's too.
    for (uint32_t vk = 1; vk < 256; ++vk) claimHeldForMenu(vk);
}

void LeaveMenuKeys() {
    InputState& s = input();
    if (s.menuLoops > 0) --s.menuLoops;
}

} // namespace detail

void TakeShortcutKey(uint32_t vk) { claimHeldForMenu(vk & 0xFF); }

namespace detail {

bool MenuHoldsKeys() { return menuKeyCount.load(std::memory_order_relaxed) != 0; }

bool DropMenuKeyMessage(const Message& m) {
    if (!MenuHoldsKeys() || !isKeyMessage(m.message)) return false;
    InputState& s = input();
    if (s.menuLoops > 0) return false;
    const uint32_t vk = specificKey(m);
    if (!menuHolds(vk)) return false;
    if (m.message == msg::KeyUp || m.message == msg::SysKeyUp) releaseFromMenu(vk);
    return true;
}

void ForgetKeyMessage(const Message& m) {
    if (!MenuHoldsKeys()) return;
    if (m.message == msg::KeyUp || m.message == msg::SysKeyUp) releaseFromMenu(specificKey(m));
}

namespace {

// The character of a punctuation or control key (shifted or not); 0 for
// other keys.
char16_t SymbolOfKey(uint32_t vk, bool shift) {
    struct Oem {
        uint32_t vk;
        char16_t plain, shifted;
    };
    static const Oem oem[] = {{vk::Oem1, u';', u':'},      {vk::OemPlus, u'=', u'+'}, {vk::OemComma, u',', u'<'},
                              {vk::OemMinus, u'-', u'_'},  {vk::OemPeriod, u'.', u'>'}, {vk::Oem2, u'/', u'?'},
                              {vk::Oem3, u'`', u'~'},      {vk::Oem4, u'[', u'{'},    {vk::Oem5, u'\\', u'|'},
                              {vk::Oem6, u']', u'}'},      {vk::Oem7, u'\'', u'"'}};
    for (const Oem& o : oem)
        if (o.vk == vk) return shift ? o.shifted : o.plain;
    switch (vk) {
    case vk::Space: return u' ';
    case vk::Return: return 0x0D;
    case vk::Back: return 0x08;
    case vk::Tab: return 0x09;
    case vk::Escape: return 0x1B;
    case vk::Multiply: return u'*';
    case vk::Add: return u'+';
    case vk::Subtract: return u'-';
    case vk::Decimal: return u'.';
    case vk::Divide: return u'/';
    default: return 0;
    }
}

// What a key types with Control held (and no Alt), by its command key
// (LayoutCommandKey): a letter its control character (Control+C is the copy
// on every layout), Backspace DEL, any other key nothing.
char16_t ControlCharacterOfKey(uint32_t commandKey) {
    if (commandKey >= 'A' && commandKey <= 'Z') return static_cast<char16_t>(commandKey - 0x40);
    return commandKey == vk::Back ? 0x7F : 0;
}

} // namespace

char16_t CharacterOfKey(uint32_t vk) {
    bool shift = syncDown(vk::Shift);
    bool ctrl = syncDown(vk::Control) && !syncDown(vk::Menu);
    bool caps = (input().syncKeys[vk::Capital] & 1) != 0;
    if (ctrl) return ControlCharacterOfKey(CommandKeyOf(vk));
    if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>((shift != caps) ? vk : vk + 0x20);
    if (vk >= '0' && vk <= '9') {
        static const char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<char16_t>(vk);
    }
    if (char16_t c = SymbolOfKey(vk, shift)) return c;
    if (vk >= vk::Numpad0 && vk <= vk::Numpad0 + 9) return static_cast<char16_t>(u'0' + (vk - vk::Numpad0));
    return 0;
}

} // namespace detail

// ---- activation and focus ----

WindowHandle SetActiveWindow(WindowHandle window) {
    InputState& s = input();
    WindowHandle root = nullptr;
    if (window) {
        if (!IsWindow(window) || dying(window)) return nullptr;
        root = GetAncestor(window, Ancestor::Root);
        if (dying(root)) return nullptr;
        // A window that waits for its box is not activated: the box is.
        if (!IsWindowEnabled(root)) root = GetLastActivePopup(root);
    }
    WindowHandle old = s.active;
    if (root == old) return old;
    s.active = root;
    s.menuKeyAlone = false; // an Alt pressed under another activation
    if (old && IsWindow(old)) sendActivation(old, false, root);
    if (!root) {
        if (old) sendActivateApp(false);
        if (s.focus) SetFocus(nullptr);
        return old;
    }
    if (!old) sendActivateApp(true);
    SetWindowPos(root, InsertTop, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoActivate);
    if (s.active == root) {
        if (WindowPtr w = Find(root)) DisplayWindowActivated(*w);
        sendActivation(root, true, old);
    }
    return old;
}

WindowHandle GetActiveWindow() { return input().active; }

WindowHandle SetFocus(WindowHandle window) {
    InputState& s = input();
    WindowHandle original = s.focus;
    if (window) {
        if (!IsWindow(window) || !IsWindowEnabled(window)) return nullptr;
        if (window == s.focus) return original;
        WindowHandle root = GetAncestor(window, Ancestor::Root);
        if (dying(window) || dying(root)) return nullptr;
        if (s.active != root) SetActiveWindow(root);
        if (!IsWindow(window) || s.focus == window) return original;
    } else if (!s.focus) {
        return nullptr;
    }
    WindowHandle previous = s.focus;
    s.focus = window;
    if (previous && IsWindow(previous)) Send(previous, msg::KillFocus, reinterpret_cast<uintptr_t>(window), 0);
    if (window && IsWindow(window) && s.focus == window)
        Send(window, msg::SetFocus, reinterpret_cast<uintptr_t>(previous), 0);
    return original;
}

WindowHandle GetFocus() { return input().focus; }

WindowHandle SetCapture(WindowHandle window) {
    InputState& s = input();
    if (window && (!IsWindow(window) || dying(window))) return nullptr;
    WindowHandle old = s.capture;
    s.capture = window;
    if (old && old != window && IsWindow(old))
        Send(old, msg::CaptureChanged, 0, reinterpret_cast<intptr_t>(window));
    return old;
}

bool ReleaseCapture() {
    InputState& s = input();
    WindowHandle old = s.capture;
    s.capture = nullptr;
    if (old && IsWindow(old)) Send(old, msg::CaptureChanged, 0, 0);
    return true;
}

WindowHandle GetCapture() { return input().capture; }

// ---- keys ----

int16_t GetKeyState(uint32_t vk) {
    uint8_t k = input().syncKeys[vk & 0xFF];
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

int16_t GetAsyncKeyState(uint32_t vk) {
    if (menuHolds(vk & 0xFF)) return 0;
    return (input().keys[vk & 0xFF] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

void GetKeyboardState(uint8_t state[256]) {
    if (state) std::copy(input().syncKeys.begin(), input().syncKeys.end(), state);
}

char16_t VirtualKeyToChar(uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(vk);
    if (vk >= '0' && vk <= '9') return static_cast<char16_t>(vk);
    return SymbolOfKey(vk, false);
}

// ---- cursor ----

bool GetCursorPos(Point* screen) {
    if (!screen) return false;
    *screen = input().cursor;
    return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
    // Kept to the desktop: every display's bounds together.
    Rect desktop;
    for (const DisplayArea& d : ListDisplays()) desktop = desktop.IsEmpty() ? d.bounds : Union(desktop, d.bounds);
    setCursor(input(), {std::clamp(x, desktop.left, std::max(desktop.left, desktop.right - 1)),
                        std::clamp(y, desktop.top, std::max(desktop.top, desktop.bottom - 1))});
    DisplayWarpCursor(input().cursor);
    return true;
}

int32_t ShowCursor(bool show) {
    InputState& s = input();
    s.cursorCount += show ? 1 : -1;
    DisplayApplyCursor(GetCursorId(s.cursorImage), s.cursorCount >= 0);
    return s.cursorCount;
}

CursorHandle LoadSystemCursor(uint32_t id) {
    for (CursorTag& c : systemCursors)
        if (c.id == id) return &c;
    return nullptr;
}

CursorHandle SetCursor(CursorHandle cursor) {
    InputState& s = input();
    if (cursor && !validCursor(cursor)) return s.cursorImage;
    CursorHandle old = s.cursorImage;
    s.cursorImage = cursor;
    DisplayApplyCursor(GetCursorId(cursor), s.cursorCount >= 0);
    return old;
}

CursorHandle GetCursor() { return input().cursorImage; }

uint32_t GetCursorId(CursorHandle cursor) { return validCursor(cursor) ? cursor->id : 0; }

// ---- dropped files ----

bool DragAcceptFiles(WindowHandle window, bool accept) {
    WindowPtr w = Find(window);
    if (!w) return false;
    w->acceptFiles = accept;
    return true;
}

namespace {
bool validDrop(DropHandle drop) {
    std::lock_guard<std::mutex> lock(dropMutex);
    return drop && liveDrops().count(drop);
}
} // namespace

uint32_t GetDropFileCount(DropHandle drop) {
    return validDrop(drop) ? static_cast<uint32_t>(drop->files.size()) : 0;
}

std::u16string GetDropFileName(DropHandle drop, uint32_t index) {
    if (!validDrop(drop) || index >= drop->files.size()) return {};
    return drop->files[index];
}

Point GetDropPoint(DropHandle drop) { return validDrop(drop) ? drop->point : Point{}; }

void FinishDrop(DropHandle drop) {
    {
        std::lock_guard<std::mutex> lock(dropMutex);
        if (!drop || !liveDrops().erase(drop)) return;
    }
    delete drop;
}

// ---- injected input ----

namespace {

// A key's press or release. typed: what the display typed with a press (null:
// a key without the display's text, whose character TranslateMessage works
// out from its place); altGraph: right Alt as the layout's AltGr made it.
void injectKey(uint32_t vkCode, bool isDown, const TypedText* typed, bool altGraph) {
    uint32_t vk = vkCode & 0xFF;
    bool wasDown = down(vk);
    setKeyWithModifiers(input().keys, vk, isDown);
    InputState& s = input();
    bool menuKey = vk == vk::Menu || vk == vk::LMenu || vk == vk::RMenu || vk == vk::F1 + 9;
    const bool modifier = vk == vk::Menu || vk == vk::LMenu || vk == vk::RMenu || vk == vk::Shift ||
                          vk == vk::LShift || vk == vk::RShift || vk == vk::Control || vk == vk::LControl ||
                          vk == vk::RControl;
    if (!modifier) s.arriving = false;
    // An Alt whose press went to another window is no menu key here.
    if (isDown && !wasDown) s.menuKeyAlone = menuKey && !s.arriving;
    WindowHandle target = s.focus ? s.focus : s.active;
    if (!target || !IsWindow(target)) return;
    if (!takesInput(target)) {
        // A key for a window that waits for a box goes to the box.
        if (!isDown || !bringPopupForward(target)) return;
        target = s.focus ? s.focus : s.active;
        if (!target || !IsWindow(target) || !takesInput(target)) return;
    }
    // AltGr with a key types a character: no Alt combination.
    bool alt = down(vk::Menu) && !down(vk::Control) && !altGraph;
    bool sys = alt || vk == vk::F1 + 9 || vk == vk::Menu || vk == vk::LMenu || vk == vk::RMenu; // F10 and Alt
    uint32_t message = isDown ? (sys ? msg::SysKeyDown : msg::KeyDown) : (sys ? msg::SysKeyUp : msg::KeyUp);
    uint32_t vkSent = (vk == vk::LShift || vk == vk::RShift)     ? vk::Shift
                      : (vk == vk::LControl || vk == vk::RControl) ? vk::Control
                      : (vk == vk::LMenu || vk == vk::RMenu)       ? vk::Menu
                                                                    : vk;
    uint32_t lParam = 1;
    if (vk == vk::RShift || vk == vk::RControl || vk == vk::RMenu) lParam |= 1u << 24;
    if (down(vk::Menu) && !altGraph) lParam |= 1u << 29;
    if (wasDown) lParam |= keyflag::WasDown;
    if (!isDown) lParam |= (1u << 31) | (1u << 30);
    if (!isDown && menuKey && s.menuKeyAlone) lParam |= kMenuKeyAloneBit;
    PostInput(target, message, vkSent, static_cast<intptr_t>(static_cast<int32_t>(lParam)), isDown ? typed : nullptr);
}

// The window keys go to, when it takes them (null when none does); a key for
// a window that waits for its box brings the box forward.
WindowHandle keyboardTarget() {
    InputState& s = input();
    WindowHandle target = s.focus ? s.focus : s.active;
    if (!target || !IsWindow(target)) return nullptr;
    if (!takesInput(target)) {
        if (!bringPopupForward(target)) return nullptr;
        target = s.focus ? s.focus : s.active;
        if (!target || !IsWindow(target) || !takesInput(target)) return nullptr;
    }
    return target;
}

// Posts characters the display typed without a key (or beyond what a key's
// message holds) to the window keys go to.
void postText(std::u16string_view text) {
    if (text.empty()) return;
    WindowHandle target = keyboardTarget();
    if (!target) return;
    for (char16_t unit : text) PostInput(target, msg::Char, unit, 1);
}

} // namespace

uint32_t LayoutCommandKey(uint32_t place, const KeyOnLayout& layout) {
    const char32_t c = layout.symbol;
    if (c >= U'a' && c <= U'z') return static_cast<uint32_t>(c - U'a' + 'A');
    if (c >= U'A' && c <= U'Z') return static_cast<uint32_t>(c);
    if (layout.latinLetters && place >= 'A' && place <= 'Z') return 0;
    return place;
}

uint32_t CommandKeyOf(uint32_t vk) {
    if (vk > 0xFF) return vk;
    const uint16_t told = input().commandKeys[vk];
    return told == 0 ? vk : told == kNoCommandKey ? 0 : told;
}

void InjectKey(uint32_t vk, bool isDown) {
    // No layout told: the key stands for its place.
    if (isDown) input().commandKeys[vk & 0xFF] = 0;
    injectKey(vk, isDown, nullptr, false);
}

void InjectTypedKey(uint32_t vk, bool isDown, std::u16string_view text, bool altGraph, const KeyOnLayout* layout) {
    if (!isDown) {
        injectKey(vk, false, nullptr, false);
        return;
    }
    const uint32_t command = layout ? LayoutCommandKey(vk & 0xFF, *layout) : vk & 0xFF;
    input().commandKeys[vk & 0xFF] =
        command == (vk & 0xFF) ? 0 : command == 0 ? kNoCommandKey : static_cast<uint16_t>(command);
    // With Control a key types the control character of its command key, not
    // the layout's text (Control+C on a Cyrillic layout comes with "с",
    // Control+1 with "1"); with Control and Alt nothing; AltGr types its
    // text.
    char16_t control = 0;
    if (down(vk::Control) && !altGraph) {
        control = down(vk::Menu) ? 0 : ControlCharacterOfKey(command);
        text = std::u16string_view(&control, control ? 1 : 0);
    }
    // What the key's message cannot hold follows it, cut between whole
    // characters.
    TypedText typed;
    typed.given = true;
    size_t fits = std::min(text.size(), TypedText::kCapacity);
    if (fits < text.size() && fits > 0 && text[fits] >= 0xDC00 && text[fits] <= 0xDFFF) --fits;
    std::copy_n(text.begin(), fits, typed.units);
    typed.length = static_cast<uint8_t>(fits);
    injectKey(vk, true, &typed, altGraph && !text.empty());
    postText(text.substr(fits));
}

void InjectText(std::u16string_view text) { postText(text); }

bool TypedWithAltGraph(bool rightAltAlone, std::u16string_view text, char32_t own, int levelThree) {
    if (text.empty() || !rightAltAlone) return false;
    if (levelThree >= 0) return levelThree == 1;
    size_t at = 0;
    const char32_t typed = NextCodePoint(text, at);
    if (at != text.size()) return true; // more than one character: the layout's
    return FoldCase(typed) != FoldCase(own);
}

Point ReportedPointerPoint(const Rect& window, Point reported, bool keptInside,
                           const std::function<bool(Point*)>& pointer) {
    const Point screen{window.left + reported.x, window.top + reported.y};
    const bool onEdge = reported.x <= 0 || reported.y <= 0 || reported.x >= window.Width() - 1 ||
                        reported.y >= window.Height() - 1;
    Point there;
    if (keptInside && onEdge && pointer && pointer(&there) && !window.Contains(there)) return there;
    return screen;
}

void InjectMouseMove(Point screen) {
    InputState& s = input();
    setCursor(s, screen);
    bool inClient = false;
    WindowHandle target = mouseTarget(screen, &inClient);
    if (!target || !takesInput(target)) return;
    if (sameThread(target)) {
        uint32_t hit = inClient ? hittest::Client : hittest::Caption;
        Send(target, msg::SetCursor, reinterpret_cast<uintptr_t>(target),
             static_cast<intptr_t>(hit | (msg::MouseMove << 16)));
    }
    if (!IsWindow(target)) return;
    if (!inClient) {
        WindowHandle root = GetAncestor(target, Ancestor::Root);
        if (MenuBarItemFromPoint(root, screen) >= 0)
            PostInput(root, msg::NcMouseMove, hittest::Menu, PackPoint(screen.x, screen.y));
        return;
    }
    PostInput(target, msg::MouseMove, MouseKeyFlags(), clientPoint(target, screen));
}

void InjectMouseMoveTo(WindowHandle window, Point client) {
    if (!ClientToScreen(window, &client)) return;
    InjectMouseMove(client);
}

void InjectMouseButton(MouseButton button, bool isDown) {
    InputState& s = input();
    uint32_t vk = button == MouseButton::Left ? vk::LButton : button == MouseButton::Right ? vk::RButton : vk::MButton;
    setKey(s.keys, vk, isDown);
    if (isDown) s.menuKeyAlone = false; // Alt and a click: no menu key
    bool inClient = false;
    WindowHandle target = mouseTarget(s.cursor, &inClient);
    if (!isDown) {
        // A release that no client area of ours takes goes to the window
        // its press went to, as the display gives it (the press holds the
        // pointer there): a drag out of the window ends, and the button is
        // up for the program.
        WindowHandle& pressed = s.pressedIn[static_cast<size_t>(button)];
        const bool reaches = target && takesInput(target) &&
                             (inClient || (button == MouseButton::Left &&
                                           MenuBarItemFromPoint(GetAncestor(target, Ancestor::Root), s.cursor) >= 0));
        if (!reaches && pressed && IsWindow(pressed) && takesInput(pressed)) {
            target = pressed;
            inClient = true;
        }
        pressed = nullptr;
    }
    if (!target) return;
    if (!takesInput(target)) {
        // A press on a window that waits for a box brings the box forward.
        if (isDown) bringPopupForward(target);
        return;
    }
    if (isDown) {
        WindowHandle root = GetAncestor(target, Ancestor::Root);
        if (root != s.active && sameThread(root)) SetActiveWindow(root);
        if (!IsWindow(target)) return;
    }
    if (!inClient) {
        // A left click on a menu bar reaches its window as a non-client message.
        WindowHandle root = GetAncestor(target, Ancestor::Root);
        if (button == MouseButton::Left && MenuBarItemFromPoint(root, s.cursor) >= 0)
            PostInput(root, isDown ? msg::NcLButtonDown : msg::NcLButtonUp, hittest::Menu,
                      PackPoint(s.cursor.x, s.cursor.y));
        return;
    }
    uint32_t base = button == MouseButton::Left ? msg::LButtonDown
                    : button == MouseButton::Right ? msg::RButtonDown
                                                   : msg::MButtonDown;
    uint32_t message = isDown ? base : base + 1;
    if (isDown) {
        WindowPtr w = Find(target);
        bool classDouble = w && w->cls && (w->cls->cls.style & classstyle::DoubleClicks);
        uint32_t now = NowMs();
        bool isDouble = classDouble && !s.lastWasDouble && s.lastClickWindow == target &&
                        s.lastClickButton == button &&
                        MsDiff(now, s.lastClickTime) <= GetSystemMetric(Metric::DoubleClickTime) &&
                        std::abs(s.cursor.x - s.lastClickPoint.x) <= GetSystemMetric(Metric::DoubleClickWidth) / 2 &&
                        std::abs(s.cursor.y - s.lastClickPoint.y) <= GetSystemMetric(Metric::DoubleClickHeight) / 2;
        if (isDouble) message = base + 2;
        s.lastWasDouble = isDouble;
        s.lastClickTime = now;
        s.lastClickPoint = s.cursor;
        s.lastClickWindow = target;
        s.lastClickButton = button;
        s.pressedIn[static_cast<size_t>(button)] = target;
    }
    PostInput(target, message, MouseKeyFlags(), clientPoint(target, s.cursor));
}

void InjectMouseWheel(int32_t delta) {
    InputState& s = input();
    WindowHandle target = s.focus ? s.focus : s.active;
    if (!target || !IsWindow(target)) return;
    uintptr_t wParam = MouseKeyFlags() | (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
    PostInput(target, msg::MouseWheel, wParam, PackPoint(s.cursor.x, s.cursor.y));
}

void InjectDropFiles(Point screen, const std::vector<std::u16string>& files) {
    WindowHandle target = WindowFromPoint(screen);
    while (target) {
        WindowPtr w = Find(target);
        if (w && w->acceptFiles) break;
        target = GetAncestor(target, Ancestor::Parent);
    }
    if (!target || files.empty()) return;
    auto* drop = new DropTag{files, screen};
    ScreenToClient(target, &drop->point);
    {
        std::lock_guard<std::mutex> lock(dropMutex);
        liveDrops().insert(drop);
    }
    if (!PostInput(target, msg::DropFiles, reinterpret_cast<uintptr_t>(drop), 0)) FinishDrop(drop);
}

void InjectCloseRequest(WindowHandle window) {
    // The window manager keeps Alt+F4 for itself: the Alt it lets through is
    // no menu key when released.
    input().menuKeyAlone = false;
    // A window that waits for its box is closed by nothing, as it takes no
    // input: its box comes forward (the window manager sent the close to the
    // window it last gave the keyboard, or its close button was pressed).
    if (IsWindow(window) && !takesInput(window)) {
        bringPopupForward(window);
        return;
    }
    PostInput(window, msg::SysCommand, syscmd::Close, 0);
}

void InjectDesktopGrab() { input().menuKeyAlone = false; }

namespace detail {

void EndDisplayEvents() { input().arriving = false; }

} // namespace detail

void ResetInputState() {
    InputState& s = input();
    s = InputState{};
    menuKeyCount.store(0, std::memory_order_relaxed);
    // With the activation forgotten, the sounds are heard as at start (a
    // destroyed active window took the focus from them).
    AudioSetAppFocus(true);
    s.cursorImage = LoadSystemCursor(cursorid::Arrow);
    DisplayApplyCursor(cursorid::Arrow, true);
}

} // namespace plat
