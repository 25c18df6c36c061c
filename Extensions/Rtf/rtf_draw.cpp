// Drawing documents into a lent device context, and the hit tests and item
// rectangles of words, lines, paragraphs and characters.
#include <algorithm>
#include <climits>
#include <optional>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "platform/base/text.h"

namespace quillrtf {

namespace {

// Draws the shown section of a document into a lent device context, and finds the item at a point
// or the rectangle of an item. Drawing goes from document to paragraph to line, where words are
// cut into single-run pieces that are drawn in three passes: backgrounds, markers, text. An offset
// passed down turns document pixels into view coordinates, while hit tests and item boxes stay in
// document pixels but use the same line rectangles. The paragraph and piece routines take the
// context from the document, so SetDcDefaults has to come before them and RestoreDc after.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Each edge is summed in 64 bits and clamped by itself, so a large scroll offset cannot wrap a
// rectangle round to the other side.
plat::Rect Moved(const plat::Rect& r, int32_t dx, int32_t dy) {
    return {Clamp32(int64_t{r.left} + dx), Clamp32(int64_t{r.top} + dy), Clamp32(int64_t{r.right} + dx),
            Clamp32(int64_t{r.bottom} + dy)};
}

// Rectangles that do not meet give a reversed one: 0 to 10 and 20 to 30 give left 20, right 10.
// Callers test for this with IsEmpty or leave it to Fill, which skips it.
plat::Rect Intersection(const plat::Rect& a, const plat::Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

void Fill(plat::DC* dc, const plat::Rect& rect, ColourRef colour) {
    if (!dc || rect.IsEmpty()) return;
    if (plat::Brush* brush = plat::NewSolidBrush(colour)) {
        plat::FillRectWith(dc, rect, brush);
        plat::DeleteBrush(brush);
    }
}

bool Hidden(const RichTextDocument* d, const RichTextRun& run) {
    return (run.format.effects & kEffectHidden) && !(d->flags & kDocumentShowHidden);
}

// A colour of the table by index; index 0 (or one outside the table) gives
// `otherwise`.
ColourRef TableColour(const RichTextDocument* d, int16_t index, ColourRef otherwise) {
    return index > 0 && index < d->colourCount ? d->colours[index].value : otherwise;
}

void TextOut(RichTextDocument* d, int32_t x, int32_t y, std::u16string_view text) {
    plat::DrawTextAt(d->dc, x, y, 0, nullptr, text);
}

std::u16string Wide(const RichTextDocument* d, const char* text, int count) {
    std::u16string wide;
    plat::CodePageToWide(std::string_view(text, static_cast<size_t>(count)), static_cast<int>(d->codePage), wide);
    return wide;
}

// Checks the section and paragraph numbers only; line, word and character are left for the caller
// to check.
RichTextParagraph* ParagraphAt(RichTextDocument* d, const RichTextPosition& p) {
    if (p.section < 0 || p.section >= d->sectionCount) return nullptr;
    RichTextSection& s = d->sections[p.section];
    if (p.paragraph < 0 || p.paragraph >= s.paragraphCount) return nullptr;
    return &s.paragraphs[p.paragraph];
}

// The clip of a context while a document draws with kDrawClip: the view's
// rectangle (device units) within the clip the context had, which comes back
// afterwards.
class ViewClip {
public:
    ViewClip(plat::DC* dc, const plat::Rect& view) : dc_(dc) {
        saved_ = plat::NewRectRegion(0, 0, 0, 0);
        plat::Region* region = plat::NewRectRegion(view.left, view.top, view.right, view.bottom);
        // Without both regions active_ stays false: drawing goes on under the clip the context
        // already had, and the destructor only frees saved_.
        if (!saved_ || !region) {
            plat::DeleteRegion(region);
            return;
        }
        had_ = plat::CopyClip(dc, saved_) == 1;
        // Narrowing by the former clip keeps the document from drawing where its caller had
        // already forbidden it.
        if (had_) plat::CombineRegions(region, region, saved_, plat::RegionOp::And);
        plat::SelectClip(dc, region);
        plat::DeleteRegion(region);
        active_ = true;
    }
    ~ViewClip() {
        // Null takes the clip off again when the context came without one.
        if (active_) plat::SelectClip(dc_, had_ ? saved_ : nullptr);
        plat::DeleteRegion(saved_);
    }
    // A copy would free saved_ twice and put the clip back twice.
    ViewClip(const ViewClip&) = delete;
    ViewClip& operator=(const ViewClip&) = delete;

private:
    plat::DC* dc_;
    plat::Region* saved_ = nullptr;
    bool had_ = false;
    bool active_ = false;
};

// Counted per piece and pass, so a piece kept for drawing adds three, even where a pass has
// nothing to paint for it.
int64_t piecesDrawn = 0;

// How far left and right of its box a piece's drawing may reach: its
// glyphs' overhang (within the font's height), its outline, and its marker
// (past the box by up to 116/99 of the line's height).
int64_t Reach(const RichTextDocument* d, const RichTextRun& run, const plat::Rect& line) {
    // The line's height stands in while the run has no cached font.
    int64_t reach = int64_t{line.bottom} - line.top;
    if (run.gdiFont >= 0 && run.gdiFont < d->gdiFontCount) reach = d->gdiFonts[run.gdiFont].height;
    if (run.format.effects & kEffectMarker) reach = std::max<int64_t>(reach, (int64_t{line.bottom} - line.top) * 116 / 99 + 2);
    // Uses the same 1 to 255 limits as DrawOutlinedText, whose shifted copies widen the piece on
    // both sides.
    if (run.format.effects & kEffectOutline) reach += std::clamp<int>(run.format.outlineWidth, 1, 255) + 1;
    return reach + 1;
}

// A piece of a word, all in one run, placed on its line.
struct Piece {
    // Counted from the start of the paragraph's text, not of the word.
    int start;
    int count;
    int run;
    int32_t x;
    int32_t width;
    int32_t baseline;
};

// The words of a line in the three passes, piece by piece: only the pieces
// that can show within `visible` (logical coordinates) are drawn.
void DrawLineWords(RichTextDocument* d, RichTextParagraph* p, const RichTextLine& line, const plat::Rect& rect,
                   const plat::Rect& visible) {
    if (p->runCount <= 0) return;
    // Collected once and then used by all three passes. Finishing a pass for the whole line before
    // the next begins keeps a word's background from covering the marker or overhanging glyphs of
    // its neighbour.
    std::vector<Piece> pieces;
    for (int w = line.firstWord; w < line.firstWord + line.wordCount && w < p->wordCount; ++w) {
        const RichTextWord& word = p->words[w];
        int64_t x = int64_t{rect.left} + TwipsToPixels(d, word.x);
        const int32_t baseline = Clamp32(int64_t{rect.top} + TwipsToPixels(d, word.ascent));
        const int end = std::min<int>(word.start + word.length, p->textLength);
        for (int i = word.start; i < end;) {
            const int r = RunAtChar(*p, i);
            const RichTextRun& run = p->runs[r];
            // Cuts at the end of the word or of the run, whichever comes first: a word at 5 to 11
            // with a run ending after 8 gives pieces of 4 and 3 bytes. The minimum of 1 keeps the
            // loop moving if the run found ends before i.
            const int count = std::max(1, std::min<int>(end, run.start + run.length) - i);
            const int32_t width = SumWidth(d, p, i, count, word.x);
            const int64_t reach = Reach(d, run, rect);
            // A piece at 60, 30 wide with a reach of 15, is kept for a visible left of 100 because
            // 105 lies past it. Pieces left out still advance x, otherwise the rest of the word
            // would shift left.
            if (x + width + reach > visible.left && x - reach < visible.right)
                pieces.push_back({i, count, r, Clamp32(x), width, baseline});
            x += width;
            i += count;
        }
    }
    for (uint32_t pass : {kPassBackground, kPassMarker, kPassText})
        for (const Piece& piece : pieces) {
            // Selected again for every piece, since neighbouring pieces may belong to different
            // runs and each pass starts over at the first one.
            SelectRunFont(d, p, piece.start, 3);
            // As high as the line, not the word, so backgrounds of words with different font sizes
            // line up.
            const plat::Rect box{piece.x, rect.top, Clamp32(int64_t{piece.x} + piece.width), rect.bottom};
            DrawRunPiece(d, p->runs[piece.run], piece.x, piece.baseline, box, p->text + piece.start, piece.count, pass);
            ++piecesDrawn;
        }
}

} // namespace

int64_t RichTextTest_PiecesDrawn() { return piecesDrawn; }

// ---------------------------------------------------------------- drawing

void DrawRichTextDocument(RichTextDocument* d, plat::DC* dc, uint32_t flags) {
    if (!d || !dc) return;
    const bool transparent = d->flags & kDocumentTransparent;
    // Comes before the kDrawText test, so a caller can have the view filled without any paragraph
    // drawn.
    if ((flags & kDrawBackground) && !transparent) Fill(dc, d->view, UseColour(d, d->background));
    if (!(flags & kDrawText)) return;
    // Lives until the function returns, so the former clip comes back after RestoreDc has put back
    // the other state.
    std::optional<ViewClip> clip;
    if (flags & kDrawClip) clip.emplace(dc, d->view);
    SetDcDefaults(d, dc);
    const bool opaque = !transparent || (flags & kDrawFillTransparent);
    const plat::Rect& view = d->view;
    // With the view at 10 and a scroll of 100, dx is -90, and document pixel 120 lands at 30.
    const int32_t dx = Clamp32(int64_t{view.left} - d->scrollX), dy = Clamp32(int64_t{view.top} - d->scrollY);
    // Bottom of what the paragraphs have covered so far. It starts at the view's top, so a
    // document with nothing to show still gets its whole view filled below.
    int32_t lowest = view.top;
    if (d->shownSection >= 0 && d->shownSection < d->sectionCount) {
        RichTextSection& section = d->sections[d->shownSection];
        for (int32_t i = 0; i < section.paragraphCount; ++i) {
            RichTextParagraph& p = section.paragraphs[i];
            const plat::Rect moved = Moved(p.rect, dx, dy);
            const plat::Rect meet = Intersection(moved, view);
            if (!meet.IsEmpty()) {
                DrawParagraph(d, &p, dx, dy, meet, opaque);
                lowest = std::max(lowest, meet.bottom);
            }
            // Relies on paragraphs being stored from top to bottom: once one starts below the
            // view, so do the rest.
            if (view.bottom < moved.top) break;
        }
    }
    if (opaque) Fill(dc, {view.left, lowest, view.right, view.bottom}, UseColour(d, d->background));
    if (d->selected) {
        plat::Rect box;
        // ItemRect answers in document pixels, so the box needs the same offset as the paragraphs.
        if (ItemRect(d, &box, d->selectedPosition, kItemWord)) plat::DrawFocusRect(dc, Moved(box, dx, dy));
    }
    RestoreDc(d);
}

int32_t DrawParagraph(RichTextDocument* d, RichTextParagraph* p, int32_t dx, int32_t dy, const plat::Rect& clip,
                      bool opaque) {
    plat::DC* dc = d->dc;
    const ColourRef back = UseColour(d, d->background);
    // What can show of the context: its clip box (the view's, when drawing clips to it).
    plat::Rect visible{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // If the clip box cannot be had, everything counts as visible; pieces are then drawn
    // needlessly rather than lost.
    if (dc && plat::GetClipBox(dc, &visible) == plat::kRegionError) visible = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Everything above this is already painted. Starting at the paragraph's top makes the first
    // fill cover the space before the first line.
    int32_t previous = Clamp32(int64_t{p->rect.top} + dy);
    for (int l = 0; l < p->lineCount; ++l) {
        const plat::Rect line = Moved(LineRect(d, *p, l), dx, dy);
        if (opaque) Fill(dc, Intersection({clip.left, previous, clip.right, line.top}, clip), back);
        if (line.top >= clip.bottom) { // this line and the rest lie below the clip
            // The answer must be the last line's bottom even when the loop stops early. It is then
            // at or below the clip's bottom, so the closing fill comes out empty.
            previous = Moved(LineRect(d, *p, p->lineCount - 1), dx, dy).bottom;
            break;
        }
        const plat::Rect meet = Intersection(line, clip);
        if (!meet.IsEmpty()) {
            if (opaque) Fill(dc, meet, back);
            // Gets the whole line and the context's visible area, not `clip`, so glyphs and
            // markers may reach past the line's own rectangle.
            DrawLineWords(d, p, p->lines[l], line, visible);
        }
        previous = line.bottom;
    }
    // Covers the space after the last line, or the whole clip when the paragraph has no lines.
    if (opaque) Fill(dc, Intersection({clip.left, previous, clip.right, clip.bottom}, clip), back);
    return previous;
}

void DrawRunPiece(RichTextDocument* d, const RichTextRun& run, int32_t x, int32_t baseline, const plat::Rect& rect,
                  const char* text, int count, uint32_t pass) {
    if (!d->dc || count <= 0) return;
    const bool shown = d->flags & kDocumentShowHidden;
    // Only the last byte decides: a piece ending in a tab or the mark is drawn as that one symbol.
    const char last = text[count - 1];
    const bool tab = last == '\t', mark = last == '\n';
    std::u16string wide;
    if (tab || mark) {
        // Leaves before the passes are told apart, so with marks not shown a tab gets no
        // background, hatch or marker either.
        if (!shown) return;
        wide = tab ? u"\t" : u"\u00B6";
    } else {
        wide = Wide(d, text, count);
    }
    const uint32_t e = run.format.effects;
    const RunColourPair colours = RunColors(d, run);
    switch (pass) {
    case kPassBackground:
        // Inverse counts only together with a text colour, the same test DrawRunBackground makes
        // before filling. The paragraph mark never gets a background.
        if (((e & (kEffectBackColour | kEffectHatch)) || ((e & kEffectInverse) && (e & kEffectTextColour))) && !mark)
            DrawRunBackground(d, run, rect, colours.back);
        break;
    case kPassMarker:
        if ((e & kEffectMarker) && !Hidden(d, run)) DrawMarker(d, rect, colours.back);
        break;
    case kPassText: {
        // The mark ignores its run's colours and takes the document's text colour.
        const ColourRef colour = mark ? UseColour(d, d->textColour) : colours.text;
        plat::SetTextColour(d->dc, colour);
        if (!(e & kEffectHidden)) {
            if (e & kEffectOutline)
                DrawOutlinedText(d, run, x, baseline, text, count);
            else
                TextOut(d, x, baseline, wide);
        } else if (shown) {
            TextOut(d, x, baseline, wide);
            DrawHiddenUnderline(d, x, rect, colour);
        }
        break;
    }
    default: break;
    }
}

void DrawRunBackground(RichTextDocument* d, const RichTextRun& run, const plat::Rect& rect, ColourRef colour) {
    plat::DC* dc = d->dc;
    if (!dc) return;
    const uint32_t e = run.format.effects;
    // The solid fill comes first so the hatch lies over it; a run with only the hatch keeps
    // whatever is already underneath.
    if ((e & kEffectBackColour) || ((e & kEffectInverse) && (e & kEffectTextColour))) Fill(dc, rect, colour);
    if (!(e & kEffectHatch)) return;
    const ColourRef hatch = UseColour(d, TableColour(d, run.format.hatchColour, d->textColour));
    plat::Brush* brush = plat::NewHatchBrush(plat::kHatchBackDiagonal, hatch);
    if (!brush) return;
    plat::Brush* oldBrush = plat::Select(dc, brush);
    // The null pen leaves the rectangle without a border, and the transparent mode lets the fill
    // show between the hatch lines.
    plat::Pen* oldPen = plat::Select(dc, plat::StockPen(plat::StockPenKind::Null));
    const int oldMode = plat::SetBackMode(dc, plat::kBackTransparent);
    plat::DrawRectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    plat::SetBackMode(dc, oldMode);
    plat::Select(dc, oldPen);
    // The brush has to be out of the context before it is deleted.
    plat::Select(dc, oldBrush);
    plat::DeleteBrush(brush);
}

void MarkerPolygon(const plat::Rect& rect, plat::Point out[kMarkerPoints]) {
    static const int kTemplate[kMarkerPoints][2] = {
        {0, 0},    {-50, 0}, {-15, 15}, {-60, 20}, {-20, 40}, {-80, 50}, {-35, 70}, {-115, 99}, {0, 99},
        {50, 99},  {15, 70}, {60, 50},  {20, 40},  {80, 20},  {35, 15},  {115, 0},  {0, 0},
    };
    const int64_t h = int64_t{rect.bottom} - rect.top;
    for (int k = 0; k < kMarkerPoints; ++k) {
        const int64_t base = k <= 8 ? int64_t{rect.left} - 1 : int64_t{rect.right};
        out[k] = {Clamp32(base + h * kTemplate[k][0] / 99), Clamp32(int64_t{rect.top} + h * kTemplate[k][1] / 99)};
    }
}

void DrawMarker(RichTextDocument* d, const plat::Rect& rect, ColourRef colour) {
    plat::DC* dc = d->dc;
    if (!dc) return;
    plat::Point points[kMarkerPoints];
    MarkerPolygon(rect, points);
    plat::Brush* brush = plat::NewSolidBrush(colour);
    if (!brush) return;
    plat::Brush* oldBrush = plat::Select(dc, brush);
    plat::Pen* oldPen = plat::Select(dc, plat::StockPen(plat::StockPenKind::Null));
    // The fill mode, pen and brush are all put back afterwards, because later pieces draw with the
    // same context.
    const int oldFill = plat::SetPolygonFillMode(dc, plat::kFillWinding);
    plat::DrawPolygon(dc, points, kMarkerPoints);
    plat::SetPolygonFillMode(dc, oldFill);
    plat::Select(dc, oldPen);
    plat::Select(dc, oldBrush);
    plat::DeleteBrush(brush);
}

void DrawOutlinedText(RichTextDocument* d, const RichTextRun& run, int32_t x, int32_t y, const char* text,
                      int count) {
    plat::DC* dc = d->dc;
    if (!dc) return;
    const std::u16string wide = Wide(d, text, count);
    const int w = std::clamp<int>(run.format.outlineWidth, 1, 255);
    // Draws shifted copies in the text colour the caller has set, forming the rim. Width 1 gives
    // the eight neighbours; width 2 gives 20 positions, as the four farthest points on the axes
    // are left out to round the shape. The number of copies is 2w² + 6w, so wide outlines get slow
    // quickly.
    for (int oy = -(w + 1); oy <= w + 1; ++oy)
        for (int ox = -(w + 1); ox <= w + 1; ++ox) {
            const int distance = std::abs(ox) + std::abs(oy);
            if (distance < 1 || distance > w + 1 || (distance == w + 1 && (ox == 0 || oy == 0))) continue;
            TextOut(d, x + ox, y + oy, wide);
        }
    // The unshifted copy on top forms the inside of the letters. Without an outline colour it
    // takes the document's background, which makes them look hollow.
    const ColourRef outline = run.format.outlineColour < 1 ? d->background
                                                           : TableColour(d, run.format.outlineColour, d->background);
    const plat::Colour before = plat::SetTextColour(dc, UseColour(d, outline));
    TextOut(d, x, y, wide);
    plat::SetTextColour(dc, before);
}

void DrawHiddenUnderline(RichTextDocument* d, int32_t x, const plat::Rect& rect, ColourRef colour) {
    plat::DC* dc = d->dc;
    if (!dc) return;
    plat::Pen* pen = plat::NewPen(plat::kPenDot, 0, colour);
    if (!pen) return;
    plat::Pen* old = plat::Select(dc, pen);
    // The bottom edge is exclusive, so this is the last pixel row of the line.
    const int32_t y = rect.bottom - 1;
    plat::MoveTo(dc, x, y);
    plat::LineTo(dc, rect.right, y);
    plat::Select(dc, old);
    plat::DeletePen(pen);
}

// ------------------------------------------------ hit tests and item boxes

const void* HitTest(RichTextDocument* d, RichTextPosition* out, int kind, int32_t x, int32_t y) {
    RichTextPosition position;
    // Starts at all zeros and is rewritten at each level reached, so after a null answer it still
    // tells how far the search came. A point between two paragraphs leaves it at zeros.
    if (out) *out = position;
    if (!d || kind < kItemWord || kind > kItemParagraph) return nullptr;
    // Looks through every section in turn, not just the shown one; the first whose rectangle holds
    // the point decides the answer.
    for (int s = 0; s < d->sectionCount; ++s) {
        RichTextSection& section = d->sections[s];
        const plat::Rect& r = section.rect;
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
        position.section = static_cast<int16_t>(s);
        for (int32_t i = 0; i < section.paragraphCount; ++i) {
            RichTextParagraph& p = section.paragraphs[i];
            // Paragraphs run from top to bottom, so one starting below the point ends the search.
            if (p.rect.top > y) break;
            if (p.rect.bottom <= y) continue;
            position.paragraph = i;
            if (out) *out = position;
            if (p.lineCount <= 0) return nullptr; // a paragraph without text has no items
            if (kind == kItemParagraph) return &p;
            for (int l = 0; l < p.lineCount; ++l) {
                const plat::Rect line = LineRect(d, p, l);
                if (y < line.top || y >= line.bottom) continue;
                const RichTextLine& ln = p.lines[l];
                position.line = static_cast<int16_t>(l);
                if (out) *out = position;
                if (kind == kItemLine) return &ln;
                // Keeps the word numbers inside the paragraph's array before any is used.
                if (ln.wordCount <= 0 || ln.firstWord < 0 || ln.firstWord + ln.wordCount > p.wordCount) return nullptr;
                // Left of the line its first word; a word whose span holds x;
                // at or right of the line's right its last word. A line with
                // a negative first-line indent ends before its words do, so
                // the spans are looked at first; between spans (rounding at
                // other zooms) the last word starting before x.
                int w = ln.firstWord;
                if (x >= line.left) {
                    int before = ln.firstWord;
                    bool held = false;
                    for (int k = ln.firstWord; k < ln.firstWord + ln.wordCount && !held; ++k) {
                        const RichTextWord& word = p.words[k];
                        const int64_t left = int64_t{line.left} + TwipsToPixels(d, word.x);
                        // Words are taken to be ordered by x; the first one starting right of the
                        // point ends the scan, and `before` keeps the one ahead of it.
                        if (left > x) break;
                        before = k;
                        held = x < left + TwipsToPixels(d, word.width);
                    }
                    // With a first word over 10 to 39 and the next starting at 41, x = 40 is held
                    // by neither and goes to the first word. At or past the line's right edge, a
                    // point held by no word goes to the last one.
                    w = held || x < line.right ? before : ln.firstWord + ln.wordCount - 1;
                }
                position.word = static_cast<int16_t>(w);
                // This is the word's first character, not the one under the point.
                position.character = p.words[w].start;
                if (out) *out = position;
                return &p.words[w];
            }
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

const void* ItemRect(RichTextDocument* d, plat::Rect* out, const RichTextPosition& position, int kind) {
    // Stays empty on every null answer, since the rectangle is copied out only at the end.
    if (out) *out = {};
    if (!d) return nullptr;
    RichTextParagraph* p = ParagraphAt(d, position);
    if (!p || p->lineCount <= 0) return nullptr;
    plat::Rect rect;
    const void* item = nullptr;
    switch (kind) {
    case kItemParagraph:
        rect = p->rect;
        item = p;
        break;
    case kItemLine:
        if (position.line < 0 || position.line >= p->lineCount) return nullptr;
        rect = LineRect(d, *p, position.line);
        item = &p->lines[position.line];
        break;
    case kItemWord: {
        if (position.character < 0 || position.character >= p->textLength) return nullptr;
        // The line comes from the character, not from position.line. The word must lie on that
        // same line, so a position needs word and character in agreement, as HitTest fills them.
        const int l = LineAtChar(*p, position.character);
        const RichTextLine& line = p->lines[l];
        if (position.word < line.firstWord || position.word >= line.firstWord + line.wordCount ||
            position.word >= p->wordCount)
            return nullptr;
        const RichTextWord& word = p->words[position.word];
        const plat::Rect box = LineRect(d, *p, l);
        const int32_t left = Clamp32(int64_t{box.left} + TwipsToPixels(d, word.x));
        rect = {left, box.top, Clamp32(int64_t{left} + TwipsToPixels(d, word.width)), box.bottom};
        item = &word;
        break;
    }
    case kItemCharacter:
    // Both character kinds give the same box.
    case kItemCharacterBox: {
        const int c = position.character;
        if (c < 0 || c >= p->textLength || p->wordCount <= 0) return nullptr;
        const int l = LineAtChar(*p, c);
        const RichTextWord& word = p->words[WordAtChar(*p, c)];
        // Refuses a character that the word found for it does not actually contain.
        if (c < word.start || c >= word.start + word.length) return nullptr;
        const plat::Rect box = LineRect(d, *p, l);
        // Adds the widths of the word's earlier characters to the word's left edge. With the line
        // at 10, word.x at 300 twips (20 pixels at zoom 100) and 12 pixels before c, the box
        // starts at 42. word.x is passed along because a tab's width depends on it.
        const int64_t left = int64_t{box.left} + TwipsToPixels(d, word.x) + SumWidth(d, p, word.start, c - word.start, word.x);
        rect = {Clamp32(left), box.top, Clamp32(left + SumWidth(d, p, c, 1, word.x)), box.bottom};
        item = p->text + c;
        break;
    }
    default: return nullptr;
    }
    if (out) *out = rect;
    return item;
}

} // namespace quillrtf
