// Samples on the application's channels: the play operation, the channel
// choice, sounds read on first play or streamed from the application file,
// and the per-sample, per-channel and global operations.
#include "quillcore/media/sound/sound_channels.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/midi/midi.h"
#include "platform/base/text.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/base/text.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_bank.h"

namespace {

// The low 16 bits of a channel's flags belong to the current play and come from the caller's word.
// PlaySample replaces just these and FreeChannel clears just these, so state kept above them
// outlives the sample.
constexpr uint32_t kPlayFlagBits = 0xFFFF;
// Either bit on a busy channel keeps later plays from taking it, unless they carry PLAY_REPLACE
// themselves. A sample started with PLAY_REPLACE is therefore protected too.
constexpr uint32_t kProtection = PLAY_PROTECTED | PLAY_REPLACE;

// One value carries either a bank handle or the address of a file name; anything above
// SOUND_MAX_HANDLE is read as an address. Zero passes as a handle, so callers test for it
// separately.
bool IsHandle(uintptr_t value) { return value <= SOUND_MAX_HANDLE; }

// Null for a name or for 0, so callers can use the result to tell stored entries from the rest.
SoundEntry* EntryOf(AppContext* app, uintptr_t handle) {
    if (!IsHandle(handle) || !handle) return nullptr;
    return reinterpret_cast<SoundEntry*>(Bank_GetEntry(app, BANK_SOUNDS, static_cast<uint32_t>(handle)));
}

// Channel numbers are 1-based: number 3 is channels[2]. Null for 0 or a number out of range, which
// ChooseChannel takes as a request to pick a channel itself.
SoundChannel* ChannelAt(AppContext* app, int32_t number) {
    if (!app || number < 1 || number > app->channelCount || number > APP_SOUND_CHANNELS) return nullptr;
    return &app->channels[number - 1];
}

// At least 1 whatever the stored count, so that channels[count - 1] in ChooseChannel is a valid
// element.
int32_t ChannelsInUse(AppContext* app) { return std::clamp(app->channelCount, 1, APP_SOUND_CHANNELS); }

// PlaySample fills in one of the two: the handle for a bank sound, the name copy for a file.
bool HoldsSample(const SoundChannel& channel) { return channel.sample != 0 || channel.name != nullptr; }

// The flags of the channel decide whether both names are read as 16-bit or 8-bit text, so a name
// passed in must have the width the channel's flag states.
bool Holds(const SoundChannel& channel, uintptr_t value) {
    if (!value) return false;
    if (IsHandle(value)) return channel.sample == value;
    return channel.name && sound_detail::SameName(channel.name, value, (channel.flags & PLAY_NAME_WIDE) != 0);
}

// A paused sound counts as active; otherwise FreeIfFinished would release it and there would be
// nothing left to resume.
bool SoundActive(CSound* sound) { return sound && (sound->IsPlaying() || sound->paused); }

// Releases the channel's sound (stopping it when it still plays) and empties
// the channel; volume, pan, frequency and the reserved flag stay.
void FreeChannel(SoundChannel& channel) {
    // Drops the channel's reference first, while the pointer is still there.
    if (channel.sound) channel.sound->Release();
    channel.sound = nullptr;
    channel.sample = 0;
    channel.flags &= ~kPlayFlagBits;
    // Also nulls the pointer, without which HoldsSample would go on reporting the channel as
    // occupied.
    sound_detail::FreeName(channel.name);
}

// Frees the channel when it holds a sample whose sound has finished; answers
// whether it did.
bool FreeIfFinished(SoundChannel& channel) {
    // An empty channel answers false since there is nothing to free. A channel that holds a sample
    // but has no sound counts as finished.
    if (!HoldsSample(channel) || SoundActive(channel.sound)) return false;
    FreeChannel(channel);
    return true;
}

// The first channel in use that holds the value, or null.
SoundChannel* FindChannel(AppContext* app, uintptr_t value) {
    if (!app || !value) return nullptr;
    for (int32_t i = 0; i < ChannelsInUse(app); ++i)
        if (Holds(app->channels[i], value)) return &app->channels[i];
    return nullptr;
}

// Two percentages make a scale of 0 to 1000: main volume 50 and channel volume 80 give 50 x 80 /
// 10 = 400.
int32_t SoundVolume(AppContext* app, const SoundChannel& channel) {
    return static_cast<int32_t>(uint32_t(app->sampleVolume) * uint32_t(channel.volume) / 10);
}

// The pans add up and the sum is clamped before scaling to -1000..1000: main 60 and channel 70
// make 130, cut to 100, so 1000.
int32_t SoundPan(AppContext* app, const SoundChannel& channel) {
    return std::clamp(app->samplePan + channel.pan, -100, 100) * 10;
}

// Without a sound the value simply stays in the channel; PlaySample applies it once a sound is
// loaded.
void ApplyVolume(AppContext* app, SoundChannel& channel) {
    if (channel.sound) channel.sound->SetVolume(SoundVolume(app, channel));
}
void ApplyPan(AppContext* app, SoundChannel& channel) {
    if (channel.sound) channel.sound->SetPan(SoundPan(app, channel));
}
void ApplyFrequency(SoundChannel& channel) {
    if (channel.sound) channel.sound->SetFrequency(static_cast<uint32_t>(channel.frequency));
}

// ---- stored sounds ----

// An input stream over a byte range of a file handle that other streams share:
// every read is positional, so streams read in turn (on any thread) never move
// each other's place.
class SharedRangeFile : public CInputFile {
public:
    // The handle is borrowed and must stay open as long as the stream is read. Positions are
    // relative to start_, and position_ stays within 0..length_.
    SharedRangeFile(int handle, int64_t start, uint32_t length) : handle_(handle), start_(start), length_(length) {}

