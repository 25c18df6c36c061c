/*
 * Builds a key and its mixed 256-byte state table once, then XORs bodies with a key stream drawn
 * from that table. FromStrings only gathers bytes and hands them to FromBytes, so equal bytes give
 * equal keys whichever way they arrive.
 */
#include "quillrun/app/writers/chunk_cipher.h"

#include <utility>

namespace quillwriters {

ChunkKey ChunkKey::FromStrings(bool utf16, const std::optional<std::u16string>& name,
                               const std::optional<std::u16string>& string223B,
                               const std::optional<std::u16string>& string222E) {
    Bytes key;
    for (const auto* text : {&name, &string223B, &string222E}) {
        if (!*text) continue;
        for (char16_t c : **text) {
            // Leaves only the inner loop; a later string stops at its first character, so the
            // limit covers the three together.
            if (key.size() == kKeyMaxBytes) break;
            if (utf16)
                key.push_back(static_cast<uint8_t>((c & 0xFF) ^ (c >> 8)));
            else
                key.push_back(c <= 0xFF ? static_cast<uint8_t>(c) : '?');
        }
    }
    return FromBytes(key);
}

ChunkKey ChunkKey::FromBytes(std::span<const uint8_t> keyBytes) {
    ChunkKey k;
    k.key_.assign(keyBytes.begin(), keyBytes.begin() + static_cast<std::ptrdiff_t>(std::min(keyBytes.size(), kKeyMaxBytes)));
    // The mixing below takes i modulo the key length, which must not be 0.
    if (k.key_.empty()) k.key_.push_back(0);
    for (int i = 0; i < 256; ++i) k.table_[i] = static_cast<uint8_t>(i);
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + k.table_[i] + k.key_[i % k.key_.size()]) & 0xFF;
        std::swap(k.table_[i], k.table_[j]);
    }
    return k;
}

void ChunkKey::Apply(std::span<uint8_t> data) const {
    // Working on a copy leaves the key unchanged, so every call restarts the stream.
    std::array<uint8_t, 256> s = table_;
    unsigned i = 0, j = 0;
    for (uint8_t& b : data) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        b ^= s[(s[i] + s[j]) & 0xFF];
    }
}

} // namespace quillwriters
