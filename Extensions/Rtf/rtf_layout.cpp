// Measuring and layout of documents: the lent device context, the fonts of
// runs and their cache, character widths, words, lines, and the placing of
// paragraphs and sections in pixels.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Extensions/Rtf/rich_text.h"
#include "platform/base/text.h"

namespace quillrtf {

// FindGdiFont and SelectRunFont compare this struct with memcmp. The five 32-bit fields, eight
// single bytes and 32-byte face name add up to exactly 60, so there is no padding whose stray
// bytes could make equal fonts differ.
static_assert(sizeof(plat::LogFontA) == 60, "cached fonts are compared byte for byte");

namespace {

constexpr uint8_t kDefaultCharSet = 1;
// The effects that alter the log font. A change in one of these bits makes SelectRunFont build and
// look up a font again; the other bits leave the selected font alone.
constexpr uint32_t kFontEffects = kEffectBold | kEffectItalic | kEffectUnderline | kEffectStrike;
constexpr uint32_t kColourEffects = kEffectInverse | kEffectTextColour | kEffectBackColour;

// Saturates instead of wrapping. The layout sums in 64 bits and narrows only when a result is
// stored.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Returns null for a section or paragraph out of range. The pointer leads into the section's
// array, so it holds only until that array is reallocated, as it is when a paragraph is added.
RichTextParagraph* ParagraphAt(RichTextDocument* d, const RichTextPosition& p) {
    if (p.section < 0 || p.section >= d->sectionCount) return nullptr;
    RichTextSection& s = d->sections[p.section];
    if (p.paragraph < 0 || p.paragraph >= s.paragraphCount) return nullptr;
    return &s.paragraphs[p.paragraph];
}

// Null only when the paragraph has no runs. For a character that no run covers, RunAtChar gives 0,
// so the first run comes back.
RichTextRun* RunOf(RichTextParagraph* paragraph, int character) {
    if (paragraph->runCount <= 0) return nullptr;
    return &paragraph->runs[RunAtChar(*paragraph, character)];
}

bool Hidden(const RichTextDocument* d, const RichTextRun& run) {
    return (run.format.effects & kEffectHidden) && !(d->flags & kDocumentShowHidden);
}

// A run keeps an index into the font table, not a pointer, because AddGdiFont may move the table.
// An index of -1, or one past the table, gives null.
const RichTextGdiFont* GdiFontOf(const RichTextDocument* d, const RichTextRun& run) {
    if (run.gdiFont < 0 || run.gdiFont >= d->gdiFontCount) return nullptr;
    return &d->gdiFonts[run.gdiFont];
}

} // namespace

// ------------------------------------------------------------ the context

void ResetDrawingState(RichTextDocument* d) {
    // With no current font, the next SelectRunFont call must look one up, whatever the run's
    // format.
    d->currentGdiFont = -1;
    // "None": equal to no run's format.
    RichTextCharFormat none;
    // The reader compares new text with currentFormat as well, so this value also makes the first
    // text of a paragraph open a new run.
    none.effects = 0xFFFFFFFFu;
    none.font = none.textColour = none.backColour = none.outlineColour = none.hatchColour = -1;
    none.size = none.outlineWidth = 0xFFFF;
    d->currentFormat = none;
    d->currentText = d->textColour;
    d->currentBack = d->background;
    d->currentAlignment = -1;
}

// A fallback of 0 turns the palette test off. Otherwise a colour whose nearest palette entry is
// entry 0 is replaced by the fallback, which goes out without the palette-relative flag.
ColourRef UseColour(const RichTextDocument* d, ColourRef colour) {
    if (d->fallbackColour != 0 && plat::GetNearestPaletteIndex(d->palette, colour) == 0) return d->fallbackColour;
    return colour | kPaletteRelative;
}

// Each call returns the setting it replaces, and RestoreDc puts those back, so the two must be
// paired. A null context is allowed: then nothing is saved and only the drawing state is reset.
void SetDcDefaults(RichTextDocument* d, plat::DC* dc) {
    d->dc = dc;
    if (dc) {
        d->savedAlign = plat::SetTextAlign(dc, plat::kAlignBaseline);
        d->savedBackMode = plat::SetBackMode(dc, plat::kBackTransparent);
        d->savedTextColour = plat::SetTextColour(dc, UseColour(d, d->textColour));
        d->savedBackColour = plat::SetBackColour(dc, UseColour(d, d->background));
        d->savedFont = plat::Select(dc, plat::FontHandle(nullptr));
        d->savedMixMode = plat::SetMixMode(dc, plat::kMixCopyPen);
    }
    ResetDrawingState(d);
}

// Modes saved as 0 are not put back. The context pointer is cleared at the end, so a later layout
// still measures through font handles but selects nothing into a context that was only lent.
void RestoreDc(RichTextDocument* d) {
    if (plat::DC* dc = d->dc) {
        plat::SetTextAlign(dc, d->savedAlign);
        if (d->savedBackMode) plat::SetBackMode(dc, d->savedBackMode);
        plat::SetTextColour(dc, d->savedTextColour);
        plat::SetBackColour(dc, d->savedBackColour);
        plat::Select(dc, d->savedFont);
        if (d->savedMixMode) plat::SetMixMode(dc, d->savedMixMode);
    }
    d->dc = nullptr;
    d->savedFont = nullptr;
    ResetDrawingState(d);
}

// Only places the paragraphs again, for instance after a change of zoom. Words and lines stay as
// they were broken; a new view width needs RelayoutParagraph for each paragraph.
void RelayoutDocument(RichTextDocument* document, plat::DC* dc) {
    if (!document) return;
    SetDcDefaults(document, dc);
    LayoutSections(document);
    RestoreDc(document);
}

// ------------------------------------------------------------ fonts

RunColourPair RunColors(const RichTextDocument* d, const RichTextRun& run) {
    // The pair starts from the document's own colours. A run's colour counts only if its effect
    // bit is set and its index is above 0, since ColourOfNumber returns 0 for a number it does not
    // know.
    const RichTextCharFormat& f = run.format;
    RunColourPair pair{d->textColour, d->background};
    if ((f.effects & kEffectTextColour) && f.textColour > 0 && f.textColour < d->colourCount)
        pair.text = d->colours[f.textColour].value;
    if ((f.effects & kEffectBackColour) && f.backColour > 0 && f.backColour < d->colourCount)
        pair.back = d->colours[f.backColour].value;
    // The swap comes after the defaults are filled in, so inverse text without colours of its own
    // still shows the document's background colour on its text colour.
    if (f.effects & kEffectInverse) std::swap(pair.text, pair.back);
    pair.text = UseColour(d, pair.text);
    pair.back = UseColour(d, pair.back);
    return pair;
}

void MakeRunLogFont(const RichTextDocument* d, plat::LogFontA* out, RichTextRun* run) {
    *out = plat::LogFontA{}; // every byte zero: cached fonts are compared byte for byte
    // Written back to the run, not just used here, so the format that SelectRunFont copies
    // afterwards already holds the real size.
    if (run->format.size == 0) run->format.size = kDefaultSize;
    // Sizes are in half points, 144 to the inch, here turned into pixels at 100 to the inch and
    // rounded down. Size 24 gives 2400 / 144 = 16 pixels; at zoom 150 that becomes 24.
    int64_t height = int64_t{run->format.size} * 100 / 144;
    if (d->zoom != 100) height = height * d->zoom / 100;
    const uint16_t pixels = std::max<uint16_t>(1, static_cast<uint16_t>(height));
    // In a log font a negative height asks for the height of the characters, not of the cell, and
    // 0 would ask for a default size. Hence the minimum of 1: size 1 gives 100 / 144 = 0 and is
    // raised.
    out->height = -int32_t{pixels};
    const uint32_t e = run->format.effects;
    out->weight = (e & kEffectBold) ? plat::kWeightBold : plat::kWeightNormal;
    out->italic = (e & kEffectItalic) ? 1 : 0;
    out->underline = (e & kEffectUnderline) ? 1 : 0;
    out->strikeOut = (e & kEffectStrike) ? 1 : 0;
    out->charSet = kDefaultCharSet;
    out->quality = plat::kQualityProof;
    if (d->fontCount > 0) {
        // A font index outside the table takes the nearest end of it. With an empty table the face
        // name stays empty.
        const int index = std::clamp<int>(run->format.font, 0, d->fontCount - 1);
        const RichTextFont& font = d->fonts[index];
        out->pitchAndFamily = font.pitchAndFamily;
        // All 32 bytes are copied, so whatever follows the terminator in the font table's name
        // also takes part in the byte comparison of cached fonts.
        std::memcpy(out->faceName, font.face, sizeof out->faceName);
        out->faceName[31] = 0;
    }
}

// Runs whose log fonts come out identical share one entry. Returns -1 when no entry matches.
int FindGdiFont(const RichTextDocument* d, const plat::LogFontA& logFont) {
    for (int i = 0; i < d->gdiFontCount; ++i)
        if (std::memcmp(&d->gdiFonts[i].logFont, &logFont, sizeof logFont) == 0) return i;
    return -1;
}

// Creates the font, measures all 256 byte values once, and appends the entry. Returns its index,
// or -1 when the table is full, memory runs out or the font cannot be made. The use count is left
// to SelectRunFont.
int AddGdiFont(RichTextDocument* d, const plat::LogFontA& logFont) {
    if (d->gdiFontCount >= kMaxTableCount) return -1;
    plat::LogFontW wide;
    wide.height = logFont.height;
    wide.width = logFont.width;
    wide.escapement = logFont.escapement;
    wide.orientation = logFont.orientation;
    wide.weight = logFont.weight;
    wide.italic = logFont.italic;
    wide.underline = logFont.underline;
    wide.strikeOut = logFont.strikeOut;
    wide.charSet = logFont.charSet;
    wide.outPrecision = logFont.outPrecision;
    wide.clipPrecision = logFont.clipPrecision;
    wide.quality = logFont.quality;
    wide.pitchAndFamily = logFont.pitchAndFamily;
    std::u16string face;
    plat::CodePageToWide(std::string_view(logFont.faceName, strnlen(logFont.faceName, 32)),
                         static_cast<int>(d->codePage), face);
    std::copy_n(face.data(), std::min<size_t>(face.size(), 31), wide.faceName);

    auto* widths = static_cast<int32_t*>(std::malloc(256 * sizeof(int32_t)));
    auto* grown = static_cast<RichTextGdiFont*>(std::realloc(d->gdiFonts, sizeof(RichTextGdiFont) * (d->gdiFontCount + 1u)));
    // Stored at once, because a successful realloc has already given up the old block. If a later
    // step fails, the table merely has room for one entry more than gdiFontCount says.
    if (grown) d->gdiFonts = grown;
    plat::FontHandle font = widths && grown ? plat::CreateFontIndirect(&wide) : nullptr;
    if (!font) {
        std::free(widths);
        return -1;
    }
    RichTextGdiFont& entry = d->gdiFonts[d->gdiFontCount];
    // The grown memory is raw, so the entry is set to its defaults before any field is filled in.
    entry = RichTextGdiFont{};
    entry.font = font;
    entry.logFont = logFont;
    plat::TextMetrics m;
    if (plat::GetFontMetrics(font, &m)) {
        entry.height = m.height;
        entry.ascent = m.ascent;
        plat::GetCharWidths(font, m.defaultChar, m.defaultChar, &entry.defaultWidth);
    }
    // Entry b is the advance of the character the 8-bit value b stands for in
    // the document's code page.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        std::u16string c;
        // The default width stays for a byte that does not stand for exactly one UTF-16 unit, such
        // as the lead byte of a double-byte code page, and for a character outside the font's
        // range.
        int32_t w = entry.defaultWidth;
        if (plat::CodePageToWide(std::string_view(&byte, 1), static_cast<int>(d->codePage), c) && c.size() == 1 &&
            c[0] >= m.firstChar && c[0] <= m.lastChar)
            plat::GetCharWidths(font, c[0], c[0], &w);
        widths[b] = w;
    }
    entry.widths = widths;
    entry.widthCount = 256;
    entry.firstChar = 0;
    // A new font is selected here, while SelectRunFont selects one found in the cache. Either way
    // the context then matches currentGdiFont.
    if (d->dc) plat::Select(d->dc, font);
    return d->gdiFontCount++;
}

