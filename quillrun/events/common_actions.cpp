/*
 * Carries out the event actions that act on one object: placing, moving, animating, hiding,
 * destroying, shooting, and changing its values, flags and look. InstallCommonActions enters the
 * routines by number, and the dispatcher then calls them. A routine gets its object from
 * ActionObject and its parameters from ParameterOf, and does nothing when one is missing. Most of
 * them write fields of the object's optional blocks, so each block is checked before use. Swapping
 * positions spans several calls: the action only collects objects in the run header, and
 * SwapPositionsCallback exchanges two of them later.
 */
#include "quillrun/events/common_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/create_routines.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/positions.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/image_replacement.h"
#include "quillrun/objects/movement.h"
#include "quillrun/objects/object_display.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_placement.h"

namespace quillrun {

namespace {

constexpr int16_t kActiveType = 2;
constexpr int16_t kTextType = 3;

// Parameter codes that carry their value as a constant.
constexpr int16_t kParamTime = 2;              // 32-bit milliseconds
constexpr int16_t kParamAnimation = 10;        // 16-bit animation number
constexpr int16_t kParamExpression = 22;
constexpr int16_t kParamColour = 24;           // 32-bit colour
constexpr int16_t kParamDirections = 29;       // 32-bit direction mask
constexpr int16_t kParamFileName = 40;         // an inline string
constexpr int16_t kParamValueNumber = 53;      // a value number given as an expression
constexpr int16_t kParamStringNumber = 62;     // a string number given as an expression
// Tokens of constants (type -1).
constexpr int16_t kTokenInteger = 0;
constexpr int16_t kTokenDouble = 23;

// The shoot parameter: a position, the projectile's frame item and
// definition, its speed.
constexpr size_t kShootItemAt = 22, kShootDefinitionAt = 24, kShootSpeedAt = 30, kShootDataSize = 32;
// The projectile is created without its own movement because ShootObject attaches the engine
// movement itself, and that has to wait until direction, speed and shooter are stored.
constexpr int32_t kShootCreationFlags = kCreateNoMovement | kCreateHidden;
constexpr int32_t kShootingAnimation = 6;
// The layer flags that say it is shown: visible, no hide pending.
constexpr uint32_t kLayerShownMask = 0x20010;
constexpr uint32_t kLayerShown = 0x10;
// The runtime's limit of a grown array's elements.
constexpr int64_t kMaximumValues = 1048576;
constexpr uint16_t kBorderFlagAction = 0x4;

constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

bool BeingDestroyed(const ObjectRecord* o) { return (o->header.flags2 & kObject2Disappearing) != 0; }

float FloatOf(const EventParameter& p) {
    const ValueRecord* v = ValueOf(p);
    return v ? static_cast<float>(ValueToDouble(v)) : 0.0f;
}
// The string of a string expression; "" for any other value.
const char16_t* StringOf(const EventParameter& p) {
    const ValueRecord* v = ValueOf(p);
    return v && v->type == kValuePointer ? GetValueString(v) : u"";
}

// A constant of 16 bits when the code is the constant's, else an expression.
int32_t Constant16Or(const EventParameter& p, int16_t constantCode) {
    // Any code but the constant's is evaluated as an expression. Constant data that is too short
    // gives 0, and a 16-bit value keeps its sign, so 0xFFFF is -1.
    if (p.code() != constantCode) return IntegerOf(p);
    return p.dataSize() >= 2 ? S16(p.data()) : 0;
}
// A constant of 32 bits when the code is the constant's, else an expression.
int32_t Constant32Or(const EventParameter& p, int16_t constantCode) {
    if (p.code() != constantCode) return IntegerOf(p);
    return p.dataSize() >= 4 ? static_cast<int32_t>(LoadLE32(p.data())) : 0;
}
// An expression when the code is the expression's, else a 16-bit constant.
int32_t ExpressionOr16(const EventParameter& p, int16_t expressionCode) {
    // The default is the reverse of Constant16Or: only the named code is evaluated, and every
    // other code is read as a 16-bit constant.
    if (p.code() == expressionCode) return HoldsExpression(p) ? IntegerOf(p) : 0;
    return p.dataSize() >= 2 ? S16(p.data()) : 0;
}
// A direction: picked from a mask parameter, else an expression's integer.
int32_t DirectionOf(const EventParameter& p) {
    if (p.code() == kParamDirections) return p.dataSize() >= 4 ? PickDirectionFromMask(LoadLE32(p.data())) : 0;
    return IntegerOf(p);
}

// An expression that is one integer or double constant and the end.
bool SingleConstant(const EventParameter& p, ValueRecord* out) {
    // Reads a lone constant straight from the event data, without the evaluator. The tokens start
    // two bytes into the parameter, and the one after the constant must be the end, so "5 + 1" is
    // refused although it starts with a constant. On false, `out` is left as it was.
    if (!HoldsExpression(p)) return false;
    const ExpressionToken t{p.data() + 2};
    if (t.type() != -1 || (t.number() != kTokenInteger && t.number() != kTokenDouble) || !t.next().isEnd())
        return false;
    if (t.number() == kTokenInteger) {
        SetInteger(out, static_cast<int32_t>(LoadLE32(t.data())));
        return true;
    }
    // The double is put together from two 32-bit halves, low half first, and copied as bits, so
    // its place in the event data needs no alignment.
    const uint64_t bits = LoadLE32(t.data()) | uint64_t{LoadLE32(t.data() + 4)} << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    SetDouble(out, d);
    return true;
}

// n + 1, n below 0 giving 1, without passing the largest integer.
int32_t ForcedValue(int32_t n) {
    // The forced fields use 0 for "not forced", so a number is stored one higher: animation 0
    // becomes 1 and animation 6 becomes 7. The sum is made in 64 bits, which keeps INT32_MAX from
    // overflowing.
    return n < 0 ? 1 : static_cast<int32_t>(std::min<int64_t>(int64_t{n} + 1, INT32_MAX));
}

void SetChanged(ObjectRecord* o) {
    if (ObjectExtendedHeader* e = ExtendedOf(o)) e->changed = 1;
}
// One animation step that brings the shown image up to date.
void AnimationStep(ObjectRecord* o) { AnimateObject(o, 0); }

int32_t MovementTypeOf(ObjectRecord* o) {
    // Answers a type only when the movement block is there as well, so callers may go on to load
    // or change the movement state that belongs to the type.
    const ObjectExtendedHeader* e = ExtendedOf(o);
    return e && MovementBlockOf(o) ? e->movementType : kMovementNone;
}

// The window rectangle of a layer's visibility: shown, no hide pending.
bool LayerShown(int32_t layer) {
    const FrameRecord* frame = CurrentFrame();
    // Without a frame, or for a layer number outside it, the layer counts as shown, so a missing
    // layer does not hide a projectile.
    if (!frame || !frame->layers || layer < 0 || layer >= frame->layerCount) return true;
    return (frame->layers[layer].values.flags & kLayerShownMask) == kLayerShown;
}

// --- direction ---

// Action 23 and the direction of action 1.
void SetDirectionOf(ObjectRecord* o, int32_t d) {
    ObjectExtendedHeader* e = ExtendedOf(o);
    if (!e) return;
    // Directions are kept within 0 to 31: 32 becomes 0 and -1 becomes 31. An unchanged direction
    // ends the routine, so neither the movement nor the animation is disturbed.
    const int32_t direction = d & 31;
    if (direction == GetObjectDirection(o)) return;
    e->direction = direction;
    e->changed = 1;
    // The movement is told after the field is stored. An active object then takes an animation
    // step at once, while other types use their own animation routine if they have one.
    CallMovementMethod(o, kMethodSetDirection, direction);
    if (o->header.type == kActiveType)
        AnimationStep(o);
    else if (e->animationRoutine)
        e->animationRoutine(o);
}

// The inner object of a physics movement takes the angle (degrees).
void SetInnerAngle(ObjectRecord* o, float angle) {
    MovementInstance* instance = InstanceOf(o);
    if (!instance) return;
    // The request's argument is an integer, so the float travels as its bit pattern: 90 degrees is
    // passed as 0x42B40000, not as 90.
    uint32_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    instance->Request(o, kMovementRequestSetAngle, static_cast<intptr_t>(bits));
}

// --- movements ---

void ChangeMovement(ObjectRecord* o, int64_t index) {
    if (!(o->header.flags & kObjectMovement) || !MovementBlockOf(o)) return;
    ObjectDefinition* definition =
        GetDefinitionByHandle(CurrentApplication(), static_cast<uint16_t>(o->header.definitionHandle));
    const uint32_t count = DefinitionMovementCount(definition);
    // An index out of range changes nothing and does not wrap round: with three movements, "next"
    // at index 2 stays at 2. The old movement is freed only after this test, so a bad index does
    // not leave the object without one.
    if (index < 0 || index >= count) return;
    FreeObjectMovement(o);
    SetupObjectMovement(static_cast<int32_t>(index), o, definition, nullptr);
    // A module is told only after the new movement has been set up, when the instance it concerns
    // exists.
    if (HasModuleMovement(o))
        if (MovementInstance* instance = InstanceOf(o)) instance->MovementInstalled(o);
}

// The request of a physics movement (only objects with an inner object).
void Request(ObjectRecord* o, int32_t code, intptr_t argument) {
    // An object without an inner physics object ignores the request, even if it has some other
    // movement module.
    if (!GetMovementModuleObject(o)) return;
    if (MovementInstance* instance = InstanceOf(o)) instance->Request(o, code, argument);
}

// --- values ---

// The value number of actions 31 to 34 (an expression for code 53).
int32_t ValueNumberOf(const EventParameter& p) { return ExpressionOr16(p, kParamValueNumber); }

// The object's value `number`, the array grown for it; null when the object
// has no values, the number is negative or the array cannot grow.
ValueRecord* AlterableSlot(ObjectRecord* o, int32_t number) {
    AlterableValuesBlock* block = ValuesBlockOf(o);
    if (!block || number < 0) return nullptr;
    // Grows ten past the number asked for, so that the neighbouring values do not each cause a new
    // allocation: number 30 gives 40 slots. Growing may move the whole array, so the returned
    // pointer must not be kept across a later growth.
    if ((number >= block->count || !block->values) && !GrowAlterableValues(block, int64_t{number} + 10)) return nullptr;
    return &block->values[number];
}

enum class ValueOperation { kSet, kAdd, kSubtract };

void ApplyToValue(EventItem action, ValueOperation operation) {
    ObjectRecord* o = ActionObject(action);
    EventParameter number, expression;
    if (!o || !ParameterOf(action, 0, &number) || !ParameterOf(action, 1, &expression)) return;
    ValueRecord* slot = AlterableSlot(o, ValueNumberOf(number));
    if (!slot) return;
    ValueRecord constant{};
    // A lone constant is decoded into the local record, and anything else is evaluated. If no
    // value comes back, the slot keeps its contents.
    const ValueRecord* value = SingleConstant(expression, &constant) ? &constant : ValueOf(expression);
    if (!value) return;
    switch (operation) {
    case ValueOperation::kSet: StoreAlterableValue(slot, value); break;
    case ValueOperation::kAdd: AddNumericValue(slot, value); break;
    case ValueOperation::kSubtract: SubtractNumericValue(slot, value); break;
    }
}

// The flag number of actions 35 to 37 (a string counts as 0).
uint32_t FlagBitOf(const EventParameter& p) {
    ValueRecord constant{};
    const int32_t n = SingleConstant(p, &constant) ? ValueToInt(&constant) : IntegerOf(p);
    // Only the low five bits of the number count, which keeps the shift in range: flag 33 is the
    // same bit as flag 1.
    return 1u << (static_cast<uint32_t>(n) & 31);
}

// --- the routines ---

void RoutineNothing(EventItem) {}

void ActSetPosition(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < kPositionSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0;
    // The direction keeps its starting -1 when the position supplies none, and the object then
    // goes on facing as before. The new place is set first, the direction after it.
    if (!EvaluatePositionParam(p.data(), kWantDirection, &x, &y, &direction, &more, nullptr)) return;
    SetObjectPosition(o, x, y);
    if (direction != -1) SetDirectionOf(o, direction);
}

} // namespace

// Stands outside the unnamed namespace and so has external linkage, as does ActSetY; most routines
// here are reachable only through the table.
void ActSetX(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (o && ParameterOf(action, 0, &p)) SetObjectXByAction(o, IntegerOf(p));
}

void ActSetY(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (o && ParameterOf(action, 0, &p)) SetObjectYByAction(o, IntegerOf(p));
}

namespace {

void ActStop(EventItem action) {
    if (ObjectRecord* o = ActionObject(action)) CallMovementMethod(o, kMethodStop, 0);
}

void ActStart(EventItem action) {
    if (ObjectRecord* o = ActionObject(action)) CallMovementMethod(o, kMethodStart, 0);
}

void ActSetMaxSpeed(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (o && ParameterOf(action, 0, &p)) CallMovementMethod(o, kMethodSetMaxSpeed, IntegerOf(p));
}

void ActSetBorderFlagBit(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    // The bit does not last: HandleObjectCollisions sets the whole borderFlags word to 0 each time
    // it handles the object.
    if (MovementBlock* b = o ? MovementBlockOf(o) : nullptr) b->borderFlags |= kBorderFlagAction;
}

void ActBounce(EventItem action) {
    if (ObjectRecord* o = ActionObject(action)) CallMovementMethod(o, kMethodBounce, 0);
}

void ActNextMovement(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    // The index is widened before the step, so adding one cannot overflow. ChangeMovement rejects
    // the result when it lies past the last movement.
    if (const MovementBlock* b = o ? MovementBlockOf(o) : nullptr) ChangeMovement(o, int64_t{b->movementIndex} + 1);
}

void ActPreviousMovement(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (const MovementBlock* b = o ? MovementBlockOf(o) : nullptr) ChangeMovement(o, int64_t{b->movementIndex} - 1);
}

void ActSelectMovement(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (o && ParameterOf(action, 0, &p)) ChangeMovement(o, ExpressionOr16(p, kParamExpression));
}

void ActLookAt(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < kPositionSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0;
    if (!EvaluatePositionParam(p.data(), 0, &x, &y, &direction, &more, nullptr)) return;
    const ObjectHeader& h = o->header;
    if (GetMovementModuleObject(o)) {
        // Screen y grows downwards, so the y difference is taken the other way round to make
        // upwards positive. A target 100 to the right and 100 above gives 45 degrees; one straight
        // below gives -90, which becomes 270.
        float angle = std::atan2(static_cast<float>(static_cast<int64_t>(h.y) - y),
                                 static_cast<float>(static_cast<int64_t>(x) - h.x)) *
                      kDegreesPerRadian;
        if (angle < 0.0f) angle += 360.0f;
        SetInnerAngle(o, angle);
        return;
    }
    ObjectExtendedHeader* e = ExtendedOf(o);
    if (!e) return;
    // Two 32-bit coordinates can lie further apart than 32 bits hold, so the difference is clamped
    // to the range DirectionFromVector accepts.
    const auto delta = [](int32_t to, int32_t from) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from, INT32_MIN, INT32_MAX));
    };
    const int32_t d = DirectionFromVector(delta(x, h.x), delta(y, h.y)) & 31;
    if (d == GetObjectDirection(o)) return;
    // Unlike SetDirectionOf, this takes no animation step; it only sets the changed flag.
    e->direction = d;
    e->changed = 1;
    CallMovementMethod(o, kMethodSetDirection, d);
}

