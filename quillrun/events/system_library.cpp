/*
 * Answers the system object's expressions: random numbers, text, trigonometry, paths, colours, the
 * command line and the like. Each routine reads its arguments in order, closes them with Finish
 * (or skips them when it takes none), and then writes one integer, double or string into the
 * current value. InstallSystemLibrary ties the routines to their expression numbers. Number
 * parsing, option lookup and float formatting are separate functions that work without an
 * expression being evaluated.
 */
#include "quillrun/events/system_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string_view>
#include <locale.h>
#include <wctype.h>

#include "platform/window/clipboard.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/expression_arguments.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

// 180 divided by pi. Dividing by it turns degrees into radians, and multiplying turns the inverse
// functions' radians back into degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Expression 58's text holds at most this many characters.
constexpr size_t kFloatTextLength = 63;
const char16_t kEmpty[] = u"";

// The helpers below write to the current value, so they are called after the arguments have been
// read and finished.
void Answer(int32_t i) { SetInteger(CurrentValue(), i); }
void AnswerDouble(double d) { SetDouble(CurrentValue(), d); }

// Widens byte by byte, which is right for ASCII alone; the callers pass formatted numbers.
void AnswerAscii(std::string_view text) { AnswerStringCopy(std::u16string(text.begin(), text.end())); }

// A routine without arguments passes over any it was given.
void NoArguments() { SkipOperandArguments(); }

