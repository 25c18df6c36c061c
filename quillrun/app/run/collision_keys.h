// The objects' collision key lists (ObjectHeader::currentTickList and
// previousTickList): the keys of the contacts an object had in this tick and
// in the tick before, each list ended by 0. Each object slot owns two blocks
// of the heap that take turns as its current and previous list and grow with
// the keys they hold, so that no number of contacts runs out of room; the run
// header keeps them until the frame ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The two blocks of one object slot.
struct CollisionKeySlot {
    uint32_t* keys[2];
    size_t capacity[2];  // words of each block
};

// Every object's current list becomes its previous one and its current one is
// cleared. Done for all objects at once when a tick begins, before the objects
// move, so that throughout the tick every previous list is the whole of the
// tick before, whichever object finds a contact first.
void RotateCollisionKeys(RunHeader* rh);

// The object's current list made able to hold `keys` keys and its end, its
// own keys kept (a list placed from elsewhere is first copied into the slot's
// block); it becomes the current list. Null when the object has no slot or no
// memory can be had (the list is then left as it was).
uint32_t* ReserveCollisionKeys(ObjectRecord* object, size_t keys);

// The number of keys of a list before its end (0 for none).
size_t CollisionKeyCount(const uint32_t* list);

// Frees the slots' blocks (the frame ends); the objects' lists must not be
// read afterwards.
void ReleaseCollisionKeys(RunHeader* rh);

} // namespace quillrun
