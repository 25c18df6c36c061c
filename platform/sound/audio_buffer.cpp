// The sound device and its buffers.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/sound/audio_backend.h"
#include "platform/sound/audio_internal.h"

namespace plat {

// Only an address to hand out: each open answers the same theDevice, while the real state and the
// count of users live in Mixer.
struct AudioDevice {
    int unused = 0;
};

namespace {

AudioDevice theDevice;

// Runs on the back end's thread and takes only the mixer's lock, so it can finish while
// AudioCloseDevice holds deviceMutex and stops the output.
void PullFromMixer(int16_t* out, uint32_t frames) { AudioMix(out, frames); }

// The unheard form's thread: what is due, as often as a device would ask
// for its buffer (23 ms).
constexpr uint32_t kUnheardPeriodMs = kDeviceBufferFrames * 1000 / kMixRate;
// The amount comes from the clock, not from the number of calls, so a late or repeated call
// neither loses nor doubles frames.
void MixWhatIsDue(void*) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.CatchUpLocked();
}

// No sound device: said once (again after another notice is installed).
std::atomic<AudioNoDeviceNotice> noDeviceNotice{nullptr};
std::atomic<bool> noDeviceTold{false};
void TellNoDevice() {
    // The exchange lets one caller through even when several threads open at once.
    if (noDeviceTold.exchange(true)) return;
    if (AudioNoDeviceNotice notice = noDeviceNotice.load())
        notice();
    else
        std::fputs("No sound device: playing without sound.\n", stderr);
}

// deviceMutex held.
void StartUnheard(Mixer& mixer) {
    {
        std::lock_guard<std::mutex> lock(mixer.mutex);
        // Start and frame count are set before the flag and under the same lock, so a buffer
        // operation that sees unheard set never counts from an old start.
        mixer.unheardStart = NowMs();
        mixer.unheardFrames = 0;
        mixer.unheard = true;
    }
    try {
        mixer.unheardThread = StartPeriodicTimer(kUnheardPeriodMs, MixWhatIsDue, nullptr);
    } catch (const std::exception&) {
        // Failing to get a thread is not fatal: time then moves on whenever LockCaughtUp runs.
        mixer.unheardThread = nullptr; // the buffer operations still make up what is due
    }
}

// deviceMutex held.
void StopUnheard(Mixer& mixer) {
    // Stopped before the mixer's lock is taken below, since a timer call under way needs that lock
    // to finish.
    StopPeriodicTimer(mixer.unheardThread); // its calls take only the mixer's lock
    mixer.unheardThread = nullptr;
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.unheard = false;
}

} // namespace

Mixer& Mixer::Get() {
    // Never deleted, so its mutexes outlive static destruction while a sound thread may still be
    // running at exit.
    static auto* mixer = new Mixer;
    return *mixer;
}

WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // Bytes in one frame over all channels: 2 channels of 16 bits give 4, and at 22050 Hz the line
    // below then gives 88200 bytes a second.
    format.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
    format.avgBytesPerSec = format.blockAlign * rate;
    format.extraSize = 0;
    return format;
}

bool IsPlayablePcm(const WaveFormat& format) {
    // These are the layouts KernelFor has a mixing loop for. The rate must not be zero because
    // MixRun divides by the step made from it, and blockAlign must agree because byte offsets and
    // frame counts are derived from it. avgBytesPerSec is not checked.
    return format.formatTag == kWaveFormatPcm && (format.channels == 1 || format.channels == 2) &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.samplesPerSec > 0 &&
           format.blockAlign == format.channels * format.bitsPerSample / 8;
}

// ---- the device ----

AudioDevice* AudioOpenDevice() {
    Mixer& mixer = Mixer::Get();
    bool noDevice = false;
    {
        std::lock_guard<std::mutex> lock(mixer.deviceMutex);
        // Only the first user picks the kind of output. Later opens share it, so changes to
        // forceHeadless or noDevice take effect after the last user has closed.
        if (mixer.users == 0) {
            // Output through the back end; headless, mixed only when tests
            // advance it (forced, or no back end installed); or unheard.
            bool output = false, unheard = false;
            // noDevice wins over forceHeadless, and neither asks the back end.
            if (mixer.noDevice) {
                unheard = noDevice = true;
            } else if (!mixer.forceHeadless) {
                switch (audio_backend::Open(kMixRate, PullFromMixer)) {
                case audio_backend::OpenResult::Device: output = true; break;
                // A back end whose driver plays nothing still needs time to pass, so the clock
                // drives the mixer; with none installed, AudioAdvance does.
                case audio_backend::OpenResult::Headless: unheard = audio_backend::Installed(); break;
                case audio_backend::OpenResult::Failed: unheard = noDevice = true; break;
                }
            }
            mixer.backendOpen = output;
            mixer.headless = !output && !unheard;
            mixer.advanceCarry = 0;
            if (unheard) StartUnheard(mixer);
            mixer.open = true;
        }
        ++mixer.users;
    }
    // Told after deviceMutex is released, so a notice may itself call functions that take that
    // lock.
    if (noDevice) TellNoDevice();
    return &theDevice;
}

