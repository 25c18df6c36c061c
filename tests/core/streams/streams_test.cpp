/*
 * Tests the input and output stream classes over files and over memory, including the buffering
 * that callers do not see. Input streams are checked for ranges, clamped seeks, typed reads and
 * handle ownership. Output streams are checked for the split between bytes already in the file and
 * bytes still held, above all after a write that only partly succeeds. Comparing the handle's own
 * position or the file's size with what the stream reports shows when the buffer is used. The last
 * tests inject failing allocations and run random operations against a plain vector as the model.
 */
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/support/scratch_dir.h"

namespace {

using quilltest::FileSizeLimit;
using quilltest::PatternBytes;
using quilltest::ReadWholeFile;
using quilltest::ScratchDir;
using quilltest::WriteWholeFile;

// Asks the system where the handle stands without moving it. A buffered stream's GetPosition
// counts the bytes delivered, so the difference between the two shows how much was read ahead.
off_t FilePointer(int handle) { return lseek(handle, 0, SEEK_CUR); }

// googletest builds a new fixture for each test, so every test gets its own folder and an
// untouched input file.
class InputFileTest : public ::testing::Test {
protected:
    // More than two read buffers of 16384 bytes: 40000 - 32768 leaves a last part of 7232 bytes
    // that cannot fill a buffer.
    static constexpr size_t kSize = 40000;
    void SetUp() override {
        bytes = PatternBytes(kSize);
        path = dir.File("input.bin");
        WriteWholeFile(path, bytes);
    }
    ScratchDir dir;
    std::string path;
    std::vector<uint8_t> bytes;
};

TEST_F(InputFileTest, ReadsOfEverySizeDeliverTheFile) {
    CInputBufFile in;
    ASSERT_EQ(in.OpenA(path.c_str()), QERR_OK);
    EXPECT_EQ(in.GetSize(), kSize);
    size_t at = 0;
    // The sizes sit around the buffer size. The first three reads end at 1, 16384 and 32768. The
    // fourth asks for 16385, gets the remaining 7232 and answers end of file, and the last two get
    // 0 bytes.
    for (uint32_t n : {1u, 16383u, 16384u, 16385u, 3u, 10000u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> got(n, 0xEE);
        uint32_t count = 0;
        uint32_t code = in.ReadCount(got.data(), n, &count);
        size_t expect = std::min<size_t>(n, kSize - at);
        // A read that ends exactly at the last byte is still a full success. Only a read that
        // falls short answers end of file.
        EXPECT_EQ(code, expect == n ? QERR_OK : QERR_END_OF_FILE);
        EXPECT_EQ(count, expect);
        EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + at, expect));
        at += expect;
        EXPECT_EQ(in.GetPosition(), at);
    }
    uint8_t b = 0x5A;
    EXPECT_EQ(in.ReadByte(&b), QERR_END_OF_FILE);
    // At the end a failed read must leave the caller's byte alone, while a read of zero bytes
    // succeeds even there.
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(in.Read(&b, 0), QERR_OK);
}

TEST_F(InputFileTest, BufferIsUsedOnlyWhereItPays) {
    CInputBufFile in;
    ASSERT_EQ(in.OpenA(path.c_str()), QERR_OK);
    std::vector<uint8_t> got(kInputBufferSize);
    // A whole buffer's worth from an empty buffer goes straight to the file.
    ASSERT_EQ(in.Read(got.data(), kInputBufferSize), QERR_OK);
    // The handle stands exactly where the stream does, so nothing was read ahead.
    EXPECT_EQ(FilePointer(in.handle), 16384);
    // A small read fills the buffer.
    ASSERT_EQ(in.Read(got.data(), 10), QERR_OK);
    // Ten bytes were delivered, yet the handle moved by a whole buffer, from 16384 to 32768.
    EXPECT_EQ(FilePointer(in.handle), 32768);
    // Moving back or forth within the buffer does not touch the file.
    EXPECT_EQ(in.Seek(-6, SEEK_FROM_CURRENT), 16388u);
    EXPECT_EQ(FilePointer(in.handle), 32768);
    uint8_t b = 0;
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, bytes[16388]);
    // The byte just read moved the position to 16389, and 16389 + 16000 = 32389 is still below the
    // buffer's end at 32768.
    EXPECT_EQ(in.Seek(16000, SEEK_FROM_CURRENT), 32389u);
    EXPECT_EQ(FilePointer(in.handle), 32768);
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, bytes[32389]);
    // Backwards past what was consumed of the buffer is a real seek.
    EXPECT_EQ(in.Seek(-20000, SEEK_FROM_CURRENT), 12390u);
    // The position was 32390, so the target of 12390 lies before the buffer's first byte at 16384.
    // The handle moves there and nothing is loaded until the next read.
    EXPECT_EQ(FilePointer(in.handle), 12390);
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, bytes[12390]);

    // After a direct read the buffer holds nothing that precedes the position.
    in.Seek(0, SEEK_FROM_BEGIN);
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    got.resize(2 * kInputBufferSize);
    // The position is 1, so the buffer supplies 16383 bytes. The other 16384 are a whole buffer's
    // worth and come straight from the file.
    ASSERT_EQ(in.Read(got.data(), 2 * kInputBufferSize - 1), QERR_OK);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 1, 2 * kInputBufferSize - 1));
    // The buffer's content ended at 16384 while the stream now stands at 32768. A seek that still
    // trusted the buffer as the bytes just before the position would yield byte 16381 and not
    // 32765.
    EXPECT_EQ(in.Seek(-3, SEEK_FROM_CURRENT), 32765u);
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, bytes[32765]);

    // Detach gives the read-ahead back; the handle is the caller's now.
    int h = in.Detach();
    // Reading byte 32765 loaded more than was delivered. Detach must move the handle back to
    // 32766, or the caller's next raw read would skip those bytes.
    EXPECT_EQ(FilePointer(h), 32766);
    // Once the handle has been given away the stream holds none, so a second Detach answers -1.
    EXPECT_EQ(in.Detach(), -1);
    EXPECT_EQ(in.GetFileNameA(), nullptr);
    File_Close(h);
}

