/*
 * Serialises object definitions and the data blocks inside them into byte vectors. The block
 * builders keep no shared state: their results are appended behind the common part of a
 * DefinitionData, whose bytes become the data of a DefinitionFields, and the list writer wraps
 * those in sub-chunks. Data stays in loaded order until the list is written, where the word
 * reordering is applied once. Offsets inside a block count from a start within that same block, so
 * a finished block can be placed anywhere.
 */
#include "quillrun/app/writers/definition_writer.h"

#include <cmath>

namespace quillwriters {

namespace {

// Neither helper checks bounds or grows the vector: at + 2 must not exceed the size.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// Data shorter than the 62-byte common part comes back unchanged. This is not its own inverse: a
// second pass would move the zero now at 10 over the word kept at 14, so callers hand in loaded
// order only.
Bytes StoredDefinitionData(Bytes loaded) {
    if (loaded.size() < 62) return loaded;
    // All five words are read before the first write, because the exchanges below overwrite their
    // own sources.
    const uint16_t w4 = Get16(loaded, 4), w6 = Get16(loaded, 6), w10 = Get16(loaded, 10);
    const uint16_t w12 = Get16(loaded, 12), w36 = Get16(loaded, 36);
    Put16(loaded, 4, w6);
    Put16(loaded, 6, w4);
    Put16(loaded, 10, 0);
    Put16(loaded, 14, w10);
    Put16(loaded, 12, w36);
    Put16(loaded, 36, w12);
    return loaded;
}

Bytes DefinitionListBody(bool utf16, std::span<const DefinitionFields> definitions, const DefinitionListFields& fields,
                         std::vector<ChunkSpan>* spans) {
    ChunkList list(utf16);
    for (const DefinitionFields& d : definitions) {
        ByteSink header;
        header.U16(d.handle);
        header.U16(d.type);
        header.U16(d.flags);
        header.U16(0);
        header.U32(d.inkEffect);
        header.U32(d.inkParameter);
        list.Chunk(0x4444, header.bytes());
        list.String(0x4445, d.name);
        // Types 0 and 1 have no common part to reorder and go out as given. A definition without
        // data gets no 0x4446 chunk at all, which differs from one with empty data.
        if (d.data) list.Chunk(0x4446, d.type >= 2 ? StoredDefinitionData(*d.data) : *d.data);
        if (d.effect) {
            ByteSink block;
            // The first element is the effect index and the rest are values, so the count is one
            // less than the size: {7, 10, 20} is written as 7, 2, 10, 20. A present but empty
            // vector gives index 0 and count 0.
            block.U32(d.effect->empty() ? 0 : (*d.effect)[0]);
            block.U32(d.effect->empty() ? 0 : static_cast<uint32_t>(d.effect->size() - 1));
            for (size_t i = 1; i < d.effect->size(); ++i) block.U32((*d.effect)[i]);
            list.Chunk(0x4448, block.bytes());
        }
    }
    list.End();
    ByteSink body;
    // An override changes only this word; the sub-chunks of all the definitions are still written.
    body.U32(fields.storedCount.value_or(static_cast<uint32_t>(definitions.size())));
    body.Append(list.bytes());
    if (spans) {
        *spans = list.chunks();
        // The list measured its spans without the 4-byte count now in front of it, so both ends
        // move by 4 to fit the returned body.
        for (ChunkSpan& s : *spans) {
            s.start += 4;
            s.end += 4;
        }
    }
    return body.bytes();
}

size_t WriteDefinitions(AppDataWriter& app, std::span<const DefinitionFields> definitions,
                        const DefinitionListFields& fields) {
    return app.StoredChunk(fields.id, 0, DefinitionListBody(app.utf16(), definitions, fields));
}

// Both setters write in place, so the field must already lie within bytes; only Block makes the
// data longer.
void DefinitionData::Word(size_t at, uint16_t v) { Put16(bytes, at, v); }
void DefinitionData::Long(size_t at, uint32_t v) {
    Put16(bytes, at, static_cast<uint16_t>(v));
    Put16(bytes, at + 2, static_cast<uint16_t>(v >> 16));
}

// The offset is the size before the append: the first block on a fresh object lands at 62. Field 0
// means that no offset is recorded, and the caller can use the returned one. The recorded word has
// 16 bits, so a block must start below 65536 for it to be exact.
size_t DefinitionData::Block(size_t field, const Bytes& block) {
    const size_t at = bytes.size();
    if (field) Word(field, static_cast<uint16_t>(at));
    bytes.insert(bytes.end(), block.begin(), block.end());
    return at;
}

namespace {
// The 16 bytes common to both backdrop kinds; the image number or the shape record therefore
// starts at 16.
void BackdropHead(ByteSink& out, const BackdropFields& f) {
    out.U32(0);
    out.U16(f.obstacle);
    out.U16(f.mode);
    out.I32(f.width);
    out.I32(f.height);
}
} // namespace

Bytes ImageBackdropData(const BackdropFields& fields, uint16_t image) {
    ByteSink out;
    BackdropHead(out, fields);
    out.U16(image);
    return out.bytes();
}

Bytes QuickBackdropData(const BackdropFields& fields, const ShapeFields& shape) {
    ByteSink out;
    BackdropHead(out, fields);
    out.U16(shape.thickness);
    out.U32(shape.borderColour);
    out.U16(shape.shape);
    out.U16(shape.fill);
    out.U32(shape.colour1);
    out.U32(shape.colour2);
    out.U32(shape.gradientFlags);
    return out.bytes();
}

// The flags follow the last value, so their position depends on the count: with two values they
// are at byte 10.
Bytes AlterableValuesList(std::span<const int32_t> values, uint32_t flags) {
    ByteSink out;
    out.U16(static_cast<uint16_t>(values.size()));
    for (int32_t v : values) out.I32(v);
    out.U32(flags);
    return out.Take();
}

// There is no 8-bit form here: the strings are UTF-16 whatever form the rest of the data uses.
Bytes AlterableStringsList(std::span<const std::u16string> strings) {
    ByteSink out;
    out.U16(static_cast<uint16_t>(strings.size()));
    for (const std::u16string& s : strings) out.Utf16(s, true);
    return out.Take();
}

// Wraps each frame list in a direction with zero speeds, repeat and loop-back, then leaves the
// layout to the detailed overload. Empty directions are passed on too, so the others keep their
// index.
Bytes AnimationsBlock(std::span<const Animation> animations) {
    std::vector<AnimationFields> detailed;
    for (const Animation& animation : animations) {
        AnimationFields directions;
        for (const Direction& frames : animation) directions.push_back(DirectionFields{0, 0, 0, 0, frames});
        detailed.push_back(std::move(directions));
    }
    return AnimationsBlock(std::span<const AnimationFields>(detailed));
}

Bytes AnimationsBlock(std::span<const AnimationFields> animations) {
    // Head: u16 size (unread), u16 count, s16 offsets; then each animation's
    // 32 direction offsets followed by its directions {u8 minimum speed, u8
    // maximum speed, s16 repeat, s16 loop-back, s16 frame count, frames}.
    Bytes out(4 + 2 * animations.size(), 0);
    Put16(out, 2, static_cast<uint16_t>(animations.size()));
    for (size_t a = 0; a < animations.size(); ++a) {
        // The offset word stays 0, which marks the animation as none while keeping its place in
        // the numbering.
        if (animations[a].empty()) continue;
        const size_t at = out.size();
        // Animation offsets count from the block's start, but direction offsets count from their
        // animation's own table. One animation with one direction of two frames: the table is at
        // 6, the direction at 70, its stored offset is 64 and the block ends at 82.
        Put16(out, 4 + 2 * a, static_cast<uint16_t>(at));
        out.resize(at + 64, 0);
        // Directions past the 32nd are ignored, since the table has 64 bytes. Missing or frameless
        // ones keep offset 0.
        for (size_t d = 0; d < animations[a].size() && d < 32; ++d) {
            const DirectionFields& direction = animations[a][d];
            if (direction.frames.empty()) continue;
            const size_t dir = out.size();
            Put16(out, at + 2 * d, static_cast<uint16_t>(dir - at));
            out.resize(dir + 8 + 2 * direction.frames.size(), 0);
            out[dir] = direction.minSpeed;
            out[dir + 1] = direction.maxSpeed;
            Put16(out, dir + 2, static_cast<uint16_t>(direction.repeat));
            Put16(out, dir + 4, static_cast<uint16_t>(direction.loopBack));
            Put16(out, dir + 6, static_cast<uint16_t>(direction.frames.size()));
            for (size_t f = 0; f < direction.frames.size(); ++f) Put16(out, dir + 8 + 2 * f, direction.frames[f]);
        }
    }
    return out;
}

Bytes StringTypeData(std::span<const ParagraphFields> paragraphs, bool utf16, int32_t width, int32_t height) {
    ByteSink sink;
    sink.U32(0);
    sink.U32(static_cast<uint32_t>(width));
    sink.U32(static_cast<uint32_t>(height));
    sink.U32(static_cast<uint32_t>(paragraphs.size()));
    // The paragraphs begin after the 16-byte head and one u32 offset each. Two UTF-16 paragraphs
    // "Text" take 18 bytes apiece, so their offsets are 24 and 42.
    const size_t tableEnd = 16 + 4 * paragraphs.size();
    Bytes strings;
    std::vector<uint32_t> offsets;
    for (const ParagraphFields& p : paragraphs) {
        offsets.push_back(static_cast<uint32_t>(tableEnd + strings.size()));
        ByteSink s;
        s.U16(p.font);
        s.U16(p.flags);
        s.U32(p.colour);
        if (utf16)
            s.Utf16(p.text, true);
        else
            s.EightBit(p.text, true);
        strings.insert(strings.end(), s.bytes().begin(), s.bytes().end());
    }
    // The offsets precede the paragraphs but depend on their lengths, so the paragraphs are
    // gathered apart first.
    for (uint32_t o : offsets) sink.U32(o);
    sink.Append(strings);
    return sink.bytes();
}

Bytes StringTypeData(std::span<const uint16_t> fonts, bool utf16) {
    std::vector<ParagraphFields> paragraphs;
    for (uint16_t font : fonts) paragraphs.push_back(ParagraphFields{font});
    return StringTypeData(paragraphs, utf16);
}

Bytes FormattedTextData(const FormattedTextFields& fields) {
    ByteSink sink;
    sink.U32(0);
    sink.U32(0);
    sink.U32(fields.options);
    sink.U32(fields.colour);
    sink.U16(static_cast<uint16_t>(fields.width));
    // The zero words after width and height hold the later fields in place, so that the text
    // length falls at 28 and the text at 32.
    sink.U16(0);
    sink.U16(static_cast<uint16_t>(fields.height));
    sink.U16(0);
    sink.U32(0);
    sink.U32(static_cast<uint32_t>(fields.rtf.size()));
    sink.Append(fields.rtf);
    return sink.bytes();
}

// Uses the layout of CounterDisplayData with width, height, player and format left 0: the display
// type is at 14, the font at 18, the image count at 20 and the images from 22.
Bytes CounterTypeData(uint16_t display, std::span<const uint16_t> images, uint16_t font) {
    ByteSink sink;
    for (int i = 0; i < 14; ++i) sink.U8(0);
    sink.U16(display);
    sink.U16(0);
    sink.U16(font);
    sink.U16(static_cast<uint16_t>(images.size()));
    for (uint16_t image : images) sink.U16(image);
    // As long as the fields the kind reads: kind 1 its 14 images, 2 and 3
    // the shape to +42, 5 the colour to +34.
    const size_t least = display == 1 ? 50 : display == 2 || display == 3 ? 42 : display == 5 ? 34 : 0;
    // Only pads, never cuts: kind 1 with three images has 28 bytes and gains 22 zeros, while a
    // list of more than 14 images keeps its full length.
    if (sink.size() < least) sink.Zeros(least - sink.size());
    return sink.bytes();
}

Bytes CounterDisplayData(const CounterDisplayFields& f) {
    ByteSink sink;
    sink.U32(0);
    sink.I32(f.width);
    sink.I32(f.height);
    sink.U16(f.player);
    sink.U16(f.kind);
    sink.U16(f.format);
    sink.U16(f.font);
    // Each kind's part starts at byte 20, after the common fields.
    switch (f.kind) {
    case 1:
    case 4:
        sink.U16(static_cast<uint16_t>(f.images.size()));
        for (uint16_t image : f.images) sink.U16(image);
        break;
    case 2:
    case 3:
        sink.U16(f.shape.thickness);
        sink.U32(f.shape.borderColour);
        sink.U16(f.shape.shape);
        sink.U16(f.shape.fill);
        sink.U32(f.shape.colour1);
        sink.U32(f.shape.colour2);
        sink.U32(f.shape.gradientFlags);
        break;
    case 5:
        // These zeros stand where a shape record has thickness, border colour, shape and fill, so
        // colour 1 is at 30 for kinds 2, 3 and 5 alike.
        sink.Zeros(10);
        sink.U32(f.shape.colour1);
        break;
    default:
        break;
    }
    return sink.bytes();
}

// The values are stored as given: nothing checks that the initial value lies between the limits.
Bytes CounterLimitsData(int32_t initial, int32_t minimum, int32_t maximum) {
    ByteSink sink;
    sink.U16(0);
    sink.I32(initial);
    sink.I32(minimum);
    sink.I32(maximum);
    return sink.bytes();
}

Bytes MovementsBlock(std::span<const MovementFields> movements, bool utf16) {
    ByteSink head;
    head.U32(static_cast<uint32_t>(movements.size()));
    ByteSink tail;
    // Names and data follow the whole entry table, so the tail's final position is known before it
    // is built, and the offsets can be written in the same pass.
    const size_t base = 4 + 16 * movements.size();
    for (const MovementFields& m : movements) {
        const size_t name = base + tail.size();
        if (utf16)
            tail.Utf16(m.module, true);
        else
            tail.EightBit(m.module, true);
        // An 8-bit name can have an odd length; the base is a multiple of 4, so aligning the tail
        // also aligns the data within the block. With one movement and an empty 8-bit name, the
        // name is at 20 and the data at 22.
        tail.AlignTo(2);
        const size_t at = base + tail.size();
        tail.U16(m.player);
        tail.U16(m.type);
        tail.U8(m.moveAtStart);
        tail.U8(m.options);
        tail.U16(0);
        tail.U32(m.directions);
        // The common head is 12 bytes, so 14 zeros bring the private data to byte 26. Type 14
        // ignores fields, and other types ignore privateData.
        if (m.type == 14) {
            tail.Zeros(14);
            tail.Append(m.privateData);
        } else {
            tail.Append(m.fields);
        }
        head.U32(static_cast<uint32_t>(name));
        head.U32(m.identifier);
        head.U32(static_cast<uint32_t>(at));
        // The size covers the movement data alone, without its name or padding. A given storedSize
        // replaces this word but leaves the bytes and the later offsets as they are.
        head.U32(m.storedSize.value_or(static_cast<uint32_t>(base + tail.size() - at)));
    }
    head.Append(tail.bytes());
    return head.Take();
}

Bytes MouseFields(int16_t left, int16_t right, int16_t top, int16_t bottom) {
    ByteSink sink;
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
    for (int16_t v : {left, right, top, bottom}) sink.U16(static_cast<uint16_t>(v));
    return sink.Take();
}

Bytes RaceCarFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t rotatingSpeed,
                    uint16_t kept, uint16_t directionCount, uint16_t reverse) {
    ByteSink sink;
    // The order in this list is the stored order; exchanging two names would silently change the
    // format.
    for (uint16_t v : {maxSpeed, acceleration, deceleration, rotatingSpeed, kept, directionCount, reverse}) sink.U16(v);
    return sink.Take();
}

Bytes EightDirectionsFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t kept,
                            uint32_t allowed) {
    ByteSink sink;
    for (uint16_t v : {maxSpeed, acceleration, deceleration, kept}) sink.U16(v);
    // The four words before it take 8 bytes, which puts this mask at byte 20 of the movement data.
    sink.U32(allowed);
    return sink.Take();
}

