// Shared state of the window system's sources (not for use above platform/).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"

namespace plat {
struct Icon;
}

namespace plat::detail {

// A window's pixels: a zeroed block from calloc, so that a large window's
// buffer costs only the pages that are drawn (clearing one of 8192 x 8192
// pixels touched 256 MB each time the window changed size).
class PixelBuffer {
public:
    // Replaces the block with `count` zero pixels; throws std::bad_alloc.
    void AssignZeroed(size_t count) {
        Block fresh(count ? static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))) : nullptr);
        if (count && !fresh) throw std::bad_alloc();
        block_ = std::move(fresh);
    }
    void Reset() { block_.reset(); }
    void swap(PixelBuffer& other) noexcept { block_.swap(other.block_); }
    uint32_t* data() const { return block_.get(); }
    uint32_t& operator[](size_t i) const { return block_.get()[i]; }

private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<uint32_t[], Free>;
    Block block_;
};

struct ClassRecord {
    WindowClass cls;
    uint16_t atom = 0;
    int32_t windows = 0; // live windows of the class
};

struct Window {
    WindowHandle handle = nullptr;
    ThreadId thread = 0;
    std::shared_ptr<ClassRecord> cls;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    WindowHandle parent = nullptr; // child windows
    WindowHandle owner = nullptr;  // top-level windows
    std::vector<WindowHandle> children; // z-order, top first
    intptr_t id = 0;
    MenuHandle menu = nullptr;
    void* instance = nullptr;
    intptr_t userData = 0;
    std::vector<intptr_t> extra;
    std::u16string text;

    Rect rect;      // window rectangle: screen (top-level) or parent client coordinates
    Rect insets;    // frame thickness in force
    Rect normalRect; // restored rectangle
    bool restoreMaximized = false; // minimised from the maximised state
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};

    Rect update;           // bounding rectangle of the area to paint (client coordinates)
    bool erasePending = false;
    bool painting = false;
    Rect paintRect;        // the area of the BeginPaint in progress

    PixelBuffer pixels; // window-size buffer (clamped)
    int32_t bufWidth = 0;
    int32_t bufHeight = 0;
    std::shared_ptr<WindowPixels> clientTarget = std::make_shared<WindowPixels>();
    std::shared_ptr<WindowPixels> windowTarget = std::make_shared<WindowPixels>();
    bool dirty = false;
    bool childrenHeld = false; // the display shows the window without its children (HoldChildWindows)

    std::map<std::u16string, intptr_t> props; // names folded to lower case
    bool acceptFiles = false;
    Icon* icons[2] = {};   // iconkind::Small and Big, set by msg::SetIcon (not owned)
    bool destroying = false;
    std::atomic<bool> destroyed{false}; // read by threads that post

    // "mdiclient" windows
    WindowHandle mdiActive = nullptr;
    MenuHandle mdiWindowMenu = nullptr;
    intptr_t mdiFirstChildId = 0;

    // What the display's back end shows the window with (a top-level window
    // on a real display), and its number there.
    void* shownAs = nullptr;
    uint32_t shownId = 0;
    // What the display shows of a top-level window (kept headless too).
    DisplayedWindow displayed;

    bool IsChildStyle() const { return (style & style::Child) != 0; }
    bool Minimized() const { return (style & style::Minimize) != 0; }
    bool Maximized() const { return (style & style::Maximize) != 0; }
    Rect ClientRectLocal() const; // client area in window coordinates
};
using WindowPtr = std::shared_ptr<Window>;

// The registry: every live window.
struct Registry {
    std::recursive_mutex mutex;
    std::unordered_map<uintptr_t, WindowPtr> windows;
    std::vector<WindowHandle> topLevel; // z-order, top first
    std::vector<WindowHandle> creationOrder;
    uintptr_t nextHandle = 0x10000;
};
Registry& registry();

WindowPtr Find(WindowHandle handle);
// Children (z-order) of a window, or top-level windows for null.
std::vector<WindowHandle> Siblings(WindowHandle parent);
void RemoveFromZOrder(Window& w);

