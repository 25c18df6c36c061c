// The sound device and mixer, headless; the timer events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/base/time.h"
#include "platform/sound/audio.h"
#include "platform/sound/audio_backend.h"
#include "platform/sound/timer_events.h"

namespace plat {
namespace {

// Fixture that runs the mixer without sound hardware: a test plays buffers, moves time on with
// AudioAdvance (milliseconds in, frames mixed out) and collects the mixed stereo samples with
// AudioTakeOutput. Headless mode and application focus are global, so TearDown puts both back for
// the tests that follow.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioForceHeadless(true);
        AudioSetAppFocus(true);   // a test that destroyed the active window took it away
        device = AudioOpenDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(AudioIsHeadless());
        // Drops samples left over from before, so that a test's first AudioTakeOutput starts at
        // its own first frame.
        AudioTakeOutput();
    }
    void TearDown() override {
        // Buffers are released before the device that they were created on is closed.
        for (SoundBuffer* buffer : made) buffer->Release();
        AudioCloseDevice(device);
        AudioSetAppFocus(true);
        AudioForceHeadless(false);
    }

    static constexpr uint32_t kControls =
        audio_caps::ControlVolume | audio_caps::ControlPan | audio_caps::ControlFrequency;

    // Creates a buffer and fills it with the bytes. The final true in Lock asks for the entire
    // buffer, which is why offset and size are 0 and one copy through p1 is enough. Creation
    // rounds the size down to whole frames, so n1 does not exceed the vector.
    SoundBuffer* Make(const WaveFormat& format, const std::vector<uint8_t>& bytes, uint32_t caps = kControls) {
        SoundBuffer* buffer = nullptr;
        EXPECT_EQ(AudioCreateBuffer(device, &format, static_cast<uint32_t>(bytes.size()), caps, &buffer),
                  AudioResult::Ok);
        // EXPECT_EQ does not stop the test, so a failed creation gets here; callers that use the
        // result must expect null.
        if (!buffer) return nullptr;
        made.push_back(buffer);
        void* p1;
        void* p2;
        uint32_t n1, n2;
        EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, true), AudioResult::Ok);
        std::memcpy(p1, bytes.data(), n1);
        EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), AudioResult::Ok);
        return buffer;
    }

    // A stereo 16-bit square wave at the mixer's rate: 4 frames high, 4 low.
    static std::vector<uint8_t> Square(int frames, int16_t amplitude) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < frames; ++i) {
            // Frames 0 to 3 get amplitude, 4 to 7 -amplitude, and so on. Each frame takes 4 bytes:
            // the same sample for left and right, low byte first.
            int16_t v = (i / 4) % 2 ? static_cast<int16_t>(-amplitude) : amplitude;
            for (int c = 0; c < 2; ++c) {
                bytes.push_back(static_cast<uint8_t>(v & 0xFF));
                bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
        return bytes;
    }

    AudioDevice* device = nullptr;
    // Holds the one reference to each buffer that TearDown releases. A test that releases a buffer
    // itself must also take it out of here, or it would be released twice.
    std::vector<SoundBuffer*> made;
};

