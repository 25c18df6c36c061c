/*
 * Turns one frame's chunk list in the application file into a FrameRecord, prepares it for
 * running, and later takes it apart again. LoadFrame finds the list by its recorded offset, and
 * ReadFrameTo walks it, passing one chunk at a time to HandleFrameChunk; checks that span several
 * chunks wait for CheckFrame at the end. The new frame becomes the application's current one
 * before its first chunk is read, and a failure frees it and puts the previous frame back.
 * Palette, definitions and media counts follow once the frame is accepted. FreeFrame depends on
 * its order of steps, because the sprites, layers, items and effect objects refer to one another.
 */
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/event_tables.h"
#include "quillrun/app/data/frame_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/draw/palette.h"
#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/sprites/sprite.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/transition_api.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/pack/command_line.h"

namespace quillrun {

namespace {

constexpr uint32_t kFrameHeaderSize = 16;
constexpr uint8_t kFramePlayers = 1;
constexpr int16_t kSeedFromClock = -1;
constexpr uint32_t kPaletteEntries = 256;
// A 4-byte head and 256 entries of 4 bytes, 1028 bytes in all. The entry count is the word at
// offset 2 of the head.
constexpr uint32_t kLogPaletteSize = 4 + 4 * kPaletteEntries;
constexpr uint32_t kItemSize = 20;
// Flags, two coefficients, a backdrop count and a first item, four bytes each. The layer's name
// follows directly.
constexpr uint32_t kLayerStoredSize = 20;
// Ink effect, ink parameter, effect index, value count and the offset of the values, four bytes
// each. The offset counts from the start of the whole block, not from the entry.
constexpr uint32_t kLayerEffectEntrySize = 20;
// The effect index is at offset 8 and the value count at 12; the values follow the head at once.
constexpr uint32_t kFrameEffectHeadSize = 16;
constexpr uint8_t kNoCollapse = 4;          // PC_NOCOLLAPSE
constexpr uint32_t kInkEffectMask = 0xFFF;  // the effect in an ink word
constexpr uint32_t kInkEffectObject = 13;
constexpr uint32_t kLayerFlagToSprites = 0x80;
constexpr uint32_t kUtf16TransitionName = 0x2;
constexpr uint32_t kMaxTitle = 512;
// The parameter kind whose value EnumImageValues hands to its routine; values of other kinds are
// passed over.
constexpr int32_t kImageParameter = 3;

// Clearing the pointer lets a field be released twice, and a reader that releases a field and then
// fails leaves nothing stale for FreeFrame.
template <class T> void Release(T*& p) {
    std::free(p);
    p = nullptr;
}

// A key of length zero counts as no key, and the chunk readers then get null.
const ChunkKeyBuffer* KeyOf(const ApplicationRecord* app) {
    return app->chunkKey && app->chunkKey->length ? app->chunkKey : nullptr;
}

// The terminated string stored at `at` of a block as a new UTF-16 string
// (8-bit data widened in the application's code page); *next gets the
// position after its terminator. 9 when the terminator is not in the block.
int TakeStoredText(const ApplicationRecord* app, const uint8_t* block, uint32_t size, uint32_t at, char16_t** out,
                   uint32_t* next) {
    char16_t* text = nullptr;
    if (app->utf16) {
        // Both bytes of a unit must lie inside the block, hence the + 1. With `at` 4 in a 10-byte
        // block holding two letters and a zero, the count stops at 2 and *next becomes 10.
        uint32_t units = 0;
        while (uint64_t{at} + 2 * units + 1 < size && LoadLE16(block + at + 2 * units) != 0) ++units;
        // The loop ends at a terminator or at the block's end; this test tells the two apart.
        if (uint64_t{at} + 2 * units + 1 >= size) return kErrorFile;
        text = static_cast<char16_t*>(AllocRetry((units + 1) * sizeof(char16_t)));
        if (!text) return kErrorNoMemory;
        for (uint32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(LoadLE16(block + at + 2 * i));
        text[units] = 0;
        *next = at + 2 * (units + 1);
    } else {
        // `at` may equal the size when an earlier string filled the block. The search is then
        // skipped and the string counts as unterminated.
        const void* end = at < size ? std::memchr(block + at, 0, size - at) : nullptr;
        if (!end) return kErrorFile;
        const size_t n = static_cast<const uint8_t*>(end) - (block + at);
        text = WidenText({reinterpret_cast<const char*>(block + at), n}, app->codePage);
        if (!text) return kErrorNoMemory;
        *next = at + static_cast<uint32_t>(n + 1);
    }
    // The old text is freed only after the new one exists, so a failure leaves *out as it was.
    // *out must be null or a heap block on entry.
    std::free(*out);
    *out = text;
    return 0;
}

// A stored string chunk as a new UTF-16 string.
int ReadText(ApplicationRecord* app, const ChunkHeader& h, char16_t** out) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    OwnedBlock<uint8_t> owned(block);
    uint32_t next = 0;
    // Bytes after the first terminator are ignored, since `next` is dropped.
    return TakeStoredText(app, block, size, 0, out, &next);
}

// A chunk of a fixed size or more: its first n bytes.
int ReadFixed(ApplicationRecord* app, const ChunkHeader& h, uint8_t* out, uint32_t n) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    OwnedBlock<uint8_t> owned(block);
    // A longer chunk is accepted and its tail ignored. A shorter one is refused before anything is
    // copied, so `out` is not left half filled.
    if (size < n) return kErrorFile;
    std::memcpy(out, block, n);
    return 0;
}

// A block chunk into an owned field.
int ReadBlock(ApplicationRecord* app, const ChunkHeader& h, uint8_t** field, uint32_t* fieldSize) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    // The field takes the block over, so it is not freed here. A repeated chunk replaces the
    // earlier one, and the field and its size change together.
    std::free(*field);
    *field = block;
    *fieldSize = size;
    return 0;
}

