/*
 * Implements three growable containers on the library's heap helpers. PtrArray derives its
 * capacity from its count, PtrVec works on a count and capacity that the caller stores, and both
 * grow in steps of 16 entries. HandleList is a doubly linked list inside one array of items; its
 * handles are indices, so they stay valid when the array moves. Its unused items form a second
 * chain through the same links, and index 0 means none in both chains.
 */
#include "quillcore/core/base/containers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kMaxEntries = INT32_MAX;

// 0 stays 0, 1 and 16 give 16, and 17 gives 32. The sum is taken in 64 bits because INT32_MAX + 15
// does not fit in 32.
int64_t RoundUp16(int64_t n) { return (n + 15) & ~int64_t(15); }

void ZeroEntries(intptr_t* entries, int64_t from, int64_t to) {
    if (to > from) std::fill(entries + from, entries + to, intptr_t(0));
}

// Resizes a block of entries (0 entries: frees it). False when the heap
// refuses, the block then unchanged.
bool ResizeEntries(intptr_t** entries, int64_t capacity) {
    if (capacity == 0) {
        Mem_Free(entries);
        return true;
    }
    // The limit is 2147483648, one more than an int32_t holds. PtrArray can use it since it stores
    // no capacity; the PtrVec functions refuse it before they get here.
    if (capacity > RoundUp16(kMaxEntries)) return false;
    return Mem_Realloc(static_cast<size_t>(capacity) * sizeof(intptr_t), entries) != 0;
}

} // namespace

// --- PtrArray ---

void PtrArray_Init(PtrArray* array) {
    if (!array) return;
    array->count = 0;
    array->entries = nullptr;
}

// New entries read as zero, and a failure leaves count and entries as they were. Going from 10 to
// 20 entries changes the capacity from 16 to 32 and zeroes entries 10 to 31; going from 10 to 12
// keeps the block and zeroes entries 10 and 11.
int PtrArray_SetSize(PtrArray* array, int32_t n) {
    if (!array || n < 0) return 0;
    if (n == 0) {
        PtrArray_Clear(array);
        return 1;
    }
    int64_t capacity = RoundUp16(n);
    if (!array->entries) {
        if (!Mem_AllocZero(static_cast<size_t>(capacity) * sizeof(intptr_t), &array->entries)) return 0;
    } else if (capacity != RoundUp16(array->count)) {
        // PtrArray_RemoveRange lowers count without resizing the block, so the block may be larger
        // than the count suggests. Resizing it to the wanted capacity is right in that case too.
        if (!ResizeEntries(&array->entries, capacity)) return 0;
        ZeroEntries(array->entries, array->count, capacity);
    } else {
        // Same block: entries left behind by an earlier shrink must not come
        // back into use.
        ZeroEntries(array->entries, array->count, n);
    }
    array->count = n;
    return 1;
}

// Answers the index of the new entry, or -1. The limit is tested first because count + 1 would
// overflow at INT32_MAX.
int32_t PtrArray_Add(PtrArray* array, intptr_t value) {
    if (!array || array->count >= kMaxEntries || !PtrArray_SetSize(array, array->count + 1)) return -1;
    array->entries[array->count - 1] = value;
    return array->count - 1;
}

intptr_t PtrArray_Get(const PtrArray* array, int32_t index) {
    // The unsigned comparison also refuses negative indices: -1 becomes 4294967295.
    if (!array || static_cast<uint32_t>(index) >= static_cast<uint32_t>(array->count)) return 0;
    return array->entries[index];
}

intptr_t PtrArray_GetUnchecked(const PtrArray* array, int32_t index) { return array->entries[index]; }

// Answers the value whether or not it was stored, and does not grow the array; PtrArray_Set does.
intptr_t PtrArray_SetAt(PtrArray* array, int32_t index, intptr_t value) {
    if (array && static_cast<uint32_t>(index) < static_cast<uint32_t>(array->count)) array->entries[index] = value;
    return value;
}

