// Steps of the transitions module half-way through their runs, on a
// 1920 x 1080 frame of 32 bits, each beside a memcpy of the frame's pixels.
// Step and memcpy run in alternation in one benchmark; "ratio" is the step's
// time over the memcpy's.
//
// transitions/fade_step: the old picture copied whole, the new one blended
//   over it. Goal ratio <= 3.
// transitions/scroll_step: SCRL from the left, the new picture's right half
//   slid in (each timed step follows a Start, so that it has a new distance
//   to draw). Goal ratio <= 1.2.
// transitions/zoom_step: ZOOM fading in, the old picture copied whole and the
//   new one halved into the centre.
// transitions/stretch_step: SE07 from the centre (origin 5), the four
//   quarters of the new picture halved around the centre.
// transitions/bands_run, mosaic_run, zigzag_run, weft_run: BAND (4 bands
//   from the left), MOSA (4 %), ZIGZ (15 %, from the top left) and SE13
//   (four directions) through a one-second run stepped every 16 ms; each
//   step draws only what is new since the last. "step_ms" is the mean step,
//   "max_step_ms" the longest, beside a memcpy of the frame at each step.
// No step may take more than 16.7 ms (one period at 60 frames a second).
// Times are the thread's processor time.
//
// Before timing, each benchmark checks that its step did its work: the frame
// of one step equals a picture made by plain per-pixel code from the effect's
// rule (a blend of halves, a slide, halved pictures), a run stepped every
// 16 ms equals one step straight to the same time, and the memcpy copied the
// frame. A benchmark whose frame differs fails.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "modules/transitions/effects.h"
#include "platform/base/time.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Pictures that are not flat: stripes of colours across, and every 64
// columns a band of another, so that a slide or a halving shows. Stripes and
// bands have odd sides, so that a halving that takes the odd pixels in place
// of the even ones shows too.
void Paint(cSurfaceHandle& before, cSurfaceHandle& after) {
    for (int y = 0; y < kHeight; y += 7) {
        before.FillRect(0, y, kWidth, 7, 0x00102030u * static_cast<uint32_t>(y % 6 + 1));
        after.FillRect(0, y, kWidth, 7, 0x00302010u * static_cast<uint32_t>(y % 5 + 1));
    }
    for (int x = 0; x < kWidth; x += 64) {
        before.FillRect(x + 1, 0, 9 + x % 24, kHeight, 0x00A0B0C0u - static_cast<uint32_t>(x));
        after.FillRect(x + 17, 0, 5 + x % 40, kHeight, 0x00C0A080u + static_cast<uint32_t>(x) * 3);
    }
}

// The 32-bit pixels of a surface, row after row.
std::vector<uint32_t> PixelsOf(cSurfaceHandle& s) {
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    const uint8_t* bits = s.LockBuffer();
    const int32_t pitch = s.GetPitch();
    for (int y = 0; y < kHeight; ++y) std::memcpy(&out[size_t(y) * kWidth], bits + ptrdiff_t(y) * pitch, size_t(kWidth) * 4);
    s.UnlockBuffer();
    return out;
}

// Empty when the frame holds the expected picture, else the first pixel that
// differs (the fourth byte of a pixel is not shown, and not compared).
std::string Differ(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& expected) {
    for (size_t i = 0; i < frame.size(); ++i)
        if ((frame[i] ^ expected[i]) & 0xFFFFFF) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %06X, not %06X", i % kWidth, i / kWidth,
                          frame[i] & 0xFFFFFF, expected[i] & 0xFFFFFF);
            return text;
        }
    return "";
}

// The expected frame of a step from the old and new pictures' pixels.
using Expected = std::function<std::vector<uint32_t>(const std::vector<uint32_t>& before,
                                                     const std::vector<uint32_t>& after)>;

