// The values of global objects kept from one frame to the next.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/frame_pass.h"

namespace quillrun {

namespace {

constexpr int16_t kTextType = 3;
constexpr int16_t kCounterType = 7;
// StoreGlobalObjectValues and RestoreGlobalObjectValues must build their keys with the same
// length, or a stored entry would not be found again.
constexpr int kKeyCharacters = 48;

// The slot size a frame's object info needs; 0 when its values are not kept.
uint32_t SlotKind(const ObjectInfoRecord& info, const FrameRecord* frame) {
    // An index outside the frame's definitions means that nothing is kept for this object info.
    if (info.definition < 0 || info.definition >= frame->definitionCount || !frame->definitions) return 0;
    const FrameDefinition& def = frame->definitions[info.definition];
    if (!(def.definitionFlags & kDefinitionGlobal)) return 0;
    // The type is tested before the flag, so a text or counter object that also has alterable
    // values is kept only for its text or counter.
    if (info.type == kTextType) return kGlobalTextSlot;
    if (info.type == kCounterType) return kGlobalCounterSlot;
    if (info.flags & kObjectInfoAlterableValues) return kGlobalValuesSlotMinimum;
    return 0;
}

// Calls visit(object) for each instance of an object info, in list order.
template <typename Visit> void ForEachInstance(RunHeader* rh, int32_t info, Visit visit) {
    for (int32_t i = 0; i < rh->objectCapacity && rh->objectList; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        // Instances are told by the address of their object info, so the info must lie in this run
        // header's own array. The visiting order matters: the first instance uses slot 0, the
        // second slot 1, both when storing and when restoring.
        if (o && HeaderOf(o)->objectInfo == rh->objectInfos + info) visit(o);
    }
}

// The number of alterable values an object holds: its values block's, else
// the application core's own view of them.
int32_t ValueCount(ObjectRecord* o) {
    // A values block takes precedence even when it holds no values; the object header's view is
    // then not asked.
    if (const AlterableValuesBlock* b = ValuesBlockOf(o)) return b->values ? b->count : 0;
    const AlterableValues* v = HeaderOf(o)->alterable;
    return v ? v->count : 0;
}

// The count leaves out the terminator, which is added here: 3 characters take 4 units, or 8 bytes.
// The caller owns the copy.
char16_t* CopyText(const char16_t* text, size_t characters) {
    char16_t* copy = nullptr;
    if (!TryMallocT((characters + 1) * sizeof(char16_t), &copy)) return nullptr;
    std::memcpy(copy, text, characters * sizeof(char16_t));
    copy[characters] = 0;
    return copy;
}

// Null comes back both for a null source and for lack of memory, so callers that must tell them
// apart test the source first.
char16_t* CopyString(const char16_t* s) {
    return s ? CopyText(s, std::char_traits<char16_t>::length(s)) : nullptr;
}

// Made on first need. The store is attached to the application only after both allocations have
// succeeded, so a half-made one is never seen.
GlobalObjectStore* Store(ApplicationRecord* app) {
    if (app->globalObjects) return app->globalObjects;
    GlobalObjectStore* store = nullptr;
    if (!TryCallocT(sizeof(GlobalObjectStore), &store)) return nullptr;
    if (!TryCallocT(kGlobalStoreStep * sizeof(GlobalEntry*), &store->entries)) {
        std::free(store);
        return nullptr;
    }
    store->capacity = kGlobalStoreStep;
    app->globalObjects = store;
    return store;
}

// Does not look for an equal key; the caller must have found none first. The entry joins the list
// only when it is complete, so a failure leaves the count as it was.
GlobalEntry* AddEntry(GlobalObjectStore* store, const char16_t* key, uint32_t slotSize) {
    if (store->count == store->capacity) {
        if (!TryReallocT(static_cast<size_t>(store->capacity + kGlobalStoreStep) * sizeof(GlobalEntry*), &store->entries))
            return nullptr;
        // Raised only after the larger array is there, so the capacity never claims room that was
        // not obtained.
        store->capacity += kGlobalStoreStep;
    }
    GlobalEntry* entry = nullptr;
    if (!TryCallocT(sizeof(GlobalEntry), &entry)) return nullptr;
    entry->key = CopyString(key);
    if (!entry->key) {
        std::free(entry);
        return nullptr;
    }
    entry->slotSize = slotSize;
    store->entries[store->count++] = entry;
    return entry;
}

// The slot size serves as a tag here: the text and counter sizes choose their own records, and any
// other size means a values record, whose values lie in a separate buffer.
size_t SlotBytes(uint32_t slotSize) {
    if (slotSize == kGlobalTextSlot) return sizeof(GlobalTextSlot);
    if (slotSize == kGlobalCounterSlot) return sizeof(GlobalCounterSlot);
    return sizeof(GlobalValuesSlot);
}

// Makes room for n slots (new ones zeroed).
bool EnsureSlots(GlobalEntry* entry, uint32_t n) {
    // Slots are never given up: after a frame with 5 instances, one with 3 rewrites the first
    // three and the last two keep their earlier values.
    if (n <= entry->slotCount) return true;
    const size_t bytes = SlotBytes(entry->slotSize);
    if (!TryRealloc(n * bytes, &entry->slots)) return false;
    // The zeros are needed because slots hold pointers that the store functions free or
    // reallocate, and because a counter slot counts as empty while its stored mark is 0.
    std::memset(static_cast<uint8_t*>(entry->slots) + entry->slotCount * bytes, 0, (n - entry->slotCount) * bytes);
    entry->slotCount = n;
    return true;
}

// A text object's own text (its TextBlock's) goes into the slot; an object
// without one stores none.
bool StoreText(GlobalTextSlot& slot, const TextBlock* text) {
    // The slot is emptied before the copy, so without memory it is left holding no text, which
    // RestoreText passes over.
    FreeAndClear(slot.text);
    slot.size = 0;
    slot.value = 0;
    if (!text || !text->ownText) return true;
    const size_t characters = std::char_traits<char16_t>::length(text->ownText);
    slot.text = CopyText(text->ownText, characters);
    if (!slot.text) return false;
    // Counted in bytes with the terminator: 3 characters give 8.
    slot.size = static_cast<uint32_t>((characters + 1) * sizeof(char16_t));
    return true;
}

void StoreCounter(GlobalCounterSlot& slot, const CounterBlock* c) {
    // Without a counter block the slot keeps whatever it held before.
    if (!c) return;
    slot.stored = 1;
    slot.minimum = c->minimum;
    slot.maximum = c->maximum;
    slot.value = c->value;
    slot.minimumDouble = c->minimumDouble;
    slot.maximumDouble = c->maximumDouble;
}

bool StoreValues(GlobalValuesSlot& slot, const AlterableValues* v, uint32_t slotSize) {
    if (!v) return true;
    // The entry's slot size caps how many values are kept.
    const int32_t n = std::min<int32_t>(v->count, static_cast<int32_t>(GlobalValuesCapacity(slotSize)));
    if (n > 0 && !TryReallocT(static_cast<size_t>(n) * sizeof(AlterableValue), &slot.values)) return false;
    if (n > 0 && v->values) std::memcpy(slot.values, v->values, static_cast<size_t>(n) * sizeof(AlterableValue));
    // With no values to keep, an earlier buffer stays allocated and only the count says that it is
    // empty.
    slot.count = std::max(n, 0);
    slot.flags = v->flags;
    for (int s = 0; s < kAlterableStrings; ++s) {
        FreeAndClear(slot.strings[s]);
        // A null string is stored as null and is no failure; only a string that could not be
        // copied answers false.
        if (v->strings[s] && !(slot.strings[s] = CopyString(v->strings[s]))) return false;
    }
    return true;
}

// The same for an object's values block: its values go into the store's
// stored form and back.
bool StoreValues(GlobalValuesSlot& slot, const AlterableValuesBlock* b, uint32_t slotSize) {
    // The block itself must not be null, but its values may be: then none are kept, while the
    // flags and strings still are.
    const int32_t n = b->values ? std::min<int32_t>(b->count, static_cast<int32_t>(GlobalValuesCapacity(slotSize))) : 0;
    if (n > 0 && !TryReallocT(static_cast<size_t>(n) * sizeof(AlterableValue), &slot.values)) return false;
    for (int32_t i = 0; i < n; ++i) {
        AlterableValue& to = slot.values[i];
        to = {};
        // The store keeps integers and doubles; a value holding a string is kept as 0.
        if (b->values[i].type == kValueDouble) {
            to.type = kValueDouble;
            to.real = b->values[i].real;
        } else if (b->values[i].type == kValueInteger) {
            to.integer = b->values[i].integer;
        }
    }
    slot.count = std::max(n, 0);
    slot.flags = b->flags;
    for (int s = 0; s < kAlterableStrings; ++s) {
        FreeAndClear(slot.strings[s]);
        if (b->strings[s] && !(slot.strings[s] = CopyString(b->strings[s]))) return false;
    }
    return true;
}

// The stored text becomes the object's own text, its buffer reallocated when
// the stored one is longer; a slot without text leaves the object's as it is.
void RestoreText(TextBlock* text, const GlobalTextSlot& slot) {
    if (!text || !slot.text) return;
    const size_t characters = std::char_traits<char16_t>::length(slot.text);
    const size_t bytes = (characters + 1) * sizeof(char16_t);
    // A negative size is tested before the cast, which would turn it into a huge number that
    // passes as enough room. A buffer of 20 bytes is reused for a text of 8 and keeps its size of
    // 20.
    if (!text->ownText || text->ownTextSize < 0 || static_cast<size_t>(text->ownTextSize) < bytes) {
        if (!TryReallocT(bytes, &text->ownText)) return;
        text->ownTextSize = static_cast<int32_t>(bytes);
    }
    std::memcpy(text->ownText, slot.text, bytes);
}

void RestoreCounter(CounterBlock* c, const GlobalCounterSlot& slot) {
    // A slot that was never filled holds only zeros, and restoring it would wipe the object's own
    // range and value.
    if (!c || !slot.stored) return;
    c->minimum = slot.minimum;
    c->maximum = slot.maximum;
    c->value = slot.value;
    c->minimumDouble = slot.minimumDouble;
    c->maximumDouble = slot.maximumDouble;
}

void RestoreValues(AlterableValues* v, const GlobalValuesSlot& slot) {
    if (!v) return;
    // Only the values both sides have are copied: with 10 in the object and 4 in the slot, the
    // last 6 keep what the object started with.
    const int32_t n = std::min(v->count, slot.count);
    if (n > 0 && v->values && slot.values) std::memcpy(v->values, slot.values, static_cast<size_t>(n) * sizeof(AlterableValue));
    v->flags = slot.flags;
    for (int s = 0; s < kAlterableStrings; ++s) {
        // Strings are replaced outright, so a null in the slot clears the object's own string.
        FreeAndClear(v->strings[s]);
        v->strings[s] = CopyString(slot.strings[s]);
    }
}

void RestoreValues(AlterableValuesBlock* b, const GlobalValuesSlot& slot) {
    // The caller must pass a block that is not null; a block without values still takes the flags
    // and strings.
    const int32_t n = b->values ? std::min(b->count, slot.count) : 0;
    for (int32_t i = 0; i < n && slot.values; ++i) {
        ValueRecord& to = b->values[i];
        // A value holding a string owns its text.
        if (to.type == kValuePointer) std::free(to.pointer);
        to = {};
        to.type = slot.values[i].type == kValueDouble ? kValueDouble : kValueInteger;
        if (to.type == kValueDouble) to.real = slot.values[i].real;
        else to.integer = slot.values[i].integer;
    }
    b->flags = slot.flags;
    for (int s = 0; s < kAlterableStrings; ++s) {
        FreeAndClear(b->strings[s]);
        b->strings[s] = CopyString(slot.strings[s]);
    }
}

} // namespace

// Works in two passes: the first finds the largest count of alterable values among the frame's
// global objects, the second writes the entries with a slot size that fits it. Running out of
// memory ends the work early, and the entries already written stay.
void StoreGlobalObjectValues() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !frame || !rh || !rh->objectInfos) return;
    // The slot size of the frame's alterable values.
    uint32_t valuesSlot = kGlobalValuesSlotMinimum;
    for (int32_t i = 0; i < rh->objectInfoCount; ++i) {
        if (SlotKind(rh->objectInfos[i], frame) != kGlobalValuesSlotMinimum) continue;
        ForEachInstance(rh, i, [&](ObjectRecord* o) {
            // The size is a head plus a fixed amount per value, and the largest in the frame wins,
            // so every values entry stored below can hold the fullest object.
            if (const int32_t count = ValueCount(o); count > 0)
                valuesSlot = std::max(valuesSlot, kGlobalValuesHead + kGlobalValueBytes * static_cast<uint32_t>(count));
        });
    }
    for (int32_t i = 0; i < rh->objectInfoCount; ++i) {
        const ObjectInfoRecord& info = rh->objectInfos[i];
        uint32_t kind = SlotKind(info, frame);
        if (!kind) continue;
        if (kind == kGlobalValuesSlotMinimum) kind = valuesSlot;
        uint32_t instances = 0;
        ForEachInstance(rh, i, [&](ObjectRecord*) { ++instances; });
        // With no instance in the frame, the values stored by an earlier frame stay as they are.
        if (!instances) continue;
        char16_t key[kKeyCharacters];
        MakeGlobalKey(info.name, info.type, key, kKeyCharacters);
        GlobalObjectStore* store = Store(app);
        if (!store) return;
        GlobalEntry* entry = FindGlobalEntry(store, key);
        if (!entry && !(entry = AddEntry(store, key, kind))) return;
        // Only ever raised, so a frame whose objects hold fewer values does not lower the entry's
        // cap.
        if (entry->slotSize < kind) entry->slotSize = kind;
        // All slots must be there before the visits below, which index them without a check.
        if (!EnsureSlots(entry, instances)) return;
        uint32_t slot = 0;
        bool ok = true;
        ForEachInstance(rh, i, [&](ObjectRecord* o) {
            // The walk cannot be broken off from inside a visit, so after a failure the remaining
            // instances are passed over here.
            if (!ok) return;
            ObjectHeader* h = HeaderOf(o);
            if (entry->slotSize == kGlobalTextSlot) {
                ok = StoreText(entry->texts[slot], TextBlockOf(o));
            } else if (entry->slotSize == kGlobalCounterSlot) {
                StoreCounter(entry->counters[slot], CounterBlockOf(o));
            } else if (const AlterableValuesBlock* b = ValuesBlockOf(o)) {
                ok = StoreValues(entry->values[slot], b, entry->slotSize);
            } else {
                ok = StoreValues(entry->values[slot], h->alterable, entry->slotSize);
            }
            ++slot;
        });
        if (!ok) return;
    }
}

