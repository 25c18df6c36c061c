// The system object's expression library on a run header of its own
// (engine_fixture.h): each case an infix expression of the writer's names.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <limits>
#include <string>

#include "quillrun/app/pack/command_line.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/system_library.h"
#include "tests/run/events/engine_fixture.h"

namespace {

using quillrun::ValueRecord;

// An expected result. Only the field that type selects is compared by ExpectValue; the other two
// keep their defaults and are ignored.
struct Want {
    uint32_t type;
    int32_t integer = 0;
    double real = 0;
    std::u16string text;
};
Want Int(int32_t i) { return {quillrun::kValueInteger, i, 0, {}}; }
Want Dbl(double d) { return {quillrun::kValueDouble, 0, d, {}}; }
Want Text(std::u16string s) { return {quillrun::kValuePointer, 0, 0, std::move(s)}; }

// Text for failure messages. Each UTF-16 unit is narrowed to one char, so only ASCII reads
// correctly, and a null string pointer prints as an empty string.
std::string Shown(const ValueRecord& v) {
    switch (v.type) {
    case quillrun::kValueInteger: return "integer " + std::to_string(v.integer);
    case quillrun::kValueDouble: return "double " + std::to_string(v.real);
    default: {
        std::string s = "string \"";
        for (const char16_t* c = static_cast<const char16_t*>(v.pointer); c && *c; ++c) s += static_cast<char>(*c);
        return s + "\"";
    }
    }
}

// Doubles within a few units of the last place (an exact zero stays one).
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The type is checked first, because it decides which field of the value holds the result. A
// failed ASSERT leaves only this function, so the caller goes on with its next case.
// EXPECT_DOUBLE_EQ takes equal infinities as equal and does not tell 0.0 from -0.0.
void ExpectValue(const ValueRecord& v, const Want& want) {
    ASSERT_EQ(v.type, want.type) << Shown(v);
    switch (want.type) {
    case quillrun::kValueInteger: EXPECT_EQ(v.integer, want.integer); break;
    case quillrun::kValueDouble: EXPECT_DOUBLE_EQ(v.real, want.real); break;
    default:
        // Must come before the comparison, which builds a string from the pointer and cannot do
        // that from null.
        ASSERT_NE(v.pointer, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(v.pointer)), want.text) << Shown(v);
    }
}

// The process locale for a scope.
class ProcessLocale {
public:
    // Passing nullptr only asks for the current locale name. The name is copied into a string
    // because the next setlocale call may overwrite the storage it was returned in.
    explicit ProcessLocale(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        // On failure setlocale returns null and leaves the locale as it was, so ok() is the only
        // sign that the requested one is not in effect.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

class SystemLibraryTest : public enginetest::EngineTest {
protected:
    // Puts back the process-wide command line, which would otherwise reach later tests. The locale
    // is freed only when a test marked it as made, and the mark is dropped with it, before the
    // base class tears down.
    void TearDown() override {
        quillrun::Switches().commandLine = savedLine_;
        if (app_.localeMade) freelocale(app_.locale);
        app_.localeMade = 0;
        EngineTest::TearDown();
    }
    // Builds one parameter record: a 16-bit size that counts its own 4-byte header, the 16-bit
    // code 22, then the expression data. Ten bytes of data give a record of 14 with 14 in its size
    // word. The resolver answers false for any object name, so the expressions here cannot refer
    // to objects.
    static quillwriters::Bytes Parameter(const std::string& text) {
        static const quillwriters::InfixObjects none = [](std::u16string_view, int16_t*, uint16_t*) { return false; };
        const quillwriters::Bytes tokens[] = {quillwriters::InfixTokens(text, true, none)};
        const quillwriters::Bytes data = quillwriters::ExpressionData(tokens);
        quillwriters::Bytes record(4 + data.size());
        StoreLE16(record.data(), static_cast<uint16_t>(record.size()));
        StoreLE16(record.data() + 2, 22);
        std::copy(data.begin(), data.end(), record.begin() + 4);
        return record;
    }
    // The record goes into held_ before it is evaluated, so its bytes do not end with this call
    // while the returned value is still being looked at.
    ValueRecord Run(const std::string& text) {
        held_.push_back(Parameter(text));
        return Evaluate(held_.back());
    }
    struct Case {
        const char* text;
        Want want;
    };
    // The trace adds the expression's text to a failure, which would otherwise point only into
    // ExpectValue.
    void RunCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            ExpectValue(Run(c.text), c.want);
        }
    }
    // Taken when the fixture is constructed, before a test body can change the line; TearDown
    // writes it back.
    std::u16string savedLine_ = quillrun::Switches().commandLine;
};

