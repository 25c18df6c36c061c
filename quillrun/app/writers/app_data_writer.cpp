/*
 * Builds application data and frame data in memory as runs of chunks, and can state false sizes,
 * counts and check values when asked. A typed method lays out a plain body in a local sink; Chunk
 * compresses or enciphers it as the form says, and StoredChunk appends it to the shared sink_ and
 * notes its place in spans_. Those places later serve to patch a size, locate bank records, or
 * copy the data with chunks swapped or repeated. Call order matters in AppDataWriter: the name and
 * about line feed the key that KeyFolder makes, enciphered chunks need that key, and the integrity
 * value covers only what is already written.
 */
#include "quillrun/app/writers/app_data_writer.h"

#include <algorithm>
#include <stdexcept>

namespace quillwriters {

// --- Chunk lists ---------------------------------------------------------------

Bytes ChunkList::EncodeBody(std::span<const uint8_t> data, BodyForm form, const ChunkDamage& damage) const {
    // The form's value is also the flags word of the chunk head: bit 1 means compressed, bit 2
    // enciphered, and both may be set.
    const auto flags = static_cast<uint16_t>(form);
    // Thrown before anything reaches sink_, so a refused chunk leaves the list as it was.
    if ((flags & 2) && !key_) throw std::logic_error("an enciphered chunk needs the chunk key (chunk 0x222E)");
    if (!(flags & 1)) {
        Bytes body(data.begin(), data.end());
        if (flags & 2) key_->Apply(body);
        return body;
    }
    // The damage is done to the finished stream before the key is applied, so a reader meets it
    // only after deciphering. The stated sizes can be replaced separately and do not change how
    // many bytes are written.
    Bytes stream = ZlibCompress(data);
    if (damage.corruptZlib) CorruptZlibStream(stream);
    ByteSink body;
    body.U32(damage.unpackedSize.value_or(static_cast<uint32_t>(data.size())));
    // This is 4, just past the unpacked size. With 100 bytes that pack into 40, the body is 4 + 4
    // + 40 = 48 bytes, and the cipher covers the last 44, packed size included; the unpacked size
    // stays readable without the key.
    const size_t packedAt = body.size();
    body.U32(damage.packedSize.value_or(static_cast<uint32_t>(stream.size())));
    body.Append(stream);
    // Enciphered and compressed: everything after the unpacked size.
    if (flags & 2) key_->Apply(std::span<uint8_t>(body.bytes()).subspan(packedAt));
    return body.Take();
}

size_t ChunkList::Chunk(uint16_t id, std::span<const uint8_t> data, BodyForm form, const ChunkDamage& damage) {
    const Bytes body = EncodeBody(data, form, damage);
    const size_t index = StoredChunk(id, static_cast<uint16_t>(form), body);
    // The size field sits 4 bytes into the chunk, after id and flags. Only the stated size
    // changes: the span keeps the real end, so swapping and repeating still copy the whole chunk.
    if (damage.chunkSize) PatchU32(sink_.bytes(), spans_[index].start + 4, *damage.chunkSize);
    return index;
}

// Appends a body exactly as given; the flags are only recorded, so the caller must have encoded
// the body to match them. The stated size leaves out the 8-byte head: a 5-byte body placed at 16
// states 5 and gets the span 16 to 29, end excluded. The answer is the chunk's index in spans_.
size_t ChunkList::StoredChunk(uint16_t id, uint16_t flags, std::span<const uint8_t> body) {
    ChunkSpan span{id, sink_.size(), 0};
    sink_.U16(id);
    sink_.U16(flags);
    sink_.U32(static_cast<uint32_t>(body.size()));
    sink_.Append(body);
    span.end = sink_.size();
    spans_.push_back(span);
    return spans_.size() - 1;
}

// The character form is fixed for the whole list by utf16_, so the strings of one list share one
// width.
Bytes ChunkList::StoredString(std::u16string_view text) const {
    ByteSink s;
    if (utf16_)
        s.Utf16(text, true);
    else
        s.EightBit(text, true);
    return s.Take();
}

size_t ChunkList::Words(uint16_t id, std::span<const uint32_t> words, BodyForm form) {
    ByteSink s;
    for (uint32_t w : words) s.U32(w);
    return Chunk(id, s.bytes(), form);
}

size_t ChunkList::String(uint16_t id, std::u16string_view text, BodyForm form) {
    return Chunk(id, StoredString(text), form);
}

// Returns a changed copy, put together from five pieces: what precedes the first chunk, the second
// chunk, what lies between, the first chunk, and the rest. The list and its spans stay as they
// were, so spans_ does not describe the copy. An index past the last chunk throws from at().
Bytes ChunkList::WithChunksSwapped(size_t a, size_t b) const {
    if (a > b) std::swap(a, b);
    const Bytes& all = bytes();
    const ChunkSpan& first = spans_.at(a);
    const ChunkSpan& second = spans_.at(b);
    Bytes out(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first.start));
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(second.start), all.begin() + static_cast<std::ptrdiff_t>(second.end));
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(first.end), all.begin() + static_cast<std::ptrdiff_t>(second.start));
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(first.start), all.begin() + static_cast<std::ptrdiff_t>(first.end));
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(second.end), all.end());
    return out;
}

