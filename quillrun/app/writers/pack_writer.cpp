/*
 * Builds a pack of named members and optional application data, and places it behind an ELF image.
 * BuildPack serialises the members first, since the header in front needs their total size.
 * AppendPack uses ElfImageEnd to find where the image stops, and NeededLibraries runs the same
 * check before it reads sections. The remaining functions make names and a small image as input
 * for these paths.
 */
#include "quillrun/app/writers/pack_writer.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace quillwriters {

namespace {

// Folds ASCII letters only; other characters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool EndsWithQlx(std::u16string_view name) {
    // The length test comes first because size() - 4 would wrap for shorter names.
    return name.size() >= 4 && EqualIgnoringCase(name.substr(name.size() - 4), u".qlx");
}

// Reads a little-endian number of up to 8 bytes; the caller must have checked that they lie inside
// `b`. Widening each byte before the shift keeps the upper half of 8-byte fields.
uint64_t Read(const Bytes& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t{b[at + i]} << (8 * i);
    return v;
}

} // namespace

Bytes BuildPack(const PackContents& contents) {
    ByteSink members;
    for (const PackMember& m : contents.members) {
        members.U16(m.nameLength.value_or(static_cast<uint16_t>(m.name.size())));
        members.Utf16(m.name, false);
        // Taken over the file's own data, before compression or damage.
        const uint32_t checksum = EndsWithQlx(m.name) ? RotateAddChecksum(m.data) : 0;
        members.U32(m.checksum.value_or(checksum));
        const bool plain = m.plain.value_or(EqualIgnoringCase(m.name, kLibraryMemberName));
        Bytes stored = plain ? m.data : ZlibCompress(m.data);
        if (!plain && m.corruptZlib) CorruptZlibStream(stored);
        // Cutting comes after corruption and before the size field, so the field gives the
        // shortened length unless `storedSize` overrides it.
        if (m.cutStoredAt) stored = CutAt(stored, *m.cutStoredAt);
        members.U32(m.storedSize.value_or(static_cast<uint32_t>(stored.size())));
        members.Append(stored);
    }
    ByteSink pack;
    pack.U32(kPackMagic1);
    pack.U32(kPackMagic2);
    pack.U32(32);
    // Header plus members is the data's place in the pack; the second 32 is part of the field's
    // definition. With 100 bytes of members the data starts at 132 and the field holds 164.
    const uint32_t offset = contents.appData ? static_cast<uint32_t>(32 + members.size() + 32) : 0;
    pack.U32(contents.appDataOffset.value_or(offset));
    pack.U32(0);
    pack.U32(contents.runOptions);
    pack.U32(0);
    pack.U32(contents.memberCount.value_or(static_cast<uint32_t>(contents.members.size())));
    pack.Append(members.bytes());
    if (contents.appData) pack.Append(*contents.appData);
    return pack.Take();
}

size_t ElfImageEnd(const Bytes& image) {
    // 64 bytes is the whole ELF header, which covers the field reads below.
    if (image.size() < 64 || image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' || image[3] != 'F' ||
        image[4] != 2 /* 64-bit */ || image[5] != 1 /* little-endian */)
        throw std::invalid_argument("not a 64-bit little-endian ELF image");
    const uint64_t shoff = Read(image, 0x28, 8);
    const uint64_t shentsize = Read(image, 0x3A, 2);
    const uint64_t shnum = Read(image, 0x3C, 2);
    // Testing shoff first keeps the subtraction from wrapping, and comparing with the remainder
    // avoids an overflowing sum.
    if (shoff > image.size() || shnum * shentsize > image.size() - shoff)
        throw std::invalid_argument("ELF section table past the end of the image");
    return static_cast<size_t>(shoff + shnum * shentsize);
}

