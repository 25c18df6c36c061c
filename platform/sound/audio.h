// Sound output: one device whose sound buffers are mixed by our own mixer
// into a single output stream of 44100 Hz, stereo, 16 bits.
//
// A sound buffer holds PCM data (8 or 16 bits, 1 or 2 channels, any rate) and
// plays it once or looping at its own volume, pan and frequency. Volume and
// pan are attenuations in hundredths of a decibel: volume -10000 (silence) to
// 0 (full); pan -10000 (left only) to 10000 (right only), attenuating the
// other side. A primary buffer only records the output format asked of it.
//
// The mixer runs on the audio back end's thread and takes only its own lock;
// every buffer operation takes that lock briefly. Locking a buffer hands out a
// copy of the locked bytes; unlocking copies them in, so writers never share
// bytes with the mixer.
//
// Without a sound device, or on a back end that plays nothing (SDL's dummy
// audio driver), the device still opens, unheard: the buffers play as the
// clock goes and what is mixed is thrown away, so that sounds end when they
// would with sound. Headless (forced by tests, or without a back end, as in
// the tests' static platform) no thread mixes: AudioAdvance moves time
// forward and keeps what was mixed for tests to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

#pragma pack(push, 1)
// The wave format record (18 bytes): what a buffer's bytes hold.
struct WaveFormat {
    uint16_t formatTag = 0;      // 1 = PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0; // blockAlign x samplesPerSec
    uint16_t blockAlign = 0;     // bytes per frame
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

inline constexpr uint16_t kWaveFormatPcm = 1;

// A PCM format with its derived fields filled.
WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);
// PCM, 8 or 16 bits, 1 or 2 channels, a rate, and a block alignment that
// matches the channels and bits.
bool IsPlayablePcm(const WaveFormat& format);

// The mixer's output.
inline constexpr uint32_t kMixRate = 44100;
inline constexpr uint32_t kMixChannels = 2;
// Frames the device asks of the mixer at a time.
inline constexpr uint32_t kDeviceBufferFrames = 1024;

// Buffer capabilities.
namespace audio_caps {
inline constexpr uint32_t Primary = 0x1;
inline constexpr uint32_t Static = 0x2;
inline constexpr uint32_t Control3D = 0x10;
inline constexpr uint32_t ControlFrequency = 0x20;
inline constexpr uint32_t ControlPan = 0x40;
inline constexpr uint32_t ControlVolume = 0x80;
inline constexpr uint32_t StickyFocus = 0x4000;
inline constexpr uint32_t GlobalFocus = 0x8000;
inline constexpr uint32_t AccuratePosition = 0x10000;
} // namespace audio_caps

// Bits of SoundBuffer::Status.
namespace audio_status {
inline constexpr uint32_t Playing = 0x1;
inline constexpr uint32_t Lost = 0x2;
inline constexpr uint32_t Looping = 0x4;
} // namespace audio_status

inline constexpr int32_t kVolumeSilent = -10000;
inline constexpr int32_t kVolumeFull = 0;
inline constexpr int32_t kPanLeft = -10000;
inline constexpr int32_t kPanRight = 10000;
inline constexpr uint32_t kFrequencyOriginal = 0; // the format's own rate
inline constexpr uint32_t kFrequencyMin = 100;
inline constexpr uint32_t kFrequencyMax = 100000;

enum class AudioResult : int {
    Ok = 0,
    NoDevice,        // no sound device, or the buffer's device is closed
    InvalidArgument, // bad format, size, offset or value
    OutOfMemory,
    BufferLost,      // the buffer must be restored first
    NotControllable, // the buffer lacks the control capability, or is primary
};

class SoundBuffer;

// Opens the device (the first user starts the back end). Every open is closed
// once. A machine without a sound device gets the unheard device, and the
// notice below once.
struct AudioDevice;
AudioDevice* AudioOpenDevice();
void AudioCloseDevice(AudioDevice* device);
// Whether a device can be opened: opens and closes it at once.
bool AudioProbe();

// A secondary buffer of `bytes` bytes (rounded down to whole frames, at least
// one frame) in a playable PCM format, or with audio_caps::Primary the
// primary buffer (format and bytes ignored). Buffers outlive the device; they
// fall silent while it is closed.
AudioResult AudioCreateBuffer(AudioDevice* device, const WaveFormat* format, uint32_t bytes, uint32_t caps,
                              SoundBuffer** out);

