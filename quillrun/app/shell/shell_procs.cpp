// The procedures of the main window, the frame windows and the MDI client:
// window messages become the application's events, menu commands, pauses and
// end codes.
#include <algorithm>

#include "platform/draw/draw.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/dialogs.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"

namespace quillrun {

namespace {

namespace msg = plat::msg;

// Receives the messages of the main window, the frame windows and the MDI client, and translates
// them into events, commands, pauses and steps of the run. The main and frame procedures first
// make the application that the window belongs to current, then offer the message to the extension
// hooks, then to the shared input handling, and last to their own switch and the default handling.
// Ending, restarting or jumping to a frame is not done on the spot: a code and a target are left
// in the run header. Destruction is watched from outside the handlers, so that pointers to the
// window's record are dropped once it has gone.
constexpr uint32_t kPrivateMessage = 0x807B;
constexpr uintptr_t kPrivateIgnored = 10101;
constexpr uint32_t kMciNotifyFailure = 4;
constexpr int16_t kEndWindowClosed = -2;
constexpr int16_t kEndRestart = 4;
constexpr int16_t kEndGoToFrame = 3;
// Combined with the frame number in endTarget: frame 3 is stored as 0x8003.
constexpr int32_t kTargetFrameFlag = 0x8000;
constexpr uint16_t kFrameFlagNoBorderFill = 0x2;

bool InFade(const ApplicationRecord* app) {
    return app && (app->state == kStateFadeIn || app->state == kStateFadeOut);
}

// A range test on consecutive message numbers. The wheel lies outside it, which matters because
// its position is in screen coordinates and must not be mapped like the others.
bool IsMouseMessage(uint32_t m) { return m >= msg::MouseMove && m <= msg::MButtonDoubleClick; }

// Windows sends a double click in place of the second button-down, so both kinds count as a press.
bool IsButtonDown(uint32_t m) {
    return m == msg::LButtonDown || m == msg::RButtonDown || m == msg::MButtonDown || m == msg::LButtonDoubleClick ||
           m == msg::RButtonDoubleClick || m == msg::MButtonDoubleClick;
}

// False also when there is no frame window, so a true answer means there is one to map points to.
bool FrameWindowHidden(const ApplicationRecord* app) {
    return app && app->frameWindow && !plat::IsWindowVisible(app->frameWindow);
}

// Leaves a request in the run header and stops nothing by itself. A null header is accepted, so
// callers need not test for a run.
void EndApplication(RunHeader* rh) {
    if (!rh) return;
    rh->endCode = kEndWindowClosed;
    rh->endTarget = 1;
}

// The commands that end or restart the run of the application they reach.
bool IsRunEndCommand(uint32_t command) {
    return command == kCommandExit || command == kCommandExit2 || command == kCommandRestart;
}

// Runs `action` with the run paused around it.
template <typename F> void Paused(F action) {
    PauseRun();
    action();
    ResumeRun();
}

// Takes a null menu, so callers may pass on the menu of an application that has none.
void CheckFeatureItems(plat::MenuHandle menu) {
    if (!menu) return;
    const uint32_t options = Services().soundOptions;
    plat::CheckMenuItem(menu, kCommandSamples, (options & kSoundOptionSamples) ? plat::mf::Checked : plat::mf::Unchecked);
    plat::CheckMenuItem(menu, kCommandMusic, (options & kSoundOptionMusic) ? plat::mf::Checked : plat::mf::Unchecked);
}

// Paints the border colour around a top-level application's visible frame window and leaves the
// area of that window untouched. Without such a window the whole client area is filled.
void FillBorder(plat::WindowHandle window, ApplicationRecord* app) {
    plat::DC* dc = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window, false));
    if (!dc) return;
    plat::Rect client;
    plat::GetClientRect(window, &client);
    const uint32_t border = app->header.borderColour & 0xFFFFFF;
    plat::Brush* brush = plat::NewSolidBrush(border);
    plat::Rect inner{};
    if (!app->parent && app->frameWindow && plat::IsWindowVisible(app->frameWindow)) {
        plat::GetWindowRect(app->frameWindow, &inner);
        plat::Point origin{0, 0};
        plat::ClientToScreen(window, &origin);
        // Window rectangles are in screen coordinates: with the client origin at 100, a frame
        // whose left edge is at 180 starts at 80 in the client.
        inner = {inner.left - origin.x, inner.top - origin.y, inner.right - origin.x, inner.bottom - origin.y};
    }
    if (inner.IsEmpty()) {
        plat::FillRectWith(dc, client, brush);
    } else {
        // Four strips around the frame. For a client of 800 by 600 and a frame from 80,60 to
        // 720,540, the top and bottom strips are 800 wide and 60 high and hold the corners, while
        // the side strips run from 60 to 540 only.
        plat::FillRectWith(dc, {client.left, client.top, client.right, inner.top}, brush);
        plat::FillRectWith(dc, {client.left, inner.bottom, client.right, client.bottom}, brush);
        plat::FillRectWith(dc, {client.left, inner.top, inner.left, inner.bottom}, brush);
        plat::FillRectWith(dc, {inner.right, inner.top, client.right, inner.bottom}, brush);
    }
    plat::DeleteBrush(brush);
    plat::ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
}