TEST_F(InputFileTest, RangeLimitsReadsAndSeeks) {
    CInputBufFile in;
    // The stream covers file bytes 1000 to 5999 and counts its own positions from 0, so position p
    // is file byte 1000 + p.
    ASSERT_EQ(in.OpenRangeA(path.c_str(), 1000, 5000), QERR_OK);
    EXPECT_EQ(in.GetSize(), 5000u);
    std::vector<uint8_t> got(20000, 0);
    uint32_t count = 0;
    // Reads stop at the range's end, through the buffer and straight from the file.
    for (uint32_t n : {20u, 20000u}) {
        // Ten bytes are left in the range while the file goes on. A request for 20 is served
        // through the buffer and one for 20000 bypasses it, so the limit has to be applied on both
        // paths.
        in.Seek(4990, SEEK_FROM_BEGIN);
        EXPECT_EQ(in.ReadCount(got.data(), n, &count), QERR_END_OF_FILE) << n;
        EXPECT_EQ(count, 10u);
        EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 5990, 10));
        EXPECT_EQ(in.GetPosition(), 5000u);
        EXPECT_EQ(in.ReadByte(got.data()), QERR_END_OF_FILE);
    }
    in.Seek(0, SEEK_FROM_BEGIN);
    EXPECT_EQ(in.ReadCount(got.data(), 20000, &count), QERR_END_OF_FILE);
    EXPECT_EQ(count, 5000u);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 1000, 5000));

    // The rows run in order and build on each other. 4999 from the current position works because
    // the row before left the stream at 0. Targets outside the range are pulled to 0 or 5000. An
    // unknown origin such as 7 or -1 moves this stream to 0, whatever the offset.
    struct Case {
        int32_t offset;
        int32_t origin;
        uint32_t position;
    } cases[] = {
        {100, SEEK_FROM_BEGIN, 100},  {-5, SEEK_FROM_BEGIN, 0},      {6000, SEEK_FROM_BEGIN, 5000},
        {-10, SEEK_FROM_END, 4990},   {10, SEEK_FROM_END, 5000},     {-6000, SEEK_FROM_END, 0},
        {-50, SEEK_FROM_CURRENT, 0},  {4999, SEEK_FROM_CURRENT, 4999}, {300, 7, 0},
        {300, -1, 0},
    };
    in.Seek(0, SEEK_FROM_BEGIN);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(in.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(in.GetPosition(), c.position);
        uint8_t b = 0;
        if (c.position < 5000) {
            ASSERT_EQ(in.ReadByte(&b), QERR_OK);
            EXPECT_EQ(b, bytes[1000 + c.position]);
            // Takes back the byte just read, so that the next row starts from the position this
            // row promises.
            in.Seek(-1, SEEK_FROM_CURRENT);
        } else {
            EXPECT_EQ(in.ReadByte(&b), QERR_END_OF_FILE);
        }
    }
}

TEST_F(InputFileTest, RangeWithoutLengthRunsToTheFileEnd) {
    CInputBufFile in;
    // A length of 0 means no explicit end: the size is then 40000 - 39000 = 1000, and seeks are
    // limited by it just as with a given length.
    ASSERT_EQ(in.OpenRangeA(path.c_str(), 39000, 0), QERR_OK);
    EXPECT_EQ(in.GetSize(), 1000u);
    std::vector<uint8_t> got(1000);
    EXPECT_EQ(in.Read(got.data(), 1000), QERR_OK);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 39000, 1000));
    EXPECT_EQ(in.Seek(-10, SEEK_FROM_END), 990u);
    EXPECT_EQ(in.Seek(50, SEEK_FROM_END), 1000u);
    EXPECT_EQ(in.Seek(-5, SEEK_FROM_BEGIN), 0u);
}

TEST_F(InputFileTest, AttachedHandleStaysTheCallers) {
    int h = File_OpenA(path.c_str(), 0);
    ASSERT_GE(h, 0);
    // Where the handle stands when it is attached becomes position 0 of the stream. The bytes
    // before it are out of reach, so the size is 40000 - 100.
    File_Seek(h, 100);
    {
        CInputBufFile in;
        // Attaching -1 is accepted as having no handle, so success here does not mean that a file
        // is attached.
        EXPECT_EQ(in.Attach(-1), QERR_OK);
        EXPECT_EQ(in.Detach(), -1) << "handle -1 attaches nothing";
        ASSERT_EQ(CInputFile_Attach(&in, h), QERR_OK);
        EXPECT_EQ(in.GetSize(), kSize - 100);
        EXPECT_EQ(in.GetPosition(), 0u);
        uint8_t b = 0;
        ASSERT_EQ(in.ReadByte(&b), QERR_OK);
        EXPECT_EQ(b, bytes[100]);
        EXPECT_EQ(in.GetFileNameA(), nullptr);

        // A range on the same handle positions it at the range's start.
        ASSERT_EQ(in.AttachRange(h, 30000, 100), QERR_OK);
        // The byte read before made the stream load ahead from 100. Attaching the range must drop
        // that buffer and move the handle at once, before any read asks for it.
        EXPECT_EQ(FilePointer(h), 30000);
        ASSERT_EQ(in.ReadByte(&b), QERR_OK);
        EXPECT_EQ(b, bytes[30000]);
    }
    uint8_t b = 0;
    EXPECT_EQ(File_Read(h, &b, 1), QERR_OK) << "the stream left the handle open";
    File_Close(h);
}

