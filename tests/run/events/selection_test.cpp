// Object selection through the real frame start: a file application whose
// frame holds five objects of X and three of Y (both active objects carrying
// qualifier 1) and an event program; each group is raised through its system
// condition, and probes in the condition cells keep or remove objects by a
// scripted rule while probe actions log the objects they work on.
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/common_actions.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/events.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_routines.h"
#include "tests/run/run/run_fixture.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;

constexpr int16_t kSystem = -1;
constexpr int16_t kActive = 2;
// System conditions -10 to -23: the first conditions (of groups or branches),
// one number per case so that each case's groups are raised alone.
constexpr int16_t kFirstTrigger = -10;
constexpr int kTriggers = 14;
constexpr int16_t kObjectCondition = -40;
constexpr int16_t kObjectAction = 60;
constexpr int16_t kObjectExpression = 44;
constexpr uint16_t kX = 0, kY = 1;      // definition handles: the object infos' numbers
constexpr uint16_t kQ = 0x8001;         // qualifier 1: X and Y
constexpr uint16_t kQ3 = 0x8003;        // qualifier 3: X alone
constexpr int32_t kGlobals = 3;         // the global values PassState shows
// Object numbers: X's items make slots 0 to 4, Y's 5 to 7; chains run newest first.
const std::vector<int> kAllX = {4, 3, 2, 1, 0};
const std::vector<int> kAllY = {7, 6, 5};

// When set, the expressions that name another list's object also read that
// object's X, which the evaluator reads in line: see InLineChecked.
bool& PositionsInLine() {
    static bool inLine = false;
    return inLine;
}
// The tokens of N + (X - 2 N) x (N + 1), N the number of the list's object
// (-1: none) and X its x (0: none): N when the object stands at x = 2 N, as
// every object of these tests does, and when there is none; another number
// when X reads another object than N does.
Bytes InLineChecked(uint16_t list) {
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        *type = kActive;
        if (name == u"X") *info = kX;
        else if (name == u"Y") *info = kY;
        else if (name == u"Q") *info = kQ;
        else if (name == u"Q3") *info = kQ3;
        else return false;
        return true;
    };
    const std::string r = list == kX ? "X" : list == kY ? "Y" : list == kQ ? "Q" : "Q3";
    const std::string n = "Expression(\"" + r + "\", " + std::to_string(kObjectExpression) + ")";
    return quillwriters::InfixTokens(n + " + (X(\"" + r + "\") - 2 * " + n + ") * (" + n + " + 1)", true, names);
}

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// Condition scripts by tag; a tag without a script is true.
std::map<int, std::function<bool(EventItem)>>& Scripts() {
    static std::map<int, std::function<bool(EventItem)>> scripts;
    return scripts;
}

int16_t Tag(const EventItem& item) { return static_cast<int16_t>(LoadLE16(item.firstParameter().data())); }

bool ScriptedCondition(EventItem item, ObjectRecord*) {
    auto it = Scripts().find(Tag(item));
    return it == Scripts().end() ? true : it->second(item);
}

// Logs the action's object (and the object of its expression).
void ObjectAction(EventItem item) {
    ObjectRecord* o = ActionObject(item);
    if (!o) return Log().push_back("none");
    std::string entry = std::to_string(o->header.number);
    if (item.parameterCount() > 1)
        entry += "," + std::to_string(ValueToInt(EvaluateParameterValue(item.firstParameter().next().at)));
    Log().push_back(entry);
}
void ObjectNumberExpression() {
    ObjectRecord* o = GetExpressionObject(CurrentToken());
    SetInteger(CurrentValue(), o ? o->header.number : -1);
}

std::string Joined(const std::vector<int>& numbers) {
    std::string s;
    for (int n : numbers) s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}
std::string Joined(const std::vector<std::string>& entries) {
    std::string s;
    for (const std::string& e : entries) s += (s.empty() ? "" : " ") + e;
    return s;
}

// A script that walks the item's list, logs what it visits ("walk" and the
// count first given) and removes the objects that are not kept; true when
// one was kept, and for an empty set (a condition true with no object left).
std::function<bool(EventItem)> Keep(std::set<int> kept) {
    return [kept](EventItem item) {
        int32_t count = -1;
        std::vector<int> visited;
        bool any = false;
        for (ObjectRecord* o = FirstSelectedObject(item.objectList(), &count); o; o = NextSelectedObject()) {
            visited.push_back(o->header.number);
            if (kept.count(o->header.number))
                any = true;
            else
                RemoveCurrentSelectedObject();
        }
        Log().push_back("walk " + std::to_string(count) + ": " + Joined(visited));
        return any || kept.empty();
    };
}

Bytes Tagged(int16_t tag) {
    Bytes d(2);
    StoreLE16(d.data(), static_cast<uint16_t>(tag));
    return d;
}

EventItemFields Trigger(int16_t number, int16_t tag = 0) {
    EventItemFields i;
    i.type = kSystem;
    i.number = number;
    i.parameters = {{3, Tagged(tag)}};
    return i;
}
EventItemFields Marker(bool logical) {
    EventItemFields i;
    i.type = kSystem;
    i.number = logical ? -25 : -24;
    return i;
}
EventItemFields OnList(int16_t number, uint16_t list, int16_t tag) {
    EventItemFields i;
    i.type = kActive;
    i.number = number;
    i.objectInfo = list;
    i.parameters = {{3, Tagged(tag)}};
    return i;
}
EventItemFields Condition(uint16_t list, int16_t tag) { return OnList(kObjectCondition, list, tag); }
EventItemFields Action(uint16_t list) { return OnList(kObjectAction, list, 0); }
// An action whose expression names the object of another list.
EventItemFields ActionWith(uint16_t list, uint16_t referred) {
    EventItemFields i = Action(list);
    const Bytes tokens[] = {PositionsInLine() ? InLineChecked(referred) : quillwriters::ObjectToken(kActive, kObjectExpression, referred)};
    i.parameters.push_back({22, quillwriters::ExpressionData(tokens)});
    return i;
}
EventGroupFields Group(std::vector<EventItemFields> conditions, std::vector<EventItemFields> actions) {
    EventGroupFields g;
    int16_t id = 1;
    for (auto& c : conditions) c.identifier = id++;
    g.conditions = std::move(conditions);
    g.actions = std::move(actions);
    return g;
}

class SelectionTest : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        Log().clear();
        Scripts().clear();
        InstallEvents();
        InstallObjects();
        for (int k = 0; k < kTriggers; ++k)
            SetRoutine(kSystem, static_cast<int16_t>(kFirstTrigger - k), ScriptedCondition, ScriptedCondition);
        SetRoutine(kCommonRoutines, kObjectCondition, ScriptedCondition, ScriptedCondition);
        SetRoutine(kCommonRoutines, kObjectAction, ObjectAction);
        SetRoutine(kCommonRoutines, kObjectExpression, ObjectNumberExpression);
    }
    void TearDown() override {
        PositionsInLine() = false;
        if (started_) EndApplicationRun(app_);
        ClearRoutines();
        Scripts().clear();
        RunTest::TearDown();
        FreeSurfaceHandle(window_.secondSurface); // the sprites' background store, made by a drawn tick
        window_.secondSurface = nullptr;
    }

    // Starts an application whose first frame holds the objects and the
    // groups (each group is raised alone by Raise): its first tick has run.
    // X's objects get the blocks of `xFlags` (kObjectMovement, ...).
    void Start(const std::vector<EventGroupFields>& groups, int xCount = 5, int yCount = 3, uint32_t xFlags = 0) {
        groups_ = groups;
        quillwriters::AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameCount = 1;
        h.frameRate = 50;
        w.AppHeader(h);
        w.Name(u"Selection");
        w.FrameWindow();
        // X and Y carry qualifier 1 (X also 3; the other words none).
        quillwriters::DefinitionData x, y;
        for (quillwriters::DefinitionData* d : {&x, &y}) {
            d->Word(42, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(20 + 2 * k, 0xFFFF);
            d->Word(20, 1);
        }
        x.Word(22, 3);
        if (xFlags) x.Long(kDefDataFlags, xFlags);
        const quillwriters::DefinitionFields definitions[] = {{.handle = kX, .type = 2, .name = u"X", .data = x.bytes},
                                                           {.handle = kY, .type = 2, .name = u"Y", .data = y.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, 0});
        const quillwriters::LayerFields layer{u"A", 0x10};
        f.Layers({&layer, 1});
        std::vector<quillwriters::FrameItemFields> items;
        for (int i = 0; i < xCount + yCount; ++i)
            items.push_back({static_cast<uint16_t>(i + 1), i < xCount ? kX : kY, 2 * i, 4});
        if (!items.empty()) f.Items(items);
        quillwriters::EventHeaderFields header;
        for (int t = 0; t < 7; ++t) header.conditionCounts[static_cast<size_t>(t)] = 40;
        header.objectInfos = 2;
        header.qualifiers = {{kQ, kActive}, {kQ3, kActive}};
        f.EventProgram(quillwriters::EventProgramBlock(header, groups));
        f.End();
        w.Frame(f);
        w.End();
        OpenWrittenApplication("selection.qla", w.bytes());
        if (HasFatalFailure()) return;
        ASSERT_EQ(StartApplicationRun(app_), 1);
        started_ = true;
        ASSERT_EQ(StepApplication(app_, 0), 1);
        rh_ = CurrentRunHeader();
        ASSERT_NE(rh_, nullptr);
        ASSERT_EQ(rh_->objectCount, xCount + yCount);
    }
    // Raises a trigger condition: the groups it begins run, in order.
    std::string Raise(int16_t number) {
        Log().clear();
        RaiseSystemEvent(static_cast<uint32_t>(number) << 16 | 0xFFFFu);
        return Joined(Log());
    }
    ObjectInfoRecord& Info(uint16_t handle) {
        for (int32_t i = 0; i < rh_->objectInfoCount; ++i)
            if (rh_->objectInfos[i].definition == handle) return rh_->objectInfos[i];
        ADD_FAILURE() << "no object info " << handle;
        return rh_->objectInfos[0];
    }
    // The list index of an object info or of the qualifier.
    int16_t ListOf(uint16_t list) { return static_cast<int16_t>(ObjectInfoIndex(list, kActive)); }
    // The cases of ExpressionObjectsFollowTheGroup.
    void ExpressionObjectsFollow();
    ObjectRecord* Object(int n) { return rh_->objectList[n].object; }
    // What a pass leaves that the single walks and the general walks must
    // leave alike: every object's place, selection link, placement marks and
    // movement state; both object infos' selection and iteration records;
    // the run header's counters; every item's flags.
    std::string PassState(const std::string& what) {
        std::string s = what + ":";
        for (int n = 0; n < rh_->objectCapacity; ++n)
            if (ObjectRecord* o = Object(n)) {
                s += " o" + std::to_string(n) + "(" + std::to_string(o->header.x) + "," + std::to_string(o->header.y) + "," +
                     std::to_string(o->header.selectionLink);
                // What the placement marks, and a path's state (the sum
                // of its words).
                if (const ObjectExtendedHeader* e = ExtendedOf(o))
                    s += "," + std::to_string(e->changed) + "," + std::to_string(e->needsCollisionTest);
                if (const MovementBlock* b = MovementBlockOf(o)) {
                    int64_t sum = 0;
                    for (size_t k = 0; k + 4 <= sizeof b->typeState; k += 4) sum += static_cast<int32_t>(LoadLE32(b->typeState + k));
                    s += "," + std::to_string(b->stoppedByCollision) + "," + std::to_string(sum);
                }
                s += ")";
            }
        for (uint16_t handle : {kX, kY}) {
            const ObjectInfoRecord& i = Info(handle);
            for (int32_t v : {i.selectionStamp, int32_t{i.selectionHead}, i.selectedCount, int32_t{i.iterator},
                              int32_t{i.moreObjects}, i.currentObject, i.nextObject, i.actionStamp, i.loopStamp, i.walkEnd,
                              i.walkEndStamp})
                s += " " + std::to_string(v);
        }
        for (int32_t v : {rh_->eventCounter, rh_->actionCounter, rh_->loopCounter, int32_t{rh_->repeatCount},
                          int32_t{rh_->strictSelection}})
            s += " " + std::to_string(v);
        // The global values the events change.
        for (int32_t n = 0; n < kGlobals; ++n) {
            const ValueRecord* v = GetGlobalValue(app_, n);
            s += " g" + std::to_string(v->type) + ":" + std::to_string(v->type == kValueInteger ? v->integer : 0);
        }
        EventGroup g{static_cast<uint8_t*>(rh_->eventProgram)};
        for (size_t k = 0; k < groups_.size(); ++k, g = g.next()) {
            EventItem item = g.firstItem();
            for (int c = 0; c < g.conditionCount() + g.actionCount(); ++c) {
                s += " f" + std::to_string(item.flags());
                item = EventItem{item.at + item.size(), c + 1 < g.conditionCount()};
            }
        }
        return s;
    }
    // A condition item on the list (for scripts that walk a list of their own).
    EventItem ItemOf(uint16_t list) {
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{Group({Condition(list, 0)}, {})}));
        EventItem item{held_.back().data() + 16, true};
        item.setObjectList(ListOf(list));
        return item;
    }
    std::vector<Bytes> held_;
    // The objects of a selection, in chain order.
    std::string Selection(uint16_t handle) {
        const ObjectInfoRecord& info = Info(handle);
        if (!SelectionIsCurrent(rh_, info)) return "stale";
        std::vector<int> chain;
        for (int16_t n = info.selectionHead; n >= 0 && chain.size() < 20; n = Object(n)->header.selectionLink) chain.push_back(n);
        return "[" + Joined(chain) + "]/" + std::to_string(info.selectedCount);
    }

    std::vector<EventGroupFields> groups_;
    RunHeader* rh_ = nullptr;
    bool started_ = false;
};

