// The chunk key and the cipher of enciphered application-data chunks, and the
// constant of the integrity chunk, written independently of the player's reader.
//
// Key: the application name (chunk 0x2224), then the strings of chunks 0x223B
// and 0x222E, each without its terminator and in the form the data stores it.
// Each stored character gives one key byte: in 8-bit data the byte itself, in
// UTF-16 data the low byte of the code unit XOR its high byte. Bytes are taken
// until 254 are in; a missing string gives nothing. A key of no bytes is the
// single byte 0.
//
// Cipher: a state table of 256 bytes, S[i] = i, mixed with the key once:
//   j = 0; for i in 0..255: j = (j + S[i] + key[i mod length]) mod 256; swap S[i], S[j].
// Every enciphered body starts from that table with i = j = 0 and XORs each byte
// with the next key-stream byte:
//   i = i + 1; j = j + S[i]; swap S[i], S[j]; byte ^= S[(S[i] + S[j]) mod 256]
// (all mod 256). Deciphering is the same operation. For flags 2 the stream
// covers the whole body; for flags 3 it starts after the plain u32 unpacked size.
//
// Integrity chunk 0x2242: the rotate-and-add checksum (seed 0) of the stored
// bytes from the header of chunk 0x222F up to the header of chunk 0x2242, its
// lowest byte XORed with kIntegrityConstant.
//
// These obfuscate and check the data; they guard no secret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

inline constexpr uint8_t kIntegrityConstant = 0x5C;
inline constexpr size_t kKeyMaxBytes = 254;

class ChunkKey {
public:
    // The key of the three strings, each as stored: UTF-16 when utf16 is set,
    // else 8-bit (one byte per character).
    static ChunkKey FromStrings(bool utf16, const std::optional<std::u16string>& name,
                                const std::optional<std::u16string>& string223B,
                                const std::optional<std::u16string>& string222E);
    // A key of the given bytes (at most kKeyMaxBytes are used).
    static ChunkKey FromBytes(std::span<const uint8_t> keyBytes);

    const Bytes& keyBytes() const { return key_; }
    // XORs the data with the key stream from its start (enciphers and deciphers).
    void Apply(std::span<uint8_t> data) const;

private:
    Bytes key_;
    std::array<uint8_t, 256> table_{};
};

} // namespace quillwriters