// The handling common to the main and frame windows for input and menu
// commands; answers true when the message was taken (its answer in `answer`).
bool HandleInput(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* answer) {
    ApplicationRecord* app = CurrentApplication();
    const EventServices& events = Events();
    switch (message) {
    case msg::KeyDown:
        // The event comes first, then the same key is tried as an accelerator, so a shortcut also
        // counts as a key press for the events.
        if (events.RaiseKeyPressEvent) events.RaiseKeyPressEvent(static_cast<int32_t>(wParam));
        [[fallthrough]];
    case msg::SysKeyDown: {
        ApplicationRecord* top = TopLevelApplication(app);
        // Bit 29 of a key message tells that Alt is held; it can be set on a plain key-down as
        // well.
        const bool alt = message == msg::SysKeyDown || (lParam & (intptr_t{1} << 29));
        // The table is that of the top-level application even when a sub-application has the
        // focus, and the command goes to the main window, whose menu it belongs to.
        if (top && top->accelerators &&
            TranslateMenuAccelerator(MainWindow(), alt, static_cast<uint32_t>(wParam), top->accelerators)) {
            *answer = 0;
            return true;
        }
        // Keys of the application never go to the default handling as plain keys.
        *answer = WindowProcW(window, msg::SysKeyDown, wParam, lParam);
        return true;
    }
    case msg::MouseWheel:
        // The message counts as taken even when no event routine is registered.
        if (events.RaiseMouseWheelEvent) events.RaiseMouseWheelEvent(wParam);
        *answer = 0;
        return true;
    case msg::DropFiles:
        if (events.RaiseFilesDroppedEvent) events.RaiseFilesDroppedEvent(reinterpret_cast<void*>(wParam));
        *answer = 0;
        return true;
    case msg::Command:
        // A command with a non-zero lParam comes from a control, not from a menu or accelerator,
        // and is left to the caller. The mask below removes the accelerator mark above the id.
        if (lParam != 0 || !CurrentRunHeader()) return false;
        *answer = HandleMenuCommand(window, static_cast<uint32_t>(wParam & 0xFFFF));
        return true;
    default:
        return false;
    }
}

// The close button of the main window: the application ends through its
// exit command, unless the switch keeps it running.
intptr_t CloseMainWindow(plat::WindowHandle window) {
    // Going through the exit command gives sub-applications and the application's events their say
    // in HandleMenuCommand, where a close request can be refused.
    if (!Switches().closeDoesNotExit) plat::PostMessage(window, msg::Command, kCommandExit, 0);
    return 0;
}

// The close button of a frame window: a sub-application's creation flags
// say what it does; a top-level frame window ignores it. Never the default
// handling, which would destroy the window under the application.
intptr_t CloseFrameWindow(plat::WindowHandle window, ApplicationRecord* app, bool mdiChild) {
    if (!app || !app->parent) return 0;
    // A true answer from the close request event keeps an MDI child open.
    if (mdiChild && Events().RaiseCloseRequestEvent && Events().RaiseCloseRequestEvent()) return 0;
    if (app->creationFlags & kCreationNoCloseCommand) {
        // nothing
    } else if (app->creationFlags & kCreationHideOnClose) {
        plat::ShowWindow(window, plat::show::Hide);
        // Kept in step with the window, so the record does not claim that it is still shown.
        if (app->creation) app->creation->shown = 0;
    } else if (app->currentFrame && app->currentFrame->runHeader) {
        // Written to the sub-application's own run header, not to that of whichever application is
        // current.
        app->currentFrame->runHeader->endCode = kEndWindowClosed;
    }
    return 0;
}

// What the player holds of a window and its library record.
struct HeldWindow {
    WindowContext* record = nullptr;
    cSurfaceHandle* screen = nullptr; // the record's logical screen, freed with it
};

// Must be called while the window still exists, since the record is found through its handle.
HeldWindow HeldOf(plat::WindowHandle window) {
    HeldWindow held;
    held.record = Window_FromHWND(window);
    held.screen = held.record ? Window_GetSurface(held.record, 0) : nullptr;
    return held;
}

void ForgetInRunHeader(RunHeader* rh, plat::WindowHandle window, WindowContext* record) {
    if (!rh) return;
    // A match on either one clears both, so handle and record cannot disagree afterwards.
    if (rh->frameWindow == window || rh->frameWindowRecord == record) {
        rh->frameWindow = nullptr;
        rh->frameWindowRecord = nullptr;
    }
    if (rh->mainWindowRecord == record) rh->mainWindowRecord = nullptr;
}

