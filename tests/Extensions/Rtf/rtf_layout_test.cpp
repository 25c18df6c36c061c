// Measuring and layout with the platform's default face: widths come from its
// own advances, so every expected number is worked out from them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;

// The advances (pixels) of the default face at a character height.
struct Face {
    // Builds the font that a plain run should get: no face name, and the same height, weight,
    // character set and quality that MakeRunLogFont is expected to fill in. The height is negated
    // because a negative LogFont height means the character height, without internal leading.
    explicit Face(int32_t height, int32_t weight = plat::kWeightNormal) {
        plat::LogFontW d;
        d.height = -height;
        d.weight = weight;
        d.charSet = 1;
        d.quality = plat::kQualityProof;
        font = plat::CreateFontIndirect(&d);
        plat::GetFontMetrics(font, &metrics);
    }
    ~Face() { plat::DeleteFont(font); }
    // Adds up single advances without kerning. Each byte is passed as a code point, so this suits
    // ASCII text only; the unsigned type keeps higher bytes from turning negative.
    int32_t Width(const std::string& text) const {
        int32_t sum = 0;
        for (unsigned char c : text) {
            int32_t w = 0;
            plat::GetCharWidths(font, c, c, &w);
            sum += w;
        }
        return sum;
    }
    plat::FontHandle font;
    plat::TextMetrics metrics;
};

// The reference points into the document that `r` owns, so `r` must stay alive while it is used. A
// document without paragraphs would be indexed out of range.
const RichTextParagraph& First(const ReadResult& r) { return *Paragraphs(*r.document)[0]; }

TEST(RtfLayout, WordsOfAParagraph) {
    auto r = ReadRtf(R"({\rtf1 one  two\tab three\line four\par})");
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = First(r);
    // Spaces stay with the word before; tabs and line feeds are words of their own.
    std::vector<std::string> words;
    for (int i = 0; i < p.wordCount; ++i)
        words.push_back(std::string(p.text + p.words[i].start, static_cast<size_t>(p.words[i].length)));
    EXPECT_EQ(words, (std::vector<std::string>{"one  ", "two", "\t", "three", "\n", "four", "\n"}));
    // A \line does not end the line.
    EXPECT_EQ(p.lineCount, 1);
    // The default size is 24 half-points, or 12 points, which is 16 pixels at 96 dots per inch.
    // One pixel is then 15 twips, hence the factor 15 between the face's numbers and the layout's.
    Face face(16);
    EXPECT_EQ(p.words[0].width, face.Width("one  ") * 15);
    // The next word starts after both trailing spaces, since they count in the width of the word
    // before.
    EXPECT_EQ(p.words[1].x, face.Width("one  ") * 15);
    EXPECT_EQ(p.words[0].height, face.metrics.height * 15);
    // Tabs and line feeds have the ascent of their font too, just like words with visible text.
    for (int i = 0; i < p.wordCount; ++i) EXPECT_EQ(p.words[i].ascent, face.metrics.ascent * 15);
    EXPECT_EQ(p.lines[0].height, face.metrics.height * 15);
    EXPECT_EQ(p.height, face.metrics.height * 15);
}

// Word widths are kept in twips and CharWidth answers in pixels, so each case checks the same tab
// in both units. The pixel count is the distance to the stop plus 7, divided by 15: for a stop at
// 100 twips, 107 / 15 gives 7. A stop at 2 twips would give 9 / 15 = 0, and is raised to 1.
TEST(RtfLayout, TabsRunToTheNextStop) {
    struct Case {
        std::string body;
        int32_t tabPixels;
    } cases[] = {
        {R"(\tab x)", 48},                // from 0 to 720: (720 + 7) / 15
        {R"(\li300\tab x)", 20},          // left of the left indent: to it
        {R"(\tx100\tx1000\tab x)", 7},    // (100 + 7) / 15
        {R"(\tx2\tab x)", 1},             // at least one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = ReadRtf("{\\rtf1\\pard" + c.body + "\\par}");
        ASSERT_TRUE(r.ok);
        const RichTextParagraph& p = First(r);
        ASSERT_EQ(p.text[p.words[0].start], '\t');
        EXPECT_EQ(p.words[0].width, c.tabPixels * 15);
        EXPECT_EQ(CharWidth(r.document.get(), &p, 0, 0), c.tabPixels);
    }
    // A tab past the twelfth stop takes no room.
    auto r = ReadRtf(R"({\rtf1 x\par})");
    // A copy of the paragraph is changed, so the document's own paragraph keeps its text pointer.
    RichTextParagraph p = First(r);
    char tab[] = "\t";
    p.text = tab;
    // The last argument is the tab's place in twips. Default stops are 720 apart, so 8640 is the
    // twelfth stop itself, and from there the one-pixel minimum no longer applies.
    EXPECT_EQ(CharWidth(r.document.get(), &p, 0, 720 * 12), 0);
}

