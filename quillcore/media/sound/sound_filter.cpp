/*
 * Delivers a filter's decoded PCM in the format the caller asks for. SetOutputFormat compares that
 * format with sourceFormat, which must be filled by then, and either lets Read go straight to
 * ReadRaw or sets up a converter, whole-number step and repeat, and a conversion buffer. Read then
 * alternates between filling the buffer through ReadRaw and converting it into the caller's
 * memory, until the request is met or the sound ends. The converters are instances of one
 * template, so depth, channels and rate change are decided once at selection and not for each
 * sample.
 */
#include "quillcore/media/sound/sound_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quillcore/core/streams/streams.h"

namespace {

// Reads one sample of a frame as an int of its own depth (8-bit unsigned,
// 16-bit signed).
template <int Bits> inline int32_t Load(const uint8_t* at) {
    if constexpr (Bits == 8) {
        return at[0];
    } else {
        // Copied as bytes because a 16-bit sample may lie at an odd address.
        int16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
}

// 8-bit sound is centred on 128 and 16-bit on 0, so the centre moves with the scale. Going up, 0,
// 128 and 255 become -32768, 0 and 32512; going down, -32768, 0 and 32767 become 0, 128 and 255.
template <int From, int To> inline int32_t Depth(int32_t sample) {
    if constexpr (From == To) return sample;
    else if constexpr (From == 8) return (sample - 128) * 256;
    else return static_cast<uint8_t>((sample >> 8) + 128);
}

template <int Bits> inline void Store(uint8_t* at, int32_t sample) {
    if constexpr (Bits == 8) {
        at[0] = static_cast<uint8_t>(sample);
    } else {
        int16_t value = static_cast<int16_t>(sample);
        std::memcpy(at, &value, 2);
    }
}

// Stereo to mono averages the channels; mono to stereo copies the sample.
template <int FromBits, int FromChannels, int ToBits, int ToChannels, bool RateChange>
uint32_t Convert(uint8_t* destination, const uint8_t* source, uint32_t frames, int32_t step, int32_t repeat,
                 uint32_t maxFrames) {
    constexpr int fromBlock = FromChannels * FromBits / 8;
    constexpr int toBlock = ToChannels * ToBits / 8;
    // Without a rate change both are the constant 1, and the step and repeat passed in are
    // ignored.
    const uint32_t advance = RateChange ? static_cast<uint32_t>(step) : 1;
    const uint32_t times = RateChange ? static_cast<uint32_t>(repeat) : 1;
    uint32_t written = 0;
    for (uint32_t i = 0; i < frames && written < maxFrames; i += advance) {
        const uint8_t* in = source + size_t(i) * fromBlock;
        int32_t left = Depth<FromBits, ToBits>(Load<FromBits>(in));
        int32_t right = FromChannels == 2 ? Depth<FromBits, ToBits>(Load<FromBits>(in + FromBits / 8)) : left;
        // Both loops test maxFrames, so a repeated frame can be cut short: with room for 3 frames
        // and a repeat of 2, the first source frame is written twice and the second once.
        for (uint32_t r = 0; r < times && written < maxFrames; ++r, ++written) {
            uint8_t* out = destination + size_t(written) * toBlock;
            if constexpr (ToChannels == 1) {
                // For a mono source right equals left, so the average gives the sample back. The
                // sum is made in 32 bits and cannot overflow.
                Store<ToBits>(out, (left + right) / 2);
            } else {
                Store<ToBits>(out, left);
                Store<ToBits>(out + ToBits / 8, right);
            }
        }
    }
    return written;
}

template <int FromBits, int FromChannels, int ToBits, int ToChannels>
SoundConverter Pick(bool rateChange) {
    return rateChange ? Convert<FromBits, FromChannels, ToBits, ToChannels, true>
                      : Convert<FromBits, FromChannels, ToBits, ToChannels, false>;
}

// Takes any depth but 8 as 16 and any channel count but 1 as 2, so the format must have passed
// Convertible first.
template <int FromBits, int FromChannels> SoundConverter PickTo(const plat::WaveFormat& to, bool rateChange) {
    if (to.bitsPerSample == 8)
        return to.channels == 1 ? Pick<FromBits, FromChannels, 8, 1>(rateChange)
                                : Pick<FromBits, FromChannels, 8, 2>(rateChange);
    return to.channels == 1 ? Pick<FromBits, FromChannels, 16, 1>(rateChange)
                            : Pick<FromBits, FromChannels, 16, 2>(rateChange);
}

// The test for a rate above 0 also protects SetOutputFormat, which divides one rate by the other
// after a converter is found.
bool Convertible(const plat::WaveFormat& format) {
    return (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           (format.channels == 1 || format.channels == 2) && format.samplesPerSec > 0;
}

uint32_t FrameBytes(const plat::WaveFormat& format) { return CSoundFilter::FrameBytes(format); }

} // namespace

uint32_t SoundBufferBytes(const plat::WaveFormat& format) {
    uint64_t block = FrameBytes(format);
    // Multiplied in 64 bits before the division. 44100 Hz, 16-bit stereo gives 4 * 44100 * 120 /
    // 100 = 211680 bytes; at 11024 Hz the result 52915 is cut to 52912, a multiple of the 4-byte
    // frame.
    uint64_t bytes = block * format.samplesPerSec * 120 / 100;
    if (block) bytes -= bytes % block; // whole frames: a circular buffer never wraps mid-frame
    // The cap is the largest 32-bit multiple of 4, so it still holds whole frames of 1, 2 or 4
    // bytes.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX - UINT32_MAX % 4));
}

SoundConverter FindSoundConverter(const plat::WaveFormat& from, const plat::WaveFormat& to, bool rateChange) {
    if (!Convertible(from) || !Convertible(to)) return nullptr;
    if (from.bitsPerSample == 8)
        return from.channels == 1 ? PickTo<8, 1>(to, rateChange) : PickTo<8, 2>(to, rateChange);
    return from.channels == 1 ? PickTo<16, 1>(to, rateChange) : PickTo<16, 2>(to, rateChange);
}

// The fields' initialisers run before the body, so the assignment's FreeOwned finds a null buffer
// and not stray memory.
CSoundFilter::CSoundFilter(const CSoundFilter& other) { *this = other; }

CSoundFilter& CSoundFilter::operator=(const CSoundFilter& other) {
    // Without this test, self-assignment would free the buffer it is about to copy from.
    if (this == &other) return *this;
    FreeOwned();
    outputFormat = other.outputFormat;
    sourceFormat = other.sourceFormat;
    converting = other.converting;
    ratio = other.ratio;
    converter = other.converter;
    step = other.step;
    repeat = other.repeat;
    // Only the size is taken over, not the contents: Read refills the buffer before each
    // conversion, so nothing in it outlasts a call.
    if (other.conversionBuffer) {
        conversionBuffer = new (std::nothrow) uint8_t[other.conversionBytes];
        conversionBytes = conversionBuffer ? other.conversionBytes : 0;
        if (!conversionBuffer) converting = 0;
    }
    return *this;
}

void CSoundFilter::FreeOwned() {
    delete[] conversionBuffer;
    conversionBuffer = nullptr;
    conversionBytes = 0;
}

uint32_t CSoundFilter::SetOutputFormat(const plat::WaveFormat* format) {
    FreeOwned();
    if (!format) return SOUND_FILTER_ERROR;
    outputFormat = *format;
    // Back to the unconverted state first, so that equal formats, or a pair without a converter,
    // leave converting at 0.
    converting = 0;
    ratio = 1.0f;
    converter = nullptr;
    step = 1;
    repeat = 1;
    if (format->channels == sourceFormat.channels && format->samplesPerSec == sourceFormat.samplesPerSec &&
        format->bitsPerSample == sourceFormat.bitsPerSample)
        return 0;
    bool rateChange = format->samplesPerSec != sourceFormat.samplesPerSec;
    converter = FindSoundConverter(sourceFormat, *format, rateChange);
    if (!converter) return SOUND_FILTER_ERROR;
    // Whole-number division drops any remainder: 22050 to 44100 Hz gives repeat 2, 44100 to 11025
    // Hz gives step 4, and 44100 to 32000 Hz gives step 1. The other of the two stays 1.
    if (format->samplesPerSec > sourceFormat.samplesPerSec)
        repeat = static_cast<int32_t>(format->samplesPerSec / sourceFormat.samplesPerSec);
    else if (format->samplesPerSec < sourceFormat.samplesPerSec)
        step = static_cast<int32_t>(sourceFormat.samplesPerSec / format->samplesPerSec);
    uint32_t sourceBytes = SoundBufferBytes(sourceFormat);
    ratio = static_cast<float>(SoundBufferBytes(*format)) / static_cast<float>(sourceBytes);
    conversionBuffer = new (std::nothrow) uint8_t[sourceBytes];
    if (!conversionBuffer) {
        converter = nullptr;
        return SOUND_FILTER_ERROR;
    }
    conversionBytes = sourceBytes;
    converting = 1;
    return 0;
}

uint32_t CSoundFilter::Read(void* destination, uint32_t bytes, uint32_t* read) {
    if (read) *read = 0;
    if (!converting) return ReadRaw(destination, bytes, read);
    if (!destination || !read || !converter) return SOUND_FILTER_ERROR;
    // The source needed for the frames asked is derived from the whole
    // step and repeat, so the conversion never writes past the request.
    const uint32_t outBlock = FrameBytes(outputFormat);
    const uint32_t inBlock = FrameBytes(sourceFormat);
    // Rounded down to a multiple of step, so each refill starts on a frame that is to be taken and
    // the spacing holds across chunks; at least one step, so the loop moves on.
    const uint32_t chunkFrames = std::max<uint32_t>(conversionBytes / inBlock / step * step, step);
    uint32_t wanted = bytes / outBlock;
    uint32_t written = 0;
    auto* out = static_cast<uint8_t*>(destination);
    while (written < wanted) {
        // Source frames for the output still missing, with the division by repeat rounded up. With
        // repeat 2, 5 missing frames need 3 source frames, and the converter drops the surplus
        // sixth; with step 2, 1000 missing frames need 2000.
        uint64_t need = (uint64_t(wanted - written) + repeat - 1) / repeat * step;
        uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(need, chunkFrames));
        uint32_t got = 0;
        uint32_t result = ReadRaw(conversionBuffer, frames * inBlock, &got);
        // The count stays 0 on an error, even when earlier rounds have already written to the
        // destination.
        if (result != 0) return result;
        // Limits the reported count to what was asked for, and drops a partial frame at the end.
        uint32_t gotFrames = std::min(got, frames * inBlock) / inBlock;
        if (gotFrames == 0) break;
        written += converter(out + size_t(written) * outBlock, conversionBuffer, gotFrames, step, repeat,
                             wanted - written);
        if (gotFrames < frames) break; // the end of the sound
    }
    *read = written * outBlock;
    return 0;
}

// --- exported forms ---

void CSoundFilter_Construct(CSoundFilter* self) { ::new (self) CSoundFilter(); }
// Frees the buffer and does not run the virtual destructor. FreeOwned leaves the pointer null, so
// a destructor that runs later has nothing left to free.
void CSoundFilter_Destruct(CSoundFilter* self) { self->FreeOwned(); }
void CSoundFilter_CopyConstruct(CSoundFilter* self, const CSoundFilter* other) { ::new (self) CSoundFilter(*other); }
CSoundFilter* CSoundFilter_Assign(CSoundFilter* self, const CSoundFilter* other) {
    *self = *other;
    return self;
}
uint32_t CSoundFilter_Read(CSoundFilter* self, void* destination, uint32_t bytes, uint32_t* read) {
    return self->Read(destination, bytes, read);
}
uint32_t CSoundFilter_SetOutputFormat(CSoundFilter* self, const plat::WaveFormat* format) {
    // The qualified call skips virtual dispatch, so a module's override can use it to reach the
    // base work without calling itself again.
    return self->CSoundFilter::SetOutputFormat(format);
}
// Points into the filter itself: a change made through it leaves converter, step and repeat as
// they were until SetOutputFormat runs.
plat::WaveFormat* CSoundFilter_GetOutputFormat(CSoundFilter* self) { return &self->outputFormat; }
plat::WaveFormat* CSoundFilter_GetSourceFormat(CSoundFilter* self) { return &self->sourceFormat; }
