/*
 * Keeps the objects of the running frame in a slot table and takes them from creation through
 * ticking to destruction. CreateObjectInstance sizes a record from its definition, takes a slot,
 * chains the object to the others of its definition and calls the type's create routine; the tick
 * functions then run it step by step. Destruction is either queued as a bit for RunDestroyQueue or
 * done directly, and a record still awaited by its sprite or the redraw chain keeps its slot with
 * creationId 0 until released. Creation, destruction, random numbers and deferred calls work on
 * the current run header, so the right application has to be current first.
 */
#include "quillrun/objects/object_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/sprites/sprite_record.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/run/transitions.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_types.h"

namespace quillrun {

namespace {

// Negative as an int16_t, so a link is a slot number when it is 0 or more and an end of chain
// otherwise. The newest object's newerLink adds the index of its object info to this bit: index 2
// gives 0x8002.
constexpr int16_t kChainEnd = static_cast<int16_t>(0x8000);
constexpr uint16_t kNoFrameItem = 0xFFFF;
// The lowest int32_t, tested for x and y separately, so one coordinate can come from the frame
// item and the other from the caller.
constexpr int32_t kTakeItemPosition = static_cast<int32_t>(0x80000000u);
constexpr uint32_t kDestroyEventCode = 0xFFDF0000u;  // condition -33 (the last instance is destroyed) | type
constexpr uint16_t kOptionVisibleAtStart = 0x8;
constexpr uint16_t kOptionStoredFlags = 0x80;
constexpr uint32_t kFrameKeepActive = 0x20;
constexpr uint16_t kPreferKeepActive = 0x200;
// Two bits, 0x400 and 0x100; the test is a plain AND, so either one is enough.
constexpr uint16_t kPreferAnyKeepActive = 0x500;
constexpr int kBuiltInTypes = 10;

// Bytes of the block at an offset of definition data, or 0 beyond it.
uint16_t DataWord(const ObjectHeader* h, uint32_t at) {
    // An offset past the end reads as 0, which the callers treat as an absent block or as no
    // options set.
    return h->definitionData && at + 2 <= h->definitionDataSize ? LoadLE16(h->definitionData + at) : 0;
}
uint32_t DataLong(const uint8_t* data, uint32_t size, uint32_t at) {
    return data && at + 4 <= size ? LoadLE32(data + at) : 0;
}

// Rounds up to a multiple of 8: 41 becomes 48, while 48 stays 48.
uint32_t Align(uint32_t at) { return (at + 7u) & ~7u; }

RunHeader* RunHeaderOf(ObjectRecord* object) { return object ? object->header.runHeader : nullptr; }

// Resets the whole entry, record pointer and tick routine together, which makes the slot free for
// the next creation.
void ClearSlot(RunHeader* rh, int32_t number) {
    if (!rh->objectList || number < 0 || number >= rh->objectCapacity) return;
    rh->objectList[number] = ObjectListEntry{};
}

} // namespace

// Adds up the blocks in the order movement, animation, sprite, values. Step 12 of
// CreateObjectInstance hands out the offsets in the same order with the same rounding, so a block
// added or moved here has to change there too, or blocks overlap the type's own data at
// typeDataOffset.
uint32_t ObjectBlocksEnd(uint32_t flags) {
    uint32_t at = (flags & kObjectExtendedHeader) ? static_cast<uint32_t>(sizeof(ObjectRecord))
                                                  : static_cast<uint32_t>(sizeof(ObjectHeader));
    if (flags & kObjectMovement) at = Align(at + sizeof(MovementBlock));
    if (flags & kObjectAnimation) at = Align(at + sizeof(AnimationBlock));
    if (flags & kObjectSprite) at = Align(at + sizeof(SpriteBlock));
    if (flags & kObjectValues) at = Align(at + sizeof(AlterableValuesBlock));
    return Align(at);
}

// Returns null for built-in types as well as for unknown extensions, so callers use it to tell the
// two kinds apart. Type kExtensionTypeBase itself maps to entry 0.
ExtensionTypeRecord* ExtensionTypeOf(RunHeader* rh, int32_t type) {
    ApplicationRecord* app = rh ? rh->application : CurrentApplication();
    if (!app || type < kExtensionTypeBase || type - kExtensionTypeBase >= app->extensionCount || !app->extensionTypes)
        return nullptr;
    return &ExtensionTypes(app)[type - kExtensionTypeBase];
}

// Linear search that ends at the count or at the first entry whose definition is -1. The result
// points into the objectInfos array, which lets LinkObjectToDefinitionList get the index by
// subtraction.
ObjectInfoRecord* FindObjectInfo(RunHeader* rh, int32_t definitionHandle) {
    if (!rh || !rh->objectInfos) return nullptr;
    FrameRecord* frame = rh->frame;
    for (int32_t i = 0; i < rh->objectInfoCount && rh->objectInfos[i].definition != -1; ++i) {
        const int16_t d = rh->objectInfos[i].definition;
        // The info names the frame's definition; its handle is the application's.
        const int32_t handle = frame && frame->definitions && d >= 0 && d < frame->definitionCount
                                   ? frame->definitions[d].handle
                                   : d;
        if (handle == definitionHandle) return &rh->objectInfos[i];
    }
    return nullptr;
}

// --- chains ---

void LinkObjectToDefinitionList(ObjectRecord* object) {
    // Puts the object at the head of its definition's chain, newest first. With info 2, object 4
    // gets newerLink 0x8002 and ends the older side; object 7 then gets olderLink 4 and takes over
    // 0x8002, object 4's newerLink becomes 7, and firstInstance is 7.
    ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    ObjectInfoRecord* info = FindObjectInfo(rh, h->definitionHandle);
    if (!info) return;
    const auto index = static_cast<int16_t>(info - rh->objectInfos);
    if (info->firstInstance < 0) {
        h->newerLink = static_cast<int16_t>(index | kChainEnd);
        h->olderLink = kChainEnd;
    } else {
        ObjectHeader* head = &rh->objectList[info->firstInstance].object->header;
        h->olderLink = info->firstInstance;
        h->newerLink = head->newerLink;  // the head's tag
        head->newerLink = h->number;
    }
    info->firstInstance = h->number;
    h->objectInfo = info;
    // The table position is stored in bytes while the pointer steps in 32-bit entries, hence the
    // division: 40 leads to entry 10. 0xFFFFFFFF means no conditions.
    h->conditionBlock = rh->conditionTable && info->conditionTable != 0xFFFFFFFFu
                            ? rh->conditionTable + info->conditionTable / sizeof(uint32_t)
                            : nullptr;
    h->eventFlags = info->eventFlags;
    // An object made without a frame item borrows the one its info remembers, and an info that
    // remembers none learns it from the object. Both sides stay negative when neither has one.
    if (h->frameItem < 0) h->frameItem = info->firstFrameItem;
    if (info->firstFrameItem < 0) info->firstFrameItem = h->frameItem;
    ++info->instanceCount;
}

void UnlinkObjectFromDefinitionList(ObjectRecord* object) {
    ObjectHeader* h = &object->header;
    RunHeader* rh = h->runHeader;
    ObjectInfoRecord* info = h->objectInfo;
    if (!rh || !info) return;
    --info->instanceCount;
    // Rejects chain ends and tagged heads, since both are negative, so the relinking below touches
    // only real neighbours.
    auto at = [&](int16_t n) -> ObjectHeader* {
        return n >= 0 && n < rh->objectCapacity && rh->objectList[n].object ? &rh->objectList[n].object->header : nullptr;
    };
    const bool head = info->firstInstance == h->number;
    // When the head leaves, this also hands its tag to the next older object. Removing 7 from the
    // chain 7, 4 gives object 4 the newerLink 0x8002 and makes it firstInstance.
    if (ObjectHeader* older = at(h->olderLink)) older->newerLink = h->newerLink;
    if (ObjectHeader* newer = at(h->newerLink)) newer->olderLink = h->olderLink;
    if (head) info->firstInstance = h->olderLink >= 0 ? h->olderLink : kChainEnd;
    // Clearing the info makes a second call return early, so instanceCount drops once per object.
    h->objectInfo = nullptr;
    h->newerLink = h->olderLink = kChainEnd;
}

// --- creation ---

int32_t GetObjectRecordSize(int16_t type, int16_t definition) {
    // A result of 0 means the object can't be created: unknown definition, no size routine, or a
    // module that reports 0. The handle arrives as a signed 16-bit value and is cast back, so
    // 40000 passed as -25536 still finds its definition.
    ApplicationRecord* app = CurrentApplication();
    RunHeader* rh = CurrentRunHeader();
    ObjectDefinition* def = app ? GetDefinitionByHandle(app, static_cast<uint16_t>(definition)) : nullptr;
    if (!def) return 0;
    const uint8_t* data = def->data;
    const uint32_t dataSize = def->dataSize;
    const uint32_t flags = DataLong(data, dataSize, kDefDataFlags);
    uint32_t size = 0;
    if (type >= kExtensionTypeBase) {
        ExtensionTypeRecord* ext = rh ? ExtensionTypeOf(rh, type) : nullptr;
        if (ext && ext->GetRunObjectDataSize) {
            uint8_t* edit = data && kDefEditDataOffset + 2 <= dataSize ? const_cast<uint8_t*>(data) + LoadLE16(data + kDefEditDataOffset) : nullptr;
            size = static_cast<uint32_t>(ext->GetRunObjectDataSize(rh, edit) & 0xFFFF);
        }
        // The module's data follows the runtime's blocks: never less room than they take.
        if (size) size = std::max(size, ObjectBlocksEnd(flags));
    } else if (const BuiltInTypeRoutines* routines = BuiltInRoutines(type); routines && routines->size) {
        size = routines->size(def, flags);
    }
    return static_cast<int32_t>(size & 0xFFFF);
}

// Returns the slot number, or -1. The refusals up to the allocation happen before the list or its
// counts change and need no undo; after that the one failure left is the type's create routine,
// which is undone through DestroyObjectInstance.
int32_t CreateObjectInstance(int32_t frameItem, int32_t definitionHandle, int32_t x, int32_t y, int32_t direction,
                             int32_t creationFlags, int32_t layer, int32_t slot) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !frame || !rh || !rh->objectList) return -1;
    // 1. The definition.
    if (definitionHandle < 0 || definitionHandle > 0xFFFF) return -1;
    ObjectDefinition* def = GetDefinitionByHandle(app, static_cast<uint16_t>(definitionHandle));
    if (!def) return -1;
    const int32_t type = def->type;
    ExtensionTypeRecord* ext = type >= kExtensionTypeBase ? ExtensionTypeOf(rh, type) : nullptr;
    if (type >= kExtensionTypeBase && (!ext || !ext->CreateRunObject)) return -1;
    const uint8_t* data = def->data;
    const uint32_t dataSize = def->dataSize;
    // 2. The frame item and visibility.
    FrameItem* item = frameItem >= 0 && frameItem < frame->itemCount && frame->items ? &frame->items[frameItem] : nullptr;
    uint16_t cflags = static_cast<uint16_t>(creationFlags);
    const uint16_t option = data && kDefObstacleWord + 2 <= dataSize ? LoadLE16(data + kDefObstacleWord) : 0;
    // A definition too short to hold the option word reads as 0 here and so starts hidden.
    if (!(option & kOptionVisibleAtStart)) cflags |= kCreateHidden;
    // 3. Room in the list.
    if (rh->objectCount >= rh->objectCapacity) return -1;
    // A slot asked for by the caller must be empty; a negative one means take the first free slot.
    if (slot >= 0 && (slot >= rh->objectCapacity || rh->objectList[slot].object)) return -1;
    // 4. Size and record.
    const uint32_t flags = DataLong(data, dataSize, kDefDataFlags);
    const auto size = static_cast<uint32_t>(GetObjectRecordSize(static_cast<int16_t>(type), static_cast<int16_t>(definitionHandle)));
    if (size == 0) return -1;
    ObjectRecord* object = nullptr;
    if (!TryCallocT(size, &object)) return -1;
    ObjectHeader* h = &object->header;
    h->recordSize = size;
    ++rh->objectCount;
    // 5. The slot.
    if (slot < 0) {
        // The capacity check above leaves at least one free entry, because objectCount counts
        // occupied slots, including destroyed objects that still wait for release.
        for (slot = 0; slot < rh->objectCapacity && rh->objectList[slot].object; ++slot) {}
    }
    rh->objectList[slot].object = object;
    bool countedBehind = false;
    // Only a slot after the entry being worked on is counted: with entry 5 current, slot 9 raises
    // countAdjustment and slot 2 doesn't. The local flag lets a failed creation take back exactly
    // this step.
    if (rh->currentEntry && slot > rh->currentEntry - rh->objectList) {
        ++rh->countAdjustment;
        countedBehind = true;
    }
    // 6. Header.
    h->identifier = DataLong(data, dataSize, 46);
    h->flags = flags;
    h->number = static_cast<int16_t>(slot);
    h->selectionLink = -1;
    rh->creationCounter = static_cast<uint16_t>(rh->creationCounter + 1);
    // The 16-bit counter skips 0 when it wraps, going from 65535 to 1, because a creationId of 0
    // marks a destroyed object.
    if (rh->creationCounter == 0) rh->creationCounter = 1;
    h->creationId = rh->creationCounter;
    h->frameItem = item ? static_cast<int16_t>(frameItem) : -1;
    h->definitionHandle = static_cast<int16_t>(definitionHandle);
    h->type = static_cast<int16_t>(type);
    h->runHeader = rh;
    h->self = object;
    h->definitionData = def->data;
    h->definitionDataSize = def->dataSize;
    h->chainLink = -1;
    h->newerLink = h->olderLink = kChainEnd;
    h->typeDataOffset = ObjectBlocksEnd(flags);
    // 7. The chain of its object info.
    LinkObjectToDefinitionList(object);
    // 8. Kept active.
    if (!(h->flags & kObjectKeepCollisions)) {
        // Decided anew from eventFlags, which step 7 copied from the object info, so the chain has
        // to be linked first. Bit 0x200 counts only in a frame with kFrameKeepActive; 0x100 or
        // 0x400 counts in any frame.
        h->flags &= ~kObjectNeedsCollisions;
        if (((h->eventFlags & kPreferKeepActive) && (frame->flags & kFrameKeepActive)) ||
            (h->eventFlags & kPreferAnyKeepActive))
            h->flags |= kObjectNeedsCollisions;
    }
    // 9. Routines.
    const BuiltInTypeRoutines* routines = ext ? nullptr : BuiltInRoutines(type);
    if (routines) {
        h->handleRoutine = routines->handle;
        h->displayRoutine = routines->display;
    }
    if (ext) {
        h->handleRoutine = ext->HandleRunObject;
        h->displayRoutine = ext->GetRunObjectSurface ? DisplayExtensionSurface : ext->DisplayRunObject;
    }
    // Comes after both kinds of type so that it overrides either, and before the base copy below,
    // so the base routine of a background object is the redraw request too.
    if (h->flags & kObjectBackground) h->displayRoutine = RequestRedrawRoutine;
    h->baseDisplayRoutine = h->displayRoutine;
    SetObjectRoutine(object, 0, 0);
    // 10. Media on demand.
    if (frame->flags & kFrameMediaOnDemand) EnsureDefinitionMedia(app, def);
    // 11. Position and layer.
    h->x = x == kTakeItemPosition ? (item ? item->x : 0) : x;
    h->y = y == kTakeItemPosition ? (item ? item->y : 0) : y;
    if (layer == -1) layer = item ? item->layer : 0;
    // Any other invalid layer falls back to the last one: with 3 layers, 7 and -2 both become 2. A
    // frame without layers gives 0.
    if (layer < 0 || layer >= frame->layerCount) layer = frame->layerCount > 0 ? frame->layerCount - 1 : 0;
    if (layer < 0) layer = 0;
    h->layer = layer;
    int32_t zOrder = 1;
    // The layer's count is raised first and then used, so the fifth object on a layer gets zOrder
    // 5.
    if (frame->layers && layer < frame->layerCount) zOrder = ++frame->layers[layer].objectCount;
    CreateObjectInfo info{};
    info.frameItem = item;
    info.creationFlags = cflags;
    info.x = h->x;
    info.y = h->y;
    info.direction = direction;
    info.layer = layer;
    info.zOrder = zOrder;
    info.recordSize = static_cast<int32_t>(size);
    info.creationFlagsWord = cflags;
    info.definition = def;
    info.definitionHandle = static_cast<uint16_t>(definitionHandle);
    info.frameItemIndex = item ? static_cast<uint16_t>(frameItem) : kNoFrameItem;
    // 12. Blocks.
    uint32_t at = static_cast<uint32_t>(sizeof(ObjectHeader));
    if (flags & kObjectExtendedHeader) {
        ObjectExtendedHeader& e = object->extended;
        at = static_cast<uint32_t>(sizeof(ObjectRecord));
        e.movementType = -1;
        e.animationRoutine = NoAnimationRoutine;
        e.scaleX = e.scaleY = 1.0f;
        // Keeps the direction within 0 to 31: 35 becomes 3, and a negative one becomes 0.
        e.direction = direction >= 0 ? direction & 31 : 0;
        e.previousX = h->x;
        e.previousY = h->y;
        if (flags & kObjectMovement) {
            // The room is skipped even when kCreateNoMovement suppresses the setup, because
            // ObjectBlocksEnd has counted it and the later offsets depend on it.
            at = Align(at + sizeof(MovementBlock));
            if (!(cflags & kCreateNoMovement) && Objects().SetupObjectMovement)
                Objects().SetupObjectMovement(0, object, def, &info);
        }
        if (flags & kObjectAnimation) {
            e.animationOffset = at;
            at = Align(at + sizeof(AnimationBlock));
            InitAnimation(object);
        }
        if (flags & kObjectSprite) {
            e.spriteOffset = at;
            at = Align(at + sizeof(SpriteBlock));
            InitSpriteParams(object, info);
        }
    }
    if (flags & kObjectValues) {
        // The offset is in the plain header, so an object without extended header can have values
        // as well. It is set before InitAlterableData, which looks the block up through the
        // object.
        h->valuesOffset = Align(at);
        InitAlterableData(object);
    }
    // 13. The type's create routine.
    int32_t failed = 0;
    if (ext) {
        uint8_t* edit = data && kDefEditDataOffset + 2 <= dataSize ? def->data + LoadLE16(data + kDefEditDataOffset) : nullptr;
        // Only the low 16 bits of the result decide: 0 is success and anything else makes the
        // creation fail.
        failed = static_cast<uint16_t>(ext->CreateRunObject(object, edit, &info));
    } else if (routines && routines->create) {
        failed = static_cast<uint16_t>(routines->create(object, def->data, &info));
    }
    if (failed) {
        // Undo only what step 5 did.
        if (countedBehind) --rh->countAdjustment;
        // The fast form frees the record and its slot before returning. It also runs the type's
        // destroy or kill routine, so that routine has to cope with an object whose create routine
        // reported failure.
        DestroyObjectInstance(slot, 1);
        return -1;
    }
    // 14. Done.
    if (h->flags & kObjectTabStop) ++rh->tabStopCount;
    // Comes last, so CreateObjectSprite sees what the create routine has set up and isn't called
    // for an object whose creation failed.
    if (h->flags & kObjectSprite) CreateObjectSprite(object);
    return slot;
}

