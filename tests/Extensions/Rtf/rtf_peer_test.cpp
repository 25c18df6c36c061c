// Documents from independent writers, made at test time: pandoc from
// Markdown, enscript from source text, pygmentize from Python. Each test
// expects what the reading rules make of the input, not the writer's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;

const std::string kMarkdown = R"(# Title

Some *italic* and **bold** and ~~gone~~ text with `code` and a [link](http://example.org) café.

- one
- two

line one\
line two

| left | centre |
|:-----|:------:|
| 1    | 2      |

[Small]{.smallcaps} after
)";

TEST(RtfPeers, PandocFromMarkdown) {
    const std::string rtf = RunTool("/usr/bin/pandoc", "/usr/bin/pandoc -s -f markdown -t rtf {in}", kMarkdown);
    ASSERT_FALSE(rtf.empty());
    auto r = ReadRtf(rtf);
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;

    // A font table of entries in braces; a colour table with an empty first entry.
    ASSERT_GE(d.fontCount, 2);
    EXPECT_STREQ(d.fonts[0].face, "Helvetica");
    EXPECT_EQ(d.fonts[0].pitchAndFamily, 32);
    EXPECT_STREQ(d.fonts[1].face, "Courier");
    EXPECT_EQ(d.fonts[1].pitchAndFamily, 48);
    ASSERT_GE(d.colourCount, 1);
    EXPECT_EQ(d.colours[0].value, 0x02000000u);
    EXPECT_EQ(d.colours[0].number, 0);

    const std::vector<std::string> texts = Texts(d);
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0], "Title\n");
    // The link's instruction is skipped, its result kept; \u233 reads as its fallback.
    EXPECT_EQ(texts[1], "Some italic and bold and gone text with code and a link caf?.\n");
    EXPECT_EQ(texts[2], "\tone\n");
    EXPECT_EQ(texts[3], "\ttwo\n");
    EXPECT_EQ(texts[4], "line one\nline two\n");

    // The heading: bold, 18 points, spacing after.
    const Found title = FindRun(d, "Title");
    EXPECT_EQ(title.run->format.effects & kEffectBold, kEffectBold);
    EXPECT_EQ(title.run->format.size, 36);
    EXPECT_EQ(FaceOf(d, *title.run), "Helvetica");
    EXPECT_EQ(title.paragraph->spaceAfter, 180);
    EXPECT_EQ(title.paragraph->alignment, kAlignLeft);
    EXPECT_EQ(FindRun(d, "italic").run->format.effects & 0xF, kEffectItalic);
    EXPECT_EQ(FindRun(d, "bold").run->format.effects & 0xF, kEffectBold);
    EXPECT_EQ(FindRun(d, "gone").run->format.effects & 0xF, kEffectStrike);
    EXPECT_EQ(FaceOf(d, *FindRun(d, "code").run), "Courier");
    EXPECT_EQ(FindRun(d, "link").run->format.effects & kEffectUnderline, kEffectUnderline);
    EXPECT_EQ(FaceOf(d, *FindRun(d, " text").run), "Helvetica");

    // List items: hanging indent and one tab stop.
    const Found one = FindRun(d, "one\n");
    EXPECT_EQ(one.paragraph->leftIndent, 360);
    EXPECT_EQ(one.paragraph->firstIndent, -360);
    EXPECT_EQ(one.paragraph->spaceAfter, 0);
    ASSERT_EQ(one.paragraph->tabs.count, 1);
    EXPECT_EQ(one.paragraph->tabs.stops[0].position, 360);
    // The second item's \sa180 came after its text: the paragraph keeps 0.
    EXPECT_EQ(FindRun(d, "two").paragraph->spaceAfter, 0);

    // The table: cells end with tabs, the rows' cell edges are tab stops, and
    // the centred column is not centred.
    const Found centre = FindRun(d, "centre");
    ASSERT_NE(centre.paragraph, nullptr);
    EXPECT_EQ(centre.paragraph->alignment, kAlignLeft);
    EXPECT_EQ(centre.paragraph->tabs.count, 2);
    EXPECT_EQ(centre.paragraph->tabs.stops[0].position, 4320);
    const Found cell = FindRun(d, "2\n");
    ASSERT_NE(cell.paragraph, nullptr);
    EXPECT_EQ(cell.paragraph->alignment, kAlignLeft);
    bool tabbed = false;
    for (const std::string& t : texts) tabbed = tabbed || t == "\t\n";
    EXPECT_TRUE(tabbed); // a row: \cell's tab, then \row's mark

    // Small capitals are stored upper case.
    const Found small = FindRun(d, "SMALL");
    ASSERT_NE(small.run, nullptr);
    EXPECT_EQ(small.run->format.effects & kEffectSmallCaps, kEffectSmallCaps);
    EXPECT_EQ(FindRun(d, " after").run->format.effects & kEffectSmallCaps, 0u);

    // Everything is laid out.
    for (const RichTextParagraph* p : Paragraphs(d))
        if (p->textLength > 0) {
            EXPECT_GE(p->lineCount, 1);
        }
    EXPECT_GT(d.height, 0);
}

