/*
 * Turns input into a byte stream that holds only changes, and replays it into the same struct. To
 * record, StartInputRecording opens the buffer, RecordInputFrame runs once a tick with
 * RecordMouseClick in between, and SaveInputRecording writes the file. To play, LoadInputRecording
 * fills the buffer, PlayInputFrame runs once a tick, and SetRecordedCursor and PlayedKeyDown give
 * out the state it left. Both directions share the buffer, its position and the last known inputs,
 * so a recorder does one or the other at a time.
 */
#include "quillrun/app/run/recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "platform/window/window.h"
#include "platform/window/window_input.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/run_header.h"

namespace quillrun {

namespace {

constexpr uint8_t kKeyDownBit = 0x80;
// This bit belongs to the click byte in the file, not to the keyboard state; 256, the flag used in
// a click's kind, does not fit in a byte.
constexpr uint8_t kDoubleClickBit = 0x80;
constexpr int32_t kDoubleClick = 256;

// Null means either no name or no memory; a caller that must tell them apart tests the name first,
// as CreateInputRecording does.
char16_t* CopyName(const char16_t* name) {
    if (!name) return nullptr;
    const size_t n = std::char_traits<char16_t>::length(name) + 1;
    char16_t* copy = nullptr;
    if (!TryMallocT(n * sizeof(char16_t), &copy)) return nullptr;
    std::memcpy(copy, name, n * sizeof(char16_t));
    return copy;
}

// With no window found, the callers leave mouse positions in screen coordinates.
plat::WindowHandle FrameWindowOf(const InputRecording* r) {
    const RunHeader* rh = r->owner;
    if (!rh) return nullptr;
    if (rh->frameWindow) return rh->frameWindow;
    return rh->application ? rh->application->frameWindow : nullptr;
}

// Appends one whole entry, keeping a byte free for the end code. A buffer
// that cannot grow ends the recording: nothing more is appended.
void Append(InputRecording* r, std::initializer_list<uint8_t> entry) {
    if (!r->recording || r->full) return;
    // The extra 1 is the end code's byte. With 1024 bytes, a 5-byte mouse entry at position 1018
    // needs 1024 and fits; at 1019 it needs 1025 and the buffer grows to 2048.
    const uint64_t needed = uint64_t{r->position} + entry.size() + 1;
    if (needed > r->capacity) {
        const uint64_t grown = uint64_t{r->capacity} + kRecordingBlock;
        uint8_t* buffer = r->buffer;
        if (grown > r->capacityLimit || needed > grown || !TryReallocT(grown, &buffer)) {
            // The entry is dropped whole, so the stream still ends on an entry boundary and can be
            // parsed.
            r->full = 1;
            return;
        }
        r->buffer = buffer;
        r->capacity = static_cast<uint32_t>(grown);
    }
    for (uint8_t byte : entry) r->buffer[r->position++] = byte;
}

// Holds a far coordinate at the edge instead of wrapping it: 40000 becomes 32767, not -25536.
int16_t ClampToShort(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// A negative value splits into its two's complement bytes: -2 gives 0xFF and 0xFE, which
// PlayInputFrame joins back into -2.
uint8_t High(int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); }
uint8_t Low(int16_t v) { return static_cast<uint8_t>(v); }

// With the position at the capacity, a further PlayInputFrame ends at its first check.
void EndPlayback(InputRecording* r) {
    r->position = r->capacity;
    if (r->owner) r->owner->recorderMode = 0;
}

// Recording and playback must start from the same zeros, because only differences are stored: a
// key already held at the start is recorded as a key down in the first tick, and a mouse at 0, 0
// needs no entry.
void ClearState(InputRecording* r) {
    std::memset(r->playedKeys, 0, sizeof r->playedKeys);
    std::memset(r->previousKeys, 0, sizeof r->previousKeys);
    std::memset(r->inputs, 0, sizeof r->inputs);
    r->mouseX = 0;
    r->mouseY = 0;
}

} // namespace

InputRecording* CreateInputRecording(RunHeader* owner, const char16_t* fileName) {
    InputRecording* r = nullptr;
    if (!TryCallocT(sizeof(InputRecording), &r)) return nullptr;
    r->owner = owner;
    r->capacityLimit = kRecordingLimit;
    if (fileName && !(r->fileName = CopyName(fileName))) {
        std::free(r);
        return nullptr;
    }
    return r;
}

void FreeInputRecording(InputRecording* r) {
    if (!r) return;
    std::free(r->buffer);
    std::free(r->fileName);
    std::free(r);
}

void StartInputRecording(InputRecording* r) {
    if (!r) return;
    FreeAndClear(r->buffer);
    // If this allocation fails, recording still starts, and the first Append asks for a block
    // again.
    r->capacity = TryMallocT(kRecordingBlock, &r->buffer) ? kRecordingBlock : 0;
    r->position = 0;
    ClearState(r);
    r->seed = r->owner ? r->owner->randomSeed : 0;
    r->recording = 1;
    r->full = 0;
}

void SetInputRecordFile(InputRecording* r, const char16_t* name) {
    if (!r) return;
    // Copied before the old name is freed, so the recorder's own name may be passed in.
    char16_t* copy = CopyName(name);
    std::free(r->fileName);
    r->fileName = copy;
    // Call this before StartInputRecording: with recording off, Append ignores entries and
    // SaveInputRecording writes no file.
    r->recording = 0;
}

int32_t LoadInputRecording(InputRecording* r) {
    if (!r || !r->fileName) return 0;
    const plat::FileHandle file = plat::FileOpen(plat::NativePath(r->fileName), plat::FileAccess::Read);
    if (file == plat::kNoFile) return 0;
    const int64_t size = plat::FileSize(file);
    uint8_t seed[2];
    uint8_t* buffer = nullptr;
    // A file of just 2 bytes is accepted as an empty recording: length 0, a 1-byte buffer, and
    // playback that ends at once.
    const bool fits = size >= 2 && size - 2 <= int64_t{r->capacityLimit};
    const uint32_t length = fits ? static_cast<uint32_t>(size - 2) : 0;
    const bool read = fits && plat::FileRead(file, seed, 2, nullptr) == plat::FileStatus::Ok &&
                      TryMallocT(std::max<uint32_t>(length, 1), &buffer) &&
                      plat::FileRead(file, buffer, length, nullptr) == plat::FileStatus::Ok;
    plat::FileClose(file);
    if (!read) {
        std::free(buffer);
        return 0;
    }
    std::free(r->buffer);
    r->buffer = buffer;
    // The loaded length, not the allocated size, since playback takes the capacity as the end of
    // the data.
    r->capacity = length;
    r->position = 0;
    ClearState(r);
    r->seed = static_cast<uint16_t>(seed[0] | seed[1] << 8);
    if (r->owner) r->owner->randomSeed = r->seed;
    r->recording = 0;
    r->full = 0;
    return 1;
}

void RecordInputFrame(InputRecording* r) {
    if (!r) return;
    uint8_t keys[256];
    plat::GetKeyboardState(keys);
    for (uint32_t k = 0; k < 256; ++k) {
        // Only the down bit is compared, so a change in a key's other bits makes no entry.
        const bool down = (keys[k] & kKeyDownBit) != 0;
        if (down != ((r->previousKeys[k] & kKeyDownBit) != 0))
            Append(r, {down ? kRecordKeyDown : kRecordKeyUp, static_cast<uint8_t>(k)});
    }
    std::memcpy(r->previousKeys, keys, sizeof keys);

    ReadJoysticks();
    if (const RunHeader* rh = r->owner; rh && std::memcmp(rh->playerInputs, r->inputs, sizeof r->inputs) != 0) {
        std::memcpy(r->inputs, rh->playerInputs, sizeof r->inputs);
        Append(r, {kRecordInputs, r->inputs[0], r->inputs[1], r->inputs[2], r->inputs[3]});
    }

    plat::Point p;
    plat::GetCursorPos(&p);
    if (plat::WindowHandle window = FrameWindowOf(r)) plat::ScreenToClient(window, &p);
    const int16_t x = ClampToShort(p.x), y = ClampToShort(p.y);
    if (x != r->mouseX || y != r->mouseY) {
        r->mouseX = x;
        r->mouseY = y;
        Append(r, {kRecordMouse, High(x), Low(x), High(y), Low(y)});
    }
    // Written even for an idle tick, because playback finds the tick boundaries by this code
    // alone.
    Append(r, {kRecordEndOfTick});
}

void RecordMouseClick(InputRecording* r, int32_t kind) {
    if (!r) return;
    // A kind of 257 is stored as 0x81 and played back as 257. The click is replayed in the tick
    // whose end code follows it.
    const uint8_t byte = static_cast<uint8_t>((kind & 0x7F) | ((kind & kDoubleClick) ? kDoubleClickBit : 0));
    Append(r, {kRecordClick, byte});
}

void PlayInputFrame(InputRecording* r) {
    if (!r) return;
    // The operands of codes 0 to 6.
    static constexpr uint32_t kOperands[] = {0, 0, 1, 1, 4, 4, 1};
    for (;;) {
        if (!r->buffer || r->position >= r->capacity) return EndPlayback(r);
        const uint8_t code = r->buffer[r->position];
        // The code is checked before it indexes the table. With capacity 10, a mouse code at
        // position 7 has 2 bytes left but needs 4, so playback ends.
        if (code > kRecordClick || r->capacity - r->position - 1 < kOperands[code]) return EndPlayback(r);
        const uint8_t* operand = r->buffer + r->position + 1;
        // Moved before the entry is handled, so the return at an end of tick leaves the position
        // on the next tick's first code.
        r->position += 1 + kOperands[code];
        switch (code) {
        case kRecordEnd:
            return EndPlayback(r);
        case kRecordEndOfTick:
            return;
        case kRecordKeyDown:
        case kRecordKeyUp:
            // Holds 1 or 0, unlike the 0x80 bit in previousKeys, and stays until another entry for
            // that key.
            r->playedKeys[operand[0]] = code == kRecordKeyDown ? 1 : 0;
            break;
        case kRecordInputs:
            std::memcpy(r->inputs, operand, sizeof r->inputs);
            break;
        case kRecordMouse:
            r->mouseX = static_cast<int16_t>(operand[0] << 8 | operand[1]);
            r->mouseY = static_cast<int16_t>(operand[2] << 8 | operand[3]);
            break;
        case kRecordClick: {
            const int32_t kind = (operand[0] & 0x7F) | ((operand[0] & kDoubleClickBit) ? kDoubleClick : 0);
            if (CurrentRunHeader() && Events().RaiseMouseClickEvents) Events().RaiseMouseClickEvents(kind);
            break;
        }
        }
    }
}

void SetRecordedCursor(InputRecording* r) {
    if (!r) return;
    plat::Point p{r->mouseX, r->mouseY};
    // The reverse of the conversion in RecordInputFrame, so the cursor follows the window if it
    // now stands elsewhere.
    if (plat::WindowHandle window = FrameWindowOf(r)) plat::ClientToScreen(window, &p);
    plat::SetCursorPos(p.x, p.y);
}

void SaveInputRecording(InputRecording* r) {
    if (!r) return;
    // A loaded recording has this flag off, so it is freed without rewriting its file.
    if (r->recording) {
        // The byte kept free for it.
        const bool ended = r->buffer && r->position < r->capacity;
        // One idle tick with seed 0x1234 gives a 4-byte file: 0x34, 0x12, 1, 0.
        if (ended) r->buffer[r->position++] = kRecordEnd;
        if (r->fileName) {
            const plat::FileHandle file = plat::FileCreate(plat::NativePath(r->fileName));
            if (file != plat::kNoFile) {
                const uint8_t seed[2] = {static_cast<uint8_t>(r->seed), static_cast<uint8_t>(r->seed >> 8)};
                const uint8_t end = kRecordEnd;
                bool written = plat::FileWrite(file, seed, sizeof seed, nullptr) == plat::FileStatus::Ok;
                if (written && r->position)
                    written = plat::FileWrite(file, r->buffer, r->position, nullptr) == plat::FileStatus::Ok;
                // Without a buffer the end code stands alone.
                if (written && !ended) plat::FileWrite(file, &end, 1, nullptr);
                plat::FileClose(file);
            }
        }
    }
    // The name goes even when nothing was written, so another recording needs SetInputRecordFile
    // again to reach a file.
    FreeAndClear(r->fileName);
    FreeAndClear(r->buffer);
    r->capacity = 0;
    r->position = 0;
    r->recording = 0;
}

bool PlayedKeyDown(const InputRecording* r, uint32_t virtualKey) {
    return r && virtualKey < 256 && r->playedKeys[virtualKey] != 0;
}

} // namespace quillrun