std::vector<std::string> NeededLibraries(const Bytes& image) {
    // Called only for its exceptions; the result is not needed.
    ElfImageEnd(image); // the header and the section table lie inside the image
    const uint64_t shoff = Read(image, 0x28, 8);
    const uint64_t shentsize = Read(image, 0x3A, 2);
    const uint64_t shnum = Read(image, 0x3C, 2);
    if (shnum && shentsize < 0x40) throw std::invalid_argument("ELF section headers too small");
    struct Section {
        uint64_t type, offset, size, link;
    };
    auto section = [&](uint64_t i) {
        const size_t at = static_cast<size_t>(shoff + i * shentsize);
        Section s{Read(image, at + 4, 4), Read(image, at + 0x18, 8), Read(image, at + 0x20, 8), Read(image, at + 0x28, 4)};
        // A no-bits section takes up no file space, so its offset and size need not fit the image.
        if (s.type != 8 /* no bits */ && (s.offset > image.size() || s.size > image.size() - s.offset))
            throw std::invalid_argument("ELF section past the end of the image");
        return s;
    };
    std::vector<std::string> names;
    for (uint64_t i = 0; i < shnum; ++i) {
        const Section dynamic = section(i);
        if (dynamic.type != 6 /* dynamic */) continue;
        // For a dynamic section, link is the index of its string table; it must be checked before
        // section() uses it to find a header.
        if (dynamic.link >= shnum) throw std::invalid_argument("ELF dynamic section without its strings");
        const Section strings = section(dynamic.link);
        // Each entry is an 8-byte tag and an 8-byte value; a partial entry at the end is ignored,
        // and tag 0 ends the list early.
        for (uint64_t at = dynamic.offset; at + 16 <= dynamic.offset + dynamic.size; at += 16) {
            const uint64_t tag = Read(image, static_cast<size_t>(at), 8);
            if (tag == 0) break;
            if (tag != 1 /* needed */) continue;
            const uint64_t name = Read(image, static_cast<size_t>(at + 8), 8);
            if (name >= strings.size) throw std::invalid_argument("ELF needed-library name outside its strings");
            const auto first = image.begin() + static_cast<std::ptrdiff_t>(strings.offset + name);
            const auto last = image.begin() + static_cast<std::ptrdiff_t>(strings.offset + strings.size);
            // The search stops at the end of the string table, so a name lacking its zero there
            // throws instead of running into later bytes.
            const auto end = std::find(first, last, uint8_t{0});
            if (end == last) throw std::invalid_argument("ELF needed-library name without its end");
            names.emplace_back(first, end);
        }
    }
    return names;
}

Bytes AppendPack(const Bytes& programImage, const PackContents& contents) {
    // Cutting first means that appending to a program that already has a pack replaces it: with a
    // table ending at 256, the new pack starts at 256 whatever followed.
    Bytes out = CutAt(programImage, ElfImageEnd(programImage));
    const Bytes pack = BuildPack(contents);
    out.insert(out.end(), pack.begin(), pack.end());
    return out;
}

std::u16string MemberNameOfLength(size_t n) {
    std::u16string name(n, u'a');
    const std::u16string_view tail = u".dll";
    // The tail needs at least one character before it: 5 gives "a.dll", while 4 gives "aaaa". The
    // replacement keeps the length at n.
    if (n > tail.size()) name.replace(n - tail.size(), tail.size(), tail);
    return name;
}

std::vector<std::u16string> HostileMemberNames() {
    return {
        u"..\\x.dll",
        u"Sub\\..\\..\\x.dll",
        u"..",
        u"\\x.dll",
        u"/x.dll",
        u"Sub/x.dll",
        u"C:\\x.dll",
        u"C:x.dll",
        std::u16string(u"x\0.dll", 6),
        u"",
        MemberNameOfLength(260),
    };
}

Bytes SyntheticElfImage() {
    // Zero filling leaves all three section entries with type 0, so NeededLibraries finds no
    // dynamic section and returns an empty list.
    Bytes image(kSyntheticImageEnd, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), image.begin());
    PatchU16(image, 0x10, 2);    // executable
    PatchU16(image, 0x12, 0x3E); // x86-64
    PatchU32(image, 0x28, 64);   // section table offset
    PatchU16(image, 0x3A, 64);   // entry size
    PatchU16(image, 0x3C, 3);    // entries
    return image;
}

} // namespace quillwriters
