// What a movement module sees: the definition object and the per-object
// instance it makes, the physics engine's bodies and the movement state of
// type 13.
#pragma once

#include "quillrun/app/base/run_header_records.h"

namespace quillrun {

// ============================================================================
// Movement modules as the definitions see them
// ============================================================================

class MovementInstance;

// The object a movement module makes (its CreateMvt) for one movement of one
// definition; the definition owns it while its data is loaded. Its operations
// are called by slot, the declaration order: the slots the player never calls
// are placeholders. It has no destructor of its own: Release (slot 2) ends it.
class MovementDefinitionObject {
public:
    virtual void Unused0() {}
    virtual void Unused1() {}
    virtual void Release() = 0;                                       // slot 2
    virtual void Unused3() {}
    virtual void Unused4() {}
    virtual void Unused5() {}
    virtual void Unused6() {}
    virtual void Unused7() {}
    virtual void Unused8() {}
    virtual void Unused9() {}
    virtual void Unused10() {}
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Unused13() {}
    virtual void Unused14() {}
    virtual void Unused15() {}
    virtual void Unused16() {}
    virtual void Unused17() {}
    virtual void Unused18() {}
    virtual void Unused19() {}
    virtual void Unused20() {}
    virtual void Unused21() {}
    virtual void Unused22() {}
    // Hands over the movement's private data (the movement data from byte
    // 26): its size, and flags 3 in UTF-16 applications, else 1. The answer
    // is not read.
    virtual intptr_t LoadPrivateData(const void* data, uint32_t size, uint32_t flags) = 0;   // slot 23
    virtual void Unused24() {}
    // Makes the per-object instance of this movement; null when it cannot.
    virtual MovementInstance* CreateInstance() { return nullptr; }                         // slot 25

protected:
    ~MovementDefinitionObject() = default;
};

// Flags of LoadPrivateData.
inline constexpr uint32_t kMovementDataUtf16 = 3;
inline constexpr uint32_t kMovementData8Bit = 1;
// The movement type of a module's movement.
inline constexpr uint16_t kMovementTypeModule = 14;
// The module's private data begins at this byte of the movement data.
inline constexpr uint32_t kMovementPrivateData = 26;

// The application's record of one loaded movement module.
struct MovementModuleRecord {
    void* instance;               // the module (null: none)
    char16_t* name;               // copy; null never matches
    // Makes the definition object of a movement with the four-character
    // identifier; null when it cannot.
    MovementDefinitionObject* (*CreateMvt)(uint32_t identifier);
};


// ============================================================================
// Movements: movement instances of modules and the physics engine's bodies
// ============================================================================

// The per-object instance of a movement module's movement, made by the
// definition object's CreateInstance. Its operations are called by slot, the
// declaration order; placeholders stand for the slots the player never
// calls. It has no destructor of its own: Release (slot 2) ends it.
class MovementInstance {
public:
    virtual void Unused0() {}
    virtual void Initialise(MovementDefinitionObject* definition, ObjectRecord* object) = 0;   // slot 1
    virtual void Release() = 0;                                                                  // slot 2
    // 2 or more: the instance keeps the direction and GetDirection answers it.
    virtual int32_t DirectionCount() { return 0; }                                              // slot 3
    // Non-zero when the object moved.
    virtual intptr_t Move(ObjectRecord* object) = 0;                                            // slot 4
    virtual void SetPosition(ObjectRecord*, int32_t, int32_t) {}                                // slot 5
    virtual void SetX(ObjectRecord*, int32_t) {}                                                // slot 6
    virtual void SetY(ObjectRecord*, int32_t) {}                                                // slot 7
    virtual void Stop(ObjectRecord*, int32_t /*inOwnCollision*/) {}                            // slot 8
    virtual void Bounce(ObjectRecord*, int32_t /*inOwnCollision*/) {}                          // slot 9
    virtual void Reverse(ObjectRecord*) {}                                                      // slot 10
    virtual void Start(ObjectRecord*) {}                                                        // slot 11
    virtual void SetSpeed(ObjectRecord*, int32_t) {}                                            // slot 12
    virtual void SetMaxSpeed(ObjectRecord*, int32_t) {}                                         // slot 13
    virtual void SetDirection(ObjectRecord*, int32_t) {}                                        // slot 14
    virtual void SetAcceleration(ObjectRecord*, int32_t) {}                                     // slot 15
    virtual void SetDeceleration(ObjectRecord*, int32_t) {}                                     // slot 16
    virtual void SetRotatingSpeed(ObjectRecord*, int32_t) {}                                    // slot 17
    virtual void SetAllowedDirections(ObjectRecord*, uint32_t) {}                               // slot 18
    virtual void SetGravity(ObjectRecord*, int32_t) {}                                          // slot 19
    virtual void Unused20() {}
    // Code 0x1010 writes the movement's state to the open position file
    // (argument: its handle, a file descriptor, at the block's place), code
    // 0x1011 reads back what 0x1010 wrote, exactly those bytes: non-zero on
    // success. What one writes the other must read.
    virtual intptr_t Request(ObjectRecord*, int32_t /*code*/, intptr_t /*argument*/) { return 0; } // slot 21
    virtual int32_t GetSpeed(ObjectRecord*) { return 0; }                                       // slot 22
    virtual int32_t GetAcceleration(ObjectRecord*) { return 0; }                                // slot 23
    virtual int32_t GetDeceleration(ObjectRecord*) { return 0; }                                // slot 24
    virtual int32_t GetGravity(ObjectRecord*) { return 0; }                                     // slot 25
    virtual int32_t GetDirection(ObjectRecord*) { return 0; }                                   // slot 26
    virtual void Unused27() {}
    virtual void Unused28() {}
    virtual void Unused29() {}
    virtual void Unused30() {}
    // Physics family only: the movement was installed; the frame's first tick.
    virtual void MovementInstalled(ObjectRecord*) {}                                            // slot 31
    virtual void FirstTick(ObjectRecord*) {}                                                    // slot 32

protected:
    ~MovementInstance() = default;
};

// What a movement module exports by name: the definition object of the
// movement with that four-character identifier, or null.
using CreateMvtFn = MovementDefinitionObject* (*)(uint32_t identifier);
inline constexpr const char* kCreateMvtEntry = "CreateMvt";
// The movement-save and movement-load requests of MovementInstance::Request.
inline constexpr int32_t kMovementRequestSave = 0x1010;
inline constexpr int32_t kMovementRequestLoad = 0x1011;
// Physics family: the angle the module's inner object has, as the bits of a
// float; kMovementNoAngle when it has none.
inline constexpr int32_t kMovementRequestAngle = 0x2C00;
inline constexpr float kMovementNoAngle = 123456789.0f;

// One entry of the list of colliding objects that the collision events write
// into the run header's event buffer; movements ask for room for one entry
// per object before they have the list made.
struct CollidingObject {
    intptr_t tag;
    ObjectRecord* object;
};

// One body of a type-13 movement, shared with the physics engine object.
struct EngineBodyRecord {
    uint32_t engineWord;          // the engine object's first data word
    ObjectRecord* object;
    uint32_t body;                // the engine's body handle
    uint32_t kind;                // kEngineBodyKindObject
    ObjectRecord* engine;
    uint32_t identity;            // (creation id << 16) | number; 0xFFFFFFFF without object
};
inline constexpr uint32_t kEngineBodyKindObject = 9;

// The data of the physics engine object after the runtime's header (at its
// type data): its first word, then the routines the runtime calls.
struct PhysicsEngineData {
    uint32_t firstWord;
    uintptr_t reserved[4];
    // The body of an object: its handle, 0 when none was made.
    uint32_t (*createBody)(ObjectRecord* engine, float innerValue, float speed, EngineBodyRecord* record);
    // Where the body is: integer position and angle in degrees.
    void (*bodyPosition)(ObjectRecord* engine, uint32_t body, int32_t* x, int32_t* y, float* angle);
    void (*destroyBody)(ObjectRecord* engine, uint32_t body);
    // A body for a pasted backdrop: its handle (0: none). A paste into layer 0
    // that is not kept as a backdrop entry does not keep the answer.
    intptr_t (*createBackdropBody)(ObjectRecord* engine, int32_t x, int32_t y, int32_t image, int32_t obstacle);
    // Destroys the body of a pasted backdrop that goes.
    void (*destroyBackdropBody)(ObjectRecord* engine, uint32_t body);
    // An object was created while the frame runs (one without a physics
    // movement of its own).
    void (*newObject)(ObjectRecord* engine, ObjectRecord* object);
    // The physics-family objects of this engine, by kind (kPhysicsKind*).
    EventPointerList kindObjects[4];
};
// The kinds of physics-family extension objects, by their definition
// identifier (stored bytes): "MT2B", "AF2B", 56 98 36 42, FA EF 32 42.
enum : int32_t {
    kPhysicsKindMT2B = 0,
    kPhysicsKindAF2B = 1,
    kPhysicsKind5698 = 2,
    kPhysicsKindFAEF = 3,
};
// The block a physics-family extension object keeps at its type data: the
// number of the engine it belongs to (the engine's first word) and the
// routine that meets an active object's inner physics object.
struct PhysicsObjectData {
    uint32_t engineNumber;
    void (*meetInnerObject)(ObjectRecord* object, void* inner);
};
// The engine object's definition identifier ("GE2B" as stored bytes).
inline constexpr uint32_t kPhysicsEngineIdentifier = 'G' | ('E' << 8) | ('2' << 16) | (uint32_t{'B'} << 24);

// The state of a type-13 movement, kept in the movement block's type state.
struct EngineMovementState {
    int32_t attachPending;
    ObjectRecord* target;         // whose module movement gives the inner object
    uint32_t body;
    EngineBodyRecord* record;     // owned
};

} // namespace quillrun
