// The extension bridges, the parameter services and the module raisers over
// the stand-in extension module (its UTF-16 and 8-bit variants, loaded the
// real way into slot 0: type 32). The frame holds two objects of definition
// 0 (numbers 0 and 1, newest first) and none of definition 1; each case's
// group begins with a system condition of its own that a probe answers true,
// and probe actions log expressions and the event parameters.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/modules.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/events.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_routines.h"
#include "tests/run/extension_fixture.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;
using quillwriters::EventParameterFields;

constexpr int16_t kSystem = -1;
constexpr int16_t kExt = 32;
constexpr int16_t kFirstTrigger = -10;   // system conditions -10 to -35: one per group
constexpr int16_t kValueProbe = 20;      // system action: logs its expression's value
constexpr int16_t kEventProbe = 21;      // system action: logs the event parameters
constexpr uint16_t kLive = 0, kEmpty = 1; // definitions: two objects, none

using Lines = std::vector<std::string>;

std::vector<std::string>& Probes() {
    static std::vector<std::string> log;
    return log;
}

bool True(EventItem, ObjectRecord*) { return true; }

void ValueProbe(EventItem item) {
    const ValueRecord* v = EvaluateParameterValue(item.firstParameter().at);
    char text[64];
    if (v->type == kValueDouble) {
        std::snprintf(text, sizeof text, "value %g", v->real);
    } else if (v->type == kValuePointer) {
        std::string s;
        for (const char16_t* c = GetValueString(v); *c; ++c) s += *c < 0x80 ? static_cast<char>(*c) : '?';
        std::snprintf(text, sizeof text, "value '%s'", s.c_str());
    } else {
        std::snprintf(text, sizeof text, "value %d", v->integer);
    }
    Probes().push_back(text);
}

void EventProbe(EventItem) {
    const RunHeader* rh = CurrentRunHeader();
    Probes().push_back("event " + std::to_string(rh->currentValue) + " " + std::to_string(rh->currentParameter) +
                       " source " + std::to_string(rh->sourceId));
}

// --- items and parameters ---

EventParameterFields Int(int32_t value) {
    Bytes d(4);
    StoreLE32(d.data(), static_cast<uint32_t>(value));
    return {2, d};
}
EventParameterFields Expression(std::string_view infix, int16_t code = 22, int16_t comparison = 0) {
    Bytes d = quillwriters::InfixExpression(infix);
    StoreLE16(d.data(), static_cast<uint16_t>(comparison));
    return {code, d};
}
EventParameterFields Tokens(const std::vector<Bytes>& tokens, int16_t code = 22, int16_t comparison = 0) {
    Bytes d = quillwriters::ExpressionData(tokens);
    StoreLE16(d.data(), static_cast<uint16_t>(comparison));
    return {code, d};
}
EventParameterFields Constant(int32_t value, int16_t comparison) {
    Bytes d(10, 0);
    StoreLE32(d.data(), static_cast<uint32_t>(value));
    StoreLE16(d.data() + 8, static_cast<uint16_t>(comparison));
    return {42, d};
}
EventParameterFields ObjectParameter(uint16_t objectInfo) { return {1, quillwriters::ObjectParameterData(objectInfo, kExt)}; }

EventItemFields Item(int16_t type, int16_t number, uint16_t objectInfo, std::vector<EventParameterFields> parameters = {},
                     uint8_t flags2 = 0) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = objectInfo;
    i.flags2 = flags2;
    i.parameters = std::move(parameters);
    return i;
}
EventItemFields Ext(int16_t number, std::vector<EventParameterFields> parameters = {}, uint16_t objectInfo = kLive,
                    uint8_t flags2 = 0) {
    return Item(kExt, number, objectInfo, std::move(parameters), flags2);
}
EventItemFields ValueOf(EventParameterFields parameter) { return Item(kSystem, kValueProbe, 0, {std::move(parameter)}); }
EventItemFields EventParameters() { return Item(kSystem, kEventProbe, 0); }

// An extension expression token with its arguments.
std::vector<Bytes> ExtCall(uint16_t objectInfo, std::vector<std::vector<Bytes>> arguments) {
    std::vector<Bytes> tokens = {quillwriters::ObjectToken(kExt, 80, objectInfo)};
    for (size_t k = 0; k < arguments.size(); ++k) {
        tokens.push_back(k == 0 ? Bytes{} : quillwriters::SeparatorToken());
        for (Bytes& t : arguments[k]) tokens.push_back(std::move(t));
    }
    if (!arguments.empty()) tokens.push_back(quillwriters::CloseToken());
    return tokens;
}

