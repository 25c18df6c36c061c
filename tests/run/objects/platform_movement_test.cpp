// The platform movement on an object set up from movement data the writers
// make: a scripted background of obstacle and platform rectangles, ladder
// zones stamped on the frame's layer, objects that carry it, and a collision
// handling that checks the backdrops and stops the object at -12, -13, -14.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;

// Input bits.
constexpr uint8_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kFire1 = 0x10, kFire2 = 0x20;
// The mover: 20 x 32 with its hot spot at the middle of its foot.
constexpr int32_t kWidth = 20, kHeight = 32, kHotX = 10, kHotY = 32;

struct Rect {
    int32_t x1, y1, x2, y2;
    bool platform;  // found only by the plane with platforms
};
struct World {
    std::vector<Rect> background;
    std::vector<uint32_t> raised;
    bool stopOnCollision = true;
};
World& TheWorld() {
    static World w;
    return w;
}

bool Overlaps(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Rect& r) {
    return x1 < r.x2 && r.x1 < x2 && y1 < r.y2 && r.y1 < y2;
}

// The box of an object at (x, y).
void BoxAt(ObjectRecord* o, int32_t x, int32_t y, int32_t* x1, int32_t* y1) {
    *x1 = x - o->header.hotSpotX;
    *y1 = y - o->header.hotSpotY;
}

class PlatformMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheWorld() = World{};
        savedHooks_ = MovementEvents();
        savedEvents_ = Events();
        MovementEvents().handleObjectCollisions = [](ObjectRecord* o) {
            if (o->header.eventFlags & 0x200) CheckPlatformObstacles(o);
        };
        MovementEvents().testBackdropPlane = [](ObjectRecord* o, int32_t, float, float, float, int32_t x, int32_t y,
                                                int32_t foot, int32_t plane) {
            int32_t x1 = 0, y1 = 0;
            BoxAt(o, x, y, &x1, &y1);
            const int32_t y2 = y1 + o->header.height;
            if (foot) y1 = y2 - foot;
            for (const Rect& r : TheWorld().background)
                if ((plane == 1 || !r.platform) && Overlaps(x1, y1, x1 + o->header.width, y2, r)) return 1;
            return 0;
        };
        MovementEvents().collectCollidingObjects = [](ObjectRecord* o, int32_t x, int32_t y, ObjectRecord** out,
                                                      int32_t capacity) {
            RunHeader* rh = o->header.runHeader;
            int32_t x1 = 0, y1 = 0, n = 0;
            BoxAt(o, x, y, &x1, &y1);
            for (int32_t i = 0; i < rh->objectCapacity && n < capacity; ++i) {
                ObjectRecord* other = rh->objectList[i].object;
                if (!other || other == o || !other->header.creationId) continue;
                int32_t ox = 0, oy = 0;
                BoxAt(other, other->header.x, other->header.y, &ox, &oy);
                if (Overlaps(x1, y1, x1 + o->header.width, y1 + o->header.height,
                             {ox, oy, ox + other->header.width, oy + other->header.height, false}))
                    out[n++] = other;
            }
            return n;
        };
        MovementEvents().animate = [](ObjectRecord*) {};
        Events().RaiseObjectEvent = [](ObjectRecord* o, uint32_t code) {
            TheWorld().raised.push_back(code);
            if (TheWorld().stopOnCollision) MovementMethodOf(kMovementPlatform, kMethodStop)(o, 0);
        };
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        frame_.runHeader = &rh_;
        frame_.layers = &layer_;
        frame_.layerCount = 1;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.frameWidth = 640;
        rh_.frameHeight = 480;
        rh_.inputMask = 0xFFFFFFFFu;
        rh_.timeFactor = 1.0;
        rh_.objectCapacity = 4;
        rh_.objectList = list_;
        previous_ = SetCurrentApplication(app_);
        object_ = NewObject(0, 2);
    }
    void TearDown() override {
        for (ObjectRecord* o : objects_) std::free(o);
        FreeLayerZones(&layer_);
        SetCurrentApplication(previous_);
        std::free(app_);
        MovementEvents() = savedHooks_;
        Events() = savedEvents_;
    }

    ObjectRecord* NewObject(int16_t number, int16_t definition) {
        const size_t size = sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock);
        auto* o = static_cast<ObjectRecord*>(std::calloc(1, size));
        o->header.number = number;
        o->header.definitionHandle = definition;
        o->header.creationId = static_cast<uint16_t>(++creations_);
        o->header.flags = kObjectExtendedHeader | kObjectMovement | kObjectAnimation;
        o->header.type = 2;
        o->header.runHeader = &rh_;
        o->header.width = kWidth;
        o->header.height = kHeight;
        o->header.hotSpotX = kHotX;
        o->header.hotSpotY = kHotY;
        o->header.eventFlags = kStopsAtBackdrops | 0x200;
        o->extended.animationOffset = sizeof(ObjectRecord) + sizeof(MovementBlock);
        o->extended.scaleX = o->extended.scaleY = 1.0f;
        list_[number].object = o;
        objects_.push_back(o);
        return o;
    }

    // Sets the mover up at (x, y); animations 10 and 11 defined or not.
    void Setup(uint16_t jumpControl, int32_t x, int32_t y, bool crouches = true, bool standsUp = true) {
        quillwriters::MovementFields m;
        m.type = kMovementPlatform;
        m.player = 1;
        m.moveAtStart = 1;
        m.directions = 1;
        m.fields = quillwriters::PlatformFields(40, 100, 100, jumpControl, 20, 40);
        quillwriters::DefinitionData data;
        data.Block(kDefMovementsOffset, quillwriters::MovementsBlock(std::span<const quillwriters::MovementFields>(&m, 1), true));
        std::vector<quillwriters::Animation> animations(12);
        animations[0] = animations[1] = {{1}};
        if (crouches) animations[10] = {{2}};
        if (standsUp) animations[11] = {{3}};
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(animations));
        bytes_ = data.bytes;
        definition_ = ObjectDefinition{};
        definition_.data = bytes_.data();
        definition_.dataSize = static_cast<uint32_t>(bytes_.size());
        object_->header.definitionData = bytes_.data();
        object_->header.definitionDataSize = definition_.dataSize;
        object_->header.x = x;
        object_->header.y = y;
        *MovementBlockOf(object_) = MovementBlock{};
        SetupObjectMovement(0, object_, &definition_, nullptr);
    }
    // One tick with the player's input byte, as the object list runs it.
    void Tick(uint8_t input) {
        rh_.playerInputs[0] = input;
        rh_.tickCounter += 1;
        ObjectExtendedHeader& e = object_->extended;
        e.previousX = object_->header.x;
        e.previousY = object_->header.y;
        e.previousImage = e.image;
        e.previousAngle = e.angle;
        e.movementRoutine(object_);
    }
    PlatformState S() { return LoadMovementState<PlatformState>(object_); }
    void Put(const PlatformState& s) { StoreMovementState(object_, s); }
    // A floor of obstacles from the top y down, across the frame.
    static Rect Floor(int32_t top, int32_t x1 = 0, int32_t x2 = 640) { return {x1, top, x2, 480, false}; }
    // Runs the stop as the event with the condition raised in the object's own move.
    void StopInOwnCollision(int16_t condition, intptr_t parameter = 0) {
        MovementBlockOf(object_)->collisionStamp = rh_.movementStamp;
        rh_.currentEventCode = static_cast<uint32_t>(static_cast<uint16_t>(condition)) << 16 | 2;
        rh_.currentValue = parameter;   // event parameter 1, as the collision handling sets it
        MovementMethodOf(kMovementPlatform, kMethodStop)(object_, 0);
    }

    MovementHooks savedHooks_{};
    EventServices savedEvents_{};
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    LayerRecord layer_{};
    RunHeader rh_{};
    ObjectListEntry list_[4]{};
    std::vector<ObjectRecord*> objects_;
    int32_t creations_ = 0;
    ObjectRecord* object_ = nullptr;
    quillwriters::Bytes bytes_;
    ObjectDefinition definition_{};
};

