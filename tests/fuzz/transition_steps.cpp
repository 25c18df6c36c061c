// The standard transitions stepped as the player steps them: one effect of
// the catalogue made with a fuzzed parameter block (any size, any values, as
// application data may hold them) and driven through Start, steps, direct
// steps, elapsed times set from outside, End and Start again, on small
// pictures of fuzzed sizes and depth, with a fake clock read anywhere (before
// the start too, across the counter's wrap).
//
// Every step's drawing is bounded by the pictures' size whatever the block
// says: the operations it asks for stay within a bound of their sides (and
// scripts/fuzz gives the target a short time-out for a step that would not
// stop at all). A step answers 0 or 1; a list of changed rectangles lies
// inside the destination, each rectangle not empty.
//
// Input: a head of kHeadSize bytes (below), the parameter block, then steps
// of 5 bytes: an operation and a 32-bit value.
#include <algorithm>
#include <cstring>
#include <memory>

#include "modules/transitions/catalogue.h"
#include "modules/transitions/drawing.h"
#include "platform/base/time.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/bytes.h"

namespace quillfuzz {

namespace {

using quillrun::CTransition;
using quillrun::TransitionRect;

// The head, byte by byte.
enum : size_t {
    kEffect,        // catalogue index, modulo 21
    kDepth,         // kDepths[value % 4]
    kNewWidth,      // sides modulo kSides (0: a picture without pixels)
    kNewHeight,
    kOldWidth,      // 0xFF: the old picture has the new one's size
    kOldHeight,
    kDestinationWidth, // 0xFF: the destination has the new picture's size
    kDestinationHeight,
    kFlags,         // step flags (low 4 bits)
    kClock,         // 4 bytes: the clock at Start
    kDuration = kClock + 4, // 4 bytes: Start's duration
    kBlockSize = kDuration + 4, // the parameter block's size, its bytes follow the head
    kHeadSize,
};
constexpr int32_t kDepths[] = {32, 24, 16, 8};
constexpr uint8_t kSides = 25;
constexpr size_t kMaxSteps = 48;

// The operations of a step (the value says how much).
enum Operation : uint8_t {
    kStepAfter,    // the clock moves on by value mod 2^16 ms, then a step
    kStepAt,       // the clock reads value, then a step
    kSetElapsed,   // SetElapsed(value), then a step
    kStepDirect,   // a direct step at (value bits 0-7, 8-15) - 8, ink and flags from the rest
    kStartAgain,   // Start(value mod 2^16)
    kEnd,          // End, IsCompleted, GetElapsed
    kOperationCount,
};

uint32_t Word(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

plat::FakeClock& Clock() {
    static plat::FakeClock clock;
    return clock;
}

struct Picture {
    cSurfaceHandle handle;
    int32_t width = 0, height = 0;
};

// A picture of the depth and size with a pattern of its own, or one
// without pixels when a side is 0.
void Make(Picture& picture, int32_t depth, int32_t width, int32_t height, uint32_t seed) {
    picture.width = width;
    picture.height = height;
    if (width <= 0 || height <= 0) return;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
    FUZZ_CHECK(prototype && picture.handle.Create(width, height, prototype));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = seed * 0x9E3779B1u + static_cast<uint32_t>(x * 131 + y * 7);
            if (depth <= 8) picture.handle.SetPixelIndex(x, y, v & 0xFF);
            else picture.handle.SetPixel(x, y, v & 0xFFFFFF);
        }
}

// The rectangles of a list lie inside the destination, none empty, up to
// the all-zero one.
void CheckList(const TransitionRect* list, const Picture& destination) {
    if (!list) return;
    for (size_t n = 0; list[n].left || list[n].top || list[n].right || list[n].bottom; ++n) {
        const TransitionRect& r = list[n];
        FUZZ_CHECK(n <= 0x10000);
        FUZZ_CHECK(r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom);
        FUZZ_CHECK(r.right <= destination.width && r.bottom <= destination.height);
    }
}

// A seed: the effect, its block and a walk through a run.
Seed Run(const std::string& name, uint8_t effect, const Bytes& block, uint8_t width = 8, uint8_t height = 4,
         uint32_t duration = 100, uint8_t depth = 0, uint8_t flags = quillrun::kTransitionIn) {
    quillwriters::ByteSink s;
    s.U8(effect);
    s.U8(depth);
    s.U8(width);
    s.U8(height);
    s.U8(0xFF);
    s.U8(0xFF);
    s.U8(0xFF);
    s.U8(0xFF);
    s.U8(flags);
    s.U32(5000);
    s.U32(duration);
    s.U8(static_cast<uint8_t>(block.size()));
    s.Append(block);
    for (uint32_t e : {1u, 10u, 24u, 25u, 26u, 50u, 75u, 99u, 100u, 150u}) {
        s.U8(kStepAt);
        s.U32(5000 + e * duration / 100);
    }
    s.U8(kEnd);
    s.U32(0);
    s.U8(kStartAgain);
    s.U32(duration);
    s.U8(kStepAfter);
    s.U32(duration / 2);
    return {name, s.Take()};
}

// Little-endian 32-bit words.
Bytes Words(std::initializer_list<int32_t> words) {
    quillwriters::ByteSink s;
    for (int32_t w : words) s.I32(w);
    return s.Take();
}

} // namespace

std::vector<Seed> Seeds() {
    // Each effect in catalogue order with its default block and with one far
    // outside what a setup dialog gives.
    const Bytes defaults[quilltrans::kTransitionCount] = {
        {},                     Words({1}),           {0, 0},                Words({4}),
        Words({0}),             Words({15, 0}),       {},                    Words({0}),
        Words({0}),             Words({4, 4}),        Words({2, 0, 0}),      Words({0}),
        Words({0}),             Words({0, 50, 0}),    Words({0}),            Words({0}),
        Words({2}),             Words({1, 0, 0}),     Words({2, 0}),         Words({0, 4}),
        Words({0}),
    };
    const Bytes wild[quilltrans::kTransitionCount] = {
        {},
        Words({0x0003FFFF}),                   // 65535 bands from the bottom
        {0xFF, 0xFF},                          // door direction 65535
        Words({0}),                            // mosaic spots of 1 pixel
        Words({-1}),                           // scrolling direction
        Words({0, 0x00010004}),                // zigzag: spots of 1, centre start, vertical
        {},
        Words({8}),                            // advanced scrolling at random
        Words({-7}),                           // back style
        Words({0x7FFFFFFF, 0x7FFFFFFF}),       // cells
        Words({0x7FFFFFFF, 1, 1}),             // stripes
        Words({0x7FFFFFFF}),
        Words({7}),                            // push corner
        Words({0, 0x7FFFFFFF, 1}),             // square size
        Words({10}),                           // stretch origin
        Words({-1}),                           // stretch 2 origin
        Words({1}),                            // weft style 1
        Words({0x7FFFFFFF, 1, 1}),             // turn rotations
        Words({-0x7FFFFFFF, 1}),               // turn 2 rotations
        Words({1, 0x7FFFFFFF}),                // zigzag 2 lines
        Words({1}),                            // zoom in
    };
    std::vector<Seed> seeds;
    for (uint8_t i = 0; i < quilltrans::kTransitionCount; ++i) {
        const std::string index = std::to_string(i);
        seeds.push_back(Run("effect" + index, i, defaults[i]));
        seeds.push_back(Run("effect" + index + "-wild", i, wild[i], 9, 5, 97, 1, quillrun::kTransitionOut));
    }
    // Other sizes, depths and flags; a short block; the stripes of the
    // fault (2^31 - 1) on a picture 1 pixel high.
    seeds.push_back(Run("line-high-count", 10, Words({0x7FFFFFFF, 0, 1}), 24, 1));
    seeds.push_back(Run("bands-odd-sizes", 1, Words({0x00017}), 23, 7, 333, 2));
    seeds.push_back(Run("mosaic-8bit", 3, Words({1}), 24, 24, 1000, 3));
    seeds.push_back(Run("fade-transparent", 0, {}, 5, 5, 40, 0, quillrun::kTransitionIn | quillrun::kTransitionTransparent));
    seeds.push_back(Run("cell-short-block", 9, {4, 0, 0}, 6, 6));
    seeds.push_back(Run("no-pixels", 16, Words({2}), 0, 3));
    // A direct step of the fade, and a run across the clock's wrap.
    Seed direct = Run("fade-direct", 0, {}, 6, 4, 60);
    for (uint32_t v : {0x01000000u | 2u << 8 | 3u, 0x10000000u, 0x21008080u}) {
        direct.bytes.push_back(kStepDirect);
        for (int b = 0; b < 4; ++b) direct.bytes.push_back(static_cast<uint8_t>(v >> 8 * b));
    }
    seeds.push_back(direct);
    Seed wrap = Run("wrap", 17, Words({3, 1, 0}), 7, 7, 5000);
    std::memcpy(wrap.bytes.data() + kClock, "\xF0\xFF\xFF\xFF", 4);
    seeds.push_back(wrap);
    return seeds;
}

void Setup() {
    StartLibrary();
    static plat::ScopedClock scoped(&Clock());
    quilltrans::BuildPrototypeTable();
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillfuzz;
    if (size < kHeadSize) return 0;
    const size_t blockSize = std::min<size_t>(data[kBlockSize], size - kHeadSize);
    const uint8_t* steps = data + kHeadSize + blockSize;
    const size_t stepCount = std::min((size - kHeadSize - blockSize) / 5, kMaxSteps);

    const int32_t depth = kDepths[data[kDepth] % 4];
    const int32_t w = data[kNewWidth] % kSides, h = data[kNewHeight] % kSides;
    Picture oldPicture, newPicture, destination;
    Make(newPicture, depth, w, h, 1);
    Make(oldPicture, depth, data[kOldWidth] == 0xFF ? w : data[kOldWidth] % kSides,
         data[kOldHeight] == 0xFF ? h : data[kOldHeight] % kSides, 2);
    Make(destination, depth, data[kDestinationWidth] == 0xFF ? w : data[kDestinationWidth] % kSides,
         data[kDestinationHeight] == 0xFF ? h : data[kDestinationHeight] % kSides, 3);
    // Any step draws at most this many operations: a few for each pixel of
    // the largest picture, whatever the parameter block holds.
    const uint64_t side = static_cast<uint64_t>(std::max({oldPicture.width, oldPicture.height, newPicture.width,
                                                          newPicture.height, destination.width,
                                                          destination.height})) + 2;
    const uint64_t bound = 4 * side * side + 16;

    const uint32_t id = quilltrans::GetTransID(data[kEffect] % quilltrans::kTransitionCount);
    // The block in a heap block of its own size, so that any read past it is seen.
    std::unique_ptr<uint8_t[]> block(blockSize ? new uint8_t[blockSize] : nullptr);
    if (blockSize) std::memcpy(block.get(), data + kHeadSize, blockSize);
    CTransition* transition = quilltrans::CreateTransition(0, id, block.get(), static_cast<uint32_t>(blockSize));
    FUZZ_CHECK(transition != nullptr);
    const uint32_t flags = data[kFlags] & 0xF;
    Clock().Set(Word(data + kClock));
    FUZZ_CHECK(transition->Start(static_cast<int32_t>(Word(data + kDuration))) == 1);

    for (size_t n = 0; n < stepCount; ++n) {
        const uint8_t* step = steps + 5 * n;
        const uint32_t value = Word(step + 1);
        const uint64_t before = quilltrans::Canvas::Operations();
        TransitionRect* list = nullptr;
        int32_t answer = -1;
        switch (step[0] % kOperationCount) {
        case kStepAfter:
            Clock().Advance(value & 0xFFFF);
            answer = transition->Step(&destination.handle, &oldPicture.handle, &newPicture.handle, flags, &list);
            break;
        case kStepAt:
            Clock().Set(value);
            answer = transition->Step(&destination.handle, &oldPicture.handle, &newPicture.handle, flags, &list);
            break;
        case kSetElapsed:
            transition->SetElapsed(value);
            answer = transition->Step(&destination.handle, &oldPicture.handle, &newPicture.handle, flags, &list);
            break;
        case kStepDirect: {
            // Inks of every kind but the effect object (13), whose parameter is an object.
            uint32_t ink = value >> 16 & 0xFF;
            if ((value >> 24 & 1) != 0) ink |= 0x1000;
            if ((ink & 0xFFF) == 13) ink = 1;
            const uintptr_t parameter = (value >> 24 & 2) != 0 ? 0xFFFFFFFFu : value >> 8 & 0xFF;
            answer = transition->StepDirect(&destination.handle, static_cast<int32_t>(value & 0xFF) - 8,
                                            static_cast<int32_t>(value >> 8 & 0xFF) - 8, &oldPicture.handle,
                                            &newPicture.handle, flags, &list, static_cast<int32_t>(value >> 28 & 1),
                                            ink, parameter, value >> 29 & 3);
            break;
        }
        case kStartAgain:
            FUZZ_CHECK(transition->Start(static_cast<int32_t>(value & 0xFFFF)) == 1);
            break;
        default:
            transition->End();
            FUZZ_CHECK(transition->IsCompleted() == 1);
            (void)transition->GetElapsed();
            break;
        }
        FUZZ_CHECK(answer == -1 || answer == 0 || answer == 1);
        FUZZ_CHECK(quilltrans::Canvas::Operations() - before <= bound);
        CheckList(list, destination);
    }
    transition->End();
    transition->Delete();
    return 0;
}