TEST_F(AudioTest, SquareWaveAtVolumePanAndFocus) {
    // 441 frames are exactly 10 ms at 44100 Hz, so the single AudioAdvance(10) below plays the
    // buffer to its end.
    const auto square = Square(441, 12000);
    // Volume is an attenuation in hundredths of a decibel: -602 is -6.02 dB, and 10^(-6.02/20) is
    // about 0.5. Pan at either extreme silences the opposite channel and leaves the other at full
    // level.
    struct Case {
        const char* name;
        int32_t volume, pan;
        uint32_t caps;
        bool focused;
        double left, right; // expected output as a share of the input
    } cases[] = {
        {"full", 0, 0, kControls, true, 1.0, 1.0},
        {"volume 500", -602, 0, kControls, true, 0.5, 0.5},
        {"pan right", 0, 10000, kControls, true, 0.0, 1.0},
        {"pan left", 0, -10000, kControls, true, 1.0, 0.0},
        {"no focus", 0, 0, kControls, false, 0.0, 0.0},
        {"no focus, global", 0, 0, kControls | audio_caps::GlobalFocus, false, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundBuffer* buffer = Make(MakePcmFormat(kMixRate, 2, 16), square, c.caps);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->SetVolume(c.volume), AudioResult::Ok);
        ASSERT_EQ(buffer->SetPan(c.pan), AudioResult::Ok);
        AudioSetAppFocus(c.focused);
        ASSERT_EQ(buffer->Play(false), AudioResult::Ok);
        EXPECT_EQ(AudioAdvance(10), 441u);
        std::vector<int16_t> out = AudioTakeOutput();
        ASSERT_EQ(out.size(), 882u);
        for (int i = 0; i < 441; ++i) {
            // Joins the low and high byte back into the input sample; the cast restores the sign
            // of the negative half of the wave.
            int16_t in = static_cast<int16_t>(square[4 * i] | square[4 * i + 1] << 8);
            // Full level and silence must match exactly; a scaled sample may be off by one through
            // rounding.
            EXPECT_NEAR(out[2 * i], in * c.left, c.left == 1.0 || c.left == 0.0 ? 0 : 1) << i;
            EXPECT_NEAR(out[2 * i + 1], in * c.right, c.right == 1.0 || c.right == 0.0 ? 0 : 1) << i;
        }
        // Played to its end (heard or not): stopped and rewound.
        EXPECT_EQ(buffer->Status(), 0u);
        // Starts at 1 so that the check for 0 fails if the call writes nothing.
        uint32_t play = 1;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), AudioResult::Ok);
        EXPECT_EQ(play, 0u);
        buffer->Release();
        made.pop_back();
    }
}

TEST_F(AudioTest, ResamplesSumsAndClips) {
    // 8-bit mono at half the rate: each source frame lasts two output frames,
    // the second half-way to the next sample.
    SoundBuffer* low = Make(MakePcmFormat(kMixRate / 2, 1, 8), {128 + 10, 128 + 20, 128 + 30, 128 + 40});
    ASSERT_EQ(low->Play(true), AudioResult::Ok);
    AudioAdvance(1); // 44 frames
    std::vector<int16_t> out = AudioTakeOutput();
    // 8-bit samples are unsigned around 128 and scale by 256: 138 gives 10 * 256 = 2560. Odd
    // entries are midpoints, such as (2560 + 5120) / 2 = 3840. Entry 7 blends the last sample with
    // the first, (10240 + 2560) / 2 = 6400, because the buffer loops.
    const int expect[] = {2560, 3840, 5120, 6400, 7680, 8960, 10240, 6400, 2560};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(out[2 * i], expect[i]) << i;
        EXPECT_EQ(out[2 * i + 1], expect[i]) << i;
    }
    // Frequency doubles the pace: one source frame per output frame.
    ASSERT_EQ(low->SetFrequency(kMixRate), AudioResult::Ok);
    // The first run left the position inside the loop, so it is rewound to make the output start
    // at the first sample again.
    ASSERT_EQ(low->SetCurrentPosition(0), AudioResult::Ok);
    AudioAdvance(1);
    out = AudioTakeOutput();
    EXPECT_EQ(out[0], 2560);
    EXPECT_EQ(out[2], 5120);
    // Index 8 is the left sample of output frame 4, where the four-frame loop starts over.
    EXPECT_EQ(out[8], 2560);
    // Stopped so that it adds nothing to the loud pair mixed next.
    low->Stop();
    // Two loud buffers clip.
    auto loud = Square(8, 30000);
    Make(MakePcmFormat(kMixRate, 2, 16), loud)->Play(true);
    Make(MakePcmFormat(kMixRate, 2, 16), loud)->Play(true);
    AudioAdvance(1);
    out = AudioTakeOutput();
    // The sums are 60000 in frame 0 and -60000 in frame 4 (index 8); both are held at the 16-bit
    // limits instead of wrapping round.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[8], -32768);
}

