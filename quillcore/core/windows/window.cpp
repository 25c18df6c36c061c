// Window records: creation, attachment and wrapping, destruction, geometry,
// menus, cursors, device contexts, the logical screen and the sprite manager.
#include "quillcore/core/base/edge.h"
#include "quillcore/core/windows/window.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_menu.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/base/text.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/windows/window_internal.h"

namespace {

// Builds, serves and frees window records. A record enters its application's window list before
// its platform window is made; a failed creation is undone by Abandon, a finished record ends in
// Window_Free, and both go through Window_ReleaseResources. Platform calls can run window
// procedures that destroy records or the application, so the code holds the application and asks
// the list again before it touches a record. A record owns its screen, second and layer surfaces,
// sprite manager, update list, pen and kept device context. InstallWindowServices hands some of
// these operations to the rest of the library as function pointers.
bool IsListed(AppContext* app, WindowContext* window) {
    return app && window && HandleList_Find(&app->windows, reinterpret_cast<intptr_t>(window)) != 0;
}

// Whether the record still lives as the record of this window: a message
// sent meanwhile may have freed it (the list is asked first, so a freed
// record is never read).
bool StillLive(AppContext* app, WindowContext* window, plat::WindowHandle handle) {
    // The handle is compared as well because a new record may have been given the address of a
    // freed one.
    return IsListed(app, window) && window->window == handle;
}

// Keeps the application record in memory while a call that can send a
// message runs: a window procedure may destroy the application meanwhile.
class AppHold {
public:
    explicit AppHold(AppContext* app) : app_(app) { App_Hold(app_); }
    ~AppHold() { App_Release(app_); }
    // A copy would release the application once more than it was held.
    AppHold(const AppHold&) = delete;
    AppHold& operator=(const AppHold&) = delete;

private:
    AppContext* app_;
};

// Entry of the last colour of the mode's palette (255 for modes without one).
uint16_t LastPaletteIndex(AppContext* app, uint16_t modeWord) {
    int count = App_GetPaletteEntries(nullptr, modeWord, app);
    // A palette of 256 entries gives 255, the same as a mode without a palette.
    return static_cast<uint16_t>(count > 0 ? count - 1 : 255);
}

// Takes the owner's pointer by reference and clears it, so a second call finds null and does
// nothing.
void FreeHandle(cSurfaceHandle*& handle) {
    if (!handle) return;
    handle->Release();
    FreeSurfaceHandle(handle);
    handle = nullptr;
}

void FreeSecondSurface(WindowContext* window) {
    FreeHandle(window->secondSurface);
    // Cleared with its handle, so the record keeps no implementation pointer after the handle is
    // freed.
    window->secondImpl = nullptr;
}

plat::CursorHandle CursorOf(plat::CursorHandle cursor) {
    return cursor == WINDOW_ARROW_CURSOR ? plat::LoadSystemCursor(plat::cursorid::Arrow) : cursor;
}

// The record's window, made by the library: by the MDI client of the parent's
// record for an MDI child, else from the description. Null on failure.
plat::WindowHandle MakeWindow(WindowContext* window, const WindowDescription& d, const char16_t* title,
                              const char16_t* className) {
    // The creation parameter: a block that carries the record, the same for
    // MDI children and other windows (the procedure recognises its own block).
    plat::MdiCreateInfo block;
    block.className = className;
    block.title = title;
    block.instance = d.instance;
    block.style = d.style;
    block.param = reinterpret_cast<intptr_t>(window);
    // Lives until the function returns, so it spans both ways of making the window.
    PendingCreation pending(&block);
    if (window->flags & WINDOW_FLAG_MDI_CHILD) {
        // The parent must have a record in this thread's lists and an MDI client; otherwise no
        // window is made.
        WindowContext* parent = Window_FromHWND(d.parent);
        if (!parent || !parent->mdiClient) return nullptr;
        // Kept in the child's record because Window_Destroy must send the destroy request to this
        // client.
        window->mdiClient = parent->mdiClient;
        return reinterpret_cast<plat::WindowHandle>(
            plat::SendMessage(parent->mdiClient, plat::msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&block)));
    }
    int32_t width = d.width;
    int32_t height = d.height;
    // A negative size asks for a client area of that size. The default marker is tested first, so
    // that it is not taken for a size to convert.
    if ((width < 0 || height < 0) && width != plat::UseDefault && height != plat::UseDefault) {
        plat::Rect r{0, 0, width < 0 ? -width : 0, height < 0 ? -height : 0};
        plat::AdjustWindowRect(&r, d.style, false, d.exStyle);
        // Only a negative dimension takes the adjusted value: with width -640 and height 480 the
        // width becomes 640 plus the frame, and the height stays 480.
        if (width < 0) width = r.Width();
        if (height < 0) height = r.Height();
    }
    plat::CreateWindowParams p;
    p.exStyle = d.exStyle;
    p.className = className;
    p.title = title;
    p.style = d.style;
    p.x = d.x;
    p.y = d.y;
    p.width = width;
    p.height = height;
    p.parent = d.parent;
    // For a child window the description's menu field carries the control id instead of a menu.
    if (d.style & plat::style::Child) {
        p.id = reinterpret_cast<intptr_t>(d.menu);
    } else {
        p.menu = d.menu;
    }
    p.instance = d.instance;
    p.param = reinterpret_cast<intptr_t>(&block);
    return plat::CreateWindow(p);
}

