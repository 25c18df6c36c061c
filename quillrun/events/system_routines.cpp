/*
 * Carries out the conditions, actions and expressions of type -1: comparisons, group switching,
 * named loops and global values and strings. InstallSystemRoutines enters them in the routine
 * table, so it must run before an event that uses them is dispatched. Routines read their operands
 * from the event program's parameters and tokens, and reach the rest through the current run
 * header and application. Some state is kept in the program itself: group flags and counters, the
 * flags word of a block's start event, and loop index tokens that rewrite themselves. A started
 * loop runs its groups inside the action that started it, so loops and evaluations can nest.
 */
#include "quillrun/events/system_routines.h"

#include <cstring>
#include <string_view>

#include "platform/base/find.h"
#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/values.h"
#include "quillrun/objects/object_list.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeSystemObject = -1;
// Tested by CndGroupActive and CndIsZero, which fold the negation into their own answer.
constexpr uint8_t kNegated = 0x01;
// Parameter codes that carry a computed (1-based) global number, and the
// one that makes -40's parameter a 16-bit constant.
constexpr int16_t kParamGlobalValueExpression = 52;
constexpr int16_t kParamGlobalStringExpression = 59;
constexpr int16_t kParamShortConstant = 67;
// Constant tokens (type -1).
constexpr int16_t kTokenInteger = 0;
constexpr int16_t kTokenDouble = 23;
// ExpLoopIndex writes this number over its own token's number, so that later evaluations of the
// token reach ExpLoopIndexFast.
constexpr int16_t kExpLoopIndexFast = 66;
constexpr size_t kGlobalNumberAt = 4;   // in a global string token's data
// Byte offsets, from the start of a group, of two 32-bit words that conditions use as storage:
// CndOnceWhileTrue writes A, and CndRepeatTimes writes its count to B.
constexpr size_t kWordA = 8;
constexpr size_t kWordB = 12;
constexpr int32_t kNoTick = -2;
// A block is effectively on only when both bits are clear: one records its own switch, the other
// that a block around it is off. Keeping them apart lets an inner block keep its own setting while
// the outer one is off.
constexpr uint16_t kGroupParamCleared = kGroupParamInsideInactive | kGroupParamInactive;
// The first condition of an event whose once condition fires again when its
// group is activated: -23 of type -1.
constexpr uint32_t kOnceAgainCode = 0xFFE9FFFF;

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }

// The item's parameter k (from 0); false when it has fewer.
bool ParameterAt(const EventItem& item, int k, EventParameter* p) {
    // On failure *p is left unwritten, so callers must return before they use it.
    if (item.parameterCount() <= k) return false;
    EventParameter at = item.firstParameter();
    for (int i = 0; i < k; ++i) at = at.next();
    *p = at;
    return true;
}

// Returns a copy of its own, so a caller can hold the values of two parameters at once, as
// CndCompareValues does.
ValueRecord ValueOfParameter(const EventParameter& p) {
    ValueRecord v{};
    CopyValue(&v, EvaluateParameterValue(p.at));
    return v;
}

int32_t IntegerOfParameter(const EventParameter& p) {
    const ValueRecord v = ValueOfParameter(p);
    return ValueToInt(&v);
}

// A global number: 0-based as a 16-bit constant, 1-based when the parameter
// is an expression of the code given.
int32_t GlobalNumber(const EventParameter& p, int16_t computedCode) {
    // An expression worth 3 and a direct constant 2 therefore name the same global.
    if (p.code() == computedCode) return IndexFromOne(IntegerOfParameter(p));
    // The constant is read unsigned, so -1 can only mean that the parameter is too short; callers
    // that change a value in place test for it.
    return p.dataSize() >= 2 ? LoadLE16(p.data()) : -1;
}

// The constant of the first token of an expression parameter: an integer
// token, or a double token where a double is wanted (an integer converts);
// any other token reads 0.
ValueRecord FirstConstant(const EventParameter& p, bool wantDouble) {
    ValueRecord v{};
    v.type = kValueInteger;
    // The zero answer already has the wanted type, so a caller may read the real or integer member
    // without looking at the type.
    if (wantDouble) SetDouble(&v, 0.0);
    // Two bytes come before the first token; in a comparison's parameter they hold the comparison
    // code.
    if (p.dataSize() < 2 + kTokenHeadSize) return v;
    const ExpressionToken token{p.data() + 2};
    if (token.isEnd() || token.type() != kTypeSystemObject) return v;
    // The token's size includes its head; the test keeps a smaller size from wrapping round in the
    // unsigned subtraction.
    const size_t dataSize = token.size() >= kTokenHeadSize ? token.size() - kTokenHeadSize : 0;
    if (token.number() == kTokenInteger && dataSize >= 4) {
        const int32_t i = static_cast<int32_t>(LoadLE32(token.data()));
        if (wantDouble) SetDouble(&v, i); else SetInteger(&v, i);
    } else if (token.number() == kTokenDouble && dataSize >= 8 && wantDouble) {
        // The double is stored as two little-endian halves, low half first. Joining them in an
        // integer and copying the bits avoids an unaligned read.
        const uint64_t bits = LoadLE32(token.data()) | uint64_t{LoadLE32(token.data() + 4)} << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        SetDouble(&v, d);
    }
    return v;
}

