/*
 * Saves the live objects of the running frame to a position file and rebuilds them from it. The
 * writer puts out an object count, one variable-length record per object, a back-to-front number
 * list for each layer and then the instance chains of the object infos. The reader takes the same
 * parts in the same order; no field carries a tag, so a change to a Write function needs the
 * matching change in its Read function. Pointers don't survive a save and are stored as object
 * numbers, offsets or small codes. While loading, a Loader carries the reader, the slots filled so
 * far and the links between objects, which are joined after the last object exists.
 */
#include "quillrun/objects/object_positions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/run/collision_keys.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

// Movement types whose state is not a plain byte copy. Path and platform states have one
// pointer-sized meaning replaced by a number, an engine's is reduced to two words, and a module
// writes its own.
constexpr int32_t kMovementPath = 5;
constexpr int32_t kMovementPlatform = 9;
constexpr int32_t kMovementEngine = 13;
constexpr int32_t kMovementModuleType = 14;
constexpr int16_t kTypeFormattedText = 8;
constexpr int16_t kTypeSubApplication = 9;
constexpr int16_t kFirstTypeWithData = 3;
constexpr int16_t kLastTypeWithData = 9;
constexpr uint32_t kSpriteEffectMask = 0xFFFF;
constexpr uint32_t kSpriteEffectObject = 13;
// Closes each chain in the file. It can't be mistaken for an object there, since the chains are
// walked with 16-bit signed numbers of 0 and up.
constexpr uint16_t kChainClose = 0xFFFF;
// Ends a chain in memory: as a signed 16-bit number it is -32768, and a negative link stops a
// walk.
constexpr int16_t kChainEnd = static_cast<int16_t>(0x8000);
constexpr int32_t kForcedSpeedLimit = 251;  // a forced speed + 1: speeds go to 250
constexpr size_t kPathOffsetAt = 36;      // in the type state: the path position
constexpr size_t kPlatformAt = 52;        // the platform object's number + 1
constexpr size_t kEngineTargetAt = 4;     // the attach target's number while attaching
// Routine kinds of the extended block.
constexpr uint16_t kKindAppearing = 1;
constexpr uint16_t kKindDisappearing = 2;
constexpr size_t kTypeDataSubApplicationWord = 4;

// A frame item of -1 as it looks in the file's unsigned field; it is exempt from the check against
// the frame's item count.
constexpr uint16_t kNoItem = 0xFFFF;

// Whether a stored layer is one of the frame's (layer 0 when it has none).
bool LayerOfFrame(RunHeader* rh, int32_t layer) {
    // A frame that reports 0 layers is treated as having one, so layer 0 passes there and layer 1
    // does not.
    const int32_t layers = rh->frame ? std::max(rh->frame->layerCount, 1) : 1;
    return layer >= 0 && layer < layers;
}

// Types 3 to 9 without 8 have a block of fixed size in the record. Type 8 goes through its own
// service instead, and writer and reader must both decide by this test or they lose step.
bool HasTypeData(int16_t type) { return type >= kFirstTypeWithData && type <= kLastTypeWithData && type != kTypeFormattedText; }

// Gives null for a number out of range, an empty slot or an object with creation id 0, so callers
// can pass numbers straight from a file.
ObjectRecord* ObjectAt(RunHeader* rh, int32_t number) {
    if (!rh || !rh->objectList || number < 0 || number >= rh->objectCapacity) return nullptr;
    ObjectRecord* object = rh->objectList[number].object;
    return object && object->header.creationId ? object : nullptr;
}

// The object infos of the frame, in order.
int32_t ObjectInfoCount(RunHeader* rh) {
    // The list ends at its count or at the first definition of -1, whichever comes first. Chains
    // and ReadChains both count this way, which makes the number of stored chains agree.
    int32_t n = 0;
    while (rh->objectInfos && n < rh->objectInfoCount && rh->objectInfos[n].definition != -1) ++n;
    return n;
}

// Finds the animation data inside the definition and sets room to the bytes from there to the
// definition's end. With 500 bytes of data and an offset of 120, room is 380; ReadAnimation
// measures stored offsets against it.
const uint8_t* AnimationBase(ObjectRecord* object, uint32_t* room) {
    const uint8_t* data = object->header.definitionData;
    const uint32_t size = object->header.definitionDataSize;
    *room = 0;
    // The 16-bit offset itself has to lie within the data before it can be read.
    if (!data || size < kDefAnimationsOffset + 2) return nullptr;
    const uint32_t at = LoadLE16(data + kDefAnimationsOffset);
    if (at == 0 || at >= size) return nullptr;
    *room = size - at;
    return data + at;
}

// --- writing ---

void WriteHeader(PositionWriter& out, ObjectRecord* object) {
    // The fields come to 76 bytes, counting a 2-byte and a 4-byte filler that ReadHeader skips.
    // The twelve coordinate words are in the order that ApplyHeader expects.
    const ObjectHeader& h = object->header;
    out.U16(static_cast<uint16_t>(h.number));
    out.U16(static_cast<uint16_t>(h.frameItem));
    out.U16(static_cast<uint16_t>(h.definitionHandle));
    out.U16(h.creationId);
    for (int32_t v : {h.xFraction, h.x, h.yFraction, h.y, h.hotSpotX, h.hotSpotY, h.width, h.height, h.rectX1, h.rectY1,
                      h.rectX2, h.rectY2})
        out.I32(v);
    out.U32(h.flags);
    out.U16(h.flags2);
    out.U16(0);
    out.I32(h.layer);
    out.U32(h.identifier);
    out.U32(0);
}

// Stores a byte length and then the keys with their closing zero. A null list is a length of 0 and
// nothing more, while a list without keys is a length of 4 and one zero word.
void WriteTickList(PositionWriter& out, ObjectRecord* object) {
    const uint32_t* list = object->header.currentTickList;
    if (!list) {
        out.U16(0);
        return;
    }
    // The length field holds 16383 words: a longer list keeps its first keys.
    const size_t n = std::min<size_t>(CollisionKeyCount(list), 0xFFFF / 4 - 1);
    // The length counts the closing zero: 3 keys give 16. At the cap of 16382 keys it is 65532,
    // the largest multiple of 4 that fits the field.
    out.U16(static_cast<uint16_t>((n + 1) * 4));
    for (size_t i = 0; i < n; ++i) out.U32(list[i]);
    out.U32(0);
}

// Shifts the elapsed time by one so that 0 can mean that no transition is running. A transition
// that has just begun, with 0 elapsed, is stored as 1, and RestoreTransitions takes the one off
// again.
uint32_t ElapsedPlusOne(TransitionRecord* record) {
    return record && record->transition ? record->transition->GetElapsed() + 1 : 0;
}

