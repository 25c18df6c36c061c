// The global sound API, the sound managers, the streaming timer and the sound
// start-up and shut-down.
#include <new>

#include "platform/window/display.h"
#include "platform/base/time.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/media/filter_manager.h"
#include "quillcore/media/sound.h"
#include "quillcore/media/sound_channels.h"
#include "quillcore/media/sound_filter.h"

namespace {

struct SoundState {
    CSoundAPI* api = nullptr;
    int32_t filterManagers = 0;     // sound filter managers that loaded filters
    CFilterMgr* builtin = nullptr;  // its one entry makes the back end
    CSoundFilterMgr* creator = nullptr;
};

SoundState& State() {
    static SoundState state;
    return state;
}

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

// The built-in filter's CreateFilter: the sound back end of the manager that
// started the sound system.
void* CreateBackend(uint32_t) { return new (std::nothrow) CDSSoundAPI(State().creator); }

void SoundTimerProc(void* user) {
    auto* api = static_cast<CSoundAPI*>(user);
    if (api->busy.exchange(1)) return; // an update or list change is in progress
    {
        plat::LockGuard lock(SoundLock());
        api->Update();
    }
    api->busy.store(0);
}

// Calls fn for each value of a handle list, tolerating removal of the item
// being visited.
template <class T, class Fn> void ForEach(HandleList& list, Fn fn) {
    int32_t cursor = list.first;
    while (cursor) {
        auto* value = reinterpret_cast<T*>(HandleList_Next(&list, &cursor));
        if (value) fn(value);
    }
}

} // namespace

plat::Lock& SoundLock() {
    static plat::Lock lock;
    return lock;
}

CSoundAPI* GetSoundAPI() {
    plat::LockGuard lock(SoundLock());
    return State().api;
}

// ---- CSoundAPI ----

CSoundAPI::CSoundAPI(CSoundFilterMgr* manager) : filterManager(manager) { HandleList_Init(&managers); }

CSoundAPI::~CSoundAPI() {
    StopTimer();
    HandleList_Free(&managers);
}

CSoundManager* CSoundAPI::CreateManager(plat::WindowHandle) { return nullptr; }

void CSoundAPI::StopAll() {
    // The timer stops first, outside the sound lock: stopping a sound under
    // the lock must never wait for a tick that waits for the lock.
    StopTimer();
    plat::LockGuard lock(SoundLock());
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) { manager->StopSounds(1); });
}

void CSoundAPI::ChooseFormat(const plat::WaveFormat* format, plat::WaveFormat* out) {
    if (format && out) *out = *format;
}

void CSoundAPI::ReleaseObject() { delete this; }

void CSoundAPI::Update() {
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) { manager->UpdateAll(); });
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

int32_t CSoundAPI::IsAnyPlaying() {
    plat::LockGuard lock(SoundLock());
    int32_t any = 0;
    ForEach<CSoundManager>(managers, [&any](CSoundManager* manager) {
        if (!any && manager->IsAnySoundPlaying()) any = 1;
    });
    return any;
}

// ---- CDSSoundAPI ----

CDSSoundAPI::~CDSSoundAPI() {
    StopTimer();
    plat::LockGuard lock(SoundLock());
    delete hiddenWindow;
    hiddenWindow = nullptr;
    CloseDevice();
}

CSoundManager* CDSSoundAPI::CreateManager(plat::WindowHandle window) {
    return new (std::nothrow) CDSSoundManager(this, window);
}

void CDSSoundAPI::StopAll() {
    CSoundAPI::StopAll();
    plat::LockGuard lock(SoundLock());
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) {
        auto* ds = static_cast<CDSSoundManager*>(manager);
        if (ds->primary) ds->primary->Release();
        ds->primary = nullptr;
    });
    CloseDevice();
}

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

// ---- CSoundManager ----

CSoundManager::CSoundManager(CSoundAPI* owner, plat::WindowHandle) : api(owner) {
    HandleList_Init(&sounds);
    plat::LockGuard lock(SoundLock());
    if (api) ++api->managerCount;
}