// Chunk 0x3334.
int ReadFrameHeader(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    uint8_t body[kFrameHeaderSize];
    if (int code = ReadFixed(app, h, body, sizeof body)) return code;
    frame->width = static_cast<int32_t>(LoadLE32(body));
    frame->height = static_cast<int32_t>(LoadLE32(body + 4));
    // Checked before the size is used for the virtual rectangle and the visible size below.
    if (!FrameSizeFits(frame->width) || !FrameSizeFits(frame->height)) return kErrorFile;
    frame->background = LoadLE32(body + 8);
    frame->flags = LoadLE32(body + 12);
    // The stored size is kept because ReadVirtualRect compares against it later. The screen's size
    // then takes its place, and the virtual rectangle starts as the whole frame until a 0x3342
    // chunk replaces it.
    if (frame->flags & kFrameFitScreen) {
        frame->storedWidth = frame->width;
        frame->storedHeight = frame->height;
        ScreenSize(&frame->width, &frame->height);
        frame->virtualRect = {0, 0, frame->width, frame->height};
    }
    // Needs the flags and the final width and height, so it comes after the screen's size has been
    // put in.
    ComputeVisibleSize(app, frame);
    // This changes the application, not just the frame: one shared kind is enough for all four
    // sharing flags to be cleared and the globals reset. The creation flag kCreationKeepSharing
    // prevents it. The flags are already clear when ResetRunGlobals runs.
    if ((frame->flags & kFrameOwnGlobals) && !(app->creationFlags & kCreationKeepSharing) &&
        (app->sharesLives || app->sharesScores || app->sharesValues || app->sharesStrings)) {
        app->sharesLives = app->sharesScores = app->sharesValues = app->sharesStrings = 0;
        ResetRunGlobals(app);
    }
    return 0;
}

// Chunk 0x3342.
int ReadVirtualRect(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    uint8_t body[16];
    if (int code = ReadFixed(app, h, body, sizeof body)) return code;
    FrameRect& r = frame->virtualRect;
    const FrameRect read{static_cast<int32_t>(LoadLE32(body)), static_cast<int32_t>(LoadLE32(body + 4)),
                         static_cast<int32_t>(LoadLE32(body + 8)), static_cast<int32_t>(LoadLE32(body + 12))};
    // Tested on a local copy, so a refused rectangle does not overwrite the one in the frame.
    if (!VirtualRectFits(read)) return kErrorFile;
    r = read;
    // The flag comes from the header chunk, so that chunk has to stand before this one for the
    // adjustment to happen.
    if (frame->flags & kFrameFitScreen) {
        // A side as long as the stored frame, or shorter than the screen, becomes the screen's
        // length. With a stored width of 640 and a screen of 1920, a rectangle from 0 to 640 ends
        // at 1920, while one from 0 to 3000 stays. The differences are taken in 64 bits so that
        // extreme coordinates cannot overflow.
        const int64_t w = int64_t{r.right} - r.left;
        const int64_t ht = int64_t{r.bottom} - r.top;
        // The screen's size from the left or top end, held to the limit.
        if (w == frame->storedWidth || w < frame->width)
            r.right = static_cast<int32_t>(std::min<int64_t>(int64_t{r.left} + frame->width, kFrameSizeLimit));
        if (ht == frame->storedHeight || ht < frame->height)
            r.bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{r.top} + frame->height, kFrameSizeLimit));
    }
    return 0;
}

// Chunk 0x3338: u16 count, count 20-byte items, the u32 check word. The items
// count only inside the authoring build window and with the check word of
// the application header; otherwise the frame has none.
int ReadFrameItems(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    OwnedBlock<uint8_t> owned(block);
    if (size < 2) return kErrorFile;
    uint32_t count = LoadLE16(block);
    // The check word follows the last item: with 3 items it lies at offset 62, and the chunk must
    // hold at least 66 bytes.
    const uint64_t checkAt = 2 + uint64_t{kItemSize} * count;
    if (checkAt + 4 > size) return kErrorFile;
    // Build numbers 280 to 400 pass the window, as 80 to 200 after the subtraction; 279 gives 79
    // and drops the items. The signed 64-bit type lets numbers under 200 go negative instead of
    // wrapping. Dropping the items is no error: the frame loads with a count of 0.
    const int64_t build = int64_t{app->dataHeader.buildNumber} - 200;
    if (build >= 45 && LoadLE32(block + checkAt) != app->headerChecksum) count = 0;
    if (build < 80 || build > 200) count = 0;

    // Pointers and counts are cleared together before the new allocations, so a failure below
    // leaves a frame that FreeFrame can take.
    Release(frame->items);
    Release(frame->itemMap);
    frame->itemCount = frame->itemNumberLimit = 0;
    // One spare entry keeps the request above zero, so that null means out of memory even for a
    // frame without items.
    frame->items = static_cast<FrameItem*>(CallocRetry(count + 1, sizeof(FrameItem)));
    if (!frame->items) return kErrorNoMemory;
    uint32_t limit = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The last two of the 20 bytes are not read.
        const uint8_t* at = block + 2 + kItemSize * i;
        FrameItem& item = frame->items[i];
        item.number = LoadLE16(at);
        item.definition = LoadLE16(at + 2);
        item.x = static_cast<int32_t>(LoadLE32(at + 4));
        item.y = static_cast<int32_t>(LoadLE32(at + 8));
        item.creationReference = LoadLE16(at + 12);
        item.secondReference = LoadLE16(at + 14);
        item.layer = LoadLE16(at + 16);
        // The type is not stored with the item but looked up, so the application's definitions
        // must be known before its frames are read.
        item.definitionType = DefinitionType(app, item.definition);
        // The limit is the highest number plus one: items numbered 2 and 5 give a map of 6 slots.
        limit = std::max<uint32_t>(limit, item.number + 1u);
    }
    frame->itemCount = static_cast<int32_t>(count);
    frame->itemMap = static_cast<uint16_t*>(CallocRetry(std::max<uint32_t>(limit, 1), sizeof(uint16_t)));
    if (!frame->itemMap) return kErrorNoMemory;
    // Maps an item's number to its index. Slots of unused numbers stay 0, which is also the first
    // item's index, so a slot means something only for a number in use. Where two items share a
    // number, the later one wins.
    for (uint32_t i = 0; i < count; ++i) frame->itemMap[frame->items[i].number] = static_cast<uint16_t>(i);
    frame->itemNumberLimit = static_cast<int32_t>(limit);
    return 0;
}