    uint32_t ReadCount(void* buffer, uint32_t n, uint32_t* count) override {
        // Cuts the request to what is left of the range. With length 100 and position 90, a
        // request for 20 reads 10 and answers QERR_END_OF_FILE. The subtraction cannot wrap
        // because position_ never passes length_.
        uint32_t take = std::min(n, length_ - position_);
        size_t got = 0;
        plat::FileStatus status = take ? plat::FileReadAt(handle_, start_ + position_, buffer, take, &got)
                                       : plat::FileStatus::Ok;
        // Moves on by the bytes really read, even when the read then reports a failure.
        position_ += static_cast<uint32_t>(got);
        if (count) *count = static_cast<uint32_t>(got);
        if (status == plat::FileStatus::Failed) return QERR_READ;
        return got < n ? QERR_END_OF_FILE : QERR_OK;
    }
    uint32_t Read(void* buffer, uint32_t n) override {
        uint32_t count = 0;
        return ReadCount(buffer, n, &count);
    }
    uint32_t ReadByte(uint8_t* out) override { return Read(out, 1); }
    uint32_t GetPosition() override { return position_; }
    uint32_t GetSize() override { return length_; }
    // Any origin other than current or end counts from the start. The target is clamped to the
    // range: with length 100, -30 from the end gives 70 and +30 gives 100. The 64-bit sum keeps a
    // large offset from wrapping.
    uint32_t Seek(int32_t offset, int32_t origin) override {
        int64_t base = origin == SEEK_FROM_CURRENT ? position_ : origin == SEEK_FROM_END ? length_ : 0;
        position_ = static_cast<uint32_t>(std::clamp<int64_t>(base + offset, 0, length_));
        return position_;
    }
    uint32_t Attach(int) override { return QERR_OK; }
    int Detach() override { return -1; } // the handle belongs to the application reader
    const char* GetFileNameA() override { return nullptr; }
    const char16_t* GetFileNameW() override { return nullptr; }

private:
    int handle_;
    int64_t start_;
    uint32_t length_;
    uint32_t position_ = 0;
};

// The name length counts characters, so the record's text form must match `wide`. The product is
// 32-bit and can wrap: 0x80000001 wide characters come out as 2 bytes, which is why callers
// compare the length itself with the record size as well.
uint32_t NameBytes(const SoundFileRef& ref, bool wide) { return ref.nameLength * (wide ? 2u : 1u); }

// Reads `n` bytes at a file offset of the record's file.
bool ReadRecordBytes(int handle, int64_t at, void* out, uint32_t n) {
    // A short read is a failure even when the status is Ok, so callers never see a partly filled
    // buffer as good.
    size_t got = 0;
    return plat::FileReadAt(handle, at, out, n, &got) == plat::FileStatus::Ok && got == n;
}

// Largest ratio of inflated to packed bytes a zlib stream can reach.
constexpr uint64_t kMaxInflateRatio = 1032;

// The difference decides about retries: LoadDeferred refuses a Damaged entry from then on, while
// an Unreadable one is tried again at the next play.
enum class RecordRead { Ok, Unreadable, Damaged };

// The record data (name, then the sound) of a deferred entry: exactly
// ref.size bytes, inflated when stored packed. Every size is checked against
// the file before anything is allocated: a record running past the file or
// claiming more than its packed bytes can inflate to is damaged, as is one
// that does not inflate to exactly its size.
RecordRead ReadDeferred(const SoundFileRef& ref, std::vector<uint8_t>& data) {
    int handle = static_cast<int>(ref.handle);
    // Only a handle opened here is closed at the end; one taken from the reference is shared and
    // stays open.
    bool ownHandle = ref.handle == -1;
    if (ownHandle) {
        if (!ref.path) return RecordRead::Unreadable;
        handle = plat::FileOpen(plat::NativePath(ref.path), plat::FileAccess::Read);
        if (handle == plat::kNoFile) return RecordRead::Unreadable;
    }
    // Starting from Damaged lets a failed size check or a bad inflate fall through without a
    // branch of its own.
    RecordRead result = RecordRead::Damaged;
    const int64_t fileSize = plat::FileSize(handle);
    if (fileSize < 0) {
        result = RecordRead::Unreadable;
    } else if (!ref.compressed) {
        // The sum is 64-bit, so a position near 4 GB cannot wrap round and appear to fit.
        if (int64_t(ref.position) + ref.size <= fileSize) {
            data.resize(ref.size + size_t(1));
            result = ReadRecordBytes(handle, ref.position, data.data(), ref.size) ? RecordRead::Ok
                                                                                  : RecordRead::Unreadable;
        }
    } else {
        uint8_t word[4];
        if (!ReadRecordBytes(handle, ref.position, word, 4)) {
            // If the four bytes lie inside the file, the read itself failed and may work later. If
            // they do not, the record is cut off.
            result = int64_t(ref.position) + 4 <= fileSize ? RecordRead::Unreadable : RecordRead::Damaged;
        } else {
            // The packed size is little-endian: bytes 10 27 00 00 give 0x2710, or 10000.
            uint32_t packed = word[0] | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24;
            // A record of 1000 packed bytes may claim at most 1032000 inflated ones; a larger
            // claim is turned down before either buffer is allocated.
            if (int64_t(ref.position) + 4 + packed <= fileSize && ref.size <= uint64_t{packed} * kMaxInflateRatio) {
                std::vector<uint8_t> source(packed);
                data.resize(ref.size + size_t(1)); // one spare byte: an over-long stream shows
                // Holds the buffer's capacity going in and the bytes written coming out. For a
                // size of 100 the buffer has 101 bytes: a stream of 101 succeeds but differs from
                // the size, and a longer one fails for lack of room. Both stay Damaged.
                uLongf produced = static_cast<uLongf>(data.size());
                if (!ReadRecordBytes(handle, int64_t(ref.position) + 4, source.data(), packed))
                    result = RecordRead::Unreadable;
                else if (uncompress(data.data(), &produced, source.data(), packed) == Z_OK && produced == ref.size)
                    result = RecordRead::Ok;
            }
        }
    }
    if (ownHandle) plat::FileClose(handle);
    if (result != RecordRead::Ok) {
        data.clear();
        return result;
    }
    // Drops the spare byte, so that the vector's size equals ref.size, as LoadDeferred checks.
    data.resize(ref.size);
    return result;
}

// Reads a deferred entry (SOUND_FLAG_LOAD_ON_PLAY) and stores its sound at the
// same handle. False when the record does not read or does not fit; a damaged
// record is marked refused and not read again.
bool LoadDeferred(AppContext* app, uint32_t handle, bool wide) {
    SoundEntry* entry = EntryOf(app, handle);
    // The data must be large enough to hold a reference before one is copied out of it.
    if (!entry || entry->head.dataSize < sizeof(SoundFileRef)) return false;
    if (entry->typeAndFlags & SOUND_FLAG_REFUSED) return false;
    // Works on a local copy: the bytes in the entry need not be aligned for this struct, and the
    // store below replaces the entry they came from.
    SoundFileRef ref;
    std::memcpy(&ref, BankEntryData(&entry->head), sizeof ref);
    uint32_t nameBytes = NameBytes(ref, wide);
    std::vector<uint8_t> data;
    // A name that cannot fit in its record is judged damaged without opening or reading the file.
    const RecordRead read = ref.nameLength > ref.size || nameBytes > ref.size ? RecordRead::Damaged
                                                                              : ReadDeferred(ref, data);
    // Must come before the store below, while `entry` still points to the entry that was read.
    if (read == RecordRead::Damaged) entry->typeAndFlags |= SOUND_FLAG_REFUSED;
    if (read != RecordRead::Ok || data.size() != ref.size) return false;
    const uint8_t* sound = data.data() + nameBytes;
    uint32_t soundBytes = ref.size - nameBytes;
    uint32_t stored;
    // The name in the record is counted, not terminated. Copying it into a string gives the
    // terminator the bank call relies on, and for wide text also the alignment.
    if (wide) {
        std::u16string name(ref.nameLength, u'\0');
        std::memcpy(name.data(), data.data(), nameBytes);
        // The word passed is the bare type, without SOUND_FLAG_LOAD_ON_PLAY, because the entry now
        // gets the sound itself and not a reference.
        stored = Bank_SetSoundW(app, SOUND_TYPE_WAVE, handle, name.c_str(), sound, soundBytes);
    } else {
        std::string name(reinterpret_cast<const char*>(data.data()), ref.nameLength);
        stored = Bank_SetSoundA(app, SOUND_TYPE_WAVE, handle, name.c_str(), sound, soundBytes);
    }
    // Any other answer, 0 included, means the sound did not land at the handle being played.
    return stored == handle;
}

// The stream a sample plays from (owned by the caller), or null.
CInputFile* OpenSample(AppContext* app, uintptr_t value, bool wide) {
    // A value that is not a handle is the address of a file name, and the whole file is the
    // stream.
    if (!IsHandle(value)) {
        auto* file = new CInputBufFile;
        if (!file) return nullptr;
        uint32_t code = wide ? file->OpenW(static_cast<const char16_t*>(reinterpret_cast<const void*>(value)))
                             : file->OpenA(reinterpret_cast<const char*>(value));
        if (code) {
            file->Delete();
            return nullptr;
        }
        return file;
    }
    SoundEntry* entry = EntryOf(app, value);
    if (!entry) return nullptr;
    uint8_t* data = BankEntryData(&entry->head);
    // Such an entry holds no sound, just the place of one. The stream covers the record after its
    // name and nothing is loaded into the bank.
    if (entry->typeAndFlags & SOUND_FLAG_PLAY_FROM_FILE) {
        if (entry->head.dataSize < sizeof(SoundFileRef)) return nullptr;
        SoundFileRef ref;
        std::memcpy(&ref, data, sizeof ref);
        uint32_t nameBytes = NameBytes(ref, wide);
        // A packed record cannot be read in place.
        if (ref.compressed || ref.nameLength > ref.size || nameBytes > ref.size) return nullptr;
        uint32_t start = ref.position + nameBytes;
        uint32_t length = ref.size - nameBytes;
        // Catches a wrapped 32-bit sum: position 0xFFFFFFF0 plus 0x20 name bytes gives 0x10, which
        // is below the position.
        if (start < ref.position) return nullptr;
        // With no open handle the stream opens the path for itself.
        if (ref.handle == -1) {
            if (!ref.path) return nullptr;
            auto* file = new CInputBufFile;
            if (!file) return nullptr;
            if (file->OpenRangeW(ref.path, start, length)) {
                file->Delete();
                return nullptr;
            }
            return file;
        }
        int64_t fileSize = plat::FileSize(static_cast<int>(ref.handle));
        // The whole range must lie inside the file; otherwise the play fails here and not in the
        // middle of the sound.
        if (fileSize < 0 || int64_t(start) + length > fileSize) return nullptr;
        // The application's handle is in use by others, so this stream reads by absolute offset
        // and does not close it.
        return new SharedRangeFile(static_cast<int>(ref.handle), start, length);
    }
    auto* memory = new CInputMemFile;
    if (!memory) return nullptr;
    memory->Open(data, entry->head.dataSize);
    return memory;
}

// Chooses the channel for a new sample (step by step as the play operation
// asks); null with *answer set when none may be taken.
SoundChannel* ChooseChannel(AppContext* app, uint32_t flags, int32_t number, int32_t* answer) {
    if (SoundChannel* given = ChannelAt(app, number)) {
        // Freeing a finished sample also clears its protection bits, which would otherwise block
        // the test below.
        if (given->sample) FreeIfFinished(*given);
        // A channel asked for by number is used even when reserved, and it keeps its volume, pan
        // and frequency, unlike one picked by the search below.
        if (!(flags & PLAY_REPLACE) && (given->flags & kProtection)) {
            *answer = PLAY_FAILED;
            return nullptr;
        }
        return given;
    }
    SoundChannel* taken = nullptr;
    SoundChannel* firstFree = nullptr;  // first channel not reserved
    SoundChannel* unprotected = nullptr; // first busy channel without protection
    int32_t count = ChannelsInUse(app);
    for (int32_t i = 0; i < count && !taken; ++i) {
        SoundChannel& channel = app->channels[i];
        // Reserved channels are left out of the automatic choice; a play reaches them by number,
        // or through the last resort below.
        if (channel.flags & CHANNEL_RESERVED) continue;
        if (!channel.sample || FreeIfFinished(channel)) {
            taken = &channel;
            break;
        }
        if (!firstFree) firstFree = &channel;
        if (!unprotected && !(channel.flags & kProtection)) unprotected = &channel;
    }
    if (!taken) {
        // Order of choice: a free channel, the first busy one without protection, then with
        // PLAY_REPLACE the first unreserved one. Say 1 is reserved, 2 and 4 are protected and 3 is
        // plainly busy: 3 is taken. Were 3 protected as well, PLAY_REPLACE would take 2, and a
        // play without it would get PLAY_NO_CHANNEL.
        if (unprotected) {
            taken = unprotected;
        } else if (flags & PLAY_REPLACE) {
            // When every channel in use is reserved, the last one is taken all the same.
            taken = firstFree ? firstFree : &app->channels[count - 1];
        } else {
            *answer = PLAY_NO_CHANNEL;
            return nullptr;
        }
    }
    // An automatically chosen channel starts from defaults, so settings left by its previous
    // sample do not carry over.
    taken->volume = 100;
    taken->pan = 0;
    taken->frequency = 0;
    return taken;
}

int32_t PlaySample(CSoundManager* manager, AppContext* app, uintptr_t value, uint32_t flags, int32_t loops,
                   int32_t number, bool wide) {
    // Deferred data is loaded before a channel is chosen, so a record that fails to load
    // interrupts nothing that is playing. It is also stored when there is no manager.
    if (SoundEntry* entry = EntryOf(app, value); entry && (entry->typeAndFlags & SOUND_FLAG_LOAD_ON_PLAY)) {
        if (!LoadDeferred(app, static_cast<uint32_t>(value), wide)) return PLAY_FAILED;
        if (!EntryOf(app, value)) return PLAY_FAILED;
    }
    // With no sound manager the play is silent but reported as started.
    if (!manager) return PLAY_STARTED;
    int32_t answer = PLAY_STARTED;
    SoundChannel* channel = ChooseChannel(app, flags, number, &answer);
    if (!channel) return answer;
    // The old sample goes before the new one is opened, so any failure from here on leaves the
    // channel empty.
    FreeChannel(*channel);
    CInputFile* stream = OpenSample(app, value, wide);
    if (!stream) return PLAY_FAILED;
    uint32_t loadFlags = (flags & PLAY_GLOBAL_FOCUS) ? SOUND_LOAD_STREAM | SOUND_LOAD_GLOBAL_FOCUS : SOUND_LOAD_STREAM;
    CSound* sound = manager->LoadSound(stream, 1, loadFlags);
    if (!sound) {
        // The stream is deleted here only because loading failed; after a successful load this
        // function no longer disposes of it.
        stream->Delete();
        return PLAY_FAILED;
    }
    if (IsHandle(value)) {
        channel->sample = value;
    } else if (!(channel->name = sound_detail::CopyName(value, wide))) {
        sound->Release();
        return PLAY_FAILED;
    }
    // Swaps in the new play's bits and keeps those above, CHANNEL_RESERVED among them.
    channel->flags = (channel->flags & ~kPlayFlagBits) | (flags & kPlayFlagBits);
    channel->sound = sound;
    // One pass needs no call. Negative counts are passed as 0.
    if (loops != 1) sound->SetLoopCount(1, std::max(loops, 0));
    // Volume, pan and frequency are set before Play, so that the sound does not start with other
    // settings.
    ApplyVolume(app, *channel);
    ApplyPan(app, *channel);
    // A stored 0 means no frequency was chosen, and the sound keeps its own.
    if (channel->frequency) ApplyFrequency(*channel);
    sound->Play();
    return PLAY_STARTED;
}

int32_t Play(CSoundManager* manager, AppContext* app, uintptr_t value, plat::WindowHandle window, uint32_t flags,
             int32_t loops, int32_t channel, bool wide) {
    // A missing application answers 0, a missing sound PLAY_FAILED.
    if (!app || !value) return app ? PLAY_FAILED : 0;
    int32_t type;
    // A bank entry knows its own type; for a file name the type must come from the bits of the
    // play flags.
    if (IsHandle(value)) {
        SoundEntry* entry = EntryOf(app, value);
        if (!entry) return PLAY_FAILED;
        type = static_cast<int32_t>(entry->typeAndFlags & SOUND_TYPE_MASK);
    } else {
        type = static_cast<int32_t>((flags & PLAY_TYPE_MASK) >> PLAY_TYPE_SHIFT);
    }
    // The loop argument counts only when PLAY_LOOP_COUNT says so; otherwise the sound plays once.
    if (!(flags & PLAY_LOOP_COUNT)) loops = 1;
    if (type == SOUND_TYPE_SAMPLES) return PlaySample(manager, app, value, flags, loops, channel, wide);
    if (type == SOUND_TYPE_MUSIC) return sound_detail::PlayMusic(app, value, window, flags, loops, wide);
    return PLAY_FAILED;
}

// Pauses or resumes the sound of a channel; answers whether it changed.
bool PauseChannel(SoundChannel& channel) {
    // A sound already paused or no longer playing is left alone and answers false, which
    // Channel_Pause reports as 0.
    if (!channel.sound || channel.sound->paused || !channel.sound->IsPlaying()) return false;
    return channel.sound->Pause() != 0;
}
bool ResumeChannel(SoundChannel& channel) {
    if (!channel.sound || !channel.sound->paused) return false;
    return channel.sound->Resume() != 0;
}

} // namespace

