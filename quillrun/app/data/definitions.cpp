/*
 * Reads the list of object definitions, loads and unloads the data of each one, and ties the
 * images and fonts they name to the loaded banks. The list pass keeps just the place of each data
 * chunk; LoadObjectDefinition later reads that chunk, checks every offset group it will use,
 * converts it and hands it to extension and movement modules. For a frame, PrepareDefinitionUse,
 * MarkFrameDefinitions and LoadFrameDefinitions run in this order and talk through loadFlags.
 * Media follow in two passes, counting and then remapping, with the same walk over the data in
 * both.
 */
#include "quillrun/app/data/definitions.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillrun/app/base/counter_data.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/movement_data.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/effects.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/paths.h"

namespace quillrun {

namespace {

// Marks a handle without a definition in definitionMap; it equals two bytes of 0xFF, so the map
// can be filled with memset.
constexpr uint16_t kNoIndex = 0xFFFF;
constexpr uint32_t kHeaderSize = 16;
constexpr int32_t kDirections = 32;
constexpr uint16_t kInkEffectObject = 13;
constexpr uint32_t kQuickBackdropSize = 38;
constexpr uint32_t kImageBackdropSize = 18;

// An empty key counts as none. Plain and compressed bodies can still be read then, while an
// enciphered one ends with kErrorSilent.
const ChunkKeyBuffer* KeyOf(const ApplicationRecord* app) {
    return app->chunkKey && app->chunkKey->length ? app->chunkKey : nullptr;
}

// The seek has succeeded when File_Seek answers the very position that was asked for.
bool Seek(int file, uint32_t at) { return File_Seek(file, static_cast<int32_t>(at)) == at; }

// The effect parameter block {u32 index, u32 count, count u32 values}: true
// when its values lie inside it.
bool ParametersFit(const uint8_t* block, uint32_t size) {
    // The count is compared with a quotient, since count * 4 could overflow. A block of 20 bytes
    // has room for (20 - 8) / 4 = 3 values; bytes left over at the end are allowed.
    return block && size >= 8 && LoadLE32(block + 4) <= (size - 8) / 4;
}

// Walks the bank references of definition data, giving each to the routine
// (none: only checks). Every read is checked against the data; `ok` turns
// false at the first one outside it.
struct MediaWalk {
    uint8_t* data;
    uint32_t size;
    BankItemRoutine routine;
    const uint32_t* counts;
    uint32_t* const* tables;
    // Once false it stays false, so a walk can run several reads and test it afterwards.
    bool ok = true;

    // Positions are sums of 16-bit and 32-bit offsets held in 64 bits, so at + n cannot wrap and
    // pass the test by accident.
    bool Fits(uint64_t at, uint64_t n) {
        if (at + n <= size) return true;
        ok = false;
        return false;
    }
    // A read outside the data yields 0, which the walks mostly take as an absent part. The caller
    // must look at ok to tell the two apart.
    uint16_t Word(uint64_t at) { return Fits(at, 2) ? LoadLE16(data + at) : 0; }
    uint32_t Long(uint64_t at) { return Fits(at, 4) ? LoadLE32(data + at) : 0; }
    // The range is tested even without a routine, which is what makes the checking walk work. The
    // routine gets a copy of the 16-bit handle and may change it; the result is written back in
    // little-endian order, whatever the alignment of the data.
    void Item(uint64_t at, intptr_t type) {
        if (!Fits(at, 2) || !routine) return;
        uint16_t slot = LoadLE16(data + at);
        routine(&slot, type, counts, tables);
        StoreLE16(data + at, slot);
    }

    // Follows three levels of offsets, each relative to the level above it. With the block at 100,
    // an animation offset of 36 leads to 136; a direction offset of 64 found there leads to 200,
    // with its frame count at 206 and its image handles from 208. Offsets of 0 or below mean that
    // the animation or direction is not there.
    void Animations() {
        const uint32_t block = Word(kDefAnimationsOffset);
        if (block == 0) return;
        const uint16_t animations = Word(block + 2);
        for (uint32_t a = 0; ok && a < animations; ++a) {
            const int16_t offset = static_cast<int16_t>(Word(block + 4 + 2ull * a));
            if (offset <= 0) continue;
            const uint64_t animation = uint64_t{block} + offset;
            for (int32_t d = 0; ok && d < kDirections; ++d) {
                const int16_t at = static_cast<int16_t>(Word(animation + 2ull * d));
                if (at <= 0) continue;
                const uint64_t direction = animation + at;
                const int16_t frames = static_cast<int16_t>(Word(direction + 6));
                // A negative count would otherwise look like an empty direction, as the loop below
                // would simply not run.
                if (frames < 0) ok = false;
                // The whole run of handles is tested before the first one is passed on, so a
                // direction cut short changes nothing.
                if (!Fits(direction + 8, 2ull * (frames < 0 ? 0 : frames))) return;
                for (int32_t f = 0; f < frames; ++f) Item(direction + 8 + 2ull * f, kBankImages);
            }
        }
    }

    // Text (1 string) and question (2) objects: the fonts that begin their strings.
    void Strings(uint32_t fonts) {
        const uint32_t typeData = Word(kDefTypeDataOffset);
        const uint32_t count = Long(uint64_t{typeData} + 12);
        // The test of ok comes first: it proves that typeData + 16 lies within the data, without
        // which size - typeData could wrap.
        if (!ok || count > (size - typeData) / 4) {
            ok = false;
            return;
        }
        for (uint32_t i = 0; ok && i < count; ++i) {
            const uint64_t string = uint64_t{typeData} + Long(uint64_t{typeData} + 16 + 4ull * i);
            if (!Fits(string, 8)) return;
            // Strings beyond the first `fonts` are still checked for their 8 leading bytes, but
            // their first word is not treated as a font handle. A question with 5 strings thus
            // gives two fonts.
            if (i < fonts) Item(string, kBankFonts);
        }
    }

