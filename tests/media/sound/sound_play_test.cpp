// Sounds on the headless device: static or streaming buffers, the values the
// buffer gets, loops, positions and the timer's refill.
#include <gtest/gtest.h>

#include "tests/media/sound/sound_fixture.h"

namespace quilltest {
namespace {

// Plays generated tones through the real sound manager and checks state, buffer values and mixed
// output. Time stands still unless a test moves it: Run advances the device and fires the refill
// timer in turn, while plat::AudioAdvance moves the device alone. A streaming sound needs both,
// since its buffer holds only 1.2 seconds; a static one holds the whole sound. AudioTakeOutput
// hands over what was mixed since it was last called, so counts of audible frames cover one
// stretch of playing.
TEST_F(SoundTest, StaticOrStreamingBuffer) {
    struct Case {
        const char* name;
        uint32_t frames;
        uint32_t flags;
        int32_t loops;
        int32_t isStatic;
        uint32_t bufferSize;
    } cases[] = {
        {"short, flags 0", 11025, 0, 0, 1, 22050},
        {"short, streamed", 11025, SOUND_LOAD_STREAM, 0, 0, 52920},
        {"3 seconds", 66150, 0, 0, 0, 52920},
        {"short with a loop count", 11025, 0, 3, 0, 52920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSound* sound = Load(22050, 1, 16, c.frames, c.flags);
        ASSERT_NE(sound, nullptr);
        // Loaded just as the first row, which stays static, this sound is streaming once it plays
        // with a loop count.
        if (c.loops) {
            sound->SetLoopCount(1, c.loops);
            ASSERT_EQ(sound->Play(), 1);
        }
        EXPECT_EQ(sound->isStatic, c.isStatic);
        // Streaming buffers take 1.2 s: 22050 * 2 * 1.2 = 52920 bytes. The static one takes the
        // sound itself, 11025 * 2 = 22050.
        EXPECT_EQ(sound->bufferSize, c.bufferSize);
        sound->Release();
    }
    // The 1.2-s buffer holds whole frames: 11127 Hz, 16 bits, stereo.
    CSound* odd = Load(11127, 2, 16, 100);
    ASSERT_NE(odd, nullptr);
    // 11127 * 4 * 1.2 is 53409.6, cut down to a multiple of the 4-byte frame.
    EXPECT_EQ(odd->bufferSize, 53408u);
    odd->Release();
}

TEST_F(SoundTest, VolumePanAndFrequencyAsTheBufferGetsThem) {
    CSound* sound = Load(22050, 1, 16, 22050);
    ASSERT_EQ(sound->Play(), 1);
    plat::SoundBuffer* buffer = DS(sound)->buffer;
    ASSERT_NE(buffer, nullptr);
    // Volume runs from 0 to 1000 and reaches the buffer in hundredths of a decibel: 2000 *
    // log10(500 / 1000) is -602. Zero has no logarithm and gets the floor of -10000; values
    // outside the range are clamped first.
    const std::pair<int32_t, int32_t> volumes[] = {{1000, 0}, {500, -602}, {0, -10000}, {-5, -10000}, {2000, 0}, {1, -6000}};
    for (auto [volume, attenuation] : volumes) {
        EXPECT_EQ(sound->SetVolume(volume), 1);
        EXPECT_EQ(buffer->Volume(), attenuation) << volume;
    }
    // Pan is clamped to 1000 and multiplied by ten.
    const std::pair<int32_t, int32_t> pans[] = {{0, 0}, {1000, 10000}, {-250, -2500}, {5000, 10000}};
    for (auto [pan, value] : pans) {
        EXPECT_EQ(sound->SetPan(pan), 1);
        EXPECT_EQ(buffer->Pan(), value) << pan;
    }
    // Clamped to 100 through 100000, except that 0 passes through and stands for the sound's own
    // rate.
    const std::pair<uint32_t, uint32_t> frequencies[] = {{50, 100}, {200000, 100000}, {0, 0}, {44100, 44100}};
    for (auto [frequency, value] : frequencies) {
        EXPECT_EQ(sound->SetFrequency(frequency), 1);
        EXPECT_EQ(buffer->Frequency(), value) << frequency;
    }
    EXPECT_EQ(sound->GetFrequency(), 44100u);
    sound->SetFrequency(0);
    EXPECT_EQ(sound->GetFrequency(), 22050u);
    sound->Release();
}

TEST_F(SoundTest, StreamingLoopCountTwoPlaysTwiceAndStops) {
    // Half a second at the device's rate, so output frames count source frames.
    CSound* sound = Load(plat::kMixRate, 1, 16, plat::kMixRate / 2);
    sound->SetLoopCount(1, 2);
    ASSERT_EQ(sound->Play(), 1);
    EXPECT_TRUE(api->TimerRunning());
    // 600 ms is 100 ms into the second pass. The bounds below leave room for the timer's steps.
    Run(600);
    EXPECT_EQ(sound->IsPlaying(), 1);
    // Past the first loop: the position starts again.
    uint32_t position = sound->GetPositionMs();
    EXPECT_GE(position, 50u);
    EXPECT_LE(position, 150u);
    Run(900);
    EXPECT_EQ(sound->IsPlaying(), 0);
    EXPECT_EQ(sound->Ended(), 1);
    // Two passes of half a second make exactly one second of frames, so a gap or a repeated piece
    // at the loop would show.
    EXPECT_EQ(AudibleFrames(plat::AudioTakeOutput()), plat::kMixRate);
    sound->Release();
}

TEST_F(SoundTest, PositionsInMilliseconds) {
    CSound* sound = Load(22050, 2, 16, 22050); // 1 s
    ASSERT_EQ(sound->Play(), 1);
    sound->SetPositionMs(1500);
    EXPECT_EQ(DS(sound)->startPosition, 0u); // consumed by the restart
    // 1500 ms lies past the end and is clamped to it: 22050 frames of 4 bytes.
    EXPECT_EQ(sound->GetPosition(), 88200u);
    EXPECT_EQ(sound->GetPositionMs(), 1000u);
    sound->SetPositionMs(333); // 29370.6 bytes: whole frames
    EXPECT_EQ(sound->GetPosition(), 29368u);
    EXPECT_EQ(sound->GetLengthMs(), 1000u);
    sound->Release();
    // 60 s of 44.1 kHz stereo: past 32-bit intermediates.
    CSound* long_ = Load(44100, 2, 16, 44100 * 60);
    // The sound has 10584000 bytes; times 1000 that no longer fits in 32 bits.
    EXPECT_EQ(long_->GetLengthMs(), 60000u);
    long_->SetPositionMs(59000); // stopped: where the next play starts
    ASSERT_EQ(long_->Play(), 1);
    EXPECT_EQ(long_->GetPositionMs(), 59000u);
    long_->SetPositionMs(30000);
    EXPECT_EQ(long_->GetPositionMs(), 30000u);
    long_->Release();
}

TEST_F(SoundTest, LostBufferIsRestoredAndAThirdRefilled) {
    CSound* sound = Load(22050, 1, 16, 22050 * 5);
    ASSERT_EQ(sound->Play(), 1);
    Run(100);
    CDSSound* ds = DS(sound);
    uint32_t writeBefore = ds->writeCursor;
    ds->buffer->SimulateLoss();
    EXPECT_EQ(sound->IsPlaying(), 1);
    timers.Fire();
    EXPECT_EQ(ds->buffer->Status() & plat::audio_status::Lost, 0u);
    EXPECT_NE(ds->buffer->Status() & plat::audio_status::Playing, 0u);
    // The refill starts the buffer over and writes one third of it, 17640 bytes.
    EXPECT_EQ(ds->writeCursor, 52920u / 3);
    EXPECT_NE(writeBefore, ds->writeCursor);
    sound->Release();
}

TEST_F(SoundTest, StaticSoundEndsByItselfAndReplays) {
    CSound* sound = Load(plat::kMixRate, 1, 8, 441, 0);
    ASSERT_EQ(sound->isStatic, 1);
    ASSERT_EQ(sound->Play(), 1);
    EXPECT_EQ(sound->Ended(), 0);
    // No timer event fires here, so the sound has to end without a refill.
    plat::AudioAdvance(20);
    EXPECT_EQ(sound->IsPlaying(), 0);
    EXPECT_EQ(sound->Ended(), 1);
    std::vector<int16_t> out = plat::AudioTakeOutput();
    EXPECT_EQ(AudibleFrames(out), 441u);
    // 1000 / 256 is 3, stored as 131; the mixer gives (131 - 128) * 256 = 768.
    EXPECT_EQ(out[0], (kToneValue / 256) * 256); // 8 bits to the mixer's 16
    ASSERT_EQ(sound->Play(), 1);
    plat::AudioAdvance(20);
    EXPECT_EQ(AudibleFrames(plat::AudioTakeOutput()), 441u);
    sound->Release();
}

TEST_F(SoundTest, PauseResumeAndTheExportedReaders) {
    CSound* sound = Load(22050, 1, 16, 22050 * 5); // longer than the buffer: no loop read ahead yet
    sound->SetLoopCount(1, 3);
    ASSERT_EQ(sound->Play(), 1);
    // The pass now playing is already taken off the count of three.
    EXPECT_EQ(CSound_GetLoopsLeft(sound), 2);
    EXPECT_EQ(CSound_WillLoopAgain(sound), 1);
    EXPECT_EQ(sound->Pause(), 1);
    // Pauses do not nest: a second one reports 0, as does a second Resume.
    EXPECT_EQ(sound->Pause(), 0);
    EXPECT_EQ(CSound_IsPaused(sound), 1);
    // A paused sound still counts as playing.
    EXPECT_EQ(manager->IsAnySoundPlaying(), 1);
    EXPECT_EQ(sound->Resume(), 1);
    EXPECT_EQ(CSound_IsPaused(sound), 0);
    EXPECT_EQ(sound->Resume(), 0);
    CSound_SetUserValue(sound, 77);
    EXPECT_EQ(CSound_GetUserValue(sound), 77);
    plat::WaveFormat format;
    CSound_GetFormat(sound, &format);
    EXPECT_EQ(+format.avgBytesPerSec, 44100u);
    EXPECT_EQ(CSound_GetBufferSize(sound), 52920u);
    // Stopping this way drops the buffer and puts the loop count back to the full three.
    sound->Stop(1, 1);
    EXPECT_EQ(DS(sound)->buffer, nullptr);
    EXPECT_EQ(CSound_GetLoopsLeft(sound), 3);
    sound->Release();
}

} // namespace
} // namespace quilltest