// A window of the player destroyed by another road than the player's own
// (a module's hook that left a close to the default handling, a module
// destroying it): its record is freed with it, so nothing may keep pointing
// at the record or at the logical screen that went with it, and the
// application that lived in it ends.
void ForgetDestroyedWindow(plat::WindowHandle window, const HeldWindow& held) {
    // If the handle still leads to the same record, nothing was freed. Past this line the held
    // pointers serve for comparison alone and must not be followed.
    if (!held.record || Window_FromHWND(window) == held.record) return; // the record lives on
    RuntimeServices& services = Services();
    if (services.mainWindow == window || services.mainWindowRecord == held.record) {
        services.mainWindow = nullptr;
        services.mainWindowRecord = nullptr;
    }
    if (services.frameWindow == window || services.frameWindowRecord == held.record) {
        services.frameWindow = nullptr;
        services.frameWindowRecord = nullptr;
    }
    RunGlobals& g = Run();
    // All open applications are visited, because a run header other than the owner's may also
    // point at the record.
    for (int32_t i = 0; i < g.openCount; ++i) {
        ApplicationRecord* app = g.open[i];
        if (!app) continue;
        FrameRecord* frame = app->currentFrame;
        RunHeader* rh = frame ? frame->runHeader : nullptr;
        ForgetInRunHeader(rh, window, held.record);
        // Headers have been cleaned by now; what follows is for the application that lived in the
        // window.
        if (app->frameWindow != window && app->frameWindowRecord != held.record) continue;
        app->frameWindow = nullptr;
        app->frameWindowRecord = nullptr;
        // Compared first: a frame that draws on another surface keeps it.
        if (frame && held.screen && frame->surface == held.screen) frame->surface = nullptr;
        EndApplication(rh);
    }
}

} // namespace

ApplicationRecord* TopApplication() { return TopLevelApplication(CurrentApplication()); }

// Runs one step from inside a message, for applications whose header allows it and which are
// running with their timer on. The mark in steppedFromWindowProc stops a message raised by the
// step from starting another step within it.
void StepFromWindowProc(ApplicationRecord* app) {
    if (!app || app->steppedFromWindowProc || app->state != kStateRunning || !app->timer11Running) return;
    ApplicationRecord* top = TopLevelApplication(app);
    if (!top || !(top->header.flags2 & kFlags2TimerSteps)) return;
    RunHeader* rh = CurrentRunHeader();
    const bool paused = rh && rh->pauseDepth > 0;
    // A pause is lifted for the step and put back after it, so the pause depth seen by others is
    // as before.
    if (paused) ResumeRun();
    app->steppedFromWindowProc = 1;
    StepApplication(app, 1);
    app->steppedFromWindowProc = 0;
    if (paused) PauseRun();
}

// Offers a message to the registered hooks in order and stops at the first that sets a stop bit.
// The answer is that of the last hook called, or 0 when there is none; callers read the handled,
// default and result bits from it.
intptr_t CallExtensionWindowProcs(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    ApplicationRecord* app = CurrentApplication();
    // A resize of a stretched application changes how everything is shown, so the objects are
    // marked for redisplay before the hooks hear of it.
    if (message == msg::Size && app && (app->header.flags1 & kFlags1Stretched) && Objects().RedisplayAllObjects)
        Objects().RedisplayAllObjects();
    intptr_t result = 0;
    // Count and array are read again on each turn, so a hook that changes the list during its call
    // does not leave the loop with old values.
    for (int32_t i = 0; i < rh->windowProcHookCount && rh->windowProcHooks; ++i) {
        auto hook = reinterpret_cast<WindowProcHook>(rh->windowProcHooks[i]);
        if (!hook) continue;
        result = hook(rh, window, message, wParam, lParam);
        if (result & kHookStopBits) break;
    }
    return result;
}