// ---- names ----

namespace sound_detail {

// Compares unit by unit before testing for the end, so reaching a zero on one side means both
// names ended together. "Boom.WAV" matches "boom.wav", while "boom" does not match "boom2".
bool SameName(const void* stored, uintptr_t value, bool wide) {
    if (!stored || IsHandle(value)) return false;
    if (wide) {
        auto* a = static_cast<const char16_t*>(stored);
        auto* b = reinterpret_cast<const char16_t*>(value);
        for (;; ++a, ++b) {
            if (SoundFoldCase(*a) != SoundFoldCase(*b)) return false;
            if (!*a) return true;
        }
    }
    // Unsigned bytes keep Latin-1 letters in 0xC0..0xFF, where folding works: 0xC9 becomes 0xE9. A
    // signed char would widen to 0xFFC9 and not fold.
    auto* a = static_cast<const unsigned char*>(stored);
    auto* b = reinterpret_cast<const unsigned char*>(value);
    for (;; ++a, ++b) {
        if (SoundFoldCase(*a) != SoundFoldCase(*b)) return false;
        if (!*a) return true;
    }
}

// The size includes the terminator: "ab" takes 2 x (2 + 1) = 6 bytes wide and 3 bytes narrow. Null
// for a handle or when memory runs out; the caller owns the copy and releases it with FreeName.
void* CopyName(uintptr_t value, bool wide) {
    if (IsHandle(value)) return nullptr;
    // Both forms are kept as bytes, so that one FreeName frees either.
    size_t bytes = wide ? 2 * (std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(value)) + 1)
                        : std::strlen(reinterpret_cast<const char*>(value)) + 1;
    auto* copy = new (std::nothrow) char[bytes];
    if (!copy) return nullptr;
    std::memcpy(copy, reinterpret_cast<const void*>(value), bytes);
    return copy;
}