Bytes BouncingBallFields(uint16_t speed, uint16_t randomiser, uint16_t angles, uint16_t security,
                         uint16_t deceleration) {
    ByteSink sink;
    for (uint16_t v : {speed, randomiser, angles, security, deceleration}) sink.U16(v);
    return sink.Take();
}

Bytes PlatformFields(uint16_t maxSpeed, uint16_t acceleration, uint16_t deceleration, uint16_t jumpControl,
                     uint16_t gravity, uint16_t jumpStrength) {
    ByteSink sink;
    for (uint16_t v : {maxSpeed, acceleration, deceleration, jumpControl, gravity, jumpStrength}) sink.U16(v);
    return sink.Take();
}

// Nodes vary in length with their names, so each begins with the sizes of the node before it and
// of itself, which link the list in both directions.
Bytes PathFields(std::span<const PathNodeFields> nodes, bool loop, bool returnToStart, bool reverseAtEnd,
                 bool utf16, uint16_t minSpeed, uint16_t maxSpeed) {
    ByteSink sink;
    sink.U16(static_cast<uint16_t>(nodes.size()));
    sink.U16(minSpeed);
    sink.U16(maxSpeed);
    sink.U8(loop ? 1 : 0);
    sink.U8(returnToStart ? 1 : 0);
    sink.U8(reverseAtEnd ? 1 : 0);
    sink.U8(0);
    size_t previous = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PathNodeFields& n = nodes[i];
        ByteSink name;
        if (utf16)
            name.Utf16(n.name, true);
        else
            name.EightBit(n.name, true);
        // The link bytes hold 8 bits, so a node must not exceed 255 bytes: a name of up to 238
        // characters in 8-bit form, or 118 units in UTF-16.
        const size_t size = 16 + name.size();
        const double exact = std::sqrt(double(n.dx) * n.dx + double(n.dy) * n.dy);
        const uint16_t length = n.length.value_or(static_cast<uint16_t>(std::lround(exact)));
        // Maps a full turn to 32 steps, with 0 to the right and 8 up; dy is negated because it
        // grows downwards. For (0, 10) the result is -8, which the mask with 31 turns into 24.
        const double angle = std::atan2(-double(n.dy), double(n.dx)) * 16.0 / 3.14159265358979323846;
        const uint8_t direction = n.direction.value_or(static_cast<uint8_t>(static_cast<int>(std::lround(angle)) & 31));
        // The first node has no predecessor and the last no successor; 0 marks both ends.
        sink.U8(static_cast<uint8_t>(i == 0 ? 0 : previous));
        sink.U8(static_cast<uint8_t>(i + 1 == nodes.size() ? 0 : size));
        sink.U8(n.speed);
        sink.U8(direction);
        sink.U16(static_cast<uint16_t>(n.dx));
        sink.U16(static_cast<uint16_t>(n.dy));
        // Cosine and sine are scaled by 16384 and use the unrounded length, even when a length is
        // given: (3, 4) yields 9830 and 13107. The sine keeps the sign of dy, unlike the
        // direction. A node without motion gets 0 for both instead of a division by zero.
        sink.U16(static_cast<uint16_t>(exact > 0 ? std::lround(n.dx * 16384.0 / exact) : 0));
        sink.U16(static_cast<uint16_t>(exact > 0 ? std::lround(n.dy * 16384.0 / exact) : 0));
        sink.U16(length);
        sink.U16(static_cast<uint16_t>(n.pause));
        sink.Append(name.bytes());
        previous = size;
    }
    return sink.Take();
}

