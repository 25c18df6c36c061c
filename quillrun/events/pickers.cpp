#include "quillrun/events/pickers.h"

#include "quillrun/app/base/run_globals.h"
#include "quillrun/events/selection.h"

namespace quillrun {

namespace {

bool BeingDestroyed(const ObjectRecord* o) { return (o->header.flags2 & kObject2Disappearing) != 0; }

// Type 0 stands for every type.
bool OfType(const ObjectInfoRecord& info, int16_t type) { return type == 0 || info.type == type; }

// Follows a chain of object numbers by the link `next` gives: an empty slot
// ends it, and it never runs longer than the list holds objects. Visit
// answers false to stop.
template <typename Next, typename Visit> bool FollowChain(RunHeader* rh, int16_t head, Next&& next, Visit&& visit) {
    int32_t guard = rh->objectCapacity;
    for (int16_t n = head; n >= 0 && guard-- > 0;) {
        ObjectRecord* o = ObjectOfNumber(rh, n);
        if (!o) return true;
        n = next(o);
        if (!visit(o)) return false;
    }
    return true;
}

// The objects the event sees of an object info, in chain order: its
// selection when current, else its live objects (none after a failed
// filtered-OR condition); objects being destroyed left out. False when
// Visit stopped the walk.
template <typename Visit> bool ForEachSeen(RunHeader* rh, const ObjectInfoRecord& info, Visit&& visit) {
    const auto seen = [&](ObjectRecord* o) { return BeingDestroyed(o) || visit(o); };
    if (SelectionIsCurrent(rh, info))
        return FollowChain(rh, info.selectionHead, [](ObjectRecord* o) { return o->header.selectionLink; }, seen);
    if (rh->branchFailed) return true;
    return FollowChain(rh, info.firstInstance, [](ObjectRecord* o) { return o->header.olderLink; }, seen);
}

// Keeps the objects that pass in the object info's selection: a current one
// is filtered in place (objects being destroyed stay, untested), a stale one
// becomes the live objects that pass. Answers the number that passed.
template <typename Test> int32_t KeepPassing(RunHeader* rh, ObjectInfoRecord& info, Test&& test) {
    int32_t passed = 0;
    int32_t guard = rh->objectCapacity;
    if (SelectionIsCurrent(rh, info)) {
        int16_t* link = &info.selectionHead;
        while (*link >= 0 && guard-- > 0) {
            ObjectRecord* o = ObjectOfNumber(rh, *link);
            if (!o) break;
            if (BeingDestroyed(o) || test(o)) {
                if (!BeingDestroyed(o)) ++passed;
                link = &o->header.selectionLink;
            } else {
                *link = o->header.selectionLink;
                if (info.selectedCount > 0) --info.selectedCount;
            }
        }
        return passed;
    }
    info.selectionStamp = rh->eventCounter;
    info.selectionHead = -1;
    info.selectedCount = 0;
    if (rh->branchFailed) return 0;
    int16_t* tail = &info.selectionHead;
    FollowChain(rh, info.firstInstance, [](ObjectRecord* o) { return o->header.olderLink; }, [&](ObjectRecord* o) {
        if (BeingDestroyed(o) || !test(o)) return true;
        *tail = o->header.number;
        tail = &o->header.selectionLink;
        ++info.selectedCount;
        ++passed;
        return true;
    });
    *tail = -1;
    return passed;
}

// Counts the objects seen that pass the test, giving the one of rank n.
template <typename Infos, typename Test>
ObjectRecord* Nth(RunHeader* rh, Infos&& forEachInfo, int32_t n, int32_t* counter, Test&& test) {
    int32_t counted = 0;
    ObjectRecord* found = nullptr;
    forEachInfo([&](ObjectInfoRecord& info) {
        if (found) return;
        ForEachSeen(rh, info, [&](ObjectRecord* o) {
            if (!test(o)) return true;
            if (counted++ == n) {
                found = o;
                return false;
            }
            return true;
        });
    });
    if (counter) *counter = counted;
    return found;
}

__int128 Wide(int64_t v) { return static_cast<__int128>(v); }

} // namespace

bool InZone(const PickZone& zone, int64_t x, int64_t y) {
    return zone.left <= x && x < zone.right && zone.top <= y && y < zone.bottom;
}

bool SegmentCrossesBox(ObjectRecord* object, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const ObjectHeader& h = object->header;
    const int64_t left = int64_t{h.x} - h.hotSpotX, top = int64_t{h.y} - h.hotSpotY;
    const int64_t right = left + h.width, bottom = top + h.height;
    // The segment x1 + t dx, t from 0 to 1, clipped edge by edge; the bounds
    // of t kept as exact fractions num / den (den > 0).
    const int64_t dx = x2 - x1, dy = y2 - y1;
    __int128 lowNum = 0, lowDen = 1, highNum = 1, highDen = 1;
    const struct {
        int64_t p, q;
    } edges[] = {{-dx, x1 - left}, {dx, right - x1}, {-dy, y1 - top}, {dy, bottom - y1}};
    for (const auto& e : edges) {
        if (e.p == 0) {
            if (e.q < 0) return false;   // parallel to the edge and outside it
            continue;
        }
        __int128 num = Wide(e.q), den = Wide(e.p);
        if (den < 0) {
            num = -num;
            den = -den;
        }
        if (e.p < 0) {
            if (num * lowDen > lowNum * den) lowNum = num, lowDen = den;   // entering
        } else if (num * highDen < highNum * den) {
            highNum = num, highDen = den;                                   // leaving
        }
        if (lowNum * highDen > highNum * lowDen) return false;
    }
    return true;
}

ObjectRecord* SelectObjectByFixedValue(int16_t list, int32_t* count, int32_t fixedValue) {
    RunHeader* rh = CurrentRunHeader();
    if (count) *count = 0;
    if (!rh) return nullptr;
    const int32_t number = fixedValue & 0xFFFF;
    const uint16_t creationId = static_cast<uint16_t>(static_cast<uint32_t>(fixedValue) >> 16);
    ObjectRecord* object = number < rh->objectCapacity ? ObjectOfNumber(rh, number) : nullptr;
    if (object && object->header.creationId != creationId) object = nullptr;
    ForEachInfoOfList(rh, list, [&](ObjectInfoRecord& info) {
        if (SelectionIsCurrent(rh, info)) return;
        info.selectionStamp = rh->eventCounter;
        info.selectionHead = -1;
        info.selectedCount = 0;
        if (rh->branchFailed || !object || object->header.objectInfo != &info || info.firstInstance < 0) return;
        info.selectionHead = object->header.number;
        info.selectedCount = 1;
        object->header.selectionLink = -1;
    });
    return FirstSelectedObject(list, count);
}

int32_t SelectObjectsInZone(const PickZone& zone, int16_t type) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    int32_t passed = 0;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        if (OfType(info, type))
            passed += KeepPassing(rh, info, [&](ObjectRecord* o) { return InZone(zone, o->header.x, o->header.y); });
    });
    return passed;
}

int32_t SelectObjectsCrossedByLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    int32_t passed = 0;
    ForEachInfo(rh, [&](ObjectInfoRecord& info) {
        passed += KeepPassing(rh, info, [&](ObjectRecord* o) { return SegmentCrossesBox(o, x1, y1, x2, y2); });
    });
    return passed;
}

ObjectRecord* NthObjectOfList(int16_t list, int32_t n, int32_t* counter) {
    RunHeader* rh = CurrentRunHeader();
    if (counter) *counter = 0;
    if (!rh) return nullptr;
    return Nth(rh, [&](auto&& visit) { ForEachInfoOfList(rh, list, visit); }, n, counter,
               [](ObjectRecord*) { return true; });
}

ObjectRecord* NthObjectOfType(int16_t type, int32_t n, int32_t* counter) {
    RunHeader* rh = CurrentRunHeader();
    if (counter) *counter = 0;
    if (!rh) return nullptr;
    return Nth(
        rh, [&](auto&& visit) { ForEachInfo(rh, [&](ObjectInfoRecord& info) { if (OfType(info, type)) visit(info); }); },
        n, counter, [](ObjectRecord*) { return true; });
}

ObjectRecord* NthObjectOfTypeInZone(const PickZone& zone, int32_t n, int16_t type, int32_t* counter) {
    RunHeader* rh = CurrentRunHeader();
    if (counter) *counter = 0;
    if (!rh) return nullptr;
    return Nth(
        rh, [&](auto&& visit) { ForEachInfo(rh, [&](ObjectInfoRecord& info) { if (OfType(info, type)) visit(info); }); },
        n, counter, [&](ObjectRecord* o) {
            return o->header.width != 0 && o->header.height != 0 && InZone(zone, o->header.x, o->header.y);
        });
}

void CountObjectsInZone(int16_t list, const PickZone& zone, int32_t* count) {
    RunHeader* rh = CurrentRunHeader();
    int32_t counted = 0;
    if (rh)
        Nth(rh, [&](auto&& visit) { ForEachInfoOfList(rh, list, visit); }, -1, &counted,
            [&](ObjectRecord* o) { return InZone(zone, o->header.x, o->header.y); });
    if (count) *count = counted;
}

} // namespace quillrun