// A group of the frame: its first condition is a system trigger of its own
// unless the module raises it.
struct Group {
    EventGroupFields fields;
    bool raised = false;
};

class BridgeTest : public quilltest::ExtensionTest {
protected:
    void SetUp() override {
        ExtensionTest::SetUp();
        Probes().clear();
        savedEvents_ = Events();
        savedObjects_ = Objects();
        frame_ = {};
        layer_ = {};
        rh_ = {};
        for (ObjectListEntry& e : list_) e = {};
    }
    void TearDown() override {
        if (started_) {
            for (int32_t i = 0; i < kCapacity; ++i)
                if (list_[i].object) DestroyObjectInstance(i, 1);
            FreeEventTables(&frame_);
            FreeEventProgram(&frame_);
            ReleaseFrameEvents(&rh_);
            SetCurrentApplication(previous_);
            started_ = false;
        }
        FailEngineAllocations(0);
        for (ObjectDefinition* def : definitions_) {
            std::free(def->data);
            std::free(def);
        }
        definitions_.clear();
        std::free(app_->definitions);
        std::free(app_->definitionMap);
        app_->definitions = nullptr;
        app_->definitionMap = nullptr;
        app_->currentFrame = nullptr;
        ClearRoutines();
        Events() = savedEvents_;
        Objects() = savedObjects_;
        ExtensionTest::TearDown();
    }

    // Loads the variant (full: UTF-16, narrow: 8-bit) into slot 0 and starts
    // the frame with the groups.
    void Start(const char* variant, std::vector<Group> groups) {
        // Each variant under its own name: a module of the same path could
        // still be the one loaded before.
        Install(variant, std::string(variant) + ".qlx");
        ASSERT_EQ(Load({{0, plat::Utf8ToUtf16(std::string(variant) + ".qlx"), u""}}), 0);
        set_ = reinterpret_cast<void (*)(const char*, intptr_t)>(plat::GetModuleSymbol(Module(0)->instance, "StandInSetAnswer"));
        ASSERT_NE(set_, nullptr);
        Set("dataSize", 4096);
        InstallEvents();
        InstallObjects();
        for (int16_t k = 0; k < 26; ++k) SetRoutine(kSystem, static_cast<int16_t>(kFirstTrigger - k), True, True);
        SetRoutine(kSystem, kValueProbe, ValueProbe);
        SetRoutine(kSystem, kEventProbe, EventProbe);
        // Two definitions of the type; two objects of the first.
        app_->definitionCount = app_->definitionHandleCount = 2;
        app_->definitions = static_cast<ObjectDefinition**>(std::calloc(2, sizeof(ObjectDefinition*)));
        app_->definitionMap = static_cast<uint16_t*>(std::calloc(2, sizeof(uint16_t)));
        for (uint16_t d = 0; d < 2; ++d) {
            quillwriters::DefinitionData data;
            data.Word(kDefObstacleWord, 0x8);
            auto* def = static_cast<ObjectDefinition*>(std::calloc(1, sizeof(ObjectDefinition)));
            def->handle = d;
            def->type = kExt;
            def->dataSize = static_cast<uint32_t>(data.bytes.size());
            def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
            std::memcpy(def->data, data.bytes.data(), def->dataSize);
            def->loadFlags = kDefinitionLoaded;
            app_->definitions[d] = def;
            app_->definitionMap[d] = d;
            definitions_.push_back(def);
            items_[d] = FrameItem{};
            items_[d].number = d;
            items_[d].definition = d;
            frameDefinitions_[d] = FrameDefinition{};
            frameDefinitions_[d].handle = static_cast<int16_t>(d);
            frameDefinitions_[d].type = kExt;
            infos_[d] = ObjectInfoRecord{};
            infos_[d].definition = static_cast<int16_t>(d);
            infos_[d].type = kExt;
            infos_[d].firstInstance = static_cast<int16_t>(0x8000);
            infos_[d].conditionTable = 0xFFFFFFFFu;
            infos_[d].firstFrameItem = static_cast<int16_t>(d);
        }
        infos_[2] = ObjectInfoRecord{};
        infos_[2].definition = -1;
        frame_.width = rh_.frameWidth = 640;
        frame_.height = rh_.frameHeight = 480;
        layer_.values.flags = 0x10;
        frame_.layers = &layer_;
        frame_.layerCount = 1;
        frame_.items = items_;
        frame_.itemCount = 2;
        frame_.definitions = frameDefinitions_;
        frame_.definitionCount = 2;
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.objectCapacity = kCapacity;
        rh_.objectList = list_;
        rh_.objectInfos = infos_;
        rh_.objectInfoCount = 3;
        rh_.eventRecords = records_;
        rh_.pushedEventBits = queue_;
        rh_.pushedEventWords = 1;
        rh_.redrawChainHead = rh_.redrawChainTail = kRedrawChainEmpty;
        rh_.activityArea = {-480, -300, 640 + 480, 480 + 300};
        previous_ = SetCurrentApplication(nullptr);
        SetCurrentApplication(app_);
        FillServiceTable(&rh_.serviceTable);
        started_ = true;
        for (int k = 0; k < 2; ++k) ASSERT_EQ(CreateObjectInstance(0, 0, 10 + 10 * k, 20, -1, 0, -1, -1), k);
        int16_t trigger = kFirstTrigger;
        std::vector<EventGroupFields> fields;
        for (Group& g : groups) {
            if (!g.raised) g.fields.conditions.insert(g.fields.conditions.begin(), Item(kSystem, trigger--, 0));
            int16_t id = 1;
            for (EventItemFields& c : g.fields.conditions) c.identifier = id++;
            fields.push_back(g.fields);
        }
        quillwriters::EventHeaderFields header;
        for (size_t t = 0; t < 7; ++t) header.conditionCounts[t] = 40;
        header.objectInfos = 2;
        const Bytes block = quillwriters::EventProgramBlock(header, fields);
        ASSERT_EQ(ReadEventProgram(&frame_, block.data(), static_cast<uint32_t>(block.size())), 0);
        ASSERT_EQ(PrepareFrameEvents(), 0);
        log_.Clear();
    }

