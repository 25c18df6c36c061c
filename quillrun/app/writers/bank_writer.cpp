/*
 * Turns field structs into the bytes of single bank records. Each builder fills a ByteSink in file
 * order, and the form decides what is compressed: images and fonts are packed whole behind two
 * size words, a sound keeps its head plain, and music packs its head too but states only the
 * unpacked size. Sizes are taken from the real bytes unless a field or the damage overrides them,
 * which is how inconsistent records are made.
 */
#include "quillrun/app/writers/bank_writer.h"

namespace quillwriters {

namespace {

// A zlib stream of the data, damaged as asked.
Bytes Stream(std::span<const uint8_t> data, const RecordDamage& damage) {
    Bytes stream = ZlibCompress(data);
    if (damage.corruptZlib) CorruptZlibStream(stream);
    return stream;
}

// {u32 unpacked size, u32 packed size, stream}.
Bytes PackedForm(std::span<const uint8_t> data, const RecordDamage& damage) {
    const Bytes stream = Stream(data, damage);
    ByteSink s;
    s.U32(damage.unpackedSize.value_or(static_cast<uint32_t>(data.size())));
    s.U32(damage.packedSize.value_or(static_cast<uint32_t>(stream.size())));
    s.Append(stream);
    return s.Take();
}

// Writes no terminator: a sound's length stands in its head, and a font's face is followed by zero
// padding.
void Name(ByteSink& s, std::u16string_view name, bool utf16) {
    if (utf16)
        s.Utf16(name, false);
    else
        s.EightBit(name, false);
}

// The name length counts UTF-16 units, not bytes, so the caller passes the byte count separately:
// "Boom" in UTF-16 has length 4 but adds 8 to the size.
Bytes SoundHead(const SoundRecordFields& f, uint32_t nameBytes) {
    ByteSink s;
    s.U32(0);
    s.U32(0);
    s.U32(f.size.value_or(static_cast<uint32_t>(nameBytes + f.data.size())));
    s.U32(f.typeAndFlags);
    s.U32(0);
    s.U32(f.nameLength.value_or(static_cast<uint32_t>(f.name.size())));
    return s.Take();
}

} // namespace

Bytes ImageRecord(const ImageRecordFields& f, RecordForm form) {
    Bytes data = f.data;
    // A packed record is compressed as a whole later, so its data goes in as given even though
    // flag bit 3 still reaches the head.
    if (!form.packed && (f.flags & 0x08)) {
        ByteSink z;
        z.U32(f.damage.unpackedSize.value_or(static_cast<uint32_t>(f.data.size())));
        z.Append(Stream(f.data, f.damage));
        data = z.Take();
    }
    ByteSink s;
    s.U32(0); // checksum
    s.U32(0); // references
    s.U32(f.dataSize.value_or(static_cast<uint32_t>(data.size())));
    s.U16(f.width);
    s.U16(f.height);
    s.U8(f.format);
    s.U8(f.flags);
    s.U16(0);
    s.I16(f.hotX);
    s.I16(f.hotY);
    s.I16(f.actionX);
    s.I16(f.actionY);
    s.U32(f.transparent);
    s.Append(data);
    return form.packed ? PackedForm(s.bytes(), f.damage) : s.Take();
}

Bytes FontRecord(const FontRecordFields& f, RecordForm form) {
    ByteSink s;
    s.U32(0);
    s.U32(0);
    // The size includes the 12-byte head: 12 + 92 or 12 + 60.
    s.U32(form.utf16 ? 104 : 72);
    s.I32(f.height);
    s.I32(f.width);
    s.I32(0);
    s.I32(0);
    s.I32(f.weight);
    s.U8(f.italic);
    s.U8(0);
    s.U8(0);
    s.U8(f.charSet);
    s.Zeros(4);
    const size_t faceAt = s.size();
    // Cutting to 31 characters leaves room for a zero after the face and keeps the padding below
    // from wrapping around: "Arial" in UTF-16 takes 10 bytes and gets 54 zeros.
    Name(s, f.face.substr(0, 31), form.utf16);
    s.Zeros(faceAt + (form.utf16 ? 64 : 32) - s.size());
    return form.packed ? PackedForm(s.bytes(), f.damage) : s.Take();
}

Bytes SoundRecord(const SoundRecordFields& f, RecordForm form) {
    ByteSink body;
    Name(body, f.name, form.utf16);
    const uint32_t nameBytes = static_cast<uint32_t>(body.size());
    body.Append(f.data);
    ByteSink s(SoundHead(f, nameBytes));
    if (!form.packed) {
        s.Append(body.bytes());
        return s.Take();
    }
    // Name and data share one stream. Its unpacked size is already the head's size field, so only
    // the packed size is added.
    const Bytes stream = Stream(body.bytes(), f.damage);
    s.U32(f.damage.packedSize.value_or(static_cast<uint32_t>(stream.size())));
    s.Append(stream);
    return s.Take();
}

Bytes MusicRecord(const SoundRecordFields& f, RecordForm form) {
    // The plain form's name is UTF-16 in either data; the plain size counts
    // the name's bytes and the data, the packed size the head, the name as
    // UTF-16 and the data.
    ByteSink name;
    Name(name, f.name, form.utf16 || !form.packed);
    // With a 4-character name and 10 data bytes, packed 8-bit data gives 24 + 8 + 10 = 42 here,
    // while the unpacked size stated below is the real 38.
    const uint32_t counted = form.packed ? 24 + 2 * static_cast<uint32_t>(f.name.size()) : static_cast<uint32_t>(name.size());
    ByteSink whole(SoundHead(f, counted));
    whole.Append(name.bytes());
    whole.Append(f.data);
    if (!form.packed) return whole.Take();
    ByteSink s;
    s.U32(f.damage.unpackedSize.value_or(static_cast<uint32_t>(whole.size())));
    s.Append(Stream(whole.bytes(), f.damage));
    return s.Take();
}

} // namespace quillwriters
