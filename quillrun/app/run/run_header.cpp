/*
 * Keeps the state of a running frame: it is set up by ResetRunHeader, moved on one tick at a time
 * by RunTick, and held and released by PauseRun and ResumeRun. A tick takes its pace from the
 * elapsed frame count, derives the frame clock, gathers the players' inputs, runs the objects'
 * tick routines and then the event passes, and answers with an end code or the companion value.
 * The state is shared through the current run header, so the current application has to be set
 * before a call. The pacing count lastElapsed and the clock offset clockBase belong together;
 * moving one without the other makes the frame clock jump. The Service functions at the end are
 * the entries that FillServiceTable hands to the modules.
 */
#include "quillrun/app/run/run_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/window/joystick.h"
#include "platform/window/window.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/run/collision_keys.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_control.h"

namespace quillrun {

namespace {

// Margins of the activity area around the frame: a frame of 640 by 480 gives an area from -480 to
// 1120 across and from -300 to 780 down.
constexpr int32_t kActivityMarginX = 480;
constexpr int32_t kActivityMarginY = 300;
// Margins of the window borders around the visible part of the frame.
constexpr int32_t kBorderX = 64;
constexpr int32_t kBorderY = 16;
// Milliseconds put into each entry of the tick ring at reset, so that it holds no zero lengths
// before real ticks replace them.
constexpr int32_t kStartTickDelta = 20;
// The tick counter starts at 0 and counts up, so a stamp of -3 equals neither the first ticks nor
// the one just before them.
constexpr int32_t kNoTickStamp = -3;
constexpr uint16_t kAppFlags1StretchedDisplay = 0x10;
// Types from here on are extension objects; the type less 32 is the index into the application's
// extension modules.
constexpr int16_t kFirstExtensionType = 32;
constexpr int16_t kActiveType = 2;
constexpr int32_t kModuleMovement = 14;
// Characters of a path buffer with its terminator, so a path holds at most 259.
constexpr uint32_t kPathCharacters = 260;

// The identifier decides which first-tick call FirstTickHook makes: this list gets jointFirstTick,
// the next one emitterFirstTick.
constexpr uint32_t kEngineObjectHooks[] = {0x42324641, 0x4232544D, 0x42369856};
constexpr uint32_t kEngineEmitterHooks[] = {0x42326AF3, 0x4232EFFA};
constexpr uint32_t kEngineMovements[] = {0x42423242, 0x43523242, 0x44383242, 0x47423242, 0x4C503242,
                                         0x50533242, 0x53533242, 0x54533242, 0x58413242};

template <size_t N> bool OneOf(uint32_t id, const uint32_t (&ids)[N]) {
    for (uint32_t v : ids)
        if (v == id) return true;
    return false;
}

// The end codes that raise the end-of-frame event. Other non-zero codes are still returned by the
// tick, but without the event.
bool EndsFrame(int32_t code) { return code == 1 || code == 2 || code == 3 || code == 4 || code == 100 || code == -2; }

// What a tick answers when no tick is due.
int32_t NoTickResult(RunHeader* rh) {
    // An end code set between two ticks is answered here at once, rather than after the next
    // period has begun.
    const int32_t code = rh->endCode;
    if (code == 0) return rh->companionValue;
    if (EndsFrame(code) && Events().RaiseSystemEvent) Events().RaiseSystemEvent(kEventEndOfFrame);
    return code;
}

// Player 0 is the lowest byte, the layout PlayerCountMask uses, so one operation masks or compares
// all four players. Bytes 0x01, 0x10, 0, 0 give 0x1001.
uint32_t InputsWord(const uint8_t (&bytes)[4]) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void SetInputsWord(uint8_t (&bytes)[4], uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

// Whether the run's window has the activation. While it has not, ReadJoysticks reports no input
// and AnyJoystickButtonDown answers false.
bool InputWindowActive() {
    ApplicationRecord* app = CurrentApplication();
    plat::WindowHandle active = plat::GetActiveWindow();
    if (!active) return false;
    if (app && active == app->frameWindow) return true;
    if (active == MainWindow()) return true;
    // The frame window of the top-level application is a child of its main
    // window; activation belongs to the top-level window.
    return app && app->frameWindow && plat::GetAncestor(app->frameWindow, plat::Ancestor::Root) == active;
}

// The player's control type (0: none set up).
uint16_t ControlType(const ApplicationRecord* app, int player) {
    return app->playerControls ? app->playerControls->controlTypes[player] : 0;
}

// Null for an empty slot or a missing list. The index is not checked, so callers keep it from 0 to
// below objectCapacity.
ObjectHeader* ObjectAt(RunHeader* rh, int32_t index) {
    return rh->objectList && rh->objectList[index].object ? HeaderOf(rh->objectList[index].object) : nullptr;
}

// No built-in type has a pause or resume routine of its own: pausing and
// resuming the objects calls only the extension objects' PauseRunObject and
// ContinueRunObject.
constexpr ObjectTypeTable kNoBuiltInPauseRoutines{};

// Whether the object takes UTF-16 text: an extension object as its module
// described itself (GetInfos 8), every other object (and none) UTF-16.
bool ObjectUsesUtf16(ObjectRecord* object) {
    if (!object) return true;
    const ObjectHeader* h = HeaderOf(object);
    if (h->type < kFirstExtensionType) return true;
    // The module index is counted within one application, so the object's own application comes
    // before the current one.
    const ApplicationRecord* app = h->runHeader && h->runHeader->application ? h->runHeader->application
                                                                            : CurrentApplication();
    const int32_t slot = h->type - kFirstExtensionType;
    if (!app || !app->extensionModules || slot >= app->extensionCount) return true;
    return ExtensionModules(app)[slot].utf16 != 0;
}

// The size counts bytes while the bits are set in 32-bit words: number 70 needs byte 8 and lands
// in word 2 as bit 6. Numbers outside the table are ignored.
void MarkChanged(RunHeader* rh, int32_t number) {
    if (!rh->changedBits || number < 0 || number / 8 >= rh->changedBitsSize) return;
    rh->changedBits[number / 32] |= 1u << (number % 32);
}

} // namespace

// One byte of ones for each player: 2 players give 0xFFFF. Four are handled apart because shifting
// a 32-bit value by 32 is undefined.
uint32_t PlayerCountMask(int32_t players) {
    if (players <= 0) return 0;
    if (players >= 4) return 0xFFFFFFFFu;
    return (1u << (8 * players)) - 1;
}

// The table is cleared and then filled with copies of the pointers, so a service set in Objects()
// or Events() afterwards reaches the modules at the next reset. Services that are not set are
// passed on as null.
void FillServiceTable(RunHeaderServiceTable* t) {
    const ObjectServices& o = Objects();
    const EventServices& e = Events();
    *t = RunHeaderServiceTable{};
    t->SetObjectRoutine = SetObjectRoutine;
    t->RaiseModuleCondition = e.RaiseModuleCondition;
    t->QueueModuleCondition = e.QueueModuleCondition;
    t->ServiceAllocString = ServiceAllocString;
    t->GetFirstExpressionParameter = e.GetFirstExpressionParameter;
    t->GetNextExpressionParameter = e.GetNextExpressionParameter;
    t->QueueModuleConditionWithId = e.QueueModuleConditionWithId;
    t->ServicePause = ServicePause;
    t->ServiceResume = ServiceResume;
    t->RequestBackgroundRedraw = o.RequestBackgroundRedraw;
    t->ServiceGetApplicationPath = ServiceGetApplicationPath;
    t->ServiceSubclassObjectWindows = ServiceSubclassObjectWindows;
    t->ServiceCallObjectRoutine = ServiceCallObjectRoutine;
    t->PushObjectEvent = o.PushObjectEvent;
    t->ServiceAllocTempString = ServiceAllocTempString;
    t->RunProgramCallback = e.RunProgramCallback;
    t->GetNextRoutineParameter = e.GetNextRoutineParameter;
    t->GetComparedValueAsFloat = e.GetComparedValueAsFloat;
    t->RunServiceReturnZero235 = e.RunServiceReturnZero;
    t->RunServiceReturnZero236 = e.RunServiceReturnZero;
    t->MovementRequestService = o.MovementRequestService;
    t->SetObjectPositionService = o.SetObjectPositionService;
    t->CreateRoutineTablesObject = e.CreateRoutineTablesObject;
    t->RaiseModuleConditionByNumber = e.RaiseModuleConditionByNumber;
    t->RandomBelow = o.RandomBelow;
    t->SelectObjectService = e.SelectObjectService;
    t->EvaluateNextParameter = e.EvaluateNextParameter;
    t->SetAnimationService = o.SetAnimationService;
    t->RandomDirectionService = o.RandomDirectionService;
    t->MoveByCurrentSpeed = o.MoveByCurrentSpeed;
    t->FindFreePositionService = o.FindFreePositionService;
    t->TestObjectCollisionsService = e.TestObjectCollisionsService;
    t->TestObstacleAt = o.TestObstacleAt;
    t->GetPlayerInputBits = o.GetPlayerInputBits;
    t->TestRectAgainstBackgroundService = o.TestRectAgainstBackgroundService;
    t->TestMaskAgainstBackgroundService = o.TestMaskAgainstBackgroundService;
}

// Expects the frame's start time, size, scroll and player count to be set, since clocks, areas and
// masks are worked out from them. It leaves firstTickDone, deltaTotal and passCounter as they are.
void ResetRunHeader() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app) return;
    // 1. Clocks and pacing. The first tick is due at once; the frame clock
    // reads 0 where its period begins (see TickClock).
    rh->frameClock = 0;
    rh->tickCounter = 0;
    rh->catchUpTarget = 0;
    rh->lastElapsed = WrapSub(GetElapsedFrames(), 1);
    // With an elapsed count of 0, lastElapsed becomes -1 and the base is the start of period 0.
    // The first tick then sees count 0 and reads clock 0, so its length is 0; at 50 frames a
    // second the next one reads 20. A sub-application measures from the present time instead, as
    // TickClock does.
    rh->clockBase = app->parent ? plat::NowMs() : FramePeriodStart(app, WrapAdd(rh->lastElapsed, 1));
    rh->ticksToRun = 0;
    rh->endCode = 0;
    rh->companionValue = 0;
    if (rh->changedBits) std::memset(rh->changedBits, 0, static_cast<size_t>(rh->changedBitsSize));
    {
        const ApplicationRecord* top = TopLevelApplication(app);
        // A rate of 0 counts as 1, as in FramePeriodStart, so the time factor does not stay at
        // zero.
        rh->timeBase = top && top->header.frameRate ? top->header.frameRate : 1;
    }
    // 2. Visible size, activity area and window borders.
    rh->visibleWidth = rh->frameWidth;
    rh->visibleHeight = rh->frameHeight;
    // Without a window record the whole frame counts as visible.
    if (rh->frameWindowRecord) {
        SurfaceRect r{};
        Window_GetLogicalRect(rh->frameWindowRecord, &r);
        rh->visibleWidth = r.right - r.left;
        rh->visibleHeight = r.bottom - r.top;
    }
    // Sizes and scrolls with their margins in 64 bits, held to 32.
    rh->activityArea = {-kActivityMarginX, -kActivityMarginY, ClampToInt32(int64_t{rh->frameWidth} + kActivityMarginX),
                        ClampToInt32(int64_t{rh->frameHeight} + kActivityMarginY)};
    RunRect& b = rh->windowBorders;
    b = {ClampToInt32(int64_t{rh->scrollX} - kBorderX), ClampToInt32(int64_t{rh->scrollY} - kBorderY),
         ClampToInt32(int64_t{rh->scrollX} + rh->visibleWidth + kBorderX),
         ClampToInt32(int64_t{rh->scrollY} + rh->visibleHeight + kBorderY)};
    // The borders are held inside the activity area. With a frame 640 wide, 640 visible and a
    // scroll of 600, the right border would be 1304 and is cut to 1120.
    b.left = std::max(b.left, rh->activityArea.left);
    b.top = std::max(b.top, rh->activityArea.top);
    b.right = std::min(b.right, rh->activityArea.right);
    b.bottom = std::min(b.bottom, rh->activityArea.bottom);
    // 3. Pause and inputs.
    rh->pauseDepth = 0;
    // Because the previous inputs start empty, a key already held as the frame begins shows up as
    // a change in the first tick.
    SetInputsWord(rh->playerInputs, 0);
    SetInputsWord(rh->previousInputs, 0);
    SetInputsWord(rh->changedInputs, 0);
    rh->mouseFire = 0;
    rh->inputMask = 0xFFFFFFFFu;
    rh->playerCountMask = PlayerCountMask(rh->playerCount);
    rh->currentEventCode = 0;
    rh->currentPlayer = 0;
    rh->currentValue = 0;
    rh->currentParameter = 0;
    rh->completionRoutine = nullptr;
    rh->startOfFrameRerun = 0;
    rh->idleTime = 0;
    rh->lastClick = -1;
    // No menu command or close request has come in this frame.
    rh->menuCommandTick = rh->closeRequestTick = -2;
    // 4. Mouse players: the cursor goes to the centre of the window.
    if (rh->mousePlayers && app->frameWindow) {
        plat::Rect r;
        if (plat::GetWindowRect(app->frameWindow, &r)) {
            // RunTick measures mouse movement as the distance from this point and puts the cursor
            // back on it, so the first tick sees just what moved after the reset.
            rh->cursorReference = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            plat::SetCursorPos(rh->cursorReference.x, rh->cursorReference.y);
        }
    }
    // 5. Pause key, engine cursors and the tick ring.
    rh->pauseKey = 0;
    for (int32_t& c : rh->engineCursors) c = -1;
    for (int32_t& d : rh->tickRing) d = kStartTickDelta;
    // The stamps of the frame's resume, load and save conditions: no tick follows them.
    rh->resumeTick = rh->lastLoadTick = rh->lastSaveTick = kNoTickStamp;
    rh->tickRingIndex = 0;
    // 6. The modules' routines.
    FillServiceTable(&rh->serviceTable);
    // 7. The input recorder (the one of the start's first reset goes unsaved).
    rh->recorderMode = 0;
    // In RunTick recorder mode 1 records and mode 2 plays back. The old recording is freed before
    // its pointer is replaced, and the mode stays 0 when no new one can be created.
    if (rh->frame && (rh->frame->flags & kFrameRecordInput)) {
        FreeInputRecording(rh->recording);
        rh->recording = CreateInputRecording(rh, rh->frame->recordingName);
        if (rh->recording) {
            StartInputRecording(rh->recording);
            rh->recorderMode = 1;
        }
    }
    // 8. Calls deferred from the last run.
    if (Objects().FreeDeferredCalls) Objects().FreeDeferredCalls();
}