    void CounterDisplay() {
        // With a type data offset of 0 the next read falls on the word at 14 of the data, which
        // ReorderCommonPart has set to 0, so no reference is walked.
        const uint32_t typeData = Word(kDefTypeDataOffset);
        const uint16_t display = Word(uint64_t{typeData} + 14);
        // Kinds 1 and 4 list images, with the count at +20 and the handles from +22: 10 images
        // take the bytes up to +42. Kind 5 has a single font at +18, and other kinds refer to
        // nothing in the banks.
        if (display == 1 || display == 4) {
            const uint16_t n = Word(uint64_t{typeData} + 20);
            if (!Fits(uint64_t{typeData} + 22, 2ull * n)) return;
            for (uint32_t i = 0; i < n; ++i) Item(uint64_t{typeData} + 22 + 2ull * i, kBankImages);
        } else if (display == 5) {
            Item(uint64_t{typeData} + 18, kBankFonts);
        }
    }
};

// Chooses the layout by object type. The same function serves the checks during loading and the
// real passes of EnumDefinitionMedia, so whatever a pass touches was checked before. Types not
// named here, extensions among them, are taken to have an animations block, and a block offset of
// 0 ends that walk at once.
void WalkMedia(MediaWalk& w, uint16_t type) {
    switch (type) {
    case kObjectQuickBackdrop:
        // The word at 26 is an image handle just when the fill word at 24 is 3; with another value
        // it must not be counted or remapped.
        if (w.Word(24) == 3) w.Item(26, kBankImages);
        break;
    case kObjectBackdrop: w.Item(16, kBankImages); break;
    case kObjectText: w.Strings(1); break;
    case kObjectQuestion: w.Strings(2); break;
    case kObjectScore:
    case kObjectLives:
    case kObjectCounter: w.CounterDisplay(); break;
    default: w.Animations(); break;
    }
}

// True when a terminated string (UTF-16 units or 8-bit bytes) begins at
// `at` and ends inside the data.
bool TerminatedInside(const uint8_t* data, uint32_t size, uint64_t at, bool utf16) {
    // Without this test size - at would wrap below and the search would run past the data.
    if (at >= size) return false;
    if (!utf16) return std::memchr(data + at, 0, size - at) != nullptr;
    // Stepping by whole units from `at` matters: in the bytes 41 00 00 42 two zeros stand side by
    // side, but the units are 0x0041 and 0x4200 and neither ends the string.
    for (uint64_t c = at; c + 1 < size; c += 2)
        if (LoadLE16(data + c) == 0) return true;
    return false;
}

// Text and question data in UTF-16: every paragraph {u16 font, u16 flags,
// u32 colour, text} lies inside the data with its text's terminator.
// A formatted text's block (at the u16 of +12) holds its RTF text whole: the
// length at +28 and the text from +32 end inside the data.
bool FormattedTextFits(const uint8_t* data, uint32_t size) {
    constexpr uint32_t kLengthAt = 28, kTextAt = 32;
    if (size < kDefTypeDataOffset + 2) return false;
    const uint32_t at = LoadLE16(data + kDefTypeDataOffset);
    if (!at || uint64_t{at} + kTextAt > size) return false;
    // With the block at 100 and a length of 50 the data must have at least 182 bytes. The sum is
    // formed in 64 bits, so a huge length is refused and does not wrap.
    return uint64_t{at} + kTextAt + LoadLE32(data + at + kLengthAt) <= size;
}

// Runs after the media check, which has already proved that the word at kDefTypeDataOffset can be
// read. The media check covers the 8 leading bytes of each string; this one adds that the text
// behind them ends.
bool TextParagraphsFit(const uint8_t* data, uint32_t size) {
    const uint32_t typeData = LoadLE16(data + kDefTypeDataOffset);
    if (uint64_t{typeData} + 16 > size) return false;
    const uint32_t count = LoadLE32(data + typeData + 12);
    // The 16 bytes ahead of the offset table are taken off first. Type data of 36 bytes has room
    // for (36 - 16) / 4 = 5 offsets.
    if (count > (size - typeData - 16) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{typeData} + LoadLE32(data + typeData + 16 + 4 * i);
        if (at + 8 > size || !TerminatedInside(data, size, at + 8, true)) return false;
    }
    return true;
}

// Score, lives and counter data: a counter's limits (offset 0: none), and
// the display data's fields that its kind reads, lie inside the data.
bool CounterDataFits(uint16_t type, const uint8_t* data, uint32_t size) {
    // The limits matter for counters alone; for score and lives the word is ignored, whatever it
    // holds.
    const uint64_t limits = LoadLE16(data + kDefCounterLimitsOffset);
    if (type == kObjectCounter && limits && limits + kCounterLimitsSize > size) return false;
    const uint64_t display = LoadLE16(data + kDefTypeDataOffset);
    if (display == 0) return true;
    if (display + kCounterDisplayHead > size) return false;
    const uint16_t kind = LoadLE16(data + display + kCounterDisplayKind);
    // Display data may end before the count field, as some kinds need no count. It then counts as
    // 0, and CounterDisplayBytes decides whether the kind can do with what is there.
    const uint16_t count = display + kCounterDisplayCount + 2 <= size ? LoadLE16(data + display + kCounterDisplayCount) : 0;
    return display + CounterDisplayBytes(kind, count) <= size;
}

// One entry of the movements block {u32 name offset, u32 identifier, u32
// movement data offset, u32 size}; offsets from the block's start.
struct MovementEntry {
    // The two positions here count from the start of the data, with the block's own offset already
    // added, so they can index the data directly.
    uint64_t name;
    uint32_t identifier;
    uint64_t at;
    uint32_t size;
};
MovementEntry MovementEntryAt(const uint8_t* data, uint32_t movements, uint32_t index) {
    // Entries of 16 bytes follow the 4-byte count: with the block at 400, entry 2 begins at 400 +
    // 4 + 32 = 436. The caller must have checked the count and the table, since nothing is tested
    // here.
    const uint8_t* entry = data + movements + 4 + 16 * index;
    return {uint64_t{movements} + LoadLE32(entry), LoadLE32(entry + 4), uint64_t{movements} + LoadLE32(entry + 8),
            LoadLE32(entry + 12)};
}

// The checks of loaded data of types 2 and above beyond the media: the
// movements block (a module movement with its name and its private data),
// the edit data and the transitions lie inside the data.
bool CommonPartFits(const uint8_t* data, uint32_t size, bool utf16) {
    // Later code reads this data without further tests: BindModuleMovements, EditDataOf and
    // UpdateEditData all rest on what is proved here. It is run again after a module has changed
    // the edit data.
    if (size < kDefCommonSize) return false;
    const uint32_t movements = LoadLE16(data + kDefMovementsOffset);
    if (movements) {
        if (uint64_t{movements} + 4 > size) return false;
        const uint32_t count = LoadLE32(data + movements);
        if (count > (size - movements - 4) / 16) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const MovementEntry e = MovementEntryAt(data, movements, i);
            // The movement type is read from the word at +2 just below, so an entry needs at least
            // 4 bytes, and its end must be inside the data before that read.
            if (e.name >= size || e.at + e.size > size || e.size < 4) return false;
            if (e.size < BuiltinMovementDataSize(LoadLE16(data + e.at + 2))) return false;
            if (LoadLE16(data + e.at + 2) == kMovementTypePath && !PathDataFits(data + e.at, e.size, utf16)) return false;
            if (LoadLE16(data + e.at + 2) != kMovementTypeModule) continue;
            // BindModuleMovements subtracts kMovementPrivateData from the size and reads the name
            // up to its terminator; both would go wrong without these two tests.
            if (e.size < kMovementPrivateData || !TerminatedInside(data, size, e.name, utf16)) return false;
        }
    }
    const uint32_t typeData = LoadLE16(data + kDefTypeDataOffset);
    // An offset equal to the size passes here and stands for empty type data. The checks for the
    // single object types look at what they need from it.
    if (typeData > size) return false;
    const uint32_t edit = LoadLE16(data + kDefEditDataOffset);
    // Edit data begins with its own size. UpdateEditData copies what lies behind it with size -
    // edit - oldSize, which this test keeps from wrapping.
    if (edit && (uint64_t{edit} + 4 > size || LoadLE32(data + edit) > size - edit)) return false;
    for (uint32_t field : {kDefAppearing, kDefDisappearing})
        if (LoadLE32(data + field) >= size) return false;
    return true;
}

// The stored order of the common part: the words at 4 and 6 exchanged, the
// word of 10 kept at 14, the words at 12 and 36 exchanged.
void ReorderCommonPart(uint8_t* data) {
    // Must run once for each read of a chunk and before any offset is used: the checks and the
    // walks expect the loaded order, and a second run would undo the exchanges. Both words of a
    // pair are read before either is stored.
    const uint16_t w4 = LoadLE16(data + 4), w6 = LoadLE16(data + 6);
    StoreLE16(data + 4, w6);
    StoreLE16(data + 6, w4);
    StoreLE16(data + 10, LoadLE16(data + 14));
    StoreLE16(data + 14, 0);
    const uint16_t w12 = LoadLE16(data + 12), w36 = LoadLE16(data + 36);
    StoreLE16(data + 12, w36);
    StoreLE16(data + 36, w12);
}

// Releases a table of movement modules' definition objects and frees it.
void ReleaseMovementObjects(MovementDefinitionObject** objects, uint32_t count) {
    // Slots are null where a module or its object was missing, so each one is tested. A null table
    // is accepted with any count.
    for (uint32_t i = 0; objects && i < count; ++i)
        if (objects[i]) objects[i]->Release();
    std::free(objects);
}
// Clearing the pointer and the count lets unloading and freeing call this one after the other: the
// second call finds no table.
void ReleaseMovementObjects(ObjectDefinition* d) {
    ReleaseMovementObjects(d->movementObjects, d->movementCount);
    d->movementObjects = nullptr;
    d->movementCount = 0;
}

void FreeDefinition(ApplicationRecord* app, ObjectDefinition* d) {
    if (!d) return;
    // Unloading comes first because the module must see its edit data before the memory goes. It
    // leaves data null, so the free below has nothing left to do then; it matters for data whose
    // loaded flag was taken away.
    if (d->loadFlags & kDefinitionLoaded) UnloadObjectDefinition(app, d);
    std::free(d->data);
    std::free(d->name);
    DeleteEffect(d->effect);
    std::free(d->effectParameters);
    ReleaseMovementObjects(d);
    std::free(d);
}

// Expects the file at bodyAt, the start of the list. Errors return at once with whatever has been
// attached to the application so far, and ReadObjectDefinitions frees it.
int ReadDefinitionList(ApplicationRecord* app, uint32_t bodyAt, uint32_t size) {
    const int file = app->file;
    uint8_t word[4];
    if (size < 4 || File_Read(file, word, 4) != 0) return kErrorFile;
    // Each definition needs 8 + 16 = 24 bytes, so a list of 100 bytes can hold at most (100 - 4) /
    // 24 = 4. A larger count is refused before the table is allocated.
    const uint32_t count = LoadLE32(word);
    // Every definition takes at least its header chunk.
    if (count > (size - 4) / (kChunkHeaderSize + kHeaderSize)) return kErrorFile;
    // An empty list still gets one slot, so a null table can mean that memory ran out.
    app->definitions = static_cast<ObjectDefinition**>(CallocRetry(count ? count : 1, sizeof(ObjectDefinition*)));
    if (!app->definitions) return kErrorNoMemory;
    const uint32_t end = bodyAt + size;
    int32_t index = -1;
    uint32_t highest = 0;
    for (;;) {
        const uint32_t at = File_Tell(file);
        // The comparison comes before the subtraction, which would wrap if the position had passed
        // the end. The list must close with kChunkEnd; running out of bytes first is an error.
        if (at > end || end - at < kChunkHeaderSize) return kErrorFile;
        ChunkHeader h;
        if (int code = ReadChunkHeader(file, &h)) return code;
        if (h.id == kChunkEnd) break;
        if (h.size > end - at - kChunkHeaderSize) return kErrorFile;
        if (h.id == 0x4444) {
            // More headers than the count announced would write past the table. Fewer are caught
            // after the loop.
            if (++index >= static_cast<int32_t>(count)) return kErrorFile;
            auto* d = static_cast<ObjectDefinition*>(CallocRetry(1, sizeof(ObjectDefinition)));
            if (!d) return kErrorNoMemory;
            // The definition is attached and counted before its body is read, so that a failure in
            // the next lines still leaves it where FreeObjectDefinitions finds it.
            app->definitions[index] = d;
            app->definitionCount = index + 1;
            uint8_t header[kHeaderSize];
            uint32_t got = 0;
            if (int code = ReadChunkInto(file, h, header, sizeof header, nullptr, KeyOf(app), &got)) return code;
            // The buffer size already refuses a longer body; this refuses a shorter one, whose
            // missing fields would be read from uninitialised bytes.
            if (got < kHeaderSize) return kErrorFile;
            d->handle = LoadLE16(header);
            d->type = LoadLE16(header + 2);
            d->flags = LoadLE16(header + 4);
            d->reserved = LoadLE16(header + 6);
            d->inkEffect = LoadLE32(header + 8);
            d->inkParameter = LoadLE32(header + 12);
            if (d->handle > highest) highest = d->handle;
        } else if (h.id == 0x4445 || h.id == 0x4446 || h.id == 0x4448) {
            // Sub-chunks belong to the header before them.
            if (index < 0) return kErrorFile;
            ObjectDefinition* d = app->definitions[index];
            if (h.id == 0x4446) {
                // The place of the chunk's header is kept, not that of its body, because
                // LoadObjectDefinition reads the header again. The data itself is skipped here, so
                // the list can be read without loading any object.
                d->dataChunkAt = at;
            } else {
                uint8_t* block = nullptr;
                uint32_t got = 0;
                if (int code = ReadChunkAlloc(file, h, &block, KeyOf(app), &got)) return code;
                if (h.id == 0x4445) {
                    // A second name for the same definition replaces the first, which would
                    // otherwise be lost without being freed.
                    std::free(d->name);
                    d->name = nullptr;
                    if (app->utf16) {
                        uint32_t n = 0;
                        while (n + 1 < got && (block[n] || block[n + 1])) n += 2;
                        // The scan stops at a zero unit or when no full unit is left. An empty
                        // block, or one with a single odd byte, also ends up here as unterminated.
                        if (n + 1 >= got) {
                            std::free(block);
                            return kErrorFile;
                        }
                        // UTF-16 names need no conversion, so the block itself becomes the name
                        // and passes to the definition, which releases it with std::free like a
                        // widened one.
                        d->name = reinterpret_cast<char16_t*>(block);
                    } else {
                        const void* nul = std::memchr(block, 0, got);
                        // Text without a terminator and a failed conversion both leave null here;
                        // nul tells them apart below, as damaged data or as lack of memory.
                        d->name = nul ? WidenText({reinterpret_cast<char*>(block), static_cast<size_t>(
                                                          static_cast<const uint8_t*>(nul) - block)},
                                                  app->codePage)
                                      : nullptr;
                        std::free(block);
                        if (!nul) return kErrorFile;
                        if (!d->name) return kErrorNoMemory;
                    }
                } else {
                    std::free(d->effectParameters);
                    // The block is handed over before it is checked, so on damaged parameters it
                    // is freed along with the definition.
                    d->effectParameters = block;
                    d->effectParametersSize = got;
                    if (!ParametersFit(block, got)) return kErrorFile;
                    PreserveEffectImageParams(app, block, got);
                }
            }
        }
        // Going on from the chunk's stated end makes the loop independent of how much was read,
        // and so skips the data chunks and ids that are not handled. The size was checked against
        // the list's end, so the sum stays within it.
        if (!Seek(file, at + kChunkHeaderSize + h.size)) return kErrorFile;
    }
    if (index + 1 != static_cast<int32_t>(count)) return kErrorFile;
    // Handles 3 and 0, in this order, give 4 map entries: 1, none, none, 0. An empty list has a
    // handle count of 0, though one entry is still allocated.
    app->definitionHandleCount = count ? static_cast<int32_t>(highest) + 1 : 0;
    app->definitionMap = static_cast<uint16_t*>(CallocRetry(highest + 1, sizeof(uint16_t)));
    if (!app->definitionMap) return kErrorNoMemory;
    std::memset(app->definitionMap, 0xFF, (highest + 1) * sizeof(uint16_t));
    // If two definitions carry the same handle, the later one in the list is the one found by
    // handle.
    for (uint32_t i = 0; i < count; ++i) app->definitionMap[app->definitions[i]->handle] = static_cast<uint16_t>(i);
    return 0;
}

// Without a current frame this answers false, so media are then not held back on the frame's
// account.
bool OnDemand(const ApplicationRecord* app) {
    return app->currentFrame && (app->currentFrame->flags & kFrameMediaOnDemand);
}

// Text and question objects in 8-bit data: the string records of the type
// data {u32 x3, u32 count, count u32 offsets from the type data} rebuilt with
// UTF-16 text, each keeping its two leading words. The rebuilt type data
// replaces the old one when that ends the data, else it is appended (the
// other offsets stay valid). 0, 8, or 9 (an unterminated string, or an
// appended type data beyond a 16-bit offset).
int WidenStringRecords(const ApplicationRecord* app, uint8_t** data, uint32_t* size) {
    const uint8_t* d = *data;
    const uint32_t typeData = LoadLE16(d + kDefTypeDataOffset);
    if (uint64_t{typeData} + 16 > *size) return kErrorFile;
    const uint32_t count = LoadLE32(d + typeData + 12);
    // Size of the fixed part and the offset table, in 64 bits because the count is not yet
    // checked. With 1 string it is 20 bytes.
    const uint64_t head = 16 + 4ull * count;
    if (typeData + head > *size) return kErrorFile;
    std::vector<uint8_t> rebuilt(d + typeData, d + typeData + head);
    uint64_t oldEnd = typeData + head;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{typeData} + LoadLE32(d + typeData + 16 + 4 * i);
        if (at + 8 > *size) return kErrorFile;
        const char* text = reinterpret_cast<const char*>(d + at + 8);
        const void* nul = std::memchr(text, 0, *size - at - 8);
        if (!nul) return kErrorFile;
        const size_t length = static_cast<const char*>(nul) - text;
        // Follows the furthest end of the strings, which need not be stored in the order of the
        // table. It decides below whether anything else lies behind the type data.
        oldEnd = std::max<uint64_t>(oldEnd, at + 8 + length + 1);
        char16_t* wide = WidenText(std::string_view(text, length), app->codePage);
        if (!wide) return kErrorNoMemory;
        // The vector's size at this moment is the offset of the record about to be added. A single
        // text "Hi" goes to offset 20 and takes 8 + 6 bytes, which makes 34 in all.
        StoreLE32(rebuilt.data() + 16 + 4 * i, static_cast<uint32_t>(rebuilt.size()));
        rebuilt.insert(rebuilt.end(), d + at, d + at + 8);
        for (const char16_t* c = wide;; ++c) {
            rebuilt.push_back(static_cast<uint8_t>(*c & 0xFF));
            rebuilt.push_back(static_cast<uint8_t>(*c >> 8));
            if (!*c) break;
        }
        std::free(wide);
    }
    // When the strings reach the end of the data, the old type data is cut off and rebuilt in its
    // place. Otherwise something may follow it, so all old bytes are kept and the new type data
    // goes behind them.
    const uint64_t keep = oldEnd == *size ? typeData : *size;
    // When the type data keeps its place its offset is known to fit 16 bits. Appended, it must
    // begin at 65,535 or lower.
    if (keep + rebuilt.size() > UINT32_MAX || (keep != typeData && keep > 0xFFFF)) return kErrorFile;
    auto* grown = static_cast<uint8_t*>(std::malloc(keep + rebuilt.size()));
    if (!grown) return kErrorNoMemory;
    std::memcpy(grown, d, keep);
    std::memcpy(grown + keep, rebuilt.data(), rebuilt.size());
    StoreLE16(grown + kDefTypeDataOffset, static_cast<uint16_t>(keep));
    // The old data is released after the last copy from it, so each failure above leaves the
    // caller's pointer and size as they were.
    std::free(*data);
    *data = grown;
    *size = static_cast<uint32_t>(keep + rebuilt.size());
    return 0;
}

