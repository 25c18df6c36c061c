#include "quillrun/events/action_objects.h"

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/current_run_header.h"
#include "quillrun/events/selection.h"

namespace quillrun {

namespace {

// The live object in a slot, or null (an empty slot ends a chain).
ObjectRecord* ObjectAt(RunHeader* rh, int32_t number) { return ObjectOfNumber(rh, number); }

// The last number of the info's selection chain: its last object, or the
// empty slot that ends it (where the walk meets it and ends with no object);
// -1 when the selection is empty.
__attribute__((noinline)) int32_t SelectionTail(RunHeader* rh, const ObjectInfoRecord& info) {
    int32_t last = -1;
    int32_t guard = rh->objectCapacity;
    for (int32_t n = info.selectionHead; n >= 0 && guard-- > 0;) {
        last = n;
        const ObjectRecord* o = ObjectAt(rh, n);
        if (!o) break;
        n = o->header.selectionLink;
    }
    return last;
}

// Where the walks along the info's selection end in this run of the actions:
// its last object when the run first walked it. The objects that the actions
// then add (a created object, a shot) join the selection for the actions
// that start walking it later, not for the walks under way, which would
// otherwise go on over what they make themselves.
inline __attribute__((always_inline)) int32_t WalkEnd(RunHeader* rh, ObjectInfoRecord& info) {
    if (info.walkEndStamp != rh->actionCounter) {
        info.walkEndStamp = rh->actionCounter;
        info.walkEnd = SelectionTail(rh, info);
    }
    return info.walkEnd;
}

// The next object of the chain the iterator follows after the object of the
// number, -1 at its end.
inline __attribute__((always_inline)) int32_t FollowingOf(RunHeader* rh, ObjectInfoRecord& info, int32_t number,
                                                          const ObjectRecord* o) {
    if (info.iterator == kIterateSelection && number == WalkEnd(rh, info)) return -1;
    const int16_t link = info.iterator == kIterateSelection ? o->header.selectionLink : o->header.olderLink;
    return link < 0 ? -1 : link;
}
inline __attribute__((always_inline)) int32_t Following(RunHeader* rh, ObjectInfoRecord& info, int32_t number) {
    const ObjectRecord* o = ObjectAt(rh, number);
    return o ? FollowingOf(rh, info, number, o) : -1;
}

int32_t FirstLive(const ObjectInfoRecord& info) { return info.firstInstance < 0 ? -1 : info.firstInstance; }

bool SelectionCurrent(const RunHeader* rh, const ObjectInfoRecord& info) { return SelectionIsCurrent(rh, info); }

void NoteMore(RunHeader* rh, EventItem item, int32_t more) {
    if (!more) return;
    item.setFlags(item.flags() | kItemRepeat);
    rh->repeatCount = static_cast<uint8_t>(rh->repeatCount + 1);
}

// --- a qualifier's objects: a position is a member and an object of it ---

struct Place {
    int32_t member = -1;
    int32_t object = -1;
};

// Whether the member gives objects to an iteration of the kind: its current,
// non-empty selection (along the selections) or its live objects.
int32_t MemberStart(RunHeader* rh, const QualifierRecord& q, int32_t member, uint8_t kind) {
    ObjectInfoRecord* info = MemberInfo(rh, q.members + member);
    if (!info) return -1;
    if (kind == kIterateSelection) return SelectionCurrent(rh, *info) && info->selectionHead >= 0 ? info->selectionHead : -1;
    return FirstLive(*info);
}

// The first place from the member on, or none.
Place FirstPlace(RunHeader* rh, const QualifierRecord& q, int32_t member, uint8_t kind) {
    for (int32_t m = member; m >= 0 && q.members[m].objectInfo >= 0; ++m) {
        const int32_t n = MemberStart(rh, q, m, kind);
        if (n >= 0 && ObjectAt(rh, n)) return {m, n};
    }
    return {};
}

// An empty slot met in a chain.
constexpr int32_t kBrokenChain = -2;

// The place after one: along the member's chain (a selection to where the
// walk ends, WalkEnd), then the next members; an empty slot in the chain:
// kBrokenChain.
Place NextPlace(RunHeader* rh, const QualifierRecord& q, Place at, uint8_t kind) {
    if (at.member < 0) return {};
    if (const ObjectRecord* o = ObjectAt(rh, at.object)) {
        ObjectInfoRecord* info = kind == kIterateSelection ? MemberInfo(rh, q.members + at.member) : nullptr;
        const bool last = info && at.object == WalkEnd(rh, *info);
        const int16_t link = kind == kIterateSelection ? o->header.selectionLink : o->header.olderLink;
        if (!last && link >= 0) return ObjectAt(rh, link) ? Place{at.member, link} : Place{kBrokenChain, -1};
    }
    return FirstPlace(rh, q, at.member + 1, kind);
}

} // namespace

ObjectRecord* FirstActionObjectOfType(int16_t list, int32_t* more) {
    RunHeader* rh = EngineRunHeader();
    if (more) *more = 0;
    ObjectInfoRecord* info = ObjectInfoOfList(rh, list);
    if (!info) return nullptr;
    // A list that a strict use found empty still gives an expression (lenient)
    // its objects: the iteration starts again in the lenient mode.
    const bool restart = info->actionStamp == rh->actionCounter && info->iterator == kIterateNone && !rh->strictSelection;
    if (info->actionStamp == rh->actionCounter && !restart) {
        if (info->loopStamp != rh->loopCounter) {
            info->loopStamp = rh->loopCounter;
            switch (info->iterator) {
            case kIterateSelection:
            case kIterateAllObjects: {
                const int32_t next = info->nextObject;
                ObjectRecord* o = next >= 0 ? ObjectAt(rh, next) : nullptr;
                if (next >= 0 && !o) {
                    // An empty slot in the chain ends the iteration.
                    info->iterator = kIterateNone;
                    info->currentObject = -1;
                    info->moreObjects = 0;
                } else if (o) {
                    // The common step: on to the next object, read once.
                    info->currentObject = static_cast<int16_t>(next);
                    info->nextObject = static_cast<int16_t>(FollowingOf(rh, *info, next, o));
                    info->moreObjects = info->nextObject >= 0 ? 1 : 0;
                    if (more) *more = info->moreObjects;
                    return o;
                } else {
                    info->currentObject = info->iterator == kIterateSelection ? info->selectionHead : FirstLive(*info);
                    info->moreObjects = 0;
                    info->nextObject = Following(rh, *info, info->currentObject);
                    break;
                }
                info->nextObject = Following(rh, *info, info->currentObject);
                info->moreObjects = info->nextObject >= 0 ? 1 : 0;
                break;
            }
            case kIterateSameObject: break;
            default: info->currentObject = -1; break;
            }
        }
        if (more) *more = info->moreObjects;
        return ObjectAt(rh, info->currentObject);
    }
    info->actionStamp = rh->actionCounter;
    info->loopStamp = rh->loopCounter;
    if (SelectionCurrent(rh, *info) && info->selectionHead >= 0) {
        info->iterator = kIterateSelection;
        info->currentObject = info->selectionHead;
    } else if (rh->strictSelection && SelectionCurrent(rh, *info)) {
        info->iterator = kIterateNone;
        info->currentObject = -1;
        info->moreObjects = 0;
        return nullptr;
    } else {
        info->iterator = kIterateAllObjects;
        info->currentObject = FirstLive(*info);
    }
    if (!ObjectAt(rh, info->currentObject)) {
        info->iterator = kIterateNone;
        info->currentObject = -1;
        info->moreObjects = 0;
        return nullptr;
    }
    info->nextObject = Following(rh, *info, info->currentObject);
    if (info->nextObject < 0) info->iterator = kIterateSameObject;
    info->moreObjects = info->nextObject >= 0 ? 1 : 0;
    if (more) *more = info->moreObjects;
    return ObjectAt(rh, info->currentObject);
}

ObjectRecord* FirstActionObjectOfQualifier(int16_t list, int32_t* more) {
    RunHeader* rh = EngineRunHeader();
    if (more) *more = 0;
    QualifierRecord* q = QualifierOfList(rh, list);
    if (!q || !q->members) return nullptr;
    const bool restart = q->actionStamp == rh->actionCounter && q->iterator == kIterateNone && !rh->strictSelection;
    if (q->actionStamp == rh->actionCounter && !restart) {
        if (q->loopStamp != rh->loopCounter) {
            q->loopStamp = rh->loopCounter;
            const uint8_t kind = q->iterator;
            if (kind == kIterateSelection || kind == kIterateAllObjects) {
                Place at = NextPlace(rh, *q, {q->memberPosition, q->currentObject}, kind);
                if (at.member == kBrokenChain) {
                    q->iterator = kIterateNone;
                    q->currentObject = q->nextObject = -1;
                    q->moreObjects = 0;
                    if (more) *more = 0;
                    return nullptr;
                }
                // Exhausted: back to the first object.
                const bool wrapped = at.member < 0;
                if (wrapped) at = FirstPlace(rh, *q, 0, kind);
                q->memberPosition = at.member;
                q->currentObject = static_cast<int16_t>(at.object);
                const Place next = NextPlace(rh, *q, at, kind);
                q->nextObject = static_cast<int16_t>(next.object);
                q->moreObjects = !wrapped && next.member != -1 ? 1 : 0;
            } else if (kind != kIterateSameObject) {
                q->currentObject = -1;
            }
        }
        if (more) *more = q->moreObjects;
        return ObjectAt(rh, q->currentObject);
    }
    q->actionStamp = rh->actionCounter;
    q->loopStamp = rh->loopCounter;
    q->memberPosition = 0;
    q->touched = 0;
    for (const QualifierMember* m = q->members; m->objectInfo >= 0; ++m)
        if (ObjectInfoRecord* info = MemberInfo(rh, m); info && SelectionCurrent(rh, *info)) q->touched = 1;
    uint8_t kind = kIterateSelection;
    Place at = FirstPlace(rh, *q, 0, kind);
    if (at.member < 0) {
        kind = kIterateAllObjects;
        if (!(rh->strictSelection && q->touched)) at = FirstPlace(rh, *q, 0, kind);
    }
    if (at.member < 0) {
        q->iterator = kIterateNone;
        q->currentObject = q->nextObject = -1;
        q->moreObjects = 0;
        return nullptr;
    }
    q->memberPosition = at.member;
    q->currentObject = static_cast<int16_t>(at.object);
    const Place next = NextPlace(rh, *q, at, kind);
    q->nextObject = static_cast<int16_t>(next.object);
    q->moreObjects = next.member != -1 ? 1 : 0;
    q->iterator = q->moreObjects ? kind : static_cast<uint8_t>(kIterateSameObject);
    if (more) *more = q->moreObjects;
    return ObjectAt(rh, q->currentObject);
}

ObjectRecord* ActionObject(EventItem action) {
    RunHeader* rh = EngineRunHeader();
    if (!rh) return nullptr;
    rh->strictSelection = 1;
    int32_t more = 0;
    ObjectRecord* object = FirstActionObject(action.objectList(), &more);
    if (!object) {
        action.setFlags(action.flags() | kItemNoObject);
        return nullptr;
    }
    action.setFlags(action.flags() & static_cast<uint8_t>(~kItemNoObject));
    NoteMore(rh, action, more);
    return object;
}

ObjectRecord* GetParameterObject(EventParameter parameter, EventItem action) {
    RunHeader* rh = EngineRunHeader();
    if (!rh) return nullptr;
    rh->strictSelection = 1;
    int32_t more = 0;
    ObjectRecord* object = FirstActionObject(static_cast<int16_t>(LoadLE16(parameter.data())), &more);
    if (!object) {
        action.setFlags(action.flags() | kItemNoObject);
        return nullptr;
    }
    NoteMore(rh, action, more);
    return object;
}

ObjectRecord* FindExpressionObject(RunHeader* rh, const uint8_t* token) {
    if (!rh) return nullptr;
    const int16_t list = static_cast<int16_t>(LoadLE16(token + kTokenHeadSize + 2));
    if (rh->actionLoop) {
        rh->strictSelection = 0;
        return FirstActionObject(list, nullptr);
    }
    // A condition testing its objects one by one: the one being tested.
    if (ObjectRecord* tested = rh->testedObject) {
        const ObjectInfoRecord* own = tested->header.objectInfo;
        if (own && ObjectInfoOfList(rh, list) == own) return tested;
        if (QualifierRecord* q = QualifierOfList(rh, list); own && q && q->members)
            for (const QualifierMember* m = q->members; m->objectInfo >= 0; ++m)
                if (MemberInfo(rh, m) == own) return tested;
    }
    if (QualifierRecord* q = QualifierOfList(rh, list)) {
        if (!q->members) return nullptr;
        Place at = FirstPlace(rh, *q, 0, kIterateSelection);
        if (at.member < 0) at = FirstPlace(rh, *q, 0, kIterateAllObjects);
        return ObjectAt(rh, at.object);
    }
    ObjectInfoRecord* info = ObjectInfoOfList(rh, list);
    if (!info) return nullptr;
    if (SelectionCurrent(rh, *info) && info->selectionHead >= 0) return ObjectAt(rh, info->selectionHead);
    return ObjectAt(rh, FirstLive(*info));
}

} // namespace quillrun
