/*
 * Connects the event engine to the rest of the program, which reaches it through function pointers
 * in a shared services table. One routine writes the engine's functions into that table, empties
 * the routine tables and then lets each group of routines enter its own conditions, actions and
 * expressions. Last it hands over the sub-application's routines, which follow the extension
 * convention and so are kept in separate tables. It has to run before a service is called or an
 * event is evaluated.
 */
#include "quillrun/events/events.h"

#include "quillrun/app/base/event_services.h"
#include "quillrun/events/collisions.h"
#include "quillrun/events/common_conditions.h"
#include "quillrun/events/common_actions.h"
#include "quillrun/events/common_expressions.h"
#include "quillrun/events/counter_routines.h"
#include "quillrun/events/create_routines.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/display_properties.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/events/frame_routines.h"
#include "quillrun/events/ink_routines.h"
#include "quillrun/events/keyboard_mouse.h"
#include "quillrun/events/module_raisers.h"
#include "quillrun/events/object_infos.h"
#include "quillrun/events/object_loops.h"
#include "quillrun/events/player_routines.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/speaker_routines.h"
#include "quillrun/events/system_library.h"
#include "quillrun/events/system_routines.h"
#include "quillrun/events/system_shell.h"
#include "quillrun/events/text_routines.h"
#include "quillrun/events/timer_routines.h"
#include "quillrun/events/window_events.h"
#include "quillrun/objects/sub_application.h"

namespace quillrun {

// The work goes in three steps: the services, the routine tables, the extension-convention tables.
// The assignments only store pointers, so a service may be entered before the routines it will
// need are in place. A new engine service needs its pointer set here as well, or its callers find
// whatever the table held before.
void InstallEvents() {
    // A reference, because the assignments must change the shared table and not a copy of it.
    EventServices& events = Events();
    events.RegisterTempString = RegisterTempString;
    events.FreeTempStrings = FreeTempStrings;
    events.ReleaseFrameEvents = ReleaseFrameEvents;
    events.RaiseSystemEvent = RaiseSystemEvent;
    events.EvaluateFrameTimerEvents = EvaluateFrameTimerEvents;
    events.EvaluateEventList = EvaluateEventList;
    events.RaiseObjectEvent = RaiseObjectEvent;
    events.SelectObjectService = SelectObjectService;
    events.RaiseModuleCondition = RaiseModuleCondition;
    events.QueueModuleCondition = QueueModuleCondition;
    events.QueueModuleConditionWithId = QueueModuleConditionWithId;
    events.RaiseModuleConditionByNumber = RaiseModuleConditionByNumber;
    events.QueueDeferredEvent = QueueDeferredEvent;
    events.FlushDeferredEvents = FlushDeferredEvents;
    // The parameter readers from here on serve extension routines: they work on the innermost
    // expression or on the object's innermost routine call, and give 0 when none is running.
    events.GetFirstExpressionParameter = GetFirstExpressionParameter;
    events.GetNextExpressionParameter = GetNextExpressionParameter;
    events.GetNextRoutineParameter = GetNextRoutineParameter;
    events.GetComparedValueAsFloat = GetComparedValueAsFloat;
    events.EvaluateNextParameter = EvaluateNextParameter;
    events.RunServiceReturnZero = RunServiceReturnZero;
    events.CreateRoutineTablesObject = CreateRoutineTablesObject;
    events.BuildFrameObjectList = BuildFrameObjectList;
    events.FreeFrameObjectList = FreeFrameObjectList;
    events.GetSoundPlayer = GetSoundPlayer;
    events.ReleaseSoundPlayer = ReleaseSoundPlayer;
    events.FreeSoundObjects = FreeSoundObjects;
    events.RaiseMenuCommandEvent = RaiseMenuCommandEvent;
    events.RaiseCloseRequestEvent = RaiseCloseRequestEvent;
    events.RaiseMouseWheelEvent = RaiseMouseWheelEvent;
    events.RaiseKeyPressEvent = RaiseKeyPressEvent;
    events.ClearKeyFlag = ClearKeyFlag;
    events.RaiseMouseClickEvents = RaiseMouseClickEvents;
    events.RaiseFilesDroppedEvent = RaiseFilesDroppedEvent;
    events.TestObjectCollisionsService = TestObjectCollisionsService;
    events.RunTimedEvents = RunTimedEvents;
    events.RunProgramCallback = RunProgramCallback;
    events.RaisePlayerEvents = RaisePlayerEvents;
    InstallCollisionHooks();
    // Has to come before the Install calls that fill the routine tables; run after them, it would
    // empty what they have set.
    ClearRoutines();
    InstallEventRoutines();
    InstallCreateRoutines();
    InstallKeyboardMouseRoutines();
    InstallSpeakerRoutines();
    InstallFrameRoutines();
    InstallCommonConditions();
    InstallCommonActions();
    InstallCommonExpressions();
    InstallTimerRoutines();
    InstallSystemLibrary();
    InstallSystemShell();
    InstallSystemRoutines();
    InstallObjectLoopRoutines();
    InstallInkRoutines();
    InstallDisplayRoutines();
    InstallTextRoutines();
    InstallCounterRoutines();
    InstallPlayerRoutines();
    // The built-in types whose own routines follow the extension convention
    // (the formatted-text object sets its own tables).
    SetExtensionConventionTables(kObjectSubApplication,
                                 {kSubApplicationConditions, kSubApplicationConditionCount, kSubApplicationActions,
                                  kSubApplicationActionCount, kSubApplicationExpressions,
                                  kSubApplicationExpressionCount});
}

} // namespace quillrun
