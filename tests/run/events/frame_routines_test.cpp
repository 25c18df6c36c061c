// The frame's routines (type -3) on writers' programs in a headless frame of
// their own: end requests and jump targets, the display's centre, the sizes
// with the surface and masks they rebuild, the frame rate and its timer
// periods on the virtual clock, vertical synchronisation and the display's
// questions on the display-module stand-in, queued fills, the tick-stamped
// conditions, background and zone tests, position and playback requests, the
// pauses that a key ends, and the frame's effect.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/files.h"
#include "platform/base/modules.h"
#include "platform/base/time.h"
#include "platform/window/window_constants.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/frame_routines.h"
#include "quillrun/events/window_events.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/object_list.h"
#include "tests/run/events/engine_fixture.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/recording_writer.h"

namespace enginetest {
namespace {

using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;
using quillwriters::EventParameterFields;

constexpr int16_t kFrame = -3;
// With this bit in the run flags a centred display is held inside the frame, 0 to 680 across for a
// 1000 wide frame and a 320 wide display. Without it the display may go out to the activity area,
// down to -480.
constexpr uint16_t kKeepInside = 0x4;

EventParameterFields Param(int16_t code, Bytes data) { return {code, std::move(data), {}}; }
// Code 22 carries the numeric expressions here. Tests pass 45 where the expression makes a string,
// such as a file name or a layer given as text.
EventParameterFields Expr(const std::string& text, int16_t code = 22) { return Param(code, quillwriters::InfixExpression(text)); }
EventParameterFields U16(int16_t code, uint16_t v) {
    Bytes d(2);
    StoreLE16(d.data(), v);
    return Param(code, d);
}
// Colours go through here with code 24 and have red in the low byte: 0x0000FF sent to action 36
// ends up as 0xFFFF0000 in the frame's effect parameter.
EventParameterFields U32(int16_t code, uint32_t v) {
    Bytes d(4);
    StoreLE32(d.data(), v);
    return Param(code, d);
}
// The corners are packed as four little-endian 16-bit words in the order x1, y1, x2, y2. Both
// corners belong to the rectangle when it is filled: a zone ending at 19 colours column 19 and
// leaves column 20.
EventParameterFields Zone(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    Bytes d(8);
    for (int k = 0; k < 4; ++k) StoreLE16(d.data() + 2 * k, static_cast<uint16_t>((int16_t[]){x1, y1, x2, y2}[k]));
    return Param(25, d);
}
// Starts from the writers' position block and overwrites three 16-bit fields in place: x at byte
// 4, y at 6 and the layer at 20. The casts keep the bits of negative coordinates such as -900.
EventParameterFields Position(int16_t x, int16_t y, int16_t layer) {
    Bytes d = quillwriters::PositionData(-1);
    StoreLE16(d.data() + 4, static_cast<uint16_t>(x));
    StoreLE16(d.data() + 6, static_cast<uint16_t>(y));
    StoreLE16(d.data() + 20, static_cast<uint16_t>(layer));
    return Param(16, d);
}
// The name is stored as plain text, so it does not go through the expression evaluator as the
// names given with code 45 do.
EventParameterFields InlineName(std::u16string_view name) { return Param(63, quillwriters::StoredText(name, true)); }

class FrameRoutinesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        plat::ClearTimerPeriodLog();
        previousFrame_ = Services().currentFrame;
        Services().currentFrame = &frame_;
        // The run globals are copied whole because tests change the timer period and the vertical
        // blank state in them; TearDown writes the copy back.
        savedRun_ = quillrun::Run();
        frame_.runHeader = &rh_;
        frame_.width = 1000;
        frame_.height = 800;
        frame_.virtualRect = {0, 0, 1000, 800};
        frame_.visibleWidth = 320;
        frame_.visibleHeight = 240;
        app_.currentFrame = &frame_;
        app_.header.frameRate = 50;
        rh_.frame = &frame_;
        rh_.runFlags = kKeepInside;
        rh_.frameWidth = 1000;
        rh_.frameHeight = 800;
        rh_.virtualWidth = 1000;
        rh_.virtualHeight = 800;
        rh_.visibleWidth = 320;
        rh_.visibleHeight = 240;
        // The activity area is the 1000 by 800 virtual rectangle widened by 480 on the left and
        // right and 300 at the top and bottom. The size tests rely on these margins when they
        // expect the limits to follow a new virtual size.
        rh_.activityArea = {-480, -300, 1480, 1100};
        // Ticks of 20 ms make 1000 / 20 = 50 frames a second, the same as the header's rate, so
        // the measured rate starts out equal to the wanted one.
        for (int32_t& d : rh_.tickRing) d = 20;
    }
    // Frees what the tests and the routines hung on the layers and the run header, then the masks
    // and the surface, and only after that puts the services back and detaches the library. Keep
    // that order when adding something here: the frees must run while the library is still
    // attached.
    void TearDown() override {
        for (LayerRecord& l : layers_) {
            FreeBackdropGrid(&l);
            FreeLayerZones(&l);
        }
        FreeDeferredCalls();
        // Actions 28 to 30 leave the name with the run header, which owns it; it comes from the C
        // allocator and may be null after an empty name.
        std::free(rh_.positionFileName);
        FreeInputRecording(rh_.recording);
        // Tests that make no window leave the screen null, and the module fixture sets it to null
        // after freeing the surface itself, so the masks and the surface are released here just
        // for windows that still have one.
        if (window_.screen) {
            BgMask_Free(&window_);
            FreeSurfaceHandle(window_.screen);
        }
        FreeSurfaceHandle(app_.effectsSurface);
        Services().currentFrame = previousFrame_;
        quillrun::Run() = savedRun_;
        WindowShell() = {};
        plat::ClearTimerPeriodLog();
        LibraryMain(LIBRARY_PROCESS_DETACH);
        EngineTest::TearDown();
    }

    // Builds the item for the frame's object type; the actions and both forms of condition below
    // go through it, so a test names just the number and the parameters.
    EventItem Item(int16_t number, std::vector<EventParameterFields> parameters, bool negated = false) {
        return HeldItem(kFrame, number, std::move(parameters), negated);
    }
    // Runs the action at once, but what the action queues or requests stays in the run header:
    // fills wait for RunDeferredCalls, and end codes are read by the test itself.
    void Act(int16_t number, std::vector<EventParameterFields> parameters = {}) {
        DispatchAction(Item(number, std::move(parameters)));
    }
    bool Polled(int16_t number, std::vector<EventParameterFields> parameters = {}, bool negated = false) {
        return DispatchPolledCondition(Item(number, std::move(parameters), negated));
    }
    // Dispatches the condition as the one that starts an event, which can answer differently from
    // polling it: -4 is true here and false when polled.
    bool Triggered(int16_t number) { return DispatchTriggerCondition(Item(number, {}), nullptr); }
    // A frame expression's value, its arguments given as tokens.
    ValueRecord Expression(int16_t number, std::vector<Bytes> arguments = {}) {
        // The expression's own token comes first, then each argument followed by a separator, or
        // by the closing token after the last. Two arguments a and b give: expression, a,
        // separator, b, close. Without arguments no closing token is added.
        std::vector<Bytes> tokens{quillwriters::Token(kFrame, number)};
        for (size_t i = 0; i < arguments.size(); ++i) {
            tokens.push_back(arguments[i]);
            tokens.push_back(i + 1 < arguments.size() ? quillwriters::SeparatorToken() : quillwriters::CloseToken());
        }
        // The parameter is stored in held_ before it is evaluated, so Evaluate works on a stored
        // parameter and not on a temporary.
        held_.push_back(Parameter(22, quillwriters::ExpressionData(tokens)));
        return Evaluate(held_.back());
    }
    // Takes the integer field without looking at the record's type. Tests to which the type
    // matters, such as those of the effect parameters, call Expression and check it.
    int32_t Int(int16_t number, std::vector<Bytes> arguments = {}) { return Expression(number, std::move(arguments)).integer; }

