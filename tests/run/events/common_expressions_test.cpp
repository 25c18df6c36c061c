// The common expressions, the active object's own 80 to 83 and the system
// object's numeric functions 62 to 65: object expressions over a frame
// started the real way (pick_fixture.h), whose first X object is replaced by
// a record with every block; system functions on the evaluator's own run
// header (engine_fixture.h).
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/events/common_expressions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_list.h"
#include "tests/run/events/engine_fixture.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using quillwriters::Bytes;

// Joins token runs in the order given. The helpers below use it to put a routine, its arguments
// and trailing operators into one expression.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "+ n" after an operand.
Bytes Plus(int32_t n) { return Cat({quillwriters::OperatorToken(quillrun::kOperatorAdd), quillwriters::IntegerToken(n)}); }

// A routine's token followed by its argument list.
Bytes Call(const Bytes& head, std::initializer_list<std::string> arguments) {
    // The head goes in as it is and no opening token follows it: the argument list starts right
    // after the routine's token and only the close token ends it. Separators stand between
    // arguments, so Call(Function(62), {"3", "4"}) gives head, 3, separator, 4, close.
    Bytes out = head;
    bool first = true;
    for (const std::string& a : arguments) {
        if (!first) out = Cat({out, quillwriters::SeparatorToken()});
        first = false;
        out = Cat({out, quillwriters::InfixTokens(a)});
    }
    return Cat({out, quillwriters::CloseToken()});
}

// A parameter (code 22) of the tokens.
Bytes ParameterOf(const Bytes& tokens) {
    // The result is a four-byte header and then the expression's data. The first 16-bit word is
    // the size of the whole parameter, header included, so 10 bytes of data give 14; the second
    // word is the code.
    const Bytes list[] = {tokens};
    Bytes data = quillwriters::ExpressionData(list);
    Bytes p(4);
    StoreLE16(p.data(), static_cast<uint16_t>(4 + data.size()));
    StoreLE16(p.data() + 2, 22);
    return Cat({p, data});
}

// What a value should be: an integer, a double or a string.
struct Want {
    // Selects which one of the three fields below ExpectValue compares; the other two keep their
    // defaults and are ignored.
    uint32_t type;
    int32_t integer = 0;
    double real = 0;
    std::u16string text;
};
Want Int(int32_t i) { return {quillrun::kValueInteger, i, 0, {}}; }
Want Dbl(double d) { return {quillrun::kValueDouble, 0, d, {}}; }
Want Str(std::u16string s) { return {quillrun::kValuePointer, 0, 0, std::move(s)}; }

// Text for failure messages only. Each UTF-16 unit is cut to one char, which is enough for the
// ASCII strings used here, and a null pointer prints as an empty string instead of being read.
std::string Shown(const quillrun::ValueRecord& v) {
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

// The type must match before a value is read, so integer 5 does not pass for double 5.0. A failed
// ASSERT returns from this function only, so a caller's loop still goes on to its next case.
void ExpectValue(const quillrun::ValueRecord& v, const Want& want) {
    ASSERT_EQ(v.type, want.type) << Shown(v);
    switch (want.type) {
    case quillrun::kValueInteger: EXPECT_EQ(v.integer, want.integer); break;
    case quillrun::kValueDouble: EXPECT_DOUBLE_EQ(v.real, want.real); break;
    default:
        // An empty string has to arrive as a pointer to a terminator; a null pointer fails here
        // even when the wanted text is empty.
        ASSERT_NE(v.pointer, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(v.pointer)), want.text);
    }
}

// --- system functions 62 to 65 ---

class SystemFunctionsTest : public enginetest::EngineTest {
protected:
    // The parameter is stored in held_ first and evaluated from there, so its bytes outlive the
    // call instead of ending with a temporary.
    quillrun::ValueRecord Run(const Bytes& tokens) {
        held_.push_back(ParameterOf(tokens));
        return Evaluate(held_.back());
    }
    static Bytes Function(int16_t number) { return quillwriters::Token(-1, number); }
};