// Makes the run at the character current and gives it its cached font. Work is done only for what
// differs from currentFormat. Bit 0 of flags asks for the colours too; the measuring code passes
// 6, which leaves them alone.
void SelectRunFont(RichTextDocument* d, RichTextParagraph* paragraph, int character, uint32_t flags) {
    RichTextRun* run = RunOf(paragraph, character);
    if (!run) return;
    RichTextCharFormat& current = d->currentFormat;
    const RichTextCharFormat& f = run->format;
    const bool fontChange = d->currentGdiFont < 0 || ((f.effects ^ current.effects) & kFontEffects) ||
                            f.font != current.font || f.size != current.size;
    const bool colourChange = ((f.effects ^ current.effects) & kColourEffects) || f.textColour != current.textColour ||
                              f.backColour != current.backColour;
    int entry = d->currentGdiFont;
    if (fontChange) {
        plat::LogFontA logFont;
        MakeRunLogFont(d, &logFont, run);
        // Different formats can still give the same font: at zoom 100, sizes 22 and 23 both come
        // to 15 pixels. Then the selected font is kept without a search.
        if (entry < 0 || std::memcmp(&d->gdiFonts[entry].logFont, &logFont, sizeof logFont) != 0) {
            entry = FindGdiFont(d, logFont);
            if (entry >= 0) {
                if (d->dc) plat::Select(d->dc, d->gdiFonts[entry].font);
            } else {
                entry = AddGdiFont(d, logFont);
            }
        }
    }
    // The use count moves from the run's old entry to the new one, so each entry counts the runs
    // that refer to it. When no font could be made, the run keeps what it had.
    if (entry >= 0 && run->gdiFont != entry) {
        if (run->gdiFont >= 0 && run->gdiFont < d->gdiFontCount) --d->gdiFonts[run->gdiFont].useCount;
        ++d->gdiFonts[entry].useCount;
        run->gdiFont = static_cast<int16_t>(entry);
    }
    // After a failure this is -1, so the next call tries again even for an unchanged format.
    d->currentGdiFont = static_cast<int16_t>(entry);
    current = run->format;
    if ((flags & 1) && colourChange) {
        const RunColourPair colours = RunColors(d, *run);
        d->currentText = colours.text;
        d->currentBack = colours.back;
        if (d->dc) {
            plat::SetTextColour(d->dc, colours.text);
            plat::SetBackColour(d->dc, colours.back);
        }
    }
}