    // A memory logical screen of the visible size for the frame window, with
    // the background planes around it.
    void FrameWindow(int32_t planes) {
        app_.surfacePrototype = &SurfacePrototypes().MemoryPrototypes[4];
        cSurfaceHandle* surface = NewSurfaceHandle();
        surface->Create(frame_.visibleWidth, frame_.visibleHeight, app_.surfacePrototype);
        ASSERT_TRUE(surface->IsValid());
        // The window's screen and the frame's surface are the same handle. TearDown frees it
        // through the window alone, so nothing else may free it through frame_.surface.
        ASSERT_EQ(Window_SetLogicalScreen(&window_, surface), 1);
        frame_.surface = surface;
        app_.frameWindowRecord = &window_;
        rh_.frameWindowRecord = &window_;
        // With 0 planes the window stays without masks, which the size test uses to see that none
        // appear. Otherwise the planes reach 64 pixels beyond the sides and 16 beyond the top and
        // bottom.
        if (planes) {
            ASSERT_EQ(BgMask_Create(&window_, 64, 16, planes), 1);
        }
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        uint32_t colour = 0;
        window_.screen->GetPixel(x, y, &colour);
        // The top byte is dropped, so the comparisons hold whatever the surface keeps above the 24
        // colour bits.
        return colour & 0xFFFFFF;
    }
    // The count is what the frame sees, while the flags are set on the whole array. The flags are
    // overwritten and not merged, so a test that needs others must set them after this call.
    void Layers(int32_t count) {
        frame_.layers = layers_;
        frame_.layerCount = count;
        for (LayerRecord& l : layers_) l.values.flags = kLayerVisible;
    }

    FrameRecord frame_{};
    LayerRecord layers_[3]{};
    WindowContext window_{};
    RunGlobals savedRun_;
    FrameRecord* previousFrame_ = nullptr;
};

// --- end requests ---

TEST_F(FrameRoutinesTest, EndRequestsAndJumpTargets) {
    // The middle end codes are distinct per action, and the code is set back to 0 before each one,
    // so an action that does nothing cannot pass on the code of the one before it.
    const struct {
        int16_t number;
        int16_t code;
    } simple[] = {{0, 1}, {1, 2}, {3, 5}, {4, -2}, {5, 4}, {6, 101}};
    for (const auto& c : simple) {
        rh_.endCode = 0;
        Act(c.number);
        EXPECT_EQ(rh_.endCode, c.code) << "action " << c.number;
    }
    // Jumps by number: 1 to 4096 reach frame n - 1 with bit 0x8000.
    const struct {
        const char* n;
        int16_t code;
        int32_t target;
    } numbers[] = {{"0", 0, 77}, {"1", 3, 0x8000}, {"2 + 1", 3, 0x8002}, {"4096", 3, 0x8FFF}, {"4097", 0, 77},
                   {"-1", 0, 77}};
    for (const auto& c : numbers) {
        rh_.endCode = 0;
        rh_.endTarget = 77;
        Act(2, {Expr(c.n)});
        EXPECT_EQ(rh_.endCode, c.code) << c.n;
        EXPECT_EQ(rh_.endTarget, c.target) << c.n;
    }
    // Jumps by index: checked against the frame-handle table.
    uint16_t handles[] = {0, 0xFFFF, 2};
    // An index is stored as it stands, without bit 0x8000. Index 1 is refused because its slot
    // holds 0xFFFF, 3 and 0xFFFF because the table has three slots, and without a table even 0 is
    // refused.
    const struct {
        bool table;
        uint16_t index;
        int16_t code;
    } indexes[] = {{true, 0, 3}, {true, 2, 3}, {true, 1, 0}, {true, 3, 0}, {true, 0xFFFF, 0}, {false, 0, 0}};
    for (const auto& c : indexes) {
        app_.frameHandles = c.table ? handles : nullptr;
        app_.frameHandleCount = c.table ? 3 : 0;
        rh_.endCode = 0;
        rh_.endTarget = 77;
        Act(2, {U16(26, c.index)});
        EXPECT_EQ(rh_.endCode, c.code) << c.index;
        EXPECT_EQ(rh_.endTarget, c.code ? c.index : 77) << c.index;
    }
    // The table is a local array, so the application must not keep pointing at it once the test
    // returns.
    app_.frameHandles = nullptr;
}

TEST_F(FrameRoutinesTest, LastEndRequestOfATickWins) {
    // A request overwrites the one before it whichever kind it is: first a plain code replaces a
    // jump, then a jump to frame 5 replaces a plain code and leaves 0x8000 + 4 as its target.
    Act(2, {Expr("3")});
    Act(0);
    EXPECT_EQ(rh_.endCode, 1);
    Act(1);
    Act(2, {Expr("5")});
    EXPECT_EQ(rh_.endCode, 3);
    EXPECT_EQ(rh_.endTarget, 0x8004);
}

// --- the display's centre ---