// Carries out a menu command in a fixed order: sub-applications are told, the application's events
// may take it, and only then does the player's own action follow.
intptr_t HandleMenuCommand(plat::WindowHandle window, uint32_t command) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !rh) return 0;
    const bool fade = InFade(app);
    // A command that arrives during a fade is dropped, not kept for later.
    if (fade) return 0;
    PostCommandToSubApplications(command, 0);
    const EventServices& events = Events();
    // A true answer means that the events dealt with the command, and the built-in action is
    // skipped. The sub-applications have had it by then.
    if (events.RaiseMenuCommandEvent && events.RaiseMenuCommandEvent(static_cast<int32_t>(command), 0)) return 0;
    // A sub-application hears the menu's commands (posted by its parent) for
    // its events and its own end; the boxes and the switches of the program
    // are the top-level application's, which has just run them.
    if (app->parent && !IsRunEndCommand(command)) return 0;
    ApplicationRecord* top = TopLevelApplication(app);
    switch (command) {
    case kCommandExit:
    case kCommandExit2:
        // The application can refuse to end by answering the close request event.
        if (!(events.RaiseCloseRequestEvent && events.RaiseCloseRequestEvent())) EndApplication(rh);
        break;
    case kCommandRestart:
        rh->endCode = kEndRestart;
        rh->endTarget = 1;
        break;
    case kCommandPassword:
        if (app->framePasswords && !(IsFullScreen() && (ScreenModeWord() & kScreenModeDisplayModule))) {
            Paused([&] {
                const int32_t frame = AskFramePassword(MainWindow());
                // A negative answer means no frame was chosen, and the run continues where it was.
                if (frame >= 0) {
                    rh->endCode = kEndGoToFrame;
                    rh->endTarget = frame | kTargetFrameFlag;
                }
            });
        }
        break;
    case kCommandPause:
        Paused([] { ShowPauseDialog(MainWindow()); });
        // Taken once the dialog has returned and before the event is raised, so what reacts to the
        // event finds the new tick.
        rh->resumeTick = rh->tickCounter;
        if (events.RaiseSystemEvent) events.RaiseSystemEvent(kEventResume);
        break;
    case kCommandPlayerControls:
        Paused([&] { ShowPlayerControlsDialog(MainWindow(), app->playerControls); });
        break;
    case kCommandSamples: {
        // Flips the option. Switching it off also stops samples already playing; switching it on
        // starts nothing.
        Services().soundOptions ^= kSoundOptionSamples;
        if (!(Services().soundOptions & kSoundOptionSamples) && LibraryContext())
            Sound_Stop(LibraryContext(), SOUND_TYPE_SAMPLES, -1);
        CheckFeatureItems(top ? top->menu : nullptr);
        break;
    }
    case kCommandMusic:
        Services().soundOptions ^= kSoundOptionMusic;
        if (!(Services().soundOptions & kSoundOptionMusic) && LibraryContext())
            Sound_Stop(LibraryContext(), SOUND_TYPE_MUSIC, -1);
        CheckFeatureItems(top ? top->menu : nullptr);
        break;
    case kCommandMenuBar:
        if (top && (top->header.flags1 & kFlags1MenuBarCommand)) {
            // The menu on the window decides the direction, so the command is a toggle. The window
            // is fitted afterwards because the bar changes its client area.
            if (plat::GetMenu(MainWindow())) {
                HideMenuBar();
            } else {
                ShowMenuBar();
            }
            FitWindowToFrame();
        }
        break;
    case kCommandHelp:
        if (top && top->helpFile) Paused([] { ShowHelpPauseDialog(MainWindow()); });
        break;
    case kCommandAbout:
        Paused([] { ShowAboutDialog(MainWindow()); });
        break;
    case kCommandFullScreen:
        if (top && (top->header.flags1 & kAppFlags1KeepFullScreenCommand)) {
            if (IsFullScreen()) {
                LeaveFullScreen();
            } else {
                EnterFullScreen(0);
            }
        }
        break;
    default:
        // The ids from cascade up to, but not including, close index the table below, so the two
        // must keep the same order and length.
        if (command >= kCommandMdiCascade && command < kCommandMdiClose && MainWindowRecord() &&
            MainWindowRecord()->mdiClient) {
            plat::WindowHandle client = MainWindowRecord()->mdiClient;
            static constexpr uint32_t kMdiMessages[] = {msg::MdiCascade, msg::MdiTile, msg::MdiTile,
                                                        msg::MdiIconArrange, msg::MdiNext, msg::MdiNext};
            const uint32_t index = command - kCommandMdiCascade;
            // Windows tiles horizontally for 1 and vertically for 0, so the two tile entries
            // differ by this value alone. In the same way a non-zero lParam turns the second
            // "next" into the previous window.
            const uintptr_t w = index == 1 ? 1 : 0;
            const intptr_t l = index == 5 ? 1 : 0;
            plat::SendMessage(client, kMdiMessages[index], w, l);
        } else if (command == kCommandMdiClose && MainWindowRecord() && MainWindowRecord()->mdiClient) {
            auto active = reinterpret_cast<plat::WindowHandle>(
                plat::SendMessage(MainWindowRecord()->mdiClient, msg::MdiGetActive, 0, 0));
            // Posted to the child as a system close, so its own FrameWindowHandler decides what
            // closing means.
            if (active) plat::PostMessage(active, msg::SysCommand, plat::syscmd::Close, 0);
        }
        break;
    }
    (void)window;
    return 0;
}