// Runs at most one tick. The answer is the end code, or companionValue while there is none, so it
// does not tell whether a tick took place. The order matters: inputs are settled before the
// objects run, the objects before the event passes, and the redraw comes last.
int32_t RunTick() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app) return 0;
    const EventServices& events = Events();
    const ObjectServices& objects = Objects();

    // 1. Paused: a key or a joystick button resumes.
    if (rh->pauseDepth > 0) {
        // Only a pause key of -1 lets a joystick button resume from here; with another value the
        // pause lasts until ResumeRun is called elsewhere.
        if (rh->pauseKey != -1) return 0;
        // A button still held from before the pause must first be seen released, or it would end
        // the pause at once.
        if (!rh->joystickReleased) {
            if (!AnyJoystickButtonDown()) rh->joystickReleased = 1;
            return 0;
        }
        if (!AnyJoystickButtonDown()) return 0;
        // Resuming comes before the pacing below because it moves lastElapsed past the pause. The
        // stamp is the number of the last tick run, as the counter rises further down.
        ResumeRun();
        rh->resumeTick = rh->tickCounter;
        if (events.RaiseSystemEvent) events.RaiseSystemEvent(kEventResume);
    }

    // 2. The first tick of the frame.
    if (!rh->firstTickDone) {
        // This stands before the pacing test, so it happens on the first unpaused call even when
        // no tick is due.
        FirstTickHook();
        rh->firstTickDone = 1;
    }

    // 3. Pacing.
    const bool topLevel = app->parent == nullptr;
    // Without catch-up, missed periods are dropped: a count going from 10 to 14 gives one tick. A
    // sub-application ticks even when the count has not moved.
    if (!(rh->runFlags & kRunCatchUp)) {
        const int32_t e = GetElapsedFrames();
        if (e == rh->lastElapsed && topLevel) return NoTickResult(rh);
        rh->lastElapsed = e;
        rh->ticksToRun = 1;
    } else if (rh->ticksToRun <= 0) {
        // The clock is read again once the owed ticks are used up; until then each call runs one
        // of them without coming here.
        const int32_t e = GetElapsedFrames();
        // The counts wrap: they are compared by difference.
        const int32_t d = WrapSub(e, rh->lastElapsed);
        if (d <= 0) return NoTickResult(rh);
        rh->lastElapsed = e;
        // At most three ticks are owed. With target and counter both at 100 and 5 new periods,
        // ahead is 3, the target becomes 103 and two periods are lost. A target that lies behind
        // the counter still gives one tick.
        const int64_t ahead = std::min<int64_t>(int64_t{WrapSub(rh->catchUpTarget, rh->tickCounter)} + d, 3);
        rh->catchUpTarget = WrapAdd(rh->tickCounter, static_cast<int32_t>(ahead));
        rh->ticksToRun = ahead <= 0 ? 1 : static_cast<int32_t>(ahead);
    }

    // 4. Clocks.
    if (rh->eventBuffer && rh->eventBufferHalf > 0) {
        // The half that the tick did not use (its end tells which one it was,
        // however much of it was taken).
        uint8_t* other = rh->eventBufferEnd == rh->eventBuffer + rh->eventBufferHalf
                             ? rh->eventBuffer + rh->eventBufferHalf
                             : rh->eventBuffer;
        // The half used by the last tick is left alone during this one and handed out again in the
        // next.
        rh->eventBufferCurrent = other;
        rh->eventBufferEnd = other + rh->eventBufferHalf;
    }
    uint32_t clock = TickClock(rh, app);
    if (plat::MsDiff(clock, rh->frameClock) < 0) clock = rh->frameClock; // never back
    // The length is never negative, because a clock that reads earlier was held at the old value;
    // such a tick has length 0.
    rh->tickDelta = plat::MsDiff(clock, rh->frameClock);
    rh->frameClock = clock;
    rh->deltaTotal += rh->tickDelta;
    rh->tickCounter = WrapAdd(rh->tickCounter, 1);
    // The tick's length in frame periods: at a rate of 50, 20 ms give 1.0 and 40 ms give 2.0.
    rh->timeFactor = rh->timeBase * rh->tickDelta / 1000.0;
    rh->tickRing[rh->tickRingIndex] = rh->tickDelta;
    rh->tickRingIndex = (rh->tickRingIndex + 1) % kTickRingSize;
    // The old inputs are kept before any device is read, otherwise step 7 would compare the new
    // inputs with themselves.
    std::memcpy(rh->previousInputs, rh->playerInputs, sizeof rh->playerInputs);

    // 5. The input recorder, then the inputs. The recorder starts with the
    // second tick: the first one reads the devices.
    InputRecording* recording = rh->recording;
    const bool recorded = rh->recorderMode == 1 && recording && rh->tickCounter > 1;
    // While this runs, ReadJoysticks is skipped below, so playerInputs holds what RecordInputFrame
    // leaves there.
    if (recorded) RecordInputFrame(recording);
    if (rh->recorderMode == 2 && recording && rh->tickCounter > 1) PlayInputFrame(recording);
    // The mode is read again after PlayInputFrame: if that call changes it, this same tick already
    // reads the devices.
    const bool playing = rh->recorderMode == 2 && recording;
    if (playing) {
        std::memcpy(rh->playerInputs, recording->inputs, sizeof rh->playerInputs);
    } else if (!recorded) {
        ReadJoysticks();
    }

    // 6. The mouse.
    if (rh->mousePlayers) {
        uint8_t fire = 0;
        if (playing) {
            SetRecordedCursor(recording);
            if (PlayedKeyDown(recording, plat::vk::LButton)) fire |= kMouseFireLeft;
            if (PlayedKeyDown(recording, plat::vk::RButton)) fire |= kMouseFireRight;
        } else {
            if (plat::GetAsyncKeyState(plat::vk::LButton) & 0x8000) fire |= kMouseFireLeft;
            if (plat::GetAsyncKeyState(plat::vk::RButton) & 0x8000) fire |= kMouseFireRight;
        }
        plat::Point p;
        plat::GetCursorPos(&p);
        // Movement is the distance from the reference point: a cursor at 427 with the reference at
        // 420 gives 7. Putting it back each time keeps the edge of the screen from stopping the
        // movement.
        rh->mouseDelta = {p.x - rh->cursorReference.x, p.y - rh->cursorReference.y};
        if (rh->mouseDelta.x || rh->mouseDelta.y) plat::SetCursorPos(rh->cursorReference.x, rh->cursorReference.y);
        rh->mouseFire = fire;
        // Bit i of mousePlayers stands for player i. The mouse buttons replace bits 0x30 of that
        // player's inputs, and the other bits stay as the device or recording gave them.
        for (int i = 0; i < 4; ++i) {
            if (rh->mousePlayers & (1u << i))
                rh->playerInputs[i] = static_cast<uint8_t>((rh->playerInputs[i] & ~0x30) | fire);
        }
    } else {
        UpdateMousePosition();
    }

    // 7. Changes of the players' inputs: the player pass of the events.
    const uint32_t inputs = InputsWord(rh->playerInputs) & rh->playerCountMask & rh->inputMask;
    // The masked inputs are stored back, so the next tick compares masked with masked. A key that
    // the mask cuts off while held therefore reads as released.
    SetInputsWord(rh->playerInputs, inputs);
    // Bits that differ in either direction count as changes: 0x11 before and 0x01 now give 0x10, a
    // release.
    const uint32_t changed = inputs ^ InputsWord(rh->previousInputs);
    SetInputsWord(rh->changedInputs, changed);
    if (changed && events.RaisePlayerEvents) events.RaisePlayerEvents();

    // 8. The objects. Their collision key lists turn over first, all at once.
    RotateCollisionKeys(rh);
    // Counts the objects still to visit, so the loop can stop before the end of a sparse list.
    // With 5 remaining, a tick that leaves countAdjustment at 0 makes it 4, at 1 keeps it at 5,
    // and at -1 makes it 3.
    int32_t remaining = rh->objectCount;
    for (int32_t i = 0; remaining > 0 && i < rh->objectCapacity; ++i) {
        ObjectListEntry& entry = rh->objectList[i];
        if (!entry.object) continue;
        // Cleared before each call so that an adjustment is counted once.
        rh->countAdjustment = 0;
        rh->currentEntry = &entry;
        if (entry.tick) entry.tick(entry.object);
        remaining += rh->countAdjustment - 1;
    }
    rh->currentEntry = nullptr;

    // 9. The event passes.
    rh->passCounter += 1;
    if (events.EvaluateFrameTimerEvents) events.EvaluateFrameTimerEvents();
    if (events.RunTimedEvents) events.RunTimedEvents();
    if (!(rh->runFlags & kRunFirstPassBeforeFade) && events.EvaluateEventList) events.EvaluateEventList(rh->mainList, 0);
    // Tested after the main list, so events which that list deferred are still flushed in this
    // tick.
    if (rh->deferredEventsPending && events.FlushDeferredEvents) events.FlushDeferredEvents();
    if (objects.RunChangedObjectRoutines) objects.RunChangedObjectRoutines();
    if (objects.RaisePushedEvents) objects.RaisePushedEvents();

    // 10. The display, after the last tick of a batch. The tick's click and
    // drop are over; the idle time grows by the tick.
    rh->currentEventCode = 0;
    rh->currentParameter = 0;
    rh->lastClick = -1;
    rh->droppedFlag = 0;
    rh->idleTime = ClampToInt32(int64_t{rh->idleTime} + rh->tickDelta);
    // Counted down before the test, so in a batch of three the first two ticks draw nothing. An
    // end code forces the redraw, as the remaining ticks may not come.
    rh->ticksToRun -= 1;
    if ((rh->ticksToRun <= 0 || rh->endCode != 0) && objects.ProcessRedrawRequests) objects.ProcessRedrawRequests();

    // 11. The end code.
    const int32_t code = rh->endCode;
    if (code == 0) return rh->companionValue;
    if (EndsFrame(code) && events.RaiseSystemEvent) events.RaiseSystemEvent(kEventEndOfFrame);
    return code;
}