// The event shapes, row by row, over an object info and over the qualifier
// of X and Y (its members in list order, X first).
TEST_F(SelectionTest, ActionsWorkOnTheSelectionOrOnAllObjects) {
    struct Case {
        const char* what;
        std::vector<EventItemFields> conditions;
        std::vector<EventItemFields> actions;
        std::map<int, std::set<int>> kept;   // by condition tag
        const char* log;
    } cases[] = {
        {"no object condition: once per object", {}, {Action(kX)}, {}, "4 3 2 1 0"},
        {"... over the qualifier", {}, {Action(kQ)}, {}, "4 3 2 1 0 7 6 5"},
        {"two of five kept: on those; another list on all its objects",
         {Condition(kX, 1)}, {Action(kX), Action(kY)}, {{1, {3, 1}}},
         "walk 5: 4 3 2 1 0 3 7 1 6 5"},
        {"... over the qualifier, one of X and one of Y kept",
         {Condition(kQ, 1)}, {Action(kQ)}, {{1, {2, 6}}}, "walk 8: 4 3 2 1 0 7 6 5 2 6"},
        {"none kept: the action on the list does nothing, an expression on it still has its objects",
         {Condition(kX, 1)}, {Action(kX), ActionWith(kY, kX)}, {{1, {}}},
         "walk 5: 4 3 2 1 0 none 7,4 6,3 5,2"},
        {"... over the qualifier of X alone",
         {Condition(kX, 1)}, {Action(kQ3), ActionWith(kY, kQ3)}, {{1, {}}},
         "walk 5: 4 3 2 1 0 none 7,4 6,3 5,2"},
        {"... the qualifier emptied through its walk",
         {Condition(kQ, 1)}, {Action(kQ), Action(kY)}, {{1, {}}}, "walk 8: 4 3 2 1 0 7 6 5 none none"},
        {"three on the action's list, two on its expression's: (1, 1), (2, 2), (3, 1)",
         {Condition(kX, 1), Condition(kY, 2)}, {ActionWith(kX, kY)}, {{1, {4, 2, 0}}, {2, {7, 5}}},
         "walk 5: 4 3 2 1 0 walk 3: 7 6 5 4,7 2,5 0,7"},
        {"... three of Y, two of the qualifier",
         {Condition(kX, 1), Condition(kY, 2)}, {ActionWith(kY, kQ3)}, {{1, {3, 1}}, {2, {7, 6, 5}}},
         "walk 5: 4 3 2 1 0 walk 3: 7 6 5 7,3 6,1 5,3"},
        {"... three of the qualifier, two of Y",
         {Condition(kQ, 1)}, {ActionWith(kQ, kY)}, {{1, {4, 0, 7, 5}}},
         "walk 8: 4 3 2 1 0 7 6 5 4,7 0,5 7,7 5,5"},
    };
    std::vector<EventGroupFields> groups;
    int16_t trigger = kFirstTrigger;
    for (Case& c : cases) {
        c.conditions.insert(c.conditions.begin(), Trigger(trigger--));
        groups.push_back(Group(c.conditions, c.actions));
    }
    Start(groups);
    trigger = kFirstTrigger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripts().clear();
        for (const auto& [tag, kept] : c.kept) Scripts()[tag] = Keep(kept);
        EXPECT_EQ(Raise(trigger--), c.log);
    }
}

// Removing the current object of a walk (the first, one in the middle, the
// last, two in a row, across the qualifier's members): the walk still visits
// every object, the next condition on the list continues from what is left.
TEST_F(SelectionTest, RemovingTheCurrentObjectKeepsTheWalkGoing) {
    const struct {
        const char* what;
        uint16_t list;
        std::set<int> kept;
        const char* log;
        const char* x;
    } cases[] = {
        {"the first", kX, {3, 2, 1, 0}, "walk 5: 4 3 2 1 0 walk 4: 3 2 1 0 3 2 1 0", "[3 2 1 0]/4"},
        {"one in the middle", kX, {4, 3, 1, 0}, "walk 5: 4 3 2 1 0 walk 4: 4 3 1 0 4 3 1 0", "[4 3 1 0]/4"},
        {"the last", kX, {4, 3, 2, 1}, "walk 5: 4 3 2 1 0 walk 4: 4 3 2 1 4 3 2 1", "[4 3 2 1]/4"},
        {"two in a row", kX, {4, 1, 0}, "walk 5: 4 3 2 1 0 walk 3: 4 1 0 4 1 0", "[4 1 0]/3"},
        {"all", kX, {}, "walk 5: 4 3 2 1 0 walk 0:  none", "[]/0"},
        {"X's last and Y's first through the qualifier", kQ, {4, 3, 2, 1, 6, 5},
         "walk 8: 4 3 2 1 0 7 6 5 walk 6: 4 3 2 1 6 5 4 3 2 1 6 5", "[4 3 2 1]/4"},
    };
    std::vector<EventGroupFields> groups;
    int16_t trigger = kFirstTrigger;
    for (const auto& c : cases) groups.push_back(Group({Trigger(trigger--), Condition(c.list, 1), Condition(c.list, 2)}, {Action(c.list)}));
    Start(groups);
    trigger = kFirstTrigger;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripts()[1] = Keep(c.kept);
        Scripts()[2] = [](EventItem item) {
            int32_t count = -1;
            std::vector<int> visited;
            for (ObjectRecord* o = FirstSelectedObject(item.objectList(), &count); o; o = NextSelectedObject())
                visited.push_back(o->header.number);
            Log().push_back("walk " + std::to_string(count) + ": " + Joined(visited));
            return true;
        };
        EXPECT_EQ(Raise(trigger--), c.log);
        EXPECT_EQ(Selection(kX), c.x);
    }
}

