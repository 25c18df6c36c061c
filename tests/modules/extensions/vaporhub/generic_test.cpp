#include <string>
#include <vector>

#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" intptr_t HandleRunObject(quillrun::ObjectRecord* record);

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

// What the routines of these tests received.
std::vector<intptr_t> received;
intptr_t answer = 0;

template <int Count> intptr_t Take(Extension&, const intptr_t* values) {
    received.assign(values, values + Count);
    return answer;
}

constexpr char kDescription[] = R"({
    "Actions": [
        {"Parameters": [["Float", "f"], ["Integer", "i"], ["Text", "t"], ["Object", "o"]]},
        {"Parameters": [["Integer", "i"]]}
    ],
    "Conditions": [
        {"Parameters": [["Text", "t"]]},
        {"Parameters": [["Integer", "i"], ["Comparison", "c"]]},
        {"Parameters": [["Integer", "i"]]}
    ],
    "Expressions": [
        {"Returns": "Integer", "Parameters": [["Text", "t"], ["Float", "f"], ["Integer", "i"]]},
        {"Returns": "Float"},
        {"Returns": "string", "Parameters": [["Integer", "i"]]},
        {"Returns": "Integer", "Parameters": [["Integer", "i"], ["String", "s"]]}
    ]
})";

class GenericTest : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        received.clear();
        answer = 0;
        kit = UseDescription(kDescription, &host.services);
        ASSERT_NE(kit, nullptr);
        object = MakeObject();
        ASSERT_NE(object, nullptr);
    }
    std::vector<intptr_t> Kinds(int slot) const {
        std::vector<intptr_t> kinds;
        for (const auto& f : host.fetched)
            if (f.slot == slot) kinds.push_back(f.kind);
        return kinds;
    }
    ExtensionKit* kit = nullptr;
    quillrun::ObjectRecord* object = nullptr;
};

// Numbers come as integers or float bits as the mask says, other codes as the
// runtime reads them; the routine gets them in order with the raw parameters
// kept in the bridge, and an action answers 0 whatever its routine does.
TEST_F(GenericTest, ActionFetchesEachParameterByCode) {
    kit->actionRoutines[0] = Take<4>;
    host.parameters = {FloatBits(2.5f), 7, 0x1234, 0x5678};
    answer = 99;
    object->header.routineNumber = 0;
    EXPECT_EQ(GenericAction(object, 11, 22), 0);
    EXPECT_EQ(Kinds(232), (std::vector<intptr_t>{2, 0, -1, -1}));
    EXPECT_EQ(received, (std::vector<intptr_t>{FloatBits(2.5f), 7, 0x1234, 0x5678}));
    EXPECT_EQ(BitsFloat(received[0]), 2.5f);
    Extension* extension = ExtensionOf(object);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->bridge.param1, 11);
    EXPECT_EQ(extension->bridge.param2, 22);
}

// A condition's answer is its routine's low byte as a signed byte, unless it
// has a comparison parameter: then the whole value, and that parameter is not
// fetched.
TEST_F(GenericTest, ConditionNarrowsUnlessItCompares) {
    kit->conditionRoutines[0] = Take<1>;
    kit->conditionRoutines[1] = Take<2>;
    const struct {
        int n;
        intptr_t routine;
        intptr_t expected;
        size_t fetches;
    } cases[] = {
        {0, 1, 1, 1}, {0, 256, 0, 1}, {0, 0x1FF, -1, 1}, {0, 0x80, -128, 1},
        {1, 256, 256, 1}, {1, 0x1FF, 0x1FF, 1}, {1, -5, -5, 1},
    };
    for (const auto& c : cases) {
        host.fetched.clear();
        host.parameters = {42, 43};
        answer = c.routine;
        object->header.routineNumber = c.n;
        EXPECT_EQ(GenericCondition(object, 0, 0), c.expected) << c.n << " " << c.routine;
        EXPECT_EQ(host.fetched.size(), c.fetches);
        EXPECT_EQ(received[0], 42);
        if (c.n == 1) {
            EXPECT_EQ(received[1], 0);
        }
    }
}