// The system shows the cursor while its display count is 0 or more, and each call raises the count
// by one: from -3 it takes three calls. A count already at 0 or more still rises by one.
void ShowCursorAlways() {
    int32_t count;
    while ((count = plat::ShowCursor(true)) < 0) {
    }
    if (RunHeader* rh = CurrentRunHeader()) rh->cursorCount = static_cast<int16_t>(count);
}

// The reverse: the count is lowered until it is negative, so from 2 it takes three calls to reach
// -1.
void HideCursorAlways() {
    int32_t count;
    while ((count = plat::ShowCursor(false)) >= 0) {
    }
    if (RunHeader* rh = CurrentRunHeader()) rh->cursorCount = static_cast<int16_t>(count);
}

// Pauses nest: only the first one stops the objects and frees the cursor, and each call needs its
// own ResumeRun.
void PauseRun() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app) return;
    if (++rh->pauseDepth != 1) return;
    rh->pauseStart = plat::NowMs();
    // The periods that had passed since the last tick are remembered. With lastElapsed 100 and a
    // count of 102 the offset is 2; resuming at 402 sets lastElapsed to 400, so the same 2 periods
    // are still open.
    rh->pauseFrameOffset = WrapSub(GetElapsedFrames(), rh->lastElapsed);
    if (Objects().ForEachObjectCall) Objects().ForEachObjectCall(&kNoBuiltInPauseRoutines, kCallPause, nullptr);
    // ShowCursorAlways overwrites cursorCount, so the value from before the pause is kept and put
    // back below. ResumeRun reads it to know whether the cursor has to be hidden again.
    const int16_t count = rh->cursorCount;
    if (rh->mousePlayers) {
        ShowCursorAlways();
        plat::ReleaseCapture();
        plat::SetCursorPos(rh->savedCursor.x, rh->savedCursor.y);
    } else if (count < 0 && !app->parent) {
        ShowCursorAlways();
    }
    rh->cursorCount = count;
}