// Routine pointers are different in each run, so the two routines that matter are stored as small
// codes. Any other routine becomes 0, which tells the reader to keep what creation installed.
void WriteExtended(PositionWriter& out, ObjectRecord* object) {
    const ObjectExtendedHeader& e = object->extended;
    out.U16(e.movementRoutine == DisappearingAnimationRoutine ? 1 : 0);
    out.U16(e.animationRoutine == AppearingAnimationRoutine      ? kKindAppearing
            : e.animationRoutine == DisappearingAnimationRoutine ? kKindDisappearing
                                                                 : 0);
    out.I32(e.player);
    out.I32(e.movementType);
    out.I32(e.requestedAnimation);
    out.I32(e.image);
    out.F32(e.scaleX);
    out.F32(e.scaleY);
    out.F32(e.angle);
    for (int32_t v : {e.direction, e.speed, e.minSpeed, e.maxSpeed, e.previousX, e.previousY, e.previousImage}) out.I32(v);
    out.F32(e.previousAngle);
    out.I32(e.previousDirection);
    for (int32_t v : e.previousRect) out.I32(v);
    out.U32(ElapsedPlusOne(e.transitions[0]));
    out.U32(ElapsedPlusOne(e.transitions[1]));
}

// Hands the file to a module for its block, written at the writer's place.
// The module is never asked to load it here: a load on a running object may
// change it (a list appended to, windows or timers made again).
template <class Save> bool ModuleBlock(PositionWriter& out, Save save) { return out.Flush() && save(out.file()); }

// Expects an object that has a movement block; WriteObject checks the flag first. The part up to
// the state bytes has one size for every movement type, and only a module's own data follows it.
bool WriteMovement(PositionWriter& out, ObjectRecord* object) {
    const MovementBlock& b = *MovementBlockOf(object);
    const ObjectExtendedHeader& e = object->extended;
    for (int32_t v : {b.acceleration, b.deceleration, b.bounceCounter, b.accelerationStep, b.decelerationStep})
        out.I32(v);
    out.U16(b.borderFlags);
    out.U16(0);
    out.I32(b.typeWord1);
    out.I32(b.typeWord2);
    // An engine movement is stored with -1 instead of a list index. The reader hands that -1 to
    // the set-up and then leaves the index the set-up gave.
    out.I32(e.movementType == kMovementEngine ? -1 : b.movementIndex);
    uint8_t state[kMovementStateSize] = {};
    const PositionTypeHooks& hooks = PositionHooks();
    if (e.movementType == kMovementEngine) {
        // The engine's state holds a pointer to the attach target, so only the pending flag and
        // the target's number are taken from it. The remaining bytes stay zero. The copy through
        // memcpy avoids reading the raw state bytes as another type.
        EngineMovementState s{};
        std::memcpy(&s, b.typeState, sizeof s);
        StoreLE32(state, static_cast<uint32_t>(s.attachPending));
        if (s.attachPending && s.target) StoreLE32(state + kEngineTargetAt, static_cast<uint16_t>(s.target->header.number));
    } else if (e.movementType != kMovementModuleType) {
        std::memcpy(state, b.typeState, kMovementStateSize);
        // The copied state has a position inside path data here, valid for this run alone; the
        // hook turns it into an offset that setPathOffset can resolve later.
        if (e.movementType == kMovementPath)
            StoreLE32(state + kPathOffsetAt, hooks.pathOffset ? hooks.pathOffset(object) : 0);
        if (e.movementType == kMovementPlatform) {
            ObjectRecord* platform = hooks.platformObject ? hooks.platformObject(object) : nullptr;
            // The number goes in plus one because object 0 is a valid platform: object 0 becomes
            // 1, and 0 is left to mean standing on none.
            StoreLE32(state + kPlatformAt, platform ? static_cast<uint16_t>(platform->header.number) + 1u : 0);
        }
    }
    out.Bytes(state, kMovementStateSize);
    // A module's state bytes were left zero above; what it wants to keep it writes itself,
    // straight after them. A refusal by the module fails the whole save.
    if (e.movementType == kMovementModuleType && e.movementInstance) {
        auto* instance = static_cast<MovementInstance*>(e.movementInstance);
        return ModuleBlock(out, [&](int file) { return instance->Request(object, kMovementRequestSave, file) != 0; });
    }
    return true;
}

// Writes exactly 20 words, which ReadAnimation addresses by position: word 5 is the animation's
// offset and word 8 the direction's. Inserting a word moves every later index there.
void WriteAnimation(PositionWriter& out, ObjectRecord* object) {
    const AnimationBlock& a = *AnimationBlockOf(object);
    uint32_t room = 0;
    const uint8_t* base = AnimationBase(object, &room);
    // Makes a pointer relative, with 0 for none. The animation is measured from the animation
    // base, the direction from its animation: with the base at 1000, an animation at 1040 and its
    // direction at 1056, the words are 40 and 16.
    const auto offset = [](const void* pointer, const uint8_t* from) -> uint32_t {
        return pointer && from ? static_cast<uint32_t>(static_cast<const uint8_t*>(pointer) - from) : 0;
    };
    for (int32_t v : {a.forcedAnimation, a.forcedDirection, a.forcedSpeed, a.stopped, a.currentAnimation}) out.I32(v);
    out.U32(offset(a.animationData, base));
    out.I32(a.currentDirection);
    out.I32(a.lastDefinedDirection);
    out.U32(offset(a.directionData, static_cast<const uint8_t*>(a.animationData)));
    for (int32_t v : {a.lastSpeed, a.minSpeed, a.maxSpeed, a.speedRange, a.counter, a.animationSpeed, a.repeatCount,
                      a.loopBackFrame, a.frame, a.frameCount, a.forcedFrame})
        out.I32(v);
}

// Only the low 16 bits name the effect; higher bits are flags and don't count, so 0x8000000D
// matches as 13 does.
bool EffectObjectInk(uint32_t ink) { return (ink & kSpriteEffectMask) == kSpriteEffectObject; }

