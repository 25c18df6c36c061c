// The run header and what it holds that modules share: the layers' zones,
// the backdrop grid and the table of the run header's service words.
#pragma once

#include "quillrun/app/base/object_records.h"

namespace quillrun {

struct CollisionKeySlot;

// ============================================================================
// Background collisions (the layers' zones and the backdrop grid) and the run
// header
// ============================================================================

// A ladder zone: x1 <= x2, y1 <= y2, window coordinates of its layer.
struct LayerZone {
    int32_t x1, y1, x2, y2;
};
struct LayerZoneList {
    int32_t capacity;
    int32_t count;
    LayerZone* zones;             // owned
};

// The candidates of one 512-pixel cell (null items: none yet): a backdrop
// item's frame-item index, or ~k for the grid's object k.
struct BackdropGridCell {
    int32_t count;
    int32_t capacity;
    int32_t* items;               // owned
};
// A frame item of a background object, filed where its object stands now:
// the object it was last found as and the cells it is filed in.
struct BackdropGridObject {
    int32_t item;                 // frame-item index
    int32_t slot;                 // the object's number + 1; 0: no object
    uint16_t creationId;          // the object's, to tell another in its slot
    int32_t i0, i1, j0, j1;       // the cells filed in; i0 > i1: none
};
// A layer's grid: (columns x rows) cells, border cells included, in the
// layer's coordinates (window coordinates plus the layer's scroll).
struct BackdropGrid {
    int32_t columns;              // frame cells across + 2
    int32_t rows;
    BackdropGridCell* cells;      // owned; cell (i, j) is cells[i + columns * j]
    int32_t objectCount;
    BackdropGridObject* objects;  // owned
};

// The routines that extension and movement modules call, in the order of the
// run header's service words (215 to 255). A word without a routine is null.
struct RunHeaderServiceTable {
    intptr_t (*SetObjectRoutine)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);             // 215
    intptr_t (*RaiseModuleCondition)(void* object, intptr_t n, intptr_t parameter);                      // 216
    intptr_t (*QueueModuleCondition)(void* object, intptr_t n, intptr_t parameter);                      // 217
    void* (*ServiceAllocString)(intptr_t ignored1, intptr_t ignored2, intptr_t size);                    // 218
    intptr_t (*GetFirstExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);        // 219
    intptr_t (*GetNextExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);         // 220
    intptr_t (*QueueModuleConditionWithId)(void* object, intptr_t n, intptr_t parameter);                // 221
    intptr_t (*ServicePause)(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);                   // 222
    intptr_t (*ServiceResume)(intptr_t ignored1, intptr_t ignored2, intptr_t ignored3);                  // 223
    intptr_t (*RequestBackgroundRedraw)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);     // 224
    intptr_t (*ServiceGetApplicationPath)(ObjectRecord* object, intptr_t part, void* text);              // 225
    intptr_t (*ServiceSubclassObjectWindows)(ObjectRecord* object, intptr_t index, intptr_t filter);     // 226
    intptr_t (*ServiceCallObjectRoutine)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);    // 227
    intptr_t (*PushObjectEvent)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);             // 228
    void* (*ServiceAllocTempString)(intptr_t ignored1, intptr_t size, intptr_t ignored2);                // 229
    intptr_t (*RunProgramCallback)(intptr_t ignored, intptr_t ignored2, const void* request);            // 230
    void* word231;                                                                                        // 231
    intptr_t (*GetNextRoutineParameter)(void* object, intptr_t wantedType, intptr_t ignored);            // 232
    void* word233;                                                                                        // 233
    intptr_t (*GetComparedValueAsFloat)(intptr_t ignored, intptr_t which, intptr_t ignored2);            // 234
    intptr_t (*RunServiceReturnZero235)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);         // 235
    intptr_t (*RunServiceReturnZero236)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);         // 236
    intptr_t (*MovementRequestService)(ObjectRecord* object, intptr_t code, intptr_t argument);          // 237
    intptr_t (*SetObjectPositionService)(ObjectRecord* object, intptr_t x, intptr_t y);                  // 238
    intptr_t (*CreateRoutineTablesObject)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);       // 239
    intptr_t (*RaiseModuleConditionByNumber)(void* object, intptr_t n, intptr_t parameterPair);          // 240
    intptr_t (*RandomBelow)(ObjectRecord* ignored, intptr_t n, intptr_t ignored2);                       // 241
    intptr_t (*SelectObjectService)(intptr_t ignored, intptr_t ignored2, void* object);                  // 242
    intptr_t (*EvaluateNextParameter)(void* object);                                                     // 243
    void* word244;                                                                                        // 244
    void* word245;                                                                                        // 245
    void* word246;                                                                                        // 246
    intptr_t (*SetAnimationService)(ObjectRecord* object, intptr_t value);                               // 247
    intptr_t (*RandomDirectionService)(ObjectRecord* ignored, intptr_t directionMask);                   // 248
    intptr_t (*MoveByCurrentSpeed)(ObjectRecord* object);                                                // 249
    intptr_t (*FindFreePositionService)(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        intptr_t option1, intptr_t option2, int32_t* xOut, int32_t* yOut); // 250
    intptr_t (*TestObjectCollisionsService)(void* object);                                               // 251
    intptr_t (*TestObstacleAt)(ObjectRecord* object, int32_t x, int32_t y, intptr_t option1, intptr_t option2,
                               intptr_t flag);                                                           // 252
    intptr_t (*GetPlayerInputBits)(ObjectRecord* object, intptr_t player);                               // 253
    intptr_t (*TestRectAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a,
                                                 intptr_t b, intptr_t c, intptr_t d);                    // 254
    intptr_t (*TestMaskAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a,
                                                 intptr_t b);                                            // 255
};
// What service word 239 answers: a block of the C heap that the caller frees
// with free, holding the engine's four dispatch tables (each indexed by object
// type + 7, types -7 to 127).
struct RoutineTablesRecord {
    void* const* triggerConditions;
    void* const* polledConditions;
    void* const* actions;
    void* const* expressions;
};

