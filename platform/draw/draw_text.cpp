// Text: measuring, laying out in a rectangle and drawing with a font.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/draw/draw_internal.h"

namespace plat {

using namespace detail;

namespace {

// One character of laid-out text.
struct Glyph {
    char32_t code;
    bool underline; // marked by a prefix '&'
};
using GlyphRun = std::vector<Glyph>;

// NextCodePoint moves i on itself, so the loop has no step of its own. A surrogate pair becomes
// one Glyph, which is why text.size() is enough room to reserve.
GlyphRun Decode(std::u16string_view text) {
    GlyphRun out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(Glyph{NextCodePoint(text, i), false});
    return out;
}

// '&x' underlines x, "&&" is '&', a last lone '&' goes.
GlyphRun ApplyPrefixes(const GlyphRun& in) {
    GlyphRun out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i].code != U'&') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size()) break;
        ++i;
        // The character after a '&' is taken whatever it is, so "&&&x" gives a plain '&' and then
        // an underlined x.
        out.push_back(Glyph{in[i].code, in[i].code != U'&'});
    }
    return out;
}

// Measures and draws runs with one font.
class Typesetter {
public:
    // A null dc or font is passed down as a null handle, which the font functions take as the
    // default font. When metrics fail, the lines are not asked for and Ok() stays false.
    explicit Typesetter(const DC* dc) : font_(dc ? dc->font : nullptr) {
        ok_ = GetFontMetrics(font_, &metrics_) && GetFontLines(font_, &lines_);
    }
    bool Ok() const { return ok_; }
    const TextMetrics& Metrics() const { return metrics_; }
    const FontLines& Lines() const { return lines_; }

    // Without a positive value here a tab goes to the font like other characters, and as a control
    // character it has no width there.
    void SetTabs(int32_t tabPixels) { tabPixels_ = std::max(0, tabPixels); }

    // x is the distance from the start of the line, because a tab reaches to the next stop. With
    // stops every 40 pixels, x = 50 gives 30 and x = 40 gives a full 40. A character that cannot
    // be loaded counts as zero wide.
    int32_t Advance(char32_t c, int32_t x) {
        if (c == U'\t' && tabPixels_ > 0) return (x / tabPixels_ + 1) * tabPixels_ - x;
        int32_t advance = 0;
        return GetGlyphAdvance(font_, c, &advance) ? advance : 0;
    }

    // Positions start at 0 at `from`, so tab stops count from the line's start and not from the
    // run's. The last advance may step past kCoordLimit, hence the cap on return.
    int32_t Width(const GlyphRun& run, size_t from, size_t to) {
        int32_t x = 0;
        for (size_t i = from; i < to && x < kCoordLimit; ++i) x += Advance(run[i].code, x);
        return std::min<int32_t>(x, kCoordLimit);
    }

    // Draws the run with its top-left corner at (x, y) in device coordinates.
    void Draw(const Painter& p, const DC* dc, const GlyphRun& run, size_t from, size_t to, int32_t x, int32_t y) {
        // Both forms of the text colour are needed: BlendPixel takes both for partly covered
        // pixels, while the solid bars need only the raw value. The callers have already checked
        // dc for null.
        Colour colour = ResolveColour(dc, p.view, dc->textColour);
        uint32_t raw = ResolveRaw(dc, p.view, dc->textColour);
        Matcher matcher(p.view);
        int32_t baseline = y + metrics_.ascent;
        int32_t pen = 0;
        // The pen stops where Width stops: past that nothing is measured or
        // drawn, and its sums stay in range.
        for (size_t i = from; i < to && pen < kCoordLimit; ++i) {
            // The pen is passed just as Width passes its x, so drawn tabs land where they were
            // measured.
            int32_t advance = Advance(run[i].code, pen);
            // Only the part of the character the clip lets through is rendered.
            const Rect window{p.bounds.left - (x + pen), p.bounds.top - baseline, p.bounds.right - (x + pen),
                              p.bounds.bottom - baseline};
            GlyphImage g;
            if (run[i].code != U'\t' && GetGlyphPart(font_, run[i].code, window, &g, &part_) && g.coverage) {
                // g.top counts upwards from the baseline while y grows downwards: with the
                // baseline at 100 and a top of 12, the first row is 88.
                int32_t gx = x + pen + g.left, gy = baseline - g.top;
                for (int32_t row = 0; row < g.rows; ++row) {
                    int32_t py = gy + row;
                    // A character that the font keeps whole comes back whole whatever the window
                    // was, so its rows must still be tested here.
                    if (py < p.bounds.top || py >= p.bounds.bottom) continue;
                    const uint8_t* cov = g.coverage + static_cast<size_t>(row) * g.width;
                    for (int32_t col = 0; col < g.width; ++col)
                        if (cov[col]) BlendPixel(p, gx + col, py, colour, raw, cov[col], &matcher);
                }
            }
            if (run[i].underline) Bar(p, raw, x + pen, x + pen + advance, baseline + lines_.underlineOffset,
                                      lines_.underlineThickness);
            pen += advance;
        }
        // This is the same cap as in Width, so the bars below are as long as the measured text.
        pen = std::min<int32_t>(pen, kCoordLimit);
        if (metrics_.underlined) Bar(p, raw, x, x + pen, baseline + lines_.underlineOffset, lines_.underlineThickness);
        if (metrics_.struckOut) Bar(p, raw, x, x + pen, baseline + lines_.strikeOffset, lines_.strikeThickness);
    }

private:
    static void Bar(const Painter& p, uint32_t raw, int32_t x0, int32_t x1, int32_t y, int32_t thickness) {
        for (int32_t k = 0; k < thickness; ++k) PaintSpan(p, y + k, x0, x1, raw, kMixCopyPen);
    }

