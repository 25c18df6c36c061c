// The C heap's own services beyond allocation: handing free memory back to the
// system and the usable size of a block.
#pragma once

#include <cstddef>

namespace plat {

// Free heap memory that a routine compaction leaves in the heap: below it the
// allocator keeps its freed pages, which the next allocations reuse without
// the system having to fault them in again.
inline constexpr size_t kHeapSpareKept = size_t(64) << 20;

// Compacts the heap. The allocator already merges freed blocks; free memory
// goes back to the system when `always` (an allocation has just failed), or
// when at least kHeapSpareKept bytes of it lie unused. The heap cannot refuse,
// so this always succeeds.
bool CompactHeap(bool always = false);
// Usable size of a block from malloc/calloc/realloc in bytes; 0 for null.
size_t HeapBlockSize(const void* block);

} // namespace plat
