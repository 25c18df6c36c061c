#include "platform/base/heap.h"

#include <malloc.h>

namespace plat {

bool CompactHeap() {
    malloc_trim(0);
    return true;
}

size_t HeapBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

} // namespace plat
