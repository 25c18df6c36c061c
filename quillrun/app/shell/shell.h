// The window shell: the window classes, the main window and the frame
// windows with their procedures and layout, the application's menu and
// accelerators, full screen, and the small services around them (module
// messages, opening documents, temporary file names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/window/window.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_queue.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"

class cSurfaceHandle;

namespace quillrun {

// ---- process values of the shell ----

struct ShellValues {
    int32_t screenWidth = 0;             // the main window's screen (work area)
    int32_t screenHeight = 0;
    int32_t inputHeld = 0;               // modal sub-applications running: the input is held while above 0
    // A quit request of the system that came while the input was held: the
    // modal sub-applications end and it is posted again for the loop outside.
    bool quitHeld = false;
    plat::Message heldQuit;
    plat::WindowProc mdiPreviousProc = nullptr;
    int32_t mdiMargins[4] = {};          // left, top, right, bottom
    bool classesRegistered = false;
    // Full screen.
    int32_t foundDepth = -1;             // -1 when not in full screen
    uint16_t savedFlags2 = 0;
    uint16_t savedFrameFlags = 0;
    bool savedHadMenu = false;
    bool hadMenuByte = false;
    plat::WindowPlacement savedPlacement;
    cSurfaceHandle* fullScreenSurface = nullptr;
    // The menu bar hidden while maximised (flag word 1 bits 0x14).
    bool menuHiddenByMaximise = false;
    bool captionRemovedByMaximise = false;
    // A program started by RunProgram (0: none).
    int32_t programProcess = 0;
    // Stands for the desktop's opener in RunProgram when set (tests).
    bool (*openDocument)(const char16_t* path) = nullptr;
};
ShellValues& Shell();

// Installs the shell's routines into WindowShell() for the floors below.
void InstallShellServices();

// A quit request of the system: the quit-request message (the program makes
// it the exit command, 1008) posted to the main window, at once or as soon as
// the window exists. Any thread may call it.
void PostExitRequest();

// Flag bits of the application header that the shell reads (besides the
// kAppFlags* bits of the shared module header).
enum : uint16_t {
    kFlags1Bit1 = 0x1,                // maximised without caption; a caption height less on SC_MAXIMIZE
    kFlags1NoCaption = 0x2,
    kFlags1KeepRatio = 0x4,
    kFlags1Stretched = 0x10,          // the display is stretched to the window
    kFlags1MenuBarCommand = 0x100,
    kFlags1StartMaximised = 0x200,
};
enum : uint16_t {
    kFlags2DisplayModuleFull = 0x2,
    kFlags2NoMinimiseBox = 0x10,      // also: full screen may take a relaxed mode
    kFlags2NoMaximiseBox = 0x20,
    kFlags2NoSizingBorder = 0x40,
    kFlags2KeepPosition = 0x80,
    kFlags2MenuBar = 0x100,
    kFlags2KeepRunningIconic = 0x2000,
    kFlags2TimerSteps = 0x8000,
};

// Menu commands of the player.
enum : uint32_t {
    kCommandExit = 1008,
    kCommandExit2 = 1009,
    kCommandRestart = 1010,
    kCommandPassword = 1011,
    kCommandPause = 1012,
    kCommandPlayerControls = 1013,
    kCommandSamples = 1020,
    kCommandMusic = 1021,
    kCommandMenuBar = 1022,
    kCommandHelp = 1023,
    kCommandAbout = 1024,
    kCommandFullScreen = 1025,
    kCommandMdiCascade = 1026,
    kCommandMdiClose = 1032,
    kCommandMdiNothing = 1033,
    kFirstApplicationCommand = 2000,
};

// ---- window classes and windows ----

inline constexpr char16_t kMainWindowClass[] = u"Ql2MainClassTh";
inline constexpr char16_t kFrameWindowClass[] = u"Ql2EditClassTh";
inline constexpr intptr_t kFrameWindowChildId = 300;

// 0, 8 or 23.
int32_t RegisterWindowClasses();
// 0 or 2.
int CreateMainWindow();
// 0 or 2.
int CreateFrameWindow(ApplicationRecord* app, WindowContext* owner, uint32_t style, uint32_t exStyle);
void UpdateScreenSize();
void CentreMainWindow();
void ApplyMainWindowStyle();
void ClampMainWindowToScreen();
void SendMessageToDescendants(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts a menu command to the frame windows of the current application's own
// sub-applications; each passes it on to its own when it handles it.
void PostCommandToSubApplications(uint32_t command, intptr_t value);
void FlushWindowUpdates();
// At a frame's start: when the main window is hidden, the menu bar (flag word
// 2 bit 0x100 without 0x80), the window centred and shown (maximised with
// flag word 1 bit 0x200); the frame window shown and fitted.
void ShowPlayerWindows(ApplicationRecord* app);
// The frame window fitted to the frame and both windows redrawn.
void FitPlayerWindows(ApplicationRecord* app);
// A sub-application's frame window takes its object's size and is shown
// unless it is docked and hidden; the top application's is shown and asked
// to realise its palette.
void ShowFrameWindow(ApplicationRecord* app);
void ShowModuleMissingMessage(const char16_t* name);
void ShowModuleLoadFailedMessage(const char16_t* name);
// True when a program started before still runs or the document could be
// handed to the desktop's opener.
bool RunProgram(const char16_t* path);
// Makes a new empty file with the prefix in the system's temporary folder;
// its path goes to `out`. Answers a non-zero number, 0 on failure.
uint32_t MakeTempFileName(const char16_t* prefix, std::u16string* out);

// ---- window procedures ----

intptr_t MainWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t FrameWindowProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t MdiClientSubclassProc(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t MainWindowHandler(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t FrameWindowHandler(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// CallExtensionWindowProcs answer bits.
enum : intptr_t {
    kHookHandled = 0x4,
    kHookDefault = 0x10,
    kHookResultWord = 0x40,
    kHookStopBits = 0x5C,
};
intptr_t CallExtensionWindowProcs(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A menu command of the main window (WM_COMMAND from a menu).
intptr_t HandleMenuCommand(plat::WindowHandle window, uint32_t command);

// ---- layout ----

// The frame window's place inside the main window (pure rules).
struct FitInput {
    bool subApplication = false;
    uint32_t creationFlags = 0;
    int32_t recordedWidth = 0, recordedHeight = 0; // sub-application
    int32_t frameWidth = 0, frameHeight = 0;        // the frame's display size (the header's window before a frame)
    bool frameExists = true;
    bool mdi = false;
    uint16_t flags1 = 0, flags2 = 0;
    plat::Rect current;                             // main-window client coordinates
    int32_t clientWidth = 0, clientHeight = 0;      // of the main window
    int32_t screenWidth = 0, screenHeight = 0;
};
struct FitResult {
    plat::Rect wanted;
    bool move = false;
    bool resize = false;
    int32_t storedWidth = -1, storedHeight = -1;    // limited recorded size to store back (sub-application)
};
FitResult ComputeFrameFit(const FitInput& in);
void FitWindowToFrame();

// One docked sub-application for the layout.
struct DockedWindow {
    uint32_t creationFlags = 0;
    bool shown = true;
    plat::Rect rect;       // x, y, width, height as left, top, right, bottom (in and out)
};
struct DockLayout {
    int32_t margins[4] = {}; // left, top, right, bottom
    plat::Rect mdiClient;    // what is left for the MDI client
};
// Moves the docked windows to their edges; answers the margins.
DockLayout ComputeDockLayout(int32_t clientWidth, int32_t clientHeight, std::vector<DockedWindow>& docked);
void LayoutChildWindows();

// ---- menus ----

void LoadApplicationMenu(ApplicationRecord* app);
void FreeApplicationMenu(ApplicationRecord* app);
void ResetApplicationMenu(ApplicationRecord* app);
void TrimTrailingSeparators(plat::MenuHandle menu);
void ShowMenuBar();
void HideMenuBar();
bool TranslateMenuAccelerator(plat::WindowHandle window, bool alt, uint32_t key, const void* table);
void ApplyReadingOrder(plat::WindowHandle window);

// Owner-drawn menus.
inline constexpr size_t kMenuTextBufferLength = 100000;
// Answers the end of the used buffer.
char16_t* MakeMenuOwnerDrawn(plat::MenuHandle menu, char16_t* buffer, char16_t* bufferEnd, char16_t marker);
void MeasureMenuItem(plat::WindowHandle window, plat::MeasureItemInfo* measure);
void DrawMenuItem(const plat::DrawItemInfo* draw);
// The box of a menu item image inside the 16 x 16 square: x, y, width, height.
plat::Rect FitMenuImage(int32_t width, int32_t height);

// ---- full screen ----

struct DisplayModeSearch {
    int32_t wantedWidth = 0, wantedHeight = 0, wantedDepth = 0;
    int32_t bestWidth = 0, bestHeight = 0, bestDepth = 0; // best depth 0: none
    bool aspect = false;
    bool relaxed = false;
    double screenRatio = 0;
    double tolerance = 0;
};
// 0 stops the enumeration, 1 goes on.
int32_t DisplayModeCallback(int32_t width, int32_t height, int32_t depth, DisplayModeSearch* search);
void EnterFullScreen(int32_t takeDepth);
void LeaveFullScreen();

} // namespace quillrun