// Gives back each run's use count and marks the run as having no font. SumWidth and MaxMetric look
// for that -1 and choose a font again. The cached fonts themselves remain.
void ReleaseRunFonts(RichTextDocument* d) {
    for (int s = 0; s < d->sectionCount; ++s)
        for (int32_t p = 0; p < d->sections[s].paragraphCount; ++p) {
            RichTextParagraph& paragraph = d->sections[s].paragraphs[p];
            for (int r = 0; r < paragraph.runCount; ++r) {
                RichTextRun& run = paragraph.runs[r];
                if (run.gdiFont < 0) continue;
                if (run.gdiFont < d->gdiFontCount) --d->gdiFonts[run.gdiFont].useCount;
                run.gdiFont = -1;
            }
        }
    d->currentGdiFont = -1;
}

// Runs keep their indexes here, so ReleaseRunFonts belongs before this call. A run left with an
// old index would not be given a new font by the measuring code, and could later point at an
// unrelated entry.
void FreeGdiFonts(RichTextDocument* d) {
    for (int i = 0; i < d->gdiFontCount; ++i) {
        plat::DeleteFont(d->gdiFonts[i].font); // put off while a context holds it
        std::free(d->gdiFonts[i].widths);
    }
    std::free(d->gdiFonts);
    d->gdiFonts = nullptr;
    d->gdiFontCount = 0;
    d->currentGdiFont = -1;
}

