/*
 * Saves a running frame's state to a position file and puts it back. WritePositionFile has
 * WriteBody emit header, run state, frame, players, globals, objects, arrays, event groups and
 * frame effect; ReadPositionFileAs checks the header, then RestartAndRead takes the frame down,
 * restarts it and reads the blocks in that same order. The blocks carry no tags, so a change to a
 * writer needs the same change in its reader. Errors are kept in the stream and tested between
 * blocks. QueryPositionFileFrame reads just the header and keeps the chosen name and key for the
 * load that follows.
 */
#include "quillrun/app/run/position_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/resources.h"
#include "platform/base/time.h"
#include "platform/base/utf.h"
#include "platform/window/dialogs.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/program_writes.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/data/named_arrays.h"
#include "quillrun/app/run/control_windows.h"
#include "quillrun/app/run/frame_pass.h"
#include "quillrun/app/run/frame_surface.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/translation/import_hooking.h"

namespace quillrun {

namespace {

constexpr uint32_t kInkEffectMask = 0xFFF;
// The value of the ink's low 12 bits that says the effect is an object with parameters of its own,
// stored by WriteEffectHead after the ink.
constexpr uint32_t kInkEffectObject = 13;
constexpr uint32_t kRedrawAfterLoad = 6;
constexpr uint32_t kSaveFlags = 0x802;        // overwrite prompt, path must exist
constexpr uint32_t kOpenFlags = 0x1800;       // path and file must exist
constexpr uint32_t kExplorerFlag = 0x80000;
constexpr uint16_t kExplorerSystem = 4;       // major version
// The save dialog lists "*.qls" and names a file typed without extension
// ".qlp"; the open dialog lists both, so that what was saved is seen.
constexpr const char16_t kSaveFilter[] = u"Application Position|*.qls||";
constexpr const char16_t kOpenFilter[] = u"Application Position|*.qls;*.qlp||";
constexpr const char16_t kDefaultExtension[] = u"qlp";
constexpr uint32_t kArrayTableStep = 256;
// Three u32 fields and one u16 terminator: 4 + 4 + 4 + 2 = 14 bytes.
constexpr uint32_t kArrayRecordFixed = 14;    // count, size, flags, the name's terminator
// Event groups as stored: {s16 -size, u8 conditions, u8 actions, u16 flags,
// u16, u32 word, u32 word}, then the items {u16 size, ..., two flag bytes at 10}.
constexpr size_t kGroupHead = 16;
constexpr size_t kGroupFlags = 4;
constexpr size_t kGroupWord1 = 8;
constexpr size_t kGroupWord2 = 12;
constexpr size_t kItemFlags = 10;
constexpr size_t kItemHead = 14;
// Two s16 fields compared as one little-endian u32: the low half 0xFFFA is -6 and the high half
// 0xFFFF is -1.
constexpr uint32_t kRestartConditionCode = 0xFFFFFFFAu;  // type -6, number -1

// --- the box ---

void ShowPositionBox(ApplicationRecord* app, uint32_t stringId) {
    // Starts zeroed, so the box shows an empty text if the string cannot be loaded.
    char16_t text[kErrorStringCapacity] = {};
    PlayerImports().LoadStringW(PlayerModule(), stringId, text, kErrorStringCapacity);
    plat::ShowMessageBox(app ? app->frameWindow : nullptr, text, app ? app->name : nullptr,
                         plat::mb::IconWarning);
}

// --- event groups ---

// The length of the stored group at p, 0 at the end or when it does not fit.
size_t GroupLength(const uint8_t* p, const uint8_t* end) {
    if (end - p < 2) return 0;
    // Group sizes are stored negated: -40 means 40 bytes. Zero or a positive number gives length
    // 0, which ends the callers' loops just as the end of the program does.
    const int32_t stored = static_cast<int16_t>(LoadLE16(p));
    const size_t length = stored < 0 ? static_cast<size_t>(-stored) : 0;
    return length >= kGroupHead && length <= static_cast<size_t>(end - p) ? length : 0;
}

// Calls visit(item) for each whole item of a group; answers the items seen.
template <class Visit> int ForEachItem(uint8_t* group, size_t length, Visit visit) {
    // Byte 2 counts the conditions and byte 3 the actions. The conditions come first, so an item's
    // position alone tells visit which kind it is.
    const int items = group[2] + group[3];
    size_t offset = kGroupHead;
    int seen = 0;
    for (; seen < items; ++seen) {
        // The subtraction cannot wrap: offset starts at kGroupHead, which GroupLength guarantees
        // as the least length, and grows by sizes that were checked to fit.
        if (length - offset < kItemHead) break;
        uint8_t* item = group + offset;
        const size_t size = LoadLE16(item);
        if (size < kItemHead || size > length - offset) break;
        visit(item, seen < group[2]);
        offset += size;
    }
    return seen;
}

// The byte size of the frame's event groups: the program without its end mark.
uint32_t FrameEventSize(const FrameRecord* frame) {
    if (!frame->eventProgram || frame->eventProgramSize < kEndMarkSize) return 0;
    return frame->eventProgramSize - static_cast<uint32_t>(kEndMarkSize);
}

// Stores just the parts of the event program that change while it runs: the flags, two words and
// two flag bytes for each item. A group of three items takes 2 + 4 + 4 + 6 = 16 bytes. The
// program's byte size goes first, as the check that the reader makes.
void WriteEventGroups(PositionWriter& out, FrameRecord* frame) {
    const uint32_t size = FrameEventSize(frame);
    out.U32(size);
    if (!size) return;
    uint8_t* p = frame->eventProgram;
    const uint8_t* end = p + size;
    while (size_t length = GroupLength(p, end)) {
        out.U16(LoadLE16(p + kGroupFlags));
        out.U32(LoadLE32(p + kGroupWord1));
        out.U32(LoadLE32(p + kGroupWord2));
        ForEachItem(p, length, [&](uint8_t* item, bool) { out.Bytes(item + kItemFlags, 2); });
        p += length;
    }
}

// Puts the stored words back into the event program in memory. The walk follows the lengths and
// item counts of that program, not of the file, so the total size must match before the first byte
// is changed.
int32_t ReadEventGroups(PositionReader& in, FrameRecord* frame, RunHeader* rh, uint16_t version) {
    const uint32_t size = in.U32();
    if (!in.ok()) return kPositionErrorRead;
    if (size != FrameEventSize(frame)) return kPositionErrorOtherBuild;
    if (!size) return 0;
    // Files up to this version hold the two group words as 16 bits each; they are widened on
    // reading.
    const bool shortWords = version <= kPositionVersionShortGroupWords;
    uint8_t* p = frame->eventProgram;
    const uint8_t* end = p + size;
    while (size_t length = GroupLength(p, end)) {
        StoreLE16(p + kGroupFlags, in.U16());
        StoreLE32(p + kGroupWord1, shortWords ? in.U16() : in.U32());
        StoreLE32(p + kGroupWord2, shortWords ? in.U16() : in.U32());
        bool restart = false;
        ForEachItem(p, length, [&](uint8_t* item, bool condition) {
            in.Bytes(item + kItemFlags, 2);
            if (condition && LoadLE32(item + 2) == kRestartConditionCode) restart = true;
        });
        // A group with the restart condition gets the current tick in place of its stored word.
        // ReadRunState must have filled tickCounter before this, which the order in RestartAndRead
        // ensures.
        if (restart) StoreLE32(p + kGroupWord1, static_cast<uint32_t>(rh->tickCounter));
        p += length;
    }
    // Reported before the stream is tested, because a read that failed halfway has changed program
    // bytes as well.
    NoteProgramBytesWritten();
    return in.ok() ? 0 : kPositionErrorRead;
}

// --- named value arrays ---

uint64_t ArrayElementBytes(const NamedValueArray& a) { return uint64_t{a.count} * a.elementSize; }

// Writes the slot count, then one record for each slot. An empty slot is a lone size of 0, so the
// arrays after it keep their indexes when loaded.
void WriteNamedArrays(PositionWriter& out, ApplicationRecord* app) {
    const int32_t count = app->namedArrays ? app->namedArrayCount : 0;
    out.U32(static_cast<uint32_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        const NamedValueArray* a = app->namedArrays[i];
        if (!a) {
            out.U32(0);
            continue;
        }
        size_t nameLength = 0;
        while (a->name && a->name[nameLength]) ++nameLength;
        // Computed in 64 bits so that a large array cannot wrap. A name of 3 units with 5 elements
        // of 4 bytes gives 6 + 20 + 14 = 40. The texts of a string array follow the record and are
        // not part of this size.
        const uint64_t size = 2 * uint64_t{nameLength} + ArrayElementBytes(*a) + kArrayRecordFixed;
        if (size > 0xFFFFFFFFu) {
            out.Fail();
            return;
        }
        out.U32(static_cast<uint32_t>(size));
        out.U32(a->count);
        out.U32(a->elementSize);
        out.U32(a->flags);
        for (size_t c = 0; c <= nameLength; ++c) out.U16(c < nameLength ? a->name[c] : 0);
        // A string array's element bytes are written as zeros to keep the record at its declared
        // size; the real texts come after it.
        const bool strings = a->elementSize == kNamedArrayStrings;
        if (strings || !a->elements)
            out.Zeros(static_cast<size_t>(ArrayElementBytes(*a)));
        else
            out.Bytes(a->elements, static_cast<size_t>(ArrayElementBytes(*a)));
        if (!strings) continue;
        // Each text is its length in 16-bit units, then the units without a terminator. A null
        // text and an empty one are both stored as length 0.
        for (uint32_t e = 0; e < a->count; ++e) {
            const char16_t* text = a->strings ? a->strings[e] : nullptr;
            size_t length = 0;
            while (text && text[length]) ++length;
            out.U32(static_cast<uint32_t>(length));
            for (size_t c = 0; c < length; ++c) out.U16(text[c]);
        }
    }
}

// One array record of size bytes; null with the stream failed when damaged.
NamedValueArray* ReadNamedArray(PositionReader& in, uint32_t size) {
    // The size is tested against the least record and the bytes left in the stream before it is
    // used for arithmetic or allocation.
    if (size < kArrayRecordFixed || !in.Need(size)) {
        in.Fail();
        return nullptr;
    }
    const uint32_t count = in.U32();
    const uint32_t elementSize = in.U32();
    const uint32_t flags = in.U32();
    const uint64_t elements = uint64_t{count} * elementSize;
    const uint64_t rest = size - 12;  // the name with its terminator, then the elements
    // The name's length is not stored: it is what remains once the elements are taken off. For
    // size 40 with 5 elements of 4 bytes, rest is 28, which leaves 8 bytes or 4 units, terminator
    // included. At least one unit must remain, and an odd remainder means damage.
    if (elements + 2 > rest || ((rest - elements) & 1)) {
        in.Fail();
        return nullptr;
    }
    const size_t nameUnits = static_cast<size_t>((rest - elements) / 2);
    // Zeroed, so that pointers not yet set are null if a half-read record goes to
    // FreeNamedValueArray below.
    auto* a = static_cast<NamedValueArray*>(std::calloc(1, sizeof(NamedValueArray)));
    if (!a) {
        in.Fail();
        return nullptr;
    }
    a->count = count;
    a->elementSize = elementSize;
    a->flags = flags;
    const bool strings = elementSize == kNamedArrayStrings;
    a->name = static_cast<char16_t*>(std::calloc(nameUnits, sizeof(char16_t)));
    bool ok = a->name != nullptr;
    for (size_t c = 0; ok && c < nameUnits; ++c) a->name[c] = static_cast<char16_t>(in.U16());
    // WriteNamedArrays walks the name up to its zero, so a name without one is refused here.
    if (ok && a->name[nameUnits - 1] != 0) ok = false;
    if (ok && strings) {
        // The record holds only filler where a string array's elements would be; the texts start
        // after it.
        ok = in.Skip(static_cast<size_t>(elements));
        // Each string entry takes at least its u32 length.
        if (ok && !in.Need(uint64_t{count} * 4)) ok = false;
        if (ok && count) {
            a->strings = static_cast<char16_t**>(std::calloc(count, sizeof(char16_t*)));
            ok = a->strings != nullptr;
        }
        for (uint32_t e = 0; ok && e < count; ++e) {
            const uint32_t length = in.U32();
            // The entry stays null, which WriteNamedArrays stores as length 0 again.
            if (!length) continue;
            // Tested before the allocation, so that a damaged length fails the read instead of
            // asking for up to 8 GB.
            if (!in.Need(uint64_t{length} * 2)) {
                ok = false;
                break;
            }
            // One unit more than the text; the zero from calloc is the terminator.
            a->strings[e] = static_cast<char16_t*>(std::calloc(size_t{length} + 1, sizeof(char16_t)));
            if (!a->strings[e]) {
                ok = false;
                break;
            }
            for (uint32_t c = 0; c < length; ++c) a->strings[e][c] = static_cast<char16_t>(in.U16());
        }
    } else if (ok && elements) {
        a->elements = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(elements)));
        ok = a->elements && in.Bytes(a->elements, static_cast<size_t>(elements));
    }
    // The failure is put into the stream too, so that callers testing either the pointer or the
    // stream see it. The partial array is freed here and is not handed out.
    if (!ok || !in.ok()) {
        in.Fail();
        FreeNamedValueArray(a);
        return nullptr;
    }
    return a;
}

