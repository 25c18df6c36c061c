/*
 * Computes the values that event expressions read from objects, such as position, edges, movement
 * figures, alterable values and angles, plus some system calculations on plain numbers. A routine
 * has no parameters or return value: it works from the current token and leaves its result in the
 * current value through Answer, AnswerDouble or AnswerString. Where it needs both an object and
 * arguments, the object is picked first, the arguments are taken in order, and Finish is called
 * before the answer is stored. A missing object gives 0 or an empty string.
 * InstallCommonExpressions enters the routines in the dispatch table by object type and number.
 */
#include "quillrun/events/common_expressions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quillcore/core/surfaces/surface.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/action_objects.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/expression_arguments.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/engine_movement.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeSystemObject = -1;
constexpr int16_t kActiveType = 2;
// Object tokens: the object-info list index, then the expression's own data.
constexpr size_t kTokenListAt = kTokenHeadSize + 2;
constexpr size_t kTokenOwnDataAt = kTokenHeadSize + 4;
// The physics queries.
constexpr int32_t kQuery23 = 0x2300, kQuery24 = 0x2400, kQuery25 = 0x2500, kQuery26 = 0x2600, kQuery27 = 0x2700,
                  kQuery2A = 0x2A00, kQuery2B = 0x2B00;
// Single precision degrees per radian, as the angle expressions have them.
constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;
const char16_t kEmpty[] = u"";

// The sign matters to the object count, which tells a plain list (0 and up) from a qualifier
// (negative) by it.
int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

uint16_t TokenSize(const uint8_t* token) { return LoadLE16(token + 4); }

// The arguments of the current token (expression_arguments.h).
using Arguments = ExpressionArguments;

ObjectRecord* TokenObject() { return GetExpressionObject(CurrentToken()); }

// The value or string number the current token carries; a token too short to
// carry one gives a number outside every array.
uint16_t CarriedNumber() {
    const uint8_t* token = CurrentToken();
    return TokenSize(token) >= kTokenOwnDataAt + 2 ? LoadLE16(token + kTokenOwnDataAt) : 0xFFFF;
}

void Answer(int32_t i) { SetInteger(CurrentValue(), i); }
void AnswerDouble(double d) { SetDouble(CurrentValue(), d); }
void AnswerString(const char16_t* s) { SetString(CurrentValue(), s ? s : kEmpty); }

// Sums and differences of coordinates wrap as 32-bit integers.
int32_t Wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// An integer of the object (0 without one).
template <typename Read> void AnswerOfObject(Read&& read) {
    // The null check here is what lets the read functions below use the object's header without
    // testing it again.
    ObjectRecord* o = TokenObject();
    Answer(o ? read(o) : 0);
}

int32_t MovementTypeOf(ObjectRecord* o) {
    const ObjectExtendedHeader* e = ExtendedOf(o);
    return e ? e->movementType : kMovementNone;
}

// The values block's alterable value of the number, null outside the values.
const ValueRecord* AlterableValueOf(ObjectRecord* o, int64_t number) {
    const AlterableValuesBlock* b = ValuesBlockOf(o);
    // The number is 64 bits wide so that a carried unsigned 16-bit number and a computed signed
    // one both arrive unchanged: 0xFFFF stays 65535, and -1 stays negative and is refused here.
    if (!b || !b->values || number < 0 || number >= b->count) return nullptr;
    return &b->values[number];
}
const char16_t* AlterableStringOf(ObjectRecord* o, int64_t number) {
    const AlterableValuesBlock* b = ValuesBlockOf(o);
    // Strings are bounded by the fixed kAlterableStrings, not by the block's count, which covers
    // the values alone.
    if (!b || number < 0 || number >= kAlterableStrings) return kEmpty;
    return b->strings[number] ? b->strings[number] : kEmpty;
}

