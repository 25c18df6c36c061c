/*
 * Carries out the frame-level conditions, actions and expressions of the event program: changing
 * frames, scrolling, sizing, vertical sync, frame rate, saved positions and the effect drawn over
 * the frame. Conditions look at the run header, the background or the window and answer true or
 * false; expressions write to the current value. Many actions only leave a request in the run
 * header or the deferred call list, so the rest of the event still runs before the frame ends,
 * scrolls or is filled. Sizes, effects and sync are changed at once, and helpers keep the copies
 * in the run header and the frame record in step.
 */
#include "quillrun/events/frame_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/time.h"
#include "platform/window/window.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/events/create_routines.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/expression_arguments.h"
#include "quillrun/events/ink_levels.h"
#include "quillrun/events/ink_routines.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/positions.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeFrame = -3;
constexpr uint8_t kNegated = 0x01;
// Parameter codes of the frame's actions.
constexpr int16_t kParamColour = 24;        // a 32-bit colour
constexpr int16_t kParamFrameIndex = 26;    // a 16-bit index into the frame-handle table
// Jumps by number reach frames 1 to 4096.
constexpr int32_t kHighestFrameNumber = 4096;
constexpr uint16_t kNoFrameHandle = 0xFFFF;
// The display's margins outside the frame without run flag 0x4.
constexpr int32_t kMarginX = 480;
constexpr int32_t kMarginY = 300;
constexpr uint16_t kRunKeepDisplayInside = 0x4;
// The background masks' margins.
constexpr int32_t kMaskMarginX = 64;
constexpr int32_t kMaskMarginY = 16;
// The start-of-frame condition holds while the tick counter is below this, that is at ticks 0, 1
// and 2.
constexpr int32_t kStartTicks = 3;
constexpr uint16_t kDisplayModuleMode = 0x10;
constexpr uint16_t kOlderDisplayModule = 0x80;
// Nine 32-bit words, of which word 5 starts at byte 20.
constexpr size_t kModuleInfoSize = 36;
constexpr size_t kModuleVersionAt = 20;       // word 5 of the record
constexpr uint32_t kRenderModeVSyncOn = 3;
constexpr uint32_t kRenderModeVSyncOff = 2;
constexpr int16_t kRecorderPlayBack = 2;

// Zone corners are signed, so 0xFFFF has to come out as -1 and not as 65535.
int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }
bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }
// The negate flag turns the answer round: a true test gives true without the flag and false with
// it.
bool Answer(const EventItem& item, bool truth) { return truth != Negated(item); }

// --- parameters ---

// The n-th parameter's integer (doubles truncated); 0 for one that holds no expression.
int32_t IntegerOf(const EventItem& item, int n) {
    EventParameter p;
    if (!ParameterOf(item, n, &p) || !HoldsExpression(p)) return 0;
    return ValueToInt(EvaluateParameterValue(p.at));
}
// A colour: the 32-bit constant of code 24, else an expression's integer.
uint32_t ColourOf(const EventItem& item, int n) {
    EventParameter p;
    if (!ParameterOf(item, n, &p)) return 0;
    // A constant too short for its four bytes counts as 0.
    if (p.code() == kParamColour) return p.dataSize() >= 4 ? LoadLE32(p.data()) : 0;
    return static_cast<uint32_t>(IntegerOf(item, n));
}
// The terminated UTF-16 text in a parameter's data ("" without its
// terminator inside the record).
std::u16string InlineTextOf(const EventParameter& p) {
    std::u16string text;
    const uint8_t* d = p.data();
    // Needs two whole bytes per character, so an odd byte at the end of the data is not read.
    for (size_t at = 0; at + 2 <= p.dataSize(); at += 2) {
        const char16_t c = static_cast<char16_t>(LoadLE16(d + at));
        if (c == 0) return text;
        text.push_back(c);
    }
    return {};
}
// A file name: the inline text of code 63, else a string expression's text
// ("" for another value).
std::u16string FileNameOf(const EventItem& item, int n) {
    EventParameter p;
    if (!ParameterOf(item, n, &p)) return {};
    if (p.code() == kParamFileName2 || p.code() == kParamFileName) return InlineTextOf(p);
    if (!HoldsExpression(p)) return {};
    return EvaluateParameterString(p.at);
}

// --- the frame's state ---

ApplicationRecord* TopApplication() { return TopLevelApplication(CurrentApplication()); }

// A sub-application shares the display of the outermost application, so sync is asked and set on
// that one's window.
WindowContext* TopFrameWindow() {
    ApplicationRecord* top = TopApplication();
    return top ? top->frameWindowRecord : nullptr;
}

// Only records the request; the calling action returns normally. A later request replaces an
// earlier one. The target is written for a jump alone, so other codes leave the old value there.
void RequestEnd(int16_t code, int32_t target = 0) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    rh->endCode = code;
    if (code == kEndJump) rh->endTarget = target;
}

int32_t DisplayLeft(const RunHeader* rh) {
    // A scroll asked for but not yet carried out already counts, so an expression after a
    // centering action sees the new place. With scrollX 100 and a pending 200 the answer is 200.
    // Places left of the frame, down to -480, read as 0.
    const int32_t x = (rh->redrawRequests & kRedrawScroll) ? rh->pendingScrollX : rh->scrollX;
    return std::max(x, 0);
}
int32_t DisplayTop(const RunHeader* rh) {
    const int32_t y = (rh->redrawRequests & kRedrawScroll) ? rh->pendingScrollY : rh->scrollY;
    return std::max(y, 0);
}

// The background test of condition -5 and expression 9: 1 for an obstacle.
int32_t BackgroundAt(int32_t x, int32_t y) {
    const RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    // Event positions are relative to the frame and the test wants them relative to the scrolled
    // display: x 500 with scrollX 120 becomes 380. The subtraction is done in 64 bits because two
    // 32-bit extremes could overflow it.
    const int64_t wx = int64_t{x} - rh->scrollX, wy = int64_t{y} - rh->scrollY;
    return TestPointAgainstBackground(static_cast<int32_t>(wx), static_cast<int32_t>(wy), -1, 0) ? 1 : 0;
}
bool ZoneAt(int32_t x, int32_t y) {
    const RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    const int64_t wx = int64_t{x} - rh->scrollX, wy = int64_t{y} - rh->scrollY;
    return ZoneAtPoint(-1, static_cast<int32_t>(wx), static_cast<int32_t>(wy)) != nullptr;
}