// Replaces the application's arrays by those in the file. The old ones are freed once the count is
// known to be plausible; after that an error leaves the slots read so far in place and the rest
// null.
int32_t ReadNamedArrays(PositionReader& in, ApplicationRecord* app) {
    const uint32_t count = in.U32();
    // Each slot takes at least its u32 size.
    if (!in.ok() || !in.Need(uint64_t{count} * 4)) return kPositionErrorRead;
    FreeNamedValueArrays(app);
    if (!count) return 0;
    // Rounds up to whole steps: 1 and 256 both give 256, 257 gives 512. The check on count above
    // keeps the sum from wrapping for streams of ordinary size.
    const uint32_t capacity = (count + kArrayTableStep - 1) / kArrayTableStep * kArrayTableStep;
    app->namedArrays = static_cast<NamedValueArray**>(std::calloc(capacity, sizeof(NamedValueArray*)));
    if (!app->namedArrays) return kPositionErrorRead;
    app->namedArrayCapacity = static_cast<int32_t>(capacity);
    // Set before the slots are read, so that the arrays already read belong to the table if a
    // later one fails.
    app->namedArrayCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = in.U32();
        if (!in.ok()) return kPositionErrorRead;
        // The slot stays null but keeps its place in the table.
        if (!size) continue;
        app->namedArrays[i] = ReadNamedArray(in, size);
        if (!app->namedArrays[i]) return kPositionErrorRead;
    }
    return 0;
}