TEST(RtfLayout, FontHeightsFollowSizeAndZoom) {
    auto d = Document(CreateRichTextDocument());
    RichTextRun run;
    plat::LogFontA lf;
    MakeRunLogFont(d.get(), &lf, &run);
    // 24 half-points are 16 pixels at 100 percent; the zoom of 200 below doubles that to 32.
    EXPECT_EQ(lf.height, -16);
    EXPECT_EQ(lf.weight, plat::kWeightNormal);
    EXPECT_EQ(lf.quality, plat::kQualityProof);
    EXPECT_EQ(lf.charSet, 1);
    EXPECT_EQ(lf.faceName[0], 0); // an empty table: the default face
    ASSERT_EQ(SetDocumentProperty(d.get(), 200, 0, kPropertyZoom), 1);
    MakeRunLogFont(d.get(), &lf, &run);
    EXPECT_EQ(lf.height, -32);
    // A size of 0 is replaced by the default and written back, so MakeRunLogFont may change the
    // run it is given.
    run.format.size = 0; // becomes 24, in the run too
    run.format.effects = kEffectBold | kEffectItalic | kEffectUnderline | kEffectStrike;
    SetDocumentProperty(d.get(), 100, 0, kPropertyZoom);
    MakeRunLogFont(d.get(), &lf, &run);
    EXPECT_EQ(run.format.size, 24);
    EXPECT_EQ(lf.height, -16);
    EXPECT_EQ(lf.weight, plat::kWeightBold);
    EXPECT_EQ(lf.italic + lf.underline + lf.strikeOut, 3);
    // Half a point comes to two thirds of a pixel, and the height must still be one pixel rather
    // than 0.
    run.format.size = 1;
    MakeRunLogFont(d.get(), &lf, &run);
    EXPECT_EQ(lf.height, -1);
}

TEST(RtfLayout, AFontIndexPastTheTableTakesTheLastFont) {
    auto r = ReadRtf(R"({\rtf1{\fonttbl{\f0\froman Alpha;}{\f1\fmodern Beta;}}x\par})");
    ASSERT_TRUE(r.ok);
    RichTextRun run;
    // The table has entries 0 and 1, so index 5 falls back to entry 1.
    run.format.font = 5;
    plat::LogFontA lf;
    MakeRunLogFont(r.document.get(), &lf, &run);
    EXPECT_STREQ(lf.faceName, "Beta");
    // The family is taken from the same entry as the name: 48 is the value for \fmodern.
    EXPECT_EQ(lf.pitchAndFamily, 48);
}

TEST(RtfLayout, AWordWiderThanTheViewStaysAloneOnItsLine) {
    // The view is 50 pixels, or 750 twips, which the run of w's exceeds by itself. A line takes
    // its first word whatever its width, otherwise breaking could never get past this one.
    auto r = ReadRtf(R"({\rtf1 wwwwwwwwwwwwwwwwwwww i\par})", 50);
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = First(r);
    ASSERT_EQ(p.lineCount, 2);
    EXPECT_EQ(p.lines[0].wordCount, 1);
    EXPECT_GT(p.lines[0].width, 50 * 15);
    EXPECT_EQ(p.lines[1].firstWord, 1);
    // Word positions count from the start of their own line, so x begins again at 0 after a break.
    EXPECT_EQ(p.words[1].x, 0);
    Face face(16);
    EXPECT_EQ(p.lines[1].y, face.metrics.height * 15);
    EXPECT_EQ(p.width, p.lines[0].width);
    // Its rectangle overflows the view.
    const plat::Rect line = LineRect(r.document.get(), p, 0);
    // Twips become pixels by adding 7 and dividing by 15, which rounds to the nearest pixel.
    EXPECT_EQ(line.right - line.left, (p.lines[0].width + 7) / 15);
    EXPECT_GT(line.right, 50);
}