// The new picture (w x h) halved into the frame at (x, y), from its part at
// (sx, sy) of twice the size: of each two by two source pixels the library's
// stretch keeps the first column's pixel of the second row.
void Halved(std::vector<uint32_t>& frame, const std::vector<uint32_t>& picture, int x, int y, int w, int h, int sx,
            int sy) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            frame[size_t(y + r) * kWidth + size_t(x + c)] = picture[size_t(sy + 2 * r + 1) * kWidth + size_t(sx + 2 * c)];
}

// Times Step of the effect at 500 ms of a 1000 ms run, against the memcpy.
// With `restart`, every step is the first of a new run.
void MeasureStep(benchmark::State& state, quilltrans::CTransitionImpl& effect, uint32_t flags, bool restart,
                 const char* counter, const Expected& expected) {
    plat::FakeClock clock(0);
    plat::ScopedClock scoped(&clock);
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURFACE_TYPE_MEMORY, 0);
    cSurfaceHandle before, after, frame;
    before.Create(kWidth, kHeight, prototype);
    after.Create(kWidth, kHeight, prototype);
    frame.Create(kWidth, kHeight, prototype);
    Paint(before, after);
    before.BlitWhole(&frame);
    effect.Start(1000);
    clock.Set(500);

    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    // One step, as the timed ones, and the memcpy, checked first.
    effect.Step(&frame, &before, &after, flags, nullptr);
    const std::string differ = Differ(PixelsOf(frame), expected(PixelsOf(before), PixelsOf(after)));
    if (!quillbench::Agree(state, differ.empty(), "the step's frame: " + differ)) return;
    std::memcpy(target.data(), source.data(), bytes);
    if (!quillbench::Agree(state, target == source, "the memcpy")) return;
    double ours = 0, copy = 0;
    for (auto _ : state) {
        if (restart) {
            clock.Set(0);
            effect.Start(1000);
            clock.Set(500);
        }
        const auto t0 = quillbench::ThreadSeconds();
        benchmark::DoNotOptimize(effect.Step(&frame, &before, &after, flags, nullptr));
        const auto t1 = quillbench::ThreadSeconds();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto t2 = quillbench::ThreadSeconds();
        ours += (t1 - t0);
        copy += (t2 - t1);
    }
    state.counters[counter] = 1000 * ours / double(state.iterations());
    state.counters["memcpy_ms"] = 1000 * copy / double(state.iterations());
    state.counters["ratio"] = copy > 0 ? ours / copy : 0;
}

// The library loaded around one measurement.
template <class Effect> void Measure(benchmark::State& state, uint32_t flags, bool restart, const char* counter,
                                     const Expected& expected, int32_t parameter = 0) {
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    {
        Effect effect;
        uint8_t block[4] = {static_cast<uint8_t>(parameter), 0, 0, 0};
        effect.SetParams(block, sizeof block);
        MeasureStep(state, effect, flags, restart, counter, expected);
    }
    LibraryMain(LIBRARY_PROCESS_DETACH);
}

// Half-way, level 64 of 128: each channel the mean of the two, rounded down.
std::vector<uint32_t> FadeHalfWay(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    std::vector<uint32_t> frame(before.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        uint32_t v = 0;
        for (int shift = 0; shift < 24; shift += 8)
            v |= ((((before[i] >> shift) & 0xFF) + ((after[i] >> shift) & 0xFF)) >> 1) << shift;
        frame[i] = v;
    }
    return frame;
}

// Half-way from the left: the new picture's right half over the left half.
std::vector<uint32_t> ScrollHalfWay(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    std::vector<uint32_t> frame = before;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 2; ++x) frame[size_t(y) * kWidth + x] = after[size_t(y) * kWidth + x + kWidth / 2];
    return frame;
}

// Half-way in: the whole new picture halved into the centre of the old.
std::vector<uint32_t> ZoomHalfWay(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    std::vector<uint32_t> frame = before;
    Halved(frame, after, kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, 0, 0);
    return frame;
}

