/*
 * Moves an object with a body that the physics engine object owns, or by plain speed and direction
 * when it has none. SetupEngineMovement hides the object and marks the attach as pending;
 * EngineMovementRoutine, which it installs, later calls AttachEngineBody and from then on copies
 * the body's position into the object. The state lies as raw bytes in the movement block, so each
 * function works on a copy, stores it, and must load it again after calling another that stores.
 * FreeEngineMovement and DetachEngineBodies need the engine's record intact, since the destroy
 * routine is read from its type data.
 */
#include "quillrun/objects/engine_movement.h"

#include <cstdlib>
#include <cstring>

#include "quillcore/media/sprites/sprite.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

constexpr int32_t kFirstExtensionType = 32;
constexpr int32_t kAppearingAnimation = 6;
constexpr int32_t kOutsideMargin = 64;
constexpr uint32_t kPhysicsFamily[] = {
    'B' | 'B' << 16 | '2' << 8 | uint32_t{'B'} << 24, 'B' | '2' << 8 | 'R' << 16 | uint32_t{'C'} << 24,
    'B' | '2' << 8 | '8' << 16 | uint32_t{'D'} << 24, 'B' | '2' << 8 | 'B' << 16 | uint32_t{'G'} << 24,
    'B' | '2' << 8 | 'P' << 16 | uint32_t{'L'} << 24, 'B' | '2' << 8 | 'S' << 16 | uint32_t{'P'} << 24,
    'B' | '2' << 8 | 'S' << 16 | uint32_t{'S'} << 24, 'B' | '2' << 8 | 'S' << 16 | uint32_t{'T'} << 24,
    'B' | '2' << 8 | 'A' << 16 | uint32_t{'X'} << 24,
};

// The type data lies at a byte offset from the record's own start. A null engine gives null, so
// callers test one pointer only.
PhysicsEngineData* EngineData(ObjectRecord* engine) {
    return engine ? reinterpret_cast<PhysicsEngineData*>(reinterpret_cast<char*>(engine) + engine->header.typeDataOffset)
                  : nullptr;
}

// Takes the place of the tick of an object that is already queued for destruction.
void NoTick(ObjectRecord*) {}

void SetCollides(ObjectRecord* object, int32_t on) {
    RunHeader* rh = object->header.runHeader;
    if (Sprite* s = SpriteOf(object); s && rh && rh->frameWindowRecord) Sprite_SetCollides(rh->frameWindowRecord, s, on);
}

} // namespace

// Without a movement block the state is all zero, which reads as no body, no target and nothing
// pending.
EngineMovementState LoadEngineState(ObjectRecord* object) {
    EngineMovementState state{};
    if (MovementBlock* b = MovementBlockOf(object)) std::memcpy(&state, b->typeState, sizeof state);
    return state;
}

void StoreEngineState(ObjectRecord* object, const EngineMovementState& state) {
    // Both copies move the whole state, so a field that makes it outgrow the block has to stop the
    // build here.
    static_assert(sizeof(EngineMovementState) <= sizeof(MovementBlock::typeState));
    if (MovementBlock* b = MovementBlockOf(object)) std::memcpy(b->typeState, &state, sizeof state);
}

ObjectRecord* FindPhysicsEngineObject(RunHeader* rh) {
    if (!rh || !rh->objectList) return nullptr;
    // Empty slots may lie between live ones, so the whole capacity is walked; with several engines
    // the lowest slot wins.
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (o && o->header.creationId && o->header.type >= kFirstExtensionType &&
            o->header.identifier == kPhysicsEngineIdentifier)
            return o;
    }
    return nullptr;
}

ObjectRecord* CurrentPhysicsEngine(RunHeader* rh) {
    if (!rh) return nullptr;
    // After the first tick the stored object is the answer even when it is null; no new search is
    // made.
    return rh->firstTickDone ? rh->firstTickObject : FindPhysicsEngineObject(rh);
}