// Adding objects to a selection: a stale one becomes the object alone, a
// current one grows at its end (an object in it stays where it is), an empty
// one takes it as its head; run-header service 242 adds the same way.
TEST_F(SelectionTest, AddingObjectsToASelection) {
    Start({Group({Trigger(kFirstTrigger), Condition(kX, 1)}, {Action(kX)})});
    auto add = [this](int n) { AddObjectToSelection(Object(n)); };
    const struct {
        const char* what;
        std::function<void()> steps;
        const char* x;
        const char* log;
    } cases[] = {
        {"stale", [&] { add(2); }, "[2]/1", "2"},
        {"stale, twice", [&] { add(2); add(2); }, "[2]/1", "2"},
        {"current", [&] { ASSERT_TRUE(Keep({4, 3})(ItemOf(kX))); add(1); }, "[4 3 1]/3", "4 3 1"},
        {"current, an object in it", [&] { ASSERT_TRUE(Keep({4, 3, 1})(ItemOf(kX))); add(3); add(1); }, "[4 3 1]/3", "4 3 1"},
        {"empty", [&] { Keep({})(ItemOf(kX)); add(0); add(0); }, "[0]/1", "0"},
        {"through service 242", [&] {
             EXPECT_EQ(rh_->serviceTable.SelectObjectService(0, 0, Object(3)), 0);
             EXPECT_EQ(rh_->serviceTable.SelectObjectService(0, 0, Object(0)), 0);
         }, "[3 0]/2", "3 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string seen;
        Scripts()[1] = [&](EventItem) {
            c.steps();
            seen = Selection(kX);
            return true;
        };
        std::string log = Raise(kFirstTrigger);
        // The walks the steps made are not the point here.
        std::vector<std::string> actions;
        for (const std::string& entry : Log())
            if (entry.rfind("walk", 0) != 0) actions.push_back(entry);
        EXPECT_EQ(seen, c.x);
        EXPECT_EQ(Joined(actions), c.log);
        EXPECT_EQ(Selection(kY), "stale");
    }
}

// SelectOnlyObject over the qualifier: every member emptied, then the object
// alone in its own object info; the actions on the qualifier and on the
// emptied X then follow.
TEST_F(SelectionTest, SelectOnlyObjectOverTheQualifier) {
    Start({Group({Trigger(kFirstTrigger), Condition(kQ, 1)}, {Action(kQ), Action(kX), ActionWith(kY, kX)})});
    std::string x, y;
    Scripts()[1] = [&](EventItem item) {
        SelectOnlyObject(item.objectList(), Object(6));
        x = Selection(kX);
        y = Selection(kY);
        return true;
    };
    EXPECT_EQ(Raise(kFirstTrigger), "6 none 6,4");
    EXPECT_EQ(x, "[]/0");
    EXPECT_EQ(y, "[6]/1");
}

// ClearQualifierSelections empties the members the event has not selected
// from and leaves the others as they are.
TEST_F(SelectionTest, ClearingAQualifierEmptiesItsStaleMembersOnly) {
    Start({Group({Trigger(kFirstTrigger), Condition(kX, 1), Condition(kQ, 2)}, {Action(kQ)})});
    std::string x, y;
    Scripts()[1] = Keep({3, 1});
    Scripts()[2] = [&](EventItem item) {
        ClearQualifierSelections(item.objectList());
        x = Selection(kX);
        y = Selection(kY);
        return true;
    };
    EXPECT_EQ(Raise(kFirstTrigger), "walk 5: 4 3 2 1 0 3 1");
    EXPECT_EQ(x, "[3 1]/2");
    EXPECT_EQ(y, "[]/0");
}

// An empty object slot met while a chain is followed ends the walk and the
// action's iteration there (the action finds no object in that pass).
TEST_F(SelectionTest, AnEmptySlotEndsTheWalk) {
    Start({Group({Trigger(kFirstTrigger), Condition(kX, 1), Condition(kX, 2)}, {Action(kX)})});
    ObjectRecord* kept = nullptr;
    Scripts()[1] = Keep({4, 3, 2, 1, 0});
    Scripts()[2] = [&](EventItem item) {
        kept = rh_->objectList[2].object;
        rh_->objectList[2].object = nullptr;
        return Keep({4, 3, 2, 1, 0})(item);
    };
    const std::string log = Raise(kFirstTrigger);
    rh_->objectList[2].object = kept;
    EXPECT_EQ(log, "walk 5: 4 3 2 1 0 walk 5: 4 3 4 3 none");
}

// The type mask: the deselections mark their types (and empty every object
// info of them); a walk over a type marks it and makes its stale selections
// whole once in the group, so that a second walk in the group (over one type
// or every type) continues from what the first left. A new group starts
// with a clear mask.
TEST_F(SelectionTest, TypeWalksAndDeselectionsMarkTheTypeMask) {
    auto walk = [](int16_t type, std::set<int> removed) {
        return [type, removed](EventItem) {
            std::vector<int> visited;
            for (ObjectRecord* o = FirstObjectOfType(type); o; o = NextObjectOfType()) {
                visited.push_back(o->header.number);
                if (removed.count(o->header.number)) RemoveCurrentSelectedObject();
            }
            Log().push_back("type " + std::to_string(type) + ": " + Joined(visited));
            return true;
        };
    };
    const int16_t t = kFirstTrigger;
    Start({Group({Trigger(t), Condition(kX, 1), Condition(kX, 2)}, {Action(kX), Action(kY)}),
           Group({Trigger(static_cast<int16_t>(t - 1)), Condition(kX, 3)}, {Action(kX)}),
           Group({Trigger(static_cast<int16_t>(t - 2)), Condition(kX, 4), Condition(kX, 2)}, {Action(kY)})});
    std::string mask;
    auto noteMask = [&] {
        mask = std::string(TypeMaskHas(rh_, 2) ? "2" : "-") + (TypeMaskHas(rh_, 3) ? "3" : "-") + (TypeMaskHas(rh_, 127) ? "127" : "-");
    };
    // One type, then every type: the second walk continues.
    Scripts()[1] = walk(kActive, {3, 6});
    Scripts()[2] = [&](EventItem item) {
        noteMask();
        return walk(-1, {0})(item);
    };
    EXPECT_EQ(Raise(t), "type 2: 4 3 2 1 0 7 6 5 type -1: 4 2 1 0 7 5 4 7 2 5 1");
    EXPECT_EQ(mask, "2--");
    // Every type first; then the next group starts over.
    Scripts()[3] = walk(-1, {4, 7});
    EXPECT_EQ(Raise(static_cast<int16_t>(t - 1)), "type -1: 4 3 2 1 0 7 6 5 3 2 1 0");
    // The deselections: active objects (type 2), then every type.
    Scripts()[4] = [&](EventItem) {
        DeselectAllActives();
        noteMask();
        Log().push_back(Selection(kX) + Selection(kY));
        return true;
    };
    EXPECT_EQ(Raise(static_cast<int16_t>(t - 2)), "[]/0[]/0 type -1:  none");
    EXPECT_EQ(mask, "2--");
    Scripts()[4] = [&](EventItem) {
        DeselectAllObjects();
        noteMask();
        return true;
    };
    EXPECT_EQ(Raise(static_cast<int16_t>(t - 2)), "type -1:  none");
    EXPECT_EQ(mask, "23127");
}

// OR groups. Branches begin with the same raised condition; a scripted false
// condition (tag 9) ends a logical branch or fails a filtered one.
TEST_F(SelectionTest, OrBranchesMergeTheirSelections) {
    struct Case {
        const char* what;
        std::vector<EventItemFields> conditions;   // Trigger(0): the case's raised condition
        std::vector<EventItemFields> actions;
        std::map<int, std::set<int>> kept;
        const char* log;
    } cases[] = {
        {"logical: the first branch true, the second false",
         {Trigger(0), Condition(kX, 1), Marker(true), Trigger(0), Condition(kX, 2), Trigger(0, 9)}, {Action(kX)},
         {{1, {3}}, {2, {1}}}, "walk 5: 4 3 2 1 0 walk 5: 4 3 2 1 0 3"},
        {"filtered: the second branch's objects before its false condition carry over",
         {Trigger(0), Condition(kX, 1), Marker(false), Trigger(0), Condition(kX, 2), Trigger(0, 9)}, {Action(kX)},
         {{1, {3}}, {2, {1}}}, "walk 5: 4 3 2 1 0 walk 5: 4 3 2 1 0 3 1"},
        {"logical: each branch one object of X, in object order; Y untouched",
         {Trigger(0), Condition(kX, 1), Marker(true), Trigger(0), Condition(kX, 2)}, {Action(kX), Action(kY)},
         {{1, {1}}, {2, {3}}}, "walk 5: 4 3 2 1 0 walk 5: 4 3 2 1 0 3 7 1 6 5"},
        {"filtered: after a false first condition the branch's selections start empty (and Y, touched, stays so)",
         {Trigger(0), Condition(kX, 1), Marker(false), Trigger(0, 9), Condition(kX, 2), Condition(kY, 3)},
         {Action(kX), Action(kY)}, {{1, {4}}, {2, {4, 3}}, {3, {7}}}, "walk 5: 4 3 2 1 0 walk 0:  walk 0:  4 none"},
        {"no branch true: nothing runs",
         {Trigger(0, 9), Condition(kX, 1), Marker(true), Trigger(0), Condition(kX, 2), Trigger(0, 9)}, {Action(kX)},
         {{1, {4}}, {2, {3}}}, "walk 5: 4 3 2 1 0"},
        {"filtered, no branch true: nothing runs",
         {Trigger(0, 9), Condition(kX, 1), Marker(false), Trigger(0), Condition(kX, 2), Trigger(0, 9)}, {Action(kX)},
         {{1, {4}}, {2, {3}}}, "walk 0:  walk 5: 4 3 2 1 0"},
        {"three branches, the middle one false",
         {Trigger(0), Condition(kX, 1), Marker(true), Trigger(0, 9), Marker(true), Trigger(0), Condition(kX, 2),
          Condition(kY, 3)},
         {Action(kX), Action(kY)}, {{1, {4}}, {2, {0}}, {3, {6}}}, "walk 5: 4 3 2 1 0 walk 5: 4 3 2 1 0 walk 3: 7 6 5 4 6 0"},
    };
    std::vector<EventGroupFields> groups;
    int16_t trigger = kFirstTrigger;
    for (Case& c : cases) {
        for (EventItemFields& i : c.conditions)
            if (i.type == kSystem && i.number == 0) i.number = trigger;
        --trigger;
        groups.push_back(Group(c.conditions, c.actions));
    }
    Start(groups);
    trigger = kFirstTrigger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripts().clear();
        for (const auto& [tag, kept] : c.kept) Scripts()[tag] = Keep(kept);
        Scripts()[9] = [](EventItem) { return false; };
        EXPECT_EQ(Raise(trigger--), c.log);
    }
    // The group of branches was raised once per case: the OR counter counts them.
    EXPECT_EQ(rh_->orCounter, static_cast<int32_t>(std::size(cases)));
}