// --- the blocks of the application and the frame ---

int32_t FrameDefinitionCount(const FrameRecord* frame) {
    // Counts the definitions from kObjectActive upwards. The number is stored on saving and
    // compared on loading to tell another build of the frame, so both sides must use this
    // function.
    int32_t n = 0;
    for (int32_t d = 0; d < frame->definitionCount && frame->definitions; ++d)
        if (frame->definitions[d].type >= kObjectActive) ++n;
    return n;
}

// The order and width of these fields are the file format; ReadRunState takes them back one for
// one.
void WriteRunState(PositionWriter& out, RunHeader* rh) {
    out.U8(rh->playerCount);
    out.U8(rh->mousePlayers);
    out.U16(rh->runFlags);
    out.I32(rh->scrollX);
    out.I32(rh->scrollY);
    out.I32(rh->tickCounter);
    out.U32(rh->frameClock);
    // Stored as a distance from the present moment, since an absolute clock value would mean
    // nothing in a later session. ReadRunState steps over it.
    out.I32(static_cast<int32_t>(rh->clockBase - plat::NowMs()));
    out.U32(rh->inputMask);
    out.U16(rh->creationCounter);
    out.U16(rh->randomSeed);
    out.I32(rh->previousScrollX);
    out.I32(rh->previousScrollY);
    out.I32(rh->visibleWidth);
    out.I32(rh->visibleHeight);
    for (int32_t v : {rh->windowBorders.left, rh->windowBorders.top, rh->windowBorders.right, rh->windowBorders.bottom})
        out.I32(v);
    for (int32_t v : {rh->activityArea.left, rh->activityArea.top, rh->activityArea.right, rh->activityArea.bottom})
        out.I32(v);
    out.I32(rh->ticksToRun);
    out.I32(rh->catchUpTarget);
    out.I32(rh->passCounter);
    out.I32(rh->scrollStepX);
    out.I32(rh->scrollStepY);
    out.U32(static_cast<uint32_t>(rh->deltaTotal));
}

