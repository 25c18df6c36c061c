#include "quillcore/core/base/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/base/heap.h"

namespace {

std::atomic<int> failuresAhead{0};
std::atomic<int> updateCounter{0};
std::atomic<int> compactions{0};

// True when the failure hook takes this attempt.
bool FailThisAttempt() {
    int n = failuresAhead.load();
    while (n > 0)
        if (failuresAhead.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// Compacts the heap, giving every free page back when an allocation has
// failed.
int Compact(bool afterFailure) {
    ++compactions;
    return plat::CompactHeap(afterFailure) ? 0 : -1;
}

// One attempt and, when it fails, one more after compacting the heap.
template <class Attempt> void* WithRetry(Attempt attempt) {
    void* block = FailThisAttempt() ? nullptr : attempt();
    if (!block) {
        Compact(true);
        block = FailThisAttempt() ? nullptr : attempt();
    }
    return block;
}

// The heap hands out a unique block for 0 bytes; ask for 1 so that every
// success is a real block.
size_t AtLeastOne(size_t size) { return std::max<size_t>(size, 1); }

} // namespace

int Mem_Alloc(size_t size, void** slot) {
    if (!slot) return 0;
    *slot = WithRetry([&] { return std::malloc(AtLeastOne(size)); });
    return *slot ? 1 : 0;
}

int Mem_AllocZero(size_t size, void** slot) {
    if (!slot) return 0;
    *slot = WithRetry([&] { return std::calloc(1, AtLeastOne(size)); });
    return *slot ? 1 : 0;
}

int Mem_Realloc(size_t size, void** slot) {
    if (!slot) return 0;
    void* old = *slot;
    void* block = WithRetry([&] { return std::realloc(old, AtLeastOne(size)); });
    if (!block) return 0;
    *slot = block;
    return 1;
}

int Mem_Free(void** slot) {
    if (!slot || !*slot) return 0;
    std::free(*slot);
    *slot = nullptr;
    return 1;
}

size_t Mem_Size(const void* block) { return plat::HeapBlockSize(block); }

int Mem_Compact() { return Compact(false); }

void Mem_BeginUpdate() { ++updateCounter; }

int Mem_EndUpdate() {
    int n = updateCounter.load();
    while (n > 0 && !updateCounter.compare_exchange_weak(n, n - 1)) {
    }
    return Mem_Compact();
}

void MemTest_FailAllocations(int n) { failuresAhead = std::max(n, 0); }

int MemTest_UpdateCount() { return updateCounter; }

int MemTest_CompactCount() { return compactions; }