// The coefficients go through memcpy to keep their bit pattern; an assignment would convert the
// integer's value instead.
LayerValues LoadLayerValues(const uint8_t* at) {
    LayerValues v;
    v.flags = LoadLE32(at);
    const uint32_t x = LoadLE32(at + 4);
    const uint32_t y = LoadLE32(at + 8);
    std::memcpy(&v.xCoefficient, &x, 4);
    std::memcpy(&v.yCoefficient, &y, 4);
    v.backdropCount = LoadLE32(at + 12);
    v.firstItem = LoadLE32(at + 16);
    return v;
}

// Frees the saved-background lists but not the surfaces in them. Those are freed by
// FreeLayerBackgroundSurfaces, which FreeFrame reaches first through FreeSurfacesOf.
void FreeLayers(FrameRecord* frame) {
    for (int32_t i = 0; i < frame->layerCount; ++i) {
        LayerRecord& layer = frame->layers[i];
        std::free(layer.name);
        HandleList_Free(&layer.savedBackgrounds);
    }
    Release(frame->layers);
    frame->layerCount = 0;
}

// Chunk 0x3341: u32 count, then per layer the 20 stored bytes and a
// terminated name.
int ReadLayers(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    OwnedBlock<uint8_t> owned(block);
    if (size < 4) return kErrorFile;
    const uint32_t count = LoadLE32(block);
    const uint32_t unit = app->utf16 ? 2 : 1;
    // A layer takes at least its 20 bytes and a terminator, so the count is held to what the chunk
    // can contain before memory is asked for. With 8-bit names, 3 layers need 63 bytes after the
    // count. The product is 64-bit so that a huge count cannot wrap.
    if (uint64_t{count} * (kLayerStoredSize + unit) > size - 4) return kErrorFile;
    FreeLayers(frame);
    frame->layers = static_cast<LayerRecord*>(CallocRetry(std::max<uint32_t>(count, 1), sizeof(LayerRecord)));
    if (!frame->layers) return kErrorSilent;
    // The count is set and every list initialised before the first layer is read. If a later layer
    // is damaged, FreeLayers still finds null names and valid lists.
    frame->layerCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) HandleList_Init(&frame->layers[i].savedBackgrounds);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // Long names can use up the room that the first test found, so it is tested again for each
        // layer. `at` stays within the size, so the subtraction cannot wrap.
        if (size - at < kLayerStoredSize) return kErrorFile;
        LayerRecord& layer = frame->layers[i];
        // The second copy keeps the values as read; FreeSurfacesOf restores the working ones from
        // it.
        layer.values = layer.storedValues = LoadLayerValues(block + at);
        at += kLayerStoredSize;
        // `at` goes in by value and receives the position after the name, where the next layer
        // begins.
        if (int code = TakeStoredText(app, block, size, at, &layer.name, &at)) return code;
    }
    return 0;
}

// Chunk 0x333d: the event program, read from memory.
int ReadFrameEvents(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
    OwnedBlock<uint8_t> owned(block);
    if (int code = ReadEventProgram(frame, block, size)) return code;
    RelocateEventFileNames(frame);
    return 0;
}

// Chunks 0x333b and 0x333c. In UTF-16 data the block's module name is UTF-16.
int ReadFade(ApplicationRecord* app, const ChunkHeader& h, uint8_t** field, uint32_t* fieldSize) {
    if (int code = ReadBlock(app, h, field, fieldSize)) return code;
    // The flag word takes bytes 12 to 15, so a block under 16 bytes is left as it is. The mark is
    // made in the frame's own copy, for whoever reads the block later.
    if (app->utf16 && *fieldSize >= 16) StoreLE32(*field + 12, LoadLE32(*field + 12) | kUtf16TransitionName);
    return 0;
}