// The module of an extension type, or null (not an extension, no module).
ExtensionModuleRecord* ModuleOf(const ApplicationRecord* app, uint16_t type, ExtensionTypeRecord** typeRecord) {
    if (type < kExtensionTypeBase || !app->extensionModules) return nullptr;
    // Modules and type records are parallel tables indexed from kExtensionTypeBase, so that type
    // itself has slot 0. The type record is handed out just when a module is returned.
    const int32_t slot = type - kExtensionTypeBase;
    if (slot >= app->extensionCount) return nullptr;
    ExtensionModuleRecord* module = &ExtensionModules(app)[slot];
    if (!module->instance) return nullptr;
    if (typeRecord) *typeRecord = &ExtensionTypes(app)[slot];
    return module;
}

// The edit data of loaded definition data, or null.
uint8_t* EditDataOf(uint8_t* data) {
    const uint16_t edit = data ? LoadLE16(data + kDefEditDataOffset) : 0;
    // An offset of 0 means no edit data; adding it would give the address of the common part.
    return edit ? data + edit : nullptr;
}

// The offsets of the common part (the 16-bit words given and the two
// transition words) that point at or past `from` move by `by` with what they
// point at; false when a 16-bit one would pass its range.
bool MoveOffsetsFrom(uint8_t* data, uint64_t from, uint32_t by, std::initializer_list<uint32_t> words) {
    // The caller must throw the data away when this is false, since the word that passed its range
    // has been stored truncated. With `from` 300 and `by` 40, an offset of 320 becomes 360, 120
    // stays, and 65,500 fails because 65,540 is above 65,535. A 0 for a missing part stays 0, as
    // both callers pass a `from` above it.
    bool fits = true;
    for (uint32_t field : words) {
        const uint32_t offset = LoadLE16(data + field);
        if (offset < from) continue;
        fits = fits && offset + by <= 0xFFFF;
        StoreLE16(data + field, static_cast<uint16_t>(offset + by));
    }
    // The transition offsets have 32 bits, so they are moved without the test for the 16-bit
    // range.
    for (uint32_t field : {kDefAppearing, kDefDisappearing})
        if (const uint32_t offset = LoadLE32(data + field); offset >= from) StoreLE32(data + field, offset + by);
    return fits;
}

