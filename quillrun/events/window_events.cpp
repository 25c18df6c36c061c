/*
 * Turns window input into events of the current run header. The raisers first store what the
 * conditions will read, such as the value, the tick or the dropped names, and then raise the event
 * code; the menu and close raisers return the handled flag left by that call. A click takes the
 * longest path: it is recorded if need be, raised for the mouse in general, then for the objects
 * with sprites under it and last for those without. Events can destroy objects on the way, so
 * pointers gathered earlier are checked again with IsLiveObject before use.
 */
#include "quillrun/events/window_events.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/heap.h"
#include "platform/window/window_input.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/events/event_lists.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/module_raisers.h"

namespace quillrun {

namespace {

constexpr int16_t kSystemMenuCommand = -14;
constexpr int16_t kSystemFilesDropped = -15;
constexpr int16_t kSystemCloseRequest = -21;
constexpr int16_t kKeyClick = -5;
constexpr int16_t kKeyClickInZone = -6;
constexpr int16_t kKeyClickOnObject = -7;
constexpr int16_t kKeyPressed = -9;
constexpr int16_t kKeyWheelUp = -11;
constexpr int16_t kKeyWheelDown = -12;
// The objects drawn with a sprite, for the click's second pass.
constexpr uint16_t kClickSpriteFlags = kObject2HasSprite | kObject2OwnerDrawn;

// The type goes in the low half and the number in the high half: type -4 with number -6 gives
// 0xFFFAFFFC. Without the 16-bit casts the sign bits of a negative type would overwrite the
// number.
uint32_t EventCode(int16_t type, int16_t number) {
    return static_cast<uint16_t>(type) | static_cast<uint32_t>(static_cast<uint16_t>(number)) << 16;
}

// The frame's event tables are built.
bool EventsReady(const RunHeader* rh) { return rh && rh->eventProgram && !rh->eventTablesMissing; }
bool Running(const RunHeader* rh) { return EventsReady(rh) && rh->pauseDepth == 0; }

bool BeingDestroyed(const ObjectRecord* o) { return (o->header.flags2 & kObject2Disappearing) != 0; }

// The double-click bit is masked off first: 0x102 leaves 2 and passes, 0x103 leaves 3 and fails. A
// negative kind stays negative and fails too.
bool ValidClick(int32_t kind) { return (kind & ~kClickDouble) >= 0 && (kind & ~kClickDouble) <= 2; }

int16_t ObjectInfoNumber(const RunHeader* rh, const ObjectRecord* o) {
    const ObjectInfoRecord* info = o->header.objectInfo;
    // The number is the record's position in the objectInfos array, so the object's info must
    // point into that array.
    return info && rh->objectInfos ? static_cast<int16_t>(info - rh->objectInfos) : -1;
}

// Condition -7 of the keyboard-and-mouse type on the object: event parameter
// 2 its object info, the clicked object recorded.
void RaiseClickOn(RunHeader* rh, ObjectRecord* o, int32_t kind, bool spriteless) {
    // These fields are written anew for each object, because the events of the object before it
    // have run in between.
    rh->currentValue = kind;
    rh->currentParameter = ObjectInfoNumber(rh, o);
    rh->clickedObject = o;
    rh->clickedNumber = o->header.number;
    rh->clickedObjectInfo = static_cast<int16_t>(rh->currentParameter);
    const uint32_t code = EventCode(kTypeKeyboardMouse, kKeyClickOnObject);
    if (spriteless) {
        RaiseSystemEventCallback(o, code);
        return;
    }
    // The list is evaluated directly here, without RaiseSystemEventCallback, so the source and the
    // event code are set by hand. The object goes along as the argument.
    rh->sourceId = 0;
    rh->currentEventCode = code;
    if (uint8_t* list = SystemEventList(kTypeKeyboardMouse, kKeyClickOnObject))
        EvaluateEventList(list, reinterpret_cast<intptr_t>(o));
}

// Room for `count` object pointers: in the event buffer when it has it (the
// buffer's free pointer moves past them), else a block of the heap
// (*heap set); null when neither can be had.
ObjectRecord** ObjectArray(RunHeader* rh, int32_t count, bool* heap) {
    *heap = false;
    const size_t bytes = static_cast<size_t>(count) * sizeof(ObjectRecord*);
    if (rh->eventBufferCurrent && rh->eventBufferEnd) {
        // Rounds the free pointer up to pointer alignment: with 8 bytes, 0x1003 becomes 0x1008.
        const uintptr_t at = (reinterpret_cast<uintptr_t>(rh->eventBufferCurrent) + alignof(ObjectRecord*) - 1) &
                             ~uintptr_t{alignof(ObjectRecord*) - 1};
        const uintptr_t end = reinterpret_cast<uintptr_t>(rh->eventBufferEnd);
        // The order of the tests matters: with at beyond end the unsigned subtraction would wrap
        // to a huge size and seem to fit.
        if (at <= end && end - at >= bytes) {
            rh->eventBufferCurrent = reinterpret_cast<uint8_t*>(at + bytes);
            return reinterpret_cast<ObjectRecord**>(at);
        }
    }
    // The caller must release this block with std::free when *heap is set; space from the event
    // buffer must not be freed.
    auto** block = static_cast<ObjectRecord**>(EngineAlloc(bytes));
    *heap = block != nullptr;
    return block;
}

} // namespace

bool IsLiveObject(const RunHeader* rh, const ObjectRecord* object) {
    if (!object || !rh->objectList) return false;
    // The pointer is only compared until it is found in the list, so a pointer to an object
    // already gone is not read. The creation id is looked at after a match.
    for (int32_t i = 0; i < rh->objectCapacity; ++i)
        if (rh->objectList[i].object == object) return object->header.creationId != 0;
    return false;
}

int32_t SpriteObjectsAtPoint(RunHeader* rh, int32_t x, int32_t y, ObjectRecord** out, int32_t capacity) {
    WindowContext* window = rh->frameWindowRecord;
    if (!window || !out) return 0;
    int32_t n = 0;
    // A sprite stands for an object when its user data is a live object whose
    // sprite it is (backdrops' sprites carry other records).
    for (Sprite* s = Sprite_FindAtPoint(window, nullptr, -1, x, y, 0); s && n < capacity;
         s = Sprite_FindAtPoint(window, s, -1, x, y, 0)) {
        auto* o = reinterpret_cast<ObjectRecord*>(Sprite_GetUserData(window, s));
        // IsLiveObject has to come first, since the user data may be a record of another kind that
        // SpriteOf and the flag test must not read.
        if (!IsLiveObject(rh, o) || SpriteOf(o) != s || BeingDestroyed(o)) continue;
        out[n++] = o;
    }
    return n;
}

bool SpritelessObjectAt(const ObjectRecord* object, int32_t x, int32_t y, uint16_t spriteFlags) {
    const ObjectHeader& h = object->header;
    if ((h.flags2 & spriteFlags) || BeingDestroyed(object)) return false;
    const RunHeader* rh = h.runHeader;
    // Computed in 64 bits so that the subtractions cannot overflow. With x 100, scroll 20, hot
    // spot 10 and width 32 the left edge is 70, and points 70 to 101 hit; the right and bottom
    // edges are outside.
    const int64_t left = int64_t{h.x} - (rh ? rh->scrollX : 0) - h.hotSpotX;
    const int64_t top = int64_t{h.y} - (rh ? rh->scrollY : 0) - h.hotSpotY;
    return left <= x && x < left + h.width && top <= y && y < top + h.height;
}

int32_t RaiseMenuCommandEvent(int32_t menuId, intptr_t value) {
    RunHeader* rh = CurrentRunHeader();
    if (!Running(rh)) return 0;
    rh->currentValue = menuId & 0xFFFF;
    rh->menuCommand = menuId & 0xFFFF;
    rh->menuCommandTick = rh->tickCounter;
    rh->menuValue = value;
    // Cleared just before the event, so the answer speaks of this command alone. 0 is also the
    // answer when no event could be raised.
    rh->handled = 0;
    RaiseSystemEventCallback(nullptr, EventCode(kTypeSystem, kSystemMenuCommand));
    return rh->handled;
}

int32_t RaiseCloseRequestEvent() {
    RunHeader* rh = CurrentRunHeader();
    if (!Running(rh)) return 0;
    rh->closeRequestTick = rh->tickCounter;
    rh->handled = 0;
    RaiseSystemEventCallback(nullptr, EventCode(kTypeSystem, kSystemCloseRequest));
    return rh->handled;
}

void RaiseMouseWheelEvent(uintptr_t wParam) {
    RunHeader* rh = CurrentRunHeader();
    if (!Running(rh)) return;
    // The high half is read as signed: 0x00780000 gives 120 and 0xFF880000 gives -120.
    const auto delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
    rh->wheelTick = rh->tickCounter;
    rh->wheelDelta = delta;
    rh->currentValue = delta;
    RaiseSystemEventCallback(nullptr, EventCode(kTypeKeyboardMouse, delta < 0 ? kKeyWheelDown : kKeyWheelUp));
}

void RaiseKeyPressEvent(int32_t virtualKey) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    if (rh->pauseDepth > 0) {
        // Only a wait-for-key pause (a key, or -1 for any key) ends here.
        if (rh->pauseKey == 0 || (rh->pauseKey != -1 && rh->pauseKey != virtualKey)) return;
        // The run is resumed and the tick noted before the event is raised, so its conditions find
        // a running frame. The key is used up by this: condition -9 is not raised for it.
        ResumeRun();
        rh->resumeTick = rh->tickCounter;
        RaiseSystemEventCallback(nullptr, kEventResume);
        return;
    }
    if (!EventsReady(rh)) return;
    rh->idleTime = 0;
    RaiseSystemEventCallback(nullptr, EventCode(kTypeKeyboardMouse, kKeyPressed));
}

