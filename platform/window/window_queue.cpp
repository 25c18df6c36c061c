/*
 * Gives each thread a queue of posted messages, timers, hooks and a quit flag, made when the
 * thread first needs it. Posting fills the queue of the window's thread under that queue's lock
 * and wakes it, while sending calls the window procedure directly. Taking a message looks at
 * posted messages, then quit, then paint, then timers; the last three are made up on the spot from
 * the state of the queue and its windows. GetMessage and WaitMessage repeat that look and sleep in
 * waitForWork in between. TranslateMessage puts characters at the front of the queue, so they are
 * the next posted messages, and DispatchMessage hands a message to its procedure.
 */
#include "platform/window/window_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "platform/base/handle_registry.h"
#include "platform/base/time.h"
#include "platform/window/display_backend.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_internal.h"

namespace plat {

using namespace detail;

// ---- threads and their queues ----

namespace {

// Guards the map of queues only; the messages in a queue are under that queue's own mutex.
std::mutex queuesMutex;
std::map<ThreadId, std::shared_ptr<ThreadQueue>>& queues() {
    // Not freed, because a QueueHolder may still erase its entry while the process is ending.
    static auto* map = new std::map<ThreadId, std::shared_ptr<ThreadQueue>>;
    return *map;
}

// Unregisters the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    // Only the map's share and the holder's go here. A thread that got the queue from QueueOf just
    // before keeps it alive until its post is done.
    ~QueueHolder() {
        if (!queue) return;
        std::lock_guard<std::mutex> lock(queuesMutex);
        queues().erase(queue->thread);
    }
};
thread_local QueueHolder holder;

detail::HandleRegistry<HookRecord>& hookRegistry() {
    static auto* r = new detail::HandleRegistry<HookRecord>(0x100, 4);
    return *r;
}

} // namespace

namespace detail {

// Shared by the registry, which finds it by handle, and by the hook list of the thread that set
// it, which decides the calling order.
struct HookRecord {
    HookKind kind;
    HookProc proc;
    ThreadId thread;
    HookHandle handle;
    // Set when the hook is removed, so that hooksOf passes over a record still in its thread's
    // list.
    bool removed = false;
};

// The flag is set under the lock, so a wake that comes before the thread starts to wait is
// remembered rather than lost. A thread asleep in the display backend does not see the condition
// variable, so the backend is woken as well, after the lock is released.
void WakeQueue(ThreadQueue& q) {
    bool display = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.woken = true;
        display = q.waitsOnDisplay;
    }
    q.wake.notify_all();
    if (display)
        if (DisplayBackend* backend = InstalledDisplayBackend()) backend->Wake();
}

// The holder keeps a share for the thread's lifetime, so the reference stays good for the calling
// thread even after the map entry is gone.
ThreadQueue& CurrentQueue() {
    if (!holder.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->thread = CurrentThreadId();
        std::lock_guard<std::mutex> lock(queuesMutex);
        queues()[q->thread] = q;
        holder.queue = q;
    }
    return *holder.queue;
}

// Null for a thread that has not used its queue yet or has ended; unlike CurrentQueue it makes
// none.
std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread) {
    std::lock_guard<std::mutex> lock(queuesMutex);
    auto it = queues().find(thread);
    return it == queues().end() ? nullptr : it->second;
}

// Empties the queue of one window's messages: its keys are first redirected where possible, and
// the rest is taken out under the lock and settled afterwards.
void DropPostedMessages(const Window& w) {
    auto q = QueueOf(w.thread);
    if (!q) return;
    // Keys still waiting go where the keyboard goes now (a key whose press
    // closed a box is released over the window behind it), so that the key
    // state stays true to the keyboard; without such a window they count as
    // taken, as do the mouse buttons.
    WindowHandle keys = GetFocus() ? GetFocus() : GetActiveWindow();
    if (WindowPtr k = Find(keys); !k || k->destroying || k->destroyed || k->thread != w.thread) keys = nullptr;
    auto isKey = [](uint32_t m) {
        return m == msg::KeyDown || m == msg::KeyUp || m == msg::SysKeyDown || m == msg::SysKeyUp;
    };
    std::vector<Message> dropped;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        for (Message& m : q->posted)
            if (m.window == w.handle && keys && isKey(m.message)) m.window = keys;
        // The stable partition keeps the order of the messages that stay, redirected keys
        // included.
        auto keep = std::stable_partition(q->posted.begin(), q->posted.end(),
                                          [&](const Message& m) { return m.window != w.handle; });
        for (auto it = keep; it != q->posted.end(); ++it) {
            // The count has to follow every removal, or the queue would count as full while it has
            // room.
            if (it->counted) --q->countedPosts;
            dropped.push_back(*it);
        }
        q->posted.erase(keep, q->posted.end());
    }
    // Done after the lock is released, on copies, so the functions called here do not run under
    // the queue's mutex.
    for (const Message& m : dropped) {
        if (m.message == msg::DropFiles) FinishDrop(reinterpret_cast<DropHandle>(m.wParam));
        ForgetKeyMessage(m);
        if (isKey(m.message) || (m.message >= msg::LButtonDown && m.message <= msg::MButtonDoubleClick))
            NoteInputTaken(m);
    }
}

