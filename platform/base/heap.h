// The C heap's own services beyond allocation: handing free memory back to the
// system and the usable size of a block.
#pragma once

#include <cstddef>

namespace plat {

// Gives free heap memory back to the system. The heap cannot refuse, so this
// always succeeds.
bool CompactHeap();
// Usable size of a block from malloc/calloc/realloc in bytes; 0 for null.
size_t HeapBlockSize(const void* block);

} // namespace plat
