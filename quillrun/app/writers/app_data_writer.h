// Writes application data: the 16-byte header, chunk lists in the four body
// forms, the chunk key and enciphering, the integrity region, typed chunks of
// the application record and the frames' sub-chunks.
//
//   AppDataWriter app;                      // "PAMU", 770, kind 3, build 290
//   uint32_t check = app.AppHeader({});     // chunk 0x2223, its checksum back
//   app.Name(u"Demo");
//   FrameWriter frame = app.NewFrame();     // carries the key and the check word
//   frame.Header({320, 240, 0, 0});
//   frame.Layers({{u"Layer 1"}});
//   frame.End();
//   app.Frame(frame);                       // chunk 0x3333
//   app.End();                              // chunk 0x7F7F
//   Bytes data = app.bytes();
//
// Every stored string is written in the data's form: UTF-16 for "PAMU" (and any
// magic other than "PAME"), one byte per character for "PAME", terminated.
// Later work adds its chunks here (banks, definitions, event programs, module
// lists).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillrun/app/writers/transition_writer.h"
#include "quillrun/app/writers/bytes.h"
#include "quillrun/app/writers/chunk_cipher.h"

namespace quillwriters {

// The chunk header's flags: bit 0 compressed, bit 1 enciphered.
enum class BodyForm : uint16_t { Raw = 0, Compressed = 1, Enciphered = 2, CompressedEnciphered = 3 };

// Ways to damage one chunk as it is written.
struct ChunkDamage {
    std::optional<uint32_t> chunkSize{};      // the header's size field
    std::optional<uint32_t> unpackedSize{};   // compressed forms: the stated unpacked size
    std::optional<uint32_t> packedSize{};     // compressed forms: the stated packed size
    bool corruptZlib = false;               // compressed forms: a stream inflate refuses
};

// Where a chunk lies in the writer's bytes: [start, end), the header included.
struct ChunkSpan {
    uint16_t id = 0;
    size_t start = 0;
    size_t end = 0;
};

// A chunk list: 8-byte headers {u16 id, u16 flags, u32 size} and bodies. The
// application data's top level and each frame's sub-chunks are chunk lists.
class ChunkList {
public:
    explicit ChunkList(bool utf16) : utf16_(utf16) {}

    bool utf16() const { return utf16_; }
    const std::optional<ChunkKey>& key() const { return key_; }
    // Enciphered forms use this key; the application writer sets it after 0x222E.
    void SetKey(const ChunkKey& key) { key_ = key; }

    // A chunk whose body holds the data in the given form; answers its index.
    // Enciphered forms without a key throw std::logic_error.
    size_t Chunk(uint16_t id, std::span<const uint8_t> data, BodyForm form = BodyForm::Raw,
                 const ChunkDamage& damage = {});
    // A chunk with any flags and the body exactly as given.
    size_t StoredChunk(uint16_t id, uint16_t flags, std::span<const uint8_t> body);
    // The stored body of data in a form (no header).
    Bytes EncodeBody(std::span<const uint8_t> data, BodyForm form, const ChunkDamage& damage = {}) const;
    // A string in the data's form, terminated.
    Bytes StoredString(std::u16string_view text) const;
    size_t String(uint16_t id, std::u16string_view text, BodyForm form = BodyForm::Raw);
    // A body of little-endian u32 words.
    size_t Words(uint16_t id, std::span<const uint32_t> words, BodyForm form = BodyForm::Raw);
    // The end chunk 0x7F7F (size 0).
    size_t End() { return StoredChunk(0x7F7F, 0, {}); }

