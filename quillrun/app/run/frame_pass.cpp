/*
 * Sets up, steps and tears down the running state of the current frame. Starting builds a run
 * header, readies event groups and object-info records, then makes the objects and prepares the
 * events; a waiting position file can take the place of those steps. Each pass then runs one tick,
 * waits for the next where the application has no parent, and acts on the end code. The run
 * header, reached through the current frame and the shared services, ties these steps together. It
 * must exist before objects are made and outlive their destruction, because it owns the object
 * list.
 */
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/run/frame_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/time.h"
#include "quillcore/core/base/coordinates.h"
#include "platform/window/window.h"
#include "platform/window/window_input.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/masks/bgmask.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/run/collision_keys.h"
#include "quillrun/app/run/position_file.h"
#include "quillrun/app/run/recorder.h"
#include "quillrun/app/run/run_control.h"
#include "quillrun/app/run/run_header.h"

namespace quillrun {

namespace {

constexpr int32_t kListSpareEntries = kObjectListSpareEntries; // 80 bytes beyond the entries
constexpr int32_t kEventBufferMinimum = 12288;
constexpr int32_t kEventRecords = 256;
constexpr int32_t kEventRecordSize = 16;
// This lies 4095 below the largest 32-bit value, so a small margin can be added to an unlimited
// size without overflow.
constexpr int32_t kUnlimitedSize = 0x7FFFF000;
constexpr uint16_t kAppFlags2KeepSounds = 0x1;
constexpr uint16_t kAppFlags1CatchUp = 0x8;
constexpr uint32_t kDrawingHeld = 0x100;
constexpr uint32_t kRedrawStart = 0x102;
constexpr uint32_t kRedrawRestart = 10;
constexpr int16_t kFirstExtensionType = 32;
constexpr int16_t kTextType = 3;
constexpr int16_t kQuestionType = 4;
constexpr int32_t kNameCharacters = 23;
constexpr int16_t kNoInstance = static_cast<int16_t>(0x8000);

// Event groups: the stored layout.
constexpr size_t kGroupHead = 16;
// The flags at 10 and the parameter count at 12 have the same place in conditions and actions. The
// heads differ in length, so parameters begin at 16 in a condition and at 14 in an action.
constexpr size_t kItemFlags = 10;
constexpr size_t kItemParameterCount = 12;
constexpr size_t kConditionHead = 16;
constexpr size_t kActionHead = 14;
constexpr uint8_t kItemRunFlag = 0x80;
constexpr int16_t kEveryParameter = 13;
// The timer-equals condition (type -4, number -3) and its fired bit.
constexpr uint32_t kTimerEqualsCode = 0xFFFDFFFC;
constexpr uint8_t kItemFired = 0x02;
constexpr int32_t kWordAUnarmed = -2;

// Each object slot also gets 8 bytes for the wider {tag, object} pairs of
// 64-bit builds.
int32_t EventBufferHalf(int32_t capacity) {
    // The formula overtakes the minimum from a capacity of 246. For 100 objects it gives 5 * 1024
    // = 5120, so 12288 is taken and 800 added: 13088. For 1000 it gives 49 * 1024 = 50176, plus
    // 8000: 58176.
    return std::max((((capacity * 50) >> 10) + 1) * 1024, kEventBufferMinimum) + capacity * 8;
}

// The answer decides only whether RunFramePass raises the end-of-frame event after its wait; the
// code itself is passed on either way.
bool EndsFrame(int32_t code) { return code == 1 || code == 2 || code == 3 || code == 100 || code == -2; }

void RaiseSystemEvent(uint32_t code) {
    if (Events().RaiseSystemEvent) Events().RaiseSystemEvent(code);
}

// --- event groups ---

// The length of the group at p (0 at the end of the program or when it does
// not fit).
size_t GroupLength(const uint8_t* p, const uint8_t* end) {
    if (end - p < 2) return 0;
    // Lengths are stored negated: a stored -48 is a group of 48 bytes. Zero or a positive value
    // ends the walk.
    const int32_t stored = static_cast<int16_t>(LoadLE16(p));
    const size_t length = stored < 0 ? static_cast<size_t>(-stored) : 0;
    // A length below the head is refused as well, so a walk that adds the result moves on by at
    // least 16 bytes each time and cannot stand still.
    if (length < kGroupHead || length > static_cast<size_t>(end - p)) return 0;
    return length;
}

// Byte 2 of a group counts its conditions and byte 3 its actions. The code is read as one 32-bit
// value after the item's 2-byte size, with the type in the low half and the number in the high
// half: type -4 and number -3 give 0xFFFDFFFC. A group without conditions yields 0.
uint32_t FirstConditionCode(const uint8_t* group, size_t length) {
    if (group[2] == 0 || length < kGroupHead + 6) return 0;
    return LoadLE32(group + kGroupHead + 2);
}

// The flags word of a group-start marker's parameter, or null.
uint8_t* MarkerParameterFlags(uint8_t* group, size_t length) {
    uint8_t* item = group + kGroupHead;
    // The smallest group that can hold the flags has 16 bytes of group head, 16 of condition head
    // and 6 of parameter: 38 in all.
    if (length < kGroupHead + kConditionHead + 6) return nullptr;
    const size_t itemSize = static_cast<uint16_t>(LoadLE16(item));
    // The sizes are checked from the outside in: the item must fit in the group, then the
    // parameter in the item. The flags word at parameter offset 4 is reached only after both
    // checks.
    if (item[kItemParameterCount] == 0 || itemSize < kConditionHead + 6 || itemSize > length - kGroupHead) return nullptr;
    uint8_t* parameter = item + kConditionHead;
    const size_t parameterSize = static_cast<uint16_t>(LoadLE16(parameter));
    if (parameterSize < 6 || parameterSize > itemSize - kConditionHead) return nullptr;
    return parameter + 4;
}

void SetGroupFlags(uint8_t* group, uint16_t flags) { StoreLE16(group + 4, flags); }
uint16_t GroupFlags(const uint8_t* group) { return LoadLE16(group + 4); }

// Flags outside kGroupKeptFlags are dropped here too, so a skipped group keeps no state from an
// earlier run of the frame.
void MarkInactive(uint8_t* group) { SetGroupFlags(group, (GroupFlags(group) & kGroupKeptFlags) | kGroupInactive); }

// An ordinary group at frame start: counters cleared, the items' run flags
// cleared (and a timer-equals condition's fired bit), every-parameters back at
// their initial values. Word A starts at -2, the tick of no test: a
// once-while-true group or a key-pressed test compares it with this tick and
// the one before, and 0 would hide the frame's first two ticks.
void ResetGroup(uint8_t* group, size_t length) {
    StoreLE16(group + 6, 0);
    StoreLE32(group + 8, static_cast<uint32_t>(kWordAUnarmed));
    // Conditions come first and actions follow directly, so one index covers both: with 2
    // conditions and 3 actions, items 0 and 1 are conditions and 2 to 4 are actions.
    const int items = group[2] + group[3];
    size_t offset = kGroupHead;
    for (int i = 0; i < items; ++i) {
        if (length - offset < kActionHead) return;
        uint8_t* item = group + offset;
        const size_t itemSize = static_cast<uint16_t>(LoadLE16(item));
        // An item that does not fit ends the reset of this group, since the place of the next item
        // depends on its size. Items already handled stay reset.
        if (itemSize < kActionHead || itemSize > length - offset) return;
        item[kItemFlags] &= static_cast<uint8_t>(~kItemRunFlag);
        const bool condition = i < group[2];
        if (condition && LoadLE32(item + 2) == kTimerEqualsCode) item[kItemFlags] &= static_cast<uint8_t>(~kItemFired);
        size_t p = condition ? kConditionHead : kActionHead;
        for (int k = 0; k < item[kItemParameterCount] && itemSize - p >= 4; ++k) {
            const size_t parameterSize = static_cast<uint16_t>(LoadLE16(item + p));
            if (parameterSize < 4 || parameterSize > itemSize - p) break;
            // An every-parameter holds its size and type in 4 bytes, then the initial value at 4
            // and the running value at 8, hence the minimum of 12. Copying the first over the
            // second makes the interval start in full again.
            if (static_cast<int16_t>(LoadLE16(item + p + 2)) == kEveryParameter && parameterSize >= 12)
                StoreLE32(item + p + 8, LoadLE32(item + p + 4));
            p += parameterSize;
        }
        offset += itemSize;
    }
}

// Two walks are needed. The second jumps over blocks that start inactive, so resetting the groups
// there would leave the counters inside those blocks as the last run left them.
void PrepareEventGroups(uint8_t* program, uint32_t size) {
    if (!program) return;
    uint8_t* p = program;
    const uint8_t* end = program + size;
    // Every ordinary group starts afresh, those of blocks that start
    // inactive too (they may be activated while the frame runs).
    for (size_t length; (length = GroupLength(p, end)) != 0; p += length) {
        const uint32_t code = FirstConditionCode(p, length);
        if (code != kGroupStartCode && code != kGroupEndCode) ResetGroup(p, length);
    }
    p = program;
    while (size_t length = GroupLength(p, end)) {
        SetGroupFlags(p, GroupFlags(p) & kGroupKeptFlags);
        if (FirstConditionCode(p, length) == kGroupStartCode) {
            if (uint8_t* flags = MarkerParameterFlags(p, length)) {
                // Both run-time bits are rebuilt from kGroupParamStartsInactive, so a block that
                // was activated or deactivated during an earlier run returns to its stored
                // starting state.
                uint16_t f = LoadLE16(flags) & static_cast<uint16_t>(~(kGroupParamInsideInactive | kGroupParamInactive));
                if (f & kGroupParamStartsInactive) f |= kGroupParamInactive;
                StoreLE16(flags, f);
                if (f & kGroupParamInactive) {
                    // The skip returns the group after the block's end marker, so the length must
                    // not be added again.
                    p = SkipEventGroupBlock(p, end);
                    continue;
                }
            }
        }
        p += length;
    }
}

// --- objects ---

void DestroyObject(RunHeader* rh, ObjectListEntry& entry) {
    // The pointer is copied first because the service called below may clear the entry; the
    // comparison after the call needs the old value.
    ObjectRecord* object = entry.object;
    const ObjectServices& o = Objects();
    if (o.DestroyObjectInstance) {
        o.DestroyObjectInstance(HeaderOf(object)->number, 1);
        if (entry.object == object) {  // a record outside the list's own numbering
            entry = ObjectListEntry{};
            std::free(object);
            if (rh->objectCount > 0) --rh->objectCount;
        }
        return;
    }
    // Without the service the object is taken apart here. It leaves the screen, the redraw list
    // and its definition's list while its record can still be read, and the record is freed last;
    // an earlier free would leave those lists pointing at released memory.
    ObjectHeader* h = HeaderOf(object);
    if (o.EraseObject) o.EraseObject(object);
    if (o.UnlinkFromRedrawList) o.UnlinkFromRedrawList(object);
    if (h->destroyRoutine) h->destroyRoutine(object, 1);
    if (o.FreeAlterableData) o.FreeAlterableData(object);
    if (o.UnlinkObjectFromDefinitionList) o.UnlinkObjectFromDefinitionList(object);
    if (o.FreeObjectMovement) o.FreeObjectMovement(object);
    std::free(object);
    entry = ObjectListEntry{};
    if (rh->objectCount > 0) --rh->objectCount;
}

// The type is tested along with the identifier, so a built-in object whose identifier field
// happens to hold the same value is not taken for the engine.
bool IsEngine(const ObjectHeader* h) { return h->type >= kFirstExtensionType && h->identifier == kPhysicsEngineId; }

// Holds the frame window's drawing while it lives.
class DrawingHeld {
public:
    explicit DrawingHeld(WindowContext* window) : window_(window) {
        if (window_) {
            // The whole earlier word is kept rather than just the added bit. If drawing was
            // already held, the inner holder puts the held state back and the outer hold stays in
            // force.
            word_ = Window_GetWord(window_);
            Window_SetWord(window_, word_ | static_cast<int32_t>(kDrawingHeld));
        }
    }
    ~DrawingHeld() {
        // Other bits of the window word that were changed during the hold return to their old
        // values as well.
        if (window_) Window_SetWord(window_, word_);
    }
    DrawingHeld(const DrawingHeld&) = delete;
    DrawingHeld& operator=(const DrawingHeld&) = delete;

private:
    WindowContext* window_;
    int32_t word_ = 0;
};


// Rebuilds the frame without leaving it, in the same order as StartFrameObjects but with no
// fade-in. Success gives 0 so that the run goes on; a failed step gives kEndWindowClosed, which
// the pass returns as its end code. The old run header is gone afterwards, so a caller must not
// use a pointer to it.
int32_t RestartFrameInPlace(ApplicationRecord* app, FrameRecord* frame) {
    TakeFrameDown(app, frame, true);
    std::memset(frame->counters, 0, sizeof frame->counters);
    if (CreateRunHeader() != 0) return kEndWindowClosed;
    ClearObjectList();
    FreeFrameSurfaces(frame, 0);
    if (PrepareFrameStart() != 0) return kEndWindowClosed;
    ResetRunHeader();
    if (CreateFrameObjects(0) != 0) return kEndWindowClosed;
    if (Objects().RedrawBackground) Objects().RedrawBackground(kRedrawRestart);
    RestoreGlobalObjectValues();
    if (PrepareFrameEvents() != 0) return kEndWindowClosed;
    // The start-frame call comes after objects and events have been made, so what it reaches is
    // the rebuilt frame.
    if (ApplicationRecord* app = CurrentApplication()) CallStartFrame(app, app->currentFrameIndex);
    ResetRunHeader();
    BuildWindowProcHooks();
    CaptureCursor();
    if (RunHeader* rh = CurrentRunHeader()) rh->endTarget = 0;
    return 0;
}

} // namespace

// Objects go before the run header, whose release frees the list they are found through. Unlike
// EndFrameObjects, this does not store the global object values, so the values of the abandoned
// run are not carried over here.
void TakeFrameDown(ApplicationRecord* app, FrameRecord* frame, bool releaseCursor) {
    Sound_Stop(app->libraryContext, 1, 0);
    Sound_Stop(app->libraryContext, 2, 0);
    FreeFrameSurfaces(frame, 0);
    if (!(app->header.flags2 & kAppFlags2KeepSounds)) StopApplicationSounds(app);
    if (CurrentRunHeader()) DestroyFrameObjects();
    FreeEventTablesIfBuilt(frame);
    if (releaseCursor) ReleaseCursor();
    ReleaseRunHeader();
}

// Returns 0 with a header whose buffers are all allocated, or -1 with nothing left allocated. The
// sizes come from the frame, and negative counts are taken as 0.
int32_t CreateRunHeader() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame) return -1;
    RunHeader* rh = nullptr;
    if (!TryCallocT(sizeof(RunHeader), &rh)) return -1;
    // The header is attached to the frame before its buffers are made, because ReleaseRunHeader
    // finds it there. That is how a failed allocation below gives back the buffers already
    // obtained.
    frame->runHeader = rh;
    Services().currentFrame = frame;
    Services().currentRunHeader = rh;
    rh->application = app;
    rh->frame = frame;
    rh->extensionTypes = app->extensionTypes;
    rh->services = &Services();

    const int32_t capacity = std::max(frame->maximumObjectCount, 0);
    rh->objectCapacity = capacity;
    rh->objectInfoCount = std::max(frame->objectInfoCount, 0);
    // The bytes for one bit per object are rounded down to a multiple of 8, then 16 are added. For
    // 100 objects this is 8 + 16 = 24 bytes where 13 are needed, so the rounding never costs an
    // object its bit.
    rh->changedBitsSize = (capacity / 8) / 8 * 8 + 16;
    rh->eventBufferHalf = EventBufferHalf(capacity);
    rh->eventBufferKb = rh->eventBufferHalf / 1024;
    // The spare entries lie beyond the capacity, and loops that clear or destroy the list must
    // cover them too. The object-info table gets at least one record, so its size is never zero.
    if (!TryCallocT(static_cast<size_t>(capacity + kListSpareEntries) * sizeof(ObjectListEntry), &rh->objectList) ||
        !TryCallocT(static_cast<size_t>(std::max(rh->objectInfoCount, 1)) * sizeof(ObjectInfoRecord), &rh->objectInfos) ||
        !TryCallocT(static_cast<size_t>(rh->changedBitsSize), &rh->changedBits) ||
        !TryCallocT(static_cast<size_t>(rh->eventBufferHalf) * 2, &rh->eventBuffer) ||
        !TryCallocT(static_cast<size_t>(kEventRecords * kEventRecordSize), &rh->eventRecords) ||
        !TryCallocT(static_cast<size_t>(capacity / 32 + 1) * sizeof(uint32_t), &rh->pushedEventBits)) {
        ReleaseRunHeader();
        return -1;
    }
    // One 32-bit word serves 32 objects, with one word more: 100 objects give 3 + 1 = 4 words. It
    // must match the count used in the allocation above.
    rh->pushedEventWords = capacity / 32 + 1;
    rh->redrawChainHead = rh->redrawChainTail = kRedrawChainEmpty;
    rh->eventBufferCurrent = rh->eventBuffer;
    // The buffer has two halves of equal size. The current position starts in the first half and
    // this end marks where that half stops, not the end of the allocation.
    rh->eventBufferEnd = rh->eventBuffer + rh->eventBufferHalf;

    rh->libraryContext = app->libraryContext;
    rh->frameWindowRecord = app->frameWindowRecord;
    rh->mainWindowRecord = MainWindowRecord();
    rh->frameWindow = app->frameWindow;
    // The search climbs from the main window until a window has no parent. Without a main window
    // the result stays null.
    plat::WindowHandle top = MainWindow();
    while (top && plat::GetParent(top)) top = plat::GetParent(top);
    rh->topParentWindow = top;
    rh->playerCount = frame->playerCount;

    rh->scrollX = frame->scrollX;
    rh->scrollY = frame->scrollY;
    rh->frameWidth = frame->width;
    rh->frameHeight = frame->height;
    // A virtual size of -1 is unlimited.
    const FrameRect& v = frame->virtualRect;
    // The unlimited mark is accepted as a right edge of -1 or as a width of -1. Edges 0 and 640
    // give 640, while edges 10 and 9 give -1 and so the unlimited size.
    rh->virtualWidth = v.right == -1 || v.right - v.left == -1 ? kUnlimitedSize : v.right - v.left;
    rh->virtualHeight = v.bottom == -1 || v.bottom - v.top == -1 ? kUnlimitedSize : v.bottom - v.top;

    rh->objectCount = 0;
    rh->endCode = 0;
    rh->companionValue = 0;
    // One flag outlives the header: ReleaseRunHeader saves kRunKeptFlag in Run() and the next
    // header picks it up here. The other flags start afresh.
    rh->runFlags = static_cast<uint16_t>((Run().keptRunFlags & kRunKeptFlag) | kRunInTick | kRunScaledMouse);
    // A seed of -1 takes the low 16 bits of the clock, so runs differ. Any other stored seed is
    // used as it is and repeats from run to run.
    rh->randomSeed = frame->randomSeed == -1 ? static_cast<uint16_t>(plat::NowMs()) : static_cast<uint16_t>(frame->randomSeed);
    // Hiding and showing again leaves the cursor's display count as it was, and the second call's
    // result reads it: 0 goes to -1 and back to 0.
    plat::ShowCursor(false);
    rh->cursorCount = static_cast<int16_t>(plat::ShowCursor(true));
    rh->screenMode = Run().screenModeCode;
    frame->hasRunHeader = 1;
    return 0;
}