void ClearKeyFlag() {
    RunHeader* rh = CurrentRunHeader();
    // Needs no event tables, unlike the raisers, because nothing is raised.
    if (rh && rh->pauseDepth == 0) rh->idleTime = 0;
}

void RaiseMouseClickEvents(int32_t kind) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || rh->pauseDepth != 0 || !ValidClick(kind)) return;
    // A played click comes back here in play mode and is not recorded again.
    if (rh->recorderMode == 1 && rh->recording) RecordMouseClick(rh->recording, kind);
    if (!EventsReady(rh)) return;
    rh->idleTime = 0;
    if (rh->mouseEventsOff) return;
    rh->lastClick = static_cast<int16_t>(kind);
    // The position is refreshed before anything is raised, since the object search below is based
    // on it.
    UpdateMousePosition();
    for (int16_t number : {kKeyClick, kKeyClickInZone}) {
        // Set again for the second condition, as the events of the first may have changed it.
        rh->currentValue = kind;
        RaiseSystemEventCallback(nullptr, EventCode(kTypeKeyboardMouse, number));
    }
    // Subtracting the scroll gives the window coordinates that the object searches expect: mouse
    // 500 with scroll 200 is 300.
    const int32_t x = rh->mouse.x - rh->scrollX, y = rh->mouse.y - rh->scrollY;
    // The sprites under the mouse, at most one more than the list holds objects.
    const int32_t capacity = rh->objectCapacity + 1;
    bool heap = false;
    if (ObjectRecord** hits = ObjectArray(rh, capacity, &heap)) {
        const int32_t n = SpriteObjectsAtPoint(rh, x, y, hits, capacity - 1);
        hits[n] = nullptr;
        // An event may destroy an object that is still to come.
        for (int32_t i = 0; i < n; ++i)
            if (IsLiveObject(rh, hits[i]) && !BeingDestroyed(hits[i])) RaiseClickOn(rh, hits[i], kind, false);
        if (heap) std::free(hits);
    }
    // The list and its capacity are read again on each turn, because the events raised inside the
    // loop may change them.
    for (int32_t i = 0; rh->objectList && i < rh->objectCapacity; ++i) {
        ObjectRecord* o = rh->objectList[i].object;
        if (o && o->header.creationId && SpritelessObjectAt(o, x, y, kClickSpriteFlags)) RaiseClickOn(rh, o, kind, true);
    }
}