    const Bytes& bytes() const { return sink_.bytes(); }
    Bytes& mutableBytes() { return sink_.bytes(); }
    const std::vector<ChunkSpan>& chunks() const { return spans_; }
    // The bytes with two chunks exchanged, or with one chunk written twice in a row.
    Bytes WithChunksSwapped(size_t a, size_t b) const;
    Bytes WithChunkRepeated(size_t a) const;

protected:
    ByteSink sink_;
    bool utf16_;
    std::optional<ChunkKey> key_;
    std::vector<ChunkSpan> spans_;
};

// The 16-byte header of the application data.
struct AppDataHeader {
    std::array<char, 4> magic{'P', 'A', 'M', 'U'};   // "PAMU", "PAME" or anything
    uint16_t version = 770;
    uint16_t unused = 0;
    uint32_t kind = 3;
    uint32_t build = 290;
};

// Chunk 0x2223, 112 bytes.
struct AppHeaderFields {
    uint32_t size = 112;
    uint16_t flags1 = 0;
    uint16_t flags2 = 0x0004;   // no frame passwords
    uint16_t displayMode = 0;
    uint16_t flags3 = 0;
    int16_t windowWidth = 320;
    int16_t windowHeight = 240;
    uint32_t initialScore = 0;  // written as its bitwise complement
    uint32_t initialLives = 3;  // written as its bitwise complement
    std::array<uint16_t, 4> controls{};
    std::array<std::array<uint16_t, 8>, 4> keys{};   // up, down, left, right, fire 1 to 4
    uint32_t borderColour = 0;
    uint32_t frameCount = 1;
    uint32_t frameRate = 50;
    uint32_t furtherOptions = 0;
    size_t storedLength = 112;  // the body is cut or zero-padded to this
};

// Chunk 0x2232: one 4-byte slot and one type byte per value.
struct StoredGlobalValue {
    uint32_t slot = 0;
    uint8_t type = 0;   // 0 integer

    static StoredGlobalValue Integer(int32_t v) { return {static_cast<uint32_t>(v), 0}; }
    // A non-integer value: its slot holds the IEEE single-precision float.
    static StoredGlobalValue Real(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return {bits, 1};
    }
};

// One file of chunk 0x2238.
struct EmbeddedFileEntry {
    std::u16string name;
    Bytes data;
};

// One record of the effects block, chunk 0x2243. Names and text are UTF-8.
struct EffectRecord {
    std::string name;
    std::string text;
    uint32_t options = 0;             // bits 0-3 for the effect, 0x100 shader
    bool hasParameters = false;       // a parameter description follows
    std::vector<uint8_t> parameterTypes;   // 0 and 2 integer, 1 float, 3 image
    std::vector<std::string> parameterNames;
};
// The body of chunk 0x2243.
Bytes EffectsBlock(std::span<const EffectRecord> effects);

// The body of chunk 0x2235: a 2 x 2 icon bitmap of 4 or 8 bits (header, colour
// table, bottom-up rows, mask rows), colour 1 red; the top row's second pixel
// is transparent.
Bytes IconBitmapBlock(uint16_t bitCount);

// Frame chunks.
struct FrameHeaderFields {
    int32_t width = 320;
    int32_t height = 240;
    uint32_t background = 0;   // 0x00BBGGRR
    uint32_t flags = 0;
};

struct FrameItemFields {
    uint16_t number = 0;
    uint16_t definition = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t creationRef = 0;
    uint16_t secondRef = 0;
    uint16_t layer = 0;
    uint16_t reserved = 0;
};

struct LayerFields {
    std::u16string name;
    uint32_t flags = 0;
    float xCoefficient = 1.0f;
    float yCoefficient = 1.0f;
    uint32_t itemCount = 0;
    uint32_t firstItem = 0;
};

// An ink effect with its parameter values (layer-effect and frame-effect blocks).
struct InkEffectFields {
    uint32_t ink = 0;
    uint32_t parameter = 0;
    int32_t effectIndex = -1;
    std::vector<uint32_t> values;
};

class FrameWriter : public ChunkList {
public:
    // Frames come from AppDataWriter::NewFrame, which hands over the data's
    // form, key and the header checksum for the item list's check word.
    FrameWriter(bool utf16, const std::optional<ChunkKey>& key, uint32_t checkWord);