// Restores the fields in the order WriteRunState put them. It has no result of its own:
// RestartAndRead tests the stream afterwards and gives up the load if it failed.
void ReadRunState(PositionReader& in, RunHeader* rh) {
    rh->playerCount = in.U8();
    rh->mousePlayers = in.U8();
    rh->runFlags = in.U16();
    // Kept in locals until the visible size has been read too, so that the four values are
    // accepted or refused together.
    const int32_t scrollX = in.I32(), scrollY = in.I32();
    rh->tickCounter = in.I32();
    rh->frameClock = in.U32();
    // The run goes on from the saved tick as the pacing's next period begins
    // (its last count set by the frame's restart, below): the clock the file
    // kept for the moment it was saved is not needed.
    in.U32();
    rh->inputMask = in.U32();
    rh->creationCounter = in.U16();
    rh->randomSeed = in.U16();
    rh->previousScrollX = in.I32();
    rh->previousScrollY = in.I32();
    const int32_t visibleWidth = in.I32(), visibleHeight = in.I32();
    // Scrolls and sizes are summed with margins in 32 bits: values beyond the
    // frame's limits refuse the file and stay out of the run header.
    if (FramePlaceFits(scrollX) && FramePlaceFits(scrollY) && FrameSizeFits(visibleWidth) &&
        FrameSizeFits(visibleHeight)) {
        rh->scrollX = scrollX;
        rh->scrollY = scrollY;
        rh->visibleWidth = visibleWidth;
        rh->visibleHeight = visibleHeight;
    } else {
        in.Fail();
    }
    for (int32_t* v : {&rh->windowBorders.left, &rh->windowBorders.top, &rh->windowBorders.right,
                       &rh->windowBorders.bottom, &rh->activityArea.left, &rh->activityArea.top,
                       &rh->activityArea.right, &rh->activityArea.bottom})
        *v = in.I32();
    rh->ticksToRun = in.I32();
    rh->catchUpTarget = in.I32();
    GoOnFromLastTick(rh);
    rh->passCounter = in.I32();
    rh->scrollStepX = in.I32();
    rh->scrollStepY = in.I32();
    rh->deltaTotal = in.U32();
    // Marks the restored tick as the one at which a load happened, the counterpart of lastSaveTick
    // in WritePositionFile.
    rh->lastLoadTick = rh->tickCounter;
}

// Ten s32 values and the background, then 28 bytes for each layer: four s32, the flags and two
// floats. The layer count is not stored, so the reader depends on having the same frame loaded.
void WriteFrameBlock(PositionWriter& out, FrameRecord* frame) {
    for (int32_t v : {frame->scrollX, frame->scrollY, frame->backgroundScrollX, frame->backgroundScrollY, frame->width, frame->height,
                      frame->virtualRect.left, frame->virtualRect.top, frame->virtualRect.right,
                      frame->virtualRect.bottom})
        out.I32(v);
    out.U32(frame->background);
    for (int32_t l = 0; l < frame->layerCount && frame->layers; ++l) {
        const LayerRecord& layer = frame->layers[l];
        for (int32_t v : {layer.xOffset, layer.yOffset, layer.pendingDx, layer.pendingDy}) out.I32(v);
        out.U32(layer.values.flags);
        out.F32(layer.values.xCoefficient);
        out.F32(layer.values.yCoefficient);
    }
}

void ReadFrameBlock(PositionReader& in, FrameRecord* frame) {
    // In file order: 0 to 3 are the scrolls, 4 and 5 the width and height, 6 to 9 the virtual
    // rectangle. Nothing reaches the frame until all ten have passed the checks.
    int32_t v[10];
    for (int32_t& word : v) word = in.I32();
    // Scrolls, sizes and the virtual rectangle are summed with margins in 32
    // bits: values beyond the frame's limits refuse the file and stay out of
    // the frame.
    const FrameRect virtualRect{v[6], v[7], v[8], v[9]};
    bool fits = FrameSizeFits(v[4]) && FrameSizeFits(v[5]) && VirtualRectFits(virtualRect);
    for (int32_t i = 0; i < 4; ++i) fits = fits && FramePlaceFits(v[i]);
    if (!fits) {
        in.Fail();
        return;
    }
    // Must list the fields in the order WriteFrameBlock stores them, since v is copied across by
    // index.
    int32_t* fields[] = {&frame->scrollX, &frame->scrollY, &frame->backgroundScrollX, &frame->backgroundScrollY,
                         &frame->width, &frame->height};
    for (int32_t i = 0; i < 6; ++i) *fields[i] = v[i];
    frame->virtualRect = virtualRect;
    frame->background = in.U32();
    for (int32_t l = 0; l < frame->layerCount && frame->layers; ++l) {
        LayerRecord& layer = frame->layers[l];
        for (int32_t* v : {&layer.xOffset, &layer.yOffset, &layer.pendingDx, &layer.pendingDy}) *v = in.I32();
        layer.values.flags = in.U32();
        layer.values.xCoefficient = in.F32();
        layer.values.yCoefficient = in.F32();
    }
}

// Always eight s32 values, four scores and four lives. A block the application does not have is
// written as zeros to keep the size fixed.
void WritePlayers(PositionWriter& out, ApplicationRecord* app) {
    for (int32_t* block : {app->scores, app->lives})
        for (int i = 0; i < 4; ++i) out.I32(block ? block[i] : 0);
}

void ReadPlayers(PositionReader& in, ApplicationRecord* app) {
    for (int32_t* block : {app->scores, app->lives})
        for (int i = 0; i < 4; ++i) {
            // Read even when the application has no such block, or the stream would be out of step
            // for what follows.
            const int32_t v = in.I32();
            if (block && in.ok()) block[i] = v;
        }
}

void WriteGlobals(PositionWriter& out, ApplicationRecord* app) {
    // The values and the strings may belong to different applications, so each owner is looked up
    // separately. Without an owner or a table the count is 0.
    const ApplicationRecord* values = FindGlobalDataOwner(app);
    const int32_t valueCount = values && values->globalValues ? values->globalValueCount : 0;
    out.U32(static_cast<uint32_t>(valueCount));
    // WriteTypedValue answers 0 for a type other than integer or double, and the whole save then
    // fails instead of leaving a gap in the file.
    for (int32_t i = 0; i < valueCount && out.ok(); ++i)
        if (!WriteTypedValue(out, values->globalValues[i])) out.Fail();
    const ApplicationRecord* strings = FindGlobalStringOwner(app);
    const int32_t stringCount = strings && strings->globalStrings ? strings->globalStringCount : 0;
    out.U32(static_cast<uint32_t>(stringCount));
    for (int32_t i = 0; i < stringCount; ++i) out.String(strings->globalStrings[i]);
}