// The tick right after a stamp.
bool TickAfter(const RunHeader* rh, int32_t stamp) { return int64_t{rh->tickCounter} == int64_t{stamp} + 1; }

// --- expression arguments ---

// The arguments of the current token (expression_arguments.h).
using Arguments = ExpressionArguments;

void AnswerInteger(int32_t i) { SetInteger(CurrentValue(), i); }

// --- the frame's sizes ---

// The frame surface made again at the frame's visible size; false (the old
// surface kept) when it cannot be made.
bool RebuildFrameSurface(ApplicationRecord* app, FrameRecord* frame) {
    WindowContext* window = app->frameWindowRecord;
    // Without a window there is no surface to make, which counts as success so that the caller
    // keeps the new size.
    if (!window) return true;
    cSurfaceHandle* old = window->screen;
    if (old) old->DropDeviceResources();
    cSurfaceHandle* surface = NewSurfaceHandle();
    if (!surface) return false;
    surface->Create(frame->visibleWidth, frame->visibleHeight, app->surfacePrototype);
    // Nothing that refers to the surface has been changed yet, so the old one is still in place
    // for the window and the frame when this gives up.
    if (!surface->IsValid()) {
        FreeSurfaceHandle(surface);
        return false;
    }
    surface->AddCallback(reinterpret_cast<SurfaceCallback>(&FrameSurfaceCallback), reinterpret_cast<uintptr_t>(app));
    if (app->shaderEffectInUse) surface->SetRenderScale(1.0f);
    if (Run().verticalBlank) surface->SetRenderMode(static_cast<uint32_t>(Run().screenModeCode) * 16 + 5);
    // When this frame draws in another window than the main one, the new surface takes the display
    // state of the main window's surface.
    WindowContext* main = MainWindowRecord();
    if (main && main != window && main->screen && main->screen->IsValid()) surface->CopyDisplayState(main->screen);
    // The window and the frame must both point at the new surface before the old one is freed at
    // the end.
    Window_SetLogicalScreen(window, surface);
    frame->surface = surface;
    if (!DisplayModuleInUse()) surface->Fill(frame->background & 0xFFFFFF);
    FitWindowToFrame();
    // Freed along with the change of surface and set to null, so that no pointer to the freed one
    // remains.
    FreeSurfaceHandle(app->effectsSurface);
    app->effectsSurface = nullptr;
    if (old != surface) FreeSurfaceHandle(old);
    return true;
}

// The planes the window's background mask has.
int32_t MaskPlanes(const WindowContext* window) {
    // A negative offset means that the mask lacks that plane; 0 is a valid offset.
    const BackgroundMask& m = window->mask;
    return (m.obstacleOffset >= 0 ? BGMASK_OBSTACLE : 0) | (m.platformOffset >= 0 ? BGMASK_PLATFORM : 0);
}

void RemakeBackgroundMask(ApplicationRecord* app, FrameRecord* frame) {
    WindowContext* window = app->frameWindowRecord;
    if (!window || !window->mask.planeBlock) return;
    // Read before the mask is freed, because the mask itself is what tells which planes it has.
    const int32_t planes = MaskPlanes(window);
    BgMask_Free(window);
    // With the flag the mask covers the margins around the whole frame: a 640 by 480 frame gets
    // the rectangle from -64, -16 to 704, 496. Otherwise BgMask_Create is given the margins alone.
    if (frame->flags & kFrameMasksOutside)
        BgMask_Resize(window, -kMaskMarginX, -kMaskMarginY, frame->width + kMaskMarginX, frame->height + kMaskMarginY,
                      planes);
    else
        BgMask_Create(window, kMaskMarginX, kMaskMarginY, planes);
}

// The frame's virtual size on one axis (its rectangle's extent).
int32_t FrameVirtual(const FrameRecord* frame, bool horizontal) {
    const FrameRect& v = frame->virtualRect;
    return horizontal ? v.right - v.left : v.bottom - v.top;
}

void SetVirtualSize(int32_t value, bool horizontal) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !frame) return;
    // Bounded before the comparison, so a value beyond the limit changes nothing when the size is
    // already at the limit.
    const int32_t size = BoundedVirtualSize(value);
    if (size == FrameVirtual(frame, horizontal)) return;
    if (horizontal) {
        rh->virtualWidth = size;
        // The rectangle's left edge stays and the right one moves, while the activity area runs
        // from the size itself: left 0 and size 1000 give right 1000 and an activity limit of
        // 1480.
        frame->virtualRect.right = static_cast<int32_t>(int64_t{frame->virtualRect.left} + size);
        rh->activityArea.right = size + kMarginX;
    } else {
        rh->virtualHeight = size;
        frame->virtualRect.bottom = static_cast<int32_t>(int64_t{frame->virtualRect.top} + size);
        rh->activityArea.bottom = size + kMarginY;
    }
}

// Sets one axis of the frame and brings along what depends on it. From 640 for frame, visible and
// virtual size, a value of 320 takes all three to 320 and rebuilds the surface. Growing back to
// 640 raises the frame and virtual sizes, while the visible size stays at 320, since it is only
// ever reduced here.
void SetFrameSize(int32_t value, bool horizontal) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!app || !rh || !frame) return;
    const int32_t size = std::clamp(value, 1, kVirtualSizeLimit);
    // References into the frame record, so an assignment below is at once seen by
    // RebuildFrameSurface, which reads the visible size from the record.
    int32_t& frameSize = horizontal ? frame->width : frame->height;
    int32_t& visible = horizontal ? frame->visibleWidth : frame->visibleHeight;
    // Kept from before the change, since the test against the virtual size further down needs the
    // former frame size.
    const int32_t old = frameSize;
    frameSize = size;
    (horizontal ? rh->frameWidth : rh->frameHeight) = size;
    if (size < visible) {
        const int32_t oldVisible = visible;
        visible = size;
        if (!(frame->flags & kFrameNoSurface) && !RebuildFrameSurface(app, frame)) {
            // The old surface stays, and its size with it.
            visible = oldVisible;
        }
        (horizontal ? rh->visibleWidth : rh->visibleHeight) = visible;
    }
    // The virtual size follows only where it was equal to the old frame size. One set apart, such
    // as 2000 for a frame of 640, is left alone.
    if (old == FrameVirtual(frame, horizontal)) SetVirtualSize(size, horizontal);
    RemakeBackgroundMask(app, frame);
    // The layers' backdrop grids are dropped after the size has changed, and a full redraw of the
    // background is asked for.
    for (int32_t i = 0; frame->layers && i < frame->layerCount; ++i) FreeBackdropGrid(&frame->layers[i]);
    rh->redrawRequests |= kRedrawBackground | kRedrawBackgroundFull;
}

