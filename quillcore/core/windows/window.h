// The library's record of one window (WindowContext): made for a window that
// the library creates or for one the caller already has, with the logical
// screen that sprites and the screen drawing operations draw into and that
// the presentation operations (update_rects.h) copy to the window.
//
// Every operation takes the record first and does nothing (or answers 0 or
// null) for a null record. Records are used on the thread that owns their
// windows; the lookup by window handle searches the calling thread's
// applications only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/draw/draw.h"
#include "platform/draw/palette.h"
#include "platform/window/window.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/surfaces/surface.h"

struct AppContext;

// --- the record's words ---

// Bits of the flags word.
enum : uint16_t {
    WINDOW_FLAG_SIZING = 0x0001,      // inside a size correction
    WINDOW_FLAG_SCALED = 0x0002,      // the logical screen is stretched over the client area
    WINDOW_FLAG_NO_PAINT = 0x0008,    // the library does not paint the window
    WINDOW_FLAG_CONTAINMENT = 0x0010, // update rectangles by containment only
    WINDOW_FLAG_WIDE = 0x0080,        // created through a UTF-16 entry
    WINDOW_FLAG_ATTACHED = 0x0100,    // an existing window attached (kind 3)
    WINDOW_FLAG_MDI_FRAME = 0x0200,
    WINDOW_FLAG_MDI_CHILD = 0x0800,
    WINDOW_FLAG_KEPT_DC = 0x1000,     // the window's kept device context is used
    WINDOW_FLAG_SCREEN = 0x2000,      // a logical screen is attached
    WINDOW_FLAG_WRAPPED = 0x8000,     // wraps a window handle given by the caller
};

// Bits of the second flags word.
enum : uint16_t {
    WINDOW_PRESENT_OFF = 0x0001,  // presentation off
    WINDOW_VBLANK_WAIT = 0x0008,  // wait for the vertical blank before a device-context presentation
    WINDOW_PIXELS_HELD = 0x0100,  // the sprite passes keep to their bookkeeping (Sprite_HoldPixels)
};

// Description kinds.
enum : int32_t {
    WINDOW_KIND_SCREEN = 1, // gets an update-rectangle list and a sprite manager for 400 records
    WINDOW_KIND_ATTACH = 3, // attaches an existing window
};

// A description of this size or more makes wrappedWindow valid.
constexpr uint32_t WINDOW_DESCRIPTION_SIZE = 80;
// Description cursor: the system arrow.
inline plat::CursorHandle const WINDOW_ARROW_CURSOR = reinterpret_cast<plat::CursorHandle>(uintptr_t{1});
// Description background: the white stock brush.
constexpr uintptr_t WINDOW_WHITE_BRUSH = 1;
// Window_Move / Window_Resize: keep this coordinate or size.
constexpr int32_t WINDOW_KEEP = 0x8000;
// The first child id of an MDI frame's client.
constexpr intptr_t WINDOW_MDI_FIRST_CHILD = 50;
// Message that the message hook posts for a key pressed in a dialog.
constexpr uint32_t WINDOW_DIALOG_KEY_MESSAGE = 0x8005;

// What the caller fills to have the library make (or take) a window.
struct WindowDescription {
    uint32_t size;               // bytes of the description; WINDOW_DESCRIPTION_SIZE or more makes wrappedWindow valid
    uint32_t unused;
    void* instance;              // for the window
    plat::MenuHandle menu;
    plat::WindowHandle parent;   // for kind 3 the window to attach
    int32_t height;              // negative: a client height
    int32_t width;               // negative: a client width
    int32_t y;
    int32_t x;
    uint32_t style;
    const void* title;           // 8-bit or UTF-16 text by entry
    const void* className;       // the same
    uint32_t exStyle;
    int32_t logicalWidth;        // negative: its magnitude; positive: a window width less the frame
    int32_t logicalHeight;       // the same with the frame height
    plat::CursorHandle cursor;   // WINDOW_ARROW_CURSOR: the system arrow
    uintptr_t background;        // a brush (WINDOW_WHITE_BRUSH: the white stock brush); kind 1: a colour
    int32_t kind;                // WINDOW_KIND_*, other values: a plain window
    uint16_t flags;              // copied into the record's flags word
    plat::WindowHandle wrappedWindow; // an existing window to wrap without creating one
};