TEST_F(SystemFunctionsTest, DistanceAngleAndRange) {
    // Angles run counterclockwise with y pointing down, so (0, 10) is 270 and (0, -1) is 90. The
    // far distance spans 100000000 + 2000000000 = 2100000000, which still fits 32 bits although
    // its square does not; the next case needs about 6.07e9 and gives the bad-double integer.
    // Range answers a double as soon as one argument is a double, even when the chosen value is
    // whole.
    const struct {
        const char* what;
        Bytes tokens;
        Want want;
    } cases[] = {
        {"distance to (3, 4)", Call(Function(62), {"0", "0", "3", "4"}), Int(5)},
        {"distance to (1, 1) truncated", Call(Function(62), {"0", "0", "1", "1"}), Int(1)},
        {"distance between far coordinates", Call(Function(62), {"(-2000000000)", "0", "100000000", "0"}), Int(2100000000)},
        {"distance beyond 32 bits", Call(Function(62), {"(-2147483647)", "(-2147483647)", "2147483647", "2147483647"}),
         Int(quillrun::kIntegerOfBadDouble)},
        {"angle of (0, 10)", Call(Function(63), {"0", "10"}), Int(270)},
        {"angle of (-1, 0)", Call(Function(63), {"(-1)", "0"}), Int(180)},
        {"angle of (10, -10)", Call(Function(63), {"10", "(-10)"}), Int(45)},
        {"angle of (1, 0)", Call(Function(63), {"1", "0"}), Int(0)},
        {"angle of (0, -1)", Call(Function(63), {"0", "(-1)"}), Int(90)},
        {"range above", Call(Function(64), {"15", "0", "10"}), Int(10)},
        {"range of a double", Call(Function(64), {"2.5", "0", "10"}), Dbl(2.5)},
        {"range below", Call(Function(64), {"(-1)", "0", "10"}), Int(0)},
        {"range with a double bound", Call(Function(64), {"5", "0.0", "10"}), Dbl(5.0)},
        {"range with a double bound that clamps", Call(Function(64), {"5", "0", "4.5"}), Dbl(4.5)},
        // The walk ends after the last argument: what follows still counts.
        {"distance then + 1", Cat({Call(Function(62), {"0", "0", "3", "4"}), Plus(1)}), Int(6)},
        {"arguments that are expressions", Call(Function(62), {"1 + 2", "(2 * 2)", "0", "0"}), Int(5)},
        // Arguments not written count 0; arguments beyond the routine's are passed over.
        {"fewer arguments", Cat({Call(Function(62), {"3", "4"}), Plus(1)}), Int(6)},
        {"more arguments", Cat({Call(Function(63), {"(-1)", "0", "7", "8"}), Plus(1)}), Int(181)},
        {"no argument list", Cat({Function(62), Plus(2)}), Int(2)},
    };
    // The + 1 and + 2 cases check the evaluator's position as well as the value. With two
    // arguments the distance runs from (3, 4) to (0, 0), so 5 + 1 = 6; with four, the angle of
    // (-1, 0) is 180 and the spare 7 and 8 leave no trace, so 181.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Run(c.tokens), c.want);
    }
}

// The writer's infix form of the functions and of object expressions.
TEST_F(SystemFunctionsTest, NamedInTheInfixText) {
    // Stands in for a frame's table of names: the only name it knows is given type 2 and object
    // info 5, the numbers the expected tokens below carry. Returning false makes the writer throw.
    const quillwriters::InfixObjects objects = [](std::u16string_view name, int16_t* type, uint16_t* objectInfo) {
        if (name != u"Amber box") return false;
        *type = 2;
        *objectInfo = 5;
        return true;
    };
    const auto run = [&](const char* text) { return Run(quillwriters::InfixTokens(text, true, objects)); };
    ExpectValue(run("Distance(0, 0, 3, 4) + VectorAngle(-1, 0)"), Int(185));
    ExpectValue(run("Range(2.5, 0, 10) * 2"), Dbl(5.0));
    ExpectValue(run("RandomRange(5, 5) - 1"), Int(4));
    // An object expression: its token (the list index is the frame's to fill), then its arguments.
    EXPECT_EQ(quillwriters::InfixTokens("X(\"Amber box\")", true, objects), quillwriters::ObjectToken(2, 11, 5));
    // A leading minus in an argument compiles to the same tokens as the bracketed form, which is
    // why the text says -1 and the expected side "(-1)".
    EXPECT_EQ(quillwriters::InfixTokens("DistanceTo(\"Amber box\", -1, 2)", true, objects),
              Cat({quillwriters::ObjectToken(2, 32, 5), quillwriters::InfixTokens("(-1)"), quillwriters::SeparatorToken(),
                   quillwriters::InfixTokens("2"), quillwriters::CloseToken()}));
    // Any expression of the object by its number: an own one without arguments, a common one with.
    EXPECT_EQ(quillwriters::InfixTokens("Expression(\"Amber box\", 82)", true, objects), quillwriters::ObjectToken(2, 82, 5));
    EXPECT_EQ(quillwriters::InfixTokens("Expression(\"Amber box\", 32, -1, 2)", true, objects),
              quillwriters::InfixTokens("DistanceTo(\"Amber box\", -1, 2)", true, objects));
    // The number of an expression must be there, must be a literal and must fit a signed 16-bit
    // field, whose largest value is 32767.
    for (const char* bad : {"Expression(\"Amber box\")", "Expression(\"Amber box\", 32768)", "Expression(\"Amber box\", x)"})
        EXPECT_THROW(quillwriters::InfixTokens(bad, true, objects), std::invalid_argument) << bad;
    // Three separate refusals: a name the resolver does not know, a missing closing bracket, and
    // names used without switching on the named form and passing a resolver.
    EXPECT_THROW(quillwriters::InfixTokens("X(\"Green box\")", true, objects), std::invalid_argument);
    EXPECT_THROW(quillwriters::InfixTokens("X(\"Amber box\"", true, objects), std::invalid_argument);
    EXPECT_THROW(quillwriters::InfixTokens("X(\"Amber box\")"), std::invalid_argument);
}

