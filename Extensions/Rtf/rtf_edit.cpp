// Documents that share another's tables, the insertion of one document into
// another, and format changes of marked ranges.
//
// Every edit of a paragraph builds its new text and runs aside and puts them
// in place only when nothing more can fail: a paragraph that cannot be
// edited (memory runs out, or it would pass kMaxParagraphText bytes) stays as
// it was.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <tuple>

#include "Extensions/Rtf/rich_text.h"

namespace quillrtf {

namespace {

// Tests: allocations to let through before one fails (-1: none fails).
std::atomic<int> allocationsBeforeFailure{-1};

// Counts down one step per allocation and reports failure on the call that finds 0, leaving -1 so
// that later allocations succeed again. Set to 2, it lets two through and fails the third.
bool FailNow() {
    int n = allocationsBeforeFailure.load();
    // A failed exchange reloads n, so the loop retries with the current count and ends once it is
    // negative.
    while (n >= 0)
        if (allocationsBeforeFailure.compare_exchange_weak(n, n - 1)) return n == 0;
    return false;
}

// Asks for at least one byte, since malloc(0) may return null and the callers take null for lack
// of memory.
void* EditAlloc(size_t bytes) { return FailNow() ? nullptr : std::malloc(std::max<size_t>(bytes, 1)); }
// On null the old block is still valid and still owned by the caller, so the result goes into a
// separate variable first and replaces the stored pointer only after the check.
void* EditRealloc(void* block, size_t bytes) {
    return FailNow() ? nullptr : std::realloc(block, std::max<size_t>(bytes, 1));
}

// Null when the section or paragraph is out of range; the character is not checked here,
// InsertionPoint clamps it. The pointer goes stale when the section's paragraph array is
// reallocated.
RichTextParagraph* ParagraphAt(RichTextDocument* d, const RichTextPosition& p) {
    if (p.section < 0 || p.section >= d->sectionCount) return nullptr;
    RichTextSection& s = d->sections[p.section];
    if (p.paragraph < 0 || p.paragraph >= s.paragraphCount) return nullptr;
    return &s.paragraphs[p.paragraph];
}

// Both signs are needed: a final newline byte and kEffectMark on the last run. A newline without
// that effect counts as ordinary text.
bool EndsWithMark(const RichTextParagraph& p) {
    return p.textLength > 0 && p.runCount > 0 && p.text[p.textLength - 1] == '\n' &&
           (p.runs[p.runCount - 1].format.effects & kEffectMark);
}

// Text a paragraph may hold: kMaxParagraphText bytes and its mark.
bool FitsParagraph(int64_t length, bool endsWithMark) {
    // The length comes in as 64 bits so that the callers' sums cannot overflow. The second limit
    // is there because text lengths and run positions are stored as int16_t.
    return length - (endsWithMark ? 1 : 0) <= kMaxParagraphText && length <= INT16_MAX;
}

// The use counts of cached fonts follow the runs that hold them: the holds
// of a paragraph's old runs are given up and those of its new runs taken.
void Hold(RichTextDocument* d, const RichTextRun* runs, int count, int by) {
    // Runs with no cached font (-1) or with an index outside the cache are passed over, so a run
    // reset to -1 neither takes nor gives up a hold.
    for (int i = 0; i < count; ++i)
        if (runs[i].gdiFont >= 0 && runs[i].gdiFont < d->gdiFontCount) d->gdiFonts[runs[i].gdiFont].useCount += by;
}

// ------------------------------------------------------------ tables

uint32_t TableValue(ColourRef colour) { return kPaletteRelative | (colour & 0xFFFFFF); }

// The entry (1 on) of a colour; appended, RTF number -1, when absent (after
// the usual entry 0 when the table is empty). -1 when memory runs out.
int FindOrAddColour(RichTextDocument* d, ColourRef colour) {
    const uint32_t value = TableValue(colour);
    // Starts at 1, so entry 0 is never returned as a match even if its value is equal; index 0
    // stands for no colour of its own elsewhere in this code.
    for (int i = 1; i < d->colourCount; ++i)
        if (d->colours[i].value == value) return i;
    // An empty table grows by two: entry 0 and then the colour, which gets index 1. A table of 5
    // entries grows by one and returns 5.
    const int add = d->colourCount == 0 ? 2 : 1;
    if (d->colourCount + add > kMaxTableCount) return -1;
    auto* grown = static_cast<RichTextColor*>(EditRealloc(d->colours, sizeof(RichTextColor) * (d->colourCount + add)));
    if (!grown) return -1;
    // Stored at once, because a successful realloc has already given up the old block.
    d->colours = grown;
    if (d->colourCount == 0) grown[d->colourCount++] = RichTextColor{kPaletteRelative, -1};
    grown[d->colourCount] = RichTextColor{value, -1};
    return d->colourCount++;
}

// The face of a run's font as the layout takes it.
const char* FaceOf(const RichTextDocument* d, int16_t font) {
    // The index is clamped rather than refused: with 3 fonts, 7 reads entry 2 and -1 reads entry
    // 0.
    if (d->fontCount <= 0) return "";
    return d->fonts[std::clamp<int>(font, 0, d->fontCount - 1)].face;
}

// Ignores case and compares at most 31 characters, unlike TableMap::Map, which wants the exact
// face and the same pitchAndFamily.
int FindFace(const RichTextDocument* d, const char* face) {
    for (int i = 0; i < d->fontCount; ++i)
        if (strncasecmp(d->fonts[i].face, face, 31) == 0) return i;
    return -1;
}

// The font is read after the table may have moved, so it must not refer to an entry of d->fonts;
// the callers pass a local copy. Returns the new index, or -1 when the table is full or memory
// runs out.
int AddFont(RichTextDocument* d, const RichTextFont& font) {
    if (d->fontCount >= kMaxTableCount) return -1;
    auto* grown = static_cast<RichTextFont*>(EditRealloc(d->fonts, sizeof(RichTextFont) * (d->fontCount + 1u)));
    if (!grown) return -1;
    d->fonts = grown;
    grown[d->fontCount] = font;
    return d->fontCount++;
}

// Font and colour indexes of a source document's runs in the target's tables
// (the same indexes when the two share their tables).
class TableMap {
public:
    TableMap(RichTextDocument* target, const RichTextDocument* source) : target_(target), source_(source) {}
    // Compares the table pointers on each call instead of keeping an answer, since growing a table
    // can change the target's pointers.
    bool Shared() const { return target_->fonts == source_->fonts && target_->colours == source_->colours; }
    // Rewrites the indexes in f in place. On false f may be half converted, so it is called on
    // copies of the source runs, which are then thrown away.
    bool Map(RichTextCharFormat& f) {
        if (Shared()) return true;
        // A source without fonts has nothing to look up, and f.font keeps its number.
        if (source_->fontCount > 0) {
            const RichTextFont& font = source_->fonts[std::clamp<int>(f.font, 0, source_->fontCount - 1)];
            int i = 0;
            while (i < target_->fontCount && !(std::strncmp(target_->fonts[i].face, font.face, 32) == 0 &&
                                               target_->fonts[i].pitchAndFamily == font.pitchAndFamily))
                ++i;
            if (i == target_->fontCount) {
                // Copied before AddFont reallocates the target's table. The number -1 marks an
                // entry appended here, as for appended colours.
                RichTextFont copy = font;
                copy.number = -1;
                i = AddFont(target_, copy);
                if (i < 0) return false;
            }
            f.font = static_cast<int16_t>(i);
        }
        for (int16_t RichTextCharFormat::*field : {&RichTextCharFormat::textColour, &RichTextCharFormat::backColour,
                                                    &RichTextCharFormat::outlineColour,
                                                    &RichTextCharFormat::hatchColour}) {
            const int16_t index = f.*field;
            // Index 0 and indexes outside the source's table become 0, so no colour is added for
            // them.
            if (index <= 0 || index >= source_->colourCount) {
                f.*field = 0;
                continue;
            }
            // The source's value can be passed as a colour because TableValue keeps its low 24
            // bits and sets kPaletteRelative anew.
            const int mapped = FindOrAddColour(target_, source_->colours[index].value);
            if (mapped < 0) return false;
            f.*field = static_cast<int16_t>(mapped);
        }
        return true;
    }

private:
    RichTextDocument* target_;
    const RichTextDocument* source_;
};

// The cached fonts of inserted runs, found or made in the target's cache.
void MapRunFonts(RichTextDocument* target, const RichTextDocument* source, RichTextRun* runs, int count) {
    // Within one document the cache indexes are already right.
    if (target == source) return;
    for (int i = 0; i < count; ++i) {
        RichTextRun& run = runs[i];
        if (run.gdiFont < 0) continue;
        plat::LogFontA logFont;
        // The font is described from the target's tables, so the run's format must have been
        // through TableMap::Map by now. No hold is taken here; the callers do that with Hold once
        // the runs are final.
        MakeRunLogFont(target, &logFont, &run);
        int entry = FindGdiFont(target, logFont);
        if (entry < 0) entry = AddGdiFont(target, logFont);
        run.gdiFont = static_cast<int16_t>(entry);
    }
    target->currentGdiFont = -1;
}

// ------------------------------------------------------------ paragraphs

// Text and runs built aside.
struct Built {
    // Both blocks are plain malloc memory with no destructor: either Discard frees them or their
    // pointers are handed to a paragraph, and then Discard must not be called.
    char* text = nullptr;
    int32_t length = 0;
    RichTextRun* runs = nullptr;
    int32_t runCount = 0;
    int32_t runCapacity = 0;

