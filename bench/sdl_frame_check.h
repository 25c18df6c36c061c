// Shared by the benchmarks that draw a frame beside SDL2: a check that both
// sides drew the same pixels, and the thread's processor time that the sides
// are timed by.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "quillcore/core/surfaces/surface_prototypes.h"

namespace benchcheck {

// Seconds of processor time spent by the calling thread.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The largest difference of one colour channel between our 32-bit screen
// and an SDL2 32-bit XRGB surface of the same size; -1 when the sizes differ
// or a buffer is missing. Blends round by different rules on the two sides
// (SDL2's per-pixel blend rounds down, by 1 or, where a channel borrows from
// its neighbour in the packed sum, by 2, and stacked blends add that up), so
// callers allow a few steps; a misplaced or missing sprite or backdrop, a
// wrong key or a wrong effect differs by far more.
inline int MaxChannelDifference(cSurfaceImplementation* ours, SDL_Surface* sdl, long* differing = nullptr) {
    if (!ours || !sdl || !ours->row0 || ours->width != sdl->w || ours->height != sdl->h || ours->bytesPerPixel != 4)
        return -1;
    int worst = 0;
    long count = 0;
    for (int y = 0; y < sdl->h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(ours->row0 + ptrdiff_t(y) * ours->rowStep);
        const auto* b = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(sdl->pixels) + ptrdiff_t(y) * sdl->pitch);
        for (int x = 0; x < sdl->w; ++x) {
            if (((a[x] ^ b[x]) & 0xFFFFFF) == 0) continue;
            ++count;
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int(a[x] >> shift & 0xFF) - int(b[x] >> shift & 0xFF)));
        }
    }
    if (differing) *differing = count;
    return worst;
}

// Whether the two frames hold the same colour in every pixel: a quick pass
// (no branch in a row) ahead of the counting one, since most frames compared
// agree exactly.
inline bool SameColours(cSurfaceImplementation* ours, SDL_Surface* sdl) {
    if (!ours || !sdl || !ours->row0 || ours->width != sdl->w || ours->height != sdl->h || ours->bytesPerPixel != 4)
        return false;
    for (int y = 0; y < sdl->h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(ours->row0 + ptrdiff_t(y) * ours->rowStep);
        const auto* b = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(sdl->pixels) + ptrdiff_t(y) * sdl->pitch);
        uint32_t any = 0;
        for (int x = 0; x < sdl->w; ++x) any |= a[x] ^ b[x];
        if (any & 0xFFFFFF) return false;
    }
    return true;
}

// Empty when the two frames agree within `tolerance` per channel; else what
// differs, for the benchmark's error.
inline std::string Disagreement(const char* what, cSurfaceImplementation* ours, SDL_Surface* sdl, int tolerance) {
    if (SameColours(ours, sdl)) return {};
    long differing = 0;
    const int worst = MaxChannelDifference(ours, sdl, &differing);
    if (worst >= 0 && worst <= tolerance) return {};
    if (worst < 0) return std::string(what) + ": the frames cannot be compared";
    return std::string(what) + ": " + std::to_string(differing) + " pixels differ, by up to " + std::to_string(worst) +
           " in a channel";
}

} // namespace benchcheck