// Round sends halves upward, not away from zero: 2.5 gives 3 but -2.5 gives -2, and -2.6 gives -3.
// Int cuts toward zero, so -2.7 gives -2, while Floor of -1.2 gives -2. One double operand makes
// the result of Min a double, even when the integer is chosen.
TEST_F(SystemLibraryTest, NumbersAndConversions) {
    // RGB combines its parts by OR without masking them: 300 is 0x12C, green 1 adds 0x100, which
    // is already set, and blue 2 gives 0x20000, so the result is 0x2012C. That is 131372, from
    // which GetRed then reads 0x2C.
    RunCases({
        {"Val(\"0x1F\")", Int(31)},
        {"Val(\"1e3\")", Dbl(1000.0)},
        {"Val(\"1e400\")", Dbl(kInfinity)},
        {"Val(\"12\")", Int(12)},
        {"Val(\"abc\")", Int(0)},
        {"Val(\" -7\")", Int(-7)},
        {"Round(0.5)", Int(1)},
        {"Round(0 - 0.5)", Int(0)},
        {"Round(0 - 0.51)", Int(-1)},
        {"Round(2.5)", Int(3)},
        {"Round(0 - 2.5)", Int(-2)},
        {"Round(0 - 2.6)", Int(-3)},
        {"Round(7)", Int(7)},
        {"Hex(255)", Text(u"0xFF")},
        {"Hex(-1)", Text(u"0xFFFFFFFF")},
        {"Bin(5)", Text(u"0b101")},
        {"Bin(0)", Text(u"0b0")},
        {"Bin(-1)", Text(u"0b11111111111111111111111111111111")},
        {"Str(5)", Text(u"5")},
        {"Str(2.5)", Text(u"2.5")},
        {"Str(\"x\")", Text(u"x")},
        {"Str(1000000.0)", Text(u"1e+06")},
        {"Int(0 - 2.7)", Int(-2)},
        {"Abs(-2)", Dbl(2.0)},
        {"Ceil(1.2)", Dbl(2.0)},
        {"Floor(0 - 1.2)", Dbl(-2.0)},
        {"Not(0)", Int(-1)},
        {"Min(1, 2.5)", Dbl(1.0)},
        {"Max(1, 2)", Int(2)},
        {"Min(3, 2)", Int(2)},
        {"RGB(300, 1, 2)", Int(0x2012C)},
        {"GetRed(131372)", Int(0x2C)},
        {"GetGreen(131372)", Int(1)},
        {"GetBlue(131372)", Int(2)},
        {"Sqr(16)", Dbl(4.0)},
        {"Log(1000)", Dbl(3.0)},
        {"Ln(1)", Dbl(0.0)},
        {"Exp(0)", Dbl(1.0)},
        {"ACos(0)", Dbl(90.0)},
        {"ATan(0)", Dbl(0.0)},
        {"Random(0)", Int(0)},
        {"FloatToString(3.14159, 4, 2)", Text(u"3.14")},
        {"FloatToString(3.14159, 3, -1)", Text(u"3.14")},
        {"NewLine()", Text(u"\r\n")},
        {"EmptyString()", Text(u"")},
        {"PlatformName()", Text(u"Windows")},
    });
}