void AudioCloseDevice(AudioDevice* device) {
    if (!device) return;
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.deviceMutex);
    // A close without a matching open is ignored, and all but the last user only lower the count.
    if (mixer.users == 0 || --mixer.users > 0) return;
    // Cleared first, so AudioCreateBuffer and Restore answer NoDevice from here on. Existing
    // buffers are not freed; each still needs its Release.
    mixer.open = false;
    // Called with deviceMutex but not the mixer's lock: the callback needs the latter, and Close
    // returns only once the callback is done.
    if (mixer.backendOpen) audio_backend::Close();
    mixer.backendOpen = false;
    if (mixer.unheard) StopUnheard(mixer);
    mixer.headless = false;
}

// With no other user this really starts and stops the output, and may give the no-device notice;
// otherwise only the count moves.
bool AudioProbe() {
    AudioDevice* device = AudioOpenDevice();
    AudioCloseDevice(device);
    return device != nullptr;
}

// The buffer is built completely before it joins the mixer's list, because the mixing thread may
// visit it as soon as the lock is free. On every failure after the first check *out stays null.
AudioResult AudioCreateBuffer(AudioDevice* device, const WaveFormat* format, uint32_t bytes, uint32_t caps,
                              SoundBuffer** out) {
    if (!out) return AudioResult::InvalidArgument;
    *out = nullptr;
    Mixer& mixer = Mixer::Get();
    if (!device || !mixer.open) return AudioResult::NoDevice;
    auto* buffer = new (std::nothrow) SoundBuffer;
    if (!buffer) return AudioResult::OutOfMemory;
    buffer->caps_ = caps;
    // A primary buffer gets a format but no data: its size stays 0, so the mixer passes over it
    // and the position and lock calls refuse it before using the size.
    if (caps & audio_caps::Primary) {
        // The output format the device was asked for; 22050 Hz, 8 bits, stereo
        // until a program sets another.
        buffer->format_ = MakePcmFormat(22050, 2, 8);
    } else {
        if (!format || !IsPlayablePcm(*format) || bytes < format->blockAlign) {
            delete buffer;
            return AudioResult::InvalidArgument;
        }
        buffer->format_ = *format;
        // Cut down to whole frames: 10 bytes with a blockAlign of 4 become 8. The check above
        // leaves at least one frame, so the size is never zero here.
        buffer->size_ = bytes - bytes % format->blockAlign;
        try {
            // Silence is 128 for unsigned 8-bit samples and 0 for signed 16-bit ones.
            buffer->data_.assign(buffer->size_, format->bitsPerSample == 8 ? 128 : 0);
            // Holds what a caller writes between Lock and Unlock, so the mixer never plays a
            // half-written region.
            buffer->staging_.resize(buffer->size_);
        } catch (const std::bad_alloc&) {
            delete buffer;
            return AudioResult::OutOfMemory;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mixer.mutex);
        try {
            mixer.buffers.push_back(buffer);
        } catch (const std::bad_alloc&) {
            delete buffer;
            return AudioResult::OutOfMemory;
        }
    }
    *out = buffer;
    return AudioResult::Ok;
}

// ---- buffers ----

AudioResult SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                              uint32_t* size2, bool entire) {
    if (!region1 || !size1) return AudioResult::InvalidArgument;
    *region1 = nullptr;
    *size1 = 0;
    if (region2) *region2 = nullptr;
    if (size2) *size2 = 0;
    if (caps_ & audio_caps::Primary) return AudioResult::NotControllable;
    if (entire) {
        offset = 0;
        bytes = size_;
    }
    if (offset >= size_ || bytes == 0 || bytes > size_ || locked_) return AudioResult::InvalidArgument;
    // With a size of 100, an offset of 80 and 50 bytes asked, the first region is 20 bytes at 80
    // and the second 30 bytes at 0.
    uint32_t first = std::min(bytes, size_ - offset);
    uint32_t second = bytes - first;
    // A wrapping request is refused whole when the caller has no place for the second region,
    // rather than shortened.
    if (second && (!region2 || !size2)) return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    if (lost_) return AudioResult::BufferLost;
    // The staging copy is refreshed with the current sound, so bytes the caller leaves alone go
    // back unchanged at Unlock.
    std::copy_n(data_.data() + offset, first, staging_.data() + offset);
    std::copy_n(data_.data(), second, staging_.data());
    locked_ = true;
    *region1 = staging_.data() + offset;
    *size1 = first;
    if (second) {
        *region2 = staging_.data();
        *size2 = second;
    }
    return AudioResult::Ok;
}