void ActStopAnimation(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (AnimationBlock* a = o ? AnimationBlockOf(o) : nullptr) a->stopped = 1;
}

void ActStartAnimation(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (AnimationBlock* a = o ? AnimationBlockOf(o) : nullptr) a->stopped = 0;
}

// The forcing actions: the field written by the routine, one animation step,
// and (all but the speed's) the changed flag.
template <typename Write> void Force(EventItem action, bool changed, Write&& write) {
    // The write comes before the animation step, so the step already works with the forced value.
    // Most callers evaluate their parameter inside `write`, so for an object without an animation
    // block it is not evaluated at all.
    ObjectRecord* o = ActionObject(action);
    AnimationBlock* a = o ? AnimationBlockOf(o) : nullptr;
    if (!a) return;
    write(*a);
    AnimationStep(o);
    if (changed) SetChanged(o);
}

void ActForceAnimation(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p)) return;
    Force(action, true, [&](AnimationBlock& a) { a.forcedAnimation = ForcedValue(Constant16Or(p, kParamAnimation)); });
}

void ActForceDirection(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p)) return;
    // Directions 0 to 31 are stored as 1 to 32, leaving 0 for "not forced", which
    // ActRestoreDirection writes back.
    Force(action, true, [&](AnimationBlock& a) { a.forcedDirection = (DirectionOf(p) & 31) + 1; });
}

