/*
 * Flat functions over the sound API, its managers and its sounds, for callers that hold only a
 * pointer and cannot call a C++ method themselves. Each takes the object first and passes straight
 * on to the method or field, so the rules of locking and order are those of the classes. Null
 * objects are not tested for: self must point to a live object, or for the construct functions to
 * raw storage. The sound list is walked with a cursor that starts at FirstSound and becomes 0 at
 * the end.
 */
#include "quillcore/media/sound/sound_exports.h"

#include <new>

CSoundManager* SoundAPI_CreateManager(plat::WindowHandle window) {
    CSoundAPI* api = GetSoundAPI();
    return api ? api->CreateManager(window) : nullptr;
}

// Placement new builds the manager in memory the caller supplies, which must be large enough and
// aligned for a CSoundManager; nothing is allocated for the object itself.
void CSoundManager_Construct(CSoundManager* self, CSoundAPI* api, plat::WindowHandle window) {
    ::new (self) CSoundManager(api, window);
}
void CSoundManager_Destruct(CSoundManager* self) { self->~CSoundManager(); }
int32_t CSoundManager_Activate(CSoundManager* self, plat::WindowHandle window) { return self->Activate(window); }
void CSoundManager_Deactivate(CSoundManager* self) { self->Deactivate(); }
void CSoundManager_RemoveSound(CSoundManager* self, CSound* sound) { self->RemoveSound(sound); }
CSound* CSoundManager_LoadSound(CSoundManager* self, CInputFile* input, int32_t owned, uint32_t flags) {
    return self->LoadSound(input, owned, flags);
}
void CSoundManager_StopSounds(CSoundManager* self, int32_t all) { self->StopSounds(all); }
int32_t CSoundManager_IsAnySoundPlaying(CSoundManager* self) { return self->IsAnySoundPlaying(); }
void CSoundManager_PauseAll(CSoundManager* self) { self->PauseAll(); }
void CSoundManager_ResumeAll(CSoundManager* self) { self->ResumeAll(); }
void CSoundManager_StartAll(CSoundManager* self) { self->StartAll(); }
void CSoundManager_UpdateAll(CSoundManager* self) { self->UpdateAll(); }
void CSoundManager_StopTimerIfIdle(CSoundManager* self) { self->StopTimerIfIdle(); }
// A manager may have been built with a null api, so that case answers null instead of reading
// through it.
CSoundFilterMgr* CSoundManager_GetFilterManager(CSoundManager* self) {
    return self->api ? self->api->filterManager : nullptr;
}
int32_t CSoundManager_FirstSound(CSoundManager* self) { return self->sounds.first; }
CSound* CSoundManager_NextSound(CSoundManager* self, int32_t* cursor) {
    // Cursor 0 is the end of the list, so a further call after the last sound keeps answering
    // null.
    if (!cursor || *cursor == 0) return nullptr;
    return reinterpret_cast<CSound*>(HandleList_Next(&self->sounds, cursor));
}
int32_t CSoundManager_SoundCount(CSoundManager* self) {
    int32_t count = 0;
    // Counted afresh by walking the whole list at each call; to learn only whether the list is
    // empty, CSoundManager_HasSounds looks at the first cursor alone.
    for (int32_t cursor = self->sounds.first; cursor; HandleList_Next(&self->sounds, &cursor)) ++count;
    return count;
}
int32_t CSoundManager_HasSounds(CSoundManager* self) { return self->sounds.first != 0; }

void CSound_Construct(CSound* self, CSoundManager* manager) { ::new (self) CSound(manager); }
void CSound_Destruct(CSound* self) { self->~CSound(); }
void CSound_Release(CSound* self) { self->Release(); }
uint32_t CSound_Load(CSound* self, CInputFile* input, int32_t owned, uint32_t flags) {
    return self->Load(input, owned, flags);
}
uint32_t CSound_SetFormat(CSound* self, const plat::WaveFormat* format, uint32_t size, int32_t streaming) {
    // The qualified name calls CSound's own version even where a derived class overrides it, so an
    // override can call this without coming back to itself.
    return self->CSound::SetFormat(format, size, streaming);
}
void CSound_SetLoopCount(CSound* self, int32_t loop, int32_t count) { self->SetLoopCount(loop, count); }
uint32_t CSound_GetLengthMs(CSound* self) { return self->GetLengthMs(); }
uint32_t CSound_GetPositionMs(CSound* self) { return self->GetPositionMs(); }
void CSound_SetPositionMs(CSound* self, uint32_t ms) { self->SetPositionMs(ms); }
uint32_t CSound_GetFrequency(CSound* self) { return self->GetFrequency(); }
int32_t CSound_GetLoopsLeft(CSound* self) { return self->LoopsLeft(); }
int32_t CSound_IsPaused(CSound* self) { return self->paused; }
int32_t CSound_HasEnded(CSound* self) { return self->Ended(); }
int32_t CSound_WillLoopAgain(CSound* self) { return self->WillLoopAgain(); }
void CSound_GetFormat(CSound* self, plat::WaveFormat* out) { self->GetFormat(out); }
int32_t CSound_GetPan(CSound* self) { return self->pan; }
uint32_t CSound_GetBufferSize(CSound* self) { return self->bufferSize; }
intptr_t CSound_GetUserValue(CSound* self) { return self->userValue; }
void CSound_SetUserValue(CSound* self, intptr_t value) { self->userValue = value; }
