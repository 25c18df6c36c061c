#include "quillrun/app/run/run_control.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/time.h"
#include "platform/window/window_constants.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/run/frame_exit.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/modal_services.h"
#include "quillrun/app/run/transitions.h"

namespace quillrun {

namespace {

// The milliseconds since the frame's start time after which it moves on.
constexpr uint32_t kElapsedRebaseMs = 0x80000000u;

uint32_t RateOf(const ApplicationRecord* app) {
    const ApplicationRecord* top = app;
    while (top && top->parent) top = top->parent;
    return top ? std::max<uint32_t>(top->header.frameRate, 1) : 1;
}

// Whole frame periods in `ms` milliseconds at the top-level rate.
uint32_t FramesIn(const ApplicationRecord* app, uint32_t ms) {
    return static_cast<uint32_t>(uint64_t{ms} * RateOf(app) / 1000);
}

bool LateFrameWait(const ApplicationRecord* app) {
    if (!app->options || app->optionsSize < 4) return false;
    const uint32_t word = static_cast<uint32_t>(app->options[0]) | static_cast<uint32_t>(app->options[1]) << 8 |
                          static_cast<uint32_t>(app->options[2]) << 16 | static_cast<uint32_t>(app->options[3]) << 24;
    return (word & kOptionsLateFrameWait) != 0;
}

bool StopsOn(uint32_t message, uint32_t mask) {
    return ((mask & kStopOnCommand) && message == plat::msg::Command) ||
           ((mask & kStopOnLeftButtonDown) && message == plat::msg::LButtonDown) ||
           ((mask & kStopOnLeftButtonUp) && message == plat::msg::LButtonUp);
}

// The folder of a file path, through its last separator; empty when it has none.
std::u16string FolderOfFile(std::u16string_view path) {
    const size_t last = path.find_last_of(u"/\\");
    return last == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, last + 1));
}

// The run's current folder: the program's, or the application file's when the
// program path is not set or its folder cannot be entered. When neither can,
// the current folder stays as it is.
void EnterRunFolder(const ApplicationRecord* app) {
    const std::u16string folder = FolderOfFile(ThePack().ProgramPath());
    if (!folder.empty() && SetCurrentDirectoryFromPath(folder)) return;
    if (app->filePath) {
        const std::u16string appFolder = FolderOfFile(app->filePath);
        if (!appFolder.empty()) SetCurrentDirectoryFromPath(appFolder);
    }
}

void ShowFrameStartError(int32_t error) {
    if (error > 0) ReportErrorMessage(Services().mainWindow, error, Switches().errorBoxes & 1);
}

} // namespace

uint32_t RunPeriod(uint32_t frameRate) {
    if (frameRate <= 10) return 50;
    if (frameRate >= 50) return 1;
    return std::max<uint32_t>(1000 / (2 * frameRate), 1);
}

int32_t StartApplicationRun(ApplicationRecord* app) {
    if (!app || !app->libraryContext) return 0;
    SetCurrentApplication(app);
    if (!app->parent) {
        Run().frameRefused = false;
        EnterRunFolder(app);
        Run().timerPeriod = RunPeriod(app->header.frameRate);
        plat::BeginTimerPeriod(Run().timerPeriod);
        if (!Services().windowHook)
            Services().windowHook = plat::SetMessageHook(plat::HookKind::CallWndProc, CallWndProcHook);
        Sound_SetChannelCount(app->libraryContext, (app->header.flags1 & kAppFlags1SampleChannels32) ? 32 : 1);
    }
    app->currentFrameIndex = -1;
    app->state = kStateStartApplication;
    return 1;
}