// Rectangles that changed on the logical screen since the last presentation
// (right and bottom exclusive, client coordinates).
constexpr int32_t UPDATE_RECT_CAPACITY = 513;
struct UpdateRectList {
    int32_t count;
    SurfaceRect rects[UPDATE_RECT_CAPACITY];
};

// The window's background planes of obstacles and platforms, used by the
// collision masks; the record frees the plane block.
struct BackgroundMask {
    uint16_t fineCollisions;  // 0: sprites meet the planes by their boxes; else by their masks
    uint16_t bytesPerLine;    // of each plane
    int32_t originX;          // added to every x given to the plane operations
    int32_t allocatedLeft;    // rectangle covered by the planes, inclusive bounds
    int32_t allocatedRight;
    int32_t allocatedTop;
    int32_t allocatedBottom;
    uint8_t* planeBlock;      // both planes, or null
    int32_t obstacleOffset;   // -1: absent
    int32_t platformOffset;   // -1: absent
    int32_t planeSize;        // bytes of one plane
    int32_t clipLeft;         // inclusive rectangle that stamping and testing keep to
    int32_t clipTop;
    int32_t clipRight;
    int32_t clipBottom;
    int32_t originY;          // added to every y
};

// A window's sprite manager: the heads of the free list and the display
// list, and the record area. A manager sized for n records holds n - 1
// sprites. The record area is made by the sprite area when the first sprite
// is created (capacity records, which never move) and freed with the manager.
struct Sprite;
struct SpriteManager {
    Sprite* freeHead;
    Sprite* freeTail;
    Sprite* displayHead;
    Sprite* displayTail;
    int32_t capacity; // sprites the manager holds
    Sprite* records;  // the record area (Mem_Alloc), null until the first creation
};
constexpr int32_t WINDOW_SCREEN_SPRITES = 400;

struct WindowContext {
    AppContext* app;
    plat::WindowHandle window;
    plat::WindowHandle parent;        // description's parent
    plat::WindowHandle mdiClient;     // an MDI frame's own client; an MDI child's frame client
    plat::DC* keptDC;                 // kept device context (or the window DC handed out without one)
    plat::PaletteHandle selectedPalette; // selected into the kept DC
    plat::PaletteHandle originalPalette; // the kept DC's own, put back at release
    uint16_t flags;                   // WINDOW_FLAG_*
    uint16_t secondFlags;             // WINDOW_PRESENT_OFF, WINDOW_VBLANK_WAIT, WINDOW_PIXELS_HELD
    uint16_t modeWord;                // the application's ScreenModeWord
    int32_t screenAttached;           // -1 yes, 0 no
    cSurfaceHandle* screen;           // logical screen (owned)
    cSurfaceImplementation* screenImpl;
    cSurfaceHandle* secondSurface;    // background store of the sprites (owned)
    cSurfaceImplementation* secondImpl;
    BackgroundMask mask;              // with the fine-collision switch
    UpdateRectList* updateList;       // kind 1 windows
    int32_t logicalWidth;
    int32_t logicalHeight;
    int32_t frameWidth;               // window size minus client size
    int32_t frameHeight;
    uintptr_t background;             // brush, or (kind 1) background colour index
    uint32_t backColour;              // 0xFFFFFF after creation
    uint32_t penColour;
    uint16_t backIndex;               // last entry of the mode's palette after creation
    uint16_t penIndex;
    int32_t penWidthMinus1;           // 1 after creation
    int32_t backMode;                 // 2 (opaque) after creation
    int32_t rasterOp;                 // 13 (copy pen) after creation
    plat::Pen* pen;
    plat::CursorHandle cursor;
    plat::CursorHandle savedCursor;
    int32_t waitDepth;
    plat::MenuHandle menu;
    intptr_t menuValue;
    SpriteManager* sprites;
    uint32_t lastTimedPresent;        // ms of the last vertically timed presentation
    void* layerEffects;               // the sprites' layer-effect array (owned)
    int32_t layerEffectCount;         // entries of the layer-effect array
    cSurfaceHandle* layerSurface;     // the sprites' layer surface (owned)
    int32_t kind;
    int32_t creating;                 // 1 while Window_CreateEx makes the window
};

// --- creation and destruction ---