// A window's place is held within 2^28 of 0 and its size within 0 to 2^28, so
// that its edges, and origins summed through its parents, stay inside 32 bits
// (a window that far out is off every screen either way).
inline constexpr int64_t kPlaceLimit = int64_t{1} << 28;
inline int32_t HeldPlace(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kPlaceLimit, kPlaceLimit)); }
// A point worked out in 64 bits, held as places are.
Point HeldPoint(int64_t x, int64_t y);
// Screen coordinates of a window's client origin (summed in 64 bits, held).
Point ClientOrigin(const Window& w);
// Visible with every ancestor visible.
bool Visible(const Window& w);

// Per-thread queue.
struct TimerRecord {
    WindowHandle window = nullptr;
    uintptr_t id = 0;
    uint32_t period = 0;
    uint32_t due = 0;
    TimerProc proc = nullptr;
};
struct HookRecord;
// A message waiting in a queue. `counted`: the program posted it, and the
// queue's limit counts it (input and quit requests are never counted).
struct QueuedMessage : Message {
    bool counted = false;
    bool input = false; // the user's input, or what the system made of it
};
struct ThreadQueue {
    ThreadId thread = 0;
    std::mutex mutex; // guards posted, countedPosts, woken and waitsOnDisplay (other threads post)
    std::condition_variable wake;
    std::deque<QueuedMessage> posted;
    size_t countedPosts = 0; // entries of posted that are counted
    bool woken = false;          // WakeQueue since the thread last looked
    bool waitsOnDisplay = false; // the thread sleeps on the display's events
    bool quit = false;
    int quitCode = 0;
    std::vector<TimerRecord> timers;
    std::vector<std::shared_ptr<HookRecord>> hooks; // newest last
};
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread);
// Wakes the queue's thread from its wait for messages (something for it may
// have arrived: a post, a repaint to make).
void WakeQueue(ThreadQueue& q);
// Removes the window's timers (its thread's queue).
void KillWindowTimers(const Window& w);
// Drops what is posted to the window (its thread's queue).
void DropPostedMessages(const Window& w);