void ActForceAnimationSpeed(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p)) return;
    // Clamped before the one is added, so the stored speed lies between 1 and 101, and a forced
    // speed of 0 remains different from no forcing.
    Force(action, false, [&](AnimationBlock& a) { a.forcedSpeed = std::clamp(IntegerOf(p), 0, 100) + 1; });
}

void ActRestoreAnimation(EventItem action) {
    Force(action, true, [](AnimationBlock& a) { a.forcedAnimation = 0; });
}
void ActRestoreDirection(EventItem action) {
    Force(action, true, [](AnimationBlock& a) { a.forcedDirection = 0; });
}
void ActRestoreAnimationSpeed(EventItem action) {
    Force(action, false, [](AnimationBlock& a) { a.forcedSpeed = 0; });
}

void ActSetDirection(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (o && ParameterOf(action, 0, &p)) SetDirectionOf(o, DirectionOf(p));
}

void ActDestroy(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (!o) return;
    ObjectHeader& h = o->header;
    RunHeader* rh = CurrentRunHeader();
    if (h.type == kTextType) {
        const TextBlock* text = TextBlockOf(o);
        if (text && (text->creationFlags & kTextCreatedAsItem)) {
            // A text placed in the frame is only hidden.
            HideObjectSprite(o);
            if (SpriteBlock* s = SpriteBlockOf(o)) s->state &= static_cast<uint16_t>(~kSpriteStateShown);
            h.flags2 |= kObject2TextHidden;
            return;
        }
        h.flags2 |= kObject2Disappearing;
        QueueObjectDestruction(h.number);
        return;
    }
    // A second destroy of the same object in one event would otherwise start its end again or
    // queue it twice.
    if (BeingDestroyed(o)) return;
    // From here on the collision handling treats the object as gone, although its record exists
    // until the queue is worked off.
    h.flags2 |= kObject2Disappearing;
    // Objects with an animation or sprite are handed to DestroyObjectAnimated, which takes over
    // the rest; the others are queued directly.
    if (h.flags & (kObjectAnimation | kObjectSprite)) {
        DestroyObjectAnimated(o);
        return;
    }
    // Clears the slot's tick, so the object is not ticked while it waits in the queue. The number
    // is checked against the list first.
    if (rh && rh->objectList && h.number >= 0 && h.number < rh->objectCapacity) rh->objectList[h.number].tick = nullptr;
    QueueObjectDestruction(h.number);
}

