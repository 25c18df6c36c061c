// Sounds: loading through the sound filters, playing from a static or a
// streaming buffer of the sound device, and whether any sound plays.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "quillcore/core/streams/streams.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_filter.h"
#include "quillcore/media/sound/sound_lists.h"

using sound_detail::ForEach;

namespace {

// Play creates each device buffer with these controls. SetVolume, SetPan and SetFrequency act on
// that buffer later, and the streaming arithmetic in Update relies on the play cursor it reports.
constexpr uint32_t kBufferControls = plat::audio_caps::ControlVolume | plat::audio_caps::ControlPan |
                                     plat::audio_caps::ControlFrequency | plat::audio_caps::AccuratePosition;

// 8-bit PCM is unsigned with its midpoint at 128, while wider PCM is signed around 0. Filling an
// 8-bit buffer with 0 would be heard as a jump to full negative level.
uint8_t SilenceOf(const plat::WaveFormat& format) { return format.bitsPerSample == 8 ? 128 : 0; }

// The busy lock for the span of a scope, when asked.
class BusyScope {
public:
    // A null api or take = false makes both ends of the scope do nothing. Scopes nest on one
    // thread, as when Play holds one and SetFormat takes another, so the lock has to allow
    // re-entry.
    BusyScope(CSoundAPI* api, bool take) : api_(take ? api : nullptr) {
        if (api_) api_->Lock();
    }
    ~BusyScope() {
        if (api_) api_->Unlock();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CSoundAPI* api_;
};

} // namespace

// Maps 0..1000 to hundredths of a decibel: 500 gives 2000 * log10(0.5) = -602 and 100 gives -2000.
// The first test also keeps zero away from the logarithm.
int32_t VolumeToAttenuation(int32_t volume) {
    if (volume <= 0) return plat::kVolumeSilent;
    if (volume >= 1000) return plat::kVolumeFull;
    return static_cast<int32_t>(2000.0 * std::log10(volume / 1000.0));
}

// ---- CSound: the base holds the fields and the format choice ----

CSound::CSound(CSoundManager* owner) : manager(owner) {}

CSound::~CSound() {
    // Only a stream taken over by a successful Load with owned set is deleted here; any other
    // stays with the caller.
    if (input && inputOwned) input->Delete();
    input = nullptr;
    if (filter) {
        filter->Close();
        filter->Release();
    }
    filter = nullptr;
}

CSoundAPI* CSound::Api() const { return manager ? manager->api : nullptr; }

// The base has no device buffer, so its transport calls do nothing and answer 0. The setters below
// still store their values.
int32_t CSound::Play() { return 0; }
int32_t CSound::Pause() { return 0; }
int32_t CSound::Resume() { return 0; }
void CSound::Stop(int32_t, int32_t) {}
int32_t CSound::IsPlaying() { return playing; }
int32_t CSound::SetVolume(int32_t value) {
    volume = std::clamp(value, 0, 1000);
    return 1;
}
int32_t CSound::SetPan(int32_t value) {
    pan = std::clamp(value, -1000, 1000);
    return 1;
}
int32_t CSound::SetFrequency(uint32_t value) {
    // Zero is kept unclamped because it means the data's own rate, which GetFrequency then reads
    // from the filter.
    frequency = value ? std::clamp(value, plat::kFrequencyMin, plat::kFrequencyMax) : 0;
    return 1;
}
void CSound::SetPosition(uint32_t, int32_t) {}
int32_t CSound::FillBuffer() { return 0; }
void CSound::Update() {}
uint32_t CSound::GetPosition() { return 0; }

uint32_t CSound::Load(CInputFile* stream, int32_t owned, uint32_t flags) {
    // A sound loaded again first stops: its buffer was made for the data it
    // had. The old filter and stream go, and the new ones come, under the
    // busy flag, so that no tick reads through a filter being replaced.
    if (playing || paused) Stop(1, 1);
    CSoundAPI* api = Api();
    BusyScope busy(api, true);
    globalFocus = (flags & SOUND_LOAD_GLOBAL_FOCUS) ? 1 : 0;
    if (filter) {
        filter->Close();
        filter->Release();
        filter = nullptr;
    }
    // Loading again from the same stream must not delete it, since the new filter is about to read
    // it.
    if (input && inputOwned && input != stream) input->Delete();
    input = nullptr;
    inputOwned = 0;
    // The old filter and stream are already gone here, so a null stream leaves the sound empty,
    // not as it was before.
    if (!api || !stream) return SOUND_LOAD_UNREADABLE;
    filter = CSoundFilterMgr_CreateForStream(api->filterManager, stream);
    if (!filter) return SOUND_LOAD_UNREADABLE;
    plat::WaveFormat chosen = filter->outputFormat;
    api->ChooseFormat(&filter->outputFormat, &chosen);
    filter->SetOutputFormat(&chosen);
    // The format and size are read back from the filter after SetOutputFormat, so the buffer is
    // sized for the data that the filter will deliver.
    uint32_t result = SetFormat(&filter->outputFormat, filter->GetSize(), (flags & SOUND_LOAD_STREAM) ? 1 : 0);
    if (result == SOUND_LOAD_OK) {
        input = stream;
        inputOwned = owned;
    } else {
        // The stream stays the caller's: no filter is left reading it.
        filter->Close();
        filter->Release();
        filter = nullptr;
    }
    return result;
}

// Accepts PCM only and sets the sound up for streaming. The size and streaming arguments matter
// only to CDSSound::SetFormat, which calls this first and may then choose a static buffer.
uint32_t CSound::SetFormat(const plat::WaveFormat* format, uint32_t, int32_t) {
    if (!format || format->formatTag != plat::kWaveFormatPcm) return SOUND_LOAD_UNREADABLE;
    BusyScope busy(Api(), true); // a tick reads the kind and the buffer size
    bufferSize = SoundBufferBytes(*format);
    isStatic = 0;
    return SOUND_LOAD_OK;
}

// The sound leaves its manager's list under the busy flag before it is deleted, so a later walk
// over the list cannot reach it. The object deletes itself, and the caller must not use the
// pointer afterwards.
void CSound::Release() {
    if (playing || paused) Stop(1, 1);
    if (manager) {
        BusyScope busy(Api(), true);
        manager->RemoveSound(this);
    }
    delete this;
}

void CSound::SetLoopCount(int32_t loop, int32_t count) {
    // A tick reads the loops (and the kind a change below sets) while it
    // streams: they change under the busy flag, as the tick's refill runs.
    BusyScope busy(Api(), true);
    // loopRequested and loopCount keep what was asked for. loopInEffect and loopsLeft are the
    // running pair that StreamInto uses up and Play loads again from the first two.
    loopRequested = loop ? 1 : 0;
    loopInEffect = loopRequested;
    loopCount = count;
    loopsLeft = count;
    if (isStatic && loop && count == 0 && filter) {
        Stop(1, 1);
        SetFormat(&filter->outputFormat, filter->GetSize(), 1);
    }
}

uint32_t CSound::GetLengthMs() {
    if (!filter || !filter->outputFormat.avgBytesPerSec) return 0;
    // The product is taken in 64 bits because size * 1000 passes 32 bits from about 4.3 million
    // bytes. At 176400 bytes per second, 882000 bytes give 5000 ms.
    return static_cast<uint32_t>(uint64_t(filter->GetSize()) * 1000 / filter->outputFormat.avgBytesPerSec);
}

uint32_t CSound::GetPositionMs() {
    if (!filter || !filter->outputFormat.avgBytesPerSec) return 0;
    return static_cast<uint32_t>(uint64_t(GetPosition()) * 1000 / filter->outputFormat.avgBytesPerSec);
}

void CSound::SetPositionMs(uint32_t ms) {
    if (!filter) {
        SetPosition(ms, 1);
        return;
    }
    const plat::WaveFormat& format = filter->outputFormat;
    uint64_t bytes = std::min<uint64_t>(uint64_t(format.avgBytesPerSec) * ms / 1000, filter->GetSize());
    // The offset is rounded down to a whole sample frame, or the channels and sample bytes would
    // be read out of step. At 176400 bytes per second and 4-byte frames, 333 ms gives 58741, which
    // becomes 58740.
    if (format.blockAlign) bytes -= bytes % format.blockAlign;
    SetPosition(static_cast<uint32_t>(bytes), 1);
}

uint32_t CSound::GetFrequency() {
    if (frequency) return frequency;
    return filter ? filter->outputFormat.samplesPerSec : 0;
}

int32_t CSound::LoopsLeft() {
    plat::LockGuard lock(SoundLock());
    // During play loopsLeft includes the pass being streamed, so that one is taken off: with a
    // count of 3 the first pass answers 2. A zero count stays 0.
    return (playing || paused) && loopsLeft != 0 ? loopsLeft - 1 : loopsLeft;
}

int32_t CSound::Ended() {
    plat::LockGuard lock(SoundLock());
    // The end of a static sound is noticed by IsPlaying, which clears playing and sets ended.
    // Until that has been called, this answers 0 even if the device has run out of data.
    if (isStatic && (playing || paused)) return 0;
    return ended;
}

int32_t CSound::WillLoopAgain() {
    plat::LockGuard lock(SoundLock());
    // One loop left means the last pass is being streamed, although loopInEffect is still set
    // until its data runs out.
    return loopsLeft == 1 ? 0 : loopInEffect;
}

void CSound::GetFormat(plat::WaveFormat* out) {
    if (out && filter) *out = filter->outputFormat;
}

// ---- CDSSound ----

CDSSound::CDSSound(CDSSoundManager* owner) : CSound(owner), dsManager(owner) {}

// A buffer can outlive playback, since Update leaves it in place at the natural end, so it is
// released here even when the sound is neither playing nor paused.
CDSSound::~CDSSound() {
    if (playing || paused) {
        Stop(1, 1);
    } else if (buffer) {
        BusyScope busy(Api(), true);
        ReleaseBuffer();
    }
}

void CDSSound::ReleaseBuffer() {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

uint32_t CDSSound::SetFormat(const plat::WaveFormat* format, uint32_t size, int32_t streaming) {
    BusyScope busy(Api(), true);
    uint32_t result = CSound::SetFormat(format, size, streaming);
    if (result != SOUND_LOAD_OK) return result;
    // Data shorter than two streaming buffers is held whole: with bufferSize 88200, 176399 bytes
    // are static and 176400 are streamed. Counted loops need streaming, because StreamInto counts
    // the passes and a static buffer is only told whether to loop.
    if (!streaming && uint64_t(size) < 2 * uint64_t(bufferSize) && loopsLeft == 0) {
        bufferSize = size;
        isStatic = 1;
    }
    return SOUND_LOAD_OK;
}

int32_t CDSSound::Play() {
    CSoundAPI* api = Api();
    if (!api || !dsManager || !dsManager->dsApi || !filter) return 0;
    int32_t filled = 0;
    {
        BusyScope busy(api, true);
        if (!dsManager->dsApi->EnsureDevice()) return 0;
        // Stopping first clears playing, so the SetPosition call below does not call Play again.
        // The busy flag is already held, hence takeLock 0, which also leaves the timer alone.
        if (playing || paused) Stop(0, 0);
        filter->Seek(startPosition);
        SetPosition(startPosition, 0);
        playedBytes = startPosition;
        lastPlayCursor = 0;
        // A start position serves one Play; the next one begins at the start of the data.
        startPosition = 0;
        loopInEffect = loopRequested;
        loopsLeft = loopCount;
        if (isStatic && loopInEffect && loopCount != 0) {
            // The static buffer has the size of the whole data and must go before the kind
            // changes. loopsLeft is nonzero by now, so SetFormat settles on streaming.
            Stop(1, 0);
            SetFormat(&filter->outputFormat, filter->GetSize(), 0);
        }
        if (!buffer) {
            uint32_t caps = kBufferControls | (globalFocus ? plat::audio_caps::GlobalFocus : 0) |
                            (isStatic ? plat::audio_caps::Static : 0);
            if (plat::AudioCreateBuffer(dsManager->dsApi->device, &filter->outputFormat, bufferSize, caps, &buffer) !=
                plat::AudioResult::Ok) {
                buffer = nullptr;
                return 0;
            }
        }
        ended = 0;
        endInBuffer = 0;
        // The output format is touched only while no sound is playing or paused, and it is never
        // lowered. A 16-bit, 22050 Hz mono output meeting an 8-bit, 44100 Hz stereo sound becomes
        // 16-bit, 44100 Hz stereo, with blockAlign 4 and 176400 bytes per second.
        if (dsManager->primary && !api->IsAnyPlaying()) {
            // The output format follows the sounds started: raised to at least
            // this sound's bits, rate and channels.
            plat::WaveFormat primary;
            const plat::WaveFormat& own = filter->outputFormat;
            if (dsManager->primary->GetFormat(&primary) == plat::AudioResult::Ok) {
                // Fields of the packed record are read and written by value.
                bool raised = own.bitsPerSample > primary.bitsPerSample ||
                              own.samplesPerSec > primary.samplesPerSec || own.channels > primary.channels;
                if (own.bitsPerSample > primary.bitsPerSample) primary.bitsPerSample = own.bitsPerSample;
                if (own.samplesPerSec > primary.samplesPerSec) primary.samplesPerSec = own.samplesPerSec;
                if (own.channels > primary.channels) primary.channels = own.channels;
                if (raised) {
                    primary.blockAlign = static_cast<uint16_t>(primary.channels * primary.bitsPerSample / 8);
                    primary.avgBytesPerSec = primary.blockAlign * primary.samplesPerSec;
                    dsManager->primary->SetFormat(primary);
                }
            }
        }
        // Values set while there was no buffer were only stored, so they are sent to the device
        // now.
        SetVolume(volume);
        SetPan(pan);
        SetFrequency(frequency);
        filled = FillBuffer();
        if (!filled) ReleaseBuffer();
    }
    if (!filled) return 0;
    if (isStatic) {
        buffer->SetCurrentPosition(sourcePosition);
        buffer->Play(loopInEffect != 0);
    } else {
        // Streaming depends on the timer's ticks to refill the buffer; without them the circular
        // buffer would repeat its first contents. If the timer fails, the sound is stopped and its
        // buffer released.
        if (!api->StartTimer()) {
            Stop(1, 1);
            return 0;
        }
        buffer->SetCurrentPosition(0);
        buffer->Play(true); // the streaming buffer is circular
    }
    playing = 1;
    paused = 0;
    return 1;
}

// With releaseBuffer 0 the buffer stays for the next Play. takeLock 0 is for callers that already
// hold the busy flag, and it also skips the timer check. A paused sound counts in IsAnyPlaying, so
// the timer keeps running for it.
void CDSSound::Stop(int32_t releaseBuffer, int32_t takeLock) {
    CSoundAPI* api = Api();
    if (buffer) {
        BusyScope busy(api, takeLock != 0);
        buffer->Stop();
        playing = 0;
        paused = 0;
        if (releaseBuffer) ReleaseBuffer();
    }
    if (takeLock && api && !api->IsAnyPlaying()) api->StopTimer();
}

int32_t CDSSound::Pause() {
    BusyScope busy(Api(), true);
    if (paused || !buffer) return 0;
    // The device is asked, not the playing flag, so a static sound that has just run out cannot be
    // paused.
    if (!(buffer->Status() & plat::audio_status::Playing)) return 0;
    buffer->Stop();
    paused = 1;
    playing = 0;
    return 1;
}

int32_t CDSSound::Resume() {
    BusyScope busy(Api(), true);
    if (!paused) return 0;
    paused = 0;
    if (!buffer) return 0;
    // A streaming buffer must run circularly whether the sound loops or not, because Update
    // decides when it ends.
    buffer->Play(loopInEffect || !isStatic);
    playing = 1;
    return 1;
}

int32_t CDSSound::IsPlaying() {
    plat::LockGuard lock(SoundLock());
    if (!isStatic || !buffer) return playing;
    if (!dsManager || !dsManager->dsApi || !dsManager->dsApi->EnsureDevice()) return 0;
    // A static buffer stops by itself at its end and no tick reports it, so the question itself
    // updates the flags. For streaming sounds Update keeps playing current.
    if (playing && !(buffer->Status() & plat::audio_status::Playing)) {
        ended = 1;
        playing = 0;
    }
    return playing;
}

int32_t CDSSound::SetVolume(int32_t value) {
    CSound::SetVolume(value);
    if (!buffer) return 1;
    if (!dsManager->dsApi->EnsureDevice()) return 0;
    return buffer->SetVolume(VolumeToAttenuation(volume)) == plat::AudioResult::Ok;
}

int32_t CDSSound::SetPan(int32_t value) {
    CSound::SetPan(value);
    if (!buffer) return 1;
    if (!dsManager->dsApi->EnsureDevice()) return 0;
    // The range -1000..1000 becomes -10000..10000 for the device, so 250 is sent as 2500.
    return buffer->SetPan(pan * 10) == plat::AudioResult::Ok;
}

int32_t CDSSound::SetFrequency(uint32_t value) {
    CSound::SetFrequency(value);
    if (!buffer) return 1;
    if (!dsManager->dsApi->EnsureDevice()) return 0;
    return buffer->SetFrequency(frequency) == plat::AudioResult::Ok;
}

void CDSSound::SetPosition(uint32_t bytes, int32_t takeLock) {
    bool wasPlaying = playing != 0;
    BusyScope busy(Api(), takeLock != 0);
    if (!isStatic) {
        bool wasPaused = paused != 0;
        if (wasPlaying) Stop(0, 0);
        sourcePosition = bytes;
        startPosition = bytes;
        if (filter) filter->Seek(bytes);
        playedBytes = bytes;
        lastPlayCursor = 0;
        // A paused sound is refilled as well, so that Resume starts with data from the new
        // position and not with what was buffered before.
        if (wasPlaying || wasPaused) {
            paused = wasPaused;
            if (buffer) buffer->SetCurrentPosition(0);
            FillBuffer();
        }
        if (wasPlaying) {
            // Play reloads the loop state from the requested values, so the running state is saved
            // and put back. Otherwise a sound on its last of three passes would start counting
            // from three again.
            uint8_t loop = loopInEffect;
            int32_t left = loopsLeft;
            Play();
            loopInEffect = loop;
            loopsLeft = left;
        }
    } else if (wasPlaying) {
        sourcePosition = bytes;
        if (buffer) buffer->SetCurrentPosition(bytes);
    }
}

// Fills the region with data, looping as needed, then with silence. With 100 bytes of data, two
// loops left and a region of 250, it writes two passes, clears loopInEffect, sets endInBuffer,
// adds 50 bytes of silence and raises soundWritten by 200.
void CDSSound::StreamInto(uint8_t* region, uint32_t bytes) {
    uint32_t done = 0;
    if (!endInBuffer && filter) {
        while (done < bytes) {
            uint32_t got = 0;
            if (filter->Read(region + done, bytes - done, &got) != 0) got = 0;
            got = std::min(got, bytes - done);
            done += got;
            sourcePosition += got;
            // A region filled exactly to the end of the data leaves before the loop is counted.
            // The next call reads nothing and handles the wrap then.
            if (done >= bytes || !loopInEffect) break;
            // The data ended: another loop, unless the loops are used up.
            if (loopsLeft != 0 && --loopsLeft == 0) {
                loopInEffect = 0;
                break;
            }
            // The wrap is taken off when it is written, before it is heard, so playedBytes can go
            // negative for a while. GetPosition corrects for that.
            playedBytes -= filter->GetSize();
            filter->Seek(0);
            sourcePosition = 0;
            if (got == 0 && filter->GetSize() == 0) break; // nothing to loop
        }
        if (done < bytes) endInBuffer = 1;
    }
    std::memset(region + done, SilenceOf(filter ? filter->outputFormat : plat::WaveFormat{}), bytes - done);
    soundWritten += done;
}

int32_t CDSSound::FillBuffer() {
    if (!buffer || !filter) return 0;
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    if (buffer->Lock(0, 0, &region1, &size1, &region2, &size2, true) != plat::AudioResult::Ok) return 0;
    int32_t ok = 1;
    if (isStatic) {
        uint32_t got = 0;
        if (filter->Read(region1, size1, &got) != 0) got = 0;
        // A short read fails a static sound, because nothing fills the rest of its buffer with
        // silence. Play then releases the buffer and answers 0.
        ok = got == size1;
    } else {
        endInBuffer = 0;
        soundWritten = 0;
        StreamInto(static_cast<uint8_t*>(region1), size1);
        if (endInBuffer) bytesAhead = soundWritten;
    }
    buffer->Unlock(region1, size1, region2, size2);
    // The whole ring is now full, so the next write belongs at its start, once the play cursor has
    // moved on from there.
    writeCursor = 0;
    return ok;
}

// Each tick refills what was played since the last one. With a 1000-byte ring and both cursors at
// 0, play at 300 refills 0..300; play at 100 next means 800 bytes moved, refilled as 300..1000 and
// 0..100. Ticks must come more often than once per ring length, since a full turn is lost in the
// remainder.
void CDSSound::Update() {
    if (isStatic || !playing || ended || !buffer || !filter) return;
    uint32_t fill = 0;
    bool restored = false;
    if (buffer->Status() & plat::audio_status::Lost) {
        if (buffer->Restore() != plat::AudioResult::Ok) return;
        writeCursor = 0;
        // The refill is cut to whole sample frames; a third of 1000 bytes with 4-byte frames gives
        // 332. The lower bound of 1 avoids dividing by zero.
        uint32_t block = std::max<uint32_t>(filter->outputFormat.blockAlign, 1);
        fill = bufferSize / 3 / block * block;
        restored = true;
    }
    uint32_t play = 0;
    if (buffer->GetCurrentPosition(&play, nullptr) != plat::AudioResult::Ok) return;
    if (play == writeCursor && !restored) return;
    uint32_t moved = (play + bufferSize - lastPlayCursor) % bufferSize;
    playedBytes += moved;
    lastPlayCursor = play;
    if (endInBuffer && bytesAhead <= moved) {
        // Everything written has been played.
        buffer->Stop();
        ended = 1;
        sourcePosition = filter->GetSize();
        playing = 0;
        return;
    }
    if (!restored) fill = (play + bufferSize - writeCursor) % bufferSize;
    if (fill == 0) return;
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    // When the lock fails, writeCursor stays put, so the next tick's fill covers this stretch too.
    if (buffer->Lock(writeCursor, fill, &region1, &size1, &region2, &size2) != plat::AudioResult::Ok) return;
    if (endInBuffer) {
        bytesAhead -= moved;
        // After the end, the played parts are silenced, or the circular buffer would bring old
        // sound round again while the rest plays out.
        std::memset(region1, SilenceOf(filter->outputFormat), size1);
        if (region2) std::memset(region2, SilenceOf(filter->outputFormat), size2);
    } else {
        soundWritten = 0;
        StreamInto(static_cast<uint8_t*>(region1), size1);
        if (region2) StreamInto(static_cast<uint8_t*>(region2), size2);
        // The sound ahead: what was written before and is not yet played,
        // and what this step wrote before the end.
        if (endInBuffer) bytesAhead = bufferSize - fill + soundWritten;
    }
    buffer->Unlock(region1, size1, region2, size2);
    writeCursor = (writeCursor + fill) % bufferSize;
    if (restored) buffer->Play(true);
}

uint32_t CDSSound::GetPosition() {
    plat::LockGuard lock(SoundLock());
    uint32_t size = filter ? filter->GetSize() : 0;
    if (isStatic) {
        uint32_t at = sourcePosition;
        if (buffer) buffer->GetCurrentPosition(&at, nullptr);
        return size ? at % size : 0;
    }
    // playedBytes is exact only as of the last tick, so the cursor's movement since then is added.
    // lastPlayCursor is left alone, because Update will count the same movement itself.
    int64_t position = playedBytes;
    uint32_t play = 0;
    if (buffer && bufferSize && playing && buffer->GetCurrentPosition(&play, nullptr) == plat::AudioResult::Ok)
        position += (play + bufferSize - lastPlayCursor) % bufferSize;
    // With 100 bytes of data, 80 heard and the next pass already written, playedBytes is -20 and
    // the position 80. The clamp below also covers silence played past the end.
    if (position < 0) position += size;
    return static_cast<uint32_t>(std::clamp<int64_t>(position, 0, size));
}

// ---- whether any sound plays: the API's managers and their sounds ----

int32_t CSoundAPI::IsAnyPlaying() {
    // The walk takes this lock again in IsAnySoundPlaying and in IsPlaying, so it must be one that
    // the same thread can take repeatedly.
    plat::LockGuard lock(SoundLock());
    int32_t any = 0;
    ForEach<CSoundManager>(managers, [&any](CSoundManager* manager) {
        if (!any && manager->IsAnySoundPlaying()) any = 1;
    });
    return any;
}

int32_t CSoundManager::IsAnySoundPlaying() {
    plat::LockGuard lock(SoundLock());
    // A paused sound counts as playing here, which keeps the timer and the output format in place
    // for its Resume. ForEach cannot stop early, so once one is found the flag makes the remaining
    // visits do nothing.
    int32_t any = 0;
    ForEach<CSound>(sounds, [&any](CSound* sound) {
        if (!any && (sound->IsPlaying() || sound->paused)) any = 1;
    });
    return any;
}
