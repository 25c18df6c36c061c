// The collision events: border codes, entering, leaving and wrapping, objects
// colliding once per contact, the object-only mode of events with a stop
// action, the key registry and the background test, in a frame started the
// real way (pick_fixture.h) whose X objects move (they have movement blocks).
#include <algorithm>

#include "quillcore/media/sprites/sprite.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/run/collision_keys.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/collisions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/background_collisions.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;

constexpr int16_t kParamProbe = 61;   // logs event parameter 1
constexpr int16_t kStopProbe = 4;     // stands for the stop action: logs "stop N"
constexpr int16_t kBorderParameter = 12;

void ParamProbe(EventItem) { Log().push_back("p" + std::to_string(CurrentRunHeader()->currentValue)); }
void StopProbe(EventItem item) {
    ObjectRecord* o = ActionObject(item);
    Log().push_back("stop " + (o ? std::to_string(o->header.number) : std::string("none")));
}

EventItemFields Condition(uint16_t list, int16_t number, int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = list;
    return i;
}
EventItemFields WithObject(EventItemFields item, uint16_t other, int16_t type) {
    item.parameters.push_back(Param(kParamObject, quillwriters::ObjectParameterData(other, type)));
    return item;
}
EventItemFields Action(uint16_t list, int16_t number, int16_t type = kActive) {
    EventItemFields i;
    i.type = type;
    i.number = number;
    i.objectInfo = list;
    return i;
}

class CollisionsTest : public PickTest {
protected:
    void SetUp() override {
        PickTest::SetUp();
        xExtraFlags_ = kObjectMovement;
        SetRoutine(kCommonRoutines, kParamProbe, ParamProbe);
        SetRoutine(kCommonRoutines, kStopProbe, StopProbe);
    }
    void StartWith(std::vector<EventGroupFields> groups) {
        Start(std::move(groups));
        if (HasFatalFailure()) return;
        PlaceAllAway();
        for (int n = 0; n < kXCount + kYCount + 1; ++n) Object(n)->header.eventFlags = 0;
    }
    // The run header's next tick as far as the collisions go: the halves of
    // the event buffer swap, each object's current key list becomes its
    // previous one.
    void NextTick() {
        uint8_t* second = rh_->eventBuffer + rh_->eventBufferHalf;
        uint8_t* other = rh_->eventBufferCurrent < second ? second : rh_->eventBuffer;
        rh_->eventBufferCurrent = other;
        rh_->eventBufferEnd = other + rh_->eventBufferHalf;
        ++rh_->tickCounter;
        RotateCollisionKeys(rh_);
    }
    // A frame of 300 object slots, 1024 x 768, with `xs` objects of X (slots
    // from 0) and `ys` of Y (the slots after them), every one tested against
    // the others by its box, all far apart.
    void StartCrowded(int xs, int ys, std::vector<EventGroupFields> groups) {
        NumberConditions(groups);
        quillwriters::AppDataWriter w = OneFrameApplication(u"Crowd");
        quillwriters::DefinitionData x, y;
        for (quillwriters::DefinitionData* d : {&x, &y}) {
            d->Word(42, 0x8);
            for (size_t k = 0; k < 8; ++k) d->Word(20 + 2 * k, 0xFFFF);
        }
        x.Long(16, kObjectValues | kObjectMovement);
        x.Word(20, 1);
        y.Word(20, 1);
        const std::vector<quillwriters::DefinitionFields> definitions = {
            {.handle = kX, .type = kActive, .name = u"Xeno", .data = x.bytes},
            {.handle = kY, .type = kActive, .name = u"Yak", .data = y.bytes}};
        quillwriters::WriteDefinitions(w, definitions);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({1024, 768, 0, 0});
        const quillwriters::LayerFields layers[] = {{u"Shown", 0x10}};
        f.Layers(layers);
        std::vector<quillwriters::FrameItemFields> items;
        for (int i = 0; i < xs + ys; ++i) items.push_back({static_cast<uint16_t>(i + 1), i < xs ? kX : kY, 10 * i, 4});
        f.Items(items);
        quillwriters::EventHeaderFields header = SystemConditionsHeader();
        header.objectInfos = 2;
        StartWritten(w, f, header, groups, "crowd.qla", xs + ys);
        if (HasFatalFailure()) return;
        for (int n = 0; n < xs + ys; ++n) {
            Object(n)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
            Place(n, 2000, 2000 + 10 * n);
        }
    }
    std::string Handle(int n) {
        Log().clear();
        HandleObjectCollisions(Object(n));
        return Joined(Log());
    }
    // Where X's object n was before its step (its previous rectangle).
    void Before(int n, int32_t left, int32_t top, int32_t width = 8, int32_t height = 8) {
        ObjectExtendedHeader* e = ExtendedOf(Object(n));
        ASSERT_NE(e, nullptr);
        e->previousRect[0] = left;
        e->previousRect[1] = top;
        e->previousRect[2] = left + width;
        e->previousRect[3] = top + height;
    }
    // A condition held for direct calls, with its list index set.
    EventItem Item(EventItemFields fields) {
        fields.objectList = ListOf(fields.objectInfo);
        EventGroupFields g;
        g.conditions.push_back(std::move(fields));
        held_.push_back(quillwriters::EventGroups(std::vector<EventGroupFields>{g}));
        EventItem item{held_.back().data() + 16, true};
        if (item.parameterCount() > 0 && item.firstParameter().code() == kParamObject) {
            uint8_t* data = item.firstParameter().data();
            const int16_t list = ListOf(LoadLE16(data + 2));
            StoreLE16(data, static_cast<uint16_t>(list));
        }
        return item;
    }
};

