// The records of the four banks, read in their plain or packed forms and
// added to the library's banks of the current application.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "platform/draw/fonts.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/app_text.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/temp_folders.h"

namespace quillrun {

namespace {

using Block = OwnedBlock<uint8_t>;

constexpr uint32_t kImageHeadSize = 32;
constexpr uint32_t kSoundHeadSize = 24;
// Both sizes are the 12-byte head, 28 bytes of numeric fields and a face name of 32 characters: 12
// + 28 + 64 = 104 with UTF-16 names, 12 + 28 + 32 = 72 with single bytes.
constexpr uint32_t kFontRecordWide = 104;
constexpr uint32_t kFontRecordNarrow = 72;
constexpr uint32_t kFontHeadSize = 12;
constexpr uint8_t kImageRunUnitBits = 0x07;
constexpr uint8_t kImageZlib = 0x08;
constexpr uint8_t kImageAlpha = 0x10;
constexpr int32_t kFallbackImageSize = 8;
// Either bit alone makes ReadSoundRecord hand over a reference to the record instead of reading
// its data.
constexpr uint32_t kSoundLeftInFile = SOUND_FLAG_LOAD_ON_PLAY | SOUND_FLAG_PLAY_FROM_FILE;
constexpr uint32_t kCopyBlock = 32768;
constexpr int32_t kMusicFileTries = 10000;
// Bytes a packed block may hold beyond its unpacked size.
constexpr uint32_t kPackedSlack = 16;

// Requiring position below end is what makes the subtraction in Left valid from the first read on.
bool Begin(const BankRecordCursor& c) {
    return c.file >= 0 && c.position < c.end && File_Seek(c.file, static_cast<int32_t>(c.position)) == c.position;
}

// Relies on position not passing end, or the unsigned result would wrap to a huge size. Begin
// establishes this and Read keeps it by refusing any larger n.
uint32_t Left(const BankRecordCursor& c) { return c.end - c.position; }

// The cursor moves only when the read succeeds. A request for 0 bytes succeeds without touching
// the file.
bool Read(BankRecordCursor& c, void* buffer, uint32_t n) {
    if (n > Left(c)) return false;
    if (n && File_Read(c.file, buffer, n) != 0) return false;
    c.position += n;
    return true;
}

bool ReadU32(BankRecordCursor& c, uint32_t* value) {
    uint8_t bytes[4];
    if (!Read(c, bytes, 4)) return false;
    *value = LoadLE32(bytes);
    return true;
}

// The longest zlib stream of n bytes (stored blocks, header and trailer).
uint64_t LargestStream(uint32_t n) { return uint64_t{n} + (n >> 12) + (n >> 14) + (n >> 25) + 13; }

// Inflates the next `packed` bytes (all that is left of the body when
// `packed` is 0: a stream whose length is not stored) into exactly `unpacked`
// bytes of a block of unpacked + 16. Sizes the bytes cannot give are refused
// before anything is allocated.
Block Inflate(BankRecordCursor& c, uint32_t packed, uint32_t unpacked, bool lengthStored = true) {
    // The bound is computed from the unpacked size: 1000 bytes can come from a stream of at most
    // 1013. The bytes read may run past the stream's real end, so the cursor no longer marks the
    // end of the record and must not be used for further reads.
    if (!lengthStored) packed = static_cast<uint32_t>(std::min<uint64_t>(Left(c), LargestStream(unpacked)));
    // The product is formed in 64 bits so that a large packed size cannot wrap. The last test
    // keeps the addition of the slack below from wrapping to a tiny allocation.
    if (packed > Left(c) || unpacked > uint64_t{packed} * kMaxInflateRatio || unpacked > UINT32_MAX - kPackedSlack)
        return nullptr;
    Block stored(static_cast<uint8_t*>(AllocRetry(packed)));
    if (!stored || !Read(c, stored.get(), packed)) return nullptr;
    Block out(static_cast<uint8_t*>(AllocRetry(unpacked + kPackedSlack)));
    if (!out || InflateMemory(out.get(), unpacked, stored.get(), packed) != 0) return nullptr;
    return out;
}

// The packed form's {u32 unpacked size, u32 packed size, stream}, inflated;
// at least `least` bytes.
Block ReadPacked(BankRecordCursor& c, uint32_t least, uint32_t* unpacked) {
    uint32_t packed = 0;
    // The minimum lets callers parse their fixed-size fields and subtract the head size without
    // checking again.
    if (!ReadU32(c, unpacked) || !ReadU32(c, &packed) || *unpacked < least) return nullptr;
    return Inflate(c, packed, *unpacked);
}

// The size is compared with what is left of the body before allocating, so a damaged size cannot
// ask for memory the record could not fill.
Block ReadPlain(BankRecordCursor& c, uint32_t n) {
    if (n > Left(c)) return nullptr;
    Block out(static_cast<uint8_t*>(AllocRetry(n)));
    if (!out || !Read(c, out.get(), n)) return nullptr;
    return out;
}

bool PackedForms(const ApplicationRecord* app) { return app->header.flags1 & kAppFlags1PackedBanks; }

struct ImageHead {
    uint32_t dataSize;
    int32_t width, height;
    uint8_t format, flags;
    int16_t hotX, hotY, actionX, actionY;
    uint32_t transparent;
};

// The caller must supply all 32 bytes, as nothing is checked here. Width and height are stored
// unsigned while the hot spot and action point are signed: the stored word 0xFFFF is 65535 as a
// width but -1 as hotX.
ImageHead ParseImageHead(const uint8_t* b) {
    ImageHead h;
    h.dataSize = LoadLE32(b + 8);
    h.width = LoadLE16(b + 12);
    h.height = LoadLE16(b + 14);
    h.format = b[16];
    h.flags = b[17];
    h.hotX = static_cast<int16_t>(LoadLE16(b + 20));
    h.hotY = static_cast<int16_t>(LoadLE16(b + 22));
    h.actionX = static_cast<int16_t>(LoadLE16(b + 24));
    h.actionY = static_cast<int16_t>(LoadLE16(b + 26));
    h.transparent = LoadLE32(b + 28);
    return h;
}

// A width or height of 0 or less (read as 16-bit signed values) gives an 8 x 8
// image of the data as far as it holds it, the rest zero.
bool MakeFallbackSize(ImageHead& h, Block& data, size_t& bytes) {
    if (static_cast<int16_t>(h.width) > 0 && static_cast<int16_t>(h.height) > 0) return true;
    h.width = h.height = kFallbackImageSize;
    h.flags &= static_cast<uint8_t>(~kImageRunUnitBits);
    // Format 0 takes the screen's depth for this size calculation only; h.format itself stays 0.
    const uint32_t format = h.format ? h.format : (ScreenModeWord() & kScreenModeDepthMask);
    const int32_t need = Image_GetDataSize(h.width, h.height, format | ((h.flags & kImageAlpha) ? 0x1000u : 0u));
    // Data that already suffices is kept as it is, and bytes still gives its full length.
    if (need <= 0 || static_cast<size_t>(need) <= bytes) return true;
    Block padded(static_cast<uint8_t*>(CallocRetry(static_cast<size_t>(need), 1)));
    if (!padded) return false;
    std::memcpy(padded.get(), data.get(), bytes);
    // The old block is freed here, so a pointer into it taken before the call would dangle.
    // ReadImageRecord therefore takes its data pointer only afterwards.
    data = std::move(padded);
    bytes = static_cast<size_t>(need);
    return true;
}

// The caller must have checked that 2 * units bytes are there. With 0 units the pointer is not
// read, so it may be null.
std::u16string WideName(const uint8_t* bytes, uint32_t units) {
    std::u16string name(units, u'\0');
    for (uint32_t i = 0; i < units; ++i) name[i] = static_cast<char16_t>(LoadLE16(bytes + 2 * i));
    return name;
}

// A new file "Mid<n>.mid" of the application's extraction folder, made first
// when it does not exist. Never opens a file that exists: a taken number
// moves on to the next.
plat::FileHandle CreateMusicFile(ApplicationRecord* app, std::u16string* path) {
    // The folder is made for the first music file and kept in the application record, so later
    // records reuse it.
    if (!app->extractionFolder) {
        std::u16string folder;
        if (CreateTempFolder(&folder) != 0) return plat::kNoFile;
        auto* copy = static_cast<char16_t*>(AllocRetry((folder.size() + 1) * sizeof(char16_t)));
        if (!copy) {
            // Without the copy nothing would remember the folder, so it is removed again and the
            // next music record starts afresh.
            plat::RemoveFolder(plat::NativePath(folder.c_str()));
            ForgetTempFolder(folder);
            return plat::kNoFile;
        }
        // The terminator is copied too, since the path is later built from this text as a
        // null-terminated string. "Mid" is appended directly, so the folder text has to end with
        // its separator.
        std::memcpy(copy, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
        app->extractionFolder = copy;
    }
    for (int32_t tries = 0; tries < kMusicFileTries; ++tries) {
        // The counter advances on each try, successful or not. If 5 is taken and 6 is free, the
        // file is Mid6.mid and the next call starts at 7.
        const int32_t number = NextMusicFileNumber()++;
        const std::string digits = std::to_string(number);
        *path = app->extractionFolder;
        *path += u"Mid";
        path->append(digits.begin(), digits.end());
        *path += u".mid";
        bool taken = false;
        plat::FileHandle file = plat::FileCreateNew(plat::NativePath(path->c_str()), &taken);
        // Only a taken name is worth another number; any other failure is returned at once as
        // kNoFile.
        if (file != plat::kNoFile || !taken) return file;
    }
    return plat::kNoFile;
}

bool WriteAll(plat::FileHandle file, const void* data, size_t n) {
    size_t written = 0;
    // A short write counts as a failure even when the status is Ok.
    return plat::FileWrite(file, data, n, &written) == plat::FileStatus::Ok && written == n;
}

// Copies n bytes of the record into the file in blocks of 32 KB.
bool CopyToFile(BankRecordCursor& c, plat::FileHandle file, uint32_t n) {
    if (n > Left(c)) return false;
    // A record of 70,000 bytes is copied as 32,768, 32,768 and 4,464 through this one buffer. For
    // n of 0 a null buffer is accepted, as the loop does not run.
    Block buffer(static_cast<uint8_t*>(AllocRetry(std::min(n, kCopyBlock))));
    if (!buffer && n) return false;
    while (n > 0) {
        const uint32_t part = std::min(n, kCopyBlock);
        if (!Read(c, buffer.get(), part) || !WriteAll(file, buffer.get(), part)) return false;
        n -= part;
    }
    return true;
}

} // namespace

int32_t& NextMusicFileNumber() {
    static int32_t number = 0;
    return number;
}

uint16_t ReadImageRecord(BankRecordCursor c) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !Begin(c)) return 0;
    ImageHead h;
    Block block;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (PackedForms(app)) {
        uint32_t unpacked = 0;
        // In the packed form one stream holds head and data together. The minimum of 32 bytes
        // keeps the subtraction for bytes from wrapping; exactly 32 leaves an image with no data.
        if (!(block = ReadPacked(c, kImageHeadSize, &unpacked))) return 0;
        h = ParseImageHead(block.get());
        // The data is already inflated, so the flag must not reach the library along with it.
        h.flags &= static_cast<uint8_t>(~kImageZlib);
        data = block.get() + kImageHeadSize;
        bytes = unpacked - kImageHeadSize;
    } else {
        uint8_t head[kImageHeadSize];
        if (!Read(c, head, sizeof head)) return 0;
        h = ParseImageHead(head);
        if (h.dataSize == 0) return 0;
        if (h.flags & kImageZlib) {
            uint32_t unpacked = 0;
            // dataSize includes the u32 unpacked size in front of the stream: 104 means 4 bytes of
            // size and 100 of stream. Anything below 4 would wrap in the subtraction.
            if (h.dataSize < 4 || !ReadU32(c, &unpacked)) return 0;
            if (!(block = Inflate(c, h.dataSize - 4, unpacked))) return 0;
            h.flags &= static_cast<uint8_t>(~kImageZlib);
            bytes = unpacked;
        } else {
            if (!(block = ReadPlain(c, h.dataSize))) return 0;
            bytes = h.dataSize;
        }
        if (!MakeFallbackSize(h, block, bytes)) return 0;
        data = block.get();
    }
    const uint32_t loadFlags = Switches().imageFlagsWithout80 ? kImageLoadFlagsNoRuns : kImageLoadFlags;
    // The record's flags go to bits 8 to 15, the format to the low byte, and only bits 4 to 7 of
    // the load flags are added. Flags 0x10 with format 4 and load flags 0x8090 give 0x1000 + 0x04
    // + 0x90 = 0x1094.
    const uint32_t flags = uint32_t{h.flags} * 256 + h.format + (loadFlags & 0xF0);
    const void* remap = app->currentFrame ? app->currentFrame->paletteRemap : nullptr;
    const uint32_t handle = Bank_AddImageSized(app->libraryContext, h.width, h.height, h.hotX, h.hotY, h.actionX,
                                               h.actionY, h.transparent, flags, data, bytes, remap);
    // Loaded handles are kept in 16 bits, so a larger value is reported as 0 rather than cut down
    // to some other item's handle.
    return handle <= 0xFFFF ? static_cast<uint16_t>(handle) : 0;
}

