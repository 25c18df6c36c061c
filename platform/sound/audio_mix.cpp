// The mixer: every playing buffer, resampled linearly to the output rate, at
// its gains, summed and clipped to 16 bits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound/audio_internal.h"

namespace plat {

namespace {

// The step of a buffer whose rate equals kMixRate, for which MixRun can do without interpolation.
constexpr uint64_t kUnitStep = uint64_t(1) << 32;

// Dividing hundredths of a decibel by 2000 gives the power of ten for an amplitude: -600 becomes
// 10^-0.3, about 0.501, stored as 32846. Gains never exceed 65536, so a 16-bit sample times a gain
// fits in 32 bits.
int32_t GainOf(int32_t attenuation) {
    if (attenuation <= kVolumeSilent) return 0;
    if (attenuation >= 0) return 65536;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

template <int Bits> inline int32_t SampleAt(const uint8_t* data, uint32_t index) {
    if constexpr (Bits == 8) {
        // Centred on 128 and raised to the 16-bit scale: 0 gives -32768, 128 gives 0 and 255 gives
        // 32512.
        return (static_cast<int32_t>(data[index]) - 128) * 256;
    } else {
        int16_t value;
        std::memcpy(&value, data + 2 * size_t(index), 2);
        return value;
    }
}

struct MixJob {
    const uint8_t* data;
    uint32_t frames;     // frames in the buffer
    uint64_t position;   // 32.32
    uint64_t step;       // 32.32 source frames per output frame
    bool looping;
    int32_t gainLeft;
    int32_t gainRight;
    bool ended = false;  // a non-looping buffer reached its end
};

// Mixes up to `count` output frames, stopping early at the end of a
// non-looping buffer. Answers the frames written; job.position moves.
template <int Bits, int Channels> uint32_t MixRun(MixJob& job, int32_t* acc, uint32_t count) {
    const uint64_t end = uint64_t(job.frames) << 32;
    const int32_t gl = job.gainLeft;
    const int32_t gr = job.gainRight;
    uint32_t done = 0;
    while (done < count) {
        // Output frames before the position passes the buffer's end.
        uint64_t left = end - job.position;
        // Rounded up, since a frame that starts before the end still counts. With 3 source frames
        // left and a step of 2, two are written, from 0 and 2, and the position lands on 4.
        uint64_t untilEnd = (left + job.step - 1) / job.step;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, untilEnd));
        int32_t* out = acc + 2 * size_t(done);
        uint64_t pos = job.position;
        // From a whole position with a step of one the fraction stays zero, so samples are taken
        // as they are.
        if (job.step == kUnitStep && (pos & 0xFFFFFFFFu) == 0) {
            uint32_t index = static_cast<uint32_t>(pos >> 32);
            for (uint32_t i = 0; i < n; ++i, ++index) {
                int32_t l = SampleAt<Bits>(job.data, index * Channels);
                int32_t r = Channels == 2 ? SampleAt<Bits>(job.data, index * Channels + 1) : l;
                out[2 * i] += (l * gl) >> 16;
                out[2 * i + 1] += (r * gr) >> 16;
            }
        } else {
            const uint32_t last = job.frames - 1;
            // The last frame blends into the first when looping and into itself otherwise, so
            // nothing past the data is read.
            const uint32_t wrapTo = job.looping ? 0 : last;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t index = static_cast<uint32_t>(pos >> 32);
                // The top 15 bits of the fraction: halfway is 16384, turning 100 and 200 into 150.
                // With 15 bits the largest difference, 65535, times the fraction still fits in 32
                // bits.
                int32_t frac = static_cast<int32_t>((pos >> 17) & 0x7FFF);
                uint32_t next = index < last ? index + 1 : wrapTo;
                int32_t l0 = SampleAt<Bits>(job.data, index * Channels);
                int32_t l1 = SampleAt<Bits>(job.data, next * Channels);
                int32_t l = l0 + (((l1 - l0) * frac) >> 15);
                int32_t r = l;
                if constexpr (Channels == 2) {
                    int32_t r0 = SampleAt<Bits>(job.data, index * Channels + 1);
                    int32_t r1 = SampleAt<Bits>(job.data, next * Channels + 1);
                    r = r0 + (((r1 - r0) * frac) >> 15);
                }
                out[2 * i] += (l * gl) >> 16;
                out[2 * i + 1] += (r * gr) >> 16;
                pos += job.step;
            }
        }
        job.position += job.step * n;
        done += n;
        if (job.position >= end) {
            if (!job.looping) {
                job.position = 0; // a buffer that played to its end rewinds
                job.ended = true;
                return done;
            }
            // Keeps the overshoot so a loop holds its pitch: position 4 in a 3-frame buffer goes
            // on at 1.
            job.position %= end;
        }
    }
    return done;
}