// --- vertical synchronisation ---

void SetVerticalSync(bool on) {
    WindowContext* window = TopFrameWindow();
    if (!window) return;
    // Command 9 reads the window's flags and command 10 writes them. The flags read are passed
    // back with just the one bit changed, so the others keep their values.
    const auto flags = static_cast<uint32_t>(Window_InitSprites(window, 9, 0, 0));
    // Already as wanted: the frame's effect surface is not thrown away for nothing.
    if (((flags & WINDOW_VBLANK_WAIT) != 0) == on) return;
    Run().verticalBlank = on;
    Window_InitSprites(window, 10, on ? (flags | WINDOW_VBLANK_WAIT) : (flags & ~uint32_t{WINDOW_VBLANK_WAIT}), 0);
    FrameRecord* frame = CurrentFrame();
    if (frame && frame->surface) {
        // The effect surface goes before the frame surface changes its render mode.
        FreeFrameEffectSurface(frame);
        frame->surface->SetRenderMode(on ? kRenderModeVSyncOn : kRenderModeVSyncOff);
    }
}

// --- positions ---

// Records the name (a heap copy the run header owns; an empty name leaves
// none, so that the position code asks for a file) and the number.
void RecordPositionRequest(const EventItem& action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // Both parameters are evaluated before the old name is freed, so the request is replaced only
    // once its new values are known.
    const std::u16string name = FileNameOf(action, 0);
    const int32_t number = IntegerOf(action, 1);
    std::free(rh->positionFileName);
    rh->positionFileName = nullptr;
    void* copy = nullptr;
    // One character more for the terminator: an eight-letter name takes 18 bytes. When the
    // allocation fails the name stays null, just as for an empty one.
    if (!name.empty() && TryMalloc(sizeof(char16_t) * (name.size() + 1), &copy)) {
        std::memcpy(copy, name.c_str(), sizeof(char16_t) * (name.size() + 1));
        rh->positionFileName = static_cast<char16_t*>(copy);
    }
    // A negative number keeps its bits: -1 is stored as 0xFFFFFFFF.
    rh->positionKey = static_cast<uint32_t>(number);
}

} // namespace

// --- shared rules ---

uint32_t FrameRateTimerPeriod(uint32_t rate) {
    // Half the length of a frame in whole milliseconds: 10 for a rate of 50, 8 for 60. Rates up to
    // 10 share the value 50, which also keeps a rate of 0 out of the division.
    if (rate <= 10) return 50;
    // Above a rate of 500 the division gives 0, so the period is held at 1.
    return std::max<uint32_t>(1000 / (2 * rate), 1);
}

int32_t MeasuredFrameRate(const RunHeader* rh, uint32_t applicationRate) {
    // Added up in 64 bits so that large entries cannot overflow the sum.
    int64_t sum = 0;
    for (int32_t d : rh->tickRing) sum += d;
    // While the ring holds no durations the set rate stands in, and the division by zero below is
    // avoided.
    if (sum <= 0) return static_cast<int32_t>(applicationRate);
    // A sum of 200 gives 50 and one of 166 gives 60; a sum over 10000 gives 0.
    return static_cast<int32_t>(10000 / sum);
}

int32_t BoundedVirtualSize(int32_t value) {
    // Seen as unsigned, a negative value is very large and ends at the upper limit, while 0 stays
    // 0. SetFrameSize clamps differently and turns both into 1.
    const auto u = static_cast<uint32_t>(value);
    return u > static_cast<uint32_t>(kVirtualSizeLimit) ? kVirtualSizeLimit : static_cast<int32_t>(u);
}

void SetDisplayCenter(int32_t x, int32_t y, int32_t layer, int32_t axes) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh) return;
    // From the centre to the left edge: x 1000 with a visible width of 640 gives 680.
    float f = static_cast<float>(int64_t{x} - rh->visibleWidth / 2);
    float e = static_cast<float>(int64_t{y} - rh->visibleHeight / 2);
    if (frame && frame->layers && layer >= 0 && layer < frame->layerCount) {
        const LayerValues& values = frame->layers[layer].values;
        // A layer with a coefficient above 1 moves faster than the frame, so the distance still to
        // scroll is divided by it. With the edge at 680, scrollX 100 and a coefficient of 2 the
        // result is (680 - 100) / 2 + 100 = 390.
        if (values.xCoefficient > 1.0f)
            f = (f - static_cast<float>(rh->scrollX)) / values.xCoefficient + static_cast<float>(rh->scrollX);
        if (values.yCoefficient > 1.0f)
            e = (e - static_cast<float>(rh->scrollY)) / values.yCoefficient + static_cast<float>(rh->scrollY);
    }
    // The upper bound is the largest float below 2 to the power of 31. With both bounds applied
    // the result fits a 32-bit scroll position.
    const auto truncated = [](float v) {
        return static_cast<int64_t>(std::clamp(v, -2147483648.0f, 2147483520.0f));
    };
    int64_t h = truncated(f), l = truncated(e);
    const int64_t vw = rh->virtualWidth, vh = rh->virtualHeight;
    const int64_t dw = rh->visibleWidth, dh = rh->visibleHeight;
    // The display stays within the virtual frame: for a width of 1000 and a display of 640, an
    // edge at 500 is moved to 360. When the display is wider than the frame the edge is 0.
    if (rh->runFlags & kRunKeepDisplayInside) {
        h = std::max<int64_t>(h, 0);
        if (vw < dw + h) h = std::max<int64_t>(vw - dw, 0);
        l = std::max<int64_t>(l, 0);
        if (vh < dh + l) l = std::max<int64_t>(vh - dh, 0);
    } else {
        // The display may go past the frame by the margins: for the same 1000 and 640 the edge may
        // lie between -480 and 840. The right limit is applied last and wins when the two
        // conflict.
        h = std::max<int64_t>(h, -kMarginX);
        if (h + dw > vw + kMarginX) h = vw + kMarginX - dw;
        l = std::max<int64_t>(l, -kMarginY);
        if (l + dh > vh + kMarginY) l = vh + kMarginY - dh;
    }
    // The axes mask decides which result counts, so the value computed for the other axis is
    // dropped. The scroll position itself is not changed here, only the pending one, and an edge
    // that is already in place asks for nothing.
    if ((axes & kCenterHorizontal) && h != rh->scrollX) {
        rh->pendingScrollX = static_cast<int32_t>(h);
        rh->redrawRequests |= kRedrawScroll;
    }
    if ((axes & kCenterVertical) && l != rh->scrollY) {
        rh->pendingScrollY = static_cast<int32_t>(l);
        rh->redrawRequests |= kRedrawScroll;
    }
}

