// The RTF and plain-text readers on hand-written documents.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;

// The entries are numbered 0, 1 and 2, so in a body \f1 selects Arial and \f2 Courier New. The
// name "Times Roman" is deliberate: the reader stores it as "Times New Roman", which the table
// test checks.
const std::string kFonts = R"({\fonttbl{\f0\froman Times Roman;}{\f1\fswiss Arial;}{\f2\fmodern Courier New;}})";
// The semicolon straight after \colortbl closes an empty entry, and that entry takes number 0. Red
// is therefore \cf1 and blue \cf2. Without that first semicolon both numbers would shift down by
// one.
const std::string kColours = R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})";

// Puts the shared header and both tables in front of a body. \deff0 makes font 0 the default, and
// the closing brace ends the outer group, so the body must balance its own braces. Tests that need
// another header or other tables write out the whole document instead.
std::string Doc(const std::string& body) { return "{\\rtf1\\ansi\\deff0" + kFonts + kColours + body + "}"; }

TEST(RtfReader, HelloAndOneParagraphMark) {
    auto r = ReadRtf(R"({\rtf1{\fonttbl{\f0\fswiss Arial;}}\f0 Hello\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    ASSERT_EQ(d.sectionCount, 1);
    ASSERT_EQ(Texts(d), std::vector<std::string>{"Hello\n"});
    const RichTextParagraph& p = *Paragraphs(d)[0];
    ASSERT_EQ(p.runCount, 2);
    EXPECT_EQ(RunText(p, 0), "Hello");
    EXPECT_EQ(FaceOf(d, p.runs[0]), "Arial");
    EXPECT_EQ(p.runs[0].format.size, 24);
    // Only \f0 was given, so only the font flag is set. The size of 24 half-points, 12 points, is
    // the default and does not set kEffectSize.
    EXPECT_EQ(p.runs[0].format.effects, kEffectFont);
    // The mark: its own run, in the font and size of the text before it.
    EXPECT_EQ(RunText(p, 1), "\n");
    // Unlike the text run, the mark carries the size flag although no \fs was read: its font and
    // size are both set explicitly.
    EXPECT_EQ(p.runs[1].format.effects, kEffectFont | kEffectSize | kEffectMark);
    EXPECT_EQ(p.runs[1].format.font, p.runs[0].format.font);
    EXPECT_EQ(p.runs[1].format.size, 24);
    EXPECT_EQ(d.fonts[0].pitchAndFamily, 32);
    EXPECT_EQ(d.fonts[0].number, 0);
}

TEST(RtfReader, GroupsScopeTheFormat) {
    auto r = ReadRtf(Doc(R"({\b bold} plain {\i\ul it}\par)"));
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    // The runs are "bold", " plain ", "it" and the paragraph mark. The space after \b only ends
    // the control word, while the spaces outside the inner groups are text and stay in the run.
    ASSERT_EQ(p.runCount, 4);
    EXPECT_EQ(RunText(p, 0), "bold");
    // The mask 0xF keeps the four lowest effect bits, which hold bold, italic, underline and
    // strike. Font, size and colour flags therefore cannot disturb these comparisons.
    EXPECT_EQ(p.runs[0].format.effects & 0xF, kEffectBold);
    EXPECT_EQ(RunText(p, 1), " plain ");
    EXPECT_EQ(p.runs[1].format.effects & 0xF, 0u);
    EXPECT_EQ(RunText(p, 2), "it");
    EXPECT_EQ(p.runs[2].format.effects & 0xF, kEffectItalic | kEffectUnderline);
}

TEST(RtfReader, FontAndColourTables) {
    auto r = ReadRtf(Doc(R"(\f1 a\f2 b\f7 c\cf1 d\cf2\cb1 e\cf0 f\par)"));
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    // "Times Roman" is known by its longer name; every entry is kept.
    ASSERT_EQ(d.fontCount, 3);
    EXPECT_STREQ(d.fonts[0].face, "Times New Roman");
    EXPECT_EQ(d.fonts[0].pitchAndFamily, 16);
    EXPECT_STREQ(d.fonts[2].face, "Courier New");
    EXPECT_EQ(d.fonts[2].pitchAndFamily, 48);
    ASSERT_EQ(d.colourCount, 3);
    EXPECT_EQ(d.colours[0].value, 0x02000000u);
    // A colour value holds blue, green and red from high to low below the leading 0x02 byte.
    // \red255 thus gives 0x020000FF, and \blue255 gives 0x02FF0000.
    EXPECT_EQ(d.colours[1].value, 0x020000FFu);
    EXPECT_EQ(d.colours[1].number, 1);
    EXPECT_EQ(d.colours[2].value, 0x02FF0000u);
    EXPECT_EQ(FaceOf(d, *FindRun(d, "a").run), "Arial");
    EXPECT_EQ(FaceOf(d, *FindRun(d, "b").run), "Courier New");
    // The run before this one used Courier New, so 0 shows that an unknown number falls back and
    // does not leave the previous font in force.
    EXPECT_EQ(FindRun(d, "c").run->format.font, 0); // no font numbered 7
    EXPECT_EQ(TextColourOf(d, *FindRun(d, "d").run), 0x020000FFu);
    const RichTextRun& e = *FindRun(d, "e").run;
    EXPECT_EQ(TextColourOf(d, e), 0x02FF0000u);
    EXPECT_EQ(BackColourOf(d, e), 0x020000FFu);
    const RichTextRun& f = *FindRun(d, "f").run;
    // \cf0 names the empty entry. It sets the index back to 0 and also clears the flag, so the run
    // counts as having no text colour of its own, although \cf2 was in force just before.
    EXPECT_EQ(f.format.textColour, 0);
    EXPECT_FALSE(f.format.effects & kEffectTextColour);
}

TEST(RtfReader, FontTableWithoutInnerBracesKeepsTheLastFont) {
    // Here the semicolon alone separates the entries. \deff1 stands before the font table, so its
    // number can only be matched to an entry once the table has been read.
    auto r = ReadRtf(R"({\rtf1\deff1{\fonttbl\f0\fnil First;\f1\fdecor Second;\f2\fscript Third;}x\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    ASSERT_EQ(d.fontCount, 3);
    EXPECT_STREQ(d.fonts[2].face, "Third");
    EXPECT_EQ(d.fonts[2].pitchAndFamily, 64);
    EXPECT_EQ(d.fonts[1].pitchAndFamily, 80);
    // \deff chose the default font.
    EXPECT_EQ(FaceOf(d, *FindRun(d, "x").run), "Second");
}

// Word processors write ignorable groups (\*\panose, \*\falt) in every
// font entry: they are skipped, and the entry is named by its own text.
TEST(RtfReader, IgnorableGroupsInsideFontEntriesAreSkipped) {
    // The entries put the extra group in different places: before the name, twice before the name,
    // between the name and its semicolon, and as a plain group without \*. A name cut short, mixed
    // with a skipped name or split into two entries would show up in the count or the faces below.
    auto r = ReadRtf(R"({\rtf1\deff0{\fonttbl)"
                     R"({\f0\fbidi \froman\fcharset0\fprq2{\*\panose 02020603050405020304}Times New Roman;})"
                     R"({\f1\fswiss\fcharset0\fprq2{\*\panose 020b0604020202020204}{\*\falt Helvetica}Arial;})"
                     R"({\f2\fmodern\fprq1 Courier New{\*\falt Courier};})"
                     R"({\f3\fdecor{\fcharset2}Symbol;}})" // another group in an entry ends no entry
                     R"(\f0 a\f1 b\f2 c\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    ASSERT_EQ(d.fontCount, 4);
    const char* faces[] = {"Times New Roman", "Arial", "Courier New", "Symbol"};
    const uint8_t families[] = {16, 32, 48, 80};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(d.fonts[i].face, faces[i]);
        EXPECT_EQ(d.fonts[i].pitchAndFamily, families[i]);
        EXPECT_EQ(d.fonts[i].number, i);
    }
    EXPECT_EQ(FaceOf(d, *FindRun(d, "a").run), "Times New Roman");
    EXPECT_EQ(FaceOf(d, *FindRun(d, "b").run), "Arial");
    EXPECT_EQ(FaceOf(d, *FindRun(d, "c").run), "Courier New");
}

// The same in the other tables: an ignorable style (a character or table
// style) is no style of \s, a key code is no part of a style's name, and an
// ignorable group's separators end no colour.
TEST(RtfReader, IgnorableGroupsInsideStylesAndColoursAreSkipped) {
    auto r = ReadRtf(R"({\rtf1{\stylesheet{\*\cs10 \additive\b Default Paragraph Font;})"
                     R"({\fs20\snext0 Normal;}{\s1\i{\*\keycode \shift\ctrl 1}\snext0 heading 1;}})"
                     R"({\colortbl;{\*\x ;;}\red255\green0\blue0;})"
                     R"(\s0 a{\s1 b}\cf1 c\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    // The \cs10 group carries \b but no \s number. If it were read as a style it could make this
    // text bold; the size of 20 below shows that \s0 still means Normal.
    EXPECT_EQ(FindRun(d, "a").run->format.effects & kEffectBold, 0u);
    EXPECT_EQ(FindRun(d, "a").run->format.size, 20);
    EXPECT_EQ(FindRun(d, "b").run->format.effects & (kEffectBold | kEffectItalic), kEffectItalic);
    // The empty entry and red make two. If the semicolons inside the ignorable group counted,
    // there would be four entries and red would be number 3, out of reach of \cf1.
    ASSERT_EQ(d.colourCount, 2);
    EXPECT_EQ(TextColourOf(d, *FindRun(d, "c").run), 0x020000FFu);
}

TEST(RtfReader, ColourNumbersResetAndFontNumbersStayFromOneReadingToTheNext) {
    // Both texts are parsed into the same document, so the second reading meets the fonts, colours
    // and paragraphs that the first one left.
    auto doc = Document(CreateRichTextDocument());
    MemoryDc dc;
    const std::string first = R"({\rtf1{\fonttbl{\f0 One;}}{\colortbl;\red255\green0\blue0;}\cf1 a\par})";
    const std::string second = R"({\rtf1{\fonttbl{\f0 Two;}}\f0\cf1 b\par})";
    ASSERT_EQ(ParseRtfIntoDocument(doc.get(), dc.dc, first.data(), static_cast<int32_t>(first.size())), 1);
    ASSERT_EQ(ParseRtfIntoDocument(doc.get(), dc.dc, second.data(), static_cast<int32_t>(second.size())), 1);
    const RichTextDocument& d = *doc;
    // The second text has no colour 1 any more; \f0 finds the earlier reading's font 0 first.
    const RichTextRun& b = *FindRun(d, "b").run;
    EXPECT_EQ(b.format.textColour, 0);
    EXPECT_EQ(FaceOf(d, b), "One");
    ASSERT_EQ(d.fontCount, 2);
    // The colour entry stays at its place in the table and only loses its number. \cf1 in the
    // second text therefore finds nothing and gives index 0. Fonts keep their numbers, so two
    // entries are now numbered 0 and the first match wins.
    EXPECT_EQ(d.colours[1].number, -1);
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"a\n", "b\n"}));
}