// --- destruction ---

void ReleaseObjectRecord(RunHeader* rh, ObjectRecord* object) {
    // Has to come before the record is freed, because a sprite waiting to free this same record
    // would otherwise still lead to it.
    DropDeletedSprite(object);
    if (ObjectExtendedHeader* e = ExtendedOf(object))
        for (TransitionRecord*& record : e->transitions) {
            FreeTransitionRecord(record);
            record = nullptr;
        }
    const int32_t number = object->header.number;
    // The slot is cleared and the count lowered only if the slot still holds this very record, so
    // objectCount stays in step with the occupied slots.
    if (rh && rh->objectList && number >= 0 && number < rh->objectCapacity && rh->objectList[number].object == object) {
        ClearSlot(rh, number);
        if (rh->objectCount > 0) --rh->objectCount;
    }
    std::free(object);
}

// Runs once per object up to creationId 0, then either releases the record at once or leaves it
// waiting in its slot. A nonzero fast always releases it, also when an earlier call has left it
// waiting.
void DestroyObjectInstance(int32_t number, int32_t fast) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList || number < 0 || number >= rh->objectCapacity) return;
    ObjectRecord* object = rh->objectList[number].object;
    // 1.
    if (!object) return;
    if (rh->collisionObject == object) rh->collisionObject = nullptr;
    ObjectHeader* h = &object->header;
    // 2. Already destroyed, waiting.
    if (h->creationId == 0) {
        // Everything but the memory was given up by the first call, so a fast call just takes the
        // record out of the redraw chain and releases it. A normal call leaves it to whatever it
        // is waiting for.
        if (fast) {
            if (h->flags & kObjectQuickDisplay) UnlinkFromRedrawList(object);
            ReleaseObjectRecord(rh, object);
        }
        return;
    }
    // 3.
    const ObjectServices& o = Objects();
    // Every object: type-13 movements waiting to attach to it attach now.
    if (o.DetachEngineBodies) o.DetachEngineBodies(object);
    if (o.FreeObjectMovement) o.FreeObjectMovement(object);
    FreeAlterableData(object);
    if ((h->flags & kObjectTabStop) && (h->flags & kObjectTabStopCounted) && rh->tabStopCount) --rh->tabStopCount;
    // 4. The destroy mask list: its one entry.
    const Sprite* shown = SpriteOf(object);
    // Read before the sprite is deleted below, since step 8 needs the answer when the sprite may
    // already be gone.
    const bool ownerDrawn = shown && (shown->flags & SPRITE_OWNER_DRAWN);
    if (h->flags & kObjectSprite) DeleteObjectSprite(object, fast);
    // 5. The type's kill routine.
    if (ExtensionTypeRecord* ext = ExtensionTypeOf(rh, h->type); ext && ext->DestroyRunObject)
        ext->DestroyRunObject(object, fast);
    else if (const BuiltInTypeRoutines* routines = BuiltInRoutines(h->type); routines && routines->kill)
        routines->kill(object, fast);
    // Control windows the kill routine left standing no longer lead to the
    // record, which may be freed at once.
    UnhookControlWindows(object);
    // 6. The effect object.
    if (SpriteBlock* s = SpriteBlockOf(object); s && (s->inkEffect & 0xFFFF) == 13 && s->inkParameter) {
        // With ink effect 13 the parameter holds a pointer to an effect object that belongs to
        // this object; other effects leave it alone. Zeroing it keeps the stale pointer from being
        // used again.
        DeleteEffect(reinterpret_cast<CEffectEx*>(s->inkParameter));
        s->inkParameter = 0;
    }
    // 7.
    UnlinkObjectFromDefinitionList(object);
    // 8. Now or later.
    bool now = true;
    if (h->flags & kObjectSprite) {
        if (fast) {
            // A fast destruction doesn't wait for the next display update, so the picture is
            // erased here while the record still exists.
            EraseObject(object);
        } else if (h->flags & kObjectQuickDisplay) {
            now = false;
            // A link of -1 or -2 is reset to -1 and the object is queued; with any other value it
            // is left where it is. The record then waits for the redraw chain.
            if (h->chainLink == -1 || h->chainLink == -2) {
                h->chainLink = -1;
                QueueRedraw(object);
            }
        } else if (SpriteBlock* s = SpriteBlockOf(object);
                   ownerDrawn && !(s->state & kSpriteStateDeactivated)) {
            // The sprite's deletion message frees it.
            now = false;
        }
    }
    // 9.
    h->creationId = 0;
    // creationId is already 0 at this point, which is how the tick, the queue and the searches
    // recognise a destroyed object while its record is still there.
    if (now) {
        if (h->flags & kObjectQuickDisplay) UnlinkFromRedrawList(object);
        ReleaseObjectRecord(rh, object);
    } else {
        // Stops the ticks but keeps the record pointer, so the slot can't be given to a new object
        // before the release.
        rh->objectList[number].tick = nullptr;
    }
}