TEST_F(InputFileTest, OpeningAndNames) {
    CInputBufFile in;
    // A missing file, a null name and a folder all answer the same code, so a caller cannot tell
    // them apart by it.
    EXPECT_EQ(in.OpenA(dir.File("missing").c_str()), QERR_OPEN);
    EXPECT_EQ(in.OpenA(nullptr), QERR_OPEN);
    EXPECT_EQ(in.OpenA(dir.path().c_str()), QERR_OPEN);

    ASSERT_EQ(in.OpenA(path.c_str()), QERR_OK);
    EXPECT_STREQ(in.GetFileNameA(), path.c_str());
    std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(std::u16string(in.GetFileNameW()), wide);

    // Opening another file gives up (and closes) the first.
    int first = in.handle;
    std::string other = dir.File("\xc3\xa9t\xc3\xa9");
    WriteWholeFile(other, {42});
    std::u16string otherWide = std::u16string(dir.path().begin(), dir.path().end()) + u"/\u00e9t\u00e9";
    ASSERT_EQ(in.OpenW(otherWide.c_str()), QERR_OK);
    // open hands out the lowest free number, so this check relies on the new file being opened
    // before the first is closed. Otherwise the old number could already belong to the new file.
    EXPECT_EQ(lseek(first, 0, SEEK_CUR), -1) << "first handle closed";
    EXPECT_STREQ(in.GetFileNameA(), other.c_str());
    EXPECT_EQ(std::u16string(in.GetFileNameW()), otherWide);
    uint8_t b = 0;
    ASSERT_EQ(in.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, 42);

    // A name that is not UTF-8 keeps its bytes through the other form: the
    // wide name opens the same file, and back to the narrow name exactly.
    const std::string latin = dir.File("caf\xe8");
    // The two names differ in a single byte that is not valid UTF-8. If the conversion replaced
    // such bytes with one common character, both files would share a wide name and the test could
    // read 9 where it expects 7.
    WriteWholeFile(latin, {7});
    WriteWholeFile(dir.File("caf\xe9"), {9});
    CInputBufFile byBytes;
    ASSERT_EQ(byBytes.OpenA(latin.c_str()), QERR_OK);
    // The name is copied out of the stream before it is used to open the second one.
    const std::u16string latinWide = byBytes.GetFileNameW();
    CInputBufFile byWide;
    ASSERT_EQ(byWide.OpenW(latinWide.c_str()), QERR_OK);
    ASSERT_EQ(byWide.ReadByte(&b), QERR_OK);
    EXPECT_EQ(b, 7);
    EXPECT_STREQ(byWide.GetFileNameA(), latin.c_str());

    // A range beyond the file simply reads nothing.
    CInputBufFile far;
    // Opening succeeds although the file has one byte and the range starts at 500. The end is
    // reported only by the first read.
    ASSERT_EQ(far.OpenRangeW(otherWide.c_str(), 500, 10), QERR_OK);
    EXPECT_EQ(far.ReadByte(&b), QERR_END_OF_FILE);
}

