/*
 * Each object number has two heap blocks whose roles change at every rotation: the list just
 * finished becomes the previous one, and the next reservation writes into a block the previous
 * list does not use. ReserveCollisionKeys makes and enlarges slots and blocks on demand, so it can
 * move a block and callers must go on with the pointer it returns. RotateCollisionKeys belongs
 * once at the start of a tick: a second call with nothing reserved in between would lose the
 * previous lists.
 */
#include "quillrun/app/run/collision_keys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillrun {

namespace {

constexpr size_t kFirstWords = 16;
constexpr int32_t kSlotsMax = 32768;  // object numbers are 16-bit

// The slot of an object number, the array grown to hold it; null when the
// number is no slot's or memory runs out.
CollisionKeySlot* SlotOf(RunHeader* rh, int32_t number) {
    if (number < 0 || number >= kSlotsMax) return nullptr;
    if (number >= rh->collisionKeySlotCount) {
        // At least 64 slots, then doubling: with 64 slots, number 70 gives 128 and number 300
        // gives 301.
        const int32_t count = std::min(kSlotsMax, std::max({number + 1, rh->collisionKeySlotCount * 2, 64}));
        void* grown = std::realloc(rh->collisionKeySlots, static_cast<size_t>(count) * sizeof(CollisionKeySlot));
        if (!grown) return nullptr;
        rh->collisionKeySlots = static_cast<CollisionKeySlot*>(grown);
        // realloc leaves the added slots undefined; zeroed, they count as empty blocks that Grow
        // can enlarge and free can take.
        std::memset(rh->collisionKeySlots + rh->collisionKeySlotCount, 0,
                    static_cast<size_t>(count - rh->collisionKeySlotCount) * sizeof(CollisionKeySlot));
        rh->collisionKeySlotCount = count;
    }
    return &rh->collisionKeySlots[number];
}

// Block k of the slot made able to hold `words` words (its words kept).
uint32_t* Grow(CollisionKeySlot& slot, int k, size_t words) {
    if (slot.capacity[k] >= words) return slot.keys[k];
    if (words > SIZE_MAX / sizeof(uint32_t) / 2) return nullptr;
    const size_t capacity = std::max({words, slot.capacity[k] * 2, kFirstWords});
    void* grown = std::realloc(slot.keys[k], capacity * sizeof(uint32_t));
    // A failed realloc keeps the old block, so the slot's pointer and capacity still hold.
    if (!grown) return nullptr;
    slot.keys[k] = static_cast<uint32_t*>(grown);
    slot.capacity[k] = capacity;
    return slot.keys[k];
}

} // namespace

void RotateCollisionKeys(RunHeader* rh) {
    if (!rh || !rh->objectList) return;
    for (int32_t i = 0; i < rh->objectCapacity; ++i) {
        if (!rh->objectList[i].object) continue;
        ObjectHeader* h = HeaderOf(rh->objectList[i].object);
        h->previousTickList = h->currentTickList;
        h->currentTickList = nullptr;
    }
}

size_t CollisionKeyCount(const uint32_t* list) {
    size_t n = 0;
    if (list)
        while (list[n]) ++n;
    return n;
}

uint32_t* ReserveCollisionKeys(ObjectRecord* object, size_t keys) {
    ObjectHeader* h = object ? HeaderOf(object) : nullptr;
    RunHeader* rh = h ? h->runHeader : nullptr;
    // The bound also keeps keys + 1, the room for the ending 0, from overflowing.
    if (!rh || keys >= SIZE_MAX / sizeof(uint32_t) / 2) return nullptr;
    CollisionKeySlot* slot = SlotOf(rh, h->number);
    if (!slot) return nullptr;
    uint32_t* current = h->currentTickList;
    const int own = !current ? -1 : current == slot->keys[0] ? 0 : current == slot->keys[1] ? 1 : -1;
    if (own >= 0) {
        uint32_t* list = Grow(*slot, own, keys + 1);
        if (list) h->currentTickList = list;
        return list;
    }
    // A new list, or one placed from elsewhere: the block the previous list
    // does not use.
    const int k = h->previousTickList && h->previousTickList == slot->keys[0] ? 1 : 0;
    const size_t kept = CollisionKeyCount(current);
    // A list from elsewhere may hold more keys than were asked for, so the larger count decides.
    uint32_t* list = Grow(*slot, k, std::max(keys, kept) + 1);
    if (!list) return nullptr;
    if (current) std::memmove(list, current, kept * sizeof(uint32_t));
    list[kept] = 0;
    h->currentTickList = list;
    return list;
}

void ReleaseCollisionKeys(RunHeader* rh) {
    if (!rh) return;
    for (int32_t i = 0; i < rh->collisionKeySlotCount; ++i) {
        std::free(rh->collisionKeySlots[i].keys[0]);
        std::free(rh->collisionKeySlots[i].keys[1]);
    }
    std::free(rh->collisionKeySlots);
    rh->collisionKeySlots = nullptr;
    rh->collisionKeySlotCount = 0;
}

} // namespace quillrun
