/*
 * Tests the conditions that concern placed objects and narrows the event's selection to the
 * objects that pass. InstallCommonConditions puts a trigger routine and a polled routine under
 * each condition number. Many polled routines hand a per-object test to FilterSelection, or to
 * FilterByValue when the test needs the first parameter's value; both walk the selected objects,
 * take out the failing ones and report whether one is left. The walk's place lives in the run
 * header and is shared, so one list is finished before another is walked. For plain fields
 * SelectAndCompare makes and filters the selection in one pass, and ResolveComparePlan prepares
 * that work ahead for x and y.
 */
#include "quillrun/events/common_conditions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/collisions.h"
#include "quillrun/events/common_expressions.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/group_plans.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/pickers.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/background_collisions.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

// Declared ahead because the condition routines below use both templates before their definitions.
// The default arguments stand here alone, since C++ lets them be given once: without kField a test
// gets no in-line comparison, and without a plan the parameter is looked up at each call.
template <typename Test, int32_t (*kField)(ObjectRecord*) = nullptr>
bool FilterByValue(EventItem item, Test test, const ComparePlan* plan = nullptr);
template <int32_t (*Field)(ObjectRecord*)> bool FilterByField(EventItem item);

// The bit of an item's second flag byte that inverts a condition. Tests that honour it go through
// WithNegation or read it themselves; tests that ignore it, such as the field comparisons, express
// the opposite through their comparison code.
constexpr uint8_t kNegated = 0x01;
constexpr int16_t kParamAnimationConstant = 10;
constexpr int16_t kParamDirectionSet = 29;
constexpr int16_t kParamValueExpression = 53;
constexpr int16_t kParamStringExpression = 62;
// Tokens of constants (type -1).
constexpr int16_t kTokenInteger = 0;
constexpr int16_t kTokenDouble = 23;
constexpr int16_t kTokenGlobalValue = 24;

// The cast brings back the sign that the unsigned load drops: the bytes FF FF load as 65535 and
// become -1, which list numbers and alterable value numbers rely on.
int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }
bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }
// A creation id of 0 marks a slot without a living object, and a disappearing object is still in
// its slot but no longer counts as something to meet.
bool Gone(const ObjectRecord* o) { return !o->header.creationId || (o->header.flags2 & kObject2Disappearing); }

// The expression's single token, when it is one token and the end.
bool SingleToken(const EventParameter& p, ExpressionToken* token) {
    // The expression starts two bytes into the parameter, after the comparison code. The caller's
    // token is written on success alone, so a caller that reads it later must check the result or
    // start from an empty token.
    if (!HoldsExpression(p)) return false;
    const ExpressionToken t{p.data() + 2};
    if (t.isEnd() || !t.next().isEnd()) return false;
    *token = t;
    return true;
}

