/*
 * Evaluates timer conditions, sets the timer, schedules named events and answers timer expressions
 * from the clock, tick and idle values in the run header. Several conditions keep state inside the
 * event program, as an item flag or a parameter word, so evaluating them changes what they answer
 * next. Scheduled events form a list headed in the run header: actions append, and
 * RunTimedEvents() raises the due ones, then frees the finished. The running event's name and
 * index are published in the header only while it is raised. Due times lie on frameClock, so
 * setting the timer shifts when pending events run.
 */
#include "quillrun/events/timer_routines.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "platform/base/time.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int16_t kParamExpression = 22;
constexpr int16_t kConditionTimerEquals = -3;
constexpr int16_t kConditionOnTimedEvent = -6;
constexpr uint8_t kItemFired = 0x02;
constexpr uint32_t kListEnd = 0xFFFFFFFF;
constexpr size_t kPairSize = 8;

// The parameter's 32-bit data word at `offset`, null when the record is too short.
uint8_t* DataWord(const EventParameter& p, size_t offset = 0) {
    // The size counts the head too: a word at offset 4 needs the head plus 8 bytes.
    return p.size() >= kParameterHeadSize + offset + 4 ? p.data() + offset : nullptr;
}

// A time or count: the expression of a code-22 parameter, else the constant.
int32_t ParameterInt(const EventParameter& p) {
    if (p.code() == kParamExpression) return ValueToInt(EvaluateParameterValue(p.at));
    // A record too short for the constant reads as 0.
    const uint8_t* word = DataWord(p);
    return word ? static_cast<int32_t>(LoadLE32(word)) : 0;
}

// The parameter after the first, null when the item has only one.
bool SecondParameter(const EventItem& item, EventParameter* out) {
    // On failure the output parameter is left untouched.
    if (item.parameterCount() < 2) return false;
    *out = item.firstParameter().next();
    return true;
}

// The frame timer as the conditions and expressions read it: a signed 32-bit
// number of milliseconds (a timer set below 0 reads below 0).
int32_t Timer(const RunHeader* rh) { return static_cast<int32_t>(rh->frameClock); }

char16_t* CopyName(const char16_t* name) {
    size_t n = 0;
    while (name[n]) ++n;
    // The count leaves out the terminator, so n + 1 units are allocated and copied. The caller
    // owns the copy and must handle null.
    auto* copy = static_cast<char16_t*>(EngineAlloc((n + 1) * sizeof(char16_t)));
    if (copy) std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
    return copy;
}

void FreeNode(TimedEvent* node) {
    std::free(node->name);
    std::free(node);
}

// The clock has reached the time (signed difference, across the wrap).
bool Reached(uint32_t clock, uint32_t time) { return plat::MsDiff(clock, time) >= 0; }

void RaiseTimedEvent(RunHeader* rh, TimedEvent* node) {
    // These fields lend out the node's own name, so the node must outlive the raise;
    // RunTimedEvents() frees nodes only after its raising loop.
    rh->timedEventName = node->name;
    rh->timedEventIndex = node->index;
    rh->currentValue = reinterpret_cast<intptr_t>(node->name);
    rh->currentParameter = node->index;
    // The type goes in the low 16 bits and the condition number in the high 16, where -6 becomes
    // 0xFFFA. The uint16_t casts keep a negative type from filling the upper half.
    RaiseSystemEvent(static_cast<uint16_t>(kTypeTimer) |
                     static_cast<uint32_t>(static_cast<uint16_t>(kConditionOnTimedEvent)) << 16);
    // With the name cleared, CndOnTimedEvent() answers false outside a raise.
    rh->timedEventName = nullptr;
    rh->timedEventIndex = 0;
}

} // namespace

bool SameNameNoCase(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (;; ++a, ++b) {
        if (std::towupper(*a) != std::towupper(*b)) return false;
        // Both units matched, so a zero here means both names end together.
        if (!*a) return true;
    }
}

// --- conditions ---

bool CndTimerGreater(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || condition.parameterCount() == 0) return false;
    // The opposite of CndTimerLowerEqual() for the same time, except that both answer false
    // without a parameter.
    return Timer(rh) > ParameterInt(condition.firstParameter());
}

