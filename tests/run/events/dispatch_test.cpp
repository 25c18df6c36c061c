// Dispatch by type and number, the objects actions and expressions work on,
// and the built rows.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/window_input.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/routines.h"
#include "tests/run/events/engine_fixture.h"

namespace enginetest {
namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// An item's bytes: its head, an identifier for conditions, the parameters.
Bytes ItemBytes(int16_t type, int16_t number, bool condition, int16_t list = -1, std::vector<Bytes> parameters = {},
                uint8_t flags2 = 0) {
    Bytes b(condition ? 16 : 14, 0);
    StoreLE16(b.data() + 2, static_cast<uint16_t>(type));
    StoreLE16(b.data() + 4, static_cast<uint16_t>(number));
    StoreLE16(b.data() + 8, static_cast<uint16_t>(list));
    b[11] = flags2;
    b[12] = static_cast<uint8_t>(parameters.size());
    for (const Bytes& p : parameters) b.insert(b.end(), p.begin(), p.end());
    StoreLE16(b.data(), static_cast<uint16_t>(b.size()));
    return b;
}

Bytes Short(int16_t code, int16_t value) {
    Bytes d(2);
    StoreLE16(d.data(), static_cast<uint16_t>(value));
    return Parameter(code, d);
}

void LogAction(EventItem item) { Log().push_back("action " + std::to_string(item.type()) + ":" + std::to_string(item.number())); }
bool LogCondition(EventItem item, ObjectRecord*) {
    Log().push_back("condition " + std::to_string(item.type()) + ":" + std::to_string(item.number()));
    return true;
}
void SevenExpression() { SetInteger(CurrentValue(), 7); }

// Item (type, number) to the cell whose probe it reaches; "" when none does.
TEST_F(EngineTest, ActionsAndConditionsReachTheirCells) {
    ASSERT_TRUE(SetRoutine(kCommonRoutines, 79, LogAction));
    ASSERT_TRUE(SetRoutine(3, 80, LogAction));          // the text object's first own action
    ASSERT_TRUE(SetRoutine(kCommonRoutines, -43, LogCondition, LogCondition));
    ASSERT_TRUE(SetRoutine(kCommonRoutines, 5, LogAction));
    ASSERT_TRUE(SetRoutine(-1, 38, LogAction));
    EXPECT_FALSE(SetRoutine(-1, 39, LogAction));         // past the system's 39 actions
    EXPECT_FALSE(SetRoutine(3, -81, LogCondition, LogCondition));  // the text object has no own conditions
    EXPECT_FALSE(SetRoutine(10, 0, LogAction));
    const struct {
        int16_t type, number;
        bool condition;
        const char* reached;
    } cases[] = {
        {3, 79, false, "action 3:79"},
        {3, 80, false, "action 3:80"},
        {3, 81, false, ""},                  // an empty own cell
        {3, 89, false, ""},                  // past the text object's 9 actions
        {2, -43, true, "condition 2:-43"},
        {2, -81, true, ""},                  // the active object's own condition: false
        {2, -44, true, ""},                  // past the common conditions
        {40, 5, false, "action 40:5"},       // an extension type's common action
        {40, 80, false, ""},                 // its own: the module's (none)
        {-1, 38, false, "action -1:38"},
        {-1, 39, false, ""},
        {1, 5, false, ""},
        {10, 5, false, ""},
        {31, 5, false, ""},
        {-8, 0, false, ""},
        {128, 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ":" + std::to_string(c.number));
        Log().clear();
        Bytes item = ItemBytes(c.type, c.number, c.condition);
        const EventItem view{item.data(), c.condition};
        if (c.condition) {
            EXPECT_EQ(DispatchPolledCondition(view), *c.reached != 0);
            EXPECT_EQ(DispatchTriggerCondition(view, nullptr), *c.reached != 0);
        } else {
            DispatchAction(view);
        }
        EXPECT_EQ(Log().empty() ? "" : Log()[0], std::string(c.reached));
    }
}

TEST_F(EngineTest, ExpressionsOfEveryTypeReachTheirCellsOrZero) {
    ASSERT_TRUE(SetRoutine(kCommonRoutines, 44, SevenExpression));
    ASSERT_TRUE(SetRoutine(7, 84, SevenExpression));
    const struct {
        int16_t type, number;
        int32_t value;
    } cases[] = {{2, 44, 7}, {7, 84, 7}, {7, 85, 0}, {3, 0, 0}, {40, 44, 7}, {40, 80, 0}, {1, 0, 0}, {12, 0, 0}, {-5, 1, 0}};
    for (const auto& c : cases) {
        held_.push_back(ExpressionParameter(quillwriters::Token(c.type, c.number, Bytes(4, 0))));
        EXPECT_EQ(ValueToInt(EvaluateParameterValue(held_.back().data())), c.value) << c.type << ":" << c.number;
    }
}

// --- action objects ---

class ActionObjectsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Log().clear();
        rh_.objectCapacity = 8;
        rh_.objectList = list_;
        rh_.objectInfos = infos_;
        rh_.objectInfoCount = 2;
        for (ObjectInfoRecord& info : infos_) {
            info.firstInstance = static_cast<int16_t>(0x8000);
            info.selectionHead = -1;
        }
    }
    void TearDown() override {
        for (ObjectListEntry& e : list_) std::free(e.object);
        EngineTest::TearDown();
    }
    // A new object of the object info at the slot (newest first in its chain).
    void Make(int16_t info, int16_t slot) {
        auto* o = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord)));
        o->header.number = slot;
        o->header.olderLink = infos_[info].firstInstance;
        infos_[info].firstInstance = slot;
        ++infos_[info].instanceCount;
        list_[slot].object = o;
    }
    // Runs the group's actions (no conditions) as an event would.
    void Run(std::vector<Bytes> actions) {
        quillwriters::EventGroupFields g;
        Bytes group(16, 0);
        group[3] = static_cast<uint8_t>(actions.size());
        for (const Bytes& a : actions) group.insert(group.end(), a.begin(), a.end());
        StoreLE16(group.data(), static_cast<uint16_t>(-static_cast<int16_t>(group.size())));
        held_.push_back(group);
        rh_.eventCounter += 1;
        RunEventActions(held_.back().data(), held_.back().data() + 16);
    }
    ObjectListEntry list_[8]{};
    ObjectInfoRecord infos_[2]{};
};

