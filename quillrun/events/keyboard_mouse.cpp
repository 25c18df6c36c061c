/*
 * Answers the actions, expressions and conditions of type -6 out of the current run header, which
 * holds the mouse position, the cursor count, the wheel and the click.
 * InstallKeyboardMouseRoutines enters them in the routine tables, the conditions as a pair of
 * forms. A click's trigger form reads currentValue and currentParameter, set for the event being
 * raised, while its polled form reads lastClick. Tests on objects can also change the object
 * selection, and without a run header the routines do nothing or answer as for no input.
 */
#include "quillrun/events/keyboard_mouse.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/window_input.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/routines.h"
#include "quillrun/events/selection.h"
#include "quillrun/events/values.h"
#include "quillrun/events/window_events.h"

namespace quillrun {

namespace {

constexpr uint8_t kNegated = 0x01;
constexpr size_t kWordA = 8;
// The objects drawn with a sprite, for the mouse-over test.
constexpr uint16_t kOverSpriteFlags = kObject2HasSprite | kObject2TextHidden;

bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }

// The s16 at word `k` of the parameter's data; 0 past its end.
int16_t Word(const EventParameter& p, size_t k) {
    // k counts 16-bit words, so word 3 needs 2 * 3 + 2 = 8 bytes of data.
    return p.dataSize() >= 2 * k + 2 ? static_cast<int16_t>(LoadLE16(p.data() + 2 * k)) : 0;
}

// The item's parameter n (from 0); false when it has fewer.

int32_t Button(const EventItem& item) {
    EventParameter p;
    return ParameterOf(item, 0, &p) ? Word(p, 0) : -1;
}

// Whether the mouse lies in the zone of the parameter: left <= x < right,
// top <= y < bottom, in frame coordinates.
bool MouseInZone(const RunHeader* rh, const EventParameter& zone) {
    const int32_t x = rh->mouse.x, y = rh->mouse.y;
    // The right and bottom edges are outside: with left 10 and right 20, x = 19 is in and x = 20
    // is not.
    return Word(zone, 0) <= x && x < Word(zone, 2) && Word(zone, 1) <= y && y < Word(zone, 3);
}

bool Contains(ObjectRecord* const* objects, int32_t n, const ObjectRecord* o) {
    return std::find(objects, objects + n, o) != objects + n;
}

} // namespace

// --- the pointer ---

void ActHideCursor(EventItem) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || rh->mouseEventsOff || rh->cursorCount < 0) return;
    HideCursorAlways();
}

void ActShowCursor(EventItem) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || rh->mouseEventsOff || rh->cursorCount >= 0) return;
    ShowCursorAlways();
}

bool CndPointerVisible(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return (rh && rh->cursorCount >= 0) != Negated(condition);
}

// --- the mouse's place and the wheel ---

void ExpMouseX() {
    const RunHeader* rh = CurrentRunHeader();
    // Reads 0 while mouse events are off; the zone and object tests below use the stored position
    // regardless.
    SetInteger(CurrentValue(), rh && !rh->mouseEventsOff ? rh->mouse.x : 0);
}

void ExpMouseY() {
    const RunHeader* rh = CurrentRunHeader();
    SetInteger(CurrentValue(), rh && !rh->mouseEventsOff ? rh->mouse.y : 0);
}

void ExpWheelDelta() {
    const RunHeader* rh = CurrentRunHeader();
    SetInteger(CurrentValue(), rh ? rh->wheelDelta : 0);
}

bool CndMouseInZone(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    EventParameter zone;
    const bool in = rh && ParameterOf(condition, 0, &zone) && MouseInZone(rh, zone);
    return in != Negated(condition);
}

bool CndWheelUpPolled(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    // An upward move stored at tick 41 answers true at tick 42 only, however often it is tested
    // there.
    return rh && rh->wheelTick + 1 == rh->tickCounter && rh->wheelDelta > 0;
}

bool CndWheelDownPolled(EventItem, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return rh && rh->wheelTick + 1 == rh->tickCounter && rh->wheelDelta < 0;
}

namespace {
bool Raised(EventItem, ObjectRecord*) { return true; }
bool NotPolled(EventItem, ObjectRecord*) { return false; }
} // namespace

// --- keys ---

bool CndKeyPressed(EventItem condition, ObjectRecord*) {
    const bool negated = Negated(condition);
    RunHeader* rh = CurrentRunHeader();
    EventParameter key;
    // A key that is up leaves word A alone, so the stored tick ages and the next press counts as
    // new.
    if (!rh || !ParameterOf(condition, 0, &key) || !RunKeyDown(Word(key, 0))) return negated;
    // With no group there is nowhere to keep a tick: each test that finds the key down counts as a
    // press.
    if (!rh->currentGroup) return !negated;
    uint8_t* wordA = rh->currentGroup + kWordA;
    // The old tick must be read before the store below. First found down at tick 10, the key
    // answers true; at tick 11 the word holds 10, so the key is held; up at 12 and 13 and down at
    // 14, it finds 11 and answers true again.
    const int32_t last = static_cast<int32_t>(LoadLE32(wordA));
    const int32_t t = rh->tickCounter;
    StoreLE32(wordA, static_cast<uint32_t>(t));
    // Found down in this tick or the one before: the key was already down.
    return (last == t || last == t - 1) ? negated : !negated;
}

// --- objects under the mouse ---

