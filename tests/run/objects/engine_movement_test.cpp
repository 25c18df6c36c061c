// Movements driven by the physics engine: waiting for the target's appearing
// animation, the body made from the target's inner object, following the
// body, the queue past 64 pixels outside, and the engine or a pending
// target going away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/movement.h"

namespace {

using namespace quillrun;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// A module instance of the physics family: its second word is the inner object.
struct FakeInstance {
    void* vtable;
    float* inner;
};

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

class EngineMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        app_ = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord)));
        frame_.runHeader = &rh_;
        app_->currentFrame = &frame_;
        rh_.application = app_;
        rh_.frame = &frame_;
        rh_.frameWidth = 320;
        rh_.frameHeight = 200;
        rh_.objectCapacity = 4;
        rh_.objectList = list_;
        rh_.pushedEventBits = queue_;
        rh_.pushedEventWords = 1;
        previous_ = SetCurrentApplication(app_);
        // The engine: an extension object whose data holds the routines.
        engine_ = Make(0, 0, sizeof(PhysicsEngineData));
        engine_->header.type = 32;
        engine_->header.identifier = kPhysicsEngineIdentifier;
        engine_->header.typeDataOffset = sizeof(ObjectHeader);
        PhysicsEngineData* data = reinterpret_cast<PhysicsEngineData*>(reinterpret_cast<char*>(engine_) + sizeof(ObjectHeader));
        data->firstWord = 0xE1;
        data->createBody = [](ObjectRecord*, float inner, float speed, EngineBodyRecord* r) -> uint32_t {
            Log().push_back("create " + std::to_string(int(inner)) + " " + std::to_string(int(speed)) + " word " +
                            std::to_string(r->engineWord) + " kind " + std::to_string(r->kind));
            return 77;
        };
        data->bodyPosition = [](ObjectRecord*, uint32_t body, int32_t* x, int32_t* y, float* angle) {
            Log().push_back("position " + std::to_string(body));
            *x = 150;
            *y = 90;
            *angle = 30.0f;
        };
        data->destroyBody = [](ObjectRecord*, uint32_t body) { Log().push_back("destroy " + std::to_string(body)); };
        // The target: a module movement of the physics family, animated.
        target_ = Make(1, kObjectMovement | kObjectAnimation, sizeof(MovementBlock) + sizeof(AnimationBlock));
        target_->extended.animationOffset = sizeof(ObjectRecord) + sizeof(MovementBlock);
        target_->extended.movementType = kMovementModule;
        target_->header.movementId = FourCC("B2BB");
        inner_[4] = 12.0f;
        instance_ = {nullptr, inner_};
        target_->extended.movementInstance = &instance_;
        AnimationBlockOf(target_)->currentAnimation = 6;
        // The moving object.
        body_ = Make(2, kObjectMovement, sizeof(MovementBlock));
        body_->header.x = 10;
        body_->header.y = 10;
        body_->extended.speed = 100;
        SetupObjectMovement(-1, body_, nullptr, nullptr);
        SetEngineAttachTarget(body_, target_);
    }
    void TearDown() override {
        // The moving object first: its body goes through the engine.
        for (int32_t i = 3; i >= 0; --i) {
            ObjectListEntry& e = list_[i];
            if (!e.object) continue;
            if (e.object != target_) FreeObjectMovement(e.object);
            std::free(e.object);
        }
        SetCurrentApplication(previous_);
        std::free(app_);
    }
    ObjectRecord* Make(int16_t number, uint32_t flags, size_t extra) {
        auto* o = static_cast<ObjectRecord*>(std::calloc(1, sizeof(ObjectRecord) + extra));
        o->header.number = number;
        o->header.flags = flags;
        o->header.runHeader = &rh_;
        o->header.creationId = static_cast<uint16_t>(number + 1);
        o->extended.scaleX = o->extended.scaleY = 1.0f;
        o->extended.movementType = kMovementNone;
        list_[number].object = o;
        ++rh_.objectCount;
        return o;
    }

    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* previous_ = nullptr;
    FrameRecord frame_{};
    RunHeader rh_{};
    ObjectListEntry list_[4]{};
    uint32_t queue_[1]{};
    ObjectRecord* engine_ = nullptr;
    ObjectRecord* target_ = nullptr;
    ObjectRecord* body_ = nullptr;
    float inner_[8]{};
    FakeInstance instance_{};
};