void ActSwapPositions(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    RunHeader* rh = CurrentRunHeader();
    if (!o || !rh) return;
    // This action runs once for each selected object and only collects it; the exchange needs all
    // of them and is left to the completion routine. Capacity goes from 0 to 8, then 16, and
    // doubles from there. If realloc fails, the old array is still valid and still owned by the
    // run header, and only this object is left out.
    if (rh->swapCount >= rh->swapCapacity) {
        const int32_t capacity = std::max(8, rh->swapCapacity * 2);
        auto* grown = static_cast<ObjectRecord**>(
            std::realloc(rh->swapObjects, sizeof(ObjectRecord*) * static_cast<size_t>(capacity)));
        if (!grown) return;
        rh->swapObjects = grown;
        rh->swapCapacity = capacity;
    }
    rh->swapObjects[rh->swapCount++] = o;
    rh->completionRoutine = SwapPositionsCallback;
}

void ActHide(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (!o) return;
    HideObjectSprite(o);
    if (SpriteBlock* s = SpriteBlockOf(o)) {
        s->state &= static_cast<uint16_t>(~kSpriteStateShown);
        // An interval of 0 ends any flashing, which would otherwise go on and show the object
        // again. ActShow does the same for the opposite reason.
        s->flashInterval = 0;
    }
}

void ActShow(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (!o) return;
    SpriteBlock* s = SpriteBlockOf(o);
    if (s) s->state |= kSpriteStateShown;
    ShowObjectSprite(o);
    if (s) s->flashInterval = 0;
}

void ActFlash(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t time = Constant32Or(p, kParamTime);
    HideObjectSprite(o);
    if (SpriteBlock* s = SpriteBlockOf(o)) {
        // Flashing starts with the hidden phase, and the countdown gets the full interval, so the
        // first change comes after one whole period.
        s->state &= static_cast<uint16_t>(~kSpriteStateShown);
        s->flashInterval = time;
        s->flashCountdown = time;
    }
}

void ActShoot(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < kShootDataSize) return;
    int32_t x = 0, y = 0, direction = -1, more = 0;
    if (!EvaluatePositionParam(p.data(), kWantDirection, &x, &y, &direction, &more, nullptr)) return;
    // ShootObject reads the projectile's item, definition and speed from the same parameter again,
    // so parameter 0 has to hold the full shoot data, as checked above.
    ShootObject(action, o, x, y, direction);
}

void ActShootTowards(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter shot, target;
    if (!o || !ParameterOf(action, 0, &shot) || !ParameterOf(action, 1, &target) || shot.dataSize() < kShootDataSize ||
        target.dataSize() < kPositionSize)
        return;
    // No new shot while the shooter still plays its shooting animation, which limits how fast it
    // can fire. ActShoot has no such limit.
    if (const AnimationBlock* a = AnimationBlockOf(o); a && a->currentAnimation == kShootingAnimation) return;
    int32_t x = 0, y = 0, tx = 0, ty = 0, direction = -1, more = 0;
    if (!EvaluatePositionParam(shot.data(), 0, &x, &y, &direction, &more, nullptr)) return;
    // Neither position is asked for a direction; the shot's direction comes from its starting
    // point towards the target, not from the way the shooter faces.
    if (!EvaluatePositionParam(target.data(), 0, &tx, &ty, &direction, &more, nullptr)) return;
    const auto delta = [](int32_t to, int32_t from) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from, INT32_MIN, INT32_MAX));
    };
    ShootObject(action, o, x, y, DirectionFromVector(delta(tx, x), delta(ty, y)));
}

void ActSetValue(EventItem action) { ApplyToValue(action, ValueOperation::kSet); }
void ActAddToValue(EventItem action) { ApplyToValue(action, ValueOperation::kAdd); }
void ActSubtractFromValue(EventItem action) { ApplyToValue(action, ValueOperation::kSubtract); }