    void Set(const char* what, intptr_t value) { set_(what, value); }
    // Raises trigger k (the k-th group that has one); the calls made since.
    Lines Raise(int k) {
        Clear();
        RaiseSystemEvent(static_cast<uint32_t>(static_cast<uint16_t>(kFirstTrigger - k)) << 16 | 0xFFFFu);
        return Calls();
    }
    void Clear() {
        log_.Clear();
        Probes().clear();
    }
    // The module's lines (without its file name), then the probes'.
    Lines Calls() const {
        Lines calls;
        for (const std::string& line : log_.Lines()) calls.push_back(line.substr(line.find(' ') + 1));
        calls.insert(calls.end(), Probes().begin(), Probes().end());
        return calls;
    }
    // Item i of group k (conditions first).
    EventItem ItemOf(int k, int i) {
        EventGroup group{frame_.eventProgram};
        for (int g = 0; g < k; ++g) group = group.next();
        EventItem item = group.firstItem();
        for (int n = 0; n < i; ++n) item = NextItem(group, item, n);
        return item;
    }
    ObjectRecord* Object(int n) { return list_[n].object; }
    int32_t Queued() const {
        int32_t n = 0;
        for (const DeferredEvent* e = rh_.deferredEvents; e; e = e->next) ++n;
        return n;
    }

    static constexpr int32_t kCapacity = 8;
    void (*set_)(const char*, intptr_t) = nullptr;
    std::vector<ObjectDefinition*> definitions_;
    FrameRecord frame_{};
    LayerRecord layer_{};
    FrameItem items_[3]{};
    FrameDefinition frameDefinitions_[2]{};
    RunHeader rh_{};
    ObjectListEntry list_[kCapacity]{};
    ObjectInfoRecord infos_[3]{};
    ValueRecord records_[kExpressionLevels]{};
    uint32_t queue_[1]{};
    ApplicationRecord* previous_ = nullptr;
    EventServices savedEvents_{};
    ObjectServices savedObjects_{};
    bool started_ = false;
};

Group Plain(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions) {
    return {{.conditions = std::move(conditions), .actions = std::move(actions)}};
}
Group Raised(EventItemFields condition, std::vector<EventItemFields> actions) {
    return {{.conditions = {std::move(condition)}, .actions = std::move(actions)}, true};
}