// With the effect-object ink the parameter is a pointer to a CEffectEx. It is then stored as 0,
// the ownership bit is cleared from the state, and the effect's own data follows the fixed fields.
void WriteSprite(PositionWriter& out, ObjectRecord* object) {
    const SpriteBlock& s = *SpriteBlockOf(object);
    const bool effect = EffectObjectInk(s.inkEffect);
    for (int32_t v : {s.flashInterval, s.flashCountdown, s.layer, s.zOrder}) out.I32(v);
    out.U32(s.spriteFlags);
    out.U32(s.backgroundColour);
    out.U32(s.inkEffect);
    out.U32(effect ? 0 : static_cast<uint32_t>(s.inkParameter));
    out.U16(effect ? static_cast<uint16_t>(s.state & ~kSpriteStateOwnsEffect) : s.state);
    out.U16(s.initialFlags);
    if (effect) WriteEffectHead(out, reinterpret_cast<CEffectEx*>(s.inkParameter));
}

void WriteValues(PositionWriter& out, ObjectRecord* object) {
    const AlterableValuesBlock& v = *ValuesBlockOf(object);
    // An object without a value array stores a count of 0, yet its strings and flags still follow.
    // The clamp keeps the count within what ReadValues accepts.
    const int32_t count = v.values ? std::clamp(v.count, 0, kAlterableValueCount) : 0;
    out.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count && out.ok(); ++i)
        if (!WriteTypedValue(out, v.values[i])) out.Fail();
    for (const char16_t* text : v.strings) out.String(text);
    out.U32(v.flags);
}

// Returns false as soon as a service or module fails, and otherwise the writer's own state. The
// order of the blocks is fixed, and ReadTypeBlocks repeats the same tests on the type.
bool WriteTypeBlocks(PositionWriter& out, ObjectRecord* object) {
    ObjectHeader& h = object->header;
    const PositionTypeHooks& hooks = PositionHooks();
    if (HasTypeData(h.type)) {
        uint8_t data[kPositionTypeDataSize] = {};
        // Without a hook the block goes out as zeros, so the record keeps its size either way.
        if (hooks.writeTypeData) hooks.writeTypeData(object, data);
        // This word is cleared after the hook has run, so the file holds 0 whatever the hook put
        // there.
        if (h.type == kTypeSubApplication) StoreLE32(data + kTypeDataSubApplicationWord, 0);
        out.Bytes(data, kPositionTypeDataSize);
        if (h.type == kObjectText) {
            const char16_t* text = hooks.text ? hooks.text(object) : nullptr;
            out.String(text);
        }
    }
    if (h.type == kTypeSubApplication && Objects().WriteSubApplicationState) {
        // The service writes through the file handle itself. Bytes still waiting in the writer
        // have to reach the file first, or the two would land in the wrong order.
        if (!out.Flush() || !Objects().WriteSubApplicationState(object, out.file())) return false;
    }
    if (h.type == kTypeFormattedText && Objects().WriteFormattedTextState) {
        if (!out.Flush() || !Objects().WriteFormattedTextState(object, out.file())) return false;
    }
    if (h.type >= kExtensionTypeBase) {
        ExtensionTypeRecord* ext = ExtensionTypeOf(h.runHeader, h.type);
        // The identifier lets the reader tell whether the same extension stands behind this type
        // number. Without a record for the type it is 0.
        out.U32(ext ? ext->runInfos.identifier : 0);
        const bool saves = ext && ext->SaveRunObject;
        // The byte after the identifier says whether module data follows, since the reader can't
        // know this from the type.
        out.U8(saves ? 1 : 0);
        // A block no load can read back is never written.
        if (saves && !ext->LoadRunObject) return false;
        if (saves && !ModuleBlock(out, [&](int file) { return ext->SaveRunObject(object, file) != 0; })) return false;
    }
    return out.ok();
}

// The header's flags decide which blocks follow, and the reader picks the blocks by the stored
// copy of those flags. The header therefore has to come first and the order here has to match
// ReadObject.
bool WriteObject(PositionWriter& out, ObjectRecord* object) {
    const uint32_t flags = object->header.flags;
    WriteHeader(out, object);
    WriteTickList(out, object);
    if (flags & kObjectExtendedHeader) WriteExtended(out, object);
    if ((flags & kObjectMovement) && !WriteMovement(out, object)) return false;
    if (flags & kObjectAnimation) WriteAnimation(out, object);
    if (flags & kObjectSprite) WriteSprite(out, object);
    if (ValuesBlockOf(object)) WriteValues(out, object);
    return WriteTypeBlocks(out, object);
}

// The live objects whose sprites stand in a layer, back to front.
std::vector<uint16_t> LayerOrder(RunHeader* rh, int32_t layer) {
    // Starts from the sprites instead of the objects because only the sprite list knows the
    // display order. Without a frame window the result is empty, and an empty list is still
    // written for the layer.
    std::vector<uint16_t> numbers;
    WindowContext* window = rh->frameWindowRecord;
    if (!window) return numbers;
    for (Sprite* sprite = Sprite_GetFirstInLayer(window, layer, 0); sprite;
         sprite = Sprite_GetNext(window, sprite, SPRITE_NEXT_ADJACENT)) {
        // The user data is a bare pointer that may belong to something else. It is looked up in
        // the object list before anything is read through it.
        auto* object = reinterpret_cast<ObjectRecord*>(Sprite_GetUserData(window, sprite));
        // Only sprites that are a live object's own.
        for (int32_t n = 0; object && n < rh->objectCapacity; ++n)
            if (rh->objectList[n].object == object) {
                // A sprite may carry an object's pointer without being that object's current
                // sprite; such a sprite is passed over, so a number isn't entered for it.
                if (object->header.creationId && SpriteOf(object) == sprite)
                    numbers.push_back(static_cast<uint16_t>(n));
                break;
            }
    }
    return numbers;
}

// Lists for each object info its live instances, newest first, and closes each chain, an empty one
// included. If info 0 has objects 5 and 2 and info 1 has none, the result is 5, 2, 0xFFFF, 0xFFFF.
std::vector<uint16_t> Chains(RunHeader* rh) {
    std::vector<uint16_t> chains;
    const int32_t infos = ObjectInfoCount(rh);
    for (int32_t i = 0; i < infos; ++i) {
        int32_t guard = 0;
        // The guard allows at most capacity + 1 steps, so links that form a ring can't keep the
        // loop running.
        for (int16_t n = rh->objectInfos[i].firstInstance; n >= 0 && n < rh->objectCapacity && guard <= rh->objectCapacity;
             ++guard) {
            ObjectRecord* object = rh->objectList[n].object;
            if (!object) break;
            // An object with creation id 0 is left out, but its link is still followed to reach
            // the older ones behind it.
            if (object->header.creationId) chains.push_back(static_cast<uint16_t>(n));
            n = object->header.olderLink;
        }
        chains.push_back(kChainClose);
    }
    return chains;
}

// --- reading ---

