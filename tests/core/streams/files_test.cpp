/*
 * Pins down the behavior of the raw file functions, which work on plain integer handles without
 * any stream object. The tests go from positions and short reads through open modes and name
 * lookup to the readers that take a length prefix and allocate a block. Most create a file in a
 * ScratchDir, call the library and compare the code, the bytes and the position. Error values
 * differ by function, so failure paths are checked one function at a time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillcore/core/quillcore.h"
#include "tests/support/scratch_dir.h"

namespace {

using quilltest::PatternBytes;
using quilltest::ReadWholeFile;
using quilltest::ScratchDir;
using quilltest::WriteWholeFile;

TEST(RawFiles, CreateWriteSeekRead) {
    ScratchDir dir;
    std::string path = dir.File("data.bin");
    int h = File_CreateA(path.c_str());
    ASSERT_GE(h, 0);
    std::vector<uint8_t> bytes = PatternBytes(1000);
    EXPECT_EQ(File_Write(h, bytes.data(), 1000), QERR_OK);
    EXPECT_EQ(File_Tell(h), 1000u);
    EXPECT_EQ(File_GetSize(h), 1000u);
    EXPECT_EQ(File_Tell(h), 1000u) << "size query restores the position";

    // Each seek answers the new absolute position: 10, then 10 - 4 = 6, then 1000 - 100 = 900.
    EXPECT_EQ(File_Seek(h, 10), 10u);
    EXPECT_EQ(File_SeekCurrent(h, -4), 6u);
    EXPECT_EQ(File_SeekEnd(h, -100), 900u);
    std::vector<uint8_t> got(100);
    EXPECT_EQ(File_Read(h, got.data(), 100), QERR_OK);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 900, 100));

    // Reading past the end delivers what there is and answers end of file.
    File_Seek(h, 990);
    std::vector<uint8_t> tail(20, 0xEE);
    EXPECT_EQ(File_Read(h, tail.data(), 20), QERR_END_OF_FILE);
    EXPECT_EQ(0, std::memcmp(tail.data(), bytes.data() + 990, 10));
    File_Seek(h, 990);
    // The raw read reports a count where File_Read reports a code. A short read is 10, the end of
    // the file is 0 and a bad handle is -1, so a caller must tell 0 from -1.
    EXPECT_EQ(File_ReadRaw(h, tail.data(), 20), 10);
    EXPECT_EQ(File_ReadRaw(h, tail.data(), 20), 0);
    File_Close(h);

    // Handle -1 is what a failed open answers, so each function must survive it with its own error
    // value.
    EXPECT_EQ(File_ReadRaw(-1, tail.data(), 4), -1);
    EXPECT_EQ(File_Read(-1, tail.data(), 4), QERR_READ);
    EXPECT_EQ(File_Write(-1, tail.data(), 4), QERR_WRITE);
    EXPECT_EQ(File_Seek(-1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(File_GetSize(-1), 0xFFFFFFFFu);

    // Creating again truncates.
    std::u16string wide(path.begin(), path.end());
    h = File_CreateW(wide.c_str());
    ASSERT_GE(h, 0);
    // The file held 1000 bytes before, so a size of 0 shows that the wide-name entry truncates as
    // well.
    EXPECT_EQ(File_GetSize(h), 0u);
    File_Close(h);
}

TEST(RawFiles, OpenModes) {
    ScratchDir dir;
    std::string path = dir.File("modes.bin");
    WriteWholeFile(path, {1, 2, 3, 4});
    // Only the exact values 1 and 2 allow writing, and other values fall back to reading. 0x42
    // shows this: its low two bits are 2, yet it opens for reading only, so the mode is not
    // masked.
    struct Case {
        uint32_t mode;
        bool reads;
        bool writes;
    } cases[] = {
        {0, true, false}, {1, false, true}, {2, true, true}, {3, true, false},
        {0x42, true, false}, {0x10, true, false}, {0x20, true, false}, {0xFFFFFFFF, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int h = File_OpenA(path.c_str(), c.mode);
        ASSERT_GE(h, 0);
        uint8_t b = 0;
        EXPECT_EQ(File_Read(h, &b, 1), c.reads ? QERR_OK : QERR_READ);
        // A successful read has moved the position by one, so it is put back before the write is
        // tried.
        File_Seek(h, 0);
        EXPECT_EQ(File_Write(h, &b, 1), c.writes ? QERR_OK : QERR_WRITE);
        File_Close(h);
    }
    // Opening never creates.
    EXPECT_EQ(File_OpenA(dir.File("missing").c_str(), 2), -1);
    EXPECT_EQ(File_OpenW(u"/no/such/folder/file", 0), -1);
    EXPECT_EQ(File_OpenA(dir.path().c_str(), 0), -1) << "a folder is not a file";
    EXPECT_EQ(File_CreateA(dir.File("no/such/folder").c_str()), -1);
}

TEST(RawFiles, NamesMatchWithoutCaseAndWithBackslashes) {
    ScratchDir dir;
    WriteWholeFile(dir.File("Module.DLL"), {7});
    // The folder is joined with a backslash and the name is in lower case, so both conversions are
    // needed to find Module.DLL.
    std::string other = dir.path() + "\\module.dll";
    int h = File_OpenA(other.c_str(), 0);
    ASSERT_GE(h, 0);
    uint8_t b = 0;
    EXPECT_EQ(File_Read(h, &b, 1), QERR_OK);
    EXPECT_EQ(b, 7);
    File_Close(h);

    struct Case {
        const char* name;
        int exists;
    } cases[] = {
        {"Module.DLL", 1}, {"MODULE.dll", 1}, {"*.dll", 1}, {"mod?le.*", 1}, {"*", 1},
        {"Module.DLL2", 0}, {"*.exe", 0}, {"mod??le.dll", 0},
    };
    for (const Case& c : cases) {
        std::string path = dir.File(c.name);
        EXPECT_EQ(File_ExistsA(path.c_str()), c.exists) << c.name;
        // Widening byte by byte is right only because these names are plain ASCII.
        std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(File_ExistsW(wide.c_str()), c.exists) << c.name;
    }
    EXPECT_EQ(File_ExistsA(dir.path().c_str()), 1) << "a folder is an entry";
    EXPECT_EQ(File_ExistsA((dir.path() + "/MODULE.*").c_str()), 1);

    // Letters beyond ASCII fold too, in folders as in names.
    std::string folder = dir.File("\xc3\x91o\xc3\xabl"); // "Ñoël"
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteWholeFile(folder + "/\xc3\x89t\xc3\xa9.txt", {9}); // "Été.txt"
    // The letters are lowered and the extension is raised, so folding has to work in both
    // directions and in the folder part too.
    std::string lower = dir.File("\xc3\xb1o\xc3\xabl/\xc3\xa9t\xc3\xa9.TXT");
    h = File_OpenA(lower.c_str(), 0);
    ASSERT_GE(h, 0);
    File_Close(h);
    EXPECT_EQ(File_ExistsA(lower.c_str()), 1);
    EXPECT_EQ(File_ExistsA(nullptr), 0);

    // A non-ASCII UTF-16 name reaches the disk as UTF-8.
    std::u16string wide = std::u16string(dir.path().begin(), dir.path().end()) + u"/\u00e9t\u00e9.txt";
    h = File_CreateW(wide.c_str());
    ASSERT_GE(h, 0);
    File_Close(h);
    // access compares the name byte for byte, with none of the library's case folding, so it
    // proves the exact UTF-8 spelling on disk.
    EXPECT_EQ(access(dir.File("\xc3\xa9t\xc3\xa9.txt").c_str(), F_OK), 0);
}

TEST(RawFiles, DiskFullIsReported) {
    int h = File_OpenA("/dev/full", 1);
    ASSERT_GE(h, 0);
    uint8_t bytes[64] = {};
    // A full disk has its own code, distinct from the QERR_WRITE that a bad handle gets.
    EXPECT_EQ(File_Write(h, bytes, sizeof bytes), QERR_DISK_FULL);
    File_Close(h);
}

// Writes a file made of the given pieces and positions a read handle at 0.
int FileOf(const ScratchDir& dir, const std::vector<uint8_t>& bytes) {
    // The same name is overwritten for each case, so the caller has to close one handle before
    // asking for the next. Ownership of the handle passes to the caller.
    std::string path = dir.File("block.bin");
    WriteWholeFile(path, bytes);
    return File_OpenA(path.c_str(), 0);
}

TEST(RawFiles, BlockReaders) {
    ScratchDir dir;
    struct Case {
        const char* what;
        // The three readers share one signature, which lets a single loop run them all.
        uint32_t (*reader)(int, void**);
        std::vector<uint8_t> file;
        uint32_t code;
        std::vector<uint8_t> block; // expected contents, terminator included
    } cases[] = {
        {"32-bit length", File_ReadBlock32, {3, 0, 0, 0, 'a', 'b', 'c', 'z'}, QERR_OK, {'a', 'b', 'c'}},
        {"16-bit length", File_ReadBlock16, {2, 0, 'a', 'b', 'c'}, QERR_OK, {'a', 'b'}},
        {"string", File_ReadString16, {3, 0, 'a', 'b', 'c', 'z'}, QERR_OK, {'a', 'b', 'c', 0, 0}},
        {"empty string", File_ReadString16, {0, 0}, QERR_OK, {0, 0}},
        {"length past the end", File_ReadBlock32, {5, 0, 0, 0, 'a', 'b'}, QERR_END_OF_FILE, {}},
        {"huge length", File_ReadBlock32, {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, QERR_END_OF_FILE, {}},
        {"huge 16-bit length", File_ReadString16, {0xFF, 0xFF, 'a'}, QERR_END_OF_FILE, {}},
        {"cut length", File_ReadBlock32, {1, 0}, QERR_END_OF_FILE, {}},
        {"no length", File_ReadBlock16, {}, QERR_END_OF_FILE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int h = FileOf(dir, c.file);
        ASSERT_GE(h, 0);
        // The pointer starts as a non-null dummy, so the null check below proves that a failing
        // reader sets it. A caller may then pass it on to be freed without looking at the code.
        void* block = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.reader(h, &block), c.code);
        if (c.code == QERR_OK) {
            ASSERT_NE(block, nullptr);
            // The expected bytes include the terminator, so "string" checks two zero bytes after
            // 'c' even though the file has a 'z' there. A length of FF FF FF FF answers end of
            // file and not a memory error.
            EXPECT_EQ(0, std::memcmp(block, c.block.data(), c.block.size()));
        } else {
            EXPECT_EQ(block, nullptr);
        }
        // After a failed row this frees a null pointer, which must do nothing.
        FreeReadBlock(block);
        File_Close(h);
    }
    FreeReadBlock(nullptr);
}

} // namespace
