// The exported forms of the sound API, managers and sounds (the object
// first).
#pragma once

#include <cstdint>

#include "quillcore/media/sound/sound.h"

// Null when there is no sound API to make the manager.
CSoundManager* SoundAPI_CreateManager(plat::WindowHandle window);
// Builds into storage the caller owns; end it with CSoundManager_Destruct, which leaves that
// storage allocated.
void CSoundManager_Construct(CSoundManager* self, CSoundAPI* api, plat::WindowHandle window);
void CSoundManager_Destruct(CSoundManager* self);
int32_t CSoundManager_Activate(CSoundManager* self, plat::WindowHandle window);
void CSoundManager_Deactivate(CSoundManager* self);
// Changes the list under the API's busy flag, so while the timer runs it may wait for an update to
// finish. A sound that is not in the list changes nothing.
void CSoundManager_RemoveSound(CSoundManager* self, CSound* sound);
CSound* CSoundManager_LoadSound(CSoundManager* self, CInputFile* input, int32_t owned, uint32_t flags);
void CSoundManager_StopSounds(CSoundManager* self, int32_t all);
int32_t CSoundManager_IsAnySoundPlaying(CSoundManager* self);
void CSoundManager_PauseAll(CSoundManager* self);
void CSoundManager_ResumeAll(CSoundManager* self);
void CSoundManager_StartAll(CSoundManager* self);
void CSoundManager_UpdateAll(CSoundManager* self);
void CSoundManager_StopTimerIfIdle(CSoundManager* self);
// Null for a manager without an API.
CSoundFilterMgr* CSoundManager_GetFilterManager(CSoundManager* self);
// The sound list: the first cursor; the sound at the cursor, moving it on (null
// at the end); the number of sounds; 1 when there are any.
int32_t CSoundManager_FirstSound(CSoundManager* self);
// Start with the value of CSoundManager_FirstSound and pass the same variable until null comes
// back. The cursor has already moved past the answered sound; a null cursor pointer also answers
// null.
CSound* CSoundManager_NextSound(CSoundManager* self, int32_t* cursor);
int32_t CSoundManager_SoundCount(CSoundManager* self);
int32_t CSoundManager_HasSounds(CSoundManager* self);

// Needs storage for a whole CSound; CSound_Destruct ends the object without freeing that storage.
void CSound_Construct(CSound* self, CSoundManager* manager);
void CSound_Destruct(CSound* self);
void CSound_Release(CSound* self);
uint32_t CSound_Load(CSound* self, CInputFile* input, int32_t owned, uint32_t flags);
// Runs the base class's SetFormat, whatever the object's real class.
uint32_t CSound_SetFormat(CSound* self, const plat::WaveFormat* format, uint32_t size, int32_t streaming);
void CSound_SetLoopCount(CSound* self, int32_t loop, int32_t count);
uint32_t CSound_GetLengthMs(CSound* self);
uint32_t CSound_GetPositionMs(CSound* self);
void CSound_SetPositionMs(CSound* self, uint32_t ms);
uint32_t CSound_GetFrequency(CSound* self);
int32_t CSound_GetLoopsLeft(CSound* self);
int32_t CSound_IsPaused(CSound* self);
int32_t CSound_HasEnded(CSound* self);
int32_t CSound_WillLoopAgain(CSound* self);
void CSound_GetFormat(CSound* self, plat::WaveFormat* out);
int32_t CSound_GetPan(CSound* self);
uint32_t CSound_GetBufferSize(CSound* self);
intptr_t CSound_GetUserValue(CSound* self);
void CSound_SetUserValue(CSound* self, intptr_t value);
