// The expand entries: whatever they are given, what they write is what zlib
// itself expands from the same bytes (all of it on success, a beginning of it
// on failure), they succeed exactly when zlib reaches the stream's end, and a
// bounded block is never written past.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/compress.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/bytes.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    // Byte 0 picks the entry, byte 1 the bounded block's capacity; the
    // compressed data follows.
    std::vector<Seed> seeds;
    const Bytes text(300, 'q');
    Bytes pattern;
    for (int i = 0; i < 5000; ++i) pattern.push_back(static_cast<uint8_t>(i * 7 ^ i >> 3));
    int n = 0;
    for (const Bytes& plain : {Bytes{}, text, pattern}) {
        for (uint8_t entry = 0; entry < 4; ++entry) {
            Bytes seed{entry, 0x40};
            Bytes z = quillwriters::ZlibCompress(plain);
            if (entry == 3) quillwriters::CorruptZlibStream(z);
            seed.insert(seed.end(), z.begin(), z.end());
            seeds.push_back({"stream" + std::to_string(n++), seed});
        }
    }
    return seeds;
}

} // namespace quillfuzz

namespace {

constexpr size_t kReferenceLimit = size_t{64} << 20;

struct Reference {
    bool complete = false; // zlib reached the end of the stream
    quillfuzz::Bytes out;
};

// zlib's own expansion of the bytes, as far as it goes.
Reference Expand(const uint8_t* data, size_t size) {
    Reference ref;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) quillfuzz::Fail("inflateInit", __FILE__, __LINE__);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buffer[16384];
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        int r = inflate(&z, Z_FINISH);
        ref.out.insert(ref.out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (r == Z_STREAM_END) {
            ref.complete = true;
            break;
        }
        if ((r != Z_OK && r != Z_BUF_ERROR) || z.avail_out == sizeof buffer || ref.out.size() > kReferenceLimit) break;
    }
    inflateEnd(&z);
    return ref;
}

quillfuzz::Bytes ReadBack(int fd) {
    quillfuzz::Bytes out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
        quillfuzz::Fail("read back", __FILE__, __LINE__);
    return out;
}

bool StartsWith(const quillfuzz::Bytes& whole, const uint8_t* part, size_t n) {
    return n <= whole.size() && std::equal(part, part + n, whole.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int entry = data[0] % 4;
    const uint32_t capacity = static_cast<uint32_t>(data[1]) * 64;
    const uint8_t* z = data + 2;
    const int32_t zSize = static_cast<int32_t>(size - 2);
    const Reference ref = Expand(z, static_cast<size_t>(zSize));
    if (ref.out.size() > kReferenceLimit) return 0;

    quillfuzz::Bytes out;
    uint32_t code = 0;
    switch (entry) {
    case 0: { // memory to file
        const int output = quillfuzz::MemoryFile(nullptr, 0);
        code = Inflate_MemoryToFile(output, z, zSize);
        out = ReadBack(output);
        close(output);
        break;
    }
    case 1: { // file to file
        const int input = quillfuzz::MemoryFile(z, static_cast<size_t>(zSize));
        const int output = quillfuzz::MemoryFile(nullptr, 0);
        code = Inflate_FileToFile(output, input, zSize);
        out = ReadBack(output);
        close(input);
        close(output);
        break;
    }
    case 2: { // file to a bounded block: a heap block of exactly its capacity
        const int input = quillfuzz::MemoryFile(z, static_cast<size_t>(zSize));
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity ? capacity : 1]);
        std::memset(block.get(), 0xA5, capacity);
        code = Inflate_FileToMemoryBounded(block.get(), capacity, input, zSize);
        close(input);
        // What was written is a beginning of zlib's output; the rest of the
        // block is untouched.
        size_t same = 0;
        while (same < capacity && same < ref.out.size() && block[same] == ref.out[same]) ++same;
        for (size_t i = same; i < capacity; ++i) FUZZ_CHECK(block[i] == 0xA5);
        if (ref.complete && ref.out.size() > capacity) FUZZ_CHECK(code == QERR_DATA);
        if (code == 0) out.assign(block.get(), block.get() + std::min<size_t>(capacity, ref.out.size()));
        break;
    }
    case 3: { // file to a block the caller sized from what it knows
        if (!ref.complete) return 0;
        const int input = quillfuzz::MemoryFile(z, static_cast<size_t>(zSize));
        std::unique_ptr<uint8_t[]> block(new uint8_t[ref.out.size() + 1]);
        code = Inflate_FileToMemory(block.get(), input, zSize);
        close(input);
        out.assign(block.get(), block.get() + ref.out.size());
        break;
    }
    }
    if (code == 0) {
        FUZZ_CHECK(ref.complete);
        FUZZ_CHECK(out == ref.out);
    } else {
        FUZZ_CHECK(code == QERR_DATA);
        FUZZ_CHECK(!ref.complete || (entry == 2 && ref.out.size() > capacity));
        FUZZ_CHECK(StartsWith(ref.out, out.data(), out.size()));
    }
    return 0;
}