TEST(RtfReader, AlignmentAndTheStickyTableFlag) {
    auto r = ReadRtf(Doc(R"(\qc a\par\qr b\par\qj c\par\pard d\par\trowd\cellx1000\qc\ql e\par\pard\qj f\par)"));
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 6u);
    EXPECT_EQ(ps[0]->alignment, kAlignCentre);
    EXPECT_EQ(ps[1]->alignment, kAlignRight);
    EXPECT_EQ(ps[2]->alignment, kAlignJustified);
    EXPECT_EQ(ps[3]->alignment, kAlignLeft);
    // Inside a table (and ever after) alignment and \pard are ignored; \cellx adds a stop.
    EXPECT_EQ(ps[4]->alignment, kAlignLeft);
    // Outside a table \qj gives justified, as the third paragraph shows. Here it has no effect,
    // because \trowd came earlier and \pard does not end the table state.
    EXPECT_EQ(ps[5]->alignment, kAlignLeft);
    EXPECT_EQ(ps[4]->tabs.count, 1);
    EXPECT_EQ(ps[4]->tabs.stops[0].position, 1000);
    // The stop set by \cellx1000 is still there after \pard, which is further proof that \pard was
    // ignored.
    EXPECT_EQ(ps[5]->tabs.count, 1);
}