// A null string is read as an empty one, so the routines need no null check of their own.
std::u16string_view Text(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// --- numbers ---

// The degrees brought into 0 <= x < 360 when outside.
double Degrees(double x) {
    if (x < 0 || x >= 360) {
        // fmod keeps the sign of its argument, so a negative angle needs one more turn: -30 stays
        // -30 and becomes 330, while 725 becomes 5.
        x = std::fmod(x, 360.0);
        if (x < 0) x += 360.0;
    }
    return x;
}

// Shared body of the one-argument functions. The answer is a double even when the argument was an
// integer.
template <typename F> void AnswerOfDouble(F&& f) {
    ExpressionArguments arguments;
    const double d = arguments.NextDouble();
    arguments.Finish();
    AnswerDouble(f(d));
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// 99 stands above both bases in use, so the parser's test against the base also stops at the
// terminating zero.
int32_t DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

// The C locale for case mapping when the application has none of its own.
locale_t CLocale() {
    // Made once and kept for the life of the program.
    static locale_t c = newlocale(LC_CTYPE_MASK, "C", locale_t{});
    return c;
}

// The application's locale is used only when it is marked as made and is not null.
locale_t CaseLocale() {
    const ApplicationRecord* app = CurrentApplication();
    if (app && app->localeMade && app->locale) return app->locale;
    return CLocale();
}

template <typename Map> void AnswerMapped(Map&& map) {
    ExpressionArguments arguments;
    // A copy, because the mapping below writes into the text.
    std::u16string text(Text(arguments.NextString()));
    arguments.Finish();
    const locale_t locale = CaseLocale();
    for (char16_t& c : text) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;   // each unit alone: a surrogate stays
        // One unit maps to one unit, so the length never changes; a letter whose other case needs
        // two letters cannot grow.
        c = static_cast<char16_t>(map(static_cast<wint_t>(c), locale));
    }
    AnswerStringCopy(text);
}

// Two numbers, a double when either is one.
template <typename Pick> void AnswerOfPair(Pick&& pick) {
    ExpressionArguments arguments;
    const ValueRecord a = arguments.Next();
    const ValueRecord b = arguments.Next();
    arguments.Finish();
    // The pick function is called with two doubles or two integers, so it must accept both. The
    // pair 3 and 2.5 is compared as doubles, the pair 3 and 2 as integers with an integer answer.
    if (a.type == kValueDouble || b.type == kValueDouble)
        return AnswerDouble(pick(ValueToDouble(&a), ValueToDouble(&b)));
    Answer(pick(ValueToInt(&a), ValueToInt(&b)));
}

// The value of a number whose span (sign, digits, point, exponent) is out
// of the range of a double: its decimal magnitude (where its first digit
// other than 0 stands, moved by the exponent) tells too large from too small.
double OutOfRange(std::string_view span) {
    // Traced for "1e400": one integer digit gives magnitude 0, plus 400 is not negative, so the
    // answer is infinity. For "0.001e-400" the two zeros after the point give magnitude -3, the
    // sum is -403, and the answer is 0.
    const bool negative = !span.empty() && span.front() == '-';
    int64_t integerDigits = 0;    // from the first digit other than 0 to the point
    int64_t fractionZeros = 0;    // after the point, before the first digit other than 0
    bool found = false, point = false;
    size_t at = negative ? 1 : 0;
    for (; at < span.size() && span[at] != 'e' && span[at] != 'E'; ++at) {
        const char c = span[at];
        if (c == '.') {
            point = true;
        } else if (!point) {
            // Leading zeros are passed over, but once another digit is found every digit counts:
            // "00120" has 3.
            if (found || c != '0') {
                found = true;
                ++integerDigits;
            }
        } else if (!found) {
            if (c == '0')
                ++fractionZeros;
            else
                found = true;
        }
    }
    // The power of ten of the first digit other than 0: "120" gives 2 and "0.05" gives -2.
    const int64_t magnitude = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
    int64_t exponent = 0;
    if (at < span.size()) {
        ++at;
        bool below = false;
        if (at < span.size() && (span[at] == '+' || span[at] == '-')) below = span[at++] == '-';
        // The cap keeps a very long exponent from overflowing: ten times the limit still fits in
        // 64 bits.
        constexpr int64_t kLimit = int64_t{1} << 40;
        for (; at < span.size() && span[at] >= '0' && span[at] <= '9'; ++at)
            exponent = std::min(exponent * 10 + (span[at] - '0'), kLimit);
        if (below) exponent = -exponent;
    }
    // The sign of the sum is enough because the callers pass only numbers a double cannot hold,
    // which are either huge or tiny, never near 1.
    const double value = found && magnitude + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

} // namespace

// --- number parsing ---

void ParseNumber(const char16_t* text, ValueRecord* out) {
    // Set first, so the early returns below leave integer 0.
    SetInteger(out, 0);
    if (!text) return;
    while (*text == u' ') ++text;
    // Only a minus or a digit can open a number: "+5" and ".5" both give 0.
    if (*text != u'-' && !IsDigit(*text)) return;
    // The prefix must come first, without a sign. "-0x10" goes on to the decimal path, stops at
    // the x and gives 0.
    if (text[0] == u'0' && (text[1] == u'b' || text[1] == u'B' || text[1] == u'x' || text[1] == u'X')) {
        const int32_t base = (text[1] == u'b' || text[1] == u'B') ? 2 : 16;
        // Unsigned, so that long input wraps instead of overflowing: 0xFFFFFFFF becomes -1, and
        // 0x100000005 becomes 5. A bare "0x" gives 0.
        uint32_t value = 0;
        for (const char16_t* at = text + 2; DigitValue(*at) < base; ++at)
            value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(*at));
        SetInteger(out, static_cast<int32_t>(value));
        return;
    }
    // The span: a leading '-', digits, points, one exponent letter and, after
    // it, signs. It is converted in the C locale's form, D read as E.
    std::string span;
    const char16_t* at = text;
    if (*at == u'-') span.push_back(static_cast<char>(*at++));
    bool point = false, exponent = false;
    for (;; ++at) {
        const char16_t c = *at;
        if (IsDigit(c)) {
            span.push_back(static_cast<char>(c));
        } else if (c == u'.') {
            // Further points are collected too, but the conversion stops at the second one:
            // "1.2.3" gives 1.2.
            point = true;
            span.push_back('.');
        } else if (c == u'E' || c == u'e' || c == u'D' || c == u'd') {
            // The letter counts even when no digits follow it: "5days" collects "5e", converts the
            // 5 and, because the exponent flag is set, answers a double. A second such letter ends
            // the number.
            if (exponent) break;
            exponent = true;
            span.push_back('e');
        } else if (exponent && (c == u'+' || c == u'-')) {
            span.push_back(static_cast<char>(c));
        } else {
            break;
        }
    }
    double d = 0;
    const char* first = span.data();
    const char* last = span.data() + span.size();
    // from_chars takes no '+' and reads no locale. A number out of range is
    // what the C library's conversion makes of it: an infinity when too
    // large, a zero when too small (signed).
    const std::from_chars_result r = std::from_chars(first, last, d, std::chars_format::general);
    // On this error r.ptr stands after the number that was recognised, so OutOfRange is given just
    // that part and not the leftover characters.
    if (r.ec == std::errc::result_out_of_range)
        d = OutOfRange(std::string_view(first, static_cast<size_t>(r.ptr - first)));
    else if (r.ec != std::errc{})
        d = 0;
    // Only plain whole digits stay an integer. "7" is an integer, "7.0" and "7e0" are doubles, and
    // so is "2147483647", which lies just past the limit used here.
    if (!point && !exponent && d == std::trunc(d) && d >= -2147483646.0 && d <= 2147483646.0) {
        SetInteger(out, static_cast<int32_t>(d));
        return;
    }
    SetDouble(out, d);
}