// Does nothing when the frame has no header, so it can follow a failed start or a second call. It
// frees the object list but not the objects in it, so DestroyFrameObjects must run first.
void ReleaseRunHeader() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    RunHeader* rh = frame ? frame->runHeader : nullptr;
    if (!rh) return;
    // A recording of the frame's input is written now.
    if (rh->recording) {
        SaveInputRecording(rh->recording);
        FreeInputRecording(rh->recording);
        rh->recording = nullptr;
    }
    FreeNamedLoops();
    if (Events().ReleaseFrameEvents) Events().ReleaseFrameEvents(rh);
    // The kept flag has to be read out before the header is freed below.
    Run().keptRunFlags = rh->runFlags & kRunKeptFlag;
    std::free(rh->objectList);
    std::free(rh->objectInfos);
    std::free(rh->changedBits);
    std::free(rh->eventBuffer);
    ReleaseCollisionKeys(rh);
    std::free(rh->eventRecords);
    std::free(rh->pushedEventBits);
    std::free(rh->windowProcHooks);
    std::free(rh->positionFileName);
    std::free(rh);
    frame->runHeader = nullptr;
    frame->hasRunHeader = 0;
    // The shared pointer is cleared only if it still names this header; another header made
    // current in the meantime stays in place.
    if (Services().currentRunHeader == rh) Services().currentRunHeader = nullptr;
}