bool CndTimerLowerEqual(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || condition.parameterCount() == 0) return false;
    return Timer(rh) <= ParameterInt(condition.firstParameter());
}

bool CndTimerEquals(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    // The flag makes this fire once; ActSetTimer() clears it when the timer is set below the time.
    if (!rh || condition.parameterCount() == 0 || (condition.flags() & kItemFired)) return false;
    const uint8_t* word = DataWord(condition.firstParameter());
    // Compares with "at least", so a tick that jumps from 990 to 1006 still meets a time of 1000.
    // The time is read as a constant, never as an expression.
    if (!word || Timer(rh) < static_cast<int32_t>(LoadLE32(word))) return false;
    condition.setFlags(condition.flags() | kItemFired);
    return true;
}

// Answers false and leaves the fired flag alone, so only CndTimerEquals() can use up the event.
bool CndTimerEqualsPolled(EventItem, ObjectRecord*) { return false; }

bool CndEveryTimer(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || condition.parameterCount() == 0) return false;
    const EventParameter p = condition.firstParameter();
    uint8_t* interval = DataWord(p, 0);
    uint8_t* countdown = DataWord(p, 4);
    if (!interval || !countdown) return false;
    // Wrapping 32-bit arithmetic: the countdown is the event program's word.
    uint32_t left = LoadLE32(countdown) - static_cast<uint32_t>(rh->tickDelta);
    const bool due = static_cast<int32_t>(left) <= 0;
    // Adding the interval to the overshoot keeps the rhythm: with 10 left, a tick of 16 and an
    // interval of 1000, the countdown goes to -6 and then 994. Only one interval is added per
    // evaluation.
    if (due) left += LoadLE32(interval);
    StoreLE32(countdown, left);
    return due;
}

bool CndInactive(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || condition.parameterCount() == 0) return false;
    return ParameterInt(condition.firstParameter()) < rh->idleTime;
}

bool CndOnTimedEvent(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    // The name is set only while RaiseTimedEvent() runs.
    if (!rh || !rh->timedEventName || condition.parameterCount() == 0) return false;
    const char16_t* name = rh->timedEventName;
    return SameNameNoCase(EvaluateParameterString(condition.firstParameter().at), name);
}

bool CndTimerReached(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter second{};
    if (!rh || !SecondParameter(condition, &second)) return false;
    uint8_t* stored = DataWord(second);
    if (!stored || Timer(rh) < ParameterInt(condition.firstParameter())) return false;
    // The word holds the tick counter of the last evaluation with the time reached, plus one.
    // Reached at counter 50, it stores 51; evaluated again at 51 it answers false and stores 52;
    // next evaluated at 60, it answers true again.
    const bool answer = static_cast<int32_t>(LoadLE32(stored)) != rh->tickCounter;
    StoreLE32(stored, static_cast<uint32_t>(rh->tickCounter) + 1u);
    return answer;
}

bool CndEveryTimer2(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter second{};
    if (!rh || !SecondParameter(condition, &second)) return false;
    uint8_t* stateWord = DataWord(second);
    if (!stateWord) return false;
    // The remaining time doubled above the armed bit, in wrapping arithmetic.
    const uint32_t state = LoadLE32(stateWord);
    // The first evaluation only arms the condition: an interval of 100 stores 201 and answers
    // false.
    if (!(state & 1u)) {
        StoreLE32(stateWord, static_cast<uint32_t>(ParameterInt(condition.firstParameter())) * 2u + 1u);
        return false;
    }
    const uint32_t a = (state & ~1u) - static_cast<uint32_t>(rh->tickDelta) * 2u;
    // Below 2 means no whole millisecond is left. With 10 left (21 stored) and a tick of 16, the
    // doubled rest is -12; an interval of 100 then stores 189, which is 94 left and armed. The
    // interval is evaluated anew each time it restarts.
    if (static_cast<int32_t>(a) < 2) {
        StoreLE32(stateWord, a + static_cast<uint32_t>(ParameterInt(condition.firstParameter())) * 2u + 1u);
        return true;
    }
    StoreLE32(stateWord, a + 1u);
    return false;
}

// --- actions ---