    size_t Header(const FrameHeaderFields& h, BodyForm form = BodyForm::Raw);   // 0x3334
    size_t Name(std::u16string_view name) { return String(0x3335, name); }
    size_t Password(std::u16string_view text, BodyForm form = BodyForm::Raw) { return String(0x3336, text, form); }
    // 0x3337: a logical palette {u16 0x300, u16 count, count × {r, g, b, flags}}
    // of the colours (0x00BBGGRR, flags 0); readers expect 256 of them.
    size_t Palette(std::span<const uint32_t> colours, BodyForm form = BodyForm::Raw);
    // 0x3338: u16 count, 20-byte items, the u32 check word (by default the
    // header checksum the frame was made with).
    size_t Items(std::span<const FrameItemFields> items, std::optional<uint32_t> checkWord = std::nullopt,
                 std::optional<uint16_t> statedCount = std::nullopt, BodyForm form = BodyForm::Raw);
    size_t FadeIn(std::span<const uint8_t> block) { return Chunk(0x333B, block); }
    size_t FadeOut(std::span<const uint8_t> block) { return Chunk(0x333C, block); }
    // The same from the definition's fields, its name in the data's form.
    size_t FadeIn(const TransitionFields& t) { return FadeIn(TransitionBlock(t, utf16())); }
    size_t FadeOut(const TransitionFields& t) { return FadeOut(TransitionBlock(t, utf16())); }
    size_t EventProgram(std::span<const uint8_t> program, BodyForm form = BodyForm::Raw) { return Chunk(0x333D, program, form); }
    size_t Layers(std::span<const LayerFields> layers, BodyForm form = BodyForm::Raw);   // 0x3341
    size_t VirtualRect(int32_t left, int32_t top, int32_t right, int32_t bottom);      // 0x3342
    size_t FrameString(std::u16string_view text) { return String(0x3343, text); }
    size_t Value16(uint16_t v);   // 0x3344
    size_t Value32(uint32_t v);   // 0x3347
    // 0x3345: one 20-byte entry per layer {ink, parameter, effect index, value
    // count, offset of the values from the block start}, the values after all entries.
    size_t LayerEffects(std::span<const InkEffectFields> layers);
    // 0x3349: {ink, parameter, effect index, value count}, the values at offset 16.
    size_t FrameEffect(const InkEffectFields& effect);

private:
    uint32_t checkWord_;
};

// Where a bank's chunks and records lie in the writer's bytes.
struct BankPlacement {
    size_t bankChunk = 0;            // chunk indexes
    size_t offsetChunk = 0;
    size_t bodyAt = 0;               // the bank body's first byte
    size_t offsetsAt = 0;            // the offset table's first value
    std::vector<size_t> records;     // each record's first byte; 0: none
};

// One module of an extension list (chunk 0x2234, or 0x2228 in the older form).
struct ExtensionListEntry {
    uint16_t slot = 0;
    std::u16string name;             // normally with the extension .qlx
    std::u16string text;             // normally empty
    bool skipped = false;            // stored with its size negated: loads nothing
    std::optional<int16_t> size{};   // the size field as stored (default: the entry's bytes)
};
struct ExtensionListFields {
    uint16_t slotCount = 1;
    bool newForm = true;                       // 0x2234 with 16-byte heads; else 0x2228 with 8-byte heads
    std::optional<uint16_t> entryCount{};      // the count as stored (default: the entries given)
};

class AppDataWriter : public ChunkList {
public:
    explicit AppDataWriter(const AppDataHeader& header = {});

    // 0x2223; answers the rotate-and-add checksum of the body, which frames
    // write as their item list's check word.
    uint32_t AppHeader(const AppHeaderFields& fields, BodyForm form = BodyForm::Raw);
    uint32_t headerChecksum() const { return headerChecksum_; }

    // The key strings. Name (0x2224) and AboutLine (0x223B) are remembered;
    // KeyFolder (0x222E) then makes the chunk key from the three.
    size_t Name(std::u16string_view text);
    size_t AboutLine(std::u16string_view text);
    size_t KeyFolder(std::u16string_view text);
    // 0x222F: when no 0x222E came yet, the integrity region starts at its header.
    size_t RegionFolder(std::u16string_view text);
    // 0x2242: the region's checksum with its lowest byte XORed with the
    // constant; correct = false stores it with its lowest byte wrong.
    size_t Integrity(bool correct = true, BodyForm form = BodyForm::Raw);
    // What Integrity would store now (undefined without a region start).
    uint32_t IntegrityValue() const;