// Entries are wiped without freeing what they point to, so this belongs after a new header or
// after the objects have been destroyed. Clearing the created marks matters as much:
// CreateFrameObjects passes over items that still carry one.
void ClearObjectList() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    if (rh->frameWindowRecord) Window_SetFineCollisions(rh->frameWindowRecord, 1);
    if (rh->objectList)
        std::memset(rh->objectList, 0, static_cast<size_t>(rh->objectCapacity + kListSpareEntries) * sizeof(ObjectListEntry));
    // No item has its object any more: a frame started again where it stands
    // (restarted, jumped to itself) makes them all again.
    if (FrameRecord* frame = CurrentFrame())
        for (int32_t i = 0; i < frame->itemCount && frame->items; ++i) frame->items[i].created = 0;
}

int32_t PrepareFrameStart() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !app || !frame) return -1;
    // 1. Catch-up: the command line first, else the application's flag.
    const CommandLineSwitches& sw = Switches();
    // A switch given on the command line wins in both directions: it can also turn catch-up off
    // for an application whose flag asks for it.
    const bool catchUp = sw.catchUpGiven ? sw.catchUpOn != 0 : (app->header.flags1 & kAppFlags1CatchUp) != 0;
    rh->runFlags = static_cast<uint16_t>((catchUp ? rh->runFlags | kRunCatchUp : rh->runFlags & ~kRunCatchUp) |
                                         kRunEventsA | kRunEventsB);
    // 2. The event groups.
    PrepareEventGroups(frame->eventProgram, frame->eventProgramSize);
    // 3. The object-info records.
    if (rh->objectInfos)
        std::memset(rh->objectInfos, 0xFF, static_cast<size_t>(std::max(rh->objectInfoCount, 1)) * sizeof(ObjectInfoRecord));
    // Records are numbered apart from definitions, because types below 2 get none: definitions of
    // types 1, 2 and 3 fill records 0 and 1, which name definitions 1 and 2. Records left over
    // keep the 0xFF fill and read as -1 in signed fields.
    int32_t n = 0;
    for (int32_t d = 0; d < frame->definitionCount && frame->definitions; ++d) {
        const FrameDefinition& def = frame->definitions[d];
        if (def.type < 2) continue;
        // When the table is full a definition gets no record, but its mouse players and animation
        // table are still handled below.
        if (n < rh->objectInfoCount) {
            ObjectInfoRecord& info = rh->objectInfos[n++];
            info.definition = static_cast<int16_t>(d);
            info.type = def.type;
            int32_t c = 0;
            // A name is cut at 23 characters to leave room for the closing zero; a null name
            // becomes empty.
            for (const char16_t* s = def.name; s && *s && c < kNameCharacters; ++s) info.name[c++] = *s;
            info.name[c] = 0;
            info.firstInstance = kNoInstance;
            info.instanceCount = 0;
            std::memcpy(info.qualifiers, def.qualifiers, sizeof info.qualifiers);
            info.sharedDefinition = (def.type == kTextType || def.type == kQuestionType) ? def.sharedDefinition : -1;
            info.flags = def.objectFlags;
            info.pushedEvents = 0;
            // What its objects take at creation.
            const ObjectDefinition* od = GetDefinitionByHandle(app, static_cast<uint16_t>(def.handle));
            info.firstFrameItem = -1;
            info.spriteOptions = 0;
            info.inkEffect = od ? od->inkEffect : 0;
            info.inkParameter = od ? od->inkParameter : 0;
            info.backgroundColour = 0;
        }
        // The bits of all definitions handled here are gathered. A non-zero result later tells
        // EndFrameObjects to release the mouse and put the cursor back.
        rh->mousePlayers |= def.mousePlayers;
        // Each used definition with an animation table has it completed
        // (again: preparing a prepared table changes nothing).
        ObjectDefinition* od = GetDefinitionByHandle(app, static_cast<uint16_t>(def.handle));
        // The size is checked before the table's offset is read from the data; an offset of 0
        // means the definition has no animation table.
        if (od && od->data && od->dataSize >= kDefAnimationsOffset + 2 && LoadLE16(od->data + kDefAnimationsOffset) &&
            Objects().PrepareAnimationTable)
            Objects().PrepareAnimationTable(od);
    }
    // 4. Every layer is drawn again.
    for (int32_t l = 0; l < frame->layerCount && frame->layerRedraw; ++l) frame->layerRedraw[l] = 1;
    return 0;
}