// Lets the module bring older edit data up to date. Its block (made with
// malloc) begins with the new size; one under 4 bytes is ignored. A larger
// block grows the data: what followed the old edit data moves behind the new
// one, and the offsets that point there move with it (one that would pass
// its 16 bits refuses the data, 9). A smaller or equal one is copied over the
// old edit data. 0, 8 or 9.
int UpdateEditData(const ApplicationRecord* app, ExtensionModuleRecord* module, const ExtensionTypeRecord* type,
                   uint8_t** data, uint32_t* size) {
    const uint32_t edit = LoadLE16(*data + kDefEditDataOffset);
    if (!edit || !module->UpdateEditStructure) return 0;
    const uint32_t oldSize = LoadLE32(*data + edit);
    // The version is the word at +8, so it exists from 10 bytes on. Shorter edit data counts as
    // version 0.
    const uint16_t version = oldSize >= 10 ? LoadLE16(*data + edit + 8) : 0;
    // UTF-16 data that is already at the module's version is left alone. Data in 8 bits is passed
    // to the module whatever its version.
    if (app->utf16 && version >= type->runInfos.editDataVersion) return 0;
    auto* block = static_cast<uint8_t*>(module->UpdateEditStructure(&Services(), *data + edit));
    if (!block) return 0;
    const uint32_t newSize = LoadLE32(block);
    int result = 0;
    if (newSize < 4) {
        // A block without room for its own size word is ignored.
    } else if (newSize > oldSize) {
        // Data of 1,000 bytes with 40 bytes of edit data at 200 that grow to 64 becomes 1,024
        // bytes: the 760 bytes from 240 on move to 264, and an offset of 300 becomes 324. The
        // offset of the edit data itself does not change.
        const uint64_t total = uint64_t{*size} - oldSize + newSize;
        auto* grown = total <= UINT32_MAX ? static_cast<uint8_t*>(std::malloc(total)) : nullptr;
        if (!grown) {
            result = kErrorNoMemory;
        } else {
            std::memcpy(grown, *data, edit);
            std::memcpy(grown + edit, block, newSize);
            std::memcpy(grown + edit + newSize, *data + edit + oldSize, *size - edit - oldSize);
            if (MoveOffsetsFrom(grown, uint64_t{edit} + oldSize, newSize - oldSize,
                                {kDefMovementsOffset, kDefAnimationsOffset, kDefTypeDataOffset, kDefAlterableValues,
                                 kDefAlterableStrings})) {
                std::free(*data);
                *data = grown;
                *size = static_cast<uint32_t>(total);
            } else {
                std::free(grown);
                result = kErrorFile;
            }
        }
    } else {
        // The data keeps its size and the other offsets stay valid. Bytes of the old edit data
        // beyond the new size remain behind it unchanged.
        std::memcpy(*data + edit, block, newSize);
    }
    std::free(block);
    return result;
}

