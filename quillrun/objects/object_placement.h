// Moving an object by action: the position, or one coordinate, set so that the
// object's movement follows (a path's nodes and origin move with it, a module
// movement is told) and a collision handling in progress keeps the new place.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

// The path movement shifts its node and origin by the move and takes the
// place; a module movement's instance takes it (nothing at all without an
// instance); any other sets x and y and asks for a collision test. Then the
// stopped-by-collision flag is -1 and the changed flag set.
void SetObjectPosition(ObjectRecord* object, int32_t x, int32_t y);
// The same on one coordinate; outside the path and module movements the
// coordinate, the stopped-by-collision flag and the changed flag are written
// only when the coordinate differs, the collision test asked for in any case.
void SetObjectXByAction(ObjectRecord* object, int32_t x);
void SetObjectYByAction(ObjectRecord* object, int32_t y);

// The same, in line, for an object whose movement is neither a path nor a
// module's (what the routines above do for it); false, with nothing done,
// for those two.
inline bool SetPlainCoordinateByAction(ObjectRecord* object, int32_t value, bool horizontal) {
    ObjectHeader& h = object->header;
    ObjectExtendedHeader* e = ExtendedOf(object);
    MovementBlock* b = MovementBlockOf(object);
    if (e && b && (e->movementType == kMovementPath || e->movementType == kMovementModule)) return false;
    int32_t& at = horizontal ? h.x : h.y;
    if (at != value) {
        at = value;
        // Placed: the collision handling keeps the place.
        if (b) b->stoppedByCollision = -1;
        if (e) e->changed = 1;
    }
    if (e) e->needsCollisionTest = 1;
    return true;
}

} // namespace quillrun