int32_t StepApplication(ApplicationRecord* app, int32_t singleStep) {
    if (!app) return 0;
    SetCurrentApplication(app);
    for (;;) {
        switch (app->state) {
        case kStateStartApplication:
            if (MainWindow() && app->timer11Running) {
                plat::KillTimer(MainWindow(), kModalStepTimer);
                app->timer11Running = 0;
            }
            ResetRunGlobals(app);
            CallStartApp(app);
            FreeGlobalObjectValues(app);
            if (WindowShell().ResetApplicationMenu) WindowShell().ResetApplicationMenu(app);
            app->nextFrame = app->firstFrame;
            app->state = kStateStartFrame;
            if (singleStep) return 1;
            continue;
        case kStateStartFrame: {
            // The top application's run ends with a frame that cannot start:
            // start-up reports the frame's error then.
            if (!app->parent) Startup().reportedError.clear();
            const int32_t r = BeginFrame();
            if (r == 0) continue;
            ShowFrameStartError(r);
            if (!app->parent) Run().frameRefused = true;
            app->state = kStateFinished;
            return 0;
        }
        case kStateFadeIn:
        case kStateFadeOut: {
            const bool fadeOut = app->state == kStateFadeOut;
            if (StepTransition(app)) return 1;
            EndTransition(app, fadeOut ? 1 : 0);
            if (app->state == kStateFinished || app->state == kStateStartApplication) ProcessFrameExit();
            continue;
        }
        case kStateRunning: {
            FrameRecord* frame = app->currentFrame;
            if (!frame) return 1;
            if (frame->endCode == 0) {
                frame->endCode = static_cast<int16_t>(RunFramePass());
                if (frame->endCode == 0) return 1;
            }
            if (app->steppedFromWindowProc) return 1;
            if (StartFrameFade(1, nullptr)) {
                app->state = kStateFadeOut;
            } else {
                ProcessFrameExit();
            }
            continue;
        }
        case kStateEndFrame:
            ProcessFrameExit();
            continue;
        default:
            return app->state == kStateFinished ? 0 : 1;
        }
    }
}

void EndApplicationRun(ApplicationRecord* app) {
    if (!app) return;
    SetCurrentApplication(app);
    StopApplicationSounds(app);
    CallEndApp(app);
    if (!app->parent) {
        if (Run().timerPeriod) plat::EndTimerPeriod(Run().timerPeriod);
        Run().timerPeriod = 0;
        if (Services().windowHook) {
            plat::RemoveMessageHook(static_cast<plat::HookHandle>(Services().windowHook));
            Services().windowHook = nullptr;
        }
    }
}

// The count wraps at 32 bits and is compared by difference, as the clock is.
// The frame's start time moves on by whole seconds (rate frames each) once it
// lies 2^31 ms back, so that the milliseconds since it never read negative.
int32_t GetElapsedFrames() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return 0;
    uint32_t ms = plat::NowMs() - app->frameStartTime;
    if (ms >= kElapsedRebaseMs) {
        const uint32_t seconds = ms / 1000;
        app->frameStartTime += seconds * 1000;
        app->framesBeforeStart += seconds * RateOf(app);
        ms -= seconds * 1000;
    }
    return static_cast<int32_t>(app->framesBeforeStart + FramesIn(app, ms));
}

uint32_t FramePeriodStart(const ApplicationRecord* app, int32_t frameNumber) {
    // The first millisecond whose elapsed count reaches n: the tick of frame n
    // runs as its period begins, with the whole period before the next one is
    // lost, the same count the tick's own test of the clock reads. n counts
    // from the start time (the periods before it lie before it).
    const int64_t n = WrapSub(frameNumber, static_cast<int32_t>(app->framesBeforeStart));
    const int64_t rate = RateOf(app);
    // That millisecond is n × 1000 / rate rounded up; a time beyond 2^31 ms
    // either way is held there (the clock compares by difference).
    const int64_t ms = n >= 0 ? (n * 1000 + rate - 1) / rate : -(-n * 1000 / rate);
    return app->frameStartTime + static_cast<uint32_t>(std::clamp<int64_t>(ms, -INT32_MAX, INT32_MAX));
}

