// The hand-over of quit requests (SIGINT, SIGTERM) from the watcher thread to
// the window that takes them, made before or after the request, and the end
// of a process whose requests nobody takes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/window/quit_requests.h"
#include "platform/window/window_constants.h"
#include "tests/platform/window/window_fixture.h"
#include "tests/support/child_process.h"

namespace {

using namespace plat;

constexpr uintptr_t kQuitCommandId = 1008;

class QuitHandOver : public wintest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SetQuitRequestMessage(msg::Command, kQuitCommandId);
    }
    void TearDown() override {
        SetQuitHandOverProbe(nullptr);
        SetQuitRequestTarget(nullptr);
        SetQuitRequestMessage(0, 0);
        WindowTest::TearDown();
    }
    // The quit requests waiting for the window (taken from the queue).
    static int Requests(WindowHandle window) {
        int n = 0;
        Message m;
        while (PeekMessage(&m, nullptr, 0, 0, peek::Remove))
            if (m.window == window && m.message == msg::Command && m.wParam == kQuitCommandId) ++n;
        return n;
    }
    WindowHandle NewTarget() { return Make(style::OverlappedWindow, {0, 0, 100, 80}); }

    static inline WindowHandle madeInBetween = nullptr;
};

// Each order of the two sides posts the request once: the window made before
// the request, after it, and in the middle of it (between the request taken
// down and the target read: the order that lost it).
TEST_F(QuitHandOver, EveryOrderPostsTheRequestOnce) {
    enum class Order { WindowFirst, RequestFirst, WindowInTheMiddle };
    for (const Order order : {Order::WindowFirst, Order::RequestFirst, Order::WindowInTheMiddle}) {
        SCOPED_TRACE(static_cast<int>(order));
        SetQuitRequestTarget(nullptr);
        WindowHandle window = NewTarget();
        ASSERT_NE(window, nullptr);
        madeInBetween = window;
        switch (order) {
        case Order::WindowFirst:
            SetQuitRequestTarget(window);
            PostQuitRequest();
            break;
        case Order::RequestFirst:
            PostQuitRequest();
            EXPECT_EQ(Requests(window), 0);
            SetQuitRequestTarget(window);
            break;
        case Order::WindowInTheMiddle:
            SetQuitHandOverProbe([] { SetQuitRequestTarget(madeInBetween); });
            PostQuitRequest();
            SetQuitHandOverProbe(nullptr);
            break;
        }
        EXPECT_EQ(Requests(window), 1);
        // Nothing is left over for a later window.
        WindowHandle later = NewTarget();
        SetQuitRequestTarget(later);
        EXPECT_EQ(Requests(later), 0);
    }
}

// A request for a window that is gone waits for the next window.
TEST_F(QuitHandOver, ARequestForAWindowGoneWaitsForTheNext) {
    WindowHandle gone = NewTarget();
    SetQuitRequestTarget(gone);
    DestroyWindow(gone);
    DrainQueue();
    PostQuitRequest();
    WindowHandle next = NewTarget();
    SetQuitRequestTarget(next);
    EXPECT_EQ(Requests(next), 1);
    // Without a quit-request message nothing is posted; the request waits.
    SetQuitRequestMessage(0, 0);
    PostQuitRequest();
    EXPECT_EQ(Requests(next), 0);
    SetQuitRequestMessage(msg::Command, kQuitCommandId);
    SetQuitRequestTarget(next);
    EXPECT_EQ(Requests(next), 1);
}

// The two sides on two threads at once: the request is posted once, however
// they interleave.
TEST_F(QuitHandOver, TwoThreadsAtOncePostItOnce) {
    for (int round = 0; round < 100; ++round) {
        SetQuitRequestTarget(nullptr);
        WindowHandle window = NewTarget();
        ASSERT_NE(window, nullptr);
        std::thread watcher([] { PostQuitRequest(); });
        SetQuitRequestTarget(window);
        watcher.join();
        ASSERT_EQ(Requests(window), 1) << "round " << round;
        DestroyWindow(window);
        DrainQueue();
    }
}

} // namespace

// A request that waits for a target longer than the grace time ends the
// process by the routine given, on the watcher thread; one that the start
// takes within it (at its next step) or that a target takes never does. Each
// in a child process of its own, whose watcher gets a real SIGTERM.
namespace untaken {

constexpr uint32_t kGraceMs = 300;
constexpr int kEndedByWatcher = 7, kEndedByItself = 3, kRequestLost = 4;

void StartWatcher() {
    BlockQuitSignals();
    WatchQuitRequests(&PostQuitRequest);
    EndUntakenQuitRequests([] { _exit(kEndedByWatcher); }, kGraceMs);
    kill(getpid(), SIGTERM);
}

// Waits until the request is there, then for `ms` more.
void AfterTheRequest(uint32_t ms) {
    for (int i = 0; i < 500 && !QuitRequestWaiting(); ++i) usleep(2000);
    usleep(ms * 1000);
}

int NeverTaken() {
    StartWatcher();
    AfterTheRequest(10 * kGraceMs);
    return kEndedByItself;
}

int TakenAtTheNextStep() {
    StartWatcher();
    AfterTheRequest(kGraceMs / 4);
    if (!TakeQuitRequest()) return kRequestLost;
    usleep(3 * kGraceMs * 1000);
    return kEndedByItself;
}

int TakenByAWindow() {
    StartWatcher();
    AfterTheRequest(kGraceMs / 4);
    // A target set: the request is the target's from then on (this one takes
    // no message; the watcher waits no more all the same).
    SetQuitRequestMessage(msg::Command, kQuitCommandId);
    SetQuitRequestTarget(reinterpret_cast<WindowHandle>(uintptr_t{1}));
    usleep(3 * kGraceMs * 1000);
    return QuitRequestWaiting() ? kRequestLost : kEndedByItself;
}

} // namespace untaken

TEST(UntakenQuitRequests, EndTheProcessOnlyWhenNobodyTakesThemInTime) {
    struct Case {
        const char* shown;
        int (*routine)();
        int status;
    };
    const Case cases[] = {
        {"never taken", &untaken::NeverTaken, untaken::kEndedByWatcher},
        {"taken by the start's next step", &untaken::TakenAtTheNextStep, untaken::kEndedByItself},
        {"taken by a window", &untaken::TakenByAWindow, untaken::kEndedByItself},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        int status = -1;
        EXPECT_TRUE(quilltest::EndsWithin(std::chrono::seconds(10), c.routine, &status));
        EXPECT_EQ(status, c.status);
    }
}