// Copies the given sizes from staging into the playing data under the mixer's lock, so a mix sees
// all of the change or none. Sizes may be smaller than those locked; the rest is not copied.
// Rejected arguments leave the buffer locked.
AudioResult SoundBuffer::Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) {
    if (!locked_) return AudioResult::InvalidArgument;
    uint8_t* base = staging_.data();
    auto inside = [&](void* region, uint32_t size) {
        auto* p = static_cast<uint8_t*>(region);
        // The pointer is checked against both ends before the subtraction, which would otherwise
        // wrap. A null region passes and is skipped by the copy below.
        return !region || (p >= base && p <= base + size_ && size <= size_ - uint32_t(p - base));
    };
    if (!inside(region1, size1) || !inside(region2, size2)) return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    for (auto [region, size] : {std::pair{region1, size1}, std::pair{region2, size2}}) {
        if (!region || !size) continue;
        size_t at = static_cast<uint8_t*>(region) - base;
        std::copy_n(base + at, size, data_.data() + at);
    }
    locked_ = false;
    return AudioResult::Ok;
}

AudioResult SoundBuffer::Play(bool looping) {
    if (caps_ & audio_caps::Primary) return AudioResult::Ok; // the primary buffer always mixes
    Mixer& mixer = Mixer::Get();
    // Time already due is mixed before the state changes, so a buffer started now does not advance
    // through time that passed before the call.
    auto lock = mixer.LockCaughtUp();
    if (lost_) return AudioResult::BufferLost;
    // The position is kept: a stopped buffer resumes where it was, and calling this on a playing
    // one only changes looping.
    playing_ = true;
    looping_ = looping;
    return AudioResult::Ok;
}

AudioResult SoundBuffer::Stop() {
    Mixer& mixer = Mixer::Get();
    // Catching up first leaves the position where the clock says playing stopped.
    auto lock = mixer.LockCaughtUp();
    playing_ = false;
    return AudioResult::Ok;
}

uint32_t SoundBuffer::Status() const {
    Mixer& mixer = Mixer::Get();
    // Even a query may mix: unheard, a non-looping buffer can reach its end right here, and the
    // answer must show that.
    auto lock = mixer.LockCaughtUp();
    if (lost_) return audio_status::Lost;
    if (!playing_) return 0;
    return audio_status::Playing | (looping_ ? audio_status::Looping : 0);
}

AudioResult SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
    if (caps_ & audio_caps::Primary) return AudioResult::NotControllable;
    Mixer& mixer = Mixer::Get();
    auto lock = mixer.LockCaughtUp();
    if (lost_) return AudioResult::BufferLost;
    // The upper 32 bits are the frame number; frame 10 with a blockAlign of 4 answers byte 40.
    // Both cursors get the same value.
    uint32_t at = static_cast<uint32_t>(position_ >> 32) * format_.blockAlign % size_;
    if (play) *play = at;
    if (write) *write = at;
    return AudioResult::Ok;
}

AudioResult SoundBuffer::SetCurrentPosition(uint32_t play) {
    if (caps_ & audio_caps::Primary) return AudioResult::NotControllable;
    if (play >= size_) return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    auto lock = mixer.LockCaughtUp();
    if (lost_) return AudioResult::BufferLost;
    // Rounds down to a whole frame and clears the fraction: byte 7 with a blockAlign of 4 becomes
    // frame 1.
    position_ = uint64_t(play / format_.blockAlign) << 32;
    return AudioResult::Ok;
}

AudioResult SoundBuffer::SetVolume(int32_t volume) {
    if (!(caps_ & audio_caps::ControlVolume)) return AudioResult::NotControllable;
    if (volume < kVolumeSilent || volume > kVolumeFull) return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    volume_ = volume;
    // Gains are worked out here rather than at each mix, and both change under one lock, so a mix
    // never pairs a new left with an old right.
    ComputeGains(volume_, pan_, &gainLeft_, &gainRight_);
    return AudioResult::Ok;
}

AudioResult SoundBuffer::SetPan(int32_t pan) {
    if (!(caps_ & audio_caps::ControlPan)) return AudioResult::NotControllable;
    if (pan < kPanLeft || pan > kPanRight) return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    pan_ = pan;
    ComputeGains(volume_, pan_, &gainLeft_, &gainRight_);
    return AudioResult::Ok;
}