double DoubleOfToken(const ExpressionToken& t) {
    // The double is stored as two little-endian halves, low half first, and may lie at an address
    // not aligned for a double, hence the joining by hand and the memcpy. The token must hold 8
    // bytes of data; CndCompareAlterableValueConst checks this before it calls.
    const uint64_t bits = LoadLE32(t.data()) | uint64_t{LoadLE32(t.data() + 4)} << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The object's box in frame coordinates.
struct Rect {
    int64_t left, top, right, bottom;
};
Rect RectOf(const ObjectRecord* o) {
    const ObjectHeader& h = o->header;
    // An object's x and y name its hot spot, not its corner. With x = 100, hotSpotX = 16 and width
    // = 32 the box runs from 84 to 116, the right side being the first column past it. The 64-bit
    // sums keep extreme positions from overflowing.
    const int64_t left = int64_t{h.x} - h.hotSpotX, top = int64_t{h.y} - h.hotSpotY;
    return {left, top, left + h.width, top + h.height};
}
// The sides beyond which the rectangle lies entirely (border code, mapped).
int32_t OutsideCode(const RunHeader* rh, const Rect& r) {
    // Starts with all four sides set and clears each side that the box still reaches across. In a
    // frame 640 wide, left = 639 clears the right side while left = 640 leaves it set; right = 0
    // leaves the left side set. A box that straddles an edge is therefore not outside it.
    int32_t code = 15;
    if (r.left < rh->frameWidth) code &= ~kBorderRight;
    if (r.top < rh->frameHeight) code &= ~kBorderBottom;
    if (r.right > 0) code &= ~kBorderLeft;
    if (r.bottom > 0) code &= ~kBorderTop;
    return MapBorderCode(code);
}

int32_t Speed(ObjectRecord* o) {
    const ObjectExtendedHeader* e = ExtendedOf(o);
    return e ? e->speed : 0;
}
// The path movement's frame fields are this tick's or the one before's.
bool Recent(ObjectRecord* o, uint32_t frame) {
    const RunHeader* rh = o->header.runHeader;
    // Frame 0 stands for an event that has not happened. Without this check the first tick would
    // take it for the tick before: at tick 1, 0 + 1 equals 1.
    if (!rh || !frame) return false;
    const uint32_t t = static_cast<uint32_t>(rh->tickCounter);
    // At tick 100 the frames 100 and 99 pass. The sum is unsigned, so the test also holds across
    // the counter's wrap from its highest value to 0.
    return frame == t || frame + 1 == t;
}
bool HasPath(ObjectRecord* o) {
    const ObjectExtendedHeader* e = ExtendedOf(o);
    return e && e->movementType == kMovementPath;
}
bool SameName(const char16_t* a, const char16_t* b) {
    // A missing name equals an empty one. The comparison is exact, including case, and the last
    // test settles names of different length: "ab" against "abc" stops at the end of the first and
    // compares 0 with "c".
    if (!a) a = u"";
    if (!b) b = u"";
    for (; *a && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// The animation number parameter of -2 and -3: a constant (code 10) or an expression.
int32_t AnimationNumber(const EventItem& item) {
    EventParameter p;
    if (!ParameterOf(item, 0, &p)) return -1;
    if (p.code() == kParamAnimationConstant) return p.dataSize() >= 2 ? S16(p.data()) : -1;
    return IntegerOf(p);
}

bool BackgroundTouched(ObjectRecord* o) {
    // An object without an extended header is tested with image 0, unturned and at full scale, so
    // the collision test needs no separate case for it.
    const ObjectExtendedHeader* e = ExtendedOf(o);
    return TestBackdropCollision(o, e ? e->image : 0, e ? e->angle : 0.0f, e ? e->scaleX : 1.0f, e ? e->scaleY : 1.0f,
                                 o->header.x, o->header.y, 0, kPlanePlatform) != 0;
}

// The live objects of a list (summed over a qualifier's members; 0 for -1).
int32_t LiveCount(RunHeader* rh, int16_t list) {
    if (list == -1) return 0;
    if (ObjectInfoRecord* info = ObjectInfoOfList(rh, list)) return std::max<int32_t>(info->instanceCount, 0);
    const QualifierRecord* q = QualifierOfList(rh, list);
    // A negative instance count adds 0 and so cannot hide living objects of another member: counts
    // of 3, -1 and 2 give 5. The member list ends at the first negative object info number.
    int32_t total = 0;
    if (q && q->members)
        for (const QualifierMember* m = q->members; m->objectInfo >= 0; ++m)
            if (ObjectInfoRecord* info = MemberInfo(rh, m)) total += std::max<int32_t>(info->instanceCount, 0);
    return total;
}

// The comparison of the parameter (a comparison code, then its expression)
// with `left` on the left.
bool CompareWith(const EventParameter& p, int32_t left) {
    // The comparison code and its expression share one parameter. The expression is evaluated
    // once, with no tested object set here, because the left side is a count and not a property of
    // one object.
    if (!HoldsExpression(p)) return false;
    return CompareIntegers(left, IntegerOf(p), S16(p.data()));
}

// --- the per-object tests ---

bool WithNegation(const EventItem& item, bool result) { return result != Negated(item); }

bool CurrentFrameIs(EventItem item, ObjectRecord* o, int32_t value) {
    // The value arrives already evaluated; from the parameter only the comparison code is read. An
    // object without an animation block fails whatever the operator, even "different", whereas a
    // missing movement block below gives the field the value 0 and the comparison still takes
    // place.
    const AnimationBlock* a = AnimationBlockOf(o);
    EventParameter p;
    return a && ParameterOf(item, 0, &p) && CompareIntegers(a->frame, value, S16(p.data()));
}

// Compares a field with the first parameter's value.
template <int32_t (*Field)(ObjectRecord*)> bool FieldCompares(EventItem item, ObjectRecord* o, int32_t value) {
    EventParameter p;
    return ParameterOf(item, 0, &p) && CompareIntegers(Field(o), value, S16(p.data()));
}
int32_t FieldY(ObjectRecord* o) { return o->header.y; }
int32_t FieldX(ObjectRecord* o) { return o->header.x; }
int32_t FieldDeceleration(ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return b ? b->deceleration : 0;
}
int32_t FieldAcceleration(ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return b ? b->acceleration : 0;
}
int32_t FieldFixed(ObjectRecord* o) {
    // Joins the creation id in the high 16 bits with the slot number in the low 16: id 3 in slot 5
    // gives 3 x 65536 + 5 = 196613. The id tells apart objects that used the same slot at
    // different times. An id of 0x8000 or more gives a negative number.
    return static_cast<int32_t>(uint32_t{o->header.creationId} << 16 | static_cast<uint16_t>(o->header.number));
}

bool AnimationFinished(EventItem item, ObjectRecord* o) {
    // A frame count of 0 marks the current animation as run out; AnimationPlaying tests the same
    // number with a count other than 0. This test takes no negation, while the negated
    // AnimationPlaying also keeps objects that have no animation block or show another animation.
    const AnimationBlock* a = AnimationBlockOf(o);
    return a && a->currentAnimation == AnimationNumber(item) && a->frameCount == 0;
}
bool AnimationPlaying(EventItem item, ObjectRecord* o) {
    const AnimationBlock* a = AnimationBlockOf(o);
    return WithNegation(item, a && a->currentAnimation == AnimationNumber(item) && a->frameCount != 0);
}
bool Reversing(EventItem item, ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return WithNegation(item, b && b->typeWord1 != 0);
}
bool Bounced(EventItem item, ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return WithNegation(item, b && b->typeWord2 != 0);
}
bool Stopped(EventItem item, ObjectRecord* o) { return WithNegation(item, Speed(o) == 0); }
bool FacesDirection(EventItem item, ObjectRecord* o) {
    EventParameter p;
    // Equals WithNegation applied to a false result: without a direction to compare with, no
    // object faces it.
    if (!ParameterOf(item, 0, &p)) return Negated(item);
    // Directions go round in 32 steps and the mask folds both sides into 0 to 31. A direction set
    // is a 32-bit mask tested at the object's direction, so an object facing 8 passes when bit 8
    // (0x100) is set. An expression giving 40 also means 8.
    const int32_t direction = GetObjectDirection(o) & 31;
    bool is;
    if (p.code() == kParamDirectionSet)
        is = p.dataSize() >= 4 && ((LoadLE32(p.data()) >> direction) & 1u);
    else
        is = direction == (IntegerOf(p) & 31);
    return WithNegation(item, is);
}
bool InsidePlayArea(EventItem item, ObjectRecord* o) {
    // An object partly across the frame's edge still counts as inside, since the code names just
    // the sides the box lies wholly beyond. OutsidePlayArea is the exact opposite.
    return WithNegation(item, OutsideCode(o->header.runHeader, RectOf(o)) == 0);
}
bool OutsidePlayArea(EventItem item, ObjectRecord* o) {
    return WithNegation(item, OutsideCode(o->header.runHeader, RectOf(o)) != 0);
}
bool EnteredFlag(EventItem item, ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return WithNegation(item, b && (b->borderFlags & kBorderFlagEntered));
}
bool LeavingFlag(EventItem item, ObjectRecord* o) {
    const MovementBlock* b = MovementBlockOf(o);
    return WithNegation(item, b && (b->borderFlags & kBorderFlagLeaving));
}
bool TouchesBackground(EventItem item, ObjectRecord* o) { return WithNegation(item, BackgroundTouched(o)); }
bool SpeedCompares(EventItem item, ObjectRecord* o, int32_t value) { return FieldCompares<Speed>(item, o, value); }
bool NodeReached(EventItem, ObjectRecord* o) { return HasPath(o) && Recent(o, o->header.nodeReachedFrame); }
bool PathEnded(EventItem, ObjectRecord* o) { return HasPath(o) && Recent(o, o->header.pathEndFrame); }
bool NearVisibleEdge(EventItem item, ObjectRecord* o, int32_t margin) {
    const RunHeader* rh = o->header.runHeader;
    const Rect r = RectOf(o);
    const int64_t m = margin;
    // Both comparisons are strict. With no scrolling, a view 640 wide and a margin of 10, the box
    // must have left > 10 and right < 630; left = 10 is already near the edge. A box wholly out of
    // view is not inside either and so passes too. The margin is widened to 64 bits so that the
    // sums cannot overflow.
    const bool inside = rh->scrollX + m < r.left && r.right < int64_t{rh->scrollX} + rh->visibleWidth - m &&
                        rh->scrollY + m < r.top && r.bottom < int64_t{rh->scrollY} + rh->visibleHeight - m;
    return WithNegation(item, !inside);
}
bool FlagOff(EventItem, ObjectRecord* o, int32_t value) {
    const AlterableValuesBlock* v = ValuesBlockOf(o);
    // The flag number is taken modulo 32, so 33 reads bit 1, and the shift stays within the word.
    // An object without alterable values has its flags off: it passes here and fails FlagOn.
    return !v || !((v->flags >> (value & 31)) & 1u);
}
bool FlagOn(EventItem, ObjectRecord* o, int32_t value) {
    const AlterableValuesBlock* v = ValuesBlockOf(o);
    return v && ((v->flags >> (value & 31)) & 1u);
}
bool FixedCompares(EventItem item, ObjectRecord* o, int32_t value) { return FieldCompares<FieldFixed>(item, o, value); }
bool Hidden(EventItem, ObjectRecord* o) {
    const SpriteBlock* s = SpriteBlockOf(o);
    // Without a sprite block the object is not hidden, so Shown, the plain opposite, keeps it.
    return s && (s->state & kSpriteStateHidden);
}
bool Shown(EventItem item, ObjectRecord* o) { return !Hidden(item, o); }
bool NodeNamed(EventItem item, ObjectRecord* o) {
    EventParameter p;
    if (!ParameterOf(item, 0, &p) || !HoldsExpression(p)) return false;
    // The reached node's name has meaning just around the tick it was reached, so this is checked
    // before the name expression is evaluated. The trigger form, CndNodeNamedTrigger, makes
    // neither check and compares the name of the object that raised the event.
    if (!HasPath(o) || !Recent(o, o->header.nodeReachedFrame)) return false;
    // Stays in scope over the evaluation, so that an expression that reads the object's own
    // properties reads those of the object under test.
    TestedObject testing(o->header.runHeader, o);
    return SameName(o->header.reachedNodeName, EvaluateParameterString(p.at));
}

// --- the routines ---

bool CndCurrentFrame(EventItem c, ObjectRecord*) { return FilterByValue(c, CurrentFrameIs); }
bool CndAnimationFinishedTrigger(EventItem c, ObjectRecord* trigger) {
    RunHeader* rh = CurrentRunHeader();
    // The run header's current value holds the number of the animation that raised the event. On a
    // match the triggering object alone is added to the selection; no list is walked.
    if (!rh || !trigger || rh->currentValue != AnimationNumber(c)) return false;
    AddObjectToSelection(trigger);
    return true;
}
bool CndAnimationFinished(EventItem c, ObjectRecord*) { return FilterSelection(c, AnimationFinished); }
bool CndAnimationPlaying(EventItem c, ObjectRecord*) { return FilterSelection(c, AnimationPlaying); }
bool CndReversing(EventItem c, ObjectRecord*) { return FilterSelection(c, Reversing); }
bool CndBounced(EventItem c, ObjectRecord*) { return FilterSelection(c, Bounced); }
bool CndStopped(EventItem c, ObjectRecord*) { return FilterSelection(c, Stopped); }
bool CndFacesDirection(EventItem c, ObjectRecord*) { return FilterSelection(c, FacesDirection); }
bool CndInsidePlayArea(EventItem c, ObjectRecord*) { return FilterSelection(c, InsidePlayArea); }
bool CndOutsidePlayArea(EventItem c, ObjectRecord*) { return FilterSelection(c, OutsidePlayArea); }
bool CndEnteredPolled(EventItem c, ObjectRecord*) { return FilterSelection(c, EnteredFlag); }
bool CndLeavingPolled(EventItem c, ObjectRecord*) { return FilterSelection(c, LeavingFlag); }
bool CndTouchesBackground(EventItem c, ObjectRecord*) { return FilterSelection(c, TouchesBackground); }
bool CndCompareSpeed(EventItem c, ObjectRecord*) { return FilterByValue(c, SpeedCompares); }
bool CndCompareY(EventItem c, ObjectRecord*) { return FilterByField<FieldY>(c); }
bool CndCompareX(EventItem c, ObjectRecord*) { return FilterByField<FieldX>(c); }
bool CndCompareDeceleration(EventItem c, ObjectRecord*) { return FilterByField<FieldDeceleration>(c); }
bool CndCompareAcceleration(EventItem c, ObjectRecord*) { return FilterByField<FieldAcceleration>(c); }
bool CndAlways(EventItem, ObjectRecord*) { return true; }
bool CndNodeReached(EventItem c, ObjectRecord*) { return FilterSelection(c, NodeReached); }
bool CndPathEnded(EventItem c, ObjectRecord*) { return FilterSelection(c, PathEnded); }
bool CndNearVisibleEdge(EventItem c, ObjectRecord*) { return FilterByValue(c, NearVisibleEdge); }
bool CndFlagOff(EventItem c, ObjectRecord*) { return FilterByValue(c, FlagOff); }
bool CndFlagOn(EventItem c, ObjectRecord*) { return FilterByValue(c, FlagOn); }

bool CndCompareFixedValue(EventItem c, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    ExpressionToken t{};
    // The shortcut asks for an exact shape: the equality operator and a single global value token.
    // Another operator may fit many objects, and a longer expression may depend on the object
    // under test.
    if (rh && ParameterOf(c, 0, &p) && HoldsExpression(p) && S16(p.data()) == kCompareEqual && SingleToken(p, &t) &&
        t.type() == -1 && t.number() == kTokenGlobalValue) {
        // One global value compared for equality: the object of that fixed
        // value is picked first.
        const int32_t value = IntegerOf(p);
        // The count is not used. The pick just narrows what the filter below has to walk; the
        // filter still compares each selected object and decides the result.
        int32_t count = 0;
        SelectObjectByFixedValue(c.objectList(), &count, value);
    }
    return FilterByValue(c, FixedCompares);
}

bool CndHidden(EventItem c, ObjectRecord*) { return FilterSelection(c, Hidden); }
bool CndShown(EventItem c, ObjectRecord*) { return FilterSelection(c, Shown); }

bool ZoneOf(const EventItem& item, PickZone* zone) {
    EventParameter p;
    // A zone is four signed 16-bit numbers, 8 bytes in all. A shorter parameter makes the
    // condition false, for CndNoObjectInZone too, rather than counting in a zone of unknown
    // bounds.
    if (!ParameterOf(item, 0, &p) || p.dataSize() < 8) return false;
    const uint8_t* d = p.data();
    *zone = {S16(d), S16(d + 2), S16(d + 4), S16(d + 6)};
    return true;
}
bool CndCompareObjectsInZone(EventItem c, ObjectRecord*) {
    PickZone zone;
    EventParameter comparison;
    if (!ZoneOf(c, &zone) || !ParameterOf(c, 1, &comparison)) return false;
    int32_t count = 0;
    CountObjectsInZone(c.objectList(), zone, &count);
    return CompareWith(comparison, count);
}
bool CndNoObjectInZone(EventItem c, ObjectRecord*) {
    PickZone zone;
    if (!ZoneOf(c, &zone)) return false;
    int32_t count = 0;
    CountObjectsInZone(c.objectList(), zone, &count);
    return count == 0;
}
bool CndCompareObjectCount(EventItem c, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    return rh && ParameterOf(c, 0, &p) && CompareWith(p, LiveCount(rh, c.objectList()));
}
bool CndLastObjectTrigger(EventItem c, ObjectRecord* trigger) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !trigger) return false;
    const int16_t list = c.objectList();
    if (list == -1) return false;
    // For a type list the trigger's own object info settles it, with no count taken. For a
    // qualifier the live objects of all members must come to 1: members with 1 and 2 objects give
    // 3, and the condition is false.
    if (!(static_cast<uint16_t>(list) & kQualifierListBit))
        return trigger->header.objectInfo && trigger->header.objectInfo == ObjectInfoOfList(rh, list);
    return LiveCount(rh, list) == 1;
}
bool CndNoObjectLeft(EventItem c, ObjectRecord*) { return ObjectCountIs(c, 0); }
bool CndNodeNamedTrigger(EventItem c, ObjectRecord* trigger) {
    EventParameter p;
    if (!trigger || !ParameterOf(c, 0, &p) || !HoldsExpression(p)) return false;
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    TestedObject testing(rh, trigger);
    return SameName(trigger->header.reachedNodeName, EvaluateParameterString(p.at));
}
bool CndNodeNamed(EventItem c, ObjectRecord*) { return FilterSelection(c, NodeNamed); }

// The value or string number of -27 and -36: a constant at offset 20, or an
// expression with the code given.
int32_t NumberParameter(const EventParameter& p, int16_t expressionCode) {
    // Returns -1 when the parameter is too short to hold a number. The callers treat a negative
    // number differently: the value comparison keeps the object, the string comparison takes it
    // out.
    if (p.code() == expressionCode) return IntegerOf(p);
    return p.dataSize() >= 2 ? S16(p.data()) : -1;
}

// An object's alterable value (integer 0 beyond its count).
ValueRecord ValueOfObject(const AlterableValuesBlock* v, int32_t number) {
    ValueRecord zero{};
    // The callers have already ruled out a null block and a negative number. A number past the
    // count reads as integer 0, so value 12 of an object that holds 10 values compares equal to 0
    // and the array does not grow.
    if (!v->values || number >= v->count) return zero;
    return v->values[number];
}

} // namespace