TEST_F(SystemFunctionsTest, AnglesAreWorkedInSinglePrecision) {
    // In doubles these two come out 179 and 44.
    EXPECT_EQ(quillrun::VectorAngleDegrees(-1, 0), 180);
    EXPECT_EQ(quillrun::VectorAngleDegrees(10, -10), 45);
    // The zero vector has no direction; it counts as 0 degrees.
    EXPECT_EQ(quillrun::VectorAngleDegrees(0, 0), 0);
    // The coordinates are wider than 32 bits. Cut to 32 bits, -4000000000 would become 294967296,
    // a vector pointing right instead of left, and the answer could not be 180.
    EXPECT_EQ(quillrun::VectorAngleDegrees(INT64_C(-4000000000), 1), 180);
}

TEST_F(SystemFunctionsTest, RandomRange) {
    // The test's own copy of the generator: multiply, add one, keep the low 16 bits. Seed 1234
    // gives 38766111, whose low 16 bits are 34335.
    const auto step = [](uint16_t s) { return static_cast<uint16_t>(s * 31415u + 1u); };
    // (5, 5) is 5 whatever the seed; the seed steps once per call.
    rh_.randomSeed = 1234;
    // The next seed is worked out before the call, since the call overwrites the field. With a
    // span of 1 the product is the seed itself, below 65536, so the shift leaves 0 and the answer
    // stays 5.
    for (int k = 0; k < 50; ++k) {
        const uint16_t next = step(rh_.randomSeed);
        ExpectValue(Run(Call(Function(65), {"5", "5"})), Int(5));
        EXPECT_EQ(rh_.randomSeed, next);
    }
    // a + ((span AND 0xFFFF) x seed) >> 16, the span b - a + 1 in 32 bits.
    const struct {
        // For 0 to 9 the span is 10, and 10 x 0x8000 >> 16 is 5. For 10 to 5 the span is -4, kept
        // as 65532, so seed 0xFFFF adds 65531 and gives 65541, well outside the bounds. The widest
        // pair has a span of -1, kept as 0xFFFF; 0xFFFF x 0xFFFF needs all 32 unsigned bits and
        // shifts down to 0xFFFE.
        const char* a;
        const char* b;
        uint16_t seedAfter;
        int32_t want;
    } cases[] = {
        {"0", "9", 0x8000, 5},
        {"10", "5", 0, 10},
        {"10", "5", 0xFFFF, 65541},
        {"10", "5", 0x8000, 10 + 32766},
        {"(-2147483647)", "2147483647", 0xFFFF, -2147483647 + 0xFFFE},
        {"2147483647", "2147483647", 0xFFFF, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + ", " + c.b);
        // The seed whose step gives the wanted one.
        uint32_t before = 0;
        while (step(static_cast<uint16_t>(before)) != c.seedAfter) ++before;
        // The search above finds a seed for every wanted value: 31415 is odd, so the step maps the
        // 65536 seeds one to one and the loop ends within one round of them.
        rh_.randomSeed = static_cast<uint16_t>(before);
        ExpectValue(Run(Call(Function(65), {c.a, c.b})), Int(c.want));
        EXPECT_EQ(rh_.randomSeed, c.seedAfter);
    }
}

// --- object expressions ---

using namespace picktest;

// Four characters packed with the first in the lowest byte, which makes 0x42423242.
// ModuleMovements puts it in the header's movementId, and the float and integer queries are
// answered only under it.
constexpr uint32_t kPhysicsId = 'B' | '2' << 8 | 'B' << 16 | uint32_t{'B'} << 24;
// Static text that alterable value 2 points to. It was not allocated, so TearDown takes the
// pointer out of the record before the alterable data is freed.
const char16_t kTwo[] = u"two";