// Half-way from the centre: each quarter of the new picture halved against
// the centre, over the old.
std::vector<uint32_t> StretchHalfWay(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    std::vector<uint32_t> frame = before;
    const int w = kWidth / 4, h = kHeight / 4;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            Halved(frame, after, kWidth / 2 - w + qx * w, kHeight / 2 - h + qy * h, w, h, qx * kWidth / 2,
                   qy * kHeight / 2);
    return frame;
}

void FadeStep(benchmark::State& state) {
    Measure<quilltrans::CFade>(state, quillrun::kTransitionIn, false, "fade_ms", FadeHalfWay);
}
BENCHMARK(FadeStep)->Name("transitions/fade_step")->Unit(benchmark::kMillisecond);

void ScrollStep(benchmark::State& state) {
    Measure<quilltrans::CScrolling>(state, quillrun::kTransitionOut, true, "scroll_ms", ScrollHalfWay, 0);
}
BENCHMARK(ScrollStep)->Name("transitions/scroll_step")->Unit(benchmark::kMillisecond);

void ZoomStep(benchmark::State& state) {
    Measure<quilltrans::CZoom>(state, quillrun::kTransitionIn, false, "zoom_ms", ZoomHalfWay);
}
BENCHMARK(ZoomStep)->Name("transitions/zoom_step")->Unit(benchmark::kMillisecond);

void StretchStep(benchmark::State& state) {
    Measure<quilltrans::CStretch>(state, quillrun::kTransitionIn, false, "stretch_ms", StretchHalfWay, 5);
}
BENCHMARK(StretchStep)->Name("transitions/stretch_step")->Unit(benchmark::kMillisecond);