struct StoredHeader {
    uint16_t number, frameItem, definitionHandle, creationId;
    // In the order of WriteHeader: words 1 and 3 are x and y, which ReadObject needs before it can
    // create the object.
    int32_t words[12];
    uint32_t flags;
    uint16_t flags2;
    int32_t layer;
    uint32_t identifier;
};

// Fills a plain record instead of an object, because the number, layer and frame item have to be
// checked before anything is created from them. A failed read shows in the reader's ok(), which
// the caller tests once.
void ReadHeader(PositionReader& in, StoredHeader* h) {
    h->number = in.U16();
    h->frameItem = in.U16();
    h->definitionHandle = in.U16();
    h->creationId = in.U16();
    for (int32_t& v : h->words) v = in.I32();
    h->flags = in.U32();
    h->flags2 = in.U16();
    in.Skip(2);
    h->layer = in.I32();
    h->identifier = in.U32();
    in.Skip(4);
}

// Runs after creation and overwrites what creation chose. The number and the definition handle are
// not copied: those were settled when the object was made.
void ApplyHeader(ObjectRecord* object, const StoredHeader& s) {
    ObjectHeader& h = object->header;
    h.frameItem = static_cast<int16_t>(s.frameItem);
    h.creationId = s.creationId;
    // Must list the fields in the order in which WriteHeader puts them out.
    int32_t* fields[12] = {&h.xFraction, &h.x, &h.yFraction, &h.y, &h.hotSpotX, &h.hotSpotY,
                           &h.width, &h.height, &h.rectX1, &h.rectY1, &h.rectX2, &h.rectY2};
    for (int i = 0; i < 12; ++i) *fields[i] = s.words[i];
    h.flags = s.flags;
    h.flags2 = s.flags2;
    h.layer = s.layer;
    h.identifier = s.identifier;
}

// Held apart from the object until it exists. The direction is needed for creation, the moving
// values again after the movement's set-up, and the two fade words at the very end.
struct StoredExtended {
    uint16_t kind1, kind2;
    int32_t player, movementType, requestedAnimation, image;
    float scaleX, scaleY, angle;
    int32_t direction, speed, minSpeed, maxSpeed, previousX, previousY, previousImage;
    float previousAngle;
    int32_t previousDirection;
    int32_t previousRect[4];
    uint32_t fadeIn, fadeOut;
};

void ReadExtended(PositionReader& in, StoredExtended* e) {
    e->kind1 = in.U16();
    e->kind2 = in.U16();
    e->player = in.I32();
    e->movementType = in.I32();
    e->requestedAnimation = in.I32();
    e->image = in.I32();
    e->scaleX = in.F32();
    e->scaleY = in.F32();
    e->angle = in.F32();
    for (int32_t* v : {&e->direction, &e->speed, &e->minSpeed, &e->maxSpeed, &e->previousX, &e->previousY,
                       &e->previousImage})
        *v = in.I32();
    e->previousAngle = in.F32();
    e->previousDirection = in.I32();
    for (int32_t& v : e->previousRect) v = in.I32();
    e->fadeIn = in.U32();
    e->fadeOut = in.U32();
}

// The values that the movement's set-up may change, put back after it.
void ApplyMovingFields(ObjectExtendedHeader& e, const StoredExtended& s) {
    e.player = s.player;
    e.direction = s.direction;
    e.speed = s.speed;
    e.minSpeed = s.minSpeed;
    e.maxSpeed = s.maxSpeed;
}

void ApplyExtended(ObjectExtendedHeader& e, const StoredExtended& s) {
    // Codes of 0 match none of these lines and leave the routines that creation installed.
    if (s.kind1 == 1) e.movementRoutine = DisappearingAnimationRoutine;
    if (s.kind2 == kKindAppearing) e.animationRoutine = AppearingAnimationRoutine;
    if (s.kind2 == kKindDisappearing) e.animationRoutine = DisappearingAnimationRoutine;
    // The movement type stays the one its set-up chose: it owns what the
    // movement holds (a module's instance, an engine's body).
    e.requestedAnimation = s.requestedAnimation;
    e.image = s.image;
    e.scaleX = s.scaleX;
    e.scaleY = s.scaleY;
    e.angle = s.angle;
    e.previousX = s.previousX;
    e.previousY = s.previousY;
    e.previousImage = s.previousImage;
    e.previousAngle = s.previousAngle;
    e.previousDirection = s.previousDirection;
    std::memcpy(e.previousRect, s.previousRect, sizeof e.previousRect);
    // Objects without a movement get these values here. For the others ReadMovement applies them a
    // second time, after its set-up has run.
    ApplyMovingFields(e, s);
}

// What the objects' post pass puts back once every object exists.
struct PendingLink {
    // The object whose link is open, not the one it points to.
    ObjectRecord* object;
    int32_t kind;       // kMovementPlatform or kMovementEngine
    uint32_t number;    // platform: number + 1; engine: the target's number
};

// Lives for one call of ReadPositionObjects. It refers to the caller's reader, so what a module or
// service consumes is seen by the steps that follow.
struct Loader {
    PositionReader& in;
    RunHeader* rh;
    ApplicationRecord* app;
    int32_t version;
    // Indexed by slot number. It catches a number stored twice and keeps links, display lists and
    // chains from naming an object that did not come from the file.
    std::vector<bool> loaded;
    // Filled while objects are read, because a link may name an object that stands later in the
    // file.
    std::vector<PendingLink> links;
};

// A length of 0 is a valid result and leaves the list empty. Otherwise the length is a multiple of
// 4 and the final word is the only zero: 16 bytes are three keys and their end mark. A zero
// further forward would cut the list short for those who walk it.
int32_t ReadTickList(Loader& l, std::vector<uint32_t>* list) {
    const uint16_t bytes = l.in.U16();
    if (!l.in.ok()) return kPositionErrorRead;
    if (bytes == 0) return 0;
    if (bytes % 4 || !l.in.Need(bytes)) return kPositionErrorRead;
    list->resize(bytes / 4);
    for (uint32_t& v : *list) v = l.in.U32();
    if (!l.in.ok() || list->back() != 0) return kPositionErrorRead;
    for (size_t i = 0; i + 1 < list->size(); ++i)
        if ((*list)[i] == 0) return kPositionErrorRead;
    return 0;
}

// The stored list becomes the object's current-tick list, in the object's own
// key block (the collision events append to it in this tick).
int32_t PlaceTickList(ObjectRecord* object, const std::vector<uint32_t>& list) {
    // Cleared first, so that an object saved without a list has none after loading either.
    object->header.currentTickList = nullptr;
    if (list.empty()) return 0;
    // The size asked for counts the keys alone, while the copy below includes the closing zero.
    // ReserveCollisionKeys has to leave room for that one extra word.
    uint32_t* at = ReserveCollisionKeys(object, list.size() - 1);
    if (!at) return kPositionErrorRead;
    std::memcpy(at, list.data(), list.size() * sizeof(uint32_t));
    return 0;
}