TEST_F(InputFileTest, ReadAllocDeliversOwnedOrBorrowedBlocks) {
    CInputBufFile file;
    ASSERT_EQ(file.OpenA(path.c_str()), QERR_OK);
    EXPECT_EQ(file.ReadAlloc(0), nullptr);
    // A file stream has to allocate the block and fill it, so the caller owns it and hands it back
    // through FreeAlloc.
    void* block = file.ReadAlloc(20000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(0, std::memcmp(block, bytes.data(), 20000));
    file.FreeAlloc(block);
    file.FreeAlloc(nullptr);
    // 20000 bytes are left. ReadAlloc gives all or nothing, so a short rest is never returned as a
    // block.
    EXPECT_EQ(file.ReadAlloc(30000), nullptr) << "more than remains";

    CInputMemFile mem;
    mem.Open(bytes.data(), 100);
    EXPECT_EQ(mem.ReadAlloc(0), nullptr);
    // A memory stream answers a pointer into the opened bytes and copies nothing. Such a pointer
    // is valid only as long as those bytes are.
    EXPECT_EQ(mem.ReadAlloc(10), bytes.data());
    // 90 bytes remain, so asking for 91 is refused and leaves the position where it was.
    EXPECT_EQ(mem.ReadAlloc(91), nullptr);
    EXPECT_EQ(mem.GetPosition(), 10u);
    EXPECT_EQ(mem.ReadAlloc(90), bytes.data() + 10);
    EXPECT_EQ(mem.GetPosition(), 100u);
}

// Typed reads, the same for every input stream kind, over 01 02 .. 08.
TEST_F(InputFileTest, TypedReadsOfEveryKind) {
    const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    std::string eightPath = dir.File("eight.bin");
    WriteWholeFile(eightPath, eight);

    using Check = std::function<void(CInputFile&)>;
    // Each check gets a newly opened stream and so starts at position 0. It sees only the base
    // class, which makes the same expectations apply to both kinds.
    struct Case {
        const char* what;
        Check check;
    } cases[] = {
        {"word", [](CInputFile& in) { uint16_t v = 0; EXPECT_EQ(in.ReadWord(&v), QERR_OK); EXPECT_EQ(v, 0x0201); }},
        {"dword", [](CInputFile& in) { uint32_t v = 0; EXPECT_EQ(in.ReadDWord(&v), QERR_OK); EXPECT_EQ(v, 0x04030201u); }},
        {"dword alt", [](CInputFile& in) { uint32_t v = 0; EXPECT_EQ(in.ReadDWordAlt(&v), QERR_OK); EXPECT_EQ(v, 0x04030201u); }},
        {"word BE", [](CInputFile& in) { uint16_t v = 0; EXPECT_EQ(in.ReadWordBE(&v), QERR_OK); EXPECT_EQ(v, 0x0102); }},
        {"dword BE", [](CInputFile& in) { uint32_t v = 0; EXPECT_EQ(in.ReadDWordBE(&v), QERR_OK); EXPECT_EQ(v, 0x01020304u); }},
        {"dword BE alt", [](CInputFile& in) { uint32_t v = 0; EXPECT_EQ(in.ReadDWordBEAlt(&v), QERR_OK); EXPECT_EQ(v, 0x01020304u); }},
        {"words", [](CInputFile& in) {
             uint16_t v[3] = {};
             EXPECT_EQ(in.ReadWords(v, 3), QERR_OK);
             // The third word comes from bytes 5 and 6, low byte first: 05 06 gives 0x0605.
             EXPECT_EQ(v[0], 0x0201); EXPECT_EQ(v[2], 0x0605);
         }},
        {"dwords", [](CInputFile& in) {
             uint32_t v[2] = {};
             EXPECT_EQ(in.ReadDWords(v, 2), QERR_OK);
             EXPECT_EQ(v[0], 0x04030201u); EXPECT_EQ(v[1], 0x08070605u);
         }},
        {"dwords alt", [](CInputFile& in) {
             uint32_t v[2] = {};
             EXPECT_EQ(in.ReadDWordsAlt(v, 2), QERR_OK);
             EXPECT_EQ(v[1], 0x08070605u);
         }},
        {"words BE", [](CInputFile& in) {
             uint16_t v[2] = {};
             EXPECT_EQ(in.ReadWordsBE(v, 2), QERR_OK);
             EXPECT_EQ(v[0], 0x0102); EXPECT_EQ(v[1], 0x0304);
         }},
        {"dwords BE", [](CInputFile& in) {
             uint32_t v[2] = {};
             EXPECT_EQ(in.ReadDWordsBE(v, 2), QERR_OK);
             EXPECT_EQ(v[0], 0x01020304u); EXPECT_EQ(v[1], 0x05060708u);
         }},
        {"dwords BE alt", [](CInputFile& in) {
             uint32_t v[2] = {};
             EXPECT_EQ(in.ReadDWordsBEAlt(v, 2), QERR_OK);
             EXPECT_EQ(v[1], 0x05060708u);
         }},
        {"short values leave the output alone", [](CInputFile& in) {
             in.Seek(-3, SEEK_FROM_END);
             uint32_t d = 0xCAFEF00D;
             EXPECT_EQ(in.ReadDWord(&d), QERR_END_OF_FILE);
             EXPECT_EQ(d, 0xCAFEF00Du);
             // The position is set anew for each attempt, so the checks do not depend on what a
             // failed read has consumed.
             in.Seek(-1, SEEK_FROM_END);
             uint16_t w = 0xBEEF;
             EXPECT_EQ(in.ReadWordBE(&w), QERR_END_OF_FILE);
             EXPECT_EQ(w, 0xBEEF);
             in.Seek(-1, SEEK_FROM_END);
             EXPECT_EQ(in.ReadDWordBE(&d), QERR_END_OF_FILE);
             EXPECT_EQ(d, 0xCAFEF00Du);
         }},
        {"short arrays deliver the whole values read", [](CInputFile& in) {
             in.Seek(2, SEEK_FROM_BEGIN);
             uint32_t v[2] = {0, 0xFFFFFFFF};
             EXPECT_EQ(in.ReadDWordsBE(v, 2), QERR_END_OF_FILE);
             // Six bytes remain from position 2. The first value takes 03 04 05 06 and is
             // byte-swapped although the call as a whole fails. The two bytes left over make no
             // value but are consumed, so the position ends at 8.
             EXPECT_EQ(v[0], 0x03040506u);
             EXPECT_EQ(in.GetPosition(), 8u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CInputBufFile file;
            ASSERT_EQ(file.OpenA(eightPath.c_str()), QERR_OK);
            c.check(file);
        }
        {
            CInputMemFile mem;
            mem.Open(eight.data(), 8);
            c.check(mem);
        }
    }

    // The exported bodies answer the same.
    CInputMemFile mem;
    mem.Open(eight.data(), 8);
    uint32_t d = 0;
    EXPECT_EQ(CInputFile_ReadDWordBE(&mem, &d), QERR_OK);
    EXPECT_EQ(d, 0x01020304u);
    uint16_t w[2] = {};
    EXPECT_EQ(CInputFile_ReadWords(&mem, w, 2), QERR_OK);
    // The dword before took four bytes, so the words are 05 06 and 07 08. The second is 0x0807
    // with the low byte first.
    EXPECT_EQ(w[1], 0x0807);
}

TEST(InputMemFile, SeekOpenAndAllocate) {
    std::vector<uint8_t> bytes = PatternBytes(100);
    CInputMemFile in;
    // A stream that was never opened behaves like an empty one.
    EXPECT_EQ(in.GetSize(), 0u);
    uint8_t b = 0;
    EXPECT_EQ(in.ReadByte(&b), QERR_END_OF_FILE);
    in.Open(bytes.data(), 100);
    // The rows depend on their order: -30 from the current position gives 70 because the row
    // before stopped at 100. An unknown origin such as 9 leaves a memory stream where it is,
    // whereas a file range moves to 0.
    struct Case {
        int32_t offset;
        int32_t origin;
        uint32_t position;
    } cases[] = {
        {10, SEEK_FROM_BEGIN, 10},   {-10, SEEK_FROM_BEGIN, 0},  {500, SEEK_FROM_BEGIN, 100},
        {-1, SEEK_FROM_END, 99},     {1, SEEK_FROM_END, 100},    {-30, SEEK_FROM_CURRENT, 70},
        {5, 9, 70},                  {-200, SEEK_FROM_CURRENT, 0}, {40, SEEK_FROM_CURRENT, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(in.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(in.GetSize(), 100u);
        if (c.position < 100) {
            ASSERT_EQ(in.ReadByte(&b), QERR_OK);
            EXPECT_EQ(b, bytes[c.position]);
            in.Seek(-1, SEEK_FROM_CURRENT);
        }
    }
    // A memory stream has no use for a handle. It accepts the call without keeping the handle, so
    // Detach still answers -1.
    EXPECT_EQ(in.Attach(3), QERR_OK);
    EXPECT_EQ(in.Detach(), -1);
    EXPECT_EQ(in.GetFileNameA(), nullptr);
    EXPECT_EQ(in.GetFileNameW(), nullptr);

    // An owned block for the caller to fill, freed with the stream.
    ASSERT_EQ(in.Allocate(4), QERR_OK);
    // Allocate makes the size known but leaves the content to the caller, who writes through the
    // public pointer before reading.
    std::memcpy(in.block, "\x01\x02\x03\x04", 4);
    uint32_t d = 0;
    EXPECT_EQ(in.ReadDWord(&d), QERR_OK);
    EXPECT_EQ(d, 0x04030201u);
    in.Open(nullptr, 50);
    EXPECT_EQ(in.GetSize(), 0u) << "no block, nothing to read";

    CInputMemFile* fresh = NewInputMemFile();
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->Allocate(1000), QERR_OK);
    // Objects from the New functions live on the heap and are given back through Delete, here once
    // by the exported function and below once by the method.
    CInputFile_Delete(fresh);
    CInputBufFile* file = NewInputBufFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->handle, -1);
    file->Delete();
}

// ---------------------------------------------------------------- outputs

TEST(OutputBufFile, BufferedAndWrittenThrough) {
    ScratchDir dir;
    std::string path = dir.File("out.bin");
    std::vector<uint8_t> data = PatternBytes(100);
    COutputBufFile out;
    // A buffer of only 16 bytes lets small writes cross it, so each step's effect on the file can
    // be worked out by hand.
    ASSERT_EQ(out.CreateA(path.c_str(), 16), QERR_OK);
    EXPECT_STREQ(out.GetFileNameA(), path.c_str());

    ASSERT_EQ(out.Write(data.data(), 10), QERR_OK);
    EXPECT_EQ(ReadWholeFile(path).size(), 0u) << "held in the buffer";
    // Size and position include the bytes still held, so the caller never sees the delay.
    EXPECT_EQ(out.GetSize(), 10u);
    EXPECT_EQ(out.GetPosition(), 10u);
    ASSERT_EQ(out.Write(data.data() + 10, 30), QERR_OK);
    // 10 + 30 = 40 bytes make two whole buffers of 16. The other 8 stay held.
    EXPECT_EQ(ReadWholeFile(path).size(), 32u) << "whole buffers were written";
    EXPECT_EQ(out.GetSize(), 40u);

    // Inside what exists, writes go straight to the file.
    EXPECT_EQ(out.Seek(5, SEEK_FROM_BEGIN), 5u);
    // Moving away first writes the 8 held bytes. Otherwise they would land at the new position.
    EXPECT_EQ(ReadWholeFile(path).size(), 40u) << "flushed";
    ASSERT_EQ(out.Write("abc", 3), QERR_OK);
    EXPECT_EQ(ReadWholeFile(path)[5], 'a');
    EXPECT_EQ(out.GetPosition(), 8u);
    EXPECT_EQ(out.Seek(-2, SEEK_FROM_CURRENT), 6u);
    EXPECT_EQ(out.Seek(0, 9), 6u) << "other origins keep the position";
    // At or past the end: buffered again, at the end, never extending.
    EXPECT_EQ(out.Seek(100, SEEK_FROM_BEGIN), 40u);
    ASSERT_EQ(out.Write("xy", 2), QERR_OK);
    EXPECT_EQ(ReadWholeFile(path).size(), 40u);
    // The seek to 100 was pulled back to 40, so no gap arises. The two new bytes are held and
    // count toward the size.
    EXPECT_EQ(out.GetSize(), 42u);
    EXPECT_EQ(out.Seek(-50, SEEK_FROM_END), 0u) << "negative targets become 0";
    EXPECT_EQ(out.Seek(0, SEEK_FROM_END), 42u);
    ASSERT_EQ(out.Flush(), QERR_OK);
    // With nothing held, a second Flush must succeed without writing "xy" again.
    ASSERT_EQ(out.Flush(), QERR_OK);

    // The expected file is the first 40 bytes with "abc" over offsets 5 to 7 and "xy" at the end,
    // 42 bytes in all.
    std::vector<uint8_t> expect(data.begin(), data.begin() + 40);
    std::memcpy(&expect[5], "abc", 3);
    expect.push_back('x');
    expect.push_back('y');
    EXPECT_EQ(ReadWholeFile(path), expect);
}

TEST(OutputBufFile, WithoutBufferWritesStraightThrough) {
    ScratchDir dir;
    std::string path = dir.File("direct.bin");
    std::u16string wide(path.begin(), path.end());
    COutputBufFile out;
    // A buffer size of 0 turns buffering off, so each write is in the file when the call returns.
    ASSERT_EQ(out.CreateW(wide.c_str(), 0), QERR_OK);
    EXPECT_EQ(std::u16string(out.GetFileNameW()), wide);
    EXPECT_STREQ(out.GetFileNameA(), path.c_str());
    EXPECT_EQ(out.buffered, 0u);
    ASSERT_EQ(out.Write("hello", 5), QERR_OK);
    EXPECT_EQ(ReadWholeFile(path).size(), 5u);
    EXPECT_EQ(out.Seek(0, SEEK_FROM_END), 5u);
    ASSERT_EQ(out.Write("!", 1), QERR_OK);
    EXPECT_EQ(ReadWholeFile(path).size(), 6u);
    EXPECT_EQ(out.CreateA(dir.File("no/such/folder").c_str(), 16), QERR_CREATE);
}

TEST(OutputBufFile, AttachedHandleIsFlushedButNotClosed) {
    ScratchDir dir;
    std::string path = dir.File("attached.bin");
    int h = File_CreateA(path.c_str());
    ASSERT_GE(h, 0);
    {
        // The inner scope matters: the four bytes fit easily into the buffer of 4096, so only the
        // destructor brings them to the file.
        COutputBufFile out;
        ASSERT_EQ(out.Attach(h, 4096), QERR_OK);
        EXPECT_EQ(out.GetFileNameA(), nullptr);
        uint32_t d = 0x11223344;
        ASSERT_EQ(out.WriteDWord(&d), QERR_OK);
    }
    EXPECT_EQ(File_GetSize(h), 4u);
    // The handle stands right after the flushed bytes and still works, so closing it remains the
    // caller's task.
    EXPECT_EQ(File_Write(h, "z", 1), QERR_OK) << "the handle is still open";
    File_Close(h);
}

// On a handle that stands before the end of its file, the held bytes belong
// where the handle stands: the size counts what the file will hold, and a seek
// writes them before the file moves.
TEST(OutputBufFile, HandleBeforeTheEndKeepsItsBytesInPlace) {
    ScratchDir dir;
    std::string path = dir.File("inside.bin");
    int h = File_CreateA(path.c_str());
    ASSERT_GE(h, 0);
    ASSERT_EQ(File_Write(h, "0123456789", 10), QERR_OK);
    File_Seek(h, 0);
    {
        COutputBufFile out;
        ASSERT_EQ(out.Attach(h, 16), QERR_OK);
        ASSERT_EQ(out.Write("ABCD", 4), QERR_OK);
        // Four held bytes at offset 0 only cover existing ones. The size is the larger of the
        // file's 10 and the end of the held bytes at 4, not their sum of 14.
        EXPECT_EQ(out.GetSize(), 10u);
        EXPECT_EQ(out.GetPosition(), 4u);
        // The order inside this seek is what counts: "ABCD" is written at offset 0 first and then
        // the handle goes to 10. The other way round, "ABCD" would be appended.
        EXPECT_EQ(out.Seek(0, SEEK_FROM_END), 10u);
        ASSERT_EQ(out.Write("xy", 2), QERR_OK);
        EXPECT_EQ(out.GetSize(), 12u);
        EXPECT_EQ(out.GetPosition(), 12u);
        ASSERT_EQ(out.Flush(), QERR_OK);
    }
    File_Close(h);
    const std::string want = "ABCD456789xy";
    EXPECT_EQ(ReadWholeFile(path), std::vector<uint8_t>(want.begin(), want.end()));
}

// A full disk is reported by the write that finds it, and by Flush for the
// bytes held in the buffer.
TEST(OutputBufFile, DiskFull) {
    std::vector<uint8_t> data(10000, 7);
    {
        COutputBufFile out;
        ASSERT_EQ(out.CreateA("/dev/full", 4096), QERR_OK);
        // 100 bytes fit into the buffer, so this success says nothing about the disk yet. Callers
        // that need certainty must look at the answer of Flush.
        EXPECT_EQ(out.Write(data.data(), 100), QERR_OK);
        EXPECT_EQ(out.Flush(), QERR_DISK_FULL);
        // More than a buffer's worth cannot be held, so this write reaches the device and answers
        // the error itself.
        EXPECT_EQ(out.Write(data.data(), 10000), QERR_DISK_FULL);
    }
    int h = File_OpenA("/dev/full", 1);
    ASSERT_GE(h, 0);
    COutputBufFile out;
    out.Attach(h, 0);
    EXPECT_EQ(out.Write(data.data(), 1), QERR_DISK_FULL);
    uint16_t w = 1;
    EXPECT_EQ(out.WriteWordBE(&w), QERR_DISK_FULL);
    File_Close(h);
}

// A write of a full buffer that reaches the file only in part keeps what did
// not reach it, and nothing is written twice: by a later Flush, by the
// destructor, or by a later Write.
TEST(OutputBufFile, ShortWriteOfAFullBufferIsNotRepeated) {
    ScratchDir dir;
    const std::vector<uint8_t> data = PatternBytes(9000);
    // In the first row the file takes 2000 of the 3000 held bytes, 1000 stay held, and nothing of
    // the second write is accepted. In the second row the 1000 held bytes and 1000 of the input
    // get through. In the third row 1500 input bytes do.
    struct Case {
        const char* name;
        uint32_t first;  // bytes held before the write that fills the buffer
        uint32_t second; // bytes of that write
        rlim_t limit;    // where the disk is "full"
    } cases[] = {
        {"part of the held bytes reach the file", 3000, 3000, 2000},
        {"the held bytes and part of the input reach it", 1000, 5000, 2000},
        {"from an empty buffer, part of the input block", 0, 5000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("short.bin");
        std::vector<uint8_t> reached;
        {
            COutputBufFile out;
            ASSERT_EQ(out.CreateA(path.c_str(), 4096), QERR_OK);
            // The first part is smaller than the buffer and is only held, so it succeeds before
            // the limit is in place.
            ASSERT_EQ(out.Write(data.data(), c.first), QERR_OK);
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Ok());
            EXPECT_EQ(out.Write(data.data() + c.first, c.second), QERR_DISK_FULL);
            // The limit has to go before the stream is destroyed, or the destructor's flush would
            // fail too and the held bytes would be lost.
            limit.Lift();
            reached = ReadWholeFile(path);
            ASSERT_EQ(reached.size(), c.limit);
            EXPECT_TRUE(std::equal(reached.begin(), reached.end(), data.begin()));
            // What the file holds plus what stays held: the first bytes in order.
            EXPECT_EQ(out.GetPosition(), std::max<uint32_t>(c.first, static_cast<uint32_t>(c.limit)));
        } // the destructor flushes what stays held
        const std::vector<uint8_t> file = ReadWholeFile(path);
        // The accepted bytes are the larger of the two numbers: 3000, 2000 and 1500 for the three
        // rows. A file longer than this would mean that bytes were written twice.
        const size_t expected = std::max<size_t>(c.first, c.limit);
        ASSERT_EQ(file.size(), expected);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), data.begin()));
    }

    // A later write goes after what reached the file and what stayed held.
    const std::string path = dir.File("again.bin");
    {
        COutputBufFile out;
        ASSERT_EQ(out.CreateA(path.c_str(), 4096), QERR_OK);
        ASSERT_EQ(out.Write(data.data(), 3000), QERR_OK);
        {
            // The limit lasts for this scope only, so the write that follows it can succeed.
            FileSizeLimit limit(2000);
            ASSERT_TRUE(limit.Ok());
            EXPECT_EQ(out.Write(data.data() + 3000, 3000), QERR_DISK_FULL);
        }
        // After the failure the stream stands at 3000, with 2000 bytes in the file and 1000 held.
        // Sending the refused part again from data + 3000 therefore leaves neither a gap nor a
        // repeat, and 3000 + 6000 makes 9000.
        ASSERT_EQ(out.Write(data.data() + 3000, 6000), QERR_OK);
        EXPECT_EQ(out.Flush(), QERR_OK);
    }
    const std::vector<uint8_t> file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 9000u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), data.begin()));
}

