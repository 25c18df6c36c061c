// Position parameters and the object pickers, each inside a fresh event of a
// frame started the real way (pick_fixture.h).
#include <algorithm>
#include <climits>

#include <cstring>

#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/events/pickers.h"
#include "quillrun/events/positions.h"
#include "quillrun/objects/movement.h"
#include "tests/run/events/pick_fixture.h"

namespace {

using namespace picktest;

// Keeps the listed objects in the list's selection (a condition's walk).
void Keep(int16_t list, std::initializer_list<int> kept) {
    // Removal acts on the object the walk has just handed out, so it has to happen before the next
    // step. The order of the numbers in `kept` has no effect: the chain keeps its own order. With
    // an empty `kept` each object is removed, which leaves a current but empty selection, not a
    // stale one.
    for (ObjectRecord* o = FirstSelectedObject(list, nullptr); o; o = NextSelectedObject())
        if (std::find(kept.begin(), kept.end(), o->header.number) == kept.end()) RemoveCurrentSelectedObject();
}

// What one evaluation answered and wrote, with the random seed as it stood afterwards. The seed
// shows whether a direction was drawn: it stays as given when no draw took place.
struct Evaluated {
    bool valid;
    int32_t x, y, direction, more, layer;
    uint16_t seed;
};

// Adds to the pick fixture a way to evaluate a position from its fields. Evaluate is called inside
// InEvent, because relative positions read the selections of the running event.
class PickersTest : public PickTest {
protected:
    // Sets the seed, encodes the fields to parameter bytes and evaluates them. Without `wants` the
    // direction is asked for; a caller passing 0 or kWantInsideArea replaces that request.
    Evaluated Evaluate(const PositionFields& f, int32_t wants = kWantDirection, uint16_t seed = 1234) {
        rh_->randomSeed = seed;
        // Moves the action counter on first, so that consecutive evaluations do not run under the
        // same count.
        ++rh_->actionCounter;
        const Bytes bytes = PositionBytes(f);
        Evaluated e{};
        // No direction is 99 (they run from 0 to 31, with -1 for none), so an evaluation that
        // leaves the direction unwritten shows up in the comparison.
        e.direction = 99;
        e.valid = EvaluatePositionParam(bytes.data(), wants, &e.x, &e.y, &e.direction, &e.more, &e.layer);
        e.seed = rh_->randomSeed;
        return e;
    }
};

// Absolute places: the direction from the set (one bit without a draw, several,
// none and all drawing from seed 1234: the next seed is 34335), the layer
// clamped to the frame's last; relative places from the parent's object.
TEST_F(PickersTest, PositionsAbsoluteAndRelative) {
    Start({ScriptGroup()});
    PlaceAllAway();
    Place(2, 100, 50);   // X's newest: its list's first object
    Place(1, 200, 60);
    // The seed after one draw from 1234, from which the directions follow. Three set bits: 34335 x
    // 3 = 103005, and >> 16 gives 1, so counting from 0 among 3, 9 and 20 the pick is 9. For an
    // empty or full set, 34335 >> 11 = 16.
    constexpr uint16_t kNext = 34335;
    const int16_t x = ListOf(kX);
    const struct {
        const char* what;
        PositionFields position;
        // In the order of Evaluated: valid, x, y, direction, more, layer, seed. The relative rows
        // start from object 2 at (100, 50). At angle 4, 18100 / 256 is 70.7, cut to 70: 170 and
        // -20. At angle 20 both offsets change sign, and -70.7 becomes -70, giving x = 30 where
        // rounding down would give 29.
        Evaluated expected;
    } cases[] = {
        {"one direction", {.x = 7, .y = -8, .directions = 1u << 5}, {true, 7, -8, 5, 0, 0, 1234}},
        {"several: the (34335 x 3) >> 16 = 1st of them", {.directions = (1u << 3) | (1u << 9) | (1u << 20)},
         {true, 0, 0, 9, 0, 0, kNext}},
        {"none: 34335 >> 11", {.directions = 0}, {true, 0, 0, 16, 0, 0, kNext}},
        {"all: the same", {.directions = 0xFFFFFFFFu}, {true, 0, 0, 16, 0, 0, kNext}},
        {"no direction", {.flags = kPositionNoDirection, .directions = 1}, {true, 0, 0, -1, 0, 0, 1234}},
        {"layer past the last", {.layer = 7}, {true, 0, 0, 16, 0, 1, kNext}},
        {"layer 1", {.layer = 1}, {true, 0, 0, 16, 0, 1, kNext}},
        {"relative: parent's place plus the offset, its layer; more parents follow",
         {.parent = kX, .x = 5, .y = -3, .directions = 1u << 2, .parentList = x}, {true, 105, 47, 2, 1, 0, 1234}},
        {"relative, the parent's direction", {.parent = kX, .flags = kPositionParentDirection, .directions = 1u << 2,
                                              .parentList = x}, {true, 100, 50, 0, 1, 0, 1234}},
        {"polar: distance 100, angle 8 from direction 0 is 100 above",
         {.parent = kX, .flags = kPositionPolar, .distance = 100, .angle = 8, .directions = 1, .parentList = x},
         {true, 100, -50, 0, 1, 0, 1234}},
        {"polar, angle 4: 100 x 181 / 256 each way", {.parent = kX, .flags = kPositionPolar, .distance = 100, .angle = 4,
                                                      .directions = 1, .parentList = x}, {true, 170, -20, 0, 1, 0, 1234}},
        {"polar, angle 20: truncated toward zero", {.parent = kX, .flags = kPositionPolar, .distance = 100, .angle = 20,
                                                    .directions = 1, .parentList = x}, {true, 30, 120, 0, 1, 0, 1234}},
        {"a parent list without objects", {.parent = kX, .parentList = 50}, {false, 0, 0, 99, 0, -1, 1234}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own event, so the parent's list is stale again and its first object,
        // 2, is the parent in each relative row.
        const Evaluated e = InEvent([&] { return Evaluate(c.position); });
        EXPECT_EQ(e.valid, c.expected.valid);
        // Outputs of a refused position are not compared, so the 99 and -1 in the row without
        // parent objects are not checked.
        if (!e.valid) continue;
        EXPECT_EQ(e.x, c.expected.x);
        EXPECT_EQ(e.y, c.expected.y);
        EXPECT_EQ(e.direction, c.expected.direction);
        EXPECT_EQ(e.more, c.expected.more);
        EXPECT_EQ(e.layer, c.expected.layer);
        EXPECT_EQ(e.seed, c.expected.seed);
    }
}

// The active area is the frame (64 x 48) widened by 480 and 300, bounds
// included; sums are taken wide, so a far parent and a far offset saturate.
TEST_F(PickersTest, PositionsInsideTheActiveArea) {
    Start({ScriptGroup()});
    PlaceAllAway();
    const int16_t x = ListOf(kX);
    // The limits are 0 - 480 and 64 + 480 = 544 across, 0 - 300 and 48 + 300 = 348 down. The first
    // two rows sit on opposite corners; each of the others misses by one pixel on a single axis.
    const struct {
        int16_t x, y;
        bool inside;
    } cases[] = {{-480, -300, true}, {544, 348, true}, {-481, 0, false}, {545, 0, false}, {0, -301, false}, {0, 349, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(InEvent([&] { return Evaluate({.x = c.x, .y = c.y, .directions = 1}, kWantInsideArea).valid; }), c.inside);
        // The same place without kWantInsideArea is valid: the area is tested only on request.
        EXPECT_TRUE(InEvent([&] { return Evaluate({.x = c.x, .y = c.y, .directions = 1}, 0).valid; }));
    }
    // With the offsets of 100 and -100, both sums pass the 32-bit range by 90. Wrapping would flip
    // their signs and could bring the far position to the opposite side.
    Place(2, INT_MAX - 10, INT_MIN + 10);
    const Evaluated far = InEvent([&] { return Evaluate({.parent = kX, .x = 100, .y = -100, .parentList = x}, 0); });
    EXPECT_EQ(far.x, INT_MAX);
    EXPECT_EQ(far.y, INT_MIN);
    // The saturated position still counts as outside the area.
    EXPECT_FALSE(InEvent([&] { return Evaluate({.parent = kX, .x = 100, .y = -100, .parentList = x}, kWantInsideArea).valid; }));
}

// A physics movement that reports the angle of its inner object.
class AngleInstance : public MovementInstance {
public:
    // In degrees, as the image functions take it; set by the test before each evaluation.
    float angle = 0;
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    // The answer is an integer, so the float travels as its bit pattern and not as a converted
    // number. Other request codes answer 0.
    intptr_t Request(ObjectRecord*, int32_t code, intptr_t) override {
        uint32_t bits = 0;
        if (code == kMovementRequestAngle) std::memcpy(&bits, &angle, sizeof bits);
        return bits;
    }
};

// From the parent's action point: its image's action point less its hot spot,
// as the parent's scale and angle (or its physics movement's angle) turn them.
TEST_F(PickersTest, PositionsFromTheActionPoint) {
    Start({ScriptGroup()});
    PlaceAllAway();
    std::vector<uint32_t> px(20 * 10, 0xFF0000FFu);
    // Hot spot (2, 1) and action point (12, 6), so the offset as stored is (10, 5).
    const uint32_t image = Bank_AddImage(rh_->libraryContext, 20, 10, 2, 1, 12, 6, 0, 0,
                                         reinterpret_cast<const uint8_t*>(px.data()), nullptr);
    ASSERT_NE(image, 0u);
    ImageInfo turned{};
    // The expected turned offset is asked of the image bank at 90 degrees and scale 1, so the test
    // does not repeat the rounding of a rotation.
    ASSERT_EQ(Bank_GetImageInfoScaled(rh_->libraryContext, image, 90.0f, 1.0f, 1.0f, &turned), 1);
    const int32_t turnedX = turned.actionX - turned.hotX, turnedY = turned.actionY - turned.hotY;
    // If turning left the offset at (10, 5), the turned rows could not be told from the unturned
    // one.
    ASSERT_NE(std::make_pair(turnedX, turnedY), std::make_pair(10, 5));
    // The list's first object stands in a record with an animation block.
    ObjectRecord* real = Object(2);
    // One zeroed allocation holds the record and, right behind it, the animation block;
    // animationOffset below counts from the start of the record.
    auto* parent = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + sizeof(AnimationBlock)));
    ASSERT_NE(parent, nullptr);
    // Copying the whole header keeps the number and the other header fields of object 2, so the
    // record can take its slot in the object table.
    parent->header = real->header;
    parent->header.x = 100;
    parent->header.y = 50;
    parent->extended.animationOffset = sizeof(ObjectRecord);
    parent->extended.movementType = kMovementNone;
    // From here to the restore below, the table points at the temporary record. The checks in
    // between are EXPECT ones: an ASSERT would leave the test with the slot still pointing there.
    rh_->objectList[2].object = parent;
    AngleInstance physics;
    const struct {
        const char* what;
        uint32_t flags;
        int32_t image;
        float scale, angle;
        bool physics;
        // The angle the physics movement answers. The value 123456789 means that it has none, and
        // the parent's own angle of 0 then applies: the offset stays (10, 5).
        float reported;
        int32_t dx, dy;
    } cases[] = {
        {"as stored", kObjectAnimation, int32_t(image), 1.0f, 0.0f, false, 0, 10, 5},
        {"scaled by 2", kObjectAnimation, int32_t(image), 2.0f, 0.0f, false, 0, 20, 10},
        {"turned", kObjectAnimation, int32_t(image), 1.0f, 90.0f, false, 0, turnedX, turnedY},
        {"turned by its physics movement", kObjectAnimation, int32_t(image), 1.0f, 0.0f, true, 90.0f, turnedX, turnedY},
        {"a physics movement without an angle", kObjectAnimation, int32_t(image), 1.0f, 0.0f, true, 123456789.0f, 10, 5},
        {"no image", kObjectAnimation, 0, 1.0f, 0.0f, false, 0, 0, 0},
        {"not animated", kObjectMovement, int32_t(image), 1.0f, 0.0f, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are assigned whole, so the last row really loses kObjectAnimation. Its image
        // is still set, yet the offset is 0.
        parent->header.flags = c.flags;
        parent->extended.image = c.image;
        parent->extended.scaleX = parent->extended.scaleY = c.scale;
        parent->extended.angle = c.angle;
        physics.angle = c.reported;
        // Type, identifier and instance change together, and rows without physics clear all three.
        // Otherwise the instance of an earlier row would go on turning the offset.
        parent->extended.movementType = c.physics ? kMovementModule : kMovementNone;
        // Four characters packed from the low byte up: B, 2, B, B.
        parent->header.movementId = c.physics ? ('B' | '2' << 8 | 'B' << 16 | uint32_t{'B'} << 24) : 0;
        parent->extended.movementInstance = c.physics ? &physics : nullptr;
        const Evaluated e = InEvent([&] {
            return Evaluate({.parent = kX, .flags = kPositionActionPoint, .x = 1, .y = 1, .directions = 1,
                             .parentList = ListOf(kX)});
        });
        EXPECT_TRUE(e.valid);
        // 101 and 51 are the parent's place (100, 50) plus the position's own offset of 1 each
        // way, which is neither scaled nor turned.
        EXPECT_EQ(e.x, 101 + c.dx);
        EXPECT_EQ(e.y, 51 + c.dy);
    }
    // The slot gets its real object back before the record is freed, so that the fixture's
    // teardown does not meet a freed pointer.
    rh_->objectList[2].object = real;
    std::free(parent);
    Bank_FreeTable(rh_->libraryContext, BANK_IMAGES);
}

// The direction choice by itself, without a position around it. A single bit is answered directly
// and leaves the seed alone. Bits 30 and 31 draw: 34335 x 2 = 68670, >> 16 gives 1, the second of
// them, 31.
TEST_F(PickersTest, DirectionFromMask) {
    Start({ScriptGroup()});
    const struct {
        uint32_t mask;
        int32_t direction;
        bool draws;
    } cases[] = {{1u << 8, 8, false}, {1u << 31, 31, false}, {0, 16, true}, {0xFFFFFFFFu, 16, true},
                 {(1u << 3) | (1u << 9) | (1u << 20), 9, true}, {(1u << 30) | (1u << 31), 31, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Reset for each mask, since a drawing row leaves 34335 behind.
        rh_->randomSeed = 1234;
        EXPECT_EQ(PickDirectionFromMask(c.mask), c.direction);
        EXPECT_EQ(rh_->randomSeed, c.draws ? 34335 : 1234);
    }
}

// The pick by fixed value on stale and current selections, over a list and
// over the qualifier of X and Y.
TEST_F(PickersTest, SelectObjectByFixedValue) {
    Start({ScriptGroup()});
    // A fixed value holds the creation id in its high 16 bits and the object's number in the low
    // 16. Adding 0x10000 therefore changes only the id, and replacing the low half changes only
    // the number.
    auto fixed = [this](int n) { return static_cast<int32_t>(Object(n)->header.creationId) << 16 | n; };
    const int16_t x = ListOf(kX), q = ListOf(kQ);
    // `answer` is the object and the count; in `selections`, a dash marks a list still stale and
    // [] one made current but empty. In the last row X keeps 0 and Y gets 4, so the count is 2 and
    // the object returned is 0, the first of the qualifier's selection, not the one asked for.
    const struct {
        const char* what;
        std::function<void()> before;
        int16_t list;
        std::function<int32_t()> value;
        const char* answer;
        const char* selections;
    } cases[] = {
        {"stale: the object alone", [] {}, x, [&] { return fixed(1); }, "1/1", "X[1]/1 Y- Z-"},
        {"current: the selection as it is", [&] { Keep(x, {2, 0}); }, x, [&] { return fixed(1); }, "2/2", "X[2 0]/2 Y- Z-"},
        {"a wrong creation id", [] {}, x, [&] { return fixed(1) + 0x10000; }, "none/0", "X[]/0 Y- Z-"},
        {"the number at the capacity", [] {}, x, [&] { return (fixed(1) & ~0xFFFF) | rh_->objectCapacity; }, "none/0",
         "X[]/0 Y- Z-"},
        {"another list's object", [] {}, x, [&] { return fixed(3); }, "none/0", "X[]/0 Y- Z-"},
        {"the qualifier: in the member it belongs to", [] {}, q, [&] { return fixed(3); }, "3/1", "X[]/0 Y[3]/1 Z-"},
        {"the qualifier, a current member kept", [&] { Keep(x, {0}); }, q, [&] { return fixed(4); }, "0/2",
         "X[0]/1 Y[4]/1 Z-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seen = InEvent([&] {
            // Runs inside the event, before the pick, because a selection made outside would not
            // belong to this event.
            c.before();
            // Starts at a value no count can have, so a pick that leaves it unwritten is noticed.
            int32_t count = -1;
            ObjectRecord* o = SelectObjectByFixedValue(c.list, &count, c.value());
            return (o ? std::to_string(o->header.number) : "none") + "/" + std::to_string(count) + " " + Selections();
        });
        EXPECT_EQ(seen, std::string(c.answer) + " " + c.selections);
    }
}

// Zones: left and top inside, right and bottom outside; a current selection
// is filtered, a stale one made of the objects inside; objects being
// destroyed are never selected from a stale list and stay in a current one.
TEST_F(PickersTest, ZonePickers) {
    Start({ScriptGroup()});
    // Left, top, right, bottom. In the bounds row, 0 at (10, 0) and 2 at (29, 19) are in; 1 at x =
    // 30, 3 at x = 9 and 4 at y = 20 are each out by one edge.
    const PickZone zone{10, 0, 30, 20};
    const struct {
        const char* what;
        std::function<void()> setup;
        // 0 stands for any type. With kActive the list of Z is not touched and stays stale.
        int16_t type;
        int32_t passed;
        const char* selections;
    } cases[] = {
        {"bounds", [&] { Place(0, 10, 0); Place(1, 30, 5); Place(2, 29, 19); Place(3, 9, 5); Place(4, 15, 20); },
         kActive, 2, "X[2 0]/2 Y[]/0 Z-"},
        {"any type", [&] { Place(0, 10, 0); Place(5, 12, 12); }, 0, 2, "X[0]/1 Y[]/0 Z[5]/1"},
        {"a current selection filtered",
         [&] { Place(0, 10, 0); Place(1, 11, 0); Place(2, 12, 0); Keep(ListOf(kX), {2, 0}); }, kActive, 2,
         "X[2 0]/2 Y[]/0 Z-"},
        {"a width of 0 is in the zone", [&] { Place(1, 11, 0, 0, 0); }, kActive, 1, "X[1]/1 Y[]/0 Z-"},
        {"being destroyed: not taken from a stale list",
         [&] { Place(0, 10, 0); Place(1, 11, 0); Object(1)->header.flags2 |= kObject2Disappearing; }, kActive, 1,
         "X[0]/1 Y[]/0 Z-"},
        {"being destroyed: kept in a current one, uncounted",
         [&] { Place(2, 10, 0); Keep(ListOf(kX), {2, 1}); Object(1)->header.flags2 |= kObject2Disappearing; }, kActive, 1,
         "X[2 1]/2 Y[]/0 Z-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceAllAway();
        const std::string seen = InEvent([&] {
            c.setup();
            // The return value counts objects that passed, which can be fewer than those left
            // selected: in the last row 1 passes while X keeps 2, one of them being destroyed.
            const int32_t passed = SelectObjectsInZone(zone, c.type);
            return std::to_string(passed) + " " + Selections();
        });
        EXPECT_EQ(seen, std::to_string(c.passed) + " " + c.selections);
    }
}

// The line through boxes: clipped with edges included, a segment of one point
// tests the point, and coordinates as wide as 32-bit expressions give.
TEST_F(PickersTest, LinePicker) {
    Start({ScriptGroup()});
    const struct {
        const char* what;
        // 64 bits wide, because the difference between INT_MIN and INT_MAX does not fit in 32. In
        // the corner row y = x - 10 meets the box at (110, 100); one pixel to the right, the line
        // is at y = 99 when x = 110 and misses. The row above the box passes x = 105 near y =
        // -894.
        int64_t x1, y1, x2, y2;
        bool crosses;
    } cases[] = {
        {"through the top-right corner only", 100, 90, 120, 110, true},
        {"one pixel beside it", 101, 90, 121, 110, false},
        {"along the top edge", 90, 100, 130, 100, true},
        {"along the right edge, ending on it", 110, 130, 110, 110, true},
        {"stopping short of the left edge", 80, 105, 99, 105, false},
        {"through the middle", 90, 105, 130, 105, true},
        {"one point inside", 105, 105, 105, 105, true},
        {"one point outside", 111, 105, 111, 105, false},
        {"across the whole plane", INT_MIN, 105, INT_MAX, 105, true},
        {"from corner to corner of the plane, above it", INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 2000, false},
        {"far and parallel", INT_MIN, INT_MIN, INT_MAX, INT_MIN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceAllAway();
        // The box starts at the position less the hot spot: 110 - 10 and 108 - 8.
        Place(0, 110, 108, 10, 10);
        Object(0)->header.hotSpotX = 10;   // the box is (100, 100) to (110, 110)
        Object(0)->header.hotSpotY = 8;
        const std::string seen = InEvent([&] {
            const int32_t passed = SelectObjectsCrossedByLine(c.x1, c.y1, c.x2, c.y2);
            return std::to_string(passed) + " " + Selections();
        });
        // The line looks at objects of every type, so even a miss turns all three stale lists into
        // empty selections.
        EXPECT_EQ(seen, c.crosses ? "1 X[0]/1 Y[]/0 Z[]/0" : "0 X[]/0 Y[]/0 Z[]/0");
    }
}

// Ranks and counts: chain order, a qualifier's members in order, every type,
// current selections (an emptied one gives nothing), objects being destroyed
// passed over, and a failed filtered-OR condition leaving stale lists out.
TEST_F(PickersTest, RanksAndCounts) {
    Start({ScriptGroup()});
    // The object given and the counter, computed in that order.
    auto ranked = [](auto pick) {
        // -1 shows a counter that the pick did not write.
        int32_t c = -1;
        ObjectRecord* o = pick(&c);
        return (o ? std::to_string(o->header.number) : std::string("none")) + "/" + std::to_string(c);
    };
    const int16_t x = ListOf(kX), y = ListOf(kY), q = ListOf(kQ);
    // Objects stand at x = 10 times their number, so 0 to 3 lie in the zone and 4 and 5 beyond its
    // right side.
    const PickZone zone{0, 0, 35, 10};
    // Ranks count from 0 and the counter tells how many objects were passed, the answer included:
    // X runs 2, 1, 0, so rank 1 is object 1 after 2 steps. Rank -1 matches nothing and leaves the
    // full count. In the failed condition row Y keeps 4 and stale X is skipped, hence 4 and not 2.
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<std::string()> pick;
        const char* seen;
    } cases[] = {
        {"the list, rank 1", [] {}, [&] { return ranked([&](int32_t* c) { return NthObjectOfList(x, 1, c); }); }, "1/2"},
        {"the list, no rank: the count", [] {}, [&] { return ranked([&](int32_t* c) { return NthObjectOfList(x, -1, c); }); }, "none/3"},
        {"the qualifier after a selection of Y", [&] { Keep(y, {3}); },
         [&] { return ranked([&](int32_t* c) { return NthObjectOfList(q, 3, c); }); }, "3/4"},
        {"every type", [] {}, [&] { return ranked([&](int32_t* c) { return NthObjectOfType(0, 5, c); }); }, "5/6"},
        {"the active type", [] {}, [&] { return ranked([&](int32_t* c) { return NthObjectOfType(kActive, 4, c); }); }, "3/5"},
        {"an emptied selection gives nothing", [&] { Keep(x, {}); },
         [&] { return ranked([&](int32_t* c) { return NthObjectOfType(0, 0, c); }); }, "4/1"},
        {"being destroyed", [&] { Object(1)->header.flags2 |= kObject2Disappearing; },
         [&] { return ranked([&](int32_t* c) { return NthObjectOfType(0, 1, c); }); }, "0/2"},
        {"after a failed filtered-OR condition", [&] { Keep(y, {4}); rh_->branchFailed = 1; },
         [&] { return ranked([&](int32_t* c) { return NthObjectOfType(0, 0, c); }); }, "4/1"},
        {"in the zone: x below 35, a size", [&] { Object(2)->header.width = 0; },
         [&] { return ranked([&](int32_t* c) { return NthObjectOfTypeInZone(zone, 0, 0, c); }); }, "1/1"},
        {"counted in the zone over the qualifier (sizes not asked)", [&] { Object(2)->header.width = 0; },
         [&] { int32_t c = -1; CountObjectsInZone(q, zone, &c); return std::to_string(c); }, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceAllAway();
        // Done for each row, which also gives back object 2 the size that a zone row sets to 0.
        for (int n = 0; n < 6; ++n) Place(n, 10 * n, 4);
        const std::string seen = InEvent([&] {
            c.setup();
            std::string s = c.pick();
            // Cleared after the pick but before the event ends, so the failure reaches neither the
            // rest of the event nor the next row.
            rh_->branchFailed = 0;
            return s;
        });
        EXPECT_EQ(seen, c.seen);
    }
}

} // namespace
