// Damaged and hostile documents: a failure where the reading rules say, no
// crash, nothing read outside the text (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "tests/Extensions/Rtf/rtf_fixture.h"

namespace {

using namespace quillrtf;
using namespace rtftest;

// The last character closes the outermost group, so every shorter prefix is incomplete, which the
// cut test relies on. Text added after that brace would let the longest cuts succeed.
const std::string kRich =
    R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times Roman;}{\f1\fswiss Arial;}})"
    R"({\colortbl;\red255\green0\blue0;}{\stylesheet{\s1\b\fs30 Head;}}{\info{\title T}})"
    R"({\s1 Head\par}\pard\fi-200\li400\tx800\tqc\tx1600 {\b\cf1 bold}\tab x\'e9\~\line y\par)"
    R"(\trowd\cellx1000 a\cell b\cell\row{\*\skip{\me}}\pc z\'82\par})";

// The text of a read in a buffer of its own, so that a read past the end is caught.
ReadResult ReadExact(const std::string& text, bool rtf = true) {
    // A std::string keeps a terminator behind its characters, which would hide a read one byte too
    // far; the vector has none.
    std::vector<char> copy(text.begin(), text.end());
    auto d = Document(CreateRichTextDocument());
    MemoryDc dc;
    const char* data = copy.empty() ? nullptr : copy.data();
    const int32_t length = static_cast<int32_t>(copy.size());
    const int ok = rtf ? ParseRtfIntoDocument(d.get(), dc.dc, data, length)
                       : ParsePlainTextIntoDocument(d.get(), dc.dc, data, length);
    // The document is handed back after a failed read too, because the tests look at what was
    // kept.
    return {std::move(d), ok == 1};
}

TEST(RtfDamage, TheWholeDocumentReadsAndEveryCutOfItFails) {
    ASSERT_TRUE(ReadExact(kRich).ok);
    // Starts at 0, so empty text counts as a failing read, and stops one short of the whole
    // document.
    for (size_t cut = 0; cut < kRich.size(); ++cut) {
        SCOPED_TRACE(cut);
        ReadResult r = ReadExact(kRich.substr(0, cut));
        EXPECT_FALSE(r.ok);
        // What was read stays, laid out.
        for (const RichTextParagraph* p : Paragraphs(*r.document)) {
            // The parser saw only cut bytes, so a longer paragraph would hold bytes from
            // elsewhere.
            EXPECT_LE(p->textLength, static_cast<int16_t>(cut));
            if (p->textLength > 0) {
                EXPECT_GE(p->lineCount, 1);
            }
        }
    }
}

TEST(RtfDamage, DeepNestingFailsPast4096OpenGroups) {
    // The depth reached is groups + 2: the document's group, the plain ones and the bold one. 4094
    // gives 4096, the deepest accepted.
    auto nested = [](int groups) {
        return "{\\rtf1 " + std::string(static_cast<size_t>(groups), '{') + "{\\b x}" +
               std::string(static_cast<size_t>(groups), '}') + "}";
    };
    // The document's own group and 4094 more leave room for the bold one.
    EXPECT_TRUE(ReadExact(nested(4094)).ok);
    // Here the bold group would be the 4097th.
    EXPECT_FALSE(ReadExact(nested(4095)).ok);
    ReadResult deep = ReadExact(nested(10000));
    EXPECT_FALSE(deep.ok);
    // The only text sits in the innermost group, which is not reached, so no paragraph comes into
    // being.
    EXPECT_TRUE(Paragraphs(*deep.document).empty());
    // A skipped group only counts its braces.
    EXPECT_TRUE(ReadExact("{\\rtf1 {\\*" + std::string(10000, '{') + std::string(10000, '}') + "}a}").ok);
    // Braces in a skipped group still have to balance: the text ends with them open, and that is a
    // failure.
    EXPECT_FALSE(ReadExact("{\\rtf1 {\\*" + std::string(10000, '{')).ok);
}

