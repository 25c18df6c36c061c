// Movements driven by the physics engine: waiting for the target's appearing
// animation, the body made from the target's inner object, following the
// body, the queue past 64 pixels outside, and the engine or a pending
// target going away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/events/create_routines.h"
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
        data_ = reinterpret_cast<PhysicsEngineData*>(reinterpret_cast<char*>(engine_) + sizeof(ObjectHeader));
        data_->newObject = [](ObjectRecord* engine, ObjectRecord* o) {
            Log().push_back("new object " + std::to_string(o->header.number) + " engine " + std::to_string(engine->header.number));
        };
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
        o->header.recordSize = static_cast<uint32_t>(sizeof(ObjectRecord) + extra);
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
    PhysicsEngineData* data_ = nullptr;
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

// A module movement of the physics family whose second word is its inner
// object; it records being told it was installed.
class InstalledInstance : public MovementInstance {
public:
    float* inner = nullptr;
    void Initialise(MovementDefinitionObject*, ObjectRecord*) override {}
    void Release() override {}
    intptr_t Move(ObjectRecord*) override { return 0; }
    void MovementInstalled(ObjectRecord* o) override { Log().push_back("installed " + std::to_string(o->header.number)); }
};

// A physics-family object made while the frame runs meets the engines of its
// number (each kind in its own list) and the active objects' inner physics
// objects (not the FA EF 32 42 kind); any other object is left alone, and a
// record too short for its named block is passed over.
TEST_F(EngineMovementTest, PhysicsFamilyObjectsMeetTheEngine) {
    target_->header.type = 2;   // an active object with an inner object
    const struct {
        const char* what;
        uint32_t identifier;
        uint32_t engineNumber;
        uint32_t recordSize;      // 0: room for the block
        int32_t kind;             // the list that receives it, -1 none
        bool meets;
    } cases[] = {
        {"MT2B", FourCC("MT2B"), 0xE1, 0, kPhysicsKindMT2B, true},
        {"AF2B", FourCC("AF2B"), 0xE1, 0, kPhysicsKindAF2B, true},
        {"56 98 36 42", 0x42369856, 0xE1, 0, kPhysicsKind5698, true},
        {"FA EF 32 42", 0x4232EFFA, 0xE1, 0, kPhysicsKindFAEF, false},
        {"another engine's number", FourCC("AF2B"), 0xE2, 0, -1, true},
        {"not of the family", FourCC("XX2B"), 0xE1, 0, -1, false},
        {"a record without the block", FourCC("AF2B"), 0xE1, sizeof(ObjectHeader) + 4, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        ObjectRecord* o = Make(3, 0, sizeof(PhysicsObjectData));
        o->header.type = 33;
        o->header.identifier = c.identifier;
        o->header.typeDataOffset = sizeof(ObjectHeader);
        if (c.recordSize) o->header.recordSize = c.recordSize;
        auto* block = reinterpret_cast<PhysicsObjectData*>(reinterpret_cast<char*>(o) + sizeof(ObjectHeader));
        block->engineNumber = c.engineNumber;
        block->meetInnerObject = [](ObjectRecord* object, void* inner) {
            Log().push_back("meets " + std::to_string(object->header.number) + " " +
                            std::to_string(int(static_cast<float*>(inner)[4])));
        };
        IntroduceToPhysicsEngines(o);
        for (int32_t k = 0; k < 4; ++k) {
            EventPointerList& list = data_->kindObjects[k];
            EXPECT_EQ(list.count, k == c.kind ? 1 : 0) << "kind " << k;
            if (k == c.kind) {
                EXPECT_EQ(PointerListGet(&list, 0), o);
            }
            PointerListFree(&list);
        }
        EXPECT_EQ(Log(), c.meets ? std::vector<std::string>{"meets 3 12"} : std::vector<std::string>{});
        list_[3].object = nullptr;
        --rh_.objectCount;
        std::free(o);
    }
    // An engine built before the lists (its record too short) is passed over.
    engine_->header.recordSize = sizeof(ObjectHeader) + offsetof(PhysicsEngineData, newObject);
    ObjectRecord* o = Make(3, 0, sizeof(PhysicsObjectData));
    o->header.type = 33;
    o->header.identifier = FourCC("MT2B");
    o->header.typeDataOffset = sizeof(ObjectHeader);
    reinterpret_cast<PhysicsObjectData*>(reinterpret_cast<char*>(o) + sizeof(ObjectHeader))->engineNumber = 0xE1;
    IntroduceToPhysicsEngines(o);
    EXPECT_EQ(data_->kindObjects[kPhysicsKindMT2B].count, 0);
}

// After a creation: a physics movement is told it was installed; any other
// object goes to the run's engine through its new-object routine.
TEST_F(EngineMovementTest, CreationHooksTellTheMovementOrTheEngine) {
    rh_.firstTickObject = engine_;
    ObjectRecord* plain = Make(3, 0, 0);
    plain->header.type = 2;
    RunCreationHooks(plain);
    EXPECT_EQ(Log(), (std::vector<std::string>{"new object 3 engine 0"}));
    list_[3].object = nullptr;
    std::free(plain);
    Log().clear();
    InstalledInstance instance;
    instance.inner = inner_;
    ObjectRecord* moving = Make(3, kObjectMovement, sizeof(MovementBlock));
    moving->header.type = 2;
    moving->extended.movementType = kMovementModule;
    moving->header.movementId = FourCC("B2BB");
    moving->extended.movementInstance = &instance;
    RunCreationHooks(moving);
    EXPECT_EQ(Log(), (std::vector<std::string>{"installed 3"}));
    moving->extended.movementInstance = nullptr;
    moving->extended.movementType = kMovementNone;
    // Without an engine in the run, nothing.
    Log().clear();
    rh_.firstTickObject = nullptr;
    moving->extended.movementType = kMovementStatic;
    RunCreationHooks(moving);
    EXPECT_TRUE(Log().empty());
}

} // namespace