// The file stands at the chunk's body on entry and may be left anywhere, because ReadFrameTo seeks
// to the next chunk itself. That is also why an unknown chunk can be answered with 0 and not read.
// A repeated block or text chunk replaces the earlier one.
int HandleFrameChunk(ApplicationRecord* app, FrameRecord* frame, const ChunkHeader& h) {
    switch (h.id) {
    case 0x3334: return ReadFrameHeader(app, frame, h);
    case 0x3335: return ReadText(app, h, &frame->name);
    case 0x3337: {
        uint8_t* block = nullptr;
        uint32_t size = 0;
        if (int code = ReadChunkAlloc(app->file, h, &block, KeyOf(app), &size)) return code;
        OwnedBlock<uint8_t> owned(block);
        // Both the chunk's size and its own entry count must cover 256 entries. More are accepted,
        // but only the first 256 are copied.
        if (size < kLogPaletteSize || LoadLE16(block + 2) < kPaletteEntries) return kErrorFile;
        auto* palette = static_cast<uint8_t*>(AllocRetry(kLogPaletteSize));
        if (!palette) return kErrorNoMemory;
        std::memcpy(palette, block, kLogPaletteSize);
        // A larger stored count would claim entries that the copy does not hold.
        StoreLE16(palette + 2, kPaletteEntries);
        std::free(frame->palette);
        frame->palette = palette;
        return 0;
    }
    case 0x3338: return ReadFrameItems(app, frame, h);
    case 0x333B: return ReadFade(app, h, &frame->fadeIn, &frame->fadeInSize);
    case 0x333C: return ReadFade(app, h, &frame->fadeOut, &frame->fadeOutSize);
    case 0x333D: return ReadFrameEvents(app, frame, h);
    case 0x3341: return ReadLayers(app, frame, h);
    case 0x3342: return ReadVirtualRect(app, frame, h);
    case 0x3343: return ReadText(app, h, &frame->frameString);
    case 0x3344: {
        uint8_t value[2];
        // Without this chunk the field keeps the 0xFFFF set by ReadFrameTo.
        if (int code = ReadFixed(app, h, value, 2)) return code;
        frame->value16 = LoadLE16(value);
        return 0;
    }
    case 0x3345: return ReadBlock(app, h, &frame->layerEffects, &frame->layerEffectsSize);
    case 0x3347: {
        uint8_t value[4];
        if (int code = ReadFixed(app, h, value, 4)) return code;
        frame->value32 = LoadLE32(value);
        return 0;
    }
    case 0x3349: return ReadBlock(app, h, &frame->frameEffect, &frame->frameEffectSize);
    default: return 0; // 0x3336 (read with the application) and unknown chunks
    }
}

// What can only be checked once the whole chunk list is read: every item on
// a layer of the frame, an effect entry for each layer with its values inside
// the block, and the frame effect's values inside its block.
int CheckFrame(const FrameRecord* frame) {
    // Left until the end because the item chunk may come before the layer chunk. A frame without
    // layers can hold no items.
    for (int32_t i = 0; i < frame->itemCount; ++i)
        if (frame->items[i].layer >= frame->layerCount) return kErrorFile;
    if (const uint8_t* block = frame->layerEffects) {
        const uint32_t size = frame->layerEffectsSize;
        if (uint64_t{kLayerEffectEntrySize} * frame->layerCount > size) return kErrorFile;
        for (int32_t i = 0; i < frame->layerCount; ++i) {
            const uint8_t* entry = block + kLayerEffectEntrySize * i;
            const uint32_t count = LoadLE32(entry + 12);
            // Two layers' entries take 40 bytes; 3 values at offset 40 then need a block of 52.
            // With a count of 0 the offset is not checked, so code that uses it must test the
            // count first.
            if (count && uint64_t{LoadLE32(entry + 16)} + 4ull * count > size) return kErrorFile;
        }
    }
    if (const uint8_t* block = frame->frameEffect) {
        // The size test comes first because the count at offset 12 can be read only from a whole
        // head. Two values need 24 bytes.
        if (frame->frameEffectSize < kFrameEffectHeadSize ||
            kFrameEffectHeadSize + 4ull * LoadLE32(block + 12) > frame->frameEffectSize)
            return kErrorFile;
    }
    return 0;
}

// Makes the frame the application's (and the process's) current one.
void MakeCurrent(ApplicationRecord* app, FrameRecord* frame) {
    // `frame` may be null, which leaves the application without a current frame.
    app->currentFrame = frame;
    SetCurrentApplication(app);
}

// Zero and negative answers show nothing, so a caller can pass on a result whose failure has
// already been reported.
void ShowError(int error) {
    if (error > 0) ReportErrorMessage(Services().mainWindow, error, Switches().errorBoxes & 1);
}

// ReadFrame up to the frame's end (`end` bytes of the file: none beyond it).
FrameRecord* ReadFrameTo(ApplicationRecord* app, uint32_t end) {
    FrameRecord* previous = app->currentFrame;
    // The record starts zeroed, so FreeFrame can take it whichever chunk fails: pointers not yet
    // filled are null and counts are 0.
    auto* frame = static_cast<FrameRecord*>(CallocRetry(1, sizeof(FrameRecord)));
    if (!frame) {
        ShowError(kErrorNoMemory);
        return nullptr;
    }
    HandleList_Init(&frame->subApplications);
    frame->value16 = 0xFFFF;
    // The stored frame names neither its players nor a seed: one player, and
    // the seed taken from the clock when the frame starts.
    frame->playerCount = kFramePlayers;
    frame->randomSeed = kSeedFromClock;
    MakeCurrent(app, frame);
    ResetFrameEventState(frame);

    int error = 0;
    for (;;) {
        const uint32_t at = File_Tell(app->file);
        ChunkHeader h;
        // The list must close with its end chunk, so running out of room for another header is an
        // error. The min turns a position past `end` into 0 bytes left instead of a wrapped, huge
        // number.
        if (end - std::min(end, at) < kChunkHeaderSize) {
            error = kErrorFile;
            break;
        }
        if ((error = ReadChunkHeader(app->file, &h)) != 0) break;
        // Nothing follows an empty chunk's header, so the file already stands at the next one. The
        // chunk's reader is not called, and the fields it would set keep their values.
        if (h.size == 0) {
            if (h.id == kChunkEnd) break;
            continue;
        }
        // The test above proved that the header fits, so this subtraction cannot wrap. It also
        // holds `next` below to `end` at most.
        if (h.size > end - at - kChunkHeaderSize) {
            error = kErrorFile;
            break;
        }
        if ((error = HandleFrameChunk(app, frame, h)) != 0) break;
        // Counted from the chunk's start, not from wherever its reader stopped.
        const uint32_t next = at + kChunkHeaderSize + h.size;
        if (File_Seek(app->file, static_cast<int32_t>(next)) != next) {
            error = kErrorFile;
            break;
        }
        // An end chunk that carries a body closes the list too.
        if (h.id == kChunkEnd) break;
    }
    if (error == 0) error = CheckFrame(frame);
    if (error == 0) {
        MarkFrameDefinitions(app);
        return frame;
    }
    ShowError(error);
    // FreeFrame finds this frame current and leaves the application with none, so the previous one
    // has to be put back afterwards.
    FreeFrame(frame);
    MakeCurrent(app, previous);
    return nullptr;
}