    FontHandle font_;
    std::vector<uint8_t> part_; // a large character's rendered part
    TextMetrics metrics_;
    FontLines lines_;
    bool ok_ = false;
    int32_t tabPixels_ = 0;
};

// A half-open range of indices into the run. The line break that ended the line lies outside it,
// and so do trailing spaces when wrapping. The width is Typesetter::Width's, tabs included.
struct Line {
    size_t from;
    size_t to;
    int32_t width;
};

bool IsBreak(char32_t c) { return c == U'\r' || c == U'\n'; }

// Splits text into lines: at line breaks (unless single line) and, with word
// break, wherever the next word would pass the width.
std::vector<Line> LayOut(Typesetter& t, const GlyphRun& run, uint32_t format, int32_t width) {
    std::vector<Line> lines;
    const bool single = format & kTextSingleLine;
    const bool wrap = (format & kTextWordBreak) && !single;
    size_t start = 0;
    // The test is <= so that a break at the very end still opens an empty last line: "a" followed
    // by a line feed gives two lines.
    while (start <= run.size()) {
        size_t end = start;
        while (end < run.size() && (single || !IsBreak(run[end].code))) ++end;
        // Paragraph [start, end).
        if (!wrap) {
            lines.push_back(Line{start, end, t.Width(run, start, end)});
        } else {
            size_t lineStart = start;
            while (true) {
                // Take words while they fit; a word that alone is too wide stays whole.
                size_t i = lineStart, lastFit = lineStart;
                // While this is false the next word is taken without measuring it. That keeps an
                // overlong word whole and also makes sure that each pass moves forward.
                bool any = false;
                while (i < end) {
                    size_t wordEnd = i;
                    while (wordEnd < end && run[wordEnd].code == U' ') ++wordEnd;
                    while (wordEnd < end && run[wordEnd].code != U' ') ++wordEnd;
                    // The width is measured again from the line's start because a tab's width
                    // depends on its position. With a width of 100, words of 40 and spaces of 10,
                    // two words take 90 and the third would reach 140, so the line ends after the
                    // second.
                    if (any && t.Width(run, lineStart, wordEnd) > width) break;
                    any = true;
                    lastFit = wordEnd;
                    i = wordEnd;
                }
                // Each step above ends on a word except at the paragraph's end, where trailing
                // spaces may have been taken in. They are cut so that they do not shift centred or
                // right-aligned text.
                size_t trimmed = lastFit;
                while (trimmed > lineStart && run[trimmed - 1].code == U' ') --trimmed;
                lines.push_back(Line{lineStart, trimmed, t.Width(run, lineStart, trimmed)});
                // The spaces at the wrap point belong to neither line, so the next one starts with
                // its word.
                size_t next = lastFit;
                while (next < end && run[next].code == U' ') ++next;
                if (next >= end) break;
                lineStart = next;
            }
        }
        if (end >= run.size()) break;
        // Skip the break (CR LF counts as one).
        start = end + 1;
        if (run[end].code == U'\r' && start < run.size() && run[start].code == U'\n') ++start;
    }
    return lines;
}