// The text of a single string-constant token followed by the end word (a
// name given directly); null for any other expression.
const char16_t* DirectName(const EventParameter& p) {
    // Returns a pointer into the program's own token, not a copy, so nothing is evaluated and no
    // temporary string is needed.
    if (!IsExpressionParameter(p.code()) || p.dataSize() < 2 + kTokenHeadSize) return nullptr;
    const ExpressionToken token{p.data() + 2};
    if (token.isEnd() || token.type() != kTokenStringType || token.number() != kTokenStringNumber) return nullptr;
    // The token must have room for at least one 16-bit unit and must be the whole expression: a
    // name followed by an operator has to be evaluated instead.
    if (token.size() < kTokenHeadSize + 2 || !token.next().isEnd()) return nullptr;
    return reinterpret_cast<const char16_t*>(token.data());
}

} // namespace

// Tries the cheapest source first: text stored in the parameter, then a lone string constant, then
// a full evaluation. Without usable text the answer is the empty name rather than null.
const char16_t* LoopNameOfParameter(const EventParameter& p) {
    if (p.code() == kParamString) {
        // The text starts after two bytes of the data, so 12 bytes of data leave room for 5 units.
        const size_t units = p.dataSize() >= 2 ? (p.dataSize() - 2) / 2 : 0;
        const uint8_t* text = p.data() + 2;
        // The stored text is returned only when its terminator lies within the parameter;
        // otherwise readers of the name would run on into the following data.
        for (size_t i = 0; i < units; ++i)
            if (LoadLE16(text + 2 * i) == 0) return reinterpret_cast<const char16_t*>(text);
        return u"";
    }
    if (const char16_t* direct = DirectName(p)) return direct;
    // A parameter that holds no expression names the empty name.
    if (!IsExpressionParameter(p.code())) return u"";
    return EvaluateParameterString(p.at);
}

namespace {

const char16_t* NameOfParameter(const EventParameter& p) { return LoopNameOfParameter(p); }

// A null name matches nothing, not even another null.
bool SameName(const char16_t* a, const char16_t* b) {
    return a && b && plat::SameNameIgnoringCase(std::u16string_view(a), std::u16string_view(b));
}

// --- groups ---

uint8_t* ProgramEnd(RunHeader* rh) {
    // Null when there is no run header, program or frame; the walks below test for it before they
    // touch a group.
    if (!rh || !rh->eventProgram || !rh->frame) return nullptr;
    return static_cast<uint8_t*>(rh->eventProgram) + rh->frame->eventProgramSize;
}

// A group without conditions gives 0, so its first action is not taken for a condition.
uint32_t FirstCode(const EventGroup& g) { return g.conditionCount() ? g.firstItem().code() : 0; }
bool IsStart(const EventGroup& g) { return FirstCode(g) == kGroupStartCode; }
bool IsEnd(const EventGroup& g) { return FirstCode(g) == kGroupEndCode; }

// The flags word of a start event's parameter, or null.
uint8_t* StartFlags(const EventGroup& g) {
    // Points into the program, so that callers can change the flags in place.
    const EventItem item = g.firstItem();
    if (item.parameterCount() == 0) return nullptr;
    const EventParameter p = item.firstParameter();
    return p.dataSize() >= 2 ? p.data() : nullptr;
}

void SetInactive(const EventGroup& g, bool inactive) {
    g.setFlags(inactive ? static_cast<uint16_t>(g.flags() | kGroupInactive)
                        : static_cast<uint16_t>(g.flags() & ~kGroupInactive));
}

// The start event a group parameter refers to: the program's groups are
// walked to the offset, so that only a group boundary is accepted.
uint8_t* ReferencedStart(const EventItem& item) {
    // The first parameter holds the start event's byte offset from the beginning of the program.
    RunHeader* rh = CurrentRunHeader();
    uint8_t* end = ProgramEnd(rh);
    if (!end || item.parameterCount() == 0) return nullptr;
    const EventParameter p = item.firstParameter();
    if (p.dataSize() < 4) return nullptr;
    uint8_t* program = static_cast<uint8_t*>(rh->eventProgram);
    const uint32_t offset = LoadLE32(p.data());
    if (offset >= rh->frame->eventProgramSize) return nullptr;
    for (EventGroup g{program}; g.at < end && !g.isEnd(); g = g.next()) {
        // A start event without a flags word is refused here, which is why ChangeGroup can load
        // the flags without a null test.
        if (g.at == program + offset) return IsStart(g) && StartFlags(g) ? g.at : nullptr;
        // Groups lie in ascending order, so once the walk is beyond the offset, the offset points
        // inside a group.
        if (g.at > program + offset) break;
    }
    return nullptr;
}

// The walk of both directions over the events after a start event. The
// depth counts the open blocks; blocks passed over are counted from
// `passFrom` (0: none), whose events the walk leaves alone.
template <typename OnStart, typename OnEvent>
uint8_t* WalkBlock(uint8_t* startEvent, OnStart&& onStart, OnEvent&& onEvent) {
    // onStart decides whether a nested block is entered; onEvent receives the ordinary events and
    // the end events of the blocks being walked. Neither is called for anything inside a block
    // passed over. The answer is the event after the matching end, the place where the walk
    // stopped if there is none, or the start event itself without a program.
    uint8_t* end = ProgramEnd(CurrentRunHeader());
    if (!end) return startEvent;
    int64_t depth = 1;
    int64_t passFrom = 0;
    EventGroup g = EventGroup{startEvent}.next();
    for (; g.at < end && !g.isEnd(); g = g.next()) {
        if (IsStart(g)) {
            // Counted before the test, so passFrom holds the nested block's own depth. For a block
            // B inside A, depth becomes 2 at B's start; if B is refused, passFrom is 2 until B's
            // end, and depth reaches 0 at A's end.
            ++depth;
            // A nested block is walked (true) or passed over.
            if (!passFrom && !onStart(g)) passFrom = depth;
        } else if (IsEnd(g)) {
            // Tested before passFrom is cleared, so the end event of a block passed over is left
            // alone like the rest of that block.
            if (!passFrom) onEvent(g);
            if (passFrom == depth) passFrom = 0;
            if (--depth == 0) return g.next().at;
        } else if (!passFrom) {
            onEvent(g);
        }
    }
    return g.at;
}

// The event after the block the start event opens, its events untouched.
uint8_t* PassOverBlock(uint8_t* startEvent) {
    return WalkBlock(startEvent, [](const EventGroup&) { return false; }, [](const EventGroup&) {});
}

} // namespace