// Flags of the palette's entries: 10 to 245 no-collapse, the others 0.
void SetPaletteFlags(uint8_t* palette) {
    // The flag is the fourth byte of an entry, so entry 10 has its flag at offset 47. The ten
    // entries at either end are where Windows keeps its static colours.
    for (uint32_t i = 0; i < kPaletteEntries; ++i) palette[4 + 4 * i + 3] = i >= 10 && i <= 245 ? kNoCollapse : 0;
}

// Step 5 of LoadFrame: the frame's palette for the screen.
void UseFramePalette(ApplicationRecord* app, FrameRecord* frame) {
    // Done before FramePalette copies the entries, so that the copy carries the flags.
    SetPaletteFlags(frame->palette);
    const LogicalPalette logical = FramePalette(frame);
    if (!app->parent) {
        plat::PaletteHandle palette = plat::CreatePalette(logical.entries, kPaletteEntries);
        // The library's application palette takes the object over and deletes
        // the one it held.
        if (palette && !App_RealizePalette(LibraryContext(), palette)) plat::DeletePalette(palette);
        return;
    }
    // A sub-application does not set the library's palette. It needs palette work only when its
    // own display mode is 3.
    if ((app->header.displayMode & 0xF) != 3) return;
    // Mode 3 is the one MainWindowText calls 256 colors. Here the sub-application's frame gets a
    // 256-byte table from its own palette to the top application's current one; if that frame has
    // no palette, no table is made.
    if ((ScreenModeWord() & 0xF) == 3) {
        ApplicationRecord* top = TopApplication(app);
        FrameRecord* topFrame = top ? top->currentFrame : nullptr;
        if (!topFrame || !topFrame->palette) return;
        const LogicalPalette topLogical = FramePalette(topFrame);
        PaletteRecord* source = Palette_GetShared(&logical);
        PaletteRecord* destination = Palette_GetShared(&topLogical);
        auto* table = static_cast<uint8_t*>(AllocRetry(kPaletteEntries));
        // The results are tested together, so that one path frees the table whichever step failed.
        // On success the frame owns the table, and FreeFrame releases it.
        if (table && source && destination && Palette_BuildRemapTable(table, destination, source, 1) != 0) {
            std::free(frame->paletteRemap);
            frame->paletteRemap = table;
        } else {
            std::free(table);
        }
        Palette_Release(source);
        Palette_Release(destination);
    } else {
        PaletteRecord* shared = Palette_GetShared(&logical);
        Palette_Release(frame->sharedPalette);
        // The frame holds this reference until FreeFrame releases it.
        frame->sharedPalette = shared;
    }
}

// Callers first check that the ink effect is 13. With other effects the parameter is a plain
// number and must not be taken for a pointer. Zeroing it prevents a second deletion.
void DeleteEffectObject(uintptr_t& parameter) {
    DeleteEffect(reinterpret_cast<CEffectEx*>(parameter));
    parameter = 0;
}

// Calls the routine for the image parameters among count values.
void EnumImageValues(const ApplicationRecord* app, int32_t effectIndex, uint8_t* values, uint32_t count,
                     EffectMediaRoutine routine, uintptr_t word1, uintptr_t word2) {
    for (uint32_t i = 0; i < count; ++i) {
        if (EffectParameterKind(app, effectIndex, i) != kImageParameter) continue;
        // The routine works on a local copy and may change it. The result is written back into the
        // frame's block, so later readers of the block see the new value.
        uint32_t value = LoadLE32(values + 4 * i);
        routine(&value, word1, word2);
        StoreLE32(values + 4 * i, value);
    }
}

} // namespace

// Bit 0x10 is the one under which MainWindowText names a D3D mode. FreeSurfacesOf asks this to
// decide whether layer 0's sprites are to be handled too.
bool DisplayModuleInUse() { return (ScreenModeWord() & 0x10) != 0; }

void ScreenSize(int32_t* width, int32_t* height) {
    *width = plat::GetSystemMetric(plat::Metric::ScreenWidth);
    *height = plat::GetSystemMetric(plat::Metric::ScreenHeight);
}

ApplicationRecord* TopApplication(ApplicationRecord* app) {
    while (app && app->parent) app = app->parent;
    // The application itself when it has no parent, and null for null.
    return app;
}

LogicalPalette FramePalette(const FrameRecord* frame) {
    LogicalPalette logical;
    logical.count = kPaletteEntries;
    // Without a stored palette the entries stay as LogicalPalette constructs them, yet the count
    // is still 256.
    for (uint32_t i = 0; frame->palette && i < kPaletteEntries; ++i) {
        const uint8_t* e = frame->palette + 4 + 4 * i;
        logical.entries[i] = {e[0], e[1], e[2], e[3]};
    }
    return logical;
}