// The table maps contradictory sides to 0; the crossing code of a rectangle
// in the 64 x 48 frame.
TEST_F(CollisionsTest, BorderCodes) {
    StartWith({ScriptGroup()});
    const int32_t table[16] = {0, 1, 2, 0, 4, 5, 6, 0, 8, 9, 10, 0, 0, 0, 0, 0};
    for (int32_t code = 0; code < 16; ++code) EXPECT_EQ(MapBorderCode(code), table[code]) << code;
    const struct {
        int32_t left, top, right, bottom, code;
    } cases[] = {
        {0, 0, 64, 48, 0},    {-1, 0, 10, 10, 1},   {0, -1, 10, 10, 4},  {60, 0, 65, 10, 2},
        {0, 40, 10, 49, 8},   {-1, -1, 10, 10, 5},  {60, 40, 65, 49, 10}, {-1, 40, 10, 49, 9},
        {-1, 0, 65, 10, 0},   {0, -1, 10, 49, 0},   {-1, -1, 65, 49, 0},  {-5, 0, 70, 49, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameBorderCode(c.left, c.top, c.right, c.bottom), c.code)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom;
}

// -11 once when the object comes in (parameter: the side it came from), -12
// on the first step that crosses a side (parameter: the new sides), not
// again while it keeps crossing; wider than the frame: nothing.
TEST_F(CollisionsTest, EntersAndStartsToLeave) {
    EventGroupFields enters, leaves;
    enters.conditions = {Condition(kX, -11)};
    enters.conditions[0].parameters = {Param(kBorderParameter, Shorts({15}))};
    enters.actions = {Probe(kX), Action(kX, kParamProbe)};
    leaves.conditions = {Condition(kX, -12)};
    leaves.conditions[0].parameters = {Param(kBorderParameter, Shorts({15}))};
    leaves.actions = {Probe(kX), Action(kX, kParamProbe)};
    StartWith({enters, leaves});
    Object(2)->header.eventFlags = kPreferTestBorder;
    MovementBlock* b = MovementBlockOf(Object(2));
    ASSERT_NE(b, nullptr);
    // Entering on two following ticks is one contact: the second is not new.
    Place(2, -4, 10);
    Before(2, -20, 10);
    EXPECT_EQ(Handle(2), "2 p1");
    NextTick();
    EXPECT_EQ(Handle(2), "");
    EXPECT_EQ(b->borderFlags, kBorderFlagEntered);
    const struct {
        const char* what;
        int32_t beforeLeft, beforeTop, x, y;
        const char* log;
        uint16_t flags;
    } cases[] = {
        {"in from the left", -20, 10, -4, 10, "2 p1", kBorderFlagEntered},
        {"in from above", 10, -30, 10, -2, "2 p4", kBorderFlagEntered},
        {"starts to leave on the right", 50, 10, 58, 10, "2 p2", kBorderFlagLeaving},
        {"keeps crossing the right side", 58, 10, 60, 10, "", 0},
        {"starts to cross the bottom too", 58, 38, 60, 42, "2 p8", kBorderFlagLeaving},
        {"inside", 10, 10, 12, 10, "", 0},
        {"wider than the frame, crossing both sides", 0, 10, -1, 10, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A tick apart: the contact of the case before is over.
        NextTick();
        NextTick();
        if (std::string(c.what).find("wider") != std::string::npos) {
            Place(2, c.x, c.y, 66, 8);
            Before(2, c.beforeLeft, c.beforeTop, 64, 8);
        } else {
            Place(2, c.x, c.y);
            Before(2, c.beforeLeft, c.beforeTop);
        }
        EXPECT_EQ(Handle(2), c.log);
        EXPECT_EQ(b->borderFlags, c.flags);
    }
}

// An object that wraps across a side reappears a frame's width or height
// away; one without the side in its wrap mask stays.
TEST_F(CollisionsTest, WrapsAcrossEachSide) {
    StartWith({ScriptGroup()});
    Object(2)->header.eventFlags = kPreferTestBorder;
    MovementBlock* b = MovementBlockOf(Object(2));
    ASSERT_NE(b, nullptr);
    const struct {
        const char* what;
        int32_t wrap, x, y, wantX, wantY;
    } cases[] = {
        {"right", kBorderRight, 64, 10, 0, 10},     {"left", kBorderLeft, -8, 10, 56, 10},
        {"bottom", kBorderBottom, 10, 48, 10, 0},   {"top", kBorderTop, 10, -8, 10, 40},
        {"right, not in the mask", kBorderLeft, 64, 10, 64, 10},
        {"a corner: both", kBorderRight | kBorderBottom, 70, 50, 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b->wrapFlags = c.wrap;
        Place(2, c.x, c.y);
        Before(2, c.x, c.y);
        Handle(2);
        EXPECT_EQ(Object(2)->header.x, c.wantX);
        EXPECT_EQ(Object(2)->header.y, c.wantY);
    }
}

// A movement module that records the places it is given.
class PlaceRecorder : public MovementInstance {
public:
    std::string calls;
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    void SetX(ObjectRecord*, int32_t x) override { calls += "x" + std::to_string(x) + " "; }
    void SetY(ObjectRecord*, int32_t y) override { calls += "y" + std::to_string(y) + " "; }
};

// The wrap's moves: a path takes its origin and its node's ends along and
// ends the tick's stepping; a movement module is told and stores the place
// itself.
TEST_F(CollisionsTest, WrapMovesPathsAndModules) {
    StartWith({ScriptGroup()});
    ObjectRecord* o = Object(2);
    ObjectExtendedHeader* e = ExtendedOf(o);
    MovementBlock* b = MovementBlockOf(o);
    ASSERT_NE(b, nullptr);
    Place(2, 30, 20);
    e->movementType = kMovementPath;
    PathState path{};
    path.originX = 10;
    path.originY = 11;
    path.startX = 20;
    path.startY = 21;
    path.endX = 40;
    path.endY = 41;
    StoreMovementState(o, path);
    SetObjectX(o, 94);
    SetObjectY(o, -28);
    const PathState moved = LoadMovementState<PathState>(o);
    EXPECT_EQ(o->header.x, 94);
    EXPECT_EQ(o->header.y, -28);
    EXPECT_EQ(moved.originX, 74);
    EXPECT_EQ(moved.startX, 84);
    EXPECT_EQ(moved.endX, 104);
    EXPECT_EQ(moved.originY, -37);
    EXPECT_EQ(moved.startY, -27);
    EXPECT_EQ(moved.endY, -7);
    EXPECT_EQ(b->stoppedByCollision, -1);
    EXPECT_EQ(e->changed, 1);
    PlaceRecorder module;
    e->movementType = kMovementModule;
    e->movementInstance = &module;
    SetObjectX(o, 5);
    SetObjectY(o, 6);
    EXPECT_EQ(module.calls, "x5 y6 ");
    EXPECT_EQ(o->header.x, 94);
    e->movementType = kMovementNone;
    e->movementInstance = nullptr;
    SetObjectX(o, 7);
    EXPECT_EQ(o->header.x, 7);
}

// Two overlapping objects of types 2 and 5: -14 is raised on the type-2
// object (the lower type) with parameter 1 the other's object info; once per
// contact, and again after the contact was broken for a tick.
TEST_F(CollisionsTest, ObjectsCollideOncePerContact) {
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kZ, kScore)};
    g.actions = {Probe(kX), Probe(kZ, kScore), Action(kX, kParamProbe)};
    StartWith({g});
    Object(2)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Object(5)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Place(2, 10, 10);
    Place(5, 14, 14);
    EXPECT_EQ(Handle(5), "2 5 p2");
    EXPECT_EQ(Handle(5), "");    // the same tick
    EXPECT_EQ(Handle(2), "");    // from the other side
    NextTick();
    EXPECT_EQ(Handle(5), "");    // known from the previous tick
    Place(5, 40, 40);
    NextTick();
    EXPECT_EQ(Handle(5), "");
    NextTick();
    Place(5, 18, 18);            // edges meet: a contact
    EXPECT_EQ(Handle(2), "2 5 p2");
    // Objects being destroyed are neither tested nor raised.
    NextTick();
    NextTick();
    Object(2)->header.flags2 |= kObject2Disappearing;
    EXPECT_EQ(Handle(5), "");
    EXPECT_EQ(Handle(2), "");
    Object(2)->header.flags2 &= static_cast<uint16_t>(~kObject2Disappearing);
    // No room in the event buffer for the pairs: nothing is tested.
    uint8_t* end = rh_->eventBufferEnd;
    rh_->eventBufferEnd = rh_->eventBufferCurrent + 16;
    EXPECT_EQ(Handle(5), "");
    rh_->eventBufferEnd = end;
    EXPECT_EQ(Handle(5), "2 5 p2");
}

// With a stop action (group flag 0x800) a known contact still makes the
// condition true, and only the triggering object's stop actions run.
TEST_F(CollisionsTest, KnownContactRunsTheTriggersStopOnly) {
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kZ, kScore)};
    g.actions = {Probe(kX), Action(kX, kStopProbe), Action(kZ, kStopProbe, kScore), Action(kQ, kStopProbe)};
    StartWith({g});
    Object(2)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Object(5)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Place(2, 10, 10);
    Place(5, 14, 14);
    EXPECT_EQ(Handle(5), "2 stop 2 stop 5 stop 2");
    EXPECT_EQ(Handle(5), "stop 2 stop 2");
    NextTick();
    EXPECT_EQ(Handle(2), "stop 2 stop 2");
}