TEST(RtfReader, QcCentresWhilePcOnlyChangesTheCodePage) {
    auto r = ReadRtf(R"({\rtf1\pc caf\'82 \'c9\par\pca\qc x\'82\par\mac y\'82\par\ansi z\'e9\par})");
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 4u);
    // The OEM set (437) into the document's code page: 0x82 is e acute, a
    // box-drawing character has no match.
    EXPECT_EQ(Text(*ps[0]), "caf\xE9 ?\n");
    // \pc at the start must not act as \qc, although the two words would come out alike letter by
    // letter; see the word number test below.
    EXPECT_EQ(ps[0]->alignment, kAlignLeft);
    EXPECT_EQ(Text(*ps[1]), "x\xE9\n");
    EXPECT_EQ(ps[1]->alignment, kAlignCentre);
    // After \mac the byte 0x82 still reads as e acute, as in set 437. In the Macintosh set it
    // would be a capital C with cedilla. Only \ansi, before the last paragraph, makes the hex
    // bytes pass unchanged.
    EXPECT_EQ(Text(*ps[2]), "y\xE9\n");
    EXPECT_EQ(Text(*ps[3]), "z\xE9\n");
}

TEST(RtfReader, IndentsSpacingAndTabStops) {
    auto r = ReadRtf(Doc(R"(\deftab500\pard\fi-360\li720\ri100\sb60\sa120\sl240\tx1000\tqr\tx2000\tqc\tx3000\tqdec\tx4000 a\par)"));
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    EXPECT_EQ(p.firstIndent, -360);
    EXPECT_EQ(p.leftIndent, 720);
    EXPECT_EQ(p.rightIndent, 100);
    EXPECT_EQ(p.spaceBefore, 60);
    EXPECT_EQ(p.spaceAfter, 120);
    EXPECT_EQ(p.lineSpacing, 240);
    ASSERT_EQ(p.tabs.count, 4);
    // A kind word applies to the \tx that follows it: \tqr makes the stop at 2000 a right tab. The
    // first \tx has no such word before it and gives a left tab.
    const int16_t kinds[] = {kTabLeft, kTabRight, kTabCentre, kTabDecimal};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.tabs.stops[i].position, 1000 * (i + 1));
        EXPECT_EQ(p.tabs.stops[i].kind, kinds[i]);
    }
    // The rest follow the last stop at the default tab width.
    EXPECT_EQ(p.tabs.stops[4].position, 4500);
    EXPECT_EQ(p.tabs.stops[11].position, 4000 + 8 * 500);
}

