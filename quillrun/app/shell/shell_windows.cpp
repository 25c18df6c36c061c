// Window classes, the main window and the frame windows, their geometry
// helpers, module messages, documents and temporary file names.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/processes.h"
#include "platform/base/resources.h"
#include "platform/base/utf.h"
#include "platform/window/display.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"

namespace quillrun {

namespace {

constexpr uint32_t kClassStyle = plat::classstyle::DoubleClicks | plat::classstyle::OwnDC; // 0x28
constexpr int32_t kWindowExtraWords = 3;
constexpr uint32_t kMainWindowStyle = 0x2CF0000;
constexpr uint32_t kMainDescriptionSize = 76;
constexpr uint32_t kFrameDescriptionSize = 84;
constexpr int32_t kPlainWindowKind = 2;
constexpr uint16_t kDescriptionMdiFrame = 0x200;
constexpr uint16_t kDescriptionScaled = 0x2;
constexpr uint16_t kDescriptionMdiClientFrame = 0x400;
constexpr uint16_t kDescriptionMdiChild = 0x800;
constexpr uint32_t kFrameBackground = 0x808080;
constexpr uint32_t kMdiChildStyle = 0xC80000;
constexpr uintptr_t kLastCreateFailure = 32;
constexpr int32_t kSpriteRequestGetPresent = 9;
constexpr int32_t kSpriteRequestSetPresent = 10;
constexpr intptr_t kPresentVerticalBlank = 8;
constexpr uint32_t kOptionsRtlReading = 0x20;
constexpr uint32_t kOptionsRtlLayout = 0x80;

// A sub-application hidden (its visible flag cleared, or a docked band not
// shown) stays hidden through its frame starts until it is shown.
bool KeptHidden(const ApplicationRecord* app) {
    // A top-level application has no parent and is never kept hidden, whatever its visible flag
    // says.
    if (!app->parent) return false;
    if (!app->visible) return true;
    // A docked band without a creation descriptor does not count as hidden here; only a descriptor
    // whose shown mark is off does.
    return (app->creationFlags & kCreationDocked) && app->creation && !app->creation->shown;
}

// A created window's answer must lie above 32, so null and the small values 1 to 32 all count as
// failure: 32 fails, 33 passes. A plain null test would let the small values through as records.
bool Made(const void* answer) { return reinterpret_cast<uintptr_t>(answer) > kLastCreateFailure; }

} // namespace

void PostExitRequest() { plat::PostQuitRequest(); }

// The values are built on the first call and shared by all callers afterwards, so a change made
// through the returned reference is seen everywhere.
ShellValues& Shell() {
    static ShellValues values;
    return values;
}

// Joins the first four option bytes with the lowest first, whatever the machine's byte order: 20
// 00 00 80 gives 0x80000020. No application, no options or fewer than four bytes gives 0, which
// reads as no option set.
uint32_t OptionsWord(const ApplicationRecord* app) {
    if (!app || !app->options || app->optionsSize < 4) return 0;
    return static_cast<uint32_t>(app->options[0]) | static_cast<uint32_t>(app->options[1]) << 8 |
           static_cast<uint32_t>(app->options[2]) << 16 | static_cast<uint32_t>(app->options[3]) << 24;
}

// The two options are tested apart and can combine: an options word of 0xA0 holds both 0x20 and
// 0x80, so both style parts are added.
uint32_t ReadingOrderExStyle(const ApplicationRecord* app) {
    const uint32_t options = OptionsWord(app);
    uint32_t ex = 0;
    if (options & kOptionsRtlReading) ex |= plat::exstyle::RtlReading;
    if (options & kOptionsRtlLayout) ex |= 0x500000; // right-to-left layout without inheritance
    return ex;
}

// Has to succeed before CreateMainWindow and CreateFrameWindow, which name these two classes.
// Returns 0, or an error code when a class can be neither registered nor reused.
int32_t RegisterWindowClasses() {
    Services().programPath = ThePack().ProgramPath().c_str();
    // Leftover folders of earlier runs go only when no other instance runs.
    if (!TheInstanceLock().AnotherInstanceRuns()) RemoveStaleTempFolders(ThePack().TempFolder());
    for (const char16_t* name : {kMainWindowClass, kFrameWindowClass}) {
        plat::WindowClass cls;
        cls.name = name;
        // This compares pointers, not text, which works because the loop runs over these same two
        // constants.
        cls.procedure = name == kMainWindowClass ? &MainWindowProc : &FrameWindowProc;
        cls.style = kClassStyle;
        cls.extraWords = kWindowExtraWords;
        cls.instance = Services().instance;
        if (plat::RegisterWindowClass(cls)) continue;
        // Registered by an earlier run in this process: the same procedure is fine.
        plat::WindowClass existing;
        if (!plat::GetWindowClassInfo(name, &existing) || existing.procedure != cls.procedure)
            return kErrorCannotInitialize;
    }
    // Reached only when both classes are usable. After a failure the flag stays as it was, even if
    // the first class was already registered.
    Shell().classesRegistered = true;
    Services().soundOptions |= kSoundOptionSamples | kSoundOptionMusic;
    return 0;
}

// Works with or without a main window: the system metrics give a first size, and the display
// information replaces it once the window exists.
void UpdateScreenSize() {
    ShellValues& shell = Shell();
    shell.screenWidth = plat::GetSystemMetric(plat::Metric::ScreenWidth);
    shell.screenHeight = plat::GetSystemMetric(plat::Metric::ScreenHeight);
    // One display: the main window's monitor is the screen itself.
    if (MainWindow()) {
        plat::DisplayInfo info = plat::GetDisplayInfo();
        shell.screenWidth = info.width;
        shell.screenHeight = info.height;
    }
}

// Returns 0 on success. The shared record and handle are set only after the window is made, so a
// failure leaves them as they were.
int CreateMainWindow() {
    ShellValues& shell = Shell();
    // The position and size below are fractions of the screen, so it must be measured first.
    if (shell.screenWidth <= 0) UpdateScreenSize();
    ApplicationRecord* app = TopLevelApplication(CurrentApplication());
    WindowDescription d{};
    d.size = kMainDescriptionSize;
    d.instance = Services().instance;
    d.className = kMainWindowClass;
    d.title = u"";
    d.cursor = WINDOW_ARROW_CURSOR;
    d.background = reinterpret_cast<uintptr_t>(plat::StockBrush(plat::StockBrushKind::Black));
    d.kind = kPlainWindowKind;
    d.style = kMainWindowStyle;
    // Half the screen, centred: 1920 by 1080 gives 960 by 540 at 480, 270. This is only a starting
    // place; ShowPlayerWindows styles and centres the window before it is first shown.
    d.x = shell.screenWidth / 4;
    d.y = shell.screenHeight / 4;
    d.width = shell.screenWidth / 2;
    d.height = shell.screenHeight / 2;
    d.exStyle = ReadingOrderExStyle(app);
    // The logical size exceeds the screen by 16, and the height also makes room for the caption
    // and both horizontal borders. With a 1080 screen, a caption of 20 and borders of 4, it is
    // 1080 + 20 + 8 + 16 = 1124.
    d.logicalWidth = shell.screenWidth + 16;
    d.logicalHeight = shell.screenHeight + plat::GetSystemMetric(plat::Metric::CaptionHeight) +
                      2 * plat::GetSystemMetric(plat::Metric::SizeFrameHeight) + 16;
    if (app && (app->header.flags2 & kAppFlags2Mdi)) d.flags = kDescriptionMdiFrame;
    WindowContext* record = Window_CreateW(LibraryContext(), &d);
    if (!Made(record)) return kErrorWindowInit;
    Services().mainWindowRecord = record;
    Services().mainWindow = Window_GetHWND(record);
    // Clears a closing mark left by an earlier main window, which would otherwise apply to this
    // new one.
    Startup().mainWindowClosing = false;
    plat::SetQuitRequestTarget(Services().mainWindow);
    // Measured again because a main window now exists, so the display's own size replaces the
    // metrics.
    UpdateScreenSize();
    return 0;
}

// Creates the frame window of one application and stores its record and handle there. The parent
// is the owner's window, or the main window without an owner, unless an MDI case below replaces
// it. Returns 0 or kErrorWindowInit.
int CreateFrameWindow(ApplicationRecord* app, WindowContext* owner, uint32_t style, uint32_t exStyle) {
    if (!app) return kErrorWindowInit;
    ShellValues& shell = Shell();
    ApplicationRecord* top = TopLevelApplication(app);
    const bool mdi = top && (top->header.flags2 & kAppFlags2Mdi);
    plat::WindowHandle parent = owner ? Window_GetHWND(owner) : MainWindow();

    WindowDescription d{};
    d.size = kFrameDescriptionSize;
    d.instance = Services().instance;
    // A child window has no menu, so the menu field carries its child identifier instead, as in
    // Windows. The test sees the caller's style, before the MDI cases change it.
    if (style & plat::style::Child) d.menu = reinterpret_cast<plat::MenuHandle>(kFrameWindowChildId);
    d.width = shell.screenWidth / 2;
    d.height = shell.screenHeight / 2;
    d.title = u"";
    d.className = kFrameWindowClass;
    // Only the reading-order bit is taken over; the layout bits that ReadingOrderExStyle may add
    // are masked out for frame windows.
    d.exStyle = exStyle | (ReadingOrderExStyle(app) & plat::exstyle::RtlReading);
    d.logicalWidth = -shell.screenWidth;
    d.logicalHeight = -shell.screenHeight;
    d.cursor = WINDOW_ARROW_CURSOR;
    d.background = kFrameBackground;
    d.kind = WINDOW_KIND_SCREEN;
    if (app->header.flags1 & kFlags1Stretched) d.flags = kDescriptionScaled;

    bool activeMaximised = false;
    WindowContext* mainRecord = MainWindowRecord();
    // Three MDI cases follow: the top-level frame wraps the client window, an MDI child gets the
    // child styles, and a docked one starts hidden. A sub-application that is neither keeps the
    // defaults set above.
    if (mdi && mainRecord) {
        if (!app->parent) {
            d.flags |= kDescriptionMdiClientFrame;
            d.kind = kPlainWindowKind;
            d.background = plat::SystemColour(plat::kSysWindowFrame);
            d.wrappedWindow = mainRecord->mdiClient;
            if (plat::WindowHandle client = mainRecord->mdiClient) {
                // The call returns the procedure it replaces. It is kept in the shared shell
                // values, which have room for one client's procedure.
                shell.mdiPreviousProc = plat::SetWindowProc(client, &MdiClientSubclassProc);
                plat::DragAcceptFiles(client, true);
            }
        } else if (app->creationFlags & kCreationMdiChild) {
            d.flags |= kDescriptionMdiChild;
            style |= kMdiChildStyle;
            parent = MainWindow();
            // The client reports through this variable whether its active child is maximised. The
            // answer is taken before creation, since the new window may itself become the active
            // child.
            int32_t maximised = 0;
            if (mainRecord->mdiClient)
                plat::SendMessage(mainRecord->mdiClient, plat::msg::MdiGetActive, 0,
                                  reinterpret_cast<intptr_t>(&maximised));
            activeMaximised = maximised != 0;
        } else if (app->creationFlags & kCreationDocked) {
            // Creation must not show the band by itself; ShowPlayerWindows and ShowFrameWindow do
            // so later, once KeptHidden allows it.
            style &= ~plat::style::Visible;
            parent = MainWindow();
        }
    }
    // Filled in only now, because the MDI cases above may change both style and parent.
    d.style = style;
    d.parent = parent;

    // The frame window needs the position and size of chunk 0x222C.
    if (app->frameWindowChunkSize == 0) return kErrorWindowInit;
    WindowContext* record = Window_CreateW(LibraryContext(), &d);
    if (!Made(record)) {
        // Both are cleared together, so later tests of frameWindow skip this application instead
        // of using an old handle.
        app->frameWindowRecord = nullptr;
        app->frameWindow = nullptr;
        return kErrorWindowInit;
    }
    app->frameWindowRecord = record;
    app->frameWindow = Window_GetHWND(record);
    // Making a frame for an application that is not current must not take the current frame away
    // from the one that is.
    if (CurrentApplication() == app || !CurrentApplication()) SetCurrentFrameWindow(app->frameWindow, record);
    // The main window's record is read again: making the frame window
    // messaged the windows, which may have lost the main window meanwhile.
    if (WindowContext* main = MainWindowRecord(); activeMaximised && main && main->mdiClient)
        plat::SendMessage(main->mdiClient, plat::msg::MdiMaximize, reinterpret_cast<uintptr_t>(app->frameWindow), 0);
    if (!app->parent) {
        if (Run().verticalBlank) {
            // Reads the present options and writes them back with one bit added, so the others
            // survive: 1 becomes 9, and 8 stays 8.
            const intptr_t present = Window_InitSprites(record, kSpriteRequestGetPresent, 0, 0);
            Window_InitSprites(record, kSpriteRequestSetPresent, present | kPresentVerticalBlank, 0);
        }
        plat::SetFocus(app->frameWindow);
    }
    return 0;
}

// Turns the application's client size into an outer size, limits it to the work area and centres
// it. The style and menu must be final before the call, because borders, caption and menu bar all
// add to the outer size.
void CentreMainWindow() {
    ApplicationRecord* app = TopLevelApplication(CurrentApplication());
    plat::WindowHandle main = MainWindow();
    if (!app || !main) return;
    plat::Rect r{0, 0, app->header.windowWidth, app->header.windowHeight};
    plat::AdjustWindowRect(&r, plat::GetWindowStyle(main), plat::GetMenu(main) != nullptr, plat::GetWindowExStyle(main));
    // The work area of the display the window is on.
    plat::Rect work = plat::DisplayOfWindow(main).workArea;
    // With no usable work area, the last measured screen size stands in; otherwise the limits
    // below would shrink the window to nothing.
    if (work.IsEmpty()) work = {0, 0, Shell().screenWidth, Shell().screenHeight};
    const int32_t width = std::min(r.Width(), work.Width());
    const int32_t height = std::min(r.Height(), work.Height());
    // For a work area starting at 100 and 1000 wide, a window 600 wide goes to 100 + (1000 - 600)
    // / 2 = 300.
    const int32_t x = std::max(work.left, work.left + (work.Width() - width) / 2);
    const int32_t y = std::max(work.top, work.top + (work.Height() - height) / 2);
    plat::SetWindowPos(main, nullptr, x, y, width, height, plat::swp::NoZOrder | plat::swp::NoActivate);
}

void ApplyMainWindowStyle() {
    ApplicationRecord* app = TopLevelApplication(CurrentApplication());
    plat::WindowHandle main = MainWindow();
    if (!app || !main) return;
    namespace st = plat::style;
    const uint32_t old = plat::GetWindowStyle(main);
    uint32_t style = old;
    // Without a caption the minimise box bit is left as it was. With one, each box and the sizing
    // border is either set or cleared, so the result does not depend on the earlier style and
    // repeated calls agree.
    if (app->header.flags1 & kFlags1NoCaption) {
        style &= ~(st::Caption | st::SysMenu | st::ThickFrame | st::MaximizeBox);
    } else {
        style |= st::Caption | st::SysMenu;
        style = (app->header.flags2 & kFlags2NoMinimiseBox) ? style & ~st::MinimizeBox : style | st::MinimizeBox;
        style = (app->header.flags2 & kFlags2NoMaximiseBox) ? style & ~st::MaximizeBox : style | st::MaximizeBox;
        style = (app->header.flags2 & kFlags2NoSizingBorder) ? style & ~st::ThickFrame : style | st::ThickFrame;
    }
    // Without a system menu of its own, the window's Close command stays; the
    // reader turned the no-exit switch on for flag word 2 bit 0x200 instead.
    if (style != old) {
        plat::SetWindowStyle(main, style);
        // The frame is not recomputed after a style change until FrameChanged asks for it. The
        // zeros are ignored because of NoMove and NoSize.
        plat::SetWindowPos(main, nullptr, 0, 0, 0, 0,
                           plat::swp::NoMove | plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate |
                               plat::swp::FrameChanged);
    }
    plat::UpdateWindow(main);
}

// Shows the main window for a top-level application, then the frame window, and last fits the
// window to the frame. Windows already visible are not set up again, so a repeated call does not
// recentre a main window that has been moved.
void ShowPlayerWindows(ApplicationRecord* app) {
    if (!app) return;
    plat::WindowHandle main = MainWindow();
    if (!app->parent && main && !plat::IsWindowVisible(main)) {
        // The menu bar and the style come before centring, which counts both in the outer size,
        // and showing comes last so the changes are not seen.
        if ((app->header.flags2 & kFlags2MenuBar) && !(app->header.flags2 & kFlags2KeepPosition)) ShowMenuBar();
        ApplyMainWindowStyle();
        CentreMainWindow();
        plat::ShowWindow(main, (app->header.flags1 & kFlags1StartMaximised) ? plat::show::Maximized : plat::show::Normal);
    }
    if (app->frameWindow && !plat::IsWindowVisible(app->frameWindow) && !KeptHidden(app))
        plat::ShowWindow(app->frameWindow, plat::show::Show);
    // FitWindowToFrame takes no argument, so the application has to be the current one while it
    // runs.
    CurrentApplicationGuard guard(app);
    FitWindowToFrame();
}

void FitPlayerWindows(ApplicationRecord* app) {
    if (!app) return;
    CurrentApplicationGuard guard(app);
    FitWindowToFrame();
    // A sub-application puts null in the first place, so only its own frame is repainted.
    // UpdateWindow paints at once rather than waiting for the message loop.
    for (plat::WindowHandle window : {app->parent ? nullptr : MainWindow(), app->frameWindow}) {
        if (!window) continue;
        plat::InvalidateRect(window, nullptr, false);
        plat::UpdateWindow(window);
    }
}

void ShowFrameWindow(ApplicationRecord* app) {
    if (!app || !app->frameWindow) return;
    if (app->parent) {
        // The size is applied even to a window that stays hidden, so it is already right when the
        // window is shown later.
        const CreationDescriptor* creation = app->creation;
        if (creation)
            plat::SetWindowPos(app->frameWindow, nullptr, 0, 0, creation->width, creation->height,
                               plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
        if (KeptHidden(app)) return;
        plat::ShowWindow(app->frameWindow, plat::show::Show);
        return;
    }
    plat::ShowWindow(app->frameWindow, plat::show::Show);
    plat::SendMessage(app->frameWindow, plat::msg::QueryNewPalette, 0, 0);
}

// Brings the main window back inside the screen after measuring it anew, shrinking it first if it
// is too large. A maximised window is left alone.
void ClampMainWindowToScreen() {
    UpdateScreenSize();
    plat::WindowHandle main = MainWindow();
    if (!main || plat::IsZoomed(main)) return;
    plat::Rect r;
    plat::GetWindowRect(main, &r);
    const ShellValues& shell = Shell();
    const int32_t width = std::min(r.Width(), shell.screenWidth);
    const int32_t height = std::min(r.Height(), shell.screenHeight);
    // On a screen 1920 wide, a window 800 wide at 1500 moves to 1920 - 800 = 1120, and one at -50
    // moves to 0. The width is limited first, so the upper bound cannot fall below 0.
    const int32_t x = std::clamp(r.left, 0, std::max(0, shell.screenWidth - width));
    const int32_t y = std::clamp(r.top, 0, std::max(0, shell.screenHeight - height));
    if (x != r.left || y != r.top || width != r.Width() || height != r.Height())
        plat::SetWindowPos(main, nullptr, x, y, width, height, plat::swp::NoZOrder | plat::swp::NoActivate);
}

// Each child gets the message before its own children do. The starting window does not get it, so
// a caller that wants that must send it separately.
void SendMessageToDescendants(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    for (plat::WindowHandle child : plat::GetChildWindows(window, false)) {
        plat::SendMessage(child, message, wParam, lParam);
        SendMessageToDescendants(child, message, wParam, lParam);
    }
}

// Only the current application's children: a sub-application's frame window
// handles the command as the main window does, and posting to every open
// sub-application from there gave the command back to itself without end.
void PostCommandToSubApplications(uint32_t command, intptr_t value) {
    RunGlobals& run = Run();
    ApplicationRecord* current = CurrentApplication();
    ApplicationRecord* top = TopLevelApplication(current);
    const bool mdi = top && (top->header.flags2 & kAppFlags2Mdi);
    // Stays null without an MDI client or an active child; then only the MDI children marked
    // always active pass the test below.
    plat::WindowHandle active = nullptr;
    if (mdi && MainWindowRecord() && MainWindowRecord()->mdiClient)
        active = reinterpret_cast<plat::WindowHandle>(
            plat::SendMessage(MainWindowRecord()->mdiClient, plat::msg::MdiGetActive, 0, 0));
    for (int32_t i = 0; i < run.openCount; ++i) {
        ApplicationRecord* app = run.open[i];
        if (!app || !current || app->parent != current || !app->frameWindow) continue;
        // An inactive MDI child is passed over unless it is marked always active. Docked and other
        // sub-applications are not held back by this test.
        if (mdi && (app->creationFlags & kCreationMdiChild) && app->frameWindow != active &&
            !(app->creationFlags & kCreationMdiAlwaysActive))
            continue;
        // Posted rather than sent, so the handlers run later from the message loop and not inside
        // this one.
        plat::PostMessage(app->frameWindow, plat::msg::Command, command, value);
    }
}

// Repaints everything with the main window hidden, handles the waiting messages, copies the
// picture to the screen and shows the window again.
void FlushWindowUpdates() {
    plat::WindowHandle main = MainWindow();
    if (!main) return;
    // Remembered before hiding, so a window that was hidden at the start is not shown at the end.
    const bool visible = plat::IsWindowVisible(main);
    if (visible) plat::ShowWindow(main, plat::show::Hide);
    plat::RedrawWindow(main, nullptr, plat::redraw::Invalidate | plat::redraw::AllChildren | plat::redraw::UpdateNow);
    ApplicationRecord* app = CurrentApplication();
    // While the application is being stepped from a window procedure the queue is left alone,
    // since dispatching here would nest more handlers inside the running one.
    if (!app || !app->steppedFromWindowProc) {
        plat::Message m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove)) {
            if (m.message == plat::msg::Quit) {
                // The quit message has just been removed from the queue, so it is posted again for
                // the outer loop. Leaving at once keeps this loop from fetching it a second time.
                plat::PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            plat::TranslateMessage(&m);
            plat::DispatchMessage(&m);
        }
    }
    // The record is asked for again because the messages handled above may have changed it.
    Window_CopyToScreen(MainWindowRecord());
    if (visible) plat::ShowWindow(main, plat::show::Show);
}

void ShowModuleMissingMessage(const char16_t* name) { ShowNamedErrorMessage(MainWindow(), kErrorModuleMissing, name); }
void ShowModuleLoadFailedMessage(const char16_t* name) { ShowNamedErrorMessage(MainWindow(), kErrorModuleLoad, name); }

// Tracks one started program at a time. While it runs, a call returns true without opening the new
// path; with a null path the call only asks whether it is still running.
bool RunProgram(const char16_t* path) {
    ShellValues& shell = Shell();
    if (shell.programProcess > 0) {
        int status = 0;
        // WNOHANG makes this a check without waiting: 0 means still running, while the process
        // number or -1 frees the slot for a new start.
        const pid_t done = waitpid(shell.programProcess, &status, WNOHANG);
        if (done == 0) return true; // still running
        shell.programProcess = 0;
    }
    if (!path) return false;
    // An installed hook takes over completely, and what it opens is not recorded in
    // programProcess.
    if (shell.openDocument) return shell.openDocument(path);
    // The document is handed to the desktop's opener as one argument; no shell.
    const pid_t child = plat::StartProgram("xdg-open", {"xdg-open", plat::NameToUtf8(path)}, true);
    // A failed start is not stored: waitpid reads 0 and negative numbers as groups of children,
    // not as one process.
    if (child <= 0) return false;
    shell.programProcess = child;
    return true;
}

// Creates an empty file with a unique name and returns 1; on failure it returns 0 and leaves out
// untouched. The file stays on disk, so removing it is up to the caller.
uint32_t MakeTempFileName(const char16_t* prefix, std::u16string* out) {
    std::string pattern = plat::TempFolderPath();
    // A slash is added only where missing. An empty folder path gets none, which makes the name
    // relative to the working folder and not to the root.
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += plat::NameToUtf8(prefix ? prefix : u"") + "XXXXXX";
    // mkstemp overwrites the six X characters in place, so pattern then holds the real name:
    // prefix ab in /tmp turns /tmp/abXXXXXX into something like /tmp/abk3Pz9Q.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return 0;
    // Only the name is wanted; closing the descriptor avoids a leak, and the existing file keeps
    // the name taken.
    close(fd);
    if (out) *out = plat::NameToUtf16(pattern);
    return 1;
}

} // namespace quillrun