TEST(OutputMemFile, CallersBlockIsNeverOverrun) {
    // The stream is told of 10 bytes, and the eleventh is the guard.
    uint8_t block[11];
    std::memset(block, 0xAA, sizeof block);
    COutputMemFile out;
    ASSERT_EQ(out.SetBuffer(block, 10), QERR_OK);
    EXPECT_EQ(out.Write("0123456789", 10), QERR_OK);
    EXPECT_EQ(out.Write("X", 1), QERR_BLOCK_FULL);
    EXPECT_EQ(block[10], 0xAA);
    EXPECT_EQ(out.GetSize(), 10u);
    EXPECT_EQ(out.Seek(-3, SEEK_FROM_END), 7u);
    EXPECT_EQ(out.Write("abcd", 4), QERR_BLOCK_FULL) << "nothing of a write that does not fit";
    // Three bytes of room were left for four. Storing the first three would have changed this one
    // to 'a'.
    EXPECT_EQ(block[7], '7');
    EXPECT_EQ(out.Write("abc", 3), QERR_OK);
    EXPECT_EQ(0, std::memcmp(block, "0123456abc", 10));
    // A huge count is refused before anything is copied.
    out.Seek(1, SEEK_FROM_BEGIN);
    // In 32 bits, position 1 plus 0xFFFFFFFF wraps to 0, so comparing that sum with the capacity
    // would let the write through.
    EXPECT_EQ(out.Write("x", 0xFFFFFFFF), QERR_BLOCK_FULL);
    // The caller gets the very same block back, and the stream is empty afterwards.
    EXPECT_EQ(out.Detach(), block);
    EXPECT_EQ(out.GetSize(), 0u);

    COutputMemFile none;
    // Without a block the stated size of 100 is not believed.
    none.SetBuffer(nullptr, 100);
    EXPECT_EQ(none.Write("x", 1), QERR_BLOCK_FULL);
}