void KillWindowTimers(const Window& w) {
    auto q = QueueOf(w.thread);
    if (!q) return;
    auto& t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const TimerRecord& r) { return r.window == w.handle; }), t.end());
}

} // namespace detail

ThreadId GetWindowThreadId(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->thread : 0;
}

// ---- hooks ----

namespace {

// Answers a copy with shared ownership, so a procedure may set or remove hooks, itself included,
// while it runs.
std::vector<std::shared_ptr<HookRecord>> hooksOf(ThreadQueue& q, HookKind kind) {
    std::vector<std::shared_ptr<HookRecord>> out;
    for (auto it = q.hooks.rbegin(); it != q.hooks.rend(); ++it)
        if ((*it)->kind == kind && !(*it)->removed) out.push_back(*it);
    return out; // newest first
}

// Calls just the newest hook of the kind; older ones run only if it passes the call on with
// CallNextHook. Without a hook the answer is 0.
intptr_t runHooks(HookKind kind, int code, uintptr_t wParam, intptr_t lParam) {
    ThreadQueue& q = CurrentQueue();
    if (q.hooks.empty()) return 0;
    auto list = hooksOf(q, kind);
    return list.empty() ? 0 : list.front()->proc(code, wParam, lParam);
}

} // namespace

HookHandle SetMessageHook(HookKind kind, HookProc procedure) {
    if (!procedure) return nullptr;
    auto rec = std::make_shared<HookRecord>();
    rec->kind = kind;
    rec->proc = procedure;
    rec->thread = CurrentThreadId();
    {
        // The record holds its handle before anyone can find it.
        std::lock_guard<std::recursive_mutex> lock(hookRegistry().lock());
        rec->handle = reinterpret_cast<HookHandle>(hookRegistry().Add(rec));
    }
    // Added at the end, which hooksOf reads as the newest.
    CurrentQueue().hooks.push_back(rec);
    return rec->handle;
}

bool RemoveMessageHook(HookHandle hook) {
    std::shared_ptr<HookRecord> rec = hookRegistry().Remove(reinterpret_cast<uintptr_t>(hook));
    if (!rec) return false;
    rec->removed = true;
    // The hook list belongs to the thread that set the hook and has no lock, so another thread
    // only marks the record and leaves the list alone.
    if (rec->thread == CurrentThreadId()) {
        auto& list = CurrentQueue().hooks;
        list.erase(std::remove(list.begin(), list.end(), rec), list.end());
    }
    return true;
}

// With hooks A, B and C set in that order the list reads C, B, A: called from B it runs A, called
// from A it answers 0. A hook that has removed itself is no longer found, and the chain ends
// there.
intptr_t CallNextHook(HookHandle hook, int code, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<HookRecord> rec = hookRegistry().Find(reinterpret_cast<uintptr_t>(hook));
    if (!rec || rec->thread != CurrentThreadId()) return 0;
    auto list = hooksOf(CurrentQueue(), rec->kind);
    auto it = std::find(list.begin(), list.end(), rec);
    if (it == list.end() || ++it == list.end()) return 0;
    return (*it)->proc(code, wParam, lParam);
}

// The answer is true when the newest filter hook, or one it passed the call on to, returns
// non-zero.
bool CallMessageFilter(Message* message, int code) {
    if (!message) return false;
    return runHooks(HookKind::MessageFilter, code, 0, reinterpret_cast<intptr_t>(message)) != 0;
}

// ---- sending and posting ----

