// The mixer's shared state, for the sound buffer and mixing sources only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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

    std::atomic<bool> open{false};
    std::atomic<bool> focus{true};

    static Mixer& Get();
    // Mixes every playing buffer into out; `mutex` held.
    void MixLocked(int16_t* out, uint32_t frames);
};

// Gains in 16.16 fixed point for a volume and a pan (hundredths of a decibel).
void ComputeGains(int32_t volume, int32_t pan, int32_t* left, int32_t* right);

} // namespace plat