inline constexpr int kFirstServiceWord = 215;
inline constexpr int kServiceWordCount = 41;
static_assert(sizeof(RunHeaderServiceTable) == kServiceWordCount * sizeof(void*));

// One point.
struct RunPoint {
    int32_t x, y;
};
// A rectangle {left, top, right, bottom}.
struct RunRect {
    int32_t left, top, right, bottom;
};

inline constexpr int kTickRingSize = 10;

// The run-time state of the running frame: one per running frame, made
// zero-filled by CreateRunHeader and freed by ReleaseRunHeader. Modules reach
// it through the object records and read `application`, `services` and
// `serviceTable`.
struct RunHeader {
    // --- links ---
    WindowContext* frameWindowRecord;
    WindowContext* mainWindowRecord;
    AppContext* libraryContext;
    plat::WindowTag* frameWindow;
    ApplicationRecord* application;  // the owner (read by modules)
    FrameRecord* frame;
    plat::WindowTag* topParentWindow;
    void* extensionTypes;
    // --- run flags (kRun*) ---
    uint16_t runFlags;
    // --- players ---
    uint8_t playerCount;
    uint8_t mousePlayers;            // bit n: player n uses the mouse
    uint8_t playerInputs[4];         // bits 0 up, 1 down, 2 left, 3 right, 4-7 fire 1-4
    uint8_t previousInputs[4];
    uint8_t changedInputs[4];
    uint32_t playerCountMask;
    uint32_t inputMask;              // actions may change it; -1 at start
    uint8_t mouseFire;               // 0x10 left, 0x20 right
    // --- end code ---
    int16_t endCode;                 // FrameEndCode
    int16_t companionValue;          // answered by a tick without end code
    int32_t endTarget;
    // --- objects ---
    int32_t objectCount;
    int32_t objectCapacity;
    ObjectListEntry* objectList;
    ObjectListEntry* currentEntry;
    int16_t countAdjustment;
    uint32_t* changedBits;           // one bit per object slot
    int32_t changedBitsSize;         // bytes
    ObjectInfoRecord* objectInfos;
    int32_t objectInfoCount;
    // --- event tables (the event engine's) ---
    void* eventProgram;
    void* mainList;
    uint8_t deferredEventsPending;   // nodes wait in the deferred queue
    struct DeferredEvent* deferredEvents;     // the deferred queue: first node (the event engine's)
    struct DeferredEvent* deferredEventsTail; // its last node
    uint32_t currentEventCode;
    int32_t currentPlayer;
    intptr_t currentValue;
    intptr_t currentParameter;
    uint8_t firstTickDone;
    ObjectRecord* firstTickObject;   // the physics engine object, when one is found
    int32_t engineCursors[4];        // -1 at frame start
    ValueRecord* eventRecords;       // the evaluator's value stack: one record per level (256)
    // --- clocks ---
    int32_t lastElapsed;             // elapsed-frame count seen by the pacing
    int32_t tickCounter;             // frame number
    int32_t tickOffset;              // ticks the elapsed count does not hold (a loaded counter's lead)
    uint32_t frameClock;             // ms since the frame started, pauses excluded
    uint32_t clockBase;              // frame start time plus paused time
    int32_t tickDelta;
    int64_t deltaTotal;
    double timeFactor;
    int32_t tickRing[kTickRingSize];
    int32_t tickRingIndex;
    int32_t ticksToRun;
    int32_t catchUpTarget;
    int32_t passCounter;
    double timeBase;                 // frames per second of the frame
    int32_t resumeTick;              // the tick counter when a joystick button resumed the run
    // --- pause ---
    int32_t pauseDepth;
    uint32_t pauseStart;
    int32_t pauseFrameOffset;
    int32_t pauseKey;                // -1: a joystick button resumes
    uint8_t joystickReleased;
    // --- the music last started by a speaker action ---
    int32_t musicHandle;             // its bank handle; -1: a file
    uint32_t musicFlags;             // its play flags, without the file-name flag
    int32_t musicLoops;              // its loop count
    // --- mouse and cursor ---
    RunPoint mouse;                  // frame coordinates
    RunPoint mouseClient;            // client coordinates of the frame window
    RunPoint savedCursor;            // screen
    RunPoint cursorReference;        // screen: where the cursor is put back
    RunPoint mouseDelta;             // the cursor's move in the last tick (mouse players)
    int16_t cursorCount;
    // --- playfield ---
    int32_t frameWidth, frameHeight;
    int32_t virtualWidth, virtualHeight;
    int32_t scrollX, scrollY;
    int32_t visibleWidth, visibleHeight;
    RunRect activityArea;
    RunRect windowBorders;
    // --- input recorder ---
    int16_t recorderMode;            // 0 none, 1 record, 2 play
    InputRecording* recording;
    int16_t saveRequest;             // 8: save now
    // --- pools and buffers ---
    uint8_t* eventBuffer;            // two halves
    int32_t eventBufferHalf;         // bytes of one half
    int32_t eventBufferKb;
    uint8_t* eventBufferCurrent;
    uint8_t* eventBufferEnd;
    // The objects' collision key lists, per object slot (collision_keys.h;
    // owned, made at the first key).
    CollisionKeySlot* collisionKeySlots;
    int32_t collisionKeySlotCount;
    NamedLoopTable* namedLoops;
    uint16_t atoms[3];
    void* instance;
    RuntimeServices* services;
    plat::Palette* palette;
    int32_t screenMode;
    // --- kept by the objects ---
    uint32_t redrawRequests;         // kRedraw* bits, handled at the end of the tick
    uint16_t randomSeed;
    int32_t pushedEventsPending;
    uint32_t* pushedEventBits;       // bit n: object n
    int32_t pushedEventWords;
    void* deferredCalls;             // singly linked blocks: the first word links
    int32_t deferredCallCount;
    // --- the object list's own ---
    void* deferredCallsTail;         // the last block of deferredCalls
    uint16_t creationCounter;        // the last creation id given
    int16_t redrawChainHead;         // kRedrawChainEmpty: empty
    int16_t redrawChainTail;
    uint32_t tabStopCount;
    uint8_t firstDisplayDone;        // the frame's first display update is over
    ObjectRecord* collisionObject;   // the object whose collisions are being handled
    uint16_t scrollInProgress;       // non-zero while a scroll moves the objects
    int32_t pendingScrollX, pendingScrollY; // where the next background update puts the window
    // --- window-message hooks of the frame's objects (WindowProcHook) ---
    void** windowProcHooks;
    int32_t windowProcHookCount;
    intptr_t windowProcResult;       // answered for a message a hook handled with bit 0x40
    int16_t controlFilterCount;      // subclassed control windows that have a message filter
    // --- the frame's event tables (handed over at frame start) ---
    const QualifierMember* qualifierLists;
    QualifierRecord* qualifierRecords; // one per qualifier list, in list order
    int32_t qualifierRecordCount;
    const int16_t* collisionLists;
    uint32_t* conditionTable;        // the entry table: blocks of list offsets
    uint8_t* eventLists;             // the list buffer
    uint32_t* systemConditionTables[kSystemTypeCount]; // blocks of types -1 to -7
    void* timerList;                 // the list of type -4, condition -3 (null: empty)
    uint8_t eventHeaderByte;         // low byte of the program header's value
    uint8_t eventTablesMissing;      // the tables could not be built
    uint8_t computedLoopNames;       // a loop condition names its loop by an expression
    // --- movements ---
    uint16_t movementStamp;          // grows with every move; kept in the mover's block
    int32_t moveBlocked;             // 1 while every move of the tick was stopped
    // --- saved positions ---
    uint32_t positionKey;            // set by system actions; a loaded file must carry it
    int32_t lastSaveTick;            // the tick counter when a position was saved
    int32_t lastLoadTick;            // ... when a position was loaded
    char16_t* positionFileName;      // left by a system action, used once (owned)
    int32_t previousScrollX, previousScrollY; // the scroll position at the previous scroll
    int32_t scrollStepX, scrollStepY;         // the last scroll's step
    // --- the evaluator (the event engine's) ---
    int32_t expressionLevel;         // the level of the value being made
    uint8_t* expressionToken;        // the token being evaluated
    uint32_t operatorStack[256];     // per level: the head of the pending operator, 0 at the bottom
    ValueRecord parameterValues[2];  // of the extension condition or action being called
    ValueRecord overflowValue;       // answered by an evaluation that would pass the last level
    // --- the frame pass's temporary strings (blocks of the C heap) ---
    void** tempStrings;
    int32_t tempStringCapacity;
    int32_t tempStringCount;
    // --- the events being evaluated ---
    uint8_t* currentGroup;           // in the event program
    int16_t sourceId;                // a player's index, or the id a deferred event carries
    int32_t eventCounter;            // grows with every group and OR branch: the selection stamp
    int32_t orCounter;
    int16_t branchFailed;            // a condition of the current OR branch was false
    // Per-group state, cleared before each group: the type mask (bit t of the
    // 128: the object infos of type t have been reset in this group).
    int32_t groupScratch[4];
    // The walk of a condition over a selection: the object info of the current
    // object, the link that leads to it (its predecessor's) and its own link
    // (the predecessor's again after the current object is removed), the
    // member of a qualifier and the type a walk over types goes through.
    ObjectInfoRecord* conditionInfo;
    int16_t* predecessorLink;
    int16_t* currentLink;
    const QualifierMember* conditionMember;
    int16_t iteratedType;
    // The object a condition is testing while it evaluates an expression per
    // object: expressions on its object info refer to it (null: none).
    ObjectRecord* testedObject;
    int32_t actionCounter;           // grows with every run of a group's actions
    int32_t loopCounter;             // the repeat pass of those actions
    uint8_t repeatCount;             // actions that asked to run again for their next object
    uint8_t actionLoop;              // set while a group's actions run
    uint8_t strictSelection;         // an emptied selection gives an action no object
    uint8_t objectOnly;              // only the triggering object's stop and bounce actions run
    int16_t collisionOther;          // the other object of the collision being raised: its number; -1 none
    uint8_t startOfFrameRerun;       // the start-of-frame list ran before the fade-in
    uint8_t* currentAction;          // in the event program
    void (*completionRoutine)();     // runs once after the current group's actions
    // --- window messages and input (the event engine's) ---
    uint8_t handled;                 // an event took the menu command or close request
    intptr_t menuValue;              // the second word of the menu command being raised
    int32_t idleTime;                // ms since the last key or mouse input
    int16_t droppedCount;            // the files of the last drop
    char16_t* droppedNames;          // their names, each with its terminator (owned)
    int16_t droppedFlag;             // set by a drop, cleared at the end of the tick
    int16_t wheelDelta;              // of the last wheel move
    int32_t wheelTick;               // the tick counter at the last wheel move
    int32_t closeRequestTick;        // ... at the last close request
    int16_t lastClick;               // button code of the tick's click; -1: none
    ObjectRecord* clickedObject;     // the object the click being raised is on
    int16_t clickedNumber;           // its object number
    int16_t clickedObjectInfo;       // its object info (event parameter 2)
    uint8_t mouseEventsOff;          // set: the mouse counts as absent
    int32_t menuCommandTick;         // the tick counter when the last menu command came
    int32_t menuCommand;             // its identifier
    int32_t questionAnswer;          // the answer number of the last question answered (from 1)
    // --- timed events (the event engine's) ---
    struct TimedEvent* timedEvents;  // scheduled and not yet done, in order (owned)
    const char16_t* timedEventName;  // of the timed event being raised; null while none is
    int32_t timedEventIndex;         // its index: the times it fired before
    // The objects the current event's swap actions collected (emptied before
    // the actions of a group with the swap flag; grown as needed).
    ObjectRecord** swapObjects;
    int32_t swapCount;
    int32_t swapCapacity;
    // --- loops (the system object's fast loops, per-object loops) ---
    const char16_t* currentLoopName; // the fast loop being run (null: none)
    ObjectLoop* objectLoops;         // the per-object loop records being collected or run
    ObjectLoop* currentObjectLoop;   // the record being run (null: none)
    ObjectLoop* pairedObjectLoop;    // the record paired with it (null: none)
    // --- the modules' routines ---
    RunHeaderServiceTable serviceTable;
};

// A hook called for each message of the player's windows; its answer bits:
// 0x4 handled (the window answers 0), 0x10 pass it to the default handling,
// 0x40 the window answers the run header's windowProcResult.
using WindowProcHook = intptr_t (*)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                    uintptr_t wParam, intptr_t lParam);

enum : uint16_t {
    kRunCatchUp = 0x2,
    kRunInTick = 0x4,
    kRunFirstPassBeforeFade = 0x10,
    kRunEventsA = 0x20,
    kRunScaledMouse = 0x40,
    kRunKeptFlag = 0x80,
    kRunEventsB = 0x200,
};

inline constexpr int16_t kRedrawChainEmpty = static_cast<int16_t>(0x8000);

enum : uint32_t {
    kRedrawScroll = 1,
    kRedrawLayer = 2,
    kRedrawBackground = 4,
    kRedrawBackgroundFull = 8,
};

} // namespace quillrun