// Sines and cosines of the right angles are exact; arguments come into 0 to
// 360 first.
TEST_F(SystemLibraryTest, TrigonometryInDegrees) {
    // Sin(540) comes down to 180 and Sin(-270) up to 90. The zeros have to be exact, since the
    // floating-point sine of pi is about 1e-16 and EXPECT_DOUBLE_EQ does not accept that as 0.
    RunCases({
        {"Sin(180)", Dbl(0.0)},
        {"Cos(90)", Dbl(0.0)},
        {"Cos(270)", Dbl(0.0)},
        {"Cos(-90)", Dbl(0.0)},
        {"Sin(540)", Dbl(0.0)},
        {"Sin(90)", Dbl(1.0)},
        {"Sin(-270)", Dbl(1.0)},
        {"Cos(0)", Dbl(1.0)},
        {"Tan(0)", Dbl(0.0)},
        {"ATan2(0, -1)", Dbl(180.0)},
    });
}

TEST_F(SystemLibraryTest, StringFunctions) {
    // Positions count from 0. A negative start counts as 0 in MidStr and Find, and MidStr keeps
    // its full length then, so (-3, 2) gives "ab". ReverseFind instead answers -1 for a negative
    // start; an empty search string is found at the start itself, capped at the length, so 99
    // gives 6.
    RunCases({
        {"MidStr(\"abcdef\", 2, 10)", Text(u"cdef")},
        {"MidStr(\"abcdef\", -3, 2)", Text(u"ab")},
        {"MidStr(\"abc\", 5, 2)", Text(u"")},
        {"LeftStr(\"abc\", 0)", Text(u"")},
        {"LeftStr(\"abc\", 2)", Text(u"ab")},
        {"LeftStr(\"abc\", 9)", Text(u"abc")},
        {"RightStr(\"abc\", -1)", Text(u"")},
        {"RightStr(\"abc\", 2)", Text(u"bc")},
        {"RightStr(\"abc\", 7)", Text(u"abc")},
        {"Len(\"abc\")", Int(3)},
        {"Len(5)", Int(0)},
        {"Find(\"abcabc\", \"c\", 3)", Int(5)},
        {"Find(\"abcabc\", \"c\", -4)", Int(2)},
        {"Find(\"abcabc\", \"c\", 6)", Int(-1)},
        {"Find(\"abcabc\", \"x\", 0)", Int(-1)},
        {"ReverseFind(\"abcabc\", \"c\", 4)", Int(2)},
        {"ReverseFind(\"abcabc\", \"\", 4)", Int(4)},
        {"ReverseFind(\"abcabc\", \"\", 0)", Int(0)},
        {"ReverseFind(\"abcabc\", \"\", 99)", Int(6)},
        {"ReverseFind(\"abcabc\", \"\", -1)", Int(-1)},
        {"ReverseFind(\"abcabc\", \"a\", -1)", Int(-1)},
        {"Upper(\"abc\")", Text(u"ABC")},
        {"EmbeddedPath(\"notes.txt\")", Text(u"notes.txt")},
    });
}

// Lower and upper case per unit: the application's locale object when it has
// one, else the C locale's (which maps ASCII only).
TEST_F(SystemLibraryTest, CaseFollowsTheApplicationsLocale) {
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape. Without a locale object the accented capital stays and only the ASCII letter
    // changes.
    ExpectValue(Run("Lower(\"\xC0" "B\")"), Text(u"\u00C0b"));
    app_.locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    // Checked before localeMade is set, so TearDown never frees a locale that newlocale failed to
    // make.
    ASSERT_NE(app_.locale, locale_t{});
    app_.localeMade = 1;
    ExpectValue(Run("Lower(\"\xC0" "B\")"), Text(u"\u00E0b"));
    ExpectValue(Run("Upper(\"\xE0" "b\")"), Text(u"\u00C0B"));
}