const std::string kSource = "int main(void)\n{\n\treturn 0; /* caf\xE9 */\n}\n";

TEST(RtfPeers, EnscriptPlain) {
    const std::string rtf = RunTool("/usr/bin/enscript", "/usr/bin/enscript -q -w rtf -o - {in}", kSource);
    ASSERT_FALSE(rtf.empty());
    ASSERT_EQ(rtf.rfind("{\\rtf\\", 0), 0u); // no version number
    auto r = ReadRtf(rtf);
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    // \line and no \par: one paragraph, completed at the end without a mark;
    // the 8-bit byte is kept as it is, the semicolon too.
    EXPECT_EQ(Texts(d), std::vector<std::string>{kSource});
    const RichTextParagraph& p = *Paragraphs(d)[0];
    EXPECT_EQ(p.runCount, 1);
    EXPECT_FALSE(p.runs[0].format.effects & kEffectMark);
    ASSERT_EQ(d.fontCount, 1);
    EXPECT_STREQ(d.fonts[0].face, "Courier New");
    // Entry 1 repeats entry 0's value: entry 0 takes its number.
    EXPECT_EQ(d.colours[0].value, 0x02000000u);
    EXPECT_EQ(d.colours[0].number, 1);
    for (int i = 1; i < d.colourCount; ++i) {
        EXPECT_NE(d.colours[i].value, 0x02000000u);
        EXPECT_EQ(d.colours[i].number, i + 1);
    }
    EXPECT_EQ(p.lineCount, 1); // line feeds do not end lines
}

TEST(RtfPeers, EnscriptHighlighted) {
    const std::string rtf = RunTool("/usr/bin/enscript", "/usr/bin/enscript -q -w rtf --color -Ec -o - {in}", kSource);
    ASSERT_FALSE(rtf.empty());
    auto r = ReadRtf(rtf);
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    EXPECT_EQ(Texts(d), std::vector<std::string>{kSource});
    // Nested groups of bold and colour.
    const RichTextRun& type = *FindRun(d, "int").run;
    const RichTextRun& keyword = *FindRun(d, "return").run;
    const RichTextRun& comment = *FindRun(d, "/*").run;
    const RichTextRun& plain = *FindRun(d, " main").run;
    EXPECT_TRUE(type.format.effects & kEffectBold);
    EXPECT_NE(TextColourOf(d, type), 0u);
    EXPECT_TRUE(keyword.format.effects & kEffectBold);
    EXPECT_NE(TextColourOf(d, keyword), TextColourOf(d, type));
    EXPECT_TRUE(comment.format.effects & kEffectItalic);
    EXPECT_NE(TextColourOf(d, comment), 0u);
    EXPECT_EQ(plain.format.effects & (kEffectBold | kEffectTextColour), 0u);
    // Whatever the writer's colour numbers, each run's colour is the entry numbered as its \cf.
    for (int i = 0; i < d.colourCount; ++i) EXPECT_GE(d.colours[i].number, 1);
}

TEST(RtfPeers, PygmentizeFromPython) {
    const std::string python = "def f(x):\n\treturn {\"caf\xC3\xA9\": x}  # note\n";
    const std::string rtf = RunTool("/usr/bin/pygmentize", "/usr/bin/pygmentize -f rtf -l python {in}", python);
    ASSERT_FALSE(rtf.empty());
    ASSERT_NE(rtf.find("\\uc0"), std::string::npos);
    auto r = ReadRtf(rtf);
    ASSERT_TRUE(r.ok);
    const RichTextDocument& d = *r.document;
    // {\u233} with \uc0 gives nothing; escaped braces and the literal tab are text.
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"def f(x):\n", "\treturn {\"caf\": x}  # note\n"}));
    // A font without a name.
    ASSERT_EQ(d.fontCount, 1);
    EXPECT_STREQ(d.fonts[0].face, "");
    EXPECT_EQ(d.fonts[0].pitchAndFamily, 48);
    // Many colours: keyword, name, string and comment each have one of their own.
    const RichTextRun& def = *FindRun(d, "def").run;
    const RichTextRun& name = *FindRun(d, "f(").run;
    const RichTextRun& string = *FindRun(d, "caf").run;
    const RichTextRun& comment = *FindRun(d, "# note").run;
    EXPECT_TRUE(def.format.effects & kEffectBold);
    EXPECT_TRUE(comment.format.effects & kEffectItalic);
    const uint32_t colours[] = {TextColourOf(d, def), TextColourOf(d, name), TextColourOf(d, string),
                                TextColourOf(d, comment)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(colours[i], 0u);
        for (int j = 0; j < i; ++j) EXPECT_NE(colours[i], colours[j]);
    }
    EXPECT_GT(d.colourCount, 10);
    // The empty face gives the platform's default face.
    EXPECT_GE(d.gdiFontCount, 1);
    EXPECT_EQ(d.gdiFonts[0].logFont.faceName[0], 0);
    EXPECT_EQ(d.gdiFonts[0].logFont.pitchAndFamily, 48);
}

} // namespace
