// What the sounds call of the sound system: the sound lock, the busy flag and
// the streaming timer, the sound device, the format choice, a sound's removal
// from its manager, and the sound filter search.
#include "platform/base/time.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_filter.h"

namespace {

// The busy flag's holder on the main thread: the flag is taken once per
// thread, so that an operation under the busy lock may call another that
// takes it (a position change that restarts a sound).
struct BusyHolder {
    plat::ThreadId owner = 0;
    int32_t depth = 0;
};
BusyHolder& Holder() {
    static BusyHolder holder;
    return holder;
}

void SoundTimerProc(void* user) {
    auto* api = static_cast<CSoundAPI*>(user);
    if (api->busy.exchange(1)) return; // an update or list change is in progress
    {
        plat::LockGuard lock(SoundLock());
        api->Update();
    }
    api->busy.store(0);
}

} // namespace

plat::Lock& SoundLock() {
    static plat::Lock lock;
    return lock;
}

// ---- CSoundAPI: the busy flag, the timer and the format ----

void CSoundAPI::ChooseFormat(const plat::WaveFormat* format, plat::WaveFormat* out) {
    if (format && out) *out = *format;
}

bool CSoundAPI::TimerRunning() { return timerRunning.load() != 0; }

void CSoundAPI::Lock() {
    BusyHolder& holder = Holder();
    plat::ThreadId me = plat::CurrentThreadId();
    if (holder.depth > 0 && holder.owner == me) {
        ++holder.depth;
        return;
    }
    if (!TimerRunning()) return;
    while (busy.exchange(1)) plat::SleepMs(kBusyWaitMs);
    holder.owner = me;
    holder.depth = 1;
}

void CSoundAPI::Unlock() {
    BusyHolder& holder = Holder();
    if (holder.depth == 0 || holder.owner != plat::CurrentThreadId()) return;
    if (--holder.depth > 0) return;
    holder.owner = 0;
    busy.store(0);
}

int32_t CSoundAPI::StartTimer() {
    plat::LockGuard lock(SoundLock());
    if (!timerRunning) {
        BusyHolder& holder = Holder();
        if (holder.depth == 0) busy.store(0); // a stopped timer left it taken
        timerId = plat::SetTimerEvent(kSoundTimerPeriodMs, kSoundTimerResolutionMs, SoundTimerProc, this);
        if (timerId) timerRunning = 1;
    }
    return timerRunning;
}

void CSoundAPI::StopTimer() {
    plat::Lock& lock = SoundLock();
    lock.Enter();
    if (timerRunning) {
        lock.Leave();
        BusyHolder& holder = Holder();
        bool held = holder.depth > 0 && holder.owner == plat::CurrentThreadId();
        if (!held) {
            while (busy.exchange(1)) plat::SleepMs(kBusyWaitMs);
        }
        lock.Enter();
        if (timerRunning) {
            plat::KillTimerEvent(timerId);
            timerId = 0;
            timerRunning = 0;
        }
    }
    lock.Leave();
}

// ---- CDSSoundAPI: the device and the format ----

void CDSSoundAPI::ChooseFormat(const plat::WaveFormat* format, plat::WaveFormat* out) {
    CSoundAPI::ChooseFormat(format, out);
}

bool CDSSoundAPI::AddDeviceUser() {
    plat::LockGuard lock(SoundLock());
    if (deviceUsers > 0) ++deviceUsers;
    else if (plat::AudioProbe()) deviceUsers = 1;
    return deviceUsers > 0;
}

bool CDSSoundAPI::OpenDevice(CDSSoundManager* manager, plat::WindowHandle) {
    plat::LockGuard lock(SoundLock());
    if (!device) device = plat::AudioOpenDevice();
    if (!device) return false;
    if (manager && !manager->primary) {
        // The cooperative level has no meaning here; the primary buffer only
        // records the format asked of it.
        const uint32_t tries[] = {plat::audio_caps::Primary | plat::audio_caps::Control3D |
                                      plat::audio_caps::StickyFocus,
                                  plat::audio_caps::Primary | plat::audio_caps::Control3D,
                                  plat::audio_caps::Primary};
        for (uint32_t caps : tries)
            if (plat::AudioCreateBuffer(device, nullptr, 0, caps, &manager->primary) == plat::AudioResult::Ok) break;
    }
    return true;
}

bool CDSSoundAPI::EnsureDevice() {
    plat::LockGuard lock(SoundLock());
    if (!device) OpenDevice(nullptr, soundWindow);
    return device != nullptr;
}

void CDSSoundAPI::CloseDevice() {
    plat::LockGuard lock(SoundLock());
    plat::AudioCloseDevice(device);
    device = nullptr;
}

void CDSSoundAPI::ReleaseDeviceUser(CDSSoundManager* manager) {
    plat::LockGuard lock(SoundLock());
    if (deviceUsers > 0) --deviceUsers;
    if (manager) {
        if (manager->primary) manager->primary->Release();
        manager->primary = nullptr;
        manager->window = nullptr;
    }
}

// ---- CSoundManager: a sound leaves ----

void CSoundManager::RemoveSound(CSound* sound) {
    // A tick walks the list: it changes under the busy flag (also when a
    // module calls this through its export).
    if (api) api->Lock();
    int32_t handle = HandleList_Find(&sounds, reinterpret_cast<intptr_t>(sound));
    if (handle) HandleList_Remove(&sounds, handle);
    if (api) api->Unlock();
}

// ---- the sound filter manager's search ----

CSoundFilter* CSoundFilterMgr_CreateForStream(CSoundFilterMgr* manager, CInputFile* input) {
    if (!manager || !input) return nullptr;
    uint32_t position = input->GetPosition();
    auto restore = [&] {
        if (input->GetPosition() != position) input->Seek(static_cast<int32_t>(position), SEEK_FROM_BEGIN);
    };
    for (int32_t i = 0; i < manager->GetCount(); ++i) {
        FilterModuleEntry* entry = manager->Entry(i);
        if (!entry || !entry->canReadFile || !entry->createFilter) continue;
        int32_t answer = entry->canReadFile(input);
        restore();
        if (!answer) continue;
        auto* filter = static_cast<CSoundFilter*>(entry->createFilter(entry->userValue));
        if (!filter) continue;
        if (filter->Open(input) != 0) {
            filter->Release();
            restore();
            continue;
        }
        plat::WaveFormat own = filter->sourceFormat;
        filter->SetOutputFormat(&own);
        return filter;
    }
    return nullptr;
}
