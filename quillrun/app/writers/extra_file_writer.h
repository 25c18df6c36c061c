// Writes the extra files a program carries after its application data, and
// patches the program's extra-file block so that the player finds them.
//
// The block is the start of the ELF section kExtraFileSectionName of the
// program image: u32 file offset of the first chunk, u16 count of chunks,
// little-endian. Each extra file is a chunk {u16 id, u16 flags, u32 size} whose
// body is the file's name as NUL-terminated UTF-16 followed by its bytes
// (flags 1: the body stored as {u32 unpacked size, u32 packed size, zlib
// stream}). The chunks follow one another at the end of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

inline constexpr char kExtraFileSectionName[] = ".quill_extra";
// The chunk id the writer puts in each header (the player does not read it).
inline constexpr uint16_t kExtraFileChunkId = 0x2238;

struct ExtraFile {
    std::u16string name;
    Bytes data;
    bool compressed = false;
    // Damage: no terminator after the name; the chunk (header and body) cut
    // to this many bytes while its size field keeps the whole body's size.
    bool unterminated = false;
    std::optional<size_t> cutChunkAt{};
};

// Where a section lies in the file.
struct ElfSectionPlace {
    size_t offset = 0;
    size_t size = 0;
};

// The section of a 64-bit little-endian ELF image with that name; throws
// std::invalid_argument when the image has none, or when it holds no bytes
// in the file.
ElfSectionPlace FindElfSection(const Bytes& image, std::string_view name);
// Whether FindElfSection finds it.
bool HasElfSection(const Bytes& image, std::string_view name);

// The program with the chunks of the files appended and its block set to
// their offset and count; throws std::invalid_argument when the program has
// no block or the offset or count does not fit it.
Bytes AppendExtraFiles(const Bytes& program, const std::vector<ExtraFile>& files);

// The block's offset and count as the program file holds them.
struct ExtraFileBlockFields {
    uint32_t offset = 0;
    uint16_t count = 0;
};
ExtraFileBlockFields ReadExtraFileBlock(const Bytes& program);

// SyntheticElfImage (pack_writer.h) with an extra-file block section in it:
// the image still ends with its section table.
Bytes SyntheticElfImageWithExtraBlock();

} // namespace quillwriters