// Logs the action's object, and the object its expression refers to.
void ObjectAction(EventItem item) {
    ObjectRecord* o = ActionObject(item);
    if (!o) return Log().push_back("none");
    std::string entry = std::to_string(item.number()) + "(" + std::to_string(o->header.number);
    if (item.parameterCount()) entry += "," + std::to_string(ValueToInt(EvaluateParameterValue(item.firstParameter().at)));
    Log().push_back(entry + ")");
}
void ObjectNumberExpression() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SetInteger(CurrentValue(), o ? o->header.number : -1);
}

Bytes ObjectExpression(int16_t list) {
    Bytes data(4, 0);
    StoreLE16(data.data() + 2, static_cast<uint16_t>(list));
    return ExpressionParameter(quillwriters::Token(2, 44, data));
}

TEST_F(ActionObjectsTest, ActionsInterleaveOverTheirObjects) {
    SetRoutine(kCommonRoutines, 60, ObjectAction);
    SetRoutine(kCommonRoutines, 61, ObjectAction);
    SetRoutine(kCommonRoutines, 44, ObjectNumberExpression);
    for (int16_t slot : {3, 2, 1}) Make(0, slot);   // newest first: 1, 2, 3
    for (int16_t slot : {5, 4}) Make(1, slot);      // 4, 5
    // No condition: three runs on three objects.
    Run({ItemBytes(2, 60, false, 0)});
    EXPECT_EQ(Log(), (std::vector<std::string>{"60(1)", "60(2)", "60(3)"}));
    // Lists of 3 and 2: A1(1), A2(4), A1(2), A2(5), A1(3).
    Log().clear();
    Run({ItemBytes(2, 60, false, 0), ItemBytes(2, 61, false, 1)});
    EXPECT_EQ(Log(), (std::vector<std::string>{"60(1)", "61(4)", "60(2)", "61(5)", "60(3)"}));
    // An expression on a list of 2 inside an action on 3: (1, 4), (2, 5), (3, 4).
    Log().clear();
    Run({ItemBytes(2, 60, false, 0, {ObjectExpression(1)})});
    EXPECT_EQ(Log(), (std::vector<std::string>{"60(1,4)", "60(2,5)", "60(3,4)"}));
    // An emptied selection: the action finds no object, an expression still
    // goes over the list.
    Log().clear();
    infos_[0].selectionStamp = rh_.eventCounter + 1;
    infos_[0].selectionHead = -1;
    Run({ItemBytes(2, 60, false, 0), ItemBytes(2, 61, false, 1, {ObjectExpression(0)})});
    EXPECT_EQ(Log(), (std::vector<std::string>{"none", "61(4,1)", "61(5,2)"}));
    EventItem first{held_.back().data() + 16, false};
    EXPECT_TRUE(first.flags() & kItemNoObject);
    // A qualifier list the frame does not have gives no object.
    Log().clear();
    Run({ItemBytes(2, 60, false, static_cast<int16_t>(0x8000))});
    EXPECT_EQ(Log(), std::vector<std::string>{"none"});
}