void ComputeVisibleSize(ApplicationRecord* app, FrameRecord* frame) {
    int32_t width = 0;
    int32_t height = 0;
    // The condition does the work: the service fills in both sizes, so the branch is empty. If the
    // service is absent or declines, the other cases apply. In the last one a frame 1000 wide in a
    // 640 window shows 640, and a frame 320 wide shows 320.
    if (app->parent && (app->creationFlags & kCreationDocked) && Objects().GetSubApplicationSize &&
        Objects().GetSubApplicationSize(app, &width, &height)) {
    } else if (frame->flags & kFrameFitScreen) {
        ScreenSize(&width, &height);
    } else {
        width = std::min<int32_t>(frame->width, app->header.windowWidth);
        height = std::min<int32_t>(frame->height, app->header.windowHeight);
    }
    frame->visibleWidth = width;
    frame->visibleHeight = height;
}

FrameRecord* ReadFrame() {
    ApplicationRecord* app = CurrentApplication();
    if (!app || app->file < 0) return nullptr;
    // No chunk size bounds the frame here, so its list may run to the end of the file.
    return ReadFrameTo(app, File_Tell(app->file) + BytesLeftInFile(app->file));
}

FrameRecord* LoadFrame(int32_t index) {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return nullptr;
    PrepareDefinitionUse(app);
    // A frame the application data did not record (no frames at all included)
    // ends the application without a word.
    if (index < 0 || static_cast<uint32_t>(index) >= app->header.frameCount || !app->frameOffsets ||
        app->frameOffsets[index] < kChunkHeaderSize)
        return nullptr;
    // The offset points at the chunk's body, past its header. The test above turned away offsets
    // smaller than a header, so bodyAt - 4 cannot drop below 0.
    const uint32_t bodyAt = app->frameOffsets[index];
    // The frame's chunk list ends with its chunk, whose size stands before it.
    uint8_t size[4];
    if (File_Seek(app->file, static_cast<int32_t>(bodyAt - 4)) != bodyAt - 4 || File_Read(app->file, size, 4) != 0) {
        ShowError(kErrorFile);
        return nullptr;
    }
    FrameRecord* previous = app->currentFrame;
    // Reading the four size bytes has left the file at bodyAt, so no further seek is needed. The
    // sum is capped: a body at 256 with a size of 0xFFFFFFFF ends at 0xFFFFFFFF instead of
    // wrapping to 255.
    FrameRecord* frame = ReadFrameTo(app, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{bodyAt} + LoadLE32(size), UINT32_MAX)));
    if (!frame) return nullptr;
    // A refused frame ends in null without a message, unlike the errors below.
    if (frame->flags & kFrameRefused) {
        FreeFrame(frame);
        MakeCurrent(app, previous);
        return nullptr;
    }
    // Added after the chunks are read, so the size steps of ReadFrameHeader and ReadVirtualRect
    // have gone by the stored flags alone.
    if (index == 0 && !app->parent && (app->header.flags2 & kAppFlags2Mdi)) frame->flags |= kFrameNoSurface | kFrameFitScreen;
    if (frame->palette) UseFramePalette(app, frame);
    // The media are counted only once the definitions have loaded. An error at either step frees
    // the whole frame.
    int error = LoadFrameDefinitions(app);
    if (error == 0) error = CountFrameMedia(app);
    if (error == 0) return frame;
    ShowError(error);
    FreeFrame(frame);
    MakeCurrent(app, previous);
    return nullptr;
}

void FreeLayerBackgroundSurfaces(LayerRecord* layer) {
    if (!layer) return;
    // The list holds only pointers to the surfaces, so they are freed one by one before the list
    // itself goes.
    int32_t cursor = layer->savedBackgrounds.first;
    while (cursor) FreeSurfaceHandle(reinterpret_cast<cSurfaceHandle*>(HandleList_Next(&layer->savedBackgrounds, &cursor)));
    HandleList_Free(&layer->savedBackgrounds);
    // Leaves an empty, usable list: the layer can save backgrounds again, and FreeLayers can free
    // the list once more.
    HandleList_Init(&layer->savedBackgrounds);
    FreeLayerZones(layer);
    FreeBackdropGrid(layer);
}

void FreeBackdropGrid(LayerRecord* layer) {
    if (!layer || !layer->grid) return;
    BackdropGrid* g = layer->grid;
    // The cells own their item arrays, so these go before the cell array. A grid without cells
    // skips the loop.
    for (int32_t i = 0; g->cells && i < g->columns * g->rows; ++i) std::free(g->cells[i].items);
    std::free(g->cells);
    std::free(g->objects);
    std::free(g);
    layer->grid = nullptr;
}

void FreeLayerZones(LayerRecord* layer) {
    if (!layer || !layer->zones) return;
    std::free(layer->zones->zones);
    std::free(layer->zones);
    layer->zones = nullptr;
}

