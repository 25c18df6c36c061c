// The application's menu and accelerators, the menu bar shown and hidden,
// and owner-drawn menus with item images.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "platform/window/window_display.h"
#include "platform/window/window_input.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/images/image_surface.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/shell/shell_internal.h"

namespace quillrun {

namespace {

// Builds an application's menu from one block of bytes, puts it on or takes it off the main
// window, turns key presses into its commands, and measures and paints its items.
// LoadApplicationMenu fills the menu, accelerator table and text buffer of the application record.
// When the application has item images, MakeMenuOwnerDrawn stores in the menu items pointers into
// that buffer, and MeasureMenuItem and DrawMenuItem read the text back through them. The buffer
// must therefore outlive the use of those items, and both readers give up while the record has
// none. A rebuild takes the menu off the window first and puts the new one on afterwards.
constexpr size_t kMenuBlockHead = 20;
// An entry holds little-endian words: flags at byte 0, the key at 2 and the command id at 4. The
// last two bytes are not read here.
constexpr size_t kAcceleratorEntry = 8;
// Bits of an entry's flag word. The first three must agree with the keys held; kAccelLast is what
// ends the search.
constexpr uint16_t kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10, kAccelMenuRule = 0x40,
                   kAccelLast = 0x80;
// Set in runFlags by the first call of ResetApplicationMenu; the menu is rebuilt by the calls that
// find it set.
constexpr uint16_t kRunMenuChanged = 0x1;
// Added above the 16-bit command id of a posted accelerator command; the receiver masks it off
// again.
constexpr uint32_t kAcceleratorSource = 0x10000;
constexpr int32_t kImageSquare = 16;
constexpr int32_t kImageLeft = 5, kImageTop = 4;
// Popup text starts at 26, clear of the image, which covers 5 to 21. The two popup margins, 26 and
// 13, add up to kPopupExtraWidth (39), so a change to one of them needs the same change there.
constexpr int32_t kPopupTextLeft = 26, kPopupTextRight = 13, kTopTextMargin = 5;
constexpr int32_t kPopupExtraWidth = 39;
// Looked up instead of the item's own id when the item is checked.
constexpr uint16_t kCheckedImageKey = 0xFFFE;
constexpr uint32_t kInkMonochrome = 10;
constexpr int32_t kBlitTransparent = 1;

// Reads little-endian bytes one at a time, so the block needs no alignment: 14 00 00 00 gives 20.
// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more would not
// fit a signed int there.
uint32_t U32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The font is created on the first call and shared by measuring and drawing, so callers must not
// delete it. Using one font in both places keeps the measured width true to the drawn text.
plat::FontHandle GuiFont() {
    static plat::FontHandle font = [] {
        plat::LogFontW description{};
        description.height = -12;
        return plat::CreateFontIndirect(&description);
    }();
    return font;
}

bool MenuHasMainWindowMenu(plat::MenuHandle menu) { return MainWindow() && plat::GetMenu(MainWindow()) == menu; }

// The image bank handle listed for a key in the menu item images (0: none).
uint16_t MenuImageFor(const ApplicationRecord* app, uint16_t key) {
    // Fewer than four bytes cannot even hold the count.
    if (!app || !app->menuItemImages || app->menuItemImagesSize < 4) return 0;
    const uint32_t count = U32At(app->menuItemImages);
    // The stored count is not relied on alone: with 12 bytes and a count of 5, (12 - 4) / 4 = 2
    // entries fit, so two are looked at. The first entry with the key wins.
    const uint32_t fits = (app->menuItemImagesSize - 4) / 4;
    for (uint32_t i = 0; i < std::min(count, fits); ++i) {
        const uint8_t* entry = app->menuItemImages + 4 + 4 * i;
        if (U16At(entry) == key) return U16At(entry + 2);
    }
    return 0;
}

// Composes the image on an off-screen square already filled with the item's background, so its
// transparent parts show that colour, then copies the square onto the item. Any step that fails
// leaves the item without an image, and both handles are given back on every path after they are
// made.
void DrawItemImage(plat::DC* dc, const plat::Rect& item, uint16_t image, uint32_t background, bool greyed) {
    AppContext* context = LibraryContext();
    if (!context || !image) return;
    cSurfaceHandle* source = NewSurfaceHandle();
    cSurfaceHandle* square = NewSurfaceHandle();
    // The order of the chain counts: the image must be in the source surface before the square is
    // created from it.
    if (source && square && Bank_MakeSurface(context, image, source, 0) &&
        square->Create(kImageSquare, kImageSquare, source)) {
        square->Fill(background);
        const int32_t w = source->GetWidth(), h = source->GetHeight();
        const plat::Rect box = FitMenuImage(w, h);
        const uint32_t ink = greyed ? kInkMonochrome : 0;
        // FitMenuImage leaves an image that fits at its own size, so it is copied unscaled; a
        // larger one is stretched into the box.
        if (w <= kImageSquare && h <= kImageSquare) {
            source->Blit(square, box.left, box.top, 0, 0, w, h, kBlitTransparent, ink, 0, 0);
        } else {
            source->StretchBlit(square, box.left, box.top, box.Width(), box.Height(), 0, 0, w, h, kBlitTransparent,
                                ink, 0, 0);
        }
        // The context is released inside this branch, before the surface it came from is freed
        // below.
        if (SurfaceDC from = square->GetDC()) {
            plat::Blit(dc, item.left + kImageLeft, item.top + kImageTop, kImageSquare, kImageSquare, from, 0, 0,
                       plat::kRopSourceCopy);
            square->ReleaseDC(from);
        }
    }
    FreeSurfaceHandle(square);
    FreeSurfaceHandle(source);
}

} // namespace

// The head gives the offset and size of the menu template at bytes 4 and 8, and those of the
// accelerator table at 12 and 16, counted from the start of the block. Either part may be absent
// or out of bounds without stopping the other. Existing pointers in the record are overwritten or
// left, not freed, so they must be released or null before the call.
void LoadApplicationMenu(ApplicationRecord* app) {
    if (!app || !app->menuTemplate || app->menuTemplateSize < kMenuBlockHead) return;
    const uint8_t* block = app->menuTemplate;
    const uint32_t size = app->menuTemplateSize;
    const uint32_t templateAt = U32At(block + 4), templateSize = U32At(block + 8);
    const uint32_t tableAt = U32At(block + 12), tableSize = U32At(block + 16);
    // The size is compared with what remains after the offset, because adding the two could wrap
    // round. In a block of 100 bytes, offset 40 allows at most 60.
    if (templateSize != 0 && templateAt <= size && templateSize <= size - templateAt)
        app->menu = plat::LoadMenuIndirect(block + templateAt, templateSize);
    // Whole entries only; the last one is marked so that a search always ends.
    const uint32_t entries = tableSize / kAcceleratorEntry;
    // A table of 20 bytes counts as two entries; the odd four bytes are ignored.
    if (entries != 0 && tableAt <= size && tableSize <= size - tableAt) {
        void* copy = nullptr;
        // A private copy lets the end mark be written without touching the block, and can be freed
        // separately.
        if (TryMalloc(entries * kAcceleratorEntry, &copy)) {
            std::memcpy(copy, block + tableAt, entries * kAcceleratorEntry);
            // The flags are little-endian and 0x80 fits their low byte, so setting the entry's
            // first byte is enough.
            static_cast<uint8_t*>(copy)[(entries - 1) * kAcceleratorEntry] |= kAccelLast;
            app->accelerators = copy;
        }
    }
    // Without item images the menu keeps the system's own drawing and needs no text buffer.
    if (app->menu && app->menuItemImages) {
        char16_t* buffer = nullptr;
        if (TryMallocT(kMenuTextBufferLength * sizeof(char16_t), &buffer)) {
            char16_t* end = MakeMenuOwnerDrawn(app->menu, buffer, buffer + kMenuTextBufferLength, 1);
            // At least one unit, so that a menu with no stored text does not ask for an empty
            // block.
            const size_t used = std::max<size_t>(static_cast<size_t>(end - buffer), 1);
            // Shrunk to its use: the items are made again over a block of that size.
            char16_t* shrunk = nullptr;
            if (TryMallocT(used * sizeof(char16_t), &shrunk)) {
                // This second pass points the items into the small block, so it must come before
                // the large one is freed. If the small block cannot be had, the large one simply
                // stays in use.
                MakeMenuOwnerDrawn(app->menu, shrunk, shrunk + used, 1);
                FreeHeapBlock(buffer);
                buffer = shrunk;
            }
            app->menuTextBuffer = buffer;
        }
    }
}

void FreeApplicationMenu(ApplicationRecord* app) {
    if (!app) return;
    // A menu still attached to the main window is left alone, since Windows destroys it together
    // with the window.
    if (app->menu && !MenuHasMainWindowMenu(app->menu)) plat::DestroyMenu(app->menu);
    app->menu = nullptr;
    FreeAndClear(app->accelerators);
    // With this pointer null, measuring and drawing return before following item data into the
    // freed text.
    FreeAndClear(app->menuTextBuffer);
}

// Rebuilds the menu from its template, for a top-level application only. The first call just sets
// the bit in runFlags and leaves the menu alone.
void ResetApplicationMenu(ApplicationRecord* app) {
    if (!app || app->parent) return;
    if (!(app->runFlags & kRunMenuChanged)) {
        app->runFlags |= kRunMenuChanged;
        return;
    }
    const bool shown = MainWindow() && plat::GetMenu(MainWindow()) != nullptr;
    // Off the window before anything is freed, so the bar cannot be drawn from a menu under
    // reconstruction.
    if (shown) HideMenuBar();
    plat::MenuHandle old = app->menu;
    // Cleared because LoadApplicationMenu leaves the field as it is when the template cannot be
    // loaded, and the old menu would then pass for the new one.
    app->menu = nullptr;
    FreeAndClear(app->accelerators);
    FreeAndClear(app->menuTextBuffer);
    LoadApplicationMenu(app);
    if (shown) ShowMenuBar();
    // Destroyed last, once the window no longer carries it.
    if (old && old != app->menu) plat::DestroyMenu(old);
}

// Deletes separators from the end until another kind of item is met, so a menu of separators alone
// ends up empty. Working backwards keeps the remaining positions valid.
void TrimTrailingSeparators(plat::MenuHandle menu) {
    for (int32_t count = plat::GetMenuItemCount(menu); count > 0; --count) {
        const uint32_t state = plat::GetMenuState(menu, static_cast<uint32_t>(count - 1), plat::mf::ByPosition);
        // For a popup, Windows returns its item count in the high byte of the state. A popup with
        // 8 items gives 0x0800, which is the separator bit, hence the second test.
        if (!(state & plat::mf::Separator) || plat::GetSubMenu(menu, count - 1)) return;
        plat::DeleteMenu(menu, static_cast<uint32_t>(count - 1), plat::mf::ByPosition);
    }
}

void ShowMenuBar() {
    ApplicationRecord* app = TopApplication();
    plat::WindowHandle main = MainWindow();
    if (!app || !app->menu || !main) return;
    // Noted before the menu is attached: a second call must not enlarge the window again.
    const bool alreadyShown = plat::GetMenu(main) != nullptr;
    if (!IsFullScreen() && !alreadyShown && !plat::IsZoomed(main)) {
        // Half a bar height at the top and the bottom: the client keeps its size.
        const int32_t bar = plat::GetSystemMetric(plat::Metric::MenuHeight);
        plat::Rect r;
        plat::GetWindowRect(main, &r);
        // With a bar of 19, the top goes up by 19 / 2 = 9 and the height grows by 19, so the
        // bottom goes down by 10. HideMenuBar divides the same way and gets back the exact
        // rectangle.
        plat::SetWindowPos(main, nullptr, r.left, r.top - bar / 2, r.Width(), r.Height() + bar,
                           plat::swp::NoZOrder | plat::swp::NoActivate);
    }
    const uint32_t options = Services().soundOptions;
    // The marks are set from the current sound options before the menu is seen.
    plat::CheckMenuItem(app->menu, kCommandSamples, options & kSoundOptionSamples ? plat::mf::Checked : 0);
    plat::CheckMenuItem(app->menu, kCommandMusic, options & kSoundOptionMusic ? plat::mf::Checked : 0);
    Window_SetMenu(MainWindowRecord(), app->menu, 0);
    if ((app->header.flags2 & kAppFlags2Mdi) && MainWindowRecord() && MainWindowRecord()->mdiClient) {
        // The MDI client has to be told of a new frame menu, and Windows then requires the bar to
        // be redrawn explicitly.
        plat::SendMessage(MainWindowRecord()->mdiClient, plat::msg::MdiSetMenu, reinterpret_cast<uintptr_t>(app->menu),
                          0);
        plat::DrawMenuBar(main);
    }
    if (app->frameWindowRecord) Window_ResetScreenDevice(app->frameWindowRecord);
}

// Detaches the menu without destroying it, so ShowMenuBar can attach the same one again. The
// window shrinks by the height it gained there, except when maximised or in full screen.
void HideMenuBar() {
    plat::WindowHandle main = MainWindow();
    if (!main || !plat::GetMenu(main)) return;
    Window_SetMenu(MainWindowRecord(), nullptr, 0);
    if (!IsFullScreen() && !plat::IsZoomed(main)) {
        const int32_t bar = plat::GetSystemMetric(plat::Metric::MenuHeight);
        plat::Rect r;
        plat::GetWindowRect(main, &r);
        plat::SetWindowPos(main, nullptr, r.left, r.top + bar / 2, r.Width(), r.Height() - bar,
                           plat::swp::NoZOrder | plat::swp::NoActivate);
    }
}

// Posts the command of the first entry that matches the key and the modifiers, and answers whether
// it did. There is no length to check: the table must carry the end mark that LoadApplicationMenu
// sets.
bool TranslateMenuAccelerator(plat::WindowHandle window, bool alt, uint32_t key, const void* table) {
    if (!table) return false;
    const auto* entry = static_cast<const uint8_t*>(table);
    const bool shift = plat::GetKeyState(plat::vk::Shift) < 0;
    const bool control = plat::GetKeyState(plat::vk::Control) < 0;
    // A key matches by what it stands for on the layout in force (the key
    // labelled M on a French layout is Control+M), not by its place.
    const uint32_t command = plat::CommandKeyOf(key);
    // Without this, a key with no command key would match an entry whose key word is 0.
    if (command == 0) return false;
    for (;; entry += kAcceleratorEntry) {
        const uint16_t flags = U16At(entry);
        const uint16_t id = U16At(entry + 4);
        // Modifiers must agree exactly: Control+Shift+S does not set off an entry for Control+S.
        if (U16At(entry + 2) == command && ((flags & kAccelAlt) != 0) == alt &&
            ((flags & kAccelControl) != 0) == control && ((flags & kAccelShift) != 0) == shift) {
            // Player commands marked 0x40 and application commands without it
            // must stand in the menu, not greyed.
            const bool checked = (id < kFirstApplicationCommand) == ((flags & kAccelMenuRule) != 0);
            if (checked) {
                const uint32_t state = plat::GetMenuState(plat::GetMenu(window), id, plat::mf::ByCommand);
                // An item missing from the menu or greyed ends the search; later entries for the
                // same key are not tried.
                if (state == 0xFFFFFFFFu || (state & (plat::mf::Grayed | plat::mf::Disabled))) return false;
            }
            // Posted, so the command runs after the key message is finished. Id 1000 travels as
            // 0x103E8, and HandleInput takes the low word, 1000, back out.
            plat::PostMessage(window, plat::msg::Command, id | kAcceleratorSource, 0);
            // The key is the shortcut's: a game does not take the Enter of an
            // Alt+Enter held through the switch to full screen.
            plat::TakeShortcutKey(key);
            return true;
        }
        // Tested after the comparison, so the marked entry itself can still match.
        if (flags & kAccelLast) return false;
    }
}

void ApplyReadingOrder(plat::WindowHandle window) {
    // Of the styles offered, the two right-to-left bits alone pass; they are added to the window's
    // styles and never removed here.
    const uint32_t add = ReadingOrderExStyle(TopApplication()) & (plat::exstyle::RtlReading | plat::exstyle::LayoutRtl);
    if (add) plat::SetWindowExStyle(window, plat::GetWindowExStyle(window) | add);
}

// Turns the items of a menu and its popups into owner-drawn ones. Each text is stored as marker,
// characters, zero, so "File" takes six units, and the item data points at the marker. Marker 1
// means the menu bar and 0 a popup. The answer is the next free place, which lets the recursion
// fill one buffer in a row.
char16_t* MakeMenuOwnerDrawn(plat::MenuHandle menu, char16_t* buffer, char16_t* bufferEnd, char16_t marker) {
    const int32_t count = plat::GetMenuItemCount(menu);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t position = static_cast<uint32_t>(i);
        const uint32_t state = plat::GetMenuState(menu, position, plat::mf::ByPosition);
        plat::MenuHandle popup = plat::GetSubMenu(menu, i);
        const std::u16string text = plat::GetMenuString(menu, position, plat::mf::ByPosition);
        const uint32_t kept = state & (plat::mf::Grayed | plat::mf::Disabled | plat::mf::Checked);
        if (!popup && (state & plat::mf::Separator)) {
            // Separators take no room in the buffer; item data 0 is how DrawMenuItem knows them.
            plat::ModifyMenu(menu, position, plat::mf::ByPosition | plat::mf::OwnerDraw | plat::mf::Separator, 0, nullptr);
            plat::SetMenuItemData(menu, position, plat::mf::ByPosition, 0);
            continue;
        }
        // The two extra units are the marker and the closing zero. When they do not fit, the rest
        // of this menu keeps its previous form.
        if (bufferEnd - buffer < static_cast<ptrdiff_t>(text.size() + 2)) return buffer;
        char16_t* data = buffer;
        *buffer++ = marker;
        std::copy(text.begin(), text.end(), buffer);
        buffer += text.size();
        *buffer++ = 0;
        // For a popup, Windows expects the submenu's handle in place of the id; passing an id
        // would lose the submenu.
        const uintptr_t item = popup ? reinterpret_cast<uintptr_t>(popup) : plat::GetMenuItemId(menu, i);
        plat::ModifyMenu(menu, position, plat::mf::ByPosition | plat::mf::OwnerDraw | kept | (popup ? plat::mf::Popup : 0),
                         item, text.c_str());
        // Must follow ModifyMenu, which for an owner-drawn item takes the text pointer as item
        // data, and that text dies at the end of this turn.
        plat::SetMenuItemData(menu, position, plat::mf::ByPosition, reinterpret_cast<intptr_t>(data));
        if (popup) buffer = MakeMenuOwnerDrawn(popup, buffer, bufferEnd, 0);
    }
    return buffer;
}