// A condition that raises an event for each object it walks goes on with
// its own walk afterwards: the nested group's walk over Y leaves the walk
// over X (its place, the links it removes by) as it was.
TEST_F(SelectionTest, ARaiseDuringAWalkLeavesTheWalk) {
    Start({Group({Trigger(kFirstTrigger), Condition(kX, 1)}, {Action(kX)}),
           Group({Trigger(kFirstTrigger - 1), Condition(kY, 2)}, {Action(kY)})});
    std::vector<int> visited;
    Scripts()[1] = [&](EventItem item) {
        int32_t count = 0;
        for (ObjectRecord* o = FirstSelectedObject(item.objectList(), &count); o; o = NextSelectedObject()) {
            visited.push_back(o->header.number);
            RaiseSystemEvent(static_cast<uint32_t>(static_cast<uint16_t>(kFirstTrigger - 1)) << 16 | 0xFFFFu);
            if (o->header.number % 2) RemoveCurrentSelectedObject();
        }
        return true;
    };
    Scripts()[2] = Keep({6});
    // Each nested event keeps 6 of Y; the nested events make X's selection
    // stale, so the outer action takes all of X.
    EXPECT_EQ(Raise(kFirstTrigger), "walk 3: 7 6 5 6 walk 3: 7 6 5 6 walk 3: 7 6 5 6 walk 3: 7 6 5 6 walk 3: 7 6 5 6 4 3 2 1 0");
    EXPECT_EQ(Joined(visited), "4 3 2 1 0");
}

// The object an object token of an expression gives follows every change
// made inside the group: objects created and destroyed, slots emptied, the
// selections a condition or an OR branch makes, the object a condition tests
// (of the token's own list or through a qualifier), the action's repeat pass.
std::function<void()>& Steps() {
    static std::function<void()> steps;
    return steps;
}
void StepAction(EventItem) {
    if (Steps()) Steps()();
}
constexpr int16_t kStepAction = 61;

// A parameter record of the code and data.
Bytes ParameterRecord(int16_t code, const Bytes& data) {
    Bytes p(4);
    StoreLE16(p.data(), static_cast<uint16_t>(4 + data.size()));
    StoreLE16(p.data() + 2, static_cast<uint16_t>(code));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// The number of the object an expression's object token on the list gives
// (-1: none): the object info's handle, and its list index as the frame's
// start writes it into the program's tokens.
std::string ExpressionObjectOf(uint16_t handle, int16_t list) {
    Bytes tokens[] = {PositionsInLine() ? InLineChecked(handle) : quillwriters::ObjectToken(kActive, kObjectExpression, handle)};
    // Every object token's list index, as the frame's start writes it.
    for (size_t at = 0; at < tokens[0].size(); at += LoadLE16(tokens[0].data() + at + 4))
        if (LoadLE16(tokens[0].data() + at) == kActive) StoreLE16(tokens[0].data() + at + 8, static_cast<uint16_t>(list));
    Bytes parameter = ParameterRecord(22, quillwriters::ExpressionData(tokens));
    return std::to_string(ValueToInt(EvaluateParameterValue(parameter.data())));
}

// Common condition -17: the x of the list's objects compared (code) with
// 2 m + plus, m the number of the object an expression on `referred` gives.
EventItemFields XComparedWith(uint16_t list, int16_t code, uint16_t referred, int32_t plus) {
    EventItemFields i;
    i.type = kActive;
    i.number = -17;
    i.objectInfo = list;
    std::vector<Bytes> tokens = {quillwriters::ObjectToken(kActive, kObjectExpression, referred)};
    // In line: (N + (X - 2 N) x (N + 1)) in place of N.
    if (PositionsInLine()) tokens = {quillwriters::OperatorToken(kTokenOpenGroup), InLineChecked(referred), quillwriters::CloseToken()};
    for (const Bytes& t : {quillwriters::OperatorToken(6), quillwriters::IntegerToken(2), quillwriters::OperatorToken(2),
                           quillwriters::IntegerToken(plus)})
        tokens.push_back(t);
    Bytes data = quillwriters::ExpressionData(tokens);
    StoreLE16(data.data(), static_cast<uint16_t>(code));
    i.parameters = {{23, data}};
    return i;
}
constexpr int16_t kLowerOrEqual = 2, kGreaterOrEqual = 4;
EventItemFields Step() { return OnList(kStepAction, kX, 0); }

void SelectionTest::ExpressionObjectsFollow() {
    // Object n stands at x = 2n (X: 0 to 4, Y: 5 to 7).
    ObjectRecord* emptied = nullptr;
    int emptiedSlot = -1;
    struct Case {
        const char* what;
        std::vector<EventItemFields> conditions;
        std::vector<EventItemFields> actions;
        std::map<int, std::set<int>> kept;
        std::function<bool(EventItem)> script;   // tag 2
        std::function<void()> steps;             // the Step action
        const char* log;
        uint16_t shown;
        const char* selection;                   // the shown list's after the group
    } cases[] = {
        {"a condition's own list: the object it tests", {XComparedWith(kX, kGreaterOrEqual, kX, 0)}, {}, {}, {}, {}, "",
         kX, "[4 3 2 1 0]/5"},
        {"... through a qualifier that holds the list", {XComparedWith(kX, kGreaterOrEqual, kQ, 0)}, {}, {}, {}, {}, "",
         kX, "[4 3 2 1 0]/5"},
        {"a qualifier that does not hold it: its first object (4)", {XComparedWith(kY, kLowerOrEqual, kQ3, 4)}, {}, {},
         {}, {}, "", kY, "[6 5]/2"},
        {"another list: its newest object (7)", {XComparedWith(kX, kGreaterOrEqual, kY, -10)}, {}, {}, {}, {}, "", kX,
         "[4 3 2]/3"},
        {"another list's selection made by an earlier condition (6)",
         {Condition(kY, 1), XComparedWith(kX, kGreaterOrEqual, kY, -10)}, {}, {{1, {6}}}, {}, {}, "walk 3: 7 6 5", kX,
         "[4 3 2 1]/4"},
        {"an OR branch does not see the selection of the branch before it (5); the actions see the merged one",
         {Condition(kY, 1), Marker(true), Trigger(0), XComparedWith(kX, kGreaterOrEqual, kY, -10)}, {ActionWith(kX, kY)},
         {{1, {5}}}, {}, {}, "walk 3: 7 6 5 4,5 3,5 2,5", kX, "[4 3 2]/3"},
        {"an object created, then destroyed, while a condition runs", {Condition(kX, 2)}, {}, {},
         [this](EventItem) {
             Log().push_back(ExpressionObjectOf(kY, ListOf(kY)));
             // Made in slot 8, at x = 16 as the others stand at twice their number.
             const int32_t n = CreateObjectInstance(5, kY, 16, 4, -1, 0, -1, -1);
             Log().push_back(std::to_string(n) + ":" + ExpressionObjectOf(kY, ListOf(kY)));
             DestroyObjectInstance(n, 1);
             Log().push_back(ExpressionObjectOf(kY, ListOf(kY)));
             return true;
         },
         {}, "7 8:8 7", kY, "stale"},
        {"the action's object and, in each pass, the next object of another list",
         {Condition(kX, 1)}, {ActionWith(kX, kX), ActionWith(kX, kY)}, {{1, {4, 2, 0}}}, {}, {},
         "walk 5: 4 3 2 1 0 4,4 4,7 2,2 2,6 0,0 0,5", kX, "[4 2 0]/3"},
        {"the slot of the action's object emptied in the first pass",
         {Condition(kX, 1)}, {Action(kX), Step(), ActionWith(kY, kX)}, {{1, {4, 3}}}, {},
         [&] {
             if (emptiedSlot >= 0) return;
             emptiedSlot = rh_->objectInfos[ListOf(kX)].currentObject;
             emptied = rh_->objectList[emptiedSlot].object;
             rh_->objectList[emptiedSlot].object = nullptr;
         },
         "walk 5: 4 3 2 1 0 4 7,-1 3 6,3 5,-1", kX, "[4 3]/2"},
    };
    std::vector<EventGroupFields> groups;
    int16_t trigger = kFirstTrigger;
    for (Case& c : cases) {
        c.conditions.insert(c.conditions.begin(), Trigger(trigger));
        for (EventItemFields& i : c.conditions)
            if (i.type == kSystem && i.number == 0) i.number = trigger;
        --trigger;
        groups.push_back(Group(c.conditions, c.actions));
    }
    Start(groups);
    SetRoutine(kCommonRoutines, kStepAction, StepAction);
    trigger = kFirstTrigger;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripts().clear();
        for (const auto& [tag, kept] : c.kept) Scripts()[tag] = Keep(kept);
        if (c.script) Scripts()[2] = c.script;
        Steps() = c.steps;
        EXPECT_EQ(Raise(trigger--), c.log);
        if (emptied) rh_->objectList[emptiedSlot].object = emptied;
        emptied = nullptr;
        EXPECT_EQ(Selection(c.shown), c.selection);
    }
    Steps() = nullptr;
}

TEST_F(SelectionTest, ExpressionObjectsFollowTheGroup) { ExpressionObjectsFollow(); }

// The same cases with each expression also reading the object's X, which the
// evaluator reads in line, without a call to its routine: X reads the object
// that the routine finds.
TEST_F(SelectionTest, PositionsReadInLineFollowTheGroup) {
    PositionsInLine() = true;
    ExpressionObjectsFollow();
}

// A condition's value that the tested object cannot change (numbers and the
// positions of another type list's objects) is the same for each object it
// tests; one that names the tested list, through a qualifier too, or that a
// routine gives, is the tested object's own.
int& Counted() {
    static int counted = 0;
    return counted;
}
void CountingExpression() { SetInteger(CurrentValue(), 2 * Counted()++); }

