// Documents sharing tables, insertion of RTF and plain text, and format
// changes of ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;

// The character is narrowed to 16 bits, the width a position stores, so a test can name characters
// up to 32767, which is also the longest paragraph.
RichTextPosition At(int paragraph, int character) {
    RichTextPosition p;
    p.paragraph = paragraph;
    p.character = static_cast<int16_t>(character);
    return p;
}

// A paragraph's runs as "text|effects" pieces.
std::vector<std::string> Runs(const RichTextParagraph& p) {
    std::vector<std::string> out;
    for (int r = 0; r < p.runCount; ++r) {
        // The paragraph mark is a '\n' in the text. It is shown as '$', so a mark in a run of its
        // own reads "$|7000" in the expected lists.
        std::string text = RunText(p, r);
        for (char& c : text)
            if (c == '\n') c = '$';
        char effects[16];
        // Effects are printed as bare hex: a bold and italic run "x" becomes "x|3", from 1 and 2.
        // The buffer holds the bar, up to eight digits and the terminator.
        std::snprintf(effects, sizeof effects, "|%x", p.runs[r].format.effects);
        out.push_back(text + effects);
    }
    return out;
}

// The runs of every paragraph, and whether they tile its text.
std::vector<std::vector<std::string>> AllRuns(const RichTextDocument& d) {
    std::vector<std::vector<std::string>> out;
    for (const RichTextParagraph* p : Paragraphs(d)) {
        // Runs must follow one another without gap or overlap: each start equals the sum of the
        // lengths before it, and the final sum equals the text length. These are EXPECTs inside a
        // helper, so every test that calls AllRuns, also by way of Snapshot, checks this too.
        int expected = 0;
        for (int r = 0; r < p->runCount; ++r) {
            EXPECT_EQ(p->runs[r].start, expected);
            expected += p->runs[r].length;
        }
        EXPECT_EQ(expected, p->textLength);
        // The text carries a terminating zero that textLength does not count.
        EXPECT_EQ(p->text[p->textLength], 0);
        out.push_back(Runs(*p));
    }
    return out;
}

// Owns a document that is to be inserted into another. With a shared document given, it reads into
// that document's tables and does not own them; with null it has tables of its own. Declare it
// after the target, so that it is destroyed first, while the shared tables still exist.
struct Source {
    Source(RichTextDocument* shared, const std::string& text, bool rtf = true) {
        MemoryDc dc;
        // Both creators have the same signature, so one call serves RTF and plain text. The length
        // is passed explicitly and leaves out the string's terminator.
        document = (rtf ? CreateRtfDocument : CreatePlainTextDocument)(shared, dc.dc, text.data(),
                                                                        static_cast<int32_t>(text.size()));
        this->shared = shared != nullptr;
    }
    // Shared tables belong to the target, which goes on using them and frees them itself. Only the
    // rest of the document may be released here; a full free would take the tables away from the
    // target.
    ~Source() {
        if (shared) FreeDocumentWithoutTables(document);
        else FreeRichTextDocument(document);
    }
    RichTextDocument* document = nullptr;
    bool shared = false;
};

// Answers 1 when the source was inserted and 0 when it was refused or an allocation failed. The
// device context lives just for the call.
int Insert(RichTextDocument* target, const RichTextPosition& at, const RichTextDocument* source) {
    MemoryDc dc;
    return InsertRichTextDocument(target, dc.dc, at, source);
}