TEST_F(AudioTest, LockRegionsPositionsAndStatus) {
    SoundBuffer* buffer = nullptr;
    WaveFormat format = MakePcmFormat(22050, 2, 16);
    ASSERT_EQ(AudioCreateBuffer(device, &format, 4003, kControls, &buffer), AudioResult::Ok);
    made.push_back(buffer);
    EXPECT_EQ(buffer->Size(), 4000u); // whole frames
    void* p1;
    void* p2;
    uint32_t n1, n2;
    // 3000 + 1600 passes the end at 4000 by 600, so the lock comes in two pieces: 1000 bytes up to
    // the end and 600 from the start.
    ASSERT_EQ(buffer->Lock(3000, 1600, &p1, &n1, &p2, &n2), AudioResult::Ok);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 600u);
    EXPECT_EQ(buffer->Lock(0, 4, &p1, &n1, &p2, &n2), AudioResult::InvalidArgument); // locked already
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), AudioResult::Ok);
    // An offset equal to the size is already outside the buffer, and a length may not exceed it
    // even by one byte.
    EXPECT_EQ(buffer->Lock(4000, 4, &p1, &n1, &p2, &n2), AudioResult::InvalidArgument);
    EXPECT_EQ(buffer->Lock(0, 4001, &p1, &n1, &p2, &n2), AudioResult::InvalidArgument);

    ASSERT_EQ(buffer->Play(true), AudioResult::Ok);
    EXPECT_EQ(buffer->Status(), audio_status::Playing | audio_status::Looping);
    AudioAdvance(20); // 882 output frames at half the rate: 441 source frames
    uint32_t play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 441u * 4);
    AudioAdvance(25); // 1102 output frames (half a frame carried): 551 more
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 992u * 4);
    AudioAdvance(5); // 220.5 + the carried half: 221 output frames, wrapping
    buffer->GetCurrentPosition(&play, nullptr);
    // In total 50 ms are 2205 output frames, or 1102 whole source frames; less one round of 1000
    // that leaves frame 102, byte 408.
    EXPECT_EQ(play, (992u + 110u - 1000u) * 4);
    EXPECT_EQ(buffer->SetCurrentPosition(4000), AudioResult::InvalidArgument);
    // A position inside a frame is accepted and rounded down to the frame's start: 999 becomes
    // 996.
    EXPECT_EQ(buffer->SetCurrentPosition(999), AudioResult::Ok);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 996u);

    // Values outside the ranges are refused; a buffer without controls refuses.
    EXPECT_EQ(buffer->SetVolume(1), AudioResult::InvalidArgument);
    EXPECT_EQ(buffer->SetPan(-10001), AudioResult::InvalidArgument);
    EXPECT_EQ(buffer->SetFrequency(99), AudioResult::InvalidArgument);
    EXPECT_EQ(buffer->SetFrequency(100001), AudioResult::InvalidArgument);
    SoundBuffer* plain = nullptr;
    ASSERT_EQ(AudioCreateBuffer(device, &format, 400, 0, &plain), AudioResult::Ok);
    made.push_back(plain);
    // The value itself is valid; the refusal comes from the buffer having been created without the
    // volume control.
    EXPECT_EQ(plain->SetVolume(0), AudioResult::NotControllable);

    // Loss: stopped, refuses until restored.
    AudioLoseAllBuffers();
    // The buffer was looping, yet Lost is the whole status: the playing and looping flags are
    // gone, and Restore does not bring them back.
    EXPECT_EQ(buffer->Status(), audio_status::Lost);
    EXPECT_EQ(buffer->Play(true), AudioResult::BufferLost);
    EXPECT_EQ(buffer->Lock(0, 4, &p1, &n1, &p2, &n2), AudioResult::BufferLost);
    EXPECT_EQ(buffer->Restore(), AudioResult::Ok);
    EXPECT_EQ(buffer->Status(), 0u);
    EXPECT_EQ(buffer->Play(false), AudioResult::Ok);

    // Bad formats.
    WaveFormat bad = format;
    bad.formatTag = 2;
    EXPECT_EQ(AudioCreateBuffer(device, &bad, 400, 0, &plain), AudioResult::InvalidArgument);
    bad = MakePcmFormat(22050, 3, 16);
    EXPECT_EQ(AudioCreateBuffer(device, &bad, 400, 0, &plain), AudioResult::InvalidArgument);
}

