#include "platform/base/heap.h"

#include <malloc.h>

namespace plat {

bool CompactHeap(bool always) {
    // Handing pages back costs a walk of the whole heap, and each page comes
    // back later as a fault: worth it only for much unused memory.
    if (always || mallinfo2().fordblks >= kHeapSpareKept) malloc_trim(0);
    return true;
}

size_t HeapBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

} // namespace plat
