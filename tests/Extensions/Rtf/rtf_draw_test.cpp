// Drawing documents onto a patterned canvas with the platform's default face:
// fills, backgrounds, hatching, markers, outlines, hidden text, shown marks,
// the clip, the focus rectangle and the palette fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace quillrtf;
using namespace rtftest;
using drawtest::Canvas;
using plat::Colour;
using plat::Rect;

// Colours hold red in the low byte and blue in the third: \red250\green250\blue240 becomes
// 0xF0FAFA.
constexpr Colour kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlack = 0;
constexpr Colour kPatternA = 0x408000, kPatternB = 0x004080;

// A canvas whose pixels start as a checker of two colours no drawing uses.
struct Patterned : Canvas {
    Patterned(int w, int h) : Canvas(w, h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Raw(x, y) = ToRaw(Pattern(x, y));
    }
    // Neighbours differ in x ^ y by their lowest bit, so (0,0) has the first colour and (1,0) the
    // second. A fill in any single colour therefore shows.
    static Colour Pattern(int x, int y) { return ((x ^ y) & 1) ? kPatternB : kPatternA; }
    // A pixel painted in its own pattern colour would pass as untouched, so the documents must not
    // use these two colours.
    bool Untouched(int x, int y) const { return At(x, y) == Pattern(x, y); }
    // Pixels of the area that drawing changed.
    int Touched(const Rect& area) const {
        // The area is cut to the canvas, so callers may pass rectangles that reach beyond it.
        int n = 0;
        for (int y = std::max(0, area.top); y < std::min(height(), area.bottom); ++y)
            for (int x = std::max(0, area.left); x < std::min(width(), area.right); ++x) n += Untouched(x, y) ? 0 : 1;
        return n;
    }
};

// A document read with flags, in a view of the given size at the origin.
Document Read(const std::string& rtf, uint32_t flags = 0, int32_t width = 200, int32_t height = 100) {
    Document d(CreateRichTextDocument());
    // Flags and view size go in before the text, because reading also lays the document out.
    SetDocumentProperty(d.get(), flags, 0, kPropertySetFlags);
    SetDocumentProperty(d.get(), width, height, kPropertyViewSize);
    MemoryDc dc;
    // A failed read is reported with its text but does not stop the test, so the callers still get
    // a document.
    EXPECT_EQ(ParseRtfIntoDocument(d.get(), dc.dc, rtf.data(), static_cast<int32_t>(rtf.size())), 1) << rtf;
    return d;
}

// Looks in the first section only and checks no range; the paragraph must exist.
RichTextParagraph& Para(RichTextDocument& d, int i) { return d.sections[0].paragraphs[i]; }

RichTextPosition At(int paragraph, int character) {
    RichTextPosition p;
    p.paragraph = paragraph;
    p.character = static_cast<int16_t>(character);
    p.word = 0;
    return p;
}

// The box of the characters [first, last] of a paragraph (document pixels).
Rect Chars(RichTextDocument& d, int paragraph, int first, int last) {
    // Left and top come from the first character, right and bottom from the last, so the result is
    // a true box only when both stand on one line. The view's origin and scroll are not included.
    Rect a, b;
    EXPECT_NE(ItemRect(&d, &a, At(paragraph, first), kItemCharacter), nullptr);
    EXPECT_NE(ItemRect(&d, &b, At(paragraph, last), kItemCharacter), nullptr);
    return {a.left, a.top, b.right, b.bottom};
}

// The lone semicolon in front is entry 0, the default colour, so red is entry 1, the near black 2
// and the near white 3.
const char kColours[] = R"({\colortbl;\red255\green0\blue0;\red10\green10\blue10;\red250\green250\blue240;})";

