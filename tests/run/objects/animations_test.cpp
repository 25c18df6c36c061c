// Animations: the table's preparation (substitute animations, the bytes of
// missing directions, fixed speeds), the animation step on hand-made tables
// with real bank images, and the appearing and disappearing animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/movement.h"
#include "tests/run/objects/object_fixture.h"

namespace {

using namespace objtest;
using quillwriters::AnimationFields;
using quillwriters::DirectionFields;

// --- preparation ---

// A table whose listed animations each define direction 0 (one frame, the
// animation's number as image) and whose others are none.
quillwriters::Bytes TableDefining(size_t count, std::initializer_list<int> defined) {
    std::vector<AnimationFields> animations(count);
    // The stored image number is a + 1, so animation 0 holds image 1 and animation 5 holds image
    // 6. Animations left at their default have no direction and get no data in the table.
    for (int a : defined) animations[static_cast<size_t>(a)] = {DirectionFields{0, 0, 0, 0, {static_cast<uint16_t>(a + 1)}}};
    return quillwriters::AnimationsBlock(std::span<const AnimationFields>(animations));
}
// The entries start four bytes into the table, two bytes each, and count from the table's start.
// They are read as signed because preparation stores a substitute as the negated offset of the
// animation it borrows from.
int16_t Entry(const quillwriters::Bytes& table, int a) { return static_cast<int16_t>(LoadLE16(table.data() + 4 + 2 * a)); }

// Each case prepares a table of 13 animations and looks at one missing entry. With 1 and 2
// defined, entry 0 must become minus the offset of animation 1; with 5 and 7 defined, entry 12
// must take 5, whatever the order in the braces. With nothing defined the entry stays 0.
TEST(AnimationTable, MissingAnimationsTakeTheirRowsFirstDefinedCandidate) {
    struct Case {
        std::initializer_list<int> defined;
        int animation;
        int substitute;  // -1: none (0 stored)
    };
    const Case cases[] = {
        {{1, 2}, 0, 1},  {{3}, 0, 3},   {{0}, 1, 0},   {{2}, 1, 2},   {{1}, 2, 1},    {{1}, 3, 1},
        {{2}, 4, 2},     {{0, 2}, 4, 0}, {{2}, 5, 2},  {{1}, 6, 1},   {{2}, 7, 2},    {{0}, 8, 0},
        {{0}, 9, 0},     {{5}, 10, 5},  {{1, 2}, 11, 1}, {{7, 5}, 12, 5}, {{}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("animation " + std::to_string(c.animation));
        quillwriters::Bytes table = TableDefining(13, c.defined);
        // Preparation rewrites the table in place, so the expected offsets have to come from a
        // copy taken before it.
        const quillwriters::Bytes before = table;
        PrepareAnimationBytes(table.data(), static_cast<uint32_t>(table.size()));
        EXPECT_EQ(Entry(table, c.animation), c.substitute < 0 ? 0 : -Entry(before, c.substitute));
        // A defined animation keeps its positive offset; only missing entries may change.
        for (int a : c.defined) EXPECT_EQ(Entry(table, a), Entry(before, a));
    }
}

// The 16-bit entries of an animation's directions after preparation.
std::vector<uint16_t> PreparedDirections(std::initializer_list<int> defined) {
    AnimationFields directions(32);
    for (int d : defined) directions[static_cast<size_t>(d)] = DirectionFields{5, 40, 0, 0, {1, 2}};
    std::vector<AnimationFields> animations{directions};
    quillwriters::Bytes table = quillwriters::AnimationsBlock(std::span<const AnimationFields>(animations));
    PrepareAnimationBytes(table.data(), static_cast<uint32_t>(table.size()));
    std::vector<uint16_t> entries;
    // Animation 0 is defined in both callers' tables, so its entry is a positive offset and leads
    // to the 32 direction entries. An animation without directions would give no usable offset
    // here.
    const size_t at = static_cast<size_t>(Entry(table, 0));
    for (int d = 0; d < 32; ++d) entries.push_back(LoadLE16(table.data() + at + 2 * d));
    return entries;
}

// A missing direction's entry packs two searches: the low byte holds the defined direction met
// counting upwards, the high byte the one met counting downwards. Each byte is the direction
// number plus 0x80, and 0x40 more on the nearer side. For direction 5, 0xC8 is 0x80 + 0x40 + 8 and
// 0x80 is direction 0.
TEST(AnimationTable, MissingDirectionsHoldTheNearestOnEachSide) {
    const std::vector<uint16_t> two = PreparedDirections({0, 8});
    EXPECT_EQ(two[5], 0x80C8);   // 8 three steps away (low, nearer), 0 five steps the other way
    EXPECT_EQ(two[4], 0x8088);   // half-way: neither side nearer
    EXPECT_EQ(two[12], 0xC880);  // 8 four steps clockwise (high, nearer), 0 twenty counter-clockwise
    EXPECT_EQ(two[31], 0x88C0);  // 0 one step counter-clockwise (low, nearer), 8 twenty-three the other way
    // The 0x80 in the high byte makes a filled-in entry negative as a signed word, so a positive
    // value still means a real offset to a defined direction.
    EXPECT_GT(static_cast<int16_t>(two[0]), 0);
    EXPECT_GT(static_cast<int16_t>(two[8]), 0);
    // From direction 5, direction 0 is 27 steps upwards but only 5 downwards, and still the low
    // byte carries the mark. When both searches meet the same direction, distance does not decide.
    const std::vector<uint16_t> one = PreparedDirections({0});
    EXPECT_EQ(one[5], 0x80C0);   // the same direction both ways: the low byte is marked
    EXPECT_EQ(one[20], 0x80C0);
}

// Preparation copies the maximum speed over the minimum for animations 0, 3, 4 and 6, so 10 to 40
// becomes 40 to 40, while 1 and 7 keep their range. A fixed speed no longer depends on how fast
// the object moves.
TEST(AnimationTable, FixedSpeedAnimationsAndASecondRunChangeNoMoreBytes) {
    std::vector<AnimationFields> animations(8);
    for (int a : {0, 1, 3, 4, 6, 7}) animations[static_cast<size_t>(a)] = {DirectionFields{10, 40, 0, 0, {1}}};
    animations[2] = {};  // none
    quillwriters::Bytes table = quillwriters::AnimationsBlock(std::span<const AnimationFields>(animations));
    PrepareAnimationBytes(table.data(), static_cast<uint32_t>(table.size()));
    for (int a : {0, 1, 3, 4, 6, 7}) {
        SCOPED_TRACE("animation " + std::to_string(a));
        const size_t animation = static_cast<size_t>(Entry(table, a));
        // Offsets nest: the table's entry leads to the animation, and the animation's first word,
        // counted from the animation itself, leads to direction 0. That record opens with the
        // minimum speed byte, then the maximum.
        const size_t direction = animation + LoadLE16(table.data() + animation);
        const bool fixed = a == 0 || a == 3 || a == 4 || a == 6;
        EXPECT_EQ(table[direction], fixed ? 40 : 10);
        EXPECT_EQ(table[direction + 1], 40);
    }
    // The second run meets entries that are already negated or marked as substitutes, here those
    // of the missing animations 2 and 5, and must leave them alone.
    const quillwriters::Bytes once = table;
    PrepareAnimationBytes(table.data(), static_cast<uint32_t>(table.size()));
    EXPECT_EQ(table, once);
    // An animation without directions is left as it is.
    std::vector<AnimationFields> empty(1, AnimationFields(32));
    empty[0][3] = DirectionFields{};  // no frames: none
    quillwriters::Bytes bare = quillwriters::AnimationsBlock(std::span<const AnimationFields>(empty));
    const quillwriters::Bytes bareBefore = bare;
    PrepareAnimationBytes(bare.data(), static_cast<uint32_t>(bare.size()));
    EXPECT_EQ(bare, bareBefore);
}

// --- the step ---

class Animations : public ObjectsTest {
public:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The images below are added under this context, so the run header and the application
        // must both name it for the step to find them.
        rh_.libraryContext = app;
        app_->libraryContext = app;
        // Images 10 + i pixels wide, so that the shown one is told by its box.
        for (int i = 0; i < 8; ++i) {
            std::vector<uint32_t> pixels(static_cast<size_t>(10 + i) * 4, 0x123456);
            // The hot spot is (i, 1), so an image can be told by its hot spot as well as by its
            // width: image 2 is 12 wide with hot spot x 2.
            images_[i] = static_cast<uint16_t>(Bank_AddImage(app, 10 + i, 4, i, 1, 0, 0, 0, 0,
                                                             reinterpret_cast<const uint8_t*>(pixels.data()), nullptr));
            ASSERT_NE(images_[i], 0);
        }
    }
    // The active definition with these animations (prepared), rotation mode as asked.
    void Define(const std::vector<AnimationFields>& animations, bool rotate = false, uint32_t flags = 0x20) {
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, flags);
        data.Word(kDefObstacleWord, static_cast<uint16_t>(0x8 | (rotate ? kOptionRotateAnimations : 0)));
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const AnimationFields>(animations)));
        ObjectDefinition* def = app_->definitions[kActive];
        // The definition owns its data as a malloc block, so the old block is freed and the new
        // one allocated the same way; a later Define frees it again. Objects made from the old
        // data must not be animated after this point.
        std::free(def->data);
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        // Preparation works on the bytes inside the definition, so it comes after the copy.
        // Without it, missing animations and directions would have no substitutes for the step to
        // follow.
        PrepareAnimationTable(def);
    }
    // An object of it whose block is back at its start without an animation step.
    ObjectRecord* Make() {
        // Creation may already run a step or choose the appearing or disappearing routine. The
        // empty routine is put in while the block is reset, because the reset animates through the
        // object's routine, and the normal one goes in afterwards. A failed creation gives null,
        // which callers check before use.
        const int32_t n = Create(kActive);
        if (n < 0) return nullptr;
        ObjectRecord* o = At(n);
        o->extended.animationRoutine = NoAnimationRoutine;
        ResetAnimation(o);
        o->extended.animationRoutine = AnimationRoutine;
        return o;
    }
    // The index of the image shown (-1: another).
    int Shown(ObjectRecord* o) {
        for (int i = 0; i < 8; ++i)
            if (o->extended.image == images_[i]) return i;
        return -1;
    }
    // One speed serves as both minimum and maximum, so the movement's speed has no influence. The
    // frames are plain numbers, not bank images, which is enough for tests that read only the
    // frame index or the speed.
    static DirectionFields Frames(std::vector<int> frames, uint8_t speed = 100, int16_t repeat = 0, int16_t loopBack = 0) {
        DirectionFields d{speed, speed, repeat, loopBack, {}};
        for (int f : frames) d.frames.push_back(static_cast<uint16_t>(f));
        return d;
    }
    DirectionFields Images(std::vector<int> frames, uint8_t speed = 100, int16_t repeat = 0, int16_t loopBack = 0) {
        // Turns test indices 0 to 7 into the handles the bank gave out; the list was passed by
        // value, so the caller's copy is untouched. Shown does the reverse.
        for (int& f : frames) f = images_[f];
        return Frames(frames, speed, repeat, loopBack);
    }
    // The animations, each of one direction (0).
    std::vector<AnimationFields> Each(const std::vector<std::pair<int, DirectionFields>>& list, size_t count = 16) {
        std::vector<AnimationFields> animations(count);
        // Numbers must lie below count, as nothing checks them here. Animations not listed stay
        // empty and are open to substitution when Define prepares the table.
        for (const auto& [a, d] : list) animations[static_cast<size_t>(a)] = {d};
        return animations;
    }

    uint16_t images_[8]{};
};