uint16_t ReadFontRecord(BankRecordCursor c) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !Begin(c)) return 0;
    const bool wide = app->utf16;
    const uint32_t form = wide ? kFontRecordWide : kFontRecordNarrow;
    Block block;
    uint32_t unpacked = 0;
    // The text form alone decides the record's size: a plain record is read at exactly that size,
    // a packed one must inflate to at least it.
    block = PackedForms(app) ? ReadPacked(c, form, &unpacked) : ReadPlain(c, form);
    if (!block) return 0;
    const uint8_t* b = block.get();
    // Generic because the wide and narrow structures are different types with the same numeric
    // fields at the same record offsets. Only the face name, at offset 40, differs and is filled
    // in separately.
    auto fill = [&](auto& info, auto& font) {
        info.checksum = LoadLE32(b);
        info.refCount = LoadLE32(b + 4);
        info.dataSize = LoadLE32(b + 8);
        const uint8_t* f = b + kFontHeadSize;
        // A height past what a font can be is stored as the largest one.
        font.height = std::clamp(static_cast<int32_t>(LoadLE32(f)), -plat::kMaxFontHeight, plat::kMaxFontHeight);
        font.width = static_cast<int32_t>(LoadLE32(f + 4));
        font.escapement = static_cast<int32_t>(LoadLE32(f + 8));
        font.orientation = static_cast<int32_t>(LoadLE32(f + 12));
        font.weight = static_cast<int32_t>(LoadLE32(f + 16));
        font.italic = f[20];
        font.underline = f[21];
        font.strikeOut = f[22];
        font.charSet = f[23];
        font.outPrecision = f[24];
        font.clipPrecision = f[25];
        font.quality = f[26];
        font.pitchAndFamily = f[27];
    };
    uint32_t handle = 0;
    if (wide) {
        FontInfo info{};
        fill(info, info.font);
        // Only 31 of the 32 stored characters are taken, so a name without a terminator still ends
        // at the zero left by the initialisation of info.
        for (int i = 0; i < 31; ++i) info.font.faceName[i] = static_cast<char16_t>(LoadLE16(b + kFontHeadSize + 28 + 2 * i));
        handle = Bank_AddFontW(app->libraryContext, 0, &info, 0, 0);
    } else {
        FontInfoA info{};
        fill(info, info.font);
        std::memcpy(info.font.faceName, b + kFontHeadSize + 28, 31);
        handle = Bank_AddFontA(app->libraryContext, 0, &info, 0, 0);
    }
    return handle <= 0xFFFF ? static_cast<uint16_t>(handle) : 0;
}

