// The sound API's lifetime, the managers, the busy flag and the timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "platform/base/time.h"
#include "tests/media/sound/sound_fixture.h"

namespace quilltest {
namespace {

TEST(SoundApiLifetime, CreatedByTheFirstLoadReleasedByTheLastFree) {
    InstallSoundServices();
    CSoundFilterMgr* first = CreateSoundFilterMgr();
    CSoundFilterMgr* second = CreateSoundFilterMgr();
    EXPECT_EQ(GetSoundAPI(), nullptr);
    EXPECT_EQ(SoundAPI_CreateManager(nullptr), nullptr);
    first->LoadSoundFilters(u"", 0);
    CSoundAPI* api = GetSoundAPI();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->filterManager, first);
    second->LoadSoundFilters(u"", 0);
    EXPECT_EQ(GetSoundAPI(), api);
    first->FreeFilters();
    EXPECT_EQ(GetSoundAPI(), api);
    second->FreeFilters();
    EXPECT_EQ(GetSoundAPI(), nullptr);
    first->ReleaseObject();
    second->ReleaseObject();
}

TEST_F(SoundTest, ManagerWithoutWindowGetsTheHiddenWindow) {
    auto* ds = static_cast<CDSSoundAPI*>(api);
    ASSERT_NE(ds->hiddenWindow, nullptr);
    plat::Rect screen;
    ASSERT_EQ(GetVirtualScreenRect(&screen), 1);
    plat::Rect expected{screen.left - 50, screen.top - 50, screen.left - 40, screen.top - 40};
    EXPECT_EQ(ds->hiddenWindow->rect.left, expected.left);
    EXPECT_EQ(ds->hiddenWindow->rect.top, expected.top);
    EXPECT_EQ(ds->hiddenWindow->rect.Width(), 10);
    EXPECT_EQ(ds->hiddenWindow->rect.Height(), 10);
    EXPECT_EQ(CSoundManager_GetFilterManager(manager), filters);
    // The last manager takes the hidden window with it.
    manager->ReleaseObject();
    manager = nullptr;
    EXPECT_EQ(ds->hiddenWindow, nullptr);
    EXPECT_EQ(ds->activeManagers, 0);
    EXPECT_EQ(ds->device, nullptr);
}

TEST_F(SoundTest, SoundListAndStopping) {
    CSound* a = Load(22050, 1, 16, 22050);
    CSound* b = Load(22050, 1, 16, 100, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CSoundManager_SoundCount(manager), 2);
    EXPECT_EQ(CSoundManager_HasSounds(manager), 1);
    int32_t cursor = CSoundManager_FirstSound(manager);
    EXPECT_EQ(CSoundManager_NextSound(manager, &cursor), a);
    EXPECT_EQ(CSoundManager_NextSound(manager, &cursor), b);
    EXPECT_EQ(CSoundManager_NextSound(manager, &cursor), nullptr);

    manager->StartAll();
    EXPECT_TRUE(api->TimerRunning()); // a streams
    EXPECT_EQ(api->IsAnyPlaying(), 1);
    manager->PauseAll();
    EXPECT_EQ(a->paused + b->paused, 2);
    manager->ResumeAll();
    EXPECT_EQ(a->IsPlaying() + b->IsPlaying(), 2);
    manager->StopSounds(0);
    EXPECT_NE(DS(a)->buffer, nullptr); // kept
    EXPECT_FALSE(api->TimerRunning()); // each stop stops the timer once nothing plays
    // A streaming sound that ended by itself leaves the timer running.
    CSound* shortOne = Load(22050, 1, 16, 100);
    ASSERT_EQ(shortOne->Play(), 1);
    Run(200);
    EXPECT_EQ(shortOne->IsPlaying(), 0);
    EXPECT_TRUE(api->TimerRunning());
    manager->StopTimerIfIdle();
    EXPECT_FALSE(api->TimerRunning());
    shortOne->Release();
    ASSERT_EQ(a->Play(), 1);
    manager->StopSounds(1);
    EXPECT_EQ(DS(a)->buffer, nullptr);
    EXPECT_FALSE(api->TimerRunning());
    b->Release();
    EXPECT_EQ(CSoundManager_SoundCount(manager), 1);
    // A timer that cannot start makes the streaming play fail.
    timers.SetRefuse(true);
    EXPECT_EQ(a->Play(), 0);
    EXPECT_EQ(a->IsPlaying(), 0);
}

TEST_F(SoundTest, UnreadableOrNotPcmIsRefused) {
    auto* stream = new CInputMemFile;
    ASSERT_EQ(stream->Allocate(16), 0u);
    std::memset(stream->block, 0, 16);  // zeros: no filter reads them (the block comes uncleared)
    EXPECT_EQ(manager->LoadSound(stream, 0, 0), nullptr);
    delete stream;
    CSound sound(manager);
    plat::WaveFormat other = plat::MakePcmFormat(22050, 1, 16);
    other.formatTag = 3;
    EXPECT_EQ(sound.SetFormat(&other, 100, 0), SOUND_LOAD_UNREADABLE);
    EXPECT_EQ(CSoundManager_SoundCount(manager), 0);
    // A stream a filter opens but whose format is not PCM: the refused load
    // leaves no filter over the stream, which stays the caller's.
    struct NotPcm : ToneFilter {
        uint32_t Open(CInputFile* input) override {
            const uint32_t result = ToneFilter::Open(input);
            sourceFormat.formatTag = 3;
            return result;
        }
    };
    auto* entry = new FilterModuleEntry;
    entry->createFilter = [](uint32_t) -> void* { return static_cast<CSoundFilter*>(new (std::nothrow) NotPcm); };
    entry->canReadFile = CanReadTone;
    ASSERT_TRUE(PtrArray_InsertAt(&filters->list->entries, 0, reinterpret_cast<intptr_t>(entry), 1));
    CInputFile* kept = ToneStream(22050, 1, 16, 100);
    EXPECT_EQ(sound.Load(kept, 1, 0), SOUND_LOAD_UNREADABLE);
    EXPECT_EQ(sound.filter, nullptr);
    EXPECT_EQ(sound.input, nullptr);
    kept->Delete();
}

// A machine without a sound device plays its sounds unheard, as the clock
// goes: a static sample and a streaming one end when they would with sound
// (the timer is fired by hand, as tests do), and "ended" is seen.
void QuietNotice() {}
TEST(SoundNoDevice, SamplesPlayUnheardAndEndInTime) {
    plat::ManualTimerEvents timers;
    plat::FakeClock clock(1000);
    plat::ScopedClock useClock(&clock);
    const plat::AudioNoDeviceNotice before = plat::AudioSetNoDeviceNotice(&QuietNotice);
    plat::AudioSetNoDevice(true);
    InstallSoundServices();
    CSoundFilterMgr* filters = CreateSoundFilterMgr();
    filters->LoadSoundFilters(u"", 0);
    AddToneFilter(filters);
    CSoundManager* manager = SoundAPI_CreateManager(nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Activate(nullptr), 1);
    CSound* brief = manager->LoadSound(ToneStream(22050, 1, 16, 2205), 1, 0);  // 0.1 s
    CSound* streamed = manager->LoadSound(ToneStream(22050, 1, 16, 11025), 1, SOUND_LOAD_STREAM);  // 0.5 s
    ASSERT_TRUE(brief && streamed);
    ASSERT_EQ(brief->isStatic, 1);
    ASSERT_EQ(brief->Play(), 1);
    ASSERT_EQ(streamed->Play(), 1);
    auto run = [&](uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kSoundTimerPeriodMs) {
            clock.Advance(kSoundTimerPeriodMs);
            timers.Fire();
        }
    };
    run(50);
    EXPECT_EQ(brief->IsPlaying(), 1);
    EXPECT_NEAR(brief->GetPositionMs(), 50.0, 2.0);
    run(100);
    EXPECT_EQ(brief->IsPlaying(), 0);
    EXPECT_EQ(brief->Ended(), 1);
    EXPECT_EQ(streamed->IsPlaying(), 1);
    EXPECT_NEAR(streamed->GetPositionMs(), 150.0, 2.0);
    run(400);
    EXPECT_EQ(streamed->IsPlaying(), 0);
    EXPECT_EQ(streamed->Ended(), 1);
    manager->ReleaseObject();
    filters->FreeFilters();
    filters->ReleaseObject();
    plat::AudioSetNoDevice(false);
    plat::AudioSetNoDeviceNotice(before);
}