// Takes the pointer by reference to null it, so a second call does nothing. The array must come
// from CopyName, as the delete has to match its char[] allocation.
void FreeName(void*& name) {
    delete[] static_cast<char*>(name);
    name = nullptr;
}

// An 8-bit name is first decoded with the library's code page, so both forms reach the native path
// through UTF-16. A null name gives an empty path.
std::string PathOf(const void* name, bool wide) {
    if (!name) return {};
    if (wide) return plat::NativePath(static_cast<const char16_t*>(name));
    std::u16string wideName;
    plat::CodePageToWide(static_cast<const char*>(name), GetLibraryCodePage(), wideName);
    return plat::NativePath(wideName.c_str());
}

} // namespace sound_detail

// ---- play and state ----

int32_t Sound_PlayW(CSoundManager* manager, AppContext* app, uintptr_t value, plat::WindowHandle window,
                    uint32_t flags, int32_t loops, int32_t channel) {
    // The last argument marks text as UTF-16 all the way down: the file name to open, the copy
    // kept in the channel and the name inside a stored record.
    return Guarded(PLAY_FAILED, [&] { return Play(manager, app, value, window, flags, loops, channel, true); });
}

int32_t Sound_PlayA(CSoundManager* manager, AppContext* app, uintptr_t value, plat::WindowHandle window,
                    uint32_t flags, int32_t loops, int32_t channel) {
    return Guarded(PLAY_FAILED, [&] { return Play(manager, app, value, window, flags, loops, channel, false); });
}