// The movement module name at `at` of checked data, in UTF-16 (throws
// std::bad_alloc when memory runs out).
std::u16string MovementModuleName(const ApplicationRecord* app, const uint8_t* data, uint64_t at) {
    std::u16string name;
    if (app->utf16) {
        // The loop has no bound of its own: CommonPartFits has proved that the name ends inside
        // the data.
        for (const uint8_t* c = data + at; LoadLE16(c); c += 2) name.push_back(static_cast<char16_t>(LoadLE16(c)));
        return name;
    }
    char16_t* wide = WidenText(reinterpret_cast<const char*>(data + at), app->codePage);
    if (!wide) throw std::bad_alloc();
    // The widened text is a plain heap block, so it has to be freed by hand when the string's own
    // allocation throws.
    try {
        name = wide;
    } catch (...) {
        std::free(wide);
        throw;
    }
    std::free(wide);
    return name;
}

// Binds each module movement (type 14) of checked data to a definition
// object of its module, kept in a new table (one slot per entry; null where
// the module or its object is missing), and hands the object its private
// data. No table when there is no module movement. 0, or 8 (nothing kept).
int BindModuleMovements(const ApplicationRecord* app, const uint8_t* data, MovementDefinitionObject*** table,
                        uint32_t* tableCount) {
    *table = nullptr;
    *tableCount = 0;
    // Needs data that has passed CommonPartFits and has reached its final address, because modules
    // get pointers into it.
    const uint32_t movements = LoadLE16(data + kDefMovementsOffset);
    if (!movements) return 0;
    const uint32_t count = LoadLE32(data + movements);
    // A first pass looks for a module movement, so that objects with built-in movements alone need
    // no table.
    bool any = false;
    for (uint32_t i = 0; i < count && !any; ++i)
        any = LoadLE16(data + MovementEntryAt(data, movements, i).at + 2) == kMovementTypeModule;
    if (!any) return 0;
    auto* objects = static_cast<MovementDefinitionObject**>(CallocRetry(count, sizeof(MovementDefinitionObject*)));
    if (!objects) return kErrorNoMemory;
    // Copying the names can throw. The exception must not leave here, as the caller would then
    // neither free the data nor tell the extension module to let go.
    try {
        for (uint32_t i = 0; i < count; ++i) {
            const MovementEntry e = MovementEntryAt(data, movements, i);
            if (LoadLE16(data + e.at + 2) != kMovementTypeModule) continue;
            const std::u16string name = MovementModuleName(app, data, e.name);
            MovementModuleRecord* module = Objects().FindMovementModule && !name.empty()
                                               ? Objects().FindMovementModule(name.c_str())
                                               : nullptr;
            MovementDefinitionObject* object = module && module->CreateMvt ? module->CreateMvt(e.identifier) : nullptr;
            // The slot is filled before the private data is loaded, so an object already made is
            // released with the table if a later entry fails.
            objects[i] = object;
            if (object)
                object->LoadPrivateData(data + e.at + kMovementPrivateData, e.size - kMovementPrivateData,
                                        app->utf16 ? kMovementDataUtf16 : kMovementData8Bit);
        }
    } catch (const std::bad_alloc&) {
        ReleaseMovementObjects(objects, count);
        return kErrorNoMemory;
    }
    *table = objects;
    *tableCount = count;
    return 0;
}

// The sub-application's file name: a field of kMaxPath UTF-16 units at byte
// 28 of the type data. In 8-bit data the stored name (terminated, at that
// place) is widened into a new field inserted before it, so the old bytes and
// everything behind them move by the field's size; every offset that points
// there (the block's icon offset at byte 20, and the common part's movements,
// animations, edit data, alterable values and strings and transitions)
// moves with them. The name is then relocated. 0, 8, or 9 (no type data, a
// field or name outside the data, a name of kMaxPath characters or more).
constexpr uint32_t kSubApplicationName = 28;
constexpr uint32_t kSubApplicationIcon = 20;
// Size in bytes of the field: two for each of its kMaxPath units.
constexpr uint32_t kNameField = kMaxPath * 2;

int PrepareSubApplicationName(const ApplicationRecord* app, uint8_t** data, uint32_t* size) {
    const uint32_t typeData = LoadLE16(*data + kDefTypeDataOffset);
    const uint64_t at = uint64_t{typeData} + kSubApplicationName;
    // The name begins inside the type data, so an offset of 0 cannot be used here, unlike for
    // objects where it means that a part is absent.
    if (!typeData || at > *size) return kErrorFile;
    char16_t name[kMaxPath] = {};
    if (app->utf16) {
        if (at + kNameField > *size) return kErrorFile;
        size_t n = 0;
        while (n < kMaxPath && (name[n] = static_cast<char16_t>(LoadLE16(*data + at + 2 * n)))) ++n;
        // The loop ran through the whole field without meeting a zero, so the name has no
        // terminator within it.
        if (n == kMaxPath) return kErrorFile;
    } else {
        const void* nul = std::memchr(*data + at, 0, *size - at);
        if (!nul) return kErrorFile;
        const size_t bytes = static_cast<const uint8_t*>(nul) - (*data + at);
        char16_t* wide = WidenText({reinterpret_cast<const char*>(*data + at), bytes}, app->codePage);
        if (!wide) return kErrorNoMemory;
        // The length is measured after widening, since the limit counts UTF-16 units and not
        // stored bytes.
        const size_t n = std::char_traits<char16_t>::length(wide);
        if (n < kMaxPath) std::copy_n(wide, n, name);
        std::free(wide);
        if (n >= kMaxPath) return kErrorFile;
        const uint64_t total = uint64_t{*size} + kNameField;
        if (total > UINT32_MAX) return kErrorFile;
        auto* grown = static_cast<uint8_t*>(std::malloc(total));
        if (!grown) return kErrorNoMemory;
        std::memcpy(grown, *data, at);
        std::memset(grown + at, 0, kNameField);
        // In data of 500 bytes with type data at 400 the name is at 428, so the 72 bytes from
        // there move up by kNameField. The 8-bit name stays behind the new field as unused bytes.
        std::memcpy(grown + at + kNameField, *data + at, *size - at);
        // Offsets at or past the insertion point move with what they point at.
        const bool fits = MoveOffsetsFrom(grown, at, kNameField,
                                          {kDefMovementsOffset, kDefAnimationsOffset, kDefEditDataOffset,
                                           kDefAlterableValues, kDefAlterableStrings});
        // The type data begins before the insertion point, so its own address is unchanged. The
        // icon offset counts from the type data, which is why it is compared with
        // kSubApplicationName and not with `at`.
        uint8_t* icon = grown + typeData + kSubApplicationIcon;
        if (const uint32_t offset = LoadLE32(icon); offset >= kSubApplicationName)
            StoreLE32(icon, offset + kNameField);
        if (!fits) {
            std::free(grown);
            return kErrorFile;
        }
        std::free(*data);
        *data = grown;
        *size = static_cast<uint32_t>(total);
    }
    // From here on the caller's pointer is the block in use, grown or not. An error needs no
    // cleanup here, because the caller frees that block.
    bool relocated = false;
    try {
        relocated = RelocateFileName(name, RelocationOf(app, app->header.flags3 & kAppFlags3FilesInTempFolder));
    } catch (const std::bad_alloc&) {
        return kErrorNoMemory;
    }
    // The name and its terminator; the rest of the field stays as it was.
    if (relocated || !app->utf16)
        for (size_t i = 0, n = std::char_traits<char16_t>::length(name); i <= n; ++i)
            StoreLE16(*data + at + 2 * i, name[i]);
    return 0;
}

} // namespace

