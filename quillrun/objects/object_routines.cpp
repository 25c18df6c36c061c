/*
 * Fills one table of function pointers with the routines that create, move, animate, draw and
 * destroy objects, so that the application core reaches them through Objects() and not by name.
 * ObjectRoutines only builds the table and returns it by value; InstallObjects copies it into the
 * shared table and then installs the position-file hooks of texts, sub-applications and counters.
 * No object is touched while this runs: control comes later, through the pointers, so the
 * installation has to come before the first call through them.
 */
#include "quillrun/objects/object_routines.h"

#include "quillrun/objects/animations.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/image_replacement.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/movement_modules.h"
#include "quillrun/objects/object_positions.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/font_cache.h"
#include "quillrun/objects/sub_application.h"
#include "quillrun/objects/text_objects.h"

namespace quillrun {

namespace {
// Whatever the name suggests, the number given is queued for destruction. RunDestroyQueue, which
// ObjectRoutines puts into RaisePushedEvents, is the other end of that queue.
void SetPushedEventBit(int32_t number) { QueueObjectDestruction(number); }
} // namespace

ObjectServices ObjectRoutines() {
    // The braces set all pointers to null first, so a service that is not assigned below can be
    // tested for null instead of holding a stray address.
    ObjectServices s{};
    s.TickObjectMoving = TickObjectMoving;
    s.TickObjectAnimated = TickObjectAnimated;
    s.TickObjectSprite = TickObjectSprite;
    s.TickObjectNoHandler = TickObjectNoHandler;
    s.TickObjectHandleOnly = TickObjectHandleOnly;
    s.RequestBackgroundRedraw = RequestBackgroundRedraw;
    // The three pushed-event slots belong together and all deal with destruction: this one,
    // RaisePushedEvents and SetPushedEventBit. Changing one of them alone would split the queue
    // from the code that works it off.
    s.PushObjectEvent = DestroyObjectService;
    s.RandomBelow = RandomBelow;
    s.ForEachObjectCall = ForEachObjectCall;
    s.RunChangedObjectRoutines = RunChangedObjectRoutines;
    s.RaisePushedEvents = RunDestroyQueue;
    s.ProcessRedrawRequests = ProcessRedrawRequests;
    s.RedrawBackground = RedrawBackground;
    s.FreeDeferredCalls = FreeDeferredCalls;
    s.RedisplayAllObjects = RedisplayAllObjects;
    s.CreateObjectInstance = CreateObjectInstance;
    s.DestroyObjectInstance = DestroyObjectInstance;
    s.EraseObject = EraseObject;
    s.UnlinkFromRedrawList = UnlinkFromRedrawList;
    s.FreeAlterableData = FreeAlterableData;
    s.UnlinkObjectFromDefinitionList = UnlinkObjectFromDefinitionList;
    s.SetPushedEventBit = SetPushedEventBit;
    // Movements and background collisions.
    s.SetupObjectMovement = SetupObjectMovement;
    s.FreeObjectMovement = FreeObjectMovement;
    s.WritePositionObjects = WritePositionObjects;
    s.ReadPositionObjects = ReadPositionObjects;
    s.MovementRequestService = MovementRequestService;
    s.SetObjectPositionService = SetObjectPositionService;
    s.RandomDirectionService = RandomDirectionService;
    s.MoveByCurrentSpeed = MoveByCurrentSpeed;
    s.FindFreePositionService = FindFreePositionService;
    s.TestObstacleAt = TestObstacleAtService;
    s.GetPlayerInputBits = GetPlayerInputBits;
    s.TestRectAgainstBackgroundService = TestRectAgainstBackgroundService;
    s.TestMaskAgainstBackgroundService = TestPointAgainstBackgroundService;
    s.LoadMovementModules = LoadMovementModules;
    s.FreeMovementModules = FreeMovementModules;
    s.FindMovementModule = FindMovementModule;
    s.FindPhysicsEngineObject = FindPhysicsEngineObject;
    s.DetachEngineBodies = DetachEngineBodies;
    s.FreeEngineMovement = FreeEngineMovement;
    s.FreeObjectTransitions = FreeObjectTransitions;
    s.PasteSurfaceToBackground = PasteSurfaceToBackgroundEntry;
    // (The formatted-text object installs its own services.)
    // Animations.
    s.PrepareAnimationTable = PrepareAnimationTable;
    s.SetAnimationService = SetAnimationService;
    s.DestroyObjectAnimated = DestroyObjectAnimated;
    // Run-time image replacement.
    s.LoadImageFileIntoObject = LoadImageFileIntoObject;
    // Text objects' fonts.
    s.FreeFontCache = FreeFontCache;
    s.WriteSubApplicationState = WriteSubApplicationState;
    s.ReadSubApplicationState = ReadSubApplicationState;
    s.GetSubApplicationSize = GetSubApplicationSize;
    s.NextSubApplicationObject = NextSubApplicationObject;
    s.DescribeSubApplication = DescribeSubApplication;
    return s;
}

void InstallObjects() {
    // The assignment replaces the whole table, so a service put into Objects() before this call is
    // lost. Objects that install services of their own have to do so afterwards.
    Objects() = ObjectRoutines();
    InstallTextPositionHooks();
    InstallSubApplicationPositionHooks();
    InstallCounterPositionHooks();  // last: it hands the other types to the hooks before it
}

} // namespace quillrun