bool FilterSelection(EventItem item, SelectionTest test) {
    int32_t kept = 0;
    // The walk goes on to the end even after an object has passed, because every failing object
    // has to leave the selection before the next condition or action uses it. Removal acts on the
    // walk's current object, so it must come before NextSelectedObject moves on.
    for (ObjectRecord* o = FirstSelectedObject(item.objectList(), nullptr); o; o = NextSelectedObject()) {
        if (test(item, o))
            ++kept;
        else
            RemoveCurrentSelectedObject();
    }
    return kept != 0;
}

namespace {

// Whether the expression of the parameter gives every object that a walk over
// the list tests the same value, so that it is evaluated once: outside an
// action loop, a type list's walk, and only numbers, operators, groups and
// the positions of objects of other type lists (read in line, with no effect
// on anything; the walk changes no selection but its list's).
bool SameForEveryTested(const RunHeader* rh, const EventParameter& p, int16_t list) {
    // In an action loop, or over a qualifier's list (a negative number), the value may not be
    // taken as common to all objects, so it is evaluated for each one.
    if (rh->actionLoop || list < 0) return false;
    int32_t cellCount = 0;
    // The routine cells can hold other routines than the engine's own. A constant token counts as
    // constant only while its cell still points to the known routine.
    const ExpressionRoutine* cells = SystemExpressionCells(&cellCount);
    const uint8_t* at = p.data() + 2;
    const uint8_t* end = p.at + p.size();
    while (at + kEndWordSize <= end) {
        const uint32_t head = LoadLE32(at);
        // The end token was reached and every token before it was accepted. Leaving the loop
        // without meeting it means the bytes ran out, and that gives false.
        if (head == 0) return true;
        const size_t size = at + kTokenHeadSize <= end ? LoadLE16(at + 4) : 0;
        // The size must cover the token's own head and leave room for an end word after it. This
        // also makes each step move forward, so a size of 0 cannot hold the loop in place.
        if (size < kTokenHeadSize || size > static_cast<size_t>(end - at) - kEndWordSize) return false;
        const int16_t type = static_cast<int16_t>(head & 0xFFFF), number = static_cast<int16_t>(head >> 16);
        if (type == 0) {
            if (!IsOperatorHead(head) && number != kTokenMinus && number != kTokenOpenGroup && number != kTokenClose)
                return false;
        } else if (type == -1) {
            if (!(number == kTokenInteger && cells[kTokenInteger] == ExpIntConstant) &&
                !(number == kTokenDouble && cells[kTokenDouble] == ExpDoubleConstant))
                return false;
        } else {
            const ExpressionRoutine r = ObjectExpressionRoutine(type, number);
            if ((r != ExpX && r != ExpY) || size < kTokenHeadSize + 4) return false;
            // The second data word is the list of the object whose position is read. The tested
            // list itself is refused, since its position changes with the object under test:
            // comparing X with "X of another type + 10" is evaluated once, with "own X + 10" for
            // each object. Qualifier lists and tokens followed by arguments are refused as well.
            const int16_t own = static_cast<int16_t>(LoadLE16(at + kTokenHeadSize + 2));
            if (own == list || own < 0 || BeginsArguments(at + size)) return false;
        }
        at += size;
    }
    return false;
}

// The value of the parameter by the plan's copy of its decoded steps, as
// EvaluateParameterValue gives it and leaves the run header (the evaluator's
// when the steps would pass the last level).
int32_t PlannedInteger(RunHeader* rh, const EventParameter& p, const ComparePlan& plan) {
    uint8_t* tokens = p.data() + 2;
    const int32_t entry = rh->expressionLevel;
    // The steps use the evaluation levels above the current one. When they would not fit below the
    // last level, the ordinary evaluator takes over and gives the same value.
    if (entry < 0 || entry + plan.key.levels >= kExpressionLevels - 1) return IntegerOf(p);
    rh->expressionToken = tokens;
    return ValueToInt(forms::RunSteps(rh, tokens, &plan.key, &plan.form, entry, nullptr, -1));
}

// A field's comparison with one value over a type list whose selection the
// event has not made yet: the selection made from the live objects and the
// failing ones taken out in one walk, leaving the records and the walk as
// FirstSelectedObject and FilterRestOfChain leave them (every live object's
// selection link as the making writes it, a failing one keeping it; the kept
// ones chained; the count; the walk at the chain's end). The value, when not
// known yet, is evaluated first with the list's first object as the tested
// one; it reads no selection of this list (SameForEveryTested). False, with
// the selection left unmade, when the walk would not be the plain chain
// (a slot whose object gives another number, a chain longer than the list):
// the general walk then does it all.
template <int32_t (*kField)(ObjectRecord*)>
bool SelectAndCompare(RunHeader* rh, EventItem item, const EventParameter& p, ObjectInfoRecord& info, bool once, int32_t value,
                      int32_t* keptCount, const ComparePlan* plan) {
    ObjectRecord* first = ObjectOfNumber(rh, info.firstInstance);
    // The one-pass walk replaces the making of a selection, so it is out of place when an earlier
    // condition of the event has already made one: the objects that condition removed would come
    // back. A failed branch needs an empty selection, which the general walk gives.
    if (!first || rh->branchFailed || SelectionIsCurrent(rh, info) || rh != EngineRunHeader()) return false;
    // Kept so that the selection can be unmade if the chain turns out irregular.
    const int32_t stamp = info.selectionStamp;
    const int16_t head = info.selectionHead;
    const int32_t count = info.selectedCount;
    rh->conditionInfo = &info;
    rh->predecessorLink = &info.selectionHead;
    rh->currentLink = &first->header.selectionLink;
    rh->conditionMember = nullptr;
    // The stamp ties the selection to the current event, and it starts empty. This is set before
    // the expression is evaluated, as it would be after FirstSelectedObject.
    info.selectionStamp = rh->eventCounter;
    info.selectionHead = -1;
    info.selectedCount = 0;
    if (!once) {
        TestedObject testing(rh, first);
        value = plan ? PlannedInteger(rh, p, *plan) : IntegerOf(p);
    }
    EventParameter q;
    const bool compares = ParameterOf(item, 0, &q);
    const int32_t code = compares ? S16(q.data()) : 0;
    int16_t* tail = &info.selectionHead;   // where the next kept object's number goes
    int16_t* before = nullptr;             // the link that holds the last kept object's number
    ObjectRecord* previous = nullptr;      // the last live object, when it failed
    bool lastKept = false;
    // The guard bounds the walk by the number of object slots, so a chain that loops back on
    // itself ends with n still at 0 or above and goes to the general walk.
    int32_t kept = 0, guard = rh->objectCapacity;
    int16_t n = info.firstInstance;
    for (; n >= 0 && guard-- > 0;) {
        ObjectRecord* o = ObjectOfNumber(rh, n);
        if (!o) {
            n = -1;
            break;
        }
        const int16_t number = o->header.number;
        // The slot it was read from holds it: only another number needs
        // its slot read again.
        if (number != n && ObjectOfNumber(rh, number) != o) break;
        n = o->header.olderLink;
        // Two chains are written at once. Take live objects 7, 4, 2 with 4 failing: the head
        // becomes 7, object 4 is remembered, and on reaching 2 the link of 4 is set to 2 here,
        // while the tail, the link of 7, is set to 2 below. The loop's end gives 2 the link -1 and
        // the count is 2. Object 4 is out of the chain, yet its link holds what the making of the
        // selection would have written.
        if (previous) previous->header.selectionLink = number;
        lastKept = compares && CompareIntegers(kField(o), value, code);
        if (lastKept) {
            *tail = number;
            before = tail;
            tail = &o->header.selectionLink;
            ++kept;
            previous = nullptr;
        } else {
            previous = o;
        }
    }
    if (n >= 0) {
        // Not the plain chain: the selection unmade for the general walk.
        info.selectionStamp = stamp;
        // The links already written need no undoing, since the general walk writes them again when
        // it makes the selection. The caller then evaluates the expression a second time, which is
        // harmless because it has no effects.
        info.selectionHead = head;
        info.selectedCount = count;
        return false;
    }
    *tail = -1;
    if (previous) previous->header.selectionLink = -1;
    info.selectedCount = kept;
    // If the last live object was kept, the predecessor is the link that holds its number; if it
    // was removed, both links are the tail, as they are after a removal.
    rh->predecessorLink = lastKept ? before : tail;
    rh->currentLink = tail;
    // Records where this item's walk ended: the last kept object's number, or -1 for an empty
    // selection. The link before is null while nothing has been kept, so the tail is compared with
    // the head first.
    lastChainEnd = {rh, &info, item.at, rh->eventCounter, tail == &info.selectionHead ? -1 : *before};
    *keptCount = kept;
    return true;
}

// FilterSelectionByValue with the test compiled in line.
// With kField, the test is the field's comparison (FieldCompares) and the
// objects after the first whose value is known are compared in line.
// With a plan (resolved for this item, its form standing), the parameter,
// the value's kind and its decoded steps are the plan's.
template <typename Test, int32_t (*kField)(ObjectRecord*)>
bool FilterByValue(EventItem item, Test test, const ComparePlan* plan) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (plan && rh) {
        // The plan stores the parameter as an offset from the item, which spares the search for
        // it. If the one-pass walk declines, control goes on to the general code below with this
        // same parameter.
        p = EventParameter{item.at + plan->parameter};
        if constexpr (kField != nullptr) {
            if (ObjectInfoRecord* info = ObjectInfoOfList(rh, item.objectList()))
                if (int32_t kept = 0; SelectAndCompare<kField>(rh, item, p, *info, plan->once, plan->value, &kept, plan))
                    return kept != 0;
        }
    } else if (!rh || !ParameterOf(item, 0, &p) || !HoldsExpression(p)) {
        // No value to compare with: every object fails.
        for (ObjectRecord* o = FirstSelectedObject(item.objectList(), nullptr); o; o = NextSelectedObject())
            RemoveCurrentSelectedObject();
        // The chain end remembered from an earlier walk does not describe the selection just
        // emptied.
        lastChainEnd.condition = nullptr;
        return false;
    }
    ExpressionToken t{};
    // A lone constant or a lone global value is read once before the walk. Longer expressions go
    // to SameForEveryTested, which decides whether the first object's value may serve for the
    // rest.
    bool once = SingleToken(p, &t) && t.type() == -1 &&
                      (t.number() == kTokenInteger || t.number() == kTokenDouble || t.number() == kTokenGlobalValue);
    int32_t value = 0;
    if (once) {
        if (t.number() == kTokenInteger)
            value = static_cast<int32_t>(LoadLE32(t.data()));
        else if (t.number() == kTokenDouble)
            value = DoubleToInt(DoubleOfToken(t));
        else
            value = IntegerOf(p);
    }
    // Evaluated for the first object alone when every object gets its value.
    bool same = !once && SameForEveryTested(rh, p, item.objectList());
    if constexpr (kField != nullptr) {
        // The one-pass walk needs a single value for the whole list. With a plan it may have been
        // tried above and declined; this attempt works without the plan and checks its conditions
        // again.
        if ((once || same) && singleWalks)
            if (ObjectInfoRecord* info = ObjectInfoOfList(rh, item.objectList()))
                if (int32_t kept = 0; SelectAndCompare<kField>(rh, item, p, *info, once, value, &kept, nullptr))
                    return kept != 0;
    }
    int32_t kept = 0;
    for (ObjectRecord* o = FirstSelectedObject(item.objectList(), nullptr); o; o = NextSelectedObject()) {
        int32_t v = value;
        if (!once) {
            TestedObject testing(rh, o);
            v = IntegerOf(p);
            // From the second object on, the value counts as known and the expression is not
            // evaluated again.
            if (same) {
                once = true;
                value = v;
            }
        }
        if constexpr (kField != nullptr) {
            if (once) {
                // One value for every object: the rest of the chain is
                // compared with the operator read once, the walk in locals.
                EventParameter q;
                const bool compares = ParameterOf(item, 0, &q);
                const int32_t code = compares ? S16(q.data()) : 0;
                // FilterRestOfChain takes the walk over from the current object to the chain's end
                // and returns how many it kept. If the parameter cannot be read the lambda is
                // false for each object, so all of them leave.
                kept += FilterRestOfChain(o, [&](ObjectRecord* x) {
                    return compares && CompareIntegers(kField(x), value, code);
                });
                // The walk already stands at the chain's end, so the loop's next step finds no
                // object and finishes. Going on to the test below would handle the current object
                // twice.
                continue;
            }
        }
        if (test(item, o, v))
            ++kept;
        else
            RemoveCurrentSelectedObject();
    }
    // A walk that evaluated for each object may have run events in between:
    // no chain end of this item stands.
    lastChainEnd.condition = nullptr;
    return kept != 0;
}

