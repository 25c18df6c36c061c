// The menu bar (layout, drawing, hit tests) and the menu loop with its pop-up
// windows.
#include <algorithm>
#include <vector>

#include "platform/base/case_fold.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "platform/window/display.h"
#include "platform/window/quit_requests.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_menu.h"

namespace plat {

using namespace detail;

namespace {

constexpr int32_t kBarItemPadding = 8;    // left and right of a bar item's text
constexpr int32_t kPopupItemHeight = 20;
constexpr int32_t kPopupSeparatorHeight = 8;
constexpr int32_t kPopupTextLeft = 24;    // room for the check mark
constexpr int32_t kPopupTextRight = 20;   // room for the sub-menu arrow
// The least space between an item's text and the part after its tab.
constexpr int32_t kPopupTabGap = 24;
constexpr int32_t kPopupBorder = 2;
constexpr char16_t kPopupClass[] = u"QuillMenuPopup";

// The font is made on the first call and kept. Measuring and painting both select it, so the
// widths from TextWidth fit what DrawItemText draws.
FontHandle MenuFont() {
    static FontHandle font = [] {
        LogFontW description{};
        description.height = -12;
        description.weight = kWeightNormal;
        return CreateFontIndirect(&description);
    }();
    return font;
}

// The width of a text in the menu font ('&' prefixes removed).
int32_t TextWidth(std::u16string_view text) {
    if (text.empty()) return 0;
    DC* dc = NewMemoryDC(nullptr);
    // With no device context to measure in, each character counts as 7 pixels, so "Open" gives 28;
    // a '&' is counted too.
    if (!dc) return static_cast<int32_t>(text.size()) * 7;
    Select(dc, MenuFont());
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '&' is dropped and the character after it is kept unexamined, so "&File" gives "File"
        // and "A&&B" gives "A&B". A '&' at the very end marks nothing and stays.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        shown.push_back(text[i]);
    }
    Size size{};
    MeasureText(dc, shown, &size);
    DeleteDeviceContext(dc);
    return size.cx;
}

// The parts of an item's text before and after its tab.
std::pair<std::u16string, std::u16string> SplitAtTab(const std::u16string& text) {
    // The first tab splits the text; further tabs stay in the second part. Without a tab the
    // second part is empty.
    size_t tab = text.find(u'\t');
    if (tab == std::u16string::npos) return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// A snapshot of one menu item, filled by ItemAt. Painting, hit tests and keys take a fresh one, so
// they see the flags and text the menu has at that moment.
struct ItemInfo {
    uint32_t flags = 0;
    uint32_t id = 0;
    MenuHandle popup = nullptr;
    std::u16string text;
    intptr_t data = 0;
    bool Separator() const { return flags & mf::Separator; }
    // Whether the item can be chosen; being greyed or disabled is enough to rule it out.
    bool Usable() const { return !Separator() && !(flags & (mf::Grayed | mf::Disabled)); }
};

ItemInfo ItemAt(MenuHandle menu, int32_t position) {
    ItemInfo info;
    uint32_t p = static_cast<uint32_t>(position);
    info.flags = GetMenuItemFlags(menu, p, mf::ByPosition);
    info.popup = GetSubMenu(menu, position);
    // An item that opens a sub-menu gets id 0; its popup handle tells it apart.
    info.id = info.popup ? 0 : GetMenuItemId(menu, position);
    info.text = GetMenuString(menu, p, mf::ByPosition);
    info.data = GetMenuItemData(menu, p, mf::ByPosition);
    return info;
}

uint32_t StateOf(const ItemInfo& item, bool selected) {
    uint32_t state = 0;
    if (selected) state |= ods::Selected;
    if (item.flags & mf::Grayed) state |= ods::Grayed;
    if (item.flags & mf::Disabled) state |= ods::Disabled;
    if (item.flags & mf::Checked) state |= ods::Checked;
    return state;
}

// A greyed item keeps its grey text when the selection reaches it: it is
// highlighted, and still shows that it cannot be chosen.
Colour TextColourOf(const ItemInfo& item, bool selected) {
    if (item.flags & (mf::Grayed | mf::Disabled)) return SystemColour(kSysGreyText);
    return SystemColour(selected ? kSysHighlightText : kSysMenuText);
}

// The size an owner-drawn item asks for.
Size MeasureOwnerDrawn(WindowHandle owner, const ItemInfo& item, Size fallback) {
    MeasureItemInfo measure;
    measure.itemId = item.popup ? reinterpret_cast<uintptr_t>(item.popup) & 0xFFFFFFFF : item.id;
    // The fallback goes in before the message is sent, so a null owner, or one that leaves a field
    // alone, yields the fallback size.
    measure.itemWidth = static_cast<uint32_t>(fallback.cx);
    measure.itemHeight = static_cast<uint32_t>(fallback.cy);
    measure.itemData = item.data;
    if (owner) Send(owner, msg::MeasureItem, 0, reinterpret_cast<intptr_t>(&measure));
    return {static_cast<int32_t>(measure.itemWidth), static_cast<int32_t>(measure.itemHeight)};
}

// Leaves the painting of an owner-drawn item to the owner. The struct is a local passed by
// address, so the handler must not keep the pointer after it returns.
void SendDrawItem(WindowHandle owner, MenuHandle menu, const ItemInfo& item, DC* dc, const Rect& rect,
                  bool selected) {
    DrawItemInfo draw;
    draw.itemId = item.id;
    draw.itemState = StateOf(item, selected);
    draw.menu = menu;
    draw.dc = reinterpret_cast<uintptr_t>(dc);
    draw.item = rect;
    draw.itemData = item.data;
    if (owner) Send(owner, msg::DrawItem, 0, reinterpret_cast<intptr_t>(&draw));
}

void FillArea(DC* dc, const Rect& r, Colour colour) {
    Brush* brush = NewSolidBrush(colour);
    FillRectWith(dc, r, brush);
    DeleteBrush(brush);
}

// r is a copy because DrawTextBox gets a pointer to it; the caller's rectangle stays as it was.
void DrawItemText(DC* dc, std::u16string_view text, Rect r, uint32_t format, Colour colour) {
    SetTextColour(dc, colour);
    // A transparent background leaves the highlight already filled behind the letters visible.
    SetBackMode(dc, kBackTransparent);
    DrawTextBox(dc, text, &r, format | kTextSingleLine | kTextVCentre);
}

// ---- the menu bar ----

// Bar item rectangles in window coordinates.
std::vector<Rect> BarLayout(const Window& w, WindowHandle owner) {
    std::vector<Rect> rects;
    // A child window, or one without a valid menu, gives an empty list, so hit tests on it find no
    // item.
    if (w.IsChildStyle() || !w.menu || !MenuValid(w.menu)) return rects;
    const int32_t bar = GetSystemMetric(Metric::MenuHeight);
    // The bar takes up the last rows of the top inset, right above the client area: an inset of 50
    // with a bar 20 high puts the titles at 30 to 50.
    const int32_t top = w.insets.top - bar;
    int32_t x = w.insets.left;
    int32_t count = GetMenuItemCount(w.menu);
    for (int32_t i = 0; i < count; ++i) {
        ItemInfo item = ItemAt(w.menu, i);
        int32_t width = TextWidth(item.text) + 2 * kBarItemPadding;
        // Only the width of the owner's answer is used, since a title is as high as the bar. A
        // plain title with a text 30 wide takes 8 + 30 + 8 = 46.
        if (item.flags & mf::OwnerDraw) width = MeasureOwnerDrawn(owner, item, {width, bar}).cx;
        rects.push_back({x, top, x + width, top + bar});
        x += width;
    }
    return rects;
}

// Repaints the whole bar, so the old highlight goes without being cleared by itself. selected is
// the index of the title to highlight, or -1 for none.
void PaintBar(WindowHandle window, int32_t selected) {
    WindowPtr w = Find(window);
    if (!w || w->IsChildStyle() || !w->menu || !MenuValid(w->menu)) return;
    Rect barRect = GetMenuBarRect(window);
    std::vector<Rect> rects = BarLayout(*w, window);
    DC* dc = reinterpret_cast<DC*>(AcquireWindowDC(window, true));
    if (!dc) return;
    Select(dc, MenuFont());
    FillArea(dc, barRect, SystemColour(kSysMenuBar));
    for (size_t i = 0; i < rects.size(); ++i) {
        ItemInfo item = ItemAt(w->menu, static_cast<int32_t>(i));
        bool isSelected = static_cast<int32_t>(i) == selected;
        if (item.flags & mf::OwnerDraw) {
            // The owner paints the item whole, highlight included; it learns of the selection from
            // itemState.
            SendDrawItem(window, w->menu, item, dc, rects[i], isSelected);
            continue;
        }
        if (isSelected) FillArea(dc, rects[i], SystemColour(kSysHighlight));
        DrawItemText(dc, item.text, rects[i], kTextCentre, TextColourOf(item, isSelected));
    }
    ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
    w->dirty = true;
}

// ---- pop-up windows ----

struct OpenPopup {
    MenuHandle menu = nullptr;
    WindowHandle window = nullptr;
    std::vector<Rect> items; // client coordinates
    // -1 while nothing is selected: Step then enters from one end of the menu, and Activate does
    // nothing.
    int32_t selected = -1;
    int32_t parentItem = -1; // position in the menu that opened it
    bool pointerCame = false; // the pointer moved or pressed over it since it opened
};

// PaintPopup draws the pop-ups directly whenever their selection changes, so erase and paint
// messages are answered here with an empty BeginPaint and EndPaint pair and do not reach
// DefWindowProc.
intptr_t PopupProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == msg::EraseBackground || message == msg::Paint) {
        PaintInfo info;
        BeginPaint(window, &info);
        EndPaint(window, &info);
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void RegisterPopupClass() {
    static bool registered = false;
    if (registered) return;
    WindowClass cls;
    cls.name = kPopupClass;
    cls.procedure = &PopupProc;
    // A class that exists already counts as registered. If both tests fail the flag stays false,
    // and the next loop tries again.
    registered = RegisterWindowClass(cls) != 0 || GetWindowClassInfo(kPopupClass, nullptr);
}

// Works in two passes: the first sizes each item and finds the widest, the second stacks
// rectangles of that common width. Items 20, 8 and 20 high lie at 2 to 22, 22 to 30 and 30 to 50,
// and the total height is 52 with the lower border.
std::vector<Rect> PopupLayout(MenuHandle menu, WindowHandle owner, Size* total) {
    std::vector<Rect> rects;
    int32_t count = GetMenuItemCount(menu);
    std::vector<Size> sizes;
    int32_t width = 0;
    for (int32_t i = 0; i < count; ++i) {
        ItemInfo item = ItemAt(menu, i);
        Size size{};
        if (item.flags & mf::OwnerDraw) {
            // The size an owner-drawn item gets when the owner fills in none.
            size = MeasureOwnerDrawn(owner, item, {64, 6});
        } else if (item.Separator()) {
            size = {0, kPopupSeparatorHeight};
        } else {
            auto [left, right] = SplitAtTab(item.text);
            // Texts 40 and 30 wide around a tab need 24 + 40 + 24 + 30 + 20 = 138; the first text
            // alone needs 24 + 40 + 20 = 84.
            size.cx = kPopupTextLeft + TextWidth(left) + (right.empty() ? 0 : kPopupTabGap + TextWidth(right)) +
                      kPopupTextRight;
            size.cy = kPopupItemHeight;
        }
        sizes.push_back(size);
        width = std::max(width, size.cx);
    }
    int32_t y = kPopupBorder;
    for (const Size& size : sizes) {
        rects.push_back({kPopupBorder, y, kPopupBorder + width, y + size.cy});
        y += size.cy;
    }
    if (total) *total = {width + 2 * kPopupBorder, y + kPopupBorder};
    return rects;
}

// Draws the whole pop-up again for any change. The rectangles are those OpenAt laid out, while
// flags and texts are read from the menu anew; index i in items stands for position i in the menu.
void PaintPopup(OpenPopup& p, WindowHandle owner) {
    DC* dc = reinterpret_cast<DC*>(AcquireWindowDC(p.window, false));
    if (!dc) return;
    Select(dc, MenuFont());
    Rect client;
    GetClientRect(p.window, &client);
    FillArea(dc, client, SystemColour(kSysMenu));
    Brush* frame = NewSolidBrush(SystemColour(kSysButtonShadow));
    // The frame is one pixel thick. Items start kPopupBorder, 2 pixels, from the edge, so their
    // fills do not cover it.
    FillRectWith(dc, {0, 0, client.right, 1}, frame);
    FillRectWith(dc, {0, client.bottom - 1, client.right, client.bottom}, frame);
    FillRectWith(dc, {0, 0, 1, client.bottom}, frame);
    FillRectWith(dc, {client.right - 1, 0, client.right, client.bottom}, frame);
    DeleteBrush(frame);
    for (size_t i = 0; i < p.items.size(); ++i) {
        ItemInfo item = ItemAt(p.menu, static_cast<int32_t>(i));
        const Rect& r = p.items[i];
        bool isSelected = static_cast<int32_t>(i) == p.selected;
        if (item.flags & mf::OwnerDraw) {
            SendDrawItem(owner, p.menu, item, dc, r, isSelected);
            continue;
        }
        if (item.Separator()) {
            // The line is one dark row above one light row: a separator from 22 to 30 has its
            // middle at 26, with row 25 dark and row 26 light.
            int32_t middle = (r.top + r.bottom) / 2;
            FillArea(dc, {r.left + 2, middle - 1, r.right - 2, middle}, SystemColour(kSysButtonShadow));
            FillArea(dc, {r.left + 2, middle, r.right - 2, middle + 1}, SystemColour(kSysButtonHighlight));
            continue;
        }
        if (isSelected) FillArea(dc, r, SystemColour(kSysHighlight));
        const Colour text = TextColourOf(item, isSelected);
        auto [left, right] = SplitAtTab(item.text);
        // Both parts of the text share this rectangle, one aligned left and the other right; the
        // gap counted in PopupLayout keeps them apart. The margins left out at the sides take the
        // check mark and the arrow.
        Rect textRect{r.left + kPopupTextLeft, r.top, r.right - kPopupTextRight, r.bottom};
        DrawItemText(dc, left, textRect, kTextLeft, text);
        if (!right.empty()) DrawItemText(dc, right, textRect, kTextRight, text);
        if (item.flags & mf::Checked)
            DrawItemText(dc, u"\u2713", {r.left, r.top, r.left + kPopupTextLeft, r.bottom}, kTextCentre, text);
        if (item.popup)
            DrawItemText(dc, u"\u25B8", {r.right - kPopupTextRight, r.top, r.right, r.bottom}, kTextCentre, text);
    }
    ReleaseWindowDC(p.window, reinterpret_cast<uintptr_t>(dc));
    MarkPixelsChanged(p.window, nullptr);
}

// How a pop-up stands to its anchor.
enum class Opening {
    Below,   // a drop-down under its bar title
    Beside,  // a sub-menu right of the item that opens it
    AtPoint, // a shortcut menu at a point (the anchor's top left)
};

// The top left of a pop-up of the given size, placed within the work area:
// moved in from an edge it would cross. A drop-down that would cross the
// foot opens above its title, or is moved up when there is no room there; a
// sub-menu that would cross the right edge opens left of its menu; a menu at
// a point takes the other side of the point. One larger than the work area
// keeps its top (or left) edge inside it.
Point PlacePopup(Size size, const Rect& anchor, Opening opening, const Rect& work) {
    Point at{};
    switch (opening) {
    case Opening::Below:
        at = {anchor.left, anchor.bottom};
        // With a work area from 0 to 1080 and a title from 980 to 1000, a menu 200 high would end
        // at 1200. There is room above, so it opens at 780.
        if (at.y + size.cy > work.bottom)
            at.y = anchor.top - size.cy >= work.top ? anchor.top - size.cy : work.bottom - size.cy;
        if (at.x + size.cx > work.right) at.x = work.right - size.cx;
        break;
    case Opening::Beside:
        at = {anchor.right, anchor.top};
        // Flips to the left side only if the whole width fits there; otherwise it is moved in from
        // the right edge and may cover its parent.
        if (at.x + size.cx > work.right)
            at.x = anchor.left - size.cx >= work.left ? anchor.left - size.cx : work.right - size.cx;
        if (at.y + size.cy > work.bottom) at.y = work.bottom - size.cy;
        break;
    case Opening::AtPoint:
        at = {anchor.left, anchor.top};
        // At x 1900 in a work area that ends at 1920, a menu 150 wide would end at 2050, so it
        // goes left of the point, to 1750.
        if (at.x + size.cx > work.right) at.x = anchor.left - size.cx;
        if (at.y + size.cy > work.bottom) at.y = anchor.top - size.cy;
        // The flip does not help when the point itself lies past the edge: x 2000 flips to 1850,
        // which still ends at 2000, so the menu is moved in to 1770.
        if (at.x + size.cx > work.right) at.x = work.right - size.cx;
        if (at.y + size.cy > work.bottom) at.y = work.bottom - size.cy;
        break;
    }
    // Done last, so it overrides the moves above: a menu 2000 wide in a work area from 0 to 1920
    // was put at -80 and comes back to 0.
    at.x = std::max(at.x, work.left);
    at.y = std::max(at.y, work.top);
    return at;
}

// ---- the loop ----

class MenuLoop {
public:
    // One object serves one tracking session. Run fetches the messages and Handle routes them to
    // Mouse, Key or Mnemonic; these open and close pop-ups and set chosen_ and done_, which Run
    // looks at between messages.
    MenuLoop(WindowHandle owner, MenuHandle bar, bool isPopupMenu) : owner_(owner), bar_(bar), popupMenu_(isPopupMenu) {}

    // Returns the chosen id, or 0 when nothing was chosen. The capture, the menu keys and the
    // enter message at the start each have their counterpart after the loop, so a new way out must
    // set done_ or break and not return from inside.
    uint32_t Run(int32_t barItem, bool open, bool firstItem, Point popupAt) {
        RegisterPopupClass();
        // Every click comes to the loop, also one outside the windows.
        WindowHandle previousCapture = SetCapture(owner_);
        EnterMenuKeys();
        Send(owner_, msg::EnterMenuLoop, popupMenu_ ? 1 : 0, 0);
        // Sent before any title or item is selected, so changes the owner makes to the menu in its
        // handler are in the first layout.
        Send(owner_, msg::InitMenu, reinterpret_cast<uintptr_t>(bar_), 0);
        if (popupMenu_) {
            // A shortcut menu opens with nothing selected, as one opened by the pointer.
            OpenAt(bar_, {popupAt.x, popupAt.y, popupAt.x, popupAt.y}, Opening::AtPoint, -1);
        } else {
            // A negative barItem starts at the first title.
            SelectBar(std::max(0, barItem), open);
            if (firstItem) SelectFirst();
        }
        // A shortcut menu also ends when its last pop-up is gone, or at once when OpenAt could not
        // make its window. A menu bar can go on with just a title selected and no drop-down open.
        while (!done_ && (popupMenu_ ? !popups_.empty() : true)) {
            Message m;
            if (!GetMessage(&m, nullptr, 0, 0)) {
                // GetMessage has taken the quit message out of the queue; posting it again with
                // its exit code lets the loop outside end too.
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            Handle(m);
        }
        while (!popups_.empty()) CloseTop();
        LeaveMenuKeys();
        // The capture is given back only if the owner still holds it; if a handler moved it
        // elsewhere meanwhile, it stays there. The earlier holder may have been destroyed during
        // the loop, hence the IsWindow test.
        if (GetCapture() == owner_) {
            if (previousCapture && IsWindow(previousCapture)) {
                SetCapture(previousCapture);
            } else {
                ReleaseCapture();
            }
        }
        if (!popupMenu_) {
            // activeLoop still points here until Run returns, so a DrawMenuBar call from a handler
            // of the last messages would otherwise highlight the title again.
            barSelected_ = -1;
            PaintBar(owner_, -1);
        }
        // An upper half of all ones and no menu handle mean that no item is selected any more.
        Send(owner_, msg::MenuSelect, 0xFFFF0000u, 0);
        Send(owner_, msg::ExitMenuLoop, popupMenu_ ? 1 : 0, 0);
        return chosen_;
    }

private:
    // Closes the open pop-ups, highlights the title, reports it and, with open set, drops its
    // menu. Afterwards popups_ holds that drop-down or nothing, so a caller that wants to know
    // whether a menu was open must look before the call.
    void SelectBar(int32_t item, bool open) {
        int32_t count = GetMenuItemCount(bar_);
        if (count <= 0) {
            done_ = true;
            return;
        }
        // Wraps at both ends: with 5 titles, -1 becomes 4 and 5 becomes 0. The inner sum is needed
        // because % keeps the sign of a negative number.
        item = ((item % count) + count) % count;
        while (!popups_.empty()) CloseTop();
        barSelected_ = item;
        pointerOpened_ = false;
        PaintBar(owner_, item);
        ItemInfo info = ItemAt(bar_, item);
        // The low half carries the id, or 0 for a title with a menu; the upper half carries the
        // item's flags.
        Send(owner_, msg::MenuSelect, (info.popup ? 0 : info.id) | (info.flags & 0xFFFF) << 16,
             reinterpret_cast<intptr_t>(bar_));
        if (open && info.popup) {
            Rect r;
            if (GetMenuBarItemRect(owner_, item, &r)) {
                Rect window;
                GetWindowRect(owner_, &window);
                // Title rectangles are relative to the window, while OpenAt wants screen
                // coordinates: in a window at x 100, a title from 8 to 54 becomes 108 to 154.
                const Rect title{window.left + r.left, window.top + r.top, window.left + r.right, window.top + r.bottom};
                OpenAt(info.popup, title, Opening::Below, item);
            }
        }
    }

    // Opens a pop-up by its anchor (screen coordinates): the bar title it
    // drops from, the item whose sub-menu it is, or the point it is shown at.
    void OpenAt(MenuHandle menu, const Rect& anchor, Opening opening, int32_t parentItem) {
        // Sent before the layout, so items the owner adds, greys or renames in its handler are
        // measured and drawn as changed. A parentItem of -1 is sent as 0.
        Send(owner_, msg::InitMenuPopup, reinterpret_cast<uintptr_t>(menu), parentItem < 0 ? 0 : parentItem);
        OpenPopup p;
        p.menu = menu;
        p.parentItem = parentItem;
        Size total{};
        p.items = PopupLayout(menu, owner_, &total);
        total = {std::max(total.cx, 1), std::max(total.cy, 1)};
        // The work area is that of the display the anchor lies on, so a window that spans two
        // displays gets its menu where the title is.
        const Point at = PlacePopup(total, anchor, opening, DisplayOfRect(anchor).workArea);
        CreateWindowParams params;
        params.className = kPopupClass;
        params.style = style::Popup;
        // The owner keeps the activation and the keyboard; the drop-down stays on top.
        params.exStyle = exstyle::NoActivate | exstyle::TopMost;
        params.x = at.x;
        params.y = at.y;
        params.width = total.cx;
        params.height = total.cy;
        params.parent = owner_;
        p.window = CreateWindow(params);
        // Without a window nothing is added to popups_, so callers look at popups_ before they act
        // on the new pop-up.
        if (!p.window) return;
        ShowWindow(p.window, show::ShowNA);
        popups_.push_back(p);
        PaintPopup(popups_.back(), owner_);
    }

    // Needs at least one open pop-up. The entry leaves popups_ before its window is destroyed, so
    // code that runs during the destruction does not find that window in the list.
    void CloseTop() {
        OpenPopup p = popups_.back();
        popups_.pop_back();
        DestroyWindow(p.window);
    }

    // Works on the top pop-up alone; to select in a lower one, Mouse first closes those above it.
    void Select(int32_t position) {
        if (popups_.empty()) return;
        OpenPopup& p = popups_.back();
        p.selected = position;
        PaintPopup(p, owner_);
        ItemInfo info = ItemAt(p.menu, position);
        // An item with a sub-menu reports its position here, where a bar title reports 0; other
        // items report their id.
        Send(owner_, msg::MenuSelect, (info.popup ? position : info.id) | (info.flags & 0xFFFF) << 16,
             reinterpret_cast<intptr_t>(p.menu));
    }

    // Selects the top pop-up's first enabled item, as a menu opened from the
    // keyboard starts (the first item the arrows reach when none is enabled).
    void SelectFirst() {
        if (popups_.empty()) return;
        const OpenPopup& p = popups_.back();
        for (int32_t at = 0; at < static_cast<int32_t>(p.items.size()); ++at) {
            if (ItemAt(p.menu, at).Usable()) {
                Select(at);
                return;
            }
        }
        // With nothing selected, Step begins at the first item and stops at the first one that is
        // no separator, even if it is greyed.
        Step(1);
    }

    // Moves the top pop-up's selection by step, skipping separators.
    void Step(int32_t step) {
        if (popups_.empty()) return;
        OpenPopup& p = popups_.back();
        int32_t count = static_cast<int32_t>(p.items.size());
        int32_t at = p.selected;
        // One round at most, so a menu made up of separators ends with its selection unchanged.
        for (int32_t tries = 0; tries < count; ++tries) {
            // Without a selection, going down enters at the first item and going up at the last.
            // Otherwise the step wraps: of 3 items, 2 + 1 gives 0 and 0 - 1 gives 2.
            at = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
            if (!ItemAt(p.menu, at).Separator()) {
                Select(at);
                return;
            }
        }
    }

    // Acts on the top pop-up's item: opens its sub-menu (its first enabled
    // item selected when the keys opened it) or chooses it.
    void Activate(int32_t position, bool byKeys = true) {
        if (popups_.empty() || position < 0) return;
        OpenPopup& p = popups_.back();
        ItemInfo info = ItemAt(p.menu, position);
        if (info.popup) {
            // items dates from the opening of the pop-up; a position past its end has no rectangle
            // to open beside.
            if (position < static_cast<int32_t>(p.items.size())) {
                Rect window;
                GetWindowRect(p.window, &window);
                const Rect& item = p.items[static_cast<size_t>(position)];
                // Beside the item: right of the pop-up that holds it, or left.
                const Rect anchor{window.left, window.top + item.top, window.left + item.right,
                                  window.top + item.bottom};
                // anchor holds copies of the coordinates, because OpenAt adds to popups_ and that
                // can leave p and item dangling. Neither may be used after this call.
                OpenAt(info.popup, anchor, Opening::Beside, position);
                // If no window could be made, the top pop-up is still the parent, and SelectFirst
                // would move its selection; comparing the menus prevents that.
                if (byKeys && !popups_.empty() && popups_.back().menu == info.popup) SelectFirst();
            }
            return;
        }
        // An item that cannot be used leaves the menu open and chosen_ unchanged.
        if (info.Usable()) {
            chosen_ = info.id;
            done_ = true;
        }
    }

    // The pop-up (index into popups_) and item at a screen point.
    bool HitPopup(Point screen, size_t* which, int32_t* item) const {
        // Goes from the top pop-up down, so where a sub-menu covers part of its parent the
        // sub-menu gets the point. Over a border the item is -1; when no pop-up is hit, neither
        // output is written.
        for (size_t i = popups_.size(); i-- > 0;) {
            Rect r;
            if (!GetWindowRect(popups_[i].window, &r) || !r.Contains(screen)) continue;
            *which = i;
            *item = -1;
            Point local{screen.x - r.left, screen.y - r.top};
            for (size_t k = 0; k < popups_[i].items.size(); ++k)
                if (popups_[i].items[k].Contains(local)) *item = static_cast<int32_t>(k);
            return true;
        }
        return false;
    }

    Point ScreenOf(const Message& m) const {
        // Non-client messages carry screen coordinates, the others client coordinates of their
        // window. The cast to int16_t keeps the sign on displays left of or above the main one:
        // 0xFFF6 is -10 and not 65526.
        if (m.message >= msg::NcMouseMove && m.message <= msg::NcLButtonUp)
            return {static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)};
        Point p{static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)};
        ClientToScreen(m.window, &p);
        return p;
    }

    // Decides by where the pointer is: in a pop-up first, then on a bar title, then anywhere else.
    // The position is taken to the screen first, since with the capture set a message may name the
    // owner while the pointer is over a pop-up.
    void Mouse(const Message& m) {
        Point screen = ScreenOf(m);
        size_t which = 0;
        int32_t item = -1;
        bool inPopup = HitPopup(screen, &which, &item);
        int32_t barItem = popupMenu_ ? -1 : MenuBarItemFromPoint(owner_, screen);
        // The owner's class may make a second click a double click: here it
        // is a click like any other.
        bool down = m.message == msg::LButtonDown || m.message == msg::RButtonDown || m.message == msg::NcLButtonDown ||
                    m.message == msg::LButtonDoubleClick || m.message == msg::RButtonDoubleClick;
        bool up = m.message == msg::LButtonUp || m.message == msg::RButtonUp || m.message == msg::NcLButtonUp;
        if (inPopup) {
            while (popups_.size() > which + 1) CloseTop();
            // A release chooses only in a drop-down the pointer came to: one
            // that opened under the pointer (moved over its title) is not
            // chosen from by the release of the click that opened it.
            const bool came = popups_[which].pointerCame;
            // Set after came is read, and not by a release, so a release that is the first event
            // over a pop-up chooses nothing.
            if (!up) popups_[which].pointerCame = true;
            // The pop-ups above this one are closed by now, so back() is the one under the
            // pointer. An item already selected is not painted or reported again.
            if (item >= 0 && item != popups_.back().selected) {
                if (!ItemAt(popups_.back().menu, item).Separator()) Select(item);
                // With byKeys false the sub-menu opens with nothing selected, as the pointer will
                // select in it.
                if (ItemAt(popups_.back().menu, item).popup) Activate(item, false);
            }
            if (up && came && item >= 0 && !ItemAt(popups_[which].menu, item).popup && popups_.size() == which + 1)
                Activate(item);
            return;
        }
        if (barItem >= 0) {
            if (down && barItem == barSelected_ && !popups_.empty()) {
                // A click on the open menu's title closes it, unless the
                // pointer opened that menu on its way to the click.
                if (pointerOpened_) {
                    // The first click keeps the menu open and clears the flag, so the next click
                    // on the title closes it.
                    pointerOpened_ = false;
                    return;
                }
                done_ = true;
                return;
            }
            // A press opens the title under it, also the selected one while its drop-down is
            // closed. Mere movement changes titles only while a menu is open.
            if (down) {
                SelectBar(barItem, true);
            } else if (barItem != barSelected_ && !popups_.empty()) {
                SelectBar(barItem, true);
                // Has to follow SelectBar, which clears the flag.
                pointerOpened_ = true;
            }
            return;
        }
        // A press outside the menu ends the loop with nothing chosen; moves and releases there are
        // ignored.
        if (down) done_ = true;
    }

    // These are the keys that Key acts on. Handle does not translate them, so they give no
    // characters; a key added to Key belongs here too, or its character would also be tried as a
    // mnemonic.
    static bool WalksMenu(uint32_t vk) {
        return vk == vk::Escape || vk == vk::Menu || vk == vk::F1 + 9 || vk == vk::Up || vk == vk::Down ||
               vk == vk::Left || vk == vk::Right || vk == vk::Return;
    }

    void Key(uint32_t vk) {
        switch (vk) {
        case vk::Escape:
            // Escape goes back one level. On a menu bar, closing the drop-down leaves its title
            // selected and a second Escape ends the loop; a shortcut menu ends with its first
            // pop-up.
            if (!popups_.empty() && !(popupMenu_ && popups_.size() == 1)) {
                CloseTop();
                if (popups_.empty() && !popupMenu_) return;
            } else {
                done_ = true;
            }
            return;
        case vk::Menu:
        case vk::F1 + 9:
            done_ = true;
            return;
        case vk::Up:
            Step(-1);
            return;
        case vk::Down:
            // With just a title selected, Down drops its menu. For a title without a menu, popups_
            // stays empty and SelectFirst does nothing.
            if (popups_.empty() && !popupMenu_) {
                SelectBar(barSelected_, true);
                SelectFirst();
            } else {
                Step(1);
            }
            return;
        case vk::Left:
            // In a sub-menu, Left returns to the parent, whose selection is still on the item that
            // opened it. In a shortcut menu's first pop-up it does nothing.
            if (popups_.size() > 1) {
                CloseTop();
            } else if (!popupMenu_) {
                // Read before SelectBar closes the pop-ups, so the next title opens its menu just
                // when the last one had it open.
                bool open = !popups_.empty();
                SelectBar(barSelected_ - 1, open);
                if (open) SelectFirst();
            }
            return;
        case vk::Right: {
            // On an item with a sub-menu Right goes into it; elsewhere it moves to the next title,
            // even from deep inside sub-menus.
            if (!popups_.empty() && popups_.back().selected >= 0 &&
                ItemAt(popups_.back().menu, popups_.back().selected).popup) {
                Activate(popups_.back().selected);
            } else if (!popupMenu_) {
                bool open = !popups_.empty();
                SelectBar(barSelected_ + 1, open);
                if (open) SelectFirst();
            }
            return;
        }
        case vk::Return:
            if (popups_.empty()) {
                ItemInfo info = ItemAt(bar_, barSelected_);
                if (info.popup) {
                    SelectBar(barSelected_, true);
                    SelectFirst();
                } else if (info.Usable()) {
                    chosen_ = info.id;
                    done_ = true;
                }
            } else {
                // With nothing selected the position is -1, which Activate ignores, so the menu
                // stays open.
                Activate(popups_.back().selected);
            }
            return;
        default:
            return;
        }
    }

    // A typed character chooses the item that underlines it (its case
    // aside), as the keyboard's layout typed it.
    void Mnemonic(char32_t typed) {
        // Control characters and the space are no mnemonics.
        if (typed <= U' ') return;
        const char32_t c = FoldCase(typed);
        // The search covers the top pop-up alone, or the bar while none is open. The first match
        // wins; a later item with the same letter is not reached from the keyboard this way.
        MenuHandle menu = popups_.empty() ? bar_ : popups_.back().menu;
        int32_t count = GetMenuItemCount(menu);
        for (int32_t i = 0; i < count; ++i) {
            ItemInfo info = ItemAt(menu, i);
            if (info.Separator() || MnemonicOf(info.text) != c) continue;
            if (popups_.empty()) {
                SelectBar(i, true);
                // Still empty means that the title has no menu or its window could not be made.
                // Such a title is chosen like an item, if it is usable.
                if (!popups_.empty()) {
                    SelectFirst();
                } else if (info.Usable()) {
                    chosen_ = info.id;
                    done_ = true;
                }
            } else {
                Select(i);
                Activate(i);
            }
            return;
        }
    }

    void Handle(const Message& m) {
        // A quit request ends the loop, choosing nothing, and goes to the loop
        // outside.
        if (IsQuitRequest(m)) {
            // Put back in the queue for the outer loop; as done_ is set right after, this loop
            // does not fetch it again.
            PostMessage(m.window, m.message, m.wParam, m.lParam);
            done_ = true;
            return;
        }
        switch (m.message) {
        case msg::KeyDown:
        case msg::SysKeyDown:
            // Keys that walk the menu act as they go down; any other gives
            // its characters, which choose by mnemonic.
            if (!WalksMenu(static_cast<uint32_t>(m.wParam))) TranslateMessage(&m);
            // Runs for translated keys as well, but has no case for them, so they take effect
            // later through their Char message.
            Key(static_cast<uint32_t>(m.wParam));
            return;
        case msg::Char:
        case msg::SysChar:
            // Whole characters: one above U+FFFF comes as its two surrogates.
            if (const char32_t typed = typed_.Take(m.wParam)) Mnemonic(typed);
            return;
        case msg::KeyUp:
        case msg::SysKeyUp:
            return;
        case msg::MouseMove:
        case msg::NcMouseMove:
        case msg::LButtonDown:
        case msg::LButtonUp:
        case msg::RButtonDown:
        case msg::RButtonUp:
        case msg::NcLButtonDown:
        case msg::NcLButtonUp:
        case msg::LButtonDoubleClick:
        case msg::RButtonDoubleClick:
            Mouse(m);
            return;
        case msg::MButtonDown:
        case msg::MButtonUp:
        case msg::MouseWheel:
            // Taken without effect, so the windows beneath do not scroll or react while the menu
            // is open.
            return;
        default:
            // Whatever is not menu input goes to its window as usual, so painting and the like go
            // on during the loop. A handler may destroy the owner, and the loop cannot continue
            // without it.
            DispatchMessage(&m);
            if (!IsWindow(owner_)) done_ = true;
            return;
        }
    }

    WindowHandle owner_;
    // For a shortcut menu this is the menu itself, and its first pop-up shows it.
    MenuHandle bar_;
    bool popupMenu_;
    // The first opened comes first and the top one last; each later entry is a sub-menu of the one
    // before it.
    std::vector<OpenPopup> popups_;
    int32_t barSelected_ = -1;
    bool pointerOpened_ = false; // the open menu came up as the pointer passed over its title
    bool done_ = false;
    // 0 means nothing chosen, so an item whose id is 0 cannot be told from a cancelled menu.
    uint32_t chosen_ = 0;
    TypedCharacter typed_;
    friend std::vector<WindowHandle> plat::OpenMenuPopups();
    friend bool plat::DrawMenuBar(WindowHandle);
    friend bool plat::MenuPopupItemFromPoint(Point, MenuHandle*, int32_t*);
};

// The loop running on this thread, or null. It points to a local of TrackMenuBar or TrackPopupMenu
// and is valid only while RunLoop runs.
thread_local MenuLoop* activeLoop = nullptr;

uint32_t RunLoop(MenuLoop& loop, int32_t barItem, bool open, bool firstItem, Point at) {
    // Handlers called from a running loop can ask for another menu; they get 0, as if nothing had
    // been chosen, and the running loop goes on.
    if (activeLoop) return 0; // one loop at a time
    activeLoop = &loop;
    uint32_t chosen = loop.Run(barItem, open, firstItem, at);
    activeLoop = nullptr;
    return chosen;
}

} // namespace