namespace detail {

// No queue is involved: the procedure runs on the calling thread and its result is the answer. A
// window that is not found answers 0.
intptr_t Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    if (!CurrentQueue().hooks.empty()) {
        // Lives on this stack frame, so a hook may use the pointer only during its call. What the
        // hook returns is ignored and the message is delivered anyway.
        CallWndProcInfo info{lParam, wParam, message, window};
        runHooks(HookKind::CallWndProc, 0, 1, reinterpret_cast<intptr_t>(&info));
    }
    // Read after the hook has run, so a procedure replaced by the hook is the one called.
    WindowProc proc = w->proc;
    return proc ? proc(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

} // namespace detail

namespace {

// A queue holds at most this many messages that the program posted; posting
// more fails. Input (with what the system makes of it) and quit requests are
// not counted and never refused: a full queue loses no key or button release
// and no request to end.
constexpr size_t kMaxPosted = 10000;

// Program messages count towards kMaxPosted, quit requests excepted; input does not.
enum class Lane { Program, Input };

// A pointer move takes the place of the move waiting for the same window
// when no other input came after that one, as the desktop keeps only the
// latest: a program that takes one kind of message alone does not gather
// every move meanwhile. A button, a key or the wheel between two moves keeps
// them apart, in their order. Called with the queue's lock held.
bool mergedIntoWaitingMove(ThreadQueue& q, const QueuedMessage& m) {
    if (!m.input || (m.message != msg::MouseMove && m.message != msg::NcMouseMove)) return false;
    for (auto it = q.posted.rbegin(); it != q.posted.rend(); ++it) {
        // Program messages in between do not matter. With a move, a program message and a new
        // move, the new one updates the first in place; with a move, a button press and a new
        // move, the press is met first and both moves stay.
        if (!it->input) continue;
        if (it->window != m.window || it->message != m.message) return false;
        it->wParam = m.wParam;
        it->lParam = m.lParam;
        it->time = m.time;
        it->point = m.point;
        return true;
    }
    return false;
}

// Fills in the time and the cursor position at the moment of posting, then queues the message.
// False means only that the program's share of the queue is full.
bool postTo(ThreadQueue& q, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, Lane lane,
            bool front = false, const TypedText* typed = nullptr) {
    QueuedMessage m;
    if (typed) m.typed = *typed;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    m.point = CursorPosition();
    // Stored with the message, so that whoever removes it can tell whether countedPosts must go
    // down.
    m.counted = lane == Lane::Program && !IsQuitRequest(m);
    m.input = lane == Lane::Input;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (m.counted && q.countedPosts >= kMaxPosted) return false;
        if (m.counted) ++q.countedPosts;
        // A message for the front is not merged: it has to come before what is waiting.
        if (!front && mergedIntoWaitingMove(q, m)) {
            // One pointer move waits, the latest.
        } else if (front) {
            q.posted.push_front(m);
        } else {
            q.posted.push_back(m);
        }
    }
    // Called after the block above has released the mutex, which WakeQueue locks itself.
    WakeQueue(q);
    return true;
}

// Without a window the message goes to the caller's own queue. A window that is being destroyed
// still gets messages until it is marked destroyed.
bool postToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, Lane lane,
                  const TypedText* typed = nullptr) {
    if (!window) return postTo(CurrentQueue(), nullptr, message, wParam, lParam, lane, false, typed);
    WindowPtr w = Find(window);
    if (!w || w->destroyed) return false;
    auto q = QueueOf(w->thread);
    return q && postTo(*q, window, message, wParam, lParam, lane, false, typed);
}

} // namespace

bool detail::PostInput(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       const TypedText* typed) {
    // Input needs a window; without this test a null one would put it into the caller's own queue.
    return window && postToWindow(window, message, wParam, lParam, Lane::Input, typed);
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return postToWindow(window, message, wParam, lParam, Lane::Program);
}

// Compares window, message and lParam but not wParam, and answers how many messages were removed,
// whichever lane they came by.
int RemovePostedMessages(WindowHandle window, uint32_t message, intptr_t lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    auto q = QueueOf(w->thread);
    if (!q) return 0;
    std::lock_guard<std::mutex> lock(q->mutex);
    size_t counted = 0;
    const auto gone = std::remove_if(q->posted.begin(), q->posted.end(), [&](const QueuedMessage& m) {
        const bool match = m.window == window && m.message == message && m.lParam == lParam;
        // Tallied while matching, because the elements remove_if leaves past the new end no longer
        // have dependable contents.
        if (match && m.counted) ++counted;
        return match;
    });
    const auto removed = std::distance(gone, q->posted.end());
    q->posted.erase(gone, q->posted.end());
    q->countedPosts -= counted;
    return static_cast<int>(removed);
}