// Speed 0 picks animation 0, speeds 1 to 74 pick 1, and 75 upwards picks 2. A missing one falls
// back through its prepared entry: at 75 with only 0 and 1 defined, 1 is shown. A reset leaves
// animation 1 requested, so the speed makes the choice.
TEST_F(Animations, TheMovementsSpeedChoosesStoppedWalkingOrRunningWithFallBacks) {
    struct Case {
        std::vector<int> defined;  // animations 0 to 2 defined (image = its number)
        int speed;
        int shown;
    };
    const Case cases[] = {{{0, 1, 2}, 0, 0},  {{0, 1, 2}, 74, 1}, {{0, 1, 2}, 75, 2}, {{0, 1, 2}, 1, 1},
                          {{0, 1}, 75, 1},    {{0}, 75, 0},       {{0}, 40, 0},       {{2}, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " with " + std::to_string(c.defined.size()));
        std::vector<std::pair<int, DirectionFields>> list;
        for (int a : c.defined) list.push_back({a, Images({a}, 0)});
        Define(Each(list, 3));
        ObjectRecord* o = Make();
        ASSERT_NE(o, nullptr);
        o->extended.speed = c.speed;
        // A step of 0 settles the animation, direction and image without moving the counter on.
        AnimateObject(o, 0);
        EXPECT_EQ(Shown(o), c.shown);
        EXPECT_EQ(o->header.width, 10 + c.shown);
        EXPECT_EQ(o->header.hotSpotX, c.shown);
        // The next case replaces the definition's data, so the object built on it goes first.
        DestroyObjectInstance(o->header.number, 1);
    }
}