void FillBackgroundOp(DeferredCall* call) {
    WindowContext* window = CurrentRunHeader() ? CurrentRunHeader()->frameWindowRecord : nullptr;
    if (!window) return;
    // The rectangle is read when the fill runs and not when the action queued it, so a change of
    // size in between is taken into account.
    SurfaceRect r{};
    Window_GetLogicalRect(window, &r);
    Window_FillRect(window, r.left, r.top, r.right, r.bottom, static_cast<uint32_t>(call->argument) & 0xFFFFFF);
}

void FillZoneOp(DeferredCall* call) {
    WindowContext* window = CurrentRunHeader() ? CurrentRunHeader()->frameWindowRecord : nullptr;
    if (!window) return;
    // The four values are left, top, right and bottom, in the order ActFillZone queues them. The
    // mask takes off the colour's top byte.
    Window_FillRect(window, static_cast<int32_t>(call->values[0]), static_cast<int32_t>(call->values[1]),
                    static_cast<int32_t>(call->values[2]), static_cast<int32_t>(call->values[3]),
                    static_cast<uint32_t>(call->argument) & 0xFFFFFF);
}

// --- conditions ---

bool CndStartOfFrame(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return rh && rh->tickCounter < kStartTicks;
}
// Held as true in both forms: the event's own list or the tested group already says that the frame
// is ending.
bool CndEndOfFrame(EventItem, ObjectRecord*) { return true; }
bool CndEndOfApplication(EventItem, ObjectRecord*) { return true; }
// Unlike the end of the frame, the end of the application holds only when it raises the event,
// never when polled.
bool CndEndOfApplicationPolled(EventItem, ObjectRecord*) { return false; }

bool CndBackgroundAt(EventItem c, ObjectRecord*) {
    const int32_t x = IntegerOf(c, 0), y = IntegerOf(c, 1);
    return Answer(c, BackgroundAt(x, y) != 0);
}

bool CndZoneAt(EventItem c, ObjectRecord*) {
    const int32_t x = IntegerOf(c, 0), y = IntegerOf(c, 1);
    return Answer(c, ZoneAt(x, y));
}

bool CndVSyncOn(EventItem c, ObjectRecord*) {
    WindowContext* window = TopFrameWindow();
    // Asks the window for its present flags and not a stored setting. Without a window sync counts
    // as off, so the negated condition holds.
    const bool on = window && (Window_InitSprites(window, 9, 0, 0) & WINDOW_VBLANK_WAIT) != 0;
    return Answer(c, on);
}

bool CndResumed(EventItem, ObjectRecord*) { return true; }
bool CndResumedPolled(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    // True for a single tick: resumed at tick 100, the polled form holds at 101 and no longer at
    // 102.
    return rh && TickAfter(rh, rh->resumeTick);
}
bool CndPositionLoaded(EventItem c, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    // The same one-tick test serves the trigger and the polled form, here with the negate flag
    // applied.
    return Answer(c, rh && TickAfter(rh, rh->lastLoadTick));
}
bool CndPositionSaved(EventItem c, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return Answer(c, rh && TickAfter(rh, rh->lastSaveTick));
}

// --- actions: end requests ---

void ActNextFrame(EventItem) { RequestEnd(kEndNextFrame); }
void ActPreviousFrame(EventItem) { RequestEnd(kEndPreviousFrame); }
void ActPauseApplication(EventItem) { RequestEnd(kEndPause); }
void ActRestartApplication(EventItem) { RequestEnd(kEndRestartApplication); }
void ActRestartFrame(EventItem) { RequestEnd(kEndRestartFrame); }

void ActJumpToFrame(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p)) return;
    // A fixed choice of frame is stored as an index into the handle table, while a computed one is
    // an expression counting frames from 1. Both end in the same request.
    if (p.code() == kParamFrameIndex) {
        const ApplicationRecord* app = CurrentApplication();
        if (!app || !app->frameHandles || p.dataSize() < 2) return;
        const uint16_t index = LoadLE16(p.data());
        // The index comes from the event data, so it is checked against the table, and then the
        // entry itself must name a frame. A jump that fails a check is ignored and the frame goes
        // on.
        if (index == kNoFrameHandle || index >= app->frameHandleCount) return;
        if (app->frameHandles[index] == kNoFrameHandle) return;
        RequestEnd(kEndJump, index);
        return;
    }
    const int32_t n = IntegerOf(action, 0);
    if (n < 1 || n > kHighestFrameNumber) return;
    // The flag bit tells a frame number from a handle index in the shared target field. Frame 5 is
    // stored as 4 with the flag.
    RequestEnd(kEndJump, (n - 1) | kJumpToFrameNumber);
}

// --- actions: the display ---

void ActCenterDisplay(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p) || p.dataSize() < kPositionSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0, layer = -1;
    // The position may name a layer, which SetDisplayCenter then allows for; -1 stays when it
    // names none. A position that cannot be worked out leaves the display where it is.
    if (!EvaluatePositionParam(p.data(), 0, &x, &y, &direction, &more, &layer)) return;
    SetDisplayCenter(x, y, layer, kCenterBoth);
}
// The 0 for the other axis is only a filler, as the axes argument keeps it from being used. Layer
// -1 means no correction for a layer's coefficient.
void ActCenterDisplayX(EventItem action) { SetDisplayCenter(IntegerOf(action, 0), 0, -1, kCenterHorizontal); }
void ActCenterDisplayY(EventItem action) { SetDisplayCenter(0, IntegerOf(action, 0), -1, kCenterVertical); }