// The calling thread gets a queue if it has none yet; any other thread must already have one, or
// the post fails.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (thread == CurrentThreadId()) return postTo(CurrentQueue(), nullptr, message, wParam, lParam, Lane::Program);
    auto q = QueueOf(thread);
    return q && postTo(*q, nullptr, message, wParam, lParam, Lane::Program);
}

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Send(window, message, wParam, lParam);
}

// ---- taking messages ----

namespace {

// Without a filter every window matches, and so do messages without one. FilterThreadOnly takes
// only those without a window; any other filter takes the window and those IsChild places under
// it.
bool windowMatches(WindowHandle filter, WindowHandle window) {
    if (!filter) return true;
    if (filter == FilterThreadOnly) return window == nullptr;
    return window == filter || IsChild(filter, window);
}

bool rangeMatches(uint32_t first, uint32_t last, uint32_t message) {
    // Two zeros mean no limit; any other pair is an inclusive range.
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

// Looks once, without waiting, and stops at the first source that has a match. Key messages held
// by the menu loop are dropped first, whatever the filter and even when the caller only looks.
bool peekInternal(Message* out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t options,
                  bool runGetHooks) {
    PumpDisplayEvents();
    FlushWindows();
    ThreadQueue& q = CurrentQueue();
    bool remove = (options & peek::Remove) != 0;
    Message m;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Key messages of keys the menu loop took are nobody else's, in the
        // order they came (a release lets the key's later presses through).
        for (auto it = q.posted.begin(); MenuHoldsKeys() && it != q.posted.end();) {
            if (DropMenuKeyMessage(*it)) {
                if (it->counted) --q.countedPosts;
                it = q.posted.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (windowMatches(filter, it->window) && rangeMatches(first, last, it->message)) {
                m = *it;
                if (remove) {
                    if (it->counted) --q.countedPosts;
                    q.posted.erase(it);
                    // Input counts as taken only when it really leaves the queue; a look without
                    // peek::Remove must not change that state.
                    if (m.message >= msg::KeyDown && m.message <= msg::MButtonDoubleClick) NoteInputTaken(m);
                }
                found = true;
                break;
            }
        }
    }
    // Reached only when no posted message matched, so work already queued is handled before the
    // loop ends. The window filter is not applied to it.
    if (!found && q.quit && rangeMatches(first, last, msg::Quit)) {
        m = Message{};
        m.message = msg::Quit;
        m.wParam = static_cast<uintptr_t>(static_cast<intptr_t>(q.quitCode));
        m.time = NowMs();
        m.point = CursorPosition();
        if (remove) q.quit = false;
        found = true;
    }
    if (!found && rangeMatches(first, last, msg::Paint)) {
        std::vector<WindowHandle> order;
        {
            Registry& r = registry();
            std::lock_guard<std::recursive_mutex> lock(r.mutex);
            // Copied so that the registry's lock is not held while the windows are looked at.
            order = r.creationOrder;
        }
        for (WindowHandle h : order) {
            WindowPtr w = Find(h);
            // Nothing is cleared here, even with peek::Remove: the window gets paint messages
            // again until its update area is empty.
            if (w && w->thread == q.thread && !w->update.IsEmpty() && Visible(*w) && windowMatches(filter, h)) {
                m = Message{};
                m.window = h;
                m.message = msg::Paint;
                m.time = NowMs();
                m.point = CursorPosition();
                found = true;
                break;
            }
        }
    }
    if (!found && rangeMatches(first, last, msg::Timer)) {
        uint32_t now = NowMs();
        for (TimerRecord& t : q.timers) {
            // Taken in list order, not by due time; of two timers that are due the earlier in the
            // list comes first.
            if (MsDiff(now, t.due) >= 0 && windowMatches(filter, t.window)) {
                m = Message{};
                m.window = t.window;
                m.message = msg::Timer;
                m.wParam = t.id;
                m.lParam = reinterpret_cast<intptr_t>(t.proc);
                m.time = now;
                m.point = CursorPosition();
                // Counted from now rather than from the missed time, so late ticks do not pile up:
                // a period of 100 due at 1000 and taken at 1350 gives one message and is next due
                // at 1450.
                if (remove) t.due = now + t.period;
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    // The queue's lock is free by now, so the hook may post or take messages itself. It gets a
    // pointer to the copy about to be answered, and its changes reach the caller.
    if (runGetHooks && !q.hooks.empty())
        runHooks(HookKind::GetMessage, 0, options, reinterpret_cast<intptr_t>(&m));
    if (out) *out = m;
    return true;
}

// The largest 32-bit value, so that in waitForWork any timer gives a smaller wait.
constexpr uint32_t kForever = 0xFFFFFFFF;
// Longest sleep in the display backend before the display is looked at again.
constexpr uint32_t kDisplayLookMs = 1000;
// Longest wait when the backend cannot sleep on its events.
constexpr uint32_t kDisplayPollMs = 10;

// Waits until something may have arrived, at most timeoutMs (kForever: no
// limit) and no longer than the next timer.
void waitForWork(uint32_t timeoutMs) {
    ThreadQueue& q = CurrentQueue();
    uint32_t wait = timeoutMs;
    uint32_t now = NowMs();
    for (const TimerRecord& t : q.timers) {
        int32_t left = MsDiff(t.due, now);
        // With a timeout of 500 and a timer due in 120 the wait is 120; an overdue timer makes it
        // 0.
        wait = std::min(wait, static_cast<uint32_t>(std::max(left, 0)));
    }
    // When the clock is not the real one, a limited wait is passed to SleepMs instead of the
    // condition variable. An unlimited wait has no time to pass and goes on below to wait for a
    // post.
    if (!UsingRealClock()) {
        if (wait != kForever) {
            SleepMs(wait);
            return;
        }
    }
    std::unique_lock<std::mutex> lock(q.mutex);
    // A wake that came since the last wait is used up here. The callers look at the queue again
    // after each return, so returning early does no harm.
    if (!q.posted.empty() || std::exchange(q.woken, false)) return;
    // The display's thread sleeps on the display's events too: until one
    // comes, a wake, or the time is up. The desktop's mode is looked at now
    // and then (a change made outside the program may come without an event).
    if (DisplayBackend* backend = IsHeadless() ? nullptr : RealDisplay()) {
        // Set before the lock is released: a thread that posts from then on sees it and wakes the
        // backend, not just the condition variable.
        q.waitsOnDisplay = true;
        lock.unlock();
        const bool slept = backend->WaitEvents(std::min<uint32_t>(wait, kDisplayLookMs));
        lock.lock();
        q.waitsOnDisplay = false;
        q.woken = false;
        if (slept) return;
        // A display it cannot sleep on: its events are pumped every few ms.
        wait = std::min<uint32_t>(wait, kDisplayPollMs);
        if (!q.posted.empty()) return;
    }
    // The predicate covers wakes without cause and anything that arrived before the wait began.
    if (wait == kForever) {
        q.wake.wait(lock, [&] { return !q.posted.empty() || q.woken; });
    } else {
        q.wake.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !q.posted.empty() || q.woken; });
    }
    q.woken = false;
}

} // namespace

bool PeekMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t options) {
    return peekInternal(out, filter, first, last, options, true);
}

// The quit test uses the message as the hook left it. The message is also stored in out when the
// answer is false.
bool GetMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last) {
    Message m;
    while (!peekInternal(&m, filter, first, last, peek::Remove, true)) waitForWork(kForever);
    if (out) *out = m;
    return m.message != msg::Quit;
}

