/*
 * Opens an application from its data file into a record and closes it again. Opening runs in a
 * fixed order: the record is made and becomes current, the file is found, the data header fixes
 * the text width, the chunk list fills the record, and then relocation, menus and windows are set
 * up from what was read. A small state object carries what only the reading needs, above all
 * whether the chunk key has been made yet. A failure after the record exists ends in the same
 * close routine as normal use, which therefore has to cope with a half-filled record.
 */
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/named_arrays.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "platform/draw/icons.h"
#include "platform/draw/palette.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_menu.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/data/app_icon.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/paths.h"
#include "quillrun/app/pack/temp_folders.h"

namespace quillrun {

namespace {

constexpr size_t kDataHeaderSize = 16;
constexpr uint16_t kDataVersion = 770;
constexpr uint32_t kTopLevelKind = 3;
constexpr uint32_t kMaxFrames = 0xFFFF; // frame handles are 16-bit
constexpr uint8_t kIntegrityConstant = 0x5C;
constexpr uint32_t kKeyCapacity = 254;
constexpr size_t kFrameHeaderSize = 16;
constexpr uint8_t kFrameHasPassword = 0x40;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kLogPaletteSize = 4 + 4 * kPaletteEntries;
constexpr uint32_t kMenuPasswordCommand = 1011;
constexpr uint32_t kMenuFullScreenCommand = 1025;
constexpr int32_t kSpriteRequestSetFlags = 2;
constexpr int32_t kSpriteRequestGetFlags = 4;
constexpr intptr_t kSpriteOption4 = 4;

template <class T> using Owned = OwnedBlock<T>;

// Frees and nulls in one step, so a field may be released while empty or twice, as std::free
// accepts null. CloseApplication relies on this for records whose opening stopped halfway.
template <class T> void Release(T*& p) {
    std::free(p);
    p = nullptr;
}

// A string chunk as stored: its bytes up to the terminator.
struct StoredText {
    Owned<uint8_t> block;
    uint32_t length = 0; // bytes before the terminator
    std::string_view bytes() const { return {reinterpret_cast<const char*>(block.get()), length}; }
};

// What OpenApplication keeps while it reads the chunk list.
struct Reader {
    ApplicationRecord* app = nullptr;
    int file = -1;
    bool topLevel = true;
    uint32_t frameWindowStyle = 0;
    bool keyMade = false;
    // Key bytes of the name and of chunk 0x223B, as stored.
    uint8_t nameKey[kKeyCapacity] = {};
    uint32_t nameKeyLength = 0;
    uint8_t aboutKey[kKeyCapacity] = {};
    uint32_t aboutKeyLength = 0;
    bool paletteFound = false;
    plat::PaletteEntry palette[kPaletteEntries];

    // Null until chunk 0x222E has been read, although the buffer may exist since the header chunk.
    // The test is therefore on keyMade and not on the pointer: a buffer without a made key must
    // not be handed to a read.
    const ChunkKeyBuffer* key() const { return keyMade ? app->chunkKey : nullptr; }
    bool utf16() const { return app->utf16 != 0; }
};

// Reads a string chunk and finds its terminator inside the body (else 9).
int ReadStoredText(const Reader& r, const ChunkHeader& h, bool withKey, StoredText* out) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(r.file, h, &block, withKey ? r.key() : nullptr, &size)) return code;
    // Owned from here on, so the failing return at the end frees the block too.
    out->block.reset(block);
    if (r.utf16()) {
        // The length is counted in bytes for UTF-16 as well: "ab" before its terminator gives 4,
        // which ToWide halves to 2 units.
        for (uint32_t i = 0; i + 1 < size; i += 2)
            if (block[i] == 0 && block[i + 1] == 0) {
                out->length = i;
                return 0;
            }
    } else if (const void* end = std::memchr(block, 0, size)) {
        out->length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - block);
        return 0;
    }
    return kErrorFile;
}

// The text as a new UTF-16 string: copied from UTF-16 data, widened from 8-bit.
char16_t* ToWide(const Reader& r, const StoredText& text) {
    if (!r.utf16()) return WidenText(text.bytes(), r.app->codePage);
    const uint32_t units = text.length / 2;
    auto* wide = static_cast<char16_t*>(AllocRetry((units + 1) * sizeof(char16_t)));
    if (!wide) return nullptr;
    for (uint32_t i = 0; i < units; ++i) wide[i] = static_cast<char16_t>(LoadLE16(text.block.get() + 2 * i));
    wide[units] = 0;
    return wide;
}

char* ToNarrow(const StoredText& text) {
    auto* narrow = static_cast<char*>(AllocRetry(text.length + 1));
    if (!narrow) return nullptr;
    std::memcpy(narrow, text.block.get(), text.length);
    narrow[text.length] = 0;
    return narrow;
}

// Reads a string chunk into a UTF-16 field (replacing what it held).
int ReadWideField(const Reader& r, const ChunkHeader& h, bool withKey, char16_t** field) {
    StoredText text;
    if (int code = ReadStoredText(r, h, withKey, &text)) return code;
    char16_t* wide = ToWide(r, text);
    if (!wide) return kErrorNoMemory;
    // The old string goes only after the new one exists; when the read or the allocation fails,
    // the field keeps what it held.
    std::free(*field);
    *field = wide;
    return 0;
}

// A string whose 8-bit form waits for chunk 0x222E before it is widened (the
// name and the string of 0x223B). UTF-16 data stores it at once. 8-bit data
// keeps the bytes; read after 0x222E, they stay 8-bit for good and the UTF-16
// field is emptied, so that nothing reads them as UTF-16. Before the key is
// made, the string's key bytes are kept for it.
int ReadKeyString(Reader& r, const ChunkHeader& h, char16_t** wide, char** narrow, uint8_t* key, uint32_t* keyLength) {
    StoredText text;
    if (int code = ReadStoredText(r, h, false, &text)) return code;
    // A repeated chunk starts its key bytes over and does not add to the earlier ones. Once the
    // key is made the kept bytes no longer change, so a second chunk 0x222E would start from the
    // same ones.
    if (!r.keyMade) {
        *keyLength = 0;
        AppendKeyBytes(text.bytes(), r.utf16(), key, keyLength, kKeyCapacity);
    }
    if (r.utf16()) {
        char16_t* copy = ToWide(r, text);
        if (!copy) return kErrorNoMemory;
        std::free(*wide);
        *wide = copy;
        return 0;
    }
    char* copy = ToNarrow(text);
    if (!copy) return kErrorNoMemory;
    std::free(*narrow);
    *narrow = copy;
    Release(*wide);
    return 0;
}

