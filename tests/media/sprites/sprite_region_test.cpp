// The damage region of the sprite passes held against a set of pixels: random
// areas, clips and row heights; every question the passes ask of it (which
// pieces of an area it holds, whether it meets an area, whether it holds one
// whole) answered as the pixels answer it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillcore/media/sprites/sprite_space.h"

namespace {

// The region's pixels made one by one: each area cut to the clip, its top
// and bottom taken out to whole rows of rowHeight from the clip's top (and
// cut to the clip again).
struct Pixels {
    int32_t width, height;
    std::vector<uint8_t> held;
    Pixels(int32_t w, int32_t h) : width(w), height(h), held(size_t(w) * size_t(h), 0) {}
    void Add(SurfaceRect a, const SurfaceRect& clip, int32_t rowHeight) {
        a = {std::max(a.left, clip.left), std::max(a.top, clip.top), std::min(a.right, clip.right),
             std::min(a.bottom, clip.bottom)};
        if (a.left >= a.right || a.top >= a.bottom) return;
        const int32_t top = clip.top + (a.top - clip.top) / rowHeight * rowHeight;
        const int32_t bottom =
            std::min(clip.bottom, clip.top + (a.bottom - clip.top + rowHeight - 1) / rowHeight * rowHeight);
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = a.left; x < a.right; ++x) held[size_t(y) * size_t(width) + size_t(x)] = 1;
    }
    // The pixels of the area held (those outside the surface are not).
    int64_t Count(const SurfaceRect& a) const {
        int64_t n = 0;
        for (int32_t y = a.top; y < a.bottom; ++y)
            for (int32_t x = a.left; x < a.right; ++x)
                n += x >= 0 && y >= 0 && x < width && y < height && held[size_t(y) * size_t(width) + size_t(x)];
        return n;
    }
};

TEST(SpriteRegion, PiecesMeetsAndCoversAnswerAsItsPixels) {
    std::mt19937 rng(138);
    auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    constexpr int32_t kWidth = 96, kHeight = 80;
    sprites::Region region;
    int32_t covered = 0, uncovered = 0;
    for (int32_t scene = 0; scene < 400; ++scene) {
        const SurfaceRect clip = pick(2) ? SurfaceRect{0, 0, kWidth, kHeight}
                                         : SurfaceRect{pick(20), pick(20), kWidth - pick(20), kHeight - pick(20)};
        constexpr int32_t kRowHeights[] = {1, 3, 4, 16};
        const int32_t rowHeight = kRowHeights[pick(4)];
        std::vector<SurfaceRect> areas;
        Pixels pixels(kWidth, kHeight);
        // Mostly areas that touch or overlap: a few wide ones and many small.
        const int32_t count = 1 + pick(12);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t l = pick(kWidth + 10) - 5, t = pick(kHeight + 10) - 5;
            const SurfaceRect a{l, t, l + 1 + pick(pick(3) ? 24 : kWidth), t + 1 + pick(pick(3) ? 20 : kHeight)};
            areas.push_back(a);
            pixels.Add(a, clip, rowHeight);
        }
        region.Build(areas, clip, rowHeight);
        for (int32_t q = 0; q < 60; ++q) {
            // Asked mostly about the areas themselves and parts of them, as
            // the passes ask.
            SurfaceRect a;
            if (q % 3 == 0) {
                a = areas[size_t(pick(count))];
            } else if (q % 3 == 1) {
                const SurfaceRect& from = areas[size_t(pick(count))];
                a = {from.left + pick(4), from.top + pick(4), from.right - pick(4), from.bottom - pick(4)};
            } else {
                const int32_t l = pick(kWidth + 6) - 3, t = pick(kHeight + 6) - 3;
                a = {l, t, l + pick(30), t + pick(30)};
            }
            const bool empty = a.left >= a.right || a.top >= a.bottom;
            const int64_t want = empty ? 0 : pixels.Count(a);
            const int64_t all = empty ? 0 : int64_t(a.right - a.left) * (a.bottom - a.top);
            int64_t inPieces = 0;
            if (!empty)
                region.ForEachPiece(a, [&](const SurfaceRect& p) {
                    EXPECT_TRUE(p.left >= a.left && p.right <= a.right && p.top >= a.top && p.bottom <= a.bottom);
                    inPieces += pixels.Count(p);
                    EXPECT_EQ(pixels.Count(p), int64_t(p.right - p.left) * (p.bottom - p.top)) << "a piece not held";
                });
            ASSERT_EQ(inPieces, want) << "scene " << scene << " area " << a.left << ", " << a.top << ", " << a.right
                                      << ", " << a.bottom;
            ASSERT_EQ(region.Meets(a), want > 0) << "scene " << scene;
            ASSERT_EQ(region.Covers(a), want == all)
                << "scene " << scene << " area " << a.left << ", " << a.top << ", " << a.right << ", " << a.bottom
                << ": " << want << " of " << all << " pixels held";
            (want == all ? covered : uncovered) += !empty;
        }
    }
    // Both answers were asked for often.
    EXPECT_GT(covered, 1000);
    EXPECT_GT(uncovered, 1000);
}

} // namespace
