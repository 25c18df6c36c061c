#include "platform/window/quit_requests.h"

#include <signal.h>

#include <atomic>
#include <thread>

namespace plat {

namespace {

std::atomic<void (*)()> quitHandler{nullptr};
std::atomic<uint32_t> requestMessage{0};
std::atomic<uintptr_t> requestWParam{0};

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

void SetQuitRequestMessage(uint32_t message, uintptr_t wParam) {
    requestWParam.store(wParam);
    requestMessage.store(message);
}

bool IsQuitRequest(const Message& m) {
    const uint32_t message = requestMessage.load();
    return message != 0 && m.message == message && m.wParam == requestWParam.load();
}

} // namespace plat
