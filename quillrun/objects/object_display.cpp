/*
 * Keeps what the window shows in step with the frame's objects. An object is shown either by a
 * sprite or through the redraw chain, a list linked by object number through the headers. Display
 * routines update the sprite or queue the object; ProcessRedrawRequests then runs the erase,
 * update, commit and draw passes in a fixed order, or serves a requested background rebuild or
 * scroll instead. Fades put a transition's sprite in place of the plain one, and
 * HandleObjectVisibility removes and remakes displays as objects leave and enter the area around
 * the window.
 */
#include "quillrun/objects/object_display.h"

#include <cstdlib>

#include "platform/window/window.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/coordinates.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/transitions.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_types.h"

namespace quillrun {

namespace {

// A chain link of 0 or more is the number of the next object. The negative values mark the last
// object of the chain, one outside the chain, and one that is hidden or deactivated and must not
// be queued.
constexpr int16_t kLast = -3;
constexpr int16_t kNotQueued = -1;
constexpr int16_t kNotDrawable = -2;
constexpr uint32_t kSpriteTransitionTag = 0x8000;
constexpr uint32_t kSpriteKeepsOwner = 0x4;
constexpr uint32_t kSpriteNoMaskBox = 0x800000;
constexpr uint32_t kInkTransparent = 0x10000000;
constexpr uint16_t kOptionOwnRestore = 0x2;
constexpr uint16_t kOptionObstacleType = 0x30;
constexpr uint16_t kOptionLadder = 0x30;
constexpr uint32_t kLayerShownMask = 0x20010;
constexpr uint32_t kLayerShown = 0x10;
constexpr uint32_t kFrameMasksWhole = 0x20;
constexpr uint32_t kDestroyFarObjects = 0x4000000;
constexpr uint32_t kScrollRefreshIdentifier = 0x4232EFFA;
constexpr uint32_t kRedrawModeWhole = 6;
constexpr uint32_t kRedrawModeMasks = 22;
constexpr uint32_t kRedrawModeLayers = 134;

RunHeader* RunHeaderOf(ObjectRecord* object) { return object ? object->header.runHeader : CurrentRunHeader(); }

// A negative number, one past the capacity and an empty slot all give null, which ends a walk
// along the chain.
ObjectRecord* ChainObject(RunHeader* rh, int16_t number) {
    return number >= 0 && number < rh->objectCapacity ? rh->objectList[number].object : nullptr;
}

ExtensionTypeRecord* ExtensionOf(ObjectRecord* object) {
    return ExtensionTypeOf(object->header.runHeader, object->header.type);
}

// Definition data too short to hold the word reads as 0, so every option counts as off.
uint16_t OptionWord(const ObjectHeader* h) {
    return h->definitionData && kDefObstacleWord + 2 <= h->definitionDataSize ? LoadLE16(h->definitionData + kDefObstacleWord) : 0;
}

// Missing data reads as 0 here too, which the fade code takes as having no transition.
uint32_t DataLong(const ObjectHeader* h, uint32_t at) {
    return h->definitionData && at + 4 <= h->definitionDataSize ? LoadLE32(h->definitionData + at) : 0;
}

void SetChanged(ObjectRecord* object) {
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

void CallExt(ExtObjectFn fn, ObjectRecord* object) {
    if (fn) fn(object);
}

// The owner-drawn display routines: the sprite's rectangle follows the object.
void InstallOwnerDrawnRoutines(ObjectRecord* object) {
    object->header.displayRoutine = UpdateSpriteRect;
    object->header.baseDisplayRoutine = RefreshSprite;
}

// Sums and differences of coordinates wrap as 32-bit words do: positions,
// sizes and scroll positions come from position files and actions unchecked.
int32_t Wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Fills left, top, right and bottom in window coordinates. With x 300, scroll 100, hot spot 16 and
// width 32, left is 300 - 100 - 16 = 184 and right is 216.
void ObjectWindowRect(ObjectRecord* object, int32_t r[4]) {
    const ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    r[0] = Wrapped(int64_t{h->x} - rh->scrollX - h->hotSpotX);
    r[1] = Wrapped(int64_t{h->y} - rh->scrollY - h->hotSpotY);
    r[2] = Wrapped(int64_t{r[0]} + h->width);
    r[3] = Wrapped(int64_t{r[1]} + h->height);
}

void FreeSaveRecord(ObjectRecord* object) {
    // A reference to the header's own pointer, so clearing it makes a second call do nothing.
    SaveRectRecord*& save = object->header.backgroundSave;
    if (!save) return;
    DeleteObjectPtr(&save->surface);
    std::free(save);
    save = nullptr;
}

// A sprite the object no longer shows goes at the next erase without its
// object: another sprite's deletion may free the object first.
void RetireSprite(WindowContext* window, Sprite* sprite) {
    Sprite_SetFlags(window, sprite, Sprite_GetFlags(window, sprite) | kSpriteKeepsOwner);
    // Without user data ObjectSpriteCallback finds no object and returns at once, so the deletion
    // neither calls the type nor releases the record.
    sprite->userData = 0;
    Sprite_DeleteDeferred(window, sprite);
}

// Frame-coordinates box of the object.
bool BoxMeets(const ObjectHeader* h, const RunRect& area) {
    // Edges that merely touch count as meeting: a box with left -32 and width 32 has its right
    // edge at 0 and still meets an area that starts at 0.
    const int32_t left = Wrapped(int64_t{h->x} - h->hotSpotX), top = Wrapped(int64_t{h->y} - h->hotSpotY);
    const int32_t right = Wrapped(int64_t{left} + h->width), bottom = Wrapped(int64_t{top} + h->height);
    return right >= area.left && left <= area.right && bottom >= area.top && top <= area.bottom;
}

} // namespace

void RunTypeDisplay(ObjectRecord* object) {
    if (!object) return;
    if (ExtensionTypeRecord* ext = ExtensionOf(object)) {
        // DisplayRunObject is called here for an extension without GetRunObjectSurface. One whose
        // surface comes back null gets that call inside DisplayExtensionSurface, which then
        // answers 1, so it does not display twice.
        if (!ext->GetRunObjectSurface || !DisplayExtensionSurface(object)) CallExt(ext->DisplayRunObject, object);
    } else if (const BuiltInTypeRoutines* routines = BuiltInRoutines(object->header.type); routines && routines->display) {
        routines->display(object);
    }
}

WindowContext* ObjectWindow(ObjectRecord* object) {
    RunHeader* rh = RunHeaderOf(object);
    return rh ? rh->frameWindowRecord : nullptr;
}

// --- the end of the tick ---

void RunChangedObjectRoutines() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* object = rh->objectList[i].object;
        ObjectExtendedHeader* e = ExtendedOf(object);
        // An object whose creationId is 0 is waiting to be released and is no longer displayed.
        if (!e || !e->changed || !object->header.creationId) continue;
        // Cleared before the call, so a change made by the display routine itself is kept for the
        // next round.
        e->changed = 0;
        if (object->header.displayRoutine) object->header.displayRoutine(object);
    }
}