// The counterpart of StoreGlobalObjectValues. It needs the new frame's objects to be in the object
// list already, as values go to instances by their order there. Nothing happens until a store has
// been made.
void RestoreGlobalObjectValues() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !frame || !rh || !rh->objectInfos || !app->globalObjects) return;
    for (int32_t i = 0; i < rh->objectInfoCount; ++i) {
        const ObjectInfoRecord& info = rh->objectInfos[i];
        if (!SlotKind(info, frame)) continue;
        char16_t key[kKeyCharacters];
        MakeGlobalKey(info.name, info.type, key, kKeyCharacters);
        GlobalEntry* entry = FindGlobalEntry(app->globalObjects, key);
        // A global object that no earlier frame has stored keeps the values it was created with.
        if (!entry || !entry->slots) continue;
        uint32_t slot = 0;
        ForEachInstance(rh, i, [&](ObjectRecord* o) {
            // Instances beyond the stored slots keep their own values: with 3 slots and 5
            // instances, the last two are left alone.
            if (slot >= entry->slotCount) return;
            ObjectHeader* h = HeaderOf(o);
            // The entry's slot size chooses the form, so the slots are read as the same kind of
            // record that they were stored as.
            if (entry->slotSize == kGlobalTextSlot) {
                RestoreText(TextBlockOf(o), entry->texts[slot]);
            } else if (entry->slotSize == kGlobalCounterSlot) {
                RestoreCounter(CounterBlockOf(o), entry->counters[slot]);
            } else if (AlterableValuesBlock* b = ValuesBlockOf(o)) {
                RestoreValues(b, entry->values[slot]);
            } else {
                RestoreValues(h->alterable, entry->values[slot]);
            }
            ++slot;
        });
    }
}

} // namespace quillrun