// Marks the start event and the block's events inactive and returns the event after the block. It
// does not touch the start event's own flags word, which ChangeGroup has written.
uint8_t* DeactivateGroupBlock(uint8_t* startEvent) {
    SetInactive(EventGroup{startEvent}, true);
    return WalkBlock(
        startEvent,
        [](const EventGroup& nested) {
            // A nested start without a flags word counts as already inactive, so its block is
            // passed over.
            uint8_t* flags = StartFlags(nested);
            const uint16_t before = flags ? LoadLE16(flags) : uint16_t{kGroupParamInactive};
            // Noted even in a block that is switched off itself. If A encloses B and B is off,
            // turning A off adds this bit to B; turning A on again removes it and still finds B's
            // own switch off.
            if (flags) StoreLE16(flags, before | kGroupParamInsideInactive);
            // Either bit means that the block was already off before this call, so its events need
            // no change.
            if (before & kGroupParamCleared) return false;
            SetInactive(nested, true);
            return true;
        },
        [](const EventGroup& g) { SetInactive(g, true); });
}

// The reverse of DeactivateGroupBlock: turns the block's events on, except in nested blocks whose
// own switch is off. It expects the start event's own inactive bit to be cleared by the caller.
uint8_t* ActivateGroupBlock(uint8_t* startEvent) {
    const EventGroup start{startEvent};
    const uint8_t* startFlags = StartFlags(start);
    // A block inside an inactive one stays off for now. Its own switch is already on, so
    // activating the outer block will turn it on as well.
    if (startFlags && (LoadLE16(startFlags) & kGroupParamInsideInactive)) return PassOverBlock(startEvent);
    SetInactive(start, false);
    return WalkBlock(
        startEvent,
        [](const EventGroup& nested) {
            uint8_t* flags = StartFlags(nested);
            if (!flags) return false;
            // The enclosing block is on now, so this bit goes whatever the nested block's own
            // switch says; that switch alone then decides whether the walk enters.
            const uint16_t now = static_cast<uint16_t>(LoadLE16(flags) & ~kGroupParamInsideInactive);
            StoreLE16(flags, now);
            if (now & kGroupParamInactive) return false;
            SetInactive(nested, false);
            return true;
        },
        [](const EventGroup& g) {
            // Condition -6 uses the same once flag, but an event that begins with it keeps the
            // flag here and so stays spent after its block is activated again.
            SetInactive(g, false);
            // Their once condition fires again.
            if (FirstCode(g) == kOnceAgainCode)
                g.setFlags(static_cast<uint16_t>(g.flags() & ~kGroupOnce));
        });
}

namespace {

// --- conditions ---

bool CndAlways(EventItem, ObjectRecord*) { return true; }
bool CndNever(EventItem, ObjectRecord*) { return false; }

bool CndCompareValues(EventItem condition, ObjectRecord*) {
    EventParameter a, b;
    if (!ParameterAt(condition, 0, &a) || !ParameterAt(condition, 1, &b)) return false;
    const ValueRecord left = ValueOfParameter(a);
    const ValueRecord right = ValueOfParameter(b);
    // The comparison code is the first word of the second parameter, ahead of its expression.
    return CompareValues(&left, &right, S16(b.data()));
}

// The current group, null outside one.
const uint8_t* CurrentGroupAt() {
    RunHeader* rh = CurrentRunHeader();
    return rh ? rh->currentGroup : nullptr;
}

// The first evaluation stores the count and marks the group; later ones answer true from the mark
// alone, so the count expression is not evaluated again while the mark stands. A group marked
// kGroupEvery is refused.
bool CndRepeatTimes(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->currentGroup) return false;
    const EventGroup group{rh->currentGroup};
    const uint16_t flags = group.flags();
    if (flags & kGroupRepeat) return true;
    if (flags & kGroupEvery) return false;
    EventParameter p;
    const int32_t count = ParameterAt(condition, 0, &p) ? IntegerOfParameter(p) : 0;
    StoreLE32(group.at + kWordB, static_cast<uint32_t>(count));
    // The flags are read again, not taken from the copy above, because the count expression was
    // evaluated in between.
    group.setFlags(static_cast<uint16_t>(group.flags() | kGroupRepeat));
    return true;
}