// Sets the global values and strings from the file, then clears those that exist now but lie
// beyond the file's counts. With 3 values stored and 5 present, values 3 and 4 become zero.
int32_t ReadGlobals(PositionReader& in, ApplicationRecord* app) {
    const uint32_t valueCount = in.U32();
    // A value takes at least 6 bytes, a string 2.
    if (!in.ok() || !in.Need(uint64_t{valueCount} * 6)) return kPositionErrorRead;
    for (uint32_t i = 0; i < valueCount; ++i) {
        ValueRecord value{};
        if (!ReadTypedValue(in, &value)) return kPositionErrorRead;
        // Entries beyond the limit are read and dropped, which keeps the stream in step.
        if (i < static_cast<uint32_t>(kGlobalEntryLimit)) SetGlobalValue(app, static_cast<int32_t>(i), &value);
    }
    // The owner is looked up after the values are set, so the count used is the one that holds at
    // this point.
    if (const ApplicationRecord* owner = FindGlobalDataOwner(app)) {
        const ValueRecord zero{};
        for (int32_t i = static_cast<int32_t>(valueCount); i < owner->globalValueCount; ++i)
            SetGlobalValue(app, i, &zero);
    }
    const uint32_t stringCount = in.U32();
    if (!in.ok() || !in.Need(uint64_t{stringCount} * 2)) return kPositionErrorRead;
    for (uint32_t i = 0; i < stringCount; ++i) {
        std::u16string text;
        bool present = false;
        if (!in.String(&text, &present)) return kPositionErrorRead;
        if (present && i < static_cast<uint32_t>(kGlobalEntryLimit))
            SetGlobalString(app, static_cast<int32_t>(i), text.c_str());
    }
    // Strings past the stored count become empty, as the values above become zero.
    if (const ApplicationRecord* owner = FindGlobalStringOwner(app))
        for (int32_t i = static_cast<int32_t>(stringCount); i < owner->globalStringCount; ++i)
            SetGlobalString(app, i, u"");
    return 0;
}

// The part of the file that holds no objects when no objects are installed.
void WriteNoObjects(PositionWriter& out, FrameRecord* frame) {
    // An object count of 0, one empty block for each layer and one more at the end: a frame with 3
    // layers gives five zero words.
    out.U32(0);
    for (int32_t l = 0; l < frame->layerCount; ++l) out.U32(0);
    out.U32(0);
}

int32_t ReadNoObjects(PositionReader& in, FrameRecord* frame) {
    // A file that does hold objects cannot be loaded without the object services, so it is refused
    // as coming from another build.
    if (in.U32() != 0) return in.ok() ? kPositionErrorOtherBuild : kPositionErrorRead;
    // Runs to layerCount inclusive: the extra turn takes the closing word after the layers'
    // blocks.
    for (int32_t l = 0; l <= frame->layerCount; ++l) {
        const uint32_t bytes = in.U32();
        if (bytes) in.Fail();
    }
    return in.ok() ? 0 : kPositionErrorRead;
}

void WriteFrameEffect(PositionWriter& out, FrameRecord* frame) {
    // Eight bytes are the least record that holds both the ink and its parameter. Anything less is
    // stored as no effect.
    if (!frame->frameEffect || frame->frameEffectSize < 8) {
        out.U32(0);
        return;
    }
    const uint32_t ink = LoadLE32(frame->frameEffect);
    const bool object = (ink & kInkEffectMask) == kInkEffectObject;
    out.U32(1);
    out.U32(ink);
    // An object effect has its parameters in the head that follows, so the plain parameter is
    // stored as 0.
    out.U32(object ? 0 : LoadLE32(frame->frameEffect + 4));
    if (object) WriteEffectHead(out, GetFrameShaderEffect(frame));
}

// Gives the frame the effect it had when saved. The ink and parameter go into the frame's effect
// record, and an object effect is rebuilt or updated through ReadEffectHead.
int32_t ReadFrameEffect(PositionReader& in, FrameRecord* frame) {
    const uint32_t present = in.U32();
    if (!in.ok()) return kPositionErrorRead;
    // Only 1 says an effect follows.
    if (present != 1) {
        // The saved frame had no effect, so an effect object the restarted frame brought with it
        // has to go.
        if (frame->effect) ReleaseFrameEffect(frame);
        return 0;
    }
    const uint32_t ink = in.U32();
    const uint32_t parameter = in.U32();
    if (!in.ok()) return kPositionErrorRead;
    // A frame read without an effect block gets one: the frame's routines
    // give the frame an effect it did not start with.
    const bool hasRecord = frame->frameEffect ? frame->frameEffectSize >= 8 : MakeFrameEffectRecord(frame) != nullptr;
    if (!hasRecord) return kPositionErrorOtherBuild;
    StoreLE32(frame->frameEffect, ink);
    if ((ink & kInkEffectMask) == kInkEffectObject) {
        bool replaced = false;
        if (!ReadEffectHead(in, &frame->effect, &replaced)) return kPositionErrorRead;
    } else {
        StoreLE32(frame->frameEffect + 4, parameter);
        // A plain ink has no object, so one left from the frame's start is released.
        if (frame->effect) ReleaseFrameEffect(frame);
    }
    frame->alwaysIntermediate = 1;
    return 0;
}

// --- the whole file ---

bool WriteBody(PositionWriter& out, ApplicationRecord* app, FrameRecord* frame, RunHeader* rh) {
    // The magic and the version come first because ReadHeader must recognise the file before it
    // interprets anything else.
    out.Bytes(kPositionMagic, kPositionMagicSize);
    out.U16(kPositionVersionWritten);
    out.String(app->name);
    out.U32(rh->positionKey);
    out.U16(static_cast<uint16_t>(app->currentFrameIndex));
    WriteRunState(out, rh);
    WriteFrameBlock(out, frame);
    WritePlayers(out, app);
    WriteGlobals(out, app);
    // Comes before the objects so that a file of another build is refused before its objects are
    // read.
    out.U32(static_cast<uint32_t>(FrameDefinitionCount(frame)));
    // What was written so far goes out before the object services take over the writer, and a
    // write error stops the save here.
    if (!out.Flush()) return false;
    if (Objects().WritePositionObjects) {
        if (!Objects().WritePositionObjects(&out)) return false;
    } else {
        WriteNoObjects(out, frame);
    }
    WriteNamedArrays(out, app);
    WriteEventGroups(out, frame);
    WriteFrameEffect(out, frame);
    return out.Flush();
}

