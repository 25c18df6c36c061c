// Drawing of dialog parts, shared by the dialog boxes' controls and the file
// dialog: flat fills, raised and sunken edges, labels, buttons, fields,
// group boxes and icons, in the system colours (not for use above platform/).
#pragma once

#include <string_view>

#include "platform/base/geometry.h"
#include "platform/draw/draw.h"
#include "platform/draw/icons.h"

namespace plat::detail {

void FillArea(DC* dc, const Rect& r, Colour colour);
// A one-pixel edge: top and left in one colour, bottom and right in the other.
void DrawEdgeLines(DC* dc, const Rect& r, Colour topLeft, Colour bottomRight);
// Text from the top-left corner (2 pixels in), clipped to the rectangle.
void DrawLabelText(DC* dc, const Rect& r, std::u16string_view text, Colour colour);
// A template's label (2 pixels in, wrapped): '&' underlines the next letter.
void DrawMnemonicLabel(DC* dc, const Rect& r, std::u16string_view text, Colour colour);
// A white field with a sunken edge and its text.
void DrawField(DC* dc, const Rect& r, std::u16string_view text);
// A raised button with its text centred; pressed: sunken; framed: the black
// outline of the default button; focused: the dotted focus rectangle.
void DrawPushButton(DC* dc, const Rect& r, std::u16string_view text, bool pressed = false, bool framed = false,
                    bool focused = false, bool enabled = true);
// A drop-down list's closed box: a white field with a sunken edge, the chosen
// entry's text and the arrow button at its right; focused: the text
// highlighted in the selection's colours within a dotted focus rectangle.
void DrawDropDownList(DC* dc, const Rect& r, std::u16string_view text, bool focused);
// An etched frame with its title on the top line ('&' underlines the next
// letter); lineHeight: the font's.
void DrawGroupFrame(DC* dc, const Rect& r, std::u16string_view title, int32_t lineHeight);
// An icon's image at (x, y), its masked pixels left alone.
void DrawIconImage(DC* dc, const Icon* icon, int32_t x, int32_t y);

} // namespace plat::detail