// A module movement: answers per request code, its operations' values, and
// a number of directions.
class ModuleStandIn : public MovementInstance {
public:
    // Request code and the raw 32 bits to answer with. Floats are stored by their bit pattern
    // through Bits, because a request can return only an integer.
    std::vector<std::pair<int32_t, uint32_t>> answers;
    int32_t directions = 2;
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    int32_t DirectionCount() override { return directions; }
    // The first entry with the code wins, and a code not listed answers 0. The answer is widened
    // from unsigned, so where intptr_t has 64 bits -3 arrives as 4294967293 and the caller has to
    // take the low 32 bits as signed to get -3 back.
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t argument) override {
        EXPECT_EQ(argument, 0);
        for (const auto& [c, a] : answers)
            if (c == code) return static_cast<intptr_t>(a);
        return 0;
    }
    // These figures differ from the 40, 15, 25 and 12 that StartRich stores in the record, so a
    // result shows whether it came from the module or from the stored fields.
    int32_t GetSpeed(ObjectRecord*) override { return 33; }
    int32_t GetAcceleration(ObjectRecord*) override { return 44; }
    int32_t GetDeceleration(ObjectRecord*) override { return 55; }
    int32_t GetGravity(ObjectRecord*) override { return 66; }
    int32_t GetDirection(ObjectRecord*) override { return 9; }
};

// Copies the bits instead of converting the number: 1.5f becomes 0x3FC00000, not 1.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class CommonExpressionsTest : public PickTest {
protected:
    // The base class runs first because it installs its probe; the real routine has to be put back
    // after that or it would be replaced again.
    void SetUp() override {
        PickTest::SetUp();
        // The pickers' fixture lends number 44 to a probe.
        SetRoutine(kCommonRoutines, 44, ExpDefinitionName);
    }
    void TearDown() override {
        if (rich_) {
            rh_->objectList[slot_].object = real_;
            // The string values point to the test's own text.
            if (AlterableValuesBlock* v = ValuesBlockOf(rich_); v && v->values)
                for (int k = 0; k < kAlterableValueCount; ++k)
                    if (v->values[k].type == kValuePointer) SetInteger(&v->values[k], 0);
            // The alterable data is released while the record is still there to reach it. The
            // blocks themselves need no free of their own, as they lie in the record's single
            // allocation.
            FreeAlterableData(rich_);
            std::free(rich_);
        }
        // Images added by a test belong to the run's library context, so they are freed while the
        // run header still exists; the base class comes last.
        if (rh_) Bank_FreeTable(rh_->libraryContext, BANK_IMAGES);
        PickTest::TearDown();
    }

    // X's first object (the one its tokens designate) becomes a record with an
    // extended header, movement, animation and values blocks: at (100, 50),
    // hot spot (10, 4), 32 x 20, creation identifier 7.
    void StartRich(std::vector<EventGroupFields> more = {}) {
        // Extra groups go after the script group, so what the fixture expects of the first group
        // still holds.
        std::vector<EventGroupFields> groups = {ScriptGroup()};
        groups.insert(groups.end(), more.begin(), more.end());
        Start(std::move(groups));
        // A fatal failure inside Start returns only from Start. Without this check the lines below
        // would use a frame that was never set up; callers repeat the check after StartRich for
        // the same reason.
        if (HasFatalFailure()) return;
        slot_ = Info(kX).firstInstance;
        real_ = Object(slot_);
        // One zeroed allocation holds the record, then the movement, animation and values blocks
        // in that order. Both offsets set below count from the start of the record and must follow
        // this order if a block is added or moved.
        const size_t size = sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock) + sizeof(AlterableValuesBlock);
        rich_ = static_cast<ObjectRecord*>(std::calloc(1, size));
        ASSERT_NE(rich_, nullptr);
        rich_->header = real_->header;
        ObjectHeader& h = rich_->header;
        h.flags = kObjectMovement | kObjectAnimation | kObjectValues;
        h.x = 100;
        h.y = 50;
        h.hotSpotX = 10;
        h.hotSpotY = 4;
        h.width = 32;
        h.height = 20;
        h.creationId = 7;
        h.valuesOffset = static_cast<uint32_t>(sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock));
        rich_->extended.animationOffset = static_cast<uint32_t>(sizeof(ObjectRecord) + sizeof(MovementBlock));
        rich_->extended.movementType = kMovementStatic;
        rich_->extended.speed = 40;
        rich_->extended.direction = 12;
        rich_->extended.scaleX = 0.5f;
        rich_->extended.scaleY = 2.0f;
        rich_->extended.angle = 30.0f;
        MovementBlock* m = MovementBlockOf(rich_);
        m->acceleration = 15;
        m->deceleration = 25;
        m->movementIndex = 1;
        AnimationBlock* a = AnimationBlockOf(rich_);
        a->currentAnimation = 2;
        a->frame = 3;
        AlterableValuesBlock* v = ValuesBlockOf(rich_);
        v->values = static_cast<ValueRecord*>(std::calloc(kAlterableValueCount, sizeof(ValueRecord)));
        ASSERT_NE(v->values, nullptr);
        v->count = kAlterableValueCount;
        // No type is set here or for value 25: the zeroed record already reads as an integer.
        // Values not mentioned are therefore integer 0.
        v->values[0].integer = 42;
        v->values[1].type = kValueDouble;
        v->values[1].real = 2.5;
        v->values[2].type = kValuePointer;
        v->values[2].pointer = const_cast<char16_t*>(kTwo);
        v->values[3].type = kValuePointer;   // a string value without its string
        v->values[25].integer = 7;
        v->flags = 0x80000005u;
        SetAlterableString(rich_, 0, u"zero");
        SetAlterableString(rich_, 9, u"nine");
        // The swap comes last, when the record is complete, so a failed allocation above leaves
        // the real object in the list.
        rh_->objectList[slot_].object = rich_;
    }

    // A token of the expression on X (or on `list`), with its own data.
    Bytes OnX(int16_t number, std::optional<uint16_t> own = {}) { return On(number, ListOf(kX), own); }
    // Writes the token's data: object info, object list index, then the value or string number if
    // there is one. The object info is kX even when the list is another one, so the list index
    // alone decides which objects answer; -1 designates none.
    static Bytes On(int16_t number, int16_t list, std::optional<uint16_t> own = {}, int16_t type = kActive) {
        quillwriters::ByteSink data;
        data.U16(kX);
        data.I16(list);
        if (own) data.U16(*own);
        return quillwriters::Token(type, number, data.bytes());
    }

    // The parameter is kept for the whole test, as in the system function tests. The returned
    // record is a copy, but a string in it is still only a pointer to text held elsewhere.
    ValueRecord Run(const Bytes& tokens) {
        parameters_.push_back(ParameterOf(tokens));
        return *EvaluateParameterValue(parameters_.back().data());
    }

    ObjectRecord* rich_ = nullptr;
    ObjectRecord* real_ = nullptr;
    int16_t slot_ = 0;
    std::vector<Bytes> parameters_;
};