TEST(OutputMemFile, OwnedBlockGrowsInSteps) {
    std::vector<uint8_t> data = PatternBytes(2000);
    COutputMemFile out;
    EXPECT_EQ(out.growthStep, 512u);
    ASSERT_EQ(out.Write(data.data(), 1), QERR_OK);
    EXPECT_EQ(out.capacity, 512u);
    ASSERT_EQ(out.Write(data.data() + 1, 600), QERR_OK);
    // 601 bytes need two steps of 512. Capacity grows in whole steps, so it usually exceeds the
    // size.
    EXPECT_EQ(out.capacity, 1024u);
    EXPECT_EQ(out.GetPosition(), 601u);
    // An unknown origin leaves the position unchanged.
    EXPECT_EQ(out.Seek(-1, 7), 601u);
    EXPECT_EQ(out.Flush(), QERR_OK);
    void* block = out.Detach();
    ASSERT_NE(block, nullptr);
    EXPECT_LT(malloc_usable_size(block), 1024u) << "trimmed to the size";
    EXPECT_EQ(0, std::memcmp(block, data.data(), 601));
    // Detach passes ownership of the block to the caller, who must free it with this function.
    FreeReadBlock(block);
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_EQ(out.GetPosition(), 0u);

    // The allocated size also serves as the growth step. 150 bytes at a step of 100 need 200, and
    // exactly 100 need no growth. 1000 bytes at a step of 3 need 334 steps, which is 1002, all
    // within one Write.
    struct Case {
        uint32_t allocate;
        uint32_t write;
        uint32_t capacity;
    } cases[] = {
        {100, 150, 200},
        {100, 100, 100},
        {0, 5, 512}, // a step of 0 grows by the default step
        {3, 1000, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allocate);
        COutputMemFile grown;
        ASSERT_EQ(grown.Allocate(c.allocate), QERR_OK);
        EXPECT_EQ(grown.capacity, c.allocate);
        ASSERT_EQ(grown.Write(data.data(), c.write), QERR_OK);
        EXPECT_EQ(grown.capacity, c.capacity);
        EXPECT_EQ(0, std::memcmp(grown.block, data.data(), c.write));
    }
    // Positions are 32-bit: a write that would pass 4 GiB is refused.
    COutputMemFile huge;
    huge.Write("ab", 2);
    // Position 2 plus 0xFFFFFFFF does not fit in 32 bits and would wrap to 1. A stream with its
    // own block answers QERR_MEMORY, where one on a caller's block answers QERR_BLOCK_FULL.
    EXPECT_EQ(huge.Write("x", 0xFFFFFFFF), QERR_MEMORY);
    EXPECT_EQ(huge.GetSize(), 2u);
}