// Actions with 0 to 3 parameters run once per object, newest first, with the
// words of their first two parameters; an object parameter that finds no
// object stops the call and flags the item; an empty cell does nothing at all.
TEST_F(BridgeTest, ActionsGetTheirParameterWords) {
    const struct {
        const char* what;
        EventItemFields action;
        Lines calls;
        uint8_t flags;   // the action item's repeat and no-object flags after the run
    } cases[] = {
        {"none", Ext(80), {"Action 0 object=1 p1=0 p2=0", "Action 0 object=0 p1=0 p2=0"}, 0},
        {"one", Ext(80, {Int(7)}), {"Action 0 object=1 p1=7 p2=0", "Action 0 object=0 p1=7 p2=0"}, 0},
        {"two, own number 1", Ext(81, {Int(-7), Expression("2 + 3 * 4")}),
         {"Action 1 object=1 p1=-7 p2=14", "Action 1 object=0 p1=-7 p2=14"}, 0},
        {"three: neither word", Ext(80, {Int(7), Int(8), Int(9)}),
         {"Action 0 object=1 p1=0 p2=0", "Action 0 object=0 p1=0 p2=0"}, 0},
        {"an object parameter of a list without objects", Ext(80, {ObjectParameter(kEmpty)}), {}, 0x10},
        {"an own number past the module's actions", Ext(87, {Int(7)}), {}, 0},
        {"an own number past every table", Ext(200, {Int(7)}), {}, 0},
    };
    std::vector<Group> groups;
    for (const auto& c : cases) groups.push_back(Plain({}, {c.action}));
    Start("full", groups);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(Raise(k), cases[k].calls);
        EXPECT_EQ(ItemOf(k, 1).flags() & 0x11, cases[k].flags);
    }
}

// Strings reach the UTF-16 module as they are and the 8-bit module in the
// application's code page (1252: the euro sign is byte 0x80).
TEST_F(BridgeTest, StringParametersComeInTheModulesForm) {
    for (const std::string variant : {"full", "narrow"}) {
        SCOPED_TRACE(variant);
        const std::vector<Bytes> text = {quillwriters::StringToken(u"a\u20AC", true)};
        Start(variant.c_str(), {Plain({}, {Ext(80, {Tokens(text, 45), Tokens(text, 46)})})});
        Set("strings", 3);
        const std::string form = variant == "full" ? "'a\\x20AC'" : "'a\\x80'";
        EXPECT_EQ(Raise(0), Lines({"Action 0 object=1 p1=" + form + " p2=" + form,
                                   "Action 0 object=0 p1=" + form + " p2=" + form}));
        Reset();
    }
}

// Polled, a condition keeps the objects whose answer compares true with its
// parameter (negated: the others); without a comparison the answer is the
// truth. Object 0 answers 5, object 1 answers 6.
TEST_F(BridgeTest, PolledConditionsKeepTheObjectsThatCompareTrue) {
    Start("full", {Plain({Ext(-81, {Expression("5", 23, kCompareEqual)})}, {Ext(81)}),
                   Plain({Ext(-81, {Expression("5", 23, kCompareEqual)}, kLive, 1)}, {Ext(81)}),
                   Plain({Ext(-82, {Int(1), Constant(6, kCompareGreaterOrEqual)})}, {Ext(81)}),
                   Plain({Ext(-81, {Int(4), Int(9)})}, {Ext(81)}),
                   Plain({Ext(-81, {}, kEmpty)}, {EventParameters()})});
    Set("condition", 5);
    Set("conditionStep", 1);
    EXPECT_EQ(Raise(0), Lines({"Condition 0 object=1 p1=5 p2=0 trigger=0", "Condition 0 object=0 p1=5 p2=0 trigger=0",
                               "Action 1 object=0 p1=0 p2=0"}));
    EXPECT_EQ(Raise(1), Lines({"Condition 0 object=1 p1=5 p2=0 trigger=0", "Condition 0 object=0 p1=5 p2=0 trigger=0",
                               "Action 1 object=1 p1=0 p2=0"}));
    EXPECT_EQ(Raise(2), Lines({"Condition 1 object=1 p1=1 p2=6 trigger=0", "Condition 1 object=0 p1=1 p2=6 trigger=0",
                               "Action 1 object=1 p1=0 p2=0"}));
    Set("condition", 0);
    Set("conditionStep", 0);
    EXPECT_EQ(Raise(3), Lines({"Condition 0 object=1 p1=4 p2=9 trigger=0", "Condition 0 object=0 p1=4 p2=9 trigger=0"}));
    EXPECT_EQ(Raise(4), Lines{});   // no object: false without a call
}

