// Growable pointer arrays, handle lists and pointer vectors.
//
// The records are owned by the caller (often inside records of its own) and
// passed by address; their storage comes from the library heap. Values are
// pointer-sized so that they can hold pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "quillcore/core/base/memory.h"

// --- PtrArray: entries 0 to count - 1 ---

struct PtrArray {
    int32_t count = 0;          // entries in use
    intptr_t* entries = nullptr; // null when empty; capacity is count rounded up to 16
};

void PtrArray_Init(PtrArray* array);
// Appends a value; answers its index, -1 when the storage cannot grow.
int32_t PtrArray_Add(PtrArray* array, intptr_t value);
// Entry at index when 0 <= index < count, else 0.
intptr_t PtrArray_Get(const PtrArray* array, int32_t index);
// Entry at index with no range check.
intptr_t PtrArray_GetUnchecked(const PtrArray* array, int32_t index);
// Stores the value when the index is in range; answers the value.
intptr_t PtrArray_SetAt(PtrArray* array, int32_t index, intptr_t value);
// Sets the entry to 0 when the index is in range.
void PtrArray_ClearAt(PtrArray* array, int32_t index);
// Stores the value, growing the array to index + 1 when needed; 0 for a
// negative index or when the array cannot grow, else 1.
int PtrArray_Set(PtrArray* array, int32_t index, intptr_t value);
// Opens n entries at index (0 <= index <= count) holding the value; 0 when
// refused or when the array cannot grow, else 1.
int PtrArray_InsertAt(PtrArray* array, int32_t index, intptr_t value, int32_t n);
// Removes up to n entries from first on (nothing for a range outside the
// array); later entries move down.
void PtrArray_RemoveRange(PtrArray* array, int32_t first, int32_t n);
// Sets the count; entries that come into use read 0. 0 for a negative count or
// when the storage cannot be allocated (array unchanged), else 1.
int PtrArray_SetSize(PtrArray* array, int32_t n);
// Frees the storage; count 0.
void PtrArray_Clear(PtrArray* array);

// --- HandleList: a doubly linked list inside one growable array ---
//
// Items are addressed by handles (their index, from 1; 0 means none) that stay
// valid while other items come and go. Free items form a second chain through
// the same links. To walk the list, set a cursor to `first` and call
// HandleList_Next until the cursor is 0.

struct HandleListItem {
    int32_t previous = 0; // 0 = none
    int32_t next = 0;     // 0 = none
    intptr_t value = 0;
    int32_t inUse = 0;    // 1 in the list, 0 free
};

struct HandleList {
    int32_t firstFree = 0; // 0 = none
    int32_t first = 0;     // 0 = empty
    int32_t lastFree = 0;
    int32_t last = 0;
    int32_t itemCount = 0; // items in the storage, item 0 (never used) included
    int32_t freeCount = 0; // items on the free chain
    int32_t growth = 0;    // items added when the storage grows
    HandleListItem* items = nullptr;
};

void HandleList_Init(HandleList* list);
// Frees the storage and empties the list; the growth step stays.
void HandleList_Free(HandleList* list);
// Sets the growth step; answers it.
int32_t HandleList_SetGrowth(HandleList* list, int32_t n);
// Makes sure a free item exists; 0 when out of memory.
int HandleList_Reserve(HandleList* list);
// Adds a value at the end (or the start); answers its handle, 0 when out of
// memory.
int32_t HandleList_AddLast(HandleList* list, intptr_t value);
int32_t HandleList_AddFirst(HandleList* list, intptr_t value);
// Adds a value after the item (handle 0: first; a handle not in the list: last).
int32_t HandleList_InsertAfter(HandleList* list, int32_t handle, intptr_t value);
// Adds a value before the item; 0 for a handle not in the list.
int32_t HandleList_InsertBefore(HandleList* list, int32_t handle, intptr_t value);
// Clears the item's value; an item in the list leaves it for the end of the
// free chain.
void HandleList_Remove(HandleList* list, int32_t handle);
// Moves the item right after `after` (0: to the front).
void HandleList_Move(HandleList* list, int32_t handle, int32_t after);
// Handle of the first item holding the value, 0 when none.
int32_t HandleList_Find(const HandleList* list, intptr_t value);
// Value of the item (0 for a handle outside the storage).
intptr_t HandleList_GetValue(const HandleList* list, int32_t handle);
void HandleList_SetValue(HandleList* list, int32_t handle, intptr_t value);
// Answers the cursor item's value and moves the cursor to the next (or the
// previous) item; 0 and the cursor unchanged when it is out of range.
intptr_t HandleList_Next(const HandleList* list, int32_t* cursor);
intptr_t HandleList_Prev(const HandleList* list, int32_t* cursor);