uint16_t ReadSoundRecord(BankRecordCursor c) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !Begin(c)) return 0;
    const bool wide = app->utf16;
    const bool packed = PackedForms(app);
    uint8_t head[kSoundHeadSize];
    if (!Read(c, head, sizeof head)) return 0;
    const uint32_t size = LoadLE32(head + 8);
    uint32_t typeAndFlags = LoadLE32(head + 12);
    const uint32_t nameLength = LoadLE32(head + 20);
    // Data that is not UTF-16 has its sounds loaded into memory whatever the record's flags say.
    if (!wide) typeAndFlags &= ~kSoundLeftInFile;
    // Doubled in 64 bits: a length of 0x80000000 would otherwise become 0 bytes and pass the check
    // below.
    const uint64_t nameBytes = wide ? 2ull * nameLength : nameLength;
    // The name cannot be longer than the record.
    if (nameBytes > size) return 0;
    uint32_t handle = 0;
    if (typeAndFlags & kSoundLeftInFile) {
        // The sound stays in the file; its record must lie in the body.
        const uint32_t at = c.position;
        uint32_t stored = 0;
        // In the packed form size is the unpacked size, so the stored size that follows the head
        // is what must fit the body. The reference's position was taken before this read and
        // therefore points at that stored size.
        if (packed ? !ReadU32(c, &stored) || stored > Left(c) : size > Left(c)) return 0;
        SoundFileRef ref;
        // The structure is handed over as raw bytes with its size, so fields not set below must be
        // zero.
        std::memset(&ref, 0, sizeof ref);
        ref.handle = c.file;
        ref.position = at;
        ref.size = size;
        ref.nameLength = nameLength;
        ref.compressed = packed ? 1 : 0;
        // A sound played from the file is named by the application's path instead of the open
        // handle. Without a path it falls back to the handle.
        if ((typeAndFlags & SOUND_FLAG_PLAY_FROM_FILE) && app->filePath) {
            ref.handle = -1;
            ref.path = app->filePath;
        }
        handle = Bank_AddSoundW(app->libraryContext, typeAndFlags, u"", &ref, sizeof ref);
    } else {
        Block block;
        if (packed) {
            uint32_t stored = 0;
            if (!ReadU32(c, &stored)) return 0;
            block = Inflate(c, stored, size);
        } else {
            if (size > Left(c)) return 0;
            // The extra byte keeps a size of 0 from asking for an empty allocation, since a null
            // block means failure below. The sum is 64-bit so that the largest size does not wrap.
            block.reset(static_cast<uint8_t*>(AllocRetry(uint64_t{size} + 1)));
            if (block && !Read(c, block.get(), size)) block.reset();
        }
        if (!block) return 0;
        // size covers name and samples together. A UTF-16 name of 10 characters in a size of 100
        // leaves 80 bytes of data starting at offset 20.
        const uint8_t* data = block.get() + nameBytes;
        const uint32_t dataSize = size - static_cast<uint32_t>(nameBytes);
        if (wide) {
            const std::u16string name = WideName(block.get(), nameLength);
            handle = Bank_AddSoundW(app->libraryContext, SOUND_TYPE_WAVE, name.c_str(), data, dataSize);
        } else {
            // The stored name is bounded by its length, not by a terminator; the copy supplies the
            // one the library call needs.
            const std::string name(reinterpret_cast<const char*>(block.get()), nameLength);
            handle = Bank_AddSoundA(app->libraryContext, SOUND_TYPE_WAVE, name.c_str(), data, dataSize);
        }
    }
    return handle <= 0xFFFF ? static_cast<uint16_t>(handle) : 0;
}