// A new list replaces the old one even if reading fails, so the application is left either with a
// complete list or with none.
int ReadObjectDefinitions(ApplicationRecord* app, uint16_t, uint16_t flags, uint32_t size) {
    if (!app) return 0;
    FreeObjectDefinitions(app);
    // The sub-chunks are read (and later the data chunks) from their places
    // in the file: the list itself is never packed.
    int error = flags ? kErrorFile : ReadDefinitionList(app, File_Tell(app->file), size);
    if (error) FreeObjectDefinitions(app);
    return error;
}

void FreeObjectDefinitions(ApplicationRecord* app) {
    if (!app) return;
    for (int32_t i = 0; app->definitions && i < app->definitionCount; ++i) FreeDefinition(app, app->definitions[i]);
    std::free(app->definitions);
    std::free(app->definitionMap);
    app->definitions = nullptr;
    app->definitionMap = nullptr;
    app->definitionCount = 0;
    app->definitionHandleCount = 0;
    // The cursors are positions in the lists being walked, so they start again with the next list.
    app->definitionCursor = 0;
    app->frameItemCursor = 0;
}

void PreserveEffectImageParams(ApplicationRecord* app, uint8_t* block, uint32_t size) {
    // The block is tested here too, because it comes from the file and this function is also open
    // to callers that have not checked it.
    if (!ParametersFit(block, size)) return;
    const int32_t index = static_cast<int32_t>(LoadLE32(block));
    const uint32_t count = LoadLE32(block + 4);
    for (uint32_t i = 0; i < count; ++i) {
        if (EffectParameterKind(app, index, i) != EFFECT_PARAM_TEXTURE) continue;
        // Keeps the file's image handle in the upper half, as remapping will overwrite the lower
        // one. A value of 5 becomes 0x00050005, and LoadFrameDefinitions can later restore it from
        // there.
        const uint32_t value = LoadLE32(block + 8 + 4 * i);
        StoreLE32(block + 8 + 4 * i, (value & 0xFFFF) | (value << 16));
    }
}

// Works on a local block: read, reorder, check, convert, check again, then hand it to the modules.
// The definition's own data is replaced in the last lines, after the last step that can fail, so a
// failed load leaves the earlier copy attached.
int LoadObjectDefinition(ApplicationRecord* app, ObjectDefinition* d) {
    if (!app || !d) return 0;
    // Place 0 means that the list had no data chunk for this definition.
    if (d->dataChunkAt == 0 || !Seek(app->file, d->dataChunkAt)) return kErrorFile;
    ChunkHeader h;
    if (int code = ReadChunkHeader(app->file, &h)) return code;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(app->file, h, &data, KeyOf(app), &size)) return code;
    if (d->type >= kObjectActive) {
        if (size < kDefCommonSize) {
            std::free(data);
            return kErrorFile;
        }
        // The order of these two matters: the checks read the offsets at their loaded places.
        ReorderCommonPart(data);
        if (!CommonPartFits(data, size, app->utf16)) {
            std::free(data);
            return kErrorFile;
        }
        // The flag is cleared in the loaded copy alone; the file is not touched, and each later
        // load makes the choice afresh.
        if (DisplayModuleInUse()) StoreLE32(data + kDefDataFlags, LoadLE32(data + kDefDataFlags) & ~kDefDataFlagsDisplayModule);
    }
    // Backdrops: the obstacle type, collision mode, size and the image or the
    // 22-byte shape.
    if ((d->type == kObjectQuickBackdrop && size < kQuickBackdropSize) ||
        (d->type == kObjectBackdrop && size < kImageBackdropSize)) {
        std::free(data);
        return kErrorFile;
    }
    // Captures data and size by reference, so that a later call looks at the block as it is then
    // and not at the one first read. Without a routine the walk changes nothing.
    const auto mediaFits = [&] {
        MediaWalk check{data, size, nullptr, nullptr, nullptr};
        WalkMedia(check, d->type);
        return check.ok;
    };
    if (!mediaFits()) {
        std::free(data);
        return kErrorFile;
    }
    // Everything that moves or grows the data comes before anything that is
    // handed an address inside it (the modules keep what they are given).
    int error = 0;
    if (d->type == kObjectSubApplication) {
        error = PrepareSubApplicationName(app, &data, &size);
    } else if (!app->utf16 && (d->type == kObjectText || d->type == kObjectQuestion)) {
        error = WidenStringRecords(app, &data, &size);
    } else if (d->type == kObjectText || d->type == kObjectQuestion) {
        // Every paragraph's text ends inside the data (8-bit ones are checked
        // while they are widened).
        if (!TextParagraphsFit(data, size)) error = kErrorFile;
    } else if (d->type == kObjectFormattedText && !FormattedTextFits(data, size)) {
        error = kErrorFile;
    } else if (d->type == kObjectScore || d->type == kObjectLives || d->type == kObjectCounter) {
        if (!CounterDataFits(d->type, data, size)) error = kErrorFile;
    }
    ExtensionTypeRecord* typeRecord = nullptr;
    ExtensionModuleRecord* module = ModuleOf(app, d->type, &typeRecord);
    // A module may return a block of any content, so its result is treated like data from the
    // file. This also needs to be done before LoadObject, since growing the data moves it.
    if (!error && module) {
        error = UpdateEditData(app, module, typeRecord, &data, &size);
        // The new edit data may lie over what the checks read: they read it again.
        if (!error && (!CommonPartFits(data, size, app->utf16) || !mediaFits())) error = kErrorFile;
    }
    if (error) {
        std::free(data);
        return error;
    }
    // The data has its final address now, and the module may keep pointers into it until
    // UnloadObject is called.
    if (module && module->LoadObject) module->LoadObject(&Services(), d, EditDataOf(data), 1);
    MovementDefinitionObject** movementObjects = nullptr;
    uint32_t movementCount = 0;
    if (d->type >= kObjectActive) error = BindModuleMovements(app, data, &movementObjects, &movementCount);
    if (error) {
        // LoadObject has already run, so the module must be told to let go before the memory it
        // was shown is freed.
        if (module && module->UnloadObject) module->UnloadObject(&Services(), EditDataOf(data), 1);
        std::free(data);
        return error;
    }
    // The callback follows the character width of the module, which can differ from that of the
    // application's data.
    if (module && module->UpdateFileNames)
        module->UpdateFileNames(&Services(), 0, EditDataOf(data),
                                module->utf16 ? reinterpret_cast<void*>(&UpdateFileNameCallbackW)
                                              : reinterpret_cast<void*>(&UpdateFileNameCallbackA));
    // A copy loaded before goes with its movement objects.
    ReleaseMovementObjects(d);
    d->movementObjects = movementObjects;
    d->movementCount = movementCount;
    std::free(d->data);
    d->data = data;
    d->dataSize = size;
    // Fresh data holds the file's handles again, so the mark for loaded media has to go or they
    // would be taken for bank handles. The request for a reload is cleared too and must be set
    // again for another one.
    d->loadFlags = (d->loadFlags & ~(kDefinitionMediaLoaded | kDefinitionNeeded | kDefinitionReloadEachFrame)) |
                   kDefinitionLoaded;
    return 0;
}

