// Hit tests and item rectangles over a document written by pandoc, and over
// documents with paragraphs that have no lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Extensions/Rtf/rich_text.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;
using plat::Rect;

// The title has to wrap in the fixture's 240-pixel view: a test below needs a second line in the
// first paragraph.
const std::string kMarkdown = R"(# A title that is long enough to wrap once the view is narrow

Some *italic* and **bold** text, then `code` and more words to break the line.

- one item
- two items

> A quote with a few words in it.
)";

// Leaves the section at its default. The last three values are narrowed to 16 bits, so they have
// to fit in an int16_t.
RichTextPosition Position(int paragraph, int line, int word, int character) {
    RichTextPosition p;
    p.paragraph = paragraph;
    p.line = static_cast<int16_t>(line);
    p.word = static_cast<int16_t>(word);
    p.character = static_cast<int16_t>(character);
    return p;
}

// Each test gets its own pandoc run and its own document. A failed ASSERT here keeps the test body
// from running, so the tests can use `d` and its first five paragraphs unchecked.
struct Pandoc : ::testing::Test {
    void SetUp() override {
        const std::string rtf = RunTool("/usr/bin/pandoc", "/usr/bin/pandoc -s -f markdown -t rtf {in}", kMarkdown);
        ASSERT_FALSE(rtf.empty());
        read = ReadRtf(rtf, 240);
        ASSERT_TRUE(read.ok);
        d = read.document.get();
        ASSERT_EQ(d->sectionCount, 1);
        ASSERT_GE(d->sections[0].paragraphCount, 5);
    }
    ReadResult read;
    RichTextDocument* d = nullptr;
};

// A round trip: ItemRect gives an item's box, and HitTest at the middle of that box must lead back
// to the same item. Both return the address of the item inside the document, so comparing pointers
// proves identity and not just equal contents.
TEST_F(Pandoc, TheCentreOfEachItemHitsThatItem) {
    const RichTextSection& s = d->sections[0];
    int words = 0, wrapped = 0;
    for (int32_t i = 0; i < s.paragraphCount; ++i) {
        const RichTextParagraph& p = s.paragraphs[i];
        if (p.lineCount <= 0) continue;
        wrapped += p.lineCount > 1;
        Rect box;
        ASSERT_EQ(ItemRect(d, &box, Position(i, 0, 0, 0), kItemParagraph), &p);
        RichTextPosition hit;
        EXPECT_EQ(HitTest(d, &hit, kItemParagraph, (box.left + box.right) / 2, (box.top + box.bottom) / 2), &p) << i;
        EXPECT_EQ(hit.paragraph, i);
        for (int l = 0; l < p.lineCount; ++l) {
            const RichTextLine& line = p.lines[l];
            ASSERT_EQ(ItemRect(d, &box, Position(i, l, 0, 0), kItemLine), &line);
            // Words are probed at the height of the line's middle, because `box` is overwritten by
            // each word's rectangle below.
            const int y = (box.top + box.bottom) / 2;
            EXPECT_EQ(HitTest(d, &hit, kItemLine, (box.left + box.right) / 2, y), &line) << i << "/" << l;
            EXPECT_EQ(hit.line, l);
            for (int w = line.firstWord; w < line.firstWord + line.wordCount; ++w) {
                const RichTextWord& word = p.words[w];
                // The position carries the word's first character as well as its index, since
                // ItemRect refuses a word that is not on that character's line.
                ASSERT_EQ(ItemRect(d, &box, Position(i, l, w, word.start), kItemWord), &word);
                if (box.right <= box.left) continue; // a mark of no width
                ++words;
                EXPECT_EQ(HitTest(d, &hit, kItemWord, (box.left + box.right) / 2, y), &word) << i << "/" << l << "/" << w;
                EXPECT_EQ(hit.paragraph, i);
                EXPECT_EQ(hit.line, l);
                EXPECT_EQ(hit.word, w);
                EXPECT_EQ(hit.character, word.start);
                // Both ends of the word's span.
                EXPECT_EQ(HitTest(d, &hit, kItemWord, box.left, y), &word);
                // A rectangle's right edge is exclusive, so the last pixel that belongs to the
                // word is right - 1.
                EXPECT_EQ(HitTest(d, &hit, kItemWord, box.right - 1, y), &word);
            }
        }
    }
    // Without these counts the loops could pass on a document that has no words or no wrapped
    // paragraph.
    EXPECT_GT(words, 20);
    EXPECT_GE(wrapped, 1);
}

