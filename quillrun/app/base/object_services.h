// The services that the objects and movements stand above the application
// core offer to it. The objects area installs its routines into this table
// (the composition root does it before start-up; tests install their own);
// the application core calls them as Objects().Name(...).
//
// Every routine runs on the main thread and works on the current application,
// frame and run header. Routines that are also words of the run header's
// service table take their arguments in that word's form; arguments marked
// "ignored" are passed and not read.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// An object instance of the running frame (the objects area defines it).
struct ObjectRecord;
class PositionWriter;
class PositionReader;

// A sub-application object as the frame surface sees it.
struct SubApplicationView {
    ApplicationRecord* application; // the application it runs
    int32_t x, y;                   // the object's position in frame coordinates
    int32_t width, height;          // the object's size
    uint8_t visible;
};

// A routine that ForEachObjectCall gives every object whose flags meet its
// mask; a list of them ends with the mask kMaskListEnd.
struct ObjectMaskEntry {
    uint32_t mask;
    void (*routine)(ObjectRecord* object, intptr_t argument);
};
inline constexpr uint32_t kMaskListEnd = 0xFFFF;
// A per-type table for ForEachObjectCall: one routine per built-in type 0 to
// 9 (null: none). Extension types answer through their own entry points.
struct ObjectTypeTable {
    ObjectRoutine routines[10];
};
// The call kinds of a per-type table: pause and resume.
inline constexpr int32_t kCallPause = 20;
inline constexpr int32_t kCallResume = 24;

struct ObjectServices {
    // Per-tick routines of the object list (RunTick calls the one stored in
    // each entry).
    void (*TickObjectMoving)(ObjectRecord* object);
    void (*TickObjectAnimated)(ObjectRecord* object);
    void (*TickObjectSprite)(ObjectRecord* object);
    void (*TickObjectNoHandler)(ObjectRecord* object);
    void (*TickObjectHandleOnly)(ObjectRecord* object);