// Works in three steps: take all fixed fields from the file, build the movement afresh, then lay
// the stored values over it. The last two can't be swapped, since the set-up writes to the same
// fields.
int32_t ReadMovement(Loader& l, ObjectRecord* object, ObjectDefinition* def, const StoredExtended& stored) {
    PositionReader& in = l.in;
    int32_t words[5];
    for (int32_t& v : words) v = in.I32();
    const uint16_t borderFlags = in.U16();
    in.Skip(2);
    const int32_t typeWord1 = in.I32();
    const int32_t typeWord2 = in.I32();
    const int32_t index = in.I32();
    uint8_t state[kMovementStateSize] = {};
    in.Bytes(state, kMovementStateSize);
    if (!in.ok()) return kPositionErrorRead;
    // The movement of the stored index replaces the one made at creation.
    if (Objects().FreeObjectMovement) Objects().FreeObjectMovement(object);
    if (Objects().SetupObjectMovement) Objects().SetupObjectMovement(index, object, def, nullptr);
    ObjectExtendedHeader& e = object->extended;
    MovementBlock& b = *MovementBlockOf(object);
    ApplyMovingFields(e, stored);
    b.acceleration = words[0];
    b.deceleration = words[1];
    b.bounceCounter = words[2];
    b.accelerationStep = words[3];
    b.decelerationStep = words[4];
    b.borderFlags = borderFlags;
    b.typeWord1 = typeWord1;
    b.typeWord2 = typeWord2;
    // Only an engine movement was stored without its real index, so only there the set-up's value
    // stays.
    if (e.movementType != kMovementEngine) b.movementIndex = index;
    const PositionTypeHooks& hooks = PositionHooks();
    // The state bytes mean something different for each type. The type used here is the one the
    // set-up has just given the object.
    if (e.movementType == kMovementEngine) {
        const uint32_t pending = LoadLE32(state);
        EngineMovementState s{};
        // The present state is copied out and back with one field changed, so whatever the set-up
        // put in the rest of it is kept.
        std::memcpy(&s, b.typeState, sizeof s);
        s.attachPending = pending ? 1 : 0;
        std::memcpy(b.typeState, &s, sizeof s);
        // The target may not have been created yet; its number waits for RestoreLinks.
        if (pending) l.links.push_back({object, kMovementEngine, LoadLE32(state + kEngineTargetAt)});
    } else if (e.movementType == kMovementModuleType) {
        auto* instance = static_cast<MovementInstance*>(e.movementInstance);
        if (!instance || !instance->Request(object, kMovementRequestLoad, in.file())) return kPositionErrorRead;
        // The module read from the file behind the reader's back, so the reader has to take up the
        // file's new place before the next field.
        in.Resync();
    } else {
        uint32_t pointerWord = 0;
        if (e.movementType == kMovementPath || e.movementType == kMovementPlatform) {
            const size_t at = e.movementType == kMovementPath ? kPathOffsetAt : kPlatformAt;
            // This word holds an offset or a number, not a pointer. It is taken out and zeroed
            // before the copy, so that it never stands in the live state where a pointer is
            // expected.
            pointerWord = LoadLE32(state + at);
            StoreLE32(state + at, 0);
        }
        std::memcpy(b.typeState, state, kMovementStateSize);
        if (e.movementType == kMovementPath && hooks.setPathOffset && !hooks.setPathOffset(object, pointerWord))
            return kPositionErrorRead;
        // A word of 0 means that no platform was stored, and then there is nothing to join later.
        if (e.movementType == kMovementPlatform && pointerWord) l.links.push_back({object, kMovementPlatform, pointerWord});
    }
    return in.ok() ? 0 : kPositionErrorRead;
}

int32_t ReadAnimation(Loader& l, ObjectRecord* object) {
    PositionReader& in = l.in;
    AnimationBlock& a = *AnimationBlockOf(object);
    int32_t w[20];
    for (int32_t& v : w) v = in.I32();
    if (!in.ok()) return kPositionErrorRead;
    uint32_t room = 0;
    const uint8_t* base = AnimationBase(object, &room);
    const auto animation = static_cast<uint32_t>(w[5]);
    const auto direction = static_cast<uint32_t>(w[8]);
    // Both offsets are checked before either is made a pointer. With room 200 and an animation at
    // 40, the direction's offset must be below 160. The subtraction can't wrap, as the animation
    // is already known to be less than room, and a direction without an animation is refused.
    if ((animation && (!base || animation >= room)) || (direction && (!animation || direction >= room - animation)))
        return kPositionErrorRead;
    // The words are held to what the animation data and the routines give
    // them (forced values of 0 and up, speeds of a byte, frame numbers, counts
    // and the counter of 16 bits), so that the steps' arithmetic stays inside
    // 32 bits whatever the file holds.
    const auto s16 = [](int32_t v) { return std::clamp(v, -32768, 32767); };
    a.forcedAnimation = std::clamp(w[0], 0, 32768);
    a.forcedDirection = std::clamp(w[1], 0, 32);
    a.forcedSpeed = std::clamp(w[2], 0, kForcedSpeedLimit);
    a.stopped = w[3];
    a.currentAnimation = s16(w[4]);
    a.animationData = animation ? const_cast<uint8_t*>(base + animation) : nullptr;
    a.currentDirection = w[6];
    a.lastDefinedDirection = std::clamp(w[7], -1, 31);
    // Relative to the animation and not to the base, as WriteAnimation measured it.
    a.directionData = direction ? static_cast<uint8_t*>(a.animationData) + direction : nullptr;
    a.lastSpeed = w[9];
    a.minSpeed = std::clamp(w[10], 0, 255);
    a.maxSpeed = std::clamp(w[11], 0, 255);
    a.speedRange = std::clamp(w[12], -255, 255);
    a.counter = s16(w[13]);
    a.animationSpeed = s16(w[14]);
    a.repeatCount = s16(w[15]);
    a.loopBackFrame = s16(w[16]);
    a.frame = s16(w[17]);
    a.frameCount = s16(w[18]);
    a.forcedFrame = std::clamp(w[19], 0, 32768);
    return 0;
}