// The answer takes the type of the stored value, so a double or a string comes out as such. No
// object, no values or a number out of range gives the integer 0.
void AnswerAlterableValue(ObjectRecord* o, int64_t number) {
    if (const ValueRecord* v = o ? AlterableValueOf(o, number) : nullptr) {
        CopyValue(CurrentValue(), v);
        // A string value with no string is the empty string.
        if (v->type == kValuePointer && !v->pointer) AnswerString(kEmpty);
        return;
    }
    Answer(0);
}

// The 32-bit answer of a physics movement's request; false for other objects.
bool PhysicsAnswer(ObjectRecord* o, int32_t code, uint32_t* answer) {
    if (!o || !HasModuleMovement(o)) return false;
    MovementInstance* instance = InstanceOf(o);
    if (!instance) return false;
    *answer = static_cast<uint32_t>(instance->Request(o, code, 0));
    // True means that the request was made, even if the reply is 0. On false the answer is left
    // untouched, so callers choose their own fallback.
    return true;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, where a cast
// would give 1065353216.
float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void IntegerQuery(int32_t code) {
    uint32_t answer = 0;
    Answer(PhysicsAnswer(TokenObject(), code, &answer) ? static_cast<int32_t>(answer) : 0);
}

void FloatQuery(int32_t code) {
    uint32_t answer = 0;
    AnswerDouble(PhysicsAnswer(TokenObject(), code, &answer) ? static_cast<double>(FloatOfBits(answer)) : 0.0);
}

// The action point of the current image, as drawn, relative to the position
// (0, 0 without an animation block or an image).
bool ActionPointOffset(ObjectRecord* o, int32_t* dx, int32_t* dy) {
    // Image 0 counts as no image. On every false return dx and dy keep what the caller put there,
    // so callers must set them to 0 first.
    ObjectExtendedHeader* e = ExtendedOf(o);
    RunHeader* rh = o->header.runHeader;
    if (!e || !(o->header.flags & kObjectAnimation) || e->image == 0 || !rh) return false;
    ImageInfo info{};
    // The image's points are asked for with the object's angle and scale. A hot spot at (10, 10)
    // and an action point at (30, 5) give an offset of (20, -5).
    if (!Bank_GetImageInfoScaled(rh->libraryContext, static_cast<uint32_t>(e->image), e->angle, e->scaleX, e->scaleY,
                                 &info))
        return false;
    *dx = info.actionX - info.hotX;
    *dy = info.actionY - info.hotY;
    return true;
}

double Squared(double d) { return d * d; }

// Advances the run header's seed by one step modulo 65536 and returns the new value, so equal
// starting seeds give equal sequences. A seed of 0 becomes 1, and 1 becomes 31416.
uint16_t StepSeed(RunHeader* rh) {
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    return rh->randomSeed;
}

} // namespace

// Gives whole degrees from 0 to 359, counterclockwise from the right. The y difference is negated
// because screen y grows downwards: (10, -5) points up and right and gives 26.
int32_t VectorAngleDegrees(int64_t dx, int64_t dy) {
    const float radians = std::atan2(-static_cast<float>(dy), static_cast<float>(dx));
    const float degrees = radians * kDegreesPerRadian;
    // The cast cuts toward zero before the turn is added, so the order matters: (10, 5) is about
    // -26.57 degrees, becomes -26 and then 334, while (100, 1) is about -0.57 and becomes 0, not
    // 359.
    int32_t angle = static_cast<int32_t>(degrees);
    if (angle < 0) angle += 360;
    return angle;
}

// --- common ---

void ExpY() {
    AnswerOfObject([](ObjectRecord* o) { return o->header.y; });
}

void ExpX() {
    AnswerOfObject([](ObjectRecord* o) { return o->header.x; });
}

void ExpAnimationFrame() {
    AnswerOfObject([](ObjectRecord* o) {
        const AnimationBlock* a = AnimationBlockOf(o);
        return a ? a->frame : 0;
    });
}