// Handles the main window for the application that is current. Held input is dealt with first,
// then the hooks, then a close already under way, then shared input and the switch. Moving one of
// these stages changes who gets to see or stop a message.
intptr_t MainWindowHandler(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ShellValues& shell = Shell();
    if (shell.inputHeld > 0) {
        if (message == msg::SetCursor) return 4;
        plat::Message posted;
        posted.window = window;
        posted.message = message;
        posted.wParam = wParam;
        posted.lParam = lParam;
        // A quit request is stored instead of being lost. If several arrive while input is held,
        // the last one stays.
        if (plat::IsQuitRequest(posted)) {
            shell.quitHeld = true;
            shell.heldQuit = posted;
            return 0;
        }
        if (message == msg::NcLButtonDown || message == msg::Command || message == msg::Close || IsButtonDown(message))
            return 0;
        // Windows uses the low four bits of a system command itself, hence the mask. Restore is
        // let through so that a minimised window can still be brought back.
        if (message == msg::SysCommand && (wParam & 0xFFF0) != plat::syscmd::Restore) return 0;
    }
    if (message == kPrivateMessage && wParam == kPrivateIgnored) return 0;

    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    if (rh) {
        // With the frame window hidden in full screen, the main window receives the mouse in its
        // place. The point is converted to the frame's coordinates, and hooks and later handling
        // all see the converted one.
        if (IsFullScreen() && FrameWindowHidden(app) && IsMouseMessage(message) && app->frameWindow) {
            // The casts keep the sign: 0xFFF6 is -10, a point left of or above the window.
            plat::Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
            plat::MapWindowPoints(window, app->frameWindow, &p, 1);
            lParam = plat::PackPoint(p.x, p.y);
        }
        const intptr_t flags = CallExtensionWindowProcs(window, message, wParam, lParam);
        if (flags & kHookHandled) return 0;
        if (flags & kHookDefault) {
            const intptr_t answer = WindowProcW(window, message, wParam, lParam);
            // Creation must be answered with 0 to go on, whatever the default handling returned.
            return message == msg::Create ? 0 : answer;
        }
        if (flags & kHookResultWord) return rh->windowProcResult;
    }

    // When the player itself is closing the window, the run is not told to end again; the timer is
    // stopped on destruction and the rest gets the default handling.
    if (Startup().mainWindowClosing) {
        if (message == msg::Destroy) plat::KillTimer(window, kModalStepTimer);
        if (message == msg::Close) return 0; // the player is closing it already
        return WindowProcW(window, message, wParam, lParam);
    }

    intptr_t answer = 0;
    // After the hooks, so an extension can take a key or command before the accelerators and
    // events do.
    if (HandleInput(window, message, wParam, lParam, &answer)) return answer;
    switch (message) {
    case msg::Create:
        plat::DragAcceptFiles(window, true);
        break;
    case msg::Close:
        return CloseMainWindow(window);
    case msg::Destroy:
        plat::KillTimer(window, kModalStepTimer);
        // The record goes with the window, so the run header must not keep pointers to it.
        if (rh) {
            EndApplication(rh);
            rh->frameWindow = nullptr;
            rh->frameWindowRecord = nullptr;
            rh->mainWindowRecord = nullptr;
        }
        break;
    case msg::Size: {
        if (!app) break;
        ApplicationRecord* top = TopLevelApplication(app);
        const uint16_t flags1 = top->header.flags1;
        // The frame and menu changes below resize the client at once, which
        // the window hears again: that message lays out but does not step,
        // and finds the change already noted, so it does not make it again.
        const int32_t stepped = app->steppedFromWindowProc;
        app->steppedFromWindowProc = 1;
        if (!(flags1 & (kFlags1Bit1 | kFlags1NoCaption))) {
            const bool maximised = wParam == plat::sizekind::Maximized;
            namespace st = plat::style;
            uint32_t style = plat::GetWindowStyle(window);
            // The caption and sizing border are removed once, and the flag remembers that it was
            // done here, so a window without a caption for another reason does not gain one later.
            if (maximised && (style & st::Caption)) {
                shell.captionRemovedByMaximise = true;
                plat::SetWindowStyle(window, style & ~(st::Caption | st::ThickFrame));
            } else if (!maximised && wParam != plat::sizekind::Minimized && shell.captionRemovedByMaximise) {
                shell.captionRemovedByMaximise = false;
                plat::SetWindowStyle(window, style | st::Caption | (top->header.flags2 & kFlags2NoSizingBorder ? 0 : st::ThickFrame));
            }
            // Both bits must be set. The menu is taken off and put back directly, because
            // ShowMenuBar and HideMenuBar may also change the outer size of the window.
            if ((flags1 & (kFlags1KeepRatio | kFlags1Stretched)) == (kFlags1KeepRatio | kFlags1Stretched)) {
                if (maximised && plat::GetMenu(window)) {
                    shell.menuHiddenByMaximise = true;
                    Window_SetMenu(MainWindowRecord(), nullptr, 0);
                } else if (!maximised && shell.menuHiddenByMaximise) {
                    shell.menuHiddenByMaximise = false;
                    Window_SetMenu(MainWindowRecord(), top->menu, 0);
                }
            }
        }
        if (top->header.flags2 & kAppFlags2Mdi) {
            LayoutChildWindows();
        } else if (!plat::IsIconic(window)) {
            FitWindowToFrame();
        }
        // Put back before the step, which would otherwise be refused. In a nested size message the
        // restored value is still 1, so that one does not step.
        app->steppedFromWindowProc = stepped;
        StepFromWindowProc(app);
        return 1;
    }
    case msg::Paint: {
        plat::PaintInfo paint;
        // Nothing is drawn, but the pair is needed to mark the area as painted; without it Windows
        // would keep sending the message.
        plat::BeginPaint(window, &paint);
        plat::EndPaint(window, &paint);
        return 0;
    }
    case msg::EraseBackground:
        if (plat::IsIconic(window)) return 1;
        // Applications can switch off the border fill by a flag of the current frame. The answer
        // stays 1, so the system does not erase the background itself.
        if (app && !(app->currentFrame && (app->currentFrame->flags & kFrameFlagNoBorderFill))) FillBorder(window, app);
        return 1;
    case msg::ActivateApp:
        // Coming back to a full screen application, the screen may hold another program's picture,
        // so the whole frame and its background are requested again.
        if (wParam && IsFullScreen() && app && app->frameWindowRecord) {
            Window_AddUpdateRect(app->frameWindowRecord, nullptr);
            if (rh) rh->redrawRequests |= kRedrawBackground;
            plat::InvalidateRect(window, nullptr, false);
        }
        break;
    case msg::GetMinMaxInfo:
        if (auto* info = reinterpret_cast<plat::MinMaxInfo*>(lParam)) {
            // Limits dragging to the screen size known to the shell.
            info->maxTrackSize = {shell.screenWidth, shell.screenHeight};
            return 0;
        }
        break;
    case msg::DrawItem: {
        auto* draw = reinterpret_cast<const plat::DrawItemInfo*>(lParam);
        // Other owner-drawn controls are left to the default handling.
        if (draw && draw->controlType == plat::odt::Menu) {
            DrawMenuItem(draw);
            return 1;
        }
        break;
    }
    case msg::MeasureItem: {
        auto* measure = reinterpret_cast<plat::MeasureItemInfo*>(lParam);
        if (measure && measure->controlType == plat::odt::Menu) {
            MeasureMenuItem(window, measure);
            return 1;
        }
        break;
    }
    case msg::DisplayChange:
        ClampMainWindowToScreen();
        plat::InvalidateRect(window, nullptr, true);
        break;
    case msg::SysCommand: {
        ApplicationRecord* top = TopLevelApplication(app);
        const uint32_t command = static_cast<uint32_t>(wParam & 0xFFF0);
        const bool keepRunning = top && (top->header.flags2 & kFlags2KeepRunningIconic);
        // Same road as the close button, so both obey the same switch and the same events.
        if (command == plat::syscmd::Close) return CloseMainWindow(window);
        if (command == plat::syscmd::Minimize && !keepRunning) PauseRun();
        // The minimised test keeps pause and resume in pairs: restoring a maximised window never
        // paused anything. It has to come before the default handling, which ends the minimised
        // state.
        if ((command == plat::syscmd::Restore || command == plat::syscmd::Maximize) && plat::IsIconic(window) &&
            !keepRunning)
            ResumeRun();
        answer = WindowProcW(window, message, wParam, lParam);
        // Done after the default handling, when the window has its new size.
        if (command == plat::syscmd::Maximize && top && !(top->header.flags2 & kFlags2KeepPosition) &&
            (top->header.flags1 & kFlags1Stretched) == 0 && top->frameWindow) {
            // The frame window centred in a screen-sized area.
            int32_t height = shell.screenHeight;
            if (top->header.flags1 & kFlags1Bit1) height -= plat::GetSystemMetric(plat::Metric::CaptionHeight);
            plat::Rect r;
            plat::GetWindowRect(top->frameWindow, &r);
            // On a screen of 1920 by 1080, a frame of 640 by 480 goes to 640,300. A caption of 23
            // taken off the height would make it 640,288.
            plat::SetWindowPos(top->frameWindow, nullptr, (shell.screenWidth - r.Width()) / 2, (height - r.Height()) / 2,
                               0, 0, plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
        }
        return answer;
    }
    case msg::Timer:
        // If StepFromWindowProc finds its conditions unmet, the tick passes without a step.
        if (wParam == kModalStepTimer) StepFromWindowProc(app);
        break;
    case msg::InitMenu: {
        auto menu = reinterpret_cast<plat::MenuHandle>(wParam);
        ApplicationRecord* top = TopLevelApplication(app);
        // The menu is brought up to date just before it opens, so changes made since the last time
        // need no refresh of their own.
        CheckFeatureItems(menu);
        plat::EnableMenuItem(menu, kCommandPassword,
                             top && top->framePasswords ? plat::mf::Enabled : plat::mf::Grayed);
        plat::EnableMenuItem(menu, kCommandHelp, top && top->helpFile ? plat::mf::Enabled : plat::mf::Grayed);
        return 0;
    }
    case msg::MouseMove:
        if (Events().ClearKeyFlag) Events().ClearKeyFlag();
        break;
    // When the frame window is visible it gets its clicks itself and FrameWindowHandler raises the
    // events, so raising them here too would count them twice.
    case msg::LButtonDown:
    case msg::RButtonDown:
    case msg::MButtonDown:
    case msg::LButtonDoubleClick:
    case msg::RButtonDoubleClick:
    case msg::MButtonDoubleClick:
        // The click goes to a sub-application shown there in its own window,
        // else to the application's events.
        if (rh && IsFullScreen() && FrameWindowHidden(app) &&
            !RouteClickToSubApplication(message, static_cast<uint32_t>(lParam)) && Events().RaiseMouseClickEvents)
            Events().RaiseMouseClickEvents(ClickKindOfMessage(message));
        break;
    case msg::QueryNewPalette:
        // Windows sends palette messages to top-level windows alone, so they are passed down by
        // hand.
        SendMessageToDescendants(window, message, wParam, lParam);
        plat::InvalidateRect(window, nullptr, false);
        return 1;
    case msg::PaletteChanged:
        SendMessageToDescendants(window, message, wParam, lParam);
        return 0;
    case msg::MciNotify:
        // Any notification but a failure stops the music.
        if (wParam != kMciNotifyFailure && LibraryContext()) Sound_Stop(LibraryContext(), SOUND_TYPE_MUSIC, -1);
        return 0;
    default:
        break;
    }
    return WindowProcW(window, message, wParam, lParam);
}

// The counterpart of MainWindowHandler for frame windows: hooks, shared input, then the switch. An
// MDI child has its own default procedure, and the messages that Windows needs to manage it have
// to end there.
intptr_t FrameWindowHandler(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    if (rh) {
        const intptr_t flags = CallExtensionWindowProcs(window, message, wParam, lParam);
        if (flags & kHookHandled) return 0;
        if (flags & kHookDefault) return WindowProcW(window, message, wParam, lParam);
        if (flags & kHookResultWord) return rh->windowProcResult;
    }
    const bool mdiChild = app && (app->creationFlags & kCreationMdiChild) && app->parent;
    intptr_t answer = 0;
    if (HandleInput(window, message, wParam, lParam, &answer)) return answer;
    switch (message) {
    case msg::Destroy:
        // The header may already point at another frame window, which must not be cleared.
        if (rh && rh->frameWindow == window) {
            rh->frameWindow = nullptr;
            rh->frameWindowRecord = nullptr;
        }
        break;
    case msg::Size: {
        UpdateScreenSize();
        if (app && app->frameWindowRecord && !IsFullScreen()) Window_ResetScreenDevice(app->frameWindowRecord);
        if (app && app->parent && (app->creationFlags & kCreationDocked) && app->creation) {
            plat::Rect r;
            plat::GetWindowRect(window, &r);
            plat::Point origin{r.left, r.top};
            // The recorded position is relative to the parent's client area, so the window's
            // corner is converted before the two are compared.
            plat::ScreenToClient(plat::GetParent(window), &origin);
            const CreationDescriptor& c = *app->creation;
            // Layout runs on a difference only. Once the window stands where the record says, the
            // size messages caused by the layout stop here.
            if (c.x != origin.x || c.y != origin.y || c.width != r.Width() || c.height != r.Height())
                LayoutChildWindows();
        }
        StepFromWindowProc(app);
        // The default child procedure must see the size message even after the handling above.
        if (mdiChild) return plat::DefMdiChildProc(window, message, wParam, lParam);
        break;
    }
    case msg::EraseBackground:
        // An MDI child paints its own background with the border colour, since the main window's
        // fill does not reach into it. This is left out when the display module is in use.
        if (app && app->parent && (app->creationFlags & kCreationMdiChild) &&
            !(ScreenModeWord() & kScreenModeDisplayModule)) {
            if (plat::DC* dc = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window, false))) {
                plat::Rect client;
                plat::GetClientRect(window, &client);
                plat::Brush* brush = plat::NewSolidBrush(app->header.borderColour & 0xFFFFFF);
                plat::FillRectWith(dc, client, brush);
                plat::DeleteBrush(brush);
                plat::ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
            }
            return 1;
        }
        break;
    case msg::MdiActivate:
        if (mdiChild) {
            // Both the child losing and the one gaining activation get this message; lParam names
            // the one gaining it.
            const bool activated = reinterpret_cast<plat::WindowHandle>(lParam) == window;
            if (activated) {
                ResumeRun();
            } else if (!(app->creationFlags & kCreationMdiAlwaysActive)) {
                PauseRun();
            }
            return plat::DefMdiChildProc(window, message, wParam, lParam);
        }
        break;
    case msg::GetMinMaxInfo:
        if (mdiChild) return plat::DefMdiChildProc(window, message, wParam, lParam);
        break;
    case msg::WindowPosChanged:
        UpdateScreenSize();
        if (app && app->parent && (app->creationFlags & kCreationKeepRecordedSize) && app->creation) {
            plat::Rect r;
            plat::GetWindowRect(window, &r);
            // Setting the size sends this message again, but the sizes then agree and the exchange
            // ends.
            if (r.Width() != app->creation->width || r.Height() != app->creation->height)
                plat::SetWindowPos(window, nullptr, 0, 0, app->creation->width, app->creation->height,
                                   plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
        }
        break;
    case msg::MouseMove:
        if (Events().ClearKeyFlag) Events().ClearKeyFlag();
        break;
    case msg::LButtonDown:
    case msg::RButtonDown:
    case msg::MButtonDown:
    case msg::LButtonDoubleClick:
    case msg::RButtonDoubleClick:
    case msg::MButtonDoubleClick:
        // Raised for the application that owns this window, which FrameWindowMessage has made
        // current.
        if (rh && Events().RaiseMouseClickEvents) Events().RaiseMouseClickEvents(ClickKindOfMessage(message));
        break;
    // Moving, sizing and the other system commands get the default handling.
    case msg::SysCommand:
        if ((wParam & 0xFFF0) != plat::syscmd::Close) break;
        return CloseFrameWindow(window, app, mdiChild);
    case msg::Close:
        return CloseFrameWindow(window, app, mdiChild);
    case msg::QueryNewPalette:
    case msg::PaletteChanged:
        if (app && app->frameWindowRecord && LibraryContext()) plat::InvalidateRect(window, nullptr, false);
        return message == msg::QueryNewPalette ? 1 : 0;
    case msg::MciNotify:
        if (wParam != kMciNotifyFailure && LibraryContext()) Sound_Stop(LibraryContext(), SOUND_TYPE_MUSIC, -1);
        return 0;
    default:
        break;
    }
    if (mdiChild) return plat::DefMdiChildProc(window, message, wParam, lParam);
    return WindowProcW(window, message, wParam, lParam);
}