// ------------------------------------------------------------ measuring

int32_t CharWidth(const RichTextDocument* d, const RichTextParagraph* paragraph, int character, int32_t wordX) {
    if (character < 0 || character >= paragraph->textLength || paragraph->runCount <= 0) return 0;
    const RichTextRun& run = paragraph->runs[RunAtChar(*paragraph, character)];
    if (Hidden(d, run)) return 0;
    const unsigned char c = static_cast<unsigned char>(paragraph->text[character]);
    if (c == '\t') {
        const int64_t a = wordX;
        int64_t target = a;
        // A tab that starts before the left indent runs to the indent, which makes a hanging first
        // line align with the lines below it.
        if (a < paragraph->leftIndent) {
            target = paragraph->leftIndent;
        } else {
            // The whole array is searched, not just the stops that were set, because the reader
            // fills the rest with evenly spaced ones. The first stop beyond the position wins.
            for (const RichTextTabStop& stop : paragraph->tabs.stops)
                if (stop.position > a) {
                    target = stop.position;
                    break;
                }
        }
        // There are 15 twips to a pixel, and adding 7 rounds to the nearest. From 0 to a stop at
        // 720 is 727 / 15 = 48 pixels. A gap of 5 twips would round to 0, so a tab that finds a
        // target is at least 1 wide.
        const int64_t width = (target - a + 7) / 15;
        return Clamp32(target != a ? std::max<int64_t>(1, width) : width);
    }
    const RichTextGdiFont* font = GdiFontOf(d, run);
    if (!font) return 0;
    const int64_t index = int64_t{c} - font->firstChar;
    return index >= 0 && index < font->widthCount ? font->widths[index] : font->defaultWidth;
}

