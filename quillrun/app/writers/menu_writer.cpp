/*
 * Serialises menu trees and accelerator lists into byte templates, then joins one of each into a
 * block. Both item writers walk the tree depth first, writing a pop-up's children straight after
 * it into the same sink, so only the end flags mark where a level stops. The block builder takes
 * finished templates and works out their offsets.
 */
#include "quillrun/app/writers/menu_writer.h"

namespace quillwriters {

namespace {

constexpr uint16_t kPopup = 0x10;
constexpr uint16_t kEnd = 0x80;

void PutStandardItems(ByteSink& s, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        const uint16_t end = i + 1 == items.size() ? kEnd : 0;
        // Children win over the separator flag, and a pop-up's id is not written. A greyed pop-up
        // that ends its level gets 0x01 | 0x10 | 0x80 = 0x91.
        if (!item.items.empty()) {
            s.U16(static_cast<uint16_t>(item.state | kPopup | end));
            s.Utf16(item.text, true);
            PutStandardItems(s, item.items);
        } else if (item.separator) {
            s.U16(end);
            s.U16(0);
            // This zero is the terminator of the empty text.
            s.U16(0);
        } else {
            s.U16(static_cast<uint16_t>(item.state | end));
            s.U16(item.id);
            s.Utf16(item.text, true);
        }
    }
}

void PutExtendedItems(ByteSink& s, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        // Recursion shares one sink, so nested items stay aligned to the template start and not to
        // their parent.
        s.AlignTo(4);
        s.U32(item.separator ? 0x800 : 0);
        // Extended states: 0x3 greyed, 0x8 checked.
        s.U32((item.state & kMenuGrayed ? 0x3u : 0u) | (item.state & kMenuChecked ? 0x8u : 0u));
        s.U32(item.id);
        s.U16(static_cast<uint16_t>((item.items.empty() ? 0 : 0x01) | (i + 1 == items.size() ? kEnd : 0)));
        s.Utf16(item.separator ? std::u16string_view() : std::u16string_view(item.text), true);
        if (!item.items.empty()) {
            s.AlignTo(4);
            s.U32(0);   // help id
            PutExtendedItems(s, item.items);
        }
    }
}

} // namespace

Bytes BuildMenuTemplate(const std::vector<MenuItem>& bar) {
    ByteSink s;
    s.U16(0);
    s.U16(0);
    PutStandardItems(s, bar);
    return s.Take();
}

Bytes BuildExtendedMenuTemplate(const std::vector<MenuItem>& bar) {
    ByteSink s;
    s.U16(1);
    // The offset counts from the end of this field: 4 + 4 puts the first item at byte 8, past the
    // help id.
    s.U16(4);
    s.U32(0);
    PutExtendedItems(s, bar);
    return s.Take();
}

Bytes BuildAcceleratorTable(const std::vector<Accelerator>& entries, bool markLast) {
    ByteSink s;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool last = markLast && i + 1 == entries.size();
        s.U16(static_cast<uint16_t>(entries[i].flags | (last ? 0x80 : 0)));
        s.U16(entries[i].key);
        s.U16(entries[i].id);
        s.U16(0);
    }
    return s.Take();
}

Bytes BuildMenuBlock(const Bytes& menuTemplate, const Bytes& acceleratorTable) {
    ByteSink s;
    s.U32(0);
    const size_t templateAt = 20;
    size_t tableAt = templateAt + menuTemplate.size();
    // Must give the same padding as the AlignTo below, or the stored offset misses the table: a
    // 10-byte template ends at 30, so the table starts at 32. The stored template size stays 10.
    tableAt = (tableAt + 3) & ~size_t{3};
    s.U32(menuTemplate.empty() ? 0 : static_cast<uint32_t>(templateAt));
    s.U32(static_cast<uint32_t>(menuTemplate.size()));
    s.U32(acceleratorTable.empty() ? 0 : static_cast<uint32_t>(tableAt));
    s.U32(static_cast<uint32_t>(acceleratorTable.size()));
    s.Append(menuTemplate);
    s.AlignTo(4);
    s.Append(acceleratorTable);
    return s.Take();
}

} // namespace quillwriters