// In "hello world" the characters 0-5 are "hello ", so position 6 lies before 'w' and 11 is the
// mark. A source paragraph that has a mark ends the target's paragraph there, and what follows the
// position moves down; a last piece without a mark runs on into that rest. So "AB\par CD" at 6
// gives "hello AB" and "CDworld". Position 40 lies past the end and is brought back to 11, before
// the mark.
TEST(RtfInsert, RtfAndPlainTextWithAndWithoutAFinalMark) {
    struct Case {
        const char* name;
        std::string text;
        bool rtf;
        int at;
        // The outer list has one entry for each paragraph, the inner one for each run, in the form
        // Runs gives.
        std::vector<std::vector<std::string>> runs;
    } cases[] = {
        {"paragraphs", R"({\rtf1 AB\par CD\par})", true, 6,
         {{"hello AB|0", "$|7000"}, {"CD|0", "$|7000"}, {"world|0", "$|7000"}}},
        {"last piece merges at both ends", R"({\rtf1 XY})", true, 6, {{"hello XYworld|0", "$|7000"}}},
        {"last piece of its own format", R"({\rtf1{\b XY}})", true, 6,
         {{"hello |0", "XY|1", "world|0", "$|7000"}}},
        {"paragraph then a piece", R"({\rtf1 AB\par{\i CD}})", true, 6,
         {{"hello AB|0", "$|7000"}, {"CD|2", "world|0", "$|7000"}}},
        {"at the start", R"({\rtf1 {\b AB}\par})", true, 0, {{"AB|1", "$|7000"}, {"hello world|0", "$|7000"}}},
        {"before the mark at the latest", R"({\rtf1 {\b AB}})", true, 40, {{"hello world|0", "AB|1", "$|7000"}}},
        {"plain text", "one\ntwo", false, 6, {{"hello one|0", "$|7000"}, {"twoworld|0", "$|7000"}}},
        {"plain text with its break", "one\r\n", false, 11, {{"hello worldone|0", "$|7000"}, {"$|7000"}}},
    };
    for (const Case& c : cases) {
        // Insertion changes the target, so every case reads a new one.
        auto target = ReadRtf(R"({\rtf1 hello world\par})");
        // The source shares the target's tables here, so its font and colour indices already fit
        // the target.
        Source source(target.document.get(), c.text, c.rtf);
        ASSERT_NE(source.document, nullptr) << c.name;
        EXPECT_EQ(Insert(target.document.get(), At(0, c.at), source.document), 1) << c.name;
        EXPECT_EQ(AllRuns(*target.document), c.runs) << c.name;
        // Every paragraph is laid out again and the paragraphs placed one under another.
        int32_t y = 0;
        for (const RichTextParagraph* p : Paragraphs(*target.document)) {
            EXPECT_GT(p->lineCount, 0) << c.name;
            EXPECT_EQ(p->rect.top, y) << c.name;
            y = p->rect.bottom;
        }
    }
}