Bytes ChunkList::WithChunkRepeated(size_t a) const {
    const Bytes& all = bytes();
    const ChunkSpan& span = spans_.at(a);
    // The copy runs to the end of the chunk and then resumes from its start, which puts the repeat
    // directly behind the original.
    Bytes out(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(span.end));
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(span.start), all.end());
    return out;
}

// --- Frames --------------------------------------------------------------------

FrameWriter::FrameWriter(bool utf16, const std::optional<ChunkKey>& key, uint32_t checkWord)
    : ChunkList(utf16), checkWord_(checkWord) {
    // The key belongs to the base class, so it cannot stand in the initializer list. A frame gets
    // its key ready-made here; without one, an enciphered form throws in EncodeBody.
    key_ = key;
}

size_t FrameWriter::Header(const FrameHeaderFields& h, BodyForm form) {
    ByteSink s;
    s.I32(h.width);
    s.I32(h.height);
    s.U32(h.background);
    s.U32(h.flags);
    return Chunk(0x3334, s.bytes(), form);
}

size_t FrameWriter::Palette(std::span<const uint32_t> colours, BodyForm form) {
    ByteSink s;
    s.U16(0x300);
    s.U16(static_cast<uint16_t>(colours.size()));
    // The lowest byte goes first and the top byte is replaced by 0: 0x44112233 is written as 33 22
    // 11 00.
    for (uint32_t c : colours) {
        s.U8(static_cast<uint8_t>(c));
        s.U8(static_cast<uint8_t>(c >> 8));
        s.U8(static_cast<uint8_t>(c >> 16));
        s.U8(0);
    }
    return Chunk(0x3337, s.bytes(), form);
}

size_t FrameWriter::Items(std::span<const FrameItemFields> items, std::optional<uint32_t> checkWord,
                          std::optional<uint16_t> statedCount, BodyForm form) {
    ByteSink s;
    // A stated count changes only this field; the records that follow are still those of the span.
    // Each takes 20 bytes, so two items make a body of 2 + 40 + 4 = 46 bytes with the closing
    // check word.
    s.U16(statedCount.value_or(static_cast<uint16_t>(items.size())));
    for (const FrameItemFields& item : items) {
        s.U16(item.number);
        s.U16(item.definition);
        s.I32(item.x);
        s.I32(item.y);
        s.U16(item.creationRef);
        s.U16(item.secondRef);
        s.U16(item.layer);
        s.U16(item.reserved);
    }
    // Without a check word of its own, the list takes the one given to the constructor.
    s.U32(checkWord.value_or(checkWord_));
    return Chunk(0x3338, s.bytes(), form);
}