// A sprite manager for count records (without record area below 1); null
// when out of memory.
SpriteManager* NewSpriteManager(int32_t count) {
    SpriteManager* manager = nullptr;
    if (!Mem_AllocZero(sizeof(SpriteManager), &manager)) return nullptr;
    // The field holds one less than the count: 100 records give 99, and counts of 1 and below give
    // 0. The record area itself is not allocated here.
    manager->capacity = count >= 1 ? count - 1 : 0;
    return manager;
}

// Deletes the window's sprites and frees its manager.
void FreeSpriteManager(WindowContext* window) {
    if (!window->sprites) return;
    // The sprites are deleted while the manager is still attached to the window, and the record
    // area is freed before the manager that points to it.
    Window_DeleteAllSprites(window);
    Mem_Free(&window->sprites->records);
    Mem_Free(&window->sprites);
}

// Undoes a creation that did not come through.
WindowContext* Abandon(WindowContext* window, WindowContext* answer) {
    // Works on a half-built record, because the fields not yet filled are still zero from the
    // allocation.
    Window_ReleaseResources(window);
    if (int32_t handle = HandleList_Find(&window->app->windows, reinterpret_cast<intptr_t>(window)))
        HandleList_Remove(&window->app->windows, handle);
    Mem_Free(&window);
    return answer;
}

// Failures come back as small numbers in the pointer: 0 when memory or a list entry could not be
// had, 1 without an application, 2 without a description or a window. A caller must rule these out
// before using the result as a record.
WindowContext* Answer(uintptr_t small) { return reinterpret_cast<WindowContext*>(small); }