// One object is turned through several directions, and their order matters: direction 4 lies four
// steps from both 0 and 8, so its entry marks neither side and the block's last defined direction
// decides.
TEST_F(Animations, MissingDirectionsShowTheNearestAndHalfWayFollowsTheLastShown) {
    AnimationFields directions(32);
    directions[0] = Images({0}, 0);
    directions[8] = Images({1}, 0);
    Define({directions});
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    auto show = [&](int d) {
        o->extended.direction = d;
        AnimateObject(o, 0);
        return Shown(o);
    };
    EXPECT_EQ(show(5), 1);   // 8 is three steps away, 0 five
    EXPECT_EQ(show(8), 1);
    EXPECT_EQ(show(4), 1);   // half-way: 8 was shown last
    EXPECT_EQ(show(0), 0);
    EXPECT_EQ(show(4), 0);   // half-way: 0 was shown last
    EXPECT_EQ(show(30), 0);
    // The block remembers the defined direction that was used, not the one asked for: after 30 it
    // holds 0.
    EXPECT_EQ(AnimationBlockOf(o)->lastDefinedDirection, 0);
}

// Calls the step n times: the frame index after each.
std::vector<int32_t> Steps(ObjectRecord* o, int n) {
    std::vector<int32_t> frames;
    for (int i = 0; i < n; ++i) {
        AnimateObject(o, 1);
        frames.push_back(AnimationBlockOf(o)->frame);
    }
    return frames;
}