// Strings an 8-bit module answers compare with the converted parameter byte
// by byte, unsigned (0x80 is above 'b'); a UTF-16 module's by code units.
TEST_F(BridgeTest, StringAnswersCompareInTheModulesForm) {
    static const char kNarrowHigh[] = "\x80";
    static const char kNarrowLow[] = "a";
    static const char16_t kWideHigh[] = u"\u20AC";
    static const char16_t kWideLow[] = u"a";
    const struct {
        const char* variant;
        const void* answer;
        bool kept;
    } cases[] = {
        {"narrow", kNarrowHigh, false},
        {"narrow", kNarrowLow, true},
        {"full", kWideHigh, false},
        {"full", kWideLow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.kept ? " kept" : " not kept"));
        const std::vector<Bytes> b = {quillwriters::StringToken(u"b", true)};
        Start(c.variant, {Plain({Ext(-81, {Tokens(b, 46, kCompareLower)})}, {EventParameters()})});
        Set("condition", reinterpret_cast<intptr_t>(c.answer));
        const Lines calls = Raise(0);
        EXPECT_EQ(calls.size(), c.kept ? 3u : 2u);
        Reset();
    }
}

// Raised by its object through service word 216, the condition is tested
// in the trigger form and the actions work on that object alone.
TEST_F(BridgeTest, ARaisedConditionSelectsItsObject) {
    Start("full", {Raised(Ext(-81, {Int(3)}), {Ext(81), EventParameters()})});
    Set("condition", 1);
    const int32_t pair[2] = {11, 12};
    rh_.currentValue = 1;
    rh_.currentParameter = 2;
    Clear();
    rh_.serviceTable.RaiseModuleCondition(Object(0), 0x8000, reinterpret_cast<intptr_t>(pair));
    EXPECT_EQ(Calls(), Lines({"Condition 0 object=0 p1=3 p2=0 trigger=1", "Action 1 object=0 p1=0 p2=0",
                              "event 11 12 source 0"}));
    EXPECT_EQ(rh_.currentValue, 1);
    EXPECT_EQ(rh_.currentParameter, 2);
    // A false answer selects nothing: no action.
    Set("condition", 0);
    Clear();
    RaiseModuleCondition(Object(1), 0, 5);
    EXPECT_EQ(Calls(), Lines({"Condition 0 object=1 p1=3 p2=0 trigger=1"}));
}

// Service word 232 reads the next parameter as read (-1) or as the kind
// wanted; past the item's last one it answers 0.
TEST_F(BridgeTest, RoutinesReadTheirParametersThemselves) {
    const std::vector<Bytes> text = {quillwriters::StringToken(u"s", true)};
    const struct {
        intptr_t kind;
        intptr_t strings;
        std::vector<EventParameterFields> parameters;
        const char* read;
    } cases[] = {
        {-1, 0x2, {Int(7), Tokens(text, 45)}, " 7 's' 0"},
        {-1, 0, {Expression("2.5"), Expression("3")}, " 1075838976 3 0"},
        {0, 0, {Expression("2.5"), Expression("3")}, " 2 3 0"},
        {2, 0, {Expression("2.5"), Expression("3")}, " 1075838976 1077936128 0"},
        {2, 0, {Int(7), Constant(8, 0)}, " 7 8 0"},   // no kind: as read
        {1, 0x3, {Expression("3"), Tokens(text, 46)}, " '' 's' 0"},
        {0, 0, {Tokens(text, 46), Int(1)}, " 0 1 0"},
    };
    std::vector<Group> groups;
    for (const auto& c : cases) groups.push_back(Plain({}, {Ext(84, c.parameters)}));
    Start("full", groups);
    Set("reads", 3);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(k);
        Set("readKind", cases[k].kind);
        Set("strings", cases[k].strings);
        const Lines calls = Raise(k);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::string("Action 4 object=1 read") + cases[k].read);
    }
}

// The 8-bit module reads a string parameter converted, as read.
TEST_F(BridgeTest, ANarrowModuleReadsConvertedStrings) {
    const std::vector<Bytes> text = {quillwriters::StringToken(u"\u20AC", true)};
    Start("narrow", {Plain({}, {Ext(84, {Tokens(text, 45), Tokens(text, 46)})})});
    Set("reads", 2);
    Set("readKind", -1);
    Set("strings", 3);
    EXPECT_EQ(Raise(0).front(), "Action 4 object=1 read '\\x80' '\\x80'");
}

