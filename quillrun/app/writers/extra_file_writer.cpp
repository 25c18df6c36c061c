/*
 * Finds a section of an ELF image by name and uses it to attach extra files to a program.
 * FindElfSection walks the section table through the bounds-checked Read, and both
 * AppendExtraFiles and ReadExtraFileBlock use it to locate the block. AppendExtraFiles patches
 * that block in a copy of the program and adds the chunks ChunkOf builds.
 * SyntheticElfImageWithExtraBlock makes a small image that has such a block.
 */
#include "quillrun/app/writers/extra_file_writer.h"

#include <stdexcept>

#include "quillrun/app/writers/pack_writer.h"

namespace quillwriters {

namespace {

// A section of this type, such as .bss, takes up memory but no bytes in the file, so it cannot
// hold the block.
constexpr uint32_t kSectionNoBits = 8;
constexpr size_t kSectionEntrySize = 64;
constexpr size_t kBlockFieldsSize = 6;

// Puts the lowest byte first, so the bytes 38 22 read as 0x2238. The result is 64 bits wide so
// that fields of 2, 4 and 8 bytes share one reader.
uint64_t Read(const Bytes& b, size_t at, int width) {
    if (at + width > b.size()) throw std::invalid_argument("ELF field past the end of the image");
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t{b[at + i]} << (8 * i);
    return v;
}

Bytes ChunkOf(const ExtraFile& file) {
    ByteSink body;
    body.Utf16(file.name, !file.unterminated);
    body.Append(file.data);
    Bytes stored = body.Take();
    if (file.compressed) {
        const Bytes packed = ZlibCompress(stored);
        ByteSink form;
        form.U32(static_cast<uint32_t>(stored.size()));
        form.U32(static_cast<uint32_t>(packed.size()));
        form.Append(packed);
        stored = form.Take();
    }
    ByteSink chunk;
    chunk.U16(kExtraFileChunkId);
    chunk.U16(file.compressed ? 1 : 0);
    // Written before any cut, so it keeps the full body size. Name "a" with 3 data bytes has a
    // body of 4 + 3 = 7 and a chunk of 15; cut to 10, it still states 7.
    chunk.U32(static_cast<uint32_t>(stored.size()));
    chunk.Append(stored);
    return file.cutChunkAt ? CutAt(chunk.bytes(), *file.cutChunkAt) : chunk.Take();
}

} // namespace

ElfSectionPlace FindElfSection(const Bytes& image, std::string_view name) {
    ElfImageEnd(image); // a 64-bit little-endian image whose table lies inside it
    const uint64_t table = Read(image, 0x28, 8);
    const uint64_t entrySize = Read(image, 0x3A, 2);
    const uint64_t count = Read(image, 0x3C, 2);
    const uint64_t namesIndex = Read(image, 0x3E, 2);
    // The index test also refuses a table with no entries.
    if (entrySize < kSectionEntrySize || namesIndex >= count)
        throw std::invalid_argument("ELF image without a table of section names");
    const size_t namesEntry = table + namesIndex * entrySize;
    const uint64_t namesAt = Read(image, namesEntry + 24, 8);
    const uint64_t namesSize = Read(image, namesEntry + 32, 8);
    if (namesAt + namesSize > image.size()) throw std::invalid_argument("ELF section names past the end of the image");
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = table + i * entrySize;
        const uint64_t nameAt = Read(image, entry, 4);
        if (nameAt >= namesSize) continue;
        const auto* first = reinterpret_cast<const char*>(image.data() + namesAt + nameAt);
        // The view ends with the name table, so a name without a NUL cannot lead the search past
        // it.
        const std::string_view rest(first, namesSize - nameAt);
        if (rest.substr(0, rest.find('\0')) != name) continue;
        if (Read(image, entry + 4, 4) == kSectionNoBits)
            throw std::invalid_argument("ELF section " + std::string(name) + " holds no bytes in the file");
        ElfSectionPlace place{static_cast<size_t>(Read(image, entry + 24, 8)), static_cast<size_t>(Read(image, entry + 32, 8))};
        if (place.offset + place.size > image.size())
            throw std::invalid_argument("ELF section " + std::string(name) + " past the end of the image");
        return place;
    }
    throw std::invalid_argument("ELF image without a section " + std::string(name));
}