// The source has its own tables, in which the same index means something else: its font 0 is
// Courier while the target's is Helvetica, and its colour 1 is red while the target's is blue.
// Insertion has to translate each index by face and by colour value, adding entries the target
// lacks.
TEST(RtfInsert, OtherTablesAreMappedIntoTheTargets) {
    auto target = ReadRtf(R"({\rtf1{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red0\green0\blue255;}\f0 hello\par})");
    RichTextDocument* d = target.document.get();
    Source source(nullptr, R"({\rtf1{\fonttbl{\f0\fmodern Courier;}{\f1\fswiss Helvetica;}})"
                           R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;}{\f0\cf1 AB}{\f1\cf2 CD}})");
    ASSERT_NE(source.document, nullptr);
    // Taken before the insertion, to count the fonts it adds to the cache.
    const int16_t caches = d->gdiFontCount;
    ASSERT_EQ(Insert(d, At(0, 5), source.document), 1);
    const RichTextParagraph& p = *Paragraphs(*d)[0];
    // 1000 marks a chosen font and 400 a text colour. "AB" and "CD" have the same effects, but
    // stay apart because their font and colour differ.
    ASSERT_EQ(Runs(p), (std::vector<std::string>{"hello|1000", "AB|1400", "CD|1400", "$|7000"}));
    EXPECT_EQ(FaceOf(*d, p.runs[1]), "Courier");
    // 48 is the Windows family value for modern faces, which came from \fmodern in the source.
    EXPECT_EQ(d->fonts[p.runs[1].format.font].pitchAndFamily, 48);
    // The source called this font \f0, a number the target already uses for Helvetica. The added
    // entry gets -1 instead, so it does not answer to that number.
    EXPECT_EQ(d->fonts[p.runs[1].format.font].number, -1);
    EXPECT_EQ(FaceOf(*d, p.runs[2]), "Helvetica");
    EXPECT_EQ(p.runs[2].format.font, 0); // the target's own entry
    // Colours are stored as 0x02BBGGRR, so red is 0x020000FF and blue 0x02FF0000.
    EXPECT_EQ(TextColourOf(*d, p.runs[1]), 0x020000FFu);
    EXPECT_EQ(TextColourOf(*d, p.runs[2]), 0x02FF0000u);
    // Blue was the source's entry 2 and is found at the target's entry 1, not added again. Entry 0
    // is the empty one before the first semicolon.
    EXPECT_EQ(p.runs[2].format.textColour, 1);
    // The cached fonts are the target's: one for Courier was made there.
    EXPECT_EQ(d->gdiFontCount, caches + 1);
    for (int r = 0; r < p.runCount; ++r) {
        // Works on a copy of the run, because MakeRunLogFont takes a pointer it could write
        // through.
        RichTextRun run = p.runs[r];
        ASSERT_GE(run.gdiFont, 0);
        ASSERT_LT(run.gdiFont, d->gdiFontCount);
        plat::LogFontA logFont;
        MakeRunLogFont(d, &logFont, &run);
        // The run's cache index must lead to exactly the font its format describes. The bytes are
        // compared whole, including those behind the face name's terminator, so both structures
        // have to be filled completely.
        EXPECT_EQ(std::memcmp(&logFont, &d->gdiFonts[run.gdiFont].logFont, sizeof logFont), 0) << r;
    }
    // A document is not inserted into itself.
    EXPECT_EQ(Insert(d, At(0, 0), d), 0);
}

TEST(RtfInsert, SharedTablesSelectTheFirstFontOfTheWholeTable) {
    auto target = ReadRtf(R"({\rtf1{\fonttbl{\f0 Alpha;}}\f0 x\par})");
    RichTextDocument* d = target.document.get();
    // Reading with shared tables appends to them even when a number is taken: Beta becomes entry 1
    // of the target's table with number 0, the same number as Alpha at entry 0.
    Source source(d, R"({\rtf1{\fonttbl{\f0 Beta;}}\f0 y})");
    ASSERT_NE(source.document, nullptr);
    ASSERT_EQ(d->fontCount, 2);
    EXPECT_STREQ(d->fonts[1].face, "Beta");
    EXPECT_EQ(d->fonts[1].number, 0);
    ASSERT_EQ(Insert(d, At(0, 1), source.document), 1);
    const RichTextParagraph& p = *Paragraphs(*d)[0];
    EXPECT_EQ(Text(p), "xy\n");
    EXPECT_EQ(FaceOf(*d, p.runs[0]), "Alpha");
}