// Surplus calls do nothing, and only the one that brings the depth back to 0 restarts the run.
void ResumeRun() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app || rh->pauseDepth == 0) return;
    if (--rh->pauseDepth != 0) return;
    const int16_t count = rh->cursorCount;
    if (rh->mousePlayers) {
        plat::Point p;
        // The pointer's place is saved for the next pause before the cursor returns to the
        // reference point. Without that return, movement made during the pause would count as
        // mouse movement in the next tick.
        if (plat::GetCursorPos(&p)) rh->savedCursor = {p.x, p.y};
        if (app->frameWindow) plat::SetCapture(app->frameWindow);
        HideCursorAlways();
        plat::SetCursorPos(rh->cursorReference.x, rh->cursorReference.y);
    } else if (count < 0 && !app->parent) {
        HideCursorAlways();
    }
    rh->cursorCount = count;
    if (Objects().ForEachObjectCall) Objects().ForEachObjectCall(&kNoBuiltInPauseRoutines, kCallResume, nullptr);
    rh->pauseKey = 0;
    MovePacingCount(rh, WrapSub(GetElapsedFrames(), rh->pauseFrameOffset)); // the pause left out in whole periods
}

// Shifts the clock base by the same periods as the count, so the frame clock goes on without a
// jump. At 50 frames a second, moving from 100 to 400 adds 6000 ms to the base; period 401 starts
// at 8020 and reads 2020, just as period 101 did. The base is moved first because the shift needs
// the old count.
void MovePacingCount(RunHeader* rh, int32_t lastElapsed) {
    if (const ApplicationRecord* app = CurrentApplication())
        rh->clockBase += FramePeriodStart(app, lastElapsed) - FramePeriodStart(app, rh->lastElapsed);
    rh->lastElapsed = lastElapsed;
}