class SoundBuffer {
public:
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Up to two regions from offset on, wrapping at the end (bytes 0 with
    // `entire`: the whole buffer). The regions hold a copy of the bytes;
    // Unlock stores the first n1 and n2 bytes of them.
    AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                     uint32_t* size2, bool entire = false);
    AudioResult Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2);
    // Plays from the play cursor; a non-looping buffer stops at its end.
    AudioResult Play(bool looping);
    AudioResult Stop();
    uint32_t Status() const; // audio_status bits
    // The play cursor and the first byte that may be written (bytes).
    AudioResult GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    AudioResult SetCurrentPosition(uint32_t play);
    AudioResult SetVolume(int32_t volume);
    AudioResult SetPan(int32_t pan);
    // kFrequencyOriginal, or kFrequencyMin to kFrequencyMax.
    AudioResult SetFrequency(uint32_t frequency);
    int32_t Volume() const;
    int32_t Pan() const;
    uint32_t Frequency() const;
    AudioResult GetFormat(WaveFormat* format) const;
    // The primary buffer only: records the output format asked for.
    AudioResult SetFormat(const WaveFormat& format);
    AudioResult Restore();
    uint32_t Caps() const { return caps_; }
    uint32_t Size() const { return size_; }
    // Stops the buffer and frees it.
    void Release();

    // Tests: the buffer is lost, as when another program takes the device.
    void SimulateLoss();

private:
    friend struct Mixer;
    friend void AudioLoseAllBuffers();
    friend AudioResult AudioCreateBuffer(AudioDevice*, const WaveFormat*, uint32_t, uint32_t, SoundBuffer**);
    SoundBuffer() = default;
    ~SoundBuffer() = default;

    WaveFormat format_{};
    uint32_t caps_ = 0;
    uint32_t size_ = 0;
    std::vector<uint8_t> data_;    // read by the mixer under its lock
    std::vector<uint8_t> staging_; // handed out by Lock
    bool locked_ = false;
    // The fields below change under the mixer's lock.
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    uint64_t position_ = 0;    // frames, 32.32 fixed point
    uint32_t frequency_ = 0;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    int32_t gainLeft_ = 65536; // 16.16 fixed point
    int32_t gainRight_ = 65536;
};

// The player's windows gained (true) or lost (false) the focus: buffers
// without audio_caps::GlobalFocus are silent while it is lost.
void AudioSetAppFocus(bool focused);
bool AudioAppFocus();

// A source that the mixer renders after the buffers (the MIDI synthesizer),
// called on the output thread with the mixer's lock held: it adds `frames`
// interleaved stereo frames to the accumulator.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual void MixInto(int32_t* accumulator, uint32_t frames) = 0;
};
void AudioAddSource(AudioSource* source);
void AudioRemoveSource(AudioSource* source);
// The mixer's lock, for sources that change what they render: while it is
// held nothing is mixed. Never open or close a device while holding it.
std::unique_lock<std::mutex> AudioLockMixer();

// ---- headless use and test switches ----

// Forces the headless form (before the device opens; an open device keeps its
// form). Without it the form follows SDL's audio driver.
void AudioForceHeadless(bool headless);
// True while the device is open in the headless form.
bool AudioIsHeadless();
// No device, as on a machine without one: the device opens unheard while set
// (before it opens; an open device keeps its form).
void AudioSetNoDevice(bool none);
// True while the device is open in the unheard form.
bool AudioIsUnheard();
// What tells the user that there is no sound device, once: by default the
// line "No sound device: playing without sound." on the error output; a
// program installs its own (in its own words). Installing one lets it tell
// again. Answers the one installed before (null: the default).
using AudioNoDeviceNotice = void (*)();
AudioNoDeviceNotice AudioSetNoDeviceNotice(AudioNoDeviceNotice notice);
// Every existing buffer is lost.
void AudioLoseAllBuffers();
// Headless: mixes `ms` milliseconds of output (fractions of a frame carry
// over). Answers the frames mixed; 0 when no headless device is open.
uint32_t AudioAdvance(uint32_t ms);
// Headless: the output mixed since the last call, interleaved left/right.
std::vector<int16_t> AudioTakeOutput();

// Mixes `frames` frames of every playing buffer into `out` (interleaved
// stereo), moving their play cursors. The back ends call it; the benchmark
// calls it directly.
void AudioMix(int16_t* out, uint32_t frames);

} // namespace plat