namespace {

// The rebuild as installed (tests watch it through the services).
void RequestRebuild(uint32_t mode) {
    if (Objects().RedrawBackground) Objects().RedrawBackground(mode);
}

// Whether the window's top-level window is minimised.
bool Minimised(const WindowContext* window) {
    if (!window || !window->window) return false;
    const plat::WindowHandle top = plat::GetAncestor(window->window, plat::Ancestor::Root);
    return plat::IsIconic(top ? top : window->window);
}

// The frame's picture is held while the main window is minimised: the ticks
// go on with their bookkeeping and draw nothing. Shown again, the whole frame
// is drawn anew: the background rebuilt, every sprite drawn and the redraw
// chain's objects queued again (the rebuild's placing of the objects), as
// when the program comes back to the front in full screen.
void FollowPictureHold(RunHeader* rh, WindowContext* window) {
    if (!window) return;
    const bool minimised = Minimised(window);
    // Acts just when the window's state and the held flag disagree, that is once on minimising and
    // once on showing again.
    if (minimised == ((window->secondFlags & WINDOW_PIXELS_HELD) != 0)) return;
    Sprite_HoldPixels(window, minimised ? 1 : 0);
    if (minimised) return;
    rh->redrawRequests |= kRedrawBackground;
    Window_AddUpdateRect(window, nullptr);
}

// A display routine that does more than draw: a sub-application's steps its
// child application. It runs while the picture is held.
bool DisplayActsBeyondDrawing(const ObjectRecord* object) {
    return object->header.type == kObjectSubApplication && object->header.creationId != 0;
}

// What the draw pass does beyond drawing while the picture is held: the
// objects whose display acts beyond drawing and whose sprite the pass would
// draw (shown, not frozen, changed or flagged for redraw) run it.
void ActBeyondDrawing(WindowContext* window) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    constexpr uint32_t kUndrawn = SPRITE_INACTIVE | SPRITE_FROZEN;
    constexpr uint32_t kToDraw = SPRITE_CHANGED | SPRITE_REDRAW;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* object = rh->objectList[i].object;
        // Objects of the redraw chain have no sprite to look at; DisplayObjects gives them their
        // turn while the picture is held.
        if (!object || !DisplayActsBeyondDrawing(object) || !(object->header.flags2 & kObject2OwnerDrawn)) continue;
        Sprite* sprite = SpriteOf(object);
        if (!sprite) continue;
        const uint32_t flags = Sprite_GetFlags(window, sprite);
        if ((flags & kUndrawn) || !(flags & kToDraw)) continue;
        // Cleared so that the object runs once per change and not on every pass while the picture
        // is held; cleared first so that a change made during the call counts for the next pass.
        Sprite_SetFlags(window, sprite, flags & ~kToDraw);
        RunTypeDisplay(object);
    }
}

} // namespace

void DrawSprites(WindowContext* window) {
    if (FramePictureHeld())
        ActBeyondDrawing(window);
    else
        Sprite_DrawAll(window);
}

void ProcessRedrawRequests() {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !frame) return;
    WindowContext* window = rh->frameWindowRecord;
    // Comes before the requests are read, so the rebuild it asks for when the window is shown
    // again is served in this same call.
    FollowPictureHold(rh, window);
    const uint32_t request = rh->redrawRequests;
    if (request == 0) {
        ClearFrameSurface(1);
        // With no object queued for display and no call deferred nothing
        // runs between the sprite passes: they go in one call where it takes
        // them (no owner called before the draw).
        const bool nothingBetween =
            rh->redrawChainHead == kRedrawChainEmpty && !rh->deferredCalls && !FramePictureHeld();
        if (nothingBetween && Sprite_EraseCommitDraw(window)) {
            rh->redrawChainTail = kRedrawChainEmpty; // as the display of an empty chain leaves it
        } else {
            // The order of the passes matters. DestroyQueuedObjects restores backgrounds with the
            // old rectangles and saved pixels, which UpdateObjects then overwrites; a save made
            // before the old pictures are gone would keep them. The chain's objects are displayed
            // before the sprites are drawn.
            Sprite_EraseAll(window);
            DestroyQueuedObjects();
            RunDeferredCalls();
            UpdateObjects();
            Sprite_CommitAll(window);
            DisplayObjects();
            DrawSprites(window);
        }
        PresentFrame();
        // The first pass only records that it took place; Window_Present follows from the second
        // one on, and not while the picture is held.
        if (!rh->firstDisplayDone)
            rh->firstDisplayDone = 1;
        else if (window && !FramePictureHeld())
            Window_Present(window);
        return;
    }
    // Cleared before it is served, so a request raised during the rebuild stays for the next call.
    rh->redrawRequests = 0;
    const bool differs = frame->scrollX != rh->pendingScrollX || frame->scrollY != rh->pendingScrollY;
    if (request & kRedrawBackground) {
        // A rebuild takes the pending scroll position first, so the background is built once, at
        // the new place, and a scroll requested at the same time needs no pass of its own.
        if (differs) AdoptPendingScroll();
        // A full request outranks the frame's flag; kRedrawModeMasks is used only when the flag is
        // set and the full bit is not.
        RequestRebuild(request & kRedrawBackgroundFull        ? kRedrawModeWhole
                       : (frame->flags & kFrameMasksWhole) ? kRedrawModeMasks
                                                             : kRedrawModeWhole);
    } else if (request & kRedrawScroll) {
        // With the position unchanged there is nothing to shift, so the request is served by a
        // whole rebuild.
        if (differs)
            ScrollBackground();
        else
            RequestRebuild(kRedrawModeWhole);
    } else {
        RequestRebuild(kRedrawModeLayers);
        // Leaves before the pending position is reset, so a scroll that is still waiting is not
        // lost.
        return;
    }
    rh->pendingScrollX = rh->scrollX;
    rh->pendingScrollY = rh->scrollY;
}