void ActSpreadValue(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    RunHeader* rh = CurrentRunHeader();
    EventParameter number, expression, running;
    if (!o || !rh || !ParameterOf(action, 0, &number) || !ParameterOf(action, 1, &expression) ||
        !ParameterOf(action, 2, &running) || running.dataSize() < 4)
        return;
    // The running number advances for every object, with values or not.
    int32_t n = 0;
    // The first object of the loop evaluates the expression; each later one takes the number kept
    // in the third parameter plus one. An expression of 5 over three objects gives 5, 6 and 7. The
    // count lives in the event data itself, so that parameter must stay writable between the
    // calls.
    if (rh->loopCounter == 0) {
        ValueRecord constant{};
        n = SingleConstant(expression, &constant) ? ValueToInt(&constant) : IntegerOf(expression);
    } else {
        // Adding as unsigned lets the number wrap at the largest integer instead of overflowing a
        // signed one.
        n = static_cast<int32_t>(LoadLE32(running.data()) + 1u);
    }
    StoreLE32(running.data(), static_cast<uint32_t>(n));
    ValueRecord* slot = AlterableSlot(o, ValueNumberOf(number));
    if (!slot) return;
    ValueRecord value{};
    SetInteger(&value, n);
    StoreAlterableValue(slot, &value);
}

template <typename Change> void ChangeFlag(EventItem action, Change&& change) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    // The bit is worked out before the block is looked for, so the expression is evaluated even
    // for an object that has no flags.
    const uint32_t bit = FlagBitOf(p);
    if (AlterableValuesBlock* block = ValuesBlockOf(o)) block->flags = change(block->flags, bit);
}
void ActSetFlagOn(EventItem action) {
    ChangeFlag(action, [](uint32_t flags, uint32_t bit) { return flags | bit; });
}
void ActSetFlagOff(EventItem action) {
    ChangeFlag(action, [](uint32_t flags, uint32_t bit) { return flags & ~bit; });
}
void ActToggleFlag(EventItem action) {
    ChangeFlag(action, [](uint32_t flags, uint32_t bit) { return flags ^ bit; });
}

void ActForceFrame(EventItem action) {
    EventParameter p;
    if (!ParameterOf(action, 0, &p)) return;
    Force(action, true, [&](AnimationBlock& a) { a.forcedFrame = ForcedValue(IntegerOf(p)); });
}

void ActRestoreFrame(EventItem action) {
    Force(action, true, [](AnimationBlock& a) { a.forcedFrame = 0; });
}

// Actions 42 and 43: a module's operation, else the block's value and rate.
void SetRate(EventItem action, bool acceleration) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t v = IntegerOf(p);
    MovementBlock* b = MovementBlockOf(o);
    if (!b) return;
    // A module keeps its own rates, so the value goes to the instance and the block stays
    // untouched. For the built-in movements the value and its step are written together, since the
    // step is derived from the value and would otherwise be out of date.
    if (MovementTypeOf(o) == kMovementModule) {
        if (MovementInstance* instance = InstanceOf(o)) {
            if (acceleration)
                instance->SetAcceleration(o, v);
            else
                instance->SetDeceleration(o, v);
        }
        return;
    }
    // A value below 0 is kept as it is; its rate is the table's first entry.
    (acceleration ? b->acceleration : b->deceleration) = v;
    (acceleration ? b->accelerationStep : b->decelerationStep) = AccelerationStep(v);
}
void ActSetAcceleration(EventItem action) { SetRate(action, true); }
void ActSetDeceleration(EventItem action) { SetRate(action, false); }

void ActSetRotatingSpeed(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t v = IntegerOf(p);
    switch (MovementTypeOf(o)) {
    case kMovementRaceCar: {
        RaceCarState s = LoadMovementState<RaceCarState>(o);
        // The built-in movement takes 0 to 100 only, so 150 is stored as 100; a module receives
        // the number unclamped. The state is a copy and takes effect only once it is stored back.
        s.rotatingSpeed = std::clamp(v, 0, 100);
        StoreMovementState(o, s);
        break;
    }
    case kMovementModule:
        if (MovementInstance* instance = InstanceOf(o)) instance->SetRotatingSpeed(o, v);
        break;
    default: break;
    }
}

void ActSetDirections(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < 4) return;
    // The mask is read as raw data and not evaluated, whatever the parameter's code, which is why
    // four bytes are required above.
    const uint32_t mask = LoadLE32(p.data());
    switch (MovementTypeOf(o)) {
    case kMovementEightDirections: {
        EightDirectionsState s = LoadMovementState<EightDirectionsState>(o);
        s.allowedMask = mask;
        StoreMovementState(o, s);
        break;
    }
    case kMovementModule:
        if (MovementInstance* instance = InstanceOf(o)) instance->SetAllowedDirections(o, mask);
        break;
    default: break;
    }
}

void ActPathJumpToNode(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const char16_t* name = StringOf(p);
    if (MovementTypeOf(o) == kMovementPath) PathJumpToNode(o, name);
}

void ActSetGravity(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const int32_t v = IntegerOf(p);
    switch (MovementTypeOf(o)) {
    case kMovementPlatform: {
        PlatformState s = LoadMovementState<PlatformState>(o);
        // Gravity is held between 0 and 250 for the platform movement. Modules get the value as
        // given, and the remaining movement types ignore the action.
        s.gravity = std::clamp(v, 0, 250);
        StoreMovementState(o, s);
        break;
    }
    case kMovementModule:
        if (MovementInstance* instance = InstanceOf(o)) instance->SetGravity(o, v);
        break;
    default: break;
    }
}

void ActPathMoveToNode(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    const char16_t* name = StringOf(p);
    if (MovementTypeOf(o) == kMovementPath) PathMoveToNode(o, name);
}

void ActSetString(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter number, text;
    if (!o || !ParameterOf(action, 0, &number) || !ParameterOf(action, 1, &text)) return;
    const int32_t n = ExpressionOr16(number, kParamStringNumber);
    // The text is fetched last, so no other parameter is evaluated while its pointer is in use.
    SetAlterableString(o, n, StringOf(text));
}

void ActBringToFront(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (Sprite* sprite = o ? SpriteOf(o) : nullptr) Sprite_MoveToFront(ObjectWindow(o), sprite);
}