TEST(RtfInsert, AFailedSharedReadLeavesTheSharedTablesUsable) {
    auto target = ReadRtf(R"({\rtf1{\fonttbl{\f0 Alpha;}}{\colortbl;\red1\green2\blue3;}\f0 x\par})");
    RichTextDocument* d = target.document.get();
    std::string rtf = R"({\rtf1{\fonttbl)";
    // Together with Alpha these 300 fonts make the 301 expected below, and Face300 lands at index
    // 300.
    for (int i = 1; i <= 300; ++i) rtf += "{\\f" + std::to_string(i) + " Face" + std::to_string(i) + ";}";
    rtf += R"(}{\colortbl;)";
    // Splitting i over red and blue keeps all 300 colours distinct. The last, i = 300, has red 44
    // (0x2C), green 9 and blue 1, which is stored as 0x0201092C. It lands at index 301, behind the
    // target's own two entries and the 299 before it.
    for (int i = 1; i <= 300; ++i) rtf += "\\red" + std::to_string(i % 256) + "\\green9\\blue" + std::to_string(i / 256) + ";";
    rtf += R"(}\f7 unfinished {\b group)"; // the text ends inside its groups
    MemoryDc dc;
    // The missing closing braces make the read fail after the tables were filled. No document
    // comes back, yet the entries stay in the target's tables.
    EXPECT_EQ(CreateRtfDocument(d, dc.dc, rtf.data(), static_cast<int32_t>(rtf.size())), nullptr);
    // The tables grew (and moved) while reading, and came back.
    ASSERT_EQ(d->fontCount, 301);
    EXPECT_STREQ(d->fonts[300].face, "Face300");
    ASSERT_EQ(d->colourCount, 302);
    EXPECT_EQ(d->colours[301].value, 0x0201092Cu);
    EXPECT_GT(d->gdiFontCount, 0);
    // Plain text that fails hands them back too.
    EXPECT_EQ(CreatePlainTextDocument(d, dc.dc, "ab\x01", 3), nullptr);
    EXPECT_EQ(d->fontCount, 301);
    // Still usable: read, lay out, draw and free.
    Source more(d, R"({\rtf1\f300 z\par})");
    // \f300 was defined only by the read that failed, so this source finds its font through the
    // entries left in the shared tables.
    ASSERT_NE(more.document, nullptr);
    EXPECT_EQ(Insert(d, At(0, 0), more.document), 1);
    EXPECT_EQ(FaceOf(*d, Paragraphs(*d)[0]->runs[0]), "Face300");
    RelayoutDocument(d, dc.dc);
}

// Snapshot of a document's paragraphs to compare after a failed edit.
struct Snapshot {
    // Copies texts and runs as strings, so the snapshot stays valid when the document's own arrays
    // are replaced. It records text and effects of the runs, not their font or colour indices, nor
    // the tables.
    explicit Snapshot(const RichTextDocument& d) : texts(Texts(d)), runs(AllRuns(d)) {}
    // EXPECT_NE below uses !=, which C++20 derives from this operator.
    bool operator==(const Snapshot& o) const { return texts == o.texts && runs == o.runs; }
    std::vector<std::string> texts;
    std::vector<std::vector<std::string>> runs;
};

// Lets the first allocation fail, then the second and so on, until an insertion gets through.
// After each failure the paragraphs must be just as before, so an edit has to obtain its memory
// before it changes them.
TEST(RtfInsert, FailedAllocationsLeaveParagraphsAsTheyWere) {
    struct Case {
        const char* name;
        std::string source;
    } cases[] = {{"with a mark", R"({\rtf1{\fonttbl{\f0 Other;}}{\b AB}\par})"}, {"a piece", R"({\rtf1{\i AB}})"}};
    for (const Case& c : cases) {
        bool done = false;
        // 40 is only a bound against endless looping; the check of done afterwards shows that the
        // success was reached within it.
        for (int after = 0; after < 40 && !done; ++after) {
            auto target = ReadRtf(R"({\rtf1 hello {\b world}\par})");
            // Tables of its own make the insertion map fonts as well, which brings the mapping's
            // allocations into the sweep.
            Source source(nullptr, c.source);
            const Snapshot before(*target.document);
            // The argument is the number of allocations that still succeed before one fails; -1
            // switches the failing off. It is armed around the tested call alone, so reading,
            // snapshots and freeing are not affected.
            RichTextTest_FailAllocation(after);
            // Position 8 lies inside the bold "world" (6-10), so the insertion must also split a
            // run.
            const int inserted = Insert(target.document.get(), At(0, 8), source.document);
            RichTextTest_FailAllocation(-1);
            if (inserted) {
                done = true; // every allocation went through
                EXPECT_NE(Snapshot(*target.document), before) << c.name;
            } else {
                EXPECT_EQ(Snapshot(*target.document), before) << c.name << " failing allocation " << after;
            }
        }
        EXPECT_TRUE(done) << c.name;
    }
    // Splitting and format changes likewise.
    for (int after = 0; after < 5; ++after) {
        auto target = ReadRtf(R"({\rtf1 hello {\b world}\par})");
        const Snapshot before(*target.document);
        RichTextTest_FailAllocation(after);
        const bool split = SplitParagraph(target.document.get(), At(0, 3));
        RichTextTest_FailAllocation(-1);
        // A split makes three allocations: with 0, 1 or 2 let through it fails, with 3 or 4 it
        // succeeds. The first half, "hel", is left without a mark, as the split adds none.
        EXPECT_EQ(split, after >= 3) << after;
        if (!split) EXPECT_EQ(Snapshot(*target.document), before);
        else EXPECT_EQ(Texts(*target.document), (std::vector<std::string>{"hel", "lo world\n"}));
    }
    auto target = ReadRtf(R"({\rtf1 hello {\b world}\par})");
    const Snapshot before(*target.document);
    FormatChange italic;
    italic.mask = kEffectItalic;
    italic.effects = kEffectItalic;
    // Characters 2-7 reach from the plain run into the bold one, so both must be split, which
    // needs memory. The failed change answers 0, the same answer as a change that alters nothing.
    RichTextRange range{At(0, 2), At(0, 7)};
    RichTextTest_FailAllocation(0);
    plat::Rect changed;
    EXPECT_EQ(ApplyFormatChangeToRange(target.document.get(), &changed, range, italic), 0);
    RichTextTest_FailAllocation(-1);
    EXPECT_EQ(Snapshot(*target.document), before);
}

