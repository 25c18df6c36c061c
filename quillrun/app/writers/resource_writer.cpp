/*
 * Serialises strings, dialogs and menus into flat bytes, each function filling its own sink front
 * to back and returning what it holds. Dialog menus, classes and titles share one name encoder,
 * and menus recurse level by level. Field values go out as given, apart from the item count, the
 * menu end marks and narrowing to 16 bits.
 */
#include "quillrun/app/writers/resource_writer.h"

namespace quillwriters {

namespace {

void Name(ByteSink& out, const ResourceName& name) {
    // An empty text leaves only its terminator, which is how a default menu or class is written.
    if (name.ordinal) {
        out.U16(0xFFFF);
        out.U16(name.number);
    } else {
        out.Utf16(name.text, true);
    }
}

void MenuLevel(ByteSink& out, const std::vector<MenuItemBytes>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItemBytes& item = items[i];
        // The end mark is added to the caller's flags, so a last pop-up with 0x10 goes out as
        // 0x90.
        const uint16_t flags = static_cast<uint16_t>(item.flags | (i + 1 == items.size() ? 0x80 : 0));
        out.U16(flags);
        if (!(flags & 0x10)) out.U16(item.id);
        out.Utf16(item.text, true);
        if (flags & 0x10) MenuLevel(out, item.items);
    }
}

} // namespace

Bytes StringBlock(const std::vector<std::u16string>& strings) {
    ByteSink out;
    for (const auto& s : strings) {
        // With no terminator, this count alone separates the strings; an empty one is just a zero
        // count.
        out.U16(static_cast<uint16_t>(s.size()));
        out.Utf16(s, false);
    }
    return out.Take();
}

Bytes DialogTemplateBytes(const DialogBytes& d) {
    ByteSink out;
    const uint16_t count =
        static_cast<uint16_t>(d.countOverride >= 0 ? d.countOverride : static_cast<int32_t>(d.items.size()));
    if (d.extended) {
        out.U16(1);
        out.U16(0xFFFF);
        out.U32(d.helpId);
        out.U32(d.exStyle);
        out.U32(d.style);
    } else {
        // The classic form puts style before exStyle, the reverse of the extended one; items
        // follow the same rule.
        out.U32(d.style);
        out.U32(d.exStyle);
    }
    out.U16(count);
    out.I16(d.x);
    out.I16(d.y);
    out.I16(d.width);
    out.I16(d.height);
    Name(out, d.menu);
    Name(out, d.windowClass);
    out.Utf16(d.caption, true);
    if (d.style & 0x40) {
        out.U16(d.pointSize);
        if (d.extended) {
            out.U16(d.weight);
            out.U8(d.italic);
            out.U8(d.charset);
        }
        out.Utf16(d.face, true);
    }
    for (const auto& item : d.items) {
        // Names and creation data vary in length, so padding comes before each item and none
        // follows the last.
        out.AlignTo(4);
        if (d.extended) {
            out.U32(item.helpId);
            out.U32(item.exStyle);
            out.U32(item.style);
        } else {
            out.U32(item.style);
            out.U32(item.exStyle);
        }
        out.I16(item.x);
        out.I16(item.y);
        out.I16(item.width);
        out.I16(item.height);
        if (d.extended)
            out.U32(item.id);
        else
            out.U16(static_cast<uint16_t>(item.id));
        Name(out, item.windowClass);
        Name(out, item.title);
        out.U16(static_cast<uint16_t>(item.creationData.size()));
        out.Append(item.creationData);
    }
    return out.Take();
}

Bytes MenuTemplateBytes(const std::vector<MenuItemBytes>& items, uint16_t offset) {
    ByteSink out;
    out.U16(0);
    out.U16(offset);
    // Items therefore start at 4 + offset: an offset of 4 puts the first at byte 8.
    out.Zeros(offset);
    MenuLevel(out, items);
    return out.Take();
}

} // namespace quillwriters