Rect GetMenuBarRect(WindowHandle window) {
    WindowPtr w = Find(window);
    if (!w || w->IsChildStyle() || !w->menu || !MenuValid(w->menu)) return {};
    Rect c = w->ClientRectLocal();
    const int32_t bar = GetSystemMetric(Metric::MenuHeight);
    // In window coordinates, like BarLayout, but as wide as the client area, so it also covers the
    // empty stretch right of the last title.
    return {c.left, w->insets.top - bar, c.right, w->insets.top};
}

bool GetMenuBarItemRect(WindowHandle window, int32_t position, Rect* out) {
    WindowPtr w = Find(window);
    if (!w || !out || position < 0) return false;
    // The layout is worked out anew on each call, so an owner with owner-drawn titles gets the
    // measure messages again.
    std::vector<Rect> rects = BarLayout(*w, window);
    if (position >= static_cast<int32_t>(rects.size())) return false;
    *out = rects[static_cast<size_t>(position)];
    return true;
}

int32_t MenuBarItemFromPoint(WindowHandle window, Point screen) {
    WindowPtr w = Find(window);
    if (!w) return -1;
    Point local{screen.x - w->rect.left, screen.y - w->rect.top};
    if (!GetMenuBarRect(window).Contains(local)) return -1;
    std::vector<Rect> rects = BarLayout(*w, window);
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].Contains(local)) return static_cast<int32_t>(i);
    // The point is on the bar but right of its titles.
    return -1;
}

