// MIDI music: a sequencer that plays Standard MIDI Files on numbered devices.
//
// A device is opened on one file (its first four bytes must be "MThd"; the
// synthesizer also wants every chunk up to the last track within the file), played
// from a position, from the start or from where it stands, paused (it keeps
// its position) and closed. A device that plays to the end of its file by
// itself posts msg::MciNotify to the window given to its last play, with
// wParam kMusicNotifySuccess and the device number in lParam; a pause or a
// close posts nothing, and closing a device takes back an end notification it
// posted that is still waiting in the queue, so that nothing arrives for a
// device that is no longer open. Device numbers are never reused.
//
// Errors are this layer's own non-zero numbers (midi_error); callers only test
// for non-zero.
//
// The sequencer in use is the synthesizer (sound font rendering inside the
// sound mixer's output, so that samples and music share one device) unless
// another is installed: tests install a FakeMidiSequencer, which makes no
// sound, keeps a position of its own and ends when told to.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/window/window.h"

namespace plat {

namespace midi_error {
inline constexpr uint32_t NoFile = 0x100;     // the file cannot be opened
inline constexpr uint32_t NotMidi = 0x101;    // no "MThd" at its start, or unreadable
inline constexpr uint32_t BadDevice = 0x102;  // no such device open
inline constexpr uint32_t NoSynth = 0x103;    // no synthesizer or sound font
inline constexpr uint32_t Failed = 0x104;     // the synthesizer refused
} // namespace midi_error

// wParam of the end notification.
inline constexpr uintptr_t kMusicNotifySuccess = 1;
inline constexpr uintptr_t kMusicNotifyAborted = 4;

enum class MidiFrom {
    Position, // the position given
    Start,    // position 0
    Current,  // where the device stands
};

class MidiSequencer {
public:
    MidiSequencer() = default;
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;
    virtual ~MidiSequencer() = default;

    // Opens a device on the file (native path); *device gets its number.
    virtual uint32_t Open(const std::string& path, int32_t* device) = 0;
    // Plays; the end notification goes to `notify` (null: none).
    virtual uint32_t Play(int32_t device, WindowHandle notify, MidiFrom from, uint32_t position) = 0;
    // The position (an opaque count that Play takes back).
    virtual uint32_t GetPosition(int32_t device, uint32_t* position) = 0;
    virtual uint32_t Pause(int32_t device) = 0;
    virtual uint32_t Close(int32_t device) = 0;
};

// The sequencer in use (the synthesizer unless one is installed).
MidiSequencer& GetMidiSequencer();
// Installs a sequencer (null: the synthesizer again); answers the one before.
MidiSequencer* SetMidiSequencer(MidiSequencer* sequencer);

// Helpers for sequencers.
// 0 when the file opens and begins with "MThd".
uint32_t MidiCheckFile(const std::string& path);
// Posts the end notification of a device.
void MidiPostEnd(WindowHandle window, int32_t device);
// Takes back the end notifications of a device still waiting in the window's
// queue.
void MidiDropEnd(WindowHandle window, int32_t device);

// A sequencer without sound for tests. Its position moves only when the test
// says so; TriggerEnd makes a playing device end as a file does.
class FakeMidiSequencer : public MidiSequencer {
public:
    struct Device {
        std::string path;
        WindowHandle notify = nullptr;
        bool playing = false;
        uint32_t position = 0;
        int32_t plays = 0;       // calls of Play
        MidiFrom lastFrom = MidiFrom::Start;
    };

    uint32_t Open(const std::string& path, int32_t* device) override;
    uint32_t Play(int32_t device, WindowHandle notify, MidiFrom from, uint32_t position) override;
    uint32_t GetPosition(int32_t device, uint32_t* position) override;
    uint32_t Pause(int32_t device) override;
    uint32_t Close(int32_t device) override;

    // Moves a playing device's position on.
    void Advance(int32_t device, uint32_t amount);
    // A playing device reaches its end: it stops and posts its notification.
    // False when the device is not open or not playing.
    bool TriggerEnd(int32_t device);
    // The device, or null when it is not open.
    const Device* Find(int32_t device) const;
    int32_t OpenCount() const;
    int32_t LastDevice() const { return next_ - 1; }
    int32_t opens = 0; // successful opens so far

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Device> devices_;
    int32_t next_ = 1;
};

} // namespace plat