size_t FrameWriter::Layers(std::span<const LayerFields> layers, BodyForm form) {
    ByteSink s;
    s.U32(static_cast<uint32_t>(layers.size()));
    for (const LayerFields& layer : layers) {
        s.U32(layer.flags);
        s.F32(layer.xCoefficient);
        s.F32(layer.yCoefficient);
        s.U32(layer.itemCount);
        s.U32(layer.firstItem);
        // The name makes the record's length vary, so a layer can be found only by walking the
        // ones before it.
        s.Append(StoredString(layer.name));
    }
    return Chunk(0x3341, s.bytes(), form);
}

size_t FrameWriter::VirtualRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const uint32_t words[] = {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                              static_cast<uint32_t>(bottom)};
    return Words(0x3342, words);
}

size_t FrameWriter::Value16(uint16_t v) {
    ByteSink s;
    s.U16(v);
    return Chunk(0x3344, s.bytes());
}

// The span points at the parameter itself, which is enough because Words copies the value before
// it returns.
size_t FrameWriter::Value32(uint32_t v) { return Words(0x3347, {&v, 1}); }

size_t FrameWriter::LayerEffects(std::span<const InkEffectFields> layers) {
    ByteSink s;
    // Values start after all the 20-byte records, and their offsets count from the start of the
    // body. Two layers with 2 and 1 values get the offsets 40 and 48, and the body ends at 52. A
    // layer without values states offset 0.
    uint32_t valuesAt = static_cast<uint32_t>(layers.size() * 20);
    for (const InkEffectFields& e : layers) {
        s.U32(e.ink);
        s.U32(e.parameter);
        s.I32(e.effectIndex);
        s.U32(static_cast<uint32_t>(e.values.size()));
        s.U32(e.values.empty() ? 0 : valuesAt);
        valuesAt += static_cast<uint32_t>(e.values.size() * 4);
    }
    // Must run through the layers in the same order as the loop above, or the offsets already
    // written would point at another layer's values.
    for (const InkEffectFields& e : layers)
        for (uint32_t v : e.values) s.U32(v);
    return Chunk(0x3345, s.bytes());
}

// Unlike LayerEffects, this stores no offset: the values of the single effect follow its 16-byte
// head directly.
size_t FrameWriter::FrameEffect(const InkEffectFields& effect) {
    ByteSink s;
    s.U32(effect.ink);
    s.U32(effect.parameter);
    s.I32(effect.effectIndex);
    s.U32(static_cast<uint32_t>(effect.values.size()));
    for (uint32_t v : effect.values) s.U32(v);
    return Chunk(0x3349, s.bytes());
}

// --- Application data -------------------------------------------------------------

AppDataWriter::AppDataWriter(const AppDataHeader& header)
    : ChunkList(!(header.magic == std::array<char, 4>{'P', 'A', 'M', 'E'})) {
    // The file header goes into the sink without a chunk head, so it has no span. Its magic has
    // already chosen the string form: PAME gives 8-bit strings, any other magic 16-bit ones.
    for (char c : header.magic) sink_.U8(static_cast<uint8_t>(c));
    sink_.U16(header.version);
    sink_.U16(header.unused);
    sink_.U32(header.kind);
    sink_.U32(header.build);
    // Kept because Bank chooses its offset shift by the build.
    build_ = header.build;
}

BankPlacement AppDataWriter::Bank(int type, std::span<const std::optional<Bytes>> records) {
    ByteSink body;
    // These 4 bytes keep a present record from getting offset 0, which marks an absent one.
    // Records of 10 bytes, none and 6 bytes get the offsets 4, 0 and 14, or 260, 0 and 270 with
    // the shift.
    body.Zeros(4);
    std::vector<uint32_t> offsets;
    std::vector<size_t> starts;
    const uint32_t shift = build_ > 283 && packedBanks() ? 256 : 0;
    for (const std::optional<Bytes>& record : records) {
        if (!record) {
            offsets.push_back(0);
            starts.push_back(0);
            continue;
        }
        offsets.push_back(static_cast<uint32_t>(body.size()) + shift);
        starts.push_back(body.size());
        body.Append(*record);
    }
    BankPlacement at;
    at.bankChunk = BankChunk(type, body.bytes());
    at.bodyAt = spans_[at.bankChunk].start + 8;
    // These are positions in the whole output, not in the body, so the shift is left out; an
    // absent record again gets 0.
    for (size_t i = 0; i < starts.size(); ++i) at.records.push_back(records[i] ? at.bodyAt + starts[i] : 0);
    at.offsetChunk = BankOffsets(type, offsets);
    at.offsetsAt = spans_[at.offsetChunk].start + 8;
    return at;
}