void PtrArray_ClearAt(PtrArray* array, int32_t index) {
    if (array && static_cast<uint32_t>(index) < static_cast<uint32_t>(array->count)) array->entries[index] = 0;
}

int PtrArray_Set(PtrArray* array, int32_t index, intptr_t value) {
    if (!array || index < 0) return 0;
    // Writing past the end grows the array, and the entries in between are zero: index 5 in an
    // array of 2 gives count 6 with entries 2 to 4 empty.
    if (index >= array->count && (index >= kMaxEntries || !PtrArray_SetSize(array, index + 1))) return 0;
    array->entries[index] = value;
    return 1;
}

// Inserts n copies of the value. Two copies of x at index 1 of a, b, c give a, x, x, b, c; an
// index equal to count appends.
int PtrArray_InsertAt(PtrArray* array, int32_t index, intptr_t value, int32_t n) {
    if (!array || index < 0 || n < 0 || index > array->count) return 0;
    if (n == 0) return 1;
    int32_t old = array->count;
    if (int64_t(old) + n > kMaxEntries || !PtrArray_SetSize(array, old + n)) return 0;
    // PtrArray_SetSize may have moved the block, so the tail is shifted through the current
    // entries pointer, and before the fill overwrites it.
    std::memmove(array->entries + index + n, array->entries + index, sizeof(intptr_t) * (old - index));
    std::fill(array->entries + index, array->entries + index + n, value);
    return 1;
}

void PtrArray_RemoveRange(PtrArray* array, int32_t first, int32_t n) {
    if (!array || first < 0 || n <= 0 || first >= array->count) return;
    // Cuts the range at the end of the array: with 5 entries, first 3 and n 10, two entries go and
    // count becomes 3.
    n = std::min(n, array->count - first);
    int32_t after = first + n;
    std::memmove(array->entries + first, array->entries + after, sizeof(intptr_t) * (array->count - after));
    ZeroEntries(array->entries, array->count - n, array->count);
    array->count -= n;
}

void PtrArray_Clear(PtrArray* array) {
    if (!array) return;
    Mem_Free(&array->entries);
    array->count = 0;
}

// --- HandleList ---

namespace {

bool InRange(const HandleList* list, int32_t handle) {
    // Item 0 stands for none, so handles run from 1 to itemCount - 1. A free item passes this
    // test; InList also asks for inUse.
    return list && list->items && handle >= 1 && handle < list->itemCount;
}

bool InList(const HandleList* list, int32_t handle) { return InRange(list, handle) && list->items[handle].inUse; }

// Chains items [from, to) as the free chain (which is empty when called).
void ChainFree(HandleList* list, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        list->items[i] = HandleListItem{};
        list->items[i].previous = i == from ? 0 : i - 1;
        list->items[i].next = i + 1 == to ? 0 : i + 1;
    }
    // Overwrites both ends of the chain, so free items already chained would be lost.
    list->firstFree = from;
    list->lastFree = to - 1;
    list->freeCount += to - from;
}

// Takes the first free item for a value; a free item must exist.
int32_t TakeFree(HandleList* list, intptr_t value) {
    int32_t handle = list->firstFree;
    HandleListItem& item = list->items[handle];
    list->firstFree = item.next;
    if (item.next) list->items[item.next].previous = 0;
    else list->lastFree = 0;
    // The links are cleared here, after next has been read for the new head of the free chain.
    item = HandleListItem{0, 0, value, 1};
    --list->freeCount;
    return handle;
}

// Links an unlinked item after `after` (0: first).
void LinkAfter(HandleList* list, int32_t handle, int32_t after) {
    HandleListItem& item = list->items[handle];
    // With after 0 the old first item becomes the next one; in an empty list that is 0, and the
    // item ends up both first and last.
    int32_t next = after ? list->items[after].next : list->first;
    item.previous = after;
    item.next = next;
    if (after) list->items[after].next = handle;
    else list->first = handle;
    if (next) list->items[next].previous = handle;
    else list->last = handle;
}