void ExpSpeed() {
    AnswerOfObject([](ObjectRecord* o) {
        // A module movement answers for its own speed. If it has no instance the result is 0, with
        // no fallback to the speed in the extended header.
        if (MovementTypeOf(o) == kMovementModule) {
            MovementInstance* i = InstanceOf(o);
            return i ? i->GetSpeed(o) : 0;
        }
        const ObjectExtendedHeader* e = ExtendedOf(o);
        return e ? e->speed : 0;
    });
}

void ExpAcceleration() {
    AnswerOfObject([](ObjectRecord* o) {
        if (MovementTypeOf(o) == kMovementModule) {
            MovementInstance* i = InstanceOf(o);
            return i ? i->GetAcceleration(o) : 0;
        }
        // Built-in movements keep acceleration and deceleration in the movement block, unlike the
        // speed, which is in the extended header.
        const MovementBlock* b = MovementBlockOf(o);
        return b ? b->acceleration : 0;
    });
}

void ExpDeceleration() {
    AnswerOfObject([](ObjectRecord* o) {
        if (MovementTypeOf(o) == kMovementModule) {
            MovementInstance* i = InstanceOf(o);
            return i ? i->GetDeceleration(o) : 0;
        }
        const MovementBlock* b = MovementBlockOf(o);
        return b ? b->deceleration : 0;
    });
}

void ExpDirection() {
    AnswerOfObject([](ObjectRecord* o) { return GetObjectDirection(o); });
}

void ExpLeftEdge() {
    AnswerOfObject([](ObjectRecord* o) { return Wrapped(int64_t{o->header.x} - o->header.hotSpotX); });
}

// The edge is one past the last column: x 100, hot spot 16 and width 32 give a left edge of 84 and
// a right edge of 116. The bottom edge works the same way.
void ExpRightEdge() {
    AnswerOfObject([](ObjectRecord* o) {
        return Wrapped(int64_t{o->header.x} - o->header.hotSpotX + o->header.width);
    });
}

void ExpTopEdge() {
    AnswerOfObject([](ObjectRecord* o) { return Wrapped(int64_t{o->header.y} - o->header.hotSpotY); });
}

void ExpBottomEdge() {
    AnswerOfObject([](ObjectRecord* o) {
        return Wrapped(int64_t{o->header.y} - o->header.hotSpotY + o->header.height);
    });
}

void ExpFixedValue() {
    AnswerOfObject([](ObjectRecord* o) {
        // The creation id fills the upper 16 bits and the object number the lower 16: id 3 and
        // number 5 give 0x00030005, or 196613. The number is cut to 16 unsigned bits first, since
        // a negative one would otherwise spread its sign over the id.
        return static_cast<int32_t>(uint32_t{o->header.creationId} << 16 | static_cast<uint16_t>(o->header.number));
    });
}

void ExpAlterableFlag() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    // The mask keeps the shift below within 0 to 31, so flag numbers wrap: 33 reads flag 1 and -1
    // reads flag 31.
    const int32_t flag = arguments.NextInt() & 31;
    arguments.Finish();
    const AlterableValuesBlock* b = ValuesBlockOf(o);
    Answer(b ? static_cast<int32_t>((b->flags >> flag) & 1u) : 0);
}

void ExpAnimationNumber() {
    AnswerOfObject([](ObjectRecord* o) {
        const AnimationBlock* a = AnimationBlockOf(o);
        return a ? a->currentAnimation : 0;
    });
}

// Counts instances from the object-info records and picks no object, so the selection plays no
// part. A qualifier adds up its members, so members with 3 and 4 instances give 7; list -1 gives
// 0.
void ExpObjectCount() {
    RunHeader* rh = CurrentRunHeader();
    const int16_t list = S16(CurrentToken() + kTokenListAt);
    int32_t count = 0;
    if (list >= 0) {
        if (const ObjectInfoRecord* info = ObjectInfoOfList(rh, list)) count = info->instanceCount;
    } else if (list != -1) {
        // The member array ends at the first negative object-info index. Members without a record
        // are skipped.
        if (const QualifierRecord* q = QualifierOfList(rh, list))
            for (const QualifierMember* m = q->members; m && m->objectInfo >= 0; ++m)
                if (const ObjectInfoRecord* info = MemberInfo(rh, m)) count += info->instanceCount;
    }
    Answer(count);
}