// Only sets request bits; the rebuild itself happens in the next ProcessRedrawRequests, however
// many objects ask before then.
intptr_t RequestBackgroundRedraw(ObjectRecord* object, intptr_t, intptr_t) {
    RunHeader* rh = RunHeaderOf(object);
    if (!rh) return 0;
    CurrentApplicationGuard guard(rh->application);
    rh->redrawRequests |= kRedrawBackground | kRedrawBackgroundFull;
    return 0;
}

intptr_t RequestRedrawRoutine(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    rh->redrawRequests |= kRedrawBackground;
    ExtensionTypeRecord* ext = ExtensionOf(object);
    if (ext && ext->GetRunObjectCollisionMask && object->header.definitionData) {
        const uint16_t obstacle = OptionWord(&object->header) & kOptionObstacleType;
        // Decides whether an object with a collision mask of its own needs the full rebuild. On
        // layer 0 each obstacle type but the ladder does, type 0 included; on other layers only
        // 0x10 and 0x20 do. So type 0 asks for it on layer 0 and not on layer 1.
        const bool masks = object->header.layer != 0 ? (obstacle == 0x10 || obstacle == 0x20)
                                                     : obstacle != kOptionLadder;
        if (masks) rh->redrawRequests |= kRedrawBackgroundFull;
    }
    return 0;
}

void RedisplayAllObjects() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* object = rh->objectList[i].object;
        // Objects with a sprite are left to the sprite passes, and those waiting for release are
        // passed over.
        if (!object || !object->header.creationId || (object->header.flags2 & kObject2HasSprite)) continue;
        if ((object->header.flags & 0x2B0) && object->header.displayRoutine) object->header.displayRoutine(object);
    }
}

// --- the redraw chain ---

intptr_t QueueRedraw(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    // Covers objects already in the chain, which keep their place, and those marked kNotDrawable,
    // which stay out until ShowObjectSprite resets the mark.
    if (h->chainLink != kNotQueued) return 0;
    // The new object becomes the last link. Queuing 7 behind 4 sets the link of 4 to 7, the link
    // of 7 to kLast and the tail to 7.
    h->chainLink = kLast;
    if (rh->redrawChainHead == kRedrawChainEmpty) {
        rh->redrawChainHead = h->number;
    } else if (ObjectRecord* tail = ChainObject(rh, rh->redrawChainTail)) {
        tail->header.chainLink = h->number;
    }
    rh->redrawChainTail = h->number;
    return 0;
}

void UnlinkFromRedrawList(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    // A kNotDrawable object is not in the chain either and keeps its mark, so it still cannot be
    // queued.
    if (!rh || h->chainLink == kNotQueued || h->chainLink == kNotDrawable) return;
    int16_t previous = kRedrawChainEmpty;
    for (int16_t n = rh->redrawChainHead; n != kRedrawChainEmpty && n >= 0;) {
        ObjectRecord* o = ChainObject(rh, n);
        if (!o) break;
        const int16_t next = o->header.chainLink;
        if (o == object) {
            // The head marks an empty chain with kRedrawChainEmpty, while a link marks its end
            // with kLast, hence two values. Taking 9 out of 4, 7, 9 copies kLast into the link of
            // 7 and moves the tail to 7; taking out a lone object empties both head and tail.
            const int16_t after = next == kLast ? kRedrawChainEmpty : next;
            if (previous == kRedrawChainEmpty)
                rh->redrawChainHead = after;
            else
                ChainObject(rh, previous)->header.chainLink = next;
            if (rh->redrawChainTail == n) rh->redrawChainTail = previous;
            break;
        }
        previous = n;
        n = next == kLast ? kRedrawChainEmpty : next;
    }
    h->chainLink = kNotQueued;
}

namespace {

// Calls visit(object) for each object of the redraw chain in order; the next
// link is read before the visit, which may take the object out or free it.
template <typename Visit> void WalkRedrawChain(Visit visit) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    for (int16_t n = rh->redrawChainHead; n != kRedrawChainEmpty && n >= 0;) {
        ObjectRecord* object = ChainObject(rh, n);
        if (!object) break;
        n = object->header.chainLink == kLast ? kRedrawChainEmpty : object->header.chainLink;
        visit(rh, object);
    }
}

bool HiddenOrDeactivated(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s && (s->state & (kSpriteStateHidden | kSpriteStateDeactivated));
}

} // namespace