// A step adds the speed to the counter, and a frame advances only when the counter exceeds 100,
// which is then taken off. At speed 50 the counter goes 50, 100, 150: the third step moves to
// frame 1 and leaves 50. At 100 the first step only reaches 100, so frame 0 is still seen once.
TEST_F(Animations, TheCounterMustPassAHundred) {
    Define(Each({{5, Frames({1, 2, 3, 4, 5, 6, 7, 8}, 50)}}));
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    o->extended.requestedAnimation = 5;
    EXPECT_EQ(Steps(o, 7), (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3}));
    Define(Each({{5, Frames({1, 2, 3, 4, 5, 6, 7, 8}, 100)}}));
    ObjectRecord* fast = Make();
    ASSERT_NE(fast, nullptr);
    fast->extended.requestedAnimation = 5;
    EXPECT_EQ(Steps(fast, 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// The movement's speed is scaled onto the direction's range by dividing by the span between its
// minimum and maximum, and the result is capped at 60. The minimum is not subtracted from the
// speed: 30 in a span of 10 to 50 gives 50, not 40. Forced speeds are stored plus one, so 0 means
// none.
TEST_F(Animations, TheAnimationSpeedFollowsTheMovementSpeed) {
    struct Case {
        int32_t speed, minSpeed, maxSpeed, forced;
        int32_t expected;
    };
    // The direction's speeds 20 to 60.
    const Case cases[] = {
        {50, 0, 100, 0, 40},    // 50 x 40 / 100 + 20
        {50, 0, 50, 0, 60},     // 50 x 40 / 50 + 20
        {100, 0, 50, 0, 60},    // capped at the maximum
        {30, 10, 50, 0, 50},    // span 40: 30 x 40 / 40 + 20
        {9, 0, 0, 0, 40},       // span 0: the middle of the range
        {0, 0, 0, 51, 40},      // span 0, forced 50: 50 x 40 / 100 + 20
        {0, 0, 0, 101, 60},     // forced 100, capped
        {0, 0, 100, 26, 30},    // forced 25 with a span: 25 x 40 / 100 + 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " span " + std::to_string(c.maxSpeed - c.minSpeed) +
                     " forced " + std::to_string(c.forced));
        DirectionFields d = Frames({1, 2, 3});
        d.minSpeed = 20;
        d.maxSpeed = 60;
        Define(Each({{5, d}}));
        ObjectRecord* o = Make();
        ASSERT_NE(o, nullptr);
        o->extended.requestedAnimation = 5;
        o->extended.speed = c.speed;
        o->extended.minSpeed = c.minSpeed;
        o->extended.maxSpeed = c.maxSpeed;
        AnimationBlockOf(o)->forcedSpeed = c.forced;
        AnimateObject(o, 1);
        EXPECT_EQ(AnimationBlockOf(o)->animationSpeed, c.expected);
        DestroyObjectInstance(o->header.number, 1);
    }
    // A single speed: the minimum, or the forced one.
    Define(Each({{5, Frames({1, 2, 3}, 30)}}));
    ObjectRecord* o = Make();
    o->extended.requestedAnimation = 5;
    // With equal minimum and maximum there is no range to scale into, so a movement speed of 70
    // leaves the animation at 30.
    o->extended.speed = 70;
    AnimateObject(o, 1);
    EXPECT_EQ(AnimationBlockOf(o)->animationSpeed, 30);
    // Stored plus one, so 8 forces a speed of 7, and it takes effect at the next step even though
    // the animation is already playing.
    AnimationBlockOf(o)->forcedSpeed = 8;
    AnimateObject(o, 1);
    EXPECT_EQ(AnimationBlockOf(o)->animationSpeed, 7);
}

// Three frames, played twice, looping back to frame 1: the first pass shows 0, 1, 2, the second
// only 1, 2. The sixth step finds no pass left, ends the animation and keeps frame 2, and later
// steps neither advance nor raise the event again.
TEST_F(Animations, AFiniteAnimationPlaysFromItsLoopBackFrameThenEndsOnceOnItsLastFrame) {
    Define(Each({{5, Images({0, 1, 2}, 100, 2, 1)}}));
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    o->extended.requestedAnimation = 5;
    // Emptied after creation, so that the comparison below sees only what the steps raise. The
    // logged 65534 is -2 as an unsigned 16-bit number, followed by object type 2.
    EventLog().clear();
    rh_.runFlags = 0;
    std::vector<int> shown;
    for (int i = 0; i < 8; ++i) {
        AnimateObject(o, 1);
        shown.push_back(Shown(o));
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 1, 2, 2, 2, 2}));
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"raise " + std::to_string(o->header.number) + " code 65534:2"}));
    EXPECT_EQ(rh_.currentValue, 5);   // event parameter 1, which condition -2 reads
    EXPECT_EQ(AnimationBlockOf(o)->frameCount, 0);
    EXPECT_EQ(AnimationBlockOf(o)->frame, 2);

    // Under run flag 0x200 the end raises nothing.
    ObjectRecord* quiet = Make();
    ASSERT_NE(quiet, nullptr);
    quiet->extended.requestedAnimation = 5;
    EventLog().clear();
    // The flag silences only the event; the animation still runs to its last frame and stops
    // there.
    rh_.runFlags = kRunNoAnimationEvents;
    for (int i = 0; i < 8; ++i) AnimateObject(quiet, 1);
    EXPECT_EQ(Shown(quiet), 2);
    EXPECT_TRUE(EventLog().empty());
}

