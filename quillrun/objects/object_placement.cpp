/*
 * Moves an object on behalf of an action while keeping its movement consistent with the new place.
 * Each entry first picks a case from the movement type: a path has its stored state shifted by the
 * same distance, a module's instance is told the new place, and other objects just have their
 * header coordinates written. A completed move ends by marking the object as changed, and outside
 * the path case it also requests a collision test.
 */
#include "quillrun/objects/object_placement.h"

#include "quillrun/app/base/program_writes.h"

#include "quillrun/objects/builtin_movements.h"
#include "quillrun/objects/movement.h"

namespace quillrun {

namespace {

int32_t MovementTypeOf(ObjectRecord* object) {
    // The type counts only when a movement block exists too; otherwise the object is handled as
    // having no movement.
    const ObjectExtendedHeader* e = ExtendedOf(object);
    return e && MovementBlockOf(object) ? e->movementType : kMovementNone;
}

// A path's current node and origin follow the object's move.
void ShiftPath(ObjectRecord* object, int32_t dx, int32_t dy) {
    // Works on a copy, so the shift takes effect only with the store at the end.
    PathState s = LoadMovementState<PathState>(object);
    const auto add = [](int32_t& v, int32_t d) {
        // Adding as unsigned makes an overflow wrap around instead of being undefined for signed
        // integers.
        v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
    };
    add(s.startX, dx);
    add(s.endX, dx);
    add(s.originX, dx);
    add(s.startY, dy);
    add(s.endY, dy);
    add(s.originY, dy);
    StoreMovementState(object, s);
}

int32_t Difference(int32_t to, int32_t from) {
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

void AskCollisionTest(ObjectRecord* object) {
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->needsCollisionTest = 1;
}

// The end of every placement: the collision handling keeps the place.
void Placed(ObjectRecord* object) {
    if (MovementBlock* b = MovementBlockOf(object)) b->stoppedByCollision = -1;
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

} // namespace

void SetObjectPosition(ObjectRecord* object, int32_t x, int32_t y) {
    if (!object) return;
    ObjectHeader& h = object->header;
    switch (MovementTypeOf(object)) {
    case kMovementPath:
        // Must run before h.x and h.y are overwritten, since the distance comes from the old
        // place: from x 100 to 130, startX 40 becomes 70 and endX 200 becomes 230.
        ShiftPath(object, Difference(x, h.x), Difference(y, h.y));
        h.x = x;
        h.y = y;
        break;
    case kMovementModule: {
        MovementInstance* instance = InstanceOf(object);
        if (!instance) return;
        {
            // A module's code: it may write the program.
            const UntrustedCall call;
            instance->SetPosition(object, x, y);
        }
        AskCollisionTest(object);
        break;
    }
    default:
        // Unlike the single-coordinate routines, this marks the object changed even when the
        // position is the same.
        h.x = x;
        h.y = y;
        AskCollisionTest(object);
        break;
    }
    Placed(object);
}

namespace {

// One coordinate (x when horizontal).
void SetObjectCoordinate(ObjectRecord* object, int32_t value, bool horizontal) {
    // Plain movements are finished inside this call; only path and module movements get past it.
    if (!object || SetPlainCoordinateByAction(object, value, horizontal)) return;
    ObjectHeader& h = object->header;
    int32_t& at = horizontal ? h.x : h.y;
    switch (MovementTypeOf(object)) {
    case kMovementPath: {
        const int32_t d = Difference(value, at);
        // The other axis gets a zero shift, so its path values stay as they were.
        ShiftPath(object, horizontal ? d : 0, horizontal ? 0 : d);
        at = value;
        Placed(object);
        return;
    }
    case kMovementModule: {
        MovementInstance* instance = InstanceOf(object);
        if (!instance) return;
        {
            // A module's code: it may write the program.
            const UntrustedCall call;
            if (horizontal)
                instance->SetX(object, value);
            else
                instance->SetY(object, value);
        }
        AskCollisionTest(object);
        Placed(object);
        return;
    }
    default:
        return;
    }
}

} // namespace

void SetObjectXByAction(ObjectRecord* object, int32_t x) { SetObjectCoordinate(object, x, true); }
void SetObjectYByAction(ObjectRecord* object, int32_t y) { SetObjectCoordinate(object, y, false); }

} // namespace quillrun