// Serves both -6 and -23. True the first time the group gets this far, then false while the
// group's once flag is set; ActivateGroupBlock clears that flag for events beginning with -23.
bool CndOnce(EventItem, ObjectRecord*) {
    const uint8_t* at = CurrentGroupAt();
    if (!at) return false;
    const EventGroup group{const_cast<uint8_t*>(at)};
    if (group.flags() & kGroupOnce) return false;
    group.setFlags(static_cast<uint16_t>(group.flags() | kGroupOnce));
    return true;
}

// Marks the group and sets its word A to kNoTick on the first evaluation, then keeps answering
// true while the mark stands: this routine does not itself hold back a repeat.
bool CndOnceWhileTrue(EventItem, ObjectRecord*) {
    const uint8_t* at = CurrentGroupAt();
    if (!at) return false;
    const EventGroup group{const_cast<uint8_t*>(at)};
    const uint16_t flags = group.flags();
    if (flags & kGroupOnceWhileTrue) return true;
    if (flags & kGroupEvery) return false;
    StoreLE32(group.at + kWordA, static_cast<uint32_t>(kNoTick));
    group.setFlags(static_cast<uint16_t>(flags | kGroupOnceWhileTrue));
    return true;
}

bool CndCompareGlobalValue(EventItem condition, ObjectRecord*) {
    EventParameter n, c;
    if (!ParameterAt(condition, 0, &n) || !ParameterAt(condition, 1, &c)) return false;
    const int32_t number = GlobalNumber(n, kParamGlobalValueExpression);
    const ValueRecord right = ValueOfParameter(c);
    // The value is read after the expression, which may grow the array.
    return CompareValues(GetGlobalValue(CurrentApplication(), number), &right, S16(c.data()));
}

// Without a valid start event the answer is false, negated or not. Otherwise the comparison with
// Negated flips it: an active group under a negated condition gives true != true, which is false.
bool CndGroupActive(EventItem condition, ObjectRecord*) {
    const uint8_t* start = ReferencedStart(condition);
    if (!start) return false;
    return ((EventGroup{const_cast<uint8_t*>(start)}.flags() & kGroupInactive) == 0) != Negated(condition);
}

// Compares with the name ActStartLoop sets for each pass. The name is null when no loop is
// running, and the condition is then false.
bool CndOnLoop(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->currentLoopName || condition.parameterCount() == 0) return false;
    return SameName(NameOfParameter(condition.firstParameter()), rh->currentLoopName);
}

bool CndCompareGlobalString(EventItem condition, ObjectRecord*) {
    EventParameter n, c;
    if (!ParameterAt(condition, 0, &n) || !ParameterAt(condition, 1, &c)) return false;
    const int32_t number = GlobalNumber(n, kParamGlobalStringExpression);
    const ValueRecord right = ValueOfParameter(c);
    ValueRecord left{};
    // Wrapped in a value record so that strings go through the same comparison as numbers.
    SetString(&left, GetGlobalString(CurrentApplication(), number));
    return CompareValues(&left, &right, S16(c.data()));
}

bool CndChance(EventItem condition, ObjectRecord*) {
    EventParameter a, b;
    if (!ParameterAt(condition, 0, &a) || !ParameterAt(condition, 1, &b)) return false;
    const int32_t c = IntegerOfParameter(a);
    const int32_t e = IntegerOfParameter(b);
    // Needs no draw, and also leaves only cases where the second number is the larger. For 1 in 4
    // the draw must be below 1; 4 in 4 is true here, and 0 in 4 fails the test below.
    if (c >= e) return true;
    return e > 0 && c > 0 && RandomBelowInternal(e) < c;
}

// -28 to -39: the global value with the constant; a string value compares
// false whatever the comparison.
bool CompareGlobalWithConstant(const EventItem& condition, int32_t code, bool wantDouble) {
    EventParameter n, c;
    if (!ParameterAt(condition, 0, &n) || !ParameterAt(condition, 1, &c) || n.dataSize() < 2) return false;
    // The constant is read straight from its token, without the evaluator; the global's number is
    // likewise a direct 0-based one.
    const ValueRecord constant = FirstConstant(c, wantDouble);
    const ValueRecord* value = GetGlobalValue(CurrentApplication(), LoadLE16(n.data()));
    if (value->type == kValuePointer) return false;
    return CompareValues(value, &constant, code);
}
// One instance for each pairing of comparison and constant type, so that the table needs no
// further data per row.
template <int32_t kCode, bool kDouble> bool CndGlobalConstant(EventItem condition, ObjectRecord*) {
    return CompareGlobalWithConstant(condition, kCode, kDouble);
}