TEST_F(Animations, ForcedFramesAndStates) {
    Define(Each({{5, Images({0, 1, 2}, 100)}, {6, Images({3, 4}, 100)}}));
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    AnimationBlock* a = AnimationBlockOf(o);
    o->extended.requestedAnimation = 5;
    AnimateObject(o, 1);
    a->forcedFrame = 10;  // frame 9: clamped to the last
    AnimateObject(o, 0);
    EXPECT_EQ(Shown(o), 2);
    // Forced frames are stored plus one: 2 means frame 1, and the 0 set afterwards releases the
    // frame.
    a->forcedFrame = 2;
    AnimateObject(o, 0);
    EXPECT_EQ(Shown(o), 1);
    a->forcedFrame = 0;
    // Stopped: nothing advances.
    a->stopped = 1;
    const int32_t frame = a->frame;
    AnimateObject(o, 1);
    AnimateObject(o, 1);
    EXPECT_EQ(a->frame, frame);
    a->stopped = 0;
    // A forced animation overrides the requested one; an animation change
    // restarts the counter unless the object's flag 0x100000 keeps it.
    a->counter = 60;
    // Stored plus one as well: 7 forces animation 6, whose first image is 3. Setting it back to 0
    // returns the object to the requested animation 5.
    a->forcedAnimation = 7;
    AnimateObject(o, 0);
    EXPECT_EQ(Shown(o), 3);
    EXPECT_EQ(a->counter, 0);
    a->counter = 60;
    a->forcedAnimation = 0;
    o->header.flags |= kObjectKeepAnimationCounter;
    AnimateObject(o, 0);
    EXPECT_EQ(Shown(o), 0);
    EXPECT_EQ(a->counter, 60);
    // A one-frame direction that may stand still has nothing to animate.
    Define(Each({{5, Images({6}, 0)}}));
    ObjectRecord* still = Make();
    ASSERT_NE(still, nullptr);
    still->extended.requestedAnimation = 5;
    AnimateObject(still, 1);
    EXPECT_EQ(Shown(still), 6);
    // A frame count of 0 marks an animation as finished, so a still image costs no further work in
    // later steps.
    EXPECT_EQ(AnimationBlockOf(still)->frameCount, 0);
}