// Name, handle, effect parameters and the place of the data chunk are kept, so the definition can
// be loaded again at any later time. The module is called while the edit data still exists.
void UnloadObjectDefinition(ApplicationRecord* app, ObjectDefinition* d) {
    if (!d) return;
    if (ExtensionModuleRecord* module = app && d->data ? ModuleOf(app, d->type, nullptr) : nullptr)
        if (module->UnloadObject) module->UnloadObject(&Services(), EditDataOf(d->data), 1);
    ReleaseMovementObjects(d);
    std::free(d->data);
    d->data = nullptr;
    d->dataSize = 0;
    d->loadFlags &= ~(kDefinitionLoaded | kDefinitionMediaLoaded | kDefinitionUnneeded);
}

// --- frame use ---

void PrepareDefinitionUse(ApplicationRecord* app) {
    if (!app) return;
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        if (d->loadFlags & kDefinitionLoaded) d->loadFlags |= kDefinitionUnneeded;
        d->useCount = 0;
    }
}

// Second step: decides what the frame needs but loads and frees nothing. A definition already in
// memory just loses its unneeded mark, so it is kept across the change of frame.
void MarkFrameDefinitions(ApplicationRecord* app) {
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !frame->items) return;
    for (int32_t i = 0; i < frame->itemCount; ++i) {
        const FrameItem& item = frame->items[i];
        ObjectDefinition* d = GetDefinitionByHandle(app, item.definition);
        if (!d) continue;
        if (d->loadFlags & kDefinitionReloadEachFrame) {
            // Taking the loaded flag away makes the definition look unread, while its data stays
            // attached. LoadFrameDefinitions therefore does not unload it, and
            // LoadObjectDefinition swaps the data when the new copy is complete.
            d->loadFlags = (d->loadFlags & ~(kDefinitionLoaded | kDefinitionMediaLoaded)) | kDefinitionNeeded |
                           kDefinitionUnneeded;
        } else {
            d->loadFlags &= ~kDefinitionUnneeded;
            if (!(d->loadFlags & kDefinitionLoaded)) d->loadFlags |= kDefinitionNeeded;
        }
        // Counts items and not definitions: one placed three times in the frame gets 3.
        ++d->useCount;
        if (d->type >= kObjectActive) {
            // An item without a creation reference brings its media in with the frame, even where
            // media are otherwise loaded on demand, unless its definition is flagged against that.
            if (item.creationReference == 0 && !(d->flags & kDefinitionKeepsFrameMedia))
                d->loadFlags |= kDefinitionLoadMediaWithFrame;
        } else if (frame->flags & kFrameMarkBackdrops) {
            d->loadFlags |= kDefinitionLoadMediaWithFrame;
        }
    }
}

// Third step, after the two above. It stops at the first definition that fails to load, and those
// loaded before it stay loaded.
int LoadFrameDefinitions(ApplicationRecord* app) {
    if (!app) return 0;
    FrameRecord* frame = app->currentFrame;
    // All items are tested before anything is changed, so a frame that names an unknown definition
    // is refused with the earlier data still in place.
    if (frame && frame->items)
        for (int32_t i = 0; i < frame->itemCount; ++i)
            if (!GetDefinitionByHandle(app, frame->items[i].definition)) return kErrorFile;
    // What the frame does not use goes before anything new is read, so that both sets need not be
    // in memory together.
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        // A forced reload carries 0x8 without 0x1: only loaded data goes.
        if ((d->loadFlags & kDefinitionUnneeded) && (d->loadFlags & kDefinitionLoaded)) UnloadObjectDefinition(app, d);
        d->loadFlags &= ~kDefinitionUnneeded;
    }
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        if (!(d->loadFlags & kDefinitionNeeded)) continue;
        if (d->loadFlags & kDefinitionLoaded) UnloadObjectDefinition(app, d);
        if (int code = LoadObjectDefinition(app, d)) return code;
        if (ParametersFit(d->effectParameters, d->effectParametersSize)) {
            const int32_t index = static_cast<int32_t>(LoadLE32(d->effectParameters));
            const uint32_t count = LoadLE32(d->effectParameters + 4);
            for (uint32_t p = 0; p < count; ++p) {
                if (EffectParameterKind(app, index, p) != EFFECT_PARAM_TEXTURE) continue;
                uint8_t* value = d->effectParameters + 8 + 4 * p;
                // The effect parameters are not read again with the data, so their lower half may
                // still be a handle from an earlier remapping. 0x00050012 goes back to 0x00050005,
                // ready for the next count and remap.
                const uint32_t stored = LoadLE32(value) >> 16;
                StoreLE32(value, stored | (stored << 16));
            }
        }
    }
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        // Questions and objects with an appearing or disappearing transition need the intermediate
        // step. The test of the loaded flag comes before the reads, as d->data may be null
        // otherwise.
        if (frame && d->useCount && (d->loadFlags & kDefinitionLoaded) && d->type >= kObjectActive &&
            (d->type == kObjectQuestion || LoadLE32(d->data + kDefAppearing) || LoadLE32(d->data + kDefDisappearing)))
            frame->alwaysIntermediate = 1;
        d->frameWord = 0;
    }
    return 0;
}

// Answers a combination of bits 1 and 2 for the obstacle kinds found in layer 0. The loop ends at
// the first item of another layer, so items of layer 0 further down the list are not seen.
int32_t FrameObstacleFlags(ApplicationRecord* app) {
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !frame->items) return 0;
    int32_t flags = 0;
    for (int32_t i = 0; i < frame->itemCount && frame->items[i].layer == 0; ++i) {
        const ObjectDefinition* d = GetDefinitionByHandle(app, frame->items[i].definition);
        if (!d || !d->data) continue;
        uint32_t obstacle = 0;
        if (d->type < kObjectActive) {
            // Backdrops have no common part; their obstacle type is the word at 4, so 6 bytes are
            // needed.
            if (d->dataSize >= 6) obstacle = LoadLE16(d->data + 4);
        } else if (LoadLE32(d->data + kDefDataFlags) & kDefDataFlagsObstacle) {
            // The kind is in bits 4 and 5: a word of 0x0020 gives 2. Kinds 0 and 3 add nothing to
            // the result.
            obstacle = (LoadLE16(d->data + kDefObstacleWord) >> 4) & 3;
        }
        if (obstacle == 1) flags |= 1;
        if (obstacle == 2) flags |= 2;
    }
    return flags;
}

uint16_t DefinitionType(ApplicationRecord* app, uint16_t handle) {
    const ObjectDefinition* d = GetDefinitionByHandle(app, handle);
    // An unknown handle gives 0 and no error.
    return d ? d->type : 0;
}

// --- iterators ---

ObjectDefinition* GetDefinitionByHandle(ApplicationRecord* app, uint16_t handle) {
    // Handles come from file data, so both the handle and the index found for it are tested. Gaps
    // between handles lead to kNoIndex and give null.
    if (!app || !app->definitionMap || handle >= app->definitionHandleCount) return nullptr;
    const uint16_t index = app->definitionMap[handle];
    return index == kNoIndex || index >= app->definitionCount ? nullptr : app->definitions[index];
}

ObjectDefinition* GetObjectDefinition(ApplicationRecord* app, int32_t index) {
    if (!app || index < 0 || index >= app->definitionCount) return nullptr;
    // The cursor is set to this definition and not behind it, so a following
    // NextFrameObjectDefinition looks at the same one first.
    app->definitionCursor = index;
    return app->definitions[index];
}