// Marks the group at the start, everything up to its matching end marker and that marker inactive,
// and returns the group after it. For start A, g1, start B, g2, end, g3, end, g4 it returns g4. A
// group that cannot be read is returned unchanged, so a caller must check its length first or its
// loop would not advance.
uint8_t* SkipEventGroupBlock(uint8_t* group, const uint8_t* end) {
    size_t length = GroupLength(group, end);
    if (!length) return group;
    MarkInactive(group);
    uint8_t* p = group + length;
    while ((length = GroupLength(p, end))) {
        const uint32_t code = FirstConditionCode(p, length);
        if (code == kGroupEndCode) {
            MarkInactive(p);
            return p + length;
        }
        if (code == kGroupStartCode) {
            // A nested block notes the inactive block around it in a bit of its own and leaves
            // kGroupParamInactive alone, so the two states can be told apart.
            if (uint8_t* flags = MarkerParameterFlags(p, length))
                StoreLE16(flags, LoadLE16(flags) | kGroupParamInsideInactive);
            // The nested block consumes its own end marker through this call; otherwise the inner
            // end would be taken for the outer one.
            p = SkipEventGroupBlock(p, end);
            continue;
        }
        MarkInactive(p);
        p += length;
    }
    // With no end marker left, the block reaches to where the groups stop, and all of them are now
    // inactive.
    return p;
}

