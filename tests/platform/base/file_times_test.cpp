/*
 * Checks setting and reading a file's modification time, and renaming and deleting, on real files
 * in a scratch folder. Missing files and empty paths must be reported by a false result.
 */
#include <gtest/gtest.h>

#include "platform/base/file_times.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace plat;

TEST(FileTimes, ModificationTimesBeyond2038) {
    quilltest::ScratchDir dir;
    int64_t seconds = 0;
    EXPECT_FALSE(FileModificationTime(dir.File("none"), &seconds));
    EXPECT_FALSE(SetFileModificationTime(dir.File("none"), 5));
    quilltest::WriteWholeFile(dir.File("f"), {1, 2});
    // 0x90000000 is 2415919104, past the signed 32-bit limit of 2147483647, so a time narrowed to
    // int32_t on the way would come back negative.
    for (int64_t when : {int64_t{0}, int64_t{1700000000}, int64_t{0x90000000}, int64_t{0xFFFFFFFF}}) {
        ASSERT_TRUE(SetFileModificationTime(dir.File("f"), when));
        ASSERT_TRUE(FileModificationTime(dir.File("f"), &seconds));
        EXPECT_EQ(seconds, when);
    }
    EXPECT_FALSE(FileModificationTime("", &seconds));
}

TEST(FileTimes, RenameReplacesAndDeleteForgets) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("new"), {7});
    quilltest::WriteWholeFile(dir.File("old"), {1, 2, 3});
    ASSERT_TRUE(RenameFile(dir.File("new"), dir.File("old")));
    EXPECT_EQ(quilltest::ReadWholeFile(dir.File("old")), std::vector<uint8_t>{7});
    EXPECT_FALSE(RenameFile(dir.File("new"), dir.File("old")));
    EXPECT_FALSE(RenameFile("", dir.File("old")));
    EXPECT_TRUE(DeleteFileIfAny(dir.File("old")));
    // The file is already gone here, and that still counts as success.
    EXPECT_TRUE(DeleteFileIfAny(dir.File("old")));
    EXPECT_FALSE(RenameFile(dir.File("old"), dir.File("x")));
}

} // namespace
