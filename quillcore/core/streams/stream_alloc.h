// Heap blocks of the file and compressed streams. Blocks that the streams hand
// to callers (the block readers, ReadAlloc, COutputMemFile::Detach) come from
// the library's heap and go back to it, so every stream block is taken here.
#pragma once

#include <cstddef>

#include "quillcore/core/base/memory.h"

namespace quill {

inline void* StreamAlloc(size_t n) {
    void* block = nullptr;
    Mem_Alloc(n, &block);
    return block;
}

// On failure the old block stays valid and null is answered.
inline void* StreamRealloc(void* block, size_t n) {
    return Mem_Realloc(n, &block) ? block : nullptr;
}

inline void StreamFree(void* block) { Mem_Free(&block); }

} // namespace quill