TEST(RtfReader, TwelveTabStopsAtMost) {
    std::string body = "\\pard";
    for (int i = 1; i <= 13; ++i) body += "\\tx" + std::to_string(i * 100);
    auto r = ReadRtf(Doc(body + " a\\par"));
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    EXPECT_EQ(p.tabs.count, 12);
    // The thirteenth stop, at 1300, is dropped and does not replace the twelfth.
    EXPECT_EQ(p.tabs.stops[11].position, 1200);
}

TEST(RtfReader, DefaultTabStopsEvery720Twips) {
    auto r = ReadRtf(R"({\rtf1 a\par})");
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    EXPECT_EQ(p.tabs.count, 0);
    // With no \tx the count stays 0 but the whole array is filled from the left edge: index 0 is
    // 720, index 1 is 1440. Code that walks the array must not take a filled entry for one the
    // document set.
    for (int k = 0; k < kMaxTabStops; ++k) EXPECT_EQ(p.tabs.stops[k].position, 720 * (k + 1));
}

TEST(RtfReader, LetterPairsAndLeadingAsAreTheSameWord) {
    auto r = ReadRtf(Doc(R"({\afs30\ab a}{\ai\af1 b}\par{\qk c\par}{\upr\tx900 d\par})"));
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    const RichTextRun& a = *FindRun(d, "a").run;
    EXPECT_EQ(a.format.size, 30);
    EXPECT_TRUE(a.format.effects & kEffectBold);
    const RichTextRun& b = *FindRun(d, "b").run;
    EXPECT_TRUE(b.format.effects & kEffectItalic);
    EXPECT_EQ(FaceOf(d, b), "Arial");
    EXPECT_EQ(FindRun(d, "c").paragraph->alignment, kAlignJustified);
    EXPECT_EQ(FindRun(d, "d").paragraph->tabs.stops[0].kind, kTabRight);
}

