// The single-line entry field of the dialog controls ("Edit"): a caret moved
// by the arrow keys, Home and End (Ctrl: by words), a selection made with
// Shift and those keys, a mouse drag or a double click on a word, Delete and
// Backspace, cut, copy and paste (Ctrl+X, C, V; Shift+Delete, Ctrl+Insert,
// Shift+Insert) through the clipboard, Ctrl+A to select all, and the text
// scrolled sideways to keep the caret in view. It works on whole characters:
// a pair of surrogates is never split by the caret, a deletion or the
// character limit (counted in UTF-16 units). The text is the window's text.
// Not for use above platform/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/draw/draw.h"
#include "platform/window/window.h"

namespace plat::detail {

inline constexpr uint32_t kLargestEditLimit = 0x7FFFFFFE;

struct EditField {
    size_t caret = 0;          // units before the caret
    size_t anchor = 0;         // the selection's other end (== caret: none)
    int32_t scroll = 0;        // pixels of the text hidden at the left
    char16_t pendingHigh = 0;  // a typed high surrogate waiting for its low one
    bool selecting = false;    // a drag of the left button
    uint32_t limit = kLargestEditLimit;
};

// Handles a message of the field (the keys, characters, mouse, focus, text
// and edit messages); false for a message it leaves to the control.
bool EditFieldMessage(WindowHandle window, EditField& field, FontHandle font, uint32_t message, uintptr_t wParam,
                      intptr_t lParam, intptr_t* result);
// Draws the field into the client rectangle: its sunken frame, its text
// (stars with itemstyle::EditPassword), the selection highlighted and the
// caret while it has the focus.
void PaintEditField(DC* dc, WindowHandle window, const EditField& field, FontHandle font);

} // namespace plat::detail