bool WaitMessage(uint32_t timeoutMs) {
    uint32_t start = NowMs();
    for (;;) {
        // Only looks: nothing is removed and no hook runs, so the program's own GetMessage still
        // gets the message and calls the hook.
        if (peekInternal(nullptr, nullptr, 0, 0, peek::NoRemove, false)) return true;
        // Worked out from the start each time, as one wait may end early: with a timeout of 200,
        // after 150 ms the next wait is at most 50. A timeout of 0 looks once.
        int32_t left = static_cast<int32_t>(timeoutMs) - MsDiff(NowMs(), start);
        if (timeoutMs != kForever && left <= 0) return false;
        waitForWork(timeoutMs == kForever ? kForever : static_cast<uint32_t>(left));
    }
}

bool TranslateMessage(const Message* message) {
    if (!message || (message->message != msg::KeyDown && message->message != msg::SysKeyDown)) return false;
    // A key from the display types what the display made of it; an injected
    // one the character of its place.
    const TypedText& typed = message->typed;
    // A typed text that is given but empty yields no characters at all; it does not fall back to
    // the key's place.
    const char16_t placed = typed.given ? 0 : CharacterOfKey(static_cast<uint32_t>(message->wParam));
    const std::u16string_view chars =
        typed.given ? std::u16string_view(typed.units, std::min<size_t>(typed.length, TypedText::kCapacity))
                    : std::u16string_view(&placed, placed ? 1 : 0);
    if (chars.empty()) return false;
    // The characters come next, before input that followed their key.
    uint32_t charMessage = message->message == msg::KeyDown ? msg::Char : msg::SysChar;
    std::shared_ptr<ThreadQueue> q = holder.queue;
    if (message->window) {
        WindowPtr w = Find(message->window);
        if (!w || w->destroyed) return false;
        q = QueueOf(w->thread);
    }
    // CurrentQueue makes and registers the thread's queue if it has none, so the lookup around it
    // then finds one.
    if (!q) q = QueueOf(CurrentQueue().thread);
    if (!q) return false;
    // The characters are the key's: input, never refused; each goes to the
    // front, the last first.
    for (size_t i = chars.size(); i-- > 0;)
        postTo(*q, message->window, charMessage, chars[i], message->lParam, Lane::Input, true);
    return true;
}