Bytes SubApplicationTypeData(std::u16string_view name, bool utf16, const Bytes& tail) {
    ByteSink sink;
    sink.U32(0);
    sink.U32(320);
    sink.U32(200);
    sink.U16(0);
    sink.U16(0);
    sink.U32(0);
    sink.U32(0);   // icon offset, set below
    sink.U32(0);
    if (utf16) {
        sink.Utf16(name, true);
        // The fixed name field ends at 548, where the tail then starts; a longer name is not cut
        // and pushes the tail further back.
        if (sink.size() < 28 + 520) sink.Zeros(28 + 520 - sink.size());
    } else {
        sink.EightBit(name, true);
    }
    if (!tail.empty()) {
        const auto at = static_cast<uint32_t>(sink.size());
        // The offset is known only once the name is written, so it is put into the header
        // afterwards.
        for (int i = 0; i < 4; ++i) sink.bytes()[20 + i] = static_cast<uint8_t>(at >> (8 * i));
        sink.Append(tail);
    }
    return sink.Take();
}

// Builds the block with the default size first, then overwrites fields in place. The patches all
// fall within the 28-byte header, so they are in range for any name and leave the icon offset at
// 20 intact.
Bytes SubApplicationTypeData(const SubApplicationFields& f, bool utf16) {
    Bytes bytes = SubApplicationTypeData(f.name, utf16, f.icon);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(4, static_cast<uint32_t>(f.width));
    put32(8, static_cast<uint32_t>(f.height));
    bytes[14] = static_cast<uint8_t>(f.startFrame);
    bytes[15] = static_cast<uint8_t>(f.startFrame >> 8);
    put32(16, f.flags);
    return bytes;
}

} // namespace quillwriters