TEST_F(FrameRoutinesTest, CentringTheDisplay) {
    Layers(2);
    layers_[1].values.xCoefficient = 2.0f;
    layers_[1].values.yCoefficient = 0.5f;
    // The display's corner is the asked point less half the visible size: 500 - 160 = 340 and 400
    // - 120 = 280. The result is then bounded: 990 - 160 = 830 is held at 1000 - 320 = 680, and 0
    // - 160 at 0. Without the flag the activity area is the bound, so -900 ends at -480 and 2000 -
    // 160 = 1840 at 1480 - 320 = 1160.
    const struct {
        const char* what;
        uint16_t flags;
        int32_t scrollX, scrollY;
        int16_t x, y, layer;
        bool moves;
        int32_t px, py;
    } cases[] = {
        {"x = 0 in a wide frame stays at 0", kKeepInside, 100, 100, 0, 0, 0, true, 0, 0},
        {"middle", kKeepInside, 0, 0, 500, 400, 0, true, 340, 280},
        {"past the far edges", kKeepInside, 0, 0, 990, 790, 0, true, 680, 560},
        {"margins without flag 4", 0, 0, 0, -900, -900, 0, true, -480, -300},
        {"far margins without flag 4", 0, 0, 0, 2000, 2000, 0, true, 1480 - 320, 1100 - 240},
        // Layer 1 scrolls twice as fast horizontally: half the distance from
        // the origin; its Y coefficient below 1 changes nothing.
        {"layer coefficient 2.0", kKeepInside, 100, 100, 500, 400, 1, true, 100 + (340 - 100) / 2, 280},
        {"unchanged axes are left alone", kKeepInside, 340, 280, 500, 400, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rh_.runFlags = c.flags;
        rh_.scrollX = c.scrollX;
        rh_.scrollY = c.scrollY;
        // The pending position and the requests are cleared for each case, as the routine leaves
        // both untouched when the display is already where it is asked to be.
        rh_.pendingScrollX = rh_.pendingScrollY = 0;
        rh_.redrawRequests = 0;
        Act(7, {Position(c.x, c.y, c.layer)});
        EXPECT_EQ(rh_.redrawRequests & kRedrawScroll, c.moves ? kRedrawScroll : 0u);
        // When neither axis moves there is no pending position to compare, just the scroll request
        // that must not be set.
        if (!c.moves) continue;
        EXPECT_EQ(rh_.pendingScrollX, c.px);
        EXPECT_EQ(rh_.pendingScrollY, c.py);
    }
    // One axis: the other's pending position stays.
    rh_.runFlags = kKeepInside;
    rh_.scrollX = rh_.scrollY = 0;
    // The 7 marks an axis that was not written: action 8 gives 500 - 160 = 340 across and must
    // leave the vertical 7, which action 9 then replaces by 400 - 120 = 280.
    rh_.pendingScrollX = rh_.pendingScrollY = 7;
    Act(8, {Expr("500")});
    EXPECT_EQ(rh_.pendingScrollX, 340);
    EXPECT_EQ(rh_.pendingScrollY, 7);
    Act(9, {Expr("400")});
    EXPECT_EQ(rh_.pendingScrollY, 280);
}

// --- sizes ---

TEST_F(FrameRoutinesTest, VirtualSizesAreBoundedAndMoveTheLimits) {
    // A negative size is taken as the largest one, not as 0, while 0 itself is stored as given.
    // 2147479552 is 0x7FFFF000 and passes unchanged, so 2147483647 is the one positive value here
    // that is cut.
    const struct {
        const char* value;
        int32_t stored;
    } cases[] = {{"1200", 1200}, {"-1", kVirtualSizeLimit}, {"2147483647", kVirtualSizeLimit},
                 {"2147479552", 0x7FFFF000}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Act(21, {Expr(c.value)});
        EXPECT_EQ(rh_.virtualWidth, c.stored);
        EXPECT_EQ(frame_.virtualRect.right, c.stored);
        // The limit stays 480 beyond the right edge. The sum is made in 64 bits so that the
        // expectation itself cannot overflow with sizes close to the largest 32-bit integer.
        EXPECT_EQ(rh_.activityArea.right, int64_t{c.stored} + 480);
        Act(22, {Expr(c.value)});
        EXPECT_EQ(rh_.virtualHeight, c.stored);
        EXPECT_EQ(rh_.activityArea.bottom, int64_t{c.stored} + 300);
        EXPECT_EQ(Int(11), c.stored);
        EXPECT_EQ(Int(12), c.stored);
    }
    // The same size again changes nothing, the limit included.
    Act(21, {Expr("900")});
    // The 5 is a marker: had the second identical request gone through, the limit would be back at
    // 900 + 480 = 1380.
    rh_.activityArea.right = 5;
    Act(21, {Expr("900")});
    EXPECT_EQ(rh_.activityArea.right, 5);
}

TEST_F(FrameRoutinesTest, FrameWidthBelowTheVisibleOneRebuildsSurfaceAndMasks) {
    // Frame, visible and virtual widths start equal, so that the first narrowing both needs a
    // smaller surface and finds the virtual width equal to the old frame width.
    frame_.width = frame_.visibleWidth = rh_.frameWidth = 320;
    frame_.virtualRect = {0, 0, 320, 800};
    rh_.virtualWidth = 320;
    FrameWindow(BGMASK_BOTH);
    Layers(2);
    frame_.background = 0x123456;
    // The passes build on each other: the first goes from 320 to 250 and the second, with the
    // masks flag set, from 250 to 200. Each must therefore be narrower than the one before it.
    for (const uint32_t flags : {0u, uint32_t{kFrameMasksOutside}}) {
        SCOPED_TRACE(flags);
        frame_.flags = flags;
        // The grid stands for one made for the old size. The action has to free it and clear the
        // pointer, so it is allocated the way the layers' own are released.
        layers_[1].grid = static_cast<BackdropGrid*>(std::calloc(1, sizeof(BackdropGrid)));
        rh_.redrawRequests = 0;
        // The new surface is made while the old one lives (compared after
        // the action, a surface freed before could share an address).
        cSurfaceHandle* old = window_.screen;
        Act(26, {Expr(flags ? "200" : "250")});
        EXPECT_NE(window_.screen, old);
        const int32_t width = flags ? 200 : 250;
        EXPECT_EQ(frame_.width, width);
        // The visible width shrinks with the frame, in the frame and in the run header alike, as a
        // display cannot be wider than a 250 wide frame.
        EXPECT_EQ(frame_.visibleWidth, width);
        EXPECT_EQ(rh_.visibleWidth, width);
        ASSERT_NE(window_.screen, nullptr);
        EXPECT_EQ(window_.screen->GetWidth(), width);
        EXPECT_EQ(window_.screen->GetHeight(), 240);
        EXPECT_EQ(frame_.surface, window_.screen);
        // The new surface is filled with the frame's background; without that it would show
        // whatever it was created with until the next full redraw.
        EXPECT_EQ(Pixel(10, 10), 0x123456u);
        // The old width was the virtual one: the virtual width follows.
        EXPECT_EQ(rh_.virtualWidth, width);
        EXPECT_EQ(rh_.activityArea.right, width + 480);
        // Both planes again, around the new size.
        EXPECT_NE(window_.mask.planeBlock, nullptr);
        EXPECT_GE(window_.mask.obstacleOffset, 0);
        EXPECT_GE(window_.mask.platformOffset, 0);
        // The masks are rebuilt with the 64 pixel margin they were made with, so for a width of
        // 250 they must cover at least -64 to 313.
        EXPECT_LE(window_.mask.allocatedLeft, -64);
        EXPECT_GE(window_.mask.allocatedRight, width + 63);
        EXPECT_EQ(layers_[1].grid, nullptr);
        EXPECT_EQ(rh_.redrawRequests & 0xC, 0xCu);
    }
    // 0 and -5 make 1; a frame without a surface of its own keeps it.
    frame_.flags = kFrameNoSurface;
    cSurfaceHandle* kept = window_.screen;
    // The size is at least 1, so that a zero or negative height cannot reach the code that works
    // with the frame's dimensions.
    for (const char* value : {"0", "-5"}) {
        Act(27, {Expr(value)});
        EXPECT_EQ(frame_.height, 1) << value;
        EXPECT_EQ(Int(7), 1);
    }
    EXPECT_EQ(window_.screen, kept);
    // A width above the visible one leaves the surface.
    frame_.flags = 0;
    // The virtual width is set to 600 first, apart from the frame's 200, to show that it follows a
    // new frame width just when the two were equal before. The visible width is 200, so 5000 needs
    // no other surface.
    Act(21, {Expr("600")});
    Act(26, {Expr("5000")});
    EXPECT_EQ(Int(6), 5000);
    EXPECT_EQ(window_.screen, kept);
    EXPECT_EQ(rh_.virtualWidth, 600); // the old width was not the virtual one
}

TEST_F(FrameRoutinesTest, FrameSizeWithoutMasksMakesNone) {
    FrameWindow(0);
    // 100 is below the visible 320, so the surface is rebuilt, but the window had no mask planes
    // and must not gain them.
    Act(26, {Expr("100")});
    EXPECT_EQ(window_.mask.planeBlock, nullptr);
    EXPECT_EQ(window_.screen->GetWidth(), 100);
}

// --- frame rate ---

TEST_F(FrameRoutinesTest, FrameRateTimerPeriods) {
    // The periods are half a frame's time in whole milliseconds, held between 1 and 50: at 60 a
    // second 500 / 60 gives 8, at 1000 the 0 becomes 1, and at 1 the 500 becomes 50.
    const struct {
        uint32_t rate, period;
    } cases[] = {{1, 50}, {10, 50}, {11, 45}, {60, 8}, {499, 1}, {1000, 1}};
    for (const auto& c : cases) EXPECT_EQ(FrameRateTimerPeriod(c.rate), c.period) << c.rate;
}

TEST_F(FrameRoutinesTest, FrameRateChangesTheTopApplicationAndKeepsDueTimes) {
    plat::FakeClock clock(10000);
    plat::ScopedClock scoped(&clock);
    quillrun::Run().timerPeriod = RunPeriod(50);
    // The period is begun as the run would do it, because a change of rate has to end the old
    // period before it begins the new one. Otherwise the 50 / 2 = 10 ms period would still be
    // among the active ones below.
    plat::BeginTimerPeriod(quillrun::Run().timerPeriod);
    app_.frameStartTime = 10000 - 1000; // 50 frames elapsed at 50 a second
    ASSERT_EQ(GetElapsedFrames(), 50);
    // Rates outside 1 to 1000 are ignored altogether rather than brought into the range.
    for (const char* ignored : {"0", "1001", "-60"}) {
        Act(16, {Expr(ignored)});
        EXPECT_EQ(app_.header.frameRate, 50u) << ignored;
    }
    Act(16, {Expr("60")});
    EXPECT_EQ(app_.header.frameRate, 60u);
    EXPECT_EQ(GetElapsedFrames(), 50);
    // The start time moves so that the count of elapsed frames stays 50. Fifty frames at 60 a
    // second take 833.3 ms, rounded up to 834: with 833 the count would be 49.98 and drop to 49.
    // Frame 51 is then due 51 * 1000 / 60 = 850 ms after the start.
    EXPECT_EQ(app_.frameStartTime, 10000u - 834);
    EXPECT_EQ(FrameDueTime(&app_, 51), 10000u - 834 + 850);
    EXPECT_EQ(plat::ActiveTimerPeriods(), (std::vector<uint32_t>{8}));
    // A child changes its top application.
    ApplicationRecord child{};
    child.parent = &app_;
    child.frameStartTime = 10000 - 500;
    // The action works on the current application, so the child is made current for the call and
    // taken out again before it goes out of scope.
    Services().currentApplication = &child;
    Act(16, {Expr("10")});
    Services().currentApplication = &app_;
    EXPECT_EQ(app_.header.frameRate, 10u);
    // The rate is kept by the top application; the child's own header is left alone and just its
    // start time is moved.
    EXPECT_EQ(child.header.frameRate, 0u);
    EXPECT_EQ(child.frameStartTime, 10000u - 3000); // its 30 frames at 60 are 3 s at 10
    EXPECT_EQ(plat::ActiveTimerPeriods(), (std::vector<uint32_t>{50}));
    // The run keeps what it asked last, to be ended with it.
    EXPECT_EQ(quillrun::Run().timerPeriod, 50u);
}

TEST_F(FrameRoutinesTest, FrameRateExpression) {
    // The rate is measured over the last ten ticks: ten of 20 ms are 200 ms, so 10 * 1000 / 200 =
    // 50.
    EXPECT_EQ(Int(10), 50);
    // The sum counts and not the single ticks: five of 10 ms and five of 30 ms are again 200 ms
    // and 50 a second.
    for (int i = 0; i < 10; ++i) rh_.tickRing[i] = i < 5 ? 10 : 30;
    EXPECT_EQ(Int(10), 50);
    // Ten ticks of 16 ms are 160 ms, which makes 62.5; the fraction is cut.
    for (int32_t& d : rh_.tickRing) d = 16;
    EXPECT_EQ(Int(10), 62);
    // Ten ticks within a millisecond: the application's rate.
    for (int32_t& d : rh_.tickRing) d = 0;
    // A rate other than the fixture's 50 shows that the answer comes from the header. The measured
    // sum is 0 here and cannot be divided by.
    app_.header.frameRate = 75;
    EXPECT_EQ(Int(10), 75);
}

// --- vertical synchronisation and the display module ---

plat::ModuleHandle StubLoader(const char* path) {
    // Takes what follows the last slash; without a slash rfind gives npos, and npos + 1 is 0, so
    // the whole path is the name. Names other than the one below get a null handle, as a module
    // that is not installed would.
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

class FrameRoutinesModule : public FrameRoutinesTest {
protected:
    // The loader has to be set before the module is asked for. The window then gets a surface made
    // by the module's own prototype, so that what the routines do to the display reaches the
    // module and its log.
    void SetUp() override {
        FrameRoutinesTest::SetUp();
        SetDisplayModuleLoader(StubLoader);
        ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
        module_ = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        cSurfaceImplementation* prototype = SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][1].implementation;
        ASSERT_NE(prototype, nullptr);
        cSurfaceHandle* surface = NewSurfaceHandle();
        SetSurfacePrototype(surface, prototype->NewInstance(320, 240));
        ASSERT_TRUE(surface->IsValid());
        ASSERT_EQ(Window_SetLogicalScreen(&window_, surface), 1);
        frame_.surface = surface;
        app_.frameWindowRecord = &window_;
        rh_.frameWindowRecord = &window_;
        // Forgets what loading the module and making the surface have logged, so that a test finds
        // just the calls its own actions cause.
        Stub<void (*)()>("DisplayStub_ResetLog")();
    }
    // The surface belongs to the module's code, so it is freed while the module is still loaded.
    // The screen is set to null so that the base TearDown does not free it a second time; the
    // modules are unloaded after that, and the loader goes last.
    void TearDown() override {
        FreeSurfaceHandle(window_.screen);
        window_.screen = nullptr;
        SetScreenModeWord(0);
        FrameRoutinesTest::TearDown();
        UnloadDisplayModules();
        SetDisplayModuleLoader(nullptr);
    }
    // The caller gives the function's exact type, as the cast checks nothing, and the name must be
    // one the module exports, since the result is called without a test for null.
    template <class F> F Stub(const char* name) { return reinterpret_cast<F>(plat::GetModuleSymbol(module_, name)); }
    std::vector<uint32_t> RenderModes() {
        // The log is read in two calls: with a null buffer it gives the number of events, then it
        // fills a vector of that size. The render modes are picked out in the order they were
        // logged.
        auto log = Stub<int32_t (*)(DisplayStubEvent*, int32_t)>("DisplayStub_Log");
        std::vector<DisplayStubEvent> events(size_t(log(nullptr, 0)));
        log(events.data(), int32_t(events.size()));
        std::vector<uint32_t> modes;
        for (const DisplayStubEvent& e : events)
            if (e.kind == DISPLAY_STUB_RENDER_MODE) modes.push_back(e.inkEffect);
        return modes;
    }

    plat::ModuleHandle module_ = nullptr;
};

TEST_F(FrameRoutinesModule, VerticalSynchronisationOnAndOff) {
    // The mode is set both for the screen and for the window, so that the routines find a module
    // display whichever of the two they look at.
    SetScreenModeWord(0x18);
    window_.modeWord = 0x18;
    EXPECT_FALSE(Polled(-7));
    EXPECT_TRUE(Polled(-7, {}, true));
    Act(19);
    EXPECT_TRUE(Polled(-7));
    // The state is kept twice and both places must agree: in the run globals, and as a flag of the
    // window that its updates see.
    EXPECT_TRUE(quillrun::Run().verticalBlank);
    EXPECT_EQ(window_.secondFlags & WINDOW_VBLANK_WAIT, WINDOW_VBLANK_WAIT);
    Act(19); // already on: nothing
    Act(20);
    EXPECT_FALSE(Polled(-7));
    EXPECT_FALSE(quillrun::Run().verticalBlank);
    Act(20);
    // One mode per real change: 3 for switching on and 2 for switching off. The repeated actions
    // 19 and 20 must not reach the module.
    EXPECT_EQ(RenderModes(), (std::vector<uint32_t>{3, 2}));
}

TEST_F(FrameRoutinesModule, DisplayModeAndVersion) {
    // The first two words answer mode 1 without a version. The last two differ in bit 0x80 alone,
    // which changes the mode from 8 to 4 and leaves the version the same.
    const struct {
        uint16_t word;
        int32_t mode, version;
    } cases[] = {{0x0, 1, 0}, {0x8, 1, 0}, {0x18, 8, 903}, {0x98, 4, 903}};
    for (const auto& c : cases) {
        SetScreenModeWord(c.word);
        EXPECT_EQ(Int(14), c.mode) << c.word;
        EXPECT_EQ(Int(15), c.version) << c.word;
    }
}

// --- fills ---

TEST_F(FrameRoutinesTest, FillsRunInOrderAtTheNextUpdate) {
    FrameWindow(0);
    // A start colour that none of the queued fills uses, so that a pixel drawn too early can be
    // seen.
    window_.screen->Fill(0x0000FF);
    Act(12, {U32(24, 0x00FF00)});
    Act(13, {Zone(10, 10, 19, 19), Expr("255 * 65536")});
    // Overlaps the zone before it from 15 to 19, where the later fill must win; (19, 14) lies just
    // above the overlap and keeps the earlier colour.
    Act(13, {Zone(15, 15, 29, 29), U32(24, 0x808080)});
    EXPECT_EQ(rh_.deferredCallCount, 3);
    // Nothing is drawn before the update.
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    RunDeferredCalls();
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(319, 239), 0x00FF00u);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(19, 14), 0xFF0000u);
    EXPECT_EQ(Pixel(20, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(15, 15), 0x808080u);
    EXPECT_EQ(Pixel(29, 29), 0x808080u);
    EXPECT_EQ(Pixel(30, 30), 0x00FF00u);
    // Running the queue also empties it, so the calls below start a new one and the first fills
    // are not drawn again.
    EXPECT_EQ(rh_.deferredCallCount, 0);
    // A call another routine queued (a paste's place) runs between them in turn.
    Act(12, {U32(24, 0x000000)});
    // A queued function takes no captures, so it finds its window through the current run header.
    // Its square from 40 to 49 covers the black fill queued before it and is itself covered from
    // 45 on by the one queued after it.
    AddDeferredCall(
        [](DeferredCall*) {
            WindowContext* w = CurrentRunHeader()->frameWindowRecord;
            Window_FillRect(w, 40, 40, 49, 49, 0x00FFFF);
        },
        0, 0, 0, 0, 0, 0);
    Act(13, {Zone(45, 45, 59, 59), U32(24, 0xFF00FF)});
    RunDeferredCalls();
    EXPECT_EQ(Pixel(39, 39), 0u);
    EXPECT_EQ(Pixel(40, 40), 0x00FFFFu);
    EXPECT_EQ(Pixel(45, 45), 0xFF00FFu);
    EXPECT_EQ(Pixel(59, 59), 0xFF00FFu);
}

