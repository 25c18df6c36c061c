/*
 * Installs routines in the event services table that note their calls in the seam log and give the
 * answers a test has scripted. One StandInState holds the script and the count of passes. The
 * frame-timer pass drives the run: each one counts, and at the scripted pass it writes an end code
 * into the run header. Temporary strings, the frame's object list and the sound player are bound
 * to the engine's own routines. A test sets its script through StandInEvents(), and
 * ResetStandInEvents clears it before the next.
 */
#include "tests/support/stand_in_events.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/quillcore.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/module_api.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/object_infos.h"
#include "quillrun/events/speaker_routines.h"

namespace quillrun {

namespace {

struct StandInState {
    StandInEventScript script;
    int32_t passes = 0;
};

// The one state behind all routines here. It outlives a test, so a script or count not cleared by
// ResetStandInEvents carries over into the next.
StandInState& State() {
    static StandInState state;
    return state;
}

// Notes the call, which also runs the test's watcher, then answers 0. The watcher has therefore
// finished before the calling module goes on.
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
// Unlike the rest of this group it leaves no entry in the log.
intptr_t RunServiceReturnZero(intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t CreateRoutineTablesObject(intptr_t, intptr_t, intptr_t) { return Recorded("CreateRoutineTablesObject"); }
intptr_t SelectObjectService(intptr_t, intptr_t, void*) { return Recorded("SelectObjectService"); }
intptr_t TestObjectCollisionsService(void*) { return Recorded("TestObjectCollisionsService"); }

// --- the passes of a tick ---
void RaiseSystemEvent(uint32_t) { RecordSeamCall("RaiseSystemEvent"); }

void EvaluateFrameTimerEvents() {
    StandInState& state = State();
    // The script counts and ends the passes of the top application: a
    // sub-application's passes run inside its parent's.
    if (const ApplicationRecord* app = CurrentApplication(); app && app->parent) return;
    // Counted before the run header is looked at, so a pass without a run header, or in a frame
    // already ending, still counts.
    ++state.passes;
    RunHeader* rh = CurrentRunHeader();
    // An end code set by something else stands; the script does not overwrite it.
    if (!rh || rh->endCode != 0) return;
    // The exact pass is tried before the limit. With endAtPass 3 and endCode 5 the third pass ends
    // the frame with 5. With only passLimit 10 the tenth pass ends it as a closed window, and so
    // does any later pass that finds no end code, because that test is "at least".
    if (state.script.endAtPass != 0 && state.passes == state.script.endAtPass)
        rh->endCode = static_cast<int16_t>(state.script.endCode);
    else if (state.script.passLimit > 0 && state.passes >= state.script.passLimit)
        rh->endCode = kEndCodeWindowClosed;
}

// This routine, EvaluateEventList, FlushDeferredEvents and ClearKeyFlag do nothing and are not
// logged, so a test that compares the log must not expect their names.
void RunTimedEvents() {}
void EvaluateEventList(void*, intptr_t) {}
void RaiseObjectEvent(ObjectRecord*, uint32_t) { RecordSeamCall("RaiseObjectEvent"); }
void FlushDeferredEvents() {}
void QueueDeferredEvent(void (*)(ObjectRecord*, uint32_t), uint32_t, intptr_t, ObjectRecord*, int32_t) {
    RecordSeamCall("QueueDeferredEvent");
}

// --- input and window events ---
void RaiseKeyPressEvent(int32_t) { RecordSeamCall("RaiseKeyPressEvent"); }
void ClearKeyFlag() {}
// In record mode the click goes into the frame's input recording (a played
// click comes back here in play mode and is not recorded again).
void RaiseMouseClickEvents(int32_t kind) {
    // The kind is part of the entry, as in "RaiseMouseClickEvents 2"; a search for the bare name
    // finds nothing.
    RecordSeamCall("RaiseMouseClickEvents " + std::to_string(kind));
    RunHeader* rh = CurrentRunHeader();
    if (rh && rh->recorderMode == 1 && rh->recording) RecordMouseClick(rh->recording, kind);
}
void RaiseMouseWheelEvent(uintptr_t) { RecordSeamCall("RaiseMouseWheelEvent"); }
void RaiseFilesDroppedEvent(void*) { RecordSeamCall("RaiseFilesDroppedEvent"); }
int32_t RaiseMenuCommandEvent(int32_t, intptr_t) {
    RecordSeamCall("RaiseMenuCommandEvent");
    // The script decides whether the command counts as taken, so a test can follow both ways the
    // caller may go on. RaiseCloseRequestEvent works the same way.
    return State().script.menuCommandTaken ? 1 : 0;
}
int32_t RaiseCloseRequestEvent() {
    RecordSeamCall("RaiseCloseRequestEvent");
    return State().script.closeRequestTaken ? 1 : 0;
}

// --- the speaker's sounds (the engine's, the exit noted in the seam log) ---
void FreeStandInSoundObjects() {
    // Logged under the service's name, not this function's, and before the release, so the entry
    // stands ahead of whatever the release itself may log.
    RecordSeamCall("FreeSoundObjects");
    FreeSoundObjects();
}

} // namespace

StandInEventScript& StandInEvents() { return State().script; }
int32_t StandInPasses() { return State().passes; }

// The strings belong to the run header that is current at the time of the call, so the reset must
// come while the header that pooled them is still current.
void ResetStandInEvents() {
    FreeTempStrings();
    StandInState& state = State();
    state.script = {};
    state.passes = 0;
}

// Reads the pool's figures straight from the run header, with 0 when there is none. A 0 therefore
// does not tell an empty pool from a missing header.
int32_t TempStringCount() {
    const RunHeader* rh = CurrentRunHeader();
    return rh ? rh->tempStringCount : 0;
}
int32_t TempStringCapacity() {
    const RunHeader* rh = CurrentRunHeader();
    return rh ? rh->tempStringCapacity : 0;
}

void InstallStandInEvents() {
    // Works on the table in place and sets the entries one by one, so an entry not named here
    // keeps what it held before.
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
    // From here to ReleaseFrameEvents the entries are the engine's own routines and leave no trace
    // in the log. ReleaseFrameEvents is bound to a routine of another name, ReleaseTempStrings.
    events.RegisterTempString = RegisterTempString;
    events.FreeTempStrings = FreeTempStrings;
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
    // The frame's object-info list: the engine's own.
    events.BuildFrameObjectList = BuildFrameObjectList;
    events.FreeFrameObjectList = FreeFrameObjectList;
    events.GetSoundPlayer = GetSoundPlayer;
    events.ReleaseSoundPlayer = ReleaseSoundPlayer;
    events.FreeSoundObjects = FreeStandInSoundObjects;
}

} // namespace quillrun
