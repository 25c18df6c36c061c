// Windows: classes, creation and destruction, geometry, states, window data,
// properties, painting and the window's pixels.
//
// A window belongs to the thread that created it; its procedure is called on
// that thread (window_queue.h holds the message queue). Handles are opaque
// values that are never reused: every call with a destroyed or made-up handle
// fails harmlessly (false, 0 or null).
//
// Geometry: a top-level window's rectangle is in screen coordinates, a child
// window's in its parent's client coordinates. The non-client frame (sizing
// border, fixed border, caption, menu bar) has the thicknesses given by
// GetSystemMetric (window_display.h), so window size minus client size is never
// zero for a framed window.
//
// Related headers: window_constants.h (numbers), window_queue.h (messages,
// timers, hooks), window_input.h (focus, keys, mouse, cursors), window_menu.h,
// window_display.h (screen, metrics, presentation), window_msgbox.h,
// window_vblank.h, window_pixels.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_pixels.h"

namespace plat {

struct WindowTag;
using WindowHandle = WindowTag*;
struct MenuTag;
using MenuHandle = MenuTag*;
struct CursorTag;
using CursorHandle = CursorTag*;

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Position or size left to the system.
constexpr int32_t UseDefault = INT32_MIN;
// A class background that the default erase does not fill.
constexpr uint32_t NoBackground = 0xFFFFFFFF;

// ---- classes ----

struct WindowClass {
    std::u16string name;             // compared without regard to case
    WindowProc procedure = nullptr;
    uint32_t style = 0;              // classstyle bits
    int32_t extraWords = 0;          // pointer-sized words per window (GetWindowExtra)
    void* instance = nullptr;
    CursorHandle cursor = nullptr;   // set on mouse moves over the client area (null: left alone)
    uint32_t background = NoBackground; // 0x00BBGGRR filled by the default erase
};

// Answers the class's atom, or 0 when the name is empty, there is no procedure
// or the name is taken. The class "mdiclient" is always registered.
uint16_t RegisterWindowClass(const WindowClass& windowClass);
// False when the class does not exist or windows of it still exist.
bool UnregisterWindowClass(std::u16string_view name);
bool GetWindowClassInfo(std::u16string_view name, WindowClass* out);
// Empty for an invalid window.
std::u16string GetWindowClassName(WindowHandle window);

// ---- creation and destruction ----

// What msg::NcCreate and msg::Create carry (lParam).
struct CreateInfo {
    intptr_t param = 0;            // the creation parameter; an MDI child gets its MdiCreateInfo*
    void* instance = nullptr;
    MenuHandle menu = nullptr;
    intptr_t id = 0;
    WindowHandle parent = nullptr;
    int32_t height = 0;
    int32_t width = 0;
    int32_t y = 0;
    int32_t x = 0;
    uint32_t style = 0;
    const char16_t* title = nullptr;
    const char16_t* className = nullptr;
    uint32_t exStyle = 0;
};

struct CreateWindowParams {
    uint32_t exStyle = 0;
    const char16_t* className = nullptr;
    const char16_t* title = nullptr;
    uint32_t style = 0;
    int32_t x = UseDefault;
    int32_t y = UseDefault;
    int32_t width = UseDefault;
    int32_t height = UseDefault;
    WindowHandle parent = nullptr;  // a child's parent, or a top-level window's owner
    MenuHandle menu = nullptr;      // top-level windows only
    intptr_t id = 0;                // child windows only
    void* instance = nullptr;
    intptr_t param = 0;
};

// Creates a window. Messages, in order: msg::GetMinMaxInfo (framed top-level
// windows), msg::NcCreate, msg::Create, msg::Size, msg::Move; then, with
// style::Visible, the window is shown (msg::ShowWindow, activation of a
// top-level window) and its whole client area is invalidated. Null when the
// class is unknown, a child has no parent, or msg::NcCreate answers 0 or
// msg::Create answers -1 (the window is then destroyed again).
WindowHandle CreateWindow(const CreateWindowParams& params);

// Sends msg::Destroy to the window and then to its descendants (parents
// first), then msg::NcDestroy to them (children first); owned windows go
// first. Timers, properties and pixels go with the window.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// ---- relations ----

enum class Ancestor { Parent = 1, Root = 2, RootOwner = 3 };
enum class Relation { First = 0, Last = 1, Next = 2, Previous = 3, Owner = 4, Child = 5 };

// A child's parent, or a top-level window's owner.
WindowHandle GetParent(WindowHandle window);
// Makes the window a child of another (null: top-level); answers the old parent.
WindowHandle SetParent(WindowHandle window, WindowHandle parent);
WindowHandle GetAncestor(WindowHandle window, Ancestor which);
bool IsChild(WindowHandle parent, WindowHandle window); // any depth
// Siblings in z-order (first = top); top-level windows for a null window.
WindowHandle GetTopWindow(WindowHandle parent);
WindowHandle GetRelatedWindow(WindowHandle window, Relation relation);
std::vector<WindowHandle> GetChildWindows(WindowHandle parent, bool allDescendants);
// The enabled, visible window that the window's root owns (at any depth)
// standing highest in the z-order: the box a disabled window waits for; the
// root itself when there is none.
WindowHandle GetLastActivePopup(WindowHandle window);
// Top-level windows in z-order, of every thread.
std::vector<WindowHandle> GetTopLevelWindows();
WindowHandle GetChildById(WindowHandle parent, intptr_t id);
// The deepest visible, non-minimised window at a screen point (disabled
// windows included; children with exstyle::Transparent are passed over), or
// null.
WindowHandle WindowFromPoint(Point screen);

// ---- window data ----

uint32_t GetWindowStyle(WindowHandle window);
// A change of the frame's styles (caption, borders, sizing border; the
// extended dialog frame and client edge) takes effect on the frame at once,
// as SetWindowPos with swp::FrameChanged does: the window keeps its rectangle
// and its client follows, with msg::WindowPosChanged and msg::Size.
uint32_t SetWindowStyle(WindowHandle window, uint32_t style);
uint32_t GetWindowExStyle(WindowHandle window);
uint32_t SetWindowExStyle(WindowHandle window, uint32_t exStyle);
WindowProc GetWindowProc(WindowHandle window);
// Replaces the procedure (subclassing); answers the old one.
WindowProc SetWindowProc(WindowHandle window, WindowProc procedure);
intptr_t GetWindowId(WindowHandle window);
intptr_t SetWindowId(WindowHandle window, intptr_t id);
void* GetWindowInstance(WindowHandle window);
intptr_t GetUserData(WindowHandle window);
intptr_t SetUserData(WindowHandle window, intptr_t value);
// Class extra words; 0 for an index outside the class's count.
intptr_t GetWindowExtra(WindowHandle window, int32_t index);
intptr_t SetWindowExtra(WindowHandle window, int32_t index, intptr_t value);
std::u16string GetWindowText(WindowHandle window);
bool SetWindowText(WindowHandle window, const char16_t* text);

// Calls a procedure (null procedure: 0).
intptr_t CallWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);
// The default handling of every message (see window.cpp for each message).
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Whether a message is the system's close key, Alt+F4, pressed: the default
// procedure answers it with the Close system command.
bool IsCloseKey(uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- geometry and states ----

bool GetWindowRect(WindowHandle window, Rect* screen);
// {0, 0, client width, client height}; empty while minimised.
bool GetClientRect(WindowHandle window, Rect* out);
bool ClientToScreen(WindowHandle window, Point* point);
bool ScreenToClient(WindowHandle window, Point* point);
// Client coordinates of one window to another's (null: the screen).
bool MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, int32_t count);
// Frame thickness on each side for a style (left, top, right, bottom);
// the menu bar counts for top-level styles only.
Rect GetFrameInsets(uint32_t style, uint32_t exStyle, bool hasMenu);
// Grows a client rectangle to the window rectangle of the style.
bool AdjustWindowRect(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle);