// --- conditions with stamps ---

TEST_F(FrameRoutinesTest, ConditionsOfTheFrameAndItsStamps) {
    // Condition -1 holds for the first three ticks, 0 to 2, and not just for tick 0.
    for (int32_t tick : {0, 1, 2, 3, 10}) {
        rh_.tickCounter = tick;
        EXPECT_EQ(Polled(-1), tick < 3) << tick;
    }
    // Polled, -2 is true, but -3 and -4 are false: those are moments that an event must be started
    // by.
    EXPECT_TRUE(Triggered(-2));
    EXPECT_TRUE(Polled(-2));
    EXPECT_FALSE(Polled(-3));
    EXPECT_TRUE(Triggered(-4));
    EXPECT_FALSE(Polled(-4));
    // -8 to -10: only in the tick right after the stamp.
    rh_.resumeTick = rh_.lastLoadTick = rh_.lastSaveTick = 7;
    // The stamps hold 7, so the conditions are true in tick 8 alone: neither in the stamped tick
    // itself nor one tick later.
    for (int32_t tick : {7, 8, 9}) {
        rh_.tickCounter = tick;
        EXPECT_EQ(Polled(-8), tick == 8) << tick;
        EXPECT_EQ(Polled(-9), tick == 8) << tick;
        EXPECT_EQ(Polled(-10), tick == 8) << tick;
        EXPECT_EQ(Polled(-9, {}, true), tick != 8) << tick;
    }
    // As a trigger the condition does not look at the stamp: the counter is at 9 here, where
    // polling has just answered false.
    EXPECT_TRUE(Triggered(-8));
    // The frame start leaves no stamp a tick could follow.
    rh_.tickCounter = 0;
    rh_.resumeTick = rh_.lastLoadTick = rh_.lastSaveTick = -3;
    // A stamp of -3 would be followed by tick -2, which the counter does not reach, whereas one of
    // -1 would make the conditions true in tick 0.
    for (int32_t tick : {0, 1, 2}) {
        rh_.tickCounter = tick;
        EXPECT_FALSE(Polled(-8) || Polled(-9) || Polled(-10)) << tick;
    }
}