void DestroyQueuedObjects() {
    const bool held = FramePictureHeld();
    WalkRedrawChain([held](RunHeader* rh, ObjectRecord* object) {
        // Done for every object of the chain and not just the destroyed ones, since the others are
        // about to be drawn anew.
        if (!held) RestoreObjectBackground(object);
        if (object->header.creationId != 0) return;
        // Unlinking finds the neighbours through the object list and erasing reads the header, so
        // the record is released last.
        UnlinkFromRedrawList(object);
        EraseObject(object);
        ReleaseObjectRecord(rh, object);
    });
}

void UpdateObjects() {
    const bool held = FramePictureHeld();
    WalkRedrawChain([held](RunHeader*, ObjectRecord* object) {
        if (HiddenOrDeactivated(object)) return;
        // The rectangle is brought up to date first because the save copies the pixels under the
        // new one.
        UpdateObjectRect(object);
        if ((object->header.flags & kObjectSavesBackground) && !held) SaveObjectBackground(object);
    });
}

void DisplayObjects() {
    const bool held = FramePictureHeld();
    WalkRedrawChain([held](RunHeader*, ObjectRecord* object) {
        if (HiddenOrDeactivated(object)) {
            // The hidden object drops out of the chain with a mark that makes QueueRedraw ignore
            // it until it is shown again.
            object->header.chainLink = kNotDrawable;
        } else {
            // The link is reset after the display, so a redraw that the object asks for while it
            // displays itself is ignored and cannot disturb the walk.
            if (!held || DisplayActsBeyondDrawing(object)) RunTypeDisplay(object);
            object->header.chainLink = kNotQueued;
        }
    });
    // The visits have already reset the links, so emptying the chain takes no more than the two
    // ends.
    if (RunHeader* rh = CurrentRunHeader()) rh->redrawChainHead = rh->redrawChainTail = kRedrawChainEmpty;
}

void UpdateObjectRect(ObjectRecord* object) {
    // The type's own routine goes first because it may change the size or hot spot from which the
    // rectangle is computed.
    if (ExtensionTypeRecord* ext = ExtensionOf(object)) CallExt(ext->GetZoneInfo, object);
    else if (const BuiltInTypeRoutines* routines = BuiltInRoutines(object->header.type); routines && routines->update)
        routines->update(object);
    int32_t r[4];
    ObjectWindowRect(object, r);
    ObjectHeader* h = &object->header;
    h->rectX1 = r[0];
    h->rectY1 = r[1];
    h->rectX2 = r[2];
    h->rectY2 = r[3];
}

void RestoreObjectBackground(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    ExtensionTypeRecord* ext = ExtensionOf(object);
    WindowContext* window = ObjectWindow(object);
    if (h->flags & kObjectSavesBackground) {
        if (h->flags & kObjectOwnBackground) {
            if (ext) CallExt(ext->RestoreBackground, object);
        } else if (h->backgroundSave && window) {
            Window_RestoreRect(window, h->backgroundSave);
        }
        // Objects that save their background end here even when nothing has been saved yet, as
        // before their first display.
        return;
    }
    if (ext && (h->flags & kObjectOwnBackground) && (OptionWord(h) & kOptionOwnRestore)) {
        CallExt(ext->RestoreBackground, object);
    } else if (SpriteBlock* s = SpriteBlockOf(object); s && (s->spriteFlags & SPRITE_FILL_ERASE) && window) {
        // Fills the rectangle of the last display, so this has to run before UpdateObjectRect
        // moves it.
        Window_FillRect(window, h->rectX1, h->rectY1, h->rectX2, h->rectY2, s->backgroundColour);
    }
}

void SaveObjectBackground(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    if (h->flags & kObjectOwnBackground) {
        if (ExtensionTypeRecord* ext = ExtensionOf(object)) CallExt(ext->SaveBackground, object);
        return;
    }
    WindowContext* window = ObjectWindow(object);
    // An empty or inverted rectangle has no pixels to save, and no record is made for it.
    if (!window || h->rectX2 <= h->rectX1 || h->rectY2 <= h->rectY1) return;
    // The record is made at the first save and used again until EraseObject frees it. If memory
    // runs out the pointer stays null, and RestoreObjectBackground then skips the object.
    if (!h->backgroundSave && !TryCallocT(sizeof(SaveRectRecord), &h->backgroundSave)) return;
    Window_SaveRect(window, h->backgroundSave, h->rectX1, h->rectY1, h->rectX2, h->rectY2);
}

// Draws nothing: it only gives up the saved background, either the extension's own or the object's
// save record.
void EraseObject(ObjectRecord* object) {
    if (object->header.flags & kObjectOwnBackground) {
        if (ExtensionTypeRecord* ext = ExtensionOf(object)) CallExt(ext->KillBackground, object);
        return;
    }
    FreeSaveRecord(object);
}

// --- sprites ---