TEST(RtfReader, EveryWordActedOnHasItsOwnNumber) {
    // The words the reader knows, with those that must read alike.
    const std::vector<std::string> words = {
        "b", "i", "strike", "caps", "scaps", "v", "ul", "uld", "ulw", "uldb", "ulnone", "marker", "hatch",
        "hatchcolor", "outl", "outlcolor", "f", "fs", "plain", "fi", "li", "ri", "sb", "sa", "sl", "ql", "qr",
        "qd", "qj", "pard", "intbl", "tx", "tqr", "tqc", "tqdec", "binverse", "s", "cf", "cb", "highlight",
        "ansi", "mac", "pc", "pca", "deff", "deftab", "paperw", "paperh", "margl", "margr", "margt", "margb",
        "trowd", "cellx", "par", "row", "line", "tab", "cell", "lquote", "rquote", "ldblquote", "rdblquote",
        "fonttbl", "colortbl", "stylesheet", "info", "footnote", "pict", "object", "rtf", "page", "sect",
        "chftn", "column", "pagebb", "fnil", "ftech", "froman", "fswiss", "fmodern", "fscript", "fdecor", "red",
        "green", "blue", "sbasedon", "snext"};
    std::set<uint32_t> seen;
    // insert reports false when the number is already in the set, so two words that collide fail
    // here. Add each new word the reader acts on to the list, since a shared number would make one
    // word act as the other.
    for (const std::string& w : words)
        EXPECT_TRUE(seen.insert(RtfWordNumber(w.data(), w.size())).second) << "\\" << w << " shares its number";
    auto number = [](const char* w) { return RtfWordNumber(w, std::strlen(w)); };
    // A word is read as a number in base 14 in which the letter a counts as 0. A leading a
    // therefore adds nothing: \ab is 0 * 14 + 1, the same as \b.
    EXPECT_EQ(number("ab"), number("b"));
    EXPECT_EQ(number("afs"), number("fs"));
    EXPECT_EQ(number("qk"), number("qj"));
    EXPECT_EQ(number("upr"), number("tqr"));
    EXPECT_EQ(number("qc"), number("qd"));
    EXPECT_NE(number("qc"), number("pc"));
    // The seven digits are b 1, i 4, n 7, v 11, e 2, r 9 and s 9; r and s are a pair with one
    // value. The eighth letter, the last e, is not counted. Seven base-14 digits stay below
    // 105,413,504, so they fit in 32 bits.
    EXPECT_EQ(number("binverse"), ((((((1u * 14 + 4) * 14 + 7) * 14 + 11) * 14 + 2) * 14 + 9) * 14 + 9));
    EXPECT_EQ(number("stylesheet"), number("stylesh")); // seven letters count
}

TEST(RtfReader, CharacterEffects) {
    auto r = ReadRtf(Doc(R"({\strike a}{\caps bb}{\scaps cc}{\v dd}{\marker e}{\binverse f}{\binverse0 g}{\hatch\hatchcolor2 h}{\outl\outlcolor1 i}{\outl45 j}{\outl0 k}{\ul l\ulnone m}{\uldb n}{\cb2 o}{\highlight1 p}{\b\i\plain q}\par)"));
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    // Runs are looked up by their text, so each group in the body uses a letter that occurs in no
    // other run. A new case needs a fresh letter, or the lookup could hit the wrong run.
    auto effects = [&](const char* text) { return FindRun(d, text).run->format.effects; };
    EXPECT_TRUE(effects("a") & kEffectStrike);
    EXPECT_TRUE(effects("BB") & kEffectCaps); // capitals are stored upper case
    EXPECT_TRUE(effects("CC") & kEffectSmallCaps);
    EXPECT_TRUE(effects("dd") & kEffectHidden);
    EXPECT_TRUE(effects("e") & kEffectMarker);
    EXPECT_TRUE(effects("f") & kEffectInverse);
    EXPECT_FALSE(effects("g") & kEffectInverse);
    const RichTextRun& h = *FindRun(d, "h").run;
    EXPECT_TRUE(h.format.effects & kEffectHatch);
    EXPECT_EQ(d.colours[h.format.hatchColour].value, 0x02FF0000u);
    const RichTextRun& i = *FindRun(d, "i").run;
    EXPECT_TRUE(i.format.effects & kEffectOutline);
    EXPECT_EQ(i.format.outlineWidth, 1); // (15 + 7) / 15 without a parameter
    EXPECT_EQ(d.colours[i.format.outlineColour].value, 0x020000FFu);
    EXPECT_EQ(FindRun(d, "j").run->format.outlineWidth, 3); // (45 + 7) / 15
    EXPECT_FALSE(effects("k") & kEffectOutline);
    EXPECT_TRUE(effects("l") & kEffectUnderline);
    EXPECT_FALSE(effects("m") & kEffectUnderline);
    EXPECT_TRUE(effects("n") & kEffectUnderline);
    EXPECT_EQ(BackColourOf(d, *FindRun(d, "o").run), 0x02FF0000u);
    EXPECT_EQ(BackColourOf(d, *FindRun(d, "p").run), 0x020000FFu);
    const RichTextRun& q = *FindRun(d, "q").run;
    // \plain clears \b and \i, and the font and size it goes back to are defaults, so no font or
    // size flag is set either.
    EXPECT_EQ(q.format.effects, 0u);
    EXPECT_EQ(q.format.font, 0);
    EXPECT_EQ(q.format.size, 24);
}