// --- background and zones ---

TEST_F(FrameRoutinesTest, BackgroundAndZoneTests) {
    Layers(1);
    // The hooks are shared by the whole program, so they are copied here and put back at the end
    // of the test.
    const BackgroundHooks saved = Background();
    // Static because the hook below is a plain function without captures; it is cleared so that a
    // repeated run starts empty.
    static std::vector<std::string> asked;
    asked.clear();
    // The obstacle plane holds the window point (40, 30).
    Background().maskPoint = [](WindowContext*, int32_t x, int32_t y, int32_t plane) {
        asked.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(plane));
        return x == 40 && y == 30 ? 1 : 0;
    };
    // Points are given in frame coordinates and tested in window coordinates: with this scroll
    // (140, 80) becomes (40, 30), the obstacle's point.
    rh_.scrollX = 100;
    rh_.scrollY = 50;
    AddLayerZone(0, 0, 0, 10, 10);
    // The zone from 0 to 10 takes in its left and top edges but not the right and bottom ones:
    // (100, 50) is window point (0, 0) and inside, (110, 60) is (10, 10) and outside. Expression 9
    // answers 1 for an obstacle, 2 for a zone and 0 for neither.
    const struct {
        int32_t x, y;
        bool obstacle, zone;
        int32_t answer;
    } cases[] = {{140, 80, true, false, 1}, {141, 80, false, false, 0}, {105, 55, false, true, 2},
                 {100, 50, false, true, 2}, {110, 60, false, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const std::string x = std::to_string(c.x), y = std::to_string(c.y);
        EXPECT_EQ(Polled(-5, {Expr(x), Expr(y)}), c.obstacle);
        EXPECT_EQ(Polled(-5, {Expr(x), Expr(y)}, true), !c.obstacle);
        EXPECT_EQ(Polled(-6, {Expr(x), Expr(y)}), c.zone);
        EXPECT_EQ(Polled(-6, {Expr(x), Expr(y)}, true), !c.zone);
        EXPECT_EQ(Int(9, {quillwriters::IntegerToken(c.x), quillwriters::IntegerToken(c.y)}), c.answer);
    }
    ASSERT_FALSE(asked.empty());
    // Shows that the scroll was taken off before the mask was asked, and that the obstacle test
    // asks for plane 0.
    EXPECT_EQ(asked.front(), "40,30 0");
    Background() = saved;
}

// --- positions and playback ---

TEST_F(FrameRoutinesTest, PositionRequests) {
    // The name is built by an expression, and the key 12.9 is cut to 12. Saving sets a request of
    // its own and leaves the end code at 0, so the frame goes on, while the loads below ask for
    // the end of the frame.
    Act(28, {Expr("\"slot\" + \".qlp\"", 45), Expr("12.9")});
    ASSERT_NE(rh_.positionFileName, nullptr);
    EXPECT_EQ(std::u16string(rh_.positionFileName), u"slot.qlp");
    EXPECT_EQ(rh_.positionKey, 12u);
    EXPECT_EQ(rh_.saveRequest, 8);
    EXPECT_EQ(rh_.endCode, 0);
    const struct {
        int16_t number;
        int16_t code;
    } loads[] = {{29, 9}, {30, 7}};
    for (const auto& c : loads) {
        rh_.endCode = 0;
        // The name replaces the one left by the call before it. The key is stored unsigned, so -4
        // reads back as 0xFFFFFFFC.
        Act(c.number, {InlineName(u"other.qlp"), Expr("-4")});
        EXPECT_EQ(rh_.endCode, c.code);
        EXPECT_EQ(std::u16string(rh_.positionFileName), u"other.qlp");
        EXPECT_EQ(rh_.positionKey, 0xFFFFFFFCu);
    }
    // An empty name leaves none: the position code asks for a file.
    Act(28, {Expr("\"\"", 45), Expr("3")});
    EXPECT_EQ(rh_.positionFileName, nullptr);
    EXPECT_EQ(rh_.positionKey, 3u);
}