// --- the destroy queue ---

void QueueObjectDestruction(int32_t number) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->pushedEventBits || number < 0 || number / 32 >= rh->pushedEventWords) return;
    // One bit per slot: object 70 is bit 6 of word 2. Queueing the same object twice sets the same
    // bit and destroys it once.
    rh->pushedEventBits[number / 32] |= 1u << (number % 32);
    rh->pushedEventsPending = 1;
}

intptr_t DestroyObjectService(ObjectRecord* object, intptr_t, intptr_t) {
    RunHeader* rh = RunHeaderOf(object);
    if (!rh) return 0;
    // QueueObjectDestruction works on the current run header, so the object's own application is
    // made current for the call.
    CurrentApplicationGuard guard(rh->application);
    QueueObjectDestruction(object->header.number);
    return 0;
}

void RunDestroyQueue() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->pushedEventsPending || !rh->pushedEventBits) return;
    // Cleared before the walk, so a request made by an event or kill routine during it sets the
    // flag again and isn't lost.
    rh->pushedEventsPending = 0;
    // Rounds the capacity up to whole words, 70 slots needing 3, and never goes past the words
    // that exist.
    const int32_t words = std::min(rh->pushedEventWords, (rh->objectCapacity + 31) / 32);
    for (int32_t w = 0; w < words; ++w) {
        uint32_t bits = rh->pushedEventBits[w];
        // The word is emptied before its objects are destroyed. A request that arrives meanwhile
        // for this word or an earlier one waits for the next call, while one for a later word is
        // still served in this pass.
        rh->pushedEventBits[w] = 0;
        for (int b = 0; bits && b < 32; ++b, bits >>= 1) {
            if (!(bits & 1u)) continue;
            const int32_t number = w * 32 + b;
            if (number >= rh->objectCapacity) break;
            ObjectRecord* object = rh->objectList[number].object;
            // The slot may have been emptied, or its object destroyed by another path, since the
            // bit was set.
            if (!object || object->header.creationId == 0) continue;
            ObjectInfoRecord* info = object->header.objectInfo;
            // The event has to precede the destruction, which unlinks the object and lowers the
            // count. If three objects of one definition are queued and no others exist, only the
            // third raises it.
            if (info && info->instanceCount == 1 && Events().RaiseObjectEvent)
                Events().RaiseObjectEvent(object, kDestroyEventCode | static_cast<uint16_t>(object->header.type));
            DestroyObjectInstance(number, 0);
        }
    }
}