TEST(RtfDamage, AParagraphKeeps32766Bytes) {
    ReadResult r = ReadExact("{\\rtf1 " + std::string(100000, 'x') + "\\par b\\par}");
    ASSERT_TRUE(r.ok);
    auto ps = Paragraphs(*r.document);
    ASSERT_EQ(ps.size(), 2u);
    // 32766 bytes of text and the newline of the mark give 32767, the largest int16_t. The other x
    // bytes are dropped without failing the read.
    EXPECT_EQ(ps[0]->textLength, 32767);
    EXPECT_EQ(ps[0]->text[32766], '\n');
    // The mark keeps its own effect although the text before it was cut short.
    EXPECT_EQ(ps[0]->runs[ps[0]->runCount - 1].format.effects & kEffectMark, kEffectMark);
    EXPECT_EQ(Text(*ps[1]), "b\n");
    // Many words and runs of one paragraph: every one is laid out.
    std::string words = "{\\rtf1 ";
    // Each turn adds three characters of text, so 20000 turns offer 60000, well past the limit,
    // with the format changing at each word.
    for (int i = 0; i < 20000; ++i) words += i % 2 ? "{\\b ab} " : "cd ";
    ReadResult many = ReadExact(words + "\\par}");
    ASSERT_TRUE(many.ok);
    const RichTextParagraph& p = *Paragraphs(*many.document)[0];
    EXPECT_EQ(p.textLength, 32767);
    EXPECT_GT(p.lineCount, 100);
    int32_t words_in_lines = 0;
    for (int l = 0; l < p.lineCount; ++l) words_in_lines += p.lines[l].wordCount;
    // The lines share out the words exactly: a word lost or laid out twice would change the sum.
    EXPECT_EQ(words_in_lines, p.wordCount);
}

TEST(RtfDamage, NumbersSaturate) {
    ReadResult r = ReadExact(
        "{\\rtf1\\fs99999999999\\li-99999999999\\fi70000\\deftab2147483647\\tx2147483647\\outl99999999999 "
        "{\\cf99999999999\\f-5 x}\\par}");
    ASSERT_TRUE(r.ok);
    const RichTextParagraph& p = *Paragraphs(*r.document)[0];
    // The indents are 16 bits wide: -99999999999 stops at -32768, and 70000 at 32767 instead of
    // wrapping to 4464.
    EXPECT_EQ(p.leftIndent, INT16_MIN);
    EXPECT_EQ(p.firstIndent, INT16_MAX);
    EXPECT_EQ(p.runs[0].format.size, UINT16_MAX);
    EXPECT_EQ(p.runs[0].format.outlineWidth, UINT16_MAX);
    EXPECT_EQ(p.tabs.stops[0].position, INT32_MAX);
    // The text sets one stop only; the entry after it must stay at the limit too and not wrap to a
    // negative position.
    EXPECT_EQ(p.tabs.stops[1].position, INT32_MAX);
    // There is no colour or font table here, so both indices miss and fall back to 0.
    EXPECT_EQ(p.runs[0].format.textColour, 0);
    EXPECT_EQ(p.runs[0].format.font, 0);
    EXPECT_GE(p.lineCount, 1);
}

TEST(RtfDamage, RandomBytesNeitherCrashNorReadOutside) {
    const std::string alphabet = "{}\\;'-_~*abcdefhilnoprstuvxq0123456789 \t\n\r\x01\x82\xff";
    // A fixed seed makes each round repeatable, and the unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 1500; ++round) {
        // Two rounds of three start with a valid header, so that the random part gets past the
        // first check.
        std::string text = round % 3 ? "{\\rtf1 " : "";
        const size_t length = next() % 300;
        for (size_t i = 0; i < length; ++i)
            text += round % 5 == 0 ? static_cast<char>(next() & 0xFF) : alphabet[next() % alphabet.size()];
        // Every fourth round goes through the plain text reader instead.
        ReadResult r = ReadExact(text, round % 4 != 0);
        ASSERT_NE(r.document, nullptr);
        for (const RichTextParagraph* p : Paragraphs(*r.document)) {
            ASSERT_LE(p->textLength, 32767);
            // Runs index into the text, so one that ends past textLength would make later code
            // read outside it.
            for (int i = 0; i < p->runCount; ++i)
                ASSERT_LE(p->runs[i].start + p->runs[i].length, p->textLength);
        }
    }
}

TEST(RtfDamage, NullAndNegativeLengths) {
    auto d = Document(CreateRichTextDocument());
    // Empty RTF fails for want of a group, while empty plain text, further down, is a valid
    // document.
    EXPECT_EQ(ParseRtfIntoDocument(d.get(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(ParseRtfIntoDocument(d.get(), nullptr, nullptr, 5), 0);
    EXPECT_EQ(ParseRtfIntoDocument(d.get(), nullptr, "{\\rtf1}", -1), 0);
    EXPECT_EQ(ParseRtfIntoDocument(nullptr, nullptr, "{\\rtf1}", 7), 0);
    EXPECT_EQ(ParsePlainTextIntoDocument(d.get(), nullptr, nullptr, 0), 1);
    // Without a context the document is still measured and laid out.
    EXPECT_EQ(ParseRtfIntoDocument(d.get(), nullptr, "{\\rtf1 a\\par}", 13), 1);
    // The same document served the failing calls above, so they must leave it usable.
    EXPECT_GE(Paragraphs(*d)[0]->lineCount, 1);
    FreeRichTextDocument(nullptr);
}

} // namespace
