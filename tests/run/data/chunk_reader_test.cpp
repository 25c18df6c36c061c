// The chunk readers on the fixture writers' bodies: the four body forms, the
// key and its cipher on the published vectors, and damaged bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/pack.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using namespace quillrun;
using quillwriters::BodyForm;
using quillwriters::Bytes;
using quillwriters::ChunkDamage;

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds the key the readers take from plain ASCII text. The buffer starts zeroed and MakeChunkKey
// fills it from a pointer and a byte count, so no terminator becomes part of the key.
ChunkKeyBuffer KeyOf(std::string_view text) {
    ChunkKeyBuffer key{};
    const Bytes bytes = Ascii(text);
    MakeChunkKey(&key, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return key;
}

TEST(ChunkKey, DeciphersThePublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        Bytes stored;
    } cases[] = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret", "Attack at dawn", {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const Case& c : cases) {
        // DecipherChunk works in place, so it gets a copy. The key is rebuilt for each case, and
        // nothing can carry over from the deciphering before it.
        Bytes data = c.stored;
        DecipherChunk(KeyOf(c.key), data.data(), data.size());
        EXPECT_EQ(data, Ascii(c.plain)) << c.key;
    }
}

TEST(ChunkKey, KeyBytesOfStoredStrings) {
    uint8_t key[254];
    uint32_t n = 0;
    // The explicit length of 4 is needed because the first byte is zero, where a view made from a
    // C string would end. Each 16-bit unit gives one key byte here, equal to its two bytes XORed:
    // 0x00 ^ 0x4B = 0x4B and 0x65 ^ 0x01 = 0x64.
    AppendKeyBytes(std::string_view("\x00\x4B\x65\x01", 4), true, key, &n, 254); // U+4B00, U+0165
    // The count n is both input and output, so these single-byte characters land behind the two
    // bytes already there. The limit of 254 is the size of the whole array, not the room left.
    AppendKeyBytes("ey", false, key, &n, 254);
    EXPECT_EQ(Bytes(key, key + n), (Bytes{0x4B, 0x64, 'e', 'y'}));
    ChunkKeyBuffer empty{};
    MakeChunkKey(&empty, nullptr, 0);
    EXPECT_EQ(empty.length, 1u); // the single byte 0
    EXPECT_EQ(empty.bytes[0], 0);
}

// A file holding one chunk list, read back chunk by chunk.
class ChunkFile {
public:
    explicit ChunkFile(const Bytes& bytes) {
        quilltest::WriteWholeFile(dir_.File("chunks"), bytes);
        file_ = File_OpenA(dir_.File("chunks").c_str(), 0);
    }
    // The destructor body runs before the members are destroyed, so the file is closed while dir_
    // still exists. A negative handle means there is nothing to close.
    ~ChunkFile() {
        if (file_ >= 0) File_Close(file_);
    }
    int file() const { return file_; }
    // Positions the file at a chunk and reads its header.
    ChunkHeader At(size_t offset) {
        // The readers take the header as an argument and go on from the current file position, so
        // each reader call needs a fresh At(). As an argument it is evaluated before the reader
        // starts.
        File_Seek(file_, static_cast<int32_t>(offset));
        ChunkHeader h;
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning a header can't do.
        EXPECT_EQ(ReadChunkHeader(file_, &h), 0);
        return h;
    }

private:
    quilltest::ScratchDir dir_;
    int file_ = -1;
};

TEST(ChunkReaders, FourBodyFormsThroughBothReaders) {
    const Bytes data = quilltest::PatternBytes(5000, 7);
    const BodyForm forms[] = {BodyForm::Raw, BodyForm::Compressed, BodyForm::Enciphered, BodyForm::CompressedEnciphered};
    quillwriters::ChunkList list(true);
    list.SetKey(quillwriters::ChunkKey::FromBytes(Ascii("Key")));
    // One list holds the same 5000 bytes four times, so a difference between the results can only
    // come from the body form.
    for (BodyForm form : forms) list.Chunk(0x2230, data, form);
    ChunkFile file(list.bytes());
    const ChunkKeyBuffer key = KeyOf("Key");
    for (size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(static_cast<int>(forms[i]));
        const size_t at = list.chunks()[i].start;

        uint8_t* block = nullptr;
        uint32_t size = 0;
        // On success the reader hands over a malloc-style block that the caller must release with
        // free. The size comes back through the last argument.
        ASSERT_EQ(ReadChunkAlloc(file.file(), file.At(at), &block, &key, &size), 0);
        EXPECT_EQ(Bytes(block, block + size), data);
        std::free(block);

        Bytes into(data.size());
        // The checksum argument is read as well as written: it brings in the starting value, here
        // 5, and takes away the result. A start other than zero shows that the reader continues a
        // running sum.
        uint32_t checksum = 5;
        ASSERT_EQ(ReadChunkInto(file.file(), file.At(at), into.data(), static_cast<uint32_t>(into.size()), &checksum, &key), 0);
        EXPECT_EQ(into, data);
        // The expected sum is taken over the unpacked, deciphered data, so it is the same for all
        // four forms.
        EXPECT_EQ(checksum, quillwriters::RotateAddChecksum(data, 5));

        // One byte short of room, and (enciphered forms) no key.
        EXPECT_EQ(ReadChunkInto(file.file(), file.At(at), into.data(), static_cast<uint32_t>(data.size() - 1), nullptr, &key),
                  kErrorFile);
        // At this point block still holds the address freed above. The free below therefore relies
        // on the reader replacing it, with null when it fails.
        const int withoutKey = ReadChunkAlloc(file.file(), file.At(at), &block, nullptr);
        // Bit 2 of the form's value marks the two enciphered forms. The other two must read
        // normally with a null key.
        EXPECT_EQ(withoutKey, static_cast<int>(forms[i]) & 2 ? kErrorSilent : 0);
        std::free(block);
    }
}

