// The RTF and plain-text readers: tokens, the document words, the character
// and paragraph words, the font, colour and style tables, and the building of
// paragraphs and runs.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Extensions/Rtf/rich_text.h"
#include "platform/base/text.h"

namespace quillrtf {

namespace {

// ------------------------------------------------------------ word numbers

constexpr uint32_t LetterDigit(char c) {
    // Two neighbouring letters share a digit: a is 0, b and c are 1, d and e are 2, up to z, which
    // is 13. Upper case counts as lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return static_cast<uint32_t>(c - 'a' + 1) / 2;
}

// Turns a control word into a number usable as a case label. Words can share a number: two in one
// switch do not compile, but a clash between ReadBody and ApplyFormatWord goes unnoticed, and
// ReadBody wins. Check both when adding a word.
constexpr uint32_t Number(std::string_view word) {
    // Both would be 8 * 14 + 1 = 113, and ReadBody, which knows \pc, would take the word before
    // ApplyFormatWord saw it.
    if (word == "qc") word = "qd"; // told apart from \pc: it centres as \qd does
    uint32_t n = 0;
    // Only the first seven letters count, which keeps the number below 14 to the 7th power and so
    // within 32 bits. As an example, par is 8, 0, 9 and gives 8 * 196 + 9 = 1577.
    for (size_t i = 0; i < word.size() && i < 7; ++i) n = n * 14 + LetterDigit(word[i]);
    return n;
}

constexpr uint32_t operator""_w(const char* s, size_t n) { return Number(std::string_view(s, n)); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool Skipped(char c) { return c == '\n' || c == '\r' || c == '\0'; }

int16_t ToS16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
// A negative value becomes 0. For a font size that means the default, which MakeRunLogFont fills
// in.
uint16_t ToU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX)); }
int32_t ToS32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Converts the token's text in place and leaves its length as it was. If the conversion fails, the
// bytes stay as read.
void ConvertOem(RtfToken* token, uint32_t codePage) {
    std::string converted;
    if (token->textLength > 0 &&
        plat::OemToCodePage(std::string_view(token->text, static_cast<size_t>(token->textLength)),
                            static_cast<int>(codePage), converted))
        std::memcpy(token->text, converted.data(), converted.size());
}

// The code page's form of a character, or `otherwise` when it has none.
void CarryCodePageCharacter(RtfToken* token, char16_t character, const char* otherwise, uint32_t codePage) {
    std::string bytes;
    // A lone question mark is what code page conversion commonly gives for a character it cannot
    // express, so it counts as having none. The size test leaves room for the terminating zero.
    if (!plat::WideToCodePage(std::u16string_view(&character, 1), static_cast<int>(codePage), bytes) ||
        bytes.empty() || bytes == "?" || bytes.size() >= sizeof token->text)
        bytes = otherwise;
    std::memcpy(token->text, bytes.data(), bytes.size());
    token->text[bytes.size()] = 0;
    token->textLength = static_cast<int32_t>(bytes.size());
}

} // namespace

uint32_t RtfWordNumber(const char* letters, size_t count) { return Number(std::string_view(letters, count)); }

// Reads one token and moves the position past it. It returns false only when the text is used up;
// malformed input still yields a token, so callers always make progress.
bool RtfNextToken(const char* text, int32_t length, int32_t* at, RtfToken* token, bool oem, uint32_t codePage) {
    *token = RtfToken{};
    int32_t i = *at;
    while (i < length && Skipped(text[i])) ++i;
    if (i >= length) {
        *at = i;
        return false;
    }
    const char c = text[i];
    auto carry = [&](char ch) {
        token->text[0] = ch;
        token->text[1] = 0;
        token->textLength = 1;
    };
    if (c == '{' || c == '}' || c == ';') {
        token->kind = c == '{' ? RtfTokenKind::GroupStart : c == '}' ? RtfTokenKind::GroupEnd : RtfTokenKind::Separator;
        // A semicolon ends entries in the tables but is ordinary text in the body, so the token
        // carries the character for that case.
        if (c == ';') carry(';');
        *at = i + 1;
        return true;
    }
    if (c == '\\') {
        ++i;
        if (i < length && IsLetter(text[i])) {
            const int32_t first = i;
            while (i < length && IsLetter(text[i])) ++i;
            token->kind = RtfTokenKind::Word;
            token->word = Number(std::string_view(text + first, static_cast<size_t>(i - first)));
            // A minus sign belongs to the word only when a digit follows it; otherwise it is left
            // to be read as text.
            const bool negative = i + 1 < length && text[i] == '-' && IsDigit(text[i + 1]);
            if (negative || (i < length && IsDigit(text[i]))) {
                if (negative) ++i;
                int64_t value = 0;
                while (i < length && IsDigit(text[i])) {
                    // The value stops at 2147483648, so the multiplication cannot overflow however
                    // many digits follow. ToS32 then gives the largest 32-bit value, or the
                    // smallest when negative.
                    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
                    ++i;
                }
                token->parameter = ToS32(negative ? -value : value);
            }
            // One space after a word ends it and is swallowed. A second space is text.
            if (i < length && text[i] == ' ') ++i;
            *at = i;
            return true;
        }
        token->kind = RtfTokenKind::Symbol;
        if (i >= length) { // a backslash at the end of the text
            *at = i;
            return true;
        }
        const char s = text[i++];
        token->symbol = s;
        switch (s) {
        case '\'':
            // Two hexadecimal digits inside the text, or no character at all.
            if (i + 1 < length && HexValue(text[i]) >= 0 && HexValue(text[i + 1]) >= 0) {
                // The digits e9 give 14 * 16 + 9 = 233. Without two valid digits the token has no
                // text, and whatever follows the quote is read as ordinary text.
                carry(static_cast<char>(HexValue(text[i]) << 4 | HexValue(text[i + 1])));
                i += 2;
                if (oem) ConvertOem(token, codePage);
            }
            break;
        case '~': CarryCodePageCharacter(token, u'\u00A0', " ", codePage); break; // no-break space
        case '-': CarryCodePageCharacter(token, u'\u00AD', "", codePage); break;  // soft hyphen
        case '_': carry('-'); break;                                           // no-break hyphen
        case '\\':
        case '{':
        case '}': carry(s); break;
        default: break;
        }
        *at = i;
        return true;
    }
    token->kind = RtfTokenKind::Text;
    // Long text arrives as several tokens of at most 256 bytes. AppendRunText joins them again, as
    // their format is the same. Skipped bytes do not count towards the limit.
    while (i < length && token->textLength < 256) {
        const char ch = text[i];
        if (ch == '\\' || ch == '{' || ch == '}' || ch == ';') break;
        ++i;
        if (!Skipped(ch)) token->text[token->textLength++] = ch;
    }
    token->text[token->textLength] = 0;
    if (oem) ConvertOem(token, codePage);
    *at = i;
    return true;
}

