// Sound channels and MIDI music: the channel choice, volume and pan, music
// loops and pauses on the fake sequencer, sounds read on first play and
// sounds streamed from a shared file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/midi/midi.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/library_main.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/scratch_dir.h"

namespace quilltest {
namespace {

using namespace quillwriters;

// The stored bytes of a tone (what the tone filter reads).
std::vector<uint8_t> ToneBytes(uint32_t frames, uint32_t rate = 22050) {
    // The stored form is 16 bytes whatever the frame count, so even a 20 s tone makes a tiny bank
    // entry. The bytes are copied out before the stream is deleted.
    CInputFile* stream = ToneStream(rate, 1, 16, frames);
    auto* memory = static_cast<CInputMemFile*>(stream);
    std::vector<uint8_t> bytes(memory->block, memory->block + 16);
    stream->Delete();
    return bytes;
}

class ChannelTest : public SoundTest {
protected:
    // The order matters: the services are reset before the library attaches, and the app is
    // created once the library and the sound fixture are up. The fake sequencer goes in last, and
    // the one it displaces is kept for TearDown.
    void SetUp() override {
        GetLibraryServices() = {};
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        SoundTest::SetUp();
        app = App_Create(nullptr, nullptr);
        ASSERT_NE(app, nullptr);
        previous = plat::SetMidiSequencer(&sequencer);
    }
    void TearDown() override {
        // The app is destroyed while the fake sequencer is still installed, so music left open by
        // a test is not handed to the real one. The library detaches after everything that uses
        // it.
        App_Destroy(app);
        plat::SetMidiSequencer(previous);
        SoundTest::TearDown();
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
    }