TEST_F(SelectionTest, AConditionsValueFollowsTheTestedObject) {
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        *type = kActive;
        *info = name == u"X" ? kX : name == u"Y" ? kY : kQ;
        return name == u"X" || name == u"Y" || name == u"Q";
    };
    // X's objects 4 3 2 1 0 stand at x = 8 6 4 2 0; Y's newest (7) at 14.
    const struct {
        const char* what;
        const char* value;   // x of X at least this
        const char* selection;
    } cases[] = {
        {"another list's object", "X(\"Y\") - 10", "[4 3 2]/3"},
        {"the tested list's", "X(\"X\") + 1 - 1", "[4 3 2 1 0]/5"},
        {"the tested list's, through a qualifier", "(X(\"Q\"))", "[4 3 2 1 0]/5"},
        {"a routine's, called for each object (0 2 4 6 8)", "Expression(\"Y\", 44) + 0", "[4 3 2]/3"},
        {"the tested list's beside another list's", "X(\"Y\") - 14 + Y(\"X\") - 4 + X(\"X\")", "[4 3 2 1 0]/5"},
    };
    std::vector<EventGroupFields> groups;
    int16_t trigger = kFirstTrigger;
    for (const auto& c : cases) {
        EventItemFields i;
        i.type = kActive;
        i.number = -17;
        i.objectInfo = kX;
        quillwriters::ByteSink data;
        data.I16(kGreaterOrEqual);
        data.Append(quillwriters::InfixTokens(c.value, true, names));
        data.U32(0);
        i.parameters = {{23, data.bytes()}};
        groups.push_back(Group({Trigger(trigger--), i}, {}));
    }
    Start(groups);
    SetRoutine(kCommonRoutines, kObjectExpression, CountingExpression);
    trigger = kFirstTrigger;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Counted() = 0;
        Raise(trigger--);
        EXPECT_EQ(Selection(kX), c.selection);
    }
}

// A routine put in the cell of X or Y is called: the evaluator reads the
// position in line only while the cell holds the engine's own routine.
TEST_F(SelectionTest, ARoutineInThePositionsCellIsCalled) {
    Start({Group({Trigger(kFirstTrigger)}, {})});
    // X of X's newest object (4, at x 8) + Y of Y's newest object (7, at y 4).
    Bytes tokens[] = {quillwriters::ObjectToken(kActive, 11, kX), quillwriters::OperatorToken(2),
                      quillwriters::ObjectToken(kActive, 1, kY)};
    StoreLE16(tokens[0].data() + 8, static_cast<uint16_t>(ListOf(kX)));
    StoreLE16(tokens[2].data() + 8, static_cast<uint16_t>(ListOf(kY)));
    Bytes parameter = ParameterRecord(22, quillwriters::ExpressionData(tokens));
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 8 + 4);
    const ExpressionRoutine x = ExpressionRoutineOf(kActive, 11), y = ExpressionRoutineOf(kActive, 1);
    SetRoutine(kCommonRoutines, 11, ObjectNumberExpression);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 4 + 4);
    SetRoutine(kCommonRoutines, 1, ObjectNumberExpression);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 4 + 7);
    SetRoutine(kCommonRoutines, 11, x);
    SetRoutine(kCommonRoutines, 1, y);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 8 + 4);
}

// A parameter's expression of numbers, positions, groups and integer
// operators is decoded once and its steps run after: each value is the
// evaluator's (its precedence, wrapping, division by 0), the first time and
// again; bytes written in place and cells given other routines since are
// followed; an expression that would pass the last level is the evaluator's.
TEST_F(SelectionTest, DecodedExpressionsGiveTheEvaluatorsValues) {
    using quillwriters::CloseToken;
    using quillwriters::IntegerToken;
    using quillwriters::OperatorToken;
    Start({Group({Trigger(kFirstTrigger)}, {})});
    // X of X's newest object: 8; Y of Y's newest: 4.
    auto xOfX = [&] {
        Bytes t = quillwriters::ObjectToken(kActive, 11, kX);
        StoreLE16(t.data() + 8, static_cast<uint16_t>(ListOf(kX)));
        return t;
    };
    auto yOfY = [&] {
        Bytes t = quillwriters::ObjectToken(kActive, 1, kY);
        StoreLE16(t.data() + 8, static_cast<uint16_t>(ListOf(kY)));
        return t;
    };
    const Bytes plus = OperatorToken(kOperatorAdd), minus = OperatorToken(kOperatorSubtract);
    const Bytes times = OperatorToken(kOperatorMultiply), divide = OperatorToken(kOperatorDivide);
    const Bytes modulo = OperatorToken(kOperatorModulo), open = OperatorToken(kTokenOpenGroup), close = CloseToken();
    // The evaluator's own value of the same bytes, at the run header's level.
    auto evaluator = [&](Bytes& parameter) {
        rh_->expressionToken = parameter.data() + 6;
        return ValueToInt(EvaluateExpression());
    };
    const struct {
        const char* what;
        std::vector<Bytes> tokens;
        int32_t value;
    } cases[] = {
        {"x + 3 * y", {xOfX(), plus, IntegerToken(3), times, yOfY()}, 20},
        {"x - 2 + y: the subtraction first", {xOfX(), minus, IntegerToken(2), plus, yOfY()}, 10},
        {"x + 2 - y: the subtraction first", {xOfX(), plus, IntegerToken(2), minus, yOfY()}, 6},
        {"x - 2 - y: from the left", {xOfX(), minus, IntegerToken(2), minus, yOfY()}, 2},
        {"(x + 1) * (y - 1) mod 7",
         {open, xOfX(), plus, IntegerToken(1), close, times, open, yOfY(), minus, IntegerToken(1), close, modulo,
          IntegerToken(7)},
         27},
        {"x / 0 + y mod 0", {xOfX(), divide, IntegerToken(0), plus, yOfY(), modulo, IntegerToken(0)}, 0},
        {"x & y | 1 xor 3",
         {xOfX(), OperatorToken(kOperatorAnd), yOfY(), OperatorToken(kOperatorOr), IntegerToken(1),
          OperatorToken(kOperatorXor), IntegerToken(3)},
         0},
        {"the lowest integer / -1 + x", {IntegerToken(INT32_MIN), divide, IntegerToken(-1), plus, xOfX()},
         static_cast<int32_t>(0x80000008u)},
        {"x * 2147483647 * y", {xOfX(), times, IntegerToken(INT32_MAX), times, yOfY()}, static_cast<int32_t>(8u * 0x7FFFFFFFu * 4u)},
        {"((x)) - (((y) * 2) - 1)", {open, open, xOfX(), close, close, minus, open, open, open, yOfY(), close, times,
                                     IntegerToken(2), close, minus, IntegerToken(1), close},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes parameter = ParameterRecord(22, quillwriters::ExpressionData(c.tokens));
        EXPECT_EQ(evaluator(parameter), c.value);
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), c.value);
            EXPECT_EQ(rh_->expressionLevel, 0);
            // The token pointer stops on the end word.
            EXPECT_EQ(LoadLE32(rh_->expressionToken), 0u);
            EXPECT_EQ(static_cast<size_t>(rh_->expressionToken - parameter.data()), parameter.size() - 4);
        }
    }

    // x + 3: bytes written in place after the first evaluations.
    const std::vector<Bytes> sum = {xOfX(), plus, IntegerToken(3)};
    Bytes parameter = ParameterRecord(22, quillwriters::ExpressionData(sum));
    uint8_t* tokens = parameter.data() + 6;
    const size_t constant = sum[0].size() + sum[1].size();
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 11);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 11);
    StoreLE32(tokens + constant + 6, 5);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 13);
    StoreLE16(tokens + sum[0].size() + 2, static_cast<uint16_t>(kOperatorMultiply));
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 40);
    StoreLE16(tokens + 8, static_cast<uint16_t>(ListOf(kY)));   // X of Y's newest: 14
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 70);
    // The constants' cell given another routine: it is called (3 for each).
    const ExpressionRoutine integers = ExpressionRoutineOf(kSystem, 0);
    SetRoutine(kSystem, 0, [] { SetInteger(CurrentValue(), 3); });
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 42);
    SetRoutine(kSystem, 0, integers);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(parameter.data())), 70);

    // From level 251 the multiplication in the groups below would pass the
    // last level: the evaluator's overflow (0 for the innermost group), the
    // same as it gives.
    const std::vector<Bytes> deep = {open, open, xOfX(), plus, IntegerToken(1), times, yOfY(), close, close,
                                     plus, IntegerToken(5)};
    Bytes high = ParameterRecord(22, quillwriters::ExpressionData(deep));
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(high.data())), 8 + 4 + 5);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(high.data())), 8 + 4 + 5);
    rh_->expressionLevel = 251;
    const int32_t overflowed = evaluator(high);
    EXPECT_EQ(overflowed, 5);
    EXPECT_EQ(ValueToInt(EvaluateParameterValue(high.data())), overflowed);
    EXPECT_EQ(rh_->expressionLevel, 251);
    rh_->expressionLevel = 0;
}

} // namespace