// FilterByValue comparing a plain field of the object with the value.
template <int32_t (*Field)(ObjectRecord*)> bool FilterByField(EventItem item) {
    // The field is passed twice: inside the test, for objects handled one by one, and as the
    // template argument, which opens the one-pass walk and the in-line comparison. Both give the
    // same result.
    return FilterByValue<decltype(&FieldCompares<Field>), Field>(item, FieldCompares<Field>);
}

// The comparison of x or y with the plan resolved for the condition.
template <int32_t (*Field)(ObjectRecord*)> bool RunComparePlan(EventItem item, const ComparePlan& plan) {
    return FilterByValue<decltype(&FieldCompares<Field>), Field>(item, FieldCompares<Field>, &plan);
}

} // namespace

// The form for tests given from outside. It passes no field, so the one-pass walk stays closed and
// the test is called for each object.
bool FilterSelectionByValue(EventItem item, SelectionValueTest test) { return FilterByValue(item, test); }

bool ResolveComparePlan(EventItem item, ComparePlan* plan) {
    RunHeader* rh = CurrentRunHeader();
    // Plans exist just for the x and y comparisons, and only where the condition's polled routine
    // is still the engine's own.
    const ConditionRoutine routine = KnownPolledConditionOf(item);
    EventParameter p;
    if (!rh || rh->actionLoop || (routine != CndCompareX && routine != CndCompareY) || !ParameterOf(item, 0, &p) ||
        !HoldsExpression(p) || !ObjectInfoOfList(rh, item.objectList()))
        return false;
    // Some fields are written before the last checks, so the plan's contents count only when the
    // result is true.
    plan->y = routine == CndCompareY;
    plan->run = plan->y ? RunComparePlan<FieldY> : RunComparePlan<FieldX>;
    // An offset, not an address: FilterByValue adds it to the item it is given, so the plan
    // belongs to this item.
    plan->parameter = static_cast<uint16_t>(p.at - item.at);
    ExpressionToken t{};
    if (SingleToken(p, &t) && t.type() == -1) {
        // A constant, as FilterByValue reads it; a global value is read at
        // each walk.
        if (t.number() != kTokenInteger && t.number() != kTokenDouble) return false;
        plan->once = true;
        plan->value = t.number() == kTokenInteger ? static_cast<int32_t>(LoadLE32(t.data())) : DoubleToInt(DoubleOfToken(t));
        return true;
    }
    HeldForm held;
    if (!SameForEveryTested(rh, p, item.objectList()) || !HoldDecodedForm(p.at, &held)) return false;
    plan->once = false;
    plan->value = 0;
    // Both the slot and the form are copied into the plan, which then does not point into the
    // place they were held in.
    plan->key = *held.slot;
    plan->form = *held.form;
    return true;
}


