#include "quillrun/app/pack/command_line.h"

#include "platform/base/utf.h"

namespace quillrun {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// A reader over the command line that answers 0 past its end, as the
// terminated text the options were designed for.
class Cursor {
public:
    explicit Cursor(std::u16string_view text) : text_(text) {}

    char16_t At(size_t i) const { return i < text_.size() ? text_[i] : u'\0'; }
    char16_t UpperAt(size_t i) const { return Upper(At(i)); }
    size_t SkipBlanks(size_t i) const {
        while (i < text_.size() && IsBlank(text_[i])) ++i;
        return i;
    }
    bool IsOptionStart(size_t i) const { return At(i) == u'-' || At(i) == u'/'; }
    // True when the upper-cased text from i spells `word` (upper case).
    bool Spells(size_t i, std::u16string_view word) const {
        for (size_t k = 0; k < word.size(); ++k)
            if (UpperAt(i + k) != word[k]) return false;
        return true;
    }
    size_t size() const { return text_.size(); }

private:
    std::u16string_view text_;
};

bool IsOverrideDepth(char16_t c) { return c == u'3' || c == u'4' || c == u'6' || c == u'7' || c == u'8'; }

// One option at i (its '-' or '/'); answers where the option's own text ends.
// -F is read by the caller.
size_t ReadOption(const Cursor& in, size_t i, CommandLineSwitches& s) {
    const char16_t letter = in.UpperAt(i + 1);
    const char16_t second = in.At(i + 2); // compared as written
    const size_t rest = i + 3;            // compared in upper case
    switch (letter) {
    case u'D':
        if (second == u'3' && in.UpperAt(rest) == u'D') {
            s.displayOverride = 1;
            s.displayOverrideMode = 0x10;
            if (in.At(rest + 1) == u'8') s.displayOverrideMode |= 0x80;
        } else if (second == u'I' && in.UpperAt(rest) == u'B') {
            s.displayOverride = 1;
            s.displayOverrideMode = 0;
            if (IsOverrideDepth(in.At(rest + 1))) s.displayOverrideMode = static_cast<uint16_t>(in.At(rest + 1) - u'0');
        } else if (second == u'E' && in.Spells(rest, u"BUG")) {
            s.debugTitle = 1;
        }
        return i + 1;
    case u'M':
        if (second == u'I' && in.UpperAt(rest) == u'S') {
            if (in.At(rest + 1) == u'0' || in.At(rest + 1) == u'1') {
                s.catchUpGiven = 1;
                s.catchUpOn = in.At(rest + 1) == u'1';
            }
        } else if (second == u'A' && in.UpperAt(rest) == u'C') {
            s.keepRunningWhileMoved = 1;
        }
        return i + 1;
    case u'N':
        if (second == u'O') {
            auto named = [&](std::u16string_view word) { return in.Spells(rest, word) && IsTokenEnd(in.At(rest + word.size())); };
            if (named(u"F")) s.neverFullScreen = 1;
            else if (named(u"K")) s.ignoreAspectRatio = 1;
            else if (named(u"C")) s.imageFlagsWithout80 = 1;
            else if (named(u"DS")) s.samplesWithoutFlag100 = 1;
            else if (named(u"X")) s.closeDoesNotExit = 1;
        }
        return i + 1;
    case u'R':
        s.errorBoxes = second == u'0' ? 0 : 1;
        return i + 1;
    case u'V':
        if (second == u'S' && in.Spells(rest, u"YNC")) s.verticalBlankWait = 1;
        return i + 1;
    default:
        // An option of a meaning of its own (-S among them): its letter.
        return letter ? i + 2 : i + 1;
    }
}

bool IsKnownOption(char16_t letter) {
    return letter == u'D' || letter == u'M' || letter == u'N' || letter == u'R' || letter == u'V';
}

// What a word read as options holds.
struct OptionWord {
    bool options = false; // false: a blank lies outside every value, and the word is a value
    bool file = false;    // it ends with -F, whose file is `name` (the rest of the word)
    std::u16string_view name;
    bool takesNext = false; // it ends with an option of a meaning of its own that ends the word
};

// Reads the options of a word from its start: `option` reads the option at i
// and answers where its own text ends. A value an option takes in its own word
// runs to the word's end, blanks included: -F's file (the rest of the word,
// whatever it holds), and the argument of an option of a meaning of its own
// that begins right after its letter and holds a blank ("-Z\"a b\"" as a shell
// hands it on: "-Za b"). A blank anywhere else makes the word a value.
template <class Option>
OptionWord ReadOptionWord(std::u16string_view word, Option option) {
    OptionWord read;
    Cursor in(word);
    for (size_t i = 0; in.IsOptionStart(i);) {
        const char16_t letter = in.UpperAt(i + 1);
        if (letter == u'F') {
            read.options = read.file = true;
            read.name = word.substr(i + 2);
            return read;
        }
        const size_t end = option(in, i);
        if (!IsKnownOption(letter)) {
            read.takesNext = end >= word.size();
            if (end < word.size() && !IsBlank(word[end]) && word.find_first_of(u" \t", end) != std::u16string_view::npos) {
                read.options = true;
                return read;
            }
        }
        // To the next option, which follows without a blank.
        i = end;
        while (i < word.size() && !IsBlank(word[i]) && !in.IsOptionStart(i)) ++i;
        if (i < word.size()) {
            if (IsBlank(word[i])) return read;
            read.takesNext = false;
        }
    }
    read.options = true;
    return read;
}

// A word that holds options: it begins with '-', and a blank in it lies in a
// value that runs to its end.
bool IsOptionWord(std::u16string_view word) {
    CommandLineSwitches ignored;
    return !word.empty() && word[0] == u'-' &&
           ReadOptionWord(word, [&](const Cursor& in, size_t i) { return ReadOption(in, i, ignored); }).options;
}

} // namespace

