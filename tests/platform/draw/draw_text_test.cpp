/*
 * Checks font creation, text measuring and text drawing by rendering into small in-memory canvases
 * and reading the pixels back. Expected positions are mostly derived at run time from the metrics
 * and sizes the same device context reports, so the checks hold whichever font file is found. A
 * typical test describes a font, selects it for a scope, measures a string, draws it, then
 * compares the ink's bounds or colour counts with those measurements. Selected fonts, colours,
 * modes, alignment and clip stay in the context between calls, so the order of steps within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "tests/platform/draw/draw_canvas.h"

namespace {

using namespace plat;
using drawtest::Canvas;

// White is the background the canvases are cleared to, so InkBox(kWhite) bounds everything drawn
// in another colour. Its right and bottom edges are exclusive, like those of the Rects it is
// compared with.
const Colour kWhite = 0xFFFFFF, kBlack = 0, kRed = RgbColour(255, 0, 0), kBlue = RgbColour(0, 0, 255);

// The sign of height picks its meaning: 20 asks for a cell 20 pixels high, -20 for characters of
// 20 without the internal leading. An empty face and a zero weight leave the choice to the font
// code.
LogFontW Description(int32_t height, const char16_t* face = u"", int32_t weight = 0, uint8_t quality = 0) {
    LogFontW d;
    d.height = height;
    d.weight = weight;
    d.quality = quality;
    // Copies at most 31 units and writes no terminator, so the name's end relies on a fresh
    // LogFontW having a zeroed faceName.
    for (int i = 0; face[i] && i < 31; ++i) d.faceName[i] = face[i];
    return d;
}

// A font made and selected for a scope.
struct ScopedFont {
    ScopedFont(DC* dc, const LogFontW& d) : dc(dc) {
        font = CreateFontIndirect(&d);
        // Keeps the previous selection so that scopes can nest: each one puts back what it
        // replaced, in reverse order of construction.
        old = Select(dc, font);
    }
    // The old font goes back first, so the one being deleted is no longer selected in the context.
    // The context must outlive this object, which is why tests declare the canvas before the font.
    ~ScopedFont() {
        Select(dc, old);
        DeleteFont(font);
    }
    DC* dc;
    FontHandle font;
    FontHandle old;
};

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for non-ASCII bytes in a path, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A null font handle stands for the default font. Files are matched by a lower-case fragment of
// their path, since directories and capitals differ between systems.
TEST(DrawText, FacesComeFromFontconfigWithDejaVuAsTheDefault) {
    EXPECT_NE(Lower(FontFaceFile(nullptr)).find("dejavusans"), std::string::npos);
    struct Case {
        LogFontW d;
        const char* fileHas;
    } cases[] = {
        {Description(-12, u"DejaVu Sans Mono"), "mono"},
        {Description(-12, u"DejaVu Sans", kWeightBold), "bold"},
        {Description(-12, u"DejaVu Serif"), "serif"},
    };
    for (const Case& c : cases) {
        FontHandle f = CreateFontIndirect(&c.d);
        // The path is streamed into the failure message, because a mismatch usually depends on
        // which fonts the machine has installed.
        EXPECT_NE(Lower(FontFaceFile(f)).find(c.fileHas), std::string::npos) << FontFaceFile(f);
        DeleteFont(f);
    }
    // A face nobody has still gives a usable font.
    LogFontW unknown = Description(-12, u"No Such Face At All");
    FontHandle f = CreateFontIndirect(&unknown);
    TextMetrics m;
    EXPECT_TRUE(GetFontMetrics(f, &m));
    EXPECT_FALSE(FontFaceFile(f).empty());
    DeleteFont(f);
}

TEST(DrawText, HeightsAreCharacterOrCellHeights) {
    for (int32_t h : {8, 13, 20, 40}) {
        // For h = 20 the cell font must be exactly 20 high, ascent plus descent. The character
        // font must be taller than 20, and come back to 20, give or take a pixel of rounding, once
        // its internal leading is taken off.
        LogFontW character = Description(-h), cell = Description(h);
        FontHandle fc = CreateFontIndirect(&character), fl = CreateFontIndirect(&cell);
        TextMetrics mc, ml;
        ASSERT_TRUE(GetFontMetrics(fc, &mc));
        ASSERT_TRUE(GetFontMetrics(fl, &ml));
        SCOPED_TRACE(h);
        EXPECT_EQ(ml.height, h);
        EXPECT_EQ(ml.ascent + ml.descent, h);
        EXPECT_NEAR(mc.height - mc.internalLeading, h, 1);
        EXPECT_GT(mc.height, h);
        EXPECT_GT(mc.averageCharWidth, 0);
        EXPECT_GE(mc.maxCharWidth, mc.averageCharWidth);
        DeleteFont(fc);
        DeleteFont(fl);
    }
    // Absurd heights are bounded; the default font has a cell of 16.
    LogFontW huge = Description(-2000000000);
    FontHandle f = CreateFontIndirect(&huge);
    TextMetrics m;
    ASSERT_TRUE(GetFontMetrics(f, &m));
    EXPECT_LT(m.height, 4096);
    DeleteFont(f);
    ASSERT_TRUE(GetFontMetrics(nullptr, &m));
    EXPECT_EQ(m.height, 16);
}

// Heights past the largest font height are taken as it, either way, so that
// text layout's sums stay in range: many lines and long runs of the largest
// font measure and draw without wrapping around.
TEST(DrawText, HeightsAndLongRunsStayInRange) {
    TextMetrics largestCell, largestCharacter;
    // These two fonts at exactly the limit are the reference that the oversized requests below
    // must reproduce.
    LogFontW cell = Description(kMaxFontHeight), character = Description(-kMaxFontHeight);
    FontHandle fl = CreateFontIndirect(&cell), fc = CreateFontIndirect(&character);
    ASSERT_TRUE(GetFontMetrics(fl, &largestCell));
    ASSERT_TRUE(GetFontMetrics(fc, &largestCharacter));
    EXPECT_EQ(largestCell.height, kMaxFontHeight);
    DeleteFont(fl);
    DeleteFont(fc);
    for (int32_t h : {kMaxFontHeight + 1, 1 << 30, INT32_MAX}) {
        SCOPED_TRACE(h);
        // INT32_MIN is used for the last case because it is the one height whose negation does not
        // fit in 32 bits, so code that simply flips the sign would overflow on it.
        cell = Description(h), character = Description(h == INT32_MAX ? INT32_MIN : -h);
        fl = CreateFontIndirect(&cell), fc = CreateFontIndirect(&character);
        TextMetrics ml, mc;
        ASSERT_TRUE(GetFontMetrics(fl, &ml));
        ASSERT_TRUE(GetFontMetrics(fc, &mc));
        EXPECT_EQ(ml.height, largestCell.height);
        EXPECT_EQ(ml.ascent, largestCell.ascent);
        EXPECT_EQ(mc.height, largestCharacter.height);
        EXPECT_EQ(mc.averageCharWidth, largestCharacter.averageCharWidth);
        DeleteFont(fl);
        DeleteFont(fc);
    }

    Canvas canvas(60, 40);
    ScopedFont f(canvas.dc(), Description(INT32_MAX));
    SetBackMode(canvas.dc(), kBackTransparent);
    // More lines than 32 bits of pixels hold: the height stops at the limit.
    const std::u16string lines(1100000, u'\n');
    Rect r{0, 0, 60, 40};
    // Measuring must give a positive height even though the true sum is out of range; a wrapped
    // sum could come out negative or small. The rectangle starts at 0, so its bottom equals the
    // returned height.
    const int height = DrawTextBox(canvas.dc(), lines, &r, kTextCalcRect);
    EXPECT_GT(height, 0);
    EXPECT_EQ(r.bottom, height);
    r = Rect{0, 0, 60, 40};
    // The same text goes through the drawing path too, which has to step through the lines without
    // its vertical position wrapping.
    EXPECT_GT(DrawTextBox(canvas.dc(), lines, &r, 0), 0);

    // Tab stops a million pixels apart: the pen stops long before its sums
    // wrap, and nothing after the first tab comes back into view.
    std::u16string tabs(3000, u'\t');
    tabs += u"WWWW";
    TextBoxParams params;
    params.tabLength = 1000;
    r = Rect{0, 0, 60, 40};
    // Clipping is off so that a pen position that wrapped back into the canvas would leave visible
    // ink. All 60 * 40 = 2400 pixels must stay white, which means the W's landed out of view.
    DrawTextBox(canvas.dc(), tabs, &r, kTextSingleLine | kTextExpandTabs | kTextNoClip, &params);
    EXPECT_EQ(canvas.Count(kWhite), 60 * 40);
    r = Rect{0, 0, 60, 40};
    DrawTextBox(canvas.dc(), tabs, &r, kTextCalcRect | kTextSingleLine | kTextExpandTabs, &params);
    // The measured right edge must still lie beyond the canvas; a wrapped sum could have turned it
    // negative.
    EXPECT_GT(r.right, 60);
    EXPECT_TRUE(canvas.GuardIntact());
}

TEST(DrawText, MeasuresGrowWithTextWidthAndWeight) {
    Canvas canvas(10, 10);
    ScopedFont mono(canvas.dc(), Description(-16, u"DejaVu Sans Mono"));
    Size one, five, empty;
    ASSERT_TRUE(MeasureText(canvas.dc(), u"i", &one));
    ASSERT_TRUE(MeasureText(canvas.dc(), u"iiiii", &five));
    ASSERT_TRUE(MeasureText(canvas.dc(), u"", &empty));
    // In a monospaced face every advance is the same, so five letters measure exactly five times
    // one, with no rounding gathered along the run.
    EXPECT_EQ(five.cx, 5 * one.cx);
    EXPECT_EQ(empty.cx, 0);
    TextMetrics m;
    GetTextMetrics(canvas.dc(), &m);
    EXPECT_EQ(one.cy, m.height);

    LogFontW wide = Description(-16, u"DejaVu Sans Mono");
    // Asks for characters twice as wide at the same height. The tolerance of 5 below allows a
    // pixel of rounding for each of the five characters.
    wide.width = 2 * m.averageCharWidth;
    ScopedFont stretched(canvas.dc(), wide);
    Size doubled;
    MeasureText(canvas.dc(), u"iiiii", &doubled);
    EXPECT_NEAR(doubled.cx, 2 * five.cx, 5);

    // Each font lives in its own block, so the first is deselected and deleted before the second
    // is selected.
    Size normal, bold;
    {
        ScopedFont f(canvas.dc(), Description(-16, u"DejaVu Sans"));
        MeasureText(canvas.dc(), u"Wide words", &normal);
    }
    {
        ScopedFont f(canvas.dc(), Description(-16, u"DejaVu Sans", kWeightBold));
        MeasureText(canvas.dc(), u"Wide words", &bold);
    }
    EXPECT_GT(bold.cx, normal.cx);
}

// The text box is 160 by 60 at (20, 10). Each case draws on a fresh canvas and compares the ink
// with the position worked out from the measured size.
TEST(DrawText, SingleLinesAlignInTheirRectangle) {
    struct Case {
        uint32_t format;
        int horizontal; // -1 left, 0 centre, 1 right
        int vertical;   // -1 top, 0 centre, 1 bottom
    } cases[] = {
        {kTextLeft | kTextTop | kTextSingleLine, -1, -1},
        {kTextCentre | kTextVCentre | kTextSingleLine, 0, 0},
        {kTextRight | kTextBottom | kTextSingleLine, 1, 1},
        {kTextCentre | kTextBottom | kTextSingleLine, 0, 1},
    };
    for (const Case& c : cases) {
        Canvas canvas(200, 80);
        ScopedFont f(canvas.dc(), Description(-14));
        SetBackMode(canvas.dc(), kBackTransparent);
        SetTextColour(canvas.dc(), kBlack);
        Rect r{20, 10, 180, 70};
        Size size;
        MeasureText(canvas.dc(), u"Hello", &size);
        TextMetrics m;
        GetTextMetrics(canvas.dc(), &m);
        int answer = DrawTextBox(canvas.dc(), u"Hello", &r, c.format);
        Rect ink = canvas.InkBox(kWhite);
        SCOPED_TRACE(c.format);
        ASSERT_LT(ink.left, ink.right);
        // With text 40 wide, the left edge is 20, 20 + 120 / 2 = 80 or 180 - 40 = 140. The
        // vertical positions follow the same pattern with the line height.
        int expectedLeft = c.horizontal < 0 ? 20 : c.horizontal == 0 ? 20 + (160 - size.cx) / 2 : 180 - size.cx;
        int expectedTop = c.vertical < 0 ? 10 : c.vertical == 0 ? 10 + (60 - m.height) / 2 : 70 - m.height;
        // Ink need not start at the pen position, since a glyph has some blank space on its left;
        // hence the 3 pixels.
        EXPECT_NEAR(ink.left, expectedLeft, 3);
        EXPECT_LE(ink.right, expectedLeft + size.cx + 1);
        EXPECT_GE(ink.top, expectedTop);
        EXPECT_LE(ink.bottom, expectedTop + m.height);
        EXPECT_GE(ink.bottom, expectedTop + m.ascent - 1); // letters sit on the baseline
        EXPECT_EQ(answer, c.vertical < 0 ? m.height : expectedTop + m.height - 10);
    }
}

TEST(DrawText, CalculatesRectanglesForLinesAndWrapping) {
    Canvas canvas(10, 10);
    ScopedFont f(canvas.dc(), Description(-12));
    TextMetrics m;
    GetTextMetrics(canvas.dc(), &m);
    Size word;
    MeasureText(canvas.dc(), u"alpha", &word);

    Rect single{5, 5, 500, 500};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"alpha", &single, kTextCalcRect | kTextSingleLine), m.height);
    // Calc-rect keeps the left and top edges and pulls the right and bottom in to the text;
    // nothing is drawn.
    EXPECT_EQ(single, (Rect{5, 5, 5 + word.cx, 5 + m.height}));

    // Line breaks of every kind start new lines; the widest sets the right edge.
    Rect lines{0, 0, 1, 1};
    // A carriage return followed by a line feed is one break, and either alone is also one, so
    // this string has four lines.
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"alpha\r\nalpha alpha\nx\ry", &lines, kTextCalcRect), 4 * m.height);
    Size widest;
    MeasureText(canvas.dc(), u"alpha alpha", &widest);
    EXPECT_EQ(lines.right, widest.cx);
    EXPECT_EQ(lines.bottom, 4 * m.height);
    // Single line ignores them.
    Rect flat{0, 0, 1, 1};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"alpha\r\nalpha", &flat, kTextCalcRect | kTextSingleLine), m.height);

    // Word break wraps at spaces within the width; a word too long stays whole.
    Size pair;
    MeasureText(canvas.dc(), u"alpha alpha", &pair);
    // Two words and the space between fit in this width but three words do not, so five words
    // break as 2 + 2 + 1, three lines. The space at a break does not count towards the width, or
    // the right edge would exceed pair.cx.
    Rect wrap{0, 0, pair.cx + 2, 0};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"alpha alpha alpha alpha alpha", &wrap, kTextCalcRect | kTextWordBreak),
              3 * m.height);
    EXPECT_EQ(wrap.right, pair.cx); // narrowed to the widest line
    EXPECT_EQ(wrap.bottom, 3 * m.height);
    // Three pixels hold no word, so each gets its own line and the rectangle is widened to fit
    // one.
    Rect narrow{0, 0, 3, 0};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"alpha alpha", &narrow, kTextCalcRect | kTextWordBreak), 2 * m.height);
    EXPECT_EQ(narrow.right, word.cx);

    // Margins widen the measured rectangle; empty text measures nothing.
    TextBoxParams params;
    params.leftMargin = 7;
    params.rightMargin = 3;
    Rect margins{0, 0, 500, 500};
    DrawTextBox(canvas.dc(), u"alpha", &margins, kTextCalcRect | kTextSingleLine, &params);
    EXPECT_EQ(margins.right, word.cx + 10);
    // The parameters also carry a result back: the number of characters processed.
    EXPECT_EQ(params.lengthDrawn, 5u);
    Rect none{3, 4, 50, 50};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"", &none, kTextCalcRect), 0);
    // With no text the rectangle collapses onto its top left corner.
    EXPECT_EQ(none, (Rect{3, 4, 3, 4}));
}

TEST(DrawText, PrefixesUnderlineAndTabsExpand) {
    Canvas canvas(300, 40);
    ScopedFont f(canvas.dc(), Description(-16));
    Size plain, prefixed, doubled, literal;
    MeasureText(canvas.dc(), u"File", &plain);
    // MeasureText has no prefix handling, so the ampersand counts as a character here. That makes
    // it the reference for kTextNoPrefix below.
    MeasureText(canvas.dc(), u"&File", &literal);
    Rect r{0, 0, 300, 40};
    DrawTextBox(canvas.dc(), u"&File", &r, kTextCalcRect | kTextSingleLine);
    prefixed.cx = r.right;
    EXPECT_EQ(prefixed.cx, plain.cx);
    r = Rect{0, 0, 300, 40};
    DrawTextBox(canvas.dc(), u"&File", &r, kTextCalcRect | kTextSingleLine | kTextNoPrefix);
    EXPECT_EQ(r.right, literal.cx);
    r = Rect{0, 0, 300, 40};
    // A doubled ampersand stands for one literal one, so the width must match the three characters
    // of "A&B".
    DrawTextBox(canvas.dc(), u"A&&B", &r, kTextCalcRect | kTextSingleLine);
    MeasureText(canvas.dc(), u"A&B", &doubled);
    EXPECT_EQ(r.right, doubled.cx);

    // The prefixed letter is underlined: ink below the baseline under "F" only.
    TextMetrics m;
    GetTextMetrics(canvas.dc(), &m);
    SetBackMode(canvas.dc(), kBackTransparent);
    r = Rect{0, 0, 300, 40};
    DrawTextBox(canvas.dc(), u"F&ile", &r, kTextSingleLine);
    Size f1;
    MeasureText(canvas.dc(), u"F", &f1);
    Rect below{0, m.ascent + 1, 300, m.height};
    // The ampersand marks the "i", so the band below the baseline must be wholly white under "F".
    // The next check finds black somewhere in the full band, which therefore has to lie to the
    // right of "F". None of these letters has a descender that could pass for the line.
    EXPECT_EQ(canvas.Count(kWhite, Rect{0, m.ascent + 1, f1.cx, m.height}), f1.cx * (m.height - m.ascent - 1));
    EXPECT_GT(canvas.Count(kBlack, below), 0);

    // Tabs move to stops every tabLength average widths.
    TextBoxParams params;
    params.tabLength = 4;
    r = Rect{0, 0, 300, 40};
    // The "a" ends before the first stop, so "b" starts exactly at 4 average widths. With an
    // average of 8 the right edge is 32 plus the width of "b".
    DrawTextBox(canvas.dc(), u"a\tb", &r, kTextCalcRect | kTextSingleLine | kTextExpandTabs, &params);
    Size b;
    MeasureText(canvas.dc(), u"b", &b);
    EXPECT_EQ(r.right, 4 * m.averageCharWidth + b.cx);
    // With the tab-stop flag bits 8-15 are the tab length: 0x400 here is a
    // tab length of 4, not the calc-rect bit.
    canvas.Clear(kWhite);
    r = Rect{0, 0, 300, 40};
    EXPECT_EQ(DrawTextBox(canvas.dc(), u"\tb", &r, kTextSingleLine | kTextExpandTabs | kTextTabStop | 0x400u),
              m.height);
    // An unchanged right edge shows that the call drew the text instead of measuring it.
    EXPECT_EQ(r.right, 300);
    EXPECT_NEAR(canvas.InkBox(kWhite).left, 4 * m.averageCharWidth, 2);
}

TEST(DrawText, ClipsToTheRectangleUnlessTold) {
    Canvas canvas(200, 60);
    ScopedFont f(canvas.dc(), Description(-20));
    SetBackMode(canvas.dc(), kBackTransparent);
    Rect r{10, 10, 40, 50};
    DrawTextBox(canvas.dc(), u"Overflowing text", &r, kTextSingleLine);
    Rect ink = canvas.InkBox(kWhite);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40);
    // Ink close to the right edge shows that letters are cut at the boundary, not dropped whole
    // when they do not fit.
    EXPECT_GT(ink.right, 30);
    canvas.Clear(kWhite);
    DrawTextBox(canvas.dc(), u"Overflowing text", &r, kTextSingleLine | kTextNoClip);
    EXPECT_GT(canvas.InkBox(kWhite).right, 100);
    // The DC's own clip still holds with no-clip.
    canvas.Clear(kWhite);
    // This clip stays in the context for later calls, so it must come after the check that no-clip
    // text reaches past 100.
    IntersectClip(canvas.dc(), 0, 0, 25, 60);
    DrawTextBox(canvas.dc(), u"Overflowing text", &r, kTextSingleLine | kTextNoClip);
    EXPECT_LE(canvas.InkBox(kWhite).right, 25);
    EXPECT_TRUE(canvas.GuardIntact());
}

// No back mode is set before the first draw, so this also relies on a new context starting out
// opaque. The fill covers the measured text only, not the whole 180 by 40 rectangle.
TEST(DrawText, OpaqueModeFillsTheTextBoxWithTheBackColour) {
    Canvas canvas(200, 60);
    ScopedFont f(canvas.dc(), Description(-16));
    SetBackColour(canvas.dc(), kBlue);
    SetTextColour(canvas.dc(), kRed);
    Rect r{10, 10, 190, 50};
    DrawTextBox(canvas.dc(), u"Box", &r, kTextSingleLine);
    Size size;
    MeasureText(canvas.dc(), u"Box", &size);
    EXPECT_EQ(canvas.InkBox(kWhite), (Rect{10, 10, 10 + size.cx, 10 + size.cy}));
    EXPECT_GT(canvas.Count(kBlue), 0);
    EXPECT_GT(canvas.Count(kRed), 0);
    canvas.Clear(kWhite);
    SetBackMode(canvas.dc(), kBackTransparent);
    DrawTextBox(canvas.dc(), u"Box", &r, kTextSingleLine);
    EXPECT_EQ(canvas.Count(kBlue), 0);
}

TEST(DrawText, QualityDecidesWhetherEdgesAreGrey) {
    for (uint8_t quality : {kQualityNonAntialiased, kQualityAntialiased}) {
        Canvas canvas(200, 60);
        ScopedFont f(canvas.dc(), Description(-24, u"", 0, quality));
        SetBackMode(canvas.dc(), kBackTransparent);
        Rect r{0, 0, 200, 60};
        // Without kTextNoPrefix the ampersand would be taken as an underline mark and not drawn.
        DrawTextBox(canvas.dc(), u"Rounded O & S", &r, kTextSingleLine | kTextNoPrefix);
        std::set<Colour> seen;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) seen.insert(canvas.At(x, y));
        // Without smoothing the canvas may hold only the text and background colours. With it,
        // round strokes must give more than four distinct shades.
        if (quality == kQualityNonAntialiased)
            EXPECT_EQ(seen, (std::set<Colour>{kWhite, kBlack}));
        else
            EXPECT_GT(seen.size(), 4u);
        EXPECT_EQ(FontIsAntialiased(f.font), quality != kQualityNonAntialiased);
    }
}

TEST(DrawText, IndexedTargetsTakeTheNearestTextColour) {
    // In blue, green, red order these are white, a red of 200 and a green of 200. Text of (250,
    // 10, 10) differs from the red by (50, 10, 10), far closer than from the others, so index 1 is
    // expected.
    RgbQuad table[3] = {{255, 255, 255, 0}, {0, 0, 200, 0}, {0, 200, 0, 0}};
    // The context draws into this buffer, so it must outlive the context. Zero is the index of
    // white, which makes the buffer start out blank, and at one byte a pixel the pitch equals the
    // width.
    std::vector<uint8_t> pixels(64 * 24, 0);
    DrawTarget t;
    t.pixels = pixels.data();
    t.width = 64;
    t.height = 24;
    t.pitch = 64;
    t.depth = 8;
    t.colours = table;
    t.colourCount = 3;
    DC* dc = NewTargetDC(t);
    ASSERT_NE(dc, nullptr);
    SetBackMode(dc, kBackTransparent);
    SetTextColour(dc, RgbColour(250, 10, 10));
    Rect r{0, 0, 64, 24};
    DrawTextBox(dc, u"Ink", &r, kTextSingleLine); // antialiased fonts draw whole pixels here
    std::set<uint8_t> seen(pixels.begin(), pixels.end());
    // Index 2 must not appear, nor any value outside the table, as blending index numbers would
    // produce.
    EXPECT_EQ(seen, (std::set<uint8_t>{0, 1}));
    DeleteDeviceContext(dc);
}

// The alignment says which part of the text's box sits on the given point, here (100, 40). With an
// ascent of 15 and a height of 19, the top is 40 for top, 21 for bottom and 25 for baseline
// alignment.
TEST(DrawText, TextAtAPointFollowsTheAlignment) {
    Canvas canvas(200, 80);
    ScopedFont f(canvas.dc(), Description(-16));
    SetBackMode(canvas.dc(), kBackTransparent);
    TextMetrics m;
    GetTextMetrics(canvas.dc(), &m);
    Size size;
    MeasureText(canvas.dc(), u"Point", &size);
    struct Case {
        uint32_t align;
        int left, top;
    } cases[] = {
        {kAlignLeft | kAlignTop, 100, 40},
        {kAlignRight | kAlignTop, 100 - size.cx, 40},
        {kAlignCentre | kAlignBottom, 100 - size.cx / 2, 40 - m.height},
        {kAlignLeft | kAlignBaseline, 100, 40 - m.ascent},
    };
    for (const Case& c : cases) {
        canvas.Clear(kWhite);
        SetTextAlign(canvas.dc(), c.align);
        EXPECT_EQ(GetTextAlign(canvas.dc()), c.align);
        ASSERT_TRUE(DrawTextAt(canvas.dc(), 100, 40, 0, nullptr, u"Point"));
        Rect ink = canvas.InkBox(kWhite);
        SCOPED_TRACE(c.align);
        EXPECT_NEAR(ink.left, c.left, 3);
        EXPECT_GE(ink.top, c.top);
        EXPECT_LE(ink.bottom, c.top + m.height);
    }
    // Clipped to its rectangle, with the rectangle filled first when opaque.
    canvas.Clear(kWhite);
    SetTextAlign(canvas.dc(), kAlignLeft | kAlignTop);
    SetBackColour(canvas.dc(), kBlue);
    // Only 10 pixels wide, narrower than the text, so both the clipping and the fill show. The
    // back mode is still transparent here, so the fill comes from kTextOutOpaque, and it makes the
    // ink box match the rectangle exactly.
    Rect clip{100, 40, 110, 80};
    DrawTextAt(canvas.dc(), 100, 40, kTextOutClipped | kTextOutOpaque, &clip, u"Point");
    EXPECT_EQ(canvas.InkBox(kWhite), clip);
    // Updating the current position moves it on by the text's width.
    SetTextAlign(canvas.dc(), kAlignUpdatePosition);
    MoveTo(canvas.dc(), 5, 5);
    // In this mode the text starts at the current position and the coordinates passed are ignored;
    // had they been used, the result would be size.cx without the 5.
    DrawTextAt(canvas.dc(), 0, 0, 0, nullptr, u"Point");
    EXPECT_EQ(CurrentPosition(canvas.dc()).x, 5 + size.cx);
}

TEST(DrawText, AFontDeletedWhileSelectedStaysUntilDeselected) {
    Canvas canvas(100, 30);
    LogFontW d = Description(-14);
    d.underline = 1;
    d.strikeOut = 1;
    FontHandle font = CreateFontIndirect(&d);
    FontHandle old = Select(canvas.dc(), font);
    // The context keeps the font alive from here on, but the handle must not be used again once
    // another font is selected.
    DeleteFont(font);
    SetBackMode(canvas.dc(), kBackTransparent);
    Rect r{0, 0, 100, 30};
    DrawTextBox(canvas.dc(), u"gone?", &r, kTextSingleLine);
    TextMetrics m;
    GetTextMetrics(canvas.dc(), &m);
    // The underline flag comes from this font's description, so seeing it shows that the context
    // has not fallen back to the default font.
    EXPECT_EQ(m.underlined, 1);
    Size size;
    MeasureText(canvas.dc(), u"gone?", &size);
    // The underline runs the whole width below the baseline.
    int row = -1;
    // Looks for the first row at or below the baseline that is black across the full text width.
    // Starting at the ascent leaves out the strike-out line, and the tail of the "g" cannot fill a
    // row. If none is found, row stays -1 and the check below fails.
    for (int y = m.ascent; y < m.height && row < 0; ++y)
        if (canvas.Count(kBlack, Rect{0, y, size.cx, y + 1}) == size.cx) row = y;
    EXPECT_GE(row, m.ascent);
    Select(canvas.dc(), old); // freed now (the sanitizer build checks)
    // Nothing was selected in the canvas at first, so restoring the old selection leaves a null
    // handle, which means the default font.
    EXPECT_EQ(SelectedFont(canvas.dc()), nullptr);
}

} // namespace