// Service word 243 evaluates the next parameter as an integer: a double
// through single precision, truncated; a string, or a parameter without an
// expression, 0.
TEST_F(BridgeTest, EvaluateNextParameterAnswersIntegers) {
    const std::vector<Bytes> text = {quillwriters::StringToken(u"7", true)};
    Start("full", {Plain({}, {Ext(85, {Expression("3 + 4"), Expression("-2.9")})}),
                   Plain({}, {Ext(85, {Tokens(text, 22), Int(7)})})});
    Set("reads", 3);
    EXPECT_EQ(Raise(0).front(), "Action 5 object=1 evaluate 7 -2 0");
    EXPECT_EQ(Raise(1).front(), "Action 5 object=1 evaluate 0 0 0");
}

// Service word 239: the four dispatch tables, trigger conditions first, in a
// block the module frees (the sanitizer's leak check watches it).
TEST_F(BridgeTest, RoutineTablesRecordIsTheCallers) {
    Start("full", {Plain({}, {Ext(86)})});
    char expected[160];
    std::snprintf(expected, sizeof expected, "Action 6 object=1 tables %p %p %p %p",
                  static_cast<const void*>(DispatchTable(kTriggerConditions)),
                  static_cast<const void*>(DispatchTable(kPolledConditions)),
                  static_cast<const void*>(DispatchTable(kActions)), static_cast<const void*>(DispatchTable(kExpressions)));
    EXPECT_EQ(Raise(0).front(), expected);
    EXPECT_EQ(rh_.serviceTable.RunServiceReturnZero235(1, 2, 3), 0);
    EXPECT_EQ(rh_.serviceTable.RunServiceReturnZero236(1, 2, 3), 0);
}

// Service word 234: the compared values as float bits.
TEST_F(BridgeTest, ComparedValuesAsFloats) {
    Start("full", {});
    SetInteger(&rh_.parameterValues[0], 3);
    SetDouble(&rh_.parameterValues[1], 2.5);
    EXPECT_EQ(rh_.serviceTable.GetComparedValueAsFloat(0, 0, 0), 0x40400000);
    EXPECT_EQ(rh_.serviceTable.GetComparedValueAsFloat(0, 1, 0), 0x40200000);
    EXPECT_EQ(rh_.serviceTable.GetComparedValueAsFloat(0, 7, 0), 0x40200000);
    SetString(&rh_.parameterValues[0], u"3");
    EXPECT_EQ(rh_.serviceTable.GetComparedValueAsFloat(0, 0, 0), 0);
}

// Extension expressions: the routine reads its arguments through service
// words 219 and 220 (as many as it wants; what it leaves is stepped over, at
// the closing token they answer nothing) and its answer is the operand.
TEST_F(BridgeTest, ExpressionsReadTheirArguments) {
    using quillwriters::IntegerToken;
    using quillwriters::OperatorToken;
    const auto plusThree = [](uint16_t objectInfo) {
        std::vector<Bytes> t = ExtCall(objectInfo, {{IntegerToken(1)}, {IntegerToken(2)}});
        t.push_back(OperatorToken(kOperatorAdd));
        t.push_back(IntegerToken(3));
        return Tokens(t);
    };
    const struct {
        const char* what;
        uint16_t objectInfo;
        intptr_t reads;
        Lines calls;
    } cases[] = {
        {"no object: arguments unread, 0", kEmpty, 2, {"value 3"}},
        {"both read", kLive, 2, {"Expression 0 object=1 read 1 2", "value 13"}},
        {"one of two read", kLive, 1, {"Expression 0 object=1 read 1", "value 13"}},
        {"none read", kLive, 0, {"Expression 0 object=1 read", "value 13"}},
        {"a third read at the closing token", kLive, 3, {"Expression 0 object=1 read 1 2 0", "value 13"}},
    };
    std::vector<Group> groups;
    for (const auto& c : cases) groups.push_back(Plain({}, {ValueOf(plusThree(c.objectInfo))}));
    Start("full", groups);
    Set("expression", 10);
    Set("readKind", 0);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].what);
        Set("reads", cases[k].reads);
        EXPECT_EQ(Raise(k), cases[k].calls);
        EXPECT_EQ(rh_.expressionLevel, 0);
    }
}

