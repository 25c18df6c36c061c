// Heap blocks of the file and compressed streams. Blocks that the streams hand
// to callers (the block readers, ReadAlloc, COutputMemFile::Detach) come from
// the library's heap and go back to it, so every stream block is taken here.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace quill {

inline void* StreamAlloc(size_t n) { return std::malloc(n ? n : 1); }
inline void* StreamAllocZero(size_t n) { return std::calloc(n ? n : 1, 1); }
// On failure the old block stays valid and null is answered.
inline void* StreamRealloc(void* block, size_t n) { return std::realloc(block, n ? n : 1); }
inline void StreamFree(void* block) { std::free(block); }

} // namespace quill
