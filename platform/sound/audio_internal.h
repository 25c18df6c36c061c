// The mixer's shared state, for the sound buffer and mixing sources only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/time.h"
#include "platform/sound/audio.h"

namespace plat {

struct Mixer {
    // Guards every buffer's mixer-side fields and the list; the only lock the
    // output thread takes.
    std::mutex mutex;
    std::vector<SoundBuffer*> buffers;
    std::vector<AudioSource*> sources;
    std::vector<int32_t> accumulator; // scratch of MixLocked
    // Headless output kept for tests, and the carried fraction of a frame
    // (in thousandths).
    std::vector<int16_t> output;
    uint64_t advanceCarry = 0;

    // Device state, under deviceMutex (never held with `mutex` while the
    // back end is started or stopped).
    std::mutex deviceMutex;
    int users = 0;
    bool headless = false;
    bool forceHeadless = false;
    bool noDevice = false;
    bool backendOpen = false;  // the back end plays what is mixed

    std::atomic<bool> open{false};
    std::atomic<bool> focus{true};

    // Open without output (no device, or a back end that plays nothing): the
    // buffers still play, unheard, as the clock goes. A thread of its own
    // mixes what is due every few milliseconds into `scratch` and throws it
    // away; the buffer operations first make up what is due (under `mutex`).
    std::atomic<bool> unheard{false};
    PeriodicTimerHandle unheardThread = nullptr; // under deviceMutex
    uint32_t unheardStart = 0;   // clock reading the frames below count from
    uint64_t unheardFrames = 0;  // frames mixed since then
    std::vector<int16_t> scratch;

    static Mixer& Get();
    // Mixes every playing buffer into out; `mutex` held.
    void MixLocked(int16_t* out, uint32_t frames);
    // Unheard: mixes the frames the clock says are due; `mutex` held.
    void CatchUpLocked();
    // The mixer's lock, with what is due mixed first.
    std::unique_lock<std::mutex> LockCaughtUp();
};

// Gains in 16.16 fixed point for a volume and a pan (hundredths of a decibel).
void ComputeGains(int32_t volume, int32_t pan, int32_t* left, int32_t* right);

} // namespace plat