// Makes objects for the frame's items that have none yet. An item whose creation fails does not
// fail the frame: the result is still 0, and the item stays unmarked.
int32_t CreateFrameObjects(int32_t fadeIn) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    if (!app || !frame) return -1;
    DrawingHeld held(app->frameWindowRecord);
    for (int32_t i = 0; i < frame->itemCount && frame->items; ++i) {
        FrameItem& item = frame->items[i];
        if (item.created || item.definition >= frame->definitionCount) continue;
        const FrameDefinition& def = frame->definitions[item.definition];
        int32_t mode;
        // The mode starts from 8, with 4 more for a text object and 2 more for one not created at
        // the start, which gives 8, 10, 12 or 14. A question not created at the start gets no
        // object here at all.
        if (def.definitionFlags & kDefinitionCreateAtStart) {
            mode = def.type == kTextType ? 12 : 8;
        } else if (def.type == kQuestionType) {
            continue;
        } else {
            mode = def.type == kTextType ? 14 : 10;
        }
        // Before a fade-in, extension objects wait unless their definition asks for early
        // creation. FinishFrameStart makes the waiting ones that are marked for creation at the
        // start.
        if (fadeIn && def.type >= kFirstExtensionType && !(def.definitionFlags & kDefinitionCreateBeforeFadeIn)) continue;
        if (def.definitionFlags & kDefinitionNotCreated) continue;
        if (Objects().CreateObjectInstance &&
            Objects().CreateObjectInstance(i, def.handle, static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80000000u),
                                           -1, mode, -1, -1) >= 0)
            item.created = 1;
    }
    RefreshExtensionRunInfos();
    return 0;
}