    // Service words of the run header.
    intptr_t (*RequestBackgroundRedraw)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
    intptr_t (*PushObjectEvent)(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
    intptr_t (*MovementRequestService)(ObjectRecord* object, intptr_t code, intptr_t argument);
    intptr_t (*SetObjectPositionService)(ObjectRecord* object, intptr_t x, intptr_t y);
    intptr_t (*RandomBelow)(ObjectRecord* ignored, intptr_t n, intptr_t ignored2);
    intptr_t (*SetAnimationService)(ObjectRecord* object, intptr_t value);
    intptr_t (*RandomDirectionService)(ObjectRecord* ignored, intptr_t directionMask);
    intptr_t (*MoveByCurrentSpeed)(ObjectRecord* object);
    intptr_t (*FindFreePositionService)(ObjectRecord* object, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        intptr_t option1, intptr_t option2, int32_t* xOut, int32_t* yOut);
    intptr_t (*TestObstacleAt)(ObjectRecord* object, int32_t x, int32_t y, intptr_t option1, intptr_t option2,
                               intptr_t flag);
    intptr_t (*GetPlayerInputBits)(ObjectRecord* object, intptr_t player);
    intptr_t (*TestRectAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a, intptr_t b,
                                                 intptr_t c, intptr_t d);
    intptr_t (*TestMaskAgainstBackgroundService)(ObjectRecord* object, int32_t x, int32_t y, intptr_t a, intptr_t b);

    // Passes over the object list.
    // For every object: the routines of the mask list (or none) its flags
    // meet, then, with a table, its type's routine (an extension's
    // PauseRunObject or ContinueRunObject for the call kinds 20 and 24).
    void (*ForEachObjectCall)(const ObjectTypeTable* routineTable, int32_t callKind, const ObjectMaskEntry* maskList);
    void (*RunChangedObjectRoutines)();
    void (*RaisePushedEvents)();
    void (*ProcessRedrawRequests)();
    void (*FreeDeferredCalls)();
    void (*RedisplayAllObjects)();
    void (*RedrawBackground)(uint32_t modeBits);

    // Objects and definitions.
    // The new object's number, or -1.
    int32_t (*CreateObjectInstance)(int32_t frameItem, int32_t definition, int32_t x, int32_t y, int32_t direction,
                                    int32_t creationMode, int32_t layer, int32_t last);
    // Destroys one object now (fast = 1 at frame end); null: the application
    // core frees the record through the routines below.
    void (*DestroyObjectInstance)(int32_t number, int32_t fast);
    void (*PrepareAnimationTable)(void* definition);
    void (*EraseObject)(ObjectRecord* object);
    void (*UnlinkFromRedrawList)(ObjectRecord* object);
    void (*FreeAlterableData)(ObjectRecord* object);
    void (*UnlinkObjectFromDefinitionList)(ObjectRecord* object);
    void (*FreeObjectMovement)(ObjectRecord* object);
    void (*FreeEngineMovement)(ObjectRecord* object);
    ObjectRecord* (*FindPhysicsEngineObject)(RunHeader* runHeader);
    ObjectRecord* (*DetachEngineBodies)(ObjectRecord* engine);
    void (*DestroyObjectAnimated)(ObjectRecord* object);
    void (*SetPushedEventBit)(int32_t objectNumber);
    void (*SetupObjectMovement)(int32_t movementIndex, ObjectRecord* object, void* definition, void* unused);

    // Movement modules. LoadMovementModules reads the list chunk (0x223E) whose
    // body lies at bodyPosition of the current application's file: 0, or an
    // error id (8 when memory runs out).
    int (*LoadMovementModules)(uint32_t bodyPosition, uint16_t flags, uint32_t bodySize);
    void (*FreeMovementModules)();
    // The loaded module whose name equals the given one ignoring case, or null.
    MovementModuleRecord* (*FindMovementModule)(const char16_t* name);

    // Saved positions: non-zero on success.
    intptr_t (*WriteSubApplicationState)(ObjectRecord* object, int32_t file);
    intptr_t (*ReadSubApplicationState)(ObjectRecord* object, int32_t file);
    intptr_t (*WriteFormattedTextState)(ObjectRecord* object, int32_t file);
    intptr_t (*ReadFormattedTextState)(ObjectRecord* object, int32_t file);
    // The objects' part of a position file: the object count, the objects,
    // the display order and the chains. Writing answers 1, or 0 when a write
    // or a module failed; reading answers 0 or the error (1 damaged, 3 made
    // by another extension, 5 unlike the frame). Null: no objects are saved
    // and a file holding any is refused (5).
    int32_t (*WritePositionObjects)(PositionWriter* out);
    int32_t (*ReadPositionObjects)(PositionReader* in, int32_t version);

    // Services handed on to modules.
    intptr_t (*LoadImageFileIntoObject)(void* imageSlot, const char16_t* fileName, const void* options);
    intptr_t (*PasteSurfaceToBackground)(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                                         intptr_t a7);
    intptr_t (*FormattedTextScrollHandler)(RunHeader* runHeader, plat::WindowTag* window, uint32_t message,
                                           uintptr_t wParam, intptr_t lParam);
    void (*FreeFontCache)();

    // Frames.
    // Removes a backdrop's collision zone from the current run header.
    void (*RemoveCollisionZone)(void* zone);
    // Frees every object's appearing and disappearing transition records.
    void (*FreeObjectTransitions)();
    // The size of the object that shows a sub-application: 1, or 0 when none.
    int32_t (*GetSubApplicationSize)(ApplicationRecord* app, int32_t* width, int32_t* height);
    // The sub-application objects of the current run header's object list
    // (type 9) after the one given (null: the first); null after the last.
    ObjectRecord* (*NextSubApplicationObject)(ObjectRecord* after);
    // What the frame surface reads of a sub-application object: 1, or 0 when
    // the object shows no application.
    int32_t (*DescribeSubApplication)(ObjectRecord* object, SubApplicationView* view);
};

// The table of this process.
ObjectServices& Objects();

} // namespace quillrun