void ActClearBackground(EventItem action) {
    // The colour is worked out now and only the fill is put off, so later changes to values in the
    // expression do not alter it.
    const uint32_t colour = ColourOf(action, 0);
    AddDeferredCall(FillBackgroundOp, static_cast<intptr_t>(colour), 0, 0, 0, 0, 0);
}

void ActFillZone(EventItem action) {
    EventParameter p;
    // Four 16-bit corners need eight bytes of data.
    if (!ParameterOf(action, 0, &p) || p.dataSize() < 8) return;
    const uint8_t* d = p.data();
    const uint32_t colour = ColourOf(action, 1);
    AddDeferredCall(FillZoneOp, static_cast<intptr_t>(colour), S16(d), S16(d + 2), S16(d + 4), S16(d + 6), 0);
}

void ActFullScreen(EventItem) {
    const ApplicationRecord* app = CurrentApplication();
    // A sub-application cannot switch the mode, and asking for the mode already in use does
    // nothing.
    if (!app || app->parent || IsFullScreen()) return;
    // The shell's services are optional pointers; without one the action has no effect.
    if (WindowShell().EnterFullScreen) WindowShell().EnterFullScreen(0);
}

void ActWindowMode(EventItem) {
    const ApplicationRecord* app = CurrentApplication();
    if (!app || app->parent || !IsFullScreen()) return;
    if (WindowShell().LeaveFullScreen) WindowShell().LeaveFullScreen();
}

void ActSetFrameRate(EventItem action) {
    // Changes the rate without a jump in the elapsed frame count, by moving the start time. After
    // 100 frames a new rate of 60 needs a start 1667 ms back: 1667 * 60 / 1000 is 100, while the
    // rounded-down 1666 would give 99. Rates outside 1 to 1000 are ignored.
    const int32_t rate = IntegerOf(action, 0);
    ApplicationRecord* app = CurrentApplication();
    ApplicationRecord* top = TopApplication();
    if (rate < 1 || rate > 1000 || !app || !top) return;
    // The frames counted since the start time (the count before it stays).
    const int64_t frames = static_cast<uint32_t>(GetElapsedFrames()) - app->framesBeforeStart;
    RunHeader* rh = CurrentRunHeader();
    // Has to be taken before the rate and the start time change, because the clock correction
    // below is the difference between the old and the new period start.
    const uint32_t lastStart = rh ? FramePeriodStart(app, rh->lastElapsed) : 0;
    // The period the run asked for last is the one released.
    if (Run().timerPeriod) plat::EndTimerPeriod(Run().timerPeriod);
    // The rate belongs to the top-level application, so a sub-application's action changes it for
    // the whole run.
    top->header.frameRate = static_cast<uint32_t>(rate);
    // The frames counted so far take as long at the new rate, rounded up so
    // that the elapsed count goes on from where it was.
    app->frameStartTime = plat::NowMs() - static_cast<uint32_t>((frames * 1000 + rate - 1) / rate);
    // The frame clock of a run paced by periods (see TickClock) follows where
    // the last count's period now begins: the tick keeps its reading.
    if (rh && !app->parent) rh->clockBase += FramePeriodStart(app, rh->lastElapsed) - lastStart;
    // Remembered so that the next change can release exactly the period requested here; each
    // request has to be ended with the same value.
    Run().timerPeriod = FrameRateTimerPeriod(top->header.frameRate);
    plat::BeginTimerPeriod(Run().timerPeriod);
    if (rh) rh->timeBase = rate;
}

void ActPauseUntilKey(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(action, 0, &p) || p.dataSize() < 2) return;
    // The key is stored with the pause request, so both must be set in the same action.
    rh->pauseKey = LoadLE16(p.data());
    RequestEnd(kEndPause);
}

void ActPauseUntilAnyKey(EventItem) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // -1 stands for any key, in place of the key code that ActPauseUntilKey stores.
    rh->pauseKey = -1;
    // Starts at 0 while a joystick button is held, so that a button already down can be told from
    // one pressed during the pause.
    rh->joystickReleased = AnyJoystickButtonDown() ? 0 : 1;
    RequestEnd(kEndPause);
}

void ActVSyncOn(EventItem) { SetVerticalSync(true); }
void ActVSyncOff(EventItem) { SetVerticalSync(false); }

void ActSetVirtualWidth(EventItem action) { SetVirtualSize(IntegerOf(action, 0), true); }
void ActSetVirtualHeight(EventItem action) { SetVirtualSize(IntegerOf(action, 0), false); }
void ActSetFrameWidth(EventItem action) { SetFrameSize(IntegerOf(action, 0), true); }
void ActSetFrameHeight(EventItem action) { SetFrameSize(IntegerOf(action, 0), false); }

void ActSetBackgroundColor(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !frame) return;
    frame->background = ColourOf(action, 0);
    rh->redrawRequests |= kRedrawBackground;
    // A frame that has no surface of its own also gets the main window invalidated; the null
    // rectangle means all of it.
    if (frame->flags & kFrameNoSurface)
        if (plat::WindowHandle main = MainWindow()) plat::InvalidateRect(main, nullptr, false);
}

void ActDeleteBackdropsAt(EventItem action) {
    const RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    const int32_t layer = IntegerOf(action, 0);
    // Taken from frame to display coordinates, as in BackgroundAt. The layer parameter counts from
    // 1 and is turned into an index below.
    const int64_t x = int64_t{IntegerOf(action, 1)} - rh->scrollX;
    const int64_t y = int64_t{IntegerOf(action, 2)} - rh->scrollY;
    const int32_t fine = IntegerOf(action, 3);
    DeleteBackdropsAtPoint(IndexFromOne(layer), static_cast<int32_t>(x), static_cast<int32_t>(y), fine);
}