// A 16-bit constant is read signed without the evaluator; other parameters are evaluated as
// integers. With the constant 5 and negation, false != true gives true. A missing parameter is
// false either way.
bool CndIsZero(EventItem condition, ObjectRecord*) {
    if (condition.parameterCount() == 0) return false;
    const EventParameter p = condition.firstParameter();
    int32_t value = 0;
    if (p.code() == kParamShortConstant) {
        value = p.dataSize() >= 2 ? S16(p.data()) : 0;
    } else {
        value = IntegerOfParameter(p);
    }
    return (value == 0) != Negated(condition);
}

// --- actions ---

void RoutineNothing(EventItem) {}

void ActSetGlobalValue(EventItem action) {
    EventParameter n, e;
    if (!ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &e)) return;
    const int32_t number = GlobalNumber(n, kParamGlobalValueExpression);
    const ValueRecord v = ValueOfParameter(e);
    SetGlobalValue(CurrentApplication(), number, &v);
}

void ActSubtractFromGlobal(EventItem action) {
    EventParameter n, e;
    if (!ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &e)) return;
    const int32_t number = GlobalNumber(n, kParamGlobalValueExpression);
    const ValueRecord v = ValueOfParameter(e);
    // The value is fetched after both evaluations, as these may grow the array, and is then
    // changed in place.
    if (number >= 0) SubtractNumericValue(GetGlobalValue(CurrentApplication(), number), &v);
}

void ActAddToGlobal(EventItem action) {
    EventParameter n, e;
    if (!ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &e)) return;
    const int32_t number = GlobalNumber(n, kParamGlobalValueExpression);
    const ValueRecord v = ValueOfParameter(e);
    if (number < 0) return;
    // Appended text is a temporary string: the global value keeps a copy.
    ValueRecord sum = *GetGlobalValue(CurrentApplication(), number);
    AddValue(&sum, &v);
    SetGlobalValue(CurrentApplication(), number, &sum);
}

// The flags word records the block's own switch in every case, but the block's events are
// rewritten only when its effective state may change. Activating a block already switched on
// therefore does not let its -23 events fire again.
void ChangeGroup(const EventItem& action, bool activate) {
    uint8_t* start = ReferencedStart(action);
    if (!start) return;
    uint8_t* flags = StartFlags(EventGroup{start});
    const uint16_t before = LoadLE16(flags);
    if (activate) {
        StoreLE16(flags, static_cast<uint16_t>(before & ~kGroupParamInactive));
        if (before & kGroupParamInactive) ActivateGroupBlock(start);
    } else {
        StoreLE16(flags, static_cast<uint16_t>(before | kGroupParamInactive));
        // Inside an inactive block, or when already off, the events are inactive as they stand, so
        // recording the switch is enough.
        if (!(before & kGroupParamCleared)) DeactivateGroupBlock(start);
    }
}
void ActActivateGroup(EventItem action) { ChangeGroup(action, true); }
void ActDeactivateGroup(EventItem action) { ChangeGroup(action, false); }

// --- fast loops ---

NamedLoop* LoopAt(RunHeader* rh, int32_t position) {
    // Answers null for a position outside the table, so -1 from FindLoop can be passed on
    // directly. The pointer holds only until the table grows; keep the position and ask again
    // after running events.
    if (!rh->namedLoops || position < 0 || position >= rh->namedLoops->count) return nullptr;
    return &rh->namedLoops->entries[position];
}

// The position of the first loop of that name, -1 when none (nothing added).
int32_t FindLoop(RunHeader* rh, const char16_t* name) {
    if (!rh->namedLoops) return -1;
    for (int32_t i = 0; i < rh->namedLoops->count; ++i)
        if (SameName(rh->namedLoops->entries[i].name, name)) return i;
    return -1;
}

// The groups of the loop, evaluated as the engine evaluates a group whose
// first condition (the loop condition) held.
void RunLoopGroups(RunHeader* rh, int32_t position) {
    uint8_t* program = static_cast<uint8_t*>(rh->eventProgram);
    // Entries are held by position: a nested loop may grow the table.
    for (int32_t k = 0;; ++k) {
        const NamedLoop* loop = LoopAt(rh, position);
        // The entry is looked up again for each group, since the previous group's actions may have
        // moved the table.
        if (!loop || !program || k >= loop->groupCount) return;
        const EventGroup group{program + loop->groups[k].group};
        // The precompiled list still holds the groups of inactive blocks, so activity is tested on
        // each pass.
        if (group.flags() & kGroupInactive) continue;
        rh->eventCounter += 1;
        rh->currentGroup = group.at;
        // Each group starts with clean working state, so nothing from the group before can affect
        // its conditions or actions.
        std::memset(rh->groupScratch, 0, sizeof rh->groupScratch);
        rh->branchFailed = 0;
        rh->objectOnly = 0;
        EventItem item = group.firstItem();
        bool holds = true;
        // Starts at 1 because condition 0, the loop condition, is known to hold; each step goes
        // from item i - 1 to item i.
        for (int i = 1; i < group.conditionCount() && holds; ++i) {
            item = NextItem(group, item, i - 1);
            holds = DispatchPolledCondition(item);
        }
        if (!holds || rh->objectOnly) continue;
        // The item is now the last condition, so the one after it is the first action. With a
        // single condition the loop above did not run, and the step is taken from the loop
        // condition itself.
        RunEventActions(group.at, NextItem(group, item, group.conditionCount() - 1).at);
    }
}

