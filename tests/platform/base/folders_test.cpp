#include <gtest/gtest.h>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace plat;

TEST(Folders, MakeAndRemove) {
    quilltest::ScratchDir dir;
    EXPECT_EQ(MakeFolder(dir.File("A")), MakeFolderResult::Made);
    EXPECT_EQ(MakeFolder(dir.File("a")), MakeFolderResult::Exists); // names in any case
    EXPECT_EQ(MakeFolder(dir.File("none/B")), MakeFolderResult::Failed);
    EXPECT_TRUE(IsFolder(dir.File("A")));
    quilltest::WriteWholeFile(dir.File("A/f"), {1});
    EXPECT_FALSE(IsFolder(dir.File("A/f")));

    EXPECT_EQ(RemoveFolder(dir.File("A")), RemoveResult::Failed); // not empty
    EXPECT_EQ(RemoveFile(dir.File("A")), RemoveResult::Failed);   // a folder
    EXPECT_EQ(RemoveFile(dir.File("A/F")), RemoveResult::Removed);
    EXPECT_EQ(RemoveFile(dir.File("A/f")), RemoveResult::NotFound);
    EXPECT_EQ(RemoveFolder(dir.File("A")), RemoveResult::Removed);
    EXPECT_EQ(RemoveFolder(dir.File("A")), RemoveResult::NotFound);
}

TEST(Folders, FileLocksConflictBetweenHandles) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("lock"), {});
    FileHandle a = FileOpen(dir.File("lock"), FileAccess::Read);
    FileHandle b = FileOpen(dir.File("lock"), FileAccess::Read);
    ASSERT_NE(a, kNoFile);
    ASSERT_NE(b, kNoFile);
    EXPECT_TRUE(FileLock(a, FileLockKind::Shared, false));
    EXPECT_TRUE(FileLock(b, FileLockKind::Shared, false));
    EXPECT_FALSE(FileLock(b, FileLockKind::Exclusive, false));
    EXPECT_TRUE(FileUnlock(a));
    EXPECT_TRUE(FileLock(b, FileLockKind::Exclusive, false));
    EXPECT_FALSE(FileLock(a, FileLockKind::Shared, false));
    FileClose(b); // the lock goes with the handle
    EXPECT_TRUE(FileLock(a, FileLockKind::Exclusive, false));
    FileClose(a);
}

} // namespace