void InitSpriteParams(ObjectRecord* object, const CreateObjectInfo& create) {
    ObjectHeader* h = &object->header;
    SpriteBlock* s = SpriteBlockOf(object);
    const ObjectInfoRecord* info = h->objectInfo;
    const uint16_t options = info ? info->spriteOptions : 0;
    s->layer = create.layer;
    s->zOrder = create.zOrder;
    s->spriteFlags = (h->eventFlags & kEventFlagOverlap) ? uint32_t{SPRITE_COLLIDES} : 0u;
    // An object that saves nothing loses the flag as well, which sends RestoreObjectBackground on
    // to its fill branch.
    if (!(h->flags & kObjectSavesBackground) || (options & kSpriteOptionNoSave)) {
        h->flags &= ~kObjectSavesBackground;
        s->spriteFlags |= SPRITE_NEVER_ERASED;
        // The options are 0 without an object info, so info is not null inside this branch.
        if (options & kSpriteOptionFill) {
            s->spriteFlags |= SPRITE_FILL_ERASE;
            s->backgroundColour = info->backgroundColour;
        }
    }
    if (h->flags & kObjectOwnBackground) s->spriteFlags |= SPRITE_OWNER_SAVES;
    if (options & kSpriteOptionBoxOnly) s->spriteFlags |= SPRITE_BOX_ONLY;
    if (create.creationFlags & kCreateHidden) {
        s->spriteFlags |= SPRITE_INACTIVE;
        s->state = kSpriteStateHidden;
        if (h->type == kObjectText) h->flags2 |= kObject2TextHidden;
    } else {
        s->state = kSpriteStateShown;
    }
    s->inkEffect = info ? info->inkEffect : 0;
    s->inkParameter = info ? info->inkParameter : 0;
    // The low word holds the effect's number and the high bits are flags: 0x1000000D still means
    // 13. For this effect the parameter is a pointer to an effect made here, and the state bit
    // records that the object owns it; if none can be made it is 0.
    if ((s->inkEffect & 0xFFFF) == 13) {
        ObjectDefinition* def = create.definition;
        ApplicationRecord* app = h->runHeader->application;
        s->inkParameter = def && def->effectParameters
                              ? reinterpret_cast<uintptr_t>(CreateEffectWithParams(app, def->effectParameters,
                                                                                   def->effectParametersSize, def->inkParameter))
                              : 0;
        if (s->inkParameter) s->state |= kSpriteStateOwnsEffect;
    }
    // Needs the movement type to be set already; type 0 is the static movement.
    if (ExtendedOf(object)->movementType == 0) {
        s->state |= kSpriteStateStatic;
        s->spriteFlags |= SPRITE_STATIC;
    }
    // Taken last so that it includes the bits set above. It holds the low 16 bits only, which
    // FinishObjectFadeIn puts back when the plain sprite returns.
    s->initialFlags = static_cast<uint16_t>(s->spriteFlags);
}

void CreateObjectSprite(ObjectRecord* object) {
    // The plain sprite is made at once when there is no appearing transition or when it cannot
    // start; otherwise FinishObjectFadeIn makes it at the end of the fade.
    if (!DataLong(&object->header, kDefAppearing) || !StartObjectFade(object, 0)) MakeObjectSprite(object, nullptr);
}

void MakeObjectSprite(ObjectRecord* object, Sprite* predecessor) {
    ObjectHeader* h = &object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    SpriteBlock* s = SpriteBlockOf(object);
    WindowContext* window = ObjectWindow(object);
    RunHeader* rh = h->runHeader;
    if (!e || !s) return;
    Sprite* sprite = nullptr;
    if (h->flags & kObjectAnimation) {
        // An image sprite is given the position of the hot spot, so the hot spot is not subtracted
        // here as it is for the rectangle of an owner-drawn sprite.
        sprite = Sprite_Create(window, Wrapped(int64_t{h->x} - rh->scrollX), Wrapped(int64_t{h->y} - rh->scrollY),
                               static_cast<uint32_t>(e->image), s->layer,
                               s->zOrder, s->backgroundColour, s->spriteFlags, reinterpret_cast<uintptr_t>(object));
        if (!sprite) return;
        h->displayRoutine = h->baseDisplayRoutine = UpdateSpriteImage;
    } else if (h->flags & kObjectQuickDisplay) {
        h->displayRoutine = h->baseDisplayRoutine = QueueRedraw;
        // A quick-display object gets no sprite and is shown through the chain; one created hidden
        // starts with the mark that keeps it from being queued.
        h->chainLink = static_cast<int16_t>((s->spriteFlags & SPRITE_INACTIVE) ? kNotDrawable : kNotQueued);
        return;
    } else {
        s->spriteFlags |= SPRITE_OWNER_DRAWN | SPRITE_STATIC;
        if (!(s->spriteFlags & SPRITE_BOX_ONLY)) s->spriteFlags |= kSpriteNoMaskBox;
        s->state |= kSpriteStateStatic;
        // The sprite's rectangle is the object's display rectangle from now
        // on: its first draw comes before any display routine sets it.
        int32_t r[4];
        ObjectWindowRect(object, r);
        h->rectX1 = r[0];
        h->rectY1 = r[1];
        h->rectX2 = r[2];
        h->rectY2 = r[3];
        sprite = Sprite_CreateOwnerDraw(window, r[0], r[1], r[2], r[3], s->layer, s->zOrder, s->backgroundColour,
                                        s->spriteFlags, reinterpret_cast<uintptr_t>(object), ObjectSpriteCallback);
        if (!sprite) return;
        h->flags2 |= kObject2OwnerDrawn;
        InstallOwnerDrawnRoutines(object);
    }
    e->sprite = sprite;
    h->flags2 |= kObject2HasSprite;
    Sprite_SetEffect(window, sprite, s->inkEffect, s->inkParameter);
    // Puts the new sprite at the place of the one it replaces, so the object keeps its depth among
    // the others. The predecessor must therefore still exist.
    if (predecessor) Sprite_MoveBefore(window, sprite, predecessor);
}

intptr_t UpdateSpriteImage(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    SpriteBlock* s = SpriteBlockOf(object);
    if (!e || !e->sprite || !s) return 0;
    RunHeader* rh = h->runHeader;
    Sprite_SetImageTransformed(rh->frameWindowRecord, e->sprite, Wrapped(int64_t{h->x} - rh->scrollX),
                               Wrapped(int64_t{h->y} - rh->scrollY),
                               static_cast<uint32_t>(e->image), e->scaleX, e->scaleY,
                               (s->state & kSpriteStateResample) != 0, e->angle, (s->state & kSpriteStateAntialias) != 0);
    return 0;
}

intptr_t UpdateSpriteRect(ObjectRecord* object) {
    UpdateObjectRect(object);
    ObjectHeader* h = &object->header;
    if (Sprite* sprite = SpriteOf(object))
        Sprite_SetRect(ObjectWindow(object), sprite, h->rectX1, h->rectY1, h->rectX2, h->rectY2);
    if (h->runHeader->scrollInProgress && h->identifier == kScrollRefreshIdentifier && h->handleRoutine)
        h->handleRoutine(object);
    return 0;
}