TEST_F(EngineMovementTest, WaitsAttachesAndFollowsTheBody) {
    EXPECT_EQ(body_->extended.movementType, kMovementEngine);
    EXPECT_EQ(body_->extended.movementRoutine, EngineMovementRoutine);
    EXPECT_EQ(LoadEngineState(body_).attachPending, 1);
    EXPECT_EQ(FindPhysicsEngineObject(&rh_), engine_);
    // The target still shows its appearing animation: nothing happens.
    EngineMovementRoutine(body_);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(body_->header.x, 10);
    // Then the body is made and followed.
    AnimationBlockOf(target_)->currentAnimation = 0;
    EngineMovementRoutine(body_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"create 12 20 word 225 kind 9", "position 77"}));
    EXPECT_EQ(body_->header.x, 150);
    EXPECT_EQ(body_->header.y, 90);
    EXPECT_EQ(body_->extended.angle, 30.0f);
    const EngineMovementState state = LoadEngineState(body_);
    EXPECT_EQ(state.attachPending, 0);
    EXPECT_EQ(state.body, 77u);
    ASSERT_NE(state.record, nullptr);
    EXPECT_EQ(state.record->object, body_);
    EXPECT_EQ(state.record->engine, engine_);
    EXPECT_EQ(state.record->identity, (3u << 16) | 2u);
    // The engine goes: its body is released, nothing points at it.
    Log().clear();
    DetachEngineBodies(engine_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"destroy 77"}));
    EXPECT_EQ(LoadEngineState(body_).record, nullptr);
}

TEST_F(EngineMovementTest, WithoutBodyItMovesItselfAndLeavesPastTheMargin) {
    target_->extended.movementType = kMovementStatic;  // no inner object: no body
    AnimationBlockOf(target_)->currentAnimation = 0;
    body_->extended.direction = 16;
    body_->header.x = -60;
    EngineMovementRoutine(body_);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(body_->header.x, -73);  // speed 100: 12.5 pixels to the left
    EXPECT_EQ(rh_.moveBlocked, 0);
    EXPECT_NE(queue_[0] & (1u << 2), 0u);
}

TEST_F(EngineMovementTest, SetUpLeavesTheFlashCycleUntilTheBodyAttaches) {
    const MovementHooks saved = MovementEvents();
    MovementEvents().resetAnimation = [](ObjectRecord* o) { Log().push_back("reset " + std::to_string(o->header.number)); };
    ObjectRecord* shown = Make(3, kObjectMovement | kObjectAnimation | kObjectSprite,
                               sizeof(MovementBlock) + sizeof(AnimationBlock) + sizeof(SpriteBlock));
    shown->extended.animationOffset = sizeof(ObjectRecord) + sizeof(MovementBlock);
    shown->extended.spriteOffset = sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock);
    SpriteBlockOf(shown)->state = kSpriteStateShown;
    shown->extended.speed = 40;
    SetupObjectMovement(-1, shown, nullptr, nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"reset 3"}));
    EXPECT_EQ(SpriteBlockOf(shown)->state, kSpriteStateHidden);
    EXPECT_EQ(shown->extended.maxSpeed, 40);
    EXPECT_EQ(shown->extended.minSpeed, 40);
    // Attached: shown again, back in the flash cycle's shown state.
    SetEngineAttachTarget(shown, target_);
    AnimationBlockOf(target_)->currentAnimation = 0;
    AttachEngineBody(shown);
    EXPECT_EQ(SpriteBlockOf(shown)->state, kSpriteStateShown);
    // An object without animation is not reset.
    Log().clear();
    SetupObjectMovement(-1, body_, nullptr, nullptr);
    EXPECT_TRUE(Log().empty());
    MovementEvents() = saved;
}

TEST_F(EngineMovementTest, APendingTargetThatGoesIsAttachedAtOnce) {
    DetachEngineBodies(target_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"create 12 20 word 225 kind 9"}));
    const EngineMovementState state = LoadEngineState(body_);
    EXPECT_EQ(state.attachPending, 0);
    EXPECT_EQ(state.target, nullptr);
    EXPECT_EQ(state.body, 77u);
}

} // namespace