// Slot 251 stamps the object with a new movement stamp; the collision gives
// the other object the same stamp, so both are in their own collision.
TEST_F(CollisionsTest, ServiceStampsAndEqualises) {
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kX, kActive)};
    g.actions = {Probe(kX)};
    StartWith({g});
    for (int n : {1, 2}) Object(n)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Place(1, 10, 10);
    Place(2, 12, 12);
    MovementBlockOf(Object(1))->collisionStamp = 7;
    const uint16_t before = rh_->movementStamp;
    Log().clear();
    EXPECT_EQ(TestObjectCollisionsService(Object(2)), 0);
    EXPECT_EQ(rh_->movementStamp, static_cast<uint16_t>(before + 1));
    EXPECT_EQ(MovementBlockOf(Object(2))->collisionStamp, rh_->movementStamp);
    EXPECT_EQ(MovementBlockOf(Object(1))->collisionStamp, rh_->movementStamp);
    EXPECT_EQ(Joined(Log()), "2 1");
}

// The registry: a key known this tick or the previous one is not new; an
// object takes as many keys in a tick as it meets, whatever room the event
// buffer has left.
TEST_F(CollisionsTest, KeyRegistry) {
    StartWith({ScriptGroup()});
    ObjectRecord* o = Object(2);
    for (uint32_t key = 1; key <= 1000; ++key) ASSERT_EQ(RegisterCollisionPair(key, o), 1) << key;
    EXPECT_EQ(RegisterCollisionPair(1000, o), 0);
    EXPECT_EQ(o->header.currentTickList[999], 1000u);
    EXPECT_EQ(o->header.currentTickList[1000], 0u);
    EXPECT_EQ(RegisterCollisionPair(40, o), 0);
    NextTick();
    EXPECT_EQ(RegisterCollisionPair(40, o), 0);    // known from the previous tick
    EXPECT_EQ(RegisterCollisionPair(1001, o), 1);
    EXPECT_EQ(RegisterCollisionPair(1001, o), 0);
    NextTick();
    EXPECT_EQ(RegisterCollisionPair(1001, o), 0);
    NextTick();
    EXPECT_EQ(RegisterCollisionPair(40, o), 1);    // a tick without it: new again
    EXPECT_EQ(RegisterCollisionPair(1001, o), 0);
    // An exhausted event buffer takes nothing from the lists.
    ObjectRecord* other = Object(1);
    uint8_t* end = rh_->eventBufferEnd;
    rh_->eventBufferEnd = rh_->eventBufferCurrent;
    EXPECT_EQ(RegisterCollisionPair(9, other), 1);
    EXPECT_EQ(RegisterCollisionPair(9, other), 0);
    rh_->eventBufferEnd = end;
}