uint32_t AppDataWriter::AppHeader(const AppHeaderFields& f, BodyForm form) {
    ByteSink s;
    s.U32(f.size);
    s.U16(f.flags1);
    s.U16(f.flags2);
    s.U16(f.displayMode);
    s.U16(f.flags3);
    s.I16(f.windowWidth);
    s.I16(f.windowHeight);
    // Score and lives are stored with their bits inverted: 3 lives become 0xFFFFFFFC.
    s.U32(~f.initialScore);
    s.U32(~f.initialLives);
    for (uint16_t c : f.controls) s.U16(c);
    for (const auto& player : f.keys)
        for (uint16_t k : player) s.U16(k);
    s.U32(f.borderColour);
    s.U32(f.frameCount);
    s.U32(f.frameRate);
    s.U32(f.furtherOptions);
    Bytes body = s.Take();
    // Pads with zeros or cuts to the stored length, independently of the size field written first.
    // The checksum comes after this and before encoding, so it covers the plain body at its final
    // length.
    body.resize(f.storedLength, 0);
    headerChecksum_ = RotateAddChecksum(body);
    flags1_ = f.flags1;
    Chunk(0x2223, body, form);
    // Answers the checksum, where most of the chunk methods answer an index.
    return headerChecksum_;
}

size_t AppDataWriter::Name(std::u16string_view text) {
    name_ = std::u16string(text);
    return String(0x2224, text);
}

size_t AppDataWriter::AboutLine(std::u16string_view text) {
    aboutLine_ = std::u16string(text);
    return String(0x223B, text);
}

size_t AppDataWriter::KeyFolder(std::u16string_view text) {
    // This chunk is written before the key is set. The key is made from the name and about line
    // remembered so far, so Name and AboutLine must be called first; a later change to either does
    // not alter it.
    const size_t index = String(0x222E, text);
    keyFolderSeen_ = true;
    SetKey(ChunkKey::FromStrings(utf16_, name_, aboutLine_, std::u16string(text)));
    return index;
}

size_t AppDataWriter::RegionFolder(std::u16string_view text) {
    // Only the first such chunk before KeyFolder marks the start of the integrity region, at its
    // chunk head. Later ones are written but do not move it.
    if (!keyFolderSeen_ && !regionStart_) regionStart_ = sink_.size();
    return String(0x222F, text);
}

uint32_t AppDataWriter::IntegrityValue() const {
    if (!regionStart_) throw std::logic_error("no integrity region: chunk 0x222F must come before 0x222E");
    const Bytes& all = bytes();
    // Sums from the region's start to the current end of the output, heads included and bodies as
    // encoded, so the answer changes with each chunk appended.
    const uint32_t sum = RotateAddChecksum(std::span(all).subspan(*regionStart_));
    return sum ^ kIntegrityConstant;
}

size_t AppDataWriter::Integrity(bool correct, BodyForm form) {
    // Taken before the chunk is appended, so the value does not cover itself. A false value
    // differs from the right one in the lowest bit only.
    uint32_t value = IntegrityValue();
    if (!correct) value ^= 0x01;
    ByteSink s;
    s.U32(value);
    return Chunk(0x2242, s.bytes(), form);
}

size_t AppDataWriter::FrameWindow(std::span<const uint8_t> body) { return Chunk(0x222C, body); }

size_t AppDataWriter::FrameHandles(std::span<const uint16_t> handles, BodyForm form) {
    ByteSink s;
    for (uint16_t h : handles) s.U16(h);
    return Chunk(0x222B, s.bytes(), form);
}

