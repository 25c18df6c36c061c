// The effects' parameter blocks. They are stored in the application data
// beside the transition's id, so their layout is a file format: little-endian
// fields at fixed offsets, no header. Each block lists its fields once, in
// their order in Fields(io), each stored right after the one before: the
// same list reads a block (BlockReader) and writes one (BlockWriter), every
// field checked against the block's size. The members' initial values are a
// fresh effect's defaults.
#pragma once

#include <cstdint>

#include "quillcore/core/base/byte_order.h"

namespace quilltrans {

// Walks the fields of a block of `size` bytes from offset 0, each 2 or 4
// bytes wide by its type: kStore writes them into the block, else they are
// read out of it.
template <class Bytes, bool kStore> class BlockIo {
public:
    BlockIo(Bytes* block, uint32_t size) : bytes_(block), size_(size) {}
    template <class... Field> void operator()(Field&... fields) { (Move(fields), ...); }
    // False when a field lay outside the block (nothing was moved of it).
    bool ok() const { return ok_; }

private:
    void Move(uint16_t& field) {
        if (!Fits(2)) return;
        if constexpr (kStore) StoreLE16(bytes_ + at_, field);
        else field = LoadLE16(bytes_ + at_);
        at_ += 2;
    }
    void Move(int32_t& field) {
        if (!Fits(4)) return;
        if constexpr (kStore) StoreLE32(bytes_ + at_, static_cast<uint32_t>(field));
        else field = static_cast<int32_t>(LoadLE32(bytes_ + at_));
        at_ += 4;
    }
    bool Fits(uint32_t width) {
        ok_ = ok_ && bytes_ && at_ <= size_ && width <= size_ - at_;
        return ok_;
    }
    Bytes* bytes_;
    uint32_t size_;
    uint32_t at_ = 0;
    bool ok_ = true;
};

// Reads a block's fields into the members.
class BlockReader : public BlockIo<const uint8_t, false> {
public:
    BlockReader(const void* block, uint32_t size) : BlockIo(static_cast<const uint8_t*>(block), size) {}
};

// Writes the members into a block.
class BlockWriter : public BlockIo<uint8_t, true> {
public:
    BlockWriter(void* block, uint32_t size) : BlockIo(static_cast<uint8_t*>(block), size) {}
};

// Effects without parameters.
struct NoParameters {
    static constexpr uint32_t kSize = 0;
    template <class Io> void Fields(Io&) {}
};

struct AdvancedScrollingParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 0;            // 0-7, or 8: a random style at each run
    template <class Io> void Fields(Io& io) { io(style); }
};

struct BackParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 0;            // 0-7
    template <class Io> void Fields(Io& io) { io(style); }
};

struct BandsParams {
    static constexpr uint32_t kSize = 4;
    uint16_t count = 1;           // 1-5000; the effect reads 0 as 1
    uint16_t direction = 0;       // 0-3
    template <class Io> void Fields(Io& io) { io(count, direction); }
};

struct CellParams {
    static constexpr uint32_t kSize = 8;
    int32_t columns = 4;          // 1-30
    int32_t rows = 4;             // 1-30
    template <class Io> void Fields(Io& io) { io(columns, rows); }
};

struct DoorParams {
    static constexpr uint32_t kSize = 2;
    uint16_t direction = 0;       // 0-3
    template <class Io> void Fields(Io& io) { io(direction); }
};

struct LineParams {
    static constexpr uint32_t kSize = 12;
    int32_t count = 2;            // 1-20
    int32_t orientation = 0;      // 0 horizontal lines, 1 vertical lines
    int32_t scrolling = 0;        // 0/1
    template <class Io> void Fields(Io& io) { io(count, orientation, scrolling); }
};

struct MosaicParams {
    static constexpr uint32_t kSize = 4;
    int32_t spotPercent = 4;      // 1-100
    template <class Io> void Fields(Io& io) { io(spotPercent); }
};

struct OpenParams {
    static constexpr uint32_t kSize = 4;
    int32_t unused = 0;
    template <class Io> void Fields(Io& io) { io(unused); }
};

struct PushParams {
    static constexpr uint32_t kSize = 4;
    int32_t corner = 0;           // 0-3
    template <class Io> void Fields(Io& io) { io(corner); }
};

struct ScrollingParams {
    static constexpr uint32_t kSize = 4;
    int32_t direction = 0;        // 0-3
    template <class Io> void Fields(Io& io) { io(direction); }
};

struct SquareParams {
    static constexpr uint32_t kSize = 12;
    int32_t kept = 0;             // not used by the effect, kept and copied
    int32_t sizePercent = 50;     // 20-80
    int32_t stretchInside = 0;    // 0/1
    template <class Io> void Fields(Io& io) { io(kept, sizePercent, stretchInside); }
};

struct StretchParams {
    static constexpr uint32_t kSize = 4;
    int32_t origin = 0;           // 0-9
    template <class Io> void Fields(Io& io) { io(origin); }
};

struct Stretch2Params {
    static constexpr uint32_t kSize = 4;
    int32_t origin = 0;           // 0-10
    template <class Io> void Fields(Io& io) { io(origin); }
};

struct TrameParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 2;            // 0-2
    template <class Io> void Fields(Io& io) { io(style); }
};

struct TurnParams {
    static constexpr uint32_t kSize = 12;
    int32_t rotations = 1;        // 1-7
    int32_t wholePicture = 0;     // 0/1
    int32_t inverse = 0;          // 0/1
    template <class Io> void Fields(Io& io) { io(rotations, wholePicture, inverse); }
};

struct Turn2Params {
    static constexpr uint32_t kSize = 8;
    int32_t rotations = 2;        // 1-10
    int32_t inverse = 0;          // 0/1
    template <class Io> void Fields(Io& io) { io(rotations, inverse); }
};

struct ZigZagParams {
    static constexpr uint32_t kSize = 8;
    int32_t spotPercent = 15;     // 1-100
    uint16_t start = 0;           // 0-4
    uint16_t direction = 0;       // 0 horizontal, 1 vertical
    template <class Io> void Fields(Io& io) { io(spotPercent, start, direction); }
};

struct ZigZag2Params {
    static constexpr uint32_t kSize = 8;
    int32_t orientation = 0;      // 0 horizontal, 1 vertical
    int32_t count = 4;            // 2-30
    template <class Io> void Fields(Io& io) { io(orientation, count); }
};

struct Zoom2Params {
    static constexpr uint32_t kSize = 4;
    int32_t zoomIn = 0;           // 0 zoom out, 1 zoom in
    template <class Io> void Fields(Io& io) { io(zoomIn); }
};

} // namespace quilltrans
