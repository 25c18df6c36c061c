// Writes the file pack that a program carries after its image, and places it
// (with the application data after its last member) where the player looks for
// it: right after the ELF section table of the program image, at
// e_shoff + e_shnum × e_shentsize.
//
// Pack: header of eight u32 {0x77777777, 0x12478749, 32, application-data
// offset, 0, run options, 0, member count}, then the members, then the
// application data. The offset field is (application data's file offset − pack
// position + 32), 0 when there is no application data; it does not depend on
// where the pack lies.
//
// Member: u16 name length n (UTF-16 units), the name (not terminated; sub-folders
// separated by backslashes), u32 checksum (the rotate-and-add checksum of the
// file for names ending ".qlx", else 0), u32 stored size, the stored bytes: the
// file itself for the runtime library (kLibraryMemberName, any case), a zlib
// stream of it for every other member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

inline constexpr char16_t kLibraryMemberName[] = u"quillcore.so";
inline constexpr uint32_t kPackMagic1 = 0x77777777;
inline constexpr uint32_t kPackMagic2 = 0x12478749;

struct PackMember {
    std::u16string name;
    Bytes data;
    // Damage and overrides; unset: as the format says.
    std::optional<bool> plain{};            // stored as is (else zlib)
    std::optional<uint32_t> checksum{};
    std::optional<uint32_t> storedSize{};   // the size field (the stored bytes stay)
    std::optional<uint16_t> nameLength{};   // the length field (the name stays)
    bool corruptZlib = false;
    std::optional<size_t> cutStoredAt{};    // store only this many bytes
};

struct PackContents {
    std::vector<PackMember> members;
    std::optional<Bytes> appData{};         // after the last member
    uint32_t runOptions = 0;              // bit 0: wait for the vertical blank
    std::optional<uint32_t> memberCount{};  // the count field
    std::optional<uint32_t> appDataOffset{};   // the offset field
};

// The pack bytes, starting with the first magic word.
Bytes BuildPack(const PackContents& contents);
// The end of an ELF image's section table; throws std::invalid_argument for
// data that is not a 64-bit little-endian ELF image or too short for its table.
size_t ElfImageEnd(const Bytes& image);
// The shared libraries an ELF image names as needed (its DT_NEEDED entries),
// in order; none for an image without a dynamic section. Throws
// std::invalid_argument for data that is not a 64-bit little-endian ELF image
// or whose tables lie outside it.
std::vector<std::string> NeededLibraries(const Bytes& image);
// The program image up to ElfImageEnd, then the pack. Bytes after the section
// table (an earlier pack) are dropped.
Bytes AppendPack(const Bytes& programImage, const PackContents& contents);

// The smallest ELF image a pack is placed after: a 64-bit little-endian
// header whose section table (three entries of 64 bytes) follows it, so that
// the image ends at kSyntheticImageEnd.
inline constexpr size_t kSyntheticImageEnd = 64 + 3 * 64;
Bytes SyntheticElfImage();

// A member name of n characters ("a…a.dll"-like, n ≥ 1).
std::u16string MemberNameOfLength(size_t n);
// Names the pack reader must refuse: "..", leading separators, drive prefixes,
// a NUL, lengths 0 and 260.
std::vector<std::u16string> HostileMemberNames();

} // namespace quillwriters