TEST_F(PlatformMovementTest, SetupReadsItsFieldsAndStandsWalking) {
    object_->extended.direction = 16;
    Setup(7, 100, 200);
    const PlatformState s = S();
    EXPECT_EQ(object_->extended.movementType, kMovementPlatform);
    EXPECT_EQ(object_->extended.maxSpeed, 40);
    EXPECT_EQ(object_->extended.player, 1);
    EXPECT_EQ(s.state, kPlatformWalking);
    EXPECT_EQ(s.jumpControl, 1);  // above 3 reads as 1
    EXPECT_EQ(s.gravity, 20);
    EXPECT_EQ(s.jumpStrength, 40);
    EXPECT_EQ(s.setupDirection, 16);
    EXPECT_EQ(MovementBlockOf(object_)->accelerationStep, AccelerationTable[100]);
}

// Walking right off a ledge: it falls once nothing lies within 10 pixels under
// its feet, and lands on the floor below.
TEST_F(PlatformMovementTest, OffALedgeItFallsAndLandsBelow) {
    TheWorld().background = {Floor(200, 0, 150), Floor(260)};
    Setup(0, 140, 200);
    std::vector<int32_t> fellAt;
    for (int tick = 0; tick < 40; ++tick) {
        Tick(tick < 6 ? kRight : 0);
        if (S().state == kPlatformFalling && fellAt.empty()) fellAt.push_back(object_->header.x);
    }
    ASSERT_EQ(fellAt.size(), 1u);
    EXPECT_GE(fellAt[0] - kHotX, 150);  // its box had left the ledge
    EXPECT_EQ(S().state, kPlatformWalking);
    EXPECT_EQ(object_->header.y, 260);
    EXPECT_EQ(S().ys, 0);
}

// Whatever its height, an object stands on a jump-through platform of any
// thickness: it falls only when nothing lies within 10 pixels under its feet,
// and ground within them takes its feet. (A short one used to test only its
// three eighths 10 pixels down, under a thin platform's rows: it was set
// falling every tick.)
TEST_F(PlatformMovementTest, ShortObjectsStandOnThinPlatforms) {
    struct Case {
        int32_t height;     // the strip is three eighths of it
        int32_t top, rows;  // the platform under feet at 200
        bool falls;
        int32_t y;          // after the first tick
    } cases[] = {
        {32, 200, 1, false, 200}, {13, 200, 5, false, 200}, {13, 200, 1, false, 200}, {8, 200, 4, false, 200},
        {4, 200, 1, false, 200},  {2, 200, 1, false, 200},  {8, 209, 1, false, 209},  {8, 205, 30, false, 205},
        {4, 207, 2, false, 207},  {8, 210, 1, true, 200},   {32, 210, 40, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " high over " + std::to_string(c.rows) + " rows at " +
                     std::to_string(c.top));
        TheWorld().background = {{0, c.top, 640, c.top + c.rows, true}};
        object_->header.height = object_->header.hotSpotY = c.height;
        Setup(0, 320, 200);
        Tick(0);
        EXPECT_EQ(S().state, c.falls ? kPlatformFalling : kPlatformWalking);
        EXPECT_EQ(object_->header.y, c.y);
        if (c.falls) continue;
        for (int tick = 0; tick < 5; ++tick) {
            Tick(tick % 2 ? kRight : 0);
            ASSERT_EQ(S().state, kPlatformWalking) << tick;
            EXPECT_EQ(object_->header.y, c.y) << tick;
        }
    }
    // Standing on a thin platform, a short one is carried by the object under it.
    TheWorld().background = {{0, 200, 640, 202, true}};
    object_->header.height = object_->header.hotSpotY = 8;
    ObjectRecord* carrier = NewObject(1, 3);
    carrier->header.width = 80;
    carrier->header.height = 2;
    carrier->header.hotSpotX = carrier->header.hotSpotY = 0;
    carrier->header.x = 280;
    carrier->header.y = 200;
    Setup(0, 320, 200);
    Tick(0);
    EXPECT_EQ(PlatformObjectOf(object_), carrier);
    carrier->header.x += 5;
    Tick(0);
    EXPECT_EQ(object_->header.x, 325);
    EXPECT_EQ(S().state, kPlatformWalking);
}