// The text length must fit 16 signed bits, mark included. The target has 32000 + 1 characters; 766
// more make 32767, the most allowed, and 767 would make 32768.
TEST(RtfInsert, ParagraphsDoNotPassTheirLimit) {
    const std::string big(32000, 'a');
    auto target = ReadPlain(big + "\n");
    ASSERT_TRUE(target.ok);
    const std::string more(766, 'b');
    Source fits(target.document.get(), more, false);
    const Snapshot before(*target.document);
    Source over(target.document.get(), more + "b", false);
    // The longer source goes first, while the paragraph still has its 32001 characters. The
    // refusal must leave room for the exact fit that follows.
    EXPECT_EQ(Insert(target.document.get(), At(0, 10), over.document), 0);
    EXPECT_EQ(Snapshot(*target.document), before);
    EXPECT_EQ(Insert(target.document.get(), At(0, 10), fits.document), 1);
    EXPECT_EQ(Paragraphs(*target.document)[0]->textLength, 32767);
}

// ------------------------------------------------------------ format changes

struct ChangeCase {
    const char* name;
    FormatChange change;
    int from, to; // characters, the last included
    // What ApplyFormatChangeToRange returns: 1 if something changed, 0 if the range already had
    // the format.
    int answer;
    std::vector<std::string> runs;
};

// The mask names the effects to touch and the effects their new state, so a bit set in the mask
// alone removes that effect. Fields not set here keep their defaults, among them the alignment,
// which then stays as it is.
FormatChange Change(uint32_t mask, uint32_t effects) {
    FormatChange c;
    c.mask = mask;
    c.effects = effects;
    return c;
}