// The first parameter through 219, the others through 220, with the raw
// parameter; texts as kind 1, numbers as 2 (float) or 0.
TEST_F(GenericTest, ExpressionFetchesAndMarksItsResult) {
    kit->expressionRoutines[0] = Take<3>;
    host.parameters = {0x777, FloatBits(0.5f), 9};
    answer = 1234;
    object->header.routineNumber = 0;
    EXPECT_EQ(GenericExpression(object, 0xABC), 1234);
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].slot, 219);
    EXPECT_EQ(host.calls[1].slot, 220);
    EXPECT_EQ(host.calls[2].slot, 220);
    for (const auto& call : host.calls) EXPECT_EQ(call.c, 0xABC);
    EXPECT_EQ(Kinds(219), (std::vector<intptr_t>{1}));
    EXPECT_EQ(Kinds(220), (std::vector<intptr_t>{2, 0}));
    EXPECT_EQ(received, (std::vector<intptr_t>{0x777, FloatBits(0.5f), 9}));
    EXPECT_EQ(object->header.flags2 & (kObject2FloatResult | kObject2StringResult), 0);
    EXPECT_EQ(ExtensionOf(object)->bridge.param2, 0);

    // A float result: its bits, and 0x4000; a text: the pointer, and 0x8000.
    kit->expressionRoutines[1] = [](Extension&, const intptr_t*) { return FloatBits(-3.25f); };
    object->header.routineNumber = 1;
    EXPECT_EQ(BitsFloat(GenericExpression(object, 0)), -3.25f);
    EXPECT_EQ(object->header.flags2, kObject2FloatResult);
    static char16_t text[] = u"text";
    kit->expressionRoutines[2] = [](Extension&, const intptr_t*) { return reinterpret_cast<intptr_t>(text); };
    object->header.flags2 = 0;
    object->header.routineNumber = 2;
    EXPECT_EQ(GenericExpression(object, 0), reinterpret_cast<intptr_t>(text));
    EXPECT_EQ(object->header.flags2, kObject2StringResult);
}

// Leaves the stack below the caller full of a pattern, where the next call's
// frame will lie.
[[gnu::noinline]] void SoilTheStack() {
    volatile intptr_t soil[1024];
    for (auto& word : soil) word = 0x5A5A5A5A;
}

// A routine that reads more values than its description entry has gets 0 for
// each of them, whether it is an action's, a condition's or an expression's
// (a description beside the module may give an entry fewer parameters than
// the routine reads).
TEST_F(GenericTest, ValuesPastTheEntrysParametersAreZero) {
    kit->actionRoutines[1] = Take<8>;
    kit->conditionRoutines[0] = Take<8>;
    kit->expressionRoutines[1] = Take<8>;
    kit->expressionRoutines[2] = Take<8>;
    struct Row {
        const char* kind;
        int number;
        std::vector<intptr_t> given; // the entry's own parameters
    };
    const Row rows[] = {{"action", 1, {7}}, {"condition", 0, {0x1234}}, {"expression", 1, {}}, {"expression", 2, {7}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(row.number));
        host.parameters.assign(row.given.begin(), row.given.end());
        received.clear();
        object->header.routineNumber = row.number;
        SoilTheStack();
        if (row.kind[0] == 'a') GenericAction(object, 0, 0);
        else if (row.kind[0] == 'c') GenericCondition(object, 0, 0);
        else GenericExpression(object, 0);
        std::vector<intptr_t> expected = row.given;
        expected.resize(8, 0);
        EXPECT_EQ(received, expected);
    }
}

// Empty routine-table entries: an action does nothing and fetches nothing, a
// condition is false; an expression still fetches every parameter (the
// runtime's reading of the expression goes on after them) and gives 0.
TEST_F(GenericTest, FallbacksOfEmptyEntries) {
    // The object's construction gives these numbers the module's routines.
    kit->actionRoutines[1] = nullptr;
    kit->conditionRoutines[2] = nullptr;
    kit->expressionRoutines[3] = nullptr;
    host.parameters = {5, 6, 7};
    object->header.routineNumber = 1;
    EXPECT_EQ(GenericAction(object, 0, 0), 0);
    object->header.routineNumber = 2;
    EXPECT_EQ(GenericCondition(object, 0, 0), 0);
    EXPECT_TRUE(host.fetched.empty());
    object->header.routineNumber = 3;
    EXPECT_EQ(GenericExpression(object, 0), 0);
    EXPECT_EQ(Kinds(219), (std::vector<intptr_t>{0}));
    EXPECT_EQ(Kinds(220), (std::vector<intptr_t>{1}));
    // Numbers past the tables, and records without an object, answer 0.
    host.fetched.clear();
    for (int n : {-1, 4, 1000}) {
        object->header.routineNumber = n;
        EXPECT_EQ(GenericAction(object, 0, 0), 0);
        EXPECT_EQ(GenericCondition(object, 0, 0), 0);
        EXPECT_EQ(GenericExpression(object, 0), 0);
    }
    EXPECT_TRUE(host.fetched.empty());
    quillrun::ObjectRecord* bare = host.AddObject(1, sizeof(quillrun::ObjectRecord));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(CreateRunObject(bare, nullptr, nullptr), 1); // no room for its own part
    bare->header.routineNumber = 0;
    EXPECT_EQ(GenericCondition(bare, 0, 0), 0);
    EXPECT_EQ(HandleRunObject(bare), 0);
}

} // namespace