intptr_t RefreshSprite(ObjectRecord* object) {
    if (Sprite* sprite = SpriteOf(object)) Sprite_ChangeState(ObjectWindow(object), sprite, 1);
    return 0;
}

intptr_t ObjectSpriteCallback(Sprite* sprite, int32_t message, intptr_t argument) {
    if (!sprite) return 0;
    auto* object = reinterpret_cast<ObjectRecord*>(sprite->userData);
    // The record no longer waits for this sprite, whatever happens next.
    if (object && message == SPRITE_CALLBACK_DELETED)
        if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->deletedSprite == sprite) e->deletedSprite = nullptr;
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !CurrentFrame() || !object) return 0;
    ObjectHeader* h = &object->header;
    ExtensionTypeRecord* ext = ExtensionOf(object);
    // A fade's sprite is drawn by the running transition.
    if (sprite->flags & kSpriteTransitionTag) {
        // The transition's answer is final for every message but the deletion, which goes on to
        // the switch so that the type is told and the record can be released.
        const intptr_t answer = (h->flags2 & kObject2FadingOut) ? EndObjectFadeOut(sprite, message, argument)
                                                               : EndObjectFadeIn(sprite, message, argument);
        if (message != SPRITE_CALLBACK_DELETED) return answer;
    }
    switch (message) {
    case SPRITE_CALLBACK_DRAW:
        // A destroyed object can keep its sprite until the erase, but it is not displayed any
        // more.
        if (h->creationId) RunTypeDisplay(object);
        return 0;
    case SPRITE_CALLBACK_RESTORE:
        if (ext) CallExt(ext->RestoreBackground, object);
        return 0;
    case SPRITE_CALLBACK_SAVE:
        if (ext) CallExt(ext->SaveBackground, object);
        return 0;
    case SPRITE_CALLBACK_DELETED:
        if (ext) CallExt(ext->KillBackground, object);
        // With a deferred deletion the record of a destroyed object lives as long as its sprite
        // and is released here. kSpriteKeepsOwner marks the sprites whose end must leave the
        // record alone.
        if (!(sprite->flags & kSpriteKeepsOwner) && h->creationId == 0) ReleaseObjectRecord(h->runHeader, object);
        return 0;
    case SPRITE_CALLBACK_MASK:
        return ext && ext->GetRunObjectCollisionMask
                   ? reinterpret_cast<intptr_t>(ext->GetRunObjectCollisionMask(object, argument))
                   : 0;
    default:
        return 0;
    }
}

intptr_t DisplayExtensionSurface(ObjectRecord* object) {
    ExtensionTypeRecord* ext = ExtensionOf(object);
    WindowContext* window = ObjectWindow(object);
    if (!ext || !ext->GetRunObjectSurface) return 0;
    auto* surface = static_cast<cSurfaceHandle*>(ext->GetRunObjectSurface(object));
    if (!surface) {
        CallExt(ext->DisplayRunObject, object);
        return 1;
    }
    cSurfaceHandle* screen = window ? Window_GetSurface(window, 0) : nullptr;
    // Without a window surface nothing can be drawn, yet the answer is 1 so that RunTypeDisplay
    // does not call DisplayRunObject as well.
    if (!screen) return 1;
    const SpriteBlock* s = SpriteBlockOf(object);
    const uint32_t ink = s ? s->inkEffect : 0;
    const ObjectHeader* h = &object->header;
    surface->BlitAt(screen, h->rectX1, h->rectY1, (ink & kInkTransparent) ? 1 : 0, ink & 0xFFFF, s ? s->inkParameter : 0,
                    0);
    // The area reported is as large as the extension's surface, which need not be the size of the
    // object's rectangle.
    Window_AddUpdateRect4(window, h->rectX1, h->rectY1, WrapAdd(h->rectX1, surface->GetWidth()),
                          WrapAdd(h->rectY1, surface->GetHeight()));
    return 1;
}

void DeleteObjectSprite(ObjectRecord* object, intptr_t now) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    SpriteBlock* s = SpriteBlockOf(object);
    if (!e || !e->sprite) return;
    Sprite* sprite = e->sprite;
    // Kept so that a sprite made later for the same object returns to its old depth.
    if (s) s->zOrder = sprite->zOrder;
    // The record lets go of the sprite before the deletion, whose callback may release the record;
    // after Sprite_Delete the object is not touched again.
    e->sprite = nullptr;
    object->header.flags2 &= static_cast<uint16_t>(~kObject2HasSprite);
    if (now) {
        Sprite_Delete(ObjectWindow(object), sprite);
        return;
    }
    // An owner-drawn sprite keeps the record as its user data until the
    // erase: the record remembers it, and whoever frees the record first
    // deletes it (DropDeletedSprite).
    if ((sprite->flags & SPRITE_OWNER_DRAWN) && sprite->userData) e->deletedSprite = sprite;
    Sprite_DeleteDeferred(ObjectWindow(object), sprite);
}

void DropDeletedSprite(ObjectRecord* object) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e || !e->deletedSprite) return;
    Sprite* sprite = e->deletedSprite;
    e->deletedSprite = nullptr;
    WindowContext* window = ObjectWindow(object);
    // Its deletion message tells the type and leaves the record to the caller.
    sprite->flags |= kSpriteKeepsOwner;
    // A sprite still in the window's display list is deleted at once, while its type can be told.
    // In other cases only its user data is cleared, so a later callback finds no object.
    if (window && window->sprites && sprite->listState == SPRITE_LIST_DISPLAY)
        Sprite_Delete(window, sprite);
    else
        sprite->userData = 0;
}

