#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/files.h"
#include "platform/base/find.h"
#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace plat;

// In a folder that may be entered but not listed (mode 0300) a name is asked
// of the system itself: a file named there exists, is no folder, and a
// pattern (which needs the listing) finds nothing. As the superuser, who
// lists every folder, the look runs as another user that owns the folder.
TEST(Folders, ANameInAFolderThatCannotBeListedIsFound) {
    quilltest::ScratchDir dir;
    ASSERT_EQ(MakeFolder(dir.File("drop")), MakeFolderResult::Made);
    ASSERT_EQ(MakeFolder(dir.File("drop/inner")), MakeFolderResult::Made);
    quilltest::WriteWholeFile(dir.File("drop/game.qls"), {1});
    constexpr uid_t kOther = 65534;
    const bool super = ::geteuid() == 0;
    if (super) {
        ASSERT_EQ(::chown(dir.File("drop").c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0); // the other user passes through
    }
    ASSERT_EQ(::chmod(dir.File("drop").c_str(), 0300), 0);
    if (super) {
        ASSERT_EQ(::seteuid(kOther), 0);
    }
    const bool file = FileExists(dir.File("drop/game.qls")), pattern = FileExists(dir.File("drop/*.qls"));
    const EntryKind fileKind = EntryKindOf(dir.File("drop/game.qls")), folderKind = EntryKindOf(dir.File("drop/inner")),
                    missing = EntryKindOf(dir.File("drop/none"));
    if (super) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(dir.File("drop").c_str(), 0700);
    EXPECT_TRUE(file);
    EXPECT_FALSE(pattern);
    EXPECT_EQ(fileKind, EntryKind::Other);
    EXPECT_EQ(folderKind, EntryKind::Folder);
    EXPECT_EQ(missing, EntryKind::None);
}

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

// The folder of the test below, read by its child.
std::string& TestFolder() {
    static std::string path;
    return path;
}

// A FIFO (whose open would wait for a writer for ever) and a folder are no
// files to open or create: refused at once.
TEST(Files, FifosAndFoldersAreRefusedAtOnce) {
    quilltest::ScratchDir dir;
    TestFolder() = dir.path();
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(MakeFolder(dir.File("folder")), MakeFolderResult::Made);
    int status = -1;
    EXPECT_TRUE(quilltest::EndsWithin(std::chrono::seconds(20), [] {
        bool refused = true;
        for (const std::string& path : {TestFolder() + "/pipe", TestFolder() + "/folder"}) {
            for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite})
                refused = refused && FileOpen(path, access) == kNoFile;
            refused = refused && FileCreate(path) == kNoFile;
            bool taken = false;
            refused = refused && FileCreateNew(path, &taken) == kNoFile && taken;
        }
        return refused ? 0 : 1;
    }, &status));
    EXPECT_EQ(status, 0);
    // A regular file opens as before, and is read with waits as usual.
    quilltest::WriteWholeFile(dir.File("plain"), {1, 2, 3});
    FileHandle file = FileOpen(dir.File("PLAIN"), FileAccess::Read);
    ASSERT_NE(file, kNoFile);
    uint8_t bytes[3] = {};
    EXPECT_EQ(FileRead(file, bytes, 3, nullptr), FileStatus::Ok);
    EXPECT_EQ(bytes[2], 3);
    FileClose(file);
}