// --- the command line ---

std::u16string CommandLineOption(std::u16string_view line, std::u16string_view name) {
    // For the line "game.exe /size640 -fs" the name "size" gives "640", "FS" gives the word
    // "empty" because the option has no value, and "zoom" gives an empty string. An empty name
    // gives the first argument, here "/size640".
    const size_t n = line.size();
    size_t i = 0;
    // The program's name: a quoted first token through its closing quote, else up to the first space.
    if (n > 0 && line[0] == u'"') {
        // A quote that is never closed takes in the rest of the line.
        const size_t close = line.find(u'"', 1);
        i = close == std::u16string_view::npos ? n : close + 1;
    } else {
        const size_t space = line.find(u' ');
        i = space == std::u16string_view::npos ? n : space;
    }
    while (i < n && line[i] == u' ') ++i;
    if (name.empty()) {
        size_t end = i;
        // The quotes stay in the result here, unlike those around an option's value further down.
        if (end < n && line[end] == u'"') {
            const size_t close = line.find(u'"', end + 1);
            end = close == std::u16string_view::npos ? n : close + 1;
        } else {
            while (end < n && line[end] != u' ') ++end;
        }
        return std::u16string(line.substr(i, end - i));
    }
    // Folds only a to z, so other letters must match exactly.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    while (i < n) {
        const char16_t c = line[i];
        // Quoted text is passed over whole, so a slash or dash in a quoted path does not open an
        // option.
        if (c == u'"') {
            const size_t close = line.find(u'"', i + 1);
            i = close == std::u16string_view::npos ? n : close + 1;
            continue;
        }
        if (c == u'/' || c == u'-') {
            size_t k = 0;
            while (k < name.size() && i + 1 + k < n && upper(line[i + 1 + k]) == upper(name[k])) ++k;
            // The name needs only to begin the option, and the rest becomes its value: asked for
            // "s", "/size640" gives "ize640". The first match from the left wins.
            if (k == name.size()) {
                const size_t at = i + 1 + k;
                if (at >= n || line[at] == u' ') return u"empty";
                if (line[at] == u'"') {
                    const size_t close = line.find(u'"', at + 1);
                    // Returns what stands between the quotes, spaces included: -n"a b" gives a b
                    // for the name n.
                    return std::u16string(line.substr(at + 1, (close == std::u16string_view::npos ? n : close) - at - 1));
                }
                const size_t space = line.find(u' ', at);
                return std::u16string(line.substr(at, (space == std::u16string_view::npos ? n : space) - at));
            }
        }
        ++i;
    }
    return u"";
}

std::string FloatToText(double value, int32_t significant, int32_t decimals) {
    std::string text;
    // The decimals come before the significant digits in this call, the reverse of this function's
    // own parameters.
    DoubleToFixedText(decimals, &text, significant, value);
    if (text.size() > kFloatTextLength) text.resize(kFloatTextLength);
    return text;
}