int32_t SumWidth(RichTextDocument* d, RichTextParagraph* paragraph, int start, int count, int32_t wordX) {
    int64_t sum = 0;
    for (int i = std::max(0, start); i < start + count && i < paragraph->textLength; ++i) {
        RichTextRun* run = RunOf(paragraph, i);
        // Fonts are chosen lazily, on first measuring. The same wordX serves every character
        // because SplitWords makes each tab a word of its own.
        if (run && run->gdiFont < 0) SelectRunFont(d, paragraph, i, 6);
        sum += CharWidth(d, paragraph, i, wordX);
    }
    return Clamp32(sum);
}

namespace {

// The largest ascent or height among the word's visible characters. A word that is wholly hidden
// gives 0, which BreakLines takes as a word that does not yet fill a line.
int32_t MaxMetric(RichTextDocument* d, RichTextParagraph* paragraph, int word, bool height) {
    if (word < 0 || word >= paragraph->wordCount) return 0;
    const RichTextWord& w = paragraph->words[word];
    int32_t best = 0;
    for (int i = w.start; i < w.start + w.length && i < paragraph->textLength; ++i) {
        RichTextRun* run = RunOf(paragraph, i);
        if (!run || Hidden(d, *run)) continue;
        if (run->gdiFont < 0) SelectRunFont(d, paragraph, i, 6);
        if (const RichTextGdiFont* font = GdiFontOf(d, *run)) best = std::max(best, height ? font->height : font->ascent);
    }
    return best;
}

// On failure the old array stays valid and stays with the caller. A count of 0 still asks for one
// element, as realloc with a size of 0 may return null. New elements are raw memory, so callers
// assign them first.
template <class T> bool Grow(T*& array, size_t count) {
    auto* grown = static_cast<T*>(std::realloc(array, sizeof(T) * std::max<size_t>(count, 1)));
    if (!grown) return false;
    array = grown;
    return true;
}

} // namespace

int32_t MaxAscent(RichTextDocument* d, RichTextParagraph* paragraph, int word) {
    return MaxMetric(d, paragraph, word, false);
}

