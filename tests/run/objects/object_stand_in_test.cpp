// The objects' stand-in on a current application with a frame and its run
// header: random numbers, inputs, pushed events, deferred calls, and the
// redraw requests presented through the frame window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "tests/support/object_stand_in.h"
#include "tests/core/windows/library_window_fixture.h"

namespace {

using namespace quillrun;

// A current application whose current frame has a run header.
struct CurrentFrame {
    std::unique_ptr<ApplicationRecord> app = std::make_unique<ApplicationRecord>();
    FrameRecord frame{};
    RunHeader run{};
    // Whatever application was current before, held so that the destructor can put it back.
    ApplicationRecord* previous;

    // The services below are given a null object, so they find the run header through these links:
    // current application, its current frame, that frame's run header.
    CurrentFrame() {
        app->currentFrame = &frame;
        frame.runHeader = &run;
        run.application = app.get();
        previous = SetCurrentApplication(app.get());
    }
    // The body runs before the members are destroyed, so the current application never points at a
    // freed record.
    ~CurrentFrame() { SetCurrentApplication(previous); }
};

TEST(ObjectStandIn, RandomNumbersFollowTheRunHeadersSeed) {
    const ObjectServices s = ObjectStandIn();
    // This has to come before CurrentFrame is built, while no frame is there to supply a header.
    EXPECT_EQ(s.RandomBelow(nullptr, 10, 0), 0); // no run header
    CurrentFrame current;
    // Seeds 1, 31416, 27017, 47856: (n x seed) >> 16.
    const intptr_t expected[] = {0, 4, 4, 7};
    // The seed starts at 0 and is stepped before each draw; the second draw is (10 x 31416) >> 16
    // = 4.
    for (intptr_t e : expected) EXPECT_EQ(s.RandomBelow(nullptr, 10, 0), e);
    EXPECT_EQ(current.run.randomSeed, 47856);
    // An empty range and, below, an empty direction mask both give 0. The seed is set afresh
    // afterwards, so the next draw does not depend on these calls.
    EXPECT_EQ(s.RandomBelow(nullptr, 0, 0), 0);

    EXPECT_EQ(s.RandomDirectionService(nullptr, 0), 0);
    current.run.randomSeed = 27017; // next 47856: k = (2 x 47856) >> 16 = 1
    // k counts the set bits of the mask from the lowest, so 1 picks bit 30 and 0 picks bit 5.
    EXPECT_EQ(s.RandomDirectionService(nullptr, (1 << 5) | (1 << 30)), 30);
    current.run.randomSeed = 0;     // next 1: k = 0
    EXPECT_EQ(s.RandomDirectionService(nullptr, (1 << 5) | (1 << 30)), 5);
}

TEST(ObjectStandIn, InputsPushedEventsAndDeferredCalls) {
    const ObjectServices s = ObjectStandIn();
    CurrentFrame current;
    current.run.playerInputs[2] = 0x5A;
    // The low byte, 2, picks the player, whose inputs replace it; the high byte 0x13 is kept.
    EXPECT_EQ(s.GetPlayerInputBits(nullptr, 0x1302), 0x135A);

    uint32_t bits[2] = {};
    current.run.pushedEventBits = bits;
    current.run.pushedEventWords = 2;
    // Event 33 is bit 1 of word 1, hence the value 2.
    s.SetPushedEventBit(33);
    EXPECT_EQ(bits[1], 2u);
    EXPECT_EQ(current.run.pushedEventsPending, 1);
    s.RaisePushedEvents();
    EXPECT_EQ(bits[1], 0u);
    EXPECT_EQ(current.run.pushedEventsPending, 0);

    // Each block begins with the link to the next; calloc's zeros end the list at the second. The
    // service frees them, so the test must not.
    void* second = std::calloc(1, 32);
    void* first = std::calloc(1, 32);
    *static_cast<void**>(first) = second;
    current.run.deferredCalls = first;
    current.run.deferredCallCount = 2;
    s.FreeDeferredCalls(); // LeakSanitizer sees both blocks go
    EXPECT_EQ(current.run.deferredCalls, nullptr);
    EXPECT_EQ(current.run.deferredCallCount, 0);

    EXPECT_EQ(s.CreateObjectInstance(0, 0, 0, 0, -1, 0, -1, -1), -1);
}

class ObjectStandInWindow : public wintest::LibraryWindowTest {};

TEST_F(ObjectStandInWindow, RedrawRequestsMarkTheWholeScreenAndPresentIt) {
    const ObjectServices s = ObjectStandIn();
    CurrentFrame current;
    WindowContext* window = Make(Describe(64, 48));
    ASSERT_NE(window, nullptr);
    Pump();
    cSurfaceHandle* screen = MakeScreen(64, 48);
    ASSERT_EQ(Window_SetLogicalScreen(window, screen), 1);
    screen->FillRect(0, 0, 64, 48, 0x0000FF);
    current.app->frameWindowRecord = window;
    // Emptied last, so that the single rectangle counted below can come only from the redraw.
    Window_ClearUpdateRects(window);

    s.RedrawBackground(0x102);
    const UpdateRectList* list = Window_GetUpdateList(window);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->rects[0].left, 0);
    EXPECT_EQ(list->rects[0].top, 0);
    EXPECT_EQ(list->rects[0].right, 64);
    EXPECT_EQ(list->rects[0].bottom, 48);

    Window_ClearUpdateRects(window);
    // A request only records flags; the client area stays 0 until they are processed.
    EXPECT_EQ(s.RequestBackgroundRedraw(nullptr, 0, 0), 0);
    EXPECT_EQ(current.run.redrawRequests, kRedrawBackground | kRedrawBackgroundFull);
    EXPECT_EQ(ClientColour(window, 63, 47), 0u);
    s.ProcessRedrawRequests();
    EXPECT_EQ(current.run.redrawRequests, 0u);
    // The whole screen marked, then presented.
    EXPECT_EQ(Window_GetUpdateList(window)->count, 0);
    EXPECT_EQ(ClientColour(window, 0, 0), 0x0000FFu);
    // Opposite corners show that the whole screen was presented.
    EXPECT_EQ(ClientColour(window, 63, 47), 0x0000FFu);
}

} // namespace
