#include "platform/window/quit_requests.h"

#include <signal.h>

#include <atomic>
#include <thread>

namespace plat {

namespace {

std::atomic<void (*)()> quitHandler{nullptr};

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void BlockQuitSignals() {
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchQuitRequests(void (*handler)()) {
    quitHandler.store(handler);
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    std::thread([] {
        sigset_t set = QuitSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (void (*handler)() = quitHandler.load()) handler();
        }
    }).detach();
}

} // namespace plat
