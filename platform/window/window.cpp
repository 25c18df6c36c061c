/*
 * Implements the window system on one registry of window records: classes, creation and
 * destruction, parents and z-order, geometry, show states, atoms and properties, painting, default
 * message handling and multiple-document windows. Calls look a handle up through Find, which
 * shares ownership of the record, so a record stays readable while a message handler destroys its
 * window. Moves, sizes and frame changes go through setPosition, which announces the change, lets
 * ApplyRect rebuild the pixel buffer and then reports it; DefWindowProc turns that report into
 * Move and Size messages. Handlers can destroy any window, so code that goes on after a Send tests
 * IsWindow first where it still needs the window. The registry, the class table and the atom
 * tables each have their own mutex.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <cstring>

#include "platform/base/case_fold.h"
#include "platform/window/scroll_bar.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_menu.h"
#include "platform/window/window_queue.h"

namespace plat {

using namespace detail;

namespace detail {

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: windows may outlive static destruction order
    return *r;
}

// Looks the handle up under the lock and hands out shared ownership, so the record stays valid
// after the lock is gone, even when the window is destroyed meanwhile. A null handle and one that
// finalizeWindow has erased both give null.
WindowPtr Find(WindowHandle handle) {
    if (!handle) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.windows.find(reinterpret_cast<uintptr_t>(handle));
    return it == r.windows.end() ? nullptr : it->second;
}

namespace {
// Answers the live list that holds the window's place in the z-order, topmost first: the parent's
// children for a child window, the top-level list otherwise or when the parent is not found. It is
// a reference into the registry, so the caller must hold the registry mutex for as long as it uses
// the list.
std::vector<WindowHandle>& siblingList(Window& w) {
    if (w.IsChildStyle() && w.parent) {
        if (WindowPtr p = Find(w.parent)) return p->children;
    }
    return registry().topLevel;
}
} // namespace

// Answers a copy, so that callers can send messages while they loop and windows may come, go or
// change order meanwhile. A handle in the copy can therefore be stale, which is why the loops look
// each one up again. Null means the top-level windows; an unknown parent gives an empty list.
std::vector<WindowHandle> Siblings(WindowHandle parent) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    if (!parent) return r.topLevel;
    WindowPtr p = Find(parent);
    return p ? p->children : std::vector<WindowHandle>{};
}

// The list is chosen by the window's present style and parent, so this must run before either of
// them changes; SetParent keeps that order.
void RemoveFromZOrder(Window& w) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto& list = siblingList(w);
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
}

// The client area measured from the window's outer top-left corner, not from the screen. The
// maximum keeps the size from going negative when the frame is wider than the window: with a width
// of 5 and insets of 8 on both sides, right is max(8, -3) = 8 and the width is 0.
Rect Window::ClientRectLocal() const {
    int32_t l = insets.left, t = insets.top;
    if (Minimized()) return {l, t, l, t};
    return {l, t, std::max(l, rect.Width() - insets.right), std::max(t, rect.Height() - insets.bottom)};
}

namespace {
// The client origin summed through the parents in 64 bits: each place is
// held, a chain of them is not.
struct WideOrigin {
    int64_t x, y;
};
// A child's rectangle is relative to its parent's client area, so the parents' client origins are
// added on the way up. A child at (10, 20) with insets of 2, in a parent whose client area starts
// at (100, 150), has its own client origin at (112, 172). Owner links do not count: a top-level
// window is placed on the screen directly.
WideOrigin WideClientOrigin(const Window& w) {
    WideOrigin o{int64_t{w.rect.left} + w.insets.left, int64_t{w.rect.top} + w.insets.top};
    if (w.IsChildStyle() && w.parent) {
        if (WindowPtr parent = Find(w.parent)) {
            const WideOrigin base = WideClientOrigin(*parent);
            o.x += base.x;
            o.y += base.y;
        }
    }
    return o;
}
} // namespace

Point ClientOrigin(const Window& w) {
    const WideOrigin o = WideClientOrigin(w);
    return {HeldPlace(o.x), HeldPlace(o.y)};
}

Point HeldPoint(int64_t x, int64_t y) { return {HeldPlace(x), HeldPlace(y)}; }

// A child counts as visible only when the windows above it up to the top-level one are visible
// too, and not at all when its parent is no longer found. The owner of a top-level window is not
// asked.
bool Visible(const Window& w) {
    if (!(w.style & style::Visible)) return false;
    if (w.IsChildStyle() && w.parent) {
        WindowPtr parent = Find(w.parent);
        return parent && Visible(*parent);
    }
    return true;
}

// Makes the key under which classes, atoms and properties are stored, so that their names match in
// either case. It lowers the ASCII and Latin-1 capitals by adding 0x20 (0xC9 becomes 0xE9) and
// leaves out 0xD7, the multiplication sign, which sits among the capitals but is no letter. Other
// characters stay as they are, so names that differ only in the case of a Greek letter remain
// different.
std::u16string Fold(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
    }
    return out;
}

namespace {
constexpr int32_t kMaxPixelSide = 8192; // pixel buffers stop here, whatever the window's size

int32_t HeldSize(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kPlaceLimit)); }
// Place and size are limited separately, and a negative size becomes 0, so the right and bottom
// edges never lie before the left and top ones.
Rect HeldRect(int64_t x, int64_t y, int64_t cx, int64_t cy) {
    const int32_t left = HeldPlace(x), top = HeldPlace(y);
    return {left, top, left + HeldSize(cx), top + HeldSize(cy)};
}
// The edges are subtracted in 64 bits because the difference of two 32-bit edges may not fit: from
// -2,000,000,000 to 2,000,000,000 is 4,000,000,000.
Rect HeldRect(const Rect& r) {
    return HeldRect(r.left, r.top, int64_t{r.right} - r.left, int64_t{r.bottom} - r.top);
}

// Describes the present buffer again in the two shared pixel records. They are rewritten in place
// and not replaced, so a holder of one from GetClientPixels or GetWindowPixels sees the new buffer
// and size. It must run after each change of the buffer or the insets, or the records would point
// into memory already given back.
void updateTargets(Window& w) {
    Rect c = w.ClientRectLocal();
    int32_t pitch = w.bufWidth * 4;
    WindowPixels whole;
    if (w.bufWidth > 0 && w.bufHeight > 0) whole = {w.pixels.data(), w.bufWidth, w.bufHeight, pitch, 32};
    *w.windowTarget = whole;
    // The buffer may be smaller than the window, so the client part is cut to it. A window 10,000
    // wide with side insets of 8 has its client at 8 to 9,992 but a buffer of 8,192, which leaves
    // 8,184 columns. When the client's own top-left corner is not in the buffer, the client record
    // stays empty, since its first pixel would not exist.
    Rect inBuffer = Intersect(c, Rect{0, 0, w.bufWidth, w.bufHeight});
    WindowPixels client;
    if (!inBuffer.IsEmpty() && inBuffer.left == c.left && inBuffer.top == c.top) {
        client.pixels = w.pixels.data() + static_cast<size_t>(c.top) * w.bufWidth + c.left;
        client.width = inBuffer.Width();
        client.height = inBuffer.Height();
        client.pitch = pitch;
    }
    *w.clientTarget = client;
}
} // namespace

// Gives the window its new outer rectangle, insets and pixel buffer without sending a message;
// notifying is up to the caller. The insets are worked out again only with frameChanged, so a
// change of style or menu has no effect on the client area without it.
void ApplyRect(Window& w, const Rect& rect, bool frameChanged) {
    // Taken before the rectangle and the insets change, because it is computed from both and the
    // copy below needs the old layout.
    Rect oldClient = w.ClientRectLocal();
    PixelBuffer oldPixels;
    int32_t oldWidth = w.bufWidth;
    w.rect = rect;
    if (frameChanged) {
        // Only a window that is not a child has a menu bar, and its menu must still exist;
        // otherwise no height is set aside for one.
        bool menuBar = !w.IsChildStyle() && w.menu && MenuValid(w.menu);
        w.insets = GetFrameInsets(w.style, w.exStyle, menuBar);
    }
    int32_t bw = std::clamp(rect.Width(), 0, kMaxPixelSide);
    int32_t bh = std::clamp(rect.Height(), 0, kMaxPixelSide);
    Rect newClient = w.ClientRectLocal();
    // A plain move changes neither the size nor the client area within the window, so the buffer
    // and its contents stay as they are. Otherwise a new zeroed buffer is made, and pointers taken
    // from the old one are no longer valid.
    if (bw != w.bufWidth || bh != w.bufHeight || !(newClient == oldClient)) {
        oldPixels.swap(w.pixels);
        int32_t oldHeight = w.bufHeight;
        w.pixels.AssignZeroed(static_cast<size_t>(bw) * bh);
        w.bufWidth = bw;
        w.bufHeight = bh;
        // Keep the client pixels that both areas share, top-left aligned.
        int32_t cw = std::min({oldClient.Width(), newClient.Width(), oldWidth - oldClient.left, bw - newClient.left});
        // Besides the two client heights, the rows that each buffer has below the client's top
        // count, since a buffer can be shorter than its window. With client heights of 300 and 200
        // and full buffers, 200 rows are kept. A result of zero or less, for a client that starts
        // beyond the buffer, copies nothing.
        int32_t ch = std::min({oldClient.Height(), newClient.Height(), oldHeight - oldClient.top, bh - newClient.top});
        for (int32_t y = 0; y < ch && cw > 0; ++y) {
            std::memcpy(&w.pixels[static_cast<size_t>(newClient.top + y) * bw + newClient.left],
                        &oldPixels[static_cast<size_t>(oldClient.top + y) * oldWidth + oldClient.left],
                        static_cast<size_t>(cw) * 4);
        }
    }
    updateTargets(w);
    // The area to paint is kept in client coordinates and cut to the new client size. Newly
    // exposed parts are not added here; setPosition does that through invalidateExposed.
    w.update = Intersect(w.update, Rect{0, 0, newClient.Width(), newClient.Height()});
    w.dirty = true;
}

// Follows the owner links upward, so a box owned by a box of `owner` counts as well. A window does
// not own itself, and the walk ends at a window of child style, which has a parent and not an
// owner.
bool OwnedBy(WindowHandle window, WindowHandle owner) {
    if (!owner || window == owner) return false;
    WindowPtr w = Find(window);
    while (w && !w->IsChildStyle() && w->owner) {
        if (w->owner == owner) return true;
        w = Find(w->owner);
    }
    return false;
}

// Finds the window that should become active when `leaving` is closed, hidden or minimised. The
// choice goes from the owner, or another enabled box of that owner when the owner is disabled, to
// the topmost enabled window, then to the topmost one at all, and ends with null. If a frame is
// disabled by two boxes and one of them closes, the other box is chosen before an unrelated
// window.
WindowHandle NextActiveCandidate(WindowHandle leaving) {
    WindowPtr w = Find(leaving);
    ThreadId thread = w ? w->thread : CurrentThreadId();
    // A candidate must belong to the same thread and be shown, not minimised and not on its way
    // out. Windows owned by the leaving one are passed over too, since they depend on it.
    auto usable = [&](WindowHandle h) {
        WindowPtr o = Find(h);
        return o && h != leaving && o->thread == thread && (o->style & style::Visible) && !o->Minimized() &&
               !o->destroying && !OwnedBy(h, leaving);
    };
    // The owner takes it back, or the box it still waits for.
    if (w && !w->IsChildStyle() && w->owner) {
        WindowHandle next = IsWindowEnabled(w->owner) ? w->owner : nullptr;
        if (!next)
            for (WindowHandle h : Siblings(nullptr))
                if (OwnedBy(h, w->owner) && usable(h) && IsWindowEnabled(h)) {
                    next = h;
                    break;
                }
        // The owner is tested like the rest: a hidden or minimised owner is not chosen, and the
        // search goes on among the other windows.
        if (next && usable(next)) return next;
    }
    // Else the highest window that takes input, then any.
    for (WindowHandle h : Siblings(nullptr))
        if (usable(h) && IsWindowEnabled(h)) return h;
    // This last pass accepts a disabled window, so that the thread still has an active window as
    // long as it shows a usable one.
    for (WindowHandle h : Siblings(nullptr))
        if (usable(h)) return h;
    return nullptr;
}

// Fills `area`, in client coordinates, with the colour of the class and cuts it to the client
// pixels that exist. False means that the class has no background and nothing was drawn;
// DefWindowProc passes this on as "not erased", and BeginPaint then asks the painter to erase.
bool FillBackground(Window& w, const Rect& area) {
    uint32_t colour = w.cls ? w.cls->cls.background : NoBackground;
    if (colour == NoBackground) return false;
    const WindowPixels& t = *w.clientTarget;
    Rect r = Intersect(area, Rect{0, 0, t.width, t.height});
    uint32_t pixel = ColourToPixel(colour);
    for (int32_t y = r.top; y < r.bottom; ++y) std::fill(t.Row(y) + r.left, t.Row(y) + r.right, pixel);
    w.dirty = true;
    return true;
}

} // namespace detail

// ---- classes ----

namespace {

// Guards the class map, the counter for class numbers and the count of windows in each class
// record.
std::mutex classMutex;
std::map<std::u16string, std::shared_ptr<ClassRecord>>& classes();

intptr_t MdiClientProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The class table, made at its first use with the two built-in classes and never destroyed.
// Callers hold classMutex. The built-in numbers 0xBFFF and 0xBFFE lie below the range from 0xC100
// upward that RegisterWindowClass gives out, so the two cannot meet.
std::map<std::u16string, std::shared_ptr<ClassRecord>>& classes() {
    static auto* map = [] {
        auto* m = new std::map<std::u16string, std::shared_ptr<ClassRecord>>;
        auto rec = std::make_shared<ClassRecord>();
        rec->cls.name = u"mdiclient";
        rec->cls.procedure = MdiClientProc;
        rec->cls.background = 0x808080;
        rec->atom = 0xC000 - 1;
        (*m)[u"mdiclient"] = rec;
        auto bar = std::make_shared<ClassRecord>();
        bar->cls.name = kScrollBarClass;
        bar->cls.procedure = detail::ScrollBarProc;
        // The scroll bar keeps the pointer to its state in extra word 0; without this word
        // SetWindowExtra would drop the pointer and the control would have no state.
        bar->cls.extraWords = 1;
        bar->cls.background = NoBackground;
        bar->atom = 0xC000 - 2;
        (*m)[Fold(kScrollBarClass)] = bar;
        return m;
    }();
    return *map;
}

uint16_t nextClassAtom = 0xC100;

// The shared pointer keeps the record alive for the caller, even when the class is unregistered
// afterwards.
std::shared_ptr<ClassRecord> findClass(std::u16string_view name) {
    std::lock_guard<std::mutex> lock(classMutex);
    auto& map = classes();
    auto it = map.find(Fold(name));
    return it == map.end() ? nullptr : it->second;
}

} // namespace

// Answers the number of the new class, or 0 for an empty name, a missing procedure or a name
// already taken in either case, the built-in ones included. The map key is folded, while the
// record keeps the name as given, which is what GetWindowClassName answers.
uint16_t RegisterWindowClass(const WindowClass& windowClass) {
    if (windowClass.name.empty() || !windowClass.procedure) return 0;
    std::lock_guard<std::mutex> lock(classMutex);
    auto& map = classes();
    std::u16string key = Fold(windowClass.name);
    if (map.count(key)) return 0;
    auto rec = std::make_shared<ClassRecord>();
    rec->cls = windowClass;
    rec->cls.extraWords = std::clamp(windowClass.extraWords, 0, 1024);
    rec->atom = nextClassAtom++;
    // After 0xFFFF the 16-bit counter wraps to 0, which would read as a failure, so it starts
    // again at 0xC100.
    if (nextClassAtom == 0) nextClassAtom = 0xC100;
    map[key] = rec;
    return rec->atom;
}

// Refuses while windows of the class exist. CreateWindow raises that count and finalizeWindow
// lowers it, so a window under destruction still holds its class.
bool UnregisterWindowClass(std::u16string_view name) {
    std::lock_guard<std::mutex> lock(classMutex);
    auto& map = classes();
    auto it = map.find(Fold(name));
    if (it == map.end() || it->second->windows > 0) return false;
    map.erase(it);
    return true;
}

bool GetWindowClassInfo(std::u16string_view name, WindowClass* out) {
    auto rec = findClass(name);
    if (!rec) return false;
    if (out) *out = rec->cls;
    return true;
}

std::u16string GetWindowClassName(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && w->cls ? w->cls->cls.name : std::u16string();
}

// ---- creation and destruction ----

namespace {

int32_t cascadeIndex = 0;

// The sizes offered before the window's procedure can change them in GetMinMaxInfo. A maximised
// window hangs its frame over the edges of its area: with a work area of 1920 by 1040 and insets
// of 8 at the sides and the bottom, the place is (-8, -8) and the size 1936 by 1056.
MinMaxInfo defaultMinMax(const Window& w) {
    MinMaxInfo m;
    const Rect& ins = w.insets;
    if (w.IsChildStyle()) {
        Rect pc;
        if (WindowPtr p = Find(w.parent)) pc = p->ClientRectLocal();
        // A child uses its full top inset, caption included, so that when it is maximised its
        // client area covers the parent's client area exactly.
        m.maxPosition = {-ins.left, -ins.top};
        m.maxSize = {pc.Width() + ins.left + ins.right, pc.Height() + ins.top + ins.bottom};
        m.maxTrackSize = m.maxSize;
    } else {
        // The display the window is on: its work area and its size.
        const DisplayArea d = DisplayOfWindow(w.handle);
        // The place is relative to the work area; maximize adds the corner of that area. The
        // bottom inset stands for the top as well, because the top inset also holds the caption
        // and the menu, which must stay in view.
        m.maxPosition = {-ins.left, -ins.bottom};
        m.maxSize = {d.workArea.Width() + ins.left + ins.right, d.workArea.Height() + 2 * ins.bottom};
        m.maxTrackSize = {d.bounds.Width() + ins.left + ins.right, d.bounds.Height() + 2 * ins.bottom};
    }
    m.minTrackSize = {GetSystemMetric(Metric::MinTrackWidth), ins.top + ins.bottom};
    return m;
}

// Collects a window and its descendants, parents before children.
void collectTree(WindowHandle h, std::vector<WindowHandle>& out) {
    WindowPtr w = Find(h);
    if (!w) return;
    out.push_back(h);
    for (WindowHandle c : Siblings(h)) collectTree(c, out);
}

// Takes one window out of the system for good: what other parts keep for it goes first, then its
// registry entry, then its pixels. From the erasure on, Find no longer knows the handle, while
// code that already holds the record sees `destroyed` set. It does nothing for a window already
// gone, so calling it twice does no harm.
void finalizeWindow(WindowHandle h) {
    WindowPtr w = Find(h);
    if (!w) return;
    for (WindowHandle c : Siblings(h)) finalizeWindow(c); // children made during destruction
    KillWindowTimers(*w);
    DropPostedMessages(*w);
    DropDestroyedWindowInput(h);
    DisplayWindowDestroyed(*w);
    if (w->IsChildStyle() && w->parent) {
        if (WindowPtr p = Find(w->parent)) p->dirty = true; // its area shows the parent again
        // When the active document goes, the topmost of the remaining ones is noted as active
        // without any message. mdiActivate relies on this when the child it wants to activate is
        // closed halfway.
        if (WindowPtr p = Find(w->parent); p && p->mdiActive == h) {
            p->mdiActive = nullptr;
            for (WindowHandle c : p->children) {
                if (c != h) {
                    p->mdiActive = c;
                    break;
                }
            }
        }
    }
    Registry& r = registry();
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // The lock is taken again inside this call, which works because the registry mutex is
        // recursive. Holding it around all three removals keeps other threads from seeing the
        // window in one list and not in another.
        RemoveFromZOrder(*w);
        r.windows.erase(reinterpret_cast<uintptr_t>(h));
        r.creationOrder.erase(std::remove(r.creationOrder.begin(), r.creationOrder.end(), h), r.creationOrder.end());
    }
    {
        std::lock_guard<std::mutex> lock(classMutex);
        if (w->cls) --w->cls->windows;
    }
    *w->clientTarget = WindowPixels{};
    *w->windowTarget = WindowPixels{};
    // The two shared pixel records are emptied before the buffer is released, so their holders are
    // not left with a pointer to freed memory.
    w->pixels.Reset();
    w->props.clear();
    w->destroyed = true;
}

// Destroys a window with all it owns and contains. With sendDestroy false the Destroy message is
// left out; CreateWindow uses this when NcCreate refused the window, which has then not received
// Create either. NcDestroy is sent in both cases.
bool destroyInternal(WindowHandle h, bool sendDestroy) {
    WindowPtr w = Find(h);
    if (!w || w->destroying) return false;
    // Set before any message goes out, so a handler that destroys the same window again gets false
    // and does not start a second round.
    w->destroying = true;
    // Owned top-level windows go first.
    for (WindowHandle o : Siblings(nullptr)) {
        WindowPtr ow = Find(o);
        if (ow && ow->owner == h) DestroyWindow(o);
    }
    // Collected only after the owned windows are gone, because their handlers may have added or
    // removed children of this one.
    std::vector<WindowHandle> tree;
    collectTree(h, tree);
    // A descendant whose own destruction is under way (it destroys this
    // window from its destroy message) has had its destroy message.
    std::vector<WindowHandle> fresh;
    for (WindowHandle x : tree) {
        WindowPtr xw = Find(x);
        if (!xw || (x != h && xw->destroying)) continue;
        xw->destroying = true;
        ForgetWindowInput(x);
        fresh.push_back(x);
    }
    if (w->style & style::Visible) {
        // The window leaves the screen before the destroy messages, by its style bit alone: no
        // ShowWindow message is sent for it.
        w->style &= ~style::Visible;
        DisplayWindowChanged(*w);
    }
    if (sendDestroy) {
        for (WindowHandle x : fresh)
            if (IsWindow(x)) Send(x, msg::Destroy, 0, 0);
    }
    // Destroy goes from parents to children, this loop the other way round. For a frame holding a
    // panel with a button, Destroy reaches frame, panel, button, and NcDestroy reaches button,
    // panel, frame, so a parent's state is still there when its children give theirs up. A
    // descendant already being destroyed is finished here too; its own call then finds it gone.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (IsWindow(*it)) Send(*it, msg::NcDestroy, 0, 0);
        finalizeWindow(*it);
    }
    return true;
}

// Makes the window known and puts it on top of its siblings. The handle is a number from a counter
// that rises by 4, not the address of the record, so it must not be dereferenced. Style and parent
// have to be set before, since they choose the sibling list.
void registerWindow(const WindowPtr& w) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    w->handle = reinterpret_cast<WindowHandle>(r.nextHandle);
    r.nextHandle += 4;
    r.windows[reinterpret_cast<uintptr_t>(w->handle)] = w;
    r.creationOrder.push_back(w->handle);
    auto& list = siblingList(*w);
    list.insert(list.begin(), w->handle);
}

} // namespace

// Makes the record, registers it and then sends NcCreate, Create, Size and Move in that order;
// showing comes last. A window with a caption or a thick frame gets GetMinMaxInfo even before
// NcCreate, so its procedure must cope with that message while it has no state yet. Null is
// answered for an unknown class or parent, a child without a parent, a refusal, or when a handler
// destroyed the window on the way.
WindowHandle CreateWindow(const CreateWindowParams& p) {
    auto cls = findClass(p.className ? std::u16string_view(p.className) : std::u16string_view());
    if (!cls) return nullptr;
    bool child = (p.style & style::Child) != 0;
    WindowPtr parent = p.parent ? Find(p.parent) : nullptr;
    if (p.parent && !parent) return nullptr;
    if (child && !parent) return nullptr;

    auto w = std::make_shared<Window>();
    w->thread = CurrentThreadId();
    CurrentQueue(); // posting to the window needs its thread's queue
    w->cls = cls;
    w->proc = cls->cls.procedure;
    // The visible, minimised and maximised bits are held back here and applied by ShowWindow at
    // the end, so that the window passes through the usual state changes with their messages.
    w->style = p.style & ~(style::Visible | style::Minimize | style::Maximize);
    w->exStyle = p.exStyle;
    if (child) {
        w->parent = p.parent;
        w->id = p.id;
    } else {
        // Only a top-level window can own another. When a control is given as the parent, the
        // window that contains it becomes the owner.
        w->owner = parent ? GetAncestor(p.parent, Ancestor::Root) : nullptr;
        w->menu = MenuValid(p.menu) ? p.menu : nullptr;
    }
    w->instance = p.instance;
    w->extra.assign(static_cast<size_t>(cls->cls.extraWords), 0);
    if (p.title) w->text = p.title;
    w->acceptFiles = (p.exStyle & exstyle::AcceptFiles) != 0;

    int32_t x = p.x, y = p.y, cx = p.width, cy = p.height;
    if (child) {
        if (x == UseDefault) x = 0;
        if (y == UseDefault) y = 0;
        if (cx == UseDefault) cx = 0;
        if (cy == UseDefault) cy = 0;
    } else {
        Rect work = GetDisplayInfo().workArea;
        // A default x replaces y as well, whatever y says, and a default width replaces the height
        // in the same way. A window then takes three quarters of the work area: 1,440 of 1,920
        // columns.
        if (x == UseDefault) {
            // The offsets run 0, 26, 52 and so on to 182 and then start again, so the ninth window
            // made this way lies where the first one did.
            int32_t step = 26 * (cascadeIndex++ % 8);
            x = work.left + step;
            y = work.top + step;
        } else if (y == UseDefault) {
            y = work.top;
        }
        if (cx == UseDefault) {
            cx = work.Width() * 3 / 4;
            cy = work.Height() * 3 / 4;
        } else if (cy == UseDefault) {
            cy = work.Height() * 3 / 4;
        }
    }
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);

    {
        std::lock_guard<std::mutex> lock(classMutex);
        ++cls->windows;
    }
    registerWindow(w);
    WindowHandle h = w->handle;
    ApplyRect(*w, HeldRect(x, y, cx, cy), true);
    w->update = Rect{};

    if (!child && (p.style & (style::ThickFrame | style::Caption))) {
        MinMaxInfo mmi = defaultMinMax(*w);
        Send(h, msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
        if (!IsWindow(h)) return nullptr;
        if (p.style & style::ThickFrame) {
            // The handler may have set the maximum below the minimum, and std::clamp needs ordered
            // limits. Taking the larger of the two as the upper limit makes the minimum win:
            // limits of 120 and 100 become 120 and 120.
            int32_t ncx = std::clamp(cx, mmi.minTrackSize.x, std::max(mmi.minTrackSize.x, mmi.maxTrackSize.x));
            int32_t ncy = std::clamp(cy, mmi.minTrackSize.y, std::max(mmi.minTrackSize.y, mmi.maxTrackSize.y));
            if (ncx != cx || ncy != cy) ApplyRect(*w, HeldRect(x, y, ncx, ncy), false);
        }
    }
    // The rectangle to return to from a minimised or maximised state. It is noted before
    // ShowWindow below can put the window in one of them.
    w->normalRect = w->rect;

    // The handlers see the style as it was asked for, with the bits held back above, and the place
    // and size with the defaults filled in.
    CreateInfo ci;
    ci.param = p.param;
    ci.instance = p.instance;
    ci.menu = p.menu;
    ci.id = p.id;
    ci.parent = p.parent;
    ci.height = cy;
    ci.width = cx;
    ci.y = y;
    ci.x = x;
    ci.style = p.style;
    ci.title = p.title;
    ci.className = p.className;
    ci.exStyle = p.exStyle;
    // An answer of 0 refuses the window, which then goes without a Destroy message. A refusal by
    // Create, with -1, comes later and takes the full DestroyWindow, because the procedure has set
    // itself up by then.
    if (Send(h, msg::NcCreate, 0, reinterpret_cast<intptr_t>(&ci)) == 0) {
        destroyInternal(h, false);
        return nullptr;
    }
    if (!IsWindow(h)) return nullptr;
    if (Send(h, msg::Create, 0, reinterpret_cast<intptr_t>(&ci)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!IsWindow(h)) return nullptr;
    Rect c = w->ClientRectLocal();
    Send(h, msg::Size, sizekind::Restored, PackPoint(c.Width(), c.Height()));
    if (!IsWindow(h)) return nullptr;
    Send(h, msg::Move, 0, PackPoint(w->rect.left + c.left, w->rect.top + c.top));
    if (!IsWindow(h)) return nullptr;
    // The display side is told of the new window only after the creation messages were accepted,
    // and before ShowWindow, which reports its own change to it.
    DisplayWindowCreated(*w);
    if (p.style & style::Visible) {
        int command = (p.style & style::Maximize) ? show::Maximized
                      : (p.style & style::Minimize) ? show::Minimized
                                                    : show::Show;
        ShowWindow(h, command);
    }
    return IsWindow(h) ? h : nullptr;
}

bool DestroyWindow(WindowHandle window) { return destroyInternal(window, true); }

// Still true while a window is being destroyed, until finalizeWindow erases it, so handlers of
// Destroy and NcDestroy can go on using the handle.
bool IsWindow(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && !w->destroyed;
}

// ---- relations ----

WindowHandle GetParent(WindowHandle window) {
    // For a top-level window this answers the owner; GetAncestor with Ancestor::Parent answers
    // null there.
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    return w->IsChildStyle() ? w->parent : w->owner;
}

// Moves a window to the top of another parent's children, or to the top level for a null parent,
// and switches its child style to match. Null is the answer both on failure and when the window
// was top-level before. The window itself and its own descendants are refused as parents, since
// the upward walks through the parents would never end in such a ring.
WindowHandle SetParent(WindowHandle window, WindowHandle parent) {
    WindowPtr w = Find(window);
    if (!w || window == parent || (parent && (!IsWindow(parent) || IsChild(window, parent)))) return nullptr;
    WindowHandle old = w->IsChildStyle() ? w->parent : nullptr;
    Registry& r = registry();
    {
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        // This has to come first: the list to leave is found by the old style and parent, the list
        // to join by the new ones. Both steps share one lock, so no other thread finds the window
        // in neither list.
        RemoveFromZOrder(*w);
        if (parent) {
            w->style |= style::Child;
            w->parent = parent;
        } else {
            w->style &= ~style::Child;
            w->parent = nullptr;
        }
        auto& list = siblingList(*w);
        list.insert(list.begin(), window);
    }
    w->dirty = true;
    DisplayWindowChanged(*w);
    return old;
}

// For a button in a dialog that a frame owns, Parent and Root both give the dialog and RootOwner
// gives the frame. Root follows parent links only; RootOwner goes on from there along the owners.
WindowHandle GetAncestor(WindowHandle window, Ancestor which) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    if (which == Ancestor::Parent) return w->IsChildStyle() ? w->parent : nullptr;
    WindowHandle h = window;
    while (w && w->IsChildStyle() && w->parent) {
        h = w->parent;
        w = Find(h);
    }
    if (which == Ancestor::RootOwner) {
        while (w && w->owner) {
            h = w->owner;
            w = Find(h);
        }
    }
    return h;
}

// The parent is the first argument. Any depth counts, but owner links do not, and a window is not
// a child of itself.
bool IsChild(WindowHandle parent, WindowHandle window) {
    if (!parent) return false;
    WindowPtr w = Find(window);
    while (w && w->IsChildStyle() && w->parent) {
        if (w->parent == parent) return true;
        w = Find(w->parent);
    }
    return false;
}

// No record of past activations is used: the topmost shown and enabled window that the root owns,
// directly or through others, is the answer. Without one it is the root itself.
WindowHandle GetLastActivePopup(WindowHandle window) {
    WindowHandle root = GetAncestor(window, Ancestor::Root);
    if (!root) return nullptr;
    for (WindowHandle h : Siblings(nullptr)) {
        WindowPtr o = Find(h);
        if (o && OwnedBy(h, root) && (o->style & style::Visible) && !(o->style & style::Disabled) && !o->destroying)
            return h;
    }
    return root;
}

WindowHandle GetTopWindow(WindowHandle parent) {
    auto list = Siblings(parent);
    return list.empty() ? nullptr : list.front();
}

// Works on a copy of the sibling list, in which the front is the top: Next is the window just
// below and Previous the one just above. A child window has no owner to give, and the ends of the
// list answer null.
WindowHandle GetRelatedWindow(WindowHandle window, Relation relation) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    if (relation == Relation::Owner) return w->IsChildStyle() ? nullptr : w->owner;
    if (relation == Relation::Child) return GetTopWindow(window);
    auto list = Siblings(w->IsChildStyle() ? w->parent : nullptr);
    auto it = std::find(list.begin(), list.end(), window);
    if (it == list.end()) return nullptr;
    switch (relation) {
    case Relation::First: return list.front();
    case Relation::Last: return list.back();
    case Relation::Next: return (it + 1) == list.end() ? nullptr : *(it + 1);
    case Relation::Previous: return it == list.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

// Lists the children from the top down, each one directly before its own descendants. The null
// test matters because Siblings would take null to mean the top-level windows.
std::vector<WindowHandle> GetChildWindows(WindowHandle parent, bool allDescendants) {
    std::vector<WindowHandle> out;
    if (!parent) return out;
    for (WindowHandle c : Siblings(parent)) {
        out.push_back(c);
        if (allDescendants) {
            auto sub = GetChildWindows(c, true);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

std::vector<WindowHandle> GetTopLevelWindows() { return Siblings(nullptr); }

// Looks at the direct children only; when several share an id, the topmost one is found.
WindowHandle GetChildById(WindowHandle parent, intptr_t id) {
    for (WindowHandle c : Siblings(parent)) {
        WindowPtr w = Find(c);
        if (w && w->id == id) return c;
    }
    return nullptr;
}

namespace {
// Goes from the top down and into the first shown window that contains the point, so the innermost
// window is the answer. A child is tried only once its parent contains the point, so a part of it
// that sticks out of the parent is not hit. The outer rectangle counts, frame included, and
// disabled windows are found as well.
WindowHandle hitChild(WindowHandle parent, Point screen) {
    for (WindowHandle c : Siblings(parent)) {
        WindowPtr w = Find(c);
        if (!w || !(w->style & style::Visible) || w->Minimized()) continue;
        if (parent && (w->exStyle & exstyle::Transparent)) continue; // the mouse passes through
        Rect r;
        GetWindowRect(c, &r);
        if (!r.Contains(screen)) continue;
        WindowHandle deeper = hitChild(c, screen);
        return deeper ? deeper : c;
    }
    return nullptr;
}
} // namespace

WindowHandle WindowFromPoint(Point screen) { return hitChild(nullptr, screen); }

// ---- window data ----

uint32_t GetWindowStyle(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->style : 0;
}

namespace {
// The styles that make the frame (GetFrameInsets).
constexpr uint32_t kFrameStyles = style::Caption | style::ThickFrame;
constexpr uint32_t kFrameExStyles = exstyle::DialogModalFrame | exstyle::ClientEdge;

bool setPosition(WindowHandle h, WindowHandle insertAfter, Rect wanted, uint32_t flags);

// The frame follows the window's styles at once: the window keeps its
// rectangle and hears its new client size. A frame left behind would give
// the whole outer rectangle to the client at the next frame change.
void applyFrame(Window& w) {
    // No place, size or order is given: the flags tell setPosition to keep them, and FrameChanged
    // alone makes it work out the insets again. A window on its way out is left alone.
    if (w.destroying || w.destroyed) return;
    setPosition(w.handle, nullptr, Rect{}, swp::NoMove | swp::NoSize | swp::NoZOrder | swp::NoActivate | swp::FrameChanged);
}
} // namespace

// Answers the old style, or 0 for an unknown window. Switching the visible bit here only marks the
// window and tells the display; the ShowWindow message and the handing on of focus and activation
// belong to ShowWindow.
uint32_t SetWindowStyle(WindowHandle window, uint32_t newStyle) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    uint32_t old = w->style;
    // The parent link decides what a window is; the child bit stays as made.
    w->style = (newStyle & ~style::Child) | (old & style::Child);
    if ((old ^ w->style) & style::Visible) w->dirty = true;
    DisplayWindowChanged(*w);
    if ((old ^ w->style) & kFrameStyles) applyFrame(*w);
    return old;
}

uint32_t GetWindowExStyle(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->exStyle : 0;
}

uint32_t SetWindowExStyle(WindowHandle window, uint32_t exStyle) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    uint32_t old = w->exStyle;
    w->exStyle = exStyle;
    if (exStyle & exstyle::AcceptFiles) w->acceptFiles = true;
    if ((old ^ exStyle) & kFrameExStyles) applyFrame(*w);
    return old;
}

WindowProc GetWindowProc(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->proc : nullptr;
}

// Replaces the procedure of this one window and leaves its class alone. The answer is the former
// procedure, which the new one needs in order to pass on, through CallWindowProc, the messages it
// does not handle.
WindowProc SetWindowProc(WindowHandle window, WindowProc procedure) {
    WindowPtr w = Find(window);
    if (!w) return nullptr;
    WindowProc old = w->proc;
    w->proc = procedure;
    return old;
}

intptr_t GetWindowId(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->id : 0;
}

// The swap leaves the old id in the parameter, which is then returned; SetUserData and
// SetWindowExtra do the same. An answer of 0 can mean an unknown window or an old value of 0.
intptr_t SetWindowId(WindowHandle window, intptr_t id) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    std::swap(w->id, id);
    return id;
}

void* GetWindowInstance(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->instance : nullptr;
}

intptr_t GetUserData(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->userData : 0;
}

intptr_t SetUserData(WindowHandle window, intptr_t value) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    std::swap(w->userData, value);
    return value;
}

// The index counts whole words, not bytes, and the class fixed their number: with extraWords of 1
// only index 0 exists. An index outside reads as 0 and is not written.
intptr_t GetWindowExtra(WindowHandle window, int32_t index) {
    WindowPtr w = Find(window);
    if (!w || index < 0 || static_cast<size_t>(index) >= w->extra.size()) return 0;
    return w->extra[static_cast<size_t>(index)];
}

intptr_t SetWindowExtra(WindowHandle window, int32_t index, intptr_t value) {
    WindowPtr w = Find(window);
    if (!w || index < 0 || static_cast<size_t>(index) >= w->extra.size()) return 0;
    std::swap(w->extra[static_cast<size_t>(index)], value);
    return value;
}

std::u16string GetWindowText(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->text : std::u16string();
}

// The text is set by a message and not directly, so that the window's procedure can react to it or
// refuse; DefWindowProc is what stores it. Null means an empty text.
bool SetWindowText(WindowHandle window, const char16_t* text) {
    if (!IsWindow(window)) return false;
    return Send(window, msg::SetText, 0, reinterpret_cast<intptr_t>(text ? text : u"")) != 0;
}

intptr_t CallWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// ---- geometry and states ----

bool GetWindowRect(WindowHandle window, Rect* screen) {
    // The stored rectangle of a child is relative to the parent's client area, so that origin is
    // added to get screen coordinates.
    WindowPtr w = Find(window);
    if (!w || !screen) return false;
    Rect r = w->rect;
    if (w->IsChildStyle() && w->parent) {
        if (WindowPtr p = Find(w->parent)) {
            Point base = ClientOrigin(*p);
            r = r.Offset(base.x, base.y);
        }
    }
    *screen = r;
    return true;
}

bool GetClientRect(WindowHandle window, Rect* out) {
    WindowPtr w = Find(window);
    if (!w || !out) return false;
    Rect c = w->ClientRectLocal();
    *out = Rect{0, 0, c.Width(), c.Height()};
    return true;
}

// Points are moved in 64 bits and held as places are: any point, however far,
// lands within 2^28 of 0.
bool ClientToScreen(WindowHandle window, Point* point) {
    WindowPtr w = Find(window);
    if (!w || !point) return false;
    const Point o = ClientOrigin(*w);
    *point = HeldPoint(int64_t{point->x} + o.x, int64_t{point->y} + o.y);
    return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
    WindowPtr w = Find(window);
    if (!w || !point) return false;
    const Point o = ClientOrigin(*w);
    *point = HeldPoint(int64_t{point->x} - o.x, int64_t{point->y} - o.y);
    return true;
}

// A null window on either side stands for the screen. Both windows are looked up before any point
// is touched, so a failure leaves the points as they were. From a client origin of (100, 50) to
// one of (30, 20) the shift is (70, 30), and the point (5, 5) becomes (75, 35).
bool MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, int32_t count) {
    int64_t dx = 0, dy = 0;
    if (from) {
        WindowPtr w = Find(from);
        if (!w) return false;
        const Point o = ClientOrigin(*w);
        dx += o.x;
        dy += o.y;
    }
    if (to) {
        WindowPtr w = Find(to);
        if (!w) return false;
        const Point o = ClientOrigin(*w);
        dx -= o.x;
        dy -= o.y;
    }
    for (int32_t i = 0; points && i < count; ++i) points[i] = HeldPoint(points[i].x + dx, points[i].y + dy);
    return true;
}

// Works out how far the frame reaches in on each side. One kind of border applies, thick before
// fixed before thin, and the client edge adds to it; caption and menu add to the top only. With a
// border of 4, an edge of 2, a caption of 20 and a menu of 18, the sides and the bottom take 6 and
// the top takes 44.
Rect GetFrameInsets(uint32_t windowStyle, uint32_t exStyle, bool hasMenu) {
    int32_t bx = 0, by = 0;
    if (windowStyle & style::ThickFrame) {
        bx = GetSystemMetric(Metric::SizeFrameWidth);
        by = GetSystemMetric(Metric::SizeFrameHeight);
    } else if ((windowStyle & style::DialogFrame) || (exStyle & exstyle::DialogModalFrame)) {
        bx = GetSystemMetric(Metric::FixedFrameWidth);
        by = GetSystemMetric(Metric::FixedFrameHeight);
    } else if (windowStyle & style::Border) {
        bx = GetSystemMetric(Metric::BorderWidth);
        by = GetSystemMetric(Metric::BorderHeight);
    }
    if (exStyle & exstyle::ClientEdge) {
        bx += GetSystemMetric(Metric::EdgeWidth);
        by += GetSystemMetric(Metric::EdgeHeight);
    }
    int32_t top = by;
    // The whole mask is compared, because some of the bits alone do not make a caption.
    if ((windowStyle & style::Caption) == style::Caption) top += GetSystemMetric(Metric::CaptionHeight);
    if (hasMenu && !(windowStyle & style::Child)) top += GetSystemMetric(Metric::MenuHeight);
    return {bx, top, bx, by};
}

// Goes from a wanted client rectangle to the outer one that holds it, the reverse of what
// ClientRectLocal does.
bool AdjustWindowRect(Rect* rect, uint32_t windowStyle, bool hasMenu, uint32_t exStyle) {
    if (!rect) return false;
    Rect ins = GetFrameInsets(windowStyle, exStyle, hasMenu);
    rect->left -= ins.left;
    rect->top -= ins.top;
    rect->right += ins.right;
    rect->bottom += ins.bottom;
    return true;
}

namespace {

// Moves the window within its sibling list, whose front is the top. An insertAfter that is not
// among the siblings puts it on top.
void placeInZOrder(Window& w, WindowHandle insertAfter) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto& list = siblingList(w);
    auto it = std::find(list.begin(), list.end(), w.handle);
    if (it == list.end()) return;
    list.erase(it);
    if (insertAfter == InsertTop) {
        list.insert(list.begin(), w.handle);
    } else if (insertAfter == InsertBottom) {
        list.push_back(w.handle);
    } else {
        auto after = std::find(list.begin(), list.end(), insertAfter);
        list.insert(after == list.end() ? list.begin() : after + 1, w.handle);
    }
    if (!w.IsChildStyle()) {
        // The windows it owns stay above it, in their order.
        std::vector<WindowHandle> owned;
        for (WindowHandle h : list)
            if (OwnedBy(h, w.handle)) owned.push_back(h);
        // The owned windows are taken out together and put back right above their owner. With D
        // owned by F and the order X, D, F, raising F gives F, X, D at first and D, F, X after
        // this step.
        if (!owned.empty()) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](WindowHandle h) {
                                          return std::find(owned.begin(), owned.end(), h) != owned.end();
                                      }),
                       list.end());
            list.insert(std::find(list.begin(), list.end(), w.handle), owned.begin(), owned.end());
        }
    }
    w.dirty = true;
}

// Used for a window that is hidden or minimised: gives up the focus and the mouse capture when it
// or a window inside it has them, and passes the activation to the next candidate when it was the
// active top-level window.
void leaveActiveAndFocus(Window& w) {
    WindowHandle focus = GetFocus();
    if (focus && (focus == w.handle || IsChild(w.handle, focus))) SetFocus(nullptr);
    if (!w.IsChildStyle() && GetActiveWindow() == w.handle) SetActiveWindow(NextActiveCandidate(w.handle));
    WindowHandle capture = GetCapture();
    if (capture && (capture == w.handle || IsChild(w.handle, capture))) ReleaseCapture();
}

// Marks what a change of size uncovered. Growing from 100 by 80 to 120 by 90 marks the strip from
// column 100 on and the strip from row 80 on. A window that only shrinks needs nothing, because
// ApplyRect kept the remaining pixels, unless its class asks for a full redraw on a change of
// width or height.
void invalidateExposed(Window& w, const Rect& oldClient, const Rect& newClient) {
    int32_t ow = oldClient.Width(), oh = oldClient.Height();
    int32_t nw = newClient.Width(), nh = newClient.Height();
    if (ow == nw && oh == nh) return;
    uint32_t cs = w.cls ? w.cls->cls.style : 0;
    bool redrawAll = ((cs & classstyle::HRedraw) && ow != nw) || ((cs & classstyle::VRedraw) && oh != nh);
    if (redrawAll) {
        InvalidateRect(w.handle, nullptr, true);
        return;
    }
    if (nw > ow) {
        Rect r{ow, 0, nw, nh};
        InvalidateRect(w.handle, &r, true);
    }
    if (nh > oh) {
        Rect r{0, oh, nw, nh};
        InvalidateRect(w.handle, &r, true);
    }
}

// Moves and sizes a window with its notifications. The rectangle is in parent
// (or screen) coordinates; flags are swp bits.
bool setPosition(WindowHandle h, WindowHandle insertAfter, Rect wanted, uint32_t flags) {
    WindowPtr w = Find(h);
    if (!w || w->destroyed) return false;
    wanted = HeldRect(wanted);
    WindowPos wp;
    wp.window = h;
    wp.insertAfter = insertAfter;
    wp.x = (flags & swp::NoMove) ? w->rect.left : wanted.left;
    wp.y = (flags & swp::NoMove) ? w->rect.top : wanted.top;
    wp.cx = (flags & swp::NoSize) ? w->rect.Width() : std::max(0, wanted.Width());
    wp.cy = (flags & swp::NoSize) ? w->rect.Height() : std::max(0, wanted.Height());
    // These two bits are results that setPosition sets below for the handlers of WindowPosChanged;
    // a caller's own are dropped, or they could hide a real Move or Size.
    wp.flags = flags & ~(swp::NoClientSize | swp::NoClientMove);
    Send(h, msg::WindowPosChanging, 0, reinterpret_cast<intptr_t>(&wp));
    if (!IsWindow(h)) return false;
    // Read back because the handler of WindowPosChanging may have altered the flags, for instance
    // to forbid the move.
    flags = wp.flags;
    // The procedure may have changed the place and size to any value.
    const Rect& now = w->rect;
    const bool keepPlace = (flags & swp::NoMove) != 0, keepSize = (flags & swp::NoSize) != 0;
    const Rect next = HeldRect(keepPlace ? now.left : wp.x, keepPlace ? now.top : wp.y,
                               keepSize ? now.Width() : wp.cx, keepSize ? now.Height() : wp.cy);
    Rect oldRect = w->rect;
    Rect oldClient = w->ClientRectLocal();
    Point oldOrigin{oldRect.left + oldClient.left, oldRect.top + oldClient.top};
    bool frame = (flags & swp::FrameChanged) != 0;
    bool sized = next.Width() != oldRect.Width() || next.Height() != oldRect.Height();
    if (sized || frame || !(next == oldRect)) ApplyRect(*w, next, sized || frame);
    // Only the normal state is recorded. minimize and maximize set their style bit before they
    // come here, which is what keeps the rectangle to restore from being overwritten with the
    // minimised or maximised one.
    if (!w->Minimized() && !w->Maximized()) w->normalRect = w->rect;
    if (!(flags & swp::NoZOrder)) placeInZOrder(*w, insertAfter);
    bool wasVisible = (w->style & style::Visible) != 0;
    if ((flags & swp::ShowWindow) && !wasVisible) {
        w->style |= style::Visible;
        InvalidateRect(h, nullptr, true);
    } else if ((flags & swp::HideWindow) && wasVisible) {
        w->style &= ~style::Visible;
        leaveActiveAndFocus(*w);
    }
    Rect newClient = w->ClientRectLocal();
    if (frame && !(flags & swp::NoRedraw)) {
        InvalidateRect(h, nullptr, true);
    } else {
        invalidateExposed(*w, oldClient, newClient);
    }
    Point newOrigin{w->rect.left + newClient.left, w->rect.top + newClient.top};
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.Width();
    wp.cy = w->rect.Height();
    // A frame change counts as a change of size even when the client area stays equal, so the
    // window then gets its Size message in any case.
    if (!frame && newClient.Width() == oldClient.Width() && newClient.Height() == oldClient.Height())
        wp.flags |= swp::NoClientSize;
    if (newOrigin == oldOrigin) wp.flags |= swp::NoClientMove;
    w->dirty = true;
    DisplayWindowChanged(*w);
    Send(h, msg::WindowPosChanged, 0, reinterpret_cast<intptr_t>(&wp));
    // Activation goes with a change of order: a call that keeps the z-order does not activate, nor
    // does one that hides the window. Child windows are not activated at all.
    if (!(flags & swp::NoActivate) && !(flags & swp::HideWindow) && !w->IsChildStyle() &&
        (w->style & style::Visible) && !(flags & swp::NoZOrder))
        SetActiveWindow(h);
    return IsWindow(h);
}

// A minimised child sits in the bottom left corner of its parent's client area, a top-level window
// at (-32000, -32000), far away from the others.
Rect minimizedRect(const Window& w) {
    int32_t mw = GetSystemMetric(Metric::MinimizedWidth), mh = GetSystemMetric(Metric::MinimizedHeight);
    if (w.IsChildStyle()) {
        Rect pc;
        if (WindowPtr p = Find(w.parent)) pc = p->ClientRectLocal();
        return {0, pc.Height() - mh, mw, pc.Height()};
    }
    return {-32000, -32000, -32000 + mw, -32000 + mh};
}

// The ShowWindow message goes out before the style bit is set, so its handler still finds the
// window hidden. A window already shown gets no message, only the activation, if asked for and not
// minimised.
void showWindowState(Window& w, bool activate) {
    WindowHandle h = w.handle;
    if (!(w.style & style::Visible)) {
        Send(h, msg::ShowWindow, 1, 0);
        if (!IsWindow(h)) return;
        w.style |= style::Visible;
        InvalidateRect(h, nullptr, true);
        w.dirty = true;
        DisplayWindowChanged(w);
    }
    if (activate && !w.IsChildStyle() && !w.Minimized()) SetActiveWindow(h);
}

void minimize(Window& w, bool activate) {
    WindowHandle h = w.handle;
    if (!w.Minimized()) {
        // Remembered so that a later ShowWindow with Restore or Normal goes back to the maximised
        // state. The normal rectangle is not taken from a maximised window, whose present
        // rectangle is not the normal one.
        w.restoreMaximized = w.Maximized();
        if (!w.Maximized()) w.normalRect = w.rect;
        // The style changes before setPosition, so the new rectangle is not recorded as the normal
        // one and DefWindowProc reports the size as minimised.
        w.style = (w.style & ~style::Maximize) | style::Minimize;
        Rect r = minimizedRect(w);
        w.minPosition = {r.left, r.top};
        setPosition(h, nullptr, r, swp::NoZOrder | swp::NoActivate | swp::FrameChanged);
        if (!IsWindow(h)) return;
    }
    showWindowState(w, false);
    if (!w.IsChildStyle()) leaveActiveAndFocus(w);
    (void)activate;
}

void maximize(Window& w) {
    WindowHandle h = w.handle;
    if (!w.Maximized()) {
        // A minimised window has its normal rectangle noted already; its present one is only the
        // minimised place.
        if (!w.Minimized()) w.normalRect = w.rect;
        w.style = (w.style & ~style::Minimize) | style::Maximize;
        MinMaxInfo mmi = defaultMinMax(w);
        Send(h, msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
        if (!IsWindow(h)) return;
        Point base;
        if (!w.IsChildStyle()) {
            const Rect work = DisplayOfWindow(w.handle).workArea;
            base = {work.left, work.top};
        }
        // The place from GetMinMaxInfo is relative to the work area of the window's display. On a
        // display that starts at x = 1920, a place of -8 becomes 1912. A child has no such base
        // and uses the place as it is.
        const Rect r = HeldRect(int64_t{base.x} + mmi.maxPosition.x, int64_t{base.y} + mmi.maxPosition.y,
                                mmi.maxSize.x, mmi.maxSize.y);
        w.maxPosition = {r.left, r.top};
        setPosition(h, nullptr, r, swp::NoZOrder | swp::NoActivate | swp::FrameChanged);
        if (!IsWindow(h)) return;
    }
    showWindowState(w, true);
}

// The state bits go first, so that setPosition treats the window as a normal one and the Size
// message says restored. Without either state there is nothing to do.
void restore(Window& w) {
    if (!w.Minimized() && !w.Maximized()) return;
    w.style &= ~(style::Minimize | style::Maximize);
    setPosition(w.handle, nullptr, w.normalRect, swp::NoZOrder | swp::NoActivate | swp::FrameChanged);
}

} // namespace

bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
    return setPosition(window, insertAfter, HeldRect(x, y, cx, cy), flags);
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    return setPosition(window, nullptr, HeldRect(x, y, width, height),
                       swp::NoZOrder | swp::NoActivate | (repaint ? 0 : swp::NoRedraw));
}

// NoActivate is not among the flags, so a shown top-level window also becomes active; a child is
// only raised.
bool BringWindowToTop(WindowHandle window) {
    return setPosition(window, InsertTop, Rect{}, swp::NoMove | swp::NoSize);
}

// Answers whether the window was visible before, not whether the call worked. Hiding a hidden
// window does nothing.
bool ShowWindow(WindowHandle window, int command) {
    WindowPtr w = Find(window);
    if (!w || w->destroying) return false;
    bool wasVisible = (w->style & style::Visible) != 0;
    switch (command) {
    case show::Hide:
        if (!wasVisible) return false;
        Send(window, msg::ShowWindow, 0, 0);
        if (!IsWindow(window)) return true;
        setPosition(window, nullptr, Rect{},
                    swp::NoMove | swp::NoSize | swp::NoZOrder | swp::NoActivate | swp::HideWindow);
        return true;
    case show::Minimized:
    case show::Minimize:
    case show::MinNoActive:
        minimize(*w, command == show::Minimized);
        break;
    case show::Maximized:
        maximize(*w);
        break;
    case show::Normal:
    case show::Restore:
    case show::NoActivate:
        // A window that was maximised when it was minimised returns to the maximised state first;
        // only NoActivate takes it straight to its normal rectangle.
        if (w->Minimized() && w->restoreMaximized && command != show::NoActivate) {
            maximize(*w);
        } else {
            restore(*w);
            // The messages of restore may have destroyed the window. The record is still held
            // here, but the handle is no longer usable.
            if (IsWindow(window)) showWindowState(*w, command != show::NoActivate);
        }
        break;
    default: // show::Show, show::ShowNA and anything else
        showWindowState(*w, command == show::Show);
        break;
    }
    return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && Visible(*w);
}

bool IsIconic(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && w->Minimized();
}

bool IsZoomed(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && w->Maximized();
}

// Answers whether the window was disabled before, so enabling an enabled window gives false.
// Without a change of state no message is sent; with one, the Enable message follows once the
// style bit has its new value.
bool EnableWindow(WindowHandle window, bool enable) {
    WindowPtr w = Find(window);
    if (!w) return false;
    bool wasDisabled = (w->style & style::Disabled) != 0;
    if (enable == !wasDisabled) return wasDisabled;
    if (enable) {
        w->style &= ~style::Disabled;
    } else {
        w->style |= style::Disabled;
        // A disabled window takes no focus; a control of it keeps its own, so
        // that the window knows where its keyboard was when the box that
        // disabled it takes the activation (and gives it back there).
        if (GetFocus() == window) SetFocus(nullptr);
        if (GetCapture() == window) ReleaseCapture();
    }
    Send(window, msg::Enable, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
    WindowPtr w = Find(window);
    return w && !(w->style & style::Disabled);
}

bool GetWindowPlacement(WindowHandle window, WindowPlacement* out) {
    WindowPtr w = Find(window);
    if (!w || !out) return false;
    // The value 2 stands for "restore to maximised"; SetWindowPlacement reads the same bit back.
    out->flags = w->restoreMaximized ? 2 : 0;
    out->showCommand = w->Minimized() ? show::Minimized : w->Maximized() ? show::Maximized : show::Normal;
    out->minPosition = w->minPosition;
    out->maxPosition = w->maxPosition;
    // The noted rectangle is used only for a minimised or maximised window; in the normal state
    // the present rectangle is the normal one.
    out->normalRect = (w->Minimized() || w->Maximized()) ? w->normalRect : w->rect;
    return true;
}

bool SetWindowPlacement(WindowHandle window, const WindowPlacement& placement) {
    WindowPtr w = Find(window);
    if (!w) return false;
    w->normalRect = placement.normalRect;
    w->restoreMaximized = (placement.flags & 2) != 0;
    switch (placement.showCommand) {
    case show::Hide:
        if (!w->Minimized() && !w->Maximized())
            setPosition(window, nullptr, placement.normalRect, swp::NoZOrder | swp::NoActivate);
        ShowWindow(window, show::Hide);
        break;
    case show::Minimized:
    case show::Minimize:
    case show::MinNoActive:
    case show::Maximized:
        ShowWindow(window, placement.showCommand);
        break;
    default:
        // restore moves the window to normalRect, which was set from the placement above, so both
        // branches lead to the same rectangle.
        if (w->Minimized() || w->Maximized()) {
            restore(*w);
        } else {
            setPosition(window, nullptr, placement.normalRect, swp::NoZOrder | swp::NoActivate);
        }
        if (IsWindow(window)) showWindowState(*w, placement.showCommand != show::NoActivate);
        break;
    }
    return IsWindow(window);
}

// ---- properties and atoms ----

namespace {

// The name keeps the spelling of the first AddAtom. The count says how many DeleteAtom calls it
// takes until the atom is gone.
struct AtomEntry {
    std::u16string name;
    uint32_t count = 0;
};
// Guards both maps and the counter. The maps mirror each other: each number has one entry under
// its folded name, so entries are added and removed in pairs.
std::mutex atomMutex;
std::map<uint16_t, AtomEntry> atomsByNumber;
std::map<std::u16string, uint16_t> atomsByName;
uint16_t nextAtom = 0xC000;

// Turns an atom into the folded name that properties are stored under, so atom and name reach the
// same property: one set through the atom of "Key" is found as "KEY". An unknown atom gives an
// empty key, which the callers take as failure.
std::u16string propKeyOfAtom(uint16_t atom) {
    std::lock_guard<std::mutex> lock(atomMutex);
    auto it = atomsByNumber.find(atom);
    return it == atomsByNumber.end() ? std::u16string() : Fold(it->second.name);
}

} // namespace

// Adding a name that exists in either case answers its number again and raises the count. 0 means
// an empty name, one longer than 255 units, or a full table.
uint16_t AddAtom(std::u16string_view name) {
    if (name.empty() || name.size() > 255) return 0;
    std::lock_guard<std::mutex> lock(atomMutex);
    std::u16string key = Fold(name);
    auto it = atomsByName.find(key);
    if (it != atomsByName.end()) {
        ++atomsByNumber[it->second].count;
        return it->second;
    }
    // The numbers from 0xC000 to 0xFFFF are 16,384. Stopping at 16,383 entries leaves one free,
    // without which the search below would not end.
    if (atomsByNumber.size() >= 0x3FFF) return 0;
    while (atomsByNumber.count(nextAtom) || nextAtom < 0xC000) nextAtom = nextAtom == 0xFFFF ? 0xC000 : nextAtom + 1;
    uint16_t atom = nextAtom;
    nextAtom = nextAtom == 0xFFFF ? 0xC000 : nextAtom + 1;
    atomsByNumber[atom] = AtomEntry{std::u16string(name), 1};
    atomsByName[key] = atom;
    return atom;
}

uint16_t FindAtom(std::u16string_view name) {
    std::lock_guard<std::mutex> lock(atomMutex);
    auto it = atomsByName.find(Fold(name));
    return it == atomsByName.end() ? 0 : it->second;
}

bool DeleteAtom(uint16_t atom) {
    std::lock_guard<std::mutex> lock(atomMutex);
    auto it = atomsByNumber.find(atom);
    if (it == atomsByNumber.end()) return false;
    if (--it->second.count == 0) {
        // The name index goes first, because the key is made from the name in the entry erased
        // next.
        atomsByName.erase(Fold(it->second.name));
        atomsByNumber.erase(it);
    }
    return true;
}

std::u16string GetAtomName(uint16_t atom) {
    std::lock_guard<std::mutex> lock(atomMutex);
    auto it = atomsByNumber.find(atom);
    return it == atomsByNumber.end() ? std::u16string() : it->second.name;
}

bool SetProp(WindowHandle window, std::u16string_view name, intptr_t value) {
    WindowPtr w = Find(window);
    if (!w || name.empty() || w->destroyed) return false;
    w->props[Fold(name)] = value;
    return true;
}

bool SetProp(WindowHandle window, uint16_t atom, intptr_t value) {
    std::u16string key = propKeyOfAtom(atom);
    return !key.empty() && SetProp(window, key, value);
}

// 0 can be a stored value or a missing property; HasProp tells the two apart.
intptr_t GetProp(WindowHandle window, std::u16string_view name) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    auto it = w->props.find(Fold(name));
    return it == w->props.end() ? 0 : it->second;
}

intptr_t GetProp(WindowHandle window, uint16_t atom) {
    std::u16string key = propKeyOfAtom(atom);
    return key.empty() ? 0 : GetProp(window, key);
}

bool HasProp(WindowHandle window, std::u16string_view name) {
    WindowPtr w = Find(window);
    return w && w->props.count(Fold(name)) != 0;
}

bool HasProp(WindowHandle window, uint16_t atom) {
    std::u16string key = propKeyOfAtom(atom);
    return !key.empty() && HasProp(window, key);
}

// Answers the value so that the caller can free what it may refer to. finalizeWindow drops the
// remaining properties without telling anyone, so such clean-up belongs before that point.
intptr_t RemoveProp(WindowHandle window, std::u16string_view name) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    auto it = w->props.find(Fold(name));
    if (it == w->props.end()) return 0;
    intptr_t value = it->second;
    w->props.erase(it);
    return value;
}

intptr_t RemoveProp(WindowHandle window, uint16_t atom) {
    std::u16string key = propKeyOfAtom(atom);
    return key.empty() ? 0 : RemoveProp(window, key);
}

// ---- painting ----

namespace {
// The drawing side's hooks for device contexts. Null until SetDeviceContextProvider is called, so
// the uses test it first. Only the pointer is kept: the provider must live as long as windows are
// painted.
const DeviceContextProvider* dcProvider = nullptr;

void wakeOwner(const Window& w) {
    if (auto q = QueueOf(w.thread)) WakeQueue(*q);
}
} // namespace

// Adds a client rectangle, or the whole client area for null, to what must be painted, and wakes
// the window's thread; no Paint is sent here. Only one rectangle is kept, the union: marking (0,
// 0, 10, 10) and then (90, 90, 100, 100) leaves (0, 0, 100, 100) to paint. A request to erase
// stays in force until the next BeginPaint or until the area is validated.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
    WindowPtr w = Find(window);
    if (!w || w->destroyed) return false;
    Rect c = w->ClientRectLocal();
    Rect client{0, 0, c.Width(), c.Height()};
    Rect r = rect ? Intersect(*rect, client) : client;
    if (r.IsEmpty()) return true;
    w->update = Union(w->update, r);
    if (erase) w->erasePending = true;
    wakeOwner(*w);
    return true;
}

// One rectangle is all that is kept, so it can only shrink by a strip along a full side. From (0,
// 0, 100, 100), validating (0, 0, 100, 40) leaves (0, 40, 100, 100), while validating (20, 20, 60,
// 60) changes nothing. More may be painted than needed, but not less.
bool ValidateRect(WindowHandle window, const Rect* rect) {
    WindowPtr w = Find(window);
    if (!w) return false;
    Rect& u = w->update;
    if (!rect || rect->Contains(u)) {
        u = Rect{};
        w->erasePending = false;
        return true;
    }
    Rect cut = Intersect(*rect, u);
    if (cut.IsEmpty()) return true;
    if (cut.left == u.left && cut.right == u.right) {
        if (cut.top == u.top) u.top = cut.bottom;
        else if (cut.bottom == u.bottom) u.bottom = cut.top;
    } else if (cut.top == u.top && cut.bottom == u.bottom) {
        if (cut.left == u.left) u.left = cut.right;
        else if (cut.right == u.right) u.right = cut.left;
    }
    if (u.IsEmpty()) {
        u = Rect{};
        w->erasePending = false;
    }
    return true;
}

bool GetUpdateRect(WindowHandle window, Rect* out) {
    WindowPtr w = Find(window);
    if (!w) return false;
    if (out) *out = w->update;
    return !w->update.IsEmpty();
}

// Sends Paint directly, without waiting for the message loop. While the window or a parent of it
// is hidden, the area is kept for later.
bool UpdateWindow(WindowHandle window) {
    WindowPtr w = Find(window);
    if (!w) return false;
    if (!w->update.IsEmpty() && Visible(*w)) Send(window, msg::Paint, 0, 0);
    return true;
}

bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags) {
    WindowPtr w = Find(window);
    if (!w) return false;
    if (flags & redraw::Invalidate) InvalidateRect(window, rect, (flags & redraw::Erase) != 0);
    if (flags & redraw::Validate) ValidateRect(window, rect);
    if (flags & redraw::AllChildren) {
        for (WindowHandle c : Siblings(window)) {
            WindowPtr cw = Find(c);
            if (!cw) continue;
            if (rect) {
                // Any rectangle: moved in 64 bits, its edges held as places.
                const int64_t dx = int64_t{cw->rect.left} + cw->insets.left, dy = int64_t{cw->rect.top} + cw->insets.top;
                // A parent rectangle of (40, 20, 100, 80) becomes (-10, -10, 50, 50) for a child
                // whose client area starts at (50, 30); InvalidateRect cuts it to the child's
                // client area. UpdateNow is taken out of the flags for the children, so that
                // painting starts only once all areas are marked.
                const Point from = HeldPoint(rect->left - dx, rect->top - dy);
                const Point to = HeldPoint(rect->right - dx, rect->bottom - dy);
                Rect local{from.x, from.y, to.x, to.y};
                RedrawWindow(c, &local, flags & ~redraw::UpdateNow);
            } else {
                RedrawWindow(c, nullptr, flags & ~redraw::UpdateNow);
            }
        }
    }
    if (flags & redraw::UpdateNow) {
        // The window paints before its descendants, and each of them only if it has something left
        // to paint.
        UpdateWindow(window);
        if (flags & redraw::AllChildren)
            for (WindowHandle c : GetChildWindows(window, true)) UpdateWindow(c);
    }
    return true;
}

// Starts a painting: hands over the area collected so far and begins a new, empty one. paintRect
// and `painting` tell the default background erasing to stay within this area.
uintptr_t BeginPaint(WindowHandle window, PaintInfo* info) {
    WindowPtr w = Find(window);
    if (!w || !info) return 0;
    Rect c = w->ClientRectLocal();
    Rect paint = Intersect(w->update, Rect{0, 0, c.Width(), c.Height()});
    w->painting = true;
    w->paintRect = paint;
    uintptr_t dc = dcProvider && dcProvider->acquire ? dcProvider->acquire(window, false, &paint) : 0;
    info->dc = dc;
    info->paint = paint;
    info->erase = false;
    bool erase = w->erasePending;
    // Cleared before EraseBackground is sent, so that what its handler marks is kept for the next
    // Paint and not lost.
    w->update = Rect{};
    w->erasePending = false;
    if (erase) info->erase = Send(window, msg::EraseBackground, dc, 0) == 0;
    // Without a device context the answer is still nonzero, since 0 is the sign of failure;
    // info->dc stays 0 in that case, so EndPaint has nothing to release.
    return dc ? dc : 1;
}

bool EndPaint(WindowHandle window, const PaintInfo* info) {
    // The painting's device context goes back even when the painting closed
    // the window.
    if (info && info->dc && dcProvider && dcProvider->release) dcProvider->release(window, info->dc);
    WindowPtr w = Find(window);
    if (!w) return false;
    w->painting = false;
    if (info) MarkPixelsChanged(window, &info->paint);
    return true;
}

// ---- pixels ----

std::shared_ptr<const WindowPixels> GetClientPixels(WindowHandle window) {
    // This shares the live record and does not copy it: updateTargets rewrites it at each new
    // buffer and finalizeWindow empties it. A holder must read the pixel pointer again after
    // anything that can resize or destroy the window.
    WindowPtr w = Find(window);
    return w ? w->clientTarget : nullptr;
}

std::shared_ptr<const WindowPixels> GetWindowPixels(WindowHandle window) {
    WindowPtr w = Find(window);
    return w ? w->windowTarget : nullptr;
}

void MarkPixelsChanged(WindowHandle window, const Rect*) {
    if (WindowPtr w = Find(window)) w->dirty = true;
}

void SetDeviceContextProvider(const DeviceContextProvider* provider) { dcProvider = provider; }

uintptr_t AcquireWindowDC(WindowHandle window, bool wholeWindow) {
    if (!IsWindow(window) || !dcProvider || !dcProvider->acquire) return 0;
    return dcProvider->acquire(window, wholeWindow, nullptr);
}

// The holder of the context may have drawn, so the window is marked as changed even when there was
// no context to release.
void ReleaseWindowDC(WindowHandle window, uintptr_t dc) {
    if (dc && dcProvider && dcProvider->release) dcProvider->release(window, dc);
    MarkPixelsChanged(window, nullptr);
}

// ---- default handling ----

bool IsCloseKey(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Alt+F4: F4 lies three keys after F1, and bit 29 of lParam is set while Alt is held down.
    return message == msg::SysKeyDown && wParam == vk::F1 + 3 && (lParam & (intptr_t{1} << 29));
}

// Handles what a window's procedure leaves to the system, and is the source of several messages
// itself: Move and Size come from WindowPosChanged, Close from SysCommand, EraseBackground from
// Paint. A procedure that swallows one of the former does not get the latter. The record is held
// for the whole call, so it outlives a window destroyed by a nested message.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    switch (message) {
    case msg::NcCreate: {
        auto* ci = reinterpret_cast<const CreateInfo*>(lParam);
        if (ci && ci->title) w->text = ci->title;
        // CreateWindow takes 0 as a refusal, so a procedure that does not pass NcCreate on must
        // answer nonzero itself.
        return 1;
    }
    case msg::Close:
        DestroyWindow(window);
        return 0;
    case msg::SysCommand:
        // The lowest four bits are not part of the command and are masked off: 0xF063 is read as
        // 0xF060.
        switch (wParam & 0xFFF0) {
        case syscmd::Close:
            if (w->cls && (w->cls->cls.style & classstyle::NoClose)) return 0;
            Send(window, msg::Close, 0, 0);
            return 0;
        case syscmd::Minimize: ShowWindow(window, show::Minimize); return 0;
        case syscmd::Maximize: ShowWindow(window, show::Maximized); return 0;
        case syscmd::Restore: ShowWindow(window, show::Restore); return 0;
        case syscmd::KeyMenu: {
            // Alt alone opens the bar with its first item selected; Alt with a
            // mnemonic opens the item that has it, its first enabled item selected.
            WindowHandle root = GetAncestor(window, Ancestor::Root);
            MenuHandle bar = GetMenu(root);
            if (!bar) return 0;
            if (lParam == 0) {
                TrackMenuBar(root, 0, false);
                return 0;
            }
            const char32_t wanted = FoldCase(static_cast<char32_t>(lParam));
            // The first item with the mnemonic ends the search, even when it is a greyed command,
            // in which case nothing happens.
            for (int32_t i = 0; i < GetMenuItemCount(bar); ++i) {
                if (MnemonicOf(GetMenuString(bar, static_cast<uint32_t>(i), mf::ByPosition)) != wanted) continue;
                if (GetSubMenu(bar, i)) {
                    TrackMenuBar(root, i, true, true);
                } else if (!(GetMenuState(bar, static_cast<uint32_t>(i), mf::ByPosition) & (mf::Grayed | mf::Disabled))) {
                    // A command on the bar itself is chosen at once.
                    PostInput(root, msg::Command, GetMenuItemId(bar, i), 0);
                }
                return 0;
            }
            return 0;
        }
        default: return 0;
        }
    case msg::SysKeyDown:
        if (IsCloseKey(message, wParam, lParam)) {
            // Posted to the top-level window, so that the key closes the frame even when a control
            // in it has the focus, and only after the present key message is done.
            PostInput(GetAncestor(window, Ancestor::Root), msg::SysCommand, syscmd::Close, 0);
        }
        return 0;
    case msg::SysKeyUp:
        // Alt or F10 (nine keys after F1) released with the bit that marks it as pressed alone.
        // The 0 in lParam tells KeyMenu that no character came with it.
        if ((wParam == vk::Menu || wParam == vk::F1 + 9) && (static_cast<uint32_t>(lParam) & kMenuKeyAloneBit))
            Send(GetAncestor(window, Ancestor::Root), msg::SysCommand, syscmd::KeyMenu, 0);
        return 0;
    case msg::SysChar:
        // Alt with a character opens the menu that underlines it, matched
        // whole: one above U+FFFF comes as its two surrogates.
        if (lParam & (1 << 29)) {
            thread_local TypedCharacter typed;
            if (const char32_t c = typed.Take(wParam))
                Send(GetAncestor(window, Ancestor::Root), msg::SysCommand, syscmd::KeyMenu, static_cast<intptr_t>(c));
        }
        return 0;
    case msg::NcLButtonDown:
        if (wParam == hittest::Menu) {
            // The cast to 16 bits with a sign matters for displays left of or above the main one:
            // 0xFFF6 stands for -10, not 65,526.
            Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
            int32_t item = MenuBarItemFromPoint(window, p);
            if (item >= 0) TrackMenuBar(window, item, true);
        }
        return 0;
    case msg::WindowPosChanging: {
        auto* wp = reinterpret_cast<WindowPos*>(lParam);
        // The track limits apply to a resizable window in its normal state only. A minimised or
        // maximised size would otherwise be forced back between them.
        if (wp && !(wp->flags & swp::NoSize) && (w->style & style::ThickFrame) && !w->Minimized() &&
            !w->Maximized()) {
            MinMaxInfo mmi = defaultMinMax(*w);
            Send(window, msg::GetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&mmi));
            wp->cx = std::clamp(wp->cx, mmi.minTrackSize.x, std::max(mmi.minTrackSize.x, mmi.maxTrackSize.x));
            wp->cy = std::clamp(wp->cy, mmi.minTrackSize.y, std::max(mmi.minTrackSize.y, mmi.maxTrackSize.y));
        }
        return 0;
    }
    case msg::WindowPosChanged: {
        auto* wp = reinterpret_cast<const WindowPos*>(lParam);
        if (!wp) return 0;
        Rect c = w->ClientRectLocal();
        if (!(wp->flags & swp::NoClientMove))
            Send(window, msg::Move, 0, PackPoint(w->rect.left + c.left, w->rect.top + c.top));
        // The Move handler above may have destroyed the window, so it is tested again before Size
        // and before the menu bar is drawn.
        if (!(wp->flags & swp::NoClientSize) && IsWindow(window)) {
            uint32_t kind = w->Minimized() ? sizekind::Minimized
                            : w->Maximized() ? sizekind::Maximized
                                             : sizekind::Restored;
            Send(window, msg::Size, kind, PackPoint(c.Width(), c.Height()));
        }
        // ApplyRect carries over the client pixels only, so after a new buffer the menu bar has to
        // be drawn again.
        if (MenuBarHeight(*w) && IsWindow(window)) DrawMenuBar(window);
        return 0;
    }
    case msg::Paint: {
        // The pair is needed although nothing is drawn between: BeginPaint erases the background
        // and clears the area to paint, which would otherwise stay pending.
        PaintInfo pi;
        BeginPaint(window, &pi);
        EndPaint(window, &pi);
        return 0;
    }
    case msg::EraseBackground: {
        Rect c = w->ClientRectLocal();
        Rect area = w->painting ? w->paintRect : Rect{0, 0, c.Width(), c.Height()};
        return FillBackground(*w, area) ? 1 : 0;
    }
    case msg::Activate:
        if (LowWord(wParam) != activation::Inactive && !w->Minimized()) SetFocus(window);
        return 0;
    case msg::SetCursor:
        // The parent is asked first and can settle the cursor for its children; the class cursor
        // of this window is used only when none of the parents answers.
        if (w->IsChildStyle() && w->parent && Send(w->parent, msg::SetCursor, wParam, lParam)) return 1;
        if (LowWord(static_cast<uintptr_t>(lParam)) == hittest::Client && w->cls && w->cls->cls.cursor) {
            SetCursor(w->cls->cls.cursor);
            return 1;
        }
        return 0;
    case msg::MouseWheel:
        // A wheel turn that a child does not handle goes up the chain until a parent's procedure
        // takes it.
        if (w->IsChildStyle() && w->parent) return Send(w->parent, msg::MouseWheel, wParam, lParam);
        return 0;
    case msg::SetText: {
        auto* text = reinterpret_cast<const char16_t*>(lParam);
        w->text = text ? text : u"";
        DisplayWindowChanged(*w);
        return 1;
    }
    case msg::GetText: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!buffer || wParam == 0) return 0;
        // wParam is the size of the buffer in 16-bit units with the closing zero: for "window" and
        // a size of 5, "wind" and the zero are written and the answer is 4. A size of 0 was turned
        // away above, as the subtraction would wrap.
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<intptr_t>(n);
    }
    case msg::GetTextLength:
        return static_cast<intptr_t>(w->text.size());
    case msg::SetIcon: {
        // The window keeps the icon; its owner frees it.
        if (wParam > iconkind::Big) return 0;
        // The former icon is answered, so that its owner can free it.
        Icon* previous = w->icons[wParam];
        w->icons[wParam] = reinterpret_cast<Icon*>(lParam);
        return reinterpret_cast<intptr_t>(previous);
    }
    case msg::GetIcon:
        return wParam <= iconkind::Big ? reinterpret_cast<intptr_t>(w->icons[wParam]) : 0;
    default:
        return 0;
    }
}

// ---- multiple-document windows ----

namespace {

// Moves the activation between document windows. The child losing it hears first, then the one
// gaining it, both with the loser in wParam and the gainer in lParam. Null as the child only takes
// the activation away. Either handler may close or activate other children, so the state is looked
// at again after each message.
void mdiActivate(Window& client, WindowHandle child) {
    WindowHandle old = client.mdiActive;
    if (old == child || (child && !IsChild(client.handle, child))) return;
    // Set before any message or focus change. The SetFocus below leads back here through
    // DefMdiChildProc, and the call ends at once because the child is already noted as active.
    client.mdiActive = child;
    if (old && IsWindow(old)) Send(old, msg::MdiActivate, reinterpret_cast<uintptr_t>(old), reinterpret_cast<intptr_t>(child));
    if (!child) return;
    auto live = [](const WindowPtr& w) { return w && !w->destroying && !w->destroyed; };
    WindowPtr gaining = Find(child);
    if (!live(gaining)) {
        // The child losing the activation closed the one gaining it: the
        // child the client fell back on when it went is activated in its
        // place (and hears of it).
        WindowHandle fallback = client.mdiActive;
        if (fallback != child && live(Find(fallback))) {
            // finalizeWindow has already noted the fallback as active, so the nested call would
            // take it for done and return without a message; null makes it run in full.
            client.mdiActive = nullptr;
            mdiActivate(client, fallback);
        }
        return;
    }
    if (client.mdiActive != child) return; // another child was activated meanwhile
    placeInZOrder(*gaining, InsertTop);
    Send(child, msg::MdiActivate, reinterpret_cast<uintptr_t>(old), reinterpret_cast<intptr_t>(child));
    if (IsWindow(child) && client.mdiActive == child) SetFocus(child);
}

intptr_t MdiClientProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowPtr w = Find(window);
    if (!w) return 0;
    switch (message) {
    case msg::Create: {
        auto* ci = reinterpret_cast<const CreateInfo*>(lParam);
        // The creation parameter of an MDI client points to its MdiClientInfo; without one, the
        // window menu and the first child id stay unset.
        if (ci && ci->param) {
            auto* info = reinterpret_cast<const MdiClientInfo*>(ci->param);
            w->mdiWindowMenu = info->windowMenu;
            w->mdiFirstChildId = info->firstChildId;
        }
        return 0;
    }
    case msg::MdiCreate: {
        auto* info = reinterpret_cast<MdiCreateInfo*>(lParam);
        if (!info) return 0;
        CreateWindowParams p;
        p.exStyle = exstyle::MdiChild;
        p.className = info->className;
        p.title = info->title;
        p.style = info->style | style::Child | style::ClipSiblings | style::Caption | style::SysMenu |
                  style::ThickFrame | style::MinimizeBox | style::MaximizeBox | style::Visible;
        Rect c = w->ClientRectLocal();
        // Each new child is shifted by 24 from the one before, eight places in all: with eight
        // children present, the ninth starts at 0 again.
        int32_t step = 24 * static_cast<int32_t>(w->children.size() % 8);
        p.x = info->x == UseDefault ? step : info->x;
        p.y = info->y == UseDefault ? step : info->y;
        p.width = info->cx == UseDefault ? c.Width() * 2 / 3 : info->cx;
        p.height = info->cy == UseDefault ? c.Height() * 2 / 3 : info->cy;
        p.parent = window;
        // With a first id of 1000 and two children present, the new one gets 1002. DefFrameProc
        // finds the child for a menu command by this id.
        p.id = w->mdiFirstChildId + static_cast<intptr_t>(w->children.size());
        p.instance = info->instance;
        p.param = lParam;
        WindowHandle child = CreateWindow(p);
        // The handlers that ran during the creation may have destroyed the client itself, so it is
        // tested as well as the child.
        if (child && IsWindow(window)) mdiActivate(*w, child);
        return reinterpret_cast<intptr_t>(child);
    }
    case msg::MdiDestroy:
        if (IsChild(window, reinterpret_cast<WindowHandle>(wParam))) DestroyWindow(reinterpret_cast<WindowHandle>(wParam));
        return 0;
    case msg::MdiActivate:
        mdiActivate(*w, reinterpret_cast<WindowHandle>(wParam));
        return 0;
    case msg::MdiGetActive:
        // lParam may point to a 32-bit flag that receives whether the active child is maximised; 0
        // leaves it out.
        if (lParam) *reinterpret_cast<int32_t*>(lParam) = (w->mdiActive && IsZoomed(w->mdiActive)) ? 1 : 0;
        return reinterpret_cast<intptr_t>(w->mdiActive);
    case msg::MdiMaximize:
        if (IsChild(window, reinterpret_cast<WindowHandle>(wParam)))
            ShowWindow(reinterpret_cast<WindowHandle>(wParam), show::Maximized);
        return 0;
    case msg::MdiRestore:
        if (IsChild(window, reinterpret_cast<WindowHandle>(wParam)))
            ShowWindow(reinterpret_cast<WindowHandle>(wParam), show::Restore);
        return 0;
    case msg::MdiNext: {
        // The active child is on top: "next" activates the one below it and
        // sends the old one to the bottom; "previous" brings up the bottom one.
        auto list = w->children;
        // With the children A, B, C from the top, "next" raises B and then sends A down, which
        // gives B, C, A; "previous" raises C and gives C, A, B. With fewer than two there is
        // nothing to change. The copy of the list is needed because both steps reorder the
        // original.
        if (list.size() < 2) return 0;
        WindowHandle old = list.front();
        if (lParam) {
            mdiActivate(*w, list.back());
        } else {
            mdiActivate(*w, list[1]);
            if (WindowPtr ow = Find(old)) placeInZOrder(*ow, InsertBottom);
        }
        return 0;
    }
    case msg::MdiCascade:
    case msg::MdiTile: {
        Rect c = w->ClientRectLocal();
        std::vector<WindowHandle> shown;
        for (WindowHandle h : w->children)
            if (IsWindowVisible(h) && !IsIconic(h)) shown.push_back(h);
        int32_t n = static_cast<int32_t>(shown.size());
        for (int32_t i = 0; i < n; ++i) {
            // The list runs from the top down and is placed from its end, so the topmost window
            // comes last: in a cascade it gets the largest offset and covers the others correctly.
            WindowHandle h = shown[static_cast<size_t>(n - 1 - i)];
            if (IsZoomed(h)) ShowWindow(h, show::Restore);
            if (message == msg::MdiCascade) {
                MoveWindow(h, 24 * i, 24 * i, c.Width() * 2 / 3, c.Height() * 2 / 3, true);
            } else if (wParam & 1) { // horizontal: one above another
                // The loop body runs only with at least one window, so n is not 0. The division
                // rounds down: three windows in 100 rows get 33 each, and the last row stays free.
                int32_t hgt = c.Height() / n;
                MoveWindow(h, 0, i * hgt, c.Width(), hgt, true);
            } else {
                int32_t wid = c.Width() / n;
                MoveWindow(h, i * wid, 0, wid, c.Height(), true);
            }
        }
        return 1;
    }
    case msg::MdiIconArrange:
        return 0;
    case msg::MdiSetMenu: {
        WindowHandle frame = GetParent(window);
        MenuHandle old = GetMenu(frame);
        // A zero in wParam or lParam leaves the frame's menu or the window menu as it is. The
        // answer is the frame's former menu in either case.
        if (wParam) SetMenu(frame, reinterpret_cast<MenuHandle>(wParam));
        if (lParam) w->mdiWindowMenu = reinterpret_cast<MenuHandle>(lParam);
        return reinterpret_cast<intptr_t>(old);
    }
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

// A frame window passes its messages here in place of DefWindowProc. A new size makes the client
// fill the frame and still gets the default handling; the focus is handed on to the client and
// ends there.
intptr_t DefFrameProc(WindowHandle frame, WindowHandle client, uint32_t message, uintptr_t wParam,
                      intptr_t lParam) {
    switch (message) {
    case msg::Size:
        if (IsWindow(client)) {
            Rect c;
            GetClientRect(frame, &c);
            MoveWindow(client, 0, 0, c.Width(), c.Height(), true);
        }
        break;
    case msg::SetFocus:
        if (IsWindow(client)) {
            SetFocus(client);
            return 0;
        }
        break;
    case msg::Command:
        if (WindowPtr cw = Find(client)) {
            intptr_t id = static_cast<intptr_t>(LowWord(wParam));
            for (WindowHandle c : cw->children) {
                // A first id of 0 means that none was set, and no command is then taken for a
                // child.
                if (GetWindowId(c) == id && cw->mdiFirstChildId) {
                    mdiActivate(*cw, c);
                    // The loop must end here: the activation moves the child within cw->children,
                    // the very list being walked.
                    return 0;
                }
            }
        }
        break;
    default:
        break;
    }
    return DefWindowProc(frame, message, wParam, lParam);
}

// The counterpart of DefFrameProc for a document window. Closing goes through the client's
// MdiDestroy, so the client's procedure takes part in it; without a client the default closing
// applies.
intptr_t DefMdiChildProc(WindowHandle child, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowHandle client = GetParent(child);
    switch (message) {
    case msg::Close:
        if (IsWindow(client)) {
            Send(client, msg::MdiDestroy, reinterpret_cast<uintptr_t>(child), 0);
            return 0;
        }
        break;
    case msg::SetFocus:
        // Focus that arrives in a child by other means, such as a click, also makes it the active
        // one. The comparison stops the circle, since mdiActivate notes the child before it sets
        // the focus.
        if (WindowPtr cw = Find(client); cw && cw->mdiActive != child) mdiActivate(*cw, child);
        break;
    default:
        break;
    }
    return DefWindowProc(child, message, wParam, lParam);
}

} // namespace plat