TEST(ChunkReaders, DamagedBodiesAreRefused) {
    const Bytes data = quilltest::PatternBytes(3000, 3);
    const ChunkKeyBuffer key = KeyOf("Key");
    // Each case sets one field of ChunkDamage and leaves the rest at their defaults. A fault
    // inside the body gives kErrorFile, while a body longer than the file gives the end-of-file
    // code: 3001 bytes stated for a raw body of 3000 is already enough.
    struct Case {
        const char* what;
        BodyForm form;
        ChunkDamage damage;
        int expected;
    } cases[] = {
        {"damaged zlib", BodyForm::Compressed, {.corruptZlib = true}, kErrorFile},
        {"damaged zlib, enciphered", BodyForm::CompressedEnciphered, {.corruptZlib = true}, kErrorFile},
        {"stated size larger", BodyForm::Compressed, {.unpackedSize = 3001}, kErrorFile},
        {"stated size smaller", BodyForm::Compressed, {.unpackedSize = 2999}, kErrorFile},
        {"stated size beyond any inflation", BodyForm::Compressed, {.unpackedSize = 0xFFFFFFFF}, kErrorFile},
        {"packed size beyond the body", BodyForm::Compressed, {.packedSize = 0x10000}, kErrorFile},
        {"packed size beyond the body, enciphered", BodyForm::CompressedEnciphered, {.packedSize = 0x10000}, kErrorFile},
        {"packed body of 7 bytes", BodyForm::Compressed, {.chunkSize = 7}, kErrorFile},
        {"enciphered packed body of 3 bytes", BodyForm::CompressedEnciphered, {.chunkSize = 3}, kErrorFile},
        {"body past the file's end", BodyForm::Raw, {.chunkSize = 3001}, static_cast<int>(QERR_END_OF_FILE)},
        {"packed body past the file's end", BodyForm::Compressed, {.chunkSize = 0x7FFFFFFF}, static_cast<int>(QERR_END_OF_FILE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quillwriters::ChunkList list(true);
        list.SetKey(quillwriters::ChunkKey::FromBytes(Ascii("Key")));
        list.Chunk(0x2230, data, c.form, c.damage);
        ChunkFile file(list.bytes());
        // A non-null start value that is never dereferenced, so the null check below proves that
        // the reader itself clears the pointer on failure.
        uint8_t* block = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(ReadChunkAlloc(file.file(), file.At(0), &block, &key), c.expected);
        EXPECT_EQ(block, nullptr);
        // Room for 4000 bytes is more than the stated sizes 2999 and 3001, so those cases must
        // fail on the mismatch with the real 3000 and not for lack of space.
        Bytes into(4000);
        EXPECT_EQ(ReadChunkInto(file.file(), file.At(0), into.data(), 4000, nullptr, &key), c.expected);
    }
}

TEST(ChunkReaders, CompressedBlockAndRegionChecksum) {
    const Bytes data = quilltest::PatternBytes(70000, 9);
    const Bytes stream = quillwriters::ZlibCompress(data);
    quillwriters::ByteSink sink;
    // This form has no chunk header: the length of the packed stream comes first, then the stream.
    // That is why it is read from the start of the file without At().
    sink.U32(static_cast<uint32_t>(stream.size()));
    sink.Append(stream);
    ChunkFile file(sink.bytes());
    Bytes out(data.size());
    EXPECT_EQ(ReadCompressedBlock(file.file(), out.data(), static_cast<uint32_t>(out.size())), 0);
    EXPECT_EQ(out, data);
    File_Seek(file.file(), 0);
    // The same stream with room for 69999 of its 70000 bytes must be refused, not cut short.
    EXPECT_EQ(ReadCompressedBlock(file.file(), out.data(), static_cast<uint32_t>(out.size() - 1)), kErrorFile);

    // Over more than one block, with bytes left over after the last word.
    File_Seek(file.file(), 1);
    uint32_t sum = 0;
    // Starting at byte 1 and taking size - 2 bytes leaves exactly one byte of the file unread.
    const uint32_t n = static_cast<uint32_t>(sink.size() - 2);
    ASSERT_EQ(FileRegionChecksum(file.file(), n, &sum), 0);
    EXPECT_EQ(sum, quillwriters::RotateAddChecksum(std::span(sink.bytes()).subspan(1, n)));
    // The checksum leaves the file at the end of its region, so only one byte remains and a
    // request for 10 runs into the end of the file.
    EXPECT_EQ(FileRegionChecksum(file.file(), 10, &sum), static_cast<int>(QERR_END_OF_FILE));
}

} // namespace