// Messages the system sends (goes through the call-procedure hooks).
intptr_t Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts an input message, or what the system makes of input (a close
// request, dropped files), stamped with the current time and cursor. Never
// refused for the program's own posts: false only for a window that does not
// live.
bool PostInput(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
               const TypedText* typed = nullptr);

// Whether a top-level window is owned by another, at any depth.
bool OwnedBy(WindowHandle window, WindowHandle owner);
// The window that becomes active when one goes away, among the visible,
// non-minimised top-level windows of the same thread that it does not own:
// its owner, or while the owner is disabled the highest enabled window the
// owner owns; else the highest enabled window, else the highest.
WindowHandle NextActiveCandidate(WindowHandle leaving);

// Input state kept by window_input.cpp.
void ForgetWindowInput(WindowHandle window); // focus, capture, activation of a dying window
// The last word as a window goes: focus, capture or activation that came
// back to it during its destroy messages are taken away without a message
// to it (the activation passes on).
void DropDestroyedWindowInput(WindowHandle window);
// The display activated a top-level window: it becomes the active window,
// unless it is disabled and owns an enabled box, which is brought forward
// (restored, raised and activated, on the display too) in its place.
// Modifiers the display reports going down next, before any other key and
// within the same batch of its events, were pressed while another window had
// the keyboard (the display tells what is held as a window takes it): an Alt
// among them opens no menu when released.
void ActivateFromDisplay(WindowHandle window);
// The display's batch of events has been applied.
void EndDisplayEvents();
Point CursorPosition();
// Key flags (mk bits) of the current key state.
uint32_t MouseKeyFlags();
// Keeps the key state that GetKeyState answers in step with the input
// messages taken from the queue.
void NoteInputTaken(const Message& m);
// While the menu loop runs, the keys it takes go down for it alone: a key
// whose press it took (and one down as it starts, Shift and Control apart)
// reads as up, and its messages until its release (repeats, the release
// itself) never reach a window after the loop. Enter and Leave bracket the
// loop.
void EnterMenuKeys();
void LeaveMenuKeys();
// Whether the menu holds any key (a quick test before DropMenuKeyMessage).
bool MenuHoldsKeys();
// Whether a posted key message belongs to a key the menu took and is to be
// dropped unseen (its release ends the key's hold).
bool DropMenuKeyMessage(const Message& m);
// A key message dropped with its window: a release ends the menu's hold.
void ForgetKeyMessage(const Message& m);
// The character a key-down gives with the current shift, control and caps
// states; 0 when none.
char16_t CharacterOfKey(uint32_t vk);

// Display (window_display.cpp).
void DisplayWindowCreated(Window& w);
void DisplayWindowChanged(Window& w); // rectangle, state, visibility or title
void DisplayWindowDestroyed(Window& w);
// A top-level window became the active one: the display raises it and gives
// it the keyboard (unless the change came from the display).
void DisplayWindowActivated(Window& w);
void PumpDisplayEvents();
void DisplayApplyCursor(uint32_t cursorId, bool shown);
void DisplayWarpCursor(Point screen);
// While set, window changes are made in answer to the display: they are noted
// and given to the display when the batch of display events ends.
extern thread_local bool changeFromDisplay;
// The display's events are handled in a batch (batches inside one are part of
// it): while it lasts, window changes and activations are only noted; when
// the outermost batch ends, the display is given what each noted window now
// is, and the window activated meanwhile unless the display activated it.
class DisplayEventBatch {
public:
    DisplayEventBatch();
    ~DisplayEventBatch();
    DisplayEventBatch(const DisplayEventBatch&) = delete;
    DisplayEventBatch& operator=(const DisplayEventBatch&) = delete;
};
// The desktop's mode or its displays changed: every top-level window hears
// msg::DisplayChange (wParam the bits per pixel, lParam the width and height
// of the mode in force), sent to the calling thread's windows and posted to
// the others'.
void BroadcastDisplayChange();
// Applies one of the user's changes on the display (inside a batch).
void ApplyDisplayEvent(const DisplayEvent& event);
// The display activated a window itself: it needs no telling.
void NoteDisplayActivation(WindowHandle window);

// Menus (window_menu.cpp).
bool MenuValid(MenuHandle menu);
// The height of a top-level window's menu bar (0 without one).
int32_t MenuBarHeight(const Window& w);
// The character a text underlines ('&' before it; "&&" is a plain '&'), its
// case folded (FoldCase); 0 when none. One rule for menus and boxes: a typed
// character chooses the item or control whose mnemonic is FoldCase of it.
char32_t MnemonicOf(std::u16string_view text);
// Typed characters come one UTF-16 unit a message (msg::Char, msg::SysChar):
// a character above U+FFFF as its two surrogates in turn. Take joins them,
// so that a mnemonic is matched against the whole character.
class TypedCharacter {
public:
    // The character the unit completes; 0 while a high surrogate waits for
    // its low one, and for a surrogate without its partner. A unit above
    // U+FFFF (a whole character sent as one message) is taken as it is.
    char32_t Take(uintptr_t unit) {
        const char16_t high = high_;
        high_ = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = static_cast<char16_t>(unit);
            return 0;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return high ? 0x10000 + ((char32_t{high} - 0xD800) << 10) + (static_cast<char32_t>(unit) - 0xDC00) : 0;
        return static_cast<char32_t>(unit);
    }

private:
    char16_t high_ = 0;
};
// Marks the key-up of Alt (or F10) that went down and up again with no other
// key between (a bit of the key message's lParam that the system leaves free).
constexpr uint32_t kMenuKeyAloneBit = 1u << 25;

// Case folding of names (ASCII and Latin-1).
std::u16string Fold(std::u16string_view text);

// The default erase: fills the client area part with the class background.
bool FillBackground(Window& w, const Rect& area);
// Sets the window rectangle (parent or screen coordinates) and everything that
// follows from it: frame, pixels, invalidation. Sends nothing.
void ApplyRect(Window& w, const Rect& rect, bool frameChanged);

// Keeps a control's record (one with `users` and `gone`) while a call uses
// it: telling the parent may destroy the control; the last call out frees
// the record of a control whose window went meanwhile.
template <typename Record>
class RecordHold {
public:
    explicit RecordHold(Record* r) : r_(r) { ++r_->users; }
    ~RecordHold() {
        if (--r_->users == 0 && r_->gone) delete r_;
    }
    RecordHold(const RecordHold&) = delete;
    RecordHold& operator=(const RecordHold&) = delete;

private:
    Record* r_;
};

} // namespace plat::detail
