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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/transitions/effects.h"
#include "platform/base/time.h"
#include "quillcore/core/app/surface_kinds.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Times Step of the effect at 500 ms of a 1000 ms run, against the memcpy.
// With `restart`, every step is the first of a new run.
void MeasureStep(benchmark::State& state, quilltrans::CTransitionImpl& effect, uint32_t flags, bool restart,
                 const char* counter) {
    plat::FakeClock clock(0);
    plat::ScopedClock scoped(&clock);
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 32, SURFACE_TYPE_MEMORY, 0);
    cSurfaceHandle before, after, frame;
    before.Create(kWidth, kHeight, prototype);
    after.Create(kWidth, kHeight, prototype);
    frame.Create(kWidth, kHeight, prototype);
    // Pictures that are not flat: stripes of colours.
    for (int y = 0; y < kHeight; y += 8) {
        before.FillRect(0, y, kWidth, 8, 0x00102030u * static_cast<uint32_t>(y % 7 + 1));
        after.FillRect(0, y, kWidth, 8, 0x00302010u * static_cast<uint32_t>(y % 5 + 1));
    }
    before.BlitWhole(&frame);
    effect.Start(1000);
    clock.Set(500);

    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    double ours = 0, copy = 0;
    for (auto _ : state) {
        if (restart) {
            clock.Set(0);
            effect.Start(1000);
            clock.Set(500);
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(effect.Step(&frame, &before, &after, flags, nullptr));
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters[counter] = 1000 * ours / double(state.iterations());
    state.counters["memcpy_ms"] = 1000 * copy / double(state.iterations());
    state.counters["ratio"] = copy > 0 ? ours / copy : 0;
}

// The library loaded around one measurement.
template <class Effect> void Measure(benchmark::State& state, uint32_t flags, bool restart, const char* counter,
                                     int32_t parameter = 0) {
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    {
        Effect effect;
        uint8_t block[4] = {static_cast<uint8_t>(parameter), 0, 0, 0};
        effect.SetParams(block, sizeof block);
        MeasureStep(state, effect, flags, restart, counter);
    }
    LibraryMain(LIBRARY_PROCESS_DETACH);
}

void FadeStep(benchmark::State& state) { Measure<quilltrans::CFade>(state, quillrun::kTransitionIn, false, "fade_ms"); }
BENCHMARK(FadeStep)->Name("transitions/fade_step")->Unit(benchmark::kMillisecond);

void ScrollStep(benchmark::State& state) {
    Measure<quilltrans::CScrolling>(state, quillrun::kTransitionOut, true, "scroll_ms", 0);
}
BENCHMARK(ScrollStep)->Name("transitions/scroll_step")->Unit(benchmark::kMillisecond);

void ZoomStep(benchmark::State& state) { Measure<quilltrans::CZoom>(state, quillrun::kTransitionIn, false, "zoom_ms"); }
BENCHMARK(ZoomStep)->Name("transitions/zoom_step")->Unit(benchmark::kMillisecond);

void StretchStep(benchmark::State& state) {
    Measure<quilltrans::CStretch>(state, quillrun::kTransitionIn, false, "stretch_ms", 5);
}
BENCHMARK(StretchStep)->Name("transitions/stretch_step")->Unit(benchmark::kMillisecond);

// Steps the effect through whole one-second runs every 16 ms of the fake
// clock, each step timed against a memcpy of the frame.
template <class Effect> void MeasureRun(benchmark::State& state, std::vector<int32_t> words, const char* counter) {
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
        for (int y = 0; y < kHeight; y += 8) {
            before.FillRect(0, y, kWidth, 8, 0x00102030u * static_cast<uint32_t>(y % 7 + 1));
            after.FillRect(0, y, kWidth, 8, 0x00302010u * static_cast<uint32_t>(y % 5 + 1));
        }
        const size_t bytes = size_t(kWidth) * kHeight * 4;
        std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
        double ours = 0, copy = 0, longest = 0;
        size_t steps = 0;
        for (auto _ : state) {
            before.BlitWhole(&frame);
            clock.Set(0);
            effect.Start(1000);
            for (uint32_t t = 16; t <= 1000; t += 16) {
                clock.Set(t);
                quilltrans::TransitionRect* list = nullptr;
                const auto t0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(effect.Step(&frame, &before, &after, quillrun::kTransitionIn, &list));
                const auto t1 = std::chrono::steady_clock::now();
                std::memcpy(target.data(), source.data(), bytes);
                benchmark::DoNotOptimize(target.data());
                benchmark::ClobberMemory();
                const auto t2 = std::chrono::steady_clock::now();
                const double step = std::chrono::duration<double>(t1 - t0).count();
                ours += step;
                longest = std::max(longest, step);
                copy += std::chrono::duration<double>(t2 - t1).count();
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

void MosaicRun(benchmark::State& state) { MeasureRun<quilltrans::CMosaic>(state, {4}, "step_ms"); }
BENCHMARK(MosaicRun)->Name("transitions/mosaic_run")->Unit(benchmark::kMillisecond);

void ZigZagRun(benchmark::State& state) { MeasureRun<quilltrans::CZigZag>(state, {15, 0}, "step_ms"); }
BENCHMARK(ZigZagRun)->Name("transitions/zigzag_run")->Unit(benchmark::kMillisecond);

void WeftRun(benchmark::State& state) { MeasureRun<quilltrans::CTrame>(state, {2}, "step_ms"); }
BENCHMARK(WeftRun)->Name("transitions/weft_run")->Unit(benchmark::kMillisecond);

} // namespace