namespace {

// FreeFrameSurfaces; after Window_DeleteAllSprites (spritesGone) the sprite
// handles are only forgotten: deleting a sprite twice would corrupt the pool.
void FreeSurfacesOf(FrameRecord* frame, int32_t freeNames, bool spritesGone) {
    ApplicationRecord* app = CurrentApplication();
    if (!frame) return;
    // A null window means that sprite pointers are cleared without a deletion.
    WindowContext* window = app && !spritesGone ? app->frameWindowRecord : nullptr;
    for (int32_t l = 0; l < frame->layerCount; ++l) {
        LayerRecord& layer = frame->layers[l];
        // Layer 0's sprites and collision zones are handled only while the display module is in
        // use; the layers above it are handled in either case.
        if (DisplayModuleInUse() || l > 0) {
            for (int32_t i = 0; i < frame->itemCount; ++i) {
                FrameItem& item = frame->items[i];
                if (item.layer != l) continue;
                for (Sprite*& sprite : item.sprites) {
                    if (sprite && window) Sprite_Delete(window, sprite);
                    sprite = nullptr;
                }
            }
            for (int32_t e = 0; e < layer.backdropEntryCount; ++e) {
                BackdropEntry& entry = layer.backdropEntries[e];
                for (Sprite*& sprite : entry.sprites) {
                    if (sprite && window) Sprite_Delete(window, sprite);
                    sprite = nullptr;
                }
                if (entry.collisionZone && Objects().RemoveCollisionZone) Objects().RemoveCollisionZone(entry.collisionZone);
                entry.collisionZone = nullptr;
            }
        }
        // Every layer's entries own their effect objects, layer 0's too.
        for (int32_t e = 0; e < layer.backdropEntryCount; ++e) {
            BackdropEntry& entry = layer.backdropEntries[e];
            // Must come before the entries are released below, as the entry holds the only pointer
            // used to delete the object.
            if ((entry.inkEffect & kInkEffectMask) == kInkEffectObject) DeleteEffectObject(entry.inkParameter);
        }
        // Changes made while the frame ran are undone, so a layer that is kept starts again from
        // its stored values.
        layer.values = layer.storedValues;
        layer.xOffset = layer.yOffset = layer.pendingDx = layer.pendingDy = 0;
        // With 0 the layers keep their names and effect objects, and the frame can be shown again.
        // FreeFrame passes 1 because the layers themselves go next.
        if (freeNames) {
            Release(layer.name);
            if ((layer.inkEffect & kInkEffectMask) == kInkEffectObject) DeleteEffectObject(layer.inkParameter);
        }
        Release(layer.backdropEntries);
        layer.backdropEntryCount = 0;
        // The array holds separately allocated blocks, which are freed before it.
        for (int32_t d = 0; d < layer.backdropDataCount; ++d) std::free(layer.backdropData[d]);
        Release(layer.backdropData);
        layer.backdropDataCount = layer.backdropDataCapacity = 0;
        FreeLayerBackgroundSurfaces(&layer);
    }
    if (app) {
        ReleaseBackdropDefinitionEffects(app);
        FreeBankUseTables(app);
    }
}

} // namespace

// The window still holds its sprites here, so they are deleted one at a time.
void FreeFrameSurfaces(FrameRecord* frame, int32_t freeNames) { FreeSurfacesOf(frame, freeNames, false); }

void FreeFrame(FrameRecord* frame) {
    ApplicationRecord* app = CurrentApplication();
    if (!frame || !app) return;
    FrameRecord* previous = app->currentFrame;
    // Freed as the current frame, because FreeSurfacesOf and others find their application through
    // CurrentApplication.
    MakeCurrent(app, frame);
    // The frame's run header is gone already: the frame's end and a failed
    // start release it (ReleaseRunHeader) before the frame is freed.
    FreeEventTables(frame);
    FreeEventProgram(frame);
    if (Events().FreeFrameObjectList) Events().FreeFrameObjectList(frame);
    Release(frame->fadeIn);
    Release(frame->fadeOut);
    // A fade still running when its frame goes (the run ended in the middle
    // of it) goes with it.
    if (frame->transition) {
        frame->transition->End();
        frame->transition->Delete();
        frame->transition = nullptr;
    }
    FreeSurfaceHandle(frame->fadeOldImage);
    FreeSurfaceHandle(frame->fadeNewImage);
    frame->fadeOldImage = frame->fadeNewImage = nullptr;
    // Comes before FreeSurfacesOf, whose last argument tells it that the sprites are already gone.
    if (app->frameWindowRecord) Window_DeleteAllSprites(app->frameWindowRecord);
    Release(frame->name);
    Release(frame->palette);
    // Walks the items and layers, so both must still be there; they are released just after.
    FreeSurfacesOf(frame, 1, true);
    Release(frame->items);
    Release(frame->itemMap);
    frame->itemCount = 0;
    FreeLayers(frame);
    Release(frame->layerEffects);
    DeleteEffect(frame->effect);
    frame->effect = nullptr;
    Release(frame->frameEffect);
    Release(frame->paletteRemap);
    Palette_Release(frame->sharedPalette);
    frame->sharedPalette = nullptr;
    Release(frame->frameString);
    Release(frame->recordingName);
    // The last image stays with the application for the next frame's start.
    if (frame->intermediateSurface) {
        // The application keeps one such surface, so the one it holds is freed before the frame's
        // takes its place.
        FreeSurfaceHandle(app->effectsSurface);
        app->effectsSurface = frame->intermediateSurface;
        frame->intermediateSurface = nullptr;
    }
    HandleList_Free(&frame->subApplications);
    // A frame that was current leaves the application with none; if another was current, it is put
    // back.
    MakeCurrent(app, previous == frame ? nullptr : previous);
    std::free(frame);
}

