// Menus: a menu is a list of items (command id, text, flags, item data), each
// item possibly opening a pop-up menu. A menu set on a top-level window is its
// menu bar: the window keeps its size and its client area loses the menu-bar
// height (GetSystemMetric(Metric::MenuHeight)).
//
// Items are named by position (mf::ByPosition) or by command id (searched in
// the menu and, depth first, in its pop-ups).
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace plat {

MenuHandle CreateMenu();
MenuHandle CreatePopupMenu();
// Destroys the menu and its pop-ups; false for an invalid menu.
bool DestroyMenu(MenuHandle menu);
bool IsMenu(MenuHandle menu);

// flags: mf bits. With mf::Popup, item is the pop-up MenuHandle; otherwise the
// command id. With mf::Separator the text is ignored.
bool AppendMenu(MenuHandle menu, uint32_t flags, uintptr_t item, const char16_t* text);
// Inserts before the item named by position (past the end: appends) or by id.
bool InsertMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t item, const char16_t* text);
bool ModifyMenu(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t item, const char16_t* text);
// Removes an item; DeleteMenu also destroys its pop-up.
bool RemoveMenu(MenuHandle menu, uint32_t position, uint32_t flags);
bool DeleteMenu(MenuHandle menu, uint32_t position, uint32_t flags);

// -1 for an invalid menu.
int32_t GetMenuItemCount(MenuHandle menu);
// The command id; 0xFFFFFFFF for a pop-up or an invalid position.
uint32_t GetMenuItemId(MenuHandle menu, int32_t position);
MenuHandle GetSubMenu(MenuHandle menu, int32_t position);
// The item's flags (for a pop-up also its item count << 8); 0xFFFFFFFF when
// the item does not exist.
uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags);
std::u16string GetMenuString(MenuHandle menu, uint32_t item, uint32_t flags);
// flags: the naming bit plus mf::Checked or mf::Unchecked. Answers the old
// check state (mf::Checked or 0), 0xFFFFFFFF when the item does not exist.
uint32_t CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// flags: the naming bit plus mf::Enabled, mf::Grayed or mf::Disabled. Answers
// the old state bits, 0xFFFFFFFF when the item does not exist.
uint32_t EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// Data for owner-drawn items.
bool SetMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags, intptr_t data);
intptr_t GetMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags);

// Sets the menu bar of a top-level window (null removes it): the window keeps
// its rectangle and the client area changes (msg::Size).
bool SetMenu(WindowHandle window, MenuHandle menu);
MenuHandle GetMenu(WindowHandle window);
bool DrawMenuBar(WindowHandle window);

} // namespace plat