// The header: 0 or the error; the version and frame index when accepted.
int32_t ReadHeader(PositionReader& in, ApplicationRecord* app, uint32_t key, uint16_t* version, uint16_t* frameIndex) {
    // The order of the checks decides which message the user sees: not a position file, another
    // runtime, another application. A file that ends early gets the error of the check it had
    // reached.
    char magic[kPositionMagicSize] = {};
    if (!in.Bytes(magic, kPositionMagicSize)) return kPositionErrorRead;
    if (std::memcmp(magic, kPositionMagic, kPositionMagicSize) != 0) return kPositionErrorNotPosition;
    *version = in.U16() & kPositionVersionMask;
    if (!in.ok()) return kPositionErrorNotPosition;
    if (*version < kPositionOldestVersion || *version > kPositionNewestVersion) return kPositionErrorOtherRuntime;
    const uint16_t nameLength = in.U16();
    if (!in.ok()) return kPositionErrorOtherRuntime;
    std::u16string name;
    bool present = false;
    // The length is in bytes and counts the terminator: the name "AB" is stored with length 6. An
    // odd length cannot be 16-bit text.
    if (nameLength & 1 || !in.Need(nameLength)) return kPositionErrorOtherApplication;
    if (nameLength) {
        std::u16string read(nameLength / 2, u'\0');
        for (char16_t& c : read) c = static_cast<char16_t>(in.U16());
        // The last unit must be the terminator; the name is then cut at its first zero.
        if (!in.ok() || read.back() != 0) return kPositionErrorOtherApplication;
        name = read.substr(0, read.find(u'\0'));
        present = true;
    }
    const std::u16string own = app->name ? app->name : u"";
    // An application without a name accepts only a file without one, and a named application needs
    // exactly its own name.
    if (present != !own.empty() || name != own) return kPositionErrorOtherApplication;
    const uint32_t stored = in.U32();
    // The key must match the one passed in, which is the run header's or the one kept with a
    // queried file.
    if (!in.ok() || stored != key) return kPositionErrorOtherApplication;
    *frameIndex = in.U16();
    if (!in.ok()) return kPositionErrorOtherApplication;
    return 0;
}

// After a load, the frame items whose objects the frame start would still
// make (the extension objects left for after a fade-in) count as made: the
// file holds the frame's objects as they were, those destroyed before the
// save left out. A file saved in the first pass before its frame's fade-in
// (the run flag among its own) was saved before those objects were made:
// only the items whose objects it holds count as made then.
void MarkItemsMadeByLoad(FrameRecord* frame, RunHeader* rh) {
    if (!frame->items) return;
    // The flag tested is the one ReadRunState has just restored, so it describes the moment of
    // saving and not the frame start made for this load.
    const bool startFinished = !(rh->runFlags & kRunFirstPassBeforeFade);
    for (int32_t i = 0; i < frame->itemCount; ++i) frame->items[i].created = startFinished ? 1 : 0;
    if (startFinished || !rh->objectList) return;
    for (int32_t n = 0; n < rh->objectCapacity; ++n) {
        ObjectRecord* object = rh->objectList[n].object;
        if (!object) continue;
        // The index comes from the restored object, so it is checked against the frame's items
        // before use.
        const int16_t item = HeaderOf(object)->frameItem;
        if (item >= 0 && item < frame->itemCount) frame->items[item].created = 1;
    }
}

// Steps 4 to 16: the frame restarted and the file's state put in.
int32_t RestartAndRead(PositionReader& in, ApplicationRecord* app, FrameRecord* frame, uint32_t key, uint16_t version,
                       bool* restarted) {
    // The point of no return: the frame that was running is gone after this. The caller learns of
    // it through restarted and answers a later error with 0.
    TakeFrameDown(app, frame, true);
    *restarted = true;
    if (CreateRunHeader() != 0) return kPositionErrorRead;
    ClearObjectList();
    FreeFrameSurfaces(frame, 0);
    if (PrepareFrameStart() != 0 || PrepareFrameEvents() != 0) return kPositionErrorRead;
    ResetRunHeader();
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return kPositionErrorRead;
    // Put in after ResetRunHeader, so that the reset cannot undo it. The fresh header needs the
    // key for the next save or load.
    rh->positionKey = key;
    // Must come before the event groups, which use the restored tickCounter. It also restores
    // runFlags, which MarkItemsMadeByLoad tests after the load.
    ReadRunState(in, rh);
    if (in.ok()) ReadFrameBlock(in, frame);
    if (in.ok()) ReadPlayers(in, app);
    if (!in.ok()) return kPositionErrorRead;
    if (const int32_t error = ReadGlobals(in, app)) return error;
    const uint32_t definitions = in.U32();
    if (!in.ok()) return kPositionErrorRead;
    // The objects refer to a particular set of definitions, so a differing count stops the load
    // before any object is read.
    if (definitions != static_cast<uint32_t>(FrameDefinitionCount(frame))) return kPositionErrorOtherBuild;
    const int32_t objects = Objects().ReadPositionObjects ? Objects().ReadPositionObjects(&in, version)
                                                          : ReadNoObjects(in, frame);
    if (objects) return objects;
    in.Resync();
    if (const int32_t error = ReadNamedArrays(in, app)) return error;
    if (const int32_t error = ReadEventGroups(in, frame, rh, version)) return error;
    return ReadFrameEffect(in, frame);
}

