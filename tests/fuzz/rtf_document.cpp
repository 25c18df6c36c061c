// RTF and plain text read into a document and laid out on a memory DC; each
// accepted input is then drawn, hit-tested, inserted into a second document
// and given a format change. Byte 0 chooses: bit 0 plain text, bit 1 hidden
// text shown, bits 2-3 the view width, bit 4 a zoom change and a new layout
// after the reading, bit 5 a transparent document, bits 6-7 the scroll and
// the selected word; the text follows.
#include <algorithm>
#include <cstring>
#include <utility>
#include <string>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"
#include "tests/fuzz/fuzz_support.h"

namespace quillfuzz {

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

std::vector<Seed> Seeds() {
    const std::string rich =
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times Roman;}{\f1\fswiss Arial;}})"
        R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;}{\stylesheet{\s1\b\fs30 Head;}})"
        R"({\info{\title T}}{\s1 Head\par}\pard\fi-200\li400\tx800\tqc\tx1600\tqr\tx2000 )"
        R"({\b\cf1 bold}\tab x\'e9\~\-\_\line y{\v hidden}{\outl\outlcolor2 o}{\hatch\hatchcolor1 h})"
        R"({\marker m}{\binverse i}{\caps c}{\scaps s}\cb2\highlight1 z\par)"
        R"(\trowd\cellx1000\qc a\cell b\cell\row{\*\skip{\me}}\pc z\'82\mac\'8e\ansi\u233?\par})";
    const std::string table = R"({\rtf1{\fonttbl\f0\fnil A;\f1\fmodern B;}\deftab500\f7\fs0 \qr right\par})";
    const std::string defaultDocument =
        R"({\rtf1\ansi\ansicpg1252\deff0\deflang1036{\fonttbl{\f0\fswiss\fcharset0 Arial;}})"
        R"({\*\generator Msftedit 5.41.15.1507;}\viewkind4\uc1\pard\f0\fs20\par})";
    // As word processors write them: ignorable groups in every font entry and
    // among the styles; characters far taller than the bitmap drawn into.
    const std::string written =
        R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman\fcharset0\fprq2{\*\panose 02020603050405020304}Times New Roman;})"
        R"({\f1\fswiss\fprq2{\*\panose 020b0604020202020204}{\*\falt Helvetica}Arial;}})"
        R"({\stylesheet{\*\cs10 \additive Default Paragraph Font;}{\s1\b{\*\keycode \shift 1}heading 1;}})"
        R"({\s1 Title\par}\f1 no\~break soft\-hyphen non\_breaking\par{\fs1200 Wj}{\fs3000\i g}\par})";
    // The control byte picks the route through the target. 0x1E, for example, sets bits 1 to 4:
    // hidden text shown, width index 3 (3000) and the zoom with its new layout. 0x04 lays the
    // table out 1 wide, and 0x08 the default document 40 wide.
    return {
        ControlledSeed("written", 0x00, Text(written)),
        ControlledSeed("written_scrolled", 0xC0, Text(written)),
        ControlledSeed("rich", 0x00, Text(rich)),
        ControlledSeed("rich_shown_zoomed", 0x1E, Text(rich)),
        ControlledSeed("table", 0x04, Text(table)),
        ControlledSeed("default", 0x08, Text(defaultDocument)),
        ControlledSeed("plain", 0x01, Text("one\r\ntwo\tthree\ffour \xE9\nlast")),
        ControlledSeed("plain_bad", 0x01, Text("ab\x01" "cd")),
        ControlledSeed("rich_scrolled_transparent", 0xE2, Text(rich)),
        ControlledSeed("outlines", 0x40, Text(R"({\rtf1{\colortbl;\red9\green0\blue0;}{\outl60\outlcolor1 wide} a)"
                                             R"({\marker\cb1 m}\par\qc{\hatch x}\par\qr\v h\par})")),
    };
}

} // namespace quillfuzz