void ActDeleteLayerBackdrops(EventItem action) {
    EventParameter p;
    // Tested here and not left to IntegerOf, because the value's type is needed: IntegerOf would
    // turn a string into a number and so name a layer.
    if (!ParameterOf(action, 0, &p) || !HoldsExpression(p)) return;
    const ValueRecord* v = EvaluateParameterValue(p.at);
    // A string names no layer.
    const int32_t layer = v->type == kValuePointer ? -1 : IndexFromOne(ValueToInt(v));
    DeleteLayerBackdrops(layer);
}

// --- actions: positions and playback ---

void ActSavePosition(EventItem action) {
    RecordPositionRequest(action);
    // Saving sets a request of its own and leaves the end code alone, while both loading actions
    // work through an end request.
    if (RunHeader* rh = CurrentRunHeader()) rh->saveRequest = 8;
}
void ActLoadPosition(EventItem action) {
    RecordPositionRequest(action);
    RequestEnd(kEndLoadPositionNow);
}
void ActLoadPositionQuery(EventItem action) {
    RecordPositionRequest(action);
    RequestEnd(kEndLoadPositionAsk);
}

void ActPlayRecordedInput(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    // One recording object per run: with one already there the action does nothing.
    if (!rh || rh->recording) return;
    const std::u16string name = FileNameOf(action, 0);
    InputRecording* recording = CreateInputRecording(rh, nullptr);
    if (!recording) return;
    rh->recording = recording;
    SetInputRecordFile(recording, name.c_str());
    // Playback starts only when the file was read; otherwise the recorder's mode stays as it was.
    if (LoadInputRecording(recording)) rh->recorderMode = kRecorderPlayBack;
}

// --- the frame's effect ---

namespace {

// The frame's effect word and parameter (none without an effect block).
ink::Ink FrameInk(const FrameRecord* frame) {
    // A block shorter than the record counts as none, so the two 32-bit words, at bytes 0 and 4,
    // can be read below.
    if (!frame || !frame->frameEffect || frame->frameEffectSize < kFrameEffectRecordSize) return {};
    return {LoadLE32(frame->frameEffect), LoadLE32(frame->frameEffect + 4)};
}
// Stores them, the frame given an effect block when it has none; false
// without memory.
bool StoreFrameInk(FrameRecord* frame, const ink::Ink& value) {
    uint8_t* block = MakeFrameEffectRecord(frame);
    if (!block) return false;
    StoreLE32(block, value.word);
    StoreLE32(block + 4, static_cast<uint32_t>(value.parameter));
    return true;
}
// The frame's effect object for effect 13, made from the frame's
// definition when it has none yet; else null.
CEffectEx* FrameEffectObject(FrameRecord* frame) {
    return ink::CodeOf(FrameInk(frame).word) == ink::kEffectObject ? GetFrameShaderEffect(frame) : nullptr;
}
// The frame draws its effect again: its intermediate surface is made or
// freed as the effect now needs at the next drawing.
void MarkFrameEffectChanged(FrameRecord* frame) { frame->alwaysIntermediate = 1; }

// No effect left: code 0 with the tint 0xFFFFFFFF (white, opaque). A
// semi-transparent effect given the alpha coefficient 0, or alpha 255 with
// white, ends there too.
bool NeutralInk(const ink::Ink& value) {
    // Both parts count: code 0 with a tint other than white still changes the picture and must be
    // kept.
    return ink::CodeOf(value.word) == ink::kNone && static_cast<uint32_t>(value.parameter) == 0xFFFFFFFFu;
}

// A coefficient change of the ink rules on the frame's effect; a neutral
// result clears the effect word and parameter whole. The effect object
// passes its colour along and takes it back.
template <typename Change> void ChangeFrameCoefficient(FrameRecord* frame, Change&& change) {
    const ink::Ink before = FrameInk(frame);
    // Changed on a copy, so the result can be compared with the former state and nothing is stored
    // or redrawn when they are equal.
    ink::Ink value = before;
    CEffectEx* effect = FrameEffectObject(frame);
    const uint32_t colourBefore = effect ? effect->GetRGBA() : 0;
    uint32_t colour = colourBefore;
    // The null pointer tells the rule that there is no effect object, so it works on the word and
    // parameter alone; with an object the rule also gets its colour to change.
    change(value, effect ? &colour : nullptr);
    if (NeutralInk(value)) value = {};
    bool changed = false;
    if (effect && colour != colourBefore) {
        effect->SetRGBA(colour);
        changed = true;
    }
    // A failed store does not count as a change, so without memory the frame is not marked for its
    // sake.
    if ((value.word != before.word || value.parameter != before.parameter) && StoreFrameInk(frame, value))
        changed = true;
    if (changed) MarkFrameEffectChanged(frame);
}

} // namespace

void ActSetFrameEffect(EventItem action) {
    FrameRecord* frame = CurrentFrame();
    EventParameter p;
    if (!frame || !ParameterOf(action, 0, &p)) return;
    const std::u16string name = InlineTextOf(p);
    uint32_t code = 0;
    CEffectEx* created = nullptr;
    // An unknown name leaves the present effect as it is. On success this routine owns the created
    // effect object and must either give it to the frame or delete it.
    if (!EffectCodeByName(CurrentApplication(), name.c_str(), &code, &created)) return;
    // Makes sure of the block before the old effect is released. Without memory the new object is
    // deleted and the frame keeps what it had.
    if (!MakeFrameEffectRecord(frame)) {
        DeleteEffect(created);
        return;
    }
    ink::Ink value = FrameInk(frame);
    // The colour carried over; effect 13 without its object yet carries its
    // parameter, the colour the object would be made with.
    int64_t colour = ink::kNoColour;
    if (ink::CodeOf(value.word) == ink::kEffectObject) {
        // Read before ReleaseFrameEffect, while the old object is still there. The step through
        // uint32_t keeps a colour with its top bit set positive: 0xFF000000 stays 4278190080.
        colour = frame->effect ? int64_t{frame->effect->GetRGBA()} : int64_t{static_cast<uint32_t>(value.parameter)};
    } else {
        colour = ink::ColourCarriedOver(value, nullptr);
    }
    ReleaseFrameEffect(frame);
    ink::SetNamedCode(value, code, colour);
    // Only this code uses an object, which the frame then owns; for the other codes the created
    // one is deleted.
    if (ink::CodeOf(code) == ink::kEffectObject) {
        // The parameter of effect 13 is the effect object's colour; the
        // object is the frame's own field.
        value.parameter = ink::ColourForEffectObject(colour);
        frame->effect = created;
        if (created) created->SetRGBA(ink::ColourForEffectObject(colour));
    } else {
        DeleteEffect(created);
    }
    StoreFrameInk(frame, value);
    MarkFrameEffectChanged(frame);
}

