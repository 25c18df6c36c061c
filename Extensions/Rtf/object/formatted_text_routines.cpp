// The formatted-text object's actions (80 to 114) and expressions (80 to
// 111), called in the extension convention: an action takes the object and
// its two evaluated parameters; an expression reads its parameters through
// the expression-parameter services and answers its value.
#include <algorithm>
#include <cstring>

#include "Extensions/Rtf/object/formatted_text.h"
#include "quillcore/core/base/text.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/run_header.h"
#include "quillcore/core/windows/window.h"

namespace quillrun {

using quillrtf::FormatChange;
using quillrtf::RichTextDocument;
using quillrtf::RichTextPosition;
using quillrtf::RichTextRange;

namespace {

// The two limits belong together: 256 bytes hold 128 char16_t, which is 127 characters and the
// closing zero. Raising one without the other would let WordText write past its buffer.
constexpr int kWordTextMost = 127;
constexpr int32_t kTempStringBytes = 256;

// Null both for an object of another type and for one without a document, so callers need this one
// test before they touch the text.
RichTextDocument* DocumentOf(ObjectRecord* object) {
    FormattedTextBlock* b = FormattedTextOf(object);
    return b ? b->document : nullptr;
}

// Answers 0 when there is no application or it names no code page; the value goes to the string
// conversions as it is.
int CodePage() {
    ApplicationRecord* app = CurrentApplication();
    return app && app->codePage ? static_cast<int>(app->codePage) : 0;
}

void Redraw(ObjectRecord* object) {
    // The object's own run header comes first and the current one stands in for it. The call goes
    // through that header's service table when the entry is filled, else straight to the function
    // of the same name.
    RunHeader* rh = object->header.runHeader ? object->header.runHeader : CurrentRunHeader();
    if (rh && rh->serviceTable.ServiceCallObjectRoutine)
        rh->serviceTable.ServiceCallObjectRoutine(object, 0, 0);
    else
        ServiceCallObjectRoutine(object, 0, 0);
}

void Render(ObjectRecord* object) {
    // Only sets a bit in the block and draws nothing itself. The other bits of the redraw word
    // stay as they were.
    if (FormattedTextBlock* b = FormattedTextOf(object)) b->redraw |= kFormattedRender;
}

void ClearRanges(RichTextDocument* d) {
    // Pointer and count are reset together. Mark hands the pointer to realloc, which treats null
    // as a fresh allocation, so a list cleared here can be filled again without further setup.
    std::free(d->ranges);
    d->ranges = nullptr;
    d->rangeCount = 0;
}

void Mark(RichTextDocument* d, const RichTextPosition& start, const RichTextPosition& end) {
    // Grows the array by one entry for each mark. The result is held in a separate pointer because
    // a failed realloc leaves the old block valid: the list then keeps its earlier ranges and the
    // new one is dropped. Overlapping or repeated ranges are not merged.
    void* grown = std::realloc(d->ranges, sizeof(RichTextRange) * (static_cast<size_t>(d->rangeCount) + 1));
    if (!grown) return;
    d->ranges = static_cast<RichTextRange*>(grown);
    d->ranges[d->rangeCount++] = {start, end};
}

const quillrtf::RichTextParagraph* ParagraphAt(const RichTextDocument* d, const RichTextPosition& p) {
    // Checks the section before indexing it, then the paragraph. MarkLine, MarkParagraph and
    // WordText use the result without a null test, because their position comes from a lookup that
    // has just succeeded; a position from elsewhere needs the test, as in WordEnd.
    if (!d || p.section < 0 || p.section >= d->sectionCount) return nullptr;
    const quillrtf::RichTextSection& s = d->sections[p.section];
    return p.paragraph >= 0 && p.paragraph < s.paragraphCount ? &s.paragraphs[p.paragraph] : nullptr;
}

// The position of the last character of a word.
RichTextPosition WordEnd(const RichTextDocument* d, RichTextPosition p) {
    const quillrtf::RichTextParagraph* para = ParagraphAt(d, p);
    if (para && p.word >= 0 && p.word < para->wordCount) {
        const quillrtf::RichTextWord& w = para->words[p.word];
        // The end is inclusive, hence the - 1: a word that starts at 10 with length 4 ends at 13.
        // An empty word counts as length 1, so its end is its start and never the character before
        // it. A position outside the paragraph's words comes back unchanged.
        p.character = static_cast<int16_t>(w.start + std::max<int16_t>(w.length, 1) - 1);
    }
    return p;
}

// Word, line and paragraph numbers: from 1; below 1 the second one.
int32_t Index(intptr_t n) { return n < 1 ? 1 : static_cast<int32_t>(n - 1); }

// Adds the bit without clearing others, so the caller of the expression reads the returned value
// as a string pointer and not as a number.
void SetString(ObjectRecord* object) { object->header.flags2 |= kResultIsString; }

intptr_t ExpressionParameter(ObjectRecord* object, bool first) {
    // The first parameter and the later ones come from different services, so an expression must
    // ask with true once and then with false, in the order of its parameters. A service that is
    // not installed gives 0.
    auto fn = first ? Events().GetFirstExpressionParameter : Events().GetNextExpressionParameter;
    return fn ? fn(object, 0, 0) : 0;
}

void SelectWord(ObjectRecord* object, RichTextDocument* d, int32_t number) {
    RichTextPosition p;
    // The number counts from 1 and is turned into the lookup's count from 0. If there is no such
    // word the function leaves before it changes anything, so stepping past either end of the text
    // keeps the present selection.
    if (number < 1 || !WordPosition(d, number - 1, &p)) return;
    d->selected = 1;
    d->selectedPosition = p;
    // Kept beside the position so that the previous and next actions can step by number and
    // SelectedWord can answer without counting through the document again.
    d->selectedWord = number;
    Redraw(object);
    Render(object);
}

void FormatAction(ObjectRecord* object, FormatChange change) {
    // Drops effect bits that the mask does not name, so a change can't carry a setting for
    // something it doesn't claim to alter.
    change.effects &= change.mask;
    FormattedTextApplyFormatChange(object, change);
    Redraw(object);
    Render(object);
}

quillrtf::ColourRef Colour(intptr_t c) { return static_cast<quillrtf::ColourRef>(c); }

// ----------------------------------------------------------------- actions

intptr_t SetScrollX(ObjectRecord* o, intptr_t x, intptr_t) {
    FormattedTextBlock* b = FormattedTextOf(o);
    // An unchanged value ends here, which spares the redisplay when an event sets the same scroll
    // on every pass.
    if (!b || !b->document || b->document->scrollX == x) return 0;
    quillrtf::SetDocumentProperty(b->document, x, 0, quillrtf::kPropertyScrollX);
    Redraw(o);
    if (b->windows[0]) {
        int32_t lo = 0, hi = 0;
        plat::GetScrollRange(b->windows[0], &lo, &hi);
        // The document was handed the value as given; only the bar's thumb is held within its
        // range. For a range up to 200, a request of 350 puts the thumb at 200. The inner max
        // keeps the upper bound from falling below 0, which std::clamp does not allow.
        plat::SetScrollPos(b->windows[0], std::clamp(static_cast<int32_t>(x), 0, std::max(hi, 0)), true);
    }
    return 0;
}
intptr_t SetScrollY(ObjectRecord* o, intptr_t y, intptr_t) {
    FormattedTextBlock* b = FormattedTextOf(o);
    if (!b || !b->document || b->document->scrollY == y) return 0;
    quillrtf::SetDocumentProperty(b->document, y, 0, quillrtf::kPropertyScrollY);
    Redraw(o);
    // Entry 1 is the vertical bar, entry 0 the horizontal one. The entry is null while no such bar
    // window exists, and then only the document scrolls.
    if (b->windows[1]) {
        int32_t lo = 0, hi = 0;
        plat::GetScrollRange(b->windows[1], &lo, &hi);
        plat::SetScrollPos(b->windows[1], std::clamp(static_cast<int32_t>(y), 0, std::max(hi, 0)), true);
    }
    return 0;
}
intptr_t SetZoom(ObjectRecord* o, intptr_t percent, intptr_t) {
    FormattedTextBlock* b = FormattedTextOf(o);
    // Percentages from 1 to 1000 are accepted; anything else is ignored and not clamped, so the
    // old zoom stays.
    if (!b || !b->document || percent < 1 || percent > 1000) return 0;
    if (!quillrtf::SetDocumentProperty(b->document, percent, 0, quillrtf::kPropertyZoom)) return 0;
    RunHeader* rh = o->header.runHeader;
    plat::DC* dc = nullptr;
    // The layout is measured on the object's own surface if it has one, else on the frame window.
    // With neither, the relayout still runs, with a null device context.
    if (b->surface) dc = b->surface->GetDC();
    else if (rh && rh->frameWindowRecord) dc = Window_GetDC(rh->frameWindowRecord);
    quillrtf::RelayoutDocument(b->document, dc);
    if (dc) {
        // The context must go back to where it came from, so this repeats the choice made above.
        // In the else branch rh can't be null, since dc could only have come from its frame
        // window.
        if (b->surface) b->surface->ReleaseDC(dc);
        else Window_ReleaseDC(rh->frameWindowRecord, dc);
    }
    Redraw(o);
    Render(o);
    return 0;
}
intptr_t ClearFound(ObjectRecord* o, intptr_t, intptr_t) {
    // Empties the whole range list, including ranges added by the marking actions. Like those
    // actions it asks for no display; the Redisplay action can follow once the marks are complete.
    if (RichTextDocument* d = DocumentOf(o)) ClearRanges(d);
    return 0;
}
// Sets up a new search from the start of the document. The modes used here are 0 for Find, 1 for
// FindNext and 2 for FindAll.
void StartSearch(RichTextDocument* d, intptr_t text, intptr_t whole, int mode) {
    d->searchWholeWords = whole ? 1 : 0;
    d->searchMode = mode;
    // The buffer is zeroed first and the copy stops one byte short of its size, so the text is
    // terminated even when it is cut. If the conversion fails the search text stays empty, and a
    // later FindNext does nothing.
    std::memset(d->searchText, 0, sizeof(d->searchText));
    if (char* narrow = ToNarrow(reinterpret_cast<const char16_t*>(text), CodePage())) {
        std::strncpy(d->searchText, narrow, sizeof(d->searchText) - 1);
        FreeConvertedString(narrow);
    }
    d->searchSection = 0;
    d->searchParagraph = 0;
    d->searchWord = 0;
    d->searchCharacter = 0;
}
intptr_t Find(ObjectRecord* o, intptr_t text, intptr_t whole) {
    if (RichTextDocument* d = DocumentOf(o)) {
        StartSearch(d, text, whole, 0);
        FormattedTextSearch(d);
    }
    return 0;
}
intptr_t FindNext(ObjectRecord* o, intptr_t, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    if (d && d->searchText[0]) {
        // Changes the mode only. Text, whole-word setting and search position are left from the
        // search before, which is what lets this one carry on from there.
        d->searchMode = 1;
        FormattedTextSearch(d);
    }
    return 0;
}
intptr_t FindAll(ObjectRecord* o, intptr_t text, intptr_t whole) {
    if (RichTextDocument* d = DocumentOf(o)) {
        StartSearch(d, text, whole, 2);
        FormattedTextSearch(d);
    }
    return 0;
}
intptr_t MarkWord(ObjectRecord* o, intptr_t n, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    RichTextPosition p;
    if (d && WordPosition(d, Index(n), &p)) Mark(d, p, WordEnd(d, p));
    return 0;
}
intptr_t MarkLine(ObjectRecord* o, intptr_t n, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    RichTextPosition p;
    if (!d || !LinePosition(d, Index(n), &p)) return 0;
    const quillrtf::RichTextParagraph* para = ParagraphAt(d, p);
    const quillrtf::RichTextLine& line = para->lines[p.line];
    // A line without words has no last word to end on, so nothing is marked.
    if (line.wordCount <= 0) return 0;
    RichTextPosition end = p;
    // Word indexes count within the paragraph, not the line: a line whose first word is 12 and
    // which has 5 words ends at word 16. WordEnd then moves the character to that word's last one.
    end.word = static_cast<int16_t>(line.firstWord + line.wordCount - 1);
    Mark(d, p, WordEnd(d, end));
    return 0;
}
intptr_t MarkParagraph(ObjectRecord* o, intptr_t n, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    RichTextPosition p;
    if (!d || !ParagraphPosition(d, Index(n), &p)) return 0;
    const quillrtf::RichTextParagraph* para = ParagraphAt(d, p);
    // To the character before the mark; a paragraph at the end of the text
    // may have none. Its mark is never marked, so one that holds only its
    // mark marks nothing.
    int last = para->textLength - 1;
    if (last >= 0 && para->runCount > 0 && (para->runs[para->runCount - 1].format.effects & quillrtf::kEffectMark))
        --last;
    if (last < 0) return 0;
    RichTextPosition end = p;
    end.character = static_cast<int16_t>(last);
    // Word and line are looked up again from the character because all the fields of a position
    // must describe the same place. With 20 characters, the final one being the mark, last goes
    // from 19 to 18, and that may lie in another word than the position copied from p.
    end.word = static_cast<int16_t>(quillrtf::WordAtChar(*para, last));
    end.line = static_cast<int16_t>(quillrtf::LineAtChar(*para, last));
    Mark(d, p, end);
    return 0;
}
intptr_t MarkSectionNumber(RichTextDocument* d, int16_t s) {
    // Takes the section's index from 0 and rejects one that is out of range or has no paragraphs,
    // so callers may pass a number they have not checked.
    if (!d || s < 0 || s >= d->sectionCount || d->sections[s].paragraphCount <= 0) return 0;
    const quillrtf::RichTextSection& section = d->sections[s];
    const int32_t last = section.paragraphCount - 1;
    const quillrtf::RichTextParagraph& para = section.paragraphs[last];
    // The fields are section, paragraph, line, word and character. The end holds the last index of
    // each within the last paragraph, with 0 where that paragraph has no line, word or character.
    RichTextPosition start{s, 0, 0, 0, 0};
    RichTextPosition end{s, last, static_cast<int16_t>(std::max(0, para.lineCount - 1)),
                         static_cast<int16_t>(std::max(0, para.wordCount - 1)),
                         static_cast<int16_t>(std::max(0, para.textLength - 1))};
    Mark(d, start, end);
    return 0;
}
intptr_t MarkSection(ObjectRecord* o, intptr_t n, intptr_t) {
    // Section 1 becomes index 0. A number below 1 becomes index 1, as for the other items, so in a
    // document of one section it marks nothing.
    return MarkSectionNumber(DocumentOf(o), static_cast<int16_t>(Index(n)));
}
// Covers section 0 from its first paragraph to its last; later sections are not marked.
intptr_t MarkAll(ObjectRecord* o, intptr_t, intptr_t) { return MarkSectionNumber(DocumentOf(o), 0); }
intptr_t MarkWords(ObjectRecord* o, intptr_t a, intptr_t b) {
    RichTextDocument* d = DocumentOf(o);
    RichTextPosition first, last;
    // Numbers are taken strictly here, without the fallback of Index: a first word below 1, a
    // reversed pair or a word that does not exist marks nothing. Words 3 to 5 look up indexes 2
    // and 4.
    if (!d || a < 1 || b < a || !WordPosition(d, static_cast<int32_t>(a - 1), &first) ||
        !WordPosition(d, static_cast<int32_t>(b - 1), &last))
        return 0;
    // One range spans from the first word to the last, across line and paragraph breaks, so the
    // list grows by one entry and not by one per word.
    Mark(d, first, WordEnd(d, last));
    return 0;
}
intptr_t Nothing(ObjectRecord*, intptr_t, intptr_t) { return 0; }
intptr_t SelectWordAction(ObjectRecord* o, intptr_t n, intptr_t) {
    // A number below 1 is ignored, unlike in the marking actions that go through Index.
    if (RichTextDocument* d = DocumentOf(o); d && n >= 1) SelectWord(o, d, static_cast<int32_t>(n));
    return 0;
}
FormatChange Change(uint32_t mask) {
    FormatChange c;
    c.mask = mask;
    // Starts with the named effects all switched on, so most format actions only add a value such
    // as a colour. Such values must be set after this call, because it zeroes the outline and
    // hatch colours.
    c.effects = mask;
    c.outlineColour = 0;
    c.hatchColour = 0;
    return c;
}
intptr_t Format95(ObjectRecord* o, intptr_t, intptr_t) {
    FormatChange c = Change(0xFC6);
    // Clears the effects while the mask stays, so this change switches the masked effects off
    // where the other format actions switch theirs on. The alignment goes back to left with them.
    c.effects = 0;
    c.alignment = quillrtf::kAlignLeft;
    FormatAction(o, c);
    return 0;
}
intptr_t Format96(ObjectRecord* o, intptr_t colour, intptr_t) {
    FormatChange c = Change(quillrtf::kEffectTextColour);
    c.textColour = Colour(colour);
    FormatAction(o, c);
    return 0;
}
intptr_t Format97(ObjectRecord* o, intptr_t, intptr_t) {
    FormatAction(o, Change(quillrtf::kEffectBold));
    return 0;
}
intptr_t Format98(ObjectRecord* o, intptr_t, intptr_t) {
    FormatAction(o, Change(quillrtf::kEffectItalic));
    return 0;
}
intptr_t Format99(ObjectRecord* o, intptr_t, intptr_t) {
    FormatAction(o, Change(quillrtf::kEffectUnderline));
    return 0;
}
intptr_t Format100(ObjectRecord* o, intptr_t colour, intptr_t width) {
    FormatChange c = Change(quillrtf::kEffectOutline);
    c.outlineColour = Colour(colour);
    // An outline is at least 1 wide, also when the event passes 0 or a negative width.
    c.outlineWidth = static_cast<int32_t>(std::max<intptr_t>(width, 1));
    FormatAction(o, c);
    return 0;
}
intptr_t Format101(ObjectRecord* o, intptr_t colour, intptr_t) {
    FormatChange c = Change(quillrtf::kEffectBackColour);
    c.backColour = Colour(colour);
    FormatAction(o, c);
    return 0;
}
intptr_t Format103(ObjectRecord* o, intptr_t, intptr_t) {
    FormatAction(o, Change(quillrtf::kEffectMarker));
    return 0;
}
intptr_t Format104(ObjectRecord* o, intptr_t colour, intptr_t) {
    FormatChange c = Change(quillrtf::kEffectHatch);
    c.hatchColour = Colour(colour);
    FormatAction(o, c);
    return 0;
}
intptr_t Format105(ObjectRecord* o, intptr_t, intptr_t) {
    FormatAction(o, Change(quillrtf::kEffectInverse));
    return 0;
}
intptr_t Redisplay(ObjectRecord* o, intptr_t, intptr_t) {
    Redraw(o);
    Render(o);
    return 0;
}
intptr_t SelectPreviousWord(ObjectRecord* o, intptr_t, intptr_t) {
    // From word 1 this asks for word 0, which SelectWord refuses, so the first word stays
    // selected.
    if (RichTextDocument* d = DocumentOf(o)) SelectWord(o, d, d->selectedWord - 1);
    return 0;
}
intptr_t SelectNextWord(ObjectRecord* o, intptr_t, intptr_t) {
    if (RichTextDocument* d = DocumentOf(o)) SelectWord(o, d, d->selectedWord + 1);
    return 0;
}
intptr_t Deselect(ObjectRecord* o, intptr_t, intptr_t) {
    if (RichTextDocument* d = DocumentOf(o)) {
        d->selected = 0;
        // The number goes back to 0 so that the next-word action starts again at word 1 after a
        // deselection.
        d->selectedWord = 0;
        Redraw(o);
        Render(o);
    }
    return 0;
}
intptr_t InsertText(ObjectRecord* o, intptr_t text, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    // The start of the first range in the list serves as the insertion point, so something must be
    // marked before text can go in.
    if (!d || d->rangeCount <= 0) return 0;
    const RichTextPosition at = d->ranges[0].start;
    // The event's text is wide and the document's text is bytes, so it is converted with the
    // application's code page first. The converted string belongs to this function and is freed
    // once inserted.
    if (char* narrow = ToNarrow(reinterpret_cast<const char16_t*>(text), CodePage())) {
        InsertIntoFormattedText(o, narrow, static_cast<int32_t>(std::strlen(narrow)), at);
        FreeConvertedString(narrow);
    }
    return 0;
}
intptr_t LoadFile(ObjectRecord* o, intptr_t name, intptr_t) {
    if (!DocumentOf(o)) return 0;
    uint32_t size = 0;
    char* text = ReadWholeFile(reinterpret_cast<const char16_t*>(name), &size);
    // A file that can't be read leaves the present document as it is.
    if (!text) return 0;
    LoadFormattedText(o, text, static_cast<int32_t>(size));
    std::free(text);
    return 0;
}
intptr_t InsertFile(ObjectRecord* o, intptr_t name, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    if (!d || d->rangeCount <= 0) return 0;
    uint32_t size = 0;
    // The file's bytes go in as they are, without the code-page conversion that InsertText makes.
    // The buffer comes from malloc and is released here whether or not the insertion succeeds.
    char* text = ReadWholeFile(reinterpret_cast<const char16_t*>(name), &size);
    if (!text) return 0;
    InsertIntoFormattedText(o, text, static_cast<int32_t>(size), d->ranges[0].start);
    std::free(text);
    return 0;
}

// ------------------------------------------------------------- expressions

intptr_t GetScrollX(ObjectRecord* o, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    return d ? d->scrollX : 0;
}
intptr_t GetScrollY(ObjectRecord* o, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    return d ? d->scrollY : 0;
}
plat::Rect ShownExtent(const RichTextDocument* d) {
    // The empty rectangle gives width and height 0. Leaving here also ensures at least one section
    // below, so the clamp has a valid upper bound and the index is in range.
    if (!d || d->sectionCount <= 0) return {};
    return d->sections[std::clamp<int>(d->shownSection, 0, d->sectionCount - 1)].rect;
}
intptr_t GetDocumentWidth(ObjectRecord* o, intptr_t) { return ShownExtent(DocumentOf(o)).Width(); }
intptr_t GetDocumentHeight(ObjectRecord* o, intptr_t) { return ShownExtent(DocumentOf(o)).Height(); }
intptr_t GetZoom(ObjectRecord* o, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    return d ? d->zoom : 0;
}

// The number (from 1) of the item of the kind at a document point, 0 for none.
intptr_t ItemAt(RichTextDocument* d, int kind, int32_t x, int32_t y) {
    if (!d) return 0;
    RichTextPosition p;
    if (!quillrtf::HitTest(d, &p, kind, x, y)) return 0;
    int32_t word = 0, line = 0, paragraph = 0;
    // PositionToIndexes fills all three numbers from 0; the one for the asked kind is raised by 1,
    // so the first word answers 1 and 0 stays free to mean that nothing was hit.
    PositionToIndexes(d, p, &word, &line, &paragraph);
    return (kind == quillrtf::kItemWord ? word : kind == quillrtf::kItemLine ? line : paragraph) + 1;
}
intptr_t UnderMouse(ObjectRecord* o, int kind) {
    RichTextDocument* d = DocumentOf(o);
    if (!d) return 0;
    RunHeader* rh = o->header.runHeader;
    // The mouse is taken relative to the frame's scroll because it is compared with the document's
    // view. With mouse 300, frame scroll 100, view at 50 and document scroll 20, the document
    // point is 300 - 100 - 50 + 20 = 170.
    const int32_t mx = rh ? rh->mouse.x - rh->scrollX : 0, my = rh ? rh->mouse.y - rh->scrollY : 0;
    return ItemAt(d, kind, mx - d->view.left + d->scrollX, my - d->view.top + d->scrollY);
}
intptr_t AtPosition(ObjectRecord* o, int kind) {
    // The two reads are separate statements to fix their order; as arguments of one call they
    // could be evaluated either way round and swap x and y.
    const int32_t x = static_cast<int32_t>(ExpressionParameter(o, true));
    const int32_t y = static_cast<int32_t>(ExpressionParameter(o, false));
    RichTextDocument* d = DocumentOf(o);
    if (!d) return 0;
    // The parameters are frame coordinates, so the object's own position is taken off and not the
    // view's: x 300 with the object at 150 and a document scroll of 20 gives 170.
    return ItemAt(d, kind, x - o->header.x + d->scrollX, y - o->header.y + d->scrollY);
}
// The document rectangle of item n of the kind.
bool ItemBox(RichTextDocument* d, int kind, intptr_t n, plat::Rect* out) {
    RichTextPosition p;
    const int32_t i = Index(n);
    const bool found = kind == quillrtf::kItemWord   ? WordPosition(d, i, &p)
                       : kind == quillrtf::kItemLine ? LinePosition(d, i, &p)
                                                     : ParagraphPosition(d, i, &p);
    // ItemRect is asked only when the item exists; p holds no usable position otherwise.
    return found && quillrtf::ItemRect(d, out, p, kind) != nullptr;
}
enum Field { kX, kY, kWidth, kHeight, kDocX, kDocY };
intptr_t ItemField(ObjectRecord* o, int kind, Field field) {
    // The item number is read before the document is tested, so the parameter is consumed in
    // either case.
    const intptr_t n = ExpressionParameter(o, true);
    RichTextDocument* d = DocumentOf(o);
    plat::Rect r;
    if (!d || !ItemBox(d, kind, n, &r)) return 0;
    switch (field) {
    // The reverse of the sum in AtPosition: document 170 with the object at 150 and scroll 20
    // gives 300 in the frame. The result moves as the text scrolls, while kDocX and kDocY do not.
    case kX: return o->header.x + r.left - d->scrollX;
    case kY: return o->header.y + r.top - d->scrollY;
    case kWidth: return r.Width();
    case kHeight: return r.Height();
    case kDocX: return r.left;
    case kDocY: return r.top;
    }
    return 0;
}
intptr_t WordUnderMouse(ObjectRecord* o, intptr_t) { return UnderMouse(o, quillrtf::kItemWord); }
intptr_t WordAtPosition(ObjectRecord* o, intptr_t) { return AtPosition(o, quillrtf::kItemWord); }
intptr_t WordText(ObjectRecord* o, intptr_t) {
    const intptr_t n = ExpressionParameter(o, true);
    // Set before the first return, so each way out is marked as a string, including the empty one
    // for a word that does not exist.
    SetString(o);
    auto* out = static_cast<char16_t*>(ServiceAllocTempString(0, kTempStringBytes, 0));
    if (!out) return 0;
    out[0] = 0;
    RichTextDocument* d = DocumentOf(o);
    RichTextPosition p;
    if (!d || !WordPosition(d, Index(n), &p)) return reinterpret_cast<intptr_t>(out);
    const quillrtf::RichTextParagraph* para = ParagraphAt(d, p);
    const quillrtf::RichTextWord& w = para->words[p.word];
    char narrow[kWordTextMost + 1] = {};
    // Longer words are cut to 127 bytes. The array has one more byte and starts zeroed, so the
    // copy is terminated without a further step.
    const int count = std::clamp<int>(w.length, 0, kWordTextMost);
    std::memcpy(narrow, para->text + w.start, static_cast<size_t>(count));
    // The document's own code page is preferred, and the application's is used when the document
    // has none.
    if (char16_t* wide = ToWide(narrow, static_cast<int>(d->codePage ? d->codePage : CodePage()))) {
        size_t length = 0;
        while (wide[length] && length < kWordTextMost) ++length;
        while (length > 0) {
            const char16_t c = wide[length - 1];
            // Trims the end of the word until a digit, a Latin letter or a code from 0xC0 up,
            // which takes in accented letters. "word, " becomes "word", but the front is
            // untouched, so "(a)" becomes "(a". A word of punctuation alone ends up empty.
            const bool keep = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0;
            if (keep) break;
            --length;
        }
        std::memcpy(out, wide, length * sizeof(char16_t));
        out[length] = 0;
        FreeConvertedString(wide);
    }
    return reinterpret_cast<intptr_t>(out);
}
intptr_t WordX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kX); }
intptr_t WordY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kY); }
intptr_t WordWidth(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kWidth); }
intptr_t WordHeight(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kHeight); }
intptr_t LineUnderMouse(ObjectRecord* o, intptr_t) { return UnderMouse(o, quillrtf::kItemLine); }
intptr_t LineAtPosition(ObjectRecord* o, intptr_t) { return AtPosition(o, quillrtf::kItemLine); }
intptr_t LineX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kX); }
intptr_t LineY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kY); }
intptr_t LineWidth(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kWidth); }
intptr_t LineHeight(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kHeight); }
intptr_t ParagraphUnderMouse(ObjectRecord* o, intptr_t) { return UnderMouse(o, quillrtf::kItemParagraph); }
intptr_t ParagraphAtPosition(ObjectRecord* o, intptr_t) { return AtPosition(o, quillrtf::kItemParagraph); }
intptr_t ParagraphX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kX); }
intptr_t ParagraphY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kY); }
intptr_t ParagraphWidth(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kWidth); }
intptr_t ParagraphHeight(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kHeight); }
intptr_t WordDocX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kDocX); }
intptr_t WordDocY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemWord, kDocY); }
intptr_t LineDocX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kDocX); }
intptr_t LineDocY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemLine, kDocY); }
intptr_t ParagraphDocX(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kDocX); }
intptr_t ParagraphDocY(ObjectRecord* o, intptr_t) { return ItemField(o, quillrtf::kItemParagraph, kDocY); }
intptr_t GetDocumentBytes(ObjectRecord* o, intptr_t) { return FormattedTextDocumentBytes(DocumentOf(o)); }
intptr_t SelectedWord(ObjectRecord* o, intptr_t) {
    RichTextDocument* d = DocumentOf(o);
    // The number counts only while the selected flag is set; 0 means no word is selected.
    return d && d->selected ? d->selectedWord : 0;
}

} // namespace