// Fits the clock base to the present frameClock, so that the next tick goes on one period after
// it. With lastElapsed 400, no ticks owed, a clock of 2000 and a rate of 50, the base becomes 8000
// - 2000 = 6000, and the tick of period 401 reads 2020.
void GoOnFromLastTick(RunHeader* rh) {
    // The last tick stood for the period of the last count, or, with ticks
    // of a catch-up still to run, for the one before the first of them.
    if (const ApplicationRecord* app = CurrentApplication())
        rh->clockBase = FramePeriodStart(app, WrapSub(rh->lastElapsed, std::max(rh->ticksToRun, 0))) - rh->frameClock;
}

// Has to be read before ticksToRun is counted down. With lastElapsed 12 and 3 ticks to run,
// successive ticks stand for periods 10, 11 and 12, so each is one period long although they run
// back to back.
uint32_t TickClock(const RunHeader* rh, const ApplicationRecord* app) {
    // A sub-application ticks as its parent steps it, not by periods.
    if (app->parent) return plat::NowMs() - rh->clockBase;
    // The catch-up's ticks stand for the periods up to the last count, in turn.
    return FramePeriodStart(app, WrapSub(rh->lastElapsed, rh->ticksToRun - 1)) - rh->clockBase;
}

// Clears all four players first, so an inactive window, a player without a device or a joystick
// that cannot be read gives no input.
void ReadJoysticks() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app) return;
    SetInputsWord(rh->playerInputs, 0);
    if (!InputWindowActive()) return;
    for (int i = 0; i < 4; ++i) {
        const uint16_t type = ControlType(app, i);
        uint8_t bits = 0;
        if (type >= kControlJoystick1 && type <= kControlJoystick4) {
            const uint32_t id = type - kControlJoystick1;
            plat::JoystickState s;
            if (plat::GetJoystickState(id, &s) != 0) continue;
            // The axis ranges found when the players were set up.
            const JoystickRange& range = Services().joysticks[id];
            const int64_t xRange = int64_t{range.maximumX} - range.minimumX;
            const int64_t yRange = int64_t{range.maximumY} - range.minimumY;
            const int64_t x = static_cast<int64_t>(s.x) - range.minimumX;
            const int64_t y = static_cast<int64_t>(s.y) - range.minimumY;
            // The outer quarters of an axis count as pressed. For a range of 0 to 65535, up to
            // 16383 is left, from 49151 on is right, and between them neither is set.
            if (x <= xRange / 4) bits |= kInputLeft;
            if (x >= 3 * xRange / 4) bits |= kInputRight;
            if (y <= yRange / 4) bits |= kInputUp;
            if (y >= 3 * yRange / 4) bits |= kInputDown;
            // The first four buttons go to the upper four bits, where the mouse buttons of step 6
            // also go.
            bits |= static_cast<uint8_t>((s.buttons & 0xF) << 4);
        } else if (type == kControlKeyboard) {
            for (int k = 0; k < 8; ++k) {
                // The eight keys are stored in the order of the input bits, so key k sets bit k.
                // The 0x8000 bit says that the key is down now.
                if (plat::GetAsyncKeyState(app->playerControls->keys[i][k]) & 0x8000) bits |= static_cast<uint8_t>(1u << k);
            }
        }
        rh->playerInputs[i] = bits;
    }
}