int32_t Sound_FindChannel(AppContext* app, uintptr_t value) {
    SoundChannel* channel = FindChannel(app, value);
    // The index becomes the 1-based number that the Channel_ functions take, which leaves 0 free
    // to mean not found.
    return channel ? static_cast<int32_t>(channel - app->channels) + 1 : 0;
}

int32_t Sound_SetChannelCount(AppContext* app, int32_t count) {
    if (!app) return 0;
    // Lowering the count does not stop channels above it; they merely drop out of the searches
    // that go by the count.
    app->channelCount = std::clamp(count, 1, APP_SOUND_CHANNELS);
    return app->channelCount;
}

int32_t Sound_SetMainPan(AppContext* app, int32_t type, int32_t pan) {
    if (!app || type != SOUND_TYPE_SAMPLES) return 0;
    // The new main pan is combined again with each occupied channel's own pan, which stays
    // unchanged. Empty channels pick it up at their next play.
    app->samplePan = std::clamp(pan, -100, 100);
    for (int32_t i = 0; i < ChannelsInUse(app); ++i)
        if (HoldsSample(app->channels[i])) ApplyPan(app, app->channels[i]);
    return 1;
}

int32_t Sound_SetMainVolume(AppContext* app, int32_t type, int32_t volume) {
    if (!app || type != SOUND_TYPE_SAMPLES) return 0;
    // Rescales from the stored channel volumes, so nothing is lost by going down and up again: a
    // channel at 80 goes from 400 to 800 when the main volume rises from 50 to 100.
    app->sampleVolume = std::clamp(volume, 0, 100);
    for (int32_t i = 0; i < ChannelsInUse(app); ++i)
        if (HoldsSample(app->channels[i])) ApplyVolume(app, app->channels[i]);
    return 1;
}

