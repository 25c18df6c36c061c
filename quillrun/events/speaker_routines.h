// The speaker's routines (type -2): samples of the sound bank or sample files
// on 32 channels, and one music, through the runtime library's sound
// operations. The routines evaluate their parameters first, then respect the
// sample and music switches of the services record and the channel range
// (1 to 32), and call the library through the speaker's library table, which
// tests swap for a recorder. Also the two play routines the rest of the
// player shares, and the sound player made on first use.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

class CSoundManager;
class CSoundFilterMgr;

namespace quillrun {

// The library's entries the speaker calls.
struct SpeakerLibrary {
    int32_t (*Sound_PlayW)(CSoundManager* player, AppContext* context, uintptr_t value, plat::WindowHandle window,
                           uint32_t flags, int32_t loops, int32_t channel);
    int32_t (*Sound_Stop)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sound_Pause)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sound_Resume)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sound_IsPlaying)(AppContext* context, uintptr_t value);
    int32_t (*Sound_GetPausedState)(AppContext* context, uintptr_t value);
    int32_t (*Sound_SetMainVolume)(AppContext* context, int32_t type, int32_t volume);
    int32_t (*Sound_SetMainPan)(AppContext* context, int32_t type, int32_t pan);
    int32_t (*Sound_GetMainVolume)(AppContext* context, int32_t type);
    int32_t (*Sound_GetMainPan)(AppContext* context, int32_t type);
    int32_t (*Sample_SetPosition)(AppContext* context, int32_t type, uintptr_t value, int32_t ms);
    int32_t (*Sample_SetVolume)(AppContext* context, int32_t type, uintptr_t value, int32_t volume);
    int32_t (*Sample_SetPan)(AppContext* context, int32_t type, uintptr_t value, int32_t pan);
    int32_t (*Sample_SetFrequency)(AppContext* context, int32_t type, uintptr_t value, int32_t frequency);
    int32_t (*Sample_GetVolume)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sample_GetPan)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sample_GetPosition)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sample_GetLength)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Sample_GetFrequency)(AppContext* context, int32_t type, uintptr_t value);
    int32_t (*Channel_Pause)(AppContext* context, int32_t channel);
    int32_t (*Channel_Resume)(AppContext* context, int32_t channel);
    int32_t (*Channel_Stop)(AppContext* context, int32_t channel);
    int32_t (*Channel_SetPosition)(AppContext* context, int32_t channel, int32_t ms);
    int32_t (*Channel_SetVolume)(AppContext* context, int32_t channel, int32_t volume);
    int32_t (*Channel_SetPan)(AppContext* context, int32_t channel, int32_t pan);
    int32_t (*Channel_SetFrequency)(AppContext* context, int32_t channel, int32_t frequency);
    int32_t (*Channel_SetReserved)(AppContext* context, int32_t channel, int32_t reserved);
    int32_t (*Channel_IsPlaying)(AppContext* context, int32_t channel);
    int32_t (*Channel_IsPaused)(AppContext* context, int32_t channel);
    int32_t (*Channel_GetVolume)(AppContext* context, int32_t channel);
    int32_t (*Channel_GetPan)(AppContext* context, int32_t channel);
    int32_t (*Channel_GetPosition)(AppContext* context, int32_t channel);
    int32_t (*Channel_GetLength)(AppContext* context, int32_t channel);
    int32_t (*Channel_GetFrequency)(AppContext* context, int32_t channel);
    uint32_t (*Bank_FindSoundW)(AppContext* context, uint32_t type, const char16_t* name);
    // The sound player: made for a window, activated, its sounds stopped,
    // released (which deletes it); the sound system (the sound filter
    // manager) released.
    CSoundManager* (*CreatePlayer)(plat::WindowHandle window);
    void (*ActivatePlayer)(CSoundManager* player);
    void (*StopPlayerSounds)(CSoundManager* player, int32_t all);
    void (*ReleasePlayer)(CSoundManager* player);
    void (*ReleaseSoundSystem)(CSoundFilterMgr* system);
};

// The table in use (the library's own entries until a test changes them).
SpeakerLibrary& Speaker();
// The library's own entries.
const SpeakerLibrary& SpeakerLibraryEntries();