// Services 219 and 220 under each kind wanted, and the result kinds.
TEST_F(BridgeTest, ExpressionArgumentsAndResultsByKind) {
    using quillwriters::StringToken;
    const auto call = [](std::vector<Bytes> first, std::vector<Bytes> second) {
        return Tokens(ExtCall(kLive, {std::move(first), std::move(second)}));
    };
    Start("full", {Plain({}, {ValueOf(call({quillwriters::DoubleToken(2.7)}, {StringToken(u"s", true)}))})});
    const struct {
        intptr_t kind, strings;
        const char* read;
    } kinds[] = {
        {0, 0, "Expression 0 object=1 read 2 0"},
        {2, 0, "Expression 0 object=1 read 1076677837 0"},
        {1, 3, "Expression 0 object=1 read '' 's'"},
        {5, 0, "Expression 0 object=1 read 0 0"},
    };
    Set("reads", 2);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        Set("readKind", k.kind);
        Set("strings", k.strings);
        EXPECT_EQ(Raise(0).front(), k.read);
    }
    static const char16_t kText[] = u"xyz";
    float f = 2.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const struct {
        intptr_t kind, answer;
        const char* value;
    } results[] = {
        {0, -4, "value -4"},
        {2, static_cast<intptr_t>(bits), "value 2.5"},
        {1, reinterpret_cast<intptr_t>(kText), "value 'xyz'"},
    };
    Set("reads", 0);
    for (const auto& r : results) {
        SCOPED_TRACE(r.value);
        Set("resultKind", r.kind);
        Set("expression", r.answer);
        EXPECT_EQ(Raise(0).back(), r.value);
        EXPECT_EQ(Object(1)->header.flags2 & (kObject2FloatResult | kObject2StringResult), 0);
    }
}

// A string an 8-bit module answers becomes a temporary UTF-16 string (freed
// with the pass's pool); a conversion block that cannot be made gives "".
TEST_F(BridgeTest, NarrowStringResultsAreWidenedIntoThePool) {
    Start("narrow", {Plain({}, {ValueOf(Tokens(ExtCall(kLive, {})))})});
    static const char kText[] = "ab\x80";
    Set("resultKind", 1);
    Set("expression", reinterpret_cast<intptr_t>(kText));
    const int32_t before = rh_.tempStringCount;
    EXPECT_EQ(Raise(0).back(), "value 'ab?'");
    EXPECT_EQ(rh_.tempStringCount, before + 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(rh_.tempStrings[before])), u"ab\u20AC");
    FreeTempStrings();
    EXPECT_EQ(rh_.tempStringCount, 0);
    FailEngineAllocations(1);
    EXPECT_EQ(Raise(0).back(), "value ''");
    // A string parameter the 8-bit module cannot have converted comes as "".
    FailEngineAllocations(1);
    EXPECT_STREQ(reinterpret_cast<const char*>(StringForModule(u"x", kExt)), "");
}

// --- the raisers and the deferred queue ---

// Three queued raises run in order at the flush, each with its parameter;
// word 221 carries the object info's number as source.
TEST_F(BridgeTest, QueuedConditionsRunInOrderAtTheFlush) {
    Start("full", {Raised(Ext(-81), {EventParameters()}), Raised(Ext(-82), {EventParameters()})});
    Set("condition", 1);
    for (intptr_t p : {1, 2, 3}) rh_.serviceTable.QueueModuleCondition(Object(0), 0, p);
    rh_.serviceTable.QueueModuleConditionWithId(Object(1), 1, 4);
    EXPECT_EQ(Queued(), 4);
    EXPECT_EQ(rh_.deferredEventsPending, 1);
    Clear();
    FlushDeferredEvents();
    const Lines flushed = Calls();
    Lines events;
    for (const std::string& line : flushed)
        if (line.rfind("event", 0) == 0) events.push_back(line);
    EXPECT_EQ(events, Lines({"event 1 0 source 0", "event 2 0 source 0", "event 3 0 source 0", "event 4 0 source 0"}));
    EXPECT_EQ(Queued(), 0);
    EXPECT_EQ(rh_.deferredEventsPending, 0);
}

// A node queued by a routine during the flush runs in the same flush.
TEST_F(BridgeTest, NodesQueuedDuringTheFlushRunInIt) {
    Start("full", {Raised(Ext(-81), {Ext(83)}), Raised(Ext(-82), {EventParameters()})});
    Set("condition", 1);
    Set("raiseN", 1);
    Set("raiseParameter", 9);
    QueueModuleCondition(Object(0), 0, 0);
    Clear();
    FlushDeferredEvents();
    EXPECT_EQ(Calls(), Lines({"Condition 0 object=0 p1=0 p2=0 trigger=1", "Action 3 object=0 queue 1",
                              "Condition 1 object=0 p1=0 p2=0 trigger=1", "event 9 0 source 0"}));
    EXPECT_EQ(Queued(), 0);
}

