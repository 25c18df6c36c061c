// The services of the event engine that the application core calls. The
// event engine stands above the application core, so it installs its
// routines into this table before start-up runs; the core calls them as
// `Events().RaiseSystemEvent(code)`. Every routine works on the current
// application, frame and run header. Routines that a module also reaches
// through a word of the run header's service table take the arguments of that
// word; an argument named `ignored` is passed and not read.
#pragma once

#include <cstdint>

class CSoundManager;

namespace quillrun {

struct FrameRecord;
struct ObjectRecord;
struct RunHeader;

// A list of pointers that the event engine builds per frame: entries below
// `count` are read.
struct EventPointerList {
    void** entries;
    int32_t capacity;
    int32_t count;
};

// System event codes: low 16 bits the object type, high 16 bits the condition number.
inline constexpr uint32_t kEventResume = 0xFFF8FFFD;
inline constexpr uint32_t kEventEndOfFrame = 0xFFFEFFFD;
inline constexpr uint32_t kEventEndOfApplication = 0xFFFCFFFD;
// The event code of the player list when a fire button was newly pressed.
inline constexpr uint32_t kEventPlayerFire = 0xFFFCFFF9;

struct EventServices {
    // --- reached by modules through the run header's service words ---
    intptr_t (*RaiseModuleCondition)(void* object, intptr_t n, intptr_t parameter);
    intptr_t (*QueueModuleCondition)(void* object, intptr_t n, intptr_t parameter);
    intptr_t (*QueueModuleConditionWithId)(void* object, intptr_t n, intptr_t parameter);
    intptr_t (*RaiseModuleConditionByNumber)(void* object, intptr_t n, intptr_t parameterPair);
    intptr_t (*GetFirstExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);
    intptr_t (*GetNextExpressionParameter)(void* object, intptr_t wantedType, intptr_t ignored);
    intptr_t (*GetNextRoutineParameter)(void* object, intptr_t wantedType, intptr_t ignored);
    intptr_t (*GetComparedValueAsFloat)(intptr_t ignored, intptr_t which, intptr_t ignored2);
    intptr_t (*EvaluateNextParameter)(void* object);
    intptr_t (*RunProgramCallback)(intptr_t ignored, intptr_t ignored2, const void* request);
    intptr_t (*RunServiceReturnZero)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);
    intptr_t (*CreateRoutineTablesObject)(intptr_t ignored, intptr_t ignored2, intptr_t ignored3);
    intptr_t (*SelectObjectService)(intptr_t ignored, intptr_t ignored2, void* object);
    intptr_t (*TestObjectCollisionsService)(void* object);

    // --- temporary strings of a frame pass (the current run header's pool) ---
    void* (*RegisterTempString)(void* block);
    void (*FreeTempStrings)();
    // Frees what the engine keeps in the run header (its temporary strings
    // among them); ReleaseRunHeader calls it before the run header goes.
    void (*ReleaseFrameEvents)(RunHeader* runHeader);

    // --- the passes of a tick ---
    void (*RaiseSystemEvent)(uint32_t eventCode);
    void (*EvaluateFrameTimerEvents)();
    void (*RunTimedEvents)();
    // The player pass of a tick whose players' inputs changed (the run
    // header's input, previous and changed bytes are those of the tick).
    void (*RaisePlayerEvents)();
    // The list's groups; trigger: 0 polled, 1 raised by a system type (the
    // marker), else the object that raised the event.
    void (*EvaluateEventList)(void* list, intptr_t trigger);
    // The list of the object's object info for the condition of the event
    // code (high 16 bits), the object as the triggering object.
    void (*RaiseObjectEvent)(ObjectRecord* object, uint32_t eventCode);
    void (*FlushDeferredEvents)();
    // Appends a node to the deferred queue of the object's run header (the
    // current one without object): the flush sets event parameter 1 and the
    // source identifier from it and calls routine(object, eventCode).
    void (*QueueDeferredEvent)(void (*routine)(ObjectRecord* object, uint32_t eventCode), uint32_t eventCode,
                               intptr_t parameter, ObjectRecord* object, int32_t sourceId);

    // --- input and window events ---
    void (*RaiseKeyPressEvent)(int32_t virtualKey);
    void (*ClearKeyFlag)();
    void (*RaiseMouseClickEvents)(int32_t clickKind);
    void (*RaiseMouseWheelEvent)(uintptr_t wParam);
    void (*RaiseFilesDroppedEvent)(void* drop);
    int32_t (*RaiseMenuCommandEvent)(int32_t menuId, intptr_t value);
    int32_t (*RaiseCloseRequestEvent)();

    // --- the frame's object-info list ---
    // Builds the frame's definition table (FrameRecord::definitions) and its
    // object-info count before the frame's objects are made: 0, or -1 when
    // memory runs out. A frame that has its table keeps it.
    int32_t (*BuildFrameObjectList)(FrameRecord* frame);
    // Frees what BuildFrameObjectList made for the frame (when the frame goes).
    void (*FreeFrameObjectList)(FrameRecord* frame);

    // --- sounds of the speaker actions ---
    CSoundManager* (*GetSoundPlayer)();
    void (*ReleaseSoundPlayer)();
    void (*FreeSoundObjects)();
};

// The table of this process (all null until the event engine installs it).
EventServices& Events();

} // namespace quillrun