// Play flags the speaker adds or names.
inline constexpr uint32_t kPlayReplace = 0x2;          // the sample or music parameter's flag bit 0
inline constexpr uint32_t kPlayLoopCount = 0x10;       // a loop count is given
inline constexpr uint32_t kPlayGlobalFocus = 0x20;     // the header's second flags word has kAppFlags2GlobalSounds
inline constexpr uint32_t kPlayWideName = 0x80;        // the value is a UTF-16 file name
inline constexpr uint32_t kPlayHardwareMixed = 0x100;  // every sample play unless -NODS was given
inline constexpr uint32_t kPlaySampleName = 0x10000;   // the sound type of a name: sample
inline constexpr uint32_t kPlayMusicName = 0x20000;    // ... music
// The header's second flags word: samples get kPlayGlobalFocus.
inline constexpr uint16_t kAppFlags2GlobalSounds = 0x8;
inline constexpr int32_t kSpeakerChannels = 32;

// Fills the cells of type -2.
void InstallSpeakerRoutines();

// Plays a sample (a bank handle, or the address of a UTF-16 file name with
// kPlayWideName) on a channel (0: the first free one) when samples are on;
// makes the sound player first when there is none. A file name played on
// channel 1 to 32 is remembered in the current application's sampleNames.
void PlaySampleByName(uintptr_t value, uint32_t flags, int32_t loops, int32_t channel);
// Plays the music when music is on; a file name is remembered in musicName.
void PlayMusicByName(uintptr_t value, uint32_t flags, int32_t loops);

// The sound player: the one held by the services record, else a new one for
// the main window when the sound system exists (null without it or when the
// creation fails).
CSoundManager* GetSoundPlayer();
// Stops every sample and the player's sounds, releases the player and
// forgets it (nothing without one).
void ReleaseSoundPlayer();
// The same, then releases the sound system and forgets it.
void FreeSoundObjects();

// Actions 0 to 33.
void ActPlaySample(EventItem action);
void ActStopAllSamples(EventItem action);
void ActPlayMusic(EventItem action);
void ActStopMusic(EventItem action);
void ActPlaySampleLoop(EventItem action);
void ActPlayMusicLoop(EventItem action);
void ActStopSample(EventItem action);
void ActPauseSample(EventItem action);
void ActResumeSample(EventItem action);
void ActPauseMusic(EventItem action);
void ActResumeMusic(EventItem action);
void ActPlaySampleOnChannel(EventItem action);
void ActPlaySampleOnChannelLoop(EventItem action);
void ActPauseChannel(EventItem action);
void ActResumeChannel(EventItem action);
void ActStopChannel(EventItem action);
void ActSetChannelPosition(EventItem action);
void ActSetChannelVolume(EventItem action);
void ActSetChannelPan(EventItem action);
void ActSetSamplePosition(EventItem action);
void ActSetMainVolume(EventItem action);
void ActSetSampleVolume(EventItem action);
void ActSetMainPan(EventItem action);
void ActSetSamplePan(EventItem action);
void ActPauseAllSamples(EventItem action);
void ActResumeAllSamples(EventItem action);
void ActPlayMusicFile(EventItem action);
void ActPlayMusicFileLoop(EventItem action);
void ActPlaySampleFileOnChannel(EventItem action);
void ActPlaySampleFileOnChannelLoop(EventItem action);
void ActLockChannel(EventItem action);
void ActUnlockChannel(EventItem action);
void ActSetChannelFrequency(EventItem action);
void ActSetSampleFrequency(EventItem action);

// Conditions -1 to -9 (one routine for both forms; each applies its item's
// negation).
bool CndSampleNotPlaying(EventItem condition, ObjectRecord* trigger);
bool CndMusicNotPlaying(EventItem condition, ObjectRecord* trigger);
bool CndNoSamplePlaying(EventItem condition, ObjectRecord* trigger);
bool CndNoMusicPlaying(EventItem condition, ObjectRecord* trigger);
// True once, in the first evaluation after a sample seen playing stops; the
// state word is the second parameter's data, kept in the program.
bool CndSampleFinished(EventItem condition, ObjectRecord* trigger);
bool CndSamplePaused(EventItem condition, ObjectRecord* trigger);
bool CndMusicPaused(EventItem condition, ObjectRecord* trigger);
bool CndChannelNotPlaying(EventItem condition, ObjectRecord* trigger);
bool CndChannelPaused(EventItem condition, ObjectRecord* trigger);

// Expressions 0 to 11: the sample ones take a sample name, the channel ones a
// channel; 0 for a name of no sample or a channel outside 1 to 32.
void ExpMainVolume();
void ExpSampleVolume();
void ExpChannelVolume();
void ExpMainPan();
void ExpSamplePan();
void ExpChannelPan();
void ExpSamplePosition();
void ExpChannelPosition();
void ExpSampleLength();
void ExpChannelLength();
void ExpSampleFrequency();
void ExpChannelFrequency();

} // namespace quillrun