void DestroyFrameObjects() {
    RunHeader* rh = CurrentRunHeader();
    ApplicationRecord* app = CurrentApplication();
    if (!rh || !rh->objectList) return;
    DrawingHeld held(app ? app->frameWindowRecord : nullptr);
    const int32_t entries = rh->objectCapacity + kListSpareEntries;
    // Engine objects go in the second pass, so the other objects are destroyed while the engine
    // still exists.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < entries; ++i) {
            ObjectListEntry& entry = rh->objectList[i];
            if (!entry.object || IsEngine(HeaderOf(entry.object)) != (pass == 1)) continue;
            // The engine lets go of its bodies before its own record is destroyed.
            if (pass == 1 && Objects().DetachEngineBodies) Objects().DetachEngineBodies(entry.object);
            DestroyObject(rh, entry);
        }
    }
    rh->objectCount = 0;
}

int32_t StartFrameObjects(int32_t fadeIn) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    if (!app || !frame) return -1;
    // The definitions the frame uses and its object capacity, first: a
    // position loaded now compares the definitions and makes the objects.
    if (Events().BuildFrameObjectList)
        if (const int32_t error = Events().BuildFrameObjectList(frame)) return error;
    MarkFrameObjectDefinitions(frame);
    // The count starts at 1 and adds each definition of a type above 1, so three of them give 4.
    // The frame keeps the largest count seen and never lowers it.
    int32_t used = 1;
    for (int32_t d = 0; d < frame->definitionCount && frame->definitions; ++d)
        if (frame->definitions[d].type > 1) ++used;
    frame->largestDefinitionCount = std::max(frame->largestDefinitionCount, used);
    // A position to load. A file refused before the frame restart made no
    // run header: the frame then starts as usual.
    if (app->positionLoadPending) {
        // The request is cleared before the file is read, so a refused file is not tried again at
        // the next start.
        app->positionLoadPending = 0;
        int32_t value = 0;
        if (ReadPositionFile(-1, &value) && CurrentRunHeader()) {
            // The frame waits for its fade-in as after any start; without
            // one it runs at once, whatever start the file was saved in.
            if (fadeIn) CurrentRunHeader()->runFlags |= kRunFirstPassBeforeFade;
            else RunLoadedFrameOn();
            return 0;
        }
        RunHeader* rh = CurrentRunHeader();
        // The mouse state and cursor position are copied now, because TakeFrameDown frees the
        // header that holds them.
        const bool mouse = rh && rh->mousePlayers;
        const RunPoint saved = rh ? rh->savedCursor : RunPoint{};
        TakeFrameDown(app, frame, true);
        if (mouse) {
            plat::ReleaseCapture();
            plat::SetCursorPos(saved.x, saved.y);
        }
    }
    // The run header.
    if (const int32_t error = CreateRunHeader()) return error;
    // Objects and events.
    RunHeader* rh = CurrentRunHeader();
    // This flag links the start to the fade-in: RunFramePass sees it and puts the clock aside, and
    // FinishFrameStart clears it and completes the frame.
    if (fadeIn) rh->runFlags |= kRunFirstPassBeforeFade;
    ClearObjectList();
    FreeFrameSurfaces(frame, 0);
    if (const int32_t error = PrepareFrameStart()) return error;
    ResetRunHeader();
    if (const int32_t error = CreateFrameObjects(fadeIn)) return error;
    if (Objects().RedrawBackground) Objects().RedrawBackground(kRedrawStart);
    RestoreGlobalObjectValues();
    if (const int32_t error = PrepareFrameEvents()) return error;
    BuildWindowProcHooks();
    CaptureCursor();
    rh->endTarget = 0;
    ResetRunHeader();
    rh->firstTickObject = nullptr;
    return 0;
}