bool HasModuleMovement(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || e->movementType != kMovementModule) return false;
    for (uint32_t id : kPhysicsFamily)
        if (object->header.movementId == id) return true;
    return false;
}

void* GetMovementModuleObject(ObjectRecord* object) {
    if (!HasModuleMovement(object) || (object->header.flags2 & kObject2Disappearing)) return nullptr;
    // HasModuleMovement has already shown that the extended header exists, so it is used
    // unchecked.
    void* instance = ExtendedOf(object)->movementInstance;
    // The instance's second word is its inner object.
    return instance ? static_cast<void**>(instance)[1] : nullptr;
}

void SetupEngineMovement(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !MovementBlockOf(object)) return;
    e->movementRoutine = EngineMovementRoutine;
    // No collisions while the object waits hidden; AttachEngineBody turns them on again and shows
    // it.
    SetCollides(object, 0);
    if (object->header.flags & kObjectSprite) {
        // Out of the flash cycle's shown state, and hidden.
        if (SpriteBlock* s = SpriteBlockOf(object)) s->state &= static_cast<uint16_t>(~kSpriteStateShown);
        HideObjectSprite(object);
    }
    EngineMovementState state = LoadEngineState(object);
    // Only the pending mark changes, so a target set before the setup is kept.
    state.attachPending = 1;
    StoreEngineState(object, state);
    object->header.xFraction = object->header.yFraction = 0;
    e->maxSpeed = e->speed;
    e->minSpeed = e->speed;  // the reserved word after the speed
    if (object->header.flags & kObjectAnimation) MovementEvents().resetAnimation(object);
    e->changed = 1;
}

void SetEngineAttachTarget(ObjectRecord* object, ObjectRecord* target) {
    EngineMovementState state = LoadEngineState(object);
    // Held as a bare pointer: DetachEngineBodies has to clear it when the target is destroyed.
    state.target = target;
    StoreEngineState(object, state);
}

void AttachEngineBody(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    SetCollides(object, 1);
    if (object->header.flags & kObjectSprite) {
        if (SpriteBlock* s = SpriteBlockOf(object)) s->state |= kSpriteStateShown;
        ShowObjectSprite(object);
    }
    EngineMovementState state = LoadEngineState(object);
    ObjectRecord* engine = CurrentPhysicsEngine(object->header.runHeader);
    PhysicsEngineData* data = EngineData(engine);
    // Null without a target, or when the target is disappearing or has no movement of the physics
    // family. Then no body is made.
    void* inner = state.target ? GetMovementModuleObject(state.target) : nullptr;
    // An object that already has a record keeps it; a second one would lose the first record and
    // its body.
    if (data && data->createBody && inner && !state.record) {
        // The movement state owns the record once a body exists, and FreeEngineMovement frees it.
        // If the engine makes no body it is freed here.
        auto* record = static_cast<EngineBodyRecord*>(std::calloc(1, sizeof(EngineBodyRecord)));
        if (record) {
            record->engineWord = data->firstWord;
            record->object = object;
            record->kind = kEngineBodyKindObject;
            record->engine = engine;
            // Creation id in the high half, object number in the low half: id 3 and number 5 give
            // 0x00030005. The 16-bit cast keeps a negative number out of the high half.
            record->identity = (static_cast<uint32_t>(object->header.creationId) << 16) |
                               static_cast<uint16_t>(object->header.number);
            float value = 0.0f;
            // The value is the fifth float of the inner object, at byte 16.
            std::memcpy(&value, static_cast<const char*>(inner) + 4 * sizeof(float), sizeof value);
            const uint32_t body =
                data->createBody(engine, value, static_cast<float>(e->speed * 50 / 250), record);
            if (body) {
                record->body = body;
                state.body = body;
                state.record = record;
            } else {
                std::free(record);
            }
        }
    }
    // Cleared even when no body was made, so the attach is tried once and the object then moves by
    // its own speed.
    state.attachPending = 0;
    StoreEngineState(object, state);
}