WindowContext* CreateRecord(AppContext* app, const WindowDescription& d, const char16_t* title,
                            const char16_t* className, bool wide) {
    WindowContext* window = nullptr;
    if (!Mem_AllocZero(sizeof(WindowContext), &window)) return Answer(0);
    window->app = app;
    window->parent = d.parent;
    window->kind = d.kind;
    // Each record starts out set to keep its device context; a wrapped window loses the flag again
    // below.
    window->flags = static_cast<uint16_t>(d.flags | WINDOW_FLAG_KEPT_DC | (wide ? WINDOW_FLAG_WIDE : 0));
    if (d.kind == WINDOW_KIND_ATTACH) window->flags |= WINDOW_FLAG_ATTACHED;
    // The size is tested before wrappedWindow is read, because a shorter description does not hold
    // that field.
    bool wraps = d.kind != WINDOW_KIND_ATTACH && d.size >= WINDOW_DESCRIPTION_SIZE && d.wrappedWindow;
    if (wraps) window->flags = static_cast<uint16_t>((window->flags & ~WINDOW_FLAG_KEPT_DC) | WINDOW_FLAG_WRAPPED);
    window->modeWord = app->modeWord;
    window->menu = d.menu;
    window->cursor = CursorOf(d.cursor);
    window->background = d.background;
    if (d.kind == WINDOW_KIND_SCREEN) {
        // For a screen window the background is a colour, replaced by its palette index when one
        // is found; a negative answer leaves the colour as it is.
        int index = App_FindColorIndex(app, app->modeWord, static_cast<uint32_t>(d.background));
        if (index >= 0) window->background = static_cast<uintptr_t>(index);
    } else if (d.background == WINDOW_WHITE_BRUSH) {
        window->background = reinterpret_cast<uintptr_t>(plat::StockBrush(plat::StockBrushKind::White));
    }
    window->backColour = 0xFFFFFF;
    window->backIndex = LastPaletteIndex(app, app->modeWord);
    window->penWidthMinus1 = 1;
    window->backMode = plat::kBackOpaque;
    window->rasterOp = plat::kMixCopyPen;
    window->mask.obstacleOffset = -1;
    window->mask.platformOffset = -1;
    // While this is set, Window_Destroy leaves the record alone, so that the creation can still
    // undo it.
    window->creating = 1;
    if (!HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(window))) {
        // Nothing but the record exists yet, so it is freed directly, without Abandon.
        Mem_Free(&window);
        return Answer(0);
    }

    // Only screen windows get an update list; Window_AddUpdateRect ignores windows without one.
    if (d.kind == WINDOW_KIND_SCREEN && !Mem_AllocZero(sizeof(UpdateRectList), &window->updateList))
        return Abandon(window, Answer(0));
    window->sprites = NewSpriteManager(d.kind == WINDOW_KIND_SCREEN ? WINDOW_SCREEN_SPRITES : 0);
    if (!window->sprites) return Abandon(window, Answer(0));

    plat::WindowHandle handle = nullptr;
    if (d.kind == WINDOW_KIND_ATTACH) {
        // To attach, the description's parent field names the window itself.
        handle = plat::IsWindow(d.parent) ? d.parent : nullptr;
    } else if (wraps) {
        handle = plat::IsWindow(d.wrappedWindow) ? d.wrappedWindow : nullptr;
    } else {
        // The procedure may destroy the window, or its whole application,
        // while it is being made; the record stays for this undo alone.
        AppHold hold(app);
        // A procedure that runs inside this call can already destroy windows or end the
        // application, so nothing read before it is taken for granted after it.
        handle = MakeWindow(window, d, title, className);
        if (handle && !plat::IsWindow(handle)) handle = nullptr; // destroyed while being made
        if (handle && !IsListed(app, window)) {
            // Its application went meanwhile: the window goes with it.
            plat::DestroyWindow(handle);
            handle = nullptr;
        }
        // Returns from inside the hold's scope, because Abandon reaches the window list through
        // the application record.
        if (!handle) return Abandon(window, Answer(2));
    }
    if (!handle) return Abandon(window, Answer(2));
    window->window = handle;

    plat::Rect outer, client;
    plat::GetWindowRect(handle, &outer);
    plat::GetClientRect(handle, &client);
    // The frame is what the outer size has beyond the client area: 656 by 519 outside and 640 by
    // 480 inside give 16 and 39. Window_Resize adds it to client sizes.
    window->frameWidth = outer.Width() - client.Width();
    window->frameHeight = outer.Height() - client.Height();
    if (d.kind == WINDOW_KIND_ATTACH) {
        window->logicalWidth = outer.Width();
        window->logicalHeight = outer.Height();
    } else {
        // A negative logical size is the client size itself, a positive one an outer size that
        // still includes the frame. With a frame of 16, both -640 and 656 give 640.
        window->logicalWidth = d.logicalWidth < 0 ? -d.logicalWidth : d.logicalWidth - window->frameWidth;
        window->logicalHeight = d.logicalHeight < 0 ? -d.logicalHeight : d.logicalHeight - window->frameHeight;
    }
    // The pointer back to the record is stored only in windows made here; attached and wrapped
    // windows keep their extra data untouched.
    if (d.kind != WINDOW_KIND_ATTACH && !wraps) plat::SetWindowExtra(handle, 0, reinterpret_cast<intptr_t>(window));
    if (window->flags & WINDOW_FLAG_KEPT_DC)
        window->keptDC = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(handle, false));
    if (app->palette) Window_SelectPalette(window, app->palette);
    // From here on Window_Destroy may free the record itself.
    window->creating = 0;
    return window;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

WindowContext* Window_CreateEx(AppContext* app, const WindowDescription* description, bool wide) {
    if (!app) return Answer(1);
    if (!description) return Answer(2);
    if (wide) {
        // The description's strings are untyped: the wide flag alone decides whether they are read
        // as 16-bit or 8-bit text.
        return CreateRecord(app, *description, static_cast<const char16_t*>(description->title),
                            static_cast<const char16_t*>(description->className), true);
    }
    char16_t* title = ToWide(static_cast<const char*>(description->title), -1);
    char16_t* className = ToWide(static_cast<const char*>(description->className), -1);
    WindowContext* answer = CreateRecord(app, *description, title, className, false);
    // The converted strings are needed only during the creation and are freed whether it succeeded
    // or not.
    FreeConvertedString(title);
    FreeConvertedString(className);
    return answer;
}