TEST(RtfDraw, OpaqueDrawingFillsGapsTheRestAndColouredRuns) {
    auto d = Read(std::string(R"({\rtf1)") + kColours + R"(xx\par\sb300\sa300 xx {\cb1 xx}\par})");
    Patterned canvas(200, 100);
    DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
    const RichTextParagraph& second = Para(*d, 1);
    const Rect line = LineRect(d.get(), second, 0);
    // 300 twips at 96 pixels to the inch are 300 * 96 / 1440 = 20 pixels.
    ASSERT_EQ(line.top - second.rect.top, 20); // \sb300
    // The gap above the line, across the paragraph; beside it nothing.
    EXPECT_EQ(canvas.At(1, second.rect.top + 5), kWhite);
    // Right and bottom edges are exclusive, so this is the last column of the paragraph and, at
    // offset 19, the last of the 20 rows of the gap.
    EXPECT_EQ(canvas.At(second.rect.right - 1, second.rect.top + 19), kWhite);
    EXPECT_TRUE(canvas.Untouched(second.rect.right + 3, second.rect.top + 5));
    // Under the last line, across the paragraph (\sa300); beside it nothing.
    ASSERT_EQ(second.rect.bottom - line.bottom, 20);
    EXPECT_EQ(canvas.At(1, line.bottom + 5), kWhite);
    EXPECT_TRUE(canvas.Untouched(second.rect.right + 3, line.bottom + 5));
    // Under the last paragraph, across the view.
    EXPECT_EQ(canvas.At(190, second.rect.bottom + 2), kWhite);
    EXPECT_EQ(canvas.At(0, 99), kWhite);
    // The red run's rectangle; the mark after it is not drawn.
    const Rect red = Chars(*d, 1, 3, 4);
    // In "xx xx" the coloured run is characters 3 and 4. Its corners are probed because letters
    // leave them free.
    EXPECT_EQ(canvas.At(red.left, red.top), kRed);
    EXPECT_EQ(canvas.At(red.right - 1, red.bottom - 1), kRed);
    EXPECT_EQ(canvas.At(red.right, red.top), kWhite);
    EXPECT_EQ(canvas.At(red.left - 1, red.top), kWhite);
    // Text is drawn.
    EXPECT_GT(canvas.Count(kBlack, LineRect(d.get(), Para(*d, 0), 0)), 0);
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(RtfDraw, TransparentDocumentsFillOnlyWith0x80) {
    for (uint32_t flags : {uint32_t{kDrawText}, kDrawText | kDrawFillTransparent, kDrawText | kDrawBackground}) {
        auto d = Read(std::string(R"({\rtf1)") + kColours + R"(xx\par\sb300 xx {\cb1 xx}\par})", kDocumentTransparent);
        Patterned canvas(200, 100);
        DrawRichTextDocument(d.get(), canvas.dc(), flags);
        const RichTextParagraph& second = Para(*d, 1);
        const bool fills = flags & kDrawFillTransparent;
        // The gap between paragraphs and the rest of the view follow the same rule: both are
        // filled with the fill flag and keep the pattern without it.
        EXPECT_EQ(canvas.Untouched(1, second.rect.top + 5), !fills) << flags;
        EXPECT_EQ(canvas.Untouched(190, 99), !fills) << flags;
        EXPECT_EQ(canvas.Untouched(190, 2), true) << flags; // 0x8 does not fill a transparent view
        const Rect red = Chars(*d, 1, 3, 4);
        // A run's own background does not depend on the flags: it is painted in all three cases.
        EXPECT_EQ(canvas.At(red.left, red.top), kRed) << flags;
    }
    // An opaque document with 0x8 fills the whole view first.
    auto d = Read(R"({\rtf1 xx\par})");
    // Moves the 200 by 100 view to columns 10 to 209 and rows 10 to 109, so that a fill from the
    // canvas corner would be noticed.
    SetDocumentProperty(d.get(), 10, 10, kPropertyViewOrigin);
    Patterned canvas(220, 120);
    DrawRichTextDocument(d.get(), canvas.dc(), kDrawBackground);
    // No text flag is given, so the count is exactly the area of the view; a pixel more or less
    // means a wrong edge.
    EXPECT_EQ(canvas.Touched({0, 0, 220, 120}), 200 * 100);
    EXPECT_EQ(canvas.At(209, 109), kWhite);
    EXPECT_TRUE(canvas.Untouched(210, 110));
}

TEST(RtfDraw, InverseRunsExchangeTheirColours) {
    // The run has no background of its own, so the colour its text takes over is the document's
    // white.
    auto d = Read(std::string(R"({\rtf1)") + kColours + R"(ab {\cf1\binverse xx}\par})");
    Patterned canvas(200, 100);
    DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
    const Rect inverse = Chars(*d, 0, 3, 4);
    // The background takes the text colour, the text the background's.
    EXPECT_EQ(canvas.At(inverse.left, inverse.top), kRed);
    EXPECT_GT(canvas.Count(kWhite, inverse), 0);
    EXPECT_EQ(canvas.Count(kBlack, inverse), 0);
    // The range includes the space before the run, so the exchanged background must start exactly
    // at the run's left edge.
    EXPECT_EQ(canvas.Count(kRed, Chars(*d, 0, 0, 2)), 0);
    EXPECT_GT(canvas.Count(kBlack, Chars(*d, 0, 0, 1)), 0);
}

TEST(RtfDraw, HatchedRunsDrawRisingDiagonals) {
    auto d = Read(std::string(R"({\rtf1)") + kColours + R"(ab {\hatch\hatchcolor1 xxxxxx}\par})");
    SetDocumentProperty(d.get(), 3, 0, kPropertyViewOrigin); // lines follow the device, not the text
    Patterned canvas(210, 100);
    DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
    Rect hatch = Chars(*d, 0, 3, 8);
    // Chars gives document pixels; the origin's 3 must be added before looking at the canvas.
    hatch = {hatch.left + 3, hatch.top, hatch.right + 3, hatch.bottom};
    // The pattern repeats every 8 pixels, so more than 16 show at least two full periods.
    ASSERT_GT(hatch.right - hatch.left, 16);
    for (int y : {hatch.top, hatch.bottom - 1}) // rows the letters leave alone
        for (int x = hatch.left; x < hatch.right; ++x)
            EXPECT_EQ(canvas.At(x, y), (x + y) % 8 == 7 ? kRed : kWhite) << x << "," << y;
    // The unhatched letters from the view's left edge up to the run must stay free of lines.
    EXPECT_EQ(canvas.Count(kRed, {3, hatch.top, hatch.left, hatch.bottom}), 0);
}

TEST(RtfDraw, TheMarkerTemplateAtHeight99) {
    plat::Point points[kMarkerPoints];
    const Rect rect{200, 10, 260, 109};
    // The rectangle is 99 high, so the template's offsets appear unscaled. The left side counts
    // from left - 1 = 199 and the right side from 260: the lowest left point is 199 - 115 = 84.
    MarkerPolygon(rect, points);
    const std::vector<std::pair<int, int>> expected = {
        {199, 10}, {149, 10}, {184, 25}, {139, 30}, {179, 50}, {119, 60}, {164, 80}, {84, 109}, {199, 109},
        {310, 109}, {275, 80}, {320, 60}, {280, 50}, {340, 30}, {295, 25}, {375, 10}, {260, 10}};
    for (int k = 0; k < kMarkerPoints; ++k) {
        EXPECT_EQ(points[k].x, expected[k].first) << k;
        EXPECT_EQ(points[k].y, expected[k].second) << k;
    }
    // Other heights scale each offset by h / 99, truncating.
    MarkerPolygon(Rect{10, 0, 20, 10}, points);
    // Here the height is 10: -1150 / 99 truncates towards zero to -11, so x is 9 - 11 = -2.
    // Rounding down would give -3.
    EXPECT_EQ(points[7].x, 9 + 10 * -115 / 99);
    EXPECT_EQ(points[7].y, 10);
    // The right side does the same from 20: 800 / 99 is 8, so x is 28.
    EXPECT_EQ(points[13].x, 20 + 800 / 99);

    auto d = Read(R"({\rtf1 x\par})");
    Patterned canvas(400, 120);
    // DrawMarker takes no context; it draws on the one given to the document here, until RestoreDc
    // ends that.
    SetDcDefaults(d.get(), canvas.dc());
    DrawMarker(d.get(), rect, kRed);
    RestoreDc(d.get());
    EXPECT_EQ(canvas.At(230, 60), kRed);
    EXPECT_EQ(canvas.At(130, 59), kRed);  // the left side's widest tooth
    // At row 45 the edge from (139,30) to (179,50) has come in to x = 169, so 130 lies outside.
    EXPECT_TRUE(canvas.Untouched(130, 45)); // between two teeth
    EXPECT_EQ(canvas.At(371, 10), kRed); // the right side's top tooth
    // The tooth starts at x = 375 but its edge moves in by 80 / 15 pixels a row, and is at about
    // 372 in the middle of row 10.
    EXPECT_TRUE(canvas.Untouched(373, 10));
    EXPECT_TRUE(canvas.Untouched(100, 15));
    // Row 109 is the exclusive bottom and row 9 lies above the top, so the polygon covers just the
    // rows of the rectangle.
    EXPECT_TRUE(canvas.Untouched(230, 109));
    EXPECT_TRUE(canvas.Untouched(230, 9));
}

TEST(RtfDraw, MarkedRunsSpreadTheirMarkerOverTheWordsBeside) {
    for (bool marked : {false, true}) {
        auto d = Read(std::string(R"({\rtf1)") + kColours + R"(abcdef {\cb1)" + (marked ? R"(\marker)" : "") +
                      R"( xx} abcdef\par})");
        Patterned canvas(200, 100);
        DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
        const Rect run = Chars(*d, 0, 7, 8);
        const int middle = (run.top + run.bottom) / 2;
        EXPECT_EQ(canvas.At(run.left, middle), kRed);
        // The template reaches furthest left at its foot and furthest right at its top, so those
        // corners are probed. Without the marker the red ends at the run's box and both
        // comparisons must be false.
        EXPECT_EQ(canvas.At(run.left - 4, run.bottom - 1) == kRed, marked);
        EXPECT_EQ(canvas.At(run.right + 4, run.top) == kRed, marked);
    }
}

// The outline drawn by hand: the text at each offset, then once in the
// outline colour.
void HandOutline(Canvas& canvas, plat::FontHandle font, std::vector<std::pair<int, int>> offsets) {
    // Row by row: where the ring's draws overlap, their order shows.
    std::sort(offsets.begin(), offsets.end(), [](auto a, auto b) { return std::pair{a.second, a.first} < std::pair{b.second, b.first}; });
    plat::DC* dc = canvas.dc();
    plat::Select(dc, font);
    // With baseline alignment, (20, 30) is the origin of the letter, the same point the test hands
    // to DrawOutlinedText.
    plat::SetTextAlign(dc, plat::kAlignBaseline);
    plat::SetBackMode(dc, plat::kBackTransparent);
    plat::SetTextColour(dc, kBlack);
    for (auto [dx, dy] : offsets) plat::DrawTextAt(dc, 20 + dx, 30 + dy, 0, nullptr, u"o");
    // The middle comes last because it has to cover what the shifted copies left inside the
    // letter.
    plat::SetTextColour(dc, kWhite);
    plat::DrawTextAt(dc, 20, 30, 0, nullptr, u"o");
    plat::Select(dc, plat::FontHandle(nullptr));
}

TEST(RtfDraw, OutlinesRingTheTextWithinTheirWidth) {
    struct Case {
        const char* word;
        // A plain \outl uses the 8 neighbours. \outl30 is 30 * 96 / 1440 = 2 pixels wide and takes
        // the 5 by 5 square without its centre and its four corners, 20 offsets.
        std::vector<std::pair<int, int>> offsets;
    } cases[] = {
        {R"(\outl)", {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
        {R"(\outl30)", {{0, -2}, {-1, -1}, {0, -1}, {1, -1}, {-2, 0}, {-1, 0}, {1, 0}, {2, 0}, {-1, 1}, {0, 1},
                        {1, 1}, {0, 2}, {-1, -2}, {1, -2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}, {-1, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        auto d = Read(std::string(R"({\rtf1 a {)") + c.word + " o}\\par}");
        RichTextParagraph& p = Para(*d, 0);
        Patterned drawn(60, 50), expected(60, 50);
        SetDcDefaults(d.get(), drawn.dc());
        // Characters 2 up to 3 are the outlined "o" of "a o"; the outline is drawn with the font
        // selected here, so this comes first.
        SelectRunFont(d.get(), &p, 2, 3);
        const RichTextRun& run = p.runs[RunAtChar(p, 2)];
        ASSERT_NE(run.format.effects & kEffectOutline, 0u);
        DrawOutlinedText(d.get(), run, 20, 30, "o", 1);
        RestoreDc(d.get());
        HandOutline(expected, d->gdiFonts[run.gdiFont].font, c.offsets);
        // The whole canvas is compared, pattern included, so a stray pixel away from the letter
        // counts as well.
        int differing = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) differing += drawn.At(x, y) != expected.At(x, y);
        EXPECT_EQ(differing, 0) << c.word;
        // Two canvases without any drawing would agree too; this rules that out.
        EXPECT_GT(drawn.Touched({0, 0, 60, 50}), 0);
    }
}

TEST(RtfDraw, HiddenTextOnlyWhenShownWithADottedLineAboveTheBottom) {
    for (uint32_t flags : {0u, uint32_t{kDocumentShowHidden}}) {
        auto d = Read(R"({\rtf1 a{\v hid}b\par})", flags);
        Patterned canvas(200, 100);
        DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
        const Rect hidden = Chars(*d, 0, 1, 3);
        // The last row of the hidden characters' box, where the dotted line runs.
        const int y = hidden.bottom - 1;
        if (!flags) {
            EXPECT_EQ(hidden.right, hidden.left); // no width
            // With no width there is no line to draw, so the whole row is checked, across the
            // view.
            EXPECT_EQ(canvas.Count(kBlack, {0, y, 200, y + 1}), 0);
            continue;
        }
        // Wider than one period of 6, three black pixels and three white, so the repetition is
        // tested as well.
        ASSERT_GT(hidden.right - hidden.left, 10);
        for (int x = hidden.left; x < hidden.right; ++x)
            EXPECT_EQ(canvas.At(x, y), (x - hidden.left) % 6 < 3 ? kBlack : kWhite) << x;
        EXPECT_EQ(canvas.At(hidden.right, y), kWhite);
        // The row of the line is left out, so any black found here comes from the letters.
        EXPECT_GT(canvas.Count(kBlack, {hidden.left, hidden.top, hidden.right, y}), 0);
    }
}

TEST(RtfDraw, MarksAreShownOnlyWith0x8) {
    for (uint32_t flags : {0u, uint32_t{kDocumentShowHidden}}) {
        auto d = Read(R"({\rtf1 ab\par})", flags);
        Patterned canvas(200, 100);
        DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
        // Character 2 is the paragraph mark behind "ab". It has a width in both cases; only its
        // drawing depends on the flag.
        const Rect mark = Chars(*d, 0, 2, 2);
        ASSERT_GT(mark.right, mark.left);
        EXPECT_EQ(canvas.Count(kBlack, mark) > 0, flags != 0) << flags;
    }
}

TEST(RtfDraw, TheClipKeepsOverflowingTextInTheViewAndGivesBackTheOldClip) {
    for (uint32_t flags : {uint32_t{kDrawText}, kDrawText | kDrawClip}) {
        // The letters form one word with no place to break, so they run out of the 50 pixel view
        // on the right.
        auto d = Read(R"({\rtf1 WWWWWWWWWWWWWWWWWWWW\par})", 0, 50, 50);
        SetDocumentProperty(d.get(), 10, 10, kPropertyViewOrigin);
        Patterned canvas(300, 80);
        // Stops 10 columns short of the canvas, which tells the context's own clip apart from the
        // edge of the canvas.
        plat::Region* before = plat::NewRectRegion(0, 0, 290, 80);
        plat::SelectClip(canvas.dc(), before);
        DrawRichTextDocument(d.get(), canvas.dc(), flags);
        // The view covers 10 to 60 in both directions, so what remains after taking it away was
        // drawn outside.
        const int outside = canvas.Touched({0, 0, 300, 80}) - canvas.Touched({10, 10, 60, 60});
        if (flags & kDrawClip)
            EXPECT_EQ(outside, 0);
        else
            EXPECT_GT(outside, 0);
        EXPECT_EQ(canvas.Touched({290, 0, 300, 80}), 0) << flags; // the context's own clip holds
        plat::Region* after = plat::NewRectRegion(0, 0, 0, 0);
        // A result of 1 says that the context still has a clip; had the drawing removed it, the
        // comparison below would mean nothing.
        EXPECT_EQ(plat::CopyClip(canvas.dc(), after), 1);
        EXPECT_TRUE(plat::RegionsEqual(before, after));
        plat::DeleteRegion(before);
        plat::DeleteRegion(after);
    }
}

TEST(RtfDraw, TheSelectedWordsFocusRectangleMovesWithTheScroll) {
    for (auto [sx, sy] : {std::pair{0, 0}, std::pair{5, 2}, std::pair{-7, 9}}) {
        auto d = Read(R"({\rtf1 aa bb cc\par})");
        SetDocumentProperty(d.get(), 30, 20, kPropertyViewOrigin);
        SetDocumentProperty(d.get(), sx, sy, kPropertyScroll);
        Patterned plain(260, 140), selected(260, 140);
        DrawRichTextDocument(d.get(), plain.dc(), kDrawText);
        // Character 3 is the first "b" of "aa bb cc", which is word 1 counted from 0.
        RichTextPosition word = At(0, 3);
        word.word = 1;
        Rect box;
        ASSERT_NE(ItemRect(d.get(), &box, word, kItemWord), nullptr);
        // The expected rectangle is drawn by hand: document position plus origin minus scroll. A
        // scroll of (5, 2) thus shifts the box by (25, 18).
        plat::DrawFocusRect(plain.dc(), {box.left + 30 - sx, box.top + 20 - sy, box.right + 30 - sx, box.bottom + 20 - sy});
        // The selection is written straight into the document, so only its drawing is tested. All
        // three fields describe the same word and must agree.
        d->selected = 1;
        d->selectedPosition = word;
        d->selectedWord = 1;
        DrawRichTextDocument(d.get(), selected.dc(), kDrawText);
        int differing = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 260; ++x) differing += plain.At(x, y) != selected.At(x, y);
        EXPECT_EQ(differing, 0) << sx << "," << sy;
        const int bottom = box.bottom - 1 + 20 - sy; // a row the letters leave alone, inside the view
        // Makes sure the rectangle is really visible, since equal canvases would not show that it
        // fell outside the view.
        EXPECT_GT(selected.Count(kBlack, {box.left + 30 - sx, bottom, box.right + 30 - sx, bottom + 1}), 2);
    }
}

// A small view of a document of many sizes growing in one long word (a
// piece of a size of its own each, the last far taller and wider than the
// view), scrolled along it: a drawing draws the pieces near the view alone,
// and the glyph renderer makes at most a few views' worth of pixels, where
// drawing every piece at its full size made millions.
TEST(RtfDraw, ASmallViewOfALargeDocumentCostsWhatItShows) {
    constexpr int kSizes = 300;
    std::string rtf = R"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 )";
    // Sizes are in half points, so the last piece has \fs3000, 1500 points or 2000 pixels at 96 to
    // the inch. The space only ends the control word and adds no text.
    for (int k = 1; k <= kSizes; ++k) rtf += "{\\fs" + std::to_string(k * 10) + " x}";
    rtf += "}";
    auto d = Read(rtf, 0, 200, 100);
    const RichTextParagraph& p = Para(*d, 0);
    // Without a space there is nowhere to break, so the word stays on one line however narrow the
    // view is.
    ASSERT_EQ(p.lineCount, 1);
    // The runs must not be merged: the limit on pieces below means something only with 300 of
    // them.
    ASSERT_EQ(p.runCount, kSizes);
    const Rect line = LineRect(d.get(), p, 0);
    ASSERT_GT(line.Width(), 100000);
    ASSERT_GT(line.Height(), 2000);
    // Both ends of the line and places between, at its foot, at half its height and at its top.
    // Small pieces stand near the foot, so the positions meet very different sizes.
    struct Scroll {
        int32_t x, y;
    } scrolls[] = {{0, 0}, {0, line.Height() - 100}, {line.Width() / 3, line.Height() - 150},
                   {line.Width() / 2, line.Height() / 2}, {line.Width() - 200, line.Height() - 100},
                   {line.Width() - 200, 0}};
    for (const Scroll& s : scrolls) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        SetDocumentProperty(d.get(), s.x, s.y, kPropertyScroll);
        Patterned canvas(200, 100);
        // The counters run on across drawings, so each pass takes them before and after and
        // compares the difference.
        const int64_t pieces = RichTextTest_PiecesDrawn();
        const plat::GlyphWork before = plat::GetGlyphWork();
        DrawRichTextDocument(d.get(), canvas.dc(), kDrawText | kDrawClip | kDrawBackground);
        const plat::GlyphWork after = plat::GetGlyphWork();
        EXPECT_LE(RichTextTest_PiecesDrawn() - pieces, 3 * 40); // three passes, of 300 pieces
        // Eight views of 20000 pixels each, 160000 in all, while the last letter alone is about
        // 2000 pixels tall.
        EXPECT_LE(after.pixels - before.pixels, 8u * 200 * 100);
        // Written as a sum, the limit also holds if the cache gave pixels up in between and its
        // count fell.
        EXPECT_LE(after.cachedPixels, before.cachedPixels + 8u * 200 * 100);
    }
}

// A character far larger than the view draws as much of it as the view
// holds: the pixels of a larger view's drawing there, no more rendered than
// the small view's.
TEST(RtfDraw, ACharacterLargerThanTheViewDrawsWhatFits) {
    // \fs1400 is 700 points, about 933 pixels at 96 to the inch, so the letter just fits the 1000
    // pixel view that serves as the reference.
    const std::string rtf = R"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0\fs1400 W\par})";
    auto d = Read(rtf, 0, 1000, 1000);
    Rect glyph = Chars(*d, 0, 0, 0);
    ASSERT_GT(glyph.Width(), 500);
    ASSERT_GT(glyph.Height(), 900);
    Patterned whole(1000, 1000);
    DrawRichTextDocument(d.get(), whole.dc(), kDrawText | kDrawClip);
    // Windows over the glyph's edges: ink and background in each.
    struct Window {
        int32_t x, y;
    };
    std::vector<Window> windows;
    for (int32_t y = glyph.top; y + 80 <= glyph.bottom; y += 160)
        for (int32_t x = glyph.left; x + 120 <= glyph.right; x += 240) {
            const int ink = whole.Count(kBlack, {x, y, x + 120, y + 80});
            // Some ink but less than half of the 9600 pixels: windows that are empty or mostly
            // black would tell little about the edges.
            if (ink > 0 && ink < 120 * 80 / 2) windows.push_back({x, y});
        }
    // Guards the loop below, which would pass without testing anything if no window qualified.
    ASSERT_GE(windows.size(), 4u);
    for (const Window& w : windows) {
        SCOPED_TRACE(std::to_string(w.x) + "," + std::to_string(w.y));
        auto small = Read(rtf, 0, 1000, 1000); // fonts of its own, nothing rendered yet
        SetDocumentProperty(small.get(), 120, 80, kPropertyViewSize);
        // Scrolling by the window's corner puts its pixel (0, 0) on (w.x, w.y) of the whole
        // drawing.
        SetDocumentProperty(small.get(), w.x, w.y, kPropertyScroll);
        Patterned part(120, 80);
        const plat::GlyphWork before = plat::GetGlyphWork();
        DrawRichTextDocument(small.get(), part.dc(), kDrawText | kDrawClip);
        const plat::GlyphWork after = plat::GetGlyphWork();
        // The renderer may make no more pixels than the window holds, 120 * 80 = 9600, although
        // the letter is far larger.
        EXPECT_LE(after.pixels - before.pixels, 120u * 80);
        int differing = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) differing += part.At(x, y) != whole.At(w.x + x, w.y + y);
        EXPECT_EQ(differing, 0);
    }
    // The parts are the renderer's whole image there, coverage for coverage.
    const RichTextRun& run = Para(*d, 0).runs[0];
    // A negative index would mean that no font was chosen for the run; the drawing above needed
    // one.
    ASSERT_GE(run.gdiFont, 0);
    const plat::FontHandle font = d->gdiFonts[run.gdiFont].font;
    std::vector<std::pair<plat::Rect, std::vector<uint8_t>>> parts;
    // The first window is far larger than the letter and yields all of it; the others are added
    // once its box is known.
    std::vector<plat::Rect> glyphWindows{{-5000, -5000, 5000, 5000}};
    // Counts by index because the body appends to the vector, which would invalidate the iterators
    // of a range loop.
    for (size_t i = 0; i < glyphWindows.size(); ++i) {
        // A copy, since a reference into the vector could dangle after the appends below.
        const plat::Rect window = glyphWindows[i];
        plat::GlyphImage part;
        std::vector<uint8_t> storage;
        ASSERT_TRUE(plat::GetGlyphPart(font, U'W', window, &part, &storage));
        ASSERT_NE(part.coverage, nullptr);
        EXPECT_LE(part.width, window.Width());
        EXPECT_LE(part.rows, window.Height());
        // The image's top counts upwards from the baseline while rectangles count downwards, hence
        // the minus. The coverage is copied because it may live in storage, which ends with this
        // turn.
        parts.push_back({{part.left, -part.top, part.left + part.width, -part.top + part.rows},
                         std::vector<uint8_t>(part.coverage, part.coverage + size_t(part.width) * part.rows)});
        if (i == 0) { // then glyphWindows over its edges
            const plat::Rect box = parts[0].first;
            // Each of the three windows is 120 by 80 and hangs over one part of the box: here the
            // top left corner, then the bottom at a quarter of the width, then the right side at a
            // third of the height.
            glyphWindows.push_back({box.left - 40, box.top - 30, box.left + 80, box.top + 50});
            glyphWindows.push_back({box.left + box.Width() / 4 - 60, box.bottom - 50, box.left + box.Width() / 4 + 60, box.bottom + 30});
            glyphWindows.push_back({box.right - 80, box.top + box.Height() / 3, box.right + 40, box.top + box.Height() / 3 + 80});
        }
    }
    plat::GlyphImage image;
    ASSERT_TRUE(plat::GetGlyph(font, U'W', &image));
    // The part from the oversized window must have the very box of the whole image, with nothing
    // trimmed or added.
    EXPECT_EQ(parts.front().first, (plat::Rect{image.left, -image.top, image.left + image.width, -image.top + image.rows}));
    for (const auto& [box, coverage] : parts) {
        int differing = 0, inked = 0;
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x) {
                // Both images are stored row by row, each with its own width as the step. Row 0 of
                // the whole image is y = -image.top, so adding image.top gives the row.
                const uint8_t c = coverage[size_t(y - box.top) * box.Width() + (x - box.left)];
                differing += c != image.coverage[size_t(y + image.top) * image.width + (x - image.left)];
                inked += c != 0;
            }
        EXPECT_EQ(differing, 0);
        // Every part has to contain ink, otherwise equal zeros would pass as a match.
        EXPECT_GT(inked, 0);
    }
}

TEST(RtfDraw, ThePaletteFallbackTakesColoursNearestEntry0) {
    // Entry 0 is black and entry 1 white, so a colour counts as near entry 0 when it is closer to
    // black.
    const plat::PaletteEntry entries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    plat::PaletteHandle palette = plat::CreatePalette(entries, 2);
    const Colour green = 0x00FF00;
    struct Case {
        bool palette;
        Colour fallback;
        // The backgrounds expected for \cb2, which is nearest black, and \cb3, which is nearest
        // white and so keeps its colour in all three cases.
        Colour dark, light;
    } cases[] = {
        {false, green, 0x0A0A0A, 0xF0FAFA}, // no palette: no fallback
        {true, 0, 0x0A0A0A, 0xF0FAFA},      // no fallback colour
        {true, green, green, 0xF0FAFA},     // near black: the fallback
    };
    for (const Case& c : cases) {
        auto d = Read(std::string(R"({\rtf1)") + kColours + R"({\cb2 xx} {\cb3 xx}\par})");
        // The property takes the handle as an integer. The first case leaves it unset, which shows
        // that a fallback colour alone does nothing.
        if (c.palette) SetDocumentProperty(d.get(), reinterpret_cast<intptr_t>(palette), 0, kPropertyPalette);
        SetDocumentProperty(d.get(), c.fallback, 0, kPropertyFallbackColour);
        Patterned canvas(200, 100);
        DrawRichTextDocument(d.get(), canvas.dc(), kDrawText);
        const Rect dark = Chars(*d, 0, 0, 1), light = Chars(*d, 0, 3, 4);
        EXPECT_EQ(canvas.At(dark.left, dark.top), c.dark);
        EXPECT_EQ(canvas.At(light.left, light.top), c.light);
        EXPECT_EQ(canvas.At(190, 90), kWhite); // the background is nearest entry 1
    }
    // Each document is gone at the end of its turn, so none still refers to the palette when it is
    // deleted.
    plat::DeletePalette(palette);
}

} // namespace
