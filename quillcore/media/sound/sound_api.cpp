// The global sound API, the sound managers and the sound start-up and
// shut-down.
#include <new>

#include "platform/window/display.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_filter.h"
#include "quillcore/media/sound/sound_lists.h"

using sound_detail::ForEach;

namespace {

// SoundStartup and SoundShutdown change these fields under the sound lock. When a step of the
// start-up fails, api stays null while the count is already raised, so each start-up still needs
// its shut-down.
struct SoundState {
    CSoundAPI* api = nullptr;
    // With two managers the count goes 0, 1, 2. The back end is made on the step to 1 and deleted
    // on the step back to 0, not on the step from 2 to 1.
    int32_t filterManagers = 0;     // sound filter managers that loaded filters
    CFilterMgr* builtin = nullptr;  // its one entry makes the back end
    // Set just around the CreateByIndex call in SoundStartup, because CreateBackend's signature
    // has no room for the filter manager it must pass on.
    CSoundFilterMgr* creator = nullptr;
};

// A function-local static is built on first use, so callers do not depend on the order in which
// globals are initialized.
SoundState& State() {
    static SoundState state;
    return state;
}

// The built-in filter's CreateFilter: the sound back end of the manager that
// started the sound system.
void* CreateBackend(uint32_t) { return new (std::nothrow) CDSSoundAPI(State().creator); }

} // namespace

CSoundAPI* GetSoundAPI() {
    plat::LockGuard lock(SoundLock());
    return State().api;
}

// ---- CSoundAPI ----

CSoundAPI::CSoundAPI(CSoundFilterMgr* manager) : filterManager(manager) { HandleList_Init(&managers); }

// The timer must be stopped before the manager list is freed, since Update walks that list.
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
    // With the timer stopped, the busy lock is a no-op, so the sounds can be stopped here while
    // the sound lock is held.
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) { manager->StopSounds(1); });
}

void CSoundAPI::ReleaseObject() { delete this; }

void CSoundAPI::Update() {
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) { manager->UpdateAll(); });
}

// ---- CDSSoundAPI ----

CDSSoundAPI::~CDSSoundAPI() {
    // The base destructor stops the timer too, but it runs only after this body, when the device
    // is already closed. Stopping here keeps a tick from working on a device that is going away.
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
    // The cast relies on this class's CreateManager making nothing but CDSSoundManager objects.
    // The primary buffers belong to the device, so they are released before CloseDevice.
    ForEach<CSoundManager>(managers, [](CSoundManager* manager) {
        auto* ds = static_cast<CDSSoundManager*>(manager);
        if (ds->primary) ds->primary->Release();
        ds->primary = nullptr;
    });
    CloseDevice();
}

// ---- CSoundManager ----

CSoundManager::CSoundManager(CSoundAPI* owner, plat::WindowHandle) : api(owner) {
    HandleList_Init(&sounds);
    plat::LockGuard lock(SoundLock());
    if (api) ++api->managerCount;
}

CSoundManager::~CSoundManager() {
    // A CDSSoundManager has deactivated itself in its own destructor by now, so this serves a
    // plain manager. Sounds loaded into a manager that was not activated are still listed and are
    // released below.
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
        // The active test keeps a manager from being listed twice, and a failed insertion leaves
        // it inactive with 0 as the answer.
        if (!HandleList_AddLast(&api->managers, reinterpret_cast<intptr_t>(this))) return 0;
        active = 1;
    }
    return active;
}

void CSoundManager::Deactivate() {
    if (!active) return;
    StopSounds(1);
    if (api) {
        // The busy flag is taken before the sound lock, the same order as in a tick. The reverse
        // order could deadlock: this thread would wait for the flag while the tick holding it
        // waits for the lock.
        api->Lock();
        {
            plat::LockGuard lock(SoundLock());
            HandleList_Remove(&api->managers, HandleList_Find(&api->managers, reinterpret_cast<intptr_t>(this)));
        }
        api->Unlock();
    }
    // Release takes the sound out of this list, so the loop reads the first node afresh each time
    // instead of following a link from a deleted one. A node holding null has no sound to unlink
    // it and is removed by hand, or the loop would not end.
    while (sounds.first) {
        auto* sound = reinterpret_cast<CSound*>(HandleList_GetValue(&sounds, sounds.first));
        if (sound) sound->Release();
        else HandleList_Remove(&sounds, sounds.first);
    }
    active = 0;
}

void CSoundManager::ReleaseObject() { delete this; }

CSound* CSoundManager::NewSound() { return nullptr; }

// The sound is fully loaded before it is linked, so a tick cannot meet a half-loaded one. The busy
// lock is needed only for the insertion. On success the list owns the sound.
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
    // The timer is shared by the managers of the API, so it goes on while a sound of another
    // manager still plays.
    if (all && api && !api->IsAnyPlaying()) api->StopTimer();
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

// The sound lock is recursive, so a caller that already holds it may call this.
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
    // The first manager decides: its client window is kept for later managers, or the placeholder
    // is made when it has none.
    if (!dsApi->soundWindow && !dsApi->hiddenWindow) {
        if (given) {
            dsApi->soundWindow = given;
        } else if ((dsApi->hiddenWindow = new (std::nothrow) SoundWindowRecord)) {
            plat::Rect screen;
            GetVirtualScreenRect(&screen);
            // GetVirtualScreenRect sets left and top to 0, so this gives (-50, -50, -40, -40), a
            // square of 10 by 10 wholly off the screen.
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
    // Deactivate has cleared active, so the value saved before it tells whether Activate's device
    // user and its count in activeManagers must be given back.
    if (wasActive) {
        if (primary) primary->Release();
        primary = nullptr;
        if (--dsApi->activeManagers <= 0) {
            dsApi->activeManagers = 0;
            dsApi->CloseDevice();
        }
        dsApi->ReleaseDeviceUser(this);
    }
    // The base destructor lowers managerCount after this body, so 1 here means that this is the
    // last manager. The next one made then chooses the window again.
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
            // The device user is counted before the device is opened, and a failed opening gives
            // it back, so a refused activation leaves the count as it was.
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
    // Later filter managers only raise the count and share the back end made for the first.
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
        // Only looks whether this is the last shut-down. The count is lowered further down, under
        // a second hold of the lock, where it is tested anew.
        if (state.filterManagers == 1) last = state.api;
    }
    // The timer stops before the lock is taken again (a tick waits for it).
    if (last) last->StopTimer();
    plat::LockGuard lock(SoundLock());
    if (state.filterManagers <= 0) return;
    if (--state.filterManagers > 0) return;
    // The back end goes before the built-in filter manager whose entry made it.
    if (state.api) state.api->ReleaseObject();
    state.api = nullptr;
    if (state.builtin) {
        state.builtin->FreeFilters();
        state.builtin->ReleaseObject();
    }
    state.builtin = nullptr;
}

int32_t GetVirtualScreenRect(plat::Rect* out) {
    if (!out) return 0;
    plat::DisplayInfo display = plat::GetDisplayInfo();
    *out = {0, 0, display.width, display.height};
    return 1;
}