int32_t MaxHeight(RichTextDocument* d, RichTextParagraph* paragraph, int word) {
    return MaxMetric(d, paragraph, word, true);
}

// ------------------------------------------------------------ layout

bool SplitWords(RichTextDocument*, RichTextParagraph* paragraph) {
    std::free(paragraph->words);
    paragraph->words = nullptr;
    paragraph->wordCount = 0;
    const char* t = paragraph->text;
    auto starts = [t](int i) {
        if (i == 0) return true;
        const char c = t[i], prev = t[i - 1];
        return c == '\t' || c == '\n' || prev == '\t' || prev == '\n' || (c != ' ' && prev == ' ');
    };
    int count = 0;
    // Counting first allows a single allocation of the exact size. The loop below must use the
    // same test, or it would write past the array.
    for (int i = 0; i < paragraph->textLength; ++i) count += starts(i) ? 1 : 0;
    if (count == 0) return true;
    if (!Grow(paragraph->words, static_cast<size_t>(count))) return false;
    int w = -1;
    for (int i = 0; i < paragraph->textLength; ++i) {
        if (starts(i)) {
            paragraph->words[++w] = RichTextWord{};
            paragraph->words[w].start = static_cast<int16_t>(i);
        }
        // Position 0 always starts a word, so w is already 0 or more when this is reached.
        ++paragraph->words[w].length;
    }
    paragraph->wordCount = static_cast<int16_t>(count);
    return true;
}

// Fills lines word by word, in twips, and sets the paragraph's width and height. SplitWords must
// have run before it. It returns false when the line array cannot grow.
bool BreakLines(RichTextDocument* d, RichTextParagraph* p) {
    std::free(p->lines);
    p->lines = nullptr;
    p->lineCount = 0;
    // The right limit, measured from the view's left edge. A view of 640 pixels with a right
    // indent of 720 gives 9600 - 720 = 8880.
    const int64_t g = int64_t{d->view.right - d->view.left} * 15 - p->rightIndent;
    const int64_t li = p->leftIndent, fi = p->firstIndent;
    int64_t widest = 0, total = 0;
    int w = 0;
    while (w < p->wordCount) {
        const int64_t x0 = p->lineCount == 0 ? fi + li : li;
        int64_t x = x0, lineHeight = 0, lineAscent = 0;
        const int first = w;
        bool holdsHeight = false;
        while (w < p->wordCount) {
            RichTextWord& word = p->words[w];
            // The width is measured anew on each line a word is tried on, since a tab's width
            // depends on where it starts.
            const int32_t wordX = Clamp32(x - x0);
            const int64_t width = int64_t{SumWidth(d, p, word.start, word.length, wordX)} * 15;
            const int64_t ascent = int64_t{MaxAscent(d, p, w)} * 15;
            const int64_t height = int64_t{MaxHeight(d, p, w)} * 15;
            // A line breaks only once it holds a word with height. The first such word is
            // therefore placed even when it is too wide, and each pass of the outer loop moves
            // forward by at least one word.
            if (holdsHeight && x + width > g) break;
            word.x = wordX;
            word.width = Clamp32(width);
            word.height = Clamp32(height);
            x += width;
            lineHeight = std::max(lineHeight, height);
            lineAscent = std::max(lineAscent, ascent);
            holdsHeight = holdsHeight || height != 0;
            ++w;
        }
        if (!Grow(p->lines, static_cast<size_t>(p->lineCount) + 1)) return false;
        RichTextLine& line = p->lines[p->lineCount++];
        line = RichTextLine{};
        line.firstWord = static_cast<int16_t>(first);
        line.wordCount = static_cast<int16_t>(w - first);
        line.width = Clamp32(x - li);
        // Counted from the first line's top; the space before the paragraph is not in it, and
        // LineRect adds that.
        line.y = Clamp32(total);
        line.height = Clamp32(lineHeight);
        int64_t offset;
        switch (p->alignment) {
        case kAlignRight: offset = std::max<int64_t>(0, g - li - x); break;
        // Half the free room goes to the left: with a limit of 9600 and text ending at 3600 the
        // offset is 3000. A line wider than the room starts at 0.
        case kAlignCentre: offset = std::max<int64_t>(0, (g - x) / 2); break;
        default: offset = fi; break; // left, justified and others: on every line
        }
        line.x = Clamp32(offset);
        // Each word gets the ascent of the whole line, so words of different sizes share one
        // baseline.
        for (int i = first; i < w; ++i) p->words[i].ascent = Clamp32(lineAscent);
        widest = std::max(widest, offset + (x - li));
        total += lineHeight;
    }
    p->width = Clamp32(li + widest);
    p->height = Clamp32(int64_t{p->spaceAfter} + p->spaceBefore + total);
    return true;
}