using MixFunction = uint32_t (*)(MixJob&, int32_t*, uint32_t);

// Picked once per buffer, which keeps format tests out of the inner loops.
MixFunction KernelFor(const WaveFormat& format) {
    bool wide = format.bitsPerSample == 16;
    if (format.channels == 2) return wide ? MixRun<16, 2> : MixRun<8, 2>;
    return wide ? MixRun<16, 1> : MixRun<8, 1>;
}

} // namespace

void ComputeGains(int32_t volume, int32_t pan, int32_t* left, int32_t* right) {
    *left = GainOf(volume + std::min(0, -pan));
    *right = GainOf(volume + std::min(0, pan));
}

void Mixer::MixLocked(int16_t* out, uint32_t frames) {
    accumulator.assign(2 * size_t(frames), 0);
    bool focused = focus.load(std::memory_order_relaxed);
    for (SoundBuffer* buffer : buffers) {
        if (!buffer->playing_ || buffer->lost_ || buffer->data_.empty()) continue;
        const WaveFormat& format = buffer->format_;
        uint32_t rate = buffer->frequency_ ? buffer->frequency_ : format.samplesPerSec;
        // Out of focus, a buffer without GlobalFocus is still mixed, at zero gain, so its position
        // moves on and it ends on time.
        bool audible = focused || (buffer->caps_ & audio_caps::GlobalFocus);
        MixJob job{buffer->data_.data(),
                   buffer->size_ / format.blockAlign,
                   buffer->position_,
                   (uint64_t(rate) << 32) / kMixRate,
                   buffer->looping_,
                   audible ? buffer->gainLeft_ : 0,
                   audible ? buffer->gainRight_ : 0};
        // Frames not written after a buffer's end keep the zeros the accumulator began with.
        KernelFor(format)(job, accumulator.data(), frames);
        buffer->position_ = job.position;
        if (job.ended) buffer->playing_ = false;
    }
    for (AudioSource* source : sources) source->MixInto(accumulator.data(), frames);
    // Clipped only after everything is summed, so loud parts that cancel each other are not
    // distorted.
    for (size_t i = 0; i < 2 * size_t(frames); ++i)
        out[i] = static_cast<int16_t>(std::clamp(accumulator[i], -32768, 32767));
}

void Mixer::CatchUpLocked() {
    if (!unheard.load(std::memory_order_relaxed)) return;
    const int32_t elapsed = MsDiff(NowMs(), unheardStart);
    if (elapsed <= 0) return;
    // Worked out from the start each time, not added up per call, so rounding does not build up.
    const uint64_t due = uint64_t(elapsed) * kMixRate / 1000;
    if (due <= unheardFrames) return;
    // At most this much is made up at once; beyond it time is let go, as a
    // device lets go of what it had no time to play.
    constexpr uint64_t kMostBehind = 10 * uint64_t(kMixRate);
    constexpr uint32_t kChunk = 4096;
    uint64_t behind = due - unheardFrames;
    if (behind > kMostBehind) {
        // Skipped frames count as mixed but move no buffer: 12 seconds behind, 2 are dropped and
        // 10 are mixed.
        unheardFrames += behind - kMostBehind;
        behind = kMostBehind;
    }
    scratch.resize(2 * size_t(kChunk));
    while (behind > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(behind, kChunk));
        MixLocked(scratch.data(), n);
        unheardFrames += n;
        behind -= n;
    }
    // Counted from a later start each minute, so that the clock's difference
    // never grows past its range.
    constexpr uint32_t kRebaseMs = 60000;
    while (unheardFrames >= uint64_t(kMixRate) * kRebaseMs / 1000) {
        unheardStart += kRebaseMs;
        // A whole minute is an exact number of frames, so moving both the start and the count
        // loses nothing.
        unheardFrames -= uint64_t(kMixRate) * kRebaseMs / 1000;
    }
}

std::unique_lock<std::mutex> Mixer::LockCaughtUp() {
    std::unique_lock<std::mutex> lock(mutex);
    CatchUpLocked();
    // The lock goes to the caller still held, so no frames are mixed between catching up and the
    // caller's change.
    return lock;
}

void AudioAddSource(AudioSource* source) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    // Adding a source twice has no effect; a second entry would mix it twice.
    if (std::find(mixer.sources.begin(), mixer.sources.end(), source) == mixer.sources.end())
        mixer.sources.push_back(source);
}

void AudioRemoveSource(AudioSource* source) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    // Under the lock no mix is running, so once this returns the mixer no longer calls the source.
    std::erase(mixer.sources, source);
}

std::unique_lock<std::mutex> AudioLockMixer() { return std::unique_lock<std::mutex>(Mixer::Get().mutex); }

void AudioMix(int16_t* out, uint32_t frames) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.MixLocked(out, frames);
}

} // namespace plat
