// How the objects of the running frame are shown: the end-of-tick display
// update, the redraw chain of quick-display objects, the glue between objects
// and their sprites (with the owner-drawn sprites' callback), hiding and
// showing, the fades of single objects and the activity area.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// --- the end of the tick ---

// Display routine of every object with an extended header whose changed flag
// is set; clears the flag.
void RunChangedObjectRoutines();
// The end-of-tick display update.
void ProcessRedrawRequests();
// The sprites' draw pass; while the frame's picture is held, what it does
// beyond drawing (a sub-application's step of its child) alone.
void DrawSprites(WindowContext* window);
// Service word 224: a full background redraw in the object's application.
intptr_t RequestBackgroundRedraw(ObjectRecord* object, intptr_t ignored1, intptr_t ignored2);
// Display routine of background objects.
intptr_t RequestRedrawRoutine(ObjectRecord* object);
// Display routine of every live object without sprite that has a display block.
void RedisplayAllObjects();

// --- the redraw chain ---

intptr_t QueueRedraw(ObjectRecord* object);
void UnlinkFromRedrawList(ObjectRecord* object);
void DestroyQueuedObjects();
void UpdateObjects();
void DisplayObjects();
void UpdateObjectRect(ObjectRecord* object);
void RestoreObjectBackground(ObjectRecord* object);
void SaveObjectBackground(ObjectRecord* object);
void EraseObject(ObjectRecord* object);

// --- sprites ---

// Sets up the sprite block at creation.
void InitSpriteParams(ObjectRecord* object, const CreateObjectInfo& info);
void CreateObjectSprite(ObjectRecord* object);
void MakeObjectSprite(ObjectRecord* object, Sprite* predecessor);
void DeleteObjectSprite(ObjectRecord* object, intptr_t now);
// Deletes at once the sprite waiting to free the destroyed record, if any,
// without freeing the record: called before the record is freed.
void DropDeletedSprite(ObjectRecord* object);
void DetachObjectSprite(ObjectRecord* object);
void ReattachObjectSprite(ObjectRecord* object);
intptr_t UpdateSpriteImage(ObjectRecord* object);
intptr_t UpdateSpriteRect(ObjectRecord* object);
intptr_t RefreshSprite(ObjectRecord* object);
intptr_t ObjectSpriteCallback(Sprite* sprite, int32_t message, intptr_t argument);
// The display routine of the object's type: an extension's surface or its
// DisplayRunObject, or the built-in type's display routine.
void RunTypeDisplay(ObjectRecord* object);
// Display routine of extension objects whose module gives a surface.
intptr_t DisplayExtensionSurface(ObjectRecord* object);

void HideObjectSprite(ObjectRecord* object);
void ShowObjectSprite(ObjectRecord* object);

// --- fades and the activity area ---

// Starts the object's fade-in (out = 0) or fade-out: 1 when it runs.
int32_t StartObjectFade(ObjectRecord* object, int32_t out);
int32_t FinishObjectFadeIn(ObjectRecord* object);
int32_t FinishObjectFadeOut(ObjectRecord* object);
// The activity-area, fade and flash step of a sprite object: 1 when nothing
// else runs for it this tick (deactivated, or a fade holds it).
int32_t HandleObjectVisibility(ObjectRecord* object);
// Frees every object's running transitions (the display dropped its device).
void FreeObjectTransitions();

// The frame window of the object's run header (null without one).
WindowContext* ObjectWindow(ObjectRecord* object);

} // namespace quillrun