// Random(n) steps the seed once and scales by n's low 16 bits.
TEST_F(SystemLibraryTest, RandomUsesTheLowSixteenBits) {
    // The seed is set again before each call so that both make the same draw. 65537 is 0x10001,
    // whose low 16 bits are 1, and scaling a 16-bit draw by 1 always gives 0.
    rh_.randomSeed = 1234;
    const ValueRecord a = Run("Random(65537)");
    rh_.randomSeed = 1234;
    const ValueRecord b = Run("Random(1)");
    EXPECT_EQ(a.integer, b.integer);
    EXPECT_EQ(a.integer, 0);
    rh_.randomSeed = 1234;
    // The step worked out by hand: 1234 * 31415 + 1 is 38766111, whose low 16 bits are 34335, and
    // 100 * 34335 >> 16 is 52.
    const uint16_t next = static_cast<uint16_t>(1234 * 31415u + 1u);
    ExpectValue(Run("Random(100)"), Int(static_cast<int32_t>((100u * next) >> 16)));
}

// Numbers are read and written with a point whatever the process locale; a
// D exponent reads as E.
TEST_F(SystemLibraryTest, ParseNumberInAnyLocale) {
    // The tokens are written before the locale changes (the writer reads
    // decimals in the process locale).
    quillwriters::Bytes str = Parameter("Str(2.5)");
    quillwriters::Bytes val = Parameter("Val(\"2.5\")");
    // Stays in effect to the end of the test, so the two evaluations after the loop also run where
    // the decimal mark is a comma.
    ProcessLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok()) << "the de_DE.UTF-8 locale is missing (scripts/deps makes it)";
    // Whole numbers stay integers only strictly inside plus or minus 2147483647; a point or an
    // exponent makes a double even of 3.0. Reading stops at the first character that does not fit,
    // so 1.2.3 gives 1.2. The range depends on digits and exponent together: 1000e306 is 1e309 and
    // too large, though 306 alone would fit.
    const struct {
        const char16_t* text;
        Want want;
    } cases[] = {
        {u"0x1F", Int(31)},         {u"0X1f", Int(31)},          {u"0b101", Int(5)},
        {u"0b", Int(0)},            {u"1e3", Dbl(1000.0)},       {u"12", Int(12)},
        {u" -7", Int(-7)},          {u"abc", Int(0)},            {u"1.2.3", Dbl(1.2)},
        {u"1e3e4", Dbl(1000.0)},    {u"1d2", Dbl(100.0)},        {u"1D-2", Dbl(0.01)},
        {u"2.5", Dbl(2.5)},         {u"2147483646", Int(2147483646)}, {u"2147483647", Dbl(2147483647.0)},
        {u"-2147483646", Int(-2147483646)}, {u"-2147483647", Dbl(-2147483647.0)}, {u"-", Int(0)},
        {u"3.0", Dbl(3.0)},         {u"7x", Int(7)},             {u"", Int(0)},
        // Out of range: an infinity when too large, a zero when too small.
        {u"1e400", Dbl(kInfinity)}, {u"-1e400", Dbl(-kInfinity)}, {u"1e-400", Dbl(0.0)},
        {u"-1e-400", Dbl(-0.0)},    {u"0.0001e-330", Dbl(0.0)},  {u"1000e306", Dbl(kInfinity)},
        {u"1e99999999999999999999", Dbl(kInfinity)}, {u"1e-99999999999999999999", Dbl(0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ValueRecord v{};
        quillrun::ParseNumber(c.text, &v);
        ExpectValue(v, c.want);
    }
    ExpectValue(Evaluate(str), Text(u"2.5"));
    ExpectValue(Evaluate(val), Dbl(2.5));
}

// FloatToString keeps at most 63 characters of what it formats.
TEST_F(SystemLibraryTest, FloatToStringIsCutAtSixtyThreeCharacters) {
    // With 100 decimals the text would be 102 characters; the cut leaves "3." and 61 decimals.
    const ValueRecord v = Run("FloatToString(3.14159, 4, 100)");
    ASSERT_EQ(v.type, quillrun::kValuePointer);
    const std::u16string text(static_cast<const char16_t*>(v.pointer));
    EXPECT_EQ(text.size(), 63u);
    // The double's own digits: 3.14158999999999988261834005243144929409027099609375.
    EXPECT_EQ(text, std::u16string(u"3.141589999999999882618340052431449294090270996093750000000000000").substr(0, 63));
    // Here the cut falls inside the whole part, since 1e300 has 301 digits before its point.
    EXPECT_EQ(quillrun::FloatToText(1e300, 4, 10).size(), 63u);
}

TEST_F(SystemLibraryTest, CommandLineOptions) {
    // A present option without a value answers "empty" and an absent one "". Names match in any
    // case after - or /, and a value runs to the next space or, when quoted, to the closing quote
    // or the line's end. An empty name asks for the first argument after the program, with its
    // quotes kept.
    const struct {
        const char16_t* line;
        const char16_t* name;
        const char16_t* want;
    } cases[] = {
        {u"\"prog\" -x", u"x", u"empty"},
        {u"\"prog\" -x -y", u"x", u"empty"},
        {u"\"prog\" -xvalue", u"x", u"value"},
        {u"\"prog\" -xvalue -y", u"x", u"value"},
        {u"\"prog\" -x\"a b\" -y", u"x", u"a b"},
        {u"\"prog\" -x\"a b", u"x", u"a b"},
        {u"\"prog\" /X", u"x", u"empty"},
        {u"\"prog\" -Speed9", u"SPEED", u"9"},
        {u"\"prog\" -y", u"x", u""},
        {u"\"prog\" \"-x\" -y", u"x", u""},
        {u"\"prog\" \"a b\" c", u"", u"\"a b\""},
        {u"prog first -x", u"", u"first"},
        {u"prog", u"", u""},
        {u"prog", u"x", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        EXPECT_EQ(quillrun::CommandLineOption(c.line, c.name), c.want);
    }
    quillrun::Switches().commandLine = u"\"/opt/play\" -level3 -fast";
    ExpectValue(Run("Option(\"LEVEL\")"), Text(u"3"));
    ExpectValue(Run("Option(\"fast\")"), Text(u"empty"));
    ExpectValue(Run("CommandLine()"), Text(u"\"/opt/play\" -level3 -fast"));
}

// Paths of the application file, dropped files and the clipboard's text.
TEST_F(SystemLibraryTest, PathsDroppedFilesAndClipboard) {
    char16_t path[] = u"/games/demo/play.qla";
    app_.filePath = path;
    RunCases({
        {"AppDrive()", Text(u"")},
        {"AppDirectory()", Text(u"/games/demo/")},
        {"AppPath()", Text(u"/games/demo/")},
        {"AppFileName()", Text(u"play")},
    });
    // The path is an array on this test's stack, so the application must not keep pointing at it.
    app_.filePath = nullptr;
    // Names lie one after another, each with its own terminator. sizeof counts both terminators,
    // so the copy below takes 22 units, 44 bytes.
    static const char16_t names[] = u"/a/one.txt\0/b/two.png";
    rh_.droppedCount = 2;
    rh_.droppedNames = static_cast<char16_t*>(std::malloc(sizeof names));
    std::memcpy(rh_.droppedNames, names, sizeof names);
    RunCases({
        {"DroppedCount()", Int(2)},
        {"DroppedName(0)", Text(u"/a/one.txt")},
        {"DroppedName(1)", Text(u"/b/two.png")},
        {"DroppedName(2)", Text(u"")},
        {"DroppedName(-1)", Text(u"")},
    });
    std::free(rh_.droppedNames);
    // Pointer and count are cleared together, so nothing that runs later reads the freed block or
    // expects names in it.
    rh_.droppedNames = nullptr;
    rh_.droppedCount = 0;
}

// A temporary string that cannot be allocated answers the empty string.
TEST_F(SystemLibraryTest, FailedAllocationAnswersEmpty) {
    quillrun::FailEngineAllocations(1);
    ExpectValue(Run("Hex(255)"), Text(u""));
    // Reached even when the check above fails, because its ASSERT returns only from ExpectValue;
    // the failure mode therefore does not last into teardown.
    quillrun::FailEngineAllocations(0);
}

} // namespace