    // One extra byte is for the closing zero. On false one of the two blocks may still have been
    // allocated, so the caller has to call Discard.
    bool Reserve(int32_t textLength, int32_t runs) {
        text = static_cast<char*>(EditAlloc(static_cast<size_t>(textLength) + 1));
        this->runs = static_cast<RichTextRun*>(EditAlloc(sizeof(RichTextRun) * static_cast<size_t>(std::max(runs, 1))));
        runCapacity = runs;
        if (text) text[0] = 0;
        return text && this->runs;
    }
    void Discard() {
        std::free(text);
        std::free(runs);
        *this = Built{};
    }
    void AppendText(const char* from, int32_t count) {
        // Leaves before memcpy for an empty piece, whose source pointer might be null. There is no
        // check of the room left: Reserve must have been given the full length of all pieces.
        if (count <= 0) return;
        std::memcpy(text + length, from, static_cast<size_t>(count));
        length += count;
        text[length] = 0;
    }
    // A run over [start, start + count) of the built text.
    void AppendRun(const RichTextRun& run, int32_t start, int32_t count) {
        // Empty runs are dropped here, which lets callers pass pieces without testing them. The
        // capacity test keeps writes inside the reserved array.
        if (count <= 0 || runCount >= runCapacity) return;
        RichTextRun& r = runs[runCount++];
        r = run;
        // The narrowing loses nothing as long as the built text has passed FitsParagraph, which
        // caps it at INT16_MAX.
        r.start = static_cast<int16_t>(start);
        r.length = static_cast<int16_t>(count);
    }
    // The runs of a paragraph over its characters [from, to), placed at `at`.
    void AppendRunsOf(const RichTextParagraph& p, int32_t from, int32_t to, int32_t at) {
        for (int r = 0; r < p.runCount; ++r) {
            const RichTextRun& run = p.runs[r];
            // Takes the overlap of the run with [from, to). A run over 4 to 10 asked for [6, 10)
            // at 9 gives a = 6 and b = 10, so a run at 9 of length 4; asked for [0, 6) at 0 it
            // gives one at 4 of length 2.
            const int32_t a = std::max<int32_t>(run.start, from), b = std::min<int32_t>(run.start + run.length, to);
            if (a < b) AppendRun(run, at + (a - from), b - a);
        }
    }
    // Merges run i into run i - 1 when they merge.
    void MergeAt(int32_t i) {
        // An index at either end has no pair to merge, so callers may pass a joint that lies at
        // the very start or just past the last run.
        if (i <= 0 || i >= runCount) return;
        RichTextRun& before = runs[i - 1];
        const RichTextRun& run = runs[i];
        // Equal formats are not enough: the runs must also touch, or the longer run would cover
        // text belonging to neither.
        if (!RunsMerge(before.format, run.format) || before.start + before.length != run.start) return;
        // The merged run keeps the cached font of the earlier one. This happens before Hold counts
        // the new runs, so the dropped run leaves no hold behind.
        before.length = static_cast<int16_t>(before.length + run.length);
        std::memmove(runs + i, runs + i + 1, sizeof(RichTextRun) * static_cast<size_t>(runCount - i - 1));
        --runCount;
    }
};

// Copies layout settings only; text, runs and rectangle are left to the caller, since the first
// two are owned pointers.
void CopyParagraphFields(RichTextParagraph& to, const RichTextParagraph& from) {
    to.alignment = from.alignment;
    to.firstIndent = from.firstIndent;
    to.leftIndent = from.leftIndent;
    to.rightIndent = from.rightIndent;
    to.spaceBefore = from.spaceBefore;
    to.spaceAfter = from.spaceAfter;
    to.lineSpacing = from.lineSpacing;
    to.tabs = from.tabs;
}

// Where text goes into a paragraph: before its mark at the latest.
int32_t InsertionPoint(const RichTextParagraph& p, int32_t character) {
    // In a paragraph of 4 bytes with its mark, such as "abc\n", position 9 becomes 3 and -2
    // becomes 0.
    return std::clamp<int32_t>(character, 0, p.textLength - (EndsWithMark(p) ? 1 : 0));
}

// Source runs with their indexes in the target's tables; null when memory
// runs out.
RichTextRun* MappedRuns(TableMap& map, const RichTextParagraph& source) {
    // The caller frees the array. Entries already added to the target's tables stay there when a
    // later run fails; they are merely unreferenced.
    auto* runs = static_cast<RichTextRun*>(EditAlloc(sizeof(RichTextRun) * static_cast<size_t>(std::max<int>(source.runCount, 1))));
    if (!runs) return nullptr;
    for (int r = 0; r < source.runCount; ++r) {
        runs[r] = source.runs[r];
        if (!map.Map(runs[r].format)) {
            std::free(runs);
            return nullptr;
        }
    }
    return runs;
}

void Relayout(RichTextDocument* d, int16_t section, int32_t paragraph) {
    RichTextPosition at;
    at.section = section;
    at.paragraph = paragraph;
    RelayoutParagraph(d, nullptr, at);
}

// Splits the paragraph at the position: a new paragraph before it gets the
// text before the position's character (the run there cut in two) followed,
// with a source paragraph, by the source's text and runs, and then the
// source's paragraph fields. The rest stays, its runs moved to the start.
bool SplitInto(RichTextDocument* d, const RichTextPosition& position, const RichTextDocument* sourceDocument,
               const RichTextParagraph* source, TableMap* map) {
    RichTextParagraph* p = ParagraphAt(d, position);
    if (!p) return false;
    // At most the place before the mark, so the mark stays with the rest, and without a source the
    // front part has no mark of its own.
    const int32_t c = InsertionPoint(*p, position.character);
    const int32_t added = source ? source->textLength : 0;
    // Only the front can grow, so only it is checked; the rest is no longer than the paragraph
    // was.
    if (!FitsParagraph(int64_t{c} + added, source ? EndsWithMark(*source) : false)) return false;
    RichTextRun* sourceRuns = nullptr;
    if (source) {
        sourceRuns = MappedRuns(*map, *source);
        if (!sourceRuns) return false;
    }
    Built front;
    // Cutting at c gives the front at most as many runs as the paragraph has, so the two run
    // counts together are room enough.
    if (!front.Reserve(c + added, p->runCount + (source ? source->runCount : 0))) {
        front.Discard();
        std::free(sourceRuns);
        return false;
    }
    RichTextSection& section = d->sections[position.section];
    // The last step that can fail. It changes no paragraph: if it fails the old array still
    // stands, and the front and the mapped runs are simply freed.
    auto* grown = static_cast<RichTextParagraph*>(
        EditRealloc(section.paragraphs, sizeof(RichTextParagraph) * (static_cast<size_t>(section.paragraphCount) + 1)));
    if (!grown) {
        front.Discard();
        std::free(sourceRuns);
        return false;
    }
    section.paragraphs = grown;
    // The earlier pointer went into the old array, which may have moved.
    p = &grown[position.paragraph];
    // Nothing fails from here on.
    Hold(d, p->runs, p->runCount, -1);
    front.AppendText(p->text, c);
    front.AppendRunsOf(*p, 0, c, 0);
    // Index of the first source run, where old and inserted text meet.
    const int32_t joint = front.runCount;
    if (source) {
        for (int r = 0; r < source->runCount; ++r) {
            front.AppendRun(sourceRuns[r], c + source->runs[r].start, source->runs[r].length);
        }
        front.AppendText(source->text, source->textLength);
        MapRunFonts(d, sourceDocument, front.runs + joint, front.runCount - joint);
        // Done after the cached fonts are mapped, so that every inserted run is still at its place
        // from joint on.
        front.MergeAt(joint);
    }
    Hold(d, front.runs, front.runCount, 1);
    std::free(sourceRuns);

    // The rest: text and runs from c on, moved to the start.
    std::memmove(p->text, p->text + c, static_cast<size_t>(p->textLength - c));
    // The text block keeps its size; only the length and the closing zero move. "abcdef\n" cut at
    // 2 leaves 5 bytes.
    p->textLength = static_cast<int16_t>(p->textLength - c);
    p->text[p->textLength] = 0;
    int kept = 0;
    for (int r = 0; r < p->runCount; ++r) {
        RichTextRun run = p->runs[r];
        // With c = 2, a run over 0 to 4 gives a = 2 and b = 4 and so becomes start 0, length 2; a
        // run ending at or before c is dropped.
        const int32_t a = std::max<int32_t>(run.start, c), b = run.start + run.length;
        if (a >= b) continue;
        run.start = static_cast<int16_t>(a - c);
        run.length = static_cast<int16_t>(b - a);
        // Safe in place because kept is never ahead of r.
        p->runs[kept++] = run;
    }
    p->runCount = static_cast<int16_t>(kept);
    Hold(d, p->runs, p->runCount, 1);

    RichTextParagraph fresh;
    // A plain split gives both halves the same paragraph fields.
    CopyParagraphFields(fresh, source ? *source : *p);
    // The front's blocks now belong to the new paragraph, so there is no Discard after this.
    fresh.text = front.text;
    fresh.textLength = static_cast<int16_t>(front.length);
    fresh.runs = front.runs;
    fresh.runCount = static_cast<int16_t>(front.runCount);
    fresh.rect = {p->rect.left, p->rect.top, p->rect.left, p->rect.top};
    // Moves the rest and all that follows up by one, owned pointers included. With 5 paragraphs
    // and a split at 2, entries 2 to 4 go to 3 to 5; the array already has room for the sixth.
    std::memmove(grown + position.paragraph + 1, grown + position.paragraph,
                 sizeof(RichTextParagraph) * static_cast<size_t>(section.paragraphCount - position.paragraph));
    grown[position.paragraph] = fresh;
    ++section.paragraphCount;
    Relayout(d, position.section, position.paragraph);
    Relayout(d, position.section, position.paragraph + 1);
    return true;
}

// Inserts a source paragraph without a mark at the position's character.
bool InsertPiece(RichTextDocument* d, const RichTextPosition& position, const RichTextDocument* sourceDocument,
                 const RichTextParagraph& source, TableMap& map) {
    RichTextParagraph* p = ParagraphAt(d, position);
    if (!p) return false;
    // Nothing to insert counts as success.
    if (source.textLength <= 0) return true;
    const int32_t c = InsertionPoint(*p, position.character);
    const int32_t n = source.textLength;
    // The whole joined text must fit here, with the target's mark left out of the count if there
    // is one.
    if (!FitsParagraph(int64_t{p->textLength} + n, EndsWithMark(*p))) return false;
    RichTextRun* sourceRuns = MappedRuns(map, source);
    if (!sourceRuns) return false;
    Built built;
    // One more run than the two counts, because the run at c may be cut in two. With 3 runs here
    // and 2 in the source, 6 are reserved.
    if (!built.Reserve(p->textLength + n, p->runCount + 1 + source.runCount)) {
        built.Discard();
        std::free(sourceRuns);
        return false;
    }
    built.AppendText(p->text, c);
    built.AppendText(source.text, n);
    built.AppendText(p->text + c, p->textLength - c);
    built.AppendRunsOf(*p, 0, c, 0);
    const int32_t first = built.runCount;
    for (int r = 0; r < source.runCount; ++r) built.AppendRun(sourceRuns[r], c + source.runs[r].start, source.runs[r].length);
    // Limited to the inserted runs; those of the paragraph itself already carry indexes of this
    // document's cache.
    MapRunFonts(d, sourceDocument, built.runs + first, built.runCount - first);
    const int32_t after = built.runCount;
    // The tail is moved right by the n inserted bytes.
    built.AppendRunsOf(*p, c, p->textLength, c + n);
    std::free(sourceRuns);
    // Merges at both ends of the inserted runs (the later one first).
    built.MergeAt(after);
    // The order matters because a merge closes the gap in the array: with first = 1 and after = 3,
    // merging at 1 would bring the later joint down to 2 and leave the index stale.
    built.MergeAt(first);
    Hold(d, p->runs, p->runCount, -1);
    Hold(d, built.runs, built.runCount, 1);
    std::free(p->text);
    std::free(p->runs);
    p->text = built.text;
    p->textLength = static_cast<int16_t>(built.length);
    p->runs = built.runs;
    p->runCount = static_cast<int16_t>(built.runCount);
    Relayout(d, position.section, position.paragraph);
    return true;
}

// A new document read from text, with the shared document's tables.
RichTextDocument* CreateDocument(RichTextDocument* shared, plat::DC* dc, const char* text, int32_t length,
                                 int (*read)(RichTextDocument*, plat::DC*, const char*, int32_t)) {
    RichTextDocument* d = CreateRichTextDocument();
    if (!d) return nullptr;
    if (shared) {
        // Lends the tables by pointer and count, so that the text is read into them and its
        // indexes are valid in both documents.
        d->zoom = shared->zoom;
        d->codePage = shared->codePage;
        d->fontCount = shared->fontCount;
        d->fonts = shared->fonts;
        d->colourCount = shared->colourCount;
        d->colours = shared->colours;
        d->gdiFontCount = shared->gdiFontCount;
        d->gdiFonts = shared->gdiFonts;
    }
    // The reader returns 1 for success; any other result discards the document.
    const bool ok = read(d, dc, text, length) == 1;
    if (shared) {
        // The tables may have moved while growing: they go back either way.
        shared->fontCount = d->fontCount;
        shared->fonts = d->fonts;
        shared->colourCount = d->colourCount;
        shared->colours = d->colours;
        shared->gdiFontCount = d->gdiFontCount;
        shared->gdiFonts = d->gdiFonts;
        // The cache may have changed while the other document was using it, so the current index
        // is dropped.
        shared->currentGdiFont = -1;
    }
    if (ok) return d;
    // The tables belong to the shared document again and must survive the failed one.
    if (shared) FreeDocumentWithoutTables(d);
    else FreeRichTextDocument(d);
    return nullptr;
}

} // namespace

// Negative values all turn the failure off; 0 fails the very next allocation.
void RichTextTest_FailAllocation(int after) { allocationsBeforeFailure = std::max(after, -1); }

bool RunsMerge(const RichTextCharFormat& a, const RichTextCharFormat& b) {
    return a.effects == b.effects && a.font == b.font && a.size == b.size && a.textColour == b.textColour &&
           a.backColour == b.backColour && a.outlineWidth == b.outlineWidth && a.outlineColour == b.outlineColour;
}

// ------------------------------------------------------------ documents

RichTextDocument* CreateRtfDocument(RichTextDocument* shared, plat::DC* dc, const char* text, int32_t length) {
    return CreateDocument(shared, dc, text, length, ParseRtfIntoDocument);
}

RichTextDocument* CreatePlainTextDocument(RichTextDocument* shared, plat::DC* dc, const char* text, int32_t length) {
    return CreateDocument(shared, dc, text, length, ParsePlainTextIntoDocument);
}

// For documents made with a shared one: its tables are detached first, or FreeRichTextDocument
// would be handed tables that another document still uses.
void FreeDocumentWithoutTables(RichTextDocument* d) {
    if (!d) return;
    d->fontCount = 0;
    d->fonts = nullptr;
    d->colourCount = 0;
    d->colours = nullptr;
    d->gdiFontCount = 0;
    d->gdiFonts = nullptr;
    FreeRichTextDocument(d);
}

// ------------------------------------------------------------ insertion

bool SplitParagraph(RichTextDocument* d, const RichTextPosition& position) {
    // The null map is fine because SplitInto uses it only together with a source paragraph.
    return d && SplitInto(d, position, d, nullptr, nullptr);
}

int InsertRichTextDocument(RichTextDocument* d, plat::DC* dc, const RichTextPosition& position,
                           const RichTextDocument* source) {
    // A document cannot be inserted into itself: the paragraphs being read would be moved and
    // changed by the insertion.
    if (!d || !source || source == d || !ParagraphAt(d, position)) return 0;
    SetDcDefaults(d, dc);
    TableMap map(d, source);
    // Runs ahead of the inserted text. Inserting "X\n" and "Y" into "abcd\n" at 2 first gives
    // "abX\n" and "cd\n" with p at the start of the latter, then "Ycd\n" with p.character 1.
    RichTextPosition p = position;
    // Becomes 1 with the first piece put in and stays so if a later one fails: what was inserted
    // before is kept.
    int inserted = 0;
    bool stop = false;
    for (int s = 0; s < source->sectionCount && !stop; ++s) {
        const RichTextSection& section = source->sections[s];
        for (int32_t i = 0; i < section.paragraphCount && !stop; ++i) {
            const RichTextParagraph& sp = section.paragraphs[i];
            if (sp.textLength <= 0 || sp.runCount <= 0) continue;
            if (EndsWithMark(sp)) {
                // Failure leaves the loops through stop instead of returning, so that RestoreDc
                // still runs.
                if (!SplitInto(d, p, source, &sp, &map)) {
                    stop = true;
                    break;
                }
                ++p.paragraph;
                p.character = 0;
            } else {
                if (!InsertPiece(d, p, source, sp, map)) {
                    stop = true;
                    break;
                }
                // Added up in 32 bits and capped to fit the field. A position past the mark does
                // no harm, as InsertionPoint brings it back on each insertion.
                p.character = static_cast<int16_t>(std::min<int32_t>(INT16_MAX, int32_t{p.character} + sp.textLength));
            }
            inserted = 1;
        }
    }
    RestoreDc(d);
    return inserted;
}

// ------------------------------------------------------------ format changes

bool ApplyFormatToRun(RichTextDocument* d, RichTextRun* run, const FormatChange& change, bool apply) {
    // With apply false this is a trial that leaves the run and the tables alone and tells whether
    // the change would alter the run. ApplyFormatChangeToRange uses it to decide where to cut.
    if (!d || !run) return false;
    RichTextCharFormat& f = run->format;
    const uint32_t mask = change.mask;
    // Every effect bit the mask covers, 0x300F among them.
    bool changed = ((f.effects ^ change.effects) & mask) != 0;
    auto colourDiffers = [d](int16_t index, ColourRef colour) {
        // An index of 0 or outside the table differs from any given colour, even if entry 0 has
        // the same value.
        return index <= 0 || index >= d->colourCount || d->colours[index].value != TableValue(colour);
    };
    auto setColour = [&](int16_t& index, ColourRef colour) {
        const int entry = FindOrAddColour(d, colour);
        // When the table cannot grow the run keeps its old colour index, though the function still
        // reports a change.
        if (entry >= 0) index = static_cast<int16_t>(entry);
    };
    if ((mask & kEffectFont) && strncasecmp(FaceOf(d, f.font), change.face, 31) != 0) {
        changed = true;
        if (apply) {
            int entry = FindFace(d, change.face);
            if (entry >= 0) {
                d->fonts[entry].number = -1;
            } else {
                RichTextFont font;
                // At most 31 bytes are copied and no terminator is written, so the closing zero
                // has to come from the initial contents of RichTextFont.
                std::memcpy(font.face, change.face, strnlen(change.face, 31));
                font.pitchAndFamily = change.pitchAndFamily;
                entry = AddFont(d, font);
            }
            if (entry >= 0) f.font = static_cast<int16_t>(entry);
        }
    }
    // Compared after the same clamping that is used for storing: 70000 is stored as 65535, and
    // applying 70000 again finds no difference.
    if ((mask & kEffectSize) && f.size != static_cast<uint16_t>(std::clamp<int32_t>(change.size, 0, UINT16_MAX))) {
        changed = true;
        if (apply) f.size = static_cast<uint16_t>(std::clamp<int32_t>(change.size, 0, UINT16_MAX));
    }
    for (const auto& [bit, colour, field] :
         {std::tuple{kEffectTextColour, change.textColour, &RichTextCharFormat::textColour},
          std::tuple{kEffectBackColour, change.backColour, &RichTextCharFormat::backColour}}) {
        if (!(mask & bit)) continue;
        int16_t& index = f.*field;
        // With the bit in the mask, a set effect bit asks for the given colour and a clear one
        // takes the colour away by setting index 0.
        if (change.effects & bit) {
            if (colourDiffers(index, colour)) {
                changed = true;
                if (apply) setColour(index, colour);
            }
        } else if (index != 0) {
            changed = true;
            if (apply) index = 0;
        }
    }
    if (mask & kEffectOutline) {
        if (change.effects & kEffectOutline) {
            const uint16_t width = static_cast<uint16_t>(std::clamp<int32_t>(change.outlineWidth, 0, UINT16_MAX));
            // All bits set means no outline colour and is kept as index 0. It must be told apart
            // first, because TableValue would cut it down to 0xFFFFFF, a real colour.
            const bool none = change.outlineColour == 0xFFFFFFFFu;
            if (f.outlineWidth != width || (none ? f.outlineColour != 0 : colourDiffers(f.outlineColour, change.outlineColour))) {
                changed = true;
                if (apply) {
                    f.outlineWidth = width;
                    if (none) f.outlineColour = 0;
                    else setColour(f.outlineColour, change.outlineColour);
                }
            }
        } else if (f.outlineWidth != 0 || f.outlineColour != 0) {
            changed = true;
            if (apply) f.outlineWidth = 0, f.outlineColour = 0;
        }
    }
    if (mask & kEffectHatch) {
        // A clear effect bit and the no-colour value come to the same thing here: index 0.
        if ((change.effects & kEffectHatch) && change.hatchColour != 0xFFFFFFFFu) {
            if (colourDiffers(f.hatchColour, change.hatchColour)) {
                changed = true;
                if (apply) setColour(f.hatchColour, change.hatchColour);
            }
        } else if (f.hatchColour != 0) {
            changed = true;
            if (apply) f.hatchColour = 0;
        }
    }
    // Bits outside the mask survive: effects 0x5 with mask 0x3 and new bits 0x2 give 0x4 | 0x2 =
    // 0x6.
    if (apply) f.effects = (f.effects & ~mask) | (change.effects & mask);
    return changed;
}

int ApplyFormatChangeToRange(RichTextDocument* d, plat::Rect* changedRect, const RichTextRange& range,
                             const FormatChange& change) {
    if (changedRect) *changedRect = {};
    if (!d) return 0;
    RichTextPosition a = range.start, b = range.end;
    auto before = [](const RichTextPosition& x, const RichTextPosition& y) {
        if (x.section != y.section) return x.section < y.section;
        if (x.paragraph != y.paragraph) return x.paragraph < y.paragraph;
        return x.character < y.character;
    };
    // The range may be given with its ends in either order.
    if (before(b, a)) std::swap(a, b);
    if (a.section < 0 || a.section >= d->sectionCount) return 0;
    int any = 0;
    plat::Rect total{};
    bool haveTotal = false;
    for (int s = a.section; s <= b.section && s < d->sectionCount; ++s) {
        const int32_t count = d->sections[s].paragraphCount;
        const int32_t first = s == a.section ? std::max<int32_t>(a.paragraph, 0) : 0;
        const int32_t last = s == b.section ? std::min<int32_t>(b.paragraph, count - 1) : count - 1;
        for (int32_t i = first; i <= last; ++i) {
            RichTextParagraph* p = &d->sections[s].paragraphs[i];
            // Compared with the positions as given, so a start or end paragraph that is out of
            // range matches none, and the paragraphs at that side are taken whole.
            const bool isFirst = s == a.section && i == a.paragraph, isLast = s == b.section && i == b.paragraph;
            const int32_t from = isFirst ? std::max<int32_t>(a.character, 0) : 0;
            // The end character belongs to the range: 2 to 4 gives from = 2 and to = 5, and equal
            // ends cover one character. The sum is made in 32 bits so that INT16_MAX does not
            // wrap.
            const int32_t to = isLast ? std::min<int32_t>(int32_t{b.character} + 1, p->textLength) : p->textLength;
            bool changed = false;
            if (from < to && p->runCount > 0) {
                // The runs, split at both ends of the range, built aside.
                auto* runs = static_cast<RichTextRun*>(EditAlloc(sizeof(RichTextRun) * (p->runCount + 2u)));
                if (!runs) return any;
                int n = 0;
                for (int r = 0; r < p->runCount; ++r) {
                    RichTextRun run = p->runs[r];
                    const int32_t end = run.start + run.length;
                    // After a cut, run is what remains, and the second cut is tested against its
                    // new start. A run over 0 to 10 with cuts 3 and 6 gives 0 to 3, 3 to 6 and 6
                    // to 10. Two cuts add at most two runs to the paragraph, which is what the
                    // array allows for.
                    for (const int32_t cut : {from, to}) {
                        // Cuts only where the change would alter the run, so text that already has
                        // the format is not split for nothing.
                        if (cut > run.start && cut < end && ApplyFormatToRun(d, &run, change, false)) {
                            RichTextRun head = run;
                            head.length = static_cast<int16_t>(cut - run.start);
                            runs[n++] = head;
                            run.length = static_cast<int16_t>(end - cut);
                            run.start = static_cast<int16_t>(cut);
                        }
                    }
                    runs[n++] = run;
                }
                int kept = 0;
                for (int r = 0; r < n; ++r) {
                    RichTextRun run = runs[r];
                    // A run that still crosses an end of the range was left whole above because it
                    // needs no change, so passing it over is right.
                    const bool inside = run.start >= from && run.start + run.length <= to;
                    if (inside && ApplyFormatToRun(d, &run, change, true)) {
                        changed = true;
                        // The cached font was made for the old format. With -1 the run takes no
                        // hold in the Hold call below.
                        run.gdiFont = -1;
                        if (kept > 0 && RunsMerge(runs[kept - 1].format, run.format)) {
                            runs[kept - 1].length = static_cast<int16_t>(runs[kept - 1].length + run.length);
                            // The run's text now belongs to the one before it, so the run itself
                            // is not kept.
                            continue;
                        }
                    }
                    runs[kept++] = run;
                }
                if (changed) {
                    // The old holds are given up while the old runs can still be read; they are
                    // freed just after.
                    Hold(d, p->runs, p->runCount, -1);
                    Hold(d, runs, kept, 1);
                    std::free(p->runs);
                    p->runs = runs;
                    p->runCount = static_cast<int16_t>(kept);
                } else {
                    std::free(runs);
                }
            }
            // Alignment belongs to the whole paragraph, even when the range covers only part of it
            // or it has no text; -1 leaves it as it is.
            if (change.alignment != -1 && change.alignment != p->alignment) {
                p->alignment = change.alignment;
                changed = true;
            }
            if (!changed) continue;
            any = 1;
            RichTextPosition at;
            at.section = static_cast<int16_t>(s);
            at.paragraph = i;
            plat::Rect redraw;
            RelayoutParagraph(d, &redraw, at);
            // The first rectangle is taken as it is: joining it with the zero rectangle would
            // stretch the result to the origin.
            if (!haveTotal) {
                total = redraw;
                haveTotal = true;
            } else {
                total = {std::min(total.left, redraw.left), std::min(total.top, redraw.top),
                         std::max(total.right, redraw.right), std::max(total.bottom, redraw.bottom)};
            }
        }
    }
    if (changedRect) *changedRect = total;
    return any;
}

} // namespace quillrtf