// Works on a copy, so the caller's Painter keeps its clip. Rectangles that vanish in the cut are
// dropped.
Painter ClippedTo(const Painter& p, const Rect& device) {
    Painter out = p;
    out.clip.clear();
    for (const Rect& r : p.clip) {
        Rect c = Intersect(r, device);
        if (!RectEmpty(c)) out.clip.push_back(c);
    }
    out.bounds = Intersect(p.bounds, device);
    // With no rectangle left the bounds are emptied too, so that loops over them do no work.
    if (out.clip.empty()) out.bounds = Rect{};
    return out;
}

// Only rows within the bounds are visited, so a very tall box costs no more than its visible part.
void FillBox(const Painter& p, const Rect& box, uint32_t raw) {
    for (int32_t y = std::max(box.top, p.bounds.top); y < std::min(box.bottom, p.bounds.bottom); ++y)
        PaintSpan(p, y, box.left, box.right, raw, kMixCopyPen);
}

} // namespace

// Decodes the text, resolves prefixes, lays out lines and then either reports their size or draws
// them. The result is the text's height, or 0 on failure or for an empty run. The rectangle is
// written only with kTextCalcRect.
int DrawTextBox(DC* dc, std::u16string_view text, Rect* rect, uint32_t format, TextBoxParams* params) {
    if (!dc || !rect) return 0;
    Typesetter t(dc);
    if (!t.Ok()) return 0;
    const TextMetrics& m = t.Metrics();
    const int32_t leftMargin = ClampCoord(params ? params->leftMargin : 0);
    const int32_t rightMargin = ClampCoord(params ? params->rightMargin : 0);
    // Clamping the edges and margins first keeps the sums below in range.
    const Rect box{ClampCoord(rect->left), ClampCoord(rect->top), ClampCoord(rect->right), ClampCoord(rect->bottom)};
    int32_t tabLength = params ? params->tabLength : 8;
    if (format & kTextTabStop) {
        // Bits 8-15 carry the tab length then, not flags.
        if (!params) tabLength = int32_t(format >> 8 & 0xFF);
        format &= ~0xFF00u;
    }
    if (tabLength <= 0) tabLength = 8;
    tabLength = std::min<int32_t>(tabLength, 1000);
    if (format & kTextExpandTabs) t.SetTabs(tabLength * m.averageCharWidth);
    // This counts UTF-16 units of the text as passed in, prefixes included, and is set whether or
    // not anything is drawn.
    if (params) params->lengthDrawn = static_cast<uint32_t>(text.size());

    GlyphRun run = Decode(text);
    // Prefixes go before layout, so that a removed '&' takes no width.
    if (!(format & kTextNoPrefix)) run = ApplyPrefixes(run);
    const int32_t lineHeight = m.height + ((format & kTextExternalLeading) ? m.externalLeading : 0);
    const int32_t left = box.left + leftMargin, right = box.right - rightMargin;

    // A text of one lone '&' also ends up here. The calculated rectangle shrinks to its top-left
    // corner, without margins.
    if (run.empty()) {
        if (format & kTextCalcRect) {
            rect->right = box.left;
            rect->bottom = box.top;
        }
        return 0;
    }
    // Margins wider than the box make this width negative, and wrapping then puts one word on each
    // line.
    std::vector<Line> lines = LayOut(t, run, format, right - left);
    // Many lines may reach past any coordinate: the height stops at the limit.
    const int32_t height = ClampCoord(int64_t{lineHeight} * static_cast<int64_t>(lines.size()));
    int32_t widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);

    // Only right and bottom change, and no Painter is needed. The margins are added back: left 10,
    // margins of 4 and 4 and a widest line of 100 give right 118.
    if (format & kTextCalcRect) {
        rect->right = box.left + leftMargin + widest + rightMargin;
        rect->bottom = box.top + height;
        return height;
    }

    int32_t top = box.top;
    const bool single = format & kTextSingleLine;
    // Vertical placement applies to single-line text only; several lines start at the box's top. A
    // 16 pixel line centred in a 20 pixel box starts 2 pixels down.
    if (single && (format & kTextVCentre))
        top = box.top + (box.bottom - box.top - lineHeight) / 2;
    else if (single && (format & kTextBottom))
        top = box.bottom - lineHeight;

    Painter p;
    if (!MakePainter(dc, &p)) return 0;
    const int32_t ox = dc->OffsetX(), oy = dc->OffsetY(); // sums with clamped values stay in range
    // The Painter works in device coordinates, so the box is shifted by the dc's offset first.
    if (!(format & kTextNoClip)) p = ClippedTo(p, Rect{box.left + ox, box.top + oy, box.right + ox, box.bottom + oy});
    uint32_t back = ResolveRaw(dc, p.view, dc->backColour);

    int32_t y = top;
    for (const Line& l : lines) {
        int32_t x = left;
        if (format & kTextCentre)
            x = left + (right - left - l.width) / 2;
        else if (format & kTextRight)
            x = right - l.width;
        // Lines run downwards, so the first one below the bounds ends the work. Lines above them
        // are skipped but still move y.
        if (y + oy >= p.bounds.bottom) break;
        if (y + oy + lineHeight <= p.bounds.top) {
            y += lineHeight;
            continue;
        }
        // The background covers only the line's own width, not the whole box, and must come before
        // the characters.
        if (dc->backMode == kBackOpaque) FillBox(p, Rect{x + ox, y + oy, x + ox + l.width, y + oy + lineHeight}, back);
        t.Draw(p, dc, run, l.from, l.to, x + ox, y + oy);
        y += lineHeight;
    }
    // For a placed single line the result is the distance from the box's top to the text's bottom:
    // 2 + 16 = 18 in the example above.
    if (single && (format & (kTextVCentre | kTextBottom))) return top + lineHeight - box.top;
    return height;
}

