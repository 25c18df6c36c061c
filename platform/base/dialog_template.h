// Dialog templates in their byte form, classic and extended, and the records
// of resources.h: one writer and one bounded reader.
//
// Item kinds travel as window classes and styles: the button class (0x80)
// with its type in the low four style bits (push 0, default 1, check box 3,
// group box 7, radio button 9: the check box and radio button that check
// themselves), the edit class (0x81), the static class (0x82) with its type
// in the low five bits (texts 0-2, 0xB, 0xC; icon 3; etched frame 0x12), and
// by class names of ours the trackbar ("QuillTrackbar"), the up-down
// ("QuillUpDown") and the area a host fills with controls of its own
// ("QuillPlaceholder"). A record's item style bits go into the low word with
// its group and Tab-stop bits (WS_GROUP, WS_TABSTOP), visible is WS_VISIBLE
// and every item is WS_CHILD. A template has a font (DS_SETFONT) when its
// record has a face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/resources.h"

namespace plat {

namespace dialogbytes {
constexpr uint32_t SetFont = 0x40;       // DS_SETFONT
constexpr uint32_t Child = 0x40000000;   // WS_CHILD
constexpr uint32_t Visible = 0x10000000; // WS_VISIBLE
constexpr uint32_t Group = 0x00020000;   // WS_GROUP: the first control of a group
constexpr uint32_t TabStop = 0x00010000; // WS_TABSTOP
// The item style bits a record keeps: the low word, the group and the Tab stop.
constexpr uint32_t ItemStyleBits = 0xFFFF | Group | TabStop;
constexpr uint16_t ButtonClass = 0x80;
constexpr uint16_t EditClass = 0x81;
constexpr uint16_t StaticClass = 0x82;
inline constexpr char16_t kPlaceholderClass[] = u"QuillPlaceholder";
inline constexpr char16_t kTrackbarClass[] = u"QuillTrackbar";
inline constexpr char16_t kUpDownClass[] = u"QuillUpDown";
} // namespace dialogbytes

// A record read from bytes, owning its items and texts.
struct OwnedDialogTemplate {
    OwnedDialogTemplate() = default;
    OwnedDialogTemplate(const OwnedDialogTemplate&) = delete;
    OwnedDialogTemplate& operator=(const OwnedDialogTemplate&) = delete;

    DialogTemplate record{};
    std::vector<DialogItemTemplate> items;
    std::deque<std::u16string> texts; // stable addresses for the record's pointers
};

// The template's bytes, classic or extended; empty when the record cannot be
// written (more than 65535 items, a kind without a class).
std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& dialog, bool extended = false);

// Reads a template of either form; every count, offset and terminator is
// checked against the size. Null for damaged bytes or an item of a class or
// button type the box has no control for. The record takes `id`; an empty
// caption or item title, or an ordinal title, reads as null.
std::unique_ptr<OwnedDialogTemplate> ReadDialogTemplate(const uint8_t* data, size_t size, uint32_t id);

} // namespace plat