// Widens an 8-bit string kept for chunk 0x222E.
int WidenPending(Reader& r, char16_t** wide, char** narrow) {
    if (!*narrow) return 0;
    // Uses the code page known at this moment: a chunk 0x2246 counts for the waiting strings only
    // when it comes before 0x222E.
    char16_t* copy = WidenText(*narrow, r.app->codePage);
    if (!copy) return kErrorNoMemory;
    std::free(*wide);
    *wide = copy;
    Release(*narrow);
    return 0;
}

// The application's key buffer, made when first needed (the header chunk
// makes it; a key folder may come before any header chunk).
int MakeKeyBuffer(ApplicationRecord* app) {
    // An existing buffer is kept, so a second header chunk does not disturb a key already made in
    // it.
    if (app->chunkKey) return 0;
    app->chunkKey = static_cast<ChunkKeyBuffer*>(CallocRetry(1, sizeof(ChunkKeyBuffer)));
    return app->chunkKey ? 0 : kErrorNoMemory;
}

// Chunk 0x222E: the string, then the chunk key from the name, 0x223B and it.
int ReadKeyFolder(Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    StoredText text;
    // Read without the key, because this very string is one of the key's parts.
    if (int code = ReadStoredText(r, h, false, &text)) return code;
    if (int code = MakeKeyBuffer(app)) return code;
    uint8_t key[kKeyCapacity];
    uint32_t length = 0;
    // Copies until the shared capacity of 254 is full and drops the rest. With 200 bytes from the
    // name and 60 from 0x223B, the second call takes 54 and the string read here finds no room.
    auto add = [&](const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n && length < kKeyCapacity; ++i) key[length++] = bytes[i];
    };
    add(r.nameKey, r.nameKeyLength);
    add(r.aboutKey, r.aboutKeyLength);
    AppendKeyBytes(text.bytes(), r.utf16(), key, &length, kKeyCapacity);
    MakeChunkKey(app->chunkKey, key, length);
    // Set only after MakeChunkKey, since r.key() answers the buffer from here on. It also stops
    // ReadKeyString from collecting bytes and chunk 0x222F from opening an integrity region.
    r.keyMade = true;
    char16_t* wide = ToWide(r, text);
    if (!wide) return kErrorNoMemory;
    std::free(app->keyFolder);
    app->keyFolder = wide;
    // The name and the about line have waited as 8-bit text for this point; a string that was not
    // read yet, or is UTF-16 already, has no narrow form and is passed over.
    if (int code = WidenPending(r, &app->name, &app->nameEightBit)) return code;
    return WidenPending(r, &app->aboutLine, &app->aboutLineEightBit);
}

// Chunk 0x2223.
int ReadAppHeader(Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    // Bytes that the read leaves unfilled stay 0, and so do the fields taken from them.
    uint8_t body[kAppHeaderSize] = {};
    uint32_t checksum = 0;
    if (int code = ReadChunkInto(r.file, h, body, sizeof body, &checksum, r.key())) return code;
    AppHeader a;
    a.size = LoadLE32(body);
    a.flags1 = LoadLE16(body + 4);
    a.flags2 = LoadLE16(body + 6);
    a.displayMode = LoadLE16(body + 8);
    a.flags3 = LoadLE16(body + 10);
    // Width and height are signed 16-bit values: 0xFFFF reads as -1 and not as 65535.
    a.windowWidth = static_cast<int16_t>(LoadLE16(body + 12));
    a.windowHeight = static_cast<int16_t>(LoadLE16(body + 14));
    a.initialScore = LoadLE32(body + 16);
    a.initialLives = LoadLE32(body + 20);
    for (int i = 0; i < 4; ++i) a.controlTypes[i] = LoadLE16(body + 24 + 2 * i);
    // Four rows of eight 16-bit values from byte 32: keys[1][3] lies at 32 + 16 + 6 = 54, and the
    // table ends at 96, where the border colour starts.
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 8; ++k) a.keys[p][k] = LoadLE16(body + 32 + 16 * p + 2 * k);
    a.borderColour = LoadLE32(body + 96);
    a.frameCount = LoadLE32(body + 100);
    a.frameRate = LoadLE32(body + 104);
    std::memcpy(a.furtherOptions, body + 108, 4);
    if (a.frameCount > kMaxFrames) return kErrorFile;

    // A second header chunk replaces the tables of the first.
    if (app->framePasswords)
        for (uint32_t i = 0; i < app->header.frameCount; ++i) std::free(app->framePasswords[i]);
    // The loop above still counts with the old header's frameCount, so the new header is stored
    // only after both tables are gone. The two counters restart, or ReadFrame would go on behind
    // the frames of the first header.
    Release(app->frameOffsets);
    Release(app->framePasswords);
    app->frameChunkCount = 0;
    app->framePasswordCount = 0;
    app->header = a;
    app->headerChecksum = checksum;

    if (r.topLevel && (a.flags2 & kAppFlags2CloseDoesNotExit)) Switches().closeDoesNotExit = 1;
    // One zeroed slot per announced frame. ReadFrame fills them in file order and refuses a frame
    // beyond the count.
    app->frameOffsets = static_cast<uint32_t*>(CallocRetry(a.frameCount, sizeof(uint32_t)));
    if (!app->frameOffsets) return kErrorNoMemory;
    // A missing password table is itself a sign: ReadFrame then looks for no passwords, and
    // FinishOpen removes the password command from the menu.
    if (!(a.flags2 & kAppFlags2NoPasswords)) {
        app->framePasswords = static_cast<char16_t**>(CallocRetry(a.frameCount, sizeof(char16_t*)));
        if (!app->framePasswords) return kErrorNoMemory;
    }
    if (int code = MakeKeyBuffer(app)) return code;
    // Themes of the system's controls (SetThemeAppProperties) do not exist here.
    if (a.flags1 & kAppFlags1EffectsInUse) app->effectsInUse = 1;
    return 0;
}