TEST_F(AudioTest, PrimaryBufferRecordsItsFormat) {
    SoundBuffer* primary = nullptr;
    ASSERT_EQ(AudioCreateBuffer(device, nullptr, 0, audio_caps::Primary, &primary), AudioResult::Ok);
    made.push_back(primary);
    WaveFormat format;
    ASSERT_EQ(primary->GetFormat(&format), AudioResult::Ok);
    // The unary + makes a temporary copy of the value, so EXPECT_EQ binds its reference to that
    // and not to the structure's field.
    EXPECT_EQ(+format.samplesPerSec, 22050u);
    WaveFormat wanted = MakePcmFormat(44100, 2, 16);
    ASSERT_EQ(primary->SetFormat(wanted), AudioResult::Ok);
    primary->GetFormat(&format);
    // 44100 frames of 2 channels at 2 bytes each: 176400 bytes a second.
    EXPECT_EQ(+format.avgBytesPerSec, 176400u);
}

// Back ends that find no device, or one that plays nothing.
audio_backend::OpenResult OpenFails(uint32_t, audio_backend::MixCallback) { return audio_backend::OpenResult::Failed; }
audio_backend::OpenResult OpenSilent(uint32_t, audio_backend::MixCallback) { return audio_backend::OpenResult::Headless; }
void CloseNothing() {}
// The notice is a plain function that carries no state of its own, so it counts here; each case
// sets the counter back to 0.
int noticesTold = 0;
void CountNotice() { ++noticesTold; }