// --- the tick ---

namespace {

// After a handle routine: its low 16 bits, with the changed flag folded in.
void AfterHandle(ObjectRecord* object, intptr_t result, bool foldChanged) {
    // Bit 0x1 of the result ends the object's ticks and bit 0x2 asks for a display. With
    // foldChanged, a set changed flag counts as bit 0x2 and is cleared before the display routine
    // runs, so a change made while displaying is kept for later.
    ObjectHeader* h = &object->header;
    uint32_t bits = static_cast<uint16_t>(result);
    if (foldChanged) {
        if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->changed) {
            e->changed = 0;
            bits |= 0x2;
        }
    }
    RunHeader* rh = h->runHeader;
    if ((bits & 0x1) && rh && rh->objectList && h->number >= 0 && h->number < rh->objectCapacity)
        rh->objectList[h->number].tick = nullptr;
    // An object that its handle routine destroyed and that still waits for release has creationId
    // 0 and is no longer displayed.
    if ((bits & 0x2) && h->displayRoutine && h->creationId) h->displayRoutine(object);
}

intptr_t RunHandle(ObjectRecord* object) {
    // The creationId test matters because the movement or animation routine that ran just before
    // may have destroyed the object. The result 0 then asks for nothing.
    return object->header.handleRoutine && object->header.creationId ? object->header.handleRoutine(object) : 0;
}

} // namespace

