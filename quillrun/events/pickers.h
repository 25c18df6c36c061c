// Object pickers: the conditions' ways of choosing objects across object
// infos, by fixed value, by zone, by a line through their boxes and by rank.
// Each works on the current event's selections: an object info whose
// selection the event made (its stamp is current) is looked at through its
// selection, any other through all its live objects (none after a failed
// condition of a filtered-OR branch). Objects being destroyed are never
// counted, picked or tested.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// A zone: (x, y) is in it when left <= x < right and top <= y < bottom.
// Zones come from the program as s16 and from expressions as s32.
struct PickZone {
    int32_t left, top, right, bottom;
};
bool InZone(const PickZone& zone, int64_t x, int64_t y);
// Whether the segment passes through the object's box (edges included); a
// segment of one point tests that point.
bool SegmentCrossesBox(ObjectRecord* object, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// The object of the fixed value ((creation id << 16) | number) as the list's
// selection: a current selection is given as FirstSelectedObject gives it; a
// stale one becomes that object alone when it is one of the list's (for a
// qualifier, in the member it belongs to; other stale members become empty),
// else empty. Answers the first selected object, *count the number selected.
ObjectRecord* SelectObjectByFixedValue(int16_t list, int32_t* count, int32_t fixedValue);

// Keep the objects of the type (0: any type) whose position is in the zone /
// the objects of every type whose box the segment crosses: a current
// selection is filtered (objects being destroyed stay, untested), a stale one
// becomes the objects that pass. Answers the number that passed.
int32_t SelectObjectsInZone(const PickZone& zone, int16_t type);
int32_t SelectObjectsCrossedByLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// The object of rank n (from 0, chain order) of the list / of the type (0:
// any type; object infos whose current selection is empty give none) / of
// the type with a non-zero width and height and its position in the zone.
// *counter (may be null) receives the number of objects counted: all of
// them when no object has rank n (n = -1 never matches). Null when none.
ObjectRecord* NthObjectOfList(int16_t list, int32_t n, int32_t* counter);
ObjectRecord* NthObjectOfType(int16_t type, int32_t n, int32_t* counter);
ObjectRecord* NthObjectOfTypeInZone(const PickZone& zone, int32_t n, int16_t type, int32_t* counter);
// The objects of the list (or qualifier) whose position is in the zone.
void CountObjectsInZone(int16_t list, const PickZone& zone, int32_t* count);

} // namespace quillrun