uint32_t FrameDueTime(const ApplicationRecord* app, int32_t frameNumber) {
    return FramePeriodStart(app, frameNumber) + (LateFrameWait(app) ? 2 : 0);
}

bool PumpMessages(plat::Message* out, uint32_t stopMask) {
    if (out) *out = plat::Message{};
    ApplicationRecord* app = CurrentApplication();
    if (app && app->steppedFromWindowProc) return false;
    plat::Message m;
    while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::NoRemove)) {
        // A quit request that reaches the pump is dropped.
        if (!plat::GetMessage(&m, nullptr, 0, 0)) continue;
        if (IsModelessDialogMessage(&m)) continue;
        if (StopsOn(m.message, stopMask)) {
            if (out) *out = m;
            return true;
        }
        app = CurrentApplication();
        bool handled = false;
        if (app && (app->header.flags2 & kAppFlags2Mdi) &&
            (m.message == plat::msg::KeyDown || m.message == plat::msg::SysKeyDown) && m.wParam != plat::vk::Shift &&
            m.wParam != plat::vk::Control && app->accelerators && WindowShell().TranslateMenuAccelerator) {
            const bool alt = m.message == plat::msg::SysKeyDown || (m.lParam & (intptr_t{1} << 29));
            handled = WindowShell().TranslateMenuAccelerator(MainWindow(), alt, static_cast<uint32_t>(m.wParam),
                                                             app->accelerators);
        }
        if (!handled) {
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
    return false;
}

void WaitNextFrame() {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !rh) return;
    if ((app->parent && !(app->creationFlags & kCreationWaitFrames)) || app->steppedFromWindowProc) return;
    // The next tick is due when the elapsed count passes the last one the
    // tick saw (the next period while paused); ticks that catch-up still owes
    // are due at once. The tick counter is no guide: it lags the periods
    // after a stall or a pause, and a loaded position sets it. The counts
    // wrap.
    const bool owed = (rh->runFlags & kRunCatchUp) && rh->ticksToRun > 0 && !rh->pauseDepth;
    const int32_t n = WrapAdd(rh->pauseDepth ? GetElapsedFrames() : rh->lastElapsed, 1);
    const uint32_t due = owed ? plat::NowMs() : FrameDueTime(app, n);
    // What arrived during the wait is handled before the tick.
    for (;;) {
        plat::Message m;
        if (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::NoRemove)) {
            PumpMessages(nullptr, 0);
            if (rh->endCode != 0) return;
        }
        const int32_t left = plat::MsDiff(due, plat::NowMs());
        if (left <= 0) return;
        plat::WaitMessage(static_cast<uint32_t>(left));
    }
}

intptr_t CallWndProcHook(int code, uintptr_t wParam, intptr_t lParam) {
    const auto* info = reinterpret_cast<const plat::CallWndProcInfo*>(lParam);
    if (code >= 0 && info && CurrentApplication()) {
        switch (info->message) {
        case plat::msg::HScroll:
        case plat::msg::VScroll: {
            const uint32_t scroll = static_cast<uint32_t>(info->wParam & 0xFFFF);
            if (scroll == 4 || scroll == 8) {
                LeaveModalPause();
            } else if (scroll < 8) {
                EnterModalPause();
            }
            break;
        }
        case plat::msg::InitMenu:
        case plat::msg::InitMenuPopup:
            EnterModalPause();
            break;
        case plat::msg::MenuSelect:
            if (info->lParam == 0 && ((info->wParam >> 16) & 0xFFFF) == 0xFFFF) LeaveModalPause();
            break;
        case plat::msg::EnterSizeMove:
            if (!Switches().keepRunningWhileMoved) EnterModalPause();
            break;
        case plat::msg::ExitSizeMove:
            if (!Switches().keepRunningWhileMoved) LeaveModalPause();
            break;
        default:
            break;
        }
    }
    return plat::CallNextHook(static_cast<plat::HookHandle>(Services().windowHook), code, wParam, lParam);
}

} // namespace quillrun