WindowContext* Window_CreateA(AppContext* app, const WindowDescription* description) {
    return Window_CreateEx(app, description, false);
}

WindowContext* Window_CreateW(AppContext* app, const WindowDescription* description) {
    return Window_CreateEx(app, description, true);
}

namespace {
WindowDescription AttachDescription(plat::WindowHandle window) {
    WindowDescription d{};
    d.size = WINDOW_DESCRIPTION_SIZE;
    // The window to attach travels in the parent field, where CreateRecord looks for it. The
    // zeroed fields leave title and class name null.
    d.parent = window;
    d.cursor = WINDOW_ARROW_CURSOR;
    d.background = reinterpret_cast<uintptr_t>(plat::StockBrush(plat::StockBrushKind::Black));
    d.kind = WINDOW_KIND_ATTACH;
    return d;
}
} // namespace

WindowContext* Window_AttachA(AppContext* app, plat::WindowHandle window) {
    WindowDescription d = AttachDescription(window);
    return Window_CreateEx(app, &d, false);
}

WindowContext* Window_AttachW(AppContext* app, plat::WindowHandle window) {
    WindowDescription d = AttachDescription(window);
    return Window_CreateEx(app, &d, true);
}

void Window_Destroy(WindowContext* window) {
    if (!window) return;
    AppContext* app = window->app;
    // Copied now, because the record may be gone by the time the handle is compared again.
    const plat::WindowHandle handle = window->window;
    // A procedure may end the application from the destroy messages below.
    AppHold hold(app);
    // Destroying one child may destroy others with it (or this window), so
    // the children are collected first and each is destroyed only while it
    // is still listed.
    if (handle) {
        // Each child is stored with its handle, so StillLive can tell it from a newer record at
        // the same address.
        std::vector<std::pair<WindowContext*, plat::WindowHandle>> children;
        Guarded([&] {
            for (WindowContext* other : App_GetWindows(app))
                if (other != window && other->parent == handle) children.emplace_back(other, other->window);
        });
        for (const auto& [child, childHandle] : children)
            if (StillLive(app, child, childHandle)) Window_Destroy(child);
    }
    // Destroying the children may have taken this record with them.
    if (!StillLive(app, window, handle)) return;
    // These windows were not made here: only the record goes, and the window itself stays open.
    if (window->flags & (WINDOW_FLAG_WRAPPED | WINDOW_FLAG_ATTACHED)) {
        Window_Free(window);
        return;
    }
    if (window->flags & WINDOW_FLAG_MDI_CHILD) {
        // An MDI child is closed by asking its client, not by a direct destroy call.
        plat::SendMessage(window->mdiClient, plat::msg::MdiDestroy, reinterpret_cast<uintptr_t>(handle), 0);
    } else {
        plat::DestroyWindow(handle);
    }
    // A window whose procedure never saw the destroy message keeps its
    // record; a window being made keeps it for its creation to undo.
    if (IsListed(app, window) && !window->creating) Window_Free(window);
}

// Frees what the record owns but neither the record nor its list entry. Freed handles and their
// companion pointers are cleared, so the record can be released at any stage of its creation.
void Window_ReleaseResources(WindowContext* window) {
    if (!window) return;
    FreeSpriteManager(window);
    Mem_Free(&window->layerEffects);
    window->layerEffectCount = 0;
    FreeHandle(window->layerSurface);
    FreeSecondSurface(window);
    FreeHandle(window->screen);
    window->screenImpl = nullptr;
    window->screenAttached = 0;
    window->flags &= static_cast<uint16_t>(~WINDOW_FLAG_SCREEN);
    Mem_Free(&window->updateList);
    Mem_Free(&window->mask.planeBlock);
    if (window->pen) plat::DeletePen(window->pen);
    window->pen = nullptr;
    if (window->keptDC) {
        // The context's own palette is selected again before the context goes back.
        if (window->selectedPalette) plat::Select(window->keptDC, window->originalPalette);
        plat::ReleaseWindowDC(window->window, reinterpret_cast<uintptr_t>(window->keptDC));
    }
    window->keptDC = nullptr;
    window->selectedPalette = nullptr;
    window->originalPalette = nullptr;
}