void MeasureMenuItem(plat::WindowHandle window, plat::MeasureItemInfo* measure) {
    if (!measure) return;
    // Defaults for separators and for items whose text cannot be read; the size below replaces
    // them.
    measure->itemWidth = 64;
    measure->itemHeight = 6;
    ApplicationRecord* app = TopApplication();
    if (!app || !app->menuTextBuffer || !measure->itemData) return;
    const auto* data = reinterpret_cast<const char16_t*>(measure->itemData);
    const char16_t marker = data[0];
    std::u16string text(data + 1);
    plat::DC* dc = reinterpret_cast<plat::DC*>(plat::AcquireWindowDC(window, false));
    // A memory context stands in when the window gives none. Exactly the one obtained is given
    // back below, in the way that suits it.
    plat::DC* own = dc ? nullptr : plat::NewMemoryDC(nullptr);
    plat::DC* use = dc ? dc : own;
    plat::Rect extent{0, 0, 0, 0};
    if (use) {
        plat::Select(use, GuiFont());
        // Calculates the extent without drawing. Tabs are expanded so that the shortcut after a
        // tab counts in the width.
        plat::DrawTextBox(use, text, &extent,
                          plat::kTextCalcRect | plat::kTextSingleLine | plat::kTextExpandTabs | plat::kTextNoPrefix);
    }
    if (dc) plat::ReleaseWindowDC(window, reinterpret_cast<uintptr_t>(dc));
    if (own) plat::DeleteDeviceContext(own);
    const int32_t height = extent.Height();
    // A text 15 high gives a row of 23. Under 8, as when no context was available, the row is 16.
    measure->itemHeight = static_cast<uint32_t>(height < 8 ? 16 : height + 8);
    measure->itemWidth = static_cast<uint32_t>(extent.Width() + (marker == 0 ? kPopupExtraWidth : 0));
}