void TickObjectMoving(ObjectRecord* object) {
    if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->movementRoutine) e->movementRoutine(object);
    AfterHandle(object, RunHandle(object), true);
}

void TickObjectAnimated(ObjectRecord* object) {
    if (ObjectExtendedHeader* e = ExtendedOf(object); e && e->animationRoutine) e->animationRoutine(object);
    AfterHandle(object, RunHandle(object), true);
}

void TickObjectSprite(ObjectRecord* object) {
    // While the object is deactivated or held by a fade, neither its handle routine nor its
    // display runs, and AfterHandle doesn't clear the changed flag.
    if (HandleObjectVisibility(object)) return;
    AfterHandle(object, RunHandle(object), true);
}

// Passes false, so the changed flag is neither read nor cleared here and only the handle routine's
// own bit 0x2 leads to a display.
void TickObjectHandleOnly(ObjectRecord* object) { AfterHandle(object, RunHandle(object), false); }

void TickObjectNoHandler(ObjectRecord* object) {
    if (HandleObjectVisibility(object)) return;
    // With a result of 0, the changed flag alone decides whether the object is displayed.
    AfterHandle(object, 0, true);
}

void ForEachObjectCall(const ObjectTypeTable* table, int32_t callKind, const ObjectMaskEntry* masks) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return;
    // Lets the walk stop at the last occupied slot: with objects in slots 0, 4 and 9 it ends after
    // 9, whatever the capacity. Destroyed objects still waiting are in objectCount, so they are
    // counted off before being skipped.
    int32_t remaining = rh->objectCount;
    for (int32_t i = 0; remaining > 0 && i < rh->objectCapacity; ++i) {
        ObjectRecord* object = rh->objectList[i].object;
        if (!object) continue;
        --remaining;
        if (object->header.creationId == 0) continue;
        // Several entries can match one object, and their routines run in list order before the
        // type's routine. The list ends at kMaskListEnd.
        for (const ObjectMaskEntry* m = masks; m && m->mask != kMaskListEnd; ++m)
            if ((m->mask & object->header.flags) && m->routine) m->routine(object, 0);
        if (!table) continue;
        const int32_t type = object->header.type;
        if (type >= 0 && type < kBuiltInTypes) {
            if (table->routines[type]) table->routines[type](object);
        } else if (ExtensionTypeRecord* ext = ExtensionTypeOf(rh, type)) {
            // Extensions take part in pause and resume only; other call kinds pass them by.
            ExtObjectFn call = callKind == kCallPause ? ext->PauseRunObject : callKind == kCallResume ? ext->ContinueRunObject : nullptr;
            if (call) call(object);
        }
    }
}

