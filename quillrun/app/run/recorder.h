// The input recorder: a frame records the player's input (keys, the players'
// input bytes, the mouse position in the frame window and mouse clicks) tick
// by tick with the frame's random seed, and such a recording is played back
// in place of the devices.
//
// The file: the seed (u16, little-endian), then codes, each a byte followed
// by its operands: 0 end, 1 end of a tick, 2 key down {key}, 3 key up {key},
// 4 the input bytes of players 1 to 4, 5 the mouse {x, y: signed 16-bit
// big-endian}, 6 a click {kind: bits 0-6 the button, 0x80 a double click}.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Record codes.
enum : uint8_t {
    kRecordEnd = 0,
    kRecordEndOfTick = 1,
    kRecordKeyDown = 2,
    kRecordKeyUp = 3,
    kRecordInputs = 4,
    kRecordMouse = 5,
    kRecordClick = 6,
};

inline constexpr uint32_t kRecordingBlock = 1024;   // the first buffer and each growth
// The recording buffer grows no further than this: a recording that reaches
// it ends there (what fit is saved, with its end code).
inline constexpr uint32_t kRecordingLimit = 64u << 20;

// One per run header while in use.
struct InputRecording {
    RunHeader* owner;
    uint8_t playedKeys[256];       // 1 = down
    uint8_t previousKeys[256];     // the keyboard state of the last recorded tick
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t position;             // the length (recording) or the read position (playing)
    uint8_t inputs[4];             // the players' input bytes last recorded or played
    int32_t mouseX, mouseY;        // client coordinates of the frame window
    uint16_t seed;
    char16_t* fileName;
    uint8_t recording;
    uint8_t full;                  // the buffer could not grow: nothing more is recorded
    uint32_t capacityLimit;        // kRecordingLimit
};

// A recorder of the run header for the file (a copy is kept; null: none),
// not started; null when memory fails.
InputRecording* CreateInputRecording(RunHeader* owner, const char16_t* fileName);
// Frees the recorder without saving it.
void FreeInputRecording(InputRecording* r);

// A 1,024-byte buffer, everything cleared, the run header's seed; recording.
void StartInputRecording(InputRecording* r);
// Keeps a copy of the name; recording off.
void SetInputRecordFile(InputRecording* r, const char16_t* name);
// Reads the named file for playback: 1, or 0 when it cannot be opened or
// holds less than its seed (nothing changes then). The seed becomes the run
// header's random seed.
int32_t LoadInputRecording(InputRecording* r);
// One tick recorded: key changes, the players' input bytes (read from the
// devices) when they changed, the mouse when it moved, the end of the tick.
void RecordInputFrame(InputRecording* r);
void RecordMouseClick(InputRecording* r, int32_t kind);
// One tick played: up to its end code. The end of the recording, a code
// above 6 or an operand past the loaded bytes ends the playback (mode 0).
void PlayInputFrame(InputRecording* r);
// Puts the cursor at the played mouse position of the frame window.
void SetRecordedCursor(InputRecording* r);
// Recording: appends the end code and, when a file name is set, writes the
// file (a file that cannot be made is not written). Then the name and the
// buffer are freed.
void SaveInputRecording(InputRecording* r);

// Whether a played virtual key is down.
bool PlayedKeyDown(const InputRecording* r, uint32_t virtualKey);

} // namespace quillrun