bool FinishParagraph(RichTextDocument* d, RichTextParagraph* p) {
    ResetDrawingState(d);
    // The mark takes the font and size of the text before it. A paragraph
    // ended without a mark keeps its last run as it is.
    if (p->runCount >= 2 && (p->runs[p->runCount - 1].format.effects & kEffectMark)) {
        RichTextRun& mark = p->runs[p->runCount - 1];
        const RichTextRun& before = p->runs[p->runCount - 2];
        if (mark.format.font != before.format.font || mark.format.size != before.format.size) {
            // The mark's old font no longer fits its format. Its use count is given back, and -1
            // makes the measuring code choose a font again.
            if (mark.gdiFont >= 0 && mark.gdiFont < d->gdiFontCount) --d->gdiFonts[mark.gdiFont].useCount;
            mark.gdiFont = -1;
        }
        mark.format.font = before.format.font;
        mark.format.size = before.format.size;
        mark.format.effects |= kEffectMark | kEffectFont | kEffectSize;
    }
    // Keeps the values this layout was made with. LineRect uses the saved space, so the lines stay
    // put if spaceBefore changes before the next layout.
    p->layoutIndent = p->leftIndent;
    p->layoutSpaceBefore = p->spaceBefore;
    const bool ok = SplitWords(d, p) && BreakLines(d, p);
    // Measuring made the last measured format current without setting its colours. Drawing from
    // that state could take the colours as already set, so it is cleared.
    ResetDrawingState(d);
    return ok;
}

// Rounds to whole pixels first and applies the zoom afterwards: 720 twips give 48 pixels, and at
// zoom 150 they give 72.
int32_t TwipsToPixels(const RichTextDocument* d, int64_t twips) {
    return Clamp32((twips + 7) / 15 * d->zoom / 100);
}

// Stacks the paragraphs from the top. Each height is rounded by itself and the rounded heights are
// summed, so every paragraph begins exactly where the one above ends. An empty section gets an
// empty rectangle at the current y.
void LayoutSections(RichTextDocument* d) {
    int64_t y = 0;
    for (int s = 0; s < d->sectionCount; ++s) {
        RichTextSection& section = d->sections[s];
        section.rect = {0, Clamp32(y), 0, Clamp32(y)};
        for (int32_t i = 0; i < section.paragraphCount; ++i) {
            RichTextParagraph& p = section.paragraphs[i];
            const int32_t left = TwipsToPixels(d, p.leftIndent);
            const int32_t height = TwipsToPixels(d, p.height);
            p.rect = {left, Clamp32(y), Clamp32(int64_t{left} + TwipsToPixels(d, p.width)), Clamp32(y + height)};
            y += height;
            if (i == 0) {
                // The first paragraph replaces the starting rectangle; merging with it would force
                // the section's left edge to 0.
                section.rect = p.rect;
            } else {
                section.rect.left = std::min(section.rect.left, p.rect.left);
                section.rect.right = std::max(section.rect.right, p.rect.right);
                section.rect.bottom = std::max(section.rect.bottom, p.rect.bottom);
            }
        }
        y = std::max<int64_t>(y, section.rect.bottom);
    }
    if (d->sectionCount > 0) {
        d->width = d->sections[d->sectionCount - 1].rect.right;
        d->height = d->sections[d->sectionCount - 1].rect.bottom;
    } else {
        d->width = d->height = 0;
    }
}