// Reads a block chunk into a field (replacing what it held).
int ReadBlockField(const Reader& r, const ChunkHeader& h, bool withKey, uint8_t** field, uint32_t* size) {
    uint8_t* block = nullptr;
    uint32_t n = 0;
    if (int code = ReadChunkAlloc(r.file, h, &block, withKey ? r.key() : nullptr, &n)) return code;
    // The block moves into the record before its content is checked. When the caller then finds it
    // damaged, it stays there and CloseApplication frees it.
    std::free(*field);
    *field = block;
    if (size) *size = n;
    return 0;
}

// A chunk that holds a fixed-size value: its first bytes, the body at least that long.
int ReadValue(const Reader& r, const ChunkHeader& h, uint8_t* value, uint32_t n) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (int code = ReadChunkAlloc(r.file, h, &block, nullptr, &size)) return code;
    Owned<uint8_t> owned(block);
    // A longer body is accepted and its rest ignored; a shorter one is refused, as the copy would
    // read past the block.
    if (size < n) return kErrorFile;
    std::memcpy(value, block, n);
    return 0;
}

// Chunk 0x2232: u16 count, count u32 slots, count type bytes.
int ReadGlobalValues(const Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    if (int code = ReadBlockField(r, h, true, &app->globalValuesBlock, &app->globalValuesBlockSize)) return code;
    // A value takes 4 bytes for its slot and 1 for its type, so a count of 3 needs 2 + 15 = 17
    // bytes. The size is tested first because the count itself takes two bytes.
    if (app->globalValuesBlockSize < 2 ||
        2 + 5ull * LoadLE16(app->globalValuesBlock) > app->globalValuesBlockSize)
        return kErrorFile;
    return 0;
}

// Chunk 0x2233: u32 count, count terminated strings (widened in 8-bit data).
int ReadGlobalStrings(const Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    if (int code = ReadBlockField(r, h, true, &app->globalStringsBlock, &app->globalStringsBlockSize)) return code;
    if (!StringListFits(app->globalStringsBlock, app->globalStringsBlockSize, r.utf16())) return kErrorFile;
    // An empty list has the same form in both widths, so only a filled one is converted. The code
    // page is the one known now; a later chunk 0x2246 does not change these strings.
    if (!r.utf16() && LoadLE32(app->globalStringsBlock) != 0)
        return WidenStringList(&app->globalStringsBlock, &app->globalStringsBlockSize, app->codePage);
    return 0;
}

// Chunk 0x2239: u32 count, count {u16 command, u16 image}.
int ReadMenuImages(const Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    if (int code = ReadBlockField(r, h, false, &app->menuItemImages, &app->menuItemImagesSize)) return code;
    // The 64-bit product matters: a count of 0x40000000 times 4 is 0 in 32 bits, and a block of 4
    // bytes would pass for a full one.
    if (app->menuItemImagesSize < 4 || 4 + 4ull * LoadLE32(app->menuItemImages) > app->menuItemImagesSize)
        return kErrorFile;
    return 0;
}

// Chunk 0x2243: u32 count, count u32 offsets of effect records whose 32-bit
// flags stand at their byte 12.
int ReadEffects(const Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    if (int code = ReadBlockField(r, h, false, &app->effects, &app->effectsSize)) return code;
    const uint8_t* block = app->effects;
    const uint32_t size = app->effectsSize;
    if (size < 4) return kErrorFile;
    const uint32_t count = LoadLE32(block);
    if (4 + 4ull * count > size) return kErrorFile;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = LoadLE32(block + 4 + 4 * i);
        // The record must reach past its flags: one at offset 20 has them in bytes 32 to 35 and
        // needs a block of at least 36. Offsets count from the start of the block.
        if (uint64_t{at} + 16 > size) return kErrorFile;
        const uint32_t flags = LoadLE32(block + at + 12);
        // The marks are set and not cleared here, so a single effect is enough, and a mark already
        // set from the header chunk stays.
        if (flags & 0xF) app->effectsInUse = 1;
        if (flags & 0x100) app->shaderEffectInUse = 1;
    }
    return 0;
}

// Chunk 0x2227: the temporary folder, when none is set.
int ReadTempFolder(const Reader& r, const ChunkHeader& h) {
    // A folder that is already set wins, and the body of the chunk is then not read.
    if (!ThePack().TempFolder().empty()) return 0;
    char16_t* folder = nullptr;
    if (int code = ReadWideField(r, h, false, &folder)) return code;
    Owned<char16_t> owned(folder);
    const std::u16string_view path(folder);
    if (path.size() >= kMaxPath) return kErrorFile;
    try {
        ThePack().SetTempFolder(path);
    } catch (...) {
        return kErrorNoMemory;
    }
    return 0;
}

} // namespace

// The flag is a parameter because the two callers differ: ReadEmbeddedFiles asks for the clear
// form, MakeRelocation passes the header's bit. A folder or path that the record does not hold is
// left at its default. Both callers catch what this throws when memory runs out.
RelocationContext RelocationOf(const ApplicationRecord* app, bool filesInTempFolder) {
    RelocationContext where;
    if (app->regionFolder) where.folderA = app->regionFolder;
    if (app->keyFolder) where.folderB = app->keyFolder;
    where.filesInTempFolder = filesInTempFolder;
    where.tempFolder = ThePack().TempFolder();
    if (app->filePath) where.applicationFile = app->filePath;
    return where;
}