// Without a sound device (the switch, or a back end that finds none) and on a
// back end that plays nothing, the device opens unheard: its buffers play as
// the clock goes, so a buffer ends when it would with sound. Only a missing
// device is told, once.
TEST(AudioDeviceTest, WithoutADeviceBuffersPlayUnheardAsTheClockGoes) {
    const audio_backend::Backend fails{OpenFails, CloseNothing}, silent{OpenSilent, CloseNothing};
    struct Case {
        const char* name;
        bool noDeviceSwitch;
        const audio_backend::Backend* backend;
        int notices;
    };
    const Case cases[] = {
        {"the no-device switch", true, nullptr, 1},
        {"a back end without a device", false, &fails, 1},
        {"a back end that plays nothing", false, &silent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(5000);
        ScopedClock useClock(&clock);
        noticesTold = 0;
        const AudioNoDeviceNotice before = AudioSetNoDeviceNotice(&CountNotice);
        // The switch and the back end are set before the device is opened, since opening it is
        // what meets the missing device and gives the notice.
        AudioSetNoDevice(c.noDeviceSwitch);
        audio_backend::Install(c.backend);
        AudioDevice* device = AudioOpenDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(AudioIsUnheard());
        // Unheard differs from headless: playback here follows the clock, and AudioAdvance has
        // nothing to move.
        EXPECT_FALSE(AudioIsHeadless());
        EXPECT_TRUE(AudioProbe());
        // 100 ms once, and 100 ms looping, of mono 16 bits at 22050 Hz.
        const WaveFormat format = MakePcmFormat(22050, 1, 16);
        SoundBuffer* once = nullptr;
        SoundBuffer* looping = nullptr;
        ASSERT_EQ(AudioCreateBuffer(device, &format, 4410, audio_caps::ControlVolume, &once), AudioResult::Ok);
        ASSERT_EQ(AudioCreateBuffer(device, &format, 4410, audio_caps::ControlVolume, &looping), AudioResult::Ok);
        ASSERT_EQ(once->Play(false), AudioResult::Ok);
        ASSERT_EQ(looping->Play(true), AudioResult::Ok);
        clock.Advance(50);
        uint32_t play = 0;
        ASSERT_EQ(once->GetCurrentPosition(&play, nullptr), AudioResult::Ok);
        // 50 ms are 1102.5 frames of 2 bytes, 2205 bytes; the tolerance of 4 bytes allows two
        // frames of rounding.
        EXPECT_NEAR(play, 2205.0, 4.0);  // half of it
        EXPECT_EQ(once->Status(), audio_status::Playing);
        // Brings the total to 110 ms, past the 100 ms that each buffer lasts.
        clock.Advance(60);
        EXPECT_EQ(once->Status(), 0u);  // played to its end: stopped and rewound
        ASSERT_EQ(once->GetCurrentPosition(&play, nullptr), AudioResult::Ok);
        EXPECT_EQ(play, 0u);
        EXPECT_EQ(looping->Status(), audio_status::Playing | audio_status::Looping);
        ASSERT_EQ(looping->GetCurrentPosition(&play, nullptr), AudioResult::Ok);
        EXPECT_NEAR(play, 441.0, 4.0);  // 110 ms: 10 ms into its second round
        EXPECT_EQ(AudioAdvance(10), 0u);  // nothing for tests to advance
        once->Release();
        looping->Release();
        AudioCloseDevice(device);
        EXPECT_FALSE(AudioIsUnheard());
        AudioCloseDevice(AudioOpenDevice());  // told once
        EXPECT_EQ(noticesTold, c.notices);
        // The back ends are local to this test, so the installed pointer is cleared before they go
        // out of scope.
        audio_backend::Install(nullptr);
        AudioSetNoDevice(false);
        AudioSetNoDeviceNotice(before);
    }
}

// The real back end on whatever driver SDL picks (the dummy one in CI).
TEST(AudioDeviceTest, BackEndOpensAndCloses) {
    AudioDevice* device = AudioOpenDevice();
    if (device) AudioCloseDevice(device);
    // Whether a device exists depends on the machine, so the test only asks that a second opening
    // ends as the first did.
    AudioDevice* again = AudioOpenDevice();
    EXPECT_EQ(again != nullptr, device != nullptr);
    AudioCloseDevice(again);
}

TEST(TimerEventsTest, ManualEventsFireOnTheCallersThread) {
    // While this object is in place, events run only inside Fire, on the calling thread, and Fire
    // returns how many ran. That is why count can be a plain int.
    ManualTimerEvents manual;
    int count = 0;
    TimerEventId id = SetTimerEvent(50, 10, [](void* user) { ++*static_cast<int*>(user); }, &count);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(manual.Fire(), 1);
    EXPECT_EQ(manual.Fire(), 1);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(KillTimerEvent(id));
    EXPECT_FALSE(KillTimerEvent(id));
    EXPECT_EQ(manual.Fire(), 0);
    manual.SetRefuse(true);
    // An id of 0 means that no event was set.
    EXPECT_EQ(SetTimerEvent(50, 10, [](void*) {}, nullptr), 0u);
}

TEST(TimerEventsTest, ThreadEventRunsUntilKilledAndJoins) {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        std::atomic<bool> inside{false};
    } state;
    TimerEventId id = SetTimerEvent(
        5, 1,
        [](void* user) {
            auto* s = static_cast<State*>(user);
            // Marks the callback as running from its entry to its end, so the test can see whether
            // KillTimerEvent returned while a call was still under way.
            s->inside = true;
            {
                // The waiting test reads calls under the same mutex; the flag outside it is atomic
                // instead.
                std::lock_guard<std::mutex> lock(s->mutex);
                ++s->calls;
            }
            s->changed.notify_all();
            s->inside = false;
        },
        &state);
    ASSERT_NE(id, 0u);
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(10), [&] { return state.calls >= 3; }));
    }
    // Called with the mutex free: the kill waits for a running callback, and that callback may
    // itself be waiting for the mutex.
    EXPECT_TRUE(KillTimerEvent(id));
    EXPECT_FALSE(state.inside);
    int after;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        after = state.calls;
    }
    // Joined: no call can follow.
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        // wait_for returns the predicate's value when time runs out, so false means no further
        // call came. 30 ms would hold about six periods of the 5 ms event.
        EXPECT_FALSE(state.changed.wait_for(lock, std::chrono::milliseconds(30), [&] { return state.calls > after; }));
    }
}

} // namespace
} // namespace plat