    uint32_t AddTone(const char16_t* name, uint32_t frames) {
        std::vector<uint8_t> bytes = ToneBytes(frames);
        return Bank_AddSoundW(app, SOUND_TYPE_WAVE, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Channel 0 leaves the choice of channel to the library. The helper takes channel before
    // loops, while Sound_PlayW takes loops before channel, so the last two arguments change places
    // here.
    int32_t Play(uintptr_t value, uint32_t flags = 0, int32_t channel = 0, int32_t loops = 1) {
        return Sound_PlayW(manager, app, value, nullptr, flags, loops, channel);
    }
    // Channels are numbered from 1 in the calls but stored from index 0. The number is not checked
    // here, so it must be at least 1.
    CSound* SoundOn(int32_t channel) { return app->channels[channel - 1].sound; }

    AppContext* app = nullptr;
    plat::FakeMidiSequencer sequencer;
    plat::MidiSequencer* previous = nullptr;
    // Twenty seconds of frames at 22050 Hz, longer than the stretches the tests run, so such a
    // tone does not end on its own during a test.
    static constexpr uint32_t kLong = 22050 * 20;
};

TEST_F(ChannelTest, ChannelChoice) {
    uint32_t a = AddTone(u"a", kLong), b = AddTone(u"b", kLong), shortTone = AddTone(u"short", 220);
    // One channel holding a protected sample.
    EXPECT_EQ(Sound_SetChannelCount(app, 1), 1);
    EXPECT_EQ(Play(a, PLAY_PROTECTED), PLAY_STARTED);
    // The scan finds nothing because the single channel is protected, and that has its own code,
    // PLAY_NO_CHANNEL. Naming the protected channel by number, further down, gives PLAY_FAILED
    // instead.
    EXPECT_EQ(Play(b), PLAY_NO_CHANNEL);
    EXPECT_EQ(Sound_FindChannel(app, a), 1);
    EXPECT_EQ(Play(b, PLAY_REPLACE), PLAY_STARTED);
    EXPECT_EQ(Sound_FindChannel(app, b), 1);
    EXPECT_EQ(Sound_FindChannel(app, a), 0);
    // Given by number, a protected channel refuses without PLAY_REPLACE.
    EXPECT_EQ(Play(a, 0, 1), PLAY_FAILED);

    // A channel given by number keeps its volume; one found by scanning is
    // reset. Reserved channels are skipped.
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    EXPECT_EQ(Sound_SetChannelCount(app, 5), 5);
    EXPECT_EQ(Channel_SetVolume(app, 5, 40), 1);
    EXPECT_EQ(Play(a, 0, 5), PLAY_STARTED);
    EXPECT_EQ(Channel_GetVolume(app, 5), 40);
    // Channels 1 to 4 are idle but reserved, so the next scan has to pass over them and take
    // channel 5, although it is still playing a. The volume of 40 set there goes back to 100
    // because the channel was found by scanning.
    for (int32_t c = 1; c <= 4; ++c) Channel_SetReserved(app, c, 1);
    EXPECT_EQ(Play(b), PLAY_STARTED); // the busy, unprotected channel 5
    EXPECT_EQ(Sound_FindChannel(app, b), 5);
    EXPECT_EQ(Channel_GetVolume(app, 5), 100);
    EXPECT_EQ(app->channels[0].flags, CHANNEL_RESERVED);

    // A finished sample's channel is taken again.
    for (int32_t c = 1; c <= 4; ++c) Channel_SetReserved(app, c, 0);
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    // The short tone takes channel 1 and the long one channel 2. 220 frames at 22050 Hz last about
    // 10 ms, so after the run channel 1 is finished and b gets it, although nobody stopped it.
    EXPECT_EQ(Play(shortTone), PLAY_STARTED);
    EXPECT_EQ(Play(a), PLAY_STARTED);
    EXPECT_EQ(Sound_FindChannel(app, a), 2);
    Run(500);
    EXPECT_EQ(Play(b), PLAY_STARTED);
    EXPECT_EQ(Sound_FindChannel(app, b), 1);
    EXPECT_EQ(Sound_FindChannel(app, shortTone), 0);

    // The count is held between 1 and 32, and the value actually set is returned. The pair {7, 7}
    // must stay last: it leaves 7 channels, which is what puts channel 8 out of range below.
    for (auto [asked, got] : {std::pair{0, 1}, {-3, 1}, {40, 32}, {7, 7}}) EXPECT_EQ(Sound_SetChannelCount(app, asked), got);
    // Unknown handles and numbers out of range.
    EXPECT_EQ(Play(999), PLAY_FAILED);
    EXPECT_EQ(Channel_SetVolume(app, 8, 10), 0);
    EXPECT_EQ(Channel_GetVolume(app, 0), 0);
    // A null app answers 0, unlike an unknown handle, which answers PLAY_FAILED.
    EXPECT_EQ(Sound_PlayW(manager, nullptr, a, nullptr, 0, 1, 0), 0);
}

TEST_F(ChannelTest, VolumeAndPan) {
    uint32_t a = AddTone(u"a", kLong);
    ASSERT_EQ(Play(a), PLAY_STARTED);
    CSound* sound = SoundOn(1);
    // Each case holds four settings and the three values they must produce. The sound works in
    // tenths of a percent: volume is main * own / 10, so 50 and 100 give 500. Pan is the sum of
    // both pans, limited to 100 either way, times 10.
    struct Case {
        int32_t mainVolume, volume, mainPan, pan;
        int32_t soundVolume, soundPan, storedPan;
    };
    // In the second case 80 + 50 = 130 is limited to 100, so the sound gets 1000 while the sample
    // keeps its own 50. In the third, -150 is stored as -100. The last shows that pan is still
    // applied at volume 0: (10 + 20) * 10 = 300.
    for (const Case& c : {Case{50, 100, 0, 0, 500, 0, 0}, Case{100, 100, 80, 50, 1000, 1000, 50},
                          Case{100, 30, -100, -150, 300, -1000, -100}, Case{0, 100, 10, 20, 0, 300, 20}}) {
        Sound_SetMainVolume(app, SOUND_TYPE_SAMPLES, c.mainVolume);
        Sound_SetMainPan(app, SOUND_TYPE_SAMPLES, c.mainPan);
        Sample_SetVolume(app, SOUND_TYPE_SAMPLES, a, c.volume);
        Sample_SetPan(app, SOUND_TYPE_SAMPLES, a, c.pan);
        EXPECT_EQ(sound->volume, c.soundVolume);
        EXPECT_EQ(sound->pan, c.soundPan);
        EXPECT_EQ(Sample_GetPan(app, SOUND_TYPE_SAMPLES, a), c.storedPan);
    }
    // A new main volume reaches the playing buffer.
    Sample_SetVolume(app, SOUND_TYPE_SAMPLES, a, 100);
    Sound_SetMainVolume(app, SOUND_TYPE_SAMPLES, 10);
    // Main volume 10 with sample volume 100 gives 10 * 100 / 10 = 100 on the sound's scale. The
    // buffer holds that as an attenuation, hence the conversion.
    EXPECT_EQ(static_cast<CDSSound*>(sound)->buffer->Volume(), VolumeToAttenuation(100));
    EXPECT_EQ(Sound_GetMainVolume(app, SOUND_TYPE_SAMPLES), 10);
    // Music answers 0 here even though the samples' main volume has just been set: the two types
    // do not share the setting.
    EXPECT_EQ(Sound_GetMainVolume(app, SOUND_TYPE_MUSIC), 0);
    EXPECT_EQ(Sound_SetMainVolume(app, SOUND_TYPE_SAMPLES, 250), 1);
    EXPECT_EQ(Sound_GetMainVolume(app, SOUND_TYPE_SAMPLES), 100);
    // Frequency: stored as given, applied to the sound.
    EXPECT_EQ(Channel_SetFrequency(app, 1, 11025), 1);
    EXPECT_EQ(Channel_GetFrequency(app, 1), 11025);
    // 441000 frames at 22050 Hz are 20 s, given in milliseconds. The halved playing frequency set
    // just above does not stretch the answer.
    EXPECT_EQ(Sample_GetLength(app, SOUND_TYPE_SAMPLES, a), 20000);
    EXPECT_EQ(Sample_GetLength(app, SOUND_TYPE_MUSIC, a), 0);
}

TEST_F(ChannelTest, PauseResumeAndStates) {
    uint32_t a = AddTone(u"a", kLong), b = AddTone(u"b", kLong);
    ASSERT_EQ(Play(a), PLAY_STARTED);
    ASSERT_EQ(Play(b), PLAY_STARTED);
    // A value of 0 asks about everything at once. The answer is made of bits, 1 for samples and 2
    // for music; here just samples are playing.
    EXPECT_EQ(Sound_IsPlaying(app, 0), 1);
    EXPECT_EQ(Sound_Pause(app, SOUND_TYPE_SAMPLES, a), 0);
    EXPECT_EQ(Channel_IsPaused(app, 1), 1);
    EXPECT_EQ(Channel_IsPaused(app, 2), 0);
    EXPECT_EQ(Sound_GetPausedState(app, a), 1);
    EXPECT_EQ(Sound_GetPausedState(app, b), 0);
    // One paused channel is enough to set the samples bit, although b on channel 2 is still
    // running.
    EXPECT_EQ(Sound_GetPausedState(app, 0), 1);
    EXPECT_EQ(Channel_IsPlaying(app, 1), 1); // paused still counts
    // Channel 1 is already paused, and pausing it again answers 0. One resume is then enough to
    // clear the state, so pauses are not counted.
    EXPECT_EQ(Channel_Pause(app, 1), 0);
    EXPECT_EQ(Channel_Resume(app, 1), 1);
    EXPECT_EQ(Sound_GetPausedState(app, 0), 0);
    Sound_Pause(app, SOUND_TYPE_SAMPLES, 0);
    EXPECT_EQ(Channel_IsPaused(app, 2), 1);
    Sound_Resume(app, SOUND_TYPE_SAMPLES, 0);
    EXPECT_EQ(Channel_IsPaused(app, 1) + Channel_IsPaused(app, 2), 0);
    // Stopping a value frees every channel that holds it.
    ASSERT_EQ(Play(a, 0, 3), PLAY_STARTED);
    Sound_Stop(app, SOUND_TYPE_SAMPLES, a);
    EXPECT_EQ(Sound_FindChannel(app, a), 0);
    EXPECT_EQ(Channel_IsPlaying(app, 2), 1);
    EXPECT_EQ(Channel_Stop(app, 2), 1);
    EXPECT_EQ(Sound_IsPlaying(app, 0), 0);
}

TEST_F(ChannelTest, FinishedSoundFreesItsChannelWhenAsked) {
    uint32_t s = AddTone(u"s", 220);
    ASSERT_EQ(Play(s), PLAY_STARTED);
    Run(500);
    // Reaching the end does not free the channel by itself: the finished sound is still found on
    // it. Channel_IsPlaying on the next line notices the end and releases it, so the order of
    // these checks is part of the test.
    EXPECT_EQ(Sound_FindChannel(app, s), 1);
    EXPECT_EQ(Channel_IsPlaying(app, 1), 0);
    EXPECT_EQ(Sound_FindChannel(app, s), 0);
    EXPECT_EQ(app->channels[0].sound, nullptr);
}

TEST_F(ChannelTest, SampleByName) {
    ScratchDir dir;
    std::string path = dir.File("Tone.snd");
    WriteWholeFile(path, ToneBytes(kLong));
    std::u16string wide(path.begin(), path.end());
    // With a name flag the value passed to play is the address of a string, not a bank handle. The
    // channel then records sample 0 and keeps the low 16 bits of the flags, the extra 0x100 among
    // them.
    uint32_t flags = SOUND_TYPE_SAMPLES << PLAY_TYPE_SHIFT | PLAY_NAME_WIDE | 0x100;
    ASSERT_EQ(Play(reinterpret_cast<uintptr_t>(wide.c_str()), flags), PLAY_STARTED);
    EXPECT_EQ(app->channels[0].sample, 0u);
    EXPECT_EQ(app->channels[0].flags, flags & 0xFFFF);
    // The last 8 characters are the file name, so just that part is put in capitals. The lookup
    // compares names without regard to case and needs no file of that spelling.
    std::u16string upper = wide.substr(0, wide.size() - 8) + u"TONE.SND";
    EXPECT_EQ(Sound_FindChannel(app, reinterpret_cast<uintptr_t>(upper.c_str())), 1);
    EXPECT_EQ(Sound_IsPlaying(app, reinterpret_cast<uintptr_t>(upper.c_str())), 1);
    // The 8-bit form. A channel playing a name counts as free when a new
    // sample looks for one.
    std::string narrowFlagsName = path;
    ASSERT_EQ(Sound_PlayA(manager, app, reinterpret_cast<uintptr_t>(narrowFlagsName.c_str()), nullptr,
                          SOUND_TYPE_SAMPLES << PLAY_TYPE_SHIFT | PLAY_NAME_8BIT, 1, 0),
              PLAY_STARTED);
    EXPECT_EQ(Sound_FindChannel(app, reinterpret_cast<uintptr_t>(narrowFlagsName.c_str())), 1);
    // The new play took over channel 1, and its flags must describe the 8-bit string now held
    // there. A leftover wide bit would make later lookups read it as UTF-16.
    EXPECT_EQ(app->channels[0].flags & (PLAY_NAME_8BIT | PLAY_NAME_WIDE), PLAY_NAME_8BIT);
    std::string missing = dir.File("none.snd");
    EXPECT_EQ(Sound_PlayA(manager, app, reinterpret_cast<uintptr_t>(missing.c_str()), nullptr,
                          SOUND_TYPE_SAMPLES << PLAY_TYPE_SHIFT | PLAY_NAME_8BIT, 1, 0),
              PLAY_FAILED);
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    EXPECT_EQ(Sound_IsPlaying(app, 0), 0);
}

// ---- music ----

class MusicTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        path = dir.File("Mid1.mid");
        // Just the 14-byte MIDI header chunk: length 6, format 0, one track, 96 ticks per quarter
        // note. No track data follows, and the fake sequencer opens it all the same.
        WriteWholeFile(path, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
        wide.assign(path.begin(), path.end());
    }
    // The address points into the fixture's own string, so it holds as long as wide is not
    // changed.
    uintptr_t Name() { return reinterpret_cast<uintptr_t>(wide.c_str()); }
    static constexpr uint32_t kMusicName = SOUND_TYPE_MUSIC << PLAY_TYPE_SHIFT | PLAY_NAME_WIDE;
    // The end of play as the main window passes it on.
    void End() {
        // The device must have ended before the notification is passed on, since Sound_Stop with
        // SOUND_END_NOTIFY decides between another round and closing. A failed assertion here
        // leaves this helper but not the test that called it.
        ASSERT_TRUE(sequencer.TriggerEnd(app->music.mciDevice));
        Sound_Stop(app, SOUND_TYPE_MUSIC, SOUND_END_NOTIFY);
    }

    ScratchDir dir;
    std::string path;
    std::u16string wide;
};

TEST_F(MusicTest, LoopCounts) {
    ASSERT_EQ(Play(Name(), kMusicName | PLAY_LOOP_COUNT, 0, 3), PLAY_STARTED);
    int32_t device = app->music.mciDevice;
    // The first start counts as one of the 3 loops, so two ends bring the plays to 3 and the next
    // end closes the device. The replays reuse the open device, which is why the number saved
    // above still finds it.
    End();
    End();
    EXPECT_EQ(sequencer.Find(device)->plays, 3);
    EXPECT_EQ(Sound_IsPlaying(app, 0), 2);
    End();
    EXPECT_EQ(sequencer.OpenCount(), 0);
    EXPECT_EQ(app->music.mciDevice, -1);
    EXPECT_EQ(Sound_IsPlaying(app, 0), 0);

    // Endless.
    ASSERT_EQ(Play(Name(), kMusicName | PLAY_LOOP_COUNT, 0, 0), PLAY_STARTED);
    for (int round = 0; round < 3; ++round) End();
    EXPECT_EQ(sequencer.Find(app->music.mciDevice)->plays, 4);
    // Without the loop flag one end closes it.
    ASSERT_EQ(Play(Name(), kMusicName, 0, 5), PLAY_STARTED);
    End();
    EXPECT_EQ(app->music.mciDevice, -1);
    EXPECT_EQ(app->music.nameCopy, nullptr);
}

TEST_F(MusicTest, PauseResumeAndStates) {
    ASSERT_EQ(Play(Name(), kMusicName), PLAY_STARTED);
    int32_t device = app->music.mciDevice;
    EXPECT_EQ(Sound_IsPlaying(app, 0), 2);
    uint32_t s = AddTone(u"s", kLong);
    ASSERT_EQ(Play(s), PLAY_STARTED);
    // Samples and music together: 1 + 2 = 3. Asked about a single name, as on the next line,
    // Sound_IsPlaying answers a plain 1 even for music, whereas Sound_GetPausedState further down
    // answers 2 for the same name.
    EXPECT_EQ(Sound_IsPlaying(app, 0), 3);
    EXPECT_EQ(Sound_IsPlaying(app, Name()), 1);
    sequencer.Advance(device, 480);
    EXPECT_EQ(Sound_Pause(app, SOUND_TYPE_MUSIC, 0), 0);
    // The pause saves the device's position before playing stops, and the resume starts from that
    // position, 480, instead of from the beginning.
    EXPECT_EQ(app->music.pausedPosition, 480);
    EXPECT_FALSE(sequencer.Find(device)->playing);
    EXPECT_EQ(Sound_GetPausedState(app, 0), 2);
    EXPECT_EQ(Sound_GetPausedState(app, Name()), 2);
    Sound_Pause(app, SOUND_TYPE_SAMPLES, 0);
    EXPECT_EQ(Sound_GetPausedState(app, 0), 3);
    EXPECT_EQ(Sound_Resume(app, SOUND_TYPE_MUSIC, 0), 0);
    EXPECT_TRUE(sequencer.Find(device)->playing);
    EXPECT_EQ(sequencer.Find(device)->position, 480u);
    EXPECT_EQ(sequencer.Find(device)->lastFrom, plat::MidiFrom::Position);
    // Resuming the music clears just its own bit, so 3 becomes 1 and the samples stay paused.
    EXPECT_EQ(Sound_GetPausedState(app, 0), 1);
    // Protected music stays unless replaced.
    Sound_Stop(app, SOUND_TYPE_MUSIC, 0);
    ASSERT_EQ(Play(Name(), kMusicName | PLAY_PROTECTED), PLAY_STARTED);
    EXPECT_EQ(Play(Name(), kMusicName), PLAY_FAILED);
    EXPECT_EQ(Play(Name(), kMusicName | PLAY_REPLACE), PLAY_STARTED);
    // The replaced music must have closed its device: a count of 2 would mean that the old one had
    // leaked.
    EXPECT_EQ(sequencer.OpenCount(), 1);
}

TEST_F(MusicTest, BankEntriesNamesAndErrors) {
    // A music entry holds the file's path.
    std::u16string data = wide + u'\0';
    uint32_t m = Bank_AddSoundW(app, SOUND_TYPE_MIDI, u"m", data.data(), static_cast<uint32_t>(2 * data.size()));
    ASSERT_EQ(Play(m), PLAY_STARTED);
    EXPECT_EQ(sequencer.Find(app->music.mciDevice)->path, path);
    EXPECT_EQ(Sound_IsPlaying(app, m), 1);
    // The play itself carried no name flag. It is set because the entry's data is a UTF-16 path,
    // and later replays depend on it to read the name correctly.
    EXPECT_EQ(app->music.flags & PLAY_NAME_WIDE, PLAY_NAME_WIDE);
    // A file that is not MIDI does not open; nothing is left open.
    std::string other = dir.File("x.mid");
    WriteWholeFile(other, {'R', 'I', 'F', 'F', 0, 0});
    std::u16string otherWide(other.begin(), other.end());
    // The sequencer's own error code is returned in place of PLAY_FAILED. The music from the entry
    // above was still open, so the two checks that follow also show that it is closed even though
    // the new file does not start.
    EXPECT_EQ(Play(reinterpret_cast<uintptr_t>(otherWide.c_str()), kMusicName), int32_t(plat::midi_error::NotMidi));
    EXPECT_EQ(app->music.mciDevice, -1);
    EXPECT_EQ(sequencer.OpenCount(), 0);
    // Types other than 1 and 2 fail.
    EXPECT_EQ(Play(Name(), 3 << PLAY_TYPE_SHIFT | PLAY_NAME_WIDE), PLAY_FAILED);
}

TEST_F(MusicTest, LoopReplayWithNoDeviceKeepsTheNameForm) {
    // UTF-16 name: replayed through the UTF-16 play.
    ASSERT_EQ(Play(Name(), kMusicName | PLAY_LOOP_COUNT, 0, 0), PLAY_STARTED);
    int32_t first = app->music.mciDevice;
    sequencer.Close(first); // the device went away
    // With the device number cleared, the end notification has nothing to rewind. It has to open
    // the file again from the name saved with the music, read in the width its flags give.
    app->music.mciDevice = -1;
    Sound_Stop(app, SOUND_TYPE_MUSIC, SOUND_END_NOTIFY);
    ASSERT_NE(app->music.mciDevice, -1);
    EXPECT_EQ(sequencer.Find(app->music.mciDevice)->path, path);
    EXPECT_EQ(Sound_IsPlaying(app, Name()), 1);
    Sound_Stop(app, SOUND_TYPE_MUSIC, 0);

    // 8-bit name: through the 8-bit play.
    ASSERT_EQ(Sound_PlayA(manager, app, reinterpret_cast<uintptr_t>(path.c_str()), nullptr,
                          SOUND_TYPE_MUSIC << PLAY_TYPE_SHIFT | PLAY_NAME_8BIT | PLAY_LOOP_COUNT, 2, 0),
              PLAY_STARTED);
    sequencer.Close(app->music.mciDevice);
    app->music.mciDevice = -1;
    Sound_Stop(app, SOUND_TYPE_MUSIC, SOUND_END_NOTIFY);
    ASSERT_NE(app->music.mciDevice, -1);
    EXPECT_EQ(sequencer.Find(app->music.mciDevice)->path, path);
    // The reopened music carries on with the remaining count: 2 loops less the one that ended
    // leave 1. Starting over with the full count would play too often.
    EXPECT_EQ(app->music.loopsLeft, 1);
    EXPECT_EQ(Sound_IsPlaying(app, reinterpret_cast<uintptr_t>(path.c_str())), 1);
}

// ---- sounds left in the application file ----

struct Record {
    // The bytes to write to disk and the reference that describes them, kept apart so a test can
    // damage either one. The caller sets ref.path, and the string it points to must live until the
    // record has been read.
    std::vector<uint8_t> file;
    SoundFileRef ref{};
};

// A file with some leading bytes, then the record: the UTF-16 name and the
// sound, packed with a 32-bit size when asked.
Record MakeRecord(const std::u16string& name, const std::vector<uint8_t>& sound, bool packed) {
    std::vector<uint8_t> plain(2 * name.size());
    std::memcpy(plain.data(), name.data(), plain.size());
    plain.insert(plain.end(), sound.begin(), sound.end());
    Record r;
    // The 37 leading bytes give the record a position other than 0, so a reader that ignores
    // ref.position gets filler instead of the name.
    r.file.assign(37, 0xEE);
    r.ref.handle = -1;
    r.ref.position = static_cast<uint32_t>(r.file.size());
    // The size is that of the unpacked record, name included, even when it is packed; nameLength
    // counts characters. For Jump and a 16-byte tone that is 4 * 2 + 16 = 24 bytes with a name
    // length of 4.
    r.ref.size = static_cast<uint32_t>(plain.size());
    r.ref.nameLength = static_cast<uint32_t>(name.size());
    r.ref.compressed = packed;
    if (packed) {
        // compressBound gives the largest size the result can have, and compress then lowers n to
        // the real one. That real size goes in front of the packed bytes, lowest byte first.
        uLongf n = compressBound(plain.size());
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, plain.data(), plain.size());
        for (int i = 0; i < 4; ++i) r.file.push_back(static_cast<uint8_t>(n >> (8 * i)));
        r.file.insert(r.file.end(), z.begin(), z.begin() + n);
    } else {
        r.file.insert(r.file.end(), plain.begin(), plain.end());
    }
    r.file.insert(r.file.end(), 11, 0xDD);
    return r;
}

TEST_F(ChannelTest, SoundReadOnFirstPlay) {
    ScratchDir dir;
    std::string path = dir.File("app.dat");
    std::u16string widePath(path.begin(), path.end());
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        Record r = MakeRecord(u"Jump", ToneBytes(kLong), packed);
        WriteWholeFile(path, r.file);
        r.ref.path = widePath.c_str();
        uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Jump", &r.ref, sizeof r.ref);
        ASSERT_EQ(Play(h), PLAY_STARTED);
        SoundInfo info;
        ASSERT_EQ(Bank_GetSoundInfoW(app, h, &info), 1);
        // The first play replaces the reference with the sound itself: the load flag is gone and
        // the data is the 16 tone bytes, with the name in front of them split off.
        EXPECT_EQ(info.typeAndFlags, uint32_t(SOUND_TYPE_WAVE));
        EXPECT_EQ(Bank_GetSoundData(app, h, nullptr), 16u);
        char16_t name[8] = {};
        Bank_GetSoundNameW(app, h, name, 8);
        EXPECT_EQ(std::u16string(name), u"Jump");
        // The second play reads memory: the file is no longer needed.
        std::remove(path.c_str());
        Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
        EXPECT_EQ(Play(h), PLAY_STARTED);
        Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    }
    // Without a sound manager the entry is still read and stored.
    Record r = MakeRecord(u"N", ToneBytes(100), false);
    WriteWholeFile(path, r.file);
    r.ref.path = widePath.c_str();
    uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"N", &r.ref, sizeof r.ref);
    // Nothing can be heard without a manager, yet the play counts as started and the entry is
    // filled.
    EXPECT_EQ(Sound_PlayW(nullptr, app, h, nullptr, 0, 1, 0), PLAY_STARTED);
    EXPECT_EQ(Bank_GetSoundData(app, h, nullptr), 16u);
}