bool MouseOverObjects(int16_t list, bool negated) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return negated;
    ObjectRecord* first = FirstSelectedObject(list, nullptr);
    if (!first) return negated;
    // One slot more than the list's capacity keeps the size above zero for a list of capacity 0.
    const int32_t capacity = rh->objectCapacity + 1;
    auto** under = static_cast<ObjectRecord**>(EngineAlloc(static_cast<size_t>(capacity) * sizeof(ObjectRecord*)));
    if (!under) return negated;
    const int32_t x = rh->mouse.x - rh->scrollX, y = rh->mouse.y - rh->scrollY;
    int32_t n = SpriteObjectsAtPoint(rh, x, y, under, capacity);
    for (int32_t i = 0; rh->objectList && i < rh->objectCapacity && n < capacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (o && o->header.creationId && SpritelessObjectAt(o, x, y, kOverSpriteFlags)) under[n++] = o;
    }
    // Stands when nothing is under the mouse; even the test that is not negated then leaves the
    // selection as it is.
    bool result = negated;
    if (n > 0 && !negated) {
        result = false;
        // Continues the walk begun by FirstSelectedObject above, so no other walk over a selection
        // may start in between. A removal drops the object the walk stands on.
        for (ObjectRecord* o = first; o; o = NextSelectedObject()) {
            if (Contains(under, n, o))
                result = true;
            else
                RemoveCurrentSelectedObject();
        }
    } else if (n > 0) {
        result = true;
        for (ObjectRecord* o = first; o && result; o = NextSelectedObject())
            if (Contains(under, n, o)) result = false;
    }
    std::free(under);
    return result;
}

bool CndMouseOverObject(EventItem condition, ObjectRecord*) {
    EventParameter object;
    if (!ParameterOf(condition, 0, &object)) return Negated(condition);
    return MouseOverObjects(Word(object, 0), Negated(condition));
}

// --- clicks ---

bool CndClick(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return rh && rh->currentValue == Button(condition);
}

bool CndClickPolled(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    return rh && rh->lastClick == Button(condition);
}

bool CndClickInZone(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    EventParameter zone;
    return rh && rh->currentValue == Button(condition) && ParameterOf(condition, 1, &zone) && MouseInZone(rh, zone);
}

bool CndClickInZonePolled(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    EventParameter zone;
    return rh && rh->lastClick == Button(condition) && ParameterOf(condition, 1, &zone) && MouseInZone(rh, zone);
}

bool CndClickOnObject(EventItem condition, ObjectRecord*) {
    RunHeader* rh = CurrentRunHeader();
    EventParameter object;
    if (!rh || rh->currentValue != Button(condition) || !ParameterOf(condition, 1, &object)) return false;
    ObjectRecord* clicked = rh->clickedObject;
    // The clicked object may be gone by the time the condition runs, so it is checked before it is
    // selected.
    if (!clicked || !IsLiveObject(rh, clicked)) return false;
    const int16_t list = Word(object, 0);
    const intptr_t info = rh->currentParameter;
    if (QualifierRecord* q = QualifierOfList(rh, list)) {
        bool member = false;
        // The member list ends at a negative objectInfo; the click counts when one member's index
        // equals the event's second parameter.
        for (const QualifierMember* m = q->members; m && m->objectInfo >= 0 && !member; ++m) member = m->index == info;
        if (!member) return false;
        // Cleared only once membership is certain, so a click on a non-member leaves the
        // selections alone.
        ClearQualifierSelections(list);
    } else if (list < 0 || list != info) {
        return false;
    }
    AddObjectToSelection(clicked);
    return true;
}

bool CndClickOnObjectPolled(EventItem condition, ObjectRecord*) {
    const RunHeader* rh = CurrentRunHeader();
    EventParameter object;
    if (!rh || rh->lastClick != Button(condition) || !ParameterOf(condition, 1, &object)) return false;
    // Tests what lies under the mouse now and narrows the selection to it, where the trigger form
    // selects the clicked object.
    return MouseOverObjects(Word(object, 0), false);
}

void InstallKeyboardMouseRoutines() {
    constexpr int16_t kType = -6;
    // The routine's signature picks the table, so action 0 and expression 0 do not collide.
    SetRoutine(kType, 0, ActHideCursor);
    SetRoutine(kType, 1, ActShowCursor);
    SetRoutine(kType, 0, ExpMouseX);
    SetRoutine(kType, 1, ExpMouseY);
    SetRoutine(kType, 2, ExpWheelDelta);
    SetRoutine(kType, -1, CndKeyPressed, CndKeyPressed);
    SetRoutine(kType, -3, CndMouseInZone, CndMouseInZone);
    SetRoutine(kType, -4, CndMouseOverObject, CndMouseOverObject);
    SetRoutine(kType, -5, CndClick, CndClickPolled);
    SetRoutine(kType, -6, CndClickInZone, CndClickInZonePolled);
    SetRoutine(kType, -7, CndClickOnObject, CndClickOnObjectPolled);
    // Condition -9 holds only when raised: its polled form is always false.
    SetRoutine(kType, -9, Raised, NotPolled);
    SetRoutine(kType, -10, CndPointerVisible, CndPointerVisible);
    SetRoutine(kType, -11, Raised, CndWheelUpPolled);
    SetRoutine(kType, -12, Raised, CndWheelDownPolled);
}

} // namespace quillrun