uint16_t ReadMusicRecord(BankRecordCursor c) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !Begin(c)) return 0;
    std::u16string name;
    std::u16string path;
    plat::FileHandle file = plat::kNoFile;
    bool written = false;
    if (PackedForms(app)) {
        // {u32 unpacked size, a stream of head, name and MIDI data}: the
        // stream's length is not stored.
        uint32_t unpacked = 0;
        if (!ReadU32(c, &unpacked) || unpacked < kSoundHeadSize) return 0;
        Block block = Inflate(c, 0, unpacked, false);
        if (!block) return 0;
        const uint8_t* head = block.get();
        const uint32_t size = LoadLE32(head + 8);
        const uint32_t nameLength = LoadLE32(head + 20);
        const uint64_t nameBytes = app->utf16 ? 2ull * nameLength : nameLength;
        // The size counts the head, the name as UTF-16 and the MIDI data, which
        // follows the name as stored and lies within the block.
        const uint64_t counted = kSoundHeadSize + 2ull * nameLength;
        // Checked before the subtraction, which would otherwise wrap. With a single-byte name of 5
        // characters and a size of 1034, counted is 34 and the MIDI data 1000 bytes, so the block
        // must hold 24 + 5 + 1000 = 1029.
        if (counted > size) return 0;
        const uint64_t midiBytes = size - counted;
        if (kSoundHeadSize + nameBytes + midiBytes > unpacked) return 0;
        const uint8_t* stored = head + kSoundHeadSize;
        if (app->utf16) {
            name = WideName(stored, nameLength);
        } else {
            OwnedBlock<char16_t> widened(WidenText({reinterpret_cast<const char*>(stored), nameLength}, app->codePage));
            if (!widened) return 0;
            name = widened.get();
        }
        // The file is created only once the record has passed its checks, so a bad one leaves
        // nothing on disk. From here on failures must reach the removal at the end instead of
        // returning early.
        if ((file = CreateMusicFile(app, &path)) == plat::kNoFile) return 0;
        written = WriteAll(file, stored + nameBytes, static_cast<size_t>(midiBytes));
    } else {
        // The name is read as UTF-16 whatever the data's form.
        uint8_t head[kSoundHeadSize];
        if (!Read(c, head, sizeof head)) return 0;
        const uint32_t size = LoadLE32(head + 8);
        const uint32_t nameLength = LoadLE32(head + 20);
        const uint64_t nameBytes = 2ull * nameLength;
        // Unlike in the packed form, size here leaves out the head: it is the UTF-16 name plus the
        // MIDI data, both still ahead of the cursor.
        if (nameBytes > size || size > Left(c)) return 0;
        Block stored = ReadPlain(c, static_cast<uint32_t>(nameBytes));
        // An empty name may come back as a null block, which is not an error; WideName then gives
        // an empty string.
        if (!stored && nameBytes) return 0;
        name = WideName(stored.get(), nameLength);
        if ((file = CreateMusicFile(app, &path)) == plat::kNoFile) return 0;
        written = CopyToFile(c, file, size - static_cast<uint32_t>(nameBytes));
    }
    // Closed before the library is given the path, so the data is written out by then. A failed
    // close counts as a failed write.
    const bool closed = plat::FileClose(file);
    uint32_t handle = 0;
    if (written && closed) {
        // For MIDI the item's data is the file's path, not the music itself. The size is in bytes
        // with the terminator: 20 characters give 42.
        const uint32_t bytes = static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t));
        handle = Bank_AddSoundW(app->libraryContext, SOUND_TYPE_MIDI, name.c_str(), path.c_str(), bytes);
    }
    // This one exit covers a failed write, a failed close and a refused item, and deletes the file
    // in each case. On success the file stays, because the bank's item refers to it by path.
    if (handle == 0 || handle > 0xFFFF) {
        plat::RemoveFile(plat::NativePath(path.c_str()));
        return 0;
    }
    return static_cast<uint16_t>(handle);
}

} // namespace quillrun