void ActSetTimer(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || action.parameterCount() == 0) return;
    const int32_t value = ParameterInt(action.firstParameter());
    // The clock moves by the difference: the tick reads the value, and the
    // next one its own time after it.
    rh->clockBase += rh->frameClock - static_cast<uint32_t>(value);
    // Base and clock keep the same sum: with 5000 on the clock and 2000 set, the base rises by
    // 3000 and the clock falls by 3000.
    rh->frameClock = static_cast<uint32_t>(value);
    // The timer-equals conditions fire again only for times after the new timer.
    auto* program = static_cast<uint8_t*>(rh->eventProgram);
    auto* pair = static_cast<uint8_t*>(rh->timerList);
    // Each pair is 8 bytes: its first word marks the end of the list, its second is the item's
    // offset in the event program.
    for (; program && pair && LoadLE32(pair) != kListEnd; pair += kPairSize) {
        const EventItem item{program + LoadLE32(pair + 4), true};
        if (item.type() != kTypeTimer || item.number() != kConditionTimerEquals || item.parameterCount() == 0) continue;
        const uint8_t* word = DataWord(item.firstParameter());
        uint8_t flags = static_cast<uint8_t>(item.flags() | kItemFired);
        // With the timer set to 2000, a condition for 3000 can fire again, while one for 2000 or
        // less counts as fired.
        if (word && static_cast<int64_t>(value) < static_cast<int32_t>(LoadLE32(word)))
            flags = static_cast<uint8_t>(flags & ~kItemFired);
        item.setFlags(flags);
    }
}

bool ScheduleTimedEvent(bool repeating, uint32_t due, uint32_t interval, int32_t count, const char16_t* name) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return false;
    auto* node = static_cast<TimedEvent*>(EngineAlloc(sizeof(TimedEvent)));
    if (!node) return false;
    std::memset(node, 0, sizeof *node);
    // The caller's string may be temporary, so the node keeps its own copy. If that fails, the
    // node is freed before it reaches the list.
    node->name = CopyName(name ? name : u"");
    if (!node->name) {
        std::free(node);
        return false;
    }
    node->repeating = repeating ? 1 : 0;
    node->due = due;
    node->interval = interval;
    node->remaining = count;
    // Appending at the end makes events that fall due in the same tick run in the order they were
    // scheduled.
    TimedEvent** link = &rh->timedEvents;
    while (*link) link = &(*link)->next;
    *link = node;
    return true;
}

void ActAddTimedEvent(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter name{};
    if (!rh || !SecondParameter(action, &name)) return;
    const int32_t delay = ParameterInt(action.firstParameter());
    // The delay counts from the present clock, and the sum may wrap; Reached() compares by signed
    // difference.
    ScheduleTimedEvent(false, rh->frameClock + static_cast<uint32_t>(delay), 0, 0, EvaluateParameterString(name.at));
}

void ActAddRepeatedTimedEvent(EventItem action) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || action.parameterCount() < 4) return;
    // The parameters come in the order delay, count, interval, name.
    EventParameter p = action.firstParameter();
    const int32_t delay = ParameterInt(p);
    p = p.next();
    const int32_t count = ParameterInt(p);
    p = p.next();
    const int32_t interval = ParameterInt(p);
    p = p.next();
    ScheduleTimedEvent(true, rh->frameClock + static_cast<uint32_t>(delay), static_cast<uint32_t>(interval), count,
                       EvaluateParameterString(p.at));
}

// --- expressions ---

namespace {
// The timer as the conditions read it; its parts keep its sign.
int32_t TimerNow() {
    const RunHeader* rh = CurrentRunHeader();
    return rh ? Timer(rh) : 0;
}
void Answer(int32_t v) {
    // The value was worked out before this call; the operand's arguments are passed over before it
    // is stored.
    SkipOperandArguments();
    SetInteger(CurrentValue(), v);
}
} // namespace

void ExpTimerValue() { Answer(TimerNow()); }
// 3725670 ms reads as 1 hour, 2 minutes, 5 seconds and 67 hundredths. Division rounds toward zero,
// so -1500 gives -1 second and -50 hundredths.
void ExpTimerHundredths() { Answer(TimerNow() / 10 % 100); }
void ExpTimerSeconds() { Answer(TimerNow() / 1000 % 60); }
void ExpTimerHours() { Answer(TimerNow() / 3600000); }
void ExpTimerMinutes() { Answer(TimerNow() / 60000 % 60); }
void ExpTimedEventIndex() {
    const RunHeader* rh = CurrentRunHeader();
    // A repeated event reads 0 on its first run, because the index rises only after the raise.
    Answer(rh && rh->timedEventName ? rh->timedEventIndex : 0);
}