// Places an image in the 16 by 16 square, centred and in proportion, without ever enlarging it. An
// image of 32 by 16 becomes 16 by 8 at {0, 4, 16, 12}; one of 10 by 8 keeps its size at {3, 4, 13,
// 12}.
plat::Rect FitMenuImage(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {0, 0, 0, 0};
    int32_t w = width, h = height;
    if (w > kImageSquare || h > kImageSquare) {
        if (w >= h) {
            // Worked out before the width is overwritten. The minimum of 1 keeps a very flat image
            // visible: 100 by 2 would otherwise get height 0.
            h = std::max(1, h * kImageSquare / w);
            w = kImageSquare;
        } else {
            w = std::max(1, w * kImageSquare / h);
            h = kImageSquare;
        }
    }
    const int32_t x = (kImageSquare - w) / 2, y = (kImageSquare - h) / 2;
    return {x, y, x + w, y + h};
}

void DrawMenuItem(const plat::DrawItemInfo* draw) {
    if (!draw || !draw->dc) return;
    auto* dc = reinterpret_cast<plat::DC*>(draw->dc);
    ApplicationRecord* app = TopApplication();
    // Menus here are flat, as on systems with flat menus.
    const uint32_t menuColour = plat::SystemColour(plat::kSysMenu);
    const uint32_t textColour = plat::SystemColour(plat::kSysMenuText);
    const uint32_t greyColour = plat::SystemColour(plat::kSysGreyText);
    const uint32_t highlight = plat::SystemColour(plat::kSysMenuHighlight);
    const uint32_t highlightText = plat::SystemColour(plat::kSysHighlightText);
    const uint32_t topColour = plat::SystemColour(plat::kSysMenuBar);
    const plat::Rect& r = draw->item;

    if (!draw->itemData) {
        plat::Brush* brush = plat::NewSolidBrush(menuColour);
        plat::FillRectWith(dc, r, brush);
        plat::DeleteBrush(brush);
        // For an item from 0 to 6 the middle is 3: the dark line fills row 2 and the light one row
        // 3.
        const int32_t middle = (r.top + r.bottom) / 2;
        plat::Brush* dark = plat::NewSolidBrush(plat::SystemColour(plat::kSysButtonShadow));
        plat::Brush* light = plat::NewSolidBrush(plat::SystemColour(plat::kSysButtonHighlight));
        plat::FillRectWith(dc, {r.left, middle - 1, r.right, middle}, dark);
        plat::FillRectWith(dc, {r.left, middle, r.right, middle + 1}, light);
        plat::DeleteBrush(dark);
        plat::DeleteBrush(light);
        return;
    }
    if (!app || !app->menuTextBuffer) return;
    const auto* data = reinterpret_cast<const char16_t*>(draw->itemData);
    const bool topLevel = data[0] != 0;
    std::u16string text(data + 1);

    uint32_t background = topLevel ? topColour : menuColour;
    uint32_t foreground = textColour;
    const bool selected = draw->itemState & (plat::ods::Selected | plat::ods::HotLight);
    if (selected) {
        background = highlight;
        foreground = highlightText;
    }
    // After the selection colours, so a greyed item keeps its grey text even when selected.
    if (draw->itemState & plat::ods::Grayed) foreground = greyColour;
    plat::Brush* fill = plat::NewSolidBrush(background);
    // Hot tracking changes the colours above, but the outlined rectangle is for a true selection.
    if (draw->itemState & plat::ods::Selected) {
        plat::Pen* pen = plat::NewPen(0, 1, plat::SystemColour(plat::kSysHighlight));
        plat::Pen* oldPen = plat::Select(dc, pen);
        plat::Brush* oldBrush = plat::Select(dc, fill);
        plat::DrawRectangle(dc, r.left, r.top, r.right, r.bottom);
        // The earlier pen and brush go back first, since a GDI object must not be deleted while
        // selected in a context.
        plat::Select(dc, oldPen);
        plat::Select(dc, oldBrush);
        plat::DeletePen(pen);
    } else {
        plat::FillRectWith(dc, r, fill);
    }
    plat::DeleteBrush(fill);

    if (!topLevel && app->menuItemImages) {
        // A checked item shows the image listed for 0xFFFE in place of its own. Ids are cut to 16
        // bits because the keys in the table are that wide.
        const uint16_t key = (draw->itemState & plat::ods::Checked) ? kCheckedImageKey : static_cast<uint16_t>(draw->itemId);
        DrawItemImage(dc, r, MenuImageFor(app, key), background, (draw->itemState & plat::ods::Grayed) != 0);
    }

    plat::Select(dc, GuiFont());
    plat::SetTextColour(dc, foreground);
    plat::SetBackMode(dc, plat::kBackTransparent);
    plat::Rect textRect = topLevel ? plat::Rect{r.left + kTopTextMargin, r.top, r.right - kTopTextMargin, r.bottom}
                                   : plat::Rect{r.left + kPopupTextLeft, r.top, r.right - kPopupTextRight, r.bottom};
    const uint32_t format = plat::kTextSingleLine | plat::kTextVCentre;
    if (topLevel) {
        plat::DrawTextBox(dc, text, &textRect, format | plat::kTextCentre);
        return;
    }
    // In "Open\tCtrl+O" the part before the tab is drawn at the left and the part after it at the
    // right of the same rectangle.
    const size_t tab = text.find(u'\t');
    if (tab == std::u16string::npos) {
        plat::DrawTextBox(dc, text, &textRect, format);
        return;
    }
    plat::Rect left = textRect, right = textRect;
    plat::DrawTextBox(dc, std::u16string_view(text).substr(0, tab), &left, format);
    plat::DrawTextBox(dc, std::u16string_view(text).substr(tab + 1), &right, format | plat::kTextRight);
}

} // namespace quillrun