uint32_t SetTextAlign(DC* dc, uint32_t align) {
    if (!dc) return 0xFFFFFFFFu;
    uint32_t previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

uint32_t GetTextAlign(const DC* dc) { return dc ? dc->textAlign : 0xFFFFFFFFu; }

// Draws one run as it stands: prefixes and line breaks are not interpreted, and tabs take no width
// because SetTabs is not called.
bool DrawTextAt(DC* dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, std::u16string_view text) {
    if (!dc) return false;
    Typesetter t(dc);
    if (!t.Ok()) return false;
    Painter p;
    if (!MakePainter(dc, &p)) return false;
    const int32_t ox = dc->OffsetX(), oy = dc->OffsetY();
    const bool update = dc->textAlign & kAlignUpdatePosition;
    if (update) {
        x = dc->position.x;
        y = dc->position.y;
    }
    x = ClampCoord(x);
    y = ClampCoord(y);
    GlyphRun run = Decode(text);
    const TextMetrics& m = t.Metrics();
    int32_t width = t.Width(run, 0, run.size());
    // These two constants serve as masks as well as values, so the masked results are compared
    // whole and not bit by bit.
    uint32_t horizontal = dc->textAlign & kAlignCentre, vertical = dc->textAlign & kAlignBaseline;
    // For x = 100 and a width of 30, centred text starts at 85 and right-aligned text at 70.
    int32_t left = horizontal == kAlignCentre ? x - width / 2 : horizontal == kAlignRight ? x - width : x;
    int32_t top = vertical == kAlignBaseline ? y - m.ascent : vertical == kAlignBottom ? y - m.height : y;

    uint32_t back = ResolveRaw(dc, p.view, dc->backColour);
    if (rect) {
        Rect device{dc->DeviceX(rect->left), dc->DeviceY(rect->top), dc->DeviceX(rect->right),
                    dc->DeviceY(rect->bottom)};
        // The fill comes before the clip is narrowed and before the text, which has to lie on top
        // of it.
        if (options & kTextOutOpaque) FillBox(p, device, back);
        if (options & kTextOutClipped) p = ClippedTo(p, device);
    }
    if (dc->backMode == kBackOpaque)
        FillBox(p, Rect{left + ox, top + oy, left + ox + width, top + oy + m.height}, back);
    t.Draw(p, dc, run, 0, run.size(), left + ox, top + oy);
    // The position moves along the baseline past the text: back by the width when right-aligned,
    // not at all when centred, otherwise forward. The sum is made in 64 bits and then clamped.
    if (update) {
        if (horizontal == kAlignRight)
            dc->position.x = ClampCoord(int64_t(x) - width);
        else if (horizontal != kAlignCentre)
            dc->position.x = ClampCoord(int64_t(x) + width);
    }
    return true;
}

// The height is that of one line whatever the text holds, even when it is empty.
bool MeasureText(const DC* dc, std::u16string_view text, Size* out) {
    if (!dc || !out) return false;
    Typesetter t(dc);
    if (!t.Ok()) return false;
    GlyphRun run = Decode(text);
    out->cx = t.Width(run, 0, run.size());
    out->cy = t.Metrics().height;
    return true;
}

bool GetTextMetrics(const DC* dc, TextMetrics* out) {
    if (!dc || !out) return false;
    return GetFontMetrics(dc->font, out);
}

} // namespace plat