intptr_t EngineMovementRoutine(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    RunHeader* rh = object->header.runHeader;
    if (!e || !rh) return 0;
    EngineMovementState state = LoadEngineState(object);
    if (state.attachPending) {
        // The attach waits while the target plays its appearing animation. Without a target, or
        // without an animation block, there is no wait.
        AnimationBlock* a = state.target ? AnimationBlockOf(state.target) : nullptr;
        if (a && a->currentAnimation == kAppearingAnimation) return 0;
        AttachEngineBody(object);
        // AttachEngineBody stored a new state; the copy loaded above lacks the body and the
        // record.
        state = LoadEngineState(object);
    }
    if (state.body && state.record) {
        MovementEvents().animate(object);
        // The engine that made the body is asked, not whichever one is current now.
        PhysicsEngineData* data = EngineData(state.record->engine);
        // Preset with the present values, so the object stays where it is if the engine has no
        // position routine.
        int32_t x = object->header.x, y = object->header.y;
        float angle = e->angle;
        if (data && data->bodyPosition) data->bodyPosition(state.record->engine, state.body, &x, &y, &angle);
        object->header.x = x;
        object->header.y = y;
        e->angle = angle;
        e->direction = 0;
        e->changed = 1;
    } else {
        rh->moveBlocked = 1;
        MovementEvents().animate(object);
        MoveObjectAndCollide(object, e->speed, e->direction);
    }
    const int32_t x = object->header.x, y = object->header.y;
    // The object's position counts, not its image's edges: in a frame 640 wide, x may run from -64
    // to 704, and 705 destroys it.
    if (x < -kOutsideMargin || x > rh->frameWidth + kOutsideMargin || y < -kOutsideMargin ||
        y > rh->frameHeight + kOutsideMargin) {
        const int32_t n = object->header.number;
        // The destruction is only queued, so the tick is made empty to keep the object still until
        // then.
        if (rh->objectList && n >= 0 && n < rh->objectCapacity) rh->objectList[n].tick = NoTick;
        QueueObjectDestruction(n);
    }
    return 0;
}

// Must run while the movement type is still the engine's, or it does nothing. A second call finds
// the zeroed state and releases nothing.
void FreeEngineMovement(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || e->movementType != kMovementEngine || !MovementBlockOf(object)) return;
    EngineMovementState state = LoadEngineState(object);
    if (state.record) {
        PhysicsEngineData* data = EngineData(state.record->engine);
        // The body goes before the record, because the engine was given the record's address when
        // it made the body.
        if (state.body && data && data->destroyBody) data->destroyBody(state.record->engine, state.body);
        std::free(state.record);
    }
    state = {};
    StoreEngineState(object, state);
}

ObjectRecord* DetachEngineBodies(ObjectRecord* destroyed) {
    RunHeader* rh = destroyed ? destroyed->header.runHeader : nullptr;
    if (!rh || !rh->objectList) return destroyed;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        ObjectExtendedHeader* e = ExtendedOf(o);
        if (!o || o == destroyed || !e || e->movementType != kMovementEngine || !MovementBlockOf(o)) continue;
        EngineMovementState state = LoadEngineState(o);
        if (state.record && state.record->engine == destroyed) {
            FreeEngineMovement(o);
            // The release also cleared the target and the pending mark, so the two tests below
            // must see the new state.
            state = LoadEngineState(o);
        }
        if (state.attachPending && state.target == destroyed) {
            // Done while the target still exists, since the attach reads its inner object.
            AttachEngineBody(o);
            state = LoadEngineState(o);
        }
        if (state.target == destroyed) {
            state.target = nullptr;
            StoreEngineState(o, state);
        }
    }
    if (rh->firstTickObject == destroyed) rh->firstTickObject = nullptr;
    return destroyed;
}

} // namespace quillrun
