// The objects of the running frame: ObjectRecord, its header and its blocks,
// as the player and its modules share them.
#pragma once

#include "quillrun/app/base/frame_records.h"

namespace quillrun {

// ============================================================================
// Object instances: ObjectRecord and its blocks
// ============================================================================
//
// One object of the running frame is one zero-filled block: the common header,
// then (flags 0x10, 0x20 or 0x200) the extended header, then the movement
// block (0x10), the animation block (0x20), the sprite block (0x200) and the
// alterable-values block (0x100), each only when its flag is set and in this
// order, then the type's own data. Extension modules read and write the
// header of their own objects through the named fields.

using ObjectRoutine = intptr_t (*)(ObjectRecord* object);

// The common header.
struct ObjectHeader {
    int16_t number;               // its slot in the object list
    int16_t selectionLink;        // next object of its object info's selection; -1 ends
    uint8_t orFlag;               // selected by a branch of the OR group being evaluated
    uint32_t recordSize;          // bytes of the whole record
    RunHeader* runHeader;         // of the frame that owns it
    ObjectRecord* self;
    int16_t frameItem;            // index of the frame item it was made from
    int16_t definitionHandle;
    int16_t newerLink;            // next newer instance; the newest: its object info's index | 0x8000
    int16_t olderLink;            // next older instance; 0x8000 ends
    int16_t type;                 // ObjectType
    uint16_t creationId;          // never 0 while it lives; 0: destroyed, waiting to be freed
    ObjectInfoRecord* objectInfo;
    const uint32_t* conditionBlock; // its object info's block of the entry table
    uint32_t reserved14;
    uint32_t* previousTickList;   // the current-tick list of the previous tick
    uint32_t* currentTickList;    // entries gathered this tick, 0 ends; null: none
    uint32_t nodeReachedFrame;    // path movement
    uint32_t pathEndFrame;
    const char16_t* reachedNodeName;
    int32_t routineNumber;        // the extension routine being called
    uint32_t reserved19;
    uint8_t* definitionData;      // its definition's data
    int32_t xFraction, x;
    int32_t yFraction, y;
    int32_t hotSpotX, hotSpotY;
    int32_t width, height;
    int32_t rectX1, rectY1, rectX2, rectY2; // display rectangle in window coordinates
    uint32_t flags;               // kObject*
    uint16_t flags2;              // kObject2*
    uint16_t reserved28;
    uint32_t valuesOffset;        // of the alterable-values block; 0: none
    int32_t layer;
    ObjectRoutine handleRoutine;  // null: none
    ObjectRoutine displayRoutine;
    ObjectRoutine baseDisplayRoutine;
    uint16_t eventFlags;          // its object info's preference word (kEventFlag*)
    int16_t chainLink;            // redraw chain: next object, -3 last, -1 not queued, -2 not drawable
    SaveRectRecord* backgroundSave; // the screen under a background-saving object
    uint8_t reserved37[16];
    void* parameterPointer;       // parameters of the extension routine being called
    // Where the object's control-window list (ControlWindowList) lies, in bytes
    // from the start of the record; 0: it has none.
    uint32_t controlWindows;
    uint32_t identifier;          // the definition's identifier word
    // --- beyond the stored order ---
    uint32_t typeDataOffset;      // where the type's own data begins
    uint32_t definitionDataSize;
    uint32_t movementEventWord;   // moving objects: handed to the movement
    // The application core's view of the definition's movement module and
    // physics engine, read before its objects are made.
    uint32_t movementId;          // a module movement's identifier
    MovementInstanceOps* movement;
    PhysicsHooks* physics;
    AlterableValues* alterable;   // values kept across frames by global objects
    int32_t (*destroyRoutine)(ObjectRecord* object, int32_t fast); // records made outside the object list's own routines
};

// The extended header (flags 0x10, 0x20 or 0x200).
struct ObjectExtendedHeader {
    uint32_t animationOffset;
    uint32_t spriteOffset;
    ObjectRoutine movementRoutine;
    ObjectRoutine animationRoutine;
    int32_t player;               // 0: none
    int32_t movementType;         // -1: none; 14: a module's
    void* movementInstance;
    Sprite* sprite;               // null: none
    int32_t requestedAnimation;
    int32_t image;                // bank handle shown
    float scaleX, scaleY;
    float angle;
    int32_t direction;            // 0 to 31, 0 = right, counter-clockwise
    int32_t speed;
    int32_t minSpeed, maxSpeed;
    int32_t changed;              // position, image or visibility changed this tick
    int32_t needsCollisionTest;
    int32_t previousX, previousY;
    int32_t previousImage;
    float previousAngle;
    int32_t previousDirection;
    int32_t previousRect[4];
    // The running appearing (0) and disappearing (1) transitions; null: none.
    TransitionRecord* transitions[2];
    // The sprite waiting for the next erase whose deletion message frees this
    // destroyed record; the record never goes before it. Null: none.
    Sprite* deletedSprite;
};

// The movement block (flag 0x10), right after the extended header.
struct MovementBlock {
    int32_t acceleration;
    int32_t deceleration;
    int32_t collisionStamp;
    uint32_t reserved12;
    int32_t bounceCounter;
    uint32_t reserved20[2];
    int32_t accelerationStep;     // 8.8 fixed point
    int32_t decelerationStep;
    uint16_t borderFlags;
    uint8_t reserved38[20];
    int32_t stoppedByCollision;
    int32_t wrapFlags;
    int32_t typeWord1;
    int32_t typeWord2;
    int32_t movementIndex;
    uint8_t typeState[80];
};

// The animation block (flag 0x20).
struct AnimationBlock {
    int32_t forcedAnimation;      // + 1; 0: none
    int32_t forcedDirection;
    int32_t forcedSpeed;
    int32_t stopped;
    int32_t currentAnimation;     // -1: none
    void* animationData;
    int32_t currentDirection;
    int32_t lastDefinedDirection;
    void* directionData;
    int32_t lastSpeed;
    int32_t minSpeed, maxSpeed, speedRange;
    int32_t counter;
    int32_t animationSpeed;
    int32_t repeatCount;
    int32_t loopBackFrame;
    int32_t frame;
    int32_t frameCount;
    int32_t forcedFrame;
};

// The sprite block (flag 0x200).
struct SpriteBlock {
    int32_t flashInterval;        // ms; 0: no flashing
    int32_t flashCountdown;
    int32_t layer;
    int32_t zOrder;
    uint32_t spriteFlags;         // handed to the sprite operations
    uint32_t backgroundColour;    // with sprite flag 0x400
    uint32_t inkEffect;           // low 16 bits the effect, bit 28 transparent, bit 29 antialias
    uintptr_t inkParameter;       // effect 13: the CEffectEx
    uint16_t state;               // kSpriteState*
    uint16_t initialFlags;        // low half of the sprite flags at creation
};

inline constexpr int kAlterableValueCount = 26;
// The alterable-values block (flag 0x100).
struct AlterableValuesBlock {
    ValueRecord* values;          // `count` entries; null when the allocation failed
    int32_t count;                // kAlterableValueCount at creation; actions grow the array
    uint8_t reserved[96];
    uint32_t flags;               // 32 flag bits
    uint8_t reserved2[26];
    char16_t* strings[kAlterableStrings]; // null: empty
};

// What the block set-up routines and the create routines receive.
struct CreateObjectInfo {
    FrameItem* frameItem;         // null when made while the frame runs
    uint16_t reserved;
    uint16_t creationFlags;       // kCreate*
    int32_t x, y;
    int32_t direction;            // -1: the definition's
    int32_t layer;
    int32_t zOrder;
    int32_t recordSize;
    uint32_t creationFlagsWord;
    ObjectDefinition* definition;
    uint16_t definitionHandle;
    uint16_t frameItemIndex;
};

// An object instance.
struct ObjectRecord {
    ObjectHeader header;
    ObjectExtendedHeader extended; // only with flags 0x10, 0x20 or 0x200
};

// ObjectFlags.
enum : uint32_t {
    kObjectBackground = 0x2,
    kObjectSavesBackground = 0x4,
    kObjectMovement = 0x10,
    kObjectAnimation = 0x20,
    kObjectTabStop = 0x40,        // counted in the tab-stop count; its control windows take part in Tab focus
    kObjectTabStopCounted = 0x80,
    kObjectValues = 0x100,
    kObjectSprite = 0x200,
    kObjectOwnBackground = 0x400, // erases and saves its background by its own routines
    kObjectKeepsWindowPlace = 0x800,
    kObjectQuickDisplay = 0x1000,
    kObjectNeverDestroyed = 0x2000,
    kObjectNeedsCollisions = 0x4000,  // collision tests run for it; never deactivated
    kObjectKeepCollisions = 0x8000,   // the bit above stays as stored
    kObjectNotCreatedAtStart = 0x20000,
    kObjectExtendedHeader = 0x230,
};
// ObjectFlags2.
enum : uint16_t {
    kObject2Disappearing = 0x1,
    kObject2TriggerForm = 0x2,      // the extension condition is tested in the trigger form
    kObject2HasSprite = 0x4,
    kObject2FadingIn = 0x8,
    kObject2FadingOut = 0x10,
    kObject2OwnerDrawn = 0x20,
    kObject2TextHidden = 0x2000,
    kObject2FloatResult = 0x4000,   // the extension expression's result is a float's bits
    kObject2StringResult = 0x8000,  // ... a string pointer
};
// SpriteStateWord.
enum : uint16_t {
    kSpriteStateHidden = 0x1,
    kSpriteStateStatic = 0x2,
    kSpriteStateDeactivated = 0x4,
    kSpriteStateResample = 0x8,
    kSpriteStateAntialias = 0x10,
    kSpriteStateShown = 0x20,
    kSpriteStateOwnsEffect = 0x40,
};
// Creation flags.
enum : uint16_t {
    kCreateNoMovement = 0x1,
    kCreateHidden = 0x2,
};

// The per-type data of text objects (type 3; a question keeps only the
// display size at the same places). The stored form is 80 bytes with the own
// text at 60 (written as 0); in memory the pointer is pointer-sized, so the
// reserved run at 40 is 4 bytes shorter and the fields after it sit 4 bytes
// lower. It fits the 80 bytes the record gives types 3 to 7 and 9.
struct TextBlock {
    uint8_t reserved0[2];
    uint16_t reserved2;           // 0
    uint32_t reserved4;
    int32_t shownParagraph;       // -1: the object's own text
    int32_t paragraphCount;       // from the definition
    uint8_t reserved16[16];
    int32_t displayWidth;
    int32_t displayHeight;
    uint8_t reserved40[14];
    uint8_t creationFlags;        // kTextCreatedAsItem
    uint8_t needsMeasuring;
    char16_t* ownText;            // owned, terminated; null: none
    int32_t ownTextSize;          // bytes of the own text's buffer
    uint32_t ownFont;             // font bank handle (one reference); 0: paragraph 0's font
    uint32_t colour;              // COLORREF
    uint8_t reserved76[4];
};
static_assert(sizeof(TextBlock) == 80, "the type data the record gives types 3 to 7 and 9");
// TextBlock::creationFlags: created as an item placed in the frame.
inline constexpr uint8_t kTextCreatedAsItem = 0x4;

// The per-type data of sub-application objects (type 9). The stored form is
// 80 bytes with the child at 4 (written as 0, never read back); in memory the
// child is pointer-sized, so the fields after it sit 8 bytes higher (the
// reserved run at 40 is shorter by as much).
struct SubApplicationBlock {
    uint8_t reserved0[2];
    uint16_t reserved2;           // 0 at creation
    ApplicationRecord* child;     // null: none runs
    int32_t previousFrame;        // the child's frame number seen before the last handle call
    int32_t currentFrame;         // the child's current frame number (from 0)
    uint8_t reserved16[16];
    int32_t displayWidth;
    int32_t displayHeight;
    uint8_t reserved40[32];
};
static_assert(sizeof(SubApplicationBlock) == 80, "the type data the record gives types 3 to 7 and 9");

// The per-type data of score (type 5), lives (6) and counter (7) objects:
// 80 bytes, the same in memory as in the position file (written field by
// field there). Integer values are held as the bitwise complement of their
// value; doubles plain.
struct CounterBlock {
    int16_t player;               // 1 to 4 (score and lives); 0 counters
    uint16_t reserved2;           // 0
    uint32_t reserved4;
    int32_t minimum;              // integer limits
    int32_t maximum;
    ValueRecord value;            // kValueInteger (complemented) or kValueDouble
    int32_t displayWidth;         // frame of bars and text
    int32_t displayHeight;
    double minimumDouble;         // double limits
    double maximumDouble;
    int16_t shown;                // kind 4: the image index; kinds 2 and 3: the bar's length; -1 unmeasured
    uint8_t reserved58[10];
    uint32_t ownFont;             // font bank handle (one reference); 0: the definition's font
    uint32_t colour1;             // COLORREF: text, bar or first gradient colour
    uint32_t colour2;             // second gradient colour
};
static_assert(sizeof(CounterBlock) == 80, "the type data the record gives types 3 to 7 and 9");
static_assert(offsetof(CounterBlock, value) == 16 && offsetof(CounterBlock, displayWidth) == 32 &&
              offsetof(CounterBlock, minimumDouble) == 40 && offsetof(CounterBlock, shown) == 56 &&
              offsetof(CounterBlock, ownFont) == 68 && offsetof(CounterBlock, colour2) == 76);

inline ObjectHeader* HeaderOf(ObjectRecord* object) { return reinterpret_cast<ObjectHeader*>(object); }
inline ObjectRecord* RecordOf(ObjectHeader* header) { return reinterpret_cast<ObjectRecord*>(header); }
// The blocks of an object, null when it has none.
inline ObjectExtendedHeader* ExtendedOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectExtendedHeader) ? &object->extended : nullptr;
}
inline MovementBlock* MovementBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectMovement)
               ? reinterpret_cast<MovementBlock*>(reinterpret_cast<char*>(object) + sizeof(ObjectRecord))
               : nullptr;
}
inline AnimationBlock* AnimationBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectAnimation)
               ? reinterpret_cast<AnimationBlock*>(reinterpret_cast<char*>(object) + object->extended.animationOffset)
               : nullptr;
}
inline SpriteBlock* SpriteBlockOf(ObjectRecord* object) {
    return object && (object->header.flags & kObjectSprite)
               ? reinterpret_cast<SpriteBlock*>(reinterpret_cast<char*>(object) + object->extended.spriteOffset)
               : nullptr;
}
inline AlterableValuesBlock* ValuesBlockOf(ObjectRecord* object) {
    return object && object->header.valuesOffset
               ? reinterpret_cast<AlterableValuesBlock*>(reinterpret_cast<char*>(object) + object->header.valuesOffset)
               : nullptr;
}
// The type data of a text or question object, null for other types.
inline TextBlock* TextBlockOf(ObjectRecord* object) {
    return object && (object->header.type == kObjectText || object->header.type == kObjectQuestion) &&
                   object->header.typeDataOffset
               ? reinterpret_cast<TextBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}
// The type data of a score, lives or counter object, null for other types.
inline CounterBlock* CounterBlockOf(ObjectRecord* object) {
    return object &&
                   (object->header.type == kObjectScore || object->header.type == kObjectLives ||
                    object->header.type == kObjectCounter) &&
                   object->header.typeDataOffset
               ? reinterpret_cast<CounterBlock*>(reinterpret_cast<char*>(object) + object->header.typeDataOffset)
               : nullptr;
}
inline Sprite* SpriteOf(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    return e ? e->sprite : nullptr;
}

} // namespace quillrun