size_t AppDataWriter::GlobalValues(std::span<const StoredGlobalValue> values, BodyForm form) {
    ByteSink s;
    s.U16(static_cast<uint16_t>(values.size()));
    // All the slots come first, then all the types: three values take 2 + 12 + 3 = 17 bytes.
    for (const StoredGlobalValue& v : values) s.U32(v.slot);
    for (const StoredGlobalValue& v : values) s.U8(v.type);
    return Chunk(0x2232, s.bytes(), form);
}

size_t AppDataWriter::GlobalStrings(std::span<const std::u16string> strings, BodyForm form) {
    ByteSink s;
    s.U32(static_cast<uint32_t>(strings.size()));
    for (const std::u16string& text : strings) s.Append(StoredString(text));
    return Chunk(0x2233, s.bytes(), form);
}

size_t AppDataWriter::EmbeddedFiles(std::span<const EmbeddedFileEntry> files) {
    ByteSink s;
    s.U32(static_cast<uint32_t>(files.size()));
    for (const EmbeddedFileEntry& f : files) {
        // Counts characters, not bytes: a name of 5 characters states 5 in either string form.
        s.U16(static_cast<uint16_t>(f.name.size()));
        if (utf16_)
            s.Utf16(f.name, false);
        else
            s.EightBit(f.name, false);
        s.U32(static_cast<uint32_t>(f.data.size()));
        s.Append(f.data);
    }
    return Chunk(0x2238, s.bytes());
}

Bytes AppDataWriter::ExtensionListBody(std::span<const ExtensionListEntry> entries,
                                       const ExtensionListFields& fields) const {
    ByteSink s;
    s.U16(fields.entryCount.value_or(static_cast<uint16_t>(entries.size())));
    s.U16(fields.slotCount);
    // The head length includes the size and slot words, which is why 4 is taken off for the zeros
    // below.
    const size_t headSize = fields.newForm ? 16 : 8;
    for (const ExtensionListEntry& e : entries) {
        Bytes strings = StoredString(e.name);
        const Bytes text = StoredString(e.text);
        strings.insert(strings.end(), text.begin(), text.end());
        // The size spans head and strings, and a skipped entry states it negated: 30 bytes of
        // strings in the new form give 46, or -46 when skipped. A size given in the entry replaces
        // the field alone.
        const auto whole = static_cast<int16_t>(headSize + strings.size());
        s.U16(static_cast<uint16_t>(e.size.value_or(e.skipped ? static_cast<int16_t>(-whole) : whole)));
        s.U16(e.slot);
        s.Append(Bytes(headSize - 4, 0));
        s.Append(strings);
    }
    return s.Take();
}

size_t AppDataWriter::ExtensionList(std::span<const ExtensionListEntry> entries, const ExtensionListFields& fields,
                                    BodyForm form) {
    return Chunk(fields.newForm ? 0x2234 : 0x2228, ExtensionListBody(entries, fields), form);
}

Bytes AppDataWriter::MovementModuleListBody(std::span<const std::u16string> names) const {
    ByteSink s;
    s.U16(static_cast<uint16_t>(names.size()));
    for (const std::u16string& name : names) {
        const Bytes stored = name.empty() ? Bytes() : StoredString(name);
        // An empty name states size 0, yet its 8 head bytes are still written. A name stored in 10
        // bytes states 18.
        s.U16(static_cast<uint16_t>(name.empty() ? 0 : 8 + stored.size()));
        s.U16(8);
        s.U32(0);
        s.Append(stored);
    }
    return s.Take();
}

size_t AppDataWriter::MovementModuleList(std::span<const std::u16string> names, BodyForm form) {
    return Chunk(0x223E, MovementModuleListBody(names), form);
}

size_t AppDataWriter::MenuImages(std::span<const std::pair<uint16_t, uint16_t>> images) {
    ByteSink s;
    s.U32(static_cast<uint32_t>(images.size()));
    for (const auto& [id, image] : images) {
        s.U16(id);
        s.U16(image);
    }
    return Chunk(0x2239, s.bytes());
}