// A step lower than three eighths of the height (12) is climbed; a higher
// one stops the walk.
TEST_F(PlatformMovementTest, LowStepsAreClimbedHighOnesBlock) {
    struct Case {
        int32_t step;
        bool climbed;
    } cases[] = {{6, true}, {11, true}, {13, false}, {30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TheWorld().background = {Floor(200), Floor(200 - c.step, 200)};
        Setup(0, 170, 200);
        for (int tick = 0; tick < 20; ++tick) Tick(kRight);
        if (c.climbed) {
            EXPECT_EQ(object_->header.y, 200 - c.step);
            EXPECT_GT(object_->header.x - kHotX, 200);
        } else {
            EXPECT_EQ(object_->header.y, 200);
            EXPECT_LE(object_->header.x - kHotX + kWidth, 200);
        }
        EXPECT_EQ(S().state, kPlatformWalking);
    }
}

// Each jump control jumps on its own keys only; the jump rises, falls and
// lands where it began.
TEST_F(PlatformMovementTest, JumpControlsAndTheirKeys) {
    struct Case {
        uint16_t control;
        uint8_t keys;
        bool jumps;
    } cases[] = {
        {0, kUp | kRight, false}, {1, kUp | kRight, true}, {1, kUp | kLeft, true}, {1, kUp, false},
        {1, kFire1, false},       {2, kFire1, true},       {2, kUp | kRight, false}, {3, kFire2, true},
        {3, kFire1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " keys " + std::to_string(c.keys));
        TheWorld().background = {Floor(200)};
        Setup(c.control, 300, 200);
        Tick(c.keys);
        EXPECT_EQ(S().state, c.jumps ? kPlatformJumping : kPlatformWalking);
        if (!c.jumps) continue;
        EXPECT_EQ(S().ys, -40 * 256);
        int32_t highest = object_->header.y;
        bool fell = false;
        for (int tick = 0; tick < 60; ++tick) {
            Tick(0);
            highest = std::min(highest, object_->header.y);
            fell = fell || S().state == kPlatformFalling;
        }
        EXPECT_LT(highest, 200 - 20);
        EXPECT_TRUE(fell);
        EXPECT_EQ(S().state, kPlatformWalking);
        EXPECT_EQ(object_->header.y, 200);
    }
}

// A ladder from y 100 to 200: up enters it from the floor and climbs; past
// its top the object is caught back onto it (within 31 pixels); a side key
// leaves it; down enters it from its top.
TEST_F(PlatformMovementTest, LaddersEnterClimbCatchAndLeave) {
    TheWorld().background = {Floor(200)};
    AddLayerZone(0, 300, 100, 340, 200);
    Setup(0, 320, 200);
    Tick(kUp);
    EXPECT_EQ(S().state, kPlatformOnLadder);
    EXPECT_LT(object_->header.y, 200);
    EXPECT_EQ(object_->extended.direction, 8);
    for (int tick = 0; tick < 60; ++tick) Tick(kUp);
    EXPECT_EQ(S().state, kPlatformOnLadder);
    EXPECT_EQ(object_->header.y, 100);  // the foot on the ladder's top
    EXPECT_EQ(S().ys, 0);
    // Down the ladder, then off it sideways.
    for (int tick = 0; tick < 5; ++tick) Tick(kDown);
    EXPECT_GT(object_->header.y, 100);
    EXPECT_EQ(object_->extended.direction, 24);
    Tick(kLeft);
    EXPECT_EQ(S().state, kPlatformWalking);
    EXPECT_EQ(S().ys, 0);
    // Walking out of the zone it falls, and lands on the floor.
    for (int tick = 0; tick < 60; ++tick) Tick(tick < 10 ? kLeft : 0);
    EXPECT_LT(object_->header.x, 300);
    EXPECT_EQ(object_->header.y, 200);
    EXPECT_EQ(S().state, kPlatformWalking);
    // Down from standing on the ladder's top enters it.
    TheWorld().background = {Floor(100, 0, 300), Floor(200)};
    Setup(0, 320, 100);
    Tick(0);
    ASSERT_EQ(S().state, kPlatformWalking);
    Tick(kDown);
    EXPECT_EQ(S().state, kPlatformOnLadder);
    EXPECT_GT(object_->header.y, 100);
}

// A falling object that meets a ladder holds on to it.
TEST_F(PlatformMovementTest, AFallIsCaughtByALadder) {
    AddLayerZone(0, 300, 150, 340, 250);
    Setup(0, 320, 100);
    for (int tick = 0; tick < 30 && S().state != kPlatformOnLadder; ++tick) Tick(0);
    EXPECT_EQ(S().state, kPlatformOnLadder);
    EXPECT_EQ(S().ys, 0);
    EXPECT_EQ(object_->extended.direction, 8);
    const int32_t y = object_->header.y;
    Tick(0);
    EXPECT_EQ(object_->header.y, y);
}

// Down crouches when the definition has animation 10; releasing it stands up
// through animation 11 played once, or walks at once without it.
TEST_F(PlatformMovementTest, CrouchAndStandUp) {
    struct Case {
        bool crouches, standsUp;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.crouches) + std::to_string(c.standsUp));
        TheWorld().background = {Floor(200)};
        Setup(0, 300, 200, c.crouches, c.standsUp);
        Tick(kRight);
        Tick(kDown | kRight);
        if (!c.crouches) {
            EXPECT_EQ(S().state, kPlatformWalking);
            continue;
        }
        EXPECT_EQ(S().state, kPlatformCrouching);
        EXPECT_EQ(S().xs, 0);
        Tick(kDown);
        EXPECT_EQ(object_->extended.requestedAnimation, 10);
        AnimationBlockOf(object_)->frameCount = 3;
        Tick(0);
        if (!c.standsUp) {
            EXPECT_EQ(S().state, kPlatformWalking);
            continue;
        }
        EXPECT_EQ(S().state, kPlatformStandingUp);
        EXPECT_EQ(object_->extended.requestedAnimation, 11);
        EXPECT_EQ(AnimationBlockOf(object_)->repeatCount, 1);
        Tick(0);
        EXPECT_EQ(S().state, kPlatformStandingUp);
        AnimationBlockOf(object_)->frameCount = 0;  // the animation ended
        Tick(0);
        EXPECT_EQ(S().state, kPlatformWalking);
        EXPECT_EQ(object_->header.y, 200);
    }
}