namespace {

// What the rewriting action of the next test does when it runs.
std::function<void()>& Rewrite() {
    static std::function<void()> rewrite;
    return rewrite;
}
void RewritingAction(EventItem) {
    if (Rewrite()) Rewrite()();
}

// A pass over the events checks a decoded form once and then trusts it while
// nothing writes the program or the cells: a rewrite of the tokens and a
// routine put in a cell by an action in the middle of the pass are seen by
// the evaluations after it, and so is a rewrite made between two passes.
TEST_F(SelectionTest, WritesToTheProgramAreSeenInThePassThatMakesThem) {
    constexpr int16_t kSetX = 2;
    constexpr int16_t kRewriting = 0;
    // x := X(X) + 100 for each object of X (in the repeat passes), after its
    // first object a system action that runs once.
    const Bytes xOfX = quillwriters::ObjectToken(kActive, 11, kX);
    const Bytes tokens[] = {xOfX, quillwriters::OperatorToken(kOperatorAdd), quillwriters::IntegerToken(100)};
    EventItemFields setX;
    setX.type = kActive;
    setX.number = kSetX;
    setX.objectInfo = kX;
    setX.parameters = {{22, quillwriters::ExpressionData(tokens)}};
    EventItemFields rewriting;
    rewriting.type = kSystem;
    rewriting.number = kRewriting;
    Start({Group({Trigger(kFirstTrigger)}, {setX, rewriting})});
    if (HasFatalFailure()) return;
    SetRoutine(kSystem, kRewriting, RewritingAction);
    // The operator's number in the running program's copy of the action,
    // found while its group runs.
    uint8_t* operatorNumber = nullptr;
    Rewrite() = [&] {
        const EventGroup group{rh_->currentGroup};
        EventItem item = group.firstItem();
        for (int i = 0; i < group.conditionCount(); ++i) item = EventItem{item.at + item.size(), i + 1 < group.conditionCount()};
        operatorNumber = item.firstParameter().data() + 2 + xOfX.size() + 2;
    };
    auto xs = [&] {
        std::vector<int> x;
        for (int n : kAllX) x.push_back(Object(n)->header.x);
        return Joined(x);
    };
    // X's objects 4 3 2 1 0 at x = 8 6 4 2 0.
    Raise(kFirstTrigger);
    ASSERT_EQ(xs(), "108 106 104 102 100");
    ASSERT_NE(operatorNumber, nullptr);
    ASSERT_EQ(LoadLE16(operatorNumber), kOperatorAdd);

    // The addition made a subtraction after the first object.
    Rewrite() = [&] { StoreLE16(operatorNumber, static_cast<uint16_t>(kOperatorSubtract)); };
    Raise(kFirstTrigger);
    EXPECT_EQ(xs(), "208 6 4 2 0");

    // Made an addition again between two passes, by a plain write.
    Rewrite() = nullptr;
    StoreLE16(operatorNumber, static_cast<uint16_t>(kOperatorAdd));
    Raise(kFirstTrigger);
    EXPECT_EQ(xs(), "308 106 104 102 100");

    // X's cell given the object's number after the first object.
    const ExpressionRoutine x = ExpressionRoutineOf(kActive, 11);
    Rewrite() = [] { SetRoutine(kCommonRoutines, 11, ObjectNumberExpression); };
    Raise(kFirstTrigger);
    EXPECT_EQ(xs(), "408 103 102 101 100");
    Rewrite() = nullptr;
    SetRoutine(kCommonRoutines, 11, x);
    Raise(kFirstTrigger);
    EXPECT_EQ(xs(), "508 203 202 201 200");
}


// The single walks of the common shapes against the general walks, on one
// program run both ways from the same start: a comparison of x with one value
// (worked once, or a constant) then an action setting x or y from a decoded
// form naming another list (whose iteration it moves, and wraps), beside what
// those walks must leave to the general ones: a value naming the tested list,
// a condition after the comparison, two actions, the qualifier, an
// expression's routine that destroys an object during the passes, another
// routine in the action's cell, a write to the program between two passes,
// and a module's movement that writes the program or destroys an object
// during the passes. A write between two passes is announced, as every
// writer of the program announces it (program_writes.h).
// After each pass every object's place and links, the object infos' selection
// and iteration records, the run header's counters and the items' flags are
// the same.
std::vector<ObjectRecord*>& Destroyed() {
    static std::vector<ObjectRecord*> destroyed;
    return destroyed;
}
// Y's first live object destroyed at the first call of each pass; answers 1.
void DestroyingExpression() {
    if (Destroyed().empty()) {
        RunHeader* rh = CurrentRunHeader();
        const int16_t y = static_cast<int16_t>(ObjectInfoIndex(kY, kActive));
        if (ObjectRecord* o = ObjectOfNumber(rh, rh->objectInfos[y].firstInstance)) {
            Destroyed().push_back(o);
            DestroyObjectInstance(o->header.number, 1);
        }
    }
    SetInteger(CurrentValue(), 1);
    SkipOperandArguments();
}
void WrappedSetX(EventItem item) { ActSetX(item); }
// A module's movement whose SetX places the object, then runs the hook.
class HookedMovement : public MovementInstance {
public:
    std::function<void()> hook;
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    void SetX(ObjectRecord* o, int32_t x) override {
        o->header.x = x;
        if (hook) hook();
    }
};

TEST_F(SelectionTest, SingleWalksLeaveWhatTheGeneralWalksLeave) {
    constexpr int16_t kCompareX = -17, kSetX = 2, kSetY = 3, kLower = 3, kGreater = 5;
    constexpr int16_t kDestroying = kObjectExpression;
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        *type = kActive;
        if (name == u"X") *info = kX;
        else if (name == u"Y") *info = kY;
        else if (name == u"Q") *info = kQ;
        else return false;
        return true;
    };
    auto compare = [&](uint16_t list, int16_t code, const std::string& value) {
        EventItemFields c;
        c.type = kActive;
        c.number = kCompareX;
        c.objectInfo = list;
        quillwriters::ByteSink b;
        b.I16(code);
        b.Append(quillwriters::InfixTokens(value, true, names));
        b.U32(0);
        c.parameters = {{23, b.bytes()}};
        return c;
    };
    auto set = [&](int16_t number, uint16_t list, const std::string& value) {
        EventItemFields a;
        a.type = kActive;
        a.number = number;
        a.objectInfo = list;
        quillwriters::ByteSink b;
        b.I16(0);
        b.Append(quillwriters::InfixTokens(value, true, names));
        b.U32(0);
        a.parameters = {{22, b.bytes()}};
        return a;
    };
    auto destroying = [&](uint16_t list) {
        EventItemFields a = set(kSetX, list, "X(\"X\") + 1");
        const Bytes tokens[] = {quillwriters::ObjectToken(kActive, kDestroying, kY), quillwriters::OperatorToken(kOperatorAdd),
                                quillwriters::ObjectToken(kActive, 11, list)};
        a.parameters = {{22, quillwriters::ExpressionData(tokens)}};
        return a;
    };
    const std::string wrapX = "(X(\"X\") + 1 + X(\"Y\") * 0) % 14";
    const std::vector<EventGroupFields> groups = {
        Group({Trigger(-10), compare(kX, kLower, "X(\"Y\") + 3")}, {set(kSetX, kX, wrapX)}),
        Group({Trigger(-11), compare(kY, kGreater, "9")}, {set(kSetY, kY, "Y(\"Y\") + X(\"X\") % 3 + 1")}),
        Group({Trigger(-12), compare(kX, kLower, "X(\"X\") + 1")}, {set(kSetX, kX, wrapX)}),
        Group({Trigger(-13), compare(kX, kLower, "12"), Condition(kX, 1)}, {set(kSetX, kX, wrapX)}),
        Group({Trigger(-14), compare(kX, kLower, "10")}, {set(kSetX, kX, wrapX), set(kSetX, kY, "(X(\"Y\") + 3) % 14")}),
        Group({Trigger(-15), compare(kQ, kLower, "9")}, {set(kSetX, kQ, "(X(\"Q\") + 5) % 14")}),
        Group({Trigger(-16), compare(kX, kLower, "X(\"Y\") + 8")}, {destroying(kX)}),
        Group({Trigger(-17), compare(kX, kLower, "-100")}, {set(kSetX, kX, wrapX)}),
        Group({Trigger(-18), compare(kX, kLower, "1000")}, {set(kSetX, kX, wrapX)}),
        // Every operator on two values and on a constant, a constant first,
        // positions of the own list, of the other list and of the qualifier.
        Group({Trigger(-19), compare(kX, kLower, "1000")}, {set(kSetX, kX, "(20 - X(\"Y\") / 2 - Y(\"Y\")) % 14")}),
        Group({Trigger(-20), compare(kX, kLower, "1000")}, {set(kSetX, kX, "X(\"Y\") % (Y(\"X\") + 1) & 15 | X(\"X\")")}),
        Group({Trigger(-21), compare(kY, kLower, "1000")},
              {set(kSetY, kY, "Y(\"Y\") xor X(\"X\") xor 6 / (X(\"X\") - 2)")}),
        Group({Trigger(-22), compare(kX, kLower, "1000")}, {set(kSetX, kX, "X(\"X\") & 9 + X(\"Q\") | 1 * X(\"Y\")")}),
    };
    // Every pass's state, the triggers raised in turn for three rounds; then
    // group -10 with another routine in set x's cell, and with its addition
    // made a subtraction by a plain write between two passes.
    auto run = [&](bool single) {
        singleWalks = single;
        Start(groups, 5, 3, kObjectMovement);
        std::vector<std::string> states;
        if (HasFatalFailure()) return states;
        Destroyed().clear();
        Scripts()[1] = Keep({4, 2});
        SetRoutine(kCommonRoutines, kDestroying, DestroyingExpression);
        auto state = [&](const std::string& what) { return PassState(what); };
        // What the placement marks cleared before each event, so that each
        // state shows the event's own.
        auto unmark = [&] {
            for (int n = 0; n < rh_->objectCapacity; ++n)
                if (ObjectRecord* o = Object(n)) {
                    if (ObjectExtendedHeader* e = ExtendedOf(o)) e->changed = e->needsCollisionTest = 0;
                    if (MovementBlock* b = MovementBlockOf(o)) b->stoppedByCollision = 0;
                }
        };
        EventGroup first{static_cast<uint8_t*>(rh_->eventProgram)};
        EXPECT_EQ(first.conditionCount(), 2);
        // In the second round X's object 3 moves along a path (whose state
        // follows each placement).
        EXPECT_NE(MovementBlockOf(Object(3)), nullptr);
        const int32_t movement3 = Object(3)->extended.movementType;
        for (int round = 0; round < 3; ++round)
            for (int16_t trigger = -10; trigger >= -22; --trigger) {
                Destroyed().clear();
                if (ObjectRecord* o = Object(3)) o->extended.movementType = round == 1 ? kMovementPath : movement3;
                unmark();
                Raise(trigger);
                states.push_back(state(std::to_string(round) + "/" + std::to_string(trigger)));
            }
        const ActionRoutine own = routine_cells::tables[routine_cells::kCommonTable].actions[kSetX];
        SetRoutine(kCommonRoutines, kSetX, WrappedSetX);
        Raise(-10);
        states.push_back(state("wrapped"));
        SetRoutine(kCommonRoutines, kSetX, own);
        // The first group's action: its first addition, after X(X), made a
        // subtraction by a plain write between two passes.
        EventItem action = first.firstItem();
        action = EventItem{action.at + action.size(), true};
        action = EventItem{action.at + action.size(), false};
        uint8_t* tokens = action.firstParameter().data() + 2;
        int operators = 0;
        for (uint8_t* at = tokens; LoadLE32(at) != 0; at += LoadLE16(at + 4))
            if (IsOperatorHead(LoadLE32(at)) && ++operators == 1) StoreLE16(at + 2, static_cast<uint16_t>(kOperatorSubtract));
        EXPECT_EQ(operators, 4);
        NoteProgramBytesWritten();
        Raise(-10);
        states.push_back(state("rewritten"));
        // X's object 2 moved by a module's movement, told of each new x: it
        // makes an addition of the running action a subtraction during the
        // passes, then
        // destroys X's object 0 (which the passes reach after it) and
        // empties its slot.
        HookedMovement module;
        EXPECT_NE(MovementBlockOf(Object(2)), nullptr);
        ObjectExtendedHeader& moved = Object(2)->extended;
        const ObjectExtendedHeader saved = moved;
        moved.movementType = kMovementModule;
        moved.movementInstance = &module;
        module.hook = [&] {
            // The running group's action: its first operator, an addition,
            // made a subtraction.
            const EventGroup g{rh_->currentGroup};
            EventItem item = g.firstItem();
            for (int c = 0; c < g.conditionCount(); ++c) item = EventItem{item.at + item.size(), c + 1 < g.conditionCount()};
            int seen = 0;
            for (uint8_t* at = item.firstParameter().data() + 2; LoadLE32(at) != 0; at += LoadLE16(at + 4))
                if (IsOperatorHead(LoadLE32(at)) && ++seen == 1) StoreLE16(at + 2, static_cast<uint16_t>(kOperatorSubtract));
        };
        Raise(-18);
        states.push_back(state("module writes"));
        module.hook = [&] {
            // Destroyed, then its record released: the slot is empty.
            if (!Object(0)) return;
            DestroyObjectInstance(0, 1);
            DestroyObjectInstance(0, 1);
        };
        Raise(-18);
        states.push_back(state("module destroys"));
        EXPECT_EQ(Object(0), nullptr);
        moved.movementType = saved.movementType;
        moved.movementInstance = saved.movementInstance;
        EndApplicationRun(app_);
        started_ = false;
        CloseFileApplication();
        singleWalks = true;
        return states;
    };
    const std::vector<std::string> general = run(false);
    const std::vector<std::string> single = run(true);
    ASSERT_EQ(single.size(), general.size());
    for (size_t k = 0; k < general.size(); ++k) EXPECT_EQ(single[k], general[k]);
}

