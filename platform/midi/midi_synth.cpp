// The synthesizer sequencer: one software synthesizer with the General MIDI
// sound font, one file player per open device. The synthesizer renders inside
// the mixer's output (an AudioSource), and the players are clocked by the
// samples rendered, so that music keeps time with the sound it makes, also on
// the headless device. Everything that touches a player takes the mixer's lock.
//
// A stopped player reports itself done, and one that reached the end of its
// file goes on reporting itself playing, so each device keeps its own playing
// flag and the end is the player's position passing its file's length. Pausing stops the player, which
// keeps its place; a device that ended (or is played from the start again)
// gets a new player on the same file.
#include "platform/midi/midi_synth.h"

#include <fluidsynth.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/modules.h"
#include "platform/sound/audio.h"

namespace plat {

namespace {

// The synthesizer library, bound when music is first opened, so that
// programs and modules that never play music do not load it.
#define QUILL_FLUID_FUNCTIONS(X) \
    X(new_fluid_settings) \
    X(fluid_settings_setnum) \
    X(fluid_settings_setstr) \
    X(new_fluid_synth) \
    X(delete_fluid_synth) \
    X(fluid_synth_sfload) \
    X(fluid_set_log_function) \
    X(new_fluid_player) \
    X(delete_fluid_player) \
    X(fluid_player_add) \
    X(fluid_player_play) \
    X(fluid_player_stop) \
    X(fluid_player_seek) \
    X(fluid_player_get_current_tick) \
    X(fluid_player_get_total_ticks) \
    X(fluid_player_get_status) \
    X(fluid_synth_write_float) \
    X(fluid_synth_all_notes_off)

struct FluidLibrary {
#define QUILL_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    QUILL_FLUID_FUNCTIONS(QUILL_FLUID_POINTER)
#undef QUILL_FLUID_POINTER

    bool Bind() {
        ModuleHandle module = LoadModule("libfluidsynth.so.3");
        if (!module) return false;
        bool all = true;
#define QUILL_FLUID_BIND(name)                                                   \
    name = reinterpret_cast<decltype(name)>(GetModuleSymbol(module, #name));    \
    all = all && name;
        QUILL_FLUID_FUNCTIONS(QUILL_FLUID_BIND)
#undef QUILL_FLUID_BIND
        return all; // the library stays loaded for the process
    }
};

FluidLibrary fl;

// Largest file the synthesizer is handed: music files are far smaller.
constexpr int64_t kMaxMidiFile = 64 << 20;

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Whether the file's chunks lie within it: a header chunk of at least 6 bytes
// that asks for at least one track, then chunks up to the last track asked for,
// each whole. The synthesizer's reader trusts chunk lengths (one that claims
// more than the file can hang it), so a file that lies about them is not MIDI
// to us.
bool ChunksFitFile(const std::string& path) {
    FileHandle file = FileOpen(path, FileAccess::Read);
    if (file == kNoFile) return false;
    const int64_t size = FileSize(file);
    std::vector<uint8_t> bytes;
    if (size >= 14 && size <= kMaxMidiFile) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        if (FileReadAt(file, 0, bytes.data(), bytes.size(), &got) != FileStatus::Ok || got != bytes.size()) bytes.clear();
    }
    FileClose(file);
    if (bytes.empty()) return false;
    const uint32_t headerLength = BigEndian32(&bytes[4]);
    const uint32_t tracks = uint32_t(bytes[10]) << 8 | bytes[11];
    if (headerLength < 6 || headerLength > bytes.size() - 8 || tracks == 0) return false;
    size_t at = 8 + size_t{headerLength};
    for (uint32_t found = 0; found < tracks;) {
        if (bytes.size() - at < 8) return false;
        const uint32_t length = BigEndian32(&bytes[at + 4]);
        if (length > bytes.size() - at - 8) return false;
        if (std::memcmp(&bytes[at], "MTrk", 4) == 0) ++found;
        at += 8 + size_t{length};
    }
    return true;
}

class Synthesizer : public MidiSequencer, public AudioSource {
public:
    uint32_t Open(const std::string& path, int32_t* device) override {
        if (uint32_t error = MidiCheckFile(path)) return error;
        if (!ChunksFitFile(path)) return midi_error::NotMidi;
        if (!Start()) return midi_error::NoSynth;
        AudioDevice* audio = AudioOpenDevice(); // music plays only while a device is open
        uint32_t error = 0;
        int32_t id = 0;
        {
            auto lock = AudioLockMixer();
            fluid_player_t* player = NewPlayer(path);
            if (!player) {
                error = midi_error::NotMidi;
            } else {
                id = next_++;
                Device& d = devices_[id];
                d.path = path;
                d.player = player;
                d.audio = audio;
            }
        }
        if (error) {
            if (audio) AudioCloseDevice(audio);
            return error;
        }
        if (device) *device = id;
        return 0;
    }

    uint32_t Play(int32_t device, WindowHandle notify, MidiFrom from, uint32_t position) override {
        auto lock = AudioLockMixer();
        Device* d = Find(device);
        if (!d) return midi_error::BadDevice;
        if (d->ended || (from == MidiFrom::Start && !d->fresh)) {
            fluid_player_t* player = NewPlayer(d->path);
            if (!player) return midi_error::Failed;
            fl.delete_fluid_player(d->player);
            d->player = player;
            d->fresh = true;
        }
        if (from == MidiFrom::Position && fl.fluid_player_seek(d->player, static_cast<int>(position)) != FLUID_OK)
            return midi_error::Failed;
        if (fl.fluid_player_play(d->player) != FLUID_OK) return midi_error::Failed;
        d->notify = notify;
        d->playing = true;
        d->ended = false;
        d->fresh = false;
        return 0;
    }