bool DrawMenuBar(WindowHandle window) {
    if (GetMenuBarRect(window).IsEmpty()) return false;
    // While the loop tracks this bar, its title stays highlighted.
    const bool tracked = activeLoop && !activeLoop->popupMenu_ && activeLoop->owner_ == window;
    // A handler may redraw the bar in the middle of the loop, for instance after changing a title;
    // painting with -1 then would lose the highlight.
    PaintBar(window, tracked ? activeLoop->barSelected_ : -1);
    return true;
}

uint32_t TrackMenuBar(WindowHandle window, int32_t position, bool open, bool firstItem) {
    MenuHandle bar = GetMenu(window);
    if (!bar || GetMenuItemCount(bar) <= 0) return 0;
    MenuLoop loop(window, bar, false);
    uint32_t chosen = RunLoop(loop, position, open, firstItem, {});
    // Posted, not sent, and only after the loop has closed its pop-ups and released the capture,
    // so the command's handler can open windows or menus of its own.
    if (chosen) PostMessage(window, msg::Command, chosen, 0);
    return chosen;
}

uint32_t TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
    if (!IsMenu(menu) || !IsWindow(owner)) return 0;
    MenuLoop loop(owner, menu, true);
    // The equal corners make a point of the anchor. barItem is not used for a shortcut menu.
    uint32_t chosen = RunLoop(loop, -1, true, false, {x, y});
    // With ReturnCommand the caller gets the id from the return value alone, and no command is
    // posted that would run it a second time.
    if (chosen && !(flags & tpm::ReturnCommand)) PostMessage(owner, msg::Command, chosen, 0);
    return chosen;
}

// Lists the pop-ups of the calling thread's loop, the first opened first; empty when no loop runs.
std::vector<WindowHandle> OpenMenuPopups() {
    std::vector<WindowHandle> out;
    if (activeLoop)
        for (const OpenPopup& p : activeLoop->popups_) out.push_back(p.window);
    return out;
}

bool MenuPopupItemFromPoint(Point screen, MenuHandle* menu, int32_t* position) {
    if (!activeLoop) return false;
    size_t which = 0;
    int32_t item = -1;
    // A border or a point outside the pop-ups gives false and leaves the outputs untouched. On
    // success either output may be null.
    if (!activeLoop->HitPopup(screen, &which, &item) || item < 0) return false;
    if (menu) *menu = activeLoop->popups_[which].menu;
    if (position) *position = item;
    return true;
}

} // namespace plat