TEST(RtfReader, ControlSymbolsAndSpecialWords) {
    auto r = ReadRtf(Doc(R"(a\~b\-c\_d\\e\{f\}g\lquote\rquote\ldblquote\rdblquote h\tab i\cell j\line k; l\u233?m\bullet n\par)"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Texts(*r.document)[0], std::string("a\xA0") + "b\xAD" "c-d\\e{f}g''\"\"h\ti\tj\nk; l?mn\n");
}

// \~ is the code page's no-break space, \- its soft hyphen, \_ a hyphen. A
// code page without them gives a space and nothing.
TEST(RtfReader, NoBreakSpaceAndSoftHyphenOfTheCodePage) {
    // Code page 874 has the no-break space but no soft hyphen, 932 has neither, and 65001 writes
    // each of them as two bytes. \_ gives a plain hyphen in all the cases.
    struct Case {
        uint32_t codePage;
        std::string text;
    } cases[] = {
        {0, "a\xA0" "b\xAD" "c-d\n"},
        {1252, "a\xA0" "b\xAD" "c-d\n"},
        {1251, "a\xA0" "b\xAD" "c-d\n"},
        {874, "a\xA0" "bc-d\n"},
        {932, "a bc-d\n"},
        {65001, "a\xC2\xA0" "b\xC2\xAD" "c-d\n"},
    };
    const std::string rtf = R"({\rtf1 a\~b\-c\_d\par})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        auto doc = Document(CreateRichTextDocument());
        // The code page has to be set before parsing, because the characters are converted while
        // the text is read.
        doc->codePage = c.codePage;
        MemoryDc dc;
        ASSERT_EQ(ParseRtfIntoDocument(doc.get(), dc.dc, rtf.data(), static_cast<int32_t>(rtf.size())), 1);
        EXPECT_EQ(Texts(*doc), std::vector<std::string>{c.text});
    }
    // The no-break space holds its words together and is as wide as a space.
    auto r = ReadRtf(R"({\rtf1{\fonttbl{\f0 DejaVu Sans;}}\f0 a\~b c\par})");
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    ASSERT_GE(p.wordCount, 2);
    EXPECT_EQ(p.words[0].length, 4); // "a", the no-break space, "b" and the space after
    // The text is "a", no-break space, "b", space, "c", so positions 1 and 3 are the no-break
    // space and the ordinary one.
    EXPECT_EQ(SumWidth(r.document.get(), const_cast<RichTextParagraph*>(&p), 1, 1),
              SumWidth(r.document.get(), const_cast<RichTextParagraph*>(&p), 3, 1));
}

TEST(RtfReader, HexCharacters) {
    struct Case {
        std::string body;
        std::string text;
    } cases[] = {
        {R"(caf\'e9 x)", "caf\xE9 x"},          // the space after it is text
        {R"(\'41\'4a)", "AJ"},
        {R"(a\'zzb)", "azzb"},                  // not hexadecimal: no character
        {R"(a\'4)", "a4"},                      // one digit before the end of the group
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = ReadRtf("{\\rtf1 " + c.body + "}");
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(Texts(*r.document).size(), 1u);
        EXPECT_EQ(Texts(*r.document)[0], c.text);
    }
    // At the very end of the text: nothing is read past it.
    struct Cut {
        const char* text;
        const char* paragraph;
    } cuts[] = {{"{\\rtf1 a\\'", "a"}, {"{\\rtf1 a\\'4", "a4"}, {"{\\rtf1 a\\", "a"}};
    for (const Cut& c : cuts) {
        auto r = ReadRtf(c.text);
        // The outer group is never closed, so reading fails, yet the text read so far is still
        // completed as a paragraph and can be inspected.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(Texts(*r.document), std::vector<std::string>{c.paragraph});
    }
}