CSoundManager::~CSoundManager() {
    if (active) Deactivate();
    {
        plat::LockGuard lock(SoundLock());
        if (api) --api->managerCount;
    }
    ForEach<CSound>(sounds, [](CSound* sound) { sound->Release(); });
    HandleList_Free(&sounds);
}

int32_t CSoundManager::Activate(plat::WindowHandle) {
    plat::LockGuard lock(SoundLock());
    if (!active && api) {
        if (!HandleList_AddLast(&api->managers, reinterpret_cast<intptr_t>(this))) return 0;
        active = 1;
    }
    return active;
}

void CSoundManager::Deactivate() {
    if (!active) return;
    StopSounds(1);
    if (api) {
        api->Lock();
        {
            plat::LockGuard lock(SoundLock());
            HandleList_Remove(&api->managers, HandleList_Find(&api->managers, reinterpret_cast<intptr_t>(this)));
        }
        api->Unlock();
    }
    while (sounds.first) {
        auto* sound = reinterpret_cast<CSound*>(HandleList_GetValue(&sounds, sounds.first));
        if (sound) sound->Release();
        else HandleList_Remove(&sounds, sounds.first);
    }
    active = 0;
}

void CSoundManager::ReleaseObject() { delete this; }

CSound* CSoundManager::NewSound() { return nullptr; }

void CSoundManager::RemoveSound(CSound* sound) {
    int32_t handle = HandleList_Find(&sounds, reinterpret_cast<intptr_t>(sound));
    if (handle) HandleList_Remove(&sounds, handle);
}

CSound* CSoundManager::LoadSound(CInputFile* input, int32_t owned, uint32_t flags) {
    CSound* sound = NewSound();
    if (!sound) return nullptr;
    if (sound->Load(input, owned, flags) != SOUND_LOAD_OK) {
        delete sound;
        return nullptr;
    }
    if (api) api->Lock();
    int32_t handle = HandleList_AddLast(&sounds, reinterpret_cast<intptr_t>(sound));
    if (api) api->Unlock();
    if (!handle) {
        sound->input = nullptr; // the caller keeps its stream on failure
        delete sound;
        return nullptr;
    }
    return sound;
}

void CSoundManager::StopSounds(int32_t all) {
    ForEach<CSound>(sounds, [all](CSound* sound) {
        if (all) sound->Stop(1, 1);
        else if (sound->playing || sound->paused) sound->Stop(0, 1);
    });
    if (all && api && !api->IsAnyPlaying()) api->StopTimer();
}

int32_t CSoundManager::IsAnySoundPlaying() {
    plat::LockGuard lock(SoundLock());
    int32_t any = 0;
    ForEach<CSound>(sounds, [&any](CSound* sound) {
        if (!any && (sound->IsPlaying() || sound->paused)) any = 1;
    });
    return any;
}

void CSoundManager::PauseAll() {
    ForEach<CSound>(sounds, [](CSound* sound) {
        if (sound->IsPlaying() && !sound->paused) sound->Pause();
    });
}

void CSoundManager::ResumeAll() {
    ForEach<CSound>(sounds, [](CSound* sound) {
        if (sound->paused) sound->Resume();
    });
}

void CSoundManager::StartAll() {
    ForEach<CSound>(sounds, [](CSound* sound) {
        if (!sound->IsPlaying()) sound->Play();
    });
}

void CSoundManager::UpdateAll() {
    plat::LockGuard lock(SoundLock());
    ForEach<CSound>(sounds, [](CSound* sound) { sound->Update(); });
}

void CSoundManager::StopTimerIfIdle() {
    if (api && api->TimerRunning() && !api->IsAnyPlaying()) api->StopTimer();
}

// ---- CDSSoundManager ----