// Loads a position, or with a nonzero *query just reports the frame index, name and key. The
// answer is 0 when the dialog was cancelled, for an answered query, and for an error after the
// frame was taken down; it is 1 for a finished load and also for a file refused while the old
// frame was still whole.
int32_t ReadPositionFileAs(int32_t file, int32_t* query, std::u16string* chosen, uint32_t* chosenKey) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!app || !frame) return 0;
    RunHeader* rh = CurrentRunHeader();
    // A frame that has finished starting runs on after the load, whatever
    // start the file was saved in.
    const bool running = rh && !(rh->runFlags & kRunFirstPassBeforeFade);
    // 1. The file.
    uint32_t key = rh ? rh->positionKey : 0;
    std::u16string name;
    int32_t handle = file;
    // May replace key by the one kept from a query, which is why the header is checked against key
    // and not against the run header.
    if (!AskPositionFileToLoad(&name, &handle, &key)) return 0;
    int32_t error = 0;
    bool restarted = false;
    if (handle < 0) {
        error = kPositionErrorRead;
    } else {
        PositionReader in(handle);
        uint16_t version = 0;
        uint16_t frameIndex = 0;
        // 2. The header.
        error = in.ok() ? ReadHeader(in, app, key, &version, &frameIndex) : kPositionErrorRead;
        // A query ends here with the frame untouched. The value in *query is both the request and
        // the place for the answer.
        if (!error && query && *query) {
            *query = frameIndex;
            if (chosen) *chosen = name;
            if (chosenKey) *chosenKey = key;
            // A handle passed in by the caller stays open; only one opened here is closed.
            if (file == -1) File_Close(handle);
            return 0;
        }
        // 3. The frame.
        if (!error && frameIndex != app->currentFrameIndex) error = kPositionErrorOtherFrame;
        // 4 to 16.
        if (!error) {
            // Raised while the frame is restarted and read, and lowered again whether or not that
            // succeeds.
            app->loadingPosition = 1;
            error = RestartAndRead(in, app, frame, key, version, &restarted);
            if (!error && !in.ok()) error = kPositionErrorRead;
            // The run header is fetched again because the restart made a new one; rh from the top
            // of the function may no longer be used.
            if (!error && CurrentRunHeader()) MarkItemsMadeByLoad(frame, CurrentRunHeader());
            app->loadingPosition = 0;
            if (!error && running) RunLoadedFrameOn();
        }
    }
    // 17.
    if (file == -1 && handle >= 0) File_Close(handle);
    // The message ids lie in a row from kPositionErrorStrings, with the error number as the
    // offset.
    if (error) ShowPositionBox(app, kPositionErrorStrings + static_cast<uint32_t>(error));
    if (Objects().RedrawBackground) Objects().RedrawBackground(kRedrawAfterLoad);
    CaptureCursor();
    // The restart replaced the frame's objects, so a pointer to one from before must not stay.
    if (RunHeader* now = CurrentRunHeader()) now->collisionObject = nullptr;
    return error && restarted ? 0 : 1;
}

// Runs the common dialog; the chosen name, or false.
bool RunFileDialog(bool open, std::u16string* name) {
    // In this screen mode no dialog is shown, and callers see the same answer as for a cancelled
    // one.
    if (IsFullScreen() && (ScreenModeWord() & kScreenModeDisplayModule)) return false;
    std::u16string filter = open ? kOpenFilter : kSaveFilter;
    // The dialog wants its filter parts separated by zeros and the list ended by two of them; the
    // "||" at the end of the constants becomes that end.
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    std::vector<char16_t> buffer(kPositionNameCapacity, u'\0');
    plat::FileDialogRecord r;
    r.owner = Services().mainWindow;
    r.filter = filter.c_str();
    r.filterIndex = 1;
    r.file = buffer.data();
    r.fileCapacity = kPositionNameCapacity;
    r.flags = open ? kOpenFlags : kSaveFlags;
    // The major version sits above the low byte: 0x0601 gives 6, which is at least 4 and adds the
    // flag.
    if ((Startup().osVersion >> 8) >= kExplorerSystem) r.flags |= kExplorerFlag;
    r.defaultExtension = kDefaultExtension;
    // The run is paused just while the dialog is up. ResumeRun comes before the result is tested,
    // so that a cancelled dialog resumes it too.
    PauseRun();
    const bool chosen = plat::ShowFileDialog(&r, open);
    ResumeRun();
    if (!chosen) return false;
    *name = buffer.data();
    return !name->empty();
}

// A name without extension gets the default one.
void AddDefaultExtension(std::u16string* name) {
    // A dot counts only after the last slash. "my.dir/save" gets ".qlp" because its dot belongs to
    // the folder, while "save.dat" stays as it is.
    const size_t slash = name->find_last_of(u"/\\");
    const size_t dot = name->find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) {
        *name += u'.';
        *name += kDefaultExtension;
    }
}

// The name a system action left in the run header, taken once.
bool TakeActionFileName(std::u16string* name) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->positionFileName) return false;
    *name = rh->positionFileName;
    // The name is freed and cleared when taken, so the next request without a new action name
    // falls through to the dialog.
    std::free(rh->positionFileName);
    rh->positionFileName = nullptr;
    return true;
}

} // namespace

// --- values and effect heads ---

int32_t WriteTypedValue(PositionWriter& out, const ValueRecord& value) {
    // An integer takes 2 + 4 = 6 bytes and a double 2 + 8 = 10. Another type writes nothing and
    // answers 0, leaving it to the caller to fail the stream.
    if (value.type == kValueInteger) {
        out.U16(kValueInteger);
        out.I32(value.integer);
    } else if (value.type == kValueDouble) {
        out.U16(kValueDouble);
        out.F64(value.real);
    } else {
        return 0;
    }
    return out.ok() ? 1 : 0;
}

int32_t ReadTypedValue(PositionReader& in, ValueRecord* value) {
    const uint16_t type = in.U16();
    *value = ValueRecord{};
    if (!in.ok()) return 0;
    if (type == kValueInteger) {
        // The type is not set here, so the reset above has to leave it at kValueInteger.
        value->integer = in.I32();
    } else if (type == kValueDouble) {
        value->type = kValueDouble;
        value->real = in.F64();
    } else {
        in.Fail();
        return 0;
    }
    return in.ok() ? 1 : 0;
}

