// The sound API's lifetime, the managers, the busy flag and the timer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
}

TEST(SoundNoDevice, ActivateAnswersZeroLoadingStillWorks) {
    plat::ManualTimerEvents timers;
    plat::AudioForceHeadless(true);
    plat::AudioSetNoDevice(true);
    InstallSoundServices();
    CSoundFilterMgr* filters = CreateSoundFilterMgr();
    filters->LoadSoundFilters(u"", 0);
    AddToneFilter(filters);
    CSoundManager* manager = SoundAPI_CreateManager(nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->Activate(nullptr), 0);
    CSound* sound = manager->LoadSound(ToneStream(22050, 1, 16, 100), 1, 0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Play(), 0);
    sound->Release();
    manager->ReleaseObject();
    filters->FreeFilters();
    filters->ReleaseObject();
    plat::AudioSetNoDevice(false);
    plat::AudioForceHeadless(false);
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

} // namespace
} // namespace quilltest