// The tick routines of the ticks run by RunTick: the object whose number is
// Mover() moves to Target() and its collisions are handled.
int& Mover() {
    static int mover = -1;
    return mover;
}
std::pair<int32_t, int32_t>& Target() {
    static std::pair<int32_t, int32_t> target;
    return target;
}
void ScriptedStep(ObjectRecord* o) {
    if (o->header.number != Mover()) return;
    o->header.x = Target().first;
    o->header.y = Target().second;
    HandleObjectCollisions(o);
}

// Through the ticks of the run: a contact broken for exactly one tick and made
// again is new, whichever of the two objects (the earlier in the object list
// or the later) finds it, and while it lasts it is raised once.
TEST_F(CollisionsTest, ContactRenewedAfterAOneTickGap) {
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kZ, kScore)};
    g.actions = {Probe(kX), Probe(kZ, kScore)};
    StartWith({g});
    for (int n : {2, 5}) {
        Object(n)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
        rh_->objectList[n].tick = ScriptedStep;
    }
    Place(2, 10, 10);
    Place(5, 40, 40);
    const struct {
        const char* what;
        int mover;
        int32_t x, y;
        const char* log;
    } ticks[] = {
        {"the later object comes onto the earlier", 5, 14, 14, "2 5"},
        {"the earlier leaves", 2, 60, 60, ""},
        {"the earlier comes back", 2, 10, 10, "2 5"},
        {"it stays", 2, 10, 10, ""},
        {"it leaves again", 2, 60, 10, ""},
        {"the later comes onto it", 5, 62, 12, "2 5"},
        {"the later leaves", 5, 40, 40, ""},
        {"the later comes back", 5, 62, 12, "2 5"},
        {"the earlier leaves it", 2, 100, 100, ""},
        {"the earlier comes back once more", 2, 60, 10, "2 5"},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.what);
        Mover() = t.mover;
        Target() = {t.x, t.y};
        Log().clear();
        clock_.Advance(20);
        RunTick();
        EXPECT_EQ(Joined(Log()), t.log);
    }
    Mover() = -1;
}