TEST_F(Animations, WithoutDataTheImageStays) {
    Define({});  // a table of no animation
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    // An image set by hand shows whether a step touches it. Neither a table without animations nor
    // a negative forced number may change it or give the block any data.
    o->extended.image = images_[7];
    AnimateObject(o, 1);
    AnimationBlockOf(o)->forcedAnimation = -5;
    AnimateObject(o, 1);
    EXPECT_EQ(Shown(o), 7);
    EXPECT_EQ(AnimationBlockOf(o)->animationData, nullptr);
}

// In rotation mode direction 0's frames serve all directions and the object's angle does the
// turning, at 360 / 32 = 11.25 degrees a direction: 8 gives 90, 3 gives 33.75 and 20 gives 225.
// Image 5, defined for direction 8, must therefore not appear.
TEST_F(Animations, RotationModeTurnsDirectionZerosFrames) {
    AnimationFields directions(32);
    directions[0] = Images({0, 1}, 100, 1);
    directions[8] = Images({5}, 100);
    Define({directions}, true);
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    o->extended.requestedAnimation = 0;
    o->extended.direction = 8;
    AnimateObject(o, 1);
    EXPECT_EQ(Shown(o), 0);
    EXPECT_FLOAT_EQ(o->extended.angle, 90.0f);
    o->extended.direction = 3;
    AnimateObject(o, 1);
    EXPECT_FLOAT_EQ(o->extended.angle, 33.75f);
    // Turning from 8 to 3 does not restart the animation; the second step goes on to frame 1.
    EXPECT_EQ(Shown(o), 1);
    // Finished (played once), then turning: the last frame stays, the angle follows.
    AnimateObject(o, 1);
    ASSERT_EQ(AnimationBlockOf(o)->frameCount, 0);
    EventLog().clear();
    o->extended.direction = 20;
    AnimateObject(o, 1);
    AnimateObject(o, 1);
    EXPECT_FLOAT_EQ(o->extended.angle, 225.0f);
    EXPECT_EQ(Shown(o), 1);
    // Turning a finished animation must not start it again, or its end would be raised a second
    // time.
    EXPECT_TRUE(EventLog().empty());
}

// --- appearing and disappearing ---