int32_t Sound_GetMainPan(AppContext* app, int32_t type) {
    return app && type == SOUND_TYPE_SAMPLES ? app->samplePan : 0;
}

int32_t Sound_GetMainVolume(AppContext* app, int32_t type) {
    return app && type == SOUND_TYPE_SAMPLES ? app->sampleVolume : 0;
}

int32_t Sound_Stop(AppContext* app, int32_t type, uintptr_t value) {
    if (!app) return 0;
    if (type == SOUND_TYPE_MUSIC) return Guarded(0, [&] { return sound_detail::StopMusic(app, value); });
    // Goes over the whole array and not just the channels in use, so samples above a lowered
    // channel count are stopped too. A value of 0 stops every sample.
    for (SoundChannel& channel : app->channels)
        if (value ? Holds(channel, value) : HoldsSample(channel)) FreeChannel(channel);
    return 0;
}

namespace {
// Calls f for each channel in use that holds the value (every channel that
// holds a sample for 0).
template <class F> void EachChannelOf(AppContext* app, uintptr_t value, F f) {
    for (int32_t i = 0; i < ChannelsInUse(app); ++i) {
        SoundChannel& channel = app->channels[i];
        if (value ? Holds(channel, value) : HoldsSample(channel)) f(channel);
    }
}
} // namespace