namespace {
// The main window belongs to the top-level application. If a sub-application is current when a
// message arrives, the top-level one takes its place while the handler runs, so its header, menu
// and events are the ones used.
intptr_t MainWindowMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ApplicationRecord* current = CurrentApplication();
    ApplicationRecord* top = TopLevelApplication(current);
    if (!top || top == current) return MainWindowHandler(window, message, wParam, lParam);
    CurrentApplicationGuard guard(top);
    return MainWindowHandler(window, message, wParam, lParam);
}

intptr_t FrameWindowMessage(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ApplicationRecord* owner = FindApplicationByWindow(window);
    // A window that no application claims is handled under whichever one is current.
    if (!owner || owner == CurrentApplication()) return FrameWindowHandler(window, message, wParam, lParam);
    CurrentApplicationGuard guard(owner);
    return FrameWindowHandler(window, message, wParam, lParam);
}

// Runs a window message; the destroy message frees the window's record on
// its way through, and what the player kept of it is forgotten after.
template <typename Handler>
intptr_t WithDestroyWatched(Handler handler, plat::WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    if (message != msg::Destroy) return handler(window, message, wParam, lParam);
    // Read before the handler runs, because afterwards neither the record nor its screen can be
    // found from the handle.
    const HeldWindow held = HeldOf(window);
    const intptr_t answer = handler(window, message, wParam, lParam);
    // Last, since the comparison with the live record tells whether it was freed on the way.
    ForgetDestroyedWindow(window, held);
    return answer;
}
} // namespace