bool ObjectCountIs(EventItem item, int32_t n) {
    RunHeader* rh = CurrentRunHeader();
    const int16_t list = item.objectList();
    if (!rh || list == -1) return false;
    if (ObjectInfoRecord* info = ObjectInfoOfList(rh, list)) return info->instanceCount <= 0;
    // A list that is neither a type nor a known qualifier is false here. LiveCount alone would
    // give 0 for it, and a test for "none left" would wrongly pass.
    if (!QualifierOfList(rh, list)) return false;
    return LiveCount(rh, list) == n;
}

// Filters two lists against each other: the condition's own list X and the list Y named by the
// parameter. Each selected X collects the Y objects it touches, then Y is cut down to those
// touched. With X = a, b and Y = p, q where only a touches p, the selection ends as a and p.
// Negated, that single contact makes the whole condition false.
bool CndObjectsOverlap(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter p;
    if (!rh || !ParameterOf(condition, 0, &p) || p.dataSize() < 4) return false;
    const bool negated = Negated(condition);
    const int16_t x = condition.objectList();
    const int16_t y = S16(p.data());
    // 1. A failed condition of the branch: both selections made (empty).
    if (rh->branchFailed) {
        // Called for their effect on the selections, not for their result, so that later parts of
        // the event find both lists made.
        FirstSelectedObject(x, nullptr);
        FirstSelectedObject(y, nullptr);
        return false;
    }
    // 2.
    if (!FirstSelectedObject(x, nullptr)) return negated;
    // 3. The candidates: Y's object info or its members; room for one
    // collision list and the matched objects.
    std::vector<int16_t> candidates;
    // The collision routine takes a list of object info numbers ended by -1, so a single type and
    // a qualifier's members are brought into the same form.
    if (const ObjectInfoRecord* info = ObjectInfoOfList(rh, y)) {
        candidates.push_back(info->definition);
    } else if (const QualifierRecord* q = QualifierOfList(rh, y); q && q->members) {
        for (const QualifierMember* m = q->members; m->objectInfo >= 0; ++m) candidates.push_back(m->objectInfo);
    }
    candidates.push_back(-1);
    const ptrdiff_t room = rh->eventBufferEnd - rh->eventBufferCurrent;
    // The colliding pairs land in the run header's event buffer, which other work shares. Room is
    // required for one pair per live object and one more, plus a pointer for each object, before
    // anything is collected; with less, the condition is false.
    const ptrdiff_t need = (ptrdiff_t{rh->objectCount} + 1) * ptrdiff_t{sizeof(CollidingObject)} +
                           ptrdiff_t{rh->objectCount} * ptrdiff_t{sizeof(ObjectRecord*)};
    if (!rh->eventBufferCurrent || room < need) return false;
    std::vector<ObjectRecord*> matched;
    // 4.
    bool all = true;
    int32_t kept = 0;
    for (ObjectRecord* o = FirstSelectedObject(x, nullptr); o; o = NextSelectedObject()) {
        const ObjectExtendedHeader* e = ExtendedOf(o);
        const int32_t n = CollectCollidingObjects(o, e ? e->image : 0, e ? e->angle : 0.0f, e ? e->scaleX : 1.0f,
                                                  e ? e->scaleY : 1.0f, o->header.x, o->header.y, nullptr,
                                                  candidates.data());
        const uint8_t* list = rh->eventBufferCurrent;
        // The pairs are copied out before the next object is handled, because its collection
        // starts at the same place in the buffer. The memcpy is needed as the buffer gives no
        // alignment for the pair.
        std::vector<ObjectRecord*> met;
        for (int32_t i = 0; i < n; ++i) {
            CollidingObject pair;
            std::memcpy(&pair, list + static_cast<size_t>(i) * sizeof pair, sizeof pair);
            // Objects on their way out can still be reported as colliding; counting them would
            // select something about to vanish.
            if (pair.object && !Gone(pair.object)) met.push_back(pair.object);
        }
        const bool keep = negated ? met.empty() : !met.empty();
        if (negated ? !keep : keep) matched.insert(matched.end(), met.begin(), met.end());
        if (keep) {
            ++kept;
        } else {
            all = false;
            RemoveCurrentSelectedObject();
        }
    }
    // 5.
    if (negated ? !all : kept == 0) return false;
    // 6.
    int32_t left = 0;
    // Begins once the walk over X is finished, since the two would share the run header's place.
    // Plainly, the touched Y objects stay. Negated, this point is reached with nothing matched, so
    // the Y selection stays whole.
    for (ObjectRecord* o = FirstSelectedObject(y, nullptr); o; o = NextSelectedObject()) {
        const bool isMatched = std::find(matched.begin(), matched.end(), o) != matched.end();
        if (isMatched != negated)
            ++left;
        else
            RemoveCurrentSelectedObject();
    }
    return left != 0;
}