// Special places for SetWindowPos.
inline WindowHandle const InsertTop = nullptr;
inline WindowHandle const InsertBottom = reinterpret_cast<WindowHandle>(uintptr_t{1});

struct WindowPos {
    WindowHandle window = nullptr;
    WindowHandle insertAfter = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0; // swp bits; in msg::WindowPosChanged also NoClientSize / NoClientMove
};
namespace swp {
constexpr uint32_t NoClientSize = 0x0800;
constexpr uint32_t NoClientMove = 0x1000;
} // namespace swp

struct MinMaxInfo {
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

// msg::WindowPosChanging (may change the values), the change, then
// msg::WindowPosChanged, whose default handling sends msg::Move and msg::Size.
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags);
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool BringWindowToTop(WindowHandle window);
// Answers whether the window was visible before.
bool ShowWindow(WindowHandle window, int command);
// Visible itself and every ancestor visible.
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
bool IsZoomed(WindowHandle window);
// Answers whether the window was disabled before.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);

struct WindowPlacement {
    uint32_t flags = 0;
    int32_t showCommand = 0;  // show::Normal, show::Minimized or show::Maximized
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalRect;          // the restored rectangle
};
bool GetWindowPlacement(WindowHandle window, WindowPlacement* out);
bool SetWindowPlacement(WindowHandle window, const WindowPlacement& placement);

// ---- properties and atoms ----