namespace {

// Makes the extension objects that CreateFrameObjects leaves for after a
// fade-in, for the items that have none yet.
void CreateObjectsLeftForFadeIn(FrameRecord* frame) {
    const ObjectServices& o = Objects();
    for (int32_t i = 0; i < frame->itemCount && frame->items; ++i) {
        FrameItem& item = frame->items[i];
        if (item.created || item.definition >= frame->definitionCount) continue;
        const FrameDefinition& def = frame->definitions[item.definition];
        // This mirrors the test in CreateFrameObjects that left these items out. Text objects
        // cannot get this far, since their type 3 is below 32, so the mode is always 8.
        if (def.type < kFirstExtensionType || (def.definitionFlags & kDefinitionCreateBeforeFadeIn) ||
            !(def.definitionFlags & kDefinitionCreateAtStart) || (def.definitionFlags & kDefinitionNotCreated))
            continue;
        if (o.CreateObjectInstance &&
            o.CreateObjectInstance(i, def.handle, static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80000000u), -1, 8,
                                   -1, -1) >= 0)
            item.created = 1;
    }
}

} // namespace

void FinishFrameStart() {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    // Only a frame start that waits for its fade-in is completed, once.
    if (!rh || !frame || !(rh->runFlags & kRunFirstPassBeforeFade)) return;
    rh->runFlags &= static_cast<uint16_t>(~kRunFirstPassBeforeFade);
    // No object type has a routine of its own for the end of the fade-in
    // (the finishing mask list is empty): the objects are shown as they are.
    if (Objects().RedrawBackground) Objects().RedrawBackground(kRedrawStart);
    CreateObjectsLeftForFadeIn(frame);
    // RunFramePass freed the event tables at the end of the first pass, so they are prepared again
    // here, now with the late extension objects present.
    PrepareFrameEvents();
    // The distance kept before the fade is restored. If the first pass ended at 12 with a last
    // count of 10, the offset is 2; with 60 elapsed after the fade the count moves to 58, again 2
    // behind, and the game does not try to catch up the fade.
    MovePacingCount(rh, WrapSub(GetElapsedFrames(), frame->keptFrameOffset)); // the fade-in left out in whole periods
}

void RunLoadedFrameOn() {
    RunHeader* rh = CurrentRunHeader();
    FrameRecord* frame = CurrentFrame();
    if (!rh || !frame || !(rh->runFlags & kRunFirstPassBeforeFade)) return;
    // The file was saved in the first pass before its fade-in: the frame
    // runs on from the file's clock, with the objects the file lacks.
    rh->runFlags &= static_cast<uint16_t>(~kRunFirstPassBeforeFade);
    // The events and the pacing count are left as the loaded file set them, unlike in
    // FinishFrameStart.
    CreateObjectsLeftForFadeIn(frame);
}