bool CndCompareAlterableValue(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter number, comparison;
    if (!rh || !ParameterOf(condition, 0, &number) || !ParameterOf(condition, 1, &comparison) ||
        !HoldsExpression(comparison))
        return false;
    return FilterSelection(condition, [](EventItem c, ObjectRecord* o) {
        EventParameter n{}, cmp{};
        ParameterOf(c, 0, &n);
        ParameterOf(c, 1, &cmp);
        const AlterableValuesBlock* v = ValuesBlockOf(o);
        if (!v) return false;
        // Set before the number is read, since both the value's number and the value compared with
        // may be expressions that depend on the object under test.
        TestedObject testing(o->header.runHeader, o);
        const int32_t k = NumberParameter(n, kParamValueExpression);
        // A negative number names no value; the object is kept without a comparison.
        if (k < 0) return true;
        const ValueRecord own = ValueOfObject(v, k);
        const ValueRecord wanted = *EvaluateParameterValue(cmp.at);
        return CompareValues(&own, &wanted, S16(cmp.data()));
    });
}

// Serves the comparisons whose right side is one constant. The token is read straight from the
// parameter and the evaluator is not called, so no tested object has to be set.
bool CndCompareAlterableValueConst(EventItem condition, ObjectRecord*) {
    EventParameter number, comparison;
    ExpressionToken t{};
    if (!ParameterOf(condition, 0, &number) || !ParameterOf(condition, 1, &comparison) ||
        !SingleToken(comparison, &t) || number.dataSize() < 2) {
        for (ObjectRecord* o = FirstSelectedObject(condition.objectList(), nullptr); o; o = NextSelectedObject())
            RemoveCurrentSelectedObject();
        return false;
    }
    return FilterSelection(condition, [](EventItem c, ObjectRecord* o) {
        EventParameter n{}, cmp{};
        ParameterOf(c, 0, &n);
        ParameterOf(c, 1, &cmp);
        ExpressionToken token{};
        SingleToken(cmp, &token);
        // The constant keeps its kind: an integer token gives an integer record and another token
        // a double, or 0.0 when the token is too short for 8 bytes. CompareValues thus sees the
        // type the event was written with.
        ValueRecord constant{};
        if (token.type() == -1 && token.number() == kTokenInteger)
            SetInteger(&constant, static_cast<int32_t>(LoadLE32(token.data())));
        else
            SetDouble(&constant, token.size() >= kTokenHeadSize + 8 ? DoubleOfToken(token) : 0.0);
        const int32_t k = S16(n.data());
        const AlterableValuesBlock* v = ValuesBlockOf(o);
        // Unlike CndCompareAlterableValue, a negative number fails the object here.
        if (k < 0 || !v) return false;
        const ValueRecord own = ValueOfObject(v, k);
        return CompareValues(&own, &constant, S16(cmp.data()));
    });
}