void DetachObjectSprite(ObjectRecord* object) {
    DeleteObjectSprite(object, 1);
    EraseObject(object);
    UnlinkFromRedrawList(object);
}

void ReattachObjectSprite(ObjectRecord* object) {
    // Expects the save record to be gone, as DetachObjectSprite leaves it through EraseObject; a
    // record still held here would be lost.
    object->header.backgroundSave = nullptr;
    if (object->header.flags & kObjectSprite) CreateObjectSprite(object);
    // Comes after the sprite is made, because that installs the routine called here.
    if (object->header.baseDisplayRoutine) object->header.baseDisplayRoutine(object);
}

void HideObjectSprite(ObjectRecord* object) {
    SpriteBlock* s = SpriteBlockOf(object);
    if (!s || (s->state & kSpriteStateHidden)) return;
    s->spriteFlags |= SPRITE_INACTIVE;
    s->state |= kSpriteStateHidden;
    // Noted in the initial flags too, or an object hidden during its fade-in would reappear when
    // the plain sprite is made from them.
    s->initialFlags |= SPRITE_INACTIVE;
    SetChanged(object);
    // An object without a sprite is queued although it is hidden: the next passes then restore the
    // background under it, and DisplayObjects marks it kNotDrawable instead of drawing it.
    if (Sprite* sprite = SpriteOf(object))
        Sprite_SetActive(ObjectWindow(object), sprite, 0);
    else if (object->header.flags & kObjectQuickDisplay)
        QueueRedraw(object);
}

void ShowObjectSprite(ObjectRecord* object) {
    SpriteBlock* s = SpriteBlockOf(object);
    if (!s || !(s->state & kSpriteStateHidden)) return;
    FrameRecord* frame = object->header.runHeader->frame;
    const int32_t layer = s->layer;
    // The layer counts as shown when 0x10 is set and 0x20000 is clear. With flags 0x20010 the
    // masked value differs from 0x10 and the object stays hidden. A layer number outside the
    // frame's list is not checked.
    if (frame && frame->layers && layer >= 0 && layer < frame->layerCount &&
        (frame->layers[layer].values.flags & kLayerShownMask) != kLayerShown)
        return;
    s->spriteFlags &= ~SPRITE_INACTIVE;
    s->state &= static_cast<uint16_t>(~kSpriteStateHidden);
    s->initialFlags &= static_cast<uint16_t>(~SPRITE_INACTIVE);
    object->header.flags2 &= static_cast<uint16_t>(~kObject2TextHidden);
    SetChanged(object);
    if (Sprite* sprite = SpriteOf(object)) {
        Sprite_SetActive(ObjectWindow(object), sprite, 1);
    } else if ((object->header.flags & kObjectQuickDisplay) && object->header.chainLink == kNotDrawable) {
        // QueueRedraw refuses any link but kNotQueued. An object hidden and shown again while
        // still in the chain has a different link and simply stays queued.
        object->header.chainLink = kNotQueued;
        QueueRedraw(object);
    }
}

// --- fades ---

int32_t StartObjectFade(ObjectRecord* object, int32_t out) {
    ObjectHeader* h = &object->header;
    h->flags2 &= static_cast<uint16_t>(~(kObject2FadingIn | kObject2FadingOut));
    ObjectExtendedHeader* e = ExtendedOf(object);
    SpriteBlock* s = SpriteBlockOf(object);
    if (!e || !s || !DataLong(h, out ? kDefDisappearing : kDefAppearing)) return 0;
    const uint16_t fading = out ? kObject2FadingOut : kObject2FadingIn;
    // Set before any fade sprite exists, because ObjectSpriteCallback reads it to choose between
    // the two directions.
    h->flags2 |= fading;
    if (!StartObjectTransition(object, out)) {
        h->flags2 &= static_cast<uint16_t>(~(kObject2FadingIn | kObject2FadingOut));
        return 0;
    }
    WindowContext* window = ObjectWindow(object);
    Sprite* old = e->sprite;
    int32_t r[4];
    if (old) {
        // Takes the rectangle that the old sprite currently has, so the fade covers the picture on
        // the window even if the object has moved since.
        r[0] = old->current.left;
        r[1] = old->current.top;
        r[2] = old->current.right;
        r[3] = old->current.bottom;
        s->zOrder = old->zOrder;
    } else {
        ObjectWindowRect(object, r);
    }
    // The fade's sprite does not take part in collisions, and the tag makes ObjectSpriteCallback
    // pass its messages to the transition. The object's own flags stay unchanged for the plain
    // sprite.
    const uint32_t flags =
        (s->spriteFlags & ~(SPRITE_COLLIDES | SPRITE_STATIC)) | SPRITE_OWNER_DRAWN | SPRITE_OWNER_SAVES | kSpriteTransitionTag;
    Sprite* sprite = Sprite_CreateOwnerDraw(window, r[0], r[1], r[2], r[3], s->layer, s->zOrder, s->backgroundColour,
                                            flags, reinterpret_cast<uintptr_t>(object), ObjectSpriteCallback);
    if (!sprite) {
        // The plain sprite stays (or is made by the caller).
        FreeTransitionRecord(e->transitions[out ? 1 : 0]);
        e->transitions[out ? 1 : 0] = nullptr;
        h->flags2 &= static_cast<uint16_t>(~fading);
        return 0;
    }
    Sprite_SetEffect(window, sprite, s->inkEffect, s->inkParameter);
    if (old) {
        // The old sprite gives the new one its place in the order, so it is retired only
        // afterwards.
        Sprite_MoveBefore(window, sprite, old);
        RetireSprite(window, old);
    }
    e->sprite = sprite;
    h->flags2 |= kObject2HasSprite;
    InstallOwnerDrawnRoutines(object);
    // The extension stays paused for the length of the fade; FinishObjectFadeIn lets it continue.
    if (ExtensionTypeRecord* ext = ExtensionOf(object)) CallExt(ext->PauseRunObject, object);
    s->state &= static_cast<uint16_t>(~kSpriteStateDeactivated);
    return 1;
}