// Looks just at players set to a joystick, and unlike ReadJoysticks accepts any button. An
// inactive window counts as no button, so a paused run does not resume while another window has
// the activation.
bool AnyJoystickButtonDown() {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !InputWindowActive()) return false;
    for (int i = 0; i < 4; ++i) {
        const uint16_t type = ControlType(app, i);
        if (type < kControlJoystick1 || type > kControlJoystick4) continue;
        plat::JoystickState s;
        if (plat::GetJoystickState(type - kControlJoystick1, &s) == 0 && s.buttons) return true;
    }
    return false;
}

// Leaves two positions: mouseClient in window pixels, and mouse in frame coordinates after scaling
// and scrolling.
void UpdateMousePosition() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app) return;
    int32_t x = 0, y = 0;
    if (rh->recorderMode == 2 && rh->recording) {
        x = rh->recording->mouseX;
        y = rh->recording->mouseY;
    } else {
        plat::Point p;
        plat::GetCursorPos(&p);
        if (app->frameWindow) plat::ScreenToClient(app->frameWindow, &p);
        x = p.x;
        y = p.y;
    }
    rh->mouseClient = {x, y};
    if ((rh->runFlags & kRunScaledMouse) && (app->header.flags1 & kAppFlags1StretchedDisplay) && app->frameWindow) {
        plat::Rect client;
        plat::GetClientRect(app->frameWindow, &client);
        const int64_t cw = client.right - client.left, ch = client.bottom - client.top;
        // Factors with 16 fraction bits: 640 visible pixels in a client area 1280 wide give 32768,
        // so x 300 becomes 150, and a scroll of 100 makes it 250. An empty client area keeps the
        // scale at 1.
        const int64_t fx = cw ? (static_cast<int64_t>(rh->visibleWidth) << 16) / cw : 1 << 16;
        const int64_t fy = ch ? (static_cast<int64_t>(rh->visibleHeight) << 16) / ch : 1 << 16;
        x = static_cast<int32_t>((x * fx) >> 16);
        y = static_cast<int32_t>((y * fy) >> 16);
    }
    rh->mouse = {x + rh->scrollX, y + rh->scrollY};
}