bool CndCompareAlterableString(EventItem condition, ObjectRecord*) {
    EventParameter number, comparison;
    if (!ParameterOf(condition, 0, &number) || !ParameterOf(condition, 1, &comparison) || !HoldsExpression(comparison)) {
        for (ObjectRecord* o = FirstSelectedObject(condition.objectList(), nullptr); o; o = NextSelectedObject())
            RemoveCurrentSelectedObject();
        return false;
    }
    return FilterSelection(condition, [](EventItem c, ObjectRecord* o) {
        EventParameter n{}, cmp{};
        ParameterOf(c, 0, &n);
        ParameterOf(c, 1, &cmp);
        const AlterableValuesBlock* v = ValuesBlockOf(o);
        TestedObject testing(o->header.runHeader, o);
        const int32_t k = NumberParameter(n, kParamStringExpression);
        // The strings form a fixed array, so the number is checked against its size; the values
        // can be read past their count and give 0, but a string number out of range fails the
        // object.
        if (k < 0 || k >= kAlterableStrings || !v) return false;
        ValueRecord own{};
        // A string that was never set compares as the empty string.
        SetString(&own, v->strings[k] ? v->strings[k] : u"");
        const ValueRecord wanted = *EvaluateParameterValue(cmp.at);
        return CompareValues(&own, &wanted, S16(cmp.data()));
    });
}