void CreateLayerEffects() {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame) return;
    const uint8_t* block = frame->layerEffects;
    for (int32_t l = 0; l < frame->layerCount && block; ++l) {
        if (uint64_t{kLayerEffectEntrySize} * (l + 1) > frame->layerEffectsSize) break;
        const uint8_t* entry = block + kLayerEffectEntrySize * l;
        LayerRecord& layer = frame->layers[l];
        // On a repeated call the old object must be deleted now, before the stored number
        // overwrites its pointer.
        if ((layer.inkEffect & kInkEffectMask) == kInkEffectObject) DeleteEffectObject(layer.inkParameter);
        layer.inkEffect = LoadLE32(entry);
        // For effect 13 this number is a colour handed to SetRGBA, and the object's pointer then
        // replaces it. For other effects the number stays as the parameter.
        layer.inkParameter = LoadLE32(entry + 4);
        if ((layer.inkEffect & kInkEffectMask) != kInkEffectObject) continue;
        const int32_t index = static_cast<int32_t>(LoadLE32(entry + 8));
        CEffectEx* effect = CreateEffectObject(app, index);
        if (!effect) {
            // The ink effect is still 13, so the colour must not remain where a pointer is
            // expected.
            layer.inkParameter = 0;
            continue;
        }
        effect->SetRGBA(static_cast<uint32_t>(layer.inkParameter));
        const uint32_t count = LoadLE32(entry + 12);
        if (count) {
            const uint8_t* values = block + LoadLE32(entry + 16);
            // The stored values are little-endian bytes, so they are turned into native words
            // first. The copy is freed right after the call. If it cannot be allocated, the effect
            // stays in use without the stored values.
            uint32_t* copy = static_cast<uint32_t*>(AllocRetry(4ull * count));
            if (copy) {
                for (uint32_t i = 0; i < count; ++i) copy[i] = LoadLE32(values + 4 * i);
                SetEffectParameters(app, effect, index, copy, count);
                std::free(copy);
            }
        }
        layer.inkParameter = reinterpret_cast<uintptr_t>(effect);
    }
    WindowContext* window = app->frameWindowRecord;
    if (!window || !Window_AllocEffectParams(window, frame->layerCount)) return;
    // Every layer is passed on, even when the frame has no effect block. The layer still owns its
    // effect object, which FreeSurfacesOf or a repeated call deletes.
    for (int32_t l = 0; l < frame->layerCount; ++l) {
        const LayerRecord& layer = frame->layers[l];
        Window_SetLayerEffect(window, l, layer.inkEffect, layer.inkParameter, layer.values.flags & kLayerFlagToSprites);
    }
}

void EnumFrameEffectMedia(EffectMediaRoutine routine, uintptr_t word1, uintptr_t word2) {
    ApplicationRecord* app = CurrentApplication();
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !routine) return;
    // The blocks were checked when the frame was read.
    if (uint8_t* block = frame->frameEffect)
        EnumImageValues(app, static_cast<int32_t>(LoadLE32(block + 8)), block + kFrameEffectHeadSize,
                        LoadLE32(block + 12), routine, word1, word2);
    if (uint8_t* block = frame->layerEffects) {
        for (int32_t l = 0; l < frame->layerCount; ++l) {
            uint8_t* entry = block + kLayerEffectEntrySize * l;
            // The count is tested before the offset is used, since CheckFrame leaves the offset of
            // an empty list unchecked.
            const uint32_t count = LoadLE32(entry + 12);
            if (count)
                EnumImageValues(app, static_cast<int32_t>(LoadLE32(entry + 8)), block + LoadLE32(entry + 16), count,
                                routine, word1, word2);
        }
    }
}

std::u16string WindowTitle(const ApplicationRecord* app) {
    const FrameRecord* frame = app ? app->currentFrame : nullptr;
    // The frame's name needs its flag and at least one character. "Demo" and "Intro" give "Demo -
    // Intro", the frame name alone gives " - Intro", and with neither the title is "Untitled".
    const bool frameName = frame && (frame->flags & kFrameShowName) && frame->name && frame->name[0];
    const bool appName = app && app->name && app->name[0];
    if (frameName && appName) return std::u16string(app->name) + u" - " + frame->name;
    if (frameName) return std::u16string(u" - ") + frame->name;
    if (appName) return app->name;
    return u"Untitled";
}

std::u16string MainWindowText(const char16_t* text) {
    std::u16string out = text ? text : u"";
    // Without the debug switch the text is returned whole, with no cut.
    if (!Switches().debugTitle) return out;
    // Cut to 511 units here and again after the additions. A text that already fills the limit
    // therefore loses everything appended to it.
    out.resize(std::min<size_t>(out.size(), kMaxTitle - 1));
    const uint16_t word = ScreenModeWord();
    // Bit 0x10 goes before the colour mode: when it is set, the low four bits are not looked at.
    if (word & 0x10) {
        out += (word & 0x80) ? u" - D3D8 Mode" : u" - D3D9 Mode";
    } else {
        switch (word & 0xF) {
        case 3: out += u" - 256 colors"; break;
        case 4: out += u" - 16M colors (24 bit)"; break;
        case 6: out += u" - 32768 colors"; break;
        case 7: out += u" - 65536 colors"; break;
        case 8: out += u" - 16M colors (32 bit)"; break;
        default: break;
        }
    }
    // Only the low 16 bits count: a version of 0x0003012C gives "Build #300". The text is plain
    // ASCII, so its characters can be appended to the UTF-16 string one for one.
    const std::string build = " - DLL Build #" + std::to_string(GetLibraryVersion() & 0xFFFF);
    out.append(build.begin(), build.end());
    out.resize(std::min<size_t>(out.size(), kMaxTitle - 1));
    return out;
}

void SetMainWindowText(const char16_t* text) {
    WindowContext* main = MainWindowRecord();
    if (!main || !main->window) return;
    // Building the string can throw when memory runs out. The exception stops here, and the window
    // keeps its old title.
    try {
        plat::SetWindowText(main->window, MainWindowText(text).c_str());
    } catch (...) {
    }
}

void SetWindowTitle() {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return;
    try {
        // The main window's title belongs to the top application. A sub-application names its own
        // frame window with the frame's name alone, whether or not kFrameShowName is set.
        if (!app->parent) {
            SetMainWindowText(WindowTitle(app).c_str());
        } else if (app->currentFrame && app->currentFrame->name && app->frameWindow) {
            plat::SetWindowText(app->frameWindow, app->currentFrame->name);
        }
    } catch (...) {
    }
}

} // namespace quillrun
