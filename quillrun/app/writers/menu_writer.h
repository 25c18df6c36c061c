// Writes the menu block of chunk 0x2226: a standard or extended menu template
// and an accelerator table.
//
// Block: u32 0, u32 offset of the template from the block start, u32 its size
// (0: no menu), u32 offset of the accelerator table, u32 its size (0: none).
// The template follows the 20-byte head, the table follows the template on a
// 4-byte boundary.
//
// Standard template: u16 version 0, u16 header size 0, then the items. A
// command item is {u16 options, u16 id, UTF-16 text, 0}; a pop-up item is
// {u16 options with 0x10, UTF-16 text, 0} followed by its items; the last item
// of each level has option 0x80. A separator is a command item with options 0,
// id 0 and empty text.
//
// Extended template: u16 version 1, u16 offset 4, u32 help id, then items on
// 4-byte boundaries from the template start: {u32 type, u32 state, u32 id,
// u16 flags (0x01 pop-up, 0x80 last), UTF-16 text, 0}, and for a pop-up, on
// the next 4-byte boundary, a u32 help id and its items. A separator has type
// 0x800.
//
// Accelerator entries are 8 bytes {u16 flags, u16 key, u16 command id, u16 0}:
// flags 0x04 Shift, 0x08 Control, 0x10 Alt, 0x40 see the menu rules, 0x80 the
// last entry (set on the last entry by the writer unless asked not to).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

inline constexpr uint16_t kMenuGrayed = 0x01;
inline constexpr uint16_t kMenuChecked = 0x08;

struct MenuItem {
    std::u16string text;
    uint16_t id = 0;
    uint16_t state = 0;                // kMenuGrayed, kMenuChecked
    bool separator = false;
    std::vector<MenuItem> items;       // not empty: a pop-up

    static MenuItem Command(std::u16string text, uint16_t id, uint16_t state = 0) {
        return MenuItem{std::move(text), id, state, false, {}};
    }
    static MenuItem Popup(std::u16string text, std::vector<MenuItem> items) {
        return MenuItem{std::move(text), 0, 0, false, std::move(items)};
    }
    static MenuItem Separator() { return MenuItem{{}, 0, 0, true, {}}; }
};

struct Accelerator {
    uint16_t flags = 0;   // 0x04 Shift, 0x08 Control, 0x10 Alt, 0x40
    uint16_t key = 0;     // virtual-key code
    uint16_t id = 0;
};

Bytes BuildMenuTemplate(const std::vector<MenuItem>& bar);
Bytes BuildExtendedMenuTemplate(const std::vector<MenuItem>& bar);
Bytes BuildAcceleratorTable(const std::vector<Accelerator>& entries, bool markLast = true);
// The chunk body; an empty template or table is stored with size 0.
Bytes BuildMenuBlock(const Bytes& menuTemplate, const Bytes& acceleratorTable);

} // namespace quillwriters