TEST(RtfFormatChange, SplittingAndMergingRuns) {
    // "plain " 0-5, "bold" 6-9 bold, " text" 10-14, the mark 15.
    const ChangeCase cases[] = {
        {"bold inside a run splits it", Change(kEffectBold, kEffectBold), 2, 3, 1,
         {"pl|0", "ai|1", "n |0", "bold|1", " text|0", "$|7000"}},
        {"a changed run joins its equal predecessor", Change(kEffectBold, 0), 6, 9, 1,
         {"plain bold|0", " text|0", "$|7000"}},
        {"an unchanged run is not split", Change(kEffectBold, kEffectBold), 7, 8, 0,
         {"plain |0", "bold|1", " text|0", "$|7000"}},
        {"across runs", Change(kEffectItalic, kEffectItalic), 4, 11, 1,
         {"plai|0", "n |2", "bold|3", " t|2", "ext|0", "$|7000"}},
        {"the end before the start", Change(kEffectUnderline, kEffectUnderline), 11, 4, 1,
         {"plai|0", "n |4", "bold|5", " t|4", "ext|0", "$|7000"}},
        {"the whole paragraph and its mark", Change(kEffectStrike, kEffectStrike), 0, 15, 1,
         {"plain |8", "bold|9", " text|8", "$|7008"}},
    };
    // Ranges include their last character, so 2 to 3 changes the two letters "ai". A changed run
    // joins an equal run before it but not one after it: with bold removed, "plain bold" and "
    // text" stay two runs of the same format. Start and end may come in either order, so 11 to 4
    // touches the same characters as 4 to 11.
    for (const ChangeCase& c : cases) {
        auto r = ReadRtf(R"({\rtf1 plain {\b bold} text\par})");
        RichTextDocument* d = r.document.get();
        plat::Rect changed;
        EXPECT_EQ(ApplyFormatChangeToRange(d, &changed, RichTextRange{At(0, c.from), At(0, c.to)}, c.change), c.answer)
            << c.name;
        EXPECT_EQ(AllRuns(*d)[0], c.runs) << c.name;
        for (const RichTextParagraph* p : Paragraphs(*d))
            for (int i = 0; i < p->runCount; ++i) // changed runs choose their font again when laid out
                EXPECT_GE(p->runs[i].gdiFont, 0) << c.name;
    }
}

