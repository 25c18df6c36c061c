// Resources in their standard byte forms, written from the formats alone:
// string blocks, dialog templates (classic and extended) and standard menu
// templates. Every field is given, so that damaged and foreign resources can
// be made as easily as good ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// A string block: each string as a u16 count and its units, no terminator.
Bytes StringBlock(const std::vector<std::u16string>& strings);

// A menu, class or title of a dialog template: an 0xFFFF ordinal or a text.
struct ResourceName {
    bool ordinal = false;
    uint16_t number = 0;
    std::u16string text;
};
inline ResourceName Ordinal(uint16_t n) { return {true, n, {}}; }
inline ResourceName Named(std::u16string text) { return {false, 0, std::move(text)}; }

struct DialogItemBytes {
    uint32_t style = 0x50000000; // WS_CHILD | WS_VISIBLE
    uint32_t exStyle = 0;
    uint32_t helpId = 0;         // extended form only
    int16_t x = 0, y = 0, width = 0, height = 0;
    uint32_t id = 0;             // a u16 in the classic form
    ResourceName windowClass;
    ResourceName title;
    Bytes creationData;
};

struct DialogBytes {
    bool extended = false;
    uint32_t style = 0;          // the font is written when it has DS_SETFONT (0x40)
    uint32_t exStyle = 0;
    uint32_t helpId = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    ResourceName menu = Named(u"");
    ResourceName windowClass = Named(u"");
    std::u16string caption;
    uint16_t pointSize = 0;
    uint16_t weight = 400;       // extended form only
    uint8_t italic = 0, charset = 1;
    std::u16string face;
    std::vector<DialogItemBytes> items;
    // The item count written; the number of items when negative.
    int32_t countOverride = -1;
};
// The template, each item at a multiple of 4 bytes from its start.
Bytes DialogTemplateBytes(const DialogBytes& dialog);

// One item of a standard menu; a pop-up (flags with 0x10) has items and no id.
// The writer marks the last item of each level with MF_END (0x80).
struct MenuItemBytes {
    uint16_t flags = 0;
    uint16_t id = 0;
    std::u16string text;
    std::vector<MenuItemBytes> items;
};
// A standard menu template (version 0) with `offset` zero bytes of header
// after its first four.
Bytes MenuTemplateBytes(const std::vector<MenuItemBytes>& items, uint16_t offset = 0);

} // namespace quillwriters