// --- PtrVec: entries with a separate capacity (a multiple of 16) ---

struct PtrVec {
    intptr_t* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Makes room for n entries: nothing when n is below the capacity, else the
// capacity becomes n rounded up to 16. 0 when the storage cannot grow
// (unchanged), else 1.
int PtrVec_Grow(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t n);
// Sets the capacity to n rounded up to 16 (the count is cut to it). 0 for a
// negative n or when the storage cannot be resized (unchanged), else 1.
int PtrVec_Resize(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t n);
// Removes the entry at index (nothing for an index outside the vector); the
// storage shrinks by 16 entries once more than 16 are spare.
void PtrVec_RemoveAt(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t index);

// Vectors that own records of one type, each in a block of its own.
namespace ptrvec_detail {
template <class Record> Record* At(const PtrVec* vector, int32_t index) {
    return reinterpret_cast<Record*>(vector->entries[index]);
}
template <class Record> Record* NewRecord() {
    static_assert(alignof(Record) <= alignof(std::max_align_t));
    void* block = nullptr;
    if (!Mem_AllocZero(sizeof(Record), &block)) return nullptr;
    return new (block) Record{};
}
template <class Record> void DeleteRecord(Record* record) {
    if (!record) return;
    record->~Record();
    void* block = record;
    Mem_Free(&block);
}
} // namespace ptrvec_detail

// Deletes every record, frees the storage; count and capacity 0.
template <class Record> void PtrArray_DeleteAll(PtrVec* vector) {
    if (!vector) return;
    for (int32_t i = 0; i < vector->count; ++i) ptrvec_detail::DeleteRecord(ptrvec_detail::At<Record>(vector, i));
    Mem_Free(&vector->entries);
    vector->count = 0;
    vector->capacity = 0;
}

// Sets the number of records: new ones are zero-filled, the ones beyond n are
// deleted, 0 frees everything. Answers n; -1 for a negative n or when the
// vector cannot grow (unchanged).
template <class Record> int32_t PtrVec_SetRecordCount(PtrVec* vector, int32_t n) {
    if (!vector || n < 0) return -1;
    if (n == 0) {
        PtrArray_DeleteAll<Record>(vector);
        return 0;
    }
    int32_t old = vector->count;
    if (n > old) {
        if (!PtrVec_Grow(&vector->entries, &vector->count, &vector->capacity, n)) return -1;
        for (int32_t i = old; i < n; ++i) {
            Record* record = ptrvec_detail::NewRecord<Record>();
            if (!record) {
                for (int32_t j = old; j < i; ++j) {
                    ptrvec_detail::DeleteRecord(ptrvec_detail::At<Record>(vector, j));
                    vector->entries[j] = 0;
                }
                return -1;
            }
            vector->entries[i] = reinterpret_cast<intptr_t>(record);
        }
        vector->count = n;
    } else if (n < old) {
        for (int32_t i = n; i < old; ++i) {
            ptrvec_detail::DeleteRecord(ptrvec_detail::At<Record>(vector, i));
            vector->entries[i] = 0;
        }
        vector->count = n;
        PtrVec_Resize(&vector->entries, &vector->count, &vector->capacity, n);
    }
    return n;
}

// Stores a copy of the record at index: inside the vector the records from
// index on move up by one; at or beyond the count the vector grows to
// index + 1. Answers index; -1 for a negative index or when the vector cannot
// grow (nothing stored).
template <class Record> int32_t PtrVec_InsertRecord(PtrVec* vector, int32_t index, const Record& record) {
    if (!vector || index < 0) return -1;
    int32_t old = vector->count;
    if (index < old) {
        if (PtrVec_SetRecordCount<Record>(vector, old + 1) < 0) return -1;
        intptr_t fresh = vector->entries[old];
        std::memmove(vector->entries + index + 1, vector->entries + index, sizeof(intptr_t) * (old - index));
        vector->entries[index] = fresh;
    } else {
        if (index == INT32_MAX || PtrVec_SetRecordCount<Record>(vector, index + 1) < 0) return -1;
    }
    *ptrvec_detail::At<Record>(vector, index) = record;
    return index;
}
