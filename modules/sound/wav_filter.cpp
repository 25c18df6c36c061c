// The WAV sound filter: PCM samples of 8 or 16 bits, one or two channels, rates
// up to 384 kHz, in a RIFF file. Chunks are bounded by the stream; odd chunks are
// padded to even sizes. Other format tags open (the caller refuses them).
#include <cstring>
#include <new>

#include "modules/filters/module_export.h"
#include "quillcore/media/sound/sound_filter.h"

#ifndef WAV_FILTER_ID
#define WAV_FILTER_ID "WAV "
#endif
#ifndef WAV_FILTER_PRIORITY
#define WAV_FILTER_PRIORITY FILTER_DEFAULT_PRIORITY
#endif
#ifndef WAV_FILTER_NAME
#define WAV_FILTER_NAME u"WAV sound"
#endif

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The RIFF header at the stream's position: "RIFF", size, "WAVE".
bool ReadHeader(CInputFile* input) {
    uint8_t header[12];
    return input->Read(header, 12) == 0 && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "WAVE", 4) == 0;
}

// The highest rate of recorded sound: buffers hold 1.2 s of a sound at its own
// rate, so a rate from a damaged header must not size them.
constexpr uint32_t kMaxRate = 384000;

// 8 or 16 bits, one or two channels, a rate up to kMaxRate, frames as wide as
// they say.
bool Playable(const plat::WaveFormat& format) {
    return (format.channels == 1 || format.channels == 2) &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.samplesPerSec > 0 &&
           format.samplesPerSec <= kMaxRate && format.blockAlign == CSoundFilter::FrameBytes(format);
}

class WavFilter : public CSoundFilter {
public:
    void Release() override { delete this; }

    uint32_t Open(CInputFile* stream) override {
        input = nullptr;
        uint32_t start = stream->GetPosition();
        uint32_t end = stream->GetSize();
        if (end < start || !ReadHeader(stream)) return SOUND_FILTER_ERROR;
        bool haveFormat = false;
        uint32_t at = start + 12;
        while (end - at >= 8) {
            uint8_t chunk[8];
            if (stream->Seek(static_cast<int32_t>(at), SEEK_FROM_BEGIN) != at || stream->Read(chunk, 8) != 0)
                return SOUND_FILTER_ERROR;
            uint32_t size = Le32(chunk + 4);
            uint32_t body = at + 8;
            uint32_t room = end - body;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                uint8_t format[16];
                if (size < 16 || size > room || stream->Read(format, 16) != 0) return SOUND_FILTER_ERROR;
                sourceFormat = plat::WaveFormat{};
                sourceFormat.formatTag = Le16(format);
                sourceFormat.channels = Le16(format + 2);
                sourceFormat.samplesPerSec = Le32(format + 4);
                sourceFormat.avgBytesPerSec = Le32(format + 8);
                sourceFormat.blockAlign = Le16(format + 12);
                sourceFormat.bitsPerSample = Le16(format + 14);
                if (sourceFormat.formatTag == plat::kWaveFormatPcm && !Playable(sourceFormat))
                    return SOUND_FILTER_ERROR;
                haveFormat = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (!haveFormat) return SOUND_FILTER_ERROR;
                // A data chunk longer than the stream is cut to it (files
                // written while recording carry a size never filled in).
                dataSize = size < room ? size : room;
                if (sourceFormat.blockAlign) dataSize -= dataSize % sourceFormat.blockAlign;
                dataStart = body;
                input = stream;
                position = 0;
                stream->Seek(static_cast<int32_t>(dataStart), SEEK_FROM_BEGIN);
                return 0;
            } else if (size > room) {
                return SOUND_FILTER_ERROR;
            }
            uint64_t next = uint64_t(body) + size + (size & 1);
            if (next > end) break;
            at = static_cast<uint32_t>(next);
        }
        return SOUND_FILTER_ERROR;
    }

    void Close() override { input = nullptr; }

    uint32_t GetSize() override { return OutputBytesFor(dataSize); }

    uint32_t Seek(uint32_t outputBytes) override {
        if (!input) return SOUND_FILTER_ERROR;
        uint32_t source = SourceBytesFor(outputBytes);
        position = source < dataSize ? source : dataSize;
        input->Seek(static_cast<int32_t>(dataStart + position), SEEK_FROM_BEGIN);
        return 0;
    }

    uint32_t ReadRaw(void* destination, uint32_t bytes, uint32_t* read) override {
        if (read) *read = 0;
        if (!input || !destination || !read) return SOUND_FILTER_ERROR;
        uint32_t left = dataSize - position;
        uint32_t n = bytes < left ? bytes : left;
        uint32_t got = 0;
        if (n && input->ReadCount(destination, n, &got) != 0 && got == 0) return SOUND_FILTER_ERROR;
        position += got;
        *read = got;
        return 0;
    }

private:
    CInputFile* input = nullptr;
    uint32_t dataStart = 0;
    uint32_t dataSize = 0;
    uint32_t position = 0; // source bytes of the data read
};

#ifdef WAV_TEST_OPEN_FAILS
// A module that says it reads every WAV file but fails to open any.
class FailingFilter : public WavFilter {
public:
    uint32_t Open(CInputFile*) override { return SOUND_FILTER_ERROR; }
};
using Filter = FailingFilter;
#else
using Filter = WavFilter;
#endif

const char16_t* const kExtensions[] = {u"wav", nullptr};

} // namespace

QUILL_MODULE_EXPORT void* CreateFilter(uint32_t) { return static_cast<CSoundFilter*>(new (std::nothrow) Filter); }
QUILL_MODULE_EXPORT uint32_t GetFilterID() {
    const char* id = WAV_FILTER_ID;
    return MakeFilterId(id[0], id[1], id[2], id[3]);
}
QUILL_MODULE_EXPORT const char16_t* GetFilterNameW() { return WAV_FILTER_NAME; }
QUILL_MODULE_EXPORT const char16_t* const* GetFilterExtsW() { return kExtensions; }
QUILL_MODULE_EXPORT uint32_t GetPriority() { return WAV_FILTER_PRIORITY; }
QUILL_MODULE_EXPORT int32_t CanReadFile(CInputFile* input) { return input && ReadHeader(input) ? 1 : 0; }