TEST(RtfFormatChange, EachMask) {
    // "aa " takes characters 0-2 and has just a font; "bb" at 3-4 also has text, background,
    // outline and hatch settings. Cases that add a property mostly start from the first, those
    // that replace or remove one from the second.
    const char* rtf = R"({\rtf1{\fonttbl{\f0 Alpha;}{\f1 Times New Roman;}}{\colortbl;\red255\green0\blue0;})"
                      R"(\f0 aa {\cf1\cb1\outl45\outlcolor1\hatch\hatchcolor1 bb} cc\par})";
    // Gives 0 for index 0 and for an index outside the table, so a wrong index fails the
    // comparison and does not read past the array.
    auto colourOf = [](const RichTextDocument& d, int16_t index) {
        return index > 0 && index < d.colourCount ? d.colours[index].value : 0u;
    };
    struct Case {
        const char* name;
        FormatChange change;
        int at; // the first character of "aa" (0) or "bb" (3)
        bool changes;
        // Gets the document and the changed run; null where nothing is expected to change.
        std::function<void(const RichTextDocument&, const RichTextRun&)> check;
    };
    FormatChange face = Change(kEffectFont, kEffectFont);
    std::strcpy(face.face, "courier");
    face.pitchAndFamily = 48;
    FormatChange known = Change(kEffectFont, kEffectFont);
    // Faces are matched without regard to case: this finds entry 1, "Times New Roman", so no third
    // font is added. Its number becomes -1.
    std::strcpy(known.face, "TIMES NEW ROMAN");
    FormatChange same = Change(kEffectFont, kEffectFont);
    std::strcpy(same.face, "alpha");
    FormatChange size = Change(kEffectSize, kEffectSize);
    size.size = 40;
    FormatChange text = Change(kEffectTextColour, kEffectTextColour);
    text.textColour = 0x00FF00;
    FormatChange sameText = text;
    // Changes give colours as 0x00BBGGRR, so this is red, the colour "bb" already has; the top
    // byte 02 of the stored value does not count as a difference.
    sameText.textColour = 0x0000FF;
    FormatChange back = Change(kEffectBackColour, kEffectBackColour);
    back.backColour = 0x123456;
    // No outline colour is given, so applying this to "bb" replaces the width 45 by 3 and also
    // drops its colour.
    FormatChange outline = Change(kEffectOutline, kEffectOutline);
    outline.outlineWidth = 3;
    FormatChange outlineRed = outline;
    outlineRed.outlineColour = 0x0000FF;
    FormatChange hatch = Change(kEffectHatch, kEffectHatch);
    hatch.hatchColour = 0xABCDEF;
    // Two bits in the mask and one in the effects: the marker is set and hidden is cleared in one
    // change.
    FormatChange marker = Change(kEffectMarker | kEffectHidden, kEffectMarker);
    const std::vector<Case> cases = {
        {"a new face", face, 0, true,
         [](const RichTextDocument& d, const RichTextRun& r) {
             EXPECT_EQ(r.format.font, 2);
             EXPECT_STREQ(d.fonts[2].face, "courier");
             EXPECT_EQ(d.fonts[2].pitchAndFamily, 48);
             EXPECT_EQ(d.fonts[2].number, -1);
             EXPECT_NE(r.format.effects & kEffectFont, 0u);
         }},
        {"a known face loses its number", known, 0, true,
         [](const RichTextDocument& d, const RichTextRun& r) {
             EXPECT_EQ(r.format.font, 1);
             EXPECT_EQ(d.fonts[1].number, -1);
             EXPECT_EQ(d.fontCount, 2);
         }},
        {"the same face in other letters", same, 0, false, nullptr},
        {"size", size, 0, true, [](const RichTextDocument&, const RichTextRun& r) { EXPECT_EQ(r.format.size, 40); }},
        {"a text colour", text, 0, true,
         [&](const RichTextDocument& d, const RichTextRun& r) {
             EXPECT_EQ(colourOf(d, r.format.textColour), 0x0200FF00u);
             EXPECT_EQ(d.colours[r.format.textColour].number, -1);
             EXPECT_NE(r.format.effects & kEffectTextColour, 0u);
         }},
        {"the same text colour", sameText, 3, false, nullptr},
        {"no text colour", Change(kEffectTextColour, 0), 3, true,
         [](const RichTextDocument&, const RichTextRun& r) {
             EXPECT_EQ(r.format.textColour, 0);
             EXPECT_EQ(r.format.effects & kEffectTextColour, 0u);
         }},
        {"no text colour where there is none", Change(kEffectTextColour, 0), 0, false, nullptr},
        {"a background colour", back, 3, true,
         [&](const RichTextDocument& d, const RichTextRun& r) { EXPECT_EQ(colourOf(d, r.format.backColour), 0x02123456u); }},
        {"no background colour", Change(kEffectBackColour, 0), 3, true,
         [](const RichTextDocument&, const RichTextRun& r) { EXPECT_EQ(r.format.backColour, 0); }},
        {"an outline without colour", outline, 3, true,
         [](const RichTextDocument&, const RichTextRun& r) {
             EXPECT_EQ(r.format.outlineWidth, 3);
             EXPECT_EQ(r.format.outlineColour, 0);
         }},
        {"an outline in red", outlineRed, 0, true,
         [&](const RichTextDocument& d, const RichTextRun& r) {
             EXPECT_EQ(r.format.outlineWidth, 3);
             EXPECT_EQ(colourOf(d, r.format.outlineColour), 0x020000FFu);
             EXPECT_EQ(r.format.outlineColour, 1); // the entry there
         }},
        {"no outline", Change(kEffectOutline, 0), 3, true,
         [](const RichTextDocument&, const RichTextRun& r) {
             EXPECT_EQ(r.format.outlineWidth, 0);
             EXPECT_EQ(r.format.outlineColour, 0);
             EXPECT_EQ(r.format.effects & kEffectOutline, 0u);
         }},
        {"a hatch colour", hatch, 0, true,
         [&](const RichTextDocument& d, const RichTextRun& r) {
             EXPECT_EQ(colourOf(d, r.format.hatchColour), 0x02ABCDEFu);
             EXPECT_NE(r.format.effects & kEffectHatch, 0u);
         }},
        {"a hatch without colour", Change(kEffectHatch, kEffectHatch), 3, true,
         [](const RichTextDocument&, const RichTextRun& r) { EXPECT_EQ(r.format.hatchColour, 0); }},
        {"other effect bits of the mask", marker, 0, true,
         [](const RichTextDocument&, const RichTextRun& r) {
             EXPECT_EQ(r.format.effects & (kEffectMarker | kEffectHidden), uint32_t{kEffectMarker});
         }},
    };
    for (const Case& c : cases) {
        auto r = ReadRtf(rtf);
        RichTextDocument* d = r.document.get();
        RichTextParagraph& p = d->sections[0].paragraphs[0];
        RichTextRun probe = p.runs[RunAtChar(p, c.at)];
        // The last argument false asks only whether the change would alter the run. The probe is a
        // copy, and must still match the run byte for byte afterwards.
        EXPECT_EQ(ApplyFormatToRun(d, &probe, c.change, false), c.changes) << c.name;
        EXPECT_EQ(std::memcmp(&probe, &p.runs[RunAtChar(p, c.at)], sizeof probe), 0) << c.name; // not applied
        plat::Rect changed;
        // The range covers the two letters, so "aa" is split from the space behind it.
        EXPECT_EQ(ApplyFormatChangeToRange(d, &changed, RichTextRange{At(0, c.at), At(0, c.at + 1)}, c.change),
                  c.changes ? 1 : 0)
            << c.name;
        // The run is looked up again by character, because the change may have split or joined
        // runs. An empty std::function must not be called, hence the test.
        if (c.check) c.check(*d, p.runs[RunAtChar(p, c.at)]);
    }
}