// Any std::invalid_argument counts as not found, including one for a malformed image or a section
// without file bytes.
bool HasElfSection(const Bytes& image, std::string_view name) {
    try {
        FindElfSection(image, name);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

Bytes AppendExtraFiles(const Bytes& program, const std::vector<ExtraFile>& files) {
    const ElfSectionPlace block = FindElfSection(program, kExtraFileSectionName);
    if (block.size < kBlockFieldsSize) throw std::invalid_argument("the extra-file block is too small");
    if (program.size() > UINT32_MAX) throw std::invalid_argument("the program is too large for the extra-file block");
    if (files.size() > UINT16_MAX) throw std::invalid_argument("too many extra files");
    Bytes out = program;
    // The old length is where the first chunk will start: a 1000-byte program with two files
    // stores 1000 and 2. Patching keeps the length, so the offset stays right.
    PatchU32(out, block.offset, files.empty() ? 0 : static_cast<uint32_t>(program.size()));
    PatchU16(out, block.offset + 4, static_cast<uint16_t>(files.size()));
    for (const ExtraFile& file : files) {
        const Bytes chunk = ChunkOf(file);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

ExtraFileBlockFields ReadExtraFileBlock(const Bytes& program) {
    const ElfSectionPlace block = FindElfSection(program, kExtraFileSectionName);
    if (block.size < kBlockFieldsSize) throw std::invalid_argument("the extra-file block is too small");
    return {static_cast<uint32_t>(Read(program, block.offset, 4)), static_cast<uint16_t>(Read(program, block.offset + 4, 2))};
}

Bytes SyntheticElfImageWithExtraBlock() {
    // Keeps only the 64-byte ELF header. Its section count and entry size are not patched below,
    // so the table must agree with them.
    Bytes image = CutAt(SyntheticElfImage(), 64);
    const size_t blockAt = image.size();
    image.resize(blockAt + 8, 0);
    const size_t namesAt = image.size();
    // The explicit length keeps the leading NUL, which a plain literal would lose. The section
    // name then starts at 1 and ".shstrtab" at 1 + 13 = 14.
    const std::string names = std::string("\0", 1) + kExtraFileSectionName + '\0' + ".shstrtab" + '\0';
    image.insert(image.end(), names.begin(), names.end());
    while (image.size() % 8) image.push_back(0);
    const size_t table = image.size();
    image.resize(table + 3 * kSectionEntrySize, 0);
    // Writes only the low halves of the 64-bit fields; the resize has zeroed the rest. Entry 0 is
    // left all zero, as ELF requires.
    auto entry = [&](size_t index, uint32_t nameAt, uint32_t type, uint64_t flags, size_t at, size_t size) {
        const size_t e = table + index * kSectionEntrySize;
        PatchU32(image, e, nameAt);
        PatchU32(image, e + 4, type);
        PatchU32(image, e + 8, static_cast<uint32_t>(flags));
        PatchU32(image, e + 24, static_cast<uint32_t>(at));
        PatchU32(image, e + 32, static_cast<uint32_t>(size));
    };
    entry(1, 1, 1 /* program data */, 3 /* writable, allocated */, blockAt, 8);
    entry(2, static_cast<uint32_t>(1 + sizeof kExtraFileSectionName), 3 /* string table */, 0, namesAt, names.size());
    PatchU32(image, 0x28, static_cast<uint32_t>(table));
    PatchU16(image, 0x3E, 2); // the section names
    return image;
}

} // namespace quillwriters
