// The application state machine and run control: starting, stepping and
// ending an application's run, the frame clock, the message pump, the wait
// for the next frame, and the window hook that pauses the run while a modal
// loop runs.
#pragma once

#include <cstdint>

#include "platform/window/window_queue.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// ApplicationState.
enum : int32_t {
    kStateStartApplication = 0,
    kStateStartFrame = 1,
    kStateFadeIn = 2,
    kStateRunning = 3,
    kStateFadeOut = 4,
    kStateEndFrame = 5,
    kStateFinished = 6,
};

// The main window's timer that steps the state machine during modal loops.
inline constexpr uintptr_t kModalStepTimer = 11;

// PumpMessages stop bits.
enum : uint32_t {
    kStopOnCommand = 1,
    kStopOnLeftButtonDown = 2,
    kStopOnLeftButtonUp = 4,
};

// The timer period asked for while an application runs at that frame rate.
uint32_t RunPeriod(uint32_t frameRate);

// 1, or 0 when the application has no library context. A top-level
// application runs in the program's folder, or in its own file's folder when
// the program path is not set or its folder cannot be entered.
int32_t StartApplicationRun(ApplicationRecord* app);
// 1 while the application runs, 0 once it has finished.
int32_t StepApplication(ApplicationRecord* app, int32_t singleStep);
void EndApplicationRun(ApplicationRecord* app);

// Frame periods since the current frame started, at the top-level rate.
int32_t GetElapsedFrames();
// Where the period of the frame with this number begins: the first
// millisecond at which GetElapsedFrames reaches n (frame start + n × 1000 /
// rate, rounded up; before the frame start for the periods before it). A
// rate of 0 counts as 1.
uint32_t FramePeriodStart(const ApplicationRecord* app, int32_t frameNumber);
// When the frame with this number is due: where its period begins, 2 ms later
// with kOptionsLateFrameWait.
uint32_t FrameDueTime(const ApplicationRecord* app, int32_t frameNumber);

// Dispatches the waiting messages. A message that the stop mask names is not
// dispatched: it is handed back in `out` and the pump stops. Answers whether
// it stopped on such a message.
bool PumpMessages(plat::Message* out, uint32_t stopMask);
// Pumps messages until the next tick is due: the period after the last one the
// tick saw begins (at once while catch-up owes ticks).
void WaitNextFrame();
// The window hook: modal loops of menus, scroll bars and window moves pause
// the run while they last.
intptr_t CallWndProcHook(int code, uintptr_t wParam, intptr_t lParam);

} // namespace quillrun