// --- the routines ---

void ExpRandom() {
    ExpressionArguments arguments;
    const int32_t n = arguments.NextInt();
    arguments.Finish();
    Answer(RandomBelowInternal(n));
}

// A string passes through, an integer is written in full, and a double gets at most six
// significant digits without trailing zeros: 2.50 gives "2.5" and 1234567.0 gives "1.23457e+06".
void ExpStr() {
    ExpressionArguments arguments;
    const ValueRecord v = arguments.Next();
    arguments.Finish();
    if (v.type == kValuePointer) return SetString(CurrentValue(), GetValueString(&v));
    char buffer[64];
    std::to_chars_result r;
    if (v.type == kValueDouble)
        r = std::to_chars(buffer, buffer + sizeof buffer, v.real, std::chars_format::general, 6);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, v.integer);
    AnswerAscii(r.ec == std::errc{} ? std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)) : "");
}

void ExpVal() {
    ExpressionArguments arguments;
    const char16_t* text = arguments.NextString();
    arguments.Finish();
    ParseNumber(text, CurrentValue());
}

namespace {
void AnswerPathPart(int32_t part) {
    NoArguments();
    // Zeroed, so that a path part left unwritten reads as an empty string.
    char16_t buffer[kPathPartCapacity] = {};
    GetApplicationPathPart(part, buffer);
    AnswerStringCopy(buffer);
}
} // namespace

void ExpAppDrive() { AnswerPathPart(1); }
void ExpAppDirectory() { AnswerPathPart(2); }
void ExpAppPath() { AnswerPathPart(3); }
void ExpAppFileName() { AnswerPathPart(4); }
void ExpAppFullPath() { AnswerPathPart(5); }

void ExpSin() {
    AnswerOfDouble([](double d) {
        const double x = Degrees(d);
        // The sine of pi as a double is about 1.2e-16, not 0, so the half turn is answered
        // exactly. Since Degrees runs first, -180 and 540 are covered as well.
        return x == 180.0 ? 0.0 : std::sin(x / kDegreesPerRadian);
    });
}
void ExpCos() {
    AnswerOfDouble([](double d) {
        const double x = Degrees(d);
        // The same correction for the quarter turns; -90 arrives here as 270.
        return x == 90.0 || x == 270.0 ? 0.0 : std::cos(x / kDegreesPerRadian);
    });
}
void ExpTan() {
    AnswerOfDouble([](double d) { return std::tan(Degrees(d) / kDegreesPerRadian); });
}
void ExpSqr() {
    AnswerOfDouble([](double d) { return std::sqrt(d); });
}
// Base 10; ExpLn is the natural logarithm.
void ExpLog() {
    AnswerOfDouble([](double d) { return std::log10(d); });
}
void ExpLn() {
    AnswerOfDouble([](double d) { return std::log(d); });
}
void ExpExp() {
    AnswerOfDouble([](double d) { return std::exp(d); });
}
void ExpAbs() {
    AnswerOfDouble([](double d) { return std::fabs(d); });
}
void ExpCeil() {
    AnswerOfDouble([](double d) { return std::ceil(d); });
}
void ExpFloor() {
    AnswerOfDouble([](double d) { return std::floor(d); });
}
// The answer is in degrees, 90 for an argument of 0. An argument outside -1 to 1 gives a NaN, as
// for ExpASin.
void ExpACos() {
    AnswerOfDouble([](double d) { return std::acos(d) * kDegreesPerRadian; });
}
void ExpASin() {
    AnswerOfDouble([](double d) { return std::asin(d) * kDegreesPerRadian; });
}
void ExpATan() {
    AnswerOfDouble([](double d) { return std::atan(d) * kDegreesPerRadian; });
}
void ExpATan2() {
    ExpressionArguments arguments;
    // The vertical part comes first. Having both signs lets the answer cover the whole circle: y 1
    // and x -1 give 135, where ExpATan of their quotient would give -45.
    const double y = arguments.NextDouble();
    const double x = arguments.NextDouble();
    arguments.Finish();
    AnswerDouble(std::atan2(y, x) * kDegreesPerRadian);
}