// The precompiled groups serve when every loop condition names its loop by
// a constant and none of the loop's groups has OR branches.
bool FastPathAllowed(RunHeader* rh, int32_t position) {
    if (rh->computedLoopNames) return false;
    const NamedLoop* loop = LoopAt(rh, position);
    if (!loop) return false;
    for (int32_t k = 0; k < loop->groupCount; ++k)
        if (loop->groups[k].hasOr) return false;
    return true;
}

// Runs the loop to its end before returning, then lets the interrupted event go on. Entries are
// found by name, so starting a loop again from inside itself uses the same entry and resets its
// index and stop mark.
void ActStartLoop(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter n, c;
    if (!rh || !ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &c)) return;
    const char16_t* name = NameOfParameter(n);
    const int32_t count = IntegerOfParameter(c);
    int32_t position = -1;
    if (!FindOrAddNamedLoop(name, &position)) return;
    NamedLoop* loop = LoopAt(rh, position);
    // Clears a stop left by an earlier run, which would otherwise end this one after its first
    // pass.
    loop->flags = static_cast<uint16_t>(loop->flags & ~kNamedLoopStop);
    loop->index = 0;
    const char16_t* savedName = rh->currentLoopName;
    const uint8_t savedRepeat = rh->repeatCount;
    const int32_t savedCounter = rh->loopCounter;
    const bool fast = FastPathAllowed(rh, position);
    // The general path evaluates the list of events with loop conditions, and CndOnLoop picks
    // those whose name matches. It is needed for computed names and OR branches.
    uint8_t* list = fast ? nullptr : SystemEventList(kTypeSystemObject, kConditionOnLoop);
    {
        // The loop's groups interrupt the event whose action started it.
        const SavedEventWalk saved(rh);
        // A negative count runs until the loop is stopped; a count of 0 runs no pass, and 3 runs
        // with indexes 0, 1 and 2. Since the stored index decides, ActSetLoopIndex can skip ahead:
        // index 3 set during the first of 5 passes leaves only the pass with index 4.
        while ((loop = LoopAt(rh, position)) && (count < 0 || loop->index < count)) {
            // Set again for each pass, because the entry may have moved along with the table.
            rh->currentLoopName = loop->name;
            rh->actionLoop = 0;
            if (fast)
                RunLoopGroups(rh, position);
            else if (list)
                EvaluateEventList(list, kSystemTrigger);
            // Looked up again because the pass may have grown the table. The stop mark is tested
            // only here, so the groups left in the current pass still run, and the index keeps the
            // value of the pass that stopped.
            loop = LoopAt(rh, position);
            if (!loop || (loop->flags & kNamedLoopStop)) break;
            loop->index += 1;
        }
    }
    // Restores the outer loop's name, so that the conditions and actions still to run belong to
    // the loop they were started in.
    rh->currentLoopName = savedName;
    rh->repeatCount = savedRepeat;
    rh->loopCounter = savedCounter;
    rh->actionLoop = 1;
}

// Only sets a mark, which ActStartLoop tests after the current pass. An unknown name does nothing
// and adds no entry.
void ActStopLoop(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || action.parameterCount() == 0) return;
    if (NamedLoop* loop = LoopAt(rh, FindLoop(rh, NameOfParameter(action.firstParameter()))))
        loop->flags |= kNamedLoopStop;
}

void ActSetLoopIndex(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter n, i;
    if (!rh || !ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &i)) return;
    // The position is kept instead of a pointer, as the index expression is evaluated before the
    // entry is used.
    const int32_t position = FindLoop(rh, NameOfParameter(n));
    const int32_t index = IntegerOfParameter(i);
    if (NamedLoop* loop = LoopAt(rh, position)) loop->index = index;
}

void ActSetRandomSeed(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || action.parameterCount() == 0) return;
    // Only the low 16 bits are kept: 65537 gives the same seed as 1.
    rh->randomSeed = static_cast<uint16_t>(IntegerOfParameter(action.firstParameter()));
}

void ActSetGlobalString(EventItem action) {
    EventParameter n, e;
    if (!ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &e)) return;
    const int32_t number = GlobalNumber(n, kParamGlobalStringExpression);
    const char16_t* text = EvaluateParameterString(e.at);
    SetGlobalString(CurrentApplication(), number, text);
}