size_t AppDataWriter::Effects(std::span<const EffectRecord> effects) { return Chunk(0x2243, EffectsBlock(effects)); }

Bytes EffectsBlock(std::span<const EffectRecord> effects) {
    ByteSink s;
    s.U32(static_cast<uint32_t>(effects.size()));
    const size_t tableAt = s.size();
    // Room for one offset per effect, filled in as each record's position becomes known. The
    // offsets count from the start of the block.
    s.Zeros(effects.size() * 4);
    for (size_t i = 0; i < effects.size(); ++i) {
        const EffectRecord& e = effects[i];
        // Texts and type bytes can end a record at any position, so the next one is moved up to a
        // multiple of 4.
        s.AlignTo(4);
        const size_t recordAt = s.size();
        PatchU32(s.bytes(), tableAt + 4 * i, static_cast<uint32_t>(recordAt));
        // Head {name, text, parameter description, options}, then the
        // description {count, types, names}, then the texts; offsets from the
        // record's start.
        const size_t headLength = 16 + (e.hasParameters ? 12 : 0);
        // Works out the layout before writing, so the appends below must keep this order. For the
        // name "ab", the text "c" and two parameter types, the head is 28 bytes, the name is at
        // 28, the text at 31, the types at 33 and the parameter names at 35.
        size_t at = headLength;
        const size_t nameAt = at;
        at += e.name.size() + 1;
        const size_t textAt = at;
        at += e.text.size() + 1;
        const size_t typesAt = at;
        at += e.parameterTypes.size();
        const size_t namesAt = at;
        s.U32(static_cast<uint32_t>(nameAt));
        s.U32(static_cast<uint32_t>(textAt));
        // The parameter description directly follows the four head words, hence 16; 0 tells that
        // there is none.
        s.U32(e.hasParameters ? 16u : 0u);
        s.U32(e.options);
        if (e.hasParameters) {
            s.U32(static_cast<uint32_t>(e.parameterTypes.size()));
            s.U32(static_cast<uint32_t>(typesAt));
            s.U32(static_cast<uint32_t>(namesAt));
        }
        s.Text(e.name);
        s.U8(0);
        s.Text(e.text);
        s.U8(0);
        s.Append(e.parameterTypes);
        for (const std::string& n : e.parameterNames) {
            s.Text(n);
            s.U8(0);
        }
    }
    return s.bytes();
}

Bytes IconBitmapBlock(uint16_t bitCount) {
    ByteSink s;
    s.U32(40);
    s.I32(2);
    s.I32(2);
    s.U16(1);
    s.U16(bitCount);
    s.Zeros(24);
    // Any bit count other than 4 gets 256 colours and one byte per pixel. With 4 bits the block is
    // 40 + 64 + 8 + 8 = 120 bytes.
    const uint32_t colours = bitCount == 4 ? 16 : 256;
    for (uint32_t i = 0; i < colours; ++i) s.U32(i == 1 ? 0x00FF0000 : 0);
    if (bitCount == 4) {
        // Each row is filled up to 4 bytes. 0x11 holds two pixels of colour 1; 0x01 holds colour 0
        // on the left and colour 1 on the right.
        s.Append(std::array<uint8_t, 4>{0x11, 0, 0, 0}); // bottom row
        s.Append(std::array<uint8_t, 4>{0x01, 0, 0, 0}); // top row
    } else {
        s.Append(std::array<uint8_t, 4>{1, 1, 0, 0});
        s.Append(std::array<uint8_t, 4>{0, 1, 0, 0});
    }
    s.Append(std::array<uint8_t, 4>{0x00, 0, 0, 0}); // mask, bottom row
    s.Append(std::array<uint8_t, 4>{0x40, 0, 0, 0}); // top row
    return s.Take();
}

size_t AppDataWriter::Values224D(uint32_t first, uint32_t second) {
    const uint32_t words[] = {first, second};
    return Words(0x224D, words);
}

} // namespace quillwriters