CommandLineSwitches& Switches() {
    static CommandLineSwitches switches;
    return switches;
}

bool IsTokenEnd(char16_t c) { return c == u'\0' || IsBlank(c); }

size_t ReadArgumentToken(std::u16string_view text, size_t pos, std::u16string& token) {
    Cursor in(text);
    token.clear();
    size_t i = in.SkipBlanks(pos);
    bool quoted = in.At(i) == u'"';
    if (quoted) ++i;
    while (i < text.size() && (quoted ? text[i] != u'"' : !IsBlank(text[i]))) {
        if (token.size() < kMaxArgumentToken) token.push_back(text[i]);
        ++i;
    }
    if (quoted && i < text.size()) ++i; // the closing quote
    return i;
}

std::vector<std::u16string> ArgumentWords(int argc, const char* const* argv) {
    std::vector<std::u16string> words;
    for (int k = 1; k < argc; ++k) words.push_back(plat::NameToUtf16(argv[k] ? argv[k] : ""));
    return words;
}

namespace {

// Walks the option words of the arguments: `option` is called with each
// option's word and place and answers where its own text ends. -F and its file
// (the rest of its word, else the next word whole) go to `file` and end their
// word. An option of a meaning of its own that ends its word takes the next
// value as its argument, which is skipped.
template <class Option, class File>
void WalkOptions(std::span<const std::u16string> words, Option option, File file) {
    for (size_t w = 0; w < words.size() && IsOptionWord(words[w]); ++w) {
        const OptionWord read = ReadOptionWord(words[w], option);
        if (read.file) {
            std::u16string_view name = read.name;
            if (name.empty() && w + 1 < words.size()) name = words[++w];
            file(name);
        } else if (read.takesNext && w + 1 < words.size() && !IsOptionWord(words[w + 1])) {
            ++w;
        }
    }
}

} // namespace

void ParseCommandLine(std::span<const std::u16string> words, CommandLineSwitches& switches) {
    switches.errorBoxes = 1;
    WalkOptions(
        words, [&](const Cursor& in, size_t i) { return ReadOption(in, i, switches); }, [](std::u16string_view) {});
    ParseFileOption(words, switches);
}

void ParseFileOption(std::span<const std::u16string> words, CommandLineSwitches& switches) {
    // The other options are passed over: their own text is their letter at
    // least (-S among them: nothing to do).
    CommandLineSwitches ignored;
    WalkOptions(
        words, [&](const Cursor& in, size_t i) { return ReadOption(in, i, ignored); },
        [&](std::u16string_view name) {
            if (!name.empty()) switches.applicationFile = name;
        });
}

bool VerticalBlankWait(const CommandLineSwitches& switches, uint32_t packRunOptions) {
    return switches.verticalBlankWait || (packRunOptions & 1);
}

std::u16string JoinCommandLine(int argc, const char* const* argv) {
    std::u16string line;
    for (int k = 0; k < argc; ++k) {
        std::u16string arg = plat::NameToUtf16(argv[k] ? argv[k] : "");
        bool quote = k == 0 || arg.empty() || arg[0] != u'-' || arg.find_first_of(u" \t") != std::u16string::npos;
        if (k) line += u' ';
        if (quote) line += u'"';
        line += arg;
        if (quote) line += u'"';
    }
    return line;
}

} // namespace quillrun