// Steps the effect through whole one-second runs every 16 ms of the fake
// clock, each step timed against a memcpy of the frame.
// spot: the side of the cells an effect uncovers at random (a run stepped
// otherwise uncovers other ones), else 0.
template <class Effect>
void MeasureRun(benchmark::State& state, std::vector<int32_t> words, const char* counter, int spot = 0) {
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    {
        Effect effect;
        std::vector<uint8_t> block(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
            for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[i]) >> 8 * b);
        effect.SetParams(block.data(), static_cast<uint32_t>(block.size()));
        plat::FakeClock clock(0);
        plat::ScopedClock scoped(&clock);
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, 32, SURFACE_TYPE_MEMORY, 0);
        cSurfaceHandle before, after, frame;
        before.Create(kWidth, kHeight, prototype);
        after.Create(kWidth, kHeight, prototype);
        frame.Create(kWidth, kHeight, prototype);
        Paint(before, after);
        const size_t bytes = size_t(kWidth) * kHeight * 4;
        std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
        // The run stepped every 16 ms to half-way draws what one step
        // straight from the start to half-way draws; the memcpy copies.
        {
            auto runTo = [&](uint32_t every) {
                before.BlitWhole(&frame);
                clock.Set(0);
                effect.Start(1000);
                for (uint32_t t = every; t <= 496; t += every) {
                    clock.Set(t);
                    quilltrans::TransitionRect* list = nullptr;
                    effect.Step(&frame, &before, &after, quillrun::kTransitionIn, &list);
                }
                effect.End();
                return PixelsOf(frame);
            };
            const std::vector<uint32_t> once = runTo(496);
            const std::vector<uint32_t> stepped = runTo(16);
            std::string differ;
            if (spot) {
                // Uncovers cells of spot x spot pixels at random: each cell
                // wholly the old or the new picture's, as many of the new as
                // by one step.
                const std::vector<uint32_t> old = PixelsOf(before), young = PixelsOf(after);
                auto newCells = [&](const std::vector<uint32_t>& frame, std::string& fault) {
                    int cells = 0;
                    for (int cy = 0; cy < kHeight; cy += spot)
                        for (int cx = 0; cx < kWidth; cx += spot) {
                            bool isOld = true, isNew = true;
                            for (int y = cy; y < std::min(cy + spot, kHeight); ++y)
                                for (int x = cx; x < std::min(cx + spot, kWidth); ++x) {
                                    const size_t i = size_t(y) * kWidth + size_t(x);
                                    isOld = isOld && !((frame[i] ^ old[i]) & 0xFFFFFF);
                                    isNew = isNew && !((frame[i] ^ young[i]) & 0xFFFFFF);
                                }
                            if (!isOld && !isNew) fault = "the cell at (" + std::to_string(cx) + ", " + std::to_string(cy) + ") is mixed";
                            cells += isNew && !isOld;
                        }
                    return cells;
                };
                const int onceNew = newCells(once, differ), steppedNew = newCells(stepped, differ);
                if (differ.empty() && onceNew != steppedNew)
                    differ = std::to_string(steppedNew) + " new cells, not " + std::to_string(onceNew);
            } else {
                differ = Differ(stepped, once);
            }
            const bool moved = once != PixelsOf(before);
            std::memcpy(target.data(), source.data(), bytes);
            // A benchmark that disagrees runs no iteration (the loop below
            // then ends at once) and reports the error in place of a ratio.
            (void)(quillbench::Agree(state, differ.empty(), "the stepped run against one step: " + differ) &&
                   quillbench::Agree(state, moved, "one step to half-way drew nothing") &&
                   quillbench::Agree(state, target == source, "the memcpy"));
        }
        double ours = 0, copy = 0, longest = 0;
        size_t steps = 0;
        for (auto _ : state) {
            before.BlitWhole(&frame);
            clock.Set(0);
            effect.Start(1000);
            for (uint32_t t = 16; t <= 1000; t += 16) {
                clock.Set(t);
                quilltrans::TransitionRect* list = nullptr;
                const auto t0 = quillbench::ThreadSeconds();
                benchmark::DoNotOptimize(effect.Step(&frame, &before, &after, quillrun::kTransitionIn, &list));
                const auto t1 = quillbench::ThreadSeconds();
                std::memcpy(target.data(), source.data(), bytes);
                benchmark::DoNotOptimize(target.data());
                benchmark::ClobberMemory();
                const auto t2 = quillbench::ThreadSeconds();
                const double step = (t1 - t0);
                ours += step;
                longest = std::max(longest, step);
                copy += (t2 - t1);
                ++steps;
            }
            effect.End();
        }
        state.counters[counter] = steps ? 1000 * ours / double(steps) : 0;
        state.counters["max_step_ms"] = 1000 * longest;
        state.counters["memcpy_ms"] = steps ? 1000 * copy / double(steps) : 0;
        state.counters["ratio"] = copy > 0 ? ours / copy : 0;
    }
    LibraryMain(LIBRARY_PROCESS_DETACH);
}

void BandsRun(benchmark::State& state) { MeasureRun<quilltrans::CBands>(state, {4}, "step_ms"); }
BENCHMARK(BandsRun)->Name("transitions/bands_run")->Unit(benchmark::kMillisecond);

// Spots of 4 % of the mean side: 59 pixels.
void MosaicRun(benchmark::State& state) { MeasureRun<quilltrans::CMosaic>(state, {4}, "step_ms", 59); }
BENCHMARK(MosaicRun)->Name("transitions/mosaic_run")->Unit(benchmark::kMillisecond);

void ZigZagRun(benchmark::State& state) { MeasureRun<quilltrans::CZigZag>(state, {15, 0}, "step_ms"); }
BENCHMARK(ZigZagRun)->Name("transitions/zigzag_run")->Unit(benchmark::kMillisecond);

void WeftRun(benchmark::State& state) { MeasureRun<quilltrans::CTrame>(state, {2}, "step_ms"); }
BENCHMARK(WeftRun)->Name("transitions/weft_run")->Unit(benchmark::kMillisecond);

} // namespace