namespace {

// ------------------------------------------------------------ the reader

RichTextTabs EveryTabWidth(int32_t width) {
    RichTextTabs tabs;
    for (int k = 0; k < kMaxTabStops; ++k) tabs.stops[k].position = ToS32(int64_t{k + 1} * width);
    return tabs;
}

RichTextFormat DefaultFormat(int32_t tabWidth) {
    RichTextFormat format;
    format.tabs = EveryTabWidth(tabWidth);
    return format;
}

// Decides whether new text joins the current run. A field added to the character format must be
// compared here too, or text that differs only in that field would merge into the run before it.
bool SameFormat(const RichTextCharFormat& a, const RichTextCharFormat& b) {
    return a.effects == b.effects && a.font == b.font && a.size == b.size && a.textColour == b.textColour &&
           a.backColour == b.backColour && a.outlineWidth == b.outlineWidth && a.outlineColour == b.outlineColour &&
           a.hatchColour == b.hatchColour;
}

// Upper case in the document's code page: ASCII, and the Latin letters of the
// system code page.
void ToUpper(char* text, int count, uint32_t codePage) {
    const bool western = codePage == 0 || codePage == 1252;
    for (int i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        else if (western && c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<unsigned char>(c - 32);
        else if (western && (c == 0x9A || c == 0x9C || c == 0x9E)) c = static_cast<unsigned char>(c - 16);
        else if (western && c == 0xFF) c = 0x9F;
        text[i] = static_cast<char>(c);
    }
}

enum class CodePageMode { Ansi, Mac, Pc, Pca };

// The state of one parse. The format at the top of the stack applies to what is read next; a group
// copies it on opening and drops it on closing. The document owns the paragraphs, text and runs,
// and the block pointers here are only remembered for growing them.
struct Reader {
    Reader(RichTextDocument* d, const char* t, int32_t l) : document(d), text(t), length(l) {}
    RichTextDocument* document;
    const char* text;
    int32_t length;
    int32_t at = 0;
    CodePageMode mode = CodePageMode::Ansi;
    int32_t defaultTab = kDefaultTabWidth;
    // The number \deff gave. It is turned into an index when the font table ends, because \deff
    // comes before the fonts it refers to.
    int32_t defaultFontNumber = 0;
    int16_t defaultFont = 0;
    std::vector<RichTextFormat> stack; // never empty
    int depth = 0;
    // Set by \trowd and \intbl. While it is set, \pard and the alignment words leave the format as
    // it is.
    bool inTable = false;
    std::vector<RichTextFormat> styles;
    bool paragraphOpen = false;
    bool failed = false;
    // The blocks this reader last grew for the open paragraph's text and
    // runs, and how many bytes and runs they hold: they grow by doubling, so
    // a long paragraph read a piece at a time is not copied once a piece.
    char* textBlock = nullptr;
    size_t textRoom = 0;
    RichTextRun* runBlock = nullptr;
    size_t runRoom = 0;

    RichTextFormat& top() { return stack.back(); }
    bool Next(RtfToken* token) {
        // Every mode but Ansi is treated alike: the bytes are converted from the OEM code page. A
        // change of mode takes effect from the next token.
        return RtfNextToken(text, length, &at, token, mode != CodePageMode::Ansi, document->codePage);
    }
};

// Index 0 doubles as the answer for a negative or unknown number, and RunColors takes it as the
// document's own colour.
int16_t ColourOfNumber(const RichTextDocument* document, int32_t number) {
    if (number < 0) return 0;
    for (int16_t i = 0; i < document->colourCount; ++i)
        if (document->colours[i].number == number) return i;
    return 0;
}

// An unknown number falls back to the first font of the table.
int16_t FontOfNumber(const RichTextDocument* document, int32_t number) {
    if (number < 0) return 0;
    for (int16_t i = 0; i < document->fontCount; ++i)
        if (document->fonts[i].number == number) return i;
    return 0;
}

void SetEffect(uint32_t& effects, uint32_t bit, bool on) { effects = on ? effects | bit : effects & ~bit; }

void AddTabStop(Reader& r, RichTextTabs& tabs, int32_t position) {
    if (tabs.count >= kMaxTabStops) return;
    tabs.stops[tabs.count].position = position;
    // Past the stop just set, the free slots continue in default steps. With a stop at 1000 and a
    // default of 720 the next ones are 1720 and 2440, so tabs beyond the last set stop still
    // advance.
    for (int k = tabs.count + 1; k < kMaxTabStops; ++k)
        tabs.stops[k].position = ToS32(int64_t{position} + int64_t{k - tabs.count} * r.defaultTab);
    ++tabs.count;
    // The kind words come before the \tx they belong to and write into the next free slot, so that
    // slot must start out as a left stop.
    if (tabs.count < kMaxTabStops) tabs.stops[tabs.count].kind = kTabLeft;
}

// The character and paragraph words; false for any other word.
bool ApplyFormatWord(Reader& r, RichTextFormat& f, const RtfToken& t) {
    // Serves both the body, with the top format, and the style sheet, with the style being built.
    // It must therefore write paragraph and character settings to f and not to the top of the
    // stack.
    const int32_t n = t.parameter;
    // A parameter of 0 turns an effect off, as in \b0; any other value turns it on.
    const bool on = n != 0;
    RichTextCharFormat& c = f.chars;
    switch (t.word) {
    case "b"_w: SetEffect(c.effects, kEffectBold, on); break;
    case "i"_w: SetEffect(c.effects, kEffectItalic, on); break;
    case "strike"_w: SetEffect(c.effects, kEffectStrike, on); break;
    case "caps"_w: SetEffect(c.effects, kEffectCaps, on); break;
    case "scaps"_w: SetEffect(c.effects, kEffectSmallCaps, on); break;
    case "v"_w: SetEffect(c.effects, kEffectHidden, on); break;
    case "binverse"_w: SetEffect(c.effects, kEffectInverse, on); break;
    case "ul"_w:
    case "uld"_w:
    case "ulw"_w:
    case "uldb"_w: SetEffect(c.effects, kEffectUnderline, on); break;
    case "ulnone"_w: SetEffect(c.effects, kEffectUnderline, false); break;
    case "marker"_w: SetEffect(c.effects, kEffectMarker, on); break;
    case "hatch"_w:
        SetEffect(c.effects, kEffectHatch, on);
        c.hatchColour = 0;
        break;
    case "hatchcolor"_w: c.hatchColour = ColourOfNumber(r.document, n); break;
    case "outl"_w:
        SetEffect(c.effects, kEffectOutline, on);
        // Twips become pixels, rounded to the nearest: 30 gives 37 / 15 = 2. A parameter of -1
        // stands for 15 twips, which is 1 pixel.
        c.outlineWidth = ToU16((int64_t{n == -1 ? 15 : n} + 7) / 15);
        c.outlineColour = 0;
        break;
    case "outlcolor"_w: c.outlineColour = ColourOfNumber(r.document, n); break;
    case "f"_w:
        c.font = FontOfNumber(r.document, n);
        // This bit does not change how text looks. It records that a font was set, so that
        // ApplyStyle copies the font only from styles that name one; kEffectSize does the same for
        // the size.
        c.effects |= kEffectFont;
        break;
    case "fs"_w:
        c.size = ToU16(n);
        c.effects |= kEffectSize;
        break;
    case "plain"_w:
        c.font = r.defaultFont;
        c.effects = 0;
        c.size = kDefaultSize;
        c.textColour = 0;
        c.backColour = 0;
        break;
    case "fi"_w: f.firstIndent = ToS16(n); break;
    case "li"_w: f.leftIndent = ToS16(n); break;
    case "ri"_w: f.rightIndent = ToS16(n); break;
    case "sb"_w: f.spaceBefore = ToS16(n); break;
    case "sa"_w: f.spaceAfter = ToS16(n); break;
    case "sl"_w: f.lineSpacing = n; break;
    case "ql"_w:
    case "qr"_w:
    case "qd"_w: // and \qc
    case "qj"_w:
        if (!r.inTable)
            f.alignment = t.word == "ql"_w ? kAlignLeft : t.word == "qr"_w ? kAlignRight
                                                        : t.word == "qd"_w ? kAlignCentre : kAlignJustified;
        break;
    case "pard"_w:
        // Inside a table the reset is skipped, which keeps the tab stops that \cellx made for the
        // columns.
        if (r.inTable) break;
        f.firstIndent = f.leftIndent = f.rightIndent = f.spaceBefore = f.spaceAfter = 0;
        f.lineSpacing = 1000;
        f.alignment = kAlignLeft;
        f.tabs = EveryTabWidth(r.defaultTab);
        break;
    case "intbl"_w: r.inTable = true; break;
    case "tx"_w: AddTabStop(r, f.tabs, n); break;
    case "tqr"_w:
    case "tqc"_w:
    case "tqdec"_w:
        // With all stops used there is no next slot, and writing its kind would go past the array.
        if (f.tabs.count < kMaxTabStops)
            f.tabs.stops[f.tabs.count].kind = t.word == "tqr"_w ? kTabRight : t.word == "tqc"_w ? kTabCentre : kTabDecimal;
        break;
    default: return false;
    }
    return true;
}

// ------------------------------------------------------------ paragraphs

RichTextSection* ShownSection(RichTextDocument* d) {
    if (d->sectionCount == 0) {
        auto* sections = static_cast<RichTextSection*>(std::calloc(1, sizeof(RichTextSection)));
        if (!sections) return nullptr;
        *sections = RichTextSection{};
        d->sections = sections;
        d->sectionCount = 1;
        d->shownSection = 0;
    }
    if (d->shownSection < 0 || d->shownSection >= d->sectionCount) return nullptr;
    return &d->sections[d->shownSection];
}

// The open paragraph is always the last of the shown section. Call this only while one is open,
// and fetch the pointer again after StartParagraph, which may move the array.
RichTextParagraph* OpenParagraph(RichTextDocument* d) {
    RichTextSection& s = d->sections[d->shownSection];
    return &s.paragraphs[s.paragraphCount - 1];
}

// Appends a paragraph with the paragraph settings in force now. Since it runs when the first text
// arrives, settings read later apply only to the next paragraph.
bool StartParagraph(Reader& r) {
    RichTextDocument* d = r.document;
    RichTextSection* section = ShownSection(d);
    if (!section || section->paragraphCount == INT32_MAX) return false;
    // Allocated before the array grows, so a failure leaves the section unchanged. The single zero
    // byte makes the text a valid empty string from the start.
    char* text = static_cast<char*>(std::calloc(1, 1));
    if (!text) return false;
    auto* grown = static_cast<RichTextParagraph*>(
        std::realloc(section->paragraphs, sizeof(RichTextParagraph) * (static_cast<size_t>(section->paragraphCount) + 1)));
    if (!grown) {
        std::free(text);
        return false;
    }
    section->paragraphs = grown;
    RichTextParagraph& p = grown[section->paragraphCount++];
    p = RichTextParagraph{};
    const RichTextFormat& f = r.top();
    p.alignment = ToS16(f.alignment);
    p.firstIndent = f.firstIndent;
    p.leftIndent = f.leftIndent;
    p.rightIndent = f.rightIndent;
    p.spaceBefore = f.spaceBefore;
    p.spaceAfter = f.spaceAfter;
    p.lineSpacing = ToS16(f.lineSpacing);
    p.tabs = f.tabs;
    p.text = text;
    // Clears currentFormat, so the first text cannot seem to continue the last run of the
    // paragraph before.
    ResetDrawingState(d);
    d->currentAlignment = p.alignment;
    r.paragraphOpen = true;
    // The remembered blocks belong to the previous paragraph, and their known room must not be
    // applied to this one.
    r.textBlock = nullptr;
    r.runBlock = nullptr;
    return true;
}

// Makes `block` hold at least `needed` elements; `used` of them are in use.
// `room` is known only for the block the reader grew last (`last`); any other
// block (none, or one another part made) counts as holding `used`.
template <class T> bool GrowBlock(T*& block, T*& last, size_t& room, size_t used, size_t needed) {
    if (!block || block != last) room = used;
    if (needed <= room) return true;
    // Doubling keeps the number of copies small: with room for 11 and a need for 12, room is made
    // for 22. On failure the old block is untouched and still in use.
    const size_t wanted = std::max(needed, room * 2);
    auto* grown = static_cast<T*>(std::realloc(block, sizeof(T) * wanted));
    if (!grown) return false;
    block = last = grown;
    room = wanted;
    return true;
}

// Adds text to the open paragraph, opening one if needed, and extends the last run or starts a new
// one. Counts change only after all memory has been obtained, so a failure leaves the paragraph
// consistent.
bool AppendRunText(Reader& r, const char* text, int count, RichTextCharFormat format) {
    if (count <= 0) return true;
    if (!r.paragraphOpen && !StartParagraph(r)) return false;
    RichTextDocument* d = r.document;
    RichTextParagraph* p = OpenParagraph(d);
    // The text is cut at kMaxParagraphText bytes; the mark always fits.
    const int limit = (format.effects & kEffectMark) ? INT16_MAX : kMaxParagraphText;
    count = std::min(count, limit - p->textLength);
    // Text beyond the limit is dropped without an error, so an overlong paragraph does not end the
    // reading.
    if (count <= 0) return true;
    // While a paragraph is open, currentFormat holds the format of its last run. Layout overwrites
    // it, which is why a paragraph is laid out only after it is closed.
    const bool newRun = p->runCount == 0 || !SameFormat(format, d->currentFormat);
    if (newRun && !GrowBlock(p->runs, r.runBlock, r.runRoom, p->runCount, p->runCount + 1u)) return false;
    // The extra byte on both sides is the terminating zero, which is not counted in textLength.
    if (!GrowBlock(p->text, r.textBlock, r.textRoom, static_cast<size_t>(p->textLength) + 1,
                   static_cast<size_t>(p->textLength) + count + 1))
        return false;
    if (newRun) {
        RichTextRun& run = p->runs[p->runCount++];
        run = RichTextRun{};
        run.format = format;
        run.start = p->textLength;
        d->currentFormat = format;
    }
    std::memcpy(p->text + p->textLength, text, static_cast<size_t>(count));
    // Capitals are stored in the text itself, for small capitals as well, so the original case is
    // not kept.
    if (format.effects & (kEffectCaps | kEffectSmallCaps)) ToUpper(p->text + p->textLength, count, d->codePage);
    p->textLength = static_cast<int16_t>(p->textLength + count);
    p->text[p->textLength] = 0;
    p->runs[p->runCount - 1].length = static_cast<int16_t>(p->runs[p->runCount - 1].length + count);
    return true;
}

bool CompleteParagraph(Reader& r) {
    if (!r.paragraphOpen) return true;
    // Cleared before the layout, so the closing call in RtfParse does not lay the same paragraph
    // out again when this one has failed.
    r.paragraphOpen = false;
    r.textBlock = nullptr;
    r.runBlock = nullptr;
    return FinishParagraph(r.document, OpenParagraph(r.document));
}

// A \par with nothing before it still makes a paragraph, which then holds only its mark. The mark
// is a run of its own, as the mark bit sets its format apart; FinishParagraph later gives it the
// font of the text before it.
bool EndParagraph(Reader& r) {
    if (!r.paragraphOpen && !StartParagraph(r)) return false;
    RichTextCharFormat mark = r.top().chars;
    mark.effects |= kEffectMark;
    return AppendRunText(r, "\n", 1, mark) && CompleteParagraph(r);
}

// ------------------------------------------------------------ tables

bool AddFont(RichTextDocument* d, RichTextFont font) {
    // A full table is no error: further fonts are dropped, and text that uses them falls back to
    // the first font.
    if (d->fontCount >= kMaxTableCount) return true;
    if (std::strcmp(font.face, "Times Roman") == 0) std::strcpy(font.face, "Times New Roman");
    auto* fonts = static_cast<RichTextFont*>(std::realloc(d->fonts, sizeof(RichTextFont) * (d->fontCount + 1u)));
    if (!fonts) return false;
    d->fonts = fonts;
    fonts[d->fontCount++] = font;
    return true;
}

void AppendName(char* name, const RtfToken& t) {
    // A name can arrive in several tokens, so each is added to what is already there. It is cut at
    // 31 bytes to leave room for the zero.
    size_t have = std::strlen(name);
    for (int i = 0; i < t.textLength && have < 31; ++i) name[have++] = t.text[i];
    name[have] = 0;
}

bool SkipGroup(Reader& r);

// The next token of a table. A group that starts with \* (an ignorable
// destination: a face's \panose or \falt, a character or table style, a key
// code) is skipped whole: its text and separators are none of the table's.
bool NextInTable(Reader& r, RtfToken* t) {
    while (r.Next(t)) {
        if (t->kind != RtfTokenKind::GroupStart) return true;
        // Telling the two kinds of group apart takes one more token. For an ordinary group the
        // position is put back, so the caller reads that token itself.
        const int32_t at = r.at;
        RtfToken next;
        if (!r.Next(&next) || next.kind != RtfTokenKind::Symbol || next.symbol != '*') {
            r.at = at;
            return true;
        }
        if (!SkipGroup(r)) return false;
    }
    return false;
}

// Accepts fonts in groups of their own as well as fonts listed one after another: an entry is
// added at its closing brace or when the next \f begins. Semicolons are ignored, so they never get
// into a name. Returns false if the text ends first.
bool ReadFontTable(Reader& r) {
    RichTextFont pending;
    bool hasPending = false;
    int level = 1;
    RtfToken t;
    auto add = [&]() {
        bool ok = !hasPending || AddFont(r.document, pending);
        pending = RichTextFont{};
        hasPending = false;
        return ok;
    };
    while (NextInTable(r, &t)) {
        switch (t.kind) {
        case RtfTokenKind::GroupStart: ++level; break;
        case RtfTokenKind::GroupEnd:
            // The brace that closes an entry, or the table, adds the entry;
            // one of a group inside an entry does not.
            if (--level <= 1 && !add()) return false;
            if (level == 0) {
                r.defaultFont = FontOfNumber(r.document, r.defaultFontNumber);
                // ReadGroup has already dropped the table's own format, so this sets the font of
                // the enclosing group, and the text that follows inherits it.
                r.top().chars.font = r.defaultFont;
                return true;
            }
            break;
        case RtfTokenKind::Word:
            switch (t.word) {
            case "f"_w:
                if (!add()) return false;
                pending.number = ToS16(t.parameter);
                hasPending = true;
                break;
            case "fnil"_w:
            case "ftech"_w: pending.pitchAndFamily = 0; break;
            case "froman"_w: pending.pitchAndFamily = 16; break;
            case "fswiss"_w: pending.pitchAndFamily = 32; break;
            case "fmodern"_w: pending.pitchAndFamily = 48; break;
            case "fscript"_w: pending.pitchAndFamily = 64; break;
            case "fdecor"_w: pending.pitchAndFamily = 80; break;
            default: break;
            }
            break;
        case RtfTokenKind::Text:
        case RtfTokenKind::Symbol:
            if (t.textLength > 0) {
                AppendName(pending.face, t);
                hasPending = true;
            }
            break;
        default: break;
        }
    }
    return false;
}

// Each semicolon ends one entry, numbered from 0 in order. An entry without components, as often
// stands first, comes out as black.
bool ReadColorTable(Reader& r) {
    RichTextDocument* d = r.document;
    uint32_t red = 0, green = 0, blue = 0;
    int32_t entry = 0;
    int level = 1;
    RtfToken t;
    while (NextInTable(r, &t)) {
        switch (t.kind) {
        case RtfTokenKind::GroupStart: ++level; break;
        case RtfTokenKind::GroupEnd:
            if (--level == 0) return true;
            break;
        case RtfTokenKind::Word:
            if (t.word == "red"_w) red = static_cast<uint32_t>(t.parameter) & 0xFF;
            else if (t.word == "green"_w) green = static_cast<uint32_t>(t.parameter) & 0xFF;
            else if (t.word == "blue"_w) blue = static_cast<uint32_t>(t.parameter) & 0xFF;
            break;
        case RtfTokenKind::Separator: {
            // Red is the lowest byte: red 255, green 128 and blue 0 give hexadecimal 0080FF, plus
            // the palette flag.
            const uint32_t value = kPaletteRelative | blue << 16 | green << 8 | red;
            const int16_t number = ToS16(entry);
            int i = 0;
            while (i < d->colourCount && d->colours[i].value != value) ++i;
            if (i < d->colourCount) {
                // A colour already in the table keeps its index and takes the new number. Runs
                // hold indexes, so those from an earlier read keep their colour and the table does
                // not grow for repeats.
                d->colours[i].number = number;
            } else if (d->colourCount < kMaxTableCount) {
                auto* colours = static_cast<RichTextColor*>(
                    std::realloc(d->colours, sizeof(RichTextColor) * (d->colourCount + 1u)));
                if (!colours) return false;
                d->colours = colours;
                colours[d->colourCount++] = RichTextColor{value, number};
            }
            // Counted even when the table is full, so later entries keep their numbers. The cap
            // stops the count from growing without end.
            entry = std::min(entry + 1, int32_t{kMaxTableCount});
            red = green = blue = 0;
            break;
        }
        default: break;
        }
    }
    return false;
}

// Collects words and name text into one style until a semicolon stores it; the next then starts
// from the default format. Here \s gives the style its number, whereas in the body it applies a
// style.
bool ReadStyleSheet(Reader& r) {
    RichTextFormat style = DefaultFormat(r.defaultTab);
    int level = 1;
    RtfToken t;
    while (NextInTable(r, &t)) {
        switch (t.kind) {
        case RtfTokenKind::GroupStart: ++level; break;
        case RtfTokenKind::GroupEnd:
            if (--level == 0) return true;
            break;
        case RtfTokenKind::Word:
            if (t.word == "s"_w) style.style = static_cast<uint32_t>(t.parameter);
            else if (t.word == "sbasedon"_w) style.basedOn = static_cast<uint32_t>(t.parameter);
            else if (t.word == "snext"_w) style.next = static_cast<uint32_t>(t.parameter);
            else ApplyFormatWord(r, style, t);
            break;
        case RtfTokenKind::Separator:
            if (r.styles.size() < static_cast<size_t>(kMaxTableCount)) r.styles.push_back(style);
            style = DefaultFormat(r.defaultTab);
            break;
        case RtfTokenKind::Text:
        case RtfTokenKind::Symbol: AppendName(style.name, t); break;
        default: break;
        }
    }
    return false;
}

// Call it once the group's opening brace has been read; it consumes the closing one. It works on
// tokens, so an escaped brace in the text does not count. Nesting costs only a counter, not
// recursion.
bool SkipGroup(Reader& r) {
    int level = 1;
    RtfToken t;
    while (r.Next(&t)) {
        if (t.kind == RtfTokenKind::GroupStart) ++level;
        else if (t.kind == RtfTokenKind::GroupEnd && --level == 0) return true;
    }
    return false;
}

// \s: the style's fields into the top format.
void ApplyStyle(Reader& r, int32_t number) {
    const RichTextFormat* style = nullptr;
    for (const RichTextFormat& s : r.styles)
        if (s.style == static_cast<uint32_t>(number)) {
            style = &s;
            break;
        }
    // A number without a style leaves the format as it is.
    if (!style) return;
    RichTextFormat& f = r.top();
    // Paragraph settings are always taken over, but a font, size or colour only where the style's
    // effect bits say it was set. The rest keeps the value it had.
    const uint32_t has = style->chars.effects;
    std::memcpy(f.name, style->name, sizeof f.name);
    f.style = style->style;
    f.basedOn = style->basedOn;
    f.next = style->next;
    f.styleWord = style->styleWord;
    f.styleExtra = style->styleExtra;
    f.firstIndent = style->firstIndent;
    f.leftIndent = style->leftIndent;
    f.rightIndent = style->rightIndent;
    f.spaceBefore = style->spaceBefore;
    f.spaceAfter = style->spaceAfter;
    f.lineSpacing = style->lineSpacing;
    f.alignment = style->alignment;
    f.tabs = style->tabs;
    if (has & kEffectFont) f.chars.font = style->chars.font;
    if (has & kEffectSize) f.chars.size = style->chars.size;
    if (has & kEffectTextColour) f.chars.textColour = style->chars.textColour;
    if (has & kEffectBackColour) f.chars.backColour = style->chars.backColour;
    if (has & kEffectOutline) {
        f.chars.outlineWidth = style->chars.outlineWidth;
        f.chars.outlineColour = style->chars.outlineColour;
    }
    if (has & kEffectHatch) f.chars.hatchColour = style->chars.hatchColour;
    // Replaced, not merged: bold that was on before \s goes off unless the style has it.
    f.chars.effects = style->chars.effects;
}

void Pop(Reader& r) {
    // The last format stays even when braces do not match, so top() always has something to
    // return.
    if (r.stack.size() > 1) r.stack.pop_back();
}

// A group read to its end by a table reader or skipped: the group's format is
// gone and its closing brace read.
bool ReadGroup(Reader& r, bool (*read)(Reader&)) {
    // Done before reading, because the table readers change the top format and that must be the
    // enclosing group's. Popping afterwards would lose the default font.
    Pop(r);
    if (!read(r)) return false;
    // The reader has consumed the closing brace, so ReadBody will not see it, and the depth is
    // lowered here.
    --r.depth;
    return true;
}

void SetColourWord(Reader& r, int16_t RichTextCharFormat::*field, uint32_t effect, int32_t number) {
    RichTextCharFormat& c = r.top().chars;
    c.*field = ColourOfNumber(r.document, number);
    // Index 0 means no colour of its own, so \cf0 or an unknown number clears the effect bit and
    // returns the text to the document's colour.
    SetEffect(c.effects, effect, c.*field != 0);
}

// Reads the tokens after "{\rtf" to the end of the document's group.
bool ReadBody(Reader& r) {
    RichTextDocument* d = r.document;
    RtfToken t;
    while (r.depth > 0) {
        // The text ended while groups were still open. What was read so far stays in the document.
        if (!r.Next(&t)) return false;
        switch (t.kind) {
        case RtfTokenKind::GroupStart:
            // Limits how far nested groups can grow the stack, as each level stores a full format.
            if (r.depth >= kMaxOpenGroups) return false;
            r.stack.push_back(r.top());
            ++r.depth;
            break;
        case RtfTokenKind::GroupEnd:
            --r.depth;
            Pop(r);
            break;
        case RtfTokenKind::Separator:
        case RtfTokenKind::Text:
            if (!AppendRunText(r, t.text, t.textLength, r.top().chars)) return false;
            break;
        case RtfTokenKind::Symbol:
            if (t.symbol == '*') {
                // The group's opening brace was handled as a normal group start, so its format is
                // dropped and its remaining tokens are skipped.
                if (!ReadGroup(r, SkipGroup)) return false;
            } else if (!AppendRunText(r, t.text, t.textLength, r.top().chars)) {
                return false;
            }
            break;
        case RtfTokenKind::Word: {
            const int32_t n = t.parameter;
            const char* character = nullptr;
            switch (t.word) {
            case "s"_w: ApplyStyle(r, n); break;
            case "cf"_w: SetColourWord(r, &RichTextCharFormat::textColour, kEffectTextColour, n); break;
            case "cb"_w:
            case "highlight"_w: SetColourWord(r, &RichTextCharFormat::backColour, kEffectBackColour, n); break;
            case "ansi"_w: r.mode = CodePageMode::Ansi; break;
            case "mac"_w: r.mode = CodePageMode::Mac; break;
            case "pc"_w: r.mode = CodePageMode::Pc; break;
            case "pca"_w: r.mode = CodePageMode::Pca; break;
            case "deff"_w: r.defaultFontNumber = n; break;
            // Used by later \pard and tab stops; the tabs already in the current format do not
            // change.
            case "deftab"_w: r.defaultTab = n; break;
            case "paperw"_w: d->paperWidth = n; break;
            case "paperh"_w: d->paperHeight = n; break;
            case "margl"_w: d->marginLeft = n; break;
            case "margr"_w: d->marginRight = n; break;
            case "margt"_w: d->marginTop = n; break;
            case "margb"_w: d->marginBottom = n; break;
            case "trowd"_w: r.inTable = true; break;
            // A cell's right edge becomes a tab stop, and \cell below writes a tab, so the cells
            // of a row line up in columns.
            case "cellx"_w: AddTabStop(r, r.top().tabs, n); break;
            case "par"_w:
                if (!EndParagraph(r)) return false;
                break;
            case "row"_w:
                // Ends the row's paragraph and opens the next at once, which takes over the tab
                // stops in force at this point.
                if ((r.paragraphOpen && !EndParagraph(r)) || !StartParagraph(r)) return false;
                break;
            // A newline inside the paragraph: it lacks the mark bit, so the paragraph stays open.
            case "line"_w: character = "\n"; break;
            case "tab"_w:
            case "cell"_w: character = "\t"; break;
            case "lquote"_w:
            case "rquote"_w: character = "'"; break;
            case "ldblquote"_w:
            case "rdblquote"_w: character = "\""; break;
            case "fonttbl"_w:
                if (!ReadGroup(r, ReadFontTable)) return false;
                break;
            case "colortbl"_w:
                if (!ReadGroup(r, ReadColorTable)) return false;
                break;
            case "stylesheet"_w:
                if (!ReadGroup(r, ReadStyleSheet)) return false;
                break;
            case "info"_w:
            case "footnote"_w:
            case "pict"_w:
            case "object"_w:
                if (!ReadGroup(r, SkipGroup)) return false;
                break;
            // Words that neither switch knows are ignored, and the text after them is read as
            // usual.
            default: ApplyFormatWord(r, r.top(), t); break;
            }
            if (character && !AppendRunText(r, character, 1, r.top().chars)) return false;
            break;
        }
        case RtfTokenKind::End: break;
        }
    }
    return true;
}

bool RtfParse(RichTextDocument* d, const char* text, int32_t length) {
    // Colours of an earlier read stay, since existing runs refer to them by index. A number of -1
    // keeps ColourOfNumber from matching them to this text's numbers.
    for (int i = 0; i < d->colourCount; ++i) d->colours[i].number = -1;
    Reader r{d, text, length};
    r.stack.push_back(DefaultFormat(r.defaultTab));
    RtfToken t;
    if (!r.Next(&t) || t.kind != RtfTokenKind::GroupStart) return false;
    // The second format belongs to the outer group, so closing it leaves the base format on the
    // stack.
    r.stack.push_back(r.top());
    r.depth = 1;
    // The text must start with a group whose first word is \rtf; its version number is not looked
    // at. Reading stops at that group's end, and anything after it is ignored.
    if (!r.Next(&t) || t.kind != RtfTokenKind::Word || t.word != "rtf"_w) return false;
    bool ok = ReadBody(r);
    // What was read stays: an open paragraph is completed without a mark.
    if (!CompleteParagraph(r)) ok = false;
    return ok;
}

// Each line becomes a paragraph. Two lines with an empty one between them give three paragraphs:
// the first two end in a mark, and the last has one only if a break follows it. A final break adds
// no empty paragraph.
bool PlainParse(RichTextDocument* d, const char* text, int32_t length) {
    Reader r{d, text, length};
    r.stack.push_back(DefaultFormat(kDefaultTabWidth));
    const RichTextCharFormat format = r.top().chars;
    std::string line;
    int32_t i = 0;
    while (i < length) {
        line.clear();
        bool broken = false, bad = false;
        while (i < length) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n' || c == '\f' || c == '\r') {
                broken = true;
                ++i;
                // A carriage return followed by a line feed is one break, not two.
                if (c == '\r' && i < length && text[i] == '\n') ++i;
                break;
            }
            if (c != '\t' && c < 32) {
                // A control character stops the reading. The text before it is still added as a
                // paragraph, and the result is failure.
                bad = true;
                break;
            }
            // Bytes past the limit are dropped, but the loop goes on to the line's end, so the
            // rest does not turn into a new paragraph.
            if (line.size() < static_cast<size_t>(kMaxParagraphText)) line.push_back(static_cast<char>(c));
            ++i;
        }
        // The paragraph is started explicitly because AppendRunText does nothing for an empty
        // line.
        if (!StartParagraph(r) || !AppendRunText(r, line.data(), static_cast<int>(line.size()), format)) return false;
        if (broken) {
            RichTextCharFormat mark = format;
            mark.effects |= kEffectMark;
            if (!AppendRunText(r, "\n", 1, mark)) return false;
        }
        if (!CompleteParagraph(r) || bad) return false;
    }
    return true;
}

int Read(RichTextDocument* document, plat::DC* dc, const char* text, int32_t length,
         bool (*parse)(RichTextDocument*, const char*, int32_t)) {
    // Checked before the context is touched, so there is nothing to restore. A null text is
    // accepted when the length is 0.
    if (!document || length < 0 || (!text && length > 0)) return 0;
    SetDcDefaults(document, dc);
    bool ok = false;
    try {
        ok = parse(document, text, length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Done after a failure too, so whatever was read gets a place in the document.
    LayoutSections(document);
    RestoreDc(document);
    return ok ? 1 : 0;
}

} // namespace

// Adds to what the shown section already holds; nothing is cleared first. Returns 1 when the whole
// document group was read and 0 otherwise, in which case the paragraphs read up to then remain.
int ParseRtfIntoDocument(RichTextDocument* document, plat::DC* dc, const char* text, int32_t length) {
    return Read(document, dc, text, length, RtfParse);
}

int ParsePlainTextIntoDocument(RichTextDocument* document, plat::DC* dc, const char* text, int32_t length) {
    return Read(document, dc, text, length, PlainParse);
}

} // namespace quillrtf
