// Sound bank entries: the samples (RIFF images) and MIDI music (UTF-16 file
// paths) of bank table 1.
//
// An entry is the bank head (header size, data size, references, checksum),
// then type and flags, a reserved word, the name area's length in UTF-16
// units ((name length + 4) rounded down to a multiple of 4), the zero-padded
// name, then the data. Handles are those of table 1.
#pragma once

#include <cstdint>

#include "quillcore/media/banks/bank_records.h"

struct AppContext;

// Type and flags (low 16 bits of the caller's word).
constexpr uint32_t SOUND_TYPE_MASK = 0x0F;
constexpr uint32_t SOUND_TYPE_WAVE = 1;
constexpr uint32_t SOUND_TYPE_MIDI = 2;
constexpr uint32_t SOUND_FLAG_LOAD_ON_PLAY = 0x10;   // data is a SoundFileRef, read and stored on first play
constexpr uint32_t SOUND_FLAG_PLAY_FROM_FILE = 0x20; // data is a SoundFileRef played from the file
// Set by the player on an entry with SOUND_FLAG_LOAD_ON_PLAY whose record was
// found damaged: later plays answer -1 without reading it again. Above the
// caller's 16 bits, so adding and setting an entry never set it.
constexpr uint32_t SOUND_FLAG_REFUSED = 0x80000000u;
// Bit 16 of the adding word: reuse an identical entry.
constexpr uint32_t SOUND_ADD_REUSE = 0x10000;

struct SoundEntry {
    BankEntry head;
    uint32_t typeAndFlags;
    uint32_t reserved;
    uint32_t nameLength; // UTF-16 units of the name area
    // the name area, then the data
    char16_t* Name() { return reinterpret_cast<char16_t*>(this + 1); }
};
static_assert(sizeof(SoundEntry) == 28);

// The head of a sound entry as callers see it; also the head of a sound
// record of the application data.
struct SoundInfo {
    uint32_t checksum;
    uint32_t refCount;
    uint32_t size;       // data size + name length x 2 (UTF-16 form) or x 1 (8-bit form)
    uint32_t typeAndFlags;
    uint32_t reserved;
    uint32_t nameLength; // characters of the name area
};
static_assert(sizeof(SoundInfo) == 24);

// Where a sound left in the application file is (the data of an entry with
// SOUND_FLAG_LOAD_ON_PLAY or SOUND_FLAG_PLAY_FROM_FILE). Zero it before
// filling it: the entry checksum covers its bytes, padding included.
struct SoundFileRef {
    intptr_t handle;        // open file handle, or -1 to open the path
    uint32_t position;      // file position of the record data
    uint32_t size;          // record data: name, then the sound (before compression)
    uint32_t nameLength;    // characters of the name at the record's start
    uint32_t compressed;    // non-zero: a 32-bit packed size, then zlib data
    const char16_t* path;   // used when the handle is -1
};

// How sound names compare: ASCII and Latin-1 letters without regard to case.
constexpr char16_t SoundFoldCase(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
}

// The name area for a name of n units: (n + 4) rounded down to 4.
constexpr uint32_t SoundNameArea(uint32_t length) { return (length + 4) & ~3u; }

uint32_t Bank_AddSoundW(AppContext* app, uint32_t typeAndFlags, const char16_t* name, const void* data, uint32_t size);
uint32_t Bank_AddSoundA(AppContext* app, uint32_t typeAndFlags, const char* name, const void* data, uint32_t size);
uint32_t Bank_SetSoundW(AppContext* app, uint32_t typeAndFlags, uint32_t handle, const char16_t* name,
                        const void* data, uint32_t size);
uint32_t Bank_SetSoundA(AppContext* app, uint32_t typeAndFlags, uint32_t handle, const char* name, const void* data,
                        uint32_t size);
// The first entry of the type whose name matches regardless of case; 0 if none.
uint32_t Bank_FindSoundW(AppContext* app, uint32_t type, const char16_t* name);
uint32_t Bank_FindSoundA(AppContext* app, uint32_t type, const char* name);
int32_t Bank_GetSoundInfoW(AppContext* app, uint32_t handle, SoundInfo* out);
int32_t Bank_GetSoundInfoA(AppContext* app, uint32_t handle, SoundInfo* out);
// Copies the data when a buffer is given; answers the data size.
uint32_t Bank_GetSoundData(AppContext* app, uint32_t handle, void* buffer);
void* Bank_GetSoundDataPtr(AppContext* app, uint32_t handle);
// Copies at most n units of the name. A name of n units or more is copied
// without a terminator: callers size their buffers.
int32_t Bank_GetSoundNameW(AppContext* app, uint32_t handle, char16_t* buffer, int32_t n);
// The name in the system code page, terminated, cut to the buffer.
int32_t Bank_GetSoundNameA(AppContext* app, uint32_t handle, char* buffer, int32_t size);
int32_t Bank_LockSound(AppContext* app, uint32_t handle);
int32_t Bank_UnlockSound(AppContext* app, uint32_t handle);
// Keeps the type bits 0-3 and takes every other bit from the word.
int32_t Bank_SetSoundFlags(AppContext* app, uint32_t handle, uint32_t word);
// The entry checksum (16 bits).
uint32_t Bank_SoundChecksum(const SoundEntry* entry);
