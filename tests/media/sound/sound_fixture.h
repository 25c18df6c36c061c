// A sound system on the headless device with manual timer events, and a
// sound filter that generates its samples: "TONE", rate, channels, bits and
// frame count in the stream; every sample is kToneValue (16 bits) or
// 128 + kToneValue / 256 (8 bits). Its reads can be held on a latch.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include "platform/sound/audio.h"
#include "platform/sound/timer_events.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_exports.h"
#include "quillcore/media/sound/sound_filter.h"
#include "quillrun/app/writers/media_writer.h"

namespace quilltest {

constexpr int16_t kToneValue = 1000;

// Holds the filter's next read until released.
struct ReadLatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool entered = false;
    bool released = false;

    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed) return;
        armed = false;
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

inline ReadLatch*& ToneLatch() {
    static ReadLatch* latch = nullptr;
    return latch;
}

class ToneFilter : public CSoundFilter {
public:
    uint32_t Open(CInputFile* input) override {
        uint8_t header[16];
        if (input->Read(header, 16) != 0 || std::memcmp(header, "TONE", 4) != 0) return SOUND_FILTER_ERROR;
        uint32_t rate, frames;
        uint16_t channels, bits;
        std::memcpy(&rate, header + 4, 4);
        std::memcpy(&channels, header + 8, 2);
        std::memcpy(&bits, header + 10, 2);
        std::memcpy(&frames, header + 12, 4);
        sourceFormat = plat::MakePcmFormat(rate, channels, bits);
        sourceBytes = frames * sourceFormat.blockAlign;
        return 0;
    }
    uint32_t GetSize() override { return OutputBytesFor(sourceBytes); }
    uint32_t Seek(uint32_t bytes) override {
        position = std::min(SourceBytesFor(bytes), sourceBytes);
        return 0;
    }
    uint32_t ReadRaw(void* destination, uint32_t bytes, uint32_t* read) override {
        if (ToneLatch()) ToneLatch()->Pass();
        uint32_t n = std::min(bytes, sourceBytes - position);
        n -= n % sourceFormat.blockAlign;
        auto* out = static_cast<uint8_t*>(destination);
        if (sourceFormat.bitsPerSample == 8) {
            std::memset(out, 128 + kToneValue / 256, n);
        } else {
            for (uint32_t i = 0; i < n; i += 2) std::memcpy(out + i, &kToneValue, 2);
        }
        position += n;
        *read = n;
        return 0;
    }

    uint32_t sourceBytes = 0;
    uint32_t position = 0;
};

inline void* CreateTone(uint32_t) { return static_cast<CSoundFilter*>(new (std::nothrow) ToneFilter); }
inline int32_t CanReadTone(CInputFile* input) {
    uint8_t magic[4];
    return input->Read(magic, 4) == 0 && std::memcmp(magic, "TONE", 4) == 0;
}

// Puts the tone filter first in a loaded manager's list.
inline void AddToneFilter(CSoundFilterMgr* manager) {
    auto* entry = new FilterModuleEntry;
    entry->createFilter = CreateTone;
    entry->canReadFile = CanReadTone;
    entry->filterId = MakeFilterId('T', 'O', 'N', 'E');
    ASSERT_TRUE(PtrArray_InsertAt(&manager->list->entries, 0, reinterpret_cast<intptr_t>(entry), 1));
}

// A stream holding a tone header (owned by whoever loads it).
inline CInputFile* ToneStream(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames) {
    auto* stream = new CInputMemFile;
    stream->Allocate(16);
    std::memcpy(stream->block, "TONE", 4);
    std::memcpy(stream->block + 4, &rate, 4);
    std::memcpy(stream->block + 8, &channels, 2);
    std::memcpy(stream->block + 10, &bits, 2);
    std::memcpy(stream->block + 12, &frames, 4);
    return stream;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::AudioForceHeadless(true);
        plat::AudioSetAppFocus(true); // window tests before may have left the player inactive
        InstallSoundServices();
        filters = CreateSoundFilterMgr();
        ASSERT_NE(filters, nullptr);
        filters->LoadSoundFilters(filterFolder.c_str(), 0);
        AddToneFilter(filters);
        api = GetSoundAPI();
        ASSERT_NE(api, nullptr);
        manager = SoundAPI_CreateManager(nullptr);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->Activate(nullptr), 1);
        plat::AudioTakeOutput();
    }
    void TearDown() override {
        if (manager) manager->ReleaseObject();
        if (filters) {
            filters->FreeFilters();
            filters->ReleaseObject();
        }
        EXPECT_EQ(GetSoundAPI(), nullptr);
        plat::AudioForceHeadless(false);
    }

    CSound* Load(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames, uint32_t flags = SOUND_LOAD_STREAM) {
        return manager->LoadSound(ToneStream(rate, channels, bits, frames), 1, flags);
    }
    CDSSound* DS(CSound* sound) { return static_cast<CDSSound*>(sound); }

    // Moves the device and the timer on by `ms` in steps of one period.
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kSoundTimerPeriodMs) {
            plat::AudioAdvance(kSoundTimerPeriodMs);
            timers.Fire();
        }
    }
    // Output frames that were not silent.
    static size_t AudibleFrames(const std::vector<int16_t>& out) {
        size_t n = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2) n += out[i] != 0 || out[i + 1] != 0;
        return n;
    }

    plat::ManualTimerEvents timers;
    std::u16string filterFolder; // where the sound filter modules are loaded from
    CSoundFilterMgr* filters = nullptr;
    CSoundAPI* api = nullptr;
    CSoundManager* manager = nullptr;
};

} // namespace quilltest
