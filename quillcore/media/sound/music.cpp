// The application's MIDI music on the platform's sequencer: play, the end of
// play with the loop replay, pause and resume.
#include <cstring>
#include <string>

#include "platform/midi/midi.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"

namespace {

// The path a music entry holds as its data (UTF-16, or 8-bit for the 8-bit
// play), read no further than the data.
std::string EntryPath(AppContext* app, uintptr_t handle, bool wide) {
    // An unknown handle gives an empty path, not an error; PlayMusic still passes that to the
    // sequencer and returns what Open answers.
    BankEntry* entry = Bank_GetEntry(app, BANK_SOUNDS, static_cast<uint32_t>(handle));
    if (!entry) return {};
    const uint8_t* data = BankEntryData(entry);
    if (wide) {
        // Halving drops an odd last byte: 7 bytes of data give 3 units, and 6 bytes are copied.
        std::u16string name(entry->dataSize / 2, u'\0');
        std::memcpy(name.data(), data, 2 * name.size());
        // Cuts at the first zero unit. Data without one is fine too, because c_str() supplies a
        // terminator after the last unit.
        name.resize(std::char_traits<char16_t>::length(name.c_str()));
        return sound_detail::PathOf(name.c_str(), true);
    }
    std::string name(reinterpret_cast<const char*>(data), entry->dataSize);
    name.resize(std::strlen(name.c_str()));
    return sound_detail::PathOf(name.c_str(), false);
}

} // namespace

namespace sound_detail {

void CloseMusic(AppContext* app) {
    MusicState& music = app->music;
    if (music.mciDevice != -1) plat::GetMidiSequencer().Close(music.mciDevice);
    music.mciDevice = -1;
    FreeName(music.nameCopy);
    music.music = 0;
    music.flags = 0;
    music.loopsLeft = 0;
    music.paused = 0;
    music.pausedPosition = 0;
}

// Values up to SOUND_MAX_HANDLE are handles and compare as numbers, with 0 matching nothing;
// larger ones are name pointers, compared with the kept copy in the width recorded at play.
bool MusicIs(AppContext* app, uintptr_t value) {
    const MusicState& music = app->music;
    if (value <= SOUND_MAX_HANDLE) return value && music.music == value;
    return music.nameCopy && SameName(music.nameCopy, value, (music.flags & PLAY_NAME_WIDE) != 0);
}

int32_t PlayMusic(AppContext* app, uintptr_t value, plat::WindowHandle window, uint32_t flags, int32_t loops,
                  bool wide) {
    MusicState& music = app->music;
    // Refuses only when a device is open, the new play lacks PLAY_REPLACE, and the current music
    // was started with PLAY_PROTECTED or PLAY_REPLACE. Music started with neither gives way to any
    // play.
    if (music.mciDevice != -1 && !(flags & PLAY_REPLACE) && (music.flags & (PLAY_PROTECTED | PLAY_REPLACE)))
        return PLAY_FAILED;
    // The path and the copy come first: a replay passes the music's own copy,
    // which closing frees.
    bool byName = value > SOUND_MAX_HANDLE;
    std::string path = byName ? PathOf(reinterpret_cast<const void*>(value), wide) : EntryPath(app, value, wide);
    void* copy = byName ? CopyName(value, wide) : nullptr;
    // Returns before CloseMusic, so the current music plays on.
    if (byName && !copy) return PLAY_FAILED;
    // On a replay, value points at the copy that CloseMusic is about to free, so it moves to the
    // new one.
    if (byName && value == reinterpret_cast<uintptr_t>(music.nameCopy)) value = reinterpret_cast<uintptr_t>(copy);
    CloseMusic(app);

    plat::MidiSequencer& sequencer = plat::GetMidiSequencer();
    int32_t device = -1;
    uint32_t error = sequencer.Open(path, &device);
    if (!error) {
        error = sequencer.Play(device, window, plat::MidiFrom::Start, 0);
        // The device is not in the music state yet, so CloseMusic could not find it later.
        if (error) sequencer.Close(device);
    }
    if (error) {
        FreeName(copy);
        return static_cast<int32_t>(error);
    }
    music.mciDevice = device;
    music.loopsLeft = loops;
    music.flags = wide ? flags | PLAY_NAME_WIDE : flags;
    music.notifyWindow = reinterpret_cast<uintptr_t>(window);
    music.music = value;
    music.nameCopy = copy;
    return PLAY_STARTED;
}

// Any value but SOUND_END_NOTIFY closes the music, without being compared with what is playing.
int32_t StopMusic(AppContext* app, uintptr_t value) {
    MusicState& music = app->music;
    bool set = music.music || music.nameCopy;
    if (value == SOUND_END_NOTIFY && set && (music.flags & PLAY_LOOP_COUNT)) {
        // Zero loops without end. A count is the total number of plays: 3 replays at the first end
        // (leaving 2) and the second (leaving 1), then the third end closes.
        bool replay = music.loopsLeft == 0 || music.loopsLeft-- != 1;
        if (replay) {
            auto window = reinterpret_cast<plat::WindowHandle>(music.notifyWindow);
            if (music.mciDevice != -1) {
                plat::GetMidiSequencer().Play(music.mciDevice, window, plat::MidiFrom::Start, 0);
                return 0;
            }
            // Started again in the form it was given in: a UTF-16 name
            // through the UTF-16 play, an 8-bit one through the 8-bit play.
            uintptr_t again = music.nameCopy ? reinterpret_cast<uintptr_t>(music.nameCopy) : music.music;
            if (music.flags & PLAY_NAME_WIDE) {
                // loopsLeft is already lowered, so the new play carries the count on.
                Sound_PlayW(nullptr, app, again, window, music.flags, music.loopsLeft, 0);
            } else {
                Sound_PlayA(nullptr, app, again, window, music.flags, music.loopsLeft, 0);
            }
            return 0;
        }
    }
    CloseMusic(app);
    return 0;
}

int32_t PauseMusic(AppContext* app) {
    MusicState& music = app->music;
    // A second pause returns here and keeps the first position.
    if (music.mciDevice == -1 || music.paused) return 0;
    plat::MidiSequencer& sequencer = plat::GetMidiSequencer();
    uint32_t position = 0;
    uint32_t error = sequencer.GetPosition(music.mciDevice, &position);
    if (!error) error = sequencer.Pause(music.mciDevice);
    if (error) return static_cast<int32_t>(error);
    music.pausedPosition = static_cast<int32_t>(position);
    music.paused = 1;
    return 0;
}

int32_t ResumeMusic(AppContext* app) {
    MusicState& music = app->music;
    if (music.mciDevice == -1 || !music.paused) return 0;
    plat::MidiSequencer& sequencer = plat::GetMidiSequencer();
    auto window = reinterpret_cast<plat::WindowHandle>(music.notifyWindow);
    // Starts as a failure so that a paused position of 0 goes straight to the play from the
    // current place, which is also the fallback when playing from the position fails.
    uint32_t error = 1;
    if (music.pausedPosition)
        error = sequencer.Play(music.mciDevice, window, plat::MidiFrom::Position,
                               static_cast<uint32_t>(music.pausedPosition));
    if (error) error = sequencer.Play(music.mciDevice, window, plat::MidiFrom::Current, 0);
    // The music stays marked as paused with its position, so resuming can be tried again.
    if (error) return static_cast<int32_t>(error);
    music.paused = 0;
    music.pausedPosition = 0;
    return 0;
}

} // namespace sound_detail