// Returns the match with the lowest slot. An object created without an item may have borrowed its
// info's frame item, so a match needn't have been placed by that item; -1 matches an object that
// has none.
ObjectRecord* FindObjectByFrameItem(int32_t frameItem) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->objectList) return nullptr;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        ObjectRecord* object = rh->objectList[i].object;
        if (object && object->header.creationId && object->header.frameItem == frameItem) return object;
    }
    return nullptr;
}

// --- alterable values and strings ---

void InitAlterableData(ObjectRecord* object) {
    AlterableValuesBlock* v = ValuesBlockOf(object);
    if (!v) return;
    // The count stays 0 until the array exists, so a failed allocation leaves an empty block that
    // FreeAlterableData can still handle. The stored strings aren't read then either.
    v->count = 0;
    if (!TryCallocT(kAlterableValueCount * sizeof(ValueRecord), &v->values)) return;
    v->count = kAlterableValueCount;
    for (int i = 0; i < kAlterableValueCount; ++i) v->values[i].type = kValueInteger;
    const ObjectHeader* h = &object->header;
    const uint8_t* data = h->definitionData;
    const uint32_t size = h->definitionDataSize;
    // Stored values: u16 count, that many s32; then the flags word when the option says so.
    if (const uint16_t at = DataWord(h, kDefAlterableValues); at && at + 2u <= size) {
        const uint32_t stored = LoadLE16(data + at);
        // Uses the stored count, not the number of values kept, because the flags word follows the
        // last stored value. A block at 200 with 3 values has them at 202, 206 and 210 and its
        // flags at 214.
        const uint32_t end = at + 2u + stored * 4u;
        for (uint32_t i = 0; i < stored && i < kAlterableValueCount && at + 2u + i * 4u + 4u <= size; ++i)
            v->values[i].integer = static_cast<int32_t>(LoadLE32(data + at + 2 + i * 4));
        if ((DataWord(h, kDefObstacleWord) & kOptionStoredFlags) && end + 4 <= size) v->flags = LoadLE32(data + end);
    }
    // Stored strings: u16 count, then terminated UTF-16 strings.
    if (const uint16_t at = DataWord(h, kDefAlterableStrings); at && at + 2u <= size) {
        const uint32_t stored = LoadLE16(data + at);
        uint32_t p = at + 2u;
        // Strings follow each other without lengths. In a block at 300 holding "AB" and "C", the
        // first has its terminator at 306 and the second starts at 308. Text that the data's end
        // cuts off is kept as far as it goes.
        for (uint32_t i = 0; i < stored && i < kAlterableStrings && p + 2 <= size; ++i) {
            std::u16string text;
            for (; p + 2 <= size; p += 2) {
                const char16_t c = static_cast<char16_t>(LoadLE16(data + p));
                if (!c) break;
                text.push_back(c);
            }
            p += 2;
            SetAlterableString(object, static_cast<int32_t>(i), text.c_str());
        }
    }
}