TEST(RtfReader, LineFeedsInTheTextAreSkippedAndALineWordIsNoParagraph) {
    auto r = ReadRtf("{\\rtf1 one\r\ntwo\\line three\n\\par}");
    ASSERT_TRUE(r.ok);
    // The first line feed comes from \line and the second is the paragraph mark. The CR LF after
    // "one" and the LF before \par leave nothing, not even a space, hence "onetwo".
    EXPECT_EQ(Texts(*r.document), std::vector<std::string>{"onetwo\nthree\n"});
}

TEST(RtfReader, StyleSheets) {
    auto r = ReadRtf(Doc(R"({\stylesheet{\s0\fs20 Normal;}{\s1\sbasedon0\snext0\b\f1\fs36\qc\li200\tx500 Heading;}{\s2\i\ul Emphasis;}})"
                         R"({\s1 Title\par}{\s2 body\par}{\s9 unknown\par})"));
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    const Found title = FindRun(d, "Title");
    ASSERT_NE(title.run, nullptr);
    // The flags come from the style alone: \f1 and \fs36 set the font and size bits just as they
    // would in running text.
    EXPECT_EQ(title.run->format.effects, kEffectBold | kEffectFont | kEffectSize);
    EXPECT_EQ(FaceOf(d, *title.run), "Arial");
    EXPECT_EQ(title.run->format.size, 36);
    EXPECT_EQ(title.paragraph->alignment, kAlignCentre);
    EXPECT_EQ(title.paragraph->leftIndent, 200);
    EXPECT_EQ(title.paragraph->tabs.count, 1);
    EXPECT_EQ(title.paragraph->tabs.stops[0].position, 500);
    // The style's effects replace the format's; fields it does not set stay.
    const Found body = FindRun(d, "body");
    EXPECT_EQ(body.run->format.effects, kEffectItalic | kEffectUnderline);
    // The size is the default 24, not the 20 of style 0: a style without \fs takes nothing from
    // Normal. The left alignment below shows that the heading's \qc ended with its group.
    EXPECT_EQ(body.run->format.size, 24);
    EXPECT_EQ(body.paragraph->alignment, kAlignLeft);
    // A style that does not exist changes nothing.
    EXPECT_EQ(FindRun(d, "unknown").run->format.effects, 0u);
}