// An object standing on another rides it: the first tick remembers it, then
// the object moves by its motion; so with one of its own definition; a
// destroyed one is forgotten, and another in its slot is a new one.
TEST_F(PlatformMovementTest, CarriedByTheObjectItStandsOn) {
    struct Case {
        const char* what;
        int16_t definition;
    } cases[] = {{"another definition", 3}, {"its own definition", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheWorld().background = {Floor(200)};
        ObjectRecord* carrier = NewObject(1, c.definition);
        carrier->header.width = 80;
        carrier->header.height = 10;
        carrier->header.hotSpotX = carrier->header.hotSpotY = 0;
        carrier->header.x = 280;
        carrier->header.y = 200;
        Setup(0, 320, 200);
        Tick(0);
        EXPECT_EQ(PlatformObjectOf(object_), carrier);
        EXPECT_EQ(object_->header.x, 320);
        carrier->header.x += 5;
        Tick(0);
        EXPECT_EQ(object_->header.x, 325);
        carrier->header.x += 3;
        Tick(0);
        EXPECT_EQ(object_->header.x, 328);
        EXPECT_EQ(S().platformX, 288);
        // Destroyed: forgotten; a new object in its slot is remembered anew.
        carrier->header.creationId = 0;
        EXPECT_EQ(PlatformObjectOf(object_), nullptr);
        ObjectRecord* next = NewObject(1, c.definition);
        next->header = carrier->header;
        next->header.creationId = static_cast<uint16_t>(++creations_);
        next->header.x = 300;
        Tick(0);
        EXPECT_EQ(object_->header.x, 328);
        EXPECT_EQ(PlatformObjectOf(object_), next);
        next->header.x += 4;
        Tick(0);
        EXPECT_EQ(object_->header.x, 332);
        // Jumping, it rides nothing.
        Put([&] { PlatformState s = S(); s.state = kPlatformJumping; s.ys = -256; return s; }());
        Tick(0);
        EXPECT_EQ(PlatformObjectOf(object_), nullptr);
        list_[1].object = nullptr;
    }
}

// The stop at each frame border of -12: the box's edge put on the border,
// the speed across it 0; jumping becomes falling, any other state walking.
TEST_F(PlatformMovementTest, StopAtEachFrameBorder) {
    struct Case {
        intptr_t side;
        int32_t state;
        int32_t x, y, xs, ys, contact, endState;
    } cases[] = {
        {1, kPlatformWalking, kHotX, 100, 0, 512, 1, kPlatformWalking},
        {2, kPlatformJumping, 640 - kWidth + kHotX, 100, 0, 512, 1, kPlatformFalling},
        {4, kPlatformJumping, 300, kHotY, 768, 0, 0, kPlatformFalling},
        {8, kPlatformFalling, 300, 480 - kHeight + kHotY, 768, 0, 0, kPlatformWalking},
        {8, kPlatformOnLadder, 300, 480 - kHeight + kHotY, 768, 0, 0, kPlatformWalking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Setup(0, 300, 100);
        PlatformState s = S();
        s.state = c.state;
        s.xs = 768;
        s.ys = 512;
        s.sideBlocked = 1;
        s.borderContact = 5;
        Put(s);
        StopInOwnCollision(-12, c.side);
        const PlatformState after = S();
        EXPECT_EQ(object_->header.x, c.x);
        EXPECT_EQ(object_->header.y, c.y);
        EXPECT_EQ(after.xs, c.xs);
        EXPECT_EQ(after.ys, c.ys);
        EXPECT_EQ(after.borderContact, c.contact);
        EXPECT_EQ(after.state, c.endState);
        EXPECT_EQ(after.sideBlocked, 0);
        EXPECT_EQ(MovementBlockOf(object_)->stoppedByCollision, 1);
    }
    // Outside its own collision the stop only stops.
    Setup(0, 300, 100);
    PlatformState s = S();
    s.xs = s.ys = 700;
    Put(s);
    object_->extended.speed = 3;
    MovementBlockOf(object_)->collisionStamp = rh_.movementStamp + 1;
    rh_.currentEventCode = 0xFFF40002u;
    rh_.currentValue = 1;
    StopPlatform(object_, 0);
    EXPECT_EQ(object_->header.x, 300);
    EXPECT_EQ(S().xs, 0);
    EXPECT_EQ(S().ys, 0);
    EXPECT_EQ(object_->extended.speed, 0);
}

// The stop at an obstacle (-13, -14) in each state: out of it by the state's
// way, else back where it was.
TEST_F(PlatformMovementTest, StopAtAnObstacleInEachState) {
    struct Case {
        const char* what;
        int16_t condition;
        int32_t state;
        std::vector<Rect> background;
        int32_t x, y, previousX, previousY;
        int32_t endX, endY, endState, xs, ys, sideBlocked;
    } cases[] = {
        {"falling onto the floor", -13, kPlatformFalling, {Floor(200)}, 300, 206, 298, 190,
         299, 200, kPlatformWalking, 768, 0, 0},
        {"falling against a wall", -13, kPlatformFalling, {{310, 0, 400, 480, false}}, 304, 150, 296, 140,
         300, 145, kPlatformWalking, 0, 900, 0},
        {"walking up a small step", -13, kPlatformWalking, {Floor(200), Floor(192, 305)}, 300, 200, 296, 200,
         300, 192, kPlatformWalking, 768, 900, 0},
        {"walking into a wall", -14, kPlatformWalking, {Floor(200), Floor(100, 305)}, 300, 200, 294, 200,
         295, 200, kPlatformWalking, 0, 0, 0},
        {"crouching into a wall", -13, kPlatformCrouching, {Floor(200), Floor(100, 305)}, 300, 200, 294, 200,
         295, 200, kPlatformCrouching, 0, 0, 0},
        {"standing up into a wall", -13, kPlatformStandingUp, {Floor(200), Floor(100, 305)}, 300, 200, 294, 200,
         295, 200, kPlatformStandingUp, 0, 0, 0},
        {"jumping onto a ledge", -13, kPlatformJumping, {{305, 150, 400, 160, false}}, 300, 158, 296, 166,
         300, 150, kPlatformJumping, 768, 900, 0},
        {"jumping into a wall", -13, kPlatformJumping, {{305, 0, 400, 480, false}}, 300, 150, 296, 160,
         296, 160, kPlatformJumping, 0, 900, 1},
        {"on a ladder", -13, kPlatformOnLadder, {{0, 80, 640, 100, false}}, 300, 130, 300, 136,
         300, 132, kPlatformOnLadder, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheWorld().background = c.background;
        Setup(0, c.x, c.y);
        PlatformState s = S();
        s.state = c.state;
        s.xs = 768;
        s.ys = 900;
        s.threeEighths = kHeight * 3 >> 3;
        s.borderContact = 1;
        Put(s);
        object_->extended.previousX = c.previousX;
        object_->extended.previousY = c.previousY;
        StopInOwnCollision(c.condition);
        const PlatformState after = S();
        EXPECT_EQ(object_->header.x, c.endX);
        EXPECT_EQ(object_->header.y, c.endY);
        EXPECT_EQ(after.state, c.endState);
        EXPECT_EQ(after.xs, c.xs);
        EXPECT_EQ(after.ys, c.ys);
        EXPECT_EQ(after.sideBlocked, c.sideBlocked);
        EXPECT_EQ(after.borderContact, 0);
    }
}

// The collision handling's backdrop check: -13 for an obstacle touching the
// object or a platform under its feet; nothing while it stands in a ladder
// zone, nor for platforms while it jumps upwards.
TEST_F(PlatformMovementTest, CheckPlatformObstacles) {
    struct Case {
        const char* what;
        std::vector<Rect> background;
        bool ladder;
        int32_t state, ys;
        bool raised;
    } cases[] = {
        {"standing clear", {Floor(200)}, false, kPlatformWalking, 0, false},
        {"feet in a platform", {{0, 195, 640, 210, true}}, false, kPlatformWalking, 0, true},
        {"head in an obstacle", {{0, 150, 640, 175, false}}, false, kPlatformWalking, 0, true},
        {"a platform above its feet", {{0, 150, 640, 175, true}}, false, kPlatformWalking, 0, false},
        {"jumping up through a platform", {{0, 195, 640, 210, true}}, false, kPlatformJumping, -256, false},
        {"jumping up into an obstacle", {{0, 150, 640, 175, false}}, false, kPlatformJumping, -256, true},
        {"falling onto a platform", {{0, 195, 640, 210, true}}, false, kPlatformJumping, 256, true},
        {"on a ladder in an obstacle", {{0, 150, 640, 175, false}}, true, kPlatformOnLadder, 0, false},
    };
    TheWorld().stopOnCollision = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheWorld().background = c.background;
        TheWorld().raised.clear();
        FreeLayerZones(&layer_);
        if (c.ladder) AddLayerZone(0, 280, 150, 320, 260);
        Setup(0, 300, 200);
        PlatformState s = S();
        s.state = c.state;
        s.ys = c.ys;
        Put(s);
        CheckPlatformObstacles(object_);
        EXPECT_EQ(TheWorld().raised, c.raised ? std::vector<uint32_t>{0xFFF30002u} : std::vector<uint32_t>{});
        if (c.raised) {
            EXPECT_EQ(rh_.currentEventCode, 0xFFF30002u);
        }
    }
}

// The speed methods work on the signed 8.8 speeds along the direction.
TEST_F(PlatformMovementTest, SpeedDirectionAndMaximum) {
    Setup(0, 300, 200);
    object_->extended.direction = 16;
    MovementMethodOf(kMovementPlatform, kMethodSetSpeed)(object_, 60);
    EXPECT_EQ(object_->extended.speed, 40);  // the maximum
    EXPECT_EQ(S().xs, -40 * 256);
    EXPECT_EQ(S().ys, 0);
    MovementMethodOf(kMovementPlatform, kMethodSetDirection)(object_, 24);
    EXPECT_EQ(S().xs, 0);
    EXPECT_EQ(S().ys, 40 * 256);
    MovementMethodOf(kMovementPlatform, kMethodSetDirection)(object_, 0);
    MovementMethodOf(kMovementPlatform, kMethodSetMaxSpeed)(object_, 3);
    EXPECT_EQ(object_->extended.maxSpeed, 3);
    EXPECT_EQ(S().xs, 3 * 256);
    ResetPlatformSpeed(object_);
    EXPECT_EQ(S().xs, 0);
    EXPECT_EQ(object_->extended.speed, 0);
}

} // namespace