TEST_F(FrameRoutinesTest, PlayingARecordingStartsPlayback) {
    quilltest::ScratchDir dir;
    // The recording starts with the random seed 0x4321, which playback has to put into the run
    // header so that the run repeats as it was recorded.
    quillwriters::RecordingWriter writer(0x4321);
    writer.KeyDown(0x41).EndTick().End();
    const std::string path = dir.File("moves.rec");
    quilltest::WriteWholeFile(path, writer.bytes());
    // Widens the path one character at a time, which is right for plain ASCII paths such as the
    // scratch directory's.
    const std::u16string name(path.begin(), path.end());
    // A file that cannot be read leaves the recorder made and not playing.
    Act(31, {InlineName(u"/nonexistent/none.rec")});
    ASSERT_NE(rh_.recording, nullptr);
    EXPECT_EQ(rh_.recorderMode, 0);
    // The recorder left by the failed attempt has to go first, as the action does nothing while
    // there is one.
    FreeInputRecording(rh_.recording);
    rh_.recording = nullptr;
    // The path is given once as a string expression and below as an inline name, which covers both
    // forms of the parameter.
    Act(31, {Param(45, quillwriters::InfixExpression("\"" + path + "\""))});
    ASSERT_NE(rh_.recording, nullptr);
    EXPECT_EQ(rh_.recorderMode, 2);
    EXPECT_EQ(rh_.randomSeed, 0x4321);
    // With a recorder already there nothing changes.
    InputRecording* first = rh_.recording;
    Act(31, {InlineName(name)});
    EXPECT_EQ(rh_.recording, first);
}

// --- display edges and plain questions ---

TEST_F(FrameRoutinesTest, DisplayEdgesAndFrameQuestions) {
    rh_.scrollX = 100;
    rh_.scrollY = 60;
    // The pending position differs from the current one but must not show until a scroll is
    // requested; the first four answers come from the current scroll: 100 and 100 + 320, 60 and 60
    // + 240.
    rh_.pendingScrollX = 900;
    rh_.pendingScrollY = -20;
    EXPECT_EQ(Int(2), 100);
    EXPECT_EQ(Int(3), 420);
    EXPECT_EQ(Int(4), 60);
    EXPECT_EQ(Int(5), 300);
    // While a scroll is pending: its position, at least 0, the far edges
    // within the virtual size.
    rh_.redrawRequests = kRedrawScroll;
    // The right edge would be 900 + 320 = 1220 and is held at the virtual width of 1000. The top
    // is raised from -20 to 0 before the height is added, so the bottom is 240 and not 220.
    EXPECT_EQ(Int(2), 900);
    EXPECT_EQ(Int(3), 1000);
    EXPECT_EQ(Int(4), 0);
    EXPECT_EQ(Int(5), 240);
    app_.currentFrameIndex = 4;
    rh_.playerCount = 2;
    frame_.background = 0x00336699;
    // Expression 0 counts frames from 0 and expression 8 from 1, so the same index answers 4 and
    // 5.
    EXPECT_EQ(Int(0), 4);
    EXPECT_EQ(Int(8), 5);
    EXPECT_EQ(Int(1), 2);
    EXPECT_EQ(Int(6), 1000);
    EXPECT_EQ(Int(7), 800);
    EXPECT_EQ(Int(13), 0x00336699);
    SetScreenModeWord(0);
    EXPECT_EQ(Int(14), 1);
    EXPECT_EQ(Int(15), 0);
}

TEST_F(FrameRoutinesTest, BackgroundColourAndLayerBackdrops) {
    Act(23, {U32(24, 0x00ABCDEF)});
    EXPECT_EQ(frame_.background, 0x00ABCDEFu);
    EXPECT_EQ(rh_.redrawRequests & kRedrawBackground, kRedrawBackground);
    Act(23, {Expr("255")});
    EXPECT_EQ(Int(13), 255);
    // A layer's pasted backdrops go; a string names no layer.
    Layers(2);
    // Allocated with the C allocator because the action frees the entries itself and clears the
    // pointer and the count.
    layers_[1].backdropEntries = static_cast<BackdropEntry*>(std::calloc(2, sizeof(BackdropEntry)));
    layers_[1].backdropEntryCount = 2;
    Act(25, {Expr("\"2\"", 45)});
    EXPECT_EQ(layers_[1].backdropEntryCount, 2);
    // Layer numbers count from 1, so "1" is layers_[0] and the entries of layers_[1] must stay.
    Act(25, {Expr("1")});
    EXPECT_EQ(layers_[1].backdropEntryCount, 2);
    Act(25, {Expr("2")});
    EXPECT_EQ(layers_[1].backdropEntryCount, 0);
    EXPECT_EQ(layers_[1].backdropEntries, nullptr);
    // The lowest integer (what a double out of range converts to) names no layer.
    layers_[1].backdropEntries = static_cast<BackdropEntry*>(std::calloc(2, sizeof(BackdropEntry)));
    layers_[1].backdropEntryCount = 2;
    // Written as a difference because 2147483648 does not fit a 32-bit integer. Taking 1 from this
    // value to get a layer index would overflow, so the number has to be refused before that.
    const std::string lowest = "(-2147483647) - 1";
    Act(25, {Expr(lowest)});
    Act(24, {Expr(lowest), Expr("0"), Expr("0"), Expr("0")});
    EXPECT_EQ(layers_[1].backdropEntryCount, 2);
    // A valid number still works after the refused ones, and it frees the second block.
    Act(25, {Expr("2")});
    EXPECT_EQ(layers_[1].backdropEntryCount, 0);
}

// --- full screen ---

