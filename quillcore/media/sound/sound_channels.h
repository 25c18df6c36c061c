// The application's 32 sound channels, its main sample volume and pan, and
// its one MIDI music slot: playing a sample on a channel (through a sound of
// the sound manager) or music on the MIDI sequencer, and the per-sample,
// per-channel and global operations on them.
//
// A sound value is a bank handle of table 1 (at most 0xFFFF) or the address
// of a file name (above it). Names compare without regard to case, 8-bit or
// UTF-16 as the channel's (or the music's) flags say. The music keeps the
// caller's name pointer only to compare it with later values; it never reads
// through it (its own copy of the name is what it reads).
//
// Type arguments: 2 is music, anything else samples. Channels are numbered 1
// to the number in use; other numbers do nothing and answer 0. Every operation
// does nothing and answers 0 for a null application record. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window.h"

struct AppContext;
class CSoundManager;

// Play flags.
constexpr uint32_t PLAY_PROTECTED = 0x1;     // a later play without PLAY_REPLACE keeps it
constexpr uint32_t PLAY_REPLACE = 0x2;       // may replace protected or busy; protects what it starts
constexpr uint32_t PLAY_LOOP_COUNT = 0x10;   // the loop count argument is valid (else 1)
constexpr uint32_t PLAY_GLOBAL_FOCUS = 0x20; // load with sound-load flags 3 (else 1)
constexpr uint32_t PLAY_NAME_8BIT = 0x40;    // the value is an 8-bit file name
constexpr uint32_t PLAY_NAME_WIDE = 0x80;    // the value is a UTF-16 file name
constexpr uint32_t PLAY_TYPE_SHIFT = 16;     // with a name: bits 16-19 the type
constexpr uint32_t PLAY_TYPE_MASK = 0xF0000;
// Channel flags beyond the play flags.
constexpr uint32_t CHANNEL_RESERVED = 0x10000;

constexpr int32_t SOUND_TYPE_SAMPLES = 1;
constexpr int32_t SOUND_TYPE_MUSIC = 2;

// Play answers.
constexpr int32_t PLAY_STARTED = 0;
constexpr int32_t PLAY_FAILED = -1;
constexpr int32_t PLAY_NO_CHANNEL = 1;

// The value of Sound_Stop for the music's end-of-play notification.
constexpr uintptr_t SOUND_END_NOTIFY = ~uintptr_t{0};
// Values up to this are bank handles.
constexpr uintptr_t SOUND_MAX_HANDLE = 0xFFFF;

// Plays a sample or music: 0 started, -1 failed, 1 no channel free, or the
// sequencer's error for music.
int32_t Sound_PlayW(CSoundManager* manager, AppContext* app, uintptr_t value, plat::WindowHandle window,
                    uint32_t flags, int32_t loops, int32_t channel);
// The same for 8-bit names (PLAY_NAME_8BIT).
int32_t Sound_PlayA(CSoundManager* manager, AppContext* app, uintptr_t value, plat::WindowHandle window,
                    uint32_t flags, int32_t loops, int32_t channel);
// Music: SOUND_END_NOTIFY replays looping music or closes it; any other value
// closes it. Samples: the value's channels are freed, or every channel for 0.
int32_t Sound_Stop(AppContext* app, int32_t type, uintptr_t value);
int32_t Sound_Pause(AppContext* app, int32_t type, uintptr_t value);
int32_t Sound_Resume(AppContext* app, int32_t type, uintptr_t value);
// No value: bit 0 a sample plays or is paused, bit 1 music is set. A value:
// 1 when it is the music or a sample of it plays or is paused.
int32_t Sound_IsPlaying(AppContext* app, uintptr_t value);
// No value: 1 a sample is paused, plus 2 the music is paused. A value: 2 for
// paused music, 1 for a paused sample of it, else 0.
int32_t Sound_GetPausedState(AppContext* app, uintptr_t value);
int32_t Sound_FindChannel(AppContext* app, uintptr_t value);
int32_t Sound_SetChannelCount(AppContext* app, int32_t count);
int32_t Sound_SetMainPan(AppContext* app, int32_t type, int32_t pan);
int32_t Sound_SetMainVolume(AppContext* app, int32_t type, int32_t volume);
int32_t Sound_GetMainPan(AppContext* app, int32_t type);
int32_t Sound_GetMainVolume(AppContext* app, int32_t type);

// Per sample: the first channel that holds it (type 2 or a null value: 0).
// Setters answer 1 when a channel took the value.
int32_t Sample_GetLength(AppContext* app, int32_t type, uintptr_t value);
int32_t Sample_GetPosition(AppContext* app, int32_t type, uintptr_t value);
int32_t Sample_GetFrequency(AppContext* app, int32_t type, uintptr_t value);
int32_t Sample_GetPan(AppContext* app, int32_t type, uintptr_t value);
int32_t Sample_GetVolume(AppContext* app, int32_t type, uintptr_t value);
int32_t Sample_SetPan(AppContext* app, int32_t type, uintptr_t value, int32_t pan);
int32_t Sample_SetVolume(AppContext* app, int32_t type, uintptr_t value, int32_t volume);
int32_t Sample_SetFrequency(AppContext* app, int32_t type, uintptr_t value, int32_t frequency);
int32_t Sample_SetPosition(AppContext* app, int32_t type, uintptr_t value, int32_t ms);

// Per channel (1 to the number in use). Setters answer 1 when stored.
int32_t Channel_GetLength(AppContext* app, int32_t channel);
int32_t Channel_GetPosition(AppContext* app, int32_t channel);
int32_t Channel_GetFrequency(AppContext* app, int32_t channel);
int32_t Channel_GetPan(AppContext* app, int32_t channel);
int32_t Channel_GetVolume(AppContext* app, int32_t channel);
int32_t Channel_SetPan(AppContext* app, int32_t channel, int32_t pan);
int32_t Channel_SetVolume(AppContext* app, int32_t channel, int32_t volume);
int32_t Channel_SetFrequency(AppContext* app, int32_t channel, int32_t frequency);
int32_t Channel_SetPosition(AppContext* app, int32_t channel, int32_t ms);
int32_t Channel_Pause(AppContext* app, int32_t channel);
int32_t Channel_Resume(AppContext* app, int32_t channel);
int32_t Channel_Stop(AppContext* app, int32_t channel);
int32_t Channel_IsPaused(AppContext* app, int32_t channel);
// 1 while its sound plays or is paused; a finished sound frees the channel.
int32_t Channel_IsPlaying(AppContext* app, int32_t channel);
int32_t Channel_SetReserved(AppContext* app, int32_t channel, int32_t reserved);

// --- shared by the channel and music files ---
namespace sound_detail {
// Case-blind comparison of a name with a stored copy, 8-bit or UTF-16.
bool SameName(const void* stored, uintptr_t value, bool wide);
// An owned copy of a name (free with FreeName); null for a null name.
void* CopyName(uintptr_t value, bool wide);
void FreeName(void*& name);
// The native path of a name.
std::string PathOf(const void* name, bool wide);
// Music half of Sound_PlayW / Sound_PlayA.
int32_t PlayMusic(AppContext* app, uintptr_t value, plat::WindowHandle window, uint32_t flags, int32_t loops,
                  bool wide);
void CloseMusic(AppContext* app);
// Music halves of Sound_Stop, Sound_Pause and Sound_Resume.
int32_t StopMusic(AppContext* app, uintptr_t value);
int32_t PauseMusic(AppContext* app);
int32_t ResumeMusic(AppContext* app);
bool MusicIs(AppContext* app, uintptr_t value);
} // namespace sound_detail
