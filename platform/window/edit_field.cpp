/*
 * Runs a one-line text entry field: it turns window messages into edits, caret moves and clipboard
 * actions, and paints the result. The text lives in the window and is read afresh by each step,
 * while EditField holds the caret, the selection's other end (anchor), the scroll offset, a
 * half-typed surrogate pair and the length limit. EditFieldMessage takes the messages; edits to
 * part of the text go through Replace, and caret moves mostly through MoveCaret, both of which
 * scroll the caret into view and ask for a repaint. Measure gives the pixel offsets that
 * scrolling, mouse hits and painting share. Positions count UTF-16 units, and helpers such as
 * Snap, Previous and Next keep them off the middle of a pair.
 */
#include "platform/window/edit_field.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/fonts.h"
#include "platform/window/clipboard.h"
#include "platform/window/dialog_draw.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_input.h"

namespace plat::detail {

namespace {

// The text starts this far inside the client area, on each side.
constexpr int32_t kMargin = 2;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Whether position i lies between the two halves of a pair.
bool InsidePair(std::u16string_view t, size_t i) { return i > 0 && i < t.size() && IsHigh(t[i - 1]) && IsLow(t[i]); }

// The position of a whole character at or before i.
size_t Snap(std::u16string_view t, size_t i) {
    // A position kept from a longer text may lie past the end, so it is pulled back before the
    // pair test.
    i = std::min(i, t.size());
    return InsidePair(t, i) ? i - 1 : i;
}
size_t Previous(std::u16string_view t, size_t i) {
    if (i == 0) return 0;
    // With a pair in units 3 and 4, going back from 5 gives 3. The caller passes a snapped
    // position: from 4, inside the pair, this would step back one unit only.
    return InsidePair(t, i - 1) ? i - 2 : i - 1;
}
size_t Next(std::u16string_view t, size_t i) {
    if (i >= t.size()) return t.size();
    return InsidePair(t, i + 1) ? i + 2 : i + 1;
}
// Ctrl+Left: the start of the word before; Ctrl+Right: the start of the next.
size_t WordBefore(std::u16string_view t, size_t i) {
    while (i > 0 && IsBlank(t[i - 1])) --i;
    while (i > 0 && !IsBlank(t[i - 1])) --i;
    return Snap(t, i);
}
size_t WordAfter(std::u16string_view t, size_t i) {
    while (i < t.size() && !IsBlank(t[i])) ++i;
    while (i < t.size() && IsBlank(t[i])) ++i;
    return i;
}

bool Password(WindowHandle window) { return (GetWindowStyle(window) & itemstyle::EditPassword) != 0; }

// The x of each position of the text from the text's start (a position
// inside a pair gets its character's start), and what is drawn: the text, or
// a star for each character of a password.
struct Line {
    // A password's pair is one star here but still two entries in x, so x is indexed by positions
    // of the text, not of shown.
    std::u16string shown;
    std::vector<int32_t> x;
};

Line Measure(std::u16string_view t, FontHandle font, bool password) {
    Line line;
    // One entry more than the text has units: the last is the whole width, and an empty text still
    // has x[0] = 0, so back() is valid.
    line.x.assign(t.size() + 1, 0);
    int32_t star = 0;
    if (password) GetGlyphAdvance(font, u'*', &star);
    int32_t at = 0;
    for (size_t i = 0; i < t.size();) {
        const bool pair = i + 1 < t.size() && IsHigh(t[i]) && IsLow(t[i + 1]);
        // A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A lone half is measured as it stands.
        const char32_t cp = pair ? 0x10000 + ((char32_t{t[i]} - 0xD800) << 10) + (t[i + 1] - 0xDC00) : t[i];
        int32_t advance = star;
        if (!password && !GetGlyphAdvance(font, cp, &advance)) advance = 0;
        if (password) line.shown += u'*';
        else line.shown.append(t.substr(i, pair ? 2 : 1));
        line.x[i] = at;
        if (pair) line.x[i + 1] = at;
        at += advance;
        i += pair ? 2 : 1;
        // Writes the offset after the character, which the next round repeats as its start; after
        // the last character this fills the extra end entry.
        line.x[i] = at;
    }
    return line;
}

int32_t Room(WindowHandle window) {
    Rect r;
    GetClientRect(window, &r);
    // A client area 100 wide leaves 96. The floor of 1 keeps the scroll sums usable in a field
    // narrower than its margins.
    return std::max(1, r.Width() - 2 * kMargin);
}

// Scrolls the text so that the caret shows, by a quarter of the field at a
// time, and never further than the text's end needs.
void KeepCaretInView(WindowHandle window, EditField& f, FontHandle font) {
    const std::u16string t = GetWindowText(window);
    const Line line = Measure(t, font, Password(window));
    // The caret is limited to the text's end here because x has no entry beyond it.
    const int32_t room = Room(window), caret = line.x[std::min(f.caret, t.size())];
    // With room 100, scroll 0 and the caret at 150, scroll becomes 150 - 100 + 1 + 25 = 76, so the
    // caret lands at 74 with a quarter of the field free after it.
    if (caret - f.scroll > room - 1) f.scroll = caret - room + 1 + room / 4;
    else if (caret < f.scroll) f.scroll = caret - room / 4;
    // Stops the quarter step overshooting at either end. If the text above is only 150 wide, 76 is
    // cut to 51 and the caret sits on the last pixel, 99. Text that fits is not scrolled at all.
    f.scroll = std::clamp(f.scroll, 0, std::max(0, line.x.back() - room + 1));
}

// No background erase is asked for, since PaintEditField fills the whole client area itself.
void Changed(WindowHandle window) { InvalidateRect(window, nullptr, false); }

// The position nearest to the client x.
size_t PositionAt(WindowHandle window, const EditField& f, FontHandle font, int32_t clientX) {
    const std::u16string t = GetWindowText(window);
    const Line line = Measure(t, font, Password(window));
    const int32_t x = clientX - kMargin + f.scroll;
    for (size_t i = 0; i < t.size(); i = Next(t, i)) {
        const size_t next = Next(t, i);
        // The middle of a character decides: for one spanning 10 to 18, x = 13 gives the position
        // before it and x = 14 moves on to the next. Stepping with Next never yields the inside of
        // a pair.
        if (x < (line.x[i] + line.x[next]) / 2) return i;
    }
    return t.size();
}

// With extend the anchor stays behind, so the selection runs from it to the new caret; otherwise
// both meet and the selection is gone.
void MoveCaret(WindowHandle window, EditField& f, FontHandle font, size_t to, bool extend) {
    f.caret = to;
    if (!extend) f.anchor = to;
    KeepCaretInView(window, f, font);
    Changed(window);
}

// The text kept as the window's, without the control's own text handling
// (which puts the caret back at the start).
void Store(WindowHandle window, const std::u16string& text) {
    DefWindowProc(window, msg::SetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

// Puts `insert` in place of the selection, as much of it as the limit leaves
// room for, in whole characters; false when nothing changed.
bool Replace(WindowHandle window, EditField& f, FontHandle font, std::u16string_view insert) {
    std::u16string t = GetWindowText(window);
    const size_t from = std::min({f.caret, f.anchor, t.size()}), to = std::min(std::max(f.caret, f.anchor), t.size());
    const size_t kept = t.size() - (to - from);
    // The text may already be longer than a limit set later, and the unsigned subtraction would
    // then wrap to a huge room.
    const size_t room = f.limit > kept ? f.limit - kept : 0;
    // With limit 10, 8 units of text and 3 of them selected, 5 are kept and 5 fit. A longer insert
    // is cut to 5, or to 4 if the cut would split a pair.
    if (insert.size() > room) insert = insert.substr(0, Snap(insert, room));
    if (from == to && insert.empty()) return false;
    t.replace(from, to - from, insert);
    Store(window, t);
    f.caret = f.anchor = from + insert.size();
    KeepCaretInView(window, f, font);
    Changed(window);
    return true;
}

std::u16string Selected(WindowHandle window, const EditField& f) {
    const std::u16string t = GetWindowText(window);
    const size_t from = std::min({f.caret, f.anchor, t.size()}), to = std::min(std::max(f.caret, f.anchor), t.size());
    return t.substr(from, to - from);
}

// A password is neither copied nor cut.
void Copy(WindowHandle window, const EditField& f) {
    const std::u16string s = Selected(window, f);
    if (!s.empty() && !Password(window)) SetClipboardText(s);
}
void Cut(WindowHandle window, EditField& f, FontHandle font) {
    // The password test has to come before Copy: Copy would merely skip the clipboard, and Replace
    // would then still delete the text.
    if (Password(window) || f.caret == f.anchor) return;
    Copy(window, f);
    Replace(window, f, font, u"");
}
// The clipboard's first line: the field has one.
void Paste(WindowHandle window, EditField& f, FontHandle font) {
    std::u16string text;
    if (!GetClipboardText(&text)) return;
    // Without a line break the search gives npos and the whole text is taken. A clipboard text
    // that begins with a break leaves nothing to insert, and the selection then stays.
    text = text.substr(0, text.find_first_of(u"\r\n"));
    if (!text.empty()) Replace(window, f, font, text);
}

// Deletes the selection, or else the character after (forward) or before the caret.
void Delete(WindowHandle window, EditField& f, FontHandle font, bool forward) {
    // With nothing selected, the neighbouring character is made the selection and Replace erases
    // it. At the text's start or end the anchor equals the caret, so Replace changes nothing.
    if (f.caret == f.anchor) {
        const std::u16string t = GetWindowText(window);
        f.caret = Snap(t, f.caret);
        f.anchor = forward ? Next(t, f.caret) : Previous(t, f.caret);
    }
    Replace(window, f, font, u"");
}

void Key(WindowHandle window, EditField& f, FontHandle font, uint32_t key) {
    const bool shift = GetKeyState(vk::Shift) < 0, control = GetKeyState(vk::Control) < 0;
    const std::u16string t = GetWindowText(window);
    // Both ends are snapped once here, so the moves below start from whole characters.
    const size_t caret = Snap(t, f.caret), from = std::min(caret, Snap(t, f.anchor)),
                 to = std::max(caret, Snap(t, f.anchor));
    switch (key) {
    // A plain arrow with a selection drops it and goes to its edge: for 2 to 5, Left goes to 2 and
    // Right to 5. With Shift the caret itself moves one character, and with Control it goes by
    // words from the caret.
    case vk::Left:
        if (control) MoveCaret(window, f, font, WordBefore(t, caret), shift);
        else MoveCaret(window, f, font, !shift && from != to ? from : Previous(t, caret), shift);
        break;
    case vk::Right:
        if (control) MoveCaret(window, f, font, WordAfter(t, caret), shift);
        else MoveCaret(window, f, font, !shift && from != to ? to : Next(t, caret), shift);
        break;
    case vk::Home: MoveCaret(window, f, font, 0, shift); break;
    case vk::End: MoveCaret(window, f, font, t.size(), shift); break;
    case vk::Delete:
        if (shift) Cut(window, f, font);
        else Delete(window, f, font, true);
        break;
    case vk::Back: Delete(window, f, font, false); break;
    case vk::Insert:
        if (control) Copy(window, f);
        else if (shift) Paste(window, f, font);
        break;
    default: break;
    }
}

// A typed character; a pair of surrogates comes as two, and goes in whole
// or not at all.
void Type(WindowHandle window, EditField& f, FontHandle font, uintptr_t c) {
    switch (c) {
    case 0x01: // Ctrl+A
        f.anchor = 0;
        MoveCaret(window, f, font, GetWindowText(window).size(), true);
        return;
    case 0x03: Copy(window, f); return;         // Ctrl+C
    case 0x16: Paste(window, f, font); return;  // Ctrl+V
    case 0x18: Cut(window, f, font); return;    // Ctrl+X
    default: break;
    }
    // Other control codes insert nothing; Backspace is dealt with in Key as a key press. They also
    // forget a waiting high half, so a later low half cannot join across them.
    if (c < 0x20 || c == 0x7F || c > 0xFFFF) {
        f.pendingHigh = 0;
        return;
    }
    const auto unit = static_cast<char16_t>(c);
    if (IsHigh(unit)) {
        f.pendingHigh = unit;
        return;
    }
    // The buffer holds the waiting half and the new unit; typed views just the second, or both
    // when a low half completes a pair. An ordinary character drops a waiting half.
    char16_t pair[2] = {f.pendingHigh, unit};
    std::u16string_view typed(pair + 1, 1);
    if (IsLow(unit)) {
        if (!f.pendingHigh) return; // half a character
        typed = std::u16string_view(pair, 2);
    }
    f.pendingHigh = 0;
    // A character with no room is refused whole; the selection stays.
    const std::u16string t = GetWindowText(window);
    const size_t selected = std::max(f.caret, f.anchor) - std::min(f.caret, f.anchor);
    // Replace alone would cut the insert to nothing and still delete the selection. With limit 10,
    // a full text and one unit selected, a typed pair needs 9 + 2 = 11, so it is refused here
    // first.
    if (t.size() - std::min(selected, t.size()) + typed.size() > f.limit) return;
    Replace(window, f, font, typed);
}

// In "ab cd" a hit at position 4 selects 3 to 5. A hit on a blank or at the text's end selects
// nothing and just places the caret.
void SelectWordAt(WindowHandle window, EditField& f, FontHandle font, int32_t x) {
    const std::u16string t = GetWindowText(window);
    size_t from = PositionAt(window, f, font, x), to = from;
    if (from < t.size() && !IsBlank(t[from])) {
        while (from > 0 && !IsBlank(t[from - 1])) --from;
        while (to < t.size() && !IsBlank(t[to])) ++to;
    }
    f.anchor = from;
    MoveCaret(window, f, font, to, true);
}

// The low 16 bits are signed: during a drag the pointer may be left of the window, and 0xFFF6 has
// to read as -10.
int32_t ClientX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }

} // namespace

// True means the message was dealt with and result holds the answer; false leaves it to the
// caller, with result at 0.
bool EditFieldMessage(WindowHandle window, EditField& f, FontHandle font, uint32_t message, uintptr_t wParam,
                      intptr_t lParam, intptr_t* result) {
    *result = 0;
    switch (message) {
    case msg::SetText:
        *result = DefWindowProc(window, message, wParam, lParam);
        // A new text invalidates the old positions, so all the state starts over except the limit.
        // Store avoids this branch by calling DefWindowProc directly.
        f = EditField{0, 0, 0, 0, false, f.limit};
        Changed(window);
        return true;
    case msg::SetFocus:
        // Coming to the field by the keyboard selects its text; a click then
        // puts the caret where it points.
        f.anchor = 0;
        MoveCaret(window, f, font, GetWindowText(window).size(), true);
        return true;
    case msg::KillFocus:
        f.pendingHigh = 0;
        f.selecting = false;
        Changed(window);
        return true;
    case msg::KeyDown: Key(window, f, font, static_cast<uint32_t>(wParam)); return true;
    case msg::Char: Type(window, f, font, wParam); return true;
    case msg::LButtonDown:
        SetFocus(window);
        // Handlers run by the change of focus may destroy this window, so it is checked before
        // being used again.
        if (!IsWindow(window)) return true;
        // Capture keeps mouse moves coming when the pointer leaves the field, which lets a drag
        // scroll and select beyond its edges.
        SetCapture(window);
        f.selecting = true;
        MoveCaret(window, f, font, PositionAt(window, f, font, ClientX(lParam)), (wParam & mk::Shift) != 0);
        return true;
    case msg::LButtonDoubleClick:
        SetFocus(window);
        if (IsWindow(window)) SelectWordAt(window, f, font, ClientX(lParam));
        return true;
    case msg::MouseMove:
        if (f.selecting) MoveCaret(window, f, font, PositionAt(window, f, font, ClientX(lParam)), true);
        return true;
    case msg::LButtonUp:
        f.selecting = false;
        if (GetCapture() == window) ReleaseCapture();
        return true;
    case msg::CaptureChanged: f.selecting = false; return true;
    case msg::EditLimitText:
        // Zero asks for the largest limit, and greater values are capped to it. A text already
        // longer is not shortened; it only refuses growth.
        f.limit = wParam ? static_cast<uint32_t>(std::min<uintptr_t>(wParam, kLargestEditLimit)) : kLargestEditLimit;
        return true;
    case msg::EditGetSel: {
        const size_t from = std::min(f.caret, f.anchor), to = std::max(f.caret, f.anchor);
        // The full positions go through the pointers, each of which may be null. The result packs
        // them in 16 bits each, 2 to 5 giving 0x00050002, or is -1 when the end does not fit.
        if (wParam) *reinterpret_cast<uint32_t*>(wParam) = static_cast<uint32_t>(from);
        if (lParam) *reinterpret_cast<uint32_t*>(lParam) = static_cast<uint32_t>(to);
        *result = to > 0xFFFF ? -1 : static_cast<intptr_t>(from | to << 16);
        return true;
    }
    case msg::EditSetSel: {
        const std::u16string t = GetWindowText(window);
        const auto start = static_cast<int32_t>(wParam), end = static_cast<int32_t>(lParam);
        // A start of -1 drops the selection where the caret is. Otherwise a negative end means the
        // text's end, so 0 and -1 select everything. Start may exceed end: 5 and 2 put the anchor
        // at 5 and the caret at 2.
        if (start == -1) {
            f.anchor = f.caret;
        } else {
            f.anchor = Snap(t, static_cast<size_t>(std::max(start, 0)));
            f.caret = end < 0 ? t.size() : Snap(t, static_cast<size_t>(end));
        }
        KeepCaretInView(window, f, font);
        Changed(window);
        return true;
    }
    case msg::EditReplaceSel: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        const std::u16string t = GetWindowText(window);
        // Unsnapped ends could leave half a pair in the text. A null text deletes the selection,
        // and one too long is cut to the limit rather than refused.
        f.caret = Snap(t, f.caret);
        f.anchor = Snap(t, f.anchor);
        Replace(window, f, font, text ? std::u16string_view(text) : std::u16string_view());
        return true;
    }
    case msg::EditPosFromChar: {
        const std::u16string t = GetWindowText(window);
        // The position just after the last character is allowed, since Measure has an offset for
        // it.
        if (wParam > t.size()) {
            *result = -1;
            return true;
        }
        const Line line = Measure(t, font, Password(window));
        // Scrolled-off text gives a negative x, which the 16-bit mask below keeps as a signed low
        // word.
        const int32_t x = kMargin + line.x[wParam] - f.scroll;
        *result = static_cast<intptr_t>(static_cast<uint32_t>(x & 0xFFFF) | static_cast<uint32_t>(kMargin) << 16);
        return true;
    }
    case msg::Cut: Cut(window, f, font); return true;
    case msg::Copy: Copy(window, f); return true;
    case msg::Paste: Paste(window, f, font); return true;
    case msg::Clear:
        // Unlike the Delete key, this erases nothing when there is no selection.
        if (f.caret != f.anchor) Replace(window, f, font, u"");
        return true;
    default: return false;
    }
}

void PaintEditField(DC* dc, WindowHandle window, const EditField& f, FontHandle font) {
    Rect r;
    GetClientRect(window, &r);
    FillArea(dc, r, SystemColour(kSysWindow));
    DrawEdgeLines(dc, r, SystemColour(kSysButtonShadow), SystemColour(kSysButtonHighlight));
    const std::u16string t = GetWindowText(window);
    const Line line = Measure(t, font, Password(window));
    // Scrolled text starts left of the field, so the clip keeps it out of the margins and off the
    // edge lines.
    const Rect clip{r.left + kMargin, r.top + 1, r.right - kMargin, r.bottom - 1};
    const int32_t x0 = r.left + kMargin - f.scroll, y0 = r.top + kMargin;
    SetTextColour(dc, SystemColour(IsWindowEnabled(window) ? kSysWindowText : kSysGreyText));
    DrawTextAt(dc, x0, y0, kTextOutClipped, &clip, line.shown);
    // Without the focus neither selection nor caret is drawn, though both are kept.
    if (GetFocus() != window) return;
    TextMetrics metrics;
    const int32_t height = GetTextMetrics(dc, &metrics) ? metrics.height : r.Height() - 2 * kMargin;
    const size_t from = std::min({f.caret, f.anchor, t.size()}), to = std::min(std::max(f.caret, f.anchor), t.size());
    if (from != to) {
        // The selection in the highlight colours; the shown text maps
        // position for position onto the measured one.
        Rect band{x0 + line.x[from], y0, x0 + line.x[to], y0 + height};
        band = {std::max(band.left, clip.left), std::max(band.top, clip.top), std::min(band.right, clip.right),
                std::min(band.bottom, clip.bottom)};
        if (band.left < band.right && band.top < band.bottom) {
            FillArea(dc, band, SystemColour(kSysHighlight));
            SetTextColour(dc, SystemColour(kSysHighlightText));
            // The whole line is drawn again from the same origin, clipped to the band, so the
            // highlighted glyphs fall exactly on those beneath.
            DrawTextAt(dc, x0, y0, kTextOutClipped, &band, line.shown);
        }
    }
    // KeepCaretInView holds the caret within 0 to room - 1 of the margin: in a client area 100
    // wide that is at most x = 97, inside the clip's right edge of 98.
    const int32_t x = x0 + line.x[std::min(f.caret, t.size())];
    if (x >= clip.left && x < clip.right)
        FillArea(dc, {x, y0, x + 1, std::min(y0 + height, clip.bottom)}, SystemColour(kSysWindowText));
}

} // namespace plat::detail