void ActSendToBack(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    if (Sprite* sprite = o ? SpriteOf(o) : nullptr) Sprite_MoveToBack(ObjectWindow(o), sprite);
}

// Requests 68 to 75, 78 and 79 of physics movements.
template <int32_t kCode> void RequestWithInteger(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p)) return;
    Request(o, kCode, IntegerOf(p));
}
// The request codes carry the action's number in their high byte: action 70 is 0x46 and sends
// 0x4600. The pair is a local array passed by address, so the receiver may use it only during the
// call and has to copy what it wants to keep.
template <int32_t kCode> void RequestWithPair(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter first, second;
    if (!o || !ParameterOf(action, 0, &first) || !ParameterOf(action, 1, &second)) return;
    int32_t pair[2] = {IntegerOf(first), IntegerOf(second)};
    Request(o, kCode, reinterpret_cast<intptr_t>(pair));
}
void ActModuleRequest4A(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter first, second;
    if (!o || !ParameterOf(action, 0, &first) || !ParameterOf(action, 1, &second)) return;
    // The first member stays a float and the second is an integer, so the receiver has to read the
    // two differently. RequestWithPair would have turned the first into an integer.
    struct {
        float value;
        int32_t integer;
    } pair{FloatOf(first), IntegerOf(second)};
    Request(o, 0x4A00, reinterpret_cast<intptr_t>(&pair));
}
template <int32_t kCode> void RequestWithZero(EventItem action) {
    if (ObjectRecord* o = ActionObject(action)) Request(o, kCode, 0);
}

// --- the active object's own actions ---

void PasteInto(EventItem action, int32_t add) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p;
    if (!o || !ParameterOf(action, 0, &p) || p.dataSize() < 2 || BeingDestroyed(o)) return;
    const int32_t kind = S16(p.data());
    // The step comes before the pasting, so that the image put into the background is the one now
    // due and not that of the last tick.
    AnimationStep(o);
    if (!add && o->header.layer == 0)
        if (Sprite* sprite = SpriteOf(o)) Sprite_ChangeState(ObjectWindow(o), sprite, SPRITE_STATE_REDRAW);
    PasteSpriteAsZone(o, kind, add);
}
void ActPasteIntoBackground(EventItem action) { PasteInto(action, 0); }
void ActAddBackdrop(EventItem action) { PasteInto(action, 1); }

void ActReplaceColor(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter a, b;
    if (!o || !ParameterOf(action, 0, &a) || !ParameterOf(action, 1, &b)) return;
    const auto colourA = static_cast<uint32_t>(Constant32Or(a, kParamColour));
    const auto colourB = static_cast<uint32_t>(Constant32Or(b, kParamColour));
    // The image is brought up to date before its colours are changed, and the changed flag is set
    // afterwards so that the result is drawn.
    AnimationStep(o);
    ReplaceObjectColor(o, colourA, colourB);
    SetChanged(o);
}

// Actions 85 to 87: which scales the value sets.
template <bool kX, bool kY> void ActScale(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter value, quality;
    if (!o || !ParameterOf(action, 0, &value) || !ParameterOf(action, 1, &quality)) return;
    const float scale = FloatOf(value);
    const int32_t q = IntegerOf(quality);
    const ObjectExtendedHeader* e = ExtendedOf(o);
    if (!e) return;
    // An axis the action does not set is passed its present scale, so SetObjectScale keeps it and
    // can still notice that nothing changed.
    SetObjectScale(o, q, kX ? scale : e->scaleX, kY ? scale : e->scaleY);
}

// The size and hot spot of the current image at the angle and scales.
void RecomputeSize(ObjectRecord* o) {
    ObjectExtendedHeader* e = ExtendedOf(o);
    RunHeader* rh = o->header.runHeader;
    if (!e || !rh || BeingDestroyed(o)) return;
    ImageInfo info{};
    // The angle and scales must already be stored in the extended header, since they are read from
    // there. If the image cannot be found, the old size and hot spot stay. The collision boxes are
    // built from these four fields, so without this call they would keep the size from before the
    // turn or scaling.
    if (!Bank_GetImageInfoScaled(rh->libraryContext, static_cast<uint32_t>(e->image), e->angle, e->scaleX, e->scaleY,
                                 &info))
        return;
    o->header.width = info.width;
    o->header.height = info.height;
    o->header.hotSpotX = info.hotX;
    o->header.hotSpotY = info.hotY;
}

void ActSetAngle(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter value, quality;
    if (!o || !ParameterOf(action, 0, &value) || !ParameterOf(action, 1, &quality)) return;
    // Brings the angle into one turn: 450 becomes 90, and -90 becomes 270 by the addition below.
    float angle = std::fmod(FloatOf(value), 360.0f);
    if (angle < 0.0f) angle += 360.0f;
    const bool q = IntegerOf(quality) != 0;
    // With a physics movement only the inner object is told; the extended header's angle and the
    // size are not touched here.
    if (GetMovementModuleObject(o)) {
        SetInnerAngle(o, angle);
        return;
    }
    ObjectExtendedHeader* e = ExtendedOf(o);
    if (!e) return;
    SpriteBlock* s = SpriteBlockOf(o);
    const bool stored = s && (s->state & kSpriteStateAntialias);
    // Both the angle and the quality setting must be unchanged to skip the work. An object without
    // a sprite block counts as having the setting off.
    if (angle == e->angle && q == stored) return;
    e->angle = angle;
    if (s) s->state = static_cast<uint16_t>(q ? s->state | kSpriteStateAntialias : s->state & ~kSpriteStateAntialias);
    RecomputeSize(o);
    e->changed = 1;
}