// Connects the objects to the physics engine in separate passes, since each relies on the one
// before: find the engine, make the first-tick calls, attach movements and active objects, then
// report the engine ready. Without an engine object nothing more happens.
void FirstTickHook() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    rh->firstTickDone = 1;
    ObjectHeader* engine = nullptr;
    for (int32_t i = 0; i < rh->objectCapacity && !engine; ++i) {
        ObjectHeader* h = ObjectAt(rh, i);
        if (h && h->type >= kFirstExtensionType && h->identifier == kPhysicsEngineId) engine = h;
    }
    if (!engine) return;
    // With several engine objects, the one in the lowest slot is kept here and receives the active
    // objects below; the others still get their own first-tick call.
    rh->firstTickObject = RecordOf(engine);
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectHeader* h = ObjectAt(rh, i);
        if (!h || h->type < kFirstExtensionType || !h->physics) continue;
        if (h->identifier == kPhysicsEngineId && h->physics->engineFirstTick) {
            h->physics->engineFirstTick(RecordOf(h));
        } else if (OneOf(h->identifier, kEngineObjectHooks) && h->physics->jointFirstTick) {
            h->physics->jointFirstTick(RecordOf(h));
        } else if (OneOf(h->identifier, kEngineEmitterHooks) && h->physics->emitterFirstTick) {
            h->physics->emitterFirstTick(RecordOf(h));
        }
    }
    // The movement type is tested first, since movementId is compared with the engine's list just
    // for module movements.
    auto engineMovement = [](const ObjectHeader* h) {
        return (h->flags & kObjectMovement) && RecordOf(const_cast<ObjectHeader*>(h))->extended.movementType == kModuleMovement &&
               OneOf(h->movementId, kEngineMovements);
    };
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectHeader* h = ObjectAt(rh, i);
        if (!h) continue;
        if (engineMovement(h)) {
            // An object whose movement belongs to the engine attaches itself and is not also added
            // as a plain active object.
            if (h->movement && h->movement->attachToEngine) h->movement->attachToEngine(RecordOf(h));
        } else if (h->type == kActiveType && engine->physics && engine->physics->addActiveObject) {
            engine->physics->addActiveObject(RecordOf(engine), RecordOf(h));
        }
    }
    // A pass of its own, so that engineReady comes after all the movements have been attached.
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectHeader* h = ObjectAt(rh, i);
        if (h && engineMovement(h) && h->movement && h->movement->engineReady) h->movement->engineReady(RecordOf(h));
    }
}

