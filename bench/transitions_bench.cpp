// A step of the transitions module's FADE half-way through its run, on a
// 1920 x 1080 frame of 32 bits (the old picture copied whole, the new one
// blended over it), beside a memcpy of the frame's pixels. Both run in
// alternation in one benchmark; "ratio" is the step's time over the memcpy's.
//
// transitions/fade_step: goal ratio <= 3, and fade_ms never above 16.7 (one
// period at 60 frames a second).
#include <benchmark/benchmark.h>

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

void FadeStep(benchmark::State& state) {
    LibraryMain(LIBRARY_PROCESS_ATTACH);
    {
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
        quilltrans::CFade fade;
        fade.Start(1000);
        clock.Advance(500);

        const size_t bytes = size_t(kWidth) * kHeight * 4;
        std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
        double ours = 0, copy = 0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(fade.Step(&frame, &before, &after, quillrun::kTransitionIn, nullptr));
            const auto t1 = std::chrono::steady_clock::now();
            std::memcpy(target.data(), source.data(), bytes);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
            const auto t2 = std::chrono::steady_clock::now();
            ours += std::chrono::duration<double>(t1 - t0).count();
            copy += std::chrono::duration<double>(t2 - t1).count();
        }
        state.counters["fade_ms"] = 1000 * ours / double(state.iterations());
        state.counters["memcpy_ms"] = 1000 * copy / double(state.iterations());
        state.counters["ratio"] = copy > 0 ? ours / copy : 0;
    }
    LibraryMain(LIBRARY_PROCESS_DETACH);
}
BENCHMARK(FadeStep)->Name("transitions/fade_step")->Unit(benchmark::kMillisecond);

} // namespace
