// The store in which the values of global objects (text objects, counters,
// objects with alterable values) survive from one frame to the next. One per
// application, made on first use; FreeGlobalObjectValues frees it when the
// application starts or closes.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Slot sizes: a text object's, a counter's, and the least for alterable
// values (a count, a flags word and 26 values of 16 bytes).
inline constexpr uint32_t kGlobalTextSlot = 12;
inline constexpr uint32_t kGlobalCounterSlot = 40;
inline constexpr uint32_t kGlobalValuesSlotMinimum = 424;
inline constexpr uint32_t kGlobalValuesHead = 8;
inline constexpr uint32_t kGlobalValueBytes = 16;
inline constexpr int32_t kGlobalStoreStep = 256;

struct GlobalTextSlot {
    char16_t* text;     // heap copy; null: none
    uint32_t size;      // bytes of the copy
    int32_t value;
};

// A counter's value and limits (its CounterBlock's); a slot no instance
// stored into leaves the counter as it is.
struct GlobalCounterSlot {
    int32_t stored;
    int32_t minimum, maximum;
    ValueRecord value;
    double minimumDouble, maximumDouble;
};

// Room for (slot size - 8) / 16 values.
struct GlobalValuesSlot {
    int32_t count;
    uint32_t flags;
    AlterableValue* values;
    char16_t* strings[kAlterableStrings];
};

// One name and type: one slot per instance, in instance order.
struct GlobalEntry {
    uint32_t slotCount;
    uint32_t slotSize;  // kGlobalTextSlot, kGlobalCounterSlot, or at least kGlobalValuesSlotMinimum
    char16_t* key;      // "name::type"
    union {
        GlobalTextSlot* texts;
        GlobalCounterSlot* counters;
        GlobalValuesSlot* values;
        void* slots;
    };
};

struct GlobalObjectStore {
    int32_t count;
    int32_t capacity;
    GlobalEntry** entries;
};

// The key of a name and type: "%s::%i".
void MakeGlobalKey(const char16_t* name, int32_t type, char16_t* out, int capacity);
// The entry of a key (compared without regard to case), or null.
GlobalEntry* FindGlobalEntry(GlobalObjectStore* store, const char16_t* key);
// The values an alterable slot of this size holds.
inline uint32_t GlobalValuesCapacity(uint32_t slotSize) { return (slotSize - kGlobalValuesHead) / kGlobalValueBytes; }

// Frees one slot's heap blocks (texts, value arrays, strings).
void FreeGlobalSlot(GlobalEntry* entry, uint32_t index);
// Frees every entry and the store of the application.
void FreeGlobalObjectValues(ApplicationRecord* app);

} // namespace quillrun