TEST_F(SoundTest, LoadSoundWaitsForARunningTick) {
    CSound* playing = Load(22050, 1, 16, 22050 * 10);
    ASSERT_EQ(playing->Play(), 1);
    plat::AudioAdvance(100);
    ReadLatch latch;
    latch.armed = true;
    ToneLatch() = &latch;
    std::thread tick([this] { timers.Fire(); });
    ASSERT_TRUE(latch.WaitEntered()); // the tick holds the busy flag inside Update

    plat::FakeClock clock;
    plat::ScopedClock useClock(&clock);
    std::promise<CSound*> loaded;
    std::thread loader([&] { loaded.set_value(Load(22050, 1, 16, 100, 0)); });
    // The loader waits for the busy flag: it sleeps between attempts.
    for (int i = 0; i < 2000 && clock.Sleeps().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(clock.Sleeps().empty());
    EXPECT_EQ(clock.Sleeps().front(), kBusyWaitMs);
    EXPECT_EQ(CSoundManager_SoundCount(manager), 1);
    latch.Release();
    tick.join();
    loader.join();
    ToneLatch() = nullptr;
    EXPECT_NE(loaded.get_future().get(), nullptr);
    EXPECT_EQ(CSoundManager_SoundCount(manager), 2);
}

// A stream that counts the deletions of its kind.
struct CountedStream : CInputMemFile {
    static inline int deleted = 0;
    ~CountedStream() override { ++deleted; }
};
CInputFile* CountedToneStream(uint32_t frames) {
    CInputFile* tone = ToneStream(22050, 1, 16, frames);
    auto* stream = new CountedStream;
    stream->Allocate(16);
    std::memcpy(stream->block, static_cast<CInputMemFile*>(tone)->block, 16);
    tone->Delete();
    return stream;
}

// What a tick reads of a sound (its filter, kind, buffer size and loops)
// changes under the busy flag: each change waits for a tick that holds it,
// and is made once the tick has let go.
TEST_F(SoundTest, ChangesATickReadsWaitForTheTick) {
    CSound* streaming = Load(22050, 1, 16, 22050 * 30);
    CSound* reloaded = Load(22050, 1, 16, 22050 * 30);
    CSound* short_ = Load(22050, 1, 16, 2205, 0);
    CSound* removed = Load(22050, 1, 16, 2205, 0);
    ASSERT_TRUE(streaming && reloaded && short_ && removed);
    ASSERT_EQ(short_->isStatic, 1);
    ASSERT_EQ(streaming->Play(), 1);
    ASSERT_EQ(reloaded->Play(), 1);
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the loop count of a streaming sound", [&] { streaming->SetLoopCount(1, 3); },
         [&] { EXPECT_EQ(streaming->loopsLeft, 3); }},
        {"a static sound set to loop endlessly", [&] { short_->SetLoopCount(1, 0); },
         [&] { EXPECT_EQ(short_->isStatic, 0); }},
        {"the format set through the export", [&] {
             plat::WaveFormat format = plat::MakePcmFormat(11025, 1, 8);
             CSound_SetFormat(short_, &format, 100, 0);
         },
         [&] { EXPECT_EQ(short_->bufferSize, 13230u); }},
        {"a sound taken out of its manager's list through the export",
         [&] { CSoundManager_RemoveSound(manager, removed); },
         [&] { EXPECT_EQ(CSoundManager_SoundCount(manager), 3); }},
        {"a playing sound loaded again", [&] { reloaded->Load(ToneStream(22050, 2, 16, 22050), 1, SOUND_LOAD_STREAM); },
         [&] { EXPECT_EQ(reloaded->filter->outputFormat.channels, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::AudioAdvance(100);
        ReadLatch latch;
        latch.armed = true;
        ToneLatch() = &latch;
        std::thread tick([this] { timers.Fire(); });
        ASSERT_TRUE(latch.WaitEntered()); // the tick holds the busy flag inside a refill
        {
            plat::FakeClock clock;
            plat::ScopedClock useClock(&clock);
            std::atomic<bool> done{false};
            std::thread changer([&] {
                c.change();
                done = true;
            });
            // The change sleeps between attempts at the busy flag.
            for (int i = 0; i < 2000 && clock.Sleeps().empty() && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_FALSE(done) << "changed while the tick read";
            latch.Release();
            tick.join();
            changer.join();
            EXPECT_FALSE(clock.Sleeps().empty());
        }
        ToneLatch() = nullptr;
        c.check();
    }
    removed->Release();
    EXPECT_EQ(reloaded->IsPlaying(), 0); // a sound loaded again stops
    // Loading again frees the stream the sound owned, not the one it keeps.
    CountedStream::deleted = 0;
    CSound* owner = manager->LoadSound(CountedToneStream(100), 1, 0);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->Load(CountedToneStream(200), 1, 0), SOUND_LOAD_OK);
    EXPECT_EQ(CountedStream::deleted, 1);
    owner->input->Seek(0, SEEK_FROM_BEGIN); // the same stream again: kept
    EXPECT_EQ(owner->Load(owner->input, 1, 0), SOUND_LOAD_OK);
    EXPECT_EQ(CountedStream::deleted, 1);
    owner->Release();
    EXPECT_EQ(CountedStream::deleted, 2);
}

// The real timer thread: stopping everything and destroying a manager while a
// streaming sound plays finish (no tick waits on a lock the stopper holds).
TEST(SoundDeadlock, StopAllAndManagerDestructionDuringStreaming) {
    plat::AudioForceHeadless(true);
    InstallSoundServices();
    CSoundFilterMgr* filters = CreateSoundFilterMgr();
    filters->LoadSoundFilters(u"", 0);
    AddToneFilter(filters);
    std::atomic<bool> running{true};
    std::thread clock([&] {
        while (running) {
            plat::AudioAdvance(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 4; ++round) {
        CSoundManager* manager = SoundAPI_CreateManager(nullptr);
        ASSERT_EQ(manager->Activate(nullptr), 1);
        for (int i = 0; i < 3; ++i) {
            CSound* sound = manager->LoadSound(ToneStream(22050, 2, 16, 22050 * 30), 1, SOUND_LOAD_STREAM);
            ASSERT_NE(sound, nullptr);
            ASSERT_EQ(sound->Play(), 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(120)); // let ticks run
        auto done = std::async(std::launch::async, [&] {
            if (round % 2 == 0) GetSoundAPI()->StopAll();
            manager->ReleaseObject();
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "round " << round;
    }
    running = false;
    clock.join();
    filters->FreeFilters();
    filters->ReleaseObject();
    EXPECT_EQ(GetSoundAPI(), nullptr);
    plat::AudioForceHeadless(false);
}

// The real timer thread streams while the main thread changes loop counts,
// turns a static sound into a streaming one and loads sounds again: every
// change finishes (none waits on a tick that waits for it) and, under
// ThreadSanitizer, none races a tick.
TEST(SoundRace, LoopsAndLoadsWhileTheTimerStreams) {
    plat::AudioForceHeadless(true);
    InstallSoundServices();
    CSoundFilterMgr* filters = CreateSoundFilterMgr();
    filters->LoadSoundFilters(u"", 0);
    AddToneFilter(filters);
    std::atomic<bool> running{true};
    std::thread clock([&] {
        while (running) {
            plat::AudioAdvance(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    CSoundManager* manager = SoundAPI_CreateManager(nullptr);
    ASSERT_EQ(manager->Activate(nullptr), 1);
    CSound* streaming = manager->LoadSound(ToneStream(22050, 1, 16, 2205), 1, SOUND_LOAD_STREAM);
    CSound* other = manager->LoadSound(ToneStream(22050, 1, 16, 2205), 1, 0);
    ASSERT_TRUE(streaming && other);
    streaming->SetLoopCount(1, 0);
    ASSERT_EQ(streaming->Play(), 1);
    auto done = std::async(std::launch::async, [&] {
        for (int round = 0; round < 40; ++round) {
            streaming->SetLoopCount(1, round % 3);
            // Static, then set to loop endlessly: it becomes a streaming sound.
            other->Load(ToneStream(22050, 1, 16, 2205), 1, 0);
            other->SetLoopCount(1, 0);
            other->Play();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(other->isStatic, 0);
    EXPECT_EQ(other->IsPlaying(), 1);
    manager->ReleaseObject();
    running = false;
    clock.join();
    filters->FreeFilters();
    filters->ReleaseObject();
    EXPECT_EQ(GetSoundAPI(), nullptr);
    plat::AudioForceHeadless(false);
}

} // namespace
} // namespace quilltest