// 27 to 38 but 31: the number (a constant, or computed from 1), then the
// constant of the second parameter's first token.
enum class ConstantOperation { kSet, kAdd, kSubtract };
template <bool kComputed, bool kDouble, ConstantOperation kOperation> void ActGlobalConstant(EventItem action) {
    EventParameter n, c;
    if (!ParameterAt(action, 0, &n) || !ParameterAt(action, 1, &c)) return;
    // The table row decides whether the number is computed, not the parameter's code as in
    // GlobalNumber.
    const int32_t number = kComputed ? IndexFromOne(IntegerOfParameter(n)) : (n.dataSize() >= 2 ? LoadLE16(n.data()) : -1);
    const ValueRecord constant = FirstConstant(c, kDouble);
    if (number < 0) return;
    ApplicationRecord* app = CurrentApplication();
    if (kOperation == ConstantOperation::kSet) return SetGlobalValue(app, number, &constant);
    ValueRecord* value = GetGlobalValue(app, number);
    if (kOperation == ConstantOperation::kAdd) {
        // FirstConstant was given the same kDouble, so the member read here is the one it filled.
        if (kDouble) AddDoubleToValue(value, constant.real); else AddIntegerToValue(value, constant.integer);
    } else {
        if (kDouble) SubtractDoubleFromValue(value, constant.real); else SubtractIntegerFromValue(value, constant.integer);
    }
}

// --- expressions ---

bool IsSeparatorToken(const uint8_t* at) { return LoadLE16(at) == 0 && S16(at + 2) == kTokenSeparator; }

// The first argument of the current token, evaluated one level up (integer
// 0 without an argument list); the token pointer is left on the list's
// closing token (the token itself without a list).
ValueRecord FirstArgument() {
    RunHeader* rh = CurrentRunHeader();
    ValueRecord v{};
    v.type = kValueInteger;
    if (!rh) return v;
    uint8_t* token = rh->expressionToken;
    uint8_t* first = token + ExpressionToken{token}.size();
    // Without arguments the token pointer stays where it was, as the caller of the expression
    // expects.
    if (!BeginsArguments(first)) return v;
    rh->expressionToken = first;
    CopyValue(&v, EvaluateExpression());
    // Further arguments are stepped over without being evaluated, so that the pointer still ends
    // on the closing token.
    const uint8_t* at = rh->expressionToken;
    while (IsSeparatorToken(at)) at = ExpressionEnd(at + kSeparatorTokenSize);
    rh->expressionToken = const_cast<uint8_t*>(at);
    return v;
}

void ExpGlobalValueN() {
    const ValueRecord v = FirstArgument();
    CopyValue(CurrentValue(), GetGlobalValue(CurrentApplication(), IndexFromOne(ValueToInt(&v))));
}

void ExpGlobalStringN() {
    const ValueRecord v = FirstArgument();
    SetString(CurrentValue(), GetGlobalString(CurrentApplication(), IndexFromOne(ValueToInt(&v))));
}

void ExpGlobalString() {
    const uint8_t* token = CurrentToken();
    // The size must cover the head, the 4 bytes before the number and its 2 bytes; a shorter token
    // gives -1.
    const int32_t number = ExpressionToken{const_cast<uint8_t*>(token)}.size() >= kTokenHeadSize + kGlobalNumberAt + 2
                               ? LoadLE16(token + kTokenHeadSize + kGlobalNumberAt)
                               : -1;
    SetString(CurrentValue(), GetGlobalString(CurrentApplication(), number));
}

// Looks the loop up by name and answers its index, or 0 when there is no such loop. Once a
// constant name has been found, the token is rewritten to hold the loop's position, which relies
// on entries keeping their positions in the table.
void ExpLoopIndex() {
    RunHeader* rh = CurrentRunHeader();
    // Taken before FirstArgument, which moves the current token pointer.
    uint8_t* own = CurrentToken();
    // A lone name of at least one unit lets the token rewrite itself.
    const ExpressionToken argument{own + ExpressionToken{own}.size()};
    // One unit and its terminator fill 4 bytes, exactly the room the 32-bit position needs. The
    // closing token must follow at once: a name that is part of a larger expression can change
    // between evaluations.
    const bool single = BeginsArguments(argument.at) && argument.type() == kTokenStringType &&
                        argument.number() == kTokenStringNumber && argument.size() >= kTokenHeadSize + 4 &&
                        LoadLE16(argument.next().at) == 0 && S16(argument.next().at + 2) == kTokenClose;
    const ValueRecord name = FirstArgument();
    // An argument that is not a string finds no loop.
    const int32_t position = rh && name.type == kValuePointer ? FindLoop(rh, GetValueString(&name)) : -1;
    const NamedLoop* loop = rh ? LoopAt(rh, position) : nullptr;
    SetInteger(CurrentValue(), loop ? loop->index : 0);
    // Nothing is rewritten until the loop exists, so an index read before the loop's first start
    // still finds it by name later. Token sizes stay the same, so walks over the expression are
    // not disturbed.
    if (loop && single) {
        StoreLE16(own + 2, static_cast<uint16_t>(kExpLoopIndexFast));
        StoreLE32(argument.data(), static_cast<uint32_t>(position));
        NoteProgramWritten();
    }
}

// Reads the position that ExpLoopIndex stored over the name. LoopAt checks it against the table,
// and a position outside gives 0.
void ExpLoopIndexFast() {
    RunHeader* rh = CurrentRunHeader();
    uint8_t* own = CurrentToken();
    const ExpressionToken argument{own + ExpressionToken{own}.size()};
    int32_t position = -1;
    if (BeginsArguments(argument.at) && argument.size() >= kTokenHeadSize + 4)
        position = static_cast<int32_t>(LoadLE32(argument.data()));
    const NamedLoop* loop = rh ? LoopAt(rh, position) : nullptr;
    SetInteger(CurrentValue(), loop ? loop->index : 0);
    // The argument is skipped, not evaluated: its text has been overwritten by the position.
    SkipOperandArguments();
}

} // namespace