void ExpAlterableValue() {
    AnswerAlterableValue(TokenObject(), CarriedNumber());
}

void ExpMovementNumber() {
    AnswerOfObject([](ObjectRecord* o) {
        const MovementBlock* b = MovementBlockOf(o);
        return b ? b->movementIndex : 0;
    });
}

void ExpAlterableString() {
    const uint16_t number = CarriedNumber();
    ObjectRecord* o = TokenObject();
    AnswerString(o ? AlterableStringOf(o, number) : kEmpty);
}

void ExpGravity() {
    AnswerOfObject([](ObjectRecord* o) {
        // Gravity exists for the platform movement, which has it in its own state, and for module
        // movements, which are asked for it. Other movement types give 0.
        switch (MovementTypeOf(o)) {
        case kMovementPlatform: return LoadMovementState<PlatformState>(o).gravity;
        case kMovementModule: {
            MovementInstance* i = InstanceOf(o);
            return i ? i->GetGravity(o) : 0;
        }
        default: return 0;
        }
    });
}

void ExpActionPointX() {
    AnswerOfObject([](ObjectRecord* o) {
        int32_t dx = 0, dy = 0;
        // The result can be ignored because the offsets start at 0: without an action point the
        // answer is the object's own x. The y routine relies on the same.
        ActionPointOffset(o, &dx, &dy);
        return Wrapped(int64_t{o->header.x} + dx);
    });
}

void ExpActionPointY() {
    AnswerOfObject([](ObjectRecord* o) {
        int32_t dx = 0, dy = 0;
        ActionPointOffset(o, &dx, &dy);
        return Wrapped(int64_t{o->header.y} + dy);
    });
}

// Unlike ExpAlterableValue, whose number is fixed in the token, this one evaluates the number as
// an argument, so it can be negative or too large; both give 0.
void ExpAlterableValueN() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    const int32_t number = arguments.NextInt();
    arguments.Finish();
    AnswerAlterableValue(o, number);
}

void ExpAlterableStringN() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    const int32_t number = arguments.NextInt();
    arguments.Finish();
    AnswerString(o ? AlterableStringOf(o, number) : kEmpty);
}

void ExpDistanceTo() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    const int32_t x = arguments.NextInt();
    const int32_t y = arguments.NextInt();
    arguments.Finish();
    if (!o) return Answer(0);
    // The coordinates become doubles before the subtraction, so far apart values can't overflow.
    // From an object at (10, 20) to (13, 24) the distance is 5.
    const double dx = static_cast<double>(x) - o->header.x, dy = static_cast<double>(y) - o->header.y;
    Answer(DoubleToInt(std::sqrt(Squared(dy) + Squared(dx))));
}

void ExpAngleTo() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    const int32_t x = arguments.NextInt();
    const int32_t y = arguments.NextInt();
    arguments.Finish();
    // The vector runs from the object to the point: an object at (100, 100) and the point (200,
    // 50) give (100, -50), which is 26 degrees.
    Answer(o ? VectorAngleDegrees(int64_t{x} - o->header.x, int64_t{y} - o->header.y) : 0);
}

// Queries 23 to 25 take the reply as an integer, the others as the bits of a float. The fallback
// follows suit: integer 0 for the former, double 0.0 for the latter.
void ExpModuleQuery23() { IntegerQuery(kQuery23); }
void ExpModuleQuery24() { IntegerQuery(kQuery24); }
void ExpModuleQuery25() { IntegerQuery(kQuery25); }
void ExpModuleQuery26() { FloatQuery(kQuery26); }
void ExpModuleQuery27() { FloatQuery(kQuery27); }
void ExpModuleQuery2A() { FloatQuery(kQuery2A); }
void ExpModuleQuery2B() { FloatQuery(kQuery2B); }

void ExpWidth() {
    AnswerOfObject([](ObjectRecord* o) { return o->header.width; });
}