// Reads all fixed fields and checks the layer before it changes the sprite block, so an early
// failure leaves the block as creation made it.
int32_t ReadSprite(Loader& l, ObjectRecord* object) {
    PositionReader& in = l.in;
    SpriteBlock& s = *SpriteBlockOf(object);
    int32_t words[4];
    for (int32_t& v : words) v = in.I32();
    const uint32_t spriteFlags = in.U32();
    const uint32_t background = in.U32();
    const uint32_t ink = in.U32();
    const uint32_t parameter = in.U32();
    const uint16_t state = in.U16();
    const uint16_t initialFlags = in.U16();
    if (!in.ok() || !LayerOfFrame(l.rh, words[2])) return kPositionErrorRead;
    // Fetched before the ink is overwritten: the old ink alone tells whether the parameter is an
    // effect pointer.
    CEffectEx* effect = EffectObjectInk(s.inkEffect) ? reinterpret_cast<CEffectEx*>(s.inkParameter) : nullptr;
    s.flashInterval = words[0];
    s.flashCountdown = words[1];
    s.layer = words[2];
    s.zOrder = words[3];
    s.spriteFlags = spriteFlags;
    s.backgroundColour = background;
    s.inkEffect = ink;
    // The deactivated bit is not carried over from the file.
    s.state = static_cast<uint16_t>(state & ~kSpriteStateDeactivated);
    s.initialFlags = initialFlags;
    if (EffectObjectInk(ink)) {
        bool replaced = false;
        const bool ok = ReadEffectHead(in, &effect, &replaced);
        // The read may have put another effect in place of the first. The pointer is stored before
        // the result is tested, so that even after a failure the object refers to the effect that
        // now exists.
        s.inkParameter = reinterpret_cast<uintptr_t>(effect);
        if (effect) s.state |= kSpriteStateOwnsEffect;
        if (!ok) return kPositionErrorRead;
    } else {
        // The stored ink needs no effect object, so the one from creation is released and the
        // parameter becomes a plain number again. The ownership bit goes with it, or that number
        // would later pass for an owned pointer.
        DeleteEffect(effect);
        s.inkParameter = parameter;
        s.state &= static_cast<uint16_t>(~kSpriteStateOwnsEffect);
    }
    // The sprite was given its ink at creation and may still hold the old parameter, so it is told
    // of the new pair.
    if (Sprite* sprite = SpriteOf(object)) Sprite_SetEffect(ObjectWindow(object), sprite, s.inkEffect, s.inkParameter);
    return 0;
}

int32_t ReadValues(Loader& l, ObjectRecord* object) {
    PositionReader& in = l.in;
    AlterableValuesBlock& v = *ValuesBlockOf(object);
    // Files of the uncounted version have no count field and hold the full number of values.
    const uint32_t count = l.version == kPositionVersionUncountedValues ? kAlterableValueCount : in.U32();
    // The reader must have at least 6 bytes left per value. The product is taken in 64 bits, and
    // the count is limited before the loop uses it as an index.
    if (!in.ok() || count > static_cast<uint32_t>(kAlterableValueCount) || !in.Need(uint64_t{count} * 6))
        return kPositionErrorRead;
    for (uint32_t i = 0; i < count; ++i) {
        ValueRecord value{};
        if (!ReadTypedValue(in, &value)) return kPositionErrorRead;
        // A value is read even when the object has no array for it, which keeps the reader in step
        // with the strings that follow.
        if (v.values) v.values[i] = value;
    }
    // The count can grow but not shrink. If the object was made with 10 values and the file has 4,
    // the count stays 10 and values 4 to 9 keep what creation gave them.
    if (v.values) v.count = std::max(v.count, static_cast<int32_t>(count));
    for (int i = 0; i < kAlterableStrings; ++i) {
        std::u16string text;
        if (!in.String(&text)) return kPositionErrorRead;
        SetAlterableString(object, i, text.c_str());
    }
    v.flags = in.U32();
    return in.ok() ? 0 : kPositionErrorRead;
}

// Repeats the tests of WriteTypeBlocks in the same order. Each service that reads from the file
// handle is followed by a Resync.
int32_t ReadTypeBlocks(Loader& l, ObjectRecord* object) {
    PositionReader& in = l.in;
    ObjectHeader& h = object->header;
    const PositionTypeHooks& hooks = PositionHooks();
    if (HasTypeData(h.type)) {
        uint8_t data[kPositionTypeDataSize] = {};
        if (!in.Bytes(data, kPositionTypeDataSize)) return kPositionErrorRead;
        if (hooks.readTypeData && !hooks.readTypeData(object, data)) return kPositionErrorRead;
        if (h.type == kObjectText) {
            std::u16string text;
            if (!in.String(&text)) return kPositionErrorRead;
            if (hooks.setText && !hooks.setText(object, text.c_str())) return kPositionErrorRead;
        }
    }
    if (h.type == kTypeSubApplication && Objects().ReadSubApplicationState) {
        if (!Objects().ReadSubApplicationState(object, in.file())) return kPositionErrorRead;
        in.Resync();
    }
    if (h.type == kTypeFormattedText && Objects().ReadFormattedTextState) {
        if (!Objects().ReadFormattedTextState(object, in.file())) return kPositionErrorRead;
        in.Resync();
    }
    if (h.type >= kExtensionTypeBase) {
        ExtensionTypeRecord* ext = ExtensionTypeOf(l.rh, h.type);
        const uint32_t identifier = in.U32();
        const uint8_t saved = in.U8();
        if (!in.ok() || saved > 1) return kPositionErrorRead;
        // The type number may belong to a different extension than at saving. This is reported as
        // another application's file, and before any module is asked to read data that isn't its
        // own.
        if (!ext || identifier != ext->runInfos.identifier) return kPositionErrorOtherApplication;
        if (saved) {
            // Data that follows can't be stepped over, as its length isn't stored; without a
            // loader the read has to end here.
            if (!ext->LoadRunObject || !ext->LoadRunObject(object, in.file())) return kPositionErrorRead;
            in.Resync();
        }
    }
    return in.ok() ? 0 : kPositionErrorRead;
}

