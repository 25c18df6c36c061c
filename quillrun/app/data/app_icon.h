// The window icon stored in the application data (chunk 0x2235).
#pragma once

#include <cstdint>

namespace plat {
struct Icon;
}

namespace quillrun {

// An icon from a bitmap block: a bitmap header (40 bytes or more), 16 colour
// entries when its bit count is 4 and 256 otherwise, the pixel rows, then a
// 1-bit mask of the same size; hot spot 0,0. Null when the block is damaged
// (a size or a count that does not fit it) or memory runs out.
plat::Icon* IconFromData(const uint8_t* block, uint32_t size);

} // namespace quillrun