void Window_Free(WindowContext* window) {
    if (!window) return;
    Window_ReleaseResources(window);
    if (window->app) {
        // A handle of 0 means that the record is not in the list, and there is nothing to remove.
        if (int32_t handle = HandleList_Find(&window->app->windows, reinterpret_cast<intptr_t>(window)))
            HandleList_Remove(&window->app->windows, handle);
    }
    // The slot is cleared only if it points to this record, so no later message finds freed memory
    // through it and another owner's data stays as it is.
    if (window->window && plat::GetWindowExtra(window->window, 0) == reinterpret_cast<intptr_t>(window))
        plat::SetWindowExtra(window->window, 0, 0);
    // Only this local pointer is passed on; copies held by callers no longer point to a live
    // record.
    Mem_Free(&window);
}

// Searches the windows of each application in the calling thread's list. A window that has no
// record there gives null.
WindowContext* Window_FromHWND(plat::WindowHandle handle) {
    if (!handle) return nullptr;
    HandleList* apps = App_GetThreadList();
    if (!apps) return nullptr;
    for (int32_t a = apps->first; a;) {
        auto* app = reinterpret_cast<AppContext*>(HandleList_Next(apps, &a));
        if (!app) continue;
        for (int32_t w = app->windows.first; w;) {
            // HandleList_Next yields the entry and moves the position on; a position of 0 ends the
            // loop.
            auto* window = reinterpret_cast<WindowContext*>(HandleList_Next(&app->windows, &w));
            if (window && window->window == handle) return window;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Words and geometry

int32_t Window_GetWord(WindowContext* window) { return window ? window->flags : 0; }

void Window_SetWord(WindowContext* window, int32_t word) {
    // Replaces the whole word, including bits this code relies on, such as WINDOW_FLAG_KEPT_DC and
    // WINDOW_FLAG_ATTACHED. To change one bit, start from Window_GetWord.
    if (window) window->flags = static_cast<uint16_t>(word);
}

plat::WindowHandle Window_GetHWND(WindowContext* window) { return window ? window->window : nullptr; }

void Window_Move(WindowContext* window, int32_t x, int32_t y) {
    if (!window || !window->window) return;
    plat::Rect r;
    if (!plat::GetWindowRect(window->window, &r)) return;
    // The outer rectangle is in screen coordinates but a child is placed in its parent's client
    // coordinates, so the corner is converted before either axis is replaced. An axis given as
    // WINDOW_KEEP then stays where it was.
    plat::Point place{r.left, r.top};
    if (plat::WindowHandle parent = plat::GetAncestor(window->window, plat::Ancestor::Parent))
        plat::ScreenToClient(parent, &place);
    if (x != WINDOW_KEEP) place.x = x;
    if (y != WINDOW_KEEP) place.y = y;
    plat::SetWindowPos(window->window, nullptr, place.x, place.y, 0, 0,
                       plat::swp::NoSize | plat::swp::NoZOrder | plat::swp::NoActivate);
}

void Window_Resize(WindowContext* window, int32_t width, int32_t height) {
    if (!window || !window->window) return;
    plat::Rect r;
    if (!plat::GetWindowRect(window->window, &r)) return;
    // Zero and negative sizes are client sizes: -640 with a frame of 16 gives 656, while 800 is
    // taken as the outer width. WINDOW_KEEP is tested before the sign.
    int32_t w = width == WINDOW_KEEP ? r.Width() : width <= 0 ? -width + window->frameWidth : width;
    int32_t h = height == WINDOW_KEEP ? r.Height() : height <= 0 ? -height + window->frameHeight : height;
    plat::SetWindowPos(window->window, nullptr, 0, 0, w, h,
                       plat::swp::NoMove | plat::swp::NoZOrder | plat::swp::NoActivate);
}

void Window_GetLogicalRect(WindowContext* window, SurfaceRect* out) {
    if (!window || !out) return;
    *out = SurfaceRect{0, 0, window->logicalWidth, window->logicalHeight};
}

plat::MenuHandle Window_SetMenu(WindowContext* window, plat::MenuHandle menu, intptr_t value) {
    if (!window) return nullptr;
    int32_t bar = plat::GetSystemMetric(plat::Metric::MenuHeight);
    // Takes out the old bar and adds the new one, so swapping one menu for another leaves the
    // frame height unchanged. With a bar of 20, a first menu raises 39 to 59.
    if (window->menu) window->frameHeight -= bar;
    if (menu) window->frameHeight += bar;
    window->menu = menu;
    window->menuValue = value;
    // Last: the window hears its new size, and its procedure may close it.
    plat::SetMenu(window->window, menu);
    return menu;
}

// ---------------------------------------------------------------------------
// Cursors

plat::CursorHandle Window_SetCursor(WindowContext* window, plat::CursorHandle cursor) {
    if (!window) return nullptr;
    plat::CursorHandle previous = window->cursor;
    window->cursor = CursorOf(cursor);
    plat::SetCursor(window->cursor);
    // Ends any nested wait, so the next Window_BeginWaitCursor saves the cursor set here.
    window->waitDepth = 0;
    return previous;
}

void Window_BeginWaitCursor(WindowContext* window) {
    if (!window) return;
    // Only the outermost call saves the cursor; a nested one would save the wait cursor itself.
    if (window->waitDepth == 0) window->savedCursor = window->cursor;
    window->cursor = plat::LoadSystemCursor(plat::cursorid::Wait);
    plat::SetCursor(window->cursor);
    ++window->waitDepth;
}

void Window_EndWaitCursor(WindowContext* window) {
    if (!window) return;
    // After two begins, the first end leaves depth 1 and the wait cursor, and the second reaches 0
    // and puts the saved cursor back. The test keeps the depth from going below 0.
    if (window->waitDepth > 0) --window->waitDepth;
    if (window->waitDepth == 0) {
        window->cursor = window->savedCursor;
        plat::SetCursor(window->cursor);
    }
}

// ---------------------------------------------------------------------------
// Device contexts

plat::DC* Window_GetWindowDC(WindowContext* window) {
    if (!window) return nullptr;
    // A context acquired here for a window without the flag is stored too, so repeated calls
    // answer the same one until it is released.
    if ((window->flags & WINDOW_FLAG_KEPT_DC) || window->keptDC) return window->keptDC;
    window->keptDC = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window->window, false));
    return window->keptDC;
}

void Window_ReleaseWindowDC(WindowContext* window, plat::DC* dc) {
    // With the flag set the context belongs to the record until Window_ReleaseResources, so a
    // caller's release does nothing.
    if (!window || !dc || (window->flags & WINDOW_FLAG_KEPT_DC)) return;
    if (dc == window->keptDC) {
        // The original palette goes back into the context before it is released, and the palette
        // fields are cleared with it.
        if (window->selectedPalette) plat::Select(dc, window->originalPalette);
        window->selectedPalette = nullptr;
        window->originalPalette = nullptr;
        window->keptDC = nullptr;
    }
    plat::ReleaseWindowDC(window->window, reinterpret_cast<uintptr_t>(dc));
}

SurfaceDC Window_GetDC(WindowContext* window) {
    // This is the logical screen's context, not the window's; it must go back through
    // Window_ReleaseDC while the same screen is set.
    return window && window->screen ? window->screen->GetDC() : nullptr;
}

void Window_ReleaseDC(WindowContext* window, SurfaceDC dc) {
    if (window && window->screen) window->screen->ReleaseDC(dc);
}

// ---------------------------------------------------------------------------
// Logical screen and sprites

intptr_t Window_InitSprites(WindowContext* window, int32_t request, intptr_t value, int32_t count) {
    if (!window) return 0;
    AppContext* app = window->app;
    switch (request) {
    case 1: {
        // The new manager is made before the old one is freed, so running out of memory leaves the
        // window with its present sprites.
        SpriteManager* manager = NewSpriteManager(count);
        if (!manager) return 0;
        FreeSpriteManager(window); // the previous manager's sprites go with it
        window->sprites = manager;
        return 1;
    }
    case 2:
        // Bit 0 of the word is the application's guard against destroying
        // itself twice; it is not the caller's to set or clear.
        if (app) app->flags = static_cast<uint16_t>((value & ~intptr_t{APP_FLAG_DESTROYING}) |
                                                    (app->flags & APP_FLAG_DESTROYING));
        return 1;
    case 4:
        return app ? app->flags : 0;
    case 9:
        return window->secondFlags;
    case 10:
        window->secondFlags = static_cast<uint16_t>(value);
        if ((value & WINDOW_VBLANK_WAIT) && app && !(app->modeWord & SCREEN_MODE_DISPLAY_MODULE)) {
            // Without DirectDraw the wait bit is taken back out, and Window_Present then skips the
            // timing. In display-module mode the bit stays, because there the screen itself does
            // the waiting.
            if (!App_CreateDirectDraw(app)) window->secondFlags &= static_cast<uint16_t>(~WINDOW_VBLANK_WAIT);
        }
        return 1;
    default:
        // Unknown requests change nothing and still answer 1.
        return 1;
    }
}

int32_t Window_SetLogicalScreen(WindowContext* window, cSurfaceHandle* screen) {
    // A refused screen leaves the record unchanged; an accepted one belongs to the window, whose
    // release frees it.
    if (!window || !screen || !screen->IsValid()) return 0;
    cSurfaceImplementation* implementation = screen->GetImplementation();
    window->logicalWidth = screen->GetWidth();
    window->logicalHeight = screen->GetHeight();
    window->flags |= WINDOW_FLAG_SCREEN;
    window->screenAttached = -1;
    if (window->secondSurface &&
        (window->secondSurface->GetWidth() != screen->GetWidth() ||
         window->secondSurface->GetHeight() != screen->GetHeight() ||
         window->secondSurface->GetDepth() != screen->GetDepth())) {
        // The second surface survives only when its width, height and depth all match the new
        // screen; the layer surface below is dropped in any case.
        FreeSecondSurface(window);
    }
    FreeHandle(window->layerSurface);
    cSurfaceHandle* previous = window->screen;
    window->screen = screen;
    window->screenImpl = implementation;
    screen->AttachWindow(window->window);
    screen->MakeCurrent();
    // The former screen is not released here: its pointer is handed to the new screen through
    // AddCallback.
    if (previous) screen->AddCallback(nullptr, reinterpret_cast<uintptr_t>(previous));
    return 1;
}

void Window_DetachScreen(WindowContext* window) {
    if (!window) return;
    // The pointer is dropped without a release, so the surface stays with the caller. The second
    // surface and the sprites are freed below, and new sprites need a new manager from
    // Window_InitSprites.
    window->screen = nullptr;
    window->screenImpl = nullptr;
    FreeSecondSurface(window);
    FreeSpriteManager(window);
    window->flags &= static_cast<uint16_t>(~WINDOW_FLAG_SCREEN);
    window->screenAttached = 0;
}

cSurfaceHandle* Window_GetSurface(WindowContext* window, int32_t index) {
    if (!window) return nullptr;
    if (index == 0) return window->screen;
    if (index == 1) return window->secondSurface;
    return nullptr;
}

void Window_DeleteAllSprites(WindowContext* window) {
    if (!window) return;
    LibraryServices& services = GetLibraryServices();
    // Without an installed sprite service this does nothing.
    if (services.deleteAllSprites) services.deleteAllSprites(window);
}

void Window_MakeScreenCurrent(WindowContext* window) {
    if (window && window->screen) window->screen->MakeCurrent();
}

void Window_ResetScreenDevice(WindowContext* window) {
    if (window && window->screenImpl) window->screenImpl->ModuleSlot81();
}

void ReleaseSurface(cSurfaceHandle* handle) {
    // Releases the surface but, unlike FreeHandle, does not free the handle object.
    if (handle) handle->Release();
}

// ---------------------------------------------------------------------------
// Services for start-up and the palettes

void InstallWindowServices() {
    // The table is shared by the library, and its entries may be unset until this has run.
    LibraryServices& services = GetLibraryServices();
    services.destroyWindow = &Window_Destroy;
    services.setWindowModeWord = [](WindowContext* window, uint16_t modeWord) {
        if (window) window->modeWord = modeWord;
    };
    services.windowSelectedPalette = [](WindowContext* window) -> plat::PaletteHandle {
        return window ? window->selectedPalette : nullptr;
    };
    services.selectWindowPalette = [](WindowContext* window, plat::PaletteHandle palette) {
        // Without a kept device context nothing is selected or remembered.
        if (!window || !window->keptDC) return;
        plat::PaletteHandle previous = plat::Select(window->keptDC, palette);
        // Only the first selection saves the previous palette. After selecting P1 and then P2, the
        // saved one is still the context's own and not P1, so the release puts the right one back.
        if (!window->selectedPalette) window->originalPalette = previous; // the DC's own, put back later
        window->selectedPalette = palette;
    };
    services.setWindowScreenPalette = [](WindowContext* window, PaletteRecord* palette) {
        if (window && window->screen) window->screen->SetPalette(palette, 0);
    };
}