// Names that are not UTF-8 keep their bytes through UTF-16: "caf\xE8" never
// opens "caf\xE9", and the folder search gives back names that name the same
// file. A name found as written wins over one that matches in another case.
TEST(Files, NamesThatAreNoUtf8AreTold) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("caf\xE9.qla"), {0xE9});
    quilltest::WriteWholeFile(dir.File("caf\xE8.qla"), {0xE8});
    for (uint8_t b : {0xE8, 0xE9}) {
        const std::string name = std::string("caf") + char(b) + ".qla";
        FileHandle file = FileOpen(NativePath(NameToUtf16(dir.File(name)).c_str()), FileAccess::Read);
        ASSERT_NE(file, kNoFile);
        uint8_t got = 0;
        EXPECT_EQ(FileRead(file, &got, 1, nullptr), FileStatus::Ok);
        EXPECT_EQ(got, b);
        FileClose(file);
        // Another case of a name that is no UTF-8 finds it too.
        EXPECT_EQ(ResolvePathCase(dir.File(std::string("CAF") + char(b) + ".QLA")), dir.File(name));
    }
    FindRecord record;
    const std::u16string pattern = NameToUtf16(dir.File("caf*.qla"));
    FindHandle search = FindFirst(pattern.c_str(), &record);
    ASSERT_NE(search, kInvalidFindHandle);
    int found = 0;
    do {
        EXPECT_EQ(quilltest::ReadWholeFile(dir.File(NameToUtf8(record.fileName))).size(), 1u);
        ++found;
    } while (FindNext(search, &record));
    FindClose(search);
    EXPECT_EQ(found, 2);

    quilltest::WriteWholeFile(dir.File("Sub.txt"), {1});
    quilltest::WriteWholeFile(dir.File("sub.txt"), {2});
    quilltest::WriteWholeFile(dir.File("SUB.txt"), {3});
    EXPECT_EQ(ResolvePathCase(dir.File("sub.txt")), dir.File("sub.txt"));
    EXPECT_EQ(ResolvePathCase(dir.File("sUB.TXT")), dir.File("SUB.txt")); // the first in byte order
}

// Files made as named: no look-up in another case, no link followed, never
// over an entry that exists.
TEST(Files, CreateAsNamed) {
    quilltest::ScratchDir dir;
    quilltest::WriteWholeFile(dir.File("Lib.so"), {1});
    std::filesystem::create_symlink(dir.File("target"), dir.File("link"));
    FileHandle file = FileCreateAsNamed(dir.File("lib.so"));
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(FileWrite(file, "x", 1, nullptr), FileStatus::Ok);
    FileClose(file);
    EXPECT_EQ(quilltest::ReadWholeFile(dir.File("Lib.so")), std::vector<uint8_t>{1});
    EXPECT_EQ(quilltest::ReadWholeFile(dir.File("lib.so")), std::vector<uint8_t>{'x'});
    EXPECT_EQ(FileCreateAsNamed(dir.File("Lib.so")), kNoFile);
    EXPECT_EQ(FileCreateAsNamed(dir.File("link")), kNoFile);
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
    EXPECT_EQ(MakeFolderAsNamed(dir.File("LIB.SO")), MakeFolderResult::Made);
    EXPECT_EQ(MakeFolderAsNamed(dir.File("link")), MakeFolderResult::Exists);
}

// The entry itself is looked at: a link to one's own folder is no folder of
// one's own.
TEST(Folders, OwnFoldersAreFoldersThemselves) {
    quilltest::ScratchDir dir;
    ASSERT_EQ(MakeFolder(dir.File("mine"), true), MakeFolderResult::Made);
    std::filesystem::create_directory_symlink(dir.File("mine"), dir.File("link"));
    quilltest::WriteWholeFile(dir.File("file"), {1});
    EXPECT_TRUE(IsOwnFolder(dir.File("mine")));
    EXPECT_FALSE(IsOwnFolder(dir.File("MINE"))); // exactly as named
    EXPECT_FALSE(IsOwnFolder(dir.File("link")));
    EXPECT_TRUE(IsFolder(dir.File("link")));
    EXPECT_FALSE(IsOwnFolder(dir.File("file")));
    EXPECT_FALSE(IsOwnFolder(dir.File("none")));
}

// A relative $TMPDIR is taken from the folder current when it is first read,
// and stays that folder when the program moves elsewhere.
TEST(Folders, ARelativeTemporaryFolderIsAbsolute) {
    quilltest::ScratchDir dir;
    const char* given = std::getenv("TMPDIR");
    const std::string kept = given ? given : "";
    const std::string before = CurrentFolder();
    ASSERT_TRUE(SetCurrentFolder(dir.path()));
    const std::string start = CurrentFolder();
    setenv("TMPDIR", "rel/", 1);
    const std::string first = TempFolderPath();
    ASSERT_TRUE(SetCurrentFolder("/"));
    const std::string later = TempFolderPath();
    SetCurrentFolder(before);
    if (given) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(first, start + "/rel");
    EXPECT_EQ(later, start + "/rel");
}

} // namespace