// The transitions running when the object was saved.
void RestoreTransitions(Loader& l, ObjectRecord* object, const StoredExtended& e) {
    ObjectExtendedHeader& x = object->extended;
    // A stored value of 1 means a transition that had run for 0. If both words are set, the
    // appearing transition wins and the other is ignored.
    if (e.fadeIn) {
        // Creation may already have started the fade, and then only its elapsed time is set.
        if (!x.transitions[0]) StartObjectFade(object, 0);
        if (x.transitions[0] && x.transitions[0]->transition) x.transitions[0]->transition->SetElapsed(e.fadeIn - 1);
    } else if (e.fadeOut) {
        // Shown objects go through their fade-out (or disappearing animation) again.
        if (object->header.flags & (kObjectAnimation | kObjectSprite)) {
            DestroyObjectAnimated(object);
        } else {
            // Nothing is shown for such an object, so there is no animation to wait for: it is
            // marked as disappearing, loses its tick routine and is queued for destruction.
            object->header.flags2 |= kObject2Disappearing;
            l.rh->objectList[object->header.number].tick = nullptr;
            QueueObjectDestruction(object->header.number);
        }
        // The transition exists only if the call above has begun one, so this has to come after
        // it.
        if (x.transitions[1] && x.transitions[1]->transition) x.transitions[1]->transition->SetElapsed(e.fadeOut - 1);
    }
}

// Shows or hides the sprite as its stored state word says.
void ApplyVisibility(ObjectRecord* object) {
    SpriteBlock* s = SpriteBlockOf(object);
    if (!s) return;
    // In both branches the bit is first turned to the opposite of what is wanted. The routine
    // called next then meets a sprite whose state still has to change.
    if (s->state & kSpriteStateHidden) {
        s->state &= static_cast<uint16_t>(~kSpriteStateHidden);
        HideObjectSprite(object);
    } else {
        s->state |= kSpriteStateHidden;
        ShowObjectSprite(object);
    }
}

// Brings back one object in the order of WriteObject. What can be judged from the header is
// checked first, then the object is created from its definition, and the stored values are laid
// over it. A result of 0 means success; on an error the object may be left half restored.
int32_t ReadObject(Loader& l) {
    PositionReader& in = l.in;
    RunHeader* rh = l.rh;
    StoredHeader stored{};
    ReadHeader(in, &stored);
    std::vector<uint32_t> tickList;
    if (!in.ok()) return kPositionErrorRead;
    if (const int32_t error = ReadTickList(l, &tickList)) return error;
    StoredExtended extended{};
    const bool hasExtended = (stored.flags & kObjectExtendedHeader) != 0;
    if (hasExtended) ReadExtended(in, &extended);
    if (!in.ok()) return kPositionErrorRead;
    // Only live objects are saved (creation id 0 marks one being destroyed);
    // the layer and the frame item are the frame's.
    if (stored.creationId == 0 || !LayerOfFrame(rh, stored.layer)) return kPositionErrorRead;
    if (stored.frameItem != kNoItem && (!rh->frame || stored.frameItem >= rh->frame->itemCount)) return kPositionErrorRead;
    // A number that appears twice would put two objects in one slot.
    if (stored.number < rh->objectCapacity && l.loaded[stored.number]) return kPositionErrorRead;
    // The object, in its stored slot; its appearing transition waits unless it was running.
    ObjectDefinition* def = GetDefinitionByHandle(l.app, stored.definitionHandle);
    uint8_t appearing[4] = {};
    // Creation reads the appearing transition from the definition, so its four bytes are zeroed
    // for the length of the call. An object saved in the middle of its fade-in keeps them and
    // starts the fade at once.
    const bool holdFade = def && def->data && def->dataSize >= kDefAppearing + 4 && !(stored.flags2 & kObject2FadingIn);
    if (holdFade) {
        std::memcpy(appearing, def->data + kDefAppearing, 4);
        std::memset(def->data + kDefAppearing, 0, 4);
    }
    const int32_t n = CreateObjectInstance(static_cast<int16_t>(stored.frameItem), stored.definitionHandle,
                                           stored.words[1], stored.words[3], hasExtended ? extended.direction : -1, 0,
                                           stored.layer, stored.number);
    // Put back before the result is looked at, because the definition serves other objects too and
    // must be whole on the error path as well.
    if (holdFade) std::memcpy(def->data + kDefAppearing, appearing, 4);
    if (n < 0) return kPositionErrorOtherBuild;
    l.loaded[n] = true;
    ObjectRecord* object = rh->objectList[n].object;
    constexpr uint32_t kBlocks = kObjectExtendedHeader | kObjectValues;
    // The blocks that follow in the file were chosen by the stored flags. An object built with
    // other blocks would have nowhere to put them.
    if ((object->header.flags & kBlocks) != (stored.flags & kBlocks)) return kPositionErrorOtherBuild;
    // From here on the object's flags are the stored ones, which is why the steps below can test
    // the stored flags.
    ApplyHeader(object, stored);
    if (const int32_t error = PlaceTickList(object, tickList)) return error;
    if (hasExtended) ApplyExtended(object->extended, extended);
    int32_t error = 0;
    if (!error && (stored.flags & kObjectMovement)) error = ReadMovement(l, object, def, extended);
    if (!error && (stored.flags & kObjectAnimation)) error = ReadAnimation(l, object);
    // The stored image number is this run's no more: the direction's frame gives it.
    if (!error && (stored.flags & kObjectAnimation)) ShowAnimationFrame(object);
    if (!error && (stored.flags & kObjectSprite)) error = ReadSprite(l, object);
    if (!error && ValuesBlockOf(object)) error = ReadValues(l, object);
    if (!error) error = ReadTypeBlocks(l, object);
    if (error) return error;
    // These come last: the visibility depends on the state word that ReadSprite stored, and a
    // fade-out may already queue the object for destruction.
    if (hasExtended) {
        object->extended.changed = 1;
        ApplyVisibility(object);
        RestoreTransitions(l, object, extended);
    }
    return 0;
}

// After every object: the linked objects of platform and engine movements.
int32_t RestoreLinks(Loader& l) {
    // Joins what ReadMovement put aside. Each target has to be live and to have come from this
    // file; otherwise the load fails.
    for (const PendingLink& link : l.links) {
        if (link.kind == kMovementPlatform) {
            // The platform's number was stored plus one, so 4 means object 3. The limit is tested
            // before the conversion to a signed number.
            ObjectRecord* platform = link.number <= 0xFFFF ? ObjectAt(l.rh, static_cast<int32_t>(link.number) - 1) : nullptr;
            if (!platform || !l.loaded[link.number - 1]) return kPositionErrorRead;
            if (PositionHooks().setPlatformObject) PositionHooks().setPlatformObject(link.object, platform);
        } else {
            // An engine's target is stored as it is, without the added one.
            ObjectRecord* target = link.number <= 0xFFFF ? ObjectAt(l.rh, static_cast<int32_t>(link.number)) : nullptr;
            if (!target || !l.loaded[link.number]) return kPositionErrorRead;
            SetEngineAttachTarget(link.object, target);
        }
    }
    return 0;
}

