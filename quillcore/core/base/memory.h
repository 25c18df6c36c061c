// Heap blocks of the library.
//
// Every allocation that fails compacts the heap once and tries again; a second
// failure is reported. A block handed out by the library is freed through it.
// A "pointer slot" is the address of the caller's pointer variable; the typed
// forms below spare the caller a cast.
#pragma once

#include <cstddef>

// Allocates size bytes into the slot (null on failure); 1 when allocated.
int Mem_Alloc(size_t size, void** slot);
// As Mem_Alloc, the block filled with zeros.
int Mem_AllocZero(size_t size, void** slot);
// Resizes the slot's block (a null slot block: a new one). 1 on success with
// the new block in the slot; 0 on failure, the slot keeping the old block.
int Mem_Realloc(size_t size, void** slot);
// Frees the slot's block and clears the slot; 0 when the slot holds null.
int Mem_Free(void** slot);
// Usable size of a block in bytes (0 for null).
size_t Mem_Size(const void* block);
// Compacts the heap: 0 on success, -1 on failure.
int Mem_Compact();
// Counts an update in; nothing reads the counter but the pair below.
void Mem_BeginUpdate();
// Counts an update out (never below 0), then compacts the heap; answers as
// Mem_Compact.
int Mem_EndUpdate();

template <class T> int Mem_Alloc(size_t size, T** slot) {
    if (!slot) return 0;
    void* block = *slot;
    int ok = Mem_Alloc(size, &block);
    *slot = static_cast<T*>(block);
    return ok;
}
template <class T> int Mem_AllocZero(size_t size, T** slot) {
    if (!slot) return 0;
    void* block = *slot;
    int ok = Mem_AllocZero(size, &block);
    *slot = static_cast<T*>(block);
    return ok;
}
template <class T> int Mem_Realloc(size_t size, T** slot) {
    if (!slot) return 0;
    void* block = *slot;
    int ok = Mem_Realloc(size, &block);
    *slot = static_cast<T*>(block);
    return ok;
}
template <class T> int Mem_Free(T** slot) {
    if (!slot) return 0;
    void* block = *slot;
    int ok = Mem_Free(&block);
    *slot = static_cast<T*>(block);
    return ok;
}

// Testing hooks.
// Makes the next n allocation attempts of the functions above fail (a retry
// after compaction is an attempt of its own); 0 ends it.
void MemTest_FailAllocations(int n);
// The update counter.
int MemTest_UpdateCount();
// Test hook: how many times the heap has been compacted (by Mem_Compact, the
// allocation retries and Mem_EndUpdate) since the process started.
int MemTest_CompactCount();