// --- the timed events of a tick ---

void RunTimedEvents() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->timedEvents) return;
    // Events scheduled while these run are appended after the last one there
    // now, and wait for the next tick.
    TimedEvent* last = rh->timedEvents;
    while (last->next) last = last->next;
    for (TimedEvent* node = rh->timedEvents, *next = nullptr; node; node = next) {
        // Taken before the raise; stopping at the old last node leaves out anything its events
        // append.
        next = node == last ? nullptr : node->next;
        if (node->done || !Reached(rh->frameClock, node->due)) continue;
        if (!node->repeating) {
            // Marked before the raise, so the removal pass below frees the node in this same tick.
            node->done = 1;
            RaiseTimedEvent(rh, node);
            continue;
        }
        if (!node->started) {
            node->started = 1;
            // Repetitions count from the tick that first found the event due, not from the due
            // time itself.
            node->nextDue = rh->frameClock;
        }
        // An interval of 0 (or one that reads negative) runs once a tick.
        const bool oncePerTick = node->interval == 0 || static_cast<int32_t>(node->interval) < 0;
        // Makes up for missed intervals within one tick: with nextDue 110, an interval of 10 and
        // the clock at 135, it runs for 110, 120 and 130 and leaves 140.
        while (!node->done && Reached(rh->frameClock, node->nextDue)) {
            RaiseTimedEvent(rh, node);
            node->index += 1;
            // A count of 3 finishes after the third run. A count of 0 or less sets no limit.
            if (node->remaining > 0 && --node->remaining == 0) node->done = 1;
            node->nextDue += node->interval;
            // An interval of 0 leaves nextDue where it is, so an event without a limit would never
            // leave this loop.
            if (oncePerTick) break;
        }
    }
    // Holding the link rather than the node lets the first node be removed like any other.
    for (TimedEvent** link = &rh->timedEvents; *link;) {
        TimedEvent* node = *link;
        if (!node->done) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        FreeNode(node);
    }
}

void FreeTimedEvents(RunHeader* runHeader) {
    if (!runHeader) return;
    while (TimedEvent* node = runHeader->timedEvents) {
        // The head moves on before the node is freed, so the list never points at freed memory.
        runHeader->timedEvents = node->next;
        FreeNode(node);
    }
    runHeader->timedEventName = nullptr;
    runHeader->timedEventIndex = 0;
}

void InstallTimerRoutines() {
    SetRoutine(kTypeTimer, -1, CndTimerGreater, CndTimerGreater);
    SetRoutine(kTypeTimer, -2, CndTimerLowerEqual, CndTimerLowerEqual);
    // Condition -3 is the only one here with two different routines.
    SetRoutine(kTypeTimer, -3, CndTimerEquals, CndTimerEqualsPolled);
    SetRoutine(kTypeTimer, -4, CndEveryTimer, CndEveryTimer);
    SetRoutine(kTypeTimer, -5, CndInactive, CndInactive);
    SetRoutine(kTypeTimer, -6, CndOnTimedEvent, CndOnTimedEvent);
    SetRoutine(kTypeTimer, -7, CndTimerReached, CndTimerReached);
    SetRoutine(kTypeTimer, -8, CndEveryTimer2, CndEveryTimer2);
    // Actions and expressions share the numbers from 0; the routine's signature decides which kind
    // of cell is filled.
    SetRoutine(kTypeTimer, 0, ActSetTimer);
    SetRoutine(kTypeTimer, 1, ActAddTimedEvent);
    SetRoutine(kTypeTimer, 2, ActAddRepeatedTimedEvent);
    SetRoutine(kTypeTimer, 0, ExpTimerValue);
    SetRoutine(kTypeTimer, 1, ExpTimerHundredths);
    SetRoutine(kTypeTimer, 2, ExpTimerSeconds);
    SetRoutine(kTypeTimer, 3, ExpTimerHours);
    SetRoutine(kTypeTimer, 4, ExpTimerMinutes);
    SetRoutine(kTypeTimer, 5, ExpTimedEventIndex);
}

} // namespace quillrun