intptr_t DispatchMessage(const Message* message) {
    if (!message) return 0;
    if (message->message == msg::Timer && message->lParam) {
        // Only a procedure that a live timer of this thread holds is called.
        ThreadQueue& q = CurrentQueue();
        // The lParam of a message is just a number that any program could have posted, so it is
        // called only if it matches a timer's window, id and procedure.
        auto proc = reinterpret_cast<TimerProc>(message->lParam);
        for (const TimerRecord& t : q.timers) {
            if (t.window == message->window && t.id == message->wParam && t.proc == proc) {
                proc(message->window, msg::Timer, message->wParam, NowMs());
                // Leaves at once, because the procedure may have set or killed timers, and the
                // loop's place in the list would no longer be valid.
                return 0;
            }
        }
        return 0;
    }
    if (!message->window) return 0;
    WindowPtr w = Find(message->window);
    if (!w || w->destroyed) return 0;
    WindowProc proc = w->proc;
    intptr_t result = proc ? proc(message->window, message->message, message->wParam, message->lParam)
                           : DefWindowProc(message->window, message->message, message->wParam, message->lParam);
    return result;
}

// Sets a flag instead of queuing a message, which lets peekInternal hold quit back until no posted
// message matches. A second call before it is taken replaces the code.
void PostQuitMessage(int code) {
    ThreadQueue& q = CurrentQueue();
    q.quit = true;
    q.quitCode = code;
    WakeQueue(q);
}

// ---- timers ----

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs, TimerProc procedure) {
    if (window) {
        // Timers sit in the calling thread's queue without a lock, so a window of another thread
        // is refused.
        WindowPtr w = Find(window);
        if (!w || w->destroyed || w->thread != CurrentThreadId()) return 0;
    }
    ThreadQueue& q = CurrentQueue();
    // The upper limit keeps the period within a signed 32-bit number, as the time differences are
    // signed.
    uint32_t period = std::clamp<uint32_t>(periodMs, 10, 0x7FFFFFFF);
    if (!window) {
        static std::atomic<uintptr_t> nextThreadTimer{0x7F00};
        bool exists = id && std::any_of(q.timers.begin(), q.timers.end(),
                                        [&](const TimerRecord& t) { return !t.window && t.id == id; });
        // A timer without a window keeps its id only when it resets an existing one. Asking for an
        // unused id 5 gets the next number from the counter, 0x7F00 for the first, so the caller
        // has to use the returned id.
        if (!exists) id = nextThreadTimer.fetch_add(1);
    }
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    // Setting an existing timer again replaces its period and procedure and starts the full period
    // anew.
    TimerRecord rec{window, id, period, NowMs() + period, procedure};
    if (it != q.timers.end()) {
        *it = rec;
    } else {
        q.timers.push_back(rec);
    }
    WakeQueue(q);
    // Since 0 means failure, a window timer with id 0 answers 1, though its record and its
    // messages keep 0.
    return id ? id : 1;
}

// Searches only the calling thread's timers. Timer messages are made when they are taken, so a
// killed timer leaves none of its own waiting in the queue.
bool KillTimer(WindowHandle window, uintptr_t id) {
    ThreadQueue& q = CurrentQueue();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    if (it == q.timers.end()) return false;
    q.timers.erase(it);
    return true;
}

} // namespace plat
