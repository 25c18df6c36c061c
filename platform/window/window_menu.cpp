/*
 * Keeps menus as lists of items in a handle registry and answers every call by looking the handle
 * up again, so a destroyed menu simply stops being found. A pop-up is held by handle inside its
 * parent's item, which makes a tree that findItem walks to turn a position or a command id into a
 * place in one menu's list. The calls that read or change an existing item go through that place,
 * and new content is first built and checked by fillItem. SetMenu and GetMenu tie a menu to a
 * top-level window.
 */
#include "platform/window/window_menu.h"

#include <map>
#include <mutex>

#include "platform/base/case_fold.h"
#include "platform/base/find.h"
#include "platform/base/utf.h"
#include "platform/base/handle_registry.h"
#include "platform/window/window_display.h"
#include "platform/window/window_internal.h"

namespace plat {

using namespace detail;

namespace {

// An item has either a pop-up or an id, and a separator has neither: fillItem resets both before
// it sets one. The pop-up is only a handle, so an item may name a menu that no longer exists, and
// code that follows it has to look it up.
struct MenuItem {
    uint32_t flags = 0;
    uintptr_t id = 0;
    MenuHandle popup = nullptr;
    std::u16string text;
    intptr_t data = 0;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

// The registry is allocated once and not freed, so handles can still be looked up while other
// static objects are destroyed at exit.
detail::HandleRegistry<Menu>& menuRegistry() {
    static auto* r = new detail::HandleRegistry<Menu>(0x20000, 4);
    return *r;
}

// The shared pointer keeps the menu's items alive for the caller even if its handle is destroyed
// meanwhile.
std::shared_ptr<Menu> findMenu(MenuHandle menu) {
    if (!menu) return nullptr;
    return menuRegistry().Find(reinterpret_cast<uintptr_t>(menu));
}

MenuHandle newMenu(bool popup) {
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    return reinterpret_cast<MenuHandle>(menuRegistry().Add(std::move(m)));
}

// The item named by position or by command id (depth first through pop-ups).
struct ItemRef {
    std::shared_ptr<Menu> menu;
    size_t index = 0;
    // The index is applied to the list at each use, so the reference holds only until items are
    // inserted or erased. Whatever is needed after that has to be copied first.
    MenuItem* operator->() const { return &menu->items[index]; }
    explicit operator bool() const { return menu != nullptr; }
};

// By position only the named menu is searched. By id its own items come first, then the pop-ups,
// so an id in the menu wins over the same id deeper down. The depth limit ends the search when a
// menu contains itself.
ItemRef findItem(MenuHandle handle, uint32_t item, uint32_t flags, int depth = 0) {
    auto m = findMenu(handle);
    if (!m || depth > 32) return {};
    if (flags & mf::ByPosition) {
        if (item >= m->items.size()) return {};
        return {m, item};
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (!(it.flags & mf::Popup) && !(it.flags & mf::Separator) && it.id == item) return {m, i};
    }
    for (const MenuItem& it : m->items) {
        if (it.flags & mf::Popup) {
            ItemRef r = findItem(it.popup, item, flags, depth + 1);
            if (r) return r;
        }
    }
    return {};
}

// On false the caller drops the half-filled item, so its menu stays as it was.
bool fillItem(MenuItem& out, uint32_t flags, uintptr_t item, const char16_t* text) {
    // mf::ByPosition tells how the call names its item and is no property of the item, so it is
    // not stored.
    out.flags = flags & ~mf::ByPosition;
    out.popup = nullptr;
    out.id = 0;
    if (flags & mf::Popup) {
        out.popup = reinterpret_cast<MenuHandle>(item);
        if (!findMenu(out.popup)) return false;
    } else if (!(flags & mf::Separator)) {
        out.id = item;
    }
    out.text = (text && !(flags & mf::Separator)) ? std::u16string(text) : std::u16string();
    return true;
}

} // namespace

namespace detail {
bool MenuValid(MenuHandle menu) { return findMenu(menu) != nullptr; }
// The stored handle is checked each time: once the menu is destroyed the bar takes no height.
int32_t MenuBarHeight(const Window& w) {
    return !w.IsChildStyle() && w.menu && MenuValid(w.menu) ? GetSystemMetric(Metric::MenuHeight) : 0;
}
char32_t MnemonicOf(std::u16string_view text) {
    // Stops one short of the end, so a trailing '&' marks nothing. In "A && B&c" the pair is
    // skipped as a literal '&', and the next '&' yields the folded form of 'c'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        size_t at = i + 1;
        return FoldCase(NextCodePoint(text, at));
    }
    return 0;
}
} // namespace detail

MenuHandle CreateMenu() { return newMenu(false); }
MenuHandle CreatePopupMenu() { return newMenu(true); }

bool DestroyMenu(MenuHandle menu) {
    // The handle goes before the pop-ups are visited, so a menu that is reached again through its
    // own pop-ups is no longer found and the recursion ends.
    std::shared_ptr<Menu> m = menuRegistry().Remove(reinterpret_cast<uintptr_t>(menu));
    if (!m) return false;
    for (const MenuItem& item : m->items)
        if (item.flags & mf::Popup) DestroyMenu(item.popup);
    return true;
}

bool IsMenu(MenuHandle menu) { return findMenu(menu) != nullptr; }

bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t item, const char16_t* text) {
    auto m = findMenu(menu);
    MenuItem entry;
    if (!m || !fillItem(entry, flags, item, text)) return false;
    m->items.push_back(entry);
    return true;
}