int32_t FinishObjectFadeIn(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    SpriteBlock* s = SpriteBlockOf(object);
    if (!(h->flags2 & kObject2FadingIn) || !e || !s) return 0;
    TransitionRecord* record = e->transitions[0];
    // Answers 1 while the fade still runs, which makes HandleObjectVisibility skip flashing and
    // movement until the object has fully appeared.
    if (record && !record->transition->IsCompleted()) return 1;
    if (record) record->transition->End();
    h->flags2 &= static_cast<uint16_t>(~kObject2FadingIn);
    // The fade's sprite goes at the next erase without taking the object along.
    WindowContext* window = ObjectWindow(object);
    Sprite* fade = e->sprite;
    e->sprite = nullptr;
    // Low word from the initial flags, high word as it stands: 0x00801234 with initial flags
    // 0x0012 gives 0x00800012.
    s->spriteFlags = (s->spriteFlags & 0xFFFF0000u) | s->initialFlags;
    // The plain sprite is made while the fade's sprite still exists, since it takes its place in
    // the order.
    MakeObjectSprite(object, fade);
    if (fade) {
        // What the fade saved goes back now; the record goes with it.
        EndObjectFadeIn(fade, SPRITE_CALLBACK_RESTORE, 0);
        RetireSprite(window, fade);
    }
    FreeTransitionRecord(e->transitions[0]);
    e->transitions[0] = nullptr;
    if (ExtensionTypeRecord* ext = ExtensionOf(object)) CallExt(ext->ContinueRunObject, object);
    return 1;
}

int32_t FinishObjectFadeOut(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!(h->flags2 & kObject2FadingOut) || !e) return 0;
    TransitionRecord* record = e->transitions[1];
    // Unlike the fade-in, a running fade-out answers 0, so the object goes on moving while it
    // disappears.
    if (record && !record->transition->IsCompleted()) return 0;
    if (record) record->transition->End();
    // The object is destroyed only now, when its transition has ended.
    QueueObjectDestruction(h->number);
    return 1;
}

void FreeObjectTransitions() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i)
        if (ObjectExtendedHeader* e = ExtendedOf(rh->objectList[i].object))
            for (TransitionRecord*& record : e->transitions) {
                // The slots are cleared as they are freed, so FinishObjectFadeIn and
                // FinishObjectFadeOut find null and not a stale record.
                FreeTransitionRecord(record);
                record = nullptr;
            }
}

// --- the activity area ---

int32_t HandleObjectVisibility(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    SpriteBlock* s = SpriteBlockOf(object);
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!rh) return 0;
    // 1. Deactivated: back when it meets the activity area.
    if (s && (s->state & kSpriteStateDeactivated)) {
        if (BoxMeets(h, rh->windowBorders)) {
            s->state &= static_cast<uint16_t>(~kSpriteStateDeactivated);
            CreateObjectSprite(object);
        }
        // Answers 1 even when the object has just come back, so its movement resumes with the next
        // call.
        return 1;
    }
    // 2. Fades.
    if (FinishObjectFadeIn(object) || FinishObjectFadeOut(object)) return 1;
    // 3. Flashing.
    if (s && s->flashInterval) {
        s->flashCountdown -= rh->tickDelta;
        // The countdown starts over from the full interval and drops the overshoot: 10 left and a
        // tick of 20 give -10, and the next change comes a whole interval later. Exactly 0 waits
        // for one more tick.
        if (s->flashCountdown < 0) {
            s->flashCountdown = s->flashInterval;
            // The flashing goes by its own shown bit and not by the hidden one, so its rhythm
            // continues when ShowObjectSprite refuses because the layer is not shown.
            if (!(s->state & kSpriteStateShown)) {
                s->state |= kSpriteStateShown;
                ShowObjectSprite(object);
            } else {
                s->state &= static_cast<uint16_t>(~kSpriteStateShown);
                HideObjectSprite(object);
            }
        }
    }
    // 4. The movement.
    if (e && e->movementRoutine) e->movementRoutine(object);
    // The movement can run events that destroy the object, after which its position no longer
    // matters.
    if (!h->creationId) return 0;
    // 5. The areas.
    if (e && e->player) return 0;
    const RunRect& destroyArea = rh->activityArea;
    if (h->flags & kObjectNeedsCollisions) {
        if (h->flags & kObjectNeverDestroyed) return 0;
        ApplicationRecord* app = rh->application;
        const uint32_t options = app && app->options && app->optionsSize >= 4 ? LoadLE32(app->options) : 0;
        // Objects with kObjectNeedsCollisions are not deactivated when they leave the window's
        // surroundings. They are destroyed beyond the larger area only if the application's option
        // asks for it.
        if ((options & kDestroyFarObjects) && !BoxMeets(h, destroyArea)) QueueObjectDestruction(h->number);
        return 0;
    }
    // Three zones decide the rest: an object meeting the window borders stays as it is, one
    // meeting only the activity area is deactivated, and one outside both is destroyed unless it
    // is exempt.
    if (BoxMeets(h, rh->windowBorders)) return 0;
    if (BoxMeets(h, destroyArea)) {
        // The deactivated state lives in the sprite block, so an object without one stays active
        // here.
        if (!s) return 0;
        s->state |= kSpriteStateDeactivated;
        // Deleted at once, not at the next erase; CreateObjectSprite makes a new one when the
        // object meets the window borders again.
        if (SpriteOf(object))
            DeleteObjectSprite(object, 1);
        else
            EraseObject(object);
        return 0;
    }
    if (!(h->flags & kObjectNeverDestroyed)) QueueObjectDestruction(h->number);
    return 0;
}

} // namespace quillrun