// A crowded frame: 40 pairs meeting in the same tick raise 40 events, and
// again after they part and meet again; one object meeting 130 others at once
// raises an event for each of them.
TEST_F(CollisionsTest, EveryContactOfACrowdedTickIsRaised) {
    constexpr int kPairs = 40;
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kY, kActive)};
    g.actions = {Probe(kX)};
    StartCrowded(kPairs, kPairs, {g});
    ASSERT_FALSE(HasFatalFailure());
    std::string all;
    for (int i = 0; i < kPairs; ++i) all += (i ? " " : "") + std::to_string(i);
    auto handleAll = [&] {
        Log().clear();
        for (int i = 0; i < kPairs; ++i) HandleObjectCollisions(Object(i));
        return Joined(Log());
    };
    auto meet = [&](bool together) {
        for (int i = 0; i < kPairs; ++i) {
            Place(i, 24 * (i % 20), 24 * (i / 20));
            Place(kPairs + i, 24 * (i % 20) + (together ? 4 : 12), 24 * (i / 20));
        }
    };
    meet(true);
    NextTick();
    EXPECT_EQ(handleAll(), all);
    NextTick();
    EXPECT_EQ(handleAll(), "");    // the same contacts
    meet(false);
    NextTick();
    EXPECT_EQ(handleAll(), "");
    meet(true);
    NextTick();
    EXPECT_EQ(handleAll(), all);
}