void Unlink(HandleList* list, int32_t handle) {
    HandleListItem& item = list->items[handle];
    if (item.previous) list->items[item.previous].next = item.next;
    else list->first = item.next;
    if (item.next) list->items[item.next].previous = item.previous;
    else list->last = item.previous;
    item.previous = item.next = 0;
}

int32_t AddAfter(HandleList* list, int32_t after, intptr_t value) {
    // Reserving may move the items, so no reference to an item is taken before it; after is an
    // index and stays good.
    if (!HandleList_Reserve(list)) return 0;
    int32_t handle = TakeFree(list, value);
    LinkAfter(list, handle, after);
    return handle;
}

} // namespace

// Drops whatever the list held without freeing it; a list in use goes through HandleList_Free
// first.
void HandleList_Init(HandleList* list) {
    if (!list) return;
    *list = HandleList{};
    list->growth = 32;
}

// Keeps growth, so the emptied list can be filled again without another HandleList_Init.
void HandleList_Free(HandleList* list) {
    if (!list) return;
    Mem_Free(&list->items);
    list->firstFree = list->first = list->lastFree = list->last = 0;
    list->itemCount = list->freeCount = 0;
}

int32_t HandleList_SetGrowth(HandleList* list, int32_t n) {
    if (list) list->growth = n;
    return n;
}

// Makes sure that TakeFree finds an item. With a growth of 32 the first block gives handles 1 to
// 31, and the next step adds 32 to 63.
int HandleList_Reserve(HandleList* list) {
    if (!list) return 0;
    // Whether a free item exists is told by the free chain alone.
    if (list->items && list->firstFree) return 1;
    if (!list->items) {
        // Item 0 is never handed out, so the first block needs two items at least.
        int32_t step = std::max(list->growth, 2);
        if (!Mem_AllocZero(sizeof(HandleListItem) * step, &list->items)) return 0;
        list->itemCount = step;
        list->freeCount = 0;
        ChainFree(list, 1, step);
        return 1;
    }
    // A growth of zero or less still adds one item, so success means that there is a free one.
    int32_t step = std::max(list->growth, 1);
    int64_t grown = int64_t(list->itemCount) + step;
    if (grown > kMaxEntries) return 0;
    if (!Mem_Realloc(sizeof(HandleListItem) * grown, &list->items)) return 0;
    int32_t old = list->itemCount;
    list->itemCount = static_cast<int32_t>(grown);
    // The added items hold no defined values until ChainFree resets each of them.
    ChainFree(list, old, list->itemCount);
    return 1;
}

// An empty list has last 0, which LinkAfter takes as the first place.
int32_t HandleList_AddLast(HandleList* list, intptr_t value) { return list ? AddAfter(list, list->last, value) : 0; }

int32_t HandleList_AddFirst(HandleList* list, intptr_t value) { return list ? AddAfter(list, 0, value) : 0; }

int32_t HandleList_InsertAfter(HandleList* list, int32_t handle, intptr_t value) {
    if (!list) return 0;
    if (handle == 0) return HandleList_AddFirst(list, value);
    // A handle outside the storage, or a free one, is no place in the list.
    if (!InList(list, handle)) return HandleList_AddLast(list, value);
    return AddAfter(list, handle, value);
}

int32_t HandleList_InsertBefore(HandleList* list, int32_t handle, intptr_t value) {
    // An unknown handle gives 0 and adds nothing, unlike HandleList_InsertAfter, which then
    // appends.
    if (!InList(list, handle)) return 0;
    int32_t previous = list->items[handle].previous;
    return previous ? HandleList_InsertAfter(list, previous, value) : HandleList_AddFirst(list, value);
}

void HandleList_Remove(HandleList* list, int32_t handle) {
    if (!InRange(list, handle)) return;
    HandleListItem& item = list->items[handle];
    item.value = 0;
    // Removing a handle twice ends here; otherwise the item would enter the free chain a second
    // time.
    if (!item.inUse) return;
    Unlink(list, handle);
    item.inUse = 0;
    // The item joins the end of the free chain while TakeFree takes from its front, so a handle is
    // reused as late as possible.
    item.previous = list->lastFree;
    if (list->lastFree) list->items[list->lastFree].next = handle;
    else list->firstFree = handle;
    list->lastFree = handle;
    ++list->freeCount;
}

