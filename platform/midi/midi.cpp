/*
 * Chooses the sequencer in use, gives sequencers shared helpers for checking a file and for
 * posting or withdrawing the end message, and implements a silent sequencer driven by hand. In the
 * silent one, Open makes a map entry under a new number, later calls find it by that number under
 * one mutex, and Close erases it. Playing does not move the position: Advance does that, and
 * TriggerEnd produces the end message.
 */
#include "platform/midi/midi.h"

#include <atomic>
#include <cstring>

#include "platform/base/files.h"
#include "platform/midi/midi_synth.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_queue.h"

namespace plat {

namespace {
std::atomic<MidiSequencer*> installed{nullptr};
} // namespace

MidiSequencer& GetMidiSequencer() {
    // A single load serves both the test and the result, so a swap to null in between cannot
    // produce a null reference.
    if (MidiSequencer* sequencer = installed.load()) return *sequencer;
    return SynthSequencer();
}

MidiSequencer* SetMidiSequencer(MidiSequencer* sequencer) { return installed.exchange(sequencer); }

uint32_t MidiCheckFile(const std::string& path) {
    FileHandle file = FileOpen(path, FileAccess::Read);
    if (file == kNoFile) return midi_error::NoFile;
    // Zeroed so that a file shorter than four bytes fails the compare below even when its read
    // reports Ok.
    char magic[4] = {};
    size_t got = 0;
    FileStatus status = FileRead(file, magic, sizeof magic, &got);
    FileClose(file);
    if (status != FileStatus::Ok || std::memcmp(magic, "MThd", 4) != 0) return midi_error::NotMidi;
    return 0;
}

void MidiPostEnd(WindowHandle window, int32_t device) {
    if (window) PostMessage(window, msg::MciNotify, kMusicNotifySuccess, device);
}

void MidiDropEnd(WindowHandle window, int32_t device) {
    if (window) RemovePostedMessages(window, msg::MciNotify, device);
}

// ---- the fake ----

uint32_t FakeMidiSequencer::Open(const std::string& path, int32_t* device) {
    // Checked before the lock and before a number is taken, so a refused file uses up no device
    // number.
    if (uint32_t error = MidiCheckFile(path)) return error;
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t id = next_++;
    devices_[id].path = path;
    ++opens;
    if (device) *device = id;
    return 0;
}

uint32_t FakeMidiSequencer::Play(int32_t device, WindowHandle notify, MidiFrom from, uint32_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return midi_error::BadDevice;
    Device& d = it->second;
    // Current matches neither test and keeps the position: after Play from Start, Advance by 50
    // and Pause, playing from Current goes on at 50.
    if (from == MidiFrom::Start) d.position = 0;
    if (from == MidiFrom::Position) d.position = position;
    d.notify = notify;
    d.playing = true;
    d.lastFrom = from;
    ++d.plays;
    return 0;
}

uint32_t FakeMidiSequencer::GetPosition(int32_t device, uint32_t* position) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return midi_error::BadDevice;
    if (position) *position = it->second.position;
    return 0;
}

uint32_t FakeMidiSequencer::Pause(int32_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return midi_error::BadDevice;
    it->second.playing = false;
    return 0;
}

uint32_t FakeMidiSequencer::Close(int32_t device) {
    WindowHandle notify = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = devices_.find(device);
        if (it == devices_.end()) return midi_error::BadDevice;
        notify = it->second.notify;
        devices_.erase(it);
    }
    // The entry is erased first, and TriggerEnd posts while holding the mutex, so no end message
    // for this device can follow the removal.
    MidiDropEnd(notify, device);
    return 0;
}

void FakeMidiSequencer::Advance(int32_t device, uint32_t amount) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    if (it != devices_.end() && it->second.playing) it->second.position += amount;
}

bool FakeMidiSequencer::TriggerEnd(int32_t device) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end() || !it->second.playing) return false;
    // Cleared before posting, so one Play yields at most one end message; a second call answers
    // false.
    it->second.playing = false;
    MidiPostEnd(it->second.notify, device);
    return true;
}

const FakeMidiSequencer::Device* FakeMidiSequencer::Find(int32_t device) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : &it->second;
}

int32_t FakeMidiSequencer::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(devices_.size());
}

} // namespace plat