// A record and its window; answers the record, or 0 when out of memory, 1 for
// a null application, 2 when the window cannot be made (nothing is left
// behind in those cases). The A entry takes 8-bit texts (library code page).
WindowContext* Window_CreateA(AppContext* app, const WindowDescription* description);
WindowContext* Window_CreateW(AppContext* app, const WindowDescription* description);
// A record of kind 3 for an existing window: arrow cursor, black stock brush.
WindowContext* Window_AttachA(AppContext* app, plat::WindowHandle window);
WindowContext* Window_AttachW(AppContext* app, plat::WindowHandle window);
// What the four entries above do.
WindowContext* Window_CreateEx(AppContext* app, const WindowDescription* description, bool wide);
// Destroys the windows of the application whose parent is this window, then
// this one: an attached or wrapped window only loses its record, an MDI child
// is destroyed through its client, a window the library made is destroyed
// (its procedure frees the record).
void Window_Destroy(WindowContext* window);
// Releases the record's resources, takes it off the application's list and
// frees it.
void Window_Free(WindowContext* window);
void Window_ReleaseResources(WindowContext* window);
// The record of a window handle among the calling thread's applications.
WindowContext* Window_FromHWND(plat::WindowHandle window);

// --- words and geometry ---

int32_t Window_GetWord(WindowContext* window);
void Window_SetWord(WindowContext* window, int32_t word);
plat::WindowHandle Window_GetHWND(WindowContext* window);
// WINDOW_KEEP keeps a coordinate.
void Window_Move(WindowContext* window, int32_t x, int32_t y);
// WINDOW_KEEP keeps a size; 0 or below is a client size of its magnitude.
void Window_Resize(WindowContext* window, int32_t width, int32_t height);
// {0, 0, logical width, logical height}.
void Window_GetLogicalRect(WindowContext* window, SurfaceRect* out);
// Sets the menu bar; the frame height follows; answers the menu.
plat::MenuHandle Window_SetMenu(WindowContext* window, plat::MenuHandle menu, intptr_t value);

// --- cursors ---

// Sets and shows the cursor (WINDOW_ARROW_CURSOR: the arrow), ends any wait;
// answers the previous one.
plat::CursorHandle Window_SetCursor(WindowContext* window, plat::CursorHandle cursor);
void Window_BeginWaitCursor(WindowContext* window);
void Window_EndWaitCursor(WindowContext* window);

// --- device contexts ---

// The kept DC, or without one a new window DC (remembered).
plat::DC* Window_GetWindowDC(WindowContext* window);
// Nothing for the kept DC.
void Window_ReleaseWindowDC(WindowContext* window, plat::DC* dc);
// The logical screen's device context.
SurfaceDC Window_GetDC(WindowContext* window);
void Window_ReleaseDC(WindowContext* window, SurfaceDC dc);

// --- logical screen and sprites ---

// Requests: 1 a new sprite manager for count records (0 when out of memory);
// 2 sets, 4 answers the application's flags word (its bit 0 stays the
// application's own); 9 answers, 10 sets the second flags word. Answers 1
// or the word read.
intptr_t Window_InitSprites(WindowContext* window, int32_t request, intptr_t value, int32_t count);
// Attaches a valid surface handle as the logical screen: 1, else 0.
int32_t Window_SetLogicalScreen(WindowContext* window, cSurfaceHandle* screen);
void Window_DetachScreen(WindowContext* window);
// 0: the logical screen; 1: the second surface; other: null.
cSurfaceHandle* Window_GetSurface(WindowContext* window, int32_t index);
void Window_DeleteAllSprites(WindowContext* window);
void Window_MakeScreenCurrent(WindowContext* window);
void Window_ResetScreenDevice(WindowContext* window);
void ReleaseSurface(cSurfaceHandle* handle);

// --- window procedures and the message hook ---

intptr_t WindowProcA(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t WindowProcW(plat::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The calling thread's message-filter hook: the first install makes it, later
// ones count; the last matching remove takes it away (0 when none was
// installed, else 1).
plat::HookHandle InstallMessageHook();
int32_t RemoveMessageHook();
intptr_t MessageHookProc(int code, uintptr_t wParam, intptr_t lParam);

// --- services for start-up and the palettes ---

// Fills the window entries of the library's services.
void InstallWindowServices();
