// Keyboard and mouse: activation and focus, key states, the cursor, mouse
// capture, dropped files, and the input that reaches windows as messages.
//
// Input comes from the display (SDL events, when a real display exists) or is
// injected by tests with the Inject* calls; both take the same road: the key
// and button states and the cursor position change, and the messages are
// posted to the window concerned (keys to the focus window, or the active
// window when nothing has the focus; mouse messages to the capture window, or
// the deepest enabled window under the cursor).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/window/window.h"

namespace plat {

// ---- activation and focus ----

// Activates a top-level window (the root of the one given; while that root
// is disabled, the box it waits for: GetLastActivePopup); null deactivates.
// The old one gets msg::NcActivate and msg::Activate (inactive), the new one
// the same (active) and comes to the top; when nothing was active before,
// every top-level window of the thread gets msg::ActivateApp. Answers the old.
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// msg::KillFocus to the old, msg::SetFocus to the new; activates the new one's
// top-level window first. Null clears the focus. Disabled windows refuse
// (null answer). Answers the old focus.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();

// Mouse messages go to the capture window wherever the cursor is. Mouse and
// key input for a window that is disabled, or whose parent is, goes nowhere;
// a button press or a key then brings forward the box its top-level window
// waits for (restored, raised and activated).
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// ---- keys ----

// A key as of the last input message taken from the queue: bit 0x8000 down,
// bit 1 toggled (every press toggles). Mouse buttons are keys vk::LButton,
// vk::RButton, vk::MButton. A key whose press a menu loop took (every key but
// Shift and Control that goes down while it runs or is down as it starts) is
// the loop's: it reads as up here and in GetAsyncKeyState until released, and
// its repeats and release never reach a window.
int16_t GetKeyState(uint32_t vk);
// The key whose press a shortcut of the menu just took (the Enter of Alt+Enter)
// is the menu's as a menu loop's keys are: up for the program until released,
// its repeats and release reaching no window. Nothing when the key is no
// longer down on the device (its release then reaches the program as usual).
void TakeShortcutKey(uint32_t vk);
// A key as it is now: 0x8000 when down.
int16_t GetAsyncKeyState(uint32_t vk);
// 256 bytes as GetKeyState: bit 0x80 down, bit 1 toggled.
void GetKeyboardState(uint8_t state[256]);
// The unshifted character of a key (letters upper case), 0 when none.
char16_t VirtualKeyToChar(uint32_t vk);

// ---- cursor ----

bool GetCursorPos(Point* screen);
bool SetCursorPos(int32_t x, int32_t y);
// The display counter: +1 or -1; the cursor shows while it is 0 or above.
// Answers the new count.
int32_t ShowCursor(bool show);
// The shared cursor of a cursorid number; null for an unknown number.
CursorHandle LoadSystemCursor(uint32_t id);
// Answers the previous cursor; null hides the cursor image.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCursor();
// The cursorid number of a system cursor, 0 for null.
uint32_t GetCursorId(CursorHandle cursor);

// ---- dropped files ----

struct DropTag;
using DropHandle = DropTag*;
// Windows (or their ancestors) that accept files get msg::DropFiles.
bool DragAcceptFiles(WindowHandle window, bool accept);
uint32_t GetDropFileCount(DropHandle drop);
// Empty for an index past the end.
std::u16string GetDropFileName(DropHandle drop, uint32_t index);
Point GetDropPoint(DropHandle drop);
// Frees the drop record; the receiver calls it once.
void FinishDrop(DropHandle drop);

// ---- injected input (tests, and the display's own events) ----

enum class MouseButton { Left, Right, Middle };
// A key by its place (its virtual key on a US layout); TranslateMessage gives
// a press the character of that place.
void InjectKey(uint32_t vk, bool down);
// What the keyboard layout in force puts on a key, as the display tells it
// with a press.
struct KeyOnLayout {
    // The key's character at the first level of the layout's group in force
    // (a French layout's key at the US place of Q: 'a'); 0 when it has none.
    char32_t symbol = 0;
    // Whether the layout's group has Latin letters at all (not so for
    // Russian, Greek or Hebrew).
    bool latinLetters = false;
};
// The key a press stands for in Control's commands (an entry field's
// Control+A, C, V, X, Z, Y, and the accelerators), by the one rule: the
// layout's own Latin letter where the key gives one ('A' to 'Z': Control and
// the key labelled A on a French layout select all); the key's place where
// the layout has no Latin letters (Control+C on a Russian layout copies);
// none (0) for a key at a letter's place that gives no letter on a layout
// with Latin letters (the ',' at the US place of M on a French layout); any
// other key its place.
uint32_t LayoutCommandKey(uint32_t place, const KeyOnLayout& layout);
// The command key of a place's last press (LayoutCommandKey), or the place
// itself where the display told no layout with it (an injected key, a display
// that does not tell): what accelerators match a key message's key by.
uint32_t CommandKeyOf(uint32_t vk);
// A key as the display gives it: its virtual key by its place, and with a
// press what it types as the display's keyboard layout makes it (its own
// character, a composed one, a control character), empty when it types
// nothing; TranslateMessage gives the press these characters and no others.
// altGraph: the layout's AltGr (right Alt) made the text, so the key is no
// Alt combination: a key message, not a system one, and its characters
// msg::Char. layout: what the layout puts on the key (null where the display
// does not tell: the key stands for its place); with Control held the key
// types the control character of its command key (LayoutCommandKey).
void InjectTypedKey(uint32_t vk, bool down, std::u16string_view text, bool altGraph = false,
                    const KeyOnLayout* layout = nullptr);
// Text the display gives without a key (an input method's, or a key that has
// no virtual key): msg::Char for each UTF-16 unit, to the window keys go to.
void InjectText(std::u16string_view text);
// Whether a key's text was typed with right Alt as the layout's AltGr
// (InjectTypedKey's altGraph). rightAltAlone: right Alt held without left Alt
// and Control. levelThree: whether the display's own key event had the
// layout's third-level shift (AltGr) held, 1 or 0; -1 where the display does
// not tell, and then the text differing from the key's own character `own`
// (case aside) decides (AltGr+Q types '@' on a German layout; right Alt with
// F types 'f', an Alt combination).
bool TypedWithAltGraph(bool rightAltAlone, std::u16string_view text, char32_t own, int levelThree);
// The screen point of a pointer event that the display reports at `reported`
// in a top-level window's display window, `window` on the screen. With no
// button held the display keeps the point inside its window, so a pointer
// that left it fast (for a drop-down above it) is reported on the window's
// edge: a move reported so (keptInside: a move with no button held) is at
// the display's own pointer when that is outside the window. `pointer` gives
// that place; false where the display has no pointer of its own (Wayland).
// A button's point, a move's with a button held (reported truly, outside the
// window too) and every point off the edge are the reported ones.
Point ReportedPointerPoint(const Rect& window, Point reported, bool keptInside,
                           const std::function<bool(Point*)>& pointer);
void InjectMouseMove(Point screen);
// Moves to a point of a window's client area first.
void InjectMouseMoveTo(WindowHandle window, Point client);
void InjectMouseButton(MouseButton button, bool down);
// One notch is 120; positive away from the user.
void InjectMouseWheel(int32_t delta);
// Files dropped at a screen point.
void InjectDropFiles(Point screen, const std::vector<std::u16string>& files);
// What closing a window in the display does: msg::SysCommand syscmd::Close.
void InjectCloseRequest(WindowHandle window);
// The desktop took the keyboard or the pointer for a moment (a window
// manager's own shortcut, its window menu, a move by Alt and the pointer):
// an Alt pressed meanwhile is no menu key when released.
void InjectDesktopGrab();
// Forgets every key and button state, the capture, focus and activation (the
// cursor count and position too) and gives the sounds the focus back, as at
// start; for tests that start from nothing.
void ResetInputState();

} // namespace plat