CDSSoundManager::CDSSoundManager(CDSSoundAPI* owner, plat::WindowHandle given)
    : CSoundManager(owner, given), dsApi(owner) {
    if (!dsApi) return;
    plat::LockGuard lock(SoundLock());
    // The window class exists once; the hidden window is a placeholder record.
    dsApi->classRegistered = 1;
    if (!dsApi->soundWindow && !dsApi->hiddenWindow) {
        if (given) {
            dsApi->soundWindow = given;
        } else if ((dsApi->hiddenWindow = new (std::nothrow) SoundWindowRecord)) {
            plat::Rect screen;
            GetVirtualScreenRect(&screen);
            dsApi->hiddenWindow->rect = {screen.left - 50, screen.top - 50, screen.left - 40, screen.top - 40};
        }
    }
}

CDSSoundManager::~CDSSoundManager() {
    // Deactivated before the sound lock is taken: stopping sounds waits for
    // the busy flag, which a tick holds while it waits for the lock. Other
    // managers' streaming sounds keep the timer.
    bool wasActive = active != 0;
    if (wasActive) Deactivate();
    if (!dsApi) return;
    plat::LockGuard lock(SoundLock());
    if (wasActive) {
        if (primary) primary->Release();
        primary = nullptr;
        if (--dsApi->activeManagers <= 0) {
            dsApi->activeManagers = 0;
            dsApi->CloseDevice();
        }
        dsApi->ReleaseDeviceUser(this);
    }
    if (dsApi->managerCount == 1) {
        delete dsApi->hiddenWindow;
        dsApi->hiddenWindow = nullptr;
        dsApi->soundWindow = nullptr;
    }
}

int32_t CDSSoundManager::Activate(plat::WindowHandle given) {
    {
        plat::LockGuard lock(SoundLock());
        if (!active) {
            if (!dsApi || !dsApi->AddDeviceUser()) return 0;
            window = given ? given : dsApi->soundWindow;
            if (!dsApi->OpenDevice(this, window)) {
                dsApi->ReleaseDeviceUser(this);
                return 0;
            }
            ++dsApi->activeManagers;
        }
    }
    return CSoundManager::Activate(given);
}

CSound* CDSSoundManager::NewSound() { return new (std::nothrow) CDSSound(this); }

// ---- start-up and shut-down ----

void SoundStartup(CSoundFilterMgr* manager) {
    SoundState& state = State();
    plat::LockGuard lock(SoundLock());
    if (state.filterManagers++ > 0) return;
    state.builtin = CFilterMgr_New();
    if (!state.builtin) return;
    state.builtin->LoadFilters(u"", u"", 0); // finds no module
    auto* entry = new (std::nothrow) FilterModuleEntry;
    if (!entry || !state.builtin->list ||
        !PtrArray_InsertAt(&state.builtin->list->entries, 0, reinterpret_cast<intptr_t>(entry), 1)) {
        delete entry;
        return;
    }
    entry->createFilter = CreateBackend;
    state.creator = manager;
    state.api = static_cast<CSoundAPI*>(state.builtin->CreateByIndex(0));
    state.creator = nullptr;
}

void SoundShutdown(CSoundFilterMgr*) {
    SoundState& state = State();
    CSoundAPI* last = nullptr;
    {
        plat::LockGuard lock(SoundLock());
        if (state.filterManagers == 1) last = state.api;
    }
    // The timer stops before the lock is taken again (a tick waits for it).
    if (last) last->StopTimer();
    plat::LockGuard lock(SoundLock());
    if (state.filterManagers <= 0) return;
    if (--state.filterManagers > 0) return;
    if (state.api) state.api->ReleaseObject();
    state.api = nullptr;
    if (state.builtin) {
        state.builtin->FreeFilters();
        state.builtin->ReleaseObject();
    }
    state.builtin = nullptr;
}

void InstallSoundServices() {
    SoundFilterHooks& hooks = GetSoundFilterHooks();
    hooks.started = SoundStartup;
    hooks.stopped = SoundShutdown;
    GetLibraryServices().stopSound = [](AppContext* app, int type) { Sound_Stop(app, type, 0); };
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

int32_t GetVirtualScreenRect(plat::Rect* out) {
    if (!out) return 0;
    plat::DisplayInfo display = plat::GetDisplayInfo();
    *out = {0, 0, display.width, display.height};
    return 1;
}