// A list of object numbers: u32 byte length, then u16 numbers.
bool ReadNumberList(PositionReader& in, std::vector<uint16_t>* numbers) {
    // The length has to be even and its bytes have to be there before the vector is sized, so a
    // wrong length doesn't cause a large allocation.
    const uint32_t bytes = in.U32();
    if (!in.ok() || (bytes & 1) || !in.Need(bytes)) {
        in.Fail();
        return false;
    }
    numbers->resize(bytes / 2);
    for (uint16_t& n : *numbers) n = in.U16();
    return in.ok();
}

// Brings each listed sprite to the front in turn. The list runs from back to front, so after 4, 7,
// 2 object 2 is in front and 4 is behind both. The sprites must exist by now, which is why this
// runs after all objects are loaded.
int32_t ReadDisplayOrder(Loader& l) {
    FrameRecord* frame = l.rh->frame;
    WindowContext* window = l.rh->frameWindowRecord;
    for (int32_t layer = 0; frame && layer < frame->layerCount; ++layer) {
        std::vector<uint16_t> numbers;
        // A list is read for every layer even when there is no window to reorder, since the chains
        // stand behind the lists.
        if (!ReadNumberList(l.in, &numbers)) return kPositionErrorRead;
        std::vector<bool> seen(l.loaded.size(), false);
        for (uint16_t n : numbers) {
            if (n >= l.loaded.size() || !l.loaded[n] || seen[n]) return kPositionErrorRead;
            seen[n] = true;
            ObjectRecord* object = l.rh->objectList[n].object;
            if (Sprite* sprite = SpriteOf(object); sprite && window) Sprite_MoveToFront(window, sprite);
        }
    }
    return 0;
}

// Replaces the links that creation made, whose order followed the slots in the file, with the
// stored order. For the numbers 5, 2, 0xFFFF the first instance becomes 5, its older link 2, and
// the newer link of 2 becomes 5.
int32_t ReadChains(Loader& l) {
    std::vector<uint16_t> numbers;
    if (!ReadNumberList(l.in, &numbers)) return kPositionErrorRead;
    RunHeader* rh = l.rh;
    const int32_t infos = ObjectInfoCount(rh);
    std::vector<bool> seen(l.loaded.size(), false);
    size_t at = 0;
    for (int32_t i = 0; i < infos; ++i) {
        ObjectInfoRecord& info = rh->objectInfos[i];
        std::vector<ObjectRecord*> chain;
        for (;;) {
            if (at >= numbers.size()) return kPositionErrorRead;
            const uint16_t n = numbers[at++];
            if (n == kChainClose) break;
            if (n >= l.loaded.size() || !l.loaded[n] || seen[n]) return kPositionErrorRead;
            ObjectRecord* object = rh->objectList[n].object;
            // An object may only stand in the chain of the info it was created for.
            if (object->header.objectInfo != &info) return kPositionErrorRead;
            seen[n] = true;
            chain.push_back(object);
        }
        // Each instance counted by the info has to be in its chain. One left out would still exist
        // but no walk along the links would reach it.
        if (static_cast<int32_t>(chain.size()) != info.instanceCount) return kPositionErrorRead;
        info.firstInstance = chain.empty() ? kChainEnd : chain.front()->header.number;
        for (size_t k = 0; k < chain.size(); ++k) {
            ObjectHeader& h = chain[k]->header;
            // The newest object has no newer neighbour and holds the info's index with the top bit
            // set instead. For info 3 this is 0x8003, which is negative and so can't pass for an
            // object number.
            h.newerLink = k == 0 ? static_cast<int16_t>(i | kChainEnd) : chain[k - 1]->header.number;
            h.olderLink = k + 1 < chain.size() ? chain[k + 1]->header.number : kChainEnd;
        }
    }
    // Numbers left over after the last info mean that the file was written for a different set of
    // infos.
    return at == numbers.size() ? 0 : kPositionErrorRead;
}

} // namespace

// One table shared by the whole program, with every hook null at first. The code here tests a hook
// before calling it, so a type without hooks is saved with defaults.
PositionTypeHooks& PositionHooks() {
    static PositionTypeHooks hooks{};
    return hooks;
}

// Returns 1 when everything was written and 0 otherwise, also when no frame is running. After a 0
// the file may hold part of the data.
int32_t WritePositionObjects(PositionWriter* out) {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !frame || !out) return 0;
    uint32_t count = 0;
    // The count stands before the records, so the objects are gone through twice. Both loops must
    // use the same test or the count would not match.
    for (int32_t n = 0; n < rh->objectCapacity && rh->objectList; ++n)
        if (ObjectAt(rh, n)) ++count;
    out->U32(count);
    for (int32_t n = 0; n < rh->objectCapacity && rh->objectList; ++n)
        if (ObjectRecord* object = ObjectAt(rh, n); object && !WriteObject(*out, object)) return 0;
    for (int32_t layer = 0; layer < frame->layerCount; ++layer) {
        const std::vector<uint16_t> order = LayerOrder(rh, layer);
        // The length is in bytes: three objects give 6.
        out->U32(static_cast<uint32_t>(order.size() * 2));
        for (uint16_t n : order) out->U16(n);
    }
    const std::vector<uint16_t> chains = Chains(rh);
    out->U32(static_cast<uint32_t>(chains.size() * 2));
    for (uint16_t n : chains) out->U16(n);
    return out->ok() ? 1 : 0;
}

// Returns 0 or one of the position error codes. On an error the objects created so far remain in
// the object list.
int32_t ReadPositionObjects(PositionReader* in, int32_t version) {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !app || !in || !rh->objectList) return kPositionErrorRead;
    const uint32_t count = in->U32();
    // An object takes at least its header and its list's length.
    if (!in->ok() || !in->Need(uint64_t{count} * (kPositionHeaderSize + 2))) return kPositionErrorRead;
    Loader l{*in, rh, app, version, std::vector<bool>(static_cast<size_t>(std::max(rh->objectCapacity, 0)), false), {}};
    // Creation counts; the stored counter holds.
    const uint16_t counter = rh->creationCounter;
    int32_t error = 0;
    // Stops at the first error, as the start of the next record is known only once the one before
    // it has been read in full.
    for (uint32_t i = 0; i < count && !error; ++i) error = ReadObject(l);
    rh->creationCounter = counter;
    // Links, display order and chains all refer to objects by number and therefore wait for the
    // last object. The order of the last two is that of the file.
    if (!error) error = RestoreLinks(l);
    if (!error) error = ReadDisplayOrder(l);
    if (!error) error = ReadChains(l);
    return error;
}

} // namespace quillrun