TEST_F(CommonExpressionsTest, AnswersOfAnObject) {
    StartRich();
    // The edges come from the hot spot: left is 100 - 10 = 90 and right 90 + 32 = 122, top is 50 -
    // 4 = 46 and bottom 46 + 20 = 66. The fixed value has the creation identifier in the high 16
    // bits and the list slot in the low ones. Numbers 16 and 19 read their index from the token,
    // 30 and 31 from an argument; outside the range values give integer 0 and strings an empty
    // text.
    const struct {
        const char* what;
        Bytes tokens;
        Want want;
    } cases[] = {
        {"1 is y", OnX(1), Int(50)},
        {"11 is x", OnX(11), Int(100)},
        {"left edge", OnX(7), Int(90)},
        {"right edge", OnX(8), Int(122)},
        {"top edge", OnX(9), Int(46)},
        {"bottom edge", OnX(10), Int(66)},
        {"width", OnX(40), Int(32)},
        {"height", OnX(41), Int(20)},
        {"fixed value", OnX(12), Int(7 << 16 | slot_)},
        {"animation frame", OnX(2), Int(3)},
        {"animation number", OnX(14), Int(2)},
        {"stored speed", OnX(3), Int(40)},
        {"stored acceleration", OnX(4), Int(15)},
        {"stored deceleration", OnX(5), Int(25)},
        {"stored direction", OnX(6), Int(12)},
        {"movement number", OnX(18), Int(1)},
        {"gravity of a static movement", OnX(24), Int(0)},
        {"action point x without image", OnX(25), Int(100)},
        {"action point y without image", OnX(26), Int(50)},
        {"x scale", OnX(81), Dbl(0.5)},
        {"y scale", OnX(82), Dbl(2.0)},
        {"stored angle", OnX(83), Dbl(30.0)},
        {"physics query of another movement", OnX(35), Int(0)},
        {"float physics query of another movement", OnX(38), Dbl(0.0)},
        {"the definition name", OnX(44), Str(u"Xeno")},
        // Values by the number the token carries.
        {"value 0", OnX(16, 0), Int(42)},
        {"a double value", OnX(16, 1), Dbl(2.5)},
        {"a string value", OnX(16, 2), Str(u"two")},
        {"a string value without its string", OnX(16, 3), Str(u"")},
        {"value 25", OnX(16, 25), Int(7)},
        {"value 26 is outside", OnX(16, 26), Int(0)},
        {"value 0xFFFF is outside", OnX(16, 0xFFFF), Int(0)},
        {"a value token without its number", OnX(16), Int(0)},
        {"a string token without its number", OnX(19), Str(u"")},
        // ... and computed.
        {"value 1 + 1", Call(OnX(30), {"1 + 1"}), Str(u"two")},
        {"value 25 computed", Call(OnX(30), {"25"}), Int(7)},
        {"value -1", Call(OnX(30), {"(-1)"}), Int(0)},
        {"value 26 computed", Call(OnX(30), {"26"}), Int(0)},
        {"value 0 + 5", Cat({Call(OnX(30), {"0"}), Plus(5)}), Int(47)},
        // Strings.
        {"string 0", OnX(19, 0), Str(u"zero")},
        {"string 9", OnX(19, 9), Str(u"nine")},
        {"string 5 unset", OnX(19, 5), Str(u"")},
        {"string 10", OnX(19, 10), Str(u"")},
        {"string 4 + 5", Call(OnX(31), {"4 + 5"}), Str(u"nine")},
        {"string 10 computed", Call(OnX(31), {"10"}), Str(u"")},
        {"string -1 computed", Call(OnX(31), {"(-1)"}), Str(u"")},
        // Flags 0, 2 and 31 are on.
        {"flag 0", Call(OnX(13), {"0"}), Int(1)},
        {"flag 1", Call(OnX(13), {"1"}), Int(0)},
        {"flag 2", Call(OnX(13), {"2"}), Int(1)},
        {"flag 31", Call(OnX(13), {"31"}), Int(1)},
        {"flag 34 is flag 2", Call(OnX(13), {"34"}), Int(1)},
        {"flag -31 is flag 1", Call(OnX(13), {"(-31)"}), Int(0)},
        // Distances and angles from the object.
        {"distance to (103, 54)", Call(OnX(32), {"103", "54"}), Int(5)},
        {"distance to (101, 51)", Call(OnX(32), {"101", "51"}), Int(1)},
        {"angle to (100, 60)", Call(OnX(33), {"100", "60"}), Int(270)},
        {"angle to (99, 50)", Call(OnX(33), {"99", "50"}), Int(180)},
        {"angle to (110, 40)", Call(OnX(33), {"110", "40"}), Int(45)},
        // Common expression 0 has no routine.
        {"number 0", OnX(0), Int(0)},
    };
    // Flag numbers keep only their low five bits: 34 becomes 2, which is on, and -31 becomes 1,
    // which is off. Distances and angles start at the object's position and not at its left top
    // edge: from (100, 50) to (103, 54) is 3 and 4, so 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Run(c.tokens), c.want);
    }
    // A platform movement's gravity.
    rich_->extended.movementType = kMovementPlatform;
    // Gravity depends on the movement type: the static movement above answered 0, and a platform
    // movement answers from the state kept with the record, so both the type and the state have to
    // be set.
    PlatformState platform{};
    platform.gravity = 17;
    StoreMovementState(rich_, platform);
    ExpectValue(Run(OnX(24)), Int(17));
    // A definition handle that names no definition.
    rich_->header.definitionHandle = 77;
    // A lookup that finds nothing still gives an empty string, so text expressions never have to
    // deal with a null pointer here.
    ExpectValue(Run(OnX(44)), Str(u""));
}