// The place in the table is the action's number less 80, so 94 is entry 14, SelectWordAction.
// Entries must not be removed or reordered: Nothing holds the places of 93, 110 and 111, and
// Format101 serves both 101 and 102. A list that is too short would still compile and leave null
// pointers at its end.
const ExtActionFn kFormattedTextActions[kFormattedTextActionCount] = {
    SetScrollX, SetScrollY, SetZoom, ClearFound, Find, FindNext, FindAll,                       // 80-86
    MarkWord, MarkLine, MarkParagraph, MarkSection, MarkAll, MarkWords, Nothing, SelectWordAction, // 87-94
    Format95, Format96, Format97, Format98, Format99, Format100, Format101, Format101, Format103,   // 95-103
    Format104, Format105, Redisplay, SelectPreviousWord, SelectNextWord, Deselect, Nothing, Nothing, // 104-111
    InsertText, LoadFile, InsertFile,                                                            // 112-114
};

// Indexed like the actions, so WordText, number 87, is entry 7. Only WordText marks its result as
// a string; the others answer whole numbers.
const ExtExpressionFn kFormattedTextExpressions[kFormattedTextExpressionCount] = {
    GetScrollX, GetScrollY, GetDocumentWidth, GetDocumentHeight, GetZoom,        // 80-84
    WordUnderMouse, WordAtPosition, WordText, WordX, WordY, WordWidth, WordHeight, // 85-91
    LineUnderMouse, LineAtPosition, LineX, LineY, LineWidth, LineHeight,         // 92-97
    ParagraphUnderMouse, ParagraphAtPosition, ParagraphX, ParagraphY, ParagraphWidth, ParagraphHeight, // 98-103
    WordDocX, WordDocY, LineDocX, LineDocY, ParagraphDocX, ParagraphDocY,        // 104-109
    GetDocumentBytes, SelectedWord,                                              // 110-111
};

} // namespace quillrun