TEST(OutputFile, TypedWritesAndExportedConstruction) {
    // Constructed in the caller's memory through the exported bodies.
    alignas(COutputMemFile) unsigned char storage[sizeof(COutputMemFile)];
    auto* out = reinterpret_cast<COutputMemFile*>(storage);
    // Until this call the storage is just bytes, and the matching destruct call at the end is the
    // test's duty as well.
    COutputMemFile_Construct(out);
    uint32_t d = 0x01020304;
    uint16_t w = 0x0102;
    EXPECT_EQ(COutputFile_WriteDWord(out, &d), QERR_OK);
    EXPECT_EQ(COutputFile_WriteDWordBE(out, &d), QERR_OK);
    EXPECT_EQ(COutputFile_WriteWord(out, &w), QERR_OK);
    EXPECT_EQ(COutputFile_WriteWordBE(out, &w), QERR_OK);
    // Low byte first, 0x01020304 is 4 3 2 1, and the BE form is 1 2 3 4. The word 0x0102 follows
    // as 2 1 and then 1 2, making 12 bytes.
    const uint8_t expect[] = {4, 3, 2, 1, 1, 2, 3, 4, 2, 1, 1, 2};
    EXPECT_EQ(COutputMemFile_GetPosition(out), 12u);
    EXPECT_EQ(0, std::memcmp(out->block, expect, sizeof expect));
    COutputMemFile_Destruct(out);
}