TEST(RtfLayout, AlignmentOffsets) {
    Face face(16);
    // 4500 twips of view less 150 of right indent leave 4350.
    const int32_t g = 300 * 15 - 150; // the view less the right indent
    // For a text 600 twips wide with the left indent of 90, \qr gives 4350 - 90 - 690 = 3570 and
    // \qc gives (4350 - 690) / 2 = 1830. Left and justified lines get no offset.
    struct Case {
        const char* word;
        std::function<int32_t(int32_t)> offset; // of the line's text width
    } cases[] = {
        {"\\ql", [](int32_t) { return 0; }},
        {"\\qr", [g](int32_t text) { return g - 90 - (90 + text); }},
        {"\\qc", [g](int32_t text) { return (g - (90 + text)) / 2; }},
        {"\\qj", [](int32_t) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        auto r = ReadRtf(std::string("{\\rtf1\\ri150\\li90") + c.word + " ab\\par}", 300);
        ASSERT_TRUE(r.ok);
        const RichTextParagraph& p = First(r);
        ASSERT_EQ(p.lineCount, 1);
        ASSERT_EQ(p.wordCount, 2);
        EXPECT_EQ(p.words[0].width, face.Width("ab") * 15);
        // The paragraph mark is a word as well, so its width is part of the text that gets
        // aligned.
        const int32_t text = p.words[0].width + p.words[1].width;
        EXPECT_EQ(p.lines[0].x, c.offset(text));
        EXPECT_EQ(p.lines[0].width, text);
        // The paragraph's width is measured from before the left indent, so it takes in the
        // indent, the alignment offset and the text.
        EXPECT_EQ(p.width, 90 + c.offset(text) + text);
    }
    // A centred line wider than the view starts at 0.
    auto r = ReadRtf(R"({\rtf1\qc wwwwwwwwwwwwwwwwwwwwwwwwwwwwww\par})", 40);
    ASSERT_TRUE(r.ok);
    // The centring sum would be negative here; the offset stops at 0 so that the line does not
    // start left of the paragraph.
    EXPECT_EQ(First(r).lines[0].x, 0);
}

// The 80-pixel view forces several lines, and each must start at the first-line indent: 360 twips,
// or 24 pixels from the paragraph's left edge. Code that places words or the caret can therefore
// add the line's x without asking which line it is.
TEST(RtfLayout, TheFirstLineIndentShiftsEveryLineOfALeftOrJustifiedParagraph) {
    for (const char* alignment : {"\\ql", "\\qj"}) {
        SCOPED_TRACE(alignment);
        auto r = ReadRtf(std::string("{\\rtf1\\fi360") + alignment + " aaa bbb ccc ddd eee fff ggg hhh iii jjj\\par}", 80);
        ASSERT_TRUE(r.ok);
        const RichTextParagraph& p = First(r);
        ASSERT_GE(p.lineCount, 3);
        for (int l = 0; l < p.lineCount; ++l) {
            SCOPED_TRACE(l);
            EXPECT_EQ(p.lines[l].x, 360);
            EXPECT_EQ(LineRect(r.document.get(), p, l).left, p.rect.left + 24);
        }
        // The first line's width counts the indent before its words.
        int32_t words = 0;
        for (int w = 0; w < p.lines[0].wordCount; ++w) words += p.words[w].width;
        // Word widths do not include the indent, so it has to be added to their sum to reach the
        // line's width.
        EXPECT_EQ(p.lines[0].width, 360 + words);
    }
}

TEST(RtfLayout, HiddenTextTakesNoRoomUnlessShown) {
    const std::string rtf = R"({\rtf1 a{\v hidden}b\par})";
    auto hidden = ReadRtf(rtf);
    ASSERT_TRUE(hidden.ok);
    Face face(16);
    // The hidden run neither adds width nor splits the word: `a` and `b` still form one word
    // around it.
    EXPECT_EQ(First(hidden).words[0].width, face.Width("ab") * 15);

    auto shown = Document(CreateRichTextDocument());
    // The flag has to be set before the parse, because the words are measured during it.
    SetDocumentProperty(shown.get(), kDocumentShowHidden, 0, kPropertySetFlags);
    // Reading kPropertyFlags returns the flags themselves, not whether something changed.
    EXPECT_EQ(SetDocumentProperty(shown.get(), 0, 0, kPropertyFlags), kDocumentShowHidden);
    MemoryDc dc;
    ASSERT_EQ(ParseRtfIntoDocument(shown.get(), dc.dc, rtf.data(), static_cast<int32_t>(rtf.size())), 1);
    EXPECT_EQ(Paragraphs(*shown)[0]->words[0].width, face.Width("ahiddenb") * 15);

    // A word of hidden text alone has no height and does not hold a line.
    auto alone = ReadRtf(R"({\rtf1 {\v wwwwwwwwwwwwwwwwwwwwwwwwwwwwwww }x\par})", 20);
    ASSERT_TRUE(alone.ok);
    // At 20 pixels, or 300 twips, the w's would fill the line alone if they counted. That the next
    // word shares their line shows that hidden text is left out of line breaking.
    EXPECT_EQ(First(alone).words[0].height, 0);
    EXPECT_GE(First(alone).lines[0].wordCount, 2);
}

TEST(RtfLayout, ParagraphsAreStackedInPixels) {
    auto r = ReadRtf(R"({\rtf1\sb150\sa300\li150 one\par\pard two\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    auto ps = Paragraphs(d);
    ASSERT_EQ(ps.size(), 2u);
    Face face(16);
    const int32_t lineTwips = face.metrics.height * 15;
    // A paragraph's height takes in the space before and the space after: 150 + 300 twips on top
    // of its one line.
    EXPECT_EQ(ps[0]->height, 150 + 300 + lineTwips);
    EXPECT_EQ(ps[0]->layoutSpaceBefore, 150);
    EXPECT_EQ(ps[0]->layoutIndent, 150);
    // Each paragraph's height is rounded to whole pixels before the next is placed, so the tops
    // follow from the rounded heights and neighbours touch exactly.
    const int32_t firstPixels = (ps[0]->height + 7) / 15;
    // The left edge is the indent of 150 twips, or 10 pixels. The second paragraph starts at 0
    // because \pard cleared that indent.
    EXPECT_EQ(ps[0]->rect, (plat::Rect{10, 0, 10 + (ps[0]->width + 7) / 15, firstPixels}));
    EXPECT_EQ(ps[1]->rect.top, firstPixels);
    EXPECT_EQ(ps[1]->rect.left, 0);
    EXPECT_EQ(d.sections[0].rect.top, 0);
    EXPECT_EQ(d.sections[0].rect.bottom, ps[1]->rect.bottom);
    EXPECT_EQ(d.height, ps[1]->rect.bottom);
    EXPECT_EQ(d.width, d.sections[0].rect.right);
    // Lines sit below the space before.
    const plat::Rect line = LineRect(&d, *ps[0], 0);
    EXPECT_EQ(line.top, 10);
    // The bottom is rounded once from the full twip sum, not as 10 plus a rounded line height,
    // which could differ by a pixel.
    EXPECT_EQ(line.bottom, (150 + lineTwips + 7) / 15);
}

TEST(RtfLayout, WidthsAreTheAdvancesOfWhatTheBytesStandFor) {
    auto r = ReadRtf(R"({\rtf1 \'e9\'80\par})");
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = First(r);
    Face face(16);
    int32_t eAcute = 0, euro = 0;
    // The bytes are read as Windows-1252, so E9 is the e with an acute accent and 80 is the euro
    // sign. Measuring byte 80 as code point 0080 would give the width of a control character
    // instead.
    plat::GetCharWidths(face.font, U'\u00E9', U'\u00E9', &eAcute);
    plat::GetCharWidths(face.font, U'\u20AC', U'\u20AC', &euro);
    EXPECT_EQ(CharWidth(r.document.get(), &p, 0, 0), eAcute);
    EXPECT_EQ(CharWidth(r.document.get(), &p, 1, 0), euro);
    // Each run holds its cached font; identical fonts are shared.
    const RichTextDocument& d = *r.document;
    ASSERT_GE(d.gdiFontCount, 1);
    EXPECT_EQ(p.runs[0].gdiFont, p.runs[1].gdiFont);
    // The cached table has as many widths as there are byte values, and the use count goes up once
    // for each run that holds the font.
    EXPECT_EQ(d.gdiFonts[0].widthCount, 256);
    EXPECT_EQ(d.gdiFonts[0].useCount, 2);
    EXPECT_EQ(d.gdiFonts[0].height, face.metrics.height);
}

TEST(RtfLayout, AParagraphWithoutTextHasNoLine) {
    // \row opens a paragraph that the end of the text completes empty.
    auto r = ReadRtf(R"({\rtf1 a\row})");
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 2u);
    const RichTextParagraph& empty = *ps[1];
    EXPECT_EQ(empty.textLength, 0);
    EXPECT_EQ(empty.runCount, 0);
    EXPECT_EQ(empty.wordCount, 0);
    EXPECT_EQ(empty.lineCount, 0);
    EXPECT_EQ(empty.height, 0);
    EXPECT_EQ(empty.rect.top, ps[0]->rect.bottom);
    // On an empty paragraph these lookups answer 0, which is no valid index there. Callers must
    // check the counts before using the result.
    EXPECT_EQ(RunAtChar(empty, 0), 0);
    EXPECT_EQ(WordAtChar(empty, 0), 0);
    EXPECT_EQ(LineAtChar(empty, 0), 0);
    const plat::Rect none = LineRect(r.document.get(), empty, 0);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(CharWidth(r.document.get(), &empty, 0, 0), 0);
    // SumWidth takes a paragraph it may change, hence the cast. The range reaches past the empty
    // text and still adds up to 0.
    EXPECT_EQ(SumWidth(r.document.get(), const_cast<RichTextParagraph*>(&empty), 0, 5), 0);
    plat::Rect redraw;
    RichTextPosition at;
    at.paragraph = 1;
    EXPECT_FALSE(RelayoutParagraph(r.document.get(), &redraw, at));
}

TEST(RtfLayout, CharactersToRunsWordsAndLines) {
    auto r = ReadRtf(R"({\rtf1 aa {\b bb} cc dd ee ff gg hh\par})", 60);
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = First(r);
    ASSERT_GE(p.lineCount, 2);
    EXPECT_EQ(RunAtChar(p, 0), 0);
    // The text starts with `aa bb cc`, so the bold run covers characters 3 and 4, and the space at
    // 5 opens the third run. Words do not follow runs: that space still belongs to the word `bb`.
    EXPECT_EQ(RunAtChar(p, 3), 1);
    EXPECT_EQ(RunAtChar(p, 5), 2);
    EXPECT_EQ(WordAtChar(p, 2), 0); // the space belongs to the word before
    EXPECT_EQ(WordAtChar(p, 3), 1);
    // An index past the text answers 0 too, so 0 does not prove that the character is in the first
    // run.
    EXPECT_EQ(RunAtChar(p, 999), 0);
    // The three lookups must agree: the word found for a character has to be among the words of
    // the line found for it.
    for (int c = 0; c < p.textLength; ++c) {
        const int line = LineAtChar(p, c);
        const int word = WordAtChar(p, c);
        EXPECT_GE(word, p.lines[line].firstWord);
        EXPECT_LT(word, p.lines[line].firstWord + p.lines[line].wordCount);
    }
    EXPECT_EQ(LineAtChar(p, p.textLength - 1), p.lineCount - 1);
}

TEST(RtfLayout, RelayoutingAParagraphReportsWhatToRedraw) {
    auto r = ReadRtf(R"({\rtf1 one two three four five\par next\par})", 400);
    ASSERT_TRUE(r.ok);
    RichTextDocument* d = r.document.get();
    MemoryDc dc;
    // RelayoutParagraph takes no DC and measures with the one lent to the document, so this call
    // must come first. RestoreDc at the end takes it back while `dc` still exists.
    SetDcDefaults(d, dc.dc);
    plat::Rect redraw;
    RichTextPosition first;
    // Nothing changed: the same rectangle, the bottom stays.
    EXPECT_FALSE(RelayoutParagraph(d, &redraw, first));
    EXPECT_EQ(redraw, Paragraphs(*d)[0]->rect);
    // A narrower view breaks it in two lines: its bottom moves.
    const plat::Rect before = Paragraphs(*d)[0]->rect;
    SetDocumentProperty(d, 60, 480, kPropertyViewSize);
    // The result tells whether the paragraph's bottom moved, which is when the paragraphs below
    // have to move as well.
    EXPECT_TRUE(RelayoutParagraph(d, &redraw, first));
    const RichTextParagraph& p = *Paragraphs(*d)[0];
    EXPECT_GT(p.lineCount, 1);
    EXPECT_GT(p.rect.bottom, before.bottom);
    EXPECT_EQ(redraw.top, 0);
    // As all that follows has shifted, the area to redraw runs down to the bottom of the view and
    // not just to the end of the paragraph.
    EXPECT_EQ(redraw.bottom, 480);
    EXPECT_GE(redraw.right, 60);
    EXPECT_EQ(Paragraphs(*d)[1]->rect.top, p.rect.bottom);
    RestoreDc(d);
}

TEST(RtfLayout, AZoomChangeReleasesAndFreesTheFonts) {
    auto r = ReadRtf(R"({\rtf1 a{\b b}{\i c}\par})");
    ASSERT_TRUE(r.ok);
    RichTextDocument* d = r.document.get();
    // One font each for plain, bold and italic; the paragraph mark adds none of its own.
    ASSERT_EQ(d->gdiFontCount, 3);
    SetDocumentProperty(d, 30, 60, kPropertyScroll);
    EXPECT_EQ(SetDocumentProperty(d, 100, 0, kPropertyZoom), 0); // unchanged
    EXPECT_EQ(d->gdiFontCount, 3);
    // A refused zoom answers 0, just like an unchanged one, so the result does not tell the two
    // apart.
    for (int bad : {0, 1001, -5}) EXPECT_EQ(SetDocumentProperty(d, bad, 0, kPropertyZoom), 0);
    EXPECT_EQ(SetDocumentProperty(d, 150, 0, kPropertyZoom), 1);
    EXPECT_EQ(d->zoom, 150);
    EXPECT_EQ(d->gdiFontCount, 0);
    EXPECT_EQ(d->gdiFonts, nullptr);
    // The scroll offsets are scaled with the zoom, 30 * 150 / 100 = 45 and 60 * 150 / 100 = 90, so
    // the same part of the text stays in view.
    EXPECT_EQ(d->scrollX, 45);
    EXPECT_EQ(d->scrollY, 90);
    const RichTextParagraph& p = First(r);
    // The font table is gone, so an index kept in a run would point at nothing; -1 makes the next
    // measuring look the font up again.
    for (int i = 0; i < p.runCount; ++i) EXPECT_EQ(p.runs[i].gdiFont, -1);
    // Measuring again makes fonts at the new size.
    RichTextParagraph& q = const_cast<RichTextParagraph&>(p);
    Face big(24);
    // 16 pixels at 150 percent are 24, so the letter must now have the advance of the larger face.
    EXPECT_EQ(SumWidth(d, &q, 0, 1), big.Width("a"));
    EXPECT_EQ(d->gdiFonts[0].logFont.height, -24);
}

TEST(RtfDocument, PropertiesAnswerWhetherTheyChanged) {
    auto doc = Document(CreateRichTextDocument());
    RichTextDocument* d = doc.get();
    EXPECT_EQ(d->view, (plat::Rect{0, 0, 640, 480}));
    EXPECT_EQ(d->zoom, 100);
    EXPECT_EQ(d->background, plat::SystemColour(plat::kSysWindow));
    EXPECT_EQ(d->owner, d);
    EXPECT_EQ(d->ownerAlso, d);
    EXPECT_EQ(SetDocumentProperty(d, 10, 20, kPropertyViewOrigin), 1);
    // Moving the origin keeps the size, so right and bottom move along: 10 + 640 and 20 + 480.
    // Setting the size in turn keeps the origin, which gives 10 + 100 and 20 + 50.
    EXPECT_EQ(d->view, (plat::Rect{10, 20, 650, 500}));
    EXPECT_EQ(SetDocumentProperty(d, 10, 20, kPropertyViewOrigin), 0);
    EXPECT_EQ(SetDocumentProperty(d, 100, 50, kPropertyViewSize), 1);
    EXPECT_EQ(d->view, (plat::Rect{10, 20, 110, 70}));
    EXPECT_EQ(SetDocumentProperty(d, 100, 50, kPropertyViewSize), 0);
    EXPECT_EQ(SetDocumentProperty(d, 7, 0, kPropertyScrollX), 1);
    EXPECT_EQ(SetDocumentProperty(d, 8, 0, kPropertyScrollY), 1);
    // Both offsets already hold these values from the two calls before, so setting them together
    // changes nothing.
    EXPECT_EQ(SetDocumentProperty(d, 7, 8, kPropertyScroll), 0);
    EXPECT_EQ(SetDocumentProperty(d, 1, 2, kPropertyScroll), 1);
    EXPECT_EQ(d->scrollX, 1);
    EXPECT_EQ(d->scrollY, 2);
    EXPECT_EQ(SetDocumentProperty(d, 0x123456, 0, kPropertyBackground), 1);
    EXPECT_EQ(d->background, 0x123456u);
    plat::PaletteEntry entries[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    plat::PaletteHandle palette = plat::CreatePalette(entries, 2);
    EXPECT_EQ(SetDocumentProperty(d, reinterpret_cast<intptr_t>(palette), 0, kPropertyPalette), 1);
    EXPECT_EQ(SetDocumentProperty(d, 0x00FF00, 0, kPropertyFallbackColour), 1);
    // The fallback colour stands in for colours nearest to the palette's first entry.
    EXPECT_EQ(UseColour(d, 0x101010), 0x00FF00u);
    // This colour is nearest to the white second entry, so it is kept and gets 0x02 in its top
    // byte, the mark of a palette-matched colour. The fallback above comes back without that mark.
    EXPECT_EQ(UseColour(d, 0xF0F0F0), 0x02F0F0F0u);
    // Property 12 stores the flags: 0x9 reads back on the next line, and setting it again through
    // kPropertySetFlags is no change.
    EXPECT_EQ(SetDocumentProperty(d, 0x9, 0, 12), 1);
    EXPECT_EQ(SetDocumentProperty(d, 0, 0, kPropertyFlags), 0x9);
    EXPECT_EQ(SetDocumentProperty(d, 0x9, 0, kPropertySetFlags), 0);
    EXPECT_EQ(SetDocumentProperty(d, 1, 1, -1), 0);
    plat::DeletePalette(palette);
    SetDocumentProperty(d, 0, 0, kPropertyPalette);
}

TEST(RtfDocument, ReadingLendsTheContextAndPutsItsStateBack) {
    MemoryDc dc;
    const plat::FontHandle font = plat::SelectedFont(dc.dc);
    // These settings differ from what SetDcDefaults chooses, so a state that was not put back
    // would show up in the checks further down.
    plat::SetTextAlign(dc.dc, plat::kAlignTop);
    plat::SetBackMode(dc.dc, plat::kBackOpaque);
    plat::SetTextColour(dc.dc, 0x112233);
    plat::SetBackColour(dc.dc, 0x445566);
    plat::SetMixMode(dc.dc, plat::kMixXorPen);
    auto d = Document(CreateRichTextDocument());
    SetDcDefaults(d.get(), dc.dc);
    EXPECT_EQ(plat::GetTextAlign(dc.dc), plat::kAlignBaseline);
    EXPECT_EQ(plat::GetBackMode(dc.dc), plat::kBackTransparent);
    EXPECT_EQ(plat::GetMixMode(dc.dc), plat::kMixCopyPen);
    EXPECT_EQ(d->dc, dc.dc);
    RestoreDc(d.get());
    const std::string rtf = R"({\rtf1 a{\b b}\par})";
    ASSERT_EQ(ParseRtfIntoDocument(d.get(), dc.dc, rtf.data(), static_cast<int32_t>(rtf.size())), 1);
    // The document must not keep the pointer after the parse, since the caller may delete the DC
    // while the document lives on.
    EXPECT_EQ(d->dc, nullptr);
    EXPECT_EQ(plat::GetTextAlign(dc.dc), plat::kAlignTop);
    EXPECT_EQ(plat::GetBackMode(dc.dc), plat::kBackOpaque);
    // Setting a colour returns the one before, so this reads the restored value and overwrites it
    // at the same time.
    EXPECT_EQ(plat::SetTextColour(dc.dc, 0), 0x112233u);
    EXPECT_EQ(plat::SetBackColour(dc.dc, 0), 0x445566u);
    EXPECT_EQ(plat::GetMixMode(dc.dc), plat::kMixXorPen);
    EXPECT_EQ(plat::SelectedFont(dc.dc), font);
    // Laying out again borrows the DC in the same way and has to give it back too.
    RelayoutDocument(d.get(), dc.dc);
    EXPECT_EQ(plat::GetMixMode(dc.dc), plat::kMixXorPen);
}

TEST(RtfDocument, RunColoursAndTheDrawingState) {
    auto r = ReadRtf(R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}\cf1\cb2 a{\binverse b}\cf0 c\par})");
    ASSERT_TRUE(r.ok);
    RichTextDocument* d = r.document.get();
    d->textColour = 0x000001;
    d->background = 0xFFFFFF;
    const RichTextParagraph& p = First(r);
    RunColourPair a = RunColors(d, p.runs[0]);
    // Colours are stored with red in the lowest byte, so \red255 is 0000FF and \blue255 is FF0000;
    // the 0x02 on top marks a palette-matched colour.
    EXPECT_EQ(a.text, 0x020000FFu);
    EXPECT_EQ(a.back, 0x02FF0000u);
    RunColourPair b = RunColors(d, p.runs[1]);
    // \binverse swaps the two colours of its run: the text takes the blue background and the
    // background the red text colour.
    EXPECT_EQ(b.text, 0x02FF0000u);
    EXPECT_EQ(b.back, 0x020000FFu);
    RunColourPair c = RunColors(d, p.runs[2]);
    // \cf0 goes back to the document's own text colour, 000001, while the background from \cb2
    // stays in force. The document's background is not used by any of these runs.
    EXPECT_EQ(c.text, 0x02000001u);
    EXPECT_EQ(c.back, 0x02FF0000u);
    // Choosing a run's font with flags bit 0 takes its colours into the drawing state.
    MemoryDc dc;
    SetDcDefaults(d, dc.dc);
    SelectRunFont(d, const_cast<RichTextParagraph*>(&p), 1, 1);
    EXPECT_EQ(d->currentText, 0x02FF0000u);
    EXPECT_EQ(d->currentBack, 0x020000FFu);
    EXPECT_GE(d->currentGdiFont, 0);
    // The current font index and the font selected into the DC have to match, because measuring
    // and drawing rely on both.
    EXPECT_EQ(plat::SelectedFont(dc.dc), d->gdiFonts[d->currentGdiFont].font);
    RestoreDc(d);
    // After the DC is given back no font counts as current, so the next use has to select one
    // again.
    EXPECT_EQ(d->currentGdiFont, -1);
}

} // namespace