// Ends the frame for good and returns the end code packed with its target. Without a run header
// the target is 0.
int32_t EndFrameObjects(int32_t endCode) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    // The target is read first because ReleaseRunHeader frees the header.
    const int32_t target = rh ? rh->endTarget : 0;
    if (app && frame) {
        // Global values are taken from the living objects, so they must be stored before the
        // objects are destroyed.
        StoreGlobalObjectValues();
        FreeFrameSurfaces(frame, 0);
        if (!(app->header.flags2 & kAppFlags2KeepSounds)) StopApplicationSounds(app);
        if (rh) {
            DestroyFrameObjects();
            FreeEventTablesIfBuilt(frame);
            if (rh->mousePlayers) {
                ReleaseCursor();
                plat::ReleaseCapture();
                plat::SetCursorPos(rh->savedCursor.x, rh->savedCursor.y);
            }
        }
        ReleaseRunHeader();
    }
    // Codes from kEndRestartFrame upwards are not handed on; they come out as kEndWindowClosed.
    const int32_t code = endCode < kEndRestartFrame ? endCode : kEndWindowClosed;
    // The target fills the high 16 bits and the code the low 16: target 5 with code 3 gives
    // 0x00050003. A code of -2 is held as 0xFFFE, so a reader has to extend its sign.
    return static_cast<int32_t>((static_cast<uint32_t>(target) << 16) | (static_cast<uint32_t>(code) & 0xFFFF));
}

// Returns 0 while the frame goes on, also when there is nothing to run, and otherwise the end code
// for the caller to act on.
int32_t RunFramePass() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = CurrentFrame();
    RunHeader* rh = CurrentRunHeader();
    if (!app || !frame || !rh) return 0;
    // 1. The tick.
    app->runFlags |= kAppRunInPass;
    int32_t r = RunTick();
    app->runFlags &= static_cast<uint16_t>(~kAppRunInPass);
    // 2. The wait for the next frame (top-level applications).
    if (!app->parent) {
        if (r == 0) {
            WaitNextFrame();
            // The end code is read again because it can be set during the wait, after the tick had
            // already returned 0.
            r = rh->endCode;
            if (r != 0 && !app->steppedFromWindowProc && EndsFrame(r)) RaiseSystemEvent(kEventEndOfFrame);
        } else {
            // The wait may overwrite the header's end code and target, so those the tick chose are
            // saved and put back. Ending the application or closing the window is the exception:
            // it overrules the tick's choice.
            const int16_t code = rh->endCode;
            const int32_t target = rh->endTarget;
            WaitNextFrame();
            if (rh->endCode == kEndApplication || rh->endCode == kEndWindowClosed) {
                r = rh->endCode;
            } else {
                rh->endCode = code;
                rh->endTarget = target;
            }
        }
    }
    // 3. The tick's strings.
    if (Events().FreeTempStrings) Events().FreeTempStrings();
    // 4. The first pass before a fade-in.
    // (No object type has a routine of its own for this pass: its mask list
    // is empty.)
    if (rh->runFlags & kRunFirstPassBeforeFade) {
        // The clock and the pacing distance are put aside before the fade-in runs, so that the
        // time it takes can be left out of the frame's own.
        frame->keptFrameClock = plat::NowMs() - rh->clockBase;
        frame->keptFrameOffset = WrapSub(GetElapsedFrames(), rh->lastElapsed);
        FreeFrameSurfaces(frame, 0);
        FreeEventTablesIfBuilt(frame);
    }
    // 5. A position to save.
    if (rh->saveRequest == 8) {
        // The request is cleared first, so one request writes one file. As this stands before the
        // end code is handled, a save asked for in the frame's last tick is still written.
        rh->saveRequest = 0;
        WritePositionFile(-1);
    }
    // 6. The end code.
    if (r == 0) return 0;
    // A pass stepped from a window procedure hands the code back untouched; the pause, load and
    // restart handling below is not done for it.
    if (app->steppedFromWindowProc) return r;
    switch (r) {
    case kEndPause:
        // The code must be cleared before the pause, or the next pass would find it after its wait
        // and pause again.
        rh->endCode = 0;
        PauseRun();
        return 0;
    case kEndLoadPositionAsk: {
        const int32_t f = QueryPositionFileFrame();
        // A negative answer means there is no frame to load, so the request is dropped and the
        // current frame runs on.
        if (f < 0) {
            rh->endCode = 0;
            return 0;
        }
        // A position of another frame becomes a jump to it, and StartFrameObjects reads the file
        // there. The target goes into the header because EndFrameObjects takes it from there. A
        // position of this same frame falls through and loads at once.
        if (f != app->currentFrameIndex) {
            // The position loads when that frame starts.
            app->positionLoadPending = 1;
            rh->endCode = kEndJump;
            rh->endTarget = f | kJumpToFrameNumber;
            return kEndJump;
        }
        [[fallthrough]];
    }
    case kEndLoadPositionNow: {
        rh->endCode = 0;
        int32_t value = 0;
        // If the load fails, the frame is started afresh instead of running on in the state the
        // attempt left.
        if (ReadPositionFile(-1, &value)) return 0;
        return RestartFrameInPlace(app, frame);
    }
    case kEndRestartFrame:
        // The restart frees the header that rh points to, so its result is returned at once and rh
        // is not used again.
        return RestartFrameInPlace(app, frame);
    case kEndApplication:
    case kEndWindowClosed:
        // The event is raised while the frame's objects and header still exist, before the caller
        // learns that the application ends.
        RaiseSystemEvent(kEventEndOfApplication);
        return r;
    default:
        return r;
    }
}

} // namespace quillrun
