/*
 * Compares PtrArray, HandleList and PtrVec with models built from standard containers, by running
 * long random series of operations on both. Each step decides whether the heap will refuse, works
 * out the expected result from the model, and then compares the whole state, so that a refused
 * call is seen to change nothing it should not. The seeds are fixed, so a failing step comes back
 * on the next run of the same build. Refusals are switched off again before the state is compared.
 * Shorter edge tests pin down single results with numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "quillcore/core/quillcore.h"

namespace {

// 1 gives 16, 16 stays 16, 17 gives 32 and 0 stays 0. The tests predict storage with it, as
// PtrArray and PtrVec take their blocks in steps of 16 entries.
int32_t RoundUp16(int32_t n) { return (n + 15) & ~15; }

struct ContainersTest : ::testing::Test {
    // A fatal assertion can leave a test in the middle of a step with refusals still on. Without
    // this reset the next test would inherit them.
    void TearDown() override { MemTest_FailAllocations(0); }
};

// --- PtrArray ---

void ExpectSame(const PtrArray& array, const std::vector<intptr_t>& model) {
    ASSERT_EQ(array.count, static_cast<int32_t>(model.size()));
    // An empty array says nothing about its block: RemoveRange can empty it and keep the storage,
    // while SetSize to 0 frees it. The caller checks the freed case itself.
    if (model.empty()) return;
    ASSERT_NE(array.entries, nullptr);
    ASSERT_GE(Mem_Size(array.entries), RoundUp16(array.count) * sizeof(intptr_t));
    for (int32_t i = 0; i < array.count; ++i) {
        ASSERT_EQ(PtrArray_Get(&array, i), model[i]) << i;
        ASSERT_EQ(PtrArray_GetUnchecked(&array, i), model[i]) << i;
    }
}

TEST_F(ContainersTest, PtrArrayMatchesAVector) {
    std::mt19937 rng(1);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    PtrArray array;
    PtrArray_Init(&array);
    std::vector<intptr_t> model;
    // Needed beside the model because a count of 0 does not tell whether a block is still held,
    // and that decides whether the next growth can be refused.
    bool storage = false; // whether the array holds a block

    for (int step = 0; step < 5000; ++step) {
        int32_t count = static_cast<int32_t>(model.size());
        // Whether growing or shrinking to n needs the heap.
        auto needsHeap = [&](int32_t n) { return n > 0 && (!storage || RoundUp16(n) != RoundUp16(count)); };
        // Now and then the heap refuses both attempts.
        bool refuse = pick(0, 9) == 0;
        MemTest_FailAllocations(refuse ? 2 : 0);
        // Values start at 1, so a 0 in the array can only come from filling or clearing.
        intptr_t value = pick(1, 1000);
        switch (pick(0, 8)) {
        case 0: { // add
            bool fails = refuse && needsHeap(count + 1);
            EXPECT_EQ(PtrArray_Add(&array, value), fails ? -1 : count);
            if (!fails) model.push_back(value), storage = true;
            break;
        }
        case 1: { // get, in and out of range
            int32_t i = pick(-3, count + 3);
            EXPECT_EQ(PtrArray_Get(&array, i), i >= 0 && i < count ? model[i] : 0);
            break;
        }
        // SetAt answers the value even for an index out of range, so its result does not tell
        // whether anything was stored. Neither call changes the count.
        case 2: { // set in place, clear in place
            int32_t i = pick(-2, count + 2);
            if (pick(0, 1)) {
                EXPECT_EQ(PtrArray_SetAt(&array, i, value), value);
                if (i >= 0 && i < count) model[i] = value;
            } else {
                PtrArray_ClearAt(&array, i);
                if (i >= 0 && i < count) model[i] = 0;
            }
            break;
        }
        case 3: { // set, growing
            int32_t i = pick(-2, count + 20);
            // Setting an item that exists needs no memory and succeeds even under refusal. Past
            // the end the array grows to i + 1, and the items between the old end and i read 0.
            bool fails = i < 0 || (i >= count && refuse && needsHeap(i + 1));
            EXPECT_EQ(PtrArray_Set(&array, i, value), fails ? 0 : 1);
            if (!fails) {
                if (i >= count) model.resize(i + 1, 0), storage = true;
                model[i] = value;
            }
            break;
        }
        case 4: { // insert n copies
            int32_t i = pick(-1, count + 1), n = pick(-1, 20);
            // An index equal to the count is allowed and appends. A copy count of 0 at a valid
            // index succeeds and changes nothing.
            bool refused = i < 0 || n < 0 || i > count;
            bool fails = refused || (n > 0 && refuse && needsHeap(count + n));
            EXPECT_EQ(PtrArray_InsertAt(&array, i, value, n), fails ? 0 : 1);
            if (!fails && n > 0) model.insert(model.begin() + i, n, value), storage = true;
            break;
        }
        case 5: { // remove a range
            int32_t first = pick(-1, count + 1), n = pick(-1, 20);
            PtrArray_RemoveRange(&array, first, n);
            // The range is cut off at the count. The storage flag stays as it is, since removing
            // items does not give the block back.
            if (first >= 0 && n > 0 && first < count)
                model.erase(model.begin() + first, model.begin() + std::min(count, first + n));
            break;
        }
        case 6: { // set the size
            int32_t n = pick(-1, count + 40);
            // One draw in four asks for 0 to 3 items, so that the release of the block at size 0
            // and the start from nothing after it come up often.
            if (pick(0, 3) == 0) n = pick(0, 3);
            bool fails = n < 0 || (refuse && needsHeap(n));
            EXPECT_EQ(PtrArray_SetSize(&array, n), fails ? 0 : 1);
            if (!fails) model.resize(n, 0), storage = n > 0;
            break;
        }
        case 7: // clear, sometimes
            if (pick(0, 5) == 0) {
                PtrArray_Clear(&array);
                model.clear();
                storage = false;
            }
            break;
        case 8: // shrink a little and grow back: what comes back reads 0
            // With refusals on, the two asserted resizes could fail, hence the condition. Both
            // sizes often fit the same block, so the old values would still be lying there if
            // growth did not clear them.
            if (count > 2 && !refuse) {
                ASSERT_EQ(PtrArray_SetSize(&array, count - 2), 1);
                ASSERT_EQ(PtrArray_SetSize(&array, count), 1);
                model[count - 1] = model[count - 2] = 0;
            }
            break;
        }
        MemTest_FailAllocations(0);
        ExpectSame(array, model);
        if (model.empty() && !storage) {
            EXPECT_EQ(array.entries, nullptr);
        }
        // A fatal assertion inside ExpectSame returns only from that function. This check ends the
        // test too, instead of repeating the same failure for thousands of steps.
        if (HasFatalFailure()) return;
    }
    PtrArray_Clear(&array);
}

TEST_F(ContainersTest, PtrArrayEdges) {
    PtrArray array;
    PtrArray_Init(&array);
    EXPECT_EQ(PtrArray_Add(&array, 7), 0);
    EXPECT_GE(Mem_Size(array.entries), 16 * sizeof(intptr_t));
    EXPECT_EQ(PtrArray_Get(&array, -1), 0);
    // With a count of 1, index 1 is the place just after the last item.
    EXPECT_EQ(PtrArray_InsertAt(&array, 1, 9, 3), 1); // at the count: appends
    ExpectSame(array, {7, 9, 9, 9});
    PtrArray_RemoveRange(&array, 2, 100);             // runs past the end
    ExpectSame(array, {7, 9});
    // The count goes from 2 to 6, and the items 2 to 4 in between are filled with 0.
    EXPECT_EQ(PtrArray_Set(&array, 5, 3), 1);
    ExpectSame(array, {7, 9, 0, 0, 0, 3});
    // Refused forms change nothing.
    EXPECT_EQ(PtrArray_InsertAt(&array, -1, 1, 1), 0);
    EXPECT_EQ(PtrArray_InsertAt(&array, 0, 1, -5), 0);
    // The count is 6 here, so 6 would still append, and 7 is the first index refused for being too
    // large.
    EXPECT_EQ(PtrArray_InsertAt(&array, 7, 1, 1), 0);
    PtrArray_RemoveRange(&array, -1, 3);
    PtrArray_RemoveRange(&array, 1, -3);
    EXPECT_EQ(PtrArray_SetSize(&array, -4), 0);
    EXPECT_EQ(PtrArray_Set(&array, -1, 1), 0);
    ExpectSame(array, {7, 9, 0, 0, 0, 3});
    EXPECT_EQ(PtrArray_SetSize(&array, 0), 1);
    EXPECT_EQ(array.entries, nullptr);
}

// --- HandleList ---

// Checks both chains: every item from 1 on lies on exactly one of them, item 0
// on none, links agree both ways, flags and the free counter are right.
void CheckChains(const HandleList& list) {
    // A list without storage has nothing to walk, so both chains have to be marked empty by handle
    // 0.
    if (!list.items) {
        EXPECT_EQ(list.first, 0);
        EXPECT_EQ(list.last, 0);
        EXPECT_EQ(list.firstFree, 0);
        EXPECT_EQ(list.lastFree, 0);
        return;
    }
    std::vector<int> seen(list.itemCount, 0);
    auto walk = [&](int32_t head, int32_t tail, int32_t inUse) {
        int32_t previous = 0, n = 0;
        // Handle 0 ends a chain, which is why item 0 may not be on one. The range is checked
        // before the handle is used as an index, and the count in seen stops a chain that runs in
        // a circle.
        for (int32_t h = head; h; h = list.items[h].next) {
            ASSERT_GE(h, 1);
            ASSERT_LT(h, list.itemCount);
            ASSERT_EQ(seen[h]++, 0) << "item " << h << " on a chain twice";
            ASSERT_EQ(list.items[h].previous, previous) << h;
            ASSERT_EQ(list.items[h].inUse, inUse) << h;
            previous = h;
            ++n;
        }
        // After the walk, previous holds the last item visited, or 0 for an empty chain, and the
        // recorded tail has to be the same.
        ASSERT_EQ(tail, previous);
        if (!inUse) {
            ASSERT_EQ(list.freeCount, n);
        }
    };
    walk(list.first, list.last, 1);
    walk(list.firstFree, list.lastFree, 0);
    // An item on neither chain would be lost: not in the list, and not to be handed out again.
    for (int32_t h = 1; h < list.itemCount; ++h) ASSERT_EQ(seen[h], 1) << "item " << h << " on no chain";
}

// The list as a reference model: items in order, the free chain in order, the
// values of all items.
struct HandleListModel {
    std::vector<int32_t> order;
    // Works as a queue: Take uses the front, and a removed handle goes to the back. The order
    // matters, because it decides which handle the next insertion answers.
    std::deque<int32_t> free;
    std::map<int32_t, intptr_t> values;
    int32_t itemCount = 0;
    int32_t growth = 32;

    bool InRange(int32_t h) const { return h >= 1 && h < itemCount; }
    bool InList(int32_t h) const { return std::find(order.begin(), order.end(), h) != order.end(); }
    // Hands out the handle the list should; 0 when the heap refuses.
    int32_t Take(intptr_t value, bool refuse) {
        // Memory matters only when no free item is left, so a refusal is harmless before that. The
        // first block has at least 2 items, as item 0 is set aside: a growth of 32 gives the
        // handles 1 to 31, and the next step takes the count from 32 to 64 and adds 32 to 63.
        if (free.empty()) {
            if (refuse) return 0;
            int32_t from = itemCount ? itemCount : 1;
            itemCount = itemCount ? itemCount + std::max(growth, 1) : std::max(growth, 2);
            for (int32_t h = from; h < itemCount; ++h) free.push_back(h);
        }
        int32_t h = free.front();
        free.pop_front();
        values[h] = value;
        return h;
    }
};

TEST_F(ContainersTest, HandleListMatchesAModel) {
    std::mt19937 rng(2);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    HandleList list;
    HandleList_Init(&list);
    HandleListModel model;

    for (int step = 0; step < 6000; ++step) {
        bool refuse = pick(0, 9) == 0;
        MemTest_FailAllocations(refuse ? 2 : 0);
        intptr_t value = pick(0, 40);
        // Any handle: out of range, free, or in the list.
        int32_t h = pick(-2, model.itemCount + 2);
        // The range goes a little beyond both ends, so handles that are negative, 0 or too large
        // turn up in the calls as well.
        int32_t other = pick(-1, model.itemCount + 1);
        // Answers the handle expected from the list, and leaves the order alone when the heap
        // refuses.
        auto insertAt = [&](size_t position) {
            int32_t handle = model.Take(value, refuse);
            if (handle) model.order.insert(model.order.begin() + position, handle);
            return handle;
        };
        switch (pick(0, 10)) {
        case 0:
            EXPECT_EQ(HandleList_AddLast(&list, value), insertAt(model.order.size()));
            break;
        case 1:
            EXPECT_EQ(HandleList_AddFirst(&list, value), insertAt(0));
            break;
        // Handle 0 puts the item first. A handle that is not in the list, whether free or out of
        // range, puts it last, so the call still adds an item.
        case 2: {
            int32_t expected;
            if (h == 0) expected = insertAt(0);
            else if (!model.InList(h)) expected = insertAt(model.order.size());
            else expected = insertAt(std::find(model.order.begin(), model.order.end(), h) - model.order.begin() + 1);
            EXPECT_EQ(HandleList_InsertAfter(&list, h, value), expected);
            break;
        }
        // Unlike InsertAfter, this adds nothing when the handle is not in the list: it answers 0
        // and takes no free item.
        case 3: {
            int32_t expected = 0;
            if (model.InList(h)) expected = insertAt(std::find(model.order.begin(), model.order.end(), h) - model.order.begin());
            EXPECT_EQ(HandleList_InsertBefore(&list, h, value), expected);
            break;
        }
        case 4:
        case 5:
            // A removal clears the value of any item in range, but only an item in the list
            // changes chains. Moving a free one again would put it on the free chain twice.
            HandleList_Remove(&list, h);
            if (model.InRange(h)) {
                model.values[h] = 0;
                if (model.InList(h)) {
                    model.order.erase(std::find(model.order.begin(), model.order.end(), h));
                    model.free.push_back(h);
                }
            }
            break;
        // The item moves to the place after other, or to the front when other is 0. Nothing
        // happens when the two are the same or when one of them is not in the list. The model
        // looks other up after the erase, which shifts the positions.
        case 6: {
            HandleList_Move(&list, h, other);
            auto& o = model.order;
            if (h != other && model.InList(h) && (other == 0 || model.InList(other))) {
                o.erase(std::find(o.begin(), o.end(), h));
                o.insert(other == 0 ? o.begin() : std::find(o.begin(), o.end(), other) + 1, h);
            }
            break;
        }
        case 7: {
            int32_t expected = 0;
            // Values range over only 41 numbers, so duplicates are common, and the first match in
            // list order has to win, not the lowest handle.
            for (int32_t item : model.order)
                if (model.values[item] == value) {
                    expected = item;
                    break;
                }
            EXPECT_EQ(HandleList_Find(&list, value), expected);
            EXPECT_EQ(HandleList_GetValue(&list, h), model.InRange(h) ? model.values[h] : 0);
            break;
        }
        // A free item accepts a value too, and GetValue then answers it. Find still passes it
        // over, because it searches only the items in the list.
        case 8:
            HandleList_SetValue(&list, h, value);
            if (model.InRange(h)) model.values[h] = value;
            break;
        case 9: // a smaller growth step now and then
            if (pick(0, 20) == 0) model.growth = HandleList_SetGrowth(&list, pick(1, 5));
            break;
        case 10: // start again, sometimes
            if (pick(0, 100) == 0) {
                HandleList_Free(&list);
                EXPECT_EQ(list.growth, model.growth);
                // Freeing the list drops its items but keeps the growth step, so the model is
                // reset around it.
                int32_t growth = model.growth;
                model = HandleListModel{};
                model.growth = growth;
            }
            break;
        }
        MemTest_FailAllocations(0);
        CheckChains(list);
        ASSERT_EQ(list.itemCount, model.itemCount);
        // Forwards and backwards through the cursor functions.
        std::vector<int32_t> forwards, backwards;
        for (int32_t cursor = list.first; cursor;) {
            forwards.push_back(cursor);
            // Next moves the cursor before it returns, so the handle that belongs to the answered
            // value has to be kept first.
            int32_t at = cursor;
            ASSERT_EQ(HandleList_Next(&list, &cursor), model.values[at]);
        }
        for (int32_t cursor = list.last; cursor; HandleList_Prev(&list, &cursor)) backwards.push_back(cursor);
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(forwards, model.order);
        ASSERT_EQ(backwards, model.order);
        // The order of the free chain is compared as well, not only its members: a wrong order
        // would show up only later, as a wrong handle from an insertion.
        ASSERT_EQ(std::vector<int32_t>(model.free.begin(), model.free.end()), [&] {
            std::vector<int32_t> chain;
            for (int32_t f = list.firstFree; f; f = list.items[f].next) chain.push_back(f);
            return chain;
        }());
        if (HasFatalFailure()) return;
    }
    HandleList_Free(&list);
}

TEST_F(ContainersTest, HandleListEdges) {
    HandleList list;
    HandleList_Init(&list);
    EXPECT_EQ(list.growth, 32);
    EXPECT_EQ(list.items, nullptr);
    // Handles start at 1; 31 fit before the storage grows; item 0 never comes out.
    for (int32_t i = 1; i <= 31; ++i) ASSERT_EQ(HandleList_AddLast(&list, i * 10), i);
    EXPECT_EQ(list.itemCount, 32);
    EXPECT_EQ(list.freeCount, 0);
    EXPECT_EQ(HandleList_AddLast(&list, 320), 32);
    EXPECT_EQ(list.itemCount, 64);

    // A removed handle comes back only after the free items ahead of it.
    HandleList_Remove(&list, 5);
    // After the second growth the free chain runs from 33 to 63 with the removed 5 behind it, so
    // these 31 additions use it up to that point.
    for (int32_t h = 33; h < 64; ++h) ASSERT_EQ(HandleList_AddLast(&list, h), h);
    EXPECT_EQ(HandleList_AddLast(&list, 5), 5);

    // Operations on a removed handle leave both chains whole.
    HandleList_Remove(&list, 7);
    HandleList_Remove(&list, 7); // a free item: only its value is cleared
    int32_t before = list.freeCount;
    // Handle 7 is free, so it is neither a place to insert before nor an item to move, nor a place
    // to move to; the free counter shows that nothing was taken.
    EXPECT_EQ(HandleList_InsertBefore(&list, 7, 1), 0);
    HandleList_Move(&list, 7, 3);
    HandleList_Move(&list, 3, 7);
    EXPECT_EQ(list.freeCount, before);
    // The only free item is 7 itself, so the new item gets that handle back, at the end of the
    // list.
    int32_t added = HandleList_InsertAfter(&list, 7, 2); // no place in the list: last
    EXPECT_EQ(list.last, added);
    CheckChains(list);

    int32_t cursor = 0;
    EXPECT_EQ(HandleList_Next(&list, &cursor), 0);
    // A handle beyond the items answers 0 and leaves the cursor where it was, unlike a valid step,
    // which moves it.
    cursor = 1000;
    EXPECT_EQ(HandleList_Prev(&list, &cursor), 0);
    EXPECT_EQ(cursor, 1000);

    // With a growth of 3 the first block has the items 0 to 2, so only the handles 1 and 2 fit,
    // and the third addition has to grow the list.
    HandleList_SetGrowth(&list, 3);
    HandleList_Free(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.growth, 3);
    EXPECT_EQ(HandleList_AddFirst(&list, 1), 1);
    EXPECT_EQ(HandleList_AddFirst(&list, 2), 2);
    EXPECT_EQ(HandleList_AddFirst(&list, 3), 3); // grown by 3
    CheckChains(list);
    HandleList_Free(&list);
}

// --- PtrVec ---

TEST_F(ContainersTest, PtrVecMatchesAVector) {
    std::mt19937 rng(3);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    PtrVec vec;
    std::vector<intptr_t> model;
    int32_t capacity = 0;

    for (int step = 0; step < 4000; ++step) {
        bool refuse = pick(0, 9) == 0;
        MemTest_FailAllocations(refuse ? 2 : 0);
        int32_t count = static_cast<int32_t>(model.size());
        switch (pick(0, 3)) {
        // Grow only makes room: the count stays, and the caller stores the value and raises the
        // count. At 16 of 16 a wish for 16 needs no heap call, while 17 raises the capacity to 32.
        case 0: { // grow, then push as callers do
            int32_t n = count + pick(1, 3);
            bool heap = n >= capacity && RoundUp16(n) != capacity;
            bool fails = heap && refuse;
            ASSERT_EQ(PtrVec_Grow(&vec.entries, &vec.count, &vec.capacity, n), fails ? 0 : 1);
            if (fails) break;
            if (n >= capacity) capacity = RoundUp16(n);
            intptr_t value = pick(1, 1000);
            vec.entries[vec.count++] = value;
            model.push_back(value);
            break;
        }
        // The count is cut to the new capacity and not to n: with 20 items and n of 3, the
        // capacity becomes 16 and 16 items stay. A size of 0 frees the block, which cannot be
        // refused.
        case 1: { // resize the storage
            int32_t n = pick(-1, count + 40);
            bool fails = n < 0 || (RoundUp16(n) != capacity && RoundUp16(n) > 0 && refuse);
            ASSERT_EQ(PtrVec_Resize(&vec.entries, &vec.count, &vec.capacity, n), fails ? 0 : 1);
            if (!fails) {
                capacity = RoundUp16(n);
                if (count > capacity) model.resize(capacity);
            }
            break;
        }
        case 2:
        case 3: { // remove one, in and out of range
            // A removal gives back at most one step of 16, and only when more than 16 places would
            // be unused. At capacity 32, going from 17 to 16 items keeps the block, and going from
            // 16 to 15 shrinks it to 16. The item is removed even when the smaller block is
            // refused.
            int32_t i = pick(-1, count);
            PtrVec_RemoveAt(&vec.entries, &vec.count, &vec.capacity, i);
            if (i >= 0 && i < count) {
                model.erase(model.begin() + i);
                // Shrinking is a heap call too; a refusal keeps the capacity.
                if (capacity - (count - 1) > 16 && !refuse) capacity -= 16;
            }
            break;
        }
        }
        MemTest_FailAllocations(0);
        ASSERT_EQ(vec.capacity, capacity);
        ASSERT_EQ(vec.count, static_cast<int32_t>(model.size()));
        ASSERT_EQ(vec.capacity % 16, 0);
        if (capacity == 0) ASSERT_EQ(vec.entries, nullptr);
        else ASSERT_GE(Mem_Size(vec.entries), capacity * sizeof(intptr_t));
        for (int32_t i = 0; i < vec.count; ++i) ASSERT_EQ(vec.entries[i], model[i]) << i;
    }
    PtrVec_Resize(&vec.entries, &vec.count, &vec.capacity, 0);
    EXPECT_EQ(vec.entries, nullptr);
}

// A record owned by a vector; counts the live ones.
struct Tracker {
    // Construction and copying add one and destruction takes one away. Assignment makes no new
    // object, so it leaves the count alone.
    static inline int live = 0;
    Tracker() { ++live; }
    Tracker(const Tracker&) { ++live; }
    Tracker& operator=(const Tracker&) = default;
    ~Tracker() { --live; }
};
struct OwnedRecord {
    int32_t id;
    char name[48];
    Tracker tracker;
};

TEST_F(ContainersTest, OwnedRecordsMatchAModel) {
    std::mt19937 rng(4);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    PtrVec vec;
    std::vector<int32_t> model; // the records' ids; new records read 0
    // The checks use the difference from this starting value, so trackers alive elsewhere would
    // not disturb them.
    int live = Tracker::live;

    for (int step = 0; step < 3000; ++step) {
        bool refuse = pick(0, 9) == 0;
        // A refused record allocation must leave the vector as it was.
        MemTest_FailAllocations(refuse ? 2 : 0);
        int32_t count = static_cast<int32_t>(model.size());
        switch (pick(0, 3)) {
        case 0: {
            int32_t n = pick(-1, count + 20);
            if (pick(0, 5) == 0) n = 0;
            // Only growth can fail for lack of memory. Fewer records just means deleting the rest,
            // which succeeds under refusal as well.
            bool heap = n > count; // new records, perhaps a larger block
            bool fails = n < 0 || (heap && refuse);
            ASSERT_EQ(PtrVec_SetRecordCount<OwnedRecord>(&vec, n), fails ? -1 : n);
            if (!fails) model.resize(n, 0);
            break;
        }
        case 1:
        case 2: {
            int32_t index = pick(-1, count + 5);
            OwnedRecord record{};
            // The step plus 1 is above 0, so an inserted record differs from the new ones that
            // fill a gap.
            record.id = step + 1;
            std::snprintf(record.name, sizeof record.name, "record %d", step);
            // The vector stores a copy of its own, so each insertion needs memory and a refusal
            // makes it fail even when the block has room.
            bool fails = index < 0 || refuse;
            ASSERT_EQ(PtrVec_InsertRecord(&vec, index, record), fails ? -1 : index);
            if (fails) break;
            // Past the end the gap is filled with new records: with 4 records and index 6, the
            // records 4 and 5 read 0 and the inserted one becomes number 6.
            if (index < count) model.insert(model.begin() + index, record.id);
            else model.resize(index + 1, 0), model[index] = record.id;
            break;
        }
        case 3:
            if (pick(0, 10) == 0) {
                PtrArray_DeleteAll<OwnedRecord>(&vec);
                model.clear();
                EXPECT_EQ(vec.entries, nullptr);
                EXPECT_EQ(vec.capacity, 0);
            }
            break;
        }
        MemTest_FailAllocations(0);
        ASSERT_EQ(vec.count, static_cast<int32_t>(model.size()));
        // One live tracker per record shows that none leaked and none was deleted twice. The local
        // record of an insertion has left its scope by now and does not count.
        ASSERT_EQ(Tracker::live - live, vec.count);
        ASSERT_EQ(vec.capacity % 16, 0);
        ASSERT_GE(vec.capacity, vec.count);
        for (int32_t i = 0; i < vec.count; ++i) {
            auto* record = reinterpret_cast<OwnedRecord*>(vec.entries[i]);
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->id, model[i]) << i;
            // A record that the vector made itself has to be zero in all of its plain fields, not
            // only in the id.
            if (model[i] == 0) {
                ASSERT_EQ(record->name[0], 0);
            }
        }
    }
    // Setting the count to 0 deletes the records and frees the block too, so no further cleanup is
    // needed.
    EXPECT_EQ(PtrVec_SetRecordCount<OwnedRecord>(&vec, 0), 0);
    EXPECT_EQ(vec.entries, nullptr);
    EXPECT_EQ(Tracker::live, live);
}

} // namespace
