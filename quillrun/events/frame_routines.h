// The frame's routines (type -3): end requests written into the run header
// for the frame pass, the display's centre, the frame's sizes, background
// colour and frame rate, full screen and vertical synchronisation, fills
// queued for the next display update, the backdrops of a layer, position and
// playback requests, the frame's effect, and questions about the frame and
// the display.
//
// The frame's effect follows the objects' ink rules (ink_levels.h) on the
// effect word and parameter of the frame's effect block, whose effect object
// (effect 13) is the frame's own field, made from the block's definition
// when first needed; the parameter of effect 13 is that object's colour.
// A change marks the frame to draw its effect again (alwaysIntermediate, the
// frame's redraw flag), and an alpha or RGB coefficient that leaves no
// effect (code 0, tint 0xFFFFFFFF) clears the word and parameter whole.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

struct DeferredCall;

// Fills the cells of type -3 (action 4 stays the system routines').
void InstallFrameRoutines();

// Axes of SetDisplayCenter.
enum : int32_t {
    kCenterHorizontal = 1,
    kCenterVertical = 2,
    kCenterBoth = 3,
};
// Asks the display to centre on (x, y) of the frame, seen through the layer
// (0 to the layer count - 1; any other value: none) on the axes given: the
// pending scroll position of each axis that changes, and the scroll-pending
// bit. The display stays inside the frame with run flag 0x4, else within
// 480 pixels left and right and 300 up and down of it.
void SetDisplayCenter(int32_t x, int32_t y, int32_t layer, int32_t axes);
// The queued fills: the whole logical screen with the call's argument (a
// colour), and the zone of values 0 to 3 (inclusive corners).
void FillBackgroundOp(DeferredCall* call);
void FillZoneOp(DeferredCall* call);

// The timer resolution asked for while the top application runs at the rate.
uint32_t FrameRateTimerPeriod(uint32_t rate);
// The rate the frame-rate expression answers for the run header's ring of
// tick durations: 10000 / their sum, the application's rate when they sum to 0.
int32_t MeasuredFrameRate(const RunHeader* rh, uint32_t applicationRate);
// The virtual size an action asks for, taken as unsigned and bounded.
inline constexpr int32_t kVirtualSizeLimit = kFrameSizeLimit;
int32_t BoundedVirtualSize(int32_t value);

// Conditions -1 to -10 (-3 is the create routines' CndNever).
bool CndStartOfFrame(EventItem condition, ObjectRecord* trigger);
bool CndEndOfFrame(EventItem condition, ObjectRecord* trigger);
bool CndEndOfApplication(EventItem condition, ObjectRecord* trigger);
bool CndEndOfApplicationPolled(EventItem condition, ObjectRecord* trigger);
bool CndBackgroundAt(EventItem condition, ObjectRecord* trigger);
bool CndZoneAt(EventItem condition, ObjectRecord* trigger);
bool CndVSyncOn(EventItem condition, ObjectRecord* trigger);
bool CndResumed(EventItem condition, ObjectRecord* trigger);
bool CndResumedPolled(EventItem condition, ObjectRecord* trigger);
bool CndPositionLoaded(EventItem condition, ObjectRecord* trigger);
bool CndPositionSaved(EventItem condition, ObjectRecord* trigger);

// Actions 0 to 3 and 5 to 36 (10 and 11 have no routine).
void ActNextFrame(EventItem action);
void ActPreviousFrame(EventItem action);
void ActJumpToFrame(EventItem action);
void ActPauseApplication(EventItem action);
void ActRestartApplication(EventItem action);
void ActRestartFrame(EventItem action);
void ActCenterDisplay(EventItem action);
void ActCenterDisplayX(EventItem action);
void ActCenterDisplayY(EventItem action);
void ActClearBackground(EventItem action);
void ActFillZone(EventItem action);
void ActFullScreen(EventItem action);
void ActWindowMode(EventItem action);
void ActSetFrameRate(EventItem action);
void ActPauseUntilKey(EventItem action);
void ActPauseUntilAnyKey(EventItem action);
void ActVSyncOn(EventItem action);
void ActVSyncOff(EventItem action);
void ActSetVirtualWidth(EventItem action);
void ActSetVirtualHeight(EventItem action);
void ActSetBackgroundColor(EventItem action);
void ActDeleteBackdropsAt(EventItem action);
void ActDeleteLayerBackdrops(EventItem action);
void ActSetFrameWidth(EventItem action);
void ActSetFrameHeight(EventItem action);
void ActSavePosition(EventItem action);
void ActLoadPosition(EventItem action);
void ActLoadPositionQuery(EventItem action);
void ActPlayRecordedInput(EventItem action);
void ActSetFrameEffect(EventItem action);
void ActSetFrameEffectParameter(EventItem action);
void ActSetFrameEffectImage(EventItem action);
void ActSetFrameAlpha(EventItem action);
void ActSetFrameRgb(EventItem action);

// Expressions 0 to 18.
void ExpFrameNumber();
void ExpPlayerCount();
void ExpDisplayLeft();
void ExpDisplayRight();
void ExpDisplayTop();
void ExpDisplayBottom();
void ExpFrameWidth();
void ExpFrameHeight();
void ExpFrameNumber1();
void ExpBackgroundAt();
void ExpFrameRate();
void ExpVirtualWidth();
void ExpVirtualHeight();
void ExpBackgroundColor();
void ExpDisplayMode();
void ExpDisplayVersion();
void ExpFrameAlpha();
void ExpFrameRgb();
void ExpFrameEffectParameter();

} // namespace quillrun