// --- rows ---

TEST_F(EngineTest, AddGlobalIntToIntegerDoubleAndString) {
    ValueRecord values[3];
    SetInteger(&values[0], 5);
    SetDouble(&values[1], 1.5);
    SetString(&values[2], u"text");
    for (int i = 0; i < 3; ++i) SetGlobalValue(&app_, i, &values[i]);
    for (int16_t n = 0; n < 3; ++n) {
        Bytes item = ItemBytes(-1, 31, false, -1, {Short(3, n), ExpressionParameter(quillwriters::IntegerToken(2))});
        DispatchAction(EventItem{item.data(), false});
    }
    EXPECT_EQ(GetGlobalValue(&app_, 0)->integer, 7);
    EXPECT_EQ(GetGlobalValue(&app_, 1)->real, 3.5);
    EXPECT_EQ(GetGlobalValue(&app_, 2)->type, kValuePointer);
    EXPECT_EQ(GetValueString(GetGlobalValue(&app_, 2)), std::u16string_view(u"text"));
    // The global value owns its copy of the text.
    ReleaseGlobalValue(GetGlobalValue(&app_, 2));
}

TEST_F(EngineTest, EveryThousandSetsItsIntervalInHundredths) {
    Bytes d(4);
    StoreLE32(d.data(), 1000);
    held_.push_back(Bytes(16, 0));
    Bytes item = ItemBytes(-1, -4, true, -1, {Parameter(2, d)});
    held_.back().insert(held_.back().end(), item.begin(), item.end());
    rh_.currentGroup = held_.back().data();
    EXPECT_TRUE(DispatchPolledCondition(EventItem{held_.back().data() + 16, true}));
    EXPECT_EQ(LoadLE32(rh_.currentGroup + 8), 100u);
    EXPECT_EQ(LoadLE32(rh_.currentGroup + 12), 0u);
    EXPECT_TRUE(EventGroup{rh_.currentGroup}.flags() & kGroupEvery);
}

// Keys of a played recording: held ten ticks, -2 and -8 are true on each,
// negated false; without a recording and with no window of the run active,
// every key is up.
TEST_F(EngineTest, KeyDownReadsThePlayedKeysOrTheActiveWindows) {
    InputRecording recording{};
    rh_.recording = &recording;
    rh_.recorderMode = 2;
    Bytes down = ItemBytes(-6, -2, true, -1, {Short(14, 32)});
    Bytes down8 = ItemBytes(-6, -8, true, -1, {Short(14, 32)});
    Bytes negated = ItemBytes(-6, -2, true, -1, {Short(14, 32)}, 1);
    int trueTicks = 0;
    for (int tick = 0; tick < 10; ++tick) {
        recording.playedKeys[32] = 1;
        trueTicks += DispatchPolledCondition(EventItem{down.data(), true}) && DispatchPolledCondition(EventItem{down8.data(), true}) &&
                     !DispatchPolledCondition(EventItem{negated.data(), true});
    }
    EXPECT_EQ(trueTicks, 10);
    recording.playedKeys[32] = 0;
    EXPECT_FALSE(DispatchPolledCondition(EventItem{down.data(), true}));
    EXPECT_TRUE(DispatchPolledCondition(EventItem{negated.data(), true}));
    rh_.recorderMode = 0;
    rh_.recording = nullptr;
    plat::SetActiveWindow(nullptr);
    EXPECT_FALSE(RunKeyDown(32));
}

TEST_F(EngineTest, EndApplicationSetsTheEndCode) {
    Bytes item = ItemBytes(-3, 4, false);
    DispatchAction(EventItem{item.data(), false});
    EXPECT_EQ(rh_.endCode, kEndWindowClosed);
}

} // namespace
} // namespace enginetest