// With the heap out of memory (a failed attempt and its retry), every
// allocation answers its error and leaves the stream as it was.
TEST(Streams, OutOfMemoryIsAnsweredAndHarmless) {
    ScratchDir dir;
    std::string path = dir.File("data.bin");
    WriteWholeFile(path, {4, 0, 0, 0, 'a', 'b', 'c', 'd'});
    std::vector<uint8_t> fill(512, 1);
    COutputMemFile full; // holds a whole growth step
    // The block is filled to its last byte, so a single further byte forces the growth that the
    // "growth" case wants to see fail.
    ASSERT_EQ(full.Write(fill.data(), 512), QERR_OK);
    CInputBufFile opened;
    // Opened before any failure is armed, because opening a stream needs memory itself.
    ASSERT_EQ(opened.OpenA(path.c_str()), QERR_OK);
    struct Case {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"new input streams", [] { EXPECT_EQ(NewInputBufFile(), nullptr); }},
        {"new memory stream", [] { EXPECT_EQ(NewInputMemFile(), nullptr); }},
        {"read buffer", [&] {
             int h = File_OpenA(path.c_str(), 0);
             CInputBufFile in;
             EXPECT_EQ(in.AttachHandle(h), QERR_MEMORY);
             // A stream that could not get its buffer must not keep the handle, so the caller
             // still closes it.
             EXPECT_EQ(in.Detach(), -1);
             File_Close(h);
         }},
        {"open", [&] {
             CInputBufFile in;
             EXPECT_EQ(in.OpenA(path.c_str()), QERR_MEMORY);
             // The file had been found, but without a buffer the stream must end up with no
             // handle.
             EXPECT_EQ(in.handle, -1);
         }},
        {"read block", [&] {
             int h = File_OpenA(path.c_str(), 0);
             // The pointer starts at a non-null value, so the null check proves that the failing
             // reader reset it.
             void* block = &block;
             EXPECT_EQ(File_ReadBlock32(h, &block), QERR_MEMORY);
             EXPECT_EQ(block, nullptr);
             File_Close(h);
         }},
        {"input block", [] {
             CInputMemFile in;
             EXPECT_EQ(in.Allocate(100), QERR_MEMORY);
             EXPECT_EQ(in.GetSize(), 0u);
         }},
        {"output block", [] {
             COutputMemFile out;
             EXPECT_EQ(out.Allocate(100), QERR_MEMORY);
             EXPECT_EQ(out.capacity, 0u);
         }},
        {"growth", [&] {
             EXPECT_EQ(full.Write("x", 1), QERR_MEMORY);
             EXPECT_EQ(full.GetSize(), 512u);
             EXPECT_EQ(full.capacity, 512u);
         }},
        {"read alloc", [&] {
             EXPECT_EQ(opened.ReadAlloc(4), nullptr);
             EXPECT_EQ(opened.GetPosition(), 0u) << "nothing read";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Failures are armed as late as possible, after the table of cases has been built, and
        // switched off right after the case, so that unused ones do not spill into the next.
        MemTest_FailAllocations(2);
        c.run();
        MemTest_FailAllocations(0);
    }
}

// ------------------------------------------------ streams against a model

// Random writes and seeks through both output kinds against a plain model,
// then random reads and seeks through both input kinds over the result.
TEST(Streams, RandomOperationsMatchAModel) {
    ScratchDir dir;
    // A fixed seed lets a failing round be run again with the same operations.
    std::mt19937 rng(12345);
    // Both ends are included, so pick(0, 3) has four outcomes and is nonzero three times in four.
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    const std::vector<uint8_t> source = PatternBytes(70000, 9);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::string path = dir.File("model.bin");
        COutputBufFile file;
        ASSERT_EQ(file.CreateA(path.c_str(), 4096), QERR_OK);
        COutputMemFile mem;
        std::vector<uint8_t> model;
        size_t pos = 0;
        for (int op = 0; op < 120; ++op) {
            if (pick(0, 3)) {
                // A quarter of the writes have 4000 to 20000 bytes and so meet or exceed the
                // 4096-byte buffer. The rest are small and may be empty.
                uint32_t n = pick(0, 3) == 0 ? pick(4000, 20000) : pick(0, 300);
                uint32_t from = pick(0, static_cast<uint32_t>(source.size() - n));
                ASSERT_EQ(file.Write(source.data() + from, n), QERR_OK);
                ASSERT_EQ(mem.Write(source.data() + from, n), QERR_OK);
                // The model grows only when a write passes its end. After a seek back, writes
                // overwrite what is there.
                if (model.size() < pos + n) model.resize(pos + n);
                std::copy_n(source.begin() + from, n, model.begin() + pos);
                pos += n;
            } else {
                int32_t origin = static_cast<int32_t>(pick(0, 2));
                // The offset runs from -(size + 10) to size + 10, so targets beyond both ends
                // occur and the clamping gets exercised.
                int32_t offset = static_cast<int32_t>(pick(0, 2 * static_cast<uint32_t>(model.size()) + 20)) -
                                 static_cast<int32_t>(model.size()) - 10;
                // The raw origins 0, 1 and 2 stand for the beginning, the current position and the
                // end. The sum is made in 64 bits so that negative targets survive until the
                // clamp.
                int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(pos) : int64_t(model.size());
                pos = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, int64_t(model.size())));
                ASSERT_EQ(file.Seek(offset, origin), pos);
                ASSERT_EQ(mem.Seek(offset, origin), pos);
            }
            // Comparing after every operation points to the first one that goes wrong, not just to
            // a bad file at the end.
            ASSERT_EQ(file.GetSize(), model.size());
            ASSERT_EQ(mem.GetSize(), model.size());
            ASSERT_EQ(file.GetPosition(), pos);
        }
        // The file is read through its path while the stream is still open, so the held bytes must
        // be written first.
        ASSERT_EQ(file.Flush(), QERR_OK);
        ASSERT_EQ(ReadWholeFile(path), model);
        ASSERT_EQ(0, std::memcmp(mem.block, model.data(), model.size()));

        // Read back a range of the file and the same bytes from memory.
        uint32_t start = pick(0, 100);
        uint32_t length = static_cast<uint32_t>(model.size()) - start - pick(0, 100);
        std::vector<uint8_t> range(model.begin() + start, model.begin() + start + length);
        CInputBufFile in;
        ASSERT_EQ(in.OpenRangeA(path.c_str(), start, length), QERR_OK);
        CInputMemFile inMem;
        // The memory stream reads from `range` in place, so that vector must stay unchanged while
        // the stream is used.
        inMem.Open(range.data(), length);
        // Both kinds are driven through the base class with identical calls, so any difference in
        // count, code or position shows up.
        CInputFile* inputs[] = {&in, &inMem};
        size_t at = 0;
        std::vector<uint8_t> got(40000);
        for (int op = 0; op < 200; ++op) {
            if (pick(0, 2)) {
                // One read in five is between 16380 and 40000 bytes, from just below the read
                // buffer's 16384 upwards, so both the buffered and the direct path are taken.
                uint32_t n = pick(0, 4) == 0 ? pick(16380, 40000) : pick(0, 200);
                size_t expect = std::min<size_t>(n, length - at);
                for (CInputFile* input : inputs) {
                    uint32_t count = 0;
                    ASSERT_EQ(input->ReadCount(got.data(), n, &count), expect == n ? QERR_OK : QERR_END_OF_FILE);
                    ASSERT_EQ(count, expect);
                    ASSERT_EQ(0, std::memcmp(got.data(), range.data() + at, expect));
                }
                at += expect;
            } else {
                int32_t origin = static_cast<int32_t>(pick(0, 2));
                // Half of the seeks move by -20 to 20 and often stay within the buffer. The others
                // reach anywhere in the range and up to 10 bytes beyond a whole length.
                int32_t offset = pick(0, 1) ? static_cast<int32_t>(pick(0, 40)) - 20
                                            : static_cast<int32_t>(pick(0, 2 * length + 20)) - int32_t(length) - 10;
                int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(at) : int64_t(length);
                at = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, length));
                // Both streams must clamp to the same place the model computes, because `at` is
                // the base for every later expectation.
                for (CInputFile* input : inputs) ASSERT_EQ(input->Seek(offset, origin), at);
            }
            for (CInputFile* input : inputs) ASSERT_EQ(input->GetPosition(), at);
        }
    }
}

} // namespace