void MarkFrameObjectDefinitions(FrameRecord* frame) {
    ApplicationRecord* app = CurrentApplication();
    if (!app) return;
    // Old marks are removed even when there is no frame, so the iterators then find nothing. They
    // depend on this call having been made for the frame in question.
    for (int32_t i = 0; i < app->definitionCount; ++i) app->definitions[i]->loadFlags &= ~kDefinitionUsed;
    if (!frame || !frame->items) return;
    for (int32_t i = 0; i < frame->itemCount; ++i)
        if (ObjectDefinition* d = GetDefinitionByHandle(app, frame->items[i].definition)) d->loadFlags |= kDefinitionUsed;
}

ObjectDefinition* NextFrameObjectDefinition(ApplicationRecord* app) {
    if (!app) return nullptr;
    // The cursor belongs to the application, so two walks cannot be nested: the inner one would
    // move the outer one on. Backdrops and definitions not marked as used are passed over.
    while (app->definitionCursor < app->definitionCount) {
        ObjectDefinition* d = app->definitions[app->definitionCursor++];
        if (d->type >= kObjectActive && (d->loadFlags & kDefinitionUsed)) return d;
    }
    return nullptr;
}

ObjectDefinition* FirstFrameObjectDefinition(ApplicationRecord* app) {
    if (!app) return nullptr;
    app->definitionCursor = 0;
    return NextFrameObjectDefinition(app);
}

FrameItem* NextFrameItem(ApplicationRecord* app) {
    FrameRecord* frame = app ? app->currentFrame : nullptr;
    if (!frame || !frame->items) return nullptr;
    // Uses a cursor of its own, so items and definitions can be walked at the same time. Items
    // whose handle leads nowhere are skipped like backdrops.
    while (app->frameItemCursor < frame->itemCount) {
        FrameItem* item = &frame->items[app->frameItemCursor++];
        const ObjectDefinition* d = GetDefinitionByHandle(app, item->definition);
        if (d && d->type >= kObjectActive) return item;
    }
    return nullptr;
}

FrameItem* FirstFrameItem(ApplicationRecord* app) {
    if (!app) return nullptr;
    app->frameItemCursor = 0;
    return NextFrameItem(app);
}

void ReleaseBackdropDefinitionEffects(ApplicationRecord* app) {
    if (!app || !app->definitions) return;
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        if (!d || (d->type != kObjectQuickBackdrop && d->type != kObjectBackdrop)) continue;
        DeleteEffect(d->effect);
        // Without this FreeDefinition would delete the same effect a second time.
        d->effect = nullptr;
    }
}

// --- media ---

void EnumDefinitionMedia(ApplicationRecord* app, ObjectDefinition* d, BankItemRoutine routine, const uint32_t* counts,
                         uint32_t* const* tables) {
    // Passes each bank reference of a definition to the routine, from three sources: the loaded
    // data, the module's own edit data and the texture parameters of its effect. Counting and
    // remapping both come through here, so they meet the same references.
    if (!d || !d->data || !routine) return;
    MediaWalk w{d->data, d->dataSize, routine, counts, tables};
    WalkMedia(w, d->type);
    if (ExtensionModuleRecord* module = ModuleOf(app, d->type, nullptr); module && module->EnumElts)
        module->EnumElts(&Services(), EditDataOf(d->data), reinterpret_cast<void*>(routine), 0,
                         const_cast<uint32_t*>(counts), const_cast<uint32_t**>(tables));
    if ((d->inkEffect & 0xFFFF) == kInkEffectObject && ParametersFit(d->effectParameters, d->effectParametersSize)) {
        const int32_t index = static_cast<int32_t>(LoadLE32(d->effectParameters));
        const uint32_t count = LoadLE32(d->effectParameters + 4);
        for (uint32_t p = 0; p < count; ++p) {
            if (EffectParameterKind(app, index, p) != EFFECT_PARAM_TEXTURE) continue;
            uint8_t* value = d->effectParameters + 8 + 4 * p;
            // Just the lower half is given to the routine. If it turns handle 5 into 0x12,
            // 0x00050005 becomes 0x00050012 and the file's handle survives above it.
            uint16_t slot = LoadLE16(value);
            routine(&slot, kBankImages, counts, tables);
            StoreLE16(value, slot);
        }
    }
}

int LoadDefinitionMedia(ApplicationRecord* app, ObjectDefinition* d) {
    // Remapping twice would take bank handles for the file's handles, so a definition whose media
    // are loaded is left alone.
    if (!app || !d || !(d->loadFlags & kDefinitionLoaded) || (d->loadFlags & kDefinitionMediaLoaded)) return 0;
    uint32_t counts[kBankTypeCount];
    uint32_t* tables[kBankTypeCount] = {};
    int error = 0;
    for (int32_t t = 0; t < kBankTypeCount; ++t) {
        counts[t] = app->banks[t].count;
        // One entry more than the bank holds, which also gives an empty bank a table. After a
        // failure the loop goes on; the tables that were made are freed together at the end.
        tables[t] = static_cast<uint32_t*>(CallocRetry(counts[t] + 1, sizeof(uint32_t)));
        if (!tables[t]) error = kErrorNoMemory;
    }
    if (!error) {
        // The order is fixed: the count marks what the definition uses, the bank loads the marked
        // items, and the remap then writes the handles found through the tables into the data.
        EnumDefinitionMedia(app, d, CountItemUse, counts, tables);
        LoadBankItemSet(counts, tables);
        EnumDefinitionMedia(app, d, RemapItemHandle, counts, tables);
        d->loadFlags |= kDefinitionMediaLoaded;
    }
    for (uint32_t* table : tables) std::free(table);
    return error;
}

void EnsureDefinitionMedia(ApplicationRecord* app, ObjectDefinition* d) {
    if (!app || !d || (d->loadFlags & kDefinitionMediaLoaded)) return;
    // The result is dropped, but a failure leaves the media flag unset, so the next call tries
    // again. Media that come with the frame are not loaded here.
    if (OnDemand(app) || (d->flags & kDefinitionMediaOnDemand)) LoadDefinitionMedia(app, d);
}

// First of two passes over all definitions for a frame; RemapFrameDefinitionMedia is the second
// and must be given the same tables once the items are loaded.
void CountFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables) {
    if (!app) return;
    const bool onDemand = OnDemand(app);
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        if (!(d->loadFlags & kDefinitionLoaded)) continue;
        // This data already holds remapped handles, so its uses are counted with the routine for
        // mapped items. Counting them as file handles would mark the wrong entries.
        if (d->loadFlags & kDefinitionMediaLoaded)
            EnumDefinitionMedia(app, d, CountMappedItemUse, counts, tables);
        else if ((d->loadFlags & kDefinitionLoadMediaWithFrame) || (!onDemand && !(d->flags & kDefinitionMediaOnDemand)))
            EnumDefinitionMedia(app, d, CountItemUse, counts, tables);
    }
}

void RemapFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables) {
    if (!app) return;
    const bool onDemand = OnDemand(app);
    for (int32_t i = 0; i < app->definitionCount; ++i) {
        ObjectDefinition* d = app->definitions[i];
        if (!(d->loadFlags & kDefinitionLoaded) || (d->loadFlags & kDefinitionMediaLoaded)) continue;
        // The exact opposite of the condition used for counting. If the two differed, a definition
        // could be remapped with items that were never counted, or counted and left with the
        // file's handles.
        if (!(d->loadFlags & kDefinitionLoadMediaWithFrame) && (onDemand || (d->flags & kDefinitionMediaOnDemand)))
            continue;
        EnumDefinitionMedia(app, d, RemapItemHandle, counts, tables);
        // The request to load with the frame is met and taken back, so it does not carry over to a
        // frame that does not ask for it.
        d->loadFlags = (d->loadFlags | kDefinitionMediaLoaded) & ~kDefinitionLoadMediaWithFrame;
    }
}

} // namespace quillrun
