// A module's block in a saved position file: {u32 count of the bytes that
// follow, that many bytes: the module's state as u32 words}, little-endian,
// written to and read from the position file's handle (a file descriptor)
// at the place the player hands it over. The module that writes a block of
// n words reads back a block of exactly n words, and refuses any other.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quillmodule {

namespace detail {
template <class Move, class Byte> bool MoveAll(Move move, int file, Byte* bytes, size_t n) {
    while (n) {
        const ssize_t done = move(file, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}
} // namespace detail

template <size_t N> bool WriteStateBlock(int file, const uint32_t (&words)[N]) {
    uint8_t block[4 + 4 * N];
    const auto store = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    store(0, static_cast<uint32_t>(4 * N));
    for (size_t w = 0; w < N; ++w) store(4 + 4 * w, words[w]);
    return detail::MoveAll(::write, file, static_cast<const uint8_t*>(block), sizeof block);
}

// The words, or false (the words untouched) when the whole block cannot be
// read or holds another count.
template <size_t N> bool ReadStateBlock(int file, uint32_t (&words)[N]) {
    uint8_t block[4 + 4 * N];
    if (!detail::MoveAll(::read, file, block, sizeof block)) return false;
    const auto load = [&](size_t at) {
        return block[at] | uint32_t{block[at + 1]} << 8 | uint32_t{block[at + 2]} << 16 | uint32_t{block[at + 3]} << 24;
    };
    if (load(0) != 4 * N) return false;
    for (size_t w = 0; w < N; ++w) words[w] = load(4 + 4 * w);
    return true;
}

} // namespace quillmodule