TEST(RtfReader, DocumentAndPageWords) {
    auto r = ReadRtf(R"({\rtf1\deff1{\fonttbl{\f0 A;}{\f1 B;}}\paperw11906\paperh16838\margl1000\margr1100\margt1200\margb1300 x\plain y\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    EXPECT_EQ(d.paperWidth, 11906);
    EXPECT_EQ(d.paperHeight, 16838);
    EXPECT_EQ(d.marginLeft, 1000);
    EXPECT_EQ(d.marginRight, 1100);
    EXPECT_EQ(d.marginTop, 1200);
    EXPECT_EQ(d.marginBottom, 1300);
    EXPECT_EQ(FaceOf(d, *FindRun(d, "x").run), "B");
    EXPECT_EQ(FaceOf(d, *FindRun(d, "y").run), "B"); // \plain: the default font
    // Page defaults on a new document.
    auto fresh = Document(CreateRichTextDocument());
    // These are twips, 1440 to the inch: the page is 8.5 by 11 inches, with 1.25 inches at the
    // left and 1 inch at the top.
    EXPECT_EQ(fresh->paperWidth, 12240);
    EXPECT_EQ(fresh->paperHeight, 15840);
    EXPECT_EQ(fresh->marginLeft, 1800);
    EXPECT_EQ(fresh->marginTop, 1440);
}

TEST(RtfReader, SkippedGroupsAndDestinations) {
    auto r = ReadRtf(Doc(R"({\info{\title T}}{\*\generator G;}{\footnote F}{\pict 0102}{\object O}a{\*\x{\y}}b\par)"));
    ASSERT_TRUE(r.ok);
    // The skipped groups leave no trace in the text, and the one between "a" and "b" does not
    // split the paragraph. The nested group \y inside it must not end the skipping early.
    EXPECT_EQ(Texts(*r.document), std::vector<std::string>{"ab\n"});
}

TEST(RtfReader, RowEndsAndOpensParagraphs) {
    auto r = ReadRtf(R"({\rtf1\trowd\cellx1000\cellx2000 a\cell b\cell\row c\par})");
    ASSERT_TRUE(r.ok);
    // Each \cell leaves a tab, the last one included, and \row adds the mark that ends the
    // paragraph, so "c" starts a new one without a \par before it.
    EXPECT_EQ(Texts(*r.document), (std::vector<std::string>{"a\tb\t\n", "c\n"}));
    EXPECT_EQ(Paragraphs(*r.document)[0]->tabs.count, 2);
}

TEST(RtfReader, TheDefaultDocumentOfTheObject) {
    auto r = ReadRtf(R"({\rtf1\ansi\ansicpg1252\deff0\deflang1036{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\*\generator Msftedit 5.41.15.1507;}\viewkind4\uc1\pard\f0\fs20\par})");
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    ASSERT_EQ(Texts(d), std::vector<std::string>{"\n"});
    const RichTextParagraph& p = *Paragraphs(d)[0];
    // A paragraph without text still has one run, its mark, and that run gives it one line and a
    // height. The mark takes its size from \fs20.
    ASSERT_EQ(p.runCount, 1);
    EXPECT_EQ(p.runs[0].format.size, 20);
    EXPECT_EQ(p.runs[0].format.effects, kEffectMark | kEffectFont | kEffectSize);
    EXPECT_EQ(p.lineCount, 1);
    EXPECT_GT(d.height, 0);
}

TEST(RtfReader, TheTextMustStartWithAGroupAndRtf) {
    // The cases are empty text, text before the group, another word, no word, an extra group
    // around the document, and no group at all.
    for (const char* text : {"", "x{\\rtf1 a}", "{\\rtx a}", "{a}", "{{\\rtf1 a}}", "\\rtf1 a"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadRtf(text).ok);
    }
    // {\rtf without a version is enough.
    EXPECT_TRUE(ReadRtf("{\\rtf a}").ok);
}

TEST(RtfReader, AnOpenParagraphIsCompletedWithoutAMark) {
    auto r = ReadRtf(R"({\rtf1 a\par {\b b}})");
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(Text(*ps[1]), "b");
    // Its last run is text, not a mark: it keeps its own format.
    EXPECT_EQ(ps[1]->runs[ps[1]->runCount - 1].format.effects, kEffectBold);
    EXPECT_EQ(ps[1]->wordCount, 1);
}

TEST(PlainText, LinesBecomeParagraphs) {
    struct Case {
        std::string text;
        std::vector<std::string> paragraphs;
    } cases[] = {
        {"a\r\nb", {"a\n", "b"}},
        {"a\rb\nc\fd", {"a\n", "b\n", "c\n", "d"}},
        {"a\n\nb\n", {"a\n", "\n", "b\n"}},
        {"tab\there \xE9\x7F", {"tab\there \xE9\x7F"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = ReadPlain(c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(Texts(*r.document), c.paragraphs);
    }
    auto r = ReadPlain("x\ny");
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps[0]->runCount, 2);
    EXPECT_EQ(ps[0]->runs[1].format.effects & kEffectMark, kEffectMark);
    EXPECT_EQ(ps[0]->runs[0].format.size, 24);
    EXPECT_EQ(ps[1]->runCount, 1);
}

TEST(PlainText, AnotherControlCharacterCompletesTheParagraphAndFails) {
    for (char bad : {'\x01', '\0', '\x1B'}) {
        // Adding the character as a char keeps the '\0' in the string; written inside a C string
        // literal it would end the text there.
        std::string text = std::string("ab") + bad + "cd";
        auto r = ReadPlain(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(Texts(*r.document), std::vector<std::string>{"ab"});
        // The paragraph is laid out although reading fails, and "cd" after the bad character is
        // not read.
        EXPECT_EQ(Paragraphs(*r.document)[0]->lineCount, 1);
    }
}

TEST(PlainText, ALineKeeps32766Characters) {
    auto r = ReadPlain(std::string(40000, 'x') + "\ny");
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 2u);
    // The text kept plus its mark gives 32766 + 1 = 32767, the largest signed 16-bit number. The
    // other 7234 characters of the line are dropped and do not spill into another paragraph, so
    // "y" is still the second one.
    EXPECT_EQ(ps[0]->textLength, 32767);
    EXPECT_EQ(ps[0]->runs[0].length, 32766);
    EXPECT_EQ(Text(*ps[1]), "y");
}

} // namespace