// Indexes outside the type's conditions raise and queue nothing; 240 reaches
// the common conditions and the own ones by number.
TEST_F(BridgeTest, OutOfRangeIndexesRaiseNothing) {
    Start("full", {Raised(Ext(-83), {EventParameters()})});
    Set("condition", 1);
    const int32_t pair[2] = {5, 6};
    const auto pairWord = reinterpret_cast<intptr_t>(pair);
    const struct {
        const char* what;
        intptr_t (*raiser)(void*, intptr_t, intptr_t);
        intptr_t n, parameter;
        bool runs;
        int32_t queued;
    } cases[] = {
        {"216 own 2", RaiseModuleCondition, 2, 5, true, 0},
        {"216 own 3", RaiseModuleCondition, 3, 5, false, 0},
        {"216 own -1", RaiseModuleCondition, -1, 5, false, 0},
        {"216 own 3 with a pair", RaiseModuleCondition, 0x8003, pairWord, false, 0},
        {"240 number 83", RaiseModuleConditionByNumber, 83, pairWord, true, 0},
        {"240 number 84", RaiseModuleConditionByNumber, 84, pairWord, false, 0},
        {"240 number 0", RaiseModuleConditionByNumber, 0, pairWord, false, 0},
        {"217 own 3", QueueModuleCondition, 3, 5, false, 0},
        {"217 own 2", QueueModuleCondition, 2, 5, false, 1},
        {"221 own -1", QueueModuleConditionWithId, -1, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        c.raiser(Object(0), c.n, c.parameter);
        const Lines calls = Calls();
        EXPECT_EQ(!calls.empty(), c.runs);
        EXPECT_EQ(Queued(), c.queued);
        FreeDeferredEvents(&rh_);
    }
}

// A paused run raises and queues nothing.
TEST_F(BridgeTest, APausedRunRaisesNothing) {
    Start("full", {Raised(Ext(-81), {EventParameters()})});
    Set("condition", 1);
    rh_.pauseDepth = 1;
    Clear();
    RaiseModuleCondition(Object(0), 0, 1);
    RaiseModuleConditionByNumber(Object(0), 81, 0);
    QueueModuleCondition(Object(0), 0, 1);
    QueueModuleConditionWithId(Object(0), 0, 1);
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(Queued(), 0);
}

// Raised while another application is current, the object's own is made
// current for the raise and the other one put back, the event parameters too.
TEST_F(BridgeTest, ARaiseFromAnotherApplicationRestoresTheCurrentOne) {
    Start("full", {Raised(Ext(-81), {EventParameters()})});
    Set("condition", 1);
    auto* other = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
    FrameRecord otherFrame{};
    RunHeader otherRunHeader{};
    otherFrame.runHeader = &otherRunHeader;
    other->currentFrame = &otherFrame;
    rh_.currentValue = 7;
    SetCurrentApplication(other);
    Clear();
    RaiseModuleCondition(Object(0), 0, 3);
    EXPECT_EQ(CurrentApplication(), other);
    EXPECT_EQ(CurrentRunHeader(), &otherRunHeader);
    SetCurrentApplication(app_);
    EXPECT_EQ(Calls(), Lines({"Condition 0 object=0 p1=0 p2=0 trigger=1", "event 3 0 source 0"}));
    EXPECT_EQ(rh_.currentValue, 7);
    std::free(other);
}

// Nodes with code 0 are passed over; a node that cannot be allocated drops
// its event and nothing else; the system callback clears the source.
TEST_F(BridgeTest, TheQueueSkipsCodeZeroAndDropsWhatCannotBeAllocated) {
    Start("full", {Plain({}, {EventParameters()})});
    static int calls;
    calls = 0;
    const DeferredEventRoutine count = [](ObjectRecord*, uint32_t) { ++calls; };
    QueueDeferredEvent(count, 0, 1, nullptr, 0);
    QueueDeferredEvent(count, 5, 2, nullptr, 0);
    FailEngineAllocations(1);
    QueueDeferredEvent(count, 6, 3, nullptr, 0);
    QueueDeferredEvent(RaiseSystemEventCallback, static_cast<uint32_t>(static_cast<uint16_t>(kFirstTrigger)) << 16 | 0xFFFFu,
                       4, nullptr, 3);
    EXPECT_EQ(Queued(), 3);
    Clear();
    FlushDeferredEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Calls(), Lines({"event 4 0 source 0"}));
    // A node whose object was destroyed meanwhile is passed over.
    QueueDeferredEvent(count, 5, 2, Object(1), 0);
    DestroyObjectInstance(1, 1);
    FlushDeferredEvents();
    EXPECT_EQ(calls, 1);
}

} // namespace