// Breaks one paragraph anew and places the whole document again, since what follows it may shift.
// Returns true when the paragraph's bottom moved. The redraw area covers both its old and new
// place; it is empty when the position names no paragraph.
bool RelayoutParagraph(RichTextDocument* d, plat::Rect* redraw, const RichTextPosition& position) {
    if (redraw) *redraw = {};
    RichTextParagraph* p = ParagraphAt(d, position);
    if (!p) return false;
    const plat::Rect before = p->rect;
    std::free(p->words);
    std::free(p->lines);
    p->words = nullptr;
    p->lines = nullptr;
    p->wordCount = p->lineCount = 0;
    FinishParagraph(d, p);
    LayoutSections(d);
    const plat::Rect after = p->rect;
    const bool moved = after.bottom != before.bottom;
    if (redraw) {
        plat::Rect r{std::min(before.left, after.left), std::min(before.top, after.top),
                     std::max(before.right, after.right), std::max(before.bottom, after.bottom)};
        if (moved) { // document pixels: across the view and down to its bottom
            r.left = std::min(r.left, d->scrollX);
            r.right = std::max(r.right, d->scrollX + d->view.Width());
            r.bottom = std::max(r.bottom, d->scrollY + d->view.Height());
        }
        *redraw = r;
    }
    return moved;
}

// In document pixels; a line out of range gives an empty rectangle at the paragraph's corner. Both
// edges are converted from offsets within the paragraph, not from a rounded height, so one line's
// bottom and the next line's top meet.
plat::Rect LineRect(const RichTextDocument* d, const RichTextParagraph& p, int line) {
    if (line < 0 || line >= p.lineCount) return {p.rect.left, p.rect.top, p.rect.left, p.rect.top};
    const RichTextLine& l = p.lines[line];
    const int64_t sb = p.layoutSpaceBefore;
    return {Clamp32(int64_t{p.rect.left} + TwipsToPixels(d, l.x)),
            Clamp32(int64_t{p.rect.top} + TwipsToPixels(d, l.y + sb)),
            Clamp32(int64_t{p.rect.left} + TwipsToPixels(d, int64_t{l.x} + l.width)),
            Clamp32(int64_t{p.rect.top} + TwipsToPixels(d, int64_t{l.y} + sb + l.height))};
}

namespace {

// The item holding the character among items in text order (runs, words).
template <class T> int ItemAtChar(const T* items, int count, int character) {
    // With starts 0, 5 and 9 and character 7, the middle item 1 fits and is remembered; item 2
    // starts too late, so 1 is the answer.
    int low = 0, high = count - 1, found = -1;
    while (low <= high) { // the last item starting at or before the character
        const int middle = (low + high) / 2;
        if (items[middle].start <= character) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // A character in no item gives 0, as does an empty array, so a caller cannot tell this from a
    // true first item and must check the count itself.
    if (found < 0 || character >= items[found].start + items[found].length) return 0;
    return found;
}

} // namespace

int RunAtChar(const RichTextParagraph& p, int character) { return ItemAtChar(p.runs, p.runCount, character); }

int WordAtChar(const RichTextParagraph& p, int character) { return ItemAtChar(p.words, p.wordCount, character); }

// Finds the line through the starts of its first and last words. A line whose words lie outside
// the word array is passed over, and a character on no line gives 0.
int LineAtChar(const RichTextParagraph& p, int character) {
    for (int i = 0; i < p.lineCount; ++i) {
        const RichTextLine& l = p.lines[i];
        if (l.wordCount <= 0 || l.firstWord < 0 || l.firstWord + l.wordCount > p.wordCount) continue;
        const RichTextWord& first = p.words[l.firstWord];
        const RichTextWord& last = p.words[l.firstWord + l.wordCount - 1];
        if (character >= first.start && character < last.start + last.length) return i;
    }
    return 0;
}

} // namespace quillrtf
