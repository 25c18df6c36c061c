// Menus: a menu is a list of items (command id, text, flags, item data), each
// item possibly opening a pop-up menu. A menu set on a top-level window is its
// menu bar: the window keeps its size and its client area loses the menu-bar
// height (GetSystemMetric(Metric::MenuHeight)).
//
// Items are named by position (mf::ByPosition) or by command id (searched in
// the menu and, depth first, in its pop-ups).
//
// The menu bar is drawn by this layer into the window's pixels (owner-drawn
// items through msg::DrawItem); a click on it, Alt alone, F10 or Alt with an
// item's mnemonic runs the menu loop: a modal loop on the calling thread that
// shows pop-ups as windows of their own and ends with the chosen command
// posted as msg::Command (lParam 0). The loop sends msg::EnterMenuLoop,
// msg::InitMenu, msg::InitMenuPopup for each pop-up it opens,
// msg::MenuSelect as the selection moves (0xFFFF << 16 with lParam 0 when it
// closes) and msg::ExitMenuLoop, all through the call-procedure hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/modules.h"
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
// The item's own flags (mf bits, mf::Popup for a pop-up) whatever its kind;
// 0xFFFFFFFF when the item does not exist.
uint32_t GetMenuItemFlags(MenuHandle menu, uint32_t item, uint32_t flags);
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
// Draws the menu bar again (false without one).
bool DrawMenuBar(WindowHandle window);

// ---- templates ----

// Builds a menu from a template in memory: the standard form (version 0:
// items {u16 options, u16 id, text} or pop-ups {u16 options | 0x10, text,
// items}, 0x80 on each level's last item) or the extended form (version 1:
// DWORD-aligned items {u32 type, u32 state, u32 id, u16 0x01 pop-up | 0x80
// last, text}, a pop-up's u32 help id and items after it). An item without
// id and text is a separator. Null for another version, a template cut short
// or nesting deeper than 16 levels.
MenuHandle LoadMenuIndirect(const uint8_t* data, size_t size);
// LoadMenuIndirect of the module's menu resource (resources.h) by name; null
// when it is missing or damaged.
MenuHandle LoadMenuW(ModuleHandle module, const char16_t* name);
MenuHandle LoadMenuA(ModuleHandle module, const char* name);

// ---- owner-drawn items (msg::MeasureItem and msg::DrawItem lParam) ----

namespace odt {
constexpr uint32_t Menu = 1;
} // namespace odt
namespace oda {
constexpr uint32_t DrawEntire = 0x1;
constexpr uint32_t Select = 0x2;
} // namespace oda
namespace ods {
constexpr uint32_t Selected = 0x0001;
constexpr uint32_t Grayed = 0x0002;
constexpr uint32_t Disabled = 0x0004;
constexpr uint32_t Checked = 0x0008;
constexpr uint32_t HotLight = 0x0040;
} // namespace ods

struct MeasureItemInfo {
    uint32_t controlType = odt::Menu;
    uint32_t controlId = 0;
    uint32_t itemId = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    intptr_t itemData = 0;
};

struct DrawItemInfo {
    uint32_t controlType = odt::Menu;
    uint32_t controlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = oda::DrawEntire;
    uint32_t itemState = 0;   // ods bits
    MenuHandle menu = nullptr;
    uintptr_t dc = 0;         // over the pixels the item is drawn in
    Rect item;                // in the device context's coordinates
    intptr_t itemData = 0;
};

// ---- the menu bar and the menu loop ----

// The menu bar's rectangle in window coordinates (empty without a bar).
Rect GetMenuBarRect(WindowHandle window);
// A bar item's rectangle in window coordinates; false when there is none.
bool GetMenuBarItemRect(WindowHandle window, int32_t position, Rect* out);
// The bar item at a screen point; -1 when none.
int32_t MenuBarItemFromPoint(WindowHandle window, Point screen);

// Runs the menu loop of a window's menu bar with one bar item selected
// (its pop-up opened when `open`, with its first enabled item selected when
// `firstItem`, as the keyboard opens it; a click selects none). Answers the
// chosen command, 0 when none.
uint32_t TrackMenuBar(WindowHandle window, int32_t position, bool open, bool firstItem = false);

namespace tpm {
constexpr uint32_t ReturnCommand = 0x0100; // answer the command without posting it
} // namespace tpm
// Shows a pop-up menu at a screen point and runs the menu loop. Answers the
// chosen command (0: none); the command is posted unless tpm::ReturnCommand.
uint32_t TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);
// The pop-up windows of the menu loop in progress, outermost first (tests).
std::vector<WindowHandle> OpenMenuPopups();
// The pop-up item at a screen point: its menu and position; false when none.
bool MenuPopupItemFromPoint(Point screen, MenuHandle* menu, int32_t* position);

} // namespace plat