// What a writer of the program does when it runs (the tests below).
std::function<void()>& Writer() {
    static std::function<void()> writer;
    return writer;
}
void WritingAction(EventItem) {
    if (Writer()) Writer()();
}

// Random programs of the shapes the groups' plans take and of shapes beside
// them, run with the single walks (and the plans) and with the general walks
// from the same start: each group a trigger, sometimes a comparison before
// the last condition, then x or y of X or Y compared with a random value
// (most naming only the other list, some a constant, some the tested list),
// then one or two actions setting x or y from random expressions of both
// lists' positions, constants and every integer operator; some groups have
// no trigger and run in the passes over the main list (polled). Beside them,
// the engine's routines that its dispatch calls as trusted (they write
// neither the program nor a cell): "always" and "never" opening a polled
// group, a global value compared before the last condition or as the last,
// a global value set, added to or subtracted from before or after the set x /
// y, the empty action; and a routine of the test's own in a cell that, during
// the passes, rewrites an operator or a constant of a random group (an
// untrusted call: the plans must see its writes). Between the passes, the
// same random writes in both runs: an operator or a constant of a condition
// or an action rewritten (a write of the bytes, announced), and set x's cell
// given another routine and back (a noted write). After every pass the state
// (PassState, the global values with it) is the same. 16 seeds run with the
// tests; QUILL_EVENTS_DIFF_SEEDS=n runs n, QUILL_EVENTS_DIFF_SEED=s the one
// seed s.
uint32_t SeedsFromEnvironment(const char* name, uint32_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

TEST_F(SelectionTest, PlannedGroupsLeaveWhatTheGeneralWalksLeaveOnRandomPrograms) {
    constexpr int16_t kCompareX = -17, kCompareY = -16, kSetX = 2, kSetY = 3;
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        *type = kActive;
        if (name == u"X") *info = kX;
        else if (name == u"Y") *info = kY;
        else return false;
        return true;
    };
    auto item = [&](int16_t number, uint16_t list, int16_t code, const std::string& value, bool condition) {
        EventItemFields f;
        f.type = kActive;
        f.number = number;
        f.objectInfo = list;
        quillwriters::ByteSink b;
        b.I16(code);
        b.Append(quillwriters::InfixTokens(value, true, names));
        b.U32(0);
        f.parameters = {{static_cast<int16_t>(condition ? 23 : 22), b.bytes()}};
        return f;
    };
    // A global value's condition or action: the number, then the expression.
    auto global = [&](int16_t number, int16_t code, const std::string& value, bool condition, int16_t which) {
        EventItemFields f;
        f.type = kSystem;
        f.number = number;
        quillwriters::ByteSink b;
        b.I16(code);
        b.Append(quillwriters::InfixTokens(value, true, names));
        b.U32(0);
        f.parameters = {{50, Tagged(which)}, {static_cast<int16_t>(condition ? 23 : 22), b.bytes()}};
        return f;
    };
    auto plain = [](int16_t number) {
        EventItemFields f;
        f.type = kSystem;
        f.number = number;
        return f;
    };
    constexpr int16_t kAlways = -1, kNever = -2, kCompareGlobal = -8;
    constexpr int16_t kSetGlobal = 3, kSubtractGlobal = 4, kAddGlobal = 5, kNothing = 1, kWritingAction = 0;
    const char* const operators[] = {"+", "-", "*", "/", "%", "&", "|", "xor"};
    const uint16_t rewritten[] = {kOperatorAdd, kOperatorSubtract, kOperatorMultiply, kOperatorDivide,
                                  kOperatorModulo, kOperatorAnd, kOperatorOr, kOperatorXor};
    const uint32_t one = SeedsFromEnvironment("QUILL_EVENTS_DIFF_SEED", 0);
    const uint32_t first = one ? one : 1, last = one ? one : SeedsFromEnvironment("QUILL_EVENTS_DIFF_SEEDS", 16);
    for (uint32_t seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILL_EVENTS_DIFF_SEED=" + std::to_string(seed) + ")");
        auto run = [&](bool single) {
            std::mt19937 rng(seed);
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
            auto position = [&](const std::string& list) { return std::string(pick(3) ? "X" : "Y") + "(\"" + list + "\")"; };
            std::function<std::string(int, const std::string&)> expression = [&](int depth, const std::string& lists) {
                if (depth == 0 || pick(3) == 0)
                    return pick(3) == 0 ? std::to_string(pick(12)) : position(lists.substr(static_cast<size_t>(pick(static_cast<int>(lists.size()))), 1));
                return "(" + expression(depth - 1, lists) + " " + operators[pick(8)] + " " + expression(depth - 1, lists) + ")";
            };
            std::vector<EventGroupFields> groups;
            std::vector<bool> polled;
            for (int t = 0; t < kTriggers; ++t) {
                const uint16_t list = pick(2) ? kX : kY;
                const std::string own = list == kX ? "X" : "Y", other = list == kX ? "Y" : "X";
                std::vector<EventItemFields> conditions;
                const int opening = pick(8);
                if (opening >= 2) conditions.push_back(Trigger(static_cast<int16_t>(kFirstTrigger - t)));
                // A polled group opened by "always" or (rarely) "never".
                if (opening == 1) conditions.push_back(plain(pick(6) ? kAlways : kNever));
                if (pick(5) == 0)
                    conditions.push_back(item(pick(2) ? kCompareX : kCompareY, pick(2) ? kX : kY, static_cast<int16_t>(pick(6)),
                                              std::to_string(pick(16)), true));
                if (pick(6) == 0)
                    conditions.push_back(global(kCompareGlobal, static_cast<int16_t>(pick(6)), std::to_string(pick(40)), true,
                                                  static_cast<int16_t>(pick(kGlobals))));
                const int kind = pick(6);
                const std::string value = kind == 0 ? std::to_string(pick(16))
                                          : kind == 1 ? expression(2, own + other) + " & 15"
                                                      : expression(2, other) + " & 15";
                if (pick(10) == 0)
                    conditions.push_back(global(kCompareGlobal, static_cast<int16_t>(pick(6)), value, true, static_cast<int16_t>(pick(kGlobals))));
                else
                    conditions.push_back(item(pick(2) ? kCompareX : kCompareY, list, static_cast<int16_t>(pick(6)), value, true));
                // A group without a trigger is polled: in the main list.
                polled.push_back(conditions[0].type != kSystem || conditions[0].number == kAlways ||
                                 conditions[0].number == kNever);
                if (polled.back()) conditions[0].flags = kItemPolled;
                std::vector<EventItemFields> actions;
                // The trusted routines and the writer before or after the set x / y.
                auto others = [&] {
                    const int other = pick(10);
                    if (other < 3)
                        actions.push_back(global(other == 0 ? kSetGlobal : other == 1 ? kAddGlobal : kSubtractGlobal, 0,
                                                 expression(2, "XY") + " & 15", false, static_cast<int16_t>(pick(kGlobals))));
                    else if (other == 3)
                        actions.push_back(plain(kNothing));
                    else if (other < 6)
                        actions.push_back(plain(kWritingAction));
                };
                others();
                const int count = pick(6) == 0 ? 2 : 1;
                for (int a = 0; a < count; ++a) {
                    const uint16_t target = pick(4) ? list : (list == kX ? kY : kX);
                    actions.push_back(item(pick(2) ? kSetX : kSetY, target, 0, expression(3, "XY") + " & 15", false));
                }
                others();
                groups.push_back(Group(conditions, actions));
            }
            singleWalks = single;
            Start(groups);
            std::vector<std::string> states;
            if (HasFatalFailure()) return states;
            const ActionRoutine own = routine_cells::tables[routine_cells::kCommonTable].actions[kSetX];
            // The operators and integer constants of each group's last
            // condition and (but with `conditionOnly`) its actions (their
            // expression parameters).
            auto writable = [&](size_t group, bool conditionOnly) {
                std::vector<uint8_t*> at;
                EventGroup g{static_cast<uint8_t*>(rh_->eventProgram)};
                for (size_t k = 0; k < group; ++k) g = g.next();
                EventItem it = g.firstItem();
                for (int c = 0; c < g.conditionCount() + g.actionCount(); ++c) {
                    if (c + 1 >= g.conditionCount() && (c < g.conditionCount() || !conditionOnly) && it.parameterCount() > 0) {
                        // The expression: the first parameter, the second of a global value's item.
                        EventParameter p = it.firstParameter();
                        if (it.parameterCount() > 1) p = p.next();
                        if (p.code() == 22 || p.code() == 23)
                            for (uint8_t* tok = p.data() + 2; LoadLE32(tok) != 0; tok += LoadLE16(tok + 4))
                                if (IsOperatorHead(LoadLE32(tok)) || LoadLE32(tok) == 0x0000FFFFu) at.push_back(tok);
                    }
                    it = EventItem{it.at + it.size(), c + 1 < g.conditionCount()};
                }
                return at;
            };
            // A write of an operator or a constant of the group; `announce`
            // for a write outside the engine's calls.
            auto rewrite = [&](size_t group, bool announce, bool conditionOnly = false) {
                const std::vector<uint8_t*> at = writable(group, conditionOnly);
                if (at.empty()) return;
                uint8_t* tok = at[static_cast<size_t>(pick(static_cast<int>(at.size())))];
                if (LoadLE32(tok) == 0x0000FFFFu)
                    StoreLE32(tok + 6, (LoadLE32(tok + 6) + 1u + static_cast<uint32_t>(pick(15))) % 16u);
                else
                    StoreLE16(tok + 2, rewritten[pick(8)]);
                if (announce) NoteProgramBytesWritten();
            };
            std::vector<size_t> polledGroups;
            for (size_t k = 0; k < polled.size(); ++k)
                if (polled[k]) polledGroups.push_back(k);
            // The writer in its cell writes during the passes, as a routine
            // of a module or of the application may: mostly the last
            // condition of a polled group, which the passes over the main
            // list run next.
            Writer() = [&] {
                if (!polledGroups.empty() && pick(4) != 0)
                    rewrite(polledGroups[static_cast<size_t>(pick(static_cast<int>(polledGroups.size())))], false, true);
                else
                    rewrite(static_cast<size_t>(pick(kTriggers)), false);
            };
            SetRoutine(kSystem, kWritingAction, WritingAction);
            for (int round = 0; round < 4; ++round)
                for (int t = 0; t < kTriggers; ++t) {
                    const int write = pick(8);
                    if (write == 0) rewrite(static_cast<size_t>(pick(kTriggers)), true);
                    if (write == 1) SetRoutine(kCommonRoutines, kSetX, pick(4) == 0 ? WrappedSetX : own);
                    // A polled group runs with the others of the main list;
                    // a step is often followed by such a pass, so that what
                    // a pass wrote meets the plans of the next.
                    const std::string step = std::to_string(round) + "/" + std::to_string(t);
                    Log().clear();
                    if (polled[static_cast<size_t>(t)])
                        EvaluateEventList(rh_->mainList, 0);
                    else
                        Raise(static_cast<int16_t>(kFirstTrigger - t));
                    if (pick(2)) {
                        states.push_back(PassState(step + " first"));
                        EvaluateEventList(rh_->mainList, 0);
                    }
                    states.push_back(PassState(step));
                }
            SetRoutine(kCommonRoutines, kSetX, own);
            Writer() = nullptr;
            EndApplicationRun(app_);
            started_ = false;
            CloseFileApplication();
            singleWalks = true;
            return states;
        };
        const std::vector<std::string> general = run(false);
        const std::vector<std::string> single = run(true);
        ASSERT_EQ(single.size(), general.size());
        for (size_t k = 0; k < general.size(); ++k) ASSERT_EQ(single[k], general[k]);
    }
}