// Global atoms: names (without regard to case) with a use count; numbers from
// 0xC000. Adding an existing name counts it once more.
uint16_t AddAtom(std::u16string_view name);
uint16_t FindAtom(std::u16string_view name);
// Counts down; the last delete frees the number. False for an unknown atom.
bool DeleteAtom(uint16_t atom);
std::u16string GetAtomName(uint16_t atom);

// Window properties, named by a string or an atom (the atom's name); names
// are compared without regard to case. GetProp answers 0 when absent;
// RemoveProp answers the removed value.
bool SetProp(WindowHandle window, std::u16string_view name, intptr_t value);
bool SetProp(WindowHandle window, uint16_t atom, intptr_t value);
intptr_t GetProp(WindowHandle window, std::u16string_view name);
intptr_t GetProp(WindowHandle window, uint16_t atom);
bool HasProp(WindowHandle window, std::u16string_view name);
bool HasProp(WindowHandle window, uint16_t atom);
intptr_t RemoveProp(WindowHandle window, std::u16string_view name);
intptr_t RemoveProp(WindowHandle window, uint16_t atom);

// ---- painting ----

// What BeginPaint gives.
struct PaintInfo {
    uintptr_t dc = 0;      // device context over the client area (0 without a drawing layer)
    bool erase = false;    // the background still needs erasing (msg::EraseBackground answered 0)
    Rect paint;            // the area to paint, client coordinates
};

// Adds a client rectangle (null: the whole client area) to the area to paint;
// erase asks for msg::EraseBackground at the next BeginPaint.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
// Removes it; an area that stays is kept whole when the rectangle does not
// cut it down to one rectangle.
bool ValidateRect(WindowHandle window, const Rect* rect);
// The bounding rectangle of the area to paint; false when there is none.
bool GetUpdateRect(WindowHandle window, Rect* out);
// Sends msg::Paint at once when there is an area to paint.
bool UpdateWindow(WindowHandle window);

namespace redraw {
constexpr uint32_t Invalidate = 0x0001;
constexpr uint32_t Erase = 0x0004;
constexpr uint32_t Validate = 0x0008;
constexpr uint32_t AllChildren = 0x0080;
constexpr uint32_t UpdateNow = 0x0100;
} // namespace redraw
bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags);

// Sends msg::EraseBackground when an erase is pending, then validates the
// area to paint. The area stays in the record for EndPaint.
uintptr_t BeginPaint(WindowHandle window, PaintInfo* info);
// Releases the device context and marks the painted area for presentation.
bool EndPaint(WindowHandle window, const PaintInfo* info);

// ---- pixels ----

// The client area's and the whole window's pixels. The targets belong to the
// window and follow it: a size change updates them in place, destruction
// empties them, so holders never see freed pixels.
std::shared_ptr<const WindowPixels> GetClientPixels(WindowHandle window);
std::shared_ptr<const WindowPixels> GetWindowPixels(WindowHandle window);
// Tells that client pixels changed (null: all), to be shown at the next
// presentation (FlushWindows, window_display.h).
void MarkPixelsChanged(WindowHandle window, const Rect* client);

// Device contexts over window pixels come from the drawing layer, which
// installs a provider; without one the calls answer 0.
struct DeviceContextProvider {
    // wholeWindow: over the window target, else over the client target;
    // clip: the area to draw in (client or window coordinates), or null.
    uintptr_t (*acquire)(WindowHandle window, bool wholeWindow, const Rect* clip) = nullptr;
    void (*release)(WindowHandle window, uintptr_t dc) = nullptr;
};
void SetDeviceContextProvider(const DeviceContextProvider* provider);
uintptr_t AcquireWindowDC(WindowHandle window, bool wholeWindow);
// Also marks the pixels for presentation.
void ReleaseWindowDC(WindowHandle window, uintptr_t dc);

// ---- multiple-document windows, emulated with plain windows ----

// The creation parameter of an "mdiclient" window.
struct MdiClientInfo {
    MenuHandle windowMenu = nullptr;
    intptr_t firstChildId = 0;
};
// msg::MdiCreate lParam; the child's CreateInfo::param points at it.
struct MdiCreateInfo {
    const char16_t* className = nullptr;
    const char16_t* title = nullptr;
    void* instance = nullptr;
    int32_t x = UseDefault;
    int32_t y = UseDefault;
    int32_t cx = UseDefault;
    int32_t cy = UseDefault;
    uint32_t style = 0;
    intptr_t param = 0;
};
// Default handling of a frame window with an MDI client (the client fills the
// frame's client area on msg::Size), and of an MDI child (closing goes through
// the client).
intptr_t DefFrameProc(WindowHandle frame, WindowHandle client, uint32_t message, uintptr_t wParam,
                      intptr_t lParam);
intptr_t DefMdiChildProc(WindowHandle child, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace plat
