// Moving an object by action: the position, or one coordinate, set so that the
// object's movement follows (a path's nodes and origin move with it, a module
// movement is told) and a collision handling in progress keeps the new place.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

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

} // namespace quillrun
