// Moving a whole picture by moving where its rows start (ShiftPicture): a
// scroll of the logical screen then moves no pixels, except when the picture
// reaches the end of the room around it and goes back to the room's middle.
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "quillcore/core/base/memory.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

size_t gRoomSide = 0; // tests' room on each side; 0: the default

// Where a picture of `span` bytes starts once back in the middle of a block
// of blockBytes: the room before it, kept to 8-byte alignment.
size_t Middle(size_t blockBytes, size_t span) { return (blockBytes - span) / 2 & ~size_t{7}; }

// The byte distance the first row moves for a move of the picture by (dx, dy).
ptrdiff_t RowStartDelta(const cSurfaceImplementation* s, int32_t dx, int32_t dy) {
    return -(ptrdiff_t{dy} * s->rowStep + ptrdiff_t{dx} * s->bytesPerPixel);
}

// The picture's bytes, from its lowest row to the end of its highest.
size_t Span(const cSurfaceImplementation* s) { return static_cast<size_t>(s->pitch) * static_cast<size_t>(s->height); }

// The picture's lowest byte: its first row, or its last when bottom-up.
uint8_t* Lowest(const cSurfaceImplementation* s) {
    return s->rowStep < 0 ? s->row0 + ptrdiff_t{s->height - 1} * s->rowStep : s->row0;
}

bool Movable(const cSurfaceImplementation* s, int32_t dx, int32_t dy) {
    return s->row0 && s->buffer && !s->alphaRow0 && s->width > 0 && s->height > 0 && s->bytesPerPixel > 0 &&
           s->pitch > 0 && (s->rowStep == s->pitch || s->rowStep == -s->pitch) && dx > -s->width &&
           dx < s->width && dy > -s->height && dy < s->height;
}

bool ShiftBuffer(cBufferSurface* s, int32_t dx, int32_t dy) {
    uint8_t* block = s->roomBytes ? s->buffer : nullptr;
    size_t blockBytes = s->roomBytes;
    uint8_t* lowest = Lowest(s);
    uint8_t* moved = MovePictureInRoom(block, blockBytes, lowest, Span(s), RowStartDelta(s, dx, dy));
    if (!moved) return false;
    if (block != s->buffer) {
        Mem_Free(&s->buffer);
        s->buffer = block;
        s->roomBytes = blockBytes;
    }
    s->row0 = moved + (s->row0 - lowest);
    return true;
}

// The section's bitmap follows the pixels, so that its device context (the
// kept one, or one handed out) draws where the picture now lies.
bool ShiftSection(cDIBSectionSurface* s, int32_t dx, int32_t dy) {
    if (!s->section) return false;
    uint8_t* block = s->roomBlock;
    size_t blockBytes = s->roomBytes;
    uint8_t* lowest = Lowest(s);
    uint8_t* moved = MovePictureInRoom(block, blockBytes, lowest, Span(s), RowStartDelta(s, dx, dy));
    if (!moved) return false;
    if (!plat::SetBitmapBits(s->section, moved)) {
        // The pixels stay where they were: a block made here goes again.
        if (block != s->roomBlock) Mem_Free(&block);
        return false;
    }
    s->roomBlock = block;
    s->roomBytes = blockBytes;
    s->row0 = moved + (s->row0 - lowest);
    s->buffer = moved;
    return true;
}

} // namespace

size_t PictureRoomSide(size_t span) { return gRoomSide ? gRoomSide : span; }

void SetPictureRoomSide(size_t bytes) { gRoomSide = bytes; }

uint8_t* MovePictureInRoom(uint8_t*& block, size_t& blockBytes, uint8_t* lowest, size_t span, ptrdiff_t delta) {
    const size_t distance = delta < 0 ? size_t(0) - size_t(delta) : size_t(delta);
    // An offset moved by delta (the caller checks that it stays in the block).
    const auto by = [&](size_t offset) { return delta < 0 ? offset + distance : offset - distance; };
    if (!block) {
        const size_t side = PictureRoomSide(span);
        // The block keeps to the largest a surface allocates.
        if (span > size_t(SURFACE_MAX_BLOCK_BYTES) || side > (size_t(SURFACE_MAX_BLOCK_BYTES) - span) / 2)
            return nullptr;
        const size_t bytes = span + 2 * side;
        const size_t middle = Middle(bytes, span);
        if (distance > middle || distance > bytes - span - middle) return nullptr;
        uint8_t* made = nullptr;
        if (!Mem_AllocZero(bytes, &made)) return nullptr;
        std::memcpy(made + by(middle), lowest, span);
        block = made;
        blockBytes = bytes;
        return made + middle;
    }
    // Offsets from the block's start: no pointer outside the block is made.
    const size_t at = static_cast<size_t>(lowest - block);
    if (delta < 0 ? distance <= at : distance <= blockBytes - span - at)
        return block + (delta < 0 ? at - distance : at + distance);
    const size_t middle = Middle(blockBytes, span);
    if (distance > middle || distance > blockBytes - span - middle) return nullptr;
    std::memmove(block + by(middle), lowest, span);
    return block + middle;
}

int32_t cSurfaceImplementation::ShiftPicture(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 1;
    if (Movable(this, dx, dy)) {
        const std::type_info& type = typeid(*this);
        if (type == typeid(cBufferSurface) && ShiftBuffer(static_cast<cBufferSurface*>(this), dx, dy)) return 1;
        if ((type == typeid(cDIBSectionSurface) || type == typeid(cDIBDCSurface)) &&
            ShiftSection(static_cast<cDIBSectionSurface*>(this), dx, dy))
            return 1;
    }
    return ScrollRect(dx > 0 ? dx : 0, dy > 0 ? dy : 0, dx < 0 ? -dx : 0, dy < 0 ? -dy : 0,
                      width - (dx < 0 ? -dx : dx), height - (dy < 0 ? -dy : dy));
}