// Moves an item behind another, or to the front for after 0, and keeps its handle and value.
// Everything is checked before the unlinking, so a refused move leaves the list as it was.
void HandleList_Move(HandleList* list, int32_t handle, int32_t after) {
    if (handle == after || !InList(list, handle)) return;
    if (after == 0) {
        if (list->first == handle) return;
    } else if (!InList(list, after) || list->items[after].next == handle) {
        return;
    }
    Unlink(list, handle);
    LinkAfter(list, handle, after);
}

int32_t HandleList_Find(const HandleList* list, intptr_t value) {
    if (!list) return 0;
    // Goes in list order, so of equal values the first is found; the end of the chain, 0, fails
    // InRange and stops the loop.
    for (int32_t handle = list->first; InRange(list, handle); handle = list->items[handle].next)
        if (list->items[handle].value == value) return handle;
    return 0;
}

intptr_t HandleList_GetValue(const HandleList* list, int32_t handle) {
    return InRange(list, handle) ? list->items[handle].value : 0;
}

void HandleList_SetValue(HandleList* list, int32_t handle, intptr_t value) {
    if (InRange(list, handle)) list->items[handle].value = value;
}

// Start with the cursor at first and go on until it is 0. The cursor has moved on before the value
// is returned, so the caller may then remove the item just read. A stored 0 looks like the end by
// its value, so test the cursor.
intptr_t HandleList_Next(const HandleList* list, int32_t* cursor) {
    if (!cursor || !InRange(list, *cursor)) return 0;
    const HandleListItem& item = list->items[*cursor];
    *cursor = item.next;
    return item.value;
}

intptr_t HandleList_Prev(const HandleList* list, int32_t* cursor) {
    if (!cursor || !InRange(list, *cursor)) return 0;
    const HandleListItem& item = list->items[*cursor];
    *cursor = item.previous;
    return item.value;
}

// --- PtrVec ---

int PtrVec_Grow(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t n) {
    if (!entries || !count || !capacity) return 0;
    // Makes room only and leaves count alone: with a capacity of 16, n 20 gives 32, while n 16
    // needs no new block.
    if (n < *capacity) return 1;
    int64_t grown = RoundUp16(n);
    if (grown > kMaxEntries) return 0;
    if (grown == *capacity) return 1;
    if (!ResizeEntries(entries, grown)) return 0;
    ZeroEntries(*entries, *capacity, grown);
    *capacity = static_cast<int32_t>(grown);
    return 1;
}

// Sets the capacity, not the count, which is only cut to fit. With 40 entries, n 20 gives a
// capacity of 32 and a count of 32; n 0 frees the block.
int PtrVec_Resize(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t n) {
    if (!entries || !count || !capacity || n < 0) return 0;
    int64_t wanted = RoundUp16(n);
    if (wanted > kMaxEntries) return 0;
    if (wanted != *capacity) {
        if (!ResizeEntries(entries, wanted)) return 0;
        ZeroEntries(*entries, *capacity, wanted);
        *capacity = static_cast<int32_t>(wanted);
    }
    *count = std::min(*count, *capacity);
    return 1;
}

void PtrVec_RemoveAt(intptr_t** entries, int32_t* count, int32_t* capacity, int32_t index) {
    if (!entries || !*entries || !count || !capacity || index < 0 || index >= *count) return;
    intptr_t* e = *entries;
    std::memmove(e + index, e + index + 1, sizeof(intptr_t) * (*count - index - 1));
    --*count;
    e[*count] = 0;
    // Gives back 16 entries once more than 16 are unused: at capacity 32 this happens when count
    // falls to 15, not at 16. The smaller block still exceeds count, and if the resize fails the
    // old capacity stays true.
    if (*capacity - *count > 16) {
        int32_t smaller = *capacity - 16;
        if (ResizeEntries(entries, smaller)) *capacity = smaller;
    }
}