std::vector<std::string>& ShellCalls() {
    // The calls are kept in a function's static because the shell hooks are plain functions
    // without captures.
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(FrameRoutinesTest, FullScreenAndWindowMode) {
    ShellCalls().clear();
    // The hooks change the full screen state as a real shell would, since the actions look at it
    // to decide whether there is anything to do.
    WindowShell().EnterFullScreen = [](int32_t depth) {
        ShellCalls().push_back("enter " + std::to_string(depth));
        Services().fullScreen = 1;
    };
    WindowShell().LeaveFullScreen = [] {
        ShellCalls().push_back("leave");
        Services().fullScreen = 0;
    };
    const int32_t saved = Services().fullScreen;
    Services().fullScreen = 0;
    // Leaving while in a window and entering a second time must not call the shell, so four
    // actions make two calls.
    Act(15);
    Act(14);
    Act(14);
    Act(15);
    // A sub-application does neither.
    ApplicationRecord child{};
    child.parent = &app_;
    Services().currentApplication = &child;
    Act(14);
    // Set by hand so that action 15 would have something to leave; without it the
    // sub-application's silence would prove nothing.
    Services().fullScreen = 1;
    Act(15);
    // The child is a local and the state is shared by the program, so both are put back before the
    // calls are compared.
    Services().currentApplication = &app_;
    Services().fullScreen = saved;
    EXPECT_EQ(ShellCalls(), (std::vector<std::string>{"enter 0", "leave"}));
}

// --- pauses that a key ends ---

TEST_F(FrameRoutinesTest, PausesUntilAKey) {
    // The action does not pause by itself: it asks for the pause with end code 5, the same as
    // action 3, and notes the key. The test then clears the code and calls PauseRun in place of
    // the run loop.
    Act(17, {U16(14, 0x41)});
    EXPECT_EQ(rh_.endCode, 5);
    EXPECT_EQ(rh_.pauseKey, 0x41);
    rh_.endCode = 0;
    PauseRun();
    rh_.tickCounter = 12;
    // Another key leaves the pause as it is. The right one takes the depth back to 0 and stamps
    // tick 12, so condition -8 holds in tick 13.
    RaiseKeyPressEvent(0x42);
    EXPECT_EQ(rh_.pauseDepth, 1);
    RaiseKeyPressEvent(0x41);
    EXPECT_EQ(rh_.pauseDepth, 0);
    EXPECT_EQ(rh_.resumeTick, 12);
    rh_.tickCounter = 13;
    EXPECT_TRUE(Polled(-8));

    Act(18);
    EXPECT_EQ(rh_.endCode, 5);
    // A key of -1 lets whichever key is pressed end the pause, which 0x20 does below.
    EXPECT_EQ(rh_.pauseKey, -1);
    EXPECT_EQ(rh_.joystickReleased, 1);
    PauseRun();
    RaiseKeyPressEvent(0x20);
    EXPECT_EQ(rh_.pauseDepth, 0);
}


// --- the frame's effect ---

// The frame with an effect table of one shader, "Glow" (amount an integer,
// radius a float); its effect block is made by the tests or by the routines.
class FrameEffectTest : public FrameRoutinesTest {
protected:
    void SetUp() override {
        FrameRoutinesTest::SetUp();
        quillwriters::EffectRecord glow;
        glow.name = "Glow";
        glow.text = "glow";
        glow.options = 0x100;
        glow.hasParameters = true;
        glow.parameterTypes = {0, 1};
        glow.parameterNames = {"amount", "radius"};
        const quillwriters::EffectRecord effects[] = {glow};
        // The application points into this block and does not copy it, so it is kept in a member
        // that lives until TearDown has cleared the pointer.
        effects_ = quillwriters::EffectsBlock(effects);
        app_.effects = effects_.data();
        app_.effectsSize = static_cast<uint32_t>(effects_.size());
    }
    void TearDown() override {
        // The effect object goes first, while the block it was made from and the application's
        // effect table are still there.
        ReleaseFrameEffect(&frame_);
        std::free(frame_.frameEffect);
        frame_.frameEffect = nullptr;
        app_.effects = nullptr;
        app_.effectsSize = 0;
        FrameRoutinesTest::TearDown();
    }
    // A frame effect block: the word, the parameter and the definition of
    // the table's effect 0 with amount 7 and radius 2.5.
    void Block(uint32_t word, uint32_t parameter) {
        // An effect object of an earlier block must not outlive it, or the next read would find
        // the old object instead of making one from the new definition.
        ReleaseFrameEffect(&frame_);
        std::free(frame_.frameEffect);
        // Six 32-bit words: the effect word, the parameter, then the definition with the effect's
        // index, the number of parameters and their two values. The second value holds the bits of
        // a float. TearDown and the next call release it with free.
        frame_.frameEffect = static_cast<uint8_t*>(std::calloc(1, 24));
        frame_.frameEffectSize = 24;
        StoreLE32(frame_.frameEffect, word);
        StoreLE32(frame_.frameEffect + 4, parameter);
        StoreLE32(frame_.frameEffect + 8, 0);
        StoreLE32(frame_.frameEffect + 12, 2);
        StoreLE32(frame_.frameEffect + 16, 7);
        const float radius = 2.5f;
        std::memcpy(frame_.frameEffect + 20, &radius, 4);
    }
    void NoBlock() {
        ReleaseFrameEffect(&frame_);
        std::free(frame_.frameEffect);
        frame_.frameEffect = nullptr;
        frame_.frameEffectSize = 0;
    }
    // A frame without a block reads as word 0 and parameter 0, so the table below can treat it
    // like a cleared one; whether the block exists is checked apart.
    uint32_t Word() const { return frame_.frameEffect ? LoadLE32(frame_.frameEffect) : 0; }
    uint32_t Parameter() const { return frame_.frameEffect ? LoadLE32(frame_.frameEffect + 4) : 0; }
    ValueRecord EffectParameter(std::u16string_view name) {
        return Expression(18, {quillwriters::StringToken(name, true)});
    }

    Bytes effects_;
};

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%X", v);
    return s;
}

// Actions 32, 35 and 36 on the frame's effect word and parameter, read back
// through expressions 16 and 17; neutral coefficients clear the whole word.
TEST_F(FrameEffectTest, InkTableOnTheFrame) {
    constexpr uint32_t kHigh = 0x20000000;   // a bit above the low 16, cleared only with the whole word
    // Action 35 gives transparency, and the parameter's top byte is opacity, 255 less the value:
    // 10 is stored as 0xF5, and 300 counts as 255 and gives 0. Bit 0x1000 says that the parameter
    // holds opacity and colour; without it, effect 1 keeps a level.
    const struct {
        const char* name;
        bool block;                 // the frame starts with an effect block
        uint32_t word, parameter;
        int16_t action;
        EventParameterFields argument;
        // A level counts double: 64 becomes opacity 255 - 128 = 0x7F. The other way, 0x40 is a
        // transparency of 191, halved to level 95, which reads back as 190.
        uint32_t wordAfter, parameterAfter;
        // Colours are given and read with red in the low byte but stored with red on top: 1193046
        // is 0x123456, is stored as 0x563412 and is read back as 0x123456.
        int32_t alpha, rgb;         // expressions 16 and 17
        bool redrawn;               // the frame's redraw flag
    } cases[] = {
        {"35: 128 on a frame without effect block", false, 0, 0, 35, Expr("128"), 0x1000, 0x7FFFFFFF, 128, 0xFFFFFF,
         true},
        {"35: 0 on a frame without effect block is neutral", false, 0, 0, 35, Expr("0"), 0, 0, 0, 0xFFFFFF, false},
        {"35: 300 is 255", true, 0, 0, 35, Expr("300"), 0x1000, 0x00FFFFFF, 255, 0xFFFFFF, true},
        {"35: 0 on semi-transparency clears", true, kHigh | 1, 64, 35, Expr("0"), 0, 0, 0, 0xFFFFFF, true},
        {"35: 10 on semi-transparency", true, kHigh | 1, 64, 35, Expr("10"), kHigh | 0x1000, 0xF5FFFFFF, 10,
         0xFFFFFF, true},
        {"35: 0 on a white tint clears", true, kHigh | 0x1000, 0x80FFFFFF, 35, Expr("0"), 0, 0, 0, 0xFFFFFF, true},
        {"35: 0 on a red tint keeps it", true, 0x1000, 0x80FF0000, 35, Expr("0"), 0x1000, 0xFFFF0000, 0, 0x0000FF,
         true},
        {"35: 0 on a white blend keeps it", true, 0x1009, 0x80FFFFFF, 35, Expr("0"), 0x1009, 0xFFFFFFFF, 0,
         0xFFFFFF, true},
        {"36: red on a frame without effect block", false, 0, 0, 36, U32(24, 0x0000FF), 0x1000, 0xFFFF0000, 0,
         0x0000FF, true},
        {"36: an expression on semi-transparency", true, 1, 64, 36, Expr("1193046"), 0x1000, 0x7F563412, 128,
         0x123456, true},
        {"36: white on level 0 clears", true, kHigh | 1, 0, 36, U32(24, 0xFFFFFF), 0, 0, 0, 0xFFFFFF, true},
        {"36: white on level 64 keeps the alpha", true, 1, 64, 36, U32(24, 0xFFFFFF), 0x1000, 0x7FFFFFFF, 128,
         0xFFFFFF, true},
        {"36: white on an opaque red tint clears", true, 0x1000, 0xFFFF0000, 36, U32(24, 0xFFFFFF), 0, 0, 0,
         0xFFFFFF, true},
        {"36: white on a blend keeps it", true, 9, 0, 36, U32(24, 0xFFFFFF), 0x1009, 0xFFFFFFFF, 0, 0xFFFFFF, true},
        {"36: the same colour again changes nothing", true, 0x1000, 0x80FF0000, 36, U32(24, 0x0000FF), 0x1000,
         0x80FF0000, 127, 0x0000FF, false},
        {"32: a blend by name carries the level", true, 1, 64, 32, InlineName(u"add"), 0x1009, 0x7FFFFFFF, 128,
         0xFFFFFF, true},
        {"32: semi-transparency by name carries the tint", true, 0x1000, 0x40FF0000, 32, InlineName(u"BLEND"), 1, 95,
         190, 0xFFFFFF, true},
        {"32: a blend by name without colour", false, 0, 0, 32, InlineName(u"Invert"), 2, 0, 0, 0xFFFFFF, true},
        {"32: an empty name is code 0 with the tint carried", true, 0x1009, 0x7FFFFFFF, 32, InlineName(u""), 0x1000,
         0x7FFFFFFF, 128, 0xFFFFFF, true},
        {"32: an unknown name changes nothing", true, 1, 64, 32, InlineName(u"Sparkle"), 1, 64, 128, 0xFFFFFF, false},
        {"32: effect 13 without its object carries its parameter", true, 13, 0x80FF0000, 32, InlineName(u"Sub"),
         0x100B, 0x80FF0000, 127, 0x0000FF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.block)
            Block(c.word, c.parameter);
        else
            NoBlock();
        // Cleared for each case, because the routines set it on a change and leave it alone
        // otherwise.
        frame_.alwaysIntermediate = 0;
        Act(c.action, {c.argument});
        EXPECT_EQ(Word(), c.wordAfter) << Hex(Word());
        EXPECT_EQ(Parameter(), c.parameterAfter) << Hex(Parameter());
        EXPECT_EQ(frame_.alwaysIntermediate, c.redrawn ? 1 : 0);
        // A change makes the block when the frame has none, while a request that alters nothing,
        // such as transparency 0 on a plain frame, must not make one.
        EXPECT_EQ(frame_.frameEffect != nullptr, c.block || c.redrawn);
        EXPECT_EQ(Int(16), c.alpha);
        EXPECT_EQ(Int(17), c.rgb);
        // No effect object was made for effects other than 13.
        EXPECT_EQ(frame_.effect, nullptr);
    }
}