void ActReplaceFrame(EventItem action) {
    ObjectRecord* o = ActionObject(action);
    EventParameter p[9];
    if (!o) return;
    // All nine parameters must be present before the first is evaluated, so an incomplete action
    // has no partial effect.
    for (int k = 0; k < 9; ++k)
        if (!ParameterOf(action, k, &p[k])) return;
    std::u16string fileName;
    if (p[0].code() == kParamFileName) {
        // An inline string; "" when it holds no terminator.
        const uint8_t* d = p[0].data();
        size_t at = 0;
        for (; at + 2 <= p[0].dataSize() && LoadLE16(d + at); at += 2)
            fileName.push_back(static_cast<char16_t>(LoadLE16(d + at)));
        // The loop stops either at a terminator or with fewer than two bytes left. Only in the
        // second case does this test hold, and the unfinished name is dropped.
        if (at + 2 > p[0].dataSize()) fileName.clear();
    } else {
        // The name is copied into a string of its own, because further expressions are evaluated
        // before it is used.
        fileName = StringOf(p[0]);
    }
    const int32_t animation = Constant16Or(p[1], kParamAnimation);
    const int32_t direction = DirectionOf(p[2]) & 31;
    int32_t numbers[5];
    for (int k = 0; k < 5; ++k) numbers[k] = IntegerOf(p[3 + k]);
    const int32_t colour = Constant32Or(p[8], kParamColour);
    AnimationStep(o);
    ReplaceAnimationFrameFromFile(o, fileName.c_str(), animation, direction, numbers[0], numbers[1], numbers[2],
                                  numbers[3], numbers[4], colour);
    SetChanged(o);
}

} // namespace

// --- the supporting operations ---

int32_t DirectionFromVector(int32_t dx, int32_t dy) {
    // Of the 32 directions 0 points right, 8 up, 16 left and 24 down. Handling a zero dx or dy
    // here also keeps the division below away from zero; a vector of no length gives 24.
    if (dx == 0) return dy < 0 ? 8 : 24;
    if (dy == 0) return dx < 0 ? 16 : 0;
    static constexpr int32_t kTable[9][2] = {{2599, 0},  {844, 31}, {479, 30}, {312, 29}, {210, 28},
                                             {137, 27}, {78, 26},  {25, 25},  {0, 24}};
    // The table covers only the quarter to the lower right, and the signs mirror the result. For
    // dx = 100 and dy = -100 the ratio is 256, the first row not above it is 210, and that gives
    // 28; going upwards turns it into 4, halfway between right and up. With dx = -100 it becomes
    // 12. The last row starts at 0, so a row always matches.
    const int64_t ratio = std::llabs(int64_t{dx}) * 256 / std::llabs(int64_t{dy});
    int32_t d = 24;
    for (const auto& row : kTable)
        if (ratio >= row[0]) {
            d = row[1];
            break;
        }
    if (dy < 0) d = -d & 31;
    if (dx < 0) d = (16 - d) & 31;
    return d;
}

void ShootObject(EventItem action, ObjectRecord* shooter, int32_t x, int32_t y, int32_t direction) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(action, 0, &p) || p.dataSize() < kShootDataSize) return;
    const uint8_t* d = p.data();
    // 1. The projectile.
    const int32_t layer = shooter ? shooter->header.layer : -1;
    const int32_t number = CreateObjectInstance(S16(d + kShootItemAt), LoadLE16(d + kShootDefinitionAt), x, y,
                                                direction, kShootCreationFlags, layer, -1);
    ObjectRecord* shot = number < 0 ? nullptr : ObjectOfNumber(rh, number);
    // Creation can fail, for which the number is negative; the shooter then does not play its
    // animation either.
    if (!shot) return;
    // 2. Its direction, speed and the movement of type 13 attached to the shooter.
    if (ObjectExtendedHeader* e = ExtendedOf(shot)) {
        e->direction = direction & 31;
        e->speed = S16(d + kShootSpeedAt);
        e->movementType = kMovementEngine;
    }
    // The shooter is recorded before the movement is set up, as are direction and speed, so that
    // the launch finds them all in place.
    SetEngineAttachTarget(shot, shooter);
    // 3. Hidden on a hidden layer.
    if ((shot->header.flags & kObjectSprite) && layer != -1 && !LayerShown(shot->header.layer)) HideObjectSprite(shot);
    // 4. Launched and selected for the following actions.
    SetupEngineMovement(shot);
    AddObjectToSelection(shot);
    // 5. The shooter plays its shooting animation once.
    AnimationBlock* a = shooter ? AnimationBlockOf(shooter) : nullptr;
    if (a && AnimationDefined(shooter, kShootingAnimation)) {
        // Stored one higher, as ForcedValue does, since 0 would mean no forced animation.
        a->forcedAnimation = kShootingAnimation + 1;
        AnimationStep(shooter);
        // A repeat count that is not 0 after the step is left alone; 0 is raised to 1 so that the
        // shooting animation ends. ActShootTowards depends on that end before it allows the next
        // shot.
        if (a->repeatCount == 0) a->repeatCount = 1;
    }
}

void SetObjectScale(ObjectRecord* object, int32_t quality, float scaleX, float scaleY) {
    ObjectExtendedHeader* e = ExtendedOf(object);
    if (!e) return;
    SpriteBlock* s = SpriteBlockOf(object);
    const bool q = quality != 0;
    const bool stored = s && (s->state & kSpriteStateResample);
    // Returning early when scales and quality are all the same spares the image lookup and avoids
    // an unneeded redraw.
    if (scaleX == e->scaleX && scaleY == e->scaleY && q == stored) return;
    e->scaleX = scaleX;
    e->scaleY = scaleY;
    if (s) s->state = static_cast<uint16_t>(q ? s->state | kSpriteStateResample : s->state & ~kSpriteStateResample);
    RecomputeSize(object);
    e->changed = 1;
}