void ActSetFrameEffectParameter(EventItem action) {
    FrameRecord* frame = CurrentFrame();
    EventParameter name, value;
    if (!frame || !ParameterOf(action, 0, &name) || !ParameterOf(action, 1, &value)) return;
    // Without effect 13 the object passed is null. The frame is marked only when the call reports
    // that the parameter was set.
    if (SetEffectParameterFromEvent(FrameEffectObject(frame), name, value)) MarkFrameEffectChanged(frame);
}

void ActSetFrameEffectImage(EventItem action) {
    FrameRecord* frame = CurrentFrame();
    EventParameter name, file;
    if (!frame || !ParameterOf(action, 0, &name) || !ParameterOf(action, 1, &file)) return;
    if (SetEffectImageFromEvent(FrameEffectObject(frame), name, file)) MarkFrameEffectChanged(frame);
}

void ActSetFrameAlpha(EventItem action) {
    FrameRecord* frame = CurrentFrame();
    if (!frame) return;
    const int32_t value = IntegerOf(action, 0);
    ChangeFrameCoefficient(frame, [&](ink::Ink& v, uint32_t* colour) { ink::SetAlphaCoefficient(v, value, colour); });
}

void ActSetFrameRgb(EventItem action) {
    FrameRecord* frame = CurrentFrame();
    if (!frame) return;
    const uint32_t windowsColour = ColourOf(action, 0);
    ChangeFrameCoefficient(frame,
                           [&](ink::Ink& v, uint32_t* colour) { ink::SetRgbCoefficient(v, windowsColour, colour); });
}

// --- expressions ---

void ExpFrameNumber() {
    const ApplicationRecord* app = CurrentApplication();
    AnswerInteger(app ? app->currentFrameIndex : 0);
}
void ExpFrameNumber1() {
    const ApplicationRecord* app = CurrentApplication();
    // The index counts from 0 and this answer from 1, so the first frame gives 1, as does a call
    // without an application.
    AnswerInteger(app ? app->currentFrameIndex + 1 : 1);
}
void ExpPlayerCount() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? rh->playerCount : 0);
}
void ExpDisplayLeft() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? DisplayLeft(rh) : 0);
}
void ExpDisplayTop() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? DisplayTop(rh) : 0);
}
void ExpDisplayRight() {
    const RunHeader* rh = CurrentRunHeader();
    // Stops at the frame's virtual edge: left 700 plus a visible 640 would be 1340, but a width of
    // 1000 gives 1000. The sum is made in 64 bits so that it cannot overflow.
    AnswerInteger(rh ? static_cast<int32_t>(std::min<int64_t>(rh->virtualWidth, int64_t{DisplayLeft(rh)} + rh->visibleWidth))
                     : 0);
}
void ExpDisplayBottom() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? static_cast<int32_t>(std::min<int64_t>(rh->virtualHeight, int64_t{DisplayTop(rh)} + rh->visibleHeight))
                     : 0);
}
void ExpFrameWidth() {
    const FrameRecord* frame = CurrentFrame();
    AnswerInteger(frame ? frame->width : 0);
}
void ExpFrameHeight() {
    const FrameRecord* frame = CurrentFrame();
    AnswerInteger(frame ? frame->height : 0);
}
void ExpVirtualWidth() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? rh->virtualWidth : 0);
}
void ExpVirtualHeight() {
    const RunHeader* rh = CurrentRunHeader();
    AnswerInteger(rh ? rh->virtualHeight : 0);
}
void ExpBackgroundColor() {
    const FrameRecord* frame = CurrentFrame();
    AnswerInteger(frame ? static_cast<int32_t>(frame->background) : 0);
}

void ExpBackgroundAt() {
    Arguments arguments;
    // Two statements and not two calls inside one argument list, because C++ leaves the order of
    // those open and the arguments must be read in turn.
    const int32_t x = arguments.NextInt();
    const int32_t y = arguments.NextInt();
    // A zone is looked for first and answers 2 even where an obstacle lies too; otherwise the
    // answer is 1 for an obstacle and 0 for none.
    AnswerInteger(ZoneAt(x, y) ? 2 : BackgroundAt(x, y));
}

void ExpFrameRate() {
    const RunHeader* rh = CurrentRunHeader();
    const ApplicationRecord* top = TopApplication();
    AnswerInteger(rh ? MeasuredFrameRate(rh, top ? top->header.frameRate : 0) : 0);
}

void ExpDisplayMode() {
    const uint16_t mode = ScreenModeWord();
    // The older flag counts only together with the module flag: 0x90 gives 4, 0x10 gives 8, and
    // 0x80 alone gives 1.
    AnswerInteger(!(mode & kDisplayModuleMode) ? 1 : (mode & kOlderDisplayModule) ? 4 : 8);
}

void ExpDisplayVersion() {
    int32_t version = 0;
    const RunHeader* rh = CurrentRunHeader();
    WindowContext* window = rh ? rh->frameWindowRecord : nullptr;
    if ((ScreenModeWord() & kDisplayModuleMode) && window && window->screen && window->screen->IsValid()) {
        uint8_t record[kModuleInfoSize] = {};
        window->screen->GetDisplayModuleInfo(record);
        // The lowest byte of the word is the minor part and the next one the major part: 9 and 5
        // give 905.
        version = record[kModuleVersionAt + 1] * 100 + record[kModuleVersionAt];
    }
    AnswerInteger(version);
}

// The frame effect's coefficients; effect 13 reads its object, made on demand.
void ExpFrameAlpha() {
    FrameRecord* frame = CurrentFrame();
    CEffectEx* effect = FrameEffectObject(frame);
    const uint32_t colour = effect ? effect->GetRGBA() : 0;
    // With effect 13 the coefficient comes from the object's colour; otherwise the null pointer
    // makes the rule use the stored word and parameter.
    AnswerInteger(ink::AlphaCoefficientOf(FrameInk(frame), effect ? &colour : nullptr));
}
void ExpFrameRgb() {
    FrameRecord* frame = CurrentFrame();
    CEffectEx* effect = FrameEffectObject(frame);
    const uint32_t colour = effect ? effect->GetRGBA() : 0;
    AnswerInteger(ink::RgbCoefficientOf(FrameInk(frame), effect ? &colour : nullptr));
}