void ExpHeight() {
    AnswerOfObject([](ObjectRecord* o) { return o->header.height; });
}

void ExpDefinitionName() {
    ObjectRecord* o = TokenObject();
    RunHeader* rh = o ? o->header.runHeader : nullptr;
    // The application of the object's own run header comes first, and the current one is used when
    // that is not set. Definition handles belong to an application, so the lookup needs the
    // matching one.
    ApplicationRecord* app = rh && rh->application ? rh->application : CurrentApplication();
    const ObjectDefinition* d =
        o && app && o->header.definitionHandle >= 0
            ? GetDefinitionByHandle(app, static_cast<uint16_t>(o->header.definitionHandle))
            : nullptr;
    AnswerString(d && d->name ? d->name : kEmpty);
}

// --- the active object's own ---

void ExpPixelColor() {
    ObjectRecord* o = TokenObject();
    Arguments arguments;
    const int32_t x = arguments.NextInt();
    const int32_t y = arguments.NextInt();
    arguments.Finish();
    const ObjectExtendedHeader* e = ExtendedOf(o);
    RunHeader* rh = o ? o->header.runHeader : nullptr;
    if (!e || e->image == 0 || !rh) return Answer(0);
    cSurfaceHandle* surface = NewSurfaceHandle();
    uint32_t colour = 0;
    // The coordinates go to the image's surface as given; the object's position, angle and scale
    // are not applied. Any failed step resets the colour to 0.
    if (!surface || !Bank_MakeSurface(rh->libraryContext, static_cast<uint32_t>(e->image), surface, 1) ||
        !surface->GetPixel(x, y, &colour))
        colour = 0;
    // Failures above fall through to this point instead of returning, so that the handle is
    // released on every path that created it.
    FreeSurfaceHandle(surface);
    Answer(static_cast<int32_t>(colour));
}

void ExpXScale() {
    ObjectRecord* o = TokenObject();
    // Without an object the answer is an integer 0; an object without an extended header gives a
    // double 0.0.
    if (!o) return Answer(0);
    const ObjectExtendedHeader* e = ExtendedOf(o);
    AnswerDouble(e ? static_cast<double>(e->scaleX) : 0.0);
}

void ExpYScale() {
    ObjectRecord* o = TokenObject();
    if (!o) return Answer(0);
    const ObjectExtendedHeader* e = ExtendedOf(o);
    AnswerDouble(e ? static_cast<double>(e->scaleY) : 0.0);
}

void ExpAngle() {
    ObjectRecord* o = TokenObject();
    if (!o) return Answer(0);
    const ObjectExtendedHeader* e = ExtendedOf(o);
    float angle = e ? e->angle : 0.0f;
    uint32_t answer = 0;
    // A physics movement's angle takes precedence over the header's. The reply kMovementNoAngle is
    // a marker, not an angle, and must not reach the expression.
    if (PhysicsAnswer(o, kMovementRequestAngle, &answer)) {
        // The inner object's angle, unless it has none.
        const float inner = FloatOfBits(answer);
        if (inner != kMovementNoAngle) angle = inner;
    }
    AnswerDouble(static_cast<double>(angle));
}

// --- system ---

void ExpDistance() {
    Arguments arguments;
    const int32_t x1 = arguments.NextInt();
    const int32_t y1 = arguments.NextInt();
    const int32_t x2 = arguments.NextInt();
    const int32_t y2 = arguments.NextInt();
    arguments.Finish();
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    Answer(DoubleToInt(std::sqrt(Squared(dy) + Squared(dx))));
}

void ExpVectorAngle() {
    Arguments arguments;
    const int32_t x = arguments.NextInt();
    const int32_t y = arguments.NextInt();
    arguments.Finish();
    Answer(VectorAngleDegrees(x, y));
}

