// The MIDI sequencers: the synthesizer rendering a one-note file into the
// headless mixer and posting its end once, and the fake's notifications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/sound/audio.h"
#include "platform/midi/midi.h"
#include "platform/midi/midi_synth.h"
#include "tests/platform/window/window_fixture.h"
#include "tests/support/fuzz_regression.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/media_writer.h"

namespace wintest {
namespace {

class MidiTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        plat::AudioForceHeadless(true);
        path = dir.File("Mid1.mid");
        quilltest::WriteWholeFile(path, quillwriters::OneNoteMidiFile());
        window = Make(plat::style::Overlapped, {0, 0, 100, 100});
        ASSERT_NE(window, nullptr);
        DrainQueue();
    }
    void TearDown() override {
        plat::AudioForceHeadless(false);
        WindowTest::TearDown();
    }
    // The end notifications waiting for the window, taken from the queue.
    std::vector<plat::Message> TakeEnds() {
        std::vector<plat::Message> ends;
        plat::Message m;
        while (plat::PeekMessage(&m, window, plat::msg::MciNotify, plat::msg::MciNotify, plat::peek::Remove))
            ends.push_back(m);
        return ends;
    }

    quilltest::ScratchDir dir;
    std::string path;
    plat::WindowHandle window = nullptr;
};

TEST_F(MidiTest, SynthesizerRendersAndPostsOneEnd) {
    plat::MidiSequencer& synth = plat::SynthSequencer();
    // Only Standard MIDI Files open, and only those whose chunks lie within
    // them: a chunk that claims more than the file hangs the synthesizer (the
    // fuzz target's finding).
    const std::vector<uint8_t> notMidi[] = {
        {'R', 'I', 'F', 'F', 0, 0, 0, 0},
        quilltest::FuzzRegression("midi_open", "chunk-longer-than-file"),
        {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, // no track
        {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0}, // no track asked for
    };
    int32_t device = 0;
    ASSERT_EQ(notMidi[1].size(), 23u);
    for (const std::vector<uint8_t>& bytes : notMidi) {
        std::string other = dir.File("other.mid");
        quilltest::WriteWholeFile(other, bytes);
        EXPECT_EQ(synth.Open(other, &device), plat::midi_error::NotMidi) << bytes.size();
    }
    EXPECT_EQ(synth.Open(dir.File("none.mid"), &device), plat::midi_error::NoFile);

    ASSERT_EQ(synth.Open(path, &device), 0u);
    plat::AudioTakeOutput();
    ASSERT_EQ(synth.Play(device, window, plat::MidiFrom::Start, 0), 0u);
    // The note sounds during its half second.
    ASSERT_GT(plat::AudioAdvance(300), 0u);
    std::vector<int16_t> out = plat::AudioTakeOutput();
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 300);
    uint32_t position = 0;
    ASSERT_EQ(synth.GetPosition(device, &position), 0u);
    EXPECT_GT(position, 30u);
    EXPECT_LT(position, 96u);
    EXPECT_TRUE(TakeEnds().empty());
    // It ends, and says so once.
    for (int i = 0; i < 40; ++i) plat::AudioAdvance(50);
    std::vector<plat::Message> ends = TakeEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wParam, plat::kMusicNotifySuccess);
    EXPECT_EQ(ends[0].lParam, device);
    // Played again from the start, paused: no notification, and it stays.
    ASSERT_EQ(synth.Play(device, window, plat::MidiFrom::Start, 0), 0u);
    plat::AudioAdvance(200);
    ASSERT_EQ(synth.GetPosition(device, &position), 0u);
    ASSERT_EQ(synth.Pause(device), 0u);
    for (int i = 0; i < 40; ++i) plat::AudioAdvance(50);
    EXPECT_TRUE(TakeEnds().empty());
    uint32_t kept = 0;
    ASSERT_EQ(synth.GetPosition(device, &kept), 0u);
    EXPECT_GE(kept, position);
    EXPECT_LT(kept, 96u);
    // Resumed from the kept place it ends; closing takes back the notice.
    ASSERT_EQ(synth.Play(device, window, plat::MidiFrom::Position, kept), 0u);
    for (int i = 0; i < 40; ++i) plat::AudioAdvance(50);
    ASSERT_EQ(synth.Close(device), 0u);
    EXPECT_TRUE(TakeEnds().empty());
    EXPECT_EQ(synth.Play(device, window, plat::MidiFrom::Start, 0), plat::midi_error::BadDevice);
}

TEST_F(MidiTest, FakePostsOnlyForTheOpenDevice) {
    plat::FakeMidiSequencer fake;
    int32_t first = 0, second = 0;
    ASSERT_EQ(fake.Open(path, &first), 0u);
    ASSERT_EQ(fake.Play(first, window, plat::MidiFrom::Start, 0), 0u);
    fake.Advance(first, 40);
    ASSERT_EQ(fake.Pause(first), 0u);
    EXPECT_FALSE(fake.TriggerEnd(first)); // a paused device does not end
    ASSERT_EQ(fake.Play(first, window, plat::MidiFrom::Current, 0), 0u);
    EXPECT_EQ(fake.Find(first)->position, 40u);
    EXPECT_TRUE(fake.TriggerEnd(first));
    // Closed before the notice was taken: it is taken back.
    ASSERT_EQ(fake.Close(first), 0u);
    EXPECT_TRUE(TakeEnds().empty());
    EXPECT_FALSE(fake.TriggerEnd(first));
    ASSERT_EQ(fake.Open(path, &second), 0u);
    EXPECT_NE(second, first);
    ASSERT_EQ(fake.Play(second, window, plat::MidiFrom::Start, 0), 0u);
    EXPECT_TRUE(fake.TriggerEnd(second));
    std::vector<plat::Message> ends = TakeEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].lParam, second);
    EXPECT_EQ(fake.Close(second), 0u);
    EXPECT_EQ(fake.Close(second), plat::midi_error::BadDevice);
}

} // namespace
} // namespace wintest
