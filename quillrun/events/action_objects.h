// The objects that actions and expressions work on: each action takes, in
// each repeat pass of its group's actions, the next object of its object-info
// list (the event's selection when the event's conditions made one, else all
// the list's live objects, newest first); a list that runs out wraps to its
// first object. A qualifier list (bit 15 of a list index) goes over its
// members in member order: along the selections of the members whose
// selection the event made and did not empty, else along their live objects.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/events/current_run_header.h"
#include "quillrun/events/selection.h"

namespace quillrun {

// Item flags that action routines write.
inline constexpr uint8_t kItemRepeat = 0x01;      // run again for the next object
inline constexpr uint8_t kItemHeldBack = 0x08;    // not run in a repeated start-of-frame evaluation
inline constexpr uint8_t kItemNoObject = 0x10;    // found no object the last time it ran

// The object the current action handles in this repetition for the list,
// null when none; *more is 1 when further objects follow.
ObjectRecord* FirstActionObjectOfType(int16_t list, int32_t* more);
// The same for a qualifier list; null when none.
ObjectRecord* FirstActionObjectOfQualifier(int16_t list, int32_t* more);
// Either of the two, by the list index.
inline ObjectRecord* FirstActionObject(int16_t list, int32_t* more) {
    if (list != -1 && (static_cast<uint16_t>(list) & kQualifierListBit)) return FirstActionObjectOfQualifier(list, more);
    return FirstActionObjectOfType(list, more);
}
// The action prologue of object actions (strict selection): the item's first
// object, its no-object flag set and null when none; with more objects its
// repeat flag set and the run header's repeat count raised.
ObjectRecord* ActionObject(EventItem action);
// The object of an object parameter (code 1) of an action, as the prologue.
ObjectRecord* GetParameterObject(EventParameter parameter, EventItem action);
// The common step of a type list's iteration that this run of the actions
// has placed, at the first use of a new repeat pass: on to the next object of
// its chain, exactly as FirstActionObjectOfType takes it. Null, with nothing
// changed, when the step is any other (FirstActionObjectOfType then takes it):
// the iteration not placed in this run or already stepped in this pass, not
// along a chain, its next object missing, or the selection's walk end not yet
// taken in this run.
inline ObjectRecord* StepActionIteration(RunHeader* rh, ObjectInfoRecord* info) {
    if (info->actionStamp != rh->actionCounter || info->loopStamp == rh->loopCounter) return nullptr;
    const uint8_t kind = info->iterator;
    if (kind != kIterateSelection && kind != kIterateAllObjects) return nullptr;
    const int32_t next = info->nextObject;
    ObjectRecord* o = ObjectOfNumber(rh, next);
    if (!o) return nullptr;
    int32_t following;
    if (kind == kIterateSelection) {
        if (info->walkEndStamp != rh->actionCounter) return nullptr;
        following = next == info->walkEnd ? -1 : o->header.selectionLink;
    } else {
        following = o->header.olderLink;
    }
    info->loopStamp = rh->loopCounter;
    info->currentObject = static_cast<int16_t>(next);
    info->nextObject = static_cast<int16_t>(following < 0 ? -1 : following);
    info->moreObjects = info->nextObject >= 0 ? 1 : 0;
    return o;
}

// The object an object token of an expression refers to: inside an action
// loop the action's object for its list (lenient selection); while a
// condition tests an object (RunHeader::testedObject), that object for its
// own list; else the list's first selected object or first live object; null
// when none.
ObjectRecord* FindExpressionObject(RunHeader* rh, const uint8_t* token);
// The same, in line for the common cases: an action loop whose pass has
// already placed the list's iteration, and the object info of a type list
// outside an action loop.
// The same with the run header and the token's list already read.
inline ObjectRecord* ExpressionObjectOfList(RunHeader* rh, int16_t list, const uint8_t* token) {
    if (!rh) return nullptr;
    ObjectInfoRecord* info = ObjectInfoOfList(rh, list);
    if (!info) return FindExpressionObject(rh, token);
    if (rh->actionLoop) {
        rh->strictSelection = 0;
        if (info->actionStamp != rh->actionCounter || info->loopStamp != rh->loopCounter || info->iterator == kIterateNone) {
            if (singleWalks)
                if (ObjectRecord* o = StepActionIteration(rh, info)) return o;
            return FirstActionObjectOfType(list, nullptr);
        }
        return ObjectOfNumber(rh, info->currentObject);
    }
    if (ObjectRecord* tested = rh->testedObject; tested && tested->header.objectInfo == info) return tested;
    return ObjectOfNumber(rh, SelectionIsCurrent(rh, *info) && info->selectionHead >= 0 ? info->selectionHead : info->firstInstance);
}
inline ObjectRecord* GetExpressionObject(const uint8_t* token) {
    return ExpressionObjectOfList(EngineRunHeader(), static_cast<int16_t>(LoadLE16(token + kTokenHeadSize + 2)), token);
}

} // namespace quillrun