bool CndPickRandom(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    const int16_t list = condition.objectList();
    int32_t count = 0;
    NthObjectOfList(list, -1, &count);
    // Leaves before the generator moves on, so an empty list uses up no random number and later
    // draws keep their sequence.
    if (count <= 0) return false;
    // One step of a 16-bit generator: the product is unsigned and just its low 16 bits are kept.
    // The seed 1 becomes 31416.
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    // Scales the seed to 0 up to count - 1 by taking the high half of the product, with no
    // division. Seed 31416 and 4 objects give 125664, whose high half is 1, so the second object
    // is taken. The result stays below a count of up to 65535, and the product fits in 32 bits.
    const int32_t r = static_cast<int32_t>((uint32_t{rh->randomSeed} * static_cast<uint16_t>(count)) >> 16);
    ObjectRecord* picked = NthObjectOfList(list, r, nullptr);
    if (!picked) return false;
    SelectOnlyObject(list, picked);
    return true;
}

// The same two routines for which ResolveComparePlan makes plans; a further routine needs a place
// in both.
bool IsKnownCondition(ConditionRoutine routine) { return routine == CndCompareX || routine == CndCompareY; }

void InstallCommonConditions() {
    struct Row {
        int16_t number;
        // The trigger routine answers when the condition itself raised the event and receives the
        // object concerned; the polled one answers when the condition is checked along with
        // others. Conditions with no event of their own have the same routine in both places.
        ConditionRoutine trigger, polled;
    };
    const Row rows[] = {
        {-1, CndCurrentFrame, CndCurrentFrame},
        {-2, CndAnimationFinishedTrigger, CndAnimationFinished},
        {-3, CndAnimationPlaying, CndAnimationPlaying},
        {-4, CndObjectsOverlap, CndObjectsOverlap},
        {-5, CndReversing, CndReversing},
        {-6, CndBounced, CndBounced},
        {-7, CndStopped, CndStopped},
        {-8, CndFacesDirection, CndFacesDirection},
        {-9, CndInsidePlayArea, CndInsidePlayArea},
        {-10, CndOutsidePlayArea, CndOutsidePlayArea},
        {-11, CndEntersPlayArea, CndEnteredPolled},
        {-12, CndEntersPlayArea, CndLeavingPolled},
        {-13, CndCollidesBackdrop, CndTouchesBackground},
        {-14, CndCollidesObject, CndObjectsOverlap},
        {-15, CndCompareSpeed, CndCompareSpeed},
        {-16, CndCompareY, CndCompareY},
        {-17, CndCompareX, CndCompareX},
        {-18, CndCompareDeceleration, CndCompareDeceleration},
        {-19, CndCompareAcceleration, CndCompareAcceleration},
        {-20, CndAlways, CndNodeReached},
        {-21, CndAlways, CndPathEnded},
        {-22, CndNearVisibleEdge, CndNearVisibleEdge},
        {-23, CndTouchesBackground, CndTouchesBackground},
        {-24, CndFlagOff, CndFlagOff},
        {-25, CndFlagOn, CndFlagOn},
        {-26, CndCompareFixedValue, CndCompareFixedValue},
        {-27, CndCompareAlterableValue, CndCompareAlterableValue},
        {-28, CndHidden, CndHidden},
        {-29, CndShown, CndShown},
        {-30, CndCompareObjectsInZone, CndCompareObjectsInZone},
        {-31, CndNoObjectInZone, CndNoObjectInZone},
        {-32, CndCompareObjectCount, CndCompareObjectCount},
        {-33, CndLastObjectTrigger, CndNoObjectLeft},
        {-34, CndPickRandom, CndPickRandom},
        {-35, CndNodeNamedTrigger, CndNodeNamed},
        {-36, CndCompareAlterableString, CndCompareAlterableString},
        {-42, CndCompareAlterableValueConst, CndCompareAlterableValueConst},
        {-43, CndCompareAlterableValueConst, CndCompareAlterableValueConst},
    };
    // The numbers are negative and each row fills both cells of its number. Conditions -42 and -43
    // share one routine because it finds the constant's kind from the token, not from the
    // condition number.
    for (const Row& r : rows) SetRoutine(kCommonRoutines, r.number, r.trigger, r.polled);
}

} // namespace quillrun
