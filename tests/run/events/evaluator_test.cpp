// Values, the evaluator and the temporary strings of a run header.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "quillrun/events/expression_arguments.h"
#include "tests/support/stand_in_events.h"
#include "tests/run/events/engine_fixture.h"

namespace enginetest {
namespace {

// Checks the evaluator from three sides: value routines called directly on records, infix text run
// through EvaluateInfix, and token streams put together by hand. Hand-built streams go either to
// the reader, which answers 0 or 9, or to Evaluate, which yields a value. Results are mostly
// compared as text from Describe, so a wrong type fails as surely as a wrong number. Evaluation
// works on state in the current run header (token pointer, expression level, temporary strings),
// and several tests check what it leaves there.
ValueRecord Int(int32_t i) {
    ValueRecord v{};
    SetInteger(&v, i);
    return v;
}
ValueRecord Dbl(double d) {
    ValueRecord v{};
    SetDouble(&v, d);
    return v;
}
ValueRecord Str(const char16_t* s) {
    ValueRecord v{};
    SetString(&v, s);
    return v;
}

// The type goes in front of the value, so an integer 6 and a double 6 read differently ("int 6",
// "double 6.000000"). std::to_string prints six decimals, so a smaller difference between doubles
// doesn't show. A record that is neither integer nor double is read as a string, and its units are
// narrowed to char, so expected texts should stay ASCII.
std::string Describe(const ValueRecord& v) {
    if (v.type == kValueInteger) return "int " + std::to_string(v.integer);
    if (v.type == kValueDouble) return "double " + std::to_string(v.real);
    std::string s = "string ";
    for (const char16_t* c = GetValueString(&v); *c; ++c) s.push_back(static_cast<char>(*c));
    return s;
}

// Infix expressions and their typed results.
TEST_F(EngineTest, ExpressionsFollowThePrecedenceOfTheOperatorNumbers) {
    // Besides precedence, the rows pin the mixed types. In 3 * 5 / 2 the division goes first: 5 /
    // 2 is 2 and 3 * 2 is 6, where working from the left would give 7. A double operand of & is
    // cut to an integer, so 3.9 & 1 is 3 & 1. When a string meets a number under + or *, the left
    // operand stays as it was: "ab" + 1 is still "ab", and 1 + "ab" is still 1.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"2 + 3 * 4", "int 14"},
        {"7 - 2 - 1", "int 4"},
        {"8 / 2 * 2", "int 8"},
        {"3 * 5 / 2", "int 6"},          // 5 / 2 first: a x b / c = a x (b / c)
        {"10 - 2 + 3", "int 11"},        // + binds less than -: (10 - 2) + 3
        {"10 + 2 - 3", "int 9"},         // 10 + (2 - 3)
        {"6 & 3 + 1", "int 3"},          // (6 and 3) + 1
        {"-2 ^ 2", "double 4.000000"},   // the minus takes the 2; a power is a double
        {"7 / 0", "int 0"},
        {"7 % 0", "int 0"},
        {"7.5 / 0", "double 0.000000"},
        {"5 / 2", "int 2"},
        {"5 / 2.0", "double 2.500000"},
        {"-7 % 2", "int -1"},
        {"3.9 & 1", "int 1"},
        {"6 | 1", "int 7"},
        {"6 xor 3", "int 5"},
        {"(2 + 3) * 4", "int 20"},
        {"--5", "int 5"},
        {"2147483647 + 1", "int -2147483648"},
        {"\"ab\" + \"cd\"", "string abcd"},
        {"\"ab\" + 1", "string ab"},
        {"1 + \"ab\"", "int 1"},
        {"\"ab\" * 2", "string ab"},
        {"\"ab\" ^ 2", "double 0.000000"},
        {"1 + 2.5", "double 3.500000"},
        {"-(3)", "int -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Describe(EvaluateInfix(c.text)), c.result);
    }
}

TEST_F(EngineTest, IntegerArithmeticWrapsAndTheLowestIntegerDividesByMinusOne) {
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    // The lowest integer divided by -1 has no 32-bit result, and the plain C++ operators leave
    // both / and % undefined for it, so the routines must treat it as a case of its own. The other
    // rows wrap modulo 2^32: 65536 * 65536 is 2^32 and leaves 0. Division cuts toward zero (-7 / 2
    // is -3), and a remainder takes the sign of the dividend (7 % -2 is 1).
    const struct {
        void (*op)(ValueRecord*, const ValueRecord*);
        int32_t a, b, result;
    } cases[] = {
        {DivideValues, lowest, -1, lowest},
        {ModuloValues, lowest, -1, 0},
        {AddNumericValue, INT32_MAX, 1, lowest},
        {SubtractNumericValue, lowest, 1, INT32_MAX},
        {MultiplyValues, 65536, 65536, 0},
        {DivideValues, -7, 2, -3},
        {ModuloValues, 7, -2, 1},
    };
    for (const auto& c : cases) {
        ValueRecord a = Int(c.a);
        const ValueRecord b = Int(c.b);
        // The result replaces the left operand, so each row builds a fresh one; the right operand
        // is const.
        c.op(&a, &b);
        EXPECT_EQ(a.type, kValueInteger);
        EXPECT_EQ(a.integer, c.result) << c.a << " " << c.b;
    }
}

TEST_F(EngineTest, ConversionsOfValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The one answer for every double here that has no int32 value. It isn't clamped by sign: 1e20
    // and -1e20 both give this same lowest integer, as do NaN and infinity.
    const int32_t bad = static_cast<int32_t>(0x80000000u);
    const struct {
        ValueRecord v;
        int32_t integer;
        double real;
    } cases[] = {{Int(-5), -5, -5.0}, {Dbl(-2.9), -2, -2.9},  {Dbl(2.9), 2, 2.9},         {Dbl(nan), bad, nan},
                 {Dbl(1e20), bad, 1e20}, {Dbl(-1e20), bad, -1e20}, {Dbl(INFINITY), bad, INFINITY}, {Str(u"12"), 0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.v));
        EXPECT_EQ(ValueToInt(&c.v), c.integer);
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a correct answer.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(ValueToDouble(&c.v)));
        else
            EXPECT_EQ(ValueToDouble(&c.v), c.real);
    }
    // A null string pointer must read as an empty string, so callers can look at the first unit
    // without a check.
    const ValueRecord null = Str(nullptr);
    EXPECT_EQ(GetValueString(&null)[0], u'\0');
    // The module word carries the bits of a single-precision float: 0.5 is 0x3F000000. A
    // conversion to integer would have given 0.
    const ValueRecord half = Dbl(0.5);
    EXPECT_EQ(GetValueAsModuleWord(&half), 0x3F000000);
}

