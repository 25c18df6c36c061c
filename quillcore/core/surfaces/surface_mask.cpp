// Collision masks and the pixel-exact overlap test.
#include <cstring>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/surfaces/surface_software.h"

namespace {

// Whether a pixel differs from the surface's key: 8 bits the key byte, 15 and
// 16 bits the 16-bit form, 24 bits the key colour's blue, green and red
// bytes, 32 bits the whole word (a non-zero fourth byte is always solid).
class KeyTest {
public:
    explicit KeyTest(const SurfaceFields& s) : bytes_(s.bytesPerPixel), value_(s.transparentValue) {
        uint32_t c = s.transparentColour;
        key24_[0] = static_cast<uint8_t>(c >> 16);
        key24_[1] = static_cast<uint8_t>(c >> 8);
        key24_[2] = static_cast<uint8_t>(c);
    }
    bool Solid(const uint8_t* p) const {
        switch (bytes_) {
        case 1: return *p != static_cast<uint8_t>(value_);
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v != static_cast<uint16_t>(value_);
        }
        case 3: return p[0] != key24_[0] || p[1] != key24_[1] || p[2] != key24_[2];
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v != value_;
        }
        }
    }

private:
    int32_t bytes_;
    uint32_t value_;
    uint8_t key24_[3];
};

// The copy runs of one row of a TransparentRunImage block as solid flags;
// false when the block's row table or runs point outside it.
bool RunImageRow(const uint8_t* block, int32_t y, int32_t width, std::vector<uint8_t>& solid) {
    solid.assign(static_cast<size_t>(width), 0);
    uint32_t size = LoadLE32(block);
    uint64_t entry = 4 + 8 * uint64_t(y);
    if (entry + 4 > size) return false;
    uint64_t at = 4 + uint64_t{LoadLE32(block + entry)};
    int64_t x = 0;
    bool copy = false;
    while (x < width) {
        if (at >= size) return false;
        uint32_t n = block[at++];
        if (copy)
            for (int64_t i = x; i < x + n && i < width; ++i) solid[static_cast<size_t>(i)] = 1;
        x += n;
        copy = !copy;
    }
    return true;
}

} // namespace

// The mask: a 44-byte header {44, width, height, bytes per line, three zero
// words, 16 zero bytes}, then per row bytes per line bytes in which pixel x is
// bit x mod 8 of byte x / 8. The answer is always the mask's size.
int32_t cSurfaceImplementation::BuildCollisionMask(uint8_t* mask, uint32_t maskFlags) {
    const int32_t w = width > 0 ? width : 0;
    const int32_t h = height > 0 ? height : 0;
    const int64_t lineBytes = (int64_t{w} + 15) / 16 * 2;
    const int64_t size = int64_t{h} * lineBytes + COLLISION_MASK_HEADER_SIZE;
    const int32_t answer = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    if (!mask) return answer;
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || !LockBuffer()) return 0;
    if (!row0) {
        UnlockBuffer();
        return 0;
    }
    std::memset(mask, 0, static_cast<size_t>(size));
    StoreLE32(mask, COLLISION_MASK_HEADER_SIZE);
    StoreLE32(mask + 4, static_cast<uint32_t>(w));
    StoreLE32(mask + 8, static_cast<uint32_t>(h));
    StoreLE32(mask + 12, static_cast<uint32_t>(lineBytes));

    // Platform masks keep only the first six solid pixels of each column.
    const bool platform = maskFlags & 1;
    const bool runImage = !alphaRow0 && NeedsConversion() == 1;
    const KeyTest key(Fields());
    std::vector<uint8_t> budget, runSolid;
    const bool allocated = Guarded(false, [&] {
        budget.assign(platform ? static_cast<size_t>(w) : 0, 6);
        if (runImage) runSolid.reserve(static_cast<size_t>(w));
        return true;
    });
    if (!allocated) {
        UnlockBuffer();
        return 0;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* line = mask + COLLISION_MASK_HEADER_SIZE + y * lineBytes;
        const uint8_t* pixels = row0 + ptrdiff_t{y} * rowStep;
        const uint8_t* alpha = alphaRow0 ? alphaRow0 + ptrdiff_t{y} * alphaRowStep : nullptr;
        if (runImage && !RunImageRow(row0, y, w, runSolid)) break;
        for (int32_t x = 0; x < w; ++x) {
            bool solid = alpha      ? alpha[x] != 0
                         : runImage ? runSolid[static_cast<size_t>(x)] != 0
                                    : key.Solid(pixels + ptrdiff_t{x} * bytesPerPixel);
            if (!solid) continue;
            if (platform) {
                if (budget[static_cast<size_t>(x)] == 0) continue;
                --budget[static_cast<size_t>(x)];
            }
            line[x / 8] |= static_cast<uint8_t>(1u << (x % 8));
        }
    }
    UnlockBuffer();
    return answer;
}

// Positions that lie outside either surface count as transparent there.
int32_t cSurfaceImplementation::SurfacesOverlap(cSurfaceImplementation* other, int32_t otherX, int32_t otherY,
                                                int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!other || other->bytesPerPixel != bytesPerPixel || bytesPerPixel < 1 || bytesPerPixel > 4) return 1;
    if (!LockBuffer()) return 1;
    if (!other->LockBuffer()) {
        UnlockBuffer();
        return 1;
    }
    int32_t answer = 0;
    if (row0 && other->row0) {
        const KeyTest mine(Fields()), theirs(other->Fields());
        for (int64_t j = 0; j < h && !answer; ++j) {
            int64_t ty = y + j, oy = otherY + j;
            if (ty < 0 || ty >= height || oy < 0 || oy >= other->height) continue;
            const uint8_t* thisRow = row0 + static_cast<ptrdiff_t>(ty) * rowStep;
            const uint8_t* otherRow = other->row0 + static_cast<ptrdiff_t>(oy) * other->rowStep;
            for (int64_t i = 0; i < w; ++i) {
                int64_t tx = x + i, ox = otherX + i;
                if (tx < 0 || tx >= width || ox < 0 || ox >= other->width) continue;
                if (mine.Solid(thisRow + tx * bytesPerPixel) && theirs.Solid(otherRow + ox * bytesPerPixel)) {
                    answer = 1;
                    break;
                }
            }
        }
    } else {
        answer = 1;
    }
    other->UnlockBuffer();
    UnlockBuffer();
    return answer;
}