TEST_F(CollisionsTest, OneObjectMeetingManyRaisesEachContact) {
    constexpr int kOthers = 130;
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kY, kActive)};
    g.actions = {Probe(kY)};
    StartCrowded(1, kOthers, {g});
    ASSERT_FALSE(HasFatalFailure());
    Place(0, 100, 100);
    for (int i = 1; i <= kOthers; ++i) Place(i, 104, 104);
    NextTick();
    Log().clear();
    HandleObjectCollisions(Object(0));
    EXPECT_EQ(Log().size(), static_cast<size_t>(kOthers));
    std::vector<std::string> logged = Log();
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(std::unique(logged.begin(), logged.end()), logged.end());
    NextTick();
    Log().clear();
    HandleObjectCollisions(Object(0));
    EXPECT_EQ(Joined(Log()), "");
}

// The pair list of each step gives its room back: a tick of many steps still
// finds a new contact at its last step.
TEST_F(CollisionsTest, ManyStepsOfATickKeepRoomForThePairs) {
    EventGroupFields g;
    g.conditions = {WithObject(Condition(kX, -14), kZ, kScore)};
    g.actions = {Probe(kX), Probe(kZ, kScore)};
    StartWith({g});
    Object(2)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Object(5)->header.eventFlags = kPreferTestObjects | kPreferBoxTarget;
    Place(2, 10, 10);
    Place(5, 40, 40);
    uint8_t* const free = rh_->eventBufferCurrent;
    for (int step = 0; step < 3000; ++step) ASSERT_EQ(Handle(5), "") << step;
    EXPECT_EQ(rh_->eventBufferCurrent, free);
    Place(5, 14, 14);
    EXPECT_EQ(Handle(5), "2 5");
}