// Values past the 26 an object starts with, once an action has grown its
// array, read as the conditions read them.
TEST_F(CommonExpressionsTest, ValuesAGrownArrayHolds) {
    // Builds an event that writes 9 to value 30 of X, beyond the initial array, so that the growth
    // is done by the real action and not by the test.
    EventGroupFields set;
    set.conditions = {SystemItem(kTrigger - 1)};
    EventItemFields action;
    action.type = kActive;
    action.number = 31;
    action.objectInfo = kX;
    action.parameters = {Param(50, Shorts({30})), Expression("9")};
    set.actions = {action};
    StartRich({set});
    if (HasFatalFailure()) return;
    Raise(kTrigger - 1);
    // The grown size is not fixed by the test, only that index 30 lies inside it. Value 29 was
    // passed over by the growth and has to read 0, and the index equal to the count is the first
    // one outside.
    ASSERT_GT(ValuesBlockOf(rich_)->count, 30);
    ExpectValue(Run(OnX(16, 30)), Int(9));
    ExpectValue(Run(Call(OnX(30), {"30"})), Int(9));
    ExpectValue(Run(Call(OnX(30), {"29"})), Int(0));
    ExpectValue(Run(OnX(16, static_cast<uint16_t>(ValuesBlockOf(rich_)->count))), Int(0));
    // Asks the condition about the same index through X's object list. It has to agree with the
    // two expressions above, or events and expressions would see different values.
    EventItem compare = Held(kActive, -27, {Param(50, Shorts({30})), Comparison(0, "9")});
    compare.setObjectList(ListOf(kX));
    EXPECT_TRUE(DispatchPolledCondition(compare));
}