// A group's plan stands without looking at its bytes while no writer of the
// program has run: every writer is seen. Each writer in the table makes the
// comparisons of two planned groups (one raised, one polled in the main
// list) pass no object; the passes after it leave what the general walks
// leave, pass by pass.
TEST_F(SelectionTest, EveryWriterOfTheProgramIsSeenByThePlans) {
    constexpr int16_t kCompareX = -17, kSetX = 2, kLower = 3;
    constexpr int16_t kWriting = 0;
    const quillwriters::InfixObjects names = [](std::u16string_view name, int16_t* type, uint16_t* info) {
        *type = kActive;
        *info = kX;
        return name == u"X";
    };
    auto item = [&](int16_t number, int16_t code, const std::string& value, bool condition) {
        EventItemFields f;
        f.type = kActive;
        f.number = number;
        f.objectInfo = kX;
        quillwriters::ByteSink b;
        b.I16(code);
        b.Append(quillwriters::InfixTokens(value, true, names));
        b.U32(0);
        f.parameters = {{static_cast<int16_t>(condition ? 23 : 22), b.bytes()}};
        return f;
    };
    auto polled = [](EventItemFields f) {
        f.flags = kItemPolled;
        return f;
    };
    EventItemFields writing;
    writing.type = kSystem;
    writing.number = kWriting;
    constexpr int16_t kWritingTag = 7;
    // x below 9: x := x + 1, raised by -10 and polled; the writer's action
    // raised by -11, its condition by -12.
    const std::vector<EventGroupFields> groups = {
        Group({Trigger(kFirstTrigger), item(kCompareX, kLower, "9", true)}, {item(kSetX, 0, "X(\"X\") + 1", false)}),
        Group({polled(item(kCompareX, kLower, "9", true))}, {item(kSetX, 0, "X(\"X\") + 1", false)}),
        Group({Trigger(kFirstTrigger - 1)}, {writing}),
        Group({Trigger(kFirstTrigger - 2), Condition(kY, kWritingTag)}, {}),
    };
    // The constants of both comparisons made 0.
    auto write = [&] {
        EventGroup g{static_cast<uint8_t*>(rh_->eventProgram)};
        for (int k = 0; k < 2; ++k, g = g.next()) {
            EventItem it = g.firstItem();
            for (int c = 1; c < g.conditionCount(); ++c) it = EventItem{it.at + it.size(), true};
            uint8_t* tok = it.firstParameter().data() + 2;
            ASSERT_EQ(LoadLE32(tok), 0x0000FFFFu);
            StoreLE32(tok + 6, 0);
        }
    };
    const ActionRoutine ownSetX = routine_cells::tables[routine_cells::kCommonTable].actions[kSetX];
    HookedMovement module;
    struct Case {
        const char* writer;
        // Runs the writer (once the plans stand) and the passes after it.
        std::function<void()> run;
    };
    auto passes = [&] {
        Raise(kFirstTrigger);
        EvaluateEventList(rh_->mainList, 0);
    };
    const Case cases[] = {
        {"a routine in an action's cell, during a pass",
         [&] {
             Writer() = write;
             Raise(kFirstTrigger - 1);
             passes();
         }},
        {"a routine in a condition's cell whose write the events it runs read",
         [&] {
             // The polled plan stands in a pass the routine runs, then the
             // routine writes and runs another.
             Scripts()[kWritingTag] = [&](EventItem) {
                 EvaluateEventList(rh_->mainList, 0);
                 write();
                 EvaluateEventList(rh_->mainList, 0);
                 return false;
             };
             Raise(kFirstTrigger - 2);
         }},
        {"a module's movement told of a new position",
         [&] {
             ObjectExtendedHeader& moved = Object(0)->extended;
             const ObjectExtendedHeader saved = moved;
             moved.movementType = kMovementModule;
             moved.movementInstance = &module;
             module.hook = [&] {
                 write();
                 module.hook = nullptr;
             };
             Raise(kFirstTrigger);
             moved.movementType = saved.movementType;
             moved.movementInstance = saved.movementInstance;
             passes();
         }},
        {"a module's code between two passes, through the run header",
         [&] {
             ApplicationRecord* app = rh_->application;
             const int32_t slots = app->extensionSlotsUsed;
             app->extensionSlotsUsed = 1;
             write();
             // The polled pass first: no routine of the raised one runs
             // before it.
             EvaluateEventList(rh_->mainList, 0);
             Raise(kFirstTrigger);
             app->extensionSlotsUsed = slots;
         }},
        {"a routine put in set x's cell",
         [&] {
             SetRoutine(kCommonRoutines, kSetX, ObjectAction);
             passes();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        auto xs = [&] {
            std::string x;
            for (int n : kAllX) x += std::to_string(Object(n)->header.x) + " ";
            return x;
        };
        auto run = [&](bool single) {
            singleWalks = single;
            Start(groups, 5, 3, kObjectMovement);
            std::vector<std::string> states;
            if (HasFatalFailure()) return states;
            SetRoutine(kSystem, kWriting, WritingAction);
            // Twice, so that the plans were resolved and stood once.
            for (int k = 0; k < 2; ++k) {
                passes();
                states.push_back(PassState("before " + std::to_string(k)));
            }
            c.run();
            states.push_back(PassState("written"));
            const std::string written = xs();
            passes();
            states.push_back(PassState("after"));
            // The write changed what the passes do: no object passes the
            // comparisons any more.
            EXPECT_EQ(xs(), written);
            Writer() = nullptr;
            Scripts().erase(kWritingTag);
            SetRoutine(kCommonRoutines, kSetX, ownSetX);
            EndApplicationRun(app_);
            started_ = false;
            CloseFileApplication();
            singleWalks = true;
            return states;
        };
        const std::vector<std::string> general = run(false);
        const std::vector<std::string> single = run(true);
        ASSERT_EQ(single.size(), general.size());
        for (size_t k = 0; k < general.size(); ++k) EXPECT_EQ(single[k], general[k]);
    }
}

} // namespace