void RaiseFilesDroppedEvent(void* drop) {
    auto* handle = static_cast<plat::DropHandle>(drop);
    RunHeader* rh = CurrentRunHeader();
    if (Running(rh)) {
        // Capped because droppedCount is a signed 16-bit field.
        const uint32_t count = std::min<uint32_t>(plat::GetDropFileCount(handle), 0x7FFF);
        rh->droppedCount = static_cast<int16_t>(count);
        std::free(rh->droppedNames);
        rh->droppedNames = nullptr;
        std::vector<std::u16string> names;
        size_t units = 0;
        for (uint32_t i = 0; i < count; ++i) {
            names.push_back(plat::GetDropFileName(handle, i));
            // One more unit for each name's terminator: "a.txt" and "bc" need 6 + 3 = 9 units.
            units += names.back().size() + 1;
        }
        // With no names there is still room for one unit, which becomes a lone terminator below.
        const size_t bytes = (units ? units : 1) * sizeof(char16_t);
        auto* block = static_cast<char16_t*>(EngineAlloc(bytes));
        if (!block) {
            plat::CompactHeap(true);
            block = static_cast<char16_t*>(EngineAlloc(bytes));
        }
        // The names are copied by now, so the drop ends before the events run. Clearing the handle
        // keeps the last line from finishing it twice; that line serves the case where the run
        // takes no events.
        plat::FinishDrop(handle);
        handle = nullptr;
        if (!block) {
            // droppedNames is already null here, so the count must be 0 to match.
            rh->droppedCount = 0;
        } else {
            char16_t* at = block;
            for (const std::u16string& name : names) {
                std::memcpy(at, name.c_str(), (name.size() + 1) * sizeof(char16_t));
                at += name.size() + 1;
            }
            if (!units) *block = 0;
            rh->droppedNames = block;
            rh->droppedFlag = 1;
            RaiseSystemEventCallback(nullptr, EventCode(kTypeSystem, kSystemFilesDropped));
        }
    }
    if (handle) plat::FinishDrop(handle);
}

// Clearing the pointer makes a second call harmless and keeps a later drop from freeing the same
// block again.
void ReleaseWindowEvents(RunHeader* rh) {
    if (!rh) return;
    std::free(rh->droppedNames);
    rh->droppedNames = nullptr;
    rh->droppedCount = 0;
}

} // namespace quillrun