TEST(RtfFormatChange, AlignmentAndTheChangedRectangle) {
    auto r = ReadRtf(R"({\rtf1 one\par two\par three\par})", 300);
    RichTextDocument* d = r.document.get();
    // Scrolls the view by 40, which shows up in the bottom of the last rectangle below.
    SetDocumentProperty(d, 0, 40, kPropertyScroll);
    plat::Rect changed;
    // Alignment -1 is kept; a change of nothing answers 0.
    EXPECT_EQ(ApplyFormatChangeToRange(d, &changed, RichTextRange{At(1, 0), At(1, 2)}, Change(0, 0)), 0);
    // A change of nothing leaves an empty rectangle.
    EXPECT_EQ(changed, plat::Rect{});
    FormatChange centre = Change(0, 0);
    centre.alignment = kAlignCentre;
    // The mask is 0, so alignment alone counts as a change. It applies to whole paragraphs: the
    // reversed range touches only parts of paragraphs 1 and 2, yet both are centred and paragraph
    // 0 is not.
    EXPECT_EQ(ApplyFormatChangeToRange(d, &changed, RichTextRange{At(2, 0), At(1, 1)}, centre), 1);
    // These pointers are used again after the size change, which relies on format changes leaving
    // the paragraphs where they are in memory.
    const auto ps = Paragraphs(*d);
    EXPECT_EQ(ps[0]->alignment, kAlignLeft);
    EXPECT_EQ(ps[1]->alignment, kAlignCentre);
    EXPECT_EQ(ps[2]->alignment, kAlignCentre);
    EXPECT_GT(ps[1]->lines[0].x, 0);
    // Bottoms stay: the rectangle covers the two paragraphs.
    EXPECT_EQ(changed.top, ps[1]->rect.top);
    EXPECT_EQ(changed.bottom, ps[2]->rect.bottom);
    EXPECT_EQ(changed.right, std::max(ps[1]->rect.right, ps[2]->rect.right));
    // A taller first paragraph moves its bottom: across the view and down to its bottom.
    FormatChange size = Change(kEffectSize, kEffectSize);
    size.size = 60;
    // Start and end are equal, which still covers one character, enough to make the first line
    // taller.
    EXPECT_EQ(ApplyFormatChangeToRange(d, &changed, RichTextRange{At(0, 0), At(0, 0)}, size), 1);
    EXPECT_EQ(changed.left, 0);
    EXPECT_EQ(changed.top, 0);
    EXPECT_EQ(changed.right, 300);
    // The rectangle is in document coordinates: the scroll of 40 plus the view's height of 480.
    // Everything below the first paragraph has moved, so its own bottom would not be enough.
    EXPECT_EQ(changed.bottom, 40 + 480);
    // The paragraphs below were moved along, with no gap or overlap left.
    EXPECT_EQ(ps[1]->rect.top, ps[0]->rect.bottom);
}

} // namespace
