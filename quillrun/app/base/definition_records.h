// The object definitions and the event program with the frame's event tables,
// as the player and its modules share them.
#pragma once

#include "quillrun/app/base/app_records.h"

namespace quillrun {

class MovementDefinitionObject;

// ============================================================================
// Object definitions: the definition record, its load flags and the common
// part of definition data
// ============================================================================

// One object definition of the application, allocated when the list is read.
struct ObjectDefinition {
    // The stored 16-byte header (chunk 0x4444).
    uint16_t handle;
    uint16_t type;                // ObjectType
    uint16_t flags;               // kDefinitionMediaOnDemand, 0x40 (objects)
    uint16_t reserved;
    uint32_t inkEffect;           // low 16 bits: the effect code; 13 = effect object
    uint32_t inkParameter;
    char16_t* name;               // owned (chunk 0x4445)
    uint8_t* data;                // the data chunk's body, null while unloaded (owned)
    uint32_t dataSize;
    uint32_t dataChunkAt;         // file position of the data chunk's header (0x4446); 0: none
    uint32_t loadFlags;           // kDefinitionLoad*
    uint16_t frameWord;           // cleared at each frame load
    uint16_t useCount;            // items of the current frame that use it
    // Effect parameters (chunk 0x4448): u32 effect index, u32 count, count u32
    // values (an image value holds its stored number in both halves). Owned.
    uint8_t* effectParameters;
    uint32_t effectParametersSize;
    CEffectEx* effect;            // owned
    // Type-14 movements: the movement module's definition object of each
    // entry of the movements block (null for other movements and where the
    // module or its object is missing), kept beside the data while it is
    // loaded; the slot at byte 12 of the movement data is not written. Owned.
    MovementDefinitionObject** movementObjects;
    uint32_t movementCount;
};

enum : uint16_t {
    kDefinitionMediaOnDemand = 0x1,   // definition flags: media loaded only when an object needs them
    kDefinitionKeepsFrameMedia = 0x40,
};

enum : uint32_t {
    kDefinitionLoaded = 0x1,
    kDefinitionMediaLoaded = 0x2,
    kDefinitionNeeded = 0x4,
    kDefinitionUnneeded = 0x8,
    kDefinitionUsed = 0x10,
    kDefinitionReloadEachFrame = 0x20,
    kDefinitionLoadMediaWithFrame = 0x40,
};

// Object types read by the definition code.
enum : uint16_t {
    kObjectQuickBackdrop = 0,
    kObjectBackdrop = 1,
    kObjectActive = 2,
    kObjectText = 3,
    kObjectQuestion = 4,
    kObjectScore = 5,
    kObjectLives = 6,
    kObjectCounter = 7,
    kObjectSubApplication = 9,
};

// Definition data of types 2 and above, after loading: the byte offsets of
// the common part's words.
enum : uint32_t {
    kDefMovementsOffset = 4,      // u16
    kDefAnimationsOffset = 6,     // u16
    kDefCounterLimitsOffset = 10, // u16: counters' CounterLimitsData
    kDefTypeDataOffset = 12,      // u16
    kDefZeroWord = 14,            // u16 (0 after loading)
    kDefDataFlags = 16,           // u32
    kDefQualifiers = 20,          // 8 s16: the qualifiers it carries, negative none
    kDefEditDataOffset = 36,      // u16
    kDefAlterableValues = 38,     // u16: offset of the alterable values list
    kDefAlterableStrings = 40,    // u16: offset of the alterable strings list
    kDefObstacleWord = 42,        // u16: bits 4-5 obstacle type (data flag 0x2)
    kDefAppearing = 54,           // u32: TransitionDefinition offset, 0 none
    kDefDisappearing = 58,        // u32
    kDefCommonSize = 62,
};
inline constexpr uint32_t kDefDataFlagsDisplayModule = 0x1000;
inline constexpr uint32_t kDefDataFlagsObstacle = 0x2;

// Frame flag: media are loaded on demand (when an object is made).
inline constexpr uint32_t kFrameMediaOnDemand = 0x400;

// ============================================================================
// Event program and the frame's event tables
// ============================================================================
//
// The event program is kept as its stored bytes (the engine writes into it);
// the tables below are built from it at each frame start. Offsets into the
// program and into the list buffer are byte offsets.

// One entry of the frame's qualifier table: the qualifier's number (bit 15
// set) and object type as stored, and the position of its member list in the
// run header's qualifier lists (filled at frame start).
struct EventQualifier {
    uint16_t number;
    uint16_t type;
    uint16_t listOffset;
};
static_assert(sizeof(EventQualifier) == 6);

// One member of a qualifier's list: the object info's number and its index in
// the object-info list. A list ends with {-1, -1}; an item, token or
// parameter names the list by its first member's position with bit 15 set.
struct QualifierMember {
    int16_t objectInfo;
    int16_t index;
};

// The event engine's record of one qualifier list: where the objects of the
// list's object infos stand in the current action's iteration. One per list,
// in list order, made when the frame's event tables are built.
struct QualifierRecord {
    int16_t currentObject;        // the object the action iteration is at; -1: none
    int16_t nextObject;           // the one it goes to next; -1: none
    int32_t memberPosition;       // the member of the current object
    uint8_t iterator;             // kIterate*: how the action iteration advances
    int32_t actionStamp;          // the action counter when an action last started on it
    int32_t loopStamp;            // the loop counter at its last step
    uint8_t moreObjects;          // the action iteration has further objects
    uint8_t touched;              // a member's selection was made by the current event
    int32_t listPosition;         // its first member's position in the qualifier lists
    const QualifierMember* members; // ended by a negative object-info number
};

// A trigger list in the list buffer: pairs of byte offsets in the program,
// ended by a group offset of -1.
struct EventListPair {
    int32_t group;
    int32_t condition;
};

// One named loop of the run header: its name, its place in the table, and the
// groups whose loop condition names it with a constant string.
struct NamedLoopGroup {
    int32_t group;                // byte offset of the group in the program
    int32_t hasOr;                // 1: the group holds an OR marker
};
struct NamedLoop {
    char16_t* name;               // owned
    int32_t position;             // its index in the table
    NamedLoopGroup* groups;       // owned
    int32_t groupCount;
    int32_t groupCapacity;
    uint16_t flags;               // kNamedLoopStop: a stop was asked for
    int32_t index;                // the running index (a fast loop's)
};
inline constexpr uint16_t kNamedLoopStop = 0x1;
// A per-object loop record (quillrun/events/object_loops.h).
struct ObjectLoop;
struct NamedLoopTable {
    NamedLoop* entries;           // owned
    int32_t count;
    int32_t capacity;
};

// Event flags of an object info (ObjectInfoRecord::eventFlags), set from the
// conditions that name it.
enum : uint16_t {
    kEventFlagCollisions = 0x80,      // tested against other objects
    kEventFlagOverlap = 0x100,        // overlap and collision conditions
    kEventFlagBackground = 0x200,     // background-collision conditions
    kEventFlagArea = 0x400,           // leaves or enters the play area
    kEventFlagBoxOnly = 0x1000,       // collisions between boxes
};

// The program's system types: -7 to -1, stored before the object types.
inline constexpr int kSystemTypeCount = 7;
// Condition counts of the program header: types -7 to 9.
inline constexpr int kEventHeaderTypeCount = 17;
// Entries of an object info's block beyond its type's own conditions.
inline constexpr int kCommonConditionEntries = 81;

} // namespace quillrun
