// The message queue of a thread, window timers and message hooks.
//
// Each thread has its own queue, made on first use. Posting puts a message in
// the queue of the thread that owns the window (any thread may post); sending
// calls the window procedure at once, on the calling thread. Taking a message
// looks, in this order, at posted and input messages (first in, first out),
// the quit request, windows that need painting (msg::Paint, until their area
// to paint is validated) and due timers (msg::Timer, one per due timer).
// One pointer move waits at a time, the latest: a move replaces the move
// waiting for the same window when no other input came after that one.
//
// Waiting for a message follows the installed clock (time.h): with a fake
// clock, a wait with nothing to do but a timer moves the clock to that timer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/geometry.h"
#include "platform/base/threads.h"
#include "platform/window/window.h"

namespace plat {

// What a key-down from the display types, as the display's keyboard layout
// makes it (its own character, a composed one, AltGr's, a control
// character): TranslateMessage posts these characters and no others.
struct TypedText {
    static constexpr size_t kCapacity = 8; // UTF-16 units
    bool given = false;                    // from the display (none when empty)
    uint8_t length = 0;
    char16_t units[kCapacity] = {};
};

struct Message {
    WindowHandle window = nullptr; // null: a message to the thread
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;             // NowMs() when posted
    Point point;                   // cursor position (screen) when posted
    TypedText typed{};             // a key-down's characters as the display gave them
};

// The thread that owns a window (threads.h gives CurrentThreadId); 0 for an
// invalid window.
ThreadId GetWindowThreadId(WindowHandle window);

// False for an invalid window or a full queue (10000 messages that the program
// posted; input and the quit request message, see quit_requests.h, are not
// counted and never refused). A null window posts to the calling thread. What
// is posted to a window is dropped when the window is destroyed.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Takes back the posted messages to a window with that number and lParam
// still waiting in its queue; answers how many. Any thread may call it.
int RemovePostedMessages(WindowHandle window, uint32_t message, intptr_t lParam);
// False when the thread has no queue yet.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure (after the call-procedure hooks); 0 for an
// invalid window.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The window filter takes the window and its descendants; FilterThreadOnly
// takes only messages to the thread. A range of 0, 0 takes every message.
inline WindowHandle const FilterThreadOnly = reinterpret_cast<WindowHandle>(~uintptr_t{0});
// options: peek::Remove or peek::NoRemove. Never waits.
bool PeekMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t options);
// Waits for a message; false when it is msg::Quit (its code in wParam).
bool GetMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last);
// Waits until a message can be taken or the time has passed; true when one can.
bool WaitMessage(uint32_t timeoutMs);
// Key-down messages of keys that give characters post msg::Char (or
// msg::SysChar) with the character, next in the queue; answers whether one
// was posted. A key from the display gives what the display typed with it
// (Message::typed); an injected key (InjectKey) the character of its place
// on a US layout.
bool TranslateMessage(const Message* message);
// Calls the window procedure, or the timer procedure of a msg::Timer that
// carries one; 0 for a message to the thread or an invalid window.
intptr_t DispatchMessage(const Message* message);
// Asks the calling thread's queue to answer msg::Quit once nothing is posted.
void PostQuitMessage(int code);

// Timers. A window timer is replaced when its id is set again; a null window
// makes a thread timer with a new id. The period is at least 10 ms. With a
// procedure, msg::Timer carries it in lParam and DispatchMessage calls it.
using TimerProc = void (*)(WindowHandle window, uint32_t message, uintptr_t id, uint32_t timeMs);
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs, TimerProc procedure);
bool KillTimer(WindowHandle window, uintptr_t id);

// Message hooks, per thread, called newest first; a hook passes the message
// on with CallNextHook.
//   MessageFilter: called by modal loops (dialogs, menus) through
//     CallMessageFilter with their code; lParam is the Message*; a non-zero
//     answer means the hook took the message.
//   GetMessage: called for every message taken by GetMessage or PeekMessage;
//     wParam is the peek option, lParam the Message* (may be changed).
//   CallWndProc: called before SendMessage calls a procedure; wParam 1,
//     lParam a CallWndProcInfo*.
enum class HookKind { MessageFilter = -1, GetMessage = 3, CallWndProc = 4 };
namespace hookcode {
constexpr int DialogBox = 0;
constexpr int Menu = 2;
} // namespace hookcode
struct CallWndProcInfo {
    intptr_t lParam = 0;
    uintptr_t wParam = 0;
    uint32_t message = 0;
    WindowHandle window = nullptr;
};
using HookProc = intptr_t (*)(int code, uintptr_t wParam, intptr_t lParam);
struct HookTag;
using HookHandle = HookTag*;

// For the calling thread; null for a null procedure.
HookHandle SetMessageHook(HookKind kind, HookProc procedure);
bool RemoveMessageHook(HookHandle hook);
// Calls the hook after this one (0 when it is the last).
intptr_t CallNextHook(HookHandle hook, int code, uintptr_t wParam, intptr_t lParam);
// Runs the message-filter hooks; true when one took the message.
bool CallMessageFilter(Message* message, int code);

} // namespace plat