// The object is marked as changed after its routine has run, and also when it has none, provided
// it has movement, animation or sprite data.
void CallObjectDisplayRoutine(ObjectRecord* object) {
    if (!object) return;
    ObjectHeader* h = HeaderOf(object);
    if (h->displayRoutine) h->displayRoutine(object);
    if ((h->flags & (kObjectMovement | kObjectAnimation | kObjectSprite)) && h->runHeader) MarkChanged(h->runHeader, h->number);
}

// Chooses the routine RunTick calls for the object, so it has to be called again when
// handleRoutine or the flags tested here change. The first match wins: no handler comes before
// sprite, and sprite before the 0x30 bits. Of those, 0x10 with or without 0x20 means moving, and
// 0x20 alone means animated.
intptr_t SetObjectRoutine(ObjectRecord* object, intptr_t, intptr_t) {
    if (!object) return 0;
    ObjectHeader* h = HeaderOf(object);
    RunHeader* rh = h->runHeader;
    if (!rh || !rh->objectList || h->number < 0 || h->number >= rh->objectCapacity) return 0;
    const ObjectServices& o = Objects();
    void (*tick)(ObjectRecord*);
    if (!h->handleRoutine) {
        tick = o.TickObjectNoHandler;
    } else if (h->flags & kObjectSprite) {
        tick = o.TickObjectSprite;
    } else if ((h->flags & 0x30) == 0x10 || (h->flags & 0x30) == 0x30) {
        tick = o.TickObjectMoving;
    } else if ((h->flags & 0x30) == 0x20) {
        tick = o.TickObjectAnimated;
    } else {
        tick = o.TickObjectHandleOnly;
    }
    rh->objectList[h->number].tick = tick;
    return 0;
}

namespace {
// The block is four bytes larger than asked for, which leaves room for a terminator in either text
// width. It passes to the pool, so the caller does not free it. A negative size is refused because
// the cast would turn it into a huge one.
void* AllocTempString(intptr_t size) {
    if (size < 0) return nullptr;
    void* block = nullptr;
    if (!TryCalloc(static_cast<size_t>(size) + 4, &block)) return nullptr;
    if (Events().RegisterTempString) return Events().RegisterTempString(block);
    // Without a pool nothing would free the block.
    std::free(block);
    return nullptr;
}
} // namespace

// The two entries differ in which argument carries the size: the third here, the second in the
// next.
void* ServiceAllocString(intptr_t, intptr_t, intptr_t size) { return AllocTempString(size); }
void* ServiceAllocTempString(intptr_t, intptr_t size, intptr_t) { return AllocTempString(size); }

// Counts towards the same depth as the run's own pauses, so a module must match each call with
// ServiceResume.
intptr_t ServicePause(intptr_t, intptr_t, intptr_t) {
    PauseRun();
    return 0;
}

intptr_t ServiceResume(intptr_t, intptr_t, intptr_t) {
    ResumeRun();
    return 0;
}

// The caller's buffer needs room for 260 characters, in UTF-16 or in the application's code page
// depending on the object. Without a buffer nothing is written.
intptr_t ServiceGetApplicationPath(ObjectRecord* object, intptr_t part, void* text) {
    if (!text) return 0;
    char16_t buffer[kPathCharacters] = {};
    GetApplicationPathPart(static_cast<int32_t>(part), buffer);
    buffer[kPathCharacters - 1] = 0;
    if (ObjectUsesUtf16(object)) {
        std::memcpy(text, buffer, (std::char_traits<char16_t>::length(buffer) + 1) * sizeof(char16_t));
        return 0;
    }
    std::string narrow;
    ApplicationRecord* app = CurrentApplication();
    // A path that cannot be converted is handed back as an empty string.
    if (!plat::WideToCodePage(buffer, app ? static_cast<int>(app->codePage) : 0, narrow)) narrow.clear();
    // One UTF-16 character can take several bytes in a code page, so the converted text may be
    // longer than the source and is cut to 259 bytes and a terminator.
    if (narrow.size() >= kPathCharacters) narrow.resize(kPathCharacters - 1);
    std::memcpy(text, narrow.c_str(), narrow.size() + 1);
    return 0;
}

// The table's entries take plain integers, so the filter function arrives as one and is turned
// back into a pointer here.
intptr_t ServiceSubclassObjectWindows(ObjectRecord* object, intptr_t index, intptr_t filter) {
    SubclassControlWindows(object, index, reinterpret_cast<ControlMessageFilter>(filter));
    return 0;
}

intptr_t ServiceCallObjectRoutine(ObjectRecord* object, intptr_t, intptr_t) {
    if (!object) return 0;
    RunHeader* rh = HeaderOf(object)->runHeader;
    // A module may call this while another application is current; the object's own one is made
    // current for the length of the display routine.
    CurrentApplicationGuard guard(rh ? rh->application : CurrentApplication());
    CallObjectDisplayRoutine(object);
    return 0;
}

} // namespace quillrun