void ExpFrameEffectParameter() {
    std::u16string name;
    {
        Arguments arguments;
        // Copied into a string of its own at once. The inner block then ends the argument reader,
        // so the token pointer is on the closing token before the answer is written.
        name = arguments.NextString();
    }
    AnswerEffectParameter(FrameEffectObject(CurrentFrame()), name, CurrentValue());
}

void InstallFrameRoutines() {
    // Conditions have negative numbers and take two routines, the trigger form first and the
    // polled form second. Where the test is the same in both, one routine is entered twice.
    SetRoutine(kTypeFrame, -1, CndStartOfFrame, CndStartOfFrame);
    SetRoutine(kTypeFrame, -2, CndEndOfFrame, CndEndOfFrame);
    // Number -3 is entered with a routine of its own instead of being left out, so its cell is
    // filled in both forms.
    SetRoutine(kTypeFrame, -3, CndNever, CndNever);
    SetRoutine(kTypeFrame, -4, CndEndOfApplication, CndEndOfApplicationPolled);
    SetRoutine(kTypeFrame, -5, CndBackgroundAt, CndBackgroundAt);
    SetRoutine(kTypeFrame, -6, CndZoneAt, CndZoneAt);
    SetRoutine(kTypeFrame, -7, CndVSyncOn, CndVSyncOn);
    SetRoutine(kTypeFrame, -8, CndResumed, CndResumedPolled);
    SetRoutine(kTypeFrame, -9, CndPositionLoaded, CndPositionLoaded);
    SetRoutine(kTypeFrame, -10, CndPositionSaved, CndPositionSaved);

    // Actions are numbered from 0. Numbers 4, 10 and 11 get no routine here, so the list must not
    // be closed up: the numbers are what the event program stores.
    SetRoutine(kTypeFrame, 0, ActNextFrame);
    SetRoutine(kTypeFrame, 1, ActPreviousFrame);
    SetRoutine(kTypeFrame, 2, ActJumpToFrame);
    SetRoutine(kTypeFrame, 3, ActPauseApplication);
    SetRoutine(kTypeFrame, 5, ActRestartApplication);
    SetRoutine(kTypeFrame, 6, ActRestartFrame);
    SetRoutine(kTypeFrame, 7, ActCenterDisplay);
    SetRoutine(kTypeFrame, 8, ActCenterDisplayX);
    SetRoutine(kTypeFrame, 9, ActCenterDisplayY);
    SetRoutine(kTypeFrame, 12, ActClearBackground);
    SetRoutine(kTypeFrame, 13, ActFillZone);
    SetRoutine(kTypeFrame, 14, ActFullScreen);
    SetRoutine(kTypeFrame, 15, ActWindowMode);
    SetRoutine(kTypeFrame, 16, ActSetFrameRate);
    SetRoutine(kTypeFrame, 17, ActPauseUntilKey);
    SetRoutine(kTypeFrame, 18, ActPauseUntilAnyKey);
    SetRoutine(kTypeFrame, 19, ActVSyncOn);
    SetRoutine(kTypeFrame, 20, ActVSyncOff);
    SetRoutine(kTypeFrame, 21, ActSetVirtualWidth);
    SetRoutine(kTypeFrame, 22, ActSetVirtualHeight);
    SetRoutine(kTypeFrame, 23, ActSetBackgroundColor);
    SetRoutine(kTypeFrame, 24, ActDeleteBackdropsAt);
    SetRoutine(kTypeFrame, 25, ActDeleteLayerBackdrops);
    SetRoutine(kTypeFrame, 26, ActSetFrameWidth);
    SetRoutine(kTypeFrame, 27, ActSetFrameHeight);
    SetRoutine(kTypeFrame, 28, ActSavePosition);
    SetRoutine(kTypeFrame, 29, ActLoadPosition);
    SetRoutine(kTypeFrame, 30, ActLoadPositionQuery);
    SetRoutine(kTypeFrame, 31, ActPlayRecordedInput);
    SetRoutine(kTypeFrame, 32, ActSetFrameEffect);
    SetRoutine(kTypeFrame, 33, ActSetFrameEffectParameter);
    SetRoutine(kTypeFrame, 34, ActSetFrameEffectImage);
    SetRoutine(kTypeFrame, 35, ActSetFrameAlpha);
    SetRoutine(kTypeFrame, 36, ActSetFrameRgb);

    // Expressions use the same numbers as the actions without a clash, because the function's
    // type, with no argument instead of an EventItem, selects another SetRoutine overload.
    SetRoutine(kTypeFrame, 0, ExpFrameNumber);
    SetRoutine(kTypeFrame, 1, ExpPlayerCount);
    SetRoutine(kTypeFrame, 2, ExpDisplayLeft);
    SetRoutine(kTypeFrame, 3, ExpDisplayRight);
    SetRoutine(kTypeFrame, 4, ExpDisplayTop);
    SetRoutine(kTypeFrame, 5, ExpDisplayBottom);
    SetRoutine(kTypeFrame, 6, ExpFrameWidth);
    SetRoutine(kTypeFrame, 7, ExpFrameHeight);
    SetRoutine(kTypeFrame, 8, ExpFrameNumber1);
    SetRoutine(kTypeFrame, 9, ExpBackgroundAt);
    SetRoutine(kTypeFrame, 10, ExpFrameRate);
    SetRoutine(kTypeFrame, 11, ExpVirtualWidth);
    SetRoutine(kTypeFrame, 12, ExpVirtualHeight);
    SetRoutine(kTypeFrame, 13, ExpBackgroundColor);
    SetRoutine(kTypeFrame, 14, ExpDisplayMode);
    SetRoutine(kTypeFrame, 15, ExpDisplayVersion);
    SetRoutine(kTypeFrame, 16, ExpFrameAlpha);
    SetRoutine(kTypeFrame, 17, ExpFrameRgb);
    SetRoutine(kTypeFrame, 18, ExpFrameEffectParameter);
}

} // namespace quillrun