TEST_F(Animations, AppearingPlaysOnceThenTheObjectAnimatesNormally) {
    Define(Each({{0, Images({4}, 0)}, {3, Images({0, 1, 2}, 100)}}));
    const int32_t n = Create(kActive);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    // Creation itself chooses the appearing routine when animation 3 is defined, forces it as 3 +
    // 1 = 4 for a single pass and already shows its first frame.
    EXPECT_EQ(o->extended.animationRoutine, AppearingAnimationRoutine);
    EXPECT_EQ(AnimationBlockOf(o)->forcedAnimation, 4);
    EXPECT_EQ(AnimationBlockOf(o)->repeatCount, 1);
    std::vector<int> shown{Shown(o)};
    // The bound keeps the test from hanging if the routine never hands over. Two calls show images
    // 1 and 2; the third finds the end, restores the normal routine and shows animation 0's image
    // 4.
    for (int i = 0; i < 4 && o->extended.animationRoutine == AppearingAnimationRoutine; ++i) {
        o->extended.animationRoutine(o);
        shown.push_back(Shown(o));
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(o->extended.animationRoutine, AnimationRoutine);
    EXPECT_EQ(AnimationBlockOf(o)->forcedAnimation, 0);
    // The queue holds one bit for each object number waiting to be destroyed, so 0 means that this
    // object stays.
    EXPECT_EQ(queue_[0], 0u);
}

// Once the appearing animation is over there is no other animation to go on with, so the object is
// queued for destruction instead of returning to the normal routine.
TEST_F(Animations, AnObjectWithOnlyAnAppearingAnimationGoesAfterIt) {
    Define(Each({{3, Images({0, 1}, 100)}}));
    const int32_t n = Create(kActive);
    ASSERT_GE(n, 0);
    for (int i = 0; i < 3; ++i) At(n)->extended.animationRoutine(At(n));
    EXPECT_EQ(queue_[0], 1u << n);
}

TEST_F(Animations, AnObjectWithOnlyADisappearingAnimationPlaysItThenIsQueued) {
    Define(Each({{4, Images({0, 1, 2}, 100)}}));
    const int32_t n = Create(kActive);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    EXPECT_EQ(o->extended.animationRoutine, DisappearingAnimationRoutine);
    EXPECT_EQ(AnimationBlockOf(o)->forcedAnimation, 5);
    // Creation has already brought the animation to its second frame, hence image 1 first. The
    // call that ends it keeps image 2 and sets the queue bit, which stops the loop.
    std::vector<int> shown{Shown(o)};
    for (int i = 0; i < 3 && !queue_[0]; ++i) {
        o->extended.animationRoutine(o);
        shown.push_back(Shown(o));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(queue_[0], 1u << n);
}

TEST_F(Animations, AnimatedDestructionPlaysTheDisappearingAnimationElseGoesAtOnce) {
    Define(Each({{0, Images({5}, 0)}, {4, Images({0, 1}, 100)}}));
    const int32_t n = Create(kActive);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    EXPECT_EQ(o->extended.animationRoutine, AnimationRoutine);
    o->extended.speed = 30;
    // Destruction takes over the movement routine, not the animation routine, and zeroes the
    // speed, so the object stands still while animation 4 plays once. It is queued only when that
    // pass ends.
    DestroyObjectAnimated(o);
    EXPECT_TRUE(o->header.flags2 & kObject2Disappearing);
    EXPECT_EQ(o->extended.movementRoutine, DisappearingAnimationRoutine);
    EXPECT_EQ(o->extended.speed, 0);
    EXPECT_EQ(AnimationBlockOf(o)->forcedAnimation, 5);
    EXPECT_EQ(AnimationBlockOf(o)->repeatCount, 1);
    EXPECT_EQ(Shown(o), 0);
    EXPECT_EQ(queue_[0], 0u);
    for (int i = 0; i < 3 && !queue_[0]; ++i) o->extended.movementRoutine(o);
    EXPECT_EQ(Shown(o), 1);
    EXPECT_EQ(queue_[0], 1u << n);
    // The object still needs its tick while it is disappearing; the tick routine is cleared only
    // when it goes at once, as below.
    EXPECT_NE(list_[n].tick, nullptr);

    // Neither a fade-out nor animation 4: queued at once, its tick routine gone.
    queue_[0] = 0;
    Define(Each({{0, Images({5}, 0)}}));
    const int32_t m = Create(kActive);
    ASSERT_GE(m, 0);
    DestroyObjectAnimated(At(m));
    EXPECT_EQ(queue_[0], 1u << m);
    EXPECT_EQ(list_[m].tick, nullptr);
    EXPECT_FALSE(At(m)->header.flags2 & kObject2Disappearing);
}

// Appearing, disappearing and other finite animations that cannot advance
// (one frame at speed 0, a fixed speed of 0, a direction without frames, an
// animation without directions) are finished at their first step: the
// appearing object then animates normally, the disappearing one goes.
class AnimationsThatCannotAdvance : public Animations {
public:
    enum class Damage { none, noFrames, noDirections };
    struct Case {
        const char* what;
        std::vector<int> frames;
        uint8_t speed;
        Damage damage;
    };
    static std::vector<Case> Cases() {
        return {{"one frame at speed 0", {1}, 0, Damage::none},
                {"two frames at speed 0", {1, 2}, 0, Damage::none},
                {"a direction without frames", {1}, 100, Damage::noFrames},
                {"an animation without directions", {1}, 100, Damage::noDirections}};
    }
    // Defines animation 0 (image 5) and animation `special` as the case says.
    void DefineCase(const Case& c, int special) {
        Define(Each({{0, Images({5}, 0)}, {special, Images(c.frames, c.speed)}}));
        // The damage is done after Define because the table writer leaves out frameless directions
        // and preparation would put substitutes in their place. The pointers follow the offsets
        // from data to table to animation.
        uint8_t* data = app_->definitions[kActive]->data;
        uint8_t* table = data + LoadLE16(data + kDefAnimationsOffset);
        uint8_t* animation = table + LoadLE16(table + 4 + 2 * special);
        // The frame count lies six bytes into a direction, after two speed bytes and the words for
        // repeat and loop back. Clearing the words of the direction entries instead leaves the
        // animation present but with nowhere to go.
        if (c.damage == Damage::noFrames) StoreLE16(animation + LoadLE16(animation) + 6, 0);
        if (c.damage == Damage::noDirections) std::memset(animation, 0, 2 * kAnimationDirections);
    }
    std::string Ended(int32_t n) { return "raise " + std::to_string(n) + " code 65534:2"; }
};

TEST_F(AnimationsThatCannotAdvance, AnAppearingAnimationEndsAndTheObjectAnimatesNormally) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        DefineCase(c, kAnimationAppearing);
        // Emptied before creation, since an animation that cannot advance may already end, and
        // raise its event, while the object is being created.
        EventLog().clear();
        const int32_t n = Create(kActive);
        ASSERT_GE(n, 0);
        ObjectRecord* o = At(n);
        for (int i = 0; i < 3 && o->extended.animationRoutine == AppearingAnimationRoutine; ++i)
            o->extended.animationRoutine(o);
        EXPECT_EQ(o->extended.animationRoutine, AnimationRoutine);
        EXPECT_EQ(AnimationBlockOf(o)->forcedAnimation, 0);
        EXPECT_EQ(Shown(o), 5);
        // The log may hold other entries, so only this object's end event is counted; it must come
        // exactly once, however many calls the hand-over took.
        EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), Ended(n)), 1);
        EXPECT_EQ(queue_[0], 0u);
        DestroyObjectInstance(n, 1);
    }
}

