// The core's length-prefixed block and string readers over a file: each read
// answers the block that the length in front of it says, or fails with
// nothing allocated and the slot null.
#include <unistd.h>

#include <cstring>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/bytes.h"

namespace quillfuzz {

std::vector<Seed> Seeds() {
    // Byte 0 picks the readers (two bits per read); the file follows.
    quillwriters::ByteSink strings;
    strings.U8(0b10101010);
    for (const char* text : {"", "a", "Name", "longer text of a string"}) {
        strings.U16(static_cast<uint16_t>(std::strlen(text)));
        strings.Text(text);
    }
    quillwriters::ByteSink mixed;
    mixed.U8(0b01000100);
    mixed.U32(5);
    mixed.Text("block");
    mixed.U16(2);
    mixed.Utf16(u"x", false);
    mixed.U32(0);
    mixed.U16(0xFFFF); // beyond the file
    return {{"strings", strings.Take()}, {"mixed", mixed.Take()}};
}

} // namespace quillfuzz

namespace {

uint32_t LE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selectors = data[0];
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    const int fd = quillfuzz::MemoryFile(file, fileSize);
    size_t pos = 0;
    for (int k = 0; k < 64; ++k) {
        const int kind = (selectors >> (2 * (k % 4))) & 3;
        const int lengthBytes = kind == 0 ? 4 : 2;
        const uint32_t extra = kind == 2 ? 2 : 0;
        void* block = reinterpret_cast<void*>(1);
        const uint32_t code = kind == 0 ? File_ReadBlock32(fd, &block)
                              : kind == 1 ? File_ReadBlock16(fd, &block)
                                          : File_ReadString16(fd, &block);
        const bool fits = fileSize - pos >= static_cast<size_t>(lengthBytes) &&
                          LE(file + pos, lengthBytes) <= fileSize - pos - lengthBytes;
        if (code != QERR_OK) {
            FUZZ_CHECK(block == nullptr);
            FUZZ_CHECK(!fits); // a block the file holds is always read
            break;
        }
        FUZZ_CHECK(fits);
        FUZZ_CHECK(block != nullptr);
        const uint32_t length = LE(file + pos, lengthBytes);
        pos += lengthBytes;
        FUZZ_CHECK(std::memcmp(block, file + pos, length) == 0);
        for (uint32_t i = 0; i < extra; ++i) FUZZ_CHECK(static_cast<uint8_t*>(block)[length + i] == 0);
        pos += length;
        FUZZ_CHECK(File_Tell(fd) == pos);
        FreeReadBlock(block);
    }
    close(fd);
    return 0;
}
