#include "platform/window/quit_requests.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

namespace plat {

namespace {

std::atomic<void (*)()> quitHandler{nullptr};
std::atomic<uint32_t> requestMessage{0};
std::atomic<uintptr_t> requestWParam{0};
// The hand-over: each side writes its own word first and reads the other's
// after (both sequentially consistent), so at least one of them sees both;
// whichever takes the pending flag down posts.
std::atomic<WindowHandle> target{nullptr};
std::atomic<bool> pending{false};
std::atomic<void (*)()> handOverProbe{nullptr};
std::atomic<void (*)()> untakenEnd{nullptr};
std::atomic<uint32_t> untakenGraceMs{0};
// How often the watcher looks whether a waiting request was taken.
constexpr long kUntakenPollMs = 20;

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void RunHandler() {
    if (void (*handler)() = quitHandler.load()) handler();
}

// After a request: while it waits for a target, the watcher keeps taking
// signals (each another request) and, once the grace time is over, ends the
// process by the routine given.
void EndIfUntaken(const sigset_t& set) {
    const uint64_t since = MonotonicMs();
    while (untakenEnd.load() && QuitRequestWaiting()) {
        if (MonotonicMs() - since >= untakenGraceMs.load()) {
            if (void (*end)() = untakenEnd.load()) end();
            return;
        }
        const timespec poll{0, kUntakenPollMs * 1000000};
        if (sigtimedwait(&set, nullptr, &poll) > 0) RunHandler();
    }
}

// Without a quit-request message nothing is posted: the request waits.
bool PostTo(WindowHandle window) {
    const uint32_t message = requestMessage.load();
    return message != 0 && PostMessage(window, message, requestWParam.load(), 0);
}

} // namespace

sigset_t QuitSignals() {
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now {};
            if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&s, signal);
        }
        return s;
    }();
    return set;
}

void BlockQuitSignals() {
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

void WatchQuitRequests(void (*handler)()) {
    quitHandler.store(handler);
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    std::thread([] {
        sigset_t set = QuitSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            RunHandler();
            EndIfUntaken(set);
        }
    }).detach();
}

void EndUntakenQuitRequests(void (*end)(), uint32_t graceMs) {
    untakenGraceMs.store(graceMs);
    untakenEnd.store(end);
}

void SetQuitRequestMessage(uint32_t message, uintptr_t wParam) {
    requestWParam.store(wParam);
    requestMessage.store(message);
}

bool IsQuitRequest(const Message& m) {
    const uint32_t message = requestMessage.load();
    return message != 0 && m.message == message && m.wParam == requestWParam.load();
}

void SetQuitRequestTarget(WindowHandle window) {
    target.store(window);
    if (window && pending.exchange(false) && !PostTo(window)) pending.store(true);
}

void PostQuitRequest() {
    pending.store(true);
    if (void (*probe)() = handOverProbe.load()) probe();
    for (;;) {
        WindowHandle window = target.load();
        // No target yet: it takes the request when it is set. The flag down
        // already: the target took it.
        if (!window || !pending.exchange(false)) return;
        if (PostTo(window)) return;
        // The window is gone: the request waits for the next, unless one came
        // meanwhile (it found the flag down).
        pending.store(true);
        if (target.load() == window) return;
    }
}

bool QuitRequestWaiting() { return pending.load() && !target.load(); }

bool TakeQuitRequest() { return QuitRequestWaiting() && pending.exchange(false); }

void SetQuitHandOverProbe(void (*probe)()) { handOverProbe.store(probe); }

} // namespace plat
