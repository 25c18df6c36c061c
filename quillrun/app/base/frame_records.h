// The frame and its layers, items and object infos, as the player and its
// modules share them.
#pragma once

#include "quillrun/app/base/definition_records.h"

namespace quillrun {

// ============================================================================
// Frame, run header, object header and the run header's service table
// ============================================================================

struct ObjectRecord;
struct ObjectHeader;
class CTransition;
struct TransitionRecord;
struct TransitionModuleRecord;

// A frame's object definition as the run reads it (the definition reader
// fills the table of the frame in FrameRecord::definitions).
struct FrameDefinition {
    int16_t handle;               // its number in the application's table
    int16_t type;                 // ObjectType
    uint32_t definitionFlags;     // kDefinition*
    uint32_t objectFlags;         // the object-info flags (kObjectInfo*)
    const char16_t* name;
    int16_t qualifiers[8];        // -1: none
    int16_t sharedDefinition;     // text and question objects: whose values they share; -1: none
    uint8_t mousePlayers;         // bit n: a movement of player n is the mouse movement
    uint8_t usedByFrame;          // set by MarkFrameObjectDefinitions
    void* animations;             // unused: the frame start prepares the definition's own table
};

enum : uint32_t {
    kDefinitionGlobal = 0x4,
    kDefinitionCreateBeforeFadeIn = 0x8,   // extension objects made before the fade-in
    kDefinitionCreateAtStart = 0x1,
    kDefinitionNotCreated = 0x20000,
};
enum : uint32_t {
    kObjectInfoAlterableValues = 0x100,
};

// Frame records: the frame loader, the frame start and exit, the frame surface.

// Frame flags: the fourth word of the frame header (chunk 0x3334).
enum : uint32_t {
    kFrameShowName = 0x1,          // the frame name goes into the window title
    kFrameMaximise = 0x2,          // the main window may be shown maximised at frame start
    kFrameKeepLastImage = 0x4,     // the frame starts from the previous frame's last image
    kFrameMasksOutside = 0x20,     // background masks reach outside the frame
    kFrameFitScreen = 0x100,       // the frame takes the screen's size
    kFrameNoSurface = 0x800,       // no frame surface of its own (a full-screen first frame)
    kFrameOwnGlobals = 0x1000,     // shares no global values with a parent application
    kFrameMarkBackdrops = 0x10000, // backdrop definitions of the frame are marked 0x40
    kFrameRefused = 0x40000,       // the frame is refused
    kFrameKeepBorders = 0x80000,   // the frame surface is not cleared under the intermediate surface
};

// Bits of the first word of the options block (chunk 0x2245) read by the frame surface.
enum : uint32_t {
    kOptionsForceIntermediate = 0x2, // always draw through the intermediate surface
    kOptionsSmoothStretch = 0x4,     // smooth the stretched copy of the intermediate surface
};

// A sub-application's creation flags read by the frame surface and the frame loader.
enum : uint32_t {
    kCreationStretch = 0x10,         // stretched to its object's size
    kCreationOwnWindow = 0x20,       // shown in a window of its own
    kCreationClip = 0x10000,         // its top-left part, limited to its object's size
};

// The 20 bytes that chunk 0x3341 stores for each layer.
struct LayerValues {
    uint32_t flags;                // bit 7 goes to the sprites' layer-effect flags
    float xCoefficient;
    float yCoefficient;
    uint32_t backdropCount;        // backdrop items of the layer
    uint32_t firstItem;            // index of its first item in the item array
};

// One backdrop drawn into a layer (the objects area makes and fills them;
// what the frame's release reads stands first).
struct BackdropEntry {
    Sprite* sprites[4];            // the sprite and its wrapped copies
    void* collisionZone;           // removed through Objects().RemoveCollisionZone
    uint32_t inkEffect;            // low 12 bits 13: inkParameter is a CEffectEx
    uintptr_t inkParameter;
    // --- the pasted backdrop itself (background collisions) ---
    int32_t x, y;                  // frame coordinates of the top-left corner
    uint16_t image;                // image handle
    uint16_t fine;                 // non-zero: collisions use the image's mask; 0: its box
    uint16_t layer;
    uint16_t obstacle;             // ObstacleType
    uint32_t body;                 // the physics engine's body handle; 0: none
};

struct LayerZoneList;
struct BackdropGrid;

struct LayerRecord {
    char16_t* name;                // owned
    // The scrolling state: zeroed when the frame ends, kept in position files.
    int32_t xOffset, yOffset;      // moved by the layer actions; added to the layer's scroll
    int32_t pendingDx, pendingDy;  // a layer move waiting for the next rebuild
    int32_t backdropEntryCount;
    BackdropEntry* backdropEntries; // owned
    // Backdrop data kept for the layer: count, capacity, blocks (each owned).
    int32_t backdropDataCount;
    int32_t backdropDataCapacity;
    void** backdropData;
    LayerValues values;            // as stored; changed while the frame runs
    uint32_t inkEffect;
    uintptr_t inkParameter;        // or the layer's CEffectEx for ink effect 13
    HandleList savedBackgrounds;   // cSurfaceHandle* of saved backgrounds (owned)
    LayerValues storedValues;      // copied back over `values` when the layers are reset
    int32_t objectCount;           // objects made in the layer: the z-order of the next one
    // --- background collisions ---
    LayerZoneList* zones;          // ladders, window coordinates of the layer (owned; null: none)
    BackdropGrid* grid;            // candidates of the item-level tests on large frames (owned)
};

// One object placed in the frame (chunk 0x3338). Items are stored in layer order.
struct FrameItem {
    uint16_t number;
    uint16_t definition;           // handle of its object definition
    int32_t x;
    int32_t y;
    uint16_t creationReference;    // 0: placed directly in the frame
    uint16_t secondReference;
    uint16_t layer;
    uint16_t definitionType;       // filled when the frame loads
    Sprite* sprites[4];            // wrapped copies; 0 when loaded
    uint8_t created;               // the run made its object
};

// A rectangle {left, top, right, bottom}.
struct FrameRect {
    int32_t left, top, right, bottom;
};

// The largest frame size, virtual extent and scroll position: room is left
// above it for the margins summed with them in 32 bits. Files giving more are
// refused.
inline constexpr int32_t kFrameSizeLimit = 0x7FFFF000;

constexpr bool FrameSizeFits(int32_t size) { return size >= 0 && size <= kFrameSizeLimit; }
constexpr bool FramePlaceFits(int32_t place) { return place >= -kFrameSizeLimit && place <= kFrameSizeLimit; }
// One axis of a virtual rectangle: both ends within the limit of 0, and an
// extent of -1 (unlimited) to the limit, or a high end of -1 (unlimited).
constexpr bool VirtualAxisFits(int32_t low, int32_t high) {
    const int64_t extent = int64_t{high} - low;
    return FramePlaceFits(low) && FramePlaceFits(high) && (high == -1 || (extent >= -1 && extent <= kFrameSizeLimit));
}
constexpr bool VirtualRectFits(const FrameRect& r) {
    return VirtualAxisFits(r.left, r.right) && VirtualAxisFits(r.top, r.bottom);
}

// One loaded frame: made zero-filled by ReadFrame, freed by FreeFrame.
struct FrameRecord {
    RunHeader* runHeader;         // read by modules
    // The frame header (chunk 0x3334).
    int32_t width;
    int32_t height;
    uint32_t background;          // COLORREF
    uint32_t flags;               // kFrame*
    char16_t* name;               // owned (chunk 0x3335)
    uint8_t* palette;             // owned copy of chunk 0x3337: {u16 version, u16 count, 256 x {r, g, b, flags}}
    // Run words: cleared at frame start, saved in position files.
    int32_t scrollX;
    int32_t scrollY;
    int32_t backgroundScrollX;    // where the picture on the logical screen was drawn for
    int32_t backgroundScrollY;
    int32_t layerCount;
    LayerRecord* layers;          // owned
    FrameRect virtualRect;        // chunk 0x3342
    int32_t itemCount;
    int32_t itemNumberLimit;      // highest item number + 1
    uint16_t* itemMap;            // item number -> index (owned)
    FrameItem* items;             // itemCount + 1 entries, the last zeroed (owned)
    uint8_t* paletteRemap;        // 256 bytes (a 256-colour sub-application on a 256-colour screen)
    PaletteRecord* sharedPalette; // one reference (a 256-colour sub-application otherwise)
    uint8_t* fadeIn;              // owned TransitionDefinition blocks (chunks 0x333b, 0x333c)
    uint32_t fadeInSize;
    uint8_t* fadeOut;
    uint32_t fadeOutSize;
    uint8_t* eventProgram;        // event groups, ended by a group of size 0 (the event program reader's)
    int32_t visibleWidth;
    int32_t visibleHeight;
    char16_t* frameString;        // owned (chunk 0x3343)
    uint16_t value16;             // chunk 0x3344; 0xFFFF when absent
    uint32_t value32;             // chunk 0x3347
    uint8_t* layerEffects;        // owned block of chunk 0x3345
    uint32_t layerEffectsSize;
    uint8_t* frameEffect;         // owned block of chunk 0x3349
    uint32_t frameEffectSize;
    CEffectEx* effect;            // the frame effect's object (ink effect 13)
    uint8_t alwaysIntermediate;   // always draw through the intermediate surface
    cSurfaceHandle* intermediateSurface;
    HandleList subApplications;   // ObjectRecord* of sub-applications drawn into this frame
    // Frame start and exit.
    cSurfaceHandle* surface;      // the frame surface: the frame window's logical screen
    int16_t endCode;              // FrameEndCode
    int32_t endTarget;
    int32_t storedWidth;          // the stored size of a frame fitted to the screen
    int32_t storedHeight;
    // The running frame fade: the transition object and its two images.
    CTransition* transition;
    cSurfaceHandle* fadeOldImage;
    cSurfaceHandle* fadeNewImage;
    uint32_t fadeSteppedAt;       // the fade's last step (its steps keep the display's pace)
    uint8_t fadeStepped;          // the fade has made a step
    uint8_t fadeHoldsChildren;    // the frame window's children wait for the fade-in's first step
    // What the run reads of the frame's definitions and events (their readers fill it).
    int16_t randomSeed;           // -1: from the clock (what the frame reader gives)
    uint8_t playerCount;          // 1 to 4 (the frame reader gives 1)
    int32_t maximumObjectCount;
    int32_t objectInfoCount;
    int32_t definitionCount;
    FrameDefinition* definitions;
    uint32_t eventProgramSize;    // bytes of groups and end mark
    uint8_t* layerRedraw;         // one byte per layer: redraw at start
    // The run's own.
    int32_t largestDefinitionCount;
    uint32_t keptFrameClock;      // the frame clock as the first pass before a fade-in ended
    int32_t keptFrameOffset;      // the pacing's offset then: see FinishFrameStart
    int32_t counters[4];          // cleared when the frame restarts in place
    uint8_t hasRunHeader;
    // The file an input recording of the frame (kFrameRecordInput) is saved
    // to (owned); null: the recording is kept in memory only.
    char16_t* recordingName;
    // --- event program and tables (the event program reader's) ---
    uint32_t eventProgramCapacity;   // bytes of the program buffer
    uint16_t eventHeaderValue;       // the program header's value word
    uint16_t eventConditionCounts[kEventHeaderTypeCount]; // types -7 to 9
    EventQualifier* eventQualifiers; // owned
    int32_t eventQualifierCount;
    uint32_t obstacleEventFlags;     // 0x1 obstacle, 0x2 platform tests in the program
    QualifierMember* qualifierLists; // owned: every qualifier's members
    int32_t qualifierListsSize;      // entries
    QualifierRecord* qualifierRecords; // owned: one per qualifier list, in list order
    int32_t qualifierRecordCount;
    int16_t* collisionLists;         // owned: object-info numbers, each list ended by -1
    int32_t collisionListsSize;      // entries
    uint32_t* conditionTable;        // owned: the entry table of list offsets (0: none)
    int32_t conditionTableSize;      // entries
    uint8_t* eventLists;             // owned: the main list, then every trigger list
    uint32_t eventListsSize;         // bytes
    uint8_t eventTablesBuilt;
};


enum : uint32_t {
    kFrameRecordInput = 0x4000,   // record the players' input to the frame's file
};

// Entries of the object list.
struct ObjectListEntry {
    ObjectRecord* object;         // null: a free entry
    void (*tick)(ObjectRecord* object);
};

// The object-info record of one definition of the running frame (the event
// engine reads it).
struct ObjectInfoRecord {
    int16_t definition;           // -1: unused
    int16_t type;
    char16_t name[24];            // at most 23 characters
    int16_t firstInstance;        // 0x8000: none
    int16_t instanceCount;
    int16_t qualifiers[8];
    int16_t sharedDefinition;
    uint32_t flags;               // the definition's object-info flags
    int16_t pushedEvents;
    // --- filled at frame start from the event program ---
    uint16_t eventFlags;          // kEventFlag*, and the partner qualifiers
    uint32_t conditionTable;      // byte offset of its block in the entry table; -1: none
    uint32_t movementEventWord;   // handed to its moving objects' movements
    int32_t collisionList;        // position of its list in the collision lists; -1: none
    // --- what its objects take at creation (the frame start fills it) ---
    int16_t firstFrameItem;       // index of its first frame item; -1: none
    uint16_t spriteOptions;       // kSpriteOption*
    uint32_t inkEffect;           // the definition's ink word
    uintptr_t inkParameter;
    uint32_t backgroundColour;    // erases its sprites with kSpriteOptionFill
    // --- the event engine's selection and action iteration ---
    int16_t selectionHead;        // first selected object; -1: none
    uint8_t moreObjects;          // the action iteration has further objects
    uint8_t iterator;             // kIterate*: how the action iteration advances
    int32_t actionStamp;          // the action counter when an action last started on it
    int32_t loopStamp;            // the loop counter at its last step
    int32_t currentObject;        // the object the action iteration is at; -1: none
    int32_t nextObject;           // the one it goes to next; -1: none
    int32_t selectionStamp;       // the event counter when its selection was made
    int32_t selectedCount;
    int32_t orStamp;              // the OR counter when an OR branch last touched it
    // Where the actions' walks along its selection end: its last selected
    // object when the current run of actions first walked it (objects the
    // actions then add to the selection are not walked); -1: none.
    int32_t walkEndStamp;         // the action counter when walkEnd was taken
    int32_t walkEnd;
};
// ObjectInfoRecord::iterator.
enum : uint8_t {
    kIterateNone = 0,
    kIterateSameObject = 1,
    kIterateSelection = 2,
    kIterateAllObjects = 3,
};
// Sprite options of an object info.
enum : uint16_t {
    kSpriteOptionNoSave = 0x1,    // its sprites do not save their background
    kSpriteOptionFill = 0x2,      // ... and are erased with the background colour
    kSpriteOptionBoxOnly = 0x4,   // its sprites collide by their box
};
// ObjectInfoRecord::flags bit of object infos whose objects move.
inline constexpr uint32_t kObjectInfoMoving = 0x10;

// What a module gives for the physics engine's first tick: its object
// records carry these named routines (null: none).
struct PhysicsHooks {
    void (*engineFirstTick)(ObjectRecord* engine);                      // the engine object itself
    void (*jointFirstTick)(ObjectRecord* object);                       // joints, ropes, particles
    void (*emitterFirstTick)(ObjectRecord* object);                     // emitters and fans
    void (*addActiveObject)(ObjectRecord* engine, ObjectRecord* object);// hand an active object over
};

// The operations of a movement module's per-object instance that the run
// calls at a frame's first tick.
struct MovementInstanceOps {
    void (*attachToEngine)(ObjectRecord* object);                       // operation 31
    void (*engineReady)(ObjectRecord* object);                          // operation 32
};

// One alterable value (16 bytes in the stored form).
struct AlterableValue {
    int32_t type;                 // 0 integer, 2 double
    union {
        int32_t integer;
        double real;
    };
};
inline constexpr int kAlterableStrings = 10;
struct AlterableValues {
    int32_t count;
    uint32_t flags;
    AlterableValue* values;       // count entries
    char16_t* strings[kAlterableStrings];  // null: empty
};

} // namespace quillrun