void InstallSystemRoutines() {
    struct ConditionRow {
        int16_t number;
        ConditionRoutine routine;
    };
    static constexpr ConditionRow kConditions[] = {
        {-1, CndAlways},
        {-2, CndNever},
        {-3, CndCompareValues},
        {-5, CndRepeatTimes},
        {-6, CndOnce},
        {-7, CndOnceWhileTrue},
        {-8, CndCompareGlobalValue},
        {-9, CndNever},
        {-10, CndNever},
        {-11, CndNever},
        {-12, CndGroupActive},
        {-13, CndNever},
        {-20, CndCompareGlobalString},
        {-23, CndOnce},
        {-24, CndNever},
        {-25, CndNever},
        {-26, CndChance},
        {-27, CndNever},
        {-28, CndGlobalConstant<kCompareEqual, false>},
        {-29, CndGlobalConstant<kCompareDifferent, false>},
        {-30, CndGlobalConstant<kCompareLowerOrEqual, false>},
        {-31, CndGlobalConstant<kCompareLower, false>},
        {-32, CndGlobalConstant<kCompareGreaterOrEqual, false>},
        {-33, CndGlobalConstant<kCompareGreater, false>},
        {-34, CndGlobalConstant<kCompareEqual, true>},
        {-35, CndGlobalConstant<kCompareDifferent, true>},
        {-36, CndGlobalConstant<kCompareLowerOrEqual, true>},
        {-37, CndGlobalConstant<kCompareLower, true>},
        {-38, CndGlobalConstant<kCompareGreaterOrEqual, true>},
        {-39, CndGlobalConstant<kCompareGreater, true>},
        {-40, CndIsZero},
    };
    // Both of a condition's cells get the same routine, so these answer alike however they are
    // reached.
    for (const ConditionRow& r : kConditions) SetRoutine(kTypeSystemObject, r.number, r.routine, r.routine);
    // The loop condition is raised by its loop alone.
    SetRoutine(kTypeSystemObject, kConditionOnLoop, CndOnLoop, CndNever);

    using CO = ConstantOperation;
    struct ActionRow {
        int16_t number;
        ActionRoutine routine;
    };
    static constexpr ActionRow kActions[] = {
        {0, RoutineNothing},
        {1, RoutineNothing},
        {3, ActSetGlobalValue},
        {4, ActSubtractFromGlobal},
        {5, ActAddToGlobal},
        {6, ActActivateGroup},
        {7, ActDeactivateGroup},
        {14, ActStartLoop},
        {15, ActStopLoop},
        {16, ActSetLoopIndex},
        {17, ActSetRandomSeed},
        {19, ActSetGlobalString},
        {23, RoutineNothing},
        {24, RoutineNothing},
        {27, ActGlobalConstant<false, false, CO::kSet>},
        {28, ActGlobalConstant<true, false, CO::kSet>},
        {29, ActGlobalConstant<false, true, CO::kSet>},
        {30, ActGlobalConstant<true, true, CO::kSet>},
        {32, ActGlobalConstant<true, false, CO::kAdd>},
        {33, ActGlobalConstant<false, true, CO::kAdd>},
        {34, ActGlobalConstant<true, true, CO::kAdd>},
        {35, ActGlobalConstant<false, false, CO::kSubtract>},
        {36, ActGlobalConstant<true, false, CO::kSubtract>},
        {37, ActGlobalConstant<false, true, CO::kSubtract>},
        {38, ActGlobalConstant<true, true, CO::kSubtract>},
    };
    for (const ActionRow& r : kActions) SetRoutine(kTypeSystemObject, r.number, r.routine);

    SetRoutine(kTypeSystemObject, 2, ExpGlobalValueN);
    // Both forms must be installed: programs start with 46, and ExpLoopIndex turns tokens into
    // kExpLoopIndexFast as they run.
    SetRoutine(kTypeSystemObject, 46, ExpLoopIndex);
    SetRoutine(kTypeSystemObject, 49, ExpGlobalStringN);
    SetRoutine(kTypeSystemObject, 50, ExpGlobalString);
    SetRoutine(kTypeSystemObject, kExpLoopIndexFast, ExpLoopIndexFast);

    // What writes neither the program nor a cell: the fixed answers, the
    // global values' comparison and changes (their values live in the
    // application) and the empty action.
    for (ConditionRoutine r : {CndAlways, CndNever, CndCompareGlobalValue}) TrustRoutine(r);
    // Routines such as CndOnce, CndRepeatTimes and ActActivateGroup are absent because they write
    // flags into the program; one of the listed routines that began to do so would have to leave
    // these lists.
    for (ActionRoutine r : {RoutineNothing, ActSetGlobalValue, ActSubtractFromGlobal, ActAddToGlobal}) TrustRoutine(r);
}

} // namespace quillrun