// Trigger form of -14: the five ways the condition's object info (o) and its
// object parameter (p), each an object info or qualifier 1 (X and Y), match
// the triggering object A and the other object B.
TEST_F(CollisionsTest, CollisionMatchesEitherOrder) {
    StartWith({ScriptGroup()});
    const int a0 = 2, y0 = 4, z0 = 5;  // an X, a Y, the Z
    const struct {
        const char* what;
        uint16_t o;
        int16_t oType;
        uint16_t p;
        int16_t pType;
        int a, b;
        bool match;
    } cases[] = {
        {"1: A is o, B is p", kX, kActive, kY, kActive, a0, y0, true},
        {"1: A is o, B is not p", kX, kActive, kY, kActive, a0, z0, false},
        {"2: A is p, B is o", kX, kActive, kY, kActive, y0, a0, true},
        {"2: A is p, B is not o", kX, kActive, kY, kActive, y0, 3, false},
        {"1: A is o, B a member of p", kX, kActive, kQ, kActive, a0, y0, true},
        {"3: o an object info, p a qualifier, B is o", kX, kActive, kQ, kActive, y0, a0, true},
        {"3: B is not o", kX, kActive, kQ, kActive, y0, 3, false},
        {"3: p is no qualifier", kX, kActive, kZ, kScore, y0, a0, false},
        {"4: o a qualifier, B is p", kQ, kActive, kZ, kScore, a0, z0, true},
        {"4: B is not p", kQ, kActive, kZ, kScore, a0, y0, false},
        {"5: A and B members", kQ, kActive, kQ, kActive, a0, y0, true},
        {"5: A no member, B a member of o", kQ, kActive, kQ, kActive, z0, a0, true},
        {"5: neither a member", kQ, kActive, kQ, kActive, z0, z0, false},
    };
    int16_t identifier = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventItemFields f = WithObject(Condition(c.o, -14, c.oType), c.p, c.pType);
        f.identifier = identifier++;
        const EventItem item = Item(f);
        const bool result = InEvent([&] {
            rh_->collisionOther = static_cast<int16_t>(c.b);
            return CndCollidesObject(item, Object(c.a));
        });
        EXPECT_EQ(result, c.match);
    }
}

// The background: an object without a sprite is tested by its box on its
// layer in the plane asked for, its bottom rows only with a foot height, in
// window coordinates.
TEST_F(CollisionsTest, BackgroundByTheBox) {
    StartWith({ScriptGroup()});
    static std::vector<std::string> calls;
    calls.clear();
    const BackgroundHooks saved = Background();
    Background().maskRect = [](WindowContext*, int32_t x, int32_t y, int32_t w, int32_t h, int32_t plane) {
        calls.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) +
                        " " + std::to_string(plane));
        return 1;
    };
    Place(2, 20, 30, 10, 12);
    Object(2)->header.hotSpotX = 2;
    Object(2)->header.hotSpotY = 3;
    rh_->scrollX = 5;
    rh_->scrollY = 1;
    const uint32_t code = TestBackdropCollision(Object(2), 0, 0.0f, 1.0f, 1.0f, 20, 30, 0, kPlanePlatform);
    EXPECT_EQ(code, static_cast<uint32_t>(kActive) | (uint32_t{static_cast<uint16_t>(-13)} << 16));
    EXPECT_EQ(TestBackdropCollision(Object(2), 0, 0.0f, 1.0f, 1.0f, 20, 30, 4, kPlaneObstacle), code);
    Background() = saved;
    rh_->scrollX = rh_->scrollY = 0;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "13,26 10x12 1");
    EXPECT_EQ(calls[1], "13,34 10x4 0");
}

// The polled forms read what the last step found: -11 and -12 the
// frame-border flags, -13 the background at the current place; the trigger
// form of -11 needs the side in its mask.
TEST_F(CollisionsTest, PolledFormsAfterAStep) {
    StartWith({ScriptGroup()});
    Object(2)->header.eventFlags = kPreferTestBorder;
    const auto polled = [&](int16_t number) {
        EventItemFields f = Condition(kX, number);
        f.parameters = {Param(kBorderParameter, Shorts({15}))};
        const EventItem item = Item(f);
        return InEvent([&] {
            const bool result = DispatchPolledCondition(item);
            return std::string(result ? "T " : "F ") + Selection(kX);
        });
    };
    Place(2, -4, 10);
    Before(2, -20, 10);
    Handle(2);
    EXPECT_EQ(polled(-11), "T [2]/1");
    EXPECT_EQ(polled(-12), "F []/0");
    NextTick();
    Place(2, 58, 10);
    Before(2, 50, 10);
    Handle(2);
    EXPECT_EQ(polled(-11), "F []/0");
    EXPECT_EQ(polled(-12), "T [2]/1");
    // The background where the mask has it: X's object 1 only.
    const BackgroundHooks saved = Background();
    Background().maskRect = [](WindowContext*, int32_t x, int32_t, int32_t, int32_t, int32_t) { return x == 30 ? 1 : 0; };
    Place(1, 30, 20);
    EXPECT_EQ(polled(-13), "T [1]/1");
    EXPECT_EQ(polled(-23), "T [1]/1");
    Background() = saved;
    // The trigger form of -11: event parameter 1 must share a side with the mask.
    EventItemFields f = Condition(kX, -11);
    f.parameters = {Param(kBorderParameter, Shorts({kBorderRight}))};
    f.identifier = 77;
    const EventItem rightOnly = Item(f);
    EXPECT_FALSE(InEvent([&] {
        rh_->currentValue = kBorderLeft;
        return CndEntersPlayArea(rightOnly, Object(2));
    }));
    EXPECT_TRUE(InEvent([&] {
        rh_->currentValue = kBorderRight;
        return CndEntersPlayArea(rightOnly, Object(2));
    }));
}