void ReleaseAlterableValue(ValueRecord* value) {
    // A record of type kValuePointer owns its memory; the reset below drops the pointer so that it
    // isn't freed twice.
    if (value->type == kValuePointer) std::free(value->pointer);
    *value = ValueRecord{};
    value->type = kValueInteger;
}

void FreeAlterableData(ObjectRecord* object) {
    AlterableValuesBlock* v = ValuesBlockOf(object);
    if (!v) return;
    // Pointer values are released one by one before the array that holds them. Afterwards the
    // pointers are null and the count is 0, so a second call frees nothing.
    for (int32_t i = 0; v->values && i < v->count; ++i) ReleaseAlterableValue(&v->values[i]);
    std::free(v->values);
    v->values = nullptr;
    v->count = 0;
    for (char16_t*& s : v->strings) {
        std::free(s);
        s = nullptr;
    }
}

void SetAlterableString(ObjectRecord* object, int32_t index, const char16_t* text) {
    AlterableValuesBlock* v = ValuesBlockOf(object);
    if (!v || index < 0 || index >= kAlterableStrings) return;
    // The copy first: the text may be the string being replaced.
    char16_t* copy = nullptr;
    // Null and empty text are both stored as a null pointer, and so is text whose copy can't be
    // allocated. "AB" takes 6 bytes with its terminator.
    if (text && *text) {
        const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
        if (TryMallocT(bytes, &copy)) std::memcpy(copy, text, bytes);
    }
    std::free(v->strings[index]);
    v->strings[index] = copy;
}

