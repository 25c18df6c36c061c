// The sound-filter interface shared by the library and the sound-filter
// modules (.sft).
//
// A module's CreateFilter makes one CSoundFilter-derived instance per sound.
// The library calls instances only through the virtual operations below, by
// name; they are declared in their fixed slot order and never reordered.
//
// The base keeps the decoded (source) format that Open fills and the output
// format Read delivers, and converts 8- and 16-bit, mono and stereo PCM
// between the two, changing the rate by whole steps: every step-th source
// frame is taken and written repeat times. The base operations live in the
// library; a module reaches them through the library's export list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sound/audio.h"

class CInputFile;

// Converts n source frames into the destination, taking every step-th frame
// and writing it repeat times, never more than maxFrames output frames;
// answers the output frames written.
using SoundConverter = uint32_t (*)(uint8_t* destination, const uint8_t* source, uint32_t frames, int32_t step,
                                    int32_t repeat, uint32_t maxFrames);

// Results of instance operations besides 0 (success).
constexpr uint32_t SOUND_FILTER_ERROR = 1;

class CSoundFilter {
public:
    CSoundFilter() = default;
    // Copies the formats and the conversion state; the copy gets a
    // conversion buffer of its own.
    CSoundFilter(const CSoundFilter& other);
    CSoundFilter& operator=(const CSoundFilter& other);

    // --- virtual operations, in slot order (1 to 7 are the module's) ---
    virtual ~CSoundFilter() { FreeOwned(); }                          // 0
    virtual void Release() { delete this; }                           // 1
    // Reads the header and fills the source format; 0 on success.
    virtual uint32_t Open(CInputFile*) { return SOUND_FILTER_ERROR; } // 2
    // Ends the use of the stream (before Release).
    virtual void Close() {}                                           // 3
    // Bytes of decoded sound in the output format.
    virtual uint32_t GetSize() { return 0; }                          // 4
    virtual void Reserved5() {}                                       // 5: no caller
    // Moves to a byte position of the decoded sound (output format).
    virtual uint32_t Seek(uint32_t) { return SOUND_FILTER_ERROR; }    // 6
    // Decodes the next bytes in the source format; 0 on success (fewer bytes
    // than asked at the end of the sound).
    virtual uint32_t ReadRaw(void*, uint32_t, uint32_t* read) {       // 7
        if (read) *read = 0;
        return SOUND_FILTER_ERROR;
    }
    // Sets the format Read delivers and chooses the conversion; 0, or
    // SOUND_FILTER_ERROR for formats it cannot convert or out of memory.
    virtual uint32_t SetOutputFormat(const plat::WaveFormat* format); // 8

    // --- base operations (exported by the library) ---

    // Reads `bytes` bytes (whole output frames) in the output format,
    // converting when the formats differ; never writes more than asked.
    uint32_t Read(void* destination, uint32_t bytes, uint32_t* read);
    // Frees the conversion buffer (the destructor's work).
    void FreeOwned();

    // Output bytes for a number of source bytes and back, by the conversion
    // in force (whole frames); what a module's GetSize and Seek use.
    uint32_t OutputBytesFor(uint32_t sourceBytes) const {
        uint64_t inBlock = FrameBytes(sourceFormat), outBlock = FrameBytes(outputFormat);
        if (!converting || !inBlock || !outBlock) return sourceBytes;
        uint64_t frames = (sourceBytes / inBlock + step - 1) / step * repeat;
        return static_cast<uint32_t>(frames * outBlock > UINT32_MAX ? UINT32_MAX : frames * outBlock);
    }
    uint32_t SourceBytesFor(uint32_t outputBytes) const {
        uint64_t inBlock = FrameBytes(sourceFormat), outBlock = FrameBytes(outputFormat);
        if (!converting || !inBlock || !outBlock) return outputBytes;
        uint64_t frames = outputBytes / outBlock / repeat * step;
        return static_cast<uint32_t>(frames * inBlock > UINT32_MAX ? UINT32_MAX : frames * inBlock);
    }
    // Bytes of one frame of a format.
    static uint32_t FrameBytes(const plat::WaveFormat& format) {
        return format.channels * (format.bitsPerSample / 8u);
    }

    // --- fields ---
    plat::WaveFormat outputFormat{};
    plat::WaveFormat sourceFormat{};
    int32_t converting = 0;
    float ratio = 1.0f;                    // output bytes per source byte
    uint8_t* conversionBuffer = nullptr;   // 1.2 s of source, owned
    SoundConverter converter = nullptr;
    int32_t step = 1;                      // source frames per output frame (down)
    int32_t repeat = 1;                    // output frames per source frame (up)
    uint32_t conversionBytes = 0;          // size of the conversion buffer
};

// Bytes of 1.2 s of sound in a format, in whole frames.
uint32_t SoundBufferBytes(const plat::WaveFormat& format);

// The converter between two PCM formats (8 or 16 bits, 1 or 2 channels),
// with or without a rate change; null for any other pair.
SoundConverter FindSoundConverter(const plat::WaveFormat& from, const plat::WaveFormat& to, bool rateChange);

// --- exported forms (the object first) ---
void CSoundFilter_Construct(CSoundFilter* self);
void CSoundFilter_Destruct(CSoundFilter* self);
void CSoundFilter_CopyConstruct(CSoundFilter* self, const CSoundFilter* other);
CSoundFilter* CSoundFilter_Assign(CSoundFilter* self, const CSoundFilter* other);
uint32_t CSoundFilter_Read(CSoundFilter* self, void* destination, uint32_t bytes, uint32_t* read);
uint32_t CSoundFilter_SetOutputFormat(CSoundFilter* self, const plat::WaveFormat* format);
plat::WaveFormat* CSoundFilter_GetOutputFormat(CSoundFilter* self);
plat::WaveFormat* CSoundFilter_GetSourceFormat(CSoundFilter* self);