    uint32_t GetPosition(int32_t device, uint32_t* position) override {
        auto lock = AudioLockMixer();
        Device* d = Find(device);
        if (!d) return midi_error::BadDevice;
        if (position) *position = static_cast<uint32_t>(std::max(0, fl.fluid_player_get_current_tick(d->player)));
        return 0;
    }

    uint32_t Pause(int32_t device) override {
        auto lock = AudioLockMixer();
        Device* d = Find(device);
        if (!d) return midi_error::BadDevice;
        if (d->playing) {
            fl.fluid_player_stop(d->player);
            fl.fluid_synth_all_notes_off(synth_, -1);
        }
        d->playing = false;
        return 0;
    }

    uint32_t Close(int32_t device) override {
        Device closed;
        {
            auto lock = AudioLockMixer();
            auto it = devices_.find(device);
            if (it == devices_.end()) return midi_error::BadDevice;
            closed = it->second;
            devices_.erase(it);
            if (closed.playing) fl.fluid_synth_all_notes_off(synth_, -1);
            fl.delete_fluid_player(closed.player);
        }
        // Whatever the device posted before it closed is taken back.
        MidiDropEnd(closed.notify, device);
        if (closed.audio) AudioCloseDevice(closed.audio);
        return 0;
    }

    void MixInto(int32_t* accumulator, uint32_t frames) override {
        if (devices_.empty()) return;
        left_.resize(frames);
        right_.resize(frames);
        fl.fluid_synth_write_float(synth_, static_cast<int>(frames), left_.data(), 0, 1, right_.data(), 0, 1);
        for (uint32_t i = 0; i < frames; ++i) {
            accumulator[2 * i] += static_cast<int32_t>(std::lround(left_[i] * 32767.0f));
            accumulator[2 * i + 1] += static_cast<int32_t>(std::lround(right_[i] * 32767.0f));
        }
        for (auto& [id, d] : devices_) {
            if (d.playing && Finished(d.player)) {
                fl.fluid_player_stop(d.player);
                d.playing = false;
                d.ended = true;
                MidiPostEnd(d.notify, id);
            }
        }
    }

private:
    struct Device {
        std::string path;
        fluid_player_t* player = nullptr;
        AudioDevice* audio = nullptr;
        WindowHandle notify = nullptr;
        bool playing = false;
        bool ended = false;
        bool fresh = true; // not played since the player was made
    };

    // The player has passed the end of its longest track. (The installed
    // player keeps reporting itself playing after the end of its last file;
    // a done status is taken as the end as well.)
    static bool Finished(fluid_player_t* player) {
        return fl.fluid_player_get_status(player) == FLUID_PLAYER_DONE ||
               fl.fluid_player_get_current_tick(player) >= fl.fluid_player_get_total_ticks(player);
    }

    Device* Find(int32_t device) {
        auto it = devices_.find(device);
        return it == devices_.end() ? nullptr : &it->second;
    }

    // A player on the file, clocked by the samples rendered; null when the
    // file does not load.
    fluid_player_t* NewPlayer(const std::string& path) {
        fluid_player_t* player = fl.new_fluid_player(synth_);
        if (!player) return nullptr;
        if (fl.fluid_player_add(player, path.c_str()) != FLUID_OK) {
            fl.delete_fluid_player(player);
            return nullptr;
        }
        return player;
    }

    // Makes the synthesizer and loads the sound font once.
    bool Start() {
        std::lock_guard<std::mutex> lock(startMutex_);
        if (synth_) return true;
        if (failed_) return false;
        failed_ = true;
        if (!fl.Bind()) return false;
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fl.fluid_set_log_function(level, nullptr, nullptr);
        settings_ = fl.new_fluid_settings();
        if (!settings_) return false;
        fl.fluid_settings_setnum(settings_, "synth.sample-rate", kMixRate);
        fl.fluid_settings_setstr(settings_, "player.timing-source", "sample");
        fluid_synth_t* synth = fl.new_fluid_synth(settings_);
        if (!synth) return false;
        bool loaded = false;
        for (const char* path : kSoundFontPaths) {
            if (FileExists(path) && fl.fluid_synth_sfload(synth, path, 1) != FLUID_FAILED) {
                loaded = true;
                break;
            }
        }
        if (!loaded) {
            fl.delete_fluid_synth(synth);
            return false;
        }
        {
            auto mixer = AudioLockMixer();
            synth_ = synth;
        }
        AudioAddSource(this);
        failed_ = false;
        return true;
    }

    std::mutex startMutex_;
    bool failed_ = false;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    std::map<int32_t, Device> devices_; // under the mixer's lock
    int32_t next_ = 1;
    std::vector<float> left_, right_;   // render scratch
};

} // namespace

MidiSequencer& SynthSequencer() {
    // Made once and kept to the end of the process: the mixer may still
    // render it while static objects are destroyed.
    static Synthesizer* synthesizer = new Synthesizer;
    return *synthesizer;
}

} // namespace plat