namespace {

// Chunk 0x2238: u32 count, then per file {u16 name length n, the name (n
// bytes, or n UTF-16 units), u32 size, the data}. The data stays in the file;
// its offset is recorded.
int ReadEmbeddedFiles(const Reader& r, const ChunkHeader& h) {
    ApplicationRecord* app = r.app;
    // The offsets point into the file: only a plain body can hold them.
    if (h.flags != 0 || h.size < 4) return kErrorFile;
    // The end of the body is fixed before the first read. What left() answers shrinks as the file
    // position moves, so a name or a file size larger than the rest is refused before it is read
    // or skipped.
    const uint32_t end = File_Tell(r.file) + h.size;
    auto left = [&] { return end - File_Tell(r.file); };
    uint8_t word[4];
    if (int code = static_cast<int>(File_Read(r.file, word, 4))) return code;
    const uint32_t count = LoadLE32(word);
    // Made once from the folders read so far: a chunk 0x222E or 0x222F that comes later has no
    // effect on the names recorded here.
    RelocationContext where;
    try {
        where = RelocationOf(app, false); // relocated as if bit 0x40 of flag word 3 were clear
    } catch (...) {
        return kErrorNoMemory;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (left() < 2) return kErrorFile;
        if (int code = static_cast<int>(File_Read(r.file, word, 2))) return code;
        const uint32_t n = LoadLE16(word);
        const uint32_t nameBytes = r.utf16() ? 2 * n : n;
        // n stays below the capacity, so the zeroed record keeps a terminator behind the name. The
        // extra 4 bytes are the size field that follows: 10 UTF-16 units need 20 + 4 = 24 bytes.
        if (n >= kEmbeddedNameLength || uint64_t{nameBytes} + 4 > left()) return kErrorFile;
        uint8_t stored[2 * kEmbeddedNameLength];
        if (int code = static_cast<int>(File_Read(r.file, stored, nameBytes))) return code;
        Owned<EmbeddedFile> file(static_cast<EmbeddedFile*>(CallocRetry(1, sizeof(EmbeddedFile))));
        if (!file) return kErrorNoMemory;
        if (r.utf16()) {
            for (uint32_t k = 0; k < n; ++k) file->name[k] = static_cast<char16_t>(LoadLE16(stored + 2 * k));
        } else {
            Owned<char16_t> wide(WidenText({reinterpret_cast<const char*>(stored), n}, app->codePage));
            if (!wide) return kErrorNoMemory;
            const size_t units = std::char_traits<char16_t>::length(wide.get());
            // Widening can change the number of units, so they are counted again and clipped to
            // leave the last one 0.
            std::memcpy(file->name, wide.get(), std::min(units, kEmbeddedNameLength - 1) * sizeof(char16_t));
        }
        RelocateFileName(file->name, where);
        if (int code = static_cast<int>(File_Read(r.file, word, 4))) return code;
        file->size = LoadLE32(word);
        file->offset = File_Tell(r.file);
        if (file->size > left()) return kErrorFile;
        if (File_Seek(r.file, static_cast<int32_t>(file->offset + file->size)) == 0xFFFFFFFFu) return kErrorFile;
        if (!HandleList_AddLast(&app->embeddedFiles, reinterpret_cast<intptr_t>(file.get()))) return kErrorNoMemory;
        // The list owns the record from here. Until then the failing returns above free it through
        // the smart pointer; afterwards CloseApplication does, through FreeEmbeddedFile.
        file.release();
    }
    return 0;
}

// Chunk 0x2242: the stored checksum of the region from chunk 0x222F's header
// up to this chunk's header, its lowest byte XORed with the constant.
int ReadIntegrity(Reader& r, const ChunkHeader& h, uint32_t headerAt) {
    ApplicationRecord* app = r.app;
    uint8_t body[4] = {};
    uint32_t size = 0;
    if (int code = ReadChunkInto(r.file, h, body, sizeof body, nullptr, r.key(), &size)) return code;
    if (size < 4) return kErrorFile;
    // Replaces the mark that chunk 0x222F set in advance. When no region was recorded it stays
    // cleared and the stored value is not compared.
    app->integrityFailed = 0;
    if (!app->integrityRegionSet) return 0;
    if (headerAt < app->integrityRegionStart ||
        File_Seek(r.file, static_cast<int32_t>(app->integrityRegionStart)) == 0xFFFFFFFFu)
        return kErrorFile;
    uint32_t sum = 0;
    if (int code = FileRegionChecksum(r.file, headerAt - app->integrityRegionStart, &sum)) return code;
    // A sum of 0x12345678 is stored as 0x12345624, since 0x78 XOR 0x5C is 0x24. A mismatch is no
    // error at this point: the chunk list is read to its end, and FinishOpen stops the opening.
    if (sum != (LoadLE32(body) ^ kIntegrityConstant)) app->integrityFailed = 1;
    return 0;
}

// Chunk 0x3333: one frame. Its body's position goes into the frame table; its
// sub-chunks are scanned for its password and the first palette.
int ReadFrame(Reader& r, const ChunkHeader& h, uint32_t bodyAt) {
    ApplicationRecord* app = r.app;
    // The header chunk must come before the first frame, as it makes the table and sets the number
    // of slots.
    if (!app->frameOffsets || app->frameChunkCount >= app->header.frameCount) return kErrorIncompatible;
    const uint32_t index = app->frameChunkCount;
    app->frameOffsets[index] = bodyAt;
    bool needPassword = app->framePasswords != nullptr;
    const uint32_t end = bodyAt + h.size;
    // Scans only while something is still wanted. With no password table and a palette already
    // found, the sub-chunks are not touched at all; ReadChunkList seeks behind the frame on its
    // own.
    while (needPassword || !r.paletteFound) {
        // Running out of bytes before the end sub-chunk counts as damage. The test also keeps the
        // subtraction in the size check below from going under zero.
        if (end - File_Tell(r.file) < kChunkHeaderSize) return kErrorFile;
        const uint32_t subAt = File_Tell(r.file);
        ChunkHeader sub;
        if (int code = ReadChunkHeader(r.file, &sub)) return code;
        if (sub.id == kChunkEnd) break;
        if (sub.size > end - subAt - kChunkHeaderSize) return kErrorFile;
        if (sub.id == 0x3334) {
            uint8_t header[kFrameHeaderSize];
            uint32_t size = 0;
            if (int code = ReadChunkInto(r.file, sub, header, sizeof header, nullptr, r.key(), &size)) return code;
            if (size < kFrameHeaderSize) return kErrorFile;
            // Without the bit no password is looked for, and the frame's slot stays null.
            if (!(header[12] & kFrameHasPassword)) needPassword = false;
        } else if (sub.id == 0x3336 && needPassword) {
            if (int code = ReadWideField(r, sub, true, &app->framePasswords[index])) return code;
            ++app->framePasswordCount;
            needPassword = false;
        } else if (sub.id == 0x3337 && !r.paletteFound) {
            uint8_t logical[kLogPaletteSize];
            uint32_t size = 0;
            if (int code = ReadChunkInto(r.file, sub, logical, sizeof logical, nullptr, r.key(), &size)) return code;
            // A complete palette is 4 + 4 * 256 = 1028 bytes: four bytes with the entry count at
            // byte 2, then the entries. Entry 1 lies in bytes 8 to 11.
            if (size < kLogPaletteSize || LoadLE16(logical + 2) < kPaletteEntries) return kErrorFile;
            plat::PaletteEntry entries[kPaletteEntries];
            for (uint32_t i = 0; i < kPaletteEntries; ++i)
                entries[i] = {logical[4 + 4 * i], logical[5 + 4 * i], logical[6 + 4 * i], logical[7 + 4 * i]};
            MergeSystemPalette(r.palette, entries);
            r.paletteFound = true;
        }
        // Goes by the recorded header and not by the current position, because a sub-chunk may
        // have been passed over or read only in part.
        if (File_Seek(r.file, static_cast<int32_t>(subAt + kChunkHeaderSize + sub.size)) == 0xFFFFFFFFu)
            return kErrorFile;
    }
    ++app->frameChunkCount;
    return 0;
}

// Sends a chunk to its reader. The file stands at the body on entry, and a reader may leave it
// elsewhere, because ReadChunkList seeks to the next header afterwards. 0 means read or passed
// over; another answer ends the opening. The order of chunks matters: the header comes before the
// frames, the code page before the 8-bit strings it is meant for, and 0x222E before bodies that
// need the key.
int HandleChunk(Reader& r, const ChunkHeader& h, uint32_t headerAt) {
    ApplicationRecord* app = r.app;
    const uint32_t bodyAt = headerAt + kChunkHeaderSize;
    switch (h.id) {
    case 0x2223: return ReadAppHeader(r, h);
    case 0x2224: return ReadKeyString(r, h, &app->name, &app->nameEightBit, r.nameKey, &r.nameKeyLength);
    case 0x2226:
        // Only a top-level application takes its menu template from here; for a child the chunk is
        // passed over.
        if (!r.topLevel) return 0;
        return ReadBlockField(r, h, false, &app->menuTemplate, &app->menuTemplateSize);
    case 0x2227: return ReadTempFolder(r, h);
    case 0x2228:
    case 0x2234: return LoadExtensionModules(app, h.id, h.flags, h.size);
    case 0x2229:
    case 0x223F:
        // The header chunk must have been read for its bit to count. Lives, scores, values and
        // strings then become the application's own, which also decides what FreeSharedGlobalData
        // frees. The sharing of controls is left alone.
        if ((app->header.flags3 & kAppFlags3KeepSharing) && !(app->creationFlags & kCreationKeepSharing))
            app->sharesLives = app->sharesScores = app->sharesValues = app->sharesStrings = 0;
        return ReadObjectDefinitions(app, h.id, h.flags, h.size);
    case 0x222B: {
        uint8_t* block = nullptr;
        uint32_t size = 0;
        if (int code = ReadChunkAlloc(r.file, h, &block, r.key(), &size)) return code;
        Owned<uint8_t> owned(block);
        // Two bytes make one handle: a body of 7 bytes gives 3, and the last byte is ignored.
        auto* handles = static_cast<uint16_t*>(CallocRetry(size / 2, sizeof(uint16_t)));
        if (!handles) return kErrorNoMemory;
        for (uint32_t i = 0; i < size / 2; ++i) handles[i] = LoadLE16(block + 2 * i);
        std::free(app->frameHandles);
        app->frameHandles = handles;
        app->frameHandleCount = size / 2;
        return 0;
    }
    case 0x222C:
        // Only the place and the size are noted; the body is not read here.
        app->frameWindowChunkPosition = bodyAt;
        app->frameWindowChunkSize = h.size;
        return 0;
    case 0x222E: return ReadKeyFolder(r, h);
    case 0x222F:
        // The region starts at this chunk's own header. Failure is assumed until chunk 0x2242
        // confirms the sum, so an application with a region but no such chunk does not open. Once
        // the key is made, the chunk is a plain string.
        if (!r.keyMade) {
            app->integrityRegionStart = headerAt;
            app->integrityRegionSet = 1;
            app->integrityFailed = 1;
        }
        return ReadWideField(r, h, false, &app->regionFolder);
    case 0x2230: return ReadWideField(r, h, true, &app->helpFile);
    case 0x2232: return ReadGlobalValues(r, h);
    case 0x2233: return ReadGlobalStrings(r, h);
    case 0x2235: {
        // The icon is used only by a child whose frame window has the popup style.
        if (r.topLevel || !(r.frameWindowStyle & kPopupStyle)) return 0;
        if (int code = ReadBlockField(r, h, false, &app->iconBitmap, &app->iconBitmapSize)) return code;
        // The new icon is made before the old one is deleted, so damaged data leaves app->icon as
        // it was.
        plat::Icon* icon = IconFromData(app->iconBitmap, app->iconBitmapSize);
        if (!icon) return kErrorFile;
        if (app->icon) plat::DeleteIcon(app->icon);
        app->icon = icon;
        return 0;
    }
    case 0x2236: return kErrorIncompatible;
    case 0x2238: return ReadEmbeddedFiles(r, h);
    case 0x2239: return ReadMenuImages(r, h);
    case 0x223A: return ReadWideField(r, h, true, &app->aboutText);
    case 0x223B:
        return ReadKeyString(r, h, &app->aboutLine, &app->aboutLineEightBit, r.aboutKey, &r.aboutKeyLength);
    // The loader is a service that may not be installed; the chunk is then passed over without an
    // error.
    case 0x223E: return Objects().LoadMovementModules ? Objects().LoadMovementModules(bodyAt, h.flags, h.size) : 0;
    case 0x2242: return ReadIntegrity(r, h, headerAt);
    case 0x2243: return ReadEffects(r, h);
    case 0x2245:
        if (int code = ReadBlockField(r, h, false, &app->options, &app->optionsSize)) return code;
        return app->optionsSize < 4 ? kErrorFile : 0;
    case 0x2246: {
        uint8_t value[4];
        if (int code = ReadValue(r, h, value, 4)) return code;
        app->codePage = LoadLE32(value);
        return 0;
    }
    case 0x224D: {
        // Two values read straight from the file, whatever the body's flags.
        uint8_t values[8];
        if (h.size < sizeof values) return kErrorFile;
        if (int code = static_cast<int>(File_Read(r.file, values, sizeof values))) return code;
        app->values224D[0] = LoadLE32(values);
        app->values224D[1] = LoadLE32(values + 4);
        return 0;
    }
    case 0x2251: {
        uint8_t value[4];
        if (int code = ReadValue(r, h, value, 4)) return code;
        app->localeId = LoadLE32(value);
        // The id has to be in the record first, because the update takes it from there.
        UpdateApplicationLocale(app);
        return 0;
    }
    case 0x3333: return ReadFrame(r, h, bodyAt);
    case 0x5555:
    case 0x5556:
    case 0x5557:
    case 0x5558: return ReadBankOffsets(app, h.id, h.flags, h.size);
    case 0x6666:
    case 0x6667:
    case 0x6668:
    case 0x6669: return NoteBankChunk(app, h.id, h.flags, h.size);
    default: return 0; // 0x222A and unknown chunks
    }
}

// Steps 1 and 2: the record, current and in the list of open applications.
ApplicationRecord* NewRecord(ApplicationRecord* parent, CreationDescriptor* creation) {
    auto* app = static_cast<ApplicationRecord*>(CallocRetry(1, sizeof(ApplicationRecord)));
    if (!app) return nullptr;
    AddOpenApplication(app);
    HandleList_Init(&app->embeddedFiles);
    for (int32_t& v : app->reservedValues) v = -1;
    // 0 would pass for an open file, as CloseApplication closes handles from 0 up. A record whose
    // file never opened needs the -1.
    app->file = -1;
    app->currentFrameIndex = -1;
    app->parent = parent;
    app->values224D[1] = 3;
    // Without a descriptor the zeroed sharing marks stay, so the record owns its controls, lives,
    // scores, values and strings and frees them itself.
    if (creation) {
        const uint32_t flags = creation->flags;
        app->creationFlags = flags;
        app->creation = creation;
        app->sharesControls = (flags & kCreationShareControls) != 0;
        app->sharesLives = (flags & kCreationShareLives) != 0;
        app->sharesScores = (flags & kCreationShareScores) != 0;
        // One creation bit covers both values and strings, though they are kept and freed under
        // separate marks.
        app->sharesValues = app->sharesStrings = (flags & kCreationShareValuesAndStrings) != 0;
        if ((ScreenModeWord() & 0x10) && !(flags & kCreationNoDisplayFlag)) app->displayFlag = 2;
        // A child window made on a display module is shown again after two
        // display steps of its object.
        if ((ScreenModeWord() & 0x10) && !(flags & kCreationOwnWindow)) app->reshowCountdown = 2;
    }
    return app;
}

// Step 3: the file, positioned at the application data. 0, 4 (the file does
// not open) or -1 (no application data).
int OpenDataFile(ApplicationRecord* app, const char16_t* fileName) {
    std::u16string path;
    int64_t offset = 0;
    try {
        // A named file holds the data from its first byte. Without a name the data comes from the
        // program's own file at the offset the pack gives, which must fit a signed 32-bit number
        // because File_Seek takes one.
        if (fileName) {
            path = fileName;
        } else {
            path = ThePack().ProgramPath();
            offset = ThePack().ApplicationDataOffset();
            if (path.empty() || offset <= 0 || offset > INT32_MAX) return kErrorSilent;
        }
    } catch (...) {
        return kErrorNoMemory;
    }
    // The path is stored before the file is opened, since OpenApplication names it in the message
    // when that fails.
    app->filePath = static_cast<char16_t*>(AllocRetry((path.size() + 1) * sizeof(char16_t)));
    if (!app->filePath) return kErrorNoMemory;
    std::memcpy(app->filePath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    app->file = File_OpenW(app->filePath, 0);
    if (app->file < 0) return 4;
    app->dataOffset = static_cast<uint32_t>(offset);
    // File_Seek answers the position reached, so a different value means failure. Offset 0 needs
    // no seek in a file just opened.
    if (offset && File_Seek(app->file, static_cast<int32_t>(offset)) != static_cast<uint32_t>(offset)) return kErrorFile;
    return 0;
}

// Step 4: the data header.
int ReadDataHeader(ApplicationRecord* app, bool topLevel) {
    uint8_t header[kDataHeaderSize];
    if (int code = static_cast<int>(File_Read(app->file, header, sizeof header))) return code;
    AppDataHeader& d = app->dataHeader;
    std::memcpy(d.magic, header, 4);
    d.version = LoadLE16(header + 4);
    d.unused = LoadLE16(header + 6);
    d.productKind = LoadLE32(header + 8);
    d.buildNumber = LoadLE32(header + 12);
    // The four magic bytes fix the text width for the whole file, and this has to be known before
    // the first string chunk is read.
    if (std::memcmp(d.magic, "PAME", 4) == 0)
        app->utf16 = 0;
    else if (std::memcmp(d.magic, "PAMU", 4) == 0)
        app->utf16 = 1;
    else
        return kErrorNotApplication;
    if (d.version != kDataVersion) return kErrorIncompatible;
    // The kind is tested for a top-level application only; a child may be of another kind.
    if (topLevel && d.productKind != kTopLevelKind) return kErrorIncompatible;
    return 0;
}

// Step 5: the chunk list, up to and with chunk 0x7F7F.
int ReadChunkList(Reader& r) {
    for (;;) {
        const uint32_t headerAt = File_Tell(r.file);
        ChunkHeader h;
        if (int code = ReadChunkHeader(r.file, &h)) return code;
        // A chunk without a body does not reach HandleChunk, so an empty one changes nothing in
        // the record.
        if (h.size != 0) {
            // Checked before the end is computed, so that the end lies inside the file and the
            // seek below can be compared with it.
            if (h.size > BytesLeftInFile(r.file)) return kErrorFile;
            const uint32_t end = headerAt + kChunkHeaderSize + h.size;
            if (int code = HandleChunk(r, h, headerAt)) return code;
            if (File_Seek(r.file, static_cast<int32_t>(end)) != end) return kErrorFile;
        }
        if (h.id == kChunkEnd) return 0;
    }
}

bool MenuHas(plat::MenuTag* menu, uint32_t command) {
    // GetMenuState answers all ones for a command that the menu does not have.
    return plat::GetMenuState(menu, command, plat::mf::ByCommand) != 0xFFFFFFFFu;
}

// Step 6: what is read after the chunk list.
int FinishOpen(Reader& r, int32_t firstFrame, int32_t frameWindowOption) {
    ApplicationRecord* app = r.app;
    // A failed integrity test ends the open without a word.
    if (app->integrityFailed) return kErrorSilent;
    // No frame brought a password, so the empty table goes. The menu step below takes the null
    // pointer as its reason to remove the password command.
    if (app->framePasswordCount == 0) Release(app->framePasswords);
    app->firstFrame = firstFrame;
    if (WindowShell().LoadApplicationMenu) WindowShell().LoadApplicationMenu(app);
    // The input-method editor (options bit 0x8000000) has nothing to turn off here.

    if (r.topLevel) {
        if (r.paletteFound) {
            plat::PaletteHandle palette = plat::CreatePalette(r.palette, kPaletteEntries);
            // The library's application palette takes the object over and
            // deletes the one it held.
            if (palette && !App_RealizePalette(LibraryContext(), palette)) plat::DeletePalette(palette);
        }
        // The main window has to exist before the steps below, which ask for its record to set
        // sprite flags and to own the frame window. A service that is not installed is passed
        // over.
        if (WindowShell().CreateMainWindow)
            if (int code = WindowShell().CreateMainWindow()) return code;
        if (int code = ChooseScreenMode()) return code;
    }
    app->libraryContext = LibraryContext();
    if (!SetDisplayDepth()) return kErrorSilent;

    if (plat::MenuTag* menu = app->menu) {
        if (!app->framePasswords && MenuHas(menu, kMenuPasswordCommand))
            plat::DeleteMenu(menu, kMenuPasswordCommand, plat::mf::ByCommand);
        if (MenuHas(menu, kMenuFullScreenCommand) && !(app->header.flags1 & kAppFlags1KeepFullScreenCommand)) {
            plat::DeleteMenu(menu, kMenuFullScreenCommand, plat::mf::ByCommand);
            // Deleting the command can leave a separator at the end of its submenu. Positions
            // count from 0, so 1 is the second submenu.
            if (WindowShell().TrimTrailingSeparators) WindowShell().TrimTrailingSeparators(plat::GetSubMenu(menu, 1));
        }
    }
    if (r.topLevel && (app->header.flags2 & kAppFlags2SpriteOption4)) {
        if (WindowContext* main = MainWindowRecord()) {
            // The present flags are read first and one bit is added, so options set earlier
            // survive.
            const intptr_t flags = Window_InitSprites(main, kSpriteRequestGetFlags, 0, 0);
            Window_InitSprites(main, kSpriteRequestSetFlags, flags | kSpriteOption4, 0);
        }
    }
    // For a child the parent pointer cannot be null, because topLevel is defined as having no
    // parent.
    WindowContext* owner = r.topLevel ? MainWindowRecord() : app->parent->frameWindowRecord;
    if (WindowShell().CreateFrameWindow)
        if (int code = WindowShell().CreateFrameWindow(app, owner, r.frameWindowStyle, static_cast<uint32_t>(frameWindowOption)))
            return code;
    if (r.topLevel && (app->header.flags1 & kAppFlags1FullScreen)) {
        if (WindowShell().EnterFullScreen) WindowShell().EnterFullScreen(1);
        // The depth was set above before the switch to full screen, so it is set once more after
        // it.
        if (!SetDisplayDepth()) return kErrorSilent;
    }
    return 0;
}

// The application's relocation of recorded file names, from its folders and
// flag, made current with it.
int MakeRelocation(ApplicationRecord* app) {
    try {
        // This has to wait for the end of the chunk list, since the folders and flag word 3 come
        // from chunks in no assured order.
        app->relocation = new RelocationContext(RelocationOf(app, app->header.flags3 & kAppFlags3FilesInTempFolder));
    } catch (...) {
        return kErrorNoMemory;
    }
    if (CurrentApplication() == app) SetCurrentRelocation(app->relocation);
    return 0;
}

void FreeEmbeddedFile(EmbeddedFile* file) {
    if (!file) return;
    // Only a file that was extracted has this path; its copy on disk is deleted together with the
    // record.
    if (file->extractedPath) {
        plat::RemoveFile(plat::NativePath(file->extractedPath));
        std::free(file->extractedPath);
    }
    std::free(file);
}

} // namespace

// Each step runs only while error is still 0, so the first failure decides the outcome. On success
// the new application and its frame window stay current, and the caller ends its use with
// CloseApplication. On failure the record is closed, the application that was current before is
// restored, and null is returned. A null fileName means the program's own data, and a null parent
// makes the application top-level.
ApplicationRecord* OpenApplication(const char16_t* fileName, int32_t firstFrame, ApplicationRecord* parent,
                                   CreationDescriptor* creation, uint32_t frameWindowStyle,
                                   int32_t frameWindowOption) {
    ApplicationRecord* app = NewRecord(parent, creation);
    if (!app) return nullptr;
    ApplicationRecord* previous = SetCurrentApplication(app);

    Reader r;
    r.app = app;
    r.topLevel = parent == nullptr;
    r.frameWindowStyle = frameWindowStyle;

    int error = OpenDataFile(app, fileName);
    if (error == 0) {
        r.file = app->file;
        error = ReadDataHeader(app, r.topLevel);
    }
    if (error == 0) error = ReadChunkList(r);
    if (error == 0) error = MakeRelocation(app);
    if (error == 0) error = FinishOpen(r, firstFrame, frameWindowOption);
    if (error == 0) {
        SetCurrentFrameWindow(app->frameWindow, app->frameWindowRecord);
        return app;
    }
    // Negative codes end the opening silently; positive ones are reported. The message is shown
    // before the record is closed, because closing frees the path it names.
    if (error > 0) {
        if (error == kErrorOpeningFile) SetFailedFileName(app->filePath);
        ReportErrorMessage(Services().mainWindow, error, Switches().errorBoxes & 1);
    }
    CloseApplication(app);
    // CloseApplication leaves no application current when it closes the current one, so the
    // earlier one is put back here.
    SetCurrentApplication(previous);
    return nullptr;
}

// Frees only what the application owns: a shared table belongs to another record, so just the
// pointer to it is dropped. Pointers and counts are cleared either way, which makes a second call
// harmless. With freeBlocks 0 the two blocks read from chunks 0x2232 and 0x2233 are kept.
void FreeSharedGlobalData(ApplicationRecord* app, int freeBlocks) {
    if (!app) return;
    if (!app->sharesStrings && app->globalStrings) {
        for (int32_t i = 0; i < app->globalStringCount; ++i) std::free(app->globalStrings[i]);
        std::free(app->globalStrings);
    }
    app->globalStrings = nullptr;
    app->globalStringCount = 0;
    if (freeBlocks) {
        Release(app->globalValuesBlock);
        app->globalValuesBlockSize = 0;
        Release(app->globalStringsBlock);
        app->globalStringsBlockSize = 0;
    }
    if (!app->sharesValues && app->globalValues) {
        // Each value is released before the array that holds it, as the array is the only way to
        // reach them.
        for (int32_t i = 0; i < app->globalValueCount; ++i) ReleaseGlobalValue(&app->globalValues[i]);
        std::free(app->globalValues);
    }
    app->globalValues = nullptr;
    app->globalValueCount = 0;
    if (!app->sharesScores) std::free(app->scores);
    app->scores = nullptr;
    if (!app->sharesLives) std::free(app->lives);
    app->lives = nullptr;
    // One mark covers the controls and the key states, so the two are owned or shared together.
    if (!app->sharesControls) {
        std::free(app->playerControls);
        std::free(app->keyStates);
    }
    app->playerControls = nullptr;
    app->keyStates = nullptr;
}

// Takes down a record in whatever state the opening left it: the record began zeroed, so parts
// that were never made are null and are passed over. The application is current while its parts
// are freed, which matters for calls that get no argument naming it, such as FreeMovementModules.
// The record itself goes last, and the pointer is invalid after the call.
void CloseApplication(ApplicationRecord* app) {
    if (!app) return;
    ApplicationRecord* previous = SetCurrentApplication(app);

    if (app->effectsSurface) {
        FreeSurfaceHandle(app->effectsSurface);
        app->effectsSurface = nullptr;
    }
    Release(app->keyFolder);
    Release(app->regionFolder);
    Release(app->queriedPositionFile);
    FreeNamedValueArrays(app);
    Release(app->iconBitmap);
    Release(app->helpFile);
    Release(app->name);
    Release(app->nameEightBit);
    Release(app->aboutLine);
    Release(app->aboutLineEightBit);
    Release(app->aboutText);
    Release(app->frameHandles);
    Release(app->frameOffsets);
    if (app->framePasswords) {
        // Counts with header.frameCount, the length the table was made with; ReadAppHeader frees
        // the old table before it changes that number.
        for (uint32_t i = 0; i < app->header.frameCount; ++i) std::free(app->framePasswords[i]);
        Release(app->framePasswords);
    }
    Release(app->chunkKey);
    if (app->localeMade) {
        freelocale(app->locale);
        app->localeMade = 0;
    }

    if (WindowShell().FreeApplicationMenu) WindowShell().FreeApplicationMenu(app);
    Release(app->menuTemplate);

    StopApplicationSounds(app);
    FreeBanks(app);
    FreeObjectDefinitions(app);
    FreeExtensionModules(app);
    if (Objects().FreeMovementModules) Objects().FreeMovementModules();
    FreeGlobalObjectValues(app);
    Release(app->effects);

    if (app->frameWindowRecord) {
        Window_Destroy(app->frameWindowRecord);
        app->frameWindowRecord = nullptr;
        app->frameWindow = nullptr;
    }

    FreeSharedGlobalData(app, 1);
    if (app->icon) plat::DeleteIcon(app->icon);
    if (app->secondIcon) plat::DeleteIcon(app->secondIcon);
    app->icon = app->secondIcon = nullptr;
    Release(app->menuItemImages);
    Release(app->options);

    // The test lets a record pass whose file did not open and still holds a negative handle.
    if (app->file >= 0) {
        File_Close(app->file);
        app->file = -1;
    }

    // The loop fetches an entry and moves the cursor on before the entry is freed. Only the
    // records and their extracted copies go here; the list's own memory is freed by
    // HandleList_Free below.
    int32_t cursor = app->embeddedFiles.first;
    while (cursor) FreeEmbeddedFile(reinterpret_cast<EmbeddedFile*>(HandleList_Next(&app->embeddedFiles, &cursor)));

    RemoveOpenApplication(app);
    // The extracted copies are already deleted at this point, so they no longer stand in the way
    // of removing the folder.
    if (app->extractionFolder) {
        plat::RemoveFolder(plat::NativePath(app->extractionFolder));
        ForgetTempFolder(app->extractionFolder);
        Release(app->extractionFolder);
    }
    // Full screen goes with the top-level application; closing a child does not leave it.
    if (!app->parent && IsFullScreen() && WindowShell().LeaveFullScreen) WindowShell().LeaveFullScreen();

    SetCurrentApplication(nullptr);
    // When the closed application was itself the current one, none is current afterwards;
    // otherwise the earlier one returns.
    if (previous && previous != app) SetCurrentApplication(previous);

    HandleList_Free(&app->embeddedFiles);
    Release(app->musicName);
    for (char16_t*& sample : app->sampleNames) Release(sample);
    Release(app->filePath);
    // The current relocation must not go on pointing at an object about to be deleted.
    // app->relocation is still null when the opening stopped before MakeRelocation, and delete
    // accepts that.
    if (CurrentRelocation() == app->relocation) SetCurrentRelocation(nullptr);
    delete app->relocation;
    std::free(app);
}

} // namespace quillrun