void ExpRange() {
    Arguments arguments;
    const ValueRecord v = arguments.Next();
    const ValueRecord low = arguments.Next();
    const ValueRecord high = arguments.Next();
    arguments.Finish();
    // One double among the three makes the whole comparison and the answer double: 7.5 held
    // between 1 and 5 gives 5.0. Otherwise all three are compared as integers.
    if (v.type == kValueDouble || low.type == kValueDouble || high.type == kValueDouble) {
        const double d = std::fmin(std::fmax(ValueToDouble(&v), ValueToDouble(&low)), ValueToDouble(&high));
        return AnswerDouble(d);
    }
    const int32_t i = ValueToInt(&v), l = ValueToInt(&low), h = ValueToInt(&high);
    // The upper bound is applied last and so wins when the bounds are reversed: 5 with low 10 and
    // high 1 gives 1.
    Answer(std::min(std::max(i, l), h));
}

void ExpRandomRange() {
    Arguments arguments;
    const int32_t a = arguments.NextInt();
    const int32_t b = arguments.NextInt();
    arguments.Finish();
    RunHeader* rh = CurrentRunHeader();
    // Without a run header the seed is 0, which makes the answer the first argument.
    const uint32_t seed = rh ? StepSeed(rh) : 0;
    // The span is taken in 32 bits and cut to 16 before the product.
    const uint32_t span = (static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u) & 0xFFFFu;
    // Scales the 16-bit seed onto the span, giving a to b inclusive while b - a is from 0 to
    // 65534. For 1 to 6 the span is 6: seed 32768 gives 1 + 3 = 4, and seed 65535 gives 1 + 5 = 6.
    // Both factors are below 65536, so the product fits 32 bits.
    Answer(static_cast<int32_t>(static_cast<uint32_t>(a) + ((span * seed) >> 16)));
}

void InstallCommonExpressions() {
    struct Row {
        int16_t number;
        ExpressionRoutine routine;
    };
    // The numbers are the keys under which the dispatch table finds a routine, so a row must keep
    // its number whatever its place here. Numbers left out, such as 17 and 20 to 23, are not set
    // by this function.
    static constexpr Row kCommon[] = {
        {1, ExpY},                {2, ExpAnimationFrame},    {3, ExpSpeed},           {4, ExpAcceleration},
        {5, ExpDeceleration},     {6, ExpDirection},         {7, ExpLeftEdge},        {8, ExpRightEdge},
        {9, ExpTopEdge},          {10, ExpBottomEdge},       {11, ExpX},              {12, ExpFixedValue},
        {13, ExpAlterableFlag},   {14, ExpAnimationNumber},  {15, ExpObjectCount},    {16, ExpAlterableValue},
        {18, ExpMovementNumber},  {19, ExpAlterableString},  {24, ExpGravity},        {25, ExpActionPointX},
        {26, ExpActionPointY},    {30, ExpAlterableValueN},  {31, ExpAlterableStringN}, {32, ExpDistanceTo},
        {33, ExpAngleTo},         {35, ExpModuleQuery23},    {36, ExpModuleQuery24},  {37, ExpModuleQuery25},
        {38, ExpModuleQuery26},   {39, ExpModuleQuery27},    {40, ExpWidth},          {41, ExpHeight},
        {42, ExpModuleQuery2A},   {43, ExpModuleQuery2B},    {44, ExpDefinitionName},
    };
    for (const Row& r : kCommon) SetRoutine(kCommonRoutines, r.number, r.routine);
    // These rows are filed under a single object type, so their numbers are separate from the
    // common ones.
    SetRoutine(kActiveType, 80, ExpPixelColor);
    SetRoutine(kActiveType, 81, ExpXScale);
    SetRoutine(kActiveType, 82, ExpYScale);
    SetRoutine(kActiveType, 83, ExpAngle);
    SetRoutine(kTypeSystemObject, 62, ExpDistance);
    SetRoutine(kTypeSystemObject, 63, ExpVectorAngle);
    SetRoutine(kTypeSystemObject, 64, ExpRange);
    SetRoutine(kTypeSystemObject, 65, ExpRandomRange);
}

} // namespace quillrun