int32_t Sound_Pause(AppContext* app, int32_t type, uintptr_t value) {
    if (!app) return 0;
    // The value plays no part for music: the call acts on the application's music as a whole.
    if (type == SOUND_TYPE_MUSIC) return sound_detail::PauseMusic(app);
    EachChannelOf(app, value, PauseChannel);
    return 0;
}

int32_t Sound_Resume(AppContext* app, int32_t type, uintptr_t value) {
    if (!app) return 0;
    if (type == SOUND_TYPE_MUSIC) return sound_detail::ResumeMusic(app);
    EachChannelOf(app, value, ResumeChannel);
    return 0;
}

int32_t Sound_IsPlaying(AppContext* app, uintptr_t value) {
    if (!app) return 0;
    // For 0 the answer is a set of bits: 1 for samples, 2 for music, 3 for both. Asking also frees
    // the channels whose sound has finished.
    if (!value) {
        int32_t bits = 0;
        for (int32_t i = 0; i < ChannelsInUse(app); ++i) {
            SoundChannel& channel = app->channels[i];
            if (!HoldsSample(channel)) continue;
            if (SoundActive(channel.sound)) bits |= 1;
            else FreeChannel(channel);
        }
        // Music counts as long as its object or its name copy is held; whether it is sounding at
        // this moment is not asked.
        if (app->music.music || app->music.nameCopy) bits |= 2;
        return bits;
    }
    if (sound_detail::MusicIs(app, value)) return 1;
    int32_t answer = 0;
    // Does not stop at the first active match, so that every finished channel holding the same
    // sound is freed on the way.
    for (int32_t i = 0; i < ChannelsInUse(app); ++i) {
        SoundChannel& channel = app->channels[i];
        if (!Holds(channel, value)) continue;
        if (SoundActive(channel.sound)) answer = 1;
        else FreeChannel(channel);
    }
    return answer;
}

int32_t Sound_GetPausedState(AppContext* app, uintptr_t value) {
    if (!app) return 0;
    // Uses the same bits as Sound_IsPlaying, 1 for samples and 2 for music, but frees nothing.
    if (!value) {
        int32_t bits = app->music.paused ? 2 : 0;
        for (int32_t i = 0; i < ChannelsInUse(app); ++i) {
            const SoundChannel& channel = app->channels[i];
            if (HoldsSample(channel) && channel.sound && channel.sound->paused) bits |= 1;
        }
        return bits;
    }
    if (sound_detail::MusicIs(app, value)) return app->music.paused ? 2 : 0;
    // Looks at the first channel holding the sound; a paused copy on a later channel does not
    // show.
    SoundChannel* channel = FindChannel(app, value);
    return channel && channel->sound && channel->sound->paused ? 1 : 0;
}

// ---- per sample ----

namespace {
// A sound playing on several channels is represented by the first, so the Sample_ functions read
// and change that one alone. Null for music, which they then answer with 0.
SoundChannel* SampleChannel(AppContext* app, int32_t type, uintptr_t value) {
    if (!app || type == SOUND_TYPE_MUSIC || !value) return nullptr;
    return FindChannel(app, value);
}

// This helper and those below accept null, so that the Sample_ and Channel_ functions can pass on
// a lookup without testing it.
int32_t LengthOf(SoundChannel* channel) {
    return channel && channel->sound ? static_cast<int32_t>(channel->sound->GetLengthMs()) : 0;
}
int32_t PositionOf(SoundChannel* channel) {
    return channel && channel->sound ? static_cast<int32_t>(channel->sound->GetPositionMs()) : 0;
}
int32_t FrequencyOf(SoundChannel* channel) {
    if (!channel) return 0;
    // Asks the live sound when there is one, and otherwise gives the value stored for the next
    // play.
    return channel->sound ? static_cast<int32_t>(channel->sound->GetFrequency()) : channel->frequency;
}
int32_t SetPanOf(AppContext* app, SoundChannel* channel, int32_t pan) {
    if (!channel) return 0;
    // Stored even when the channel is empty, and answered with 1: a later play on this channel by
    // number uses it, while an automatic choice resets it.
    channel->pan = std::clamp(pan, -100, 100);
    ApplyPan(app, *channel);
    return 1;
}
int32_t SetVolumeOf(AppContext* app, SoundChannel* channel, int32_t volume) {
    if (!channel) return 0;
    channel->volume = std::clamp(volume, 0, 100);
    ApplyVolume(app, *channel);
    return 1;
}
int32_t SetFrequencyOf(SoundChannel* channel, int32_t frequency) {
    if (!channel) return 0;
    // Unlike volume and pan, the frequency is stored without clamping.
    channel->frequency = frequency;
    ApplyFrequency(*channel);
    return 1;
}
int32_t SetPositionOf(SoundChannel* channel, int32_t ms) {
    // A position is not stored in the channel, so without a sound there is nothing to set and the
    // answer is 0.
    if (!channel || !channel->sound) return 0;
    channel->sound->SetPositionMs(static_cast<uint32_t>(std::max(ms, 0)));
    return 1;
}
} // namespace

