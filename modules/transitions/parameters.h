// The effects' parameter blocks. They are stored in the application data
// beside the transition's id, so their layout is a file format: little-endian
// fields at fixed offsets, no header. Each block lists its fields once, in
// Fields(io): the same list reads a block (BlockReader) and writes one
// (BlockWriter), every field checked against the block's size. The members'
// initial values are a fresh effect's defaults.
#pragma once

#include <cstdint>

#include "quillcore/core/base/byte_order.h"

namespace quilltrans {

// Reads fields out of a block of `size` bytes into the members.
class BlockReader {
public:
    BlockReader(const void* block, uint32_t size) : bytes_(static_cast<const uint8_t*>(block)), size_(size) {}
    void U16(uint32_t at, uint16_t& field) {
        if (Fits(at, 2)) field = LoadLE16(bytes_ + at);
    }
    void I32(uint32_t at, int32_t& field) {
        if (Fits(at, 4)) field = static_cast<int32_t>(LoadLE32(bytes_ + at));
    }
    // False when a field lay outside the block (nothing was read of it).
    bool ok() const { return ok_; }

private:
    bool Fits(uint32_t at, uint32_t width) {
        ok_ = ok_ && bytes_ && at <= size_ && width <= size_ - at;
        return ok_;
    }
    const uint8_t* bytes_;
    uint32_t size_;
    bool ok_ = true;
};

// Writes the members into a block of `size` bytes.
class BlockWriter {
public:
    BlockWriter(void* block, uint32_t size) : bytes_(static_cast<uint8_t*>(block)), size_(size) {}
    void U16(uint32_t at, const uint16_t& field) {
        if (Fits(at, 2)) StoreLE16(bytes_ + at, field);
    }
    void I32(uint32_t at, const int32_t& field) {
        if (Fits(at, 4)) StoreLE32(bytes_ + at, static_cast<uint32_t>(field));
    }
    bool ok() const { return ok_; }

private:
    bool Fits(uint32_t at, uint32_t width) {
        ok_ = ok_ && bytes_ && at <= size_ && width <= size_ - at;
        return ok_;
    }
    uint8_t* bytes_;
    uint32_t size_;
    bool ok_ = true;
};

// Effects without parameters.
struct NoParameters {
    static constexpr uint32_t kSize = 0;
    template <class Io> void Fields(Io&) {}
};

struct AdvancedScrollingParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 0;            // 0-7, or 8: a random style at each run
    template <class Io> void Fields(Io& io) { io.I32(0, style); }
};

struct BackParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 0;            // 0-7
    template <class Io> void Fields(Io& io) { io.I32(0, style); }
};

struct BandsParams {
    static constexpr uint32_t kSize = 4;
    uint16_t count = 1;           // 1-5000; the effect reads 0 as 1
    uint16_t direction = 0;       // 0-3
    template <class Io> void Fields(Io& io) {
        io.U16(0, count);
        io.U16(2, direction);
    }
};

struct CellParams {
    static constexpr uint32_t kSize = 8;
    int32_t columns = 4;          // 1-30
    int32_t rows = 4;             // 1-30
    template <class Io> void Fields(Io& io) {
        io.I32(0, columns);
        io.I32(4, rows);
    }
};

struct DoorParams {
    static constexpr uint32_t kSize = 2;
    uint16_t direction = 0;       // 0-3
    template <class Io> void Fields(Io& io) { io.U16(0, direction); }
};

struct LineParams {
    static constexpr uint32_t kSize = 12;
    int32_t count = 2;            // 1-20
    int32_t orientation = 0;      // 0 horizontal lines, 1 vertical lines
    int32_t scrolling = 0;        // 0/1
    template <class Io> void Fields(Io& io) {
        io.I32(0, count);
        io.I32(4, orientation);
        io.I32(8, scrolling);
    }
};

struct MosaicParams {
    static constexpr uint32_t kSize = 4;
    int32_t spotPercent = 4;      // 1-100
    template <class Io> void Fields(Io& io) { io.I32(0, spotPercent); }
};

struct OpenParams {
    static constexpr uint32_t kSize = 4;
    int32_t unused = 0;
    template <class Io> void Fields(Io& io) { io.I32(0, unused); }
};

struct PushParams {
    static constexpr uint32_t kSize = 4;
    int32_t corner = 0;           // 0-3
    template <class Io> void Fields(Io& io) { io.I32(0, corner); }
};

struct ScrollingParams {
    static constexpr uint32_t kSize = 4;
    int32_t direction = 0;        // 0-3
    template <class Io> void Fields(Io& io) { io.I32(0, direction); }
};

struct SquareParams {
    static constexpr uint32_t kSize = 12;
    int32_t kept = 0;             // not used by the effect, kept and copied
    int32_t sizePercent = 50;     // 20-80
    int32_t stretchInside = 0;    // 0/1
    template <class Io> void Fields(Io& io) {
        io.I32(0, kept);
        io.I32(4, sizePercent);
        io.I32(8, stretchInside);
    }
};

struct StretchParams {
    static constexpr uint32_t kSize = 4;
    int32_t origin = 0;           // 0-9
    template <class Io> void Fields(Io& io) { io.I32(0, origin); }
};

struct Stretch2Params {
    static constexpr uint32_t kSize = 4;
    int32_t origin = 0;           // 0-10
    template <class Io> void Fields(Io& io) { io.I32(0, origin); }
};

struct TrameParams {
    static constexpr uint32_t kSize = 4;
    int32_t style = 2;            // 0-2
    template <class Io> void Fields(Io& io) { io.I32(0, style); }
};

struct TurnParams {
    static constexpr uint32_t kSize = 12;
    int32_t rotations = 1;        // 1-7
    int32_t wholePicture = 0;     // 0/1
    int32_t inverse = 0;          // 0/1
    template <class Io> void Fields(Io& io) {
        io.I32(0, rotations);
        io.I32(4, wholePicture);
        io.I32(8, inverse);
    }
};

struct Turn2Params {
    static constexpr uint32_t kSize = 8;
    int32_t rotations = 2;        // 1-10
    int32_t inverse = 0;          // 0/1
    template <class Io> void Fields(Io& io) {
        io.I32(0, rotations);
        io.I32(4, inverse);
    }
};

struct ZigZagParams {
    static constexpr uint32_t kSize = 8;
    int32_t spotPercent = 15;     // 1-100
    uint16_t start = 0;           // 0-4
    uint16_t direction = 0;       // 0 horizontal, 1 vertical
    template <class Io> void Fields(Io& io) {
        io.I32(0, spotPercent);
        io.U16(4, start);
        io.U16(6, direction);
    }
};

struct ZigZag2Params {
    static constexpr uint32_t kSize = 8;
    int32_t orientation = 0;      // 0 horizontal, 1 vertical
    int32_t count = 4;            // 2-30
    template <class Io> void Fields(Io& io) {
        io.I32(0, orientation);
        io.I32(4, count);
    }
};

struct Zoom2Params {
    static constexpr uint32_t kSize = 4;
    int32_t zoomIn = 0;           // 0 zoom out, 1 zoom in
    template <class Io> void Fields(Io& io) { io.I32(0, zoomIn); }
};

} // namespace quilltrans