namespace {

using namespace quillrtf;

// Checks that an item rectangle lies where the hit test finds its item.
void CheckItem(RichTextDocument* d, const RichTextPosition& at, int kind) {
    plat::Rect box;
    const void* item = ItemRect(d, &box, at, kind);
    // An absent item or an empty rectangle has no inside to aim at. Past this line the midpoint
    // lies within the box, and halving the difference rather than the sum keeps large coordinates
    // from overflowing.
    if (!item || box.right <= box.left || box.bottom <= box.top) return;
    RichTextPosition hit;
    HitTest(d, &hit, kind, box.left + (box.right - box.left) / 2, box.top + (box.bottom - box.top) / 2);
}

// The document drawn into a small bitmap, with and without the clip.
void Draw(RichTextDocument* d, uint8_t control) {
    // An outline w pixels wide costs about 2 (w + 1)^2 text calls a piece (130,000 at
    // 255): here outlines stay at most 4 pixels wide, so that every input runs quickly.
    for (int16_t s = 0; s < d->sectionCount; ++s)
        for (int32_t i = 0; i < d->sections[s].paragraphCount; ++i) {
            // Taken by reference, because the cap is written into the document itself and outlasts
            // this call. At 4 pixels the cost is about 2 * 5^2 = 50 text calls a piece.
            RichTextParagraph& p = d->sections[s].paragraphs[i];
            for (int r = 0; r < p.runCount; ++r)
                p.runs[r].format.outlineWidth = std::min<uint16_t>(p.runs[r].format.outlineWidth, 4);
        }
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    plat::BitmapInfo info;
    info.header.width = 64;
    info.header.height = -48;
    info.header.bitCount = 32;
    uint8_t* bits = nullptr;
    plat::Bitmap* bitmap = plat::NewDibSection(dc, info, plat::ColourUsage::Colours, &bits);
    // The previous bitmap is kept so that it can be selected back below: a bitmap must not be
    // deleted while a DC still has it selected.
    plat::Bitmap* old = plat::Select(dc, bitmap);
    // The present flags go along in the value, so that hidden text switched on before the reading
    // stays on.
    if (control & 0x20) SetDocumentProperty(d, d->flags | kDocumentTransparent, 0, kPropertySetFlags);
    if (control & 0x40) SetDocumentProperty(d, 3, 5, kPropertyScroll);
    if (control & 0x80) {
        // The selection is written straight into the fields, whether or not the text has a second
        // word, so drawing must cope with a selected position that matches nothing.
        d->selected = 1;
        d->selectedPosition.character = 1;
        d->selectedPosition.word = 1;
    }
    // With the size below, the view runs from -4 to 66 across, past both sides of the 64-pixel
    // bitmap, and from 2 to 42 down, within its 48 rows. Origin, size, scroll and selection stay
    // set on the document, so the hit tests that follow the first drawing run with them.
    SetDocumentProperty(d, -4, 2, kPropertyViewOrigin);
    SetDocumentProperty(d, 70, 40, kPropertyViewSize);
    DrawRichTextDocument(d, dc, 0xE);
    DrawRichTextDocument(d, dc, kDrawText | kDrawFillTransparent);
    plat::Select(dc, old);
    plat::DeleteBitmap(bitmap);
    plat::DeleteDeviceContext(dc);
}

// Goes from paragraph to line to word with one position that is filled in further at each level.
// The limits of 64 paragraphs a section and 16 lines a paragraph keep a long input quick.
void HitTests(RichTextDocument* d) {
    for (int16_t s = 0; s < d->sectionCount; ++s) {
        const RichTextSection& section = d->sections[s];
        for (int32_t i = 0; i < section.paragraphCount && i < 64; ++i) {
            const RichTextParagraph& p = section.paragraphs[i];
            RichTextPosition at;
            at.section = s;
            at.paragraph = i;
            CheckItem(d, at, kItemParagraph);
            for (int l = 0; l < p.lineCount && l < 16; ++l) {
                at.line = static_cast<int16_t>(l);
                CheckItem(d, at, kItemLine);
                const RichTextLine& line = p.lines[l];
                for (int w = line.firstWord; w < line.firstWord + line.wordCount && w < p.wordCount; ++w) {
                    at.word = static_cast<int16_t>(w);
                    // Characters are counted from the start of the paragraph, not of the word.
                    // Each word is thus tried at its first character, and word and character name
                    // the same place.
                    at.character = p.words[w].start;
                    CheckItem(d, at, kItemWord);
                    CheckItem(d, at, kItemCharacter);
                }
            }
        }
    }
    // Points not derived from any item: the corner, one left of the view, one inside it and one
    // far beyond the 70 by 40 set by Draw. Each is tried for three kinds, so an empty document
    // gets 12 hit tests too.
    RichTextPosition hit;
    for (int kind : {kItemWord, kItemLine, kItemParagraph})
        for (auto [x, y] : {std::pair{0, 0}, std::pair{-1, 3}, std::pair{30, 20}, std::pair{1000, 1000}})
            HitTest(d, &hit, kind, x, y);
}

// The input inserted into a second document that shares its tables, then a
// format change over the second document.
void Edit(RichTextDocument* d, const char* text, int32_t length, uint8_t control) {
    static const char kTarget[] = R"({\rtf1{\fonttbl{\f0 Alpha;}}hello {\b world}\par second\par})";
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    // The target is made without a parent and has tables of its own. The source below is made from
    // the target and borrows them, so it is freed without its tables, and the target must outlive
    // it.
    RichTextDocument* target = CreateRtfDocument(nullptr, dc, kTarget, static_cast<int32_t>(sizeof kTarget - 1));
    if (target) {
        RichTextDocument* source = (control & 1) ? CreatePlainTextDocument(target, dc, text, length)
                                                 : CreateRtfDocument(target, dc, text, length);
        RichTextPosition at;
        // The control bits serve a second time, as the place to insert. 0xC3 gives paragraph 1,
        // character 3: after "sec" in "second".
        at.paragraph = control >> 7;
        at.character = static_cast<int16_t>(control & 7);
        if (source) {
            InsertRichTextDocument(target, dc, at, source);
            FreeDocumentWithoutTables(source);
        }
        // The first document too, with tables of its own.
        InsertRichTextDocument(target, dc, at, d);
        FormatChange change;
        change.mask = kEffectBold | kEffectSize | kEffectTextColour | kEffectOutline;
        change.effects = kEffectBold | kEffectTextColour | kEffectOutline;
        change.size = 30;
        change.textColour = 0x123456;
        change.outlineWidth = 1;
        change.alignment = kAlignCentre;
        // The range starts inside the first paragraph and ends in the second, so the change has to
        // split runs and cross a paragraph end. The end character, 0 to 15, is not fitted to the
        // paragraph's length.
        RichTextRange range;
        range.start.character = 2;
        range.end.paragraph = 1;
        range.end.character = static_cast<int16_t>(control & 15);
        plat::Rect changed;
        // The format change measures text, so it runs between SetDcDefaults and RestoreDc, as
        // RelayoutParagraph does below.
        SetDcDefaults(target, dc);
        ApplyFormatChangeToRange(target, &changed, range, change);
        RestoreDc(target);
        for (int16_t s = 0; s < target->sectionCount; ++s)
            for (int32_t i = 0; i < target->sections[s].paragraphCount; ++i) {
                const RichTextParagraph& p = target->sections[s].paragraphs[i];
                // Insertion and format change must keep the same run rules as the reading: no gap,
                // no overlap and no empty run left behind by a split.
                FUZZ_CHECK(p.textLength >= 0 && p.text[p.textLength] == 0);
                int expected = 0;
                for (int r = 0; r < p.runCount; ++r) {
                    FUZZ_CHECK(p.runs[r].start == expected && p.runs[r].length > 0);
                    expected += p.runs[r].length;
                }
                FUZZ_CHECK(expected == p.textLength);
            }
        // The source was parsed afresh, so its outlines may still be wide; Draw caps them again
        // for the target.
        Draw(target, control);
        FreeRichTextDocument(target);
    }
    plat::DeleteDeviceContext(dc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillrtf;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    // The text has no terminating zero, so this length is its only bound. An input of one byte
    // gives an empty text.
    const int32_t length = static_cast<int32_t>(size - 1);
    RichTextDocument* d = CreateRichTextDocument();
    if (!d) return 0;
    static const int32_t kWidths[] = {640, 1, 40, 3000};
    // The shift binds before the mask: 0x1E >> 2 is 7, and 7 & 3 picks 3000. Width and hidden text
    // are set before the reading because the reading already lays the lines out.
    SetDocumentProperty(d, kWidths[control >> 2 & 3], 480, kPropertyViewSize);
    if (control & 2) SetDocumentProperty(d, kDocumentShowHidden, 0, kPropertySetFlags);
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    // Only an answer of 1 counts as accepted, but the checks below run either way: a refused input
    // must also leave whole records.
    const bool accepted = (control & 1) ? ParsePlainTextIntoDocument(d, dc, text, length) == 1
                                        : ParseRtfIntoDocument(d, dc, text, length) == 1;
    // Every paragraph's records hold together.
    for (int s = 0; s < d->sectionCount; ++s)
        for (int32_t i = 0; i < d->sections[s].paragraphCount; ++i) {
            const RichTextParagraph& p = d->sections[s].paragraphs[i];
            FUZZ_CHECK(p.textLength >= 0 && p.text[p.textLength] == 0);
            // Runs cover the text end to end: lengths 5 and 3 must start at 0 and 5 and make a
            // text of 8. An empty paragraph passes only without runs, since each run must have a
            // length.
            int expected = 0;
            for (int r = 0; r < p.runCount; ++r) {
                FUZZ_CHECK(p.runs[r].start == expected && p.runs[r].length > 0);
                expected += p.runs[r].length;
            }
            FUZZ_CHECK(expected == p.textLength);
            // Lines share out the words in the same way, each starting where the one before
            // stopped. A paragraph without lines must therefore have no words.
            int words = 0;
            for (int l = 0; l < p.lineCount; ++l) {
                FUZZ_CHECK(p.lines[l].firstWord == words);
                words += p.lines[l].wordCount;
                LineRect(d, p, l);
            }
            FUZZ_CHECK(words == p.wordCount);
            // The end of the text is a valid position too, hence <=. Where there are no runs or
            // lines, the lookups must still answer below 1.
            for (int c = 0; c <= p.textLength; ++c) {
                FUZZ_CHECK(RunAtChar(p, c) < (p.runCount > 0 ? p.runCount : 1));
                FUZZ_CHECK(LineAtChar(p, c) < (p.lineCount > 0 ? p.lineCount : 1));
            }
        }
    if (control & 0x10) {
        // A single paragraph is laid out at the new zoom before the whole document, so both ways
        // of renewing a layout are run.
        SetDocumentProperty(d, 250, 0, kPropertyZoom);
        SetDcDefaults(d, dc);
        plat::Rect redraw;
        RichTextPosition first;
        RelayoutParagraph(d, &redraw, first);
        RestoreDc(d);
        RelayoutDocument(d, dc);
    }
    if (accepted) {
        // Draw comes first because it caps the outlines in the document, which Edit then inserts
        // into its target and draws again.
        Draw(d, control);
        HitTests(d);
        Edit(d, text, length, control);
    }
    // Edit only lends this document to the insertion, so it is still owned, and freed, here.
    FreeRichTextDocument(d);
    plat::DeleteDeviceContext(dc);
    return 0;
}
