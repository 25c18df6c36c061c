// Records of the application data's four banks (images, fonts, sounds, music)
// in their plain and packed forms. AppDataWriter::Bank places them in a bank
// chunk (0x6666 + type) followed by its offset table (0x5555 + type).
//
// The packed forms are the ones of applications whose first header flags word
// has bit 15 set; strings are UTF-16 or 8-bit as the data is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

// How a record is stored.
struct RecordForm {
    bool utf16 = true;
    bool packed = false;
};

// Damage to a record's sizes and zlib stream (packed forms and zlib data).
struct RecordDamage {
    std::optional<uint32_t> unpackedSize{};   // the stated unpacked size
    std::optional<uint32_t> packedSize{};     // the stated packed size
    bool corruptZlib = false;
};

// An image: the 32-byte head then its data. Flag bit 3 (plain form) stores the
// data as {u32 unpacked size, zlib stream}; the head's data size is then the
// stored size unless given.
struct ImageRecordFields {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
    uint8_t flags = 0;
    int16_t hotX = 0, hotY = 0, actionX = 0, actionY = 0;
    uint32_t transparent = 0;
    Bytes data;
    std::optional<uint32_t> dataSize{};
    RecordDamage damage{};
};
Bytes ImageRecord(const ImageRecordFields& image, RecordForm form);

// A font: the 12-byte head (checksum, references, size) then the font
// description (92 bytes with a UTF-16 face name, 60 with an 8-bit one).
struct FontRecordFields {
    int32_t height = 0;
    int32_t width = 0;
    int32_t weight = 400;
    uint8_t italic = 0;
    uint8_t charSet = 0;
    std::u16string face;
    RecordDamage damage{};
};
Bytes FontRecord(const FontRecordFields& font, RecordForm form);

// A sound or a music: the 24-byte head {checksum, references, size, type and
// flags, 0, name length}, the name and the data. The size counts name and
// data (a packed music's counts the head, the name as UTF-16 and the data);
// the name is 2 bytes a character in UTF-16 data, 1 in 8-bit data (plain music
// stores it as UTF-16 in both).
struct SoundRecordFields {
    std::u16string name;
    uint32_t typeAndFlags = 1;
    Bytes data;
    std::optional<uint32_t> size{};
    std::optional<uint32_t> nameLength{};
    RecordDamage damage{};
};
Bytes SoundRecord(const SoundRecordFields& sound, RecordForm form);
Bytes MusicRecord(const SoundRecordFields& music, RecordForm form);

} // namespace quillwriters