int32_t Sample_GetLength(AppContext* app, int32_t type, uintptr_t value) {
    return LengthOf(SampleChannel(app, type, value));
}
int32_t Sample_GetPosition(AppContext* app, int32_t type, uintptr_t value) {
    return PositionOf(SampleChannel(app, type, value));
}
int32_t Sample_GetFrequency(AppContext* app, int32_t type, uintptr_t value) {
    return FrequencyOf(SampleChannel(app, type, value));
}
int32_t Sample_GetPan(AppContext* app, int32_t type, uintptr_t value) {
    SoundChannel* channel = SampleChannel(app, type, value);
    // The channel's own pan, without the main pan. A 0 may mean centred or not found.
    return channel ? channel->pan : 0;
}
int32_t Sample_GetVolume(AppContext* app, int32_t type, uintptr_t value) {
    SoundChannel* channel = SampleChannel(app, type, value);
    return channel ? channel->volume : 0;
}
int32_t Sample_SetPan(AppContext* app, int32_t type, uintptr_t value, int32_t pan) {
    return SetPanOf(app, SampleChannel(app, type, value), pan);
}
int32_t Sample_SetVolume(AppContext* app, int32_t type, uintptr_t value, int32_t volume) {
    return SetVolumeOf(app, SampleChannel(app, type, value), volume);
}
int32_t Sample_SetFrequency(AppContext* app, int32_t type, uintptr_t value, int32_t frequency) {
    return SetFrequencyOf(SampleChannel(app, type, value), frequency);
}
int32_t Sample_SetPosition(AppContext* app, int32_t type, uintptr_t value, int32_t ms) {
    return SetPositionOf(SampleChannel(app, type, value), ms);
}

// ---- per channel ----

int32_t Channel_GetLength(AppContext* app, int32_t channel) { return LengthOf(ChannelAt(app, channel)); }
int32_t Channel_GetPosition(AppContext* app, int32_t channel) { return PositionOf(ChannelAt(app, channel)); }
int32_t Channel_GetFrequency(AppContext* app, int32_t channel) { return FrequencyOf(ChannelAt(app, channel)); }
int32_t Channel_GetPan(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    return c ? c->pan : 0;
}
int32_t Channel_GetVolume(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    return c ? c->volume : 0;
}
int32_t Channel_SetPan(AppContext* app, int32_t channel, int32_t pan) {
    return SetPanOf(app, ChannelAt(app, channel), pan);
}
int32_t Channel_SetVolume(AppContext* app, int32_t channel, int32_t volume) {
    return SetVolumeOf(app, ChannelAt(app, channel), volume);
}
int32_t Channel_SetFrequency(AppContext* app, int32_t channel, int32_t frequency) {
    return SetFrequencyOf(ChannelAt(app, channel), frequency);
}
int32_t Channel_SetPosition(AppContext* app, int32_t channel, int32_t ms) {
    return SetPositionOf(ChannelAt(app, channel), ms);
}
int32_t Channel_Pause(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    return c && PauseChannel(*c) ? 1 : 0;
}
int32_t Channel_Resume(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    return c && ResumeChannel(*c) ? 1 : 0;
}
int32_t Channel_Stop(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    if (!c) return 0;
    // An empty channel is accepted as well: the answer is 1 for any valid number.
    FreeChannel(*c);
    return 1;
}
int32_t Channel_IsPaused(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    return c && c->sound && c->sound->paused ? 1 : 0;
}
int32_t Channel_IsPlaying(AppContext* app, int32_t channel) {
    SoundChannel* c = ChannelAt(app, channel);
    if (!c || !c->sound) return 0;
    if (SoundActive(c->sound)) return 1;
    // The sound has ended, so the query also empties the channel.
    FreeChannel(*c);
    return 0;
}
int32_t Channel_SetReserved(AppContext* app, int32_t channel, int32_t reserved) {
    SoundChannel* c = ChannelAt(app, channel);
    if (!c) return 0;
    // Affects later automatic choices only: a sample already on the channel plays on, and the bit
    // remains when that sample is freed.
    if (reserved) c->flags |= CHANNEL_RESERVED;
    else c->flags &= ~CHANNEL_RESERVED;
    return 1;
}