TEST_F(AnimationsThatCannotAdvance, ADisappearingAnimationEndsAndTheObjectGoes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        DefineCase(c, kAnimationDisappearing);
        const int32_t n = Create(kActive);
        ASSERT_GE(n, 0);
        ObjectRecord* o = At(n);
        // Taken before the destruction starts: the object shows animation 0's image 5, which must
        // remain when the disappearing animation has no frames to show.
        const int shown = Shown(o);
        EventLog().clear();
        queue_[0] = 0;
        DestroyObjectAnimated(o);
        ASSERT_EQ(o->extended.movementRoutine, DisappearingAnimationRoutine);
        for (int i = 0; i < 3 && !queue_[0]; ++i) o->extended.movementRoutine(o);
        EXPECT_EQ(queue_[0], 1u << n);
        EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), Ended(n)), 1);
        // Its last frame stays shown; without frames, the image it had.
        EXPECT_EQ(Shown(o), c.damage == Damage::none ? c.frames.back() : shown);
        queue_[0] = 0;
        DestroyObjectInstance(n, 1);
    }
}

// The same unplayable animations are forced with a repeat count of 1 and of 0. The finite one
// ends, which releases the forced animation and raises one event over two steps; the looping one
// has no end, so it stays forced and raises nothing.
TEST_F(AnimationsThatCannotAdvance, AForcedFiniteAnimationEndsLoopingOnesStay) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        DefineCase(c, 6);
        for (int16_t repeat : {1, 0}) {
            ObjectRecord* o = Make();
            ASSERT_NE(o, nullptr);
            AnimationBlock* a = AnimationBlockOf(o);
            a->forcedAnimation = 6 + 1;
            AnimateObject(o, 0);
            // Written after the step that starts the animation, since starting it takes the
            // direction's own repeat count, which is 0 here.
            a->repeatCount = repeat;
            EventLog().clear();
            AnimateObject(o, 1);
            AnimateObject(o, 1);
            EXPECT_EQ(a->forcedAnimation, repeat ? 0 : 7) << "repeat " << repeat;
            EXPECT_EQ(EventLog().size(), repeat ? 1u : 0u) << "repeat " << repeat;
            DestroyObjectInstance(o->header.number, 1);
        }
    }
}

TEST_F(Animations, ServiceWordAndMovementHooks) {
    // Seven entries are just enough for animation 6, the highest listed.
    Define(Each({{0, Images({0}, 0)}, {1, Images({1}, 0)}, {2, Images({2}, 0)}, {6, Images({6}, 0)}}, 7));
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    // The service records the requested animation and steps at once, so the new image is visible
    // on return. Animation 6 lies outside the stopped, walking and running choice, and the speed
    // of 0 does not replace it.
    EXPECT_EQ(SetAnimationService(o, 6), 0);
    EXPECT_EQ(o->extended.requestedAnimation, 6);
    EXPECT_EQ(Shown(o), 6);
    // The movements' hooks: the animation routine, and the block back to its start.
    o->extended.previousImage = 0;
    MovementEvents().animate(o);
    EXPECT_EQ(o->extended.previousImage, images_[6]);
    MovementEvents().resetAnimation(o);
    // A reset requests animation 1, but the object's speed is 0, so the stopped animation's image
    // 0 is what appears.
    EXPECT_EQ(o->extended.requestedAnimation, 1);
    EXPECT_EQ(Shown(o), 0);
    // A loaded object takes its image from its direction's frame.
    o->extended.image = 0x7777;
    ShowAnimationFrame(o);
    EXPECT_EQ(Shown(o), 0);
}

} // namespace