bool InsertMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t item, const char16_t* text) {
    auto m = findMenu(menu);
    MenuItem entry;
    if (!m || !fillItem(entry, flags, item, text)) return false;
    if (flags & mf::ByPosition) {
        // In a menu of 3 items position 9 becomes 3, the end of the list.
        size_t at = std::min<size_t>(position, m->items.size());
        m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), entry);
        return true;
    }
    // The id may be found in a pop-up; the new item then goes into that pop-up, before the item
    // found. An unknown id appends to the named menu instead.
    ItemRef where = findItem(menu, position, mf::ByCommand);
    if (!where) {
        m->items.push_back(entry);
        return true;
    }
    where.menu->items.insert(where.menu->items.begin() + static_cast<ptrdiff_t>(where.index), entry);
    return true;
}

// The new content is checked before the old item is touched, so a failure changes nothing. The
// item data is carried over, as the call has no argument for it.
bool ModifyMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t item, const char16_t* text) {
    ItemRef r = findItem(menu, position, flags);
    if (!r) return false;
    MenuItem entry;
    if (!fillItem(entry, flags, item, text)) return false;
    MenuHandle oldPopup = r->popup;
    entry.data = r->data;
    *r.operator->() = entry;
    // A pop-up that is passed in again stays alive; only one that was really replaced is
    // destroyed.
    if (oldPopup && oldPopup != entry.popup) DestroyMenu(oldPopup);
    return true;
}

bool RemoveMenu(MenuHandle menu, uint32_t position, uint32_t flags) {
    ItemRef r = findItem(menu, position, flags);
    if (!r) return false;
    r.menu->items.erase(r.menu->items.begin() + static_cast<ptrdiff_t>(r.index));
    return true;
}

bool DeleteMenu(MenuHandle menu, uint32_t position, uint32_t flags) {
    ItemRef r = findItem(menu, position, flags);
    if (!r) return false;
    // Read before the erase, after which the reference would name the following item or none.
    MenuHandle popup = (r->flags & mf::Popup) ? r->popup : nullptr;
    r.menu->items.erase(r.menu->items.begin() + static_cast<ptrdiff_t>(r.index));
    if (popup) DestroyMenu(popup);
    return true;
}

int32_t GetMenuItemCount(MenuHandle menu) {
    auto m = findMenu(menu);
    return m ? static_cast<int32_t>(m->items.size()) : -1;
}

uint32_t GetMenuItemId(MenuHandle menu, int32_t position) {
    if (position < 0) return 0xFFFFFFFF;
    ItemRef r = findItem(menu, static_cast<uint32_t>(position), mf::ByPosition);
    // A separator passes this test and answers its stored id, 0.
    if (!r || (r->flags & mf::Popup)) return 0xFFFFFFFF;
    return static_cast<uint32_t>(r->id);
}

MenuHandle GetSubMenu(MenuHandle menu, int32_t position) {
    if (position < 0) return nullptr;
    ItemRef r = findItem(menu, static_cast<uint32_t>(position), mf::ByPosition);
    return r && (r->flags & mf::Popup) ? r->popup : nullptr;
}

uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    if (!r) return 0xFFFFFFFF;
    uint32_t state = r->flags;
    // Only the low byte of the flags is kept, to make room for the count: a pop-up with 3 items
    // answers its low flags plus 0x300.
    if (state & mf::Popup) state = (state & 0xFF) | (static_cast<uint32_t>(GetMenuItemCount(r->popup)) << 8);
    return state;
}

uint32_t GetMenuItemFlags(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    return r ? r->flags : 0xFFFFFFFF;
}

std::u16string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    return r ? r->text : std::u16string();
}

uint32_t CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    if (!r) return 0xFFFFFFFF;
    uint32_t old = r->flags & mf::Checked;
    // The bit is taken from flags as given, so a call without mf::Checked clears the mark.
    r->flags = (r->flags & ~mf::Checked) | (flags & mf::Checked);
    return old;
}

uint32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    if (!r) return 0xFFFFFFFF;
    constexpr uint32_t mask = mf::Grayed | mf::Disabled;
    uint32_t old = r->flags & mask;
    // Both bits are replaced together: passing neither enables the item again.
    r->flags = (r->flags & ~mask) | (flags & mask);
    return old;
}

bool SetMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags, intptr_t data) {
    ItemRef r = findItem(menu, item, flags);
    if (!r) return false;
    r->data = data;
    return true;
}

intptr_t GetMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags) {
    ItemRef r = findItem(menu, item, flags);
    return r ? r->data : 0;
}

bool SetMenu(WindowHandle window, MenuHandle menu) {
    WindowPtr w = Find(window);
    if (!w || w->IsChildStyle() || (menu && !findMenu(menu))) return false;
    // The menu set before is not destroyed; its handle stays valid for the caller.
    w->menu = menu;
    bool done = SetWindowPos(window, nullptr, 0, 0, 0, 0,
                             swp::NoMove | swp::NoSize | swp::NoZOrder | swp::NoActivate | swp::FrameChanged);
    if (menu) DrawMenuBar(window);
    return done;
}

MenuHandle GetMenu(WindowHandle window) {
    WindowPtr w = Find(window);
    // The window may still hold the handle of a destroyed menu, which is answered as no menu.
    if (!w || w->IsChildStyle() || !findMenu(w->menu)) return nullptr;
    return w->menu;
}


} // namespace plat