void SwapPositionsCallback() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    // The routine and the count are cleared first, so every return below leaves the list empty for
    // the next swap. The array itself is kept for reuse.
    rh->completionRoutine = nullptr;
    const int32_t count = rh->swapCount;
    rh->swapCount = 0;
    if (count < 2 || !rh->swapObjects) return;
    const auto draw = [&] {
        // The seed runs on in 16 bits, and multiplying by the count and dropping 16 bits maps it
        // to 0 up to count - 1: three objects and a seed of 40000 give 120000 >> 16, which is 1.
        rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
        return static_cast<int32_t>((uint64_t(static_cast<uint32_t>(count)) * rh->randomSeed) >> 16);
    };
    const int32_t a = draw();
    int32_t b = draw();
    // The generator's period is 65536 draws: a second index always turns up.
    for (int32_t tries = 0; b == a && tries < 65536; ++tries) b = draw();
    if (b == a) return;
    ObjectRecord* first = rh->swapObjects[a];
    ObjectRecord* second = rh->swapObjects[b];
    // The first object's place is saved before it moves, or the second would be sent to its own
    // position. Only the two drawn objects change places; any others collected stay where they
    // are.
    const int32_t x = first->header.x, y = first->header.y;
    SetObjectPosition(first, second->header.x, second->header.y);
    SetObjectPosition(second, x, y);
    SetChanged(first);
    SetChanged(second);
}

bool GrowAlterableValues(AlterableValuesBlock* block, int64_t count) {
    // Refuses negative counts and those over the limit. A count the array already covers succeeds
    // without shrinking it, so callers may ask without comparing first.
    if (!block || count > kMaximumValues || count < 0) return false;
    const int32_t old = block->values ? block->count : 0;
    if (count <= old) return true;
    auto* grown =
        static_cast<ValueRecord*>(std::realloc(block->values, sizeof(ValueRecord) * static_cast<size_t>(count)));
    // On failure the block still holds its old array and count, because they are replaced only
    // after the new slots have been filled.
    if (!grown) return false;
    for (int64_t i = old; i < count; ++i) {
        // realloc leaves the added memory undefined, so each new slot is made an integer 0; old
        // values keep their contents.
        grown[i] = ValueRecord{};
        grown[i].type = kValueInteger;
    }
    block->values = grown;
    block->count = static_cast<int32_t>(count);
    return true;
}

bool StoreAlterableValue(ValueRecord* slot, const ValueRecord* value) {
    ValueRecord next{};
    CopyValue(&next, value);
    // The slot must own its text, so a string is duplicated, terminator included: "abc" takes 8
    // bytes. If no memory can be had, the slot keeps its old value and the answer is false.
    if (next.type == kValuePointer) {
        const char16_t* text = GetValueString(value);
        const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
        auto* copy = static_cast<char16_t*>(std::malloc(bytes));
        if (!copy) return false;
        std::memcpy(copy, text, bytes);
        next.pointer = copy;
    }
    // The copy first: the value may be the text being replaced.
    ReleaseAlterableValue(slot);
    *slot = next;
    return true;
}

void InstallCommonActions() {
    static constexpr struct {
        int16_t number;
        ActionRoutine routine;
    } kRows[] = {
        {0, RoutineNothing},
        {1, ActSetPosition},
        {2, ActSetX},
        {3, ActSetY},
        {4, ActStop},
        {5, ActStart},
        {7, ActSetMaxSpeed},
        {8, ActSetBorderFlagBit},
        {9, ActBounce},
        {11, ActNextMovement},
        {12, ActPreviousMovement},
        {13, ActSelectMovement},
        {14, ActLookAt},
        {15, ActStopAnimation},
        {16, ActStartAnimation},
        {17, ActForceAnimation},
        {18, ActForceDirection},
        {19, ActForceAnimationSpeed},
        {20, ActRestoreAnimation},
        {21, ActRestoreDirection},
        {22, ActRestoreAnimationSpeed},
        {23, ActSetDirection},
        {24, ActDestroy},
        {25, ActSwapPositions},
        {26, ActHide},
        {27, ActShow},
        {28, ActFlash},
        {29, ActShoot},
        {30, ActShootTowards},
        {31, ActSetValue},
        {32, ActAddToValue},
        {33, ActSubtractFromValue},
        {34, ActSpreadValue},
        {35, ActSetFlagOn},
        {36, ActSetFlagOff},
        {37, ActToggleFlag},
        {40, ActForceFrame},
        {41, ActRestoreFrame},
        {42, ActSetAcceleration},
        {43, ActSetDeceleration},
        {44, ActSetRotatingSpeed},
        {45, ActSetDirections},
        {46, ActPathJumpToNode},
        {47, ActSetGravity},
        {48, ActPathMoveToNode},
        {49, ActSetString},
        {57, ActBringToFront},
        {58, ActSendToBack},
        {62, RoutineNothing},
        {68, RequestWithInteger<0x4400>},
        {69, RequestWithInteger<0x4500>},
        {70, RequestWithPair<0x4600>},
        {71, RequestWithInteger<0x4700>},
        {72, RequestWithPair<0x4800>},
        {73, RequestWithInteger<0x4900>},
        {74, ActModuleRequest4A},
        {75, RequestWithInteger<0x4B00>},
        {78, RequestWithZero<0x4E00>},
        {79, RequestWithZero<0x4F00>},
        {80, RoutineNothing},
        {81, RoutineNothing},
    };
    // Each row carries its own number, so the order of the rows has no effect and gaps simply
    // leave those numbers unset.
    for (const auto& row : kRows) SetRoutine(kCommonRoutines, row.number, row.routine);
    static constexpr struct {
        int16_t number;
        ActionRoutine routine;
    } kActiveRows[] = {
        {80, ActPasteIntoBackground}, {81, ActBringToFront},   {82, ActSendToBack},
        {83, ActAddBackdrop},         {84, ActReplaceColor},   {85, ActScale<true, true>},
        {86, ActScale<true, false>},  {87, ActScale<false, true>}, {88, ActSetAngle},
        {89, ActReplaceFrame},
    };
    // Numbers 80 and above are entered under the active type, apart from the common table, where
    // 80 and 81 do nothing. The same number can therefore mean different actions, and a new row
    // has to go into the right table.
    for (const auto& row : kActiveRows) SetRoutine(kActiveType, row.number, row.routine);
}

} // namespace quillrun