TEST_F(CommonExpressionsTest, ObjectCounts) {
    Start({ScriptGroup()});
    const struct {
        const char* what;
        int16_t list;
        int32_t want;
    } cases[] = {
        {"X", ListOf(kX), kXCount},
        {"Y", ListOf(kY), kYCount},
        {"qualifier 1 (X and Y)", ListOf(kQ), kXCount + kYCount},
        {"no list", -1, 0},
        {"a list past the object infos", 99, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Run(On(15, c.list)), Int(c.want));
    }
    // A destroyed object no longer counts.
    DestroyObjectInstance(0, 1);
    ExpectValue(Run(On(15, ListOf(kX))), Int(kXCount - 1));
}

TEST_F(CommonExpressionsTest, WithoutAnObject) {
    // With no object the type of the answer matters too: the scales and the angle fall back to
    // integer 0 although they are doubles for a real object, while the float physics query stays a
    // double and strings stay empty text.
    Start({ScriptGroup()});
    const struct {
        const char* what;
        Bytes tokens;
        Want want;
    } cases[] = {
        {"x", On(11, -1), Int(0)},
        {"right edge", On(8, -1), Int(0)},
        {"speed", On(3, -1), Int(0)},
        {"direction", On(6, -1), Int(0)},
        {"value", On(16, -1, 0), Int(0)},
        {"string", On(19, -1, 0), Str(u"")},
        {"definition name", On(44, -1), Str(u"")},
        {"float physics query", On(42, -1), Dbl(0.0)},
        {"x scale", On(81, -1), Int(0)},
        {"angle", On(83, -1), Int(0)},
        {"string by argument", Call(On(31, -1), {"1"}), Str(u"")},
        // The arguments are walked even so.
        {"value by argument + 5", Cat({Call(On(30, -1), {"1 + 1"}), Plus(5)}), Int(5)},
        {"distance + 3", Cat({Call(On(32, -1), {"1", "2"}), Plus(3)}), Int(3)},
        {"pixel colour + 4", Cat({Call(On(80, -1), {"0", "(1 + 1)"}), Plus(4)}), Int(4)},
        {"flag + 6", Cat({Call(On(13, -1), {"2"}), Plus(6)}), Int(6)},
    };
    // The cases with an addition would go wrong if a routine returned early without passing its
    // arguments: their tokens would then be taken for the rest of the expression. Value by
    // argument has to give 0 + 5 = 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Run(c.tokens), c.want);
    }
}