AudioResult SoundBuffer::SetFrequency(uint32_t frequency) {
    if (!(caps_ & audio_caps::ControlFrequency)) return AudioResult::NotControllable;
    if (frequency != kFrequencyOriginal && (frequency < kFrequencyMin || frequency > kFrequencyMax))
        return AudioResult::InvalidArgument;
    Mixer& mixer = Mixer::Get();
    // Overdue frames are mixed at the old rate first; otherwise the new one would apply to time
    // already past and shift the position.
    auto lock = mixer.LockCaughtUp();
    frequency_ = frequency;
    return AudioResult::Ok;
}

int32_t SoundBuffer::Volume() const {
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    return volume_;
}

int32_t SoundBuffer::Pan() const {
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    return pan_;
}

uint32_t SoundBuffer::Frequency() const {
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    return frequency_;
}

AudioResult SoundBuffer::GetFormat(WaveFormat* format) const {
    if (!format) return AudioResult::InvalidArgument;
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    *format = format_;
    return AudioResult::Ok;
}

// Only stored, for GetFormat to answer: mixing stays at kMixRate in 16-bit stereo whatever is set.
AudioResult SoundBuffer::SetFormat(const WaveFormat& format) {
    if (!(caps_ & audio_caps::Primary)) return AudioResult::NotControllable;
    if (!IsPlayablePcm(format)) return AudioResult::InvalidArgument;
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    format_ = format;
    return AudioResult::Ok;
}

AudioResult SoundBuffer::Restore() {
    Mixer& mixer = Mixer::Get();
    if (!mixer.open) return AudioResult::NoDevice;
    std::lock_guard<std::mutex> lock(mixer.mutex);
    // Only the flag is cleared. The sound data was never dropped, but playing stopped with the
    // loss, so Play must be called again.
    lost_ = false;
    return AudioResult::Ok;
}

void SoundBuffer::Release() {
    Mixer& mixer = Mixer::Get();
    {
        // Taken off the list under the lock, after which no mix can reach the buffer and it can be
        // deleted. The pointer is dead for the caller afterwards.
        std::lock_guard<std::mutex> lock(mixer.mutex);
        std::erase(mixer.buffers, this);
    }
    delete this;
}

void SoundBuffer::SimulateLoss() {
    std::lock_guard<std::mutex> lock(Mixer::Get().mutex);
    lost_ = true;
    playing_ = false;
}

// ---- focus and test switches ----

void AudioSetAppFocus(bool focused) { Mixer::Get().focus = focused; }
bool AudioAppFocus() { return Mixer::Get().focus; }

void AudioForceHeadless(bool headless) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.deviceMutex);
    mixer.forceHeadless = headless;
}

bool AudioIsUnheard() { return Mixer::Get().unheard.load(); }

AudioNoDeviceNotice AudioSetNoDeviceNotice(AudioNoDeviceNotice notice) {
    // Answers the notice it replaces, so a caller can put it back; null returns to the line on
    // stderr.
    noDeviceTold = false;
    return noDeviceNotice.exchange(notice);
}

bool AudioIsHeadless() {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.deviceMutex);
    // False for an unheard opening, which runs by the clock and not by AudioAdvance.
    return mixer.users > 0 && mixer.headless;
}

void AudioSetNoDevice(bool none) {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.deviceMutex);
    mixer.noDevice = none;
}

void AudioLoseAllBuffers() {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    for (SoundBuffer* buffer : mixer.buffers) {
        buffer->lost_ = true;
        buffer->playing_ = false;
    }
}

uint32_t AudioAdvance(uint32_t ms) {
    Mixer& mixer = Mixer::Get();
    // deviceMutex comes before the mixer's lock here, and code needing both must keep that order.
    std::lock_guard<std::mutex> device(mixer.deviceMutex);
    if (mixer.users == 0 || !mixer.headless) return 0;
    std::lock_guard<std::mutex> lock(mixer.mutex);
    // Worked in thousandths of a frame so that short steps add up exactly: a total of 2500 gives 2
    // frames and carries 500 to the next call.
    uint64_t total = uint64_t(ms) * kMixRate + mixer.advanceCarry;
    uint32_t frames = static_cast<uint32_t>(total / 1000);
    mixer.advanceCarry = total % 1000;
    // Appended after what has not been taken yet, two samples to a frame.
    size_t at = mixer.output.size();
    mixer.output.resize(at + 2 * size_t(frames));
    mixer.MixLocked(mixer.output.data() + at, frames);
    return frames;
}

std::vector<int16_t> AudioTakeOutput() {
    Mixer& mixer = Mixer::Get();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    std::vector<int16_t> taken;
    // The swap leaves the mixer's output empty, so each sample is handed out once.
    taken.swap(mixer.output);
    return taken;
}

} // namespace plat