// The background test of the collision handling: the whole box in the
// platform plane; a platform object's own obstacle handling instead, which
// asks the obstacle plane first.
TEST_F(CollisionsTest, BackgroundOfTheHandlingAndOfPlatformObjects) {
    EventGroupFields g;
    g.conditions = {Condition(kX, -13)};
    g.actions = {Probe(kX)};
    StartWith({g});
    static std::vector<int32_t> planes;
    planes.clear();
    const BackgroundHooks saved = Background();
    Background().maskRect = [](WindowContext*, int32_t, int32_t, int32_t, int32_t, int32_t plane) {
        planes.push_back(plane);
        return 1;
    };
    Object(2)->header.eventFlags = kPreferTestBackground;
    Place(2, 20, 20);
    EXPECT_EQ(Handle(2), "2");
    EXPECT_EQ(planes, std::vector<int32_t>{kPlanePlatform});
    NextTick();
    EXPECT_EQ(Handle(2), "");   // the same contact
    planes.clear();
    ExtendedOf(Object(2))->movementType = kMovementPlatform;
    Handle(2);
    ASSERT_FALSE(planes.empty());
    EXPECT_EQ(planes[0], kPlaneObstacle);
    ExtendedOf(Object(2))->movementType = kMovementNone;
    Background() = saved;
}

// An object with a sprite flagged for box collisions is tested by its box
// while it is neither turned nor scaled, else by its sprite's mask.
TEST_F(CollisionsTest, BoxSpriteTurnedIsTestedByItsMask) {
    Start({ScriptGroup()}, true);
    ObjectRecord* w = Object(kXCount + kYCount + 1);
    Sprite* sprite = SpriteOf(w);
    ASSERT_NE(sprite, nullptr);
    w->header.flags2 |= kObject2HasSprite;
    Sprite_SetFlags(rh_->frameWindowRecord, sprite, Sprite_GetFlags(rh_->frameWindowRecord, sprite) | SPRITE_BOX_ONLY);
    static std::vector<std::string> calls;
    calls.clear();
    const BackgroundHooks saved = Background();
    Background().maskRect = [](WindowContext*, int32_t, int32_t, int32_t, int32_t, int32_t) {
        calls.push_back("box");
        return 0;
    };
    Background().maskSprite = [](WindowContext*, Sprite*, uint32_t, int32_t, int32_t, float angle, float, float, int32_t,
                                 int32_t) {
        calls.push_back("mask " + std::to_string(static_cast<int>(angle)));
        return 1;
    };
    const int32_t x = w->header.x, y = w->header.y;
    EXPECT_EQ(TestBackdropCollision(w, 0, 0.0f, 1.0f, 1.0f, x, y, 0, kPlaneObstacle), 0u);
    EXPECT_NE(TestBackdropCollision(w, 0, 30.0f, 1.0f, 1.0f, x, y, 0, kPlaneObstacle), 0u);
    EXPECT_NE(TestBackdropCollision(w, 0, 0.0f, 2.0f, 2.0f, x, y, 0, kPlaneObstacle), 0u);
    Background() = saved;
    EXPECT_EQ(Joined(calls), "box mask 30 mask 0");
}

} // namespace
