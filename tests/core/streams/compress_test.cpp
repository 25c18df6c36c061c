/*
 * Checks the library's deflate and inflate entries against zlib itself, so that a mistake shared
 * by both library directions cannot cancel out. The helpers build test data, compress it with
 * either side and expand it through a file into a block with guard bytes behind it. The tests then
 * vary size, level, entry point and kind of input, from handles and plain memory to memory
 * streams. Failure cases check which error is answered as well as what was written: damaged data,
 * a short input, a full block, a full disk and failed allocations each have an expected code.
 * Files live in a ScratchDir and are reused by name within a test, which works because creating a
 * file again truncates it.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/support/scratch_dir.h"

namespace {

using quilltest::PatternBytes;
using quilltest::ReadWholeFile;
using quilltest::ScratchDir;
using quilltest::WriteWholeFile;

// Text-like bytes that compress well, unlike PatternBytes.
std::vector<uint8_t> RepetitiveBytes(size_t n) {
    static const char kWords[] = "the quick brown fox jumps over the lazy dog while quills scratch ";
    std::vector<uint8_t> out(n);
    // The literal holds 65 characters and sizeof counts its terminating zero too, so the
    // subtraction keeps that zero out of the data. Stepping by 7, which shares no factor with 65,
    // visits every character before repeating, and i / 97 shifts the phase by one every 97 bytes.
    // Index 0 gives 't', index 1 gives kWords[7], which is 'c', and index 97 gives (679 + 1) % 65
    // = 30, a space.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(kWords[(i * 7 + i / 97) % (sizeof kWords - 1)]);
    return out;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data, int level = Z_DEFAULT_COMPRESSION) {
    // compressBound is the worst case for this input length, so compress2 cannot run out of room.
    // The variable goes in as the capacity and comes back as the length really used, which the
    // resize below then applies.
    uLongf size = compressBound(data.size());
    std::vector<uint8_t> out(size);
    // An EXPECT is used because the ASSERT macros return without a value, which does not compile
    // in a function that returns a vector.
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level), Z_OK);
    out.resize(size);
    return out;
}

// Compresses through the library into a file and answers the file's bytes.
std::vector<uint8_t> LibraryDeflate(const ScratchDir& dir, const std::vector<uint8_t>& data, int level) {
    // Every call writes the same name. File_CreateA truncates, so a shorter result never keeps the
    // tail of a longer earlier one, but the bytes must be read back before the next call.
    std::string path = dir.File("deflated.z");
    int h = File_CreateA(path.c_str());
    EXPECT_GE(h, 0);
    EXPECT_EQ(Deflate_MemoryToFile(h, data.data(), static_cast<int32_t>(data.size()), level), QERR_OK);
    File_Close(h);
    return ReadWholeFile(path);
}

// Expands bytes held in a file into a block of `capacity` bytes followed by
// guard bytes that must stay untouched.
struct Expanded {
    // The library's answer, kept for the caller to judge because some cases expect an error.
    uint32_t code;
    // Exactly `capacity` bytes with the guard removed. Bytes that the library did not write still
    // hold 0xA5.
    std::vector<uint8_t> block;
};

// The default of -2 belongs to this helper alone and stands for the whole of `packed`. It differs
// from -1, which the stream entries take as a size of their own, and from 0, which one case passes
// on purpose.
Expanded LibraryInflate(const ScratchDir& dir, const std::vector<uint8_t>& packed, size_t capacity,
                        int32_t compressedSize = -2) {
    std::string path = dir.File("packed.z");
    WriteWholeFile(path, packed);
    int h = File_OpenA(path.c_str(), 0);
    EXPECT_GE(h, 0);
    // The 64 extra bytes are the guard. They also give the library a real address when the
    // capacity is 0.
    std::vector<uint8_t> block(capacity + 64, 0xA5);
    int32_t size = compressedSize == -2 ? static_cast<int32_t>(packed.size()) : compressedSize;
    uint32_t code = Inflate_FileToMemoryBounded(block.data(), static_cast<uint32_t>(capacity), h, size);
    File_Close(h);
    // The loop stops at the first changed guard byte, so one overrun gives one failure and not up
    // to 64.
    for (size_t i = capacity; i < block.size(); ++i) {
        if (block[i] != 0xA5) {
            ADD_FAILURE() << "written past the block at " << i;
            break;
        }
    }
    // Without this cut the guard would take part when a caller compares the block with the
    // original data as whole vectors.
    block.resize(capacity);
    return {code, block};
}

TEST(Compress, RoundTripsAtEverySizeAndLevel) {
    ScratchDir dir;
    // Five sizes, two kinds of data and four levels make 40 round trips. Size 0 covers empty
    // input, and 8192 with 8193 lie on either side of a power of two.
    for (size_t size : {size_t(0), size_t(1), size_t(8192), size_t(8193), size_t(100000)}) {
        for (bool repetitive : {false, true}) {
            std::vector<uint8_t> data = repetitive ? RepetitiveBytes(size) : PatternBytes(size, 3);
            for (int level : {-1, 0, 1, 9}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, repetitive " << repetitive << ", level " << level);
                std::vector<uint8_t> packed = LibraryDeflate(dir, data, level);
                // The library's output is a plain zlib stream that zlib expands...
                std::vector<uint8_t> plain(size + 1);
                // The buffer is one byte larger than the data. For size 0 that still gives zlib a
                // valid address, and a stream that expands to one byte too many shows up as a
                // wrong length in the check below.
                uLongf plainSize = plain.size();
                ASSERT_EQ(uncompress(plain.data(), &plainSize, packed.data(), packed.size()), Z_OK);
                ASSERT_EQ(plainSize, size);
                // This form of std::equal compares data.size() bytes and trusts that `plain` holds
                // as many, which the length check just before has settled.
                EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin()));
                // ...and that the library expands again, to exactly the block's size.
                Expanded back = LibraryInflate(dir, packed, size);
                ASSERT_EQ(back.code, QERR_OK);
                EXPECT_EQ(back.block, data);
            }
        }
    }
}

TEST(Compress, LevelsAreClampedAndDefaulted) {
    ScratchDir dir;
    std::vector<uint8_t> data = RepetitiveBytes(50000);
    // Levels above 9 act as 9 and levels below -1 act as 0. Only -1 escapes the clamping: it
    // selects the default, which the comparison with level 6 pins down.
    EXPECT_EQ(LibraryDeflate(dir, data, 12), LibraryDeflate(dir, data, 9));
    EXPECT_EQ(LibraryDeflate(dir, data, -5), LibraryDeflate(dir, data, 0));
    EXPECT_EQ(LibraryDeflate(dir, data, -1), LibraryDeflate(dir, data, Z_DEFAULT_COMPRESSION));
    EXPECT_EQ(LibraryDeflate(dir, data, -1), LibraryDeflate(dir, data, 6));
    // Without this line a library that ignored the level altogether would pass all the equalities
    // above.
    EXPECT_NE(LibraryDeflate(dir, data, 0), LibraryDeflate(dir, data, 9));
}

// zlib's own compressor is the peer: what it makes, the library expands, by
// every entry.
TEST(Compress, ExpandsWhatZlibCompressed) {
    ScratchDir dir;
    // The five bytes "hello" as zlib writes them.
    const std::vector<uint8_t> hello = {0x78, 0x9C, 0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00, 0x06, 0x2C, 0x02, 0x15};
    // The capacity of 5 is exactly the expanded length, so the check value that follows the data
    // has to be processed with no output room left.
    Expanded small = LibraryInflate(dir, hello, 5);
    ASSERT_EQ(small.code, QERR_OK);
    EXPECT_EQ(std::string(small.block.begin(), small.block.end()), "hello");

    std::vector<uint8_t> data = RepetitiveBytes(300000);
    std::vector<uint8_t> packed = ZlibCompress(data, 9);

    // Memory to memory through the streams.
    std::vector<uint8_t> block(data.size());
    CInputMemFile in;
    in.Open(packed.data(), static_cast<uint32_t>(packed.size()));
    COutputMemFile out;
    // The stream writes into the test's own vector and cannot grow it, so the vector must have its
    // full size beforehand and outlive the stream.
    out.SetBuffer(block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_EQ(Inflate_StreamToStream(&out, &in, -1), QERR_OK);
    EXPECT_EQ(block, data);

    // Memory to file, file to file, and the unbounded file to memory.
    std::string packedPath = dir.File("packed.z"), plainPath = dir.File("plain.bin");
    int h = File_CreateA(plainPath.c_str());
    // The output handle comes first here and in the file-to-file call, as the destination does in
    // memcpy.
    ASSERT_EQ(Inflate_MemoryToFile(h, packed.data(), static_cast<int32_t>(packed.size())), QERR_OK);
    File_Close(h);
    EXPECT_EQ(ReadWholeFile(plainPath), data);

    // The compressed data sits after a 7-byte head and before a tail.
    std::vector<uint8_t> file(7 + packed.size() + 20000, 'T');
    std::memcpy(file.data(), "header:", 7);
    std::copy(packed.begin(), packed.end(), file.begin() + 7);
    WriteWholeFile(packedPath, file);
    int input = File_OpenA(packedPath.c_str(), 0);
    // Inflating starts wherever the handle stands, so the head has to be skipped by the caller.
    File_Seek(input, 7);
    int output = File_CreateA(plainPath.c_str());
    // The compressed size is passed without the tail, so the 'T' bytes are not counted as part of
    // the stream.
    ASSERT_EQ(Inflate_FileToFile(output, input, static_cast<int32_t>(packed.size())), QERR_OK);
    File_Close(output);
    EXPECT_EQ(ReadWholeFile(plainPath), data);

    // The previous call moved the shared input handle, so it must be placed at the start of the
    // compressed data again.
    File_Seek(input, 7);
    // The block still holds the right bytes from the stream test above. Clearing it keeps a call
    // that writes nothing from passing the comparison.
    std::fill(block.begin(), block.end(), 0);
    // This entry takes no capacity, so the caller must know the expanded size and supply a block
    // at least that large.
    ASSERT_EQ(Inflate_FileToMemory(block.data(), input, static_cast<int32_t>(packed.size())), QERR_OK);
    EXPECT_EQ(block, data);
    File_Close(input);
}

TEST(Compress, CompressesFilesAndStreams) {
    ScratchDir dir;
    std::vector<uint8_t> data = RepetitiveBytes(70000);
    std::string plainPath = dir.File("plain.bin"), packedPath = dir.File("packed.z");
    std::vector<uint8_t> file(3 + data.size());
    // Three foreign bytes at the front prove that compression starts at the handle's position: had
    // they been included, the expanded data would begin with "xyz" and not fit `plain`.
    std::memcpy(file.data(), "xyz", 3);
    std::copy(data.begin(), data.end(), file.begin() + 3);
    WriteWholeFile(plainPath, file);

    // From the input handle's position to the end of the file (size -1).
    int input = File_OpenA(plainPath.c_str(), 0);
    File_Seek(input, 3);
    int output = File_CreateA(packedPath.c_str());
    ASSERT_EQ(Deflate_FileToFile(output, input, -1, 9), QERR_OK);
    File_Close(output);
    std::vector<uint8_t> packed = ReadWholeFile(packedPath);
    std::vector<uint8_t> plain(data.size());
    uLongf plainSize = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainSize, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(plain, data);

    // A given size compresses only that many bytes.
    File_Seek(input, 3);
    // Creating the file again drops the longer stream from the first call before the short one is
    // written.
    output = File_CreateA(packedPath.c_str());
    ASSERT_EQ(Deflate_FileToFile(output, input, 1000, -1), QERR_OK);
    File_Close(output);
    File_Close(input);
    packed = ReadWholeFile(packedPath);
    // uncompress replaced this value with the length it produced, so it has to be set back to the
    // capacity before each further call.
    plainSize = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainSize, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(plainSize, 1000u);
    EXPECT_EQ(0, std::memcmp(plain.data(), data.data(), 1000));

    // Stream to stream, into an owned growing block.
    CInputMemFile in;
    in.Open(data.data(), static_cast<uint32_t>(data.size()));
    // No buffer is set, so the stream allocates its block itself and frees it when it is
    // destroyed. The compressed bytes are read from out.block while the stream is still alive.
    COutputMemFile out;
    // Despite the name, the target is any output stream, here one in memory.
    ASSERT_EQ(Deflate_StreamToFile(&out, &in, -1, 6), QERR_OK);
    plainSize = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainSize, out.block, out.GetSize()), Z_OK);
    EXPECT_EQ(plain, data);

    // More than the input holds is an end of file.
    in.Seek(0, SEEK_FROM_BEGIN);
    COutputMemFile shortOut;
    // The input holds 70000 bytes and 80000 are demanded. A definite size is a promise that must
    // be met, while -1 simply takes what there is.
    EXPECT_EQ(Deflate_StreamToFile(&shortOut, &in, 80000, 6), QERR_END_OF_FILE);
}

// Damaged or truncated data answers QERR_DATA and never writes past the block.
TEST(Compress, DamagedDataIsRefused) {
    ScratchDir dir;
    std::vector<uint8_t> data = RepetitiveBytes(40000);
    std::vector<uint8_t> packed = ZlibCompress(data);
    const size_t n = packed.size();

    // One row is run through three entries. `code` is what the bounded file entry must answer, and
    // the other two expectations are derived from it below.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // What the library is told, which may be more or less than bytes.size().
        int32_t compressedSize;
        size_t capacity;
        uint32_t code;
    };
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + n / 2);
    // A zlib stream ends with a four-byte Adler-32 of the expanded data. Cutting just these bytes
    // leaves all the data decodable, yet the stream is incomplete and must be refused.
    std::vector<uint8_t> noTrailer(packed.begin(), packed.end() - 4);
    std::vector<uint8_t> badHeader = packed;
    // The low four bits of the first byte name the method and must be 8 for deflate. Here they are
    // 7.
    badHeader[0] = 0x77;
    std::vector<uint8_t> badCheck = packed;
    // Flipping one bit of the stored check value leaves the compressed data itself intact, so only
    // the final comparison can notice it.
    badCheck[n - 1] ^= 0x01;
    std::vector<uint8_t> trailing = packed;
    trailing.insert(trailing.end(), 100, 0x5C);
    std::vector<uint8_t> raw = PatternBytes(5000, 4);
    std::vector<uint8_t> empty;
    // Two rows hold the same halved bytes and differ only in the size they claim. With the true
    // size the compressed data just stops too early, which is QERR_DATA. With the full size n the
    // input cannot deliver what was promised, which is QERR_END_OF_FILE.
    const Case cases[] = {
        {"whole", packed, int32_t(n), data.size(), QERR_OK},
        {"bigger block", packed, int32_t(n), data.size() + 100, QERR_OK},
        {"trailing bytes counted in", trailing, int32_t(n + 100), data.size(), QERR_OK},
        {"truncated", cut, int32_t(cut.size()), data.size(), QERR_DATA},
        {"no check value", noTrailer, int32_t(noTrailer.size()), data.size(), QERR_DATA},
        {"bad header", badHeader, int32_t(n), data.size(), QERR_DATA},
        {"bad check value", badCheck, int32_t(n), data.size(), QERR_DATA},
        {"not compressed at all", raw, int32_t(raw.size()), data.size(), QERR_DATA},
        {"compressed size 0", packed, 0, data.size(), QERR_DATA},
        {"empty file", empty, 0, 100, QERR_DATA},
        {"block too small", packed, int32_t(n), data.size() - 1, QERR_DATA},
        {"block far too small", packed, int32_t(n), 100, QERR_DATA},
        {"size past the file's end", cut, int32_t(n), data.size(), QERR_END_OF_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Into the caller's block of that capacity...
        Expanded got = LibraryInflate(dir, c.bytes, c.capacity, c.compressedSize);
        EXPECT_EQ(got.code, c.code);
        // Only data.size() bytes are compared, because the "bigger block" row has 100 more that
        // the data does not reach.
        if (c.code == QERR_OK) {
            EXPECT_EQ(0, std::memcmp(got.block.data(), data.data(), data.size()));
        }
        // ...through a stream over such a block, which tells a full block apart...
        bool tooSmall = c.capacity < data.size() && c.code == QERR_DATA && c.bytes == packed;
        std::vector<uint8_t> fixed(c.capacity + 16, 0xA5);
        CInputMemFile source;
        source.Open(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        COutputMemFile into;
        into.SetBuffer(fixed.data(), static_cast<uint32_t>(c.capacity));
        // `tooSmall` picks out the two rows with intact data and too little room. The bounded file
        // entry folds that into QERR_DATA, whereas an output stream's own QERR_BLOCK_FULL comes
        // through unchanged.
        EXPECT_EQ(Inflate_StreamToStream(&into, &source, c.compressedSize), tooSmall ? QERR_BLOCK_FULL : c.code);
        EXPECT_EQ(fixed[c.capacity], 0xA5);
        // ...and through the Write of a stream that grows as it needs.
        CInputMemFile in;
        in.Open(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        COutputMemFile grown;
        uint32_t code = Inflate_StreamToStream(&grown, &in, c.compressedSize);
        // A stream that grows has no room to run out of, so the two rows with a small block
        // succeed here. Every other row keeps its code.
        EXPECT_EQ(code, tooSmall ? QERR_OK : c.code);
        if (code == QERR_OK) {
            ASSERT_EQ(grown.GetSize(), data.size());
            EXPECT_EQ(0, std::memcmp(grown.block, data.data(), data.size()));
        }
    }

    // A stream of the caller's block answers its own error when the data
    // does not fit, and keeps what did.
    std::vector<uint8_t> block(100 + 16, 0xA5);
    CInputMemFile in;
    in.Open(packed.data(), static_cast<uint32_t>(n));
    COutputMemFile out;
    out.SetBuffer(block.data(), 100);
    EXPECT_EQ(Inflate_StreamToStream(&out, &in, -1), QERR_BLOCK_FULL);
    // A plain Write that does not fit stores nothing, yet here the block is filled to its last
    // byte. Inflating therefore hands over the part that fits before it answers the error.
    EXPECT_EQ(out.GetSize(), 100u);
    EXPECT_EQ(0, std::memcmp(block.data(), data.data(), 100));
    EXPECT_EQ(block[100], 0xA5);

    // Every single damaged byte, and random damage, gives the error or (when
    // the damage happens not to matter) the right bytes; never anything else.
    std::vector<uint8_t> small = RepetitiveBytes(3000);
    std::vector<uint8_t> smallPacked = ZlibCompress(small);
    // The fixed seed makes a failing index reproducible.
    std::mt19937 rng(77);
    // The first smallPacked.size() rounds damage each byte position once. The 200 further rounds
    // scatter damage over the whole stream.
    for (size_t i = 0; i < smallPacked.size() + 200; ++i) {
        std::vector<uint8_t> damaged = smallPacked;
        if (i < smallPacked.size()) {
            // The mask lies between 1 and 255. Since it is never 0, the XOR always changes the
            // byte.
            damaged[i] ^= static_cast<uint8_t>(1 + rng() % 255);
        } else {
            // These writes may hit one place twice or store the value already there, so a round
            // can leave the stream intact. That is one reason why success is accepted below, as
            // long as the bytes are right.
            for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        }
        std::vector<uint8_t> block(small.size() + 16, 0xA5);
        CInputMemFile in;
        in.Open(damaged.data(), static_cast<uint32_t>(damaged.size()));
        COutputMemFile out;
        // The capacity is the exact original size, so damage that makes the data expand further
        // ends in QERR_BLOCK_FULL.
        out.SetBuffer(block.data(), static_cast<uint32_t>(small.size()));
        uint32_t code = Inflate_StreamToStream(&out, &in, -1);
        if (code == QERR_OK) {
            EXPECT_EQ(0, std::memcmp(block.data(), small.data(), small.size())) << "damage at " << i;
        } else {
            EXPECT_TRUE(code == QERR_DATA || code == QERR_BLOCK_FULL) << "damage at " << i << ": " << code;
        }
        for (size_t g = small.size(); g < block.size(); ++g) ASSERT_EQ(block[g], 0xA5) << "damage at " << i;
    }
}

// The last bytes of buffered file output are flushed and their failure is
// answered, never lost.
TEST(Compress, FullDiskIsReported) {
    std::vector<uint8_t> small = RepetitiveBytes(2000); // compresses to far less than one buffer
    std::vector<uint8_t> large = PatternBytes(100000, 5);
    std::vector<uint8_t> smallPacked = ZlibCompress(small);
    // /dev/full is a Linux device on which every write fails for lack of space. Mode 1 opens it
    // for writing only.
    int full = File_OpenA("/dev/full", 1);
    ASSERT_GE(full, 0);
    // The compressed result is so short that the only write is the last one. An entry that ignored
    // the outcome of that final flush would answer success here.
    EXPECT_EQ(Deflate_MemoryToFile(full, small.data(), int32_t(small.size()), 9), QERR_DISK_FULL);
    // Level 0 stores the data without shrinking it, so 100000 bytes overflow the output buffer and
    // the failure comes in mid-stream.
    EXPECT_EQ(Deflate_MemoryToFile(full, large.data(), int32_t(large.size()), 0), QERR_DISK_FULL);
    EXPECT_EQ(Inflate_MemoryToFile(full, smallPacked.data(), int32_t(smallPacked.size())), QERR_DISK_FULL);

    ScratchDir dir;
    std::string path = dir.File("packed.z");
    WriteWholeFile(path, smallPacked);
    int input = File_OpenA(path.c_str(), 0);
    EXPECT_EQ(Inflate_FileToFile(full, input, int32_t(smallPacked.size())), QERR_DISK_FULL);
    // The failed call has already consumed input, so the handle is rewound before the next
    // attempt.
    File_Seek(input, 0);
    EXPECT_EQ(Deflate_FileToFile(full, input, -1, 6), QERR_DISK_FULL);
    File_Close(input);
    File_Close(full);
}

TEST(Compress, OutOfMemoryIsAnswered) {
    std::vector<uint8_t> data = RepetitiveBytes(1000);
    std::vector<uint8_t> packed = ZlibCompress(data);
    CInputMemFile in;
    in.Open(data.data(), 1000);
    COutputMemFile out;
    // Arms two failures, enough for an attempt and its retry. Both calls use them up, so they are
    // armed again before inflating.
    MemTest_FailAllocations(2);
    EXPECT_EQ(Deflate_StreamToFile(&out, &in, -1, 6), QERR_MEMORY);
    MemTest_FailAllocations(2);
    in.Open(packed.data(), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(Inflate_StreamToStream(&out, &in, -1), QERR_MEMORY);
    // Failures are switched off before the checks, so that nothing later in the test meets one.
    MemTest_FailAllocations(0);
    EXPECT_EQ(out.GetSize(), 0u);
    // The input was opened anew for the second call, so this covers inflating: it must fail before
    // it takes a byte from the input.
    EXPECT_EQ(in.GetPosition(), 0u);
}

TEST(Compress, EmptyInputMakesACompleteStream) {
    ScratchDir dir;
    // An empty vector may hand over a null pointer together with size 0, and the library has to
    // accept that pair.
    std::vector<uint8_t> packed = LibraryDeflate(dir, {}, -1);
    // Even without data, a zlib stream has a header, an end marker and a check value. Zero bytes
    // of output would not be a valid stream.
    ASSERT_FALSE(packed.empty());
    uint8_t plain[4];
    uLongf plainSize = sizeof plain;
    EXPECT_EQ(uncompress(plain, &plainSize, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(plainSize, 0u);
    // No output room is needed to expand nothing, so a capacity of 0 must not be taken for a full
    // block.
    EXPECT_EQ(LibraryInflate(dir, packed, 0).code, QERR_OK);
}

} // namespace
