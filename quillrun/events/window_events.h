// Events raised by the window procedures: menu commands, close requests,
// keys, mouse moves, clicks, wheel moves and dropped files. Each works on
// the current application's run header, needs its frame's events and is
// ignored while the run is paused, apart from a key that ends a wait-for-key
// pause. The keyboard-and-mouse conditions they raise read what they leave
// in the run header (event parameters 1 and 2, the last click, the wheel
// delta and its tick, the clicked object).
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Button codes of clicks: 0 left, 1 middle, 2 right, plus this for a double click.
inline constexpr int32_t kClickDouble = 0x100;

// System condition -14 with event parameter 1 the menu id (16 bits): the
// handled flag, which the condition sets when it takes the command.
int32_t RaiseMenuCommandEvent(int32_t menuId, intptr_t value);
// System condition -21, the request's tick recorded: the handled flag.
int32_t RaiseCloseRequestEvent();
// Keyboard-and-mouse condition -12 for a negative delta (the high 16 bits
// of the word), else -11; the delta and the tick recorded, the delta event
// parameter 1.
void RaiseMouseWheelEvent(uintptr_t wParam);
// Paused by a wait-for-key action (awaited key -1: any key): the key that
// ends it resumes the run and raises frame condition -8. Not paused: the
// idle time restarts and keyboard-and-mouse condition -9 is raised.
void RaiseKeyPressEvent(int32_t virtualKey);
// A mouse move: the idle time restarts (not while paused).
void ClearKeyFlag();
// A click of the button code (other codes are ignored): recorded in record
// mode; conditions -5 and -6, then -7 for each object under the mouse, the
// sprites' from the front, then those without a sprite.
void RaiseMouseClickEvents(int32_t clickKind);
// The drop's names (UTF-16, each with its terminator) and count go to the
// run header and system condition -15 is raised; a name buffer that cannot
// be had makes the count 0 and raises nothing. The drop is finished in any
// case.
void RaiseFilesDroppedEvent(void* drop);
// Frees what the raisers keep in the run header.
void ReleaseWindowEvents(RunHeader* runHeader);

// The live objects whose sprites a point of the window (window coordinates)
// hits, from the front, at most `capacity` of them into `out`; objects being
// destroyed are left out. Answers the count.
int32_t SpriteObjectsAtPoint(RunHeader* rh, int32_t x, int32_t y, ObjectRecord** out, int32_t capacity);
// Whether the object has none of the second-flags bits `spriteFlags` (it is
// drawn without a sprite), is not being destroyed and its rectangle in the
// window holds the point.
bool SpritelessObjectAt(const ObjectRecord* object, int32_t x, int32_t y, uint16_t spriteFlags);
// Whether the object is a live one of the run header's object list.
bool IsLiveObject(const RunHeader* rh, const ObjectRecord* object);

} // namespace quillrun
