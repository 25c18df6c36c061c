/*
 * Checks how a JSON description becomes an ExtensionKit: packed event records, float masks, result
 * kinds, jump tables and the run infos given to the host. Where a test needs a working kit it goes
 * through UseDescription, which also makes it the one GetRunObjectInfos answers from; the refusal
 * test calls ExtensionKit::Build directly, because it needs the reason text and the document back.
 * Record copies one entry out of the packed words so that it can be compared whole. The type name
 * lookups and GetInfos are checked without a kit, and the last test holds the module's own
 * description to its counts and some sample entries.
 */
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/description.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" intptr_t GetInfos(intptr_t query);
extern "C" intptr_t GetRunObjectInfos(quillrun::RuntimeServices* services, quillrun::ExtensionRunInfos* infos);

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

// Copies record n out as five header words plus two words per parameter. An entry that does not
// exist gives an empty vector, which is why the cases past the last entry expect {}; the null
// check must come before count() and the pointer arithmetic.
std::vector<uint16_t> Record(const std::vector<uint16_t>& records, int n) {
    const EventInfoView info = FindEventInfo(records, n);
    if (!info.words) return {};
    return std::vector<uint16_t>(info.words, info.words + 5 + 2 * info.count());
}

using KitTest = VaporhubTest;

// One description, each entry a case of the packed records' rules.
TEST_F(KitTest, RecordsCodesFlagsAndMasks) {
    // Parameters may be [type, title] arrays or objects with a "Type", and type names ignore case.
    // In a1 the entry whose type is a number and the one without a type still take their places
    // with code 0, so later parameters keep their positions.
    ExtensionKit* kit = UseDescription(R"({
        "About": {"Identifier": "AB"},
        "Actions": [
            {"Title": "a0", "Parameters": [["Float", "f"], ["Integer", "i"]]},
            {"Title": "a1", "Parameters": [["Custom12", "c"], ["custom7", "c"], {"Type": "File"}, [5, "x"], ["TEXT", "t"], {"Title": "no type"}]},
            {"Title": "a2"},
            {"Title": "a3", "Parameters": [["Integer", "i"], ["float", "f"], ["Comparison", "c"], ["StringComparison", "s"]]}
        ],
        "Conditions": [
            {"Title": "c0", "Triggered": true},
            {"Title": "c1", "Triggered": "true"},
            {"Title": "c2"},
            {"Title": "c3", "Triggered": false, "Parameters": [["Colour", "c"], ["Object", "o"], ["Nothing", "n"]]}
        ],
        "Expressions": [
            {"Title": "e0", "Returns": "string", "Parameters": [["Text", "t"], ["Integer", "i"], ["Object", "o"]]},
            {"Title": "e1", "Returns": "FLOAT", "Parameters": [["String", "s"], ["Float", "f"]]},
            {"Title": "e2", "Returns": "Text"},
            {"Title": "e3", "Returns": "Integer"},
            {"Title": "e4"},
            {"Title": "e5", "Returns": 3}
        ]
    })");
    ASSERT_NE(kit, nullptr);
    struct Case {
        const std::vector<uint16_t>& records;
        int n;
        // Expected layout: the event code twice (25000, 26000 or 27000 plus n), n, a flags word,
        // the parameter count, one word per parameter, then as many zeros. For conditions the
        // flags are 0 only when "Triggered" is the JSON value true; the string "true" still gives
        // 544. For expressions they are 1 for a text result, 2 for a float and 0 otherwise, and
        // the parameter words are kinds, not type codes.
        std::vector<uint16_t> words;
    } cases[] = {
        {kit->actionInfos, 0, {25000, 25000, 0, 0, 2, 22, 22, 0, 0}},
        {kit->actionInfos, 1, {25001, 25001, 1, 0, 6, 1012, 1007, 40, 0, 45, 0, 0, 0, 0, 0, 0, 0}},
        {kit->actionInfos, 2, {25002, 25002, 2, 0, 0}},
        {kit->actionInfos, 3, {25003, 25003, 3, 0, 4, 22, 22, 23, 46, 0, 0, 0, 0}},
        {kit->conditionInfos, 0, {26000, 26000, 0, 0, 0}},
        {kit->conditionInfos, 1, {26001, 26001, 1, 544, 0}},
        {kit->conditionInfos, 2, {26002, 26002, 2, 544, 0}},
        {kit->conditionInfos, 3, {26003, 26003, 3, 544, 3, 24, 1, 11, 0, 0, 0}},
        {kit->expressionInfos, 0, {27000, 27000, 0, 1, 3, 3, 1, 0, 0, 0, 0}},
        {kit->expressionInfos, 1, {27001, 27001, 1, 2, 2, 3, 1, 0, 0}},
        {kit->expressionInfos, 2, {27002, 27002, 2, 1, 0}},
        {kit->expressionInfos, 5, {27005, 27005, 5, 0, 0}},
        {kit->actionInfos, 4, {}},
        {kit->expressionInfos, 6, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Record(c.records, c.n), c.words) << "number " << c.n;
    // Float and Integer share code 22 in the records, so only these masks tell them apart. Bit i
    // stands for parameter i: a0 has its float first (1), a3 has it second (2).
    EXPECT_EQ(kit->actionFloatMasks, (std::vector<uint16_t>{1, 0, 0, 2}));
    EXPECT_EQ(kit->conditionFloatMasks, (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(kit->expressionFloatMasks, (std::vector<uint16_t>{0, 2, 0, 0, 0, 0}));
    // Numbered the other way round from the records' flags word: here text is 2 and float is 1.
    EXPECT_EQ(kit->expressionResultKinds, (std::vector<uint8_t>{2, 1, 2, 0, 0, 0}));
    // Jump tables end with a null; routine tables start empty.
    ASSERT_EQ(kit->actionJumps.size(), 5u);
    // The slots hold a shared entry point, which finds the routine to run from the object's
    // routineNumber.
    EXPECT_EQ(kit->actionJumps[3], GenericAction);
    EXPECT_EQ(kit->actionJumps[4], nullptr);
    EXPECT_EQ(kit->conditionJumps[0], GenericCondition);
    EXPECT_EQ(kit->conditionJumps.back(), nullptr);
    EXPECT_EQ(kit->expressionJumps[5], GenericExpression);
    EXPECT_EQ(kit->expressionJumps.back(), nullptr);
    // It is the construction of an object that fills these in, and this test makes none.
    EXPECT_EQ(kit->actionRoutines, std::vector<Routine>(4, nullptr));

    quillrun::ExtensionRunInfos infos{};
    ASSERT_EQ(GetRunObjectInfos(nullptr, &infos), 1);
    // The infos point straight into the kit's vectors, so those must not be resized or freed while
    // the host holds the pointers.
    EXPECT_EQ(infos.actions, kit->actionJumps.data());
    EXPECT_EQ(infos.conditions, kit->conditionJumps.data());
    EXPECT_EQ(infos.expressions, kit->expressionJumps.data());
    // The counts leave out the closing null: 4 conditions, though the jump table has 5 slots.
    EXPECT_EQ(infos.conditionCount, 4);
    EXPECT_EQ(infos.actionCount, 4);
    EXPECT_EQ(infos.expressionCount, 6);
    EXPECT_EQ(infos.editDataSize, 8044);
    EXPECT_EQ(infos.options, 0u);
    EXPECT_EQ(infos.windowProcPriority, 100);
    EXPECT_EQ(infos.unused2, 0);
    // The first character goes in the lowest byte: 'A' is 0x41 and 'B' 0x42, so "AB" gives
    // 0x00004241.
    EXPECT_EQ(infos.identifier, uint32_t{'A' | 'B' << 8}); // zero-padded
    EXPECT_EQ(infos.editDataVersion, 2);
}

TEST_F(KitTest, ParameterNamesAndKinds) {
    const struct {
        const char* name;
        // Names must match whole, so "Texts" gives 0. "Custom" is the exception: it is a prefix,
        // and the digits after it are added to 1000 up to the first other character, so "Custom3x"
        // gives 1003 and a bare "CUSTOM" 1000.
        uint16_t code;
        // What an expression's record stores instead of the code: 3 for text, 1 for numbers, 0 for
        // other types, even the file names.
        uint16_t kind;
    } cases[] = {
        {"Text", 45, 3}, {"string", 45, 3}, {"Filename", 40, 0}, {"FILE", 40, 0}, {"Float", 22, 1},
        {"Integer", 22, 1}, {"Object", 1, 0}, {"Position", 16, 0}, {"Create", 9, 0}, {"SysCreate", 21, 0},
        {"Animation", 10, 0}, {"Nothing", 11, 0}, {"Player", 12, 0}, {"Every", 13, 0}, {"NewDirection", 29, 0},
        {"Click", 32, 0}, {"Key", 14, 0}, {"Speed", 15, 0}, {"JoyDirection", 17, 0}, {"Shoot", 18, 0},
        {"Zone", 19, 0}, {"Comparison", 23, 0}, {"StringComparison", 46, 0}, {"Colour", 24, 0}, {"color", 24, 0},
        {"Frame", 26, 0}, {"SampleLoop", 27, 0}, {"MusicLoop", 28, 0}, {"TextNumber", 31, 0}, {"Program", 33, 0},
        {"Custom12", 1012, 0}, {"custom7", 1007, 0}, {"CUSTOM", 1000, 0}, {"Custom3x", 1003, 0},
        {"Custo", 0, 0}, {"", 0, 0}, {"Texts", 0, 0}, {"Double", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParameterTypeCode(c.name), c.code) << c.name;
        EXPECT_EQ(ExpressionParameterKind(c.name), c.kind) << c.name;
    }
}

// A count past the run infos' 16-bit fields, or more parameters than a mask
// holds, refuses the description.
TEST_F(KitTest, RefusesWhatTheRecordsCannotHold) {
    // One more than the 16 bits of a float mask. The accepted case below cuts off the text up to
    // the first "],", which leaves exactly 16.
    std::string parameters;
    for (int i = 0; i < 17; ++i) parameters += std::string(i ? "," : "") + "[\"Integer\", \"p\"]";
    std::string many = "{\"Actions\": [";
    // 65536 empty actions, one more than a 16-bit count can hold.
    for (int i = 0; i < 0x10000; ++i) many += i ? ",{}" : "{}";
    many += "]}";
    const struct {
        std::string json;
        bool accepted;
    } cases[] = {
        {"{\"Actions\": [{\"Parameters\": [" + parameters + "]}]}", false},
        {"{\"Conditions\": [{\"Parameters\": [" + parameters + "]}]}", false},
        {"{\"Expressions\": [{\"Parameters\": [" + parameters + "]}]}", false},
        {"{\"Actions\": [{\"Parameters\": [" + parameters.substr(parameters.find("],") + 2) + "]}]}", true},
        {many, false},
        {"[1, 2]", true},
    };
    for (const auto& c : cases) {
        json_value* document = vaporhubtest::ParseJson(c.json);
        ASSERT_NE(document, nullptr);
        std::string why;
        std::unique_ptr<ExtensionKit> kit = ExtensionKit::Build(document, nullptr, &why);
        // Only the start of the JSON is printed, since the case with 65536 actions is nearly
        // 200,000 characters long.
        EXPECT_EQ(kit != nullptr, c.accepted) << c.json.substr(0, 80);
        // A refused document still belongs to the caller, so it is freed here; after a successful
        // Build it must not be.
        if (!kit) {
            EXPECT_FALSE(why.empty());
            json_value_free(document);
        }
    }
}

TEST_F(KitTest, GetInfosAnswers) {
    // Queries with no answer of their own, such as 9 and -1, give 0.
    const std::pair<intptr_t, intptr_t> cases[] = {{0, 1024}, {1, 0}, {2, 512}, {6, 2}, {7, 251}, {8, 1}, {9, 0}, {-1, 0}};
    for (const auto& [query, answer] : cases) EXPECT_EQ(GetInfos(query), answer) << query;
}

// The description the module carries: its counts, every expression parameter
// fetchable, and the identifier.
TEST_F(KitTest, ShippedDescription) {
    // The length is passed explicitly, so the copy does not rely on a closing null byte.
    ExtensionKit* kit = UseDescription(std::string(reinterpret_cast<const char*>(kDescriptionBytes), kDescriptionSize));
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->conditionRoutines.size(), 106u);
    EXPECT_EQ(kit->actionRoutines.size(), 184u);
    EXPECT_EQ(kit->expressionRoutines.size(), 116u);
    EXPECT_EQ(kit->Identifier(), uint32_t{'V' | 'P' << 8 | 'H' << 16 | static_cast<uint32_t>('B') << 24});
    EXPECT_EQ(kit->Dependencies(), std::vector<std::string>{"online_client.so"});
    for (int n = 0; n < 116; ++n) {
        const EventInfoView info = FindEventInfo(kit->expressionInfos, n);
        ASSERT_NE(info.words, nullptr) << n;
        // Kind 0 here means a type that is neither text nor number, so even a valid name such as
        // "Object" would fail.
        for (int i = 0; i < info.count(); ++i) EXPECT_NE(info.code(i), 0) << "expression " << n;
    }
    for (const auto& [records, count] : {std::pair{&kit->conditionInfos, 106}, std::pair{&kit->actionInfos, 184}})
        for (int n = 0; n < count; ++n) {
            const EventInfoView info = FindEventInfo(*records, n);
            ASSERT_NE(info.words, nullptr) << n;
            // For conditions and actions a 0 means that the type name was not recognised, for
            // instance through a misspelling.
            for (int i = 0; i < info.count(); ++i) EXPECT_NE(info.code(i), 0) << n;
        }
    // A few entries the features rely on: a triggered and a polled condition,
    // a float parameter, text and float results.
    EXPECT_EQ(Record(kit->conditionInfos, 0), (std::vector<uint16_t>{26000, 26000, 0, 0, 0}));
    EXPECT_EQ(Record(kit->conditionInfos, 4), (std::vector<uint16_t>{26004, 26004, 4, 544, 0}));
    // A text (45) and then a float (22), hence bit 1 in the mask checked next.
    EXPECT_EQ(Record(kit->actionInfos, 18), (std::vector<uint16_t>{25018, 25018, 18, 0, 2, 45, 22, 0, 0}));
    EXPECT_EQ(kit->actionFloatMasks[18], 2);
    EXPECT_EQ(kit->expressionResultKinds[2], kResultText);
    EXPECT_EQ(kit->expressionResultKinds[75], kResultFloat);
    // 1001 is the type "Custom1", 1000 plus its number.
    EXPECT_EQ(Record(kit->conditionInfos, 91), (std::vector<uint16_t>{26091, 26091, 91, 0, 1, 1001, 0}));
}

} // namespace