TEST_F(CommonExpressionsTest, ModuleMovements) {
    StartRich();
    ModuleStandIn module;
    // The angle entry has to stay last, because the test changes it later through back(). 0.1f
    // widens to about 0.10000000149, so the expected value is the widened float and not 0.1.
    module.answers = {{0x2300, 7u},
                      {0x2400, static_cast<uint32_t>(-3)},
                      {0x2500, 0x7FFFFFFFu},
                      {0x2600, 0x3FC00000u},
                      {0x2700, Bits(-2.25f)},
                      {0x2A00, Bits(0.1f)},
                      {0x2B00, Bits(1e30f)},
                      {kMovementRequestAngle, Bits(kMovementNoAngle)}};
    // A query is answered only when three things agree: the module movement type, an instance to
    // ask and the physics identifier in the header. The rest of the test takes away the identifier
    // and then the instance.
    rich_->extended.movementType = kMovementModule;
    rich_->extended.movementInstance = &module;
    rich_->header.movementId = kPhysicsId;
    const struct {
        const char* what;
        int16_t number;
        Want want;
    } cases[] = {
        {"0x2300", 35, Int(7)},
        {"0x2400", 36, Int(-3)},
        {"0x2500", 37, Int(0x7FFFFFFF)},
        {"0x2600: 0x3FC00000 is 1.5", 38, Dbl(1.5)},
        {"0x2700", 39, Dbl(-2.25)},
        {"0x2A00 widened", 42, Dbl(static_cast<double>(0.1f))},
        {"0x2B00", 43, Dbl(static_cast<double>(1e30f))},
        {"speed", 3, Int(33)},
        {"acceleration", 4, Int(44)},
        {"deceleration", 5, Int(55)},
        {"gravity", 24, Int(66)},
        {"direction of a module with two directions", 6, Int(9)},
        {"the angle sentinel gives the stored angle", 83, Dbl(30.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectValue(Run(OnX(c.number)), c.want);
    }
    // Any angle other than the sentinel replaces the stored 30.
    module.answers.back().second = Bits(45.5f);
    ExpectValue(Run(OnX(83)), Dbl(45.5));
    module.directions = 1;
    // A module with a single direction is not asked for it; the stored 12 is used instead of the
    // module's 9.
    ExpectValue(Run(OnX(6)), Int(12));
    // A module outside the physics family: its operations, but no queries.
    rich_->header.movementId = 0x12345678;
    // Speed still comes from the module, because the operations do not depend on the identifier.
    // The queries give 0 in their own type, and the angle falls back to the stored 30 although the
    // module would answer 45.5.
    ExpectValue(Run(OnX(3)), Int(33));
    ExpectValue(Run(OnX(35)), Int(0));
    ExpectValue(Run(OnX(43)), Dbl(0.0));
    ExpectValue(Run(OnX(83)), Dbl(30.0));
    // A module movement without its instance.
    rich_->extended.movementInstance = nullptr;
    // Without an instance the answer is 0, not the stored figures: speed does not fall back to the
    // 40 in the record.
    for (int16_t n : {3, 4, 5, 24}) ExpectValue(Run(OnX(n)), Int(0));
}

TEST_F(CommonExpressionsTest, PixelColoursAndActionPoint) {
    StartRich();
    // A 2 x 2 image: blue, green / red, white (stored blue, green, red, alpha).
    const uint32_t pixels[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // The image has its hot spot at (1, 0) and its action point at (0, 1), both needed for the
    // positions checked at the end.
    const uint32_t image = Bank_AddImage(rh_->libraryContext, 2, 2, 1, 0, 0, 1, 0x00FF00FFu, 0,
                                         reinterpret_cast<const uint8_t*>(pixels), nullptr);
    ASSERT_NE(image, 0u);
    rich_->extended.image = static_cast<int32_t>(image);
    // StartRich leaves a turn of 30 degrees and unequal scales; the expected values below are
    // worked for an unturned image at its natural size.
    rich_->extended.angle = 0.0f;
    rich_->extended.scaleX = rich_->extended.scaleY = 1.0f;
    const struct {
        const char* x;
        const char* y;
        int32_t want;
    } cases[] = {
        {"0", "0", 0xFF0000},  // colours as 0x00BBGGRR
        {"1", "0", 0x00FF00},
        {"0", "1", 0x0000FF},
        {"1", "1", 0xFFFFFF},
        {"2", "0", 0},
        {"0", "2", 0},
        {"(-1)", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + ", " + c.y);
        // Coordinates count from the image's left top corner. Outside the image the answer is 0,
        // the same number as black, which is why none of the four pixels is black.
        ExpectValue(Run(Call(OnX(80), {c.x, c.y})), Int(c.want));
    }
    // The action point (0, 1) less the hot spot (1, 0).
    ExpectValue(Run(OnX(25)), Int(99));
    // The offset is (0 - 1, 1 - 0) = (-1, 1), added to the position (100, 50); the header's own
    // hot spot (10, 4) does not enter. At scale 2 the offset doubles to (-2, 2), giving 98 and 52.
    ExpectValue(Run(OnX(26)), Int(51));
    rich_->extended.scaleX = rich_->extended.scaleY = 2.0f;
    ExpectValue(Run(OnX(25)), Int(98));
    ExpectValue(Run(OnX(26)), Int(52));
    // No image, or one whose surface cannot be made.
    for (int32_t none : {0, 999}) {
        // 0 stands for no image and 999 is a handle the bank never gave out; both have to end in
        // colour 0 and not in a failed lookup.
        rich_->extended.image = none;
        ExpectValue(Run(Call(OnX(80), {"0", "0"})), Int(0));
    }
}

} // namespace