TEST_F(EngineTest, ComparisonsOfValues) {
    // As the rows show, codes 0 to 5 ask for equal, not equal, less or equal, less, greater or
    // equal, and greater; code 6 is false in every row. A number against a string is false for all
    // codes, even for not equal, so code 1 can't be taken as the negation of code 0.
    const struct {
        ValueRecord a, b;
        bool results[7];   // codes 0 to 6
    } cases[] = {
        {Int(3), Int(5), {false, true, true, true, false, false, false}},
        {Int(3), Dbl(3.0), {true, false, true, false, true, false, false}},
        {Dbl(-1.5), Int(-2), {false, true, false, false, true, true, false}},
        {Str(u"abc"), Str(u"abd"), {false, true, true, true, false, false, false}},
        {Str(u"ab"), Str(u"abc"), {false, true, true, true, false, false, false}},      // a prefix is lower
        {Str(u"\x8000"), Str(u"\x7FFF"), {false, true, false, false, true, true, false}}, // units unsigned
        {Str(nullptr), Str(u""), {true, false, true, false, true, false, false}},
        {Int(3), Str(u"3"), {false, false, false, false, false, false, false}},
        {Str(u"3"), Int(3), {false, false, false, false, false, false, false}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int code = 0; code <= 6; ++code)
            EXPECT_EQ(CompareValues(&cases[i].a, &cases[i].b, code), cases[i].results[code]) << i << " code " << code;
}

// Adding a double turns an integer record into a double, and it stays one: 5 + 0.5 is 5.5, and
// taking the integer 1 away leaves the double 4.5. A string record is left unchanged by both kinds
// of addition.
TEST_F(EngineTest, AddingNumbersToStoredValues) {
    ValueRecord v = Int(2);
    AddIntegerToValue(&v, 3);
    EXPECT_EQ(Describe(v), "int 5");
    AddDoubleToValue(&v, 0.5);
    EXPECT_EQ(Describe(v), "double 5.500000");
    SubtractIntegerFromValue(&v, 1);
    EXPECT_EQ(Describe(v), "double 4.500000");
    v = Int(1);
    SubtractDoubleFromValue(&v, 0.25);
    EXPECT_EQ(Describe(v), "double 0.750000");
    v = Str(u"x");
    AddIntegerToValue(&v, 1);
    AddDoubleToValue(&v, 1);
    EXPECT_EQ(Describe(v), "string x");
}

// --- the check of the stored expressions ---

// A program of one action whose parameter holds the tokens, read as a frame's.
int ReadWithTokens(const Bytes& tokens) {
    quillwriters::EventGroupFields g;
    quillwriters::EventItemFields a;
    // The group has this one action and no condition, so the answer of the reader hangs on the
    // tokens of its parameter.
    a.type = -1;
    a.number = 0;
    const Bytes list[] = {tokens};
    a.parameters = {{22, quillwriters::ExpressionData(list)}};
    g.actions = {a};
    const quillwriters::EventGroupFields groups[] = {g};
    const Bytes block = quillwriters::EventProgramBlock({}, groups);
    FrameRecord frame{};
    const int r = ReadEventProgram(&frame, block.data(), static_cast<uint32_t>(block.size()));
    // Runs whether the program was accepted or refused; the result was stored beforehand, so
    // freeing can't disturb it.
    FreeEventProgram(&frame);
    return r;
}

// Wraps the tokens in depth pairs of open and close. The outermost operand stands at level 1 and
// each group adds one, so the first operand of inner lands at level depth + 1: Groups(254, one)
// puts it at 255, the last level there is.
Bytes Groups(int depth, const Bytes& inner) {
    Bytes out;
    for (int i = 0; i < depth; ++i) {
        const Bytes open = quillwriters::OperatorToken(kTokenOpenGroup);
        out.insert(out.end(), open.begin(), open.end());
    }
    out.insert(out.end(), inner.begin(), inner.end());
    for (int i = 0; i < depth; ++i) {
        const Bytes close = quillwriters::CloseToken();
        out.insert(out.end(), close.begin(), close.end());
    }
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(EngineTest, TheReaderRefusesExpressionsThatDoNotParse) {
    using namespace quillwriters;
    const Bytes one = IntegerToken(1);
    const Bytes plus = OperatorToken(kOperatorAdd);
    const Bytes function = Token(-1, 1);
    // An accepted expression gives 0 and a refused one 9. A function token opens its argument list
    // by itself, with no open-group token, while the same close token ends both lists and groups.
    // That is why a function followed only by an operand counts as unclosed, and why a close after
    // a plain 1 with no operand behind it is refused.
    const struct {
        const char* what;
        Bytes tokens;
        int result;
    } cases[] = {
        {"one operand", one, 0},
        {"an operator where an operand is due", Join({plus, one}), 9},
        {"two operators", Join({one, plus, plus, one}), 9},
        {"a trailing operator", Join({one, plus}), 9},
        {"an unclosed group", Join({OperatorToken(kTokenOpenGroup), one}), 9},
        {"an unclosed argument list", Join({function, one}), 9},
        {"an argument list", Join({function, one, SeparatorToken(), one, CloseToken(), plus, one}), 0},
        {"a stray closing", Join({one, CloseToken()}), 9},
        {"a stray separator", Join({one, SeparatorToken(), one}), 9},
        {"an odd operator", Join({one, Token(0, 3), one}), 9},
        {"an empty expression", Bytes{}, 9},
        {"a minus in operand position", Join({OperatorToken(kTokenMinus), one}), 0},
        {"operands at level 255", Groups(254, one), 0},
        {"an operand at level 256", Groups(255, one), 9},
        // Constants and numbered tokens hold what their routines read.
        {"an integer constant of 2 bytes", Token(-1, 0, Bytes(2, 0)), 9},
        {"a double constant of 6 bytes", Token(-1, 23, Bytes(6, 0)), 9},
        {"a double constant of 8 bytes", DoubleToken(2.5), 0},
        {"a global value token without its number", Token(-1, 24, Bytes(4, 0)), 9},
        {"a global value token with its number", GlobalValueToken(3), 0},
        {"a global string token without its number", Token(-1, 50, Bytes(4, 0)), 9},
        // An operand that takes no argument may be given a list: it is passed over.
        {"a constant with an argument list", Join({one, IntegerToken(3), CloseToken(), plus, one}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadWithTokens(c.tokens), c.result) << c.what;
}

// A probe that reads one argument: it evaluates it one level up and keeps
// what it saw.
ValueRecord probeSeen;
// Level at which the probe was called, taken before it evaluates its argument.
int32_t probeLevel = 0;
void ReadingProbe() {
    RunHeader* rh = CurrentRunHeader();
    probeLevel = rh->expressionLevel;
    // The word at offset 4 of a token is its length, so this steps from the probe's own token to
    // the first token of its argument.
    rh->expressionToken += LoadLE16(rh->expressionToken + 4);
    // Copied out at once, so the tests can still look at the argument's value after the probe has
    // set its own.
    probeSeen = *EvaluateExpression();
    // Evaluating an argument stops on the closing token, not after it. A routine leaves the
    // pointer there, and the evaluator goes on behind it.
    EXPECT_EQ(static_cast<int16_t>(LoadLE16(rh->expressionToken + 2)), kTokenClose);
    SetInteger(CurrentValue(), 7);
}

TEST_F(EngineTest, AnEvaluationPastTheLastLevelAnswersZero) {
    using namespace quillwriters;
    ASSERT_TRUE(SetRoutine(-1, 5, ReadingProbe));
    // The probe at level 255 evaluates its argument past the last level.
    held_.push_back(ExpressionParameter(Groups(254, Join({Token(-1, 5), IntegerToken(3), OperatorToken(kOperatorAdd),
                                                          IntegerToken(4), CloseToken()}))));
    Bytes deep = held_.back();
    // A value the evaluation can't produce, so the 0 found below shows that the probe ran and was
    // really handed a 0.
    probeSeen = Int(-1);
    // Only the argument is lost to the level limit. The probe's own answer still comes out through
    // all 254 groups.
    EXPECT_EQ(Describe(Evaluate(deep)), "int 7");
    EXPECT_EQ(probeLevel, 255);
    EXPECT_EQ(Describe(probeSeen), "int 0");
    // The next parameter evaluates, and so does the probe lower down.
    EXPECT_EQ(Describe(EvaluateInfix("1 + 1")), "int 2");
    // The argument 3 + 4 now fits, so the probe sees 7, and its own answer 7 times 2 gives 14.
    held_.push_back(ExpressionParameter(Join({Token(-1, 5), IntegerToken(3), OperatorToken(kOperatorAdd), IntegerToken(4),
                                              CloseToken(), OperatorToken(kOperatorMultiply), IntegerToken(2)})));
    EXPECT_EQ(Describe(Evaluate(held_.back())), "int 14");
    EXPECT_EQ(Describe(probeSeen), "int 7");
}

// Groups are worked in the evaluator's own loop: each keeps its operators
// from those around it, its value lands where the group stands, and one that
// runs past the last level answers 0 while the expression around it goes on.
TEST_F(EngineTest, GroupsKeepTheirOperatorsAndLevels) {
    using namespace quillwriters;
    const struct {
        const char* text;
        const char* result;
    } infix[] = {
        {"(((7)))", "int 7"},
        {"((2 + 3) * (4 - 1)) % 7", "int 1"},
        {"2 * (3 + (4 * (5 - 1))) - 1", "int 37"},
        {"10 - (2 + 3) - (1)", "int 4"},
        {"(1 + 2.5) * (2)", "double 7.000000"},
        {"(\"ab\" + (\"c\")) + \"d\"", "string abcd"},
        {"-(2 + 3) * 2", "int -10"},
        {"(6 & 3) + (1) * (2 ^ 2)", "double 6.000000"},
    };
    for (const auto& c : infix) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Describe(EvaluateInfix(c.text)), c.result);
    }
    const Bytes plus = OperatorToken(kOperatorAdd), times = OperatorToken(kOperatorMultiply);
    const Bytes open = OperatorToken(kTokenOpenGroup), close = CloseToken();
    // With 253 groups the first operand stands at 254, leaving one level for a pending operator.
    // In the third row 4 is at level 1 and the groups after the plus start at 2, so the inner 1
    // stands at 255 and the 2 would need 256. That inner group becomes 0, its neighbour makes it 0
    // + 8 = 8, then 8 * 2 = 16 and 4 + 16 = 20.
    const struct {
        const char* what;
        Bytes tokens;
        const char* result;
    } deep[] = {
        // 1 at level 254, 2 at 255: reduced before 3 takes 255 again.
        {"a group's operators up to the last level", Join({Groups(253, Join({IntegerToken(1), times, IntegerToken(2), plus,
                                                                              IntegerToken(3)})),
                                                           plus, IntegerToken(5)}),
         "int 10"},
        // The multiplication would need level 256: the innermost group is 0.
        {"an operator past the last level", Join({Groups(253, Join({IntegerToken(1), plus, IntegerToken(2), times,
                                                                   IntegerToken(3)})),
                                                 plus, IntegerToken(5)}),
         "int 5"},
        {"an overflowing group beside another", Join({IntegerToken(4), plus,
                                                      Groups(252, Join({open, IntegerToken(1), plus, IntegerToken(2), times,
                                                                        IntegerToken(3), close, plus, IntegerToken(8)})),
                                                      times, Groups(2, IntegerToken(2))}),
         "int 20"},
        {"an operand at level 256", Join({Groups(255, IntegerToken(9)), plus, IntegerToken(1)}), "int 1"},
    };
    for (const auto& c : deep) {
        SCOPED_TRACE(c.what);
        held_.push_back(ExpressionParameter(c.tokens));
        EXPECT_EQ(Describe(Evaluate(held_.back())), c.result);
        // The next evaluation starts from the bottom again.
        EXPECT_EQ(Describe(EvaluateInfix("(1 + 1) * 3")), "int 6");
    }
}

// A function whose cell is empty answers 0 and its arguments are passed over.
TEST_F(EngineTest, AnEmptyCellSkipsItsArguments) {
    using namespace quillwriters;
    // The second argument is itself a group, so the skip must count nesting: stopping at the first
    // close would end inside the list and leave a stray close before the + 5.
    held_.push_back(ExpressionParameter(Join({Token(-1, 60), IntegerToken(1), SeparatorToken(), OperatorToken(kTokenOpenGroup),
                                              IntegerToken(2), CloseToken(), CloseToken(), OperatorToken(kOperatorAdd),
                                              IntegerToken(5)})));
    EXPECT_EQ(Describe(Evaluate(held_.back())), "int 5");
    // Here the token has no argument list, so nothing after it may be skipped: the + 5 must still
    // be worked.
    held_.push_back(ExpressionParameter(Join({Token(20, 1, Bytes(4, 0)), OperatorToken(kOperatorAdd), IntegerToken(5)})));
    EXPECT_EQ(Describe(Evaluate(held_.back())), "int 5");
}

// An argument list after an operand whose routine reads none is passed over:
// the expression goes on after it and ends on its end word.
TEST_F(EngineTest, ArgumentsNoRoutineReadsArePassedOver) {
    using namespace quillwriters;
    // The list has no opening token, since the operand before it takes that part. Its last
    // argument is a group, so two closes follow each other and only the second ends the list.
    const Bytes list = Join({IntegerToken(3), SeparatorToken(), OperatorToken(kTokenOpenGroup), IntegerToken(4), CloseToken(),
                             CloseToken()});
    const struct {
        const char* what;
        Bytes tokens;
        const char* value;
    } cases[] = {
        {"an integer constant", Join({IntegerToken(5), list, OperatorToken(kOperatorAdd), IntegerToken(1)}), "int 6"},
        {"a double constant", Join({DoubleToken(0.5), list, OperatorToken(kOperatorMultiply), IntegerToken(4)}), "double 2.000000"},
        {"a string constant", Join({StringToken(u"ab", true), list, OperatorToken(kOperatorAdd), StringToken(u"c", true)}),
         "string abc"},
        {"a negated constant", Join({OperatorToken(kTokenMinus), IntegerToken(5), list, OperatorToken(kOperatorAdd),
                                     IntegerToken(1)}), "int -4"},
        {"a routine of no argument", Join({Token(-1, 25), list, OperatorToken(kOperatorAdd), IntegerToken(2)}), "int 2"},
        {"the last operand", Join({IntegerToken(1), OperatorToken(kOperatorAdd), IntegerToken(5), list}), "int 6"},
        {"inside an argument", Join({Token(-1, 28), IntegerToken(7), list, CloseToken(), OperatorToken(kOperatorAdd),
                                     IntegerToken(1)}), "int 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same tokens go through the reader first, so the test shows that such a list can
        // reach the evaluator from a stored program.
        EXPECT_EQ(ReadWithTokens(c.tokens), 0);
        held_.push_back(ExpressionParameter(c.tokens));
        EXPECT_EQ(Describe(Evaluate(held_.back())), c.value);
        // The pointer must rest on the end word, whose type and number are both zero. This matters
        // most for the row where the list comes last, as nothing after it would show a wrong stop.
        EXPECT_EQ(LoadLE32(rh_.expressionToken), 0u);
    }
}

// A routine that takes a list but reads none of it passes over it.
void ReadsNoArgument() {
    ExpressionArguments arguments;
    // Moves past whatever part of the list is still unread. Without it the evaluator would resume
    // in the middle of the arguments.
    arguments.Finish();
    SetInteger(CurrentValue(), 7);
}

TEST_F(EngineTest, ArgumentsLeftUnreadArePassedOver) {
    using namespace quillwriters;
    ASSERT_TRUE(SetRoutine(-1, 5, ReadsNoArgument));
    held_.push_back(ExpressionParameter(Join({Token(-1, 5), IntegerToken(1), SeparatorToken(), IntegerToken(2), CloseToken(),
                                              OperatorToken(kOperatorAdd), IntegerToken(3)})));
    EXPECT_EQ(Describe(Evaluate(held_.back())), "int 10");
    EXPECT_EQ(LoadLE32(rh_.expressionToken), 0u);
    // Without a list, Finish must leave the following operator alone, so 7 + 3 is 10 here as well.
    held_.push_back(ExpressionParameter(Join({Token(-1, 5), OperatorToken(kOperatorAdd), IntegerToken(3)})));
    EXPECT_EQ(Describe(Evaluate(held_.back())), "int 10");
}

TEST_F(EngineTest, GlobalValuesAndConstantsInExpressions) {
    const ValueRecord half = Dbl(1.5);
    SetGlobalValue(&app_, 2, &half);
    EXPECT_EQ(Describe(EvaluateInfix("global(2) * 2")), "double 3.000000");
    // Global value 0 wasn't set in this test and counts as integer 0, so the result stays an
    // integer: (0 + 1) * 8.
    EXPECT_EQ(Describe(EvaluateInfix("(global(0) + 1) * 8")), "int 8");
    EXPECT_EQ(Describe(EvaluateInfix("\"Hi\"")), "string Hi");
}

// --- temporary strings ---

TEST_F(EngineTest, AConcatenationLivesUntilTheStringsAreFreed) {
    const ValueRecord v = EvaluateInfix("\"ab\" + \"cd\" + \"ef\"");
    EXPECT_EQ(Describe(v), "string abcdef");
    // Each + makes a string of its own: first "abcd", then "abcdef". The intermediate one isn't
    // freed early, so two are registered.
    EXPECT_EQ(rh_.tempStringCount, 2);
    EXPECT_EQ(rh_.tempStringCapacity, 64);
    // The text of v belongs to the pool, so it has to be read before this call. The table itself
    // keeps its capacity for the next strings, and only the count returns to 0.
    FreeTempStrings();
    EXPECT_EQ(rh_.tempStringCount, 0);
    EXPECT_EQ(rh_.tempStringCapacity, 64);
}

// A sub-application's pass within its parent's tick frees its own pool only.
TEST_F(EngineTest, AChildPassFreesItsPoolOnly) {
    RegisterTempString(std::malloc(4));
    RunHeader child{};
    child.eventRecords = records_;
    // Registering and freeing go by the current run header, so from here on both touch the child's
    // pool and the parent's one string stays.
    Services().currentRunHeader = &child;
    RegisterTempString(std::malloc(4));
    RegisterTempString(std::malloc(4));
    FreeTempStrings();
    EXPECT_EQ(child.tempStringCount, 0);
    EXPECT_EQ(rh_.tempStringCount, 1);
    // Freeing the strings keeps the table allocated, so the child's table has to be released
    // separately before this local header goes away.
    ReleaseTempStrings(&child);
    // Put back before child leaves scope, or the services would keep pointing at a dead local. The
    // FreeTempStrings below then reaches the parent's pool again.
    Services().currentRunHeader = &rh_;
    FreeTempStrings();
    EXPECT_EQ(rh_.tempStringCount, 0);
}

} // namespace
} // namespace enginetest