void ExpHex() {
    ExpressionArguments arguments;
    // The 32-bit value, whatever the width of a long.
    const auto n = static_cast<uint32_t>(arguments.NextInt());
    arguments.Finish();
    char buffer[16] = "0x";
    const std::to_chars_result r = std::to_chars(buffer + 2, buffer + sizeof buffer, n, 16);
    // Starts after the prefix, so the digits become capitals while the x stays small: 255 gives
    // "0xFF" and -1 gives "0xFFFFFFFF".
    for (char* c = buffer + 2; c < r.ptr; ++c)
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 32);
    AnswerAscii(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

void ExpBin() {
    ExpressionArguments arguments;
    const auto n = static_cast<uint32_t>(arguments.NextInt());
    arguments.Finish();
    // Room for the prefix and 32 digits. No leading zeros are written: 5 gives "0b101".
    char buffer[40] = "0b";
    const std::to_chars_result r = std::to_chars(buffer + 2, buffer + sizeof buffer, n, 2);
    AnswerAscii(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

void ExpLeft() {
    ExpressionArguments arguments;
    const std::u16string_view s = Text(arguments.NextString());
    const int32_t n = arguments.NextInt();
    arguments.Finish();
    if (n < 1) return AnswerStringCopy(u"");
    // A count beyond the text gives the whole text.
    AnswerStringCopy(s.substr(0, std::min<size_t>(static_cast<size_t>(n), s.size())));
}

void ExpRight() {
    ExpressionArguments arguments;
    const std::u16string_view s = Text(arguments.NextString());
    const int32_t n = arguments.NextInt();
    arguments.Finish();
    if (n <= 0) return AnswerStringCopy(u"");
    // Limiting the count first keeps the subtraction below from going under zero. For "abcdef" and
    // 2 the cut starts at 4 and gives "ef".
    const size_t keep = std::min<size_t>(static_cast<size_t>(n), s.size());
    AnswerStringCopy(s.substr(s.size() - keep));
}

void ExpMid() {
    ExpressionArguments arguments;
    const std::u16string_view s = Text(arguments.NextString());
    const int64_t start = std::max(arguments.NextInt(), 0);
    int64_t count = arguments.NextInt();
    arguments.Finish();
    // Cuts the count to what is left after the start: "abcdef" from 4 for 10 gives 2 units, "ef".
    // A start past the end makes the count negative, and the next line returns before substr could
    // throw.
    count = std::min<int64_t>(count, static_cast<int64_t>(s.size()) - start);
    if (count < 1) return AnswerStringCopy(u"");
    AnswerStringCopy(s.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

void ExpLen() {
    ExpressionArguments arguments;
    const std::u16string_view s = Text(arguments.NextString());
    arguments.Finish();
    // Counts UTF-16 units, so a character stored as a surrogate pair counts as two.
    Answer(static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX)));
}

// Serves several expression numbers, which all answer 0 whatever arguments they were given.
void ExpZero() {
    NoArguments();
    Answer(0);
}

void ExpInt() {
    ExpressionArguments arguments;
    const ValueRecord v = arguments.Next();
    arguments.Finish();
    Answer(ValueToInt(&v));
}

// Flips every bit and is not a logical not: 0 gives -1 and 5 gives -6.
void ExpNot() {
    ExpressionArguments arguments;
    const int32_t n = arguments.NextInt();
    arguments.Finish();
    Answer(~n);
}

void ExpDroppedFileCount() {
    NoArguments();
    const RunHeader* rh = CurrentRunHeader();
    Answer(rh ? rh->droppedCount : 0);
}

void ExpDroppedFileName() {
    ExpressionArguments arguments;
    const int32_t n = arguments.NextInt();
    arguments.Finish();
    const RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->droppedNames || n < 0 || n >= rh->droppedCount) return AnswerStringCopy(u"");
    const char16_t* at = rh->droppedNames;
    // The names lie one after another, each with its own terminating zero, so reaching name n
    // means stepping over the n before it. The range check above keeps the walk inside the list.
    for (int32_t i = 0; i < n; ++i) at += std::char_traits<char16_t>::length(at) + 1;
    AnswerStringCopy(at);
}

void ExpCommandLine() {
    NoArguments();
    AnswerStringCopy(Switches().commandLine);
}

void ExpCommandLineOption() {
    ExpressionArguments arguments;
    const std::u16string_view name = Text(arguments.NextString());
    const std::u16string copy(name);
    arguments.Finish();
    AnswerStringCopy(CommandLineOption(Switches().commandLine, copy));
}

// Equal values answer the first argument, in ExpMax too.
void ExpMin() {
    AnswerOfPair([](auto a, auto b) { return b < a ? b : a; });
}
void ExpMax() {
    AnswerOfPair([](auto a, auto b) { return a < b ? b : a; });
}

void ExpRGB() {
    ExpressionArguments arguments;
    // Red takes the lowest byte, then green, then blue: 255, 128, 0 gives 33023. Only the low
    // eight bits of each part are kept, so 256 counts as 0.
    const uint32_t r = static_cast<uint32_t>(arguments.NextInt()) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(arguments.NextInt()) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(arguments.NextInt()) & 0xFF;
    arguments.Finish();
    Answer(static_cast<int32_t>(r | g << 8 | b << 16));
}

namespace {
// The inverse of ExpRGB. From 33023 a shift of 8 leaves 128, the green part. The unsigned type
// makes the shift bring in zeros for negative colours.
void AnswerColourPart(int shift) {
    ExpressionArguments arguments;
    const auto colour = static_cast<uint32_t>(arguments.NextInt());
    arguments.Finish();
    Answer(static_cast<int32_t>((colour >> shift) & 0xFF));
}
} // namespace
void ExpGetRed() { AnswerColourPart(0); }
void ExpGetGreen() { AnswerColourPart(8); }
void ExpGetBlue() { AnswerColourPart(16); }

void ExpNewLine() {
    NoArguments();
    SetString(CurrentValue(), u"\r\n");
}

void ExpRound() {
    ExpressionArguments arguments;
    const ValueRecord v = arguments.Next();
    arguments.Finish();
    // Anything but a double is converted to an integer without rounding.
    if (v.type != kValueDouble) return Answer(ValueToInt(&v));
    const double whole = std::trunc(v.real);
    const double fraction = v.real - whole;
    int32_t i = DoubleToInt(whole);
    // Halves go upward on both sides of 0: 2.5 gives 3, -2.5 gives -2 and -2.6 gives -3. The step
    // is made in unsigned arithmetic, so at the ends of the range it wraps instead of overflowing.
    if (fraction >= 0.5) i = static_cast<int32_t>(static_cast<uint32_t>(i) + 1u);
    else if (fraction < -0.5) i = static_cast<int32_t>(static_cast<uint32_t>(i) - 1u);
    Answer(i);
}

void ExpLower() {
    AnswerMapped([](wint_t c, locale_t l) { return towlower_l(c, l); });
}
void ExpUpper() {
    AnswerMapped([](wint_t c, locale_t l) { return towupper_l(c, l); });
}

void ExpFind() {
    ExpressionArguments arguments;
    const std::u16string s(Text(arguments.NextString()));
    const std::u16string sub(Text(arguments.NextString()));
    // Positions count from 0, and a negative start means 0. Looking for "bc" in "abcabc" from 2
    // gives 4.
    const int64_t start = std::max(arguments.NextInt(), 0);
    arguments.Finish();
    // A start at or past the end finds nothing, so an empty text gives -1 even for an empty search
    // string.
    if (start >= static_cast<int64_t>(s.size())) return Answer(-1);
    const size_t at = s.find(sub, static_cast<size_t>(start));
    Answer(at == std::u16string::npos ? -1 : static_cast<int32_t>(at));
}

void ExpReverseFind() {
    ExpressionArguments arguments;
    const std::u16string s(Text(arguments.NextString()));
    const std::u16string sub(Text(arguments.NextString()));
    const int32_t limit = arguments.NextInt();
    arguments.Finish();
    if (limit < 0) return Answer(-1);
    const size_t last = std::min<size_t>(static_cast<size_t>(limit), s.size());
    // The limit bounds where a match may begin, not where it ends: "bc" in "abcabc" with limit 3
    // gives 1, and with limit 4 gives 4.
    const size_t at = s.rfind(sub, last);
    Answer(at == std::u16string::npos ? -1 : static_cast<int32_t>(at));
}

void ExpClipboardText() {
    NoArguments();
    std::u16string text;
    // The call's result is not looked at; the text begins empty, so if nothing is written the
    // answer is an empty string.
    plat::GetClipboardText(&text);
    AnswerStringCopy(text);
}

void ExpEmbeddedFilePath() {
    ExpressionArguments arguments;
    const std::u16string name(Text(arguments.NextString()));
    arguments.Finish();
    const EmbeddedFile* file = FindEmbeddedFile(name.c_str());
    // A name that is not embedded, or whose file has no extracted path, is answered unchanged, so
    // it can still be used as an ordinary path.
    AnswerStringCopy(file && file->extractedPath ? Text(file->extractedPath) : std::u16string_view(name));
}

void ExpFloatToString() {
    ExpressionArguments arguments;
    const double value = arguments.NextDouble();
    const int32_t significant = arguments.NextInt();
    const int32_t decimals = arguments.NextInt();
    arguments.Finish();
    AnswerAscii(FloatToText(value, significant, decimals));
}

void ExpEmptyString() {
    NoArguments();
    SetString(CurrentValue(), kEmpty);
}

void ExpPlatformName() {
    NoArguments();
    // Stored programs test the name; it stays the one they were written for.
    SetString(CurrentValue(), u"Windows");
}

// The numbers are what SetRoutine files each routine under, so a row's number must not change when
// routines are added or reordered. Numbers without a row, such as 2, 3, 23 and 46, are not set
// here.
void InstallSystemLibrary() {
    struct Row {
        int16_t number;
        ExpressionRoutine routine;
    };
    static constexpr Row kRows[] = {
        {1, ExpRandom},          {4, ExpStr},
        {5, ExpVal},             {6, ExpAppDrive},
        {7, ExpAppDirectory},    {8, ExpAppPath},
        {9, ExpAppFileName},     {10, ExpSin},
        {11, ExpCos},            {12, ExpTan},
        {13, ExpSqr},            {14, ExpLog},
        {15, ExpLn},             {16, ExpHex},
        {17, ExpBin},            {18, ExpExp},
        {19, ExpLeft},           {20, ExpRight},
        {21, ExpMid},            {22, ExpLen},
        {25, ExpZero},           {26, ExpZero},
        {27, ExpZero},           {28, ExpInt},
        {29, ExpAbs},            {30, ExpCeil},
        {31, ExpFloor},          {32, ExpACos},
        {33, ExpASin},           {34, ExpATan},
        {35, ExpNot},            {36, ExpDroppedFileCount},
        {37, ExpDroppedFileName}, {38, ExpCommandLine},
        {39, ExpCommandLineOption}, {40, ExpMin},
        {41, ExpMax},            {42, ExpRGB},
        {43, ExpGetRed},         {44, ExpGetGreen},
        {45, ExpGetBlue},        {47, ExpNewLine},
        {48, ExpRound},          {51, ExpLower},
        {52, ExpUpper},          {53, ExpFind},
        {54, ExpReverseFind},    {55, ExpClipboardText},
        {56, ExpAppFullPath},    {57, ExpEmbeddedFilePath},
        {58, ExpFloatToString},  {59, ExpATan2},
        {60, ExpZero},           {61, ExpEmptyString},
        {67, ExpPlatformName},
    };
    for (const Row& row : kRows) SetRoutine(kTypeSystem, row.number, row.routine);
}

} // namespace quillrun