intptr_t MainWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return WithDestroyWatched(&MainWindowMessage, window, message, wParam, lParam);
}

intptr_t FrameWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return WithDestroyWatched(&FrameWindowMessage, window, message, wParam, lParam);
}

// Stands in front of the MDI client's original procedure and passes on whatever a hook does not
// take. The client window is kept filling the main window's client area less the margins, whatever
// position is asked for.
intptr_t MdiClientSubclassProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    ShellValues& shell = Shell();
    // Copied first, because the destroy case below clears the stored pointer while the call at the
    // end still needs it.
    const plat::WindowProc previous = shell.mdiPreviousProc;
    if (CurrentRunHeader()) {
        const intptr_t flags = CallExtensionWindowProcs(window, message, wParam, lParam);
        if (flags & kHookHandled) return 0;
        // The run header is fetched again, as the hooks have run since it was tested.
        if (flags & kHookResultWord) return CurrentRunHeader()->windowProcResult;
    }
    switch (message) {
    case msg::WindowPosChanging:
        if (auto* pos = reinterpret_cast<plat::WindowPos*>(lParam); pos && MainWindow()) {
            plat::Rect client;
            plat::GetClientRect(MainWindow(), &client);
            pos->x = shell.mdiMargins[0];
            pos->y = shell.mdiMargins[1];
            // The margins are left, top, right and bottom. A client of 800 by 600 with margins 10,
            // 20, 10, 30 gives x 10, y 20, width 780 and height 550. In a very small window the
            // size stops at 0 instead of going negative.
            pos->cx = std::max(0, client.Width() - shell.mdiMargins[0] - shell.mdiMargins[2]);
            pos->cy = std::max(0, client.Height() - shell.mdiMargins[1] - shell.mdiMargins[3]);
        }
        break;
    case msg::NcDestroy:
        // The original procedure goes back on the window with its last message, and that message
        // is still passed to it below.
        plat::SetWindowProc(window, previous);
        shell.mdiPreviousProc = nullptr;
        break;
    case msg::MouseMove:
        // The run's mouse-idle counter belongs to the objects; nothing is kept here.
        break;
    case msg::DropFiles:
        // Unlike in HandleInput, the message goes on to the previous procedure after the event.
        if (Events().RaiseFilesDroppedEvent) Events().RaiseFilesDroppedEvent(reinterpret_cast<void*>(wParam));
        break;
    default:
        break;
    }
    return previous ? plat::CallWindowProc(previous, window, message, wParam, lParam)
                    : plat::DefWindowProc(window, message, wParam, lParam);
}

} // namespace quillrun