// Effect 13: its object is made from the frame's definition when a
// coefficient or parameter is read or set, and takes the coefficients.
TEST_F(FrameEffectTest, EffectObjectMadeOnDemand) {
    Block(13, 0x80102030);
    frame_.alwaysIntermediate = 0;
    EXPECT_EQ(frame_.effect, nullptr);
    // Reading is enough to make the object; the answer is 255 - 0x80 = 127. It does not count as a
    // change, so the redraw flag stays 0.
    EXPECT_EQ(Int(16), 127);
    ASSERT_NE(frame_.effect, nullptr);
    CEffectEx* effect = frame_.effect;
    EXPECT_EQ(effect->GetRGBA(), 0x80102030u);
    EXPECT_EQ(effect->GetParamInt(0), 7);
    EXPECT_EQ(Int(17), 0x302010);
    EXPECT_EQ(frame_.alwaysIntermediate, 0);

    Act(35, {Expr("55")});
    Act(36, {U32(24, 0x0000FF)});
    // The coefficients go into the existing object: 255 - 55 = 0xC8 on top and red below. The
    // effect word stays 13, without the 0x1000 of the plain effects.
    EXPECT_EQ(frame_.effect, effect);
    EXPECT_EQ(effect->GetRGBA(), 0xC8FF0000u);
    EXPECT_EQ(Word(), 13u);
    EXPECT_EQ(frame_.alwaysIntermediate, 1);
    // White and opaque on an effect object is not neutral: effect 13 stays.
    Act(35, {Expr("0")});
    Act(36, {U32(24, 0xFFFFFF)});
    EXPECT_EQ(Word(), 13u);
    EXPECT_EQ(effect->GetRGBA(), 0xFFFFFFFFu);
    EXPECT_EQ(Int(16), 0);
    EXPECT_EQ(Int(17), 0xFFFFFF);

    // Parameters: set (an integer, a double to a float), read back, and an
    // unknown name.
    frame_.alwaysIntermediate = 0;
    // A name the effect does not have changes nothing and asks for no redraw. Names are compared
    // without regard to case, as "AMOUNT" below finds "amount".
    Act(33, {Expr("\"nothing\""), Expr("3")});
    EXPECT_EQ(frame_.alwaysIntermediate, 0);
    Act(33, {Expr("\"AMOUNT\""), Expr("5")});
    Act(33, {Expr("\"radius\""), Expr("0.5")});
    EXPECT_EQ(frame_.alwaysIntermediate, 1);
    EXPECT_EQ(effect->GetParamInt(0), 5);
    EXPECT_FLOAT_EQ(effect->GetParamFloat(1), 0.5f);
    const ValueRecord amount = EffectParameter(u"amount");
    EXPECT_EQ(amount.type, kValueInteger);
    EXPECT_EQ(amount.integer, 5);
    const ValueRecord radius = EffectParameter(u"radius");
    EXPECT_EQ(radius.type, kValueDouble);
    // 0.5 has an exact float form, so the way from double to float and back loses nothing.
    EXPECT_DOUBLE_EQ(radius.real, 0.5);
    const ValueRecord unknown = EffectParameter(u"nothing");
    EXPECT_EQ(unknown.type, kValueInteger);
    EXPECT_EQ(unknown.integer, 0);
    // An image that cannot be loaded leaves the parameter.
    frame_.alwaysIntermediate = 0;
    Act(34, {Expr("\"radius\""), InlineName(u"/nowhere/missing.bmp")});
    EXPECT_EQ(frame_.alwaysIntermediate, 0);
    EXPECT_FLOAT_EQ(effect->GetParamFloat(1), 0.5f);

    // A parameter set on a fresh effect 13 makes the object first; reading
    // the parameter of another effect answers 0 and makes none.
    Block(13, 0xFF000000);
    Act(33, {Expr("\"amount\""), Expr("9")});
    ASSERT_NE(frame_.effect, nullptr);
    EXPECT_EQ(frame_.effect->GetParamInt(0), 9);
    // The object made by setting a parameter still takes its colour from the block, just as one
    // made by reading does.
    EXPECT_EQ(frame_.effect->GetRGBA(), 0xFF000000u);
    Block(9, 0);
    EXPECT_EQ(EffectParameter(u"amount").integer, 0);
    EXPECT_EQ(frame_.effect, nullptr);
}

// Action 32 with effect 13: another name releases the object and keeps its
// colour; a shader by name gets a new object coloured with the colour
// carried over, which is also the effect's parameter.
TEST_F(FrameEffectTest, ChoosingEffectsByName) {
    Block(13, 0x80102030);
    ASSERT_NE(GetFrameShaderEffect(&frame_), nullptr);
    // The colour is set on the object alone, and the block still holds 0x80102030. The action must
    // carry the object's colour, which is why 0x40FFFFFF is expected afterwards.
    frame_.effect->SetRGBA(0x40FFFFFF);
    Act(32, {InlineName(u"Add")});
    EXPECT_EQ(frame_.effect, nullptr);
    EXPECT_EQ(Word(), 0x1009u);
    EXPECT_EQ(Parameter(), 0x40FFFFFFu);

    Block(1, 64);
    frame_.alwaysIntermediate = 0;
    Act(32, {InlineName(u"glow")});
    EXPECT_EQ(Word(), 13u);
    // Level 64 is carried as opacity 255 - 2 * 64 = 0x7F with white, both into the block and into
    // the new object.
    EXPECT_EQ(Parameter(), 0x7FFFFFFFu);
    ASSERT_NE(frame_.effect, nullptr);
    EXPECT_EQ(frame_.effect->GetRGBA(), 0x7FFFFFFFu);
    EXPECT_EQ(frame_.alwaysIntermediate, 1);
    EXPECT_EQ(Int(16), 128);
    Act(33, {Expr("\"radius\""), Expr("4")});
    EXPECT_EQ(EffectParameter(u"radius").real, 4.0);
    // The same shader again: a new object, the old one's colour carried.
    CEffectEx* first = frame_.effect;
    // Changes the colour of the object, 255 - 10 = 0xF5, so that the colour found after the next
    // choice can come from nowhere but this object.
    Act(35, {Expr("10")});
    Act(32, {InlineName(u"Glow")});
    ASSERT_NE(frame_.effect, nullptr);
    // Just the addresses are compared; the first object may be gone by now and must not be used.
    EXPECT_NE(frame_.effect, first);
    EXPECT_EQ(frame_.effect->GetRGBA(), 0xF5FFFFFFu);
    // The colour is carried over but the parameters are not: the radius of 4 set above is back at
    // 0.
    EXPECT_EQ(frame_.effect->GetParamFloat(1), 0.0f);
}

} // namespace
} // namespace enginetest