TEST_F(ChannelTest, DamagedRecordsFail) {
    ScratchDir dir;
    std::string path = dir.File("app.dat");
    std::u16string widePath(path.begin(), path.end());
    struct Case {
        const char* what;
        bool packed;
        void (*damage)(Record&);
    };
    // An undamaged record here is 24 bytes and ends 11 bytes before the end of the file, so 100
    // more runs past it. A name of 24 characters would need 48 bytes. Byte 37 + 3 is the top byte
    // of the packed size, raising it to about 2 GB, and byte 37 + 4 is the first byte of the zlib
    // header.
    const Case cases[] = {
        {"name longer than the record", false, [](Record& r) { r.ref.nameLength = r.ref.size; }},
        {"name beyond the record", false, [](Record& r) { r.ref.nameLength = r.ref.size + 1; }},
        {"record past the file's end", false, [](Record& r) { r.ref.size += 100; }},
        {"inflates short", true, [](Record& r) { r.ref.size += 1; }},
        {"inflates long", true, [](Record& r) { r.ref.size -= 1; }},
        {"packed size past the end", true, [](Record& r) { r.file[37 + 3] = 0x7F; }},
        {"not zlib", true, [](Record& r) { r.file[37 + 4] ^= 0xFF; }},
        {"no file", false, [](Record& r) { r.ref.path = u"/nonexistent/app.dat"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = MakeRecord(u"Jump", ToneBytes(1000), c.packed);
        r.ref.path = widePath.c_str();
        // The damage comes after the path is set, because one case replaces the path, and before
        // the file is written, because others change its bytes.
        c.damage(r);
        WriteWholeFile(path, r.file);
        uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Jump", &r.ref, sizeof r.ref);
        EXPECT_EQ(Play(h), PLAY_FAILED);
        SoundInfo info;
        ASSERT_EQ(Bank_GetSoundInfoW(app, h, &info), 1);
        EXPECT_EQ(info.typeAndFlags & SOUND_FLAG_LOAD_ON_PLAY, SOUND_FLAG_LOAD_ON_PLAY); // left as it was
    }
    // A record too small to be a reference.
    uint32_t tiny = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"T", "ab", 2);
    EXPECT_EQ(Play(tiny), PLAY_FAILED);
}

// A record claiming far more than the file (or, packed, than its packed bytes
// can inflate to) is refused before anything is allocated.
TEST_F(ChannelTest, ClaimsBeyondWhatTheRecordHoldsTakeNoMemory) {
    ScratchDir dir;
    std::string path = dir.File("app.dat");
    std::u16string widePath(path.begin(), path.end());
    for (bool packed : {true, false}) {
        SCOPED_TRACE(packed);
        Record r = MakeRecord(u"Jump", ToneBytes(1000), packed);
        r.ref.path = widePath.c_str();
        // A claim of 256 MiB against a file of well under a hundred bytes. Deflate expands at most
        // about 1032 to 1, so the packed form cannot reach it either.
        r.ref.size = 256u << 20;
        WriteWholeFile(path, r.file);
        uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Jump", &r.ref, sizeof r.ref);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(Play(h), PLAY_FAILED);
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is the peak of the process, so a large buffer filled and released inside the
        // call would still show. The limit of 32 MiB leaves room for ordinary allocations but not
        // for the 256 MiB claimed.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);  // kilobytes
    }
}

// A damaged record is refused once and not read again: a later play answers
// -1 even when the file has come to hold what the record claims.
TEST_F(ChannelTest, ARefusedRecordIsNotReadAgain) {
    ScratchDir dir;
    std::string path = dir.File("app.dat");
    std::u16string widePath(path.begin(), path.end());
    std::vector<uint8_t> sound = ToneBytes(1000);
    Record r = MakeRecord(u"Jump", sound, true);
    r.ref.path = widePath.c_str();
    r.ref.size += 1;  // inflates one byte short
    WriteWholeFile(path, r.file);
    uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Jump", &r.ref, sizeof r.ref);
    EXPECT_EQ(Play(h), PLAY_FAILED);

    // One more byte makes the unpacked record 25 bytes, exactly what the first reference claims,
    // at the same position. The file is now valid for that reference, so a failure can come just
    // from the remembered refusal.
    sound.push_back(0);
    Record longer = MakeRecord(u"Jump", sound, true);
    ASSERT_EQ(longer.ref.size, r.ref.size);
    WriteWholeFile(path, longer.file);
    EXPECT_EQ(Play(h), PLAY_FAILED);
    SoundInfo info;
    ASSERT_EQ(Bank_GetSoundInfoW(app, h, &info), 1);
    // The load flag is still set after the refusal, so the flag alone does not tell whether a
    // record may still be read.
    EXPECT_EQ(info.typeAndFlags & SOUND_FLAG_LOAD_ON_PLAY, SOUND_FLAG_LOAD_ON_PLAY);
    // The same reference in a fresh entry reads the file as it is now.
    uint32_t fresh = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Jump2", &r.ref, sizeof r.ref);
    EXPECT_EQ(Play(fresh), PLAY_STARTED);
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
}

// Two channels streaming one region of a file through one shared handle.
class SharedFileTest : public ChannelTest {
protected:
    void SetUp() override {
        // The folder is set before the base SetUp, so the library, the app and the sound manager
        // all start with it in place.
        filterFolder = folder.widePath();
        ChannelTest::SetUp();
    }
    FilterFolder folder{"wav.sft"};
};

TEST_F(SharedFileTest, TwoChannelsStreamOneRegion) {
    // 3 s of a ramp, quiet enough that two copies never clip.
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < 22050 * 3; ++i) {
        // The ramp runs from -2000 to 1999, so two copies added together stay between -4000 and
        // 3998, far inside 16 bits. Clipping would break the exact comparison at the end.
        int16_t v = static_cast<int16_t>(int32_t(i % 4000) - 2000);
        samples.push_back(uint8_t(v));
        samples.push_back(uint8_t(uint16_t(v) >> 8));
    }
    std::vector<uint8_t> wav = WavBytes(1, 1, 16, 22050, samples);
    // Reference: one copy from memory.
    uint32_t memory = Bank_AddSoundW(app, SOUND_TYPE_WAVE, u"m", wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_EQ(Play(memory), PLAY_STARTED);
    Run(2000);
    std::vector<int16_t> single = plat::AudioTakeOutput();
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    // Output still on its way after the stop is played out and thrown away, so that the next
    // recording starts with the streamed copies alone.
    Run(100);
    plat::AudioTakeOutput();

    ScratchDir dir;
    std::string path = dir.File("app.dat");
    Record r = MakeRecord(u"Ramp", wav, false);
    WriteWholeFile(path, r.file);
    int handle = plat::FileOpen(path, plat::FileAccess::Read);
    ASSERT_NE(handle, plat::kNoFile);
    r.ref.handle = handle;
    // SOUND_FLAG_PLAY_FROM_FILE streams the region through the open handle, so no path is set.
    // Both plays start before any time runs and must therefore stay in step.
    uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_PLAY_FROM_FILE, u"Ramp", &r.ref, sizeof r.ref);
    ASSERT_EQ(Play(h), PLAY_STARTED);
    ASSERT_EQ(Play(h), PLAY_STARTED);
    EXPECT_EQ(Sound_FindChannel(app, h), 1);
    plat::FileSeek(handle, 5, plat::SeekFrom::Begin); // the handle's own position is nobody's concern
    Run(2000);
    std::vector<int16_t> twice = plat::AudioTakeOutput();
    ASSERT_EQ(twice.size(), single.size());
    size_t audible = 0, wrong = 0;
    for (size_t i = 0; i < single.size(); ++i) {
        // Counting the samples that are not zero guards against an empty success: two silent
        // recordings would also satisfy the doubling check.
        audible += single[i] != 0;
        wrong += twice[i] != 2 * single[i];
    }
    EXPECT_GT(audible, single.size() / 2);
    EXPECT_EQ(wrong, 0u);
    // The channels read through the handle while they play, so they are stopped before it is
    // closed.
    Sound_Stop(app, SOUND_TYPE_SAMPLES, 0);
    plat::FileClose(handle);
}

} // namespace
} // namespace quilltest