    size_t AboutText(std::u16string_view text, BodyForm form = BodyForm::Raw) { return String(0x223A, text, form); }
    size_t HelpFile(std::u16string_view text, BodyForm form = BodyForm::Raw) { return String(0x2230, text, form); }
    size_t TempFolder(std::u16string_view text) { return String(0x2227, text); }
    // 0x222C: without it no frame window is made.
    size_t FrameWindow(std::span<const uint8_t> body = std::array<uint8_t, 4>{1, 0, 0, 0});
    // 0x2226: a block made by BuildMenuBlock.
    size_t Menu(std::span<const uint8_t> block) { return Chunk(0x2226, block); }
    size_t FrameHandles(std::span<const uint16_t> handles, BodyForm form = BodyForm::Raw);   // 0x222B
    size_t GlobalValues(std::span<const StoredGlobalValue> values, BodyForm form = BodyForm::Raw);   // 0x2232
    size_t GlobalStrings(std::span<const std::u16string> strings, BodyForm form = BodyForm::Raw);  // 0x2233
    size_t Icon(std::span<const uint8_t> bitmapBlock) { return Chunk(0x2235, bitmapBlock); }
    size_t Refused() { return Chunk(0x2236, std::array<uint8_t, 4>{}); }   // 0x2236
    size_t EmbeddedFiles(std::span<const EmbeddedFileEntry> files);   // 0x2238
    // 0x2239: u32 count, {u16 command id, u16 image} pairs.
    size_t MenuImages(std::span<const std::pair<uint16_t, uint16_t>> images);
    size_t Effects(std::span<const EffectRecord> effects);   // 0x2243
    size_t Options(std::span<const uint32_t> words) { return Words(0x2245, words); }
    size_t CodePage(uint32_t codePage) { return Words(0x2246, {&codePage, 1}); }
    size_t Values224D(uint32_t first, uint32_t second);       // 0x224D
    size_t Locale(uint32_t localeId) { return Words(0x2251, {&localeId, 1}); }
    // The extension list: {u16 entry count, u16 slot count} and the entries
    // {s16 size, u16 slot, zeros up to the head size, name, text}; the chunk
    // id follows the form.
    Bytes ExtensionListBody(std::span<const ExtensionListEntry> entries, const ExtensionListFields& fields = {}) const;
    size_t ExtensionList(std::span<const ExtensionListEntry> entries, const ExtensionListFields& fields = {},
                         BodyForm form = BodyForm::Raw);
    // Chunk 0x223E: u16 count, then per module {u16 entry size, u16 name
    // offset (8), u32 reserved, the stored name}; an empty name writes an
    // empty entry (size 0, its head alone).
    Bytes MovementModuleListBody(std::span<const std::u16string> names) const;
    size_t MovementModuleList(std::span<const std::u16string> names, BodyForm form = BodyForm::Raw);

    // A bank chunk (0x6666 + type) holding the records (none: offset 0), then
    // its offset table (0x5555 + type) of offsets from the body's start, 256
    // ahead above build 283 with bit 15 of the first flags word as AppHeader
    // wrote it. The body opens with 4 zero bytes, so that no record has offset 0.
    BankPlacement Bank(int type, std::span<const std::optional<Bytes>> records);
    size_t BankChunk(int type, std::span<const uint8_t> body) { return Chunk(static_cast<uint16_t>(0x6666 + type), body); }
    size_t BankOffsets(int type, std::span<const uint32_t> offsets) {
        return Words(static_cast<uint16_t>(0x5555 + type), offsets);
    }
    // The record forms the header asks for: bit 15 of the first flags word packs them.
    bool packedBanks() const { return flags1_ & 0x8000; }

    FrameWriter NewFrame() const { return FrameWriter(utf16_, key_, headerChecksum_); }
    // 0x3333 with the frame's sub-chunks (End() them first) as its body.
    size_t Frame(const FrameWriter& frame) { return StoredChunk(0x3333, 0, frame.bytes()); }

private:
    uint32_t headerChecksum_ = 0;
    uint32_t build_ = 0;
    uint16_t flags1_ = 0;
    std::optional<std::u16string> name_, aboutLine_;
    bool keyFolderSeen_ = false;
    std::optional<size_t> regionStart_;
};

} // namespace quillwriters
