/*
 * Paints dialog parts onto the caller's device context, back to front: a fill for the background,
 * one-pixel edges over it, then text, then the focus rectangle. The larger parts are built from
 * FillArea and DrawEdgeLines with different system colours, so a change to either shows in fields,
 * lists, buttons and group frames alike. Nothing is kept between calls. Edges are drawn inside the
 * given rectangle, whose right and bottom count as one past the last pixel.
 */
#include "platform/window/dialog_draw.h"

#include <algorithm>

namespace plat::detail {

void FillArea(DC* dc, const Rect& r, Colour colour) {
    Brush* brush = NewSolidBrush(colour);
    FillRectWith(dc, r, brush);
    DeleteBrush(brush);
}

void DrawEdgeLines(DC* dc, const Rect& r, Colour topLeft, Colour bottomRight) {
    Pen* light = NewPen(0, 1, topLeft);
    Pen* dark = NewPen(0, 1, bottomRight);
    // The previous pen is kept so that it can be put back below; neither new pen is then still
    // selected when it is deleted.
    Pen* old = Select(dc, light);
    // One continuous path from the bottom-left corner, clockwise. Changing the pen does not move
    // the current position, so the second colour carries on from the top-right corner without
    // another MoveTo.
    MoveTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    Select(dc, dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    Select(dc, old);
    DeletePen(light);
    DeletePen(dark);
}

void DrawLabelText(DC* dc, const Rect& r, std::u16string_view text, Colour colour) {
    SetTextColour(dc, colour);
    DrawTextAt(dc, r.left + 2, r.top + 2, kTextOutClipped, &r, text);
}

void DrawField(DC* dc, const Rect& r, std::u16string_view text) {
    FillArea(dc, r, SystemColour(kSysWindow));
    DrawEdgeLines(dc, r, SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
    DrawLabelText(dc, r, text, SystemColour(kSysWindowText));
}

void DrawDropDownList(DC* dc, const Rect& r, std::u16string_view text, bool focused) {
    FillArea(dc, r, SystemColour(kSysWindow));
    DrawEdgeLines(dc, r, SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
    // The arrow button is a square just inside the edge: a 100 by 20 box gives side 18 and a
    // button from (81, 1) to (99, 19). A box less than two pixels high gets side 0, not a negative
    // one.
    const int32_t side = std::max<int32_t>(r.Height() - 2, 0);
    const Rect arrow{r.right - 1 - side, r.top + 1, r.right - 1, r.bottom - 1};
    FillArea(dc, arrow, SystemColour(kSysButtonFace));
    DrawEdgeLines(dc, arrow, SystemColour(kSysButtonHighlight), SystemColour(kSysDarkShadow));
    // The arrow: a small triangle pointing down, in rows that narrow.
    Pen* pen = NewPen(0, 1, SystemColour(kSysButtonText));
    Pen* old = Select(dc, pen);
    const int32_t cx = (arrow.left + arrow.right) / 2, top = (arrow.top + arrow.bottom) / 2 - 2;
    for (int32_t i = 0; i < 4; ++i) {
        // Each row starts one pixel further right and ends one further left: the spans run from cx
        // - 3 to cx + 4, then shrink by two a row to cx to cx + 1.
        MoveTo(dc, cx - 3 + i, top + i);
        LineTo(dc, cx + 4 - i, top + i);
    }
    Select(dc, old);
    DeletePen(pen);
    const Rect textArea{r.left + 2, r.top + 2, arrow.left - 1, r.bottom - 2};
    if (focused) FillArea(dc, textArea, SystemColour(kSysHighlight));
    SetTextColour(dc, SystemColour(focused ? kSysHighlightText : kSysWindowText));
    DrawTextAt(dc, textArea.left + 1, textArea.top, kTextOutClipped, &textArea, text);
    if (focused) DrawFocusRect(dc, textArea);
}

void DrawPushButton(DC* dc, const Rect& r, std::u16string_view text, bool pressed, bool framed, bool focused,
                    bool enabled) {
    FillArea(dc, r, SystemColour(kSysButtonFace));
    Rect face = r;
    if (framed) {
        DrawEdgeLines(dc, face, SystemColour(kSysDarkShadow), SystemColour(kSysDarkShadow));
        // The outline takes the outermost pixel, so the edge, text and focus rectangle that follow
        // work from a face one pixel smaller on each side.
        face = {face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    }
    if (pressed) {
        DrawEdgeLines(dc, face, SystemColour(kSysButtonShadow), SystemColour(kSysButtonShadow));
    } else {
        DrawEdgeLines(dc, face, SystemColour(kSysButtonHighlight), SystemColour(kSysDarkShadow));
    }
    SetTextColour(dc, SystemColour(enabled ? kSysButtonText : kSysGreyText));
    Rect inner = face;
    // Shifts the text one pixel right and down without resizing its box; the focus rectangle is
    // placed from face and stays put.
    if (pressed) inner = {inner.left + 1, inner.top + 1, inner.right + 1, inner.bottom + 1};
    DrawTextBox(dc, text, &inner, kTextCentre | kTextVCentre | kTextSingleLine);
    if (focused) DrawFocusRect(dc, {face.left + 3, face.top + 3, face.right - 3, face.bottom - 3});
}

void DrawGroupFrame(DC* dc, const Rect& r, std::u16string_view title, int32_t lineHeight) {
    // The top line runs at half the line height, level with the middle of the title.
    DrawEdgeLines(dc, {r.left, r.top + lineHeight / 2, r.right, r.bottom}, SystemColour(kSysButtonShadow),
                  SystemColour(kSysButtonHighlight));
    if (title.empty()) return;
    // The title underlines its mnemonic ('&' before the letter).
    Rect extent{0, 0, 0, 0};
    // Only measures: the title's size lands in extent and nothing is drawn.
    DrawTextBox(dc, title, &extent, kTextCalcRect | kTextSingleLine);
    // Wipes the frame line behind the title, so it must come after the frame and before the text.
    // A title 40 wide clears from 6 to 50 and is drawn from 8, leaving two pixels free on both
    // sides.
    FillArea(dc, {r.left + 6, r.top, r.left + 10 + extent.Width(), r.top + lineHeight}, SystemColour(kSysButtonFace));
    SetTextColour(dc, SystemColour(kSysButtonText));
    Rect text{r.left + 8, r.top, r.right, r.top + lineHeight};
    DrawTextBox(dc, title, &text, kTextSingleLine);
}

void DrawMnemonicLabel(DC* dc, const Rect& r, std::u16string_view text, Colour colour) {
    SetTextColour(dc, colour);
    Rect inner{r.left + 2, r.top + 2, r.right, r.bottom};
    DrawTextBox(dc, text, &inner, kTextWordBreak);
}

void DrawIconImage(DC* dc, const Icon* icon, int32_t x, int32_t y) {
    IconImage image;
    if (!GetIconImage(icon, &image)) return;
    // Mask rows are padded to whole 16-bit words: a width of 20 takes 4 bytes a row. The colours
    // have one entry per pixel and no padding.
    const int32_t maskPitch = (image.width + 15) / 16 * 2;
    for (int32_t row = 0; row < image.height; ++row)
        for (int32_t col = 0; col < image.width; ++col) {
            const uint8_t bits = image.mask[static_cast<size_t>(row * maskPitch + col / 8)];
            // The highest bit is the leftmost pixel, so column 10 is bit 0x20 of the row's second
            // byte. A set bit leaves the pixel as it was.
            if (bits & (0x80 >> (col % 8))) continue;
            SetPixelColour(dc, x + col, y + row, image.colours[static_cast<size_t>(row * image.width + col)]);
        }
}

} // namespace plat::detail