// --- random numbers ---

int32_t RandomBelowInternal(int32_t n) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    // The seed is a 16-bit sequence: 1 is followed by 31416, and 0 by 1.
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    // Scales the seed into 0 to n-1 without a division: n = 10 with seed 31416 gives 314160 /
    // 65536, so 4. Only the low 16 bits of n count, so 0 and 65536 both give 0.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(n)) * rh->randomSeed) >> 16);
}

intptr_t RandomBelow(ObjectRecord*, intptr_t n, intptr_t) { return RandomBelowInternal(static_cast<int32_t>(n)); }

// --- deferred calls ---

bool AddDeferredCall(DeferredRoutine routine, intptr_t argument, intptr_t value1, intptr_t value2, intptr_t value3,
                     intptr_t value4, intptr_t effect, DeferredRoutine release) {
    // Appends to the end, so calls run in the order they were added. On false nothing was queued
    // and release isn't called, so the argument remains the caller's to dispose of.
    RunHeader* rh = CurrentRunHeader();
    DeferredCall* call = nullptr;
    if (!rh || !TryCallocT(sizeof(DeferredCall), &call)) return false;
    *call = DeferredCall{nullptr, routine, argument, {value1, value2, value3, value4}, effect, release};
    if (rh->deferredCalls)
        static_cast<DeferredCall*>(rh->deferredCallsTail)->next = call;
    else
        rh->deferredCalls = call;
    rh->deferredCallsTail = call;
    ++rh->deferredCallCount;
    return true;
}

namespace {
// Empties the list before its calls are worked through. A call added by a running routine starts a
// new list and waits for the next RunDeferredCalls, so a routine that queues itself again can't
// loop here forever.
DeferredCall* DetachDeferredCalls(RunHeader* rh) {
    auto* list = static_cast<DeferredCall*>(rh->deferredCalls);
    rh->deferredCalls = rh->deferredCallsTail = nullptr;
    rh->deferredCallCount = 0;
    return list;
}
} // namespace

void RunDeferredCalls() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    for (DeferredCall* call = DetachDeferredCalls(rh); call;) {
        // Read before the routine runs, as the call is freed right after it. The release routine
        // isn't used on this path, so the routine itself has to deal with anything release would
        // free.
        DeferredCall* next = call->next;
        if (call->routine) call->routine(call);
        std::free(call);
        call = next;
    }
}

void FreeDeferredCalls() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    for (DeferredCall* call = DetachDeferredCalls(rh); call;) {
        DeferredCall* next = call->next;
        // The counterpart for calls that are dropped: the routine doesn't run, and release gets
        // the chance to free what the call carries before the call itself goes.
        if (call->release) call->release(call);
        std::free(call);
        call = next;
    }
}

} // namespace quillrun