// Writes the effect's id, its colour, the parameter count and four bytes for each parameter. No
// effect is stored with id -1 and no parameters, which ReadEffectHead turns back into null.
void WriteEffectHead(PositionWriter& out, CEffectEx* effect) {
    if (!effect) {
        out.I32(-1);
        out.I32(-1);
        out.U32(0);
        return;
    }
    const int32_t count = std::max(effect->GetParamCount(), 0);
    out.I32(effect->effectId);
    out.U32(effect->GetRGBA());
    out.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Types 0 and 2 are stored as integers and type 1 as a float. Other types still take a
        // zero word, because the reader expects four bytes for each parameter counted.
        const int32_t type = effect->GetParamType(i);
        if (type == 0 || type == 2)
            out.I32(effect->GetParamInt(i));
        else if (type == 1)
            out.F32(effect->GetParamFloat(i));
        else
            out.U32(0);
    }
}

bool ReadEffectHead(PositionReader& in, CEffectEx** effect, bool* replaced) {
    *replaced = false;
    const int32_t index = in.I32();
    const uint32_t colour = in.U32();
    const uint32_t count = in.U32();
    // Four bytes for each parameter must be there before the caller's effect is touched, so a
    // damaged count leaves it as it was.
    if (!in.ok() || !in.Need(uint64_t{count} * 4)) return false;
    // An effect with the same id is kept and just gets new values. Otherwise it is deleted and one
    // is made from the id, and replaced tells the caller that its old pointer is gone.
    if (!*effect || (*effect)->effectId != index) {
        DeleteEffect(*effect);
        *effect = index >= 0 ? CreateEffectObject(CurrentApplication(), index) : nullptr;
        *replaced = true;
    }
    CEffectEx* e = *effect;
    if (e) e->SetRGBA(colour);
    const int32_t known = e ? e->GetParamCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bits = in.U32();
        // Without an effect, or past the parameters it knows, the word is read and dropped to keep
        // the stream in step.
        if (!e || static_cast<int32_t>(i) >= known) continue;
        const int32_t type = e->GetParamType(static_cast<int32_t>(i));
        if (type == 0 || type == 2) {
            e->SetParamInt(static_cast<int32_t>(i), static_cast<int32_t>(bits));
        } else if (type == 1) {
            float f = 0;
            // The word holds the float's bits, so they are copied and not converted: 0x3F800000
            // becomes 1.0.
            std::memcpy(&f, &bits, 4);
            e->SetParamFloat(static_cast<int32_t>(i), f);
        }
    }
    return in.ok();
}

// --- the dialogs ---

int32_t AskPositionFileToSave(std::u16string* name, plat::FileReplacement* file) {
    // A name left by a system action is used without asking; the dialog is the fallback.
    if (!TakeActionFileName(name) && !RunFileDialog(false, name)) return 0;
    AddDefaultExtension(name);
    // Writing goes to the replacement's file, and WritePositionFile finishes the exchange. The
    // answer is 1 even if that file could not be opened; the caller sees it in the handle.
    plat::BeginFileReplacement(plat::NativePath(name->c_str()), file);
    return 1;
}

int32_t AskPositionFileToLoad(std::u16string* name, int32_t* file, uint32_t* key) {
    // The caller brought an open file, so there is nothing to ask, and name and key stay as they
    // are.
    if (*file != -1) return 1;
    ApplicationRecord* app = CurrentApplication();
    // The sources in order: the name from a system action, the one kept by QueryPositionFileFrame,
    // then the dialog. A query followed by a load therefore asks the user once.
    if (!TakeActionFileName(name)) {
        if (app && app->queriedPositionFile) {
            *name = app->queriedPositionFile;
            // The kept name serves one load; its key goes with it, since the run header may belong
            // to another frame by then.
            std::free(app->queriedPositionFile);
            app->queriedPositionFile = nullptr;
            *key = app->queriedPositionKey;
        } else if (!RunFileDialog(true, name)) {
            return 0;
        }
    }
    *file = File_OpenW(name->c_str(), 0);
    // Answers 1 even when the file did not open: the negative handle makes ReadPositionFileAs
    // report a read error, whereas 0 would pass for a cancelled dialog.
    return 1;
}

// --- saving and loading ---

int32_t WritePositionFile(int32_t file) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    RunHeader* rh = CurrentRunHeader();
    // Without a frame and a run header there is no state to save, and no dialog or message
    // appears.
    if (!app || !frame || !rh) return 0;
    std::u16string name;
    plat::FileReplacement replacement;
    if (file == -1 && !AskPositionFileToSave(&name, &replacement)) return 0;
    const int32_t handle = file == -1 ? replacement.file : file;
    bool ok = handle >= 0;
    if (ok) {
        // The writer lives in this block, so it is gone before the file is put in place below.
        PositionWriter out(handle);
        ok = WriteBody(out, app, frame, rh);
    }
    // A file of ours takes the name's place only whole: a failed save leaves
    // the file that was there.
    if (file == -1 && handle >= 0)
        ok = plat::FinishFileReplacement(&replacement, ok) == plat::ReplaceResult::Placed;
    if (!ok) {
        ShowPositionBox(app, kPositionWriteErrorString);
        return 0;
    }
    // Set only after a whole save, so a failed one leaves the earlier tick.
    rh->lastSaveTick = rh->tickCounter;
    return 1;
}

int32_t ReadPositionFile(int32_t file, int32_t* query) { return ReadPositionFileAs(file, query, nullptr, nullptr); }

int32_t QueryPositionFileFrame() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return -1;
    // Nonzero, so it asks ReadPositionFileAs for a query, and negative, so it still reads as no
    // answer if the file is refused or the dialog cancelled.
    int32_t frameIndex = -1;
    std::u16string name;
    uint32_t key = 0;
    ReadPositionFileAs(-1, &frameIndex, &name, &key);
    if (frameIndex < 0) return -1;
    // The name kept from an earlier query is dropped before the new one takes its place.
    std::free(app->queriedPositionFile);
    // One unit more than the name; the zero from calloc ends it after the copy below.
    app->queriedPositionFile = static_cast<char16_t*>(std::calloc(name.size() + 1, sizeof(char16_t)));
    if (!app->queriedPositionFile) return -1;
    std::memcpy(app->queriedPositionFile, name.data(), name.size() * sizeof(char16_t));
    app->queriedPositionKey = key;
    return frameIndex;
}

} // namespace quillrun
