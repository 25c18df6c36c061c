/*
 * Fills the event services table with small routines, so that the player can run its frames
 * without an event program being evaluated. Most of them only note their name in the call recorder
 * and answer 0, while a script held in one shared state decides when the passes end and what menu
 * and close requests answer. The frame object list and the sound player do real work, because
 * frames need object tables and sounds need a player. InstallStandInEvents hooks the routines up;
 * ResetStandInEvents clears the script and the pass count between runs.
 */
#include "quillrun/events/stand_in_events.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/quillcore.h"
#include "quillcore/media/sound/sound.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/placeholders.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/events/evaluator.h"

namespace quillrun {

namespace {

// One instance serves the whole program. The pass count grows in EvaluateFrameTimerEvents, and a
// reset clears the script and the count but leaves frameTables alone, since frames may still point
// at those tables.
struct StandInState {
    StandInEventScript script;
    int32_t passes = 0;
    // The definition tables made for frames, freed with their frames.
    std::vector<std::pair<FrameRecord*, FrameDefinition*>> frameTables;
};

// Built on first use, so it does not depend on the order in which other static objects are
// constructed.
StandInState& State() {
    static StandInState state;
    return state;
}

// Shared body of the module routines: the call is noted under the given name and its arguments are
// dropped.
intptr_t Recorded(const char* name) {
    RecordSeamCall(name);
    return 0;
}

// --- the routines modules reach ---
intptr_t RaiseModuleCondition(void*, intptr_t, intptr_t) { return Recorded("RaiseModuleCondition"); }
intptr_t QueueModuleCondition(void*, intptr_t, intptr_t) { return Recorded("QueueModuleCondition"); }
intptr_t QueueModuleConditionWithId(void*, intptr_t, intptr_t) { return Recorded("QueueModuleConditionWithId"); }
intptr_t RaiseModuleConditionByNumber(void*, intptr_t, intptr_t) { return Recorded("RaiseModuleConditionByNumber"); }
intptr_t GetFirstExpressionParameter(void*, intptr_t, intptr_t) { return Recorded("GetFirstExpressionParameter"); }
intptr_t GetNextExpressionParameter(void*, intptr_t, intptr_t) { return Recorded("GetNextExpressionParameter"); }
intptr_t GetNextRoutineParameter(void*, intptr_t, intptr_t) { return Recorded("GetNextRoutineParameter"); }
intptr_t GetComparedValueAsFloat(intptr_t, intptr_t, intptr_t) { return Recorded("GetComparedValueAsFloat"); }
intptr_t EvaluateNextParameter(void*) { return Recorded("EvaluateNextParameter"); }
intptr_t RunProgramCallback(intptr_t, intptr_t, const void*) { return Recorded("RunProgramCallback"); }
// Unlike its neighbours this one leaves no trace in the recorder.
intptr_t RunServiceReturnZero(intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t CreateRoutineTablesObject(intptr_t, intptr_t, intptr_t) { return Recorded("CreateRoutineTablesObject"); }
intptr_t SelectObjectService(intptr_t, intptr_t, void*) { return Recorded("SelectObjectService"); }
intptr_t TestObjectCollisionsService(void*) { return Recorded("TestObjectCollisionsService"); }

// --- the passes of a tick ---
void RaiseSystemEvent(uint32_t) { RecordSeamCall("RaiseSystemEvent"); }

// Ends a run by writing the run header's end code. With endAtPass 3 and passLimit 10, passes 1 and
// 2 change nothing and pass 3 sets the scripted code; with endAtPass 0 the tenth pass sets
// kEndCodeWindowClosed instead.
void EvaluateFrameTimerEvents() {
    StandInState& state = State();
    // The script counts and ends the passes of the top application: a
    // sub-application's passes run inside its parent's.
    if (const ApplicationRecord* app = CurrentApplication(); app && app->parent) return;
    // Counted before the checks below, so a pass without a run header, or with an end code already
    // set, still uses up a number.
    ++state.passes;
    RunHeader* rh = CurrentRunHeader();
    // An end code set by someone else is kept, not overwritten by the script.
    if (!rh || rh->endCode != 0) return;
    // The count is 1 on the first pass after a reset, which leaves 0 free to mean that no end is
    // scripted.
    if (state.script.endAtPass != 0 && state.passes == state.script.endAtPass)
        rh->endCode = static_cast<int16_t>(state.script.endCode);
    else if (state.script.passLimit > 0 && state.passes >= state.script.passLimit)
        rh->endCode = kEndCodeWindowClosed;
}

// Does nothing and records nothing, as do EvaluateEventList, FlushDeferredEvents and ClearKeyFlag.
void RunTimedEvents() {}
void EvaluateEventList(void*, intptr_t) {}
void RaiseObjectEvent(ObjectRecord*, uint32_t) { RecordSeamCall("RaiseObjectEvent"); }
void FlushDeferredEvents() {}
// The handler and its arguments are dropped, not stored, so FlushDeferredEvents has nothing to run
// later.
void QueueDeferredEvent(void (*)(ObjectRecord*, uint32_t), uint32_t, intptr_t, ObjectRecord*, int32_t) {
    RecordSeamCall("QueueDeferredEvent");
}

// --- input and window events ---
void RaiseKeyPressEvent(int32_t) { RecordSeamCall("RaiseKeyPressEvent"); }
void ClearKeyFlag() {}
// In record mode the click goes into the frame's input recording (a played
// click comes back here in play mode and is not recorded again).
void RaiseMouseClickEvents(int32_t kind) {
    // The kind becomes part of the recorded text: kind 2 gives "RaiseMouseClickEvents 2".
    RecordSeamCall("RaiseMouseClickEvents " + std::to_string(kind));
    RunHeader* rh = CurrentRunHeader();
    if (rh && rh->recorderMode == 1 && rh->recording) RecordMouseClick(rh->recording, kind);
}
void RaiseMouseWheelEvent(uintptr_t) { RecordSeamCall("RaiseMouseWheelEvent"); }
void RaiseFilesDroppedEvent(void*) { RecordSeamCall("RaiseFilesDroppedEvent"); }
// The script, not the command, decides whether the caller is told that the menu command was taken.
int32_t RaiseMenuCommandEvent(int32_t, intptr_t) {
    RecordSeamCall("RaiseMenuCommandEvent");
    return State().script.menuCommandTaken ? 1 : 0;
}
int32_t RaiseCloseRequestEvent() {
    RecordSeamCall("RaiseCloseRequestEvent");
    return State().script.closeRequestTaken ? 1 : 0;
}

// --- the frame's object-info list ---

// The least that lets a frame make its items' objects: a table indexed by
// definition handle, whose entries the frame's items use carry their
// definition's type, name and flags (every other entry has type -1, so that
// it gets no object info); one object info per used definition of type 2 or
// more; at least the usual object capacity. A definition is created at start
// when one of its items is placed directly in the frame (creation reference
// 0), and not created at start when its object flags say so (0x20000).
int32_t BuildFrameObjectList(FrameRecord* frame) {
    ApplicationRecord* app = CurrentApplication();
    // A frame that already has a table keeps it, so a second call neither replaces nor leaks it.
    // This counts as success, as does having nothing to build; only a failed allocation answers
    // -1.
    if (!frame || !app || frame->definitions || app->definitionHandleCount <= 0) return 0;
    const int32_t count = app->definitionHandleCount;
    // Zeroed memory matters: the flag words are only added to with |= below.
    auto* table = static_cast<FrameDefinition*>(std::calloc(static_cast<size_t>(count), sizeof(FrameDefinition)));
    if (!table) return -1;
    StandInState& state = State();
    // The table is listed before the frame sees it. If the list cannot grow, the table is freed
    // here and the frame is left untouched.
    try {
        state.frameTables.emplace_back(frame, table);
    } catch (const std::bad_alloc&) {
        std::free(table);
        return -1;
    }
    for (int32_t d = 0; d < count; ++d) {
        // Each entry starts as unused: it has its own index as handle and -1 for the type, which
        // the item loop reads as "not filled yet".
        FrameDefinition& def = table[d];
        def.handle = static_cast<int16_t>(d);
        def.type = -1;
        std::fill(std::begin(def.qualifiers), std::end(def.qualifiers), int16_t{-1});
        def.sharedDefinition = -1;
    }
    int32_t used = 0;
    for (int32_t i = 0; i < frame->itemCount && frame->items; ++i) {
        const FrameItem& item = frame->items[i];
        const ObjectDefinition* od = GetDefinitionByHandle(app, item.definition);
        // An item whose handle finds no definition, or lies past the table, is passed over.
        if (!od || item.definition >= count) continue;
        FrameDefinition& def = table[item.definition];
        // An item placed directly in the frame makes its definition one
        // created at start.
        if (item.creationReference == 0) def.definitionFlags |= kDefinitionCreateAtStart;
        // A later item of the same definition stops here. Its creation reference has already been
        // applied above, so one directly placed item is enough, whatever its position in the list.
        if (def.type != -1) continue;
        def.type = static_cast<int16_t>(od->type);
        def.name = od->name;
        // The flags are read only when the data block reaches four bytes past their offset; a
        // shorter or absent block counts as no flags.
        const uint32_t flags = od->data && od->dataSize >= kDefDataFlags + 4 ? LoadLE32(od->data + kDefDataFlags) : 0;
        def.objectFlags = flags;
        if (flags & kObjectNotCreatedAtStart) def.definitionFlags |= kDefinitionNotCreated;
        // Counts definitions, not items: two items of a type 2 definition and one of a type 1
        // definition give 1.
        if (def.type >= 2) ++used;
    }
    frame->definitions = table;
    frame->definitionCount = count;
    // Both figures are only ever raised, so larger values already in the frame survive.
    frame->objectInfoCount = std::max(frame->objectInfoCount, used);
    frame->maximumObjectCount = std::max(frame->maximumObjectCount, kMinimumObjectCount);
    return 0;
}

// Frees the table made for this frame, if there is one. A frame without an entry in the list is
// left as it is, so a repeated call does nothing.
void FreeFrameObjectList(FrameRecord* frame) {
    auto& tables = State().frameTables;
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (it->first != frame) continue;
        // The frame's pointer is cleared only when it still refers to this table; another table
        // put there since is not touched.
        if (frame->definitions == it->second) {
            frame->definitions = nullptr;
            frame->definitionCount = 0;
        }
        std::free(it->second);
        tables.erase(it);
        return;
    }
}

// --- the speaker's sounds ---
CSoundManager* GetSoundPlayer() {
    RuntimeServices& services = Services();
    // One player is shared through the services record until ReleaseSoundPlayer forgets it.
    if (services.soundManager) return services.soundManager;
    CSoundManager* manager = SoundAPI_CreateManager(services.mainWindow);
    // Nothing is stored on failure, so the next call tries again.
    if (!manager) return nullptr;
    manager->Activate(nullptr);
    services.soundManager = manager;
    return manager;
}

// The sounds are stopped while the player still exists, then it is released, and last the pointer
// is cleared so that GetSoundPlayer makes a new one. The music is stopped separately, and only
// when there is a library context to do it through.
void ReleaseSoundPlayer() {
    RuntimeServices& services = Services();
    CSoundManager* manager = services.soundManager;
    if (!manager) return;
    if (AppContext* context = LibraryContext()) Sound_Stop(context, SOUND_TYPE_MUSIC, 0);
    CSoundManager_StopSounds(manager, 1);
    manager->ReleaseObject();
    services.soundManager = nullptr;
}

void FreeSoundObjects() {
    RecordSeamCall("FreeSoundObjects");
    // The player goes first, before the filter manager is emptied and released.
    ReleaseSoundPlayer();
    RuntimeServices& services = Services();
    if (CSoundFilterMgr* filters = services.soundFilters) {
        filters->FreeFilters();
        filters->ReleaseObject();
        // Cleared so that a second call finds no filter manager to release.
        services.soundFilters = nullptr;
    }
}

} // namespace

// A reference to the live script: changes made through it apply from the next pass or request on.
StandInEventScript& StandInEvents() { return State().script; }
int32_t StandInPasses() { return State().passes; }

void ResetStandInEvents() {
    FreeTempStrings();
    StandInState& state = State();
    state.script = {};
    state.passes = 0;
}

// Without a run header there are no strings to count, hence 0.
int32_t TempStringCount() {
    const RunHeader* rh = CurrentRunHeader();
    return rh ? rh->tempStringCount : 0;
}
int32_t TempStringCapacity() {
    const RunHeader* rh = CurrentRunHeader();
    return rh ? rh->tempStringCapacity : 0;
}

// Replaces entries one by one; any entry not named here keeps its value.
void InstallStandInEvents() {
    EventServices& events = Events();
    events.RaiseModuleCondition = RaiseModuleCondition;
    events.QueueModuleCondition = QueueModuleCondition;
    events.QueueModuleConditionWithId = QueueModuleConditionWithId;
    events.RaiseModuleConditionByNumber = RaiseModuleConditionByNumber;
    events.GetFirstExpressionParameter = GetFirstExpressionParameter;
    events.GetNextExpressionParameter = GetNextExpressionParameter;
    events.GetNextRoutineParameter = GetNextRoutineParameter;
    events.GetComparedValueAsFloat = GetComparedValueAsFloat;
    events.EvaluateNextParameter = EvaluateNextParameter;
    events.RunProgramCallback = RunProgramCallback;
    events.RunServiceReturnZero = RunServiceReturnZero;
    events.CreateRoutineTablesObject = CreateRoutineTablesObject;
    events.SelectObjectService = SelectObjectService;
    events.TestObjectCollisionsService = TestObjectCollisionsService;
    events.RegisterTempString = RegisterTempString;
    events.FreeTempStrings = FreeTempStrings;
    // This entry takes a routine of a different name, so a search for ReleaseFrameEvents finds
    // only this assignment.
    events.ReleaseFrameEvents = ReleaseTempStrings;
    events.RaiseSystemEvent = RaiseSystemEvent;
    events.EvaluateFrameTimerEvents = EvaluateFrameTimerEvents;
    events.RunTimedEvents = RunTimedEvents;
    events.EvaluateEventList = EvaluateEventList;
    events.RaiseObjectEvent = RaiseObjectEvent;
    events.FlushDeferredEvents = FlushDeferredEvents;
    events.QueueDeferredEvent = QueueDeferredEvent;
    events.RaiseKeyPressEvent = RaiseKeyPressEvent;
    events.ClearKeyFlag = ClearKeyFlag;
    events.RaiseMouseClickEvents = RaiseMouseClickEvents;
    events.RaiseMouseWheelEvent = RaiseMouseWheelEvent;
    events.RaiseFilesDroppedEvent = RaiseFilesDroppedEvent;
    events.RaiseMenuCommandEvent = RaiseMenuCommandEvent;
    events.RaiseCloseRequestEvent = RaiseCloseRequestEvent;
    events.BuildFrameObjectList = BuildFrameObjectList;
    events.FreeFrameObjectList = FreeFrameObjectList;
    events.GetSoundPlayer = GetSoundPlayer;
    events.ReleaseSoundPlayer = ReleaseSoundPlayer;
    events.FreeSoundObjects = FreeSoundObjects;
}

} // namespace quillrun