TEST_F(Pandoc, PointsBesideALineHitItsEndWords) {
    const RichTextSection& s = d->sections[0];
    int checked = 0;
    for (int32_t i = 0; i < s.paragraphCount; ++i) {
        const RichTextParagraph& p = s.paragraphs[i];
        for (int l = 0; l < p.lineCount; ++l) {
            const RichTextLine& line = p.lines[l];
            const Rect box = LineRect(d, p, l);
            const int y = box.top;
            const RichTextWord* first = &p.words[line.firstWord];
            const RichTextWord* last = &p.words[line.firstWord + line.wordCount - 1];
            RichTextPosition hit;
            // A line that starts at the section's left edge is skipped, as one pixel further left
            // would be outside the section, where nothing is hit.
            if (box.left - 1 >= s.rect.left) {
                EXPECT_EQ(HitTest(d, &hit, kItemWord, box.left - 1, y), first) << i << "/" << l;
                EXPECT_EQ(hit.character, first->start);
                ++checked;
            }
            // Past the line's right and its last word's (a negative first-line
            // indent ends the line before its words).
            Rect lastBox;
            ASSERT_NE(ItemRect(d, &lastBox, Position(i, l, line.firstWord + line.wordCount - 1, last->start), kItemWord),
                      nullptr);
            const int right = std::max(box.right, lastBox.right);
            // Since right edges are exclusive, `right` is itself the first pixel past the words.
            // It is probed only while still inside the section, and then again at the section's
            // last pixel column.
            if (right < s.rect.right) {
                EXPECT_EQ(HitTest(d, &hit, kItemWord, right, y), last) << i << "/" << l;
                EXPECT_EQ(HitTest(d, &hit, kItemWord, s.rect.right - 1, y), last) << i << "/" << l;
                EXPECT_EQ(hit.word, line.firstWord + line.wordCount - 1);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 4);
    // Outside the sections nothing is hit.
    const Rect& r = s.rect;
    RichTextPosition hit;
    // Left and top belong to the section while right and bottom do not, so the nearest outside
    // points are left - 1, top - 1, right and bottom themselves.
    for (auto [x, y] : {std::pair{r.left - 1, r.top}, std::pair{r.right, r.top}, std::pair{r.left, r.bottom},
                        std::pair{r.left, r.top - 1}})
        for (int kind : {kItemWord, kItemLine, kItemParagraph}) EXPECT_EQ(HitTest(d, &hit, kind, x, y), nullptr);
    // This point is inside the section, so the null comes from the kind alone.
    EXPECT_EQ(HitTest(d, &hit, 1, r.left, r.top), nullptr);
}

// Walks each word of the title from left to right and checks that every character box starts where
// the one before ended, with no gap or overlap, and that the last one ends at the word's right
// edge.
TEST_F(Pandoc, CharacterBoxesTileTheirWord) {
    const RichTextParagraph& p = d->sections[0].paragraphs[0];
    for (int w = 0; w < p.wordCount; ++w) {
        const RichTextWord& word = p.words[w];
        const int l = LineAtChar(p, word.start);
        Rect whole;
        ASSERT_NE(ItemRect(d, &whole, Position(0, l, w, word.start), kItemWord), nullptr);
        int x = whole.left;
        for (int c = word.start; c < word.start + word.length; ++c) {
            for (int kind : {kItemCharacter, kItemCharacterBox}) {
                Rect box;
                // Word and line stay 0 here even for characters further on: a character's box is
                // found from its index alone.
                ASSERT_EQ(ItemRect(d, &box, Position(0, 0, 0, c), kind), p.text + c);
                EXPECT_EQ(box.left, x) << c;
                EXPECT_EQ(box.top, whole.top);
                EXPECT_EQ(box.bottom, whole.bottom);
                EXPECT_GT(box.right, box.left) << c;
            }
            // The next left edge is taken from kItemCharacter; for the other kind only a width
            // above zero is checked.
            Rect box;
            ItemRect(d, &box, Position(0, 0, 0, c), kItemCharacter);
            x = box.right;
        }
        EXPECT_EQ(x, whole.right) << w;
    }
}

TEST_F(Pandoc, PositionsOutsideTheDocumentHaveNoRectangle) {
    // The rectangle starts out non-zero so that the check below can see a failed call clear it.
    Rect box{1, 2, 3, 4};
    const int32_t count = d->sections[0].paragraphCount;
    EXPECT_EQ(ItemRect(d, &box, Position(count, 0, 0, 0), kItemParagraph), nullptr);
    EXPECT_EQ(box, Rect{});
    RichTextPosition section = Position(0, 0, 0, 0);
    // The fixture has exactly one section, so index 1 is the first one past the end. The
    // paragraph, line and character indexes in this test are likewise one past the last.
    section.section = 1;
    EXPECT_EQ(ItemRect(d, &box, section, kItemParagraph), nullptr);
    const RichTextParagraph& p = d->sections[0].paragraphs[0];
    EXPECT_EQ(ItemRect(d, &box, Position(0, p.lineCount, 0, 0), kItemLine), nullptr);
    EXPECT_EQ(ItemRect(d, &box, Position(0, 0, 0, p.textLength), kItemCharacter), nullptr);
    // A word that is not on the line of the position's character.
    ASSERT_GT(p.lineCount, 1);
    const int second = p.lines[1].firstWord;
    EXPECT_EQ(ItemRect(d, &box, Position(0, 0, 0, p.words[second].start), kItemWord), nullptr);
    EXPECT_EQ(ItemRect(d, &box, Position(0, 0, second, p.words[second].start), kItemWord), &p.words[second]);
    EXPECT_EQ(ItemRect(d, &box, Position(0, 0, 0, 0), 5), nullptr);
}

TEST(RtfHitTest, ParagraphsWithoutLinesAnswerNone) {
    // \row opens a paragraph that the end of the text completes without text.
    auto r = ReadRtf(R"({\rtf1\sb300 ab\row})");
    ASSERT_TRUE(r.ok);
    RichTextDocument* d = r.document.get();
    ASSERT_EQ(d->sections[0].paragraphCount, 2);
    const RichTextParagraph& bare = d->sections[0].paragraphs[1];
    ASSERT_EQ(bare.lineCount, 0);
    // The space before carries over to the second paragraph: 300 twips at 15 to the pixel make it
    // 20 pixels high although it has no line.
    ASSERT_EQ(bare.rect.bottom - bare.rect.top, 20);
    RichTextPosition hit;
    for (int kind : {kItemWord, kItemLine, kItemParagraph}) {
        // One pixel below the top is well inside those 20 pixels. The answer is null, yet the
        // position still names the paragraph that was reached.
        EXPECT_EQ(HitTest(d, &hit, kind, bare.rect.left, bare.rect.top + 1), nullptr) << kind;
        EXPECT_EQ(hit.paragraph, 1);
    }
    Rect box;
    for (int kind : {kItemCharacter, kItemCharacterBox, kItemWord, kItemLine, kItemParagraph})
        EXPECT_EQ(ItemRect(d, &box, Position(1, 0, 0, 0), kind), nullptr) << kind;
    // The paragraph with text still answers, so the nulls above belong to the bare one and not to
    // the whole document.
    EXPECT_NE(ItemRect(d, &box, Position(0, 0, 0, 0), kItemParagraph), nullptr);
}

} // namespace
